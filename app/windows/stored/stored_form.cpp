// The shared layout of the stored-calculation windows and the totals display.
#include "app/windows/stored/stored_form.h"

#include <vector>

#include "app/calc/number_text.h"
#include "app/data/record_count.h"
#include "app/windows/calculation/calculation_layout.h"
#include "app/windows/calculation/calculation_texts.h"
#include "app/windows/calculation/line_actions.h"
#include "app/windows/masterdata/component_form.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/stored/stored_texts.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = calculation_texts;
namespace st = stored_texts;
using namespace plat::ui;

namespace {

constexpr int kMargin = 8;
constexpr int kLineGridHeight = 96;
// Only moving and refreshing are offered here: the navigator gives no button to insert, edit, post
// or delete a calculation.
constexpr TNavButtonSet kNavigatorButtons = NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbRefresh});

std::u16string Str(std::u16string_view text) { return std::u16string(text); }

// Places a total that ShowStoredTotals fills in later; it reads 0 until then. Right alignment in a
// fixed width of 110 keeps the ends of the figures in one column, the same width StoredValue uses.
TLabel* Value(TWinControl* parent, const char16_t* name, int left, int top) {
  auto* label = PlaceLabel(parent, u"0", left, top, 110);
  label->SetName(name);
  label->SetAlignment(taRightJustify);
  label->Font().SetStyle(fsBold, true);
  return label;
}

// Unlike Value, this is bound to the current row of Kalk, so it shows what the calculation holds
// without any call to ShowStoredTotals.
TDBText* StoredValue(TWinControl* parent, const char16_t* name, const char* field, int left, int top) {
  auto* text = new TDBText(parent);
  text->SetName(name);
  text->SetDataSource(DataModule2->dsr_Kalk);
  text->SetDataField(field);
  text->SetAlignment(taRightJustify);
  text->SetBounds(left, top, 110, 18);
  text->Font().SetStyle(fsBold, true);
  return text;
}

// A read-only edit also takes the inactive colour, so the user can tell it from one that accepts
// typing. An edit that is not read-only writes into the current calculation's field.
TDBEdit* BoundEdit(TWinControl* parent, const char16_t* name, const char* field, int left, int top, int width,
                   bool read_only) {
  auto* edit = new TDBEdit(parent);
  edit->SetName(name);
  edit->SetDataSource(DataModule2->dsr_Kalk);
  edit->SetDataField(field);
  edit->SetReadOnly(read_only);
  if (read_only) edit->SetColor(clInactiveCaption);
  edit->SetBounds(left, top, width, 22);
  return edit;
}

// The grid only shows lines and never edits them. The columns appear in the order of the list, and
// the width is that of the window's left part less a margin on both sides.
TDBGrid* LineGrid(TWinControl* parent, const char16_t* name, plat::dataset::TDataSource* source,
                  const std::vector<TComponentColumn>& columns, int top) {
  auto* grid = new TDBGrid(parent);
  grid->SetName(name);
  grid->SetDataSource(source);
  grid->SetReadOnly(true);
  grid->TitleFont().SetStyle(fsBold, true);
  for (const TComponentColumn& c : columns) {
    TColumn* column = grid->Columns().Add();
    column->SetFieldName(c.Field);
    column->Title().SetCaption(Str(c.Title));
    column->SetWidth(c.Width);
  }
  grid->SetBounds(kMargin, top, TStoredCalcWindow::kWidth - 2 * kMargin, kLineGridHeight);
  return grid;
}

// The lines of one detail table: each line's values read in order.
template <typename Take>
void ReadLines(TVazTable& lines, Take&& take) {
  // The bound grid must not follow each row while the table is walked. The controls are enabled
  // again on both ways out, since a missed call would leave the grid frozen; an error from take
  // still reaches the caller. The walk moves the table itself and does not put it back on the line
  // it stood on.
  lines.DisableControls();
  try {
    for (lines.First(); !lines.Eof(); lines.Next()) take(lines);
  } catch (...) {
    lines.EnableControls();
    throw;
  }
  lines.EnableControls();
}

}  // namespace

