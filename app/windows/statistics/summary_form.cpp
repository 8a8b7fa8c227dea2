// The calculation summary.
#include "app/windows/statistics/summary_form.h"

#include <string>
#include <string_view>

#include "app/calc/number_text.h"
#include "app/data/quiet_controls.h"
#include "app/data/record_count.h"
#include "app/windows/masterdata/form_layout.h"
#include "app/windows/pricing/wait_cursor.h"
#include "app/windows/statistics/statistics_texts.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = statistics_texts;
using namespace plat::ui;
using plat::os::Utf8ToUtf16;

// Builds the calculation summary window and fills it on request. The table kRows drives both
// halves: the constructor lays out a caption and a value label per row, and BitBtn2Click walks the
// same rows to write the figures. The number of types comes from a grouped query, the other
// figures from one ScanCalculations pass over tbl_Kalk. The field numbers in kRows and kIncome
// index this array, so its order can change only together with them.
const char* const kSummaryFields[7] = {"OANYAGALK", "OEGYEBK", "OSSZKOLTS", "OJOVOSSZ", "ARA", "ARB", "ARC"};

namespace {

// What a value label shows.
enum class TFigure { Types, Oldest, Newest, Min, Max, Average, Ratio };

// Label is both the control's name and its key in values_, so it must be unique among the rows.
// Field counts only for Min, Max, Average and Ratio; the type and date rows carry a 0 that is not
// read.
struct TValueRow {
  std::u16string_view Caption;
  const char16_t* Label;
  TFigure Figure;
  int Field;  // index into kSummaryFields (the numerator of a ratio)
  bool Right;  // the right column
  bool GapBefore;
};

// clang-format off
constexpr TValueRow kRows[] = {
    {u"Termékek típusainak száma:", u"Label4", TFigure::Types, 0, false, false},
    {u"Legrégebbi kalkuláció dátuma:", u"Label6", TFigure::Oldest, 0, false, false},
    {u"Legújabb kalkuláció dátuma:", u"Label8", TFigure::Newest, 0, false, false},
    {u"Legkisebb anyag - alkatrész költség:", u"Label10", TFigure::Min, 0, false, false},
    {u"Legnagyobb anyag - alkatrész költség:", u"Label12", TFigure::Max, 0, false, false},
    {u"Átlagos anyag - alkatrész költség:", u"Label14", TFigure::Average, 0, false, false},
    {u"Legkisebb egyéb költség:", u"Label16", TFigure::Min, 1, false, false},
    {u"Legnagyobb egyéb költség:", u"Label18", TFigure::Max, 1, false, false},
    {u"Átlagos egyéb költség:", u"Label20", TFigure::Average, 1, false, false},
    {u"Legkisebb összes költség:", u"Label22", TFigure::Min, 2, false, false},
    {u"Legnagyobb összes költség:", u"Label24", TFigure::Max, 2, false, false},
    {u"Átlagos összes költség:", u"Label26", TFigure::Average, 2, false, false},
    {u"Legkisebb összes jövedelem összetevő:", u"Label28", TFigure::Min, 3, false, false},
    {u"Legnagyobb összes jövedelem összetevő:", u"Label31", TFigure::Max, 3, false, false},
    {u"Átlagos összes jövedelem összetevő:", u"Label32", TFigure::Average, 3, false, false},
    {u"Legkisebb ár-1:", u"Label56", TFigure::Min, 4, true, false},
    {u"Legnagyobb ár-1:", u"Label55", TFigure::Max, 4, true, false},
    {u"Átlagos ár-1:", u"Label54", TFigure::Average, 4, true, false},
    {u"Legkisebb ár-2:", u"Label53", TFigure::Min, 5, true, true},
    {u"Legnagyobb ár-2:", u"Label52", TFigure::Max, 5, true, false},
    {u"Átlagos ár-2:", u"Label51", TFigure::Average, 5, true, false},
    {u"Legkisebb ár-3:", u"Label50", TFigure::Min, 6, true, true},
    {u"Legnagyobb ár-3:", u"Label49", TFigure::Max, 6, true, false},
    {u"Átlagos ár-3:", u"Label48", TFigure::Average, 6, true, false},
    {u"Anyag - alkatrész / össz. jöv. összetev.:", u"Label47", TFigure::Ratio, 0, true, true},
    {u"Egyéb költség / össz. jöv. összetev.:", u"Label46", TFigure::Ratio, 1, true, false},
    {u"Összes költség / össz. jöv. összetev.:", u"Label45", TFigure::Ratio, 2, true, false},
};
// clang-format on

constexpr int kIncome = 3;  // OJOVOSSZ

TLabel* Place(TForm* form, const std::u16string& name, std::u16string_view caption, int left, int top) {
  auto* label = new TLabel(form);
  label->SetName(name);
  label->SetCaption(std::u16string(caption));
  label->SetLeft(left);
  label->SetTop(top);
  return label;
}

}  // namespace

