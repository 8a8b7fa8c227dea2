// Rounding to the cent and the number texts, proved by tables of worked cases.
#include "app/calc/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/dataset/exceptions.h"
#include "platform/os/utf_text.h"

namespace app {
namespace {

std::string Utf8(std::u16string_view text) { return plat::os::Utf16ToUtf8(text); }

TEST(RoundTo2Decimals, HalvesGoToTheEvenCentAndNearHalvesToTheNearerCent) {
  struct Case {
    long double value;
    double expected;
    const char16_t* text;
  } cases[] = {
      {0.125, 0.12, u"0,12"},        // exactly half a cent: even
      {0.375, 0.38, u"0,38"},        // exactly half a cent: even
      {2.675, 2.67, u"2,67"},        // the double lies just below the half
      {0.135, 0.14, u"0,14"},        // the double lies just above the half
      {-0.125, -0.12, u"-0,12"},     // symmetric below zero
      {4.9995L, 5.0, u"5"},          // rounds up across the unit
      {1234.5, 1234.5, u"1234,5"},   // already on a cent
      {0.004999, 0.0, u"0"},         // below half a cent
      {1e15, 1e15, u"1E15"},         // large values keep their cents
  };
  for (const Case& c : cases) {
    const long double rounded = RoundTo2Decimals(c.value);
    EXPECT_EQ(static_cast<double>(rounded), c.expected) << static_cast<double>(c.value);
    EXPECT_EQ(Utf8(NumberToText(rounded)), Utf8(c.text)) << static_cast<double>(c.value);
  }
}

TEST(NumberToText, GeneralFormatWithDecimalComma) {
  struct Case {
    long double value;
    const char16_t* text;
  } cases[] = {
      {1234.5, u"1234,5"},
      {12.50, u"12,5"},
      {30, u"30"},
      {0.1 + 0.2, u"0,3"},  // the double sum 0.30000000000000004
      {1e15, u"1E15"},
      {0.000001, u"1E-6"},
      {0.00000015, u"1,5E-7"},
      {-2.5, u"-2,5"},
      {0, u"0"},
      {0.00001, u"0,00001"},
      {123456789012345.0L, u"123456789012345"},
      {2.0L / 3.0L, u"0,666666666666667"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(NumberToText(c.value)), Utf8(c.text)) << static_cast<double>(c.value);
}

// Sums of doubles that missed the cent show as the cent amount.
TEST(MoneyText, RoundedToTheCentWithoutBinaryNoise) {
  struct Case {
    long double value;
    const char16_t* text;
  } cases[] = {
      {149.849999999999, u"149,85"},
      {899.100000000002, u"899,1"},
      {6223.3272, u"6223,33"},
      {29272.6872, u"29272,69"},
      {0.125, u"0,12"},
      {6000, u"6000"},
      {-2.005, u"-2"},
      {0, u"0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(MoneyText(c.value)), Utf8(c.text)) << static_cast<double>(c.value);
}

TEST(TextToNumber, ReadsTheCommaLocale) {
  struct Case {
    const char16_t* text;
    long double value;
  } cases[] = {
      {u" 12,5", 12.5L},  {u",5", 0.5L},      {u"5,", 5.0L},       {u"-2,5", -2.5L},
      {u"+3", 3.0L},      {u"12,5  ", 12.5L}, {u"1E15", 1e15L},    {u"1,5E-7", 1.5e-7L},
      {u"2e+3", 2000.0L}, {u"0", 0.0L},       {u"000012,50", 12.5L},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToNumber(c.text), c.value) << Utf8(c.text);
  // The extended value nearest the text, not the double's.
  EXPECT_EQ(TextToNumber(u"33,33"), 33.33L);
  EXPECT_NE(TextToNumber(u"33,33"), static_cast<long double>(33.33));
}

// Every text reads as the extended value nearest its decimal value, as a
// correctly rounding reader of the plain text finds it: short and long
// digit runs, many decimals, signs, zeros, and the 19 and 20 digits around
// the longest whole number a reader may take at once.
TEST(TextToNumber, ReadsTheNearestExtendedValueOfEveryDigitRun) {
  std::mt19937_64 random(67);
  const auto reference = [](const std::string& plain) {
    long double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    EXPECT_TRUE(error == std::errc() && end == plain.data() + plain.size()) << plain;
    return value;
  };
  std::vector<std::string> plains = {"0",   "-0",  "0.1", "0.3", "33.33", "9999999999999999999", "18446744073709551615",
                                     "-9999999999999999.999", "0.0000000000000000001", "1.00000000000000000005",
                                     "12345678901234567890123"};
  for (int n = 0; n < 20000; ++n) {
    std::string plain = random() % 4 == 0 ? "-" : "";
    const int whole = static_cast<int>(random() % 12);
    const int decimals = static_cast<int>(random() % 14);
    for (int d = 0; d < whole; ++d) plain += static_cast<char>('0' + random() % 10);
    if (whole == 0) plain += '0';
    if (decimals > 0) plain += '.';
    for (int d = 0; d < decimals; ++d) plain += static_cast<char>('0' + random() % 10);
    plains.push_back(plain);
  }
  for (const std::string& plain : plains) {
    std::u16string text(plain.begin(), plain.end());
    std::replace(text.begin(), text.end(), u'.', kDecimalSeparator);
    const long double read = TextToNumber(text);
    const long double expected = reference(plain);
    EXPECT_EQ(read, expected) << plain;
    EXPECT_EQ(std::signbit(read), std::signbit(expected)) << plain;
  }
}

TEST(TextToNumber, RefusesOtherTextsWithTheConversionErrorNamingTheText) {
  const char16_t* texts[] = {u",", u"1.5", u"1 2", u"", u"  ", u"-", u"1E", u"1E+", u"12,5%", u"1,2,3",
                             u"\u00a012", u"1 000", u"abc", u"1E99999", u"10% "};
  for (const char16_t* text : texts) {
    try {
      TextToNumber(text);
      ADD_FAILURE() << "accepted '" << Utf8(text) << "'";
    } catch (const plat::dataset::EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + Utf8(text) + "' is not a valid floating point value");
    }
  }
}

TEST(TextToNumber, IgnoresTheProcessLocale) {
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  for (const char* name : {"de_DE.UTF-8", "hu_HU.UTF-8", "C.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name)) break;
  EXPECT_EQ(TextToNumber(u"1234,5"), 1234.5L);
  EXPECT_EQ(Utf8(NumberToText(1234.5L)), "1234,5");
  std::setlocale(LC_NUMERIC, old.c_str());
}

TEST(Trim, DropsControlCharactersAndBlanksAtBothEnds) {
  EXPECT_EQ(Trim(u" \t 12,5\r\n"), u"12,5");
  EXPECT_EQ(Trim(u"1 2"), u"1 2");
  EXPECT_EQ(Trim(u"   "), u"");
  EXPECT_EQ(Trim(u"\u00a0x\u00a0"), u"\u00a0x\u00a0");  // a no-break space is text
}

TEST(FormatQuantity, SixIntegerDigitsAndTwoDecimals) {
  struct Case {
    double value;
    const char16_t* text;
  } cases[] = {
      {12.5, u"000012,50"}, {0, u"000000,00"},          {2.675, u"000002,67"},
      {1234567.891, u"1234567,89"}, {-12.5, u"-000012,50"}, {999999.999, u"1000000,00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(FormatQuantity(c.value)), Utf8(c.text)) << c.value;
}

}  // namespace
}  // namespace app
