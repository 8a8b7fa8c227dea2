#include "platform/os/float_text.h"

#include <gtest/gtest.h>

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
