// A report previewer for tests: installs itself while it lives and records
// every preview (report name, laid-out pages, modal or not) instead of
// showing a window. OnShow runs while the "preview" is open, for tests that
// look at the application's state at that moment.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/report/report_previewer.h"
#include "platform/report/report_template.h"

namespace testsupport {

class TRecordingPreviewer : public plat::report::IReportPreviewer {
 public:
  struct Shown {
    std::string Report;
    plat::report::TPageModel Pages;
    bool Modal = true;
  };

  TRecordingPreviewer() : previous_(plat::report::SetReportPreviewer(this)) {}
  ~TRecordingPreviewer() override { plat::report::SetReportPreviewer(previous_); }
  TRecordingPreviewer(const TRecordingPreviewer&) = delete;
  TRecordingPreviewer& operator=(const TRecordingPreviewer&) = delete;

  void Show(plat::report::TQuickReport& report, plat::report::TPageModel pages, bool modal) override {
    log_.push_back(Shown{report.Name, std::move(pages), modal});
    if (OnShow) OnShow(report, log_.back());
  }

  const std::vector<Shown>& Log() const { return log_; }
  const Shown& Last() const {
    if (log_.empty()) throw std::logic_error("No report was previewed");
    return log_.back();
  }
  void Clear() { log_.clear(); }

  std::function<void(plat::report::TQuickReport&, const Shown&)> OnShow;

 private:
  plat::report::IReportPreviewer* previous_;
  std::vector<Shown> log_;
};

}  // namespace testsupport
