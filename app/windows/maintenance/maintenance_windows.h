// Making the maintenance windows at start-up and giving the main menu their
// commands.
#pragma once

namespace app {

class TForm1;

// Makes the windows (after the data module) and sets the main window's
// openers of their commands.
void InstallMaintenanceWindows(TForm1& main_form);

}  // namespace app
