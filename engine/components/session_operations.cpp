/*
 * Carries out the session-level operations of the engine interface: creating and deleting
 * sessions, opening databases, settings, tables, transactions, error queries and compiling
 * expressions to tokens. Most operations hand SessionOp two bodies, one working on the local
 * session's catalog and services, the other forwarding to a remote session, and the handle decides
 * which one runs. Engine results are translated into the interface's own codes on the way out,
 * because the same number means different things in the two spaces. A session must be created
 * before its database can be opened. Closing the database or deleting the session first frees the
 * table handles and statements that belong to it. The session list, the table handles and the
 * statement list are shared by all sessions, so ownership is checked by session handle.
 */
#include "engine/components/session_operations.h"

#include <cstring>
#include <filesystem>

#include "engine/catalog/catalog.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/local_session.h"
#include "engine/catalog/table_handles.h"
#include "engine/components/field_spec_columns.h"
#include "engine/components/handle_dispatch.h"
#include "engine/components/remote_session.h"
#include "engine/components/statement_list.h"
#include "engine/components/table_operations.h"
#include "engine/foundation/key_defs.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/raz_compiler.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/storage/relation_registry.h"
#include "engine/storage/session.h"
#include "platform/os/random.h"

namespace vaz::components {

namespace {

using enum TVazResultCode;

// Empty until SetRemoteSessionFactory is called; until then a location with an @ cannot produce a
// session.
TVazRemoteSessionFactory g_remote_factory;

// Engine message codes the session operations tell apart.
constexpr int16_t kMsgFileNotFound = 37;
// The codes are held as positive numbers, while the catalog and the session return them negated,
// so results are compared with -38, not 38.
constexpr int16_t kMsgWrongKey = 38;
// Not compared with a result: VazSessOpenTable stores it as the session's last error.
constexpr int16_t kMsgNotAtThisLevel = 117;
constexpr int16_t kMsgNoFreeRltnIdx = 94;
// Rights bit asking for exclusive use of a table.
constexpr uint16_t kRightExclusive = 0x100;
// The four low bits, 1 + 2 + 4 + 8. The exclusive bit 0x100 is not among them, so opening a table
// with these rights does not ask for exclusive use.
constexpr uint16_t kAllRights = 15;

// The session family's dispatch with the local session as its class. A
// session of another local class is no session of this interface.
template <typename R = int16_t, typename Local, typename Remote>
R SessionOp(int16_t sess_hdl, R engine_failure, Local&& local, Remote&& remote) {
  // The failure code goes to the dispatch together with both bodies, so each operation names the
  // code that fits it. R is int16_t unless the caller needs a wider result, as
  // VazSessGetTableNames does for a text length.
  return DispatchSession<R>(
      sess_hdl, engine_failure,
      [&](IVazLocalSession& any) -> R {
        auto* session = dynamic_cast<TVazLocalSession*>(&any);
        // This check lets the local bodies dereference Catalog() without testing it again. A
        // session that fails it is answered with -105, just like a bad handle, which VazSessDelete
        // has to tell apart.
        if (session == nullptr || session->Catalog() == nullptr) return Code(vrcInvalidSessionHandle);
        return local(*session);
      },
      std::forward<Remote>(remote));
}

// The relation handle of a catalog's answer to opening a table.
int16_t OpenedTableResult(int16_t sess_hdl, TVazRltnIdx result) {
  // The two specific codes are tested before the general one, which would swallow them. -94
  // becomes -2, -38 becomes -12, and 0 or any other negative answer, such as -37, becomes -1.
  if (result == -kMsgNoFreeRltnIdx) return Code(vrcOutOfMemory);
  if (result == -kMsgWrongKey) return Code(vrcWrongPassword);
  if (result <= 0) return Code(vrcCannotOpenTable);
  // A relation index is positive and counts within one catalog, so the session handle goes into
  // the relation handle as well.
  return CalcRltnHdl(sess_hdl, result);
}

// Closes every table handle and statement of a local session. A handle
// whose close raises is freed all the same (its failure becomes the last
// error) and the others are still closed: none of them may outlive the
// session or its database.
void FreeSessionHandles(TVazLocalSession& session, int16_t sess_hdl) {
  // The cursors go first: a cursor on a statement's computed result reads
  // what the statement frees.
  if (IVazTableHandles* tables = TableHandles())
    for (int16_t table_hdl = 1; table_hdl <= 255; ++table_hdl)
      if (tables->IsValidTableHdl(table_hdl) && tables->GetTableSessionHdl(table_hdl) == sess_hdl)
        InterfaceBorder<int16_t>(session.Services(), 0, [&] {
          // The session comparison above keeps the tables of other sessions open, since the
          // handles 1 to 255 are shared. The border around this call gets the session's services,
          // where the failure of one close is recorded.
          tables->DeleteTableHandle(table_hdl);
          return 0;
        });
  // The list may not exist, in which case there are no statements to free.
  if (StatementList() != nullptr)
    for (int16_t stmt_hdl : StatementList()->HandlesOfSession(sess_hdl)) StatementList()->Delete(stmt_hdl);
}

// Removes only the last extension and keeps the directory: "data/orders.old.dat" becomes
// "data/orders.old".
std::u16string FileNameWithoutExtension(const std::u16string& path) {
  size_t slash = path.find_last_of(u"/\\");
  size_t dot = path.rfind(u'.');
  // A dot before the last slash belongs to a directory name, so "dir.v1/orders" is returned
  // unchanged, as is a path without a dot.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

// Writes the Int32 length and the token bytes into a buffer of `size`
// bytes; -103 (the buffer untouched) when they do not fit.
int16_t WriteTokens(const std::string& code, void* tokens, int32_t size) {
  // Added up in 64 bits so that a very large code cannot overflow the sum. Ten token bytes need 14
  // bytes of buffer; a size of 13 is refused.
  const int64_t needed = static_cast<int64_t>(code.size()) + static_cast<int64_t>(sizeof(int32_t));
  // A negative size is refused here too, because at least the four length bytes are needed. The
  // check comes before the first write, which keeps the buffer unchanged on failure.
  if (tokens == nullptr || size < needed) return Code(vrcBufferTooSmall);
  const auto length = static_cast<int32_t>(code.size());
  // Copied bytewise, so the caller's buffer needs no alignment. The stored length counts the token
  // bytes only, not its own four.
  std::memcpy(tokens, &length, sizeof length);
  // Empty code leaves just a length of zero in the buffer.
  if (!code.empty()) std::memcpy(static_cast<char*>(tokens) + sizeof length, code.data(), code.size());
  return 0;
}

// Compiles a RuzurAZ text for the relations of the table handles with the
// session's compiler and name environment, whose relations are put back
// afterwards. `compile` gets the compiler and the prepared environment.
// False with -101 in `result` for a handle that names no cursor of the
// session.
template <typename F>
bool CompileForTables(TVazLocalSession& session, std::span<const int16_t> table_hdls, int16_t& result, F&& compile) {
  // Both casts are needed because the session hands out its compiler and environment through more
  // general types. A mismatch raises instead of returning false, since false is reserved for a bad
  // table handle with its code in the result.
  auto* compiler = dynamic_cast<TRazCompiler*>(session.Compiler());
  auto* environment = dynamic_cast<TRazDbEnvironment*>(session.DbEnvironment());
  if (compiler == nullptr || environment == nullptr)
    throw Exception("The session has no RuzurAZ compiler for its database");
  TVazRltnIdxSet available{};
  TVazRltnIdx primary = 0;
  // Without table handles the expression may use all relations the catalog lists as legal, and
  // there is no primary one: the index stays 0.
  if (table_hdls.empty()) {
    available = session.Catalog()->LegalFiles();
  } else {
    for (const int16_t table_hdl : table_hdls) {
      // The range is tested before the lookup, so GetTableCursor is not called with a number
      // outside 1 to 255. A cursor of another session is refused as well, because its relation
      // index refers to another catalog.
      TVazCursor* cursor = table_hdl >= 1 && table_hdl <= 255 ? GetTableCursor(table_hdl) : nullptr;
      if (cursor == nullptr || cursor->Session() != &session) {
        result = Code(vrcInvalidTableHandle);
        // Leaving here is harmless to the environment, which has not been changed yet.
        return false;
      }
      IncludeRltnIdx(available, cursor->RltnIdx());
      // The first handle supplies the primary relation. With handles 3 and 7, both relations
      // become available and that of 3 is primary. A handle given twice changes nothing, as the
      // set already holds its relation.
      if (primary == 0) primary = cursor->RltnIdx();
    }
  }
  // Both values must be read before the setters below replace them; the environment belongs to the
  // session and is used again by later compilations.
  const TVazRltnIdx kept_primary = environment->PrimaryRltnIdx();
  const TVazRltnIdxSet kept_available = environment->AvailableRltnIdxs();
  environment->SetPrimaryRltnIdx(primary);
  environment->SetAvailableRltnIdxs(available);
  try {
    compile(*compiler, *environment);
  } catch (...) {
    // A source text that does not compile can raise, so the relations are restored on this path
    // too. The exception is then passed on unchanged for the caller's dispatch to handle.
    environment->SetPrimaryRltnIdx(kept_primary);
    environment->SetAvailableRltnIdxs(kept_available);
    throw;
  }
  environment->SetPrimaryRltnIdx(kept_primary);
  environment->SetAvailableRltnIdxs(kept_available);
  return true;
}

}  // namespace

// Replaces the former factory. It is consulted when a session is created, so sessions that already
// exist keep the object they were made with.
void SetRemoteSessionFactory(TVazRemoteSessionFactory factory) { g_remote_factory = std::move(factory); }

// ---- session life and database ------------------------------------------------------

int16_t VazCreateSession(const std::u16string& location) {
  if (SessionList() == nullptr) return Code(vrcCannotCreateSession);
  TVazSession* session = nullptr;
  try {
    // An @ anywhere in the location selects a remote session. For a local one the location is not
    // used further; the database path comes later with VazSessOpenDb.
    if (location.find(u'@') != std::u16string::npos)
      session = g_remote_factory ? g_remote_factory(location) : nullptr;
    else
      session = new TVazLocalSession;
  } catch (...) {
    // A constructor or factory that raises is treated like a factory that returns null: both end
    // in -53 below.
    session = nullptr;
  }
  if (session == nullptr) return Code(vrcCannotCreateSession);
  const int16_t sess_hdl = SessionList()->AddSession(session);
  if (sess_hdl < 0) {
    // The list did not take the session, so it still belongs to this function and must be deleted
    // here. Once AddSession succeeds, it is removed through the list instead.
    delete session;
    return Code(vrcCannotCreateSession);
  }
  int16_t result = 0;
  try {
    // Initialize needs the session's handle, which exists only after the session has been added to
    // the list.
    result = session->Initialize(sess_hdl);
  } catch (...) {
    result = Code(vrcEngineException);
  }
  // Only a negative answer is passed on. Zero or a positive value from Initialize is replaced by
  // the handle, which is what the caller needs for later calls.
  return result < 0 ? result : sess_hdl;
}

// Runs the cleanup for the session's kind first and removes it from the list afterwards, so the
// handle still resolves while its tables and statements are being freed.
int16_t VazSessDelete(int16_t sess_hdl) {
  int16_t result = SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        FreeSessionHandles(session, sess_hdl);
        return 0;
      },
      [&](IVazRemoteSession& remote) {
        // The server is told before the connection object is shut down; the answer is kept aside
        // because Uninitialize follows it.
        int16_t r = remote.VazSessDelete(sess_hdl);
        remote.Uninitialize();
        return r;
      });
  // -105 alone does not prove that the handle is unknown: SessionOp also returns it for a listed
  // session without a catalog. Only a handle whose kind is invalid stops here; otherwise the
  // session is removed even when its cleanup reported an error.
  if (result == Code(vrcInvalidSessionHandle) && GetSessionKind(sess_hdl) == THandleKind::hkInvalid) return result;
  SessionList()->DeleteSession(sess_hdl);
  return result;
}

