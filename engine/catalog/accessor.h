// The record accessor: a positioned view of one open relation. It keeps a
// current record, the order in which records are visited (record numbers,
// a list of record numbers, or an index) with an optional key range and
// filter, the current and the work record buffer, the memo and blob values
// waiting to be written, and an edit state. Everything in the engine that
// reads, walks or changes records does it through one; several may stand on
// one relation, each listening to it for the others' deletions and changes.
//
// The class is spread over sources by concern:
//   accessor.cpp          life, orders, ranges, navigation, counting, the
//                         listener side
//   accessor_values.cpp   record buffers, reading values, memo and blob
//                         reading, locating by key, selections
//   accessor_editing.cpp  appending, editing, posting, deleting, writing
//                         values and blobs, copying between accessors
//
// Results are 0 or a negative engine message code recorded as the session's
// last error; -19 is the ordinary answer of a walk that finds no record. An
// accessor has no lock of its own and is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/bookmark_list.h"
#include "engine/foundation/calculation.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/named_defs.h"
#include "engine/storage/catalog_services.h"
#include "engine/storage/fulltext_result.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/relation.h"

namespace vaz {

class TVazAccessor;

// Access ids of the orders that are no index.
inline constexpr TVazSortNo kRecordNoAccessId = 100;
inline constexpr TVazSortNo kBookmarkAccessId = 101;

// Record numbers of the positions that are no stored record.
inline constexpr int32_t kBeforeFirstRecordNo = -1;
inline constexpr int32_t kNewRecordNo = 0;
// Sequence numbers that are no position.
inline constexpr int32_t kSequenceUnknown = -1;
inline constexpr int32_t kSequenceUndeterminable = -2;

// Relations from this many records on are not counted by walking.
inline constexpr int32_t kMaxWalkedRecordCount = 10000;

// Pairs of columns to copy from one record to another: pair i copies
// source column Source[i] into target column Target[i].
inline constexpr int32_t kTransferVectorPairs = 1000;
struct TVazTransferVector {
  uint16_t Size = 0;
  int16_t Source[kTransferVectorPairs] = {};
  int16_t Target[kTransferVectorPairs] = {};
};

// What TakeOver copies besides the position and the current record.
enum TVazTakeOverMode : uint8_t { tomIgnore, tomMove, tomCopy };

using TVazRecordDeletedEvent =
    std::function<void(TVazAccessor* sender, int32_t deleted_record_no, int32_t moved_record_no)>;
using TVazRelationChangedEvent = std::function<void()>;
using TVazRelationEmptiedEvent = std::function<void()>;

// An accessor's tag as it is handed over. A text written in the program
// (every statement makes accessors tagged so) is kept by the accessor as a
// pointer; any other text is copied. It only carries the text into the
// accessor's constructor and is kept by nobody.
class TVazAccessorTag {
 public:
  // Only a constant text is taken this way: it lives as long as the program.
  consteval TVazAccessorTag(const char16_t* fixed) : FFixed(fixed), FText(fixed) {}  // NOLINT(google-explicit-constructor)
  TVazAccessorTag(const std::u16string& text) : FText(text) {}                      // NOLINT(google-explicit-constructor)
  const char16_t* Fixed() const { return FFixed; }
  std::u16string_view Text() const { return FText; }

 private:
  const char16_t* FFixed = nullptr;
  std::u16string_view FText;
};

class TVazAccessor : public TObject, public IRelationListener, public IVazAccessor {
 public:
  // Before the first record in record-number order, browsing, registered
  // with the relation as a listener.
  TVazAccessor(TVazRelation* relation, TVazAccessorTag tag);
  // A new accessor on the same relation in the same initial state, with no
  // tag, taking over only `accessor`'s IsUnidirectional.
  static std::unique_ptr<TVazAccessor> CreateClone(const TVazAccessor& accessor);
  // Cancels a change under way and unregisters from the relation.
  ~TVazAccessor() override;
  TVazAccessor(const TVazAccessor&) = delete;
  TVazAccessor& operator=(const TVazAccessor&) = delete;

  // Record-number order, before the first record, no filter, an empty
  // list, no full-text result.
  void Reset();

