// One process-wide set-up for the application's tests: the UI layer's
// application offscreen, the application's locale and the engine
// interface's start-up.
#pragma once

#include "app/data/app_locale.h"
#include "engine/components/engine_interface.h"
#include "tests/support/offscreen_application.h"

namespace app::testing {

class AppTestEnvironment : public testsupport::OffscreenApplication {
 public:
  void SetUp() override {
    app::InstallAppLocale();
    OffscreenApplication::SetUp();
    vaz::components::VazInterfaceInitialize();
  }
  void TearDown() override {
    vaz::components::VazInterfaceFinalize();
    OffscreenApplication::TearDown();
  }
};

}  // namespace app::testing
