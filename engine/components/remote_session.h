// What the engine interface needs of a session on a database server.
//
// A remote session stands in the process-wide session list like a local one.
// Its table and statement handles are its session handle * 256 plus the
// server's handle, so they never reach the local handle tables. The
// interface hands every operation on such a handle to the method of the
// same name here, which sends it to the server and returns the server's
// result (an interface result code). The remote subsystem implements this
// class; tests use a recording fake. An operation a subclass does not
// override is one the server does not offer: it answers -107.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/components/interface_records.h"
#include "engine/components/result_codes.h"
#include "engine/storage/session.h"

namespace vaz::components {

// Turns calls on handles of a remote session into virtual calls, each carrying its arguments by
// value or reference and returning the result as a plain integer. Being derived from the session
// class, an object fits the same list slots as a local session, and FindRemoteSession gets it back
// out under this type. Four methods are pure and have to be supplied: the server's handle, the
// timeout and the two generic requests. The rest fall back to one private helper that touches no
// argument, so output parameters keep what the caller put in them. Results and error codes share
// the return value, and callers have to test for negative values before using it.
class IVazRemoteSession : public vaz::TVazSession {
 public:
  // The server's handle of this session.
  virtual int16_t RemoteSessHdl() const = 0;
  // How long a request may wait for the server's answer.
  virtual void SetServerTimeout(int32_t milliseconds) = 0;

  // A table request without further arguments (append 3002, append confirm
  // 3003, append cancel 3004, delete 3005, edit 3006, edit confirm 3007,
  // edit cancel 3008, row count 3015, first 3019, last 3020, record number
  // 3022, record size 3085, can modify 3093, is sequenced 3098, sequence
  // number 3110); the server's 16- or 32-bit result.
  virtual int16_t VazGenericInt16(int16_t request, int16_t table_hdl) = 0;
  // Needed for answers that outgrow 16 bits. A row count of 40000 passes here intact, whereas
  // narrowed to int16_t it would become 40000 - 65536 = -25536 and look like an error code.
  virtual int32_t VazGenericInt32(int16_t request, int16_t table_hdl) = 0;

