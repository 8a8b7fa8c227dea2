// The cursor behind a local table handle: an accessor of its own on one
// relation of a session's catalog, with the cursor's order (an index
// specification text), its active and pending filter, its mark list and its
// key range. The engine interface reaches every open table through one.
//
// The class is spread over sources by concern:
//   cursor.cpp          life, refresh, navigation, description, record
//                       transfer, sharing the position, listener handlers
//   cursor_editing.cpp  appending, editing, deleting, the list upkeep after
//                       a post, blob transfers
//   cursor_order.cpp    index and sort order, access names, key ranges
//   cursor_filters.cpp  the filter switch, word filters, the rebuild, marks
//   cursor_export.cpp   copying the view's records into another accessor
//
// Results are engine interface codes (interface_codes.h): 0 or 1 success,
// negative errors; the engine's message stays recorded as last error.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/interface_codes.h"
#include "engine/foundation/bookmark_list.h"
#include "engine/foundation/named_defs.h"
#include "engine/storage/catalog_services.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_keys.h"

namespace vaz {

// One relation on the way from a master down to its detail: the relation,
// its side and its parent's side of the link (nil when the index behind
// them cannot be opened) and the index that orders it by its side (-1:
// none).
struct TVazLinkLevel {
  TVazRltnIdx RltnIdx = 0;
  std::unique_ptr<TVazSortDef> Own;
  std::unique_ptr<TVazSortDef> Parent;
  TVazIndexNo OwnIndexNo = -1;
};

// What a detail cursor reuses each time it follows its master: two
// accessors on its own relation (one holds the key the master gives, one
// walks the key's range of the link index), the entry buffers of that
// range, made once and never cleared in bulk, and the way down from the
// master that the link model gave the last time, with the model's
// generation then (cursor_links.cpp).
struct TVazLinkWork {
  explicit TVazLinkWork(TVazRelation* relation);
  TVazAccessor Probe;
  TVazAccessor Walk;
  std::unique_ptr<TVazLongIndexInfo> Key;
  std::unique_ptr<TVazLongIndexInfo> Upper;
  std::unique_ptr<TVazLongIndexInfo> Entry;
  // The entries of the walk's last read of its range, and the records of
  // the last list the link made.
  std::vector<uint8_t> Entries;
  std::vector<int32_t> Records;
  // The last walk of a link index's range, while the records it found are
  // the stored ones (Stamp 0: none kept): the ends it walked between (their
  // entry's bytes, one after the other) and the records it found.
  struct TLastRange {
    uint64_t Stamp = 0;
    const void* IndexFile = nullptr;
    const TVazSortDef* Own = nullptr;
    std::vector<uint8_t> Ends;
    std::vector<int32_t> Found;
  } LastRange;

  // What the way below was worked out for; Known false: nothing yet.
  bool Known = false;
  uint64_t Generation = 0;
  TVazRltnIdx MasterIdx = 0;
  std::u16string StaticLink;
  std::u16string IndexSpecification;
  // The model gave the detail a link parent, and it is the master.
  bool HasParent = false;
  bool ParentIsMaster = false;
  // From the relation below the master down to the detail; empty when the
  // detail does not hang below the master.
  std::vector<TVazLinkLevel> Path;
  // The detail's order the last list was made in, worked out once for the
  // way above.
  std::u16string OrderSpecification;
  std::unique_ptr<TVazSortDef> OrderDef;
};

class IVazCatalog;
class TVazCatalog;
class TVazCursor;

enum TVazFilterKind : uint8_t { tfkNone = 0, tfkIncremental = 1, tfkStatic = 2, tfkBookmarks = 3 };

// Told about every deletion in the cursor's relation: (catalog handle,
// table handle, deleted record number, record number moved into its place).
using TVazTableCallback =
    std::function<void(int16_t catalog_hdl, int16_t table_hdl, int32_t deleted_record_no, int32_t moved_record_no)>;
// Progress of a long cursor operation: (done, total); an answer of 1 asks
// to stop.
using TVazCursorProgressFunc = std::function<int16_t(int32_t done, int32_t total)>;
using TColumnList = std::vector<int16_t>;

// Capacity of the mark lists and of the lists handed to the accessor.
inline constexpr int32_t kMarkListCapacity = 10000;

class TVazCursor {
 public:
  // On relation rltn_idx of the session's catalog; `name` tags the
  // accessor. No filter, an empty mark list. The session is normally a
  // TVazLocalSession; any local session with a TVazCatalog serves.
  TVazCursor(int16_t table_hdl, IVazLocalSession* session, TVazRltnIdx rltn_idx, const std::u16string& name);
  // Same session and relation as `source`, an accessor cloned from its own,
  // its base relations, an empty mark list and no filter.
  TVazCursor(int16_t table_hdl, const TVazCursor& source);
  virtual ~TVazCursor();
  TVazCursor(const TVazCursor&) = delete;
  TVazCursor& operator=(const TVazCursor&) = delete;

