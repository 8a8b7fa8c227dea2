// The catalog of one open database: the table of its open relations under
// relation indexes 1..254 (the lowest free index is always taken), one
// default accessor per index, the tables of the database with their file
// names, rights and passwords, and the thread that lowers the file locks of
// idle tables.
//
// catalog.cpp         life, relation table, closing relations, name look-ups,
//                     the unlock thread
// catalog_tables.cpp  table files and names, opening, creating, deleting and
//                     renaming tables, temporary tables
// catalog_integrity.cpp  the foreign-key handlers installed on every table
// lock_sets.cpp       read and write locks on sets and vectors of relations
// transactions.cpp    the session's transaction across the open tables
// alias_relations.cpp alias relations over open relations
// catalog_maintenance.cpp  checking tables, full-text indexes, compacting
//                     and backing up the database
// catalog_links.cpp   resolving Link and Relation columns, link texts
// adl_model.cpp       the link model over the open relations
// catalog_restructure.cpp  rebuilding a table with a new structure, and
//                     copying records between relations
//
// Results are 0 or positive on success; a failure is recorded as the
// session's last error and returned as its negated message code.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/catalog/accessor_set.h"
#include "engine/catalog/adl_model.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/critical_section.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/object_list.h"
#include "engine/foundation/services.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog_services.h"
#include "engine/storage/relation.h"

namespace vaz {

class TVazCatalog;

enum TVazManagementLevel : uint8_t { tmlUnmanaged = 0, tmlManaged = 1 };

// Which relation tables of a table's Relation columns an operation treats.
enum TRelFieldsMode : uint8_t { rfmNone = 0, rfmAll = 1, rfmList = 2 };

// Every 5 ms lowers the file lock of each base table whose last read or
// write has ended long enough ago. One pass holds the catalog's relation
// list lock, so no relation is freed under it.
class TVazUnlockThread {
 public:
  // Made suspended.
  explicit TVazUnlockThread(TVazCatalog* catalog) : FCatalog(catalog) {}
  // Stops and waits.
  ~TVazUnlockThread();
  TVazUnlockThread(const TVazUnlockThread&) = delete;
  TVazUnlockThread& operator=(const TVazUnlockThread&) = delete;

  void Start();
  void Terminate() { FTerminated = true; }
  // Returns once the thread has ended (at once when it never started).
  void WaitFor();

 private:
  void Execute();

  TVazCatalog* FCatalog;
  std::atomic<bool> FTerminated{false};
  std::thread FThread;
};

// An entry of a chain of columns across relations: the relation's handle
// (its low byte) and the column number.
struct TVazChainEntry {
  uint8_t RltnHdl = 0;
  int16_t ColumnNo = 0;
};

// Called while records are copied with the records done and the total; an
// answer of 1 asks to stop.
using TVazCopyProgressFunc = std::function<int16_t(int32_t current, int32_t total)>;

// Default cache share of a catalog in KB.
inline constexpr int32_t kDefaultCatalogCacheSize = 40960;
// The highest relation index.
inline constexpr TVazRltnIdx kMaxRltnIdx = 254;

class TVazCatalog : public IVazCatalog {
 public:
  explicit TVazCatalog(TVazServices* services);
  // Closes the catalog when it is open.
  ~TVazCatalog() override;
  TVazCatalog(const TVazCatalog&) = delete;
  TVazCatalog& operator=(const TVazCatalog&) = delete;

  // ---- life ------------------------------------------------------------------------
  // Opens the managed catalog tables when the database has them, registers
  // the cache share and starts the unlock thread. Raises EVazEngine 9999
  // when a managed catalog table cannot be opened (its error is recorded).
  void Open();
  // Stops the unlock thread, closes every relation and clears the catalog;
  // nothing when not open. A closed catalog refuses relations until it is
  // opened again.
  void Close();
  bool IsOpen() const { return FRelationListSync != nullptr; }

