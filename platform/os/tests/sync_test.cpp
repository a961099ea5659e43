// Named mutex, semaphore and shared memory, within a process and across processes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "os/file_lock.h"
#include "os/testing/child_process.h"
#include "os/named_mutex.h"
#include "os/named_semaphore.h"
#include "os/shared_block_table.h"
#include "os/shared_memory.h"
#include "os/state_root.h"
#include "os/testing/scoped_state_root.h"
#include "os/testing/tmpfs_root.h"

namespace {

using os::NamedMutex;
using os::NamedSemaphore;
using os::SharedMemory;
using os::testing::ChildProcess;
using os::testing::kLongWait;
using os::testing::kQuietPeriod;
using os::testing::Signal;
using namespace std::chrono_literals;

std::unique_ptr<NamedMutex> OpenMutex(std::string_view name) {
  std::error_code error;
  auto mutex = NamedMutex::CreateOrOpen(name, error);
  EXPECT_TRUE(mutex) << error.message();
  return mutex;
}

std::unique_ptr<NamedSemaphore> OpenSemaphore(std::string_view name, int32_t initial, int32_t maximum) {
  std::error_code error;
  auto semaphore = NamedSemaphore::CreateOrOpen(name, initial, maximum, error);
  EXPECT_TRUE(semaphore) << error.message();
  return semaphore;
}

std::unique_ptr<SharedMemory> OpenMemory(std::string_view name, size_t size) {
  std::error_code error;
  auto memory = SharedMemory::CreateOrOpen(name, size, error);
  EXPECT_TRUE(memory) << error.message();
  return memory;
}

// File names of the named objects of the current state root.
std::vector<std::string> SharedObjectsOfRoot() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(os::NamedObjectFolder(), ec)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class SyncTest : public ::testing::Test {
 protected:
  os::testing::ScopedStateRoot root_;
};

// ---- mutex ----

TEST_F(SyncTest, MutexIsCountedPerThread) {
  auto mutex = OpenMutex("VandrelInstrDrv");
  EXPECT_FALSE(mutex->Release());  // not owned
  ASSERT_EQ(mutex->Wait(), NamedMutex::WaitResult::Acquired);
  ASSERT_EQ(mutex->Wait(), NamedMutex::WaitResult::Acquired);  // the owner does not block itself

  std::atomic<bool> otherGotIt{false};
  std::atomic<bool> otherReleaseFailed{false};
  std::thread other([&] {
    otherReleaseFailed = !mutex->Release();  // not the owner
    if (mutex->Wait() == NamedMutex::WaitResult::Acquired) otherGotIt = true;
    mutex->Release();
  });
  ASSERT_TRUE(mutex->Release());
  std::this_thread::sleep_for(kQuietPeriod);
  EXPECT_FALSE(otherGotIt) << "one level is still held";
  ASSERT_TRUE(mutex->Release());
  other.join();
  EXPECT_TRUE(otherGotIt);
  EXPECT_TRUE(otherReleaseFailed);
  EXPECT_FALSE(mutex->Release());
}

TEST_F(SyncTest, MutexBlocksAnotherProcessUntilReleased) {
  auto mutex = OpenMutex("VandrelInstrDrv");
  ASSERT_EQ(mutex->Wait(), NamedMutex::WaitResult::Acquired);
  Signal acquired;
  ChildProcess child([&] {
    std::error_code error;
    auto own = NamedMutex::CreateOrOpen("VandrelInstrDrv", error);
    if (!own || own->Created()) return false;
    if (own->Wait() != NamedMutex::WaitResult::Acquired) return false;
    acquired.Notify();
    return own->Release();
  });
  EXPECT_FALSE(acquired.WaitFor(kQuietPeriod)) << "the child got a mutex that this process owns";
  ASSERT_TRUE(mutex->Release());
  EXPECT_TRUE(acquired.WaitFor(kLongWait));
  EXPECT_TRUE(child.Succeeded());
}

TEST_F(SyncTest, MutexOfAKilledOwnerIsAbandonedToTheNextWaiter) {
  auto mutex = OpenMutex("VandrelInstrDrv");
  Signal owning;
  ChildProcess child([&] {
    std::error_code error;
    auto own = NamedMutex::CreateOrOpen("VandrelInstrDrv", error);
    if (!own || own->Wait() != NamedMutex::WaitResult::Acquired) return false;
    owning.Notify();
    for (;;) ::pause();
  });
  ASSERT_TRUE(owning.WaitFor(kLongWait));
  const uint32_t abandoned = std::atomic_ref<uint32_t>(*mutex->AbandonedCountWord()).load();
  child.Kill();
  EXPECT_EQ(mutex->Wait(), NamedMutex::WaitResult::Abandoned);
  // Counted where every handle of every process reads it.
  EXPECT_EQ(std::atomic_ref<uint32_t>(*mutex->AbandonedCountWord()).load(), abandoned + 1);
  EXPECT_TRUE(mutex->Release());
  EXPECT_EQ(mutex->Wait(), NamedMutex::WaitResult::Acquired);  // consistent again
  EXPECT_TRUE(mutex->Release());
  EXPECT_EQ(std::atomic_ref<uint32_t>(*mutex->AbandonedCountWord()).load(), abandoned + 1);
}

TEST_F(SyncTest, MutexOfAnEndedThreadIsAbandoned) {
  auto mutex = OpenMutex("VandrelInstrDrv");
  std::thread([&] { ASSERT_EQ(mutex->Wait(), NamedMutex::WaitResult::Acquired); }).join();
  EXPECT_EQ(mutex->Wait(), NamedMutex::WaitResult::Abandoned);
  EXPECT_TRUE(mutex->Release());
}

// glibc gives a new thread the id of one that has just ended. A new thread
// that finds the mutex abandoned owns it once, whatever the ended owner held:
// one release frees it for every process, and once every handle is closed the
// name is gone and the next open makes a fresh mutex.
TEST_F(SyncTest, MutexAbandonedToANewThreadIsHeldOnceWhateverTheEndedOwnerHeld) {
  for (int levels : {1, 3}) {
    SCOPED_TRACE(levels);
    auto mutex = OpenMutex("VandrelInstrDrv");
    ASSERT_TRUE(mutex->Created()) << "the previous round closed every handle";
    std::thread::id endedOwner;
    std::thread([&] {
      endedOwner = std::this_thread::get_id();
      for (int level = 0; level < levels; ++level) ASSERT_EQ(mutex->Wait(), NamedMutex::WaitResult::Acquired);
    }).join();
    bool sameId = false;
    std::thread([&] {
      sameId = std::this_thread::get_id() == endedOwner;
      EXPECT_FALSE(mutex->Release()) << "owns nothing before its wait";
      EXPECT_EQ(mutex->Wait(), NamedMutex::WaitResult::Abandoned);
      EXPECT_TRUE(mutex->Release());
      EXPECT_FALSE(mutex->Release()) << "held one level only";
    }).join();
    // The ended owner's id is what the mutex's own bookkeeping could confuse;
    // the checks hold either way.
    RecordProperty("new_thread_had_the_ended_owners_id_" + std::to_string(levels), sameId ? "yes" : "no");

    ChildProcess child([] {
      std::error_code error;
      auto own = NamedMutex::CreateOrOpen("VandrelInstrDrv", error);
      return own && !own->Created() && own->Wait() == NamedMutex::WaitResult::Acquired && own->Release();
    });
    EXPECT_TRUE(child.Succeeded()) << "another process takes the released mutex";
    mutex.reset();
    EXPECT_TRUE(SharedObjectsOfRoot().empty()) << "the last close removes the name";
  }
}

// A handle is closed while a thread of this process still holds a level
// taken through it (another handle keeps the mutex): the closed one stays
// mapped, so that the thread's end still marks the mutex abandoned for the
// next waiter instead of leaving it locked for good.
TEST_F(SyncTest, MutexClosedUnderItsOwnerIsAbandonedWhenTheOwnerEnds) {
  auto keeper = std::shared_ptr<NamedMutex>(OpenMutex("VandrelInstrDrv"));
  auto mutex = OpenMutex("VandrelInstrDrv");
  Signal holding;
  Signal closed;
  std::thread owner([&] {
    ASSERT_EQ(mutex->Wait(), NamedMutex::WaitResult::Acquired);
    ASSERT_EQ(mutex->Wait(), NamedMutex::WaitResult::Acquired);
    ASSERT_TRUE(mutex->Release());  // one level left
    holding.Notify();
    closed.WaitFor(kLongWait);
  });
  ASSERT_TRUE(holding.WaitFor(kLongWait));
  mutex.reset();
  closed.Notify();
  owner.join();

  auto result = std::make_shared<std::atomic<int>>(-1);
  std::thread([keeper, result] { *result = static_cast<int>(keeper->Wait()); }).detach();  // may never return
  for (auto until = std::chrono::steady_clock::now() + kLongWait;
       *result == -1 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(*result, static_cast<int>(NamedMutex::WaitResult::Abandoned));
}

TEST_F(SyncTest, SimultaneousCreatorsShareOneMutex) {
  constexpr int kProcesses = 4;
  constexpr int kRounds = 200;
  auto counter = OpenMemory("counter", sizeof(int));
  Signal start;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<ChildProcess>([&] {
      if (!start.WaitFor(kLongWait)) return false;
      std::error_code error;
      auto mutex = NamedMutex::CreateOrOpen("race", error);
      auto memory = SharedMemory::CreateOrOpen("counter", sizeof(int), error);
      if (!mutex || !memory) return false;
      volatile int* value = static_cast<int*>(memory->Data());
      for (int i = 0; i < kRounds; ++i) {
        if (mutex->Wait() != NamedMutex::WaitResult::Acquired) return false;
        int seen = *value;
        std::this_thread::yield();
        *value = seen + 1;  // lost if two processes were inside at once
        if (!mutex->Release()) return false;
      }
      return true;
    }));
  }
  for (int p = 0; p < kProcesses; ++p) start.Notify();
  for (auto& child : children) EXPECT_TRUE(child->Succeeded());
  EXPECT_EQ(*static_cast<int*>(counter->Data()), kProcesses * kRounds);
}

