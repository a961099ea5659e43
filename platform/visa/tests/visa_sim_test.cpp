// The VISA C interface against the in-process simulated controller: framing
// per interface type, reads (END, termination character, count, time-out),
// status byte, fault injection, handles, attributes and the resource search.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "sim/in_process.h"
#include "visa/visa.h"
#include "visa_test_util.h"

using namespace visa_test;
using std::chrono::milliseconds;

namespace {

// Fixture: the simulator is enabled before the default manager opens, and every session from Open
// belongs to rm_, so TearDown's one close ends them all.
class SimSession : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::InProcess::Enable();
    ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
  }
  void TearDown() override { viClose(rm_); }

  // A failed open is reported through EXPECT rather than ASSERT, so the test keeps running with
  // VI_NULL and later calls fail with a status instead of stopping.
  ViSession Open(const char* name) {
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm_, name, VI_NO_LOCK, 0, &vi), VI_SUCCESS) << name;
    return vi;
  }
  // Every SIM0 name is served by this one controller, so its state, log and injected faults carry
  // across the sessions of a test.
  sim::Controller& Model() { return sim::InProcess::Controller(); }

  ViSession rm_ = VI_NULL;
};

// One simulated interface under test: its name, the interface type it must report, and whether it
// behaves as a serial line, with no END, where callers append a line feed and reads need the
// termination character.
struct Kind {
  const char* resource;
  ViUInt16 interfaceType;
  bool serial;
};

class EachKind : public SimSession, public ::testing::WithParamInterface<Kind> {
 protected:
  // Commands as the callers frame them: serial ones end with a line feed.
  std::string Command(const std::string& text) const { return GetParam().serial ? text + "\n" : text; }
  // On the serial kind a read ends only at the count, the termination character or the time-out,
  // so the termination character is enabled. The 2000 ms time-out restates the default checked in
  // the attribute test.
  ViSession OpenReady() {
    ViSession vi = Open(GetParam().resource);
    if (GetParam().serial) viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000);
    return vi;
  }
};

// Each test below runs once per simulated interface, named Gpib, Serial or Usb.
INSTANTIATE_TEST_SUITE_P(Interfaces, EachKind,
                         ::testing::Values(Kind{"SIM0::GPIB::INSTR", VI_INTF_GPIB, false},
                                           Kind{"SIM0::ASRL::INSTR", VI_INTF_ASRL, true},
                                           Kind{"SIM0::USB::INSTR", VI_INTF_USB, false}),
                         [](const auto& param_info) { return std::string(param_info.param.serial ? "Serial" : param_info.param.interfaceType == VI_INTF_GPIB ? "Gpib" : "Usb"); });

TEST_P(EachKind, ReportsItsInterfaceTypeAndName) {
  ViSession vi = Open(GetParam().resource);
  EXPECT_EQ(Attribute<ViUInt16>(vi, VI_ATTR_INTF_TYPE), GetParam().interfaceType);
  EXPECT_EQ(StringAttribute(vi, VI_ATTR_RSRC_NAME), GetParam().resource);
  // All three simulated names sit on interface number 0.
  EXPECT_EQ(Attribute<ViUInt16>(vi, VI_ATTR_INTF_NUM), 0);
}

TEST_P(EachKind, WriteFramesTheMessageForTheBus) {
  ViSession vi = OpenReady();
  Model().ClearLog();
  ViUInt32 written = 0;
  ASSERT_EQ(WriteText(vi, Command("*CLS"), &written), VI_SUCCESS);
  EXPECT_EQ(written, Command("*CLS").size());
  auto log = Model().Log();
  ASSERT_EQ(log.size(), 1u);
  // GPIB and USB: the four characters, the last with END; serial: nothing added, no END.
  EXPECT_EQ(log[0].bytes, Command("*CLS"));
  EXPECT_EQ(log[0].end, !GetParam().serial);
  EXPECT_EQ(Model().Messages(), std::vector<std::string>{"*CLS"});
}

