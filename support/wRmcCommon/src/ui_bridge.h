#pragma once
// Entry points of the UI module (libwRmcCommonUi.so), which holds the Qt dialogs.
// The server loads it only when a Qt program is running in the process, so
// callers without a screen never load Qt.
#include "about_box.h"
#include "error_box.h"
#include "os/companion_module.h"

namespace wrmccommon::ui {

inline constexpr const char* kModuleFileName = "libwRmcCommonUi.so";
inline constexpr const char* kShowAboutBoxSymbol = "wRmcCommonUi_ShowAboutBox";
inline constexpr const char* kShowErrorBoxSymbol = "wRmcCommonUi_ShowErrorBox";

// Results of the entry points: 1 OK or Enter, 2 Esc or close box,
// kNoHost when the process has no Qt Widgets application on this thread.
using os::companion::kNoHost;
using os::companion::kResultCancel;
using os::companion::kResultOk;
// What the server answers when no dialog could be shown at all.
inline constexpr int kResultCannotShow = -1;

using ShowAboutBoxFn = int (*)(const AboutBoxContent* content);
using ShowErrorBoxFn = int (*)(const ErrorBoxContent* content);

}  // namespace wrmccommon::ui
