// The application's text formats (decimal ',', short date "yyyy.MM.dd.",
// long time "H:mm:ss") for every report test, as the application sets them
// at start.
#include <gtest/gtest.h>

#include "platform/dataset/format_settings.h"

namespace {

class ApplicationFormats : public ::testing::Environment {
 public:
  void SetUp() override {
    previous_ = plat::dataset::FormatSettings();
    plat::dataset::TFormatSettings settings = previous_;
    settings.DecimalSeparator = ',';
    settings.DateSeparator = '.';
    settings.ShortDateFormat = "yyyy.MM.dd.";
    settings.LongTimeFormat = "H:mm:ss";
    plat::dataset::SetFormatSettings(settings);
  }
  void TearDown() override { plat::dataset::SetFormatSettings(previous_); }

 private:
  plat::dataset::TFormatSettings previous_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationFormats);

}  // namespace
