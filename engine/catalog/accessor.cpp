// The record accessor's orders and walks: switching between record-number,
// bookmark and index order, ranges, the raw steps of each order, the
// filtered navigation on top of them, counting, sequence numbers, saving
// the position, and following what the relation reports as a listener.
//
// A walk that finds no further record leaves the accessor where it stood,
// so that a caller at the end of the order still has its last record.
#include "engine/catalog/accessor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/short_copy.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/foundation/vaz_stack.h"
#include "engine/storage/index_file.h"

namespace vaz {

namespace {

// What a step returns when there is no further record. It is negative as errors are, so a caller
// that tests for r < 0 takes both alike.
constexpr int16_t kNoRecord = -19;
constexpr int16_t kErrIndexCorrupt = 95;
// An accessor's bookmark list takes room at its first bookmark: most
// accessors never hold one.
constexpr int32_t kBookmarkCapacity = 0;
// Index numbers that stand for the two orders that are no index.
constexpr TVazIndexNo kRecordNoIndexNo = -1;   // 255 as a byte
constexpr TVazIndexNo kBookmarkIndexNo = -2;   // 254 as a byte

}  // namespace

// ---- life ---------------------------------------------------------------------------------

TVazAccessor::TVazAccessor(TVazRelation* relation, TVazAccessorTag tag)
    : FRelation(relation),
      FFixedTag(tag.Fixed()),
      FTag(tag.Fixed() != nullptr ? std::u16string_view() : tag.Text()),
      FRangeLowerBound(nullptr),
      FRangeUpperBound(nullptr),
      FCurrentIndexInfo(nullptr) {
  // The sizes are taken first because the buffers depend on them. EnsureEntryRoom has to run
  // before anything writes through FCurrentIndexInfo or the range ends, as these are null until
  // then. The accessor registers with the relation last, when all that a report from it touches is
  // in place.
  FRecordSize = FRelation->RecordSize();
  FStampCounter = FRelation->RecordsStampCounter();
  FStampSum = FRelation->RecordsStampSum();
  const auto size = static_cast<size_t>(std::max(FRecordSize, 1));
  // The two record buffers lead the first block, the entries follow at a
  // place fit for them.
  const size_t record_room = (2 * size + 15) & ~size_t{15};
  // The two record buffers take 2 * size bytes, rounded up to a multiple of 16: for records of 100
  // bytes the entries start at byte 208. The buffers can be pointed to for good, since a later
  // growth puts the entries into another block and leaves this one where it is.
  EnsureEntryRoom(NativeEntrySize(), record_room);
  FCurrentRecBuf = FFirstBlock.get();
  FWorkRecBuf = FFirstBlock.get() + size;
  std::memset(FCurrentRecBuf, 0, 2 * size);
  BuildFieldReferences();
  ResizeEntries();
  FRelation->AddAccessor(this);
}

// The clone shares the relation and the one-way flag only. Order, range, filter, bookmarks and
// position are not taken over.
std::unique_ptr<TVazAccessor> TVazAccessor::CreateClone(const TVazAccessor& accessor) {
  auto clone = std::make_unique<TVazAccessor>(accessor.FRelation, std::u16string());
  clone->FIsUnidirectional = accessor.FIsUnidirectional;
  return clone;
}

TVazAccessor::~TVazAccessor() {
  // A change left open must not keep its record locked or its id reserved.
  if (FCurrentEditState != esBrowse) Cancel();
  FRelation->RemoveAccessor(this);
}

// The order is switched before the position is dropped: SetAccess keeps the current record and
// works out its entry and sequence number, which ToBoT then clears.
void TVazAccessor::Reset() {
  SetAccess(kRecordNoAccessId, false);
  ToBoT();
  FFilter.reset();
  if (FBookmarks) FBookmarks->Clear();
  FFullTextResult.reset();
}

int16_t TVazAccessor::Error(int16_t code, const FormatArgs& args) const {
  return Services()->SetLastError(code, args);
}

// ---- entries --------------------------------------------------------------------------------

int32_t TVazAccessor::NativeEntrySize() const {
  // Without a native sort definition an entry is 4 bytes, the least that the entry routines here
  // ever work with.
  const TVazSortDef* native = FRelation->GetNativeSortDef();
  return native != nullptr ? native->Size() : 4;
}

TVazIndexFile* TVazAccessor::CurrentIndexFile() const {
  return FCurrentAccessType == tatIndex ? FRelation->GetIndexFile(FCurrentIndexNo) : nullptr;
}

// Null means that the order in use has no entries to work out: bookmarks, no order at all, or an
// index whose file is not there. CalcCurrentIndexInfo then leaves the entry alone.
const TVazSortDef* TVazAccessor::CurrentSortDef() const {
  switch (FCurrentAccessType) {
    case tatRecordNo:
      return FRelation->GetNativeSortDef();
    case tatIndex: {
      TVazIndexFile* index_file = CurrentIndexFile();
      return index_file != nullptr ? index_file->IndexDef() : nullptr;
    }
    default:
      return nullptr;
  }
}

// Has to follow every change of the access type or index number that brings entries of another
// form. It empties the current entry, the range and the scratch entries, as their bytes mean
// nothing in the new order. Whoever wants a range or entry has to set it afterwards, as
// SetBestAccess and Pop do.
void TVazAccessor::ResizeEntries() {
  switch (FCurrentAccessType) {
    case tatRecordNo:
      FIndexInfoSize = NativeEntrySize();
      break;
    case tatBookmarks:
      FIndexInfoSize = 4;
      break;
    case tatIndex: {
      TVazIndexFile* index_file = CurrentIndexFile();
      FIndexInfoSize = index_file != nullptr ? index_file->IndSize() : 4;
      break;
    }
    case tatNone:
      // The users of the size raise it to 4, so that even without an order there is a valid, empty
      // entry.
      FIndexInfoSize = -1;
      break;
  }
  EnsureEntryRoom(FIndexInfoSize);
  FCurrentIndexInfo->DateiVerweis = 0;
  ClearRange();
  ForgetWorkEntries();
  FWalkStop.Stamp = 0;
}

// Copies the bytes that entries of the current order use, not the whole of TVazLongIndexInfo. Both
// sides therefore have to be entries of this order with that much room behind them.
void TVazAccessor::CopyEntry(TVazLongIndexInfo& to, const TVazLongIndexInfo& from) const {
  if (&to == &from) return;
  // An entry of up to 16 bytes is read whole before it is written, as a
  // move would.
  const auto size = static_cast<size_t>(std::max(FIndexInfoSize, 4));
  if (size <= 16)
    CopyShort(&to, &from, size);
  else
    std::memmove(&to, &from, size);
}

// Makes sure that every entry slot holds at least size bytes; the room never shrinks. A growth
// moves the entries, so pointers to a range end, the current entry or a scratch entry taken
// earlier must not be used after it.
void TVazAccessor::EnsureEntryRoom(int32_t size, size_t record_room) {
  // Short entries get a little more, so that switching between the usual
  // orders seldom grows the block; never more than the longest entry.
  constexpr size_t kMinRoom = 64;
  const auto needed = static_cast<size_t>(std::max(size, 4));
  if (needed <= FEntryRoom) return;
  // Doubling keeps repeated growth rare: with room for 64 bytes, a need of 70 gives 128. A first
  // need of 10 gives 64. The rounding to 8 keeps each slot aligned.
  size_t room = std::max({needed, kMinRoom, FEntryRoom * 2});
  room = std::min((room + 7) & ~size_t{7}, (sizeof(TVazLongIndexInfo) + 7) & ~size_t{7});
  // The first block also holds the record buffers and is kept for good. Later blocks hold entries
  // only, and each replaces the one before, so the old entries have to be copied before the new
  // block is moved into its member.
  const bool first = FEntryStore == nullptr;
  // The block comes uninitialised. A zero in DateiVerweis is what marks an entry as empty, so only
  // that field has to be set before an entry can be tested.
  auto block = std::make_unique_for_overwrite<uint8_t[]>((first ? record_room : 0) + (3 + kStoredWorkEntries) * room);
  uint8_t* const store = block.get() + (first ? record_room : 0);
  // The entries keep their places: lower end, upper end, current entry.
  for (size_t i = 0; i < 3 && !first; ++i) std::memcpy(store + i * room, FEntryStore + i * FEntryRoom, FEntryRoom);
  if (first)
    for (size_t i = 0; i < 3; ++i) reinterpret_cast<TVazLongIndexInfo*>(store + i * room)->DateiVerweis = 0;
  (first ? FFirstBlock : FGrownEntryStore) = std::move(block);
  FEntryStore = store;
  FEntryRoom = room;
  FRangeLowerBound = reinterpret_cast<TVazLongIndexInfo*>(FEntryStore);
  FRangeUpperBound = reinterpret_cast<TVazLongIndexInfo*>(FEntryStore + room);
  FCurrentIndexInfo = reinterpret_cast<TVazLongIndexInfo*>(FEntryStore + 2 * room);
  // Scratch entries are made again at the new size.
  ForgetWorkEntries();
}

// The first kStoredWorkEntries scratch entries lie in the shared block, further ones are allocated
// one by one on demand. An entry is emptied when it is first made and afterwards keeps what the
// last user left in it, so the caller has to fill it before reading. A negative index gives null.
TVazLongIndexInfo* TVazAccessor::MakeIndexWorkInfo(int32_t index) {
  if (index < 0) return nullptr;
  if (index < kStoredWorkEntries) {
    TVazLongIndexInfo* entry = StoredWorkEntry(index);
    // One bit for each stored entry tells whether it was made since the scratch entries were last
    // forgotten.
    if ((FStoredWorkEntriesMade & (1u << index)) == 0) {
      FStoredWorkEntriesMade |= 1u << index;
      entry->DateiVerweis = 0;
    }
    return entry;
  }
  const auto slot = static_cast<size_t>(index - kStoredWorkEntries);
  if (slot >= FSortInfoWorkBuffers.size()) FSortInfoWorkBuffers.resize(slot + 1);
  auto& entry = FSortInfoWorkBuffers[slot];
  if (entry == nullptr) {
    entry = std::make_unique_for_overwrite<uint8_t[]>(FEntryRoom);
    reinterpret_cast<TVazLongIndexInfo*>(entry.get())->DateiVerweis = 0;
  }
  return reinterpret_cast<TVazLongIndexInfo*>(entry.get());
}

// Builds the entry of the current record for the order in use. If there is no record, or the entry
// cannot be worked out, DateiVerweis stays 0, which GetSequenceNo and IsValidRecord take as having
// no entry.
void TVazAccessor::CalcCurrentIndexInfo() {
  const TVazSortDef* def = CurrentSortDef();
  if (def == nullptr) return;
  if (FCurrentAccessType == tatRecordNo && def->LevelCount == 0) return;
  FCurrentIndexInfo->DateiVerweis = 0;
  if (FCurrentRecordNo < 1) return;
  const uint8_t* rec = RecordBuffer();
  // The entry is built only from bytes that belong to the current record: it is either the one in
  // work, or RecordBuffer has left the buffer marked as loaded. Otherwise the entry would pair
  // this record number with another record's key.
  const bool usable = FCurrentRecordNo == FWorkRecordNo || FCurrentRecBufUpdated;
  if (usable && FRelation->CalcIndexInfo(rec, *def, FCurrentRecordNo, *FCurrentIndexInfo) < 0)
    FCurrentIndexInfo->DateiVerweis = 0;
}

// ---- order, range, filter, lists ----------------------------------------------------------------

void TVazAccessor::SetAccess(TVazSortNo access_id, bool reverse) {
  // The range belongs to the old order and goes first, whatever comes next. When the index cannot
  // be opened and the call throws, the old order is still set, but without its range.
  ClearRange();
  if (access_id == kRecordNoAccessId) {
    FCurrentAccessType = tatRecordNo;
    FReverse = reverse;
    FCurrentIndexNo = kNoIndexNo;
    ResizeEntries();
    // In record order the position is the record number itself.
    FCurrentSequenceNo = FCurrentRecordNo;
    CalcCurrentIndexInfo();
    return;
  }
  if (access_id == kBookmarkAccessId) {
    FCurrentAccessType = tatBookmarks;
    FReverse = reverse;
    FCurrentIndexNo = kNoIndexNo;
    ResizeEntries();
    // The rank counts from 0 and the sequence number from 1, so rank 4 becomes 5. A current record
    // that is not in the list has no place in this order; the accessor then moves to the first
    // bookmark, or before the first record if there is none.
    const int32_t rank = BookmarkList().FindSequence(FCurrentRecordNo);
    if (FCurrentRecordNo > 0 && rank >= 0) {
      FCurrentSequenceNo = rank + 1;
    } else if (First() != 0) {
      ToBoT();
    }
    return;
  }
  const auto index_no = static_cast<TVazIndexNo>(access_id);
  // The bounds are checked on the wide number, since the narrowed one could name another index:
  // 256 would become 0.
  if (access_id < 0 || access_id > 127 || !FRelation->CheckIndexOpen(index_no, true)) {
    TVazIndexFile* index_file = access_id >= 0 && access_id <= 127 ? FRelation->GetIndexFile(index_no) : nullptr;
    const std::u16string name = index_file != nullptr ? index_file->Name() : std::u16string();
    throw EVazEngine(kErrIndexCorrupt, FormatArgs{FormatArg(name)});
  }
  FCurrentAccessType = tatIndex;
  FCurrentIndexNo = index_no;
  FReverse = reverse;
  ResizeEntries();
  // Finding the rank in an index costs a look into its tree, so it is left to GetSequenceNo to
  // work out when asked.
  FCurrentSequenceNo = kSequenceUnknown;
  CalcCurrentIndexInfo();
}

void TVazAccessor::SetAccess(TVazAccessType access_type, TVazIndexNo index_no, bool reverse) {
  // Either the type or one of the two reserved index numbers selects the orders that are no index,
  // so callers that keep only the number in a byte reach them as well.
  if (access_type == tatRecordNo || index_no == kRecordNoIndexNo)
    SetAccess(kRecordNoAccessId, reverse);
  else if (access_type == tatBookmarks || index_no == kBookmarkIndexNo)
    SetAccess(kBookmarkAccessId, reverse);
  else
    SetAccess(static_cast<TVazSortNo>(index_no), reverse);
}

// Takes ready entries, which have to be of the order in use, as CopyEntry copies by its entry
// size. The index number is not looked at. A null end leaves that side open.
void TVazAccessor::SetRange(TVazIndexNo, const TVazLongIndexInfo* lower_bound,
                            const TVazLongIndexInfo* upper_bound) {
  if (lower_bound != nullptr)
    CopyEntry(*FRangeLowerBound, *lower_bound);
  else
    FRangeLowerBound->DateiVerweis = 0;
  if (upper_bound != nullptr)
    CopyEntry(*FRangeUpperBound, *upper_bound);
  else
    FRangeUpperBound->DateiVerweis = 0;
}

int16_t TVazAccessor::SetRange(TVazIndexNo index_no, const std::u16string* lower_bound,
                               const std::u16string* upper_bound, char16_t separator) {
  // The ends are made in the entries of the index named, which may be
  // longer than those of the order in use.
  if (FCurrentAccessType == tatIndex && index_no != FCurrentIndexNo && FRelation->CheckIndexOpen(index_no, false))
    EnsureEntryRoom(FRelation->GetIndexFile(index_no)->IndSize());
  ClearRange();
  if (lower_bound != nullptr) {
    int16_t r =
        FRelation->CalcRangeInfo(FCurrentAccessType, index_no, *lower_bound, *FRangeLowerBound, separator, true);
    // A record number that is none comes back as a positive code.
    if (r > 0) r = Error(r, FormatArgs{FormatArg(*lower_bound)});
    if (r < 0) {
      // A failed end takes the other one with it, so that no half of the range asked for stays in
      // force.
      ClearRange();
      return r;
    }
  }
  if (upper_bound != nullptr) {
    int16_t r =
        FRelation->CalcRangeInfo(FCurrentAccessType, index_no, *upper_bound, *FRangeUpperBound, separator, false);
    if (r > 0) r = Error(r, FormatArgs{FormatArg(*upper_bound)});
    if (r < 0) {
      ClearRange();
      return r;
    }
  }
  return 0;
}

void TVazAccessor::GetRange(TVazLongIndexInfo*& lower, TVazLongIndexInfo*& upper) const {
  lower = FRangeLowerBound;
  upper = FRangeUpperBound;
}

// Only the mark is cleared; the old key bytes stay behind it and must not be read while
// DateiVerweis is 0.
void TVazAccessor::ClearRange() {
  FRangeLowerBound->DateiVerweis = 0;
  FRangeUpperBound->DateiVerweis = 0;
}

// One end is enough: a range may be open on either side.
bool TVazAccessor::HasRange() const {
  return FRangeLowerBound->DateiVerweis > 0 || FRangeUpperBound->DateiVerweis > 0;
}

bool TVazAccessor::SetBestAccess(TVazCondition& condition) {
  // The ends are written before they are read: clearing their 32 KB each
  // cost a filter on an index more than its walk.
  auto lower = NewIndexInfo();
  auto upper = NewIndexInfo();
  const TVazIndexNo index_no = condition.FindBestIndexAndBounds(RltnIdx(), lower.get(), upper.get());
  // Nothing has changed up to here, so without a fitting index the accessor keeps its order and
  // range.
  if (index_no < 0) return false;
  // The order comes first, because SetAccess clears the range and sets the entry size by which
  // SetRange copies the ends.
  SetAccess(static_cast<TVazSortNo>(index_no), false);
  SetRange(index_no, lower.get(), upper.get());
  // True means that the range alone settles the condition. On false the new order and range may be
  // in force all the same, with the condition still to be tested for each record.
  return condition.RangeDecides() && FCurrentAccessType == tatIndex && FCurrentIndexNo == index_no && HasRange();
}

void TVazAccessor::SetFilter(std::unique_ptr<TVazCondition> filter) { FFilter = std::move(filter); }

// After the swap the parameter holds the former filter, which passes to the caller. The position
// is not moved, so the current record need not satisfy the new filter.
std::unique_ptr<TVazCondition> TVazAccessor::ExchangeFilter(std::unique_ptr<TVazCondition> filter) {
  std::swap(FFilter, filter);
  return filter;
}

// Makes the list at its first use, so this never fails to give one. Code that only wants to look,
// such as CurrentBookmarkSlot, tests FBookmarks instead and leaves it unmade.
TVazBookmarkList& TVazAccessor::BookmarkList() {
  if (FBookmarks == nullptr) FBookmarks = std::make_unique<TVazBookmarkList>(kBookmarkCapacity);
  return *FBookmarks;
}

void TVazAccessor::SetBookmarks(std::unique_ptr<TVazBookmarkList> list) {
  FBookmarks = std::move(list);
  BookmarksChanged();
}

std::unique_ptr<TVazBookmarkList> TVazAccessor::ExchangeBookmarks(std::unique_ptr<TVazBookmarkList> list) {
  // Makes sure there is a list to hand back, so the caller never gets null.
  BookmarkList();
  std::swap(FBookmarks, list);
  BookmarksChanged();
  return list;
}

// The current record stays, but its place in the list may have changed; the number is worked out
// again when asked for.
void TVazAccessor::BookmarksChanged() {
  if (FCurrentAccessType == tatBookmarks) FCurrentSequenceNo = kSequenceUnknown;
}

int16_t TVazAccessor::SortBookmarks(const std::u16string* sort_order) {
  int16_t r = 0;
  if (sort_order == nullptr)
    BookmarkList().Sort();
  else
    r = FRelation->SortBookmarks(*sort_order, BookmarkList());
  BookmarksChanged();
  return r;
}

void TVazAccessor::AddFullTextResult(std::unique_ptr<TVazFulltextResult> result) {
  FFullTextResult = std::move(result);
}

void TVazAccessor::ClearFullTextResults() { FFullTextResult.reset(); }

// ---- raw steps ---------------------------------------------------------------------------------

int16_t TVazAccessor::RawStep(TRawStep step) {
  // A reversed order is turned round here alone, so the step routines below know only the stored
  // direction. It holds for ranges too: First on a reversed order becomes Last and starts at the
  // upper end.
  if (FReverse) {
    switch (step) {
      case TRawStep::First:
        step = TRawStep::Last;
        break;
      case TRawStep::Last:
        step = TRawStep::First;
        break;
      case TRawStep::Next:
        step = TRawStep::Prior;
        break;
      case TRawStep::Prior:
        step = TRawStep::Next;
        break;
    }
  }
  if ((step == TRawStep::First || step == TRawStep::Last) && FRelation->RecordCount() == 0) return kNoRecord;
  int16_t r = kNoRecord;
  switch (FCurrentAccessType) {
    case tatRecordNo:
      r = RawRecordStep(step);
      break;
    case tatBookmarks:
      r = RawBookmarkStep(step);
      break;
    case tatIndex:
      r = RawIndexStep(step);
      break;
    case tatNone:
      break;
  }
  // The record number has moved on but the buffer still holds the former record. It is only marked
  // as stale here, so a walk that never looks at a record does not have to read it.
  if (r == 0) FCurrentRecBufUpdated = false;
  return r;
}

// In this order the range ends are plain record numbers, kept in DateiVerweis. The position
// changes only after the switch, so a step that finds nothing leaves it alone.
int16_t TVazAccessor::RawRecordStep(TRawStep step) {
  const TVazLongIndexInfo* lower = LowerBound();
  const TVazLongIndexInfo* upper = UpperBound();
  int32_t rec = 0;
  switch (step) {
    case TRawStep::First:
      rec = lower != nullptr ? lower->DateiVerweis : FRelation->GetFirstRecordNo();
      if (rec < 1 || rec > FRelation->HighestRecordNo()) return kNoRecord;
      break;
    case TRawStep::Last:
      // An upper end past the file is cut back: with an end of 500 and a highest number of 320 the
      // walk starts at 320.
      rec = upper != nullptr ? std::min(upper->DateiVerweis, FRelation->HighestRecordNo()) : FRelation->GetLastRecordNo();
      if (rec < 1) return kNoRecord;
      break;
    case TRawStep::Next:
      return RecordNoStepForward();
    case TRawStep::Prior:
      // The new record stands behind all others, so the step back from it leads to the last one.
      rec = FCurrentRecordNo == kNewRecordNo ? FRelation->GetLastRecordNo() : FRelation->GetPrevRecordNo(FCurrentRecordNo);
      if (rec <= 0 || (lower != nullptr && rec < lower->DateiVerweis)) return kNoRecord;
      break;
  }
  SetCurrentRecord(rec);
  CalcCurrentIndexInfo();
  return 0;
}

// Shared by RawRecordStep and the short way in Next. It does not mark the record buffer as stale;
// its callers do that. With an upper end of 10, the step from 10 finds 11 and returns before the
// position is touched.
int16_t TVazAccessor::RecordNoStepForward() {
  const TVazLongIndexInfo* upper = UpperBound();
  const int32_t rec = FRelation->GetNextRecordNo(FCurrentRecordNo);
  if (rec < 1 || (upper != nullptr && rec > upper->DateiVerweis)) return kNoRecord;
  SetCurrentRecord(rec);
  // A record order of no level (a table's records in turn, a result's
  // rows) has no entry to make.
  const TVazSortDef* order = FRelation->GetNativeSortDef();
  if (order != nullptr && order->LevelCount != 0) CalcCurrentIndexInfo();
  return 0;
}

int32_t TVazAccessor::CurrentBookmarkSlot() const {
  if (FCurrentRecordNo <= 0) return -1;
  if (FBookmarks == nullptr) return -1;
  const int32_t slot = FCurrentSequenceNo - 1;
  // The sequence number gives a first guess that costs no search: number 3 points to slot 2. It
  // counts only if the record in that slot is the current one, since the list may have changed or
  // been sorted; else the list is searched.
  if (slot >= 0 && slot < FBookmarks->Size() && FBookmarks->GetItem(slot) == FCurrentRecordNo) return slot;
  return FBookmarks->Find(FCurrentRecordNo);
}

int16_t TVazAccessor::RawBookmarkStep(TRawStep step) {
  int32_t slot = -1;
  switch (step) {
    case TRawStep::First:
      slot = BookmarkList().FindFirst();
      break;
    case TRawStep::Last:
      slot = BookmarkList().FindLast();
      break;
    case TRawStep::Next:
    case TRawStep::Prior: {
      const int32_t here = CurrentBookmarkSlot();
      // A current record that is not in the list gives no place to step from, so the walk enters
      // at the end it would come from: the first bookmark for Next, the last for Prior.
      if (here < 0)
        slot = step == TRawStep::Next ? BookmarkList().FindFirst() : BookmarkList().FindLast();
      else
        slot = step == TRawStep::Next ? BookmarkList().FindNext(here) : BookmarkList().FindPrev(here);
      break;
    }
  }
  if (slot < 0) return kNoRecord;
  SetCurrentRecord(BookmarkList().GetItem(slot));
  return 0;
}

// The entry serves as key on the way in and as result on the way out, so callers pass a scratch
// copy. Zero means that an entry at or after the key was found, a negative value an error. The
// read lock is given back on every way out, an exception included.
int16_t TVazAccessor::SearchIndex(TVazLongIndexInfo& entry) {
  const int16_t locked = FRelation->WaitRead();
  if (locked < 0) return locked;
  int16_t r = 0;
  try {
    if (!FRelation->CheckIndexOpen(FCurrentIndexNo, false)) {
      TVazIndexFile* index_file = FRelation->GetIndexFile(FCurrentIndexNo);
      r = Error(kErrIndexCorrupt, FormatArgs{FormatArg(index_file != nullptr ? index_file->Name() : u"")});
    } else {
      r = FRelation->GetIndexFile(FCurrentIndexNo)->Suche_Index(&entry);
    }
  } catch (...) {
    FRelation->EndRead();
    throw;
  }
  FRelation->EndRead();
  return r;
}

int16_t TVazAccessor::RawIndexStep(TRawStep step) {
  TVazIndexFile* index_file = CurrentIndexFile();
  if (index_file == nullptr) return kNoRecord;
  // An index closed since it was chosen (a rebuild closes it) is opened
  // again before its definition is taken: the bounds are compared by it.
  if (!index_file->IsOpen && !FRelation->CheckIndexOpen(FCurrentIndexNo, false))
    return Error(kErrIndexCorrupt, FormatArgs{FormatArg(index_file->Name())});
  // Taken before the index is read: the entry found is the stored one for
  // as long as the stamp stays.
  const uint64_t stamp = FRelation->RecordsStamp();
  const TVazSortDef& def = *index_file->IndexDef();
  const TVazLongIndexInfo* lower = LowerBound();
  const TVazLongIndexInfo* upper = UpperBound();
  // The step works on scratch entry 0, and the current entry is overwritten only at the end, so a
  // failed step leaves the accessor on its record. RecordDeleted uses the same scratch entry, so
  // nothing may be kept in it across a call.
  TVazLongIndexInfo& probe = *GetIndexWorkInfo(0);
  bool unique = true;
  auto outside = [&](const TVazLongIndexInfo& entry) {
    return FRelation->TestFilterRange(FCurrentIndexNo, lower, upper, entry, TStrCmpOptions{}) == 1;
  };
  int16_t r = 0;
  switch (step) {
    case TRawStep::First:
      if (lower != nullptr) {
        // The bound serves as the search key. The entry found may already lie past the upper end,
        // and then the range is empty; that is what the test below is for.
        CopyEntry(probe, *lower);
        r = SearchIndex(probe);
      } else {
        r = FRelation->FindFirstIndexInfo(FCurrentIndexNo, probe);
      }
      if (r < 0) return r;
      if (r != 0 || outside(probe)) return kNoRecord;
      break;
    case TRawStep::Last:
      if (upper != nullptr) {
        CopyEntry(probe, *upper);
        r = SearchIndex(probe);
        if (r < 0) return r;
        // Nothing at or after the bound: the index's last entry is the
        // candidate.
        if (r != 0) r = FRelation->FindLastIndexInfo(FCurrentIndexNo, probe);
        // The search gives the first entry at or after the bound, which may be just past it. With
        // keys 10, 20 and 30 and an upper end of 25 it finds 30, and the entry before it, 20, is
        // the last one inside.
        if (r == 0 && outside(probe)) r = FRelation->FindPrevIndexInfo(FCurrentIndexNo, probe);
      } else {
        r = FRelation->FindLastIndexInfo(FCurrentIndexNo, probe);
      }
      if (r < 0) return r;
      if (r != 0 || outside(probe)) return kNoRecord;
      break;
    case TRawStep::Next:
      // The entries read ahead are tried first. Only kNotAhead leads on to the single step below;
      // any other result is final.
      if (r = NextEntryAhead(probe); r != kNotAhead) {
        if (r != 0) return r;
        break;
      }
      CopyEntry(probe, *FCurrentIndexInfo);
      r = FRelation->FindNextIndexInfo(FCurrentIndexNo, probe);
      if (r < 0) return r;
      // Going forward only the upper end can be crossed, so the lower one is not compared. Prior
      // does the reverse.
      if (r != 0 || (upper != nullptr && FRelation->IndexLess(upper, &probe, unique, TStrCmpOptions{}, def, FRangeOrder)))
        return kNoRecord;
      break;
    case TRawStep::Prior:
      if (FCurrentRecordNo == kNewRecordNo) return RawIndexStep(TRawStep::Last);
      CopyEntry(probe, *FCurrentIndexInfo);
      r = FRelation->FindPrevIndexInfo(FCurrentIndexNo, probe);
      if (r < 0) return r;
      if (r != 0 || (lower != nullptr && FRelation->IndexLess(&probe, lower, unique, TStrCmpOptions{}, def, FRangeOrder)))
        return kNoRecord;
      break;
  }
  CopyEntry(*FCurrentIndexInfo, probe);
  SetCurrentRecord(FCurrentIndexInfo->DateiVerweis);
  // Notes for which record, and under which stamp, the current entry was read from the index
  // itself. ToBoT, Pop and RestorePosition set the stamp to 0, as their entry does not come from
  // such a step.
  FEntryOfStep = {FCurrentRecordNo, stamp};
  return 0;
}

// Serves Next from a block of entries read in one go. Data holds them packed: the one the walk
// stood on when it was read, then those after it. Next is the position of the entry to hand out,
// so the one before it has to equal the current entry. kNotAhead tells the caller to take an
// ordinary step.
int16_t TVazAccessor::NextEntryAhead(TVazLongIndexInfo& probe) {
  TEntriesAhead& ahead = FEntriesAhead;
  const int32_t size = std::max(FIndexInfoSize, 4);
  constexpr int32_t kFewest = 4;
  constexpr int32_t kMost = 64;
  constexpr int32_t kMostBytes = 8 * 1024;
  // The byte limit keeps long entries from filling memory: entries of 100 bytes allow the full 64,
  // those of 1000 bytes 8, and those of 5000 bytes only one, for which reading ahead is not worth
  // it.
  const int32_t most = std::min(kMost, kMostBytes / size);
  if (FCurrentRecordNo < 1 || most < 2) return kNotAhead;
  // Under a write lock of this process its own changes may leave the stamp
  // as it is: nothing read ahead is trusted then.
  const uint64_t stamp = FRelation->RecordsStamp();
  if (stamp == 0 || FRelation->CountWriteLocks() != 0) return kNotAhead;
  const TVazLongIndexInfo* upper = UpperBound();
  const auto* current = reinterpret_cast<const uint8_t*>(FCurrentIndexInfo);
  const auto* upper_bytes = reinterpret_cast<const uint8_t*>(upper);
  const TVazIndexFile* index_file = CurrentIndexFile();
  // The block is used only if nothing it depends on has changed: stamp, index, entry size, upper
  // end and the place in the walk. The cheap tests come first and also guard the last: an emptied
  // block has stamp 0, which never equals the stamp here, so its data is not read.
  const bool valid =
      ahead.Stamp == stamp && ahead.IndexFile == index_file && ahead.Size == size && ahead.Next >= 1 &&
      (upper == nullptr ? ahead.Upper.empty()
                        : ahead.Upper.size() == static_cast<size_t>(size) &&
                              std::memcmp(ahead.Upper.data(), upper_bytes, static_cast<size_t>(size)) == 0) &&
      std::memcmp(ahead.Data.data() + static_cast<size_t>(ahead.Next - 1) * static_cast<size_t>(size), current,
                  static_cast<size_t>(size)) == 0;
  if (valid && ahead.Next < ahead.Count) {
    std::memcpy(&probe, ahead.Data.data() + static_cast<size_t>(ahead.Next) * static_cast<size_t>(size),
                static_cast<size_t>(size));
    ++ahead.Next;
    return 0;
  }
  // A walk that went through all the entries read ahead reads twice as
  // many next time; one that found them no longer valid starts small.
  const int32_t want = std::min(valid ? std::max(ahead.Want * 2, kFewest) : kFewest, most);
  // The block is void until it is filled again. If the read fails or throws, the next call finds
  // stamp 0 and does not take half a block for a good one.
  ahead.Stamp = 0;
  if (!CanWalkIndexRange()) return kNotAhead;
  // The entry it stands on comes first, the ones read after it.
  ahead.Data.assign(current, current + size);
  // Untroubled walks ask for 4, 8, 16, 32 and then 64 entries, as far as the entry size allows, so
  // a short walk reads little in vain.
  const int32_t read = ReadIndexRange(ahead.Data, want);
  if (read <= 0) return read < 0 ? static_cast<int16_t>(read) : kNoRecord;
  // The entry the walk stood on counts as well. With 4 entries read, Count is 5; entry 1 is handed
  // out below, and Next = 2 leaves entries 2 to 4 for the following calls.
  ahead.Count = read + 1;
  ahead.Next = 2;
  ahead.Size = size;
  ahead.Want = want;
  ahead.IndexFile = index_file;
  if (upper != nullptr)
    ahead.Upper.assign(upper_bytes, upper_bytes + size);
  else
    ahead.Upper.clear();
  // The stamp from before the read: a lock that found the files changed,
  // or that went down after the read, has changed it since, and the
  // entries are read anew.
  ahead.Stamp = stamp;
  std::memcpy(&probe, ahead.Data.data() + static_cast<size_t>(size), static_cast<size_t>(size));
  return 0;
}

// ---- navigation ------------------------------------------------------------------------------

int16_t TVazAccessor::CheckFilter() {
  // Gives 1 for a record that passes, 0 for one that does not, and the stored error's code when
  // evaluating throws. FilteredStep ends the walk on a negative code, while First and Last go on
  // to the next record as they do for 0.
  if (FFilter == nullptr) return 1;
  try {
    return FFilter->Evaluate(RltnIdx(), RecordPtrExc()) ? 1 : 0;
  } catch (const EVazEngine& e) {
    return Services()->SetLastError(e);
  }
}

// Keeps the record number, the sequence number and the entry, but neither order nor range. It may
// only be restored while the same order is in use. Short entries stay inside the structure, so
// that most steps need no allocation for it.
TVazAccessor::TSavedPosition TVazAccessor::SavePosition() const {
  TSavedPosition saved;
  saved.RecordNo = FCurrentRecordNo;
  saved.SequenceNo = FCurrentSequenceNo;
  const auto* entry = reinterpret_cast<const uint8_t*>(FCurrentIndexInfo);
  saved.EntrySize = std::max(FIndexInfoSize, 4);
  if (saved.EntrySize <= TSavedPosition::kInlineEntry)
    std::memcpy(saved.Inline, entry, static_cast<size_t>(saved.EntrySize));
  else
    saved.Large.assign(entry, entry + saved.EntrySize);
  return saved;
}

void TVazAccessor::RestorePosition(const TSavedPosition& saved) {
  FCurrentRecordNo = saved.RecordNo;
  FCurrentSequenceNo = saved.SequenceNo;
  // The walk may have loaded other records into the buffer, so it has to be read again even though
  // the old number is back.
  FCurrentRecBufUpdated = false;
  FEntryOfStep.Stamp = 0;
  std::memcpy(FCurrentIndexInfo, saved.Entry(), static_cast<size_t>(saved.EntrySize));
}

// The sequence number counts every raw step, also those over records the filter rejects: if the
// first three are rejected, the first record shown has number 4. If none passes, the accessor
// returns to where it stood.
int16_t TVazAccessor::First() {
  const TSavedPosition saved = SavePosition();
  int16_t r = RawStep(TRawStep::First);
  if (r == 0) FCurrentSequenceNo = 1;
  while (r == 0 && CheckFilter() <= 0) {
    r = RawStep(TRawStep::Next);
    if (r == 0) ++FCurrentSequenceNo;
  }
  if (r != 0) {
    RestorePosition(saved);
    return r;
  }
  FRecordDeleted = false;
  return 0;
}

int16_t TVazAccessor::Last() {
  const TSavedPosition saved = SavePosition();
  int16_t r = RawStep(TRawStep::Last);
  if (r == 0) {
    // The count is the position of the last record only when nothing is
    // left out.
    if (FFilter != nullptr || HasRange())
      FCurrentSequenceNo = kSequenceUnknown;
    else
      FCurrentSequenceNo = FCurrentAccessType == tatBookmarks ? BookmarkList().Count() : FRelation->RecordCount();
  }
  while (r == 0 && CheckFilter() <= 0) {
    r = RawStep(TRawStep::Prior);
    // Counts back only from a known number: with 10 bookmarks and no filter Last gives 10. An
    // unknown number is left for GetSequenceNo.
    if (r == 0 && FCurrentSequenceNo > 0) --FCurrentSequenceNo;
  }
  if (r != 0) {
    RestorePosition(saved);
    return r;
  }
  FRecordDeleted = false;
  return 0;
}

int16_t TVazAccessor::Next() {
  // From before the first record the walk starts at the first one.
  if (FCurrentRecordNo == kBeforeFirstRecordNo) return First();
  // A forward walk by record number without a filter (a table read in
  // turn, the rows of a result) takes its step at once: what the general
  // step would do for it, without its turns.
  if (FFilter == nullptr && FCurrentAccessType == tatRecordNo && !FReverse) {
    const int16_t r = RecordNoStepForward();
    // Marked as stale even when the step fails, which costs no more than reading the record again.
    FCurrentRecBufUpdated = false;
    if (r != 0) return r;
    if (FCurrentSequenceNo > 0) ++FCurrentSequenceNo;
    FRecordDeleted = false;
    return 0;
  }
  return FilteredStep(TRawStep::Next);
}

int16_t TVazAccessor::Prior() {
  if (FCurrentRecordNo == kBeforeFirstRecordNo) return kNoRecord;
  return FilteredStep(TRawStep::Prior);
}

int16_t TVazAccessor::FilteredStep(TRawStep step) {
  // Without a filter one raw step decides, and a step that finds nothing
  // leaves the position as it was: there is nothing to go back to.
  if (FFilter == nullptr) {
    const int16_t r = RawStep(step);
    if (r != 0) {
      FCurrentRecBufUpdated = false;
      return r;
    }
    // Only a known number moves along with the step; the special values for unknown numbers are
    // not counted on.
    if (FCurrentSequenceNo > 0) FCurrentSequenceNo += step == TRawStep::Next ? 1 : -1;
    FRecordDeleted = false;
    return 0;
  }
  const TSavedPosition saved = SavePosition();
  for (;;) {
    const int16_t r = RawStep(step);
    int16_t f = 1;
    if (r == 0) {
      if (FCurrentSequenceNo > 0) FCurrentSequenceNo += step == TRawStep::Next ? 1 : -1;
      f = CheckFilter();
    }
    // Whether the order ran out or the filter failed, the walk may have passed rejected records
    // and has to go back to its start. The result of the step has precedence over that of the
    // filter.
    if (r != 0 || f < 0) {
      RestorePosition(saved);
      return r != 0 ? r : f;
    }
    if (f > 0) break;
  }
  FRecordDeleted = false;
  return 0;
}

// Takes the steps one by one and stops at the first that fails, which leaves the accessor on the
// last record it reached. A delta of 0 asks whether the current record still belongs to the order,
// range and filter; if not, it moves to the next one that does, else to the last.
int16_t TVazAccessor::MoveBy(int32_t delta) {
  int16_t r = 0;
  if (delta > 0) {
    for (int32_t i = 0; i < delta && r == 0; ++i) r = Next();
    return r;
  }
  if (delta < 0) {
    for (int32_t i = 0; i > delta && r == 0; --i) r = Prior();
    return r;
  }
  if (FCurrentRecordNo > FRelation->HighestRecordNo()) {
    ToBoT();
    return kNoRecord;
  }
  if (FCurrentRecordNo == kBeforeFirstRecordNo) return kNoRecord;
  if (IsValidRecord()) return 0;
  r = MoveBy(1);
  if (r != 0) r = Last();
  return r;
}

// Checks only that the number lies within the file. Range, filter and bookmark list are not asked;
// IsValidRecord does that.
int16_t TVazAccessor::GotoRecord(int32_t record_no) {
  if (record_no < kBeforeFirstRecordNo || record_no > FRelation->HighestRecordNo()) return kNoRecord;
  if (record_no == kBeforeFirstRecordNo) {
    ToBoT();
    return 0;
  }
  // Returning early keeps a known sequence number, which the way below would throw away.
  if (record_no == FCurrentRecordNo) return 0;
  if (record_no == kNewRecordNo) {
    // The new record exists only in the work buffer, so it can be reached only while that buffer
    // holds one. It has no place in any order, hence the undeterminable number.
    if (FWorkRecordNo != kNewRecordNo) return kNoRecord;
    FCurrentRecordNo = kNewRecordNo;
    FCurrentSequenceNo = kSequenceUndeterminable;
    return 0;
  }
  SetCurrentRecord(record_no);
  FCurrentSequenceNo = kSequenceUnknown;
  FRecordDeleted = false;
  if (FCurrentAccessType == tatIndex) CalcCurrentIndexInfo();
  return 0;
}

// What comes back depends on the order: the sequence number, which is also the record number, in
// record order, and the record number for bookmarks and indexes. A negative value means failure.
int32_t TVazAccessor::GotoSequenceNo(int32_t sequence_no) {
  switch (FCurrentAccessType) {
    case tatRecordNo:
      return GotoRecord(sequence_no) < 0 ? kNoRecord : sequence_no;
    case tatBookmarks: {
      int32_t slot = BookmarkList().FindFirst();
      for (int32_t i = 1; i < sequence_no && slot >= 0; ++i) slot = BookmarkList().FindNext(slot);
      if (slot < 0 || sequence_no < 1) return kNoRecord;
      const int32_t record_no = BookmarkList().GetItem(slot);
      const int16_t r = GotoRecord(record_no);
      if (r < 0) return r;
      FCurrentSequenceNo = sequence_no;
      return record_no;
    }
    case tatIndex: {
      // May be -1 when there are too many records to count; the end is then unknown and the walk
      // starts from the first or the current record only.
      const int32_t count = GetRecordCount();
      int16_t r = 0;
      if (sequence_no <= 1) {
        r = First();
      } else if (count > 0 && sequence_no >= count) {
        r = Last();
      } else {
        // The lock is held over the whole walk, so that the steps counted and the place they start
        // from belong to the same state of the files.
        const int16_t locked = FRelation->WaitRead();
        if (locked < 0) return locked;
        try {
          const int32_t current = FCurrentRecordNo > 0 ? GetSequenceNo() : kSequenceUnknown;
          int32_t delta = sequence_no - 1;
          bool from_last = false;
          // Picks the nearest of three starts. For number 90 of 100, the way from the first record
          // is 89 steps and from the last 10 back; standing on 85, it is only 5 forward.
          if (count > 0 && count - sequence_no < delta) {
            delta = sequence_no - count;
            from_last = true;
          }
          if (current > 0 && std::abs(sequence_no - current) < std::abs(delta)) {
            delta = sequence_no - current;
          } else {
            r = from_last ? Last() : First();
          }
          if (r == 0) r = MoveBy(delta);
        } catch (...) {
          FRelation->EndRead();
          throw;
        }
        FRelation->EndRead();
      }
      if (r < 0) return r;
      // Past either end the walk stopped at the first or the last record.
      FCurrentSequenceNo = sequence_no <= 1 ? 1 : count > 0 && sequence_no >= count ? count : sequence_no;
      return FCurrentRecordNo;
    }
    case tatNone:
      break;
  }
  return kNoRecord;
}

// Leaves the order, range and filter as they are, so the next call of Next starts at the first
// record of the same selection.
void TVazAccessor::ToBoT() {
  FCurrentRecordNo = kBeforeFirstRecordNo;
  FCurrentSequenceNo = kSequenceUnknown;
  FCurrentRecBufUpdated = false;
  FEntryOfStep.Stamp = 0;
  FCurrentIndexInfo->DateiVerweis = 0;
}

// Pop takes the values back in exactly the reverse order and with the same sizes, so a change here
// needs its counterpart there. Filter and bookmarks are not saved. The type and index number go on
// after the entries, because Pop needs them before it.
void TVazAccessor::Push() {
  TVazStack& stack = Services()->Stack();
  const int32_t size = std::max(FIndexInfoSize, 4);
  stack.Push(FRangeUpperBound, size);
  stack.Push(FRangeLowerBound, size);
  stack.Push(FCurrentIndexInfo, size);
  stack.Push(&FCurrentIndexNo, 1);
  stack.Push(&FCurrentAccessType, 1);
  const uint8_t loaded = FCurrentRecBufUpdated ? 1 : 0;
  stack.Push(&loaded, 1);
  stack.Push(&FCurrentSequenceNo, 4);
  stack.Push(&FCurrentRecordNo, 4);
}

void TVazAccessor::Pop() {
  TVazStack& stack = Services()->Stack();
  stack.Pop(&FCurrentRecordNo, 4);
  stack.Pop(&FCurrentSequenceNo, 4);
  // Taken off only to keep the stack in step: the buffer may hold another record by now, so it is
  // marked as stale whatever was saved.
  uint8_t loaded = 0;
  stack.Pop(&loaded, 1);
  stack.Pop(&FCurrentAccessType, 1);
  stack.Pop(&FCurrentIndexNo, 1);
  // Has to stand between the order and its entries: it sets the entry size by which they are taken
  // off, and it clears the very fields they are written to.
  ResizeEntries();
  const int32_t size = std::max(FIndexInfoSize, 4);
  stack.Pop(FCurrentIndexInfo, size);
  stack.Pop(FRangeLowerBound, size);
  stack.Pop(FRangeUpperBound, size);
  FCurrentRecBufUpdated = false;
  FEntryOfStep.Stamp = 0;
}

// ---- counting and sequence numbers -------------------------------------------------------------

int32_t TVazAccessor::GetRecordCount() {
  // The stored counts serve as long as there is neither a filter nor a range on an index. In the
  // other cases the records have to be walked.
  const bool bounded_index = FCurrentAccessType == tatIndex && HasRange();
  if (FFilter == nullptr && !bounded_index) {
    switch (FCurrentAccessType) {
      case tatRecordNo:
        return FRelation->RecordCount();
      case tatBookmarks:
        return BookmarkList().Count();
      case tatIndex:
        FRelation->CheckIndexOpen(FCurrentIndexNo);
        return CurrentIndexFile()->ItemCount();
      case tatNone:
        return 0;
    }
  }
  // Too many records to walk for a mere count. Callers have to take -1 as unknown and not as
  // empty.
  if (FRelation->RecordCount() >= kMaxWalkedRecordCount) return -1;
  const int16_t locked = FRelation->WaitRead();
  if (locked < 0) return locked;
  int32_t count = 0;
  // The count moves the accessor through its own order, so the position is put on the stack and
  // taken back on both ways out, before the lock is released.
  Push();
  try {
    for (int16_t r = First(); r == 0; r = Next()) ++count;
  } catch (...) {
    Pop();
    FRelation->EndRead();
    throw;
  }
  Pop();
  FRelation->EndRead();
  return count;
}

// Works the number out once and keeps it until a move or a change of the list sets it to unknown
// again. A failure is kept as undeterminable, so it is not tried again at each call.
int32_t TVazAccessor::GetSequenceNo() {
  if (FCurrentSequenceNo != kSequenceUnknown || FCurrentRecordNo < 1) return FCurrentSequenceNo;
  switch (FCurrentAccessType) {
    case tatRecordNo:
      FCurrentSequenceNo = FCurrentRecordNo;
      break;
    case tatBookmarks: {
      const int32_t rank = BookmarkList().FindSequence(FCurrentRecordNo);
      FCurrentSequenceNo = rank >= 0 ? rank + 1 : kSequenceUndeterminable;
      break;
    }
    case tatIndex: {
      // Set beforehand, so that each early way out, such as no entry, no lock or an index that is
      // closed, leaves this answer.
      FCurrentSequenceNo = kSequenceUndeterminable;
      if (FCurrentIndexInfo->DateiVerweis == 0 || FRelation->WaitRead() < 0) break;
      try {
        if (FRelation->CheckIndexOpen(FCurrentIndexNo, false)) {
          const int32_t n = CurrentIndexFile()->BTree->CalcItemSequenceNo(FCurrentIndexInfo);
          if (n > 0) FCurrentSequenceNo = n;
        }
      } catch (...) {
        FRelation->EndRead();
        throw;
      }
      FRelation->EndRead();
      break;
    }
    case tatNone:
      FCurrentSequenceNo = kSequenceUndeterminable;
      break;
  }
  return FCurrentSequenceNo;
}

// Tests in order of cost: the number, then the list or range, then the filter, which may need the
// record read. Without an index entry the range cannot be tested and is passed over. An error in
// the filter is stored and counts as not valid.
bool TVazAccessor::IsValidRecord(int32_t record_no, const void* rec_buffer, const TVazLongIndexInfo* index_buffer) {
  if (record_no < 0 || record_no > FRelation->HighestRecordNo()) return false;
  switch (FCurrentAccessType) {
    case tatRecordNo:
      break;
    case tatBookmarks:
      if (record_no != 0 && BookmarkList().Find(record_no) < 0) return false;
      break;
    case tatIndex: {
      // Without a range every entry lies in it: the index's definition is
      // not looked up for nothing (a located record is checked twice).
      const TVazLongIndexInfo* lower = LowerBound();
      const TVazLongIndexInfo* upper = UpperBound();
      if (index_buffer != nullptr && (lower != nullptr || upper != nullptr) &&
          FRelation->TestFilterRange(FCurrentIndexNo, lower, upper, *index_buffer, TStrCmpOptions{}) == 1)
        return false;
      break;
    }
    case tatNone:
      return false;
  }
  if (FFilter == nullptr) return true;
  try {
    return FFilter->Evaluate(RltnIdx(), rec_buffer != nullptr ? rec_buffer : RecordPtrExc());
  } catch (const EVazEngine& e) {
    Services()->SetLastError(e);
    return false;
  }
}

bool TVazAccessor::IsValidRecord() {
  // A list or the record order without a filter asks nothing of the
  // record: it is not read (a stale number is no read error here either).
  if (FFilter == nullptr && FCurrentAccessType != tatIndex) return IsValidRecord(FCurrentRecordNo, nullptr, nullptr);
  const uint8_t* rec = RecordBuffer();
  const bool has_entry = FCurrentAccessType == tatIndex && FCurrentIndexInfo->DateiVerweis != 0;
  return IsValidRecord(FCurrentRecordNo, rec, has_entry ? FCurrentIndexInfo : nullptr);
}

// ---- listener ----------------------------------------------------------------------------------

void TVazAccessor::RecordDeleted(int32_t record_no, int32_t moved_record_no) {
  // If the deleted record is the current one, the accessor moves to a neighbour by the rules of
  // its order, or before the first record if none is left. FRecordDeleted stays set until a later
  // move clears it.
  if (record_no == FCurrentRecordNo) {
    FRecordDeleted = true;
    FCurrentRecBufUpdated = false;
    FCurrentSequenceNo = kSequenceUnknown;
    switch (FCurrentAccessType) {
      case tatRecordNo: {
        const int32_t count = FRelation->RecordCount();
        if (count <= 0) {
          ToBoT();
        } else if (moved_record_no <= 0) {
          // Nothing took the number (a B+ file's numbers have gaps, and a
          // heap file's last record leaves none behind it): the next record
          // that is there, else the one before.
          int32_t to = FRelation->GetNextRecordNo(record_no);
          if (to <= 0) to = FRelation->GetPrevRecordNo(record_no);
          if (to <= 0)
            ToBoT();
          else
            FCurrentRecordNo = to;
        } else {
          // Another record has taken the deleted number. If the relation really deletes, staying
          // put already shows that one: with 5 deleted, 9 moved to 5 and 8 records left, the
          // accessor stays on 5. Otherwise it goes on by one, and in both cases no further than
          // the count.
          if (!FRelation->CanRealDelete()) ++FCurrentRecordNo;
          FCurrentRecordNo = std::min(FCurrentRecordNo, count);
        }
        break;
      }
      case tatBookmarks: {
        // The neighbour is looked up while the deleted record is still in the list, because its
        // slot is the place to step from. The bookmark itself goes further down.
        const int32_t slot = BookmarkList().Find(record_no);
        int32_t to = slot >= 0 ? BookmarkList().FindNext(slot) : -1;
        if (to < 0 && slot >= 0) to = BookmarkList().FindPrev(slot);
        if (to < 0)
          ToBoT();
        else
          FCurrentRecordNo = BookmarkList().GetItem(to);
        break;
      }
      case tatIndex: {
        TVazLongIndexInfo& probe = *GetIndexWorkInfo(0);
        CopyEntry(probe, *FCurrentIndexInfo);
        // With the record reference cleared, the search asks for the key and not for the entry of
        // the deleted record, so it lands on what now stands at that place or after it.
        probe.DateiVerweis = 0;
        bool unique = true;
        TVazIndexFile* index_file = CurrentIndexFile();
        const TVazLongIndexInfo* upper = UpperBound();
        const bool found = index_file != nullptr && SearchIndex(probe) == 0 &&
                           (upper == nullptr ||
                            !FRelation->IndexLess(upper, &probe, unique, TStrCmpOptions{}, *index_file->IndexDef()));
        if (found) {
          CopyEntry(*FCurrentIndexInfo, probe);
          FCurrentRecordNo = probe.DateiVerweis;
        } else if (Last() != 0) {
          ToBoT();
        }
        break;
      }
      case tatNone:
        ToBoT();
        break;
    }
  }
  // Follows the record that changed its number. This comes after the choice of a neighbour,
  // because that may have picked the moved record under its old number: with 9 moved to 5, a
  // neighbour 9 becomes 5 here.
  if (moved_record_no > 0) {
    if (FCurrentRecordNo == moved_record_no) {
      FCurrentRecordNo = record_no;
      FCurrentRecBufUpdated = false;
      if (FCurrentIndexInfo->DateiVerweis == moved_record_no) FCurrentIndexInfo->DateiVerweis = record_no;
    }
    if (FWorkRecordNo == moved_record_no) FWorkRecordNo = record_no;
    if (FSavedRecordNo == moved_record_no) FSavedRecordNo = record_no;
  }
  // The deleted record's bookmark goes before the moved one is renumbered. The other way round,
  // the moved record's bookmark would already carry the deleted number and could be removed in its
  // place.
  BookmarkList().Delete(record_no);
  if (moved_record_no > 0) {
    const int32_t slot = BookmarkList().Find(moved_record_no);
    if (slot >= 0) BookmarkList().SetItem(slot, record_no);
  }
  if (OnRecordDeleted) OnRecordDeleted(this, record_no, moved_record_no);
}

void TVazAccessor::RecordChanged(int32_t record_no) {
  if (record_no == FCurrentRecordNo) FCurrentRecBufUpdated = false;
  if (OnRelationChanged) OnRelationChanged();
}

void TVazAccessor::RelationChanged() {
  FCurrentRecBufUpdated = false;
  if (OnRelationChanged) OnRelationChanged();
}

// The event is raised first, while position and bookmarks are still those from before; they are
// cleared after it.
void TVazAccessor::RelationEmptied() {
  if (OnRelationEmptied) OnRelationEmptied();
  ToBoT();
  if (FBookmarks) FBookmarks->Clear();
  FFullTextResult.reset();
}

// Only ever withdraws the permission: it never sets allowed to true, so the objection of another
// listener stands.
void TVazAccessor::CanRemoveIndex(TVazIndexNo index_no, bool& allowed) {
  if (FCurrentAccessType == tatIndex && FCurrentIndexNo == index_no) allowed = false;
}

// Indexes behind the removed one move down by a number: if 3 goes while 5 is in use, the same
// index is now 4, and its entries and range stay valid. If the index in use goes, the accessor
// falls back to record order and keeps its current record.
void TVazAccessor::IndexRemoved(TVazIndexNo index_no) {
  if (FCurrentAccessType != tatIndex) return;
  if (FCurrentIndexNo == index_no)
    SetAccess(kRecordNoAccessId, false);
  else if (index_no < FCurrentIndexNo)
    --FCurrentIndexNo;
}

bool TVazAccessor::IsEditing(int32_t record_no) {
  // The edit lock belongs to the record being edited, wherever the
  // accessor has moved meanwhile.
  return FCurrentEditState == esEdit && FWorkRecordNo > 0 && record_no == FWorkRecordNo;
}

}  // namespace vaz
