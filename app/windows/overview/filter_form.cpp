// The filter dialogs.
#include "app/windows/overview/filter_form.h"

#include <exception>
#include <string>

#include "app/data/record_count.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/masterdata/form_layout.h"
#include "app/windows/masterdata/masterdata_texts.h"
#include "app/windows/overview/overview_texts.h"
#include "platform/os/utf_text.h"

namespace app {

namespace mx = masterdata_texts;
namespace tx = overview_texts;
using namespace plat::ui;
using D = TDataModule2;

// Builds a table filter from three rows of choices. Entering or leaving a row's control rebuilds
// the memo, where ConditionLine has turned each filled row into a line with column names for
// captions and quotes around text values. Apply reads the memo and not the rows, so text typed
// into the memo counts until the next rebuild replaces it. It then sets the filter on the data
// module's table, refreshes it and rewrites the registered count labels. That table is shared, so
// other windows bound to it see the filtered records too.
const TFilterFormDesc kForm65Desc = {u"Form65",
                                     tx::kForm65Caption,
                                     &D::tbl_T_Termek,
                                     {
                                         {tx::kFilterProductFlag, u"TPSZ"},
                                         {mx::kArticleNumber, u"CIKKSZ"},
                                         {mx::kCodeNumber, u"KODSZ"},
                                         {mx::kType, u"TIP"},
                                         {mx::kName, u"MEGNEV"},
                                         {tx::kFilterUnitShort, u"MEEGYS"},
                                         {mx::kVat, u"AFASZ", true},
                                         {mx::kOtherA, u"EA"},
                                         {mx::kOtherB, u"EB"},
                                         {mx::kPrice1, u"ARA", true},
                                         {mx::kPrice2, u"ARB", true},
                                         {mx::kPrice3, u"ARC", true},
                                         {mx::kCalcDate, u"KALKDAT"},
                                     }};

// The third entry marks a column whose value goes into the condition without quotes. A row on
// EGYSAR with "=" and 100 gives EGYSAR = 100, while one on MEGNEV with "=" and x gives MEGNEV =
// 'x'.
const TFilterFormDesc kForm66Desc = {u"Form66",
                                     tx::kForm66Caption,
                                     &D::tbl_Anyag_Alk,
                                     {
                                         {tx::kFilterMaterialFlag, u"APA"},
                                         {mx::kArticleNumber, u"CIKKSZ"},
                                         {mx::kCodeNumber, u"KODSZ"},
                                         {mx::kType, u"TIP"},
                                         {mx::kName, u"MEGNEV"},
                                         {mx::kUnit, u"MEEGYS"},
                                         {mx::kOtherA, u"EA"},
                                         {mx::kOtherB, u"EB"},
                                         {mx::kUnitPrice, u"EGYSAR", true},
                                     }};

const TFilterFormDesc kForm67Desc = {u"Form67",
                                     tx::kForm67Caption,
                                     &D::tbl_E_Onkolts,
                                     {
                                         {mx::kIdentifier, u"AZON"},
                                         {mx::kType, u"TIP"},
                                         {mx::kName, u"MEGNEV"},
                                         {mx::kUnit, u"MEEGYS"},
                                         {mx::kUnitPrice, u"EGYSAR", true},
                                     }};

const TFilterFormDesc kForm68Desc = {u"Form68",
                                     tx::kForm68Caption,
                                     &D::tbl_Jov_ossz,
                                     {
                                         {mx::kIdentifier, u"AZON"},
                                         {mx::kType, u"TIP"},
                                         {mx::kName, u"MEGNEV"},
                                         {mx::kUnit, u"MEEGYS"},
                                         {tx::kFilterAmount, u"OSSZEG", true},
                                         {tx::kFilterPercent, u"ONKSZAZ", true},
                                     }};

// The columns have other names here than in the product table: the article number caption stands
// for TCIKKSZ, not CIKKSZ. Captions are therefore looked up in the window's own descriptor, and
// each must be unique within its list, because the first match wins.
const TFilterFormDesc kForm69Desc = {u"Form69",
                                     tx::kForm69Caption,
                                     &D::tbl_Kalk,
                                     {
                                         {mx::kArticleNumber, u"TCIKKSZ"},
                                         {mx::kCodeNumber, u"TKODSZ"},
                                         {mx::kName, u"TMEGNEV"},
                                         {mx::kType, u"TTIP"},
                                         {tx::kFilterUnitShort, u"TMEEGYS"},
                                         {mx::kOtherA, u"TEA"},
                                         {mx::kCalcDate, u"KALKDAT"},
                                         {tx::kFilterMaterialCost, u"OANYAGALK", true},
                                         {tx::kFilterOtherCost, u"OEGYEBK", true},
                                         {tx::kFilterTotalCost, u"OSSZKOLTS", true},
                                         {tx::kFilterIncome, u"OJOVOSSZ", true},
                                         {mx::kPrice1, u"ARA", true},
                                         {mx::kPrice2, u"ARB", true},
                                         {mx::kPrice3, u"ARC", true},
                                     }};

namespace {

// A row runs from left to right as number, field, comparison, value and connective. The button
// positions and the window width are summed from the same widths, so a new column has to be added
// to those sums as well.
constexpr int kMargin = 8;
constexpr int kRowTop = 64;
constexpr int kRowStep = 30;
constexpr int kFieldWidth = 150;
constexpr int kComparisonWidth = 56;
constexpr int kValueWidth = 170;
constexpr int kConnectiveWidth = 64;
constexpr int kButtonWidth = 100;

std::u16string Str(std::u16string_view text) { return std::u16string(text); }
std::u16string Quoted(std::u16string_view text) { return u"'" + Str(text) + u"'"; }

// Needs an exact match with the caption. Null means the user typed something that is not in the
// list.
const TFilterField* FieldOf(const TFilterFormDesc& desc, std::u16string_view caption) {
  for (const TFilterField& field : desc.Fields) {
    if (field.Caption == caption) return &field;
  }
  return nullptr;
}

bool IsConnective(std::u16string_view text) {
  for (std::u16string_view connective : tx::kConnectives) {
    if (text == connective) return true;
  }
  return false;
}

}  // namespace

// Turns one row into a piece of the condition. The field becomes its column name, or a quoted
// literal if unknown; the comparison passes as typed; the value is quoted unless the column is
// marked as a number. The article number caption with "=" and A1 in Form65 gives CIKKSZ = 'A1' and
// a trailing blank, which ConditionText trims later.
std::u16string ConditionLine(const TFilterFormDesc& desc, std::u16string_view field, std::u16string_view comparison,
                             std::u16string_view value, std::u16string_view connective) {
  const std::u16string field_text = Trimmed(field);
  const std::u16string comparison_text = Trimmed(comparison);
  const std::u16string value_text = Trimmed(value);
  const std::u16string connective_text = Trimmed(connective);
  const TFilterField* known = FieldOf(desc, field_text);

  std::u16string field_part;
  if (known != nullptr) {
    field_part = Str(known->Field);
  } else if (!field_text.empty()) {
    field_part = Quoted(field_text);
  }
  std::u16string value_part;
  // A number column takes the value as typed, with no check that it is a number. An empty value
  // adds nothing, so the line then ends after the comparison.
  if (known != nullptr && known->Number) {
    value_part = value_text;
  } else if (!value_text.empty()) {
    value_part = Quoted(value_text);
  } else if (!field_text.empty() && !comparison_text.empty()) {
    // Field and comparison without a value mean a test against empty text: KODSZ with "=" gives
    // KODSZ = ''.
    value_part = u"''";
  } else {
    // Here the value trims to nothing and the field or the comparison is missing. It is passed on
    // untrimmed, so a row with only blanks in its value still yields a line.
    value_part = Str(value);
  }
  std::u16string connective_part;
  // A connective from the list stays bare, so that it can join this line to the next; other text
  // is quoted like a literal.
  if (IsConnective(connective_text)) {
    connective_part = connective_text;
  } else if (!connective_text.empty()) {
    connective_part = Quoted(connective_text);
  }
  // Without this test an unused row would give three blanks instead of an empty string, and
  // RebuildConditionMemo could not skip it.
  if ((field_part + comparison_text + value_part + connective_part).empty()) return {};
  return field_part + u" " + comparison_text + u" " + value_part + u" " + connective_part;
}

TFilterForm::TFilterForm(const TFilterFormDesc& desc) : desc_(desc) {
  InitWindow(*this, desc.Name, desc.Caption);

  Label1 = new TLabel(this);
  Label1->SetName(u"Label1");
  Label1->SetCaption(Str(tx::kFilterHeading));
  Label1->SetBounds(kMargin, 10, 120, 16);
  Label2 = new TLabel(this);
  Label2->SetName(u"Label2");
  Label2->SetCaption(Str(tx::kFilterOff));
  Label2->Font().SetStyle(fsBold, true);
  Label2->SetBounds(kMargin, 30, 120, 16);

  auto button = [this](const char16_t* name, std::u16string_view caption, std::u16string_view hint, int left) {
    auto* bit_btn = new TBitBtn(this);
    bit_btn->SetName(name);
    bit_btn->SetCaption(Str(caption));
    bit_btn->SetHint(Str(hint));
    bit_btn->SetShowHint(true);
    bit_btn->SetBounds(left, 14, kButtonWidth, 30);
    return bit_btn;
  };
  // Right-aligns the three buttons over the rows: 8 + 150 + 56 + 170 + 64 + 44 is 492, less 3
  // times 106 gives 174. The buttons then start at 174, 280 and 386, and the last one ends at 486,
  // just inside the rows' right edge at 490.
  const int buttons_left = kMargin + kFieldWidth + kComparisonWidth + kValueWidth + kConnectiveWidth + 44 -
                           3 * (kButtonWidth + 6);
  BitBtn2 = button(u"BitBtn2", tx::kApply, tx::kApplyHint, buttons_left);
  BitBtn3 = button(u"BitBtn3", tx::kReset, tx::kResetHint, buttons_left + kButtonWidth + 6);
  BitBtn1 = button(u"BitBtn1", tx::kFinish, mx::kFinishHint, buttons_left + 2 * (kButtonWidth + 6));
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn3->OnClick = [this](TObject*) { BitBtn3Click(); };

  std::vector<std::u16string_view> captions;
  for (const TFilterField& field : desc.Fields) captions.push_back(field.Caption);
  const std::vector<std::u16string_view> comparisons(std::begin(tx::kComparisons), std::end(tx::kComparisons));
  const std::vector<std::u16string_view> connectives(std::begin(tx::kConnectives), std::end(tx::kConnectives));
  // Addresses of the label members, so that the loop can create the three labels and still store
  // each in its own member.
  TLabel** row_labels[] = {&Label3, &Label4, &Label5};
  const std::u16string_view row_numbers[] = {tx::kRow1, tx::kRow2, tx::kRow3};
  const char16_t* label_names[] = {u"Label3", u"Label4", u"Label5"};
  const char16_t* edit_names[] = {u"Edit1", u"Edit2", u"Edit3"};
  for (int row = 0; row < 3; ++row) {
    const int top = kRowTop + row * kRowStep;
    TLabel* number = new TLabel(this);
    number->SetName(label_names[row]);
    number->SetCaption(Str(row_numbers[row]));
    number->SetBounds(kMargin, top + 4, 20, 16);
    *row_labels[row] = number;
    int left = kMargin + 24;
    // Numbers run by row: the second row gets ComboBox4, 5 and 6 for field, comparison and
    // connective. RebuildConditionMemo indexes the array by the same pattern, so the two must
    // change together.
    MakeCombo(row * 3 + 1, left, top, kFieldWidth, captions);
    left += kFieldWidth + 6;
    MakeCombo(row * 3 + 2, left, top, kComparisonWidth, comparisons);
    left += kComparisonWidth + 6;
    TEdit* edit = new TEdit(this);
    edit->SetName(edit_names[row]);
    edit->SetBounds(left, top, kValueWidth, 24);
    // No change event is set, so typed text reaches the memo when the control is left. Entering
    // rebuilds as well, which also replaces text typed into the memo by hand.
    edit->OnEnter = [this](TObject*) { ComboBox1Enter(); };
    edit->OnExit = [this](TObject*) { ComboBox1Enter(); };
    Edits[static_cast<size_t>(row)] = edit;
    left += kValueWidth + 6;
    MakeCombo(row * 3 + 3, left, top, kConnectiveWidth, connectives);
  }

  const int group_top = kRowTop + 3 * kRowStep + 6;
  // The 24 is the space for the row number and the 18 the three gaps of 6 between the controls,
  // which gives 490, exactly the right edge of the last combo box.
  const int width = kMargin + 24 + kFieldWidth + kComparisonWidth + kValueWidth + kConnectiveWidth + 18;
  GroupBox1 = new TGroupBox(this);
  GroupBox1->SetName(u"GroupBox1");
  GroupBox1->SetCaption(Str(tx::kConditionFrame));
  GroupBox1->SetBounds(kMargin, group_top, width - kMargin, 150);
  Memo1 = new TMemo(GroupBox1);
  Memo1->SetName(u"Memo1");
  Memo1->SetWordWrap(true);
  // The memo ends at 352 inside the group box and the radio buttons start at 362, so the two stay
  // apart as long as the 140 and the 120 are changed together.
  Memo1->SetBounds(10, 22, width - kMargin - 140, 116);
  RadioButton1 = new TRadioButton(GroupBox1);
  RadioButton1->SetName(u"RadioButton1");
  RadioButton1->SetCaption(Str(tx::kFilterOn));
  RadioButton1->SetBounds(width - kMargin - 120, 40, 110, 20);
  RadioButton2 = new TRadioButton(GroupBox1);
  RadioButton2->SetName(u"RadioButton2");
  RadioButton2->SetCaption(Str(tx::kFilterOff));
  RadioButton2->SetBounds(width - kMargin - 120, 70, 110, 20);
  // Starts with the filter off, so pressing Apply before choosing a radio button stores the
  // condition without using it.
  RadioButton2->SetChecked(true);

  SetClientSize(width + kMargin, group_top + 150 + kMargin);
  OnShow = [this](TObject*) { FormShow(); };
}

// The number counts from 1, to match the component name, and is stored one lower: ComboBox1 is at
// index 0. The constructor passes 1 to 9.
TComboBox* TFilterForm::MakeCombo(int number, int left, int top, int width,
                                  std::vector<std::u16string_view> items) {
  auto* combo = new TComboBox(this);
  combo->SetName(u"ComboBox" + plat::os::Utf8ToUtf16(std::to_string(number)));
  // This style also accepts typed text, which is why ConditionLine has to handle fields and
  // connectives that are not in the lists.
  combo->SetStyle(csDropDown);
  for (std::u16string_view item : items) combo->Items().Add(Str(item));
  combo->SetBounds(left, top, width, 24);
  combo->OnEnter = [this](TObject*) { ComboBox1Enter(); };
  combo->OnExit = [this](TObject*) { ComboBox1Enter(); };
  ComboBoxes[static_cast<size_t>(number - 1)] = combo;
  return combo;
}

// Both pointers are used at each later Apply, so the window and the label must stay alive as long
// as this dialog can be used.
void TFilterForm::AddCountLabel(TForm* window, TLabel* label) { count_labels_.push_back({window, label}); }

// Takes the state from the table itself, because the filter may have changed since the last
// showing. The radio buttons are not touched and keep the last choice.
void TFilterForm::FormShow() { Label2->SetCaption(Str(Table().Filtered() ? tx::kFilterOn : tx::kFilterOff)); }

void TFilterForm::ComboBox1Enter() { RebuildConditionMemo(); }

// Builds all three rows anew each time, so the memo follows the row order and has no line for an
// unused row. Whatever was typed into the memo is lost.
void TFilterForm::RebuildConditionMemo() {
  std::vector<std::u16string> lines;
  for (size_t row = 0; row < 3; ++row) {
    std::u16string line = ConditionLine(desc_, ComboBoxes[row * 3]->Text(), ComboBoxes[row * 3 + 1]->Text(),
                                        Edits[row]->Text(), ComboBoxes[row * 3 + 2]->Text());
    if (!line.empty()) lines.push_back(std::move(line));
  }
  Memo1->Lines().Clear();
  for (const std::u16string& line : lines) Memo1->Lines().Add(line);
}

// Joins the memo lines with single blanks, so a condition may span several lines. The lines MEGNEV
// = 'x' AND, then TIP = 'y', become MEGNEV = 'x' AND TIP = 'y'. An empty memo gives an empty
// string.
std::u16string TFilterForm::ConditionText() const {
  std::u16string text;
  const TMemoLines& lines = Memo1->Lines();
  for (int i = 0; i < lines.Count(); ++i) text += Trimmed(lines[i]) + u" ";
  return Trimmed(text);
}

void TFilterForm::BitBtn1Click() { Close(); }

void TFilterForm::BitBtn2Click() {
  TVazTable& table = Table();
  // Switched off before the text changes, so the new condition is not applied while it is being
  // set and the filter starts from a known state.
  table.SetFiltered(false);
  const std::string text = plat::os::Utf16ToUtf8(ConditionText());
  // Both setting the text and switching the filter on stand inside the try, so a condition refused
  // at either step ends in the same message.
  try {
    table.SetFilter(text);
    // The condition is stored in either case; the radio button decides only whether it takes
    // effect.
    if (RadioButton1->Checked()) {
      table.SetFiltered(true);
      Label2->SetCaption(Str(tx::kFilterOn));
    } else if (RadioButton2->Checked()) {
      table.SetFiltered(false);
      Label2->SetCaption(Str(tx::kFilterOff));
    }
  } catch (const std::exception&) {
    // A refused condition leaves the table unfiltered.
    if (table.Filtered()) table.SetFiltered(false);
    Say(tx::kBadCondition, tx::kFilterCaption);
  }
  // Runs after a refused condition as well, since the filter was switched off above and the
  // records must be reread without it. The counts are written afterwards so that they match the
  // refreshed table.
  table.Refresh();
  for (const TCountLabel& count : count_labels_) {
    // One dialog can serve several windows; those not on screen are passed over.
    if (count.Window->Showing()) WriteRecordCount(table, count.Label);
  }
}

// Empties only the inputs. The table keeps its current filter until the next Apply, which then
// sets an empty condition and leaves the filter off.
void TFilterForm::BitBtn3Click() {
  for (TComboBox* combo : ComboBoxes) combo->SetText(u"");
  for (TEdit* edit : Edits) edit->SetText(u"");
  Memo1->Lines().Clear();
  RadioButton2->SetChecked(true);
}

}  // namespace app
