// Several clients on one controller, as test engineers run them: controls in
// this process and in others, raw writes and reads beside member calls,
// programs that talk VISA directly, processes killed part way, a controller
// that falls silent. The controller is served on a pseudo-terminal (one line
// every client reads) and on a TCP port (a connection each). Every case is
// judged by what the controller holds and by the answer each client gets: no
// answer belongs to another query, no identity exchange fails on a
// controller that answers, and no exchange waits for a time-out that the
// controller did not cause.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "fake_hosts.h"
#include "os/testing/child_process.h"
#include "served_fixture.h"
#include "sim/set_points.h"

namespace rmc7300::testing {
namespace {

using namespace std::chrono_literals;
using os::testing::ChildProcess;
using os::testing::kLongWait;
using os::testing::Signal;
using Clock = std::chrono::steady_clock;

constexpr const char* kIdentity = "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n";
// What the supplies of node 1 measure: each answer tells whose it is.
constexpr double kVolts1 = 1.25;
constexpr double kVolts2 = 2.5;

// Counters that forked children add to.
struct Tally {
  std::atomic<int> exchanges{0};
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
};

class SharedTally {
 public:
  SharedTally()
      : tally_(static_cast<Tally*>(::mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {
    new (tally_) Tally();
  }
  ~SharedTally() { ::munmap(tally_, sizeof(Tally)); }
  Tally& operator*() const { return *tally_; }
  Tally* operator->() const { return tally_; }

 private:
  Tally* tally_;
};

// The voltage a member reads back from channel 1 or 2 of node 1; NaN when it failed.
double Measured(CRmc7300& control, int channel) {
  double volts = 0;
  return SUCCEEDED(SupplyOf(control, 1, channel).get_MonVoltage(&volts)) ? volts
                                                                          : std::numeric_limits<double>::quiet_NaN();
}

std::string RawExchange(CRmc7300& control, const std::string& text) {
  std::string reply;
  if (control.SetString(text) != S_OK || control.GetString(&reply) != S_OK) return "<failed>";
  return reply;
}

std::string Reply(double volts) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5f\n", volts);
  return text;
}

class SharedLineTest : public ServedControlTest, public ::testing::WithParamInterface<Line> {
 protected:
  void SetUp() override {
    ServedControlTest::SetUp();
    for (sim::Controller* model : {model_.get(), &sim::InProcess::Controller()}) {
      model->ModifyChannel(1, 1, [](sim::ChannelState& ch) { ch.measuredVoltage = kVolts1; });
      model->ModifyChannel(1, 2, [](sim::ChannelState& ch) { ch.measuredVoltage = kVolts2; });
      model->Execute("NODE 1;CH 1;VSET 3.0;NODE 1;CH 2;VSET 7.0");
    }
  }

