#include "thread_timer_pump.h"

#include "os/timers.h"

namespace apps {
namespace {
// Often enough that a 1000 ms poll keeps its period, rare enough to cost nothing.
constexpr int kPumpIntervalMs = 20;
}  // namespace

ThreadTimerPump::ThreadTimerPump(QObject* parent) : QObject(parent) {
  connect(&timer_, &QTimer::timeout, this, [this] { Pump(); });
  timer_.start(kPumpIntervalMs);
}

void ThreadTimerPump::Pump() {
  const auto due = os::NextDue();
  if (due && *due <= os::ThreadClock().Now()) os::PumpTimers();
}

}  // namespace apps
