// Where TQuickReport::Preview sends its pages. The application installs the
// on-screen preview at start-up; tests install one that records the pages
// (and may "press print"). Only the UI thread previews.
#pragma once

#include "platform/report/page_model.h"

namespace plat::report {

class TQuickReport;

class IReportPreviewer {
 public:
  virtual ~IReportPreviewer() = default;
  // Shows the laid-out pages of `report`. Modal: returns when the preview
  // closes. Not modal: returns at once, the preview stays open.
  virtual void Show(TQuickReport& report, TPageModel pages, bool modal) = 0;
};

// Installs the previewer (nullptr: none) and returns the one before.
IReportPreviewer* SetReportPreviewer(IReportPreviewer* previewer);
IReportPreviewer* ReportPreviewer();

}  // namespace plat::report
