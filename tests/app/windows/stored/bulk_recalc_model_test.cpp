// The bulk recalculation on a few hundred generated calculations, held
// against a computation of its arithmetic written here on its own: the
// line values, the totals, price 1, the products' prices and the change
// sums. Prices 2 and 3 keep what each calculation stores, whatever rule
// text it recorded beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/windows/stored/bulk_recalc.h"
#include "tests/app/windows/stored/stored_fixture.h"

namespace app {
namespace {

// The sizes are coupled through remainders: the strides 7 and 13 used against 60 materials, and 3
// and 5 against 12 other costs, give the lines of one calculation different masters. Changing a
// count can make a calculation name the same master twice.
constexpr int kCalculations = 240;
constexpr int kMaterials = 60;
constexpr int kOtherCosts = 12;
constexpr int kIncome = 8;

// Padding to four digits makes text order agree with number order: Numbered("A", 7) gives A0007,
// which sorts before A0010. The buffer holds 15 characters, ample for the one-letter prefixes used
// here.
std::string Numbered(const char* prefix, int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%04d", prefix, i);
  return text;
}

// ---- the arithmetic, computed here ----------------------------------------------------------

// Two decimals, halves to the even cent, in extended precision.
long double Cents(long double x) { return std::nearbyint(x * 100.0L) * 0.01L; }

// The addition is done in extended precision and rounded to double at each step. The results are
// compared for exact equality, so adding in another order or rounding only at the end could differ
// in the last bit.
double Sum(double total, long double value) { return static_cast<double>(total + value); }
// The difference is taken in extended precision and rounded only once, together with the running
// sum. Subtracting two doubles first would round twice.
double Change(double sum, double old_value, double new_value) {
  return new_value == old_value ? sum : Sum(sum, static_cast<long double>(new_value) - old_value);
}

// The generated data.
struct TLine {
  // Index of the generated material or other cost; Numbered() turns it into the key, with prefix A
  // or E.
  int Master = 0;
  double Quantity = 0;
  double UnitPrice = 0;  // as stored in the line
  double Value = 0;
};
struct TCalc {
  std::vector<TLine> Materials;
  std::vector<TLine> OtherCosts;
  // Index of the percentage component (prefix P); AmountIncome is the index of the fixed-amount
  // one (prefix J). Neither is the percentage or amount itself.
  int PercentIncome = 0;
  int AmountIncome = 0;
  double AmountQuantity = 0;
  std::string Rule2;
  std::string Rule3;
  double Stored[8] = {};  // OANYAGALK, OEGYEBK, OSSZKOLTS, OJOVOSSZ, ARA, ARB, ARC
};

// Prices move in quarters, which a double holds exactly. Material 4 costs 3 + 47 * 0.25 = 14.75,
// as 4 * 37 % 101 is 47.
double MaterialPrice(int i) { return 3 + (i * 37 % 101) * 0.25; }
// Only indexes ending in 4 change, six of the 60 materials. Material 4 goes from 14.75 to 14.75 +
// 1.15 + 1 = 16.90; the others return the very same double, so they compare equal to the old
// price.
double NewMaterialPrice(int i) { return i % 10 == 4 ? MaterialPrice(i) + 1.15 + i % 3 : MaterialPrice(i); }
double OtherCostPrice(int i) { return 1.5 + i * 0.35; }
int IncomePercent(int i) { return 5 + i * 3; }
double IncomeAmount(int i) { return 40 + i * 12.5; }

// Rule texts that would derive prices 2 and 3 anew from a changed price 1,
// texts that would not, and texts that would be refused.
std::string RuleOf(int c, int tier) {
  // Twelve texts, and the factors 5 and 7 share no divisor with 12, so each tier meets all of them
  // within twelve calculations in a row. Calculation 0 gets "+ 500" for price 2 and "- 250" for
  // price 3. A new entry count should keep that property.
  static const char* const kRules[] = {"+ 10%", "- 5%", "+ 500", "- 250", "+ 15%", "+ 1250%",
                                       "",      " 10%", "+ ",    "+ 12,5%", "* 10%", "+ 12345%"};
  return kRules[(c * (tier == 2 ? 5 : 7) + tier) % std::size(kRules)];
}

class BulkRecalcModel : public testing::StoredTest {
 protected:
  // Appends the rows of one table on a cursor of its own.
  template <typename Row>
  static void Append(const char* table_name, int count, Row&& row) {
    // The callback receives the table between Append and Post and should only set fields. Rows
    // land in the order of i, which the checks later rely on to find them by position.
    TVazTable t;
    t.SetDatabaseName("VazDatabase1");
    t.SetTableName(table_name);
    t.Open();
    for (int i = 0; i < count; ++i) {
      t.Append();
      row(t, i);
      t.Post();
    }
    t.Close();
  }
  static void Set(TVazTable& t, const char* field, const std::string& text) { t.FieldByName(field)->SetAsString(text); }
  static void Set(TVazTable& t, const char* field, double value) { t.FieldByName(field)->SetAsFloat(value); }

