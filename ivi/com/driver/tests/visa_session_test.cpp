// The VISA COM session: opening through either resource manager, the set-up
// of each interface in order, framing, the reading of numbers, and a
// misbehaving line (late and oversized replies, a silent instrument) against
// a scripted session; then the real VISA COM server and the simulator's
// byte log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "com/activation.h"
#include "com/errorinfo.h"
#include "fake_instrument.h"
#include "ivibase/ivi_status.h"
#include "ivibase/vi_exception.h"
#include "visa_session.h"
#include "os/testing/scoped_state_root.h"
#include "sim/in_process.h"
#include "sim/server.h"

namespace ivicom {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeInstrument;
using testing::FakeResourceManager;

// The HRESULT that `call` throws, S_OK when it throws nothing.
template <class F>
HRESULT CodeOf(F&& call) {
  try {
    call();
  } catch (const CViException& e) {
    return e.Code();
  }
  return S_OK;
}

class ScriptedSession : public ::testing::Test {
 protected:
  ScriptedSession()
      : instrument_(com::MakeObject<FakeInstrument>()),
        manager_(com::MakeObject<FakeResourceManager>(instrument_)),
        session_([this](std::string_view progId, com::ComPtr<visacom::IResourceManager>& rm) {
          progIds_.emplace_back(progId);
          if (failingProgIds_.count(std::string(progId))) return REGDB_E_CLASSNOTREG;
          rm = com::ComPtr<visacom::IResourceManager>(manager_.Get());
          return S_OK;
        }) {}

  // Opens and sets up as Initialize does; the call log starts after it.
  void OpenAs(int16_t interfaceType) {
    instrument_->interfaceType = interfaceType;
    session_.Open("FAKE0::INSTR");
    session_.SetUpInterface();
    instrument_->calls.clear();
  }
  // The instrument answers every query `<word>?` from the table.
  void Answer(std::vector<std::pair<std::string, std::string>> replies) {
    instrument_->responder = [replies](const std::string& message) -> std::optional<std::string> {
      for (const auto& [query, reply] : replies)
        if (message == query + "\n") return reply;
      return std::nullopt;
    };
  }

