// The search windows.
#include "app/windows/search/search_form.h"

#include <algorithm>
#include <string>

#include "app/data/record_count.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/masterdata/masterdata_texts.h"
#include "app/windows/search/search_texts.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/utf_text.h"
#include "platform/ui/application.h"

namespace app {

namespace mx = masterdata_texts;
namespace tx = search_texts;
using namespace plat::ui;
using D = TDataModule2;

namespace {

// Moving and refreshing only; the buttons that insert, edit, post or delete are left out, as the
// window is for finding records.
constexpr TNavButtonSet kSearchButtons = NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbRefresh});
// dgEditing is left out so that no cell opens for typing; MakeGrid sets the grid read-only as
// well.
constexpr TDBGridOptions kGridOptions = dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines;

// Layout.
constexpr int kMargin = 8;
constexpr int kKeyGap = 16;
constexpr int kRadioHeight = 20;
constexpr int kEditHeight = 22;
constexpr int kHeadingHeight = 22;
constexpr int kGridHeight = 260;
constexpr int kDetailGridHeight = 150;
constexpr int kClientWidth = 860;
// The calculation search shows this much and scrolls to the rest.
constexpr int kScrolledHeight = 600;
constexpr int kScrollBarWidth = 24;

// An edit wide enough for its longest key.
int EditWidth(int max_length) { return std::clamp(max_length * 7 + 30, 100, 300); }

std::u16string Str(std::u16string_view text) { return std::u16string(text); }

// The hourglass for its lifetime.
class THourGlass {
 public:
  THourGlass() { Screen->SetCursor(crHourGlass); }
  // Sets the default cursor whatever was shown before, so an inner object would end the hourglass
  // of an outer one. Being a destructor, it also runs when an exception leaves the block.
  ~THourGlass() { Screen->SetCursor(crDefault); }
  THourGlass(const THourGlass&) = delete;
  THourGlass& operator=(const THourGlass&) = delete;
};

// Builds the main grid and the detail grids alike. The columns are added in the descriptor's
// order, and ActivateKey relies on that when it finds a key's column by its number. The caller
// sets the bounds.
TDBGrid* MakeGrid(TWinControl* parent, const char16_t* name, plat::dataset::TDataSource* source,
                  std::u16string_view hint, const std::vector<TSearchColumn>& columns) {
  auto* grid = new TDBGrid(parent);
  grid->SetName(name);
  grid->SetDataSource(source);
  grid->SetOptions(kGridOptions);
  grid->SetReadOnly(true);
  grid->TitleFont().SetStyle(fsBold, true);
  grid->SetHint(Str(hint));
  grid->SetShowHint(true);
  for (const TSearchColumn& wanted : columns) {
    TColumn* column = grid->Columns().Add();
    column->SetFieldName(wanted.Field);
    column->Title().SetCaption(Str(wanted.Title));
    column->SetWidth(wanted.Width);
    if (wanted.Centred) column->SetAlignment(taCenter);
  }
  return grid;
}

// The keys of the products and of the materials.
std::vector<TSearchKey> ItemKeys(std::u16string_view error_caption) {
  // Each index has the name of the field it searches, and the order of the keys must match the
  // order of their grid columns from FirstKeyColumn on.
  return {{mx::kArticleNumber, "CIKKSZ", 20, error_caption},
          {mx::kCodeNumber, "KODSZ", 20, error_caption},
          {mx::kName, "MEGNEV", 40, error_caption}};
}

// The keys of the other-cost and of the income components.
std::vector<TSearchKey> ComponentKeys(std::u16string_view error_caption) {
  // Components have one identifier in place of the article and code numbers, hence two keys
  // instead of three.
  return {{mx::kIdentifier, "AZON", 20, error_caption}, {mx::kName, "MEGNEV", 40, error_caption}};
}

}  // namespace

