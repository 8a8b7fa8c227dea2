// The range-category statistics.
#include "app/windows/statistics/range_forms.h"

#include <algorithm>
#include <string>

#include "app/data/record_count.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/masterdata/form_layout.h"
#include "app/windows/statistics/count_grid.h"
#include "app/windows/statistics/stat_session_key.h"
#include "app/windows/statistics/statistics_texts.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = statistics_texts;
using namespace plat::ui;
using plat::os::Utf16ToUtf8;

namespace {

// Each set holds the texts for the three refusals in BitBtn2Click: nothing entered, one bound of a
// row missing, and lower above upper. Members of the same kind share a set.
constexpr TRangeMessages kPrice = {tx::kPriceNothing, tx::kPriceOneMissing, tx::kPriceLowerAbove};
constexpr TRangeMessages kDate = {tx::kDateNothing, tx::kDateOneMissing, tx::kDateLowerAbove};
constexpr TRangeMessages kAmount = {tx::kAmountNothing, tx::kAmountOneMissing, tx::kAmountLowerAbove};
constexpr TRangeMessages kMaterial = {tx::kMaterialNothing, tx::kMaterialOneMissing, tx::kMaterialLowerAbove};
constexpr TRangeMessages kOther = {tx::kOtherNothing, tx::kOtherOneMissing, tx::kOtherLowerAbove};
constexpr TRangeMessages kTotal = {tx::kTotalNothing, tx::kTotalOneMissing, tx::kTotalLowerAbove};

constexpr std::u16string_view kNumberMask = u"999999999;1; ";
// The 1 in the second part keeps the dots in the edit's text even when nothing is typed. Empty has
// to allow for them.
constexpr std::u16string_view kDateMask = u"####.##.##;1; ";

// The set-up window writes and filters this table and the result window reads it, so the two must
// use the same component.
TVazTable& StatTmp() { return *DataModule2->tbl_Stat_tmp; }

// The trimmed text as a 32-bit integer; the conversion error otherwise.
int32_t ToInteger(const std::u16string& trimmed) {
  const std::string text = Utf16ToUtf8(trimmed);
  // Ten characters is the length of the largest 32-bit value, and the limit also keeps the sum
  // below from overflowing its 64 bits.
  bool ok = !text.empty() && text.size() <= 10;
  long long value = 0;
  for (char c : text) {
    // Only digits pass, so a sign or a space left between digits, as in "1 2", is refused. Once ok
    // is false the value is no longer built up.
    if (c < '0' || c > '9') ok = false;
    if (ok) value = value * 10 + (c - '0');
  }
  // The length check alone isn't enough: 2147483648 has ten digits but is one above the 32-bit
  // maximum, so it is refused here.
  if (!ok || value > INT32_MAX) throw plat::dataset::EConvertError("'" + text + "' is not a valid integer value");
  return static_cast<int32_t>(value);
}

TBitBtn* Button(TForm* form, const char16_t* name, std::u16string_view caption, std::u16string_view hint, int left,
                int top) {
  auto* button = new TBitBtn(form);
  button->SetName(name);
  button->SetCaption(std::u16string(caption));
  button->SetHint(std::u16string(hint));
  button->SetShowHint(true);
  button->SetBounds(left, top, 100, 28);
  return button;
}

TLabel* Text(TForm* form, const char16_t* name, std::u16string_view caption, int left, int top) {
  auto* label = new TLabel(form);
  label->SetName(name);
  label->SetCaption(std::u16string(caption));
  label->SetLeft(left);
  label->SetTop(top);
  return label;
}

}  // namespace

