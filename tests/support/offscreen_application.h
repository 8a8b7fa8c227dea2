// The UI layer's application for a whole test process on the offscreen
// platform: made before the first test, gone before the process's static
// objects. ctest sets QT_QPA_PLATFORM; a test process that needs its own
// screen passes the platform to use instead.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/application.h"

namespace testsupport {

// The offscreen platform says so for every window it shows.
inline void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints")) || message.contains(QLatin1String("XDG_RUNTIME_DIR")))
    return;
  fprintf(stderr, "%s\n", qPrintable(message));
  if (type == QtFatalMsg) abort();
}

class OffscreenApplication : public ::testing::Environment {
 public:
  // platform empty: "offscreen" unless the environment names one.
  explicit OffscreenApplication(std::string platform = {}) : platform_(std::move(platform)) {}

  void SetUp() override {
    if (platform_.empty()) {
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
    } else {
      setenv("QT_QPA_PLATFORM", platform_.c_str(), 1);
    }
    qInstallMessageHandler(QuietOffscreenNotes);
    plat::ui::Application->Initialize(argc_, argv_);
  }
  void TearDown() override { plat::ui::Application->Finalize(); }

 private:
  std::string platform_;
  int argc_ = 1;
  char name_[16] = "quendaril_test";
  char* argv_[2] = {name_, nullptr};
};

}  // namespace testsupport