// The attributes are bits: 1 read-only, 2 exclusive, 4 deep flush, 8 shared read-only. A value of
// 3 opens the database exclusively and read-only. The cache size is applied to a local catalog and
// is not sent to a remote session.
int16_t VazSessOpenDb(int16_t sess_hdl, const std::u16string& location, const std::u16string& user_name,
                      const std::u16string& password, int32_t cache_size, uint16_t attributes) {
  return SessionOp(
      sess_hdl, Code(vrcCannotCreateSession),
      [&](TVazLocalSession& session) -> int16_t {
        // An open session keeps its database and its opening properties;
        // OpenDb refuses it.
        if (session.IsOpen()) return session.OpenDb() < 0 ? Code(vrcCannotCreateSession) : 0;
        // All properties are put on the catalog before OpenDb is called, as that call takes no
        // arguments and has to find them there.
        TVazCatalog& catalog = *session.Catalog();
        catalog.SetLocation(location);
        catalog.SetKey(password);
        catalog.SetExclusive((attributes & 2) != 0);
        catalog.SetReadOnly((attributes & 1) != 0);
        catalog.SetDeepFlush((attributes & 4) != 0);
        catalog.SetSharedReadOnly((attributes & 8) != 0);
        catalog.SetCacheSize(cache_size);
        const int16_t result = session.OpenDb();
        if (result == 0) return 0;
        // A wrong password and a missing file give the same -58, so the result alone does not tell
        // them apart. Any other nonzero answer gives -53.
        if (result == -kMsgFileNotFound || result == -kMsgWrongKey) return Code(vrcDatabaseNotFound);
        return Code(vrcCannotCreateSession);
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazSessOpenDb(remote.RemoteSessHdl(), location, user_name, password, attributes);
      });
}