// TPSZ takes column 0, so FirstKeyColumn is 1 and the keys CIKKSZ, KODSZ and MEGNEV fall on
// columns 1, 2 and 3. If a column is added or moved before them, the number has to change too, or
// ActivateKey colours the wrong columns.
const TSearchFormDesc kForm35Desc = {u"Form35",
                                     tx::kForm35Caption,
                                     tx::kProductCount,
                                     &D::tbl_T_Termek,
                                     &D::dsr_T_Termek,
                                     tx::kProductViewHint,
                                     tx::kProductGridHint,
                                     ItemKeys(tx::kProductSearchError),
                                     {
                                         {"TPSZ", tx::kProductServiceTitle, 85, true},
                                         {"CIKKSZ", mx::kArticleNumber, 105},
                                         {"KODSZ", mx::kCodeNumber, 105},
                                         {"MEGNEV", mx::kName, 230},
                                         {"TIP", mx::kType, 140},
                                         {"MEEGYS", mx::kUnit, 120},
                                         {"AFASZ", mx::kVat, 90},
                                         {"EA", mx::kOtherA, 280},
                                         {"EB", mx::kOtherB, 280},
                                         {"ARA", mx::kPrice1, 100},
                                         {"ARB", mx::kPrice2, 100},
                                         {"ARC", mx::kPrice3, 100},
                                         {"KALKDAT", mx::kCalcDate, 90},
                                     },
                                     1,
                                     {}};

// Has the same three keys as the products but its own error caption. APA stands before the key
// columns, so they start at 1 here too.
const TSearchFormDesc kForm36Desc = {u"Form36",
                                     tx::kForm36Caption,
                                     tx::kMaterialCount,
                                     &D::tbl_Anyag_Alk,
                                     &D::dsr_Anyag_Alk,
                                     tx::kMaterialViewHint,
                                     tx::kMaterialGridHint,
                                     ItemKeys(tx::kMaterialSearchError),
                                     {
                                         {"APA", tx::kMaterialPartTitle, 85},
                                         {"CIKKSZ", mx::kArticleNumber, 105},
                                         {"KODSZ", mx::kCodeNumber, 105},
                                         {"MEGNEV", mx::kName, 230},
                                         {"TIP", mx::kType, 140},
                                         {"MEEGYS", mx::kUnit, 120},
                                         {"EGYSAR", tx::kUnitPriceTitle, 100},
                                         {"EA", mx::kOtherA, 280},
                                         {"EB", mx::kOtherB, 280},
                                     },
                                     1,
                                     {}};

// No column precedes the keys: AZON is column 0 and MEGNEV column 1, so FirstKeyColumn is 0.
const TSearchFormDesc kForm37Desc = {u"Form37",
                                     tx::kForm37Caption,
                                     tx::kOtherCostCount,
                                     &D::tbl_E_Onkolts,
                                     &D::dsr_E_Onkolts,
                                     tx::kOtherCostViewHint,
                                     tx::kOtherCostGridHint,
                                     ComponentKeys(tx::kOtherCostSearchError),
                                     {
                                         {"AZON", mx::kIdentifier, 105},
                                         {"MEGNEV", mx::kName, 230},
                                         {"TIP", mx::kType, 140},
                                         {"MEEGYS", mx::kUnit, 120},
                                         {"EGYSAR", tx::kUnitPriceTitle, 100},
                                         {"EGYEB", mx::kOther, 280},
                                     },
                                     0,
                                     {}};

// The keys are placed as in kForm37Desc. X_MEEGYS stands right before OSSZEG and X_ONKSZAZ right
// before ONKSZAZ, so each pair reads together.
const TSearchFormDesc kForm38Desc = {u"Form38",
                                     tx::kForm38Caption,
                                     tx::kIncomeCount,
                                     &D::tbl_Jov_ossz,
                                     &D::dsr_Jov_ossz,
                                     tx::kIncomeViewHint,
                                     tx::kIncomeGridHint,
                                     ComponentKeys(tx::kIncomeSearchError),
                                     {
                                         {"AZON", mx::kIdentifier, 105},
                                         {"MEGNEV", mx::kName, 230},
                                         {"TIP", mx::kType, 140},
                                         {"MEEGYS", mx::kUnit, 120},
                                         {"X_MEEGYS", tx::kUnitPricedTitle, 80},
                                         {"OSSZEG", tx::kUnitAmountTitle, 100},
                                         {"X_ONKSZAZ", tx::kPercentageTitle, 80},
                                         {"ONKSZAZ", tx::kPercentTitle, 100},
                                         {"EGYEB", mx::kOther, 280},
                                     },
                                     0,
                                     {}};