  // ---- properties --------------------------------------------------------------------
  const std::u16string& Location() const { return FLocation; }
  void SetLocation(std::u16string value) { FLocation = std::move(value); }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool SharedReadOnly() const { return FSharedReadOnly; }
  void SetSharedReadOnly(bool value) { FSharedReadOnly = value; }
  bool DeepFlush() const { return FDeepFlush; }
  void SetDeepFlush(bool value) { FDeepFlush = value; }
  int32_t CacheSize() const { return FCacheSize; }
  void SetCacheSize(int32_t value) { FCacheSize = value; }
  // The key given before opening while closed; while open the managed
  // catalog table's key, empty for an unmanaged database.
  std::u16string Key() const;
  void SetKey(std::u16string value) { FKey = std::move(value); }
  TVazEncryptionMethod DbEncryptionMethod() const;
  TVazManagementLevel DbManagementLevel() const { return FManagementLevel; }
  TVazServices* Services() const { return FServices; }
  int16_t Handle() const { return FServices->SessionHdl(); }
  bool IsSingleFile() const { return FServices->DatabaseType() == dbtSingleFile; }
  char16_t DecimalChar() const { return FServices->DecimalChar(); }
  void SetDecimalChar(char16_t value) { FServices->SetDecimalChar(value); }
  const TVazRltnIdxSet& LegalFiles() const { return FLegalFiles; }
  TVazAccessorSet& AccessorSet() { return FAccessorSet; }
  TVazAdlModel& AdlModel() { return FAdlModel; }

  // ---- relation table -------------------------------------------------------------
  // Registers a relation made elsewhere under the lowest free index (closing
  // unneeded tables to make room); the index, or -94. The catalog owns the
  // relation from then on, also when registering fails. A table's default
  // accessor is made at once; that of a temporary table or of any other
  // relation (a statement's result) when it is first asked for.
  TVazRltnIdx AddRelation(TVazRelation* relation);
  // Registers a relation under an index the caller chose, without accessor.
  void SetRelationAt(TVazRltnIdx rltn_idx, TVazRelation* relation);
  // Unregisters and frees the relation of an index.
  void FreeRelation(TVazRltnIdx rltn_idx);
  // Unregisters the relation of an index and hands it to the caller (nil
  // for an empty slot). Its default accessor is freed.
  TVazRelation* DetachRelation(TVazRltnIdx rltn_idx);
  TVazRelation* GetRelation(TVazRltnIdx rltn_idx) override;
  bool IsActiveRltnIdx(TVazRltnIdx rltn_idx);
  // The lowest index without relation, 0 when all are taken.
  TVazRltnIdx GetFreeRltnIdx() const;
  // The highest index a relation sits at now, 0 when there is none: the
  // bound of every walk over the relations.
  TVazRltnIdx LastUsedRltnIdx() const;
  TVazRltnIdx FindFirstEmptySlot() const { return GetFreeRltnIdx(); }
  TVazRltnIdxSet GetCurrentRltnSet() const;
  // Indexes whose relation is registered and active.
  int32_t RelationCount() const;
  TVazRltnIdx MaxRltnIdx() const;
  int16_t CalcRltnHdl(TVazRltnIdx rltn_idx) override;
  static TVazRltnIdx GetRltnIdx(int16_t rltn_hdl) { return static_cast<TVazRltnIdx>(rltn_hdl & 0xFF); }
  TVazAccessor* GetAccessor(TVazRltnIdx rltn_idx) const { return FAccessorSet.GetAccessor(rltn_idx); }

  // ---- closing relations -------------------------------------------------------------
  // 0 when nothing else uses the relation, -175 (not recorded) otherwise.
  int16_t CheckRelationFree(TVazRltnIdx rltn_idx);
  // Whether anything but the relation's default accessor still uses it: the
  // test a close that frees the relation makes.
  bool IsRelationInUse(TVazRltnIdx rltn_idx);
  // CloseRelation after closing unneeded temporary tables when needed;
  // -175 with the table's name when it stays in use.
  int16_t TryCloseRelation(TVazRltnIdx rltn_idx, bool with_rel_fields, bool remove);
  // Closes (a temporary table: deletes) the relation, its relation tables
  // when asked, and unregisters it when `remove`.
  int16_t CloseRelation(TVazRltnIdx rltn_idx, bool with_rel_fields, bool remove);
  // Closes every relation of the set that can be; the others stay open.
  void CloseRelations(const TVazRltnIdxSet& relations);
  void CloseUnneededTables(bool temporary_only, bool include_system);

