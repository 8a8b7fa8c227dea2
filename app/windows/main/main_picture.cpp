// A calm background with a price tag, a column chart and the program's name,
// and a light band at the bottom for the link.
#include "app/windows/main/main_picture.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace app {

namespace {

// Draws a tag with its point to the left. The notch is half the height, so both slanted edges run
// at 45 degrees. For a box 64 high the notch is 32, the hole's centre lies 25.6 from the left with
// a radius of 5.76, and the text starts at 41.6, clear of the hole.
void DrawPriceTag(QPainter& p, const QRectF& box) {
  QPainterPath tag;
  const qreal notch = box.height() / 2;
  tag.moveTo(box.left() + notch, box.top());
  tag.lineTo(box.right(), box.top());
  tag.lineTo(box.right(), box.bottom());
  tag.lineTo(box.left() + notch, box.bottom());
  tag.lineTo(box.left(), box.center().y());
  tag.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(QPointF(box.left() + notch * 0.8, box.center().y()), notch * 0.18, notch * 0.18);
  p.setPen(QPen(QColor(120, 70, 10), 3));
  QLinearGradient fill(box.topLeft(), box.bottomRight());
  fill.setColorAt(0, QColor(255, 214, 120));
  fill.setColorAt(1, QColor(232, 160, 40));
  p.setBrush(fill);
  // Subtracting the hole from the outline, instead of painting a disc over it, lets the background
  // show through and gives the hole the same border.
  p.drawPath(tag.subtracted(hole));
  p.setPen(QColor(90, 45, 0));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(static_cast<int>(box.height() * 0.42));
  font.setBold(true);
  p.setFont(font);
  p.drawText(box.adjusted(notch * 1.3, 0, -8, 0), Qt::AlignCenter, QStringLiteral("1 250 Ft"));
}

// Bars and gaps fill the width exactly: six bars share what five gaps of 4 % leave. An area 216
// wide has gaps of 8.64 and bars of 28.8, since 6 * 28.8 + 5 * 8.64 = 216.
void DrawChart(QPainter& p, const QRectF& area) {
  const qreal heights[] = {0.35, 0.55, 0.45, 0.7, 0.62, 0.9};
  const int count = sizeof(heights) / sizeof(heights[0]);
  const qreal gap = area.width() * 0.04;
  const qreal bar = (area.width() - gap * (count - 1)) / count;
  p.setPen(Qt::NoPen);
  for (int i = 0; i < count; ++i) {
    const qreal h = area.height() * heights[i];
    // The y axis grows downwards, so a bar's top is the bottom edge minus its height.
    const QRectF r(area.left() + i * (bar + gap), area.bottom() - h, bar, h);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, QColor(140, 220, 255, 230));
    fill.setColorAt(1, QColor(40, 120, 190, 200));
    p.setBrush(fill);
    p.drawRoundedRect(r, 4, 4);
  }
  p.setPen(QPen(QColor(255, 255, 255, 160), 2));
  p.drawLine(area.bottomLeft() + QPointF(-6, 2), area.bottomRight() + QPointF(6, 2));
}

}  // namespace

// Paints from back to front, so the order of the steps matters. Both sizes must be positive.
// Positions are fractions of them, so the layout scales with the picture.
QImage MakeMainPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient sky(0, 0, width, height);
  sky.setColorAt(0, QColor(18, 44, 86));
  sky.setColorAt(0.6, QColor(24, 92, 128));
  sky.setColorAt(1, QColor(30, 130, 140));
  // A new QImage has undefined pixels; this opaque fill has to cover them all before anything
  // translucent is laid on top.
  p.fillRect(image.rect(), sky);
  QRadialGradient glow(width * 0.78, height * 0.28, width * 0.45);
  glow.setColorAt(0, QColor(255, 255, 255, 60));
  glow.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(image.rect(), glow);

  DrawChart(p, QRectF(width * 0.56, height * 0.16, width * 0.36, height * 0.42));
  DrawPriceTag(p, QRectF(width * 0.08, height * 0.52, width * 0.34, height * 0.16));

  QFont title(QStringLiteral("DejaVu Sans"));
  // Whole-number division: a height of 400 gives 44 here and 15 for the subtitle. A height below
  // 26 would make the subtitle's size zero, which QFont doesn't accept.
  title.setPixelSize(height / 9);
  title.setBold(true);
  p.setFont(title);
  p.setPen(QColor(255, 255, 255));
  p.drawText(QRectF(width * 0.07, height * 0.14, width * 0.5, height * 0.16), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Quendaril"));
  QFont subtitle(QStringLiteral("DejaVu Sans"));
  subtitle.setPixelSize(height / 26);
  p.setFont(subtitle);
  p.setPen(QColor(210, 232, 245));
  p.drawText(QRectF(width * 0.07, height * 0.31, width * 0.5, height * 0.1), Qt::AlignLeft | Qt::AlignVCenter,
             QString::fromUtf16(u"Termék- és szolgáltatásár kalkuláció"));
  // A light band along the bottom, where the blue link stands.
  const qreal band = height * 0.09;
  QLinearGradient light(0, height - band, 0, height);
  light.setColorAt(0, QColor(226, 238, 246));
  light.setColorAt(1, QColor(246, 250, 253));
  p.fillRect(QRectF(0, height - band, width, band), light);
  p.setPen(QPen(QColor(232, 160, 40), 2));
  p.drawLine(QPointF(0, height - band), QPointF(width, height - band));
  // The painter has to release the image before it is returned.
  p.end();
  return image;
}

}  // namespace app
