#pragma once
// Places a window on its screen as the programs' forms and dialogs do when
// they are loaded: in the middle of the screen's available area, at the size
// its layout gives it, and never with its title bar off the screen.
#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace os::qt {

// The window frame around `window`: the real one once the window system has
// framed it; before that, a title bar of the style's height (the frame is
// unknown until the window is first shown, and a window placed without it
// sits a title bar too low and may reach past the bottom).
inline QMargins FrameMargins(const QWidget& window) {
  const QRect frame = window.frameGeometry(), client = window.geometry();
  const QMargins known(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                       frame.bottom() - client.bottom());
  if (!known.isNull()) return known;
  return {0, window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window), 0, 0};
}

inline const QScreen* ScreenOf(const QWidget& window) {
  return window.screen() ? window.screen() : QGuiApplication::primaryScreen();
}

// Gives `window` the size it will show with (its layout's, unless it was
// sized already) and shrinks it, as far as its minimum size allows, to fit
// the available area of its screen with its frame.
inline void FitOnScreen(QWidget& window) {
  if (QLayout* layout = window.layout()) layout->activate();
  if (!window.testAttribute(Qt::WA_Resized)) window.adjustSize();
  const QScreen* screen = ScreenOf(window);
  if (!screen) return;
  const QMargins frame = FrameMargins(window);
  const QSize room = screen->availableGeometry().size().shrunkBy(frame);
  const QSize fitted = window.size().boundedTo(room).expandedTo(window.minimumSize());
  if (fitted != window.size()) window.resize(fitted);
}

// Fits `window` on its screen (above) and moves it to the middle of the
// available area; a window larger than the area keeps its top left corner,
// and with it the title bar, on the screen.
inline void CentreOnScreen(QWidget& window) {
  FitOnScreen(window);
  const QScreen* screen = ScreenOf(window);
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize outer = window.size().grownBy(FrameMargins(window));
  window.move(area.left() + std::max(0, (area.width() - outer.width()) / 2),
              area.top() + std::max(0, (area.height() - outer.height()) / 2));
}

}  // namespace os::qt