  // ---- properties ---------------------------------------------------------------
  TVazRelation* Relation() const override { return FRelation; }
  TVazServices* Services() const { return FRelation->Services(); }
  bool ReadOnly() const { return FRelation->ReadOnly(); }
  TVazRltnIdx RltnIdx() const { return FRelation->RltnIdx(); }
  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string name) { FName = std::move(name); }
  bool IsUnidirectional() const { return FIsUnidirectional; }
  void SetIsUnidirectional(bool value) { FIsUnidirectional = value; }
  bool IsSequenced() const { return true; }
  TVazAccessType AccessType() const { return FCurrentAccessType; }
  TVazIndexNo CurrentIndexNo() const { return FCurrentIndexNo; }
  bool Reverse() const { return FReverse; }
  // The native definition in record order, the index's in index order,
  // else nil.
  const TVazSortDef* CurrentSortDef() const;
  // Bytes of an order entry of the current order; -1 for tatNone.
  int32_t IndexInfoSize() const { return FIndexInfoSize; }
  TVazEditState EditState() const { return FCurrentEditState; }
  TVazEditState State() const override { return FCurrentEditState; }
  int32_t RecordNo() const { return FCurrentRecordNo; }
  // The relation's record size when the accessor was made: the size of its
  // record buffers, which stays theirs for the accessor's life.
  int32_t RecordSize() const { return FRecordSize; }
  int32_t WorkRecordNo() const { return FWorkRecordNo; }
  bool RecordDeleted() const { return FRecordDeleted; }
  const TVazLongIndexInfo* CurrentIndexInfoPtr() const { return FCurrentIndexInfo; }
  TVazBlobDataList& PendingBlobs() { return FPendingBlobs; }
  bool IsFiltered() const { return FFilter != nullptr; }
  TVazCondition* Filter() const { return FFilter.get(); }
  TVazBookmarkList& Bookmarks() { return BookmarkList(); }
  TVazFulltextResult* FullTextResult() const { return FFullTextResult.get(); }
  std::u16string GetTag() const override { return FFixedTag != nullptr ? std::u16string(FFixedTag) : FTag; }
  // Whether GetTag is tag, without a copy of the tag.
  bool TagIs(std::u16string_view tag) const {
    return FFixedTag != nullptr ? std::u16string_view(FFixedTag) == tag : std::u16string_view(FTag) == tag;
  }

  TVazRecordDeletedEvent OnRecordDeleted;
  TVazRelationChangedEvent OnRelationChanged;
  TVazRelationEmptiedEvent OnRelationEmptied;

  // ---- order, range, filter, lists (accessor.cpp) ------------------------------------
  // 100 record-number order, 101 bookmark order, any other value that index.
  // The range is cleared. An index that cannot be opened raises engine
  // error 95.
  void SetAccess(TVazSortNo access_id, bool reverse);
  // tatRecordNo or index 255 (-1) is record order, tatBookmarks or index
  // 254 bookmark order, else the index.
  void SetAccess(TVazAccessType access_type, TVazIndexNo index_no, bool reverse);
  // Copies the bounds (entry size of the current order); nil is no bound.
  void SetRange(TVazIndexNo index_no, const TVazLongIndexInfo* lower_bound, const TVazLongIndexInfo* upper_bound);
  // Bounds from key texts (nil: no bound) through the relation's
  // CalcRangeInfo; 0, or the parse error of a text.
  int16_t SetRange(TVazIndexNo index_no, const std::u16string* lower_bound, const std::u16string* upper_bound,
                   char16_t separator);
  void GetRange(TVazLongIndexInfo*& lower, TVazLongIndexInfo*& upper) const;
  void ClearRange();
  bool HasRange() const;
  // The index and bounds the condition proposes, in forward order; nothing
  // when it proposes none. True when the range alone decides the condition:
  // every record of it satisfies the condition, and no other record does.
  bool SetBestAccess(TVazCondition& condition);
  // Frees the old filter.
  void SetFilter(std::unique_ptr<TVazCondition> filter);
  // Swaps in the new filter and hands back the old one.
  std::unique_ptr<TVazCondition> ExchangeFilter(std::unique_ptr<TVazCondition> filter);
  // A null list stands for an empty one.
  void SetBookmarks(std::unique_ptr<TVazBookmarkList> list);
  // Swaps in the new list (null: an empty one) and hands back the old one,
  // never null.
  std::unique_ptr<TVazBookmarkList> ExchangeBookmarks(std::unique_ptr<TVazBookmarkList> list);
  // The list changed: in bookmark order the sequence number is forgotten.
  void BookmarksChanged();
  // Nil: ascending record numbers; else by that index expression.
  int16_t SortBookmarks(const std::u16string* sort_order);
  void AddFullTextResult(std::unique_ptr<TVazFulltextResult> result);
  void ClearFullTextResults();

  // ---- positioning (accessor.cpp) ----------------------------------------------------
  int16_t First();
  int16_t Last();
  int16_t Next();
  int16_t Prior();
  int16_t MoveBy(int32_t delta);
  int16_t GotoRecord(int32_t record_no) override;
  // The record number, or a negative code.
  int32_t GotoSequenceNo(int32_t sequence_no);
  // Before the first record; the buffer is stale.
  void ToBoT();
  // Save and restore the position on the services' value stack.
  void Push();
  void Pop();
  // Counted by walking where a filter or a bounded index order needs it
  // (-1 from kMaxWalkedRecordCount records on).
  int32_t GetRecordCount();
  int32_t RecordCount() { return GetRecordCount(); }
  // The position of the current record in the order, computed on demand;
  // -2 when it cannot be told.
  int32_t GetSequenceNo();
  int32_t SequenceNo() { return GetSequenceNo(); }
  // The filter's verdict on the current record: 1 passes (or no filter),
  // 0 fails, or the negated code of an evaluation error.
  int16_t CheckFilter();
  // Whether record_no lies in the order and range and passes the filter.
  // index_buffer is the record's entry in index order.
  bool IsValidRecord(int32_t record_no, const void* rec_buffer, const TVazLongIndexInfo* index_buffer);
  bool IsValidRecord();

