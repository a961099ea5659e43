/*
 * Implements the top-level control. Connect opens a session under the instrument mutex, sets up
 * line framing for serial lines and sockets, and checks the identity reply. Only then does it hand
 * the session and the shared ControlState to every module. Controller-wide commands run inside
 * GpibTransaction. Commands that can move the controller's node or channel selection first make
 * the shared state forget it, so the next module or supply command selects again. Properties that
 * need no transfer return cached fields directly.
 */
#include "rmc7300.h"

#include <unistd.h>

#include <new>
#include <string>

#include "member_frame.h"
#include "messages.h"
#include "object_util.h"
#include "os/ascii_case.h"
#include "protocol/controller_commands.h"

namespace rmc7300 {

namespace p = protocol;

// Paired with RemoveControl in the destructor.
CRmc7300::CRmc7300() { AddControl(); }

CRmc7300::~CRmc7300() {
  RemoveControl();  // the last control closes the resource manager
  modules_.Reset();
  StopPolling();
  Disconnect();
}

HRESULT CRmc7300::FinalConstruct() {
  // MakeConstructed returns null both for a failed allocation and for a failed FinalConstruct;
  // either one is reported as E_OUTOFMEMORY.
  modules_ = MakeConstructed<CModules>();
  return modules_ ? S_OK : E_OUTOFMEMORY;
}

// ---------------------------------------------------------------- plain properties

HRESULT CRmc7300::get_Vender(std::string* result) {
  if (result == nullptr) return E_POINTER;
  *result = kVender;
  return S_OK;
}

HRESULT CRmc7300::get_LegalModelName(std::string* result) {
  if (result == nullptr) return E_POINTER;
  *result = legalModelName_;
  return S_OK;
}

HRESULT CRmc7300::get_Version(int16_t* result) {
  if (result == nullptr) return E_POINTER;
  *result = version_;
  return S_OK;
}

// hGpib and hVisa report the same session handle.
HRESULT CRmc7300::get_hGpib(int32_t* result) { return get_hVisa(result); }

HRESULT CRmc7300::get_hVisa(int32_t* result) {
  if (result == nullptr) return E_POINTER;
  *result = session_.Handle();
  return S_OK;
}

HRESULT CRmc7300::get_hVisaRM(int32_t* result) {
  if (result == nullptr) return E_POINTER;
  *result = static_cast<int32_t>(DefaultResourceManager());
  return S_OK;
}

HRESULT CRmc7300::get_ErrVisa(int32_t* result) {
  if (result == nullptr) return E_POINTER;
  *result = session_.LastStatus();
  return S_OK;
}

HRESULT CRmc7300::put_Special(int16_t value) {
  special_ = value;
  return S_OK;
}

HRESULT CRmc7300::get_Modules(const com::Variant& index, IDispatch** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  // With no index the whole collection is returned. An index must convert to a 32-bit integer in
  // 1-36, so 0 or 37 gives E_INVALIDARG.
  if (index.IsMissing()) return ReturnDispatch(modules_.Get(), result);
  com::Variant number;
  if (FAILED(index.ChangeType(VT_I4, &number))) return E_INVALIDARG;
  const int32_t node = number.GetI4();
  if (node < 1 || node > CModules::kNodes) return E_INVALIDARG;
  return ReturnDispatch(modules_->At(node), result);
}

// ---------------------------------------------------------------- connection

HRESULT CRmc7300::Connect(const std::string& devName) {
  try {
    CGpibLock lock(InstrumentMutex());
    // The lock is held until return, so the Disconnect in the inner catch also runs under it.
    try {
      // A control that is still connected gives its earlier session up first,
      // instead of leaving it open until the process ends.
      session_.Detach(true);
      session_.OpenWithTimeout(devName, CGpibSession::kTimeoutMs);
      // The controller's selection is shared by every client of this resource.
      state_->UseSelectionRecordOf(session_.LineKey());
      // Serial lines get port settings plus line-feed framing, other line-framed sessions get only
      // the framing, and all other sessions keep their defaults.
      if (session_.IsSerial())
        ConfigureSerialLine();
      else if (session_.IsLineFramed())
        ConfigureLineEnd();
      // Identify throws before HandOutSession runs, so modules receive the session only after the
      // controller has passed the identity check.
      Identify();
      HandOutSession();
      return S_OK;
    } catch (const CGpibException& e) {
      Disconnect();
      return session_.RaiseGpibError(e.Number(), {});
    }
  } catch (const CGpibLockError& e) {
    return RaiseLockError(e);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

void CRmc7300::ConfigureSerialLine() {
  session_.SetAttribute(VI_ATTR_ASRL_BAUD, 19200);
  session_.SetAttribute(VI_ATTR_ASRL_PARITY, 0);       // none
  session_.SetAttribute(VI_ATTR_ASRL_DATA_BITS, 8);
  session_.SetAttribute(VI_ATTR_ASRL_STOP_BITS, 10);   // one stop bit
  session_.SetAttribute(VI_ATTR_ASRL_FLOW_CNTRL, 1);   // XON/XOFF
  ConfigureLineEnd();
}

// A socket is framed like the serial line (serial-to-Ethernet adapters pass
// the controller's line on as it is): replies end at the line feed.
void CRmc7300::ConfigureLineEnd() {
  session_.SetAttribute(VI_ATTR_TERMCHAR, '\n');
  session_.SetAttribute(VI_ATTR_TERMCHAR_EN, VI_TRUE);
  session_.SetAttribute(VI_ATTR_TMO_VALUE, CGpibSession::kTimeoutMs);
}

void CRmc7300::Identify() {
  session_.Write(p::kHeaderOff);
  const p::IdentityCheck check = p::CheckIdentity(session_.QueryIdentity(p::kIdentify));
  // The model name is stored even when the check fails, so LegalModelName shows what another
  // instrument called itself. It becomes empty for a model outside the family and stays unchanged
  // when the reply had no model field.
  if (check.model) legalModelName_ = *check.model;
  if (!check.ok) throw CGpibException(session_, msg::kDifferentModel);
  // version_ changes only on success. A failed check keeps the earlier value.
  version_ = check.version;
}

void CRmc7300::HandOutSession() {
  modules_->CopySession(session_);
  // The controller's selection under the new session is unknown, so the shared record is cleared
  // before any module uses it.
  state_->ForgetSelection();
  // When Special equals the configuration mode, modules are attached as already identified instead
  // of being identified on first use.
  const bool configurationMode = special_ == kConfigurationMode;
  for (int node = 1; node <= CModules::kNodes; ++node)
    if (CModule* module = modules_->At(node)) module->Attach(session_, state_, configurationMode);
}

HRESULT CRmc7300::Disconnect() {
  // Polling stops even when no session is open. S_FALSE reports a close that left a negative
  // status.
  StopPolling();
  if (!session_.IsOpen()) return S_OK;
  session_.Detach(true);
  return session_.LastStatus() < 0 ? S_FALSE : S_OK;
}

// ---------------------------------------------------------------- controller-wide commands

HRESULT CRmc7300::Initialize() {
  return GpibTransaction([&] {
    state_->ForgetSelection();  // before "*RST": it moves the selection even when its write fails midway
    session_.Write(p::kReset);
    // After "*RST" the cached supply values no longer describe the controller, so every module
    // clears its supplies' caches.
    for (int node = 1; node <= CModules::kNodes; ++node)
      if (CModule* module = modules_->At(node)) module->ResetSupplyCaches();
  });
}

HRESULT CRmc7300::SetString(const std::string& strWrt) {
  return GpibTransaction([&] {
    // The upper-cased copy is both checked and sent, so a lower-case command that moves the
    // selection is still recognised.
    const std::string command = os::AsciiUpper(strWrt);  // the caller's text stays as it is
    if (instrument::MayMoveSelection(command)) state_->ForgetSelection();
    session_.WriteText(command);
  });
}

HRESULT CRmc7300::GetString(std::string* pstrRd) {
  if (pstrRd == nullptr) return E_POINTER;
  return GpibTransaction([&] { *pstrRd = session_.ReadText(); });
}

HRESULT CRmc7300::ClearRegs() {
  return GpibTransaction([&] { session_.Write(p::kClearStatus); });
}

HRESULT CRmc7300::get_Err(int16_t* result) {
  if (result == nullptr) return E_POINTER;
  // The register value is narrowed to 16 bits for the result.
  return GpibTransaction([&] { *result = static_cast<int16_t>(session_.QueryInt(p::kErrorRegister)); });
}

HRESULT CRmc7300::get_Stb(int16_t* result) {
  if (result == nullptr) return E_POINTER;
  return GpibTransaction([&] {
    // A serial line or a socket has no serial poll: the controller answers "*STB?" instead.
    *result = session_.IsLineFramed() ? static_cast<int16_t>(session_.QueryInt(p::kStatusByte))
                                  : static_cast<int16_t>(session_.ReadSTB());
  });
}

HRESULT CRmc7300::Shutdown() {
  return GpibTransaction([&] { session_.Write(p::kBroadcastStop); });
}

HRESULT CRmc7300::put_AllOutput(int16_t index, VARIANT_BOOL value) {
  // Only channel indexes 1 and 2 are accepted.
  if (index < 1 || index > 2) return E_INVALIDARG;
  return GpibTransaction([&] {
    state_->ForgetChannel();  // "CH" moves the channel whatever follows
    session_.Write(p::ChannelSelect(index));
    session_.Write(p::BroadcastOutput(value != VARIANT_FALSE));
  });
}

HRESULT CRmc7300::put_AllVoltage(int16_t index, double value) {
  const BroadcastRecord& record = state_->Broadcast();
  // Limits and format codes come from the shared broadcast record, separately for voltage and
  // current.
  return Broadcast(index, value, record.maxV, record.formatV, p::kBroadcastVoltage);
}

HRESULT CRmc7300::put_AllCurrent(int16_t index, double value) {
  const BroadcastRecord& record = state_->Broadcast();
  return Broadcast(index, value, record.maxA, record.formatA, p::kBroadcastCurrent);
}

HRESULT CRmc7300::Broadcast(int16_t index, double value, double maximum, int16_t formatCode, std::string_view word) {
  if (index < 1 || index > 2) return E_INVALIDARG;
  if (!(value >= 0) || value > maximum) return E_INVALIDARG;  // NaN fails the first test
  // All checks run before any transfer. An inconsistent broadcast record fails with its message
  // and nothing is sent.
  if (!state_->Broadcast().consistent) return GpibFailure(session_, msg::kNotUsable);
  // For example, 0.57 with format code 3 is sent as the count 57. A count beyond 32 bits gives
  // E_INVALIDARG.
  const auto count = p::BroadcastCount(value, formatCode);
  if (!count) return E_INVALIDARG;
  return GpibTransaction([&] {
    // The channel record is forgotten before "CH" is written, as in put_AllOutput.
    state_->ForgetChannel();
    session_.Write(p::ChannelSelect(index));
    session_.SendInt(word, *count);
  });
}

// ---------------------------------------------------------------- service request

HRESULT CRmc7300::get_SRQUnmask(int16_t* result) {
  if (result == nullptr) return E_POINTER;
  return GpibTransaction([&] { *result = static_cast<int16_t>(session_.QueryInt(p::kServiceRequestMask)); });
}

HRESULT CRmc7300::put_SRQUnmask(int16_t value) {
  return GpibTransaction([&] { session_.SendInt(p::kServiceRequestMask, value); });
}

HRESULT CRmc7300::get_SRQInterval(int16_t* result) {
  if (result == nullptr) return E_POINTER;
  *result = srqInterval_;
  return S_OK;
}

HRESULT CRmc7300::get_SRQEnabled(VARIANT_BOOL* result) {
  if (result == nullptr) return E_POINTER;
  *result = ToVariantBool(srqTimer_ != 0);
  return S_OK;
}

// SRQInterval and SRQEnabled puts, the polling itself: srq/srq_polling.cpp.
// AboutBox: shell/control_shell.cpp.

}  // namespace rmc7300