// The one descriptor with details, which gives its window narrower grids, a fixed height and
// scrolling. KALKDAT is the fourth key, so it must stay the fourth column, at index 3 and ahead of
// TTIP.
const TSearchFormDesc kForm39Desc = {
    u"Form39",
    tx::kForm39Caption,
    tx::kCalculationCount,
    &D::tbl_Kalk,
    &D::dsr_Kalk,
    tx::kCalculationViewHint,
    tx::kCalculationGridHint,
    {{mx::kArticleNumber, "TCIKKSZ", 20, tx::kCalculationSearchError},
     {mx::kCodeNumber, "TKODSZ", 20, tx::kCalculationSearchError},
     {mx::kName, "TMEGNEV", 40, tx::kCalculationSearchErrorLower},
     {tx::kDateKey, "KALKDAT", 10, tx::kCalculationSearchErrorLower}},
    {
        {"TCIKKSZ", mx::kArticleNumber, 105},
        {"TKODSZ", mx::kCodeNumber, 105},
        {"TMEGNEV", mx::kName, 230},
        {"KALKDAT", mx::kCalcDate, 90},
        {"TTIP", mx::kType, 140},
        {"TMEEGYS", mx::kUnit, 120},
        {"OANYAGALK", tx::kMaterialCostTitle, 100},
        {"OEGYEBK", tx::kOtherCostTitle, 100},
        {"OSSZKOLTS", tx::kTotalCostTitle, 100},
        {"OJOVOSSZ", tx::kIncomeTitle, 100},
        {"ARA", mx::kPrice1, 100},
        {"ARB", mx::kPrice2, 100},
        {"ARC", mx::kPrice3, 100},
    },
    0,
    {{tx::kMaterialLinesHeading,
      &D::tbl_Kalk_Anyag_Alk,
      &D::dsr_Kalk_Anyag_Alk,
      {{"K_CIKKSZ", mx::kArticleNumber, 105},
       {"K_MEGNEV", mx::kName, 230},
       {"K_MEEGYS", mx::kUnit, 120},
       {"K_EGYSAR", mx::kUnitPrice, 100},
       {"K_FH_MENNY", tx::kUsedQuantityTitle, 100},
       {"K_FH_ERT", tx::kUsedValueTitle, 100}}},
     {tx::kOtherCostLinesHeading,
      &D::tbl_Kalk_E_Onk,
      &D::dsr_Kalk_E_Onk,
      {{"K_AZON", mx::kIdentifier, 105},
       {"K_MEGNEV", mx::kName, 230},
       {"K_MEEGYS", mx::kUnit, 120},
       {"K_EGYSAR", mx::kUnitPrice, 100},
       {"K_FH_MENNY", tx::kUsedQuantityTitle, 100},
       {"K_FH_ERT", tx::kUsedValueTitle, 100}}},
     {tx::kIncomeLinesHeading,
      &D::tbl_Kalk_Jov_ossz,
      &D::dsr_Kalk_Jov_ossz,
      {{"K_AZON", mx::kIdentifier, 105},
       {"K_MEGNEV", mx::kName, 230},
       {"K_MEEGYS", mx::kUnit, 120},
       {"K_EGYSOSSZ", tx::kLineUnitAmountTitle, 100},
       {"K_ONKSZAZ", tx::kLinePercentTitle, 100},
       {"K_FH_OSSZ", tx::kUsedAmountTitle, 100}}}}};

