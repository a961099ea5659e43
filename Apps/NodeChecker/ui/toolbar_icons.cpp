/*
 * Draws each toolbar picture with QPainter on a transparent 16-pixel square pixmap and wraps the
 * result in a QIcon. The key picks the drawing, and any key other than Copy, Find or Stop gets the
 * View All grid.
 */
#include "toolbar_icons.h"

#include <QPainter>
#include <QPixmap>

namespace nodechecker {
namespace {

constexpr int kSize = 16;

void DrawCopy(QPainter& p) {
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(1, 1, 8, 10);
  p.drawRect(6, 4, 8, 10);
  // Three text lines on the front sheet, at y 7, 9 and 11.
  for (int y = 7; y <= 11; y += 2) p.drawLine(8, y, 12, y);
}

void DrawFind(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(QColor(200, 230, 255));
  p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
  p.setPen(QPen(Qt::black, 2.5));
  p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
}

void DrawStop(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(120, 0, 0), 1));
  p.setBrush(QColor(210, 30, 30));
  const QPointF octagon[] = {{5, 1}, {11, 1}, {15, 5}, {15, 11}, {11, 15}, {5, 15}, {1, 11}, {1, 5}};
  p.drawPolygon(octagon, 8);
  // The white bar across the middle of the octagon is drawn over its fill.
  p.fillRect(QRectF(4, 7, 8, 2), Qt::white);
}

void DrawViewAll(QPainter& p) {
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(1, 1, 14, 14);
  // Grid rows at y 4, 7, 10 and 13, inside the 14-pixel frame.
  for (int y = 4; y < 15; y += 3) p.drawLine(1, y, 15, y);
  p.drawLine(6, 1, 6, 15);
}

}  // namespace

QIcon ToolbarIcon(const QString& key) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  if (key == "Copy") DrawCopy(painter);
  else if (key == "Find") DrawFind(painter);
  else if (key == "Stop") DrawStop(painter);
  else DrawViewAll(painter);
  // Painting must be finished before the pixmap becomes the icon's source.
  painter.end();
  return QIcon(pixmap);
}

}  // namespace nodechecker