  // Stores the cursor in the lowest free entry of the handle table (the
  // caller holds the table's lock): its handle, 0 when all are taken.
  int16_t RegisterHandle();
  void UnregisterHandle();

  // ---- life ------------------------------------------------------------------------
  // No filter; the selection is built (raises EVazEngine when the order
  // text finds no index).
  virtual void Open();
  // Cancels a change under way; the filters and the marks are cleared.
  virtual void Close();
  // With check_net the relations take in what other sessions changed. 1
  // when the cursor's lists had to be collected again, else 0.
  int16_t Refresh(bool check_net);
  void CheckModifications();

  // ---- editing (cursor_editing.cpp) ---------------------------------------------------
  virtual int16_t Append();
  virtual int16_t AppendDuplicate();
  // A new record whose link columns take the values of the current record
  // of the cursor of primary_hdl when the catalog links the two relations.
  virtual int16_t AppendLinked(int16_t primary_hdl);
  // A new record whose id index key columns take the key text id_info.
  virtual int16_t AppendWithIdInfo(std::u16string_view id_info);
  virtual int16_t AppendConfirm();
  virtual int16_t AppendCancel();
  virtual int16_t Edit();
  virtual int16_t EditConfirm();
  virtual int16_t EditCancel();
  virtual int16_t DeleteRecord();
  // Writes the text into the column named `field_name` of `record` (nil:
  // the accessor's record) and computes the calculated columns.
  int16_t SetFieldAsString(void* record, std::u16string_view field_name, std::string_view s);
  int16_t SetFieldAsStringW(void* record, std::u16string_view field_name, std::u16string_view s);
  // Blob transfers; the size for InitGetBlob.
  int16_t InitSetBlob(int16_t field_no, int32_t size);
  int16_t SetBlobChunk(int32_t start, int32_t size, const void* blob);
  int16_t DoneSetBlob();
  int16_t SetBlob(int16_t field_no, const void* blob, int32_t size);
  int32_t InitGetBlob(int16_t field_no, int32_t max_size, int16_t& blob_type);
  int16_t GetBlobChunk(int32_t start, int32_t size, void* blob);
  int16_t PerformGetBlob(void* blob, int32_t size);
  int16_t DoneGetBlob();

  // ---- navigation ---------------------------------------------------------------------
  int16_t First();
  int16_t Last();
  int16_t Next() { return MoveBy(1); }
  // A walk moves here at every step: the accessor's answer mapped in place.
  int16_t MoveBy(int32_t delta) {
    const int16_t r = delta == 1 ? FAccessor->Next() : FAccessor->MoveBy(delta);
    if (r == 0) return 0;
    return r == kIfcNotInThisContext ? kIfcRecordDoesNotExist : kIfcReadError;
  }
  // The record number when it lies in the view; -11 (position kept) else.
  int32_t SetRecordNo(int32_t record_no);
  int32_t SetSequenceNo(int32_t sequence_no);
  int32_t GetSequenceNo() { return FAccessor->GetSequenceNo(); }
  bool IsSequenced() const { return FAccessor->IsSequenced(); }
  int32_t GetPhysicalRecordNo() const { return FAccessor->RecordNo(); }

