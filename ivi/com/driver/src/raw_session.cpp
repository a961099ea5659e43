#include "raw_session.h"

#include "instrument_mutex/gpib_mutex.h"
#include "instrument_state/selection_record.h"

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
    return onSession(*core);
  } catch (...) {
    return FailCurrent(IMessage::kIid, method);
  }
}

HRESULT CRawSession::WriteString(const std::string& data, int32_t* written) {
  return Transfer(
      "WriteString",
      [&](CDriverCore& core) {
        // The controller's selection is every client's: a text that may move
        // it leaves the shared record unknown, whatever else it does.
        if (instrument::MayMoveSelection(data)) core.InvalidateSelection();
        return core.Session().RawWrite(data, written);
      },
      [&] { return message_->WriteString(data, written); });
}

HRESULT CRawSession::ReadString(int32_t count, std::string* data) {
  if (data == nullptr) return E_POINTER;
  return Transfer(
      "ReadString", [&](CDriverCore& core) { return core.Session().RawRead(count, data); },
      [&] { return message_->ReadString(count, data); });
}

// What drops input a client may be waiting for (a device clear on a serial
// line empties its buffers both ways) never runs under another client's
// exchange, also once the driver is gone.
template <class OnSession>
HRESULT CRawSession::Dropping(std::string_view method, OnSession&& onSession, HRESULT (IMessage::*alone)()) {
  return Transfer(method, std::forward<OnSession>(onSession), [&] {
    CGpibLock instrument(GpibMutex());
    return (message_.Get()->*alone)();
  });
}

HRESULT CRawSession::DiscardInput() {
  return Dropping(
      "DiscardInput", [&](CDriverCore& core) { return core.Session().RawDiscardInput(); }, &IMessage::DiscardInput);
}

HRESULT CRawSession::Clear() {
  return Dropping("Clear", [&](CDriverCore& core) { return core.Session().RawClear(); }, &IMessage::Clear);
}

}  // namespace vandrel7300