TEST_P(EachKind, QueryReadsOneReplyWithItsLineEnd) {
  ViSession vi = OpenReady();
  ASSERT_EQ(WriteText(vi, Command("HEAD 0;*IDN?")), VI_SUCCESS);
  // 32767 is larger than any reply here, so the read ends at END on GPIB and USB, or at the line
  // feed on serial, and the statuses differ only by that.
  auto r = ReadText(vi, 32767);
  EXPECT_EQ(r.status, GetParam().serial ? VI_SUCCESS_TERM_CHAR : VI_SUCCESS);
  EXPECT_EQ(r.text, "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05\n");
}

// The first three commands send no reply, and the query that follows must report the voltage just
// set. Channel(1, 2) checks that OUT 1 reached node 1, channel 2.
TEST_P(EachKind, SupplyRoundTrip) {
  ViSession vi = OpenReady();
  for (const char* cmd : {"NODE 1;CH 2", "VSET 12.50000", "OUT 1"}) ASSERT_EQ(WriteText(vi, Command(cmd)), VI_SUCCESS);
  ASSERT_EQ(WriteText(vi, Command("VSET?")), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi).text, "12.50000\n");
  EXPECT_TRUE(Model().Channel(1, 2).output);
}

// The model's status bits are forced so the expected byte is known. A serial line has no poll, so
// the byte is asked for with the *STB? query, and the other kinds use a serial poll that sends no
// message.
TEST_P(EachKind, StatusByteByPollOrByQuery) {
  ViSession vi = OpenReady();
  Model().SetForcedStatusBits(0x40);
  Model().ClearLog();
  ViUInt16 stb = 0;
  ASSERT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
  EXPECT_EQ(stb, 0x40);
  auto log = Model().Log();
  ASSERT_FALSE(log.empty());
  if (GetParam().serial) {
    EXPECT_EQ(Model().Messages(), std::vector<std::string>{"*STB?"});
    EXPECT_EQ(log[0].bytes, "*STB?\n");
  } else {
    EXPECT_EQ(log[0].kind, sim::LogEntry::Kind::SerialPoll);
    EXPECT_TRUE(Model().Messages().empty());
  }
}

// The reply to *IDN? is held for 800 ms, against a read time-out of 100 ms. After the 1000 ms
// sleep that reply has arrived, and the next query, UNMASK?, must still read its own answer, 0,
// never the stale identity.
TEST_P(EachKind, LateReplyOfATimedOutQueryNeverAnswersTheNextOne) {
  ViSession vi = OpenReady();
  viSetAttribute(vi, VI_ATTR_TMO_VALUE, 100);
  Model().InjectFault(sim::Fault::LateReply(milliseconds(800), "*IDN?"));
  ASSERT_EQ(WriteText(vi, Command("*IDN?")), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi).status, VI_ERROR_TMO);
  std::this_thread::sleep_for(milliseconds(1000));  // the late reply is due now
  viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000);
  ASSERT_EQ(WriteText(vi, Command("UNMASK?")), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi).text, "0\n");
}

TEST_P(EachKind, InjectedRepliesReachTheCaller) {
  ViSession vi = OpenReady();
  // Each fault applies to the query it names. The VSET? query gets an error reply with code 4, and
  // the next ERR? query gets garbled text.
  Model().InjectFault(sim::Fault::ErrReply(4, "VSET?"));
  Model().InjectFault(sim::Fault::Garbage("ERR?"));
  ASSERT_EQ(WriteText(vi, Command("VSET?")), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi).text, "ERR 4\n");
  ASSERT_EQ(WriteText(vi, Command("ERR?")), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi).text, "#~%&garbled reply?!\n");
  // The garbled query still ran (and cleared the error register); the faults are used up.
  ASSERT_EQ(WriteText(vi, Command("ERR?")), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi).text, "0\n");
}

// A query that gets no reply leaves the read empty after the 150 ms time-out, with no partial
// text.
TEST_P(EachKind, NoReplyTimesOutWithNothingRead) {
  ViSession vi = OpenReady();
  viSetAttribute(vi, VI_ATTR_TMO_VALUE, 150);
  Model().InjectFault(sim::Fault::NoReply());
  ASSERT_EQ(WriteText(vi, Command("*IDN?")), VI_SUCCESS);
  auto r = ReadText(vi);
  EXPECT_EQ(r.status, VI_ERROR_TMO);
  EXPECT_EQ(r.text, "");
}

