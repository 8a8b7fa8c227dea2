// One QApplication for the whole test process (offscreen).
#include "tests/support/offscreen_application.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenApplication);

}  // namespace