int16_t VazSessCloseDb(int16_t sess_hdl) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        // Cursors and statements go before the database they read from. The session itself stays
        // in the list, so its handle remains usable, for instance to open a database again.
        FreeSessionHandles(session, sess_hdl);
        session.CloseDb();
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessCloseDb(sess_hdl); });
}

int16_t VazSessCreateDatabase(int16_t sess_hdl, int16_t db_type, const std::u16string& db_name,
                              int16_t management_level, int16_t security_level, const std::u16string& key) {
  return SessionOp(
      sess_hdl, Code(vrcCannotCreateDatabase),
      [&](TVazLocalSession& session) {
        // Only the value 1 selects a single file or a managed database; any other number falls
        // back to a directory or an unmanaged one. The result of CreateDatabase is returned as it
        // comes.
        return session.CreateDatabase(db_type == 1 ? dbtSingleFile : dbtDbDirectory, db_name,
                                      management_level == 1 ? tmlManaged : tmlUnmanaged,
                                      ToVazEncryptionMethod(static_cast<uint8_t>(security_level)), key);
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazSessCreateDatabase(sess_hdl, db_type, db_name, management_level, security_level, key);
      });
}

int16_t VazSessDeleteDatabase(int16_t sess_hdl, const std::u16string& db_name, const std::u16string& key) {
  return SessionOp(
      sess_hdl, Code(vrcCannotDeleteTable),
      [&](TVazLocalSession& session) -> int16_t {
        // Any nonzero answer counts as failure, and the code for a table that could not be deleted
        // also stands for the database.
        return session.DeleteDatabase(db_name, key) != 0 ? Code(vrcCannotDeleteTable) : 0;
      },
      [&](IVazRemoteSession& remote) {
        // Only the part before the @ is sent: "sales@server" becomes "sales". Without an @, find
        // returns npos and substr keeps the whole name.
        return remote.VazSessDeleteDatabase(sess_hdl, db_name.substr(0, db_name.find(u'@')), key);
      });
}

