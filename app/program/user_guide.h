// The user's guide "Leírás.pdf" that the help command opens from the
// program directory: a short Hungarian description of the main road.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/report/page_model.h"

namespace app {

// The guide's text: headings start with "# ", empty lines part paragraphs.
const std::vector<std::u16string>& UserGuideText();

// The guide laid out on A4 pages.
plat::report::TPageModel UserGuidePages();

// Writes "Leírás.pdf" into dir (a QGuiApplication must exist).
void WriteUserGuide(const std::filesystem::path& dir);

// Writes the guide into dir when no "Leírás.pdf" is there (a data
// directory made before the guide existed). A directory that cannot take
// it stays as it is: the help command then tells the guide is missing.
void EnsureUserGuide(const std::filesystem::path& dir);

}  // namespace app
