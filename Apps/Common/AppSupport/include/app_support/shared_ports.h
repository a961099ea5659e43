#pragma once
// What every utility program needs from wRmcCommon and the VISA library, as
// small interfaces: the shared boxes, the stored resource name and the VISA
// time-out of the control's session. The programs bind them to the COM
// servers; tests bind them to fakes.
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
  virtual void SetDevName(const std::string& name) = 0;
};

// Sets the VISA time-out of a session; the status is not looked at.
class SessionTimeout {
 public:
  virtual ~SessionTimeout() = default;
  virtual void Set(int32_t session, uint32_t milliseconds) = 0;
};

}  // namespace apps
