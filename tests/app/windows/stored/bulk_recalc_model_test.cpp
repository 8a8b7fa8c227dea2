// The bulk recalculation on a few hundred generated calculations, held
// against a computation of its arithmetic written here on its own: the
// line values, the totals, price 1, prices 2 and 3 derived again by their
// recorded rules, the products' prices and the change sums.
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

constexpr int kCalculations = 240;
constexpr int kMaterials = 60;
constexpr int kOtherCosts = 12;
constexpr int kIncome = 8;

std::string Numbered(const char* prefix, int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%04d", prefix, i);
  return text;
}

// ---- the arithmetic, computed here ----------------------------------------------------------

// Two decimals, halves to the even cent, in extended precision.
long double Cents(long double x) { return std::nearbyint(x * 100.0L) * 0.01L; }

// The text a price box shows (15 significant digits) read back.
long double Shown(long double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15Lg", x);
  return std::strtold(text, nullptr);
}

// A tier rule "sign value": the new price from the price before it, or
// nothing (the stored price stays). stop is set where the window refuses.
struct TRule {
  std::string Text;  // as recorded
  char Sign = 0;     // '+', '-', or 0 when the rule gives no derivation
  bool Percent = false;
  int Value = 0;
  bool Refused = false;
};
bool Derive(const TRule& rule, double base, double& price, bool& stop) {
  if (rule.Refused) {
    stop = true;
    return false;
  }
  if (rule.Sign == 0) return false;
  const long double b = Shown(base);
  long double result = 0;
  if (rule.Percent) {
    const double fraction = rule.Value / 100.0;
    const long double delta = Cents(b * fraction);
    result = rule.Sign == '+' ? static_cast<double>(b) + delta : static_cast<double>(b) - delta;
  } else {
    result = rule.Sign == '+' ? static_cast<double>(b) + static_cast<long double>(rule.Value)
                              : static_cast<double>(b) - static_cast<long double>(rule.Value);
  }
  price = static_cast<double>(Shown(result));
  return true;
}

double Sum(double total, long double value) { return static_cast<double>(total + value); }
double Change(double sum, double old_value, double new_value) {
  return new_value == old_value ? sum : Sum(sum, static_cast<long double>(new_value) - old_value);
}

// The generated data.
struct TLine {
  int Master = 0;
  double Quantity = 0;
  double UnitPrice = 0;  // as stored in the line
  double Value = 0;
};
struct TCalc {
  std::vector<TLine> Materials;
  std::vector<TLine> OtherCosts;
  int PercentIncome = 0;
  int AmountIncome = 0;
  double AmountQuantity = 0;
  TRule Rule2;
  TRule Rule3;
  double Stored[8] = {};  // OANYAGALK, OEGYEBK, OSSZKOLTS, OJOVOSSZ, ARA, ARB, ARC
};

double MaterialPrice(int i) { return 3 + (i * 37 % 101) * 0.25; }
double NewMaterialPrice(int i) { return i % 10 == 4 ? MaterialPrice(i) + 1.15 + i % 3 : MaterialPrice(i); }
double OtherCostPrice(int i) { return 1.5 + i * 0.35; }
int IncomePercent(int i) { return 5 + i * 3; }
double IncomeAmount(int i) { return 40 + i * 12.5; }

TRule RuleOf(int c, int tier) {
  static const TRule kRules[] = {
      {"+ 10%", '+', true, 10},   {"- 5%", '-', true, 5},     {"+ 500", '+', false, 500},
      {"- 250", '-', false, 250}, {"+ 15%", '+', true, 15},   {"+ 1250%", '+', true, 1250},
      {"", 0, false, 0},          {" 10%", 0, false, 0},      {"+ ", 0, false, 0},
      {"+ 12,5%", 0, false, 0, true}, {"* 10%", 0, false, 0, true}, {"+ 12345%", 0, false, 0, true},
  };
  return kRules[(c * (tier == 2 ? 5 : 7) + tier) % std::size(kRules)];
}

class BulkRecalcModel : public testing::StoredTest {
 protected:
  // Appends the rows of one table on a cursor of its own.
  template <typename Row>
  static void Append(const char* table_name, int count, Row&& row) {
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
        const double quantity = 0.1 * (1 + (c + j) % 23);
        k.Materials.push_back({m, quantity, price, static_cast<double>(static_cast<long double>(quantity) * price)});
      }
      for (int j = 0; j < 2; ++j) {
        const int e = (c * 3 + j * 5) % kOtherCosts;
        const double quantity = 0.5 * (1 + (c + j) % 5);
        k.OtherCosts.push_back({e, quantity, OtherCostPrice(e),
                                static_cast<double>(static_cast<long double>(quantity) * OtherCostPrice(e))});
      }
      k.PercentIncome = c % kIncome;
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
      if (!k.Rule2.Text.empty()) Set(t, "ARBLEIR", k.Rule2.Text);
      if (!k.Rule3.Text.empty()) Set(t, "ARCLEIR", k.Rule3.Text);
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
  ASSERT_EQ(material_values.size(), static_cast<size_t>(kCalculations * 5));
  ASSERT_EQ(kalk.at("ARA").size(), static_cast<size_t>(kCalculations));

  double sums[7] = {};
  int derived2 = 0;
  int derived3 = 0;
  for (int c = 0; c < kCalculations; ++c) {
    SCOPED_TRACE("calculation " + std::to_string(c));
    const TCalc& k = calcs_[static_cast<size_t>(c)];
    double A = 0;
    for (int j = 0; j < 5; ++j) {
      const TLine& l = k.Materials[static_cast<size_t>(j)];
      const double price = NewMaterialPrice(l.Master);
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
    const long double quantity =
        static_cast<long double>(k.AmountQuantity * (IncomeAmount(k.AmountIncome) - 10)) /
        (IncomeAmount(k.AmountIncome) - 10);
    const double amount = static_cast<double>(IncomeAmount(k.AmountIncome) * quantity);
    EXPECT_EQ(income_amounts[static_cast<size_t>(c * 2 + 1)], amount);
    J = Sum(J, amount);
    const double ara = static_cast<double>(static_cast<long double>(S) + J);
    double arb = k.Stored[5];
    double arc = k.Stored[6];
    bool stop = false;
    if (Derive(k.Rule2, ara, arb, stop)) ++derived2;
    if (!stop && Derive(k.Rule3, arb, arc, stop)) ++derived3;

    const double expected[7] = {A, E, S, J, ara, arb, arc};
    const char* fields[] = {"OANYAGALK", "OEGYEBK", "OSSZKOLTS", "OJOVOSSZ", "ARA", "ARB", "ARC"};
    for (int f = 0; f < 7; ++f) {
      EXPECT_EQ(kalk.at(fields[f])[static_cast<size_t>(c)], expected[f]) << fields[f];
      sums[f] = Change(sums[f], k.Stored[f], expected[f]);
    }
    for (int f = 0; f < 3; ++f) EXPECT_EQ(product_prices[f][static_cast<size_t>(c)], expected[4 + f]);
  }
  // Every kind of rule occurs: derived, kept, refused.
  EXPECT_GT(derived2, kCalculations / 4);
  EXPECT_GT(derived3, kCalculations / 4);
  EXPECT_LT(derived2, kCalculations);
  for (int f = 0; f < 5; ++f) EXPECT_EQ(p.Sums[static_cast<size_t>(f)], sums[f]) << f;
  EXPECT_EQ(p.TierSums[0], sums[5]);
  EXPECT_EQ(p.TierSums[1], sums[6]);
}

}  // namespace
}  // namespace app
