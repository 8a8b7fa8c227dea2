// Placing the labels and edits of the calculation windows.
#include "app/windows/calculation/calculation_layout.h"

namespace app {

// Creates a label or an edit under the parent it is given and returns the raw pointer for further
// wiring; the heights are fixed at 16 and 22, so callers choose only position and width.
plat::ui::TLabel* PlaceLabel(plat::ui::TWinControl* parent, std::u16string_view text, int left, int top, int width) {
  auto* label = new plat::ui::TLabel(parent);
  label->SetCaption(std::u16string(text));
  label->SetBounds(left, top, width, 16);
  return label;
}

plat::ui::TEdit* PlaceEdit(plat::ui::TWinControl* parent, const char16_t* name, int left, int top, int width) {
  auto* edit = new plat::ui::TEdit(parent);
  edit->SetName(name);
  edit->SetBounds(left, top, width, 22);
  return edit;
}

}  // namespace app
