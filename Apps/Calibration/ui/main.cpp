// wRmcCal, the calibration program: calibrates voltage, current and
// overvoltage protection of the analogue control boards of the controller
// named by DevName, and keeps a backup of each calibrated board's EEPROM.
#include <QApplication>
#include <QDesktopServices>
#include <QLocale>
#include <QUrl>

#include "app_error.h"
#include "calbackup/backup_file.h"
#include "com/activation.h"
#include "com_services.h"
#include "frm_main.h"
#include "instrument_options/show_instrument_options.h"
#include "intl.h"
#include "os/known_folders.h"
#include "os/qt/timer_pump.h"
#include "os/ui_hooks.h"

// The control is created before any window; when that fails its AppError is shown in the shared
// error box and the program ends with 1, without a window.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // COM and the timer pump are set up for this thread before the inner block, so they outlive
  // everything made inside it.
  com::ScopedCoInitialize com;
  os::qt::ThreadTimerPump timers;
  os::ui::Hooks hooks;
  // QUrl::fromUserInput turns a plain file path into a file URL, so the shell hook can open both
  // paths and addresses.
  hooks.shellOpen = [](const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(path)));
  };
  os::ui::InstallHooks(hooks);

  int result = 0;
  {
    calib::CommonMsgBoxes boxes;
    calib::DeviceOptionsSource devName;
    std::unique_ptr<calib::Control> control;
    try {
      control = calib::CreateRmc7300Control();
    } catch (const calib::AppError& e) {
      boxes.ShowErrorBox(e.Number(), e.Description());
      return 1;
    }
    calib::FrmMainPorts ports;
    ports.createCatalogue = calib::CreateZelBaseCatalogue;
    // The window gets only a raw pointer; `control` is declared before `window`, so it is
    // destroyed after it.
    ports.control = control.get();
    ports.boxes = &boxes;
    ports.devName = &devName;
    ports.showOptionsDialog = [&devName](QWidget* parent) -> std::optional<bool> {
      bool autoMode = true;
      // Only a dialog result of 1 counts as OK; any other result is taken as Cancel and gives
      // nullopt, else the mode left in `autoMode`, which starts as true.
      if (options::ShowInstrumentOptionsForCalibration(parent, devName.Object(), autoMode).toInt() != 1)
        return std::nullopt;
      return autoMode;
    };
    ports.createWhirl = [] { return calib::CreateWhirlControl(); };
    ports.readIntlSettings = [] {
      return calib::ReadIntlSettings(QLocale::system().decimalPoint().toStdString());
    };
    ports.programFolder = os::ProgramFolder().string();
    ports.backupFolder = calbackup::BackupFolder().string();

    calib::FrmMain window(std::move(ports));
    // A failed start-up still ends the program with 0, and the window is never shown.
    if (!window.Load()) return 0;
    window.show();
    result = app.exec();
  }
  return result;
}
