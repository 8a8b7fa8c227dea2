// The windows of a new calculation in a run: made once after the data
// module and the master-data windows, reached through the global instances
// named after their classes, and opened by the main window's menu.
#pragma once

#include "app/windows/calculation/calculation_form.h"
#include "app/windows/calculation/line_form.h"

namespace app {

class TForm1;

extern TForm16* Form16;
extern TLineForm* Form18;
extern TLineForm* Form19;
extern TLineForm* Form21;
extern TLineForm* Form23;
extern TLineForm* Form24;
extern TLineForm* Form25;

// Makes the windows (DataModule2 must exist) and adds the line previews to
// the data module's scroll handlers.
void CreateCalculationWindows();
// Lets the main window's menu command open the new-calculation window.
void WireCalculationMenu(TForm1& main);
// Frees the windows.
void DestroyCalculationWindows();

}  // namespace app
