#pragma once
// The Instrument Options dialog without its widgets: the resource list, the
// device text preselected with DevName, the identity check and OK / Cancel.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instrument_options/ports.h"

namespace options {

inline constexpr const char* kIdentityQuery = "IDN?\r\n";
inline constexpr int kMaxIdentityReplyChars = 72;

// The dialog's result, as its callers read it.
inline constexpr const char* kTagOk = "1";
inline constexpr const char* kTagCancel = "2";

class OptionsModel {
 public:
  OptionsModel(ResourceFinder& finder, SessionOpener& opener, DevNameStore& devName);

  // The calibration program's OK: a text ending in the manual-mode suffix turns
  // its manual mode on (autoMode false) and keeps DevName; any other text turns
  // automatic mode on and is stored. The suffix is read at each OK.
  void UseCalibrationOk(bool& autoMode, std::function<std::string()> manualModeSuffix);

  // Lists the resources found and sets the device text to DevName.
  void Load();

  const std::vector<std::string>& Resources() const { return resources_; }
  const std::string& DeviceText() const { return deviceText_; }
  void SetDeviceText(std::string text) { deviceText_ = std::move(text); }
  const std::string& IdnResponse() const { return idnResponse_; }
  const std::string& Tag() const { return tag_; }

  // Sends the identity query to the resource in the device text and keeps the
  // reply (at most 72 characters) or the failure's description as IdnResponse.
  void CheckInstrumentId();

  void Ok();
  void Cancel();

 private:
  struct CalibrationOk {
    bool* autoMode;
    std::function<std::string()> manualModeSuffix;
  };

  std::string QueryIdentity();

  ResourceFinder& finder_;
  SessionOpener& opener_;
  DevNameStore& devName_;
  std::optional<CalibrationOk> calibrationOk_;
  std::vector<std::string> resources_;
  std::string deviceText_;
  std::string idnResponse_;
  std::string tag_;
};

// True when `text` ends in `suffix` (exact, case-sensitive). An empty suffix
// never matches, so storing one switches the hidden manual mode off.
bool EndsInManualModeSuffix(const std::string& text, const std::string& suffix);

}  // namespace options
