// General float format.
#include "platform/os/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/os/decimal_digits.h"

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

// The text of a double from `whole` over ten to the `decimals` (at most
// four of them; `whole` is above zero and below 1e15), as the general format
// writes it when its significant digits are no more than `precision`: in
// fixed notation then, for with at most eleven digits before the separator
// and at most four after it, its exponent is below the precision and not
// below -5. Most prices and amounts are such values. An empty result, when
// the digits are more, leaves the value to the general way.
std::string FixedWithFewDecimals(uint64_t whole, int decimals, bool negative, int precision, char separator) {
  while (decimals > 0 && whole % 10 == 0) {
    whole /= 10;
    --decimals;
  }
  // Below one the digits of the fraction from its first one that is not
  // zero are the significant ones, at one or more those of the integer part
  // and every decimal: either way `whole`'s digits, a whole number's
  // trailing zeros included, for they are written out.
  const int length = DecimalLength(whole);
  if (length > precision) return {};
  char out[32];
  char* const end = out + sizeof out;
  char* first = end;
  if (decimals > 0) {
    first = PutDigitsBefore(first, whole, decimals);
    *--first = separator;
  }
  const int integer_length = whole > 0 ? length - decimals : 1;
  if (whole <= UINT32_MAX) {
    auto small = static_cast<uint32_t>(whole);
    first = PutDigitsBefore(first, small, integer_length);
  } else {
    first = PutDigitsBefore(first, whole, integer_length);
  }
  if (negative) *--first = '-';
  return std::string(first, static_cast<size_t>(end - first));
}

}  // namespace

std::string FormatFloatGeneral(long double value, int precision, char decimal_separator) {
  // A value that a double holds exactly (every value read from a field)
  // has the same digits either way; the double conversion is the quicker.
  const auto as_double = static_cast<double>(value);
  const bool exact_double = static_cast<long double>(as_double) == value;
  // Any text of at most fifteen digits that reads back as the double has
  // its digits: amounts of a few decimals are found as an integer and a
  // division by a power of ten that gives the double back, and written
  // straight from that integer. Not a number, the infinities and zero are
  // not normal.
  const double magnitude = std::fabs(as_double);
  if (exact_double && precision >= 1 && precision <= 15 && std::isnormal(magnitude) && magnitude < 1e11) {
    constexpr double kScales[] = {1, 10, 100, 1000, 10000};
    for (int decimals = 0; decimals < 5; ++decimals) {
      const double scaled = magnitude * kScales[decimals];
      const auto whole = static_cast<uint64_t>(scaled);
      if (static_cast<double>(whole) != scaled || static_cast<double>(whole) / kScales[decimals] != magnitude)
        continue;
      std::string fixed = FixedWithFewDecimals(whole, decimals, as_double < 0, precision, decimal_separator);
      if (!fixed.empty()) return fixed;
      break;
    }
  }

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
  if (exact_double && precision <= 15 && std::isnormal(magnitude)) {
    // The shortest digits that give the double back, when there are no more
    // of them than the precision, are the rounded ones: the double lies
    // less than half a unit of the fifteenth digit away from them, and a
    // normal double has fifteen decimal digits of precision (a subnormal
    // has fewer). They come several times quicker than digits rounded to a
    // count.
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    ReadScientific(buf, res.ptr, digits);
    if (digits.Count > precision) digits = Digits{};
  }
  if (digits.Count == 0) {
    const auto res = exact_double
                         ? std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, precision - 1)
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
