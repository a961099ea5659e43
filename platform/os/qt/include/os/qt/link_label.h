#pragma once
// A link line of an About box: dark blue on the button face, a hand pointer
// over it, and a click opens its target (a "mailto:" or web address) with the
// user's application, through the platform's shell-open hook.
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <cstdint>
#include <string>
#include <utility>

#include "os/ui_hooks.h"

namespace os::qt {

// A colour given as 0x00BBGGRR.
inline QColor FromColorRef(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

inline constexpr uint32_t kLinkColor = 0x800000;  // 0x00BBGGRR: navy (blue 128)

class LinkLabel : public QLabel {
 public:
  LinkLabel(const std::string& text, std::string target, QWidget* parent)
      : QLabel(QString::fromStdString(text), parent), target_(std::move(target)) {
    setCursor(Qt::PointingHandCursor);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, FromColorRef(kLinkColor));
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) os::ui::ShellOpen(target_);
    QLabel::mouseReleaseEvent(event);
  }

 private:
  std::string target_;
};

}  // namespace os::qt
