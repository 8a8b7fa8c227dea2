// Placing the labels and edits of the calculation windows by coordinates.
#pragma once

#include <string_view>

#include "platform/ui/edits.h"
#include "platform/ui/standard_controls.h"

namespace app {

// A one-line label.
plat::ui::TLabel* PlaceLabel(plat::ui::TWinControl* parent, std::u16string_view text, int left, int top, int width);
// An edit of the usual height, named.
plat::ui::TEdit* PlaceEdit(plat::ui::TWinControl* parent, const char16_t* name, int left, int top, int width);

}  // namespace app