// clang-format off
const std::array<TRangeMemberDesc, 13> kRangeMembers = {{
    {u"Form242", u"Form243", "T_Termek", "ARA", false, tx::kPriceSetup, &kPrice, tx::kForm243Caption, tx::kProductsByCategory, tx::kForm243Column},
    {u"Form83", u"Form84", "T_Termek", "ARB", false, tx::kPriceSetup, &kPrice, tx::kForm84Caption, tx::kProductsByCategory, tx::kForm84Column},
    {u"Form85", u"Form86", "T_Termek", "ARC", false, tx::kPriceSetup, &kPrice, tx::kForm86Caption, tx::kProductsByCategory, tx::kForm86Column},
    {u"Form238", u"Form239", "T_Termek", "KALKDAT", true, tx::kForm238Caption, &kDate, tx::kForm239Caption, tx::kForm239Label, tx::kCalcDateColumn},
    {u"Form90", u"Form91", "Anyag_alk", "EGYSAR", false, tx::kUnitPriceSetup, &kPrice, tx::kForm91Caption, tx::kForm91Label, tx::kUnitPriceColumn},
    {u"Form94", u"Form95", "E_onkolts", "EGYSAR", false, tx::kUnitPriceSetup, &kPrice, tx::kForm95Caption, tx::kForm95Label, tx::kUnitPriceColumn},
    {u"Form99", u"Form100", "Jov_ossz", "OSSZEG", false, tx::kForm99Caption, &kAmount, tx::kForm100Caption, tx::kForm100Label, tx::kForm100Column},
    {u"Form101", u"Form102", "Jov_ossz", "ONKSZAZ", false, tx::kForm101Caption, &kAmount, tx::kForm102Caption, tx::kForm102Label, tx::kForm102Column},
    {u"Form103", u"Form104", "Kalk", "KALKDAT", true, tx::kForm103Caption, &kDate, tx::kForm104Caption, tx::kForm104Label, tx::kCalcDateColumn},
    {u"Form105", u"Form106", "Kalk", "OANYAGALK", false, tx::kForm105Caption, &kMaterial, tx::kForm106Caption, tx::kForm106Label, tx::kForm106Column},
    {u"Form107", u"Form108", "Kalk", "OEGYEBK", false, tx::kForm107Caption, &kOther, tx::kForm108Caption, tx::kForm108Label, tx::kForm108Column},
    {u"Form109", u"Form110", "Kalk", "OSSZKOLTS", false, tx::kForm109Caption, &kTotal, tx::kForm110Caption, tx::kForm110Label, tx::kForm110Column},
    {u"Form111", u"Form112", "Kalk", "OJOVOSSZ", false, tx::kForm111Caption, &kTotal, tx::kForm112Caption, tx::kForm112Label, tx::kForm112Column},
}};
// clang-format on

// ---------------------------------------------------------------- result

TRangeResultForm::TRangeResultForm(const TRangeMemberDesc& desc) {
  InitWindow(*this, desc.ResultName, desc.ResultCaption);
  // The grid shows the shared scratch table, SZOV for the range text and TAR for its count. This
  // window sets no filter; it relies on the one BitBtn2Click sets before showing it.
  const TCountGrid built = BuildCountGrid(*this, desc.ResultLabel, DataModule2->dsr_Stat_tmp, "SZOV", desc.ColumnTitle, "TAR");
  Label1 = built.Label1;
  Label2 = built.Label2;
  BitBtn1 = built.BitBtn1;
  DBGrid1 = built.DBGrid1;
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
  OnShow = [this](TObject*) { FormShow(); };
}

// Adds up the counts of the rows the filter lets through. Each range is counted on its own, so
// with 1 - 10 and 5 - 20 a record of value 7 adds to the total twice.
void TRangeResultForm::FormShow() {
  TVazTable& table = StatTmp();
  long long total = 0;
  for (table.First(); !table.Eof(); table.Next()) total += table.FieldByName("TAR")->AsInteger();
  // The loop ends past the last row; this puts the grid back on the first.
  table.First();
  Label2->SetCaption(plat::os::Utf8ToUtf16(std::to_string(total)));
}

void TRangeResultForm::BitBtn1Click() { Close(); }

// ---------------------------------------------------------------- set-up