  com::ComPtr<FakeInstrument> instrument_;
  com::ComPtr<FakeResourceManager> manager_;
  std::vector<std::string> progIds_;
  std::set<std::string> failingProgIds_;
  CVisaSession session_;
};

TEST_F(ScriptedSession, OpensThroughTheFallbackResourceManager) {
  failingProgIds_ = {"VISA.GlobalRM"};
  session_.Open("FAKE0::INSTR");
  EXPECT_THAT(progIds_, ElementsAre("VISA.GlobalRM", "AgilentRM.SRMCls"));
  EXPECT_THAT(manager_->opens, ElementsAre("FAKE0::INSTR|0|2000|"));
  EXPECT_TRUE(session_.IsOpen());
  EXPECT_EQ(session_.InterfaceType(), visacom::INTF_ASRL);
}

TEST_F(ScriptedSession, OpenFailures) {
  failingProgIds_ = {"VISA.GlobalRM", "AgilentRM.SRMCls"};
  EXPECT_EQ(CodeOf([&] { session_.Open("FAKE0::INSTR"); }), visacom::E_VISA_SYSTEM_ERROR);
  failingProgIds_.clear();
  manager_->openResult = visacom::E_VISA_RSRC_NFOUND;
  EXPECT_EQ(CodeOf([&] { session_.Open("FAKE0::INSTR"); }), visacom::E_VISA_RSRC_NFOUND);
  EXPECT_FALSE(session_.IsOpen());
  EXPECT_EQ(session_.InterfaceType(), -1);
}

TEST_F(ScriptedSession, NothingWorksBeforeOpen) {
  EXPECT_EQ(CodeOf([&] { session_.Write("HEAD 0"); }), visacom::E_VISA_INV_OBJECT);
  EXPECT_EQ(CodeOf([&] { session_.Read(); }), visacom::E_VISA_INV_OBJECT);
  EXPECT_EQ(CodeOf([&] { session_.DeviceClear(); }), visacom::E_VISA_INV_OBJECT);
  EXPECT_EQ(CodeOf([&] { session_.QueryReal("VSET?"); }), visacom::E_VISA_INV_OBJECT);
  session_.Close();  // harmless
}

struct SetUpCase {
  const char* name;
  int16_t interfaceType;
  std::set<std::string> failing;
  std::vector<std::string> calls;
  HRESULT result;
};

TEST_F(ScriptedSession, SetUpByInterfaceInOrder) {
  const SetUpCase cases[] = {
      {"gpib", visacom::INTF_GPIB, {}, {"Readdressing=-1", "Clear", "Timeout=10000", "TermCharEnabled=-1"}, S_OK},
      {"gpib without readdressing",
       visacom::INTF_GPIB,
       {"Readdressing", "Clear"},
       {"Readdressing=-1", "Clear", "Timeout=10000", "TermCharEnabled=-1"},
       S_OK},
      {"serial",
       visacom::INTF_ASRL,
       {},
       {"BaudRate=19200", "DataBits=8", "StopBits=10", "Parity=0", "FlowControl=1", "Timeout=10000",
        "TermCharEnabled=-1"},
       S_OK},
      {"serial with a refused setting",
       visacom::INTF_ASRL,
       {"DataBits"},
       {"BaudRate=19200", "DataBits=8", "StopBits=10", "Parity=0", "FlowControl=1", "Timeout=10000",
        "TermCharEnabled=-1"},
       S_OK},
      {"usb", visacom::INTF_USB, {"Clear"}, {"Clear", "Timeout=10000", "TermCharEnabled=-1"}, S_OK},
      {"socket", visacom::INTF_TCPIP, {}, {"Timeout=10000", "TermCharEnabled=-1"}, S_OK},
      {"time-out refused", visacom::INTF_TCPIP, {"Timeout"}, {"Timeout=10000"}, static_cast<HRESULT>(0x8004001D)},
      {"line end refused",
       visacom::INTF_USB,
       {"TermCharEnabled"},
       {"Clear", "Timeout=10000", "TermCharEnabled=-1"},
       static_cast<HRESULT>(0x8004001D)},
  };
  for (const SetUpCase& c : cases) {
    instrument_->interfaceType = c.interfaceType;
    instrument_->failing = c.failing;
    session_.Open("FAKE0::INSTR");
    instrument_->calls.clear();
    EXPECT_EQ(CodeOf([&] { session_.SetUpInterface(); }), c.result) << c.name;
    EXPECT_THAT(instrument_->calls, ElementsAreArray(c.calls)) << c.name;
  }
}

TEST_F(ScriptedSession, FramingAndNumberFormats) {
  OpenAs(visacom::INTF_GPIB);
  session_.Write("HEAD 0");
  session_.WriteReal("VSET", 5, 1.5);
  session_.WriteReal("OVSET", 2, 12.345, "V");
  session_.WriteInt("NODE", 3);
  session_.WriteInt("CH", -2, ";X");
  EXPECT_EQ(CodeOf([&] { session_.WriteReal("VSET", 5, std::numeric_limits<double>::quiet_NaN()); }),
            E_IVI_INVALID_VALUE);
  EXPECT_EQ(CodeOf([&] { session_.WriteReal("VSET", 5, -std::numeric_limits<double>::infinity()); }),
            E_IVI_INVALID_VALUE);
  EXPECT_THAT(instrument_->calls, ElementsAre("Write HEAD 0\n", "Write VSET 1.50000\n", "Write OVSET 12.35V\n",
                                              "Write NODE 3\n", "Write CH -2;X\n"));
}

TEST_F(ScriptedSession, NumbersInTheCLocaleWhateverTheProcessLocale) {
  const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (german == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
  OpenAs(visacom::INTF_ASRL);
  Answer({{"VSET?", "12.50000\n"}});
  session_.WriteReal("VSET", 5, 1.5);
  const double value = session_.QueryReal("VSET?");
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(instrument_->calls.front(), "Write VSET 1.50000\n");
  EXPECT_EQ(value, 12.5);
}

struct Fails {
  HRESULT code;
};

struct ReplyCase {
  const char* reply;
  std::variant<int32_t, Fails> asInt;
  std::variant<double, Fails> asReal;  // NaN: a quiet NaN
};

TEST_F(ScriptedSession, RepliesReadAsNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ReplyCase cases[] = {
      {"", 0, 0.0},  // END alone
      {"\n", 0, 0.0},
      {"12.50000\n", 12, 12.5},
      {"12.9\n", 12, 12.9},
      {"-12.9\n", -12, -12.9},
      {" +3e2V\n", 300, 300.0},
      {"ERR 4\n", 0, nan},
      {"Err 4\n", 0, 0.0},  // only the upper-case letters are an error reply
      {"VSET 1.5\n", 0, 0.0},
      {"2147483647\n", 2147483647, 2147483647.0},
      {"-2147483648.7\n", std::numeric_limits<int32_t>::min(), -2147483648.7},
      {"2147483648\n", Fails{E_IVI_UNEXPECTED_RESPONSE}, 2147483648.0},
      {"1e400\n", Fails{E_IVI_UNEXPECTED_RESPONSE}, Fails{E_IVI_UNEXPECTED_RESPONSE}},
      {"-1e400\n", Fails{E_IVI_UNEXPECTED_RESPONSE}, Fails{E_IVI_UNEXPECTED_RESPONSE}},
  };
  OpenAs(visacom::INTF_ASRL);
  for (const ReplyCase& c : cases) {
    Answer({{"Q?", c.reply}});
    int32_t intValue = 0;
    const HRESULT intCode = CodeOf([&] { intValue = session_.QueryInt("Q?"); });
    if (std::holds_alternative<Fails>(c.asInt)) {
      EXPECT_EQ(intCode, std::get<Fails>(c.asInt).code) << '"' << c.reply << '"';
    } else {
      EXPECT_EQ(intCode, S_OK) << '"' << c.reply << '"';
      EXPECT_EQ(intValue, std::get<int32_t>(c.asInt)) << '"' << c.reply << '"';
    }
    double realValue = 0;
    const HRESULT realCode = CodeOf([&] { realValue = session_.QueryReal("Q?"); });
    if (std::holds_alternative<Fails>(c.asReal)) {
      EXPECT_EQ(realCode, std::get<Fails>(c.asReal).code) << '"' << c.reply << '"';
    } else if (std::isnan(std::get<double>(c.asReal))) {
      EXPECT_TRUE(std::isnan(realValue)) << '"' << c.reply << '"';
    } else {
      EXPECT_EQ(realCode, S_OK) << '"' << c.reply << '"';
      EXPECT_DOUBLE_EQ(realValue, std::get<double>(c.asReal)) << '"' << c.reply << '"';
    }
  }
}

// The empty reply of the table: the instrument sends nothing at all and
// the read times out; that is a failure, not 0.
TEST_F(ScriptedSession, ATimeOutIsNeverAValue) {
  OpenAs(visacom::INTF_ASRL);
  EXPECT_EQ(CodeOf([&] { session_.QueryInt("Q?"); }), visacom::E_VISA_TMO);
  EXPECT_TRUE(session_.OutOfStep());
}

// After a time-out the late reply lands on the line; the next query must
// get its own answer, never the late one.
TEST_F(ScriptedSession, LateReplyNeverAnswersTheNextQuery) {
  for (int16_t type : {visacom::INTF_ASRL, visacom::INTF_TCPIP, visacom::INTF_GPIB, visacom::INTF_USB}) {
    OpenAs(type);
    Answer({{"*IDN?", "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n"}, {"B?", "5\n"}});
    instrument_->onTimeout = [this] {
      instrument_->Deliver("7\n");  // the answer to A?, too late
      instrument_->onTimeout = nullptr;
    };
    EXPECT_EQ(CodeOf([&] { session_.QueryInt("A?"); }), visacom::E_VISA_TMO) << type;
    EXPECT_EQ(session_.QueryInt("B?"), 5) << type;
    EXPECT_FALSE(session_.OutOfStep());
    // A device clear where the bus has one; elsewhere input that waits is
    // dropped before each query, and the catch-up reads up to the identity.
    const bool clears = type == visacom::INTF_GPIB || type == visacom::INTF_USB;
    const std::vector<std::string> expected =
        clears ? std::vector<std::string>{"Write A?\n", "Read 257", "Clear", "Write B?\n", "Read 257"}
               : std::vector<std::string>{"DiscardInput", "Write A?\n",   "Read 257",     "DiscardInput",
                                          "Write *IDN?\n", "Read 65536",   "DiscardInput", "Write B?\n",
                                          "Read 257"};
    EXPECT_THAT(instrument_->calls, ElementsAreArray(expected)) << type;
  }
}

// An instrument that stays silent: each exchange catches up with a fresh
// identity query, which fails too, and the command after it is not sent; the
// line stays out of step until it answers. Identity answers that come late
// are dropped wherever they turn up.
TEST_F(ScriptedSession, SilentInstrumentKeepsFailing) {
  OpenAs(visacom::INTF_ASRL);
  EXPECT_EQ(CodeOf([&] { session_.QueryInt("A?"); }), visacom::E_VISA_TMO);
  EXPECT_EQ(CodeOf([&] { session_.QueryInt("B?"); }), visacom::E_VISA_TMO);
  EXPECT_EQ(CodeOf([&] { session_.Write("OUT 1"); }), visacom::E_VISA_TMO);
  EXPECT_THAT(instrument_->calls,
              ElementsAre("DiscardInput", "Write A?\n", "Read 257", "DiscardInput", "Write *IDN?\n", "Read 65536",
                          "DiscardInput", "Write *IDN?\n", "Read 65536"));
  EXPECT_TRUE(session_.OutOfStep());
  // It answers again, every identity query late.
  const std::string identity = "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n";
  instrument_->Deliver(identity);
  instrument_->Deliver(identity);
  Answer({{"*IDN?", identity}, {"B?", "5\n"}, {"C?", "6\n"}});
  EXPECT_EQ(session_.QueryInt("B?"), 5);
  EXPECT_EQ(session_.QueryInt("C?"), 6);
  EXPECT_FALSE(session_.OutOfStep());
}

TEST_F(ScriptedSession, OversizedReplyIsAnErrorAndIsDropped) {
  OpenAs(visacom::INTF_ASRL);
  const std::string fits(255, '1');
  const std::string tooLong(256, '2');
  const std::string huge(100000, '3');
  Answer({{"FITS?", fits + "\n"},
          {"LONG?", tooLong + "\n"},
          {"HUGE?", huge + "\n"},
          {"B?", "5\n"},
          {"*IDN?", "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n"}});
  session_.Write("FITS?");
  EXPECT_EQ(session_.Read(), fits + "\n");
  // Read to its end and dropped; the line catches up before the next query
  // all the same.
  EXPECT_EQ(CodeOf([&] { session_.QueryInt("LONG?"); }), E_IVI_UNEXPECTED_RESPONSE);
  EXPECT_TRUE(session_.OutOfStep());
  EXPECT_EQ(session_.QueryInt("B?"), 5);
  EXPECT_EQ(CodeOf([&] { session_.QueryReal("HUGE?"); }), E_IVI_UNEXPECTED_RESPONSE);
  EXPECT_TRUE(instrument_->pending.empty());
  EXPECT_EQ(session_.QueryInt("B?"), 5);
  EXPECT_FALSE(session_.OutOfStep());
}

TEST_F(ScriptedSession, CloseOnceAndOpenAgain) {
  OpenAs(visacom::INTF_ASRL);
  session_.Close();
  session_.Close();
  EXPECT_FALSE(session_.IsOpen());
  EXPECT_THAT(instrument_->calls, ElementsAre("Close"));
  instrument_->failing = {"Close"};
  session_.Open("FAKE0::INSTR");
  session_.Close();  // a failing close is ignored
  EXPECT_FALSE(session_.IsOpen());
}

// ---------------------------------------------------------------- the real server

class SimulatedSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(init_.Result()));
    sim::InProcess::Enable();
  }
  void TearDown() override {
    session_.Close();
    sim::InProcess::Disable();
    com::TakeErrorDescription();
  }
  sim::Controller& Model() { return sim::InProcess::Controller(); }
  void Open(const char* resource) {
    session_.Open(resource);
    session_.SetUpInterface();
    Model().ClearLog();
  }

  // Opens with a short time-out and gives channel 1 of node 1 the set-points
  // 1.5 V and 0.25 A.
  void OpenWithChannelOne(const char* resource, int32_t timeoutMs) {
    Open(resource);
    session_.Message()->put_Timeout(timeoutMs);
    session_.WriteInt("NODE", 1);
    session_.WriteInt("CH", 1);
    session_.WriteReal("VSET", 5, 1.5);
    session_.WriteReal("ISET", 5, 0.25);
  }

  os::testing::ScopedStateRoot root_{true};
  com::ScopedCoInitialize init_;
  CVisaSession session_;
};

