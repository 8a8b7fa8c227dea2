// The line windows of a new calculation.
#include "app/windows/calculation/line_form.h"

#include "app/calc/calculation_rules.h"
#include "app/calc/number_text.h"
#include "app/data/record_count.h"
#include "app/windows/calculation/calculation_layout.h"
#include "app/windows/calculation/calculation_texts.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/masterdata/masterdata_windows.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = calculation_texts;
using namespace plat::ui;
using D = TDataModule2;
using plat::os::Utf16ToUtf8;
using plat::os::Utf8ToUtf16;

namespace {

// Drives twelve line windows from one class and one constant descriptor each: three kinds of line,
// to add or to change, on a new or a stored calculation. Typing in a search box moves the master
// table, and the registered preview then brings the name, value or income mode up to date from the
// row reached. Storing checks the boxes, makes sure the master stands on the named row, reads the
// numbers and only then opens and writes the work row. The master's current row is thus the state
// that search, preview and storing share.
const std::vector<TLineColumn> kMaterialColumns = {
    {"CIKKSZ", tx::kArticleNumber, 110}, {"MEGNEV", tx::kName, 220},  {"TIP", tx::kType, 120},
    {"MEEGYS", tx::kUnit, 110},           {"EGYSAR", tx::kUnitPrice, 85}, {"EA", tx::kOtherA, 120},
    {"EB", tx::kOtherB, 120}};
const std::vector<TLineColumn> kComponentColumns = {
    {"AZON", tx::kIdentifier, 110}, {"MEGNEV", tx::kName, 220},      {"TIP", tx::kType, 120},
    {"MEEGYS", tx::kUnit, 110},      {"EGYSAR", tx::kUnitPrice, 85}, {"EGYEB", tx::kOther, 180}};
// An income component is worth its amount per unit or a percent of the
// self-cost: the grid shows both (the unit price field of the income table
// is never filled).
const std::vector<TLineColumn> kIncomeColumns = {
    {"AZON", tx::kIdentifier, 110},
    {"MEGNEV", tx::kName, 220},
    {"TIP", tx::kType, 120},
    {"MEEGYS", tx::kUnit, 110},
    {"OSSZEG", tx::kUnitPrice, 85},
    {"ONKSZAZ", tx::kSelfCostPercentShort, 70},
    {"EGYEB", tx::kOther, 180}};

// The descriptors hold these functions instead of window pointers because they are built during
// static initialisation; the global is read only when the button or the grid asks for the window.
TForm* MaterialEntry() { return Form6; }
TForm* MaterialView() { return Form17; }
TForm* OtherCostEntry() { return Form12; }
TForm* OtherCostView() { return Form20; }
TForm* IncomeEntry() { return Form14; }
TForm* IncomeView() { return Form22; }

// The values follow the member order of TLineFormDesc, so a member added in the middle there must
// be added here and in the two functions below. Stored is left at its default, false. The column
// list is copied, which is why the lists must stay defined above the descriptors: statics of one
// file are initialised from top to bottom.
TLineFormDesc Material(const char16_t* name, std::u16string_view caption, bool modify, int order) {
  return {name,
          caption,
          TLineKind::Material,
          modify,
          order,
          &D::tbl_Anyag_Alk,
          &D::dsr_Anyag_Alk,
          &D::tbl_Kalk_Anyag_Alk_tmp,
          "CIKKSZ",
          tx::kArticleNumber,
          tx::kMaterialSearchCaption,
          tx::kMaterialNameSearchCaption,
          tx::kNoMaterialChosen,
          tx::kMaterialNameNotFound,
          tx::kMaterialEntryHint,
          tx::kMaterialLineStoreHint,
          tx::kMaterialGridHint,
          kMaterialColumns,
          &MaterialEntry,
          &MaterialView};
}

TLineFormDesc OtherCost(const char16_t* name, std::u16string_view caption, bool modify, int order) {
  return {name,
          caption,
          TLineKind::OtherCost,
          modify,
          order,
          &D::tbl_E_Onkolts,
          &D::dsr_E_Onkolts,
          &D::tbl_Kalk_E_Onk_tmp,
          "AZON",
          tx::kIdentifier,
          tx::kOtherCostSearchCaption,
          tx::kOtherCostNameSearchCaption,
          tx::kNoOtherCostChosen,
          tx::kOtherCostNameNotFound,
          tx::kOtherCostEntryHint,
          tx::kOtherCostLineStoreHint,
          tx::kOtherCostGridHint,
          kComponentColumns,
          &OtherCostEntry,
          &OtherCostView};
}

TLineFormDesc IncomeLine(const char16_t* name, std::u16string_view caption, bool modify, int order) {
  return {name,
          caption,
          TLineKind::Income,
          modify,
          order,
          &D::tbl_Jov_ossz,
          &D::dsr_Jov_ossz,
          &D::tbl_Kalk_Jov_ossz_tmp,
          "AZON",
          tx::kIdentifier,
          tx::kIncomeSearchCaption,
          tx::kIncomeNameSearchCaption,
          tx::kNoIncomeChosen,
          tx::kIncomeNameNotFound,
          tx::kIncomeEntryHint,
          tx::kIncomeLineStoreHint,
          tx::kIncomeGridHint,
          kIncomeColumns,
          &IncomeEntry,
          &IncomeView};
}

constexpr int kMargin = 8;
constexpr int kGridHeight = 220;
// Only moving and refreshing are offered; the master's rows are not inserted, edited or deleted
// from the navigator.
constexpr TNavButtonSet kNavigatorButtons = NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbRefresh});

bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// Digits and decimal commas only.
bool DigitsAndCommas(std::u16string_view text) {
  // Looks at characters, not at the form of a number: an empty text, a lone comma and "1,2,3" all
  // pass. Callers test for emptiness themselves and leave the rest to the number conversion.
  for (char16_t ch : text)
    if (!IsDigit(ch) && ch != u',') return false;
  return true;
}

std::u16string Text(std::u16string_view text) { return std::u16string(text); }

TEdit* LineEdit(TWinControl* parent, const char16_t* name, int left, int top, int width) {
  auto* edit = PlaceEdit(parent, name, left, top, width);
  edit->SetColor(clInfoBk);
  return edit;
}

TRadioButton* Radio(TWinControl* parent, const char16_t* name, std::u16string_view caption, int left, int top,
                    int width) {
  auto* radio = new TRadioButton(parent);
  radio->SetName(name);
  radio->SetCaption(Text(caption));
  radio->SetBounds(left, top, width, 20);
  return radio;
}

}  // namespace

// The handlers' order of each master: the add window first, then the
// modify window; the windows of a stored calculation come after them.
const TLineFormDesc kForm18Desc = Material(u"Form18", tx::kForm18Caption, false, 10);
const TLineFormDesc kForm23Desc = Material(u"Form23", tx::kForm23Caption, true, 20);
const TLineFormDesc kForm19Desc = OtherCost(u"Form19", tx::kForm19Caption, false, 10);
const TLineFormDesc kForm24Desc = OtherCost(u"Form24", tx::kForm24Caption, true, 20);
const TLineFormDesc kForm21Desc = IncomeLine(u"Form21", tx::kForm21Caption, false, 10);
const TLineFormDesc kForm25Desc = IncomeLine(u"Form25", tx::kForm25Caption, true, 20);

namespace {

// A window of a stored calculation: the same member of the family on the
// detail table; every kind shows the material window's store hint.
TLineFormDesc StoredLine(TLineFormDesc desc, TVazTable* TDataModule2::*lines) {
  // The master, columns, key and search texts stay those of the kind. Stored is what makes
  // WriteRow take the calculation's own fields and leave out the session id.
  desc.Work = lines;
  desc.StoreHint = tx::kMaterialLineStoreHint;
  desc.Stored = true;
  return desc;
}

}  // namespace