int16_t VazSessGetDbInfo(int16_t sess_hdl, TVazDatabaseInfo& info) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        // For a local session these are the only two fields written; the caller's other contents
        // of the structure stay as they were.
        info.ManagementLevel = session.Catalog()->DbManagementLevel();
        info.EncryptionMethod = session.Catalog()->DbEncryptionMethod();
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessGetDbInfo(sess_hdl, info); });
}

// Answers 1 for yes and 0 for no, so a caller must test for negative values before treating the
// result as a truth value.
int16_t VazSessIsSingleFile(int16_t sess_hdl) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t { return session.Catalog()->IsSingleFile() ? 1 : 0; },
      [&](IVazRemoteSession& remote) { return remote.VazSessIsSingleFile(remote.RemoteSessHdl()); });
}

// ---- settings ------------------------------------------------------------------------

int16_t VazSessSetSystemSettings(int16_t sess_hdl, int32_t ind_page_size, int32_t blob_block_size) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        // A valid handle is not enough here: without an open database the call answers -105 and
        // leaves both defaults unchanged.
        if (!session.IsOpen()) return Code(vrcInvalidSessionHandle);
        session.Services()->DefBlobBlockSize = blob_block_size;
        session.Services()->DefIndPageSize = ind_page_size;
        return 0;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazSessSetSystemSettings(remote.RemoteSessHdl(), ind_page_size, blob_block_size);
      });
}

int16_t VazSessSetSettings(int16_t sess_hdl, bool case_sensitive, bool caret_switch, bool auto_create_indexes,
                           int32_t locking_timeout) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        // These settings live in the session's services, so they affect this session and need no
        // open database.
        TVazServices& services = *session.Services();
        services.SetCaseSensitive(case_sensitive);
        services.SetLockingTimeout(locking_timeout);
        services.SetAutoCreateIndexes(auto_create_indexes);
        return 0;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazSessSetSettings(sess_hdl, case_sensitive, caret_switch, auto_create_indexes,
                                         locking_timeout);
      });
}

// The level applies to local sessions. A remote session answers 0 without sending anything, so
// success there does not mean that a level was changed.
int16_t VazSessSetLogLevel(int16_t sess_hdl, int16_t level) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        session.Services()->SetLogLevel(level);
        return 0;
      },
      [](IVazRemoteSession&) -> int16_t { return 0; });
}

int16_t VazSessSetPasswordCallback(int16_t sess_hdl, TVazPasswordCallback callback) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        // Null removes the callback. Without this branch the function below would wrap a null
        // pointer and call it at the first password request.
        if (callback == nullptr) {
          session.Services()->PasswordCallback = nullptr;
          return 0;
        }
        // The function stays in the services after this call has returned, so it captures the
        // callback and the handle by value; references would dangle.
        session.Services()->PasswordCallback = [callback, sess_hdl](const std::u16string& table_name,
                                                                     std::u16string& key) {
          // Room for 40 characters and the terminating zero; a callback must not write more. The
          // buffer starts zeroed, so a callback that writes nothing yields an empty key.
          char16_t buffer[41] = {};
          // Nonzero from the callback means that no key was given; the key passed in then stays
          // unchanged.
          if (callback(sess_hdl, table_name.c_str(), buffer) != 0) return false;
          key = BufferText(buffer);
          return true;
        };
        return 0;
      },
      [](IVazRemoteSession&) -> int16_t { return 0; });
}