TEST_F(SimulatedSession, GpibIsClearedAndFramedWithALineFeed) {
  session_.Open("sim0::gpib");  // any spelling names the caches by the standard one
  session_.SetUpInterface();
  session_.Write("HEAD 0");
  const auto log = Model().Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, sim::LogEntry::Kind::Clear);
  EXPECT_EQ(log[1].kind, sim::LogEntry::Kind::Received);
  EXPECT_EQ(log[1].bytes, "HEAD 0\n");
  EXPECT_TRUE(log[1].end);
  EXPECT_EQ(session_.ResourceName(), "SIM0::GPIB::INSTR");
}

TEST_F(SimulatedSession, SerialLineIsSetUpBeforeTheTimeOut) {
  session_.Open(sim::InProcess::kSerialResource);
  session_.SetUpInterface();
  com::ComPtr<visacom::ISerial> serial;
  ASSERT_EQ(com::QueryInterface(session_.Message(), serial.Put()), S_OK);
  int32_t baud = 0, timeout = 0;
  int16_t bits = 0, stop = 0, parity = -1, flow = 0;
  serial->get_BaudRate(&baud);
  serial->get_DataBits(&bits);
  serial->get_StopBits(&stop);
  serial->get_Parity(&parity);
  serial->get_FlowControl(&flow);
  session_.Message()->get_Timeout(&timeout);
  EXPECT_EQ(baud, 19200);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(stop, visacom::ASRL_STOP_ONE);
  EXPECT_EQ(parity, visacom::ASRL_PAR_NONE);
  EXPECT_EQ(flow, visacom::ASRL_FLOW_XON_XOFF);
  EXPECT_EQ(timeout, 10000);
  EXPECT_TRUE(Model().Log().empty());  // no clear on a serial line
}