  // ---- session operations ------------------------------------------------------------
  // The arguments of the interface operation of the same name. Where noted,
  // sess_hdl is the server's handle (RemoteSessHdl); elsewhere the local one.
  virtual int16_t VazSessDelete(int16_t sess_hdl) { return Unsupported(sess_hdl); }
  // Server's handle; no cache size.
  virtual int16_t VazSessOpenDb(int16_t sess_hdl, const std::u16string& location, const std::u16string& user_name,
                                const std::u16string& password, uint16_t attributes) {
    // The default contacts no server and opens nothing. The session stays as it was and the caller
    // learns this from the result alone.
    return Unsupported(sess_hdl, location, user_name, password, attributes);
  }
  // Takes the local handle, although VazSessOpenDb just above takes the server's. If the session
  // stands in local slot 3 and the server knows it as 7, opening passes 7 and closing passes 3. An
  // override that has to tell the server which session is meant gets that number from
  // RemoteSessHdl, not from sess_hdl.
  virtual int16_t VazSessCloseDb(int16_t sess_hdl) { return Unsupported(sess_hdl); }
  virtual int16_t VazSessCreateDatabase(int16_t sess_hdl, int16_t db_type, const std::u16string& db_name,
                                        int16_t management_level, int16_t security_level, const std::u16string& key) {
    return Unsupported(sess_hdl, db_type, db_name, management_level, security_level, key);
  }
  // db_name is the part before "@".
  virtual int16_t VazSessDeleteDatabase(int16_t sess_hdl, const std::u16string& db_name, const std::u16string& key) {
    return Unsupported(sess_hdl, db_name, key);
  }
  // By default info is left as it came in, so a caller must check the result before it reads any
  // member.
  virtual int16_t VazSessGetDbInfo(int16_t sess_hdl, TVazDatabaseInfo& info) { return Unsupported(sess_hdl, info); }
  // Server's handle.
  virtual int16_t VazSessIsSingleFile(int16_t sess_hdl) { return Unsupported(sess_hdl); }
  // Server's handle.
  virtual int16_t VazSessSetSystemSettings(int16_t sess_hdl, int32_t ind_page_size, int32_t blob_block_size) {
    return Unsupported(sess_hdl, ind_page_size, blob_block_size);
  }
  // The four settings travel together and none can be left out: to change one, the caller has to
  // supply the current values of the other three as well.
  virtual int16_t VazSessSetSettings(int16_t sess_hdl, bool case_sensitive, bool caret_switch,
                                     bool auto_create_indexes, int32_t locking_timeout) {
    return Unsupported(sess_hdl, case_sensitive, caret_switch, auto_create_indexes, locking_timeout);
  }
  // The local handle goes in here but the server's handle into VazSessGetDefaultNetParams. Both
  // are int16_t, so the compiler does not notice when one is passed for the other.
  virtual int16_t VazSessSetNetParams(int16_t sess_hdl, const TVazNetParams& params) {
    return Unsupported(sess_hdl, params);
  }
  // Server's handle.
  virtual int16_t VazSessGetDefaultNetParams(int16_t sess_hdl, TVazNetParams& params) {
    return Unsupported(sess_hdl, params);
  }
  // The level is the return value itself, so a negative result has to be sorted out as an error
  // before the number is taken for a level.
  virtual int16_t VazSessGetIsolationLevel(int16_t sess_hdl) { return Unsupported(sess_hdl); }
  virtual int16_t VazSessAddTable(int16_t sess_hdl, const std::u16string& table_path) {
    return Unsupported(sess_hdl, table_path);
  }
  // Works on the local session handle, while VazSessFindRltnHdl, often needed for the same table,
  // expects the server's.
  virtual int16_t VazSessOpenTable(int16_t sess_hdl, const std::u16string& table_name, const std::u16string& key,
                                   uint16_t rights, bool with_rel_tables, bool force) {
    return Unsupported(sess_hdl, table_name, key, rights, with_rel_tables, force);
  }
  // Server's handle.
  virtual int16_t VazSessFindRltnHdl(int16_t sess_hdl, const std::u16string& name) {
    return Unsupported(sess_hdl, name);
  }
  // The answer is a number, not a bool. The default of -107 is nonzero, so a caller that writes a
  // bare if around the call would take an operation the server lacks for a table that exists;
  // compare with a positive value instead.
  virtual int16_t VazSessExistsTable(int16_t sess_hdl, const std::u16string& table_name) {
    return Unsupported(sess_hdl, table_name);
  }
  // No session handle.
  virtual int32_t VazSessGetTableNames(std::u16string& table_names, int32_t max_len) {
    // The helper returns int16_t and the conversion to int32_t keeps the sign, so the 32-bit
    // operations report the same -107 as the 16-bit ones.
    return Unsupported(table_names, max_len);
  }
  // Server's handle.
  virtual int16_t VazSessCreateTable(int16_t sess_hdl, const TVazTableInfo& table_info, const std::u16string& password,
                                     std::span<const TVazFieldSpec> fields, std::span<const TVazKeySpec> keys,
                                     std::span<const TVazCheckSpec> checks,
                                     std::span<const TVazIntegrityRuleSpec> integrity_rules) {
    // The four spans are views of the caller's arrays and own nothing. An override has to read
    // them before it returns; keeping a span for a later request would leave it pointing at
    // storage that may be gone.
    return Unsupported(sess_hdl, table_info, password, fields, keys, checks, integrity_rules);
  }
  virtual int16_t VazSessDeleteTable(int16_t sess_hdl, const std::u16string& path_name, const std::u16string& key) {
    return Unsupported(sess_hdl, path_name, key);
  }
  virtual int16_t VazSessRemoveTable(int16_t sess_hdl, const std::u16string& table_name) {
    return Unsupported(sess_hdl, table_name);
  }
  // Server's handle.
  virtual int16_t VazSessRenameTable(int16_t sess_hdl, const std::u16string& old_table_name,
                                     const std::u16string& new_table_name, const std::u16string& key) {
    return Unsupported(sess_hdl, old_table_name, new_table_name, key);
  }
  virtual int16_t VazSessCloseUnneededTables(int16_t sess_hdl) { return Unsupported(sess_hdl); }
  virtual int16_t VazSessRegisterModifications(int16_t sess_hdl) { return Unsupported(sess_hdl); }
  // Begin, end and cancel should be overridden as a set. With only the first in place, a caller
  // could start a transaction on the server and then get -107 from both ways of finishing it.
  virtual int16_t VazSessBeginTransaction(int16_t sess_hdl) { return Unsupported(sess_hdl); }
  virtual int16_t VazSessEndTransaction(int16_t sess_hdl) { return Unsupported(sess_hdl); }
  virtual int16_t VazSessCancelTransaction(int16_t sess_hdl) { return Unsupported(sess_hdl); }
  virtual int16_t VazSessBackupDatabase(int16_t sess_hdl, int16_t db_type, const std::u16string& backup_path) {
    return Unsupported(sess_hdl, db_type, backup_path);
  }
  virtual int16_t VazSessCompressDatabase(int16_t sess_hdl) { return Unsupported(sess_hdl); }
  // Here the progress function is part of the signature, unlike the index and restructure
  // operations below. It is code of the calling process, so it cannot be sent along with the other
  // arguments; an override has to call it on this side, if at all.
  virtual int16_t VazSessCheckTable(int16_t sess_hdl, int16_t rltn_hdl, TVazProgressFunc prog_fun) {
    return Unsupported(sess_hdl, rltn_hdl, prog_fun);
  }
  // Two codes are in play: the return value tells whether the question could be answered, err_code
  // carries the error being asked about. When the return value is -107, err_code and err_msg still
  // hold the caller's own values and say nothing about the server.
  virtual int16_t VazSessGetLastError(int16_t sess_hdl, int16_t& err_code, std::u16string& err_msg, int32_t max_len) {
    return Unsupported(sess_hdl, err_code, err_msg, max_len);
  }
  virtual int16_t VazSessGetLastErrorPos(int16_t sess_hdl, std::u16string& err_msg, int32_t max_len) {
    return Unsupported(sess_hdl, err_msg, max_len);
  }
  // The token bytes alone (at most size bytes).
  virtual int16_t VazSessTokenize(int16_t sess_hdl, int16_t context_class_id, std::span<const int16_t> table_hdls,
                                  const std::u16string& source, std::string& tokens, int32_t size) {
    // tokens is a byte string, not text: its length is tokens.size(), because a zero byte among
    // the tokens would end a read through c_str() too early.
    return Unsupported(sess_hdl, context_class_id, table_hdls, source, tokens, size);
  }
  // The handles come before the context class here, the reverse of VazSessTokenize. A span and an
  // int16_t do not convert into each other, so a mix-up fails to compile.
  virtual int16_t VazSessTokenizeSelection(int16_t sess_hdl, std::span<const int16_t> table_hdls,
                                           int16_t context_class_id, const std::u16string& source,
                                           std::string& tokens, int32_t buffer_size) {
    return Unsupported(sess_hdl, table_hdls, context_class_id, source, tokens, buffer_size);
  }