int16_t VazSessGetDefaultNetParams(int16_t sess_hdl, TVazNetParams& params) {
  // Tests the handle itself instead of using SessionOp, since the local defaults need nothing from
  // the session. A remote session supplies its own values.
  if (GetSessionKind(sess_hdl) == THandleKind::hkInvalid) return Code(vrcInvalidSessionHandle);
  if (IVazRemoteSession* remote = FindRemoteSession(sess_hdl))
    return remote->VazSessGetDefaultNetParams(sess_hdl, params);
  // Clearing the structure first also terminates the texts: the copies below write only the
  // characters, for example four for "AUTO", and no closing zero.
  params = TVazNetParams{};
  std::u16string_view net_dirs = u"AUTO";
  std::copy(net_dirs.begin(), net_dirs.end(), params.NetDirs);
  std::u16string_view station = u"Undefined";
  std::copy(station.begin(), station.end(), params.StationName);
  // Drawn anew on each call, so asking twice normally gives two different numbers. A caller that
  // wants a stable station number must keep the one it received.
  params.StationNo = plat::os::RandomInt(2147483647u);
  params.ServerTimeout = 20000;
  return 0;
}

int16_t VazSessSetNetParams(int16_t sess_hdl, const TVazNetParams& params) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        TVazServices& services = *session.Services();
        // The station number is stored twice, as the station id of the services and as the
        // connection id of the session; the two must be changed together.
        services.SetStationId(params.StationNo);
        session.SetConnectionId(static_cast<int32_t>(params.StationNo));
        services.SetStationName(BufferText(params.StationName));
        services.SetGetCD(BufferText(params.ReadOnlyDirs));
        services.SetNetDrv(BufferText(params.NetDirs));
        services.SetPrivateDir(BufferText(params.PrivateDir));
        std::error_code ignored;
        // The overload with an error code does not report a failed creation by raising, and the
        // code is ignored, so the call still returns 0 when the directory could not be made.
        std::filesystem::create_directories(std::filesystem::path(Utf16ToUtf8(services.PrivateDir())), ignored);
        return 0;
      },
      [&](IVazRemoteSession& remote) {
        // The timeout is set on the remote session object before the parameters are sent. The
        // local branch does not read this field.
        remote.SetServerTimeout(params.ServerTimeout);
        return remote.VazSessSetNetParams(sess_hdl, params);
      });
}

int16_t VazSessGetIsolationLevel(int16_t sess_hdl) {
  // Rejects a bad handle before the dispatch. Otherwise the result is the isolation level itself.
  if (!ValidSessionHdl(sess_hdl)) return Code(vrcInvalidSessionHandle);
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t { return session.Services()->IsolationLevel(); },
      [&](IVazRemoteSession& remote) { return remote.VazSessGetIsolationLevel(sess_hdl); });
}

// ---- tables of the database -------------------------------------------------------------

int16_t VazSessAddTable(int16_t sess_hdl, const std::u16string& table_path) {
  return SessionOp(
      sess_hdl, Code(vrcEngineException),
      [&](TVazLocalSession& session) {
        // Opens with an empty key, all four rights and no force. Success is a relation handle, not
        // 0.
        return OpenedTableResult(sess_hdl, session.Catalog()->AddTable(table_path, u"", kAllRights, false));
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessAddTable(sess_hdl, table_path); });
}

int16_t VazSessOpenTable(int16_t sess_hdl, const std::u16string& table_name, const std::u16string& key,
                         uint16_t rights, bool with_rel_tables, bool force) {
  return SessionOp(
      sess_hdl, Code(vrcEngineException),
      [&](TVazLocalSession& session) -> int16_t {
        TVazCatalog& catalog = *session.Catalog();
        TvwFileSystem* data = session.Services()->DataFileSystem();
        // Exclusive use is granted if the whole database is already exclusive or its file system
        // supports exclusive files; a missing file system counts as no support. Rights of 0x10F
        // ask for the four ordinary rights plus exclusive use and are subject to this test, while
        // 0x0F passes it.
        if ((rights & kRightExclusive) != 0 && !catalog.Exclusive() &&
            (data == nullptr || !data->SupportsExclusiveFiles())) {
          // The result is only the general -100, so the reason and the table's name are left as
          // the last error, to be read with VazSessGetLastError.
          session.Services()->SetLastError(kMsgNotAtThisLevel, FormatArgs{table_name, u"Exlusive"});
          return Code(vrcEngineError);
        }
        return OpenedTableResult(sess_hdl, catalog.AddTable(table_name, key, rights, force));
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazSessOpenTable(sess_hdl, table_name, key, rights, with_rel_tables, force);
      });
}

int16_t VazSessFindRltnHdl(int16_t sess_hdl, const std::u16string& name) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) {
        return CalcRltnHdl(sess_hdl, session.Catalog()->FindRltnIdx(name));
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessFindRltnHdl(remote.RemoteSessHdl(), name); });
}

