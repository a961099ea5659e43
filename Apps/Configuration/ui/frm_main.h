#pragma once
// The wizard's main window: three pages on a tab control whose tabs are out of
// sight, bound to FrmMainModel; it also opens the model's modal dialogs.
#include <QWidget>
#include <functional>
#include <memory>

#include "frm_main_model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace wizard {

class FrmProgressDlg;

// What the window needs besides Qt.
struct FrmMainPorts {
  std::function<std::unique_ptr<Database>()> createDatabase;
  std::function<std::unique_ptr<Control>()> createControl;
  MessageBoxes* boxes = nullptr;
  DevNameStore* devName = nullptr;
  SessionTimeout* timeout = nullptr;
  // Shows the Instrument Options dialog modally; true when its Tag reads 1.
  std::function<bool(QWidget* parent)> showOptionsDialog;
};

class FrmMain : public QWidget, public EventPump, public Dialogs, public Beeper {
  Q_OBJECT

 public:
  explicit FrmMain(FrmMainPorts ports, QWidget* parent = nullptr);
  ~FrmMain() override;

  // Start-up; false when it failed (the error box has been shown).
  bool Load();
  FrmMainModel& Model() { return *model_; }

  // EventPump
  void DoEvents() override;
  void DoInput() override;
  void ShowState() override;
  // Dialogs
  bool ShowOptions() override;
  void ShowWait(WaitDialog& dialog) override;
  void ShowNodeSearch(NodeSearch& dialog) override;
  void ShowSelectModel(SelectModelDialog& dialog) override;
  void ShowSupInfo(SupInfoDialog& dialog) override;
  // Beeper
  void Beep() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* BuildPage(int index, QWidget* content, const std::vector<QPushButton*>& buttons);
  void Run(const std::function<void()>& command);  // a command, then the window shows its outcome
  void Sync();
  void FocusMainControl();
  void SyncModulesGrid();
  void SyncModelGrid();
  QWidget* ModalParent();

  FrmMainPorts ports_;
  std::unique_ptr<FrmMainModel> model_;
  QStackedWidget* stPropPage_ = nullptr;
  QLineEdit* txtDevName_ = nullptr;
  QTableWidget* grdModulesArray_ = nullptr;
  QLabel* lblModuleNumber_ = nullptr;
  QTableWidget* grdModelArray_ = nullptr;
  QPushButton* cmdSelectModel_ = nullptr;
  QPushButton* cmdDeleteModel_ = nullptr;
  FrmProgressDlg* search_ = nullptr;  // the Node Search dialog while it is open
  uint64_t modulesRevision_ = ~0ull;
  uint64_t modelRevision_ = ~0ull;
  bool hourglassShown_ = false;
  bool syncing_ = false;
  bool closing_ = false;
};

}  // namespace wizard
