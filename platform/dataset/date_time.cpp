// Dates and times of the framework.
#include "platform/dataset/date_time.h"

#include <cctype>
#include <cmath>
#include <ctime>
#include <vector>

#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"

namespace plat::dataset {

namespace {

// Day number of 1970-01-01 when 1899-12-30 is day zero, the day on which TDateTime counts zero.
// Both conversions between civil dates and TDateTime go through it.
constexpr int64_t kDaysFrom1899To1970 = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end of its year, where it shifts no other month.
  y -= m <= 2;
  // An era is 400 years, or 146097 days, after which the calendar repeats. Negative years are
  // lowered by 399 first because integer division truncates towards zero, and yoe must stay within
  // 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March to July have 153 days, and the pattern of month lengths repeats every five months, so
  // this gives the days before the month, counted from March. For 2024-03-01, doy is 0, yoe 24 and
  // doe 8766, and the result is 5 * 146097 + 8766 - 719468 = 19783. The -3 wraps in unsigned
  // arithmetic and the sum comes out right.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Dividing by 365 alone would run ahead by the leap days, so they are taken out first. Day 1460
  // is the leap day that ends the fourth year: (1460 - 1) / 365 gives 3, where 1460 / 365 would
  // already give 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula of DaysFromCivil; mp is 0 for March and 11 for February.
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted with the previous March year, so the civil year is one
  // higher.
  year = static_cast<int>(y + (month <= 2));
}

std::string Pad(int value, int width) {
  // The width counts digits without the sign, so -5 at width 2 becomes "-05". A longer number is
  // not cut.
  std::string s = std::to_string(value < 0 ? -value : value);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return value < 0 ? "-" + s : s;
}

const char* const kShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// Appends value to out token by token; a run of the same letter, in either case, is one token
// whose length picks the form. Tokens that stand for a whole date or time call this function again
// with the pattern from settings.
void AppendFormatted(std::string& out, const std::string& format, TDateTime value, const TFormatSettings& settings,
                     int depth) {
  // A pattern in the settings may itself contain C, T or DDDDD and so refer back to itself; the
  // limit ends such a recursion after three levels.
  if (depth > 2) return;
  int year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  char last_token = ' ';
  size_t i = 0;
  while (i < format.size()) {
    char starter = format[i];
    char token = static_cast<char>(std::toupper(static_cast<unsigned char>(starter)));
    if (token >= 'A' && token <= 'Z') {
      // M means minutes when the last letter token was H. Separators and quoted text leave
      // last_token alone, so "hh:mm" works, and since the M is then remembered as N, a later M is
      // a month again.
      if (token == 'M' && last_token == 'H') token = 'N';
      last_token = token;
    }
    size_t count = 1;
    auto take_count = [&] {
      count = 1;
      while (i + count < format.size() && std::toupper(static_cast<unsigned char>(format[i + count])) ==
                                              std::toupper(static_cast<unsigned char>(starter)))
        ++count;
    };
    switch (token) {
      case 'Y':
        take_count();
        // One or two letters give the two-digit year (2024 as "24"), three or more the four-digit
        // one.
        out += count <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
        break;
      case 'M':
        take_count();
        if (count <= 2)
          out += Pad(month, static_cast<int>(count));
        else
          out += count == 3 ? kShortMonthNames[month - 1] : kLongMonthNames[month - 1];
        break;
      case 'D':
        take_count();
        // DayOfWeek counts from 1 for Sunday while the name tables start at 0. Five or more
        // letters stand for the whole short date.
        if (count <= 2)
          out += Pad(day, static_cast<int>(count));
        else if (count == 3)
          out += kShortDayNames[DayOfWeek(value) - 1];
        else if (count == 4)
          out += kLongDayNames[DayOfWeek(value) - 1];
        else
          AppendFormatted(out, settings.ShortDateFormat, value, settings, depth + 1);
        break;
      case 'H':
        take_count();
        out += Pad(hour, count >= 2 ? 2 : 1);
        break;
      case 'N':
        take_count();
        out += Pad(minute, count >= 2 ? 2 : 1);
        break;
      case 'S':
        take_count();
        out += Pad(second, count >= 2 ? 2 : 1);
        break;
      case 'Z':
        take_count();
        out += Pad(msec, count >= 2 ? 3 : 1);
        break;
      case 'T':
        take_count();
        AppendFormatted(out, settings.LongTimeFormat, value, settings, depth + 1);
        break;
      case 'C':
        count = 1;
        AppendFormatted(out, settings.ShortDateFormat, value, settings, depth + 1);
        // At exactly midnight the time is left out, so a pure date prints without "00:00:00".
        if (hour != 0 || minute != 0 || second != 0 || msec != 0) {
          out += ' ';
          AppendFormatted(out, settings.LongTimeFormat, value, settings, depth + 1);
        }
        break;
      case '/':
        out += settings.DateSeparator;
        break;
      case ':':
        out += settings.TimeSeparator;
        break;
      case '"':
      case '\'': {
        // Quoted text is copied unchanged, without its quotes; this is also the way to get a
        // literal '/' or ':'. Without a closing quote it runs to the end of the format, and count
        // then steps one past the end, which just ends the loop.
        size_t end = format.find(starter, i + 1);
        if (end == std::string::npos) end = format.size();
        out += format.substr(i + 1, end - i - 1);
        count = end - i + 1;
        break;
      }
      default:
        out += starter;
        break;
    }
    i += count;
  }
}

// The numbers of a text, in order; false when anything but digits and
// single separators stands in it.
bool SplitNumbers(const std::string& text, std::vector<int>& numbers, std::vector<int>& widths) {
  size_t i = 0;
  std::string t = Trim(text);
  while (i < t.size()) {
    // Each round must begin with a digit, so a sign, a leading separator or two separators in a
    // row reject the text. The separator itself may be any single character.
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    int n = 0, w = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
      // At most nine digits are taken, which keeps n within an int.
      if (w > 8) return false;
      n = n * 10 + (t[i] - '0');
      ++w;
      ++i;
    }
    numbers.push_back(n);
    // Callers need the digits as written: "05" and "5" are the same number but differ as a
    // fraction of a second.
    widths.push_back(w);
    if (i < t.size()) {
      if (std::isdigit(static_cast<unsigned char>(t[i]))) return false;
      ++i;  // one separator
      if (i >= t.size()) break;  // a trailing separator, as in "2024.05.06."
    }
  }
  return !numbers.empty();
}

}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Rounding to whole milliseconds before the split lets a value just short of midnight carry into
  // the next day.
  int64_t ms = static_cast<int64_t>(std::nearbyint(value * kMSecsPerDay));
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(kDateDelta + ms / kMSecsPerDay);
  // The time of day is the magnitude of the fraction, also before day zero: -1.25 is -108000000
  // ms, which gives day -1 and 21600000 ms, or 06:00.
  stamp.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % kMSecsPerDay);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  int64_t ms = static_cast<int64_t>(stamp.Date - kDateDelta) * kMSecsPerDay;
  // For days before day zero the time is subtracted, mirroring the split in DateTimeToTimeStamp.
  ms = ms >= 0 ? ms + stamp.Time : ms - stamp.Time;
  return static_cast<double>(ms) / kMSecsPerDay;
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
  return static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  double days = std::floor(msecs / kMSecsPerDay);
  // The range is checked before the narrowing to int32_t below.
  if (days < 1 || days > 3652059) throw EConvertError(Format("%s is not a valid timestamp", FloatToStr(msecs)));
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(days);
  stamp.Time = static_cast<int32_t>(std::nearbyint(msecs - days * kMSecsPerDay));
  return stamp;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  // The month is tested before DaysInMonth is asked. On failure value keeps what it held.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  value = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                              kDaysFrom1899To1970);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime value = 0;
  if (!TryEncodeDate(year, month, day, value)) throw EConvertError(texts::kDateEncodeError);
  return value;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  value = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime value = 0;
  if (!TryEncodeTime(hour, minute, second, msec, value)) throw EConvertError(texts::kTimeEncodeError);
  return value;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  TTimeStamp stamp = DateTimeToTimeStamp(value);
  // Day numbers below 1 have no date here and decode to zeros instead of raising.
  if (stamp.Date <= 0) {
    year = month = day = 0;
    return;
  }
  CivilFromDays(static_cast<int64_t>(stamp.Date - kDateDelta) - kDaysFrom1899To1970, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  int32_t t = DateTimeToTimeStamp(value).Time;
  // Each unit is divided out and the larger ones dropped: 49530250 ms gives 13 hours, 825 % 60 =
  // 45 minutes, 49530 % 60 = 30 seconds and 250 ms.
  hour = t / 3600000;
  minute = t / 60000 % 60;
  second = t / 1000 % 60;
  msec = t % 1000;
}

