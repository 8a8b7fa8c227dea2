// The reports of the stored calculations.
#include "app/windows/stored/stored_reports.h"

#include <initializer_list>
#include <optional>
#include <string>

#include "app/data/quiet_controls.h"
#include "app/data/record_count.h"
#include "app/windows/overview/master_reports.h"
#include "app/windows/stored/stored_texts.h"
#include "platform/report/dataset_record_source.h"

namespace app {

namespace st = stored_texts;
using namespace plat::report;

namespace {

// Builds the three calculation reports by placing labels and data fields on bands in code.
// MakeCalculationReport first settles the record source over Kalk, then wraps the report in a
// TBuilder, and BuildBlocks or BuildSimple adds the bands in the order they print. The row helpers
// take the top of a free row and answer the next free one, so a band's height comes from the last
// answer. Record sources made here are moved into the report, because its bands refer to them by
// raw pointer.
constexpr double kBandWidth = 190;
// The step from one row to the next. Product started at 1 puts its rows at 1, 6.5 and 12 and
// answers 17.5.
constexpr double kLine = 5.5;
constexpr double kSmall = 8;

// A detail table's lines, walked as the calculation's own: the table
// follows Kalk through its master link, so Kalk's viewers must keep hearing
// it while the report walks it.
class TLinesOfCalculation : public TDataSetRecordSource {
 public:
  TLinesOfCalculation(TVazTable* lines, const IRecordSource* calculations)
      : TDataSetRecordSource(lines), calculations_(calculations) {}
  // Compares addresses, so it recognises only the very source object given to the constructor; for
  // another master the base class decides.
  bool Follows(const IRecordSource& master) const override {
    return &master == calculations_ || TDataSetRecordSource::Follows(master);
  }

 private:
  // Not owned. Lines passes the report's DataSet as it stands at that moment, so the report's
  // source has to be set before the bands are built.
  const IRecordSource* calculations_;
};

// The calculations as the record sheet and the full list walk them: their
// line tables follow them through a source of the walk's own, while the
// source the windows' controls share is set aside, so that no control of a
// window (shown or not) shows every calculation of the walk in turn.
class TCalculationsOfReport : public TDataSetRecordSource {
 public:
  explicit TCalculationsOfReport(TDataModule2& module) : TDataSetRecordSource(module.tbl_Kalk), module_(module) {}
  void BeginWalk(bool quiet) override {
    TDataSetRecordSource::BeginWalk(quiet);
    // The list type is spelled out because emplace forwards its arguments and cannot deduce a type
    // from bare braces. A value left from an earlier walk would be destroyed before the new one is
    // made.
    lines_.emplace(*module_.tbl_Kalk, *module_.dsr_Kalk,
                   std::initializer_list<TVazTable*>{module_.tbl_Kalk_Anyag_Alk, module_.tbl_Kalk_E_Onk,
                                                     module_.tbl_Kalk_Jov_ossz});
  }
  // Back on the calculation the walk began on, the line tables return to
  // the shared source and the controls show that calculation.
  void EndWalk() override {
    // Resetting lines_ before this call would hand the line tables back to the shared source while
    // Kalk may still stand on another calculation of the walk.
    TDataSetRecordSource::EndWalk();
    lines_.reset();
  }

 private:
  TDataModule2& module_;
  // Holds a value only between BeginWalk and EndWalk.
  std::optional<TLinesFollowAlone> lines_;
};

// Keeps references only, so it must not outlive the report or Kalk; MakeCalculationReport uses it
// as a local. The pointers its methods answer are for adjusting an item further, not for deleting
// it.
struct TBuilder {
  TCalculationReport& report;
  TVazTable& calculations;

