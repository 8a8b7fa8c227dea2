// The maintenance windows of the other self-cost components (Form12) and of
// the income components (Form14): an entry panel for a new component or
// the one being edited, a read-only grid of the whole table, a navigator,
// and the buttons to store, discard, edit and delete. One class; the
// descriptor tells the two apart, and Form14 adds the choice between an
// amount per unit and a percentage of the self-cost.
#pragma once

#include "app/data/data_module.h"
#include "platform/ui/buttons.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/edits.h"
#include "app/windows/masterdata/form_layout.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

struct TComponentColumn {
  const char* Field;
  std::u16string_view Title;
  int Width;
};

struct TComponentFormDesc {
  const char16_t* Name;  // Form12
  std::u16string_view Caption;
  std::u16string_view AddCaption;  // caption of a failed key search
  TVazTable* TDataModule2::*Table;
  plat::dataset::TDataSource* TDataModule2::*Source;
  TVazTable* TDataModule2::*TypeTable;
  // Income components: amount or percentage; else a unit price.
  bool Income;
  std::vector<TComponentColumn> Columns;
};

extern const TComponentFormDesc kForm12Desc;
extern const TComponentFormDesc kForm14Desc;

class TComponentForm : public TCountedWindow {
 public:
  explicit TComponentForm(const TComponentFormDesc& desc);

  plat::ui::TSpeedButton* SpeedButton1;
  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TBitBtn* BitBtn3;
  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TEdit* Edit1;
  plat::ui::TComboBox* ComboBox1;
  plat::ui::TEdit* Edit2;
  plat::ui::TRadioButton* RadioButton1 = nullptr;
  plat::ui::TComboBox* ComboBox2;
  plat::ui::TMaskEdit* MaskEdit1;
  plat::ui::TRadioButton* radiobutton2 = nullptr;
  plat::ui::TMaskEdit* MaskEdit2 = nullptr;
  plat::ui::TEdit* Edit4;
  plat::ui::TBitBtn* BitBtn4;
  plat::ui::TBitBtn* BitBtn5;
  plat::ui::TDBNavigator* DBNavigator1;
  plat::ui::TDBGrid* DBGrid1;
  // The type list window the "T" button shows (Form13, Form15).
  plat::ui::TForm* TypeForm = nullptr;

  void FormShow();
  void FormClose(plat::ui::TCloseAction& Action);
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn4Click();
  void BitBtn5Click();
  void BitBtn1Click();
  void SpeedButton1Click();
  void RadioButton1Click();
  void DBNavigator1BeforeAction(plat::ui::TNavigateBtn Button);

 private:
  TVazTable& Table() const { return *(DataModule2->*desc_.Table); }
  TVazTable& TypeTable() const { return *(DataModule2->*desc_.TypeTable); }
  bool Editing() const;
  bool AmountMode() const { return !desc_.Income || RadioButton1->Checked(); }
  void SetAmountMode(bool amount);
  void ClearEntries();
  void WriteCount();
  // After a store or a discard: the entries empty, the grid usable again.
  void BackToNewEntry();

  const TComponentFormDesc& desc_;
};

}  // namespace app
