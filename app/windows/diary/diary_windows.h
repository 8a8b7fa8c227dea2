// The deadline diary of a run: its windows and entry sheet, made once after
// the data module and reached through the global instances named after
// their classes; the period commands and the start-up reminder.
#pragma once

#include <QDate>

#include "app/windows/diary/diary_forms.h"
#include "app/windows/diary/diary_periods.h"
#include "app/windows/diary/entry_sheet.h"

namespace app {

class TForm1;

extern TForm173* Form173;
extern TForm174* Form174;
extern TQuickReport175* QuickReport175;
extern TForm176* Form176;
extern TForm177* Form177;
extern TForm178* Form178;
extern TForm179* Form179;
extern TForm180* Form180;

// Makes the windows and the sheet (DataModule2 must exist).
void CreateDiaryWindows();
// Lets the main window's menu run the period commands and open the
// maintenance and search windows, and its first showing run the reminder.
void InstallDiaryWindows(TForm1& main);
void DestroyDiaryWindows();

// Today, from the main window's clock.
QDate DiaryToday();
// Lists the undone entries of a period in TForm173, or says there are none;
// Hinapl's filter text and flag are put back afterwards. The reminder does
// not refresh the table, which has just been opened.
void ShowPeriod(TDiaryPeriod period, bool refresh = true);

}  // namespace app