// A dropped link fails the way each bus would. GPIB finds no listener on write; USB fails both
// write and read with an I/O error; serial accepts the bytes and the read times out. After
// RestoreLink the same session works again.
TEST_P(EachKind, DroppedLinkFailsLikeTheBusAndRecovers) {
  ViSession vi = OpenReady();
  viSetAttribute(vi, VI_ATTR_TMO_VALUE, 150);
  Model().InjectFault(sim::Fault::DropLink());
  ViStatus write = WriteText(vi, Command("*IDN?"));
  auto read = ReadText(vi);
  switch (GetParam().interfaceType) {
    case VI_INTF_GPIB:
      EXPECT_EQ(write, VI_ERROR_NLISTENERS);
      break;
    case VI_INTF_USB:
      EXPECT_EQ(write, VI_ERROR_IO);
      EXPECT_EQ(read.status, VI_ERROR_IO);
      break;
    default:  // a serial line takes the bytes; nobody answers
      EXPECT_EQ(write, VI_SUCCESS);
      EXPECT_EQ(read.status, VI_ERROR_TMO);
  }
  Model().RestoreLink();
  viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000);
  ASSERT_EQ(WriteText(vi, Command("*IDN?")), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi).text.substr(0, 8), "VANDREL ");
}

// A count of 7 stops the read after VANDREL with VI_SUCCESS_MAX_CNT. The next read returns the
// remaining 40 characters up to END.
TEST_F(SimSession, ReadStopsAtTheCountAndContinuesWithTheRest) {
  ViSession vi = Open("SIM0::GPIB::INSTR");
  ASSERT_EQ(WriteText(vi, "*IDN?"), VI_SUCCESS);
  auto first = ReadText(vi, 7);
  EXPECT_EQ(first.status, VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(first.text, "VANDREL");
  auto rest = ReadText(vi);
  EXPECT_EQ(rest.status, VI_SUCCESS);
  EXPECT_EQ(rest.text, " ELECTRONICS CORP.,RMC7330,0012345,1.05\n");
}

// The reply is two bytes, and the END on the second falls exactly at the count, so END wins and
// the status is plain success rather than VI_SUCCESS_MAX_CNT.
TEST_F(SimSession, ReadEndingExactlyAtTheCountWithEndIsPlainSuccess) {
  ViSession vi = Open("SIM0::GPIB::INSTR");
  ASSERT_EQ(WriteText(vi, "UNMASK?"), VI_SUCCESS);
  auto r = ReadText(vi, 2);  // "0\n" with END on the line feed
  EXPECT_EQ(r.status, VI_SUCCESS);
  EXPECT_EQ(r.text, "0\n");
}

// Even on GPIB, an enabled termination character ends the read at the first comma in the reply,
// before END.
TEST_F(SimSession, EnabledTerminationCharacterEndsAGpibRead) {
  ViSession vi = Open("SIM0::GPIB::INSTR");
  viSetAttribute(vi, VI_ATTR_TERMCHAR, ',');
  viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  ASSERT_EQ(WriteText(vi, "*IDN?"), VI_SUCCESS);
  auto r = ReadText(vi);
  EXPECT_EQ(r.status, VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(r.text, "VANDREL ELECTRONICS CORP.,");
}

// Without the termination character, a serial read of 10 waits for 10 bytes. Only two come, so it
// times out after 150 ms and still returns those two bytes.
TEST_F(SimSession, SerialReadWithoutTerminationCharacterWaitsForTheCount) {
  ViSession vi = Open("SIM0::ASRL::INSTR");
  viSetAttribute(vi, VI_ATTR_TMO_VALUE, 150);
  ASSERT_EQ(WriteText(vi, "UNMASK?\n"), VI_SUCCESS);
  auto r = ReadText(vi, 10);  // "0\n" has no END on a serial line
  EXPECT_EQ(r.status, VI_ERROR_TMO);
  EXPECT_EQ(r.text, "0\n");
}

// The first write, sent without END, leaves NODE 3 open. The second, sent with END, completes it,
// so the model sees one message, NODE 3;CH 4, and selects channel 4.
TEST_F(SimSession, GpibWithoutEndLeavesTheMessageOpen) {
  ViSession vi = Open("SIM0::GPIB::INSTR");
  viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE);
  Model().ClearLog();
  ASSERT_EQ(WriteText(vi, "NODE 3"), VI_SUCCESS);
  EXPECT_TRUE(Model().Messages().empty());
  viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_TRUE);
  ASSERT_EQ(WriteText(vi, ";CH 4"), VI_SUCCESS);
  EXPECT_EQ(Model().Messages(), std::vector<std::string>{"NODE 3;CH 4"});
  EXPECT_EQ(Model().SelectedChannel(), 4);
}