  // ---- name look-ups -----------------------------------------------------------------
  TVazRltnIdx FindRltnIdx(const std::u16string& relation_name) override;
  TVazRelation* FindRelation(const std::u16string& relation_name);
  static bool IsTableNameEqual(std::u16string_view table_name1, std::u16string_view table_name2);
  bool FindField(std::u16string_view field_name, const TVazRltnIdxSet& rltn_idx_set, bool case_sensitive,
                 TVazRltnIdx& rltn_idx, int16_t& field_no);
  int32_t GetEnumValue(std::u16string_view name, const TVazRltnIdxSet& allowed_rltn_idxs,
                       TVazRltnIdx primary_rltn_idx);

  // ---- tables (catalog_tables.cpp) ---------------------------------------------------
  void CalcTableFilePath(std::u16string_view file_name, int16_t level, bool is_rel_table, std::u16string& path) const;
  bool TableFileExists(std::u16string_view storage_path, std::u16string& file_name) const;
  bool ExistsTable(std::u16string_view table_path) const;
  // Standard names of the database's tables (not the "sys_" ones).
  void GetTableNames(std::vector<std::u16string>& table_names);
  TVazRltnIdx OpenTable(const std::u16string& storage_path, const std::u16string& key, uint16_t rights,
                        bool with_rel_tables, bool force, bool internal) override;
  TVazRltnIdx TryOpenTable(const std::u16string& table_name, const std::u16string& key, uint16_t rights,
                           bool with_rel_tables, bool must_be_writable) override;
  void OpenAllTables();
  int16_t OpenRelTables(TVazRltnIdx rltn_idx);
  // Creates the files of a new table and leaves it closed. The definition
  // lists (nil for none) stay the caller's; the table gets copies. Unless
  // rel_fields_mode is rfmNone, each Relation column that base_relation
  // (nil allowed) has no relation table for gets one beside the table. A
  // name that holds a control character or a drive, or that is too long
  // for a file name, is refused with 58 before any file is touched; a
  // creation that fails at any step leaves none of the files it made.
  int16_t CreateTable(const std::u16string& storage_path, const std::u16string& collation,
                      TVazEncryptionMethod encryption_method, const std::u16string& key, int16_t level,
                      int32_t capacity, const TVazColumnDefs& column_defs, const TVazNamedDefs* key_defs,
                      const TVazNamedDefs* check_defs, const TVazNamedDefs* foreign_key_defs,
                      const TVazNamedDefs* index_defs, TRelFieldsMode rel_fields_mode, TVazBaseTable* base_relation);
  // Opens a relation that is registered but closed, and the relation tables
  // of its Relation columns; unless no_accessor it gets a new accessor.
  int16_t ReopenRelation(TVazRltnIdx rltn_idx, bool no_accessor, bool force);
  // An empty table file_name with the columns of the relation at rltn_idx,
  // at level `version` (the relation's own for 0 or below), left closed.
  int16_t CloneRelation(TVazRltnIdx rltn_idx, const std::u16string& file_name, int32_t start_auto, int16_t version);
  // A new table in the private directory, open and temporary: deleted with
  // its files when it is closed. Its index, or -60 when it cannot be opened.
  TVazRltnIdx CreateAndOpenTempTable(const std::u16string& table_name, const TVazColumnDefs& column_defs);
  std::u16string CalcTemporaryTableName(std::u16string_view base_name);
  // A statement's temporary table that nobody else uses, kept open with its
  // files and indexes when the statement lets it go, for the next statement
  // asking for a table of the same shape (a text its maker builds of the
  // columns and indexes it needs); a few are kept, the oldest is deleted
  // for a newer one, and the catalog's closing deletes them all. False (and
  // nothing done) for a relation that is no temporary table or is in use.
  bool KeepSpareTempTable(TVazRltnIdx rltn_idx, std::u16string shape);
  // A kept table of that shape registered again, its rows left as they
  // were; 0 when none is kept.
  TVazRltnIdx TakeSpareTempTable(const std::u16string& shape);
  int16_t DeleteTable(const std::u16string& table_name, const std::u16string& key, TRelFieldsMode rel_fields_mode,
                      const std::vector<int16_t>& rel_fields_to_save);
  int16_t DeleteTable(TVazRltnIdx rltn_idx, TRelFieldsMode rel_fields_mode,
                      const std::vector<int16_t>& rel_fields_to_save, bool remove);
  int16_t RenameTable(const std::u16string& old_name, const std::u16string& new_name, const std::u16string& key);
  int16_t RemoveTable(const std::u16string& table_name);

