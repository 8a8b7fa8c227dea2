// General float format.
#include "platform/os/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace plat::os {

namespace {

// The significant digits of a number, trailing zeros dropped, and its
// decimal exponent: "d.ddd" times ten to the exponent.
struct Digits {
  char Text[64];
  int Count = 0;
  int Exponent = 0;
};

// Reads what to_chars wrote in scientific notation ("-d.ddde+xx") without
// its sign.
void ReadScientific(const char* first, const char* last, Digits& digits) {
  const char* at = first;
  for (; at < last && *at != 'e'; ++at)
    if (*at != '.') digits.Text[digits.Count++] = *at;
  if (at + 1 < last && at[1] == '+') ++at;
  std::from_chars(at + 1, last, digits.Exponent);
  while (digits.Count > 1 && digits.Text[digits.Count - 1] == '0') --digits.Count;
}

}  // namespace

std::string FormatFloatGeneral(long double value, int precision, char decimal_separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  const bool negative = value < 0;
  if (negative) value = -value;

  // Round to `precision` significant digits.
  // to_chars, unlike the C library's printf family, never looks at the
  // process locale (a GUI toolkit may set LC_NUMERIC from the environment).
  char buf[64];
  Digits digits;
  // A value that a double holds exactly (every value read from a field)
  // has the same digits either way; the double conversion is the quicker.
  const auto as_double = static_cast<double>(value);
  const bool exact_double = static_cast<long double>(as_double) == value;
  // The same holds for any text of at most fifteen digits that reads back
  // as the double: amounts of a few decimals are found as an integer and a
  // division by a power of ten that gives the double back, quicker still.
  if (exact_double && precision <= 15 && std::isnormal(as_double) && as_double < 1e11) {
    constexpr double kScales[] = {1, 10, 100, 1000, 10000};
    for (int decimals = 0; decimals < 5; ++decimals) {
      const double scaled = as_double * kScales[decimals];
      const auto whole = static_cast<int64_t>(scaled);
      if (static_cast<double>(whole) != scaled || static_cast<double>(whole) / kScales[decimals] != as_double)
        continue;
      const auto res = std::to_chars(buf, buf + sizeof buf, whole);
      const int count = static_cast<int>(res.ptr - buf);
      digits.Exponent = count - 1 - decimals;
      for (int i = 0; i < count; ++i) digits.Text[digits.Count++] = buf[i];
      while (digits.Count > 1 && digits.Text[digits.Count - 1] == '0') --digits.Count;
      if (digits.Count > precision) digits = Digits{};
      break;
    }
  }
  if (digits.Count == 0 && exact_double && precision <= 15 && std::isnormal(as_double)) {
    // The shortest digits that give the double back, when there are no more
    // of them than the precision, are the rounded ones: the double lies
    // less than half a unit of the fifteenth digit away from them, and a
    // normal double has fifteen decimal digits of precision (a subnormal
    // has fewer). They come several times quicker than digits rounded to a
    // count.
    const auto res = std::to_chars(buf, buf + sizeof buf, as_double, std::chars_format::scientific);
    ReadScientific(buf, res.ptr, digits);
    if (digits.Count > precision) digits = Digits{};
  }
  if (digits.Count == 0) {
    const auto res = exact_double
                         ? std::to_chars(buf, buf + sizeof buf, as_double, std::chars_format::scientific, precision - 1)
                         : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
    ReadScientific(buf, res.ptr, digits);
  }

  char out[64];
  int length = 0;
  auto put = [&](char c) { out[length++] = c; };
  auto put_digits = [&](int from, int to) {
    for (int i = from; i < to; ++i) put(digits.Text[i]);
  };
  if (negative) put('-');
  const int exponent = digits.Exponent;
  if (exponent < precision && exponent >= -5) {
    if (exponent >= 0) {
      const int int_len = exponent + 1;
      if (digits.Count <= int_len) {
        put_digits(0, digits.Count);
        for (int i = digits.Count; i < int_len; ++i) put('0');
      } else {
        put_digits(0, int_len);
        put(decimal_separator);
        put_digits(int_len, digits.Count);
      }
    } else {
      put('0');
      put(decimal_separator);
      for (int i = 0; i < -exponent - 1; ++i) put('0');
      put_digits(0, digits.Count);
    }
    return std::string(out, static_cast<size_t>(length));
  }
  put(digits.Text[0]);
  if (digits.Count > 1) {
    put(decimal_separator);
    put_digits(1, digits.Count);
  }
  put('E');
  length = static_cast<int>(std::to_chars(out + length, out + sizeof out, exponent).ptr - out);
  return std::string(out, static_cast<size_t>(length));
}

}  // namespace plat::os
