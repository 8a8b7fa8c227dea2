// The modify, delete and overview windows of the stored calculations.
#include "app/windows/stored/stored_forms.h"

#include "app/calc/number_text.h"
#include "app/data/app_locale.h"
#include "app/data/record_count.h"
#include "app/windows/calculation/calculation_layout.h"
#include "app/windows/calculation/calculation_texts.h"
#include "app/windows/calculation/line_actions.h"
#include "app/windows/main/main_services.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/overview/button_glyphs.h"
#include "app/windows/overview/filter_form.h"
#include "app/windows/overview/overview_form.h"
#include "app/windows/stored/stored_texts.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = calculation_texts;
namespace st = stored_texts;
using namespace plat::ui;
using plat::os::Utf16ToUtf8;

namespace {

// Free space at the left and right edge; the grid and the line buttons are placed from it.
constexpr int kMargin = 8;

// Makes one button of a line section, always 84 by 24, so that callers choose only the place, the
// texts and the name. The click handler is left for the caller to set.
TBitBtn* LineButton(TWinControl* parent, const char16_t* name, std::u16string_view caption, std::u16string_view hint,
                    int left, int top) {
  auto* button = new TBitBtn(parent);
  button->SetName(name);
  button->SetCaption(std::u16string(caption));
  button->SetHint(std::u16string(hint));
  button->SetShowHint(true);
  button->SetBounds(left, top, 84, 24);
  return button;
}

// Refreshes Kalk and its three detail tables.
void RefreshCalculations() {
  TDataModule2& dm = *DataModule2;
  // Kalk goes first because the three detail tables follow its current row; refreshed before it,
  // they could still show lines for a row that the refresh then changes.
  for (TVazTable* table : {dm.tbl_Kalk, dm.tbl_Kalk_Anyag_Alk, dm.tbl_Kalk_E_Onk, dm.tbl_Kalk_Jov_ossz})
    table->Refresh();
}

// Drops a change that has not been posted. A table that is not in editing is left alone, so a
// caller can pass a table without checking its state first.
void CancelIfEditing(TVazTable& table) {
  if (IsEditing(table)) table.Cancel();
}

}  // namespace

// ---- the modify window --------------------------------------------------------------------