const TLineFormDesc kForm27Desc =
    StoredLine(Material(u"Form27", tx::kForm18Caption, false, 30), &D::tbl_Kalk_Anyag_Alk);
const TLineFormDesc kForm30Desc = StoredLine(Material(u"Form30", tx::kForm23Caption, true, 40), &D::tbl_Kalk_Anyag_Alk);
const TLineFormDesc kForm28Desc = StoredLine(OtherCost(u"Form28", tx::kForm19Caption, false, 30), &D::tbl_Kalk_E_Onk);
const TLineFormDesc kForm31Desc = StoredLine(OtherCost(u"Form31", tx::kForm24Caption, true, 40), &D::tbl_Kalk_E_Onk);
const TLineFormDesc kForm29Desc =
    StoredLine(IncomeLine(u"Form29", tx::kForm21Caption, false, 30), &D::tbl_Kalk_Jov_ossz);
const TLineFormDesc kForm32Desc =
    StoredLine(IncomeLine(u"Form32", tx::kForm25Caption, true, 40), &D::tbl_Kalk_Jov_ossz);

TLineForm::TLineForm(const TLineFormDesc& desc)
    : TCountedWindow(desc.Name, desc.Caption, tx::kStoredRecordCount), desc_(desc) {
  // The data module must exist by now, since its pointer is followed here. The window keeps a
  // reference to the descriptor, not a copy, so the descriptor has to outlive it, as the constants
  // above do.
  plat::dataset::TDataSource* source = DataModule2->*desc.MasterSource;

  TTopPanel& top = Top();
  DBNavigator1 = top.AddNavigator(u"DBNavigator1", source, kNavigatorButtons, true);
  SpeedButton1 = top.AddSpeedButton(u"SpeedButton1", tx::kEntryButton, desc.EntryHint);
  BitBtn2 = top.AddButton(u"BitBtn2", tx::kStore, desc.StoreHint);
  BitBtn1 = top.AddButton(u"BitBtn1", tx::kFinish, tx::kFinishHint);
  DBNavigator1->BeforeAction = [this](TObject*, TNavigateBtn button) { DBNavigator1BeforeAction(button); };
  SpeedButton1->OnClick = [this](TObject*) { SpeedButton1Click(); };
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };

  // The search: by number or identifier, or by name.
  auto* search = new TPanel(this);
  search->SetName(u"Panel2");
  // The width of 10 is provisional: the real one is known only after the grid's columns have been
  // added up, and is set below.
  search->SetBounds(0, top.Bottom(), 10, 60);
  RadioButton1 = Radio(search, u"RadioButton1", desc.KeyCaption, kMargin, 8, 110);
  Edit1 = LineEdit(search, u"Edit1", 124, 7, 200);
  Edit1->SetMaxLength(20);
  Edit1->SetHint(Text(tx::kNumberSearchHint));
  Edit1->SetShowHint(true);
  RadioButton2 = Radio(search, u"RadioButton2", tx::kName, kMargin, 34, 110);
  Edit2 = LineEdit(search, u"Edit2", 124, 33, 320);
  Edit2->SetMaxLength(40);
  Edit2->SetHint(Text(tx::kNameSearchHint));
  Edit2->SetShowHint(true);
  RadioButton1->OnClick = [this](TObject*) { RadioButton1Click(); };
  RadioButton2->OnClick = [this](TObject*) { RadioButton2Click(); };
  Edit1->OnChange = [this](TObject*) { Edit1Change(); };
  Edit2->OnChange = [this](TObject*) { Edit2Change(); };

  const int grid_top = top.Bottom() + 64;
  DBGrid1 = new TDBGrid(this);
  DBGrid1->SetName(u"DBGrid1");
  DBGrid1->SetDataSource(source);
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetHint(Text(desc.GridHint));
  DBGrid1->SetShowHint(true);
  DBGrid1->TitleFont().SetStyle(fsBold, true);
  int width = 0;
  for (const TLineColumn& c : desc.Columns) {
    TColumn* column = DBGrid1->Columns().Add();
    column->SetFieldName(c.Field);
    column->Title().SetCaption(Text(c.Title));
    column->SetWidth(c.Width);
    width += c.Width;
  }
  // The 40 extra pixels leave room beside the columns. The material columns add up to 885, which
  // gives a window 925 wide and a grid of 909 between the margins; the minimum of 640 applies only
  // when the columns total less than 600.
  const int client_width = std::max(width + 40, 640);
  DBGrid1->SetBounds(kMargin, grid_top, client_width - 2 * kMargin, kGridHeight);
  DBGrid1->OnDblClick = [this](TObject*) { DBGrid1DblClick(); };
  search->SetWidth(client_width);

  // The line: name, quantity, value (and for income lines the two choices
  // and the percent).
  const bool income = Income();
  auto* line = new TPanel(this);
  line->SetName(u"Panel3");
  const int line_top = grid_top + kGridHeight + kMargin;
  line->SetBounds(0, line_top, client_width, income ? 104 : 56);
  // Income lines need room for a radio button before the quantity: the name box ends at 328, the
  // button runs from 338 to 358 and the quantity box starts at 360.
  const int quantity_left = income ? 360 : 340;
  PlaceLabel(line, tx::kName, kMargin, 6, 320);
  PlaceLabel(line, income ? tx::kUsedQuantityShort : tx::kUsedQuantity, quantity_left, 6, 120);
  PlaceLabel(line, income ? tx::kUsedValueShort : tx::kUsedValue, quantity_left + 130, 6, 140);
  Edit3 = LineEdit(line, u"Edit3", kMargin, 24, 320);
  Edit3->SetMaxLength(40);
  if (income) RadioButton3 = Radio(line, u"RadioButton3", u"", quantity_left - 22, 25, 20);
  MaskEdit1 = new TMaskEdit(line);
  MaskEdit1->SetName(u"MaskEdit1");
  // Up to six digits, a comma and two decimals, nine characters in all, so 999999,99 is the
  // largest entry. The 1 keeps the comma in the text, which is why an empty box reads as a lone
  // comma after trimming.
  MaskEdit1->SetEditMask(u"999999,99;1;_");
  MaskEdit1->SetMaxLength(9);
  MaskEdit1->SetColor(clInfoBk);
  MaskEdit1->SetBounds(quantity_left, 24, 120, 22);
  MaskEdit1->OnExit = [this](TObject*) { MaskEdit1Exit(); };
  Edit4 = LineEdit(line, u"Edit4", quantity_left + 130, 24, 140);
  if (income) {
    RadioButton4 = Radio(line, u"RadioButton4", u"", quantity_left - 22, 67, 20);
    PlaceLabel(line, tx::kSelfCostPercent, quantity_left, 50, 140);
    Edit5 = LineEdit(line, u"Edit5", quantity_left, 66, 120);
    // The percent a component brings is replaced by what is typed, not
    // added to: the box is taken whole when the focus comes to it.
    Edit5->OnEnter = [this](TObject*) { Edit5->SelectAll(); };
    // Both choices share one handler, which looks at which button is checked instead of at who
    // called it.
    RadioButton3->OnClick = [this](TObject*) { RadioButton3Click(); };
    RadioButton4->OnClick = [this](TObject*) { RadioButton3Click(); };
  }
  SetClientSize(client_width, line_top + (income ? 104 : 56) + kMargin);

  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction& action) { FormClose(action); };
  // Registered last, because a scroll of the master may call PreviewLine, which uses the boxes
  // made above.
  RegisterLinePreview(income ? TPreviewMaster::Income
                             : desc.Kind == TLineKind::Material ? TPreviewMaster::Materials
                                                                : TPreviewMaster::OtherCosts,
                      desc.PreviewOrder, this);
}

