// Rounding and number texts of the price calculation.
#include "app/calc/number_text.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cmath>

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
