// The search and sort-order windows of a run: made once after the data
// module and the overview windows (they bind to the data module's sources,
// and "Megtekint" opens the overviews), reached through the global
// instances named after their classes, and opened by the main window's
// menu.
#pragma once

#include "app/windows/search/search_form.h"
#include "app/windows/search/sort_form.h"

namespace app {

class TForm1;

extern TSearchForm* Form35;
extern TSearchForm* Form36;
extern TSearchForm* Form37;
extern TSearchForm* Form38;
extern TSearchForm* Form39;

extern TSortForm* Form60;
extern TSortForm* Form61;
extern TSortForm* Form62;
extern TSortForm* Form63;
extern TSortForm* Form64;

// Makes the windows (DataModule2 must exist) and links each master-table
// search to its overview window (those made before it). The calculation
// search has no overview window to open yet.
void CreateSearchWindows();
// Lets the main window's menu commands open the windows.
void WireSearchMenu(TForm1& main);
// Frees them all.
void DestroySearchWindows();

}  // namespace app
