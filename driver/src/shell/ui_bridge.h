#pragma once
// The control's UI module (libRmc7300Ui.so), which holds its Qt dialogs: its
// names and entry points (see com/control_ui.h).
#include "com/control_ui.h"
#include "rmc7300/rmc7300_host.h"
#include "shell/about_box.h"

namespace rmc7300::ui {

inline constexpr com::ControlUiNames kModuleNames = {
    "libRmc7300Ui.so",
    "Rmc7300",
    "Rmc7300Ui_ShowAboutBox",
    "Rmc7300Ui_ShowPropertyFrame",
};

using EntryPoints = com::ControlUiEntryPoints<AboutBoxContent, IRmc7300PropPage>;
using Dialogs = com::ControlDialogs<AboutBoxContent, IRmc7300PropPage>;

}  // namespace rmc7300::ui
