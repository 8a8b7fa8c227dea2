// The windows and reports of the stored calculations in a run.
#include "app/windows/stored/stored_windows.h"

#include <string>
#include <utility>

#include "app/windows/main/main_form.h"
#include "app/windows/overview/overview_windows.h"
#include "app/windows/search/search_windows.h"

namespace app {

// Owns the windows and reports of the stored calculations through global pointers.
// CreateStoredCalculationWindows fills them and ties them together, WireStoredCalculationMenu
// registers openers that look the pointers up when a command runs, and
// DestroyStoredCalculationWindows frees the objects and sets the pointers back to null. Null
// therefore means "not there", and the openers and the scroll hook test for it.
TForm26* Form26 = nullptr;
TLineForm* Form27 = nullptr;
TLineForm* Form28 = nullptr;
TLineForm* Form29 = nullptr;
TLineForm* Form30 = nullptr;
TLineForm* Form31 = nullptr;
TLineForm* Form32 = nullptr;
TForm33* Form33 = nullptr;
TForm34* Form34 = nullptr;
TForm57* Form57 = nullptr;

TCalculationReport* QuickReport150 = nullptr;
TCalculationReport* QuickReport58 = nullptr;
TCalculationReport* QuickReport59 = nullptr;

namespace {

// Takes the pointer by reference so that the global itself becomes null. Deleting null does
// nothing, so a second call is harmless.
template <typename F>
void Free(F*& object) {
  delete object;
  object = nullptr;
}

void MakeReport(TCalculationReport*& report, TCalculationReportKind kind) {
  delete report;
  // release() hands the new report over to the global pointer, which owns it from here on.
  report = MakeCalculationReport(kind, *DataModule2).release();
}

// Kalk's scroll handler: the totals of the calculation now current in each
// showing window, in the order modify, delete, overview.
void ShowTotalsOfShowingWindows() {
  // The casts give the braced list one element type; three different pointer types would not
  // compile.
  for (TStoredCalcWindow* window : {static_cast<TStoredCalcWindow*>(Form26), static_cast<TStoredCalcWindow*>(Form33),
                                    static_cast<TStoredCalcWindow*>(Form57)}) {
    if (window != nullptr && window->Showing()) window->ShowTotals(false);
  }
}

}  // namespace

void CreateStoredCalculationWindows() {
  // Makes a repeated call replace the earlier objects instead of leaking them.
  DestroyStoredCalculationWindows();
  MakeReport(QuickReport150, TCalculationReportKind::RecordSheet);
  MakeReport(QuickReport58, TCalculationReportKind::FullList);
  MakeReport(QuickReport59, TCalculationReportKind::SimpleList);
  Form27 = new TLineForm(kForm27Desc);
  Form28 = new TLineForm(kForm28Desc);
  Form29 = new TLineForm(kForm29Desc);
  Form30 = new TLineForm(kForm30Desc);
  Form31 = new TLineForm(kForm31Desc);
  Form32 = new TLineForm(kForm32Desc);
  // Takes the six line forms, so they have to be made first.
  Form26 = new TForm26({Form27, Form28, Form29, Form30, Form31, Form32});
  Form33 = new TForm33();
  Form34 = new TForm34();
  Form57 = new TForm57();
  Form57->RecordSheet = QuickReport150;
  Form57->PrepareSheet = [] {
    // Reads the global when the sheet is prepared, not a pointer captured now.
    if (QuickReport150 != nullptr) QuickReport150->FillLineCounts();
  };
  if (Form69 != nullptr) {
    Form57->FilterForm = Form69;
    Form69->AddCountLabel(Form57, Form57->Label2);
  }
  if (Form39 != nullptr) Form39->ViewForm = Form57;
  DataModule2->KalkScrollHooks.push_back([](plat::dataset::TDataSet*) { ShowTotalsOfShowingWindows(); });
}

void WireStoredCalculationMenu(TForm1& main) {
  // The menu's guard has refreshed Kalk and refused an empty one.
  const std::pair<const char*, plat::ui::TForm* (*)()> windows[] = {
      {"TForm26", []() -> plat::ui::TForm* { return Form26; }},
      {"TForm33", []() -> plat::ui::TForm* { return Form33; }},
      {"TForm34", []() -> plat::ui::TForm* { return Form34; }},
      {"TForm57", []() -> plat::ui::TForm* { return Form57; }},
  };
  for (const auto& [name, window] : windows) {
    // Captures a function, not a form, so a window made or freed after the wiring is still found
    // correctly.
    main.SetWindowOpener(name, [window] {
      if (plat::ui::TForm* form = window(); form != nullptr) form->ShowModal();
    });
  }
  // Holds the addresses of the globals for the same reason: the report is looked up at each
  // command.
  const std::pair<const char*, TCalculationReport**> lists[] = {{"TQuickReport58", &QuickReport58},
                                                                {"TQuickReport59", &QuickReport59}};
  for (const auto& [name, report] : lists) {
    main.SetWindowOpener(name, [report] {
      if (*report != nullptr) (*report)->Preview();
    });
  }
}

void DestroyStoredCalculationWindows() {
  // Must come before Form57 is freed, or the search window would keep a dangling pointer. Another
  // window set there is left alone.
  if (Form39 != nullptr && Form39->ViewForm == Form57) Form39->ViewForm = nullptr;
  // Form26 goes before the line forms it was given, and Form57 before the record sheet it points
  // to.
  Free(Form26);
  Free(Form33);
  Free(Form34);
  Free(Form57);
  Free(Form27);
  Free(Form28);
  Free(Form29);
  Free(Form30);
  Free(Form31);
  Free(Form32);
  Free(QuickReport150);
  Free(QuickReport58);
  Free(QuickReport59);
}

}  // namespace app
