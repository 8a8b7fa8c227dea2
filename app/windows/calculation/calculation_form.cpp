// The new-calculation window.
#include "app/windows/calculation/calculation_form.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/calc/calculation_rules.h"
#include "app/calc/number_text.h"
#include "app/data/app_locale.h"
#include "app/data/record_count.h"
#include "app/windows/calculation/calculation_layout.h"
#include "app/windows/calculation/calculation_texts.h"
#include "app/windows/calculation/line_actions.h"
#include "app/windows/main/main_services.h"
#include "app/windows/masterdata/entry_support.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/utf_text.h"
#include "platform/ui/application.h"

namespace app {

namespace tx = calculation_texts;
using namespace plat::ui;
using plat::os::Utf16ToUtf8;
using plat::os::Utf8ToUtf16;

namespace {

// The window fits a screen of 1366 x 768: the product search and the three
// kinds of line on the left, the chosen product, the summary and the prices
// on the right.
constexpr int kMargin = 8;
constexpr int kWidth = 800;
// The right column starts at 816, so the client area is 816 + 500 + 8 = 1324 wide.
constexpr int kRightLeft = kWidth + 16;
constexpr int kRightWidth = 500;
constexpr int kLineGridHeight = 96;

using TGridColumn = TLineColumn;

std::u16string Text(std::u16string_view text) { return std::u16string(text); }

// A bold figure label. It starts at "0", the same text ResetWindow puts back into the totals.
TLabel* Value(TWinControl* parent, const char16_t* name, int left, int top) {
  auto* label = PlaceLabel(parent, u"0", left, top, 120);
  label->SetName(name);
  label->Font().SetStyle(fsBold, true);
  return label;
}

// A read-only box also takes the inactive colour, so the user sees that it is filled by the
// program.
TEdit* Box(TWinControl* parent, const char16_t* name, int left, int top, int width, bool read_only) {
  auto* edit = PlaceEdit(parent, name, left, top, width);
  if (read_only) {
    edit->SetReadOnly(true);
    edit->SetColor(clInactiveCaption);
  }
  return edit;
}

TBitBtn* Button(TWinControl* parent, const char16_t* name, std::u16string_view caption, std::u16string_view hint,
                int left, int top) {
  auto* button = new TBitBtn(parent);
  button->SetName(name);
  button->SetCaption(Text(caption));
  button->SetHint(Text(hint));
  button->SetShowHint(true);
  button->SetBounds(left, top, 84, 24);
  return button;
}

// The grid shows the rows of its source but does not edit them; lines change through the line
// windows and the delete buttons. Its width is 800 - 16 = 784, whatever the column widths add up
// to.
TDBGrid* Grid(TWinControl* parent, const char16_t* name, plat::dataset::TDataSource* source,
              const std::vector<TGridColumn>& columns, int top, int height) {
  auto* grid = new TDBGrid(parent);
  grid->SetName(name);
  grid->SetDataSource(source);
  grid->SetReadOnly(true);
  grid->TitleFont().SetStyle(fsBold, true);
  for (const TGridColumn& c : columns) {
    TColumn* column = grid->Columns().Add();
    column->SetFieldName(c.Field);
    column->Title().SetCaption(Text(c.Title));
    column->SetWidth(c.Width);
  }
  grid->SetBounds(kMargin, top, kWidth - 2 * kMargin, height);
  return grid;
}

// One builder for both halves of a price rule: the sign list holds "+" and "-" and takes one
// character, the other list holds "5%" to "50%" in steps of five. The chosen or typed text is
// later handed as it stands to ComputePriceTier and TierDerivationText.
TComboBox* TierCombo(TWinControl* parent, const char16_t* name, bool sign, int left, int top) {
  auto* combo = new TComboBox(parent);
  combo->SetName(name);
  if (sign) {
    combo->SetMaxLength(1);
    combo->Items().Add(u"+");
    combo->Items().Add(u"-");
  } else {
    for (int percent = 5; percent <= 50; percent += 5)
      combo->Items().Add(Utf8ToUtf16(std::to_string(percent) + "%"));
  }
  combo->SetBounds(left, top, sign ? 44 : 70, 22);
  return combo;
}

// Window text is UTF-16 and field text UTF-8; the conversion is kept here. The table must already
// be in insert or edit state.
void SetText(TVazTable& table, const char* field, const std::u16string& text) {
  table.FieldByName(field)->SetAsString(Utf16ToUtf8(text));
}

// The rows written by a store, taken back when a later step fails.
class TWrittenRows {
 public:
  // Call right after Post, while the cursor still stands on the new row, since the bookmark is
  // taken from the current position.
  void Add(TVazTable& table) { rows_.push_back({&table, table.Bookmark()}); }
  // Goes backwards, so the lines of a calculation are deleted before the calculation row they
  // belong to. It runs while another exception is being handled, hence noexcept and a try around
  // each row.
  void Remove() noexcept {
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
      try {
        // A pending edit is dropped before the cursor is moved to the row to delete.
        if (IsEditing(*it->first)) it->first->Cancel();
        it->first->GotoBookmark(it->second);
        it->first->Delete();
      } catch (...) {
        // Every row that can go is removed; the failure that started the
        // removal is the one reported.
      }
    }
    rows_.clear();
  }

 private:
  // Tables with the place of the written row, in the order of writing. The tables are not owned.
  std::vector<std::pair<TVazTable*, plat::dataset::TBookmark>> rows_;
};

}  // namespace

