// The round trip between the two programs against the simulated controller:
// the calibration program calibrates a board and keeps its backup, the board's
// EEPROM words are spoiled, and the recovery program puts them back.
#include <gtest/gtest.h>

#include <filesystem>

#include "app_services/testing/com_environment.h"
#include "calbackup/backup_file.h"
#include "calibration/calibrate.h"
#include "com_services.h"
#include "fakes.h"
#include "frm_main_model.h"
#include "sim/in_process.h"

namespace recover {
namespace {

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new apps::testing::ComEnvironment);

constexpr int kNode = 2;  // a type-1 board whose channel 1 the calibration can calibrate

calbackup::Words SimWords() {
  calbackup::Words words {};
  for (int i = 0; i < calbackup::kRecordCount; ++i)
    words[static_cast<size_t>(i)] = static_cast<int16_t>(sim::InProcess::Controller().Eeprom(kNode, i));
  return words;
}

TEST(RoundTrip, CalibrateSpoilRecover) {
  sim::InProcess::Enable();
  const std::filesystem::path folder = calbackup::BackupFolder();
  std::filesystem::remove_all(folder);
  const std::string devName = sim::InProcess::kGpibResource;
  const calbackup::Words factory = SimWords();
  ASSERT_EQ(testing::CalibrateVoltageWithTheCalibrationProgram(devName, " 2", folder), "");
  const calbackup::Words calibrated = SimWords();
  ASSERT_NE(calibrated, factory);  // the calibration wrote its coefficients
  for (int i = 1; i < calbackup::kRecordCount; ++i)
    sim::InProcess::Controller().SetEeprom(kNode, i, static_cast<uint16_t>(0x5A5A + i));

  testing::FakeBoxes boxes;
  testing::FakeDevName name;
  testing::FakeUi ui;
  name.name = devName;
  FrmMainModel::Services s;
  s.createCatalogue = CreateZelBaseCatalogue;
  s.createControl = CreateRmc7300Control;
  s.boxes = &boxes;
  s.devName = &name;
  s.ui = &ui;
  s.backupFolder = folder;
  {
    FrmMainModel model(std::move(s));
    model.Load();
    model.SelectNode(kNode - 1);
    model.Recover();
  }
  EXPECT_TRUE(boxes.errors.empty()) << boxes.errors[0].second;
  EXPECT_EQ(ui.events.back(), "message Finished!! | RMC7300 EEPROM Recover");
  EXPECT_EQ(SimWords(), calibrated);
  sim::InProcess::Disable();
}

}  // namespace
}  // namespace recover
