/*
 * Checks the calendar and clock routines at their edges: packed dates against running day numbers,
 * times in milliseconds and ticks, time stamps, floating-point dates, and the parsing and
 * formatting of texts. A packed date holds its parts in bit fields, so day arithmetic has to pass
 * through the day number. The text tests depend on a date and a time style that SetDateTimeStyle
 * keeps between calls; their fixture sets both to 3 around each test, so a loop over styles does
 * not leak into the next one. Parsers report 0 for success and 1 for failure, while the checked
 * encoders answer -1.
 */
#include "engine/foundation/vaz_date.h"

#include <gtest/gtest.h>

#include "engine/foundation/engine_utils.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_date_text.h"

namespace vaz {
namespace {

std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

// Every test of texts starts from the start-up styles and leaves them so.
class DateTextTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDateTimeStyle(3, 3); }
  void TearDown() override { SetDateTimeStyle(3, 3); }
};

TEST(VazDateCalendar, DayNumbersRoundTripOverTheWholeRangeAndAreConsecutive) {
  // Day 1 is 1 January of year 0, which has 366 days, so year 1 starts at 367.
  int32_t expected = PackedDateToDayNumber(PackDate(1, 1, 1));
  ASSERT_EQ(expected, 367);
  for (int32_t y = 1; y <= 9999; ++y) {
    for (int32_t m = 1; m <= 12; ++m) {
      for (int32_t d = 1; d <= DaysInMonth(y, m); ++d) {
        int32_t packed = EncodeDateChecked(y, m, d);
        int32_t n = PackedDateToDayNumber(packed);
        ASSERT_EQ(n, expected) << y << "-" << m << "-" << d;
        ASSERT_EQ(DayNumberToPackedDate(n), packed) << y << "-" << m << "-" << d;
        ++expected;
      }
    }
  }
}

TEST(VazDateCalendar, KnownDaysAndWeekdays) {
  EXPECT_EQ(PackedDateToDayNumber(PackDate(2024, 1, 1)), 739252);
  EXPECT_EQ(PackedDateToDayNumber(0), 0);
  EXPECT_EQ(DayNumberToPackedDate(0), 0);
  EXPECT_EQ(DayNumberToPackedDate(1), PackDate(0, 1, 1));
  EXPECT_EQ(DayNumberToPackedDate(366), PackDate(0, 12, 31));  // year 0 is a leap year
  // 1 January 2024 was a Monday.
  EXPECT_EQ((739252 + 4) % 7, 0);
  EXPECT_EQ(U8(DayNameOf(739252)), "hétfő");
  EXPECT_EQ(U8(DayNameOf(739252 + 6)), "vasárnap");
  // The day takes the low 5 bits, the month the next 4 and the year the rest: 2024-01-05 is
  // 1036288 + 32 + 5 = 1036325. Packed dates therefore sort by calendar, but their difference is
  // not a number of days.
  EXPECT_EQ(PackDate(2024, 1, 5), (2024 << 9) | (1 << 5) | 5);
}

TEST(VazDateCalendar, DecodeAndCheckedEncode) {
  int32_t y, m, d;
  // The empty date 0 decodes to month 1, though its month bits are zero, while the day stays 0.
  DecodePackedDate(0, y, m, d);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(d, 0);
  DecodePackedDate(PackDate(1999, 12, 31), y, m, d);
  EXPECT_EQ(y, 1999);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(d, 31);

  EXPECT_EQ(EncodeDateChecked(2024, 2, 29), PackDate(2024, 2, 29));
  for (auto [yy, mm, dd] : {std::tuple{2023, 2, 29}, {1900, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2024, 13, 1},
                            {2024, 0, 1}, {2024, 4, 31}, {2024, 1, 0}})
    EXPECT_EQ(EncodeDateChecked(yy, mm, dd), -1) << yy << "-" << mm << "-" << dd;
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(0));
  EXPECT_EQ(LeapDaysBefore(0), 0);
  EXPECT_EQ(LeapDaysBefore(1), 1);
  // Year 0 counts as a leap year: of the years 0 to 2000, 501 divide by 4; less the 21 that divide
  // by 100, plus the 6 that divide by 400, this gives 486.
  EXPECT_EQ(LeapDaysBefore(2001), 486);
}

