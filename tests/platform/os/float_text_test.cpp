#include "platform/os/float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace plat::os {
namespace {

TEST(FloatText, GeneralFormatTable) {
  struct Case { long double value; const char* text; } cases[] = {
      {0.0L, "0"},
      {1.0L, "1"},
      {-12.5L, "-12.5"},
      {0.1L, "0.1"},
      {1234.5L, "1234.5"},
      {1e20L, "1E20"},
      {-1e20L, "-1E20"},
      {1.5e-6L, "1.5E-6"},
      {0.00001L, "0.00001"},
      {0.0000099L, "9.9E-6"},
      {123456789012345.0L, "123456789012345"},
      {1234567890123456.0L, "1.23456789012346E15"},
      {1e15L, "1E15"},
      {0.1L + 0.2L, "0.3"},
      {2.0L / 3.0L, "0.666666666666667"},
      {9.9999999999999999L, "10"},
      {1.25e-300L, "1.25E-300"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloatGeneral(c.value), c.text) << (double)c.value;
}

// Values a double holds exactly, as every field value is: rounded to the
// precision like any other, exact halves to the even digit.
TEST(FloatText, ValuesOfADouble) {
  struct Case { double value; int precision; const char* text; } cases[] = {
      {0.1, 15, "0.1"},
      {0.1 + 0.2, 15, "0.3"},
      {0.1 + 0.2, 17, "0.30000000000000004"},
      {2.0 / 3.0, 15, "0.666666666666667"},
      {-1234.25, 15, "-1234.25"},
      {100001.25, 15, "100001.25"},
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {2.5, 1, "2"},
      {3.5, 1, "4"},
      {2.675, 3, "2.67"},
      {4.9406564584124654e-324, 15, "4.94065645841247E-324"},
      {1.7976931348623157e308, 15, "1.79769313486232E308"},
      {123456789012345678.0, 15, "1.23456789012346E17"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloatGeneral(c.value, c.precision), c.text) << c.value << " " << c.precision;
}

// Every double at every precision up to 15, the short digits of prices
// and counts as well as any bit pattern, reads back as the value rounded to
// that many digits (distinct texts of up to 15 digits read back as distinct
// doubles, so equal doubles mean equal digits).
TEST(FloatText, RoundedDigitsOfAnyDouble) {
  std::mt19937_64 random(7);
  std::vector<double> values;
  for (int i = 0; i < 2000; ++i) {
    values.push_back(static_cast<double>(random() % 100000000) / 100.0);
    values.push_back(static_cast<double>(random() % 1000) * std::pow(10.0, static_cast<int>(random() % 40) - 20));
    double bits = 0;
    const uint64_t pattern = random();
    std::memcpy(&bits, &pattern, sizeof bits);
    if (std::isfinite(bits)) values.push_back(bits);
    values.push_back(static_cast<double>(random() % 100000) * 4.9406564584124654e-324);
  }
  for (const double value : values) {
    for (int precision = 1; precision <= 15; ++precision) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%.*e", precision - 1, value);
      const std::string text = FormatFloatGeneral(value, precision);
      ASSERT_EQ(std::strtod(text.c_str(), nullptr), std::strtod(expected, nullptr))
          << text << " " << expected << " at " << precision;
    }
  }
}

// The text the format's rules make of the digits the C library rounds a
// value to: fixed notation for an exponent from -5 to below the precision,
// otherwise "dE-x" or "d.dddEx".
std::string GeneralFromRoundedDigits(double value, int precision, char separator) {
  char rounded[64];
  std::snprintf(rounded, sizeof rounded, "%.*e", precision - 1, std::fabs(value));
  std::string digits;
  const char* at = rounded;
  for (; *at != 'e'; ++at)
    if (*at >= '0' && *at <= '9') digits += *at;
  const int exponent = std::atoi(at + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int count = static_cast<int>(digits.size());
  std::string text = value < 0 ? "-" : "";
  if (exponent >= precision || exponent < -5) {
    text += digits[0];
    if (count > 1) text += separator + digits.substr(1);
    return text + "E" + std::to_string(exponent);
  }
  if (exponent < 0) return text + "0" + separator + std::string(-exponent - 1, '0') + digits;
  if (count <= exponent + 1) return text + digits + std::string(exponent + 1 - count, '0');
  return text + digits.substr(0, exponent + 1) + separator + digits.substr(exponent + 1);
}

// Amounts of up to four decimals, the values a field most often holds, at
// every precision: the whole text is the rounded digits laid out by the
// rules, from one digit to fifteen, below one and up to 1e11 and past it,
// with whole numbers that end in zeros.
TEST(FloatText, AmountsOfFewDecimals) {
  std::mt19937_64 random(11);
  std::vector<double> values = {0.0001, 0.0009, 0.00015, 0.1, 0.25, 1, 10, 100, 1000, 1e10, 99999999999.9999,
                                1e11, 123456789012.5, 1234567.8901, 100001.25, 120000, 4294967295.5,
                                4294967296.25, 9999999999.99};
  const double scales[] = {1, 10, 100, 1000, 10000};
  for (int i = 0; i < 3000; ++i) {
    values.push_back(static_cast<double>(random() % 100000000000000ULL) / scales[random() % 5]);
    values.push_back(static_cast<double>(random() % 100000) / scales[random() % 5]);
    values.push_back(static_cast<double>((random() % 1000) * 1000));
  }
  for (const double magnitude : values) {
    for (const double value : {magnitude, -magnitude}) {
      for (int precision = 1; precision <= 15; ++precision) {
        ASSERT_EQ(FormatFloatGeneral(value, precision, ','), GeneralFromRoundedDigits(value, precision, ','))
            << value << " at " << precision;
      }
    }
  }
}

TEST(FloatText, SeparatorAndPrecision) {
  EXPECT_EQ(FormatFloatGeneral(1234.5L, 15, ','), "1234,5");
  EXPECT_EQ(FormatFloatGeneral(1.5e-6L, 15, ','), "1,5E-6");
  EXPECT_EQ(FormatFloatGeneral(3.14159265L, 3), "3.14");
  EXPECT_EQ(FormatFloatGeneral(1.0L / 0.0L), "INF");
}

}  // namespace
}  // namespace plat::os

#include <clocale>

namespace plat::os {
namespace {

TEST(FloatText, IgnoresTheProcessLocale) {
  // A locale with a decimal comma, if the machine has one; the text must not change.
  const char* names[] = {"hu_HU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"};
  std::string old = std::setlocale(LC_NUMERIC, nullptr);
  for (const char* name : names)
    if (std::setlocale(LC_NUMERIC, name)) break;
  EXPECT_EQ(FormatFloatGeneral(1.5L), "1.5");
  std::setlocale(LC_NUMERIC, old.c_str());
}

}  // namespace
}  // namespace plat::os
