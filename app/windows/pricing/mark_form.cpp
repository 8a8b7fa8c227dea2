// The marking windows.
#include "app/windows/pricing/mark_form.h"

#include "app/data/record_count.h"
#include "app/windows/overview/button_glyphs.h"
#include "app/windows/pricing/pricing_texts.h"
#include "app/windows/pricing/product_marks.h"
#include "app/windows/pricing/wait_cursor.h"
#include "platform/dataset/exceptions.h"

namespace app {

namespace tx = pricing_texts;
using namespace plat::ui;

// The last value decides whether the window gets a filter button: this one has none, Form74 has
// one.
const TMarkFormDesc kForm72Desc = {u"Form72", tx::kForm72Caption, false};
const TMarkFormDesc kForm74Desc = {u"Form74", tx::kForm74Caption, true};

namespace {

// Color clWindow means that the column keeps the grid's own colour; the constructor sets a colour
// only for other values.
struct TMarkColumn {
  std::u16string_view Title;
  const char* Field;
  int Width;
  bool Centred;
  TColor Color;
};

// The order here is the order on screen, and kKeyColumns refers to these entries by position, so
// inserting or moving a column means adjusting the numbers there.
const TMarkColumn kMarkColumns[] = {
    {tx::kColProductFlag, "TPSZ", 85, true, clWindow},
    {tx::kColArticle, "CIKKSZ", 105, false, clWindow},
    {tx::kColCode, "KODSZ", 105, false, clWindow},
    {tx::kColName, "MEGNEV", 230, false, clWindow},
    {tx::kColType, "TIP", 140, false, clWindow},
    {tx::kColUnit, "MEEGYS", 120, true, clWindow},
    {tx::kColVat, "AFASZ", 90, true, clWindow},
    {tx::kColOtherA, "EA", 280, false, clWindow},
    {tx::kColOtherB, "EB", 280, false, clWindow},
    {tx::kColPrice1, "ARA", 100, true, clInactiveCaption},
    {tx::kColPrice2, "ARB", 100, true, clInactiveCaption},
    {tx::kColPrice3, "ARC", 100, true, clInactiveCaption},
    {tx::kColCalcDate, "KALKDAT", 90, true, clMoneyGreen},
};

// The index whose key a grid column shows, by column number.
struct TKeyColumnOf {
  const char* IndexName;
  int Column;
};
// Columns count from 0, so TPSZ is 0 and the keys CIKKSZ, KODSZ and MEGNEV are 1, 2 and 3.
constexpr TKeyColumnOf kKeyColumns[] = {{"CIKKSZ", 1}, {"KODSZ", 2}, {"MEGNEV", 3}};

// Neither dgEditing nor dgRowSelect is included: cells open no editor, and the selection covers a
// single cell, so the rest of a marked row keeps its mark colour.
constexpr TDBGridOptions kMarkGridOptions =
    dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs;

// A mark row's background: money green (red 192, green 220, blue 192). Its
// selected cell, whose text is drawn in the highlight's white, turns a dark
// green instead, on which that white stays readable.
constexpr TColor kMarkedColor = clMoneyGreen;
constexpr TColor kMarkedSelectedColor = clGreen;

TVazTable& Products() { return *DataModule2->tbl_T_Termek; }

}  // namespace

// Builds the top panel first, then widens two of its controls, and only then sizes the window,
// because the window's width depends on where the last button ends up.
TMarkForm::TMarkForm(const TMarkFormDesc& desc) : TCountedWindow(desc.Name, desc.Caption, tx::kStoredProducts) {
  TTopPanel& top = Top();
  BitBtn2 = top.AddButton(u"BitBtn2", tx::kToggle, tx::kToggleHint);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  DBNavigator1 = top.AddNavigator(u"DBNavigator1", DataModule2->dsr_T_Termek,
                                  NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbRefresh}), true);
  DBNavigator1->BeforeAction = [this](TObject*, TNavigateBtn button) { DBNavigator1BeforeAction(button); };
  if (desc.FilterButton) {
    SpeedButton1 = top.AddSpeedButton(u"SpeedButton1", u"", tx::kFilterHint);
    SetGlyph(*SpeedButton1, TGlyph::Funnel);
    SpeedButton1->OnClick = [this](TObject*) { SpeedButton1Click(); };
  }
  BitBtn1 = top.AddButton(u"BitBtn1", tx::kFinish, tx::kFinishHint);
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };

  // Room for the whole count caption and the toggle's caption: what stands
  // right of a widened control moves right.
  auto widen = [this](TControl* control, int width) {
    // With a control 100 wide and a wanted width of 140, extra is 40, and each panel control whose
    // left edge lies further right moves by 40. A control already wide enough is left alone, so
    // nothing is ever narrowed.
    const int extra = width - control->Width();
    if (extra <= 0) return;
    for (TControl* other : Panel1->Controls()) {
      if (other != control && other->Left() > control->Left()) other->SetLeft(other->Left() + extra);
    }
    control->SetWidth(width);
  };
  // Measures the caption by switching autosizing on briefly, then restores the given width.
  // Without that restoring, widen would find no difference and the neighbours would stay where
  // they are, under the longer label.
  Label1->SetAutoSize(false);
  const int given = Label1->Width();
  Label1->SetAutoSize(true);
  const int wanted = Label1->Width();
  Label1->SetAutoSize(false);
  Label1->SetWidth(given);
  widen(Label1, wanted);
  widen(BitBtn2, 140);

  DBGrid1 = new TDBGrid(this);
  DBGrid1->SetName(u"DBGrid1");
  DBGrid1->SetDataSource(DataModule2->dsr_T_Termek);
  DBGrid1->SetOptions(kMarkGridOptions);
  DBGrid1->SetReadOnly(true);
  DBGrid1->TitleFont().SetStyle(fsBold, true);
  DBGrid1->TitleFont().SetColor(clNavy);
  DBGrid1->Font().SetColor(clBlue);
  DBGrid1->SetHint(std::u16string(tx::kMarkGridHint));
  DBGrid1->SetShowHint(true);
  for (const TMarkColumn& wanted : kMarkColumns) {
    TColumn* column = DBGrid1->Columns().Add();
    column->SetFieldName(wanted.Field);
    column->Title().SetCaption(std::u16string(wanted.Title));
    column->SetWidth(wanted.Width);
    if (wanted.Centred) {
      column->SetAlignment(taCenter);
      column->Title().SetAlignment(taCenter);
    }
    if (wanted.Color != clWindow) column->SetColor(wanted.Color);
  }
  DBGrid1->SetAlign(alClient);
  // With default drawing off, cells are painted by the handler set next, which must itself call
  // DefaultDrawColumnCell or they stay without text.
  DBGrid1->SetDefaultDrawing(false);
  DBGrid1->OnDrawColumnCell = [this](TObject*, const TRect& rect, int data_col, TColumn* column,
                                     TGridDrawState state) { DBGrid1DrawColumnCell(rect, data_col, column, state); };
  DBGrid1->OnDblClick = [this](TObject*) { BitBtn2Click(); };
  // Leaves 8 pixels right of the finish button but never goes below 616: a button at 600 that is
  // 90 wide gives 698, while one at 500 gives 598 and the width stays 616.
  SetClientSize(std::max(616, BitBtn1->Left() + BitBtn1->Width() + 8), 448);

  OnShow = [this](TObject*) { FormShow(); };
}

