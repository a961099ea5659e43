// The control on a misbehaving line: the simulated controller served on a
// pseudo-terminal and a TCP port (and in process on GPIB and behind a
// stand-in USB-TMC device, whose catch-up is a device clear), with faults on
// one member's query. The
// faulted member fails with its numbered error (or reads the controller's
// error reply as the control defines it), and every member after it gets its
// own answer, never the answer to another query. Then two controls on one
// controller, in one process and in two: a set-point goes to the channel its
// caller addressed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "fake_usbtmc.h"
#include "host_fixture.h"
#include "served_fixture.h"
#include "os/testing/child_process.h"
#include "sim/in_process.h"
#include "sim/server.h"
#include "sim/set_points.h"
#include "visa/visa.h"

namespace rmc7300::testing {
namespace {

using namespace std::chrono_literals;


std::string Text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5f", value);
  return text;
}

// A member's outcome: its answer, or the failure's HRESULT.
struct Outcome {
  HRESULT hr = S_OK;
  std::string answer = {};
};

struct Member {
  const char* name;
  const char* query;     // the query the fault matches
  std::string expected;  // its own answer
  std::string errReply;  // how it reads the controller's reply "ERR 2"
  std::function<Outcome(CRmc7300&)> run;
};


const std::vector<Member>& Members() {
  static const std::vector<Member> members = {
      {"control register", "UNMASK?", "9", "0",
       [](CRmc7300& c) {
         int16_t v = 0;
         Outcome o{c.get_SRQUnmask(&v)};
         o.answer = std::to_string(v);
         return o;
       }},
      {"supply monitor", "VOUT?", Text(1.25), Text(0),
       [](CRmc7300& c) {
         double v = 0;
         Outcome o{SupplyOf(c, 1, 1).get_MonVoltage(&v)};
         o.answer = Text(v);
         return o;
       }},
      {"supply register", "STS?", "6", "0",
       [](CRmc7300& c) {
         int16_t v = 0;
         Outcome o{SupplyOf(c, 1, 2).get_Status(&v)};
         o.answer = std::to_string(v);
         return o;
       }},
      {"EEPROM word", "[EEPR?", "5", "0",
       [](CRmc7300& c) {
         int32_t v = 0;
         Outcome o{c.ModulesCollection()->At(2)->get_EepData(1, &v)};
         o.answer = std::to_string(v);
         return o;
       }},
      {"raw query", "[BOARD?", "02\n", "ERR 2\n",
       [](CRmc7300& c) {
         Outcome o{c.SetString("[BOARD? 3")};
         if (SUCCEEDED(o.hr)) o.hr = c.GetString(&o.answer);
         return o;
       }},
  };
  return members;
}

enum class Kind { NoReply, LateReply, Oversized, ErrReply, Silence, DropLink };

struct FaultCase {
  const char* name;
  Kind kind;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& f) { return out << f.name; }

sim::Fault MakeFault(Kind kind, const std::string& match) {
  switch (kind) {
    case Kind::NoReply: return sim::Fault::NoReply(match);
    case Kind::LateReply: return sim::Fault::StaleReply(std::chrono::milliseconds(kShortTimeoutMs * 3 / 2), match);
    case Kind::Oversized: return sim::Fault::Oversized(1 << 20, match);
    case Kind::ErrReply: return sim::Fault::ErrReply(2, match);
    case Kind::Silence: return sim::Fault::Silence(match);
    case Kind::DropLink: return sim::Fault::DropLink(match);
  }
  return sim::Fault::NoReply(match);
}

class LineFaults : public ServedControlTest,
                   public ::testing::WithParamInterface<std::tuple<Line, FaultCase>> {};

TEST_P(LineFaults, FaultedMemberFailsOrReadsItsOwnReplyAndLaterMembersGetTheirOwnAnswers) {
  const auto [line, fault] = GetParam();
  sim::Controller& model = Model(line);
  for (const Member& faulted : Members()) {
    SCOPED_TRACE(std::string("faulted member: ") + faulted.name);
    model.RestoreLink();
    model.ClearFaults();
    ASSERT_NO_FATAL_FAILURE(Connect(line));

    model.InjectFault(MakeFault(fault.kind, faulted.query));
    if (fault.kind != Kind::ErrReply) SetTimeout(kShortTimeoutMs);
    const Outcome outcome = faulted.run(*control_);
    SetTimeout(kNormalTimeoutMs);
    if (fault.kind == Kind::ErrReply) {
      EXPECT_EQ(outcome.hr, S_OK);
      EXPECT_EQ(outcome.answer, faulted.errReply);
    } else if (fault.kind == Kind::DropLink) {
      EXPECT_TRUE(outcome.hr == MessageHr(1230) || outcome.hr == MessageHr(1231)) << std::hex << outcome.hr;
    } else {
      EXPECT_EQ(outcome.hr, MessageHr(1231)) << std::hex << outcome.hr << " " << outcome.answer;
    }

    model.RestoreLink();
    // A dropped TCP connection stays dropped: later members fail, and never succeed with a wrong answer.
    const bool lineLost = fault.kind == Kind::DropLink && line == Line::Tcp;
    for (const Member& later : Members()) {
      const Outcome o = later.run(*control_);
      if (lineLost) {
        EXPECT_TRUE(FAILED(o.hr)) << later.name << " answered " << o.answer;
      } else {
        EXPECT_EQ(o.hr, S_OK) << later.name;
        EXPECT_EQ(o.answer, later.expected) << later.name;
      }
    }
  }
}

const FaultCase kFaults[] = {{"NoReply", Kind::NoReply},   {"LateReply", Kind::LateReply},
                             {"Oversized", Kind::Oversized}, {"ErrReply", Kind::ErrReply},
                             {"Silence", Kind::Silence},   {"DropLink", Kind::DropLink}};

INSTANTIATE_TEST_SUITE_P(Lines, LineFaults,
                         ::testing::Combine(::testing::Values(Line::Pty, Line::Tcp, Line::Gpib, Line::Usb),
                                            ::testing::ValuesIn(kFaults)),
                         [](const auto& param_info) {
                           return std::string(LineName(std::get<0>(param_info.param))) + std::get<1>(param_info.param).name;
                         });

// The control's own traffic on a socket is framed like the serial line.
TEST_F(ServedControlTest, SocketCommandsEndWithALineFeed) {
  ASSERT_NO_FATAL_FAILURE(Connect(Line::Tcp));
  int16_t err = -1;
  ASSERT_EQ(control_->get_Err(&err), S_OK);  // its reply: the controller has taken everything before it
  model_->ClearLog();
  ASSERT_EQ(SupplyOf(*control_, 1, 1).put_Voltage(1.5), S_OK);
  int16_t stb = -1;
  ASSERT_EQ(control_->get_Stb(&stb), S_OK);
  EXPECT_EQ(model_->ReceivedBytes(), "NODE 1;CH 1\nVSET 1.50000\n*STB?\n");
  EXPECT_DOUBLE_EQ(model_->Channel(1, 1).voltage, 1.5);
}

// On USB-TMC the control connects and identifies as on GPIB: the same
// messages, each ended by END alone, and the same replies. Only GPIB gets the
// control's own time-out; USB-TMC keeps the VISA library's.
TEST_F(ServedControlTest, ConnectOnUsbTmcIsConnectOnGpib) {
  std::vector<sim::LogEntry> logs[2];
  ViUInt32 timeouts[2] = {};
  const Line lines[2] = {Line::Gpib, Line::Usb};
  for (int i = 0; i < 2; ++i) {
    Model(lines[i]).ClearLog();
    control_ = MakeConstructed<CRmc7300>();
    ASSERT_EQ(control_->Connect(Resource(lines[i])), S_OK) << LineName(lines[i]);
    logs[i] = Model(lines[i]).Log();
    viGetAttribute(Session(), VI_ATTR_TMO_VALUE, &timeouts[i]);
  }
  ASSERT_EQ(logs[0].size(), 3u);
  EXPECT_EQ(logs[0][0].bytes, "HEAD 0");
  EXPECT_EQ(logs[0][1].bytes, "*IDN?");
  ASSERT_EQ(logs[1].size(), logs[0].size());
  for (size_t i = 0; i < logs[0].size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(logs[1][i].link, usbBus_.LinkName(usb_));
    EXPECT_EQ(logs[1][i].kind, logs[0][i].kind);
    EXPECT_EQ(logs[1][i].bytes, logs[0][i].bytes);
    EXPECT_EQ(logs[1][i].end, logs[0][i].end);
  }
  std::string model;
  ASSERT_EQ(control_->get_LegalModelName(&model), S_OK);
  EXPECT_EQ(model, "RMC7330");
  EXPECT_EQ(timeouts[0], 10000u);
  EXPECT_EQ(timeouts[1], 2000u);
}

// A set-point reaches the channel it names, each message ended by END; the
// status byte is read by its serial poll, not asked for.
TEST_F(ServedControlTest, UsbTmcSetPointAndStatusByte) {
  ASSERT_NO_FATAL_FAILURE(Connect(Line::Usb));
  sim::Controller& model = Model(Line::Usb);
  model.ClearLog();
  ASSERT_EQ(SupplyOf(*control_, 1, 2).put_Voltage(1.5), S_OK);
  int16_t stb = -1;
  ASSERT_EQ(control_->get_Stb(&stb), S_OK);
  const auto log = model.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].bytes, "NODE 1;CH 2");
  EXPECT_TRUE(log[0].end);
  EXPECT_EQ(log[1].bytes, "VSET 1.50000");
  EXPECT_TRUE(log[1].end);
  EXPECT_EQ(log[2].kind, sim::LogEntry::Kind::SerialPoll);
  EXPECT_EQ(stb, static_cast<uint8_t>(log[2].bytes[0]));
  EXPECT_DOUBLE_EQ(model.Channel(1, 2).voltage, 1.5);
  EXPECT_DOUBLE_EQ(model.Channel(1, 1).voltage, 0.0);
}

