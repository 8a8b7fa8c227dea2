// The add windows of the master tables: products and services (Form2) and
// materials and parts (Form6). One class; a descriptor tells the members
// apart (table, list tables, texts, VAT and price boxes or a unit price).
#pragma once

#include <string>

#include "app/data/data_module.h"
#include "platform/ui/buttons.h"
#include "platform/ui/edits.h"
#include "app/windows/masterdata/form_layout.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

// What tells the add windows of the master tables apart.
struct TMasterAddDesc {
  const char16_t* Name;  // component name, "Form2"
  std::u16string_view Caption;
  std::u16string_view CountCaption;
  std::u16string_view FlagCaption;
  const char* FlagField;  // TPSZ, APA
  TVazTable* TDataModule2::*Table;
  TVazTable* TDataModule2::*TypeTable;
  // Products: the VAT box, three prices and the calculation date; else the
  // unit price box.
  bool Products;
  std::u16string_view NumberExists;
  std::u16string_view NameExists;
};

extern const TMasterAddDesc kForm2Desc;
extern const TMasterAddDesc kForm6Desc;

class TMasterAddForm : public TCountedWindow {
 public:
  explicit TMasterAddForm(const TMasterAddDesc& desc);

  const TMasterAddDesc& Desc() const { return desc_; }

  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TBitBtn* BitBtn3;
  plat::ui::TCheckBox* CheckBox1;
  plat::ui::TEdit* Edit1;
  plat::ui::TEdit* Edit2;
  plat::ui::TComboBox* ComboBox1;
  plat::ui::TEdit* Edit3;
  plat::ui::TComboBox* ComboBox2;
  // Products: the VAT rate.
  plat::ui::TMaskEdit* MaskEdit5 = nullptr;
  plat::ui::TEdit* Edit4;
  plat::ui::TEdit* Edit5;
  // Products: the three prices and the calculation date, read-only.
  // Materials: MaskEdit1 is the unit price.
  plat::ui::TMaskEdit* MaskEdit1;
  plat::ui::TMaskEdit* MaskEdit2 = nullptr;
  plat::ui::TMaskEdit* MaskEdit3 = nullptr;
  plat::ui::TMaskEdit* MaskEdit4 = nullptr;
  plat::ui::TMemo* Memo1;

  void FormShow();
  // Store, discard, close.
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn1Click();

 private:
  TVazTable& Table() const { return *(DataModule2->*desc_.Table); }
  TVazTable& TypeTable() const { return *(DataModule2->*desc_.TypeTable); }
  void ClearEntries();
  void FillCombos();
  void WriteCount();

  const TMasterAddDesc& desc_;
};

}  // namespace app
