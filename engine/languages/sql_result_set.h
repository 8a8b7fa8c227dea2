// The result of a query as a relation. It keeps one row per row
// combination that the execution plan accepted: the record numbers of the
// plan's relations, in plan order. The values of a result record are not
// stored; they are computed when the row is read, by positioning the plan's
// accessors on the row's records and evaluating the result columns. A
// result over one base relation that is not read-only is live: appending,
// replacing and deleting result records write that base relation.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/named_defs.h"
#include "engine/languages/sql_variable.h"
#include "engine/storage/relation.h"

namespace vaz {

class TVazAccessor;
class TVazAccessorSet;
class TVazCatalog;
class TVazExpression;
class TVazQueryExecutionPlan;
class TVazSortDef;

// How a base field reaches a result record, planned once for the base
// column's layout (the relation, field number, column and type it was
// planned for): Stored where its stored bytes serve as they are, at
// FromPosition in the base record, Size bytes, to ToPosition in the
// result's, with a null byte in both (NullByte) or only in the result's
// (GainsNullByte); else the value goes through its type.
struct TStoredFieldCopy {
  const TVazRelation* Base = nullptr;
  int16_t FromField = 0;
  const TVazColumnDef* From = nullptr;
  const TVazDataType* FromType = nullptr;
  int32_t FromPosition = 0;
  int32_t ToPosition = 0;
  int32_t Size = 0;
  int16_t Type = 0;
  int16_t Level = 0;
  bool Stored = false;
  bool NullByte = false;
  bool GainsNullByte = false;
  // A text's length before its characters: how many bytes it takes (0: the
  // value is copied whole), the bytes a character takes, and how many
  // characters the field has room for.
  int8_t LengthBytes = 0;
  int8_t CharBytes = 1;
  int32_t CharRoom = 0;
};

enum TCursorColumnKind : uint8_t { qckData, qckCalculated, qckAggregate };

// Where a result column comes from: a base column (the column definition's
// base relation and field), an expression computed on the current rows, or
// an aggregate that grouping fills.
class TVazColumnOrigin : public TObject {
 public:
  TVazColumnOrigin(TCursorColumnKind kind, TVazExpression* expression) : Kind(kind), Expression(expression) {}
  TCursorColumnKind Kind;
  TVazExpression* Expression;  // not owned: a node of the query's tree
};

class TVazResultSet final : public TVazRelation {
 public:
  TVazResultSet(TVazCatalog* catalog, std::u16string name);
  ~TVazResultSet() override;

  // Each takes ownership.
  void SetAccessors(TVazAccessorSet* accessors);
  void SetVariables(TVazSqlVariableList* variables);
  void SetQueryExecutionPlan(TVazQueryExecutionPlan* plan);
  // Takes over the prepared command that the plan and the computed columns
  // read (its tree, its evaluation context, its sub-queries), when the
  // command's statement lets go of the result while a cursor still reads
  // it. The command goes after the result's plan and accessors.
  void KeepEvaluated(std::unique_ptr<TObject> command) { FEvaluated = std::move(command); }
  void SetTopCount(int32_t value) { FTopCount = value; }
  // The column definitions (taken over) with one origin each.
  void SetSchema(std::vector<TVazColumnDef*> column_defs, std::vector<TVazColumnOrigin> origins);
  // A comma list of result columns ("-" descending; "$n", "{name}",
  // "table.column" or a name); nil leaves the plan's order. 0, or the
  // negated code of the recorded error.
  int16_t SetSortOrder(const std::u16string* sort_order);
  // Computes the rows; 0 or a negative error (recorded).
  int16_t Recalc();
  bool IsLive() const;
  void UpdateVariableValues(const TVazSqlVariableList& variables);
  TVazAccessorSet* AccessorSet() const { return FAccessors.get(); }
  TVazQueryExecutionPlan* QueryExecutionPlan() const { return FQEP.get(); }
  TVazSqlVariableList* Parameters() const { return FVariables.get(); }
  const TVazSortDef* SortOrder() const { return &Order(); }
  const TVazColumnOrigin& GetColumnOrigin(int16_t field_no) const {
    return FColumnOrigins.at(static_cast<size_t>(field_no - 1));
  }
  // Binary search over the sorted rows; 0 without rows, 2 for an equal key,
  // else 1, with the first row not before SearchInfo in found_info.
  int16_t FindSortInfo(const TVazLongIndexInfo& search_info, TVazLongIndexInfo& found_info);

