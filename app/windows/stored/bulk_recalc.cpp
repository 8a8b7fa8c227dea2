// The bulk recalculation.
#include "app/windows/stored/bulk_recalc.h"

#include <optional>
#include <vector>

#include "app/calc/calculation_rules.h"
#include "app/data/record_count.h"
#include "app/windows/calculation/calculation_texts.h"
#include "app/windows/calculation/line_actions.h"
#include "app/windows/masterdata/entry_support.h"
#include "app/windows/stored/stored_texts.h"
#include "platform/os/utf_text.h"

namespace app {

namespace tx = calculation_texts;
namespace st = stored_texts;
using plat::os::Utf16ToUtf8;

namespace {

// Edits the current row, lets write fill it and posts it; a failure cancels
// the edit before it goes on.
template <typename Write>
void Rewrite(TVazTable& table, Write&& write) {
  table.Edit();
  try {
    write(table);
    table.Post();
  } catch (...) {
    if (IsEditing(table)) table.Cancel();
    throw;
  }
}

// Clears the running flag however the run ends.
class TRunning {
 public:
  explicit TRunning(bool& flag) : flag_(flag) { flag_ = true; }
  ~TRunning() { flag_ = false; }
  TRunning(const TRunning&) = delete;
  TRunning& operator=(const TRunning&) = delete;

 private:
  bool& flag_;
};

// Whether a percent line holds just what taking the percentage text writes:
// no unit, a unit amount and a value of 0 (not empty), and the text.
bool HoldsPercent(TVazTable& line, const std::string& text) {
  plat::dataset::TField* unit_amount = line.FieldByName("K_EGYSOSSZ");
  plat::dataset::TField* value = line.FieldByName("K_FH_OSSZ");
  return line.FieldByName("K_MEEGYS")->AsString().empty() && line.FieldByName("K_ONKSZAZ")->AsString() == text &&
         !unit_amount->IsNull() && unit_amount->AsFloat() == 0 && !value->IsNull() && value->AsFloat() == 0;
}

constexpr const char* kStoredFields[] = {"OANYAGALK", "OEGYEBK", "OSSZKOLTS", "OJOVOSSZ", "ARA"};
constexpr const char* kTierFields[] = {"ARB", "ARC"};

}  // namespace

TBulkRecalculation::TBulkRecalculation(std::function<std::u16string()> today) : today_(std::move(today)) {}

bool TBulkRecalculation::Run(const std::function<void(const TBulkProgress&)>& step) {
  if (running_) return false;
  TRunning running(running_);
  TDataModule2& dm = *DataModule2;
  TVazTable& calculations = *dm.tbl_Kalk;
  calculations.Refresh();
  progress_ = TBulkProgress{};
  // The count of a filtered table of many rows is not known to the table:
  // the calculations are counted by walking them.
  progress_.Count = VisibleRecordCount(calculations);
  if (OnStart) OnStart(progress_);
  for (TVazTable* lines : {dm.tbl_Kalk_Anyag_Alk, dm.tbl_Kalk_E_Onk, dm.tbl_Kalk_Jov_ossz}) lines->Refresh();
  // The masters and the products are searched among all their rows for the
  // whole run; the user's filters come back at its end.
  TFilterPause materials(*dm.tbl_Anyag_Alk);
  TFilterPause other_costs(*dm.tbl_E_Onkolts);
  TFilterPause income(*dm.tbl_Jov_ossz);
  TFilterPause products(*dm.tbl_T_Termek);
  dm.tbl_Anyag_Alk->SetIndexName("CIKKSZ");
  dm.tbl_E_Onkolts->SetIndexName("AZON");
  dm.tbl_Jov_ossz->SetIndexName("AZON");
  dm.tbl_T_Termek->SetIndexName("CIKKSZ");
  for (calculations.First(); !calculations.Eof(); calculations.Next()) {
    if (!Recalculate()) ++progress_.Errors;
    ++progress_.Processed;
    progress_.Percent = std::min(100, ProgressPercent(progress_.Processed, std::max(progress_.Count, 1LL)));
    if (step) step(progress_);
  }
  return true;
}

double TBulkRecalculation::MaterialOrCostLines(TVazTable& lines, TVazTable& master, const char* key, const char* index,
                                               std::u16string_view caption) {
  double total = 0;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    if (FindKeyOrReport(master, index, FieldText(lines, key), caption)) {
      const double price = master.FieldByName("EGYSAR")->AsFloat();
      if (price != lines.FieldByName("K_EGYSAR")->AsFloat()) {
        Rewrite(lines, [&](TVazTable& line) {
          line.FieldByName("K_MEEGYS")->SetAsString(master.FieldByName("MEEGYS")->AsString());
          line.FieldByName("K_EGYSAR")->SetAsFloat(price);
          line.FieldByName("K_FH_ERT")->SetAsFloat(BulkLineValue(line.FieldByName("K_FH_MENNY")->AsFloat(), price));
        });
      }
    }
    total = AddToDoubleTotal(total, lines.FieldByName("K_FH_ERT")->AsFloat());
  }
  return total;
}

