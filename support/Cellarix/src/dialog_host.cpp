#include "dialog_host.h"

#include <cstdio>

#include "os/companion_module.h"
#include "ui_bridge.h"

namespace cellarix {
namespace {

// The UI module beside this library. Qt Widgets is in the process only when a
// Qt program hosts the control; we never load Qt ourselves.
os::CompanionModule& UiModule() {
  static const int anchor = 0;
  static os::CompanionModule module(&anchor, ui::kModuleFileName, "Cellarix");
  return module;
}

}  // namespace

void ShowAboutBoxDialog(const AboutBoxContent& content) {
  if (auto show = UiModule().Entry<ui::ShowAboutBoxFn>(ui::kShowAboutBoxSymbol)) {
    if (show(&content) != ui::kNoHost) return;
  }
  const std::string text = AboutBoxText(content);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

bool ShowPropertyFrame(IRegisCtrlPropPage* page, const char* caption) {
  if (auto show = UiModule().Entry<ui::ShowPropertyFrameFn>(ui::kShowPropertyFrameSymbol))
    return show(page, caption) != ui::kNoHost;
  return false;
}

}  // namespace cellarix