  // Alternating members of channel 1 and 2: how many got another one's answer or failed.
  int WrongOrFailedOf(CRmc7300& control, int rounds) {
    int bad = 0;
    for (int i = 0; i < rounds; ++i) {
      const int channel = 1 + i % 2;
      if (Measured(control, channel) != (channel == 1 ? kVolts1 : kVolts2)) ++bad;
    }
    return bad;
  }
  std::string LineResource() const { return Resource(GetParam()); }
  int Count(const std::string& message) const {
    const std::vector<std::string> messages = model_->Messages();
    return static_cast<int>(std::count(messages.begin(), messages.end(), message));
  }
};

std::string LineLabel(const ::testing::TestParamInfo<Line>& info) { return LineName(info.param); }

// ---------------------------------------------------------------- raw queries left unread

// A raw identity query and a raw query after it, written and not read: in the
// same session, the member after them reads their replies first and keeps
// them for the raw reads; by a process killed before it reads, they are
// drained. No member answer is ever the previous query's.
TEST_P(SharedLineTest, RawQueriesLeftUnreadNeverPutTheMembersOneBehind) {
  Connect(GetParam());
  ASSERT_EQ(control_->SetString("*IDN?"), S_OK);
  ASSERT_EQ(control_->SetString("NODE 1;CH 2;VSET?"), S_OK);
  EXPECT_EQ(WrongOrFailedOf(*control_, 6), 0);
  std::string raw;
  ASSERT_EQ(control_->GetString(&raw), S_OK);
  EXPECT_EQ(raw, kIdentity);
  ASSERT_EQ(control_->GetString(&raw), S_OK);
  EXPECT_EQ(raw, Reply(7.0));

  Signal written;
  ChildProcess killed([&] {
    com::ComPtr<CRmc7300> control = Connected(LineResource());
    if (!control || control->SetString("*IDN?") != S_OK || control->SetString("NODE 1;CH 1;VSET?") != S_OK) return false;
    written.Notify();
    for (;;) ::pause();
  });
  ASSERT_TRUE(written.WaitFor(kLongWait));
  killed.Kill();
  EXPECT_EQ(WrongOrFailedOf(*control_, 6), 0);
}

// On every interface, the identity-query catch-up and the device clear alike.
class EveryLineTest : public SharedLineTest {};

// A raw query of several commands is one message with one reply: the member
// after it sends nothing but its own command (no identity query, no device
// clear).
TEST_P(EveryLineTest, RawJoinedQueryReadBackAddsNothingToTheNextMember) {
  Connect(GetParam());
  sim::Controller& model = Model(GetParam());
  ASSERT_EQ(RawExchange(*control_, "NODE 1;CH 1;VSET?;ISET?"), "3.00000;0.00000\n");
  model.ClearLog();
  EXPECT_EQ(Measured(*control_, 1), kVolts1);
  EXPECT_EQ(model.Messages(), (std::vector<std::string>{"NODE 1;CH 1", "VOUT?"}));
  for (const sim::LogEntry& entry : model.Log()) EXPECT_NE(entry.kind, sim::LogEntry::Kind::Clear);
}

// A raw text that ends up in the controller's selection, among other
// clients' set-points, each a process of its own.
TEST_P(SharedLineTest, PassThroughTextWithCommasLeftByAProcessThatEndedIsNoIdentityReply) {
  Connect(GetParam());
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "ended");
    Signal written;
    ChildProcess writer([&] {
      com::ComPtr<CRmc7300> control = Connected(LineResource());
      if (!control || control->SetString("[LON 1, 1, \"A,B,C,D\"") != S_OK ||
          control->SetString("[LON? 1, 1, \"A\"") != S_OK)
        return false;
      written.Notify();
      if (kill) ::pause();
      return true;
    });
    ASSERT_TRUE(written.WaitFor(kLongWait));
    if (kill)
      writer.Kill();
    else
      EXPECT_TRUE(writer.Succeeded());
    EXPECT_EQ(WrongOrFailedOf(*control_, 40), 0);
  }
}

// ---------------------------------------------------------------- another session's raw reply

// A raw exchange is two calls; another process's sessions opening, identifying
// themselves and closing in between never take its reply or make it wait
// out its time-out.
TEST_P(SharedLineTest, RawExchangesBesideSessionsOpeningAndClosing) {
  Connect(GetParam());
  SharedTally tally;
  Signal started;
  ChildProcess opener([&] {
    started.Notify();
    for (int i = 0; i < 40; ++i) {
      com::ComPtr<CRmc7300> control = Connected(LineResource());
      if (!control) ++tally->failed;
      ++tally->exchanges;
    }
    return true;
  });
  ASSERT_TRUE(started.WaitFor(kLongWait));
  int exchanges = 0, wrong = 0, failed = 0;
  for (const auto until = Clock::now() + 20s; Clock::now() < until && tally->exchanges < 40; ++exchanges) {
    const int channel = 1 + exchanges % 2;
    if (control_->SetString("NODE 1;CH " + std::to_string(channel) + ";VOUT?") != S_OK) {
      ++failed;
      continue;
    }
    std::this_thread::sleep_for(2ms);  // a program does something between its two calls
    std::string reply;
    if (control_->GetString(&reply) != S_OK)
      ++failed;
    else if (reply != Reply(channel == 1 ? kVolts1 : kVolts2))
      ++wrong;
  }
  EXPECT_TRUE(opener.Succeeded());
  EXPECT_EQ(tally->failed, 0) << "of " << tally->exchanges << " connects";
  EXPECT_EQ(wrong, 0) << "of " << exchanges;
  EXPECT_EQ(failed, 0) << "of " << exchanges;
}

// Raw clients in several processes, one of them killed between its raw query
// and its read again and again: a raw read takes its own session's reply only.
TEST_P(SharedLineTest, RawReadsTakeOnlyTheirOwnSessionsReply) {
  SharedTally tally;
  Signal ready;
  const auto rawClient = [&](int channel) {
    return [&, channel] {
      com::ComPtr<CRmc7300> control = Connected(LineResource());
      if (!control) return false;
      ready.Notify();
      const std::string query = "NODE 1;CH " + std::to_string(channel) + ";VOUT?";
      for (int i = 0; i < 150; ++i) {
        ++tally->exchanges;
        const std::string reply = RawExchange(*control, query);
        if (reply == "<failed>")
          ++tally->failed;
        else if (reply != Reply(channel == 1 ? kVolts1 : kVolts2))
          ++tally->wrong;
      }
      return true;
    };
  };
  ChildProcess one(rawClient(1));
  ChildProcess two(rawClient(2));
  ASSERT_TRUE(ready.WaitFor(kLongWait));
  ASSERT_TRUE(ready.WaitFor(kLongWait));
  for (int k = 0; k < 8; ++k) {
    Signal written;
    ChildProcess killed([&] {
      com::ComPtr<CRmc7300> control = Connected(LineResource());
      if (!control || control->SetString("NODE 1;CH 2;VOUT?") != S_OK) return false;
      written.Notify();
      for (;;) ::pause();
    });
    ASSERT_TRUE(written.WaitFor(kLongWait));
    killed.Kill();
  }
  EXPECT_TRUE(one.Succeeded());
  EXPECT_TRUE(two.Succeeded());
  EXPECT_EQ(tally->wrong, 0) << "of " << tally->exchanges;
  EXPECT_EQ(tally->failed, 0) << "of " << tally->exchanges;
}

// ---------------------------------------------------------------- without the rules

// A program that talks VISA directly (no driver, no instrument mutex) times
// out on a query whose reply then lands on the line: the next member query of
// a driver gets its own answer.
TEST_P(SharedLineTest, AVisaProgramsLateReplyNeverAnswersAMember) {
  Connect(GetParam());
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    model_->InjectFault(sim::Fault::StaleReply(200ms, "UNMASK?"));
    ChildProcess program([&] {
      ViSession rm = VI_NULL, vi = VI_NULL;
      if (viOpenDefaultRM(&rm) < 0 || viOpen(rm, LineResource().c_str(), VI_NO_LOCK, 0, &vi) < 0) return false;
      viSetAttribute(vi, VI_ATTR_TMO_VALUE, 50);
      viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
      const char query[] = "UNMASK?\n";
      ViUInt32 n = 0;
      if (viWrite(vi, reinterpret_cast<ViConstBuf>(query), sizeof query - 1, &n) < 0) return false;
      char reply[64];
      return viRead(vi, reinterpret_cast<ViBuf>(reply), sizeof reply, &n) == VI_ERROR_TMO;
    });
    EXPECT_TRUE(program.Succeeded());
    std::this_thread::sleep_for(400ms);  // its reply waits on the line by now
    EXPECT_EQ(Measured(*control_, 2), kVolts2);
  }
}

