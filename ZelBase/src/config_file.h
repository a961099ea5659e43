#pragma once
// Where ZELCFG.LOG lives and how it is prepared before each use.
#include <ctime>
#include <filesystem>
#include <string>

namespace zelbase {

// ZELCFG.LOG in the user's local application-data folder.
std::filesystem::path ConfigFilePath();

// Prepares the user's ZELCFG.LOG and returns its path: creates the folders
// "Vandrel" and "Vandrel/ZelBase" when missing, and seeds a missing file with
// the ZELCFG.LOG that lies beside this library (never over an existing file).
// Failures are left to the reads and writes that follow.
std::filesystem::path OpenConfigFile();

// The LastModified text of a save at `when`: the long date, a blank and the
// time on the 24-hour clock ("Tuesday, March 5, 2024 14:05:09").
std::string FormatLastModified(std::time_t when);

}  // namespace zelbase
