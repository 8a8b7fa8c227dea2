// Services of the main window that tests replace: the clock of the status
// bar and the shell's opening of a web address.
#pragma once

#include <functional>
#include <string>

#include "platform/dataset/date_time.h"

namespace app {

struct TMainServices {
  // The current date and time (the system's clock unless replaced).
  std::function<plat::dataset::TDateTime()> Now;
  // Opens a web address with the desktop's browser; false when it could not.
  std::function<bool(const std::u16string& address)> OpenAddress;
};

// The installed services; RestoreMainServices puts the real ones back.
TMainServices& MainServices();
void RestoreMainServices();

}  // namespace app