TEST_F(SyncTest, ObjectsLiveWhileAHandleIsOpen) {
  {
    auto first = OpenMutex("VandrelInstrDrv");
    EXPECT_TRUE(first->Created());
    auto second = OpenMutex("VandrelInstrDrv");
    EXPECT_FALSE(second->Created());
    first.reset();
    EXPECT_FALSE(OpenMutex("VandrelInstrDrv")->Created());  // `second` keeps it
    ASSERT_EQ(SharedObjectsOfRoot().size(), 1u);
    EXPECT_EQ(ModeOf(os::NamedObjectFolder()), 0700u);
    EXPECT_EQ(ModeOf(os::NamedObjectFolder() / SharedObjectsOfRoot().front()), 0600u);
  }
  EXPECT_TRUE(SharedObjectsOfRoot().empty());
  EXPECT_TRUE(OpenMutex("VandrelInstrDrv")->Created());
}

TEST_F(SyncTest, AnyTextIsAName) {
  const std::string names[] = {
      "GPIB0::1::INSTR::N1!C1::VoltageLevel", "../../etc/passwd", "/", "", "a%2Fb", "a/b",
      std::string(1000, 'x'), std::string(1000, 'x') + "y", std::string("nul\0inside", 10),
  };
  std::vector<std::unique_ptr<SharedMemory>> blocks;
  for (const std::string& name : names) {
    auto memory = OpenMemory(name, 8);
    ASSERT_TRUE(memory) << name;
    EXPECT_TRUE(memory->Created()) << "names must not collide: " << name;
    blocks.push_back(std::move(memory));
  }
  for (const std::string& name : names) EXPECT_FALSE(OpenMemory(name, 8)->Created()) << name;
  const std::vector<std::string> objects = SharedObjectsOfRoot();
  EXPECT_EQ(objects.size(), std::size(names));
  for (const std::string& object : objects) {
    EXPECT_LE(object.size(), 255u) << object;
    EXPECT_EQ(object.find('/'), std::string::npos) << object;
  }
  // Names are case-sensitive, as kernel object names are.
  EXPECT_TRUE(OpenMemory("gpib0::1::instr::n1!c1::voltagelevel", 8)->Created());
}

