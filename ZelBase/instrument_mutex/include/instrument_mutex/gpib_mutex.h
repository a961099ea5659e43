#pragma once
// The instrument mutex "VandrelInstrDrv": it serialises every exchange of the
// controller driver with the controller and every read or rewrite of the
// device configuration file, across all threads and processes of the user.
// Each library that links this code has its own CGpibMutex (GpibMutex()),
// made while the library loads; all of them open the same named mutex.
#include <memory>

namespace os {
class NamedMutex;
}

// Lock interface; objects are never deleted through it.
class CGpibSync {
 public:
  virtual bool Lock() = 0;
  virtual bool Unlock() = 0;

 protected:
  CGpibSync() = default;
  ~CGpibSync() = default;
};

class CGpibMutex final : public CGpibSync {
 public:
  static constexpr const char* kName = "VandrelInstrDrv";

  // Creates or opens the named mutex, not owned. A failure is reported on
  // stderr and leaves the object invalid: Lock and Unlock then return false and
  // the callers' operations run without serialisation.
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
  bool Valid() const { return m_hMutex != nullptr; }

 private:
  std::unique_ptr<os::NamedMutex> m_hMutex;
};

// Holds the lock for a scope; the results of Lock and Unlock are ignored.
class CGpibLock {
 public:
  explicit CGpibLock(CGpibSync& sync) : m_sync(sync) { m_sync.Lock(); }
  ~CGpibLock() { m_sync.Unlock(); }
  CGpibLock(const CGpibLock&) = delete;
  CGpibLock& operator=(const CGpibLock&) = delete;

 private:
  CGpibSync& m_sync;
};

// This library's one instrument mutex.
CGpibMutex& GpibMutex();
