// Every window of the program with the data module, made in the order the
// start-up needs and destroyed in the order the shut-down needs: the main
// window first, then the data module, then the windows that bind to it.
// The statistics count through queries on the data module's database and
// reports show in the on-screen preview.
#pragma once

#include <memory>

#include "app/data/data_module.h"
#include "app/windows/statistics/stat_query.h"
#include "platform/report/qt/preview_window.h"

namespace app {

class TProgramWindows {
 public:
  // Application->Initialize must have run.
  TProgramWindows();
  // Destroys the windows and their previews while the application still
  // runs, finalizes the application, then closes the data module.
  ~TProgramWindows();
  TProgramWindows(const TProgramWindows&) = delete;
  TProgramWindows& operator=(const TProgramWindows&) = delete;

  // The on-screen report preview the windows show their reports in.
  plat::report::qt::TQtReportPreviewer& Previewer() { return previewer_; }

 private:
  std::unique_ptr<TDataModule2> data_module_;
  TStatQueryFactory no_stat_queries_;
  plat::report::qt::TQtReportPreviewer previewer_;
  plat::report::IReportPreviewer* no_previewer_ = nullptr;
};

}  // namespace app
