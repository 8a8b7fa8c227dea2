// Table operations of the engine interface that the dataset components need
// beyond the table family's navigation and record work: key search, ranges,
// the change callback, column types and blob transfers. Local handles are
// served by their cursor, remote ones by the remote session's method of the
// same name; the change callback is for local handles only (-101).
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/interface_records.h"

namespace vaz::components {

// How VazTableStepAndGetRecord moves: as VazTableFirst, VazTableLast or
// VazTableMoveBy(delta).
enum class TVazStep : uint8_t { First, Last, By };
// A move and, when the cursor stands on a record after it, the fetch of that
// record into buffer (as VazTableGetRecord, whose result goes to
// fetch_result) and of its number into rec_no, in one call: the move's
// result. A failed move leaves buffer, fetch_result and rec_no alone; a null
// buffer only moves.
int32_t VazTableStepAndGetRecord(int16_t table_hdl, TVazStep step, int32_t delta, void* buffer, int32_t rec_buf_size,
                                 int16_t& fetch_result, int32_t& rec_no);
// The first record from the key of record_buffer on in the index's order
// (item_count leading key fields compared, cut to the index's); exact tells
// whether those fields matched. Its record number, 0 when none; -16 for an
// unknown index.
int32_t VazTableLocateRec2(int16_t table_hdl, const std::u16string& index_name, const void* record_buffer,
                           int32_t item_count, bool& exact);
// Limits the cursor to the keys between those of the two records in its
// current index; a count of 0 or less stands for every key field.
int16_t VazTableSetRange(int16_t table_hdl, const void* range_lower, const void* range_upper, int32_t buffer_size,
                         int32_t field_count_start, int32_t field_count_end);
// The callback told of deletions in the cursor's relation.
int16_t VazTableSetOnChange(int16_t table_hdl, TVazTableCallback callback);
// The engine column type of a column.
int16_t VazTableGetDataType(int16_t table_hdl, int16_t field_no);
// The size of the current record's blob, and its type word.
int32_t VazTableInitGetBlob(int16_t table_hdl, int16_t field_no, int32_t max_size, int16_t& blob_type);
int16_t VazTablePerformGetBlob(int16_t table_hdl, void* blob, int32_t size);
int16_t VazTableSetBlob(int16_t table_hdl, int16_t field_no, const void* blob, int32_t size);

}  // namespace vaz::components
