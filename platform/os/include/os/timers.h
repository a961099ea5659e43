#pragma once
// Thread timers: each thread has its own list of timers, and their callbacks
// run on that thread when it pumps them (PumpTimers), as timer messages run in
// a thread's message loop. A timer fires again every interval until killed.
// A host's event loop calls PumpTimers when NextDue() has come; tests drive the
// timers with a FakeClock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "os/export.h"

namespace os {

class OS_API Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

// The real monotonic clock.
OS_API Clock& SteadyClock();

// A clock that stands still until a test advances it.
class OS_API FakeClock : public Clock {
 public:
  TimePoint Now() const override { return now_; }
  void Advance(std::chrono::milliseconds step) { now_ += step; }

 private:
  TimePoint now_ = TimePoint() + std::chrono::hours(1);
};

using TimerId = uint32_t;
using TimerCallback = std::function<void(TimerId)>;

// Sets the clock of the calling thread's timers (nullptr: the steady clock).
// Set it before setting timers; timers already set keep their due times.
OS_API void SetThreadClock(Clock* clock);
OS_API Clock& ThreadClock();

// Sets a timer on the calling thread that fires every `intervalMs`; returns its
// id (never 0, never reused within the process), or 0 when `callback` is empty.
OS_API TimerId SetTimer(uint32_t intervalMs, TimerCallback callback);
// Kills a timer of the calling thread; false when it has no such timer. A
// killed timer never fires again, even within the pump that is running.
OS_API bool KillTimer(TimerId id);
// Runs the callbacks of the calling thread's timers that are due, earliest
// first, each at most once per call; each fired timer is due again one interval
// after now. Callbacks may set and kill timers (their own included); timers set
// during the pump fire at a later pump. Returns the number of callbacks run.
OS_API size_t PumpTimers();
// When the calling thread's next timer is due; nullopt when it has none.
OS_API std::optional<Clock::TimePoint> NextDue();

}  // namespace os
