// The board configuration writer against a recording controller: the write
// orders, the gain factors, the rounding, the boards it skips and what it
// reports.
#include <gtest/gtest.h>

#include <algorithm>

#include "board_writer.h"
#include "fakes.h"

namespace wizard {
namespace {

using testing::FakeControl;
using testing::FakeDatabase;

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeDatabase(db).AddDevice("DEV");
    slots = FakeDatabase(db).DeviceSlots("DEV");
  }
  testing::FakeSlot& SlotAt(int node) { return db.SlotOf("DEV", node); }
  // A board present at `node` with its id words.
  void Board(int node, int32_t code, int32_t id1 = 0, int32_t id2 = 0) {
    control.eeprom[node] = {{0, code}, {1, id1}, {2, id2}};
  }
  std::optional<AppError> Write() { return AllModuleWrite(control, timeout, slots.get(), supInfo); }

  FakeDatabase::Shared db;
  std::unique_ptr<Slots> slots;
  FakeControl control;
  std::vector<std::string> timeouts;
  testing::FakeTimeout timeout{timeouts};
  SupInfoTable supInfo;
};

using Writes = std::vector<std::string>;

TEST_F(WriterTest, WriteOrderAndValuesOfAModuleType1Channel) {
  SlotAt(1).Configure(1, {4, 0});
  Board(1, 1);
  EXPECT_FALSE(Write());
  EXPECT_EQ(control.WritesTo(1), (Writes{"35=2704", "3=3600", "4=1500", "7=3", "8=2", "21=3780", "22=1575", "12=33000",
                                         "14=27500", "11=0", "13=0", "19=0", "20=28672", "1=4",
                                         // channel 2 has no model: every word cleared
                                         "2=0", "36=0", "9=0", "10=0", "5=0", "6=0", "25=0", "26=0", "15=0",
                                         "16=0", "17=0", "18=0", "23=0", "24=0"}));
  EXPECT_EQ(control.eeprom[1][12], 33000) << "the control keeps the low 16 bits: 0x80E8";
}

struct GainCase {
  int moduleType;
  int32_t modelInfo;
  int16_t gainV;
  int16_t gainA;
  std::string voltageGain;  // word 12
  std::string currentGain;  // word 14
};

TEST_F(WriterTest, GainFactorsPerModuleType) {
  const GainCase cases[] = {
      {1, 0x100, 30000, 25000, "12=33000", "14=27500"},  // type 1 never halves
      {2, 0x100, 28000, 20000, "12=35952", "14=12840"},  // half current gain
      {2, 0x000, 28000, 20000, "12=35952", "14=25680"},
      {5, 0x100, 28000, 20000, "12=0", "14=0"},
  };
  for (const GainCase& c : cases) {
    control.log.clear();
    auto track = db.tracks.at(12);
    track.modelInfo = c.modelInfo;
    track.gainV = c.gainV;
    track.gainA = c.gainA;
    SlotAt(1).Configure(c.moduleType, {});
    SlotAt(1).channels[0] = track;
    SlotAt(1).channels[1] = track;
    Board(1, c.moduleType);
    EXPECT_FALSE(Write());
    const Writes w = control.WritesTo(1);
    ASSERT_GE(w.size(), 10u) << c.moduleType;
    EXPECT_EQ(w[7], c.voltageGain) << c.moduleType;
    EXPECT_EQ(w[8], c.currentGain) << c.moduleType;
    const bool offsets = std::find(w.begin(), w.end(), "11=0") != w.end();
    EXPECT_EQ(offsets, c.moduleType == 1) << "DAC offsets only on module type 1";
  }
}

TEST_F(WriterTest, HalvesRoundToEven) {
  auto track = db.tracks.at(4);
  track.formatV = 5;     // scale 1
  track.maxV = 2.5;      // 2.5 counts
  track.limitV = 3.5;    // 3.5 counts
  track.gainV = 10;      // x 1.1 = 11
  SlotAt(1).Configure(1, {});
  SlotAt(1).channels[0] = track;
  Board(1, 1, 0, 0);
  Write();
  const Writes w = control.WritesTo(1);
  EXPECT_EQ(w[1], "3=2");
  EXPECT_EQ(w[5], "21=4");
  EXPECT_EQ(w[7], "12=11");
}

