#pragma once
// Entry points of the control's UI module (libWhirlUi.so), which holds its Qt
// dialogs. The control loads it only when a dialog is asked for inside a Qt
// program, so the control itself never brings Qt into a process.
#include "os/companion_module.h"
#include "whirl/whirl_tlb.h"

namespace whirl::ui {

inline constexpr const char* kModuleFileName = "libWhirlUi.so";
inline constexpr const char* kShowAboutSymbol = "WhirlUi_ShowAbout";
inline constexpr const char* kShowPropertyFrameSymbol = "WhirlUi_ShowPropertyFrame";

using os::companion::kNoHost;

using ShowAboutFn = int (*)();
// Shows `page` in a modal frame with OK, Cancel and Apply; the frame is the
// page's site while it is shown.
using ShowPropertyFrameFn = int (*)(IWhirlPropPage* page);

}  // namespace whirl::ui