  // ---- relation ----
  void Clear() override;
  bool Active() const override { return FUsingRowList; }
  bool ReadOnly() const override { return (FRights & 7) == 0; }
  bool Exclusive() const override { return (FRights & 256) != 0; }
  std::u16string FullName() const override { return FName; }
  std::u16string Name() const override { return FName; }
  bool HasName(std::u16string_view name) const override { return FName == name; }
  int16_t Level() const override { return FTableLevel; }
  int32_t RecordSize() const override;
  int32_t RecordCount() override { return static_cast<int32_t>(FRows.size() / RowWidth()); }
  // The plan's accessors on the base records of row rec_no (1 ..
  // RecordCount), without computing the result record.
  void PositionRow(int32_t rec_no) { PositionAccessors(Row(rec_no)); }
  // The place of a plan accessor among the record numbers of a row; -1 when
  // it is none of the plan's.
  int32_t RowPlaceOf(const TVazAccessor* accessor);
  // Whether row rec_no has a record at that place (none where an outer
  // join found no row).
  bool RowHasRecordAt(int32_t rec_no, int32_t place) const { return RowHasRecordAt(rec_no, place, RowWidth()); }
  // The same for a walk over the rows that asked for their width once.
  bool RowHasRecordAt(int32_t rec_no, int32_t place, size_t row_width) const {
    return FRows[static_cast<size_t>(rec_no - 1) * row_width + static_cast<size_t>(place)] > 0;
  }
  // The record numbers of a row: one per plan relation, at least one.
  size_t RowWidth() const;
  // Whether a sorted run keeps its order entries for RowKey until
  // ForgetRowKeys (a grouping tells its groups apart by them).
  void KeepRowKeys(bool keep) { FKeepRowKeys = keep; }
  // The order entry of row rec_no as the last run made it for sorting (its
  // record number is the row's place before the sort, never 0), RowKeySize
  // bytes; nil when none were kept or the rows changed since.
  const void* RowKey(int32_t rec_no) const {
    const size_t row = static_cast<size_t>(rec_no - 1);
    return row < FRowKeyOrder.size() && !FRowKeys.empty() ? FRowKeys.data() + size_t{FRowKeyOrder[row]} * FRowKeySize
                                                           : nullptr;
  }
  size_t RowKeySize() const { return FRowKeySize; }
  // A run sorted by one integer column keeps the values in place of order
  // entries: row rec_no's value and whether it is null; false when none
  // were kept. Rows of equal entries are rows of equal values.
  bool RowValue(int32_t rec_no, int64_t& value, bool& is_null) const {
    const size_t row = static_cast<size_t>(rec_no - 1);
    if (row >= FRowKeyOrder.size() || FRowValues.empty()) return false;
    const size_t at = FRowKeyOrder[row];
    value = FRowValues[at];
    is_null = FRowPresent[at] == 0;
    return true;
  }
  void ForgetRowKeys() {
    ForgetRecords();
    std::vector<uint8_t>().swap(FRowKeys);
    std::vector<uint32_t>().swap(FRowKeyOrder);
    std::vector<int64_t>().swap(FRowValues);
    std::vector<uint8_t>().swap(FRowPresent);
    std::vector<int64_t>().swap(FRowColumnValues);
    std::vector<uint8_t>().swap(FRowColumnPresent);
  }
  // A base column of an integer or float type that a sorted run keeping
  // its row keys reads for every row as the plan finds it (the records come
  // in the plan's order then), for RowColumn: a grouping adds such columns
  // up without positioning its rows again.
  struct TKeptColumn {
    TVazAccessor* Accessor = nullptr;
    int16_t FieldNo = 0;
    const TVazDataType* Type = nullptr;
    bool operator==(const TKeptColumn&) const = default;
  };
  void KeepRowColumns(std::vector<TKeptColumn> columns) { FKeptColumns = std::move(columns); }
  const std::vector<TKeptColumn>& KeptRowColumns() const { return FKeptColumns; }
  // Kept column k of row rec_no: false when none were kept; else whether
  // it is null and its value (an integer, or the bits of a float).
  bool RowColumn(int32_t rec_no, size_t k, int64_t& value, bool& is_null) const {
    const size_t row = static_cast<size_t>(rec_no - 1);
    const size_t width = FKeptColumns.size();
    if (k >= width || row >= FRowKeyOrder.size() || FRowColumnValues.empty()) return false;
    const size_t at = size_t{FRowKeyOrder[row]} * width + k;
    value = FRowColumnValues[at];
    is_null = FRowColumnPresent[at] == 0;
    return true;
  }
  int32_t ConstraintCount() const override { return 0; }
  int32_t IntegrityRuleCount() const override { return 0; }
  int16_t OpenFiles(bool force) override;
  int16_t CloseFiles() override;
  int16_t InitIndex(std::u16string_view index_name, TVazSortDef* index_def) override;
  int16_t NewIndex(std::u16string_view index_name, TVazSortDef* index_def, int32_t capacity,
                   TVazProgressFunc prog_fun) override;
  TVazIndexFile* GetIndexFile(TVazIndexNo index) override;
  int16_t BeginRead(bool wait) override;
  int16_t EndRead() override;
  int16_t BeginUpgrade(bool wait) override;
  int16_t BeginWrite(bool wait) override;
  int16_t BeginExclusive() override;
  int16_t EndUpgrade() override;
  int16_t EndWrite() override;
  int16_t EndExclusive() override;
  int16_t CountReadLocks() override;
  int16_t CountWriteLocks() override;
  int16_t CheckUpdate() override;
  TVazSortDef* GetNativeSortDef() override { return &Order(); }
  int16_t GetNativeSortInfo(int32_t record_no, TVazLongIndexInfo& sort_info) override;
  int32_t GetCapacity() override { return 100000; }
  int16_t FindColumn(std::u16string_view s, bool case_sensitive) const override;
  std::u16string GetPhysicalColumnName(int16_t field_no) const override;
  int16_t GetBaseField(int16_t field_no, std::u16string& table_name, std::u16string& column_name) override;
  // A long column's item (memo, blob, wide memo) lives in its base table:
  // read there, by the column's base column, with the stored reference.
  int32_t GetBlobLength(int16_t field_no, int32_t block_idx) override;
  int32_t GetMemoLength(int16_t field_no, int32_t block_idx) override;
  int16_t ReadMemoString(int16_t field_no, int32_t block_idx, int32_t max_len, bool supress_crlf,
                         std::string& memo_str) override;
  int16_t GetBlobType(int16_t field_no, int32_t block_idx) override;
  int16_t ReadBlobData(int16_t field_no, int32_t block_idx, std::string& blob_data) override;
  int16_t ReadBlobDataWide(int16_t field_no, int32_t block_idx, std::u16string& blob_data) override;
  std::u16string GetBlobBaseDir(int16_t field_no) override;
  int32_t GetFirstRecordNo() override;
  int32_t GetNextRecordNo(int32_t rec_no) override;
  int32_t GetPrevRecordNo(int32_t rec_no) override;
  int32_t GetLastRecordNo() override;
  int16_t ReadRecord(int32_t rec_no, void* rec_buffer) override;
  // The records from rec_no on as ReadRecord makes them, without placing
  // the plan's accessors on their rows; those a run made while it found
  // its rows while they are still the same.
  int32_t ReadRecords(int32_t rec_no, int32_t count, void* rec_buffer) override;
  // Where every column is a base column: the sum of the base relations'
  // stamps and of a count of the changes of the rows (0 where a base
  // relation keeps none); else 0, since a computed column may read what no
  // stamp covers.
  uint64_t RecordsStamp() const override;
  const TStampSum* RecordsStampSum() const override { return &FStampSum; }
  int16_t InitRecord(void* rec_buffer, bool preset) override;
  int32_t AppendRecord(void* rec_buffer, const TVazBlobDataList* blobs) override;
  int16_t ReplaceRecord(void* rec_buffer, const void* orig_rec_buffer, const TVazBlobDataList* blobs,
                        int32_t rec_no) override;
  int16_t DeleteRecord(void* rec_buffer, int32_t rec_no) override;
  int32_t ClearDat() override;
  int16_t CheckEdit(int32_t record_no, IRelationListener* excluded_accessor) override;
  int16_t EndEdit(int32_t record_no) override;
  int16_t SwitchEdit(int32_t rec_no_from, int32_t rec_no_to) override;
  TVazSortNo FindIndex(const TVazSortDef& index_def, TVazIndexFindOptions options, bool& reverse) override;
  using TVazRelation::FindIndex;
  using TVazRelation::GetBlobLength;
  using TVazRelation::GetBlobType;
  using TVazRelation::GetMemoLength;
  using TVazRelation::ReadBlobData;
  using TVazRelation::ReadBlobDataWide;
  using TVazRelation::ReadMemoString;
  // The primary base relation's.
  int16_t Flush(int64_t new_file_size) override;
  void CancelAutoNum(int32_t record_id) override;
  // A result has no calculated columns of its own: the base relation
  // computes its own when the written record is posted through the primary
  // accessor, on its own record layout. 0.
  int16_t BerechneFormeln(void* record_ptr, TVazCalculationPurposes purposes) override;
  // Fixed answers: no constraints, rules or full-text indexes of its own.
  TVazCheckDef* GetConstraint(int32_t) const override { return nullptr; }
  TVazForeignKeyDef* GetIntegrityRule(int32_t) const override { return nullptr; }
  bool CanRealDelete() override { return true; }
  int32_t ReadNextRecordId() override { return 0; }
  int16_t FindFtIndexNo(const std::vector<int16_t>&) override { return 0; }
  int16_t GetFullTextIndexNo(std::u16string_view) override { return 0; }
  std::u16string GetRealIndexName(std::u16string_view) override { return {}; }
  int16_t Check(TVazRelation*, const TVazCheckProgressFunc&) override { return 0; }
  // Refused: a result has no such operation (engine error 187).
  int16_t AdjustRecordId(const void* rec_buffer) override;
  int16_t SetAutoNum(void* rec_buffer) override;
  void MoveIndex(TVazIndexNo index_no_from, TVazIndexNo index_no_to) override;
  void RemoveInd(TVazIndexNo index_no) override;
  void Undo() override;
  int16_t NetUsers() override;
  int16_t DoGetLinkString(int32_t record_id, std::u16string& str) override;
  int16_t SearchFullText(const std::vector<int16_t>& columns, std::u16string_view search_expression,
                         TVazFulltextResult& fulltext_result, int32_t mode, TVazProgressFunc2 progress_fun) override;
  void UpdateTable(int64_t table_change_count, int32_t record_count, int16_t index_count) override;

