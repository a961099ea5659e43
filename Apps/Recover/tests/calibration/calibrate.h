#pragma once
// The calibration program at work for the recovery program's round trip: its
// own model, control and catalogue, kept in a translation unit of their own
// (the two programs' headers share names).
#include <filesystem>
#include <string>

namespace recover::testing {

// Calibrates the voltage of channel 1 of `nodeText`'s board on `devName` with
// the calibration program, which writes the backup into `backupFolder`.
// Returns the errors it showed, empty when the calibration went through.
std::string CalibrateVoltageWithTheCalibrationProgram(const std::string& devName, const std::string& nodeText,
                                                       const std::filesystem::path& backupFolder);

}  // namespace recover::testing
