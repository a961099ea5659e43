/*
 * Tests the per-thread timers of os/timers. Each test thread sets timers with SetTimer, and
 * PumpTimers runs the callbacks that are due and returns how many ran. NextDue reports the
 * earliest due time. The fixture puts a FakeClock on the thread, so due times only move when the
 * test advances it. The fixture also records every id it hands out, so TearDown can kill the
 * leftovers before it removes the clock. The last test has no fixture and runs on the steady
 * clock.
 */
#include "os/timers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Timers of the test thread on a fake clock; every timer is killed afterwards.
class TimersTest : public ::testing::Test {
 protected:
  // The clock goes in before any timer is set, so every due time in a test is measured from
  // clock_.
  void SetUp() override { os::SetThreadClock(&clock_); }
  void TearDown() override {
    // Ids that a test already killed are included; KillTimer on them just returns false.
    for (os::TimerId id : ids_) os::KillTimer(id);
    os::SetThreadClock(nullptr);
  }

  os::TimerId Set(uint32_t intervalMs, std::function<void(os::TimerId)> callback) {
    os::TimerId id = os::SetTimer(intervalMs, std::move(callback));
    ids_.push_back(id);
    return id;
  }
  os::TimerId SetLogging(uint32_t intervalMs, const std::string& name) {
    // The name is captured by value because the callback runs long after this call returns.
    return Set(intervalMs, [this, name](os::TimerId) { log_.push_back(name); });
  }

  os::FakeClock clock_;
  std::vector<os::TimerId> ids_;
  std::vector<std::string> log_;
};

// At 100ms, b (due at 50) runs first, then a and c (both due at 100) in setting order; late (due
// at 101) stays armed, so the count is 3.
TEST_F(TimersTest, FireEarliestFirstThenInSettingOrder) {
  SetLogging(100, "a");
  SetLogging(50, "b");
  SetLogging(100, "c");
  SetLogging(101, "late");
  clock_.Advance(100ms);
  EXPECT_EQ(os::PumpTimers(), 3u);
  EXPECT_EQ(log_, (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(TimersTest, RearmOneIntervalAfterFiring) {
  os::TimerId id = SetLogging(100, "t");
  clock_.Advance(99ms);
  EXPECT_EQ(os::PumpTimers(), 0u);
  clock_.Advance(1ms);
  EXPECT_EQ(os::PumpTimers(), 1u);
  // The timer is rearmed from the time it fired (100), so it is next due at 200.
  EXPECT_EQ(os::NextDue(), clock_.Now() + 100ms);
  // Late pumping fires once, not once per missed interval.
  clock_.Advance(350ms);
  // Now is 450, so the timer fires once and is rearmed to 550, not 300.
  EXPECT_EQ(os::PumpTimers(), 1u);
  EXPECT_EQ(os::PumpTimers(), 0u);
  EXPECT_EQ(os::NextDue(), clock_.Now() + 100ms);
  EXPECT_TRUE(os::KillTimer(id));
  clock_.Advance(1000ms);
  EXPECT_EQ(os::PumpTimers(), 0u);
  EXPECT_EQ(log_.size(), 2u);
}

// All three timers are due at 10ms. The victim was set last and is killed by the killer before its
// turn, so it does not run.
TEST_F(TimersTest, CallbacksMayKillAndSetTimers) {
  os::TimerId victim = 0;
  os::TimerId added = 0;
  Set(10, [this](os::TimerId self) {
    log_.push_back("self-killer");
    EXPECT_TRUE(os::KillTimer(self));  // the running callback stays alive
  });
  Set(10, [&](os::TimerId) {
    log_.push_back("killer");
    // On its second run the killer must not kill the victim again, because KillTimer would return
    // false, and it must not add another timer.
    if (added != 0) return;
    EXPECT_TRUE(os::KillTimer(victim));
    added = Set(0, [this](os::TimerId) { log_.push_back("added"); });
  });
  victim = SetLogging(10, "victim");  // due in this pump, but killed before its turn
  clock_.Advance(10ms);
  EXPECT_EQ(os::PumpTimers(), 2u);
  EXPECT_EQ(log_, (std::vector<std::string>{"self-killer", "killer"}));
  EXPECT_NE(added, 0u);
  // A timer with interval 0 that is set during a pump runs on the next pump without the clock
  // moving.
  EXPECT_EQ(os::PumpTimers(), 1u);  // the timer set during the last pump
  clock_.Advance(10ms);
  os::PumpTimers();
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "self-killer"), 1);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "killer"), 2);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "victim"), 0);
}

TEST_F(TimersTest, IdsAndNextDue) {
  // With no timers set, NextDue is empty.
  EXPECT_FALSE(os::NextDue().has_value());
  // A null callback is refused with id 0.
  EXPECT_EQ(os::SetTimer(10, nullptr), 0u);
  os::TimerId a = SetLogging(300, "a");
  os::TimerId b = SetLogging(200, "b");
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(os::NextDue(), clock_.Now() + 200ms);
  EXPECT_TRUE(os::KillTimer(b));
  EXPECT_FALSE(os::KillTimer(b));
  EXPECT_EQ(os::NextDue(), clock_.Now() + 300ms);
  EXPECT_TRUE(os::KillTimer(a));
  EXPECT_NE(SetLogging(300, "c"), a);  // ids are not reused
}

// otherKilled and otherFired start at values the other thread must overwrite, so the expectations
// only pass if that thread really called KillTimer and PumpTimers.
TEST_F(TimersTest, TimersBelongToTheirThread) {
  os::TimerId mine = SetLogging(10, "mine");
  bool otherKilled = true;
  size_t otherFired = 99;
  std::thread([&] {
    otherKilled = os::KillTimer(mine);
    otherFired = os::PumpTimers();
  }).join();
  EXPECT_FALSE(otherKilled);
  EXPECT_EQ(otherFired, 0u);
  clock_.Advance(10ms);
  EXPECT_EQ(os::PumpTimers(), 1u);
}

// The loop stops after 60s so a timer that never fires cannot hang the test; the timer is killed
// before the check.
TEST(RealClockTimersTest, FiresOnTheSteadyClock) {
  int fired = 0;
  os::TimerId id = os::SetTimer(10, [&](os::TimerId) { ++fired; });
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (fired == 0 && std::chrono::steady_clock::now() < deadline) {
    os::PumpTimers();
    std::this_thread::sleep_for(1ms);
  }
  os::KillTimer(id);
  EXPECT_GE(fired, 1);
}

}  // namespace
