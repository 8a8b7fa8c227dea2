// The price-list dialog (TForm70) and the quotation dialog (TForm73). Both
// keep the product table's filter while they show and put it back when they
// close; a run filters the table to the chosen items, previews its report
// modally and clears the marks.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "app/calc/calculation_rules.h"
#include "app/data/data_module.h"
#include "app/windows/diary/diary_periods.h"
#include "app/windows/pricing/mark_form.h"
#include "app/windows/pricing/price_reports.h"
#include "platform/ui/buttons.h"
#include "platform/ui/calendars.h"
#include "platform/ui/edits.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

class TForm70 : public plat::ui::TForm {
 public:
  TForm70(TPriceListReport& report, TMarkForm& marking);

  plat::ui::TLabel* Label1;
  plat::ui::TLabel* Label2;
  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TGroupBox* GroupBox1;
  plat::ui::TRadioButton* RadioButton1;  // "Egyszerű"
  plat::ui::TRadioButton* RadioButton2;  // "Bővített"
  plat::ui::TGroupBox* GroupBox2;
  plat::ui::TRadioButton* RadioButton3;  // "Termékek"
  plat::ui::TRadioButton* RadioButton4;  // "Szolgáltatások"
  plat::ui::TRadioButton* RadioButton5;  // "Mind"
  plat::ui::TRadioButton* RadioButton6;  // "Kiválasztott"
  plat::ui::TGroupBox* GroupBox3;
  std::array<plat::ui::TCheckBox*, 4> CheckBoxes;  // CheckBox1 to CheckBox4
  plat::ui::TGroupBox* GroupBox4;
  plat::ui::TGroupBox* GroupBox5;
  std::array<plat::ui::TEdit*, 6> Edits;  // Edit1 to Edit6
  plat::ui::TGroupBox* GroupBox6;
  plat::ui::TCheckBox* CheckBox6;
  plat::ui::TMaskEdit* MaskEdit1;

  void FormShow();
  void BitBtn2Click();
  void FormClose();
  void BitBtn1Click();

 private:
  // Sets the template's texts, bands and columns from the options; false
  // (after the message) when the validity date is missing.
  bool PrepareReport();
  void FilterToRange();

  TPriceListReport& report_;
  TMarkForm& marking_;
  // The product table's filter from the showing to the closing.
  std::optional<TKeptFilter> kept_;
};

class TForm73 : public plat::ui::TForm {
 public:
  TForm73(TQuotationReport& report, TMarkForm& marking);

  plat::ui::TLabel* Label1;
  plat::ui::TLabel* Label2;
  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TBitBtn* BitBtn1;
  // Edit1 to Edit12.
  std::array<plat::ui::TEdit*, 12> Edits;
  plat::ui::TDateTimePicker* DateTimePicker1;
  plat::ui::TRadioButton* RadioButton1;  // "Ár-1"
  plat::ui::TRadioButton* RadioButton2;  // "Ár-2"
  plat::ui::TRadioButton* RadioButton3;  // "Ár-3"

  plat::ui::TEdit* Edit(int number) const { return Edits[number - 1]; }

  void FormShow();
  void BitBtn2Click();
  void FormClose();
  void BitBtn1Click();

 private:
  TQuotationReport& report_;
  TMarkForm& marking_;
  // The product table's filter from the showing to the closing.
  std::optional<TKeptFilter> kept_;
};

// The quotation's three totals over the records the table shows, with the
// price field and the VAT percent of every record.
TQuotationTotals SumQuotation(TVazTable& table, const std::string& price_field);

}  // namespace app
