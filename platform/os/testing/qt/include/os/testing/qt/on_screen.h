#pragma once
// Where a window is placed on its screen, for the window tests.
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>

namespace os::testing::qt {

// `window`, shown, lies in the middle of its screen's available area: as
// much room left as right and above as below, up to what the placement could
// not know before the window was first framed (the frame's borders, and a
// title bar that the platform may not draw). A window larger than the area
// has its top left corner, and so its title bar, on it.
inline void ExpectCentredOnScreen(const QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  const QRect frame = window.frameGeometry();
  const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
  const int borders = frame.width() - window.width();
  SCOPED_TRACE(::testing::Message() << window.objectName().toStdString() << " at " << frame.x() << "," << frame.y()
                                    << " " << frame.width() << "x" << frame.height() << " on " << area.width() << "x"
                                    << area.height());
  EXPECT_GE(frame.left(), area.left());
  EXPECT_GE(frame.top(), area.top());
  if (frame.width() <= area.width()) {
    EXPECT_LE(std::abs((frame.left() - area.left()) - (area.right() - frame.right())), borders + 1);
  }
  if (frame.height() + titleBar <= area.height()) {
    EXPECT_LE(std::abs((frame.top() - area.top()) - (area.bottom() - frame.bottom())), titleBar + borders + 1);
  }
}

// `window`, shown, lies on its screen's available area with its frame, up to
// the frame's borders, which the window's size could not allow for before
// the window was first framed.
inline void ExpectOnScreen(const QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect frame = window.frameGeometry();
  const int borders = frame.width() - window.width();
  const QRect area = screen->availableGeometry().adjusted(-borders, -borders, borders, borders);
  EXPECT_TRUE(area.contains(frame)) << window.objectName().toStdString() << " at " << frame.x() << "," << frame.y()
                                    << " " << frame.width() << "x" << frame.height() << " on " << area.width()
                                    << "x" << area.height();
}

}  // namespace os::testing::qt
