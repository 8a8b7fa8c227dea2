// The pictures of the overview windows' speed buttons, drawn in code: a
// printer for printing, a funnel for filtering.
#pragma once

#include "platform/ui/buttons.h"

namespace app {

enum class TGlyph { Printer, Funnel };

// Puts the picture on the button (which keeps no caption).
void SetGlyph(plat::ui::TSpeedButton& button, TGlyph glyph);

}  // namespace app
