// wRmcRecv, the EEPROM recovery program: writes the calibration backup file of
// one node back into its control board's EEPROM (words 1-36).
#include <QApplication>

#include "calbackup/backup_file.h"
#include "com/activation.h"
#include "com_services.h"
#include "frm_main.h"
#include "instrument_options/show_instrument_options.h"
#include "os/known_folders.h"
#include "os/qt/timer_pump.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  com::ScopedCoInitialize com;
  // The control's service-request polling runs on this thread's timers.
  os::qt::ThreadTimerPump timers;
  int result = 0;
  {
    recover::CommonMsgBoxes boxes;
    recover::DeviceOptionsSource devName;
    recover::FrmMainPorts ports;
    ports.createCatalogue = recover::CreateZelBaseCatalogue;
    ports.createControl = recover::CreateRmc7300Control;
    ports.boxes = &boxes;
    ports.devName = &devName;
    ports.showOptionsDialog = [&devName](QWidget* parent) {
      return options::ShowInstrumentOptions(parent, devName.Object()).toInt() == 1;
    };
    ports.backupFolder = calbackup::BackupFolder();
    ports.programFolder = os::ProgramFolder().string();

    recover::FrmMain window(std::move(ports));
    window.Load();
    window.show();
    result = app.exec();
  }
  return result;
}
