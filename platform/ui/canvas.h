// The drawing surface handed to owner-draw handlers: a brush colour, a font
// and the few operations the handlers use (fill a rectangle, write a text
// clipped to a rectangle), on a Qt painter.
#pragma once

#include <QFont>

#include <string>

#include "platform/ui/control.h"

class QPainter;

namespace plat::ui {

// A rectangle in pixels; Right and Bottom lie just outside it.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

class TBrush {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor color) { color_ = color; }

 private:
  TColor color_ = clWindow;
};

// The Qt font of a control font (an empty name and size 0 keep the
// application's).
QFont ToQFont(const TFont& font);

class TCanvas {
 public:
  TBrush& Brush() { return brush_; }
  TFont& Font() { return font_; }
  // Fills rect with the brush colour.
  void FillRect(const TRect& rect);
  // Fills rect with the brush colour and writes text at (x, y) in the font,
  // clipped to rect.
  void TextRect(const TRect& rect, int x, int y, const std::u16string& text);
  // The width of text in the font, in pixels.
  int TextWidth(const std::u16string& text) const;
  int TextHeight(const std::u16string& text) const;

  // For the control that paints: the painter the operations go to (none
  // outside painting: the operations do nothing).
  void SetPainter(QPainter* painter) { painter_ = painter; }
  QPainter* Painter() const { return painter_; }

 private:
  QPainter* painter_ = nullptr;
  TBrush brush_;
  TFont font_;
};

}  // namespace plat::ui
