#pragma once
// The driver's VISA session as a client reaches it for raw reads and writes
// (IVandrel7300::VisaSession, the IVI-C wrapper's WriteInstrData and
// ReadInstrData): the session's own message interface, except that a raw
// transfer follows the line's rules with the driver's members (a raw query's
// reply stays the client's until it reads it; after a failed transfer a raw
// write or a member's next exchange gets the line back in step first, or
// fails), so a late reply never answers another query. Each transfer
// holds the driver's I/O lock (and the instrument mutex) for its own length,
// as one exchange of a member does, so it never lands inside a member's.
//
// Once its driver is closed or gone, or has opened another session, it is
// the plain session. Other interfaces of the session (IGpib, ISerial) are
// answered by the session itself.
#include <memory>
#include <string>
#include <string_view>

#include "com/comptr.h"
#include "com/object.h"
#include "driver_core.h"
#include "visa/visacom.h"

namespace vandrel7300 {

class CRawSession : public com::Object<CRawSession, visacom::IMessage> {
 public:
  CRawSession(std::weak_ptr<CDriverCore> core, com::ComPtr<visacom::IMessage> message)
      : core_(std::move(core)), message_(std::move(message)) {}

  bool Wraps(const visacom::IMessage* message) const { return message_.Get() == message; }
  HRESULT QueryInterfaceMore(const IID& iid, void** result);

  // IVisaSession
  HRESULT get_ResourceName(std::string* name) override { return message_->get_ResourceName(name); }
  HRESULT get_HardwareInterfaceType(int16_t* type) override { return message_->get_HardwareInterfaceType(type); }
  HRESULT get_Timeout(int32_t* milliseconds) override { return message_->get_Timeout(milliseconds); }
  HRESULT put_Timeout(int32_t milliseconds) override { return message_->put_Timeout(milliseconds); }
  HRESULT Close() override { return message_->Close(); }
  // IMessage
  HRESULT WriteString(const std::string& data, int32_t* written) override;
  HRESULT ReadString(int32_t count, std::string* data) override;
  HRESULT Clear() override;
  HRESULT DiscardInput() override;
  HRESULT get_TerminationCharacter(uint8_t* character) override {
    return message_->get_TerminationCharacter(character);
  }
  HRESULT put_TerminationCharacter(uint8_t character) override {
    return message_->put_TerminationCharacter(character);
  }
  HRESULT get_TerminationCharacterEnabled(VARIANT_BOOL* enabled) override {
    return message_->get_TerminationCharacterEnabled(enabled);
  }
  HRESULT put_TerminationCharacterEnabled(VARIANT_BOOL enabled) override {
    return message_->put_TerminationCharacterEnabled(enabled);
  }

 private:
  // `onSession(core)` under the driver's I/O lock, or `alone()` on the
  // plain session; every exception on the way is the call's reported failure.
  template <class OnSession, class Alone>
  HRESULT Transfer(std::string_view method, OnSession&& onSession, Alone&& alone);
  // A Transfer that drops input: alone, it holds the instrument mutex.
  template <class OnSession>
  HRESULT Dropping(std::string_view method, OnSession&& onSession, HRESULT (visacom::IMessage::*alone)());

  std::weak_ptr<CDriverCore> core_;
  com::ComPtr<visacom::IMessage> message_;
};

}  // namespace vandrel7300