TForm16::TForm16(TLineWindows lines, TRunTimeRandom random)
    : TCountedWindow(u"Form16", tx::kForm16Caption, tx::kCalculationCount),
      lines_(lines),
      session_(std::move(random)) {
  // The grids bind to the data module's sources below, so DataModule2 must be set before this
  // window is made.
  TDataModule2& dm = *DataModule2;
  SetAutoScroll(true);

  TTopPanel& top = Top();
  BitBtn2 = top.AddButton(u"BitBtn2", tx::kStore, tx::kStoreHint);
  BitBtn3 = top.AddButton(u"BitBtn3", tx::kDiscard, tx::kDiscardHint);
  BitBtn1 = top.AddButton(u"BitBtn1", tx::kFinish, tx::kFinishHint);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn3->OnClick = [this](TObject*) { BitBtn3Click(); };
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };

  // The product: the search, the grid and the chosen product's boxes.
  int y = top.Bottom() + kMargin;
  ComboBox1 = new TComboBox(this);
  ComboBox1->SetName(u"ComboBox1");
  for (std::u16string_view item : {tx::kSearchByNumber, tx::kSearchByCode, tx::kSearchByName})
    ComboBox1->Items().Add(Text(item));
  ComboBox1->SetHint(Text(tx::kSearchFieldHint));
  ComboBox1->SetShowHint(true);
  ComboBox1->SetBounds(kMargin, y, 130, 22);
  Edit1 = Box(this, u"Edit1", 146, y, 240, false);
  Edit1->SetColor(clInfoBk);
  Edit1->SetHint(Text(tx::kSearchTextHint));
  Edit1->SetShowHint(true);
  // Searches at each change of the text, also when ResetWindow empties the box; ResetWindow relies
  // on this.
  Edit1->OnChange = [this](TObject*) { Edit1Change(); };
  y += 28;
  DBGrid1 = Grid(this, u"DBGrid1", dm.dsr_T_Termek,
                 {{"CIKKSZ", tx::kArticleNumber, 120},
                  {"KODSZ", tx::kCodeNumber, 120},
                  {"MEGNEV", tx::kProductName, 260},
                  {"TIP", tx::kType, 130},
                  {"MEEGYS", tx::kUnitShort, 100}},
                 y, 120);
  DBGrid1->SetHint(Text(tx::kProductGridHint));
  DBGrid1->SetShowHint(true);
  DBGrid1->OnDblClick = [this](TObject*) { DBGrid1DblClick(); };
  const int right_top = top.Bottom() + kMargin;
  y += 128;
  // Each entry points at the member that receives the new box, so the loop below both builds the
  // control and sets the member. The left offsets count from the right column.
  const struct {
    TEdit** edit;
    const char16_t* name;
    std::u16string_view label;
    int left;
    int width;
  } product_boxes[] = {
      {&Edit2, u"Edit2", tx::kArticleNumber, 0, 150}, {&Edit3, u"Edit3", tx::kCodeNumber, 0, 150},
      {&Edit4, u"Edit4", tx::kName, 210, 290},        {&Edit5, u"Edit5", tx::kType, 0, 200},
      {&Edit6, u"Edit6", tx::kUnitShort, 210, 100},   {&Edit7, u"Edit7", tx::kOtherA, 210, 290},
  };
  // The row of each box, in the order of product_boxes: the article number and the name share row
  // 0, the code number and the unit row 1, the type and the last box row 2. A row takes 44 pixels,
  // with the label on top and the box 16 below it. A new box needs an entry here and a higher loop
  // bound.
  const int box_rows[] = {0, 1, 0, 2, 1, 2};
  for (int i = 0; i < 6; ++i) {
    const auto& b = product_boxes[i];
    const int row = right_top + box_rows[i] * 44;
    PlaceLabel(this, b.label, kRightLeft + b.left, row, b.width);
    *b.edit = Box(this, b.name, kRightLeft + b.left, row + 16, b.width, true);
  }

  // The three kinds of line: title and count, the buttons, the grid, the
  // kind's totals.
  struct TTotal {
    std::u16string_view caption;
    const char16_t* name;
    TLabel** label;
  };
  // One entry for each kind of line, drawn by the loop below from top to bottom. As with the
  // product boxes, the pointers name the members to fill. The buttons, their names and their hints
  // must stand in the order add, modify, delete, because the captions are taken by position.
  const struct {
    std::u16string_view title;
    const char16_t* count_name;
    TLabel** count;
    std::array<TBitBtn**, 3> buttons;
    std::array<const char16_t*, 3> button_names;
    std::array<std::u16string_view, 3> hints;
    const char16_t* grid_name;
    TDBGrid** grid;
    plat::dataset::TDataSource* source;
    std::vector<TGridColumn> columns;
    std::vector<TTotal> totals;
  } sections[] = {
      {tx::kMaterialLines, u"Label29", &Label29, {&BitBtn7, &BitBtn8, &BitBtn9}, {u"BitBtn7", u"BitBtn8", u"BitBtn9"},
       {tx::kMaterialAddHint, tx::kMaterialModifyHint, tx::kMaterialDeleteHint}, u"DBGrid3", &DBGrid3,
       dm.dsr_Kalk_Anyag_Alk_tmp,
       {{"K_CIKKSZ", tx::kArticleNumber, 120}, {"K_MEGNEV", tx::kName, 250}, {"K_MEEGYS", tx::kUnitShort, 100},
        {"K_EGYSAR", tx::kUnitPriceShort, 90}, {"K_FH_MENNY", tx::kUsedQuantityShort, 90},
        {"K_FH_ERT", tx::kUsedValueShort, 100}},
       {{tx::kMaterialTotal, u"Label6", &Label6}}},
      {tx::kOtherCostLines, u"Label30", &Label30, {&BitBtn4, &BitBtn10, &BitBtn11},
       {u"BitBtn4", u"BitBtn10", u"BitBtn11"},
       {tx::kOtherCostAddHint, tx::kOtherCostModifyHint, tx::kOtherCostDeleteHint}, u"DBGrid4", &DBGrid4,
       dm.dsr_Kalk_E_Onk_tmp,
       {{"K_AZON", tx::kIdentifier, 120}, {"K_MEGNEV", tx::kName, 250}, {"K_MEEGYS", tx::kUnitShort, 100},
        {"K_EGYSAR", tx::kUnitPriceShort, 90}, {"K_FH_MENNY", tx::kUsedQuantityShort, 90},
        {"K_FH_ERT", tx::kUsedValueShort, 100}},
       {{tx::kOtherCostTotal, u"Label8", &Label8}, {tx::kSelfCostTotal, u"Label10", &Label10}}},
      {tx::kIncomeLines, u"Label31", &Label31, {&BitBtn5, &BitBtn12, &BitBtn13}, {u"BitBtn5", u"BitBtn12", u"BitBtn13"},
       {tx::kIncomeAddHint, tx::kIncomeModifyHint, tx::kIncomeDeleteHint}, u"DBGrid6", &DBGrid6,
       dm.dsr_Kalk_Jov_ossz_tmp,
       {{"K_AZON", tx::kIdentifier, 120}, {"K_MEGNEV", tx::kName, 250}, {"K_MEEGYS", tx::kUnitShort, 100},
        {"K_EGYSOSSZ", tx::kUnitPriceShort, 90}, {"K_ONKSZAZ", tx::kSelfCostPercentShort, 70},
        {"K_FH_OSSZ", tx::kUsedValueShort, 100}},
       {{tx::kIncomeTotal, u"Label19", &Label19}}},
  };
  const std::u16string_view button_captions[] = {tx::kAdd, tx::kModify, tx::kDelete};
  for (const auto& section : sections) {
    PlaceLabel(this, section.title, kMargin, y + 4, 230);
    *section.count = Value(this, section.count_name, 240, y + 4);
    // The buttons are placed from the right edge: 800 - 8 - 270 = 522 for the first, then 612 and
    // 702. With a width of 84 that leaves gaps of 6.
    for (size_t i = 0; i < 3; ++i) {
      *section.buttons[i] = Button(this, section.button_names[i], button_captions[i], section.hints[i],
                                   kWidth - kMargin - (3 - static_cast<int>(i)) * 90, y);
    }
    y += 28;
    *section.grid = Grid(this, section.grid_name, section.source, section.columns, y, kLineGridHeight);
    y += kLineGridHeight + 4;
    // The kind's totals side by side on one row.
    int x = kMargin;
    // The other costs have two totals, the rest one. The captions then start at 8 and 398 and
    // their figures at 260 and 650, which keeps both inside the left column.
    for (const TTotal& total : section.totals) {
      PlaceLabel(this, total.caption, x, y, 250);
      *total.label = Value(this, total.name, x + 252, y);
      x += 390;
    }
    y += 26;
  }
  // Kept because y now starts again for the right column; the window's height is taken from the
  // longer of the two.
  const int left_bottom = y;

  // The summary, then the prices, under the product's boxes.
  y = right_top + 3 * 44 + 16;
  // Repeats the totals of the left side in one place. The three arrays are read by the same index
  // and must keep the same order. These labels are filled by RecalcNewCalculation once the totals
  // are accepted, so after a refusal they can differ from those beside the grids.
  const std::u16string_view summary[] = {tx::kMaterialTotal, tx::kOtherCostTotal, tx::kSelfCostTotal,
                                         tx::kIncomeSummary};
  TLabel** summary_labels[] = {&Label13, &Label15, &Label17, &Label21};
  const char16_t* summary_names[] = {u"Label13", u"Label15", u"Label17", u"Label21"};
  for (int i = 0; i < 4; ++i) {
    PlaceLabel(this, summary[i], kRightLeft, y + i * 22, 250);
    *summary_labels[i] = Value(this, summary_names[i], kRightLeft + 252, y + i * 22);
  }
  y += 4 * 22 + 16;
  const int px = kRightLeft;
  PlaceLabel(this, tx::kPrice1Row, px, y + 2, 50);
  // The first price is proposed by the recalculation but may be typed over; the tiers are then
  // derived from the typed text.
  Edit8 = Box(this, u"Edit8", px + 250, y, 110, false);
  // Each row derives its price from the one named in base: the second from the first, the third
  // from the second. DeriveTiers follows the same chain.
  const struct {
    std::u16string_view row;
    std::u16string_view base;
    TComboBox** sign;
    const char16_t* sign_name;
    TComboBox** value;
    const char16_t* value_name;
    TEdit** price;
    const char16_t* price_name;
  } tiers[] = {
      {tx::kPrice2Row, tx::kPrice1, &ComboBox2, u"ComboBox2", &ComboBox3, u"ComboBox3", &Edit9, u"Edit9"},
      {tx::kPrice3Row, tx::kPrice2, &ComboBox4, u"ComboBox4", &ComboBox5, u"ComboBox5", &Edit10, u"Edit10"},
  };
  int ty = y + 30;
  for (const auto& tier : tiers) {
    PlaceLabel(this, tier.row, px, ty + 2, 50);
    PlaceLabel(this, tier.base, px + 52, ty + 2, 44);
    *tier.sign = TierCombo(this, tier.sign_name, true, px + 98, ty);
    *tier.value = TierCombo(this, tier.value_name, false, px + 146, ty);
    PlaceLabel(this, tx::kEquals, px + 226, ty + 2, 16);
    *tier.price = Box(this, tier.price_name, px + 250, ty, 110, false);
    ty += 30;
  }
  // The tiers are derived on leaving a list. The price boxes get no handler here, so a first price
  // typed by hand reaches the tiers when one of these lists is next left.
  for (TComboBox* combo : {ComboBox2, ComboBox3, ComboBox4, ComboBox5})
    combo->OnExit = [this](TObject*) { RecalcPriceTiers(); };
  // The height follows the longer column, so neither is cut off.
  SetClientSize(kRightLeft + kRightWidth + kMargin, std::max(left_bottom, ty) + kMargin);

  // Adding and modifying use different windows: 18, 19 and 21 add a line, while ModifyLine opens
  // 23, 24 and 25 filled from the current row. The window pointers are read at the click and may
  // be null, in which case nothing opens.
  BitBtn7->OnClick = [this](TObject*) { AddLine(lines_.Form18); };
  BitBtn4->OnClick = [this](TObject*) { AddLine(lines_.Form19); };
  BitBtn5->OnClick = [this](TObject*) { AddLine(lines_.Form21); };
  BitBtn8->OnClick = [this](TObject*) { ModifyLine(TLine::Material); };
  BitBtn10->OnClick = [this](TObject*) { ModifyLine(TLine::OtherCost); };
  BitBtn12->OnClick = [this](TObject*) { ModifyLine(TLine::Income); };
  BitBtn9->OnClick = [this](TObject*) { DeleteLine(TLine::Material); };
  BitBtn11->OnClick = [this](TObject*) { DeleteLine(TLine::OtherCost); };
  BitBtn13->OnClick = [this](TObject*) { DeleteLine(TLine::Income); };
  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction& action) { FormClose(action); };
}

