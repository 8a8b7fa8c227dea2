// A session on a database server: the client side of the server protocol.
//
// The location "database@server" names the database on the server whose
// pipe is "\\server\pipe\VivedAZServer6" (a further "@" belongs to the
// server part). Every operation becomes one request over that pipe,
// answered by one final reply; progress replies before it go to the
// caller's callback. The request table (request_table.h) says what each
// request carries; this class fills it from the operation's arguments and
// hands the results back.
//
// Transport failures never raise out of an operation: they come back as
// -106 (no answer: time-out, no server, the server gone) and -108 (an answer
// that is no reply to the request, or a request started while another is in
// flight, such as from a progress callback). After a time-out the
// connection is closed, so a late answer can never pass for the reply to a
// later request. Only the server-administration methods raise.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/components/remote_session.h"
#include "engine/foundation/memory_stream.h"
#include "engine/remote/client_named_pipe.h"
#include "engine/remote/formatter.h"

namespace vaz {

class TVazRemoteSession : public components::IVazRemoteSession {
 public:
  using TVazFieldSpec = components::TVazFieldSpec;
  using TVazKeySpec = components::TVazKeySpec;
  using TVazCheckSpec = components::TVazCheckSpec;
  using TVazIntegrityRuleSpec = components::TVazIntegrityRuleSpec;
  using TVazTableInfo = components::TVazTableInfo;
  using TVazNetParams = components::TVazNetParams;
  using TVazDatabaseInfo = components::TVazDatabaseInfo;
  using TVazIndexInfoBlock = components::TVazIndexInfoBlock;
  using TVazFullTextIndexSpec = components::TVazFullTextIndexSpec;
  using TVazFullTextDefinition = components::TVazFullTextDefinition;
  using TVazFullTextSearch = components::TVazFullTextSearch;
  using TVazRltnInfo = components::TVazRltnInfo;
  using TVazTableUsage = components::TVazTableUsage;
  using TVazProgressFunc = components::TVazProgressFunc;
  using TVazProgressFunc2 = components::TVazProgressFunc2;

  static constexpr std::u16string_view kPipeName = u"VivedAZServer6";
  static constexpr int16_t kClientVersion = 8102;
  static constexpr int16_t kClientVersion2 = 8101;
  static constexpr int32_t kGetBlobChunk = 4096;
  static constexpr int32_t kSetBlobChunk = 32768;

  // Keeps the location; no connection yet.
  explicit TVazRemoteSession(std::u16string location);
  ~TVazRemoteSession() override;
  TVazRemoteSession(const TVazRemoteSession&) = delete;
  TVazRemoteSession& operator=(const TVazRemoteSession&) = delete;

  const std::u16string& Location() const { return FLocation; }
  std::u16string DatabaseName() const;  // before the first "@"
  std::u16string ServerName() const;    // after the first "@"
  // The connection while there is one (tests read its pipe path).
  const TVazClientNamedPipe* Connection() const { return FConn.get(); }

  // ---- session life ------------------------------------------------------------------
  bool IsOpen() const override { return FRemoteSessHdl > 0; }
  // The handshake: connects, sends request 1 and keeps the server's session
  // handle. A result of 0 or less closes the pipe and is returned; no answer
  // gives -106.
  int16_t Initialize(int16_t session_hdl) override;
  // Closes the connection; sends nothing.
  void Uninitialize() override;
  int16_t RemoteSessHdl() const override { return FRemoteSessHdl; }
  int16_t LocalSessHdl() const { return FLocalSessHdl; }
  void SetServerTimeout(int32_t milliseconds) override;

  // ---- handles -------------------------------------------------------------------------
  int16_t ToLocalHandle(int16_t h) const;
  int16_t ToLocalRltnHandle(int16_t h) const;
  static int16_t ToServerHandle(int16_t h);
  int16_t ToServerRltnHandle(int16_t h) const;