TRangeSetupForm::TRangeSetupForm(const TRangeMemberDesc& desc, TRangeResultForm& result)
    : desc_(desc), result_(result) {
  // The descriptor and the result window are held by reference, so both must outlive this window.
  InitWindow(*this, desc.SetupName, desc.SetupCaption);
  static const std::u16string kRowNames[] = {u"Label1", u"Label2", u"Label3", u"Label4", u"Label5"};
  static const std::u16string kDashNames[] = {u"Label6", u"Label7", u"Label8", u"Label9", u"Label10"};
  static const std::u16string kEditNames[] = {u"MaskEdit1", u"MaskEdit2", u"MaskEdit3", u"MaskEdit4",
                                              u"MaskEdit5", u"MaskEdit6", u"MaskEdit7", u"MaskEdit8",
                                              u"MaskEdit9", u"MaskEdit10"};
  static const std::u16string kRowCaptions[] = {u"1.", u"2.", u"3.", u"4.", u"5."};
  for (int row = 0; row < 5; ++row) {
    const int top = 16 + 30 * row;
    Text(this, kRowNames[row].c_str(), kRowCaptions[row], 12, top + 3);
    for (int side = 0; side < 2; ++side) {
      // Counts the edits from 0, the lower bound on the left and the upper on the right: row 2,
      // side 1 gives 5, which is MaskEdit6. The click handler counts rows and edits from 1, so its
      // row n has edits 2n - 1 and 2n.
      const int number = 2 * row + side;
      auto* edit = new TMaskEdit(this);
      edit->SetName(kEditNames[number]);
      edit->SetEditMask(std::u16string(desc.Date ? kDateMask : kNumberMask));
      // Ten characters hold a date with its two dots, as in 2024.01.31. Nine digits keep any
      // number below the 32-bit maximum, so ToInteger can't refuse one for its size.
      edit->SetMaxLength(desc.Date ? 10 : 9);
      edit->SetBounds(side == 0 ? 36 : 150, top, 96, 22);
      MaskEdits[number] = edit;
    }
    Text(this, kDashNames[row].c_str(), u"-", 138, top + 3);
  }
  // As wide as the title bar needs for the caption; the buttons at the right.
  const int width = std::max(374, CaptionFitWidth(Caption()));
  // The button is 100 wide, which leaves 10 at the right. At the least width of 374 it starts at
  // 264, clear of the edits, which end at 246.
  BitBtn2 = Button(this, u"BitBtn2", tx::kMake, desc.Date ? tx::kDateRunHint : tx::kAmountRunHint, width - 110, 16);
  BitBtn1 = Button(this, u"BitBtn1", tx::kFinish, tx::kFinishHint, width - 110, 52);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
  SetEnterMovesFocus(true);
  SetClientSize(width, 168);
  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
}

void TRangeSetupForm::FormShow() {
  // The window is reused, so ranges from an earlier show are cleared.
  for (TMaskEdit* edit : MaskEdits) edit->SetText(u"");
}

void TRangeSetupForm::FormClose() {
  // CountCategory leaves the query open after the last range, and it is closed here. It is null
  // when no range was ever counted.
  if (query_ != nullptr) query_->Close();
}

bool TRangeSetupForm::Empty(int edit) const {
  const std::u16string text = Trimmed(MaskEdit(edit)->Text());
  // A date edit with nothing typed still holds its dots: trimmed, it is a dot, two spaces and a
  // dot, four characters. A number edit trims to nothing.
  return desc_.Date ? text.size() <= 4 : text.empty();
}