std::u16string TForm16::Today() const { return DateText(MainServices().Now()); }

// ---- opening, resetting, closing ----------------------------------------------------------

void TForm16::ResetWindow() {
  TDataModule2& dm = *DataModule2;
  WriteRecordCount(*dm.tbl_Kalk, Label2);
  // The search field must be set before the search text is emptied: emptying it runs Edit1Change,
  // which picks the index from this list. A text left over from the user would bring up a message
  // instead.
  ComboBox1->SetText(u"");
  ComboBox1->SetItemIndex(0);
  // Emptying the search text searches the first product by number; the
  // first opening does so as well.
  const bool searched = !Edit1->Text().empty();
  // Edit1 had to be looked at before this loop, since afterwards it is empty in either case.
  for (TEdit* edit : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7}) edit->SetText(u"");
  // With an empty box the loop changes nothing and so starts no search; the first opening makes up
  // for that here. A later reset with an empty box leaves the product grid where it stands.
  if (!searched && !opened_before_) Edit1Change();
  opened_before_ = true;
  for (TComboBox* combo : {ComboBox2, ComboBox3, ComboBox4, ComboBox5}) {
    combo->SetText(u"");
    combo->SetItemIndex(-1);
  }
  for (TEdit* edit : {Edit8, Edit9, Edit10}) edit->SetText(u"");
  // Captions only: the sums behind them are zeroed in StartSession, so the two calls belong
  // together.
  for (TLabel* label : {Label6, Label8, Label19, Label13, Label15, Label17, Label21, Label10}) label->SetCaption(u"0");
}

