// The session family of the engine interface: sessions, their database,
// settings, the tables of the database, transactions, maintenance and the
// last error.
//
// Every operation takes a session handle and follows the dispatch of
// handle_dispatch.h: a local session is served by its TVazLocalSession,
// catalog and services, a remote one by the method of the same name of its
// IVazRemoteSession. A handle that names no session gives -105. Texts are
// UTF-16; an output text is cut at max_len characters.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/components/interface_records.h"

namespace vaz::components {

class IVazRemoteSession;

// ---- seams --------------------------------------------------------------------------
// Makes the remote session of a location that names a server ("@" in it);
// installed by the remote subsystem. Nil gives nil: the creation fails.
using TVazRemoteSessionFactory = std::function<IVazRemoteSession*(const std::u16string& location)>;
void SetRemoteSessionFactory(TVazRemoteSessionFactory factory);

// ---- session life and database ------------------------------------------------------
// A remote session for a location with "@", else a local one, added to the
// session list and initialised: its handle (1..100); -53 without a free
// slot; a negative result of Initialize (the session stays in the list).
int16_t VazCreateSession(const std::u16string& location);
// Frees the session's table handles and statements (a remote session is
// told first), then the session; 0.
int16_t VazSessDelete(int16_t sess_hdl);
// Attributes: bit 0 read-only, bit 1 exclusive, bit 2 deep flush, bit 3
// shared read-only. 0; -58 for a database that is not there or refuses the
// key; -53 for any other failure.
int16_t VazSessOpenDb(int16_t sess_hdl, const std::u16string& location, const std::u16string& user_name,
                      const std::u16string& password, int32_t cache_size, uint16_t attributes);
// Frees the session's statements and table handles, closes the database; 0.
int16_t VazSessCloseDb(int16_t sess_hdl);
// db_type 0 directory, 1 single file; security_level is the encryption
// method. 0 or -54.
int16_t VazSessCreateDatabase(int16_t sess_hdl, int16_t db_type, const std::u16string& db_name,
                              int16_t management_level, int16_t security_level, const std::u16string& key);
// 0 or -51.
int16_t VazSessDeleteDatabase(int16_t sess_hdl, const std::u16string& db_name, const std::u16string& key);
int16_t VazSessGetDbInfo(int16_t sess_hdl, TVazDatabaseInfo& info);
// 1 for a single-file database, else 0.
int16_t VazSessIsSingleFile(int16_t sess_hdl);

// ---- settings ------------------------------------------------------------------------
// -105 unless the session exists and, when local, has its database open.
int16_t VazSessSetSystemSettings(int16_t sess_hdl, int32_t ind_page_size, int32_t blob_block_size);
int16_t VazSessSetSettings(int16_t sess_hdl, bool case_sensitive, bool caret_switch, bool auto_create_indexes,
                           int32_t locking_timeout);
int16_t VazSessSetLogLevel(int16_t sess_hdl, int16_t level);
int16_t VazSessSetPasswordCallback(int16_t sess_hdl, TVazPasswordCallback callback);
int16_t VazSessGetDefaultNetParams(int16_t sess_hdl, TVazNetParams& params);
int16_t VazSessSetNetParams(int16_t sess_hdl, const TVazNetParams& params);
// -105 unless the session is open; above 0 while a transaction runs.
int16_t VazSessGetIsolationLevel(int16_t sess_hdl);

// ---- tables of the database -------------------------------------------------------------
// The relation handle; -2 no relation index free, -12 wrong key, -1 any
// other refusal, -102 an exception.
int16_t VazSessAddTable(int16_t sess_hdl, const std::u16string& table_path);
int16_t VazSessOpenTable(int16_t sess_hdl, const std::u16string& table_name, const std::u16string& key,
                         uint16_t rights, bool with_rel_tables, bool force);
// The relation handle of the open table or relation, else 0 or negative.
int16_t VazSessFindRltnHdl(int16_t sess_hdl, const std::u16string& name);
int16_t VazSessExistsTable(int16_t sess_hdl, const std::u16string& table_name);
// The length of the list's comma text; with max_len > 0 table_names gets
// that text with ";" for ",", cut at max_len. -105 unless open.
int32_t VazSessGetTableNames(int16_t sess_hdl, std::u16string& table_names, int32_t max_len);
// 0 or -14.
int16_t VazSessCreateTable(int16_t sess_hdl, const TVazTableInfo& table_info, const std::u16string& password,
                           std::span<const TVazFieldSpec> fields, std::span<const TVazKeySpec> keys,
                           std::span<const TVazCheckSpec> checks,
                           std::span<const TVazIntegrityRuleSpec> integrity_rules);
// 0; -12 wrong key; -51 other failures; -105 unless open.
int16_t VazSessDeleteTable(int16_t sess_hdl, const std::u16string& path_name, const std::u16string& key);
int16_t VazSessRemoveTable(int16_t sess_hdl, const std::u16string& table_name);
int16_t VazSessRenameTable(int16_t sess_hdl, const std::u16string& old_table_name,
                           const std::u16string& new_table_name, const std::u16string& key);
int16_t VazSessCloseUnneededTables(int16_t sess_hdl);
// 1 when another user changed an open relation, else 0.
int16_t VazSessRegisterModifications(int16_t sess_hdl);

// ---- transactions and maintenance ----------------------------------------------------
int16_t VazSessBeginTransaction(int16_t sess_hdl);
int16_t VazSessEndTransaction(int16_t sess_hdl);
int16_t VazSessCancelTransaction(int16_t sess_hdl);
int16_t VazSessBackupDatabase(int16_t sess_hdl, int16_t db_type, const std::u16string& backup_path);
int16_t VazSessCompressDatabase(int16_t sess_hdl);
// Checks the relation's table (rltn_hdl 0: every open relation) and opens a
// table handle named "CheckDatabase_Result" on the findings; -100 when the
// check could not be made.
int16_t VazSessCheckTable(int16_t sess_hdl, int16_t rltn_hdl, TVazProgressFunc prog_fun);

// ---- last error -------------------------------------------------------------------------
// err_code: the engine message code of the last error (0 when none).
int16_t VazSessGetLastError(int16_t sess_hdl, int16_t& err_code, std::u16string& err_msg, int32_t max_len);
// err_msg: the source line of the last error; the result its position.
int16_t VazSessGetLastErrorPos(int16_t sess_hdl, std::u16string& err_msg, int32_t max_len);

// ---- tokenizing -------------------------------------------------------------------------
// Compiles a RuzurAZ expression for the relations of the table handles (the
// first one primary; none: every open relation, no primary one). The buffer
// of `size` bytes receives an Int32 length and the token bytes; a buffer
// shorter than that is left untouched and gives -103. -101 for a handle that
// names no cursor of this session.
//
// A scalar expression: its column type; -7 when it does not compile (the
// compiler's message, line and position are the last error).
int16_t VazSessTokenize(int16_t sess_hdl, int16_t context_class_id, std::span<const int16_t> table_hdls,
                        void* tokens, const std::u16string& source, int32_t size);
// A condition: 0; -100 when it does not compile. An empty source writes a
// single zero byte.
int16_t VazSessTokenizeSelection(int16_t sess_hdl, std::span<const int16_t> table_hdls, int16_t context_class_id,
                                 void* tokens, const std::u16string& source, int32_t buffer_size);

}  // namespace vaz::components
