// The build the statistics windows that list counted values share: a count
// caption (Label1) over the count (Label2), "Befejezés" (BitBtn1) at the
// right, and below them a read-only grid (DBGrid1) of a value column and
// the centred "Tárolva" count column. The window is as wide as its caption
// and its count caption need, so that both read whole.
#pragma once

#include <string>
#include <string_view>

#include "platform/dataset/data_link.h"
#include "platform/ui/buttons.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"

namespace app {

struct TCountGrid {
  plat::ui::TLabel* Label1;
  plat::ui::TLabel* Label2;
  plat::ui::TBitBtn* BitBtn1;
  plat::ui::TDBGrid* DBGrid1;
};

// Builds the controls on form, whose caption is set already.
TCountGrid BuildCountGrid(plat::ui::TForm& form, std::u16string_view count_caption,
                          plat::dataset::TDataSource* source, const std::string& value_field,
                          std::u16string_view value_title, const std::string& count_field);

}  // namespace app
