// Opening and closing sessions, the session lock, and the errors kept per
// session.
#include "session.h"

#include "call.h"

#include <new>
#include <shared_mutex>

#include "com/activation.h"
#include "ivi/ivi_session.h"
#include "status.h"
#include "vandrel7300/vandrel7300_tlb.h"

namespace vd7300 {
namespace {

// Held shared from a handle's lookup until the caller has its own references,
// and exclusively by close while it detaches the record: so no function ever
// reads a record that close is freeing.
std::shared_mutex& RecordsGuard() {
  static std::shared_mutex guard;
  return guard;
}

SessionData* RecordOf(ViSession vi) {
  void* data = nullptr;
  if (SessionLibraryCalls().getDataPtr(vi, &data) < 0) return nullptr;
  return static_cast<SessionData*>(data);
}

constexpr HRESULT kInvObjectHr = static_cast<HRESULT>(VI_ERROR_INV_OBJECT);

// Releases what an init or a close holds, in the order that keeps COM up
// until the driver object is gone.
void ReleaseDriver(IUnknown* driver, bool comInitializedHere) {
  if (driver != nullptr) driver->Release();
  if (comInitializedHere) CoUninitialize();
}

}  // namespace

// ---------------------------------------------------------------- the lock

ViStatus SessionLock::Acquire() {
  std::unique_lock lock(mutex_);
  if (closed_) return VI_ERROR_INV_OBJECT;
  if (held_ && holder_ == std::this_thread::get_id()) return VI_ERROR_RSRC_LOCKED;
  freed_.wait(lock, [&] { return !held_ || closed_; });
  if (closed_) return VI_ERROR_INV_OBJECT;
  held_ = true;
  holder_ = std::this_thread::get_id();
  return VI_SUCCESS;
}

void SessionLock::Release() {
  {
    std::lock_guard lock(mutex_);
    if (!held_) return;
    held_ = false;
    holder_ = {};
  }
  freed_.notify_one();
}

void SessionLock::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  freed_.notify_all();
}

bool CallGate::Enter() {
  mutex_.lock_shared();
  if (!closed_) return true;
  mutex_.unlock_shared();
  return false;
}

void CallGate::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

// ---------------------------------------------------------------- shared operations

SessionLibrary& SessionLibraryCalls() {
  static SessionLibrary calls{IviSession_New, IviSession_Dispose, IviSession_SetDataPtr, IviSession_GetDataPtr};
  return calls;
}

ComError TakeComError(HRESULT hr, IUnknown* object, const IID& iid) {
  com::ComPtr<IErrorInfo> info;
  GetErrorInfo(0, info.Put());
  if (info && object != nullptr) {
    com::ComPtr<ISupportErrorInfo> support;
    if (SUCCEEDED(com::QueryInterface(object, support.Put())) && support &&
        support->InterfaceSupportsErrorInfo(iid) != S_OK)
      info.Reset();
  }
  return {hr, std::move(info)};
}

// GetDriverInterface for a caller that holds the records guard.
HRESULT QueryDriver(ViSession vi, const IID& iid, void** result) {
  *result = nullptr;
  SessionData* record = RecordOf(vi);
  if (record == nullptr || record->driver == nullptr) return kInvObjectHr;
  return record->driver->QueryInterface(iid, result);
}

HRESULT GetDriverInterface(ViSession vi, const IID& iid, void** result) {
  std::shared_lock guard(RecordsGuard());
  return QueryDriver(vi, iid, result);
}

HRESULT EnterSession(ViSession vi, const IID& iid, void** result, std::shared_ptr<CallGate>& gate) {
  {
    std::shared_lock guard(RecordsGuard());
    const HRESULT hr = QueryDriver(vi, iid, result);
    if (FAILED(hr)) return hr;
    gate = RecordOf(vi)->calls;
  }
  if (!gate || gate->Enter()) return S_OK;
  gate.reset();
  if (*result != nullptr) static_cast<IUnknown*>(*result)->Release();
  *result = nullptr;
  return kInvObjectHr;
}