bool TBulkRecalculation::IncomeLines(double S, double& J) {
  TDataModule2& dm = *DataModule2;
  TVazTable& lines = *dm.tbl_Kalk_Jov_ossz;
  TVazTable& master = *dm.tbl_Jov_ossz;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    if (FindKeyOrReport(master, "AZON", FieldText(lines, "K_AZON"), st::kIncomeSearch)) {
      if (!FieldText(lines, "K_ONKSZAZ").empty()) {
        plat::dataset::TField* percent = master.FieldByName("ONKSZAZ");
        const std::string text = percent->IsNull() ? std::string() : std::to_string(percent->AsInteger());
        // The line takes the percentage on every run; one that holds it
        // already is not written again.
        if (!HoldsPercent(lines, text)) {
          Rewrite(lines, [&](TVazTable& line) {
            line.FieldByName("K_MEEGYS")->SetAsString("");
            line.FieldByName("K_EGYSOSSZ")->SetAsFloat(0);
            line.FieldByName("K_ONKSZAZ")->SetAsString(text);
            line.FieldByName("K_FH_OSSZ")->SetAsFloat(0);
          });
        }
      } else {
        const double amount = master.FieldByName("OSSZEG")->AsFloat();
        const double unit_amount = lines.FieldByName("K_EGYSOSSZ")->AsFloat();
        // A line without a unit amount gives no quantity: it keeps what it
        // holds.
        const std::optional<double> value =
            BulkIncomeAmount(amount, lines.FieldByName("K_FH_OSSZ")->AsFloat(), unit_amount);
        if (value && amount != unit_amount) {
          Rewrite(lines, [&](TVazTable& line) {
            line.FieldByName("K_MEEGYS")->SetAsString(master.FieldByName("MEEGYS")->AsString());
            line.FieldByName("K_EGYSOSSZ")->SetAsFloat(amount);
            line.FieldByName("K_ONKSZAZ")->SetAsString("");
            line.FieldByName("K_FH_OSSZ")->SetAsFloat(*value);
          });
        }
      }
    }
    const TIncomeLineRow row{FieldText(lines, "K_ONKSZAZ"), lines.FieldByName("K_FH_OSSZ")->AsFloat()};
    if (const std::optional<TCalcRefusal> refusal = AddIncomeLine(S, J, row)) {
      Say(refusal->Message, refusal->Caption);
      return false;
    }
  }
  return true;
}

void TBulkRecalculation::UpdateProduct() {
  TDataModule2& dm = *DataModule2;
  TVazTable& calculation = *dm.tbl_Kalk;
  TVazTable& products = *dm.tbl_T_Termek;
  if (!FindKeyOrReport(products, "CIKKSZ", FieldText(calculation, "TCIKKSZ"), tx::kProductStoreSearchCaption)) return;
  Rewrite(products, [&](TVazTable& product) {
    product.FieldByName("KALKDAT")->SetAsString(calculation.FieldByName("KALKDAT")->AsString());
    for (const char* price : {"ARA", "ARB", "ARC"})
      product.FieldByName(price)->SetAsFloat(calculation.FieldByName(price)->AsFloat());
  });
}

bool TBulkRecalculation::Recalculate() {
  TDataModule2& dm = *DataModule2;
  TVazTable& calculation = *dm.tbl_Kalk;
  std::array<double, 5> old{};
  for (size_t i = 0; i < old.size(); ++i) old[i] = calculation.FieldByName(kStoredFields[i])->AsFloat();

  const double A = MaterialOrCostLines(*dm.tbl_Kalk_Anyag_Alk, *dm.tbl_Anyag_Alk, "K_CIKKSZ", "CIKKSZ",
                                       st::kMaterialSearch);
  const double E =
      MaterialOrCostLines(*dm.tbl_Kalk_E_Onk, *dm.tbl_E_Onkolts, "K_AZON", "AZON", st::kOtherCostSearch);
  const double S = AddToDoubleTotal(A, E);
  double J = 0;
  if (!IncomeLines(S, J)) return false;

  TCalculationTotals totals;
  totals.A = A;
  totals.E = E;
  totals.S = S;
  totals.J = J;
  const TStoredTotals now = StoredTotalsOf(totals);
  const std::array<double, 5> values = {now.OANYAGALK, now.OEGYEBK, now.OSSZKOLTS, now.OJOVOSSZ, now.ARA};
  std::array<double, 2> old_tiers{};
  for (size_t i = 0; i < old_tiers.size(); ++i) old_tiers[i] = calculation.FieldByName(kTierFields[i])->AsFloat();
  if (values != old) {
    // Prices 2 and 3 stand on price 1: a new price 1 carries them along.
    TBulkTiers tiers{old_tiers[0], old_tiers[1]};
    if (now.ARA != old[4])
      tiers = BulkPriceTiers(now.ARA, old_tiers[0], FieldText(calculation, "ARBLEIR"), old_tiers[1],
                             FieldText(calculation, "ARCLEIR"));
    // The line tables follow the calculation once, when it is written,
    // instead of on its edit and again on its post.
    calculation.DisableControls();
    try {
      Rewrite(calculation, [&](TVazTable& row) {
        for (size_t i = 0; i < values.size(); ++i) row.FieldByName(kStoredFields[i])->SetAsFloat(values[i]);
        if (tiers.ARB != old_tiers[0]) row.FieldByName("ARB")->SetAsFloat(tiers.ARB);
        if (tiers.ARC != old_tiers[1]) row.FieldByName("ARC")->SetAsFloat(tiers.ARC);
        row.FieldByName("KALKDAT")->SetAsString(Utf16ToUtf8(today_()));
        UpdateProduct();
      });
    } catch (...) {
      calculation.EnableControls();
      throw;
    }
    calculation.EnableControls();
  }
  for (size_t i = 0; i < old.size(); ++i)
    progress_.Sums[i] = AddChange(progress_.Sums[i], old[i], calculation.FieldByName(kStoredFields[i])->AsFloat());
  for (size_t i = 0; i < old_tiers.size(); ++i)
    progress_.TierSums[i] =
        AddChange(progress_.TierSums[i], old_tiers[i], calculation.FieldByName(kTierFields[i])->AsFloat());
  return true;
}

}  // namespace app
