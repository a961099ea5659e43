#include "dialog_host.h"

#include <cstdio>

#include "resources.h"
#include "ui_bridge.h"

namespace whirl {
namespace {

os::CompanionModule& UiModule() {
  static const int anchor = 0;
  static os::CompanionModule module(&anchor, ui::kModuleFileName, "Whirl");
  return module;
}

}  // namespace

void ShowAboutDialog() {
  if (auto show = UiModule().Entry<ui::ShowAboutFn>(ui::kShowAboutSymbol)) {
    if (show() != ui::kNoHost) return;
  }
  std::fprintf(stderr, "%s\n%s\n%s\n", res::kAboutCaption, res::kAboutVersion, res::kAboutNotice);
  std::fflush(stderr);
}

bool ShowPropertyFrame(IWhirlPropPage* page) {
  if (auto show = UiModule().Entry<ui::ShowPropertyFrameFn>(ui::kShowPropertyFrameSymbol))
    return show(page) != ui::kNoHost;
  return false;
}

}  // namespace whirl
