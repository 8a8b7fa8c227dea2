/*
 * Sets filters and marks on the cursor behind a table handle and searches in it. Each function
 * gives CursorOp two ways to do the same operation: one on the local cursor, one that passes the
 * call to the remote session. CursorOp picks the way by the handle and turns an engine exception
 * into the code named beside the handle. The local ways therefore hold no error handling, and
 * those whose cursor method returns nothing answer 0.
 */
#include "engine/components/table_filter_operations.h"

#include <string>

#include "engine/catalog/cursor.h"
#include "engine/components/table_dispatch.h"
#include "engine/foundation/calculation.h"

namespace vaz::components {

namespace {

using enum TVazResultCode;

// The cursor's progress form of an interface progress function (none
// stays none).
TVazCursorProgressFunc CursorProgress(TVazProgressFunc progress_func) {
  // Wrapping a null pointer would give a function that looks callable and fails at the first
  // report, so an empty one is returned.
  if (progress_func == nullptr) return {};
  return [progress_func](int32_t done, int32_t total) { return progress_func(done, total); };
}

// A word filter on the cursor; the first one also activates it.
int16_t SetWords(TVazCursor& cursor, const std::u16string& words, int16_t mode) {
  // The last argument is worked out before the call: true only while no filter is active. A word
  // filter set over an active filter passes false.
  cursor.SetWordFilter(words, mode, cursor.ActiveFilterKind() == tfkNone);
  return 0;
}

}  // namespace

int16_t VazTableSetSQLFilter(int16_t table_hdl, const std::u16string& sql_filter, int16_t mode, bool background) {
  return CursorOp(
      table_hdl, Code(vrcInvalidSearchCondition),
      [&](TVazCursor& cursor) -> int16_t {
        // An empty text is passed as a null pointer, which stands for no user filter, instead of
        // as a condition without content.
        cursor.SetUserSqlFilter(sql_filter.empty() ? nullptr : &sql_filter, tesVivedSQL, mode, background);
        return 0;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazTableSetSQLFilter(table_hdl, sql_filter, mode, background);
      });
}

int16_t VazTableActivateFilter(int16_t table_hdl, bool active) {
  return CursorOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        // Switching on can fail and returns the cursor's code; switching off has no result, hence
        // the 0.
        if (active) return cursor.ActivateFilter();
        cursor.DeactivateFilter();
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableActivateFilter(table_hdl, active); });
}

int16_t VazTableSetWordFilter(int16_t table_hdl, const std::u16string& fulltext_index_name,
                              const std::u16string& words, int16_t mode) {
  return CursorOp(
      table_hdl, Code(vrcInvalidSearchCondition), [&](TVazCursor& cursor) { return SetWords(cursor, words, mode); },
      [&](IVazRemoteSession& remote) {
        return remote.VazTableSetWordFilter(table_hdl, fulltext_index_name, words, mode);
      });
}

int32_t VazTableMarkFullText(int16_t table_hdl, const TVazFullTextSearch& search, bool and_marks, TVazProgressFunc) {
  // Expression is an array of fixed size that may be filled to its end without a terminator. All
  // of it is copied, then cut at the first null character: "ab", null, "xy" gives "ab", and an
  // array without a null stays whole.
  std::u16string words(search.Expression, std::size(search.Expression));
  words.resize(words.find(u'\0') == std::u16string::npos ? words.size() : words.find(u'\0'));
  return CursorOp<int32_t>(
      table_hdl, Code(vrcInvalidSearchCondition),
      [&](TVazCursor& cursor) -> int32_t { return SetWords(cursor, words, 1); },
      [&](IVazRemoteSession& remote) { return remote.VazTableMarkFullText(table_hdl, search, and_marks); });
}

// ---- the selection -----------------------------------------------------------------------

int16_t VazTableAddMark(int16_t table_hdl, int32_t record_no) {
  return CursorOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        cursor.AddMark(record_no);
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableAddMark(table_hdl, record_no); });
}

int16_t VazTableRemoveMark(int16_t table_hdl, int32_t record_no) {
  return CursorOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        cursor.RemoveMark(record_no);
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableRemoveMark(table_hdl, record_no); });
}

int16_t VazTableIsMarked(int16_t table_hdl, int32_t record_no) {
  return CursorOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t { return cursor.IsMarked(record_no) ? 1 : 0; },
      [&](IVazRemoteSession& remote) { return remote.VazTableIsMarked(table_hdl, record_no); });
}

int16_t VazTableUnmark(int16_t table_hdl) {
  return CursorOp(
      table_hdl, Code(vrcEngineError), [&](TVazCursor& cursor) -> int16_t { return cursor.Unmark(); },
      [&](IVazRemoteSession& remote) { return remote.VazTableUnmark(table_hdl); });
}

int32_t VazTableGotoMark(int16_t table_hdl, int32_t delta, bool restart) {
  // The result type is spelled out because CursorOp's default, int16_t, would cut a larger number.
  return CursorOp<int32_t>(
      table_hdl, Code(vrcEngineError), [&](TVazCursor& cursor) -> int32_t { return cursor.GotoMark(delta, restart); },
      [&](IVazRemoteSession& remote) { return remote.VazTableGotoMark(table_hdl, delta, restart); });
}

int16_t VazTableDeleteMarkedRecs(int16_t table_hdl, TVazProgressFunc progress_func, bool do_trans) {
  return CursorOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        // The progress function serves only the local deletion; the remote call gets do_trans
        // alone.
        return cursor.DeleteMarkedRecords(CursorProgress(progress_func), do_trans ? 1 : 0);
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableDeleteMarkedRecs(table_hdl, do_trans); });
}

int16_t VazTableLocateRec3(int16_t table_hdl, const std::u16string& search_condition, int16_t mode) {
  return CursorOp(
      table_hdl, Code(vrcInvalidSearchCondition),
      [&](TVazCursor& cursor) -> int16_t { return cursor.Locate(search_condition, tesVivedSQL, mode); },
      [&](IVazRemoteSession& remote) { return remote.VazTableLocateRec3(table_hdl, search_condition, mode); });
}

}  // namespace vaz::components
