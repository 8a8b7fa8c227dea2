// The reports of the stored calculations, on Kalk and its three detail
// tables as the data module's components show them (filter, index, master
// link): the record sheet of a calculation (QuickReport150, printed by the
// overview window with Kalk filtered to one calculation), the full list
// (QuickReport58: the same blocks, each calculation on a page of its own)
// and the simple list (QuickReport59: the product and the totals only).
//
// The material lines, the other-cost block, its lines, the totals and
// income block, the income lines and the prices follow one another once per
// calculation, in that order.
#pragma once

#include <memory>
#include <vector>

#include "app/data/data_module.h"
#include "platform/report/record_source.h"
#include "platform/report/report_template.h"

namespace app {

class TCalculationReport : public plat::report::TQuickReport {
 public:
  using TQuickReport::TQuickReport;

  // The line counts the overview fills before printing the record sheet
  // (QRLabel2, QRLabel11, QRLabel27); null in the lists.
  plat::report::TQRLabel* MaterialCount = nullptr;
  plat::report::TQRLabel* OtherCostCount = nullptr;
  plat::report::TQRLabel* IncomeCount = nullptr;

  // Writes the line counts of the current calculation into the labels.
  void FillLineCounts();

  // The record sources of the calculations and their line tables; kept
  // with the report.
  std::vector<std::unique_ptr<plat::report::IRecordSource>> Sources;
};

enum class TCalculationReportKind { RecordSheet, FullList, SimpleList };

std::unique_ptr<TCalculationReport> MakeCalculationReport(TCalculationReportKind kind, TDataModule2& module);

}  // namespace app
