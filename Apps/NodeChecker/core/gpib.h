#pragma once
// The node scanner: owns the controller object, asks every node address
// 1-36 for its board, identifies boards and channel models through the
// catalogue, fills the grid's node records and writes the totals and the
// HashCode into the information pane.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "grid.h"
#include "lookups.h"
#include "ports.h"
#include "window_state.h"

namespace nodechecker {

inline constexpr int16_t kConfigurationMode = 3169;
inline constexpr uint32_t kBoardQueryTimeoutMs = 3000;
inline constexpr uint32_t kNormalTimeoutMs = 10000;
inline constexpr int kProgressUnitsPerNode = 30;

// The HashCode digit of a node: its channels as bits, 8 for channel 1 down to 1
// for channel 4; "0" without a board or with a channel count other than 1-4.
char HashDigit(int16_t optionType, int16_t numCh);
// The code with its trailing "0" digits removed.
std::string TrimHashCode(std::string code);

// The value of `text` as an unsigned hexadecimal number: blanks, tabs and line
// feeds are skipped, reading stops at the first other character that is not a
// hexadecimal digit, no digit gives 0.
int32_t HexToLong(std::string_view text);

// The board code of an "ERR" reply: minus the number in characters 5 to 11.
// Blanks and line ends around it are skipped; no valid number throws.
int32_t ErrReplyCode(std::string_view reply);

class CGpib {
 public:
  using Clock = std::chrono::system_clock;

  struct Services {
    SessionTimeout& timeout;
    Lookups& lookups;
    MessageBoxes& boxes;
    WindowState& window;
    EventPump& pump;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  // Takes the new controller object and puts it into configuration mode.
  CGpib(std::unique_ptr<Control> control, Services services);
  // Disconnects the controller object.
  ~CGpib();
  CGpib(const CGpib&) = delete;
  CGpib& operator=(const CGpib&) = delete;

  Control& RMC() { return *control_; }

  bool Cancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }

  // The board query of one node address: 0 no board, 1-15 an analogue board,
  // the module type id of a digital board, or minus the controller's error
  // number. A failed query gives 0; when the query after a failed one cannot
  // even be sent (the controller has stopped answering), its failure is thrown.
  int32_t S_BOARD(int16_t node);

  // The whole scan into the grid's node records and the window.
  void NodeSearch(CGrid& grid);

  // Start time of the last scan (none before the first).
  std::optional<Clock::time_point> SearchDate() const { return searchDate_; }
  // The HashCode being built (m_hashCodeString).
  const std::string& HashCodeString() const { return hashCode_; }

 private:
  void ScanNode(CGrid& grid, int16_t node);
  void FinishSearch(CGrid& grid);
  void ProgressStep(float amount);

  std::unique_ptr<Control> control_;
  Services s_;
  bool cancel_ = false;
  float progress_ = 0;
  std::optional<Clock::time_point> searchDate_;
  std::string hashCode_;
  // The last board query failed: the control catches up with the line before
  // the next one, and a failure of that ends the scan.
  bool lineFailed_ = false;
};

}  // namespace nodechecker