  TQRLabel* Label(TQRBand& band, std::string_view caption, double left, double top, bool bold = false) {
    auto* label = band.Add<TQRLabel>();
    label->Caption = std::string(caption);
    label->Left = left;
    label->Top = top;
    label->Font.Bold = bold;
    return label;
  }
  TQRDBText* Field(TQRBand& band, TVazTable& table, const char* field, double left, double top) {
    auto* text = band.Add<TQRDBText>();
    text->DataSet = &table;
    text->DataField = field;
    text->Left = left;
    text->Top = top;
    return text;
  }
  // A rule of dashes or equals signs across the band (9 pt Arial: a dash
  // is a third of the type size wide, an equals sign 0.58).
  void Rule(TQRBand& band, double top, char ch) {
    // The two counts give rules of nearly equal length: 176 dashes at a third make about 58.7 type
    // sizes, 100 equals signs at 0.58 make 58. A character other than '=' gets the dash count.
    Label(band, std::string(ch == '=' ? 100 : 176, ch), 0, top)->Font.Size = 9;
  }
  // A bold caption and its calculation field after it.
  TQRDBText* Pair(TQRBand& band, std::string_view caption, const char* field, double left, double field_left,
                  double top, bool underlined = false) {
    // The field reads from Kalk whatever band it is put on, which is how the totals and prices can
    // stand on the sub-detail bands between the line tables.
    TQRLabel* label = Label(band, caption, left, top, true);
    label->Font.Underline = underlined;
    TQRDBText* text = Field(band, calculations, field, field_left, top);
    text->Font.Underline = underlined;
    return text;
  }
  // The product's lines of the detail band; answers the next free row.
  double Product(TQRBand& band, double top) {
    Pair(band, st::kArticle, "TCIKKSZ", 0, 20, top, true);
    Pair(band, st::kCode, "TKODSZ", 70, 88, top);
    Pair(band, st::kType, "TTIP", 130, 143, top);
    top += kLine;
    Pair(band, st::kName, "TMEGNEV", 0, 24, top, true);
    Pair(band, st::kUnitShort, "TMEEGYS", 130, 156, top);
    top += kLine;
    Pair(band, st::kOtherAShort, "TEA", 0, 18, top);
    return top + kLine;
  }
  // A block's caption (with its line count on the record sheet), a rule
  // and the column titles.
  double BlockHead(TQRBand& band, std::string_view caption, TQRLabel** count, const char* count_name,
                   const std::vector<std::string_view>& titles, double top) {
    Label(band, caption, 0, top, true);
    // A null count means no count label, and count_name is then ignored. Otherwise the new label's
    // address is stored through the pointer, into the report member that FillLineCounts reads
    // later.
    if (count != nullptr) {
      *count = band.Add<TQRLabel>(count_name);
      // Filled in before printing.
      (*count)->Caption.assign(1, '0');
      (*count)->Left = 62;
      (*count)->Top = top;
      (*count)->Font.Bold = true;
    }
    top += kLine;
    Rule(band, top, '-');
    top += kLine;
    // The titles index kColumns without a check, so a block may have at most six of them; the
    // sixth stands at 170.
    for (size_t i = 0; i < titles.size(); ++i) {
      TQRLabel* column = Label(band, titles[i], kColumns[i], top, true);
      column->Font.Size = kSmall;
    }
    return top + kLine;
  }
  TQRSubDetail* Lines(TVazTable* table, const char* name, const std::vector<const char*>& fields) {
    // One source for each line table, tied to the report's calculations so that Follows can
    // recognise them as its master.
    auto source = std::make_unique<TLinesOfCalculation>(table, report.DataSet.get());
    TQRSubDetail* band = report.AddSubDetail(nullptr, name);
    band->DataSet = source.get();
    band->PrintIfEmpty = true;
    band->Height = 4.5;
    // Field i stands at the same left edge as title i of BlockHead, so the field list must keep
    // the order of the block's titles.
    for (size_t i = 0; i < fields.size(); ++i) Field(*band, *table, fields[i], kColumns[i], 0)->Font.Size = kSmall;
    // Moving the unique_ptr leaves the source object where it is, so the band's raw pointer stays
    // good, also when the vector grows.
    report.Sources.push_back(std::move(source));
    return band;
  }
  // Left edges of the six columns, shared by the titles and the line fields; changing one moves
  // both.
  static constexpr double kColumns[] = {0, 32, 100, 124, 148, 170};
};

// The totals of the simple list and of the income block's head.
double Totals(TBuilder& b, TQRBand& band, double top, bool simple) {
  b.Pair(band, st::kMaterialTotal, "OANYAGALK", 0, 60, top);
  b.Pair(band, st::kOtherCostTotal, "OEGYEBK", 100, 142, top);
  // The simple list has no income lines, so the income total goes beside the self-cost total. In
  // the block reports BuildBlocks prints it after the income lines instead. Both branches use two
  // rows: a top of 6.5 answers 17.5.
  if (simple) {
    top += kLine;
    b.Pair(band, st::kSelfCostTotal, "OSSZKOLTS", 0, 60, top);
    b.Pair(band, st::kIncomeTotal, "OJOVOSSZ", 100, 160, top);
  } else {
    top += kLine;
    b.Pair(band, st::kSelfCostTotal, "OSSZKOLTS", 0, 60, top);
  }
  return top + kLine;
}

// "Ár - 1:", "Ár - 2:", "Ár - 3:" on one row, then the date.
double Prices(TBuilder& b, TQRBand& band, double top, bool emphasised) {
  const std::pair<std::string_view, const char*> prices[] = {
      {st::kPrice1, "ARA"}, {st::kPrice2, "ARB"}, {st::kPrice3, "ARC"}};
  for (int i = 0; i < 3; ++i) {
    // The captions start at 0, 63 and 126 and the values at 14, 77 and 140. With a width of 40 the
    // first value ends at 54, which leaves 9 before the next caption.
    const double left = i * 63;
    TQRLabel* label = b.Label(band, prices[i].first, left, top, true);
    label->Font.Underline = emphasised;
    TQRDBText* value = b.Field(band, b.calculations, prices[i].second, left + 14, top);
    value->Width = 40;
    value->Alignment = TAlignment::taRightJustify;
    if (emphasised) {
      value->Font.Bold = true;
      value->Font.Italic = true;
      value->Color = clBtnFace;
      // Of the emphasised values only the third, the ARC field, is underlined.
      value->Font.Underline = i == 2;
    }
  }
  top += kLine + 1;
  TQRLabel* date = b.Label(band, st::kCalcDate, 0, top, true);
  TQRDBText* value = b.Field(band, b.calculations, "KALKDAT", 38, top);
  if (emphasised) {
    date->Font.Italic = true;
    value->Font.Bold = true;
    value->Font.Italic = true;
  }
  return top + kLine;
}

// The detail band and the sub-details must be added in this order, because it is the order in
// which they print for a calculation. sheet asks for the line-count labels, new_page starts each
// calculation on a fresh page.
void BuildBlocks(TBuilder& b, TDataModule2& dm, bool sheet, bool new_page) {
  TCalculationReport& report = b.report;
  const std::vector<std::string_view> material_titles = {st::kColArticle,   st::kColName,     st::kColUnit,
                                                         st::kColUnitPrice, st::kColQuantity, st::kColValue};
  const std::vector<std::string_view> cost_titles = {st::kColIdentifier, st::kColName,     st::kColUnit,
                                                     st::kColUnitPrice,  st::kColQuantity, st::kColValue};
  const std::vector<std::string_view> income_titles = {st::kColIdentifier, st::kColName,    st::kColUnit,
                                                       st::kColUnitPrice,  st::kColPercent, st::kColValue};
  TQRBand* detail = report.AddBand(TQRBandType::rbDetail, "QRBand2");
  detail->ForceNewPage = new_page;
  // The product ends at 17.5, where the rule goes; the block head starts at 23 and answers 39.5,
  // which becomes the band's height.
  double top = b.Product(*detail, 1);
  b.Rule(*detail, top, '-');
  top += kLine;
  top = b.BlockHead(*detail, st::kMaterialBlock, sheet ? &report.MaterialCount : nullptr, "QRLabel2",
                    material_titles, top);
  detail->Height = top;

  b.Lines(dm.tbl_Kalk_Anyag_Alk, "QRSubDetail1",
          {"K_CIKKSZ", "K_MEGNEV", "K_MEEGYS", "K_EGYSAR", "K_FH_MENNY", "K_FH_ERT"});

  // Added without a table: this band only carries the head of the lines that come next. Its height
  // is 1 plus three rows, 17.5.
  TQRSubDetail* other_head = report.AddSubDetail(nullptr, "QRSubDetail3");
  other_head->Height = b.BlockHead(*other_head, st::kOtherCostBlock, sheet ? &report.OtherCostCount : nullptr,
                                   "QRLabel11", cost_titles, 1);

  b.Lines(dm.tbl_Kalk_E_Onk, "QRSubDetail4", {"K_AZON", "K_MEGNEV", "K_MEEGYS", "K_EGYSAR", "K_FH_MENNY", "K_FH_ERT"});

  TQRSubDetail* totals = report.AddSubDetail(nullptr, "QRSubDetail5");
  b.Rule(*totals, 1, '-');
  // Passing false leaves out the income total, since the income lines are still to come. The
  // totals run from 6.5 to 17.5, and the income block's head closes the band at 39.5.
  top = Totals(b, *totals, 1 + kLine, false);
  b.Rule(*totals, top, '-');
  top += kLine;
  totals->Height = b.BlockHead(*totals, st::kIncomeBlock, sheet ? &report.IncomeCount : nullptr, "QRLabel27",
                               income_titles, top);

  b.Lines(dm.tbl_Kalk_Jov_ossz, "QRSubDetail6",
          {"K_AZON", "K_MEGNEV", "K_MEEGYS", "K_EGYSOSSZ", "K_ONKSZAZ", "K_FH_OSSZ"});

  TQRSubDetail* prices = report.AddSubDetail(nullptr, "QRSubDetail2");
  top = 1;
  b.Pair(*prices, st::kIncomeTotal, "OJOVOSSZ", 0, 60, top);
  top += kLine;
  b.Rule(*prices, top, '=');
  top += kLine;
  b.Label(*prices, st::kCalculatedPrice, 0, top, true);
  top += kLine;
  b.Rule(*prices, top, '-');
  top += kLine;
  // The prices start at 23 and answer 35; the added 2 leaves space below the date and makes the
  // height 37.
  prices->Height = Prices(b, *prices, top, true) + 2;
}

// One detail band holds the whole calculation, so no line table is walked. The totals start at 23,
// the prices at 45, and the height comes to 60.
void BuildSimple(TBuilder& b) {
  TQRBand* detail = b.report.AddBand(TQRBandType::rbDetail, "QRBand2");
  double top = b.Product(*detail, 1);
  b.Rule(*detail, top, '-');
  top = Totals(b, *detail, top + kLine, true);
  b.Rule(*detail, top, '=');
  top += kLine;
  b.Label(*detail, st::kCalculatedPrice, 0, top, true);
  top += kLine;
  detail->Height = Prices(b, *detail, top, false) + 3;
}

}  // namespace

void TCalculationReport::FillLineCounts() {
  TDataModule2& dm = *DataModule2;
  // The tables are counted as they stand, so Kalk must already be on the calculation to be
  // printed. In the two lists the labels are null and are skipped.
  const std::pair<TQRLabel*, TVazTable*> counts[] = {
      {MaterialCount, dm.tbl_Kalk_Anyag_Alk}, {OtherCostCount, dm.tbl_Kalk_E_Onk}, {IncomeCount, dm.tbl_Kalk_Jov_ossz}};
  for (const auto& [label, table] : counts)
    if (label != nullptr) label->Caption = std::to_string(VisibleRecordCount(*table));
}

std::unique_ptr<TCalculationReport> MakeCalculationReport(TCalculationReportKind kind, TDataModule2& module) {
  // Indexed by the enumerator's value (RecordSheet 0, FullList 1, SimpleList 2), so the names must
  // keep the order of TCalculationReportKind.
  const char* names[] = {"QuickReport150", "QuickReport58", "QuickReport59"};
  auto report = std::make_unique<TCalculationReport>(names[static_cast<int>(kind)]);
  // The simple list shows Kalk's own fields only, so it walks the table directly and needs no
  // special handling of the line tables.
  if (kind == TCalculationReportKind::SimpleList) {
    report->DataSet = module.tbl_Kalk;
  } else {
    auto calculations = std::make_unique<TCalculationsOfReport>(module);
    // Set before BuildBlocks runs, because Lines hands this source to every line table's source as
    // the master to recognise.
    report->DataSet = calculations.get();
    report->Sources.push_back(std::move(calculations));
  }
  TBuilder builder{*report, *module.tbl_Kalk};
  switch (kind) {
    case TCalculationReportKind::RecordSheet:
      AddTitleHeader(*report, st::kSheetTitle, {}, 11);
      BuildBlocks(builder, module, true, false);
      break;
    case TCalculationReportKind::FullList:
      AddTitleHeader(*report, st::kListTitle, st::kFullList, 17);
      BuildBlocks(builder, module, false, true);
      break;
    case TCalculationReportKind::SimpleList:
      AddTitleHeader(*report, st::kListTitle, st::kSimpleList, 17);
      BuildSimple(builder);
      break;
  }
  AddPageFooter(*report, false);
  return report;
}

}  // namespace app
