// The program: `quendaril` opens the data directory that is the current
// directory and shows the main window; `quendaril --create-data-dir DIR`
// makes a new data directory; `--smoke` answers every message itself and
// ends once the main window has been shown (exit code 1 when an error was
// shown on the way).
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "app/data/app_locale.h"
#include "app/data/data_directory.h"
#include "app/data/data_module.h"
#include "app/windows/calculation/calculation_windows.h"
#include "app/windows/diary/diary_windows.h"
#include "app/windows/main/main_form.h"
#include "app/windows/main/main_texts.h"
#include "app/windows/main/user_break_key.h"
#include "app/windows/masterdata/masterdata_windows.h"
#include "app/windows/maintenance/maintenance_windows.h"
#include "app/windows/overview/overview_windows.h"
#include "app/windows/pricing/pricing_windows.h"
#include "app/windows/search/search_windows.h"
#include "app/windows/stored/stored_windows.h"
#include "app/windows/statistics/statistics_windows.h"
#include "app/windows/statistics/vaz_stat_query.h"
#include "engine/components/engine_interface.h"
#include "engine/remote/batch_move_runner.h"
#include "engine/remote/remote_session.h"
#include "platform/os/utf_text.h"
#include "platform/report/qt/preview_window.h"
#include "platform/ui/application.h"
#include "platform/ui/services.h"

namespace {

using plat::ui::Application;

constexpr const char* kUsage =
    "usage: quendaril [--smoke]              run on the data directory that is the current directory\n"
    "       quendaril --create-data-dir DIR  make a new data directory\n";

// Answers Yes to every question and OK to every message, and writes them to
// the error output.
class TSmokeMessages : public plat::ui::TMessageService {
 public:
  int MessageBox(const std::u16string& text, const std::u16string& caption, int flags) override {
    std::fprintf(stderr, "%s %s\n", plat::os::Utf16ToUtf8(caption).c_str(), plat::os::Utf16ToUtf8(text).c_str());
    return flags == plat::ui::MB_YESNO ? plat::ui::IDYES : plat::ui::IDOK;
  }
};

int CreateDataDir(const char* dir) {
  try {
    app::CreateDataDirectory(dir);
    std::printf("Data directory created: %s\n", dir);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quendaril: %s\n", e.what());
    return 1;
  }
}

int RunProgram(int& argc, char** argv, bool smoke) {
  app::InstallAppLocale();
  // A database location "name@server" opens a session on that server.
  vaz::InstallRemoteSessionFactory();
  // The datasets' SaveToFile and BatchMove go through the batch move.
  vaz::InstallBatchMoveRunner();
  Application->Initialize(argc, argv);
  Application->SetTitle(std::u16string(app::main_texts::kMainCaption));
  // Ctrl+U in the event loop stops a long export, import, search and
  // replace or restructuring.
  app::InstallUserBreakKey();
  TSmokeMessages smoke_messages;
  if (smoke) Application->SetMessageService(&smoke_messages);

  // The main window first; the data module comes after the windows up to
  // the new-calculation window, once those exist.
  app::Form1 = Application->CreateForm<app::TForm1>();
  auto data_module = std::make_unique<app::TDataModule2>();
  app::DataModule2 = data_module.get();
  // The master-data windows bind to the data module's sources, so they
  // come after it.
  app::CreateMasterDataWindows();
  app::WireMasterDataMenu(*app::Form1);
  app::InstallMaintenanceWindows(*app::Form1);
  app::CreateOverviewWindows();
  app::WireOverviewMenu(*app::Form1);
  app::CreateDiaryWindows();
  app::InstallDiaryWindows(*app::Form1);
  app::CreateCalculationWindows();
  app::WireCalculationMenu(*app::Form1);
  app::CreateSearchWindows();
  app::WireSearchMenu(*app::Form1);
  app::CreateStoredCalculationWindows();
  app::WireStoredCalculationMenu(*app::Form1);
  app::CreatePricingWindows();
  app::WirePricingMenu(*app::Form1);
  app::CreateStatisticsWindows();
  app::WireStatisticsMenu(*app::Form1);
  // The statistics count through queries on the data module's database.
  const app::TStatQueryFactory no_stat_queries =
      app::SetStatQueryFactory(app::VazStatQueryFactory(app::DataModule2->VazDatabase1->DatabaseName()));
  // Reports show in the on-screen preview, from which the user prints.
  plat::report::qt::TQtReportPreviewer previewer;
  auto* const no_previewer = plat::report::SetReportPreviewer(&previewer);
  if (smoke) {
    auto show = app::Form1->OnShow;
    app::Form1->OnShow = [show](plat::ui::TObject* sender) {
      // Queued first: a failing start-up must end the run all the same.
      QTimer::singleShot(0, [] { app::Form1->Close(); });
      show(sender);
    };
  }
  const int result = Application->Run();
  const int errors = app::Form1->ExceptionsShown();
  // The windows and their previews go while the application still runs,
  // so their widgets go with it.
  app::DestroyStoredCalculationWindows();
  app::DestroyCalculationWindows();
  app::DestroyDiaryWindows();
  plat::report::SetReportPreviewer(no_previewer);
  app::DestroySearchWindows();
  app::DestroyPricingWindows();
  app::DestroyStatisticsWindows();
  app::SetStatQueryFactory(no_stat_queries);
  app::DestroyOverviewWindows();
  app::RemoveUserBreakKey();
  Application->Finalize();
  app::Form1 = nullptr;
  app::DestroyMasterDataWindows();
  // Ending through the exit command leaves the tables and the database to
  // close here, as the data module goes.
  data_module.reset();
  if (smoke) Application->SetMessageService(nullptr);
  return smoke && errors > 0 ? 1 : result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--create-data-dir") == 0) return CreateDataDir(argv[2]);
  const bool smoke = argc == 2 && std::strcmp(argv[1], "--smoke") == 0;
  if (argc != 1 && !smoke) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  vaz::components::VazInterfaceInitialize();
  const int result = RunProgram(argc, argv, smoke);
  vaz::components::VazInterfaceFinalize();
  return result;
}