// ---------------------------------------------------------------- silence

// The controller is off for longer than a time-out while a client keeps its
// session open and polls; once it answers, every new session's identity
// exchange works at once, as does the client's own next member.
TEST_P(SharedLineTest, IdentityExchangesWorkOnceASilentControllerAnswers) {
  Connect(GetParam());
  viSetAttribute(SessionOf(*control_), VI_ATTR_TMO_VALUE, kShortTimeoutMs);
  model_->InjectFault(sim::Fault::Silence());
  EXPECT_TRUE(std::isnan(Measured(*control_, 1)));
  for (int tick = 0; tick < 4; ++tick) control_->PollSrq();  // the dead-line probes
  model_->RestoreLink();
  model_->ClearFaults();
  for (int session = 0; session < 4; ++session) {
    const auto start = Clock::now();
    com::ComPtr<CRmc7300> other = Connected(LineResource());
    EXPECT_TRUE(other) << "session " << session;
    EXPECT_LT(Clock::now() - start, 2s) << "session " << session;
  }
  EXPECT_EQ(Measured(*control_, 2), kVolts2);

  // A catch-up whose answer comes after its time-out; a new session a moment later.
  model_->InjectFault(sim::Fault::StaleReply(std::chrono::milliseconds(2 * kShortTimeoutMs), "*IDN?"));
  model_->InjectFault(sim::Fault::NoReply("VOUT?"));
  EXPECT_TRUE(std::isnan(Measured(*control_, 1)));  // its reply never comes
  EXPECT_TRUE(std::isnan(Measured(*control_, 1)));  // the catch-up's answer comes late
  std::this_thread::sleep_for(1s);
  const auto start = Clock::now();
  EXPECT_TRUE(Connected(LineResource()));
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(WrongOrFailedOf(*control_, 4), 0);
}

