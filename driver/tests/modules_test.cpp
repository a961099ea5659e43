// The boards: identification from the EEPROM words and the catalogue, the
// EEPROM, ADC, DAC, node-address and LON members of Module, and the Modules
// and Supplies collections, against the in-process simulator and the sample
// catalogue.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "com/dispatch.h"
#include "com/enum_variant.h"
#include "com/errorinfo.h"
#include "com/object.h"
#include "model_catalogue.h"
#include "object_util.h"
#include "rmc7300/rmc7300_tlb.h"

namespace rmc7300::testing {
namespace {

using com::Variant;
using Texts = std::vector<std::string>;

class ModuleTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    Connect();
  }
};

// ---------------------------------------------------------------- identification

struct Model {
  std::string name;
  int16_t id;
  double maxV, maxA;
};
const Model kNone{"", 0, 0, 0};

struct BoardKind {
  const char* what;
  int node;
  std::string moduleName;
  int16_t moduleId;
  Texts messages;          // of the first identification
  std::vector<Model> supplies;  // channels 1-4
};

class Identification : public ModuleTest, public ::testing::WithParamInterface<BoardKind> {};

TEST_P(Identification, ReadsTheBoardAndEquipsItsSupplies) {
  const BoardKind& b = GetParam();
  // Seeded with a non-empty text so that an expected empty name proves the member wrote its
  // output.
  std::string name = "stale";
  // The first ModuleName of a connection is what identifies the board, so the log read next holds
  // all of that traffic.
  ASSERT_EQ(Module(b.node).get_ModuleName(&name), S_OK);
  EXPECT_EQ(name, b.moduleName);
  // Bracketed lines are board-pointer commands such as "[NODE" and "[EEPR?", the others address
  // supplies. Type 1 reads word 0, then words 1 and 2, and puts each channel with a model into
  // remote operation. Type 2 reads the same words without REM. Digital and LON boards stop after
  // word 1, whose single model fills three channels on node 8 and four on nodes 6 and 9.
  EXPECT_EQ(Messages(), b.messages);
  int16_t id = -1;
  EXPECT_EQ(Module(b.node).get_ModuleId(&id), S_OK);
  EXPECT_EQ(id, b.moduleId);
  for (int channel = 1; channel <= 4; ++channel) {
    SCOPED_TRACE(channel);
    CSupply& supply = Supply(b.node, channel);
    const Model& want = b.supplies[static_cast<size_t>(channel - 1)];
    std::string modelName;
    int16_t modelId = -1;
    double maxV = -1, maxA = -1;
    supply.get_ModelName(&modelName);
    supply.get_ModelId(&modelId);
    supply.get_MaxVoltage(&maxV);
    supply.get_MaxCurrent(&maxA);
    EXPECT_EQ(modelName, want.name);
    EXPECT_EQ(modelId, want.id);
    EXPECT_DOUBLE_EQ(maxV, want.maxV);
    EXPECT_DOUBLE_EQ(maxA, want.maxA);
    // A channel with a model carries its board's type id, and a channel without one carries 0.
    EXPECT_EQ(supply.ModuleTypeId(), want.id == 0 ? 0 : b.moduleId);
  }
  // Identified once per connection; only a node without a board is read again.
  ClearLog();
  EXPECT_EQ(Module(b.node).get_ModuleName(&name), S_OK);
  // For the empty node the same two commands appear again; for every other kind the log stays
  // empty.
  EXPECT_EQ(Messages(), b.moduleId == 0 ? b.messages : Texts{});
}

// Names, catalogue ids and maximum voltage and current of the tracks that the simulated boards
// carry; each channel must read back exactly these values.
const Model kJox18{"JOX18-3", 3, 18, 3}, kJox36{"JOX36-1.5", 4, 36, 1.5};
const Model kPva35{"PVA35-1.5", 12, 35, 1.5}, kElk60{"ELK60-30", 20, 60, 30};
const Model kDgx35{"DGX35-5", 33, 35, 5}, kDgx150{"DGX150-1", 35, 150, 1}, kLnx48{"LNX48-2", 548, 48, 2};

