// Rounding and number texts of the price calculation.
#include "app/calc/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/calc/calc_texts.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"
#include "platform/os/float_text.h"
#include "platform/os/utf_text.h"

namespace app {

namespace {

std::u16string AsciiToUtf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

[[noreturn]] void RaiseInvalidNumber(std::u16string_view text) {
  throw plat::dataset::EConvertError(
      plat::dataset::Format(calc_texts::kInvalidFloatText, plat::os::Utf16ToUtf8(text)));
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The powers of ten that a long double holds exactly (5^19 < 2^64).
constexpr int kExactPowers = 20;
constexpr std::array<long double, kExactPowers> kPowersOfTen = [] {
  std::array<long double, kExactPowers> powers{};
  long double power = 1;
  for (long double& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// The powers of five below 2^45 (the ones of the exact powers of ten).
constexpr std::array<uint64_t, kExactPowers> kPowersOfFive = [] {
  std::array<uint64_t, kExactPowers> powers{};
  uint64_t power = 1;
  for (uint64_t& p : powers) {
    p = power;
    power *= 5;
  }
  return powers;
}();

// The general number text has fifteen significant digits.
constexpr uint64_t kFifteenDigits = 1000000000000000;  // 10^15
constexpr uint64_t kFourteenDigits = kFifteenDigits / 10;

}  // namespace

long double RoundTo2Decimals(long double x) {
  // nearbyintl rounds in the current mode, which the process never moves
  // from round-to-nearest-even.
  const long double hundredfold = x * 100.0L;
  return std::nearbyintl(hundredfold) * 0.01L;
}

std::u16string NumberToText(long double value) {
  return AsciiToUtf16(plat::os::FormatFloatGeneral(value, 15, static_cast<char>(kDecimalSeparator)));
}

std::u16string MoneyText(long double value) { return NumberToText(RoundTo2Decimals(value)); }

long double TextToNumber(std::u16string_view text) {
  // Collect the number in the plain form that from_chars reads, and its
  // digits as a whole number while they fit one.
  std::string plain;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    if (negative) plain += '-';
    ++i;
  }
  size_t digits = 0;
  uint64_t whole = 0;
  const auto take_digit = [&] {
    const char digit = static_cast<char>(text[i++]);
    plain += digit;
    if (digits < kExactPowers - 1) whole = (whole * 10) + static_cast<uint64_t>(digit - '0');
    ++digits;
  };
  while (i < n && IsDigit(text[i])) take_digit();
  size_t decimals = 0;
  if (i < n && text[i] == kDecimalSeparator) {
    plain += '.';
    ++i;
    const size_t before = digits;
    while (i < n && IsDigit(text[i])) take_digit();
    decimals = digits - before;
  }
  if (digits == 0) RaiseInvalidNumber(text);
  bool exponent = false;
  if (i < n && (text[i] == u'E' || text[i] == u'e')) {
    exponent = true;
    plain += 'e';
    ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) plain += static_cast<char>(text[i++]);
    size_t exponent_digits = 0;
    while (i < n && IsDigit(text[i])) {
      plain += static_cast<char>(text[i++]);
      ++exponent_digits;
    }
    if (exponent_digits == 0) RaiseInvalidNumber(text);
  }
  while (i < n && text[i] == u' ') ++i;
  if (i != n) RaiseInvalidNumber(text);

  // Up to 19 digits without an exponent: the whole number and the power of
  // ten are both exact, so their one quotient is the nearest long double,
  // the value from_chars finds, at a fraction of its work.
  if (!exponent && digits < kExactPowers) {
    const long double magnitude = static_cast<long double>(whole) / kPowersOfTen[decimals];
    return negative ? -magnitude : magnitude;
  }
  long double value = 0;
  const char* begin = plain.data();
  const char* end = begin + plain.size();
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  // A magnitude beyond the extended range is no number either.
  if (ec != std::errc() || ptr != end) RaiseInvalidNumber(text);
  return value;
}

long double NumberTextValue(long double value) {
  // The text holds the value rounded to fifteen significant digits, half
  // to even: that of a double has its shortest digits when they are no
  // more, which are the same (fifteen-digit steps are over four units of a
  // double's last place apart, so only one of them lies within half of
  // it). Its reading is the extended value nearest to those digits, the
  // division of their whole number by a power of ten, both exact, whether
  // the text has an exponent or not. Here the digits are found in integer
  // arithmetic: the value is m * 2^(exponent - 64), and 10^k times it, with
  // 10^k = 5^k * 2^k, is m * 5^k shifted right.
  // The extended format: a 64-bit significand with its leading bit, then
  // the sign and a 15-bit exponent biased by 16383.
  uint64_t m = 0;
  uint16_t sign_and_exponent = 0;
  std::memcpy(&m, &value, sizeof m);
  std::memcpy(&sign_and_exponent, reinterpret_cast<const char*>(&value) + sizeof m, sizeof sign_and_exponent);
  const int biased = sign_and_exponent & 0x7fff;
  // Zero, subnormals, the infinities and not a number go through the text.
  if (biased != 0 && biased != 0x7fff && (m >> 63) != 0) {
    const int exponent = biased - 16383 + 1;  // the value is m * 2^(exponent - 64)
    // The power of ten of the first digit, floor((exponent - 1) * log10(2))
    // give or take one.
    int first = ((exponent - 1) * 1233) >> 12;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int k = 14 - first;  // the decimals that leave fifteen digits
      const int shift = 64 - exponent - k;
      if (k < 0 || k >= kExactPowers || shift < 1 || shift > 120) break;
      const unsigned __int128 scaled = static_cast<unsigned __int128>(m) * kPowersOfFive[k];
      const unsigned __int128 whole = scaled >> shift;
      if (whole >= kFifteenDigits) {
        ++first;
        continue;
      }
      if (whole < kFourteenDigits) {
        --first;
        continue;
      }
      const unsigned __int128 rest = scaled - (whole << shift);
      const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
      const bool up = rest > half || (rest == half && (whole & 1) != 0);
      const uint64_t digits = static_cast<uint64_t>(whole) + (up ? 1 : 0);
      const long double magnitude = static_cast<long double>(digits) / kPowersOfTen[k];
      return (sign_and_exponent & 0x8000) != 0 ? -magnitude : magnitude;
    }
  }
  return TextToNumber(NumberToText(value));
}

std::u16string Trim(std::u16string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && text[first] <= u' ') ++first;
  while (last > first && text[last - 1] <= u' ') --last;
  return std::u16string(text.substr(first, last - first));
}

std::u16string FormatQuantity(double quantity) {
  if (!std::isfinite(quantity)) return NumberToText(quantity);
  // Correctly rounded to two decimals from the double's exact value.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, quantity, std::chars_format::fixed, 2);
  std::string text(buf, res.ptr);
  std::string sign;
  if (text[0] == '-') {
    text.erase(0, 1);
    if (text != "0.00") sign = "-";
  }
  const size_t point = text.find('.');
  if (point < 6) text.insert(0, 6 - point, '0');
  text[text.find('.')] = static_cast<char>(kDecimalSeparator);
  return AsciiToUtf16(sign + text);
}

}  // namespace app
