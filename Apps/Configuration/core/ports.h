#pragma once
// What the configuration wizard needs from the outside, as small interfaces:
// the Rmc7300 control, the model and configuration database, the slots of the
// open device, the beep and the modal dialogs, beside the programs' shared
// ports (boxes, DevName, the session time-out). The program binds them to the
// COM servers and to Qt; tests bind them to fakes. Every failure is thrown as
// AppError.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_services/app_error.h"
#include "app_services/boxes.h"
#include "app_services/session_timeout.h"

namespace wizard {

using apps::AppError;
using apps::MessageBoxes;
using apps::SessionTimeout;

// The Rmc7300 control as the wizard calls it, by dispatch identifier.
class Control {
 public:
  virtual ~Control() = default;
  virtual void PutSpecial(int16_t value) = 0;
  virtual void Connect(const std::string& devName) = 0;
  // Never fails.
  virtual void Disconnect() = 0;
  virtual void Initialize() = 0;
  // The control's VISA session handle, -1 when none is open.
  virtual int32_t HVisa() = 0;
  virtual std::string LegalModelName() = 0;
  virtual int16_t Stb() = 0;
  // Modules(node).Assign
  virtual void Assign(int16_t node) = 0;
  // Modules(node).Disconnect(index)
  virtual void ReleaseNode(int16_t node, int16_t index) = 0;
  // Modules(node).EepData(index), get and put.
  virtual int32_t EepData(int16_t node, int16_t index) = 0;
  virtual void SetEepData(int16_t node, int16_t index, int32_t value) = 0;
  // The controller's identity query and its reply (SetString and GetString),
  // after the catch-up that a failed exchange left the line owing: whether the
  // line itself still answers. Throws when it does not.
  virtual void QueryIdentity() = 0;
  // The last VISA status of the control's own session (ErrVisa) says that
  // its connection was lost (a serial line's: that it was hung up): the
  // session is dead until connected again.
  virtual bool ConnectionLost() = 0;
};

// A catalogue track (supply or load model) with the fields the wizard reads.
struct TrackRecord {
  std::string name;
  int16_t id = 0;
  int32_t modelInfo = 0;
  double maxV = 0;
  double limitV = 0;
  int16_t formatV = 0;
  int16_t gainV = 0;
  double maxA = 0;
  double limitA = 0;
  int16_t formatA = 0;
  int16_t gainA = 0;
};

// A catalogue module type (board kind).
struct ModuleTypeRecord {
  std::string name;
  int16_t id = 0;
  int16_t numChannel = 0;
  // The module type lists tracks of its own in the catalogue (digital and
  // Lon-based boards): its models come with it, not from the board's words.
  bool hasOwnTracks = false;
};

struct SeriesRecord {
  std::string name;
  std::vector<TrackRecord> tracks;
};

// One slot of the open device (the board at one node address).
class Slot {
 public:
  virtual ~Slot() = default;
  // The slot's module type; nothing when it has none.
  virtual std::optional<ModuleTypeRecord> ModuleType() = 0;
  // Tracks(channel); nothing when the channel has no model.
  virtual std::optional<TrackRecord> Track(int channel) = 0;
  virtual std::optional<ModuleTypeRecord> ReplaceModuleType(int16_t id) = 0;
  // The track now on the channel; nothing when it is empty.
  virtual std::optional<TrackRecord> ReplaceTrack(int channel, int16_t trackId) = 0;
};

// gSlots: the slots of the open device.
class Slots {
 public:
  virtual ~Slots() = default;
  virtual int32_t Count() = 0;
  // Item(node); throws for an index the collection does not hold.
  virtual std::shared_ptr<Slot> Item(int node) = 0;
};

// ZelBase: the catalogue and the device list of this program.
class Database {
 public:
  virtual ~Database() = default;
  // Devices.Load
  virtual void LoadDevices() = 0;
  // Devices.Add(name); the device may exist already.
  virtual void AddDevice(const std::string& name) = 0;
  // Devices.Item(name).Slots; throws "Object variable not set" when no device has the name.
  virtual std::unique_ptr<Slots> DeviceSlots(const std::string& name) = 0;
  // Devices.Save
  virtual void SaveDevices() = 0;
  // GetModuleTypeFromId; nothing when the catalogue holds no such module type.
  virtual std::optional<ModuleTypeRecord> ModuleTypeFromId(int16_t id) = 0;
  // SeriesTypes, in catalogue order, each with its tracks.
  virtual std::vector<SeriesRecord> SeriesTypes() = 0;
};

// DevName of the program's DeviceOptions object, read and set.
class DevNameStore {
 public:
  virtual ~DevNameStore() = default;
  virtual std::string DevName() = 0;
  virtual void SetDevName(const std::string& name) = 0;
};

class EventPump {
 public:
  virtual ~EventPump() = default;
  // Shows the current state and lets the event loop run once (the runtime's DoEvents).
  virtual void DoEvents() = 0;
  // The same without the timers: the user's input, paints and posted events
  // are served, but no timer's work (the control's status polling, which
  // holds the thread for its exchange) starts.
  virtual void DoInput() = 0;
  // Shows the current state (the hourglass) without running the event loop.
  virtual void ShowState() = 0;
};

class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void Beep() = 0;
};

// Identifiers at and above this are Lon-based (module types and tracks).
inline constexpr int16_t kFirstLonId = 500;
// The special-order track, whose ratings the user types in.
inline constexpr int16_t kSpecialOrderTrackId = 999;
// Special value that puts Connect into configuration mode.
inline constexpr int16_t kSpecialConfigMode = 3169;
// Status-byte bit: a node assignment or release has finished.
inline constexpr int16_t kStbAssignComplete = 0x10;
// Node addresses that page 1 and the node search show.
inline constexpr int kModuleRows = 16;

}  // namespace wizard