TEST_F(WriterTest, UnchangedModelKeepsEveryWord) {
  SlotAt(1).Configure(1, {4, 3});
  Board(1, 1, 4, 3);
  EXPECT_FALSE(Write());
  EXPECT_TRUE(control.WritesTo(1).empty());
  EXPECT_EQ(control.log, (Writes{"Read 1,1", "Read 1,2"}));
}

TEST_F(WriterTest, SpecialOrderRatings) {
  SlotAt(1).Configure(1, {999, 999});
  SlotAt(2).Configure(1, {999, 0});
  Board(1, 1, 999, 999);
  Board(2, 1, 3, 0);
  supInfo.Set(1, 1, {10.0, 2.0, 3, 3});  // confirmed in this run for node 1 channel 1 only
  EXPECT_FALSE(Write());
  // An unchanged 999 with confirmed ratings gets its ratings, nothing else; without, nothing.
  EXPECT_EQ(control.WritesTo(1), (Writes{"3=1000", "4=200", "7=3", "8=3", "21=100", "22=100"}));
  // A new special order takes the limits, gains and bits of track 999 and the ratings of SupInfo.
  const Writes w = control.WritesTo(2);
  ASSERT_GE(w.size(), 14u);
  EXPECT_EQ(Writes(w.begin(), w.begin() + 9),
            (Writes{"35=0", "3=0", "4=0", "7=9", "8=9", "21=0", "22=0", "12=33000", "14=27500"}));
  EXPECT_EQ(w[13], "1=999");
}

TEST_F(WriterTest, SkipsBoardsWhoseModelsComeWithTheirModuleType) {
  SlotAt(1).Configure(548);
  SlotAt(2).Configure(17);
  SlotAt(3).Configure(501);
  SlotAt(4).Configure(500);
  SlotAt(5).Configure(7, {3});
  for (int node = 1; node <= 5; ++node) Board(node, node == 5 ? 7 : 34, 548);
  EXPECT_FALSE(Write());
  for (int node = 1; node <= 4; ++node) EXPECT_TRUE(control.WritesTo(node).empty()) << node;
  EXPECT_EQ(control.eeprom[1][1], 548) << "word 1 keeps the module type id";
  // A one-channel board: channel 2 is neither written nor cleared.
  for (const std::string& w : control.WritesTo(5)) EXPECT_FALSE(w.starts_with("2=") || w.starts_with("36=")) << w;
}

TEST_F(WriterTest, ANodeWithoutABoardStaysSilent) {
  SlotAt(6).Configure(1, {3, 4});
  control.failures.emplace("Write 6", AppError(1230, "Error writing to instrument in device SIM."));
  EXPECT_FALSE(Write());
}

TEST_F(WriterTest, AFailedWriteOnABoardThatIsPresentIsReportedAndTheWalkGoesOn) {
  SlotAt(1).Configure(1, {3, 4});
  SlotAt(2).Configure(1, {4, 0});
  Board(1, 1);
  Board(2, 1);
  control.failures.emplace("Write 1,35", AppError(1230, "Error writing to instrument in device SIM."));
  const auto failure = Write();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Number(), 1230);
  EXPECT_EQ(control.WritesTo(1).size(), 27u) << "every word is tried but the model id";
  EXPECT_EQ(control.eeprom[1].count(35), 0u);
  EXPECT_EQ(control.eeprom[1][1], 0) << "the id is withheld, so that a retried Finish writes the channel again";
  EXPECT_EQ(control.eeprom[1][3], 1800);
  EXPECT_EQ(control.eeprom[1][2], 4) << "the other channel is whole";
  EXPECT_EQ(control.eeprom[2][1], 4) << "the next board is written";
}