TForm26::TForm26(TStoredLineWindows lines)
    : TStoredCalcWindow(u"Form26", st::kForm26Caption, TStoredWindowKind::Modify), lines_(lines) {
  BitBtn2 = Top().AddButton(u"BitBtn2", tx::kModify, st::kModifyHint);
  BitBtn3 = Top().AddButton(u"BitBtn3", tx::kDiscard, st::kDiscardHint);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn3->OnClick = [this](TObject*) { BitBtn3Click(); };
  // The callback gets the top y of its area and returns the next free one. With y = 100 the search
  // row stands at 100, the grid at 100 + 28 = 128 with height 120, so it ends at 248, and 128 +
  // 128 = 256 is returned, which leaves 8 below the grid. A change of the grid's height has to be
  // carried into the returned value.
  BuildBody([this](int y) {
    ComboBox1 = new TComboBox(this);
    ComboBox1->SetName(u"ComboBox1");
    for (std::u16string_view item : {tx::kSearchByNumber, tx::kSearchByCode, tx::kSearchByName})
      ComboBox1->Items().Add(std::u16string(item));
    ComboBox1->SetHint(std::u16string(tx::kSearchFieldHint));
    ComboBox1->SetShowHint(true);
    ComboBox1->SetBounds(kMargin, y, 130, 22);
    Edit1 = PlaceEdit(this, u"Edit1", 146, y, 240);
    Edit1->SetColor(clInfoBk);
    Edit1->SetHint(std::u16string(tx::kSearchTextHint));
    Edit1->SetShowHint(true);
    // The search runs on each change of the text, not on a button, so the field in ComboBox1 has
    // to be chosen before typing.
    Edit1->OnChange = [this](TObject*) { Edit1Change(); };
    y += 28;
    DBGrid1 = new TDBGrid(this);
    DBGrid1->SetName(u"DBGrid1");
    DBGrid1->SetDataSource(DataModule2->dsr_Kalk);
    // The grid only selects the calculation; product data and prices are changed in the bound
    // edits.
    DBGrid1->SetReadOnly(true);
    DBGrid1->TitleFont().SetStyle(fsBold, true);
    // The widths add up to 730, which fits into the grid's 800 - 16 = 784.
    const TComponentColumn columns[] = {{"TCIKKSZ", tx::kArticleNumber, 120},
                                        {"TKODSZ", tx::kCodeNumber, 120},
                                        {"TMEGNEV", tx::kProductName, 260},
                                        {"TTIP", tx::kType, 130},
                                        {"TMEEGYS", tx::kUnitShort, 100}};
    for (const TComponentColumn& c : columns) {
      TColumn* column = DBGrid1->Columns().Add();
      column->SetFieldName(c.Field);
      column->Title().SetCaption(std::u16string(c.Title));
      column->SetWidth(c.Width);
    }
    DBGrid1->SetBounds(kMargin, y, kWidth - 2 * kMargin, 120);
    return y + 128;
  });

  // One row for each line button: the member that receives it, its texts, its section (0 material,
  // 1 other cost, 2 income) and its place in the row from left to right. Holding the member's
  // address lets the loop below create and assign the buttons in one go.
  const struct {
    TBitBtn** button;
    const char16_t* name;
    std::u16string_view caption;
    std::u16string_view hint;
    int section;
    int place;
  } buttons[] = {
      {&BitBtn7, u"BitBtn7", tx::kAdd, tx::kMaterialAddHint, 0, 0},
      {&BitBtn8, u"BitBtn8", tx::kModify, tx::kMaterialModifyHint, 0, 1},
      {&BitBtn9, u"BitBtn9", tx::kDelete, tx::kMaterialDeleteHint, 0, 2},
      {&BitBtn4, u"BitBtn4", tx::kAdd, tx::kOtherCostAddHint, 1, 0},
      {&BitBtn10, u"BitBtn10", tx::kModify, tx::kOtherCostModifyHint, 1, 1},
      {&BitBtn11, u"BitBtn11", tx::kDelete, tx::kOtherCostDeleteHint, 1, 2},
      {&BitBtn5, u"BitBtn5", tx::kAdd, tx::kIncomeAddHint, 2, 0},
      {&BitBtn12, u"BitBtn12", tx::kModify, tx::kIncomeModifyHint, 2, 1},
      {&BitBtn13, u"BitBtn13", tx::kDelete, tx::kIncomeDeleteHint, 2, 2},
  };
  // Buttons are set from the right edge in steps of 90: place 0 at 800 - 8 - 270 = 522, place 1 at
  // 612, place 2 at 702, each 84 wide with a gap of 6. This has to follow BuildBody, since
  // SectionTop answers 0 until the section tops are set.
  for (const auto& b : buttons)
    *b.button = LineButton(this, b.name, b.caption, b.hint, kWidth - kMargin - (3 - b.place) * 90, SectionTop(b.section));
  // Adding needs no current line, so its window opens directly; modifying first checks for a line
  // and fills the window. Both end in OpenLineWindow, which recomputes the totals.
  BitBtn7->OnClick = [this](TObject*) { OpenLineWindow(lines_.Form27); };
  BitBtn4->OnClick = [this](TObject*) { OpenLineWindow(lines_.Form28); };
  BitBtn5->OnClick = [this](TObject*) { OpenLineWindow(lines_.Form29); };
  BitBtn8->OnClick = [this](TObject*) { ModifyLine(TLineKind::Material); };
  BitBtn10->OnClick = [this](TObject*) { ModifyLine(TLineKind::OtherCost); };
  BitBtn12->OnClick = [this](TObject*) { ModifyLine(TLineKind::Income); };
  BitBtn9->OnClick = [this](TObject*) { DeleteLine(TLineKind::Material); };
  BitBtn11->OnClick = [this](TObject*) { DeleteLine(TLineKind::OtherCost); };
  BitBtn13->OnClick = [this](TObject*) { DeleteLine(TLineKind::Income); };
  DBNavigator1->BeforeAction = [this](TObject*, TNavigateBtn button) { DBNavigator1BeforeAction(button); };
  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction& action) { FormClose(action); };
}

// Uses the display-only ShowTotals, not RecalcStoredCalculation, so opening the window cannot put
// the Kalk row into editing.
void TForm26::FormShow() {
  WriteCounts();
  ShowTotals();
}

// Guard shared by closing and by the navigator: true means that the Kalk row has an unposted
// change and that the user has been told. The caller then has to stop its own action.
bool TForm26::EditingRefused() {
  if (!IsEditing(*DataModule2->tbl_Kalk)) return false;
  Say(st::kEditingRefused, tx::kCaptionAttention);
  return true;
}

void TForm26::FormClose(TCloseAction& Action) {
  // caNone keeps the window open, so a pending Kalk row must first be stored with BitBtn2 or
  // dropped with BitBtn3.
  if (EditingRefused()) Action = caNone;
}

