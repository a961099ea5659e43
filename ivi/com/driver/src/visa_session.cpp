#include "visa_session.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "com/activation.h"
#include "ivibase/ivi_status.h"
#include "instrument_state/selection_record.h"
#include "ivibase/vi_exception.h"
#include "os/c_locale_number.h"

namespace ivicom {
namespace {

using visacom::IMessage;

// Pieces in which a line is read while dropping it, and how much of a
// runaway line is dropped before the line counts as lost.
constexpr int32_t kDrainPiece = 32767;
constexpr size_t kMaxDrainBytes = size_t{4} << 20;

HRESULT CreateByProgId(std::string_view progId, com::ComPtr<visacom::IResourceManager>& manager) {
  return com::CreateInstance(progId, manager);
}

bool LineEnded(const std::string& piece, int32_t requested) {
  return static_cast<int32_t>(piece.size()) < requested || (!piece.empty() && piece.back() == '\n');
}

}  // namespace

CVisaSession::CVisaSession() : CVisaSession(CreateByProgId) {}

CVisaSession::CVisaSession(ResourceManagerFactory factory) : factory_(std::move(factory)) {}

CVisaSession::~CVisaSession() { Close(); }

void CVisaSession::Open(const std::string& resourceName, int32_t accessMode, int32_t openTimeoutMs,
                        const std::string& optionText) {
  com::ComPtr<visacom::IResourceManager> manager;
  if (FAILED(factory_(kResourceManagerProgId, manager)) || !manager) {
    if (FAILED(factory_(kFallbackResourceManagerProgId, manager)) || !manager)
      throw CViException(visacom::E_VISA_SYSTEM_ERROR);
  }
  com::ComPtr<visacom::IVisaSession> session;
  Check(manager->Open(resourceName, accessMode, openTimeoutMs, optionText, session.Put()));
  com::ComPtr<IMessage> message;
  if (!session || FAILED(session.As(message)) || !message) throw CViException(E_POINTER);

  Close();  // a session still open from an earlier Open is not left behind
  message_ = std::move(message);
  int16_t type = -1;
  if (FAILED(message_->get_HardwareInterfaceType(&type))) type = -1;
  interfaceType_ = type;
  std::string canonical;
  resourceName_ = SUCCEEDED(message_->get_ResourceName(&canonical)) && !canonical.empty() ? canonical : resourceName;
  // The line's state, as every client of it has left it: opening a session
  // changes nothing another client relies on. A socket's replies are its own.
  line_ = instrument::LineSync::ForLine(instrument::SelectionKey(resourceName_), interfaceType_ == visacom::INTF_TCPIP);
  open_ = true;
}

void CVisaSession::SetUpInterface() {
  IMessage& message = RequireMessage();
  switch (interfaceType_) {
    case visacom::INTF_GPIB: {
      com::ComPtr<visacom::IGpib> gpib;
      if (SUCCEEDED(message_.As(gpib)) && gpib) gpib->put_ReaddressingEnabled(VARIANT_TRUE);
      message.Clear();
      break;
    }
    case visacom::INTF_ASRL: {
      com::ComPtr<visacom::ISerial> serial;
      if (SUCCEEDED(message_.As(serial)) && serial) {
        serial->put_BaudRate(19200);
        serial->put_DataBits(8);
        serial->put_StopBits(visacom::ASRL_STOP_ONE);
        serial->put_Parity(visacom::ASRL_PAR_NONE);
        serial->put_FlowControl(visacom::ASRL_FLOW_XON_XOFF);
      }
      break;
    }
    case visacom::INTF_USB: message.Clear(); break;
    default: break;
  }
  // Every interface, sockets included, reads up to the line feed.
  Check(message.put_Timeout(kIoTimeoutMs));
  Check(message.put_TerminationCharacterEnabled(VARIANT_TRUE));
}

void CVisaSession::Close() {
  if (open_ && message_) message_->Close();
  open_ = false;
  line_.EndConnection();
}

void CVisaSession::Write(std::string_view command) {
  Send(command);
  Fence();
}

void CVisaSession::Fence() {
  // Connections reach the controller side by side: until it has answered on
  // this one, a command sent here may still be overtaken by another
  // connection's selection. The identity query has no side effects.
  if (interfaceType_ != visacom::INTF_TCPIP || line_.Connections() <= 1) return;
  line_.MarkOutOfStep();
  CatchUp();
}

std::string CVisaSession::Query(std::string_view command) {
  Send(command);
  return Read(kReadCount);
}

std::string CVisaSession::QueryIdentity(std::string_view command) {
  RequireMessage();
  CatchUp();
  return line_.IdentityExchange([&] {
    SendNow(command);
    return Read(kReadCount);
  });
}

void CVisaSession::Send(std::string_view command) {
  RequireMessage();
  CatchUp();
  SendNow(command);
}

void CVisaSession::SendNow(std::string_view command) {
  IMessage& message = RequireMessage();
  std::string text;
  text.reserve(command.size() + 1);
  text.append(command);
  text.push_back('\n');
  int32_t written = 0;
  CheckTransfer(message.WriteString(text, &written));
}

std::string CVisaSession::Read(int32_t maxCount) {
  RequireMessage();
  return ReadReply(maxCount);
}

std::string CVisaSession::ReadReply(int32_t maxCount) {
  IMessage& message = RequireMessage();
  maxCount = std::clamp(maxCount, 0, std::numeric_limits<int32_t>::max() - 1);
  for (;;) {
    // One character more than the caller takes tells a reply that fits from
    // one that was cut at the count.
    std::string reply;
    CheckTransfer(message.ReadString(maxCount + 1, &reply));
    if (static_cast<int32_t>(reply.size()) > maxCount) {
      if (reply.back() != '\n') DrainLine();
      throw CViException(E_IVI_UNEXPECTED_RESPONSE);
    }
    if (line_.TakeStray(reply)) continue;
    return reply;
  }
}

void CVisaSession::WriteReal(std::string_view command, int precision, double value, std::string_view suffix) {
  const auto number = os::FixedText(value, precision);
  if (!number) throw CViException(E_IVI_INVALID_VALUE);
  std::string text(command);
  text.push_back(' ');
  text += *number;
  text.append(suffix);
  Write(text);
}

void CVisaSession::WriteInt(std::string_view command, int32_t value, std::string_view suffix) {
  std::string text(command);
  text.push_back(' ');
  text += os::DecimalText(value);
  text.append(suffix);
  Write(text);
}

int32_t CVisaSession::QueryInt(std::string_view command) {
  const std::string reply = Query(command);
  if (reply.empty()) return 0;
  const auto value = os::ParseLeadingReal(reply);
  if (!value) throw CViException(E_IVI_UNEXPECTED_RESPONSE);
  const double truncated = std::trunc(*value);
  if (truncated < std::numeric_limits<int32_t>::min() || truncated > std::numeric_limits<int32_t>::max())
    throw CViException(E_IVI_UNEXPECTED_RESPONSE);
  return static_cast<int32_t>(truncated);
}

double CVisaSession::QueryReal(std::string_view command) {
  const std::string reply = Query(command);
  if (reply.empty()) return 0.0;
  if (reply.starts_with("ERR")) return std::numeric_limits<double>::quiet_NaN();
  const auto value = os::ParseLeadingReal(reply);
  if (!value) throw CViException(E_IVI_UNEXPECTED_RESPONSE);
  return *value;
}

void CVisaSession::DeviceClear() {
  IMessage& message = RequireMessage();
  Check(message.Clear());
  line_.MarkInStep();  // whatever was pending is gone
}

HRESULT CVisaSession::RawWrite(const std::string& data, int32_t* written) {
  IMessage& message = RequireMessage();
  // Replies that earlier raw queries left stay for the raw reads that take them.
  if (line_.Failed()) CatchUp();
  const HRESULT hr = message.WriteString(data, written);
  if (FAILED(hr)) {
    line_.MarkOutOfStep();
    return hr;
  }
  line_.RawTextSent(data);
  if (instrument::LineSync::QueriesIn(data) == 0) Fence();
  return hr;
}

HRESULT CVisaSession::RawRead(int32_t count, std::string* data) {
  IMessage& message = RequireMessage();
  for (;;) {
    const HRESULT hr = message.ReadString(count, data);
    if (FAILED(hr)) {
      line_.MarkOutOfStep();
      return hr;
    }
    // The late answer of a catch-up's identity query is nobody's reply.
    if (line_.TakeStray(*data)) continue;
    // A read that ends at the line feed took a whole reply.
    if (!data->empty() && data->back() == '\n') line_.RawReplyTaken(*data);
    return hr;
  }
}

HRESULT CVisaSession::RawClear() {
  const HRESULT hr = RequireMessage().Clear();
  if (SUCCEEDED(hr)) line_.MarkInStep();
  return hr;
}

IMessage& CVisaSession::RequireMessage() const {
  if (!message_) throw CViException(visacom::E_VISA_INV_OBJECT);
  return *message_;
}

void CVisaSession::Check(HRESULT hr) const {
  if (FAILED(hr)) throw CViException(hr);
}

void CVisaSession::CheckTransfer(HRESULT hr) {
  if (FAILED(hr)) {
    line_.MarkOutOfStep();
    throw CViException(hr);
  }
}

// After a failed transfer: a device clear where the bus has one, else the
// shared catch-up exchange (an identity query read up to its answer). A
// failure here is the caller's failure, and the line stays out of step.
void CVisaSession::CatchUp() {
  if (line_.InStep()) return;
  IMessage& message = RequireMessage();
  if (interfaceType_ == visacom::INTF_GPIB || interfaceType_ == visacom::INTF_USB) {
    Check(message.Clear());
    line_.MarkInStep();
    return;
  }
  const bool inStep = line_.CatchUp(
      [&](std::string_view query) {
        int32_t written = 0;
        CheckTransfer(message.WriteString(std::string(query) + "\n", &written));
      },
      [&] {
        // A stale reply too long for a reply is dropped like any other.
        try {
          return ReadReply(kReadCount);
        } catch (const CViException& e) {
          if (e.Code() != E_IVI_UNEXPECTED_RESPONSE) throw;
          return std::string();
        }
      });
  if (!inStep) throw CViException(E_IVI_UNEXPECTED_RESPONSE);
}

// Drops the rest of a reply that overran its count. When the rest does not
// arrive, or never ends, the line is out of step and the next write gets it
// back in step.
void CVisaSession::DrainLine() {
  IMessage& message = RequireMessage();
  size_t total = 0;
  for (;;) {
    std::string piece;
    if (FAILED(message.ReadString(kDrainPiece, &piece))) {
      line_.MarkOutOfStep();
      return;
    }
    total += piece.size();
    if (LineEnded(piece, kDrainPiece)) return;
    if (total > kMaxDrainBytes) {
      line_.MarkOutOfStep();
      return;
    }
  }
}

}  // namespace ivicom
