#pragma once
// Whether a window shows its controls whole, for the window tests: nothing
// cut off at the window's or a parent's edge, nothing squashed below the size
// its text needs.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

namespace os::testing::qt {

// `widget`, shown, lies inside each of its parents up to its window, and is
// at least as high as it asks to be (for its width, where its height depends
// on it, as a label that wraps its text). A button, and a label that does not
// wrap its text, is also as wide as its text needs. A field may be narrower,
// and a list lower: they scroll.
inline void ExpectShownWhole(const QWidget& widget) {
  const std::string name = widget.objectName().toStdString();
  ASSERT_TRUE(widget.isVisible()) << name;
  for (const QWidget* parent = widget.parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    const QRect inParent(widget.mapTo(parent, QPoint(0, 0)), widget.size());
    EXPECT_TRUE(parent->rect().contains(inParent))
        << name << " at " << inParent.x() << "," << inParent.y() << " " << inParent.width() << "x"
        << inParent.height() << " in " << parent->objectName().toStdString() << " " << parent->width() << "x"
        << parent->height();
    if (parent->isWindow()) break;
  }
  const QSize hint = widget.sizeHint();
  const int height = widget.hasHeightForWidth() ? widget.heightForWidth(widget.width()) : hint.height();
  if (qobject_cast<const QAbstractScrollArea*>(&widget) == nullptr) {
    EXPECT_GE(widget.height(), height) << name << " " << widget.width() << "x" << widget.height();
  }
  const auto* label = qobject_cast<const QLabel*>(&widget);
  if (qobject_cast<const QAbstractButton*>(&widget) != nullptr || (label != nullptr && !label->wordWrap())) {
    EXPECT_GE(widget.width(), hint.width()) << name << " " << widget.width() << "x" << widget.height();
  }
}

// The above for every control of `window` that is shown: the widgets that
// have a name of their own (Qt's inner parts of a control, named "qt_...",
// are the control's business).
inline void ExpectControlsShownWhole(const QWidget& window) {
  for (const QWidget* child : window.findChildren<QWidget*>()) {
    const QString name = child->objectName();
    if (name.isEmpty() || name.startsWith("qt_") || !child->isVisible()) continue;
    ExpectShownWhole(*child);
  }
}

}  // namespace os::testing::qt
