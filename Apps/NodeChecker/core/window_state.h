#pragma once
// What the main window shows, as plain data: the model and the scan write it,
// the Qt window draws it. The event pump lets the window's event loop run
// (which also draws the state) while a scan is in progress.
#include <string>

namespace nodechecker {

struct ProgressBarState {
  bool visible = false;
  int minimum = 0;
  int maximum = 100;
  int value = 0;
  std::string toolTip;
  bool operator==(const ProgressBarState&) const = default;
};

// Enabled state of the commands: menu items and toolbar buttons apart.
struct CommandState {
  bool mnuCopy = false;
  bool mnuNodeSearch = true;
  bool mnuStop = false;
  bool mnuDevice = true;
  bool mnuInfo = true;
  bool tbCopy = false;
  bool tbFind = true;
  bool tbStop = false;
  bool operator==(const CommandState&) const = default;
};

struct WindowState {
  std::string caption;
  std::string statusText;     // status bar panel 1
  std::string statusToolTip;
  std::string deviceText;     // status bar panel 2: DevName
  std::string deviceToolTip;
  std::string infoText;       // the information pane (CR LF line ends)
  std::string infoToolTip;
  ProgressBarState progress;
  CommandState commands;
  bool viewAllChecked = false;  // View All menu check mark and toolbar button
  bool hourglass = false;       // the wait cursor
};

class EventPump {
 public:
  virtual ~EventPump() = default;
  // Shows the current state and lets the event loop run once.
  virtual void DoEvents() = 0;
  // Shows the current state without running the event loop.
  virtual void ShowState() = 0;
};

}  // namespace nodechecker
