// The controller model: its command set on the default layout, board and
// node assignment, the OVP trip, broadcast commands, the status byte, the
// behaviour switches, faults and the byte log through a link.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sim/controller.h"
#include "sim/layout.h"
#include "sim/link.h"
#include "sim/server.h"

using sim::Controller;
using sim::Fault;
using sim::Framing;
using sim::Layout;
using sim::Link;

namespace {

// One row of the CommandSet table: the name labels the test, the setup messages run on a fresh
// default Controller, and only the query's reply is checked.
struct CommandCase {
  const char* name;
  std::vector<const char*> setup;  // messages sent first (their replies are ignored)
  const char* query;
  const char* reply;  // nullptr: no reply expected
};

// Googletest finds this overload for the parameter type, so a failing row prints its name rather
// than its raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// Each instance of Answers takes one row of kCommands.
class CommandSet : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandSet, Answers) {
  // A new model for each row, so no setting, error or selection carries over from one row to the
  // next.
  Controller model;
  // The replies to setup messages are dropped, but what they change (selection, setpoints, the
  // error register) stays for the query.
  for (const char* m : GetParam().setup) model.Execute(m);
  auto reply = model.Execute(GetParam().query);
  if (GetParam().reply) {
    ASSERT_TRUE(reply.has_value()) << GetParam().query;
    EXPECT_EQ(*reply, GetParam().reply);
  } else {
    // The streamed *reply is evaluated only when the assertion fails, which is exactly when a
    // reply exists.
    EXPECT_FALSE(reply.has_value()) << *reply;
  }
}