int16_t VazSessExistsTable(int16_t sess_hdl, const std::u16string& table_name) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t { return session.Catalog()->ExistsTable(table_name) ? 1 : 0; },
      [&](IVazRemoteSession& remote) { return remote.VazSessExistsTable(sess_hdl, table_name); });
}

int32_t VazSessGetTableNames(int16_t sess_hdl, std::u16string& table_names, int32_t max_len) {
  // Returns the length of the complete list, even when the output was cut. A caller can pass a
  // limit of 0 to learn the size and then call again with enough room.
  if (!ValidSessionHdl(sess_hdl)) return Code(vrcInvalidSessionHandle);
  return SessionOp<int32_t>(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int32_t {
        std::vector<std::u16string> names;
        session.Catalog()->GetTableNames(names);
        std::u16string text = ListToCommaText(names);
        // With a limit of 0 or less the output is not touched at all.
        if (max_len > 0) {
          // The interface separates names with semicolons. The replacement keeps the length, so
          // the returned size holds for both forms: "A,B,C" becomes "A;B;C", and a limit of 3
          // stores "A;B" but still returns 5.
          for (char16_t& c : text)
            if (c == u',') c = u';';
          table_names = CutText(text, max_len);
        }
        return static_cast<int32_t>(text.size());
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessGetTableNames(table_names, max_len); });
}

int16_t VazSessCreateTable(int16_t sess_hdl, const TVazTableInfo& table_info, const std::u16string& password,
                           std::span<const TVazFieldSpec> fields, std::span<const TVazKeySpec> keys,
                           std::span<const TVazCheckSpec> checks,
                           std::span<const TVazIntegrityRuleSpec> integrity_rules) {
  return SessionOp(
      sess_hdl, Code(vrcCannotCreateTable),
      [&](TVazLocalSession& session) -> int16_t {
        // Works in three steps: build the definition from the specifications, create the table
        // file, then open the new table once and close it again. A failure in the first two gives
        // -14.
        TVazServices& services = *session.Services();
        TVazCatalog& catalog = *session.Catalog();
        const int16_t level = table_info.Level;
        const std::u16string language = BufferText(table_info.Language);
        TVazTableDefinition definition;
        // A column the table cannot hold refuses the table rather than
        // leaving the column out.
        if (!BuildTableDefinition(level, language, services, fields, keys, checks, integrity_rules, 0, definition))
          return Code(vrcCannotCreateTable);
        const std::u16string file_name = BufferText(table_info.FileName);
        // The table info names the method as the interface does (1 is no
        // protection at all); the default or an unknown value takes the
        // database's own.
        auto encryption = static_cast<TVazEncryptionMethod>(table_info.EncryptionMethod);
        // Protects the catalog from method numbers above the last known one. The default is kept
        // as a separate case because the key chosen below depends on it.
        if (encryption > temRijndael) encryption = temDefault;
        if (catalog.CreateTable(file_name, language, encryption, password, level, table_info.Capacity,
                                definition.Columns, definition.KeysOrNil(), definition.ChecksOrNil(),
                                definition.ForeignKeysOrNil(), nullptr, rfmList, nullptr) < 0)
          return Code(vrcCannotCreateTable);
        // A table with its own method is opened with the password it was created with; one that
        // follows the database is opened with the catalog's key.
        const std::u16string key = encryption != temDefault ? password : catalog.Key();
        // The catalog gets the name without its extension, so "orders.dat" is added as "orders".
        const TVazRltnIdx rltn_idx = catalog.AddTable(FileNameWithoutExtension(file_name), key, kAllRights, false);
        // The relation is not left open for the caller. If opening failed there is nothing to
        // close, and the result is still 0 because the table has been created.
        if (rltn_idx > 0) catalog.TryCloseRelation(rltn_idx, true, true);
        return 0;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazSessCreateTable(remote.RemoteSessHdl(), table_info, password, fields, keys, checks,
                                         integrity_rules);
      });
}

int16_t VazSessDeleteTable(int16_t sess_hdl, const std::u16string& path_name, const std::u16string& key) {
  if (!ValidSessionHdl(sess_hdl)) return Code(vrcInvalidSessionHandle);
  return SessionOp(
      sess_hdl, Code(vrcCannotDeleteTable),
      [&](TVazLocalSession& session) -> int16_t {
        const int16_t result = session.Catalog()->DeleteTable(path_name, key, rfmAll, {});
        // Tested before the general case below, which would report a wrong password as -51 instead
        // of -12.
        if (result == -kMsgWrongKey) return Code(vrcWrongPassword);
        return result < 0 ? Code(vrcCannotDeleteTable) : 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessDeleteTable(sess_hdl, path_name, key); });
}

