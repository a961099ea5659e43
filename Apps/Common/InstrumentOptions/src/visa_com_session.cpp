#include "instrument_options/visa_com_session.h"

#include <algorithm>
#include <cstdio>

#include "com/activation.h"
#include "com/errorinfo.h"
#include "instrument_mutex/gpib_mutex.h"
#include "instrument_state/line_sync.h"
#include "instrument_state/visacom_port.h"
#include "visa/visacom.h"

namespace options {
namespace {

// Throws the failure with the description that VISA COM left on the thread.
void Check(HRESULT hr) {
  com::Check(hr, "VISA COM error 0x", [](const std::string& description) { return SessionError(description); });
}

class VisaComSession : public MessageSession {
 public:
  explicit VisaComSession(com::ComPtr<visacom::IMessage> message) : message_(std::move(message)) {}

  int HardwareInterfaceType() override {
    int16_t type = 0;
    Check(message_->get_HardwareInterfaceType(&type));
    return type;
  }

  void ApplySerialSettings(const SerialSettings& settings) override {
    com::ComPtr<visacom::ISerial> serial;
    Check(message_.As(serial));
    Check(serial->put_BaudRate(settings.baudRate));
    Check(serial->put_DataBits(settings.dataBits));
    Check(serial->put_StopBits(settings.stopBits));
    Check(serial->put_FlowControl(settings.flowControl));
  }

  void EnableTerminationCharacter() override { Check(message_->put_TerminationCharacterEnabled(VARIANT_TRUE)); }

  void WriteString(const std::string& text) override {
    int32_t written = 0;
    Check(message_->WriteString(text, &written));
  }

  std::string ReadString(int maxChars) override {
    std::string reply;
    Check(message_->ReadString(maxChars, &reply));
    return reply;
  }

  // Other clients of the controller share the line: the exchange runs under
  // the instrument mutex and by the line's rules, so that it neither takes
  // another client's reply nor leaves its own to answer another query.
  std::string QueryIdentity(const std::string& text, int maxChars) override {
    try {
      CGpibLock instrument(GpibMutex());
      return QueryIdentityLocked(text, maxChars);
    } catch (const CGpibLockError& e) {
      throw SessionError(e.what());
    }
  }

  void Close() override { message_->Close(); }  // failures ignored: the session ends either way

 private:
  // The session as the line's rules see it; every failure is a SessionError
  // with its description.
  class Port final : public instrument::VisaComPort {
   public:
    using VisaComPort::VisaComPort;
    [[noreturn]] void Fail(instrument::LineFailure why) override {
      throw SessionError(why == instrument::LineFailure::Busy ? "Another program is still waiting for the instrument's reply; try again."
                                                              : "The instrument keeps answering earlier queries; try again.");
    }

   private:
    [[noreturn]] void Failed(HRESULT hr) override {
      options::Check(hr);
      throw SessionError("VISA COM error");  // not reached: a failed call throws
    }
  };

  // The reply is read whole, however long (what shows is cut afterwards),
  // so that none of it is left to answer another query.
  static constexpr int kReplyLimit = 4096;

  std::string QueryIdentityLocked(const std::string& text, int maxChars) {
    std::string name;
    Check(message_->get_ResourceName(&name));
    instrument::LineSync line =
        instrument::LineSync::ForLine(instrument::LineKeyOf(*message_, name), instrument::LineKindOf(HardwareInterfaceType()));
    Port port(*message_, std::max(maxChars, kReplyLimit));
    // The port ends each message with the line feed.
    std::string_view query = text;
    if (query.ends_with('\n')) query.remove_suffix(1);
    return std::string(line.IdentityQuery(port, query));
  }

  com::ComPtr<visacom::IMessage> message_;
};

}  // namespace

std::unique_ptr<MessageSession> VisaComSessionOpener::Open(const std::string& resource) {
  com::ComPtr<visacom::IResourceManager> rm;
  Check(com::CreateInstance(visacom::CLSID_ResourceManager, rm));
  com::ComPtr<visacom::IVisaSession> session;
  Check(rm->Open(resource, visacom::NO_LOCK, 0, "", session.Put()));
  com::ComPtr<visacom::IMessage> message;
  Check(session.As(message));
  return std::make_unique<VisaComSession>(std::move(message));
}

}  // namespace options
