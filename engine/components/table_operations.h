// The table family of the engine interface: a table handle names one cursor
// on one relation of an open database, with its own position, order,
// range and record buffer.
//
// Every operation follows the dispatch of handle_dispatch.h: a handle of 1
// to 255 reaches the cursor in its slot of the catalog's table of handles,
// one of 256 and above the remote session of handle div 256 (the numbered
// generic request where the operation has one). An invalid handle gives
// -101. Results are the cursor's (Int32 for record numbers and counts).
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/interface_records.h"

namespace vaz::components {

// ---- handles -----------------------------------------------------------------------
// A new cursor on the relation, opened: its handle; -2 when 255 are open;
// -17 for an invalid relation handle.
int16_t VazTableCreate(int16_t rltn_hdl, const std::u16string& name);
// Closes and frees the cursor; a temporary relation left unused is closed.
int16_t VazTableDelete(int16_t table_hdl);
int16_t VazTableGetRltnHdl(int16_t table_hdl);
// A new handle on the rows of the relation table of the relation column
// field_name that belong to the record record_buf (nil: the cursor's
// record): its handle; -22 without a record-id column, -10 for no such
// relation column, or the failure of VazTableCreate.
int16_t VazTableCreateRelTable(int16_t table_hdl, const void* record_buf, const std::u16string& field_name);
// The name of the cursor's relation (with its extension when full_name).
int16_t VazTableGetRltnName(int16_t table_hdl, std::u16string& rltn_name, int32_t max_len, bool full_name);
// The table level of the cursor's relation.
int16_t VazTableGetRltnVersion(int16_t table_hdl);

// ---- columns and state -----------------------------------------------------------------
int16_t VazTableGetNumFields(int16_t table_hdl);
int16_t VazTableGetFieldSpec(int16_t table_hdl, int16_t field_no, TVazFieldSpec& field_spec);
// The column's number (case-sensitive); 0 when missing or the name holds ".".
int16_t VazTableGetFieldNo(int16_t table_hdl, const std::u16string& name);
int16_t VazTableGetRecordSize(int16_t table_hdl);
// 1 when the cursor may change records, else 0.
int16_t VazTableCanModify(int16_t table_hdl);
// The ordinal (from 1) of a value name of an enumeration column; 0 when the
// column has no such value.
int16_t VazTableGetEnumValue(int16_t table_hdl, int16_t field_no, const std::u16string& enum_str);
// "Nummer" in record-number order, "Markierung" in mark order, the index's
// name in index order, nothing without an order; 0.
int16_t VazTableGetAccess(int16_t table_hdl, std::u16string& access_name, int32_t text_len);
// The usage counters of the cursor's physical table (-17 for any other
// relation).
int16_t VazTableGetUsage(int16_t table_hdl, TVazTableUsage& table_usage);

// ---- navigation ---------------------------------------------------------------------------
int32_t VazTableFirst(int16_t table_hdl);
int32_t VazTableLast(int16_t table_hdl);
int32_t VazTableMoveBy(int16_t table_hdl, int32_t delta);
int32_t VazTableGetRecNo(int16_t table_hdl);
int32_t VazTableSetRecNo(int16_t table_hdl, int32_t rec_no);
int32_t VazTableGetRowCount(int16_t table_hdl);
// The position of the current record in the cursor's order (from 1).
int32_t VazTableGetSequenceNo(int16_t table_hdl);
// Moves to the record at that position: its position, or a negative code.
int32_t VazTableSetSequenceNo(int16_t table_hdl, int32_t sequence_no);
// 1 when the cursor counts positions (every local cursor does).
int16_t VazTableIsSequenced(int16_t table_hdl);
// The order of two records in the cursor's order: 0 the first comes
// before the second, 1 the same place, 2 after. In index order the keys of
// index_name (empty: the current index) decide; -16 for a missing index or
// an order without positions. The cursor keeps its record.
int16_t VazTableCompareBookmarks(int16_t table_hdl, const std::u16string& index_name, int32_t bookmark1,
                                 int32_t bookmark2);
// Above 0 when the relation changed.
int16_t VazTableRefresh(int16_t table_hdl, bool check_net);

// ---- order and range --------------------------------------------------------------------
int16_t VazTableSetIndex(int16_t table_hdl, const std::u16string& index_name, bool reverse);
int16_t VazTableSetSortOrder(int16_t table_hdl, const std::u16string& sort_order);
int16_t VazTableClearRange(int16_t table_hdl);

// ---- records -------------------------------------------------------------------------------
// The current record into buffer (rec_buf_size bytes, at least the record
// size, else -103).
int16_t VazTableGetRecord(int16_t table_hdl, void* buffer, int32_t rec_buf_size);
int16_t VazTableSetRecord(int16_t table_hdl, const void* buffer, int32_t rec_buf_size);
int16_t VazTableAppend(int16_t table_hdl);
// A new record holding the values of the current one (a new record id).
int16_t VazTableAppendDuplicate(int16_t table_hdl);
// A new record on linked_hdl whose link columns take the values of the
// current record of primary_hdl.
int16_t VazTableAppendLinked(int16_t linked_hdl, int16_t primary_hdl);
// Makes the cursor the detail of the cursor of master_table_hdl on its record
// rec_no (master 0: no master): the cursor shows the records the link text
// static_link ("$Detail[keys]=$Master[keys]"; empty: the links the catalog
// knows) joins to that record, sorted by sort_by, and its appends take the
// master record's link values. 0, or -50 when the link cannot be made.
int16_t VazTableLink(int16_t table_hdl, int16_t master_table_hdl, int32_t rec_no, const std::u16string& static_link,
                     const std::u16string& sort_by);
int16_t VazTableAppendConfirm(int16_t table_hdl);
int16_t VazTableAppendCancel(int16_t table_hdl);
int16_t VazTableEdit(int16_t table_hdl);
// VazTableEdit that also answers in held_is_current whether held (a buffer
// of rec_buf_size bytes) holds the record the edit begins on as the fetch of
// it would give it: the caller need not fetch it again. Never so on a
// remote handle.
int16_t VazTableEditHeld(int16_t table_hdl, const void* held, int32_t rec_buf_size, bool& held_is_current);
int16_t VazTableEditConfirm(int16_t table_hdl);
int16_t VazTableEditCancel(int16_t table_hdl);
int16_t VazTableDeleteRecord(int16_t table_hdl);
// Deletes every record: -30 when the cursor may not modify; -100 with the
// last error when the relation refuses.
int16_t VazTableEmpty(int16_t table_hdl);
// Changes one entry (prim_auto_no, old_auto_no) of a relation table handle:
// equal numbers change nothing; an old number above 0 is replaced by the new
// one (-11 when there is no such entry), or deleted for a new number of 0 or
// below; an old number of 0 or below appends (prim_auto_no, new_auto_no).
int16_t VazTableChangeRelEntry(int16_t table_hdl, int32_t prim_auto_no, int32_t old_auto_no, int32_t new_auto_no);
// The record id of the cursor's record buffer; 0 without a record-id column.
int32_t VazTableGetAutoNo(int16_t table_hdl);
// Writes the record id into the cursor's record buffer (a physical table
// only, else -101); 0.
int16_t VazTableSetAutoNo(int16_t table_hdl, int32_t auto_no);
// The next record id the physical table draws; -17 for other relations.
int16_t VazTableSetNextRecordId(int16_t table_hdl, int16_t field_no, int32_t record_id);
// The display text of the record a link column names by its record id; -10
// when there is none.
int16_t VazTableGetLinkInfo1(int16_t table_hdl, int16_t field_no, int32_t record_id, std::u16string& link_info,
                             int32_t max_len);
// The record id of the linked record whose key text is id_info; match_kind
// 2 exact, 1 only a following key, 0 none.
int32_t VazTableFindLinkedRecordId(int16_t table_hdl, int16_t field_no, const std::u16string& id_info,
                                   int16_t& match_kind);


// ---- locks ---------------------------------------------------------------------------------
// lock_type 1 takes a read lock on the cursor's relation, any other value a
// write lock; a nonzero time_out waits for it (up to the session's locking
// timeout), 0 only tries. 0 or -47. Locks nest: each needs its own unlock.
int16_t VazTableLock(int16_t table_hdl, int16_t lock_type, int32_t time_out);
// lock_type 1 ends one read lock when the relation holds any; otherwise one
// write lock when it holds any. 0.
int16_t VazTableUnlock(int16_t table_hdl, int16_t lock_type);

}  // namespace vaz::components