// Runs at each showing, so the count and the coloured key column follow changes made while the
// window was closed.
void TMarkForm::FormShow() {
  WriteRecordCount(Products(), Label2);
  const std::string& index = Products().IndexName();
  const TKeyColumnOf* chosen = nullptr;
  for (const TKeyColumnOf& key : kKeyColumns) {
    if (index == key.IndexName) chosen = &key;
  }
  // An index that is not in the list leaves the column colours as they were.
  if (chosen == nullptr) return;
  for (const TKeyColumnOf& key : kKeyColumns) {
    // Comparing addresses works because both loops walk the same array by reference. With index
    // KODSZ, column 2 gets the info colour and columns 1 and 3 turn white.
    DBGrid1->Columns()[key.Column]->SetColor(&key == chosen ? clInfoBk : clWhite);
  }
}

void TMarkForm::BitBtn2Click() {
  ToggleMark(Products());
  // The mark colours a whole row, so the grid is repainted in full rather than just the field that
  // changed.
  DBGrid1->Invalidate();
}

void TMarkForm::DBGrid1DrawColumnCell(const TRect& Rect, int DataCol, TColumn* Column, TGridDrawState State) {
  // While a data-aware grid draws a row, the table's fields give that row's record, so this tests
  // the row being painted and not the user's current one. Unmarked rows keep the brush the grid
  // has prepared.
  if (IsMarkText(Products().FieldByName(std::string(kMarkField))->AsString())) {
    DBGrid1->Canvas().Brush().SetColor((State & gdSelected) ? kMarkedSelectedColor : kMarkedColor);
  }
  DBGrid1->DefaultDrawColumnCell(Rect, DataCol, Column, State);
}

// Buttons other than refresh pass through to the navigator's normal action.
void TMarkForm::DBNavigator1BeforeAction(TNavigateBtn Button) {
  if (Button != nbRefresh) return;
  {
    // The inner block limits the wait cursor to the refresh and the count, so it ends before Abort
    // leaves the method.
    THourGlassCursor wait;
    Products().Refresh();
    WriteRecordCount(Products(), Label2);
  }
  // Raises the silent abort exception, which stops the navigator from doing its own refresh after
  // this one. Code placed below this call would not run.
  plat::dataset::Abort();
}

void TMarkForm::SpeedButton1Click() {
  if (FilterForm != nullptr) FilterForm->ShowModal();
}

void TMarkForm::BitBtn1Click() { Close(); }

}  // namespace app