// Works the totals out from the lines of the three detail tables as they stand, and writes them to
// the labels only: the stored totals in Kalk are not touched. Gives nothing when the computation
// refuses the lines, so a caller must test the result before using it.
std::optional<TCalculationTotals> ShowStoredTotals(const TStoredTotalsLabels& labels) {
  TDataModule2& dm = *DataModule2;
  std::vector<TCostLineRow> materials;
  std::vector<TCostLineRow> other_costs;
  std::vector<TIncomeLineRow> income;
  WriteRecordCount(*dm.tbl_Kalk_Anyag_Alk, labels.Label29);
  ReadLines(*dm.tbl_Kalk_Anyag_Alk, [&](TVazTable& l) { materials.push_back({l.FieldByName("K_FH_ERT")->AsFloat()}); });
  WriteRecordCount(*dm.tbl_Kalk_E_Onk, labels.Label30);
  ReadLines(*dm.tbl_Kalk_E_Onk, [&](TVazTable& l) { other_costs.push_back({l.FieldByName("K_FH_ERT")->AsFloat()}); });
  WriteRecordCount(*dm.tbl_Kalk_Jov_ossz, labels.Label31);
  // The percentage goes in as text, not as a number, because an income line without one is counted
  // by its amount, and a text that cannot be taken has to be reported as a refusal.
  ReadLines(*dm.tbl_Kalk_Jov_ossz, [&](TVazTable& l) {
    income.push_back({FieldText(l, "K_ONKSZAZ"), l.FieldByName("K_FH_OSSZ")->AsFloat()});
  });
  const TCalculationTotals totals = ComputeCalculationTotals(materials, other_costs, income);
  labels.Label6->SetCaption(NumberToText(totals.A));
  labels.Label8->SetCaption(NumberToText(totals.E));
  labels.Label10->SetCaption(NumberToText(totals.S));
  // The material, other-cost and self-cost totals are already shown at this point, as they do not
  // depend on the income lines. After a refusal Label19 keeps its earlier caption, so it may
  // belong to another calculation.
  if (totals.Refusal) {
    Say(totals.Refusal->Message, totals.Refusal->Caption);
    return std::nullopt;
  }
  labels.Label19->SetCaption(NumberToText(totals.J));
  return totals;
}

// Sets up only the top bar's navigator. The edits, grids and total labels come from BuildBody,
// which has to run before ShowTotals or WriteCounts is called.
TStoredCalcWindow::TStoredCalcWindow(const char16_t* name, std::u16string_view caption, TStoredWindowKind kind)
    : TCountedWindow(name, caption, tx::kCalculationCount), kind_(kind) {
  SetAutoScroll(true);
  DBNavigator1 = Top().AddNavigator(u"DBNavigator1", DataModule2->dsr_Kalk, kNavigatorButtons, true);
}