 private:
  [[noreturn]] void Refuse() const;
  TVazRelation* PrimaryBaseRelation() const;
  // The base relation of a data column and the column's number there; nil
  // for a column of another kind or without a base.
  TVazRelation* ColumnBase(int16_t field_no, int16_t& base_field_no) const;
  // The relation and the base column number are those of the column, not
  // the result's.
  template <typename R, typename F>
  R OnColumnBase(int16_t field_no, R none, F&& operation) const;
  template <typename F>
  int16_t OnPrimaryBase(F&& operation) const;
  TVazAccessor* PrimaryAccessor() const;
  // Every plan accessor on the row's records (before the first record for
  // an entry <= 0).
  void PositionAccessors(const int32_t* row);
  const int32_t* Row(int32_t rec_no) const { return FRows.data() + static_cast<size_t>(rec_no - 1) * RowWidth(); }
  // The result record from the accessors' current records; 0 or the code of
  // the last failed calculation.
  int16_t ComputeRecord(void* rec_buffer) { return ComputeRecord(rec_buffer, nullptr); }
  // Only the columns whose entry in `only` is set (column c at c - 1);
  // every column without it.
  int16_t ComputeRecord(void* rec_buffer, const std::vector<bool>* only) { return ComputeRecord(rec_buffer, only, false); }
  // rows_found: the plan has just found the row, so a relation of the row
  // with a record number has its record there (as the test at a later read
  // would find it), and an entry the accessor stands on is the record's.
  int16_t ComputeRecord(void* rec_buffer, const std::vector<bool>* only, bool rows_found);
  // A record whose columns are all base fields copied as they are stored:
  // what each column takes, planned once for many rows (the base columns
  // stay as they are meanwhile).
  struct TRowCopy {
    TVazAccessor* Accessor;
    TStoredFieldCopy Copy;
  };
  // The copies of the columns that have a row accessor (the others stay
  // zero); false, with copies emptied, where a column needs more than its
  // stored bytes (a long column, a calculation, a conversion).
  bool PlanRowCopies(std::vector<TRowCopy>& copies);
  // The result record of `size` bytes, as ComputeRecord with rows_found
  // makes it, through the planned copies.
  void CopyRowRecord(const std::vector<TRowCopy>& copies, size_t size, void* rec_buffer);
  // The same through the copies alone, the columns of `kept_accessor` from
  // kept_record (its row's record, which the accessor need not stand on);
  // false where a record cannot be read or a value must go through its
  // type, and ComputeRecord must make the record.
  bool CopyStoredRow(const std::vector<TRowCopy>& copies, size_t size, uint8_t* record,
                     const TVazAccessor* kept_accessor, const uint8_t* kept_record);
  // The records of the rows of one relation, a record number a row, made
  // by the planned copies into `made` (empty), which takes a record for
  // every row; false, with nothing made, where the rows are not such.
  struct TRecordBlocks;
  bool MakeRecordsInFileOrder(const std::vector<TRowCopy>& copies, TRecordBlocks& made);
  // The plan for column c's base field, made anew where the base column is
  // no longer the one planned for.
  const TStoredFieldCopy& ColumnCopy(int16_t c, const TVazRelation& base, const TVazColumnDef& column);
  // The records a run made no longer serve, nor does what the run's range
  // walk proved of its rows; RecordsStamp changes.
  void ForgetRecords() {
    if (!FRecords.Blocks.empty()) FSpareRecordBlocks = std::move(FRecords.Blocks);
    FRecords = {};
    FRangeRowsStamp = 0;
    ++FStampSum.Own;
  }
  // Whether the rows are those a range walk alone took and the records
  // have not changed since: each row is still in the range, as a test at
  // its read would find.
  bool RowsProven();
  // Whether the base records are still those of `stamp` (taken with
  // `version`): 1, the stamp moved on to the current one when only a lock
  // went down; 0 when they changed; -1 when that could not be told.
  int BaseRecordsStayed(uint64_t& stamp, int64_t version);
  // The sum of the base relations' stamps; 0 where one keeps none.
  uint64_t BaseRecordsStamp() const;
  // The sum of their versions; -1 where one keeps none or fails.
  int64_t BaseRecordsVersion();
  // Whether the records a run made are still the ones the rows stand for.
  bool RecordsStillStored();
  void WriteBack(const void* rec_buffer, const TVazBlobDataList* blobs);
  void OnBaseRecordDeleted(TVazAccessor* sender, int32_t deleted_record_no, int32_t moved_record_no);
  int32_t FirstRecNoOfRow(int32_t rec_no) const;

