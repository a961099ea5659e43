#include "shell/dialog_host.h"

#include "os/companion_module.h"
#include "shell/ui_bridge.h"

namespace rmc7300 {
namespace {

// The UI module beside this library. Qt Widgets is in the process only when a
// Qt program hosts the control; we never load Qt ourselves.
os::CompanionModule& UiModule() {
  static const int anchor = 0;
  static os::CompanionModule module(&anchor, ui::kModuleFileName, "Rmc7300");
  return module;
}

}  // namespace

void ShowAboutBoxDialog(const AboutBoxContent& content) {
  if (UiModule().Show<ui::ShowAboutBoxFn>(ui::kShowAboutBoxSymbol, &content) == ui::kNoHost)
    os::companion::PrintInstead(AboutBoxText(content));
}

bool ShowPropertyFrame(IRmc7300PropPage* page, const char* caption) {
  return UiModule().Show<ui::ShowPropertyFrameFn>(ui::kShowPropertyFrameSymbol, page, caption) != ui::kNoHost;
}

}  // namespace rmc7300