  // ---- buffers and values (accessor_values.cpp) ----------------------------------------
  // The work buffer while the current record is the one being appended or
  // edited; otherwise the current buffer, read first when stale (a failed
  // read leaves it as it is).
  uint8_t* RecordBuffer();
  const void* RecordPtr() override { return RecordBuffer(); }
  // The same; a failed read raises its engine error.
  uint8_t* RecordPtrExc();
  // rec: the buffer of the current record, read first when stale; 0 or
  // the read error. Inline: a record already at hand is asked for several
  // times a row (once a field).
  int16_t LoadCurrentRecord(uint8_t*& rec) {
    if (FCurrentRecordNo >= 0 && FCurrentRecordNo == FWorkRecordNo) {
      rec = FWorkRecBuf;
      return 0;
    }
    if (!FCurrentRecBufUpdated) {
      const int16_t r = UpdateRecBuf();
      if (r < 0) return r;
    }
    rec = FCurrentRecBuf;
    return 0;
  }
  // LoadCurrentRecord where the current index entry was just taken from the
  // index under the read lock the caller still holds: the record read is
  // the one the entry was made from, so the entry is not made again from it.
  int16_t LoadRecordOfEntry(uint8_t*& rec) {
    if (FCurrentRecordNo < 1 || FCurrentRecordNo == FWorkRecordNo || FCurrentRecBufUpdated) return LoadCurrentRecord(rec);
    const int16_t r = ReadRecordOfEntry();
    rec = FCurrentRecBuf;
    return r;
  }
  // The current record for a caller that only reads it: as
  // LoadCurrentRecord, except that a record read ahead and not yet taken
  // into the current buffer is read where it lies, not copied. It stays
  // the record as first read at this position, as a copy would, until the
  // position changes or the buffer is filled or declared stale; 0 or the
  // read error.
  int16_t ViewCurrentRecord(const uint8_t*& rec) {
    if (FCurrentRecordNo >= 0 && FCurrentRecordNo == FWorkRecordNo) {
      rec = FWorkRecBuf;
      return 0;
    }
    if (FCurrentRecBufUpdated) {
      rec = FCurrentRecBuf;
      return 0;
    }
    if (const uint8_t* view = FCurrentRecBufUpdated.ViewOf(FCurrentRecordNo)) {
      rec = view;
      return 0;
    }
    return ViewRecordAhead(rec);
  }
  // LoadRecordOfEntry for a caller that only reads, as ViewCurrentRecord.
  int16_t ViewRecordOfEntry(const uint8_t*& rec) {
    if (FCurrentRecordNo < 1 || FCurrentRecordNo == FWorkRecordNo || FCurrentRecBufUpdated ||
        FCurrentRecBufUpdated.ViewOf(FCurrentRecordNo) != nullptr)
      return ViewCurrentRecord(rec);
    const int16_t r = ReadRecordOfEntry();
    rec = FCurrentRecBuf;
    return r;
  }
  void GetRecord(void* rec_buffer);
  // The first `size` bytes of the current record into rec_buffer, as
  // GetRecord. A record read ahead and not yet taken into the current
  // buffer is copied straight from there, and the current buffer is left to
  // be read when next asked for: a walk that hands every record on copies
  // it once.
  void CopyCurrentRecord(void* rec_buffer, size_t size);
  // Reads the current record into the current buffer (a blank record for
  // a position below 1).
  int16_t UpdateRecBuf();
  // The current record is read again from the relation when next asked for.
  void InvalidateRecBuf() {
    FCurrentRecBufUpdated = false;
    FRowsAhead.Count = 0;
  }
  // Puts the caller's buffer in place of the work buffer (current record
  // edited) or of the current buffer; returns the buffer it replaced.
  uint8_t* SwitchRecBuffer(uint8_t* rec_buffer);
  void UnswitchRecBuffer(uint8_t* rec_buffer);
  // Before the first record with no caller's buffer switched in: no row at
  // all (the side an outer join fills in reads as nulls).
  bool IsOnNoRow() const { return FCurrentRecordNo == kBeforeFirstRecordNo && FSwitchedRecBuffers == 0; }
  // A value referring into the current buffer, read first when stale
  // (memo and blob columns: an empty value).
  TVazDataValue& GetField(int16_t field_no);
  const TVazDataType* GetDataType(int16_t column_no) const;
  int16_t GetValue(int16_t field_no, TVazDataValue& value, const TVazDataType* data_type);
  // Memo, blob and wide memo columns read whole; -52 for other columns.
  int16_t GetLongValue(int16_t field_no, TVazDataValue& value, const TVazDataType* data_type);
  // 0 when the value came from the current index entry, 1 when read from
  // the record; test 3 reads the record and gives its result.
  int16_t GetFieldValue(int16_t test, int16_t field_no, TVazDataValue& value, const TVazDataType* data_type);
  int16_t GetAsString(int16_t field_no, std::string& s) override;
  int16_t GetAsString(int16_t field_no, std::u16string& s) override;
  // The value, capped at max_len characters (bytes for blobs) unless
  // max_len < 0; the blob's two type bytes lead its data. The size read,
  // or a negative code.
  int32_t GetMemo(int16_t field_no, std::string& memo, int32_t max_len);
  int32_t GetBlob(int16_t field_no, std::string& data, int32_t max_len);
  int32_t GetWideMemo(int16_t field_no, std::u16string& memo, int32_t max_len);
  bool ReadInt32(int16_t field_no, int32_t& value);
  // The record id of RecordPtr, or the negative result.
  int32_t GetRecordId();
  int32_t GetRecordId(int32_t& record_id) override;
  // Chunked blob reading: the size (memo bytes, wide memo 2 x characters,
  // blob data after its two type bytes) or a negative code.
  int32_t InitGetBlob(int16_t field_no, int32_t max_size, int16_t& blob_type);
  int16_t GetBlobChunk(int32_t start, int32_t size, void* data);
  void DoneGetBlob();
  int32_t GetBlobSize(int16_t field_no);
  int16_t GetBlobType(int16_t field_no);
  bool HasPendingBlob(int16_t field_no) const;

