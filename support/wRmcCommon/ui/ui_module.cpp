// The UI module's entry points: show a dialog on a running Qt Widgets
// application, owned by its active window.
#include <QApplication>

#include "about_box_dialog.h"
#include "error_box_dialog.h"
#include "os/qt/companion_dialog.h"
#include "ui_bridge.h"

using os::companion::HasWidgetsApplicationOnThisThread;
using os::companion::ResultOf;

extern "C" __attribute__((visibility("default"))) int wRmcCommonUi_ShowAboutBox(
    const wrmccommon::AboutBoxContent* content) {
  if (!HasWidgetsApplicationOnThisThread()) return wrmccommon::ui::kNoHost;
  wrmccommon::AboutBoxDialog dialog(*content, QApplication::activeWindow());
  return ResultOf(dialog);
}

extern "C" __attribute__((visibility("default"))) int wRmcCommonUi_ShowErrorBox(
    const wrmccommon::ErrorBoxContent* content) {
  if (!HasWidgetsApplicationOnThisThread()) return wrmccommon::ui::kNoHost;
  wrmccommon::ErrorBoxDialog dialog(*content, QApplication::activeWindow());
  return ResultOf(dialog);
}