  // ---- one request ---------------------------------------------------------------------
  // Starts the request `code` in the stream: I16 1, I16 code.
  void BeginRequest(int16_t code);
  // Sends the stream and receives the final reply, handing progress replies
  // to `progress` (skipped without one): 0, -106 or -108.
  int16_t SendRequest(TVazProgressFunc2 progress = nullptr, void* user_data = nullptr);
  // Receives one reply into the stream and checks its head: 0 final, 1
  // progress, -106 nothing came, -108 not a reply to the request.
  int16_t ReceiveReply();
  TVazFormatter& Formatter() { return *FFormatter; }

  // ---- server --------------------------------------------------------------------------
  int16_t VazGetVersion();
  int16_t VazGetErrorMsg(int16_t vaz_error, std::u16string& error_msg, int32_t max_len);
  // Server administration: these raise Exception on failure.
  std::u16string GetHomeDirectory();
  void SetHomeDirectory(const std::u16string& value);
  int16_t GetLogLevel();
  void SetLogLevel(int16_t level);
  int16_t GetThreadCount();
  void SetThreadCount(int16_t count);
  std::u16string GetDatabaseNames();  // empty on a transport failure
  void SetDatabaseNames(const std::u16string& value);

  // ---- generic table requests ----------------------------------------------------------
  int16_t VazGenericInt16(int16_t request, int16_t table_hdl) override;
  int32_t VazGenericInt32(int16_t request, int16_t table_hdl) override;

