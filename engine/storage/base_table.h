// The physical table: a relation whose records live in a data file of its
// own, with one file per index, a memo file, a blob file, and a lock file
// and record-move file through which several processes share it.
//
// The catalog makes the object, gives it a file name, rights and a key, and
// then either creates the files (AddColumn for every column, NewFile,
// AddIndex, InitSystemIndexes) or opens them (Open, then Setup).
//
// The class is spread over several sources by concern:
//   base_table_files.cpp         construction, properties, file names,
//                                creating, opening, setting up, closing,
//                                renaming
//   base_table_locks.cpp         table and edit locks, delayed unlock,
//                                refresh after other processes' changes,
//                                flush and undo of the file caches
//   base_table_records.cpp       reading, appending, replacing, deleting
//                                records, memos and blobs, AutoInc values
//   base_table_indexes.cpp       index objects, user/system/temporary
//                                indexes, the index-name list
//   base_table_columns.cpp       column definitions, calculated columns
//   base_table_transactions.cpp  redo log, commit and undo
//   base_table_fulltext.cpp      full-text index upkeep
//
// Results follow the engine's convention: 0 or positive is success, -C a
// failure whose message code C was recorded as the session's last error.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/critical_section.h"
#include "engine/foundation/data_file.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/object_list.h"
#include "engine/foundation/sort_def.h"
#include "engine/storage/blocked_file.h"
#include "engine/storage/bplus_data_file.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/on_exit.h"
#include "engine/storage/relation.h"

namespace vaz {

class TVazMemoFile;
class TVazBlockedBinaryFile;
class TVazBlobFile;
class TVazRedoLog;
class TVazClientStorage;
class TVazFulltextIndex;

// Rights bits read by the physical table beyond the three access rights of
// the relation.
inline constexpr uint16_t kRightDelete = 0x0004;
inline constexpr uint16_t kAccessRights = 0x000F;
inline constexpr uint16_t kRightExclusive = 0x0100;
inline constexpr uint16_t kRightDeepFlush = 0x0200;
inline constexpr uint16_t kRightSharedReadOnly = 0x0400;
// Rights of a table made by NewFile: all four access rights and exclusive.
inline constexpr uint16_t kNewFileRights = 0x010F;

// Number of index slots (index numbers -1 to 50).
inline constexpr int32_t kIndexSlots = 52;
// Delayed unlock: the file lock is lowered this many milliseconds after the
// last lock ended.
inline constexpr uint32_t kUnlockDelay = 10;
// Flushes between two rewrites of the file directories.
inline constexpr int32_t kFlushesPerDirUpdate = 1000;

class TVazBaseTable : public TVazRelation {
 public:
  explicit TVazBaseTable(TVazServices* services);
  // Closes the table when it is active, then frees what it owns.
  ~TVazBaseTable() override;

  // ---- names and files (base_table_files.cpp) ---------------------------------
  const std::u16string& FileName() const { return FFileName; }
  // Sets the data file's path (with extension) and the standard name.
  void SetFileName(const std::u16string& file_name);
  void SetLevel(int16_t level) { FLevel = level; }
  void SetCapacity(int32_t value) { FCapacity = value; }
  int32_t GetCapacity() override { return FCapacity; }
  // "VivedAZ" is stored as empty and read back as "VivedAZ".
  void SetCollationName(const std::u16string& name);
  std::u16string GetCollationName() const;
  TVazEncryptionMethod EncryptionMethod() const;
  void SetEncryptionMethod(TVazEncryptionMethod method);
  const std::u16string& Key() const;
  void SetKey(const std::u16string& key);
  TvwCryptor& Cryptor() { return *FCryptor; }

  std::u16string MemoFileName() const;
  std::u16string BlobFileName() const;
  std::u16string FullTextIndexFileName(std::u16string_view index_name) const;
  // Always with a trailing path delimiter.
  std::u16string PhysicalDirectory() const;
  std::u16string LockFileBaseName() const;
  std::u16string RedoLogBaseName() const;
  // Appends the data, index, full-text, memo and blob file names.
  void GetFileNames(std::vector<std::u16string>& file_list);
  // Whether a new table of this definition gets the heap data file.
  bool UsesHeapFile(int16_t level) const;

  // ---- relation overrides: properties -------------------------------------------
  void Clear() override;
  std::u16string GetIndexDirectory(TVazIndexKind kind) override;
  TVazEncryption* GetEncryption() override;
  bool Active() const override;
  bool ReadOnly() const override { return (FRights & kAccessRights) == 0; }
  bool Exclusive() const override { return (FRights & kRightExclusive) != 0; }
  std::u16string FullName() const override;
  std::u16string Name() const override;
  int16_t Level() const override { return FLevel; }
  int32_t RecordSize() const override;
  int32_t RecordCount() override;
  int64_t StorageSize();
  int32_t ConstraintCount() const override;
  TVazCheckDef* GetConstraint(int32_t index) const override;
  int32_t IntegrityRuleCount() const override;
  TVazForeignKeyDef* GetIntegrityRule(int32_t index) const override;
  // A count of the process that moves on whenever a table's foreign keys may
  // have changed (its files opened or made, the table cleared) and whenever
  // a catalog changes its slots: a catalog that found no table of its slots
  // holding a rule need not look again while it stays (never 0).
  static uint64_t RuleHoldersGeneration() { return FRuleHoldersGeneration.load(std::memory_order_acquire); }
  static void NoteRuleHoldersChanged() { FRuleHoldersGeneration.fetch_add(1, std::memory_order_acq_rel); }
  int32_t CandidateKeyCount() const;
  TVazCandidateKeyDef* GetCandidateKeyDef(int32_t index) const;
  // Takes ownership.
  void AddCheck(TVazCheckDef* check);
  TVazSortDef* GetNativeSortDef() override { return FNativeSortDef.get(); }
  bool CanRealDelete() override { return false; }
  int16_t GetBaseField(int16_t field_no, std::u16string& table_name, std::u16string& column_name) override;
  std::u16string GetBlobBaseDir(int16_t field_no) override;
  TvwFileSystem* GetIndexFileSystem(TVazIndexKind kind) override;
  TvwFileSystem* FileSystem() const;
  int64_t GetBlobStorageSize() const;
  int64_t GetMemoStorageSize() const;
  bool IsBlobDamaged() const;
  bool IsMemoDamaged() const;
  bool IsSameTablePlace(std::u16string_view table_name) const override;
  TVazBaseTable* AsBaseTable() override { return this; }
  int32_t GetFirstRecordNo() override;
  int32_t GetNextRecordNo(int32_t rec_no) override;
  int32_t GetPrevRecordNo(int32_t rec_no) override;
  int32_t GetLastRecordNo() override;
  void AddListener(IRelationListener* listener);
  void RemoveListener(IRelationListener* listener);
  TVazDataFile* DataFile() const { return FDataFile.get(); }
  TVazMemoFile* Memo() const { return FMemo.get(); }
  TVazBlobFile* Blob() const { return FBlob.get(); }
  TVazLockFile* LockFile() const { return FLockFile.get(); }

