#pragma once
// The companion module's side of its dialog entry points: a dialog is shown
// modally on the calling thread's Qt Widgets application, and its outcome is
// answered in the companion results.
#include <QApplication>
#include <QDialog>
#include <QThread>
#include <utility>

#include "os/companion_module.h"

namespace os::companion {

// Dialogs are shown only on the thread of a running Qt Widgets application;
// elsewhere an entry point answers kNoHost.
inline bool HasWidgetsApplicationOnThisThread() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app != nullptr && app->thread() == QThread::currentThread();
}

// Runs `dialog` modally: kResultOk when it was accepted, else kResultCancel.
inline int ResultOf(QDialog& dialog) { return dialog.exec() == QDialog::Accepted ? kResultOk : kResultCancel; }

// What a dialog entry point does: a `Dialog` made from `args` and owned by the
// application's active window, run modally; kNoHost where this thread has no
// Qt Widgets application.
template <class Dialog, class... Args>
int ShowModal(Args&&... args) {
  if (!HasWidgetsApplicationOnThisThread()) return kNoHost;
  Dialog dialog(std::forward<Args>(args)..., QApplication::activeWindow());
  return ResultOf(dialog);
}

}  // namespace os::companion
