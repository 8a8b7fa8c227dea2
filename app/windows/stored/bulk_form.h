// The bulk recalculation window (Form34): "Végrehajt" runs the
// recalculation of every stored calculation and shows the progress, the
// counts and the change sums as it goes (every few tens of milliseconds,
// and once more where the run ended); "Alaphelyzet" resets the display.
#pragma once

#include "app/windows/masterdata/form_layout.h"
#include "app/windows/stored/bulk_recalc.h"
#include "platform/ui/buttons.h"
#include "platform/ui/standard_controls.h"

namespace app {

class TForm34 : public TCountedWindow {
 public:
  TForm34();

  TBulkRecalculation& Recalculation() { return run_; }

  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TBitBtn* BitBtn3;
  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TProgressBar* ProgressBar1;
  plat::ui::TLabel* Label5;
  plat::ui::TLabel* Label10;
  plat::ui::TLabel* Label9;
  plat::ui::TLabel* Label20;
  plat::ui::TLabel* Label15;
  plat::ui::TLabel* Label16;
  plat::ui::TLabel* Label17;
  plat::ui::TLabel* Label18;
  plat::ui::TLabel* Label19;

  void FormShow();
  void FormClose(plat::ui::TCloseAction& Action);
  // "Végrehajt", "Alaphelyzet", "Befejezés"; the last two wait while a run
  // goes on.
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn1Click();

 private:
  void ResetDisplay();
  void ShowProgress(const TBulkProgress& progress);

  TBulkRecalculation run_;
};

}  // namespace app