// Without this the next scroll of the master would call a window that is already freed.
TLineForm::~TLineForm() { UnregisterLinePreview(this); }

// While a modify window is being shown, a search box that held text moves
// the master and the preview replaces the prepared texts; an add window
// fills its boxes itself at the end of showing.
bool TLineForm::PreviewShowing() const { return Showing() || (in_show_ && desc_.Modify); }

// ---- showing and searching ----------------------------------------------------------------

void TLineForm::FormShow() {
  // Set before anything below can move the master, so that PreviewShowing already answers true for
  // a modify window that is not yet visible.
  in_show_ = true;
  try {
    WriteRecordCount(Master(), Label2);
    RadioButton1->SetChecked(true);
    // Called directly, so the boxes and columns are coloured for the key search whether or not
    // checking the button raises a click.
    ColourSearch(true);
    // A modify window keeps the texts its caller put in the boxes before showing it; an add window
    // starts empty.
    if (!desc_.Modify) {
      Edit3->SetText(u"");
      MaskEdit1->SetText(u"");
      Edit4->SetText(u"");
      if (Income()) Edit5->SetText(u"");
    }
    // Emptying a search box that held text searches its first row.
    Edit1->SetText(u"");
    // Where both boxes held text, this search runs second, so the master ends up in name order.
    Edit2->SetText(u"");
    // Read only after the searches above, which may have moved the master; taken earlier, the name
    // and income mode could belong to another row.
    if (!desc_.Modify) {
      Edit3->SetText(Utf8ToUtf16(Master().FieldByName("MEGNEV")->AsString()));
      if (Income()) SetIncomeModeFromMaster();
    }
    SetActiveControl(Edit1);
  } catch (...) {
    // Left set, the flag would make a modify window that failed to open count as showing, and
    // later scrolls would write into its boxes.
    in_show_ = false;
    throw;
  }
  in_show_ = false;
}

