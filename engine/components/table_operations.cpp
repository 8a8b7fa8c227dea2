/*
 * Each table function takes a handle, finds out whether a local cursor or a remote session stands
 * behind it, and runs one of two callables accordingly: the first works on the cursor, the second
 * forwards the call with the same arguments. Most go through TableOp, or through GenericOp where a
 * bare request number is enough for the remote side. Cursor results pass through as they are or
 * are turned into the interface's result codes. The one piece of state kept here is a locked map
 * from relation table handles to the handle they follow: VazTableCreateRelTable fills it,
 * VazTableAppend reads it to link new rows, and VazTableDelete clears the entry.
 */
#include "engine/components/table_operations.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/table_handles.h"
#include "engine/components/table_dispatch.h"
#include "engine/components/relation_operations.h"
#include "engine/components/remote_session.h"
#include "engine/storage/base_table.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/field_codec.h"
#include "engine/storage/index_file.h"
#include "engine/storage/relation_registry.h"

namespace vaz::components {

namespace {

using enum TVazResultCode;

// Request numbers of the generic table requests.
enum : int16_t {
  // GenericOp hands these values to the remote session, which knows the operation by nothing else.
  // They must stay equal to what the other side understands; renumbering one would ask for a
  // different operation.
  kReqAppend = 3002,
  kReqAppendConfirm = 3003,
  kReqAppendCancel = 3004,
  kReqDeleteRecord = 3005,
  kReqEdit = 3006,
  kReqEditConfirm = 3007,
  kReqEditCancel = 3008,
  kReqRowCount = 3015,
  kReqFirst = 3019,
  kReqLast = 3020,
  kReqRecordNo = 3022,
  kReqRecordSize = 3085,
  kReqCanModify = 3093,
  kReqIsSequenced = 3098,
  kReqSequenceNo = 3110,
};

// The table handle whose current record a relation table handle follows
// (its appends are linked to it).
std::map<int16_t, int16_t>& RelTablePrimaries() {
  // Built on first use, so the map exists whenever a caller reaches it. It has no protection of
  // its own: hold RelTableLock for every find, insert or erase.
  static std::map<int16_t, int16_t> primaries;
  return primaries;
}
// Guards RelTablePrimaries. It is not recursive, so it must not be held across VazTableDelete,
// which takes it too; the code below keeps it in small blocks around the single map access.
std::mutex& RelTableLock() {
  static std::mutex lock;
  return lock;
}
// Returns a copy of the handle, 0 when the table follows none, so the lock is free again before
// the caller starts any cursor work. 0 can stand for none because valid handles start at 1.
int16_t RelTablePrimary(int16_t table_hdl) {
  std::lock_guard lock(RelTableLock());
  auto it = RelTablePrimaries().find(table_hdl);
  return it == RelTablePrimaries().end() ? 0 : it->second;
}

// A relation table's record: the primary id in column 1, the linked id in
// column 2.
int32_t ReadLinkColumn(const TVazRelation& relation, const void* record, int16_t field_no) {
  // The column definition is used without a null test here and in WriteLinkColumn. Callers have to
  // make sure that the field number exists, as VazTableChangeRelEntry does by asking for at least
  // two columns.
  const TVazColumnDef* column = relation.GetColumnDef(field_no);
  int32_t id = 0;
  ReadRecordRefField(record, column->Position, column->Size, relation.GetHasNullByte(field_no), relation.Level(), id);
  return id;
}
// Counterpart of ReadLinkColumn, with the same position, size, null byte and level, so that an id
// written here reads back the same. An id of 0 is also reported to the writer by a separate flag,
// which tells it apart from a real id.
void WriteLinkColumn(const TVazRelation& relation, void* record, int16_t field_no, int32_t id) {
  const TVazColumnDef* column = relation.GetColumnDef(field_no);
  WriteRecordRefField(record, column->Position, column->Size, relation.GetHasNullByte(field_no), relation.Level(), id,
                      id == 0);
}

// The result of a switch of the cursor's order. Where the cursor's rebuild
// failed, the cursor answers with the engine's message code, which the
// session's last error also holds: an order that cannot be had (no
// suitable index, a relation that makes none, an index that does not open)
// becomes `no_order`, any other failure the engine's error.
int16_t OrderResult(int16_t result, TVazResultCode no_order) {
  // Worked case: a rebuild that answers -6 becomes vrcIndexDoesNotExist when VazTableSetIndex
  // asked and vrcInvalidIndexDefinition when VazTableSetSortOrder did. A -104 is in none of the
  // cases and becomes vrcEngineError for both, the detail staying in the last error.
  constexpr int16_t kNoSuitableIndex = -6;
  constexpr int16_t kNotSupported = -187;
  if (result >= 0) return result;
  switch (result) {
    case kNoSuitableIndex:
    case kNotSupported:
    case Code(vrcIndexDoesNotExist):
    case Code(vrcInvalidIndexDefinition):
      return Code(no_order);
    default:
      return Code(vrcEngineError);
  }
}

// VazTableLock's lock type for a read lock; any other asks for a write lock.
constexpr int16_t kReadLock = 1;

// R is the width of the answer. Status codes fit the 16-bit default, but record numbers, counts
// and ids ask for int32_t: a row count of 40000 would not fit into int16_t. The local and the
// remote callable must both give a result that converts to R.
template <typename R = int16_t, typename Local, typename Remote>
R TableOp(int16_t table_hdl, R engine_failure, Local&& local, Remote&& remote) {
  return CursorOp<R>(table_hdl, engine_failure, std::forward<Local>(local), std::forward<Remote>(remote));
}

// An operation that a remote session serves by a generic request.
template <typename R = int16_t, typename Local>
R GenericOp(int16_t table_hdl, int16_t request, Local&& local) {
  // Only the request number and the handle reach the remote side, so this suits operations without
  // further arguments. One that takes a name, a buffer or a number needs TableOp with its own
  // remote call.
  return TableOp<R>(table_hdl, Code(vrcEngineError), std::forward<Local>(local),
                    [&](IVazRemoteSession& remote) -> R {
                      // The width of R also picks the remote call, so one template serves both. A
                      // function declared with the wrong R would send its request through the
                      // other call.
                      if constexpr (sizeof(R) == sizeof(int32_t))
                        return remote.VazGenericInt32(request, table_hdl);
                      else
                        return remote.VazGenericInt16(request, table_hdl);
                    });
}

}  // namespace

// ---- handles -----------------------------------------------------------------------

int16_t VazTableCreate(int16_t rltn_hdl, const std::u16string& name) {
  // No table handle exists yet, so the relation handle decides between local and remote. The
  // catalog wants the index of the relation within its session, hence the conversion by
  // GetRltnIdx.
  return DispatchRelation<int16_t>(
      rltn_hdl, Code(vrcEngineError),
      [&](IVazLocalSession& session, TVazRelation&) {
        return CreateTableHandle(&session, TVazCatalog::GetRltnIdx(rltn_hdl), name);
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableCreate(rltn_hdl, name); });
}

// The order matters. Whatever is needed after the close (the temporary flag, the catalog, the
// services) is fetched while the cursor still exists, and details are unlinked while their
// master's handle is still valid.
int16_t VazTableDelete(int16_t table_hdl) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        // Closing frees the cursor, so the flag is read now. A handle without a relation counts as
        // not temporary.
        TVazRelation* relation = cursor.Relation();
        const bool temporary = relation != nullptr && relation->Temporary;
        TVazCatalog& catalog = cursor.Catalog();
        {
          // A later handle that gets the same number would otherwise inherit this entry, and its
          // appends would be linked to a table it has nothing to do with. The block ends the lock
          // before the close.
          std::lock_guard lock(RelTableLock());
          RelTablePrimaries().erase(table_hdl);
        }
        // Details that name this handle as their master lose the link but keep their sorting. Left
        // in place, the link would point to a closed handle at their next rebuild.
        UnlinkDetailsOf(table_hdl);
        // A close that raises has still freed the cursor and emptied the
        // slot; its failure is the session's last error, the handle is gone.
        TVazServices* services = cursor.Session()->Services();
        // The border keeps a raised failure from leaving this function, so the clean-up of
        // temporary tables below still runs and the caller gets 0.
        InterfaceBorder<int16_t>(services, 0, [&] {
          CloseTableHandle(table_hdl);
          return 0;
        });
        // Comes after the close because until then the cursor itself still used the temporary
        // relation.
        if (temporary) catalog.CloseUnneededTables(true, false);
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableDelete(table_hdl); });
}

