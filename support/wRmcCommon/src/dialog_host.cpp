#include "dialog_host.h"

#include "os/companion_module.h"
#include "ui_bridge.h"

namespace wrmccommon {
namespace {

// The UI module beside this library. Qt Widgets is in the process only when a
// Qt program hosts us; without it there is no screen to show a dialog on, and
// we do not load Qt ourselves.
os::CompanionModule& UiModule() {
  static const int anchor = 0;
  static os::CompanionModule module(&anchor, ui::kModuleFileName, "wRmcCommon");
  return module;
}

// Without a screen the box's text goes to stderr.
int Show(int shown, const std::string& text) {
  if (shown != ui::kNoHost) return shown;
  os::companion::PrintInstead(text);
  return ui::kResultCannotShow;
}

}  // namespace

int ShowAboutBoxDialog(const AboutBoxContent& content) {
  return Show(UiModule().Show<ui::ShowAboutBoxFn>(ui::kShowAboutBoxSymbol, &content), AboutBoxText(content));
}

int ShowErrorBoxDialog(const ErrorBoxContent& content) {
  return Show(UiModule().Show<ui::ShowErrorBoxFn>(ui::kShowErrorBoxSymbol, &content), ErrorBoxText(content));
}

}  // namespace wrmccommon
