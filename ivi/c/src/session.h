#pragma once
// The session machinery of the C surface: the record behind each handle, the
// way a function gets from a handle to an interface of its driver object, the
// per-session lock and the storage of the driver's errors.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "com/comptr.h"
#include "com/errorinfo.h"
#include "com/unknown.h"
#include "os/thread_annotations.h"
#include "vd7300/vd7300.h"

namespace vd7300 {

// The session lock: one holder at a time, any thread may give it back. It
// lives in this process only (handles are never reused within a process), so
// sessions of other processes never share it, and a holder that dies takes
// the whole process, and its waiters, with it. Shared by the record and by
// every waiter, so that a close while others wait frees nothing they use.
class SessionLock {
 public:
  // VI_SUCCESS once held; VI_ERROR_RSRC_LOCKED at once when the calling
  // thread holds it already; VI_ERROR_INV_OBJECT when the session was closed
  // before or while waiting.
  ViStatus Acquire();
  // Gives the lock back; nothing when it is not held.
  void Release();
  // The session is gone: waiters wake and fail.
  void Close();

 private:
  os::Mutex mutex_;
  std::condition_variable freed_;  // notified when held_ or closed_ changes
  // Guarded by mutex_.
  bool held_ GUARDED_BY(mutex_) = false;
  bool closed_ GUARDED_BY(mutex_) = false;
  std::thread::id holder_ GUARDED_BY(mutex_);
};

struct SessionData;

// One slot per thread that has made a call (and one more for each call made
// inside another on the same thread): the handle of its call under way, 0 for
// none. The slots form a list that only grows; a thread that ends gives its
// slot back for a later thread. Slots are never freed, so close may read them
// at any time.
struct CallSlot {
  std::atomic<ViSession> session{VI_NULL};
  std::atomic<bool> taken{true};
  CallSlot* next = nullptr;
};

// A call of a session's driver under way on the calling thread: from Enter
// until the scope ends, close of that session waits, and the session's record
// stays. A call marks its thread's slot with the handle before it looks the
// handle up, and close marks the record closed and drops the handle before it
// reads the slots, with a full barrier in between on both sides (on the
// call's side a compiler barrier where close has the kernel run one on every
// thread): so either the call finds the session closed or close sees the call
// and waits for it. The call takes no lock and writes nothing that other
// threads share.
class CallScope {
 public:
  CallScope() = default;
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  ~CallScope() { Leave(); }

  // The session library's status for the handle (VI_ERROR_INV_OBJECT when
  // the session is closing, IVI_ERROR_OUT_OF_MEMORY when the thread has no
  // slot); on success `record` is the session's record, null when none is
  // attached. The scope is left again unless there is a record. Inline: the
  // usual call (the thread's slot free, the handle in the session library's
  // index) reads one thread-local pointer and makes one call, the lookup.
  ViStatus Enter(ViSession vi, SessionData*& record);
  void Leave() {
    if (slot_ == nullptr) return;
    slot_->session.store(VI_NULL, std::memory_order_release);
    if (ownSlot_) GiveBackOwnSlot();
    slot_ = nullptr;
  }

  // Close's side: waits until no thread is in a call of `vi`. The caller has
  // marked the record closed (or dropped the handle) before.
  static void WaitForCalls(ViSession vi);

 private:
  // Enter for a thread without a slot yet and for a call inside another call.
  ViStatus EnterWithNewSlot(ViSession vi, SessionData*& record);
  ViStatus Find(ViSession vi, SessionData*& record);
  void GiveBackOwnSlot();