// A cursor's DFNo is the handle of its relation. Other functions here rely on that when they pass
// it to VazRltnGetName or take the session handle from it.
int16_t VazTableGetRltnHdl(int16_t table_hdl) {
  return TableOp(
      table_hdl, Code(vrcEngineError), [](TVazCursor& cursor) { return cursor.DFNo(); },
      [&](IVazRemoteSession& remote) { return remote.VazTableGetRltnHdl(table_hdl); });
}

// Opens the relation table behind a relation column and narrows it to the rows of one record. For
// record id 7, the rows (7, 12) and (7, 15) are listed and (8, 12) is not. The result is a handle
// of its own that the caller has to delete; zero or a negative value means that nothing stays
// open.
int16_t VazTableCreateRelTable(int16_t table_hdl, const void* record_buf, const std::u16string& field_name) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        TVazRelation* relation = cursor.Relation();
        // The rows of a relation table refer to record ids, so a table without them has nothing to
        // look up.
        if (!relation->HasRecordId()) return Code(vrcNoRecordIdColumn);
        const int16_t field_no = relation->FindColumn(field_name, true);
        // An unknown name, a column of another class and a column of another type all end as
        // vrcUnknownColumn; the cast gives null for the first two.
        auto* column = field_no > 0 ? dynamic_cast<TVazAdlColumnDef*>(relation->GetColumnDef(field_no)) : nullptr;
        if (column == nullptr || column->ColumnType() != ctRelation) return Code(vrcUnknownColumn);
        int32_t record_id = 0;
        // The id comes from the caller's buffer if there is one, else from the cursor's current
        // record, so a record that the cursor does not stand on can be used as well.
        relation->GetRecordId(record_buf != nullptr ? record_buf : cursor.GetRecordPtr(), record_id);
        // The linked relation belongs to the same session as this table, so its handle is put
        // together from that session's handle and the index stored in the column.
        const int16_t rel_hdl = VazTableCreate(CalcRltnHdl(GetSessionHandle(cursor.DFNo()), column->LinkedRltnIdx),
                                               u"RelTable_Access");
        if (rel_hdl <= 0) return rel_hdl;
        TVazCursor* rel_cursor = GetTableCursor(rel_hdl);
        TVazRelation* rel_table = rel_cursor->Relation();
        TVazIndexFile* link_index = rel_table->GetIndexFile(column->LinkIndexNo);
        // The rows of this record: the link index bounded by its first key.
        std::vector<uint8_t> bound(static_cast<size_t>(std::max(rel_table->RecordSize(), 1)), 0);
        // The link index has to be in force before the range is set, because the range is
        // expressed in that index's keys. A missing index file skips both steps and leads to the
        // clean-up below.
        int16_t result = link_index != nullptr ? rel_cursor->SetIndex(link_index->Name(), false)
                                               : Code(vrcIndexDoesNotExist);
        if (result >= 0 && rel_table->ColumnCount() >= 1) {
          WriteLinkColumn(*rel_table, bound.data(), 1, record_id);
          // The same buffer serves as lower and upper bound, which leaves just the rows whose
          // first key equals the record id.
          result = rel_cursor->SetUserRange(bound.data(), bound.data(), 1, 1);
        }
        if (result < 0) {
          // The handle was opened here and the caller never learns of it, so it must be closed
          // before the error is returned. No map entry has been made for it yet.
          VazTableDelete(rel_hdl);
          return result;
        }
        {
          std::lock_guard lock(RelTableLock());
          // Entered only once the handle is fully set up. From here on VazTableAppend on rel_hdl
          // links its new rows to the current record of table_hdl.
          RelTablePrimaries()[rel_hdl] = table_hdl;
        }
        // The answer is ignored on purpose of the contract: a record without any linked rows is no
        // failure, and the caller still gets a handle to append to.
        rel_cursor->First();
        return rel_hdl;
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableCreateRelTable(table_hdl, record_buf, field_name); });
}

