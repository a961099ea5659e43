#pragma once
// The companion module's side of its dialog entry points: a dialog is shown
// modally on the calling thread's Qt Widgets application, and its outcome is
// answered in the companion results.
#include <QApplication>
#include <QDialog>
#include <QThread>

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

}  // namespace os::companion