// Error replies and ERR? values follow the row names: 1 for an unknown header, 2 for a bad
// argument, 4 for a bad value, and 8 when the addressed channel or board does not exist or none is
// selected. The NODE rows with two signs, the smallest 64-bit value or a value beyond 64 bits all
// give 2, while VSET with nan or two signs gives 4. In UnmaskMakesServiceRequest, 96 is the 32
// that FROB 1 alone gives in StatusByteBySpoll plus 64.
const CommandCase kCommands[] = {
    // Controller-wide commands.
    {"Identification", {}, "*IDN?", "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05"},
    {"IdentificationWithoutStar", {}, "IDN?", "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05"},
    {"HeadThenIdentification", {}, "HEAD 0;IDN?", "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05"},
    {"HeadIsASetting", {}, "HEAD 0", nullptr},
    {"ErrorRegisterEmpty", {}, "ERR?", "0"},
    {"UnknownCommandSetsHeaderError", {"FROB 1"}, "ERR?", "1"},
    {"UnknownQueryAnswersErr", {}, "FROB?", "ERR 1"},
    {"ErrorRegisterClearsWhenRead", {"FROB 1", "ERR?"}, "ERR?", "0"},
    {"ClsClearsErrors", {"FROB 1", "*CLS"}, "ERR?", "0"},
    {"StatusByteByStar", {}, "*STB?", "0"},
    {"StatusByteBySpoll", {"FROB 1"}, "SPOLL?", "32"},
    {"Unmask", {"UNMASK 16"}, "UNMASK?", "16"},
    {"UnmaskMakesServiceRequest", {"UNMASK 32", "FROB 1"}, "*STB?", "96"},
    {"NodeAndChannel", {"NODE 7;CH 3"}, "NODE?;CH?", "7;3"},
    {"NodeOutOfRangeIsValueError", {"NODE 37"}, "ERR?", "4"},
    {"ResetClearsSelectionAndSetpoints", {"NODE 1;CH 1", "VSET 5", "*RST@@", "NODE 1;CH 1"}, "VSET?", "0.00000"},
    // Channel commands on node 1 (analogue type 1) channel 1.
    {"VoltageSetpoint", {"NODE 1;CH 1", "VSET 12.50000"}, "VSET?", "12.50000"},
    {"CurrentSetpoint", {"NODE 1;CH 2", "ISET 1.25"}, "ISET?", "1.25000"},
    {"OvpSetpoint", {"NODE 1;CH 1", "OVSET 19.8"}, "OVSET?", "19.80000"},
    {"OcpSetpoint", {"NODE 1;CH 1", "OCSET 3.3"}, "OCSET?", "3.30000"},
    {"NegativeLoadSetpoint", {"NODE 3;CH 2", "ISET -30.00000"}, "ISET?", "-30.00000"},
    {"NonNumberIsValueError", {"NODE 1;CH 1", "VSET nan"}, "ERR?", "4"},
    {"DoubleSignIsValueError", {"NODE 1;CH 1", "VSET --5"}, "ERR?", "4"},
    {"PlusMinusIsValueError", {"NODE 1;CH 1", "VSET +-5"}, "ERR?", "4"},
    {"DoubleSignedNodeIsArgumentError", {"NODE --5"}, "ERR?", "2"},
    {"SmallestInt64NodeIsArgumentError", {"NODE -9223372036854775808"}, "ERR?", "2"},
    {"NegatedSmallestInt64IsArgumentError", {"NODE --9223372036854775808"}, "ERR?", "2"},
    {"NodeBeyond64BitsIsArgumentError", {"NODE 99999999999999999999"}, "ERR?", "2"},
    {"OutputAndMonitor", {"NODE 1;CH 1", "VSET 3.3", "OUT 1"}, "OUT?;VOUT?;IOUT?", "1;3.30000;0.00000"},
    {"MonitorWhenOff", {"NODE 1;CH 1", "VSET 3.3"}, "VOUT?", "0.00000"},
    {"RemoteAndOutputCompound", {"NODE 1;CH 1", "REM 1;OUT 1"}, "REM?;OUT?", "1;1"},
    {"StatusOfAType1Channel", {"NODE 1;CH 1", "OUT 1"}, "STS?", "1"},
    {"StatusOfABoard34Channel", {"NODE 7;CH 2", "OUT 1"}, "STS?", "33"},
    {"StatusOfABoard33Channel", {"NODE 6;CH 1", "OUT 1"}, "STS?", "2"},
    {"StatusOfABoard17Channel", {"NODE 5;CH 2", "OUT 1"}, "STS?", "2"},
    {"FaultMask", {"NODE 1;CH 1", "FUNMASK 4"}, "FUNMASK?;FAU?", "4;0"},
    {"DigitalIoOnType1", {"NODE 1;CH 1", "DSET 255"}, "DIN?", "0"},
    {"DigitalIoNotOnType2", {"NODE 3;CH 1"}, "DIN?", "ERR 1"},
    {"MonitorNotOnType2", {"NODE 3;CH 1"}, "VOUT?", "ERR 1"},
    {"StatusNotOnType2", {"NODE 3;CH 1"}, "STS?", "ERR 1"},
    {"PowerOffType1", {"NODE 1;CH 1", "OUT 1", "POW"}, "OUT?", "0"},
    {"PowerLimitOnBoard34", {"NODE 7;CH 1", "OPP 52.5"}, "OPP?", "52.50000"},
    {"PowerLimitNotOnType1", {"NODE 1;CH 1"}, "OPP?", "ERR 1"},
    {"ChannelOfAnEmptyNode", {"NODE 4;CH 1"}, "VSET?", "ERR 8"},
    {"ChannelBeyondTheBoard", {"NODE 1;CH 3"}, "VSET?", "ERR 8"},
    {"ChannelWithoutSelection", {}, "VSET?", "ERR 8"},
    {"HeadersOnPrefixTheAnswer", {"HEAD 1", "NODE 1;CH 1", "VSET 1.5"}, "VSET?", "VSET 1.50000"},
    // Board commands.
    {"BoardPointerIsSeparateFromNode", {"NODE 2;CH 1", "[NODE 9"}, "NODE?", "2"},
    {"EepromRead", {"[NODE 1"}, "[EEPR? 12,2", "80E8"},
    {"EepromReadOfDigitalBoard", {"[NODE 9"}, "[EEPR? 1,2", "0224"},
    {"EepromWriteAndReadBack", {"[NODE 1", "[EEPW 7,2,\"FFFF\""}, "[EEPR? 7,2", "FFFF"},
    {"EepromWithoutBoardPointer", {}, "[EEPR? 0,2", "ERR 8"},
    {"EepromOfAnEmptyNode", {"[NODE 4"}, "[EEPR? 0,2", "ERR 8"},
    {"EepromIndexOutOfRange", {"[NODE 1"}, "[EEPR? 37,2", "ERR 2"},
    {"BoardCodeOfAnalogue", {}, "[BOARD? 1", "01"},
    {"BoardCodeOfDigital", {}, "[BOARD? 6", "21"},
    {"BoardCodeOfEmptyNode", {}, "[BOARD? 4", "00"},
    {"BoardQueryOutOfRange", {}, "[BOARD? 37", "ERR 2"},
    {"AdcFollowsDacWordsOnType1", {"[LON 1, 1, \"01000003E80000000000000000\""}, "[LON? 1, 1, \"02\"", "020010039400100010"},
    {"AdcOfDigitalBoardPair", {"[LON 1, 6, \"01000A0014001E0028\""}, "[LON? 1, 6, \"0201\"", "027342002B"},
    {"LonPassThrough", {"[LON 1, 5, \"AB12\""}, "[LON? 1, 5, \"AB\"", "AB12"},
    {"LonToAnEmptyNode", {}, "[LON? 1, 4, \"02\"", "ERR 8"},
    {"DisconnectOutOfRange", {"[DISCONNECT 5"}, "ERR?", "2"},
    // Broadcast commands on channel 1 of every board.
    {"BroadcastOutput", {"CH 1", "BCOUT 1", "NODE 7;CH 1"}, "OUT?", "1"},
    {"BroadcastVoltageScalesByFormat", {"CH 1", "BCVSET 1234", "NODE 1;CH 1"}, "VSET?", "12.34000"},
    {"BroadcastCurrentScalesByFormat", {"CH 2", "BCISET 1234", "NODE 3;CH 2"}, "ISET?", "12.34000"},
    {"BroadcastStop", {"NODE 2;CH 2", "OUT 1", "BCSTOP"}, "OUT?", "0"},
    {"BroadcastNeedsAChannel", {"BCOUT 1"}, "ERR?", "2"},
};

