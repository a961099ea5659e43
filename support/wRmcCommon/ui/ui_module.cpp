// The UI module's entry points: show a dialog on a running Qt Widgets
// application, owned by its active window.
#include <QApplication>
#include <QThread>

#include "about_box_dialog.h"
#include "error_box_dialog.h"
#include "ui_bridge.h"

namespace {

bool HasWidgetsApplicationOnThisThread() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app != nullptr && app->thread() == QThread::currentThread();
}

int ResultOf(QDialog& dialog) {
  return dialog.exec() == QDialog::Accepted ? wrmccommon::ui::kResultOk : wrmccommon::ui::kResultCancel;
}

}  // namespace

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
