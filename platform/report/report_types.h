// Small value types of the report layer: colours, fonts, alignment and the
// design units in which a template states its positions and sizes.
#pragma once

#include <cstdint>
#include <string>

namespace plat::report {

// An RGB colour, 0xRRGGBB; clNone means "no colour" (nothing is filled).
using TColor = uint32_t;
inline constexpr TColor clNone = 0xFF000000u;
inline constexpr TColor clBlack = 0x000000u;
inline constexpr TColor clWhite = 0xFFFFFFu;
inline constexpr TColor clSilver = 0xC0C0C0u;    // light grey
inline constexpr TColor clLtGray = clSilver;
inline constexpr TColor clBtnFace = 0xF0F0F0u;   // the button-face grey

enum class TAlignment { taLeftJustify, taCenter, taRightJustify };

struct TReportFont {
  std::string Name = "Arial";
  double Size = 10;  // points
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  TColor Color = clBlack;

  bool operator==(const TReportFont&) const = default;
};

// The units of a template's positions and sizes: millimetres, or screen
// pixels at 96 dots per inch.
enum class TReportUnits { ruMM, ruPixels };

inline constexpr double kMillimetresPerInch = 25.4;
inline constexpr double kDesignPixelsPerInch = 96.0;
inline constexpr double kPointsPerInch = 72.0;

// Converts a value of the given units to millimetres.
inline double ToMillimetres(double value, TReportUnits units) {
  return units == TReportUnits::ruMM ? value : value * kMillimetresPerInch / kDesignPixelsPerInch;
}

// The height of a font of `points` in millimetres.
inline double PointsToMillimetres(double points) { return points * kMillimetresPerInch / kPointsPerInch; }

}  // namespace plat::report