// ---------------------------------------------------------------- two controls on one controller

// A sets channel 1, B channel 2, A channel 1 again: each set-point lands on
// the channel its caller addressed.
class TwoControls : public BoardTest {
 protected:
  static void Identify(CRmc7300& control) {
    std::string name;
    ASSERT_EQ(control.ModulesCollection()->At(1)->get_ModuleName(&name), S_OK);
  }
};

TEST_F(TwoControls, InOneProcess) {
  com::ComPtr<CRmc7300> a = MakeConstructed<CRmc7300>();
  com::ComPtr<CRmc7300> b = MakeConstructed<CRmc7300>();
  ASSERT_EQ(a->Connect("SIM0::GPIB::INSTR"), S_OK);
  ASSERT_EQ(b->Connect("sim0::gpib::instr"), S_OK);  // another spelling of the same resource
  Identify(*a);
  Identify(*b);
  ASSERT_EQ(SupplyOf(*a, 1, 1).put_Voltage(1.0), S_OK);
  ASSERT_EQ(SupplyOf(*b, 1, 2).put_Voltage(2.0), S_OK);
  ASSERT_EQ(SupplyOf(*a, 1, 1).put_Voltage(3.0), S_OK);
  EXPECT_DOUBLE_EQ(Sim().Channel(1, 1).voltage, 3.0);
  EXPECT_DOUBLE_EQ(Sim().Channel(1, 2).voltage, 2.0);
  // Unchanged selection: no selection sent again.
  ClearLog();
  ASSERT_EQ(SupplyOf(*a, 1, 1).put_Voltage(4.0), S_OK);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"VSET 4.00000"}));
}