void TLineForm::FormClose(TCloseAction&) { in_show_ = false; }

void TLineForm::ColourSearch(bool by_key) {
  Edit1->SetEnabled(by_key);
  Edit1->SetColor(by_key ? clInfoBk : clWindow);
  Edit2->SetEnabled(!by_key);
  Edit2->SetColor(by_key ? clWindow : clInfoBk);
  // Columns 0 and 1 are coloured by position, so each column list must begin with the key and then
  // the name.
  DBGrid1->Columns()[0]->SetColor(by_key ? clInfoBk : clWhite);
  DBGrid1->Columns()[1]->SetColor(by_key ? clWhite : clInfoBk);
}

void TLineForm::RadioButton1Click() {
  if (RadioButton1->Checked()) ColourSearch(true);
}

void TLineForm::RadioButton2Click() {
  if (RadioButton2->Checked()) ColourSearch(false);
}

void TLineForm::SearchBy(const char* index, const std::u16string& text) {
  try {
    // FindNearest works on the current index, so that is chosen first. It needs no exact match:
    // typing 12 moves to the first key that is not below 12. The error is reported here and goes
    // no further, as this runs on each change of a search box.
    Master().SetIndexName(index);
    Master().FindNearest({Utf16ToUtf8(text)});
  } catch (const plat::dataset::EDatabaseError&) {
    Say(tx::kSearchError, desc_.SearchCaption);
  }
}

// The key field's name also serves as the name of its index, so a new kind of line needs an index
// called like its KeyField.
void TLineForm::Edit1Change() { SearchBy(desc_.KeyField, Edit1->Text()); }

void TLineForm::Edit2Change() { SearchBy("MEGNEV", Edit2->Text()); }

// ---- the line value and the income mode ---------------------------------------------------

