// The relation interface: the abstract base of every open relation (the
// physical table, the alias relation, the SQL result set). It supplies what
// all of them share: the column definitions and record buffers addressed by
// field number (typed access in field_access.cpp, export in
// field_export.cpp), nested locks through the heir's slots, the listeners
// told about changes, and the open/close life.
//
// Results of type int16_t follow the engine's convention: 0 or positive is
// success, -C a failure whose message code C is recorded as the session's
// last error. Slots that every heir must supply raise EAbstractError here.
// A relation object is used by one thread at a time; listeners are called
// synchronously on that thread in registration order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/data_type.h"
#include "engine/foundation/format_text.h"
#include "engine/foundation/guid.h"
#include "engine/foundation/short_text_order.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/vaz_date.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/foundation/calculation.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/key_defs.h"
#include "engine/foundation/services.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/sorter.h"
#include "engine/foundation/tree_base.h"
#include "engine/storage/catalog_services.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/index_names.h"

namespace vaz {

class TVazEncryption;
class TvwFileSystem;
class TVazSortDef;
class TVazIndexFile;
class TVazRelation;
class TVazBaseTable;
struct TVazFieldSpec;

class TVazBookmarkList;
class TVazFulltextResult;

// An order of a relation: an index number, or kNativeSortNo for the order
// of the record numbers; -1 for none.
using TVazSortNo = int16_t;
inline constexpr TVazSortNo kNativeSortNo = 100;

// Progress of a long operation (achieved, total, the caller's parameter);
// the full-text index declares the same type.
using TVazProgressFunc2 = int16_t (*)(int32_t achieved, int32_t total, void* param);
// Progress of a consistency check: the step just done of total, and the
// kind (3 index, 4 memo or blob) and name of the object examined. An answer
// of 1 stops the check.
using TVazCheckProgressFunc =
    std::function<int16_t(int32_t step, int32_t total, int16_t object_type, std::u16string_view object_name)>;

// The records stamp around a replace of record RecordNo (see
// TVazRelation::LastReplaceStamps).
struct TVazReplaceStamps {
  int32_t RecordNo = 0;
  uint64_t Before = 0;
  uint64_t After = 0;
};

// How a relation tells its record accessors and alias relations about
// changes. Listeners are not owned by the relation.
// The memory an index build sorts its batches in. A caller that builds
// several indexes in turn keeps one for all of them: each build after the
// first takes over the memory the one before it has filled instead of
// memory the system must hand out and clear anew. What one build leaves in
// it means nothing to the next.
class TVazIndexBuildRoom {
 public:
  TVazIndexBuildRoom();
  ~TVazIndexBuildRoom();
  TVazIndexBuildRoom(const TVazIndexBuildRoom&) = delete;
  TVazIndexBuildRoom& operator=(const TVazIndexBuildRoom&) = delete;
  struct TParts;
  TParts& Parts() { return *FParts; }

 private:
  std::unique_ptr<TParts> FParts;
};

class IRelationListener {
 public:
  // Identifying text of the listener.
  virtual std::u16string GetTag() = 0;
  // Record `record_no` was deleted and `moved_record_no` moved into its
  // place (0 when none moved).
  virtual void RecordDeleted(int32_t record_no, int32_t moved_record_no) = 0;
  virtual void RecordChanged(int32_t record_no) = 0;
  // The relation changed as a whole; positions must be re-read.
  virtual void RelationChanged() = 0;
  virtual void RelationEmptied() = 0;
  // Clears `allowed` when the listener works on that index.
  virtual void CanRemoveIndex(TVazIndexNo index_no, bool& allowed) = 0;
  // The index was removed; later index numbers moved down by one.
  virtual void IndexRemoved(TVazIndexNo index_no) = 0;
  // True when the listener holds that record in edit.
  virtual bool IsEditing(int32_t record_no) = 0;

 protected:
  ~IRelationListener() = default;
};

// Rights of a session on a relation.
inline constexpr uint16_t kRightInsert = 0x0001;
inline constexpr uint16_t kRightModify = 0x0002;
inline constexpr uint16_t kRightIndex = 0x0008;

class TVazRelation : public TObject {
 public:
  explicit TVazRelation(TVazServices* services);
  // Frees the column definitions and the record buffer (not the listeners).
  ~TVazRelation() override;
  TVazRelation(const TVazRelation&) = delete;
  TVazRelation& operator=(const TVazRelation&) = delete;