void TForm26::DBNavigator1BeforeAction(TNavigateBtn) {
  // Abort raises the silent exception, which leaves this handler and keeps the navigator from
  // carrying out the button's action. It comes before the refresh, so a pending change is not
  // touched. The check applies to each navigator button, as the button is not looked at.
  if (EditingRefused()) plat::dataset::Abort();
  THourglass wait;
  RefreshCalculations();
  WriteRecordCount(*DataModule2->tbl_Kalk, Label2);
}

void TForm26::Edit1Change() {
  const std::u16string field = Trim(ComboBox1->Text());
  if (field.empty()) return Say(tx::kNoSearchField, tx::kCaptionAttention);
  // The text chosen in the box decides the index, which bears the name of the field it searches.
  // Other text gives a null pointer and the message below.
  const char* index = field == tx::kSearchByNumber ? "TCIKKSZ"
                      : field == tx::kSearchByCode ? "TKODSZ"
                      : field == tx::kSearchByName ? "TMEGNEV"
                                                   : nullptr;
  if (index == nullptr) return Say(tx::kBadSearchField, tx::kCaptionAttention);
  try {
    TVazTable& calculations = *DataModule2->tbl_Kalk;
    // FindNearest compares with the fields of the active index, so the index is switched first.
    // The search stops at the closest row, which lets an incomplete number, code or name already
    // move the grid.
    calculations.SetIndexName(index);
    calculations.FindNearest({Utf16ToUtf8(Edit1->Text())});
  } catch (const plat::dataset::EDatabaseError&) {
    Say(tx::kSearchError, tx::kProductSearchCaption);
  }
}

// Brings the totals and price 1 of the Kalk row up to date after a line was added, changed or
// deleted. The new values stay unposted until BitBtn2Click, or are dropped by BitBtn3Click.
void TForm26::RecalcStoredCalculation() {
  THourglass wait;
  const std::optional<TCalculationTotals> totals = ShowStoredTotals(TotalsLabels());
  // Without totals, as with an unreadable percent text, the Kalk row keeps its old values.
  if (!totals) return;
  TVazTable& calculation = *DataModule2->tbl_Kalk;
  const TStoredTotals now = StoredTotalsOf(*totals);
  const TStoredTotals before{calculation.FieldByName("OANYAGALK")->AsFloat(),
                             calculation.FieldByName("OEGYEBK")->AsFloat(),
                             calculation.FieldByName("OSSZKOLTS")->AsFloat(),
                             calculation.FieldByName("OJOVOSSZ")->AsFloat(), calculation.FieldByName("ARA")->AsFloat()};
  // Editing starts only when a value differs. If the lines give 120 for OANYAGALK and the row
  // holds 100, the row goes into editing; if all five agree, it stays as it is and the window can
  // still be closed. A row already in editing gets the values in either case.
  if (!(now == before) && !IsEditing(calculation)) calculation.Edit();
  if (!IsEditing(calculation)) return;
  calculation.FieldByName("OANYAGALK")->SetAsFloat(now.OANYAGALK);
  calculation.FieldByName("OEGYEBK")->SetAsFloat(now.OEGYEBK);
  calculation.FieldByName("OSSZKOLTS")->SetAsFloat(now.OSSZKOLTS);
  calculation.FieldByName("OJOVOSSZ")->SetAsFloat(now.OJOVOSSZ);
  calculation.FieldByName("ARA")->SetAsFloat(now.ARA);
}

// ShowModal returns once the line window is closed. Its result is not looked at, so the totals are
// recomputed however it was closed; with no change in the lines, this leaves a Kalk row that is
// not in editing untouched.
void TForm26::OpenLineWindow(TLineForm* form) {
  if (form == nullptr) return;
  form->ShowModal();
  RecalcStoredCalculation();
}

