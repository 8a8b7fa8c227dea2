// Reading the name-day data file.
#include "app/data/name_days.h"

#include <stdexcept>

#include "platform/os/utf_text.h"

namespace app {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "MM.DD." with a month from 01 to 12 and a day from 01 to 31.
bool IsNameDayKey(std::string_view key) {
  // The length is tested first, which keeps the fixed positions below in range.
  if (key.size() != 6 || !IsDigit(key[0]) || !IsDigit(key[1]) || key[2] != '.' || !IsDigit(key[3]) ||
      !IsDigit(key[4]) || key[5] != '.')
    return false;
  // For "05.17." this gives month 0 * 10 + 5 = 5 and day 1 * 10 + 7 = 17. The day limit is the
  // same for every month.
  const int month = (key[0] - '0') * 10 + (key[1] - '0');
  const int day = (key[3] - '0') * 10 + (key[4] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

std::vector<TNameDayRow> ParseNameDayRows(std::string_view text) {
  std::vector<TNameDayRow> rows;
  // Skipped lines count too, so the number in the error is the one an editor shows.
  size_t line_number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline; then the rest is dropped whole, since npos + 1 would wrap
    // to 0 and the loop would never end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    const size_t tab = line.find('\t');
    // Without a tab the whole line becomes the key and names stays empty, which the check below
    // refuses.
    const std::string_view key = line.substr(0, tab);
    std::string_view names = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    std::string_view about;
    // Only the second tab splits; later ones stay inside the third field.
    if (const size_t second = names.find('\t'); second != std::string_view::npos) {
      about = names.substr(second + 1);
      names = names.substr(0, second);
    }
    if (!IsNameDayKey(key) || names.empty())
      throw std::invalid_argument("name-day data, line " + std::to_string(line_number) + ": not \"MM.DD.<tab>names\"");
    rows.push_back({plat::os::Utf8ToUtf16(key), plat::os::Utf8ToUtf16(names), plat::os::Utf8ToUtf16(about)});
  }
  return rows;
}

const std::vector<TNameDayRow>& NameDayRows() {
  // Parsed once, at the first call; if the parse throws, the next call tries again.
  static const std::vector<TNameDayRow> rows = ParseNameDayRows(NameDaysDataText());
  return rows;
}

}  // namespace app
