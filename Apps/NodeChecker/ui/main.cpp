// wRmcNode, the node address checker: scans node addresses 1-36 of the
// controller named by DevName and reports the boards and channel models found.
#include <QApplication>

#include "com/activation.h"
#include "com_services.h"
#include "frm_main.h"
#include "layout.h"
#include "os/known_folders.h"
#include "os/qt/ui_hooks.h"
#include "single_instance.h"

#include "instrument_options/show_instrument_options.h"

namespace {

std::function<bool(QWidget*)> OptionsDialog(nodechecker::DeviceOptionsSource& devName) {
  return [&devName](QWidget* parent) {
    return options::ShowInstrumentOptions(parent, devName.Object()).toInt() == 1;
  };
}

}  // namespace

int main(int argc, char** argv) {
  nodechecker::SingleInstance instance;
  if (instance.AnotherIsRunning()) return 0;

  QApplication app(argc, argv);
  os::qt::ScopedUiHooks desktop;  // the error box beeps with the desktop's beep
  com::ScopedCoInitialize com;
  int result = 0;
  {
    nodechecker::VisaSessionTimeout timeout;
    nodechecker::CommonMsgBoxes boxes;
    nodechecker::DeviceOptionsSource devName;
    nodechecker::FrmMainPorts ports;
    ports.createCatalogue = nodechecker::CreateZelBaseCatalogue;
    ports.createControl = nodechecker::CreateRmc7300Control;
    ports.timeout = &timeout;
    ports.boxes = &boxes;
    ports.devName = &devName;
    ports.showOptionsDialog = OptionsDialog(devName);
    ports.programFolder = os::ProgramFolder().string();

    nodechecker::FrmMain window(std::move(ports));
    if (!window.Load()) return 0;
    window.show();
    window.SizeControls(nodechecker::kInitialSplitter);
    result = app.exec();
  }
  return result;
}