  // ---- managed catalog and information tables (managed_catalog.cpp,
  //      information_tables.cpp) -------------------------------------------------------
  // Appends the rows of one table of the database to an information table
  // through its accessor.
  using TVazInformationRowWriter = std::function<void(TVazAccessor& target, TVazRelation& table)>;
  // OpenTable (with relation tables, not internal), then registers the
  // table in a managed catalog. The index or the error.
  TVazRltnIdx AddTable(const std::u16string& table_file_name, const std::u16string& key, uint16_t rights,
                       bool force);
  // In a managed database, lists a table that is not a system file and not
  // yet listed: one "sys_UserTables" row and one "sys_UserColumns" row per
  // column. Every change first closes the open information tables. 0 or
  // the failure of a post.
  int16_t RegisterTable(TVazBaseTable& table);
  // Removes the table's rows (names compared by the engine's collation).
  int16_t UnregisterTable(const std::u16string& name);
  int16_t RenameRegisteredTable(const std::u16string& old_name, const std::u16string& new_name);
  bool IsRegisteredTable(const std::u16string& name);
  // Closes every open information table, never the managed catalog tables.
  void CloseInformationTables();
  // The file name of the path begins with "sys_" (engine collation).
  static bool IsSystemFileName(std::u16string_view path);
  // Each builds its information table as a temporary table and fills it
  // from the database's tables: its index, or the error of making it.
  TVazRltnIdx OpenUserTablesTable();
  TVazRltnIdx OpenUserColumnsTable();
  TVazRltnIdx OpenUserTableConstraintsTable();
  TVazRltnIdx OpenUserKeyColumnsTable();
  TVazRltnIdx OpenUserCheckConstraintsTable();
  TVazRltnIdx OpenUserReferentialConstraintsTable();
  TVazRltnIdx OpenUserIndexesTable();
  TVazRltnIdx OpenUserIndexColumnsTable();
  // Empties the information table and lets the writer add the rows of each
  // table of the database that is not a system file (opening, and closing
  // again, those that are not open; tables that cannot be opened are
  // skipped). 0.
  int16_t FillInformationTable(TVazRelation& table, const TVazInformationRowWriter& row_writer);