  // ---- relation operations ------------------------------------------------------------
  virtual int16_t VazRltnGetName(int16_t rltn_hdl, std::u16string& name, int32_t text_len, bool full_name) {
    return Unsupported(rltn_hdl, name, text_len, full_name);
  }
  virtual int16_t VazRltnGetTableInfo(int16_t rltn_hdl, TVazTableInfo& table_info) {
    return Unsupported(rltn_hdl, table_info);
  }
  // An empty relation answers 0, and -107 arrives in the same place when the server does not offer
  // the count. Adding results up without a test for negative values would spoil the sum.
  virtual int32_t VazRltnRecordCount(int16_t rltn_hdl) { return Unsupported(rltn_hdl); }
  virtual int16_t VazRltnActivateEditLocks(int16_t rltn_hdl, bool value) { return Unsupported(rltn_hdl, value); }
  virtual int16_t VazRltnClose(int16_t rltn_hdl) { return Unsupported(rltn_hdl); }
  virtual int16_t VazRltnGetIndexNames(int16_t rltn_hdl, std::u16string& names, int32_t max_len) {
    return Unsupported(rltn_hdl, names, max_len);
  }
  // Results above 0 describe the index and are successes. A caller that treats everything but 0 as
  // failure would reject the primary index (2) and unique ones (1); only negative values are
  // errors.
  virtual int16_t VazRltnGetIndexDesc(int16_t rltn_hdl, const std::u16string& name, std::u16string& desc,
                                      int32_t max_len, bool readable, bool include_len) {
    return Unsupported(rltn_hdl, name, desc, max_len, readable, include_len);
  }
  virtual int16_t VazRltnGetRealIndexName(int16_t rltn_hdl, const std::u16string& index_name,
                                          std::u16string& real_name, int32_t max_len) {
    return Unsupported(rltn_hdl, index_name, real_name, max_len);
  }
  // No capacity or progress function.
  virtual int16_t VazRltnCreateIndex(int16_t rltn_hdl, const std::u16string& name, const std::u16string& desc,
                                     bool must_be_unique) {
    return Unsupported(rltn_hdl, name, desc, must_be_unique);
  }
  virtual int16_t VazRltnDeleteIndex(int16_t rltn_hdl, const std::u16string& name) {
    return Unsupported(rltn_hdl, name);
  }
  // An empty index_name is a valid argument that stands for every index, so an override has to
  // pass it on as it is and not refuse it as a missing name.
  virtual int16_t VazRltnRefreshIndex(int16_t rltn_hdl, const std::u16string& index_name) {
    return Unsupported(rltn_hdl, index_name);
  }
  // No progress function.
  virtual int16_t VazRltnRestructure(int16_t rltn_hdl, const TVazTableInfo& table_info, const std::u16string& new_key,
                                     std::span<const TVazFieldSpec> fields, std::span<const TVazKeySpec> keys,
                                     std::span<const TVazCheckSpec> checks,
                                     std::span<const TVazIntegrityRuleSpec> integrity_rules) {
    // The No of each field spec refers to the old table and its place in the span to the new one,
    // so both have to reach the server unchanged. Specs with No 2, 0, 1 give a first column with
    // the values of old column 2, a second that takes over nothing, and a third with the values of
    // old column 1.
    return Unsupported(rltn_hdl, table_info, new_key, fields, keys, checks, integrity_rules);
  }
  virtual int16_t VazRltnGetCheckCount(int16_t rltn_hdl) { return Unsupported(rltn_hdl); }
  // Checks count from 0 but integrity rules from 1. With three checks the valid indexes are 0, 1
  // and 2, and 3 gives -16.
  virtual int16_t VazRltnGetCheckSpec(int16_t rltn_hdl, int16_t index, TVazCheckSpec& check_spec) {
    return Unsupported(rltn_hdl, index, check_spec);
  }
  virtual int16_t VazRltnGetIntegrityRuleCount(int16_t rltn_hdl) { return Unsupported(rltn_hdl); }
  // With three rules the valid indexes are 1, 2 and 3; a loop copied from the checks would ask for
  // 0, get -10, and miss the last rule.
  virtual int16_t VazRltnGetIntegrityRuleSpec(int16_t rltn_hdl, int16_t index, TVazIntegrityRuleSpec& rule_spec) {
    return Unsupported(rltn_hdl, index, rule_spec);
  }
  virtual int16_t VazRltnGetRelationTableName(int16_t rltn_hdl, const std::u16string& field_name,
                                              std::u16string& table_name, int32_t max_len) {
    return Unsupported(rltn_hdl, field_name, table_name, max_len);
  }
  // Each capacity follows its own text here, whereas the interface function of this name has both
  // texts first and both capacities last. The forwarding call has to reorder them.
  virtual int16_t VazRltnGetParentRltn(int16_t rltn_hdl, std::u16string& parent_fields, int32_t parent_max_len,
                                       std::u16string& child_fields, int32_t child_max_len) {
    return Unsupported(rltn_hdl, parent_fields, parent_max_len, child_fields, child_max_len);
  }
  // Capacities are interleaved with the texts as in VazRltnGetParentRltn. The two relation handles
  // have the same type, so swapping them compiles and asks whether the master hangs below the
  // child.
  virtual int16_t VazRltnGetMasterLink(int16_t rltn_hdl, int16_t master_rltn_hdl, std::u16string& parent_index_desc,
                                       int32_t parent_max_len, std::u16string& child_index_desc,
                                       int32_t child_max_len) {
    return Unsupported(rltn_hdl, master_rltn_hdl, parent_index_desc, parent_max_len, child_index_desc, child_max_len);
  }
  virtual int16_t VazRltnGetFullTextIndexCount(int16_t rltn_hdl) { return Unsupported(rltn_hdl); }
  // index_no runs from 1 to the result of VazRltnGetFullTextIndexCount, so a loop from 0 starts
  // with a -16. That count can itself be -107, in which case a loop up to it runs zero times.
  virtual int16_t VazRltnGetFulltextIndexSpec(int16_t rltn_hdl, int16_t index_no, TVazFullTextIndexSpec& spec) {
    return Unsupported(rltn_hdl, index_no, spec);
  }
  // definition goes both ways: it describes the index to build and receives the sizes and the
  // number of records read. An override has to copy these back from the answer, or the caller sees
  // its own old figures.
  virtual int16_t VazRltnCreateFullTextIndex(int16_t rltn_hdl, TVazFullTextDefinition& definition) {
    return Unsupported(rltn_hdl, definition);
  }
  // No progress function.
  virtual int16_t VazRltnCreateFullTextIndex2(int16_t rltn_hdl, const std::u16string& name,
                                              const std::u16string& fields, const std::u16string& dictionary,
                                              const std::u16string& separators) {
    return Unsupported(rltn_hdl, name, fields, dictionary, separators);
  }
  virtual int16_t VazRltnRefreshFullTextIndex(int16_t rltn_hdl, const std::u16string& index_name) {
    return Unsupported(rltn_hdl, index_name);
  }
  virtual int16_t VazRltnDeleteFulltextIndex(int16_t rltn_hdl, const std::u16string& index_name) {
    return Unsupported(rltn_hdl, index_name);
  }
  // The zero units are part of the string, so its extent is names.size() and c_str() shows just
  // the first name. The names AB and C make A B 0 C 0 0, six units. With max_len 4 that becomes A
  // B 0 0, which still reads as a well-formed list, now of one name.
  virtual int16_t VazRltnFullTextIndexGetIndexNames(int16_t rltn_hdl, std::u16string& names, int32_t max_len) {
    return Unsupported(rltn_hdl, names, max_len);
  }
  // No extra zero unit closes this list, unlike the one of index names. A reader has to stop at
  // names.size() and not look for two zeros in a row.
  virtual int16_t VazRltnFullTextIndexGetRelationNames(int16_t rltn_hdl, int16_t index_hdl, std::u16string& names,
                                                       int32_t max_len) {
    return Unsupported(rltn_hdl, index_hdl, names, max_len);
  }

