// The template objects: how each printable turns into page items, and the
// report's bands.
#include "platform/report/report_template.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/report/layout_engine.h"
#include "platform/report/report_previewer.h"

namespace plat::report {

namespace {

// One line of a font, as a frame of height 0 gets.
double LineHeight(const TReportFont& font) { return PointsToMillimetres(font.Size) * 1.2; }

}  // namespace

// Left and Top count from the band's corner, so they are converted to millimetres and added to the
// band's place on the sheet. In a pixel report with BandLeft 10, a Left of 96 gives 10 + 25.4 =
// 35.4 mm.
TRectMM TQRPrintable::FrameOnSheet(const TEmitContext& context) const {
  TRectMM frame;
  frame.Left = context.BandLeft + ToMillimetres(Left, context.Units);
  frame.Top = context.BandTop + ToMillimetres(Top, context.Units);
  frame.Width = ToMillimetres(Width, context.Units);
  // Without a height the frame is one text line high: 10 pt is about 3.53 mm, times 1.2 about 4.23
  // mm.
  frame.Height = Height > 0 ? ToMillimetres(Height, context.Units) : LineHeight(Font);
  return frame;
}

void TQRPrintable::EmitText(const TEmitContext& context, const std::string& text, bool multi_line,
                            std::vector<TPageItem>& out) const {
  TPageItem item;
  item.Kind = TPageItemKind::Text;
  item.Box = FrameOnSheet(context);
  if (!Transparent) item.Fill = Color;
  item.Text = text;
  item.Font = Font;
  item.Alignment = Alignment;
  item.MultiLine = multi_line;
  out.push_back(std::move(item));
}

void TQRLabel::Emit(const TEmitContext& context, std::vector<TPageItem>& out) const {
  EmitText(context, Caption, false, out);
}

void TQRDBText::Emit(const TEmitContext& context, std::vector<TPageItem>& out) const {
  // The field is read at this moment, so the source must stand on the wanted record when Emit is
  // called.
  EmitText(context, DataSet ? DataSet->FieldText(DataField) : std::string(), false, out);
}

std::string TQRSysData::Format(TQRSysDataType data, plat::dataset::TDateTime time, int page_number) {
  switch (data) {
    case TQRSysDataType::qrsDateTime: return plat::dataset::DateToStr(time) + " " + plat::dataset::TimeToStr(time);
    case TQRSysDataType::qrsDate: return plat::dataset::DateToStr(time);
    case TQRSysDataType::qrsTime: return plat::dataset::TimeToStr(time);
    case TQRSysDataType::qrsPageNumber: return std::to_string(page_number);
  }
  return {};
}

void TQRSysData::Emit(const TEmitContext& context, std::vector<TPageItem>& out) const {
  EmitText(context, Format(Data, context.PrintTime, context.PageNumber), false, out);
}

void TQRShape::Emit(const TEmitContext& context, std::vector<TPageItem>& out) const {
  TRectMM frame = FrameOnSheet(context);
  // The pen is converted as pixels even in a millimetre report: a PenWidth of 1 is about 0.26 mm
  // in both.
  double pen = ToMillimetres(PenWidth, TReportUnits::ruPixels);
  auto line = [&](double x1, double y1, double x2, double y2) {
    TPageItem item;
    item.Kind = TPageItemKind::Line;
    item.X1 = x1;
    item.Y1 = y1;
    item.X2 = x2;
    item.Y2 = y2;
    item.PenWidth = pen;
    item.Color = Font.Color;
    // The rectangle's bottom edge runs right to left and its left edge upwards; min and abs keep
    // the box's corner top left and its sizes from going negative.
    item.Box = TRectMM{std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
    out.push_back(item);
  };
  if (Shape == TQRShapeType::qrsHorLine) {
    // With Height 0 the frame is one font line high, so the rule lies half a line below Top, not
    // on it.
    double middle = frame.Top + frame.Height / 2;
    line(frame.Left, middle, frame.Right(), middle);
    return;
  }
  line(frame.Left, frame.Top, frame.Right(), frame.Top);
  line(frame.Right(), frame.Top, frame.Right(), frame.Bottom());
  line(frame.Right(), frame.Bottom(), frame.Left, frame.Bottom());
  line(frame.Left, frame.Bottom(), frame.Left, frame.Top);
}

std::string TQRMemo::Text() const {
  std::string text;
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (i > 0) text += "\n";
    text += Lines[i];
  }
  return text;
}

void TQRMemo::SetText(const std::string& text) {
  Lines.clear();
  // Without this return the loop would store one empty line for an empty text.
  if (text.empty()) return;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    // A line end at the very end of the text leaves a last empty line: "a\r\nb\n" becomes "a", "b"
    // and "", which Text() joins to "a\nb\n".
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void TQRMemo::Emit(const TEmitContext& context, std::vector<TPageItem>& out) const {
  EmitText(context, Text(), true, out);
}

void TQRRichText::Emit(const TEmitContext& context, std::vector<TPageItem>& out) const {
  if (!DataSet) {
    TQRMemo::Emit(context, out);
    return;
  }
  // A memo field's text may hold "\r\n" line ends; the page model keeps "\n".
  TQRMemo lines;
  // A local memo does the splitting, so Lines keeps its own content and is not printed while a
  // source is set.
  lines.SetText(DataSet->FieldText(DataField));
  EmitText(context, lines.Text(), true, out);
}

TQRBand::~TQRBand() = default;

// The font is copied once, when the printable is added: a later change of the report's Font does
// not reach it. The band owns the item from here on; the pointer that Add returns stays valid as
// the list grows, since only the owning pointers move.
void TQRBand::Adopt(std::unique_ptr<TQRPrintable> item, const std::string& name) {
  item->Name = name;
  item->Font = report_->Font;
  item->band_ = this;
  printables_.push_back(std::move(item));
}

TQuickReport::TQuickReport(std::string name) : Name(std::move(name)) {}

TQuickReport::~TQuickReport() = default;

TQRBand* TQuickReport::AddBand(TQRBandType type, const std::string& name) {
  // Handing this type on means AddBand never makes a plain TQRBand marked rbSubDetail, which would
  // lack the record source and master.
  if (type == TQRBandType::rbSubDetail) return AddSubDetail(nullptr, name);
  bands_.push_back(std::unique_ptr<TQRBand>(new TQRBand(this, type)));
  bands_.back()->Name = name;
  return bands_.back().get();
}

TQRSubDetail* TQuickReport::AddSubDetail(TQRSubDetail* master, const std::string& name) {
  // Checked before anything is created, so a refused call leaves the report unchanged. As bands
  // are only appended, a master always stands before its sub-details in Bands().
  if (master && master->Report() != this)
    throw std::invalid_argument("The master band of a sub-detail band belongs to another report");
  auto* band = new TQRSubDetail(this, master);
  bands_.push_back(std::unique_ptr<TQRBand>(band));
  band->Name = name;
  return band;
}

TPageModel TQuickReport::CreatePages() {
  // The clock is read once for the whole layout, not once per page or printable.
  TPageModel pages = LayoutReport(*this, PrintTime());
  pages.Title = Title;
  return pages;
}

void TQuickReport::Preview() {
  IReportPreviewer* previewer = ReportPreviewer();
  // Tested before CreatePages, so a missing previewer is reported without walking the record
  // sources.
  if (!previewer) throw std::logic_error("No report preview is installed");
  previewer->Show(*this, CreatePages(), true);
}

void TQuickReport::PreviewModeless() {
  IReportPreviewer* previewer = ReportPreviewer();
  if (!previewer) throw std::logic_error("No report preview is installed");
  // Show returns while the preview is still open and holds the report by reference, so the report
  // must outlive any use the previewer makes of it.
  previewer->Show(*this, CreatePages(), false);
}

}  // namespace plat::report