  // ---- links (catalog_links.cpp) -------------------------------------------------------
  // Resolves the Link and Relation columns of every relation from `from` to
  // 254 against the open relations: the indexes of the linked, related and
  // relation tables, the link indexes, HasLinkField and DirectLinkSet.
  void CheckFiles(TVazRltnIdx from);
  // Forgets the linked and related relations of the Link and Relation
  // columns of every relation from `from` to 254.
  void UncheckFiles(TVazRltnIdx from);
  // Splits "Left[spec]=Right[spec]" (names may carry "$" or braces): 0, or
  // the scanner's code negated with the last error set, the parts then
  // untouched.
  int16_t SplitLink(std::u16string_view equate_join, std::u16string& left_table_name,
                    std::u16string& right_table_name, std::u16string& left_index_spec,
                    std::u16string& right_index_spec);
  // SplitLink, then both tables must be open (-88 naming the first that is
  // not) and both specifications give index definitions of their tables.
  int16_t ParseLink(std::u16string_view equate_join, TVazRltnIdx& left_rltn_idx, TVazRltnIdx& right_rltn_idx,
                    std::unique_ptr<TVazSortDef>& left_index_def, std::unique_ptr<TVazSortDef>& right_index_def);
  // "Left[LeftColumn]=Right[RightColumn]".
  static std::u16string ComposeLink(std::u16string_view left_table_name, std::u16string_view right_table_name,
                                    std::u16string_view left_column_name, std::u16string_view right_column_name);
  // fw plus every relation on the path of each member to the root of
  // model's tree, the root itself left out.
  TVazRltnIdxSet AllFiles(const TVazAdlModel& model, const TVazRltnIdxSet& fw) const;
  // rltn_set plus the relations the Link columns of its members link to.
  TVazRltnIdxSet LinkedRltnSet(const TVazRltnIdxSet& rltn_set);
  // Every member of `set` holds a relation.
  bool TestFiles(const TVazRltnIdxSet& set) const;
  // The first count + 1 entries of `chain` each name a valid relation handle
  // and a column of that relation.
  bool TestChain(const std::vector<TVazChainEntry>& chain, int32_t count) const;

  // ---- what the storage asks of the catalog -----------------------------------------
  int16_t WaitReadFiles(const TVazRltnIdxSet& rltn_idxs) override;
  int16_t EndReadFiles(const TVazRltnIdxSet& rltn_idxs) override;
  std::unique_ptr<IVazAccessor> CreateAccessor(TVazRelation* relation, const std::u16string& tag) override;
  TVazIntegrityHandlers IntegrityHandlers() override;

  // ---- referential integrity (catalog_integrity.cpp) --------------------------------
  // Each handler returns 0 or a negated message code with the last error set.
  // Sets the relation's four integrity events to the handlers below.
  void InstallIntegrityHooks(TVazRelation& relation);
  // A record of the child relation about to be added or replaced: 0 when
  // its foreign key is all null or found in the parent's index; 179 with
  // the rule's name when not found, 6 when an index cannot be opened, or
  // the error met while the parent was resolved.
  int16_t DoCheckReferentialIntegrity(TVazRelation* relation, const TVazForeignKeyDef* rule, const void* record);
  // Before the replace (before = true) refuses with 180 a changed key that
  // children of a restricting rule still reference; after it, cascading
  // rules rewrite the children's keys to the new one.
  int16_t DoExecuteUpdateIntegrityRules(TVazRelation* relation, const void* new_record, bool before,
                                        const void* old_record);
  // Before the delete refuses with 180 a record that children of a
  // restricting rule reference; after it, cascading rules delete them.
  int16_t DoExecuteDeleteIntegrityRules(TVazRelation* relation, bool before, const void* record);
  // Calls visit(child, rule) for every foreign key of an open table whose
  // parent is `relation`; the first negative result ends the walk and is
  // returned. It runs around every change of a record: the visitor is
  // called directly, never wrapped (and allocated) first.
  template <typename Visit>
  int16_t ForEachChildRule(const TVazRelation& relation, Visit&& visit);
  // A cascade's failure to lock its child table: the last error gets the
  // child's name appended; returns result.
  int16_t NameChildInError(int16_t result, const TVazRelation& child);

  // ---- alias relations (alias_relations.cpp) ------------------------------------------
  // Opens an alias relation named `name` over base_relation (open, not nil)
  // under the lowest free index, with its default accessor. The index; -94
  // when no index is free (nothing is closed to make room), or the failure
  // of opening it.
  TVazRltnIdx OpenVirtualRelation(const std::u16string& name, TVazRelation* base_relation);
  // How many registered alias relations stand over the relation at rltn_idx.
  int32_t CountVirtualRelations(TVazRltnIdx rltn_idx);