  // ---- creating, opening, closing (base_table_files.cpp) ------------------------
  // Creates the files of a table whose columns were added with AddColumn.
  // The definition lists are taken over (their items become the table's).
  int16_t NewFile(TvwFileSystem* file_system, TVazNamedDefs* check_defs, TvwObjectList* key_defs,
                  TvwObjectList* foreign_key_defs);
  int16_t OpenFiles(bool force) override;
  int16_t Setup(bool force) override;
  int16_t CloseFiles() override;
  int16_t OpenForTranslate() override;
  int16_t CloseForTranslate() override;
  // Writes the table out, closes it, moves its files to the bare name
  // new_name and opens it there; with reopen false it stays closed, for a
  // caller that closes it next anyway. A file that cannot move puts the
  // moved ones back and opens the table under its old name.
  int16_t Rename(std::u16string_view new_name, bool reopen = true);
  int16_t RenameIndex(TVazIndexNo index_no, std::u16string_view new_name);

  // ---- locks (base_table_locks.cpp) ---------------------------------------------
  int16_t BeginRead(bool wait) override;
  int16_t BeginUpgrade(bool wait) override;
  int16_t BeginWrite(bool wait) override;
  int16_t BeginExclusive() override;
  int16_t EndRead() override;
  int16_t ReadLocked(int16_t (*read)(void* context), void* context) override;
  int16_t EndUpgrade() override;
  int16_t EndWrite() override;
  int16_t EndExclusive() override;
  // Lowers the file lock to what the locks held need where an opening or
  // the end of a lock could not (its lock file not written): 0, or error 3
  // while it stays raised.
  int16_t LowerFileLock();
  // The first failure the last opening passed over and left to be set
  // right later (a file lock it could not lower, a flush that lowering
  // could not make, an index file that would not open): 0, or that
  // failure recorded again as the last error. The opening succeeded all
  // the same; a caller that may not pass a failed write as success (a
  // restructure opening its tables) reports it.
  int16_t OpeningFailure();
  int16_t CheckEdit(int32_t record_no, IRelationListener* excluded_accessor) override;
  int16_t SwitchEdit(int32_t rec_no_from, int32_t rec_no_to) override;
  int16_t EndEdit(int32_t record_no) override;
  int16_t CheckUpdate() override;
  void UpdateTable(int64_t table_change_count, int32_t record_count, int16_t index_count) override;
  // Called by the unlock thread every 5 ms with the current tick count.
  void CheckUnlock(uint32_t ticks);
  // Writes the changed pages of every file of the table: first the room
  // they need is set aside in each, then blob and memo, data and index
  // files in that order, stopping at the first that fails (error 3 with
  // that file's name and the system's reason, which is kept for the next
  // BeginWrite too).
  int16_t Flush(int64_t new_file_size) override;
  void Undo() override;
  int16_t CountReadLocks() override { return static_cast<int16_t>(FReadLocks); }
  int16_t CountWriteLocks() override { return static_cast<int16_t>(FWriteLocks); }
  int16_t CountUpgradeLocks() const { return static_cast<int16_t>(FUpgradeLocks); }
  int16_t CountExclusiveLocks() const { return static_cast<int16_t>(FExclusiveLocks); }
  int16_t NetUsers() override;
  int16_t GetUsage(TVazTableUsage& table_usage);
  // The table lock currently held in the lock file.
  TVazTableLockType UnlockAction() const { return FUnlockAction; }
  // The tick count the delay of the delayed unlock runs from (the end of
  // the last lock, read from the clock when first asked for).
  uint32_t UnlockTime();
  // Ending a lock releases the file lock at once with a chance of 1 in
  // `odds` (3000); 0 never does, which tests use to pin the timing. A file
  // read lock goes that way only when another session waits for the table;
  // odds of 1 release at every end, whoever waits.
  void SetEarlyReleaseOdds(uint32_t odds) { FEarlyReleaseOdds = odds; }
  // How many early releases paused for a waiting session (a test hook).
  uint32_t EarlyReleasePauses() const { return FEarlyReleasePauses; }

  // ---- records (base_table_records.cpp) -----------------------------------------
  int16_t ReadRecord(int32_t rec_no, void* rec_buffer) override;
  int32_t ReadRecords(int32_t rec_no, int32_t count, void* rec_buffer) override;
  // Under one lock, counted for as many reads as numbers.
  int32_t ReadRecordsOf(const int32_t* rec_nos, int32_t count, void* rec_buffer) override;
  // Changes whenever this process may change the records (a write or
  // upgrade lock begins or ends, an exclusive lock, a refresh) and whenever
  // the file lock goes down (other processes may write from then on).
  uint64_t RecordsStamp() const override { return FRecordsStamp.load(std::memory_order_acquire); }
  const std::atomic<uint64_t>* RecordsStampCounter() const override { return &FRecordsStamp; }
  int64_t RecordsVersion() override;
  // Of the last ReplaceRecord this thread made on this table: replaces on
  // other threads never show here.
  TVazReplaceStamps LastReplaceStamps() const override;
  int16_t InitRecord(void* rec_buffer, bool preset) override;
  int32_t AppendRecord(void* rec_buffer, const TVazBlobDataList* blobs) override;
  // Appends `count` records without blobs that lie one after another in
  // `records`, as AppendRecord would one by one, under one lock: how many
  // (all), or the error of the first refused (those before it stay).
  int32_t AppendRecords(uint8_t* records, int32_t count);
  int16_t ReplaceRecord(void* rec_buffer, const void* orig_rec_buffer, const TVazBlobDataList* blobs,
                        int32_t rec_no) override;
  int16_t DeleteRecord(void* rec_buffer, int32_t rec_no) override;
  int16_t SetAutoNum(void* rec_buffer) override;
  int16_t AdjustRecordId(const void* rec_buffer) override;
  void CancelAutoNum(int32_t record_id) override;
  int32_t ReadNextRecordId() override;
  int16_t SetNextRecordId(int32_t value);
  void RecalcAutoInc();
  int16_t WriteMemoString(void* record_ptr, int16_t field_no, std::string_view memo_str) override;
  int16_t WriteBlobData(void* record_ptr, int16_t field_no, std::string_view blob_data) override;
  int16_t WriteBlobDataWide(void* record_ptr, int16_t field_no, std::u16string_view blob_data) override;
  int16_t ReadMemoString(int16_t field_no, int32_t block_idx, int32_t max_len, bool supress_crlf,
                         std::string& memo_str) override;
  int16_t ReadBlobData(int16_t field_no, int32_t block_idx, std::string& blob_data) override;
  int16_t ReadBlobDataWide(int16_t field_no, int32_t block_idx, std::u16string& blob_data) override;
  int32_t GetMemoLength(int16_t field_no, int32_t block_idx) override;
  int32_t GetBlobLength(int16_t field_no, int32_t block_idx) override;
  int16_t GetBlobType(int16_t field_no, int32_t block_idx) override;
  int32_t ClearDat() override;
  int16_t DoGetLinkString(int32_t record_id, std::u16string& str) override;

