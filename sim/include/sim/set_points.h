#pragma once
// Where the controller put the set-points it took: its messages replayed in the
// order it took them, with the NODE/CH selection they moved. For tests that
// judge where the set-points of several clients landed.
#include <string>
#include <vector>

#include "sim/export.h"

namespace sim {

struct SetPointTaken {
  int node = 0;  // 0: none selected
  int channel = 0;
  double volts = 0;
};

// Every "VSET <volts>" in `messages` (Controller::Messages()), with the
// selection it met.
SIM_API std::vector<SetPointTaken> VoltageSetPointsTaken(const std::vector<std::string>& messages);

}  // namespace sim
