#pragma once
#include <QFont>

namespace wrmccommon {

// Bold font of the title and code lines: Tahoma, 14 pixels, weight 700.
inline QFont BoldFont() {
  QFont font("Tahoma");
  font.setPixelSize(14);
  font.setWeight(QFont::Bold);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// Dialog font: Tahoma 8 points.
inline QFont DialogFont() {
  QFont font("Tahoma");
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace wrmccommon
