#pragma once
// Places a window on its screen as the programs' forms and dialogs do when
// they are loaded: in the middle of the screen's available area, at the size
// its layout gives it, and never with its title bar off the screen; and
// grows a shown window whose contents grew.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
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

// How much higher `window` must be to show what it holds at its present
// width. A layout that wraps text onto more lines as it narrows (a label's
// height for width) asks for more height than the window's minimum size
// says; a main window's own layout does not pass that on from its central
// widget, so the central widget is asked.
inline int MissingHeight(QWidget& window) {
  QLayout* layout = window.layout();
  if (!layout) return 0;
  // The children's geometry at the window's present size.
  layout->invalidate();
  layout->activate();
  QWidget* content = &window;
  if (auto* main = qobject_cast<QMainWindow*>(&window); main && main->centralWidget()) content = main->centralWidget();
  if (!content->hasHeightForWidth()) return 0;
  return std::max(0, content->heightForWidth(content->width()) - content->height());
}

// The room for `window` on its screen: the screen's available area less the
// window's frame.
inline QSize RoomOnScreen(const QWidget& window, const QScreen& screen) {
  return screen.availableGeometry().size().shrunkBy(FrameMargins(window));
}

// Gives `window` the size its layout asks for, and the height its wrapped
// texts need at that width: for a window that must show long texts whole
// where the screen has the room, which its default size (adjustSize) would
// hold to two thirds of the screen. FitOnScreen then fits it to the screen.
inline void ResizeToLayout(QWidget& window) {
  if (QLayout* layout = window.layout()) layout->activate();
  const QSize hint = window.sizeHint();
  window.resize(hint.width(), window.hasHeightForWidth() ? window.heightForWidth(hint.width()) : hint.height());
}

// Gives `window` the size it will show with (its layout's, unless it was
// sized already) and shrinks it, as far as its minimum size allows, to fit
// the available area of its screen with its frame; made narrower, it is made
// as much higher as its wrapped texts then need, as far as the area allows.
inline void FitOnScreen(QWidget& window) {
  if (QLayout* layout = window.layout()) layout->activate();
  if (!window.testAttribute(Qt::WA_Resized)) window.adjustSize();
  const QScreen* screen = ScreenOf(window);
  if (!screen) return;
  const QSize room = RoomOnScreen(window, *screen);
  QSize fitted = window.size().boundedTo(room).expandedTo(window.minimumSize());
  if (fitted != window.size()) window.resize(fitted);
  fitted.rheight() += MissingHeight(window);
  fitted = fitted.boundedTo(room).expandedTo(window.minimumSize());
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

// Grows `window`, shown, where what it holds now needs more height than it
// has (a row shown after the window was placed), as far as its screen allows,
// and moves it up as far as it then must to stay on the screen.
inline void GrowToContents(QWidget& window) {
  if (!window.isVisible()) return;
  // The layouts of what was shown or hidden since the event loop last ran.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const int missing = MissingHeight(window);
  const QScreen* screen = ScreenOf(window);
  if (missing == 0 || !screen) return;
  const QSize room = RoomOnScreen(window, *screen);
  const QSize grown =
      QSize(window.width(), window.height() + missing).boundedTo(room).expandedTo(window.minimumSize());
  if (grown == window.size()) return;
  window.resize(grown);
  const QRect area = screen->availableGeometry();
  const int outerHeight = grown.grownBy(FrameMargins(window)).height();
  const int top = std::max(area.top(), std::min(window.y(), area.bottom() + 1 - outerHeight));
  if (top != window.y()) window.move(window.x(), top);
}

}  // namespace os::qt