  // ---- virtual operations ---------------------------------------------------
  // Forgets the definition: no columns, no memo, no blob, no record id.
  virtual void Clear();
  virtual std::u16string GetIndexDirectory(TVazIndexKind kind);
  virtual TVazEncryption* GetEncryption();
  virtual bool Active() const;
  virtual bool ReadOnly() const;
  virtual bool Exclusive() const;
  // Name with extension, without directory.
  virtual std::u16string FullName() const;
  // Name without extension.
  virtual std::u16string Name() const;
  // Whether Name() is `name`, letter for letter; a relation that keeps its
  // name answers without a copy of it.
  virtual bool HasName(std::u16string_view name) const { return Name() == name; }
  virtual int16_t Level() const;
  virtual int32_t RecordSize() const;
  virtual int32_t RecordCount();
  // The highest record number in use: the record count of a heap file, the
  // highest record id of a B+ data file (whose numbers are the ids and may
  // have gaps). Record number tests and hit sets go by this, not the count.
  int32_t HighestRecordNo();
  virtual int32_t ConstraintCount() const;
  virtual TVazCheckDef* GetConstraint(int32_t index) const;
  virtual int32_t IntegrityRuleCount() const;
  virtual TVazForeignKeyDef* GetIntegrityRule(int32_t index) const;
  virtual void IndexRemoved(TVazIndexNo index_no);
  // Opens the storage, fills the column definitions, allocates FRecBuffer.
  virtual int16_t OpenFiles(bool force);
  // Recomputes record-id field, memo and blob flags and calculation purposes.
  virtual void ColumnDefsChanged();
  // Releases every lock and closes the storage.
  virtual int16_t CloseFiles();
  virtual int16_t InitIndex(std::u16string_view index_name, TVazSortDef* index_def);
  virtual int16_t FirstIndexNo() const;
  virtual int16_t LastIndexNo() const;
  virtual int16_t IndexCount() const;
  virtual TVazIndexFile* GetIndexFile(TVazIndexNo index);
  virtual int16_t BeginRead(bool wait);
  virtual int16_t BeginUpgrade(bool wait);
  virtual int16_t BeginWrite(bool wait);
  virtual int16_t BeginExclusive();
  virtual void RemoveInd(TVazIndexNo index_no);
  virtual void IndexAdded();
  virtual TvwFileSystem* GetIndexFileSystem(TVazIndexKind kind);
  virtual int32_t GetBlobLength(int16_t field_no, int32_t block_idx);
  virtual int32_t GetMemoLength(int16_t field_no, int32_t block_idx);
  virtual int16_t ReadMemoString(int16_t field_no, int32_t block_idx, int32_t max_len, bool supress_crlf,
                                 std::string& memo_str);
  virtual int16_t GetBlobType(int16_t field_no, int32_t block_idx);
  virtual int16_t ReadBlobData(int16_t field_no, int32_t block_idx, std::string& blob_data);
  virtual int16_t ReadBlobDataWide(int16_t field_no, int32_t block_idx, std::u16string& blob_data);
  virtual TVazSortDef* GetNativeSortDef();
  // The standard name of `table_name` equals this relation's under the
  // engine's name comparison.
  virtual bool IsSameTableName(std::u16string_view table_name) const;
  // Whatever `table_name` says beyond its standard name (a table file's
  // directory or extension) fits this relation; true for a relation that
  // has no file.
  virtual bool IsSameTablePlace(std::u16string_view table_name) const;
  // The relation as a table of its own files; nullptr for any other kind,
  // found without a cast that searches the class tree.
  virtual TVazBaseTable* AsBaseTable() { return nullptr; }
  virtual bool CanRealDelete();
  // Sets the standard name from FullName; 0.
  virtual int16_t OpenForTranslate();
  // Prepares the check constraints for this relation; 0.
  virtual int16_t Setup(bool force);
  virtual int16_t Close();
  virtual int16_t CloseForTranslate();
  virtual int32_t ClearDat();
  virtual int16_t Flush(int64_t new_file_size);
  virtual void Undo();
  virtual std::u16string GetBlobBaseDir(int16_t field_no);
  virtual int16_t GetBaseField(int16_t field_no, std::u16string& table_name, std::u16string& column_name);
  virtual int32_t GetCapacity();
  // Field number of the column named `s`, 0 when none.
  virtual int16_t FindColumn(std::u16string_view s, bool case_sensitive) const;
  virtual std::u16string GetPhysicalColumnName(int16_t field_no) const;
  virtual void MoveIndex(TVazIndexNo index_no_from, TVazIndexNo index_no_to);
  virtual int32_t GetFirstRecordNo();
  virtual int32_t GetNextRecordNo(int32_t rec_no);
  virtual int32_t GetPrevRecordNo(int32_t rec_no);
  virtual int32_t GetLastRecordNo();
  virtual int16_t SetAutoNum(void* rec_buffer);
  virtual int16_t AdjustRecordId(const void* rec_buffer);
  virtual void CancelAutoNum(int32_t record_id);
  virtual int16_t ReadRecord(int32_t rec_no, void* rec_buffer);
  // Up to `count` records from rec_no on, whose numbers follow one another,
  // into `rec_buffer` one after another (RecordSize bytes each): how many
  // were read, 0 when the relation keeps no records in a row (the caller
  // reads them one by one), or a negative error. Base: 0.
  virtual int32_t ReadRecords(int32_t rec_no, int32_t count, void* rec_buffer);
  // The records of the `count` numbers at rec_nos, in that order, into
  // `rec_buffer` one after another (RecordSize bytes each): how many were
  // read before the first that could not be (whose error ReadRecord
  // recorded), count when all were; negative for an error that ended the
  // reads. Base: ReadRecord for each.
  virtual int32_t ReadRecordsOf(const int32_t* rec_nos, int32_t count, void* rec_buffer);
  // A number that stays the same only while the stored records stay what
  // they were when it was taken: records read (under the relation's lock)
  // after it was taken may be used again for as long as it stays. 0 where
  // the relation keeps no such number (every read goes to the relation).
  virtual uint64_t RecordsStamp() const { return 0; }
  // The counter whose value RecordsStamp is, for a caller that asks for the
  // stamp at every row; nullptr where the stamp is not one counter's value.
  virtual const std::atomic<uint64_t>* RecordsStampCounter() const { return nullptr; }
  // Where the stamp is a sum of counters' values: the counters and a count
  // of the relation's own changes, kept up to date by the relation for as
  // long as it lives; nullptr where it is never such a sum.
  struct TStampSum {
    // False while the stamp is no such sum (RecordsStamp tells it then).
    bool Counted = false;
    std::vector<const std::atomic<uint64_t>*> Counters;
    uint64_t Own = 1;
    // Own and the counters' values summed; 0 where one of them is 0.
    uint64_t Sum() const {
      uint64_t sum = Own;
      for (const std::atomic<uint64_t>* counter : Counters) {
        const uint64_t stamp = counter->load(std::memory_order_acquire);
        if (stamp == 0) return 0;
        sum += stamp;
      }
      return sum;
    }
  };
  virtual const TStampSum* RecordsStampSum() const { return nullptr; }
  // A number that stays the same only while the stored records stay what
  // they were, taken under a read lock of its own (which first takes in
  // what other processes wrote). Unlike RecordsStamp it stays when the lock
  // merely goes down and comes back with nothing changed: records read after
  // an earlier answer were still the stored ones if this one is the same.
  // 0 where the relation keeps no such number; a negative error.
  virtual int64_t RecordsVersion() { return 0; }
  // The records stamp around this relation's last ReplaceRecord, for that
  // record: Before, the stamp as the replace began, when nothing but the
  // begins of its own locks moved it up to the change (a change of another
  // process taken in as a lock was raised moves it too), else 0; After,
  // the stamp once its locks ended, when nothing but their ends moved it
  // from the change on, else 0. Asked for after a replace that succeeded;
  // all 0 where the relation keeps no stamp.
  virtual TVazReplaceStamps LastReplaceStamps() const { return {}; }
  virtual int16_t InitRecord(void* rec_buffer, bool preset);
  virtual int32_t AppendRecord(void* rec_buffer, const TVazBlobDataList* blobs);
  // Base: does nothing, 0.
  virtual int16_t ReplaceRecord(void* rec_buffer, const void* orig_rec_buffer, const TVazBlobDataList* blobs,
                                int32_t rec_no);
  virtual int16_t DeleteRecord(void* rec_buffer, int32_t rec_no);
  virtual int16_t BerechneFormeln(void* record_ptr, TVazCalculationPurposes purposes);
  virtual int32_t ReadNextRecordId();
  virtual int16_t WriteMemoString(void* record_ptr, int16_t field_no, std::string_view memo_str);
  virtual int16_t WriteBlobData(void* record_ptr, int16_t field_no, std::string_view blob_data);
  virtual int16_t WriteBlobDataWide(void* record_ptr, int16_t field_no, std::u16string_view blob_data);
  virtual int16_t DoGetLinkString(int32_t record_id, std::u16string& str);
  virtual int16_t FindFtIndexNo(const std::vector<int16_t>& column_nos);
  virtual std::u16string GetRealIndexName(std::u16string_view index_name);
  virtual int16_t GetFullTextIndexNo(std::u16string_view index_name);
  // Fills fulltext_result with the records that search_expression matches
  // in the given columns (all indexed columns when empty).
  virtual int16_t SearchFullText(const std::vector<int16_t>& columns, std::u16string_view search_expression,
                                 TVazFulltextResult& fulltext_result, int32_t mode, TVazProgressFunc2 progress_fun);
  // Examines the relation without changing it; every finding becomes a row
  // of report_relation.
  virtual int16_t Check(TVazRelation* report_relation, const TVazCheckProgressFunc& prog_fun);
  virtual int16_t NetUsers();
  virtual int16_t CountReadLocks();
  virtual int16_t CountWriteLocks();
  virtual int16_t CheckUpdate();
  virtual int16_t EndRead();
  // Runs read(context) inside a read lock of its own (BeginRead, the read,
  // EndRead) and returns its result, or the lock's error; a base table
  // enters its lock bookkeeping once for all three.
  virtual int16_t ReadLocked(int16_t (*read)(void* context), void* context);
  virtual int16_t EndUpgrade();
  virtual int16_t EndWrite();
  virtual int16_t EndExclusive();
  virtual int16_t CheckEdit(int32_t record_no, IRelationListener* excluded_accessor);
  virtual int16_t SwitchEdit(int32_t rec_no_from, int32_t rec_no_to);
  virtual int16_t EndEdit(int32_t record_no);
  virtual void UpdateTable(int64_t table_change_count, int32_t record_count, int16_t index_count);
  // An order that serves index_def: an index number, kNativeSortNo for the
  // relation's native order, or -1. The base offers only the native order
  // (with tifoIncludeSpecial); the physical table searches its indexes.
  virtual TVazSortNo FindIndex(const TVazSortDef& index_def, TVazIndexFindOptions options, bool& reverse);