// desc_ is a reference and not a copy, so the descriptor must outlive the window; the ones above
// last until the program ends. DataModule2 must exist by now, because its data sources are read
// here to bind the navigator and the grids.
TSearchForm::TSearchForm(const TSearchFormDesc& desc)
    : TCountedWindow(desc.Name, desc.Caption, desc.CountCaption), desc_(desc) {
  TTopPanel& top = Top();
  BitBtn1 = top.AddButton(u"BitBtn1", mx::kFinish, mx::kFinishHint);
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
  BitBtn2 = top.AddButton(u"BitBtn2", tx::kView, desc.ViewHint);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  DBNavigator1 = top.AddNavigator(u"DBNavigator1", DataModule2->*desc.Source, kSearchButtons, true);
  // The handler runs before the button's own action, which lets DBNavigator1BeforeAction put its
  // own refresh in place of the navigator's.
  DBNavigator1->BeforeAction = [this](TObject*, TNavigateBtn button) { DBNavigator1BeforeAction(button); };
  // A count caption longer than its place moves the panel's buttons right.
  Label1->SetAutoSize(false);
  Label1->SetAutoSize(true);
  // The distance by which the label, with a margin after it, runs past the first button. A label
  // at 8 that is 260 wide, with the button at 250, gives 8 + 260 + 8 - 250 = 26; zero or less
  // means that it fits.
  const int extra = Label1->Left() + Label1->Width() + kMargin - BitBtn1->Left();
  if (extra > 0) {
    for (TControl* control : Panel1->Controls()) {
      // Everything but the two labels moves by the same distance, so the gaps between the buttons
      // and the navigator stay as they were.
      if (control != Label1 && control != Label2) control->SetLeft(control->Left() + extra);
    }
  }

  // The keys side by side: each radio button over its edit.
  int left = kMargin;
  const int radio_top = top.Bottom() + kMargin;
  const int edit_top = radio_top + kRadioHeight + 2;
  for (size_t i = 0; i < desc.Keys.size(); ++i) {
    const TSearchKey& key = desc.Keys[i];
    const int number = static_cast<int>(i) + 1;
    // Twenty characters give 20 * 7 + 30 = 170 pixels and ten give 100; forty would give 310 and
    // are held to 300.
    const int width = EditWidth(key.MaxLength);
    auto* radio = new TRadioButton(this);
    radio->SetName(u"RadioButton" + plat::os::Utf8ToUtf16(std::to_string(number)));
    radio->SetCaption(Str(key.Caption));
    radio->SetBounds(left, radio_top, width, kRadioHeight);
    // The index is captured by value, as the loop variable is gone by the time of a click. It
    // selects the same key in RadioButtons, Edits and desc_.Keys, so the three must stay in step.
    radio->OnClick = [this, i](TObject*) { RadioButtonClick(static_cast<int>(i)); };
    RadioButtons.push_back(radio);
    auto* edit = new TEdit(this);
    edit->SetName(u"Edit" + plat::os::Utf8ToUtf16(std::to_string(number)));
    edit->SetMaxLength(key.MaxLength);
    edit->SetBounds(left, edit_top, width, kEditHeight);
    edit->OnChange = [this, i](TObject*) { EditChange(static_cast<int>(i)); };
    Edits.push_back(edit);
    // For keys of 20, 20 and 40 characters the edits start at 8, 194 and 380: each step is a width
    // of 170 plus the gap of 16.
    left += width + kKeyGap;
  }

  int next_top = edit_top + kEditHeight + kMargin;
  // A scrolled window keeps room for its vertical scroll bar.
  const int grid_width = kClientWidth - 2 * kMargin - (desc.Details.empty() ? 0 : kScrollBarWidth);
  DBGrid1 = MakeGrid(this, u"DBGrid1", DataModule2->*desc.Source, desc.GridHint, desc.Columns);
  // The width is 860 - 16 = 844 pixels, or 820 in a window with details.
  DBGrid1->SetBounds(kMargin, next_top, grid_width, kGridHeight);
  DBGrid1->OnDblClick = [this](TObject*) { BitBtn2Click(); };
  next_top += kGridHeight + kMargin;

  for (size_t i = 0; i < desc.Details.size(); ++i) {
    const TSearchDetail& detail = desc.Details[i];
    // The numbers in the names go on from the controls already there: DBGrid1 is the main grid,
    // and Label1 and Label2 belong to the top panel. So the first detail gets DBGrid2 and Label3,
    // the third DBGrid4 and Label5.
    const std::u16string number = plat::os::Utf8ToUtf16(std::to_string(i + 2));
    auto* heading = new TLabel(this);
    heading->SetName(u"Label" + plat::os::Utf8ToUtf16(std::to_string(i + 3)));
    heading->SetCaption(Str(detail.Heading));
    heading->Font().SetStyle(fsBold, true);
    heading->SetBounds(kMargin, next_top + 2, 300, 16);
    DetailHeadings.push_back(heading);
    next_top += kHeadingHeight;
    TDBGrid* grid = MakeGrid(this, (u"DBGrid" + number).c_str(), DataModule2->*detail.Source, desc.GridHint,
                             detail.Columns);
    grid->SetBounds(kMargin, next_top, grid_width, kDetailGridHeight);
    DetailGrids.push_back(grid);
    // With its heading, each detail takes 22 + 150 + 8 = 180 pixels.
    next_top += kDetailGridHeight + kMargin;
  }

  if (desc.Details.empty()) {
    SetClientSize(kClientWidth, next_top);
  } else {
    // Below the top panel the keys and the main grid take 328 pixels and three details another
    // 540. That is 868 against a height of 600, so FormShow turns scrolling on for this window.
    SetClientSize(kClientWidth, kScrolledHeight);
  }
  OnShow = [this](TObject*) { FormShow(); };
}