// The generator turns each row's name into its test name, so names must be unique and hold only
// letters, digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Default, CommandSet, ::testing::ValuesIn(kCommands),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- Assignment and release --------------------------------------------------------

TEST(Assignment, ServiceButtonCompletesNassignWithASpareBoard) {
  Controller model;
  // Node 4 is empty in the default layout, so NASSIGN 4 waits for the service button instead of
  // completing.
  model.Execute("NASSIGN 4");
  EXPECT_TRUE(model.AssignmentPending());
  EXPECT_EQ(model.StatusByte() & sim::kStbAssignComplete, 0);
  EXPECT_EQ(*model.Execute("[BOARD? 4"), "00");
  // The press completes the pending assignment: the spare board takes node 4, the assign-complete
  // bit is set, and the board code reads 01.
  ASSERT_TRUE(model.PressServiceButton());
  EXPECT_EQ(model.StatusByte() & sim::kStbAssignComplete, sim::kStbAssignComplete);
  EXPECT_EQ(*model.Execute("[BOARD? 4"), "01");
  EXPECT_EQ(model.Eeprom(4, 1), 7);
  EXPECT_FALSE(model.PressServiceButton());  // nothing pending any more
}

TEST(Assignment, ReleaseByButtonMovesTheBoardToTheSpares) {
  Controller model;
  // DISCONNECT 0 leaves the release to the button; pressing it at node 2 takes board 2 out and
  // adds it to the spares, behind the spare already there.
  model.Execute("[DISCONNECT 0");
  ASSERT_TRUE(model.PressServiceButton(2));
  EXPECT_EQ(*model.Execute("[BOARD? 2"), "00");
  model.Execute("NASSIGN 12");
  model.PressServiceButton();
  EXPECT_EQ(*model.Execute("[BOARD? 12"), "01");  // the old spare comes first
}

TEST(Assignment, DirectReleaseOfALowNodeNeedsNoButton) {
  Controller model;
  // Node 3 is released at once, with nothing pending and no button, and the assign-complete bit
  // 0x10 shows as 16 in *STB?.
  model.Execute("[DISCONNECT 3");
  EXPECT_FALSE(model.AssignmentPending());
  EXPECT_EQ(*model.Execute("[BOARD? 3"), "00");
  EXPECT_EQ(*model.Execute("*STB?"), "16");
}

TEST(Assignment, Rmc7310FixedNodesCompleteAtOnce) {
  Layout layout = Layout::Default();
  // Under RMC7310, NASSIGN 3 completes in the call while NASSIGN 5 still waits for the button.
  layout.model = "RMC7310";
  Controller model(layout);
  model.Execute("NASSIGN 3");
  EXPECT_FALSE(model.AssignmentPending());
  model.Execute("NASSIGN 5");
  EXPECT_TRUE(model.AssignmentPending());
}

TEST(Assignment, AutoServiceButtonSwitch) {
  Layout layout = Layout::Default();
  // With this switch on, NASSIGN completes in the same call, the spare taking node 20 without
  // PressServiceButton.
  layout.options.autoServiceButton = true;
  Controller model(layout);
  model.Execute("NASSIGN 20");
  EXPECT_FALSE(model.AssignmentPending());
  EXPECT_EQ(*model.Execute("[BOARD? 20"), "01");
}

// Whether reading the status byte clears bit 0x10 is a switch: both ways.
TEST(StatusByte, ReadingKeepsOrClearsAssignCompleteBySwitch) {
  // Each pass builds its own model, so reads in the first pass cannot clear the bit the second
  // pass checks.
  for (bool clears : {false, true}) {
    Layout layout = Layout::Default();
    layout.options.stbReadClearsAssign = clears;
    Controller model(layout);
    // DISCONNECT 1 sets the assign-complete bit, which *STB? reports as 16 whichever way the
    // switch stands.
    model.Execute("[DISCONNECT 1");
    EXPECT_EQ(*model.Execute("*STB?"), "16");
    // With the switch on, that *STB? read has already cleared the bit, so the serial-poll read and
    // SPOLL? both see 0; with it off, every read keeps 16.
    EXPECT_EQ(model.ReadStatusByte(), clears ? 0 : 16) << clears;
    EXPECT_EQ(*model.Execute("SPOLL?"), clears ? "0" : "16") << clears;
  }
}

TEST(StatusByte, ForcedBitsAndFaultSummary) {
  Controller model;
  // On a model with nothing else set, forced bits appear in the status byte exactly as given.
  model.SetForcedStatusBits(0x40);
  EXPECT_EQ(model.StatusByte(), 0x40);
  model.SetForcedStatusBits(0);
  // A forced fault on node 7 channel 1 alone raises the fault summary bit.
  model.ModifyChannel(7, 1, [](sim::ChannelState& ch) { ch.forcedFaults = 2; });
  EXPECT_EQ(model.StatusByte(), sim::kStbFault);
  // Once the mask includes 8, the same fault also sets the request-service bit.
  model.Execute("UNMASK 8");
  EXPECT_EQ(model.StatusByte(), sim::kStbFault | sim::kStbRequestService);
}

