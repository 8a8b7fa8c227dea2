// The price-list and quotation dialogs.
#include "app/windows/pricing/pricing_forms.h"

#include <chrono>

#include "app/calc/number_text.h"
#include "app/data/app_locale.h"
#include "app/data/record_count.h"
#include "app/windows/main/main_services.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/pricing/pricing_texts.h"
#include "app/windows/pricing/product_marks.h"
#include "app/windows/pricing/wait_cursor.h"
#include "platform/dataset/variant.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = pricing_texts;
using namespace plat::ui;
using plat::os::Utf16ToUtf8;
using plat::report::TQRPrintable;

namespace {

// Runs the two printing dialogs over one shared product table. A constructor lays out the
// controls; FormShow resets them and keeps the table's filter, which FormClose puts back. In
// between, BitBtn2 fills the report template, sets the table's filter, previews the report if
// records remain and clears the marks. The templates and the marking window are references passed
// in, so they must outlive the dialogs, and what a run changes in a template stays until the next
// run. TForm73 also loads its issuer lines from the Config table and saves them before it
// previews.
TVazTable& Products() { return *DataModule2->tbl_T_Termek; }

TLabel* MakeLabel(TWinControl* parent, const char16_t* name, std::u16string_view caption, int left, int top) {
  auto* label = new TLabel(parent);
  label->SetName(name);
  label->SetCaption(std::u16string(caption));
  label->SetLeft(left);
  label->SetTop(top);
  return label;
}

TBitBtn* MakeButton(TWinControl* parent, const char16_t* name, std::u16string_view caption,
                    std::u16string_view hint, int left, int top) {
  auto* button = new TBitBtn(parent);
  button->SetName(name);
  button->SetCaption(std::u16string(caption));
  button->SetHint(std::u16string(hint));
  button->SetShowHint(true);
  button->SetBounds(left, top, 100, 28);
  return button;
}

TGroupBox* MakeGroup(TWinControl* parent, const char16_t* name, std::u16string_view caption, int left, int top,
                     int width, int height) {
  auto* box = new TGroupBox(parent);
  box->SetName(name);
  box->SetCaption(std::u16string(caption));
  box->SetBounds(left, top, width, height);
  return box;
}

// Used with TRadioButton and TCheckBox. Radio buttons with one parent exclude one another, so the
// parent passed in decides the group: a group box in TForm70, the window itself in TForm73.
template <class T>
T* MakeOption(TWinControl* parent, const char16_t* name, std::u16string_view caption, int left, int top,
              int width) {
  auto* option = new T(parent);
  option->SetName(name);
  option->SetCaption(std::u16string(caption));
  option->SetBounds(left, top, width, 20);
  return option;
}

TEdit* MakeEdit(TWinControl* parent, const char16_t* name, int left, int top, int width, int max_length) {
  auto* edit = new TEdit(parent);
  edit->SetName(name);
  edit->SetBounds(left, top, width, 22);
  if (max_length > 0) edit->SetMaxLength(max_length);
  return edit;
}

void EnableAll(std::initializer_list<TQRPrintable*> items, bool enabled) {
  for (TQRPrintable* item : items) item->Enabled = enabled;
}

const std::u16string kNames70[] = {u"Edit1", u"Edit2", u"Edit3", u"Edit4", u"Edit5", u"Edit6"};
const std::u16string kCheckNames[] = {u"CheckBox1", u"CheckBox2", u"CheckBox3", u"CheckBox4"};

}  // namespace

// ---------------------------------------------------------------- TForm70