  // ---- life and identity -----------------------------------------------------
  // OpenFiles; on failure Close and the error. Then the standard name.
  int16_t Open(bool force);
  void SetRights(uint16_t rights) { FRights = rights; }
  // A relation among its own bases (a table) stays so at its new index, and
  // no longer names the one it leaves, which another relation may take.
  void SetRltnIdx(TVazRltnIdx rltn_idx) {
    if (FRltnIdx > 0 && HasRltnIdx(FBaseRelations, FRltnIdx)) {
      ExcludeRltnIdx(FBaseRelations, FRltnIdx);
      if (rltn_idx > 0) IncludeRltnIdx(FBaseRelations, rltn_idx);
    }
    FRltnIdx = rltn_idx;
  }
  TVazRltnIdx RltnIdx() const { return FRltnIdx; }
  // CalcRltnHdl(session handle, relation index).
  int16_t GetRltnHdl() const;
  int16_t ActivateEditLocks(bool value);
  // The file name without directory; an extension ".dat" or ".vazt" (any
  // case) is removed, others stay.
  static std::u16string CalcStdTableName(std::u16string_view table_name);
  // The same as a part of `table_name`, made without a copy.
  static std::u16string_view StdTableNameOf(std::u16string_view table_name);
  bool UseEditLocks() const { return FUseEditLocks; }

  // ---- listeners -------------------------------------------------------------
  void AddAccessor(IRelationListener* accessor);
  // Removes the first equal reference.
  void RemoveAccessor(IRelationListener* accessor);
  int32_t GetCountAccessors() const { return static_cast<int32_t>(FClientAccessors.size()); }
  IRelationListener* GetClientAccessor(int32_t idx) const { return FClientAccessors[idx]; }
  void NotifyRelationChanged();
  void NotifyRelationEmptied();
  void NotifyRecordDeleted(int32_t record_no, int32_t moved_record_no);
  void NotifyRecordChanged(int32_t record_no);
  // False: one more level of silence. True: one level less; leaving the last
  // level sends RelationChanged once. Calls nest.
  void EnableNotifications(bool enabled);

  // ---- locks -----------------------------------------------------------------
  int16_t CheckRead() { return BeginRead(false); }
  int16_t CheckUpgrade() { return BeginUpgrade(false); }
  int16_t CheckWrite() { return BeginWrite(false); }
  int16_t CheckExclusive() { return BeginExclusive(); }
  int16_t WaitRead() { return BeginRead(true); }
  int16_t WaitUpgrade() { return BeginUpgrade(true); }
  int16_t WaitWrite() { return BeginWrite(true); }

  // ---- columns (field numbers from 1) ------------------------------------------
  int32_t ColumnCount() const { return FColumnDefs->Count(); }
  TVazColumnDef* GetColumnDef(int16_t column_no) const { return FColumnDefs->GetColumnDef(column_no - 1); }
  TVazColumnDefs* ColumnDefs() const { return FColumnDefs; }
  std::u16string GetFieldName(int16_t field_no) const { return GetColumnDef(field_no)->Name; }
  int32_t GetFieldPos(int16_t field_no) const { return GetColumnDef(field_no)->Position; }
  int32_t GetFieldSize(int16_t field_no) const { return GetColumnDef(field_no)->Size; }
  // The column type code of the column's data type.
  int16_t GetDataType(int16_t field_no) const { return GetColumnDef(field_no)->DataType->ColumnType(); }
  bool GetHasNullByte(int16_t field_no) const { return IsOptionSet(field_no, 0x08); }
  bool GetCalculated(int16_t field_no) const { return IsOptionSet(field_no, 0x01); }
  bool IsOptionSet(int16_t field_no, uint32_t option) const { return (GetColumnDef(field_no)->Options & option) != 0; }
  bool HasRecordId() const { return FRecordIdFieldNo > 0; }
  bool HasAuto() const { return FRecordIdFieldNo > 0; }
  std::u16string IdIndexExpression() const;
  bool IdUnique() const;
  // Repositions the columns after a definition changed.
  void ColumnDefChanged() { FColumnDefs->ColumnDefChanged(); }
  bool HasCalculationPurpose(TVazCalculationPurposes purposes) const {
    return (purposes & FCalculationPurposes) != 0;
  }

