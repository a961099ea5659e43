#include "instrument_options/visa_com_session.h"

#include <cstdio>

#include "com/activation.h"
#include "com/errorinfo.h"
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

  void Close() override { message_->Close(); }  // failures ignored: the session ends either way

 private:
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
