// The overview windows, record sheets, lists and filter dialogs of a run:
// made once after the data module (they bind to its components), reached
// through the global instances named after their classes, and opened by the
// main window's menu.
#pragma once

#include "app/windows/overview/filter_form.h"
#include "app/windows/overview/master_reports.h"
#include "app/windows/overview/overview_form.h"

namespace app {

class TForm1;

extern TOverviewForm* Form40;
extern TGridOverviewForm* Form41;
extern TOverviewForm* Form44;
extern TGridOverviewForm* Form45;
extern TOverviewForm* Form49;
extern TGridOverviewForm* Form50;
extern TOverviewForm* Form53;
extern TGridOverviewForm* Form54;

extern TFilterForm* Form65;
extern TFilterForm* Form66;
extern TFilterForm* Form67;
extern TFilterForm* Form68;
extern TFilterForm* Form69;

extern plat::report::TQuickReport* QuickReport96;
extern plat::report::TQuickReport* QuickReport46;
extern plat::report::TQuickReport* QuickReport52;
extern plat::report::TQuickReport* QuickReport56;
extern plat::report::TQuickReport* QuickReport42;
extern plat::report::TQuickReport* QuickReport43;
extern plat::report::TQuickReport* QuickReport47;
extern plat::report::TQuickReport* QuickReport48;
extern plat::report::TQuickReport* QuickReport51;
extern plat::report::TQuickReport* QuickReport55;

// Makes the reports, the windows and the dialogs (DataModule2 must exist),
// links each window to its record sheet, filter dialog and normal window,
// and registers the overviews' count labels with their filter dialogs.
void CreateOverviewWindows();
// Lets the main window's menu commands open the windows, the dialogs and
// the lists (in the modal preview).
void WireOverviewMenu(TForm1& main);
// Frees them all.
void DestroyOverviewWindows();

}  // namespace app