// Six board kinds: an empty node, two analogue types, two digital types and a LON board. Each
// instance is named after its what field, so a failure names the board kind.
INSTANTIATE_TEST_SUITE_P(
    BoardKinds, Identification,
    ::testing::Values(
        BoardKind{"EmptyNode", 4, "", 0, {"[NODE 4", "[EEPR? 0,2"}, {kNone, kNone, kNone, kNone}},
        // Type 1: each channel with a model is put into remote operation.
        BoardKind{"AnalogueType1",
                  1,
                  "Analog Type 1",
                  1,
                  {"[NODE 1", "[EEPR? 0,2", "[NODE 1", "[EEPR? 1,2", "NODE 1", "CH 1", "REM 1", "[NODE 1", "[EEPR? 2,2",
                   "NODE 1", "CH 2", "REM 1"},
                  {kJox18, kJox36, kNone, kNone}},
        BoardKind{"AnalogueType2",
                  3,
                  "Analog Type 2",
                  2,
                  {"[NODE 3", "[EEPR? 0,2", "[NODE 3", "[EEPR? 1,2", "[NODE 3", "[EEPR? 2,2"},
                  {kPva35, kElk60, kNone, kNone}},
        BoardKind{"Digital",
                  6,
                  "Digital D33",
                  33,
                  {"[NODE 6", "[EEPR? 0,2", "[NODE 6", "[EEPR? 1,2"},
                  {kDgx35, kDgx35, kDgx35, kDgx35}},
        BoardKind{"DigitalThreeTracks",
                  8,
                  "Digital D35",
                  35,
                  {"[NODE 8", "[EEPR? 0,2", "[NODE 8", "[EEPR? 1,2"},
                  {kDgx150, kDgx150, kDgx150, kNone}},
        BoardKind{"LonBased",
                  9,
                  "Lon Quad 548",
                  548,
                  {"[NODE 9", "[EEPR? 0,2", "[NODE 9", "[EEPR? 1,2"},
                  {kLnx48, kLnx48, kLnx48, kLnx48}}),
    [](const auto& param_info) { return std::string(param_info.param.what); });

TEST_F(ModuleTest, Type1ChannelsComeUpInRemoteOperation) {
  // Node 1 holds models on its first two channels, and both get REM 1 during identification.
  Identify(1);
  for (int channel : {1, 2}) {
    VARIANT_BOOL remote = VARIANT_FALSE;
    EXPECT_EQ(Supply(1, channel).get_Remote(&remote), S_OK);
    EXPECT_EQ(remote, VARIANT_TRUE);
    EXPECT_TRUE(Sim().Channel(1, channel).remote);
  }
  // The identification leaves the channel unknown: the next member selects in
  // full and does not send "REM 1" again.
  EXPECT_EQ(State().NodeCache(), 1);
  EXPECT_EQ(State().ChannelCache(), 0);
  EXPECT_EQ(Supply(1, 2).put_Voltage(5.0), S_OK);
  EXPECT_EQ(Messages(), (Texts{"NODE 1;CH 2", "VSET 5.00000"}));
}

TEST_F(ModuleTest, ConfigurationModeSendsNothing) {
  // Reconnecting after the special setting opens a configuration-mode connection, in which
  // identification sends nothing and reports an empty name and id 0 with S_OK.
  control_->put_Special(kConfigurationMode);
  Connect();
  std::string name = "stale";
  int16_t id = -1;
  EXPECT_EQ(Module(1).get_ModuleName(&name), S_OK);
  EXPECT_EQ(Module(1).get_ModuleId(&id), S_OK);
  EXPECT_EQ(name, "");
  EXPECT_EQ(id, 0);
  // Supply members fail instead of sending, which is why the log stays empty.
  EXPECT_EQ(Supply(1, 1).put_Voltage(0.0), MessageHr(1310));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ModuleTest, NeverConnectedModuleHasNothingToIdentify) {
  // A control that was constructed but never connected still has its modules. Their names read as
  // empty with S_OK, while EEPROM access fails with the not-initialised error whose device name is
  // empty.
  com::ComPtr<CRmc7300> fresh = MakeConstructed<CRmc7300>();
  CModule& module = *fresh->ModulesCollection()->At(1);
  std::string name = "stale";
  EXPECT_EQ(module.get_ModuleName(&name), S_OK);
  EXPECT_EQ(name, "");
  int32_t word = 0;
  EXPECT_EQ(module.get_EepData(0, &word), MessageHr(1232));
  EXPECT_EQ(com::TakeErrorDescription(), "Instrument not initialized in device .");
  EXPECT_TRUE(Messages().empty());
}

// A board that has gone (or changed) since the last identification leaves
// no stale model behind.
TEST_F(ModuleTest, ReidentificationDropsWhatTheBoardNoLongerHas) {
  Identify(6);
  // Word 1 of a digital board selects its type, so 35 turns node 6 into the three-channel board.
  Sim().SetEeprom(6, 1, 35);  // now a three-channel board
  // A new connection is needed because a board is identified only once per connection.
  Connect();
  EXPECT_EQ(Identify(6), "Digital D35");
  // Channel 3 keeps a model under the new type, while channel 4 loses the one it had before.
  EXPECT_EQ(Supply(6, 3).ModelId(), 35);
  EXPECT_EQ(Supply(6, 4).ModelId(), 0);

  // A word 0 of 0 reads as no board at all.
  Sim().SetEeprom(6, 0, 0);  // and now no board at all
  Connect();
  EXPECT_EQ(Identify(6), "");
  // The module type and every channel's model return to 0, and a voltage write to any channel is
  // refused.
  EXPECT_EQ(Module(6).ModuleTypeId(), 0);
  for (int channel = 1; channel <= 4; ++channel) {
    EXPECT_EQ(Supply(6, channel).ModelId(), 0);
    EXPECT_EQ(Supply(6, channel).put_Voltage(0.0), MessageHr(1310));
  }
}

