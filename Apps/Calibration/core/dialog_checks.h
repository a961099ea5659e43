#pragma once
// What OK of the two small dialogs decides: the measurement dialog frmCalib
// and the manual DAC dialog frmManualDacSet.
#include <optional>
#include <string>
#include <string_view>

namespace calib {

struct DialogCheck {
  std::optional<double> value;  // accepted: the dialog closes with it
  int code = 0;                 // refused: the message number
  bool clearText = false;       // refused: the text box is emptied
};

// frmCalib: an empty text, or one that is not a number its key filter would
// let through, gives 3101; a value outside lower..upper + 0.005 gives 3102.
DialogCheck CheckMeasureText(std::string text, double lowerLimit, double upperLimit, std::string_view decimal);

// frmManualDacSet: an empty text, or one that is not all digits, gives 3112;
// a code outside 0..32767 gives 3113.
DialogCheck CheckManualDacText(std::string text, std::string_view decimal);

// The plain message box texts of 3112 and 3113.
inline constexpr const char* kManualDacEmptyText = "Error No 3112. The Dac Value is invalid.";
inline constexpr const char* kManualDacRangeText = "Error No 3113. An entered Dac Value data is out of range.";

}  // namespace calib