// An instrument that is not this controller answers the identity query: each
// Connect refuses it as the model it is (1223) at once, and none of them
// waits out a time-out. On the pseudo-terminal another client keeps its
// session on the line meanwhile (a socket's connections keep their own).
TEST_P(SharedLineTest, ForeignIdentityAnswerIsRefusedAtOnceEveryTime) {
  if (GetParam() == Line::Pty) Connect(GetParam());
  model_->ClearLog();
  sim::Fault foreign = sim::Fault::Garbage("*IDN?", -1);
  foreign.garbage = "ACME,PSU-1";
  model_->InjectFault(foreign);
  for (int attempt = 0; attempt < 3; ++attempt) {
    com::ComPtr<CRmc7300> control = MakeConstructed<CRmc7300>();
    const auto start = Clock::now();
    EXPECT_EQ(control->Connect(LineResource()), MessageHr(1223)) << "attempt " << attempt;
    EXPECT_LT(Clock::now() - start, 2s) << "attempt " << attempt;
  }
  EXPECT_EQ(Count("*IDN?"), 3);
}

INSTANTIATE_TEST_SUITE_P(Lines, SharedLineTest, ::testing::Values(Line::Pty, Line::Tcp), LineLabel);
INSTANTIATE_TEST_SUITE_P(Lines, EveryLineTest, ::testing::Values(Line::Pty, Line::Tcp, Line::Gpib, Line::Usb), LineLabel);

// ---------------------------------------------------------------- one controller, several connections

class SharedSocketTest : public SharedLineTest {};

// A raw query, then a raw text without a reply, then the raw read, while
// another connection is open: the fence after the text keeps the reply for
// the read.
TEST_F(SharedSocketTest, RawReplyBeforeAFencedTextStaysTheSessions) {
  com::ComPtr<CRmc7300> other = Connected(Resource(Line::Tcp));
  ASSERT_TRUE(other);
  Connect(Line::Tcp);
  ASSERT_EQ(control_->SetString("NODE 1;CH 1;VSET?"), S_OK);
  ASSERT_EQ(control_->SetString("NODE 1;CH 2"), S_OK);
  const auto start = Clock::now();
  std::string reply;
  ASSERT_EQ(control_->GetString(&reply), S_OK);
  EXPECT_EQ(reply, Reply(3.0));
  EXPECT_LT(Clock::now() - start, 1s);
}