  // The order matters: masters are added at their old prices, the calculations are stored against
  // those, and only then do some material prices change, which leaves the stored lines behind
  // their masters.
  void Generate() {
    for (int i = 0; i < kMaterials; ++i) AddMaterial(Numbered("A", i), "Anyag", MaterialPrice(i));
    for (int i = 0; i < kOtherCosts; ++i) AddOtherCost(Numbered("E", i), "Költség", OtherCostPrice(i));
    for (int i = 0; i < kIncome; ++i) {
      AddIncome(Numbered("P", i), "Haszon", false, true, 0, IncomePercent(i));
      AddIncome(Numbered("J", i), "Díj", true, false, IncomeAmount(i), 0);
    }
    calcs_.resize(kCalculations);
    for (int c = 0; c < kCalculations; ++c) {
      TCalc& k = calcs_[static_cast<size_t>(c)];
      for (int j = 0; j < 5; ++j) {
        const int m = (c * 7 + j * 13) % kMaterials;
        // A third of the calculations were made before the prices they
        // carry changed once already.
        const double price = c % 3 == 0 ? MaterialPrice(m) - 0.5 : MaterialPrice(m);
        // Quantities run from 0.1 to 2.3 in tenths, most of which a double cannot hold exactly, so
        // the products show up any difference in rounding.
        const double quantity = 0.1 * (1 + (c + j) % 23);
        // The product is rounded to double once, just as the test computes it, because a line
        // whose price stays the same is expected to keep this exact value.
        k.Materials.push_back({m, quantity, price, static_cast<double>(static_cast<long double>(quantity) * price)});
      }
      for (int j = 0; j < 2; ++j) {
        const int e = (c * 3 + j * 5) % kOtherCosts;
        const double quantity = 0.5 * (1 + (c + j) % 5);
        k.OtherCosts.push_back({e, quantity, OtherCostPrice(e),
                                static_cast<double>(static_cast<long double>(quantity) * OtherCostPrice(e))});
      }
      k.PercentIncome = c % kIncome;
      // The offset of 3 pairs each percentage with a different index among the amounts:
      // calculation 0 takes P0000 and J0003.
      k.AmountIncome = (c + 3) % kIncome;
      k.AmountQuantity = 1 + c % 4;
      k.Rule2 = RuleOf(c, 2);
      k.Rule3 = RuleOf(c, 3);
      // Stored figures that are out of date: every calculation is written.
      for (int f = 0; f < 7; ++f) k.Stored[f] = 1000 + c + f;
    }
    Append("T_Termek", kCalculations, [](TVazTable& t, int c) {
      Set(t, "CIKKSZ", Numbered("T", c));
      Set(t, "MEGNEV", "Termék " + std::to_string(c));
      Set(t, "MEEGYS", std::string("db"));
    });
    Append("Kalk", kCalculations, [this](TVazTable& t, int c) {
      const TCalc& k = calcs_[static_cast<size_t>(c)];
      Set(t, "TCIKKSZ", Numbered("T", c));
      Set(t, "TMEGNEV", "Termék " + std::to_string(c));
      Set(t, "KALKDAT", std::string("2020.01.01"));
      const char* fields[] = {"OANYAGALK", "OEGYEBK", "OSSZKOLTS", "OJOVOSSZ", "ARA", "ARB", "ARC"};
      for (int f = 0; f < 7; ++f) Set(t, fields[f], k.Stored[f]);
      // An empty rule leaves the field unset; the test expects it to read back as an empty text.
      if (!k.Rule2.empty()) Set(t, "ARBLEIR", k.Rule2);
      if (!k.Rule3.empty()) Set(t, "ARCLEIR", k.Rule3);
    });
    Append("Kalk_Anyag_alk", kCalculations * 5, [this](TVazTable& t, int n) {
      const TLine& l = calcs_[static_cast<size_t>(n / 5)].Materials[static_cast<size_t>(n % 5)];
      Set(t, "T_CIKKSZ", Numbered("T", n / 5));
      Set(t, "K_CIKKSZ", Numbered("A", l.Master));
      Set(t, "K_EGYSAR", l.UnitPrice);
      Set(t, "K_FH_MENNY", l.Quantity);
      Set(t, "K_FH_ERT", l.Value);
    });
    Append("Kalk_E_Onk", kCalculations * 2, [this](TVazTable& t, int n) {
      const TLine& l = calcs_[static_cast<size_t>(n / 2)].OtherCosts[static_cast<size_t>(n % 2)];
      Set(t, "T_CIKKSZ", Numbered("T", n / 2));
      Set(t, "K_AZON", Numbered("E", l.Master));
      Set(t, "K_EGYSAR", l.UnitPrice);
      Set(t, "K_FH_MENNY", l.Quantity);
      Set(t, "K_FH_ERT", l.Value);
    });
    // The percent line first, then the amount line, stored at an older
    // unit amount.
    Append("Kalk_Jov_ossz", kCalculations * 2, [this](TVazTable& t, int n) {
      const TCalc& k = calcs_[static_cast<size_t>(n / 2)];
      Set(t, "T_CIKKSZ", Numbered("T", n / 2));
      if (n % 2 == 0) {
        Set(t, "K_AZON", Numbered("P", k.PercentIncome));
        // The stored 1 percent matches no component, as their percentages start at 5, so the
        // expected income must come from the component.
        Set(t, "K_ONKSZAZ", std::string("1"));
      } else {
        Set(t, "K_AZON", Numbered("J", k.AmountIncome));
        Set(t, "K_EGYSOSSZ", IncomeAmount(k.AmountIncome) - 10);
        Set(t, "K_FH_OSSZ", k.AmountQuantity * (IncomeAmount(k.AmountIncome) - 10));
      }
    });
    for (int i = 0; i < kMaterials; ++i)
      if (NewMaterialPrice(i) != MaterialPrice(i)) SetMaterialPrice(Numbered("A", i), NewMaterialPrice(i));
    RefreshAll();
  }
  // The values of a field over all rows of a table in record order.
  static std::vector<double> Values(const std::string& table_name, const char* field) {
    // No index, filter or master is set on this table, so the values can be matched with the
    // generated calculations by position.
    TVazTable all;
    all.SetDatabaseName("VazDatabase1");
    all.SetTableName(table_name);
    all.Open();
    std::vector<double> values;
    for (all.First(); !all.Eof(); all.Next()) values.push_back(all.FieldByName(field)->AsFloat());
    all.Close();
    return values;
  }

