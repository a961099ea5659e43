// The UI module's entry points: show a dialog on a running Qt Widgets
// application, owned by its active window.
#include "about_box_dialog.h"
#include "error_box_dialog.h"
#include "os/qt/companion_dialog.h"
#include "ui_bridge.h"

using os::companion::ShowModal;

extern "C" __attribute__((visibility("default"))) int wRmcCommonUi_ShowAboutBox(
    const wrmccommon::AboutBoxContent* content) {
  return ShowModal<wrmccommon::AboutBoxDialog>(*content);
}

extern "C" __attribute__((visibility("default"))) int wRmcCommonUi_ShowErrorBox(
    const wrmccommon::ErrorBoxContent* content) {
  return ShowModal<wrmccommon::ErrorBoxDialog>(*content);
}
