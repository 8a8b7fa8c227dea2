// Date and time styles, formatting and parsing.
#include "engine/foundation/vaz_date_text.h"

#include <atomic>

#include "engine/foundation/runtime_errors.h"

namespace vaz {

namespace {

// Both styles are read afresh by each formatter that depends on them, so a change shows in the
// next text produced.
std::atomic<int16_t> g_date_style{3};
std::atomic<int16_t> g_time_style{3};

// Built on first call, so the defaults exist even for code that runs during static initialisation.
// SetSystemDateFormats assigns into this same object, so a reference obtained earlier shows the
// new values.
TVazSystemDateFormats& MutableSystemFormats() {
  static TVazSystemDateFormats formats;
  return formats;
}

// Folds only a to z and leaves other characters alone, independent of locale. That is enough for
// format letters and AM/PM.
char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Appends |value| in decimal with at least `width` digits.
void AppendNumber(std::u16string& out, int64_t value, int width) {
  // The sign is written first and does not count towards the width: -5 with width 2 gives "-05".
  if (value < 0) {
    out += u'-';
    value = -value;
  }
  char16_t digits[24];
  int n = 0;
  // Digits are collected lowest first and written out backwards. The test comes last so that 0
  // still yields one digit.
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  // Width only pads and never cuts: 7 with width 2 gives "07", 2024 with width 2 stays "2024".
  for (int i = n; i < width; ++i) out += u'0';
  while (n > 0) out += digits[--n];
}

// Case-insensitive test whether `format` holds `word` at `pos`.
bool HasWordAt(std::u16string_view format, size_t pos, std::u16string_view word) {
  // The subtraction is unsigned, so pos must not exceed the size of the format.
  if (format.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (UpperAscii(format[pos + i]) != UpperAscii(word[i])) return false;
  return true;
}

// Whether the format asks for a 12-hour clock anywhere outside quotes.
bool UsesTwelveHourClock(std::u16string_view format) {
  // The whole format is scanned before formatting starts, because the suffix usually stands after
  // the hour whose value it changes.
  for (size_t i = 0; i < format.size(); ++i) {
    char16_t c = format[i];
    if (c == u'"' || c == u'\'') {
      size_t close = format.find(c, i + 1);
      // An unclosed quote makes the rest literal, the same reading FormatDateTimeParts gives it,
      // so no suffix can follow.
      if (close == std::u16string_view::npos) return false;
      i = close;
    } else if (HasWordAt(format, i, u"am/pm") || HasWordAt(format, i, u"a/p") || HasWordAt(format, i, u"ampm")) {
      return true;
    }
  }
  return false;
}

void RaiseInvalidTime() { throw EConvertError("Invalid argument to time encode"); }

}  // namespace

const TVazSystemDateFormats& SystemDateFormats() { return MutableSystemFormats(); }

void SetSystemDateFormats(const TVazSystemDateFormats& formats) { MutableSystemFormats() = formats; }

// ---- Styles ----------------------------------------------------------------

void SetDateTimeStyle(int16_t date_style, int16_t time_style) {
  g_date_style = date_style;
  g_time_style = time_style;
}

int16_t DateStyle() { return g_date_style; }
int16_t TimeStyle() { return g_time_style; }

std::u16string DateFormatText() {
  // Separators are quoted because a bare "/" or ":" would be replaced by the system separator. Any
  // style outside 0 to 3, not just -1, takes the system format.
  switch (DateStyle()) {
    case 0: return u"dd\".\"mm\".\"yyyy";
    case 1: return u"d\".\"mm\".\"yy";
    case 2: return u"m\"/\"d\"/\"yy";
    case 3: return u"yyyy\"-\"mm\"-\"dd";
    default: return SystemDateFormats().ShortDateFormat;
  }
}

std::u16string TimeFormatFor(int precision) {
  if (precision < 1) precision = 1;
  if (precision > 4) precision = 4;
  const int16_t style = TimeStyle();
  if (style < 0 || style > 3) {
    const TVazSystemDateFormats& sys = SystemDateFormats();
    // The system has only two time formats: precision 1 and 2 share the short one, 3 and 4 the
    // long one, which need not show milliseconds.
    return precision <= 2 ? sys.ShortTimeFormat : sys.LongTimeFormat;
  }
  static const char16_t* const kHours[4] = {u"hh", u"h", u"h", u"h"};
  std::u16string format = kHours[style];
  if (precision >= 2) format += u"\":\"nn";
  if (precision >= 3) format += u"\":\"ss";
  // Style 1 puts a comma before the milliseconds, the other built-in styles a point.
  if (precision >= 4) format += style == 1 ? u"\",\"zzz" : u"\".\"zzz";
  // This suffix alone turns the hour into a 12-hour one, through UsesTwelveHourClock. Style 2 with
  // precision 3 writes 15:04:05 as "3:04:05 pm".
  if (style == 2) format += u" am/pm";
  return format;
}

// ---- Formatting ------------------------------------------------------------

std::u16string FormatDateTimeParts(std::u16string_view format, int32_t year, int32_t month, int32_t day,
                                   int32_t hour, int32_t minute, int32_t second, int32_t ms) {
  const TVazSystemDateFormats& sys = SystemDateFormats();
  const bool twelve_hour = UsesTwelveHourClock(format);
  // The remainder keeps hours past a day in the right half: 24 counts as morning, 36 as afternoon.
  const bool after_noon = hour % 24 >= 12;
  std::u16string out;
  // Decides whether "m" means minutes. Separators, quoted text and the am/pm suffix leave it set,
  // so "h:mm" and h":"mm both give minutes.
  bool last_was_hour = false;
  size_t i = 0;
  while (i < format.size()) {
    const char16_t c = format[i];
    const char16_t up = UpperAscii(c);
    size_t run = 1;
    while (i + run < format.size() && UpperAscii(format[i + run]) == up) ++run;
    switch (up) {
      case u'"':
      case u'\'': {
        size_t close = format.find(c, i + 1);
        // Without a closing quote the rest is literal, and i ends one past the size, which stops
        // the loop.
        if (close == std::u16string_view::npos) close = format.size();
        out.append(format.substr(i + 1, close - i - 1));
        i = close + 1;
        // Skips the advance by run below, since i already stands behind the closing quote.
        continue;
      }
      case u'D':
        if (run >= 3) {
          // Weekday of the date; day number 1 (1 January of year 0) was a Saturday.
          int32_t dn = PackedDateToDayNumber(PackDate(year, month, day));
          // Day number 1 gives (1 + 5) % 7 = 6, Saturday. The index is valid only while dn + 5 is
          // not negative; DayNameOf handles the other numbers.
          out += sys.LongDayNames[static_cast<size_t>((dn + 5) % 7)];
        } else {
          AppendNumber(out, day, static_cast<int>(run));
        }
        break;
      case u'M':
        // Longer runs add nothing: "mmm" is still a two-digit number, as there are no month names.
        // Clearing the flag makes a second "m" a month again.
        AppendNumber(out, last_was_hour ? minute : month, run >= 2 ? 2 : 1);
        last_was_hour = false;
        break;
      case u'Y':
        // One or two letters give the last two digits, 2005 as "05"; three or more give at least
        // four, 85 as "0085".
        if (run <= 2)
          AppendNumber(out, year % 100, 2);
        else
          AppendNumber(out, year, 4);
        break;
      case u'H': {
        int32_t h = hour;
        if (twelve_hour) {
          // Maps 0 and 12 to 12, and 13 to 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        AppendNumber(out, h, run >= 2 ? 2 : 1);
        break;
      }
      case u'N':
        AppendNumber(out, minute, run >= 2 ? 2 : 1);
        break;
      case u'S':
        AppendNumber(out, second, run >= 2 ? 2 : 1);
        break;
      case u'Z':
        // Two or more letters pad to three digits, so 7 ms is "007" and reads correctly after a
        // decimal point.
        AppendNumber(out, ms, run >= 2 ? 3 : 1);
        break;
      case u'A':
        if (HasWordAt(format, i, u"am/pm")) {
          // The suffix is cut out of the format itself, so its letter case is kept: "AM/PM" gives
          // "PM".
          out.append(format.substr(after_noon ? i + 3 : i, 2));
          // The run counted only repeated letters; it is replaced so that the whole word is
          // skipped.
          run = 5;
        } else if (HasWordAt(format, i, u"a/p")) {
          out += format[after_noon ? i + 2 : i];
          run = 3;
        } else if (HasWordAt(format, i, u"ampm")) {
          out += after_noon ? sys.TimePMString : sys.TimeAMString;
          run = 4;
        } else {
          out.append(format.substr(i, run));
        }
        break;
      case u'/':
        // One separator for each character. With the default formats, "yyyy/mm/dd/" writes 5 March
        // 2024 as "2024.03.05.".
        for (size_t k = 0; k < run; ++k) out += sys.DateSeparator;
        break;
      case u':':
        for (size_t k = 0; k < run; ++k) out += sys.TimeSeparator;
        break;
      default:
        out.append(format.substr(i, run));
        break;
    }
    if (up == u'H')
      last_was_hour = true;
    else if (up == u'D' || up == u'Y' || up == u'N' || up == u'S' || up == u'Z')
      last_was_hour = false;
    i += run;
  }
  return out;
}

std::u16string DayNameOf(int32_t day_number) {
  // The second remainder brings negative numbers into 0 to 6: day -6 gives -1, then 6, Saturday,
  // seven days before day 1.
  int32_t index = ((day_number + 5) % 7 + 7) % 7;
  return SystemDateFormats().LongDayNames[static_cast<size_t>(index)];
}

std::u16string PackedDateToStr(int32_t date) {
  int32_t year, month, day;
  DecodePackedDate(date, year, month, day);
  if (year == 0 || EncodeDateChecked(year, month, day) < 0) return {};
  return FormatDateTimeParts(DateFormatText(), year, month, day, 0, 0, 0, 0);
}

std::u16string PackedDateToFixedStr(int32_t date) {
  int32_t year, month, day;
  DecodePackedDate(date, year, month, day);
  // Only year 0 is refused here; month and day are written without the calendar check of
  // PackedDateToStr.
  if (year == 0) return {};
  std::u16string out;
  AppendNumber(out, day, 2);
  out += u'.';
  AppendNumber(out, month, 2);
  out += u'.';
  AppendNumber(out, year, 4);
  return out;
}

std::u16string TimeMsToStr(int32_t time_ms, int precision) {
  // The parser accepts "24:00:00" as the end of the day, so it is written
  // back as such rather than refused.
  if (time_ms < 0 || time_ms > kMsPerDay) RaiseInvalidTime();
  int32_t h, m, s, ms;
  DecodeTimeMs(time_ms, h, m, s, ms);
  // The date arguments are placeholders, since the built-in time formats hold no date letters.
  return FormatDateTimeParts(TimeFormatFor(precision), 0, 1, 1, h, m, s, ms);
}

std::u16string TicksToStr(int precision, int64_t ticks) {
  if (ticks < 0) return {};
  if (ticks > kTicksPerDay) RaiseInvalidTime();
  // Quoted separators keep these texts independent of the styles and of the system's
  // TimeSeparator.
  static const char16_t* const kFormats[4] = {u"hh", u"hh\":\"nn", u"hh\":\"nn\":\"ss", u"hh\":\"nn\":\"ss\".\"zzz"};
  int index = precision < 1 ? 0 : precision > 4 ? 3 : precision - 1;
  int32_t h, m, s, ms;
  DecodeTicks(ticks, h, m, s, ms);
  return FormatDateTimeParts(kFormats[index], 0, 1, 1, h, m, s, ms);
}

std::u16string TimeStampToStr(const TVazTimeStamp& ts, int precision) {
  std::u16string text = PackedDateToStr(ts.Date);
  if (text.empty()) return text;
  // TryStrToTimeStamp splits at either character.
  text += DateStyle() == 0 && TimeStyle() == 0 ? u'_' : u' ';
  text += TimeMsToStr(ts.Time, precision);
  return text;
}

std::u16string TimeStampToFixedStr(const TVazTimeStamp& ts, int precision) {
  std::u16string text = PackedDateToFixedStr(ts.Date);
  // Unlike TimeStampToStr, an empty date does not suppress the time, which then stands alone.
  if (!text.empty()) text += u'_';
  text += TicksToStr(precision, MsToTicks(ts.Time));
  return text;
}

// ---- Parsing ---------------------------------------------------------------

int32_t ReadNumberAfter(std::u16string_view text, char16_t sep, size_t& pos) {
  if (sep != 0) {
    if (pos >= text.size() || text[pos] != sep) return 0;
    ++pos;
  }
  int32_t value = 0;
  // The limit is tested before each digit, so the value stays below 100,000 and cannot overflow.
  // In "123456" the 6 is left unread, and the parsers refuse the text because pos stops short of
  // the end.
  while (pos < text.size() && IsDigit(text[pos]) && value <= 9999) {
    value = value * 10 + (text[pos] - u'0');
    ++pos;
  }
  return value;
}

namespace {

// Reads one number as ReadNumberAfter and counts the digits it took.
int32_t ReadCountedNumber(std::u16string_view text, char16_t sep, size_t& pos, size_t& digits) {
  size_t start = pos;
  int32_t value = ReadNumberAfter(text, sep, pos);
  digits = pos - start;
  // Takes the separator out of the count: "-24" moves pos by 3 but has 2 digits.
  if (sep != 0 && digits > 0) --digits;
  return value;
}

// Hours, minutes, seconds and milliseconds of a time text; false when invalid.
bool ParseTimeParts(std::u16string_view text, int32_t& h, int32_t& m, int32_t& s, int32_t& ms) {
  size_t pos = 0;
  // A missing part reads as 0 and leaves pos in place, so "7" is 7:00 and anything unexpected
  // remains as rest. The last part is a plain count of milliseconds.
  h = ReadNumberAfter(text, 0, pos);
  m = ReadNumberAfter(text, u':', pos);
  s = ReadNumberAfter(text, u':', pos);
  ms = ReadNumberAfter(text, u'.', pos);
  if (pos == text.size()) {
    // Hour 24 is accepted only as the exact end of the day; "24:00:01" fails the next test.
    if (h == 24 && m == 0 && s == 0 && ms == 0) return true;
    return h <= 23 && m <= 59 && s <= 59 && ms <= 999;
  }
  std::u16string_view rest = text.substr(pos);
  if (rest.size() != 3 || rest[0] != u' ') return false;
  bool am = HasWordAt(rest, 1, u"AM");
  bool pm = HasWordAt(rest, 1, u"PM");
  if (!am && !pm) return false;
  if (h < 1 || h > 12 || m > 59 || s > 59 || ms > 999) return false;
  // 12 becomes 0 before the afternoon shift, so 12:30 AM is 0:30 and 12:30 PM is 12:30.
  if (h == 12) h = 0;
  if (pm) h += 12;
  return true;
}

}  // namespace

int TryStrToPackedDate(std::u16string_view text, int32_t& date) {
  // Set first, so that a refused text leaves the empty date.
  date = 0;
  if (text.empty()) return 0;
  char16_t sep = u'-';
  if (text.find(u'.') != std::u16string_view::npos)
    sep = u'.';
  else if (text.find(u'/') != std::u16string_view::npos)
    sep = u'/';

  size_t pos = 0;
  size_t digits1, digits2, digits3;
  int32_t first = ReadCountedNumber(text, 0, pos, digits1);
  int32_t second = ReadCountedNumber(text, sep, pos, digits2);
  int32_t third = ReadCountedNumber(text, sep, pos, digits3);
  int32_t year, month, day;
  size_t year_digits;
  if (sep == u'.') {
    day = first, month = second, year = third, year_digits = digits3;
  } else if (sep == u'/') {
    month = first, day = second, year = third, year_digits = digits3;
  } else {
    year = first, month = second, day = third, year_digits = digits1;
  }
  if (pos < text.size() || year > 9999) return 1;
  // The digit count separates "24", which becomes 2024, from "0024", which stays year 24. The
  // century must be added before the leap year test below.
  if (year_digits <= 2 && year < 100) year += year < 30 ? 2000 : 1900;
  if (day == 0 || day > 31 || month == 0 || month > 12) return 1;
  if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) return 1;
  if (month == 2 && day > (IsLeapYear(year) ? 29 : 28)) return 1;
  date = PackDate(year, month, day);
  return 0;
}

int TryStrToTimeMs(std::u16string_view text, int32_t& time_ms) {
  int32_t h, m, s, ms;
  if (!ParseTimeParts(text, h, m, s, ms)) {
    time_ms = 0;
    return 1;
  }
  // 1:02:03.004 gives 3,723,004. The largest result, 86,400,000 for 24:00:00, fits 32 bits.
  time_ms = ((h * 60 + m) * 60 + s) * 1000 + ms;
  return 0;
}

int TryStrToTimeTicks(std::u16string_view text, int64_t& ticks) {
  int32_t time_ms;
  int result = TryStrToTimeMs(text, time_ms);
  // After a failure time_ms is 0, so ticks is still defined.
  ticks = MsToTicks(time_ms);
  return result;
}

int TryStrToTimeStamp(std::u16string_view text, TVazTimeStamp& ts) {
  ts = TVazTimeStamp{};
  // The underscore is looked for first, so the blank before AM or PM is not taken for the split in
  // "1.2.2024_3:04 PM".
  size_t sep = text.find(u'_');
  if (sep == std::u16string_view::npos) sep = text.find(u' ');
  if (sep == std::u16string_view::npos) {
    if (text.find(u':') == std::u16string_view::npos) return TryStrToPackedDate(text, ts.Date);
    // A bare time needs a date other than 0, because PackedDateToStr returns nothing for year 0
    // and TimeStampToStr would then drop the time.
    ts.Date = PackDate(1, 1, 1);
    return TryStrToTimeMs(text, ts.Time);
  }
  // Without this test an empty date part would pass as the valid empty date.
  if (sep == 0) return 1;
  if (TryStrToPackedDate(text.substr(0, sep), ts.Date) != 0) return 1;
  std::u16string_view time_part = text.substr(sep + 1);
  if (time_part.empty()) return 0;
  // When only the time is invalid, ts keeps the parsed date with time 0.
  return TryStrToTimeMs(time_part, ts.Time);
}

}  // namespace vaz
