// The new-calculation window (Form16): the user picks a product, adds
// material, other self-cost and income lines through the line windows,
// watches the totals and price 1 being recomputed, derives price 2 and 3,
// and stores the calculation (a Kalk row, its lines in the three detail
// tables, the date and prices written into the product) or discards it.
// Until then the lines are work rows of the window's calculation session.
#pragma once

#include <cstdint>
#include <string>

#include "app/data/data_module.h"
#include "app/windows/calculation/calc_session.h"
#include "app/windows/calculation/line_form.h"
#include "app/windows/masterdata/form_layout.h"
#include "platform/dataset/date_time.h"
#include "platform/ui/buttons.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edits.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

// The six line windows the new-calculation window opens.
struct TLineWindows {
  TLineForm* Form18 = nullptr;
  TLineForm* Form19 = nullptr;
  TLineForm* Form21 = nullptr;
  TLineForm* Form23 = nullptr;
  TLineForm* Form24 = nullptr;
  TLineForm* Form25 = nullptr;
};

class TForm16 : public TCountedWindow {
 public:
  // Today's date comes from the main window's clock service.
  explicit TForm16(TLineWindows lines, TRunTimeRandom random = TRunTimeRandom());

  TCalcSession& Session() { return session_; }
  // The totals as the last recomputation left them.
  double A() const { return a_; }
  double E() const { return e_; }
  double S() const { return s_; }
  double J() const { return j_; }

  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TBitBtn* BitBtn3;
  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TComboBox* ComboBox1;
  plat::ui::TEdit* Edit1;
  plat::ui::TDBGrid* DBGrid1;
  plat::ui::TEdit* Edit2;
  plat::ui::TEdit* Edit3;
  plat::ui::TEdit* Edit4;
  plat::ui::TEdit* Edit5;
  plat::ui::TEdit* Edit6;
  plat::ui::TEdit* Edit7;
  plat::ui::TDBGrid* DBGrid3;
  plat::ui::TDBGrid* DBGrid4;
  plat::ui::TDBGrid* DBGrid6;
  plat::ui::TLabel* Label29;
  plat::ui::TLabel* Label30;
  plat::ui::TLabel* Label31;
  plat::ui::TBitBtn* BitBtn7;
  plat::ui::TBitBtn* BitBtn8;
  plat::ui::TBitBtn* BitBtn9;
  plat::ui::TBitBtn* BitBtn4;
  plat::ui::TBitBtn* BitBtn10;
  plat::ui::TBitBtn* BitBtn11;
  plat::ui::TBitBtn* BitBtn5;
  plat::ui::TBitBtn* BitBtn12;
  plat::ui::TBitBtn* BitBtn13;
  plat::ui::TLabel* Label6;
  plat::ui::TLabel* Label8;
  plat::ui::TLabel* Label10;
  plat::ui::TLabel* Label19;
  plat::ui::TLabel* Label13;
  plat::ui::TLabel* Label15;
  plat::ui::TLabel* Label17;
  plat::ui::TLabel* Label21;
  plat::ui::TEdit* Edit8;
  plat::ui::TComboBox* ComboBox2;
  plat::ui::TComboBox* ComboBox3;
  plat::ui::TEdit* Edit9;
  plat::ui::TComboBox* ComboBox4;
  plat::ui::TComboBox* ComboBox5;
  plat::ui::TEdit* Edit10;

  void FormShow();
  void FormClose(plat::ui::TCloseAction& Action);
  void DBGrid1DblClick();
  void Edit1Change();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void RecalcNewCalculation();
  void RecalcPriceTiers();

 private:
  enum class TLine { Material, OtherCost, Income };
  void ResetWindow();
  void StartSession();
  void AddLine(TLineForm* form);
  void ModifyLine(TLine line);
  void DeleteLine(TLine line);
  // Opens a line window for the session and recomputes after it closed.
  void OpenLineWindow(TLineForm* form);
  void PrepareIncomeModify();
  void DeriveTiers();
  // Storing: the checks, then the rows.
  bool StoreAllowed();
  void WriteCalculation(double ara, double arb, double arc);
  std::u16string Today() const;

  TLineWindows lines_;
  TCalcSession session_;
  double a_ = 0;
  double e_ = 0;
  double s_ = 0;
  double j_ = 0;
  bool opened_before_ = false;
};

}  // namespace app
