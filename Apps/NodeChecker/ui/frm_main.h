#pragma once
// The node checker's main window: binds its menus, toolbar, grid, splitter,
// information pane, progress bar and status bar to FrmMainModel.
#include <QMainWindow>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "layout.h"
#include "frm_main_model.h"

class QAction;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QStatusBar;
class QTableWidget;
class QToolBar;

namespace nodechecker {

// The report's date: the scan's start in the user's locale's short date and
// long time, without a time zone; none (no scan yet) is the zero date, which
// shows as midnight without a date.
std::string GeneralDate(std::optional<std::chrono::system_clock::time_point> when);

// What the window needs besides Qt.
struct FrmMainPorts {
  std::function<std::unique_ptr<Catalogue>()> createCatalogue;
  std::function<std::unique_ptr<Control>()> createControl;
  SessionTimeout* timeout = nullptr;
  MessageBoxes* boxes = nullptr;
  DevNameSource* devName = nullptr;
  // Shows the Instrument Options dialog modally; true when it was closed with OK.
  std::function<bool(QWidget* parent)> showOptionsDialog;
  std::string programFolder;
};

class FrmMain : public QMainWindow, public EventPump {
  Q_OBJECT

 public:
  explicit FrmMain(FrmMainPorts ports, QWidget* parent = nullptr);
  ~FrmMain() override;

  // Load of the window; false when it failed (the error box has been shown).
  bool Load();
  // Lays the window out with the splitter at `y` twips.
  void SizeControls(int y);

  void DoEvents() override;
  void ShowState() override;

  FrmMainModel& Model() { return *model_; }
  QAction* Action(const QString& name) const;  // mnuCopy, mnuNodeSearch, ..., tbCopy, tbFind, tbStop, tbViewAll

  // Toolbar clicks, by button key: "Copy", "Find", "Stop", "View All".
  void ToolbarClick(const QString& key);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolbar();
  void BuildClientArea();
  void Run(const std::function<void()>& command);  // a command, then the window shows its outcome
  void Sync();
  void SyncGrid();
  FormMetrics Metrics() const;
  void Apply(const FormLayout& layout);
  void PlaceProgressBar();
  int InnerHeightTwips() const;

  FrmMainPorts ports_;
  std::unique_ptr<FrmMainModel> model_;
  QWidget* client_ = nullptr;
  QToolBar* tbMain_ = nullptr;
  QTableWidget* grdNodeSearch_ = nullptr;
  QFrame* imgSplitter_ = nullptr;
  QFrame* picSplitter_ = nullptr;
  QPlainTextEdit* txtInfo_ = nullptr;
  QProgressBar* prgProcessing_ = nullptr;
  QStatusBar* sbMain_ = nullptr;
  QLabel* panelStatus_ = nullptr;
  QLabel* panelDevice_ = nullptr;
  FormLayout layout_;
  bool splitterMoving_ = false;
  bool hourglassShown_ = false;
  uint64_t gridRevision_ = 0;
};

}  // namespace nodechecker