// The two controls may name the line differently: the pseudo-terminal's own
// path and a link to it (as /dev/serial/by-id names a USB adapter), or the
// socket under another board number and address spelling. The controller has
// one selection whatever the spelling, so both must keep it in one record.
TEST_F(ServedControlTest, TwoControlsInTwoProcesses) {
  const std::filesystem::path link =
      std::filesystem::temp_directory_path() / ("rmc7300-test-line-" + std::to_string(::getpid()));
  std::filesystem::create_symlink(server_->SerialResource().substr(4, server_->SerialResource().size() - 11), link);
  const std::string port = std::to_string(server_->Port());
  struct Spelling {
    const char* name;
    std::string a, b;
  };
  for (const Spelling& line : {Spelling{"pty", Resource(Line::Pty), Resource(Line::Pty)},
                               Spelling{"link to the pty", "ASRL" + link.string() + "::INSTR", Resource(Line::Pty)},
                               Spelling{"tcp", Resource(Line::Tcp), Resource(Line::Tcp)},
                               Spelling{"tcp spelled otherwise", Resource(Line::Tcp), "tcpip1::127.1::" + port + "::socket"}}) {
    SCOPED_TRACE(line.name);
    os::testing::Signal toA, toB, fromA, fromB;
    // Each child connects and identifies node 1, then runs its steps when told.
    auto child = [](const std::string& resource, os::testing::Signal& go, os::testing::Signal& done,
                    std::vector<std::pair<int, double>> steps) {
      return [&resource, &go, &done, steps] {
        com::ComPtr<CRmc7300> control = MakeConstructed<CRmc7300>();
        if (control->Connect(resource) != S_OK) return false;
        std::string name;
        if (control->ModulesCollection()->At(1)->get_ModuleName(&name) != S_OK) return false;
        done.Notify();
        for (const auto& [channel, volts] : steps) {
          if (!go.WaitFor(os::testing::kLongWait)) return false;
          if (SupplyOf(*control, 1, channel).put_Voltage(volts) != S_OK) return false;
          int16_t err = 0;  // its reply: the controller has taken the set-point
          if (control->get_Err(&err) != S_OK) return false;
          done.Notify();
        }
        return true;
      };
    };
    os::testing::ChildProcess a(child(line.a, toA, fromA, {{1, 1.0}, {1, 3.0}}));
    ASSERT_TRUE(fromA.WaitFor(os::testing::kLongWait));
    os::testing::ChildProcess b(child(line.b, toB, fromB, {{2, 2.0}}));
    ASSERT_TRUE(fromB.WaitFor(os::testing::kLongWait));
    toA.Notify();
    ASSERT_TRUE(fromA.WaitFor(os::testing::kLongWait));
    toB.Notify();
    ASSERT_TRUE(fromB.WaitFor(os::testing::kLongWait));
    toA.Notify();
    ASSERT_TRUE(fromA.WaitFor(os::testing::kLongWait));
    EXPECT_TRUE(a.Succeeded());
    EXPECT_TRUE(b.Succeeded());
    EXPECT_DOUBLE_EQ(model_->Channel(1, 1).voltage, 3.0);
    EXPECT_DOUBLE_EQ(model_->Channel(1, 2).voltage, 2.0);
    model_->Execute("*RST");
  }
  std::filesystem::remove(link);
}


