#include "instrument_state/visacom_port.h"

#include <algorithm>
#include <limits>

#include "com/comptr.h"
#include "instrument_state/selection_record.h"

namespace instrument {
namespace {

// Pieces in which the rest of an overrunning reply is read and dropped, and
// how much of a runaway reply is dropped before giving up.
constexpr int32_t kDrainPiece = 32767;
constexpr size_t kMaxDrainBytes = size_t{4} << 20;

bool PieceEnds(const std::string& piece, int32_t requested) {
  return static_cast<int32_t>(piece.size()) < requested || (!piece.empty() && piece.back() == '\n');
}

// One text buffer per thread, kept: every set-point is sent through here, and
// a command with its line end is longer than a string holds without the heap.
// In the static thread storage (initial-exec), read without the
// dynamic-storage call a shared library's thread storage otherwise takes.
std::string& SendBuffer() {
  static thread_local std::string buffer [[gnu::tls_model("initial-exec")]];
  return buffer;
}

}  // namespace

void VisaComPort::Send(std::string_view message) {
  std::string& text = SendBuffer();
  text.assign(message);
  text.push_back('\n');
  int32_t written = 0;
  Check(message_.WriteString(text, &written));
}

std::string_view VisaComPort::ReadReply() {
  // One character more than the caller takes tells a reply that fits from
  // one that was cut at the count.
  Check(message_.ReadString(replyLimit_ + 1, &reply_));
  if (static_cast<int32_t>(reply_.size()) > replyLimit_) {
    if (reply_.back() != '\n') DropRestOfReply();
    Fail(LineFailure::ReplyTooLong);
  }
  return reply_;
}

std::string VisaComPort::ReadPiece(size_t count, bool& whole) {
  const auto requested = static_cast<int32_t>(std::min<size_t>(count, std::numeric_limits<int32_t>::max() - 1));
  std::string piece;
  Check(message_.ReadString(requested, &piece));
  whole = PieceEnds(piece, requested);
  return piece;
}

void VisaComPort::DropRestOfReply() {
  size_t total = 0;
  for (;;) {
    std::string piece;
    Check(message_.ReadString(kDrainPiece, &piece));
    total += piece.size();
    if (PieceEnds(piece, kDrainPiece)) return;
    if (total > kMaxDrainBytes) Fail(LineFailure::NoAnswer);
  }
}

// A session whose input cannot be dropped fails its next transfer anyway.
void VisaComPort::DiscardInput() { message_.DiscardInput(); }

void VisaComPort::DeviceClear() { Check(message_.Clear()); }

uint32_t VisaComPort::TimeoutMs() {
  int32_t ms = 0;
  if (FAILED(message_.get_Timeout(&ms)) || ms < 0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(ms);
}

void VisaComPort::SetTimeoutMs(uint32_t ms) {
  if (ms == std::numeric_limits<uint32_t>::max())
    message_.put_Timeout(visacom::kInfiniteTimeout);
  else
    message_.put_Timeout(static_cast<int32_t>(std::min<uint32_t>(ms, std::numeric_limits<int32_t>::max())));
}

std::string LineKeyOf(visacom::IMessage& message, std::string_view resourceName) {
  com::ComPtr<visacom::ITcpipSocket> socket;
  std::string reached;
  if (SUCCEEDED(com::ComPtr<visacom::IMessage>(&message).As(socket)) && socket) socket->get_Address(&reached);
  return SelectionKey(resourceName, reached);
}

LineKind LineKindOf(int16_t interfaceType) {
  switch (interfaceType) {
    case visacom::INTF_ASRL: return LineKind::Shared;
    case visacom::INTF_TCPIP: return LineKind::Socket;
    default: return LineKind::Cleared;
  }
}

}  // namespace instrument
