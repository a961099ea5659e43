/*
 * Keeps timers per thread: SetTimer records a callback due one interval after the thread's clock
 * reads now, PumpTimers runs every due timer in due-then-setting order and reschedules each, and
 * NextDue gives the earliest due time. Each thread has its own timer map and clock, so a timer is
 * pumped, killed and found only on the thread that set it. SetThreadClock swaps in another clock
 * for the calling thread alone.
 */
#include "os/timers.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace os {
namespace {

struct Timer {
  std::chrono::milliseconds interval;
  Clock::TimePoint due;
  uint64_t order;  // setting order, for timers due at the same moment
  std::shared_ptr<TimerCallback> callback;  // kept alive while it runs, even when killed
};

class RealClock : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

std::atomic<TimerId> nextId{1};

TimerId NewId() {
  // Zero is skipped because SetTimer returns 0 for an empty callback; it can only come back once
  // the counter wraps.
  TimerId id = nextId.fetch_add(1);
  while (id == 0) id = nextId.fetch_add(1);
  return id;
}

struct ThreadTimers {
  Clock* clock = nullptr;
  std::map<TimerId, Timer> timers;
  uint64_t order = 0;
};

ThreadTimers& Mine() {
  thread_local ThreadTimers timers;
  return timers;
}

}  // namespace

Clock& SteadyClock() {
  static RealClock clock;
  return clock;
}

void SetThreadClock(Clock* clock) { Mine().clock = clock; }

Clock& ThreadClock() { return Mine().clock ? *Mine().clock : SteadyClock(); }

TimerId SetTimer(uint32_t intervalMs, TimerCallback callback) {
  if (!callback) return 0;
  ThreadTimers& mine = Mine();
  TimerId id = NewId();
  auto interval = std::chrono::milliseconds(intervalMs);
  mine.timers[id] = Timer{interval, ThreadClock().Now() + interval, ++mine.order,
                          std::make_shared<TimerCallback>(std::move(callback))};
  return id;
}

bool KillTimer(TimerId id) { return Mine().timers.erase(id) > 0; }

size_t PumpTimers() {
  ThreadTimers& mine = Mine();
  const Clock::TimePoint now = ThreadClock().Now();
  struct Due {
    Clock::TimePoint due;
    uint64_t order;
    TimerId id;
  };
  std::vector<Due> due;
  for (const auto& [id, timer] : mine.timers) {
    if (timer.due <= now) due.push_back({timer.due, timer.order, id});
  }
  std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
    return a.due != b.due ? a.due < b.due : a.order < b.order;
  });
  size_t fired = 0;
  for (const Due& d : due) {
    auto it = mine.timers.find(d.id);
    if (it == mine.timers.end() || it->second.order != d.order) continue;  // killed meanwhile
    // Rescheduled from the pump's now, before the call, so a pump that runs late fires each timer
    // once rather than catching up missed intervals.
    it->second.due = now + it->second.interval;
    // The copy keeps the callback alive when it kills its own timer, which erases the map entry
    // holding it.
    std::shared_ptr<TimerCallback> callback = it->second.callback;
    (*callback)(d.id);
    ++fired;
  }
  return fired;
}

std::optional<Clock::TimePoint> NextDue() {
  const auto& timers = Mine().timers;
  if (timers.empty()) return std::nullopt;
  auto earliest = std::min_element(timers.begin(), timers.end(),
                                   [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
  return earliest->second.due;
}

}  // namespace os