// After the clear the pending reply is gone: the read times out, and the last logged event is the
// clear.
TEST_F(SimSession, ClearDropsAPendingReply) {
  ViSession vi = Open("SIM0::USB::INSTR");
  viSetAttribute(vi, VI_ATTR_TMO_VALUE, 150);
  ASSERT_EQ(WriteText(vi, "*IDN?"), VI_SUCCESS);
  ASSERT_EQ(viClear(vi), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi).status, VI_ERROR_TMO);
  EXPECT_EQ(Model().Log().back().kind, sim::LogEntry::Kind::Clear);
}

// A value written through the GPIB name is read back through the serial name, so both reach the
// same model state.
TEST_F(SimSession, AllThreeNamesReachOneModel) {
  ViSession gpib = Open("SIM0::GPIB::INSTR");
  ViSession serial = Open("SIM0::ASRL::INSTR");
  viSetAttribute(serial, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  ASSERT_EQ(WriteText(gpib, "UNMASK 16"), VI_SUCCESS);
  ASSERT_EQ(WriteText(serial, "UNMASK?\n"), VI_SUCCESS);
  EXPECT_EQ(ReadText(serial).text, "16\n");
}

// ---- Handles -----------------------------------------------------------------

TEST_F(SimSession, ClosedAndStaleHandlesAreRefusedWithoutEffect) {
  // A closed handle is refused by every call with VI_ERROR_INV_OBJECT, and none of these calls
  // reaches the model, so the log stays empty. Closing VI_NULL gives a warning, not an error.
  ViSession vi = Open("SIM0::GPIB::INSTR");
  ASSERT_EQ(viClose(vi), VI_SUCCESS);
  Model().ClearLog();
  ViUInt16 stb = 0;
  ViUInt32 tmo = 0;
  EXPECT_EQ(WriteText(vi, "*RST"), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(ReadText(vi).status, VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viReadSTB(vi, &stb), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viClear(vi), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 5), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, &tmo), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viClose(vi), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viClose(0xDEADBEEF), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viClose(VI_NULL), VI_WARN_NULL_OBJECT);
  EXPECT_TRUE(Model().Log().empty());
}

// Across 50 rounds, each new session and manager handle must differ from every handle seen before,
// including rm_, even after the earlier ones are closed.
TEST_F(SimSession, HandlesAreNeverReused) {
  std::set<ViSession> seen{rm_};
  for (int i = 0; i < 50; ++i) {
    ViSession vi = Open("SIM0::USB::INSTR");
    EXPECT_TRUE(seen.insert(vi).second);
    viClose(vi);
    ViSession rm = VI_NULL;
    viOpenDefaultRM(&rm);
    EXPECT_TRUE(seen.insert(rm).second);
    viClose(rm);
  }
}

// Closing rm_ invalidates its session, its find list and rm_ itself. A session opened through the
// other manager keeps working.
TEST_F(SimSession, ClosingAManagerClosesOnlyItsOwnSessionsAndLists) {
  ViSession other = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&other), VI_SUCCESS);
  ViSession mine = Open("SIM0::GPIB::INSTR");
  ViSession theirs = VI_NULL;
  ASSERT_EQ(viOpen(other, "SIM0::GPIB::INSTR", VI_NO_LOCK, 0, &theirs), VI_SUCCESS);
  ViFindList list = VI_NULL;
  ViUInt32 count = 0;
  char desc[256];
  ASSERT_EQ(viFindRsrc(rm_, "SIM0::?*", &list, &count, desc), VI_SUCCESS);

  ASSERT_EQ(viClose(rm_), VI_SUCCESS);
  EXPECT_EQ(WriteText(mine, "*CLS"), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viFindNext(list, desc), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viOpen(rm_, "SIM0::GPIB::INSTR", VI_NO_LOCK, 0, &mine), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(WriteText(theirs, "*CLS"), VI_SUCCESS);
  viClose(other);
  // rm_ is reset to VI_NULL so TearDown's close takes the null-object warning path instead of
  // closing a dead handle.
  rm_ = VI_NULL;
}