  // ---- indexes (base_table_indexes.cpp) -----------------------------------------
  int16_t InitIndex(std::u16string_view index_name, TVazSortDef* index_def) override;
  TVazIndexFile* GetIndexFile(TVazIndexNo index) override;
  int16_t NewIndex(std::u16string_view index_name, TVazSortDef* index_def, int32_t capacity,
                   TVazProgressFunc prog_fun) override;
  void RemoveInd(TVazIndexNo index_no) override;
  void IndexAdded() override;
  void IndexRemoved(TVazIndexNo index_no) override;
  void MoveIndex(TVazIndexNo index_no_from, TVazIndexNo index_no_to) override;
  int16_t FindIndex(const TVazSortDef& index_def, TVazIndexFindOptions options, bool& reverse) override;
  using TVazRelation::FindIndex;
  std::u16string GetRealIndexName(std::u16string_view index_name) override;
  int16_t AddIndex(TVazSortDef* index_def);
  int16_t CreateUserIndex(std::u16string_view index_name, std::u16string_view index_spec, bool unique,
                          int32_t capacity, TVazProgressFunc prog_fun);
  int16_t DeleteIndex(TVazIndexNo index_no);
  void InitSystemIndexes(TvwObjectList* key_defs);
  int16_t WriteIndNames(bool new_file);
  // The index directory stops naming the index, on disk, before its file is
  // deleted: a failure leaves the index listed and whole.
  int16_t WithdrawIndex(TVazIndexNo index_no) override;
  // Builds every index anew from the records; emptied: the records are all
  // gone, and an open index is only emptied (it stays open).
  int16_t RegenIndex(TVazProgressFunc prog_fun, bool emptied = false);
  // Appends to a table that nobody else sees yet (a restructure's copy)
  // leave its user indexes over plain columns alone; building them
  // afterwards from the sorted keys writes each page once instead of
  // inserting every key at its own place, and a unique one finds its
  // duplicates side by side in the sorted keys instead of searching the
  // tree for every record. Calculated indexes still take every append, so
  // a failing key still fails its record.
  void DeferIndexes();
  // Builds the deferred indexes from the records; 0 or the first failure
  // (-30 for two records with the same key in a unique index).
  int16_t BuildDeferredIndexes();
  // A copy that reads the records once, in record-number order, gives the
  // cached tiles of the data, memo and blob files it has passed back to
  // the cache now and then: the tiles of the table it writes take their
  // memory. The table written gives back those of its memo and blob files
  // (with_records false) that lie behind their ends: only the records are
  // read again, to build the indexes.
  void ReleasePassedTiles(bool with_records = true);
  int16_t CreateFastRelIndex(TVazIndexNo index_no, int16_t mask_nr);
  int16_t DecodeAccessName(std::u16string_view access);
  void EntladeIndex();
  int16_t CalcSysIndexDef(TVazIndexNo, std::u16string_view) { return 0; }
  void WriteVersion() {}

  // ---- columns (base_table_columns.cpp) -----------------------------------------
  int16_t AddColumn(std::u16string_view name, int8_t column_type, int32_t size, uint16_t options,
                    std::u16string_view specification, std::u16string_view range_or_formula);
  bool IsValidColumnName(std::u16string_view name) const;
  int16_t BerechneFormeln(void* record_ptr, TVazCalculationPurposes purposes) override;
  int32_t LinkColumnCount() const;
  bool HasRelTable(std::u16string_view rel_table_name) const;

  // ---- transactions (base_table_transactions.cpp) -------------------------------
  int16_t CommitModifications();
  int16_t UndoModifications();
  TVazRedoLog* RedoLog() const { return FRedoLog.get(); }