TForm70::TForm70(TPriceListReport& report, TMarkForm& marking)
    : report_(report), marking_(marking) {
  InitWindow(*this, u"Form70", tx::kForm70Caption);
  Label1 = MakeLabel(this, u"Label1", tx::kStoredProducts, 8, 12);
  Label2 = MakeLabel(this, u"Label2", u"0", 260, 12);
  Label2->Font().SetStyle(fsBold, true);

  GroupBox1 = MakeGroup(this, u"GroupBox1", tx::kLayoutGroup, 8, 40, 130, 112);
  RadioButton1 = MakeOption<TRadioButton>(GroupBox1, u"RadioButton1", tx::kSimple, 10, 24, 110);
  RadioButton2 = MakeOption<TRadioButton>(GroupBox1, u"RadioButton2", tx::kExtended, 10, 48, 110);
  GroupBox2 = MakeGroup(this, u"GroupBox2", tx::kRangeGroup, 146, 40, 150, 112);
  RadioButton3 = MakeOption<TRadioButton>(GroupBox2, u"RadioButton3", tx::kProducts, 10, 20, 130);
  RadioButton4 = MakeOption<TRadioButton>(GroupBox2, u"RadioButton4", tx::kServices, 10, 42, 130);
  RadioButton5 = MakeOption<TRadioButton>(GroupBox2, u"RadioButton5", tx::kAll, 10, 64, 130);
  RadioButton6 = MakeOption<TRadioButton>(GroupBox2, u"RadioButton6", tx::kSelected, 10, 86, 130);
  GroupBox3 = MakeGroup(this, u"GroupBox3", tx::kPricesGroup, 304, 40, 110, 112);
  const std::u16string_view price_captions[] = {tx::kPrice1, tx::kPrice2, tx::kPrice3, tx::kVat};
  // The order is that of TPriceListOptions::Prices, with the VAT box last, since PrepareReport
  // copies the boxes by index.
  for (int i = 0; i < 4; ++i) {
    CheckBoxes[i] = MakeOption<TCheckBox>(GroupBox3, kCheckNames[i].c_str(), price_captions[i], 10, 20 + 22 * i, 90);
  }
  GroupBox6 = MakeGroup(this, u"GroupBox6", tx::kValidityGroup, 422, 40, 131, 56);
  CheckBox6 = MakeOption<TCheckBox>(GroupBox6, u"CheckBox6", u"", 8, 24, 20);
  MaskEdit1 = new TMaskEdit(GroupBox6);
  MaskEdit1->SetName(u"MaskEdit1");
  MaskEdit1->SetEditMask(std::u16string(tx::kValidityMask));
  MaskEdit1->SetMaxLength(10);
  MaskEdit1->SetBounds(32, 22, 90, 22);

  GroupBox4 = MakeGroup(this, u"GroupBox4", tx::kCommentAboveGroup, 8, 158, 545, 78);
  GroupBox5 = MakeGroup(this, u"GroupBox5", tx::kCommentBelowGroup, 8, 240, 545, 130);
  // Edits 0 and 1 go in the upper group, 2 to 5 in the lower, where the rows start again: i = 5
  // gives row 3 and a top of 20 + 78 = 98. ApplyPriceListOptions splits the comments at the same
  // index.
  for (int i = 0; i < 6; ++i) {
    TGroupBox* box = i < 2 ? GroupBox4 : GroupBox5;
    const int row = i < 2 ? i : i - 2;
    Edits[i] = MakeEdit(box, kNames70[i].c_str(), 10, 20 + 26 * row, 525, 0);
  }
  BitBtn2 = MakeButton(this, u"BitBtn2", tx::kMake, tx::kPriceListHint, 422, 104);
  BitBtn1 = MakeButton(this, u"BitBtn1", tx::kFinish, tx::kFinishHint, 422, 126 + 8);
  // The buttons are stacked closer than MakeButton makes them: the lower one starts at 104 + 24 +
  // 2 = 130 and, at a height of 24, ends at 154, above GroupBox4 at 158.
  BitBtn1->SetTop(BitBtn2->Top() + 24 + 2);
  BitBtn2->SetHeight(24);
  BitBtn1->SetHeight(24);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
  SetEnterMovesFocus(true);
  SetClientSize(561, 375);

  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
}

// Runs at each showing, so nothing typed the last time returns. The filter is kept first, before a
// run can replace it.
void TForm70::FormShow() {
  kept_.emplace(Products());
  WriteRecordCount(Products(), Label2);
  RadioButton1->SetChecked(true);
  RadioButton5->SetChecked(true);
  for (TCheckBox* box : CheckBoxes) box->SetChecked(true);
  CheckBox6->SetChecked(false);
  MaskEdit1->SetText(u"");
  for (TEdit* edit : Edits) edit->SetText(u"");
}