// ---------------------------------------------------------------- one line, several processes

// Process A's query fails: its reply comes after A's time-out, or A is killed
// while it waits (holding the instrument mutex), or the controller falls
// silent until A has given up. Process B, connected all the while, then asks
// for another channel: it gets its own answer, never A's, on the pseudo-
// terminal (one line for both) and over TCP (a connection each).
TEST_F(ServedControlTest, AnotherProcesssUnansweredQueryNeverAnswersThisOne) {
  constexpr auto kLate = 600ms;
  enum class Fault { LateReply, KilledWhileWaiting, Silence };
  struct Case {
    const char* name;
    Fault fault;
  };
  for (const Line line : {Line::Pty, Line::Tcp}) {
    for (const Case c : {Case{"late reply", Fault::LateReply}, Case{"killed while waiting", Fault::KilledWhileWaiting},
                         Case{"silent controller", Fault::Silence}}) {
      SCOPED_TRACE(std::string(LineName(line)) + ", " + c.name);
      const bool killed = c.fault == Fault::KilledWhileWaiting;
      model_->ClearLog();
      model_->ModifyChannel(1, 2, [](sim::ChannelState& ch) { ch.measuredVoltage = 1.0; });
      Connect(line);  // B
      double volts = 0;
      ASSERT_EQ(SupplyOf(*control_, 1, 2).get_MonVoltage(&volts), S_OK);
      os::testing::Signal ready, go, asking, done;
      os::testing::ChildProcess a([&] {
        com::ComPtr<CRmc7300> control = MakeConstructed<CRmc7300>();
        if (control->Connect(Resource(line)) != S_OK) return false;
        std::string name;
        if (control->ModulesCollection()->At(1)->get_ModuleName(&name) != S_OK) return false;
        int32_t session = -1;
        control->get_hVisa(&session);
        viSetAttribute(static_cast<ViSession>(session), VI_ATTR_TMO_VALUE, killed ? kNormalTimeoutMs : kShortTimeoutMs);
        ready.Notify();
        if (!go.WaitFor(os::testing::kLongWait)) return false;
        asking.Notify();
        double theirs = 0;
        const HRESULT hr = SupplyOf(*control, 1, 1).get_MonVoltage(&theirs);
        done.Notify();
        return FAILED(hr);
      });
      ASSERT_TRUE(ready.WaitFor(os::testing::kLongWait));
      model_->InjectFault(c.fault == Fault::Silence ? sim::Fault::Silence() : sim::Fault::StaleReply(kLate, "VOUT?"));
      go.Notify();
      ASSERT_TRUE(asking.WaitFor(os::testing::kLongWait));
      if (killed) {
        // A waits for its reply once the controller has its query.
        const auto asked = [&] {
          const std::vector<std::string> messages = model_->Messages();
          return std::count(messages.begin(), messages.end(), "VOUT?") == 2;
        };
        for (const auto until = std::chrono::steady_clock::now() + kLate;
             !asked() && std::chrono::steady_clock::now() < until;)
          std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(asked());
        a.Kill();
      } else {
        ASSERT_TRUE(done.WaitFor(os::testing::kLongWait));
        EXPECT_TRUE(a.Succeeded());
      }
      std::this_thread::sleep_for(kLate);  // A's reply, if any, has come
      model_->RestoreLink();
      model_->ClearFaults();
      volts = -1;
      EXPECT_EQ(SupplyOf(*control_, 1, 2).get_MonVoltage(&volts), S_OK);
      EXPECT_DOUBLE_EQ(volts, 1.0) << "1.25 is N1!C1's, the answer A did not read";
      control_.Reset();
    }
  }
}

