// The type and unit list windows (Form4, Form5, Form7, Form13, Form15): a
// grid over a one-column list table, edited in place, with a navigator and
// the record count. One class; a descriptor names the table and texts. The
// data module's events ask before a delete and write the count after every
// post and delete.
#pragma once

#include "app/data/data_module.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "app/windows/masterdata/form_layout.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

struct TListFormDesc {
  const char16_t* Name;  // Form4
  std::u16string_view Caption;
  TVazTable* TDataModule2::*Table;
  plat::dataset::TDataSource* TDataModule2::*Source;
  const char* Field;
  std::u16string_view Title;
};

extern const TListFormDesc kForm4Desc;
extern const TListFormDesc kForm5Desc;
extern const TListFormDesc kForm7Desc;
extern const TListFormDesc kForm13Desc;
extern const TListFormDesc kForm15Desc;

class TListForm : public TCountedWindow {
 public:
  explicit TListForm(const TListFormDesc& desc);

  plat::ui::TDBNavigator* DBNavigator1;
  plat::ui::TDBGrid* DBGrid1;

  void FormShow();
  void DBNavigator1BeforeAction(plat::ui::TNavigateBtn Button);

 private:
  TVazTable& Table() const { return *(DataModule2->*desc_.Table); }
  const TListFormDesc& desc_;
};

}  // namespace app
