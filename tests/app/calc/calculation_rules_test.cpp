// The calculation rules, proved to the cent by tables of worked cases.
#include "app/calc/calculation_rules.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "app/calc/calc_texts.h"
#include "app/calc/number_text.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/utf_text.h"

namespace app {
namespace {

// GoogleTest prints a std::string as readable text, so a failed check shows the number or message
// itself.
std::string Utf8(std::u16string_view text) { return plat::os::Utf16ToUtf8(text); }

// The one refusal expected for every bad income percentage, whether it has too many digits or is
// blank.
const TCalcRefusal kPercentRefusal{calc_texts::kPercentTooLarge, u"Figyelem:"};

// The quantity goes through TextToNumber with its decimal comma, so padding has no effect:
// 000012,50 times 2 is 25. The results are compared as text, where a digit beyond the cent would
// show.
TEST(ComputeLineValue, QuantityTextTimesUnitPriceToTheCent) {
  struct Case {
    const char16_t* quantity;
    double unit_price;
    const char16_t* value;
  } cases[] = {
      {u"2,5", 3.33, u"8,33"},       // 8.325 and a bit: up
      {u"1", 0.125, u"0,12"},        // exactly half a cent: even
      {u"3", 1.115, u"3,34"},        // 3.3449999...: down
      {u"000012,50", 2, u"25"},      // the mask's text
      {u"0", 99.99, u"0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf8(NumberToText(ComputeLineValue(TextToNumber(c.quantity), c.unit_price))), Utf8(c.value))
        << Utf8(c.quantity) << " x " << c.unit_price;
}

// The number is divided by 100, so 15 gives 0.15 and 9999 gives 99.99. Blanks around the digits
// are ignored. Five digits and blank text get the same refusal, while text that is no number
// raises EConvertError instead.
TEST(PercentTextToFraction, DigitsAreAPercentageUpToFourDigits) {
  struct Case {
    const char16_t* text;
    double fraction;
  } cases[] = {
      {u"5", 0.05}, {u"15", 0.15}, {u"150", 1.5}, {u"1500", 15}, {u" 15 ", 0.15}, {u"0", 0}, {u"9999", 99.99},
  };
  for (const Case& c : cases) {
    const TPercentFraction p = PercentTextToFraction(c.text);
    EXPECT_FALSE(p.Refusal) << Utf8(c.text);
    // Compared without a tolerance: the fraction must be the very double that the decimal literal
    // stands for.
    EXPECT_EQ(p.Fraction, c.fraction) << Utf8(c.text);
  }
  for (const char16_t* text : {u"15000", u"  ", u""}) {
    const TPercentFraction p = PercentTextToFraction(text);
    // An ASSERT, because the next line reads through the optional.
    ASSERT_TRUE(p.Refusal) << Utf8(text);
    EXPECT_EQ(*p.Refusal, kPercentRefusal);
  }
  EXPECT_THROW(PercentTextToFraction(u"1a"), plat::dataset::EConvertError);
}

// Rounding happens to the running total and not only to the line's share. For two 10 % lines on
// 33.33, 3.333 becomes 3.33, and 3.33 + 3.333 = 6.663 becomes 6.66. That makes the order of lines
// matter: an amount of 0.125 before a 0 % line ends as 0.12, but after it stays 0.125.
TEST(ComputeCalculationTotals, IncomeTotalIsRoundedAtEveryPercentLine) {
  struct Case {
    const char* name;
    std::vector<TCostLineRow> material;
    std::vector<TCostLineRow> other;
    std::vector<TIncomeLineRow> income;
    // Expected results in the order of the initializers: material 1.5 and 2.25 with other costs of
    // 4 expects 3.75, 4, 7.75 and 0.
    double A, E, S, J;
  } cases[] = {
      {"two 10 % lines on 33.33", {{33.33}}, {}, {{u"10", 0}, {u"10", 0}}, 33.33, 0, 33.33, 6.66},
      {"one 10 % line on 33.33", {{33.33}}, {}, {{u"10", 0}}, 33.33, 0, 33.33, 3.33},
      {"amount before a 0 % line", {{10}}, {}, {{u"", 0.125}, {u"0", 0}}, 10, 0, 10, 0.12},
      {"amount after a 0 % line", {{10}}, {}, {{u"0", 0}, {u"", 0.125}}, 10, 0, 10, 0.125},
      {"no income lines", {{1.5}, {2.25}}, {{4}}, {}, 3.75, 4, 7.75, 0},
      {"no lines at all", {}, {}, {}, 0, 0, 0, 0},
      {"sums are not rounded", {{0.1}, {0.2}}, {{0.005}}, {{u"", 0.001}}, 0.1 + 0.2, 0.005,
       static_cast<double>(static_cast<long double>(0.1 + 0.2) + 0.005), 0.001},
      {"percent with its 1500 digits", {{2}}, {}, {{u"1500", 0}}, 2, 0, 2, 30},
  };
  for (const Case& c : cases) {
    // The comparisons below are exact. In the row on unrounded sums, 0.005 is added to the double
    // 0.1 + 0.2 in extended precision and narrowed once, so adding in another order or precision
    // may miss by the last bit.
    const TCalculationTotals t = ComputeCalculationTotals(c.material, c.other, c.income);
    EXPECT_FALSE(t.Refusal) << c.name;
    EXPECT_EQ(t.A, c.A) << c.name;
    EXPECT_EQ(t.E, c.E) << c.name;
    EXPECT_EQ(t.S, c.S) << c.name;
    EXPECT_EQ(t.J, c.J) << c.name;
  }
}

// A refusal is returned together with the totals reached so far. The cost sums are complete by
// then, and the income holds only the lines before the bad one.
TEST(ComputeCalculationTotals, RefusedPercentTextStopsWithPartialIncome) {
  const std::vector<TCostLineRow> material{{100}};
  const std::vector<TCostLineRow> other{{20}};
  for (const char16_t* bad : {u"15000", u"   "}) {
    // The first line takes its 10 % from 120, the material and other costs together, and not from
    // the 100 of material alone.
    const std::vector<TIncomeLineRow> income{{u"10", 0}, {u"", 5}, {bad, 0}, {u"", 7}};
    const TCalculationTotals t = ComputeCalculationTotals(material, other, income);
    ASSERT_TRUE(t.Refusal) << Utf8(bad);
    EXPECT_EQ(*t.Refusal, kPercentRefusal);
    EXPECT_EQ(t.A, 100);
    EXPECT_EQ(t.E, 20);
    EXPECT_EQ(t.S, 120);
    EXPECT_EQ(t.J, 17);  // 12 from the percent line and 5, not the 7 after the stop
  }
}

TEST(ComputePrice1, SelfCostPlusIncomeUnroundedAndStoredAsRead) {
  // Taken in extended precision: the exact sum of the two doubles.
  EXPECT_EQ(ComputePrice1(0.1, 0.2), static_cast<long double>(0.1) + static_cast<long double>(0.2));
  // Holds only where long double is wider than double. Where both have the same size the two sides
  // would be equal and this check would fail.
  EXPECT_NE(ComputePrice1(0.1, 0.2), static_cast<long double>(0.1 + 0.2));
  // No income lines: price 1 is S.
  const TCalculationTotals t = ComputeCalculationTotals(std::vector<TCostLineRow>{{12.34}}, {}, {});
  // The cost of 12.34 passes through unchanged, since there is no income to add.
  EXPECT_EQ(Utf8(NumberToText(ComputePrice1(t.S, t.J))), "12,34");
  // Residues beyond the 15th digit are gone once the text is read back.
  const long double price1 = ComputePrice1(0.1, 0.2);
  EXPECT_EQ(Utf8(NumberToText(price1)), "0,3");
  // Added as doubles, 0.1 and 0.2 give 0.30000000000000004. Writing the price as text and reading
  // it back yields the double 0.3.
  EXPECT_EQ(static_cast<double>(TextToNumber(NumberToText(price1))), 0.3);
}

// The stored record keeps the four totals as they are, plus their price, with no rounding to the
// cent: 0.125 stays 0.125.
TEST(StoredTotals, HoldPrice1AsTheUnroundedSum) {
  TCalculationTotals t;
  t.A = 0.1;
  t.E = 0.2;
  t.S = 0.1 + 0.2;
  t.J = 0.125;
  const TStoredTotals stored = StoredTotalsOf(t);
  // The sum is formed in extended precision and narrowed to double once at the end.
  EXPECT_EQ(stored.ARA, static_cast<double>(static_cast<long double>(t.S) + 0.125));
  // The last field is compared with itself, having been checked on the line above; this line
  // proves the other four and the equality operator.
  EXPECT_EQ(stored, (TStoredTotals{0.1, 0.2, t.S, 0.125, stored.ARA}));
  TStoredTotals other = stored;
  // A difference in a single field has to make two records unequal.
  other.OJOVOSSZ = 0.12;
  EXPECT_NE(stored, other);
}

struct TierCase {
  TPriceTier tier;
  const char16_t* base;
  const char16_t* sign;
  const char16_t* value;
  TTierOutcome outcome;
  // The new price text for NewText and the message for Stop. For NoChange it is not looked at.
  const char16_t* text_or_message;
};

TEST(ComputePriceTier, DerivesFromTheBaseText) {
  using enum TTierOutcome;
  // A value ending in "%" is a percentage of the base, any other an amount: 1000 + 1500 is 2500,
  // and 1000 - 1500 may go negative. The base may have decimals, the value may not, so 12,5% stops
  // as bad data. Four digits are the most a percentage can have: 1250% adds 12500 to 1000, while
  // 12345% and a bare "%" are refused as too large. The sign must be a single + or - once its
  // blanks are gone. Each tier has its own messages.
  const TierCase cases[] = {
      {TPriceTier::Tier2, u"1000", u"+", u"10%", NewText, u"1100"},
      {TPriceTier::Tier2, u"1000", u"-", u"10%", NewText, u"900"},
      {TPriceTier::Tier2, u"1000", u"+", u"1500", NewText, u"2500"},
      {TPriceTier::Tier2, u"1000", u"-", u"1500", NewText, u"-500"},
      {TPriceTier::Tier2, u"33,33", u"+", u"15%", NewText, u"38,33"},  // 4.9995 rounds to 5
      {TPriceTier::Tier3, u" 1000 ", u" + ", u" 5%", NewText, u"1050"},
      {TPriceTier::Tier2, u"1000", u"+", u"100%", NewText, u"2000"},
      {TPriceTier::Tier2, u"1000", u"+", u"1250%", NewText, u"13500"},
      {TPriceTier::Tier2, u"0,1", u"+", u"0,2", Stop, calc_texts::kTier2BadData.data()},
      {TPriceTier::Tier2, u"1000", u"+", u"12,5%", Stop, calc_texts::kTier2BadData.data()},
      {TPriceTier::Tier3, u"1000", u"+", u"12,5%", Stop, calc_texts::kTier3BadData.data()},
      {TPriceTier::Tier2, u"1000", u"*", u"10%", Stop, calc_texts::kTier2BadData.data()},
      {TPriceTier::Tier3, u"1000", u"+-", u"10%", Stop, calc_texts::kTier3BadData.data()},
      {TPriceTier::Tier2, u"1000", u"+", u"1 0%", Stop, calc_texts::kTier2BadData.data()},
      {TPriceTier::Tier2, u"1000", u"+", u"%", Stop, calc_texts::kTier2PercentTooLarge.data()},
      {TPriceTier::Tier2, u"1000", u"+", u"12345%", Stop, calc_texts::kTier2PercentTooLarge.data()},
      {TPriceTier::Tier3, u"1000", u"+", u"%", Stop, calc_texts::kTier3PercentTooLarge.data()},
      {TPriceTier::Tier3, u"1000", u"-", u"12345%", Stop, calc_texts::kTier3PercentTooLarge.data()},
      {TPriceTier::Tier2, u"", u"+", u"10%", NoChange, u""},
      {TPriceTier::Tier2, u"1000", u" ", u"10%", NoChange, u""},
      {TPriceTier::Tier2, u"1000", u"+", u"  ", NoChange, u""},
  };
  for (const TierCase& c : cases) {
    const std::string label = Utf8(c.base) + " " + Utf8(c.sign) + " " + Utf8(c.value);
    const TTierResult r = ComputePriceTier(c.tier, c.base, c.sign, c.value);
    // An ASSERT, because the branches below depend on the outcome and one reads through Refusal.
    ASSERT_EQ(r.Outcome, c.outcome) << label;
    if (c.outcome == NewText) {
      EXPECT_EQ(Utf8(r.Text), Utf8(c.text_or_message)) << label;
      EXPECT_FALSE(r.Refusal) << label;
    } else if (c.outcome == Stop) {
      ASSERT_TRUE(r.Refusal) << label;
      EXPECT_EQ(Utf8(r.Refusal->Message), Utf8(c.text_or_message)) << label;
      EXPECT_EQ(Utf8(r.Refusal->Caption), "Figyelem:") << label;
    } else {
      EXPECT_FALSE(r.Refusal) << label;
    }
  }
}

// Some bad input is not answered with a Stop but raises EConvertError, whose message quotes the
// text that could not be read. A caller must be ready for both.
TEST(ComputePriceTier, UnreadableNumbersRaiseTheConversionError) {
  struct Case {
    const char16_t* base;
    const char16_t* value;
    // The text quoted in the message, which shows how the input was prepared. For 1%0% the closing
    // "%" is gone and a comma stands two characters from the end, so the percentage is turned into
    // a fraction as text before it is read.
    const char* named;
  } cases[] = {
      {u"1000", u"10% ", "10%"},   // blanks after the "%": read as an amount
      {u"1000", u"1%0", "1%0"},    // "%" not last: an amount
      {u"1000", u"1%0%", "1,%0"},  // "%" inside a percentage
      {u"abc", u"10%", "abc"},     // the base is no number
      {u"1.000", u"100", "1.000"},
  };
  for (const Case& c : cases) {
    try {
      ComputePriceTier(TPriceTier::Tier2, c.base, u"+", c.value);
      // Without this, a text that is accepted by mistake would let the test pass silently.
      ADD_FAILURE() << Utf8(c.value) << " accepted";
    } catch (const plat::dataset::EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + c.named + "' is not a valid floating point value");
    }
  }
}

// Both tiers are worked out in one pass that writes into the boxes. Tier 3 starts from whatever
// box 2 holds at that point: 1000 + 10% puts 1100 there, and 1100 - 100 then gives 1000. A stop in
// tier 2 ends the pass before tier 3, while a stop in tier 3 leaves the new tier 2 in place.
TEST(DerivePriceTiers, Tier3FollowsTheBoxOfTier2) {
  struct Case {
    const char* name;
    TTierBoxes boxes;
    std::u16string_view stop;  // empty: no stop
    const char16_t* price2;
    const char16_t* price3;
  } cases[] = {
      {"an empty sign keeps box 2, tier 3 still derived", {u"1000", u"", u"10%", u"1200", u"+", u"10%", u"old"}, {},
       u"1200", u"1320"},
      {"tier 3 from tier 2 as just derived", {u"1000", u"+", u"10%", u"", u"-", u"100", u""}, {}, u"1100", u"1000"},
      {"a stop of tier 2 leaves tier 3 underived", {u"1000", u"x", u"10%", u"p2", u"+", u"10%", u"p3"},
       calc_texts::kTier2BadData, u"p2", u"p3"},
      {"a stop of tier 3 keeps tier 2", {u"1000", u"+", u"10%", u"", u"+", u"%", u"p3"},
       calc_texts::kTier3PercentTooLarge, u"1100", u"p3"},
  };
  // Taken by non-const reference, since DerivePriceTiers changes the boxes that are checked
  // afterwards.
  for (Case& c : cases) {
    const std::optional<TCalcRefusal> stop = DerivePriceTiers(c.boxes);
    EXPECT_EQ(stop ? stop->Message : std::u16string_view(), c.stop) << c.name;
    EXPECT_EQ(c.boxes.Price2, c.price2) << c.name;
    EXPECT_EQ(c.boxes.Price3, c.price3) << c.name;
  }
}

// Both parts are trimmed and joined by one blank, which stays even when one part is missing. When
// nothing is left of either, the blank goes too. The bulk rules further down, such as "+ 10%",
// have this form.
TEST(TierDerivationText, SignBlankValue) {
  EXPECT_EQ(TierDerivationText(u"", u"10%"), u" 10%");
  EXPECT_EQ(TierDerivationText(u"+", u""), u"+ ");
  EXPECT_EQ(TierDerivationText(u"", u""), u"");
  EXPECT_EQ(TierDerivationText(u" + ", u" 15% "), u"+ 15%");
  EXPECT_EQ(TierDerivationText(u"  ", u"\t"), u"");
}

TEST(BulkRecalculation, PlainProductsAndSignedChangeSums) {
  EXPECT_EQ(BulkLineValue(2.5, 12), 30);
  // The exact product of the two doubles is not 0.03, so the check relies on the result being
  // narrowed to the nearest double.
  EXPECT_EQ(BulkLineValue(0.1, 0.3), 0.03);  // the double nearest the product
  EXPECT_EQ(BulkLineValue(2.5, 0.333), 0.8325);  // not rounded to the cent
  // 150 times 200 over 100 is 300. A divisor of zero gives no amount at all rather than an
  // infinite one.
  EXPECT_EQ(BulkIncomeAmount(150, 200, 100), 300);
  EXPECT_EQ(BulkIncomeAmount(150, 200, 0), std::nullopt);
  double sum = 0;
  // Adds the new value less the old one to the sum: 0 + (30 - 25) = 5, and later 5 + (4 - 12) =
  // -3.
  sum = AddChange(sum, 25, 30);  // a rise
  EXPECT_EQ(sum, 5);
  sum = AddChange(sum, 30, 30);
  EXPECT_EQ(sum, 5);
  sum = AddChange(sum, 12, 4);  // a fall
  EXPECT_EQ(sum, -3);
}

// Prices a bulk recalculation meets: halves at every place (the ties of the
// fifteenth digit among them), few and many decimals, both signs, the edges
// of the fixed notation, large values, zero, values a step off two decimals
// and values no number text reads back.
std::vector<double> GeneratedPrices() {
  // The fixed seed makes the same build produce the same prices in each run, so a failing case can
  // be repeated.
  std::mt19937_64 random(20261215);
  // Edge values first. Negative zero and NaN are among them, which is why the tests that use this
  // list compare bits and not values.
  std::vector<double> prices = {0.0, -0.0, 0.5, 0.125, 1e15, 999999999999999.5, 99999999999999.95,
                                1e-5, 9.99999999999999e-6, 1e-6, 1e300, -1e300, std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  // Draws one more random number at each call, so adding or removing a call changes all the prices
  // after it.
  const auto sign = [&](double value) { return random() % 2 != 0 ? -value : value; };
  // Each round adds seven prices, which with the 17 fixed ones makes 2817.
  for (int i = 0; i < 400; ++i) {
    // Two decimals and the doubles on either side of them.
    const double cents = static_cast<double>(random() % 100000000000) / 100;
    for (double price : {cents, std::nextafter(cents, 0.0), std::nextafter(cents, 1e300)}) prices.push_back(sign(price));
    // Halves: q / 2^j with sixteen significant digits ends in a 5 after the
    // fifteenth, and shorter ones at any place.
    const int j = 1 + static_cast<int>(random() % 20);
    // The lower bound makes q / 2^j start at 10^(15-j), which leaves 16-j digits before the comma
    // and j after it. For j = 1 that is 2e14, so the halves run from 1e14 up to 1e15: fifteen
    // digits and then a 5.
    const double low = std::ldexp(std::pow(10.0, 15 - j), j);
    const auto q = static_cast<uint64_t>(low) + (random() % static_cast<uint64_t>(9 * low));
    // Setting the lowest bit makes q odd. An even q would cancel against 2^j and lose the final 5.
    prices.push_back(sign(std::ldexp(static_cast<double>(q | 1), -j)));
    prices.push_back(sign(std::ldexp(static_cast<double>(random() % 100000), -static_cast<int>(random() % 30))));
    // Any double from far below a cent to far above a trillion.
    const double any = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 120) - 110);
    prices.push_back(sign(any));
    // Many decimals: quotients.
    prices.push_back(sign(static_cast<double>(random() % 1000000) / static_cast<double>(1 + random() % 997)));
  }
  return prices;
}

// NumberTextValue must give the number that writing a value as text and reading it back would
// give, down to the last bit. The long way through the text serves as the reference.
TEST(NumberTextValue, IsWhatTheNumberTextReadsBackAs) {
  std::vector<long double> values;
  for (double price : GeneratedPrices()) {
    values.push_back(price);
    // Extended sums and products as the tiers form them.
    values.push_back(static_cast<long double>(price) + 1234567);
    // The factor of a 15 % rise, here without any rounding.
    values.push_back(static_cast<long double>(price) * 1.15L);
    values.push_back(static_cast<long double>(price) / 3);
  }
  std::mt19937_64 random(7);
  // The top bit is set, so each integer fills all 64 bits of an extended mantissa; the scale then
  // runs from 2^-150 to 2^-11.
  for (int i = 0; i < 2000; ++i)
    values.push_back(std::ldexp(static_cast<long double>(random() | (1ULL << 63)), static_cast<int>(random() % 140) - 150));
  for (long double value : values) {
    long double through_text = 0;
    try {
      through_text = TextToNumber(NumberToText(value));
    } catch (const plat::dataset::EConvertError&) {
      // A value whose text cannot be read back must raise the same error on the short way; there
      // is then no number to compare.
      EXPECT_THROW(NumberTextValue(value), plat::dataset::EConvertError) << Utf8(NumberToText(value));
      continue;
    }
    const long double read = NumberTextValue(value);
    // Ten bytes are the whole of an x87 extended number. The rest of the long double is padding
    // with no defined content and must stay out of the comparison.
    EXPECT_EQ(std::memcmp(&read, &through_text, 10), 0)
        << Utf8(NumberToText(value)) << " read as " << static_cast<double>(read);
  }
}

// Three ways to the same prices are compared: through the texts, with rules read beforehand, and
// with rules given as text. The first is the reference, and the other two must match it for odd
// prices and malformed rules as well.
TEST(BulkPriceTiers, ReadRulesGiveExactlyThePricesOfTheTexts) {
  std::vector<std::u16string> rules = {
      u"+ 10%", u"- 10%", u"+ 15%", u"- 33%", u"+ 1%", u"+ 0%", u"+ 9999%", u"- 9999%", u"+ 5%", u"-  7%",
      u"+ 100", u"- 100", u"+ 0", u"- 1500", u"+ 999999999999999", u"+ 12345678901234567890123", u"- 3",
      // Malformed: no derivation, or a refusal that keeps the stored prices.
      u"", u"+", u"+10%", u" + 5%", u"* 10%", u"+- 10%", u"+ 1 0%", u"+ %", u"+ 12345%", u"+ 1%0", u"+ 1%%",
      u"+ 12,5%", u"+ 0,2", u"+ 1e5", u"+ 10%\t", u"\t+ 5", u"+ " + std::u16string(5000, u'9')};
  const std::vector<double> prices = GeneratedPrices();
  // One object serves the whole test, so it is asked for each rule many times and its later
  // answers must be as good as the first.
  TBulkTierRules read;
  // Bit patterns are compared because NaN is not equal to itself, and because 0.0 and -0.0 would
  // pass as equal.
  const auto bits = [](double value) { return std::bit_cast<uint64_t>(value); };
  for (size_t p = 0; p < prices.size(); ++p) {
    for (size_t r = 0; r < rules.size(); ++r) {
      const std::u16string& rule2 = rules[r];
      // The partner rule moves on by one with each price. There are far more prices than the 34
      // rules, so every rule for tier 2 meets every rule for tier 3.
      const std::u16string& rule3 = rules[(r + p) % rules.size()];
      // The stored price is the next one in the list, so infinities and NaN also turn up as the
      // value to be kept.
      const double arb = prices[(p + 1) % prices.size()];
      const double arc = 42.5;
      const TBulkTiers by_text = BulkPriceTiersByText(prices[p], arb, rule2, arc, rule3);
      const TBulkTiers fast =
          BulkPriceTiers(prices[p], arb, read.Of(Utf8(rule2)), arc, read.Of(Utf8(rule3)));
      const std::string label = Utf8(NumberToText(prices[p])) + " [" + Utf8(rule2) + "] [" + Utf8(rule3) + "]";
      EXPECT_EQ(bits(fast.ARB), bits(by_text.ARB)) << label;
      EXPECT_EQ(bits(fast.ARC), bits(by_text.ARC)) << label;
      const TBulkTiers from_texts = BulkPriceTiers(prices[p], arb, rule2, arc, rule3);
      EXPECT_EQ(bits(from_texts.ARB), bits(by_text.ARB)) << label;
      EXPECT_EQ(bits(from_texts.ARC), bits(by_text.ARC)) << label;
    }
  }
}

// Tier 3 has a valid rule in the first call, yet it keeps its 2 because tier 2 was refused. In the
// second call tier 3 starts from the new 1100 and not from the stored 1: 1100 - 100 = 1000.
TEST(BulkPriceTiers, ARefusedTier2KeepsBothStoredPrices) {
  const TBulkTiers tiers = BulkPriceTiers(1000, 1, u"* 10%", 2, u"+ 10%");
  EXPECT_EQ(tiers.ARB, 1);
  EXPECT_EQ(tiers.ARC, 2);
  const TBulkTiers derived = BulkPriceTiers(1000, 1, u"+ 10%", 2, u"- 100");
  EXPECT_EQ(derived.ARB, 1100);
  EXPECT_EQ(derived.ARC, 1000);
}

// Eighths fall on a half at every odd step: 12.5 goes down to 12, 37.5 up to 38, 62.5 down to 62
// and 87.5 up to 88.
TEST(ProgressPercent, HalvesGoToTheEvenPercent) {
  std::vector<int> shown;
  for (int n = 1; n <= 8; ++n) shown.push_back(ProgressPercent(n, 8));
  EXPECT_EQ(shown, (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
  EXPECT_EQ(ProgressPercent(1, 3), 33);
  EXPECT_EQ(ProgressPercent(2, 3), 67);
  EXPECT_EQ(ProgressPercent(1, 200), 0);   // half a percent: even 0
  EXPECT_EQ(ProgressPercent(3, 200), 2);   // one and a half: even 2
  EXPECT_EQ(ProgressPercent(1, 0), 0);     // no rows left: no division
}

// The tax is the net amount times the rate over 100 and keeps its decimals: 1234.5 at 27 is
// 333.315, with three places in the text.
TEST(QuotationTotals, VatShareNarrowedPerRowAndNeverRounded) {
  TQuotationTotals one;
  one.AddRow(1000, 27);
  EXPECT_EQ(Utf8(NumberToText(one.Net)), "1000");
  EXPECT_EQ(Utf8(NumberToText(one.Vat)), "270");
  EXPECT_EQ(Utf8(NumberToText(one.Gross)), "1270");

  TQuotationTotals share;
  share.AddRow(1234.5, 27);
  EXPECT_EQ(Utf8(NumberToText(share.Vat)), "333,315");

  TQuotationTotals two;
  two.AddRow(0.1, 0);
  two.AddRow(0.2, 0);
  // The net sum is the plain double sum, residue included. The residue is only lost in the text,
  // as the gross total on the next line shows.
  EXPECT_EQ(two.Net, 0.1 + 0.2);
  EXPECT_EQ(Utf8(NumberToText(two.Gross)), "0,3");
}

TEST(RoundedQuotient, AverageAndRatioToTheCent) {
  // The zero counts as one of the three values, so 200 / 3 = 66.666... is rounded up to 66,67.
  EXPECT_EQ(Utf8(NumberToText(*RoundedQuotient(0 + 120 + 80, 3))), "66,67");
  EXPECT_EQ(Utf8(NumberToText(*RoundedQuotient(0, 3))), "0");
  EXPECT_EQ(Utf8(NumberToText(*RoundedQuotient(0.25, 2))), "0,12");  // the half cent to even
  // Division by zero gives no value, so a caller has to test the result before reading through it.
  EXPECT_EQ(RoundedQuotient(5, 0), std::nullopt);
}

}  // namespace
}  // namespace app
