#include "instrument_options/visa_com_session.h"

#include <cstdio>

#include "com/activation.h"
#include "com/errorinfo.h"
#include "instrument_mutex/gpib_mutex.h"
#include "instrument_state/line_sync.h"
#include "instrument_state/selection_record.h"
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
  // the instrument mutex, after the line has caught up with whatever another
  // client left on it, and counts as an identity query in the line's record,
  // so that a reply it does not read whole never answers another client.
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
  std::string QueryIdentityLocked(const std::string& text, int maxChars) {
    instrument::LineSync line = LineOfSession();
    CatchUp(line);
    std::string reply = line.IdentityExchange([&] {
      WriteString(text);
      return ReadString(maxChars);
    });
    if (!reply.ends_with('\n')) line.MarkOutOfStep();  // the rest of it is still on the line
    return reply;
  }

  instrument::LineSync LineOfSession() {
    std::string name;
    Check(message_->get_ResourceName(&name));
    return instrument::LineSync::ForLine(instrument::SelectionKey(name), HardwareInterfaceType() == visacom::INTF_TCPIP);
  }

  void CatchUp(instrument::LineSync& line) {
    if (line.InStep()) return;
    const int type = HardwareInterfaceType();
    if (type == visacom::INTF_GPIB || type == visacom::INTF_USB) {
      Check(message_->Clear());
      line.MarkInStep();
      return;
    }
    const bool inStep = line.CatchUp([&](std::string_view query) { WriteString(std::string(query) + "\n"); },
                                     [&] { return ReadString(kCatchUpReadChars); });
    if (!inStep) throw SessionError("The instrument keeps answering earlier queries; try again.");
  }

  static constexpr int kCatchUpReadChars = 256;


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
