// The calculation summary (TForm76): the number of product types among the
// calculations, the oldest and newest calculation date, the smallest
// non-zero, the largest and the average value of the four totals and the
// three prices, and three ratios of the summed totals. One collection per
// showing.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/data/data_module.h"
#include "app/windows/statistics/stat_query.h"
#include "platform/ui/buttons.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

// What one scan of the calculations gives, before it is written out.
struct TCalculationSummary {
  int Scanned = 0;
  std::u16string Oldest;
  std::u16string Newest;
  // Per field (OANYAGALK, OEGYEBK, OSSZKOLTS, OJOVOSSZ, ARA, ARB, ARC).
  double Min[7] = {};
  double Max[7] = {};
  double Sum[7] = {};
};

// The seven numeric fields in the order of the scan.
extern const char* const kSummaryFields[7];

// Walks the table from its first record to its end (its filter applied).
TCalculationSummary ScanCalculations(TVazTable& table);

class TForm76 : public plat::ui::TForm {
 public:
  TForm76();

  plat::ui::TBitBtn* BitBtn2;  // "Adatgyűjtés"
  plat::ui::TBitBtn* BitBtn1;  // "Befejezés"
  plat::ui::TLabel* Label1;
  plat::ui::TLabel* Label2;

  // A value label by its name (Label4, Label6, ... Label56); null if none.
  plat::ui::TLabel* ValueLabel(const std::u16string& name) const;

  void FormShow();
  void BitBtn2Click();
  void BitBtn1Click();

 private:
  std::map<std::u16string, plat::ui::TLabel*> values_;
  std::unique_ptr<IStatQuery> query_;
};

}  // namespace app