void TForm16::FormShow() {
  // Runs at each showing, so a window opened again starts with empty boxes and a new session id.
  ResetWindow();
  StartSession();
}

// A new session: no work rows yet, and the line counts beside the grids
// say so.
void TForm16::StartSession() {
  // Must come first: it filters the work tables to the new id, and the counts below are taken
  // through that filter.
  session_.StartCalcSession();
  // WriteCalculation stores these sums. Left standing, they would put the previous calculation's
  // costs on a new one that has no lines yet.
  a_ = e_ = s_ = j_ = 0;
  TDataModule2& dm = *DataModule2;
  WriteRecordCount(*dm.tbl_Kalk_Anyag_Alk_tmp, Label29);
  WriteRecordCount(*dm.tbl_Kalk_E_Onk_tmp, Label30);
  WriteRecordCount(*dm.tbl_Kalk_Jov_ossz_tmp, Label31);
}

// Gives the session id back and deletes the work rows. Lines not stored yet go without a question.
void TForm16::FormClose(TCloseAction&) {
  THourglass hourglass;
  session_.ReleaseCalcSession();
}

// Closing runs FormClose, which ends the session; nothing more is needed here.
void TForm16::BitBtn1Click() { Close(); }

void TForm16::BitBtn3Click() {
  THourglass hourglass;
  ResetWindow();
  // The old session is released before a new one starts. StartCalcSession overwrites the id, and
  // without it the old rows and their registration could no longer be found.
  session_.ReleaseCalcSession();
  StartSession();
}