// ---- OVP trip model ---------------------------------------------------------------

std::string DacMessage(int node, std::array<int, 6> words) {
  // Builds a LON write to node: the 01 prefix, then each of the six words as four uppercase hex
  // digits, so 3000 becomes 0BB8; the tests keep every word at or below 32767, well inside the
  // 128-byte buffer.
  char buf[128];
  std::snprintf(buf, sizeof buf, "[LON 1, %d, \"01%04X%04X%04X%04X%04X%04X\"", node, words[0], words[1], words[2], words[3],
                words[4], words[5]);
  return buf;
}

TEST(OvpTrip, FaultFourOnceTheOvpCodeFallsBelowTheVoltageLevel) {
  // Channel 1 reads its voltage code from word 0 and its OVP code from word 2; channel 2's words 3
  // and 5 are 0 and 32767 here, so it stays clear.
  Controller model;  // trip level = 300 + 1.05 x voltage code
  model.Execute("NODE 1;CH 1;FUNMASK 4;OUT 1");
  const int voltageCode = 3000;  // level 3450
  // 3460 and 3455 lie above the level 300 + 1.05 × 3000 = 3450 and 3450 equals it; none is below,
  // so FAU? stays 0.
  for (int ovp : {3460, 3455, 3450}) {
    model.Execute(DacMessage(1, {voltageCode, 250, ovp, 0, 0, 32767}));
    EXPECT_EQ(*model.Execute("FAU?"), "0") << ovp;
  }
  // 3445 is below 3450, so the channel trips with fault 4.
  model.Execute(DacMessage(1, {voltageCode, 250, 3445, 0, 0, 32767}));
  EXPECT_EQ(*model.Execute("FAU?"), "4");
  // STS? 5 is the 1 an enabled type-1 channel reports plus the fault 4.
  EXPECT_EQ(*model.Execute("STS?"), "5");
  // Switching the output off clears the trip.
  model.Execute("OUT 0");
  EXPECT_EQ(*model.Execute("FAU?"), "0");
}

TEST(OvpTrip, ChannelTwoUsesItsOwnDacWordsAndTheMaskHidesTheFault) {
  Controller model;
  model.Execute("NODE 1;CH 2;OUT 1");
  // Channel 2 reads its voltage code from word 3 and its OVP code from word 5; channel 1's words 0
  // and 2 are 0 and 32767.
  model.Execute(DacMessage(1, {0, 0, 32767, 1000, 0, 500}));  // level 1350 > 500
  EXPECT_EQ(*model.Execute("FAU?"), "4");
  // A zero fault mask hides the trip from FAU?.
  model.Execute("FUNMASK 0");
  EXPECT_EQ(*model.Execute("FAU?"), "0");
  model.Execute("NODE 1;CH 1;OUT 1");
  EXPECT_EQ(*model.Execute("FAU?"), "0");  // channel 1 keeps its safe codes
}

TEST(OvpTrip, FourDacWordsSetDacsOneTwoFourFive) {
  Controller model;
  // The four words fill indices 0, 1, 3 and 4 of Dac(3); indices 2 and 5, the OVP words of the two
  // channels, keep 32767.
  model.Execute("[LON 1, 3, \"010001000200040005\"");
  EXPECT_EQ(model.Dac(3), (std::array<uint16_t, 6>{1, 2, 32767, 4, 5, 32767}));
}

// ---- Layout ----------------------------------------------------------------------

TEST(LayoutFile, DefaultCoversEveryBoardKind) {
  Layout layout = Layout::Default();
  // Maps a 1-based node to its slot in layout.nodes, with an empty slot counting as code 0.
  auto code = [&](int node) { return layout.nodes[static_cast<size_t>(node - 1)] ? layout.nodes[static_cast<size_t>(node - 1)]->Code() : 0; };
  auto word1 = [&](int node) { return layout.nodes[static_cast<size_t>(node - 1)]->eeprom[1]; };
  EXPECT_EQ(code(1), 1);
  EXPECT_EQ(code(3), 2);
  EXPECT_EQ(code(4), 0);
  int node = 5;
  // Nodes 5 to 8 hold one board each of the codes 17, 33, 34 and 35, each with EEPROM word 1 equal
  // to its code.
  for (int moduleType : {17, 33, 34, 35}) {
    EXPECT_EQ(code(node), moduleType);
    EXPECT_EQ(word1(node++), moduleType);
  }
  // Node 9 shares code 34 with node 7, but its word 1 is 548, that is 0x0224, which [EEPR? 1,2
  // reads as 0224 in the command table.
  EXPECT_EQ(code(9), 34);
  EXPECT_EQ(word1(9), 548);
  EXPECT_EQ(layout.nodes[8]->ChannelCount(), 4);
  EXPECT_EQ(layout.nodes[0]->ChannelCount(), 2);
  ASSERT_EQ(layout.spares.size(), 1u);
}

