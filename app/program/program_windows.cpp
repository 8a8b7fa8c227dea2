#include "app/program/program_windows.h"

#include "app/windows/calculation/calculation_windows.h"
#include "app/windows/diary/diary_windows.h"
#include "app/windows/main/main_form.h"
#include "app/windows/maintenance/maintenance_windows.h"
#include "app/windows/masterdata/masterdata_windows.h"
#include "app/windows/overview/overview_windows.h"
#include "app/windows/pricing/pricing_windows.h"
#include "app/windows/search/search_windows.h"
#include "app/windows/statistics/statistics_windows.h"
#include "app/windows/statistics/vaz_stat_query.h"
#include "app/windows/stored/stored_windows.h"
#include "platform/ui/application.h"

namespace app {

using plat::ui::Application;

TProgramWindows::TProgramWindows() {
  // The main window first; the data module comes after the windows up to
  // the new-calculation window, once those exist.
  Form1 = Application->CreateForm<TForm1>();
  data_module_ = std::make_unique<TDataModule2>();
  DataModule2 = data_module_.get();
  // The master-data windows bind to the data module's sources, so they
  // come after it.
  CreateMasterDataWindows();
  WireMasterDataMenu(*Form1);
  InstallMaintenanceWindows(*Form1);
  CreateOverviewWindows();
  WireOverviewMenu(*Form1);
  CreateDiaryWindows();
  InstallDiaryWindows(*Form1);
  CreateCalculationWindows();
  WireCalculationMenu(*Form1);
  CreateSearchWindows();
  WireSearchMenu(*Form1);
  CreateStoredCalculationWindows();
  WireStoredCalculationMenu(*Form1);
  CreatePricingWindows();
  WirePricingMenu(*Form1);
  CreateStatisticsWindows();
  WireStatisticsMenu(*Form1);
  no_stat_queries_ = SetStatQueryFactory(VazStatQueryFactory(DataModule2->VazDatabase1->DatabaseName()));
  no_previewer_ = plat::report::SetReportPreviewer(&previewer_);
}

TProgramWindows::~TProgramWindows() {
  // The windows and their previews go while the application still runs,
  // so their widgets go with it.
  DestroyStoredCalculationWindows();
  DestroyCalculationWindows();
  DestroyDiaryWindows();
  plat::report::SetReportPreviewer(no_previewer_);
  DestroySearchWindows();
  DestroyPricingWindows();
  DestroyStatisticsWindows();
  SetStatQueryFactory(no_stat_queries_);
  DestroyOverviewWindows();
  DestroyMasterDataWindows();
  Application->Finalize();
  Form1 = nullptr;
  // Ending through the exit command leaves the tables and the database to
  // close here, as the data module goes.
  data_module_.reset();
}

}  // namespace app
