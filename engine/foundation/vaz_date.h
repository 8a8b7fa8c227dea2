// The engine's calendar and clock.
//
// A packed date (Int32) is year shl 9 or month shl 5 or day; 0 is the empty
// date. A day number counts days of the proleptic Gregorian calendar with
// day 1 = 1 January of year 0 (a leap year), so 1 January 2024 is 739252 and
// day numbers with (N + 4) mod 7 = 0 are Mondays. Times of day are Int32
// milliseconds (0 .. 86,399,999) or Int64 ticks of 100 ns. A TVazTimeStamp
// pairs a packed date with the milliseconds of the day.
//
// The platform date-time is a double: days since 30 December 1899 plus the
// fraction of the day (negative values count back, with the time of day
// still added as a positive fraction of the date's own day). The platform's
// time-stamp record counts days from 1 January of year 1 (day 1) and is the
// day number minus 366.
//
// Texts of these values (styles, parsers, formatters) live in vaz_date_text.h.
#pragma once

#include <cstdint>

namespace vaz {

inline constexpr int32_t kMsPerDay = 86'400'000;
inline constexpr int64_t kTicksPerMs = 10'000;
inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kTicksPerMinute = 600'000'000;
inline constexpr int64_t kTicksPerHour = 36'000'000'000;
inline constexpr int64_t kTicksPerDay = 864'000'000'000;

// The platform date-time: days since 1899-12-30 plus the fraction of a day.
using TDateTime = double;

// Day number of the platform date-time 0 (30 December 1899).
inline constexpr int32_t kDateTimeZeroDayNumber = 693'960;

struct TVazTimeStamp {
  int32_t Date = 0;  // packed date
  int32_t Time = 0;  // milliseconds of the day
  friend bool operator==(const TVazTimeStamp&, const TVazTimeStamp&) = default;
};

// The platform's time-stamp record: Date counts days from 1 January of
// year 1 (= day 1); Time is milliseconds of the day.
struct TRtlTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
  friend bool operator==(const TRtlTimeStamp&, const TRtlTimeStamp&) = default;
};

// ---- Calendar ------------------------------------------------------------

int32_t PackDate(int32_t year, int32_t month, int32_t day);
// The packed date, or -1 unless 1 <= year <= 9999, 1 <= month <= 12 and
// 1 <= day <= DaysInMonth(year, month).
int32_t EncodeDateChecked(int32_t year, int32_t month, int32_t day);
// Decoding 0 (the empty date) gives year 0, month 1, day 0.
void DecodePackedDate(int32_t date, int32_t& year, int32_t& month, int32_t& day);
int32_t YearOfPackedDate(int32_t date);
int32_t MonthOfPackedDate(int32_t date);
int32_t DayOfPackedDate(int32_t date);

bool IsLeapYear(int32_t year);
// 28 to 31; 0 for a month outside 1..12.
int32_t DaysInMonth(int32_t year, int32_t month);
// Leap days in the years before `year`, year 0 counted.
int32_t LeapDaysBefore(int32_t year);

// 0 for 0; otherwise the day number of |date|.
int32_t PackedDateToDayNumber(int32_t date);
// 0 for 0; otherwise the packed date of |day_number|.
int32_t DayNumberToPackedDate(int32_t day_number);

int32_t TodayPacked();
// The Thursday of the ISO week that holds day number `day_number`.
int32_t ThursdayOfWeek(int32_t day_number);
// The ISO-8601 week of a packed date; 0 for date <= 0.
int32_t WeekOfYear(int32_t date);

// Platform dates (days from 1 January of year 1 = 1): N - 366, at least 1.
int32_t DayNumberToRtlDate(int32_t day_number);
int32_t RtlDateToDayNumber(int32_t rtl_date);

// ---- Times of day ----------------------------------------------------------

// Milliseconds of the day, or -1 unless 0 <= h <= 23, 0 <= m, s <= 59 and
// 0 <= ms <= 999.
int32_t EncodeTimeMs(int32_t h, int32_t m, int32_t s, int32_t ms);
void DecodeTimeMs(int32_t time_ms, int32_t& h, int32_t& m, int32_t& s, int32_t& ms);

int64_t MsToTicks(int32_t time_ms);
int32_t TicksToMs(int64_t ticks);
// Successive division; anything below a millisecond is dropped.
void DecodeTicks(int64_t ticks, int32_t& h, int32_t& m, int32_t& s, int32_t& ms);
int32_t HourOfTicks(int64_t ticks);
int32_t MinuteOfTicks(int64_t ticks);
int32_t SecondOfTicks(int64_t ticks);
int32_t MillisecondOfTicks(int64_t ticks);

// Minutes as a double to ticks, rounded half to even.
int64_t MinutesToTicks(double minutes);
double TicksToMinutes(int64_t ticks);
int64_t TicksToWholeMinutes(int64_t ticks);
// Adds minutes to a time of day in ticks and wraps the result into one day
// (0 .. kTicksPerDay - 1).
int64_t AddMinutesToTicks(double minutes, int64_t ticks);
// The current local time of day in ticks.
int64_t CurrentTimeTicks();

// ---- Time stamps -----------------------------------------------------------

TVazTimeStamp MakeTimeStamp(int32_t date, int32_t time_ms);
TVazTimeStamp DayTicksToTimeStamp(int32_t day_number, int64_t ticks);
// A time alone: the empty date and the ticks as milliseconds.
TVazTimeStamp TicksToTimeStamp(int64_t ticks);

// -1, 0 or 1 by date, then by time. Raises EdwPreconditionFailed when a time
// lies outside 0 .. 86,399,999.
int CompareTimeStamps(const TVazTimeStamp& a, const TVazTimeStamp& b);
TVazTimeStamp AddMsToTimeStamp(const TVazTimeStamp& ts, int64_t ms);
// a - b in milliseconds.
int64_t TimeStampDiffMs(const TVazTimeStamp& a, const TVazTimeStamp& b);

// The engine day-time double: day number plus the fraction of the day.
double TimeStampToDouble(const TVazTimeStamp& ts);
TVazTimeStamp DoubleToTimeStamp(double value);

TVazTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TVazTimeStamp& ts);
TRtlTimeStamp TimeStampToRtlTimeStamp(const TVazTimeStamp& ts);
// With round_seconds the time is rounded to whole seconds.
TVazTimeStamp RtlTimeStampToTimeStamp(const TRtlTimeStamp& rts, bool round_seconds);

// The current local date and time as a platform date-time.
TDateTime NowDateTime();

}  // namespace vaz