// Loads the current income line into the window. Which of K_MEEGYS and K_ONKSZAZ is filled decides
// the kind: only a unit means quantity and value, only a percent means a percentage. With both or
// neither filled, the message comes and no control is changed.
void TForm26::PrepareIncomeModify(TLineForm& form) {
  TDataModule2& dm = *DataModule2;
  TVazTable& lines = *dm.tbl_Kalk_Jov_ossz;
  const bool has_unit = !FieldText(lines, "K_MEEGYS").empty();
  const bool has_percent = !FieldText(lines, "K_ONKSZAZ").empty();
  if (has_unit && !has_percent) {
    // Checking the choice empties the quantity and the value first.
    if (!form.RadioButton3->Checked()) {
      form.RadioButton3->SetChecked(true);
      form.RadioButton3Click();
    }
    form.Edit3->SetText(FieldText(lines, "K_MEGNEV"));
    form.Edit4->SetText(NumberToText(lines.FieldByName("K_FH_OSSZ")->AsFloat()));
    form.Edit5->SetText(u"");
    form.MaskEdit1->SetEnabled(true);
    form.Edit4->SetEnabled(true);
    form.Edit5->SetEnabled(false);
  } else if (!has_unit && has_percent) {
    if (!form.RadioButton4->Checked()) {
      form.RadioButton4->SetChecked(true);
      form.RadioButton3Click();
    }
    // The mirror image of the unit case: MaskEdit1 and Edit4 are emptied and locked, and only
    // Edit5 takes input.
    form.MaskEdit1->SetText(u"");
    form.Edit3->SetText(FieldText(lines, "K_MEGNEV"));
    form.Edit4->SetText(u"");
    form.MaskEdit1->SetEnabled(false);
    form.Edit4->SetEnabled(false);
    form.Edit5->SetEnabled(true);
    form.Edit5->SetText(FieldText(lines, "K_ONKSZAZ"));
  } else {
    Say(tx::kUnitUnknown, tx::kCaptionAttention);
  }
}

void TForm26::ModifyLine(TLineKind kind) {
  TDataModule2& dm = *DataModule2;
  struct TKind {
    TVazTable* lines;
    TVazTable* master;
    const char* line_key;
    const char* index;
    std::u16string_view none;
    std::u16string_view caption;
    std::u16string_view not_found;
    TLineForm* form;
  };
  // The rows stand in the order Material, OtherCost, Income, because the kind's numeric value
  // picks the row. A new kind or another order has to be carried through here and in the arrays of
  // DeleteLine.
  const TKind kinds[] = {
      {dm.tbl_Kalk_Anyag_Alk, dm.tbl_Anyag_Alk, "K_CIKKSZ", "CIKKSZ", tx::kNoMaterialLine,
       tx::kMaterialSearchCaption, tx::kMaterialNotFound, lines_.Form30},
      {dm.tbl_Kalk_E_Onk, dm.tbl_E_Onkolts, "K_AZON", "AZON", tx::kNoOtherCostLine, tx::kSelfCostSearchCaption,
       tx::kOtherCostNotFound, lines_.Form31},
      {dm.tbl_Kalk_Jov_ossz, dm.tbl_Jov_ossz, "K_AZON", "AZON", tx::kNoIncomeLine, tx::kIncomeSearchCaption,
       tx::kIncomeNotFound, lines_.Form32},
  };
  const TKind& k = kinds[static_cast<size_t>(kind)];
  if (!HasVisibleRecords(*k.lines)) return Say(k.none, tx::kCaptionAttention);
  if (k.form == nullptr) return;
  // The component is looked up among every master row, also those a
  // filter of the user hides, and stays current while the line window
  // changes the line; the filter comes back afterwards.
  TFilterPause pause(*k.master);
  const bool found = FindKeyOrReport(*k.master, k.index, FieldText(*k.lines, k.line_key), k.caption);
  // An income line can be changed even when its master row is missing, since PrepareIncomeModify
  // reads the line alone. Material and other-cost lines stop at that point.
  if (kind == TLineKind::Income) {
    if (!found) Say(k.not_found, tx::kCaptionAttention);
    PrepareIncomeModify(*k.form);
  } else {
    if (!found) return Say(k.not_found, tx::kCaptionAttention);
    FillCostLineWindow(*k.form, *k.lines);
  }
  OpenLineWindow(k.form);
}

// Deletes the current line of one kind after a question. The deletion is stored at once, so
// BitBtn3Click cannot bring the line back; only the recomputed Kalk row remains pending.
void TForm26::DeleteLine(TLineKind kind) {
  TDataModule2& dm = *DataModule2;
  // This and the next three arrays are read with the same index and must keep one order.
  TVazTable* tables[] = {dm.tbl_Kalk_Anyag_Alk, dm.tbl_Kalk_E_Onk, dm.tbl_Kalk_Jov_ossz};
  const std::u16string_view none[] = {tx::kNoMaterialLine, tx::kNoOtherCostLine, tx::kNoIncomeLine};
  const std::u16string_view deleted[] = {tx::kMaterialLineDeleted, tx::kOtherCostLineDeleted, tx::kIncomeLineDeleted};
  TLabel* counts[] = {Label29, Label30, Label31};
  const auto i = static_cast<size_t>(kind);
  TVazTable& lines = *tables[i];
  if (!HasVisibleRecords(lines)) return Say(none[i], tx::kCaptionAttention);
  if (!Ask(DeleteLineQuestion(lines, kind), tx::kCaptionAttention)) return;
  lines.Delete();
  WriteRecordCount(lines, counts[i]);
  RecalcStoredCalculation();
  Say(deleted[i], tx::kCaptionProcedure);
}

