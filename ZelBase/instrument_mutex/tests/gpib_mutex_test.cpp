#include "instrument_mutex/gpib_mutex.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "os/state_root.h"
#include "os/testing/child_process.h"
#include "os/testing/scoped_state_root.h"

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
  std::this_thread::sleep_for(kQuietPeriod);
  bool heldMeanwhile = !got;
  release();
  other.join();
  return heldMeanwhile && got;
}

size_t SharedObjectsOfRoot() {
  size_t count = 0;
  const std::string prefix = os::ObjectNamePrefix().substr(1);
  if (DIR* dir = ::opendir("/dev/shm")) {
    while (dirent* entry = ::readdir(dir)) count += std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0;
    ::closedir(dir);
  }
  return count;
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
  EXPECT_EQ(SharedObjectsOfRoot(), 1u);  // before any of its functions ran
  auto entry = reinterpret_cast<CGpibMutex* (*)()>(::dlsym(library, "LibraryMutex_c"));
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry()->Valid());
  ::dlclose(library);
  EXPECT_EQ(SharedObjectsOfRoot(), 0u);  // the last handle is gone with the library
}

TEST(InstrumentMutexTest, OwnerThreadMayLockAgainAndReleasesAsOften) {
  os::testing::ScopedStateRoot root;
  CGpibMutex mutex;
  EXPECT_FALSE(mutex.Unlock());  // not owned
  auto outer = std::make_unique<CGpibLock>(mutex);
  {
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
    for (;;) ::pause();
  });
  ASSERT_TRUE(owning.WaitFor(kLongWait));
  child.Kill();
  EXPECT_FALSE(mutex.Lock());   // abandoned ...
  EXPECT_TRUE(mutex.Unlock());  // ... but owned
  EXPECT_TRUE(mutex.Lock());
  EXPECT_TRUE(mutex.Unlock());
}

TEST(InstrumentMutexTest, FailedCreationIsReportedAndTheWorkStillRuns) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ChildProcess child([&] {
    ::dup2(pipeFds[1], STDERR_FILENO);
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_NOFILE, &none);  // the mutex cannot be opened
    CGpibMutex mutex;
    bool ran = false;
    {
      CGpibLock guard(mutex);
      ran = true;
    }
    return !mutex.Valid() && !mutex.Lock() && !mutex.Unlock() && ran;
  });
  ::close(pipeFds[1]);
  EXPECT_TRUE(child.Succeeded());
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, size_t(n));
  ::close(pipeFds[0]);
  EXPECT_NE(message.find("\"VandrelInstrDrv\""), std::string::npos) << message;
}

}  // namespace
