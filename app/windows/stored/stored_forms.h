// The modify window (Form26), the delete window (Form33) and the overview
// (Form57) of the stored calculations.
//
// The modify window changes the lines of the current calculation in place
// through its line windows (each line is stored at once) and recomputes the
// Kalk row after every change; only the Kalk row waits for "Módosít" (posted
// with today's date, its date and prices copied into the product) or
// "Elvet". Opening or moving only shows totals and never writes.
#pragma once

#include <functional>

#include "app/windows/calculation/line_form.h"
#include "app/windows/stored/stored_form.h"
#include "platform/dataset/date_time.h"
#include "platform/report/report_template.h"

namespace app {

class TFilterForm;

// The six line windows the modify window opens.
struct TStoredLineWindows {
  TLineForm* Form27 = nullptr;
  TLineForm* Form28 = nullptr;
  TLineForm* Form29 = nullptr;
  TLineForm* Form30 = nullptr;
  TLineForm* Form31 = nullptr;
  TLineForm* Form32 = nullptr;
};

class TForm26 : public TStoredCalcWindow {
 public:
  explicit TForm26(TStoredLineWindows lines);

  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TBitBtn* BitBtn3;
  plat::ui::TComboBox* ComboBox1;
  plat::ui::TEdit* Edit1;
  plat::ui::TDBGrid* DBGrid1;
  plat::ui::TBitBtn* BitBtn7;
  plat::ui::TBitBtn* BitBtn8;
  plat::ui::TBitBtn* BitBtn9;
  plat::ui::TBitBtn* BitBtn4;
  plat::ui::TBitBtn* BitBtn10;
  plat::ui::TBitBtn* BitBtn11;
  plat::ui::TBitBtn* BitBtn5;
  plat::ui::TBitBtn* BitBtn12;
  plat::ui::TBitBtn* BitBtn13;

  void FormShow();
  void FormClose(plat::ui::TCloseAction& Action);
  void DBNavigator1BeforeAction(plat::ui::TNavigateBtn Button);
  void Edit1Change();
  // "Módosít", "Elvet".
  void BitBtn2Click();
  void BitBtn3Click();
  // ShowStoredTotals, then the Kalk row brought into line with the lines
  // (put into editing where a total or price 1 differs); not posted.
  void RecalcStoredCalculation();

 private:
  void OpenLineWindow(TLineForm* form);
  void ModifyLine(TLineKind kind);
  void DeleteLine(TLineKind kind);
  void PrepareIncomeModify(TLineForm& form);
  bool EditingRefused();

  TStoredLineWindows lines_;
};

class TForm33 : public TStoredCalcWindow {
 public:
  TForm33();

  plat::ui::TBitBtn* BitBtn2;

  void FormShow();
  void DBNavigator1BeforeAction(plat::ui::TNavigateBtn Button);
  // "Törlés": the current calculation's lines and its Kalk row.
  void BitBtn2Click();
};

class TForm57 : public TStoredCalcWindow {
 public:
  TForm57();

  plat::ui::TSpeedButton* SpeedButton1;
  plat::ui::TSpeedButton* SpeedButton2;
  // The record sheet of one calculation and the filter dialog of Kalk; set
  // once they exist.
  plat::report::TQuickReport* RecordSheet = nullptr;
  TFilterForm* FilterForm = nullptr;
  // Fills the record sheet's line counts before it is previewed.
  std::function<void()> PrepareSheet;

  void FormShow();
  void DBNavigator1BeforeAction(plat::ui::TNavigateBtn Button);
  // Prints the current calculation alone, then puts Kalk's filter and
  // current row back.
  void SpeedButton1Click();
  void SpeedButton2Click();
};

}  // namespace app
