#include "raw_session.h"

namespace vandrel7300 {

using visacom::IMessage;

HRESULT CRawSession::QueryInterfaceMore(const IID& iid, void** result) {
  return message_->QueryInterface(iid, result);
}

template <class OnSession, class Alone>
HRESULT CRawSession::Transfer(std::string_view method, OnSession&& onSession, Alone&& alone) {
  try {
    const auto core = core_.lock();
    if (!core) return alone();
    CDriverCore::IoScope scope(*core);
    // Under the lock: a driver that closed, went or opened another session
    // meanwhile no longer shares this one's line state.
    if (!core->Initialized() || core->Session().Message() != message_.Get()) return alone();
    return onSession(core->Session());
  } catch (...) {
    return FailCurrent(IMessage::kIid, method);
  }
}

HRESULT CRawSession::WriteString(const std::string& data, int32_t* written) {
  return Transfer(
      "WriteString", [&](ivicom::CVisaSession& session) { return session.RawWrite(data, written); },
      [&] { return message_->WriteString(data, written); });
}

HRESULT CRawSession::ReadString(int32_t count, std::string* data) {
  if (data == nullptr) return E_POINTER;
  return Transfer(
      "ReadString", [&](ivicom::CVisaSession& session) { return session.RawRead(count, data); },
      [&] { return message_->ReadString(count, data); });
}

HRESULT CRawSession::Clear() {
  return Transfer(
      "Clear", [&](ivicom::CVisaSession& session) { return session.RawClear(); }, [&] { return message_->Clear(); });
}

}  // namespace vandrel7300
