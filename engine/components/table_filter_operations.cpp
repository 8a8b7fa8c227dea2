#include "engine/components/table_filter_operations.h"

#include <string>

#include "engine/catalog/cursor.h"
#include "engine/components/table_dispatch.h"
#include "engine/foundation/calculation.h"

namespace vaz::components {

namespace {

using enum TVazResultCode;

// The server does not offer these operations yet.
template <typename R = int16_t>
auto NotOffered() {
  return [](IVazRemoteSession&) -> R { return IVazRemoteSession::NotYetImplemented(); };
}

// The cursor's progress form of an interface progress function (none
// stays none).
TVazCursorProgressFunc CursorProgress(TVazProgressFunc progress_func) {
  if (progress_func == nullptr) return {};
  return [progress_func](int32_t done, int32_t total) { return progress_func(done, total); };
}

}  // namespace

int16_t VazTableSetSQLFilter(int16_t table_hdl, const std::u16string& sql_filter, int16_t mode, bool background) {
  return CursorOp(
      table_hdl, Code(vrcInvalidSearchCondition),
      [&](TVazCursor& cursor) -> int16_t {
        cursor.SetUserSqlFilter(sql_filter.empty() ? nullptr : &sql_filter, tesVivedSQL, mode, background);
        return 0;
      },
      NotOffered());
}

int16_t VazTableActivateFilter(int16_t table_hdl, bool active) {
  return CursorOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        if (active) return cursor.ActivateFilter();
        cursor.DeactivateFilter();
        return 0;
      },
      NotOffered());
}

int16_t VazTableSetWordFilter(int16_t table_hdl, const std::u16string&, const std::u16string& words, int16_t mode) {
  return CursorOp(
      table_hdl, Code(vrcInvalidSearchCondition),
      [&](TVazCursor& cursor) -> int16_t {
        cursor.SetWordFilter(words, mode, cursor.ActiveFilterKind() == tfkNone);
        return 0;
      },
      NotOffered());
}

int32_t VazTableMarkFullText(int16_t table_hdl, const TVazFullTextSearch& search, bool, TVazProgressFunc) {
  std::u16string words(search.Expression, std::size(search.Expression));
  words.resize(words.find(u'\0') == std::u16string::npos ? words.size() : words.find(u'\0'));
  return VazTableSetWordFilter(table_hdl, {}, words, 1);
}

// ---- the selection -----------------------------------------------------------------------

int16_t VazTableAddMark(int16_t table_hdl, int32_t record_no) {
  return CursorOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        cursor.AddMark(record_no);
        return 0;
      },
      [](IVazRemoteSession&) -> int16_t { return 0; });
}

int16_t VazTableRemoveMark(int16_t table_hdl, int32_t record_no) {
  return CursorOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        cursor.RemoveMark(record_no);
        return 0;
      },
      [](IVazRemoteSession&) -> int16_t { return 0; });
}

int16_t VazTableIsMarked(int16_t table_hdl, int32_t record_no) {
  return CursorOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t { return cursor.IsMarked(record_no) ? 1 : 0; }, NotOffered());
}

int16_t VazTableUnmark(int16_t table_hdl) {
  return CursorOp(
      table_hdl, Code(vrcEngineError), [&](TVazCursor& cursor) -> int16_t { return cursor.Unmark(); }, NotOffered());
}

int32_t VazTableGotoMark(int16_t table_hdl, int32_t delta, bool restart) {
  return CursorOp<int32_t>(
      table_hdl, Code(vrcEngineError), [&](TVazCursor& cursor) -> int32_t { return cursor.GotoMark(delta, restart); },
      NotOffered<int32_t>());
}

int16_t VazTableDeleteMarkedRecs(int16_t table_hdl, TVazProgressFunc progress_func, bool do_trans) {
  return CursorOp(
      table_hdl, Code(vrcEngineError),
      [&](TVazCursor& cursor) -> int16_t {
        return cursor.DeleteMarkedRecords(CursorProgress(progress_func), do_trans ? 1 : 0);
      },
      NotOffered());
}

int16_t VazTableLocateRec3(int16_t table_hdl, const std::u16string& search_condition, int16_t mode) {
  return CursorOp(
      table_hdl, Code(vrcInvalidSearchCondition),
      [&](TVazCursor& cursor) -> int16_t { return cursor.Locate(search_condition, tesVivedSQL, mode); },
      NotOffered());
}

}  // namespace vaz::components