bool TForm70::PrepareReport() {
  TPriceListOptions options;
  options.Validity = CheckBox6->Checked();
  if (options.Validity) {
    // An untouched masked edit still holds the mask's fixed characters, so it is compared with
    // that text and not with an empty string. Returning here leaves the template as it was, since
    // the options are applied only at the end.
    if (Trimmed(MaskEdit1->Text()) == tx::kUntouchedDate) {
      Say(tx::kNoValidityDate, tx::kAttention);
      return false;
    }
    options.ValidityText = Utf16ToUtf8(MaskEdit1->Text());
  }
  for (int i = 0; i < 6; ++i) options.Comments[i] = Utf16ToUtf8(Edits[i]->Text());
  options.Extended = RadioButton2->Checked();
  for (int i = 0; i < 4; ++i) options.Prices[i] = CheckBoxes[i]->Checked();
  ApplyPriceListOptions(report_, options);
  return true;
}

void TForm70::FilterToRange() {
  TVazTable& table = Products();
  if (RadioButton3->Checked() || RadioButton4->Checked()) {
    table.SetFiltered(false);
    table.SetFilter(RadioButton3->Checked() ? "TPSZ = true" : "TPSZ = false");
    table.SetFiltered(true);
  } else if (RadioButton5->Checked()) {
    table.SetFilter("");
    table.SetFiltered(false);
  } else {
    // ShowModal returns only when the marking window is closed, so the filter set next works on
    // the finished marks. It replaces whatever filter the table had by then.
    marking_.ShowModal();
    table.SetFiltered(false);
    table.SetFilter(std::string(kMarkFilter));
    table.SetFiltered(true);
  }
}

void TForm70::BitBtn2Click() {
  // The marks and the range filter go whatever the run did, so that no
  // mark outlives the run and the table is never left narrowed.
  auto clear = [] {
    THourGlassCursor wait;
    ClearMarks(Products());
  };
  try {
    if (PrepareReport()) {
      FilterToRange();
      // The template has PrintIfEmpty set, so an empty selection has to be caught here to give a
      // message in place of a report without rows.
      if (HasVisibleRecords(Products())) {
        // The preview is modal and returns when it is closed. The marks must last until then, as
        // the filter on them selects the rows being shown.
        report_.Report->Preview();
      } else {
        Say(tx::kNothingToList, tx::kAttention);
      }
    }
  } catch (...) {
    clear();
    throw;
  }
  clear();
}

// Undoes the filters of all runs since the showing. Emptying kept_ afterwards means that a further
// close without a new showing restores nothing.
void TForm70::FormClose() {
  if (kept_) kept_->Restore();
  kept_.reset();
}

void TForm70::BitBtn1Click() { Close(); }

// ---------------------------------------------------------------- TForm73

namespace {

// The issuer lines: their Config keys and edits (Edit1, Edit3, Edit4, Edit5).
struct TIssuerLine {
  const char* Key;
  int Edit;
};
constexpr TIssuerLine kIssuerLines[] = {{"A1", 1}, {"A2", 3}, {"A3", 4}, {"A4", 5}};

// Moves tbl_Config to the record whose A is the key. On true the callers read or edit that current
// record at once, before another Locate moves the table.
bool LocateConfig(const char* key) {
  return DataModule2->tbl_Config->Locate("A", plat::dataset::Variant(std::string(key)), 0);
}

}  // namespace