  // ---- full text (base_table_fulltext.cpp) --------------------------------------
  // Full-text indexes are numbered from 1 by their place in the list; a
  // place may be empty after a delete.
  int32_t FullTextIndexCount() const { return FFullTextIndexes.Count(); }
  // Nil for an empty place or a number outside 1 .. FullTextIndexCount.
  TVazFulltextIndex* GetFullTextIndex(int32_t index_no) const;
  // The first full-text index named index_name; 0 when none.
  int16_t GetFullTextIndexNo(std::u16string_view index_name) override;
  // The first full-text index covering every column of column_nos; -1 when
  // none, -9999 when one cannot be opened (the error recorded).
  int16_t FindFtIndexNo(const std::vector<int16_t>& column_nos) override;
  bool HasFullTextIndexes() const;
  // Creates, fills and lists a full-text index over `fields` (column names
  // separated by ",") with the words kept in the table `dictionary`: its
  // number, or a negative error (22 file exists, 23 name taken, 88 no
  // dictionary, 14 unknown column). A failure leaves no index and no file.
  int16_t NewFullTextIndex(std::u16string_view name, std::u16string_view fields, std::u16string_view dictionary,
                           std::u16string_view separators, TVazProgressFunc2 prog_fun, void* progress_param);
  // NewFullTextIndex: 0, -18 when it failed, -32 when the new index does
  // not open.
  int16_t CreateFullTextIndex(std::u16string_view name, std::u16string_view fields, std::u16string_view dictionary,
                              std::u16string_view separators, TVazProgressFunc2 prog_fun, void* progress_param);
  // Closes the index, deletes its file and drops it from the list.
  int16_t DeleteFulltextIndex(int32_t index_no);
  // Rebuilds the index and its dictionary from every record.
  int16_t RefreshFullTextIndex(int32_t index_no, TVazProgressFunc2 prog_fun, void* progress_param);
  int16_t RefreshAllFulltextIndexes();
  // Opens the index when it is closed; whether it is open.
  bool CheckFullTextIndexOpen(int32_t index_no);
  int16_t SearchFullText(const std::vector<int16_t>& columns, std::u16string_view search_expression,
                         TVazFulltextResult& fulltext_result, int32_t mode, TVazProgressFunc2 progress_fun) override;
  // The search through the table's full-text indexes (levels 4 to 6).
  int16_t SearchFullText4(const std::vector<int16_t>& columns, std::u16string_view search_expression,
                          TVazFulltextResult& fulltext_result, int32_t mode, TVazProgressFunc2 progress_fun);
  // The search through the keyword and relation tables of the Relation
  // column named relation_name (levels 1 to 3).
  int16_t SearchFullText3(std::u16string_view relation_name, std::u16string_view search_expression,
                          TVazFulltextResult& fulltext_result, int32_t mode, TVazProgressFunc2 progress_fun);

  // ---- consistency check (base_table_check.cpp) -----------------------------------
  // Examines the memo and blob files, every index and every full-text
  // index under one read lock; each finding is appended to report_relation
  // (TableName, ObjectType, ObjectName, Severity, Description). 0, or the
  // failure of the read lock.
  int16_t Check(TVazRelation* report_relation, const TVazCheckProgressFunc& prog_fun) override;
  // The memo (data_type 7) or blob (11) file's chains and free list.
  int16_t CheckBlockedBinaryFile(TVazRelation* relation, int16_t data_type, TVazBlockedBinaryFile* file);
  // Walks the chains every record holds in the memo file (`memo`) or blob
  // file whose block list is `blocks`: each block number in chain order is
  // handed to `visit` with the record and field, until it returns false;
  // a first block outside the file comes as -1, a later one as -2. The
  // block where a chain's contents end is handed to `at_end` as well.
  void ForEachChain(bool memo, const TVazBlockedBinaryFile& file, const TBlobBlockList& blocks, int32_t block_count,
                    const std::function<bool(int32_t, int16_t, int32_t)>& visit,
                    const std::function<void(int32_t)>& at_end = nullptr);
  // Rebuilds the free list of the memo (`memo`) or blob file from the
  // chains the records hold: 0 or the failure.
  int16_t RepairChains(bool memo);

 protected:
  // Runs a read of the data file under a read lock held for it alone, all
  // within one entry of the locking mutex; an engine error comes back
  // recorded, as its negative code.
  template <typename F>
  auto ReadUnderLock(F&& read, uint32_t reads = 1) -> decltype(read());
  // read() under a read lock of its own (its error returned), the lock's
  // begin, the read and the lock's end within one entry of the locking
  // mutex; the lock ends also when the read raises.
  // `reads`: how many reads it counts for at the lock's end.
  //
  // Inside a read lock that stays up (a step of a walk under its cursor's
  // lock) that lock of its own would only count itself in and out: its
  // begin and end touch neither the lock file nor the delayed unlock
  // (ReadNestsInHeldLock), so the read runs without the mutex. Only the
  // table's own thread changes the counts, and it changes none of them
  // here; the unlock thread, which may enter the mutex meanwhile, finds a
  // read lock counted and the file read lock it needs, and leaves both.
  //
  // Where no lock of this object is counted but the delayed unlock keeps
  // the file's read lock up, the read marks itself (QuickReadBegun) and
  // runs without the mutex and the counts: confirming the kept lock is one
  // locked instruction, where the mutex costs two.
  template <typename F>
  auto ReadHeld(F&& read, uint32_t reads = 1) -> decltype(read()) {
    if (ReadNestsInHeldLock()) return read();
    if (QuickReadBegun()) return ReadBetween([] { return int16_t{0}; }, [this, reads] { EndQuickRead(reads); }, read);
    EnterLockingMutex();
    OnExit leave([this] { LeaveLockingMutex(); });
    return ReadBetween([this] { return BeginReadHeld(true); }, [this, reads] { EndReadHeld(reads); }, read);
  }

  // ---- files -------------------------------------------------------------------
  int16_t OpenLockFile();
  // Logs out of the lock file: 0, or error 3 (recorded) when the slot could
  // not be given back. With leave_slot the slot is left as it is (a writer
  // whose changes are in the files in part: TVazLockFile::LeaveSlot).
  int16_t CloseLockFile(bool leave_slot = false);
  // 0, or -38 (recorded) when record 1 does not look like a record of this
  // definition (a wrong key reads as garbage).
  int16_t CheckFirstRecord();
  // Recomputes the column-derived fields and makes a new native sort
  // definition named "Table_Default".
  void ResetNativeSortDef();
  // Finds or makes the child index and the parent table and index of every
  // foreign key; raises EVazEngine 6 or 184.
  void SetupForeignKeys();
  // A client storage without cryptor for `file_name` on `file_system`.
  std::unique_ptr<TVazClientStorage> MakeStorage(TvwFileSystem* file_system, const std::u16string& file_name,
                                                 bool with_cryptor);