  // ---- description --------------------------------------------------------------------
  int32_t GetCountFields() const;
  int32_t GetRecordSize() const;
  int16_t GetFieldSpec(int16_t field_no, TVazFieldSpec& field_spec) const;
  int16_t GetBaseField(int16_t field_no, std::u16string& table_name, std::u16string& column_name) const;
  // The column's type; -10 outside the columns.
  int16_t GetDataType(int16_t field_no) const;
  int32_t GetEnumValue(int16_t field_no, std::u16string_view enum_str) const;
  std::u16string GetFieldName(int16_t field_no) const;
  std::u16string GetPhysicalColumnName(int16_t field_no) const;
  int16_t GetLinkInfo(int16_t field_no, int32_t record_id, std::u16string& str) const;
  int32_t FindLinkedRecordId(int16_t field_no, std::u16string_view id_info, int16_t& match_kind) const;
  const TVazRltnIdxSet& GetBrowseFiles() const { return TableBrowseFiles; }
  bool CanModify() const;
  bool IsEditingRecord(TVazRltnIdx rltn_idx, int32_t record_no) const;
  bool RecordFieldsEqual(const void*, const void*) const { return false; }

  // ---- record transfer ----------------------------------------------------------------
  const void* GetRecordPtr() { return FAccessor->RecordPtr(); }
  // While a record is changed, a memo or blob column that waits to be
  // written shows block -1 in the copy.
  int16_t GetRecord(void* record) { return GetRecord(record, GetRecordSize()); }
  // The same with the record's size as GetRecordSize answered it. A walk
  // fetches here at every step: a browsed record is the copy alone, inline.
  int16_t GetRecord(void* record, int32_t record_size) {
    FAccessor->CopyCurrentRecord(record, static_cast<size_t>(record_size));
    if (FAccessor->EditState() != esBrowse) MarkPendingBlobs(record);
    return 0;
  }
  // Whether the first record_size bytes of held are what GetRecord would
  // hand out now, on a record just taken into an edit: a caller holding
  // them need not fetch the record again.
  bool HoldsEditedRecord(const void* held, int32_t record_size);
  // Negative blocks in the caller's record are cleared.
  int16_t SetRecord(const void* record);
  int16_t GetRecordField(const void* record, int16_t field_no, int16_t data_type, void* buffer, int32_t buffer_length,
                         int16_t& indicator);

  // ---- sharing the position -----------------------------------------------------------
  // Takes over the position of the catalog's accessor of the relation.
  void AttachTable();
  // The set's accessor of the relation takes over the cursor's position.
  void RestoreTable(TVazAccessorSet& accessor_set);

  // ---- order and ranges (cursor_order.cpp) ------------------------------------------
  int16_t SetIndex(const std::u16string& index_name, bool reverse);
  // Nil: record-number order.
  int16_t SetSortOrder(const std::u16string* sort_order);
  // "Nummer" (or empty), "Markierung" (needs switch_marks) or an index name.
  int16_t SetAccess(const std::u16string& name, bool switch_marks);
  // The key columns of the two records bound the current index order; a
  // count <= 0 stands for every level.
  int16_t SetUserRange(const void* range_lower, const void* range_upper, int32_t field_count_start,
                       int32_t field_count_end);
  int16_t ClearUserRange();

  // ---- filters and marks (cursor_filters.cpp) -----------------------------------------
  // A condition text (nil: none) as filter. Bits 0..3 of the mode: 1
  // static filter, 3 / 6 / 7 remove matching records from / keep only them
  // in / add them to the marks (with background only), 15 incremental
  // filter; 16 case-insensitive, 32 wildcards, 64 local formats. With
  // background the filter is prepared as the pending one. A text that does
  // not compile raises EVazEngine, and nothing changes.
  void SetUserSqlFilter(const std::u16string* filter_expression, TVazExpressionSyntax syntax, int16_t mode,
                        bool background);
  // A full-text word filter over the relation's first full-text index,
  // pending (background) or active at once. Mode 6 keeps the filter's
  // condition, so a record must hold the words and meet the condition;
  // any other mode filters by the words alone.
  void SetWordFilter(const std::u16string& filter, int16_t mode, bool background);
  int16_t ActivateFilter();
  void DeactivateFilter();
  // Raises EVazEngine 19 outside the relation's record numbers.
  void AddMark(int32_t record_no);
  void RemoveMark(int32_t record_no);
  int16_t ToggleMark(int32_t record_no);
  int16_t Unmark();
  void ClearMarks();
  bool IsMarked(int32_t record_no) const;
  int32_t CountMarks() const { return FUserBookmarks->Count(); }
  void GetMarks(TVazBookmarkList& bookmarks) const;
  int32_t GetMarks(int32_t* buffer) const;
  int16_t SortMarks(const std::u16string* sort_order);
  void ExchangeMarks(TVazAccessor& accessor);
  int16_t GotoMark(int32_t delta, bool restart);
  int16_t DeleteMarkedRecords(const TVazCursorProgressFunc& progress_func, int32_t transaction);

