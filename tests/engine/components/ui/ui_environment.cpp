// One QApplication for the whole test process, offscreen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/application.h"

namespace {

// Brings up the user interface layer before the first test runs and shuts it down after the last.
class UiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The final 0 keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    plat::ui::Application->Initialize(argc_, argv_);
  }
  void TearDown() override { plat::ui::Application->Finalize(); }

 private:
  // Members, because Qt needs argc and argv to outlive the application object.
  int argc_ = 1;
  char name_[24] = "vaz_components_ui_tests";
  char* argv_[2] = {name_, nullptr};
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace
