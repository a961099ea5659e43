#pragma once
// The message list 3101-3121 that the calibration program and the recovery
// program share: the numbers and their fixed texts, shown through the shared
// error box as number and text.
#include <cstdint>
#include <string_view>

namespace calbackup {

enum Message : int32_t {
  kMsgInvalidData = 3101,         // a typed value is not a number
  kMsgMeasureOutOfRange = 3102,   // a measured value lies outside its limits
  kMsgNoSupply = 3103,            // the channel has no model
  kMsgInvalidMeasurement = 3104,  // listed, shown by no program
  kMsgNotCalibrated = 3105,       // voltage or current not calibrated yet
  kMsgEmpty = 3106,               // an empty text, shown by no program
  kMsgNoBoard = 3107,             // no control board at the node
  kMsgSelectChannel = 3108,
  kMsgChannelOutOfRange = 3109,
  kMsgNoNeedToCalibrate = 3110,
  kMsgNoSupplyInformation = 3111,
  kMsgManualDacInvalid = 3112,    // no DAC code typed (a plain message box with its own text)
  kMsgManualDacOutOfRange = 3113, // typed DAC code out of range (a plain message box with its own text)
  kMsgBoardTypeMismatch = 3120,
  kMsgFileNotFound = 3121,
};

// The text of `code`; empty for 3106 and for every code outside the list
// (the shared error box shows no text for those).
std::string_view GetErrMsg(int32_t code);

}  // namespace calbackup
