// Handles of the engine interface and how a call finds its object.
//
// Every operation names its object by a 16-bit handle of one of four
// families. From the handle alone the interface decides whether the object
// lives in a local session of this process or on a database server:
//   session    1..100, the slot of the session list; its class decides;
//   relation   (session - 1) * 256 + relation index; its session decides;
//   table      1..255 local (a slot of the table of cursors), 256 and above
//              remote (session * 256 + the server's handle);
//   statement  as table handles, local ones index + 1 of the statement list.
// A handle that names nothing gives the family's invalid-handle code.
//
// The border helper turns whatever the engine raises into a result code:
// an EVazEngine becomes the session's last error and the operation's own
// code, any other exception message 123 with its text and -102. Nothing
// raised by the engine leaves an interface operation.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

#include "engine/components/remote_session.h"
#include "engine/components/result_codes.h"
#include "engine/foundation/services.h"
#include "engine/storage/catalog_services.h"
#include "engine/storage/relation.h"
#include "engine/storage/relation_registry.h"

namespace vaz::components {

enum class THandleKind : int16_t { hkInvalid = -1, hkLocal = 1, hkRemote = 2 };

// What the interface needs of the process-wide table of local cursors: the
// catalog's table unless another one is installed (not owned; tests install
// fakes, nil goes back to the catalog's).
class IVazTableHandles {
 public:
  virtual ~IVazTableHandles() = default;
  // 1 <= table_hdl <= 255 and its slot holds a cursor.
  virtual bool IsValidTableHdl(int16_t table_hdl) = 0;
  // The session handle of the cursor's relation.
  virtual int16_t GetTableSessionHdl(int16_t table_hdl) = 0;
  // Empties every slot (the interface's start-up).
  virtual void ClearTableHandles() = 0;
  // Closes the cursor of a valid handle, frees it and empties its slot.
  virtual void DeleteTableHandle(int16_t table_hdl) = 0;
};
void SetTableHandles(IVazTableHandles* handles);
IVazTableHandles* TableHandles();
namespace handle_dispatch_detail {
// Whether the catalog's own table is the one in use (kept by
// SetTableHandles; here so that the question every table call asks is
// inline).
extern bool g_catalog_table_handles;
}  // namespace handle_dispatch_detail
// Whether the catalog's own table is the one in use.
inline bool CatalogTableHandles() { return handle_dispatch_detail::g_catalog_table_handles; }

// 1 local, 2 remote, -1 nothing (see the header note).
THandleKind GetSessionKind(int16_t sess_hdl);
THandleKind GetRelationKind(int16_t rltn_hdl);
THandleKind GetTableKind(int16_t table_hdl);
THandleKind GetStatementKind(int16_t stmt_hdl);

// The local session in that slot; nil for an empty slot, a handle outside
// the list and a remote session. Every call of the interface asks it.
inline IVazLocalSession* FindLocalSessionOrNil(int16_t sess_hdl) {
  TVazSession* session = FindSession(sess_hdl);
  return session != nullptr ? session->AsLocalSession() : nullptr;
}

// Records an exception other than EVazEngine as engine message 123 with
// its text; without services nothing is recorded.
void RecordForeignException(TVazServices* services, std::string_view what_utf8) noexcept;

// Runs `step` at an interface border: an EVazEngine becomes the last error
// of the services that `services_of()` gives and `engine_failure` is
// returned; any other exception is recorded there as message 123 and -102
// returned. The services are asked for only when the step raised.
template <typename R, typename S, typename F>
R InterfaceBorderWith(S&& services_of, R engine_failure, F&& step) noexcept {
  try {
    return static_cast<R>(step());
  } catch (const EVazEngine& e) {
    if (TVazServices* services = services_of()) {
      try {
        services->SetLastError(e);
      } catch (...) {
      }
    }
    return engine_failure;
  } catch (const std::exception& e) {
    RecordForeignException(services_of(), e.what());
  } catch (...) {
    RecordForeignException(services_of(), "unknown exception");
  }
  return static_cast<R>(Code(TVazResultCode::vrcEngineException));
}
template <typename R, typename F>
R InterfaceBorder(TVazServices* services, R engine_failure, F&& step) noexcept {
  return InterfaceBorderWith<R>([services] { return services; }, engine_failure, std::forward<F>(step));
}

// The call of a dispatched operation on the local session or the remote
// session found for a handle; `invalid` when none was found.
template <typename R, typename F>
R CallLocal(IVazLocalSession* session, R engine_failure, F&& call, R invalid) {
  if (session == nullptr) return invalid;
  return InterfaceBorder<R>(session->Services(), engine_failure, std::forward<F>(call));
}
template <typename R, typename Remote>
R CallRemote(IVazRemoteSession* session, R engine_failure, Remote& remote, R invalid) {
  if (session == nullptr) return invalid;
  return InterfaceBorder<R>(nullptr, engine_failure, [&] { return remote(*session); });
}

// The dispatch of the four families. `local` receives the local objects,
// `remote` the remote session; each runs inside the border helper with
// `engine_failure` as the code for an EVazEngine. A handle that names
// nothing gives `invalid` (the family's code unless an operation differs).
template <typename R, typename Local, typename Remote>
R DispatchSession(int16_t sess_hdl, R engine_failure, Local&& local, Remote&& remote,
                  R invalid = Code(TVazResultCode::vrcInvalidSessionHandle)) {
  switch (GetSessionKind(sess_hdl)) {
    case THandleKind::hkLocal: {
      IVazLocalSession* session = FindLocalSessionOrNil(sess_hdl);
      return CallLocal<R>(session, engine_failure, [&] { return local(*session); }, invalid);
    }
    case THandleKind::hkRemote:
      return CallRemote<R>(FindRemoteSession(sess_hdl), engine_failure, remote, invalid);
    case THandleKind::hkInvalid:
      break;
  }
  return invalid;
}

template <typename R, typename Local, typename Remote>
R DispatchRelation(int16_t rltn_hdl, R engine_failure, Local&& local, Remote&& remote,
                   R invalid = Code(TVazResultCode::vrcInvalidRelationHandle)) {
  const int16_t sess_hdl = GetSessionHandle(rltn_hdl);
  switch (GetRelationKind(rltn_hdl)) {
    case THandleKind::hkLocal: {
      TVazRelation* relation = RelationList() != nullptr ? RelationList()->GetRelation(rltn_hdl) : nullptr;
      IVazLocalSession* session = relation != nullptr ? FindLocalSessionOrNil(sess_hdl) : nullptr;
      return CallLocal<R>(session, engine_failure, [&] { return local(*session, *relation); }, invalid);
    }
    case THandleKind::hkRemote:
      return CallRemote<R>(FindRemoteSession(sess_hdl), engine_failure, remote, invalid);
    case THandleKind::hkInvalid:
      break;
  }
  return invalid;
}

template <typename R, typename Local, typename Remote>
R DispatchTable(int16_t table_hdl, R engine_failure, Local&& local, Remote&& remote,
                R invalid = Code(TVazResultCode::vrcInvalidTableHandle)) {
  switch (GetTableKind(table_hdl)) {
    case THandleKind::hkLocal: {
      IVazLocalSession* session = FindLocalSessionOrNil(TableHandles()->GetTableSessionHdl(table_hdl));
      return CallLocal<R>(session, engine_failure, [&] { return local(*session, table_hdl); }, invalid);
    }
    case THandleKind::hkRemote:
      return CallRemote<R>(FindRemoteSession(static_cast<int16_t>(table_hdl / 256)), engine_failure, remote, invalid);
    case THandleKind::hkInvalid:
      break;
  }
  return invalid;
}

}  // namespace vaz::components
