/*
 * Checks the instrument mutex across libraries, threads and processes. Each test that makes
 * mutexes takes a fresh state root, so SharedObjectsOfRoot counts only its objects. HeldUntil
 * probes ownership from a second thread, and ChildProcess runs code in another process so that
 * abandonment, environment changes and error objects stay apart from the test process.
 */
#include "instrument_mutex/gpib_mutex.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "com/errorinfo.h"
#include "os/state_root.h"
#include "os/testing/child_process.h"
#include "os/testing/scoped_state_root.h"

// Each returns the GpibMutex of a separate build of the test library.
extern "C" CGpibMutex* LibraryMutex_a();
extern "C" CGpibMutex* LibraryMutex_b();

namespace {

using os::testing::ChildProcess;
using os::testing::kLongWait;
using os::testing::kQuietPeriod;
using os::testing::Signal;

// True when `sync` cannot be taken by another thread within the quiet period,
// and can once `release` has run.
bool HeldUntil(CGpibSync& sync, const std::function<void()>& release) {
  std::atomic<bool> got{false};
  std::thread other([&] {
    sync.Lock();
    got = true;
    sync.Unlock();
  });
  // A thread that got past Lock would have set got within this wait.
  std::this_thread::sleep_for(kQuietPeriod);
  bool heldMeanwhile = !got;
  release();
  other.join();
  // Both halves are needed: blocked while held, then able to lock once released.
  return heldMeanwhile && got;
}

size_t SharedObjectsOfRoot() {
  std::error_code ec;
  auto entries = std::filesystem::directory_iterator(os::NamedObjectFolder(), ec);
  // A folder that cannot be read counts as holding no objects.
  return ec ? 0 : size_t(std::distance(begin(entries), end(entries)));
}

TEST(InstrumentMutexTest, EachLibraryHasItsOwnObjectOnOneNamedMutex) {
  CGpibMutex* a = LibraryMutex_a();
  CGpibMutex* b = LibraryMutex_b();
  ASSERT_NE(a, b);
  ASSERT_NE(a, &GpibMutex());
  EXPECT_EQ(a, LibraryMutex_a());  // one per library
  ASSERT_TRUE(a->Valid());
  ASSERT_TRUE(b->Valid());
  ASSERT_TRUE(a->Lock());
  EXPECT_TRUE(HeldUntil(*b, [&] { a->Unlock(); }));
}

TEST(InstrumentMutexTest, MadeWhenTheLibraryLoadsAndClosedWhenItUnloads) {
  os::testing::ScopedStateRoot root;
  ASSERT_EQ(SharedObjectsOfRoot(), 0u);
  void* library = ::dlopen(RUNTIME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  // The load-time static already opened the mutex before any exported function ran.
  EXPECT_EQ(SharedObjectsOfRoot(), 1u);  // before any of its functions ran
  auto entry = reinterpret_cast<CGpibMutex* (*)()>(::dlsym(library, "LibraryMutex_c"));
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry()->Valid());
  ::dlclose(library);
  // Unloading destroys the library's static, and with it the named object.
  EXPECT_EQ(SharedObjectsOfRoot(), 0u);  // the last handle is gone with the library
}

TEST(InstrumentMutexTest, OwnerThreadMayLockAgainAndReleasesAsOften) {
  os::testing::ScopedStateRoot root;
  CGpibMutex mutex;
  // Unlock fails when the calling thread owns nothing.
  EXPECT_FALSE(mutex.Unlock());  // not owned
  auto outer = std::make_unique<CGpibLock>(mutex);
  {
    // The same thread takes the lock again without blocking; releasing this inner level must leave
    // the outer one held, which HeldUntil then checks.
    CGpibLock inner(mutex);
  }
  EXPECT_TRUE(HeldUntil(mutex, [&] { outer.reset(); }));
}

TEST(InstrumentMutexTest, AnotherProcessWaitsForTheOwner) {
  os::testing::ScopedStateRoot root;
  CGpibMutex mutex;
  auto lock = std::make_unique<CGpibLock>(mutex);
  Signal entered;
  ChildProcess child([&] {
    CGpibMutex own;  // this process's own handle
    CGpibLock guard(own);
    entered.Notify();
    return own.Valid();
  });
  // While the parent holds the lock, the child stays blocked in CGpibLock.
  EXPECT_FALSE(entered.WaitFor(kQuietPeriod));
  lock.reset();
  EXPECT_TRUE(entered.WaitFor(kLongWait));
  EXPECT_TRUE(child.Succeeded());
}

TEST(InstrumentMutexTest, OwnerThatEndsLeavesItAbandonedToTheNextCaller) {
  os::testing::ScopedStateRoot root;
  CGpibMutex mutex;
  Signal owning;
  ChildProcess child([&] {
    CGpibMutex own;
    if (!own.Lock()) return false;
    owning.Notify();
    // The child waits forever while owning the mutex, so killing it ends an owner.
    for (;;) ::pause();
  });
  ASSERT_TRUE(owning.WaitFor(kLongWait));
  child.Kill();
  // The first Lock after the kill returns false for an abandoned mutex, and the true Unlock shows
  // it was owned all the same.
  EXPECT_FALSE(mutex.Lock());   // abandoned ...
  EXPECT_TRUE(mutex.Unlock());  // ... but owned
  EXPECT_TRUE(mutex.Lock());
  EXPECT_TRUE(mutex.Unlock());
}

// Work never runs unguarded: a mutex that cannot be had is the caller's error,
// and the next call tries again.
TEST(InstrumentMutexTest, MutexThatCannotBeHadIsAnErrorTheCallerSees) {
  os::testing::ScopedStateRoot root;
  struct Case {
    const char* what;
    std::function<void()> spoil, mend;
    HRESULT expected;
  };
  const std::filesystem::path folder = os::NamedObjectFolder();
  const std::filesystem::path notAFolder = root.Path() / "file";
  // A regular file, so a state root beneath it cannot be made.
  std::ofstream(notAFolder) << "x";
  const Case cases[] = {
      {"a state root that cannot be made",
       [&] { ::setenv("RMC7300_ROOT", (notAFolder / "root").c_str(), 1); },
       [&] { ::setenv("RMC7300_ROOT", root.Path().c_str(), 1); }, E_FAIL},
      {"the object folder squatted by a link",
       [&] {
         std::filesystem::remove_all(folder);
         // The object folder becomes a link, which the open refuses with permission_denied, so
         // LockErrorHr maps it to E_ACCESSDENIED.
         std::filesystem::create_directory_symlink(root.Path(), folder);
       },
       [&] { std::filesystem::remove(folder); }, E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    // Each case spoils its own child process, so the changed environment and the thread's error
    // object stay there.
    ChildProcess child([&] {
      c.spoil();
      CGpibMutex mutex;
      bool ran = false;
      HRESULT hr = S_OK;
      try {
        CGpibLock guard(mutex);
        ran = true;
      } catch (const CGpibLockError& e) {
        hr = RaiseLockError(e);
      }
      const std::string description = com::TakeErrorDescription();
      c.mend();
      // The case fails when the guarded work ran, the HRESULT is wrong, or the error text lacks
      // the quoted mutex name.
      if (ran || hr != c.expected || description.find("\"VandrelInstrDrv\"") == std::string::npos) return false;
      // The same object opens again, since its failed open left m_opened null.
      CGpibLock guard(mutex);  // tried again once the cause is gone
      return mutex.Valid();
    });
    EXPECT_TRUE(child.Succeeded()) << c.what;
  }
}

}  // namespace
