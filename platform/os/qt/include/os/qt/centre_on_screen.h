#pragma once
// Places a window in the middle of its screen, as the programs' forms and
// dialogs do when they are loaded.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace os::qt {

inline void CentreOnScreen(QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->geometry();
  window.move(area.left() + (area.width() - window.frameGeometry().width()) / 2,
              area.top() + (area.height() - window.frameGeometry().height()) / 2);
}

}  // namespace os::qt
