// The hourglass over the whole application while an object of this class
// lives.
#pragma once

#include "platform/ui/application.h"

namespace app {

class THourGlassCursor {
 public:
  THourGlassCursor() { plat::ui::Screen->SetCursor(plat::ui::crHourGlass); }
  ~THourGlassCursor() { plat::ui::Screen->SetCursor(plat::ui::crDefault); }
  THourGlassCursor(const THourGlassCursor&) = delete;
  THourGlassCursor& operator=(const THourGlassCursor&) = delete;
};

}  // namespace app