int16_t VazTableGetRltnName(int16_t table_hdl, std::u16string& rltn_name, int32_t max_len, bool full_name) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) { return VazRltnGetName(cursor.DFNo(), rltn_name, max_len, full_name); },
      [&](IVazRemoteSession& remote) { return remote.VazTableGetRltnName(table_hdl, rltn_name, max_len, full_name); });
}

int16_t VazTableGetRltnVersion(int16_t table_hdl) {
  return TableOp(
      table_hdl, Code(vrcEngineError), [](TVazCursor& cursor) { return cursor.Relation()->Level(); },
      [&](IVazRemoteSession& remote) { return remote.VazTableGetRltnVersion(table_hdl); });
}

// ---- columns and state -----------------------------------------------------------------

int16_t VazTableGetNumFields(int16_t table_hdl) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [](TVazCursor& cursor) { return static_cast<int16_t>(cursor.GetCountFields()); },
      [&](IVazRemoteSession& remote) { return remote.VazTableGetNumFields(table_hdl); });
}

int16_t VazTableGetFieldSpec(int16_t table_hdl, int16_t field_no, TVazFieldSpec& field_spec) {
  return TableOp(
      table_hdl, Code(vrcEngineError), [&](TVazCursor& cursor) { return cursor.GetFieldSpec(field_no, field_spec); },
      [&](IVazRemoteSession& remote) { return remote.VazTableGetFieldSpec(table_hdl, field_no, field_spec); });
}

