/*
 * Loads the UI module once, on first use, and calls its entry points by symbol name. When the
 * module answers kNoHost, the About text is written with PrintInstead, and ShowPropertyFrame
 * returns false.
 */
#include "dialog_host.h"

#include <string>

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
  if (UiModule().Show<ui::ShowAboutFn>(ui::kShowAboutSymbol) == ui::kNoHost)
    os::companion::PrintInstead(std::string(res::kAboutCaption) + "\n" + res::kAboutVersion + "\n" +
                                res::kAboutNotice + "\n");
}

bool ShowPropertyFrame(IWhirlPropPage* page) {
  return UiModule().Show<ui::ShowPropertyFrameFn>(ui::kShowPropertyFrameSymbol, page) != ui::kNoHost;
}

}  // namespace whirl