  // ---- table operations (those without a generic request) -----------------------------
  // A table handle in local form (session * 256 + the server's handle).
  virtual int16_t VazTableCreate(int16_t rltn_hdl, const std::u16string& name) { return Unsupported(rltn_hdl, name); }
  // Separate from the generic delete request 3005, since this section holds operations that have
  // no generic request.
  virtual int16_t VazTableDelete(int16_t table_hdl) { return Unsupported(table_hdl); }
  // Handles in local form split by 256: session 3 and server's handle 5 make 3 * 256 + 5 = 773,
  // and 773 / 256 = 3 with remainder 5 leads back. The server's part has to stay within 0 to 255,
  // or it would spill into the session number, and int16_t leaves room for sessions up to 127 (127
  // * 256 + 255 = 32767).
  virtual int16_t VazTableGetRltnHdl(int16_t table_hdl) { return Unsupported(table_hdl); }
  // record_buffer comes without a length, so an override has to learn the number of bytes to send
  // elsewhere, for instance from the record size request 3085. exact is set by an override alone;
  // by default it keeps the caller's value.
  virtual int32_t VazTableLocateRec2(int16_t table_hdl, const std::u16string& index_name, const void* record_buffer,
                                     int32_t item_count, bool& exact) {
    return Unsupported(table_hdl, index_name, record_buffer, item_count, exact);
  }
  // Both counts go to the server unchanged.
  virtual int16_t VazTableSetRange(int16_t table_hdl, const void* range_lower, const void* range_upper,
                                   int32_t buffer_size, int32_t field_count_start, int32_t field_count_end) {
    // One buffer_size serves both bounds, so the lower and the upper buffer must each be that
    // long.
    return Unsupported(table_hdl, range_lower, range_upper, buffer_size, field_count_start, field_count_end);
  }
  virtual int16_t VazTableGetDataType(int16_t table_hdl, int16_t field_no) { return Unsupported(table_hdl, field_no); }
  // First half of reading a blob. The field is named here and not in VazTablePerformGetBlob, so
  // the two calls belong together, in this order and on the same table handle.
  virtual int32_t VazTableInitGetBlob(int16_t table_hdl, int16_t field_no, int32_t max_size, int16_t& blob_type) {
    return Unsupported(table_hdl, field_no, max_size, blob_type);
  }
  // Has no field number and so depends on the field chosen by the preceding VazTableInitGetBlob.
  // blob is the caller's memory and must have room for size bytes.
  virtual int16_t VazTablePerformGetBlob(int16_t table_hdl, void* blob, int32_t size) {
    return Unsupported(table_hdl, blob, size);
  }
  virtual int16_t VazTableSetBlob(int16_t table_hdl, int16_t field_no, const void* blob, int32_t size) {
    return Unsupported(table_hdl, field_no, blob, size);
  }
  virtual int16_t VazTableCreateRelTable(int16_t table_hdl, const void* record_buf, const std::u16string& field_name) {
    return Unsupported(table_hdl, record_buf, field_name);
  }
  // Three record identifiers of the same type in a row: the compiler accepts old and new
  // exchanged, and the entry would then be changed the wrong way round.
  virtual int16_t VazTableChangeRelEntry(int16_t table_hdl, int32_t prim_auto_no, int32_t old_auto_no,
                                         int32_t new_auto_no) {
    return Unsupported(table_hdl, prim_auto_no, old_auto_no, new_auto_no);
  }
  virtual int16_t VazTableGetRltnName(int16_t table_hdl, std::u16string& rltn_name, int32_t max_len, bool full_name) {
    return Unsupported(table_hdl, rltn_name, max_len, full_name);
  }
  virtual int16_t VazTableGetRltnVersion(int16_t table_hdl) { return Unsupported(table_hdl); }
  virtual int16_t VazTableGetEnumValue(int16_t table_hdl, int16_t field_no, const std::u16string& enum_str) {
    return Unsupported(table_hdl, field_no, enum_str);
  }
  virtual int16_t VazTableGetAccess(int16_t table_hdl, std::u16string& access_name, int32_t text_len) {
    return Unsupported(table_hdl, access_name, text_len);
  }
  virtual int16_t VazTableGetUsage(int16_t table_hdl, TVazTableUsage& table_usage) {
    return Unsupported(table_hdl, table_usage);
  }
  virtual int32_t VazTableSetSequenceNo(int16_t table_hdl, int32_t sequence_no) {
    return Unsupported(table_hdl, sequence_no);
  }
  // -107 is negative, so a caller that looks only at the sign would read an operation the server
  // lacks as an ordering of the two bookmarks.
  virtual int16_t VazTableCompareBookmarks(int16_t table_hdl, const std::u16string& index_name, int32_t bookmark1,
                                           int32_t bookmark2) {
    return Unsupported(table_hdl, index_name, bookmark1, bookmark2);
  }
  virtual int16_t VazTableAppendDuplicate(int16_t table_hdl) { return Unsupported(table_hdl); }
  // The linked table comes first and the primary one second, and both are plain int16_t handles,
  // so an exchange goes unnoticed by the compiler.
  virtual int16_t VazTableAppendLinked(int16_t linked_hdl, int16_t primary_hdl) {
    return Unsupported(linked_hdl, primary_hdl);
  }
  virtual int16_t VazTableLink(int16_t table_hdl, int16_t master_table_hdl, int32_t rec_no,
                               const std::u16string& static_link, const std::u16string& sort_by) {
    return Unsupported(table_hdl, master_table_hdl, rec_no, static_link, sort_by);
  }
  virtual int32_t VazTableGetAutoNo(int16_t table_hdl) { return Unsupported(table_hdl); }
  virtual int16_t VazTableSetAutoNo(int16_t table_hdl, int32_t auto_no) { return Unsupported(table_hdl, auto_no); }
  virtual int16_t VazTableSetNextRecordId(int16_t table_hdl, int16_t field_no, int32_t record_id) {
    return Unsupported(table_hdl, field_no, record_id);
  }
  virtual int16_t VazTableGetLinkInfo1(int16_t table_hdl, int16_t field_no, int32_t record_id,
                                       std::u16string& link_info, int32_t max_len) {
    return Unsupported(table_hdl, field_no, record_id, link_info, max_len);
  }
  virtual int32_t VazTableFindLinkedRecordId(int16_t table_hdl, int16_t field_no, const std::u16string& id_info,
                                             int16_t& match_kind) {
    return Unsupported(table_hdl, field_no, id_info, match_kind);
  }
  virtual int16_t VazTableGetNumFields(int16_t table_hdl) { return Unsupported(table_hdl); }
  virtual int16_t VazTableGetFieldSpec(int16_t table_hdl, int16_t field_no, TVazFieldSpec& field_spec) {
    return Unsupported(table_hdl, field_no, field_spec);
  }
  virtual int16_t VazTableGetFieldNo(int16_t table_hdl, const std::u16string& name) {
    return Unsupported(table_hdl, name);
  }
  virtual int32_t VazTableMoveBy(int16_t table_hdl, int32_t delta) { return Unsupported(table_hdl, delta); }
  virtual int32_t VazTableSetRecNo(int16_t table_hdl, int32_t rec_no) { return Unsupported(table_hdl, rec_no); }
  virtual int16_t VazTableRefresh(int16_t table_hdl, bool check_net) { return Unsupported(table_hdl, check_net); }
  virtual int16_t VazTableSetIndex(int16_t table_hdl, const std::u16string& index_name, bool reverse) {
    return Unsupported(table_hdl, index_name, reverse);
  }
  virtual int16_t VazTableSetSortOrder(int16_t table_hdl, const std::u16string& sort_order) {
    return Unsupported(table_hdl, sort_order);
  }
  virtual int16_t VazTableClearRange(int16_t table_hdl) { return Unsupported(table_hdl); }
  // The caller owns buffer and must provide rec_buf_size bytes; an override may not write beyond
  // that even when the server sends a longer record.
  virtual int16_t VazTableGetRecord(int16_t table_hdl, void* buffer, int32_t rec_buf_size) {
    return Unsupported(table_hdl, buffer, rec_buf_size);
  }
  virtual int16_t VazTableSetRecord(int16_t table_hdl, const void* buffer, int32_t rec_buf_size) {
    return Unsupported(table_hdl, buffer, rec_buf_size);
  }
  virtual int16_t VazTableEmpty(int16_t table_hdl) { return Unsupported(table_hdl); }
  // time_out concerns the lock, SetServerTimeout the wait for any answer. If the server answers
  // only once the lock is decided, the second has to be the longer, or the request gives up while
  // the lock may still be granted.
  virtual int16_t VazTableLock(int16_t table_hdl, int16_t lock_type, int32_t time_out) {
    return Unsupported(table_hdl, lock_type, time_out);
  }
  virtual int16_t VazTableUnlock(int16_t table_hdl, int16_t lock_type) { return Unsupported(table_hdl, lock_type); }
  virtual int16_t VazTableCheckReplacement(int16_t table_hdl, const std::u16string& replacement) {
    return Unsupported(table_hdl, replacement);
  }
  // No progress function.
  virtual int32_t VazTableReplace(int16_t table_hdl, const std::u16string& selection,
                                  const std::u16string& replacement, bool do_trans) {
    return Unsupported(table_hdl, selection, replacement, do_trans);
  }
  // Filters, the selection and locating; no progress functions.
  virtual int16_t VazTableSetSQLFilter(int16_t table_hdl, const std::u16string& sql_filter, int16_t mode,
                                       bool background) {
    return Unsupported(table_hdl, sql_filter, mode, background);
  }
  virtual int16_t VazTableActivateFilter(int16_t table_hdl, bool active) { return Unsupported(table_hdl, active); }
  virtual int16_t VazTableSetWordFilter(int16_t table_hdl, const std::u16string& fulltext_index_name,
                                        const std::u16string& words, int16_t mode) {
    return Unsupported(table_hdl, fulltext_index_name, words, mode);
  }
  virtual int32_t VazTableMarkFullText(int16_t table_hdl, const TVazFullTextSearch& search, bool and_marks) {
    return Unsupported(table_hdl, search, and_marks);
  }
  // Test the result for being above 0 and not just for being nonzero: -107 would otherwise count
  // as a mark on every record.
  virtual int16_t VazTableIsMarked(int16_t table_hdl, int32_t rec_no) { return Unsupported(table_hdl, rec_no); }
  // The selection by record number has no request: a remote table refuses
  // it, so that no caller believes in a mark that is nowhere.
  virtual int16_t VazTableAddMark(int16_t table_hdl, int32_t rec_no) { return Unsupported(table_hdl, rec_no); }
  virtual int16_t VazTableRemoveMark(int16_t table_hdl, int32_t rec_no) { return Unsupported(table_hdl, rec_no); }
  virtual int16_t VazTableUnmark(int16_t table_hdl) { return Unsupported(table_hdl); }
  virtual int32_t VazTableGotoMark(int16_t table_hdl, int32_t delta, bool restart) {
    return Unsupported(table_hdl, delta, restart);
  }
  virtual int16_t VazTableDeleteMarkedRecs(int16_t table_hdl, bool do_trans) {
    return Unsupported(table_hdl, do_trans);
  }
  // The result has 16 bits where VazTableLocateRec2 has 32, so it cannot carry a record number
  // above 32767.
  virtual int16_t VazTableLocateRec3(int16_t table_hdl, const std::u16string& search_condition, int16_t mode) {
    return Unsupported(table_hdl, search_condition, mode);
  }
  // The export into a new table of the server's database.
  virtual int32_t VazTableExportToVaz(int16_t table_hdl, const std::u16string& path_name,
                                      std::span<const int16_t> target_columns, const std::u16string& condition) {
    return Unsupported(table_hdl, path_name, target_columns, condition);
  }

