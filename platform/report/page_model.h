// The page model: what a laid-out report is, independent of any screen or
// printer. Pages of positioned items (texts on their frames, and lines), every
// coordinate in millimetres from the sheet's top left corner. The renderers
// paint it; tests read it.
#pragma once

#include <string>
#include <vector>

#include "platform/report/report_types.h"

namespace plat::report {

struct TRectMM {
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;

  double Right() const { return Left + Width; }
  double Bottom() const { return Top + Height; }
  bool operator==(const TRectMM&) const = default;
};

enum class TPageItemKind { Text, Line };

// One thing on a page. Texts: Box is the text's frame, filled with Fill
// first (unless clNone), the text aligned horizontally within it; a
// single-line text may run past its frame, a multi-line text is
// word-wrapped and clipped to it. Lines: from (X1, Y1) to (X2, Y2), PenWidth
// thick, Box their bounds. Items are painted in their order.
struct TPageItem {
  TPageItemKind Kind = TPageItemKind::Text;
  TRectMM Box;
  std::string Text;  // UTF-8
  TReportFont Font;
  TAlignment Alignment = TAlignment::taLeftJustify;
  bool MultiLine = false;
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  double PenWidth = 0;
  TColor Color = clBlack;  // pen of a line
  TColor Fill = clNone;    // fill of a text's frame
};

struct TPage {
  std::vector<TPageItem> Items;

  // The texts of the page in item order.
  std::vector<std::string> Texts() const;
  // The texts of the page that contain `part`.
  std::vector<std::string> TextsContaining(const std::string& part) const;
  // Whether a text equal to `text` is on the page.
  bool HasText(const std::string& text) const;
  int LineCount() const;
};

struct TPageModel {
  double PageWidth = 210;   // mm
  double PageHeight = 297;  // mm
  std::string Title;        // the report's title
  std::vector<TPage> Pages;

  int PageCount() const { return static_cast<int>(Pages.size()); }
  // The texts of all pages in order.
  std::vector<std::string> Texts() const;
};

}  // namespace plat::report
