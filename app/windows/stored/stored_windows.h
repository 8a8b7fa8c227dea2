// The windows and reports of the stored calculations in a run: made once
// after the data module, the overview windows (the calculation filter
// dialog) and the search windows (the calculation search opens the
// overview), reached through the global instances named after their
// classes, and opened by the main window's menu.
#pragma once

#include "app/windows/calculation/line_form.h"
#include "app/windows/stored/bulk_form.h"
#include "app/windows/stored/stored_forms.h"
#include "app/windows/stored/stored_reports.h"

namespace app {

class TForm1;

extern TForm26* Form26;
extern TLineForm* Form27;
extern TLineForm* Form28;
extern TLineForm* Form29;
extern TLineForm* Form30;
extern TLineForm* Form31;
extern TLineForm* Form32;
extern TForm33* Form33;
extern TForm34* Form34;
extern TForm57* Form57;

extern TCalculationReport* QuickReport150;
extern TCalculationReport* QuickReport58;
extern TCalculationReport* QuickReport59;

// Makes the windows and reports (DataModule2 must exist), adds the totals
// display of the showing windows to Kalk's scroll handler, and ties the
// overview to its record sheet, to the filter dialog Form69 and to the
// calculation search Form39 where those exist.
void CreateStoredCalculationWindows();
// Lets the main window's menu commands open the windows and the lists.
void WireStoredCalculationMenu(TForm1& main);
// Frees them all.
void DestroyStoredCalculationWindows();

}  // namespace app