int DayOfWeek(TDateTime value) { return DateTimeToTimeStamp(value).Date % 7 + 1; }

std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& settings) {
  std::string out;
  AppendFormatted(out, format.empty() ? "c" : format, value, settings, 0);
  return out;
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}

bool TryStrToDate(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
  std::vector<int> numbers, widths;
  if (!SplitNumbers(text, numbers, widths) || numbers.size() < 2 || numbers.size() > 3) return false;
  // The order of year, month and day in the short date pattern.
  std::string order;
  for (char c : settings.ShortDateFormat) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only the first appearance of each letter counts, so "dd.mm.yyyy" gives "DMY".
    if ((u == 'Y' || u == 'M' || u == 'D') && order.find(u) == std::string::npos) order += u;
  }
  if (order.size() != 3) order = "YMD";
  int year = 0, month = 0, day = 0;
  // With two numbers the year is the current one and Y leaves the order, so under "DMY" the text
  // "24.12" is day 24, month 12.
  if (numbers.size() == 2) {
    int y, m, d;
    DecodeDate(Now(), y, m, d);
    year = y;
    order.erase(order.find('Y'), 1);
  }
  for (size_t k = 0; k < numbers.size(); ++k) {
    switch (order[k]) {
      case 'Y':
        year = numbers[k];
        // The digits written decide, not the value: "49" is 2049 and "50" is 1950, but "0050"
        // stays year 50.
        if (widths[k] <= 2) year += year < 50 ? 2000 : 1900;
        break;
      case 'M':
        month = numbers[k];
        break;
      default:
        day = numbers[k];
        break;
    }
  }
  return TryEncodeDate(year, month, day, value);
}

