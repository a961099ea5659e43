#pragma once
// FrmMain of the recovery program without its widgets: start-up, the node
// selection, Recover, Options and About, and the texts and enabled states the
// window shows.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ports.h"

namespace recover {

inline constexpr const char* kCaption = "RMC7300 EEPROM Recovery";
inline constexpr const char* kFinishedText = "Finished!!";
inline constexpr const char* kFinishedTitle = "RMC7300 EEPROM Recover";
inline constexpr int kNodeCount = 16;

// " 1" to " 9" (with a leading blank), then "10" to "16".
std::vector<std::string> NodeAddressItems();

struct WindowState {
  int nodeIndex = -1;              // cboNodeAddress: -1 when nothing is selected
  std::string optionTypeName;      // lblOptionTypeName: the module name of the selected node's board
  bool recoverEnabled = false;     // btnOK
  std::string devName;             // panel 1 of sbMain
};

// How a restore ended: 0 when the words were written, otherwise the message shown.
using RestoreResult = int32_t;

// Restores words 1-36 of `module` from the backup file of `devName` and `node`
// in `folder`. The whole file is read and checked first (37 records, index i on
// line i, values in range), so that a missing, short or damaged file writes
// nothing; then the live module and the file's word 0 must both say module
// type 1. After the writes the words are read back: a word that differs in
// its low 16 bits, like a failing read or write, fails the restore. Returns 0,
// kMsgBoardTypeMismatch (3120) or kMsgFileNotFound (3121, for every other
// failure).
RestoreResult RestoreWords(Module& module, const std::filesystem::path& folder, const std::string& devName, int node);

class FrmMainModel {
 public:
  struct Services {
    // The catalogue root with Initialize called; throws AppError when that fails.
    std::function<std::unique_ptr<Catalogue>()> createCatalogue;
    // The control on the window; throws AppError when it cannot be created.
    std::function<std::unique_ptr<Control>()> createControl;
    MessageBoxes* boxes = nullptr;
    DevNameSource* devName = nullptr;
    WindowUi* ui = nullptr;
    // The Instrument Options dialog, shown modally; true when closed with OK.
    std::function<bool()> showOptionsDialog;
    std::filesystem::path backupFolder;  // where the calibration backups live
    std::string programFolder;           // for the About box
  };

  explicit FrmMainModel(Services services);
  FrmMainModel(const FrmMainModel&) = delete;
  FrmMainModel& operator=(const FrmMainModel&) = delete;

  // Load of the window: the control, the catalogue, the cleared selection and
  // DevName. A failure is shown in the error box; the window opens anyway.
  void Load();
  // Click of cboNodeAddress with the item `index` selected (-1: none).
  void SelectNode(int index);
  // Click of btnOK ("&Recover").
  void Recover();
  // Instrument > Options.
  void Options();
  void About();

  const WindowState& State() const { return window_; }
  const std::vector<std::string>& NodeItems() const { return items_; }

 private:
  void ClearSelection();
  void ShowMessage(int32_t code);
  void ShowError(const AppError& error);

  Services s_;
  std::vector<std::string> items_;
  WindowState window_;
  std::unique_ptr<Control> control_;
  std::unique_ptr<Catalogue> catalogue_;
  std::shared_ptr<Module> module_;  // m_RmcDrvModule: the module of the selected node
};

}  // namespace recover