int16_t VazTableGetFieldNo(int16_t table_hdl, const std::u16string& name) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        // A qualified name such as u"A.B" is not resolved and answers 0, the same as an unknown
        // column. Field numbers start at 1, so 0 is free for this, and a negative result of
        // FindColumn is raised to 0 as well.
        if (name.find(u'.') != std::u16string::npos || cursor.Relation() == nullptr) return 0;
        return std::max<int16_t>(cursor.Relation()->FindColumn(name, true), 0);
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableGetFieldNo(table_hdl, name); });
}

int16_t VazTableGetRecordSize(int16_t table_hdl) {
  return GenericOp(table_hdl, kReqRecordSize,
                   [](TVazCursor& cursor) { return static_cast<int16_t>(cursor.GetRecordSize()); });
}

int16_t VazTableCanModify(int16_t table_hdl) {
  return GenericOp(table_hdl, kReqCanModify, [](TVazCursor& cursor) -> int16_t { return cursor.CanModify() ? 1 : 0; });
}

int16_t VazTableGetEnumValue(int16_t table_hdl, int16_t field_no, const std::u16string& enum_str) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) { return static_cast<int16_t>(cursor.GetEnumValue(field_no, enum_str)); },
      [&](IVazRemoteSession& remote) { return remote.VazTableGetEnumValue(table_hdl, field_no, enum_str); });
}

// Tells what orders the cursor at the moment: a fixed word for record number or bookmark order, or
// the name of the index. Any other access, or an index without a file object, gives an empty text
// and still the result 0.
int16_t VazTableGetAccess(int16_t table_hdl, std::u16string& access_name, int32_t text_len) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        const TVazAccessor& accessor = cursor.Accessor();
        std::u16string name;
        switch (accessor.AccessType()) {
          case tatRecordNo:
            name = u"Nummer";
            break;
          case tatBookmarks:
            name = u"Markierung";
            break;
          case tatIndex:
            if (TVazIndexFile* file = cursor.Relation()->GetIndexFile(accessor.CurrentIndexNo())) name = file->Name();
            break;
          default:
            break;
        }
        // The text is cut to the caller's length, so a long index name may come back shortened
        // without a sign of it in the result.
        access_name = CutText(name, text_len);
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableGetAccess(table_hdl, access_name, text_len); });
}

int16_t VazTableGetUsage(int16_t table_hdl, TVazTableUsage& table_usage) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        // Usage figures come from a base table only. For any other kind of relation the cast gives
        // null and the caller gets vrcInvalidRelationHandle.
        auto* table = dynamic_cast<TVazBaseTable*>(cursor.Relation());
        if (table == nullptr) return Code(vrcInvalidRelationHandle);
        return table->GetUsage(table_usage);
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableGetUsage(table_hdl, table_usage); });
}

// ---- navigation ---------------------------------------------------------------------------

int32_t VazTableFirst(int16_t table_hdl) {
  return GenericOp<int32_t>(table_hdl, kReqFirst, [](TVazCursor& cursor) { return cursor.First(); });
}

int32_t VazTableLast(int16_t table_hdl) {
  return GenericOp<int32_t>(table_hdl, kReqLast, [](TVazCursor& cursor) { return cursor.Last(); });
}

int32_t VazTableMoveBy(int16_t table_hdl, int32_t delta) {
  return TableOp<int32_t>(
      table_hdl, Code(vrcEngineError), [&](TVazCursor& cursor) { return cursor.MoveBy(delta); },
      [&](IVazRemoteSession& remote) { return remote.VazTableMoveBy(table_hdl, delta); });
}

int32_t VazTableGetRecNo(int16_t table_hdl) {
  return GenericOp<int32_t>(table_hdl, kReqRecordNo, [](TVazCursor& cursor) { return cursor.RecordNo(); });
}

int32_t VazTableSetRecNo(int16_t table_hdl, int32_t rec_no) {
  return TableOp<int32_t>(
      table_hdl, Code(vrcEngineError), [&](TVazCursor& cursor) { return cursor.SetRecordNo(rec_no); },
      [&](IVazRemoteSession& remote) { return remote.VazTableSetRecNo(table_hdl, rec_no); });
}

int32_t VazTableGetRowCount(int16_t table_hdl) {
  return GenericOp<int32_t>(table_hdl, kReqRowCount, [](TVazCursor& cursor) { return cursor.RowCount(); });
}

