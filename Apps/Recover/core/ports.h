#pragma once
// What the recovery program needs from the outside, as small interfaces: the
// Rmc7300 control on its window with the module of the selected node, the
// model catalogue kept loaded for the run, and the window's busy pointer and
// plain message box, beside the programs' shared ports (the shared boxes and
// the stored resource name). The program binds them to the COM servers and Qt;
// tests bind them to fakes. Every failure is thrown as AppError.
#include <cstdint>
#include <memory>
#include <string>

#include "app_services/app_error.h"
#include "app_services/boxes.h"

namespace recover {

using apps::AppError;
using apps::DevNameSource;
using apps::MessageBoxes;

// A node's module (IModule).
class Module {
 public:
  virtual ~Module() = default;
  virtual std::string ModuleName() = 0;
  virtual int16_t ModuleId() = 0;
  // EepData(index) = value: the board keeps the low 16 bits.
  virtual void SetEepData(int16_t index, int32_t value) = 0;
  // EepData(index): the word sign-extended to -32768..32767.
  virtual int32_t EepData(int16_t index) = 0;
};

// The Rmc7300 control on the window, its service-request polling on at 1000 ms.
class Control {
 public:
  virtual ~Control() = default;
  virtual void Connect(const std::string& devName) = 0;
  virtual void Initialize() = 0;
  // Modules(text): the control turns the text (" 5") into the node number.
  virtual std::shared_ptr<Module> Modules(const std::string& node) = 0;
};

// The catalogue root object, loaded at start and kept for the run so that the
// control's board identification finds the catalogue loaded.
class Catalogue {
 public:
  virtual ~Catalogue() = default;
};

// The window's own pointer and plain message box.
class WindowUi {
 public:
  virtual ~WindowUi() = default;
  // The busy (hourglass) mouse pointer on or off, shown at once.
  virtual void BusyPointer(bool busy) = 0;
  // A message box with `text`, an OK button and `title`.
  virtual void Message(const std::string& text, const std::string& title) = 0;
};

}  // namespace recover