  // ---- locks -------------------------------------------------------------------
  void EnterLockingMutex() {
    FLockingMutex.Enter();
    ++FLockingMutexCounter;
  }
  void LeaveLockingMutex() {
    --FLockingMutexCounter;
    FLockingMutex.Leave();
  }
  bool TryEnterLockingMutex();
  // The lock the current counts need.
  TVazTableLockType NeededLock() const {
    if (FWriteLocks > 0) return tltWrite;
    if (FUpgradeLocks > 0) return tltUpgrade;
    if (FReadLocks > 0 || FQuickReader.load(std::memory_order_seq_cst) != nullptr) return tltRead;
    return tltNone;
  }
  // Lowers the file lock to the needed one (flushing first when leaving a
  // write lock). The caller holds the mutex. Raises EVazEngine 3 when the
  // lock file cannot be written; the lock is then as it was.
  void AdjustFileLock();
  // AdjustFileLock where nobody can be told: false when the lock stayed.
  bool TryAdjustFileLock();
  // AdjustFileLock in an opening, which goes on whatever it meets: a lock
  // that stayed up is noted as the opening's failure (OpeningFailure).
  void AdjustFileLockOpening();
  // Notes the failure as the opening's, unless one is noted already.
  void NoteOpeningFailure(const EVazEngine& failure);
  // Before a change: the lock file set right where a change of it failed
  // half-way. 0, or error 3 (recorded) while it cannot be written.
  int16_t LockFileSetRight();
  // The end of an exclusive hold whose changes could not be written: they
  // are flushed and, when that succeeds, the hold goes. 0 or the flush's
  // error. The caller holds the mutex.
  int16_t FinishExclusiveEnd();
  bool TableChanged();
  void EnableDelayedUnlock();
  void DisableDelayedUnlock();
  // Stamps the end of a lock; now and then releases early (`remaining`:
  // locks of that kind still held, which are flushed instead), pausing
  // only when the file lock went down and another session waits for it.
  // `reads`: the reads the ended lock served, each a draw of the early
  // release. It runs at the end of every lock, most often a read's: only
  // what is seldom due leaves it.
  // 0, or the recorded failure of a lock file that could not be told of
  // an early release (the lock then stays as it was).
  int16_t StampUnlockTime(int32_t remaining, uint32_t reads = 1) {
    if (remaining > 0) FlushCrowdedTiles();
    // While a lock of the same kind stays nested, or an outer lock keeps the
    // file lock up, there is nothing to give up here and nobody to let in.
    int16_t released = 0;
    if (FEarlyReleaseOdds != 0 && (remaining > 0 || NeededLock() < FUnlockAction) &&
        EarlyReleaseDraw(FEarlyReleaseOdds) < reads)
      released = ReleaseEarly(remaining);
    FUnlockStampDue.store(true, std::memory_order_release);
    return released;
  }
  // Changed tiles stay in the cache until they are written: under a lock
  // that stays up, once they crowd the cache they are written here, or a
  // long batch of changes would grow it past its limit.
  void FlushCrowdedTiles();
  // The draw of the early release: 0 .. odds - 1. Any uniform draw serves,
  // and this one runs at the end of most locks: a generator of the
  // thread's own (seeded from the process-wide one) spares the
  // process-wide lock.
  static uint32_t EarlyReleaseDraw(uint32_t odds) {
    thread_local uint64_t state = 0;
    if (state == 0) state = EarlyReleaseSeed();
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    // The high 32 bits scaled to 0 .. odds - 1 by a multiplication: no
    // division at the end of every lock.
    return static_cast<uint32_t>((((state * 0x2545F4914F6CDD1Dull) >> 32) * odds) >> 32);
  }
  // A seed for the draw: never 0.
  [[gnu::noinline]] static uint64_t EarlyReleaseSeed();
  // The early release StampUnlockTime drew: a flush while `remaining`
  // locks stay up, else the file lock lowered at once.
  [[gnu::noinline]] int16_t ReleaseEarly(int32_t remaining);
  // Whether the early release of a file read lock that no lock needs any
  // more is to be left out: nobody waits for the table.
  bool KeepReadLockForNobody();
  // Refreshes after a Begin that found the table changed; on a failure the
  // lock just counted in `count` is given back and the error returned.
  int16_t RefreshAfterLock(int32_t& count);
  // BeginRead and EndRead for a caller that holds the mutex. `reads`: how
  // many reads the lock served, each of which counts for the early release.
  // While a lock of this object is counted, or the delayed unlock keeps
  // the file lock up, a read only counts itself: nothing in the lock file
  // can have changed under a file lock that stayed up.
  int16_t BeginReadHeld(bool wait) {
    if (FReadLocks == 0 && FUpgradeLocks == 0 && FWriteLocks == 0 && FUnlockAction == tltNone)
      return BeginFirstRead(wait);
    ++FReadLocks;
    return 0;
  }
  // BeginReadHeld for the first lock while the file lock is down.
  int16_t BeginFirstRead(bool wait);
  void EndReadHeld(uint32_t reads = 1) {
    // At repeatable read the read lock stays for the rest of the transaction.
    if (FReadLocks == 1 && FWriteLocks == 0 && FLockFile != nullptr &&
        FServices->IsolationLevel() == tilRepeatableRead)
      ++FReadLocks;
    if (FReadLocks > 0) --FReadLocks;
    // The end of a read nested in another read lock (a step of a walk under
    // its cursor's lock) leaves the file lock as it is needed: the stamp and
    // the early release are the outer lock's business when it ends.
    if (ReadNestsInHeldLock()) return;
    StampUnlockTime(0, reads);
  }
  // Whether a read lock is counted with no upgrade or write lock and the
  // file holds the read lock: a read lock begun and ended now changes
  // nothing but its count. The lock file's lock cannot move under it: the
  // unlock thread lowers it only to the lock the counts need, a read lock.
  // Where the unlock thread lowered a write lock to that read lock, the
  // acquiring look sees its flush done.
  bool ReadNestsInHeldLock() const {
    if (FQuickReader.load(std::memory_order_relaxed) == QuickReadTag()) return true;
    return FReadLocks > 0 && FUpgradeLocks == 0 && FWriteLocks == 0 &&
           FUnlockAction.load(std::memory_order_acquire) == tltRead;
  }
  // A read lock of this object is counted, or its thread reads under the
  // quick mark: such a lock cannot be raised.
  bool ReadLockHeld() const {
    return FReadLocks > 0 || FQuickReader.load(std::memory_order_relaxed) == QuickReadTag();
  }
  // The quick read: with no lock of this object counted, the file on the
  // read lock the delayed unlock keeps, and no lowering of it under way,
  // the read sets its thread's mark and needs nothing else. Whoever lowers
  // the file lock (AdjustFileLock) sets FLowering first and then counts the
  // mark as a read lock; the read sets the mark first and then looks at
  // the lock and FLowering. With both orders total, either the lowering
  // sees the mark and keeps the read lock, or the read sees the lowering
  // (or its result) and takes the mutex as any other read. At repeatable
  // read the read lock would stay for the transaction: that read counts.
  bool QuickReadBegun() {
    if (FReadLocks != 0 || FUpgradeLocks != 0 || FWriteLocks != 0 ||
        FUnlockAction.load(std::memory_order_relaxed) != tltRead)
      return false;
    if (FLockFile != nullptr && FServices->IsolationLevel() == tilRepeatableRead) return false;
    const void* none = nullptr;
    if (!FQuickReader.compare_exchange_strong(none, QuickReadTag(), std::memory_order_seq_cst)) return false;
    // FLowering before the lock: a lowering that ended between the two
    // looks would otherwise show its flag down while the lock it lowered
    // was seen still up. Seen in this order, a flag down either comes
    // before the lowering (which then sees the mark) or after it, and then
    // so does the lowered lock.
    if (!FLowering.load(std::memory_order_seq_cst) && FUnlockAction.load(std::memory_order_seq_cst) == tltRead)
      return true;
    FQuickReader.store(nullptr, std::memory_order_release);
    return false;
  }
  // The end of a quick read: what EndReadHeld does at the end of a read
  // lock that was the only one, the early release (seldom drawn) under the
  // mutex.
  void EndQuickRead(uint32_t reads) {
    FQuickReader.store(nullptr, std::memory_order_release);
    if (FEarlyReleaseOdds != 0 && EarlyReleaseDraw(FEarlyReleaseOdds) < reads) ReleaseEarlyDrawn();
    FUnlockStampDue.store(true, std::memory_order_release);
  }
  // The early release a quick read's end drew.
  [[gnu::noinline]] void ReleaseEarlyDrawn();
  // The quick read's mark of the calling thread.
  static const void* QuickReadTag() {
    static thread_local const char tag = 0;
    return &tag;
  }
  // Records read before now may no longer be the stored ones.
  void ChangeRecordsStamp() {
    FRecordsVersion.fetch_add(1, std::memory_order_acq_rel);
    FRecordsStamp.fetch_add(1, std::memory_order_acq_rel);
  }

