// The statistics windows of a run: the value distributions, the range-
// category set-up and result windows and the calculation summary, made once
// after the data module and opened by the main window's menu.
#pragma once

#include <vector>

#include "app/windows/statistics/distribution_form.h"
#include "app/windows/statistics/range_forms.h"
#include "app/windows/statistics/summary_form.h"

namespace app {

class TForm1;

extern TForm76* Form76;
// In the order of the member tables.
extern std::vector<TDistributionForm*> DistributionForms;
extern std::vector<TRangeSetupForm*> RangeSetupForms;
extern std::vector<TRangeResultForm*> RangeResultForms;

// The distribution window or range set-up window of a member by its name
// (Form199, Form242); null when none.
TDistributionForm* DistributionForm(std::u16string_view name);
TRangeSetupForm* RangeSetupForm(std::u16string_view name);

void CreateStatisticsWindows();
void WireStatisticsMenu(TForm1& main);
void DestroyStatisticsWindows();

}  // namespace app
