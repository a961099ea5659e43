// The shared selection record and the catch-up exchange.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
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

// ---------------------------------------------------------------- the line's rules

constexpr const char* kIdentity = "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05";

// A controller at the end of a line, answering each message that asks with
// one reply (the answers of a compound message joined with ";"), in order.
// A slow controller holds its replies back, in order, until they are
// released; a silent one takes messages and answers none.
struct FakeController {
  std::map<std::string, std::string> answers = {{"VSET?", "1.50000"}, {"ISET?", "0.50000"},   {"VOUT?", "3.00000"},
                                                {"IOUT?", "0.25000"}, {"[LON? 1, 1, \"A\"", "A,B,C,D"}};
  std::string identity = kIdentity;
  std::vector<std::string> received;  // messages as they came
  std::deque<std::string> line;       // replies that wait to be read
  std::deque<std::string> held;       // replies on their way, late (every later one comes after them)
  bool silent = false;
  bool slow = false;
  int holdNext = 0;                   // the next replies come late
  // Held replies that arrive when the controller receives a message (before
  // its own reply): that many, or all of them (-1, and it is prompt again).
  std::deque<std::pair<std::string, int>> releaseOn;

  void Receive(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      if (end > start) Message(text.substr(start, end - start));
      start = end + 1;
    }
  }
  void Message(std::string_view message) {
    received.emplace_back(message);
    if (!releaseOn.empty() && releaseOn.front().first == message) {
      Release(releaseOn.front().second);
      releaseOn.pop_front();
    }
    if (silent) return;
    std::string reply;
    bool asked = false;
    size_t start = 0;
    for (;;) {
      size_t end = message.find(';', start);
      const std::string command(message.substr(start, end == std::string_view::npos ? end : end - start));
      if (command.find('?') != std::string::npos) {
        if (asked) reply += ";";
        asked = true;
        const bool idn = command == "*IDN?" || command == "IDN?";
        reply += idn ? identity : answers.count(command) ? answers[command] : "ERR 1";
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    if (!asked) return;
    if (slow || holdNext > 0 || !held.empty()) {
      if (holdNext > 0) --holdNext;
      held.push_back(reply + "\n");
    } else {
      line.push_back(reply + "\n");
    }
  }
  void Release(int count = -1) {
    if (count < 0) slow = false;
    for (; !held.empty() && count != 0; --count) {
      line.push_back(held.front());
      held.pop_front();
    }
  }
};

struct TimedOut {};
struct RuleFailed {
  LineFailure why;
};

// One session's view of the controller: the serial line's framing, reads up
// to the line feed, a read of an empty line times out at once.
class FakePort final : public LinePort {
 public:
  explicit FakePort(FakeController& controller) : c_(controller) {}
  void Send(std::string_view message) override { c_.Receive(std::string(message) + "\n"); }
  std::string_view ReadReply() override {
    bool whole = false;
    reply_ = ReadPiece(1024, whole);
    if (!whole) throw TimedOut{};
    return reply_;
  }
  std::string ReadPiece(size_t count, bool& whole) override {
    if (c_.line.empty()) throw TimedOut{};
    std::string& front = c_.line.front();
    std::string piece = front.substr(0, count);
    front.erase(0, piece.size());
    if (front.empty()) c_.line.pop_front();
    whole = piece.ends_with('\n');
    return piece;
  }
  void DiscardInput() override { c_.line.clear(); }
  void DeviceClear() override {
    c_.line.clear();
    c_.held.clear();
  }
  uint32_t TimeoutMs() override { return timeoutMs_; }
  void SetTimeoutMs(uint32_t ms) override { timeoutMs_ = ms; }
  [[noreturn]] void Fail(LineFailure why) override { throw RuleFailed{why}; }

 private:
  FakeController& c_;
  std::string reply_;
  uint32_t timeoutMs_ = 40;
};

constexpr const char* kFailed = "<failed>";  // what an exchange that failed got

// Two sessions of one serial line (the same record, as two processes have),
// and the exchanges a transcript makes on them.
class LineBench {
 public:
  std::string Query(LineSync& line, std::string_view query) {
    FakePort port(controller_);
    try {
      return std::string(line.Query(port, query));
    } catch (...) {
      return kFailed;
    }
  }
  std::string Identify(LineSync& line, std::string_view query = "*IDN?") {
    FakePort port(controller_);
    try {
      return std::string(line.IdentityQuery(port, query));
    } catch (...) {
      return kFailed;
    }
  }
  void RawWrite(LineSync& line, std::string_view text) {
    FakePort port(controller_);
    line.RawWrite(port, text, [&] { controller_.Receive(text); });
  }
  std::string RawRead(LineSync& line, size_t count = 1024) {
    FakePort port(controller_);
    bool whole = false;
    try {
      return line.RawRead(port, count, whole);
    } catch (...) {
      return kFailed;
    }
  }
  size_t Sent(std::string_view message) const {
    return static_cast<size_t>(std::count(controller_.received.begin(), controller_.received.end(), message));
  }
  FakeController& Controller() { return controller_; }
  LineSync& A() { return a_; }
  LineSync& B() { return b_; }

 protected:
  os::testing::ScopedStateRoot root_{false};
  FakeController controller_;
  LineSync a_ = LineSync::ForLine("ASRL@TEST:1", LineKind::Shared);
  LineSync b_ = LineSync::ForLine("ASRL@TEST:1", LineKind::Shared);
};

class LineRulesTest : public ::testing::Test, public LineBench {};

std::string Line(std::string_view reply) { return std::string(reply) + "\n"; }

// Each transcript is judged by the reply each exchange gets, in order.
struct Transcript {
  const char* name;
  std::function<std::vector<std::string>(LineBench&)> run;
  std::vector<std::string> expected;
};

void PrintTo(const Transcript& transcript, std::ostream* out) { *out << transcript.name; }

class Transcripts : public LineRulesTest, public ::testing::WithParamInterface<Transcript> {};

TEST_P(Transcripts, EveryQueryGetsItsOwnReply) { EXPECT_EQ(GetParam().run(*this), GetParam().expected); }

const Transcript kTranscripts[] = {
    {"RawJoinedQueryIsOneReply",
     [](LineBench& t) {
       // One message, two queries: one reply. The member after it sends
       // nothing of the rules' own.
       t.RawWrite(t.A(), "NODE 1;CH 1;VSET?;ISET?\n");
       std::vector<std::string> got{t.RawRead(t.A()), t.Query(t.A(), "VOUT?")};
       got.push_back(std::to_string(t.Controller().received.size()));
       return got;
     },
     {Line("1.50000;0.50000"), "3.00000\n", "2"}},
    {"IdentityQueryAndAnotherLeftUnreadAreKeptForTheRawReads",
     [](LineBench& t) {
       t.RawWrite(t.A(), "*IDN?\n");
       t.RawWrite(t.A(), "VSET?\n");
       return std::vector<std::string>{t.Query(t.A(), "VOUT?"), t.Query(t.A(), "IOUT?"), t.RawRead(t.A()),
                                       t.RawRead(t.A())};
     },
     {"3.00000\n", "0.25000\n", Line(kIdentity), "1.50000\n"}},
    {"IdentityQueryAndAnotherLeftByASessionThatEnded",
     [](LineBench& t) {
       {
         LineSync gone = LineSync::ForLine("ASRL@TEST:1", LineKind::Shared);
         t.RawWrite(gone, "*IDN?\n");
         t.RawWrite(gone, "VSET?\n");
       }
       return std::vector<std::string>{t.Query(t.B(), "VOUT?"), t.Query(t.B(), "IOUT?")};
     },
     {"3.00000\n", "0.25000\n"}},
    {"AnotherSessionsRawReplyIsWaitedForThenDropped",
     [](LineBench& t) {
       // A leaves its reply unread past its time-out: B waits, then the line
       // catches up and B gets its own answer; A's reply is nobody's.
       t.RawWrite(t.A(), "VSET?\n");
       return std::vector<std::string>{t.Query(t.B(), "VOUT?"), t.RawRead(t.A())};
     },
     {"3.00000\n", kFailed}},
    {"IdentityReplyReadInPieces",
     [](LineBench& t) {
       t.RawWrite(t.A(), "*IDN?\n");
       std::vector<std::string> got{t.RawRead(t.A(), 10), t.RawRead(t.A(), 10), t.Query(t.A(), "VOUT?"),
                                    t.RawRead(t.A(), 40)};
       got.push_back(std::to_string(t.Sent("*IDN?")));
       return got;
     },
     {"VANDREL EL", "ECTRONICS ", "3.00000\n", Line(std::string(kIdentity).substr(20)), "1"}},
    {"TwoStraysAndATimeOut",
     [](LineBench& t) {
       // A slow controller: a query and two catch-ups time out. Their late
       // replies arrive while the next exchange is under way; the catch-up
       // stops at the first identity reply, the other two are strays.
       t.Controller().slow = true;
       std::vector<std::string> got{t.Query(t.A(), "VSET?"), t.Query(t.B(), "VOUT?"), t.Query(t.A(), "IOUT?")};
       t.Controller().releaseOn = {{"*IDN?", 2}, {"ISET?", -1}};
       got.push_back(t.Query(t.B(), "ISET?"));
       got.push_back(t.Query(t.A(), "VOUT?"));
       got.push_back(std::to_string(t.Sent("*IDN?")));
       return got;
     },
     {kFailed, kFailed, kFailed, "0.50000\n", "3.00000\n", "3"}},
    {"SilenceLongerThanACatchUp",
     [](LineBench& t) {
       // Identity exchanges fail while the controller is silent; once it
       // answers, every one of them works.
       t.Controller().silent = true;
       std::vector<std::string> got{t.Query(t.A(), "VSET?")};
       for (int i = 0; i < 4; ++i) got.push_back(t.Identify(i % 2 ? t.A() : t.B()));
       t.Controller().silent = false;
       for (int i = 0; i < 4; ++i) got.push_back(t.Identify(i % 2 ? t.A() : t.B(), "HEAD 0;IDN?"));
       got.push_back(t.Query(t.B(), "VSET?"));
       return got;
     },
     {kFailed, kFailed, kFailed, kFailed,
      kFailed, Line(kIdentity), Line(kIdentity), Line(kIdentity), Line(kIdentity), "1.50000\n"}},
    {"ForeignIdentityAnswer",
     [](LineBench& t) {
       // Another maker's instrument: its answer comes back as it is, and the
       // line stays in step; after a time-out its identity text ends the
       // catch-up.
       t.Controller().identity = "ACME,PSU-1,42,2.0";
       std::vector<std::string> got{t.Identify(t.A()), t.Identify(t.B())};
       t.Controller().holdNext = 1;
       got.push_back(t.Query(t.A(), "VSET?"));
       t.Controller().Release();
       got.push_back(t.Identify(t.B()));
       got.push_back(t.Query(t.B(), "VOUT?"));
       return got;
     },
     {"ACME,PSU-1,42,2.0\n", "ACME,PSU-1,42,2.0\n", kFailed, "ACME,PSU-1,42,2.0\n", "3.00000\n"}},
    {"ForeignInstrumentOutOfStepBeforeItsIdentityWasRead",
     [](LineBench& t) {
       // Nothing read its identity yet when an exchange fails: the catch-up
       // takes its answer to the identity query once the line falls quiet
       // after it.
       t.Controller().identity = "ACME,PSU-1";
       t.Controller().holdNext = 1;
       std::vector<std::string> got{t.Query(t.A(), "VSET?")};
       t.Controller().Release();
       got.push_back(t.Query(t.B(), "VOUT?"));
       got.push_back(t.Query(t.A(), "IOUT?"));
       got.push_back(std::to_string(t.Sent("*IDN?")));
       return got;
     },
     {kFailed, "3.00000\n", "0.25000\n", "1"}},
    {"ReplyWithThreeCommasIsNoIdentity",
     [](LineBench& t) {
       // A pass-through text with commas, left by a session that ended and
       // still on its way, is no identity reply: the catch-up reads past it.
       t.Controller().slow = true;
       {
         LineSync gone = LineSync::ForLine("ASRL@TEST:1", LineKind::Shared);
         t.RawWrite(gone, "[LON 1, 1, \"A,B,C,D\"\n");
         t.RawWrite(gone, "[LON? 1, 1, \"A\"\n");
       }
       t.Controller().releaseOn = {{"*IDN?", -1}};
       return std::vector<std::string>{t.Query(t.B(), "VOUT?"), t.Query(t.B(), "IOUT?"),
                                       t.Query(t.A(), "[LON? 1, 1, \"A\"")};
     },
     {"3.00000\n", "0.25000\n", "A,B,C,D\n"}},
    {"LateAnswerWaitingBeforeAQueryIsDropped",
     [](LineBench& t) {
       // A program without these rules left an answer on the line.
       t.Controller().line.push_back("2.00000\n");
       return std::vector<std::string>{t.Query(t.A(), "VSET?")};
     },
     {"1.50000\n"}},
};

INSTANTIATE_TEST_SUITE_P(Rules, Transcripts, ::testing::ValuesIn(kTranscripts),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(RawMessagesTest, OneReplyPerMessageThatAsksOutsideQuotes) {
  struct Case {
    const char* text;
    std::vector<bool> asks;  // per asking message: asks for the identity
  };
  for (const Case& c : {Case{"NODE 1;CH 1;VSET?;ISET?\n", {false}}, Case{"*idn?\nVSET?\n", {true, false}},
                        Case{"[LON 1, 1, \"A?B\"\n", {}}, Case{"VSET 1.0\nCH 2", {}}, Case{"HEAD 0;IDN?", {true}},
                        Case{"VSET?\n\nISET?", {false, false}}}) {
    EXPECT_EQ(MessagesIn(c.text).asksIdentity, c.asks) << c.text;
  }
}

TEST(IdentityReplyTest, ByWhatTheControllerSaysNotByCommas) {
  EXPECT_TRUE(IsControllerIdentity(kIdentity));
  EXPECT_TRUE(IsControllerIdentity(std::string(kIdentity) + "\r\n"));
  EXPECT_FALSE(IsControllerIdentity("A,B,C,D"));
  EXPECT_FALSE(IsControllerIdentity("VANDREL ELECTRONICS CORP.,PSU9,1,1.0"));
  EXPECT_FALSE(IsControllerIdentity("ERR 1,2,3"));
}

// A socket shared with another live connection: a command is fenced, and a
// raw reply that comes before the fence's answer stays the session's.
TEST_F(LineRulesTest, SharedSocketFencesAndKeepsTheRawReply) {
  LineSync mine = LineSync::ForLine("TCPIP@[127.0.0.1]:1", LineKind::Socket);
  FakePort port(controller_);
  mine.Command(port, "VSET 1.00000");
  EXPECT_EQ(Sent("*IDN?"), 0u) << "alone on the line: no fence";

  LineSync other = LineSync::ForLine("TCPIP@[127.0.0.1]:1", LineKind::Socket);
  EXPECT_TRUE(mine.OthersConnected());
  RawWrite(mine, "VSET?\n");
  RawWrite(mine, "NODE 1;CH 2\n");
  EXPECT_EQ(Sent("*IDN?"), 2u);
  EXPECT_EQ(RawRead(mine), "1.50000\n");
  other.End();
  EXPECT_FALSE(mine.OthersConnected());
}

// A connection of a process that ended counts no more.
TEST_F(LineRulesTest, KilledClientsConnectionCountsNoMore) {
  LineSync mine = LineSync::ForLine("TCPIP@[127.0.0.1]:2", LineKind::Socket);
  Signal connected;
  ChildProcess child([&] {
    LineSync theirs = LineSync::ForLine("TCPIP@[127.0.0.1]:2", LineKind::Socket);
    connected.Notify();
    for (;;) ::pause();
    return true;
  });
  ASSERT_TRUE(connected.WaitFor(kLongWait));
  EXPECT_TRUE(mine.OthersConnected());
  child.Kill();
  EXPECT_FALSE(mine.OthersConnected());
}

}  // namespace
}  // namespace instrument