TEST(LayoutFile, ParsesEveryStatement) {
  // Every statement kind appears once, and a # starts a comment that runs to the end of the line.
  Layout layout = Layout::Parse(R"(
    model RMC7310   # comment
    serial 42
    firmware 2.10
    option stb-read-clears-assign=yes service-button=auto lon-replies-quoted=on
    board 36 code=0x22 channels=3 adc=0,1 ovp=100,1 din=7
    eeprom 36 1=548 2=-1 3=0xFFFF
    board 12 error=16
    board spare1 code=2
    eeprom spare1 1=10
  )");
  EXPECT_EQ(layout.model, "RMC7310");
  EXPECT_EQ(layout.firmware, "2.10");
  EXPECT_TRUE(layout.options.stbReadClearsAssign && layout.options.autoServiceButton && layout.options.quoteLonReplies);
  // nodes is indexed by node − 1, so board 36 sits at index 35; eeprom 2=-1 reads back as the
  // 16-bit word 0xFFFF.
  const auto& b = *layout.nodes[35];
  EXPECT_EQ(b.Code(), 0x22);
  EXPECT_EQ(b.ChannelCount(), 3);
  EXPECT_EQ(b.eeprom[2], 0xFFFF);
  EXPECT_EQ(b.digitalIn, 7);
  EXPECT_EQ(b.ovpBias, 100);
  EXPECT_EQ(layout.nodes[11]->replyError, 16);
  EXPECT_EQ(layout.spares.at(0).eeprom[1], 10);

  Controller model(layout);
  // error=16 makes node 12 answer both a board query and a channel query with ERR 16.
  EXPECT_EQ(*model.Execute("[BOARD? 12"), "ERR 16");
  EXPECT_EQ(*model.Execute("NODE 12;CH 1;VSET?"), "ERR 16");
  // With lon-replies-quoted on, the LON reply comes back wrapped in quotes.
  EXPECT_EQ(*model.Execute("[LON 1, 36, \"AB\";[LON? 1, 36, \"AB\""), "\"AB\"");
}