  // ---- session requests (the session handle is replaced by the server's) ----------------
  int16_t VazSessCreateDatabase(int16_t sess_hdl, int16_t db_type, const std::u16string& db_name,
                                int16_t management_level, int16_t security_level, const std::u16string& key) override;
  int16_t VazSessOpenDb(int16_t sess_hdl, const std::u16string& location, const std::u16string& user_name,
                        const std::u16string& password, uint16_t attributes) override;
  int16_t VazSessCloseDb(int16_t sess_hdl) override;
  int16_t VazSessDelete(int16_t sess_hdl) override;
  int16_t VazSessIsSingleFile(int16_t sess_hdl) override;
  int32_t VazSessGetTableNames(std::u16string& table_names, int32_t max_len) override;
  int16_t VazSessGetRltnHdl(int16_t sess_hdl, int16_t index);
  int16_t VazSessSetPrimaryRltn(int16_t sess_hdl, int16_t rltn_hdl);
  int16_t VazSessGetLastError(int16_t sess_hdl, int16_t& err_code, std::u16string& err_msg, int32_t max_len) override;
  int16_t VazSessGetLastErrorPos(int16_t sess_hdl, std::u16string& err_msg, int32_t max_len) override;
  int16_t VazSessOpenTable(int16_t sess_hdl, const std::u16string& table_name, const std::u16string& key,
                           uint16_t rights, bool with_rel_tables, bool force) override;
  int16_t VazSessRenameTable(int16_t sess_hdl, const std::u16string& old_table_name,
                             const std::u16string& new_table_name, const std::u16string& key) override;
  int16_t VazSessSetSystemSettings(int16_t sess_hdl, int32_t ind_page_size, int32_t blob_block_size) override;
  int16_t VazSessBeginTransaction(int16_t sess_hdl) override;
  int16_t VazSessCancelTransaction(int16_t sess_hdl) override;
  int16_t VazSessEndTransaction(int16_t sess_hdl) override;
  int16_t VazSessAddTable(int16_t sess_hdl, const std::u16string& table_path) override;
  int16_t VazSessCheckStaticLink(int16_t sess_hdl, const std::u16string& source);
  int16_t VazSessCloseUnneededTables(int16_t sess_hdl) override;
  int16_t VazSessDeleteTable(int16_t sess_hdl, const std::u16string& path_name, const std::u16string& key) override;
  int16_t VazSessExistsTable(int16_t sess_hdl, const std::u16string& table_name) override;
  int16_t VazSessCheckTable(int16_t sess_hdl, int16_t rltn_hdl, TVazProgressFunc prog_fun) override;
  int16_t VazSessCompressDatabase(int16_t sess_hdl) override;
  int16_t VazSessDeleteDatabase(int16_t sess_hdl, const std::u16string& db_name, const std::u16string& key) override;
  int16_t VazSessGetDbInfo(int16_t sess_hdl, TVazDatabaseInfo& info) override;
  int16_t VazSessGetStaticLinks(int16_t sess_hdl, std::u16string& static_links, int32_t max_len);
  int16_t VazSessRemoveTable(int16_t sess_hdl, const std::u16string& table_name) override;
  int16_t VazSessCopyStructure(int16_t sess_hdl, const std::u16string& old_name, const std::u16string& new_name,
                               const std::u16string& key);
  int16_t VazSessTokenizeSelection(int16_t sess_hdl, std::span<const int16_t> table_hdls, int16_t context_class_id,
                                   const std::u16string& source, std::string& tokens, int32_t buffer_size) override;
  int16_t VazSessCreateTable(int16_t sess_hdl, const TVazTableInfo& table_info, const std::u16string& password,
                             std::span<const TVazFieldSpec> fields, std::span<const TVazKeySpec> keys,
                             std::span<const TVazCheckSpec> checks,
                             std::span<const TVazIntegrityRuleSpec> integrity_rules) override;
  int16_t VazCheckIndexDescription(int16_t rltn_hdl, const std::u16string& source);
  int16_t VazIndexGetInfo(int16_t rltn_hdl, const std::u16string& index_name, TVazIndexInfoBlock& ib);
  int16_t VazSessSetNetParams(int16_t sess_hdl, const TVazNetParams& params) override;
  int16_t VazSessFindRltnHdl(int16_t sess_hdl, const std::u16string& name) override;
  int16_t VazSessSetSettings(int16_t sess_hdl, bool case_sensitive, bool caret_switch, bool auto_create_indexes,
                             int32_t locking_timeout) override;
  int16_t VazSessCreateStatement(int16_t sess_hdl) override;
  int16_t VazSessTokenize(int16_t sess_hdl, int16_t context_class_id, std::span<const int16_t> table_hdls,
                          const std::u16string& source, std::string& tokens, int32_t size) override;
  int16_t VazEnableBreak(int16_t sess_hdl, bool on);
  int16_t VazSessGetDefaultNetParams(int16_t sess_hdl, TVazNetParams& params) override;
  int16_t VazSetProjectDir(int16_t sess_hdl, const std::string& project_dir);
  int16_t VazSessBackupDatabase(int16_t sess_hdl, int16_t db_type, const std::u16string& backup_path) override;
  // Sends nothing: the server keeps its own books.
  int16_t VazSessRegisterModifications(int16_t) override { return 0; }

