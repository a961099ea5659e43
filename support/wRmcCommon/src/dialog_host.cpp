#include "dialog_host.h"

#include <cstdio>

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

int ToStderr(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  return ui::kResultCannotShow;
}

}  // namespace

int ShowAboutBoxDialog(const AboutBoxContent& content) {
  if (auto show = UiModule().Entry<ui::ShowAboutBoxFn>(ui::kShowAboutBoxSymbol)) {
    const int result = show(&content);
    if (result != ui::kNoHost) return result;
  }
  return ToStderr(AboutBoxText(content));
}

int ShowErrorBoxDialog(const ErrorBoxContent& content) {
  if (auto show = UiModule().Entry<ui::ShowErrorBoxFn>(ui::kShowErrorBoxSymbol)) {
    const int result = show(&content);
    if (result != ui::kNoHost) return result;
  }
  return ToStderr(ErrorBoxText(content));
}

}  // namespace wrmccommon