// Collects everything in a single walk and leaves dividing and formatting to the caller. An empty
// table gives Scanned 0, empty dates and zeros, which the caller has to handle before it divides.
TCalculationSummary ScanCalculations(TVazTable& table) {
  TCalculationSummary s;
  // The windows' controls on the calculations, and the line tables that
  // follow them, catch up with the last one at the end, not at every step.
  TQuietControls quiet{&table};
  for (table.First(); !table.Eof(); table.Next()) {
    ++s.Scanned;
    const std::u16string date = Utf8ToUtf16(table.FieldByName("KALKDAT")->AsString());
    // The first record seeds both dates. The comparison is one of texts, so it follows the
    // calendar only as long as the date text runs from year to day with fixed widths.
    if (s.Oldest.empty() || date < s.Oldest) s.Oldest = date;
    if (s.Newest.empty() || date > s.Newest) s.Newest = date;
    for (int f = 0; f < 7; ++f) {
      const double value = table.FieldByName(kSummaryFields[f])->AsFloat();
      // A 0 in Min or Max means "no value yet", and zero values never replace a found one. The
      // values 0, 50, 0, 30 give Min 30 and Max 50, while Sum is 80 and all four records count for
      // the average, 20.
      if (s.Min[f] == 0 || (value != 0 && value < s.Min[f])) s.Min[f] = value;
      if (s.Max[f] == 0 || (value != 0 && value > s.Max[f])) s.Max[f] = value;
      s.Sum[f] += value;
    }
  }
  return s;
}

TForm76::TForm76() {
  InitWindow(*this, u"Form76", tx::kForm76Caption);
  Label1 = Place(this, u"Label1", tx::kStoredCalculations, 12, 14);
  Label2 = Place(this, u"Label2", u"0", 240, 14);
  Label2->Font().SetStyle(fsBold, true);
  BitBtn2 = new TBitBtn(this);
  BitBtn2->SetName(u"BitBtn2");
  BitBtn2->SetCaption(std::u16string(tx::kCollect));
  BitBtn2->SetHint(std::u16string(tx::kCollectHint));
  BitBtn2->SetShowHint(true);
  BitBtn2->SetBounds(540, 8, 120, 28);
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn1 = new TBitBtn(this);
  BitBtn1->SetName(u"BitBtn1");
  BitBtn1->SetCaption(std::u16string(tx::kFinish));
  BitBtn1->SetHint(std::u16string(tx::kFinishHint));
  BitBtn1->SetShowHint(true);
  BitBtn1->SetBounds(668, 8, 100, 28);
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
  int left_top = 52;
  int right_top = 52;
  int caption_number = 100;
  for (const TValueRow& row : kRows) {
    // A reference, so that each column moves its own running position; a gap in the right column
    // leaves the left one where it was.
    int& top = row.Right ? right_top : left_top;
    if (row.GapBefore) top += 20;
    const int left = row.Right ? 400 : 12;
    // The 27 captions are named Caption100 to Caption126, which keeps them apart from the LabelN
    // names of the values.
    Place(this, u"Caption" + Utf8ToUtf16(std::to_string(caption_number++)), row.Caption, left, top);
    TLabel* value = Place(this, row.Label, u"0", left + 250, top);
    value->SetAutoSize(false);
    value->SetWidth(110);
    value->SetAlignment(taRightJustify);
    value->Font().SetStyle(fsBold, true);
    values_[row.Label] = value;
    top += 20;
  }
  // Both columns end at 352: fifteen rows of 20 on the left, twelve rows and three gaps of 20 on
  // the right, each from 52. The client height is therefore 364.
  SetClientSize(780, std::max(left_top, right_top) + 12);
  OnShow = [this](TObject*) { FormShow(); };
}