  // ---- lock sets (lock_sets.cpp) -----------------------------------------------------
  // A waiting lock on the relation of each entry in vector order (up to the
  // first negative entry, 0 skipped, unregistered indexes skipped). When one
  // fails, the locks this call took are ended again and the failure returned.
  int16_t AcquireReadLocks(const TVazRltnIdxVector& relations);
  int16_t AcquireWriteLocks(const TVazRltnIdxVector& relations);
  // Ends one lock on the relation of each entry in vector order. The end of
  // a write lock writes the changes made under it: when that fails the
  // other locks are ended all the same and the first failure is returned.
  int16_t ReleaseReadLocks(const TVazRltnIdxVector& relations);
  int16_t ReleaseWriteLocks(const TVazRltnIdxVector& relations);
  // The set twins of WaitReadFiles / EndReadFiles, in ascending index order.
  int16_t WaitWriteFiles(const TVazRltnIdxSet& rltn_idxs);
  int16_t EndWriteFiles(const TVazRltnIdxSet& rltn_idxs);

  // ---- maintenance (catalog_maintenance.cpp) ----------------------------------------
  // Checks the relation at rltn_idx (0: every open relation) into a new
  // temporary table "CheckResults" (TableName, ObjectType, ObjectName,
  // Severity, Description). The result table's index, through which the
  // caller reads the findings; when a check failed, the failure of the last
  // failing one (the others are still checked). 0 when a nonzero rltn_idx
  // holds no relation.
  int16_t CheckTable(TVazRltnIdx rltn_idx, const TVazCheckProgressFunc& prog_fun);
  // Compacts a single-file database after closing every relation nothing
  // needs; 0 at once for a directory database. A failure is recorded as the
  // last error and gives kEngineErrorResult.
  int16_t CompressDatabase();
  // Copies the files of every table of the database (opening them all first
  // when it is unmanaged) into a new directory (dbtDbDirectory) or a new
  // single file (dbtSingleFile; ".vazd" added when the path has no
  // extension), under read locks on every open relation. Raises EVazEngine:
  // 9999 when the locks cannot be had, 72 when the target exists, 3 when a
  // target file cannot be made or written, 2 when a source file cannot be
  // opened or read. Files copied before a failure stay in the target.
  void BackupDatabase(TVazDatabaseType database_type, const std::u16string& backup_file_path);
  // Builds the keyword and relation tables of the Relation column
  // relation_field_name of the table at rltn_idx from the words of the
  // columns `fields` (names separated by ","), leaving out the words of
  // the stop-word file contra_index (one a line; none when the name is
  // empty or the file cannot be read). The counters receive the relation
  // table's size (or -104 when nothing new was found), the keyword table's
  // size and the records read. mask_field_no is not used. 0 or the
  // builder's failure.
  int16_t CreateFullTextIndex(TVazRltnIdx rltn_idx, const std::u16string& relation_field_name,
                              const std::u16string& fields, const std::u16string& extended_char_set,
                              uint16_t mask_field_no, int32_t cut, const std::u16string& contra_index, uint16_t mode,
                              int32_t step, TVazProgressFunc progress_func, int32_t& size_rel_table,
                              int32_t& size_index_table, int32_t& count_records_read);
  // The engine interface's result for an engine error.
  static constexpr int16_t kEngineErrorResult = -100;