  // ---- locating and selections (accessor_values.cpp) -------------------------------------
  // 1 and positioned when a record's key equals the key text, 0 when none,
  // -95 when the index cannot be opened.
  int16_t LocateRecord(TVazIndexNo index_no, std::u16string_view index_string, char16_t separator);
  // The first valid record from the entry on (with exact, only those whose
  // first item_count levels match); its number, or 0 when none.
  int32_t LocateRecord2(TVazIndexNo index_no, const TVazLongIndexInfo& index_info, int32_t item_count, bool& exact);
  // Walks `accessor` for a record valid here; raises engine error 9999 on
  // failures.
  bool FindFirstCommonRecord(TVazAccessor& accessor, bool move);
  // Appends every record the condition accepts (and the reference accessor
  // finds valid) to `bookmarks`.
  void AppendBookmarks(TVazCondition& condition, TVazAccessor* reference_accessor, TVazBookmarkList& bookmarks);
  // Removes the records the condition rejects from `bookmarks`.
  void IntersectBookmarks(TVazCondition& condition, TVazBookmarkList& bookmarks);
  // Removes the records the condition accepts from `bookmarks`.
  void RemoveBookmarks(TVazCondition& condition, TVazBookmarkList& bookmarks);
  // Scratch entry `index`, allocated at the current entry size on first use.
  // A plan asks for its range's ends at every outer row: the entry made
  // already is handed out inline.
  TVazLongIndexInfo* GetIndexWorkInfo(int32_t index) {
    if (index >= 0 && index < kStoredWorkEntries && (FStoredWorkEntriesMade & (1u << index)) != 0)
      return StoredWorkEntry(index);
    return MakeIndexWorkInfo(index);
  }
  // Whether the access is a forward walk of an open index without filter,
  // which ReadIndexRange reads.
  bool CanWalkIndexRange();
  // While held (by a run that keeps the relation read-locked throughout and
  // changes no index definition), the walks of index ranges take the order
  // the first of them made ready for their index instead of making sure
  // each time that it still fits the definition.
  void HoldRangeOrder(bool hold) {
    FRangeOrderHeld = hold;
    FHeldRangeOrder = {};
  }
  // While held (by a run that has begun a read lock on the relation and
  // ends it only after it lets go of this), the walks of index ranges take
  // no read lock of their own: one nested in the run's would change
  // nothing but its count.
  void HoldReadLock(bool hold) { FReadLockHeld = hold; }
  // Up to `max` entries of the index range in index order, after the
  // current entry (from the range's first before the first record), read
  // in one walk along the index under one read lock: each entry's bytes
  // (max(IndexInfoSize(), 4) of them) appended to `entries`. The number
  // read, 0 past the range's end, or a negative error. The accessor stays
  // where it was; StandOnEntry moves it.
  int32_t ReadIndexRange(std::vector<uint8_t>& entries, int32_t max);
  // The same walk with only each entry's record number appended to
  // `record_nos`, and the last entry read (its bytes) left in `last`, which
  // StandOnEntry takes.
  int32_t ReadIndexRangeRecordNos(std::vector<int32_t>& record_nos, int32_t max, std::vector<uint8_t>& last);
  // Stands on an entry ReadIndexRange read, as a step to it does.
  void StandOnEntry(const uint8_t* entry);
  // The same, with the entry's record as it was read before (RecordSize()
  // bytes, taken over as the current record without reading it again): for
  // a caller that holds the relation read-locked since it read the record.
  void StandOnEntry(const uint8_t* entry, const uint8_t* record);
  // The current record as it was read from the relation, nil when it has
  // not been read (or a caller's buffer or an edited record stands in).
  const uint8_t* ReadRecordOrNull() const {
    if (FCurrentRecordNo <= 0 || FCurrentRecordNo == FWorkRecordNo || FSwitchedRecBuffers != 0) return nullptr;
    return FCurrentRecBufUpdated ? FCurrentRecBuf : FCurrentRecBufUpdated.ViewOf(FCurrentRecordNo);
  }

  // While the current record is edited: the record as the edit read it
  // from the relation (what a post replaces), nil when it is not at hand.
  const uint8_t* StoredRecordOfEdit() const {
    return FCurrentEditState == esEdit && FCurrentRecordNo > 0 && FCurrentRecordNo == FWorkRecordNo &&
                   FCurrentRecBufUpdated && FSwitchedRecBuffers == 0
               ? FCurrentRecBuf
               : nullptr;
  }

