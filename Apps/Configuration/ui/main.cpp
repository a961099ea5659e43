// wRmcConf, the configuration wizard: connects to the controller in
// configuration mode, gives boards their node addresses, records the model on
// each board channel and writes the boards' configuration words.
#include <QApplication>

#include "com/activation.h"
#include "com_services.h"
#include "frm_main.h"
#include "instrument_options/show_instrument_options.h"
#include "os/qt/timer_pump.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  com::ScopedCoInitialize com;
  // The control polls the status byte from a thread timer while it is loaded.
  os::qt::ThreadTimerPump timers;
  int result = 0;
  {
    apps::VisaSessionTimeout timeout;
    apps::CommonMsgBoxes boxes;
    apps::DeviceOptionsSource deviceOptions;
    wizard::DeviceOptionsDevName devName(deviceOptions);
    wizard::FrmMainPorts ports;
    ports.createDatabase = wizard::CreateZelBaseDatabase;
    ports.createControl = wizard::CreateRmc7300Control;
    ports.boxes = &boxes;
    ports.devName = &devName;
    ports.timeout = &timeout;
    // A new dialog for each use; on OK it has stored the name in DevName.
    ports.showOptionsDialog = [&deviceOptions](QWidget* parent) {
      return options::ShowInstrumentOptions(parent, deviceOptions.Object()).toInt() == 1;
    };
    wizard::FrmMain window(std::move(ports));
    if (!window.Load()) return 0;
    window.show();
    result = app.exec();
  }
  return result;
}
