// The application of the small-screen tests: the offscreen platform with
// one screen of 1366 x 768 and window frames, configured through a file
// (the platform's "configfile" option) before the QApplication is made.
#include <fstream>
#include <string>

#include "tests/support/offscreen_application.h"
#include "tests/support/temp_dir.h"

namespace {

std::string LaptopScreenPlatform() {
  static testsupport::TempDir dir;
  const std::string config = dir.File("screen.json");
  std::ofstream(config) << R"({
  "windowFrameMargins": true,
  "screens": [{"name": "Laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
               "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]
})";
  return "offscreen:configfile=" + config;
}

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenApplication(LaptopScreenPlatform()));

}  // namespace
