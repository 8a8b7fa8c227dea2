// The statistics windows of a run.
#include "app/windows/statistics/statistics_windows.h"

#include <string>

#include "app/windows/main/main_form.h"
#include "platform/os/utf_text.h"

namespace app {

// Creates the statistics windows, finds them by name, ties them to the main menu and deletes them
// again. Creation walks the two member tables, so the lists keep the table order, and the menu's
// openers search those lists at the moment of the click. These globals own the windows: a pointer
// taken from them is dead after DestroyStatisticsWindows.
TForm76* Form76 = nullptr;
std::vector<TDistributionForm*> DistributionForms;
std::vector<TRangeSetupForm*> RangeSetupForms;
std::vector<TRangeResultForm*> RangeResultForms;

TDistributionForm* DistributionForm(std::u16string_view name) {
  for (TDistributionForm* form : DistributionForms) {
    if (name == form->Desc().Name) return form;
  }
  return nullptr;
}

TRangeSetupForm* RangeSetupForm(std::u16string_view name) {
  for (TRangeSetupForm* form : RangeSetupForms) {
    if (name == form->Desc().SetupName) return form;
  }
  return nullptr;
}

void CreateStatisticsWindows() {
  // A repeated call starts from empty lists instead of adding a second set.
  DestroyStatisticsWindows();
  for (const TDistributionDesc& desc : kDistributionMembers) DistributionForms.push_back(new TDistributionForm(desc));
  for (const TRangeMemberDesc& desc : kRangeMembers) {
    // The result window is made first because its set-up window keeps a reference to it.
    RangeResultForms.push_back(new TRangeResultForm(desc));
    RangeSetupForms.push_back(new TRangeSetupForm(desc, *RangeResultForms.back()));
  }
  Form76 = new TForm76();
}

void WireStatisticsMenu(TForm1& main) {
  // The menu names the classes: "TForm" and the number.
  auto class_name = [](const char16_t* name) { return "T" + plat::os::Utf16ToUtf8(name); };
  for (const TDistributionDesc& desc : kDistributionMembers) {
    // The opener captures the name, not the window, so it still works after the windows are made
    // anew and does nothing once they are gone.
    const std::u16string name = desc.Name;
    main.SetWindowOpener(class_name(desc.Name), [name] {
      if (TDistributionForm* form = DistributionForm(name)) form->ShowModal();
    });
  }
  for (const TRangeMemberDesc& desc : kRangeMembers) {
    const std::u16string name = desc.SetupName;
    main.SetWindowOpener(class_name(desc.SetupName), [name] {
      if (TRangeSetupForm* form = RangeSetupForm(name)) form->ShowModal();
    });
  }
  main.SetWindowOpener("TForm76", [] {
    if (Form76 != nullptr) Form76->ShowModal();
  });
}

void DestroyStatisticsWindows() {
  delete Form76;
  Form76 = nullptr;
  // Set-up windows go before the result windows they refer to.
  for (TRangeSetupForm* form : RangeSetupForms) delete form;
  for (TRangeResultForm* form : RangeResultForms) delete form;
  for (TDistributionForm* form : DistributionForms) delete form;
  RangeSetupForms.clear();
  RangeResultForms.clear();
  DistributionForms.clear();
}

}  // namespace app