  // ---- typed field access (field_access.cpp) ---------------------------------
  // A getter or setter whose value is wider than the field (another type's
  // width) raises error 44 (type mismatch) and reads or writes nothing.
  bool GetBoolean(const void* buffer, int16_t field_no, bool& value) const;
  void SetBoolean(void* buffer, int16_t field_no, bool value, bool undefined) const;
  bool GetUInt8(const void* buffer, int16_t field_no, uint8_t& value) const;
  void SetUInt8(void* buffer, int16_t field_no, uint8_t value, bool undefined) const;
  bool GetInt16(const void* buffer, int16_t field_no, int16_t& value) const;
  void SetInt16(void* buffer, int16_t field_no, int16_t value, bool undefined) const;
  bool GetInt32(const void* buffer, int16_t field_no, int32_t& value) const;
  void SetInt32(void* buffer, int16_t field_no, int32_t value, bool undefined) const;
  bool GetInt64(const void* buffer, int16_t field_no, int64_t& value) const;
  void SetInt64(void* buffer, int16_t field_no, int64_t value, bool undefined) const;
  bool GetDouble(const void* buffer, int16_t field_no, double& value) const;
  void SetDouble(void* buffer, int16_t field_no, double value, bool undefined) const;
  bool GetTicks(const void* buffer, int16_t field_no, int64_t& value) const;
  void SetTicks(void* buffer, int16_t field_no, int64_t value, bool undefined) const;
  bool GetTimeStamp(const void* buffer, int16_t field_no, TVazTimeStamp& value) const;
  void SetTimeStamp(void* buffer, int16_t field_no, const TVazTimeStamp& value, bool undefined) const;
  bool GetLink(const void* buffer, int16_t field_no, int32_t& value) const;
  void SetLink(void* buffer, int16_t field_no, int32_t value, bool undefined) const;
  bool GetGuid(const void* buffer, int16_t field_no, TGUID& value) const;
  void SetGuid(void* buffer, int16_t field_no, const TGUID& value, bool undefined) const;
  // String or Char column (a Char reads as one character and is written with
  // the text's first character, a blank for an empty text). The text is
  // ANSI at every level; a table of level 1 stores it in code page 850.
  bool GetAnsiString(const void* buffer, int16_t field_no, std::string& value) const;
  void SetAnsiString(void* buffer, int16_t field_no, std::string_view value, bool undefined) const;
  bool GetWideString(const void* buffer, int16_t field_no, std::u16string& value) const;
  void SetWideString(void* buffer, int16_t field_no, std::u16string_view value, bool undefined) const;

  // 4 and the record id; -1 and $80000000 without a record-id column.
  int32_t GetRecordId(const void* buffer, int32_t& record_id) const;
  // 0, the record id (null below 1); -1 without a record-id column.
  int32_t SetRecordId(void* buffer, int32_t record_id) const;
  int32_t GetBlockIdx(const void* buffer, int16_t field_no, int32_t& block_idx) const;
  int32_t SetBlockIdx(void* buffer, int16_t field_no, int32_t block_idx) const;
  // Record-buffer forms of the memo and blob slots: a field without a block
  // gives 0 or empty data without calling the slot.
  int32_t GetBlobLength(const void* record_ptr, int16_t field_no);
  int16_t GetBlobType(const void* record_ptr, int16_t field_no);
  int32_t GetMemoLength(const void* record_ptr, int16_t field_no);
  int16_t ReadBlobData(const void* record_ptr, int16_t field_no, std::string& data);
  int16_t ReadBlobDataWide(const void* record_ptr, int16_t field_no, std::u16string& data);
  int16_t ReadMemoString(const void* record_ptr, int16_t field_no, std::string& s, int32_t max_len,
                         bool supress_crlf);

  // The value name `value` (1-based) of an Enum column; empty outside.
  std::u16string GetEnumString(int16_t column_no, int32_t value) const;
  // The ordinal of a value name, 0 when unknown.
  int32_t GetEnumValue(int16_t field_no, std::u16string_view str) const;
  // LinkedTable of a Link or Relation column, else empty.
  std::u16string GetLinkedTableName(int16_t column_no) const;

  // Display text of a field; 1 when not empty, else 0.
  int16_t GetAsStringA(const void* buffer, int16_t field_no, std::string& s) const;
  // Inline: a row read as text asks for every field.
  int16_t GetAsStringW(const void* buffer, int16_t column_no, std::u16string& s) const {
    return ColumnText(*GetColumnDef(column_no), buffer, s);
  }
  // The same for a column already looked up.
  static int16_t ColumnText(const TVazColumnDef& column, const void* buffer, std::u16string& s) {
    return column.DataType->StoredToText(static_cast<const uint8_t*>(buffer) + column.Position, s) ? 1 : 0;
  }
  // Parses a text into a field; `undefined` (a nil text) stores null. 0, or
  // -55 with error 55 recorded.
  int16_t SetAsStringA(void* buffer, int16_t field_no, bool undefined, std::string_view s) const;
  int16_t SetAsStringW(void* buffer, int16_t field_no, bool undefined, std::u16string_view s) const;

  // The field's value assigned into `value` as `data_type`; 0.
  int16_t GetValue(const void* buffer, int16_t column_no, const TVazDataType* data_type, TVazDataValue& value) const;
  // WriteDataValueField; a failure is recorded as last error.
  int16_t SetValue(void* buffer, int16_t field_no, const TVazDataType* data_type, const TVazDataValue& value) const;
  // Writes an integer that is not null into a Byte, Int16, LongInt or Int64
  // field as SetValue would from an integer type; false, with nothing
  // written, for a column of another type or a value outside its range
  // (SetValue then tells the error).
  bool SetIntegerField(void* buffer, int16_t field_no, int64_t value) const;
  // Stores a value with the column's rules (nullability, links, enums,
  // conversion checks, the range of an integer column).
  int16_t PutValue(void* buffer, int16_t field_no, const TVazDataType* data_type, const TVazDataValue& value);
  // Writes a value into a field of the given layout; -81 (not recorded) for
  // a number outside the column's range.
  static int16_t WriteDataValueField(void* buffer, int16_t column_type, int32_t position,
                                     const TVazDataType* data_type, const TVazDataValue& value, int16_t level,
                                     bool has_null_byte, int32_t size);
  static bool IsCompatibleColumnType(int16_t column_type, int16_t other_column_type);
  // Records error 81 for a number beyond the range of the integer column
  // field_no; its negated code.
  int16_t RangeError(int16_t field_no, const TVazDataType* data_type, const TVazDataValue& value) const;
  void GetFieldSpec(int16_t field_no, TVazFieldSpec& field_spec) const;
  static void ConvertColumnDefToFieldSpec(int16_t field_no, TVazColumnDef* column_def, int16_t table_level,
                                          TVazFieldSpec& field_spec);
  // Does nothing; 0.
  int16_t CopyField(const void* from_record_ptr, const TVazColumnDef* from_column_def, int16_t from_table_level,
                    void* to_record_ptr, int16_t to_field_no) const;

  // ---- field export (field_export.cpp) ---------------------------------------
  // Copies a field into `buffer` in a generic form 0..6; 0, or -14 when the
  // column type lacks the form or the buffer is too small (nothing
  // recorded). `indicator` 1 for a value, 0 for null.
  int16_t GetRecordField(const void* record_ptr, int16_t field_no, int16_t generic_type, void* buffer,
                         int32_t buffer_length, int16_t& indicator) const;