  // ---- editing (accessor_editing.cpp) ------------------------------------------------
  int16_t Append() override;
  int16_t AppendDuplicate();
  int16_t InitRecord(bool preset);
  int16_t Edit() override;
  int16_t Post() override;
  int16_t Cancel();
  int16_t AppendRecord();
  int16_t ReplaceRecord(const void* orig_rec_buffer);
  int16_t DeleteRecord();
  int16_t WriteTo(int32_t record_no);
  int16_t SetValue(int16_t field_no, const TVazDataValue& value, const TVazDataType* data_type);
  int16_t PutFieldValue(int16_t field_no, const TVazDataValue& value, const TVazDataType* data_type);
  int16_t SetAsStringA(int16_t field_no, std::string_view s, bool undefined) override;
  int16_t SetAsStringW(int16_t field_no, std::u16string_view s, bool undefined) override;
  int16_t SetMemo(int16_t field_no, std::string_view memo);
  int16_t SetBlob(int16_t field_no, std::string_view data);
  int16_t SetWideMemo(int16_t field_no, std::u16string_view memo);
  void WriteInt32(int16_t field_no, int32_t value, bool is_null);
  void SetRecord(const void* rec_buffer);
  void SetRecordId(int32_t record_id);
  int16_t InitSetBlob(int16_t field_no, int32_t size);
  int16_t SetBlobChunk(int32_t start, int32_t size, const void* data);
  void DoneSetBlob();
  // Column i from source's column i; the record id column only when
  // copy_record_id. Stops at the first error.
  int16_t AssignRecordFrom(TVazAccessor& source, bool copy_record_id);
  // The same for the pairs of `mapping`.
  int16_t AssignRecordFrom(TVazAccessor& source, const TVazTransferVector& mapping, bool copy_record_id);
  // Copies a text or float column of source's current record into the
  // same kind of column laid out alike here as its bytes: 0 when copied, 1
  // when the columns are not laid out alike (nothing copied), or a negative
  // error.
  int16_t CopyColumnLaidOutAlike(TVazAccessor& source, int16_t source_field, int16_t target_field);
  // Copies the pairs of `mapping` by value or by text as the column types
  // of both sides call for; stops at the first error.
  int16_t TransferRecordFrom(TVazAccessor& source, const TVazTransferVector& mapping);
  // How the pairs of a vector go over, worked out once for a run of records
  // while neither relation's columns change: in the vector's order, the
  // text and float columns laid out alike as spans of bytes (neighbours on
  // both sides in one span), every other pair as TransferRecordFrom takes it.
  struct TTransferPlan {
    struct Step {
      int16_t SourceField = 0;
      int16_t TargetField = 0;
      // Bytes copied from SourceAt of the source record to TargetAt of the
      // target's where Size is above 0.
      int32_t SourceAt = 0;
      int32_t TargetAt = 0;
      int32_t Size = 0;
    };
    std::vector<Step> Steps;
  };
  void PlanTransferFrom(const TVazAccessor& source, const TVazTransferVector& mapping, TTransferPlan& plan) const;
  int16_t TransferRecordFrom(TVazAccessor& source, const TTransferPlan& plan);
  void TakeOver(TVazAccessor& accessor, TVazTakeOverMode mode);

  // ---- listener (accessor.cpp) -------------------------------------------------------
  std::u16string GetTag() override { return std::as_const(*this).GetTag(); }
  void RecordDeleted(int32_t record_no, int32_t moved_record_no) override;
  void RecordChanged(int32_t record_no) override;
  void RelationChanged() override;
  void RelationEmptied() override;
  void CanRemoveIndex(TVazIndexNo index_no, bool& allowed) override;
  void IndexRemoved(TVazIndexNo index_no) override;
  bool IsEditing(int32_t record_no) override;

 private:
  // GetIndexWorkInfo of an entry not made yet.
  TVazLongIndexInfo* MakeIndexWorkInfo(int32_t index);
  // AppendBookmarks over a walk in record order with nothing left out,
  // reading the records many at a time: false, with nothing appended, when
  // the walk is of another kind or the relation reads its records one by
  // one only.
  bool AppendBookmarksInRows(TVazCondition& condition, TVazBookmarkList& bookmarks);
  // AppendBookmarks of a condition its index range decides: the numbers of
  // the range's entries in one walk along the index. False (nothing done)
  // when the access is no forward walk of an open index without filter.
  bool AppendIndexRange(TVazBookmarkList& bookmarks);
  // Hands visit the entries of the index range in order, from its first one
  // (or from the current entry's successor), a run at a time:
  // visit(first, count, stride) gets count entries, each stride bytes after
  // the one before, and returns how many of them it went past (fewer than
  // count: the walk ends); 0 or a negative error. The access is one
  // CanWalkIndexRange accepts.
  template <typename Visit>
  int16_t WalkIndexRange(bool after_current, Visit&& visit);
  // The plain test of def (the definition of index_file) for a walk of its
  // range: the one held while HoldRangeOrder holds, else made ready anew.
  TVglPlainLess RangeLess(const TVazIndexFile* index_file, const TVazSortDef& def);
  // The walk of ReadIndexRange: take_run(first, count, stride) for every
  // run of entries read, up to max in all.
  template <typename Take>
  int32_t ReadIndexRangeRuns(int32_t max, Take&& take_run);

