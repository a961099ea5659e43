// Opening and closing sessions, the session lock, and the errors kept per
// session.
#include "session.h"

#include "call.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <new>

#include "com/activation.h"
#include "ivi/ivi_session.h"
#include "status.h"
#include "vandrel7300/vandrel7300_tlb.h"

namespace vd7300 {
namespace {

// Held by close from its lookup until it has marked the record closed and
// dropped the handle: of two closes of one handle, one wins.
std::mutex& ClosingMutex() {
  static std::mutex closing;
  return closing;
}

SessionData* RecordOf(ViSession vi) {
  void* data = nullptr;
  if (SessionLibraryCalls().getDataPtr(vi, &data) < 0) return nullptr;
  return static_cast<SessionData*>(data);
}


// Releases what an init or a close holds, in the order that keeps COM up
// until the driver object is gone.
void ReleaseDriver(IUnknown* driver, bool comInitializedHere) {
  if (driver != nullptr) driver->Release();
  if (comInitializedHere) CoUninitialize();
}

}  // namespace

// ---------------------------------------------------------------- the lock

ViStatus SessionLock::Acquire() {
  os::MutexLock lock(mutex_);
  if (closed_) return VI_ERROR_INV_OBJECT;
  if (held_ && holder_ == std::this_thread::get_id()) return VI_ERROR_RSRC_LOCKED;
  while (held_ && !closed_) lock.Wait(freed_);
  if (closed_) return VI_ERROR_INV_OBJECT;
  held_ = true;
  holder_ = std::this_thread::get_id();
  return VI_SUCCESS;
}

void SessionLock::Release() {
  {
    os::MutexLock lock(mutex_);
    if (!held_) return;
    held_ = false;
    holder_ = {};
  }
  freed_.notify_one();
}

void SessionLock::Close() {
  {
    os::MutexLock lock(mutex_);
    closed_ = true;
  }
  freed_.notify_all();
}

// ---------------------------------------------------------------- calls under way

namespace {

std::atomic<CallSlot*>& Slots() {
  static std::atomic<CallSlot*> head{nullptr};
  return head;
}

// A free slot, or a new one; null when memory runs out.
CallSlot* ClaimSlot() {
  for (CallSlot* slot = Slots().load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
    bool taken = false;
    if (!slot->taken.load(std::memory_order_relaxed) &&
        slot->taken.compare_exchange_strong(taken, true, std::memory_order_acquire))
      return slot;
  }
  auto* slot = new (std::nothrow) CallSlot;
  if (slot == nullptr) return nullptr;
  CallSlot* head = Slots().load(std::memory_order_relaxed);
  do {
    slot->next = head;
  } while (!Slots().compare_exchange_weak(head, slot, std::memory_order_release, std::memory_order_relaxed));
  return slot;
}

void GiveBack(CallSlot* slot) {
  slot->session.store(VI_NULL, std::memory_order_relaxed);
  slot->taken.store(false, std::memory_order_release);
}

// Whether close can have the kernel run a full barrier on every thread of the
// process at once: then a call orders its mark before its lookup with a
// compiler barrier alone, and close's barrier does the rest. Registered when
// the library loads, before any call can be made, so a call reads a plain flag.
bool RegisterProcessBarrier() { return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0; }

bool ProcessBarrier() { return detail::processBarrier; }

// Close's side: its marks before its reading of the slots, on every thread.
void CloseBarrier() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (ProcessBarrier() && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
    syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0);  // the slower kind, should the registered one fail
}

using detail::threadSlot;

// Gives the thread's slot back when the thread ends; made only at the
// thread's first claim.
struct SlotReturn {
  ~SlotReturn() {
    if (threadSlot != nullptr) GiveBack(threadSlot);
    threadSlot = nullptr;
  }
};

CallSlot* ThreadSlot() {
  if (threadSlot == nullptr) [[unlikely]] {
    thread_local SlotReturn giveBack;  // registered once per thread, before the claim
    (void)giveBack;
    threadSlot = ClaimSlot();
  }
  return threadSlot;
}

}  // namespace

namespace detail {
constinit SessionLibrary sessionLibrary{IviSession_New, IviSession_Dispose, IviSession_SetDataPtr,
                                        IviSession_GetDataPtr};
constinit thread_local CallSlot* threadSlot [[gnu::tls_model("initial-exec")]] = nullptr;
const bool processBarrier = RegisterProcessBarrier();
}  // namespace detail

ViStatus CallScope::EnterWithNewSlot(ViSession vi, SessionData*& record) {
  record = nullptr;
  Leave();
  CallSlot* slot = ThreadSlot();
  if (slot != nullptr && slot->session.load(std::memory_order_relaxed) != VI_NULL) {
    slot = ClaimSlot();  // a call inside a call keeps the outer one marked
    ownSlot_ = slot != nullptr;
  }
  if (slot == nullptr) return IVI_ERROR_OUT_OF_MEMORY;
  slot_ = slot;
  slot->session.store(vi, std::memory_order_relaxed);
  CallBarrier();
  return Find(vi, record);
}

// The lookup of a call marked in its slot.
ViStatus CallScope::Find(ViSession vi, SessionData*& record) {
  void* data = nullptr;
  const ViStatus status = SessionLibraryCalls().getDataPtr(vi, &data);
  auto* found = static_cast<SessionData*>(data);
  if (status < 0 || found == nullptr) {
    Leave();
    return status;
  }
  if (found->closed.load(std::memory_order_relaxed)) {
    Leave();
    return VI_ERROR_INV_OBJECT;
  }
  record = found;
  return status;
}

void CallScope::GiveBackOwnSlot() {
  GiveBack(slot_);
  ownSlot_ = false;
}

void CallScope::WaitForCalls(ViSession vi) {
  CloseBarrier();
  for (CallSlot* slot = Slots().load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
    for (int spins = 0; slot->session.load(std::memory_order_acquire) == vi; ++spins) {
      if (spins < 64)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(std::chrono::microseconds(100));  // a call waiting for the instrument
    }
  }
}

// ---------------------------------------------------------------- shared operations

void ThrowComError(HRESULT hr, IUnknown* object, const IID& iid) { throw TakeComError(hr, object, iid); }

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

HRESULT GetDriverInterface(ViSession vi, const IID& iid, void** result) {
  CallScope call;  // the reference obtained keeps the driver object
  return EnterSession(vi, iid, result, call);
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
  CallScope call;
  SessionData* record = nullptr;
  const ViStatus status = call.Enter(vi, record);
  if (status < 0) return status;
  if (record != nullptr) lock = record->lockSemaphore;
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
    // Only close frees a record, so under this mutex the record stays.
    std::lock_guard closing(ClosingMutex());
    record = RecordOf(instrumentHandle);
    if (record == nullptr || record->driver == nullptr || record->closed.load(std::memory_order_relaxed))
      return VI_ERROR_INV_OBJECT;
    const HRESULT hr = record->driver->QueryInterface(vandrel7300::IVandrel7300::kIid, root.PutVoid());
    if (FAILED(hr)) return HResultToViStatus(hr);
    record->closed.store(true, std::memory_order_relaxed);
    SessionLibraryCalls().dispose(instrumentHandle);
  }
  // Calls that looked the handle up before it went end first: the driver's
  // Close must not run beside its other members.
  CallScope::WaitForCalls(instrumentHandle);
  if (record->lockSemaphore) record->lockSemaphore->Close();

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