  // ---- Link and Relation columns (link_columns.cpp) ----------------------------
  // Both are shown and entered as the key text of the other record in its
  // table's id index. The tables are those the catalog noted in the column
  // definition; one that is not open in this session is error 88.
  //
  // The key text of the record with record_id in the table a Link column
  // links to, or a Relation column relates to. 0; -162 for another column
  // type, -88, -64 for a table without record ids, or the lookup's failure
  // (-98, not recorded, when no record has that id).
  int16_t GetLinkInfo(int16_t field_no, int32_t record_id, std::u16string& link_info);
  // Stores in a Link field the id of the linked record whose key equals the
  // text or, when none does, of the next one in id-index order; beyond the
  // last key a record with that key is appended to the linked table. An
  // empty text stores null. The record id stored, or a negative error.
  int32_t SetLinkFromText(void* buffer, int16_t field_no, std::u16string_view text);
  // Adds to the Relation column's auxiliary table one pair (the id of the
  // record in buffer, the id of the related record) for each key text of
  // the "/"-separated list; an empty item ends the list. A key that names no
  // related record appends one. A pair already present is not added again
  // when index 3 of the auxiliary table covers both of its columns. buffer
  // is not written. Nothing happens while either table is not noted in the
  // column. 0, or the first failure.
  int16_t SetRelationFromText(const void* buffer, int16_t field_no, std::u16string_view text);

  // ---- index names (index_names.cpp) -----------------------------------------
  // The name of a system index (types -3 to 9) at this relation's level.
  std::u16string SysIndexName(int16_t index_type) const;
  // The name of temporary index n (1 to 99).
  std::u16string TempIndexName(int32_t n) const;
  // The inverse of SysIndexName; kNoSysIndexType for any other name.
  int16_t SysIndexType(std::u16string_view index_name) const;
  // The number of a temporary index name; 0 when the name carries none.
  int32_t TempIndexNumber(std::u16string_view index_name) const;
  TVazIndexKind GetIndexKind(std::u16string_view index_name) const;
  // The number of the index named index_name (system names at this level
  // first, then the index files in ascending order); -36 (recorded) when
  // there is none.
  int16_t GetIndexNo(std::u16string_view index_name);
  // The index number of a system index type; -1 for type 0.
  TVazIndexNo GetSysIndexNo(int16_t index_type) const;
  // The lowest slot without an index file; kNoFreeIndexNo when all are used.
  uint8_t FreeIndexNo();
  int32_t IndexSlotCount() const { return Level() >= 4 ? 50 : 15; }
  std::u16string CalcIndexFileName(std::u16string_view index_name);
  // 0 when an index may be given the name; -58 (recorded with the name)
  // when it holds a control character or a drive, or when its file, named
  // file_name, would be longer than a file name can be.
  int16_t CheckIndexFileName(std::u16string_view index_name, std::u16string_view file_name) const;
  // The file of the auxiliary table of a Relation column.
  static std::u16string CalcRelTableFileName(std::u16string_view table_std_name,
                                             std::u16string_view relation_column_name, int16_t level);
  std::u16string CalcRelTableFileName(std::u16string_view rel_field_name) const;

  // ---- index definitions (index_definition.cpp) -------------------------------
  // A complete definition from a specification text: "(expression)" or a
  // list of column items. 0, or a negative error (recorded) and no
  // definition.
  int16_t CalcIndexDefinition(std::u16string_view index_specification, bool unique,
                              std::unique_ptr<TVazSortDef>& index_def);
  // Completes a definition that holds only its source text and flags.
  int16_t CalcIndexDefinition(TVazSortDef& index_def);
  // Coerces the result type of an expression index to one index files store;
  // False when the type cannot be indexed.
  bool AdjustCalcResultType(TVazCalculation& calculation) const;
  // Checks a definition against the columns and this level's limits; the
  // reason of a failure is recorded.
  bool CheckIndexDefinition(const TVazSortDef& index_definition) const;
  static bool CanIndexColumnType(int16_t column_type);
  // A level that reads no column: the mask level of a fast relation index.
  static bool IsMaskLevel(const TVazSortItem& item) { return item.FieldNo == kMaskLevelFieldNo; }
  // Whether def's entry of the record at orig_rec_buffer is the entry it
  // builds for the record at rec_buffer, and building it could not fail: a
  // field-list key whose levels are masks or columns with the same bytes in
  // both records, within a key's bytes. Each check is one that makes the
  // key's building refuse; a text level cut shorter than its column is left
  // to the building, which reads its stored length by the column. An
  // expression, and a level that follows a link to another record, are
  // always built again (false).
  bool KeyStaysAsStored(const TVazSortDef& def, const void* rec_buffer, const void* orig_rec_buffer) const;
  int32_t GetMaxIndLevelCount() const { return Level() >= 4 ? 256 : 10; }
  int32_t GetMaxIndSize() const { return Level() >= 4 ? 32767 : 512; }
  int32_t GetMaxIndexExpressionLength() const { return Level() >= 4 ? 255 : 40; }
  // The definition of an engine index, or nil; the caller owns it.
  std::unique_ptr<TVazSortDef> SysIndexDef(int16_t index_type);
  // Level number (1-based) of the whole column field_no in a field-list
  // index definition and the byte offset of its part; -1 when none.
  int16_t FindIndexField(int16_t field_no, const TVazSortDef& index_def, int32_t& pos) const;
  // The same for index index_no, opened first; -1 when it cannot be opened.
  int16_t FindIndexField(int16_t field_no, TVazIndexNo index_no, int32_t& pos);
  std::u16string CalcIndexSpecification(const TVazSortDef& index_def, bool readable, bool field_numbers,
                                        int16_t with_size, bool reverse) const;
  // The specification of index index_no, opened first; empty when it cannot
  // be opened.
  std::u16string GetIndexSpecification(TVazIndexNo index_no, bool readable, bool field_numbers, int16_t with_size,
                                       bool reverse);
  // The virtual FindIndex without the direction.
  TVazSortNo FindIndex(const TVazSortDef& index_def, TVazIndexFindOptions options);
  // An order that serves a sort-order text: a failure to read the text is
  // returned as it came, no order as -6 (not recorded). check is not used.
  int16_t FindIndex(std::u16string_view sort_order, TVazIndexFindOptions options, bool& reverse, bool check);
  // The same with every failure given as -1.
  TVazSortNo FindIndex(std::u16string_view sort_order, TVazIndexFindOptions options, bool& reverse);
  TVazSortNo FindIndex(std::u16string_view sort_order, TVazIndexFindOptions options);

