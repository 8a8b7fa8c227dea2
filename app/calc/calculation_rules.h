// The arithmetic of a price calculation: line values, the four totals A
// (materials), E (other costs), S (self-cost) and J (income), price 1 and the
// derived price tiers 2 and 3, and the small sums of the bulk recalculation,
// the quotation and the summary.
//
// A refusal is a result carrying its message and caption for the caller to
// show; only an unreadable number text raises (the conversion error of
// TextToNumber).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace app {

struct TCalcRefusal {
  std::u16string_view Message;
  std::u16string_view Caption;
  bool operator==(const TCalcRefusal&) const = default;
};

// Sum of two values taken in extended precision and held as a double: the
// way every running total of the calculation grows.
double AddToDoubleTotal(double total, long double value);

// The value of a material or other-cost line (and of an income amount line):
// quantity as read from its text times the unit price, rounded to two
// decimals.
long double ComputeLineValue(long double quantity, double unit_price);

// An income line's percent text (digits: a percentage of 0 to 9999) as a
// fraction, 15 giving 0.15. Empty after trimming or longer than 4 characters
// is refused.
struct TPercentFraction {
  double Fraction = 0;
  std::optional<TCalcRefusal> Refusal;
};
TPercentFraction PercentTextToFraction(std::u16string_view percent_text);

// One line of each kind as its table presents it.
struct TCostLineRow {
  double K_FH_ERT = 0;
};
struct TIncomeLineRow {
  std::u16string K_ONKSZAZ;  // percent text, empty on an amount line
  double K_FH_OSSZ = 0;      // line amount, 0 on a percent line
};

// The totals; on a refusal A, E and S are complete and J holds what was summed
// before the refused line.
struct TCalculationTotals {
  double A = 0;
  double E = 0;
  double S = 0;
  double J = 0;
  std::optional<TCalcRefusal> Refusal;
};

// One income line added to J for the self-cost S: a percent line adds S times
// its fraction and rounds the running total to two decimals; an amount line
// adds its amount unrounded. Returns the refusal of a bad percent text (J is
// then left as it was).
std::optional<TCalcRefusal> AddIncomeLine(double S, double& J, const TIncomeLineRow& line);

TCalculationTotals ComputeCalculationTotals(std::span<const TCostLineRow> material_lines,
                                            std::span<const TCostLineRow> other_cost_lines,
                                            std::span<const TIncomeLineRow> income_lines);

// Price 1: S + J in extended precision, not rounded. It is shown with
// NumberToText and read back from that text by every later use.
long double ComputePrice1(double S, double J);

// The totals and price 1 as a stored calculation row holds them (ARA is S + J
// unrounded, narrowed to a double). Two rows compare field by field exactly.
struct TStoredTotals {
  double OANYAGALK = 0;
  double OEGYEBK = 0;
  double OSSZKOLTS = 0;
  double OJOVOSSZ = 0;
  double ARA = 0;
  bool operator==(const TStoredTotals&) const = default;
};
TStoredTotals StoredTotalsOf(const TCalculationTotals& totals);

// Price tiers 2 and 3, each derived from the text of the tier before it with
// a sign ("+" or "-") and a value (a whole amount, or a whole percentage of 1
// to 4 digits followed by "%").
enum class TPriceTier { Tier2 = 2, Tier3 = 3 };
enum class TTierOutcome {
  NewText,   // Text is the new price text
  NoChange,  // an empty base, sign or value: the tier's box keeps its text
  Stop,      // Refusal holds the message; no further tier is derived
};
struct TTierResult {
  TTierOutcome Outcome = TTierOutcome::NoChange;
  std::u16string Text;
  std::optional<TCalcRefusal> Refusal;
};
TTierResult ComputePriceTier(TPriceTier tier, std::u16string_view base_text, std::u16string_view sign_text,
                             std::u16string_view value_text);

// Tier 2 from price 1 and then tier 3 from the price 2 box as tier 2 left it;
// a stop of tier 2 leaves tier 3 underived. The box texts come back as they
// stand afterwards.
struct TTierBoxes {
  std::u16string Price1;
  std::u16string Sign2;
  std::u16string Value2;
  std::u16string Price2;
  std::u16string Sign3;
  std::u16string Value3;
  std::u16string Price3;
};
std::optional<TCalcRefusal> DerivePriceTiers(TTierBoxes& boxes);

// The record of how a price tier was derived: the trimmed sign, a blank and
// the trimmed value; empty when both are empty.
std::u16string TierDerivationText(std::u16string_view sign_text, std::u16string_view value_text);

// Bulk recalculation: a line value as the plain product of quantity and unit
// price, not rounded.
double BulkLineValue(double quantity, double unit_price);
// Bulk recalculation: an income amount line at the component's new unit
// amount, keeping the line's quantity K_FH_OSSZ / K_EGYSOSSZ; not rounded.
// Without a unit amount (0) there is no quantity and nothing to recompute.
std::optional<double> BulkIncomeAmount(double new_unit_amount, double line_amount, double line_unit_amount);
// Bulk recalculation: price 2 and price 3 derived again, as the
// new-calculation window derives them, from a new price 1 by the rules a
// calculation recorded with them (ARBLEIR, ARCLEIR: a sign, a blank and a
// value). A tier whose rule gives no derivation (an empty or unreadable
// record, an empty sign or value) or is refused keeps its stored price; a
// refused tier 2 leaves tier 3 as stored too. Tier 3 derives from price 2
// as it then stands.
struct TBulkTiers {
  double ARB = 0;
  double ARC = 0;
};
TBulkTiers BulkPriceTiers(double ara, double arb, std::u16string_view arbleir, double arc,
                          std::u16string_view arcleir);
// The same through the texts of every step, as the window shows them: the
// price before a tier as its box's text, the rule split and read as text,
// the new price as text and read back.
TBulkTiers BulkPriceTiersByText(double ara, double arb, std::u16string_view arbleir, double arc,
                                std::u16string_view arcleir);
// A recorded tier rule read once: what it gives, its sign and its amount or
// percentage fraction as their texts read.
struct TBulkTierRule {
  enum class TKind {
    None,     // no derivation: the stored price stays
    Refused,  // the price stays and no further tier is derived
    Amount,
    Percent,
  };
  TKind Kind = TKind::None;
  bool Minus = false;
  long double Amount = 0;
  double Fraction = 0;
};
TBulkTierRule ReadBulkTierRule(std::u16string_view rule);
TBulkTiers BulkPriceTiers(double ara, double arb, const TBulkTierRule& arbleir, double arc,
                          const TBulkTierRule& arcleir);
// The rules of a run by their stored (UTF-8) texts, each text read once.
class TBulkTierRules {
 public:
  TBulkTierRule Of(std::string_view text);

 private:
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, TBulkTierRule, THash, std::equal_to<>> rules_;
};
// Bulk recalculation: adds the change of one stored field (new minus old) to
// its change sum.
double AddChange(double sum, double old_value, double new_value);

// Progress of n of count steps in whole percent, halves to the even integer;
// 0 for no steps.
int ProgressPercent(long long n, long long count);

// Quotation totals over the chosen prices P and VAT percentages R of its rows,
// never rounded to cents.
struct TQuotationTotals {
  double Net = 0;
  double Vat = 0;
  double Gross = 0;
  void AddRow(double price, int vat_percent);
};

// Averages and ratios of the summary: sum / divisor rounded to two decimals;
// nothing for a zero divisor.
std::optional<long double> RoundedQuotient(double sum, double divisor);

}  // namespace app
