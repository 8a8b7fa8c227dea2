// The sort-order windows: the order in which the application shows the
// products (Form60), the materials (Form61), the other-cost components
// (Form62), the income components (Form63) and the calculations (Form64).
// The order is the index of the data module's one table component, so it
// holds for every window of that table until something sets another. One
// class; a descriptor names the table and its orders.
#pragma once

#include <string_view>
#include <vector>

#include "app/data/data_module.h"
#include "platform/ui/buttons.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

// An order: its radio button, its index and the text that names it as the
// current order (a second text when "Beállít" writes another).
struct TSortOrder {
  const char16_t* Name;  // RadioButton1
  std::u16string_view Caption;
  const char* IndexName;
  std::u16string_view Text;
  std::u16string_view TextAfterSet = {};
};

struct TSortFormDesc {
  const char16_t* Name;  // Form60
  std::u16string_view Caption;
  TVazTable* TDataModule2::*Table;
  std::vector<TSortOrder> Orders;
};

extern const TSortFormDesc kForm60Desc;
extern const TSortFormDesc kForm61Desc;
extern const TSortFormDesc kForm62Desc;
extern const TSortFormDesc kForm63Desc;
extern const TSortFormDesc kForm64Desc;

class TSortForm : public plat::ui::TForm {
 public:
  explicit TSortForm(const TSortFormDesc& desc);

  const TSortFormDesc& Desc() const { return desc_; }
  TVazTable& Table() const { return *(DataModule2->*desc_.Table); }

  plat::ui::TPanel* Panel1;
  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TLabel* Label1;
  plat::ui::TLabel* Label2;
  // In the descriptor's order; they have no click handlers.
  std::vector<plat::ui::TRadioButton*> RadioButtons;

  // Checks the radio button of the table's index and names it in Label2;
  // an index of none of them leaves both as they were.
  void FormShow();
  // "Beállít": the index of the first checked radio button, the current
  // record kept; nothing when none is checked.
  void BitBtn1Click();
  void BitBtn2Click();

 private:
  const TSortFormDesc& desc_;
};

}  // namespace app