TEST_F(SimulatedSession, QueriesAnswerThemselvesAfterATimeOut) {
  for (const char* resource : {sim::InProcess::kSerialResource, sim::InProcess::kGpibResource}) {
    OpenWithChannelOne(resource, 200);
    Model().InjectFault(sim::Fault::NoReply("VSET?"));
    EXPECT_EQ(CodeOf([&] { session_.QueryReal("VSET?"); }), visacom::E_VISA_TMO) << resource;
    EXPECT_EQ(session_.QueryReal("ISET?"), 0.25) << resource;
    EXPECT_EQ(session_.QueryReal("VSET?"), 1.5) << resource;
    session_.Close();
  }
}

// A controller that answers late (its reply queued before later ones) and
// one whose reply runs on far past the count: the next query still gets its
// own answer, on a serial line (catch-up exchange) and on GPIB (device clear).
TEST_F(SimulatedSession, StaleAndOversizedRepliesNeverAnswerAnotherQuery) {
  using namespace std::chrono_literals;
  for (const char* resource : {sim::InProcess::kSerialResource, sim::InProcess::kGpibResource}) {
    OpenWithChannelOne(resource, 300);
    Model().InjectFault(sim::Fault::StaleReply(500ms, "VSET?"));
    EXPECT_EQ(CodeOf([&] { session_.QueryReal("VSET?"); }), visacom::E_VISA_TMO) << resource;
    EXPECT_EQ(session_.QueryReal("ISET?"), 0.25) << resource;
    Model().InjectFault(sim::Fault::Oversized(100000, "VSET?"));
    EXPECT_EQ(CodeOf([&] { session_.QueryReal("VSET?"); }), E_IVI_UNEXPECTED_RESPONSE) << resource;
    EXPECT_EQ(session_.QueryReal("ISET?"), 0.25) << resource;
    EXPECT_EQ(session_.QueryReal("VSET?"), 1.5) << resource;
    session_.Close();
  }
}

