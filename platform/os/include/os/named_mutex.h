#pragma once
// A mutex shared by name between the processes of one user and state root
// (the replacement of a named kernel mutex). Ownership belongs to a thread and
// is counted: the owner may wait again without blocking and releases as often
// as it waited. When an owner thread or process ends without releasing, the
// next waiter gets the mutex with the result Abandoned. The mutex exists while
// some process has it open.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>

#include "os/export.h"

namespace os {
namespace detail {
class SharedObject;
}

class OS_API NamedMutex {
 public:
  enum class WaitResult {
    Acquired,   // the caller owns it
    Abandoned,  // the previous owner ended while owning it; the caller owns it now
    Failed,     // the caller owns nothing
  };

  // Creates the mutex, not owned, or opens the one of that name. Any text may be
  // a name. Returns nullptr and sets `error` when that fails.
  static std::unique_ptr<NamedMutex> CreateOrOpen(std::string_view name, std::error_code& error);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Waits without a time-out.
  WaitResult Wait();
  // Gives up one level of ownership; false when the calling thread does not own it.
  bool Release();
  // True when this call created the mutex (no process had it open).
  bool Created() const;
  // How often a wait, in any process, found the mutex abandoned; in the
  // mutex's own shared memory. Read it atomically (std::atomic_ref).
  uint32_t* AbandonedCountWord() const;

 private:
  explicit NamedMutex(std::unique_ptr<detail::SharedObject> object);
  void TakeLevel();

  std::unique_ptr<detail::SharedObject> object_;
  // Levels held through this handle and the thread that holds them (0: no
  // level; a number of CallingThread, never reused). Atomic because the
  // destructor and other threads' Release read them.
  std::atomic<int> held_{0};
  std::atomic<uint64_t> owner_{0};
};

}  // namespace os
