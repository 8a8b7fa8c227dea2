// The application's locale and its date texts.
#include "app/data/app_locale.h"

#include "app/calc/number_text.h"
#include "platform/os/utf_text.h"

namespace app {

namespace {

// Builds one fixed set of format settings and turns dates into texts through it. The text helpers
// that take a date value pass these settings themselves, so their output is the same whether or
// not InstallAppLocale has run. The shorter forms are cut from the short date text by position, so
// the two-digit month and day must stay.
plat::dataset::TFormatSettings MakeAppFormatSettings() {
  plat::dataset::TFormatSettings settings;
  settings.DecimalSeparator = static_cast<char>(kDecimalSeparator);
  settings.DateSeparator = '.';
  settings.TimeSeparator = ':';
  settings.ShortDateFormat = "yyyy.MM.dd.";
  settings.LongTimeFormat = "H:mm:ss";
  return settings;
}

}  // namespace

const plat::dataset::TFormatSettings& AppFormatSettings() {
  static const plat::dataset::TFormatSettings settings = MakeAppFormatSettings();
  return settings;
}

void InstallAppLocale() { plat::dataset::SetFormatSettings(AppFormatSettings()); }

std::u16string ShortDateText(TDateTime value) {
  return plat::os::Utf8ToUtf16(plat::dataset::DateToStr(value, AppFormatSettings()));
}

std::u16string DateTimeText(TDateTime value) {
  return plat::os::Utf8ToUtf16(plat::dataset::DateTimeToStr(value, AppFormatSettings()));
}

std::u16string DateTextOf(std::u16string_view short_date_text) {
  return std::u16string(short_date_text.substr(0, 10));
}

std::u16string DateText(TDateTime value) { return DateTextOf(ShortDateText(value)); }

std::u16string NameDayKeyOf(std::u16string_view short_date_text) {
  // Five characters hold only the year and its point, so nothing is left for a key; from
  // "2024.05.17." position 5 onwards gives "05.17.".
  if (short_date_text.size() <= 5) return {};
  return std::u16string(short_date_text.substr(5, 10));
}

std::u16string NameDayKey(TDateTime value) { return NameDayKeyOf(ShortDateText(value)); }

}  // namespace app