  TVazCatalog* FCatalog;  // not owned
  std::u16string FName;
  int16_t FTableLevel = 6;
  int32_t FTopCount = 0;
  std::vector<TVazColumnOrigin> FColumnOrigins;
  std::unique_ptr<TObject> FEvaluated;
  std::unique_ptr<TVazAccessorSet> FAccessors;
  std::unique_ptr<TVazSqlVariableList> FVariables;
  std::unique_ptr<TVazQueryExecutionPlan> FQEP;
  // The plan's accessors in relation order and those of the data columns
  // (nil for the others), found once instead of per row and column;
  // emptied whenever the plan or the columns change.
  std::vector<TVazAccessor*> FRowAccessors;
  std::vector<TVazAccessor*> FColumnAccessors;
  // Per column: how a data column's base field reaches the result record,
  // planned at its first row (found with the accessors).
  std::vector<TStoredFieldCopy> FColumnCopies;
  // Whether every column is a base column, and the relations whose records
  // the columns and rows are made of: found with the accessors.
  bool FDataColumnsOnly = false;
  std::vector<const TVazRelation*> FStampRelations;
  // Their stamps' counters, where every one has one (else empty), with the
  // count of the changes of the rows or of how records are made of them
  // (Own): the records stamp is their sum (Counted) where every column is a
  // base column and the counters are there.
  TStampSum FStampSum;
  void FindAccessors();
  // Empties the accessors found and what was found with them.
  void ForgetAccessors();
  // Records of `size` bytes one after the other, in blocks of a fixed
  // number of records: growing never holds them twice.
  // The room of one block of records. It is not cleared when made: every
  // record is written whole where it is made.
  struct TRecordBlock {
    std::unique_ptr<uint8_t[]> Bytes;
    size_t Size = 0;
    uint8_t* data() const { return Bytes.get(); }
  };
  struct TRecordBlocks {
    static constexpr size_t kBlockRecords = 1024;
    std::vector<TRecordBlock> Blocks;
    size_t Count = 0;
    size_t Size = 0;
    // The blocks kept from records made before are filled again: a run
    // that makes as many records as the last one takes no new room. A
    // record is made for every row found: within a block, the next one is
    // where the last one ended.
    uint8_t* Add() {
      if (Room == 0) TakeBlock();
      --Room;
      ++Count;
      uint8_t* at = Next;
      Next += Size;
      return at;
    }
    // Gives back the blocks past the last record.
    void DropUnused() {
      Blocks.resize((Count + kBlockRecords - 1) / kBlockRecords);
      Next = nullptr;
      Room = 0;
    }
    const uint8_t* At(size_t i) const { return Blocks[i / kBlockRecords].data() + (i % kBlockRecords) * Size; }
    uint8_t* At(size_t i) { return Blocks[i / kBlockRecords].data() + (i % kBlockRecords) * Size; }