  // ---- restructuring (catalog_restructure.cpp) ----------------------------------------
  // Rebuilds the base table at rltn_idx with the given structure (an
  // unchanged one repairs it) through a work table "~name" and puts it in
  // the old one's place under the same index. `transfer` pairs old column
  // numbers with 1-based positions in column_defs. 0 or the first failure:
  // -66 not a base table or no right to restructure, -94 no room for the
  // work table, -114 stopped by prog_fun. Until the new files are in place
  // the old files stay untouched; when the swap fails they are put back.
  int16_t AlterTable(TVazRltnIdx rltn_idx, const std::u16string& language,
                     TVazEncryptionMethod new_encryption_method, const std::u16string& new_key, int16_t new_level,
                     int32_t capacity, const TVazColumnDefs& column_defs, const TVazNamedDefs* key_defs,
                     const TVazNamedDefs* check_defs, const TVazNamedDefs* foreign_key_defs,
                     const TVazTransferVector& transfer, const TVazCopyProgressFunc& prog_fun);
  // Appends every record of `from` (through its default accessor, from its
  // first record) that passes `filter` (nil: all) to `to`, copying the
  // vector's column pairs and the rows of the Relation columns' tables.
  // The number of records appended, or the first failure (-114 after a
  // stop); with ignore_duplicates a unique-key refusal (-30) skips the
  // record.
  int32_t TransferRelation(TVazRltnIdx from, TVazRltnIdx to, const TVazTransferVector& vector,
                           TVazCondition* filter, bool ignore_duplicates, const TVazCopyProgressFunc& prog_fun);
  // Pairs each column of `to` with the column of `from` of the same name
  // (any letter case) when its value can be converted; record-id columns
  // only when transfer_record_id.
  void GetTakeOver(TVazRltnIdx from, TVazRltnIdx to, TVazTransferVector& vector, bool transfer_record_id);
  bool CanTransferField(TVazRltnIdx src_rltn_idx, int16_t src_field_no, TVazRltnIdx tgt_rltn_idx,
                        int16_t tgt_field_no);

  // ---- transactions (transactions.cpp) -----------------------------------------------
  // Starts the session's transaction; -183 when one runs.
  int16_t BeginTransaction();
  // Commits or undoes the pending changes of every open table and ends the
  // write locks left from the transaction. Refused with -170 while a
  // relation holds a read lock or more than one write lock; 0 when no
  // transaction runs.
  int16_t EndTransaction(bool commit);

 private:
  friend class TVazUnlockThread;
  // FindRltnIdx once the name's standard form (a part of it) and whether
  // that form is plain are known.
  TVazRltnIdx FindRltnIdxOf(const std::u16string& relation_name, std::u16string_view std_name, bool plain);
  // One pass of the unlock thread.
  void UnlockIdleTables();
  // The index of the open relation table of a Relation column, 0 when the
  // column is none or its table is not open.
  TVazRltnIdx RelTableRltnIdx(TVazRelation& relation, int16_t field_no);
  // AlterTable's last steps: moves the old files aside, renames the work
  // table into their place and reopens the relation; puts the old files
  // back when that fails.
  int16_t SwapInWorkTable(TVazRltnIdx rltn_idx, TVazRltnIdx work_idx, const std::u16string& final_path,
                          uint16_t rights, const std::u16string& new_key);
  // After a failed close of the relation at rltn_idx that left it closed:
  // opens it again (its last error kept) and returns failure.
  int16_t ReopenAfterFailedClose(TVazRltnIdx rltn_idx, int16_t failure);
  // Renames the open base table (and its relation tables) to the bare name
  // of new_name, files and registration; it stays open under the new name,
  // or closed when reopen is false (a caller that closes it next).
  int16_t RenameOpenTable(TVazBaseTable& table, const std::u16string& new_name, bool reopen = true);
  // TransferRelation's copy, with the target written out every flush_every
  // appended records; release_passed: the source is read this once, and
  // gives back the tiles it has passed at the same points.
  int32_t CopyRecords(TVazRltnIdx from, TVazRltnIdx to, const TVazTransferVector& vector, TVazCondition* filter,
                      bool ignore_duplicates, const TVazCopyProgressFunc& prog_fun, int32_t flush_every,
                      bool release_passed = false);
  // The rows of the relation tables of from's Relation columns by owner id,
  // for each column whose relation table `to` has too; read once per copy.
  struct TRelationRows;
  int16_t CollectRelationRows(TVazRelation& from, TVazRelation& to, std::vector<TRelationRows>& rows);
  // CreateTable without the clean-up: the files it made, those of its
  // relation tables included, are added to `made`, also when it fails.
  int16_t CreateTableFiles(const std::u16string& storage_path, const std::u16string& collation,
                           TVazEncryptionMethod encryption_method, const std::u16string& key, int16_t level,
                           int32_t capacity, const TVazColumnDefs& column_defs, const TVazNamedDefs* key_defs,
                           const TVazNamedDefs* check_defs, const TVazNamedDefs* foreign_key_defs,
                           const TVazNamedDefs* index_defs, TRelFieldsMode rel_fields_mode,
                           TVazBaseTable* base_relation, std::vector<std::u16string>& made);
  // Steps of CreateTable on the registered new table.
  int16_t PrepareKeyDefs(TVazBaseTable& table, TVazNamedDefs& keys);
  int16_t PrepareCheckDefs(TVazBaseTable& table, TVazNamedDefs& checks);
  int16_t PrepareForeignKeyDefs(TVazBaseTable& table, TVazNamedDefs& foreign_keys);
  // Makes the file of every index of a new table that has none open; each
  // file it made (or began to make) is added to `made`, never one whose
  // name was taken already (-22).
  int16_t CreateIndexFiles(TVazBaseTable& table, int16_t level, int32_t capacity, std::vector<std::u16string>& made);
  // A key of the target's index whose first key_levels levels come from the
  // source record's key columns (further levels: lowest values for record
  // number 1, highest for the highest record number).
  int16_t BuildIndexKey(const TVazRelation& source, TVazRelation& target, TVazLongIndexInfo& target_key,
                        int32_t record_no, const void* source_record, const TVazSortDef& target_def,
                        const TVazSortDef& source_def, int32_t key_levels);
  // An accessor on the child along the rule's index, restricted to the rows
  // whose foreign key holds the parent record's key.
  int16_t OpenChildRange(const TVazRelation& parent, const TVazSortDef& parent_def, const void* parent_record,
                         const TVazForeignKeyDef& rule, TVazRelation& child, std::unique_ptr<TVazAccessor>& accessor);
  // OpenTable of a name without a file: the information table it names,
  // else -37.
  TVazRltnIdx OpenMissingTable(const std::u16string& bare_name);
  // The open information table built for `name` (one of the eight), 0 when
  // none.
  TVazRltnIdx FindInformationTable(std::u16string_view name);
  // Builds, fills and returns one information table.
  TVazRltnIdx OpenInformationTable(const std::u16string& name, const TVazColumnDefs& column_defs,
                                   const TVazInformationRowWriter& row_writer);
  // The record numbers of the managed catalog table at rltn_idx whose first
  // column equals `name` (engine collation), in record order.
  std::vector<int32_t> FindRegisteredRows(TVazRltnIdx rltn_idx, std::u16string_view name);
  // Stores the relation in its slot, the legal set and the registry.
  void RegisterAt(TVazRltnIdx rltn_idx, TVazRelation* relation);