// Sessions used from several threads while others open and close sessions
// and a whole manager goes away under a running thread.
TEST_F(SimSession, ConcurrentSessionsAndClosing) {
  // The victim thread uses a session whose manager is closed while the thread runs. It must end on
  // VI_ERROR_INV_OBJECT, and the loop bound only stops it if the close never comes.
  ViSession doomedRm = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&doomedRm), VI_SUCCESS);
  ViSession doomed = VI_NULL;
  ASSERT_EQ(viOpen(doomedRm, "SIM0::USB::INSTR", VI_NO_LOCK, 0, &doomed), VI_SUCCESS);
  std::atomic<bool> doomedFailedCleanly{false};
  std::thread victim([&] {
    for (int i = 0; i < 100000; ++i) {
      ViStatus s = WriteText(doomed, "UNMASK?");
      if (s == VI_ERROR_INV_OBJECT) {
        doomedFailedCleanly = true;
        return;
      }
      ReadText(doomed);
    }
  });
  std::vector<std::thread> workers;
  std::atomic<int> wrongReplies{0};
  // Four workers alternate GPIB and USB sessions. Each sends 200 queries while also opening and
  // closing extra sessions on rm_, and any failed write or wrong reply is counted.
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      ViSession vi = VI_NULL;
      viOpen(rm_, t % 2 ? "SIM0::GPIB::INSTR" : "SIM0::USB::INSTR", VI_NO_LOCK, 0, &vi);
      for (int i = 0; i < 200; ++i) {
        // The model is shared: ask something whose answer no other thread changes.
        if (WriteText(vi, "[BOARD? 9") != VI_SUCCESS || ReadText(vi).text != "22\n") ++wrongReplies;
        ViSession other = VI_NULL;
        viOpen(rm_, "SIM0::GPIB::INSTR", VI_NO_LOCK, 0, &other);
        viClose(other);
      }
      viClose(vi);
    });
  }
  // The short sleep lets the threads start working before the victim's manager is closed under
  // them.
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(viClose(doomedRm), VI_SUCCESS);
  victim.join();
  for (auto& w : workers) w.join();
  EXPECT_TRUE(doomedFailedCleanly);
  EXPECT_EQ(wrongReplies, 0);
}