  enum class TRawStep : uint8_t { First, Last, Next, Prior };
  // Where a walk started, to go back to when it finds nothing.
  struct TSavedPosition {
    int32_t RecordNo = 0;
    int32_t SequenceNo = 0;
    int32_t EntrySize = 0;
    // The entry: a short one (that of a walk in record order, or of a
    // small key) without a heap block, as every step saves one.
    static constexpr int32_t kInlineEntry = 64;
    uint8_t Inline[kInlineEntry];
    std::vector<uint8_t> Large;
    const uint8_t* Entry() const { return EntrySize <= kInlineEntry ? Inline : Large.data(); }
  };
  TSavedPosition SavePosition() const;
  void RestorePosition(const TSavedPosition& saved);

  // Entries at the current order's size; the range cleared, scratch freed.
  void ResizeEntries();
  // Makes each entry of FEntryStore hold at least `size` bytes, keeping
  // what the three entries hold. The first block made also holds
  // `record_room` bytes in front of the entries (the record buffers).
  void EnsureEntryRoom(int32_t size, size_t record_room = 0);
  int32_t NativeEntrySize() const;
  TVazIndexFile* CurrentIndexFile() const;
  // The range's bounds; nil for a side without one.
  TVazLongIndexInfo* LowerBound() const {
    return FRangeLowerBound->DateiVerweis != 0 ? FRangeLowerBound : nullptr;
  }
  TVazLongIndexInfo* UpperBound() const {
    return FRangeUpperBound->DateiVerweis != 0 ? FRangeUpperBound : nullptr;
  }
  void CopyEntry(TVazLongIndexInfo& to, const TVazLongIndexInfo& from) const;
  // The current entry from the current record (index order, and record
  // order on a sorted data file).
  void CalcCurrentIndexInfo();
  void SetCurrentRecord(int32_t record_no) {
    FCurrentRecordNo = record_no;
    FCurrentRecBufUpdated = false;
    FEntryOfStep.Stamp = 0;
  }
  // The current entry is the one a step along the index found for the
  // current record, and the records stayed as they were since.
  bool EntryOfStepHolds() const {
    return FEntryOfStep.Stamp != 0 && FEntryOfStep.RecordNo == FCurrentRecordNo &&
           FCurrentIndexInfo->DateiVerweis == FCurrentRecordNo && FEntryOfStep.Stamp == RelationStamp();
  }
  int16_t RawStep(TRawStep step);
  // Next or Prior: steps until a record passes the filter; at the end, or
  // on a filter error, the position stays where it was.
  int16_t FilteredStep(TRawStep step);
  int16_t RawRecordStep(TRawStep step);
  // RawRecordStep's step to the next record number (up to the range's
  // upper end): 0, or kNoRecord where there is none.
  int16_t RecordNoStepForward();
  int16_t RawBookmarkStep(TRawStep step);
  int16_t RawIndexStep(TRawStep step);
  // Index search under the read lock: 0 when `entry` holds the first
  // entry at or after it.
  int16_t SearchIndex(TVazLongIndexInfo& entry);
  // Slot of the current record in the list, -1 when absent.
  int32_t CurrentBookmarkSlot() const;
  int16_t Error(int16_t code, const FormatArgs& args) const;

  // Buffers and values.
  // The current record (numbered 1 or above) into the current buffer: from
  // the records read ahead while the relation's stamp says they are still
  // the stored ones, else from the relation; a walk forward in record order
  // reads records ahead, more at a time the longer it goes on.
  int16_t ReadCurrentRecord();
  // The current record (numbered 1 or above) among the records read ahead
  // while the relation's stamp `stamp` says they are still the stored ones;
  // nil when they do not hold it.
  const uint8_t* RecordReadAhead(uint64_t stamp) const {
    const TRowsAhead& rows = FRowsAhead;
    const int32_t at = FCurrentRecordNo - rows.First;
    if (stamp != rows.Stamp || stamp == 0 || at < 0 || at >= rows.Count) return nullptr;
    return rows.Data.data() + static_cast<size_t>(at) * static_cast<size_t>(rows.RecordSize);
  }
  // LoadRecordOfEntry's read of a record not read yet, into the current
  // buffer.
  int16_t ReadRecordOfEntry();
  // ViewCurrentRecord where the current buffer is not filled and no view
  // stands.
  int16_t ViewRecordAhead(const uint8_t*& rec);
  // ReadCurrentRecord where the records read ahead do not hold it; `stamp`
  // is the relation's records stamp now.
  int16_t ReadRecordsAhead(uint64_t stamp);
  void BuildFieldReferences();
  TVazBlobData& TakePendingEntry(int16_t field_no);
  // The value of a chain column (memo, blob, wide memo) as a pending entry
  // holds it, from the pending entry or the stored chain: what GetMemo,
  // GetBlob or GetWideMemo give, without their copies. 0 or a negated
  // message code.
  int32_t ReadChainValue(int16_t field_no, TVazBlobData& value);
  TVazBlobData* FindPendingEntry(int16_t field_no);
  const TVazBlobData* FindPendingEntry(int16_t field_no) const;
  void DropPendingBlobs();
  static int32_t PendingSize(int16_t column_type, const TVazBlobData& entry, int16_t& blob_type);

