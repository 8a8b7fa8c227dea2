// The controls the maintenance windows make alike: a label at a place and a
// button with its caption and hint.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/buttons.h"
#include "platform/ui/standard_controls.h"

namespace app::form_parts {

inline plat::ui::TLabel* MakeLabel(plat::ui::TWinControl* parent, std::u16string_view caption, int left, int top) {
  auto* label = new plat::ui::TLabel(parent);
  label->SetCaption(std::u16string(caption));
  label->SetLeft(left);
  label->SetTop(top);
  return label;
}

inline plat::ui::TBitBtn* MakeButton(plat::ui::TWinControl* parent, std::u16string_view caption,
                                     std::u16string_view hint, int left, int top, int width = 100) {
  auto* button = new plat::ui::TBitBtn(parent);
  button->SetCaption(std::u16string(caption));
  button->SetHint(std::u16string(hint));
  button->SetShowHint(true);
  button->SetBounds(left, top, width, 28);
  return button;
}

}  // namespace app::form_parts
