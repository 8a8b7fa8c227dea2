// The bulk recalculation: every stored calculation that Kalk shows is
// brought up to date with the current master prices. Each line looks its
// material or component up again by number or identifier (among every
// master row, also those a filter of the user hides) and takes over a
// changed unit price or amount; percent income lines take the component's
// percentage on every run (a line that holds it already is left as it is).
// A calculation whose totals or price 1 changed is written with today's
// date, and its date and prices go into the product. Only price 1 (ARA) is
// new: prices 2 and 3 (ARB, ARC) and their rule texts (ARBLEIR, ARCLEIR)
// keep what the calculation stores, for the user may have typed them over
// the derived ones, and the product takes them as stored.
// Lines, calculations and products are each posted on their own.
//
// The run needs no window: TForm34 shows its progress, tests and the
// benchmark drive it directly.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "app/data/data_module.h"

namespace app {

struct TBulkProgress {
  // Calculations at the start of the run, counted by walking them.
  long long Count = 0;
  long long Processed = 0;
  long long Errors = 0;
  int Percent = 0;
  // The signed change sums of OANYAGALK, OEGYEBK, OSSZKOLTS, OJOVOSSZ, ARA.
  std::array<double, 5> Sums{};
};

class TBulkRecalculation {
 public:
  // today gives the date text written into changed calculations and
  // products.
  explicit TBulkRecalculation(std::function<std::u16string()> today);

  // Recalculates every calculation Kalk shows, calling step after each one
  // (also after one that failed). Answers false, doing nothing, while a run
  // is already going on. An empty Kalk gives a run of no steps.
  bool Run(const std::function<void(const TBulkProgress&)>& step = {});

  // Called once the run has counted the calculations, before the first.
  std::function<void(const TBulkProgress&)> OnStart;

  bool Running() const { return running_; }
  const TBulkProgress& Progress() const { return progress_; }

 private:
  struct TFields;
  struct TCostFields;
  class THeldLines;
  class TMasterSearch;

  // One calculation; false when a percent text stopped it. A calculation
  // written is left with its line tables held where they are.
  bool Recalculate(THeldLines& held);
  double MaterialOrCostLines(TCostFields& f);
  bool IncomeLines(double S, double& J);
  void UpdateProduct();

  std::function<std::u16string()> today_;
  // The fields the run reads and writes, found once for the run.
  TFields* fields_ = nullptr;
  TBulkProgress progress_;
  bool running_ = false;
};

}  // namespace app
