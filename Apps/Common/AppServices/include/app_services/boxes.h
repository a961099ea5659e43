#pragma once
// The shared boxes and the stored resource name as the utility programs'
// models see them; the programs bind them to wRmcCommon, tests to fakes.
#include <cstdint>
#include <string>

namespace apps {

// The shared About and error boxes (CommonMsgBox).
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void ShowErrorBox(int32_t code, const std::string& message) = 0;
  virtual void ShowAboutBox(const std::string& programFolder) = 0;
};

// DevName of the program's DeviceOptions object.
class DevNameSource {
 public:
  virtual ~DevNameSource() = default;
  virtual std::string DevName() = 0;
};

}  // namespace apps
