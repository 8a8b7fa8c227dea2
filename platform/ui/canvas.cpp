/*
 * Paints filled rectangles and clipped text through a QPainter it does not own, and measures text,
 * which works without a painter too.
 */
#include "platform/ui/canvas.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace plat::ui {

QFont ToQFont(const TFont& font) {
  QFont f = QApplication::font();
  if (!font.Name().empty()) f.setFamily(ToQ(font.Name()));
  if (font.Size() > 0) f.setPointSize(font.Size());
  // QFont keeps either a point or a pixel size, whichever was set last; TFont zeroes one when the
  // other is set.
  if (font.PixelHeight() > 0) f.setPixelSize(font.PixelHeight());
  f.setBold(font.Bold());
  f.setItalic(font.Italic());
  f.setUnderline(font.Underline());
  return f;
}

void TCanvas::FillRect(const TRect& rect) {
  if (painter_ == nullptr) return;
  painter_->fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), ToQColor(brush_.Color()));
}

void TCanvas::TextRect(const TRect& rect, int x, int y, const std::u16string& text) {
  if (painter_ == nullptr) return;
  FillRect(rect);
  const QRect clip(rect.Left, rect.Top, rect.Width(), rect.Height());
  // The saved state gives the painter back its clip, font and pen; intersecting keeps an earlier
  // clip in force.
  painter_->save();
  painter_->setClipRect(clip, Qt::IntersectClip);
  painter_->setFont(ToQFont(font_));
  painter_->setPen(ToQColor(font_.Color()));
  const QFontMetrics metrics(painter_->font());
  // drawText expects the baseline while y is the top: y 10 with an ascent of 12 draws at 22.
  painter_->drawText(x, y + metrics.ascent(), ToQ(text));
  painter_->restore();
}

int TCanvas::TextWidth(const std::u16string& text) const {
  return QFontMetrics(ToQFont(font_)).horizontalAdvance(ToQ(text));
}

int TCanvas::TextHeight(const std::u16string&) const { return QFontMetrics(ToQFont(font_)).height(); }

}  // namespace plat::ui
