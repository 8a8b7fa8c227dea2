/*
 * Registers the application's test environment with GoogleTest during static initialisation.
 */
#include "tests/app/data/app_test_environment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new app::testing::AppTestEnvironment);

}  // namespace
