// One QApplication for the whole test process (offscreen: ctest sets
// QT_QPA_PLATFORM; set here too for runs outside ctest).
#include <gtest/gtest.h>

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include "platform/ui/application.h"

namespace {

// The offscreen platform says so for every window it shows.
void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints"))) return;
  fprintf(stderr, "%s\n", qPrintable(message));
  if (type == QtFatalMsg) abort();
}

class UiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(QuietOffscreenNotes);
    plat::ui::Application->Initialize(argc_, argv_);
  }
  void TearDown() override { plat::ui::Application->Finalize(); }

 private:
  int argc_ = 1;
  char name_[16] = "plat_ui_tests";
  char* argv_[2] = {name_, nullptr};
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace
