// The marking windows (TForm72 for the price list, TForm74 for the
// quotation): the product table in a read-only grid, marked rows painted
// money green, a button and a double click that toggle the mark of the
// current row, and the navigator's refresh taken over to refresh the table
// and rewrite its count. The quotation's window has a filter button too.
#pragma once

#include <string_view>

#include "app/data/data_module.h"
#include "app/windows/masterdata/form_layout.h"
#include "platform/ui/buttons.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"

namespace app {

struct TMarkFormDesc {
  const char16_t* Name;  // Form72
  std::u16string_view Caption;
  bool FilterButton;  // SpeedButton1, which opens the product filter dialog
};

extern const TMarkFormDesc kForm72Desc;
extern const TMarkFormDesc kForm74Desc;

class TMarkForm : public TCountedWindow {
 public:
  explicit TMarkForm(const TMarkFormDesc& desc);

  plat::ui::TBitBtn* BitBtn2;
  plat::ui::TDBNavigator* DBNavigator1;
  plat::ui::TSpeedButton* SpeedButton1 = nullptr;  // TForm74 only
  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TDBGrid* DBGrid1;
  // The modal dialog SpeedButton1 opens; set once the dialogs exist.
  plat::ui::TForm* FilterForm = nullptr;

  // The count, then the column of the table's index in the info colour and
  // the other two key columns white.
  void FormShow();
  // BitBtn2Click and DBGrid1DblClick.
  void BitBtn2Click();
  void DBGrid1DrawColumnCell(const plat::ui::TRect& Rect, int DataCol, plat::ui::TColumn* Column,
                             plat::ui::TGridDrawState State);
  void DBNavigator1BeforeAction(plat::ui::TNavigateBtn Button);
  void SpeedButton1Click();
  void BitBtn1Click();
};

}  // namespace app