int32_t VazTableGetSequenceNo(int16_t table_hdl) {
  return GenericOp<int32_t>(table_hdl, kReqSequenceNo, [](TVazCursor& cursor) { return cursor.GetSequenceNo(); });
}

int32_t VazTableSetSequenceNo(int16_t table_hdl, int32_t sequence_no) {
  return TableOp<int32_t>(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) {
        // A position past the end lands on the last record: the answer is
        // where the cursor stands, so that a caller sees it missed.
        const int32_t result = cursor.SetSequenceNo(sequence_no);
        const int32_t count = cursor.RowCount();
        // With 10 rows, a successful move to 25 answers 10, while a move to 7 answers what the
        // cursor returned. A failed move, or a row count below 0, leaves the cursor's result
        // unchanged.
        return result > 0 && count >= 0 && sequence_no > count ? count : result;
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableSetSequenceNo(table_hdl, sequence_no); });
}

int16_t VazTableIsSequenced(int16_t table_hdl) {
  return GenericOp(table_hdl, kReqIsSequenced,
                   [](TVazCursor& cursor) -> int16_t { return cursor.IsSequenced() ? 1 : 0; });
}

// Answers 0 when the first bookmark comes before the second, 1 when they are level and 2 when it
// comes after. The order is the one the cursor uses now, so the same pair can compare differently
// after a change of index.
int16_t VazTableCompareBookmarks(int16_t table_hdl, const std::u16string& index_name, int32_t bookmark1,
                                 int32_t bookmark2) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        auto order = [](auto first, auto second) -> int16_t { return first < second ? 0 : first == second ? 1 : 2; };
        TVazAccessor& accessor = cursor.Accessor();
        switch (accessor.AccessType()) {
          case tatBookmarks:
            // In bookmark order the places within the list count, not the record numbers: if the
            // list holds 9 before 4, then comparing 9 with 4 gives 0.
            return order(accessor.Bookmarks().Find(bookmark1), accessor.Bookmarks().Find(bookmark2));
          case tatRecordNo:
            return order(bookmark1, bookmark2);
          case tatIndex:
            break;
          default:
            return Code(vrcIndexDoesNotExist);
        }
        // The keys of both records decide; the records are read apart from
        // the cursor, whose record stays where it is.
        TVazRelation* relation = cursor.Relation();
        // An empty name stands for the index in use. The name matters only here; in the two orders
        // above it is not looked at.
        const int16_t index_no = index_name.empty() ? accessor.CurrentIndexNo() : relation->GetIndexNo(index_name);
        if (index_no < 0) return Code(vrcIndexDoesNotExist);
        const TVazSortDef* index_def = relation->OpenIndexDef(static_cast<TVazIndexNo>(index_no));
        if (index_def == nullptr) return Code(vrcIndexDoesNotExist);
        // One buffer serves both records. The second read overwrites the first record, so key1 has
        // to be complete before it.
        std::vector<uint8_t> record(static_cast<size_t>(std::max(cursor.GetRecordSize(), 1)));
        TVazLongIndexInfo key1;
        TVazLongIndexInfo key2;
        // A record that cannot be read, or that yields no key, sorts to the front: 0 if it is the
        // first one, 2 if it is the second. With both unreadable the first test decides and the
        // answer is 0.
        if (relation->ReadRecord(bookmark1, record.data()) < 0 ||
            relation->CalcIndexInfo(record.data(), *index_def, 0, key1) < 0)
          return 0;
        if (relation->ReadRecord(bookmark2, record.data()) < 0 ||
            relation->CalcIndexInfo(record.data(), *index_def, 0, key2) < 0)
          return 2;
        bool unique = true;
        // A less-than test in each direction is needed to find equality: if neither key is less
        // than the other, they are level and the answer is 1.
        if (relation->IndexLess(&key1, &key2, unique, TStrCmpOptions{}, *index_def)) return 0;
        if (relation->IndexLess(&key2, &key1, unique, TStrCmpOptions{}, *index_def)) return 2;
        return 1;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazTableCompareBookmarks(table_hdl, index_name, bookmark1, bookmark2);
      });
}

int16_t VazTableRefresh(int16_t table_hdl, bool check_net) {
  return TableOp(
      table_hdl, Code(vrcEngineError), [&](TVazCursor& cursor) { return cursor.Refresh(check_net); },
      [&](IVazRemoteSession& remote) { return remote.VazTableRefresh(table_hdl, check_net); });
}

// ---- order and range --------------------------------------------------------------------

