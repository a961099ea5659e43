#pragma once
// frmMain.AllModuleWrite: at Finish, writes the configuration words of every
// configured analogue board into its EEPROM, channel by channel: the model's
// identifier and feature bits, rated maxima and formats, upper limits, DAC gain
// starting values, zero DAC offsets on module type 1 and the overvoltage
// starting pair; a channel without a model gets all of them cleared.
#include <optional>
#include <set>

#include "ports.h"
#include "sup_info.h"

namespace wizard {

// Walks every slot and step, each failure skipping only its own step. Returns
// the first failure of the control on a board that is present (word 0 not 0,
// or unreadable), so that Finish does not report success over a board left
// half-configured; failures at a node without a board and failures of the
// model data (a missing value, a format code outside 0-9) stay silent. A
// channel whose id word could not be read is not written at all: nothing is
// known of it. After each failure of the control the line is asked whether it
// still answers; when it does not, the walk stops there and returns that
// answer's failure instead of waiting a time-out at every step left. The
// nodes in `nodesToSkip` (boards that could not be read) are left alone.
std::optional<AppError> AllModuleWrite(Control& control, SessionTimeout& timeout, Slots* deviceSlots,
                                       const SupInfoTable& supInfo, const std::set<int>& nodesToSkip = {});

// The DAC gain factors of a module type, before any halving of the current one.
struct GainFactors {
  double voltage = 0;
  double current = 0;
};
GainFactors GainFactorsOf(int16_t moduleTypeId);

}  // namespace wizard
