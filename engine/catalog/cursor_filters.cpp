// The cursor's filters, its rebuild and its marks.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/interface_codes.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/base_table.h"
#include "engine/storage/fulltext_result.h"

namespace vaz {
namespace {

constexpr int16_t kErrNoSuitableIndex = 6;
constexpr int16_t kErrRecordNotFound = 19;
constexpr int16_t kErrInternal = 9999;

std::unique_ptr<TVazBookmarkList> NewList() { return std::make_unique<TVazBookmarkList>(kMarkListCapacity); }

}  // namespace

// ---- the order text -----------------------------------------------------------------------------

void TVazCursor::SetOrderFromSorting(bool exact_first) {
  if (FSorting.empty()) {
    FAccessor->SetAccess(kRecordNoAccessId, false);
    return;
  }
  TVazRelation* relation = Relation();
  bool reverse = false;
  TVazSortNo index_no = -1;
  if (exact_first) index_no = relation->FindIndex(FSorting, static_cast<TVazIndexFindOptions>(1u << tifoExact), reverse);
  if (index_no < 0) index_no = relation->FindIndex(FSorting, static_cast<TVazIndexFindOptions>(1u << tifoCreate), reverse);
  if (index_no < 0) throw EVazEngine(kErrNoSuitableIndex, FSorting);
  FAccessor->SetAccess(index_no, reverse);
}

void TVazCursor::ApplyUserRange() {
  if (FUserRangeLower->DateiVerweis > 0 && FAccessor->AccessType() == tatIndex &&
      FAccessor->CurrentIndexNo() == FUserRangeIndexNo)
    FAccessor->SetRange(FUserRangeIndexNo, FUserRangeLower.get(), FUserRangeUpper.get());
  else
    FAccessor->ClearRange();
  FAccessor->First();
}

// ---- collecting lists ---------------------------------------------------------------------------

TVazColumnNoList TVazCursor::WordFilterColumns() const {
  const auto* table = dynamic_cast<const TVazBaseTable*>(Relation());
  if (table == nullptr || table->Level() < 6) return {};
  const TVazFulltextIndex* index = table->GetFullTextIndex(1);
  return index != nullptr ? index->Columns : TVazColumnNoList{};
}

void TVazCursor::ApplyWordFilter(TVazBookmarkList& list, int32_t mode, const std::u16string& word_filter,
                                 const TVazColumnNoList& columns) {
  if (word_filter.empty()) return;
  TVazRelation* relation = Relation();
  // B+ tables number their records by id: the hit set spans the highest
  // number, not the count.
  TVazFulltextResult hits(std::max(relation->HighestRecordNo(), 0));
  if (relation->SearchFullText(columns, word_filter, hits, 0, nullptr) < 0) throw EVazEngine(kErrInternal, FormatArgs{});
  hits.ApplyToBookmarks(list, mode);
}

void TVazCursor::SortList(TVazBookmarkList& list) {
  if (FSorting.empty())
    list.Sort();
  else
    Relation()->SortBookmarks(FSorting, list);
}

void TVazCursor::CollectUserList() {
  if (FUserFilterKind != tfkStatic) return;
  FUserBookmarks->Clear();
  ApplyWordFilter(*FUserBookmarks, kFtApplySet, FUserWordFilter, FUserWordFilterColumns);
  SortList(*FUserBookmarks);
}

void TVazCursor::CollectActiveList() {
  if (FActiveFilterKind != tfkStatic) return;
  TVazBookmarkList& list = FAccessor->Bookmarks();
  list.Clear();
  ApplyWordFilter(list, kFtApplySet, FActiveWordFilter, FActiveWordFilterColumns);
  SortList(list);
  FAccessor->BookmarksChanged();
}

// ---- the filter switch ----------------------------------------------------------------------------

void TVazCursor::ClearUserFilter() {
  FUserFilterKind = tfkNone;
  FUserBookmarks->Clear();
  FUserWordFilter.clear();
  FUserWordFilterColumns.clear();
}

void TVazCursor::FilterSwitch(TVazFilterKind kind, bool save_active, std::unique_ptr<TVazBookmarkList> list,
                              const TVazColumnNoList& word_filter_columns, const std::u16string& word_filter) {
  if (save_active) {
    ClearUserFilter();
    FUserFilterKind = FActiveFilterKind;
    if (FActiveFilterKind == tfkStatic) {
      FUserWordFilter = FActiveWordFilter;
      FUserWordFilterColumns = FActiveWordFilterColumns;
    } else if (FActiveFilterKind == tfkIncremental) {
      FAccessor->SetFilter(nullptr);
    }
    FUserBookmarks = FAccessor->ExchangeBookmarks(NewList());
  }
  if (kind == tfkNone || kind == tfkIncremental) {
    SetOrderFromSorting(false);
  } else {
    FAccessor->SetBookmarks(list != nullptr ? std::move(list) : NewList());
    FAccessor->SetAccess(kBookmarkAccessId, false);
  }
  FActiveFilterKind = kind;
  if (kind == tfkStatic) {
    FActiveWordFilter = word_filter;
    FActiveWordFilterColumns = word_filter_columns;
  } else {
    FActiveWordFilter.clear();
    FActiveWordFilterColumns.clear();
  }
}

int16_t TVazCursor::ActivateFilter() {
  std::unique_ptr<TVazBookmarkList> list;
  if (FUserFilterKind == tfkStatic || FUserFilterKind == tfkBookmarks) list = std::exchange(FUserBookmarks, NewList());
  FilterSwitch(FUserFilterKind, false, std::move(list), FUserWordFilterColumns, FUserWordFilter);
  FUserFilterKind = tfkNone;
  FUserWordFilter.clear();
  FUserWordFilterColumns.clear();
  return 0;
}

void TVazCursor::DeactivateFilter() {
  FilterSwitch(tfkNone, true, nullptr, {}, {});
  if (FParentTableHdl > 0) Rebuild();
}

void TVazCursor::SetWordFilter(const std::u16string& filter, int16_t, bool background) {
  if (background) {
    FUserFilterKind = tfkStatic;
    FUserWordFilter = filter;
    FUserWordFilterColumns = WordFilterColumns();
    CollectUserList();
    return;
  }
  FActiveFilterKind = tfkStatic;
  FActiveWordFilter = filter;
  FActiveWordFilterColumns = WordFilterColumns();
  CollectActiveList();
  // An active static filter is walked as a list, or it would not be in
  // force until the next rebuild.
  if (FAccessor->AccessType() != tatBookmarks) FAccessor->SetAccess(kBookmarkAccessId, false);
}

// ---- the rebuild ------------------------------------------------------------------------------------

void TVazCursor::Rebuild() {
  const int32_t was = FAccessor->RecordNo();
  // A list of marks in force is the cursor's selection, not something to
  // compute again: it survives the rebuild.
  std::unique_ptr<TVazBookmarkList> kept;
  if (FActiveFilterKind == tfkBookmarks) kept = FAccessor->ExchangeBookmarks(NewList());
  FAccessor->Reset();
  if (FUserFilterKind == tfkStatic) CollectUserList();
  if (FActiveFilterKind == tfkStatic) {
    CollectActiveList();
    FAccessor->SetAccess(kBookmarkAccessId, false);
  } else if (kept != nullptr) {
    FAccessor->SetBookmarks(std::move(kept));
    FAccessor->SetAccess(kBookmarkAccessId, false);
  }
  if (!FSorting.empty() && FAccessor->AccessType() != tatBookmarks) SetOrderFromSorting(true);
  ApplyUserRange();
  if (was < 1) {
    FAccessor->ToBoT();
  } else if (FAccessor->GotoRecord(was) != 0 || !FAccessor->IsValidRecord()) {
    if (FAccessor->First() != 0) FAccessor->ToBoT();
  }
  FDirtyFlag = false;
}

// ---- marks ------------------------------------------------------------------------------------------

void TVazCursor::AddMark(int32_t record_no) {
  if (record_no < 1 || record_no > Relation()->HighestRecordNo())
    throw EVazEngine(kErrRecordNotFound, FormatArgs{FormatArg(record_no)});
  // A number listed twice would be deleted twice by DeleteMarkedRecords,
  // the second time hitting the record moved into its place.
  if (FUserBookmarks->Find(record_no) < 0) FUserBookmarks->Append(record_no);
  FUserFilterKind = tfkBookmarks;
}

void TVazCursor::RemoveMark(int32_t record_no) {
  RemoveFromMarks(record_no);
  FUserFilterKind = tfkBookmarks;
}

int16_t TVazCursor::ToggleMark(int32_t record_no) {
  if (FUserBookmarks->Find(record_no) >= 0)
    RemoveFromMarks(record_no);
  else
    FUserBookmarks->Append(record_no);
  return 0;
}

int16_t TVazCursor::Unmark() {
  FUserBookmarks->Clear();
  return 0;
}

void TVazCursor::ClearMarks() { FUserBookmarks->Clear(); }

bool TVazCursor::IsMarked(int32_t record_no) const {
  return record_no > 0 && FUserBookmarks->Find(record_no) >= 0;
}

void TVazCursor::GetMarks(TVazBookmarkList& bookmarks) const {
  bookmarks.Clear();
  for (int32_t slot = FUserBookmarks->FindFirst(); slot >= 0; slot = FUserBookmarks->FindNext(slot))
    bookmarks.Append(FUserBookmarks->GetItem(slot));
}

int32_t TVazCursor::GetMarks(int32_t* buffer) const {
  FUserBookmarks->WriteTo(buffer);
  return FUserBookmarks->Count();
}

int16_t TVazCursor::SortMarks(const std::u16string* sort_order) {
  if (sort_order == nullptr) {
    FUserBookmarks->Sort();
    return 0;
  }
  return Relation()->SortBookmarks(*sort_order, *FUserBookmarks) < 0 ? kIfcEngineError : 0;
}

void TVazCursor::ExchangeMarks(TVazAccessor& accessor) {
  FUserBookmarks = accessor.ExchangeBookmarks(std::move(FUserBookmarks));
}

int16_t TVazCursor::GotoMark(int32_t delta, bool restart) {
  if (FUserBookmarks->Count() == 0) return kIfcRecordDoesNotExist;
  TVazRelation* relation = Relation();
  if (relation->WaitRead() < 0) return kIfcTableAccessNotPossible;
  const bool backwards = delta < 0;
  int16_t r = 0;
  try {
    if (restart)
      r = backwards ? FAccessor->Last() : FAccessor->First();
    else
      r = backwards ? FAccessor->Prior() : FAccessor->Next();
    while (r == 0 && !IsMarked(FAccessor->RecordNo())) r = backwards ? FAccessor->Prior() : FAccessor->Next();
  } catch (...) {
    relation->EndRead();
    throw;
  }
  relation->EndRead();
  return r == 0 ? 1 : kIfcRecordDoesNotExist;
}

int16_t TVazCursor::DeleteMarkedRecords(const TVazCursorProgressFunc& progress_func, int32_t) {
  TVazRelation* relation = Relation();
  if (relation->RecordCount() < 0) return kIfcNotInThisContext;
  if (relation->WaitWrite() < 0) return kIfcTableAccessNotPossible;
  const int32_t count = FUserBookmarks->Count();
  const int32_t step = std::max(count / 100, 1);
  if (progress_func) progress_func(0, count);
  std::vector<uint8_t> record(static_cast<size_t>(relation->RecordSize()));
  int16_t result = 0;
  // Every deletion takes its number out of the marks (the listener), and a
  // record moved into the gap has its entry renamed to the gap: the first
  // live entry is always the next record to delete.
  for (int32_t counter = 1; counter <= count; ++counter) {
    const int32_t slot = FUserBookmarks->FindFirst();
    if (slot < 0) break;
    if (counter % step == 0 && progress_func && progress_func(counter, count) == 1) break;
    const int32_t record_no = FUserBookmarks->GetItem(slot);
    int16_t r = relation->ReadRecord(record_no, record.data());
    if (r >= 0) r = relation->DeleteRecord(record.data(), record_no);
    if (r < 0) {
      result = kIfcCannotDeleteRecord;
      break;
    }
  }
  relation->EndWrite();
  return result;
}

}  // namespace vaz