  // ---- index keys (index_keys.cpp) --------------------------------------------
  // The entry of a record: key bytes used (the entry takes result + 4), or
  // negative on failure.
  int16_t CalcIndexInfo(const void* rec_buffer, const TVazSortDef& index_def, int32_t record_no,
                        TVazLongIndexInfo& index_info);
  int16_t CalcIndexInfoC(const void* rec_buffer, const TVazSortDef& index_def, int32_t record_no,
                         TVazLongIndexInfo& index_info);
  int16_t CalcIndexInfoH(const void* rec_buffer, const TVazSortDef& index_def, int32_t record_no,
                         TVazLongIndexInfo& index_info);
  static int16_t CalcRecordIdIndexInfo(int32_t record_id, int32_t record_no, TVazLongIndexInfo& index_info);
  // Two stored values: below, equal to or above 0.
  int16_t CompareFields(const void* value1, const void* value2, int16_t data_type, int32_t data_size1,
                        int32_t data_size2, int32_t field_size, bool has_null_byte, int32_t locale_id,
                        TStrCmpOptions options) const;
  // The order of index entries (record number first, then the key): True
  // when x sorts before y; equal keys clear `unique` and go by record number.
  bool IndexLess(const void* x, const void* y, bool& unique, TStrCmpOptions options,
                 const TVazSortDef& index_def) const;
  // What the levels of one index definition compare by, looked up once for
  // the many comparisons of searches and sorts. It is made again when the
  // definition, the table's level or its columns are not those it was made
  // for.
  struct TKeyOrder {
    struct Part {
      int32_t Size = 0;
      bool NullByte = false;
      int32_t LocaleId = 0;
      TStrCmpOptions Options{};
      // A text stored as (null byte,) length byte and characters and
      // compared by the engine collation: the commonest part, compared
      // without the general dispatch where its characters allow.
      bool ShortText = false;
      // A whole number of IntBytes bytes (2, 4 or 8), stored after its
      // null byte when the column has one: compared in place.
      int8_t IntBytes = 0;
      // A wide text stored as (a leading null byte,) a 16-bit length and
      // its characters: compared in place without the general dispatch.
      bool WideText = false;
    };
    const TVazSortDef* Def = nullptr;
    const TVazColumnDefs* Columns = nullptr;
    int32_t ColumnCount = -1;
    int16_t TableLevel = -1;
    int32_t DefSize = -1;
    // Whether the definition's entries were of varying size when made:
    // their parts' sizes and null bytes follow from it.
    bool VarSize = false;
    // How often the order was made: a plain test kept across searches
    // (TVglPlainLess::Made) is made ready again once it moves.
    uint64_t Made = 0;
    std::vector<TVazSortItem> Items;  // the definition's levels when made
    std::vector<Part> Parts;
    // One level only, a wide or a short text: compared without the walk
    // over levels.
    bool OneText = false;
    // One level only, a whole number whose part fits the entry: compared
    // in place without the walk over levels.
    bool OneInt = false;
    // Its facts for the searches of a tree (set where OneInt).
    TVglOneIntOrder Int;
    // One level only, a short text: the searches of a tree compare through
    // a test of its own, which reads these facts of the level (taken from
    // the definition once) and nothing else.
    bool OneShortText = false;
    using ShortTextLevel = TVglShortTextOrder;
    ShortTextLevel Short;
    // One level only, a wide text: the searches of a tree compare through
    // a test of its own, which reads these facts of the level (taken from
    // the definition once).
    bool OneWideText = false;
    struct WideTextLevel {
      int32_t At = 0;  // where the 16-bit length is (after the null byte)
      bool NullByte = false;
      bool Descending = false;
      // The greatest text length the bounds of the part and of the key
      // let a key have: a longer one (-1: any) goes the general way, which
      // raises.
      int32_t LengthBound = 0;
      int32_t LocaleId = 0;
      TStrCmpOptions Options{};
    };
    WideTextLevel Wide;
  };
  // Makes order that of index_def unless it is already.
  void PrepareKeyOrder(const TVazSortDef& index_def, TKeyOrder& order) const;
  // Makes order that of index_def of `levels` levels on a table of `level`.
  void MakeKeyOrder(const TVazSortDef& index_def, TKeyOrder& order, int16_t level, size_t levels) const;
  // IndexLess through an order kept by the caller for index_def.
  bool IndexLess(const void* x, const void* y, bool& unique, TStrCmpOptions options, const TVazSortDef& index_def,
                 TKeyOrder& order) const;
  // The same test (with no options) as a plain function of the order for
  // a series of comparisons in which neither index_def nor the table
  // changes; none for a calculated index. It tells how often the order was
  // made (Made), so that a tree may keep it across searches of one open
  // index while no other definition has made the order anew.
  TVglPlainLess PlainIndexLess(const TVazSortDef& index_def, TKeyOrder& order) const;
  // The sorter's comparison for entries of index_def.
  TCompareFunction IndexLessFunction(const TVazSortDef& index_def) const;
  // Leading levels on which two keys are equal (LevelCount when all are).
  int32_t FindSortKeyDiff(const void* value1, const void* value2, const TVazSortDef& sort_def) const;
  bool IsSameIndexKey(const void* value1, const void* value2, const TVazSortDef& index_def) const;
  bool IsSameIndexInfo(const void* value1, const void* value2, const TVazSortDef& index_def) const;
  bool IsSortInfoNull(const void* record_ptr, const TVazSortDef& sort_def) const;
  bool RecordFieldsEqual(const void* record_ptr1, const void* record_ptr2) const;
  static int16_t DataFileOnCompareKeys(const void* key1, int32_t offset1, const void* key2, int32_t offset2,
                                       const void* compare_info);
  static int16_t CompareFTKeys(const void* key1, int32_t offset1, const void* key2, int32_t offset2,
                               const void* compare_info);

  // Parses a key text into an entry of index_def: missing trailing parts
  // become lower bounds (record number 1) or upper bounds (MaxInt). 0, or a
  // negative error (recorded) for a text that is no value of its part.
  int16_t StringToIndex(const TVazSortDef& index_def, std::u16string_view str, int32_t record_no,
                        char16_t separator, TVazLongIndexInfo& index_info);
  // Copies the key parts of a field-list entry back into a record buffer.
  void WriteIndexInfo(const TVazSortDef& index_def, const TVazLongIndexInfo& index_info, void* buffer);
  // A range bound from an entry of which only level_count levels are given.
  void CompleteIndexInfo(const TVazSortDef& index_def, TVazLongIndexInfo& index_info, int32_t level_count,
                         bool upper);
  // The text of a record's key: the level texts joined with ", ".
  void IndString(const void* rec_buffer, const TVazSortDef& index_def, std::u16string& str);
  // A column's value straight from an entry, assigned as value_type.
  bool GetValueFromIndex(const TVazSortDef& index_def, const TVazLongIndexInfo& index_info, int16_t field_no,
                         const TVazDataType* value_type, TVazDataValue& value);
  // 1 when the entry lies outside the bounds (a nil bound is open), else 0.
  int16_t TestFilterRange(const TVazSortDef& index_def, const TVazLongIndexInfo* range_lower,
                          const TVazLongIndexInfo* range_upper, const TVazLongIndexInfo& test,
                          TStrCmpOptions options) const;
  // A bound of an order that is no index: the text is the record number; 46
  // when it is not a whole number.
  static int16_t CalcRangeInfo(std::u16string_view ind_str, TVazLongIndexInfo& index_info);

