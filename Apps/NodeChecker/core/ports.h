#pragma once
// What the node checker needs from the outside, as small interfaces: the
// controller object, the VISA time-out of its session, the model catalogue,
// the shared boxes and the stored resource name. The program binds them to the
// COM servers; tests bind them to fakes. Every failure is thrown as AppError.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_services/boxes.h"
#include "app_services/session_timeout.h"

namespace nodechecker {

// The Rmc7300 control as the node checker calls it.
class Control {
 public:
  virtual ~Control() = default;
  virtual void PutSpecial(int16_t value) = 0;
  virtual void Connect(const std::string& devName) = 0;
  virtual void Initialize() = 0;
  // Never fails.
  virtual void Disconnect() = 0;
  // The control's VISA session handle, -1 when none is open.
  virtual int32_t HVisa() = 0;
  virtual void SetString(const std::string& text) = 0;
  virtual std::string GetString() = 0;
  // EepData(index) of module `node`.
  virtual int32_t EepData(int16_t node, int16_t index) = 0;
};

using apps::SessionTimeout;

// A module type of the catalogue: its name, channel count and the names of its tracks.
struct ModuleTypeRecord {
  std::string name;
  int16_t numChannel = 0;
  std::vector<std::string> trackNames;  // Tracks item 1 first
};

// The ZelBase catalogue lookups.
class Catalogue {
 public:
  virtual ~Catalogue() = default;
  // GetModuleTypeFromId; nothing when the catalogue holds no such module type.
  virtual std::optional<ModuleTypeRecord> ModuleTypeFromId(int16_t id) = 0;
  // Name of GetTrackFromId (Lon-based ids step through their tracks call by call).
  virtual std::optional<std::string> TrackNameFromId(int16_t id) = 0;
};

// The shared About and error boxes and DevName, as every utility program has them.
using MessageBoxes = apps::MessageBoxes;
using DevNameSource = apps::DevNameSource;

}  // namespace nodechecker
