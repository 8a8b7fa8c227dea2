#include "engine/languages/raz_printout.h"

#include <algorithm>

#include "engine/foundation/collation.h"
#include "engine/foundation/format_text.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

namespace {

constexpr int16_t kUnknownIdentifierCode = 50;  // Unknown identifier "%s"

// A line of a text may end behind one of these.
bool IsBreakChar(char16_t c) { return c == u' ' || c == u'-' || c == u'\t' || c == u'\n' || c == u'\r'; }
// Dropped from the end of a line; a hyphen stays.
bool IsStrippedChar(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

[[noreturn]] void RaiseMissingCallback(std::u16string_view name) {
  throw Exception(FormatTextOrTemplate(kRazPrintCallbackMissingText, {FormatArg(std::u16string(name))}));
}

}  // namespace

// ---------------------------------------------------------------------------
// Text components

TRazTextComponent::TRazTextComponent(TRazPrintout* owner, std::u16string text, TRazJustification justification,
                                     int32_t width, int32_t height, int32_t indent)
    : TRazPrintComponent(owner),
      FText(std::move(text)),
      FJustification(justification == tjuDefault ? tjuLeft : justification),
      FWidth(width),
      FHeight(height),
      FIndent(indent) {}

TRazTextComponent::TLine TRazTextComponent::NextLine(int32_t column_width) const {
  const int32_t length = static_cast<int32_t>(FText.size());
  const int32_t rest = length - FPos + 1;
  TLine line;
  FOwner->MeasureString(FText, FPos, rest, line.Width, line.Height);
  line.Count = rest;
  line.NextPos = length + 1;
  // Piece positions (1-based, from FPos) at or below `limit` may still end
  // a shorter piece; it falls with every try, so the search ends.
  int32_t limit = rest;
  while (line.Width > column_width) {
    int32_t brk = limit;
    while (brk >= 1 && !IsBreakChar(FText[FPos + brk - 2])) --brk;
    if (brk < 1) return LongestFittingPrefix(column_width);
    int32_t count = brk;
    while (count >= 1 && IsStrippedChar(FText[FPos + count - 2])) --count;
    FOwner->MeasureString(FText, FPos, count, line.Width, line.Height);
    line.Count = count;
    line.NextPos = FPos + brk;
    limit = std::min(brk - 1, count);
  }
  return line;
}

TRazTextComponent::TLine TRazTextComponent::LongestFittingPrefix(int32_t column_width) const {
  const int32_t rest = static_cast<int32_t>(FText.size()) - FPos + 1;
  // Widths grow with the count: search the longest count that fits among
  // 2 .. rest; one character is taken even when it does not fit.
  int32_t lo = 1;
  int32_t hi = rest;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo + 1) / 2;
    int32_t w = 0;
    int32_t h = 0;
    FOwner->MeasureString(FText, FPos, mid, w, h);
    if (w <= column_width) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  TLine line;
  line.Count = lo;
  line.NextPos = FPos + lo;
  FOwner->MeasureString(FText, FPos, lo, line.Width, line.Height);
  return line;
}

bool TRazTextComponent::Print() {
  TRazPrintout& out = *FOwner;
  if (out.FCurrentX >= out.RightEdge()) out.NewLine();
  if (FState == ocsNew) {
    FLeft = out.FCurrentX;
    FTop = out.FCurrentY;
  } else if (FState == ocsStarted) {
    // The rest goes on in the same column.
    out.FCurrentX = FLeft;
    FTop = out.FCurrentY;
  }

  const int32_t right = out.RightEdge();
  const int32_t column_width = (FWidth > 0 && FLeft + FWidth <= right) ? FWidth : right - FLeft;
  const int32_t column_height = FHeight > 0 ? FHeight : out.FootY() - FTop;

  const int32_t length = static_cast<int32_t>(FText.size());
  bool printed = false;
  int32_t y = FTop;
  int32_t line_count = 0;
  int32_t last_width = 0;  // of the last line drawn
  TLine line;
  // A finished component only keeps its column; what a negative height
  // dropped stays dropped.
  while (FState != ocsFinished && FPos <= length) {
    line = NextLine(column_width);
    if (FTop + column_height < y + line.Height) break;
    int32_t x = FLeft;
    switch (FJustification) {
      case tjuCenter:
        x = FLeft + (column_width - line.Width) / 2;
        break;
      case tjuRight:
        x = FLeft + column_width - line.Width;
        break;
      default:
        break;
    }
    if (FJustification != tjuTab) out.PrintString(x, y, std::u16string_view(FText).substr(FPos - 1, line.Count));
    y += line.Height;
    out.FNewY = std::max(out.FNewY, y);
    FPos = line.NextPos;
    last_width = line.Width;
    ++line_count;
    printed = true;
  }

  if (FHeight > 0 && y + line.Height < FHeight) FHeight -= column_height;

  // A text that took more than one line fills its column: anything after
  // it on the same line would overlap its first line.
  if (FWidth > 0 || FJustification != tjuLeft || line_count > 1) {
    out.FCurrentX += column_width;
  } else {
    out.FCurrentX += last_width;
  }

  // An empty text has nothing to wait for: it is done once placed.
  if (FPos > 1 || length == 0) FState = (FHeight < 0 || FPos > length) ? ocsFinished : ocsStarted;
  return printed;
}