TForm73::TForm73(TQuotationReport& report, TMarkForm& marking)
    : report_(report), marking_(marking) {
  InitWindow(*this, u"Form73", tx::kForm73Caption);
  Label1 = MakeLabel(this, u"Label1", tx::kStoredProducts, 8, 12);
  Label2 = MakeLabel(this, u"Label2", u"0", 260, 12);
  Label2->Font().SetStyle(fsBold, true);
  MakeLabel(this, u"Label3", tx::kIssuerTitle, 8, 48);
  MakeLabel(this, u"Label4", tx::kRecipientTitle, 288, 48);
  static const std::u16string kNames[] = {u"Edit1", u"Edit2", u"Edit3",  u"Edit4",  u"Edit5",  u"Edit6",
                                          u"Edit7", u"Edit8", u"Edit9",  u"Edit10", u"Edit11", u"Edit12"};
  // In tab order: the issuer's, the recipient's, then the comments.
  constexpr int kIssuer[] = {1, 3, 4, 5};
  constexpr int kRecipient[] = {2, 6, 7, 8};
  // The numbers in kIssuer and kRecipient count from 1, the array from 0: row 1 of the issuer is
  // Edit3, kept in Edits[2] with a top of 66 + 26 = 92.
  for (int row = 0; row < 4; ++row) {
    Edits[kIssuer[row] - 1] = MakeEdit(this, kNames[kIssuer[row] - 1].c_str(), 8, 66 + 26 * row, 265, 60);
  }
  for (int row = 0; row < 4; ++row) {
    Edits[kRecipient[row] - 1] =
        MakeEdit(this, kNames[kRecipient[row] - 1].c_str(), 288, 66 + 26 * row, 265, 60);
  }
  // The first line of each side is bold here as it is on the quotation (QRLabel9 and QRLabel21).
  Edit(1)->Font().SetStyle(fsBold, true);
  Edit(2)->Font().SetStyle(fsBold, true);
  MakeLabel(this, u"Label5", tx::kCommentBefore, 8, 176);
  Edits[8] = MakeEdit(this, kNames[8].c_str(), 8, 194, 545, 0);
  Edits[9] = MakeEdit(this, kNames[9].c_str(), 8, 220, 545, 0);
  MakeLabel(this, u"Label6", tx::kCommentAfter, 8, 256);
  Edits[10] = MakeEdit(this, kNames[10].c_str(), 8, 274, 545, 0);
  Edits[11] = MakeEdit(this, kNames[11].c_str(), 8, 300, 545, 0);
  MakeLabel(this, u"Label7", tx::kValidUntil, 8, 346);
  DateTimePicker1 = new TDateTimePicker(this);
  DateTimePicker1->SetName(u"DateTimePicker1");
  DateTimePicker1->SetBounds(160, 342, 120, 22);
  RadioButton1 = MakeOption<TRadioButton>(this, u"RadioButton1", tx::kTier1, 310, 344, 70);
  RadioButton2 = MakeOption<TRadioButton>(this, u"RadioButton2", tx::kTier2, 390, 344, 70);
  RadioButton3 = MakeOption<TRadioButton>(this, u"RadioButton3", tx::kTier3, 470, 344, 70);
  BitBtn2 = MakeButton(this, u"BitBtn2", tx::kMake, tx::kQuotationHint, 345, 384);
  BitBtn1 = MakeButton(this, u"BitBtn1", tx::kFinish, tx::kFinishHint, 453, 384);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
  SetEnterMovesFocus(true);
  SetClientSize(561, 424);

  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
}

void TForm73::FormShow() {
  WriteRecordCount(Products(), Label2);
  for (TEdit* edit : Edits) edit->SetText(u"");
  int year = 0, month = 0, day = 0;
  plat::dataset::DecodeDate(MainServices().Now(), year, month, day);
  // The validity date starts as today, by the clock of the main services.
  DateTimePicker1->SetDate(std::chrono::year{year} / month / day);
  RadioButton1->SetChecked(true);
  kept_.emplace(Products());
  // The edits were emptied above, so a key not found in Config leaves its line empty. The
  // recipient's lines are not stored and start empty at each showing.
  for (const TIssuerLine& line : kIssuerLines) {
    if (LocateConfig(line.Key)) {
      Edit(line.Edit)->SetText(plat::os::Utf8ToUtf16(DataModule2->tbl_Config->FieldByName("B")->AsString()));
    }
  }
}

