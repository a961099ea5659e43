/*
 * Implements the driver's VISA session. Open finds a resource manager, opens the resource and
 * binds the session to the shared line state of its line key. Every member exchange and raw
 * transfer then builds a Port on the message interface, and LineSync decides what is written,
 * read, cleared or drained. Port turns line failures into CViException. In raw transfers, a
 * failing VISA COM call's own HRESULT instead returns to the caller through RawTransferFailed.
 */
#include "visa_session.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "com/activation.h"
#include "instrument_state/selection_record.h"
#include "instrument_state/visacom_port.h"
#include "ivibase/ivi_status.h"
#include "ivibase/vi_exception.h"
#include "os/c_locale_number.h"

namespace ivicom {
namespace {

using visacom::IMessage;

HRESULT CreateByProgId(std::string_view progId, com::ComPtr<visacom::IResourceManager>& manager) {
  return com::CreateInstance(progId, manager);
}

// A VISA COM call of a raw transfer failed: its result is the transfer's.
struct RawTransferFailed {
  HRESULT hr;
};

}  // namespace

// The session as the line's rules see it. A failing call is the driver's
// CViException with its HRESULT, or, in a raw transfer, the call's own result.
class CVisaSession::Port final : public instrument::VisaComPort {
 public:
  // Only Raw builds a port with raw set to true, so member exchanges always report failures as
  // CViException.
  explicit Port(IMessage& message, bool raw = false) : VisaComPort(message, kReadCount), raw_(raw) {}

  // A busy line throws a CViException carrying that VISA status converted to an HRESULT; any other
  // line failure is an unexpected response.
  [[noreturn]] void Fail(instrument::LineFailure why) override {
    if (why == instrument::LineFailure::Busy) throw CViException(visacom::HresultOfStatus(static_cast<int32_t>(0xBFFF0072)));
    throw CViException(E_IVI_UNEXPECTED_RESPONSE);
  }

 private:
  // A raw port throws the failed call's result as RawTransferFailed, which Raw catches and returns
  // instead of letting it propagate.
  [[noreturn]] void Failed(HRESULT hr) override {
    if (raw_) throw RawTransferFailed{hr};
    throw CViException(hr);
  }

