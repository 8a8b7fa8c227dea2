// Texts of dates, times and time stamps: the process-wide date and time
// styles, the formatters and the parsers.
//
// Formats use the usual date-time format letters: text in double or single
// quotes is literal; d/dd day, dddd long day name, m/mm month (minutes right
// after an hour), yy/yyyy year, h/hh hour, n/nn minutes, s/ss seconds,
// z/zzz milliseconds, am/pm, a/p and ampm a 12-hour clock with a suffix,
// "/" and ":" the date and time separators of the system formats.
//
// Date styles: 0 dd.mm.yyyy, 1 d.mm.yy, 2 m/d/yy, 3 yyyy-mm-dd, -1 the
// system's short date format. Time styles 0 to 3 and -1, by precision 1
// (hours) to 4 (milliseconds); see TimeFormatFor.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/vaz_date.h"

namespace vaz {

// What the formats of style -1 and the day names come from. The defaults
// are Hungarian, as the application's own locale; the application may set
// its own once at start-up, before other threads format dates.
struct TVazSystemDateFormats {
  std::u16string ShortDateFormat = u"yyyy/mm/dd/";
  std::u16string ShortTimeFormat = u"h:nn";
  std::u16string LongTimeFormat = u"h:nn:ss";
  std::u16string TimeAMString = u"de.";
  std::u16string TimePMString = u"du.";
  char16_t DateSeparator = u'.';
  char16_t TimeSeparator = u':';
  // Index 0 is Sunday.
  std::array<std::u16string, 7> LongDayNames = {u"vasárnap", u"hétfő",     u"kedd",   u"szerda",
                                                u"csütörtök", u"péntek", u"szombat"};
};

const TVazSystemDateFormats& SystemDateFormats();
void SetSystemDateFormats(const TVazSystemDateFormats& formats);

// ---- Styles ----------------------------------------------------------------

// Sets the process-wide date and time styles (3 and 3 at start-up).
void SetDateTimeStyle(int16_t date_style, int16_t time_style);
int16_t DateStyle();
int16_t TimeStyle();

// The format of the current date style.
std::u16string DateFormatText();
// The format of the current time style for precision 1 (hours) to
// 4 (milliseconds); values outside are taken as the nearest of them.
std::u16string TimeFormatFor(int precision);

// ---- Formatting ------------------------------------------------------------

// Formats the parts of a date and time with a format as described above.
// Hours of 24 and more are written as they are (a 12-hour clock wraps them).
std::u16string FormatDateTimeParts(std::u16string_view format, int32_t year, int32_t month, int32_t day,
                                   int32_t hour, int32_t minute, int32_t second, int32_t ms);

// The system's long name of the day number's weekday.
std::u16string DayNameOf(int32_t day_number);

// The date with DateFormatText; empty for year 0 or a date that is not a
// calendar date (as 30 February).
std::u16string PackedDateToStr(int32_t date);
// Always "dd.mm.yyyy" with leading zeros; empty for year 0.
std::u16string PackedDateToFixedStr(int32_t date);

// The time with TimeFormatFor(precision). 0 .. 86,400,000 ms (the last one
// written as 24:00); raises EConvertError for anything else.
std::u16string TimeMsToStr(int32_t time_ms, int precision);
// Fixed formats hh, hh:nn, hh:nn:ss, hh:nn:ss.zzz for precision 1, 2, 3,
// 4 and more; empty for negative ticks; a full day is 24:00; beyond it
// raises EConvertError.
std::u16string TicksToStr(int precision, int64_t ticks);

// Date text, "_" (both styles 0) or a blank, time text; empty when the date
// text is empty.
std::u16string TimeStampToStr(const TVazTimeStamp& ts, int precision);
// PackedDateToFixedStr, "_" when that is not empty, TicksToStr.
std::u16string TimeStampToFixedStr(const TVazTimeStamp& ts, int precision);

// ---- Parsing ---------------------------------------------------------------

// When sep is not 0 the character at pos (0-based) must be sep, else 0 is
// returned and pos stays; then reads digits while the value is at most 9999.
int32_t ReadNumberAfter(std::u16string_view text, char16_t sep, size_t& pos);

// 0 valid, 1 invalid. "d.m.y", "m/d/y" or "y-m-d"; a year of at most two
// characters below 100 becomes 20xx below 30, else 19xx. An empty text is
// the empty date 0.
int TryStrToPackedDate(std::u16string_view text, int32_t& date);
// "h[:m[:s[.ms]]]" with an optional " AM"/" PM"; "24:00:00" is the end of
// the day (86,400,000 ms).
int TryStrToTimeMs(std::u16string_view text, int32_t& time_ms);
int TryStrToTimeTicks(std::u16string_view text, int64_t& ticks);
// A date, a time (on 1 January of year 1), or both separated by the first
// "_", else the first blank.
int TryStrToTimeStamp(std::u16string_view text, TVazTimeStamp& ts);

}  // namespace vaz
