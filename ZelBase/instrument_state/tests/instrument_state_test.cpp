// The shared selection record and the catch-up exchange.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "instrument_state/line_sync.h"
#include "instrument_state/selection_record.h"
#include "os/testing/child_process.h"
#include "os/testing/scoped_state_root.h"

namespace instrument {
namespace {

using os::testing::ChildProcess;
using os::testing::kLongWait;
using os::testing::Signal;

class SelectionRecordTest : public ::testing::Test {
 protected:
  os::testing::ScopedStateRoot root_{false};
};

TEST(ResourceNameKey, SpellingsOfOneResourceMeetAndDevicePathsKeepTheirCase) {
  struct Case { const char* given; const char* key; };
  for (const Case c : {Case{"  gpib0::1::instr ", "GPIB0::1::INSTR"},
                       Case{"tcpip0::127.0.0.1::5025::socket", "TCPIP0::127.0.0.1::5025::SOCKET"},
                       Case{"asrl/dev/ttyUSB0::instr", "ASRL/dev/ttyUSB0::INSTR"},
                       Case{"ASRL/dev/pts/3", "ASRL/dev/pts/3"},
                       Case{"asrl1::instr", "ASRL1::INSTR"}}) {
    EXPECT_EQ(NormalisedResourceName(c.given), c.key) << c.given;
  }
}

TEST_F(SelectionRecordTest, ClientsOfOneResourceShareItOthersDoNot) {
  SelectionRecord a = SelectionRecord::ForResource("GPIB0::1::INSTR");
  SelectionRecord b = SelectionRecord::ForResource("gpib0::1::instr");
  SelectionRecord other = SelectionRecord::ForResource("GPIB0::2::INSTR");
  ASSERT_TRUE(a.Shared());
  EXPECT_EQ(a.Get(), Selection{});  // a new record knows nothing
  a.Set({3, 2});
  EXPECT_EQ(b.Get(), (Selection{3, 2}));
  EXPECT_EQ(other.Get(), Selection{});
  b.ForgetChannel();
  EXPECT_EQ(a.Get(), (Selection{3, 0}));
  a.SetNode(36);
  EXPECT_EQ(b.Get(), (Selection{36, 0}));
  b.Forget();
  EXPECT_EQ(a.Get(), Selection{});

  SelectionRecord own;  // no resource yet: its own
  own.Set({1, 1});
  EXPECT_FALSE(own.Shared());
  EXPECT_EQ(a.Get(), Selection{});
}

TEST_F(SelectionRecordTest, AnotherProcessSeesTheLastSelection) {
  SelectionRecord mine = SelectionRecord::ForResource("ASRL/dev/pts/9::INSTR");
  mine.Set({5, 1});
  Signal selected;
  ChildProcess child([&] {
    SelectionRecord theirs = SelectionRecord::ForResource("ASRL/dev/pts/9::INSTR");
    if (theirs.Get() != Selection{5, 1}) return false;
    theirs.Set({7, 4});
    selected.Notify();
    return true;
  });
  ASSERT_TRUE(selected.WaitFor(kLongWait));
  EXPECT_EQ(mine.Get(), (Selection{7, 4}));
  EXPECT_TRUE(child.Succeeded());
}

// A serial device named by its path and by a link to it is one line with one
// record; the in-process simulated controller is one per process.
TEST_F(SelectionRecordTest, ClientsOfOneLineShareItWhateverTheSpelling) {
  const int pty = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(pty, 0);
  const std::filesystem::path link =
      std::filesystem::temp_directory_path() / ("instrument-state-test-line-" + std::to_string(::getpid()));
  std::filesystem::create_symlink(::ptsname(pty), link);
  SelectionRecord byPath = SelectionRecord::ForResource(SelectionKey("ASRL" + std::string(::ptsname(pty)) + "::INSTR"));
  SelectionRecord byLink = SelectionRecord::ForResource(SelectionKey("ASRL" + link.string() + "::INSTR"));
  byPath.Set({4, 2});
  EXPECT_EQ(byLink.Get(), (Selection{4, 2}));
  std::filesystem::remove(link);
  ::close(pty);

  const std::string simulated = SelectionKey("SIM0::GPIB::INSTR");
  EXPECT_EQ(SelectionKey("SIM0::USB::INSTR"), simulated);  // one model behind every bus
  ChildProcess child([&] { return SelectionKey("SIM0::GPIB::INSTR") != simulated; });
  EXPECT_TRUE(child.Succeeded());
}

// ---------------------------------------------------------------- catch-up

// A line of replies in order; reading an empty line is a time-out.
struct FakeLine {
  std::deque<std::string> replies;
  std::vector<std::string> sent;
  bool answersIdentity = true;

