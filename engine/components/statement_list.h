// The process-wide list of local statements of the engine interface.
//
// Entry i holds the statement of handle i + 1 (owned) together with the
// session it was made in, or is empty. A new statement takes the first empty
// entry, else a new one at the end; handles stay below 256, which belong to
// remote sessions. One lock guards the list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/components/handle_dispatch.h"
#include "engine/foundation/critical_section.h"

namespace vaz::components {

class TVazStatementList {
 public:
  TVazStatementList() = default;
  TVazStatementList(const TVazStatementList&) = delete;
  TVazStatementList& operator=(const TVazStatementList&) = delete;

  // Stores the statement and returns its handle (1..255); -2 ("Out of
  // memory") when 255 statements exist, the statement then being freed.
  int16_t Add(std::unique_ptr<TObject> statement, int16_t sess_hdl);
  // Frees the statement and empties its entry; nothing for a handle without
  // one.
  void Delete(int16_t stmt_hdl);
  // The statement of the handle, nil when there is none.
  TObject* Get(int16_t stmt_hdl);
  // The session the statement was made in; 0 when there is none.
  int16_t SessionHdl(int16_t stmt_hdl);
  // The handles of the statements made in that session, ascending.
  std::vector<int16_t> HandlesOfSession(int16_t sess_hdl);
  // Entries, used or empty.
  int32_t Count();

 private:
  struct TEntry {
    std::unique_ptr<TObject> Statement;
    int16_t SessHdl = 0;
  };
  TEntry* Entry(int16_t stmt_hdl);

  std::vector<TEntry> FEntries;
  TvwCriticalSection FLock;
};

// The list made at the interface's start-up; nil outside.
TVazStatementList* StatementList();

// The dispatch of the statement family (see handle_dispatch.h): `local`
// receives the statement's session and the statement.
template <typename R, typename Local, typename Remote>
R DispatchStatement(int16_t stmt_hdl, R engine_failure, Local&& local, Remote&& remote,
                    R invalid = Code(TVazResultCode::vrcInvalidStatementHandle)) {
  switch (GetStatementKind(stmt_hdl)) {
    case THandleKind::hkLocal: {
      TObject* statement = StatementList()->Get(stmt_hdl);
      IVazLocalSession* session =
          statement != nullptr ? FindLocalSessionOrNil(StatementList()->SessionHdl(stmt_hdl)) : nullptr;
      return CallLocal<R>(session, engine_failure, [&] { return local(*session, *statement); }, invalid);
    }
    case THandleKind::hkRemote:
      return CallRemote<R>(FindRemoteSession(static_cast<int16_t>(stmt_hdl / 256)), engine_failure, remote, invalid);
    case THandleKind::hkInvalid:
      break;
  }
  return invalid;
}

}  // namespace vaz::components