int16_t VazTableSetIndex(int16_t table_hdl, const std::u16string& index_name, bool reverse) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) { return OrderResult(cursor.SetIndex(index_name, reverse), vrcIndexDoesNotExist); },
      [&](IVazRemoteSession& remote) { return remote.VazTableSetIndex(table_hdl, index_name, reverse); });
}

int16_t VazTableSetSortOrder(int16_t table_hdl, const std::u16string& sort_order) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) { return OrderResult(cursor.SetSortOrder(&sort_order), vrcInvalidIndexDefinition); },
      [&](IVazRemoteSession& remote) { return remote.VazTableSetSortOrder(table_hdl, sort_order); });
}

int16_t VazTableClearRange(int16_t table_hdl) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        cursor.ClearUserRange();
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableClearRange(table_hdl); });
}

// ---- records -------------------------------------------------------------------------------

int16_t VazTableGetRecord(int16_t table_hdl, void* buffer, int32_t rec_buf_size) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        // The caller's buffer must hold a whole record.
        const int32_t record_size = cursor.GetRecordSize();
        if (buffer == nullptr || rec_buf_size < record_size) return Code(vrcBufferTooSmall);
        // The cursor's own size is passed on, not the caller's, so a larger buffer is accepted and
        // only one record's length is asked for.
        return cursor.GetRecord(buffer, record_size);
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableGetRecord(table_hdl, buffer, rec_buf_size); });
}

int16_t VazTableSetRecord(int16_t table_hdl, const void* buffer, int32_t rec_buf_size) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        // SetRecord is given no length and has to rely on a whole record being there, so the size
        // is tested here.
        if (buffer == nullptr || rec_buf_size < cursor.GetRecordSize()) return Code(vrcBufferTooSmall);
        return cursor.SetRecord(buffer);
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableSetRecord(table_hdl, buffer, rec_buf_size); });
}

int16_t VazTableAppend(int16_t table_hdl) {
  return GenericOp(table_hdl, kReqAppend, [&](TVazCursor& cursor) {
    // A primary handle held by the cursor itself goes first; the map of relation tables is asked
    // only when there is none. With neither, the record is appended without a link.
    int16_t primary = cursor.PrimHdl();
    if (primary == 0) primary = RelTablePrimary(table_hdl);
    return primary != 0 ? cursor.AppendLinked(primary) : cursor.Append();
  });
}

int16_t VazTableAppendDuplicate(int16_t table_hdl) {
  return TableOp(
      table_hdl, Code(vrcEngineError), [](TVazCursor& cursor) { return cursor.AppendDuplicate(); },
      [&](IVazRemoteSession& remote) { return remote.VazTableAppendDuplicate(table_hdl); });
}

int16_t VazTableAppendLinked(int16_t linked_hdl, int16_t primary_hdl) {
  return TableOp(
      linked_hdl, Code(vrcEngineError), [&](TVazCursor& cursor) { return cursor.AppendLinked(primary_hdl); },
      [&](IVazRemoteSession& remote) { return remote.VazTableAppendLinked(linked_hdl, primary_hdl); });
}

int16_t VazTableAppendConfirm(int16_t table_hdl) {
  return GenericOp(table_hdl, kReqAppendConfirm, [](TVazCursor& cursor) { return cursor.AppendConfirm(); });
}

int16_t VazTableAppendCancel(int16_t table_hdl) {
  return GenericOp(table_hdl, kReqAppendCancel, [](TVazCursor& cursor) { return cursor.AppendCancel(); });
}

// The plain edit is the held variant without a held record. The flag has to be supplied but
// carries nothing here.
int16_t VazTableEdit(int16_t table_hdl) {
  bool held_is_current = false;
  return VazTableEditHeld(table_hdl, nullptr, 0, held_is_current);
}

// Starts the edit and tells whether the caller's copy of the record still matches the one now
// being edited, which can save a fetch. False only means not confirmed: it is also the answer for
// a failed edit, a missing or too small buffer and a remote table, whose request does not carry
// the copy. The caller must then fetch the record.
int16_t VazTableEditHeld(int16_t table_hdl, const void* held, int32_t rec_buf_size, bool& held_is_current) {
  held_is_current = false;
  return GenericOp(table_hdl, kReqEdit, [&](TVazCursor& cursor) -> int16_t {
    const int16_t result = cursor.Edit();
    // The fetch copies the accessor's record size into a buffer at least
    // that large.
    const int32_t record_size = cursor.Accessor().RecordSize();
    // The comparison comes after Edit because it is the record as held by the edit that counts,
    // and it is skipped if the edit failed.
    if (result >= 0 && held != nullptr && rec_buf_size >= record_size)
      held_is_current = cursor.HoldsEditedRecord(held, record_size);
    return result;
  });
}

