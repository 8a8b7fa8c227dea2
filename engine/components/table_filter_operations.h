// Table operations of the engine interface on a cursor's filters, its
// selection (the marked records) and condition searches. A condition text is
// a search condition of the SQL dialect; the filter mode's bits 0..3 choose
// the operation (1 static filter, 15 incremental filter, 3 / 6 / 7 remove
// the matching records from / keep only them in / add them to the
// selection) and bits 4..6 its options (16 case-insensitive, 32 wildcards,
// 64 local formats).
//
// A remote handle answers -107: the server does not offer these yet.
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/interface_records.h"

namespace vaz::components {

// Sets the cursor's condition; with background it waits as the pending
// filter (its records become the selection), else it is in force at once.
// An empty text removes the filter. 0; -44 for a condition that does not
// compile (the parser's message is the last error).
int16_t VazTableSetSQLFilter(int16_t table_hdl, const std::u16string& sql_filter, int16_t mode, bool background);
// Puts the pending filter in force (active), or takes the filter in force
// back as the pending one and its records as the selection. 0.
int16_t VazTableActivateFilter(int16_t table_hdl, bool active);
// A word filter over the relation's full-text index: pending while the
// cursor has no filter in force, else in force at once. 0 or -44.
int16_t VazTableSetWordFilter(int16_t table_hdl, const std::u16string& fulltext_index_name,
                              const std::u16string& words, int16_t mode);
// The search's expression as word filter. 0 or -44.
int32_t VazTableMarkFullText(int16_t table_hdl, const TVazFullTextSearch& search, bool and_marks,
                             TVazProgressFunc progress_func);

// ---- the selection -----------------------------------------------------------------------
// 0; -100 for a record number outside the relation.
int16_t VazTableAddMark(int16_t table_hdl, int32_t record_no);
int16_t VazTableRemoveMark(int16_t table_hdl, int32_t record_no);
// 1 when the record is selected, else 0.
int16_t VazTableIsMarked(int16_t table_hdl, int32_t record_no);
int16_t VazTableUnmark(int16_t table_hdl);
// The next (delta >= 0) or prior selected record of the cursor's view, from
// the first or last one with restart: 1, or -11 when there is none.
int32_t VazTableGotoMark(int16_t table_hdl, int32_t delta, bool restart);
// Deletes the selected records; 0, or the first failure.
int16_t VazTableDeleteMarkedRecs(int16_t table_hdl, TVazProgressFunc progress_func, bool do_trans);

// The first record of the cursor's view that satisfies the condition; with
// bits 0..3 of the mode 5 the cursor moves there. 1 found, 0 none, -44 for a
// condition that does not compile.
int16_t VazTableLocateRec3(int16_t table_hdl, const std::u16string& search_condition, int16_t mode);

}  // namespace vaz::components