// Uses find because the map's operator[] would add a null entry for an unknown name, and FormShow
// calls through every entry.
TLabel* TForm76::ValueLabel(const std::u16string& name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? nullptr : it->second;
}

// Clears the figures of the previous showing and enables the collect button, which BitBtn2Click
// switches off and does not switch on again.
void TForm76::FormShow() {
  WriteRecordCount(*DataModule2->tbl_Kalk, Label2);
  BitBtn2->SetEnabled(true);
  for (auto& [name, label] : values_) label->SetCaption(u"0");
}

void TForm76::BitBtn2Click() {
  BitBtn2->SetEnabled(false);
  THourGlassCursor wait;
  TVazTable& table = *DataModule2->tbl_Kalk;
  table.Refresh();
  // Made at the first collection and kept for later ones; NewStatQuery throws if no factory is
  // installed.
  if (query_ == nullptr) query_ = NewStatQuery();
  query_->SetSql({"SELECT TTIP, COUNT(TTIP) as CTTIP", "FROM Kalk", "GROUP BY TTIP"});
  // The query gives one row per TTIP value, so the number of rows left is the number of types.
  // With A, A, B and a blank, the groups are A, B and blank, and the filter leaves two.
  query_->SetResultFilter("TTIP <> '' and CTTIP > 0");
  query_->Open();
  ValueLabel(u"Label4")->SetCaption(Utf8ToUtf16(std::to_string(query_->Result().RecordCount())));
  query_->Close();

  const TCalculationSummary s = ScanCalculations(table);
  // Averages divide by the records scanned: the table's own count is -1
  // for a large filtered table.
  auto average = [&](int f) {
    // With no records scanned the text is 0 instead of a division by zero. A sum of 100 over 3
    // records is 33.333..., which is then rounded.
    return s.Scanned > 0 ? NumberToText(RoundTo2Decimals(static_cast<long double>(s.Sum[f]) / s.Scanned)) : std::u16string(u"0");
  };
  // Without income there is no ratio to show.
  auto ratio = [&](int f) {
    // Divides the sums and does not average the ratios of single records: costs 10 and 90 with
    // incomes 20 and 30 give 100 / 50 = 2, not the mean of 0.5 and 3.
    return s.Sum[kIncome] != 0
               ? NumberToText(RoundTo2Decimals(static_cast<long double>(s.Sum[f]) / s.Sum[kIncome]))
               : std::u16string(u"0");
  };
  for (const TValueRow& row : kRows) {
    TLabel* label = values_[row.Label];
    switch (row.Figure) {
      case TFigure::Types:
        // Label4 was already written from the query; the scan does not count types.
        break;
      case TFigure::Oldest:
        // With no records the date is empty, so the label goes blank where the number rows show a
        // zero.
        label->SetCaption(s.Oldest);
        break;
      case TFigure::Newest:
        label->SetCaption(s.Newest);
        break;
      case TFigure::Min:
        label->SetCaption(NumberToText(s.Min[row.Field]));
        break;
      case TFigure::Max:
        label->SetCaption(NumberToText(s.Max[row.Field]));
        break;
      case TFigure::Average:
        label->SetCaption(average(row.Field));
        break;
      case TFigure::Ratio:
        label->SetCaption(ratio(row.Field));
        break;
    }
  }
}

void TForm76::BitBtn1Click() { Close(); }

}  // namespace app