int16_t VazTableEditConfirm(int16_t table_hdl) {
  return GenericOp(table_hdl, kReqEditConfirm, [](TVazCursor& cursor) { return cursor.EditConfirm(); });
}

int16_t VazTableEditCancel(int16_t table_hdl) {
  return GenericOp(table_hdl, kReqEditCancel, [](TVazCursor& cursor) { return cursor.EditCancel(); });
}

int16_t VazTableDeleteRecord(int16_t table_hdl) {
  return GenericOp(table_hdl, kReqDeleteRecord, [](TVazCursor& cursor) { return cursor.DeleteRecord(); });
}

int16_t VazTableEmpty(int16_t table_hdl) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        // Tested first, since ClearDat is called on the relation and not through the cursor.
        if (!cursor.CanModify()) return Code(vrcTableReadOnly);
        TVazRelation* relation = cursor.Relation();
        const int32_t result = relation->ClearDat();
        if (result >= 0) return 0;
        // ClearDat answers with a negated message code, while the last error takes it positive:
        // -104 is stored as 104 together with the table's name. The caller itself sees only
        // vrcEngineError.
        cursor.Session()->Services()->SetLastError(static_cast<int16_t>(-result), relation->Name());
        return Code(vrcEngineError);
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableEmpty(table_hdl); });
}

// Adds, changes or removes one pair of a relation table, depending on which ids are given. For
// primary record 7, old 0 and new 12 add (7, 12); old 12 and new 15 turn it into (7, 15); old 15
// and new 0 delete it. Equal ids leave the table untouched and answer 0 before anything is tested.
int16_t VazTableChangeRelEntry(int16_t table_hdl, int32_t prim_auto_no, int32_t old_auto_no, int32_t new_auto_no) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        if (old_auto_no == new_auto_no) return 0;
        TVazRelation* relation = cursor.Relation();
        // Only a relation table holds pairs of record ids, keyed by the
        // first in index 0; any other table's records and keys are not
        // laid out so.
        if (!relation->IsRelFile) return Code(vrcNotInThisContext);
        // Columns 1 and 2 are read and written below without a further test, so both must exist.
        if (relation->ColumnCount() < 2) return Code(vrcUnknownColumn);
        std::vector<uint8_t> record(static_cast<size_t>(std::max(relation->RecordSize(), 1)), 0);
        // No old id means there is nothing to search for: a new row is built from an initialized
        // record and appended.
        if (old_auto_no <= 0) {
          relation->InitRecord(record.data(), false);
          WriteLinkColumn(*relation, record.data(), 1, prim_auto_no);
          WriteLinkColumn(*relation, record.data(), 2, new_auto_no);
          return relation->AppendRecord(record.data(), nullptr) < 0 ? Code(vrcCannotWriteRecord) : 0;
        }
        // The entries of the primary record, in the order of index 0.
        TVazIndexFile* index = relation->CheckIndexOpen(0, true) ? relation->GetIndexFile(0) : nullptr;
        if (index == nullptr) return Code(vrcIndexDoesNotExist);
        // The search entry holds the record number in bytes 0 to 3 and the primary id in bytes 4
        // to 7, so an entry shorter than 8 bytes could not take both copies.
        if (index->IndSize() < 8) return Code(vrcNotInThisContext);
        int32_t found = 0;
        // The read lock keeps the index and the records steady during the search. Every path from
        // here must reach EndRead, which is why the loop leaves by break and never by return.
        if (relation->WaitRead() < 0) return Code(vrcAccessNotPossible);
        uint8_t* entry = index->GetWorkInfo(0);
        // The work buffer may hold an earlier entry, so it is cleared first. The search then
        // starts from record number 0 with the wanted primary id as key.
        std::fill(entry, entry + index->IndSize(), uint8_t{0});
        std::memcpy(entry + 4, &prim_auto_no, 4);
        // Walks on from the entry found as long as the index answers 0 and no match has been seen.
        for (int16_t r = index->Suche_Index(entry); r == 0 && found == 0; r = index->Naechster_Index(entry)) {
          int32_t record_no = 0, primary = 0;
          std::memcpy(&record_no, entry, 4);
          std::memcpy(&primary, entry + 4, 4);
          // Entries are in order of the primary id, so the first one with another id ends the
          // group. A record number below 1 is not a record and ends the walk too.
          if (primary != prim_auto_no || record_no < 1) break;
          if (relation->ReadRecord(record_no, record.data()) == 0 &&
              ReadLinkColumn(*relation, record.data(), 2) == old_auto_no)
            found = record_no;
        }
        // Released before the change, so that the replacement or deletion does not run under this
        // function's own read lock.
        relation->EndRead();
        if (found == 0) return Code(vrcRecordDoesNotExist);
        if (new_auto_no > 0) {
          // The new content starts as a full copy, so columns beyond the linked id keep their
          // values. ReplaceRecord gets both the new and the old state of the row.
          std::vector<uint8_t> changed = record;
          WriteLinkColumn(*relation, changed.data(), 2, new_auto_no);
          return relation->ReplaceRecord(changed.data(), record.data(), nullptr, found) < 0
                     ? Code(vrcCannotWriteRecord)
                     : 0;
        }
        // The deletion works on the accessor's current record, so the cursor's accessor is first
        // moved to the row found. Unlike the other two cases, this one changes where the accessor
        // stands.
        TVazAccessor& accessor = cursor.Accessor();
        if (accessor.GotoRecord(found) < 0) return Code(vrcRecordDoesNotExist);
        return accessor.DeleteRecord() < 0 ? Code(vrcCannotDeleteRecord) : 0;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazTableChangeRelEntry(table_hdl, prim_auto_no, old_auto_no, new_auto_no);
      });
}

