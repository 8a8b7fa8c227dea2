// The arithmetic of a price calculation.
#include "app/calc/calculation_rules.h"

#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include "app/calc/calc_texts.h"
#include "app/calc/number_text.h"
#include "platform/os/utf_text.h"

namespace app {

namespace {

// Computes line values, cost and income totals, price tiers and their bulk recalculation as
// functions over the values passed in. A step runs in extended precision and its result is
// narrowed to double where a total is held, so the order of additions can affect the last digits.
// The tiers have an interactive path through box texts and a bulk path through recorded rules, and
// both must keep the same checks and narrowing points to agree. Refusals come back as results; a
// conversion error leaves the interactive functions as an exception, while the bulk ones count it
// as a refusal.
TCalcRefusal Attention(std::u16string_view message) { return {message, calc_texts::kCaptionAttention}; }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The fraction text of 1 to 4 percent digits: "5" gives "0,05", "15"
// "0,15", "150" "1,50", "1500" "15,00". Nothing for other lengths.
std::optional<std::u16string> FractionTextOfPercentDigits(std::u16string_view digits) {
  // Only the length selects the case. The characters are not checked here, so a wrong one shows up
  // later when the text is read as a number.
  std::u16string text;
  switch (digits.size()) {
    case 1:
      text = u"0,0";
      text += digits;
      break;
    case 2:
      text = u"0,";
      text += digits;
      break;
    case 3:
    case 4: {
      // The last two digits become the decimals: "1500" has whole = 2 and gives "15", the
      // separator and "00".
      const size_t whole = digits.size() - 2;
      text = digits.substr(0, whole);
      text += kDecimalSeparator;
      text += digits.substr(whole);
      break;
    }
    default:
      return std::nullopt;
  }
  return text;
}

}  // namespace

double AddToDoubleTotal(double total, long double value) {
  // The sum is narrowed after each addition, so a total carries no extended precision from one
  // line to the next.
  return static_cast<double>(static_cast<long double>(total) + value);
}

long double ComputeLineValue(long double quantity, double unit_price) {
  return RoundTo2Decimals(quantity * static_cast<long double>(unit_price));
}

TPercentFraction PercentTextToFraction(std::u16string_view percent_text) {
  TPercentFraction result;
  const std::optional<std::u16string> fraction_text = FractionTextOfPercentDigits(Trim(percent_text));
  if (!fraction_text) {
    result.Refusal = Attention(calc_texts::kPercentTooLarge);
    return result;
  }
  result.Fraction = static_cast<double>(TextToNumber(*fraction_text));
  return result;
}

std::optional<TCalcRefusal> AddIncomeLine(double S, double& J, const TIncomeLineRow& line) {
  // The untrimmed text decides the kind of line. A text of blanks alone therefore counts as a
  // percent line, trims to length 0 and is refused.
  if (line.K_ONKSZAZ.empty()) {
    J = AddToDoubleTotal(J, line.K_FH_OSSZ);
    return std::nullopt;
  }
  const TPercentFraction p = PercentTextToFraction(line.K_ONKSZAZ);
  if (p.Refusal) return p.Refusal;
  // The rounding covers the whole running total, including amounts added before: S = 1000, 15
  // percent and J = 10.004 give 160.004, held as 160.00. Moving a percent line among amount lines
  // can change J.
  J = static_cast<double>(
      RoundTo2Decimals(static_cast<long double>(S) * static_cast<long double>(p.Fraction) + J));
  return std::nullopt;
}

TCalculationTotals ComputeCalculationTotals(std::span<const TCostLineRow> material_lines,
                                            std::span<const TCostLineRow> other_cost_lines,
                                            std::span<const TIncomeLineRow> income_lines) {
  TCalculationTotals totals;
  for (const TCostLineRow& line : material_lines) totals.A = AddToDoubleTotal(totals.A, line.K_FH_ERT);
  for (const TCostLineRow& line : other_cost_lines) totals.E = AddToDoubleTotal(totals.E, line.K_FH_ERT);
  // S has to be complete before the income loop, because percent lines take their share of it.
  totals.S = AddToDoubleTotal(totals.A, totals.E);
  for (const TIncomeLineRow& line : income_lines) {
    // J is passed by reference and a refused line does not touch it, so after the break it holds
    // the sum of the lines before.
    totals.Refusal = AddIncomeLine(totals.S, totals.J, line);
    if (totals.Refusal) break;
  }
  return totals;
}

long double ComputePrice1(double S, double J) { return static_cast<long double>(S) + J; }

TStoredTotals StoredTotalsOf(const TCalculationTotals& totals) {
  return {totals.A, totals.E, totals.S, totals.J, static_cast<double>(ComputePrice1(totals.S, totals.J))};
}

TTierResult ComputePriceTier(TPriceTier tier, std::u16string_view base_text, std::u16string_view sign_text,
                             std::u16string_view value_text) {
  const bool tier2 = tier == TPriceTier::Tier2;
  TTierResult result;
  auto stop = [&](std::u16string_view message) {
    result.Outcome = TTierOutcome::Stop;
    result.Refusal = Attention(message);
    return result;
  };

  const std::u16string base = Trim(base_text);
  const std::u16string sign = Trim(sign_text);
  const std::u16string v = Trim(value_text);
  // This test comes before the validity checks, so a bad sign beside an empty value is no change
  // and not a stop.
  if (base.empty() || sign.empty() || v.empty()) return result;  // no change
  if (sign != u"+" && sign != u"-") return stop(tier2 ? calc_texts::kTier2BadData : calc_texts::kTier3BadData);
  // The decimal comma is not accepted, which limits the value to whole numbers. The position of
  // "%" is not tested here.
  for (char16_t c : v)
    if (!IsDigit(c) && c != u'%') return stop(tier2 ? calc_texts::kTier2BadData : calc_texts::kTier3BadData);

  long double price = 0;
  if (value_text.back() != u'%') {
    // An amount, added as typed.
    const double base_value = static_cast<double>(TextToNumber(base));
    const long double amount = TextToNumber(v);
    price = sign == u"+" ? base_value + amount : base_value - amount;
  } else {
    // A percentage of the base; only the percentage part is rounded.
    const std::optional<std::u16string> fraction_text =
        FractionTextOfPercentDigits(std::u16string_view(v).substr(0, v.size() - 1));
    // Five or more digits before the "%" are refused here, as in "12345%"; so is a lone "%", which
    // leaves no digits.
    if (!fraction_text)
      return stop(tier2 ? calc_texts::kTier2PercentTooLarge : calc_texts::kTier3PercentTooLarge);
    const double p = static_cast<double>(TextToNumber(*fraction_text));
    const long double base_read = TextToNumber(base);
    const double base_value = static_cast<double>(base_read);
    // The share is taken from the base as read in extended precision, while the sum below starts
    // from the base narrowed to double. With base "1000", sign "+" and value "15%", the fraction
    // is 0.15, delta 150 and the new text "1150".
    const long double delta = RoundTo2Decimals(base_read * static_cast<long double>(p));
    price = sign == u"+" ? base_value + delta : base_value - delta;
  }
  result.Outcome = TTierOutcome::NewText;
  result.Text = NumberToText(price);
  return result;
}

std::optional<TCalcRefusal> DerivePriceTiers(TTierBoxes& boxes) {
  const TTierResult tier2 = ComputePriceTier(TPriceTier::Tier2, boxes.Price1, boxes.Sign2, boxes.Value2);
  // Returning before any assignment leaves all box texts as they were.
  if (tier2.Outcome == TTierOutcome::Stop) return tier2.Refusal;
  if (tier2.Outcome == TTierOutcome::NewText) boxes.Price2 = tier2.Text;
  // Price2 is either the text just written or, on no change, the one already in the box. A stop
  // here keeps the new Price2.
  const TTierResult tier3 = ComputePriceTier(TPriceTier::Tier3, boxes.Price2, boxes.Sign3, boxes.Value3);
  if (tier3.Outcome == TTierOutcome::Stop) return tier3.Refusal;
  if (tier3.Outcome == TTierOutcome::NewText) boxes.Price3 = tier3.Text;
  return std::nullopt;
}

std::u16string TierDerivationText(std::u16string_view sign_text, std::u16string_view value_text) {
  const std::u16string sign = Trim(sign_text);
  const std::u16string value = Trim(value_text);
  // When just one part is empty the blank is still written, so "+" without a value gives "+ ",
  // which SplitTierRule can split and which then yields no derivation.
  if (sign.empty() && value.empty()) return {};
  return sign + u" " + value;
}

namespace {

// The sign and the value of a recorded tier rule; nothing without the blank
// between them.
std::optional<std::pair<std::u16string, std::u16string>> SplitTierRule(std::u16string_view rule) {
  // The first blank separates the parts, and further blanks before the value are trimmed. A rule
  // that starts with a blank gets an empty sign.
  const size_t blank = rule.find(u' ');
  if (blank == std::u16string_view::npos) return std::nullopt;
  return std::pair{Trim(rule.substr(0, blank)), Trim(rule.substr(blank + 1))};
}

// One tier from the text of the price before it: the price shown in the
// tier's box and read back from it, or nothing when the rule gives no new
// price; stopped is set on a refusal. A number text that cannot be read
// counts as a refusal.
std::optional<double> BulkTier(TPriceTier tier, const std::u16string& base_text, std::u16string_view rule,
                               bool& stopped) {
  const auto parts = SplitTierRule(rule);
  if (!parts) return std::nullopt;
  try {
    const TTierResult result = ComputePriceTier(tier, base_text, parts->first, parts->second);
    if (result.Outcome == TTierOutcome::Stop) stopped = true;
    if (result.Outcome != TTierOutcome::NewText) return std::nullopt;
    // Reading the text back limits the price to the fifteen digits shown before it is narrowed.
    return static_cast<double>(TextToNumber(result.Text));
  } catch (const std::exception&) {
    stopped = true;
    return std::nullopt;
  }
}

}  // namespace

TBulkTiers BulkPriceTiersByText(double ara, double arb, std::u16string_view arbleir, double arc,
                                std::u16string_view arcleir) {
  // Starting from the stored prices means a tier without a result needs no handling of its own.
  TBulkTiers tiers{arb, arc};
  bool stopped = false;
  if (const std::optional<double> price2 = BulkTier(TPriceTier::Tier2, NumberToText(ara), arbleir, stopped))
    tiers.ARB = *price2;
  if (stopped) return tiers;
  if (const std::optional<double> price3 = BulkTier(TPriceTier::Tier3, NumberToText(tiers.ARB), arcleir, stopped))
    tiers.ARC = *price3;
  return tiers;
}

TBulkTierRule ReadBulkTierRule(std::u16string_view rule) {
  using enum TBulkTierRule::TKind;
  TBulkTierRule read;
  const auto parts = SplitTierRule(rule);
  if (!parts) return read;
  const auto& [sign, value] = *parts;
  // An empty part leaves Kind at None, matching the no-change test of ComputePriceTier, and must
  // be checked before the sign. It also guarantees that value.back() below has a character.
  if (sign.empty() || value.empty()) return read;
  // Refused is set in advance, so each early return and a caught exception below refuse the tier.
  // Kind changes only after the number has been read.
  read.Kind = Refused;
  if (sign != u"+" && sign != u"-") return read;
  for (char16_t c : value)
    if (!IsDigit(c) && c != u'%') return read;
  read.Minus = sign == u"-";
  try {
    if (value.back() != u'%') {
      read.Amount = TextToNumber(value);
      read.Kind = Amount;
    } else if (const std::optional<std::u16string> fraction_text =
                   FractionTextOfPercentDigits(std::u16string_view(value).substr(0, value.size() - 1))) {
      read.Fraction = static_cast<double>(TextToNumber(*fraction_text));
      read.Kind = Percent;
    }
  } catch (const std::exception&) {
    // An unreadable value refuses the tier.
  }
  return read;
}

namespace {

// One tier from the price before it, with the arithmetic of ComputePriceTier
// on the values its texts read as.
std::optional<double> BulkTier(const TBulkTierRule& rule, double before, bool& stopped) {
  using enum TBulkTierRule::TKind;
  // None leaves stopped unset, so tier 3 is still derived, from the stored price 2; Refused ends
  // the chain.
  if (rule.Kind == None) return std::nullopt;
  if (rule.Kind == Refused) {
    stopped = true;
    return std::nullopt;
  }
  try {
    // This stands for writing the price to its box and reading it back. The narrowing on the next
    // line repeats that of ComputePriceTier, and dropping either could make the two paths differ.
    const long double base_read = NumberTextValue(before);
    const auto base_value = static_cast<double>(base_read);
    const long double change =
        rule.Kind == Amount ? rule.Amount : RoundTo2Decimals(base_read * static_cast<long double>(rule.Fraction));
    const long double price = rule.Minus ? base_value - change : base_value + change;
    return static_cast<double>(NumberTextValue(price));
  } catch (const std::exception&) {
    stopped = true;
    return std::nullopt;
  }
}

}  // namespace

TBulkTiers BulkPriceTiers(double ara, double arb, const TBulkTierRule& arbleir, double arc,
                          const TBulkTierRule& arcleir) {
  TBulkTiers tiers{arb, arc};
  bool stopped = false;
  if (const std::optional<double> price2 = BulkTier(arbleir, ara, stopped)) tiers.ARB = *price2;
  // Without this check, tier 3 would be derived from the stored price 2 after a refusal.
  if (stopped) return tiers;
  if (const std::optional<double> price3 = BulkTier(arcleir, tiers.ARB, stopped)) tiers.ARC = *price3;
  return tiers;
}

TBulkTiers BulkPriceTiers(double ara, double arb, std::u16string_view arbleir, double arc,
                          std::u16string_view arcleir) {
  return BulkPriceTiers(ara, arb, ReadBulkTierRule(arbleir), arc, ReadBulkTierRule(arcleir));
}

TBulkTierRule TBulkTierRules::Of(std::string_view text) {
  // The transparent hash and comparison let the view be looked up without building a string. The
  // rule is returned by value, so a later clear does not affect the caller.
  if (const auto found = rules_.find(text); found != rules_.end()) return found->second;
  // Rule texts are few; a run that meets a great many starts afresh.
  if (rules_.size() >= 4096) rules_.clear();
  return rules_.emplace(std::string(text), ReadBulkTierRule(plat::os::Utf8ToUtf16(text))).first->second;
}

double BulkLineValue(double quantity, double unit_price) {
  return static_cast<double>(static_cast<long double>(quantity) * unit_price);
}

std::optional<double> BulkIncomeAmount(double new_unit_amount, double line_amount, double line_unit_amount) {
  if (line_unit_amount == 0) return std::nullopt;
  // A line of 300 at unit amount 100 has quantity 3, so a new unit amount of 120 gives 360.
  const long double quantity = static_cast<long double>(line_amount) / line_unit_amount;
  return static_cast<double>(new_unit_amount * quantity);
}

double AddChange(double sum, double old_value, double new_value) {
  if (new_value == old_value) return sum;
  const long double difference = std::fabs(static_cast<long double>(new_value) - old_value);
  // The sign is put back on the absolute difference: 10 changed to 7.5 adds -2.5.
  return AddToDoubleTotal(sum, new_value >= old_value ? difference : -difference);
}

int ProgressPercent(long long n, long long count) {
  if (count <= 0) return 0;
  // n * 100 / count exactly, halves to even.
  const long long scaled = n * 100;
  long long quotient = scaled / count;
  const long long twice_remainder = (scaled % count) * 2;
  // With count 8, n = 1 gives 12 remainder 4, a tie that stays at the even 12; n = 3 gives 37
  // remainder 4, a tie that moves up to 38.
  if (twice_remainder > count || (twice_remainder == count && quotient % 2 != 0)) ++quotient;
  return static_cast<int>(quotient);
}

void TQuotationTotals::AddRow(double price, int vat_percent) {
  Net = AddToDoubleTotal(Net, price);
  const double vat_share = static_cast<double>(static_cast<long double>(price) / 100 * vat_percent);
  Vat = AddToDoubleTotal(Vat, vat_share);
  // Gross is derived anew from the two sums, so it must follow both updates. A price of 1000 at 27
  // percent adds 270 to Vat and 1270 to an empty Gross.
  Gross = AddToDoubleTotal(Net, Vat);
}

std::optional<long double> RoundedQuotient(double sum, double divisor) {
  if (divisor == 0) return std::nullopt;
  return RoundTo2Decimals(static_cast<long double>(sum) / divisor);
}

}  // namespace app