bool TryStrToTime(const std::string& text, TDateTime& value, const TFormatSettings&) {
  std::vector<int> numbers, widths;
  if (!SplitNumbers(text, numbers, widths) || numbers.size() < 2 || numbers.size() > 4) return false;
  int ms = 0;
  if (numbers.size() == 4) {
    ms = numbers[3];
    // The fourth number is a decimal fraction of a second, scaled by its width to milliseconds:
    // "5" is 500, "05" is 50 and "1234" is cut to 123.
    for (int w = widths[3]; w < 3; ++w) ms *= 10;
    for (int w = widths[3]; w > 3; --w) ms /= 10;
  }
  return TryEncodeTime(numbers[0], numbers[1], numbers.size() > 2 ? numbers[2] : 0, ms, value);
}

bool TryStrToDateTime(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
  std::string t = Trim(text);
  size_t blank = t.find_first_of(" _");
  // A single part is tried as a date first and as a time only when that fails; "10:20:30.5" has
  // four numbers, so it can only be a time.
  if (blank == std::string::npos) {
    if (TryStrToDate(t, value, settings)) return true;
    return TryStrToTime(t, value, settings);
  }
  TDateTime date = 0, time = 0;
  if (!TryStrToDate(t.substr(0, blank), date, settings) || !TryStrToTime(Trim(t.substr(blank + 1)), time, settings))
    return false;
  // Before day zero the time moves the value away from zero, the form DateTimeToTimeStamp expects.
  value = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime StrToDate(const std::string& text, const TFormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToDate(text, value, settings)) throw EConvertError(Format(texts::kInvalidDate, text));
  return value;
}

TDateTime StrToTime(const std::string& text, const TFormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToTime(text, value, settings)) throw EConvertError(Format("'%s' is not a valid time", text));
  return value;
}

TDateTime StrToDateTime(const std::string& text, const TFormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToDateTime(text, value, settings))
    throw EConvertError(Format("'%s' is not a valid date and time", text));
  return value;
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t seconds = ts.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  TDateTime date = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // The system may report second 60 for a leap second, which EncodeTime would reject with an
  // exception.
  TDateTime time = EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                              static_cast<int>(ts.tv_nsec / 1000000));
  return date + time;
}

}  // namespace plat::dataset