bool TRazLineBreakComponent::Print() {
  FOwner->NewLine();
  FState = ocsFinished;
  return true;
}

// ---------------------------------------------------------------------------
// The printout

void TRazPrintout::PrintString(int32_t x, int32_t y, std::u16string_view str) const {
  if (!FOnPrintString) RaiseMissingCallback(u"OnPrintString");
  FOnPrintString(x, y, str);
}

void TRazPrintout::MeasureString(std::u16string_view str, int32_t start, int32_t count, int32_t& w,
                                 int32_t& h) const {
  if (!FOnMeasureString) RaiseMissingCallback(u"OnMeasureString");
  w = 0;
  h = 0;
  FOnMeasureString(str, start, count, w, h);
}

void TRazPrintout::SetLeftMargin(int32_t value) {
  if (FCurrentX == FLeftMargin || FCurrentX < value) FCurrentX = value;
  FLeftMargin = value;
}

void TRazPrintout::SetTopMargin(int32_t value) {
  if (FCurrentY == FTopMargin || FCurrentY < value) {
    FCurrentY = value;
    // The line below must not begin above the one it follows.
    FNewY = std::max(FNewY, FCurrentY + 1);
  }
  FTopMargin = value;
}

void TRazPrintout::StartDocument() {
  FLeftMargin = 0;
  FTopMargin = 0;
  FRightMargin = 0;
  FBottomMargin = 0;
  FCurrentX = -1;
  FCurrentY = -1;
  FCurrentPageNo = 0;
  FCurrentLineNo = -1;
  BeginPage();
}

void TRazPrintout::NewPage() {
  if (!FOnNewPage) RaiseMissingCallback(u"OnNewPage");
  FOnNewPage();
  BeginPage();
}

void TRazPrintout::BeginPage() {
  if (!FOnGetSheetSize) RaiseMissingCallback(u"OnGetSheetSize");
  ++FCurrentPageNo;
  FCurrentLineNo = 1;
  FOnGetSheetSize(FSheetWidth, FSheetHeight);
  FCurrentY = FTopMargin;
  FNewY = FTopMargin + 1;
  FCurrentX = FLeftMargin;
  FPageResumed = false;
}

void TRazPrintout::NewLine() {
  FCurrentY = FNewY;
  FNewY = FNewY + 1;
  FCurrentX = FLeftMargin;
  ++FCurrentLineNo;
}

void TRazPrintout::AddFont(TRazFont* font) {
  if (font == nullptr) return;
  TRazFont* old = FindFont(font->Name());
  // The font itself added again stays as it is (removing it would free it).
  if (old == font) return;
  if (old != nullptr) FFonts.Remove(old);
  FFonts.Add(font);
}

TRazFont* TRazPrintout::FindFont(std::u16string_view name) const {
  for (int32_t i = 0; i < FFonts.Count(); ++i) {
    TRazFont* font = GetFont(i);
    if (CollateCompareText(font->Name(), name) == 0) return font;
  }
  return nullptr;
}

void TRazPrintout::SetFont(std::u16string_view name) {
  const TRazFont* font = FindFont(name);
  if (font == nullptr) throw EVazEngine(kUnknownIdentifierCode, std::u16string(name));
  if (!FOnSetFont) RaiseMissingCallback(u"OnSetFont");
  FOnSetFont(font->FaceName(), font->Size(), font->Bold(), font->Italic(), font->Underline());
}