TEST_F(SimSession, TransfersOnAManagerAreNotSupported) {
  // A manager handle refuses transfers. Its spec version is readable, with the shift keeping only
  // the part above bit 20, but it is read-only.
  EXPECT_EQ(WriteText(rm_, "*CLS"), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(Attribute<ViVersion>(rm_, VI_ATTR_RSRC_SPEC_VERSION) >> 20, 5u);
  EXPECT_EQ(viSetAttribute(rm_, VI_ATTR_RSRC_SPEC_VERSION, 1), VI_ERROR_ATTR_READONLY);
}

// ---- Attributes -----------------------------------------------------------------

TEST_F(SimSession, AttributesKeepTheirValueAndRefuseBadOnes) {
  // Defaults after open: a 2000 ms time-out, 9600 baud, and the line feed as termination
  // character, left disabled.
  ViSession serial = Open("SIM0::ASRL::INSTR");
  ViSession gpib = Open("SIM0::GPIB::INSTR");
  EXPECT_EQ(Attribute<ViUInt32>(serial, VI_ATTR_TMO_VALUE), 2000u);
  EXPECT_EQ(Attribute<ViUInt32>(serial, VI_ATTR_ASRL_BAUD), 9600u);
  EXPECT_EQ(Attribute<ViUInt8>(serial, VI_ATTR_TERMCHAR), '\n');
  EXPECT_EQ(Attribute<ViBoolean>(serial, VI_ATTR_TERMCHAR_EN), VI_FALSE);

  // Each case is one set call and its expected status. A serial-only attribute on GPIB, or a
  // GPIB-only one on serial, is unsupported, while an out-of-range value is an unsupported state.
  // Stop bits accept 10 and refuse 11.
  struct Case {
    ViSession vi;
    ViAttr attr;
    ViAttrState value;
    ViStatus expected;
  } cases[] = {
      {serial, VI_ATTR_ASRL_BAUD, 19200, VI_SUCCESS},
      {serial, VI_ATTR_ASRL_DATA_BITS, 8, VI_SUCCESS},
      {serial, VI_ATTR_ASRL_DATA_BITS, 9, VI_ERROR_NSUP_ATTR_STATE},
      {serial, VI_ATTR_ASRL_PARITY, 5, VI_ERROR_NSUP_ATTR_STATE},
      {serial, VI_ATTR_ASRL_STOP_BITS, 10, VI_SUCCESS},
      {serial, VI_ATTR_ASRL_STOP_BITS, 11, VI_ERROR_NSUP_ATTR_STATE},
      {serial, VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_XON_XOFF, VI_SUCCESS},
      {serial, VI_ATTR_ASRL_FLOW_CNTRL, 8, VI_ERROR_NSUP_ATTR_STATE},
      {serial, VI_ATTR_TERMCHAR, 256, VI_ERROR_NSUP_ATTR_STATE},
      {serial, VI_ATTR_TERMCHAR_EN, 2, VI_ERROR_NSUP_ATTR_STATE},
      {serial, VI_ATTR_GPIB_READDR_EN, VI_TRUE, VI_ERROR_NSUP_ATTR},
      {serial, VI_ATTR_INTF_TYPE, 1, VI_ERROR_ATTR_READONLY},
      {gpib, VI_ATTR_GPIB_READDR_EN, VI_TRUE, VI_SUCCESS},
      {gpib, VI_ATTR_ASRL_BAUD, 19200, VI_ERROR_NSUP_ATTR},
      {gpib, VI_ATTR_TMO_VALUE, 10000, VI_SUCCESS},
      {gpib, 0x3FFF7777, 1, VI_ERROR_NSUP_ATTR},
  };
  // The attribute prints in hex to find the failing row.
  for (const Case& c : cases) EXPECT_EQ(viSetAttribute(c.vi, c.attr, c.value), c.expected) << std::hex << c.attr;
  // Refused values leave the last accepted value in place, such as 19200 baud and 8 data bits.
  EXPECT_EQ(Attribute<ViUInt32>(serial, VI_ATTR_ASRL_BAUD), 19200u);
  EXPECT_EQ(Attribute<ViUInt16>(serial, VI_ATTR_ASRL_FLOW_CNTRL), VI_ASRL_FLOW_XON_XOFF);
  EXPECT_EQ(Attribute<ViUInt16>(serial, VI_ATTR_ASRL_DATA_BITS), 8);
  EXPECT_EQ(Attribute<ViUInt32>(gpib, VI_ATTR_TMO_VALUE), 10000u);
}

// The guard right after the 16-bit field must stay unchanged, which shows the call wrote only the
// attribute's own two bytes.
TEST_F(SimSession, AttributeReadWritesOnlyItsOwnSize) {
  ViSession vi = Open("SIM0::GPIB::INSTR");
  struct {
    ViUInt16 value;
    ViUInt16 guard;
  } out{0, 0xABCD};
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &out.value), VI_SUCCESS);
  EXPECT_EQ(out.value, VI_INTF_GPIB);
  EXPECT_EQ(out.guard, 0xABCD);
}

// ---- Opening -----------------------------------------------------------------------