  // ---- relation requests ----------------------------------------------------------------
  int16_t VazRltnGetName(int16_t rltn_hdl, std::u16string& name, int32_t text_len, bool full_name) override;
  int16_t VazRltnGetParentRltn(int16_t rltn_hdl, std::u16string& parent_fields, int32_t parent_max_len,
                               std::u16string& child_fields, int32_t child_max_len) override;
  int16_t VazRltnRestructure(int16_t rltn_hdl, const TVazTableInfo& table_info, const std::u16string& new_key,
                             std::span<const TVazFieldSpec> fields, std::span<const TVazKeySpec> keys,
                             std::span<const TVazCheckSpec> checks,
                             std::span<const TVazIntegrityRuleSpec> integrity_rules) override;
  int16_t VazRltnGetCheckCount(int16_t rltn_hdl) override;
  int16_t VazRltnGetCheckSpec(int16_t rltn_hdl, int16_t index, TVazCheckSpec& check_spec) override;
  int16_t VazRltnGetFullTextIndexCount(int16_t rltn_hdl) override;
  int16_t VazRltnGetFulltextIndexSpec(int16_t rltn_hdl, int16_t index_no, TVazFullTextIndexSpec& spec) override;
  int16_t VazRltnGetIndexNames(int16_t rltn_hdl, std::u16string& names, int32_t max_len) override;
  int16_t VazRltnFullTextIndexGetIndexNames(int16_t rltn_hdl, std::u16string& names, int32_t max_len) override;
  int16_t VazRltnGetIndexDesc(int16_t rltn_hdl, const std::u16string& name, std::u16string& desc, int32_t max_len,
                              bool readable, bool include_len) override;
  int16_t VazRltnCreateIndex(int16_t rltn_hdl, const std::u16string& name, const std::u16string& desc,
                             bool must_be_unique) override;
  int16_t VazRltnDeleteIndex(int16_t rltn_hdl, const std::u16string& name) override;
  int16_t VazRltnGetTableInfo(int16_t rltn_hdl, TVazTableInfo& table_info) override;
  int16_t VazRltnDeleteFulltextIndex(int16_t rltn_hdl, const std::u16string& index_name) override;
  int16_t VazRltnGetIntegrityRuleCount(int16_t rltn_hdl) override;
  int16_t VazRltnGetIntegrityRuleSpec(int16_t rltn_hdl, int16_t index, TVazIntegrityRuleSpec& rule_spec) override;
  int16_t VazRltnGetMasterLink(int16_t rltn_hdl, int16_t master_rltn_hdl, std::u16string& parent_index_desc,
                               int32_t parent_max_len, std::u16string& child_index_desc,
                               int32_t child_max_len) override;
  int16_t VazRltnRefreshIndex(int16_t rltn_hdl, const std::u16string& index_name) override;
  int16_t VazRltnIsAdlRltn(int16_t rltn_hdl);
  int16_t VazRltnCreateFullTextIndex(int16_t rltn_hdl, TVazFullTextDefinition& definition) override;
  int16_t VazRltnCreateFullTextIndex2(int16_t rltn_hdl, const std::u16string& name, const std::u16string& fields,
                                      const std::u16string& dictionary, const std::u16string& separators) override {
    return VazRltnCreateFullTextIndex2(rltn_hdl, name, fields, dictionary, separators, nullptr, nullptr);
  }
  int16_t VazRltnCreateFullTextIndex2(int16_t rltn_hdl, const std::u16string& name, const std::u16string& fields,
                                      const std::u16string& dictionary, const std::u16string& separators,
                                      TVazProgressFunc2 progress_func, void* progress_param);
  int16_t VazRltnRefreshFullTextIndex(int16_t rltn_hdl, const std::u16string& index_name) override {
    return VazRltnRefreshFullTextIndex(rltn_hdl, index_name, nullptr, nullptr);
  }
  int16_t VazRltnRefreshFullTextIndex(int16_t rltn_hdl, const std::u16string& index_name,
                                      TVazProgressFunc2 progress_func, void* progress_param);
  int32_t VazRltnRecordCount(int16_t rltn_hdl) override;
  int16_t VazRltnFullTextIndexGetRelationNames(int16_t rltn_hdl, int16_t index_hdl, std::u16string& names,
                                               int32_t max_len) override;
  int16_t VazRltnGetInfo(int16_t rltn_hdl, TVazRltnInfo& info);
  int16_t VazRltnClose(int16_t rltn_hdl) override;
  int16_t VazRltnGetRelationTableName(int16_t rltn_hdl, const std::u16string& field_name, std::u16string& table_name,
                                      int32_t max_len) override;
  int16_t VazRltnActivateEditLocks(int16_t rltn_hdl, bool value) override;
  // Sends nothing.
  int16_t VazRltnGetRealIndexName(int16_t, const std::u16string&, std::u16string&, int32_t) override { return -1; }