TEST(VazDateCalendar, IsoWeeks) {
  // A week belongs to the year of its Thursday. 1 January 2021 was a Friday, so it still falls in
  // week 53 of 2020, and 31 December 2024, a Tuesday, is already in week 1 of 2025.
  struct Case { int32_t y, m, d, week; } cases[] = {
      {2021, 1, 1, 53}, {2021, 1, 4, 1}, {2024, 12, 31, 1}, {2024, 1, 1, 1},
      {2020, 12, 31, 53}, {2026, 12, 28, 53}, {2027, 1, 3, 53}, {2023, 1, 1, 52},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WeekOfYear(PackDate(c.y, c.m, c.d)), c.week) << c.y << "-" << c.m << "-" << c.d;
  EXPECT_EQ(WeekOfYear(0), 0);
  EXPECT_EQ(WeekOfYear(-5), 0);
}

TEST(VazDateTime, TimesAndTicks) {
  EXPECT_EQ(EncodeTimeMs(23, 59, 59, 999), 86'399'999);
  EXPECT_EQ(EncodeTimeMs(24, 0, 0, 0), -1);
  EXPECT_EQ(EncodeTimeMs(0, 60, 0, 0), -1);
  EXPECT_EQ(EncodeTimeMs(0, 0, 0, 1000), -1);
  int32_t h, m, s, ms;
  DecodeTimeMs(45'296'789, h, m, s, ms);
  EXPECT_EQ((std::vector<int32_t>{h, m, s, ms}), (std::vector<int32_t>{12, 34, 56, 789}));
  int64_t ticks = MsToTicks(45'296'789) + 9'999;  // sub-millisecond part is dropped
  DecodeTicks(ticks, h, m, s, ms);
  EXPECT_EQ((std::vector<int32_t>{h, m, s, ms}), (std::vector<int32_t>{12, 34, 56, 789}));
  EXPECT_EQ(TicksToMs(ticks), 45'296'789);

  EXPECT_EQ(MinutesToTicks(1.5), 900'000'000);
  EXPECT_DOUBLE_EQ(TicksToMinutes(900'000'000), 1.5);
  EXPECT_EQ(TicksToWholeMinutes(900'000'000), 1);
  int32_t today = TodayPacked();
  EXPECT_GE(YearOfPackedDate(today), 2000);
  EXPECT_EQ(EncodeDateChecked(YearOfPackedDate(today), MonthOfPackedDate(today), DayOfPackedDate(today)), today);
  int64_t now = CurrentTimeTicks();
  EXPECT_GE(now, 0);
  EXPECT_LT(now, kTicksPerDay);
}

TEST(VazDateTime, AddMinutesWrapsIntoOneDay) {
  // Whole days are dropped from the result: three days and one minute after midnight gives 00:01,
  // and one minute back from 00:00 gives 23:59.
  struct Case { double minutes; int64_t ticks, expected; } cases[] = {
      {60, 0, kTicksPerHour},
      {-1, 0, kTicksPerDay - kTicksPerMinute},
      {1, kTicksPerDay - kTicksPerMinute, 0},
      {24 * 60 * 3 + 1, 0, kTicksPerMinute},
      {-24 * 60, 0, 0},  // an exact negative day is midnight, not 24:00
      {-24 * 60 * 2, kTicksPerHour, kTicksPerHour},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AddMinutesToTicks(c.minutes, c.ticks), c.expected) << c.minutes << " " << c.ticks;
}

