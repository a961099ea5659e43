#pragma once
// The instrument mutex "VandrelInstrDrv": it serialises every exchange of the
// controller driver with the controller and every read or rewrite of the
// device configuration file, across all threads and processes of the user.
// Each library that links this code has its own CGpibMutex (GpibMutex()),
// made while the library loads; all of them open the same named mutex.
//
// Work never runs unguarded: when the mutex cannot be had (it cannot be opened,
// or the wait fails), CGpibLock throws CGpibLockError and the member reports it
// to its caller (RaiseLockError) instead of going on without serialisation.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>

#include "com/types.h"

namespace os {
class NamedMutex;
}

// Lock interface; objects are never deleted through it.
class CGpibSync {
 public:
  virtual bool Lock() = 0;
  virtual bool Unlock() = 0;
  // Obtains ownership as Lock does and says why the caller owns nothing: an
  // empty code when it owns the lock (normally or abandoned).
  virtual std::error_code Acquire() = 0;

 protected:
  CGpibSync() = default;
  ~CGpibSync() = default;
};

class CGpibMutex final : public CGpibSync {
 public:
  static constexpr const char* kName = "VandrelInstrDrv";

  // Creates or opens the named mutex, not owned. When that fails the object
  // stays invalid and each later Lock tries again.
  CGpibMutex();
  ~CGpibMutex();
  CGpibMutex(const CGpibMutex&) = delete;
  CGpibMutex& operator=(const CGpibMutex&) = delete;

  // Waits without a time-out. True for normal ownership; false when the mutex
  // came abandoned (its owner ended; the caller owns it all the same) and when
  // the wait failed (the caller owns nothing).
  bool Lock() override;
  // Gives up one level of the calling thread's ownership; true when it did.
  bool Unlock() override;
  std::error_code Acquire() override;
  bool Valid() const;
  // The shared count of owners, in any process of the user, that ended holding
  // the mutex (an exchange such an owner left unfinished may still put a reply
  // on its line), in the mutex's own memory; null while it is not open. Read
  // it atomically.
  uint32_t* OwnerDeathsWord() const { return m_deathsWord.load(std::memory_order_acquire); }
  // That count as it stands now; 0 while the mutex is not open.
  uint32_t OwnerDeaths() const {
    uint32_t* word = OwnerDeathsWord();
    return word ? std::atomic_ref<uint32_t>(*word).load(std::memory_order_acquire) : 0;
  }

 private:
  os::NamedMutex* Handle(std::error_code& error);

  mutable std::mutex m_openLock;  // guards m_hMutex while a failed open is retried
  std::unique_ptr<os::NamedMutex> m_hMutex;
  // Set once m_hMutex is open; it never changes after that, so every lock
  // and unlock then reads it without taking m_openLock.
  std::atomic<os::NamedMutex*> m_opened{nullptr};
  std::error_code m_openError;
  std::atomic<uint32_t*> m_deathsWord{nullptr};
};

// The instrument mutex could not be had; what() names it and says why.
class CGpibLockError : public std::system_error {
 public:
  explicit CGpibLockError(std::error_code code);
};

// Holds the lock for a scope. Throws CGpibLockError when the lock cannot be
// had; an abandoned mutex is owned all the same and the work goes on.
class CGpibLock {
 public:
  explicit CGpibLock(CGpibSync& sync) : m_sync(sync) {
    if (std::error_code error = m_sync.Acquire()) throw CGpibLockError(error);
  }
  ~CGpibLock() { m_sync.Unlock(); }
  CGpibLock(const CGpibLock&) = delete;
  CGpibLock& operator=(const CGpibLock&) = delete;

 private:
  CGpibSync& m_sync;
};

// The HRESULT of a lock failure: E_ACCESSDENIED when the mutex's name is
// taken by somebody else, else E_FAIL.
HRESULT LockErrorHr(const CGpibLockError& error);
// Makes the thread's error object for a lock failure and returns LockErrorHr.
HRESULT RaiseLockError(const CGpibLockError& error);

// This library's one instrument mutex.
CGpibMutex& GpibMutex();