bool TLineForm::ComputeValue() {
  const std::u16string q = Trim(MaskEdit1->Text());
  // A lone comma is the empty mask, not a bad character, so it is let through to the conversion
  // below.
  if (q != u"," && !DigitsAndCommas(q)) {
    Say(tx::kBadQuantity, tx::kCaptionAttention);
    // Both boxes are emptied so that no earlier value stays beside a quantity that was refused.
    MaskEdit1->SetText(u"");
    Edit4->SetText(u"");
    return false;
  }
  // An empty quantity ends here in the conversion error; the value box
  // keeps its text.
  const long double quantity = TextToNumber(q);
  // The income master holds its amount per unit in OSSZEG; the other two masters hold their price
  // in EGYSAR.
  const char* unit_price = Income() ? "OSSZEG" : "EGYSAR";
  Edit4->SetText(NumberToText(ComputeLineValue(quantity, Master().FieldByName(unit_price)->AsFloat())));
  return true;
}

void TLineForm::MaskEdit1Exit() { ComputeValue(); }

void TLineForm::RadioButton3Click() {
  // Changing the choice drops the quantity and value but leaves the percent text in its box. That
  // text cannot reach an amount row, because WriteRow stores the percent only under the percent
  // choice.
  if (RadioButton3->Checked()) {
    MaskEdit1->SetText(u"");
    Edit4->SetText(u"");
    MaskEdit1->SetEnabled(true);
    Edit4->SetEnabled(true);
    Edit5->SetEnabled(false);
  } else if (RadioButton4->Checked()) {
    MaskEdit1->SetText(u"");
    Edit4->SetText(u"");
    MaskEdit1->SetEnabled(false);
    Edit4->SetEnabled(false);
    Edit5->SetEnabled(true);
  }
}

void TLineForm::SetIncomeModeFromMaster() {
  TVazTable& master = Master();
  // Just one of the two flags may be set: amount alone opens the quantity and value boxes, percent
  // alone opens the percent box.
  const bool amount = master.FieldByName("X_MEEGYS")->AsBoolean();
  const bool percent = master.FieldByName("X_ONKSZAZ")->AsBoolean();
  if (amount && !percent) {
    RadioButton3->SetChecked(true);
    MaskEdit1->SetText(u"");
    Edit4->SetText(u"");
    Edit5->SetText(u"");
    MaskEdit1->SetEnabled(true);
    Edit4->SetEnabled(true);
    // With amount alone handled above, this condition holds for both flags (true, true) and for
    // neither (false, false), and leaves only (false, true) to the last branch.
    Edit5->SetEnabled(false);
  } else if (amount || !percent) {
    Say(tx::kUnitUnknown, tx::kCaptionAttention);
  } else {
    RadioButton4->SetChecked(true);
    // Emptying and enabling are written out here as well, so the result does not depend on
    // SetChecked raising a click.
    MaskEdit1->SetText(u"");
    Edit4->SetText(u"");
    MaskEdit1->SetEnabled(false);
    Edit4->SetEnabled(false);
    Edit5->SetEnabled(true);
    // The percent is read as a whole number, which fits the check in CheckLine that accepts digits
    // only.
    Edit5->SetText(Utf8ToUtf16(std::to_string(master.FieldByName("ONKSZAZ")->AsInteger())));
  }
}

void TLineForm::PreviewLine() {
  Edit3->SetText(Utf8ToUtf16(Master().FieldByName("MEGNEV")->AsString()));
  if (Income()) {
    SetIncomeModeFromMaster();
  } else if (desc_.Modify) {
    // The quantity in the box stays while the unit price changes with the row, so the value is
    // worked out again.
    ComputeValue();
  }
}

// ---- storing ------------------------------------------------------------------------------

