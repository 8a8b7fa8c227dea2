// The periods of the deadline diary's lists: which days a list covers, as
// the date texts that the diary stores, and the filter texts that select its
// undone entries from Hinapl. Dates are calendar days of the injected clock.
#pragma once

#include <QDate>

#include <string>
#include <string_view>

#include "platform/dataset/dataset.h"

namespace app {

enum class TDiaryPeriod { Today, Week, Month, Year, Overdue };

// The count label of the list window and the message when nothing is due.
struct TPeriodTexts {
  std::u16string_view Label;
  std::u16string_view None;
};
const TPeriodTexts& PeriodTexts(TDiaryPeriod period);

// The date text the diary stores for a day ("2024.05.17").
std::u16string DiaryDateText(QDate day);
// The day shown by the calendar's date, or an invalid date.
QDate ToQDate(plat::dataset::TDateTime value);

// The first and the last date text of a period that starts or ends today;
// equal for Today.
struct TPeriodDates {
  std::u16string First;
  std::u16string Last;
};
TPeriodDates PeriodDates(TDiaryPeriod period, QDate today);

// A text between single quotes, single quotes inside it doubled.
std::string QuotedText(std::u16string_view text);
// Every entry of one day, done or not: "DAT"='2024.05.17'.
std::string DayFilter(std::u16string_view date_text);
// The filter of a period's undone entries: one day, or a range of date
// texts (which compare as text, in date order).
std::string PeriodFilter(TDiaryPeriod period, QDate today);

// Keeps a dataset's filter text and filtered flag, and puts them back.
class TKeptFilter {
 public:
  explicit TKeptFilter(plat::dataset::TDataSet& dataset)
      : dataset_(&dataset), text_(dataset.Filter()), filtered_(dataset.Filtered()) {}
  void Restore();

 private:
  plat::dataset::TDataSet* dataset_;
  std::string text_;
  bool filtered_;
};

// Sets a filter text and switches filtering on (off first, so that a text
// that changes is compiled once, whatever the flag was).
void ApplyFilter(plat::dataset::TDataSet& dataset, const std::string& text);

}  // namespace app