  // ---- table requests -------------------------------------------------------------------
  int16_t VazTableCreate(int16_t rltn_hdl, const std::u16string& name) override;
  int16_t VazTableDelete(int16_t table_hdl) override;
  int32_t VazTableFindLinkedRecordId(int16_t table_hdl, int16_t field_no, const std::u16string& id_info,
                                     int16_t& match_kind) override;
  int16_t VazTableGetAccess(int16_t table_hdl, std::u16string& access_name, int32_t text_len) override;
  int16_t VazTableGetAccessIndex(int16_t table_hdl);
  int16_t VazTableGetNumFields(int16_t table_hdl) override;
  int32_t VazTableMoveBy(int16_t table_hdl, int32_t delta) override;
  int32_t VazTableMark(int16_t table_hdl, const std::u16string& expression, int16_t mode);
  int32_t VazTableSetRecNo(int16_t table_hdl, int32_t rec_no) override;
  int16_t VazTableGetFieldSpec(int16_t table_hdl, int16_t field_no, TVazFieldSpec& field_spec) override;
  int16_t VazTableAppendWithIDInfo(int16_t table_hdl, const std::u16string& id_info);
  int16_t VazTableAppendLinked(int16_t linked_hdl, int16_t primary_hdl) override;
  // These three would hand the server an address of this process: refused
  // with -107, nothing is sent.
  int16_t VazTableBatchMove(int16_t table_hdl, int16_t source_table_hdl, const std::u16string& selection,
                            const void* columns, int16_t mode, bool transaction);
  int16_t VazTableSetMarks(int16_t table_hdl, const int32_t* marks, int32_t mark_count);
  int32_t VazTableGetMarks(int16_t table_hdl, int32_t* marks);
  int16_t VazTableRecalc(int16_t table_hdl);
  int16_t VazTableClearRange(int16_t table_hdl) override;
  int16_t VazTableClone(int16_t table_hdl);
  int16_t VazTableCompareBookmarks(int16_t table_hdl, const std::u16string& index_name, int32_t bookmark1,
                                   int32_t bookmark2) override;
  int16_t VazTableSetRange(int16_t table_hdl, const void* range_lower, const void* range_upper, int32_t buffer_size,
                           int32_t field_count_start, int32_t field_count_end) override;
  // Sends `len` units of the text from its second unit on (the text holds
  // len + 1 units, its first a count of its own); none when they take more
  // than 65519 bytes.
  int16_t VazTableSetWideBlob(int16_t table_hdl, int16_t field_no, const char16_t* text, int32_t len);
  int16_t VazTableSetWordFilter(int16_t table_hdl, const std::u16string& fulltext_index_name,
                                const std::u16string& words, int16_t mode) override;
  int16_t VazTableGetMaxStrLen(int16_t table_hdl, uint16_t field);
  int16_t VazTableLock(int16_t table_hdl, int16_t lock_type, int32_t time_out) override;
  int32_t VazTableGotoAutoNo(int16_t table_hdl, int32_t auto_no);
  int32_t VazTableGotoMark(int16_t table_hdl, int32_t delta, bool restart) override;
  int32_t VazTableExportToVaz(int16_t table_hdl, const std::u16string& path_name,
                              std::span<const int16_t> target_columns, const std::u16string& condition) override;
  int16_t VazTableGetFieldName(int16_t table_hdl, int16_t field_no, std::u16string& name, int32_t max_len);
  int16_t VazTableGetBaseField(int16_t table_hdl, int16_t field_no, std::u16string& table_name,
                               int32_t table_name_max_len, std::u16string& column_name, int32_t column_name_max_len);
  int16_t VazTableDeleteMarkedRecs(int16_t table_hdl, bool do_trans) override;
  int16_t VazTableSetAccess(int16_t table_hdl, const std::u16string& name, bool switch_marks);
  // Up to max_len bytes of the blob into the buffer; the server's result.
  int32_t VazTableGetWideBlob(int16_t table_hdl, int16_t field_no, void* blob_buffer, int32_t max_len);
  int16_t VazTableGetRltnHdl(int16_t table_hdl) override;
  int16_t VazTableGetIdInfo(int16_t table_hdl, std::u16string& id_info, int32_t max_len);
  int32_t VazTableGetAutoNo(int16_t table_hdl) override;
  int16_t VazTableCheckReplacement(int16_t table_hdl, const std::u16string& replacement) override;
  int32_t VazTableReplace(int16_t table_hdl, const std::u16string& selection, const std::u16string& replacement,
                          bool do_trans) override;
  int32_t VazTableGetNumMarks(int16_t table_hdl);
  int32_t VazTableLocateRec1(int16_t table_hdl, const std::u16string& index_name, const std::u16string& index_str,
                             int16_t index_item_count, bool& exact_match);
  // Asks for the record size first and sends that many bytes of the record.
  int32_t VazTableLocateRec2(int16_t table_hdl, const std::u16string& index_name, const void* record_buffer,
                             int32_t item_count, bool& exact) override;
  int16_t VazTableGetUsage(int16_t table_hdl, TVazTableUsage& table_usage) override;
  int16_t VazTableToggleMark(int16_t table_hdl);
  int16_t VazTableUnlock(int16_t table_hdl, int16_t lock_type) override;
  int16_t VazTableUnmark(int16_t table_hdl) override;
  int16_t VazTableGetRltnName(int16_t table_hdl, std::u16string& rltn_name, int32_t max_len, bool full_name) override;
  int16_t VazTableIsMarked(int16_t table_hdl, int32_t rec_no) override;
  int16_t VazTableGetFieldNo(int16_t table_hdl, const std::u16string& name) override;
  // Asks for the record size first and sends that many bytes of the record.
  int16_t VazTableCreateRelTable(int16_t table_hdl, const void* record_buf, const std::u16string& field_name) override;
  int16_t VazTableCreateLinkedTable(int16_t table_hdl, int16_t rltn_hdl, int16_t rec_no,
                                    const std::u16string& static_link, const std::u16string& sort_by);
  int16_t VazTableTokenize(int16_t table_hdl, const std::string& tokens, const std::u16string& source, int32_t size);
  int16_t VazTableChangeRelEntry(int16_t table_hdl, int32_t prim_auto_no, int32_t old_auto_no,
                                 int32_t new_auto_no) override;
  int32_t VazTableMarkDoubles(int16_t table_hdl);
  int32_t VazTableMarkFullText(int16_t table_hdl, const TVazFullTextSearch& search, bool and_marks) override;
  int16_t VazTableLink(int16_t table_hdl, int16_t master_table_hdl, int32_t rec_no, const std::u16string& static_link,
                       const std::u16string& sort_by) override;
  int16_t VazTableSetNextRecordId(int16_t table_hdl, int16_t field_no, int32_t record_id) override;
  int16_t VazTableAppendDuplicate(int16_t table_hdl) override;
  int16_t VazTableGetRecord(int16_t table_hdl, void* buffer, int32_t rec_buf_size) override;
  int16_t VazTableSetRecord(int16_t table_hdl, const void* buffer, int32_t rec_buf_size) override;
  int16_t VazTableEmpty(int16_t table_hdl) override;
  int16_t VazTableGetEnumValue(int16_t table_hdl, int16_t field_no, const std::u16string& enum_str) override;
  int16_t VazTableGetDataType(int16_t table_hdl, int16_t field_no) override;
  int16_t VazTableSetAutoNo(int16_t table_hdl, int32_t auto_no) override;
  int16_t VazTableActivateFilter(int16_t table_hdl, bool active) override;
  int16_t VazTableSetIndex(int16_t table_hdl, const std::u16string& index_name, bool reverse) override;
  int16_t VazTableSetSQLFilter(int16_t table_hdl, const std::u16string& sql_filter, int16_t mode,
                               bool background) override;
  int32_t VazTableSetSequenceNo(int16_t table_hdl, int32_t sequence_no) override;
  int16_t VazTableSortMarkedRecs(int16_t table_hdl, const std::u16string& index_desc);
  int16_t VazTableGetRltnVersion(int16_t table_hdl) override;
  int16_t VazTableGetLinkInfo1(int16_t table_hdl, int16_t field_no, int32_t record_id, std::u16string& link_info,
                               int32_t max_len) override;
  int16_t VazTableRefresh(int16_t table_hdl, bool check_net) override;
  int16_t VazTableLocateRec3(int16_t table_hdl, const std::u16string& search_condition,
                             int16_t mode) override;
  int16_t VazTableSetSortOrder(int16_t table_hdl, const std::u16string& sort_order) override;
  // Marks live on the server; these send nothing and are refused (-107).
  int16_t VazTableAddMark(int16_t, int32_t) override { return NotYetImplemented(); }
  int16_t VazTableRemoveMark(int16_t, int32_t) override { return NotYetImplemented(); }

