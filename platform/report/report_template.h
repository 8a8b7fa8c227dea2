// The report template: a report over a record source (or none), made of
// bands that hold printables. Templates are built in code once and changed
// by code before each preview (captions, enabled flags, positions, band
// heights); the layout engine reads them only when the report is laid out.
//
// Positions and sizes are in the report's design units (millimetres or
// 96-dpi pixels), measured from the top left corner of the printable area
// (bands) or of the band (printables).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/date_time.h"
#include "platform/report/page_model.h"
#include "platform/report/record_source.h"
#include "platform/report/report_types.h"

namespace plat::report {

class TQuickReport;
class TQRBand;

// What a printable needs to know while it is laid out on a page.
struct TEmitContext {
  double BandLeft = 0;  // mm, on the sheet
  double BandTop = 0;   // mm, on the sheet
  TReportUnits Units = TReportUnits::ruMM;
  int PageNumber = 1;
  plat::dataset::TDateTime PrintTime = 0;  // local date and time of printing
};

// Something a band prints. A disabled printable prints nothing and leaves
// its place blank.
class TQRPrintable {
 public:
  virtual ~TQRPrintable() = default;
  TQRPrintable(const TQRPrintable&) = delete;
  TQRPrintable& operator=(const TQRPrintable&) = delete;

  std::string Name;
  double Left = 0;
  double Top = 0;
  double Width = 0;   // 0: no frame width (the text starts at Left)
  double Height = 0;  // 0: one line of the font
  bool Enabled = true;
  TReportFont Font;
  TAlignment Alignment = TAlignment::taLeftJustify;
  TColor Color = clNone;     // background
  bool Transparent = false;  // true: no background whatever Color says

  TQRBand* Band() const { return band_; }
  // Appends the page items of this printable for the band placed as told.
  virtual void Emit(const TEmitContext& context, std::vector<TPageItem>& out) const = 0;

 protected:
  TQRPrintable() = default;
  // A text in this printable's frame, on its background colour.
  void EmitText(const TEmitContext& context, const std::string& text, bool multi_line,
                std::vector<TPageItem>& out) const;
  TRectMM FrameOnSheet(const TEmitContext& context) const;

 private:
  friend class TQRBand;
  TQRBand* band_ = nullptr;
};

// A fixed text.
class TQRLabel : public TQRPrintable {
 public:
  std::string Caption;
  void Emit(const TEmitContext& context, std::vector<TPageItem>& out) const override;
};

// The display text of a field of the current record of a record source.
// Without a source it prints the empty text.
class TQRDBText : public TQRPrintable {
 public:
  TRecordSourceRef DataSet;
  std::string DataField;
  void Emit(const TEmitContext& context, std::vector<TPageItem>& out) const override;
};

enum class TQRSysDataType { qrsDateTime, qrsDate, qrsTime, qrsPageNumber };

// A value of the printing itself: the date and time of printing (the short
// date and the long time of the dataset framework's format settings, which
// the application sets once), or the number of the page.
class TQRSysData : public TQRPrintable {
 public:
  TQRSysDataType Data = TQRSysDataType::qrsDateTime;
  static std::string Format(TQRSysDataType data, plat::dataset::TDateTime time, int page_number);
  void Emit(const TEmitContext& context, std::vector<TPageItem>& out) const override;
};

enum class TQRShapeType { qrsHorLine, qrsRectangle };

// A horizontal line through the middle of the frame, or the frame's outline.
class TQRShape : public TQRPrintable {
 public:
  TQRShapeType Shape = TQRShapeType::qrsHorLine;
  double PenWidth = 1;  // in design units of a pixel: 1 pixel at 96 dpi
  void Emit(const TEmitContext& context, std::vector<TPageItem>& out) const override;
};

// Plain lines of text, word-wrapped within the frame and clipped to it.
class TQRMemo : public TQRPrintable {
 public:
  std::vector<std::string> Lines;
  // The lines joined with line breaks; SetText splits at "\n" ("\r\n" too).
  std::string Text() const;
  void SetText(const std::string& text);
  void Emit(const TEmitContext& context, std::vector<TPageItem>& out) const override;
};

// The text of a memo field (or of Lines without a source) in a fixed frame:
// word-wrapped plain text, clipped to the frame; the frame never stretches.
class TQRRichText : public TQRMemo {
 public:
  TRecordSourceRef DataSet;
  std::string DataField;
  void Emit(const TEmitContext& context, std::vector<TPageItem>& out) const override;
};

enum class TQRBandType { rbPageHeader, rbDetail, rbSummary, rbPageFooter, rbSubDetail };

// A horizontal strip of the page. A disabled band is not printed.
class TQRBand {
 public:
  virtual ~TQRBand();
  TQRBand(const TQRBand&) = delete;
  TQRBand& operator=(const TQRBand&) = delete;