// Adds up only the records that pass the table's filter, so the filter must be on before the call.
// The walk leaves the table at its end, and with no records the totals come back as constructed.
// AFASZ is passed on as a whole percent.
TQuotationTotals SumQuotation(TVazTable& table, const std::string& price_field) {
  TQuotationTotals totals;
  table.First();
  while (!table.Eof()) {
    const double price = table.FieldByName(price_field)->AsFloat();
    totals.AddRow(price, table.FieldByName("AFASZ")->AsInteger());
    table.Next();
  }
  return totals;
}

void TForm73::BitBtn2Click() {
  TQuotationReport& r = report_;
  TVazTable& table = Products();
  // There is no range to choose here, so each run begins with the marking window; the filter then
  // narrows the table to what was marked.
  marking_.ShowModal();
  table.SetFilter(std::string(kMarkFilter));
  table.SetFiltered(true);
  if (!HasVisibleRecords(table)) {
    Say(tx::kNothingMarked, tx::kAttention);
    return;
  }
  // Label and edit numbers run differently: the issuer has edits 1, 3, 4 and 5, because 2 is the
  // recipient's first line. This table ties each edit to its label, so a new line needs an entry
  // here.
  const std::pair<plat::report::TQRLabel*, int> texts[] = {
      {r.QRLabel9, 1},  {r.QRLabel10, 3}, {r.QRLabel19, 4}, {r.QRLabel20, 5},
      {r.QRLabel21, 2}, {r.QRLabel24, 6}, {r.QRLabel25, 7}, {r.QRLabel26, 8},
      {r.QRLabel13, 9}, {r.QRLabel7, 10}, {r.QRLabel6, 11}, {r.QRLabel8, 12}};
  for (const auto& [label, edit] : texts) label->Caption = Utf16ToUtf8(Edit(edit)->Text());
  const plat::ui::TDate date = DateTimePicker1->Date();
  const TDateTime when = plat::dataset::EncodeDate(static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                                                   static_cast<unsigned>(date.day()));
  r.QRLabel12->Caption = std::string(tx::kValidPrefix) + Utf16ToUtf8(ShortDateText(when));

  // With neither RadioButton2 nor RadioButton3 checked the price is ARA. The same buttons switch
  // the printed column below, so the totals belong to the prices shown: RadioButton2 sums ARB and
  // enables QRDBText7, which prints ARB.
  const char* price_field = RadioButton2->Checked() ? "ARB" : RadioButton3->Checked() ? "ARC" : "ARA";
  {
    THourGlassCursor wait;
    const TQuotationTotals totals = SumQuotation(table, price_field);
    r.QRLabel32->Caption = Utf16ToUtf8(MoneyText(totals.Net));
    r.QRLabel33->Caption = Utf16ToUtf8(MoneyText(totals.Vat));
    r.QRLabel34->Caption = Utf16ToUtf8(MoneyText(totals.Gross));
  }
  EnableAll({r.QRLabel18, r.QRDBText5}, RadioButton1->Checked());
  EnableAll({r.QRLabel22, r.QRDBText7}, RadioButton2->Checked());
  EnableAll({r.QRLabel23, r.QRDBText6}, RadioButton3->Checked());

  TVazTable& config = *DataModule2->tbl_Config;
  // Updates a stored issuer line or adds it when its key is not there yet, and posts it before the
  // next Locate moves the table. An emptied edit is written too. This comes before the preview, so
  // the lines are kept even if the preview fails.
  for (const TIssuerLine& line : kIssuerLines) {
    if (LocateConfig(line.Key)) {
      config.Edit();
    } else {
      config.Insert();
    }
    config.FieldByName("A")->SetAsString(line.Key);
    config.FieldByName("B")->SetAsString(Utf16ToUtf8(Edit(line.Edit)->Text()));
    config.Post();
  }

  auto clear = [&table] {
    THourGlassCursor wait;
    ClearMarks(table);
  };
  // The marks go only after the modal preview has closed or failed; a failure is passed on to the
  // caller once they are cleared.
  try {
    r.Report->Preview();
  } catch (...) {
    clear();
    throw;
  }
  clear();
}

void TForm73::FormClose() {
  if (kept_) kept_->Restore();
  kept_.reset();
}

void TForm73::BitBtn1Click() { Close(); }

}  // namespace app
