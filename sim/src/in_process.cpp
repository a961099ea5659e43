#include "sim/in_process.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace sim {

namespace {

struct State {
  std::mutex mutex;
  bool decided = false;  // the environment was read or code took over
  std::shared_ptr<sim::Controller> model;
  std::string setupError;
};

State& Global() {
  static State state;
  return state;
}

// Reads RMC7300_SIM once, unless code enabled or disabled the simulator first.
void DecideLocked(State& s) {
  if (s.decided) return;
  s.decided = true;
  const char* env = std::getenv("RMC7300_SIM");
  if (!env || !*env || std::string(env) == "0") return;
  try {
    Layout layout = std::string(env) == "1" ? Layout::Default() : Layout::Load(env);
    s.model = std::make_shared<sim::Controller>(std::move(layout));
    // A program run this way has nobody reading the byte log, which would
    // grow with every exchange for as long as it runs.
    s.model->SetLogging(false);
  } catch (const std::exception& e) {
    s.setupError = std::string("RMC7300_SIM: ") + e.what();
  }
}

}  // namespace

void InProcess::Enable(Layout layout) {
  auto model = std::make_shared<sim::Controller>(std::move(layout));
  State& s = Global();
  std::lock_guard lock(s.mutex);
  s.decided = true;
  s.setupError.clear();
  s.model = std::move(model);
}

void InProcess::Disable() {
  State& s = Global();
  std::lock_guard lock(s.mutex);
  s.decided = true;
  s.model.reset();
}

bool InProcess::Enabled() { return Shared() != nullptr; }

std::shared_ptr<sim::Controller> InProcess::Shared() {
  State& s = Global();
  std::lock_guard lock(s.mutex);
  DecideLocked(s);
  return s.model;
}

sim::Controller& InProcess::Controller() {
  auto model = Shared();
  if (!model) throw std::logic_error("the in-process simulator is not enabled");
  return *model;  // kept alive by the global until the next Enable/Disable
}

std::string InProcess::SetupError() {
  State& s = Global();
  std::lock_guard lock(s.mutex);
  DecideLocked(s);
  return s.setupError;
}

}  // namespace sim
