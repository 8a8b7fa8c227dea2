// The rows of the name-day table Nevn: one per day of the year, 29 February
// included, keyed like NameDayKey ("05.17."). They come from our data file
// name_days.txt, compiled in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

struct TNameDayRow {
  std::u16string DAT;   // "05.17."
  std::u16string NEV;   // the names of the day
  std::u16string LEIR;  // about the names; empty where the file says nothing
};

// The text of the data file: lines "MM.DD.<tab>names[<tab>about]"; blank
// lines and lines starting with '#' are skipped.
std::string_view NameDaysDataText();

// Reads such a text; a line of any other shape raises std::invalid_argument
// naming its line number.
std::vector<TNameDayRow> ParseNameDayRows(std::string_view text);

// The 366 rows of the data file in calendar order.
const std::vector<TNameDayRow>& NameDayRows();

}  // namespace app
