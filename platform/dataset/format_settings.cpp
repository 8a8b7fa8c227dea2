// Number texts under the framework's format settings.
#include "platform/dataset/format_settings.h"

#include <charconv>
#include <climits>

#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"
#include "platform/os/float_text.h"

namespace plat::dataset {

namespace {
// Turns numbers into text and back under one process-wide settings object held in a function-local
// static, so it exists from the first use on. The Try functions trim the text, parse it and report
// failure by their result; StrToFloat and StrToInt64 wrap them and raise EConvertError instead.
// StrToInt goes through StrToInt64 and then narrows.
TFormatSettings& Settings() {
  static TFormatSettings settings;
  return settings;
}
}  // namespace

const TFormatSettings& FormatSettings() { return Settings(); }
void SetFormatSettings(const TFormatSettings& settings) { Settings() = settings; }

std::string FloatToStr(double value, const TFormatSettings& settings) {
  return plat::os::FormatFloatGeneral(value, 15, settings.DecimalSeparator);
}

bool TryStrToFloat(const std::string& text, double& value, const TFormatSettings& settings) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  std::string plain;
  // The parser knows only '.', so the chosen separator is rewritten. With ',' set, " 1234,5 "
  // becomes "1234.5", while "1.234,5" is refused at its '.'.
  for (char c : t) {
    if (c == settings.DecimalSeparator)
      plain += '.';
    else if (c == '.' || c == ',')
      return false;  // a separator other than the chosen one
    else
      plain += c;
  }
  const char* begin = plain.data();
  const char* end = begin + plain.size();
  // std::from_chars takes a leading '-' but no '+'.
  if (*begin == '+') ++begin;
  if (begin == end) return false;
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  // The number must use up the text. "12x" fails here although value already holds 12, so callers
  // must look at the result first.
  return ec == std::errc() && ptr == end;
}

double StrToFloat(const std::string& text, const TFormatSettings& settings) {
  double value = 0;
  if (!TryStrToFloat(text, value, settings))
    throw EConvertError(Format("'%s' is not a valid floating point value", text));
  return value;
}

bool TryStrToInt64(const std::string& text, long long& value) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  bool negative = false;
  size_t i = 0;
  if (t[0] == '-' || t[0] == '+') {
    negative = t[0] == '-';
    i = 1;
  }
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return false;
  // Sign and prefix are taken off first and the digits are read unsigned: "-$10" gives magnitude
  // 16 and then -16.
  unsigned long long magnitude = 0;
  auto [ptr, ec] = std::from_chars(t.data() + i, t.data() + t.size(), magnitude, base);
  if (ec != std::errc() || ptr != t.data() + t.size()) return false;
  if (negative) {
    // The negative side reaches one further, to 2^63, which has no positive counterpart in long
    // long; negating while still unsigned avoids a signed overflow.
    if (magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1) return false;
    value = static_cast<long long>(0 - magnitude);
  } else {
    if (magnitude > static_cast<unsigned long long>(LLONG_MAX)) return false;
    value = static_cast<long long>(magnitude);
  }
  return true;
}

long long StrToInt64(const std::string& text) {
  long long value = 0;
  if (!TryStrToInt64(text, value)) throw EConvertError(Format("'%s' is not a valid integer value", text));
  return value;
}

int StrToInt(const std::string& text) {
  long long value = StrToInt64(text);
  // "3000000000" passes StrToInt64 but not this range, and raises the same message.
  if (value < INT_MIN || value > INT_MAX) throw EConvertError(Format("'%s' is not a valid integer value", text));
  return static_cast<int>(value);
}

}  // namespace plat::dataset