// Opening a session leaves the line alone: while this process asks for a
// channel's set-point again and again, another opens and closes sessions on
// the same pseudo-terminal; every answer is the set-point, and none fails.
TEST_F(ServedControlTest, SessionsOpeningOnTheLineNeverDisturbAnExchange) {
  model_->ModifyChannel(1, 1, [](sim::ChannelState& ch) { ch.measuredVoltage = 4.0; });
  Connect(Line::Pty);
  os::testing::Signal started, finished;
  os::testing::ChildProcess opener([&] {
    ViSession rm = 0;
    if (viOpenDefaultRM(&rm) < 0) return false;
    started.Notify();
    for (int i = 0; i < 100; ++i) {
      ViSession vi = 0;
      if (viOpen(rm, Resource(Line::Pty).c_str(), VI_NO_LOCK, 0, &vi) < 0) return false;
      viClose(vi);
      std::this_thread::sleep_for(2ms);
    }
    finished.Notify();
    return true;
  });
  ASSERT_TRUE(started.WaitFor(os::testing::kLongWait));
  int exchanges = 0, wrong = 0, failed = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  bool openerDone = false;
  while (!openerDone && std::chrono::steady_clock::now() < deadline) {
    double volts = -1;
    ++exchanges;
    if (FAILED(SupplyOf(*control_, 1, 1).get_MonVoltage(&volts)))
      ++failed;
    else if (volts != 4.0)
      ++wrong;
    openerDone = finished.WaitFor(0ms);
  }
  EXPECT_EQ(wrong, 0) << "of " << exchanges;
  EXPECT_EQ(failed, 0) << "of " << exchanges;
  EXPECT_TRUE(openerDone);
  EXPECT_TRUE(opener.Succeeded());
}