  // ---- statement operations ----------------------------------------------------------
  virtual int16_t VazSessCreateStatement(int16_t sess_hdl) { return Unsupported(sess_hdl); }
  // The text is given once and later calls name just stmt_hdl, so it has to be kept under that
  // handle until the statement is prepared and executed.
  virtual int16_t VazStmtSetSqlText(int16_t stmt_hdl, const std::u16string& sql_text) {
    return Unsupported(stmt_hdl, sql_text);
  }
  virtual int16_t VazStmtAddParam(int16_t stmt_hdl, const std::u16string& param_name, int16_t param_type,
                                  int16_t param_spec) {
    return Unsupported(stmt_hdl, param_name, param_type, param_spec);
  }
  virtual int16_t VazStmtClearParams(int16_t stmt_hdl) { return Unsupported(stmt_hdl); }
  // The value is passed as text whatever param_type VazStmtAddParam was given, so a number or a
  // date has to be put into text form by the caller.
  virtual int16_t VazStmtSetParam(int16_t stmt_hdl, const std::u16string& param_name,
                                  const std::u16string& param_value, int32_t param_size) {
    return Unsupported(stmt_hdl, param_name, param_value, param_size);
  }
  virtual int16_t VazStmtPrepare(int16_t stmt_hdl, int16_t cursor_type) { return Unsupported(stmt_hdl, cursor_type); }
  // Takes nothing but the handle: text, parameters and cursor type all have to be in place from
  // the earlier calls. The result is 32 bits wide, so it must not be stored in an int16_t before
  // it has been examined.
  virtual int32_t VazStmtExecute(int16_t stmt_hdl) { return Unsupported(stmt_hdl); }
  virtual int16_t VazStmtCreateResultTableHdl(int16_t stmt_hdl) { return Unsupported(stmt_hdl); }
  // row and col are outputs beside the result and stay untouched by default, so they mean
  // something only after a result that is no error.
  virtual int16_t VazStmtGetErrorPos(int16_t stmt_hdl, int32_t& row, int32_t& col) {
    return Unsupported(stmt_hdl, row, col);
  }
  virtual int16_t VazStmtUnprepare(int16_t stmt_hdl) { return Unsupported(stmt_hdl); }
  virtual int16_t VazStmtDelete(int16_t stmt_hdl) { return Unsupported(stmt_hdl); }

  // The answer to an operation the server does not offer.
  static int16_t NotYetImplemented() { return Code(TVazResultCode::vrcNotSupportedByServer); }

 private:
  // Takes any number of arguments of any type by const reference: no string or span is copied, and
  // output parameters cannot be altered through it. The pack has no name because nothing reads it;
  // passing the arguments lets the methods above keep their parameter names without warnings about
  // unused ones.
  template <typename... A>
  static int16_t Unsupported(const A&...) {
    // The single point through which the defaults above get their code, so a change here alters
    // the answer of each operation that is not overridden.
    return NotYetImplemented();
  }
};

// The session in that slot of the session list as a remote session; nil
// for an empty slot, a handle outside the list and a local session.
IVazRemoteSession* FindRemoteSession(int16_t sess_hdl);

}  // namespace vaz::components