  // The same operations for index index_no of this relation, which they
  // open first. When it cannot be opened: StringToIndex gives -28 (not
  // recorded), TestFilterRange 0, the others do nothing (IndString gives an
  // empty text, GetValueFromIndex False).
  int16_t StringToIndex(TVazIndexNo index_no, std::u16string_view str, int32_t record_no, char16_t separator,
                        TVazLongIndexInfo& index_info);
  void WriteIndexInfo(TVazIndexNo index_no, const TVazLongIndexInfo& index_info, void* buffer);
  void CompleteIndexInfo(TVazLongIndexInfo& index_info, TVazIndexNo index_no, int32_t level_count, bool upper);
  void IndString(const void* rec_buffer, TVazIndexNo index_no, std::u16string& str);
  bool GetValueFromIndex(TVazIndexNo index_no, const TVazLongIndexInfo& index_info, int16_t field_no,
                         const TVazDataType* value_type, TVazDataValue& value);
  int16_t TestFilterRange(TVazIndexNo index_no, const TVazLongIndexInfo* range_lower,
                          const TVazLongIndexInfo* range_upper, const TVazLongIndexInfo& test, TStrCmpOptions options);
  // A range bound from a text: along an index the parsed key, a lower bound
  // when first, else an upper one (0, or the parse error); for any other
  // access type the text is the record number (46 when it is none).
  int16_t CalcRangeInfo(TVazAccessType access_type, TVazIndexNo index_no, std::u16string_view ind_str,
                        TVazLongIndexInfo& index_info, char16_t separator, bool first);

  // ---- locating (locate.cpp) --------------------------------------------------
  // Sorts the live bookmarks by an index specification; equal keys keep the
  // order of their record numbers. The last ReadRecord result, or the lock
  // result for an empty list; a negative error otherwise.
  int16_t SortBookmarks(std::u16string_view index_expression, TVazBookmarkList& bookmarks);
  // Inserts rec_no into a list kept in the order of index_def, after the
  // records whose keys do not sort above it. Records read during the search
  // overwrite the record buffer; a record that cannot be read ends it.
  void InsertRecordIntoBookmarks(int32_t rec_no, TVazBookmarkList& bookmarks, const TVazSortDef& index_def);
  // The same for a list kept in the order of index index_no; nothing when
  // the index cannot be opened.
  void InsertRecordIntoBookmarks(int32_t rec_no, TVazBookmarkList& bookmarks, TVazIndexNo index_no);
  // -187 in the base class.
  virtual int16_t GetNativeSortInfo(int32_t record_no, TVazLongIndexInfo& sort_info);

  // The record number of the entry whose key equals the key of rec_buffer
  // in index index_no (the lowest among equal keys); 0 when none, or the
  // negative search result. The index must be open; no lock is taken.
  int32_t LocateRecord(const void* rec_buffer, TVazIndexNo index_no);
  // Work entry work_info_index (0 to 4) of index access_id, opening the
  // index first (raises when it cannot be opened).
  uint8_t* GetIndexWorkInfo(int16_t access_id, int32_t work_info_index);
  // found_info receives the first entry of index access_id not below
  // search_info: 3 when its key equals the searched one, 1 for another key,
  // 0 when there is none. An access id from 100 on is no index: -6
  // (recorded). The index must be open; no lock is taken.
  int16_t FindSortInfo(int16_t access_id, const TVazLongIndexInfo& search_info, TVazLongIndexInfo& found_info);
  // Steps along index index_no under the read lock: 0 when value holds the
  // entry, the index file's non-zero result at either end, -95 (recorded)
  // when the index cannot be opened, or the negative lock result.
  int16_t FindFirstIndexInfo(TVazIndexNo index_no, TVazLongIndexInfo& value);
  int16_t FindNextIndexInfo(TVazIndexNo index_no, TVazLongIndexInfo& value);
  int16_t FindLastIndexInfo(TVazIndexNo index_no, TVazLongIndexInfo& value);
  int16_t FindPrevIndexInfo(TVazIndexNo index_no, TVazLongIndexInfo& value);
  // The record number of the record with record_id, found through the
  // AutoInc index; 0 for an id below 1, without an id index, or when no
  // record has it. The index must be open; no lock is taken.
  int32_t FindRecordId(int32_t record_id);
  // The record id of record record_no, read into the record buffer under
  // the read lock; -64 (not recorded) without a record-id column, or the
  // negative lock or read error.
  int32_t ReadRecordId(int32_t record_no);
  // The record id of the first record whose id-index key is not below the
  // key text id_info (parts separated by ","): match_kind 2 for an equal
  // key, 1 for the nearest following one, 0 (result 0) for none. -64
  // without an id index, -19 for a text that is no key (both recorded).
  int32_t FindIdInfo(std::u16string_view id_info, int16_t& match_kind);

  // ---- index files (index_build.cpp) -------------------------------------------
  // Builds the file of index index_no from every record, in sorted batches.
  // A new build makes the file (capacity below 1: GetCapacity)
  // under the read lock; a repair empties the open file under the write lock.
  // The file is flushed and closed afterwards. The BulkInsert result.
  // refuse_duplicates: two records with the same key end the build with
  // message 30 (not unique), as an append to the index would fail. room:
  // the memory to sort in, nil for memory of the build's own.
  int16_t ErzeugeIndexFile(TVazIndexNo index_no, int32_t capacity, TVazProgressFunc prog_fun, bool repair,
                           bool refuse_duplicates = false, TVazIndexBuildRoom* room = nullptr);
  // Opens an index file; an automatic index whose file is missing, unreadable
  // or does not match its definition is built anew. 0, or a negative error.
  int16_t OpenIndexFile(TVazIndexNo index_no);
  // True when index index_no has a file that is open (opening it first when
  // needed). check_size is not used.
  bool CheckIndexOpen(TVazIndexNo index_no, bool check_size);
  // The same; a file that cannot be opened raises the internal error.
  void CheckIndexOpen(TVazIndexNo index_no);
  // The definition of index index_no, opened first; nil when it cannot be.
  TVazSortDef* OpenIndexDef(TVazIndexNo index_no);
  // Key bytes read into one sorted batch of an index build stay
  // below this limit.
  void SetIndexBuildBatchLimit(int32_t bytes) { FIndexBuildBatchLimit = bytes; }
  int32_t IndexBuildBatchLimit() const { return FIndexBuildBatchLimit; }

