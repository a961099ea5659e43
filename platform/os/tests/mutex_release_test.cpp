// A named mutex released by a thread that does not own it, while another
// thread takes it: the release must leave the new owner's count alone. The
// moment between the two is made certain by standing in for
// pthread_mutex_unlock: this program's definition comes before the C
// library's for every caller in the process, and runs a step the test arms
// just before the real unlock.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "os/named_mutex.h"
#include "os/testing/child_process.h"
#include "os/testing/scoped_state_root.h"

namespace {

using Unlock = int (*)(pthread_mutex_t*);
std::atomic<Unlock> realUnlock{nullptr};
// Runs once, before the next unlock of the thread that armed it.
constinit thread_local const std::function<void()>* beforeUnlock = nullptr;

}  // namespace

extern "C" int pthread_mutex_unlock(pthread_mutex_t* mutex) {
  if (const std::function<void()>* step = std::exchange(beforeUnlock, nullptr)) (*step)();
  Unlock unlock = realUnlock.load(std::memory_order_relaxed);
  if (unlock == nullptr) {
    unlock = reinterpret_cast<Unlock>(::dlsym(RTLD_NEXT, "pthread_mutex_unlock"));
    realUnlock.store(unlock, std::memory_order_relaxed);
  }
  return unlock(mutex);
}

namespace {

using os::NamedMutex;
using os::testing::kLongWait;
using os::testing::Signal;

std::unique_ptr<NamedMutex> OpenMutex() {
  std::error_code error;
  auto mutex = NamedMutex::CreateOrOpen("VandrelInstrDrv", error);
  EXPECT_TRUE(mutex) << error.message();
  return mutex;
}

// How a thread comes to release, through `mutex`, what it does not own:
// `strayRelease` is that release, run on the thread the case chooses.
struct Case {
  const char* what;
  std::function<void(NamedMutex& mutex, NamedMutex& other, const std::function<void()>& strayRelease)> arrange;
  NamedMutex::WaitResult nextOwnerGets;
};

TEST(MutexReleaseTest, ReleaseWithoutOwningLeavesTheNextOwnersCountAlone) {
  const Case cases[] = {
      {"a new thread, likely with the id of the owner that ended",
       [](NamedMutex& mutex, NamedMutex&, const std::function<void()>& strayRelease) {
         std::thread([&] { ASSERT_EQ(mutex.Wait(), NamedMutex::WaitResult::Acquired); }).join();
         std::thread(strayRelease).join();
       },
       NamedMutex::WaitResult::Abandoned},
      {"its owner, after releasing its one level through another handle",
       [](NamedMutex& mutex, NamedMutex& other, const std::function<void()>& strayRelease) {
         std::thread([&] {
           ASSERT_EQ(mutex.Wait(), NamedMutex::WaitResult::Acquired);
           ASSERT_TRUE(other.Release());
           strayRelease();
         }).join();
       },
       NamedMutex::WaitResult::Acquired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::testing::ScopedStateRoot root;
    auto mutex = OpenMutex();
    auto other = OpenMutex();
    ASSERT_TRUE(mutex && other);

    // Between the stray release's look at the count and its unlock, another
    // thread takes the mutex through the same handle and holds it.
    Signal taken, release;
    std::thread nextOwner;
    const std::function<void()> takeMeanwhile = [&] {
      nextOwner = std::thread([&] {
        EXPECT_EQ(mutex->Wait(), c.nextOwnerGets);
        taken.Notify();
        release.WaitFor(kLongWait);
        EXPECT_TRUE(mutex->Release());
        EXPECT_FALSE(mutex->Release()) << "held one level only";
      });
      ASSERT_TRUE(taken.WaitFor(kLongWait));
    };
    c.arrange(*mutex, *other, [&] {
      beforeUnlock = &takeMeanwhile;
      EXPECT_FALSE(mutex->Release());
      beforeUnlock = nullptr;
    });
    ASSERT_TRUE(nextOwner.joinable()) << "the stray release never unlocked";
    release.Notify();
    nextOwner.join();

    // Nothing is left counted: closing every handle ends the mutex.
    mutex.reset();
    other.reset();
    EXPECT_TRUE(OpenMutex()->Created());
  }
}

}  // namespace