// Two processes, each with its own connection to one controller, set their
// own channels as fast as they can: each set-point lands on the channel its
// caller addressed, whatever order the controller took the connections' bytes
// in. Judged by replaying what the controller took, in its order. A single
// connection sends nothing more than its commands.
TEST_F(ServedControlTest, SetPointsOverTwoConnectionsLandWhereTheyWereAddressed) {
  Connect(Line::Tcp);
  int16_t err = 0;  // its reply: the controller has taken what came before
  ASSERT_EQ(SupplyOf(*control_, 1, 2).put_Voltage(2.5), S_OK);
  ASSERT_EQ(control_->get_Err(&err), S_OK);
  model_->ClearLog();
  ASSERT_EQ(SupplyOf(*control_, 1, 1).put_Voltage(1.5), S_OK);
  ASSERT_EQ(control_->get_Err(&err), S_OK);
  EXPECT_EQ(model_->Messages(), (std::vector<std::string>{"NODE 1;CH 1", "VSET 1.50000", "ERR?"}));
  control_.Reset();

  constexpr int kSetPoints = 1000;
  const std::string port = std::to_string(server_->Port());
  const std::string spellings[] = {Resource(Line::Tcp), "TCPIP0::localhost::" + port + "::SOCKET"};
  os::testing::Signal ready, go;
  auto setter = [&](const std::string& resource, int channel) {
    return [&, resource, channel] {
      com::ComPtr<CRmc7300> control = MakeConstructed<CRmc7300>();
      if (control->Connect(resource) != S_OK) return false;
      std::string name;
      if (control->ModulesCollection()->At(1)->get_ModuleName(&name) != S_OK) return false;
      ready.Notify();
      if (!go.WaitFor(os::testing::kLongWait)) return false;
      // Channel 1 gets 1.xxxx V, channel 2 gets 2.xxxx V.
      for (int i = 0; i < kSetPoints; ++i)
        if (SupplyOf(*control, 1, channel).put_Voltage(channel + i / 10000.0) != S_OK) return false;
      int16_t last = 0;  // its reply: the controller has taken every set-point
      return control->get_Err(&last) == S_OK;
    };
  };
  model_->ClearLog();
  os::testing::ChildProcess a(setter(spellings[0], 1));
  os::testing::ChildProcess b(setter(spellings[1], 2));
  ASSERT_TRUE(ready.WaitFor(os::testing::kLongWait));
  ASSERT_TRUE(ready.WaitFor(os::testing::kLongWait));
  go.Notify();
  go.Notify();
  EXPECT_TRUE(a.Succeeded());
  EXPECT_TRUE(b.Succeeded());

  int landed = 0, misdirected = 0;
  for (const sim::SetPointTaken& taken : sim::VoltageSetPointsTaken(model_->Messages())) {
    ++landed;  // channel 1 gets 1.xxxx V, channel 2 gets 2.xxxx V
    if (taken.node != 1 || taken.channel != static_cast<int>(taken.volts)) ++misdirected;
  }
  EXPECT_EQ(landed, 2 * kSetPoints);
  EXPECT_EQ(misdirected, 0) << "of " << landed;
  EXPECT_DOUBLE_EQ(model_->Channel(1, 1).voltage, 1 + (kSetPoints - 1) / 10000.0);
  EXPECT_DOUBLE_EQ(model_->Channel(1, 2).voltage, 2 + (kSetPoints - 1) / 10000.0);
}


// ---------------------------------------------------------------- service-request polling on a dead line

// The programs poll the status byte every second while connected, on their
// window's thread. Once a poll has failed, each tick only probes the line
// with a short wait: a silent controller holds the thread a fraction of a
// second per tick instead of a whole time-out, the time-out a program set
// around the tick is found unchanged after it, and SRQ fires again as soon as
// the controller answers. A poll on a line taken for alive waits at most a
// second, so not even the first failing one holds the thread a time-out.
class DeadLinePolling : public ServedControlTest, public ::testing::WithParamInterface<Line> {
 protected:
  static constexpr uint32_t kCallersTimeoutMs = 3000;  // as Node Search sets around its board reads
  static constexpr auto kLongestProbe = 1500ms;