  // Memo, blob and wide memo columns: their values live in chains of
  // their own and are written from the pending list.
  static bool IsChainColumn(int16_t column_type);

  // Editing.
  int16_t PresetRecord(uint8_t* rec_buffer);
  // After a post of the current record that was the only change of the
  // records between the stamp read_at and the stamp now: what was read
  // ahead at read_at holds at now, the posted record's new bytes (posted,
  // which replaced stored) in place of its old ones; the entries of the
  // walked index only when its entry of the record stayed as it was.
  void KeepReadAheadOverPost(uint64_t read_at, uint64_t now, const uint8_t* stored, const uint8_t* posted);
  void AbortChange();
  int16_t TransferColumn(TVazAccessor& source, int16_t source_field, int16_t target_field);
  // Whether a column of source's relation and one of this relation are text
  // or float columns laid out alike: the same type, size and null byte, in
  // tables of the same level.
  bool LaidOutAlike(const TVazAccessor& source, int16_t source_field, int16_t target_field) const;
  int16_t AssignColumn(TVazAccessor& source, int16_t source_field, int16_t target_field);

  TVazRelation* FRelation;
  std::u16string FName;
  // The tag: a constant text, or else its copy.
  const char16_t* FFixedTag;
  std::u16string FTag;
  bool FIsUnidirectional = false;
  TVazAccessType FCurrentAccessType = tatRecordNo;
  TVazIndexNo FCurrentIndexNo = kNoIndexNo;
  bool FReverse = false;
  std::unique_ptr<TVazCondition> FFilter;
  // Made at its first use: most accessors never hold a bookmark, and one is
  // made and freed with every statement.
  TVazBookmarkList& BookmarkList();
  std::unique_ptr<TVazBookmarkList> FBookmarks;
  std::unique_ptr<TVazFulltextResult> FFullTextResult;
  // The range's two ends and the current entry share one block of three
  // entries, each FEntryRoom bytes: room for the order in use, grown when
  // an order of longer entries is taken. An accessor is made and freed
  // with every statement; three entries of the longest key an index can
  // have would be 96 KB, which the heap must find and give back each time.
  // The first scratch entries (a range walk's and a plan's ends) follow
  // them in the same block.
  // The first block also holds the two record buffers in front of the
  // entries: an accessor made for a statement takes one block for both. An
  // entry store grown since is a block of its own; the first stays for the
  // buffers.
  std::unique_ptr<uint8_t[]> FFirstBlock;
  std::unique_ptr<uint8_t[]> FGrownEntryStore;
  uint8_t* FEntryStore = nullptr;
  size_t FEntryRoom = 0;
  TVazLongIndexInfo* FRangeLowerBound;
  TVazLongIndexInfo* FRangeUpperBound;
  int32_t FRecordSize = 0;
  // The counter the relation's records stamp is read from, where it has
  // one: the stamp asked for at every record read is read straight.
  const std::atomic<uint64_t>* FStampCounter = nullptr;
  // Or the counters it is summed from, where it is such a sum.
  const TVazRelation::TStampSum* FStampSum = nullptr;
  uint64_t RelationStamp() const {
    if (FStampCounter != nullptr) return FStampCounter->load(std::memory_order_acquire);
    if (FStampSum != nullptr && FStampSum->Counted) return FStampSum->Sum();
    return FRelation->RecordsStamp();
  }
  int32_t FCurrentRecordNo = kBeforeFirstRecordNo;
  int32_t FCurrentSequenceNo = kSequenceUnknown;
  // Whether the current buffer holds the current record; else, maybe, the
  // current record read in place among the records read ahead (a view,
  // taken at record ViewRecordNo). A view stands only while the buffer has
  // been neither filled nor declared stale since it was taken: every
  // setting of the flag, either way, drops it, and so does taking another
  // accessor's flag (never its view).
  class TCurrentRecState {
   public:
    TCurrentRecState() = default;
    TCurrentRecState(const TCurrentRecState&) = delete;
    TCurrentRecState& operator=(const TCurrentRecState& other) { return *this = other.FUpdated; }
    TCurrentRecState& operator=(bool updated) {
      FUpdated = updated;
      FView = nullptr;
      return *this;
    }
    operator bool() const { return FUpdated; }  // NOLINT(google-explicit-constructor)
    // The view of record record_no, nil where none stands for it.
    const uint8_t* ViewOf(int32_t record_no) const { return record_no == FViewRecordNo ? FView : nullptr; }
    // Only while the buffer is not filled.
    void SetView(const uint8_t* view, int32_t record_no) {
      FView = view;
      FViewRecordNo = record_no;
    }