void TForm26::BitBtn2Click() {
  // Checked in this order, and the first empty field ends the click with its own message: number,
  // name, unit, price 1.
  const std::pair<TDBEdit*, std::u16string_view> required[] = {{DBEdit1, tx::kNoProductNumber},
                                                              {DBEdit3, tx::kNoProductName},
                                                              {DBEdit5, tx::kNoProductUnit},
                                                              {DBEdit7, tx::kNoPrice1}};
  for (const auto& [edit, message] : required)
    if (Trim(edit->Text()).empty()) return Say(message, tx::kCaptionAttention);
  TDataModule2& dm = *DataModule2;
  TVazTable& calculation = *dm.tbl_Kalk;
  if (!IsEditing(calculation)) return Say(st::kNotEditing, tx::kCaptionAttention);
  // The three prices are read before anything is posted: a price that is
  // no number stops here with the row still in editing and nothing written.
  // An empty second or third price counts as 0.
  auto price = [](TDBEdit* edit) {
    const std::u16string text = Trim(edit->Text());
    return text.empty() ? 0.0 : static_cast<double>(TextToNumber(text));
  };
  const double ara = price(DBEdit7);
  const double arb = price(DBEdit8);
  const double arc = price(DBEdit9);
  const std::u16string number = Trim(DBEdit1->Text());
  // Taken once, so that the calculation and the product get the same date.
  const std::u16string today = DateText(MainServices().Now());
  // Open line changes are posted ahead of the Kalk row they belong to.
  for (TVazTable* lines : {dm.tbl_Kalk_Anyag_Alk, dm.tbl_Kalk_E_Onk, dm.tbl_Kalk_Jov_ossz})
    if (IsEditing(*lines)) lines->Post();
  calculation.FieldByName("KALKDAT")->SetAsString(Utf16ToUtf8(today));
  calculation.Post();

  // The product takes the date and the prices, also when a filter of the
  // user hides it.
  TVazTable& products = *dm.tbl_T_Termek;
  TFilterPause pause(products);
  products.First();
  // The Kalk row is already posted here, so a product that is not found does not undo the stored
  // calculation.
  if (FindKeyOrReport(products, "CIKKSZ", number, tx::kProductStoreSearchCaption)) {
    products.Edit();
    try {
      products.FieldByName("KALKDAT")->SetAsString(Utf16ToUtf8(today));
      products.FieldByName("ARA")->SetAsFloat(ara);
      products.FieldByName("ARB")->SetAsFloat(arb);
      products.FieldByName("ARC")->SetAsFloat(arc);
      products.Post();
    } catch (...) {
      // Takes the product row out of editing before the error goes on, so that no half-filled
      // change stays pending. The Kalk row remains posted.
      CancelIfEditing(products);
      throw;
    }
  }
  Say(tx::kCalculationStored, tx::kCaptionProcedure);
}

void TForm26::BitBtn3Click() {
  THourglass wait;
  TDataModule2& dm = *DataModule2;
  WriteRecordCount(*dm.tbl_Kalk, Label2);
  for (TVazTable* table : {dm.tbl_Kalk, dm.tbl_Kalk_Anyag_Alk, dm.tbl_Kalk_E_Onk, dm.tbl_Kalk_Jov_ossz})
    CancelIfEditing(*table);
  // Shows the totals without writing them. RecalcStoredCalculation here could put the row that was
  // just released back into editing, if stored lines no longer match its totals.
  ShowStoredTotals(TotalsLabels());
}

// ---- the delete window --------------------------------------------------------------------

TForm33::TForm33() : TStoredCalcWindow(u"Form33", st::kForm33Caption, TStoredWindowKind::Delete) {
  BitBtn2 = Top().AddButton(u"BitBtn2", st::kDeleteButton, st::kDeleteHint);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BuildBody({});
  DBNavigator1->BeforeAction = [this](TObject*, TNavigateBtn button) { DBNavigator1BeforeAction(button); };
  OnShow = [this](TObject*) { FormShow(); };
}

