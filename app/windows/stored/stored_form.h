// The windows that show one stored calculation at a time: the modify window
// (Form26), the delete window (Form33) and the overview (Form57). They share
// one layout: the calculation's product and prices bound to Kalk, the
// material, other-cost and income lines of the three detail tables that
// follow it, the totals computed from those lines, and the totals the Kalk
// row stores. The modify window adds the calculation grid, the search and the
// line buttons; the delete window its "Törlés"; the overview printing and
// filtering.
#pragma once

#include <functional>
#include <optional>

#include "app/calc/calculation_rules.h"
#include "app/data/data_module.h"
#include "app/windows/masterdata/form_layout.h"
#include "platform/ui/buttons.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/edits.h"
#include "platform/ui/standard_controls.h"

namespace app {

// The labels a totals display writes: the three line counts and A, E, S, J.
struct TStoredTotalsLabels {
  plat::ui::TLabel* Label29 = nullptr;
  plat::ui::TLabel* Label30 = nullptr;
  plat::ui::TLabel* Label31 = nullptr;
  plat::ui::TLabel* Label6 = nullptr;
  plat::ui::TLabel* Label8 = nullptr;
  plat::ui::TLabel* Label10 = nullptr;
  plat::ui::TLabel* Label19 = nullptr;
};

// Computes A, E, S and J over the lines of the current Kalk row and shows
// them with the line counts; writes nothing into a table. A percent text
// that cannot be read is reported, Label19 keeps its text and nothing comes
// back. Each detail table is left on its last line.
std::optional<TCalculationTotals> ShowStoredTotals(const TStoredTotalsLabels& labels);

enum class TStoredWindowKind { Modify, Delete, Overview };

class TStoredCalcWindow : public TCountedWindow {
 public:
  static constexpr int kWidth = 800;

  TStoredWindowKind Kind() const { return kind_; }

  plat::ui::TDBNavigator* DBNavigator1;
  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TLabel* Label13;
  plat::ui::TDBText* DBText5;
  // TCIKKSZ, TKODSZ, TMEGNEV, TTIP, TMEEGYS, TEA, then ARA, ARB, ARC.
  plat::ui::TDBEdit* DBEdit1;
  plat::ui::TDBEdit* DBEdit2;
  plat::ui::TDBEdit* DBEdit3;
  plat::ui::TDBEdit* DBEdit4;
  plat::ui::TDBEdit* DBEdit5;
  plat::ui::TDBEdit* DBEdit6;
  plat::ui::TDBEdit* DBEdit7;
  plat::ui::TDBEdit* DBEdit8;
  plat::ui::TDBEdit* DBEdit9;
  plat::ui::TDBGrid* DBGrid3;
  plat::ui::TDBGrid* DBGrid4;
  plat::ui::TDBGrid* DBGrid6;
  plat::ui::TLabel* Label29;
  plat::ui::TLabel* Label30;
  plat::ui::TLabel* Label31;
  plat::ui::TLabel* Label6;
  plat::ui::TLabel* Label8;
  plat::ui::TLabel* Label10;
  plat::ui::TLabel* Label19;
  plat::ui::TDBText* DBText1;
  plat::ui::TDBText* DBText2;
  plat::ui::TDBText* DBText3;
  plat::ui::TDBText* DBText4;

  TStoredTotalsLabels TotalsLabels() const;
  // The window's totals display, with the hourglass when asked.
  std::optional<TCalculationTotals> ShowTotals(bool hourglass = true);
  // The line counts and Kalk's count into their labels.
  void WriteCounts();

 protected:
  TStoredCalcWindow(const char16_t* name, std::u16string_view caption, TStoredWindowKind kind);
  // Builds the body; derived classes call it after adding their top-panel
  // buttons. place_search (the modify window's calculation grid and search)
  // gets the top of its place and answers the next free row.
  void BuildBody(const std::function<int(int)>& place_search);
  // The top of each line section's title row, where the modify window puts
  // its line buttons.
  int SectionTop(int section) const { return section_tops_[section]; }

 private:
  TStoredWindowKind kind_;
  int section_tops_[3] = {0, 0, 0};
};

}  // namespace app
