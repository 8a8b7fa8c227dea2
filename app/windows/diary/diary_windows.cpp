// The deadline diary of a run.
#include "app/windows/diary/diary_windows.h"

#include "app/data/record_count.h"
#include "app/windows/diary/diary_texts.h"
#include "app/windows/main/main_form.h"
#include "app/windows/main/main_services.h"
#include "platform/ui/application.h"

namespace app {

// Owns the diary's windows and its entry sheet, and connects them to the main window.
// CreateDiaryWindows must run before a command is used; InstallDiaryWindows then stores callbacks
// that read these pointers when they run, not when they are installed. The period commands and the
// start reminder go through ShowPeriod, which filters the shared diary table while its list is
// open and then restores the table's former filter.
TForm173* Form173 = nullptr;
TForm174* Form174 = nullptr;
TQuickReport175* QuickReport175 = nullptr;
TForm176* Form176 = nullptr;
TForm177* Form177 = nullptr;
TForm178* Form178 = nullptr;
TForm179* Form179 = nullptr;
TForm180* Form180 = nullptr;

namespace {

template <typename F>
void Make(F*& object) {
  // Deleting null does nothing, so the first call works too; a later call replaces the old object.
  delete object;
  object = new F();
}

template <typename F>
void Free(F*& object) {
  delete object;
  object = nullptr;
}

}  // namespace

void CreateDiaryWindows() {
  Make(Form174);
  Make(QuickReport175);
  QuickReport175->SetClock([] { return MainServices().Now(); });
  Make(Form176);
  Make(Form177);
  Make(Form178);
  Make(Form179);
  Make(Form180);
  Make(Form173);
}

void DestroyDiaryWindows() {
  // Runs in the reverse order of creation and leaves each pointer null, so a second call does no
  // harm.
  Free(Form173);
  Free(Form180);
  Free(Form179);
  Free(Form178);
  Free(Form177);
  Free(Form176);
  Free(QuickReport175);
  Free(Form174);
}

QDate DiaryToday() { return ToQDate(MainServices().Now()); }

void ShowPeriod(TDiaryPeriod period, bool refresh) {
  TVazTable& diary = *DataModule2->tbl_HInaplo;
  if (refresh) diary.Refresh();
  const std::string filter = PeriodFilter(period, DiaryToday());
  // Must be made before ApplyFilter, or it would keep the period's filter instead of the former
  // one.
  TKeptFilter kept(diary);
  const TPeriodTexts& texts = PeriodTexts(period);
  try {
    ApplyFilter(diary, filter);
    // RecordCount gives -1 for a filtered table of 10,000 records or more:
    // count those records instead.
    if (VisibleRecordCount(diary) != 0) {
      Form173->Label1->SetCaption(std::u16string(texts.Label));
      // Modal, so the filter stays in force until the user closes the list.
      Form173->ShowModal();
    } else {
      plat::ui::Application->MessageBox(std::u16string(texts.None), std::u16string(diary_texts::kCaptionAttention),
                                        plat::ui::MB_OK);
    }
  } catch (...) {
    // TKeptFilter has no destructor that restores, so the failure path has to do it before passing
    // the exception on.
    kept.Restore();
    throw;
  }
  kept.Restore();
}

void InstallDiaryWindows(TForm1& main) {
  const std::pair<const char*, TDiaryPeriod> periods[] = {
      {"Ma1", TDiaryPeriod::Today},   {"Hten1", TDiaryPeriod::Week},     {"Hnapban1", TDiaryPeriod::Month},
      {"vben1", TDiaryPeriod::Year}, {"Lejrt1", TDiaryPeriod::Overdue},
  };
  for (const auto& [name, period] : periods) main.SetWindowOpener(name, [period] { ShowPeriod(period); });
  main.SetWindowOpener("TForm176", [] { Form176->ShowModal(); });
  main.SetWindowOpener("TForm180", [] { Form180->ShowModal(); });
  // Passes false because FormShow opens the tables just before it runs the reminder.
  main.SetStartReminder([] { ShowPeriod(TDiaryPeriod::Today, false); });
}

}  // namespace app
