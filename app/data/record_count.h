// How many records a table shows. RecordCount answers -1 for a filtered
// table of 10,000 records or more; these helpers count such a table
// themselves on a second cursor of their own, so the shared record (and
// every window that follows it) stays where it is.
#pragma once

#include "engine/components/vaz_table.h"

namespace plat::ui {
class TLabel;
}

namespace app {

// The records the open table shows now (its filter and master link
// applied); RecordCount where that knows, else counted on a second cursor
// with the same filter.
int VisibleRecordCount(vaz::components::TVazTable& table);
// Whether the open table shows at least one record.
bool HasVisibleRecords(vaz::components::TVazTable& table);
// Every record of the open table, whatever its filter, range or master link.
int TableRecordCount(vaz::components::TVazTable& table);
// Counts the records a second cursor on the same table with the same filter
// shows, walking it from first to last; the table's own cursor, current
// record and events are not touched.
int CountOnSecondCursor(vaz::components::TVazTable& table);
// Writes VisibleRecordCount as a decimal number into the label (nothing for
// a null label).
void WriteRecordCount(vaz::components::TVazTable& table, plat::ui::TLabel* label);

}  // namespace app
