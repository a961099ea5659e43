#pragma once
// frmProgressDlg, the Node Search dialog: reads every node 1-16 from its
// EEPROM and records each board's module type and channel models in the open
// device's slots and in page 1's grid. Its Tag carries the state: empty while
// the search may run, "CANCEL" once the user asked to stop, "UNLOAD" when the
// dialog may close. A node's words are all read before its row and slot
// change. After a failed read an identity exchange asks whether the line
// itself still answers: when it does, the node is shown as unread and its
// slot stays as it was (this run's Finish leaves its board alone); when it
// does not, the search ends and shows that failure, as an empty grid would
// otherwise read as a controller without boards.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "line_check.h"
#include "modules_grid.h"
#include "ports.h"

namespace wizard {

class NodeSearch {
 public:
  struct Services {
    Control& control;
    Slots* deviceSlots;  // null when the device could not be opened
    Database& database;
    ModulesGrid& grid;
    SessionTimeout& timeout;
    EventPump& pump;
    MessageBoxes& boxes;
    Beeper& beeper;
  };

  static constexpr const char* kCaption = "Node Search...";
  static constexpr int kProgressMax = kModuleRows;
  // The session's time-out while a board's code is read and while the line
  // is asked after a failed read; the other words keep the usual one.
  static constexpr uint32_t kBoardReadTimeoutMs = kShortTimeoutMs;
  static constexpr uint32_t kUsualTimeoutMs = wizard::kUsualTimeoutMs;

  explicit NodeSearch(Services services) : s_(services) {}

  // Load of the dialog: Tag emptied.
  void Load();
  // Activation of the dialog: runs the search (once) and closes the dialog.
  void Activate();
  // Click of Cancel (or Esc): the search ends at its next check.
  void Cancel() { tag_ = "CANCEL"; }
  // A request to close the dialog otherwise (its close box): refused unless Tag is "UNLOAD".
  bool QueryUnload() const { return tag_ == "UNLOAD"; }

  const std::string& Tag() const { return tag_; }
  int Progress() const { return progress_; }
  bool Closed() const { return closed_; }

 private:
  // What one node's words say: its board code, module type (when the
  // catalogue has it) and the models of its channels.
  struct Board {
    int32_t code = 0;
    int32_t moduleTypeId = 0;
    std::optional<ModuleTypeRecord> type;
    std::vector<int32_t> trackIds;
  };

  bool Cancelled() const { return tag_ == "CANCEL"; }
  // Lets messages run; true when the user asked to stop.
  bool Pump();
  // One node's steps; false when the search stops.
  bool SearchNode(int node);
  // The node's words after its board code; nothing when a read went
  // unanswered or Cancel cut them short.
  std::optional<Board> ReadBoard(int node, int32_t code);
  // One EEPROM word of the node's board; nothing when it went unanswered
  // while the line still answers, or Cancel came meanwhile. Throws LineGone.
  std::optional<int32_t> ReadWord(int node, int16_t index);
  void Record(int node, Slot& slot, const Board& board);
  void Finish();

  Services s_;
  std::string tag_;
  int progress_ = 0;
  bool started_ = false;
  bool closed_ = false;
};

}  // namespace wizard