  // One tick of the polling timer; how long it held the thread.
  std::chrono::milliseconds Tick() {
    const auto start = std::chrono::steady_clock::now();
    control_->PollSrq();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
  ViUInt32 Timeout() const {
    ViUInt32 ms = 0;
    viGetAttribute(Session(), VI_ATTR_TMO_VALUE, &ms);
    return ms;
  }
  // The status query of a poll on this line.
  static const char* StatusQuery(Line line) { return line == Line::Pty ? "SPOLL?" : "*STB?"; }
};

TEST_P(DeadLinePolling, EachTickOnASilentLineIsABriefProbeAndSrqResumesWhenTheLineAnswers) {
  const Line line = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect(line));
  com::ComPtr<EventSink> sink = com::MakeObject<EventSink>();
  ASSERT_NE(Advise(static_cast<IRmc7300*>(control_.Get()), _IRmc7300Events::kIid, sink.Get()), 0u);
  model_->SetForcedStatusBits(sim::kStbRequestService);
  SetTimeout(kCallersTimeoutMs);

  // A healthy poll: the status query alone, and the event.
  int16_t err = 0;  // its reply: the controller has taken everything before it
  ASSERT_EQ(control_->get_Err(&err), S_OK);
  model_->ClearLog();
  control_->PollSrq();
  EXPECT_EQ(model_->Messages(), std::vector<std::string>{StatusQuery(line)});
  EXPECT_EQ(sink->calls.size(), 1u);

  model_->InjectFault(sim::Fault::Silence());
  // The first failing poll waits at most a second, not the caller's time-out.
  const auto first = Tick();
  EXPECT_LE(first, kLongestProbe);
  EXPECT_EQ(Timeout(), kCallersTimeoutMs);
  std::vector<long long> held;
  for (int tick = 0; tick < 4; ++tick) {
    const auto took = Tick();
    held.push_back(took.count());
    EXPECT_LE(took, kLongestProbe) << "tick " << tick << " on the dead line";
    EXPECT_EQ(Timeout(), kCallersTimeoutMs) << "tick " << tick << " put back another time-out";
  }
  EXPECT_EQ(sink->calls.size(), 1u);
  std::printf("%s: first failing poll %lld ms, then ticks of %lld, %lld, %lld, %lld ms\n", LineName(line),
              static_cast<long long>(first.count()), held[0], held[1], held[2], held[3]);

  // The controller answers again: the next tick polls and the event fires.
  model_->RestoreLink();
  model_->ClearFaults();
  EXPECT_LE(Tick(), kLongestProbe);
  EXPECT_EQ(sink->calls.size(), 2u) << "SRQ once the line answers";
  EXPECT_EQ(Timeout(), kCallersTimeoutMs);

  // Back to normal: a poll waits its second again, so a slow answer is still
  // an answer.
  model_->InjectFault(sim::Fault::LateReply(500ms, StatusQuery(line)));
  model_->ClearLog();
  control_->PollSrq();
  EXPECT_EQ(model_->Messages(), std::vector<std::string>{StatusQuery(line)});
  EXPECT_EQ(sink->calls.size(), 3u) << "a healthy poll waits longer than a probe";
}

// A member the person starts on a line the polling takes for dead waits its
// own full time-out: the probe's short wait does not outlast the tick.
TEST_P(DeadLinePolling, AMemberOnTheDeadLineKeepsItsOwnTimeOut) {
  const Line line = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect(line));
  SetTimeout(kCallersTimeoutMs);
  model_->InjectFault(sim::Fault::Silence());
  control_->PollSrq();  // fails: the line is taken for dead
  control_->PollSrq();  // a probe
  const auto start = std::chrono::steady_clock::now();
  int16_t err = 0;
  EXPECT_EQ(control_->get_Err(&err), MessageHr(1231));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(kCallersTimeoutMs) - 100ms);
  EXPECT_EQ(Timeout(), kCallersTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(Lines, DeadLinePolling, ::testing::Values(Line::Pty, Line::Tcp),
                         [](const auto& param_info) { return std::string(LineName(param_info.param)); });

}  // namespace
}  // namespace rmc7300::testing