  bool raw_;
};

CVisaSession::CVisaSession() : CVisaSession(CreateByProgId) {}

CVisaSession::CVisaSession(ResourceManagerFactory factory) : factory_(std::move(factory)) {}

CVisaSession::~CVisaSession() { Close(); }

void CVisaSession::Open(const std::string& resourceName, int32_t accessMode, int32_t openTimeoutMs,
                        const std::string& optionText) {
  com::ComPtr<visacom::IResourceManager> manager;
  // The fallback ProgID is tried when the first factory call fails or yields no manager; a second
  // failure of either kind throws E_VISA_SYSTEM_ERROR.
  if (FAILED(factory_(kResourceManagerProgId, manager)) || !manager) {
    if (FAILED(factory_(kFallbackResourceManagerProgId, manager)) || !manager)
      throw CViException(visacom::E_VISA_SYSTEM_ERROR);
  }
  com::ComPtr<visacom::IVisaSession> session;
  Check(manager->Open(resourceName, accessMode, openTimeoutMs, optionText, session.Put()));
  com::ComPtr<IMessage> message;
  if (!session || FAILED(session.As(message)) || !message) throw CViException(E_POINTER);

  // Every failure up to here throws before Close, so a failed reopen leaves an earlier open
  // session in place.
  Close();  // a session still open from an earlier Open is not left behind
  message_ = std::move(message);
  int16_t type = -1;
  // A type of -1 means unknown, also when this query fails; SetUpInterface then applies only the
  // time-out and termination settings.
  if (FAILED(message_->get_HardwareInterfaceType(&type))) type = -1;
  interfaceType_ = type;
  std::string canonical;
  // The name VISA reports is used only when the query succeeds and returns non-empty text;
  // otherwise the caller's name is kept.
  resourceName_ = SUCCEEDED(message_->get_ResourceName(&canonical)) && !canonical.empty() ? canonical : resourceName;
  lineKey_ = instrument::LineKeyOf(*message_, resourceName_);
  // The line's state, as every client of it has left it: opening a session
  // changes nothing another client relies on. A socket's replies are its own.
  line_ = instrument::LineSync::ForLine(lineKey_, instrument::LineKindOf(interfaceType_));
  open_ = true;
}

void CVisaSession::SetUpInterface() {
  // Taken first, so a session that was never opened throws E_VISA_INV_OBJECT before any setting is
  // made.
  IMessage& message = RequireMessage();
  switch (interfaceType_) {
    case visacom::INTF_GPIB: {
      com::ComPtr<visacom::IGpib> gpib;
      // Readdressing is set before the clear; its result and that of the clear are both ignored.
      if (SUCCEEDED(message_.As(gpib)) && gpib) gpib->put_ReaddressingEnabled(VARIANT_TRUE);
      ClearIgnoringFailure();
      break;
    }
    case visacom::INTF_ASRL: {
      com::ComPtr<visacom::ISerial> serial;
      if (SUCCEEDED(message_.As(serial)) && serial) {
        // The results of these setters are ignored, so a port that refuses one setting still gets
        // the others.
        serial->put_BaudRate(19200);
        serial->put_DataBits(8);
        serial->put_StopBits(visacom::ASRL_STOP_ONE);
        serial->put_Parity(visacom::ASRL_PAR_NONE);
        serial->put_FlowControl(visacom::ASRL_FLOW_XON_XOFF);
      }
      break;
    }
    case visacom::INTF_USB: ClearIgnoringFailure(); break;
    default: break;
  }
  // Every interface, sockets included, reads up to the line feed.
  Check(message.put_Timeout(kIoTimeoutMs));
  Check(message.put_TerminationCharacterEnabled(VARIANT_TRUE));
}

// The device clear of the interface's set-up, once no other session's raw
// reply is pending; a clear that fails changes nothing.
void CVisaSession::ClearIgnoringFailure() {
  try {
    Port port(RequireMessage());
    line_.Clear(port);
  } catch (const CViException&) {
  }
}

void CVisaSession::Close() {
  // End runs on every Close: from the destructor, at the start of each Open, and when nothing is
  // open. The result of the VISA Close is ignored.
  line_.End();
  if (open_ && message_) message_->Close();
  open_ = false;
}

void CVisaSession::Write(std::string_view command) {
  Port port(RequireMessage());
  line_.Command(port, command);
}

std::string CVisaSession::Query(std::string_view command) {
  Port port(RequireMessage());
  return std::string(line_.Query(port, command));
}

std::string CVisaSession::QueryIdentity(std::string_view command) {
  Port port(RequireMessage());
  return std::string(line_.IdentityQuery(port, command));
}

std::string CVisaSession::Read() {
  Port port(RequireMessage());
  return std::string(line_.Answer(port));
}

void CVisaSession::WriteReal(std::string_view command, int precision, double value, std::string_view suffix) {
  // Example: WriteReal("VOLT", 2, 12.5) sends "VOLT 12.50". A value that cannot be formatted
  // throws before anything is written.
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
  // An empty reply gives 0 without being parsed.
  if (reply.empty()) return 0;
  const auto value = os::ParseLeadingReal(reply);
  if (!value) throw CViException(E_IVI_UNEXPECTED_RESPONSE);
  // Truncation comes before the range check. 2147483647.9 truncates to 2147483647 and passes,
  // while -2147483649.5 truncates to -2147483649 and throws.
  const double truncated = std::trunc(*value);
  if (truncated < std::numeric_limits<int32_t>::min() || truncated > std::numeric_limits<int32_t>::max())
    throw CViException(E_IVI_UNEXPECTED_RESPONSE);
  return static_cast<int32_t>(truncated);
}

double CVisaSession::QueryReal(std::string_view command) {
  const std::string reply = Query(command);
  if (reply.empty()) return 0.0;
  // The "ERR" check comes before parsing, so such a reply yields NaN rather than an
  // unexpected-response error.
  if (reply.starts_with("ERR")) return std::numeric_limits<double>::quiet_NaN();
  const auto value = os::ParseLeadingReal(reply);
  if (!value) throw CViException(E_IVI_UNEXPECTED_RESPONSE);
  return *value;
}

void CVisaSession::DeviceClear() {
  Port port(RequireMessage());
  line_.Clear(port);
}

template <class Transfer>
HRESULT CVisaSession::Raw(Transfer&& transfer) {
  Port port(RequireMessage(), true);
  try {
    // Only RawTransferFailed is caught here. A CViException from the line rules, such as a busy
    // line or an unexpected response, still propagates; CRawSession::Transfer turns it into the
    // call's reported failure.
    return transfer(port);
  } catch (const RawTransferFailed& failed) {
    return failed.hr;
  }
}

HRESULT CVisaSession::RawWrite(const std::string& data, int32_t* written) {
  return Raw([&](Port& port) {
    // The write is handed to LineSync as a callback, so the line's rules decide when it runs and
    // whether it runs at all. A failing write leaves through Raw with its own HRESULT.
    line_.RawWrite(port, data, [&] {
      const HRESULT hr = message_->WriteString(data, written);
      if (FAILED(hr)) throw RawTransferFailed{hr};
    });
    return S_OK;
  });
}

HRESULT CVisaSession::RawRead(int32_t count, std::string* data) {
  return Raw([&](Port& port) {
    bool whole = false;
    *data = line_.RawRead(port, static_cast<size_t>(std::max(count, 0)), whole);
    return S_OK;
  });
}

HRESULT CVisaSession::RawClear() {
  return Raw([&](Port& port) {
    line_.Clear(port);
    return S_OK;
  });
}

HRESULT CVisaSession::RawDiscardInput() {
  return Raw([&](Port& port) {
    line_.DiscardInput(port);
    return S_OK;
  });
}

IMessage& CVisaSession::RequireMessage() const {
  // Thrown when Open has never succeeded, since message_ is set only there.
  if (!message_) throw CViException(visacom::E_VISA_INV_OBJECT);
  return *message_;
}

void CVisaSession::Check(HRESULT hr) const {
  if (FAILED(hr)) throw CViException(hr);
}

}  // namespace ivicom