  // ---- locate, search and replace (cursor_locate.cpp) ------------------------------------
  // The first record of the view that satisfies the condition: 1 found
  // (and with bits 0..3 of the mode 5 the cursor stands on it), 0 none,
  // -44 when the condition fails (the engine error recorded).
  int16_t Locate(const std::u16string& filter_expression, TVazExpressionSyntax syntax, int16_t mode);
  // Runs the RuzurAZ statements on every record satisfying the RuzurAZ
  // condition (every record without one) under the relation's write lock;
  // the number of records visited. Raises EVazEngine 9999 on a failed
  // lock, edit or post (the reason recorded).
  int32_t SearchAndReplace(const std::u16string& condition_text, const std::u16string& replacement_text,
                           const TVazCursorProgressFunc& progress_func, int32_t transaction);
  // The relation's GetIndexNo of the name. A cursor searching by one index
  // again and again keeps the number it found with the index file there,
  // and asks the relation again only when the name or that file changed.
  int16_t IndexNoOf(std::u16string_view index_name);

  // ---- master-detail links (cursor_links.cpp) ---------------------------------------------
  // Makes the cursor the detail of the cursor of parent_hdl on its record
  // parent_rec_no (parent_hdl 0: no master), linked by the link text
  // (empty: the catalog's links) and sorted by sort_by; rebuilt at once.
  // 0, or the negated engine message code.
  int16_t SetLink(int16_t parent_hdl, int32_t parent_rec_no, const std::u16string& static_link,
                  const std::u16string& sort_by);
  int16_t ParentTableHdl() const { return FParentTableHdl; }

  // ---- export (cursor_export.cpp) --------------------------------------------------------
  // Appends one record to `destination` per record of the view (mode 1),
  // target column i + 1 from source column source_columns[i] (<= 0: left
  // at its default). The count, or the first failure.
  int32_t ExportInto(TVazAccessor& destination, int32_t selection, const TColumnList& source_columns, int16_t mode,
                     int32_t transaction, const TVazCursorProgressFunc& progress_func);

  // The local session's user-break flag CtrlU (a session of another kind:
  // the cursor's own): another thread sets it to stop an export.
  std::atomic<bool>& CancelFlag();
  // Whether that flag is set, asking the local session's user-break hook
  // first (Ctrl+U sets the flag).
  bool BreakRequested();

  // ---- properties -----------------------------------------------------------------------
  IVazLocalSession* Session() const { return FSession; }
  TVazCatalog& Catalog() const;
  TVazRelation* Relation() const;
  TVazAccessor& Accessor() const { return *FAccessor; }
  TVazRltnIdx RltnIdx() const { return FRltnIdx; }
  int16_t DFNo() const { return FDFNo; }
  int16_t TableHdl() const { return FTableHdl; }
  int16_t PrimHdl() const { return FPrimaryTableHdl; }
  int32_t RecordSize() const { return GetRecordSize(); }
  int32_t RecordCount() { return FAccessor->RecordCount(); }
  int32_t RowCount() { return FAccessor->RecordCount(); }
  int32_t RecordNo() const { return FAccessor->RecordNo(); }
  TVazFilterKind ActiveFilterKind() const { return FActiveFilterKind; }
  TVazFilterKind UserFilterKind() const { return FUserFilterKind; }
  const TVazRltnIdxSet& BaseFiles() const { return FBaseFiles; }
  const TVazTableCallback& OnChangeProc() const { return FOnChangeProc; }
  void SetOnChangeProc(TVazTableCallback proc) { FOnChangeProc = std::move(proc); }
  const std::u16string& Sorting() const { return FSorting; }
  const TVazBookmarkList& Marks() const { return *FUserBookmarks; }

  // ---- listener handlers --------------------------------------------------------------
  void RecordDeleted(TVazAccessor* sender, int32_t deleted_record_no, int32_t moved_record_no);
  void RelationChanged() { FDirtyFlag = true; }
  void RelationEmptied() { FUserBookmarks->Clear(); }

