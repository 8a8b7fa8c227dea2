// General float format.
#include "platform/os/float_text.h"

#include <cmath>
#include <charconv>
#include <cstdlib>

namespace plat::os {

std::string FormatFloatGeneral(long double value, int precision, char decimal_separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;

  // Round to `precision` significant digits: "d.ddde[+-]xx".
  // to_chars, unlike the C library's printf family, never looks at the
  // process locale (a GUI toolkit may set LC_NUMERIC from the environment).
  char buf[64];
  // A value that a double holds exactly (every value read from a field)
  // has the same digits either way; the double conversion is the quicker.
  const auto as_double = static_cast<double>(value);
  auto res = static_cast<long double>(as_double) == value
                 ? std::to_chars(buf, buf + sizeof buf, as_double, std::chars_format::scientific, precision - 1)
                 : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
  std::string text(buf, res.ptr);
  bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  size_t e_pos = text.find('e');
  int exponent = std::atoi(text.c_str() + e_pos + 1);
  std::string digits;
  for (size_t i = 0; i < e_pos; ++i)
    if (text[i] != '.') digits += text[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent < precision && exponent >= -5) {
    if (exponent >= 0) {
      size_t int_len = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits + std::string(int_len - digits.size(), '0');
      } else {
        out += digits.substr(0, int_len);
        out += decimal_separator;
        out += digits.substr(int_len);
      }
    } else {
      out += '0';
      out += decimal_separator;
      out += std::string(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += decimal_separator;
    out += digits.substr(1);
  }
  out += 'E';
  out += std::to_string(exponent);
  return out;
}

}  // namespace plat::os
