// The cursor's edit operations, the upkeep of its record lists after a
// post, and its blob transfers.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/catalog/adl_model.h"
#include "engine/catalog/catalog.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/table_handles.h"
#include "engine/foundation/data_type.h"
#include "engine/catalog/interface_codes.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/sort_def.h"
#include "engine/storage/index_keys.h"

namespace vaz {
namespace {

constexpr TVazCalculationPurposes kAppendPurposes = PurposeSet(clpAppending) | PurposeSet(clpUpdating);
constexpr TVazCalculationPurposes kReplacePurposes = PurposeSet(clpUpdating);

}  // namespace

// The accessor reports failure as a negative number, which the cursor turns into an interface
// code. The new record waits in the accessor's buffer until AppendConfirm posts it or AppendCancel
// drops it.
int16_t TVazCursor::Append() { return FAccessor->Append() < 0 ? kIfcCannotWriteRecord : 0; }

int16_t TVazCursor::AppendDuplicate() { return FAccessor->AppendDuplicate() < 0 ? kIfcCannotWriteRecord : 0; }

// Starts a record and, when the primary's relation is this one's parent in the link model, copies
// the linking values from the primary's current record. If there is no such parent or no open link
// index, the record is still appended and the result is 0, just without those values.
int16_t TVazCursor::AppendLinked(int16_t primary_hdl) {
  if (FAccessor->Append() < 0) return kIfcCannotWriteRecord;
  TVazAdlModel& model = Catalog().AdlModel();
  const int32_t mark = model.MarkStaticLinks();
  const TVazRltnIdx saved_primary = model.PrimaryRltnIdx();
  if (!FStaticLink.empty()) model.AppendStaticLink(FStaticLink);
  TVazCursor* primary = GetTableCursor(primary_hdl);
  TVazRelation* relation = Relation();
  if (primary != nullptr && primary->RltnIdx() > 0) {
    // The link queries below are given only FRltnIdx, so the model must know the static link and
    // the primary before they are asked.
    model.SetPrimaryRltnIdx(primary->RltnIdx());
    const TVazIndexNo own_index_no = model.GetOwnLinkIndexNo(FRltnIdx);
    if (own_index_no != kNoIndexNo && relation->CheckIndexOpen(own_index_no, false) &&
        model.GetParentRltnIdx(FRltnIdx) == primary->RltnIdx()) {
      std::unique_ptr<TVazSortDef> own = model.GetOwnLinkIndexVector(FRltnIdx);
      std::unique_ptr<TVazSortDef> parent = model.GetParentLinkIndexVector(FRltnIdx);
      if (own != nullptr && parent != nullptr) CopyLinkValues(primary->Accessor(), *parent, *FAccessor, *own);
    }
  }
  // Runs once the link values are in the buffer, so formulas that use them see them, and before
  // ReleaseLinks, while the model still holds this cursor's links.
  relation->BerechneFormeln(FAccessor->RecordBuffer(), kAppendPurposes);
  // The catalog's model is shared: it is left as it was found.
  model.ReleaseLinks(mark);
  if (model.PrimaryRltnIdx() != saved_primary) model.SetPrimaryRltnIdx(saved_primary);
  return 0;
}

// The id text is parsed into an index entry by the definition of the id index, and the entry is
// then written into the record's columns. The formulas come last so that they can use those
// columns. Without an open id index nothing can be parsed.
int16_t TVazCursor::AppendWithIdInfo(std::u16string_view id_info) {
  if (FAccessor->Append() < 0) return kIfcCannotWriteRecord;
  TVazRelation* relation = Relation();
  const TVazSortDef* id_def = relation->OpenIndexDef(relation->IdIndexNo());
  if (id_def == nullptr) return kIfcEngineError;
  auto entry = std::make_unique<TVazLongIndexInfo>();
  if (relation->StringToIndex(*id_def, id_info, 1, u',', *entry) < 0) return kIfcEngineError;
  uint8_t* record = FAccessor->RecordBuffer();
  relation->WriteIndexInfo(*id_def, *entry, record);
  relation->BerechneFormeln(record, kAppendPurposes);
  return 0;
}

int16_t TVazCursor::AppendConfirm() { return ConfirmPost(esAppend); }

int16_t TVazCursor::EditConfirm() { return ConfirmPost(esEdit); }

// The common path of AppendConfirm and EditConfirm. A confirm of the wrong kind is refused before
// anything is written, and the record lists are touched only after the post has succeeded.
int16_t TVazCursor::ConfirmPost(TVazEditState state) {
  if (FAccessor->EditState() != state) return kIfcNotInEditMode;
  const bool appending = state == esAppend;
  const TVazSortNo order_no = KeepsListInOrder() ? SortingIndexNo() : TVazSortNo{-1};
  // The key of an edited record is taken before the post replaces the
  // record the edit read.
  const bool key_before = !appending && KeyBeforePost(order_no);
  if (FAccessor->Post() < 0) return kIfcCannotWriteRecord;
  KeepListsAfterPost(appending, order_no, key_before ? FKeysOfPost[0].get() : nullptr);
  // The post or the list upkeep can leave the accessor off a valid record. The moves are tried in
  // turn, each only when the one before gave a nonzero result, with the top of the view as the
  // last resort.
  if (!FAccessor->IsValidRecord() && FAccessor->Next() != 0 && FAccessor->Prior() != 0 && FAccessor->First() != 0)
    FAccessor->ToBoT();
  return 0;
}

int16_t TVazCursor::AppendCancel() {
  if (FAccessor->EditState() != esAppend) return kIfcNotInEditMode;
  FAccessor->Cancel();
  return 0;
}

int16_t TVazCursor::Edit() { return FAccessor->Edit() < 0 ? kIfcTableAccessNotPossible : 0; }

// Tells whether a caller's copy still equals the edit buffer. False can also mean that this was
// not decided: no copy, another record size, no edit running, or blobs still pending.
bool TVazCursor::HoldsEditedRecord(const void* held, int32_t record_size) {
  // An edit's copy is its work buffer as it is (GetRecord marks only the
  // memo and blob columns that wait to be written, and an edit just begun
  // has none).
  TVazAccessor& accessor = *FAccessor;
  if (held == nullptr || record_size != accessor.RecordSize() || accessor.EditState() != esEdit ||
      !accessor.PendingBlobs().empty())
    return false;
  return std::memcmp(held, accessor.RecordPtrExc(), static_cast<size_t>(record_size)) == 0;
}

int16_t TVazCursor::EditCancel() {
  FAccessor->Cancel();
  return 0;
}

int16_t TVazCursor::DeleteRecord() { return FAccessor->DeleteRecord() < 0 ? kIfcCannotDeleteRecord : 0; }

// ---- lists after a post ---------------------------------------------------------------------------

TVazSortNo TVazCursor::SortingIndexNo() {
  // Gives the index whose order the lists follow. A negative result means that there is no sorting
  // or no index was found for it, and the lists are then kept without key comparisons.
  if (FSorting.empty()) return -1;
  TVazRelation* relation = Relation();
  const auto options = static_cast<TVazIndexFindOptions>(1u << tifoNoReverse);
  bool reverse = false;
  // A link made in this order has worked its definition out already: the
  // order's text is not read again on every post into the link's list.
  const TVazSortDef* def = FLinkWork != nullptr ? FLinkWork->OrderDef.get() : nullptr;
  // The stored definition counts only while its text equals FSorting. Once the order has changed,
  // it would lead to the index of the old one.
  if (def != nullptr && !def->IsCalculated && FLinkWork->OrderSpecification == FSorting) {
    const TVazSortNo found = relation->FindIndex(*def, options, reverse);
    return found < 0 ? TVazSortNo{-1} : found;
  }
  return relation->FindIndex(FSorting, options, reverse);
}

namespace {

// Whether record_no stands in the list once.
bool ListedOnce(const TVazBookmarkList& list, int32_t record_no) {
  const int32_t slot = list.Find(record_no);
  if (slot < 0) return false;
  for (int32_t i = slot + 1; i < list.Size(); ++i)
    if (list.GetItem(i) == record_no) return false;
  return true;
}

bool IsIndexOrder(TVazSortNo order_no) { return order_no >= 0 && order_no != kNativeSortNo; }

}  // namespace

// The key comes from the stored record, not from the edit buffer, and goes into FKeysOfPost[0].
// The key objects are made on first use and kept for later posts. False means the old key is
// unknown, so PutIntoList takes the record out and inserts it anew.
bool TVazCursor::KeyBeforePost(TVazSortNo order_no) {
  if (!IsIndexOrder(order_no)) return false;
  const uint8_t* stored = FAccessor->StoredRecordOfEdit();
  TVazRelation* relation = Relation();
  const TVazSortDef* def = relation->OpenIndexDef(static_cast<TVazIndexNo>(order_no));
  if (stored == nullptr || def == nullptr) return false;
  for (std::unique_ptr<TVazLongIndexInfo>& key : FKeysOfPost)
    if (key == nullptr) key = NewIndexInfo();
  return relation->CalcIndexInfo(stored, *def, FAccessor->RecordNo(), *FKeysOfPost[0]) >= 0;
}

bool TVazCursor::KeyKeptByPost(TVazSortNo order_no, const TVazLongIndexInfo& key_before) {
  TVazRelation* relation = Relation();
  const TVazSortDef* def = relation->OpenIndexDef(static_cast<TVazIndexNo>(order_no));
  uint8_t* posted = nullptr;
  if (def == nullptr || FAccessor->LoadCurrentRecord(posted) < 0) return false;
  // This slot is filled already: a non-null old key means that KeyBeforePost ran and made both key
  // objects.
  TVazLongIndexInfo& key_after = *FKeysOfPost[1];
  return relation->CalcIndexInfo(posted, *def, FAccessor->RecordNo(), key_after) >= 0 &&
         relation->IsSameIndexKey(key_before.Key, key_after.Key, *def);
}

void TVazCursor::PutIntoList(TVazBookmarkList& list, int32_t record_no, bool appending, TVazSortNo order_no,
                             bool key_kept) {
  // In an index order, a record whose key changed must leave its old place before it is inserted.
  // With records 4, 9, 7 in key order, an edit that gives 9 the smallest key yields 9, 4, 7. All
  // entries of the number are removed first, so a single one remains afterwards.
  if (IsIndexOrder(order_no)) {
    if (!appending) {
      // With its key as it was, the record stands where the order puts it.
      if (key_kept && ListedOnce(list, record_no)) return;
      while (list.Find(record_no) >= 0) list.Delete(record_no);
    }
    Relation()->InsertRecordIntoBookmarks(record_no, list, static_cast<TVazIndexNo>(order_no));
  } else if (appending || list.Find(record_no) < 0) {
    // Without an index order the places are left alone: an edited record already listed stays
    // where it is, and one that newly passes the filter goes to the end.
    list.Append(record_no);
  }
}

void TVazCursor::TakeOutOfList(TVazBookmarkList& list, int32_t record_no, bool move) {
  const int32_t slot = list.Find(record_no);
  if (slot < 0) return;
  // The neighbour's number is read before DeleteAt, while its slot is still known. When move is
  // set, taking 8 out of {5, 8, 3} puts the cursor on 3, and taking 3 out puts it on 8. With no
  // neighbour it goes to the top.
  int32_t neighbour = list.FindNext(slot);
  if (neighbour < 0) neighbour = list.FindPrev(slot);
  const int32_t neighbour_no = neighbour >= 0 ? list.GetItem(neighbour) : 0;
  list.DeleteAt(slot);
  if (!move) return;
  if (neighbour_no > 0 && FAccessor->GotoRecord(neighbour_no) == 0) return;
  FAccessor->ToBoT();
}

void TVazCursor::KeepListsAfterPost(bool appending, TVazSortNo order_no, const TVazLongIndexInfo* key_before) {
  // Taken once at the start, because TakeOutOfList may move the accessor to another record.
  const int32_t record_no = FAccessor->RecordNo();
  if (record_no < 1) return;
  // Whether the posted record kept its key, found out once for both lists.
  std::optional<bool> key_kept;
  auto kept = [&] {
    if (!key_kept) key_kept = key_before != nullptr && KeyKeptByPost(order_no, *key_before);
    return *key_kept;
  };
  // The conditions were prepared on the catalog's accessor of the relation:
  // it is put on the posted record once, for both of them.
  bool on_record = false;
  auto passes = [&](TVazCondition& condition) {
    if (!on_record) {
      SharedAccessor().TakeOver(*FAccessor, tomIgnore);
      on_record = true;
    }
    return condition.Evaluate();
  };
  // The pending filter's list comes first and is changed without moving the cursor, which does not
  // walk it. The active list comes second because removing the record there moves the accessor,
  // while kept() and passes() need it on the posted record.
  if (FUserFilterKind == tfkStatic) {
    if (FUserCondition == nullptr || passes(*FUserCondition))
      PutIntoList(*FUserBookmarks, record_no, appending, order_no, !appending && kept());
    else if (!appending)
      TakeOutOfList(*FUserBookmarks, record_no, false);
  } else if (FUserFilterKind == tfkBookmarks && appending) {
    FUserBookmarks->Append(record_no);
  }
  if (FActiveFilterKind == tfkStatic) {
    TVazBookmarkList& list = FAccessor->Bookmarks();
    if (FActiveCondition != nullptr && !passes(*FActiveCondition)) {
      if (!appending) TakeOutOfList(list, record_no, true);
    } else {
      PutIntoList(list, record_no, appending, order_no, !appending && kept());
    }
    FAccessor->BookmarksChanged();
  } else if (FActiveFilterKind == tfkBookmarks && appending) {
    FAccessor->Bookmarks().Append(record_no);
    FAccessor->BookmarksChanged();
  }
}

// ---- writing by column name -----------------------------------------------------------------------

int16_t TVazCursor::WriteFieldText(void* record, std::u16string_view field_name,
                                   const std::function<void(TVazRelation&, void*, int16_t)>& write) {
  // The formulas run after the value is stored, so calculated columns follow it. A null record
  // means the accessor's own buffer. The callback is finished before this returns, which is why
  // the setters below may capture a string view.
  TVazRelation* relation = Relation();
  const int16_t field_no = relation->FindColumn(field_name, true);
  if (field_no < 1) return kIfcUnknownColumn;
  void* rec = record != nullptr ? record : FAccessor->RecordBuffer();
  write(*relation, rec, field_no);
  relation->BerechneFormeln(rec, kReplacePurposes);
  return 0;
}

int16_t TVazCursor::SetFieldAsString(void* record, std::u16string_view field_name, std::string_view s) {
  return WriteFieldText(record, field_name, [s](TVazRelation& relation, void* rec, int16_t field_no) {
    relation.SetAsStringA(rec, field_no, false, s);
  });
}

int16_t TVazCursor::SetFieldAsStringW(void* record, std::u16string_view field_name, std::u16string_view s) {
  return WriteFieldText(record, field_name, [s](TVazRelation& relation, void* rec, int16_t field_no) {
    relation.SetAsStringW(rec, field_no, false, s);
  });
}

// ---- blob transfers ---------------------------------------------------------------------------------

int16_t TVazCursor::InitSetBlob(int16_t field_no, int32_t size) {
  // A transfer is opened here, filled by SetBlobChunk and closed by DoneSetBlob. It needs a
  // running append or edit and a memo, wide memo or blob column.
  if (!IsValidField(field_no)) return kIfcUnknownColumn;
  if (FAccessor->EditState() == esBrowse) return kIfcNotInEditMode;
  const int16_t type = Relation()->GetDataType(field_no);
  // Wide text takes two bytes per unit, so the byte size must be even: 8 passes, 7 is refused with
  // the same code as an unsuitable column.
  if (type == ctWideMemo && size % 2 != 0) return kIfcUnknownColumn;
  if (type != ctMemo && type != ctBlob && type != ctWideMemo) return kIfcUnknownColumn;
  return FAccessor->InitSetBlob(field_no, size) < 0 ? kIfcEngineError : 0;
}

int16_t TVazCursor::SetBlobChunk(int32_t start, int32_t size, const void* blob) {
  return FAccessor->SetBlobChunk(start, size, blob) < 0 ? kIfcEngineError : 0;
}

int16_t TVazCursor::DoneSetBlob() {
  FAccessor->DoneSetBlob();
  return 0;
}

int16_t TVazCursor::SetBlob(int16_t field_no, const void* blob, int32_t size) {
  int16_t r = InitSetBlob(field_no, size);
  // The transfer is closed even when the chunk failed, and r still carries the chunk's result. A
  // size below 1 has no chunk to send.
  if (r == 0 && size >= 1) {
    r = SetBlobChunk(0, size, blob);
    DoneSetBlob();
  }
  return r;
}

int32_t TVazCursor::InitGetBlob(int16_t field_no, int32_t max_size, int16_t& blob_type) {
  if (!IsValidField(field_no)) return kIfcUnknownColumn;
  const int32_t size = FAccessor->InitGetBlob(field_no, max_size, blob_type);
  return size < 0 ? kIfcEngineError : size;
}

int16_t TVazCursor::GetBlobChunk(int32_t start, int32_t size, void* blob) {
  return FAccessor->GetBlobChunk(start, size, blob) < 0 ? kIfcEngineError : 0;
}

int16_t TVazCursor::PerformGetBlob(void* blob, int32_t size) {
  // InitGetBlob must have come before. The transfer is closed whether or not the read succeeded,
  // and r keeps the outcome.
  const int16_t r = GetBlobChunk(0, size, blob);
  DoneGetBlob();
  return r;
}

int16_t TVazCursor::DoneGetBlob() {
  FAccessor->DoneGetBlob();
  return 0;
}

}  // namespace vaz