TEST_F(SimSession, OpenFailuresTellWhy) {
  // Each case has a name, the status its open must give, and a text that the description must
  // contain. An empty text matches any description, because find with an empty string returns 0.
  struct Case {
    const char* name;
    ViStatus expected;
    const char* reasonPart;
  } cases[] = {
      {"", VI_ERROR_INV_RSRC_NAME, "not a resource name"},
      {"NOTHING::1::INSTR", VI_ERROR_INV_RSRC_NAME, "not a resource name"},
      {"GPIB0::31::INSTR", VI_ERROR_INV_RSRC_NAME, ""},
      {"ASRL0::INSTR", VI_ERROR_INV_RSRC_NAME, ""},
      {"TCPIP0::localhost::0::SOCKET", VI_ERROR_INV_RSRC_NAME, ""},
      {"SIM0::PXI::INSTR", VI_ERROR_INV_RSRC_NAME, ""},
      {"SIM1::GPIB::INSTR", VI_ERROR_RSRC_NFOUND, "SIM0"},
      {"TCPIP0::192.168.1.2::INSTR", VI_ERROR_RSRC_NFOUND, "raw-socket"},
      {"USB0::0x1234::0x5678::NOSUCH::RAW", VI_ERROR_RSRC_NFOUND, "RAW"},
      {"USB0::0x1234::0x5678::NOSUCH::INSTR", VI_ERROR_RSRC_NFOUND, "USB-TMC"},
      {"ASRL/dev/null::INSTR", VI_ERROR_RSRC_NFOUND, "not a serial device"},
      {"ASRL/nonexistent/tty::INSTR", VI_ERROR_RSRC_NFOUND, "cannot open"},
  };
  for (const Case& c : cases) {
    // The output starts non-null so the check below shows that a failed open writes VI_NULL.
    ViSession vi = 77;
    EXPECT_EQ(viOpen(rm_, c.name, VI_NO_LOCK, 0, &vi), c.expected) << c.name;
    EXPECT_EQ(vi, VI_NULL) << c.name;
    EXPECT_NE(Describe(c.expected).find(c.reasonPart), std::string::npos) << c.name << ": " << Describe(c.expected);
  }
}

TEST_F(SimSession, LocksAreRefused) {
  ViSession vi = VI_NULL;
  // An exclusive lock is refused, while VI_LOAD_CONFIG is accepted.
  EXPECT_EQ(viOpen(rm_, "SIM0::GPIB::INSTR", VI_EXCLUSIVE_LOCK, 0, &vi), VI_ERROR_INV_ACC_MODE);
  EXPECT_EQ(viOpen(rm_, "SIM0::GPIB::INSTR", VI_LOAD_CONFIG, 0, &vi), VI_SUCCESS);
}

// Once disabled, the simulator is not found, and the description names RMC7300_SIM.
TEST_F(SimSession, DisabledSimulatorIsNotFoundAndSaysHowToEnableIt) {
  sim::InProcess::Disable();
  ViSession vi = VI_NULL;
  EXPECT_EQ(viOpen(rm_, "SIM0::GPIB::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
  EXPECT_NE(Describe(VI_ERROR_RSRC_NFOUND).find("RMC7300_SIM"), std::string::npos);
}

// Disabling affects only new opens; a session opened before keeps exchanging messages.
TEST_F(SimSession, SessionsOpenedBeforeDisableKeepWorking) {
  ViSession vi = Open("SIM0::GPIB::INSTR");
  sim::InProcess::Disable();
  ASSERT_EQ(WriteText(vi, "UNMASK?"), VI_SUCCESS);
  EXPECT_EQ(ReadText(vi).text, "0\n");
}

TEST_F(SimSession, StatusTextsAndUnknownCodes) {
  EXPECT_EQ(Describe(VI_ERROR_TMO), "Timeout expired before operation completed.");
  char desc[256];
  // An unknown status code gives a warning, and an invalid handle is refused even for a known
  // code.
  EXPECT_EQ(viStatusDesc(VI_NULL, static_cast<ViStatus>(0xBFFF7777), desc), VI_WARN_UNKNOWN_STATUS);
  EXPECT_EQ(viStatusDesc(0xDEAD, VI_ERROR_TMO, desc), VI_ERROR_INV_OBJECT);
}

// The reason of the last failure goes with its status into the description,
// cut to the description's buffer however long it is, and the next call
// forgets it.
TEST_F(SimSession, FailureReasonIsCutToTheDescriptionAndForgottenByTheNextCall) {
  // The 600-character expression is longer than VI_FIND_BUFLEN, so the description is cut to fill
  // the buffer minus its terminator, with the reason still starting in parentheses. The write
  // after it clears the stored reason.
  const std::string expr = "SIM0::[" + std::string(600, 'G');
  ViFindList list = VI_NULL;
  ViUInt32 count = 0;
  char found[VI_FIND_BUFLEN];
  ASSERT_EQ(viFindRsrc(rm_, expr.c_str(), &list, &count, found), VI_ERROR_INV_EXPR);
  const std::string described = Describe(VI_ERROR_INV_EXPR);
  EXPECT_EQ(described.size(), VI_FIND_BUFLEN - 1u);
  EXPECT_NE(described.find("(cannot use the expression 'SIM0::[GGG"), std::string::npos) << described;

  ViSession vi = Open("SIM0::GPIB::INSTR");
  ASSERT_EQ(WriteText(vi, "UNMASK?"), VI_SUCCESS);
  EXPECT_EQ(Describe(VI_ERROR_INV_EXPR).find('('), std::string::npos) << Describe(VI_ERROR_INV_EXPR);
}

// ---- Resource search --------------------------------------------------------------

class Search : public SimSession {
 protected:
  // Collects every match: the first comes from viFindRsrc, the other count-1 come from viFindNext,
  // and one more viFindNext must then report not found. On failure it checks that count stays 0
  // and the list stays VI_NULL.
  std::vector<std::string> Find(const char* expr, ViStatus* status = nullptr) {
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    char desc[256] = {};
    std::vector<std::string> out;
    ViStatus s = viFindRsrc(rm_, expr, &list, &count, desc);
    if (status) *status = s;
    if (s < 0) {
      EXPECT_EQ(count, 0u);
      EXPECT_EQ(list, VI_NULL);
      return out;
    }
    out.push_back(desc);
    for (ViUInt32 i = 1; i < count; ++i) {
      EXPECT_EQ(viFindNext(list, desc), VI_SUCCESS);
      out.push_back(desc);
    }
    EXPECT_EQ(viFindNext(list, desc), VI_ERROR_RSRC_NFOUND);
    viClose(list);
    return out;
  }
  // Keeps only names that begin with SIM0::, since other resources found on the host can appear in
  // the list too. The rfind at position 0 is a prefix test.
  static std::vector<std::string> SimOnly(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& n) { return n.rfind("SIM0::", 0) != 0; });
    return names;
  }
};

