#pragma once
// The control's UI module (libCellarixUi.so), which holds its Qt dialogs: its
// names and entry points (see com/control_ui.h).
#include "about_box.h"
#include "cellarix/cellarix_tlb.h"
#include "com/control_ui.h"

namespace cellarix::ui {

inline constexpr com::ControlUiNames kModuleNames = {
    "libCellarixUi.so",
    "Cellarix",
    "CellarixUi_ShowAboutBox",
    "CellarixUi_ShowPropertyFrame",
};

using EntryPoints = com::ControlUiEntryPoints<AboutBoxContent, IRegisCtrlPropPage>;
using Dialogs = com::ControlDialogs<AboutBoxContent, IRegisCtrlPropPage>;

}  // namespace cellarix::ui
