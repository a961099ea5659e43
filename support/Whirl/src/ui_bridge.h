#pragma once
// The control's UI module (libWhirlUi.so), which holds its Qt dialogs: its
// names and entry points (see com/control_ui.h).
#include <string>

#include "com/control_ui.h"
#include "whirl/whirl_tlb.h"

namespace whirl {

// What the About dialog shows.
struct AboutBoxContent {
  const char* caption;
  const char* version;
  const char* notice;
  const char* const* picture;  // XPM text: the first frame
};

// The dialog as text, for callers without a screen.
inline std::string AboutBoxText(const AboutBoxContent& content) {
  return std::string(content.caption) + "\n" + content.version + "\n" + content.notice + "\n";
}

namespace ui {

inline constexpr com::ControlUiNames kModuleNames = {
    "libWhirlUi.so",
    "Whirl",
    "WhirlUi_ShowAbout",
    "WhirlUi_ShowPropertyFrame",
};

using EntryPoints = com::ControlUiEntryPoints<AboutBoxContent, IWhirlPropPage>;
using Dialogs = com::ControlDialogs<AboutBoxContent, IWhirlPropPage>;

}  // namespace ui
}  // namespace whirl
