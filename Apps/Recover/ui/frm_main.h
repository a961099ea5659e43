#pragma once
// The recovery program's main window: binds the node list, the board label,
// Recover and Close, the menus and the status bar to FrmMainModel.
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

#include "frm_main_model.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStatusBar;

namespace recover {

// What the window needs besides Qt.
struct FrmMainPorts {
  std::function<std::unique_ptr<Catalogue>()> createCatalogue;
  std::function<std::unique_ptr<Control>()> createControl;
  MessageBoxes* boxes = nullptr;
  DevNameSource* devName = nullptr;
  // Shows the Instrument Options dialog modally; true when it was closed with OK.
  std::function<bool(QWidget* parent)> showOptionsDialog;
  std::filesystem::path backupFolder;
  std::string programFolder;
};

class FrmMain : public QMainWindow, public WindowUi {
  Q_OBJECT

 public:
  explicit FrmMain(FrmMainPorts ports, QWidget* parent = nullptr);
  ~FrmMain() override;

  // Load of the window: centres it on the screen and runs the model's load.
  void Load();

  void BusyPointer(bool busy) override;
  void Message(const std::string& text, const std::string& title) override;

  FrmMainModel& Model() { return *model_; }

 private:
  void BuildMenus();
  void BuildClientArea();
  void Run(const std::function<void()>& command);  // a command, then the window shows its outcome
  void Sync();

  FrmMainPorts ports_;
  std::unique_ptr<FrmMainModel> model_;
  QComboBox* cboNodeAddress_ = nullptr;
  QLabel* lblOptionTypeName_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnClose_ = nullptr;
  QStatusBar* sbMain_ = nullptr;
  QLabel* panelDevName_ = nullptr;
  bool busyShown_ = false;
};

}  // namespace recover
