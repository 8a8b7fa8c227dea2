/*
 * Runs search-and-replace and its check by table handle through CursorOp, which takes one action
 * for a local cursor and one for a remote session. Progress is reported for local cursors alone,
 * since the remote request carries no callback.
 */
#include "engine/components/table_replace_operations.h"

#include "engine/components/table_dispatch.h"

namespace vaz::components {

using enum TVazResultCode;

int32_t VazTableReplace(int16_t table_hdl, const std::u16string& selection, const std::u16string& replacement,
                        TVazProgressFunc prog, bool do_trans) {
  return CursorOp<int32_t>(
      table_hdl, Code(vrcCannotExecuteSql),
      [&](TVazCursor& cursor) -> int32_t {
        TVazCursorProgressFunc progress;
        // Without a callback the wrapper stays empty, so no lambda ever calls through a null
        // pointer.
        if (prog != nullptr) progress = [prog](int32_t done, int32_t total) { return prog(done, total); };
        return cursor.SearchAndReplace(selection, replacement, progress, do_trans ? 1 : 0);
      },
      [&](IVazRemoteSession& remote) { return remote.VazTableReplace(table_hdl, selection, replacement, do_trans); });
}

int16_t VazTableCheckReplacement(int16_t table_hdl, const std::u16string& replacement) {
  return CursorOp(
      table_hdl, Code(vrcEngineError), [](TVazCursor&) -> int16_t { return 0; },
      [&](IVazRemoteSession& remote) { return remote.VazTableCheckReplacement(table_hdl, replacement); });
}

}  // namespace vaz::components