  // ---- records -----------------------------------------------------------------
  // A change of a record (orig_rec_buffer its stored form) that leaves a
  // unique key as it was cannot make that key double: it is not searched.
  int16_t CheckUniqueKeys(const void* rec_buffer, int32_t record_no, const void* orig_rec_buffer = nullptr);
  int16_t CheckConstraints(const void* rec_buffer);
  int16_t CheckForeignKeys(const void* rec_buffer);
  int16_t AddRecordToIndexes(const void* rec_buffer, int32_t rec_no);
  // Adds the entries of the count records at records (numbered from first
  // on) to every index, each index all of them in one run. An index that
  // refuses one leaves count at the records every index took (the others'
  // entries are taken back), and its error is the result.
  int16_t AddRunToIndexes(const uint8_t* records, int32_t first, int32_t& count);
  int16_t ReplaceRecordToIndexes(const void* rec_buffer, const void* orig_rec_buffer, int32_t record_no);
  int16_t WriteBlobFields(void* rec_buffer, const TVazBlobDataList* blobs);
  void CollectBlobData(const void* rec_buffer, bool only_full_text, TVazBlobDataList& list,
                       const TVazBlobDataList* blobs, bool only_listed);
  // One memo or blob field rewritten by a record operation: the chain the
  // record had and the chain written for it.
  struct TChainWrite {
    int16_t FieldNo;
    int32_t OldBlock;
    int32_t NewBlock;
  };
  // The chain writes of one record operation, noted in a list the table
  // keeps from one operation to the next so that noting them allocates
  // nothing after the first (an operation within another one makes its
  // own list).
  class TChainWriteList {
   public:
    explicit TChainWriteList(TVazBaseTable& Table) : FTable(Table), Items(std::move(Table.FSpareChainWrites)) {
      Items.clear();
    }
    ~TChainWriteList() {
      Items.clear();
      FTable.FSpareChainWrites = std::move(Items);
    }
    TChainWriteList(const TChainWriteList&) = delete;
    TChainWriteList& operator=(const TChainWriteList&) = delete;

   private:
    TVazBaseTable& FTable;

   public:
    std::vector<TChainWrite> Items;
  };
  // Writes the new chains of `blobs` without releasing the old ones, which
  // the stored record may still name; each write is noted in `written`.
  int16_t WriteNewChains(void* rec_buffer, const TVazBlobDataList* blobs, std::vector<TChainWrite>& written);
  // Once the record is stored: releases the chains it no longer names.
  void ReleaseOldChains(const std::vector<TChainWrite>& written);
  // After a failure: releases the new chains and puts the old block
  // numbers back into the buffer.
  void UndoChainWrites(void* rec_buffer, const std::vector<TChainWrite>& written);
  // The memo file (type 7) or blob file (types 11 and 19) of a field; nil
  // when the table has none or the field holds no chain.
  TVazBlockedBinaryFile* ChainFile(int16_t field_no) const;
  // Writes data as a new chain of the field: the first block (0 for empty
  // data) or a negative error recorded with the table name.
  int32_t WriteChain(int16_t field_no, const std::string& data);
  int16_t FreeChain(int16_t field_no, int32_t block);
  // Releases a chain the stored record named until now: only once the
  // record without it is in the data file, at the end of the next flush,
  // so that no record on disk names blocks its file has given back.
  void FreeChainLater(int16_t field_no, int32_t block);
  // Releases the chains FreeChainLater kept and writes the memo and blob
  // files again; raises EVazPMWriteFailed.
  void FreeKeptChains();
  // The field's old chain is released only after the new one is written.
  int16_t RewriteChain(void* record_ptr, int16_t field_no, const std::string& data);
  // Takes back what a failed operation did to the open indexes first to
  // last: removes the entries of rec_buffer with rec_no that it added, or
  // puts back those it removed. Failures are ignored.
  void RevertIndexEntries(const void* rec_buffer, int32_t rec_no, TVazIndexNo first, TVazIndexNo last, bool added);
  // Moves the record in FRecBuffer from number `from` to `to` in every open
  // index; on a failure the indexes are as before and the error recorded.
  int16_t RenumberIndexEntries(int32_t from, int32_t to);
  // The entry of rec_buffer with rec_no for an index in FEntry[slot]: the
  // entry's size in bytes, or a negative error.
  int32_t BuildEntry(const TVazIndexFile& index_file, const void* rec_buffer, int32_t rec_no, int32_t slot);
  // The number a new record gets: the next slot of a heap file, the record
  // id in a B+ data file (whose record numbers are the ids).
  int32_t NewRecordNo(const void* rec_buffer) const;
  // Whether rec_no names a stored record.
  bool RecordExists(int32_t rec_no);
  // The negated code of the error recorded last.
  // Error 1 with the file name: a record operation on a table that is not
  // open (its opening failed or it was closed).
  int16_t NotOpenError() const;
  int16_t RecordedFailure() const;
  // A data file's failure `r` recorded with the table name (kept when it was
  // recorded further down).
  int16_t DataFileFailure(int32_t r) const;
  // Scratch entries of the record operations.
  std::array<std::unique_ptr<TVazLongIndexInfo>, 2> FEntry;
  // The entry of a new record that CheckUniqueKeys built last, while
  // FEntry[0] still holds it (BuildEntry into slot 0 forgets it):
  // AddRecordToIndexes takes it for the same record, number and index
  // instead of building it again.
  struct TCheckedEntry {
    const TVazIndexFile* Index = nullptr;
    const void* Record = nullptr;
    int32_t RecNo = 0;
    int32_t Size = 0;
    // Where the test's search for it ended in the index (its FoundMark).
    uint32_t FoundMark = 0;
  };
  TCheckedEntry FCheckedEntry;
  // The index whose entry a replace failed to update.
  std::u16string FFailedIndexName;

  // ---- indexes -----------------------------------------------------------------
  void InitIndexesFromNames();

  // ---- transactions ------------------------------------------------------------
  int16_t StartRedoLog();
  // Logs a change before any of its pages is written; the position before
  // the action, or -1 when nothing was logged; when the log cannot be
  // written, the recorded error (below -1) and the change must not be
  // made. A change that then fails
  // takes its action back with DropModification; one that was made ends
  // with FinishModification, which writes its pages. A heap delete that
  // moves the last record into the gap names it (moved_from, its record
  // and all its chains' contents).
  int64_t LogModification(int16_t kind, int32_t record_no, const TVazBlobDataList* blobs, const void* rec_buffer,
                          int32_t moved_from = 0, const void* moved_buffer = nullptr,
                          const TVazBlobDataList* moved_blobs = nullptr);
  void DropModification(int64_t logged_at);
  // Takes the logged action back when the change was not made, however
  // the record operation is left.
  class TLoggedChange {
   public:
    TLoggedChange(TVazBaseTable& table, const int64_t& logged_at, const bool& made)
        : FTable(table), FLoggedAt(logged_at), FMade(made) {}
    ~TLoggedChange() {
      if (!FMade) FTable.DropModification(FLoggedAt);
    }
    TLoggedChange(const TLoggedChange&) = delete;
    TLoggedChange& operator=(const TLoggedChange&) = delete;

   private:
    TVazBaseTable& FTable;
    const int64_t& FLoggedAt;
    const bool& FMade;
  };
  // Flushes a logged change (in a transaction): 0, or the flush's failure,
  // whose unwritten pages are taken back (FlushOrUndo).
  int16_t FinishModification(int64_t logged_at);
  // Flush; when it fails, the changes it could not write are dropped from
  // the cache (Undo) and its error is returned instead of waiting for the
  // next write lock.
  int16_t FlushOrUndo();
  // Whether the end of the outermost write lock writes the changes (outside
  // a transaction, an exclusive lock, a rollback; not for a temporary table).
  bool FlushesAtWriteEnd() const;
  // Writes a record operation's change to the files where it is due now:
  // a logged change (FinishModification), or one made under the outermost
  // write lock where its end would write it. 0, or the failure, after
  // which the change is gone from the cache.
  int16_t WriteChange(int64_t logged_at);
  // Records the failed write of the last flush (error 3 with the file's
  // name and the system's reason) and returns its negated code.
  int16_t WriteFailure();
  // ReserveFlushRoom of every open file of the table; raises
  // EVazPMWriteFailed.
  void ReserveFlushRoom();
  // Writes the memo and blob files' pages of a logged change ahead of its
  // record: 0, or the failed write's error (error 3 with the file and the
  // reason), whose pages stay in the cache for the next flush.
  int16_t FlushChainsFirst(int64_t logged_at);
  // Whether the change of the action just read from the log reached the
  // files; an action killed before it did is passed over by the undo.
  bool LastActionReachedFiles(const uint8_t* current);
  void RollbackAbandonedTransaction();
  // The data file's ReplayInterruptedFlush under the write lock.
  bool ReplayInterruptedFlush();
  // A redo log object for this table (no file touched).
  std::unique_ptr<TVazRedoLog> MakeRedoLog() const;
  // Reverses the action the redo log read last: 0 or the failure.
  int16_t UndoLastAction();

  // ---- the index directory (base_table_indexes.cpp) ------------------------------
  // The names the directory lists: the user and temporary indexes in number
  // order, then the full-text indexes with their extension; leaving out
  // index `left_out` or full-text index `full_text_left_out`.
  std::vector<std::u16string> ListedIndexNames(TVazIndexNo left_out = kNoIndexNo,
                                               int32_t full_text_left_out = 0);
  // Writes names as the directory: the data file's result.
  int16_t WriteIndexDirectory(std::vector<std::u16string> names);
  // Whether the directory has room for one more name.
  bool IndexDirectoryHasRoom();
  // Lists an index just made: other processes are told through the lock
  // file and the directory is written (and flushed where the end of the
  // write lock would flush it). 0, or the failure: on_disk tells whether
  // the directory reached the file all the same (the index is then made).
  int16_t ListNewIndex(bool& on_disk);
  // Writes the count of listed indexes to the lock file: 0, or error 3.
  int16_t TellIndexCount(int16_t count);
  // Writes names as the directory and flushes it under the exclusive lock
  // held: 0, or the failure. on_disk tells whether the directory names
  // names now (written, or reached the file before the flush failed);
  // otherwise it names what it named.
  int16_t StoreIndexDirectory(std::vector<std::u16string> names, bool& on_disk);
  // After a failed flush: whether the directory the file holds is names (it
  // is then read into the data file's list; the failure stays the last
  // error); false while the data file has pages the flush did not write.
  bool DirectoryReachedFile(const std::vector<std::u16string>& names);

