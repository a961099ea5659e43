// Raw text to and from the instrument through the driver's VISA COM session.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "call.h"
#include "vandrel7300/vandrel7300_tlb.h"
#include "visa/visacom.h"

using namespace vd7300;
using vandrel7300::IVandrel7300;
using visacom::IMessage;

namespace {

// Pieces in which the rest of an overrunning reply is read and dropped, and
// how much of a runaway reply is dropped before giving up.
constexpr int32_t kDrainPiece = 32767;
constexpr size_t kMaxDrainBytes = size_t{4} << 20;

com::ComPtr<IMessage> MessageOf(IVandrel7300& root) {
  com::ComPtr<IUnknown> session;
  Check(root.get_VisaSession(session.Put()), &root);
  com::ComPtr<IMessage> message;
  if (!session || FAILED(session.As(message)) || !message) throw ComError{E_POINTER, nullptr};
  return message;
}

uint8_t TerminationOf(IMessage& message) {
  uint8_t character = '\n';
  if (FAILED(message.get_TerminationCharacter(&character))) character = '\n';
  return character;
}

bool PieceEnds(const std::string& piece, int32_t requested, uint8_t termination) {
  return static_cast<int32_t>(piece.size()) < requested ||
         (!piece.empty() && static_cast<uint8_t>(piece.back()) == termination);
}

// Reads and drops the rest of a reply, up to its end.
void DropRestOfReply(IMessage& message, uint8_t termination) {
  size_t total = 0;
  while (total <= kMaxDrainBytes) {
    std::string piece;
    if (FAILED(message.ReadString(kDrainPiece, &piece))) return;
    total += piece.size();
    if (PieceEnds(piece, kDrainPiece, termination)) return;
  }
}

}  // namespace

extern "C" {

ViStatus vd7300_WriteInstrData(ViSession vi, ViConstString writeBuffer) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  return WithDriver<IVandrel7300>(vi, [&](IVandrel7300& root) {
    com::ComPtr<IMessage> message = MessageOf(root);
    int32_t written = 0;
    Check(message->WriteString(Text(writeBuffer), &written), message.Get());
    return VI_SUCCESS;
  });
}

ViStatus vd7300_ReadInstrData(ViSession vi, ViInt32 number_ofBytesToRead, ViChar readBuffer[],
                              ViInt32* numBytesRead) {
  if (!ValidHandle(vi)) return VI_ERROR_INV_OBJECT;
  if (readBuffer == nullptr || numBytesRead == nullptr) return VI_ERROR_USER_BUF;
  return WithDriver<IVandrel7300>(vi, [&](IVandrel7300& root) {
    if (number_ofBytesToRead < 1) {
      *numBytesRead = 0;
      return VI_SUCCESS;
    }
    com::ComPtr<IMessage> message = MessageOf(root);
    // One byte more than the caller takes tells a reply that fits from one
    // that was cut at the count.
    const int32_t count = std::min(number_ofBytesToRead, std::numeric_limits<int32_t>::max() - 1);
    // A failed read leaves the driver's session out of step: its next
    // exchange, a member's or a raw write, catches up first.
    std::string reply;
    Check(message->ReadString(count + 1, &reply), message.Get());
    if (static_cast<int32_t>(reply.size()) > count) {
      const uint8_t termination = TerminationOf(*message);
      if (static_cast<uint8_t>(reply.back()) != termination) DropRestOfReply(*message, termination);
      throw ComError{kHrUnexpectedResponse, nullptr,
                     "The reply is longer than the " + std::to_string(count) +
                         " bytes to read; it was read to its end and dropped."};
    }
    std::memcpy(readBuffer, reply.data(), reply.size());
    readBuffer[reply.size()] = '\0';
    *numBytesRead = static_cast<ViInt32>(reply.size());
    return VI_SUCCESS;
  });
}

}  // extern "C"
