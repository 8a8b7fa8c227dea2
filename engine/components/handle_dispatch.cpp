/*
 * Handles are sorted into local, remote or invalid so that callers know which side serves an
 * operation. Sessions come from the session list; relations, tables and statements are judged by
 * their number and, when local, by a lookup in their registry. The table lookup goes through a
 * replaceable interface whose default is the catalog's cursor table.
 */
#include "engine/components/handle_dispatch.h"

#include "engine/catalog/table_handles.h"
#include "engine/components/statement_list.h"
#include "engine/storage/relation_registry.h"
#include "engine/storage/session.h"

namespace vaz::components {

namespace {
// The catalog's table of cursors, the seam's default.
class TCursorTableHandles : public IVazTableHandles {
 public:
  // The vaz:: qualifier is needed: the bare name would find this method and call itself without
  // end.
  bool IsValidTableHdl(int16_t table_hdl) override { return vaz::IsValidTableHdl(table_hdl); }
  int16_t GetTableSessionHdl(int16_t table_hdl) override { return vaz::GetTableSessionHdl(table_hdl); }
  void ClearTableHandles() override { InitTableHandles(); }
  void DeleteTableHandle(int16_t table_hdl) override { CloseTableHandle(table_hdl); }
};
TCursorTableHandles g_cursor_table;
IVazTableHandles* g_table_handles = &g_cursor_table;

// Every operation passes here: one look under the list's lock.
TVazSession* SessionOrNil(int16_t sess_hdl) { return FindSession(sess_hdl); }
}  // namespace

bool handle_dispatch_detail::g_catalog_table_handles = true;

void SetTableHandles(IVazTableHandles* handles) {
  g_table_handles = handles != nullptr ? handles : &g_cursor_table;
  // This flag mirrors the pointer and starts as true to match its default, so the two must change
  // together.
  handle_dispatch_detail::g_catalog_table_handles = g_table_handles == &g_cursor_table;
}
IVazTableHandles* TableHandles() { return g_table_handles; }

IVazRemoteSession* FindRemoteSession(int16_t sess_hdl) {
  return dynamic_cast<IVazRemoteSession*>(SessionOrNil(sess_hdl));
}

THandleKind GetSessionKind(int16_t sess_hdl) {
  TVazSession* session = SessionOrNil(sess_hdl);
  if (session == nullptr) return THandleKind::hkInvalid;
  return session->AsLocalSession() != nullptr ? THandleKind::hkLocal : THandleKind::hkRemote;
}

THandleKind GetRelationKind(int16_t rltn_hdl) {
  const int16_t sess_hdl = GetSessionHandle(rltn_hdl);
  if (!ValidSessionHdl(sess_hdl)) return THandleKind::hkInvalid;
  // A valid session that is not local makes the relation remote without checking that the relation
  // exists there.
  if (FindLocalSessionOrNil(sess_hdl) == nullptr) return THandleKind::hkRemote;
  if (RelationList() != nullptr && RelationList()->GetRelation(rltn_hdl) != nullptr) return THandleKind::hkLocal;
  return THandleKind::hkInvalid;
}

THandleKind GetTableKind(int16_t table_hdl) {
  // The quotient is the session: 515 / 256 = 2, so the handle belongs to session 2. Numbers from 1
  // to 255 are local.
  if (table_hdl >= 256)
    return FindRemoteSession(static_cast<int16_t>(table_hdl / 256)) != nullptr ? THandleKind::hkRemote
                                                                               : THandleKind::hkInvalid;
  if (table_hdl >= 1 && g_table_handles != nullptr && g_table_handles->IsValidTableHdl(table_hdl))
    return THandleKind::hkLocal;
  return THandleKind::hkInvalid;
}

THandleKind GetStatementKind(int16_t stmt_hdl) {
  // Decided by the number alone; unlike for tables, the remote session is not looked up.
  if (stmt_hdl >= 256) return THandleKind::hkRemote;
  if (stmt_hdl >= 1 && StatementList() != nullptr && StatementList()->Get(stmt_hdl) != nullptr)
    return THandleKind::hkLocal;
  return THandleKind::hkInvalid;
}

void RecordForeignException(TVazServices* services, std::string_view what_utf8) noexcept {
  if (services == nullptr) return;
  // An exception leaving a noexcept function would end the process, so a failure to record the
  // error is dropped.
  try {
    services->SetLastError(123, FormatArg(what_utf8));
  } catch (...) {
  }
}

}  // namespace vaz::components
