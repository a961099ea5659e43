#pragma once
// frmMain without its widgets: start-up, the three pages and their buttons,
// node assignment and release with their wait dialogs, the node search, model
// selection, Finish and Cancel; the texts, grids and states the window shows.
#include <functional>
#include <memory>
#include <string>

#include "model_page.h"
#include "modules_grid.h"
#include "node_search.h"
#include "ports.h"
#include "wait_dialog.h"

namespace wizard {

// The modal dialogs the window opens. Each is shown over its model and
// returns when the model has closed it.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The Instrument Options dialog; true when its Tag reads 1.
  virtual bool ShowOptions() = 0;
  virtual void ShowWait(WaitDialog& dialog) = 0;
  virtual void ShowNodeSearch(NodeSearch& dialog) = 0;
  virtual void ShowSelectModel(SelectModelDialog& dialog) = 0;
  virtual void ShowSupInfo(SupInfoDialog& dialog) = 0;
};

enum class Page { DeviceName = 0, ModulesType = 1, ModelName = 2 };

class FrmMainModel {
 public:
  struct Services {
    // ZelBase with Initialize called; throws AppError.
    std::function<std::unique_ptr<Database>()> createDatabase;
    // The Rmc7300 control of the form; throws AppError.
    std::function<std::unique_ptr<Control>()> createControl;
    MessageBoxes* boxes = nullptr;
    DevNameStore* devName = nullptr;
    SessionTimeout* timeout = nullptr;
    EventPump* pump = nullptr;
    Beeper* beeper = nullptr;
    Dialogs* dialogs = nullptr;
  };

  static constexpr const char* kCaption = "RMC7300 Configuration Wizard";
  // Follows the error of a failed connection at Finish.
  static constexpr const char* kConnectAgainHint =
      "Check that the controller is on and connected, then click Finish again.";

  explicit FrmMainModel(Services services);
  ~FrmMainModel();
  FrmMainModel(const FrmMainModel&) = delete;
  FrmMainModel& operator=(const FrmMainModel&) = delete;

  // Start-up; false when it failed (the error box has been shown): the window
  // unloads and the program ends.
  bool Load();

  void Options();            // cmdOption "..."
  void DeviceNext();         // cmdDevWizardNext
  void ModulesBack();        // cmdModWizardBack
  void ModulesNext();        // cmdModWizardNext
  void ModelBack();          // cmdModelWizardBack
  void ConnectNode();        // cmdConnect
  void DisconnectNode();     // cmdDisconnect
  void NodeSearchClick();    // cmdAllNodeCheck
  void SelectModel() { modelPage_->SelectModel(); }  // cmdSelectModel, or a double click on the grid
  void DeleteModel() { modelPage_->Delete(); }        // cmdDeleteModel
  void ClickModel(int row) { modelPage_->Click(row); }
  void Finish();             // cmdConfFinish
  void Cancel();             // cmdConfCancel
  // A click or an up/down key on the modules grid: the row becomes the node address.
  void SelectModulesRow(int row);
  // Unload of the window (Cancel, Finish or its close box): disconnects.
  void Unload();

  Page CurrentPage() const { return page_; }
  std::string devNameText;  // txtDevName, as the user edits it
  const std::string& ModuleNumber() const { return moduleNumber_; }  // lblModuleNumber
  const ModulesGrid& Modules() const { return modules_; }
  const ModelPage& Models() const { return *modelPage_; }
  bool Hourglass() const { return hourglass_; }
  // The window has unloaded: the program ends.
  bool Ended() const { return ended_; }
  const std::string& Tag() const { return tag_; }
  Control* GetControl() { return control_.get(); }

 private:
  void ShowError(const AppError& e);
  void Refresh();
  // Special in configuration mode, then Connect to DevName: page 0's Next.
  void ConnectInConfigurationMode();
  // After a Finish that failed in an exchange: asks the line whether it answers,
  // and replaces a session whose connection was lost, as page 0's Next
  // connects. False (the error box shown) when the boards cannot be written.
  bool SessionReadyToWrite();
  // Shows the wait dialog that the controller model and node call for.
  void Wait(int16_t node, const char* caption);
  int16_t NodeAddress() const;

  Services s_;
  std::unique_ptr<Control> control_;
  std::unique_ptr<Database> database_;
  std::unique_ptr<Slots> slots_;  // gSlots
  std::unique_ptr<ModelPage> modelPage_;
  ModulesGrid modules_;
  Page page_ = Page::DeviceName;
  std::string moduleNumber_ = "1";
  std::string tag_;
  bool hourglass_ = false;
  bool ended_ = false;
  bool lineFailed_ = false;    // the last Finish failed in an exchange with the controller
  bool connectAgain_ = false;  // the session's connection was lost
};

}  // namespace wizard
