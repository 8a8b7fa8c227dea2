// Calendar, times of day and time stamps of the engine.
#include "engine/foundation/vaz_date.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#include "engine/foundation/engine_utils.h"

namespace vaz {

namespace {

// Converts between packed dates, day numbers, times of day and time stamps. The day number is the
// hub: a packed date cannot be added to or subtracted from directly, so calendar arithmetic
// unpacks it, works on day numbers and packs the result again. Conversions from fractional days
// round to milliseconds, then move a rounded-up full day into the date before packing. The
// functions keep no shared state; only those that read the clock depend on more than their
// arguments.
constexpr int32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The engine's rounding: to the nearest integer, ties to even (the default FP mode).
int64_t RoundHalfEven(double value) { return static_cast<int64_t>(std::nearbyint(value)); }

// A time of day rounded from a fraction may come out as a whole day; it then
// belongs to 00:00 of the next day, never to an out-of-range 24:00.
void CarryFullDay(int32_t& day_number, int64_t& time_ms) {
  // One subtraction is enough, because a fraction below 1 rounds to at most 86,400,000 ms.
  if (time_ms >= kMsPerDay) {
    time_ms -= kMsPerDay;
    ++day_number;
  }
}

}  // namespace

// ---- Calendar ------------------------------------------------------------

int32_t PackDate(int32_t year, int32_t month, int32_t day) {
  // The day takes bits 0 to 4, the month bits 5 to 8 and the year the bits above, so valid packed
  // dates compare as integers in calendar order. Nothing is range-checked here: a larger day or
  // month would spill into the next field. For 1 March 2024 the result is 1036288 + 96 + 1 =
  // 1036385.
  return static_cast<int32_t>((static_cast<uint32_t>(year) << 9) | (static_cast<uint32_t>(month) << 5) |
                              static_cast<uint32_t>(day));
}

int32_t EncodeDateChecked(int32_t year, int32_t month, int32_t day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return -1;
  return PackDate(year, month, day);
}

int32_t YearOfPackedDate(int32_t date) { return date >> 9; }

// The empty date has month bits 0, but it decodes to month 1.
int32_t MonthOfPackedDate(int32_t date) { return date == 0 ? 1 : (date >> 5) & 15; }

int32_t DayOfPackedDate(int32_t date) { return date & 31; }

void DecodePackedDate(int32_t date, int32_t& year, int32_t& month, int32_t& day) {
  year = YearOfPackedDate(date);
  month = MonthOfPackedDate(date);
  day = DayOfPackedDate(date);
}

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DaysInMonth(int32_t year, int32_t month) {
  if (month < 1 || month > 12) return 0;
  return kDaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

int32_t LeapDaysBefore(int32_t year) {
  // Without this exit y would be -1 and the formula would give 1 instead of 0.
  if (year == 0) return 0;
  int32_t y = year - 1;
  // The + 1 is year 0, itself a leap year. For 2024, y is 2023 and the sum is 505 + 1 + 5 - 20 =
  // 491.
  return y / 4 + 1 + y / 400 - y / 100;
}

int32_t PackedDateToDayNumber(int32_t date) {
  if (date == 0) return 0;
  int32_t year, month, day;
  DecodePackedDate(std::abs(date), year, month, day);
  // For 1 January 2024 this is 738760 + 491 + 1 = 739252; the loop then adds the full months
  // before the date's own.
  int32_t result = year * 365 + LeapDaysBefore(year) + day;
  for (int32_t m = 1; m < month; ++m) result += DaysInMonth(year, m);
  return result;
}

int32_t DayNumberToPackedDate(int32_t day_number) {
  if (day_number == 0) return 0;
  int32_t n = std::abs(day_number);
  // Dividing by 365 ignores leap days, so the guess can be too late but never too early, and the
  // loop below only has to step back. Day 739252 gives year 2025 and rest 127 - 492 = -365; adding
  // the 366 days of 2024 leaves rest 1, which is 1 January 2024.
  int32_t year = n / 365;
  int32_t rest = n % 365 - LeapDaysBefore(year);
  while (rest <= 0) {
    rest += IsLeapYear(year - 1) ? 366 : 365;
    --year;
  }
  int32_t month = 1;
  while (month < 12 && DaysInMonth(year, month) < rest) {
    rest -= DaysInMonth(year, month);
    ++month;
  }
  return PackDate(year, month, rest);
}

int32_t TodayPacked() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts tm_year from 1900 and tm_mon from 0.
  return PackDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// The remainder is the weekday with Monday as 0, so subtracting it reaches Monday and adding 3
// reaches Thursday.
int32_t ThursdayOfWeek(int32_t day_number) { return day_number - (day_number + 4) % 7 + 3; }

int32_t WeekOfYear(int32_t date) {
  if (date <= 0) return 0;
  int32_t thursday = ThursdayOfWeek(PackedDateToDayNumber(date));
  // An ISO week belongs to the year of its Thursday, which may differ from the date's own year.
  // Sunday 1 January 2023 has its Thursday on 29 December 2022 and so falls in week 52 of 2022.
  int32_t year = YearOfPackedDate(DayNumberToPackedDate(thursday));
  // 4 January is always in ISO week 1, so its Thursday is the first of the year.
  int32_t first_thursday = ThursdayOfWeek(PackedDateToDayNumber(PackDate(year, 1, 4)));
  return (thursday - first_thursday) / 7 + 1;
}

int32_t DayNumberToRtlDate(int32_t day_number) {
  int32_t d = day_number - 366;
  // Day numbers up to 367, the empty date's 0 included, all become 1, so converting back yields
  // 367 for them.
  return d < 1 ? 1 : d;
}

int32_t RtlDateToDayNumber(int32_t rtl_date) { return rtl_date + 366; }

// ---- Times of day ----------------------------------------------------------

int32_t EncodeTimeMs(int32_t h, int32_t m, int32_t s, int32_t ms) {
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return -1;
  return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

void DecodeTimeMs(int32_t time_ms, int32_t& h, int32_t& m, int32_t& s, int32_t& ms) {
  ms = time_ms % 1000;
  int32_t seconds = time_ms / 1000;
  s = seconds % 60;
  m = seconds / 60 % 60;
  h = seconds / 3600;
}

int64_t MsToTicks(int32_t time_ms) { return static_cast<int64_t>(time_ms) * kTicksPerMs; }

int32_t TicksToMs(int64_t ticks) { return static_cast<int32_t>(ticks / kTicksPerMs); }

void DecodeTicks(int64_t ticks, int32_t& h, int32_t& m, int32_t& s, int32_t& ms) {
  h = HourOfTicks(ticks);
  m = MinuteOfTicks(ticks);
  s = SecondOfTicks(ticks);
  ms = MillisecondOfTicks(ticks);
}

int32_t HourOfTicks(int64_t ticks) { return static_cast<int32_t>(ticks / kTicksPerHour); }
int32_t MinuteOfTicks(int64_t ticks) { return static_cast<int32_t>(ticks / kTicksPerMinute % 60); }
int32_t SecondOfTicks(int64_t ticks) { return static_cast<int32_t>(ticks / kTicksPerSecond % 60); }
int32_t MillisecondOfTicks(int64_t ticks) { return static_cast<int32_t>(ticks / kTicksPerMs % 1000); }

int64_t MinutesToTicks(double minutes) { return RoundHalfEven(minutes * 10000.0 * 60000.0); }

double TicksToMinutes(int64_t ticks) { return static_cast<double>(ticks) / 10000.0 / 60000.0; }

// Integer division drops the started minute, whereas TicksToMinutes keeps it as a fraction.
int64_t TicksToWholeMinutes(int64_t ticks) { return ticks / 10000 / 60000; }

int64_t AddMinutesToTicks(double minutes, int64_t ticks) {
  int64_t r = RoundHalfEven(static_cast<double>(ticks) + minutes * 600'000'000.0);
  // A proper modulo: an exact negative multiple of a day wraps to 0, not to
  // a full day.
  r %= kTicksPerDay;
  // The remainder takes the sign of the dividend, so going back past midnight needs one day added:
  // 30 minutes before 0 gives -18,000,000,000, which becomes 846,000,000,000, or 23:30.
  if (r < 0) r += kTicksPerDay;
  return r;
}

TDateTime NowDateTime() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::time_t secs = tv.tv_sec;
  std::tm local{};
  localtime_r(&secs, &local);
  // Date and time come from the same clock reading, so midnight cannot fall between them.
  int32_t day_number = PackedDateToDayNumber(PackDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
  int64_t ms = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000LL + tv.tv_usec / 1000;
  return static_cast<double>(day_number - kDateTimeZeroDayNumber) + static_cast<double>(ms) / kMsPerDay;
}

int64_t CurrentTimeTicks() {
  TDateTime now = NowDateTime();
  int64_t ticks = RoundHalfEven((now - std::floor(now)) * static_cast<double>(kTicksPerDay));
  // There is no date to carry into, so a time rounded up to a full day stays at the last tick of
  // the day.
  return ticks >= kTicksPerDay ? kTicksPerDay - 1 : ticks;
}

// ---- Time stamps -----------------------------------------------------------

TVazTimeStamp MakeTimeStamp(int32_t date, int32_t time_ms) { return TVazTimeStamp{date, time_ms}; }

TVazTimeStamp DayTicksToTimeStamp(int32_t day_number, int64_t ticks) {
  // The ticks must lie within one day, as no full day is carried into the date; the part below a
  // millisecond is cut off, not rounded.
  return TVazTimeStamp{DayNumberToPackedDate(day_number), static_cast<int32_t>(ticks / kTicksPerMs)};
}

TVazTimeStamp TicksToTimeStamp(int64_t ticks) { return DayTicksToTimeStamp(0, ticks); }

int CompareTimeStamps(const TVazTimeStamp& a, const TVazTimeStamp& b) {
  // A time outside the day would really belong to another date, and comparing dates first would
  // then give the wrong order.
  Precondition(a.Time >= 0 && a.Time < kMsPerDay && b.Time >= 0 && b.Time < kMsPerDay,
               "Invalid time stamp in CompareTimeStamps");
  if (a.Date != b.Date) return a.Date < b.Date ? -1 : 1;
  if (a.Time != b.Time) return a.Time < b.Time ? -1 : 1;
  return 0;
}

TVazTimeStamp AddMsToTimeStamp(const TVazTimeStamp& ts, int64_t ms) {
  int64_t total = ts.Time + ms;
  int64_t time = total % kMsPerDay;
  int64_t days = total / kMsPerDay;
  // Division truncates toward zero, so a negative remainder borrows a day: 1 ms before midnight
  // gives time 86,399,999 and days -1.
  if (time < 0) {
    time += kMsPerDay;
    --days;
  }
  int32_t date = DayNumberToPackedDate(static_cast<int32_t>(PackedDateToDayNumber(ts.Date) + days));
  return TVazTimeStamp{date, static_cast<int32_t>(time)};
}

int64_t TimeStampDiffMs(const TVazTimeStamp& a, const TVazTimeStamp& b) {
  // The difference is taken in 64 bits because 25 days in milliseconds already exceed an Int32.
  int64_t days = static_cast<int64_t>(PackedDateToDayNumber(a.Date)) - PackedDateToDayNumber(b.Date);
  return days * kMsPerDay + a.Time - b.Time;
}

double TimeStampToDouble(const TVazTimeStamp& ts) {
  return PackedDateToDayNumber(ts.Date) + static_cast<double>(ts.Time) / kMsPerDay;
}

TVazTimeStamp DoubleToTimeStamp(double value) {
  double whole = std::trunc(value);
  int32_t day_number = static_cast<int32_t>(whole);
  // A value just under the next day can round up to 86,400,000 ms; CarryFullDay turns that into
  // 00:00 of the following day.
  int64_t time = RoundHalfEven((value - whole) * kMsPerDay);
  CarryFullDay(day_number, time);
  return TVazTimeStamp{DayNumberToPackedDate(day_number), static_cast<int32_t>(time)};
}

TVazTimeStamp DateTimeToTimeStamp(TDateTime value) {
  double whole = std::trunc(value);
  int32_t day_number = static_cast<int32_t>(whole) + kDateTimeZeroDayNumber;
  // The fraction counts forward even when the value is negative, hence the absolute value: -1.25
  // is 29 December 1899 at 06:00, not 18:00 of the day before.
  int64_t time = RoundHalfEven(std::fabs(value - whole) * kMsPerDay);
  CarryFullDay(day_number, time);
  return TVazTimeStamp{DayNumberToPackedDate(day_number), static_cast<int32_t>(time)};
}

TDateTime TimeStampToDateTime(const TVazTimeStamp& ts) {
  // An empty or negative date contributes 0, leaving the time of day alone.
  double date = ts.Date <= 0 ? 0.0 : static_cast<double>(PackedDateToDayNumber(ts.Date) - kDateTimeZeroDayNumber);
  double time = static_cast<double>(ts.Time) / kMsPerDay;
  // Before the zero day the time is subtracted so that the fraction reads back as positive: day -1
  // at 06:00 gives -1.25, as DateTimeToTimeStamp expects.
  return date < 0 ? date - time : date + time;
}

TRtlTimeStamp TimeStampToRtlTimeStamp(const TVazTimeStamp& ts) {
  return TRtlTimeStamp{ts.Time, DayNumberToRtlDate(PackedDateToDayNumber(ts.Date))};
}

TVazTimeStamp RtlTimeStampToTimeStamp(const TRtlTimeStamp& rts, bool round_seconds) {
  int32_t day_number = RtlDateToDayNumber(rts.Date);
  int64_t time = rts.Time;
  if (round_seconds) {
    // Half seconds round up. A time of 86,399,600 becomes 86,400,000, so the full day has to be
    // carried afterwards.
    time = (time + 500) / 1000 * 1000;
    CarryFullDay(day_number, time);
  }
  return TVazTimeStamp{DayNumberToPackedDate(day_number), static_cast<int32_t>(time)};
}

}  // namespace vaz
