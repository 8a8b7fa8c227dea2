// The record sheets and lists of the master tables: report templates built
// in code on the report layer, each bound to the data module's table
// component, so they print what the component shows, in its index order and
// under its filter. A4 portrait, 10 mm margins, positions in millimetres.
//
// A record sheet prints every record the table shows; the overview windows
// filter the table to one key before they preview it. A list's detail band
// holds the first lines of its table's record sheet.
#pragma once

#include <memory>
#include <string_view>

#include "engine/components/vaz_table.h"
#include "platform/report/report_template.h"

namespace app {

// Which record sheet's lines a report prints.
enum class TSheetKind { Products, Materials, OtherCosts, Income };

struct TMasterReportDesc {
  const char* Name;  // QuickReport96
  TSheetKind Kind;
  std::string_view Title;
  std::string_view Subtitle;  // empty: none
  double HeaderHeight;        // mm
  double DetailHeight;        // mm
  int Lines;                  // the record sheet's lines 1 to Lines
};

// Record sheets.
extern const TMasterReportDesc kQuickReport96Desc;
extern const TMasterReportDesc kQuickReport46Desc;
extern const TMasterReportDesc kQuickReport52Desc;
extern const TMasterReportDesc kQuickReport56Desc;
// Lists.
extern const TMasterReportDesc kQuickReport42Desc;
extern const TMasterReportDesc kQuickReport43Desc;
extern const TMasterReportDesc kQuickReport47Desc;
extern const TMasterReportDesc kQuickReport48Desc;
extern const TMasterReportDesc kQuickReport51Desc;
extern const TMasterReportDesc kQuickReport55Desc;

// The page header every list and sheet opens with: the title centred,
// bold, underlined and larger, and the subtitle (when not empty) in bold
// italics under it.
void AddTitleHeader(plat::report::TQuickReport& report, std::string_view title, std::string_view subtitle,
                    double height);
// The page footer: the printing time at the left, the page number and
// ". oldal" at the right, and between them the program text where asked.
void AddPageFooter(plat::report::TQuickReport& report, bool program_text);

// The report of the descriptor over the table: the page header with the
// title (and subtitle), the detail band, and the page footer with the
// printing time, the program text and the page number.
std::unique_ptr<plat::report::TQuickReport> MakeMasterReport(const TMasterReportDesc& desc,
                                                             vaz::components::TVazTable& table);

}  // namespace app