// Checks all five rows before it touches the scratch table, so a refused entry writes no rows and
// opens no result. Then it takes a key, filters the table by it, counts each filled row, shows the
// result and clears up.
void TRangeSetupForm::BitBtn2Click() {
  bool any = false;
  for (int edit = 1; edit <= 10; ++edit) any = any || !Empty(edit);
  if (!any) {
    Say(desc_.Messages->NothingEntered, tx::kError);
    return;
  }
  bool counted[5] = {};
  for (int n = 1; n <= 5; ++n) {
    const bool lower_empty = Empty(2 * n - 1);
    const bool upper_empty = Empty(2 * n);
    // Empty rows are skipped wherever they stand, so rows 1 and 4 alone are a valid entry.
    if (lower_empty && upper_empty) continue;
    if (lower_empty != upper_empty) {
      Say(desc_.Messages->OneBoundMissing, tx::kError);
      return;
    }
    const std::u16string lower = Trimmed(MaskEdit(2 * n - 1)->Text());
    const std::u16string upper = Trimmed(MaskEdit(2 * n)->Text());
    // Dates compare correctly as text because the year comes first and the parts have fixed
    // widths: 2023.12.31 sorts before 2024.01.05. Numbers must be converted, since as text 9 would
    // sort above 10. Equal bounds pass and select a single value. A number that ToInteger refuses
    // throws here, before anything is counted.
    const bool above = desc_.Date ? lower > upper : ToInteger(lower) > ToInteger(upper);
    if (above) {
      Say(desc_.Messages->LowerAboveUpper, tx::kError);
      return;
    }
    counted[n - 1] = true;
  }
  TVazTable& table = StatTmp();
  // A new key for each run. CountCategory stores it in SZUR and the filter asks for it, so rows
  // with another key neither show in the grid nor enter the total.
  key_ = NewStatSessionKey(StatRandom(), table);
  table.SetFilter("SZUR = '" + std::to_string(key_) + "'");
  table.SetFiltered(true);
  for (int n = 1; n <= 5; ++n) {
    if (counted[n - 1]) CountCategory(n);
  }
  // Returns only when the result window is closed. The rows must stay until then, because its grid
  // reads them directly.
  result_.ShowModal();
  if (VisibleRecordCount(table) > 0) table.DeleteAll();
}

// Expects both edits of row n to be filled and checked, and key_ to be set. It adds one row to the
// scratch table even when no record falls in the range, so a count of 0 is shown too.
void TRangeSetupForm::CountCategory(int n) {
  if (query_ == nullptr) query_ = NewStatQuery();
  const std::string field = desc_.Field;
  const std::string count_field = "C" + field;
  // Both bounds are included. The parameters are set by position, :Kezd as 0 and :Zar as 1, so
  // swapping the conditions would swap the bounds.
  query_->SetSql({"SELECT " + field + ", COUNT(" + field + ") as " + count_field, std::string("FROM ") + desc_.From,
                  "WHERE (" + field + " >= :Kezd) AND (" + field + " <= :Zar)", "GROUP BY " + field});
  const std::u16string lower = Trimmed(MaskEdit(2 * n - 1)->Text());
  const std::u16string upper = Trimmed(MaskEdit(2 * n)->Text());
  if (desc_.Date) {
    // The date goes in as typed, dots included, so the field is compared with text of that form.
    query_->SetTextParam(0, Utf16ToUtf8(lower));
    query_->SetTextParam(1, Utf16ToUtf8(upper));
  } else {
    query_->SetIntegerParam(0, ToInteger(lower));
    query_->SetIntegerParam(1, ToInteger(upper));
  }
  query_->Open();
  long long sum = 0;
  plat::dataset::TDataSet& result = query_->Result();
  // The query gives one row per distinct value, and the range's count is their sum: value 3 held
  // by two records and value 7 by one give 3.
  for (result.First(); !result.Eof(); result.Next()) {
    const std::u16string text = Trimmed(plat::os::Utf8ToUtf16(result.FieldByName(count_field)->AsString()));
    // An empty count adds nothing; ToInteger would throw on it.
    if (!text.empty()) sum += ToInteger(text);
  }
  TVazTable& table = StatTmp();
  table.Insert();
  table.FieldByName("SZOV")->SetAsString(Utf16ToUtf8(lower) + " - " + Utf16ToUtf8(upper));
  table.FieldByName("TAR")->SetAsInteger(static_cast<int32_t>(sum));
  // Set before Post, because the table is already filtered by this key and a row posted without it
  // would not be among those shown.
  table.FieldByName("SZUR")->SetAsInteger(key_);
  table.Post();
}

// Closing raises OnClose, so FormClose also closes the query.
void TRangeSetupForm::BitBtn1Click() { Close(); }

}  // namespace app
