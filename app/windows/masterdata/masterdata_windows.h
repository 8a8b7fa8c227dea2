// The master-data windows of a run: made once after the data module (their
// controls bind to its data sources), reached through the global instances
// named after their classes, and opened by the main window's menu.
#pragma once

#include "app/windows/masterdata/component_form.h"
#include "app/windows/masterdata/list_form.h"
#include "app/windows/masterdata/master_add_form.h"
#include "app/windows/masterdata/record_form.h"

namespace app {

class TForm1;

extern TMasterAddForm* Form2;
extern TMasterAddForm* Form6;
extern TRecordForm* Form8;
extern TRecordForm* Form9;
extern TRecordForm* Form10;
extern TRecordForm* Form11;
extern TRecordForm* Form17;
extern TRecordForm* Form20;
extern TRecordForm* Form22;
extern TComponentForm* Form12;
extern TComponentForm* Form14;
extern TListForm* Form4;
extern TListForm* Form5;
extern TListForm* Form7;
extern TListForm* Form13;
extern TListForm* Form15;

// Makes the windows (DataModule2 must exist), publishes their count labels
// in the data module, links the "T" buttons to their list windows.
void CreateMasterDataWindows();
// Lets the main window's menu commands open the windows.
void WireMasterDataMenu(TForm1& main);
// Unpublishes the count labels and frees the windows.
void DestroyMasterDataWindows();

}  // namespace app
