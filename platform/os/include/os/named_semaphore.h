#pragma once
// A counting semaphore shared by name between the processes of one user and
// state root (the replacement of a named kernel semaphore). It has no owner:
// any thread or process may release it. It exists while some process has it open.
#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>

#include "os/export.h"

namespace os {
namespace detail {
class SharedObject;
}

class OS_API NamedSemaphore {
 public:
  enum class WaitResult { Acquired, Timeout, Failed };
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  // Creates the semaphore with `initialCount` (0..maximumCount, maximumCount >= 1)
  // or opens the one of that name, whose counts then stay as they are. Any text
  // may be a name. Returns nullptr and sets `error` when that fails.
  static std::unique_ptr<NamedSemaphore> CreateOrOpen(std::string_view name, int32_t initialCount,
                                                      int32_t maximumCount, std::error_code& error);
  ~NamedSemaphore();
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;

  // Takes one count, waiting up to `timeoutMs` (kInfinite: no time-out; 0: just tries).
  WaitResult Wait(uint32_t timeoutMs = kInfinite);
  // Adds `count` (>= 1); false, changing nothing, when that would pass the maximum.
  // `previousCount` receives the count before the release.
  bool Release(int32_t count = 1, int32_t* previousCount = nullptr);
  // True when this call created the semaphore (no process had it open).
  bool Created() const;

 private:
  explicit NamedSemaphore(std::unique_ptr<detail::SharedObject> object);
  std::unique_ptr<detail::SharedObject> object_;
};

}  // namespace os
