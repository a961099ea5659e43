#pragma once
// Helpers for tests that drive Qt dialogs under the offscreen platform: the
// test program's application, and acting on a modal dialog once it is up.
#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

namespace os::testing::qt {

// Makes the test program's Qt Widgets application, named `programName`,
// unless one runs already; it lives for the whole test program.
inline void StartApplication(const char* programName) {
  if (QApplication::instance() != nullptr) return;
  static std::string name = programName;
  static int argc = 1;
  static char* argv[] = {name.data(), nullptr};
  new QApplication(argc, argv);
}

// Runs `act` on the modal dialog once it is up (polls, so a slow machine is
// fine). `act` must close the dialog.
inline void WhenModalShows(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
    }
  });
  timer->start();
}

}  // namespace os::testing::qt
