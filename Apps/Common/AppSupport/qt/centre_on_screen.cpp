/*
 * Moves a window so that its frame is centred on the window's own screen, or on the primary screen
 * when it has none; with no screen at all, the window stays where it is.
 */
#include "centre_on_screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace apps {

void CentreOnScreen(QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->geometry();
  // The frame width includes the border, so a 400-wide frame on a 1920-wide screen lands at left +
  // 760.
  window.move(area.left() + (area.width() - window.frameGeometry().width()) / 2,
              area.top() + (area.height() - window.frameGeometry().height()) / 2);
}

}  // namespace apps
