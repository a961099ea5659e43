#pragma once
// Entry points of the control's UI module (libCellarixUi.so), which holds its
// Qt dialogs. The control loads it only when a dialog is asked for inside a
// Qt program, so the control itself never brings Qt into a process.
#include "about_box.h"
#include "cellarix/cellarix_tlb.h"
#include "os/companion_module.h"

namespace cellarix::ui {

inline constexpr const char* kModuleFileName = "libCellarixUi.so";
inline constexpr const char* kShowAboutBoxSymbol = "CellarixUi_ShowAboutBox";
inline constexpr const char* kShowPropertyFrameSymbol = "CellarixUi_ShowPropertyFrame";

// Results: 1 OK, 2 Cancel (or Esc), kNoHost when the calling thread has no
// Qt Widgets application.
using os::companion::kNoHost;
using os::companion::kResultCancel;
using os::companion::kResultOk;

using ShowAboutBoxFn = int (*)(const AboutBoxContent* content);
// Shows `page` in a modal frame titled "<caption> Properties", with OK,
// Cancel and Apply; the frame is the page's site while it is shown.
using ShowPropertyFrameFn = int (*)(IRegisCtrlPropPage* page, const char* caption);

}  // namespace cellarix::ui
