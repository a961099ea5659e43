#pragma once
// frmMain, the calibration program's window: binds its widgets to
// FrmMainModel and shows the program's message boxes and dialogs.
#include <QMainWindow>
#include <functional>
#include <memory>

#include "com/comptr.h"
#include "com/dispatch.h"
#include "frm_main_model.h"
#include "ports.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace calib {

struct FrmMainPorts {
  std::function<std::unique_ptr<Catalogue>()> createCatalogue;
  Control* control = nullptr;
  MessageBoxes* boxes = nullptr;
  DevNameSource* devName = nullptr;
  // The Instrument Options dialog: nothing on Cancel, else the mode chosen.
  std::function<std::optional<bool>(QWidget* parent)> showOptionsDialog;
  // A new Whirl control for the OVP dialog (null: the dialog shows no indicator).
  std::function<com::ComPtr<IDispatch>()> createWhirl;
  std::function<std::string()> readIntlSettings;
  std::string programFolder;
  std::string backupFolder;
};

class FrmMain : public QMainWindow, private Dialogs {
 public:
  explicit FrmMain(FrmMainPorts ports);
  ~FrmMain() override;

  // Load: false when start-up failed (the program ends).
  bool Load();
  FrmMainModel& Model() { return *model_; }
  // Shows the model's state in the widgets.
  void Refresh();

  // For the smoke tests: the dialog shown last (or being shown).
  std::function<void(QDialog*)> onDialogShown;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Dialogs
  void Message(const std::string& text, Icon icon) override;
  std::optional<double> Measure(const std::string& caption, const std::string& prompt, double lowerLimit,
                                double upperLimit) override;
  std::optional<double> ManualDac(const std::string& caption) override;
  void RunOvpDialog(const std::string& caption) override;
  void Beep() override;
  void BusyPointer(bool busy) override;

  void BuildWidgets();
  void BuildMenus();
  QWidget* BuildTab(int tab);
  int Exec(QDialog& dialog);

  FrmMainPorts ports_;
  std::unique_ptr<FrmMainModel> model_;
  bool refreshing_ = false;
  bool unloaded_ = false;
  int busyDepth_ = 0;

  QComboBox* node_ = nullptr;
  QComboBox* channel_ = nullptr;
  QLabel* optionTypeName_ = nullptr;
  QLabel* powerSupplyName_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QPushButton* buttons_[6] = {};
  QLabel* results_[4] = {};
  QLabel* units_[4] = {};
  QLabel* maxLabels_[2] = {};
  QLineEdit* maxTexts_[2] = {};
  QLabel* status_ = nullptr;
};

}  // namespace calib
