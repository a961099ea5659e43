// The calibration program's logic through the real Rmc7300 control and
// ZelBase (created by ProgID through the COM runtime) against the in-process
// simulated controller: a full voltage calibration and both OVP searches of
// one channel, ending with the board's EEPROM words and the backup file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "calbackup/backup_file.h"
#include "com/activation.h"
#include "app_services/testing/com_environment.h"
#include "com_services.h"
#include "fakes.h"
#include "frm_main_model.h"
#include "os/testing/scoped_state_root.h"
#include "sim/in_process.h"
#include "sim/layout.h"

namespace calib {
namespace {

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new apps::testing::ComEnvironment);

constexpr const char* kResource = "SIM0::GPIB::INSTR";
constexpr int kNode = 2;  // JOX60-1 on channel 1; the board's OVP trips where the search can find it


class SimCalibrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::InProcess::Enable(sim::Layout::Default());
    control_ = CreateRmc7300Control();
    devName_.name = kResource;
    FrmMainModel::Services s;
    s.createCatalogue = CreateZelBaseCatalogue;
    s.control = control_.get();
    s.boxes = &boxes_;
    s.devName = &devName_;
    s.dialogs = &dialogs_;
    s.readIntlSettings = [] { return std::string("."); };
    s.backupFolder = Folder().string();
    model_ = std::make_unique<FrmMainModel>(std::move(s));
    dialogs_.runOvp = [this] {
      FrmOvpModel ovp(*model_, indicator_, pump_);
      ovp_ = &ovp;
      ovp.Activate();
      ovp.Unload();
      ovp_ = nullptr;
    };
    ASSERT_TRUE(model_->Load());
    model_->SelectNode(" 2");
    model_->SelectChannel("1");
    ASSERT_TRUE(boxes_.errors.empty()) << boxes_.errors[0].second;
  }
  void TearDown() override {
    model_->Unload();
    model_.reset();
    control_.reset();
    sim::InProcess::Disable();
  }

  std::filesystem::path Folder() const { return std::filesystem::temp_directory_path() / ("calsim." + std::to_string(::getpid())); }
  int32_t Word(int index) { return static_cast<int16_t>(sim::InProcess::Controller().Eeprom(kNode, index)); }
  sim::Controller& Sim() { return sim::InProcess::Controller(); }

  // The voltage points as a meter reads them on this supply: 0.06 V at the
  // offset code 0 and 60.06 V at the full-scale code 30000.
  void CalibrateVoltage() {
    dialogs_.measures = {0.06, 60.06};
    model_->CalibrationPoint(Point::kVoltageOffset);
    model_->CalibrationPoint(Point::kVoltageGain);
  }

  std::unique_ptr<Control> control_;
  testing::RecordingBoxes boxes_;
  testing::FixedDevName devName_;
  testing::ScriptedDialogs dialogs_;
  testing::CountingPump pump_;
  testing::RecordingIndicator indicator_;
  FrmOvpModel* ovp_ = nullptr;
  std::unique_ptr<FrmMainModel> model_;
};

TEST_F(SimCalibrationTest, VoltageAndOvpCalibrationOfOneChannel) {
  CalibrateVoltage();
  ASSERT_TRUE(boxes_.errors.empty()) << boxes_.errors[0].second;
  // ADC readings of the simulator: 16 + 0.9 x DAC code.
  EXPECT_EQ(Word(11), -30);
  EXPECT_EQ(Word(12), 30000);
  EXPECT_EQ(Word(27), -11);
  EXPECT_EQ(Word(28), 27000);
  EXPECT_EQ(Sim().Dac(kNode), (std::array<uint16_t, 6>{0, 0, 32767, 0, 0, 32767}));
  EXPECT_FALSE(Sim().Channel(kNode, 1).output);

  model_->OvpOffsetClick();
  ASSERT_TRUE(boxes_.errors.empty()) << boxes_.errors[0].second;
  // Voltage code 2970 trips below 318.5: the ramp stops at the round after 315.
  EXPECT_EQ(model_->ovpOffsetData, 310);
  EXPECT_TRUE(model_->State().ovpGainEnabled);
  model_->OvpGainClick();
  ASSERT_TRUE(boxes_.errors.empty()) << boxes_.errors[0].second;
  EXPECT_EQ(model_->ovpGainData, 28660);
  EXPECT_EQ(Word(19), -2835);
  EXPECT_EQ(Word(20), 31500);
  EXPECT_FALSE(Sim().Channel(kNode, 1).output);
  EXPECT_EQ(Sim().Dac(kNode), (std::array<uint16_t, 6>{0, 0, 32767, 0, 0, 32767}));

  // One backup file, named at the voltage calibration, holding the board's image.
  const calbackup::ReadResult backup = calbackup::ReadBackup(Folder(), kResource, kNode);
  ASSERT_TRUE(backup.Ok());
  EXPECT_EQ(backup.file.filename(), "SIM0__GPIB__INSTR_n02.CAL");
  for (int i = 0; i < calbackup::kRecordCount; ++i) EXPECT_EQ(backup.words[static_cast<size_t>(i)], Word(i)) << i;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(Folder());
}

TEST_F(SimCalibrationTest, CancelledRampWritesNothing) {
  CalibrateVoltage();
  const int32_t before = Word(19);
  pump_.onRound = [this](int round) {
    if (round == 4) ovp_->Cancel();
  };
  model_->OvpOffsetClick();
  EXPECT_EQ(pump_.rounds, 4);
  EXPECT_EQ(Word(19), before);
  EXPECT_FALSE(Sim().Channel(kNode, 1).output);
  EXPECT_EQ(Sim().Dac(kNode), (std::array<uint16_t, 6>{0, 0, 32767, 0, 0, 32767}));
  std::filesystem::remove_all(Folder());
}

// The link lost while the image is read back: the error is shown and the
// previous backup stays whole.
TEST_F(SimCalibrationTest, FailedReadBackKeepsThePreviousBackup) {
  CalibrateVoltage();
  const calbackup::ReadResult first = calbackup::ReadBackup(Folder(), kResource, kNode);
  ASSERT_TRUE(first.Ok());
  Sim().InjectFault(sim::Fault::DropLink("[EEPR? 30"));
  dialogs_.measures = {0.07};
  model_->CalibrationPoint(Point::kVoltageOffset);
  ASSERT_FALSE(boxes_.errors.empty()) << "the failure is reported (then Dac_Reset fails on the lost link too)";
  EXPECT_NE(boxes_.errors[0].first, 0);
  const calbackup::ReadResult after = calbackup::ReadBackup(Folder(), kResource, kNode);
  ASSERT_TRUE(after.Ok());
  EXPECT_EQ(after.words, first.words) << "the new words were written, but the file was not replaced";
  EXPECT_NE(Word(11), first.words[11]);
  std::filesystem::remove_all(Folder());
}

}  // namespace
}  // namespace calib
