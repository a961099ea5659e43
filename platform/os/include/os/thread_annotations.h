#pragma once
// Which mutex guards which member, said so that the compiler can check it.
// Under clang the macros below are its thread-safety attributes and the build
// runs -Wthread-safety over them; under other compilers they are nothing.
//
//   class Table {
//     void Add(int v) { os::MutexLock lock(mutex_); items_.push_back(v); }
//     void AddLocked(int v) REQUIRES(mutex_);
//     os::Mutex mutex_;
//     std::vector<int> items_ GUARDED_BY(mutex_);
//   };
//
// The standard library's std::mutex carries no such attributes, so a class
// whose members are checked uses os::Mutex and os::MutexLock, which are
// std::mutex and a scoped lock on it with the attributes added. Annotate only
// locking that is plain: one mutex, taken and released in one scope.
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define RMC_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define RMC_THREAD_ANNOTATION(x)
#endif

// A class that is a lock (os::Mutex).
#define CAPABILITY(x) RMC_THREAD_ANNOTATION(capability(x))
// A class that holds a lock for its own lifetime (os::MutexLock).
#define SCOPED_CAPABILITY RMC_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only while the mutex is held.
#define GUARDED_BY(x) RMC_THREAD_ANNOTATION(guarded_by(x))
// A pointer member whose pointee is read or written only while the mutex is held.
#define PT_GUARDED_BY(x) RMC_THREAD_ANNOTATION(pt_guarded_by(x))
// A function that the caller calls with the mutex held.
#define REQUIRES(...) RMC_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes the mutex itself, so the caller must not hold it.
#define EXCLUDES(...) RMC_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes or gives back the mutex.
#define ACQUIRE(...) RMC_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) RMC_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) RMC_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function the analysis does not look into.
#define NO_THREAD_SAFETY_ANALYSIS RMC_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace os {

// std::mutex that the analysis knows as a lock.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds an os::Mutex from construction to the end of its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Gives the mutex up while it waits for `condition` to be notified (or to
  // wake spuriously) and holds it again when it returns. Callers loop on the
  // state they wait for, so that the analysis sees every read of it under
  // the mutex:  while (!ready_) lock.Wait(readyChanged_);
  void Wait(std::condition_variable& condition) { condition.wait(lock_); }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace os
