#pragma once
// What the main window shows: texts, enabled and visible states, the tab and
// the focus, as the model leaves them after each event.
#include <optional>
#include <string>
#include <vector>

namespace calib {

inline constexpr int kVoltageTab = 0, kCurrentTab = 1, kOvpTab = 2;

struct FormState {
  enum class Focus { kNone, kNodeAddress, kChannel, kManualMaxVoltage, kManualMaxCurrent };

  std::optional<std::string> nodeAddress;  // the selected item of cboNodeAddress, none: no selection
  std::vector<std::string> channelItems;   // cboChannel's list
  std::optional<std::string> channel;      // its selected item
  bool channelEnabled = false;

  std::string optionTypeName;   // lblOptionTypeName
  std::string powerSupplyName;  // lblPowerSupplyName
  std::string statusDevName;    // sbMain panel 2

  bool tabsEnabled = false;
  bool voltageTabOffered = true;
  bool ovpTabOffered = false;
  int selectedTab = kVoltageTab;

  bool voltageOffsetEnabled = false;  // btnVoltageOffset
  bool voltageGainEnabled = false;    // btnVoltageGain
  bool currentOffsetEnabled = false;  // btnCurrentOffset
  bool currentGainEnabled = false;    // btnCurrentGain
  bool ovpOffsetEnabled = false;      // btnOVPOffset
  bool ovpGainEnabled = false;        // btnOVPGain

  bool resultLabelsVisible = false;  // results and unit labels of tabs 0 and 1
  std::string voltageOffsetResult;   // lblVoltageOffset
  std::string voltageGainResult;     // lblVoltageGain
  std::string currentOffsetResult;   // lblCurrentOffset
  std::string currentGainResult;     // lblCurrentGain

  bool manualMaxVisible = false;     // the typed maxima and their labels
  std::string manualMaxVoltage;      // txtManualMaxVoltage
  std::string manualMaxCurrent;      // txtManualMaxCurrent

  Focus focus = Focus::kNone;
};

}  // namespace calib
