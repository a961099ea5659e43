#pragma once
// What a dialog's frame must give a person, for the window tests: its whole
// caption in the title bar and no minimise or maximise button.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QStyle>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>

namespace os::testing::qt {

// The laid-out width of `dialog` leaves room for its caption in the
// desktop's font in bold beside the window icon, the close button and the
// bar's edges (a title bar high each).
inline void ExpectTitleFits(QWidget& dialog) {
  if (QLayout* layout = dialog.layout()) layout->activate();
  QFont bold = QApplication::font("QMdiSubWindowTitleBar");
  bold.setBold(true);
  const int bar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
  const int needed = QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()) + 4 * bar;
  // Before it is shown a window has the size it was given, or else the one its layout asks for.
  const int width = dialog.isVisible() || dialog.testAttribute(Qt::WA_Resized)
                        ? std::max(dialog.width(), dialog.minimumSizeHint().width())
                        : dialog.sizeHint().width();
  EXPECT_GE(std::max(width, dialog.minimumWidth()), needed) << '"' << dialog.windowTitle().toStdString() << '"';
}

// The window asks for its title bar's buttons itself: close, no minimise or maximise.
inline void ExpectNoMinMaxButtons(const QWidget& window) {
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << window.objectName().toStdString();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint)) << window.objectName().toStdString();
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
      << window.objectName().toStdString();
}

}  // namespace os::testing::qt
