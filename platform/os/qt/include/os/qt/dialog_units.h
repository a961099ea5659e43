#pragma once
// The dialog layouts are given in dialog units of their font, as resources
// give them: a horizontal unit is a quarter of the font's average character
// width, a vertical unit an eighth of its height.
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QSize>

namespace os::qt {

// The system's dialog font at `points` (a sans-serif face).
inline QFont DialogFont(int points) {
  QFont font("MS Sans Serif");
  font.setPointSize(points);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    baseX_ = (metrics.horizontalAdvance(kAlphabet) / 26 + 1) / 2;
    baseY_ = metrics.height();
  }
  int X(int units) const { return units * baseX_ / 4; }
  int Y(int units) const { return units * baseY_ / 8; }
  QSize Size(int width, int height) const { return {X(width), Y(height)}; }
  QRect Rect(int x, int y, int width, int height) const { return {X(x), Y(y), X(width), Y(height)}; }

 private:
  int baseX_ = 6;
  int baseY_ = 13;
};

}  // namespace os::qt
