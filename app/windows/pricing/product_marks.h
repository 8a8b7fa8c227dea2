// The product mark: the text field TMP of T_Termek holds "X" for a product
// marked for the next price list or quotation. The marks live in the shared
// table, so every copy of the program on the data directory sees them, and a
// clearing pass removes them whoever set them.
#pragma once

#include <string_view>

#include "engine/components/vaz_table.h"

namespace app {

// The selection filter: TMP = 'X'.
inline constexpr std::string_view kMarkFilter = "TMP = 'X'";
inline constexpr std::string_view kMarkField = "TMP";

// Whether a TMP text shows as marked: exactly "X".
bool IsMarkText(std::string_view text);
// Toggles the mark of the current record: a TMP that holds anything is
// emptied, an empty one becomes "X" (edit, assign, post).
void ToggleMark(vaz::components::TVazTable& table);
// Switches the filter off, empties its text and empties TMP on every record
// that holds "X", from the first record to the end; the table is left
// unfiltered at its end.
void ClearMarks(vaz::components::TVazTable& table);

}  // namespace app