  std::u16string FLocation;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FSharedReadOnly = false;
  std::u16string FKey;
  int32_t FCacheSize = kDefaultCatalogCacheSize;
  TVazManagementLevel FManagementLevel = tmlUnmanaged;
  bool FDeepFlush = false;
  TVazServices* FServices;
  // How many relations in the slots have link or relation columns (their
  // column lists keep it), and whether a check of the links may have left
  // a relation marked as having such columns: without either the check has
  // nothing to do. Before the slots, which it outlives.
  std::atomic<int32_t> FRelationsWithLinks{0};
  bool FLinksMarked = false;
  TvwObjectList FRelations{true};
  // The highest index holding a relation. The list always has every slot,
  // so its length says nothing about where the relations end.
  std::atomic<TVazRltnIdx> FHighestRltnIdx{0};
  // The rule holders' generation at which no slot held a table with
  // foreign keys (0: not known).
  std::atomic<uint64_t> FNoRuleHoldersAt{0};
  TVazAccessorSet FAccessorSet{this, true};
  TVazAdlModel FAdlModel{this};
  std::unique_ptr<TvwCriticalSection> FRelationListSync;
  std::unique_ptr<TVazUnlockThread> FUnlockThread;
  TVazRltnIdxSet FLegalFiles{};
  struct TSpareTempTable {
    std::u16string Shape;
    std::unique_ptr<TVazRelation> Table;
  };
  std::vector<TSpareTempTable> FSpareTempTables;
  void DeleteSpareTempTables(size_t keep);
};

}  // namespace vaz
