// The application of the small-screen tests: the offscreen platform with
// one screen of 1366 x 768 and window frames, configured through a file
// (the platform's "configfile" option) before the QApplication is made.
#include <gtest/gtest.h>

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/ui/application.h"
#include "tests/support/temp_dir.h"

namespace {

void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints")) || message.contains(QLatin1String("XDG_RUNTIME_DIR")))
    return;
  fprintf(stderr, "%s\n", qPrintable(message));
  if (type == QtFatalMsg) abort();
}

class SmallScreenEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string config = dir_.File("screen.json");
    std::ofstream(config) << R"({
  "windowFrameMargins": true,
  "screens": [{"name": "Laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
               "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]
})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    qInstallMessageHandler(QuietOffscreenNotes);
    plat::ui::Application->Initialize(argc_, argv_);
  }
  void TearDown() override { plat::ui::Application->Finalize(); }

 private:
  testsupport::TempDir dir_;
  int argc_ = 1;
  char name_[32] = "plat_report_screen_tests";
  char* argv_[2] = {name_, nullptr};
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new SmallScreenEnvironment);

}  // namespace
