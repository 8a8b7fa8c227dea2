/*
 * Runs operations on a table handle either on the local cursor behind it or on the remote session
 * that owns it. Each function hands LocalTableOp two callables, one for each kind of handle, and
 * the checks on buffers stand in the local one, while the remote one mostly passes the arguments
 * on as they came. Two functions differ: the combined step and fetch splits itself into single
 * calls for a remote handle, and the change callback is refused there.
 */
#include "engine/components/component_table_operations.h"

#include "engine/catalog/accessor.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/table_handles.h"
#include "engine/components/table_dispatch.h"
#include "engine/components/result_codes.h"
#include "engine/components/table_operations.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/relation.h"

namespace vaz::components {

namespace {

using enum TVazResultCode;

// A remote handle goes to the method of the same name.
template <typename R = int16_t, typename Local, typename Remote>
R LocalTableOp(int16_t table_hdl, Local&& local, Remote&& remote) {
  // R is int16_t unless the caller names it. The operations with 32-bit results name int32_t so
  // that a move count or a size is not narrowed on the way out.
  return CursorOp<R>(table_hdl, Code(vrcEngineError), std::forward<Local>(local), std::forward<Remote>(remote));
}

}  // namespace

// Carries two outcomes: the return value belongs to the move, fetch_result to the fetch. If the
// move fails or buffer is null, fetch_result and rec_no keep the caller's values, so they may be
// read only after a move of 0 or above with a buffer. delta counts only when step is neither First
// nor Last.
int32_t VazTableStepAndGetRecord(int16_t table_hdl, TVazStep step, int32_t delta, void* buffer, int32_t rec_buf_size,
                                 int16_t& fetch_result, int32_t& rec_no) {
  int32_t moved = 0;
  bool did_move = false;
  bool remote = false;
  const int32_t result = LocalTableOp<int32_t>(
      table_hdl,
      [&](TVazCursor& cursor) -> int32_t {
        moved = step == TVazStep::First  ? cursor.First()
                : step == TVazStep::Last ? cursor.Last()
                                         : cursor.MoveBy(delta);
        // Set only once the move has returned. If the move itself raises, this stays false and the
        // error is returned as the result of the move, not of the fetch.
        did_move = true;
        if (moved < 0 || buffer == nullptr) return moved;
        // The caller's buffer must hold a whole record (of the size the
        // accessor's own buffers have).
        const int32_t record_size = cursor.Accessor().RecordSize();
        // A buffer that is too small does not undo the move: the cursor stays on the new record,
        // rec_no is still filled in and the move's result is returned.
        fetch_result = rec_buf_size < record_size ? Code(vrcBufferTooSmall) : cursor.GetRecord(buffer, record_size);
        rec_no = cursor.RecordNo();
        return moved;
      },
      [&](IVazRemoteSession&) -> int32_t {
        // The 0 returned here is only a filler. The flag sends control to the single calls below,
        // which take the table handle themselves.
        remote = true;
        return 0;
      });
  if (remote) {
    // A remote handle answers the three operations one by one.
    moved = step == TVazStep::First  ? VazTableFirst(table_hdl)
            : step == TVazStep::Last ? VazTableLast(table_hdl)
                                     : VazTableMoveBy(table_hdl, delta);
    if (moved >= 0 && buffer != nullptr) {
      fetch_result = VazTableGetRecord(table_hdl, buffer, rec_buf_size);
      rec_no = VazTableGetRecNo(table_hdl);
    }
    return moved;
  }
  // The move answered and the fetch raised: the fetch's code.
  if (did_move && moved >= 0 && result < 0) {
    // The local callable returns moved, so a negative result beside a good move can only come from
    // a failure after it. If MoveBy gave 3 and GetRecord raised, the caller gets 3 with the error
    // in fetch_result, and rec_no is left as it was.
    fetch_result = static_cast<int16_t>(result);
    return moved;
  }
  // Reached after a complete local step, after a failed move, or when no cursor was run for the
  // handle.
  return result;
}

// Builds a key from the caller's record and searches the named index with its first item_count
// levels. No size is passed, so record_buffer must be laid out like a record of this table and
// reach over the indexed columns.
int32_t VazTableLocateRec2(int16_t table_hdl, const std::u16string& index_name, const void* record_buffer,
                           int32_t item_count, bool& exact) {
  return LocalTableOp<int32_t>(table_hdl, [&](TVazCursor& cursor) -> int32_t {
    if (record_buffer == nullptr) return Code(vrcBufferTooSmall);
    TVazRelation* relation = cursor.Relation();
    const int16_t index_no = cursor.IndexNoOf(index_name);
    if (index_no < 0) return Code(vrcIndexDoesNotExist);
    const TVazSortDef* index_def = relation->OpenIndexDef(static_cast<TVazIndexNo>(index_no));
    if (index_def == nullptr) return Code(vrcIndexDoesNotExist);
    // The key has no more parts than the index has levels: a count of 5 on an index of three
    // levels becomes 3. Smaller counts pass unchanged, and the remote call gets the caller's own
    // count.
    if (item_count > index_def->LevelCount) item_count = index_def->LevelCount;
    TVazLongIndexInfo key;
    // A negative code from the key calculation is replaced by the general engine error.
    if (relation->CalcIndexInfo(record_buffer, *index_def, 1, key) < 0) return Code(vrcEngineError);
    return cursor.Accessor().LocateRecord2(static_cast<TVazIndexNo>(index_no), key, item_count, exact);
  }, [&](IVazRemoteSession& remote) {
    return remote.VazTableLocateRec2(table_hdl, index_name, record_buffer, item_count, exact);
  });
}

// buffer_size stands for both bounds, so each must be at least that long. With records of 40
// bytes, 39 is refused and 40 accepted.
int16_t VazTableSetRange(int16_t table_hdl, const void* range_lower, const void* range_upper, int32_t buffer_size,
                         int32_t field_count_start, int32_t field_count_end) {
  return LocalTableOp(
      table_hdl,
      [&](TVazCursor& cursor) -> int16_t {
        // Each bound is read as a whole record: a missing one, or one
        // shorter than the record, is refused as GetRecord and SetRecord
        // refuse theirs.
        if (range_lower == nullptr || range_upper == nullptr || buffer_size < cursor.GetRecordSize())
          return Code(vrcBufferTooSmall);
        return cursor.SetUserRange(range_lower, range_upper, field_count_start, field_count_end);
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazTableSetRange(table_hdl, range_lower, range_upper, buffer_size, field_count_start,
                                       field_count_end);
      });
}

int16_t VazTableSetOnChange(int16_t table_hdl, TVazTableCallback callback) {
  return LocalTableOp(table_hdl, [&](TVazCursor& cursor) -> int16_t {
    // Null removes the callback. Wrapped in the lambda below, it would look like a valid procedure
    // and fail only when called.
    if (callback == nullptr) {
      cursor.SetOnChangeProc(nullptr);
    } else {
      // callback is captured by value because the cursor keeps the procedure after this function
      // has returned and its parameter is gone.
      cursor.SetOnChangeProc([callback](int16_t catalog_hdl, int16_t hdl, int32_t deleted, int32_t moved) {
        callback(catalog_hdl, hdl, deleted, moved);
      });
    }
    return 0;
  }, [](IVazRemoteSession&) -> int16_t { return Code(vrcInvalidTableHandle); });  // local handles only
}

int16_t VazTableGetDataType(int16_t table_hdl, int16_t field_no) {
  return LocalTableOp(
      table_hdl, [&](TVazCursor& cursor) { return cursor.GetDataType(field_no); },
      [&](IVazRemoteSession& remote) { return remote.VazTableGetDataType(table_hdl, field_no); });
}

int32_t VazTableInitGetBlob(int16_t table_hdl, int16_t field_no, int32_t max_size, int16_t& blob_type) {
  return LocalTableOp<int32_t>(
      table_hdl, [&](TVazCursor& cursor) { return cursor.InitGetBlob(field_no, max_size, blob_type); },
      [&](IVazRemoteSession& remote) { return remote.VazTableInitGetBlob(table_hdl, field_no, max_size, blob_type); });
}

// Takes no field number: the column is the one chosen by an earlier VazTableInitGetBlob on the
// same handle, so that call must come first.
int16_t VazTablePerformGetBlob(int16_t table_hdl, void* blob, int32_t size) {
  return LocalTableOp(
      table_hdl,
      [&](TVazCursor& cursor) -> int16_t {
        if (blob == nullptr && size > 0) return Code(vrcBufferTooSmall);
        return cursor.PerformGetBlob(blob, size);
      },
      [&](IVazRemoteSession& remote) { return remote.VazTablePerformGetBlob(table_hdl, blob, size); });
}

int16_t VazTableSetBlob(int16_t table_hdl, int16_t field_no, const void* blob, int32_t size) {
  return LocalTableOp(
      table_hdl,
      [&](TVazCursor& cursor) -> int16_t {
        // A null blob is refused only with a size above 0. Null with size 0 is valid and reaches
        // the cursor.
        if (blob == nullptr && size > 0) return Code(vrcBufferTooSmall);
        return cursor.SetBlob(field_no, blob, size);
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableSetBlob(table_hdl, field_no, blob, size); });
}

}  // namespace vaz::components
