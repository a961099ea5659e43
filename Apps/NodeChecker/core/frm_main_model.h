#pragma once
// frmMain without its widgets: start-up, the commands (Start Search, Stop,
// View All, Copy, Options, About, Exit), the close guard and the texts and
// enabled states the window shows.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gpib.h"
#include "grid.h"
#include "lookups.h"
#include "ports.h"
#include "window_state.h"

namespace nodechecker {

class FrmMainModel {
 public:
  using Clock = std::chrono::system_clock;

  struct Services {
    // ZelBase with Initialize called; throws AppError when that fails.
    std::function<std::unique_ptr<Catalogue>()> createCatalogue;
    // A new Rmc7300 object; throws AppError when it cannot be created.
    std::function<std::unique_ptr<Control>()> createControl;
    SessionTimeout* timeout = nullptr;
    MessageBoxes* boxes = nullptr;
    DevNameSource* devName = nullptr;
    EventPump* pump = nullptr;
    // The Instrument Options dialog, shown modally; true when closed with OK.
    std::function<bool()> showOptionsDialog;
    std::function<void(const std::string&)> setClipboard;
    // The scan's date and time in the general date format; none: the zero date.
    std::function<std::string(std::optional<Clock::time_point>)> formatDate;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    std::string programFolder;
  };

  explicit FrmMainModel(Services services);
  ~FrmMainModel();
  FrmMainModel(const FrmMainModel&) = delete;
  FrmMainModel& operator=(const FrmMainModel&) = delete;

  // Load of the window; `gridWidth` is the window's outer width less 90
  // twips. A failure is shown in the error box and gives false: the window
  // closes and the program ends.
  bool Load(int gridWidth);

  void StartSearch();
  void Stop();
  void ToggleViewAll();
  void Copy();
  void Options();
  void About();
  // True when the window may close; during a search the close is refused with error 1001.
  bool QueryClose();
  // Releases the grid, the scanner (which disconnects the controller) and the catalogue.
  void Unload();

  const WindowState& State() const { return window_; }
  WindowState& MutableState() { return window_; }
  bool SearchInProgress() const { return searchInProgress_; }
  // Null before a successful load and after unload.
  const CGrid* Grid() const { return grid_.get(); }
  CGpib* Scanner() { return gpib_.get(); }
  // The last report put on the clipboard (txtClip).
  const std::string& ClipText() const { return clipText_; }

 private:
  void SetSearchCommands(bool searching);
  void ShowError(int32_t number, const std::string& description);

  Services s_;
  WindowState window_;
  std::unique_ptr<Catalogue> catalogue_;
  std::unique_ptr<Lookups> lookups_;
  std::unique_ptr<CGrid> grid_;
  std::unique_ptr<CGpib> gpib_;
  bool searchInProgress_ = false;
  std::string clipText_;
};

}  // namespace nodechecker