// The real serial and socket paths: rmc7300-sim's pseudo-terminal and TCP
// port (127.0.0.1). Both are framed like a serial line, and a lost reply is
// caught up with before the next query.
TEST_F(SimulatedSession, PseudoTerminalAndSocketAreFramedAsASerialLine) {
  auto model = std::make_shared<sim::Controller>();
  sim::ServerOptions options;
  options.tcp = true;
  sim::Server server(model, options);
  for (const std::string& resource : {server.SerialResource(), server.TcpResource()}) {
    session_.Open(resource);
    session_.SetUpInterface();
    session_.Message()->put_Timeout(300);
    session_.WriteInt("NODE", 2);
    session_.WriteInt("CH", 1);
    session_.WriteReal("VSET", 5, 2.5);
    EXPECT_EQ(session_.QueryReal("VSET?"), 2.5) << resource;
    model->InjectFault(sim::Fault::NoReply("VSET?"));
    EXPECT_EQ(CodeOf([&] { session_.QueryReal("VSET?"); }), visacom::E_VISA_TMO) << resource;
    EXPECT_EQ(session_.QueryInt("CH?"), 1) << resource;
    session_.Close();
  }
  server.Stop();
}

TEST_F(SimulatedSession, ErrReplyIsNaNForRealsOnly) {
  Open(sim::InProcess::kUsbResource);
  Model().InjectFault(sim::Fault::ErrReply(2, "VSET?"));
  EXPECT_TRUE(std::isnan(session_.QueryReal("VSET?")));
  Model().InjectFault(sim::Fault::ErrReply(2, "DIN?"));
  EXPECT_EQ(session_.QueryInt("DIN?"), 0);
  EXPECT_THAT(Model().Messages(), ElementsAre("VSET?", "DIN?"));
}

TEST_F(SimulatedSession, UnknownResourceIsNotFound) {
  EXPECT_EQ(CodeOf([&] { session_.Open("ASRL/dev/null/rmc7300-absent::INSTR"); }), visacom::E_VISA_RSRC_NFOUND);
  EXPECT_FALSE(session_.IsOpen());
}

}  // namespace
}  // namespace ivicom
