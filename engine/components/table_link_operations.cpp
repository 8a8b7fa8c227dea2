// The master-detail link of a table handle.
#include "engine/components/remote_session.h"
#include "engine/components/table_dispatch.h"
#include "engine/components/table_operations.h"

namespace vaz::components {
namespace {

// The engine's message of a table that another session holds locked.
constexpr int16_t kErrTableLocked = 104;

}  // namespace

int16_t VazTableLink(int16_t table_hdl, int16_t master_table_hdl, int32_t rec_no, const std::u16string& static_link,
                     const std::u16string& sort_by) {
  return CursorOp(
      table_hdl, Code(TVazResultCode::vrcInvalidEquateJoin),
      [&](TVazCursor& cursor) -> int16_t {
        const int16_t linked = cursor.SetLink(master_table_hdl, rec_no, static_link, sort_by);
        if (linked >= 0) return 0;
        // A link that cannot be made must not stay behind: every rebuild of
        // the cursor would try it again and fail. One kept out by another
        // session's lock stays, with no record listed (without it the cursor
        // would show every master's): a later follow finds the tables free.
        if (linked != -kErrTableLocked) {
          const std::u16string sorting = cursor.Sorting();
          cursor.SetLink(0, 0, u"", sorting);
        }
        return Code(TVazResultCode::vrcInvalidEquateJoin);
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazTableLink(table_hdl, master_table_hdl, rec_no, static_link, sort_by);
      });
}

void UnlinkDetailsOf(int16_t master_table_hdl) {
  for (int16_t table_hdl = 1; table_hdl <= kMaxLocalTableHdl; ++table_hdl) {
    TVazCursor* cursor = GetTableCursor(table_hdl);
    if (cursor != nullptr && table_hdl != master_table_hdl && cursor->ParentTableHdl() == master_table_hdl)
    {
      const std::u16string sorting = cursor->Sorting();
      cursor->SetLink(0, 0, u"", sorting);
    }
  }
}

}  // namespace vaz::components