bool TLineForm::CheckLine() {
  const std::u16string q = Trim(MaskEdit1->Text());
  const std::u16string value = Trim(Edit4->Text());
  if (Trim(Edit3->Text()).empty()) return Say(desc_.NotChosen, tx::kCaptionAttentionBare), false;
  // RadioButton3 exists only in income windows and is null in the others, so Income() has to be
  // tested first.
  const bool amount = !Income() || RadioButton3->Checked();
  if (amount) {
    if (value.empty()) return Say(tx::kNoValue, tx::kCaptionAttentionBare), false;
    // Tested before the character check, which a lone comma would pass, so that an empty quantity
    // gets its own message.
    if (q == u",") return Say(tx::kNoQuantity, tx::kCaptionAttentionBare), false;
    if (!DigitsAndCommas(q)) return Say(tx::kBadQuantity, tx::kCaptionAttention), false;
    if (value != u"," && !DigitsAndCommas(value)) return Say(tx::kBadValue, tx::kCaptionAttention), false;
  } else if (RadioButton4->Checked()) {
    const std::u16string percent = Trim(Edit5->Text());
    if (percent.empty()) return Say(tx::kNoPercent, tx::kCaptionAttention), false;
    for (char16_t ch : percent)
      if (!IsDigit(ch)) return Say(tx::kBadPercent, tx::kCaptionAttention), false;
    // At most four digits are accepted: 9999 passes and 10000 is refused. The length is what
    // counts, so 00010 is refused too.
    if (percent.size() >= 5) return Say(tx::kPercentTooLarge, tx::kCaptionAttention), false;
  }
  return true;
}

bool TLineForm::FindMasterByName() {
  TVazTable& master = Master();
  const std::u16string name = Trim(Edit3->Text());
  // When the current row already bears the name no search is made. This keeps the row the user
  // picked, even where another row has the same name.
  if (name == Trim(Utf8ToUtf16(master.FieldByName("MEGNEV")->AsString()))) return true;
  bool found = false;
  try {
    master.SetIndexName("MEGNEV");
    // An exact search, unlike the one behind the search boxes. On success the master stands on the
    // row found, which is where WriteRow copies from, and the name index stays selected.
    found = master.FindKey({Utf16ToUtf8(name)});
  } catch (const plat::dataset::EDatabaseError&) {
    Say(tx::kSearchError, desc_.NameSearchCaption);
  }
  // After a database error this message follows the error message, because found is still false.
  if (!found) Say(desc_.NameNotFound, tx::kCaptionAttention);
  return found;
}

void TLineForm::WriteRow(long double quantity, long double value) {
  TVazTable& master = Master();
  TVazTable& work = Work();
  // Takes the value from the master's current row as text. The work table must already be in edit
  // or insert state, which BitBtn2Click sees to.
  auto copy = [&](const char* to, const char* from) {
    work.FieldByName(to)->SetAsString(master.FieldByName(from)->AsString());
  };
  auto set_text = [&](const char* to, const std::u16string& text) { work.FieldByName(to)->SetAsString(Utf16ToUtf8(text)); };
  if (desc_.Stored) {
    // A new line belongs to the current calculation; a changed one stays
    // where it is.
    if (!desc_.Modify) {
      TVazTable& calculation = *DataModule2->tbl_Kalk;
      work.FieldByName("T_CIKKSZ")->SetAsString(calculation.FieldByName("TCIKKSZ")->AsString());
      work.FieldByName("T_MEGNEV")->SetAsString(calculation.FieldByName("TMEGNEV")->AsString());
    }
    // Only the material's number is copied here: T_CIKKSZ and T_MEGNEV tie a stored line to its
    // calculation and must not be replaced with the material's own data.
    if (desc_.Kind == TLineKind::Material) copy("K_CIKKSZ", "CIKKSZ");
  } else if (desc_.Kind == TLineKind::Material) {
    copy("T_CIKKSZ", "CIKKSZ");
    copy("T_MEGNEV", "MEGNEV");
    copy("K_CIKKSZ", "CIKKSZ");
  }
  if (desc_.Kind != TLineKind::Material) {
    copy("K_AZON", "AZON");
  }
  copy("K_MEGNEV", "MEGNEV");
  if (!Income()) {
    copy("K_MEEGYS", "MEEGYS");
    work.FieldByName("K_EGYSAR")->SetAsFloat(master.FieldByName("EGYSAR")->AsFloat());
    work.FieldByName("K_FH_MENNY")->SetAsFloat(static_cast<double>(quantity));
    // The value is the one in the box, not a fresh product of quantity and price, so a value typed
    // by hand is stored as typed.
    work.FieldByName("K_FH_ERT")->SetAsFloat(static_cast<double>(value));
  } else if (RadioButton3->Checked()) {
    copy("K_MEEGYS", "MEEGYS");
    work.FieldByName("K_EGYSOSSZ")->SetAsFloat(master.FieldByName("OSSZEG")->AsFloat());
    work.FieldByName("K_FH_OSSZ")->SetAsFloat(static_cast<double>(value));
    // A changed row may have been a percent line before, so its old percent is cleared. The branch
    // below clears the amount side for the same reason, and a row never keeps both.
    set_text("K_ONKSZAZ", u"");
  } else if (RadioButton4->Checked()) {
    set_text("K_MEEGYS", u"");
    work.FieldByName("K_EGYSOSSZ")->SetAsFloat(0);
    work.FieldByName("K_FH_OSSZ")->SetAsFloat(0);
    set_text("K_ONKSZAZ", Trim(Edit5->Text()));
  }
  if (!desc_.Stored) work.FieldByName("AZ")->SetAsInteger(v_az);
}