// ---- the product --------------------------------------------------------------------------

void TForm16::Edit1Change() {
  const std::u16string field = Trim(ComboBox1->Text());
  // The name of the product index for the chosen search field. The list can also hold typed text,
  // so a text that matches none of the three gives null and is refused below, with a different
  // message from an empty field.
  const char* index = field == tx::kSearchByNumber ? "CIKKSZ"
                      : field == tx::kSearchByCode ? "KODSZ"
                      : field == tx::kSearchByName ? "MEGNEV"
                                                   : nullptr;
  if (field.empty()) return Say(tx::kNoSearchField, tx::kCaptionAttention);
  if (index == nullptr) return Say(tx::kBadSearchField, tx::kCaptionAttention);
  try {
    TVazTable& products = *DataModule2->tbl_T_Termek;
    // The index also sets the order in which the product grid shows its rows, and it stays in
    // force after the search.
    products.SetIndexName(index);
    // Looks for the nearest key, so the grid moves along while the number or name is still being
    // typed.
    products.FindNearest({Utf16ToUtf8(Edit1->Text())});
  } catch (const plat::dataset::EDatabaseError&) {
    Say(tx::kSearchError, tx::kProductSearchCaption);
  }
}

void TForm16::DBGrid1DblClick() {
  TVazTable& products = *DataModule2->tbl_T_Termek;
  // Copies the current product into the boxes. From here on the calculation works with these
  // texts: moving the grid or searching again does not change the chosen product, and the store
  // reads the boxes rather than the cursor.
  const std::pair<TEdit*, const char*> boxes[] = {{Edit2, "CIKKSZ"}, {Edit3, "KODSZ"},  {Edit4, "MEGNEV"},
                                                  {Edit5, "TIP"},    {Edit6, "MEEGYS"}, {Edit7, "EA"}};
  for (const auto& [edit, field] : boxes) edit->SetText(FieldText(products, field));
}

// ---- the lines ----------------------------------------------------------------------------

void TForm16::OpenLineWindow(TLineForm* form) {
  if (form == nullptr) return;
  // The line window gets the session id before it is shown, because the rows of a calculation are
  // told apart by it.
  form->v_az = session_.Id();
  form->ShowModal();
  // Recalculates however the window was closed; its result is not looked at. This also replaces a
  // first price typed by hand.
  RecalcNewCalculation();
}

void TForm16::AddLine(TLineForm* form) { OpenLineWindow(form); }

void TForm16::PrepareIncomeModify() {
  TDataModule2& dm = *DataModule2;
  TVazTable& work = *dm.tbl_Kalk_Jov_ossz_tmp;
  TVazTable& master = *dm.tbl_Jov_ossz;
  if (!FindKeyOrReport(master, "AZON", FieldText(work, "K_AZON"), tx::kIncomeSearchCaption))
    Say(tx::kIncomeNotFound, tx::kCaptionAttention);
  TLineForm& form = *lines_.Form25;
  form.Edit3->SetText(FieldText(master, "MEGNEV"));
  // An income line is either an amount per unit or a percentage of the self cost. Which one is
  // read from the fields: the one with a unit and no percentage is an amount, the reverse a
  // percentage.
  const bool has_unit = !FieldText(work, "K_MEEGYS").empty();
  const bool has_percent = !FieldText(work, "K_ONKSZAZ").empty();
  if (has_unit && !has_percent) {
    form.RadioButton3->SetChecked(true);
    form.MaskEdit1->SetText(u"");
    // For an amount the stored total is shown, the percentage box is emptied and locked.
    form.Edit4->SetText(NumberToText(work.FieldByName("K_FH_OSSZ")->AsFloat()));
    form.Edit5->SetText(u"");
    form.MaskEdit1->SetEnabled(true);
    form.Edit4->SetEnabled(true);
    form.Edit5->SetEnabled(false);
  } else if (!has_unit && has_percent) {
    // For a percentage the two amount boxes are emptied and locked, and the percentage is shown as
    // the text that was stored.
    form.RadioButton4->SetChecked(true);
    form.MaskEdit1->SetText(u"");
    form.Edit4->SetText(u"");
    form.MaskEdit1->SetEnabled(false);
    form.Edit4->SetEnabled(false);
    form.Edit5->SetEnabled(true);
    form.Edit5->SetText(FieldText(work, "K_ONKSZAZ"));
  } else {
    Say(tx::kUnitUnknown, tx::kCaptionAttention);
  }
}