   private:
    bool FUpdated = false;
    const uint8_t* FView = nullptr;
    int32_t FViewRecordNo = 0;
  };
  TCurrentRecState FCurrentRecBufUpdated;
  int32_t FSwitchedRecBuffers = 0;  // callers' buffers switched in and not yet given back
  // The current record's buffer, then the work record's, in FFirstBlock.
  uint8_t* FCurrentRecBuf = nullptr;
  std::vector<TVazDataValue> FFields;
  // Records read ahead: Count records from First on, read while the
  // relation's records stamp was Stamp.
  struct TRowsAhead {
    std::vector<uint8_t> Data;
    int32_t First = 0;
    int32_t Count = 0;
    int32_t RecordSize = 0;
    uint64_t Stamp = 0;
    // The record read last (a walk forward reads ahead).
    int32_t LastRead = 0;
    // The relation reads its records one by one only.
    bool Unusable = false;
  };
  TRowsAhead FRowsAhead;
  // The current entry as a step along the index handed it over for record
  // RecordNo, found while the relation's records stamp was Stamp (0: the
  // entry has no such origin). While the stamp stays, the record read for
  // it has this very key: it need not be worked out again from the record.
  struct TEntryOfStep {
    int32_t RecordNo = 0;
    uint64_t Stamp = 0;
  };
  TEntryOfStep FEntryOfStep;
  // Where the last walk of an index range ended: Stop is the first entry
  // past the range's upper end Last, found while the relation's records
  // stamp was Stamp (0: nothing kept). A walk of the next range whose lower
  // end lies past Last and not past Stop starts at Stop, without a search
  // of the tree: an inner relation of a join whose outer keys follow each
  // other in the index order walks on.
  struct TWalkStop {
    // Stop's bytes, then Last's, in one block.
    std::vector<uint8_t> Ends;
    const uint8_t* Stop() const { return Ends.data(); }
    const uint8_t* Last() const { return Ends.data() + Ends.size() / 2; }
    uint64_t Stamp = 0;
    const TVazIndexFile* IndexFile = nullptr;
  };
  TWalkStop FWalkStop;
  // Entries of a walk forward along an index, read ahead in one walk under
  // one read lock: Data holds Count entries of Size bytes, each the
  // successor of the one before it, read while the relation's records stamp
  // was Stamp, within the upper end Upper (empty: none). A step stands on
  // entry Next when the accessor stands on entry Next - 1.
  struct TEntriesAhead {
    std::vector<uint8_t> Data;
    std::vector<uint8_t> Upper;
    int32_t Count = 0;
    int32_t Next = 0;
    int32_t Size = 0;
    // How many entries the next read takes.
    int32_t Want = 0;
    uint64_t Stamp = 0;
    const TVazIndexFile* IndexFile = nullptr;
  };
  TEntriesAhead FEntriesAhead;
  // The successor of the current entry from the entries read ahead (read
  // anew when they are used up or no longer valid) into probe: 0, kNoRecord
  // past the end of the index or its range, a negative error, or
  // kNotAhead when the access does not read ahead.
  static constexpr int16_t kNotAhead = 1000;
  int16_t NextEntryAhead(TVazLongIndexInfo& probe);
  int32_t FWorkRecordNo = -1;
  int32_t FWorkRecordId = 0;
  uint8_t* FWorkRecBuf = nullptr;  // in FFirstBlock
  TVazBlobDataList FPendingBlobs;
  // The stored value a read through InitGetBlob is handing out. It is kept
  // apart from the values set for the next post, so that a read that is
  // never finished can neither be read as another record's value nor be
  // written with an edit.
  TVazBlobData FTransientRead;
  int32_t FSavedRecordNo = kBeforeFirstRecordNo;
  TVazEditState FCurrentEditState = esBrowse;
  bool FRecordDeleted = false;
  TVazLongIndexInfo* FCurrentIndexInfo;  // in FEntryStore
  // What the current index's levels compare by, for the range end tested
  // on every step.
  TVazRelation::TKeyOrder FRangeOrder;
  // The test RangeLess made ready from FRangeOrder for the index and the
  // definition it was made for, while HoldRangeOrder holds.
  struct THeldRangeOrder {
    const TVazIndexFile* IndexFile = nullptr;
    const TVazSortDef* Def = nullptr;
    TVglPlainLess Plain;
  };
  THeldRangeOrder FHeldRangeOrder;
  bool FRangeOrderHeld = false;
  // See HoldReadLock.
  bool FReadLockHeld = false;
  // Scratch entries of FEntryRoom bytes each: the first kStoredWorkEntries
  // in FEntryStore after its three entries (a bit of
  // FStoredWorkEntriesMade set for each made since the entries last
  // changed size), the others in blocks of their own.
  static constexpr int32_t kStoredWorkEntries = 2;
  uint32_t FStoredWorkEntriesMade = 0;
  TVazLongIndexInfo* StoredWorkEntry(int32_t index) const {
    return reinterpret_cast<TVazLongIndexInfo*>(FEntryStore + static_cast<size_t>(3 + index) * FEntryRoom);
  }
  std::vector<std::unique_ptr<uint8_t[]>> FSortInfoWorkBuffers;
  // The scratch entries are made again at their next use.
  void ForgetWorkEntries() {
    FSortInfoWorkBuffers.clear();
    FStoredWorkEntriesMade = 0;
  }
  int32_t FIndexInfoSize = 4;
  int16_t FBlobTransferFieldNo = 0;
  bool FBlobTransferWriting = false;
  bool FBlobTransferTransient = false;
};

}  // namespace vaz