  // ---- full text ----------------------------------------------------------------
  // A closed full-text index object of that name in the first empty place
  // of the list (or a new one at its end): its number.
  int32_t AllocFullTextIndex(std::u16string_view name);
  // Empties the place of index_no (closing its index); trailing empty
  // places are dropped.
  void FreeFullTextIndex(int32_t index_no);
  int16_t OpenFullTextIndex(int32_t index_no);
  int16_t OpenFullTextDictionary(int32_t index_no);
  int16_t ResolveFullTextColumns(int32_t index_no);
  // The texts of the record's ordinary columns that an open full-text index
  // covers.
  void CollectFullTextStrings(const void* rec_buffer, TVazBlobDataList& list);
  // Record upkeep: every index present that opens gets the record's words.
  void InsertIntoFullTextIndexes(const void* rec_buffer, const TVazBlobDataList* blobs, int32_t record_no);
  void UpdateFullTextIndexes(const void* orig_rec_buffer, const void* rec_buffer, int32_t record_no,
                             const TVazBlobDataList* blobs, const TVazBlobDataList& old_blobs);
  void RemoveFromFullTextIndexes(const void* rec_buffer, const TVazBlobDataList& blobs, int32_t record_no);
  void ApplyFullTextScans();
  void RestartFullTextScans();
  bool IsFullTextColumn(int16_t field_no);
  // What the table's file upkeep does to every open full-text index: re-read
  // after other processes' changes, flush (with the directory when
  // `update_dir`), drop unwritten changes, close.
  void UpdateFullTextFiles();
  bool FlushFullTextFiles(bool update_dir);
  void UndoFullTextFiles();
  void CloseFullTextIndexes();

  // ---- fields ------------------------------------------------------------------
  std::u16string FFileName;
  int16_t FLevel = 0;
  int32_t FCapacity = 0;
  std::u16string FCollationName;
  std::unique_ptr<TvwCryptor> FCryptor;
  std::unique_ptr<TVazNamedDefs> FKeyDefs;
  std::unique_ptr<TVazNamedDefs> FChecks;
  std::unique_ptr<TVazNamedDefs> FForeignKeyDefs;
  static inline std::atomic<uint64_t> FRuleHoldersGeneration{1};
  std::unique_ptr<TVazSortDef> FNativeSortDef;
  std::unique_ptr<TVazDataFile> FDataFile;
  TvwObjectList FFullTextIndexes{true};
  std::unique_ptr<TVazRedoLog> FRedoLog;
  // A rollback whose pages did not all reach the files: its log stays on
  // disk (the next opener undoes again from it) until a flush writes them.
  std::unique_ptr<TVazRedoLog> FUnwrittenUndo;
  // The cache holds pages of a change that is in the files in part already
  // (a table emptied whose indexes or memos did not follow): they are
  // written by the next flush, never taken back.
  bool FWriteOwed = false;
  // WriteChange wrote the change made under the outermost write lock, and
  // no write lock began since: its end has nothing left to write. Under
  // the locking mutex.
  bool FChangeWritten = false;
  // Chains of records changed or deleted, released by the next flush
  // (FreeChainLater).
  std::vector<std::pair<int16_t, int32_t>> FKeptChains;
  bool FRollingBack = false;
  int32_t FFlushCounter = 0;
  // AddRunToIndexes' entries of one index and their sizes.
  std::vector<uint8_t> FRunEntries;
  std::vector<uint16_t> FRunSizes;
  // The list of chain writes the last record operation left for the next.
  std::vector<TChainWrite> FSpareChainWrites;
  std::unique_ptr<TVazMemoFile> FMemo;
  std::unique_ptr<TVazBlobFile> FBlob;
  // Slot i + 1 holds index number i (numbers -1 to 50). The slots from
  // FIndexSlotsReached on were never handed out and are empty: the walks
  // over every index file (each post's flush among them) stop there.
  std::array<std::unique_ptr<TVazIndexFile>, kIndexSlots> FIndexFiles;
  std::atomic<size_t> FIndexSlotsReached{0};
  int32_t FEditLocks = 0;
  TCriticalSection FLockingMutex;
  int32_t FLockingMutexCounter = 0;
  std::unique_ptr<TVazLockFile> FLockFile;
  int32_t FReadLocks = 0;
  int32_t FUpgradeLocks = 0;
  int32_t FWriteLocks = 0;
  int32_t FExclusiveLocks = 0;
  // The exclusive hold outlives the count: its changes are not written yet.
  std::atomic<bool> FExclusiveEndDue{false};
  // Read by the unlock thread before it takes the mutex.
  std::atomic<TVazTableLockType> FUnlockAction{tltNone};
  // The thread whose quick read runs (QuickReadBegun), and a lowering of
  // the file lock under way.
  std::atomic<const void*> FQuickReader{nullptr};
  std::atomic<bool> FLowering{false};
  std::atomic<bool> FUnlockActive{false};
  std::atomic<uint32_t> FUnlockTime{0};
  // A lock ended since FUnlockTime was stamped: the clock is read only by
  // whoever looks at the stamp next (the unlock thread, every 5 ms), not
  // at the end of every lock.
  std::atomic<bool> FUnlockStampDue{false};
  // Set by a flush on the unlock thread, taken by the next write lock.
  std::atomic<int16_t> FWriteError{0};
  // The first failure the last opening passed over (OpeningFailure).
  std::unique_ptr<EVazEngine> FOpeningFailure;
  uint32_t FEarlyReleaseOdds = 3000;
  std::atomic<uint64_t> FRecordsStamp{1};
  // Changes with the stamp, except when the file lock merely goes down.
  std::atomic<int64_t> FRecordsVersion{1};
  uint32_t FEarlyReleasePauses = 0;

  // The slot of an index number (-1 to 50).
  std::unique_ptr<TVazIndexFile>& IndexSlot(TVazIndexNo index_no) {
    const auto slot = static_cast<size_t>(index_no + 1);
    ReachIndexSlot(slot);
    return FIndexFiles[slot];
  }
  void ReachIndexSlot(size_t slot) {
    size_t reached = FIndexSlotsReached.load(std::memory_order_relaxed);
    while (slot >= reached && !FIndexSlotsReached.compare_exchange_weak(reached, slot + 1, std::memory_order_relaxed)) {
    }
  }
  // Every slot that may hold an index file.
  std::span<std::unique_ptr<TVazIndexFile>> ReachedIndexSlots() {
    return {FIndexFiles.data(), FIndexSlotsReached.load(std::memory_order_relaxed)};
  }
};

}  // namespace vaz
