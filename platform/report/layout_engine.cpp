// The layout engine: walks the record sources and places the bands.
#include "platform/report/layout_engine.h"

#include <algorithm>
#include <vector>

namespace plat::report {

namespace {

// Tolerance of position comparisons: band heights in millimetres add up
// with rounding errors of binary fractions.
constexpr double kEpsilon = 1e-6;

// Every record source the layout walks, once each, with BeginWalk at the
// start and EndWalk at the end (also when the layout fails). A source that
// another one follows stays audible, so that the follower keeps moving.
class TWalkGuard {
 public:
  explicit TWalkGuard(const TQuickReport& report) {
    Add(report.DataSet);
    for (const auto& band : report.Bands()) {
      if (band->BandType() == TQRBandType::rbSubDetail) Add(static_cast<const TQRSubDetail&>(*band).DataSet);
    }
    for (IRecordSource* source : sources_) {
      const bool followed = std::any_of(sources_.begin(), sources_.end(), [&](IRecordSource* other) {
        return other != source && other->Follows(*source);
      });
      source->BeginWalk(!followed);
      ++begun_;
    }
  }
  ~TWalkGuard() {
    // Masters first: their followers move with them, then to their own place.
    for (size_t i = 0; i < begun_; ++i) sources_[i]->EndWalk();
  }
  TWalkGuard(const TWalkGuard&) = delete;
  TWalkGuard& operator=(const TWalkGuard&) = delete;

 private:
  void Add(IRecordSource* source) {
    if (source != nullptr && std::find(sources_.begin(), sources_.end(), source) == sources_.end()) {
      sources_.push_back(source);
    }
  }
  std::vector<IRecordSource*> sources_;
  size_t begun_ = 0;
};

class TLayout {
 public:
  TLayout(const TQuickReport& report, plat::dataset::TDateTime print_time)
      : report_(report), print_time_(print_time) {
    model_.PageWidth = report.Page.Width;
    model_.PageHeight = report.Page.Height;
    area_top_ = report.Page.TopMargin;
    area_bottom_ = report.Page.Height - report.Page.BottomMargin;
    footer_height_ = TotalHeight(TQRBandType::rbPageFooter);
  }

  TPageModel Run() {
    TWalkGuard walk(report_);
    IRecordSource* source = report_.DataSet;
    if (source) {
      source->First();
      if (source->Eof() && !report_.PrintIfEmpty) return std::move(model_);
    }
    StartPage();
    if (source) {
      for (; !source->Eof(); source->Next()) PrintDetail();
    } else {
      PrintDetail();
    }
    for (const auto& band : report_.Bands())
      if (band->BandType() == TQRBandType::rbSummary) PrintBand(*band);
    EndPage(true);
    return std::move(model_);
  }

 private:
  double Millimetres(double value) const { return ToMillimetres(value, report_.Units); }

  double TotalHeight(TQRBandType type) const {
    double height = 0;
    for (const auto& band : report_.Bands())
      if (band->BandType() == type && band->Enabled) height += std::max(0.0, Millimetres(band->Height));
    return height;
  }

  void PrintDetail() {
    for (const auto& band : report_.Bands())
      if (band->BandType() == TQRBandType::rbDetail) PrintBand(*band);
    PrintChain(nullptr);
  }

  // The sub-detail bands whose master is `master` (nullptr: the report),
  // each with its own chain after each of its records.
  void PrintChain(const TQRSubDetail* master) {
    for (const auto& band : report_.Bands()) {
      if (band->BandType() != TQRBandType::rbSubDetail) continue;
      const auto& sub = static_cast<const TQRSubDetail&>(*band);
      if (sub.Master() != master) continue;
      IRecordSource* source = sub.DataSet;
      if (!source) {
        PrintBand(sub);
        PrintChain(&sub);
        continue;
      }
      source->First();
      if (source->Eof()) {
        if (sub.PrintIfEmpty) PrintChain(&sub);
        continue;
      }
      for (; !source->Eof(); source->Next()) {
        PrintBand(sub);
        PrintChain(&sub);
      }
    }
  }

  void StartPage() {
    model_.Pages.emplace_back();
    y_ = area_top_;
    limit_ = area_bottom_ - footer_height_;
    page_has_body_ = false;
    if (PageNumber() == 1 && !report_.FirstPageHeader) return;
    for (const auto& band : report_.Bands())
      if (band->BandType() == TQRBandType::rbPageHeader && band->Enabled) Place(*band, y_, limit_);
  }

  void EndPage(bool last) {
    if (last && !report_.LastPageFooter) return;
    double y = std::max(area_top_, area_bottom_ - footer_height_);
    for (const auto& band : report_.Bands()) {
      if (band->BandType() != TQRBandType::rbPageFooter || !band->Enabled) continue;
      Place(*band, y, area_bottom_);
    }
  }

  void NewPage() {
    EndPage(false);
    StartPage();
  }

  void PrintBand(const TQRBand& band) {
    if (!band.Enabled) return;
    double height = std::max(0.0, Millimetres(band.Height));
    if (page_has_body_ && (band.ForceNewPage || y_ + height > limit_ + kEpsilon)) NewPage();
    Place(band, y_, limit_);
    page_has_body_ = true;
  }

  // Places the band at `top` and moves `top` below it; nothing of it below
  // `limit` is printed.
  void Place(const TQRBand& band, double& top, double limit) {
    double height = std::max(0.0, Millimetres(band.Height));
    std::vector<TPageItem> items;
    double left = report_.Page.LeftMargin;
    if (band.FrameTop) {
      TPageItem rule;
      rule.Kind = TPageItemKind::Line;
      rule.X1 = left;
      rule.X2 = report_.Page.Width - report_.Page.RightMargin;
      rule.Y1 = rule.Y2 = top;
      rule.PenWidth = ToMillimetres(1, TReportUnits::ruPixels);
      rule.Box = TRectMM{rule.X1, top, rule.X2 - rule.X1, 0};
      items.push_back(rule);
    }
    TEmitContext context{left, top, report_.Units, PageNumber(), print_time_};
    for (const auto& printable : band.Printables())
      if (printable->Enabled) printable->Emit(context, items);
    std::vector<TPageItem>& page = model_.Pages.back().Items;
    for (TPageItem& item : items)
      if (ClipToLimit(item, limit)) page.push_back(std::move(item));
    top = std::min(top + height, std::max(top, limit));
  }

  // Cuts the item off at `limit`; false when nothing of it is left.
  static bool ClipToLimit(TPageItem& item, double limit) {
    switch (item.Kind) {
      case TPageItemKind::Line:
        return std::max(item.Y1, item.Y2) <= limit + kEpsilon;
      case TPageItemKind::Text:
        if (!item.MultiLine) return item.Box.Bottom() <= limit + kEpsilon;
        if (item.Box.Top >= limit - kEpsilon) return false;
        item.Box.Height = std::min(item.Box.Height, limit - item.Box.Top);
        return true;
    }
    return false;
  }

  int PageNumber() const { return model_.PageCount(); }

  const TQuickReport& report_;
  plat::dataset::TDateTime print_time_;
  TPageModel model_;
  double area_top_ = 0;
  double area_bottom_ = 0;
  double footer_height_ = 0;
  double y_ = 0;
  double limit_ = 0;
  bool page_has_body_ = false;
};

}  // namespace

TPageModel LayoutReport(const TQuickReport& report, plat::dataset::TDateTime print_time) {
  return TLayout(report, print_time).Run();
}

}  // namespace plat::report
