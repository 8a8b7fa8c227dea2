// The cursor's filters, its rebuild and its marks.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/interface_codes.h"
#include "engine/catalog/local_session.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/base_table.h"
#include "engine/storage/fulltext_result.h"

namespace vaz {
namespace {

constexpr int16_t kErrNoSuitableIndex = 6;
constexpr int16_t kErrInvalidCondition = 7;
constexpr int16_t kErrTableNotOpen = 88;
constexpr int16_t kErrRecordNotFound = 19;
constexpr int16_t kErrInternal = 9999;

// The filter mode: the operation in bits 0..3, then the options.
constexpr int16_t kModeOperation = 0x0F;
// Options are single bits above the operation and can be combined. Mode 49 is 32 + 16 + 1: masked
// with 0x0F it gives 1, the static operation, with jokers and case insensitivity switched on.
constexpr int16_t kModeCaseInsensitive = 16;
constexpr int16_t kModeJokers = 32;
constexpr int16_t kModeLocalFormats = 64;
constexpr int16_t kOpStatic = 1;
constexpr int16_t kOpRemove = 3;
constexpr int16_t kOpIntersect = 6;
constexpr int16_t kOpAdd = 7;
// This value fills all four operation bits, and 7 contains the bits of 6 and 1. Operations must
// therefore be compared for equality after masking, not tested bit by bit.
constexpr int16_t kOpIncremental = 15;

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
  // With exact_first an index is first looked up with tifoExact, and the tifoCreate search runs
  // only if that finds none. The reverse flag set by the successful search goes to SetAccess, so
  // an index found in the opposite direction still gives the requested order.
  if (exact_first) index_no = relation->FindIndex(FSorting, static_cast<TVazIndexFindOptions>(1u << tifoExact), reverse);
  if (index_no < 0) index_no = relation->FindIndex(FSorting, static_cast<TVazIndexFindOptions>(1u << tifoCreate), reverse);
  if (index_no < 0) throw EVazEngine(kErrNoSuitableIndex, FSorting);
  FAccessor->SetAccess(index_no, reverse);
}

void TVazCursor::ApplyUserRange() {
  // The range's keys belong to the index FUserRangeIndexNo. They are applied only while the
  // accessor walks that very index; in any other access the range is cleared rather than compared
  // with keys of another kind.
  if (FUserRangeLower->DateiVerweis > 0 && FAccessor->AccessType() == tatIndex &&
      FAccessor->CurrentIndexNo() == FUserRangeIndexNo)
    FAccessor->SetRange(FUserRangeIndexNo, FUserRangeLower.get(), FUserRangeUpper.get());
  else
    FAccessor->ClearRange();
}

// ---- collecting lists ---------------------------------------------------------------------------

TVazColumnNoList TVazCursor::WordFilterColumns() const {
  const auto* table = dynamic_cast<const TVazBaseTable*>(Relation());
  // An empty column list is the answer for a relation that is not a base table, for a level below
  // 6, and for a table without full-text index 1.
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

TVazAccessor& TVazCursor::SharedAccessor() const {
  // This accessor belongs to the catalog and other work may move it, so callers must put it on the
  // record they need before relying on its position.
  TVazAccessor* shared = Catalog().GetAccessor(FRltnIdx);
  if (shared == nullptr) throw EVazEngine(kErrTableNotOpen, Relation()->StdName());
  return *shared;
}

void TVazCursor::CollectList(TVazBookmarkList& list, const TVazBookmarkList* from, TVazCondition* condition,
                             const std::u16string& word_filter, const TVazColumnNoList& columns) {
  // The list is cleared before from is read, so the two must not be the same object. With neither
  // a source list, a condition nor a word filter, the list ends up empty.
  list.Clear();
  int32_t mode = kFtApplySet;
  if (from != nullptr) {
    for (int32_t slot = from->FindFirst(); slot >= 0; slot = from->FindNext(slot)) list.Append(from->GetItem(slot));
    mode = kFtApplyIntersect;
  }
  if (condition != nullptr) {
    // The first step that supplies records fills the list, and every later step narrows it. Given
    // a source list {2, 5, 9} and a condition met by 5, 9 and 12, the result is {5, 9}; the word
    // filter then intersects with that.
    if (mode == kFtApplyIntersect)
      SharedAccessor().IntersectBookmarks(*condition, list);
    else
      SharedAccessor().AppendBookmarks(*condition, nullptr, list);
    mode = kFtApplyIntersect;
  }
  ApplyWordFilter(list, mode, word_filter, columns);
  SortList(list);
}

void TVazCursor::CollectUserList(bool within_link) {
  if (FUserFilterKind != tfkStatic) return;
  // The link's list is only read here. The result goes to FUserBookmarks, so the cursor's current
  // view is unchanged.
  const TVazBookmarkList* from = within_link ? &FAccessor->Bookmarks() : nullptr;
  CollectList(*FUserBookmarks, from, FUserCondition.get(), FUserWordFilter, FUserWordFilterColumns);
}

void TVazCursor::CollectActiveList(bool within_link) {
  if (FActiveFilterKind != tfkStatic) return;
  TVazBookmarkList& list = FAccessor->Bookmarks();
  if (within_link && FActiveCondition == nullptr && FActiveWordFilter.empty()) {
    // Nothing narrows the link's list, which is in the cursor's order
    // already when it has one.
    if (FSorting.empty()) list.Sort();
    FAccessor->BookmarksChanged();
    return;
  }
  // The accessor's list is both source and target, and CollectList empties its target first. The
  // link's records are therefore copied out beforehand.
  std::unique_ptr<TVazBookmarkList> from;
  if (within_link) {
    from = NewList();
    for (int32_t slot = list.FindFirst(); slot >= 0; slot = list.FindNext(slot)) from->Append(list.GetItem(slot));
  }
  CollectList(list, from.get(), FActiveCondition.get(), FActiveWordFilter, FActiveWordFilterColumns);
  FAccessor->BookmarksChanged();
}

// ---- filter conditions -----------------------------------------------------------------------------

TVazPrepareOptions TVazCursor::FilterOptions(int16_t mode, bool native_jokers) {
  TVazPrepareOptions options = 0;
  if ((mode & kModeCaseInsensitive) != 0) options |= tpoCaseInsensitive;
  if ((mode & kModeJokers) != 0) options |= tpoUseJokers;
  // Native jokers are tied to local formats: native_jokers has no effect when the mode lacks that
  // bit.
  if ((mode & kModeLocalFormats) != 0) options |= tpoLocalFormats | (native_jokers ? tpoNativeJokers : 0);
  return options;
}

std::unique_ptr<TVazCondition> TVazCursor::MakeFilterCondition(const std::u16string& text,
                                                               TVazExpressionSyntax syntax, int16_t mode,
                                                               TVazPrepareOptions options) {
  // A condition is bound to the accessor it will be evaluated on. An incremental one is tested as
  // the cursor itself moves and gets the cursor's accessor; the others are evaluated while lists
  // are collected and get the catalog's accessor.
  TVazAccessor& accessor = (mode & kModeOperation) == kOpIncremental ? *FAccessor : SharedAccessor();
  auto* local = dynamic_cast<TVazLocalSession*>(FSession);
  std::unique_ptr<TVazCondition> condition(
      local != nullptr ? local->OwnContextConditionFactory(syntax, text, accessor) : nullptr);
  // No language to compile the text in.
  if (condition == nullptr) throw EVazEngine(kErrInvalidCondition, text);
  condition->Prepare(SingleRltnIdxSet(FRltnIdx), FRltnIdx, options);
  return condition;
}

void TVazCursor::SetUserSqlFilter(const std::u16string* filter_expression, TVazExpressionSyntax syntax, int16_t mode,
                                  bool background) {
  std::unique_ptr<TVazCondition> condition;
  // The condition is made before any filter state changes. A text that cannot be compiled throws
  // here and leaves both the pending and the active filter as they were.
  if (filter_expression != nullptr)
    condition = MakeFilterCondition(*filter_expression, syntax, mode, FilterOptions(mode, true));
  switch (mode & kModeOperation) {
    case kOpStatic:
      // In the background the FUser members, the pending filter, are set and the view stays on the
      // active one. Otherwise the FActive members are replaced and the view changes at once.
      if (background) {
        ClearUserFilter();
        if (condition == nullptr) return;
        FUserCondition = std::move(condition);
        FUserFilterKind = tfkStatic;
        // A detail's list must be narrowed from the records of its link, and Rebuild makes that
        // link anew before it collects. Without a parent, the whole relation is searched.
        if (FParentTableHdl > 0)
          Rebuild();
        else
          CollectUserList();
        return;
      }
      // No text and no word filter: nothing is left to filter by, and a
      // list collected from nothing would hide every record. The filter
      // goes instead (a detail keeps its link's list below).
      if (condition == nullptr && FActiveWordFilter.empty() && FParentTableHdl <= 0) {
        FilterSwitch(tfkNone, nullptr, false, nullptr, {}, {});
        return;
      }
      FActiveCondition = std::move(condition);
      FActiveFilterKind = tfkStatic;
      if (FParentTableHdl > 0) {
        Rebuild();
        return;
      }
      CollectActiveList();
      // The filter is walked as a list: in any other order it would not be
      // in force before the next rebuild.
      if (FAccessor->AccessType() != tatBookmarks) FAccessor->SetAccess(kBookmarkAccessId, false);
      return;
    case kOpIncremental:
      if (background) {
        ClearUserFilter();
        if (condition == nullptr) return;
        FUserCondition = std::move(condition);
        FUserFilterKind = tfkIncremental;
        return;
      }
      FilterSwitch(tfkIncremental, std::move(condition), false, nullptr, {}, {});
      return;
    case kOpRemove:
    case kOpIntersect:
    case kOpAdd:
      // Remove, intersect and add work on the pending marks only. In the foreground, or without a
      // condition, they do nothing.
      if (!background || condition == nullptr) return;
      // A pending incremental filter has no list to combine with, so its records are collected
      // first. This must precede the reset below, which drops the condition that the collection
      // evaluates. From then on the result is a plain list of marks.
      if (FUserFilterKind == tfkIncremental) PendingIncrementalToList();
      FUserCondition.reset();
      FUserWordFilter.clear();
      FUserWordFilterColumns.clear();
      FUserFilterKind = tfkBookmarks;
      ApplyToMarks(static_cast<int16_t>(mode & kModeOperation), *condition);
      return;
    default:
      return;
  }
}

void TVazCursor::PendingIncrementalToList() {
  // The pending condition was prepared on the cursor's own accessor: each
  // record of a walk on the catalog's accessor is evaluated there in place
  // of its current record, so the cursor keeps its position.
  TVazAccessor& shared = SharedAccessor();
  TVazRelation* relation = Relation();
  FUserBookmarks->Clear();
  if (FUserCondition != nullptr) {
    // The read lock covers the whole walk, so the record numbers collected belong to one state of
    // the relation. It is released on the exception path too.
    if (relation->WaitRead() < 0) throw EVazEngine(kErrInternal, FormatArgs{});
    try {
      shared.SetAccess(kRecordNoAccessId, false);
      for (int16_t r = shared.First(); r == 0; r = shared.Next())
        if (FUserCondition->Evaluate(FRltnIdx, shared.RecordPtrExc())) FUserBookmarks->Append(shared.RecordNo());
    } catch (...) {
      relation->EndRead();
      throw;
    }
    relation->EndRead();
  }
  SortList(*FUserBookmarks);
  FUserFilterKind = tfkStatic;
}

void TVazCursor::ApplyToMarks(int16_t operation, TVazCondition& condition) {
  TVazAccessor& shared = SharedAccessor();
  if (operation == kOpRemove) {
    shared.RemoveBookmarks(condition, *FUserBookmarks);
  } else if (operation == kOpIntersect) {
    shared.IntersectBookmarks(condition, *FUserBookmarks);
  } else {
    // Records already marked are not marked twice: a number listed twice
    // would be deleted twice by DeleteMarkedRecords.
    TVazBookmarkList found(kMarkListCapacity);
    shared.AppendBookmarks(condition, FAccessor.get(), found);
    // The set starts with the existing marks, and a successful insert both tests and remembers a
    // number. Marks {3, 8} with found {8, 5} become {3, 8, 5}; a number repeated within found is
    // also added once.
    std::unordered_set<int32_t> marked;
    for (int32_t slot = FUserBookmarks->FindFirst(); slot >= 0; slot = FUserBookmarks->FindNext(slot))
      marked.insert(FUserBookmarks->GetItem(slot));
    for (int32_t slot = found.FindFirst(); slot >= 0; slot = found.FindNext(slot))
      if (marked.insert(found.GetItem(slot)).second) FUserBookmarks->Append(found.GetItem(slot));
  }
}

// ---- the filter switch ----------------------------------------------------------------------------

void TVazCursor::ClearUserFilter() {
  FUserFilterKind = tfkNone;
  FUserCondition.reset();
  FUserBookmarks->Clear();
  FUserWordFilter.clear();
  FUserWordFilterColumns.clear();
}

void TVazCursor::FilterSwitch(TVazFilterKind kind, std::unique_ptr<TVazCondition> condition, bool save_active,
                              std::unique_ptr<TVazBookmarkList> list, const TVazColumnNoList& word_filter_columns,
                              const std::u16string& word_filter) {
  // The active filter moves to the pending place: the condition changes owner and the accessor's
  // list is exchanged for a new empty one. ClearUserFilter runs before the word filter arguments
  // are used, so with save_active set they must not refer to FUserWordFilter or
  // FUserWordFilterColumns.
  if (save_active) {
    ClearUserFilter();
    FUserFilterKind = FActiveFilterKind;
    if (FActiveFilterKind == tfkStatic) {
      FUserCondition = std::move(FActiveCondition);
      FUserWordFilter = FActiveWordFilter;
      FUserWordFilterColumns = FActiveWordFilterColumns;
    } else if (FActiveFilterKind == tfkIncremental) {
      FUserCondition = FAccessor->ExchangeFilter(nullptr);
    }
    FUserBookmarks = FAccessor->ExchangeBookmarks(NewList());
  }
  if (kind == tfkNone || kind == tfkIncremental) {
    SetOrderFromSorting(false);
    // The condition is handed over once: to the accessor for an incremental filter here, or to
    // FActiveCondition for a static one below. With marks it is not used at all.
    if (kind == tfkIncremental) FAccessor->SetFilter(std::move(condition));
  } else {
    FAccessor->SetBookmarks(list != nullptr ? std::move(list) : NewList());
    FAccessor->SetAccess(kBookmarkAccessId, false);
  }
  // An incremental filter leaving the accessor is not kept.
  if (!save_active && FActiveFilterKind == tfkIncremental && kind != tfkIncremental) FAccessor->SetFilter(nullptr);
  FActiveFilterKind = kind;
  FActiveCondition.reset();
  if (kind == tfkStatic) {
    FActiveCondition = std::move(condition);
    FActiveWordFilter = word_filter;
    FActiveWordFilterColumns = word_filter_columns;
  } else {
    FActiveWordFilter.clear();
    FActiveWordFilterColumns.clear();
  }
}

int16_t TVazCursor::ActivateFilter() {
  std::unique_ptr<TVazBookmarkList> list;
  // The list leaves with the filter and an empty one takes its place, because other methods use
  // FUserBookmarks without testing it for null.
  if (FUserFilterKind == tfkStatic || FUserFilterKind == tfkBookmarks) list = std::exchange(FUserBookmarks, NewList());
  FilterSwitch(FUserFilterKind, std::move(FUserCondition), false, std::move(list), FUserWordFilterColumns,
               FUserWordFilter);
  FUserFilterKind = tfkNone;
  FUserCondition.reset();
  FUserWordFilter.clear();
  FUserWordFilterColumns.clear();
  return 0;
}

// The active filter is kept as the pending one, so ActivateFilter can bring it back. For a detail,
// the switch has also moved the link's list out of the accessor, and the rebuild makes it again.
void TVazCursor::DeactivateFilter() {
  FilterSwitch(tfkNone, nullptr, true, nullptr, {}, {});
  if (FParentTableHdl > 0) Rebuild();
}

void TVazCursor::SetWordFilter(const std::u16string& filter, int16_t mode, bool background) {
  // Only the intersect operation joins the words to the condition already there. With any other
  // operation the old condition is dropped and the words alone decide.
  const bool keep_condition = (mode & kModeOperation) == kOpIntersect;
  if (background) {
    // A pending incremental condition is evaluated record by record on the
    // catalog's accessor like a static one.
    std::unique_ptr<TVazCondition> condition;
    if (FUserFilterKind == tfkStatic || FUserFilterKind == tfkIncremental) condition = std::move(FUserCondition);
    FUserFilterKind = tfkStatic;
    FUserCondition = keep_condition ? std::move(condition) : nullptr;
    FUserWordFilter = filter;
    FUserWordFilterColumns = WordFilterColumns();
    CollectUserList();
    return;
  }
  std::unique_ptr<TVazCondition> condition;
  if (FActiveFilterKind == tfkStatic)
    condition = std::move(FActiveCondition);
  else if (FActiveFilterKind == tfkIncremental)
    condition = FAccessor->ExchangeFilter(nullptr);
  FActiveFilterKind = tfkStatic;
  FActiveCondition = keep_condition ? std::move(condition) : nullptr;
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
  if (FActiveFilterKind == tfkBookmarks && FParentTableHdl == 0) kept = FAccessor->ExchangeBookmarks(NewList());
  // An incremental filter in force stays in force: switching the index
  // must not drop it silently.
  std::unique_ptr<TVazCondition> incremental;
  if (FActiveFilterKind == tfkIncremental) incremental = FAccessor->ExchangeFilter(nullptr);
  // The marks and the incremental condition were moved out above, so resetting the accessor cannot
  // touch them. They are handed back once the link and the order are settled.
  FAccessor->Reset();
  if (FParentTableHdl > 0 && MakeLink(FParentTableHdl, FParentRecNo, FSorting, FStaticLink) < 0)
    throw EVazEngine(kErrInternal, FormatArgs{});
  // A detail's link list is the accessor's list now: the filters narrow it.
  const bool within_link = FParentTableHdl > 0 && FAccessor->AccessType() == tatBookmarks;
  // The pending list has to be collected before the active one. Both start from the link's list in
  // the accessor, and CollectActiveList overwrites that list with its own result.
  CollectUserList(within_link);
  if (FActiveFilterKind == tfkStatic) {
    CollectActiveList(within_link);
    FAccessor->SetAccess(kBookmarkAccessId, false);
  } else if (kept != nullptr) {
    FAccessor->SetBookmarks(std::move(kept));
    FAccessor->SetAccess(kBookmarkAccessId, false);
  }
  // A cursor that walks a list is left out, because setting an index here would take it off that
  // list. Its order comes from sorting the list or from the link.
  if (!FSorting.empty() && FAccessor->AccessType() != tatBookmarks) SetOrderFromSorting(true);
  if (FActiveFilterKind == tfkIncremental) FAccessor->SetFilter(std::move(incremental));
  // Comes after the order is set, since the range is applied only if the accessor's current index
  // matches.
  ApplyUserRange();
  // The cursor is placed once, here: on the record it stood on while that
  // still belongs, else on the first.
  if (was < 1) {
    FAccessor->ToBoT();
  } else if (FAccessor->GotoRecord(was) != 0 || !FAccessor->IsValidRecord()) {
    // If the old record is gone or no longer in the view, the first one takes its place. In an
    // empty view First fails and the cursor stands at the top.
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
  // The target's former content is dropped, and the live entries are copied in their present
  // order.
  bookmarks.Clear();
  for (int32_t slot = FUserBookmarks->FindFirst(); slot >= 0; slot = FUserBookmarks->FindNext(slot))
    bookmarks.Append(FUserBookmarks->GetItem(slot));
}

// No capacity is passed, so the caller's buffer must have room for as many numbers as there are
// marks.
int32_t TVazCursor::GetMarks(int32_t* buffer) const {
  FUserBookmarks->WriteTo(buffer);
  return FUserBookmarks->Count();
}

// A null order uses the list's own sort, which cannot report a failure here. A given text is
// resolved by the relation, and a negative result becomes kIfcEngineError.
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
  // Only the sign of delta matters: -5 looks for the nearest mark backwards, just as -1 does.
  // Success is 1, not 0, and an empty list is answered without moving the cursor.
  if (FUserBookmarks->Count() == 0) return kIfcRecordDoesNotExist;
  TVazRelation* relation = Relation();
  if (relation->WaitRead() < 0) return kIfcTableAccessNotPossible;
  const bool backwards = delta < 0;
  int16_t r = 0;
  try {
    // A restart begins at the far end and may stop on that record itself. Otherwise the walk first
    // steps off the current record, so a marked one is not found again. The walk follows the
    // cursor's view, so marks outside it are passed over.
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
  // Progress is reported about a hundred times at most for large lists: 250 marks give a step of
  // 2. With 40 marks the division yields 0, and the minimum of 1 keeps the modulo below from
  // dividing by zero.
  const int32_t step = std::max(count / 100, 1);
  if (progress_func) progress_func(0, count);
  // DeleteRecord is given the record's content as well as its number, so each record is read into
  // this buffer first.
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