void TForm33::FormShow() {
  WriteCounts();
  DataModule2->tbl_Kalk->Refresh();
  // With no visible calculation the button is off, so BitBtn2Click has a current row to read and
  // delete.
  BitBtn2->SetEnabled(HasVisibleRecords(*DataModule2->tbl_Kalk));
  ShowTotals();
}

// There is no Abort here, so the navigator carries out its own action after the refresh.
void TForm33::DBNavigator1BeforeAction(TNavigateBtn) {
  THourglass wait;
  RefreshCalculations();
  WriteRecordCount(*DataModule2->tbl_Kalk, Label2);
}

// Deletes in the order lines, then Kalk row. The detail tables follow the current Kalk row, so
// deleting that row first would move them to another calculation and leave these lines behind.
void TForm33::BitBtn2Click() {
  if (!Ask(st::kSureToDeleteCalculation, tx::kCaptionAttention)) return;
  THourglass wait;
  TDataModule2& dm = *DataModule2;
  TVazTable& calculation = *dm.tbl_Kalk;
  // Copied before anything is deleted, as each line is compared with it.
  const std::string number = calculation.FieldByName("TCIKKSZ")->AsString();
  // Only the lines of this calculation go: a line of another one that the
  // detail table would still show is stepped over.
  const std::pair<TVazTable*, TLabel*> details[] = {
      {dm.tbl_Kalk_Jov_ossz, Label31}, {dm.tbl_Kalk_E_Onk, Label30}, {dm.tbl_Kalk_Anyag_Alk, Label29}};
  for (const auto& [lines, count] : details) {
    lines->First();
    while (!lines->Eof()) {
      if (lines->FieldByName("T_CIKKSZ")->AsString() == number) {
        // Deleting makes the following line current, so Next is called only for a line that is
        // kept; calling it here too would skip a line.
        lines->Delete();
      } else {
        lines->Next();
      }
    }
    WriteRecordCount(*lines, count);
  }
  calculation.Delete();
  WriteRecordCount(calculation, Label2);
  // Another calculation may be current now, or none, so the totals are shown anew.
  ShowStoredTotals(TotalsLabels());
  calculation.Refresh();
  BitBtn2->SetEnabled(HasVisibleRecords(calculation));
}

// ---- the overview -------------------------------------------------------------------------

TForm57::TForm57() : TStoredCalcWindow(u"Form57", st::kForm57Caption, TStoredWindowKind::Overview) {
  SpeedButton1 = Top().AddSpeedButton(u"SpeedButton1", u"", st::kPrintHint);
  SetGlyph(*SpeedButton1, TGlyph::Printer);
  SpeedButton2 = Top().AddSpeedButton(u"SpeedButton2", u"", st::kFilterHint);
  SetGlyph(*SpeedButton2, TGlyph::Funnel);
  SpeedButton1->OnClick = [this](TObject*) { SpeedButton1Click(); };
  SpeedButton2->OnClick = [this](TObject*) { SpeedButton2Click(); };
  BuildBody({});
  DBNavigator1->BeforeAction = [this](TObject*, TNavigateBtn button) { DBNavigator1BeforeAction(button); };
  OnShow = [this](TObject*) { FormShow(); };
}

void TForm57::FormShow() {
  WriteCounts();
  DataModule2->tbl_Kalk->Refresh();
  ShowTotals();
}

void TForm57::DBNavigator1BeforeAction(TNavigateBtn Button) {
  // Only the refresh button is handled here; the others go on to the navigator's own action.
  if (Button != nbRefresh) return;
  {
    THourglass wait;
    RefreshCalculations();
    WriteRecordCount(*DataModule2->tbl_Kalk, Label2);
  }
  // The refresh has been done above for all four tables, so the navigator's own one is stopped.
  plat::dataset::Abort();
}

void TForm57::SpeedButton1Click() {
  // The callback runs while Kalk is limited to the current TCIKKSZ. PrepareSheet comes before the
  // preview because it fills the line counts the sheet shows; either step is left out while its
  // member is not set.
  PreviewCurrentRecordOnly(*DataModule2->tbl_Kalk, "TCIKKSZ", [this] {
    if (PrepareSheet) PrepareSheet();
    if (RecordSheet != nullptr) RecordSheet->Preview();
  });
}

void TForm57::SpeedButton2Click() {
  // Does nothing until FilterForm has been assigned.
  if (FilterForm != nullptr) FilterForm->ShowModal();
}

}  // namespace app