void TForm16::ModifyLine(TLine line) {
  TDataModule2& dm = *DataModule2;
  if (line == TLine::Income) {
    // The filter of the session is on, so this asks about the lines of this calculation, not those
    // of other copies of the program.
    if (!HasVisibleRecords(*dm.tbl_Kalk_Jov_ossz_tmp)) return Say(tx::kNoIncomeLine, tx::kCaptionAttention);
    // Tested before the next call, which fills the window without a test of its own.
    if (lines_.Form25 == nullptr) return;
    PrepareIncomeModify();
    return OpenLineWindow(lines_.Form25);
  }
  // Materials and other costs take the same path and differ in tables, key field, messages and
  // window; the key is K_CIKKSZ for a material and K_AZON for another cost.
  const bool material = line == TLine::Material;
  TVazTable& work = material ? *dm.tbl_Kalk_Anyag_Alk_tmp : *dm.tbl_Kalk_E_Onk_tmp;
  TVazTable& master = material ? *dm.tbl_Anyag_Alk : *dm.tbl_E_Onkolts;
  if (!HasVisibleRecords(work)) return Say(material ? tx::kNoMaterialLine : tx::kNoOtherCostLine, tx::kCaptionAttention);
  const std::u16string key = FieldText(work, material ? "K_CIKKSZ" : "K_AZON");
  // A line whose master record is not found is not opened for change: the function ends here,
  // before the window is filled.
  if (!FindKeyOrReport(master, material ? "CIKKSZ" : "AZON", key,
                       material ? tx::kMaterialSearchCaption : tx::kSelfCostSearchCaption)) {
    return Say(material ? tx::kMaterialNotFound : tx::kOtherCostNotFound, tx::kCaptionAttention);
  }
  TLineForm* form = material ? lines_.Form23 : lines_.Form24;
  if (form == nullptr) return;
  // Filled before showing, from the row the grid stands on. The cursor of the work table must not
  // move between this call and the opening.
  FillCostLineWindow(*form, work);
  OpenLineWindow(form);
}

void TForm16::DeleteLine(TLine line) {
  TDataModule2& dm = *DataModule2;
  TVazTable& work = line == TLine::Material    ? *dm.tbl_Kalk_Anyag_Alk_tmp
                    : line == TLine::OtherCost ? *dm.tbl_Kalk_E_Onk_tmp
                                               : *dm.tbl_Kalk_Jov_ossz_tmp;
  // These arrays, like counts and kinds below, are indexed by the value of TLine. Its members must
  // keep the order material, other cost, income, starting at zero, or the wrong message or label
  // is used.
  const std::u16string_view none[] = {tx::kNoMaterialLine, tx::kNoOtherCostLine, tx::kNoIncomeLine};
  const std::u16string_view deleted[] = {tx::kMaterialLineDeleted, tx::kOtherCostLineDeleted, tx::kIncomeLineDeleted};
  TLabel* counts[] = {Label29, Label30, Label31};
  const auto kind = static_cast<size_t>(line);
  if (!HasVisibleRecords(work)) return Say(none[kind], tx::kCaptionAttention);

  const TLineKind kinds[] = {TLineKind::Material, TLineKind::OtherCost, TLineKind::Income};
  // The question is made up while the row still exists, since it is built from the work table's
  // current row.
  const std::u16string question = DeleteLineQuestion(work, kinds[kind]);
  if (!Ask(question, tx::kCaptionAttention)) return;
  work.Delete();
  // Count and totals are brought up to date before the message, so the window is already right
  // behind it.
  WriteRecordCount(work, counts[kind]);
  RecalcNewCalculation();
  Say(deleted[kind], tx::kCaptionProcedure);
}

// ---- the totals and the prices ------------------------------------------------------------

void TForm16::RecalcNewCalculation() {
  THourglass hourglass;
  TDataModule2& dm = *DataModule2;
  // Runs through a work table from the first row and hands each to take. The controls are off
  // meanwhile, so the grid does not follow the cursor, and they are switched on again on the
  // failure path too; otherwise the grid would stay frozen. The cursor ends behind the last row,
  // not where the user had it.
  auto read_rows = [](TVazTable& work, auto&& take) {
    work.DisableControls();
    try {
      for (work.First(); !work.Eof(); work.Next()) take(work);
    } catch (...) {
      work.EnableControls();
      throw;
    }
    work.EnableControls();
  };
  // The rows are collected first and the arithmetic is done on plain values, so no table is read
  // while totals are computed. Materials and other costs give their used value; an income line
  // gives its percentage text and its amount.
  std::vector<TCostLineRow> materials;
  std::vector<TCostLineRow> other_costs;
  std::vector<TIncomeLineRow> income;
  WriteRecordCount(*dm.tbl_Kalk_Anyag_Alk_tmp, Label29);
  read_rows(*dm.tbl_Kalk_Anyag_Alk_tmp,
            [&](TVazTable& w) { materials.push_back({w.FieldByName("K_FH_ERT")->AsFloat()}); });
  WriteRecordCount(*dm.tbl_Kalk_E_Onk_tmp, Label30);
  read_rows(*dm.tbl_Kalk_E_Onk_tmp,
            [&](TVazTable& w) { other_costs.push_back({w.FieldByName("K_FH_ERT")->AsFloat()}); });
  WriteRecordCount(*dm.tbl_Kalk_Jov_ossz_tmp, Label31);
  read_rows(*dm.tbl_Kalk_Jov_ossz_tmp, [&](TVazTable& w) {
    income.push_back({FieldText(w, "K_ONKSZAZ"), w.FieldByName("K_FH_OSSZ")->AsFloat()});
  });

  const TCalculationTotals totals = ComputeCalculationTotals(materials, other_costs, income);
  // The sums are taken over even when the calculation is refused, and the three cost totals beside
  // the grids are shown.
  a_ = totals.A;
  e_ = totals.E;
  s_ = totals.S;
  j_ = totals.J;
  Label6->SetCaption(NumberToText(a_));
  Label8->SetCaption(NumberToText(e_));
  Label10->SetCaption(NumberToText(s_));
  // After a refusal the income total, the summary and the prices keep what they showed before; the
  // function ends with the message.
  if (totals.Refusal) return Say(totals.Refusal->Message, totals.Refusal->Caption);

  Label19->SetCaption(NumberToText(j_));
  Label13->SetCaption(NumberToText(a_));
  Label15->SetCaption(NumberToText(e_));
  Label17->SetCaption(NumberToText(s_));
  Label21->SetCaption(NumberToText(j_));
  // Overwrites the first price, also one typed by hand, then derives the other two from the new
  // text.
  Edit8->SetText(NumberToText(ComputePrice1(s_, j_)));
  DeriveTiers();
}

