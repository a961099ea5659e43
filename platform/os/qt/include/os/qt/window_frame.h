#pragma once
// The frame of the programs' dialogs and boxes: a title bar with the close
// button only, and a box at least as wide as its title bar needs, so that the
// caption is not cut.
#include <QApplication>
#include <QBoxLayout>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLayout>
#include <QSpacerItem>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace os::qt {

// The font of title bars: the desktop's, as the application knows it (not a
// dialog's own font), in the bold face that title bars mostly use.
inline QFont TitleBarFont() {
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  return font;
}

// The width a title bar needs to show the caption of `window` whole: the
// caption beside room for the window icon, the buttons and the bar's edges,
// each about a title bar high. Some window managers draw minimise and
// maximise buttons whatever a window asks for, so room for them is kept.
inline int TitleBarWidth(const QWidget& window) {
  const int bar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
  return QFontMetrics(TitleBarFont()).horizontalAdvance(window.windowTitle()) + 6 * bar;
}

// Makes `window` (a dialog or box, its caption set) at least TitleBarWidth
// wide. A layout sizes most boxes (a message box sizes itself at show), so
// the width goes into the layout as a spacer where it can; otherwise it is
// the window's minimum width.
inline void FitTitle(QWidget& window) {
  const int width = TitleBarWidth(window);
  QLayout* layout = window.layout();
  if (layout) {
    const QMargins m = layout->contentsMargins();
    auto* spacer = new QSpacerItem(std::max(0, width - m.left() - m.right()), 0, QSizePolicy::Fixed,
                                   QSizePolicy::Minimum);
    auto* box = qobject_cast<QBoxLayout*>(layout);
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
      grid->addItem(spacer, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
      return;
    }
    if (box && (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop)) {
      box->addItem(spacer);
      return;
    }
    delete spacer;
  }
  window.setMinimumWidth(std::max(window.minimumWidth(), width));
}

// A title bar with the close button and no minimise or maximise button, for
// dialogs and fixed windows (set before the window is shown).
inline void NoMinMaxButtons(QWidget& window) {
  window.setWindowFlags(window.windowType() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

// Both, for a dialog whose caption is set.
inline void DialogFrame(QWidget& dialog) {
  NoMinMaxButtons(dialog);
  FitTitle(dialog);
}

}  // namespace os::qt
