/*
 * Recovers the voltage setpoints a sequence of messages sets: each message splits at ';', NODE and
 * CH update a running selection that *RST zeroes, and each VSET is recorded with the selection
 * then in force.
 */
#include "sim/set_points.h"

#include <sstream>

namespace sim {

std::vector<SetPointTaken> VoltageSetPointsTaken(const std::vector<std::string>& messages) {
  std::vector<SetPointTaken> taken;
  int node = 0, channel = 0;
  for (const std::string& message : messages) {
    std::stringstream commands(message);
    std::string command;
    while (std::getline(commands, command, ';')) {
      if (command.rfind("NODE ", 0) == 0) node = std::stoi(command.substr(5));
      if (command.rfind("CH ", 0) == 0) channel = std::stoi(command.substr(3));
      if (command.rfind("*RST", 0) == 0) node = channel = 0;
      if (command.rfind("VSET ", 0) == 0) taken.push_back({node, channel, std::stod(command.substr(5))});
    }
  }
  return taken;
}

}  // namespace sim
