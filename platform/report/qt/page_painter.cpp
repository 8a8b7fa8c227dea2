// Painting the page model's items.
#include "platform/report/qt/page_painter.h"

#include <QColor>
#include <QPen>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <cmath>

namespace plat::report::qt {

namespace {

// Draws the items of one page in list order, turning millimetres into device dots by a single
// scale and shifting them by the origin. Fonts are sized from the same scale, so text and frames
// grow together. Each item is painted between a save and a restore of the painter, so its pen,
// font and clip do not reach the next item or the caller.
QColor ToQColor(TColor color) {
  return QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

void InstallFontSubstitutes() {
  // The static initializer runs once per process, at the first font made here, so repeated calls
  // do not add the substitutes again.
  static const bool installed = [] {
    QFont::insertSubstitutions("Arial", {"Liberation Sans", "Arimo", "DejaVu Sans"});
    return true;
  }();
  (void)installed;
}

Qt::Alignment HorizontalAlignment(TAlignment alignment) {
  switch (alignment) {
    case TAlignment::taCenter: return Qt::AlignHCenter;
    case TAlignment::taRightJustify: return Qt::AlignRight;
    case TAlignment::taLeftJustify: break;
  }
  return Qt::AlignLeft;
}

}  // namespace

QFont ToQFont(const TReportFont& font, double dots_per_mm) {
  InstallFontSubstitutes();
  QFont result(QString::fromStdString(font.Name));
  // Sized in pixels, so the device's own resolution does not scale the font a second time. 10
  // points are about 3.53 mm; at 4 dots per mm that gives 14 pixels. Qt needs a size above zero,
  // hence the minimum of 1.
  result.setPixelSize(std::max(1, static_cast<int>(std::lround(PointsToMillimetres(font.Size) * dots_per_mm))));
  result.setBold(font.Bold);
  result.setItalic(font.Italic);
  result.setUnderline(font.Underline);
  return result;
}

void PaintPage(QPainter& painter, const TPage& page, double dots_per_mm, QPointF origin) {
  auto rect = [&](const TRectMM& box) {
    return QRectF(origin.x() + box.Left * dots_per_mm, origin.y() + box.Top * dots_per_mm,
                  box.Width * dots_per_mm, box.Height * dots_per_mm);
  };
  auto point = [&](double x, double y) { return QPointF(origin.x() + x * dots_per_mm, origin.y() + y * dots_per_mm); };
  for (const TPageItem& item : page.Items) {
    painter.save();
    switch (item.Kind) {
      case TPageItemKind::Line: {
        QPen pen(ToQColor(item.Color));
        // A thin line stays visible at low zoom: 0.1 mm at 3.78 dots per mm would be 0.38 dots and
        // is drawn 1 dot wide.
        pen.setWidthF(std::max(item.PenWidth * dots_per_mm, 1.0));
        painter.setPen(pen);
        painter.drawLine(point(item.X1, item.Y1), point(item.X2, item.Y2));
        break;
      }
      case TPageItemKind::Text: {
        painter.setFont(ToQFont(item.Font, dots_per_mm));
        painter.setPen(ToQColor(item.Font.Color));
        QString text = QString::fromStdString(item.Text);
        QRectF box = rect(item.Box);
        if (item.Fill != clNone) painter.fillRect(box, ToQColor(item.Fill));
        if (item.MultiLine) {
          // Intersecting keeps a clip the caller has set, such as the preview's paper edge;
          // replacing it would let text out of the sheet.
          painter.setClipRect(box, Qt::IntersectClip);
          painter.drawText(box, HorizontalAlignment(item.Alignment) | Qt::AlignTop | Qt::TextWordWrap, text);
        } else {
          Qt::Alignment horizontal = HorizontalAlignment(item.Alignment);
          // In a frame without width, right or centred text would reach left of the frame's
          // position; left alignment makes it start there.
          if (box.width() <= 0) horizontal = Qt::AlignLeft;
          painter.drawText(box, horizontal | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, text);
        }
        break;
      }
    }
    painter.restore();
  }
}

}  // namespace plat::report::qt
