// The UI layer's application (and with it the QApplication) for the whole
// test process, made before the first test and gone before the process's
// static objects (offscreen: ctest sets
// QT_QPA_PLATFORM; set here too for runs outside ctest).
#include <gtest/gtest.h>

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/application.h"

namespace {

// The offscreen platform says so for every window it shows.
void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints")) || message.contains(QLatin1String("XDG_RUNTIME_DIR")))
    return;
  fprintf(stderr, "%s\n", qPrintable(message));
  if (type == QtFatalMsg) abort();
}

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(QuietOffscreenNotes);
    plat::ui::Application->Initialize(argc_, argv_);
  }
  void TearDown() override { plat::ui::Application->Finalize(); }

 private:
  int argc_ = 1;
  char name_[24] = "plat_report_qt_tests";
  char* argv_[2] = {name_, nullptr};
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