// A killed client's connection no longer counts: the survivor alone sends
// its commands unfenced again.
TEST_F(SharedSocketTest, AKilledClientsConnectionIsNoLongerFenced) {
  Connect(Line::Tcp);
  Signal connected;
  ChildProcess other([&] {
    com::ComPtr<CRmc7300> control = Connected(Resource(Line::Tcp));
    if (!control) return false;
    connected.Notify();
    for (;;) ::pause();
  });
  ASSERT_TRUE(connected.WaitFor(kLongWait));
  const auto fences = [&] {
    model_->ClearLog();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(SupplyOf(*control_, 1, 1).put_Voltage(1.0 + i / 100.0), S_OK);
    return Count("*IDN?");
  };
  EXPECT_EQ(fences(), 11) << "two connections: the selection and each set-point fenced";
  other.Kill();
  EXPECT_EQ(fences(), 0) << "the other connection's process is gone";
}

// One process passes raw queries that move the selection through, another
// sets another channel of the same node: every set-point lands where it was
// addressed, judged by replaying what the controller took in its order.
TEST_F(SharedSocketTest, RawSelectionQueriesAreFencedAgainstAnotherConnectionsSetPoints) {
  constexpr int kSetPoints = 1500;
  Signal ready, go;
  ChildProcess raw([&] {
    com::ComPtr<CRmc7300> control = Connected(Resource(Line::Tcp));
    if (!control) return false;
    ready.Notify();
    if (!go.WaitFor(kLongWait)) return false;
    for (int i = 0; i < kSetPoints; ++i) {
      // Read back or left unread: both are the controller's once fenced.
      if (i % 2 == 0 ? RawExchange(*control, "NODE 2;CH 1;VSET?") == "<failed>"
                     : control->SetString("NODE 2;CH 1;VSET?") != S_OK)
        return false;
    }
    return true;
  });
  ChildProcess setter([&] {
    com::ComPtr<CRmc7300> control = Connected(Resource(Line::Tcp));
    std::string name;  // the models of node 2
    if (!control || control->ModulesCollection()->At(2)->get_ModuleName(&name) != S_OK) return false;
    ready.Notify();
    if (!go.WaitFor(kLongWait)) return false;
    for (int i = 0; i < kSetPoints; ++i)
      if (SupplyOf(*control, 2, 2).put_Voltage(2 + i / 10000.0) != S_OK) return false;
    int16_t err = 0;  // its reply: the controller has taken every set-point
    return control->get_Err(&err) == S_OK;
  });
  ASSERT_TRUE(ready.WaitFor(kLongWait));
  ASSERT_TRUE(ready.WaitFor(kLongWait));
  model_->ClearLog();
  go.Notify();
  go.Notify();
  EXPECT_TRUE(raw.Succeeded());
  EXPECT_TRUE(setter.Succeeded());
  int landed = 0, misplaced = 0;
  for (const sim::SetPointTaken& taken : sim::VoltageSetPointsTaken(model_->Messages())) {
    ++landed;
    if (taken.node != 2 || taken.channel != 2) ++misplaced;
  }
  EXPECT_EQ(landed, kSetPoints);
  EXPECT_EQ(misplaced, 0) << "of " << landed;
}

// A host name that resolves to the IPv6 loopback first and to 127.0.0.1,
// where the controller listens: its sessions and those that spell the
// address meet on one line, so their set-points are fenced against each other.
TEST_F(SharedSocketTest, ClientsSpellingTheAddressAndANameOfItMeetOnOneLine) {
  const std::string port = std::to_string(server_->Port());
  const std::string byName = "TCPIP0::" + std::string(fake_hosts::DualStackHost()) + "::" + port + "::SOCKET";
  com::ComPtr<CRmc7300> named = Connected(byName);
  ASSERT_TRUE(named);
  Connect(Line::Tcp);
  EXPECT_EQ(named->Session().LineKey(), control_->Session().LineKey());
  model_->ClearLog();
  ASSERT_EQ(SupplyOf(*named, 1, 1).put_Voltage(1.5), S_OK);
  EXPECT_EQ(Count("*IDN?"), 2) << "another connection reaches the controller: the selection and the set-point fenced";
}

}  // namespace
}  // namespace rmc7300::testing