// Node 1's channel 2 was calibrated (words 15-18); channel 1's model was
// deleted. Whether channel 2 is written depends on what its id word says: an
// "ERR" reply reads 0, a model other than the slot's, so the channel is
// written; a read that failed on the line says nothing, and nothing of the
// channel is written.
TEST_F(WriterTest, AChannelWhoseIdWordCouldNotBeReadIsNotWritten) {
  struct Case {
    const char* name;
    std::optional<AppError> idRead;  // the failure of the read of word 2
    bool channelWritten;
  };
  const Case cases[] = {
      {"time-out", AppError(1231, "Error reading from instrument in device SIM."), false},
      {"hang-up on the write of the read", AppError(1230, "Error writing to instrument in device SIM."), false},
      {"ERR reply (reads 0)", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control = {};
    SlotAt(1).Configure(1, {0, 4});
    Board(1, 1, 3, c.idRead ? 4 : 0);
    for (const auto& [word, value] : {std::pair{15, 0x0010}, {16, 0x7F00}, {17, 0x0020}, {18, 0x6A00}})
      control.eeprom[1][word] = value;
    if (c.idRead) control.failures.emplace("Read 1,2", *c.idRead);
    const auto failure = Write();
    EXPECT_EQ(failure.has_value(), c.idRead.has_value()) << "a board left unwritten is reported";
    const Writes w = control.WritesTo(1);
    ASSERT_GE(w.size(), 14u);
    EXPECT_EQ(w[0], "1=0") << "channel 1 is cleared";
    const bool channel2 = std::any_of(w.begin(), w.end(), [](const std::string& s) {
      return s.starts_with("2=") || s.starts_with("36=") || s.starts_with("15=") || s.starts_with("16=");
    });
    EXPECT_EQ(channel2, c.channelWritten);
    const std::vector<int32_t> dacWords{control.eeprom[1][15], control.eeprom[1][16], control.eeprom[1][17],
                                        control.eeprom[1][18]};
    EXPECT_EQ(dacWords, c.channelWritten ? (std::vector<int32_t>{0, 33000, 0, 27500})
                                         : (std::vector<int32_t>{0x0010, 0x7F00, 0x0020, 0x6A00}));
  }
}

// After a failure of the control the writer asks the line whether it still
// answers, with one identity exchange under the short time-out. When it does,
// the failure is passed over and the walk goes on; when it does not, nothing
// more goes to the controller and the failure of that exchange is returned.
TEST_F(WriterTest, AfterAFailureTheWalkGoesOnOnlyWhileTheLineAnswers) {
  const AppError stepFailed(1231, "Error reading from instrument in device SIM.");
  const AppError lineGone(1231, "Error reading from instrument in device ASRL/tmp/rmc-sim::INSTR.");
  struct Case {
    const char* name;
    const char* failing;
    bool lineAnswers;
  };
  const Case cases[] = {
      {"a refused write", "Write 1,12", true},
      {"an id word that goes unanswered", "Read 1,2", true},
      {"the line gone at a write", "Write 1,12", false},
      {"the line gone at an id word", "Read 1,2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control = {};
    timeouts.clear();
    SlotAt(1).Configure(1, {0, 4});
    SlotAt(2).Configure(1, {3, 4});
    Board(1, 1, 3, 3);
    Board(2, 1);
    control.failures.emplace(c.failing, stepFailed);
    if (!c.lineAnswers) control.failures.emplace("Identify", lineGone);
    const auto failure = Write();
    ASSERT_TRUE(failure);
    EXPECT_EQ(std::count(control.log.begin(), control.log.end(), "Identify"), 1) << "the line is asked once";
    if (c.lineAnswers) {
      EXPECT_EQ(failure->Description(), stepFailed.Description());
      EXPECT_EQ(control.eeprom[2][1], 3) << "the walk went on to node 2";
    } else {
      EXPECT_EQ(failure->Description(), lineGone.Description());
      EXPECT_EQ(control.log.back(), "Identify") << "nothing after the line was found gone";
      EXPECT_TRUE(control.WritesTo(2).empty());
    }
    EXPECT_EQ(timeouts, (std::vector<std::string>{"Timeout 3000", "Timeout 10000"})) << "asked under the short time-out";
  }
}

TEST_F(WriterTest, AnUnreadableModelIsNotTakenForNoModel) {
  SlotAt(1).Configure(1, {3, 4});
  SlotAt(1).failTrackRead = true;
  Board(1, 1, 3, 4);
  EXPECT_FALSE(Write());
  EXPECT_TRUE(control.WritesTo(1).empty());
}

}  // namespace
}  // namespace wizard