  // ---- creating and removing indexes (index_management.cpp) -------------------
  // Creates, builds and adds an index; index_def stays the caller's. The new
  // index number, or a negative error. Supplied by the physical table.
  virtual int16_t NewIndex(std::u16string_view index_name, TVazSortDef* index_def, int32_t capacity,
                           TVazProgressFunc prog_fun);
  // An index named index_name from a specification text; see the other form.
  int16_t CreateIndex(std::u16string_view index_name, std::u16string_view specification, bool unique,
                      int32_t capacity, TVazProgressFunc prog_fun);
  // Checks the level count (error 61) and the key size (error 11), then
  // NewIndex under the definition's name: the new index number or an error.
  int16_t CreateIndex(TVazSortDef& index_def, int32_t capacity, TVazProgressFunc prog_fun);
  // A temporary index on index_def under the first temporary name (1 to 99)
  // that NewIndex neither finds existing (-22) nor open (-23). The new index
  // number, or the last NewIndex error. index_def is freed in every case.
  int16_t CreateTempIndex(std::unique_ptr<TVazSortDef> index_def);
  // 0 when index index_no may be removed; -34 for an automatic index, or a
  // user index without the index right; -116 when a listener refuses.
  // Nothing is recorded as last error.
  int16_t CanDeleteIndex(TVazIndexNo index_no);
  // Closes the file without update, drops the index and deletes its file.
  void DeleteIndexFile(TVazIndexNo index_no);
  // A temporary index that may be removed, or an automatic one that is lost.
  bool IsRemovableIndex(TVazIndexNo index_no);
  // Removes every removable index under exclusive access, which it does not
  // wait for. False when there was none, or no exclusive access. An index
  // whose removal cannot be written stays, and the first such failure goes
  // to `failure` when given.
  bool RemoveTemporaryIndexes(int16_t* failure = nullptr);
  // Removes index index_no (DeleteIndexFile, then IndexRemoved): 0, or the
  // failure after which the index is still there.
  virtual int16_t WithdrawIndex(TVazIndexNo index_no);

  // ---- errors ----------------------------------------------------------------
  static EVazEngine CreateError(int16_t code, const FormatArgs& args);
  // Code 9999: unwinds after the real error was recorded.
  static EVazEngine CreateInternalError();
  // Records the error as the session's last error; -9999.
  int16_t ErrorResult(int16_t code, const FormatArgs& args) const;

  // ---- properties ------------------------------------------------------------
  TVazServices* Services() const { return FServices; }
  const std::u16string& StdName() const { return FStdName; }
  // The standard name folded as names are compared (CollateFoldName): equal
  // folded names are the same name.
  const std::u16string& FoldedStdName() const { return FFoldedStdName; }
  uint16_t Rights() const { return FRights; }
  bool HasMemo() const { return FHasMemo; }
  bool HasBlob() const { return FHasBlob; }
  int16_t RecordIdFieldNo() const { return FRecordIdFieldNo; }
  const TVazRltnIdxSet& BaseRelations() const { return FBaseRelations; }
  TVazIndexNo InrIndexNo() const { return FInrIndexNo; }
  TVazIndexNo IdIndexNo() const { return FIdIndexNo; }
  TVazIndexNo PrimIndexNo() const { return FPrimIndexNo; }
  uint8_t* RecBuffer() const { return FRecBuffer; }

  // Installed by the catalog; a relation without them skips the checks.
  TVazCheckReferentialIntegrityEvent OnCheckReferentialIntegrity;
  TVazExecuteIntegrityRulesEvent OnExecuteInsertIntegrityRules;
  TVazExecuteIntegrityRulesEvent OnExecuteUpdateIntegrityRules;
  TVazExecuteIntegrityRulesEvent OnExecuteDeleteIntegrityRules;

  // Kept by the catalog.
  bool IsRelFile = false;
  bool HasLinkField = false;
  bool Temporary = false;
  TVazRltnIdxSet DirectLinkSet{};

 protected:
  // read() between begin() (its error returned) and end(), which also runs
  // when the read raises.
  template <typename Begin, typename End, typename Read>
  static auto ReadBetween(Begin&& begin, End&& end, Read&& read) -> decltype(read()) {
    const int16_t locked = begin();
    if (locked < 0) return locked;
    decltype(read()) result = 0;
    try {
      result = read();
    } catch (...) {
      end();
      throw;
    }
    end();
    return result;
  }
  // Records `code` with `args` as last error and returns -code.
  int16_t RecordError(int16_t code, const FormatArgs& args) const;
  // Where a field lies and how its null byte is placed.
  struct TFieldPlace {
    int32_t Pos;
    int32_t Size;
    bool HasNullByte;
    int16_t Level;
    int16_t ColumnType;
  };
  TFieldPlace Place(int16_t field_no) const;
  // Runs a field write; an engine error is recorded as it is, any other
  // failure of the value's type as a type mismatch (44). The write is called
  // in place: a result row or an index range writes fields by the million.
  template <typename Write>
  int16_t GuardedWrite(Write&& write, const TVazDataType* value_type, const TVazDataType* column_type) const;
  // Allocates FRecBuffer of RecordSize bytes (zeroed), freeing an old one.
  void AllocRecBuffer();
  void FreeRecBuffer();
  // Sets the standard name and its folded form together.
  void SetStdName(std::u16string name);

  int32_t FNotificationDisableCount = 0;
  std::vector<IRelationListener*> FClientAccessors;
  TVazServices* FServices;
  TVazColumnDefs* FColumnDefs;
  uint16_t FRights = 0;
  bool FUseEditLocks = true;
  int16_t FRecordIdFieldNo = 0;
  bool FHasMemo = false;
  bool FHasBlob = false;
  TVazCalculationPurposes FCalculationPurposes = 0;
  uint8_t* FRecBuffer = nullptr;
  TVazIndexNo FInrIndexNo = -1;  // -1: none
  TVazIndexNo FIdIndexNo = -1;  // -1: none
  TVazIndexNo FPrimIndexNo = -1;  // -1: none
  int16_t FLastIndexNo = -1;
  TVazRltnIdxSet FBaseRelations{};
  std::vector<IRelationListener*> FListeners;
  bool FUpdating = false;
  TVazRltnIdx FRltnIdx = 0;
  int32_t FIndexBuildBatchLimit = 0x2800000;

 private:
  std::u16string FStdName;
  std::u16string FFoldedStdName;
};

// A hold on a relation that reads nothing: while it lives, the relation
// counts one listener more, so that it is in use and is not closed as
// unneeded. It works on no index, edits no record and keeps no position,
// which a record accessor made only to hold would also do, at the cost of
// its buffers.
class TVazRelationHold final : public IRelationListener {
 public:
  explicit TVazRelationHold(TVazRelation* relation) : FRelation(relation) { FRelation->AddAccessor(this); }
  ~TVazRelationHold() { FRelation->RemoveAccessor(this); }
  TVazRelationHold(const TVazRelationHold&) = delete;
  TVazRelationHold& operator=(const TVazRelationHold&) = delete;
  std::u16string GetTag() override { return u"Hold"; }
  void RecordDeleted(int32_t, int32_t) override {}
  void RecordChanged(int32_t) override {}
  void RelationChanged() override {}
  void RelationEmptied() override {}
  void CanRemoveIndex(TVazIndexNo, bool&) override {}
  void IndexRemoved(TVazIndexNo) override {}
  bool IsEditing(int32_t) override { return false; }

 private:
  TVazRelation* FRelation;
};

}  // namespace vaz
