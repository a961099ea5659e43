#pragma once
// Entry points of the control's UI module (libRmc7300Ui.so), which holds its
// Qt dialogs. The control loads it only when a dialog is asked for inside a
// Qt program, so the control itself never brings Qt into a process.
#include "os/companion_module.h"
#include "rmc7300/rmc7300_host.h"
#include "shell/about_box.h"

namespace rmc7300::ui {

inline constexpr const char* kModuleFileName = "libRmc7300Ui.so";
inline constexpr const char* kShowAboutBoxSymbol = "Rmc7300Ui_ShowAboutBox";
inline constexpr const char* kShowPropertyFrameSymbol = "Rmc7300Ui_ShowPropertyFrame";

// Results of the entry points: 1 OK, 2 Cancel (or Esc), kNoHost when the
// calling thread has no Qt Widgets application.
using os::companion::kNoHost;
using os::companion::kResultCancel;
using os::companion::kResultOk;

using ShowAboutBoxFn = int (*)(const AboutBoxContent* content);
// Shows `page` in a modal frame titled "<caption> Properties", with OK,
// Cancel and Apply; the frame is the page's site while it is shown.
using ShowPropertyFrameFn = int (*)(IRmc7300PropPage* page, const char* caption);

}  // namespace rmc7300::ui