ViStatus ReportComError(ViSession vi, const ComError& error) {
  const ViStatus status = HResultToViStatus(error.hr);
  std::string description = error.text;
  if (error.info && FAILED(error.info->GetDescription(&description))) description.clear();
  IviSession_SetError(vi, status, description.empty() ? nullptr : description.c_str());
  return status;
}

}  // namespace vd7300

// ---------------------------------------------------------------- exports

using namespace vd7300;

namespace {

// Stores a failure of init under session 0 and undoes what init made.
ViStatus FailInit(const ComError& error, com::ComPtr<IUnknown>& driver, bool comInitializedHere) {
  const ViStatus status = ReportComError(VI_NULL, error);
  ReleaseDriver(driver.Detach(), comInitializedHere);
  return status;
}

// A session library failure after the driver was initialised: the driver is
// closed again, and the session library's own status is the result.
ViStatus FailSession(ViStatus status, com::ComPtr<ivi::IIviDriver>& driver) {
  IviSession_SetError(VI_NULL, status, "The IVI-C session library could not open a session.");
  driver->Close();
  return status;
}

// The session's lock (null when it has none), with a reference of the
// caller's own; the session library's status for an unknown handle.
ViStatus LockOf(ViSession vi, std::shared_ptr<SessionLock>& lock) {
  std::shared_lock guard(RecordsGuard());
  void* data = nullptr;
  const ViStatus status = SessionLibraryCalls().getDataPtr(vi, &data);
  if (status < 0) return status;
  if (data != nullptr) lock = static_cast<SessionData*>(data)->lockSemaphore;
  return VI_SUCCESS;
}

}  // namespace

extern "C" {

ViStatus vd7300_init(ViRsrc resourceName, ViBoolean IDQuery, ViBoolean resetDevice, ViSession* instrumentHandle) {
  char empty[] = "";
  return vd7300_InitWithOptions(resourceName, IDQuery, resetDevice, empty, instrumentHandle);
}

ViStatus vd7300_InitWithOptions(ViRsrc resourceName, ViBoolean IDQuery, ViBoolean resetDevice, ViString optionString,
                                ViSession* instrumentHandle) {
  if (instrumentHandle == nullptr) return VI_ERROR_USER_BUF;
  try {
    bool comInitializedHere = false;
    com::ComPtr<vandrel7300::IVandrel7300> root;
    if (com::CreateInstance(vandrel7300::kProgIdVandrel7300, root) == CO_E_NOTINITIALIZED) {
      if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) comInitializedHere = true;
      com::CreateInstance(vandrel7300::kProgIdVandrel7300, root);
    }
    com::ComPtr<IUnknown> driver;
    if (!root) {
      SetErrorInfo(0, nullptr);  // the activation's own message is not the driver's
      return FailInit({E_POINTER, nullptr}, driver, comInitializedHere);
    }

    com::ComPtr<ivi::IIviDriver> iviDriver(root.Get());
    HRESULT hr = iviDriver->Initialize(resourceName != nullptr ? resourceName : "",
                                       static_cast<VARIANT_BOOL>(IDQuery), static_cast<VARIANT_BOOL>(resetDevice),
                                       optionString != nullptr ? optionString : "");
    if (FAILED(hr)) {
      ComError error = TakeComError(hr, iviDriver.Get(), ivi::IIviDriver::kIid);
      iviDriver.Reset();
      root.Reset();
      return FailInit(error, driver, comInitializedHere);
    }
    hr = root.As(driver);
    if (FAILED(hr) || !driver) {
      ComError error{FAILED(hr) ? hr : E_POINTER, nullptr};
      iviDriver->Close();
      iviDriver.Reset();
      root.Reset();
      return FailInit(error, driver, comInitializedHere);
    }

    auto record = std::make_unique<SessionData>();
    record->comInitializedHere = comInitializedHere ? 1 : 0;
    try {
      record->lockSemaphore = std::make_shared<SessionLock>();
      record->calls = std::make_shared<CallGate>();
    } catch (const std::bad_alloc&) {
      // without a lock the session works, unlocked
    }

    ViSession vi = VI_NULL;
    ViStatus status = SessionLibraryCalls().newSession(&vi);
    if (status < 0 || !ValidHandle(vi)) {
      status = FailSession(status < 0 ? status : IVI_ERROR_SYS_RSRC_ALLOC, iviDriver);
      iviDriver.Reset();
      root.Reset();
      ReleaseDriver(driver.Detach(), comInitializedHere);
      return status;
    }
    record->driver = driver.Get();
    status = SessionLibraryCalls().setDataPtr(vi, record.get());
    if (status < 0) {
      SessionLibraryCalls().dispose(vi);
      status = FailSession(status, iviDriver);
      iviDriver.Reset();
      root.Reset();
      ReleaseDriver(driver.Detach(), comInitializedHere);
      return status;
    }
    driver.Detach();  // the record owns this reference now
    record.release();
    *instrumentHandle = vi;
    return VI_SUCCESS;
  } catch (...) {
    return ReportCurrentException(VI_NULL);
  }
}