void TRazPrintout::AddTextComponent(std::u16string str, TRazJustification justification, int32_t width,
                                    int32_t height, int32_t indent) {
  FComponents.Add(new TRazTextComponent(this, std::move(str), justification, width, height, indent));
}

void TRazPrintout::AddLineBreakComponent() { FComponents.Add(new TRazLineBreakComponent(this)); }

void TRazPrintout::StartBand() {
  FBandStarted = true;
  FFirstActiveComponent = FFirstActiveComponent == -1 ? 0 : FComponents.Count();
}

void TRazPrintout::RemoveComponents(int32_t first, int32_t last) {
  for (int32_t i = last; i >= first; --i) FComponents.Delete(i);
}

bool TRazPrintout::PrintPendingComponents(bool& progress) {
  const int32_t first = std::max(FFirstActiveComponent, 0);
  bool all_finished = true;
  progress = false;
  int32_t checked_line_no = FCurrentLineNo;
  int32_t i = first;
  while (i < FComponents.Count()) {
    TRazPrintComponent* component = GetComponent(i);
    const TRazOutputComponentState old_state = component->State();
    // A line break printed once more places nothing.
    const bool placed = component->Print() && dynamic_cast<TRazLineBreakComponent*>(component) == nullptr;
    if (placed || component->State() != old_state) progress = true;
    if (component->State() != ocsFinished) {
      all_finished = false;
      if (component->State() == ocsNew) break;  // no room left on the page
    }
    if (FCurrentLineNo > checked_line_no) {
      checked_line_no = FCurrentLineNo;
      if (all_finished) {
        // Every line up to here is complete: its components are done.
        RemoveComponents(first, i);
        i = first;
        continue;
      }
    }
    ++i;
  }
  return all_finished;
}

bool TRazPrintout::EndBand() {
  const bool resumed = !FBandStarted;
  FBandStarted = false;
  bool progress = false;
  if (!PrintPendingComponents(progress)) {
    // The first try on a new page starts right below the header; what
    // does not fit there will not fit on any later page.
    if (resumed && !FPageResumed && !progress) throw Exception(std::u16string_view(kRazPrintNoRoomText));
    if (resumed) FPageResumed = true;
    return false;
  }
  if (resumed) FPageResumed = true;
  // Components of a last line without a line break are finished as well;
  // left in the list, the next band would place them once more.
  RemoveComponents(std::max(FFirstActiveComponent, 0), FComponents.Count() - 1);
  FFirstActiveComponent = FFirstActiveComponent <= 0 ? -1 : 0;
  return true;
}

void TRazPrintout::StartFooter() {
  FCurrentY = PrintableHeight() + FTopMargin - FFooterHeight;
  // A line break in the footer goes down from the foot, not back to the
  // bottom of the last body line.
  FNewY = FCurrentY + 1;
  FCurrentX = FLeftMargin;
  FSaveFooterHeight = FFooterHeight;
  FFooterHeight = 0;
}

void TRazPrintout::EndFooter() { FFooterHeight = FSaveFooterHeight; }

void TRazPrintout::StartMeasuring() {
  if (FMeasuring) return;
  FMeasuring = true;
  FSaveCurrentPageNo = FCurrentPageNo;
  FSaveCurrentLineNo = FCurrentLineNo;
  FSaveCurrentX = FCurrentX;
  FSaveCurrentY = FCurrentY;
  FSaveNewY = FNewY;
  FSaveOnPrintString = std::move(FOnPrintString);
  FOnPrintString = [](int32_t, int32_t, std::u16string_view) {};
}

void TRazPrintout::EndMeasuring() {
  if (!FMeasuring) return;
  FMeasuring = false;
  FCurrentPageNo = FSaveCurrentPageNo;
  FCurrentLineNo = FSaveCurrentLineNo;
  FCurrentX = FSaveCurrentX;
  FCurrentY = FSaveCurrentY;
  FNewY = FSaveNewY;
  FOnPrintString = std::move(FSaveOnPrintString);
  FSaveOnPrintString = nullptr;
}

}  // namespace vaz