  void Send(std::string_view text) {
    sent.emplace_back(text);
    if (text == LineSync::kQuery && answersIdentity) replies.push_back("VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05");
  }
  std::string Read() {
    if (replies.empty()) throw std::runtime_error("time-out");
    std::string r = replies.front();
    replies.pop_front();
    return r;
  }
};

bool CatchUp(LineSync& sync, FakeLine& line) {
  return sync.CatchUp([&](std::string_view t) { line.Send(t); }, [&] { return line.Read(); });
}

TEST(LineSyncTest, DropsWhatAFailedExchangeLeftUpToItsOwnAnswer) {
  LineSync sync;
  FakeLine line;
  EXPECT_TRUE(CatchUp(sync, line));  // in step: no traffic
  EXPECT_TRUE(line.sent.empty());

  sync.MarkOutOfStep();
  line.replies = {"1.50000", "0001"};  // late answers of failed queries
  EXPECT_TRUE(CatchUp(sync, line));
  EXPECT_TRUE(sync.InStep());
  EXPECT_EQ(line.sent, (std::vector<std::string>{"*IDN?"}));
  EXPECT_TRUE(line.replies.empty());
}

constexpr const char* kIdentity = "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05";

TEST(LineSyncTest, QueryIsNotRepeatedWhileStaleRepliesStillCome) {
  LineSync sync;
  FakeLine line;
  line.answersIdentity = false;
  sync.MarkOutOfStep();
  line.replies = {"7"};
  EXPECT_THROW(CatchUp(sync, line), std::runtime_error);  // a stale reply, then nothing
  line.replies = {"8"};
  EXPECT_THROW(CatchUp(sync, line), std::runtime_error);
  EXPECT_EQ(line.sent.size(), 1u);
  EXPECT_FALSE(sync.InStep());
  // The answer comes late: the next catch-up takes it and sends nothing.
  line.replies = {"9", kIdentity};
  EXPECT_TRUE(CatchUp(sync, line));
  EXPECT_EQ(line.sent.size(), 1u);
  EXPECT_FALSE(sync.TakeStray(kIdentity));
}

// A controller that went silent lost the query: after an attempt in which
// nothing came, another goes out, and the first one's answer, should it come
// after all, is dropped instead of answering a later query.
TEST(LineSyncTest, LostQueryIsSentAgainAndItsLateAnswerDropped) {
  LineSync sync;
  FakeLine line;
  line.answersIdentity = false;
  sync.MarkOutOfStep();
  EXPECT_THROW(CatchUp(sync, line), std::runtime_error);
  line.answersIdentity = true;
  EXPECT_TRUE(CatchUp(sync, line));
  EXPECT_EQ(line.sent.size(), 2u);
  EXPECT_FALSE(sync.TakeStray("12.50000"));
  EXPECT_TRUE(sync.TakeStray(kIdentity));
  EXPECT_FALSE(sync.TakeStray(kIdentity));  // only as many as were owed
}

// A controller that stayed silent through several catch-ups lost their
// queries: once it answers, the answers counted as still owed never come. The
// first identity reply dropped as such that nothing follows was the client's
// own: that exchange fails, and nothing more is owed, so the next one works
// instead of every later identity exchange dropping its own answer.
TEST(LineSyncTest, AnswersOwedToQueriesLostInASilenceAreOwedNoLonger) {
  LineSync sync;
  FakeLine line;
  line.answersIdentity = false;
  sync.MarkOutOfStep();
  for (int attempt = 0; attempt < 5; ++attempt) EXPECT_THROW(CatchUp(sync, line), std::runtime_error);
  line.answersIdentity = true;
  EXPECT_TRUE(CatchUp(sync, line));  // owes four more
  // An identity exchange: its answer is taken for a stray, then nothing comes.
  EXPECT_TRUE(sync.TakeStray(kIdentity));
  sync.MarkOutOfStep();  // its read timed out
  line.replies.clear();
  EXPECT_TRUE(CatchUp(sync, line));
  EXPECT_FALSE(sync.TakeStray(kIdentity));  // the next exchange keeps its answer
}

TEST(LineSyncTest, FloodedLineIsNotInStep) {
  LineSync sync;
  FakeLine line;
  sync.MarkOutOfStep();
  line.replies.assign(LineSync::kMaxStaleReplies, "ERR 1,2,3");
  EXPECT_FALSE(CatchUp(sync, line));
  EXPECT_FALSE(sync.InStep());
  sync.MarkInStep();  // a device clear
  EXPECT_TRUE(CatchUp(sync, line));
}

}  // namespace
}  // namespace instrument
