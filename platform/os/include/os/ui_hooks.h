#pragma once
// Message box, beep and shell open for headless libraries. A UI host (a Qt
// program) installs its own implementations; without them, the message box and
// the beep write to stderr, the message box answers IdOk, and shell open
// reports what it would have opened and returns false. Nothing runs a shell.
#include <functional>
#include <string>

#include "os/export.h"

namespace os::ui {

// Buttons, icon and default button of a message box (Windows numbering, so
// flags that components keep as numbers mean the same here).
enum MessageBoxFlags : unsigned {
  MbOk = 0x0,
  MbOkCancel = 0x1,
  MbAbortRetryIgnore = 0x2,
  MbYesNoCancel = 0x3,
  MbYesNo = 0x4,
  MbRetryCancel = 0x5,
  MbButtonsMask = 0xF,
  MbIconError = 0x10,
  MbIconQuestion = 0x20,
  MbIconWarning = 0x30,
  MbIconInformation = 0x40,
  MbIconMask = 0xF0,
  MbDefButton1 = 0x000,
  MbDefButton2 = 0x100,
  MbDefButton3 = 0x200,
  MbDefButtonMask = 0xF00,
};

// The button that closed a message box.
enum MessageBoxResult : int { IdOk = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5, IdYes = 6, IdNo = 7 };

struct Hooks {
  std::function<int(const std::string& text, const std::string& caption, unsigned flags)> messageBox;
  std::function<void()> beep;
  std::function<bool(const std::string& url)> shellOpen;
};

// Installs the host's hooks; empty members fall back to the defaults. Returns
// the hooks that were installed before.
OS_API Hooks InstallHooks(Hooks hooks);

// Shows a message box; returns the IdXxx of the button chosen.
OS_API int MessageBox(const std::string& text, const std::string& caption, unsigned flags = MbOk);
OS_API void Beep();
// Opens a document or address with the user's preferred application; false when
// that did not happen.
OS_API bool ShellOpen(const std::string& url);

}  // namespace os::ui