void TForm16::DeriveTiers() {
  // Tier 2 is shown before tier 3 is derived from its box, so that a tier 3
  // that cannot be read leaves tier 2 in place.
  const TTierResult tier2 = ComputePriceTier(TPriceTier::Tier2, Edit8->Text(), ComboBox2->Text(), ComboBox3->Text());
  // A stop ends the chain, so the third price is not derived either. An outcome that is neither
  // stop nor new text leaves the box alone, and with it a price typed by hand.
  if (tier2.Outcome == TTierOutcome::Stop) return Say(tier2.Refusal->Message, tier2.Refusal->Caption);
  if (tier2.Outcome == TTierOutcome::NewText) Edit9->SetText(tier2.Text);
  // The base is the text in the second price's box, whether derived just now or typed by the user.
  const TTierResult tier3 = ComputePriceTier(TPriceTier::Tier3, Edit9->Text(), ComboBox4->Text(), ComboBox5->Text());
  if (tier3.Outcome == TTierOutcome::Stop) return Say(tier3.Refusal->Message, tier3.Refusal->Caption);
  if (tier3.Outcome == TTierOutcome::NewText) Edit10->SetText(tier3.Text);
}

void TForm16::RecalcPriceTiers() {
  THourglass hourglass;
  // Works from the texts in the boxes and reads no table, so the first price is kept, unlike in
  // RecalcNewCalculation.
  DeriveTiers();
}

// ---- storing ------------------------------------------------------------------------------

bool TForm16::StoreAllowed() {
  // The boxes are tested in this order and the first empty one is reported; blanks alone count as
  // empty. Code number, type and the last product box are optional and are not listed.
  const std::pair<TEdit*, std::u16string_view> required[] = {
      {Edit2, tx::kNoProductNumber}, {Edit4, tx::kNoProductName}, {Edit6, tx::kNoProductUnit}, {Edit8, tx::kNoPrice1}};
  for (const auto& [edit, message] : required)
    if (Trim(edit->Text()).empty()) return Say(message, tx::kCaptionAttention), false;
  // The checks see every calculation, also those a filter of the user hides.
  TVazTable& calculations = *DataModule2->tbl_Kalk;
  // A number that already has a calculation refuses the store outright, while a name that has one
  // asks the user, who may go on.
  if (KeyTakenOrReport(calculations, "TCIKKSZ", Trim(Edit2->Text()), tx::kCalculationSearchCaption))
    return Say(tx::kNumberHasCalculation, tx::kCaptionAttention), false;
  if (KeyTakenOrReport(calculations, "TMEGNEV", Trim(Edit4->Text()), tx::kCalculationSearchCaption) &&
      !Ask(tx::kNameHasCalculation, tx::kCaptionAttention))
    return false;
  return true;
}

