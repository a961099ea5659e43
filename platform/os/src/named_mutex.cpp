#include "os/named_mutex.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "shared_object.h"

namespace os {
namespace {

// The mutex and, on the same page (which every wait touches anyway), the
// count of owners that ended holding it.
struct MutexBlock {
  pthread_mutex_t mutex;
  uint32_t abandoned;
};

pthread_mutex_t* MutexOf(detail::SharedObject& object) { return &static_cast<MutexBlock*>(object.Payload())->mutex; }
uint32_t* AbandonedOf(detail::SharedObject& object) { return &static_cast<MutexBlock*>(object.Payload())->abandoned; }

// Process-shared so every process can use it, robust so an owner's end is
// noticed, recursive for counted ownership by one thread.
bool InitMutex(void* payload) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutex_init(&static_cast<MutexBlock*>(payload)->mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

// The calling thread as an owner of levels: a number no other thread of the
// process ever had. A thread id does not do: glibc gives an ended thread's id
// to the next new thread at once, which would then seem to hold the levels
// the ended owner left behind.
// Every wait and release asks: the number sits in the static thread storage
// (initial-exec), read with one load, not through the dynamic-storage call
// a shared library's thread storage otherwise takes.
uint64_t CallingThread() {
  static std::atomic<uint64_t> issued{0};
  constinit thread_local uint64_t self [[gnu::tls_model("initial-exec")]] = 0;
  if (self == 0) [[unlikely]]
    self = issued.fetch_add(1, std::memory_order_relaxed) + 1;
  return self;
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::CreateOrOpen(std::string_view name, std::error_code& error) {
  auto object = detail::SharedObject::Open("mutex", name, sizeof(MutexBlock), InitMutex, error);
  if (!object) return nullptr;
  return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(object)));
}

NamedMutex::NamedMutex(std::unique_ptr<detail::SharedObject> object) : object_(std::move(object)) {}

NamedMutex::~NamedMutex() {
  // A thread that still owns it keeps the mutex on its robust list: the memory
  // must stay mapped so that its end marks the mutex abandoned for the others.
  if (held_.load(std::memory_order_relaxed) > 0) object_->KeepMappedAfterClose();
}

NamedMutex::WaitResult NamedMutex::Wait() {
  pthread_mutex_t* mutex = MutexOf(*object_);
  switch (pthread_mutex_lock(mutex)) {
    case 0:
      TakeLevel();
      return WaitResult::Acquired;
    case EOWNERDEAD:
      if (pthread_mutex_consistent(mutex) != 0) {
        pthread_mutex_unlock(mutex);
        return WaitResult::Failed;
      }
      std::atomic_ref<uint32_t>(*AbandonedOf(*object_)).fetch_add(1, std::memory_order_acq_rel);
      // The caller holds it once; the levels of the owner that ended went with it.
      owner_.store(CallingThread(), std::memory_order_relaxed);
      held_.store(1, std::memory_order_relaxed);
      return WaitResult::Abandoned;
    default:
      return WaitResult::Failed;
  }
}

// The level count and its owner are written only by the thread that owns the
// mutex, so the mutex itself orders those writes: plain loads and stores do,
// with no locked instruction of their own on every exchange.
void NamedMutex::TakeLevel() {
  const uint64_t self = CallingThread();
  if (owner_.load(std::memory_order_relaxed) == self) {
    held_.store(held_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return;
  }
  // A first level: a count some earlier owner left here is not this thread's.
  owner_.store(self, std::memory_order_relaxed);
  held_.store(1, std::memory_order_relaxed);
}

bool NamedMutex::Release() {
  pthread_mutex_t* mutex = MutexOf(*object_);
  // Not taken through this handle: the mutex itself says whether the caller owns it.
  if (owner_.load(std::memory_order_relaxed) != CallingThread()) return pthread_mutex_unlock(mutex) == 0;
  // Counted as the caller's: the count changes before the unlock, never after
  // it, when the next owner may already be counting its own levels.
  const int left = held_.load(std::memory_order_relaxed) - 1;
  held_.store(left, std::memory_order_relaxed);
  if (left == 0) owner_.store(0, std::memory_order_relaxed);
  return pthread_mutex_unlock(mutex) == 0;
}

bool NamedMutex::Created() const { return object_->Created(); }

uint32_t* NamedMutex::AbandonedCountWord() const { return AbandonedOf(*object_); }

}  // namespace os