void TSearchForm::WriteCount() { WriteRecordCount(Table(), Label2); }

// Runs at each showing, so the window starts over on the first key whatever was searched before.
// The count is written anew as well, since records may have come or gone in the meantime.
void TSearchForm::FormShow() {
  WriteCount();
  if (!desc_.Details.empty()) SetAutoScroll(true);
  ActivateKey(0);
}

void TSearchForm::RadioButtonClick(int key) { ActivateKey(key); }

void TSearchForm::ActivateKey(int key) {
  // Checking the radio button by code runs its click handler: that one
  // call does the work.
  if (activating_) return;
  activating_ = true;
  try {
    RadioButtons[key]->SetChecked(true);
    // An edit that held text runs its search with the empty text on the
    // index still in force before the new index is set.
    Edits[key]->SetText(u"");
    Edits[key]->SetColor(clInfoBk);
    Edits[key]->SetEnabled(true);
    // A text wiped here runs EditChange too, as activating_ holds back only the radio buttons. The
    // loop therefore has to finish before the index changes.
    for (size_t i = 0; i < Edits.size(); ++i) {
      if (static_cast<int>(i) == key) continue;
      RadioButtons[i]->SetChecked(false);
      Edits[i]->SetText(u"");
      Edits[i]->SetColor(clWhite);
      // Just one index is in force at a time, so only the edit that belongs to it may take text.
      Edits[i]->SetEnabled(false);
    }
    active_ = key;
    // The emptied edits have run their searches by now, so no search meant for the old key meets
    // the new index.
    Table().SetIndexName(desc_.Keys[key].IndexName);
    for (size_t i = 0; i < desc_.Keys.size(); ++i) {
      // For the products, key 2 (MEGNEV) is column 1 + 2 = 3. The grid must have at least
      // FirstKeyColumn plus the number of keys as columns; columns outside that range keep their
      // colour.
      TColumn* column = DBGrid1->Columns()[desc_.FirstKeyColumn + static_cast<int>(i)];
      column->SetColor(static_cast<int>(i) == key ? clInfoBk : clWhite);
    }
  } catch (...) {
    // Cleared on failure as well; otherwise every later click would return at once and the key
    // could no longer be changed. The exception itself goes on to the caller.
    activating_ = false;
    throw;
  }
  activating_ = false;
}

// Runs when the text changes, by typing or by code, and looks it up in the index in force, which
// ActivateKey keeps matched to the enabled edit. In plain text order, with the keys AB10 and AC20,
// typing AC stops at AC20, and so does AB5, which sorts after AB10.
void TSearchForm::EditChange(int key) {
  const std::string text = plat::os::Utf16ToUtf8(Edits[key]->Text());
  try {
    Table().FindNearest({plat::dataset::Variant(text)});
  } catch (const plat::dataset::EDatabaseError&) {
    // Database errors alone become a message, under the caption of the key that was searched;
    // other exceptions pass through. The typed text stays in the edit.
    Say(mx::kSearchError, desc_.Keys[key].ErrorCaption);
  }
}

void TSearchForm::DBNavigator1BeforeAction(TNavigateBtn Button) {
  // The moving buttons go on to the navigator's own action.
  if (Button != nbRefresh) return;
  {
    // The inner block ends the hourglass before Abort leaves the method. If a refresh throws, the
    // cursor is restored too, and the exception stops the navigator in place of Abort.
    THourGlass wait;
    Table().Refresh();
    // The main table goes first, as the line tables follow its current record. Without details the
    // loop does nothing.
    for (const TSearchDetail& detail : desc_.Details) (DataModule2->*detail.Table)->Refresh();
    WriteCount();
  }
  // Abort raises the silent exception known from the VCL: it stops the navigator from refreshing a
  // second time and shows no message.
  plat::dataset::Abort();
}

void TSearchForm::BitBtn1Click() { Close(); }

void TSearchForm::BitBtn2Click() {
  // ViewForm starts as null and is not set in this class, so whoever makes the windows has to
  // assign it before the button has any effect.
  if (ViewForm != nullptr) ViewForm->ShowModal();
}

}  // namespace app
