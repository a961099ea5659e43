// Opening and closing sessions, the errors kept for them, and the session lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "com/activation.h"
#include "os/state_root.h"
#include "os/testing/child_process.h"
#include "sim/server.h"
#include "session.h"
#include "status.h"
#include "vandrel7300/vandrel7300_tlb.h"
#include "wrapper_fixture.h"

namespace vd7300::testing {
namespace {

using namespace std::chrono_literals;

// Sessions of the many-round tests make one channel only (each channel's
// shared caches are files to create and remove).
constexpr const char* kOneChannel = "DriverSetup=HashCode:8";

// No exception reaches the host: when the instrument mutex cannot be had
// (its object folder is another user's; for a user other than root, a link
// squats it), init returns a status and keeps the description, as the
// control's Connect returns E_ACCESSDENIED. In a new process of this
// program, where the driver's library loads afresh and so opens the mutex
// anew.
TEST(NoExceptionReachesTheHost, InitWhenTheInstrumentMutexCannotBeHad) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        sim::InProcess::Enable();
        const std::filesystem::path folder = os::NamedObjectFolder();
        std::filesystem::remove_all(folder);
        bool spoiled = true;
        if (::geteuid() == 0) {
          std::filesystem::create_directory(folder);
          spoiled = ::chown(folder.c_str(), 65534, 65534) == 0;
        } else {
          std::filesystem::create_directory_symlink(folder.parent_path(), folder);
        }
        char rsrc[] = "SIM0::GPIB::INSTR";
        ViSession vi = VI_NULL;
        const ViStatus status = vd7300_init(rsrc, VI_TRUE, VI_FALSE, &vi);
        const StoredError error = TakeError(VI_NULL);
        const bool ok = spoiled && status == HResultToViStatus(E_ACCESSDENIED) && vi == VI_NULL &&
                        error.code == status && error.description.find("\"VandrelInstrDrv\"") != std::string::npos;
        std::fprintf(stderr, "init %08x \"%s\"\n", static_cast<unsigned>(status), error.description.c_str());
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WrapperTest, InitWithNullHandleCreatesNothing) {
  char rsrc[] = "SIM0::GPIB::INSTR";
  EXPECT_EQ(vd7300_init(rsrc, VI_TRUE, VI_FALSE, nullptr), VI_ERROR_USER_BUF);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(WrapperTest, InitAndCloseOnTheSimulator) {
  char rsrc[] = "SIM0::GPIB::INSTR";
  ViSession vi = VI_NULL;
  ASSERT_EQ(vd7300_init(rsrc, VI_TRUE, VI_FALSE, &vi), VI_SUCCESS);
  EXPECT_GT(static_cast<int32_t>(vi), 0);
  char model[64];
  EXPECT_EQ(vd7300_GetAttributeViString(vi, "", VD7300_ATTR_INSTRUMENT_MODEL, sizeof model, model), VI_SUCCESS);
  EXPECT_STREQ(model, "RMC7330");
  EXPECT_EQ(vd7300_close(vi), VI_SUCCESS);
  // The handle is gone for good.
  EXPECT_EQ(vd7300_close(vi), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(vd7300_reset(vi), VI_ERROR_INV_OBJECT);
}

TEST_F(WrapperTest, CloseOfInvalidHandles) {
  for (ViSession vi : {ViSession{0}, static_cast<ViSession>(-1), static_cast<ViSession>(-100), ViSession{0x7FFFFFF0}})
    EXPECT_EQ(vd7300_close(vi), VI_ERROR_INV_OBJECT) << vi;
}

TEST_F(WrapperTest, FailedInitializeKeepsTheDriversErrorUnderSessionZero) {
  Sim().InjectFault(sim::Fault::Garbage("HEAD 0;IDN?"));
  char rsrc[] = "SIM0::GPIB::INSTR";
  ViSession vi = 12345;
  EXPECT_EQ(vd7300_init(rsrc, VI_TRUE, VI_FALSE, &vi), IVI_ERROR_ID_QUERY_FAILED);
  EXPECT_EQ(vi, 12345u) << "the handle is not written on failure";
  const StoredError error = TakeError(VI_NULL);
  EXPECT_EQ(error.code, IVI_ERROR_ID_QUERY_FAILED);
  EXPECT_NE(error.description.find("Initialize"), std::string::npos) << error.description;
  EXPECT_NE(error.description.find("E_IVI_ID_QUERY_FAILED"), std::string::npos) << error.description;
}

TEST_F(WrapperTest, BadOptionStringFails) {
  char rsrc[] = "SIM0::GPIB::INSTR";
  char options[] = "Simulate=perhaps";
  ViSession vi = VI_NULL;
  EXPECT_EQ(vd7300_InitWithOptions(rsrc, VI_TRUE, VI_FALSE, options, &vi), IVI_ERROR_BAD_OPTION_VALUE);
  EXPECT_EQ(TakeError(VI_NULL).code, IVI_ERROR_BAD_OPTION_VALUE);
}

TEST_F(WrapperTest, InitWithoutTheDriverRegistered) {
  os::testing::ScopedStateRoot emptyRoot;  // a registry without the driver's class
  char rsrc[] = "SIM0::GPIB::INSTR";
  ViSession vi = VI_NULL;
  EXPECT_EQ(vd7300_init(rsrc, VI_TRUE, VI_FALSE, &vi), VD7300_ERROR_NULL_OBJECT);
  const StoredError error = TakeError(VI_NULL);
  EXPECT_EQ(error.code, VD7300_ERROR_NULL_OBJECT);
  EXPECT_EQ(error.description, "");
}

TEST_F(WrapperTest, InitOnAThreadWithoutComLeavesItWithout) {
  std::thread([] {
    char rsrc[] = "SIM0::GPIB::INSTR";
    ViSession vi = VI_NULL;
    ASSERT_EQ(vd7300_init(rsrc, VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
    EXPECT_EQ(vd7300_close(vi), VI_SUCCESS);
    // COM is off again: initialising it is a first time.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(hr, S_OK);
    if (SUCCEEDED(hr)) CoUninitialize();
  }).join();
}

TEST_F(WrapperTest, InitOnAThreadWithComLeavesItInitialised) {
  std::thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    char rsrc[] = "SIM0::GPIB::INSTR";
    ViSession vi = VI_NULL;
    ASSERT_EQ(vd7300_init(rsrc, VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
    EXPECT_EQ(vd7300_close(vi), VI_SUCCESS);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE) << "still initialised";
    CoUninitialize();
    CoUninitialize();
  }).join();
}

// The session library failing: init fails with its status, writes no handle
// and leaves no driver connected.
TEST_F(WrapperTest, InitFailsWhenTheSessionLibraryFails) {
  SessionLibrary& calls = SessionLibraryCalls();
  const SessionLibrary saved = calls;
  const struct {
    const char* name;
    SessionLibrary failing;
  } cases[] = {
      {"New", {[](ViSession*) -> ViStatus { return IVI_ERROR_SYS_RSRC_ALLOC; }, saved.dispose, saved.setDataPtr,
               saved.getDataPtr}},
      {"SetDataPtr", {saved.newSession, saved.dispose,
                      [](ViSession, void*) -> ViStatus { return IVI_ERROR_INVALID_SESSION_HANDLE; },
                      saved.getDataPtr}},
  };
  for (const auto& c : cases) {
    calls = c.failing;
    char rsrc[] = "SIM0::GPIB::INSTR";
    std::string options = kOneChannel;
    ViSession vi = 777;
    const ViStatus status = vd7300_InitWithOptions(rsrc, VI_TRUE, VI_FALSE, options.data(), &vi);
    calls = saved;
    EXPECT_LT(status, 0) << c.name;
    EXPECT_EQ(TakeError(VI_NULL).code, status) << c.name;
    EXPECT_EQ(vi, 777u) << c.name;
  }
  // Nothing was left holding the line: a new session opens and works.
  const ViSession vi = Open();
  EXPECT_EQ(vd7300_ConfigureVoltageLevel(vi, "N1!C1", 1.0), VI_SUCCESS);
}

TEST_F(WrapperTest, ErrorsAreKeptPerSessionUntilRead) {
  const ViSession a = Open();
  const ViSession b = Open();
  EXPECT_EQ(vd7300_ConfigureVoltageLevel(a, "N1!C1", 1000.0), IVI_ERROR_INVALID_VALUE);
  StoredError error = TakeError(b);
  EXPECT_EQ(error.code, 0) << "b has no error";
  error = TakeError(a);
  EXPECT_EQ(error.code, IVI_ERROR_INVALID_VALUE);
  EXPECT_NE(error.description.find("put_VoltageLevel"), std::string::npos) << error.description;
  EXPECT_NE(error.description.find("1000.000000"), std::string::npos) << error.description;
  EXPECT_EQ(TakeError(a).code, 0) << "read whole, the error is consumed";

  EXPECT_EQ(vd7300_ConfigureVoltageLevel(a, "N1!C1", 1000.0), IVI_ERROR_INVALID_VALUE);
  EXPECT_EQ(vd7300_ClearError(a), VI_SUCCESS);
  EXPECT_EQ(TakeError(a).code, 0);
  EXPECT_EQ(vd7300_ClearError(0x7FFFFFF0), IVI_ERROR_INVALID_SESSION_HANDLE);
}

// ---------------------------------------------------------------- the lock

TEST_F(WrapperTest, LockWithTheCallersFlag) {
  const ViSession vi = Open();
  ViBoolean has = VI_FALSE;
  ASSERT_EQ(vd7300_LockSession(vi, &has), VI_SUCCESS);
  EXPECT_EQ(has, VI_TRUE);
  EXPECT_EQ(vd7300_LockSession(vi, &has), VI_SUCCESS) << "the flag says it is held: no second wait";
  EXPECT_EQ(vd7300_UnlockSession(vi, &has), VI_SUCCESS);
  EXPECT_EQ(has, VI_FALSE);
  EXPECT_EQ(vd7300_UnlockSession(vi, &has), VI_SUCCESS) << "the flag says it is free: nothing released";
  // Free again: another thread takes it at once.
  auto other = std::async(std::launch::async, [vi] {
    const ViStatus s = vd7300_LockSession(vi, nullptr);
    vd7300_UnlockSession(vi, nullptr);
    return s;
  });
  ASSERT_EQ(other.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(other.get(), VI_SUCCESS);
}

TEST_F(WrapperTest, SecondLockByTheHolderWithoutFlagDoesNotDeadlock) {
  const ViSession vi = Open();
  ASSERT_EQ(vd7300_LockSession(vi, nullptr), VI_SUCCESS);
  EXPECT_EQ(vd7300_LockSession(vi, nullptr), VI_ERROR_RSRC_LOCKED);
  EXPECT_EQ(vd7300_UnlockSession(vi, nullptr), VI_SUCCESS);
  EXPECT_EQ(vd7300_LockSession(vi, nullptr), VI_SUCCESS);
  EXPECT_EQ(vd7300_UnlockSession(vi, nullptr), VI_SUCCESS);
}

TEST_F(WrapperTest, LockSerialisesThreadsAndAnyThreadMayUnlock) {
  const ViSession vi = Open();
  ASSERT_EQ(vd7300_LockSession(vi, nullptr), VI_SUCCESS);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    EXPECT_EQ(vd7300_LockSession(vi, nullptr), VI_SUCCESS);
    got = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(got);
  std::thread([&] { EXPECT_EQ(vd7300_UnlockSession(vi, nullptr), VI_SUCCESS); }).join();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(vd7300_UnlockSession(vi, nullptr), VI_SUCCESS);
}

TEST_F(WrapperTest, LockOfInvalidHandles) {
  ViBoolean has = VI_FALSE;
  EXPECT_EQ(vd7300_LockSession(0, &has), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(vd7300_UnlockSession(static_cast<ViSession>(-3), &has), VI_ERROR_INV_OBJECT);
  // An unknown handle: the session library's own status.
  EXPECT_EQ(vd7300_LockSession(0x7FFFFFF0, &has), IVI_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(vd7300_UnlockSession(0x7FFFFFF0, &has), IVI_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(has, VI_FALSE);
}

// Threads waiting on the lock while the session closes wake with an error and
// touch nothing that close freed (the sanitizer build runs this too).
TEST_F(WrapperTest, CloseWhileOthersWaitOnTheLock) {
  for (int round = 0; round < 8; ++round) {
    const ViSession vi = Open(kOneChannel);
    ASSERT_EQ(vd7300_LockSession(vi, nullptr), VI_SUCCESS);
    std::vector<std::future<ViStatus>> waiters;
    for (int i = 0; i < 4; ++i)
      waiters.push_back(std::async(std::launch::async, [vi] {
        ViBoolean has = VI_FALSE;
        return vd7300_LockSession(vi, &has);
      }));
    if (round % 2 == 0) std::this_thread::sleep_for(2ms);  // some rounds close before they wait
    Forget(vi);
    EXPECT_EQ(vd7300_close(vi), VI_SUCCESS);
    for (auto& w : waiters) {
      ASSERT_EQ(w.wait_for(5s), std::future_status::ready) << "a waiter still blocks after close";
      const ViStatus s = w.get();
      EXPECT_TRUE(s == VI_ERROR_INV_OBJECT || s == IVI_ERROR_INVALID_SESSION_HANDLE) << std::hex << s;
    }
    EXPECT_EQ(vd7300_UnlockSession(vi, nullptr), IVI_ERROR_INVALID_SESSION_HANDLE);
  }
}

// Functions running on other threads while the session closes fail cleanly.
TEST_F(WrapperTest, CallsRacingClose) {
  for (int round = 0; round < 6; ++round) {
    const ViSession vi = Open(kOneChannel);
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i)
      callers.emplace_back([&, vi] {
        while (!stop) {
          ViReal64 value = 0;
          const ViStatus s = vd7300_GetAttributeViReal64(vi, "N1!C1", VD7300_ATTR_VOLTAGE_LEVEL, &value);
          if (s != VI_SUCCESS) {
            EXPECT_TRUE(s == VI_ERROR_INV_OBJECT || s == IVI_ERROR_NOT_INITIALIZED ||
                        s == IVI_ERROR_UNKNOWN_CHANNEL_NAME) << std::hex << s;
            return;
          }
        }
      });
    std::this_thread::sleep_for(1ms);
    Forget(vi);
    EXPECT_EQ(vd7300_close(vi), VI_SUCCESS);
    stop = true;
    for (auto& t : callers) t.join();
  }
}

// Two C clients in two processes on one controller served on a
// pseudo-terminal, one through a link to it (as /dev/serial/by-id names a USB
// adapter), one by its own path: the controller has one selection whatever
// the spelling, so A's second set-point does not follow B's channel. The
// children are forked before the server starts its thread and are told when
// to go.
TEST(TwoProcesses, EachSetPointLandsOnItsChannelWhateverTheSpelling) {
  const std::filesystem::path link =
      std::filesystem::temp_directory_path() / ("vd7300-test-pty-" + std::to_string(::getpid()));
  os::testing::Signal toA, toB, fromA, fromB;
  auto child = [&](os::testing::Signal& go, os::testing::Signal& done, bool byPath, const char* channel,
                   std::vector<double> steps) {
    return [&, byPath, channel, steps] {
      if (!go.WaitFor(os::testing::kLongWait)) return false;
      std::string resource = "ASRL" + (byPath ? std::filesystem::read_symlink(link) : link).string() + "::INSTR";
      std::string options;
      ViSession vi = VI_NULL;
      if (vd7300_InitWithOptions(resource.data(), VI_TRUE, VI_FALSE, options.data(), &vi) != VI_SUCCESS) return false;
      done.Notify();
      bool ok = true;
      for (double volts : steps) {
        ViReal64 back = 0;  // its reply: the controller has taken the set-point
        ok = go.WaitFor(os::testing::kLongWait) && vd7300_ConfigureVoltageLevel(vi, channel, volts) == VI_SUCCESS &&
             vd7300_Measure(vi, channel, VD7300_VAL_MEASURE_VOLTAGE, &back) == VI_SUCCESS;
        if (!ok) break;
        done.Notify();
      }
      return vd7300_close(vi) == VI_SUCCESS && ok;
    };
  };
  os::testing::ChildProcess a(child(toA, fromA, false, "N7!C1", {1.0, 3.0}));
  os::testing::ChildProcess b(child(toB, fromB, true, "N7!C2", {2.0}));
  auto model = std::make_shared<sim::Controller>();
  sim::ServerOptions options;
  options.linkPath = link;
  sim::Server server(model, options);
  // Start-up, then A, B, A: each waits for the other's set-point to be taken.
  for (auto* step : {&toA, &toB, &toA, &toB, &toA}) {
    step->Notify();
    ASSERT_TRUE((step == &toB ? fromB : fromA).WaitFor(os::testing::kLongWait));
  }
  EXPECT_TRUE(a.Succeeded());
  EXPECT_TRUE(b.Succeeded());
  EXPECT_DOUBLE_EQ(model->Channel(7, 1).voltage, 3.0);
  EXPECT_DOUBLE_EQ(model->Channel(7, 2).voltage, 2.0);
  server.Stop();
  std::filesystem::remove(link);
}

// Close against calls of every kind on other threads, many times over: a call
// either runs whole (close waits for it) or finds the session gone; a second
// session meanwhile is never disturbed. The sanitizer build runs this too.
TEST_F(WrapperTest, CallsOfEveryKindRacingCloseEndWholeOrFindTheSessionGone) {
  const ViSession other = Open(kOneChannel);
  using Call = ViStatus (*)(ViSession);
  const Call calls[] = {
      [](ViSession vi) {
        ViReal64 value = 0;
        return vd7300_GetAttributeViReal64(vi, "N1!C1", VD7300_ATTR_VOLTAGE_LEVEL, &value);
      },
      [](ViSession vi) { return vd7300_ConfigureVoltageLevel(vi, "N1!C1", 1.0); },
      [](ViSession vi) {
        ViBoolean has = VI_FALSE;
        const ViStatus locked = vd7300_LockSession(vi, &has);
        if (locked != VI_SUCCESS) return locked;
        return vd7300_UnlockSession(vi, &has);
      },
      [](ViSession vi) {
        com::ComPtr<vandrel7300::IVandrel7300> root;
        const HRESULT hr = GetDriverInterface(vi, root);
        return SUCCEEDED(hr) ? VI_SUCCESS : static_cast<ViStatus>(hr);
      },
  };
  for (int round = 0; round < 12; ++round) {
    const ViSession vi = Open(kOneChannel);
    std::atomic<bool> closed{false};
    std::atomic<int> started{0};
    std::vector<std::future<std::string>> callers;
    for (const Call call : calls)
      callers.push_back(std::async(std::launch::async, [&, call, vi]() -> std::string {
        ++started;
        for (;;) {
          const bool closedBefore = closed;
          const ViStatus s = call(vi);
          if (s == VI_ERROR_INV_OBJECT || s == IVI_ERROR_INVALID_SESSION_HANDLE) return {};
          if (s != VI_SUCCESS) return "status " + std::to_string(s);
          if (closedBefore) return "a call after close succeeded";
        }
      }));
    while (started < static_cast<int>(std::size(calls))) std::this_thread::yield();
    if (round % 3 != 0) std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
    Forget(vi);
    EXPECT_EQ(vd7300_close(vi), VI_SUCCESS);
    closed = true;
    for (auto& caller : callers) {
      ASSERT_EQ(caller.wait_for(5s), std::future_status::ready) << "round " << round;
      EXPECT_EQ(caller.get(), "") << "round " << round;
    }
    ViReal64 value = 0;
    EXPECT_EQ(vd7300_GetAttributeViReal64(other, "N1!C1", VD7300_ATTR_VOLTAGE_LEVEL, &value), VI_SUCCESS);
  }
}

// A call made inside another call on the same thread (the driver calling back
// into the wrapper) must not hide the outer one from close.
TEST_F(WrapperTest, CloseWaitsForTheOuterOfNestedCalls) {
  const ViSession vi = Open(kOneChannel);
  CallScope outer;
  SessionData* record = nullptr;
  ASSERT_EQ(outer.Enter(vi, record), VI_SUCCESS);
  ASSERT_NE(record, nullptr);
  {
    CallScope inner;
    SessionData* again = nullptr;
    ASSERT_EQ(inner.Enter(vi, again), VI_SUCCESS);
    EXPECT_EQ(again, record);
  }
  Forget(vi);
  auto closing = std::async(std::launch::async, [vi] { return vd7300_close(vi); });
  EXPECT_EQ(closing.wait_for(100ms), std::future_status::timeout) << "close ran beside a call under way";
  // A call that starts now finds the session closing.
  {
    CallScope late;
    SessionData* none = nullptr;
    const ViStatus status = late.Enter(vi, none);
    EXPECT_TRUE(status == VI_ERROR_INV_OBJECT || status == IVI_ERROR_INVALID_SESSION_HANDLE) << std::hex << status;
    EXPECT_EQ(none, nullptr);
  }
  outer.Leave();
  ASSERT_EQ(closing.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(closing.get(), VI_SUCCESS);
}

}  // namespace
}  // namespace vd7300::testing
