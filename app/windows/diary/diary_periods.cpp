// The periods of the deadline diary's lists.
#include "app/windows/diary/diary_periods.h"

#include "app/data/app_locale.h"
#include "app/windows/diary/diary_texts.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = diary_texts;

namespace {

// Turns a period and a day into the two date texts that bound it, and those into a filter text for
// the diary table. PeriodFilter builds on PeriodDates, which gets its texts from DiaryDateText, so
// both bounds have the same format. The rows below follow the order of TDiaryPeriod, because
// PeriodTexts uses the enumerator's value as the index.
constexpr TPeriodTexts kPeriodTexts[] = {
    {tx::kTodayLabel, tx::kTodayNone}, {tx::kWeekLabel, tx::kWeekNone},       {tx::kMonthLabel, tx::kMonthNone},
    {tx::kYearLabel, tx::kYearNone},   {tx::kOverdueLabel, tx::kOverdueNone},
};

// The year of a date text: its first four characters as a number.
int YearOf(std::u16string_view date_text) {
  int year = 0;
  for (char16_t ch : date_text.substr(0, 4)) {
    // Stops at the first character that is no digit, so "2024.05.17" gives 2024 and an empty text
    // gives 0.
    if (ch < u'0' || ch > u'9') break;
    year = year * 10 + (ch - u'0');
  }
  return year;
}

}  // namespace

const TPeriodTexts& PeriodTexts(TDiaryPeriod period) { return kPeriodTexts[static_cast<int>(period)]; }

std::u16string DiaryDateText(QDate day) {
  return DateText(plat::dataset::EncodeDate(day.year(), day.month(), day.day()));
}

QDate ToQDate(plat::dataset::TDateTime value) {
  int year = 0;
  int month = 0;
  int day = 0;
  plat::dataset::DecodeDate(value, year, month, day);
  return QDate(year, month, day);
}

TPeriodDates PeriodDates(TDiaryPeriod period, QDate today) {
  const std::u16string first = DiaryDateText(today);
  switch (period) {
    case TDiaryPeriod::Today:
      return {first, first};
    case TDiaryPeriod::Week:
      // Qt counts Monday as 1 and Sunday as 7: Friday 2024.05.17 adds 7 - 5 = 2 days and ends on
      // Sunday 2024.05.19.
      return {first, DiaryDateText(today.addDays(7 - today.dayOfWeek()))};
    case TDiaryPeriod::Month:
      return {first, DiaryDateText(today.addDays(today.daysInMonth() - today.day()))};
    case TDiaryPeriod::Year:
      return {first, DiaryDateText(today.addDays(today.daysInYear() - today.dayOfYear()))};
    case TDiaryPeriod::Overdue:
      // Starts on 1 January of today's year, so entries of earlier years stay out, while today
      // itself is included.
      return {plat::os::Utf8ToUtf16(std::to_string(YearOf(first))) + u".01.01", first};
  }
  return {first, first};
}

std::string QuotedText(std::u16string_view text) {
  std::string quoted = "'";
  for (char ch : plat::os::Utf16ToUtf8(std::u16string(text))) {
    quoted += ch;
    // O'Neil becomes 'O''Neil'. Going byte by byte is enough, since no multi-byte UTF-8 character
    // contains the quote's byte.
    if (ch == '\'') quoted += '\'';
  }
  return quoted + "'";
}

std::string DayFilter(std::u16string_view date_text) { return "\"DAT\"=" + QuotedText(date_text); }

std::string PeriodFilter(TDiaryPeriod period, QDate today) {
  const TPeriodDates dates = PeriodDates(period, today);
  const std::string undone = " and OK<>" + QuotedText(u"true");
  if (period == TDiaryPeriod::Today) return DayFilter(dates.First) + undone;
  return "\"DAT\">=" + QuotedText(dates.First) + " and \"DAT\"<=" + QuotedText(dates.Last) + undone;
}

void TKeptFilter::Restore() {
  // The flag goes back last, so the kept text is set while filtering is off.
  dataset_->SetFiltered(false);
  dataset_->SetFilter(text_);
  dataset_->SetFiltered(filtered_);
}

void ApplyFilter(plat::dataset::TDataSet& dataset, const std::string& text) {
  dataset.SetFiltered(false);
  dataset.SetFilter(text);
  dataset.SetFiltered(true);
}

}  // namespace app