  CallSlot* slot_ = nullptr;
  bool ownSlot_ = false;  // a slot of its own, for a call made inside another call of the thread
};

// One record per open session, attached to its handle.
struct SessionData {
  int32_t comInitializedHere = 0;
  IUnknown* driver = nullptr;  // one reference owned
  std::shared_ptr<SessionLock> lockSemaphore;  // null: locking off for this session
  std::atomic<bool> closed{false};              // set by close before it waits for the calls under way
};

// The session library calls the machinery makes, as a table so that tests can
// make them fail.
struct SessionLibrary {
  ViStatus (*newSession)(ViSession*);
  ViStatus (*dispose)(ViSession);
  ViStatus (*setDataPtr)(ViSession, void*);
  ViStatus (*getDataPtr)(ViSession, void**);
};

namespace detail {
// The table itself, made before any code runs (no guard on a call's way).
extern constinit SessionLibrary sessionLibrary;
// The calling thread's slot, claimed at its first call (static TLS: a call
// reads a plain pointer, with no lookup function and no initialisation check).
extern constinit thread_local CallSlot* threadSlot [[gnu::tls_model("initial-exec")]];
// Whether close can have the kernel run a full barrier on every thread of the
// process at once; set when the library loads, before any call can be made.
extern const bool processBarrier;
}  // namespace detail

inline SessionLibrary& SessionLibraryCalls() { return detail::sessionLibrary; }

// The call's side of the pact with close: its mark before its lookup. With the
// process-wide barrier close runs, a compiler barrier is enough here.
inline void CallBarrier() {
  if (detail::processBarrier) [[likely]]
    std::atomic_signal_fence(std::memory_order_seq_cst);
  else
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

// A failure of a COM call: its HRESULT and, when the failing object supplied
// one, its error object.
struct ComError {
  HRESULT hr;
  com::ComPtr<IErrorInfo> info;
  std::string text = {};  // the description when there is no error object
};

// Takes the thread's error object for a failure of `object` called through
// `iid`; it is kept only when the object says that interface sets error
// objects (or answers no ISupportErrorInfo at all, as the VISA COM session).
ComError TakeComError(HRESULT hr, IUnknown* object, const IID& iid);

// Asks the driver object of `vi` for an interface: the HRESULT of that, or
// 0xBFFF000E (VI_ERROR_INV_OBJECT taken as an HRESULT) when the handle is
// unknown or has no record.
HRESULT GetDriverInterface(ViSession vi, const IID& iid, void** result);
template <com::Interface I>
HRESULT GetDriverInterface(ViSession vi, com::ComPtr<I>& result) {
  return GetDriverInterface(vi, com::IidOf<I>(), result.PutVoid());
}

// GetDriverInterface for the frame of a call: on success the call is under
// way in `call` (the caller's scope leaves it). Inline into every function's
// frame: the entry is on the way of every call.
inline HRESULT EnterSession(ViSession vi, const IID& iid, void** result, CallScope& call) {
  constexpr HRESULT kInvObjectHr = static_cast<HRESULT>(VI_ERROR_INV_OBJECT);
  constexpr HRESULT kOutOfMemoryHr = static_cast<HRESULT>(0x80047056);  // IVI_ERROR_OUT_OF_MEMORY as an HRESULT
  *result = nullptr;
  SessionData* record = nullptr;
  const ViStatus status = call.Enter(vi, record);
  if (record == nullptr || record->driver == nullptr) [[unlikely]] {
    call.Leave();
    return status == IVI_ERROR_OUT_OF_MEMORY ? kOutOfMemoryHr : kInvObjectHr;
  }
  const HRESULT hr = record->driver->QueryInterface(iid, result);
  if (FAILED(hr)) [[unlikely]] call.Leave();
  return hr;
}

inline ViStatus CallScope::Enter(ViSession vi, SessionData*& record) {
  record = nullptr;
  CallSlot* const slot = detail::threadSlot;
  if (slot_ != nullptr || slot == nullptr || slot->session.load(std::memory_order_relaxed) != VI_NULL) [[unlikely]]
    return EnterWithNewSlot(vi, record);
  slot_ = slot;
  slot->session.store(vi, std::memory_order_relaxed);
  CallBarrier();
  return Find(vi, record);
}

// Stores the error with its description (if any) for the session (0: none
// yet) and returns its status.
ViStatus ReportComError(ViSession vi, const ComError& error);

inline bool ValidHandle(ViSession vi) { return static_cast<int32_t>(vi) > 0; }

}  // namespace vd7300