TEST(VazDateTimeStamp, ArithmeticAndComparison) {
  TVazTimeStamp feb29_noon{PackDate(2024, 2, 29), 43'200'000};
  TVazTimeStamp mar1{PackDate(2024, 3, 1), 0};
  EXPECT_EQ(TimeStampDiffMs(mar1, feb29_noon), 43'200'000);
  EXPECT_EQ(TimeStampDiffMs(feb29_noon, mar1), -43'200'000);

  EXPECT_EQ(AddMsToTimeStamp({PackDate(2024, 1, 1), 0}, -1), (TVazTimeStamp{PackDate(2023, 12, 31), 86'399'999}));
  EXPECT_EQ(AddMsToTimeStamp({PackDate(2024, 2, 28), 86'399'999}, 1), (TVazTimeStamp{PackDate(2024, 2, 29), 0}));
  // 366 days are 31,622,400,000 ms, more than 32 bits hold, hence the LL. 2024 is a leap year, so
  // this lands on the same time of 1 January 2025.
  EXPECT_EQ(AddMsToTimeStamp({PackDate(2024, 1, 1), 5}, 366LL * kMsPerDay), (TVazTimeStamp{PackDate(2025, 1, 1), 5}));

  EXPECT_EQ(CompareTimeStamps(mar1, feb29_noon), 1);
  EXPECT_EQ(CompareTimeStamps(feb29_noon, mar1), -1);
  EXPECT_EQ(CompareTimeStamps({PackDate(2024, 3, 1), 1}, mar1), 1);
  EXPECT_EQ(CompareTimeStamps(mar1, mar1), 0);
  try {
    // A time of exactly one full day is refused here, whereas the formatting routines write it as
    // 24:00:00.
    CompareTimeStamps(mar1, {PackDate(2024, 3, 1), kMsPerDay});
    FAIL() << "no exception";
  } catch (const EdwPreconditionFailed& e) {
    EXPECT_STREQ(e.what(), "Invalid time stamp in CompareTimeStamps");
  }
  EXPECT_THROW(CompareTimeStamps({0, -1}, mar1), EdwPreconditionFailed);

  EXPECT_EQ(DayTicksToTimeStamp(739252, kTicksPerHour + 9'999), (TVazTimeStamp{PackDate(2024, 1, 1), 3'600'000}));
  EXPECT_EQ(TicksToTimeStamp(kTicksPerSecond), (TVazTimeStamp{0, 1000}));
}

TEST(VazDateTimeStamp, DoublesAndPlatformDateTimes) {
  TVazTimeStamp ts{PackDate(2024, 1, 1), 21'600'000};
  EXPECT_DOUBLE_EQ(TimeStampToDouble(ts), 739252.25);
  EXPECT_EQ(DoubleToTimeStamp(739252.25), ts);
  // A fraction that rounds up to a whole day is 00:00 of the next day.
  EXPECT_EQ(DoubleToTimeStamp(739252.9999999999), (TVazTimeStamp{PackDate(2024, 1, 2), 0}));

  EXPECT_DOUBLE_EQ(TimeStampToDateTime(ts), 45292.25);
  EXPECT_EQ(DateTimeToTimeStamp(45292.25), ts);
  EXPECT_EQ(DateTimeToTimeStamp(0), (TVazTimeStamp{PackDate(1899, 12, 30), 0}));
  EXPECT_EQ(DateTimeToTimeStamp(45292.99999999999), (TVazTimeStamp{PackDate(2024, 1, 2), 0}));
  // Before 30 December 1899 the time of day is still a positive fraction.
  TVazTimeStamp old{PackDate(1899, 12, 29), 21'600'000};
  // The whole part counts days back and the fraction still runs forward: -1.25 is one day before
  // 30 December 1899, at 06:00.
  EXPECT_EQ(DateTimeToTimeStamp(-1.25), old);
  EXPECT_DOUBLE_EQ(TimeStampToDateTime(old), -1.25);
  EXPECT_DOUBLE_EQ(TimeStampToDateTime({0, 43'200'000}), 0.5);

  TRtlTimeStamp rts = TimeStampToRtlTimeStamp(ts);
  // These dates start with 1 on 1 January of year 1, which is day number 367, so the two counts
  // differ by 366.
  EXPECT_EQ(rts.Date, 739252 - 366);
  EXPECT_EQ(rts.Time, 21'600'000);
  EXPECT_EQ(RtlTimeStampToTimeStamp(rts, false), ts);
  // Time comes first in the braces. With true the time is rounded to whole seconds, halves up, and
  // 86,399,600 ms carries into the next day.
  EXPECT_EQ(RtlTimeStampToTimeStamp({1'499, rts.Date}, true), (TVazTimeStamp{ts.Date, 1'000}));
  EXPECT_EQ(RtlTimeStampToTimeStamp({1'500, rts.Date}, true), (TVazTimeStamp{ts.Date, 2'000}));
  EXPECT_EQ(RtlTimeStampToTimeStamp({86'399'600, rts.Date}, true), (TVazTimeStamp{PackDate(2024, 1, 2), 0}));
  EXPECT_EQ(DayNumberToRtlDate(10), 1);
  EXPECT_EQ(RtlDateToDayNumber(1), 367);
}

TEST_F(DateTextTest, ParsesDates) {
  // The separator decides the order: dots mean day, month, year; slashes month, day, year; hyphens
  // year, month, day. Of the two-digit years, 30 falls in the 1900s and 29 in the 2000s, but the
  // four digits 0030 mean year 30. A missing year, as in "1.1.", reads as 2000.
  struct Case { const char16_t* text; int result; int32_t y, m, d; } cases[] = {
      {u"29.2.2024", 0, 2024, 2, 29}, {u"29.2.2023", 1, 0, 0, 0},   {u"5/1/24", 0, 2024, 5, 1},
      {u"24-1-5", 0, 2024, 1, 5},     {u"1.1.30", 0, 1930, 1, 1},   {u"1.1.29", 0, 2029, 1, 1},
      {u"31.4.2024", 1, 0, 0, 0},     {u"1.13.2024", 1, 0, 0, 0},   {u"0.1.2024", 1, 0, 0, 0},
      {u"2024-01-05", 0, 2024, 1, 5}, {u"1.1.0030", 0, 30, 1, 1},   {u"1.1.10000", 1, 0, 0, 0},
      {u"1.1.2024x", 1, 0, 0, 0},     {u"1.1.", 0, 2000, 1, 1},     {u"32.1.2024", 1, 0, 0, 0},
      {u"29.2.1900", 1, 0, 0, 0},     {u"29.2.2000", 0, 2000, 2, 29}, {u" 1.1.2024", 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The odd start value makes a parser that reports success without storing a date fail the
    // check.
    int32_t date = -7;
    EXPECT_EQ(TryStrToPackedDate(c.text, date), c.result) << U8(c.text);
    if (c.result == 0) {
      EXPECT_EQ(date, PackDate(c.y, c.m, c.d)) << U8(c.text);
    }
  }
  int32_t date = -7;
  EXPECT_EQ(TryStrToPackedDate(u"", date), 0);
  EXPECT_EQ(date, 0);
}

TEST_F(DateTextTest, ParsesTimes) {
  // Digits after the seconds are a count of milliseconds, not a decimal fraction: .5 adds 5 ms and
  // .500 adds 500. Hour 24 passes with zero minutes and seconds, while 0 with AM and 13 with PM
  // are refused.
  struct Case { const char16_t* text; int result; int32_t ms; } cases[] = {
      {u"24:00:00", 0, 86'400'000}, {u"12:30 PM", 0, 45'000'000}, {u"12:00 AM", 0, 0},
      {u"8", 0, 28'800'000},        {u"13:00 PM", 1, 0},          {u"10:61", 1, 0},
      {u"1:02:03.5", 0, 3'723'005}, {u"1:02:03.500", 0, 3'723'500}, {u"23:59:59.999", 0, 86'399'999},
      {u"1:00 pm", 0, 46'800'000},  {u"0:00 AM", 1, 0},           {u"24:00:01", 1, 0},
      {u"24:00", 0, 86'400'000},    {u"8:00  AM", 1, 0},          {u"8:00 XM", 1, 0},
      {u"1:2:3.1000", 1, 0},        {u"25", 1, 0},
  };
  for (const auto& c : cases) {
    int32_t ms = -7;
    EXPECT_EQ(TryStrToTimeMs(c.text, ms), c.result) << U8(c.text);
    if (c.result == 0) {
      EXPECT_EQ(ms, c.ms) << U8(c.text);
    }
  }
  int64_t ticks = 0;
  EXPECT_EQ(TryStrToTimeTicks(u"00:00:01.002", ticks), 0);
  EXPECT_EQ(ticks, 10'020'000);
}

TEST_F(DateTextTest, ParsesTimeStamps) {
  // A blank or an underscore separates date and time. A date alone means midnight, a time alone
  // gets 1 January of year 1, and a trailing blank after a date is accepted while a leading one is
  // not.
  struct Case { const char16_t* text; int result; TVazTimeStamp ts; } cases[] = {
      {u"2024-01-05 8:05", 0, {PackDate(2024, 1, 5), 29'100'000}},
      {u"05.01.2024_08:05:00", 0, {PackDate(2024, 1, 5), 29'100'000}},
      {u"5.1.2024", 0, {PackDate(2024, 1, 5), 0}},
      {u"5.1.2024 ", 0, {PackDate(2024, 1, 5), 0}},
      {u"8:05", 0, {PackDate(1, 1, 1), 29'100'000}},
      {u"2024-01-05 8:05 PM", 0, {PackDate(2024, 1, 5), 72'300'000}},
      {u" 8:05", 1, {}},
      {u"31.4.2024 8:05", 1, {}},
      {u"5.1.2024 8:75", 1, {}},
  };
  for (const auto& c : cases) {
    TVazTimeStamp ts;
    EXPECT_EQ(TryStrToTimeStamp(c.text, ts), c.result) << U8(c.text);
    if (c.result == 0) {
      EXPECT_EQ(ts, c.ts) << U8(c.text);
    }
  }
}

TEST_F(DateTextTest, FormatsDatesInEveryStyle) {
  const int32_t date = PackDate(2024, 1, 5);
  struct Case { int16_t style; const char* text; } cases[] = {
      {0, "05.01.2024"}, {1, "5.01.24"}, {2, "1/5/24"}, {3, "2024-01-05"}, {-1, "2024.01.05."},
  };
  for (const auto& c : cases) {
    SetDateTimeStyle(c.style, 3);
    EXPECT_EQ(U8(PackedDateToStr(date)), c.text) << c.style;
  }
  SetDateTimeStyle(3, 3);
  EXPECT_EQ(PackedDateToStr(0), u"");
  EXPECT_EQ(PackedDateToStr(PackDate(2023, 2, 30)), u"");
  // The fixed form ignores the current style, which is year-first at this point, and pads the year
  // to four digits.
  EXPECT_EQ(U8(PackedDateToFixedStr(PackDate(987, 3, 4))), "04.03.0987");
  EXPECT_EQ(PackedDateToFixedStr(PackDate(0, 3, 4)), u"");
}

TEST_F(DateTextTest, FormatsTimesInEveryStyleAndPrecision) {
  const int32_t morning = EncodeTimeMs(8, 5, 9, 7);
  const int32_t evening = EncodeTimeMs(20, 5, 9, 7);
  // Precision 1 writes hours, 2 adds minutes, 3 seconds and 4 milliseconds; style -1 stops at
  // seconds even for 4. On the 12-hour clock of style 2, midnight and noon are both written as 12.
  struct Case { int16_t style; int precision; int32_t ms; const char* text; } cases[] = {
      {0, 1, morning, "08"},       {0, 2, morning, "08:05"},          {0, 3, morning, "08:05:09"},
      {0, 4, morning, "08:05:09.007"}, {1, 1, morning, "8"},          {1, 4, morning, "8:05:09,007"},
      {2, 1, evening, "8 pm"},     {2, 2, morning, "8:05 am"},        {2, 4, evening, "8:05:09.007 pm"},
      {2, 2, 0, "12:00 am"},       {2, 2, 43'200'000, "12:00 pm"},    {3, 2, morning, "8:05"},
      {3, 3, evening, "20:05:09"}, {3, 4, morning, "8:05:09.007"},    {-1, 2, morning, "8:05"},
      {-1, 4, evening, "20:05:09"},
  };
  for (const auto& c : cases) {
    SetDateTimeStyle(3, c.style);
    EXPECT_EQ(U8(TimeMsToStr(c.ms, c.precision)), c.text) << c.style << "/" << c.precision;
  }
}

TEST_F(DateTextTest, FormatsTimeStamps) {
  TVazTimeStamp ts{PackDate(2024, 1, 5), EncodeTimeMs(8, 5, 0, 0)};
  EXPECT_EQ(U8(TimeStampToStr(ts, 2)), "2024-01-05 8:05");
  SetDateTimeStyle(0, 0);
  // With time style 0 the two parts are joined by an underscore, with 1 by a blank, under the same
  // date style.
  EXPECT_EQ(U8(TimeStampToStr(ts, 3)), "05.01.2024_08:05:00");
  SetDateTimeStyle(0, 1);
  EXPECT_EQ(U8(TimeStampToStr(ts, 3)), "05.01.2024 8:05:00");
  EXPECT_EQ(TimeStampToStr({0, 1000}, 3), u"");
  EXPECT_EQ(U8(TimeStampToFixedStr(ts, 4)), "05.01.2024_08:05:00.000");
  // Without a date the fixed form still gives the time, where TimeStampToStr above returns an
  // empty text.
  EXPECT_EQ(U8(TimeStampToFixedStr({0, 1000}, 2)), "00:00");
}

TEST_F(DateTextTest, FormatsTicksAndTheEndOfTheDay) {
  // Ticks are written with a two-digit hour although style 3 gives 8:05 for milliseconds.
  // Precision 9 acts like 4.
  EXPECT_EQ(U8(TicksToStr(1, MsToTicks(EncodeTimeMs(8, 5, 9, 7)))), "08");
  EXPECT_EQ(U8(TicksToStr(4, MsToTicks(EncodeTimeMs(8, 5, 9, 7)))), "08:05:09.007");
  EXPECT_EQ(U8(TicksToStr(9, 0)), "00:00:00.000");
  // A negative tick count gives an empty text, while negative milliseconds throw further down.
  EXPECT_EQ(TicksToStr(2, -1), u"");

  // "24:00:00" is accepted by the parser and written back, not refused.
  int32_t end_of_day = 0;
  ASSERT_EQ(TryStrToTimeMs(u"24:00:00", end_of_day), 0);
  EXPECT_EQ(U8(TimeMsToStr(end_of_day, 3)), "24:00:00");
  EXPECT_EQ(U8(TicksToStr(3, kTicksPerDay)), "24:00:00");
  EXPECT_EQ(U8(TimeStampToStr({PackDate(2024, 1, 5), end_of_day}, 2)), "2024-01-05 24:00");
  EXPECT_THROW(TimeMsToStr(kMsPerDay + 1, 3), EConvertError);
  EXPECT_THROW(TimeMsToStr(-1, 3), EConvertError);
  EXPECT_THROW(TicksToStr(3, kTicksPerDay + 1), EConvertError);
}

TEST_F(DateTextTest, FormatterTokens) {
  struct Case { const char16_t* format; const char* text; } cases[] = {
      {u"hh:mm", "08:05"},                  // minutes after an hour
      {u"yyyy-mm", "2024-01"},              // a month otherwise
      {u"'d' \"mm\" d", "d mm 5"},          // quoted text is literal
      {u"dddd", "péntek"},                  // long day name
      {u"h AM/PM a/p ampm", "8 AM a de."},  // suffix case comes from the format
      {u"yy/mm/dd", "24.01.05"},            // "/" is the system date separator
      {u"z zzz", "7 007"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(U8(FormatDateTimeParts(c.format, 2024, 1, 5, 8, 5, 9, 7)), c.text) << U8(c.format);
}

}  // namespace
}  // namespace vaz