int16_t VazSessRemoveTable(int16_t sess_hdl, const std::u16string& table_name) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        // The engine's own negative code is replaced by -100, as it would be read as a different
        // error in the interface's numbering.
        return session.Catalog()->RemoveTable(table_name) < 0 ? Code(vrcEngineError) : 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessRemoveTable(sess_hdl, table_name); });
}

int16_t VazSessRenameTable(int16_t sess_hdl, const std::u16string& old_table_name,
                           const std::u16string& new_table_name, const std::u16string& key) {
  if (!ValidSessionHdl(sess_hdl)) return Code(vrcInvalidSessionHandle);
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        const int16_t result = session.Catalog()->RenameTable(old_table_name, new_table_name, key);
        // Negative engine codes must not leave unchanged: -38 is a wrong key to the engine but
        // "Record is unchanged" to the interface. Zero and positive answers are passed on.
        return result < 0 ? Code(vrcEngineError) : result;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazSessRenameTable(remote.RemoteSessHdl(), old_table_name, new_table_name, key);
      });
}

int16_t VazSessCloseUnneededTables(int16_t sess_hdl) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        session.Catalog()->CloseUnneededTables(false, false);
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessCloseUnneededTables(sess_hdl); });
}

int16_t VazSessRegisterModifications(int16_t sess_hdl) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        // Asks each open relation and does not stop at the first change, because the later ones
        // must be checked as well. Indexes without a relation are skipped. Answers of 0, 2 and -1
        // give 1, since one positive answer is enough and a negative one is not counted.
        int16_t changed = 0;
        for (TVazRltnIdx rltn_idx = 1; rltn_idx <= kMaxRltnIdx; ++rltn_idx)
          if (TVazRelation* relation = session.Catalog()->GetRelation(rltn_idx))
            if (relation->CheckUpdate() > 0) changed = 1;
        return changed;
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessRegisterModifications(sess_hdl); });
}

// ---- transactions and maintenance ----------------------------------------------------

int16_t VazSessBeginTransaction(int16_t sess_hdl) {
  if (!ValidSessionHdl(sess_hdl)) return Code(vrcInvalidSessionHandle);
  return SessionOp(
      sess_hdl, Code(vrcTransactionError),
      [&](TVazLocalSession& session) -> int16_t {
        // The engine's code is reduced to -63; details have to come from the last error.
        return session.Catalog()->BeginTransaction() < 0 ? Code(vrcTransactionError) : 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessBeginTransaction(sess_hdl); });
}

int16_t VazSessEndTransaction(int16_t sess_hdl) {
  return SessionOp(
      sess_hdl, Code(vrcTransactionError),
      [&](TVazLocalSession& session) -> int16_t {
        // Ending and cancelling use the same catalog call and differ only in its flag: true here
        // keeps the changes, false in VazSessCancelTransaction discards them.
        return session.Catalog()->EndTransaction(true) < 0 ? Code(vrcTransactionError) : 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessEndTransaction(sess_hdl); });
}

int16_t VazSessCancelTransaction(int16_t sess_hdl) {
  if (!ValidSessionHdl(sess_hdl)) return Code(vrcInvalidSessionHandle);
  return SessionOp(
      sess_hdl, Code(vrcTransactionError),
      [&](TVazLocalSession& session) -> int16_t {
        return session.Catalog()->EndTransaction(false) < 0 ? Code(vrcTransactionError) : 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessCancelTransaction(sess_hdl); });
}

int16_t VazSessBackupDatabase(int16_t sess_hdl, int16_t db_type, const std::u16string& backup_path) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        // The target type follows the rule of VazSessCreateDatabase: 1 is a single file, any other
        // value a directory.
        session.Catalog()->BackupDatabase(db_type == 1 ? dbtSingleFile : dbtDbDirectory, backup_path);
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessBackupDatabase(sess_hdl, db_type, backup_path); });
}

int16_t VazSessCompressDatabase(int16_t sess_hdl) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) { return session.Catalog()->CompressDatabase(); },
      [&](IVazRemoteSession& remote) { return remote.VazSessCompressDatabase(sess_hdl); });
}

int16_t VazSessCheckTable(int16_t sess_hdl, int16_t rltn_hdl, TVazProgressFunc prog_fun) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        TVazCheckProgressFunc progress;
        // Without a callback the progress function stays empty. Otherwise a small adapter passes
        // on the step and the total and drops the two further arguments, which the interface's
        // callback type does not have.
        if (prog_fun != nullptr)
          progress = [prog_fun](int32_t step, int32_t total, int16_t, std::u16string_view) {
            return prog_fun(step, total);
          };
        // The relation handle is reduced to its index, which is then looked up in the catalog of
        // the given session, so both handles should belong together.
        const int16_t result_idx = session.Catalog()->CheckTable(TVazCatalog::GetRltnIdx(rltn_hdl), progress);
        if (result_idx <= 0) return Code(vrcEngineError);
        // The findings are themselves a relation, and the result is what VazTableCreate answers
        // for a cursor on it. A table handle obtained this way stays open after the call and is
        // freed at the latest with the session's other handles.
        return VazTableCreate(CalcRltnHdl(sess_hdl, result_idx), u"CheckDatabase_Result");
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessCheckTable(sess_hdl, rltn_hdl, prog_fun); });
}

