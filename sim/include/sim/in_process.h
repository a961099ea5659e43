#pragma once
// The simulated controller of this process, reached through the VISA
// resources SIM0::GPIB::INSTR, SIM0::ASRL::INSTR and SIM0::USB::INSTR (one
// model behind all three). It is enabled by the environment variable
// RMC7300_SIM ("1": the built-in layout; otherwise the path of a layout file),
// read when the simulator is first asked for, or from code with Enable().
// A model enabled by the environment keeps no byte log (a test that wants it
// calls Controller().SetLogging(true)); one enabled from code does.
#include <memory>
#include <string>

#include "sim/controller.h"
#include "sim/export.h"
#include "sim/layout.h"

namespace sim {

class SIM_API InProcess {
 public:
  static constexpr const char* kGpibResource = "SIM0::GPIB::INSTR";
  static constexpr const char* kSerialResource = "SIM0::ASRL::INSTR";
  static constexpr const char* kUsbResource = "SIM0::USB::INSTR";

  // Starts a fresh model with this layout, byte log on (sessions opened before
  // keep the old one).
  static void Enable(Layout layout = Layout::Default());
  // Later opens of the simulated resources fail; open sessions keep working.
  static void Disable();
  static bool Enabled();
  // The current model; throws std::logic_error when the simulator is not enabled.
  static sim::Controller& Controller();
  // The current model, or null.
  static std::shared_ptr<sim::Controller> Shared();
  // Why RMC7300_SIM could not be honoured (empty when it could or is not set).
  static std::string SetupError();
};

}  // namespace sim
