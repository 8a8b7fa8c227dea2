// Small layout steps the diary's windows share.
#pragma once

#include <string_view>

#include "app/data/data_module.h"
#include "platform/ui/buttons.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/standard_controls.h"

namespace app::diary_layout {

// The diary's table, Hinapl.
TVazTable& DiaryTable();
// A panel along the top or the bottom of a window.
plat::ui::TPanel* EdgePanel(plat::ui::TWinControl* parent, const char16_t* name, plat::ui::TAlign align, int height);
// A label at a place.
plat::ui::TLabel* Label(plat::ui::TWinControl* parent, const char16_t* name, std::u16string_view caption, int left,
                        int top, int width);
// A button at a place, with its hint when there is one.
plat::ui::TBitBtn* Button(plat::ui::TWinControl* parent, const char16_t* name, std::u16string_view caption,
                          std::u16string_view hint, int left, int top);
// A read-only grid on the diary's data source.
plat::ui::TDBGrid* DiaryGrid(plat::ui::TWinControl* parent);
// A grid column; an empty title leaves the column untitled.
void AddColumn(plat::ui::TDBGrid& grid, const char* field, std::u16string_view title, int width, bool centred);

}  // namespace app::diary_layout
