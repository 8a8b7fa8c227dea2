// The page layout of RuzurAZ report jobs.
//
// The printout knows no device. The host that prints hands it five
// callbacks: draw a text at a position, measure a piece of a text, begin a
// sheet, tell the sheet size and select a font. A job adds print components
// (texts and line breaks) band by band; EndBand places them line by line,
// breaks long texts at blanks and hyphens, and answers false when the page
// is full, so that the job can print the page footer and header and call
// EndBand again to go on with what is left.
//
// Each text component is a column that starts at the current position of
// its line; a line is as high as its highest column. All coordinates and
// sizes are in the host's units.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/foundation/object_list.h"

namespace vaz {

class TRazPrintout;

// Draws `str` with its top-left corner at (x, y).
using TRazPrintStringProc = std::function<void(int32_t x, int32_t y, std::u16string_view str)>;
// Width and height of `count` characters of `str` from the 1-based
// position `start`, in the current font.
using TRazMeasureStringProc =
    std::function<void(std::u16string_view str, int32_t start, int32_t count, int32_t& w, int32_t& h)>;
// Begins a new sheet.
using TRazNewPageProc = std::function<void()>;
using TRazGetSheetSizeProc = std::function<void(int32_t& sheet_width, int32_t& sheet_height)>;
using TRazSetFont =
    std::function<void(std::u16string_view face_name, int16_t size, bool bold, bool italic, bool underline)>;

// Raised when the printout needs a callback the host has not set.
// "%s" is the callback's property name.
inline constexpr char16_t kRazPrintCallbackMissingText[] = u"The printing callback %s is not set";

// Raised when pending components cannot be placed even on a new page: a
// line taller than the room between header and footer would otherwise make
// the job begin pages without end.
inline constexpr char16_t kRazPrintNoRoomText[] = u"The report text does not fit on a page";

// The ordinals are those of the print-text instruction's operand.
enum TRazJustification : uint8_t { tjuDefault, tjuLeft, tjuCenter, tjuRight, tjuTab };

enum TRazOutputComponentState : uint8_t { ocsNew, ocsStarted, ocsFinished };

// A font as a job names it.
class TRazFont : public TObject {
 public:
  TRazFont(std::u16string name, std::u16string face_name, int16_t size, bool bold, bool italic, bool underline)
      : FName(std::move(name)),
        FFaceName(std::move(face_name)),
        FSize(size),
        FBold(bold),
        FItalic(italic),
        FUnderline(underline) {}

  const std::u16string& Name() const { return FName; }
  const std::u16string& FaceName() const { return FFaceName; }
  int16_t Size() const { return FSize; }
  bool Bold() const { return FBold; }
  bool Italic() const { return FItalic; }
  bool Underline() const { return FUnderline; }

 private:
  std::u16string FName;
  std::u16string FFaceName;
  int16_t FSize;
  bool FBold;
  bool FItalic;
  bool FUnderline;
};

class TRazPrintComponent : public TObject {
 public:
  explicit TRazPrintComponent(TRazPrintout* owner) : FOwner(owner) {}

  // Places as much of the component as there is room for from the current
  // position; true when something was printed.
  virtual bool Print() = 0;

  TRazOutputComponentState State() const { return FState; }

 protected:
  TRazPrintout* FOwner;  // not owned
  int32_t FLeft = 0;     // where the component started
  int32_t FTop = 0;
  TRazOutputComponentState FState = ocsNew;
};

class TRazTextComponent : public TRazPrintComponent {
 public:
  // tjuDefault is kept as tjuLeft. A width or height of 0 (or below) means
  // as much as there is room for; a height below 0 in addition drops what
  // does not fit on the page.
  TRazTextComponent(TRazPrintout* owner, std::u16string text, TRazJustification justification, int32_t width,
                    int32_t height, int32_t indent);

  bool Print() override;

  const std::u16string& Text() const { return FText; }
  TRazJustification Justification() const { return FJustification; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // Kept for the job; the layout does not use it.
  int32_t Indent() const { return FIndent; }
  // 1-based position of the next character to print.
  int32_t Pos() const { return FPos; }

 private:
  struct TLine {
    int32_t Count = 0;  // characters drawn, from the current position
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t NextPos = 0;
  };
  // The next line from FPos for a column of width `column_width`.
  TLine NextLine(int32_t column_width) const;
  // The longest prefix of the rest that fits, at least one character.
  TLine LongestFittingPrefix(int32_t column_width) const;

  std::u16string FText;
  TRazJustification FJustification;
  int32_t FWidth;
  int32_t FHeight;
  int32_t FIndent;
  int32_t FPos = 1;
};

class TRazLineBreakComponent : public TRazPrintComponent {
 public:
  using TRazPrintComponent::TRazPrintComponent;
  // Starts a new line; always finished.
  bool Print() override;
};

class TRazPrintout : public TObject {
 public:
  TRazPrintout() = default;
  TRazPrintout(const TRazPrintout&) = delete;
  TRazPrintout& operator=(const TRazPrintout&) = delete;

  // The host's callbacks. Each must be set before the printout needs it;
  // a missing one raises Exception with kRazPrintCallbackMissingText.
  const TRazPrintStringProc& OnPrintString() const { return FOnPrintString; }
  void SetOnPrintString(TRazPrintStringProc value) { FOnPrintString = std::move(value); }
  const TRazMeasureStringProc& OnMeasureString() const { return FOnMeasureString; }
  void SetOnMeasureString(TRazMeasureStringProc value) { FOnMeasureString = std::move(value); }
  const TRazNewPageProc& OnNewPage() const { return FOnNewPage; }
  void SetOnNewPage(TRazNewPageProc value) { FOnNewPage = std::move(value); }
  const TRazSetFont& OnSetFont() const { return FOnSetFont; }
  void SetOnSetFont(TRazSetFont value) { FOnSetFont = std::move(value); }
  const TRazGetSheetSizeProc& OnGetSheetSize() const { return FOnGetSheetSize; }
  void SetOnGetSheetSize(TRazGetSheetSizeProc value) { FOnGetSheetSize = std::move(value); }