ViStatus vd7300_close(ViSession instrumentHandle) {
  if (!ValidHandle(instrumentHandle)) return VI_ERROR_INV_OBJECT;
  com::ComPtr<vandrel7300::IVandrel7300> root;
  SessionData* record = nullptr;
  {
    // Lookup and disposal in one step: of two closes of one handle, one wins.
    std::unique_lock guard(RecordsGuard());
    const HRESULT hr = QueryDriver(instrumentHandle, vandrel7300::IVandrel7300::kIid, root.PutVoid());
    if (FAILED(hr)) return HResultToViStatus(hr);
    record = RecordOf(instrumentHandle);
    SessionLibraryCalls().dispose(instrumentHandle);
  }
  if (record->lockSemaphore) record->lockSemaphore->Close();
  if (record->calls) record->calls->Close();

  const HRESULT closed = root ? root->Close() : E_POINTER;
  if (FAILED(closed)) SetErrorInfo(0, nullptr);  // the session that would keep it is gone
  root.Reset();
  ReleaseDriver(record->driver, record->comInitializedHere != 0);
  delete record;
  return HResultToViStatus(closed);
}

ViStatus vd7300_LockSession(ViSession instrumentHandle, ViBoolean* callerHasLock) {
  if (!ValidHandle(instrumentHandle)) return VI_ERROR_INV_OBJECT;
  std::shared_ptr<SessionLock> lock;
  if (const ViStatus status = LockOf(instrumentHandle, lock); status < 0) return status;
  if (callerHasLock != nullptr && *callerHasLock == VI_TRUE) return VI_SUCCESS;
  if (lock) {
    const ViStatus status = lock->Acquire();
    if (status < 0) return status;
  }
  if (callerHasLock != nullptr) *callerHasLock = VI_TRUE;
  return VI_SUCCESS;
}

ViStatus vd7300_UnlockSession(ViSession instrumentHandle, ViBoolean* callerHasLock) {
  if (!ValidHandle(instrumentHandle)) return VI_ERROR_INV_OBJECT;
  std::shared_ptr<SessionLock> lock;
  if (const ViStatus status = LockOf(instrumentHandle, lock); status < 0) return status;
  if (callerHasLock != nullptr && *callerHasLock == VI_FALSE) return VI_SUCCESS;
  if (lock) lock->Release();
  if (callerHasLock != nullptr) *callerHasLock = VI_FALSE;
  return VI_SUCCESS;
}

ViStatus vd7300_GetError(ViSession instrumentHandle, ViStatus* code, ViInt32 bufferSize, ViChar description[]) {
  return IviSession_GetError(instrumentHandle, bufferSize, code, description);
}

ViStatus vd7300_ClearError(ViSession instrumentHandle) { return IviSession_ClearError(instrumentHandle); }

ViStatus vd7300_error_message(ViSession, ViStatus errorCode, ViChar errorMessage[256]) {
  if (errorCode == VD7300_ERROR_LOG_FILE_NOT_FOUND || errorCode == VD7300_ERROR_CHANNEL_NO_RESPONSE) {
    CopyToBuffer(errorMessage, ErrorMessageText(errorCode), kTextBufferSize);
    return VI_SUCCESS;
  }
  if (errorMessage == nullptr) return VI_ERROR_USER_BUF;
  CopyToBuffer(errorMessage, ErrorMessageText(errorCode), kTextBufferSize);
  return VI_SUCCESS;
}

}  // extern "C"
