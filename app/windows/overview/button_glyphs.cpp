// The speed buttons' pictures.
#include "app/windows/overview/button_glyphs.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace app {

namespace {

// Paints a speed button's icon at run time: SetGlyph makes a transparent pixmap, has one of two
// helpers draw on it and hands it to the Qt button. The helpers use fixed coordinates meant for
// this size, so changing the constant alone would crop the picture or leave it off centre.
constexpr int kSize = 20;

void DrawPrinter(QPainter& painter) {
  painter.setPen(QPen(QColor(60, 60, 60), 1.2));
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(5.5, 2.5, 9, 6));  // paper going in
  painter.setBrush(QColor(150, 150, 160));
  painter.drawRoundedRect(QRectF(2.5, 7.5, 15, 7), 1.5, 1.5);  // body
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(5.5, 12.5, 9, 5));  // printed sheet
  painter.drawLine(QPointF(7, 14.5), QPointF(13, 14.5));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(40, 170, 60));
  painter.drawEllipse(QPointF(15, 9.8), 0.9, 0.9);
}

void DrawFunnel(QPainter& painter) {
  QPainterPath funnel;
  funnel.moveTo(2.5, 3.5);
  funnel.lineTo(17.5, 3.5);
  funnel.lineTo(11.5, 10.5);
  funnel.lineTo(11.5, 16.5);
  funnel.lineTo(8.5, 18);
  funnel.lineTo(8.5, 10.5);
  funnel.closeSubpath();
  painter.setPen(QPen(QColor(40, 60, 110), 1.2));
  painter.setBrush(QColor(90, 140, 220));
  painter.drawPath(funnel);
}

}  // namespace

void SetGlyph(plat::ui::TSpeedButton& button, TGlyph glyph) {
  QPixmap pixmap(kSize, kSize);
  // A new pixmap has undefined contents, so it is cleared before drawing.
  pixmap.fill(Qt::transparent);
  {
    // The block ends the painter before the pixmap is copied into the icon.
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (glyph == TGlyph::Printer) {
      DrawPrinter(painter);
    } else {
      DrawFunnel(painter);
    }
  }
  // The cast is unchecked: the button's widget must be a QToolButton.
  auto* tool = static_cast<QToolButton*>(button.Widget());
  tool->setIcon(QIcon(pixmap));
  tool->setIconSize(QSize(kSize, kSize));
  tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

}  // namespace app
