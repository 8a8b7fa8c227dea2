// The application's locale: decimal comma, short date "yyyy.MM.dd.", long
// time "H:mm:ss". It is installed once at start as the dataset framework's
// format settings; the helpers below use it whatever is installed.
//
// Dates are stored as 10-character date texts "yyyy.mm.dd" (the short date
// text without its closing point), so that text order is date order. The
// name-day calendar is keyed by the short date text from its sixth character
// on, closing point included ("05.17.").
#pragma once

#include <string>
#include <string_view>

#include "platform/dataset/date_time.h"
#include "platform/dataset/format_settings.h"

namespace app {

using plat::dataset::TDateTime;

const plat::dataset::TFormatSettings& AppFormatSettings();

// Makes the application's locale the dataset framework's settings.
void InstallAppLocale();

// "2024.05.17."
std::u16string ShortDateText(TDateTime value);
// "2024.05.17. 9:05:03": short date, a blank, long time; the time is left
// out at midnight. The status bar's clock shows it.
std::u16string DateTimeText(TDateTime value);

// The date text: the first 10 characters of a short date text.
std::u16string DateTextOf(std::u16string_view short_date_text);
std::u16string DateText(TDateTime value);

// The name-day key: a short date text from its sixth character on, at most 10
// characters ("05.17.").
std::u16string NameDayKeyOf(std::u16string_view short_date_text);
std::u16string NameDayKey(TDateTime value);

}  // namespace app
