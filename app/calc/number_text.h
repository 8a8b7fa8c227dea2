// Numbers of the price calculation and their texts.
//
// Stored amounts are doubles; arithmetic runs in extended precision (long
// double with a 64-bit significand) and is narrowed to double only where a
// value is held as a double. Texts use the application's decimal comma and
// never the C library locale.
#pragma once

#include <limits>
#include <string>
#include <string_view>

namespace app {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the calculation needs the 80-bit extended format");

// The application's decimal separator.
inline constexpr char16_t kDecimalSeparator = u',';

// Rounds to two decimals: x * 100 rounded to the nearest integer with ties to
// the even one, times the extended value nearest to 0.01. Every two-decimal
// rounding of the application goes through here.
long double RoundTo2Decimals(long double x);

// The general number text: 15 significant digits, trailing zeros dropped,
// decimal comma, no thousands separator; scientific ("1E15", "1,5E-7") from
// 16 integer digits on and below 0.00001.
std::u16string NumberToText(long double value);

// An amount of money as a label or a document shows it: rounded to two
// decimals, then the general number text ("149,85", "6000").
std::u16string MoneyText(long double value);

// Reads a number text: blanks, an optional sign, digits with at most one
// decimal comma, an optional exponent, blanks. Anything else raises
// plat::dataset::EConvertError "'<text>' is not a valid floating point
// value" with the text as given.
long double TextToNumber(std::u16string_view text);

// The value the general number text of a value reads back as:
// TextToNumber(NumberToText(value)), found without the text where the value
// is written in fixed notation (1E-5 up to 1E15), from any other value
// through the text.
long double NumberTextValue(long double value);

// Drops the characters up to U+0020 at both ends.
std::u16string Trim(std::u16string_view text);

// The quantity pattern "000000.00": at least six integer digits with leading
// zeros, the decimal comma and two decimals (12.5 gives "000012,50").
std::u16string FormatQuantity(double quantity);

}  // namespace app
