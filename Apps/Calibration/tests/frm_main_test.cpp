// The main form's logic against fakes: selection checks and their messages,
// the buttons' preconditions, the calibration points with their DAC frames,
// the word map and write order of the coefficients, the backup copy, Cancel,
// the trimmer path and the OVP search.
#include <gtest/gtest.h>

#include <filesystem>

#include "calbackup/backup_file.h"
#include "fakes.h"
#include "frm_main_model.h"
#include "os/testing/scoped_state_root.h"
#include "os/testing/text_file.h"

namespace calib {
namespace {

using testing::FakeModule;
using testing::FakeSupply;

// Builds one model wired to the fakes, with node 5 holding a board whose two channels carry the
// default 18 V model. Members are destroyed in reverse order of declaration, so model_ goes before
// the fakes it points to.
class CalibrationTest : public ::testing::Test {
 public:
  CalibrationTest() : control_(log_) {
    FrmMainModel::Services s;
    // Each load gets a view of the one catalogue the test edits.
    struct Forward : Catalogue {
      explicit Forward(Catalogue& catalogue) : to(catalogue) {}
      // Forwards every lookup, so the model sees edits that tests make to catalogue_.tracks even
      // after Load.
      std::optional<TrackRecord> TrackFromId(int16_t id) override { return to.TrackFromId(id); }
      Catalogue& to;
    };
    // The model owns the returned object, which only refers to catalogue_; catalogue_ outlives the
    // model.
    s.createCatalogue = [this]() -> std::unique_ptr<Catalogue> { return std::make_unique<Forward>(catalogue_); };
    s.control = &control_;
    s.boxes = &boxes_;
    s.devName = &devName_;
    s.dialogs = &dialogs_;
    // nullopt unless a test sets true or false before calling Options.
    s.showOptionsDialog = [this] { return optionsResult_; };
    // The decimal separator is ".", so a comma key and the text "1,5" are not numbers to the
    // model.
    s.readIntlSettings = [] { return std::string("."); };
    s.programFolder = "/opt/rmc";
    // The folder lies under the scoped state root, so each test starts without a backup folder.
    s.backupFolder = (root_.Path() / "backups").string();
    model_ = std::make_unique<FrmMainModel>(std::move(s));
    // The board is registered after the model is built; node 5 is the only node with a board.
    board_ = &control_.Add(5);
  }

  // The node text carries a leading space. The log is cleared last, so tests see only their own
  // calls.
  void Ready(const char* channel = "1") {
    ASSERT_TRUE(model_->Load());
    model_->SelectNode(" 5");
    model_->SelectChannel(channel);
    log_.entries.clear();
  }
  FakeSupply& SupplyOf(int c) { return board_->SupplyAt(c); }
  std::filesystem::path BackupFile(const char* name) { return root_.Path() / "backups" / name; }