  // Level i of target_levels in the target's record takes the value of
  // level i of source_levels in the source's current record.
  static void CopyLinkValues(TVazAccessor& source, const TVazSortDef& source_levels, TVazAccessor& target,
                             const TVazSortDef& target_levels);

 protected:
  // The selection built again from order, filters and range; the record
  // that was current stays current when it can.
  void Rebuild();

 private:
  void HookAccessor();
  // -10 unless 1 <= field_no <= the column count.
  bool IsValidField(int16_t field_no) const;

  // Filters (cursor_filters.cpp).
  void FilterSwitch(TVazFilterKind kind, std::unique_ptr<TVazCondition> condition, bool save_active,
                    std::unique_ptr<TVazBookmarkList> list, const TVazColumnNoList& word_filter_columns,
                    const std::u16string& word_filter);
  void ClearUserFilter();
  // A condition on the catalog's accessor of the relation (on the cursor's
  // own for operation 15) prepared with the mode's options.
  std::unique_ptr<TVazCondition> MakeFilterCondition(const std::u16string& text, TVazExpressionSyntax syntax,
                                                     int16_t mode, TVazPrepareOptions options);
  // The options of the mode's bits 4..6; 64 gives native wildcards too
  // when asked.
  static TVazPrepareOptions FilterOptions(int16_t mode, bool native_jokers);
  // Operations 3, 6 and 7 on the marks.
  void ApplyToMarks(int16_t operation, TVazCondition& condition);
  // A pending incremental filter becomes the pending static list of the
  // records that pass it.
  void PendingIncrementalToList();
  // Fills the list with the condition's records (or keeps only those when
  // `from` gives the list to start with), then applies the word filter.
  void CollectList(TVazBookmarkList& list, const TVazBookmarkList* from, TVazCondition* condition,
                   const std::u16string& word_filter, const TVazColumnNoList& columns);
  // Within a detail's link list (the accessor's list) the filters narrow
  // it; otherwise the lists are filled anew.
  void CollectUserList(bool within_link = false);
  void CollectActiveList(bool within_link = false);
  TVazAccessor& SharedAccessor() const;
  // Fills (kFtApplySet) or intersects (kFtApplyIntersect) the list with the
  // word filter's hits; nothing for an empty text.
  void ApplyWordFilter(TVazBookmarkList& list, int32_t mode, const std::u16string& word_filter,
                       const TVazColumnNoList& columns);
  void SortList(TVazBookmarkList& list);
  // The columns of the relation's first full-text index at level 6.
  TVazColumnNoList WordFilterColumns() const;
  // The accessor's order from the order text (record order without one):
  // an index that sorts so (an existing one first when exact_first), made
  // when there is none; EVazEngine 6 when none can be had.
  void SetOrderFromSorting(bool exact_first);
  // The user's range on the accessor while its order is the range's index
  // (else none); where the accessor stands is left to the caller.
  void ApplyUserRange();
  // Every slot of the number leaves the mark list.
  void RemoveFromMarks(int32_t record_no);

  // List upkeep after a post (cursor_editing.cpp). A record edited whose
  // key in the order of the lists stayed as it was (key_before: its key
  // as the edit read it, nil when unknown) keeps its place in them.
  void KeepListsAfterPost(bool appending, TVazSortNo order_no, const TVazLongIndexInfo* key_before);
  // The index that keeps the cursor's order, or -1 (none, or no order).
  TVazSortNo SortingIndexNo();
  // Whether a post's list upkeep keeps a list in the order of an index.
  bool KeepsListInOrder() const { return FUserFilterKind == tfkStatic || FActiveFilterKind == tfkStatic; }
  // The key in the order of index order_no of the record being edited as
  // the edit read it, in FKeysOfPost[0]; false when it cannot be told.
  bool KeyBeforePost(TVazSortNo order_no);
  // Whether the current record, posted, still has key_before in the order
  // of index order_no.
  bool KeyKeptByPost(TVazSortNo order_no, const TVazLongIndexInfo& key_before);
  void PutIntoList(TVazBookmarkList& list, int32_t record_no, bool appending, TVazSortNo order_no, bool key_kept);
  // Takes the edited record out of the list; with `move` the accessor goes
  // to the next listed record (the previous at the end, else before the
  // first).
  void TakeOutOfList(TVazBookmarkList& list, int32_t record_no, bool move);