void TLineForm::BitBtn2Click() {
  // The boxes are checked first because the name check may search and move the master. Either
  // refusal leaves the work table untouched.
  if (!CheckLine() || !FindMasterByName()) return;
  // Every number is read before the work table is touched: a text that is
  // no number (a lone comma) stops here and no half-filled row is left.
  long double quantity = 0;
  long double value = 0;
  // Under the percent choice the quantity and value boxes are empty and would fail to convert, so
  // both numbers stay 0; WriteRow does not use them there.
  if (!Income() || RadioButton3->Checked()) {
    quantity = TextToNumber(Trim(MaskEdit1->Text()));
    value = TextToNumber(Trim(Edit4->Text()));
  }
  TVazTable& work = Work();
  // The window stays open after storing, so storing again inserts another row in an add window and
  // rewrites the current row in a modify window.
  if (desc_.Modify) {
    work.Edit();
  } else {
    work.Insert();
  }
  try {
    WriteRow(quantity, value);
    work.Post();
  } catch (...) {
    // Cancel drops the unfinished insert or edit, so the table is not left in edit state. The test
    // skips it when the table is no longer editing, and the error then goes on to the caller.
    if (IsEditing(work)) work.Cancel();
    throw;
  }
  Say(tx::kLineStored, tx::kCaptionProcedure);
  if (Income()) Edit5->SetText(u"");
  Edit3->SetText(Utf8ToUtf16(Master().FieldByName("MEGNEV")->AsString()));
  MaskEdit1->SetText(u"");
  Edit4->SetText(u"");
  // Comes last because it fills the percent box again: a component of 15 percent shows 15 there,
  // ready for the next line.
  if (Income()) SetIncomeModeFromMaster();
}

// ---- the other buttons --------------------------------------------------------------------

void TLineForm::DBNavigator1BeforeAction(TNavigateBtn Button) {
  // Other buttons go on to the navigator's own action. A refresh is done here so that the record
  // count can be rewritten after it.
  if (Button != nbRefresh) return;
  Master().Refresh();
  WriteRecordCount(Master(), Label2);
  // Raises the silent exception that stops the navigator; without it the master would be refreshed
  // a second time.
  plat::dataset::Abort();
}

void TLineForm::SpeedButton1Click() {
  // The function answers null while the entry window does not exist, and the button then only
  // repaints. Otherwise the call returns when the window is closed, and the repaint follows.
  if (TForm* entry = desc_.EntryForm(); entry != nullptr) entry->ShowModal();
  DBGrid1->Repaint();
}

void TLineForm::DBGrid1DblClick() {
  if (TForm* view = desc_.ViewForm(); view != nullptr) view->ShowModal();
}

void TLineForm::BitBtn1Click() { Close(); }

}  // namespace app
