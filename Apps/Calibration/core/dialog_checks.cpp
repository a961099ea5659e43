/*
 * Decides whether the text of the measurement dialog or of the manual DAC dialog is accepted. The
 * text must first pass its format check, then its value the range check; the first failure gives
 * the message code, and only a range failure asks for the text box to be emptied.
 */
#include "dialog_checks.h"

#include "calbackup/messages.h"
#include "coefficients.h"
#include "intl.h"

namespace calib {
namespace {

// The measured value may lie this much above the upper limit (rounding of the meter).
constexpr double kUpperTolerance = 0.005;

}  // namespace

// With limits -1 and 12, 12.004 is accepted and 12.006 is refused with kMsgMeasureOutOfRange and
// an emptied box.
DialogCheck CheckMeasureText(std::string text, double lowerLimit, double upperLimit, std::string_view decimal) {
  if (!IsMeasureText(text, decimal)) return {std::nullopt, calbackup::kMsgInvalidData, false};
  const double v = LocalVal(text, decimal);
  if (lowerLimit <= v && v <= upperLimit + kUpperTolerance) return {v, 0, false};
  return {std::nullopt, calbackup::kMsgMeasureOutOfRange, true};
}

DialogCheck CheckManualDacText(std::string text, std::string_view decimal) {
  if (!IsDacText(text)) return {std::nullopt, calbackup::kMsgManualDacInvalid, false};
  const double v = LocalVal(text, decimal);
  if (v >= 0 && v <= kMaxDacCode) return {v, 0, false};
  return {std::nullopt, calbackup::kMsgManualDacOutOfRange, true};
}

}  // namespace calib