  std::vector<TCalc> calcs_;
};

// The run is made once, its tables are read whole, and each calculation is then worked out again
// from the generated data. Figures are compared with EXPECT_EQ and no tolerance, so the steps here
// have to round where the run rounds.
TEST_F(BulkRecalcModel, EveryCalculationComesOutAsComputedHere) {
  Generate();
  TBulkRecalculation run([] { return u"2024.05.17"; });
  ASSERT_TRUE(run.Run());
  const TBulkProgress& p = run.Progress();
  EXPECT_EQ(p.Processed, kCalculations);
  EXPECT_EQ(p.Errors, 0);

  const std::vector<double> material_values = Values("Kalk_Anyag_alk", "K_FH_ERT");
  const std::vector<double> material_prices = Values("Kalk_Anyag_alk", "K_EGYSAR");
  const std::vector<double> income_amounts = Values("Kalk_Jov_ossz", "K_FH_OSSZ");
  const std::map<std::string, std::vector<double>> kalk = {
      {"OANYAGALK", Values("Kalk", "OANYAGALK")}, {"OEGYEBK", Values("Kalk", "OEGYEBK")},
      {"OSSZKOLTS", Values("Kalk", "OSSZKOLTS")}, {"OJOVOSSZ", Values("Kalk", "OJOVOSSZ")},
      {"ARA", Values("Kalk", "ARA")},             {"ARB", Values("Kalk", "ARB")},
      {"ARC", Values("Kalk", "ARC")}};
  const std::vector<double> product_prices[] = {Values("T_Termek", "ARA"), Values("T_Termek", "ARB"),
                                                Values("T_Termek", "ARC")};
  // The loop below indexes these vectors without bounds checks, so a wrong row count has to end
  // the test here.
  ASSERT_EQ(material_values.size(), static_cast<size_t>(kCalculations * 5));
  ASSERT_EQ(kalk.at("ARA").size(), static_cast<size_t>(kCalculations));

  const std::vector<std::string> rules[] = {AllValues("Kalk", "ARBLEIR"), AllValues("Kalk", "ARCLEIR")};
  ASSERT_EQ(rules[0].size(), static_cast<size_t>(kCalculations));

  double sums[5] = {};
  for (int c = 0; c < kCalculations; ++c) {
    SCOPED_TRACE("calculation " + std::to_string(c));
    const TCalc& k = calcs_[static_cast<size_t>(c)];
    double A = 0;
    for (int j = 0; j < 5; ++j) {
      const TLine& l = k.Materials[static_cast<size_t>(j)];
      const double price = NewMaterialPrice(l.Master);
      // A line is multiplied out again only if its price differs from the master's. The first line
      // of calculation 2 holds 0.3 of material 14, whose price went from 6.25 to 9.40, so its
      // value becomes 2.82.
      const double value =
          price != l.UnitPrice ? static_cast<double>(static_cast<long double>(l.Quantity) * price) : l.Value;
      const size_t row = static_cast<size_t>(c * 5 + j);
      EXPECT_EQ(material_prices[row], price);
      EXPECT_EQ(material_values[row], value);
      A = Sum(A, value);
    }
    double E = 0;
    for (const TLine& l : k.OtherCosts) E = Sum(E, l.Value);
    const double S = Sum(A, E);
    // The percent line takes the component's percentage, the amount line its
    // new unit amount for the same quantity.
    double J = static_cast<double>(Cents(static_cast<long double>(S) * (IncomePercent(k.PercentIncome) / 100.0)));
    // The line stores no quantity, so it is regained as stored amount divided by stored unit
    // amount. For calculation 1 that is 160 / 80 = 2, and at the new unit amount of 90 the line
    // comes to 180. The smallest divisor is 30, never zero.
    const long double quantity =
        static_cast<long double>(k.AmountQuantity * (IncomeAmount(k.AmountIncome) - 10)) /
        (IncomeAmount(k.AmountIncome) - 10);
    const double amount = static_cast<double>(IncomeAmount(k.AmountIncome) * quantity);
    EXPECT_EQ(income_amounts[static_cast<size_t>(c * 2 + 1)], amount);
    // Only the percentage part was rounded to cents; the amount is added as it is.
    J = Sum(J, amount);
    const double ara = static_cast<double>(static_cast<long double>(S) + J);
    // Only price 1 is new; prices 2 and 3 are those stored.
    const double expected[7] = {A, E, S, J, ara, k.Stored[5], k.Stored[6]};
    const char* fields[] = {"OANYAGALK", "OEGYEBK", "OSSZKOLTS", "OJOVOSSZ", "ARA", "ARB", "ARC"};
    for (int f = 0; f < 7; ++f) EXPECT_EQ(kalk.at(fields[f])[static_cast<size_t>(c)], expected[f]) << fields[f];
    // Changes are measured against the outdated stored figures and summed in record order, over
    // the first five fields only; prices 2 and 3 have no sum.
    for (int f = 0; f < 5; ++f) sums[f] = Change(sums[f], k.Stored[f], expected[f]);
    // The product carries the three prices, which sit at places 4 to 6 of expected.
    for (int f = 0; f < 3; ++f) EXPECT_EQ(product_prices[f][static_cast<size_t>(c)], expected[4 + f]);
    EXPECT_EQ(rules[0][static_cast<size_t>(c)], k.Rule2);
    EXPECT_EQ(rules[1][static_cast<size_t>(c)], k.Rule3);
  }
  for (int f = 0; f < 5; ++f) EXPECT_EQ(p.Sums[static_cast<size_t>(f)], sums[f]) << f;
}

}  // namespace
}  // namespace app
