/*
 * Runs the calibration program's own model against the real control and catalogue so that it
 * writes a backup the recovery program can read. The sequence is Load, node and channel 1, offset
 * point, gain point, then Unload. Afterwards every error box shown is collected into one string.
 */
#include "calibrate.h"

#include "../../../Calibration/tests/fakes.h"
#include "com_services.h"
#include "frm_main_model.h"

namespace recover::testing {

std::string CalibrateVoltageWithTheCalibrationProgram(const std::string& devName, const std::string& nodeText,
                                                       const std::filesystem::path& backupFolder) {
  calib::testing::RecordingBoxes boxes;
  calib::testing::FixedDevName name;
  calib::testing::ScriptedDialogs dialogs;
  name.name = devName;
  auto control = calib::CreateRmc7300Control();
  calib::FrmMainModel::Services s;
  s.createCatalogue = calib::CreateZelBaseCatalogue;
  // The model only borrows the control, and `control` is declared before the model, so it outlives
  // it.
  s.control = control.get();
  s.boxes = &boxes;
  s.devName = &name;
  s.dialogs = &dialogs;
  s.readIntlSettings = [] { return std::string("."); };
  s.backupFolder = backupFolder.string();
  calib::FrmMainModel model(std::move(s));
  if (model.Load()) {
    model.SelectNode(nodeText);
    model.SelectChannel("1");
    // The meter's readings at the offset and the full-scale point.
    dialogs.measures = {0.06, 60.06};
    model.CalibrationPoint(calib::Point::kVoltageOffset);
    model.CalibrationPoint(calib::Point::kVoltageGain);
  }
  // Unload runs even when Load failed.
  model.Unload();
  std::string errors;
  // One "code text" line per error box, and an empty string when none was shown.
  for (const auto& [code, text] : boxes.errors) errors += std::to_string(code) + " " + text + "\n";
  return errors;
}

}  // namespace recover::testing