TEST(SyncRootTest, RootsDoNotShareObjects) {
  os::testing::ScopedStateRoot first;
  auto a = OpenMutex("VandrelInstrDrv");
  os::testing::ScopedStateRoot second;
  auto b = OpenMutex("VandrelInstrDrv");
  EXPECT_TRUE(a->Created());
  EXPECT_TRUE(b->Created());
}

// ---- semaphore ----

TEST_F(SyncTest, SemaphoreCountsUpToItsMaximum) {
  auto semaphore = OpenSemaphore("session", 1, 2);
  EXPECT_EQ(semaphore->Wait(0), NamedSemaphore::WaitResult::Acquired);
  EXPECT_EQ(semaphore->Wait(0), NamedSemaphore::WaitResult::Timeout);
  int32_t previous = -1;
  EXPECT_TRUE(semaphore->Release(2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(semaphore->Release(1, &previous));  // would pass the maximum
  EXPECT_FALSE(semaphore->Release(0));
  EXPECT_EQ(semaphore->Wait(0), NamedSemaphore::WaitResult::Acquired);
  EXPECT_EQ(semaphore->Wait(0), NamedSemaphore::WaitResult::Acquired);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(semaphore->Wait(50), NamedSemaphore::WaitResult::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST_F(SyncTest, SemaphoreRefusesImpossibleCounts) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {-1, 1}, {2, 1}, {0, -5}};
  for (auto [initial, maximum] : cases) {
    std::error_code error;
    EXPECT_FALSE(NamedSemaphore::CreateOrOpen("bad", initial, maximum, error)) << initial << "/" << maximum;
    EXPECT_EQ(error, std::errc::invalid_argument);
  }
}

TEST_F(SyncTest, SemaphoreReleasedByAnotherProcessWakesTheWaiter) {
  auto semaphore = OpenSemaphore("session", 0, 1);
  Signal result;
  ChildProcess child([&] {
    std::error_code error;
    auto own = NamedSemaphore::CreateOrOpen("session", 1, 1, error);  // opened: counts stay
    if (!own || own->Created()) return false;
    result.Notify(own->Wait(0) == NamedSemaphore::WaitResult::Timeout ? 'T' : 'x');
    result.Notify(own->Wait(NamedSemaphore::kInfinite) == NamedSemaphore::WaitResult::Acquired ? 'A' : 'x');
    return true;
  });
  char c = 0;
  ASSERT_TRUE(result.WaitFor(kLongWait, &c));
  EXPECT_EQ(c, 'T');
  EXPECT_FALSE(result.WaitFor(kQuietPeriod));
  ASSERT_TRUE(semaphore->Release());
  ASSERT_TRUE(result.WaitFor(kLongWait, &c));
  EXPECT_EQ(c, 'A');
  EXPECT_TRUE(child.Succeeded());
}

TEST_F(SyncTest, SemaphoreLeftTakenByADeadProcessStartsAfresh) {
  Signal taken;
  ChildProcess child([&] {
    std::error_code error;
    auto own = NamedSemaphore::CreateOrOpen("session", 1, 1, error);
    if (!own || own->Wait(0) != NamedSemaphore::WaitResult::Acquired) return false;
    taken.Notify();
    for (;;) ::pause();
  });
  ASSERT_TRUE(taken.WaitFor(kLongWait));
  child.Kill();
  // Nobody has it open any more: it is a new semaphore with its initial count.
  auto semaphore = OpenSemaphore("session", 1, 1);
  EXPECT_TRUE(semaphore->Created());
  EXPECT_EQ(semaphore->Wait(0), NamedSemaphore::WaitResult::Acquired);
}

// ---- shared memory ----

TEST_F(SyncTest, SharedMemoryIsSharedBetweenProcesses) {
  auto memory = OpenMemory("GPIB0::1::INSTR::N1!C1::VoltageLevel", 40);
  ASSERT_TRUE(memory->Created());
  EXPECT_EQ(memory->Size(), 40u);
  auto* bytes = static_cast<unsigned char*>(memory->Data());
  for (size_t i = 0; i < 40; ++i) ASSERT_EQ(bytes[i], 0) << i;
  std::strcpy(reinterpret_cast<char*>(bytes), "parent");
  ChildProcess child([] {
    std::error_code error;
    auto own = SharedMemory::CreateOrOpen("GPIB0::1::INSTR::N1!C1::VoltageLevel", 40, error);
    if (!own || own->Created() || std::strcmp(static_cast<char*>(own->Data()), "parent") != 0) return false;
    std::strcpy(static_cast<char*>(own->Data()), "child");
    return true;
  });
  ASSERT_TRUE(child.Succeeded());
  EXPECT_STREQ(reinterpret_cast<char*>(bytes), "child");
  memory.reset();
  auto fresh = OpenMemory("GPIB0::1::INSTR::N1!C1::VoltageLevel", 40);
  EXPECT_TRUE(fresh->Created());
  EXPECT_EQ(static_cast<char*>(fresh->Data())[0], 0);
}

// Each open object keeps a descriptor; a process at its soft limit still
// opens many (a driver keeps hundreds per resource).
TEST_F(SyncTest, ManySharedObjectsOpenPastTheSoftDescriptorLimit) {
  ChildProcess child([] {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < 512) return true;  // nothing to show
    limit.rlim_cur = 64;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    std::vector<std::unique_ptr<SharedMemory>> blocks;
    for (int i = 0; i < 300; ++i) {
      std::error_code error;
      auto block = SharedMemory::CreateOrOpen("GPIB0::1::INSTR::N" + std::to_string(i) + "::VoltageLevel", 40, error);
      if (!block) return false;
      blocks.push_back(std::move(block));
    }
    return true;
  });
  EXPECT_TRUE(child.Succeeded());
}

TEST_F(SyncTest, SharedMemoryNeedsASize) {
  std::error_code error;
  EXPECT_FALSE(SharedMemory::CreateOrOpen("empty", 0, error));
  EXPECT_EQ(error, std::errc::invalid_argument);
}

// ---- blocks of one segment ----

std::shared_ptr<os::SharedBlockTable> OpenTable(uint32_t capacity) {
  std::error_code error;
  auto table = os::SharedBlockTable::Open("GPIB0::1::INSTR", 40, capacity, error);
  EXPECT_TRUE(table) << error.message();
  return table;
}

// A killed process gives up nothing: the blocks only it held start from zero
// for the next user, and a full table takes their slots for new keys; a block
// that a live process still holds keeps its value.
TEST_F(SyncTest, BlocksOfAKilledHolderStartAfresh) {
  auto table = OpenTable(4);
  std::error_code error;
  auto kept = table->Hold("kept", error);
  ASSERT_TRUE(kept);
  Signal held;
  ChildProcess child([&] {
    auto theirs = OpenTable(4);
    std::error_code childError;
    auto a = theirs->Hold("a", childError), b = theirs->Hold("b", childError), c = theirs->Hold("kept", childError);
    if (!a || !b || !c) return false;
    std::memcpy(a.Data(), "gone", 5);
    std::memcpy(c.Data(), "kept", 5);
    held.Notify();
    for (;;) ::pause();
  });
  ASSERT_TRUE(held.WaitFor(kLongWait));
  auto d = table->Hold("d", error);
  ASSERT_TRUE(d);
  EXPECT_FALSE(table->Hold("e", error));  // every slot held
  EXPECT_EQ(error, std::errc::no_buffer_space);
  child.Kill();

  auto a = table->Hold("a", error);
  ASSERT_TRUE(a) << error.message();
  EXPECT_EQ(static_cast<char*>(a.Data())[0], 0);
  EXPECT_STREQ(static_cast<char*>(kept.Data()), "kept");
  EXPECT_TRUE(table->Hold("e", error)) << error.message();  // b's slot
  // A table made with other sizes is not this one.
  EXPECT_FALSE(os::SharedBlockTable::Open("GPIB0::1::INSTR", 48, 4, error));
}

// Threads of one process taking and giving up the same blocks at once: a
// block some handle still holds keeps its value, one nobody holds starts from
// zero, and every slot given up can be taken again (none lost, none freed twice).
TEST_F(SyncTest, BlocksTakenAndGivenUpByManyThreadsStayWhole) {
  constexpr uint32_t kCapacity = 8;
  auto table = OpenTable(kCapacity);
  std::error_code error;
  auto kept = table->Hold("kept", error);
  ASSERT_TRUE(kept);
  std::memcpy(kept.Data(), "kept", 5);
  std::atomic<bool> whole{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const char* keys[] = {"a", "b", "kept"};
      for (int round = 0; round < 3000; ++round) {
        std::error_code threadError;
        auto block = table->Hold(keys[(round + t) % 3], threadError);
        if (!block) whole = false;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(whole);
  EXPECT_STREQ(static_cast<char*>(kept.Data()), "kept");
  std::vector<os::SharedBlockTable::Block> fresh;
  for (uint32_t i = 1; i < kCapacity; ++i) {
    fresh.push_back(table->Hold("fresh" + std::to_string(i), error));
    ASSERT_TRUE(fresh.back()) << i << ": " << error.message();
    EXPECT_EQ(static_cast<char*>(fresh.back().Data())[0], 0);
  }
  EXPECT_FALSE(table->Hold("one too many", error));
}

// ---- a full file system ----

// An object that does not fit is an error at its creation, never a SIGBUS at
// the first store into it, and leaves no file behind; one that fits can be
// written all through.
TEST(SyncFullFileSystemTest, ObjectsThatDoNotFitFailCleanly) {
  os::testing::ScopedTmpfsRoot root(256 * 1024);
  if (!root.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  std::error_code error;
  EXPECT_FALSE(SharedMemory::CreateOrOpen("big", 1024 * 1024, error));
  EXPECT_EQ(error, std::errc::no_space_on_device);
  EXPECT_TRUE(SharedObjectsOfRoot().empty());

  auto fits = SharedMemory::CreateOrOpen("fits", 64 * 1024, error);
  ASSERT_TRUE(fits) << error.message();
  std::memset(fits->Data(), 1, fits->Size());

  // Every kind of object on a file system without a free page, in a child:
  // a SIGBUS there fails the test instead of ending the test program.
  ASSERT_TRUE(root.Fill());
  ChildProcess child([] {
    std::error_code childError;
    const bool refused = !NamedMutex::CreateOrOpen("VandrelInstrDrv", childError) &&
                         childError == std::errc::no_space_on_device &&
                         !NamedSemaphore::CreateOrOpen("session", 0, 1, childError) &&
                         childError == std::errc::no_space_on_device &&
                         !SharedMemory::CreateOrOpen("record", 4, childError) && childError == std::errc::no_space_on_device;
    return refused && SharedObjectsOfRoot() == std::vector<std::string>{"shm.fits"};
  });
  EXPECT_TRUE(child.Succeeded());
}

// ---- squatting ----

// Another user may get at the state root's folder before this user does: the
// objects of this user are still never shared with them nor made elsewhere.
TEST_F(SyncTest, ObjectFolderThatIsNotTheUsersOwnIsRefused) {
  const std::filesystem::path folder = os::NamedObjectFolder();
  const std::filesystem::path elsewhere = root_.Path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  struct Case {
    const char* what;
    std::function<bool()> squat;  // false: cannot be set up here
  };
  const Case cases[] = {
      {"a link to a folder elsewhere", [&] { std::filesystem::create_directory_symlink(elsewhere, folder); return true; }},
      {"a file in its place", [&] { std::ofstream(folder) << "x"; return true; }},
      {"a folder of another user",
       [&] {
         std::filesystem::create_directory(folder);
         const uid_t other = ::geteuid() == 0 ? 65534 : 0;  // only root can give a folder away
         return ::geteuid() == 0 && ::chown(folder.c_str(), other, other) == 0;
       }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder);
    if (!c.squat()) continue;
    std::error_code error;
    EXPECT_FALSE(NamedMutex::CreateOrOpen("VandrelInstrDrv", error)) << c.what;
    EXPECT_TRUE(error) << c.what;
    EXPECT_FALSE(SharedMemory::CreateOrOpen("block", 8, error)) << c.what;
    EXPECT_FALSE(NamedSemaphore::CreateOrOpen("session", 0, 1, error)) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << c.what;
  }
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(OpenMutex("VandrelInstrDrv"));  // a fresh folder of its own works again
}

TEST_F(SyncTest, ObjectFolderIsClosedToOthersAndObjectsAreNoLinks) {
  const std::filesystem::path folder = os::NamedObjectFolder();
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  const std::filesystem::path target = root_.Path() / "target";
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, folder / "shm.linked");
  std::error_code error;
  EXPECT_FALSE(SharedMemory::CreateOrOpen("linked", 8, error));  // never follows a link
  EXPECT_EQ(ModeOf(folder), 0700u);                              // our own folder is closed again
  EXPECT_EQ(std::filesystem::file_size(target), 4u);
  EXPECT_TRUE(OpenMemory("other", 8));
}

// ---- lock files ----

// Whether another open file of `path` could take the lock now (as another process would).
bool LockFree(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST_F(SyncTest, SidecarLockIsTakenAgainByItsThreadAndHeldUntilTheOutermostGoes) {
  const std::filesystem::path path = root_.Path() / "folder" / "store.xml.lock";
  auto outer = os::SidecarLock::Acquire(path);
  ASSERT_TRUE(outer) << std::strerror(errno);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_FALSE(LockFree(path));

  std::atomic<bool> otherGotIt{false};
  std::thread other([&] {
    auto lock = os::SidecarLock::Acquire(path);
    otherGotIt = lock.has_value();
  });
  {
    auto inner = os::SidecarLock::Acquire(path);  // the holder does not block itself
    ASSERT_TRUE(inner);
  }
  std::this_thread::sleep_for(kQuietPeriod);
  EXPECT_FALSE(otherGotIt) << "the outer holder still has it";
  EXPECT_FALSE(LockFree(path));
  outer.reset();
  other.join();
  EXPECT_TRUE(otherGotIt);
  EXPECT_TRUE(LockFree(path));
}

TEST_F(SyncTest, SidecarLockFileIsNeverALinkAndKeepsWhatItHolds) {
  const std::filesystem::path target = root_.Path() / "target";
  std::ofstream(target) << "keep";
  const std::filesystem::path linked = root_.Path() / "linked.lock";
  std::filesystem::create_symlink(target, linked);
  EXPECT_FALSE(os::SidecarLock::Acquire(linked));
  const std::filesystem::path dangling = root_.Path() / "dangling.lock";
  std::filesystem::create_symlink(root_.Path() / "made", dangling);
  EXPECT_FALSE(os::SidecarLock::Acquire(dangling));
  EXPECT_FALSE(std::filesystem::exists(root_.Path() / "made")) << "no file is made at a link's target";
  const std::filesystem::path fifo = root_.Path() / "fifo.lock";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(os::SidecarLock::Acquire(fifo));

  // A lock file that exists is used as it is, not truncated.
  EXPECT_TRUE(os::SidecarLock::Acquire(target));
  EXPECT_EQ(std::filesystem::file_size(target), 4u);
}

}  // namespace
