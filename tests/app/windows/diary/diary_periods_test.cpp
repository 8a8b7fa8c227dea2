// The diary's periods and filter texts, and the checks of a new entry.
#include "app/windows/diary/diary_periods.h"

#include <gtest/gtest.h>

#include "app/windows/diary/diary_forms.h"
#include "app/windows/diary/diary_texts.h"
#include "platform/os/utf_text.h"

namespace app {
namespace {

TEST(DiaryPeriods, FilterTextsOfEachCommandOnTheDaysThatMatter) {
  struct Case {
    QDate today;
    TDiaryPeriod period;
    std::string filter;
  };
  const Case cases[] = {
      // Today: one day, undone entries only.
      {QDate(2024, 5, 17), TDiaryPeriod::Today, R"("DAT"='2024.05.17' and OK<>'true')"},
      // A Sunday's week is that Sunday alone; a Wednesday's ends on Sunday.
      {QDate(2024, 5, 19), TDiaryPeriod::Week, R"("DAT">='2024.05.19' and "DAT"<='2024.05.19' and OK<>'true')"},
      {QDate(2024, 5, 15), TDiaryPeriod::Week, R"("DAT">='2024.05.15' and "DAT"<='2024.05.19' and OK<>'true')"},
      // A week that runs into the next year.
      {QDate(2024, 12, 30), TDiaryPeriod::Week, R"("DAT">='2024.12.30' and "DAT"<='2025.01.05' and OK<>'true')"},
      // The last day of the year: the month and the year are today only.
      {QDate(2024, 12, 31), TDiaryPeriod::Month, R"("DAT">='2024.12.31' and "DAT"<='2024.12.31' and OK<>'true')"},
      {QDate(2024, 12, 31), TDiaryPeriod::Year, R"("DAT">='2024.12.31' and "DAT"<='2024.12.31' and OK<>'true')"},
      // February of a leap year, and a year that is not one.
      {QDate(2024, 2, 10), TDiaryPeriod::Month, R"("DAT">='2024.02.10' and "DAT"<='2024.02.29' and OK<>'true')"},
      {QDate(2023, 2, 10), TDiaryPeriod::Month, R"("DAT">='2023.02.10' and "DAT"<='2023.02.28' and OK<>'true')"},
      {QDate(2023, 3, 1), TDiaryPeriod::Year, R"("DAT">='2023.03.01' and "DAT"<='2023.12.31' and OK<>'true')"},
      {QDate(2024, 3, 1), TDiaryPeriod::Year, R"("DAT">='2024.03.01' and "DAT"<='2024.12.31' and OK<>'true')"},
      // Overdue: this year up to today, never last year.
      {QDate(2024, 1, 1), TDiaryPeriod::Overdue, R"("DAT">='2024.01.01' and "DAT"<='2024.01.01' and OK<>'true')"},
      {QDate(2024, 5, 17), TDiaryPeriod::Overdue, R"("DAT">='2024.01.01' and "DAT"<='2024.05.17' and OK<>'true')"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PeriodFilter(c.period, c.today), c.filter) << c.today.toString("yyyy.MM.dd").toStdString();
  }
}

TEST(DiaryPeriods, QuotesInsideATextAreDoubled) {
  EXPECT_EQ(QuotedText(u"2024.05.17"), "'2024.05.17'");
  EXPECT_EQ(QuotedText(u"a'b''"), "'a''b'''''");
  EXPECT_EQ(DayFilter(u"O'Neil"), R"("DAT"='O''Neil')");
  EXPECT_EQ(QuotedText(u"árvíz"), "'árvíz'");
}

TEST(DiaryPeriods, EachPeriodHasItsLabelAndMessage) {
  EXPECT_EQ(PeriodTexts(TDiaryPeriod::Today).None,
            u"Mai napra nincs a határidő naplóba bejegyzett és el nem végzett feladat !!!");
  EXPECT_EQ(PeriodTexts(TDiaryPeriod::Overdue).Label, u"Lejárt határidő napló bejegyzések száma");
  EXPECT_EQ(PeriodTexts(TDiaryPeriod::Year).Label, u"Erre az évre szóló határidő napló bejegyzések száma");
}

// The time is the positional text of the "99:99" mask.
TEST(DiaryEntryChecks, TimeAndTextOfANewEntry) {
  struct Case {
    std::u16string_view time;
    std::u16string_view text;
    std::optional<std::u16string_view> problem;
  };
  const Case cases[] = {
      {u"  :  ", u"Számla", diary_texts::kTimeRequired},
      {u" 1:30", u"Számla", diary_texts::kTimeMalformed},
      {u"12: 5", u"Számla", diary_texts::kTimeMalformed},
      {u"1 :05", u"Számla", diary_texts::kTimeMalformed},
      {u"12:  ", u"Számla", diary_texts::kTimeMalformed},
      {u"12:30", u"   ", diary_texts::kTextRequired},
      // The time is checked first.
      {u"  :  ", u"", diary_texts::kTimeRequired},
      // Hours and minutes are not tested against their ranges.
      {u"99:99", u"Számla", std::nullopt},
      {u"08:05", u" x ", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntryProblem(c.time, c.text), c.problem) << plat::os::Utf16ToUtf8(std::u16string(c.time));
  }
}

}  // namespace
}  // namespace app
