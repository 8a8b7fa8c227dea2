// The table family's dispatch with the cursor of a local handle, shared by
// the sources of the table operations.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/catalog/cursor.h"
#include "engine/catalog/table_handles.h"
#include "engine/components/handle_dispatch.h"
#include "engine/components/result_codes.h"

namespace vaz::components {

// `local` receives the cursor of a local handle, `remote` the remote
// session; an EVazEngine gives `engine_failure`.
template <typename R = int16_t, typename Local, typename Remote>
R CursorOp(int16_t table_hdl, R engine_failure, Local&& local, Remote&& remote) {
  // A local handle of the catalog's table names its cursor and, through
  // the cursor's relation, its session: one look at the slot serves the
  // handle's check, the session's and the cursor's (a walk asks every step).
  if (table_hdl >= 1 && table_hdl <= kMaxLocalTableHdl && CatalogTableHandles()) {
    TVazCursor* cursor = GetTableCursor(table_hdl);
    if (cursor == nullptr) return Code(TVazResultCode::vrcInvalidTableHandle);
    IVazLocalSession* session = FindLocalSessionOrNil(GetSessionHandle(cursor->DFNo()));
    if (session == nullptr) return Code(TVazResultCode::vrcInvalidTableHandle);
    // A cursor's operation leaves its session in place: its services are
    // looked for only when the operation raised.
    return InterfaceBorderWith<R>([session] { return session->Services(); }, engine_failure,
                                  [&] { return local(*cursor); });
  }
  return DispatchTable<R>(
      table_hdl, engine_failure,
      [&](IVazLocalSession&, int16_t hdl) -> R {
        TVazCursor* cursor = GetTableCursor(hdl);
        if (cursor == nullptr) return Code(TVazResultCode::vrcInvalidTableHandle);
        return local(*cursor);
      },
      std::forward<Remote>(remote));
}

// The local cursors linked to the cursor of master_table_hdl as its
// details lose the link (before that cursor goes, so that none of them
// follows a handle that is free or another cursor's).
void UnlinkDetailsOf(int16_t master_table_hdl);

}  // namespace vaz::components