  std::string Name;
  double Height = 0;
  bool Enabled = true;
  bool ForceNewPage = false;  // start a new page before the band
  bool FrameTop = false;      // a rule along the band's top edge

  TQRBandType BandType() const { return type_; }
  TQuickReport* Report() const { return report_; }

  // Creates a printable in this band, in the report's base font.
  template <class T>
  T* Add(const std::string& name = {}) {
    auto item = std::make_unique<T>();
    T* raw = item.get();
    Adopt(std::move(item), name);
    return raw;
  }
  const std::vector<std::unique_ptr<TQRPrintable>>& Printables() const { return printables_; }

 protected:
  TQRBand(TQuickReport* report, TQRBandType type) : report_(report), type_(type) {}

 private:
  friend class TQuickReport;
  void Adopt(std::unique_ptr<TQRPrintable> item, const std::string& name);

  TQuickReport* report_;
  TQRBandType type_;
  std::vector<std::unique_ptr<TQRPrintable>> printables_;
};

// A band printed after every record of its master (the report's detail
// band, or another sub-detail band), once per record of its own record
// source, or once each time when it has none. With an empty source the band
// prints nothing; when PrintIfEmpty is set, the sub-detail bands chained
// under it are still printed once. A disabled sub-detail band is not
// printed, but its chain is.
class TQRSubDetail : public TQRBand {
 public:
  TRecordSourceRef DataSet;
  bool PrintIfEmpty = false;
  // nullptr: the report.
  TQRSubDetail* Master() const { return master_; }

 private:
  friend class TQuickReport;
  TQRSubDetail(TQuickReport* report, TQRSubDetail* master)
      : TQRBand(report, TQRBandType::rbSubDetail), master_(master) {}
  TQRSubDetail* master_;
};

struct TPageSetup {
  double Width = 210;  // mm, A4 portrait
  double Height = 297;
  double LeftMargin = 10;
  double TopMargin = 10;
  double RightMargin = 10;
  double BottomMargin = 10;
};

// The report. Without a record source its detail band prints once; with
// one, once per record, in the source's order. PrintIfEmpty: an empty source
// still gives a page (headers, footers, summary); otherwise no page at all.
class TQuickReport {
 public:
  explicit TQuickReport(std::string name = {});
  virtual ~TQuickReport();
  TQuickReport(const TQuickReport&) = delete;
  TQuickReport& operator=(const TQuickReport&) = delete;

  std::string Name;
  // The document's name (the title of a PDF written from it); may be empty.
  std::string Title;
  TRecordSourceRef DataSet;
  TReportUnits Units = TReportUnits::ruMM;
  TPageSetup Page;
  TReportFont Font;  // base font of new printables: Arial 10 pt
  bool FirstPageHeader = true;  // the page header prints on the first page
  bool LastPageFooter = true;   // the page footer prints on the last page
  bool PrintIfEmpty = true;

  TQRBand* AddBand(TQRBandType type, const std::string& name = {});
  // A sub-detail band under `master` (nullptr: the report).
  TQRSubDetail* AddSubDetail(TQRSubDetail* master, const std::string& name = {});
  const std::vector<std::unique_ptr<TQRBand>>& Bands() const { return bands_; }

  // The clock of the date-and-time system data (default: the local time).
  void SetClock(std::function<plat::dataset::TDateTime()> clock) { clock_ = std::move(clock); }
  plat::dataset::TDateTime PrintTime() const { return clock_ ? clock_() : plat::dataset::Now(); }

  // Lays the report out now: walks the record sources and builds the pages.
  TPageModel CreatePages();

  // Lays the report out and shows it in the installed previewer, modally
  // (returns when the preview closes) or not.
  void Preview();
  void PreviewModeless();

 private:
  std::vector<std::unique_ptr<TQRBand>> bands_;
  std::function<plat::dataset::TDateTime()> clock_;
};

}  // namespace plat::report
