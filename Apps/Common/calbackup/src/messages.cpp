/*
 * Maps each message number to its fixed text with one switch. Any code without a case, that is
 * 3106, 3112, 3113 and every number outside the list, yields an empty view.
 */
#include "calbackup/messages.h"

namespace calbackup {

// The returned views point at string literals, so they stay valid for the whole run of the
// program.
std::string_view GetErrMsg(int32_t code) {
  switch (code) {
    case kMsgInvalidData: return "An invalid data is entered.";
    case kMsgMeasureOutOfRange: return "The entered measure value is out of range.";
    case kMsgNoSupply: return "No power supply is connected to this channel.";
    case kMsgInvalidMeasurement: return "The measurement value is invalid.  Enter a valid value again.";
    case kMsgNotCalibrated: return "Voltage or current calibration is not performed yet.";
    case kMsgNoBoard: return "No Control Board is installed in this Node Address.";
    case kMsgSelectChannel: return "Select a channel.";
    case kMsgChannelOutOfRange: return "The entered Channel No. is out of range.";
    case kMsgNoNeedToCalibrate: return "There is no need to calibrate the power supply connected to this channel.";
    case kMsgNoSupplyInformation: return "There is no information about the power supply.";
    case kMsgBoardTypeMismatch: return "Control Board type mismach.";
    case kMsgFileNotFound: return "File not found.";
    default: return "";  // 3106 is listed with an empty text; 3112 and 3113 have texts of their own
  }
}

}  // namespace calbackup