void TStoredCalcWindow::BuildBody(const std::function<int(int)>& place_search) {
  TDataModule2& dm = *DataModule2;
  BitBtn1 = Top().AddButton(u"BitBtn1", tx::kFinish, tx::kFinishHint);
  BitBtn1->OnClick = [this](TObject*) { Close(); };

  int y = Top().Bottom() + kMargin;
  // place_search gets the first free height and returns the height where the product fields may
  // start. With an empty function they start right under the top bar.
  if (place_search) y = place_search(y);

  // The product and the date.
  const bool modify = kind_ == TStoredWindowKind::Modify;
  const struct {
    TDBEdit** edit;
    const char16_t* name;
    std::u16string_view label;
    const char* field;
    int left;
    int width;
  } product[] = {
      {&DBEdit1, u"DBEdit1", tx::kArticleNumber, "TCIKKSZ", kMargin, 150},
      {&DBEdit2, u"DBEdit2", tx::kCodeNumber, "TKODSZ", 166, 150},
      {&DBEdit3, u"DBEdit3", tx::kName, "TMEGNEV", 324, 300},
      {&DBEdit4, u"DBEdit4", tx::kType, "TTIP", kMargin, 200},
      {&DBEdit5, u"DBEdit5", st::kUnit, "TMEEGYS", 216, 100},
      {&DBEdit6, u"DBEdit6", st::kOtherA, "TEA", 324, 300},
  };
  for (int i = 0; i < 6; ++i) {
    const auto& b = product[i];
    // Three fields to a row, 44 apart: the fifth field (i = 4) has its label at y + 44 and its
    // edit at y + 60.
    const int row = y + (i / 3) * 44;
    PlaceLabel(this, b.label, b.left, row, b.width);
    *b.edit = BoundEdit(this, b.name, b.field, b.left, row + 16, b.width, true);
  }
  Label13 = PlaceLabel(this, st::kCalculationDate, 640, y, 150);
  Label13->SetName(u"Label13");
  DBText5 = new TDBText(this);
  DBText5->SetName(u"DBText5");
  DBText5->SetDataSource(dm.dsr_Kalk);
  DBText5->SetDataField("KALKDAT");
  DBText5->SetBounds(640, y + 18, 150, 18);
  DBText5->Font().SetStyle(fsBold, true);
  // The second row of edits ends at 44 + 16 + 22 = 82, which leaves 10 free before the first
  // section.
  y += 92;

  // The lines of the three kinds.
  const struct {
    std::u16string_view title;
    const char16_t* count_name;
    TLabel** count;
    const char16_t* grid_name;
    TDBGrid** grid;
    plat::dataset::TDataSource* source;
    std::vector<TComponentColumn> columns;
  } sections[] = {
      {tx::kMaterialLines, u"Label29", &Label29, u"DBGrid3", &DBGrid3, dm.dsr_Kalk_Anyag_Alk,
       {{"K_CIKKSZ", tx::kArticleNumber, 120}, {"K_MEGNEV", tx::kName, 250}, {"K_MEEGYS", tx::kUnitShort, 100},
        {"K_EGYSAR", tx::kUnitPriceShort, 90}, {"K_FH_MENNY", tx::kUsedQuantityShort, 90},
        {"K_FH_ERT", tx::kUsedValueShort, 100}}},
      {tx::kOtherCostLines, u"Label30", &Label30, u"DBGrid4", &DBGrid4, dm.dsr_Kalk_E_Onk,
       {{"K_AZON", tx::kIdentifier, 120}, {"K_MEGNEV", tx::kName, 250}, {"K_MEEGYS", tx::kUnitShort, 100},
        {"K_EGYSAR", tx::kUnitPriceShort, 90}, {"K_FH_MENNY", tx::kUsedQuantityShort, 90},
        {"K_FH_ERT", tx::kUsedValueShort, 100}}},
      {tx::kIncomeLines, u"Label31", &Label31, u"DBGrid6", &DBGrid6, dm.dsr_Kalk_Jov_ossz,
       {{"K_AZON", tx::kIdentifier, 120}, {"K_MEGNEV", tx::kName, 250}, {"K_MEEGYS", tx::kUnitShort, 100},
        {"K_EGYSOSSZ", tx::kUnitPriceShort, 90}, {"K_ONKSZAZ", tx::kSelfCostPercentShort, 70},
        {"K_FH_OSSZ", tx::kUsedValueShort, 100}}},
  };
  for (int i = 0; i < 3; ++i) {
    const auto& section = sections[i];
    // Kept for placing things beside a section, as the price column below does with the first one.
    // Each section takes 28 + 96 + 8 = 132.
    section_tops_[i] = y;
    // The title ends at 238 and the count starts at 240, left-aligned so that it reads on from the
    // title; this replaces the place and alignment that Value gave it.
    PlaceLabel(this, section.title, kMargin, y + 4, 230);
    *section.count = Value(this, section.count_name, 200, y + 4);
    (*section.count)->SetAlignment(taLeftJustify);
    (*section.count)->SetLeft(240);
    y += 28;
    *section.grid = LineGrid(this, section.grid_name, section.source, section.columns, y);
    y += kLineGridHeight + 8;
  }

  // Beside the lines, so that the window fits a 1366 x 768 screen: the
  // three prices, then the totals from the lines over the stored ones.
  const int right = kWidth + 2 * kMargin;
  // The right column starts level with the first section, not with the product fields, whose row
  // reaches further right with the date.
  int right_y = section_tops_[0];
  const struct {
    TDBEdit** edit;
    const char16_t* name;
    std::u16string_view label;
    const char* field;
  } prices[] = {{&DBEdit7, u"DBEdit7", tx::kPrice1Row, "ARA"},
                {&DBEdit8, u"DBEdit8", tx::kPrice2Row, "ARB"},
                {&DBEdit9, u"DBEdit9", tx::kPrice3Row, "ARC"}};
  for (const auto& price : prices) {
    PlaceLabel(this, price.label, right, right_y + 3, 50);
    *price.edit = BoundEdit(this, price.name, price.field, right + 52, right_y, 130, !modify);
    right_y += 30;
  }
  right_y += kMargin;
  // These four lists and the label and field lists below run in parallel: entry i of each belongs
  // to the same total, so they must be changed together.
  const std::u16string_view computed[] = {tx::kMaterialTotal, tx::kOtherCostTotal, tx::kSelfCostTotal,
                                          tx::kIncomeTotal};
  const std::u16string_view stored[] = {tx::kMaterialTotal, tx::kOtherCostTotal, tx::kSelfCostTotal,
                                        tx::kIncomeSummary};
  TLabel** labels[] = {&Label6, &Label8, &Label10, &Label19};
  const char16_t* label_names[] = {u"Label6", u"Label8", u"Label10", u"Label19"};
  TDBText** texts[] = {&DBText1, &DBText2, &DBText3, &DBText4};
  const char16_t* text_names[] = {u"DBText1", u"DBText2", u"DBText3", u"DBText4"};
  const char* fields[] = {"OANYAGALK", "OEGYEBK", "OSSZKOLTS", "OJOVOSSZ"};
  PlaceLabel(this, st::kLineTotals, right, right_y, 250)->Font().SetStyle(fsUnderline, true);
  // The upper block takes its heading and four rows of 22, so the stored block starts 5 * 22 + 8 =
  // 118 below it.
  const int stored_top = right_y + 5 * 22 + kMargin;
  PlaceLabel(this, st::kStoredTotals, right, stored_top, 250)->Font().SetStyle(fsUnderline, true);
  for (int i = 0; i < 4; ++i) {
    const int row = right_y + (i + 1) * 22;
    PlaceLabel(this, computed[i], right, row, 250);
    *labels[i] = Value(this, label_names[i], right + 262, row);
    PlaceLabel(this, stored[i], right, stored_top + (i + 1) * 22, 250);
    *texts[i] = StoredValue(this, text_names[i], fields[i], right + 262, stored_top + (i + 1) * 22);
  }
  right_y = stored_top + 5 * 22 + kMargin;
  // At most what a 1366 x 768 screen holds under the window's title bar;
  // a taller body scrolls.
  constexpr int kMaxClientHeight = 736;
  // 262 and 110 are the offset and width of the value column, so its right edge stays inside the
  // window. The height follows the taller of the two columns.
  SetClientSize(right + 262 + 110 + kMargin + 20, std::min(std::max(y, right_y), kMaxClientHeight));
}

// The order must match the members of TStoredTotalsLabels. All are labels, so a swapped pair would
// compile and show a figure in the wrong place.
TStoredTotalsLabels TStoredCalcWindow::TotalsLabels() const {
  return {Label29, Label30, Label31, Label6, Label8, Label10, Label19};
}

std::optional<TCalculationTotals> TStoredCalcWindow::ShowTotals(bool hourglass) {
  if (!hourglass) return ShowStoredTotals(TotalsLabels());
  // A named local lives until the totals have been read and shown, and it is also destroyed when
  // that throws.
  THourglass wait;
  return ShowStoredTotals(TotalsLabels());
}

// Writes the counts without reading the lines or changing the totals. ShowStoredTotals writes the
// three line counts too, but not the number of calculations in Label2.
void TStoredCalcWindow::WriteCounts() {
  TDataModule2& dm = *DataModule2;
  WriteRecordCount(*dm.tbl_Kalk, Label2);
  WriteRecordCount(*dm.tbl_Kalk_Anyag_Alk, Label29);
  WriteRecordCount(*dm.tbl_Kalk_E_Onk, Label30);
  WriteRecordCount(*dm.tbl_Kalk_Jov_ossz, Label31);
}

}  // namespace app