void TForm16::WriteCalculation(double ara, double arb, double arc) {
  TDataModule2& dm = *DataModule2;
  TVazTable& calculations = *dm.tbl_Kalk;
  const std::u16string number = Trim(Edit2->Text());
  const std::u16string name = Trim(Edit4->Text());
  // Read once, so that the calculation and the product get the same date even if midnight passes
  // during the store.
  const std::u16string today = Today();
  // Filled after each post; the catch block uses it to take the posted rows back.
  TWrittenRows written;
  try {
    // The calculation row goes first, then its lines, and the product last. The removal runs the
    // other way.
    calculations.Insert();
    SetText(calculations, "TCIKKSZ", number);
    // An optional box that is empty leaves its field untouched instead of writing an empty text.
    for (const auto& [edit, field] : {std::pair{Edit3, "TKODSZ"}, std::pair{Edit5, "TTIP"}, std::pair{Edit7, "TEA"}})
      if (const std::u16string text = Trim(edit->Text()); !text.empty()) SetText(calculations, field, text);
    SetText(calculations, "TMEGNEV", name);
    SetText(calculations, "TMEEGYS", Trim(Edit6->Text()));
    SetText(calculations, "KALKDAT", today);
    const std::pair<const char*, double> totals[] = {
        {"OANYAGALK", a_}, {"OEGYEBK", e_}, {"OSSZKOLTS", s_}, {"OJOVOSSZ", j_}};
    // A negative sum is stored as zero: -12.5 becomes 0, while 310.4 is kept. The sums are those
    // of the last recalculation.
    for (const auto& [field, total] : totals) calculations.FieldByName(field)->SetAsFloat(total > 0 ? total : 0);
    calculations.FieldByName("ARA")->SetAsFloat(ara);
    calculations.FieldByName("ARB")->SetAsFloat(arb);
    // The description of how the price was derived is stored only beside a price. With the box
    // empty the price is 0 and the description stays unset.
    if (!Trim(Edit9->Text()).empty())
      SetText(calculations, "ARBLEIR", TierDerivationText(ComboBox2->Text(), ComboBox3->Text()));
    calculations.FieldByName("ARC")->SetAsFloat(arc);
    if (!Trim(Edit10->Text()).empty())
      SetText(calculations, "ARCLEIR", TierDerivationText(ComboBox4->Text(), ComboBox5->Text()));
    calculations.Post();
    written.Add(calculations);

    // The lines: materials, other costs, income lines.
    const struct {
      // Describes one copy from a work table to its stored table. The field names are the same on
      // both sides, so one list serves for reading and writing; texts are copied as strings,
      // numbers as floating point.
      TVazTable* work;
      TVazTable* lines;
      std::vector<const char*> texts;
      std::vector<const char*> numbers;
    } copies[] = {
        {dm.tbl_Kalk_Anyag_Alk_tmp, dm.tbl_Kalk_Anyag_Alk, {"K_CIKKSZ", "K_MEGNEV", "K_MEEGYS"},
         {"K_EGYSAR", "K_FH_MENNY", "K_FH_ERT"}},
        {dm.tbl_Kalk_E_Onk_tmp, dm.tbl_Kalk_E_Onk, {"K_AZON", "K_MEGNEV", "K_MEEGYS"},
         {"K_EGYSAR", "K_FH_MENNY", "K_FH_ERT"}},
        {dm.tbl_Kalk_Jov_ossz_tmp, dm.tbl_Kalk_Jov_ossz, {"K_AZON", "K_MEGNEV", "K_MEEGYS", "K_ONKSZAZ"},
         {"K_EGYSOSSZ", "K_FH_OSSZ"}},
    };
    for (const auto& copy : copies) {
      TVazTable& work = *copy.work;
      TVazTable& lines = *copy.lines;
      // The session's filter is on the work table, so this walks the lines of this calculation
      // alone. The work rows are read, not removed; that happens when the session is released
      // after a successful store.
      for (work.First(); !work.Eof(); work.Next()) {
        lines.Insert();
        // Number and name of the product tie a stored line to its calculation; the session id is
        // not carried over.
        SetText(lines, "T_CIKKSZ", number);
        SetText(lines, "T_MEGNEV", name);
        for (const char* field : copy.texts) lines.FieldByName(field)->SetAsString(work.FieldByName(field)->AsString());
        for (const char* field : copy.numbers) lines.FieldByName(field)->SetAsFloat(work.FieldByName(field)->AsFloat());
        lines.Post();
        // Noted row by row, so a failure at the third line takes back the two before it as well.
        written.Add(lines);
      }
    }

    // The product takes the date and the prices, also when a filter of the
    // user hides it.
    TVazTable& products = *dm.tbl_T_Termek;
    TFilterPause pause(products);
    products.First();
    // If the product is not found, the calculation stays stored and the product is simply not
    // updated.
    if (FindKeyOrReport(products, "CIKKSZ", number, tx::kProductStoreSearchCaption)) {
      products.Edit();
      SetText(products, "KALKDAT", today);
      products.FieldByName("ARA")->SetAsFloat(ara);
      products.FieldByName("ARB")->SetAsFloat(arb);
      products.FieldByName("ARC")->SetAsFloat(arc);
      products.Post();
    }
  } catch (...) {
    // Nothing of a store that failed part-way stays: a partial calculation
    // would make the next "Tárol" a duplicate.
    for (TVazTable* table : {dm.tbl_T_Termek, dm.tbl_Kalk_Anyag_Alk, dm.tbl_Kalk_E_Onk, dm.tbl_Kalk_Jov_ossz, dm.tbl_Kalk}) {
      // A table still in insert or edit state holds a row that was not posted and so is not in
      // written. It is cancelled here, each table on its own, so that one failure does not keep
      // the rest from being cleaned up.
      try {
        if (IsEditing(*table)) table->Cancel();
      } catch (...) {
        // Cancelling drops pending changes only.
      }
    }
    // The product needs no entry in the list: its post is the last step, so if that fails,
    // cancelling is enough.
    written.Remove();
    // Passed on, so that BitBtn2Click does not go on to reset the window. The boxes and the work
    // rows stay, and the user can try the store again.
    throw;
  }
}

void TForm16::BitBtn2Click() {
  // The checks may ask and report, so they run before the THourglass object exists.
  if (!StoreAllowed()) return;
  // The prices are read before anything is written: a price box that holds
  // no number stops the store with nothing stored.
  const double ara = static_cast<double>(TextToNumber(Edit8->Text()));
  // An empty second or third price is valid and is stored as 0; the first was required by
  // StoreAllowed.
  const double arb = Trim(Edit9->Text()).empty() ? 0 : static_cast<double>(TextToNumber(Edit9->Text()));
  const double arc = Trim(Edit10->Text()).empty() ? 0 : static_cast<double>(TextToNumber(Edit10->Text()));
  {
    // The block ends the THourglass object before the closing message is shown. Inside it the
    // order matters: the write reads the boxes and the work rows, so they are cleared and released
    // after it, and the release needs the old id, so the new session starts last.
    THourglass hourglass;
    WriteCalculation(ara, arb, arc);
    ResetWindow();
    session_.ReleaseCalcSession();
    StartSession();
  }
  Say(tx::kCalculationStored, tx::kCaptionProcedure);
}

}  // namespace app