// ---- last error -------------------------------------------------------------------------

int16_t VazSessGetLastError(int16_t sess_hdl, int16_t& err_code, std::u16string& err_msg, int32_t max_len) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        // This is an engine message code, not one of the interface's result codes. The returned 0
        // only says that the error could be read, not that there was none.
        err_code = session.Services()->LastErrorCode();
        err_msg = CutText(session.Services()->LastErrorMsg(), max_len);
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessGetLastError(sess_hdl, err_code, err_msg, max_len); });
}

int16_t VazSessGetLastErrorPos(int16_t sess_hdl, std::u16string& err_msg, int32_t max_len) {
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        // The text output receives the line of the error, while its position is the function's
        // result.
        err_msg = CutText(session.Services()->LastErrorLine(), max_len);
        return static_cast<int16_t>(session.Services()->LastErrorPos());
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessGetLastErrorPos(sess_hdl, err_msg, max_len); });
}

// ---- tokenizing -------------------------------------------------------------------------

int16_t VazSessTokenize(int16_t sess_hdl, int16_t context_class_id, std::span<const int16_t> table_hdls,
                        void* tokens, const std::u16string& source, int32_t size) {
  return SessionOp(
      sess_hdl, Code(vrcInvalidExpression),
      [&](TVazLocalSession& session) -> int16_t {
        // An error left by an earlier operation would otherwise still be there after a successful
        // compilation.
        session.Services()->ClearLastError();
        std::string code;
        const vaz::TVazDataType* type = nullptr;
        int16_t result = 0;
        // The compiler call runs while the environment is narrowed to the given tables. It fills
        // the code and the type through references, and both are used only after the environment
        // has been restored.
        if (!CompileForTables(session, table_hdls, result, [&](TRazCompiler& compiler, TRazDbEnvironment& env) {
              type = compiler.CompileScalarExpression(context_class_id, source, &env, nullptr, code);
            }))
          return result;
        result = WriteTokens(code, tokens, size);
        if (result < 0) return result;
        // Success returns the column type of the expression, or 0 if the compiler gave no type;
        // the buffer holds the length and the tokens.
        return type != nullptr ? type->ColumnType() : static_cast<int16_t>(0);
      },
      [&](IVazRemoteSession& remote) -> int16_t {
        std::string code;
        // The remote session returns the bare token bytes. The length is put in front locally, so
        // the buffer's size has to be checked again here.
        const int16_t result = remote.VazSessTokenize(sess_hdl, context_class_id, table_hdls, source, code, size);
        if (result < 0) return result;
        const int16_t written = WriteTokens(code, tokens, size);
        // A buffer that is too small takes precedence; otherwise the type reported by the remote
        // session is returned.
        return written < 0 ? written : result;
      });
}

int16_t VazSessTokenizeSelection(int16_t sess_hdl, std::span<const int16_t> table_hdls, int16_t context_class_id,
                                 void* tokens, const std::u16string& source, int32_t buffer_size) {
  // An empty selection is answered without compiling, for local and remote sessions alike, and the
  // table handles are not checked. With an invalid session handle the call goes on to the
  // dispatch, which reports it.
  if (source.empty() && GetSessionKind(sess_hdl) != THandleKind::hkInvalid) {
    // One byte is enough in this case: a single zero is written, not the four-byte length that
    // WriteTokens would put there.
    if (tokens == nullptr || buffer_size < 1) return Code(vrcBufferTooSmall);
    *static_cast<char*>(tokens) = 0;
    return 0;
  }
  return SessionOp(
      sess_hdl, Code(vrcEngineError),
      [&](TVazLocalSession& session) -> int16_t {
        session.Services()->ClearLastError();
        std::string code;
        int16_t result = 0;
        if (!CompileForTables(session, table_hdls, result, [&](TRazCompiler& compiler, TRazDbEnvironment& env) {
              code = compiler.CompileBooleanExpression(context_class_id, source, &env);
            }))
          return result;
        // Unlike VazSessTokenize this returns 0 on success, since a selection is compiled as a
        // boolean expression and has no other type to report.
        return WriteTokens(code, tokens, buffer_size);
      },
      [&](IVazRemoteSession& remote) -> int16_t {
        std::string code;
        const int16_t result =
            remote.VazSessTokenizeSelection(sess_hdl, table_hdls, context_class_id, source, code, buffer_size);
        // On an error the caller's buffer is left alone, because nothing has been written to it
        // yet.
        if (result < 0) return result;
        return WriteTokens(code, tokens, buffer_size);
      });
}

}  // namespace vaz::components