TEST_F(ModuleTest, TransferFailureLeavesTheModuleToBeIdentifiedAgain) {
  // The link drops on the word-2 read, which node 3's type-2 board needs, so identification breaks
  // off after words 0 and 1.
  Sim().InjectFault(sim::Fault::DropLink("[EEPR? 2"));
  std::string name;
  EXPECT_EQ(Module(3).get_ModuleName(&name), MessageHr(1230));
  EXPECT_EQ(com::TakeErrorDescription(), "Error writing to instrument in device SIM0::GPIB::INSTR.");
  com::ComPtr<IDispatch> supplies;
  // get_Supplies also identifies first, so it fails the same way and leaves its out pointer empty.
  EXPECT_EQ(Module(3).get_Supplies(Variant::Missing(), supplies.Put()), MessageHr(1230));
  EXPECT_FALSE(supplies);
  // The module stays unidentified, which is why the next member starts over.
  EXPECT_FALSE(Module(3).Initialised());

  Sim().RestoreLink();
  ClearLog();
  EXPECT_EQ(Module(3).get_ModuleName(&name), S_OK);
  EXPECT_EQ(name, "Analog Type 2");
  // Once the link is back, identification restarts from the board pointer and word 0 rather than
  // resuming at word 2.
  EXPECT_EQ(Messages().front(), "[NODE 3");
  EXPECT_EQ(Messages()[1], "[EEPR? 0,2");
}