  os::testing::ScopedStateRoot root_;
  testing::Log log_;
  testing::FakeControl control_;
  testing::FakeCatalogue catalogue_;
  testing::RecordingBoxes boxes_;
  testing::FixedDevName devName_;
  testing::ScriptedDialogs dialogs_;
  std::optional<bool> optionsResult_;
  std::unique_ptr<FrmMainModel> model_;
  FakeModule* board_ = nullptr;
};

// ---------------------------------------------------------------- selection

TEST_F(CalibrationTest, SelectionMessages) {
  struct Case {
    const char* what;
    std::function<void(CalibrationTest&)> arrange;
    const char* node;
    std::optional<std::string> channel;
    std::vector<int32_t> codes;
    bool tabsEnabled;
  };
  const Case cases[] = {
      {"a ready channel", [](CalibrationTest&) {}, " 5", "1", {}, true},
      {"no board at the node", [](CalibrationTest&) {}, " 6", std::nullopt, {3107}, false},
      {"no model on the channel", [](CalibrationTest& t) { t.SupplyOf(1).modelName.clear(); }, " 5", "1", {3103}, false},
      {"a digital model", [](CalibrationTest& t) { t.SupplyOf(2).modelId = 548; }, " 5", "2", {3110}, false},
      {"a model the catalogue lacks", [](CalibrationTest& t) { t.SupplyOf(1).modelId = 99; }, " 5", "1", {3111}, false},
      {"an empty channel text", [](CalibrationTest&) {}, " 5", "", {3108}, false},
      {"channel 3", [](CalibrationTest&) {}, " 5", "3", {3108}, false},
      {"channel 0", [](CalibrationTest&) {}, " 5", "0", {3109}, false},
      {"an electronic load", [](CalibrationTest& t) { t.SupplyOf(1).modelId = 20; }, " 5", "1", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CalibrationTest& t = *this;
    // Fresh supplies on each round keep one case's arrange edits from carrying into the next; the
    // board and its words are kept.
    t.board_->supplies[1] = std::make_shared<FakeSupply>(log_);
    t.board_->supplies[2] = std::make_shared<FakeSupply>(log_);
    boxes_.errors.clear();
    c.arrange(t);
    // Loads again for each case, so every selection starts over.
    ASSERT_TRUE(model_->Load());
    model_->SelectNode(c.node);
    // The no-board case selects no channel, because its node offers none.
    if (c.channel) model_->SelectChannel(c.channel);
    EXPECT_EQ(boxes_.Codes(), c.codes);
    EXPECT_EQ(model_->State().tabsEnabled, c.tabsEnabled);
    // Every error box shown must carry a text.
    for (const auto& [code, text] : boxes_.errors) EXPECT_FALSE(text.empty()) << code;
  }
}

// Node 9 has no board, so Modules returns an empty module with id 0.
TEST_F(CalibrationTest, NodeWithoutBoardLeavesTheChannelListEmpty) {
  ASSERT_TRUE(model_->Load());
  model_->SelectNode(" 9");
  EXPECT_EQ(boxes_.Codes(), std::vector<int32_t>{3107});
  EXPECT_TRUE(model_->State().channelItems.empty());
  EXPECT_FALSE(model_->State().channelEnabled);
  EXPECT_FALSE(model_->State().resultLabelsVisible);
  // A second node: no new Connect, Initialize again.
  model_->SelectNode(" 5");
  EXPECT_EQ(log_.With("Connect").size(), 1u);
  EXPECT_EQ(log_.With("Initialize").size(), 2u);
  // Once a board is found, both of its channels are listed.
  EXPECT_EQ(model_->State().channelItems, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(model_->State().resultLabelsVisible);
}

TEST_F(CalibrationTest, TabsOfferedByBoardAndModel) {
  struct Case {
    const char* model;
    int16_t moduleId;
    int16_t modelId;
    bool ovp, voltage;
    int tab;
  };
  // Only the uppercase name on board type 1 offers OVP; the lowercase name, the type 2 board and
  // the load do not. The load also has no voltage tab and opens on the current tab.
  for (const Case& c : {Case{"JOX18-3", 1, 3, true, true, kVoltageTab}, Case{"jox18-3", 1, 3, false, true, kVoltageTab},
                        Case{"JOX18-3", 2, 3, false, true, kVoltageTab}, Case{"ELK60-30", 1, 20, false, false, kCurrentTab}}) {
    SCOPED_TRACE(std::string(c.model) + " on type " + std::to_string(c.moduleId));
    SupplyOf(1).modelName = c.model;
    SupplyOf(1).modelId = c.modelId;
    board_->moduleId = c.moduleId;
    boxes_.errors.clear();
    Ready();
    EXPECT_EQ(model_->State().ovpTabOffered, c.ovp);
    EXPECT_EQ(model_->State().voltageTabOffered, c.voltage);
    EXPECT_EQ(model_->State().selectedTab, c.tab);
    EXPECT_TRUE(boxes_.errors.empty()) << "no 3105 during the program's own tab switches";
  }
}

TEST_F(CalibrationTest, ChannelSelectionSwitchesOffAndResets) {
  SupplyOf(2).modelId = 20;  // an electronic load: Load, not Output
  ASSERT_TRUE(model_->Load());
  model_->SelectNode(" 5");
  log_.entries.clear();
  model_->SelectChannel("2");
  // The switch-off comes before the DAC reset frame; channel 2's supply is the load, so the log
  // shows "Load off" rather than "Output off".
  EXPECT_EQ(log_.entries, (std::vector<std::string>{"Load off", "Dac 0 0 32767 0 0 32767"}));
  // After a new channel is selected, only the two offset points are enabled.
  EXPECT_TRUE(model_->State().voltageOffsetEnabled);
  EXPECT_TRUE(model_->State().currentOffsetEnabled);
  EXPECT_FALSE(model_->State().voltageGainEnabled || model_->State().currentGainEnabled ||
               model_->State().ovpOffsetEnabled || model_->State().ovpGainEnabled);
}

// ---------------------------------------------------------------- buttons and the tab check

TEST_F(CalibrationTest, ButtonPreconditions) {
  Ready();
  dialogs_.measures = {0.01};
  model_->CalibrationPoint(Point::kVoltageOffset);
  EXPECT_TRUE(model_->State().voltageGainEnabled) << "an offset point enables its full scale";
  // An empty maximum followed by a comma is refused with one beep, because the separator is ".".
  model_->SetManualMaxText(Quantity::kVoltage, "");
  EXPECT_FALSE(model_->MaximumKeyPress(Quantity::kVoltage, ','));
  EXPECT_EQ(dialogs_.beeps, 1);
  EXPECT_TRUE(model_->State().voltageGainEnabled) << "a refused key changes nothing";
  EXPECT_TRUE(model_->MaximumKeyPress(Quantity::kVoltage, '1'));
  EXPECT_FALSE(model_->State().voltageGainEnabled) << "a typed key disables the full scale";
  dialogs_.measures = {0.01};
  model_->CalibrationPoint(Point::kVoltageOffset);
  ASSERT_TRUE(model_->State().voltageGainEnabled);
  model_->SetManualMaxText(Quantity::kVoltage, "");
  // The text was already "" from the earlier call, so no change is detected.
  EXPECT_TRUE(model_->State().voltageGainEnabled) << "the same text: nothing changed";
  model_->SetManualMaxText(Quantity::kVoltage, "12.5");
  EXPECT_FALSE(model_->State().voltageGainEnabled) << "a pasted maximum disables the full scale as a key does";

  // Measured offset, not calibrated: leaving the tab warns, but switches.
  model_->SelectTab(kCurrentTab);
  EXPECT_EQ(boxes_.Codes(), std::vector<int32_t>{3105});
  EXPECT_EQ(model_->State().selectedTab, kCurrentTab);
  // Leaving the current tab warns only when a point was measured there.
  model_->SelectTab(kOvpTab);
  EXPECT_EQ(boxes_.Codes(), std::vector<int32_t>{3105}) << "no current point measured";

  // The OVP buttons before a voltage calibration.
  model_->OvpOffsetClick();
  // Before the voltage is calibrated, the OVP offset button shows a second 3105.
  EXPECT_EQ(boxes_.Codes(), (std::vector<int32_t>{3105, 3105}));
  // The OVP full-scale button shows a message instead, and neither button opens the OVP dialog.
  model_->OvpGainClick();
  EXPECT_EQ(dialogs_.messages.back(), "You do not calibrate the voltage yet\r\nCalibrate the voltage.");
  EXPECT_TRUE(dialogs_.ovpCaptions.empty());
}

// ---------------------------------------------------------------- calibration points

TEST_F(CalibrationTest, DacFramesAndLimits) {
  // A gainA of 2501 gives the companion current code 250 in the voltage full-scale frame.
  catalogue_.tracks[3].gainA = 2501;
  Ready();
  // A cancelled measure still leaves the frame and the output switching in the log.
  dialogs_.measures = {std::nullopt};
  model_->CalibrationPoint(Point::kVoltageGain);
  ASSERT_FALSE(log_.With("Dac").empty());
  EXPECT_EQ(log_.With("Dac")[0], "Dac 30000 250 32767 0 0 32767");
  ASSERT_EQ(dialogs_.limits.size(), 1u);
  // The limits span -10 % to +120 % of the 18 V maximum, that is -1.8 to 21.6.
  EXPECT_DOUBLE_EQ(dialogs_.limits[0].first, 18 * -0.1);
  EXPECT_DOUBLE_EQ(dialogs_.limits[0].second, 18 * 1.2);
  // The frame is introduced before the output turns on.
  EXPECT_EQ(log_.entries.front(), "Dac 30000 250 32767 0 0 32767");
  EXPECT_EQ(log_.entries[1], "Output on");

  struct Frame {
    const char* channel;
    Point point;
    int16_t companion;
    const char* dac;
  };
  // Each companion code is one tenth of the catalogue gain, rounded half to even: 25 gives 2, 35
  // gives 4, 2501 gives 250 and 30000 gives 3000. Channel 1 uses DAC slots 1 and 2, channel 2 uses
  // slots 4 and 5, and slots 3 and 6 stay at 32767.
  for (const Frame& f : {Frame{"1", Point::kCurrentOffset, 30000, "Dac 3000 0 32767 0 0 32767"},
                         Frame{"2", Point::kCurrentGain, 25, "Dac 0 0 32767 2 25000 32767"},
                         Frame{"2", Point::kVoltageOffset, 35, "Dac 0 0 32767 0 4 32767"}}) {
    // For the voltage offset the companion is the current gain; otherwise it is the voltage gain,
    // with the current gain held at 25000.
    catalogue_.tracks[3].gainV = f.point == Point::kVoltageOffset ? 30000 : f.companion;
    catalogue_.tracks[3].gainA = f.point == Point::kVoltageOffset ? f.companion : 25000;
    // Selecting the channel again on each round resets the DACs and the points.
    model_->SelectChannel(f.channel);
    log_.entries.clear();
    dialogs_.measures = {std::nullopt};
    model_->CalibrationPoint(f.point);
    ASSERT_FALSE(log_.With("Dac").empty());
    EXPECT_EQ(log_.With("Dac")[0], f.dac);
  }
}

// A full voltage calibration of channel 2: the words in the map's order, then
// the backup file with the image read back.
TEST_F(CalibrationTest, VoltageCalibrationWritesWordsInOrderAndTheBackup) {
  // During Ready, every ADC read returns 0.
  board_->adc = [](int16_t index) { return index == 3 ? 0 : 0; };
  Ready("2");
  int adcCall = 0;
  // From here on only index 3 may be read; the offset reads 16 and the full scale 27016, a span of
  // 27000.
  board_->adc = [&](int16_t index) {
    EXPECT_EQ(index, 3) << "channel 2 voltage ADC";
    return adcCall++ == 0 ? 16 : 27016;
  };
  // The meter values are 0.018 V at the offset and 18.018 V at full scale on the 18 V model.
  dialogs_.measures = {0.018, 18.018};
  model_->CalibrationPoint(Point::kVoltageOffset);
  EXPECT_FALSE(model_->VoltageCalibrated());
  model_->CalibrationPoint(Point::kVoltageGain);
  EXPECT_TRUE(boxes_.errors.empty());
  // Channel 2's coefficients go to words 15, 16, 31 and 32 in that order, with no write after the
  // offset point alone.
  EXPECT_EQ(log_.With("EepData"),
            (std::vector<std::string>{"EepData 15=-30", "EepData 16=30000", "EepData 31=-11", "EepData 32=27000"}));
  EXPECT_TRUE(model_->VoltageCalibrated());
  EXPECT_TRUE(model_->State().ovpOffsetEnabled);
  EXPECT_FALSE(model_->State().ovpGainEnabled);
  EXPECT_EQ(model_->State().voltageGainResult, "18.018");
  EXPECT_EQ(log_.entries.back(), "Dac 0 0 32767 0 0 32767") << "the DACs end in the reset state";

  // The backup is named from the device name with each ':' turned into '_' and the node written as
  // two digits, and it must equal the board's whole word image.
  const calbackup::ReadResult backup = calbackup::ReadBackup(root_.Path() / "backups", "GPIB0::1::INSTR", 5);
  ASSERT_TRUE(backup.Ok());
  EXPECT_EQ(backup.file.filename(), "GPIB0__1__INSTR_n05.CAL");
  EXPECT_EQ(backup.words, board_->words);
}

TEST_F(CalibrationTest, NothingIsWrittenWhenACoefficientFails) {
  struct Case {
    const char* what;
    double offset, gain;
    int32_t code;
  };
  // A gain of 0.1 V over an offset of 0 overflows a word and gives 6; an offset of 9 with a full
  // scale of 9 gives 3102, because the offset is not below full scale.
  for (const Case& c : {Case{"gain beyond a word", 0, 0.1, 6}, Case{"offset not below full scale", 9, 9, 3102}}) {
    SCOPED_TRACE(c.what);
    Ready();
    boxes_.errors.clear();
    dialogs_.measures = {c.offset, c.gain};
    model_->CalibrationPoint(Point::kVoltageOffset);
    model_->CalibrationPoint(Point::kVoltageGain);
    EXPECT_EQ(boxes_.Codes(), std::vector<int32_t>{c.code});
    EXPECT_TRUE(log_.With("EepData").empty());
    // Not even the backup folder is created when the coefficients fail.
    EXPECT_FALSE(std::filesystem::exists(root_.Path() / "backups"));
    EXPECT_EQ(log_.entries.back(), "Dac 0 0 32767 0 0 32767");
  }
}

TEST_F(CalibrationTest, ManualModeDivisionByZeroWritesNothing) {
  optionsResult_ = false;  // Options OK with the hidden suffix: manual mode
  ASSERT_TRUE(model_->Load());
  // Options runs after Load and before the node is selected; false switches to manual mode, which
  // shows the maximum field.
  model_->Options();
  model_->SelectNode(" 5");
  model_->SelectChannel("1");
  EXPECT_TRUE(model_->State().manualMaxVisible);
  dialogs_.measures = {1.0, 17.0};
  model_->CalibrationPoint(Point::kVoltageOffset);
  // Without a maximum, the point stops at this message.
  EXPECT_EQ(dialogs_.messages, std::vector<std::string>{"Please set Max Voltage data"});
  // The prefix "Dac 1" would match a frame starting with the typed code 100, so an empty match
  // shows that no typed code reached the board.
  EXPECT_TRUE(log_.With("Dac 1").empty() && dialogs_.manualCaptions.empty()) << "nothing before the maximum";

  // A maximum of 0 is accepted as text, but the full-scale point then fails with 11 and writes no
  // word.
  model_->SetManualMaxText(Quantity::kVoltage, "0");
  // The typed codes are 100 for the offset and 29000 for full scale; the measures 1.0 and 17.0 are
  // still queued.
  dialogs_.manualDacs = {100.0, 29000.0};
  model_->CalibrationPoint(Point::kVoltageOffset);
  model_->CalibrationPoint(Point::kVoltageGain);
  EXPECT_EQ(dialogs_.manualCaptions, (std::vector<std::string>{"Manual Voltage Offset", "Manual Voltage Full scale"}));
  EXPECT_EQ(boxes_.Codes(), std::vector<int32_t>{11});
  EXPECT_TRUE(log_.With("EepData").empty());
}

// A typed maximum that is not a number (pasted past the key filter) is no
// maximum: the point asks for one and sends nothing to the board.
TEST_F(CalibrationTest, TypedMaximumThatIsNotANumberIsRefused) {
  optionsResult_ = false;
  ASSERT_TRUE(model_->Load());
  model_->Options();
  model_->SelectNode(" 5");
  model_->SelectChannel("1");
  struct Case {
    Quantity quantity;
    Point point;
    const char* text;
    const char* message;
  };
  // "1,5" fails because the separator is "."; a lone "." and a negative value are also refused,
  // for both quantities.
  for (const Case& c : {Case{Quantity::kVoltage, Point::kVoltageOffset, "abc", "Please set Max Voltage data"},
                        Case{Quantity::kVoltage, Point::kVoltageOffset, "1,5", "Please set Max Voltage data"},
                        Case{Quantity::kCurrent, Point::kCurrentOffset, ".", "Please set Max Current data"},
                        Case{Quantity::kCurrent, Point::kCurrentOffset, "-2", "Please set Max Current data"}}) {
    SCOPED_TRACE(c.text);
    dialogs_.messages.clear();
    log_.entries.clear();
    model_->SetManualMaxText(c.quantity, c.text);
    // The queued code and measure would be used only if the point got past the maximum check.
    dialogs_.manualDacs = {100.0};
    dialogs_.measures = {0.0};
    model_->CalibrationPoint(c.point);
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(dialogs_.manualCaptions.empty());
    EXPECT_TRUE(log_.With("Dac 1").empty());
  }
}

// Cancel keeps the value, its ADC reading and its typed DAC code together.
TEST_F(CalibrationTest, CancelKeepsTheMeasuredPointTogether) {
  // true is a plain OK (automatic mode) and false is the OK with the hidden suffix (manual mode).
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual mode" : "automatic mode");
    optionsResult_ = !manual;
    // Loads again on each round, because Options clears the selection.
    ASSERT_TRUE(model_->Load());
    model_->Options();
    model_->SelectNode(" 5");
    model_->SelectChannel("1");
    // A maximum is set in both modes, so the manual path passes its check.
    model_->SetManualMaxText(Quantity::kVoltage, "18");
    board_->adc = [](int16_t) { return 111; };
    dialogs_.manualDacs = {120.0};
    dialogs_.measures = {0.02};
    model_->CalibrationPoint(Point::kVoltageOffset);

    // The cancelled second attempt would read 999 and type 7000; neither value may replace the
    // first point's data.
    board_->adc = [](int16_t) { return 999; };
    dialogs_.manualDacs = {7000.0};
    dialogs_.measures = {std::nullopt};
    model_->CalibrationPoint(Point::kVoltageOffset);
    const PointState& p = model_->PointOf(Point::kVoltageOffset);
    EXPECT_DOUBLE_EQ(p.value, 0.02);
    EXPECT_EQ(p.adc, 111);
    // Automatic mode records no typed code.
    EXPECT_EQ(p.manualDac, manual ? 120 : 0);
    EXPECT_TRUE(p.flag);
    EXPECT_EQ(model_->State().voltageOffsetResult, "0.02");
  }
}

TEST_F(CalibrationTest, CancelledCurrentFullScaleCountsAsMeasured) {
  Ready();
  // The full-scale measure is cancelled first, and the offset then reads 0.01.
  dialogs_.measures = {std::nullopt, 0.01};
  model_->CalibrationPoint(Point::kCurrentGain);
  EXPECT_TRUE(model_->PointOf(Point::kCurrentGain).flag);
  // The point's flag is set, yet no result text is shown.
  EXPECT_TRUE(model_->State().currentGainResult.empty());
  model_->CalibrationPoint(Point::kCurrentOffset);
  EXPECT_EQ(boxes_.Codes(), std::vector<int32_t>{3102}) << "-9999 is not above the offset";
}

TEST_F(CalibrationTest, DriverErrorWhileOnResetsTheDacs) {
  Ready();
  // Every ADC read throws the driver error once the output is on.
  board_->failAdc = true;
  dialogs_.measures = {0.01};
  model_->CalibrationPoint(Point::kVoltageOffset);
  EXPECT_EQ(boxes_.Codes(), std::vector<int32_t>{1231});
  EXPECT_TRUE(log_.With("Output off").empty()) << "the output stays as the failure left it";
  // The DAC reset still runs after the failure.
  EXPECT_EQ(log_.entries.back(), "Dac 0 0 32767 0 0 32767");
}

TEST_F(CalibrationTest, TrimmerPathOnOtherBoards) {
  // Board type 2 takes the trimmer path instead of a measure.
  board_->moduleId = 2;
  SupplyOf(2).maxCurrent = 3;
  Ready("2");
  model_->CalibrationPoint(Point::kVoltageOffset);
  // The current is set to 10 % of the 3 A maximum and the output is on around the instruction
  // message; then both settings go back to 0.
  EXPECT_EQ(log_.entries, (std::vector<std::string>{"Voltage 0.000000", "Current 0.300000", "Output on", "Output off",
                                                    "Voltage 0.000000", "Current 0.000000"}));
  EXPECT_EQ(dialogs_.messages,
            std::vector<std::string>{"Using the variable resistor OFS of the CH2 DA1, adjust the voltage offset."});
  EXPECT_TRUE(model_->State().voltageGainEnabled);
  EXPECT_TRUE(dialogs_.measureCaptions.empty());
}

// ---------------------------------------------------------------- OVP


class OvpTest : public CalibrationTest {
 protected:
  // Ready, then a full voltage calibration of channel 1.
  void SetUp() override {
    Ready();
    // A calibrated voltage: O = 0, G = 30000.
    board_->words[11] = 0;
    // Words 11 and 12 are set before the calibration and again after it, because the calibration
    // overwrites them; the OVP search then reads O = 0 and G = 30000.
    board_->words[12] = 30000;
    dialogs_.measures = {0.0, 18.0};
    model_->CalibrationPoint(Point::kVoltageOffset);
    model_->CalibrationPoint(Point::kVoltageGain);
    ASSERT_TRUE(model_->VoltageCalibrated());
    board_->words[11] = 0;
    board_->words[12] = 30000;
    // The OVP model lives on this callback's stack, and ovp_ points to it only while the dialog
    // runs, so a pump hook can Cancel it mid-ramp.
    dialogs_.runOvp = [this] {
      FrmOvpModel ovp(*model_, indicator_, pump_);
      ovp_ = &ovp;
      ovp.Activate();
      ovp.Unload();
      ovp_ = nullptr;
    };
    // The log is cleared so that OVP tests see only the search's calls.
    log_.entries.clear();
  }
  // The board trips while the last codes set an OVP code below `level`.
  void TripBelow(int level) {
    // dac[2] is the third DAC slot, which holds the OVP code; status 4 is returned only while the
    // output is on.
    SupplyOf(1).fau = [this, level] { return static_cast<int16_t>(SupplyOf(1).output && board_->dac[2] < level ? 4 : 0); };
  }

  testing::CountingPump pump_;
  testing::RecordingIndicator indicator_;
  FrmOvpModel* ovp_ = nullptr;
};

TEST_F(OvpTest, OffsetSearchFindsTheTripAndWritesWordsAndBackup) {
  // The ramp steps down by 5 from 400; 345 is the first code below 350, and the stored value is
  // one step further, 340.
  TripBelow(350);
  model_->OvpOffsetClick();
  EXPECT_EQ(dialogs_.ovpCaptions, std::vector<std::string>{"OVP Offset"});
  EXPECT_EQ(model_->ovpOffsetData, 340);
  // 36030 does not fit a signed 16-bit word, so the board keeps it as -29506 while the log shows
  // the value written.
  EXPECT_EQ(log_.With("EepData"), (std::vector<std::string>{"EepData 19=-3258", "EepData 20=36030"}));
  // The first frame carries voltage 3000, current 2500 (one tenth of 25000) and the OVP start code
  // 400.
  EXPECT_EQ(log_.With("Dac")[0], "Dac 3000 2500 400 0 0 32767");
  EXPECT_EQ(indicator_.calls, "RUS");
  EXPECT_TRUE(model_->State().ovpGainEnabled);
  EXPECT_EQ(dialogs_.messages.back(),
            "Turn on the power switch of the connected power supply, and calibrate the OVP of the Full scale.");
  EXPECT_FALSE(model_->ovpOffsetFlag);
  const auto backup = calbackup::ReadBackup(root_.Path() / "backups", "GPIB0::1::INSTR", 5);
  ASSERT_TRUE(backup.Ok());
  // The backup is rewritten after the OVP words.
  EXPECT_EQ(backup.words[19], -3258);
  EXPECT_FALSE(SupplyOf(1).output);
  EXPECT_EQ(log_.entries.back(), "Dac 0 0 32767 0 0 32767");
}

TEST_F(OvpTest, TripAtTheFirstRoundStopsAtTheStartValue) {
  // The board trips at once, so after one round the stored value is the start code 400.
  SupplyOf(1).fau = [] { return int16_t{4}; };
  model_->OvpOffsetClick();
  EXPECT_EQ(model_->ovpOffsetData, 400);
  EXPECT_EQ(pump_.rounds, 1);
}

TEST_F(OvpTest, RampWithoutTripStoresNothing) {
  // A start of 12 gives the codes 12, 7 and 2.
  catalogue_.tracks[3].ofstOvp = 12;
  // Selecting the channel again resets the points, so the voltage is calibrated again and words 11
  // and 12 are restored.
  model_->SelectChannel("1");
  dialogs_.measures = {0.0, 18.0};
  model_->CalibrationPoint(Point::kVoltageOffset);
  model_->CalibrationPoint(Point::kVoltageGain);
  board_->words[11] = 0;
  board_->words[12] = 30000;
  log_.entries.clear();
  const size_t messages = dialogs_.messages.size();
  model_->OvpOffsetClick();
  EXPECT_EQ(pump_.rounds, 3) << "12, 7, 2";
  EXPECT_TRUE(log_.With("EepData").empty());
  // No message is added when no trip was found.
  EXPECT_EQ(dialogs_.messages.size(), messages);
}

TEST_F(OvpTest, CancelStopsTheRampWithoutStoring) {
  TripBelow(350);
  // Cancels inside the third round, before the ramp reaches the trip at 345.
  pump_.onRound = [this](int round) {
    if (round == 3) ovp_->Cancel();
  };
  model_->OvpOffsetClick();
  EXPECT_EQ(pump_.rounds, 3);
  EXPECT_TRUE(log_.With("EepData").empty());
  EXPECT_FALSE(std::filesystem::exists(BackupFile("GPIB0__1__INSTR_n05.cal")) &&
               calbackup::ReadBackup(root_.Path() / "backups", "GPIB0::1::INSTR", 5).words[19] != 0);
  // The output is switched off and the DACs are reset after a cancel as well.
  EXPECT_FALSE(SupplyOf(1).output);
  EXPECT_EQ(log_.entries.back(), "Dac 0 0 32767 0 0 32767");
  EXPECT_EQ(indicator_.calls, "RUS");
}

TEST_F(OvpTest, FullScaleCodeOutOfRangeIsRefusedBeforeTheBoard) {
  board_->words[12] = 32768 - 65536;  // G = 32768: O + G is no DAC code
  model_->OvpGainClick();
  // Error 6 comes before any frame other than the reset reaches the board, and the output is never
  // switched on.
  EXPECT_EQ(boxes_.Codes(), std::vector<int32_t>{6});
  for (const std::string& dac : log_.With("Dac")) EXPECT_EQ(dac, "Dac 0 0 32767 0 0 32767");
  EXPECT_FALSE(SupplyOf(1).output);
}

TEST_F(OvpTest, TypeTwoBoardGetsNoOvpDialog) {
  // A type 2 board gets a message instead of the OVP dialog.
  board_->moduleId = 2;
  model_->OvpOffsetClick();
  EXPECT_TRUE(dialogs_.ovpCaptions.empty());
  // rfind at position 0 checks that the message begins with the quoted prefix.
  EXPECT_EQ(dialogs_.messages.back().rfind("OP02-RMC ", 0), 0u);
}

// ---------------------------------------------------------------- menus

TEST_F(CalibrationTest, OptionsOkClearsTheSelectionAndCloses) {
  Ready();
  dialogs_.measures = {0.01};
  model_->CalibrationPoint(Point::kVoltageOffset);
  // true is an OK without the suffix: it clears the selection and the results, disconnects and
  // takes the new device name.
  optionsResult_ = true;
  devName_.name = "ASRL1::INSTR";
  model_->Options();
  EXPECT_FALSE(model_->State().nodeAddress);
  EXPECT_TRUE(model_->State().voltageOffsetResult.empty());
  EXPECT_EQ(model_->State().statusDevName, "ASRL1::INSTR");
  EXPECT_EQ(control_.session, -1);
  // The next node selection connects with the new name.
  model_->SelectNode(" 5");
  EXPECT_EQ(log_.With("Connect").back(), "Connect ASRL1::INSTR");
  model_->About();
  // About shows the program folder given in Services.
  EXPECT_EQ(boxes_.about, std::vector<std::string>{"/opt/rmc"});
}

}  // namespace
}  // namespace calib
