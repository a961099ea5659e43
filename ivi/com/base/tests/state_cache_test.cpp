// The shared state caches: the set/get truth table, the block layout, sharing
// between objects and processes, the timed expiry and the cache list.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ivibase/ivi_status.h"
#include "ivibase/report_error.h"
#include "ivibase/state_cache.h"
#include "ivibase/vi_exception.h"
#include "os/state_root.h"
#include "os/timers.h"
#include "os/testing/child_process.h"
#include "os/testing/scoped_state_root.h"
#include "os/testing/tmpfs_root.h"

namespace ivicom {
namespace {

using namespace std::chrono_literals;

constexpr const char* kResource = "GPIB0::5::INSTR";

class StateCacheTest : public ::testing::Test {
 protected:
  os::testing::ScopedStateRoot root_;
};

TEST_F(StateCacheTest, SetAndGetTruthTable) {
  CStateCache cache("VoltageLevel", kResource, "N3!C1");
  bool ok = true;
  EXPECT_FALSE(cache.IsValid());
  EXPECT_EQ(cache.GetInt(ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(std::isnan(cache.GetReal(ok)));
  EXPECT_FALSE(ok);

  EXPECT_TRUE(cache.SetReal(5.0));
  EXPECT_FALSE(cache.SetReal(5.0));
  EXPECT_TRUE(cache.SetReal(5.000001));
  EXPECT_EQ(cache.GetReal(ok), 5.000001);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(cache.IsEqualInt(5));

  EXPECT_TRUE(cache.SetInt(3));
  EXPECT_TRUE(std::isnan(cache.GetReal(ok)));
  EXPECT_FALSE(ok);
  EXPECT_EQ(cache.GetInt(ok), 3);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(cache.SetInt(3));
  EXPECT_TRUE(cache.SetReal(3.0));  // another type is another value

  // A NaN is never equal to itself, so it is always stored.
  EXPECT_TRUE(cache.SetReal(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(cache.SetReal(std::numeric_limits<double>::quiet_NaN()));

  EXPECT_TRUE(cache.SetString("OUT"));
  EXPECT_FALSE(cache.SetString("OUT"));
  EXPECT_TRUE(cache.SetString("out"));
  EXPECT_EQ(cache.GetString(ok), "out");
  EXPECT_TRUE(ok);
  EXPECT_EQ(cache.GetInt(ok), 0);
  EXPECT_FALSE(ok);

  cache.Clear();
  EXPECT_FALSE(cache.IsValid());
  EXPECT_TRUE(cache.SetInt(0));
  EXPECT_TRUE(cache.IsValid());
}

// The block's sequence (bytes 4-7): even between writes, one write on.
uint32_t SequenceOf(const StateBlock& block) {
  return uint32_t{block[4]} | uint32_t{block[5]} << 8 | uint32_t{block[6]} << 16 | uint32_t{block[7]} << 24;
}

TEST_F(StateCacheTest, BlockLayoutIsLittleEndian) {
  CStateCache cache("Sts", kResource, "N1!C2");
  cache.SetInt(0x01020304);
  StateBlock block = cache.Snapshot();
  const uint8_t intBlock[16] = {3, 0, 0, 0, 2, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(block.data(), intBlock, sizeof intBlock), 0);

  cache.SetReal(1.0);  // 0x3FF0000000000000
  block = cache.Snapshot();
  const uint8_t realBlock[16] = {5, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(std::memcmp(block.data(), realBlock, sizeof realBlock), 0);

  cache.SetString("Aé");
  block = cache.Snapshot();
  const uint8_t textBlock[14] = {8, 0, 0, 0, 6, 0, 0, 0, 'A', 0, 0xE9, 0, 0, 0};
  EXPECT_EQ(std::memcmp(block.data(), textBlock, sizeof textBlock), 0);

  // A value written after a text leaves no trace of it.
  cache.SetInt(7);
  block = cache.Snapshot();
  for (size_t i = 12; i < kStateBlockSize; ++i) EXPECT_EQ(block[i], 0) << i;

  EXPECT_EQ(SequenceOf(block), 8u);

  // A clear is a write that leaves type and value zero; a value equal to the
  // one held writes nothing.
  cache.Clear();
  block = cache.Snapshot();
  EXPECT_EQ(SequenceOf(block), 10u);
  EXPECT_EQ(block[0], 0);
  for (size_t i = 8; i < kStateBlockSize; ++i) EXPECT_EQ(block[i], 0) << i;
  cache.SetInt(7);
  cache.SetInt(7);
  EXPECT_EQ(SequenceOf(cache.Snapshot()), 12u);
}

TEST_F(StateCacheTest, TextLongerThanTheBlockIsRefused) {
  CStateCache cache("Name", kResource);
  EXPECT_TRUE(cache.SetString("123456789012345"));  // 15 fit
  for (const char* text : {"1234567890123456", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
                                               "12345678",
                           "bad \xFF utf-8"}) {
    try {
      cache.SetString(text);
      ADD_FAILURE() << text;
    } catch (const CViException& e) {
      EXPECT_EQ(e.Code(), E_IVI_INVALID_VALUE);
    }
  }
  bool ok = false;
  EXPECT_EQ(cache.GetString(ok), "123456789012345");  // untouched
  EXPECT_TRUE(cache.SetString("\xF0\x9F\x98\x80"));  // two UTF-16 units
  EXPECT_EQ(cache.GetString(ok), "\xF0\x9F\x98\x80");
}

TEST_F(StateCacheTest, VariantOperations) {
  CStateCache a("NodeLock", kResource), other("Other", kResource);
  other.SetReal(2.5);
  const StateBlock real = other.Snapshot();
  EXPECT_TRUE(a.SetVariant(real));
  EXPECT_FALSE(a.SetVariant(real));
  EXPECT_TRUE(a.IsEqualVariant(real));
  EXPECT_TRUE(a.IsEqualReal(2.5));
  other.Clear();
  EXPECT_FALSE(a.IsEqualVariant(other.Snapshot()));
  a.Clear();
  EXPECT_FALSE(a.IsEqualVariant(other.Snapshot()));  // no value is never equal
}

TEST_F(StateCacheTest, BlocksAreNamedByResourceChannelAndAttribute) {
  CStateCache voltage("VoltageLevel", "TCPIP0::127.0.0.1::5025::SOCKET", "N3!C1");
  CStateCache node("NodeLock", "TCPIP0::127.0.0.1::5025::SOCKET");
  EXPECT_EQ(voltage.BlockName(), "TCPIP0::127.0.0.1::5025::SOCKET::N3!C1::VoltageLevel");
  EXPECT_EQ(node.BlockName(), "TCPIP0::127.0.0.1::5025::SOCKET::::NodeLock");
  CStateCache sameVoltage("VoltageLevel", "TCPIP0::127.0.0.1::5025::SOCKET", "N3!C1");
  CStateCache otherChannel("VoltageLevel", "TCPIP0::127.0.0.1::5025::SOCKET", "N3!C2");
  CStateCache otherResource("VoltageLevel", "ASRL/dev/ttyUSB0::INSTR", "N3!C1");
  voltage.SetReal(4.5);
  bool ok = false;
  EXPECT_EQ(sameVoltage.GetReal(ok), 4.5);
  EXPECT_FALSE(otherChannel.IsValid());
  EXPECT_FALSE(otherResource.IsValid());
  // The last handle gone, the block starts from nothing again.
}

TEST_F(StateCacheTest, ABlockEndsWithItsLastHandle) {
  {
    CStateCache cache("VoltageLevel", kResource, "N1!C1");
    cache.SetReal(1.0);
  }
  CStateCache again("VoltageLevel", kResource, "N1!C1");
  EXPECT_FALSE(again.IsValid());
}

TEST_F(StateCacheTest, SharedWithAnotherProcess) {
  CStateCache mine("VoltageLevel", kResource, "N2!C1");
  CStateCacheList list;
  list.Add(std::make_unique<CStateCache>("NodeLock", kResource));
  list.Add(std::make_unique<CStateCache>("ChannelLock", kResource));
  list.Item(1)->SetInt(4);
  list.Item(2)->SetInt(2);
  mine.SetReal(7.25);

  os::testing::Signal childSet, parentChecked;
  os::testing::ChildProcess child([&] {
    CStateCache theirs("VoltageLevel", kResource, "N2!C1");
    CStateCache node("NodeLock", kResource);
    bool ok = false;
    if (theirs.GetReal(ok) != 7.25 || !ok || node.GetInt(ok) != 4) return false;
    if (theirs.SetReal(7.25)) return false;  // equal: nothing to store
    theirs.SetReal(8.5);
    childSet.Notify();
    // The parent's InvalidateAll reaches this process too.
    if (!parentChecked.WaitFor(os::testing::kLongWait)) return false;
    return !node.IsValid();
  });
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(childSet.WaitFor(os::testing::kLongWait));
  bool ok = false;
  EXPECT_EQ(mine.GetReal(ok), 8.5);
  list.InvalidateAll();
  EXPECT_FALSE(list.Item(1)->IsValid());
  EXPECT_FALSE(list.Item(2)->IsValid());
  parentChecked.Notify();
  EXPECT_TRUE(child.Succeeded());
}

// A reader that takes no lock (a driver answering a get from the cache)
// while a writer clears the value and stores another of the same type: each
// value read is one that was stored, never the cleared field.
TEST_F(StateCacheTest, ReadRacingAClearAndAStoreIsOldOrNew) {
  CStateCache writer("VoltageLevel", kResource, "N4!C1");
  CStateCache reader("VoltageLevel", kResource, "N4!C1");
  writer.SetReal(1.0);
  std::atomic<bool> stop{false};
  std::thread writing([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      writer.Clear();
      writer.SetReal(2.0);
      writer.Clear();
      writer.SetReal(1.0);
    }
  });
  int foreign = 0;
  const auto end = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < end)
    for (int i = 0; i < 1000; ++i) {
      bool isReal = false;
      const double value = reader.GetReal(isReal);
      if (isReal && value != 1.0 && value != 2.0) ++foreign;
    }
  stop = true;
  writing.join();
  EXPECT_EQ(foreign, 0);
}

// A writer in another process alternates between two texts of different
// content and length, and between an integer and a real of one block, with no
// pause; a reader that takes no lock reads each value as one that was
// written, never a mix of two. A real whose low word is no written integer,
// and an integer whose bits are a denormal, show a mix of the two types.
TEST_F(StateCacheTest, ReadsInAnotherProcessAreOneWrittenValueNeverAMix) {
  constexpr const char* kTexts[] = {"ABCDEFGHIJKLMNO", "xyz"};
  constexpr int32_t kInts[] = {1, 2};
  constexpr double kReal = 0.1;
  CStateCache text("TrackName", kResource, "N5!C1");
  CStateCache number("OPType", kResource, "N5!C1");
  text.SetString(kTexts[0]);
  number.SetInt(kInts[0]);

  os::testing::Signal started, stop;
  os::testing::ChildProcess writer([&] {
    CStateCache theirText("TrackName", kResource, "N5!C1");
    CStateCache theirNumber("OPType", kResource, "N5!C1");
    started.Notify();
    const auto end = std::chrono::steady_clock::now() + 20s;  // never outlives a lost parent for long
    while (std::chrono::steady_clock::now() < end) {
      for (int round = 0; round < 1000; ++round) {
        theirText.SetString(kTexts[1]);
        theirNumber.SetReal(kReal);
        theirText.SetString(kTexts[0]);
        theirNumber.SetInt(kInts[1]);
        theirNumber.SetReal(kReal);
        theirNumber.SetInt(kInts[0]);
      }
      if (stop.WaitFor(0ms)) return true;
    }
    return false;
  });
  ASSERT_TRUE(writer.Started());
  ASSERT_TRUE(started.WaitFor(os::testing::kLongWait));

  int64_t reads = 0, mixedTexts = 0, mixedNumbers = 0, textsSeen[2] = {}, intsSeen = 0, realsSeen = 0;
  const auto end = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < end && reads < 20'000'000) {
    for (int i = 0; i < 1000; ++i, ++reads) {
      bool ok = false;
      const std::string value = text.GetString(ok);
      if (value == kTexts[0]) {
        ++textsSeen[0];
      } else if (value == kTexts[1]) {
        ++textsSeen[1];
      } else if (ok) {
        ++mixedTexts;
      }
      const int32_t asInt = number.GetInt(ok);
      if (ok) {
        ++intsSeen;
        if (asInt != kInts[0] && asInt != kInts[1]) ++mixedNumbers;
      }
      const double asReal = number.GetReal(ok);
      if (ok) {
        ++realsSeen;
        if (asReal != kReal) ++mixedNumbers;
      }
    }
  }
  stop.Notify();
  EXPECT_TRUE(writer.Succeeded());
  EXPECT_EQ(mixedTexts, 0) << "in " << reads << " reads";
  EXPECT_EQ(mixedNumbers, 0) << "in " << reads << " reads";
  // The reader saw the values change, or the test showed nothing.
  EXPECT_GT(textsSeen[0], 0);
  EXPECT_GT(textsSeen[1], 0);
  EXPECT_GT(intsSeen, 0);
  EXPECT_GT(realsSeen, 0);
}

// The block of a cache as a writer in another process meets it: for staging
// a writer killed inside the block, or one that holds the block right now.
class RawBlock {
 public:
  explicit RawBlock(const CStateCache& cache) : blocks_(CStateCache::OpenBlocks(kResource)) {
    std::error_code error;
    memory_ = blocks_->Hold(cache.BlockName(), error);
    if (!memory_) throw std::system_error(error);
  }

  uint32_t Sequence() const { return detail::LittleEndian(SequenceField().load()); }
  void SetSequence(uint32_t value) { SequenceField().store(detail::LittleEndian(value)); }
  // Another writer's compare-and-swap on the sequence.
  bool MoveSequence(uint32_t from, uint32_t to) {
    uint32_t expected = detail::LittleEndian(from);
    return SequenceField().compare_exchange_strong(expected, detail::LittleEndian(to));
  }

 private:
  std::atomic_ref<uint32_t> SequenceField() const {
    return std::atomic_ref<uint32_t>(
        *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(memory_.Data()) + kStateSequenceOffset));
  }

  std::shared_ptr<os::SharedBlockTable> blocks_;
  os::SharedBlockTable::Block memory_;
};

// A writer killed inside the block leaves its sequence odd: readers take the
// block for empty at once, and the next writer takes the block over after a
// wait instead of waiting for ever.
TEST_F(StateCacheTest, AWriterKilledInsideTheBlockStopsNobody) {
  CStateCache cache("VoltageLevel", kResource, "N6!C1");
  cache.SetReal(2.5);
  RawBlock raw(cache);
  raw.SetSequence(raw.Sequence() | 1);  // as a writer left it

  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  EXPECT_TRUE(std::isnan(cache.GetReal(ok)));
  EXPECT_FALSE(ok);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(cache.SetReal(3.5));
  EXPECT_EQ(cache.GetReal(ok), 3.5);
  EXPECT_TRUE(ok);
  EXPECT_EQ(SequenceOf(cache.Snapshot()) % 2, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

// The clock of a waiting writer's thread: it stands still until the test
// moves it on. The first reading after a move runs the step staged for that
// instant first; readings since the last move are counted, so the test knows
// when the writer has looked at the time again.
class StillClock : public os::Clock {
 public:
  TimePoint Now() const override {
    std::lock_guard lock(mutex_);
    if (atNextReading_) std::exchange(atNextReading_, {})();
    ++readings_;
    return now_;
  }
  void Advance(std::chrono::milliseconds step, std::function<void()> atNextReading = {}) {
    std::lock_guard lock(mutex_);
    now_ += step;
    atNextReading_ = std::move(atNextReading);
    readings_ = 0;
  }
  int ReadingsSinceAdvance() const { return readings_; }

 private:
  mutable std::mutex mutex_;
  TimePoint now_ = TimePoint() + 1h;
  mutable std::function<void()> atNextReading_;
  mutable std::atomic<int> readings_{0};
};

// Polls `holds` until it is true or a long wait has passed.
bool Eventually(const std::function<bool()>& holds) {
  const auto end = std::chrono::steady_clock::now() + os::testing::kLongWait;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Two writers wait out the same second on a killed writer's odd sequence; the
// other one wins the race to take the block over, just as this one has seen
// the second pass. The winner is a live writer: this one waits for it as for
// any writer, until it ends its write or, should it stay odd, a second afresh
// from its sequence. It never writes the block beside the winner.
TEST_F(StateCacheTest, TheLoserOfATakeOverWaitsForTheWinner) {
  struct Case {
    const char* channel;
    const char* winner;
    bool winnerEnds;  // else it stays odd, killed in turn
  };
  for (const Case& c : {Case{"N7!C1", "ends its write", true}, Case{"N7!C2", "is killed in turn", false}}) {
    SCOPED_TRACE(std::string("the winner ") + c.winner);
    CStateCache cache("VoltageLevel", kResource, c.channel);
    cache.SetInt(1);
    RawBlock raw(cache);
    const uint32_t killed = raw.Sequence() + 1;
    raw.SetSequence(killed);

    StillClock clock;
    std::atomic<bool> written{false};
    std::thread loser([&] {
      os::SetThreadClock(&clock);
      cache.SetInt(2);
      os::SetThreadClock(nullptr);
      written = true;
    });
    const bool waitedOnTheKilled = Eventually([&] { return clock.ReadingsSinceAdvance() > 0; });
    const uint32_t winner = killed + 2;  // a take-over keeps the sequence odd, two on
    clock.Advance(1s, [&] { raw.MoveSequence(killed, winner); });
    // Enough readings for the loser to have met the winner's sequence and
    // started to wait on it.
    Eventually([&] { return written || clock.ReadingsSinceAdvance() > 100; });
    const bool wroteBesideTheWinner = written;
    const uint32_t whileTheWinnerHeld = raw.Sequence();

    if (c.winnerEnds) {
      raw.MoveSequence(winner, winner + 1);
    } else {
      clock.Advance(1s);
    }
    loser.join();
    EXPECT_TRUE(waitedOnTheKilled);
    EXPECT_FALSE(wroteBesideTheWinner);
    EXPECT_EQ(whileTheWinnerHeld, winner);
    EXPECT_EQ(raw.Sequence(), winner + 3);  // the loser's write, after the winner's
    bool ok = false;
    EXPECT_EQ(cache.GetInt(ok), 2);
  }
}

// ---- many blocks ----

size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The caches a driver session keeps for every channel of a fully populated
// controller: 36 nodes of 4 channels, six values each, one of them timed.
std::vector<std::unique_ptr<CStateCache>> AllOutputCaches(std::string_view resource) {
  std::vector<std::unique_ptr<CStateCache>> caches;
  for (int node = 1; node <= 36; ++node)
    for (int channel = 1; channel <= 4; ++channel) {
      const std::string name = "N" + std::to_string(node) + "!C" + std::to_string(channel);
      for (const char* attribute : {"VoltageLevel", "CurrentLimit", "PowerLimit", "OVPLimit", "OCPLimit"})
        caches.push_back(std::make_unique<CStateCache>(attribute, resource, name));
      caches.push_back(std::make_unique<CTimeredStateCache>("Sts", resource, name, kStatusCacheLifetime));
    }
  return caches;
}

TEST_F(StateCacheTest, AllOutputsOfAResourceTakeAFewDescriptors) {
  const size_t before = OpenDescriptors();
  auto caches = AllOutputCaches(kResource);
  EXPECT_LE(OpenDescriptors(), before + 16);
  // Each value is still its own: a store reaches its block and no other
  // (the timed status values, which expire, left aside).
  auto plain = [](size_t i) { return i % 6 != 5; };
  for (size_t i = 0; i < caches.size(); ++i)
    if (plain(i)) caches[i]->SetInt(static_cast<int32_t>(i));
  CStateCache last("OCPLimit", kResource, "N36!C4");
  bool ok = false;
  EXPECT_EQ(last.GetInt(ok), static_cast<int32_t>(caches.size() - 2));
  for (size_t i = 0; i < caches.size(); ++i) {
    if (plain(i)) {
      ASSERT_EQ(caches[i]->GetInt(ok), static_cast<int32_t>(i)) << i;
    }
  }
}

TEST_F(StateCacheTest, TwoResourcesOfAllOutputsUnderALowDescriptorLimit) {
  os::testing::ChildProcess child([] {
    const struct rlimit limit = {256, 256};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    auto first = AllOutputCaches("TCPIP0::127.0.0.1::5025::SOCKET");
    auto second = AllOutputCaches("ASRL/dev/ttyUSB0::INSTR");
    return first.size() == 864 && second.size() == 864;
  });
  ASSERT_TRUE(child.Started());
  EXPECT_TRUE(child.Succeeded());
}

// What ran out is named: descriptors, or room on the file system.
TEST_F(StateCacheTest, OutOfDescriptorsIsTooManyOpenFiles) {
  os::testing::ChildProcess child([] {
    const size_t open = OpenDescriptors();
    const struct rlimit limit = {open + 8, open + 8};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    while (::dup(0) >= 0) {
    }
    try {
      CStateCache cache("VoltageLevel", kResource, "N1!C1");
    } catch (const CViException& e) {
      return e.Code() == E_IVI_TOO_MANY_OPEN_FILES;
    }
    return false;
  });
  ASSERT_TRUE(child.Started());
  EXPECT_TRUE(child.Succeeded());
}

// The file that holds `resource`'s segment, found while a cache has it open.
std::filesystem::path SegmentFile(std::string_view resource) {
  CStateCache cache("VoltageLevel", resource, "N1!C1");
  std::filesystem::path found;
  for (const auto& entry : std::filesystem::directory_iterator(os::NamedObjectFolder()))
    if (entry.path().filename().string().starts_with("blocks")) found = entry.path();
  return found;
}

// Something else where a resource's segment goes (a FIFO, a link) is refused
// with the file's full path and the reason, and left as it is: never
// followed, never removed, so the refusal stands until the user removes it.
TEST_F(StateCacheTest, ASegmentFileThatIsNoRegularFileIsNamedAndLeftAlone) {
  const std::filesystem::path segment = SegmentFile(kResource);
  ASSERT_FALSE(segment.empty());
  ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(segment)));  // gone with its last cache
  const std::filesystem::path target = root_.Path() / "target";
  const struct {
    const char* name;
    std::function<void()> place;
    const char* reason;
    std::filesystem::file_type type;
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(segment.c_str(), 0640), 0); }, " is a FIFO, not a regular file",
       std::filesystem::file_type::fifo},
      {"link to nothing", [&] { std::filesystem::create_symlink(target, segment); }, " is a symbolic link",
       std::filesystem::file_type::symlink},
      {"link to a file of this user",
       [&] {
         std::ofstream(target) << "kept";
         std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
         std::filesystem::create_symlink(target, segment);
       },
       " is a symbolic link", std::filesystem::file_type::symlink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(target);
    c.place();
    const auto targetBefore = std::filesystem::status(target).type();
    const auto permissionsBefore = std::filesystem::symlink_status(segment).permissions();
    for (int attempt = 0; attempt < 2; ++attempt) {  // it stays refused
      try {
        CStateCache cache("VoltageLevel", kResource, "N1!C1");
        ADD_FAILURE() << "a cache on a " << c.name;
      } catch (const CViException& e) {
        EXPECT_EQ(e.Code(), E_IVI_CANNOT_OPEN_FILE);
        const std::string message = DescribeError(e).message;
        EXPECT_NE(message.find("Cannot open file"), std::string::npos) << message;
        EXPECT_NE(message.find(segment.string() + c.reason), std::string::npos) << message;
        EXPECT_NE(message.find(kResource), std::string::npos) << message;
      }
    }
    EXPECT_EQ(std::filesystem::symlink_status(segment).type(), c.type);
    EXPECT_EQ(std::filesystem::symlink_status(segment).permissions(), permissionsBefore);
    EXPECT_EQ(std::filesystem::status(target).type(), targetBefore);
    if (std::filesystem::is_regular_file(target)) {
      EXPECT_EQ(std::filesystem::file_size(target), 4u);
      EXPECT_EQ(std::filesystem::status(target).permissions(),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    std::filesystem::remove(segment);
  }
  // Removed by hand, the resource's caches work again.
  CStateCache cache("VoltageLevel", kResource, "N1!C1");
  EXPECT_TRUE(cache.SetReal(1.0));
}

TEST(StateCacheFullFileSystemTest, NoRoomOnTheFileSystemSaysSo) {
  os::testing::ScopedTmpfsRoot root(64 * 1024);
  if (!root.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_TRUE(root.Fill());
  try {
    CStateCache cache("VoltageLevel", kResource, "N1!C1");
    ADD_FAILURE() << "a cache without room";
  } catch (const CViException& e) {
    EXPECT_EQ(e.Code(), E_STATE_NO_ROOM);
    ASSERT_TRUE(e.Text());
    EXPECT_NE(e.Text()->find("No space left"), std::string::npos) << *e.Text();
  }
}

// A resource whose segment is full refuses the next new value, and the values
// it holds are untouched; a value given up makes room again.
TEST_F(StateCacheTest, AFullSegmentRefusesNewValues) {
  std::vector<std::unique_ptr<CStateCache>> caches;
  try {
    for (int i = 0; i < 10000; ++i) {
      caches.push_back(std::make_unique<CStateCache>("A" + std::to_string(i), kResource, "N1!C1"));
      caches.back()->SetInt(i);
    }
    ADD_FAILURE() << "no end to the segment";
  } catch (const CViException& e) {
    EXPECT_EQ(e.Code(), E_STATE_NO_ROOM);
    ASSERT_TRUE(e.Text());
    EXPECT_NE(e.Text()->find("full"), std::string::npos) << *e.Text();
  }
  EXPECT_GE(caches.size(), 864u * 2);
  bool ok = false;
  for (size_t i = 0; i < caches.size(); ++i) ASSERT_EQ(caches[i]->GetInt(ok), static_cast<int32_t>(i)) << i;
  caches.pop_back();
  CStateCache again("B", kResource, "N1!C1");
  EXPECT_FALSE(again.IsValid());
}

TEST_F(StateCacheTest, TimedValueLivesOneLifetimeFromTheFirstSet) {
  CTimeredStateCache sts("Sts", kResource, "N1!C1", kStatusCacheLifetime);
  CStateCache view("Sts", kResource, "N1!C1");  // the block as another object sees it
  const auto start = std::chrono::steady_clock::now();
  sts.SetInt(1);
  std::this_thread::sleep_for(60ms);
  sts.SetInt(2);  // does not prolong
  bool ok = false;
  if (std::chrono::steady_clock::now() - start < 90ms) {
    EXPECT_EQ(sts.GetInt(ok), 2);
    EXPECT_TRUE(ok);
  }
  // Loose timing: gone well before the second set's lifetime would end on a loaded machine.
  const auto deadline = start + 5s;
  while (view.IsValid() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(view.IsValid());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  // A new set starts a new lifetime.
  sts.SetInt(3);
  EXPECT_EQ(view.GetInt(ok), 3);
}

TEST_F(StateCacheTest, TimedValueHeldSteadyUnderLock) {
  CTimeredStateCache sts("Sts", kResource, "N1!C1", 20ms);
  sts.SetInt(5);
  sts.Lock();
  std::this_thread::sleep_for(80ms);
  bool ok = false;
  EXPECT_EQ(sts.GetInt(ok), 5);  // the expiry waits for the lock
  sts.Unlock();
  CStateCache view("Sts", kResource, "N1!C1");
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (view.IsValid() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(view.IsValid());
}

TEST_F(StateCacheTest, DestroyingATimedCacheEndsItsExpiryAndItsValue) {
  CStateCache view("Sts", kResource, "N1!C1");
  const auto start = std::chrono::steady_clock::now();
  {
    CTimeredStateCache sts("Sts", kResource, "N1!C1", 10s);
    sts.SetReal(1.5);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // joined, not waited out
  EXPECT_FALSE(view.IsValid());
}

TEST_F(StateCacheTest, ListFindsByNameWithoutCase) {
  CStateCacheList list;
  EXPECT_FALSE(list.Add(nullptr));
  list.Add(std::make_unique<CStateCache>("NodeLock", kResource));
  list.Add(std::make_unique<CStateCache>("ChannelLock", kResource));
  list.Insert(std::make_unique<CStateCache>("Sts", kResource), 1);
  list.Insert(std::make_unique<CStateCache>("Last", kResource), 99);
  ASSERT_EQ(list.Count(), 4u);
  EXPECT_EQ(list.Item(1)->Name(), "Sts");
  EXPECT_EQ(list.Item(4)->Name(), "Last");
  EXPECT_EQ(list.Item(0), nullptr);
  EXPECT_EQ(list.Item(5), nullptr);
  EXPECT_EQ(list.Find("nodelock"), list.Item(2));
  EXPECT_EQ(list.Find("Node"), nullptr);
  EXPECT_FALSE(list.Remove(5));
  EXPECT_TRUE(list.Remove(1));
  EXPECT_EQ(list.Item(1)->Name(), "NodeLock");
  list.RemoveAll();
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(StateCacheTest, ListRefusesItemsBeyondItsCapacity) {
  CNamedCollection<CStateCache, 2> list;
  EXPECT_TRUE(list.Add(std::make_unique<CStateCache>("A", kResource)));
  EXPECT_TRUE(list.Add(std::make_unique<CStateCache>("B", kResource)));
  EXPECT_FALSE(list.Add(std::make_unique<CStateCache>("C", kResource)));
  EXPECT_FALSE(list.Insert(std::make_unique<CStateCache>("D", kResource), 1));
  EXPECT_EQ(list.Count(), 2u);
}

}  // namespace
}  // namespace ivicom