TEST(LayoutFile, MistakesNameTheirLine) {
  // Each text must throw LayoutError with layout line in its message; the trailing comments name
  // the rule each one breaks.
  const char* bad[] = {
      "board 1 code=1\nboard 1 code=2",      // node used twice
      "board 37 code=1",                     // no such node
      "board 1",                             // no code
      "board 1 code=1 error=3",              // both
      "board 1 code=0",                      // code 0 is no board
      "eeprom 2 1=3",                        // no board line
      "board 1 code=1\neeprom 1 37=1",       // index
      "board 1 code=1\neeprom 1 1=70000",    // value
      "board spare2 code=1",                 // spares in order
      "option service-button=sometimes",
      "frobnicate 1",
      "model RMC,7330",
      "board --1 code=1",                        // one sign only
      "board 1 code=-9223372036854775808",       // the smallest 64-bit value is no code
      "board 1 code=0x-1",
      "board 1 code=18446744073709551617",       // beyond 64 bits
  };
  for (const char* text : bad) {
    // A Parse that returns adds a failure, but the loop goes on, so every text is tried.
    try {
      Layout::Parse(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const sim::LayoutError& e) {
      EXPECT_NE(std::string(e.what()).find("layout line"), std::string::npos) << e.what();
    }
  }
}

// ---- Links, faults and the byte log -----------------------------------------------------

TEST(LinkFraming, LineEndOfTheReplyFollowsTheCommand) {
  auto model = std::make_shared<Controller>();
  Link link(model, Framing::TermChar, "pty");
  char buf[128];
  // The \r before the line feed is stripped from the message and remembered, so the reply ends in
  // \r\n; the 128-byte buffer takes the whole reply in one Read.
  link.Write("IDN?\r\n", false);
  auto r = link.Read(buf, sizeof buf, Link::Clock::now() + std::chrono::seconds(1));
  // substr keeps the last six bytes: the version and the line end.
  EXPECT_EQ(std::string(buf, r.count).substr(r.count - 6), "1.05\r\n");
  // A bare line feed gets a bare line feed back.
  link.Write("ERR?\n", false);
  r = link.Read(buf, sizeof buf, Link::Clock::now() + std::chrono::seconds(1));
  EXPECT_EQ(std::string(buf, r.count), "0\n");
}

TEST(LinkFraming, SerialLinkIgnoresXonXoffAndEnd) {
  auto model = std::make_shared<Controller>();
  Link link(model, Framing::TermChar, "pty");
  // On a TermChar link the bytes 0x13 and 0x11 are dropped from the input and END does not end a
  // message, so nothing reaches the model yet.
  link.Write("UNM\x13" "ASK 3\x11", true);  // END means nothing on a serial line
  EXPECT_TRUE(model->Messages().empty());
  // The line feed completes one message joined across both writes.
  link.Write("\n", false);
  EXPECT_EQ(model->Messages(), std::vector<std::string>{"UNMASK 3"});
  EXPECT_EQ(model->Unmask(), 3);
}

TEST(LinkFraming, EndLinkEndsAMessageAtEnd) {
  auto model = std::make_shared<Controller>();
  Link link(model, Framing::End, "gpib");
  // On an End link a message ends at a write with end set, with no line feed needed.
  link.Write("UNMASK", false);
  link.Write(" 9", true);
  EXPECT_EQ(model->Messages(), std::vector<std::string>{"UNMASK 9"});
  // Two Received entries, one per write, and only the second carries the end flag; UNMASK 9 is a
  // setting, so no Sent entry follows.
  auto log = model->Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_FALSE(log[0].end);
  EXPECT_TRUE(log[1].end);
}

TEST(Faults, MatchCountAndOrder) {
  auto model = std::make_shared<Controller>();
  Link link(model, Framing::End, "gpib");
  // Answers ERR 16 to the next two messages that start with [BOARD?, matched in any case; other
  // messages pass through and do not use it up.
  model->InjectFault(Fault::ErrReply(16, "[BOARD?", 2));
  char buf[64];
  // Each query is one END-terminated write and a read of up to 200 ms; no reply gives an empty
  // string.
  auto query = [&](const char* text) {
    link.Write(text, true);
    auto r = link.Read(buf, sizeof buf, Link::Clock::now() + std::chrono::milliseconds(200));
    return std::string(buf, r.count);
  };
  EXPECT_EQ(query("[BOARD? 1"), "ERR 16\n");
  EXPECT_EQ(query("*IDN?").substr(0, 7), "VANDREL");  // does not match
  EXPECT_EQ(query("[board? 2"), "ERR 16\n");           // any case
  // Node 3's real board code 02 comes back once the fault's two uses are spent.
  EXPECT_EQ(query("[BOARD? 3"), "02\n");               // used up
  // With a count of -1 the fault suppresses both replies and stays until ClearFaults removes it.
  model->InjectFault(Fault::NoReply("*IDN?", -1));
  EXPECT_EQ(query("*IDN?"), "");
  EXPECT_EQ(query("*IDN?"), "");
  model->ClearFaults();
  EXPECT_EQ(query("*IDN?").substr(0, 7), "VANDREL");
}

TEST(Faults, SettingsAreNotTakenForQueriesAndDropLinkStopsEverything) {
  auto model = std::make_shared<Controller>();
  Link link(model, Framing::End, "usb");
  // NoReply with no arguments waits for a query, so UNMASK 5 still takes effect.
  model->InjectFault(Fault::NoReply());
  link.Write("UNMASK 5", true);  // a setting: the fault waits for a query
  char buf[64];
  link.Write("UNMASK?", true);
  EXPECT_EQ(link.Read(buf, sizeof buf, Link::Clock::now() + std::chrono::milliseconds(50)).count, 0u);
  model->InjectFault(Fault::DropLink("NODE"));
  // The drop happens on NODE 3 itself: Write returns false, both buffers are cleared and the
  // message is not executed.
  EXPECT_FALSE(link.Write("NODE 3", true));
  EXPECT_TRUE(link.Down());
  EXPECT_EQ(model->SelectedNode(), 0);  // the message never arrived
  // While the link is down, Write returns false before it looks at the bytes.
  EXPECT_FALSE(link.Write("NODE 4", true));
  model->RestoreLink();
  // After RestoreLink the same message goes through.
  EXPECT_TRUE(link.Write("NODE 4", true));
  EXPECT_EQ(model->SelectedNode(), 4);
}

TEST(Faults, LateReplyComesAfterItsDelay) {
  auto model = std::make_shared<Controller>();
  Link link(model, Framing::End, "gpib");
  model->InjectFault(Fault::LateReply(std::chrono::milliseconds(1000)));
  link.Write("UNMASK?", true);
  char buf[64];
  // The reply is due 1000 ms after the write, so a 20 ms read times out empty.
  EXPECT_EQ(link.Read(buf, sizeof buf, Link::Clock::now() + std::chrono::milliseconds(20)).count, 0u);
  // Read sleeps until the reply's due time or the deadline, whichever comes first, then takes the
  // reply; End framing marks its last byte with end.
  auto r = link.Read(buf, sizeof buf, Link::Clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(std::string(buf, r.count), "0\n");
  EXPECT_TRUE(r.end);
}

// A late instrument: its reply goes out although the host moved on, and the
// replies to later queries queue behind it; a device clear drops them all.
TEST(Faults, StaleReplyIsNotDroppedByLaterCommands) {
  auto model = std::make_shared<Controller>();
  Link link(model, Framing::TermChar, "pty");
  // A stale reply is kept: a later Write does not erase it, and replies queued behind it are kept
  // as well.
  model->InjectFault(Fault::StaleReply(std::chrono::milliseconds(100), "UNMASK"));
  char buf[64];
  auto read = [&](int ms) {
    auto r = link.Read(buf, sizeof buf, Link::Clock::now() + std::chrono::milliseconds(ms));
    return std::string(buf, r.count);
  };
  // Only UNMASK? is answered, 100 ms later, so a 10 ms read finds nothing.
  link.Write("UNMASK 7;UNMASK?\n", false);
  EXPECT_EQ(read(10), "");
  // ERR? would drop an ordinary pending reply; here the stale 7 stays and ERR?'s 0 queues behind
  // it.
  link.Write("ERR?\n", false);
  EXPECT_EQ(read(2000), "7\n");  // the earlier query's answer
  EXPECT_EQ(read(50), "0\n");
  link.Write("UNMASK?\n", false);
  // Clear empties both buffers, kept replies included.
  link.Clear();
  EXPECT_EQ(read(10), "");
}

TEST(Faults, OversizedReplyRunsOnToItsSize) {
  auto model = std::make_shared<Controller>();
  Link link(model, Framing::TermChar, "tcp");
  // The reply's text runs on to 40000 bytes, with the line feed after it.
  model->InjectFault(Fault::Oversized(40000, "[BOARD?"));
  link.Write("[BOARD? 4\n", false);
  // Larger than the expected 40001 bytes, so every 4096-byte read fits behind what came before.
  std::string reply(50000, '\0');
  size_t got = 0;
  for (;;) {
    // Each Read takes at most 4096 bytes of the front reply and leaves the rest queued; a read
    // that times out after 100 ms with nothing ends the loop.
    auto r = link.Read(reply.data() + got, 4096, Link::Clock::now() + std::chrono::milliseconds(100));
    if (r.count == 0) break;
    got += r.count;
  }
  reply.resize(got);
  ASSERT_EQ(reply.size(), 40001u);
  EXPECT_EQ(reply.substr(0, 6), "000123");
  EXPECT_EQ(reply.find('\n'), 40000u);
}

TEST(Faults, SilenceKeepsTheLinkUpAndAnswersNothing) {
  auto model = std::make_shared<Controller>();
  Link link(model, Framing::TermChar, "tcp");
  // Silence starts at the first message matching [BOARD? 3: that message and every later one go
  // unanswered, though the model still receives them.
  model->InjectFault(Fault::Silence("[BOARD? 3"));
  char buf[64];
  auto query = [&](const char* text) {
    link.Write(text, false);
    auto r = link.Read(buf, sizeof buf, Link::Clock::now() + std::chrono::milliseconds(30));
    return std::string(buf, r.count);
  };
  EXPECT_EQ(query("[BOARD? 2\n"), "01\n");
  EXPECT_EQ(query("[BOARD? 3\n"), "");
  EXPECT_EQ(query("*IDN?\n"), "");
  // Silence is not a drop: the link stays up.
  EXPECT_FALSE(link.Down());
  EXPECT_EQ(model->Messages().back(), "*IDN?");  // it arrived
  model->RestoreLink();
  EXPECT_EQ(query("[BOARD? 3\n"), "02\n");
}

TEST(ByteLog, RecordsBothDirectionsInOrder) {
  auto model = std::make_shared<Controller>();
  Link link(model, Framing::TermChar, "pty");
  // One write holds two messages; the VSET? reply is 0.00000 with a line feed.
  link.Write("NODE 1;CH 1\nVSET?\n", false);
  char buf[64];
  auto r = link.Read(buf, 3, Link::Clock::now() + std::chrono::seconds(1));  // a partial read
  // The second read takes the rest of the same reply.
  r = link.Read(buf + r.count, sizeof buf - r.count, Link::Clock::now() + std::chrono::seconds(1));
  EXPECT_EQ(model->Messages(), (std::vector<std::string>{"NODE 1;CH 1", "VSET?"}));
  EXPECT_EQ(model->ReceivedBytes(), "NODE 1;CH 1\nVSET?\n");
  EXPECT_EQ(model->SentBytes(), "0.00000\n");
  auto log = model->Log();
  // One Received entry for the write and one Sent entry for each of the two reads, the first
  // holding the three bytes 0.0.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].kind, sim::LogEntry::Kind::Received);
  EXPECT_EQ(log[1].bytes, "0.0");
  EXPECT_EQ(log[2].link, "pty");
  // ClearLog empties the message list as well as the log.
  model->ClearLog();
  EXPECT_TRUE(model->Log().empty());
  EXPECT_TRUE(model->Messages().empty());
}

// ---- A link behind the paced serial wire ------------------------------------------------

// The server drives a paced link with the times it reads the host's bytes and
// wakes at; a late wake-up must not shift the controller's reply. A real
// controller starts a reply when the request's last byte is in, whatever the
// host's load: its first byte is through one byte time later, and no byte
// comes before the wire would have carried it.
struct PacedEvent {
  Link::Clock::duration at;  // since the first event
  const char* sent;          // bytes the server reads from the host then (may be empty)
  const char* carried;       // reply bytes the wire has carried by then
};
struct PacedCase {
  const char* name;
  std::vector<Fault> faults;
  std::vector<PacedEvent> events;
};
void PrintTo(const PacedCase& c, std::ostream* os) { *os << c.name; }

// About 0.52 ms per byte at that rate.
const Link::Clock::duration kByte = sim::ServerOptions().ByteTime();  // 19200 baud
// One nanosecond, the step used to look just before a byte is through.
constexpr std::chrono::nanoseconds kTick(1);
using std::chrono::milliseconds;

// In OnTime, *STB? with its line feed is six bytes, so the line feed is through at 6 byte times
// and the reply starts then: the wire carries the 0 at 7 and the line feed at 8, each visible
// exactly at its boundary and not one tick before. The late-reply cases count 17 bytes for UNMASK
// 5;UNMASK? with its line feed, so the reply is due at 17 byte times plus 10 ms and its first byte
// is through one byte time later.
const PacedCase kPacedCases[] = {
    {"OnTime", {}, {{{}, "*STB?\n", ""}, {6 * kByte, "", ""}, {7 * kByte - kTick, "", ""}, {7 * kByte, "", "0"},
                    {8 * kByte - kTick, "", "0"}, {8 * kByte, "", "0\n"}}},
    // The '\n' is through at 6 byte times; the server wakes only halfway through the reply's first byte.
    {"LateWakeUpDoesNotShiftTheReply", {}, {{{}, "*STB?\n", ""}, {7 * kByte + kByte / 2, "", "0"},
                                            {8 * kByte - kTick, "", "0"}, {8 * kByte, "", "0\n"}}},
    {"VeryLateWakeUpFindsTheWholeReply", {}, {{{}, "*STB?\n", ""}, {20 * kByte, "", "0\n"}}},
    // A late reply is due its delay after the request's last byte (17 bytes), not after the server's wake-up.
    {"LateReplyCountsFromTheRequest", {Fault::LateReply(milliseconds(10), "UNMASK")},
     {{{}, "UNMASK 5;UNMASK?\n", ""}, {17 * kByte + milliseconds(10) + 3 * kByte, "", "5\n"}}},
    {"LateReplyNotBeforeItsTime", {Fault::LateReply(milliseconds(10), "UNMASK")},
     {{{}, "UNMASK 5;UNMASK?\n", ""}, {17 * kByte + milliseconds(10) + kByte - kTick, "", ""},
      {17 * kByte + milliseconds(10) + kByte, "", "5"}}},
    {"LateReplyOnTheWireBeforeTheNextCommandGoesOut", {Fault::LateReply(milliseconds(10), "UNMASK")},
     {{{}, "UNMASK 5;UNMASK?\n", ""}, {17 * kByte + milliseconds(20), "ERR?\n", "5\n"},
      {milliseconds(100), "", "5\n0\n"}}},
    // The server reads both commands in one late wake-up: the second still drops the first's late reply.
    {"CommandBeforeTheLateReplyDropsIt", {Fault::LateReply(milliseconds(10), "UNMASK")},
     {{{}, "UNMASK 5;UNMASK?\n", ""}, {17 * kByte + milliseconds(5), "ERR?\n", ""}, {milliseconds(100), "", "0\n"}}},
    // Bytes read after the wire idled start then, not right behind earlier bytes the server had not handed on.
    {"BytesReadLateStartWhenRead", {}, {{{}, "ERR?\n", ""}, {100 * kByte, "*STB?\n", "0\n"},
                                        {107 * kByte - kTick, "", "0\n"}, {107 * kByte, "", "0\n0"}}},
};

class PacedLine : public ::testing::TestWithParam<PacedCase> {};

TEST_P(PacedLine, RepliesFollowTheRequestOnTheWire) {
  const PacedCase& c = GetParam();
  // A fresh model, with this case's faults, for each case.
  auto model = std::make_shared<Controller>();
  for (const Fault& fault : c.faults) model->InjectFault(fault);
  // The line paces input and output with the same byte time, one kByte per byte each way.
  sim::PacedLink line(std::make_unique<Link>(model, Framing::TermChar, "pty"), kByte);
  // Event times are offsets from this start, so the cases do not depend on when the test runs.
  const auto start = Link::Clock::now();
  // Sent is never called, so Carried grows: each expected string holds everything through so far,
  // as 5\n0\n after 5\n.
  for (const PacedEvent& event : c.events) {
    const auto now = start + event.at;
    // Bytes are stamped with the event time, and on an idle wire they start then, which
    // BytesReadLateStartWhenRead checks at 100 byte times.
    if (*event.sent) line.Receive(event.sent, now);
    // In CommandBeforeTheLateReplyDropsIt, the line feed of ERR? is through about 2.6 ms after it
    // is read, before the late reply is due at 10 ms, so that reply is still in the link when ERR?
    // drops it and only 0 arrives.
    EXPECT_TRUE(line.Advance(now));
    // A failure prints the event time in nanoseconds.
    EXPECT_EQ(std::string(line.Carried(now)), event.carried) << "at " << event.at / kTick << " ns";
  }
}

// Row names become test names, so they must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Default, PacedLine, ::testing::ValuesIn(kPacedCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