TEST_F(Search, ListsTheSimulatedResourcesWithTheOthers) {
  // The simulated names come back in the order GPIB, ASRL, USB.
  EXPECT_EQ(SimOnly(Find("?*INSTR")), (std::vector<std::string>{"SIM0::GPIB::INSTR", "SIM0::ASRL::INSTR", "SIM0::USB::INSTR"}));
}

TEST_F(Search, ExpressionsSelectNames) {
  struct Case {
    const char* expr;
    std::vector<std::string> expected;
  } cases[] = {
      {"SIM0::?*", {"SIM0::GPIB::INSTR", "SIM0::ASRL::INSTR", "SIM0::USB::INSTR"}},
      {"sim0::asrl::instr", {"SIM0::ASRL::INSTR"}},
      {"SIM0::(GPIB|USB)::INSTR", {"SIM0::GPIB::INSTR", "SIM0::USB::INSTR"}},
      {"SIM[0-9]::U?*", {"SIM0::USB::INSTR"}},
      {"SIM0::[^G]?*", {"SIM0::ASRL::INSTR", "SIM0::USB::INSTR"}},
      {"SIM0::GPIB::INSTR.", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SimOnly(Find(c.expr)), c.expected) << c.expr;
}

TEST_F(Search, BadExpressionsAndNoMatch) {
  ViStatus status = VI_SUCCESS;
  // Each of these expressions is refused as invalid, which also covers an attribute clause in
  // braces.
  for (const char* bad : {"", "*INSTR", "SIM0::[GPIB", "?*INSTR{VI_ATTR_INTF_NUM==0}", "SIM0\\"}) {
    Find(bad, &status);
    EXPECT_EQ(status, VI_ERROR_INV_EXPR) << bad;
  }
  // A well-formed expression that matches nothing gives not found, not an invalid-expression
  // status.
  Find("NOPE?*", &status);
  EXPECT_EQ(status, VI_ERROR_RSRC_NFOUND);
}

TEST_F(Search, DisabledSimulatorIsNotListed) {
  sim::InProcess::Disable();
  EXPECT_TRUE(SimOnly(Find("?*")).empty());
}

// With no list pointer, the search still returns the count of 3 and the first match.
TEST_F(Search, WithoutAListOnlyTheFirstMatchAndTheCount) {
  ViUInt32 count = 0;
  char desc[256];
  ASSERT_EQ(viFindRsrc(rm_, "SIM0::?*", nullptr, &count, desc), VI_SUCCESS);
  EXPECT_EQ(count, 3u);
  EXPECT_STREQ(desc, "SIM0::GPIB::INSTR");
}

}  // namespace
