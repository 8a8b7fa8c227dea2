// The overview windows, reports and filter dialogs of a run.
#include "app/windows/overview/overview_windows.h"

#include <memory>
#include <string>
#include <utility>

#include "app/windows/main/main_form.h"

namespace app {

using plat::report::TQuickReport;

// These stay null until CreateOverviewWindows and are null again after DestroyOverviewWindows,
// which is why the menu openers test them at the moment of use.
TOverviewForm* Form40 = nullptr;
TGridOverviewForm* Form41 = nullptr;
TOverviewForm* Form44 = nullptr;
TGridOverviewForm* Form45 = nullptr;
TOverviewForm* Form49 = nullptr;
TGridOverviewForm* Form50 = nullptr;
TOverviewForm* Form53 = nullptr;
TGridOverviewForm* Form54 = nullptr;

TFilterForm* Form65 = nullptr;
TFilterForm* Form66 = nullptr;
TFilterForm* Form67 = nullptr;
TFilterForm* Form68 = nullptr;
TFilterForm* Form69 = nullptr;

TQuickReport* QuickReport96 = nullptr;
TQuickReport* QuickReport46 = nullptr;
TQuickReport* QuickReport52 = nullptr;
TQuickReport* QuickReport56 = nullptr;
TQuickReport* QuickReport42 = nullptr;
TQuickReport* QuickReport43 = nullptr;
TQuickReport* QuickReport47 = nullptr;
TQuickReport* QuickReport48 = nullptr;
TQuickReport* QuickReport51 = nullptr;
TQuickReport* QuickReport55 = nullptr;

namespace {

using D = TDataModule2;

// Every report with its descriptor and table, for making and freeing them.
struct TReportSlot {
  // The address of the global pointer rather than its value, so one table serves both making and
  // freeing, and a report made again is found through the same slot.
  TQuickReport** Report;
  const TMasterReportDesc* Desc;
  // A pointer to member, resolved against DataModule2 only when the report is made; the table
  // itself can therefore be set up before the data module exists.
  TVazTable* TDataModule2::*Table;
  bool List;  // a list the menu previews (the record sheets print from the windows)
};

// The first four entries are the record sheets, handed to the windows by Link; the rest are lists
// reached from the menu. A new report needs an entry here to be made and freed.
const TReportSlot kReports[] = {
    {&QuickReport96, &kQuickReport96Desc, &D::tbl_T_Termek, false},
    {&QuickReport46, &kQuickReport46Desc, &D::tbl_Anyag_Alk, false},
    {&QuickReport52, &kQuickReport52Desc, &D::tbl_E_Onkolts, false},
    {&QuickReport56, &kQuickReport56Desc, &D::tbl_Jov_ossz, false},
    {&QuickReport42, &kQuickReport42Desc, &D::tbl_T_Termek, true},
    {&QuickReport43, &kQuickReport43Desc, &D::tbl_T_Termek, true},
    {&QuickReport47, &kQuickReport47Desc, &D::tbl_Anyag_Alk, true},
    {&QuickReport48, &kQuickReport48Desc, &D::tbl_Anyag_Alk, true},
    {&QuickReport51, &kQuickReport51Desc, &D::tbl_E_Onkolts, true},
    {&QuickReport55, &kQuickReport55Desc, &D::tbl_Jov_ossz, true},
};

template <typename F, typename Desc>
void Make(F*& form, const Desc& desc) {
  // Deleting null does nothing, so the first call and a rebuild take the same path. After a
  // rebuild, pointers to the old form held elsewhere are stale until Link sets them again.
  delete form;
  form = new F(desc);
}

template <typename F>
void Free(F*& form) {
  // Nulling the pointer makes a second call harmless and lets the menu openers see that the object
  // is gone.
  delete form;
  form = nullptr;
}

// One table's windows: the normal and the tabular overview, the record
// sheet and the filter dialog, tied together.
void Link(TOverviewForm* normal, TGridOverviewForm* grid, TQuickReport* sheet, TFilterForm* filter) {
  // Both windows share one sheet and one filter dialog, so a filter set there affects the table
  // both of them show. The dialog gets each window's count label to keep up to date. All four
  // arguments must already exist.
  normal->RecordSheet = sheet;
  grid->RecordSheet = sheet;
  normal->FilterForm = filter;
  grid->NormalForm = normal;
  filter->AddCountLabel(normal, normal->Label2);
  filter->AddCountLabel(grid, grid->Label2);
}

}  // namespace

// Reports, windows and dialogs are all made before the first Link, because Link copies the
// pointers' current values. Form69 is made but not linked to any overview.
void CreateOverviewWindows() {
  for (const TReportSlot& slot : kReports) {
    // The old report goes first; release() then hands ownership from the smart pointer to the
    // global, so from here on only an explicit delete frees it.
    delete *slot.Report;
    *slot.Report = MakeMasterReport(*slot.Desc, *(DataModule2->*slot.Table)).release();
  }
  Make(Form40, kForm40Desc);
  Make(Form41, kForm41Desc);
  Make(Form44, kForm44Desc);
  Make(Form45, kForm45Desc);
  Make(Form49, kForm49Desc);
  Make(Form50, kForm50Desc);
  Make(Form53, kForm53Desc);
  Make(Form54, kForm54Desc);
  Make(Form65, kForm65Desc);
  Make(Form66, kForm66Desc);
  Make(Form67, kForm67Desc);
  Make(Form68, kForm68Desc);
  Make(Form69, kForm69Desc);
  Link(Form40, Form41, QuickReport96, Form65);
  Link(Form44, Form45, QuickReport46, Form66);
  Link(Form49, Form50, QuickReport52, Form67);
  Link(Form53, Form54, QuickReport56, Form68);
}

void WireOverviewMenu(TForm1& main) {
  using TWindow = plat::ui::TForm* (*)();
  // Each entry is a function that reads its global when called, so an opener follows a rebuilt
  // form. The stated return type turns the different window classes into one function pointer
  // type.
  const std::pair<const char*, TWindow> windows[] = {
      {"TForm40", []() -> plat::ui::TForm* { return Form40; }}, {"TForm41", []() -> plat::ui::TForm* { return Form41; }},
      {"TForm44", []() -> plat::ui::TForm* { return Form44; }}, {"TForm45", []() -> plat::ui::TForm* { return Form45; }},
      {"TForm49", []() -> plat::ui::TForm* { return Form49; }}, {"TForm50", []() -> plat::ui::TForm* { return Form50; }},
      {"TForm53", []() -> plat::ui::TForm* { return Form53; }}, {"TForm54", []() -> plat::ui::TForm* { return Form54; }},
      {"TForm65", []() -> plat::ui::TForm* { return Form65; }}, {"TForm66", []() -> plat::ui::TForm* { return Form66; }},
      {"TForm67", []() -> plat::ui::TForm* { return Form67; }}, {"TForm68", []() -> plat::ui::TForm* { return Form68; }},
      {"TForm69", []() -> plat::ui::TForm* { return Form69; }},
  };
  for (const auto& [name, window] : windows) {
    // The function pointer is captured by value, since the local array is gone by the time a menu
    // command runs.
    main.SetWindowOpener(name, [window] {
      if (plat::ui::TForm* form = window(); form != nullptr) form->ShowModal();
    });
  }
  // The menu's guard has refreshed the table and refused an empty one.
  for (const TReportSlot& slot : kReports) {
    // Record sheets get no menu command; they are previewed from a window, for its current record.
    if (!slot.List) continue;
    TQuickReport** report = slot.Report;
    // The opener's name is "T" put before the descriptor's name, matching the class-style names
    // such as "TForm40" used above.
    main.SetWindowOpener(std::string("T") + slot.Desc->Name, [report] {
      if (*report != nullptr) (*report)->Preview();
    });
  }
}

// Dialogs go first, while the count labels they were given still exist. The tabular windows go
// before the normal windows they point to, and the reports last, since the windows hold them as
// RecordSheet. No overview may be open during this.
void DestroyOverviewWindows() {
  Free(Form65);
  Free(Form66);
  Free(Form67);
  Free(Form68);
  Free(Form69);
  Free(Form41);
  Free(Form45);
  Free(Form50);
  Free(Form54);
  Free(Form40);
  Free(Form44);
  Free(Form49);
  Free(Form53);
  for (const TReportSlot& slot : kReports) Free(*slot.Report);
}

}  // namespace app
