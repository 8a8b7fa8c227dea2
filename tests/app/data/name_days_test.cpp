// The name-day calendar shipped with a new data directory.
#include "app/data/name_days.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "app/data/app_locale.h"
#include "platform/os/utf_text.h"

namespace app {
namespace {

// Checks the built-in name-day rows and the parser for their text form. The rows are compared with
// a walk through a leap year and with a few known days, and the parser is given small texts, both
// good and bad. Names are kept as UTF-16 and converted to UTF-8 here for comparing and for failure
// messages.
std::string Utf8(std::u16string_view text) { return plat::os::Utf16ToUtf8(text); }

TEST(NameDays, OneRowPerDayOfALeapYearInCalendarOrder) {
  const std::vector<TNameDayRow>& rows = NameDayRows();
  ASSERT_EQ(rows.size(), 366u);
  // Each day of 2024 in turn has its row, keyed as the locale keys it.
  TDateTime day = plat::dataset::EncodeDate(2024, 1, 1);
  // The set shows up repeated keys: a key met twice would leave fewer than 366.
  std::set<std::u16string> keys;
  for (const TNameDayRow& row : rows) {
    EXPECT_EQ(row.DAT, NameDayKey(day));
    EXPECT_FALSE(row.NEV.empty()) << Utf8(row.DAT);
    keys.insert(row.DAT);
    day += 1;
  }
  EXPECT_EQ(keys.size(), 366u);
}

TEST(NameDays, KnownDays) {
  struct Case {
    const char* key;
    const char* names;
  } cases[] = {
      {"01.01.", "Fruzsina"}, {"02.14.", "Bálint, Valentin"}, {"03.15.", "Kristóf"},   {"05.17.", "Paszkál"},
      {"08.20.", "István"},   {"10.23.", "Gyöngyi"},          {"11.19.", "Erzsébet"}, {"12.24.", "Ádám, Éva"},
  };
  for (const Case& c : cases) {
    // Without this flag a key missing from the calendar would pass unnoticed, as the comparison
    // inside the loop would never run.
    bool found = false;
    for (const TNameDayRow& row : NameDayRows())
      if (Utf8(row.DAT) == c.key) {
        found = true;
        EXPECT_EQ(Utf8(row.NEV), c.names) << c.key;
      }
    EXPECT_TRUE(found) << c.key;
  }
}

TEST(NameDays, ParserReadsTheAboutColumnAndRefusesOtherLines) {
  const std::vector<TNameDayRow> rows = ParseNameDayRows("# comment\r\n\n05.17.\tPaszkál\tgörög eredetű\r\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Utf8(rows[0].NEV), "Paszkál");
  EXPECT_EQ(Utf8(rows[0].LEIR), "görög eredetű");
  // In turn: a month of one digit, no name column, an empty name, month 13, a dash for the first
  // dot, and day 32. The comment line before each is accepted, so the exception comes from the bad
  // line.
  for (const char* bad : {"5.17.\tPaszkál", "05.17.", "05.17.\t", "13.01.\tX", "05-17.\tX", "05.32.\tX"})
    EXPECT_THROW(ParseNameDayRows(std::string("# ok\n") + bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace app
