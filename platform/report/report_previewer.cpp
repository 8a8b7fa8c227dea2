// The installed report previewer.
#include "platform/report/report_previewer.h"

namespace plat::report {

namespace {
// Held but never deleted here, so whoever installs a previewer must keep it alive until another
// one, or nullptr, replaces it.
IReportPreviewer* g_previewer = nullptr;
}

IReportPreviewer* SetReportPreviewer(IReportPreviewer* previewer) {
  IReportPreviewer* before = g_previewer;
  g_previewer = previewer;
  return before;
}

IReportPreviewer* ReportPreviewer() { return g_previewer; }

}  // namespace plat::report