   private:
    // Where the next record goes, and how many more its block holds.
    uint8_t* Next = nullptr;
    size_t Room = 0;
    // Makes the block of record Count ready (sized anew when Count starts it).
    void TakeBlock() {
      const size_t block = Count / kBlockRecords;
      const size_t in_block = Count % kBlockRecords;
      if (in_block == 0) {
        if (block == Blocks.size()) Blocks.emplace_back();
        TRecordBlock& room = Blocks[block];
        if (room.Size < kBlockRecords * Size) {
          room.Bytes = std::make_unique_for_overwrite<uint8_t[]>(kBlockRecords * Size);
          room.Size = kBlockRecords * Size;
        }
      }
      Next = Blocks[block].data() + in_block * Size;
      Room = kBlockRecords - in_block;
    }
  };
  // The records of an unsorted run of data columns only, made as it found
  // the rows, while the base stamp stays FRecordsBaseStamp (or the versions
  // FRecordsBaseVersion); none where none were made.
  TRecordBlocks FRecords;
  // The room of the records last forgotten, which the next run's records
  // take over instead of new room.
  std::vector<TRecordBlock> FSpareRecordBlocks;
  uint64_t FRecordsBaseStamp = 0;
  int64_t FRecordsBaseVersion = 0;
  // The base stamp under which a walk of an index range alone took the
  // rows (nothing tested them on their own); 0 otherwise.
  uint64_t FRangeRowsStamp = 0;
  int64_t FRangeRowsVersion = 0;
  // The order of the rows, nil for none. Its levels take kilobytes, which
  // most results, read as the plan finds their rows, never allocate or
  // clear: Order gives them one shared order of no level.
  std::unique_ptr<TVazSortDef> FIndexDef;
  // The order of the rows, FUnsorted (read only: no level is ever added to
  // it) when there is none; asked for at every step of a walk over them.
  TVazSortDef& Order() const { return FIndexDef ? *FIndexDef : FUnsorted; }
  static TVazSortDef FUnsorted;
  bool FUsingRowList = false;
  // The rows one after the other, RowWidth record numbers each.
  std::vector<int32_t> FRows;
  // The order entries of a sorted run, FRowKeySize bytes each in the order
  // the plan found the rows, and where row r's entry is (r - 1): emptied
  // whenever the rows change.
  std::vector<uint8_t> FRowKeys;
  std::vector<uint32_t> FRowKeyOrder;
  size_t FRowKeySize = 0;
  // Or, sorted by one integer column, the values and whether each is not
  // null, in the same order.
  std::vector<int64_t> FRowValues;
  std::vector<uint8_t> FRowPresent;
  bool FKeepRowKeys = false;
  // The kept columns, and their values and whether each is not null, the
  // row's columns one after the other in the plan's order of the rows.
  std::vector<TKeptColumn> FKeptColumns;
  std::vector<int64_t> FRowColumnValues;
  std::vector<uint8_t> FRowColumnPresent;
  TVazRltnIdxSet FReadLockRelations{};
  int32_t FReadLockDepth = 0;
};

}  // namespace vaz