int32_t VazTableGetAutoNo(int16_t table_hdl) {
  return TableOp<int32_t>(
      table_hdl, Code(vrcEngineError),
      [](TVazCursor& cursor) -> int32_t {
        // A table without record ids answers 0, and so does a negative id below; a caller can
        // therefore take any value above 0 as a real id.
        if (!cursor.Relation()->HasRecordId()) return 0;
        const int32_t record_id = cursor.Accessor().GetRecordId();
        return std::max(record_id, 0);
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableGetAutoNo(table_hdl); });
}

int16_t VazTableSetAutoNo(int16_t table_hdl, int32_t auto_no) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        if (dynamic_cast<TVazBaseTable*>(cursor.Relation()) == nullptr) return Code(vrcInvalidTableHandle);
        // On a base table without record ids nothing is set, and the answer is still 0.
        if (cursor.Relation()->HasRecordId()) cursor.Accessor().SetRecordId(auto_no);
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableSetAutoNo(table_hdl, auto_no); });
}

int16_t VazTableSetNextRecordId(int16_t table_hdl, int16_t field_no, int32_t record_id) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        auto* table = dynamic_cast<TVazBaseTable*>(cursor.Relation());
        if (table == nullptr) return Code(vrcInvalidRelationHandle);
        return table->SetNextRecordId(record_id);
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableSetNextRecordId(table_hdl, field_no, record_id); });
}

int16_t VazTableGetLinkInfo1(int16_t table_hdl, int16_t field_no, int32_t record_id, std::u16string& link_info,
                             int32_t max_len) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        std::u16string text;
        const int16_t result = cursor.GetLinkInfo(field_no, record_id, text);
        // The caller's text is assigned only on success. After any other result it keeps its
        // former content, so the result must be looked at first.
        if (result == 0) link_info = CutText(text, max_len);
        return result;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazTableGetLinkInfo1(table_hdl, field_no, record_id, link_info, max_len);
      });
}

int32_t VazTableFindLinkedRecordId(int16_t table_hdl, int16_t field_no, const std::u16string& id_info,
                                   int16_t& match_kind) {
  return TableOp<int32_t>(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) { return cursor.FindLinkedRecordId(field_no, id_info, match_kind); },
      [&](IVazRemoteSession& remote) {
        return remote.VazTableFindLinkedRecordId(table_hdl, field_no, id_info, match_kind);
      });
}

// ---- locks ---------------------------------------------------------------------------------

int16_t VazTableLock(int16_t table_hdl, int16_t lock_type, int32_t time_out) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        TVazRelation* relation = cursor.Relation();
        int16_t result = 0;
        if (lock_type == kReadLock)
          result = time_out != 0 ? relation->WaitRead() : relation->CheckRead();
        else
          result = time_out != 0 ? relation->WaitWrite() : relation->CheckWrite();
        return result != 0 ? Code(vrcTableLocked) : 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableLock(table_hdl, lock_type, time_out); });
}

// The counts are tested so that a lock is ended only if the relation holds one. An unlock with no
// lock held changes nothing and answers 0.
int16_t VazTableUnlock(int16_t table_hdl, int16_t lock_type) {
  return TableOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        TVazRelation* relation = cursor.Relation();
        if (lock_type == kReadLock && relation->CountReadLocks() > 0)
          relation->EndRead();
        else if (relation->CountWriteLocks() > 0)
          relation->EndWrite();
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableUnlock(table_hdl, lock_type); });
}

}  // namespace vaz::components
