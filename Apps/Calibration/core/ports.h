#pragma once
// What the calibration program needs from the outside, as small interfaces:
// the Rmc7300 control with the selected module and supply, the model
// catalogue, the shared boxes, the stored resource name, the plain message
// boxes and modal dialogs of the program, the busy indicator and the event
// loop. The program binds them to the COM servers and Qt; tests bind them to
// fakes. Every failure is thrown as AppError.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app_services/boxes.h"

namespace calib {

// A channel's supply (ISupply).
class Supply {
 public:
  virtual ~Supply() = default;
  virtual std::string ModelName() = 0;
  virtual int16_t ModelId() = 0;
  virtual double MaxVoltage() = 0;
  virtual double MaxCurrent() = 0;
  virtual void SetVoltage(double value) = 0;
  virtual void SetCurrent(double value) = 0;
  virtual void SetOutput(bool on) = 0;
  virtual void SetLoad(bool on) = 0;
  virtual void SetFunmask(int16_t mask) = 0;
  virtual int16_t Fau() = 0;
};

// A node's module (IModule).
class Module {
 public:
  virtual ~Module() = default;
  virtual std::string ModuleName() = 0;
  virtual int16_t ModuleId() = 0;
  virtual int32_t EepData(int16_t index) = 0;
  virtual void SetEepData(int16_t index, int32_t value) = 0;
  virtual int32_t Adc(int16_t index) = 0;
  virtual void SetDac(int16_t index, int32_t value) = 0;
  virtual void DacIntroduce() = 0;
  // The supply of `channel` (Supplies, then Item by name).
  virtual std::shared_ptr<Supply> SupplyOf(double channel) = 0;
};

// The Rmc7300 control on the main form, called late bound by DISPID.
class Control {
 public:
  virtual ~Control() = default;
  // The VISA session handle, -1 when none is open.
  virtual int32_t HVisa() = 0;
  virtual void Connect(const std::string& devName) = 0;
  virtual void Initialize() = 0;
  virtual void Disconnect() = 0;
  virtual std::shared_ptr<Module> Modules(double node) = 0;
};

// The catalogue track of a channel (ITrack), read in one go.
struct TrackRecord {
  int32_t modelInfo = 0;
  double maxV = 0;
  double maxA = 0;
  int16_t ofstV = 0;
  int16_t gainV = 0;
  int16_t ofstA = 0;
  int16_t gainA = 0;
  double ofstOvp = 0;
  double gainOvp = 0;
};

class Catalogue {
 public:
  virtual ~Catalogue() = default;
  // GetTrackFromId; nothing when the catalogue holds no such track.
  virtual std::optional<TrackRecord> TrackFromId(int16_t id) = 0;
};

// The shared About and error boxes and DevName, as every utility program has them.
using MessageBoxes = apps::MessageBoxes;
using DevNameSource = apps::DevNameSource;

// The program's own plain boxes and modal dialogs.
class Dialogs {
 public:
  enum class Icon { kInformation, kExclamation, kNone };
  virtual ~Dialogs() = default;
  // A message box with an OK button and the program's title.
  virtual void Message(const std::string& text, Icon icon) = 0;
  // frmCalib, modal, with `caption` and `prompt`: the value accepted, or
  // nothing when the user cancelled or closed it.
  virtual std::optional<double> Measure(const std::string& caption, const std::string& prompt, double lowerLimit,
                                        double upperLimit) = 0;
  // frmManualDacSet, modal: the code accepted, or nothing.
  virtual std::optional<double> ManualDac(const std::string& caption) = 0;
  // frmOVP, modal, with `caption`; it runs the search when it shows.
  virtual void RunOvpDialog(const std::string& caption) = 0;
  virtual void Beep() = 0;
  // The busy (hourglass) mouse pointer on or off.
  virtual void BusyPointer(bool busy) = 0;
};

// The busy indicator on the OVP dialog (the Whirl control), late bound.
class BusyIndicator {
 public:
  virtual ~BusyIndicator() = default;
  virtual void Reset() = 0;
  virtual void Run() = 0;
  virtual void Stop() = 0;
};

// Lets queued user-interface events run (Cancel, the indicator's timer, painting).
class EventPump {
 public:
  virtual ~EventPump() = default;
  virtual void ProcessEvents() = 0;
};

}  // namespace calib