  // ---- blobs ---------------------------------------------------------------------------
  int32_t VazTableInitGetBlob(int16_t table_hdl, int16_t field_no, int32_t max_size, int16_t& blob_type) override;
  // Chunks of 4096 bytes (3501), then 3502.
  int16_t VazTablePerformGetBlob(int16_t table_hdl, void* blob, int32_t size) override;
  int16_t VazTableInitSetBlob(int16_t table_hdl, int16_t field_no, int32_t size);
  int16_t VazTableSetBlobChunk(int16_t table_hdl, int32_t start, const void* blob, int32_t size);
  int16_t VazTableDoneSetBlob(int16_t table_hdl);
  // 3503, chunks of 32768 bytes (3504), 3505.
  int16_t VazTableSetBlob(int16_t table_hdl, int16_t field_no, const void* blob, int32_t size) override;

  // ---- statements -----------------------------------------------------------------------
  int16_t VazStmtGetErrorPos(int16_t stmt_hdl, int32_t& row, int32_t& col) override;
  int16_t VazStmtIsPrepared(int16_t stmt_hdl);
  int16_t VazStmtSetCompat(int16_t stmt_hdl, int16_t compat);
  int16_t VazStmtUnprepare(int16_t stmt_hdl) override;
  int16_t VazStmtSetSqlText(int16_t stmt_hdl, const std::u16string& sql_text) override;
  int16_t VazStmtAddParam(int16_t stmt_hdl, const std::u16string& param_name, int16_t param_type, int16_t param_spec) override;
  int16_t VazStmtSetParam(int16_t stmt_hdl, const std::u16string& param_name, const std::u16string& param_value,
                          int32_t param_size) override;
  int16_t VazStmtPrepare(int16_t stmt_hdl, int16_t cursor_type) override;
  int32_t VazStmtExecute(int16_t stmt_hdl) override;
  int16_t VazStmtCreateResultTableHdl(int16_t stmt_hdl) override;
  int16_t VazStmtDelete(int16_t stmt_hdl) override;
  int16_t VazStmtClearParams(int16_t stmt_hdl) override;

 private:
  class TCall;
  friend class TCall;

  // Receives the next message into the stream; -106 when none comes.
  int16_t ReceiveMessage();
  // The transport result of a server-administration request, raising
  // `communication` for a negative one.
  void SendAdminRequest(const char* communication);

  std::u16string FLocation;
  int16_t FLocalSessHdl = 0;
  int16_t FRemoteSessHdl = 0;
  int32_t FServerTimeout = 30000;
  std::unique_ptr<TVazClientNamedPipe> FConn;
  std::unique_ptr<TvwMemoryStream> FStream;
  std::unique_ptr<TVazFormatter> FFormatter;
  int16_t FLastRequestNo = 0;
  bool FInFlight = false;  // a request is between its start and its last read
};

// Makes the engine interface create a TVazRemoteSession for every location
// that names a server.
void InstallRemoteSessionFactory();

}  // namespace vaz