  // Links (cursor_links.cpp).
  int16_t MakeLink(int16_t parent_hdl, int32_t parent_rec_no, const std::u16string& index_specification,
                   const std::u16string& static_link);
  int16_t AddRelationColumnLinks(TVazRelation* relation, const std::u16string& column_text);
  // 0, or the error of a read lock that could not be taken: the list then
  // stays empty.
  int16_t BuildLinkList(TVazCursor& master, TVazRltnIdx master_idx, int32_t parent_rec_no,
                        const std::u16string& index_specification, const std::vector<TVazLinkLevel>& path);
  // The way down from the master in the link model as it stands.
  std::vector<TVazLinkLevel> LinkPath(TVazRltnIdx master_idx);
  // The detail's list (or its order without a link parent) by the way that
  // FLinkWork holds: 0 or the error of BuildLinkList.
  int16_t FollowLinkPath(TVazCursor& master, int16_t parent_hdl, int32_t parent_rec_no,
                         const std::u16string& index_specification);
  int16_t ConfirmPost(TVazEditState state);
  // GetRecord's part while a record is changed: the memo and blob columns
  // of the copy that wait to be written show block -1.
  void MarkPendingBlobs(void* record);
  // Finds the column by name (case-sensitive) and lets `write` store the
  // text into the record (nil: the accessor's); then the calculated columns.
  int16_t WriteFieldText(void* record, std::u16string_view field_name,
                         const std::function<void(TVazRelation&, void*, int16_t)>& write);

  IVazLocalSession* FSession;
  // The session's catalog as Catalog() last found it, with the catalog it
  // was cast from: the cast is made again only for another catalog.
  mutable IVazCatalog* FCatalogSeen = nullptr;
  mutable TVazCatalog* FCatalog = nullptr;
  TVazRltnIdx FRltnIdx;
  int16_t FDFNo = 0;
  std::unique_ptr<TVazAccessor> FAccessor;
  TVazTableCallback FOnChangeProc;
  bool FDirtyFlag = false;
  int16_t FTableHdl;
  int16_t FParentTableHdl = 0;
  int16_t FPrimaryTableHdl = 0;
  int32_t FParentRecNo = 0;
  std::u16string FStaticLink;
  std::u16string FSorting;
  TVazFilterKind FActiveFilterKind = tfkNone;
  std::unique_ptr<TVazCondition> FActiveCondition;
  std::unique_ptr<TVazCondition> FUserCondition;
  std::u16string FActiveWordFilter;
  TVazColumnNoList FActiveWordFilterColumns;
  TVazFilterKind FUserFilterKind = tfkNone;
  std::u16string FUserWordFilter;
  TVazColumnNoList FUserWordFilterColumns;
  std::unique_ptr<TVazBookmarkList> FUserBookmarks;
  std::unique_ptr<TVazLongIndexInfo> FUserRangeLower = std::make_unique<TVazLongIndexInfo>();
  std::unique_ptr<TVazLongIndexInfo> FUserRangeUpper = std::make_unique<TVazLongIndexInfo>();
  // The index the range was made for: it bounds no other order.
  TVazIndexNo FUserRangeIndexNo = kNoIndexNo;
  TVazRltnIdxSet TableSelFiles{};
  TVazRltnIdxSet TableBrowseFiles{};
  TVazRltnIdxSet FBaseFiles{};
  bool IsRelTable = false;
  TVazRltnIdxSet LockedFiles{};
  // The break flag when the session is no TVazLocalSession.
  std::atomic<bool> FOwnCancel{false};
  // Made by the first link list and kept; declared after FAccessor, so
  // that it goes first.
  std::unique_ptr<TVazLinkWork> FLinkWork;
  // The keys of a record edited before and after its post, made by the
  // first post that keeps a list in order.
  std::unique_ptr<TVazLongIndexInfo> FKeysOfPost[2];
  // The last index IndexNoOf found.
  struct TFoundIndex {
    std::u16string Sought;
    TVazRelation* Relation = nullptr;
    int16_t No = -1;
    const TVazIndexFile* File = nullptr;
    std::u16string FileName;
  } FFoundIndex;
};

}  // namespace vaz