  // Margins. The left (top) margin also moves the current x (y) when that
  // stands at the old margin or left of (above) the new one.
  void SetLeftMargin(int32_t value);
  void SetTopMargin(int32_t value);
  void SetRightMargin(int32_t value) { FRightMargin = value; }
  void SetBottomMargin(int32_t value) { FBottomMargin = value; }

  // Margins 0, page 0, then the first page begins (the host is asked for
  // the sheet size). Fonts and components stay.
  void StartDocument();
  void EndDocument() {}
  // Asks the host for a new sheet and begins a page on it.
  void NewPage();

  // Takes `font` over; a font of the same name is freed first. No font, or
  // the same object again, changes nothing.
  void AddFont(TRazFont* font);
  // The first font named `name` (engine name comparison), or nil.
  TRazFont* FindFont(std::u16string_view name) const;
  TRazFont* GetFont(int32_t index) const { return FFonts.ItemAs<TRazFont>(index); }
  int32_t FontCount() const { return FFonts.Count(); }
  // Selects the font named `name` at the host; engine error 50 when no
  // font bears the name.
  void SetFont(std::u16string_view name);

  void AddTextComponent(std::u16string str, TRazJustification justification, int32_t width, int32_t height,
                        int32_t indent);
  void AddLineBreakComponent();
  TRazPrintComponent* GetComponent(int32_t index) const { return FComponents.ItemAs<TRazPrintComponent>(index); }
  int32_t ComponentCount() const { return FComponents.Count(); }

  // A band's components follow those still pending from an earlier band.
  void StartBand();
  // Prints the pending components; false when the page is full before all
  // of them were printed completely. Called again without StartBand after
  // NewPage, it goes on with what is left; when nothing of that fits on
  // the new page either, it raises Exception with kRazPrintNoRoomText.
  bool EndBand();

  // Moves to the foot of the page, above the bottom margin and as far up
  // as the footer height; the footer prints with footer height 0 until
  // EndFooter.
  void StartFooter();
  void EndFooter();

  // Until EndMeasuring nothing is drawn; EndMeasuring restores page, line
  // and position. A second start while measuring, and an end without a
  // start, do nothing.
  void StartMeasuring();
  void EndMeasuring();

  int32_t FooterHeight() const { return FFooterHeight; }
  void SetFooterHeight(int32_t value) { FFooterHeight = value; }
  int32_t CurrentPageNo() const { return FCurrentPageNo; }
  int32_t CurrentLineNo() const { return FCurrentLineNo; }
  // How far the current y lies below the top margin.
  int32_t CurrentPageHeight() const { return FCurrentY - FTopMargin; }

 private:
  friend class TRazTextComponent;
  friend class TRazLineBreakComponent;

  int32_t PrintableWidth() const { return FSheetWidth - FLeftMargin - FRightMargin; }
  int32_t PrintableHeight() const { return FSheetHeight - FTopMargin - FBottomMargin; }
  // The right edge and the lowest y a text may reach on this page.
  int32_t RightEdge() const { return PrintableWidth() + FLeftMargin; }
  int32_t FootY() const { return PrintableHeight() + FTopMargin - FFooterHeight; }

  void BeginPage();
  void NewLine();
  // One pass over the pending components; true when all are finished.
  // `progress` tells whether any component printed or changed its state.
  bool PrintPendingComponents(bool& progress);
  void RemoveComponents(int32_t first, int32_t last);

  void PrintString(int32_t x, int32_t y, std::u16string_view str) const;
  void MeasureString(std::u16string_view str, int32_t start, int32_t count, int32_t& w, int32_t& h) const;

  TRazPrintStringProc FOnPrintString;
  TRazMeasureStringProc FOnMeasureString;
  TRazNewPageProc FOnNewPage;
  TRazSetFont FOnSetFont;
  TvwObjectList FFonts{true};
  TvwObjectList FComponents{true};
  // Index of the first component not yet completely printed; -1 once a
  // band was printed completely.
  int32_t FFirstActiveComponent = 0;
  int32_t FLeftMargin = 0;
  int32_t FTopMargin = 0;
  int32_t FRightMargin = 0;
  int32_t FBottomMargin = 0;
  int32_t FFooterHeight = 0;
  int32_t FCurrentPageNo = 0;
  int32_t FCurrentLineNo = 0;
  int32_t FCurrentX = 0;
  int32_t FCurrentY = 0;
  int32_t FNewY = 0;  // the lowest y reached on the current line
  int32_t FSheetWidth = 0;
  int32_t FSheetHeight = 0;
  int32_t FSaveCurrentPageNo = 0;
  int32_t FSaveCurrentLineNo = 0;
  int32_t FSaveCurrentX = 0;
  int32_t FSaveCurrentY = 0;
  int32_t FSaveNewY = 0;
  int32_t FSaveFooterHeight = 0;
  TRazPrintStringProc FSaveOnPrintString;
  TRazGetSheetSizeProc FOnGetSheetSize;
  bool FMeasuring = false;
  bool FBandStarted = false;   // StartBand without its EndBand yet
  bool FPageResumed = false;   // pending components were tried on this page
};

}  // namespace vaz