// Catalogue failures end the identification quietly: what was found stays,
// and the board is not looked up again until the next Connect.
TEST_F(ModuleTest, CatalogueFailuresAreNotReported) {
  // Each case writes one EEPROM word of a simulated board, then expects the name and the model ids
  // of channels 1 and 2.
  struct Case {
    const char* what;
    int node, word, value;
    std::string name;
    int16_t channel1, channel2;  // model ids afterwards
  };
  // In the first case nothing is found. In the second, channel 1 is identified before the unknown
  // track stops the reading. In the third, only the name is found.
  const Case cases[] = {
      {"unknown module type", 1, 0, 7, "", 0, 0},
      {"unknown track on channel 2", 2, 2, 77, "Analog Type 1", 5, 0},
      {"digital board naming a type without a track list", 5, 1, 2, "Analog Type 2", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sim().SetEeprom(c.node, c.word, static_cast<uint16_t>(c.value));
    std::string name = "stale";
    EXPECT_EQ(Module(c.node).get_ModuleName(&name), S_OK);
    EXPECT_EQ(name, c.name);
    // No error description is left behind for a later caller to pick up.
    EXPECT_EQ(com::TakeErrorDescription(), "");  // no error object left behind
    // The module counts as identified despite the failure, so the repeated ModuleName sends
    // nothing.
    EXPECT_TRUE(Module(c.node).Initialised());
    EXPECT_EQ(Supply(c.node, 1).ModelId(), c.channel1);
    EXPECT_EQ(Supply(c.node, 2).ModelId(), c.channel2);
    ClearLog();
    EXPECT_EQ(Module(c.node).get_ModuleName(&name), S_OK);
    EXPECT_TRUE(Messages().empty());
  }
}

// The broadcast set-points come alive once analogue channels are identified.
TEST_F(ModuleTest, IdentificationFillsTheBroadcastRecord) {
  Identify(7);  // digital boards do not count
  // With only a digital board identified, broadcast set-points are still refused.
  EXPECT_EQ(control_->put_AllVoltage(1, 0.0), MessageHr(1311));
  Identify(1);  // JOX18-3 and JOX36-1.5: formats 3 and 2, no load
  const BroadcastRecord& record = State().Broadcast();
  EXPECT_TRUE(record.consistent);
  // 18 V and 1.5 A are the lower maximum of each quantity across node 1's two tracks, which are 18
  // V/3 A and 36 V/1.5 A.
  EXPECT_DOUBLE_EQ(record.maxV, 18.0);
  EXPECT_DOUBLE_EQ(record.maxA, 1.5);
  EXPECT_EQ(control_->put_AllVoltage(1, 12.5), S_OK);
  EXPECT_EQ(control_->put_AllCurrent(2, 1.5), S_OK);
  // Each broadcast selects the channel and then sends a count. 12.5 V at format 3 is scaled by 100
  // to 1250, and 1.5 A at format 2 by 1000 to 1500, which is BroadcastCount's factor of ten to the
  // power five minus the format.
  EXPECT_EQ(Messages(), (Texts{"CH 1", "BCVSET 1250", "CH 2", "BCISET 1500"}));
  Identify(3);  // a load on channel 2
  // The record read through the reference taken earlier now shows the load's effect, and
  // broadcasts are refused again.
  EXPECT_FALSE(record.consistent);
  EXPECT_EQ(control_->put_AllVoltage(1, 1.0), MessageHr(1311));
}

// ---------------------------------------------------------------- EEPROM words

TEST_F(ModuleTest, EepromWordsTravelAsSixteenBits) {
  struct Case {
    int32_t written;
    const char* command;
    int32_t readBack;
  };
  // The value is cut to its low 16 bits, sent as four upper-case hex digits and read back signed.
  // 40000 is 9C40, which reads as 40000 - 65536 = -25536. 50000 and -15536 share C350, and 0x12345
  // keeps 2345.
  const Case cases[] = {
      {40000, "[EEPW 7,2,\"9C40\"", -25536},
      {-15536, "[EEPW 7,2,\"C350\"", -15536},
      {50000, "[EEPW 7,2,\"C350\"", -15536},
      {-1, "[EEPW 7,2,\"FFFF\"", -1},
      {0x7FFF, "[EEPW 7,2,\"7FFF\"", 32767},
      {0x12345, "[EEPW 7,2,\"2345\"", 0x2345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    ClearLog();
    ASSERT_EQ(Module(2).put_EepData(7, c.written), S_OK);
    int32_t word = 0;
    ASSERT_EQ(Module(2).get_EepData(7, &word), S_OK);
    EXPECT_EQ(word, c.readBack);
    // Every write and every read is preceded by its own board pointer, so neither relies on the
    // command before it.
    EXPECT_EQ(Messages(), (Texts{"[NODE 2", c.command, "[NODE 2", "[EEPR? 7,2"}));
  }
  // The board pointer is not the channel selection.
  EXPECT_EQ(State().NodeCache(), 0);
}

TEST_F(ModuleTest, EepromErrorReplyReadsAsZero) {
  Sim().InjectFault(sim::Fault::ErrReply(4, "[EEPR?"));
  int32_t word = -1;
  // An "ERR" answer to an EEPROM read yields word 0 and S_OK, not an error.
  EXPECT_EQ(Module(1).get_EepData(3, &word), S_OK);
  EXPECT_EQ(word, 0);
  word = -1;
  EXPECT_EQ(Module(4).get_EepData(3, &word), S_OK);  // no board: the controller answers "ERR"
  EXPECT_EQ(word, 0);
  // Word 0 answered with "ERR" is a node without a board.
  Sim().InjectFault(sim::Fault::ErrReply(8, "[EEPR? 0"));
  // Because word 0 then reads as 0, node 1 is taken for an empty node.
  EXPECT_EQ(Identify(1), "");
}

// ---------------------------------------------------------------- ADC and DAC

TEST_F(ModuleTest, AdcIndexesFollowTheModuleType) {
  Identify(1);  // type 1: four words, indexes 1-4
  Identify(5);  // type 17: two words per query, indexes 1-6
  int32_t value = 0;
  // Indexes outside the range of the board's type are refused before any traffic.
  for (int16_t bad : {0, 5, -1}) EXPECT_EQ(Module(1).get_Adc(bad, &value), E_INVALIDARG) << bad;
  for (int16_t bad : {0, 7}) EXPECT_EQ(Module(5).get_Adc(bad, &value), E_INVALIDARG) << bad;
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ModuleTest, AdcReadsTheRequestedWord) {
  Identify(5);
  // Each DAC word is set to 100 times its index; nothing is sent until DacIntroduce.
  for (int16_t index = 1; index <= 6; ++index) ASSERT_EQ(Module(5).put_Dac(index, 100 * index), S_OK);
  ASSERT_EQ(Module(5).DacIntroduce(), S_OK);  // type 17 sends words 1, 2, 4 and 5
  ClearLog();
  // ADC word = 16 + 0.9 x DAC word (the simulator's default board).
  struct Case {
    int16_t index;
    const char* query;
    int32_t value;
  };
  // Type 17 packs two words per query. Index i asks for group (i - 1) / 2, so 1 and 2 use "0200",
  // 4 uses "0201" and 5 uses "0202". The values follow the simulator's rule, for example DAC 400
  // gives 16 + 360 = 376. Indexes 3 and 6 are left out because their DAC words were not
  // introduced.
  const Case cases[] = {
      {1, "[LON? 1, 5, \"0200\"", 106}, {2, "[LON? 1, 5, \"0200\"", 196},
      {4, "[LON? 1, 5, \"0201\"", 376}, {5, "[LON? 1, 5, \"0202\"", 466},
  };
  Texts expected{"NODE 5"};  // once: the node stays selected
  for (const auto& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(Module(5).get_Adc(c.index, &value), S_OK);
    EXPECT_EQ(value, c.value) << c.index;
    expected.push_back(c.query);
  }
  EXPECT_EQ(Messages(), expected);
  // The ADC path selects the node with "NODE 5" and leaves it in the node cache for later supply
  // members.
  EXPECT_EQ(State().NodeCache(), 5);
}

TEST_F(ModuleTest, AdcWordsAreSigned) {
  // Board 1 gets EEPROM words 1 and 2 set to 3 and 4, so it carries the same two tracks as in the
  // default layout. Its ADC rule makes index 1 read -100 with DAC 1 at 0, and index 2 read -60
  // once DAC 2 is 40.
  sim::Layout layout = sim::Layout::Parse("board 1 code=1 adc=-100,1\neeprom 1 1=3 2=4\n");
  StartSim(layout);
  Connect();
  Identify(1);
  Module(1).put_Dac(2, 40);
  Module(1).DacIntroduce();
  int32_t value = 0;
  EXPECT_EQ(Module(1).get_Adc(1, &value), S_OK);
  EXPECT_EQ(value, -100);
  EXPECT_EQ(Module(1).get_Adc(2, &value), S_OK);
  EXPECT_EQ(value, -60);
  // Type 1 reads every index with the single query "02", without a group number.
  EXPECT_EQ(Messages().back(), "[LON? 1, 1, \"02\"");
}

// A reply too short to hold the word, or without a number there, is an error
// of its own instead of a read past the reply.
TEST_F(ModuleTest, AdcReplyThatHoldsNoWordFails) {
  Identify(1);
  // Both an ERR reply and garbage give the interpreting error and leave the output value
  // unchanged.
  for (auto fault : {sim::Fault::ErrReply(2, "[LON?"), sim::Fault::Garbage("[LON?")}) {
    Sim().InjectFault(fault);
    int32_t value = 12345;
    EXPECT_EQ(Module(1).get_Adc(4, &value), MessageHr(1236));
    EXPECT_EQ(com::TakeErrorDescription(), "Error interpreting instrument response in device SIM0::GPIB::INSTR.");
    EXPECT_EQ(value, 12345);
  }
}

TEST_F(ModuleTest, DacWordsAndTheirIntroduction) {
  Identify(1);
  // Node 4 is not identified, yet its DAC indexes are still limited to 1 through 6.
  EXPECT_EQ(Module(4).put_Dac(7, 0), E_INVALIDARG);
  EXPECT_EQ(Module(4).put_Dac(0, 0), E_INVALIDARG);
  const int32_t words[] = {0x12345, -1, 3, 4, 0xABCD, 6};
  for (int16_t index = 1; index <= 6; ++index) ASSERT_EQ(Module(4).put_Dac(index, words[index - 1]), S_OK);
  ASSERT_EQ(Module(4).DacIntroduce(), S_OK);  // not identified: module type 0, four words
  for (int16_t index = 1; index <= 6; ++index) ASSERT_EQ(Module(1).put_Dac(index, words[index - 1]), S_OK);
  ASSERT_EQ(Module(1).DacIntroduce(), S_OK);  // type 1: all six
  // Both commands start with "01" and write each word as four hex digits of its low 16 bits, so
  // 0x12345 becomes 2345 and -1 becomes FFFF. The unidentified module sends words 1, 2, 4 and 5;
  // type 1 sends all six.
  EXPECT_EQ(Messages(), (Texts{"[LON 1, 4, \"012345FFFF0004ABCD\"", "[LON 1, 1, \"012345FFFF00030004ABCD0006\""}));
  // The simulator holds node 1's six words as sent, truncated to 16 bits.
  EXPECT_EQ(Sim().Dac(1), (std::array<uint16_t, 6>{0x2345, 0xFFFF, 3, 4, 0xABCD, 6}));
}

// ---------------------------------------------------------------- node address and LON

TEST_F(ModuleTest, AssignAndRelease) {
  // Release arguments -1 and 5 are refused before anything is sent, while 0 and 2 are accepted.
  EXPECT_EQ(Module(4).Disconnect(-1), E_INVALIDARG);
  EXPECT_EQ(Module(4).Disconnect(5), E_INVALIDARG);
  EXPECT_EQ(Module(4).Assign(), S_OK);
  EXPECT_EQ(Module(4).Disconnect(0), S_OK);
  EXPECT_EQ(Module(4).Disconnect(2), S_OK);  // the node to release, whichever module sends it
  // Assign sends the module's own node with no board pointer first; Disconnect sends its argument.
  EXPECT_EQ(Messages(), (Texts{"NASSIGN 4", "[DISCONNECT 0", "[DISCONNECT 2"}));
}

TEST_F(ModuleTest, LonMessagesOfAnyLength) {
  sim::Options options = Sim().GetOptions();
  // The simulator is told to quote its LON replies, since GetLonMessage fails on an unquoted one.
  options.quoteLonReplies = true;
  Sim().SetOptions(options);
  const std::string text = "7F" + std::string(300, 'A');  // far beyond the controller's command buffer
  ASSERT_EQ(Module(1).SetLonMessage(text), S_OK);
  std::string reply;
  ASSERT_EQ(Module(1).GetLonMessage("7F", &reply), S_OK);
  EXPECT_EQ(reply, text + "\"");  // the closing quote stays part of the run
  // The whole text goes out in one command, and the query carries only its two-character prefix.
  EXPECT_EQ(Messages(), (Texts{"[LON 1, 1, \"" + text + "\"", "[LON? 1, 1, \"7F\""}));
}

TEST_F(ModuleTest, LonTextsThatCouldChangeTheCommandAreRefused) {
  std::string reply = "kept";
  // A quote, a semicolon or a line break in the text is refused by both members.
  for (const std::string& bad : {std::string("A\"B"), std::string("A;*RST"), std::string("A\nB")}) {
    EXPECT_EQ(Module(1).SetLonMessage(bad), E_INVALIDARG);
    EXPECT_EQ(Module(1).GetLonMessage(bad, &reply), E_INVALIDARG);
  }
  // The refused query leaves the reply untouched, and nothing reaches the controller.
  EXPECT_EQ(reply, "kept");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ModuleTest, LonReplyWithoutQuoteFails) {
  ASSERT_EQ(Module(1).SetLonMessage("7F01"), S_OK);
  std::string reply = "kept";
  EXPECT_EQ(Module(1).GetLonMessage("7F", &reply), MessageHr(1236));  // the simulator answers unquoted
  EXPECT_EQ(reply, "kept");
}

// ---------------------------------------------------------------- collections

TEST_F(ModuleTest, SuppliesByIndex) {
  // Node 8 holds the three-channel digital board.
  CModule& module = Module(8);
  com::ComPtr<IDispatch> all;
  ASSERT_EQ(module.get_Supplies(Variant::Missing(), all.Put()), S_OK);
  // A missing index returns the collection itself rather than a supply.
  EXPECT_EQ(all.Get(), static_cast<IDispatch*>(module.Supplies()));
  EXPECT_TRUE(module.Initialised());  // asking for the supplies identifies the board

  // An int32, an int16, a numeric string with a leading space and a double all select supply 2.
  for (const Variant& index : {Variant(int32_t{2}), Variant(int16_t{2}), Variant(" 2"), Variant(2.0)}) {
    com::ComPtr<IDispatch> supply;
    EXPECT_EQ(module.get_Supplies(index, supply.Put()), S_OK);
    EXPECT_EQ(supply.Get(), static_cast<IDispatch*>(&Supply(8, 2)));
  }
  // Index 0, index 5 and a non-numeric string are refused and leave the out pointer empty.
  for (const Variant& index : {Variant(int32_t{0}), Variant(int32_t{5}), Variant("x")}) {
    com::ComPtr<IDispatch> supply;
    EXPECT_EQ(module.get_Supplies(index, supply.Put()), E_INVALIDARG);
    EXPECT_FALSE(supply);
  }

  CSupplies& supplies = *module.Supplies();
  int32_t count = 0;
  EXPECT_EQ(supplies.get_Count(&count), S_OK);
  // Four supplies are counted even though this board gives only three of them a model.
  EXPECT_EQ(count, 4);
  com::ComPtr<IDispatch> item;
  EXPECT_EQ(supplies.get_Item(0, item.Put()), E_INVALIDARG);
  EXPECT_EQ(supplies.get_Item(5, item.Put()), E_INVALIDARG);
  com::ComPtr<IUnknown> unknown;
  ASSERT_EQ(supplies.get__NewEnum(unknown.Put()), S_OK);
  com::ComPtr<IEnumVARIANT> items;
  ASSERT_EQ(com::QueryInterface(unknown.Get(), items.Put()), S_OK);
  std::vector<Variant> got(6);
  uint32_t fetched = 0;
  // Asking the enumerator for six items returns S_FALSE along with the four it has.
  EXPECT_EQ(items->Next(6, got.data(), &fetched), S_FALSE);
  EXPECT_EQ(fetched, 4u);
}

// Late-bound clients reach the members by DISPID.
TEST_F(ModuleTest, MembersByDispid) {
  // The module is cast through IModule so that one IDispatch base is chosen.
  IDispatch* module = static_cast<IModule*>(&Module(1));
  namespace d = dispid::Module;
  Variant name;
  ASSERT_EQ(com::InvokeByDispid(module, d::ModuleName, DISPATCH_PROPERTYGET, {}, &name), S_OK);
  EXPECT_EQ(name.GetString(), "Analog Type 1");
  Variant supply;
  // Supplies is called with both the get and method flags, as a late-bound caller does for an
  // indexed property, with the index given as the string "2".
  ASSERT_EQ(com::InvokeByDispid(module, d::Supplies, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {Variant("2")}, &supply),
            S_OK);
  namespace s = dispid::Supply;
  ASSERT_EQ(com::InvokeByDispid(supply.GetDispatch(), s::Voltage, DISPATCH_PROPERTYPUT, {Variant(12.5)}), S_OK);
  Variant word;
  ASSERT_EQ(com::InvokeByDispid(module, d::EepData, DISPATCH_PROPERTYGET, {Variant(int16_t{3})}, &word), S_OK);
  EXPECT_EQ(word.GetI4(), 1800);
  EXPECT_EQ(Messages().back(), "[EEPR? 3,2");
  // The voltage set through the late-bound supply reached channel 2 of the simulator.
  EXPECT_EQ(Sim().Channel(1, 2).voltage, 12.5);
}

// ---------------------------------------------------------------- lifetime

// A module or supply kept after its control is gone fails instead of
// reaching through what is no longer there.
TEST_F(ModuleTest, BoardsKeptAfterTheControlFailCleanly) {
  Identify(1);
  // These ComPtrs keep the module, an unidentified module and a supply alive after control_ lets
  // go of the control.
  com::ComPtr<CModule> module(&Module(1));
  com::ComPtr<CModule> unidentified(&Module(2));
  com::ComPtr<CSupply> supply(&Supply(1, 1));
  control_.Reset();
  ClearLog();

  int32_t word = 0;
  // Every member that needs traffic fails with the not-initialised error, here naming the
  // simulator's device.
  EXPECT_EQ(module->get_EepData(0, &word), MessageHr(1232));
  EXPECT_EQ(com::TakeErrorDescription(), "Instrument not initialized in device SIM0::GPIB::INSTR.");
  EXPECT_EQ(module->put_EepData(3, 1), MessageHr(1232));
  EXPECT_EQ(module->get_Adc(1, &word), MessageHr(1232));
  EXPECT_EQ(module->DacIntroduce(), MessageHr(1232));
  EXPECT_EQ(module->Assign(), MessageHr(1232));
  std::string name;
  EXPECT_EQ(module->get_ModuleName(&name), S_OK);  // known already: no traffic needed
  EXPECT_EQ(name, "Analog Type 1");
  // Module 2 was never identified, so reading its name would need traffic, and it fails.
  EXPECT_EQ(unidentified->get_ModuleName(&name), MessageHr(1232));
  EXPECT_EQ(supply->put_Voltage(1.0), MessageHr(1232));
  double value = 0;
  EXPECT_EQ(supply->get_MonVoltage(&value), MessageHr(1232));
  // Maxima learnt during identification are still answered.
  EXPECT_EQ(supply->get_MaxVoltage(&value), S_OK);
  EXPECT_EQ(value, 18.0);
  EXPECT_TRUE(Messages().empty());
}

// ---------------------------------------------------------------- catalogue reading

// A module type of the catalogue as the identification sees it, made up here
// so that shapes the sample catalogue does not hold can be tried.
class FakeTrack : public com::Object<FakeTrack, com::DualImpl<zelbase::ITrack>> {
 public:
  // With fails set, ModelInfo returns E_FAIL; in the reading test that failure stops
  // ReadModuleType at this track.
  explicit FakeTrack(int16_t id, bool fails = false) : id_(id), fails_(fails) {}
  // Each getter assigns through the comma operator and then returns S_OK. The name is "T" followed
  // by the id.
  HRESULT get_Name(std::string* r) override { return *r = "T" + std::to_string(id_), S_OK; }
  HRESULT get_Id(int16_t* r) override { return *r = id_, S_OK; }
  // The ModelInfo value 0x200 and the formats 3 and 2 are what the reading test checks on the
  // first track.
  HRESULT get_ModelInfo(int32_t* r) override { return fails_ ? E_FAIL : (*r = 0x200, S_OK); }
  HRESULT get_MaxV(double* r) override { return *r = 10, S_OK; }
  HRESULT get_LimitV(double* r) override { return *r = 0, S_OK; }
  HRESULT get_FormatV(int16_t* r) override { return *r = 3, S_OK; }
  HRESULT get_OfstV(int16_t* r) override { return *r = 0, S_OK; }
  HRESULT get_GainV(int16_t* r) override { return *r = 0, S_OK; }
  HRESULT get_MaxA(double* r) override { return *r = 2, S_OK; }
  HRESULT get_LimitA(double* r) override { return *r = 0, S_OK; }
  HRESULT get_FormatA(int16_t* r) override { return *r = 2, S_OK; }
  HRESULT get_OfstA(int16_t* r) override { return *r = 0, S_OK; }
  HRESULT get_GainA(int16_t* r) override { return *r = 0, S_OK; }
  HRESULT get_OfstOvp(double* r) override { return *r = 0, S_OK; }
  HRESULT get_GainOvp(double* r) override { return *r = 0, S_OK; }

 private:
  int16_t id_;
  bool fails_;
};

class FakeTracks : public com::Object<FakeTracks, com::DualImpl<zelbase::ITracks>> {
 public:
  void Add(com::ComPtr<FakeTrack> track) { tracks_.push_back(std::move(track)); }
  // Items are numbered from 1. The returned pointer gets its own reference, which the caller
  // releases.
  HRESULT get_Item(int32_t index, IDispatch** r) override {
    if (index < 1 || index > static_cast<int32_t>(tracks_.size())) return E_INVALIDARG;
    *r = static_cast<zelbase::ITrack*>(tracks_[static_cast<size_t>(index - 1)].Get());
    (*r)->AddRef();
    return S_OK;
  }
  HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_Count(int32_t* r) override { return *r = static_cast<int32_t>(tracks_.size()), S_OK; }

 private:
  std::vector<com::ComPtr<FakeTrack>> tracks_;
};

class FakeModuleType : public com::Object<FakeModuleType, com::DualImpl<zelbase::IModuleType>> {
 public:
  explicit FakeModuleType(com::ComPtr<FakeTracks> tracks) : tracks_(std::move(tracks)) {}
  HRESULT get_Name(std::string* r) override { return *r = "Fake", S_OK; }
  HRESULT get_Id(int16_t* r) override { return *r = 77, S_OK; }
  HRESULT get_Subnet(int16_t* r) override { return *r = 1, S_OK; }
  HRESULT get_NumChannel(int16_t* r) override { return *r = 4, S_OK; }
  // With no track list the getter still succeeds, handing out a null pointer; this is the shape
  // the first reading case tries.
  HRESULT get_Tracks(IDispatch** r) override {
    *r = tracks_ ? static_cast<zelbase::ITracks*>(tracks_.Get()) : nullptr;
    if (*r != nullptr) (*r)->AddRef();
    return S_OK;
  }

 private:
  com::ComPtr<FakeTracks> tracks_;
};

// Collects the track ids in the order ReadModuleType kept them.
std::vector<int16_t> IdsOf(const CatalogueModuleType& type) {
  std::vector<int16_t> ids;
  for (const auto& track : type.tracks) ids.push_back(track.id);
  return ids;
}

TEST(CatalogueReading, ModuleTypeShapes) {
  {  // no track list: no tracks, and nothing failed
    auto type = com::MakeObject<FakeModuleType>(nullptr);
    const auto read = ReadModuleType(static_cast<zelbase::IModuleType*>(type.Get()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "Fake");
    EXPECT_EQ(read->id, 77);
    EXPECT_TRUE(read->tracks.empty());
    // A null track list still counts as a complete read.
    EXPECT_TRUE(read->complete);
  }
  {  // more tracks than a board has supplies: the first four
    auto tracks = com::MakeObject<FakeTracks>();
    for (int16_t id = 1; id <= 6; ++id) tracks->Add(com::MakeObject<FakeTrack>(id));
    const auto read = ReadModuleType(static_cast<zelbase::IModuleType*>(com::MakeObject<FakeModuleType>(tracks).Get()));
    ASSERT_TRUE(read);
    // Only the first four of six tracks are kept, and the read still counts as complete.
    EXPECT_EQ(IdsOf(*read), (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_TRUE(read->complete);
    EXPECT_EQ(read->tracks[0].name, "T1");
    EXPECT_EQ(read->tracks[0].modelInfo, 0x200);
    EXPECT_EQ(read->tracks[0].formatV, 3);
  }
  {  // a track that cannot be read ends the list there
    auto tracks = com::MakeObject<FakeTracks>();
    tracks->Add(com::MakeObject<FakeTrack>(1));
    tracks->Add(com::MakeObject<FakeTrack>(2, true));
    tracks->Add(com::MakeObject<FakeTrack>(3));
    const auto read = ReadModuleType(static_cast<zelbase::IModuleType*>(com::MakeObject<FakeModuleType>(tracks).Get()));
    ASSERT_TRUE(read);
    // Track 2's failed ModelInfo ends the list, so track 3 is dropped even though it is readable,
    // and complete is false.
    EXPECT_EQ(IdsOf(*read), (std::vector<int16_t>{1}));
    EXPECT_FALSE(read->complete);
  }
  // Null inputs give an empty result rather than a dereference.
  EXPECT_FALSE(ReadModuleType(nullptr));
  EXPECT_FALSE(ReadTrack(nullptr));
}

}  // namespace
}  // namespace rmc7300::testing
