// The application's locale and its date texts.
#include "app/data/app_locale.h"

#include <gtest/gtest.h>

#include "platform/dataset/format_settings.h"
#include "platform/os/utf_text.h"

namespace app {
namespace {

std::string Utf8(std::u16string_view text) { return plat::os::Utf16ToUtf8(text); }

TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return plat::dataset::EncodeDate(year, month, day) + plat::dataset::EncodeTime(hour, minute, second, 0);
}

TEST(AppLocale, DateAndTimeTexts) {
  struct Case {
    TDateTime value;
    const char* short_date;
    const char* date_text;
    const char* name_day_key;
    const char* date_time;
  } cases[] = {
      {At(2024, 5, 17, 9, 5, 3), "2024.05.17.", "2024.05.17", "05.17.", "2024.05.17. 9:05:03"},
      {At(2024, 2, 29, 23, 59, 59), "2024.02.29.", "2024.02.29", "02.29.", "2024.02.29. 23:59:59"},
      {At(1999, 12, 31), "1999.12.31.", "1999.12.31", "12.31.", "1999.12.31."},  // midnight: no time
      {At(2025, 1, 1, 0, 0, 1), "2025.01.01.", "2025.01.01", "01.01.", "2025.01.01. 0:00:01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8(ShortDateText(c.value)), c.short_date);
    EXPECT_EQ(Utf8(DateText(c.value)), c.date_text);
    EXPECT_EQ(Utf8(NameDayKey(c.value)), c.name_day_key);
    EXPECT_EQ(Utf8(DateTimeText(c.value)), c.date_time);
  }
}

TEST(AppLocale, DateTextAndKeyOfAShortDateText) {
  // Eleven characters: the date text is the first ten, the key everything
  // from the sixth on, closing point included.
  EXPECT_EQ(DateTextOf(u"2024.05.17."), u"2024.05.17");
  EXPECT_EQ(NameDayKeyOf(u"2024.05.17."), u"05.17.");
  // The key is at most ten characters; short texts give what they have.
  EXPECT_EQ(NameDayKeyOf(u"2024.05.17.xxxxxxxx"), u"05.17.xxxx");
  EXPECT_EQ(DateTextOf(u"2024"), u"2024");
  EXPECT_EQ(NameDayKeyOf(u"2024."), u"");
}

TEST(AppLocale, InstallSetsTheFrameworksNumberAndDateTexts) {
  const plat::dataset::TFormatSettings saved = plat::dataset::FormatSettings();
  InstallAppLocale();
  EXPECT_EQ(plat::dataset::FloatToStr(1234.5), "1234,5");
  EXPECT_EQ(plat::dataset::StrToFloat("12,5"), 12.5);
  EXPECT_EQ(plat::dataset::DateToStr(At(2024, 5, 17)), "2024.05.17.");
  EXPECT_EQ(plat::dataset::TimeToStr(At(2024, 5, 17, 9, 5, 3)), "9:05:03");
  EXPECT_EQ(plat::dataset::StrToDate("2024.05.17."), At(2024, 5, 17));
  plat::dataset::SetFormatSettings(saved);
}

}  // namespace
}  // namespace app
