/*
 * Keeps record numbers in list order in a growable int32_t block, where deleting writes a zero
 * hole instead of moving later entries. FSize spans the used entries, holes included, while FCount
 * is lowered when an entry becomes a hole. Searches step over holes, and Compress closes them
 * before Sort orders the list. Bit arrays convert to and from this form with bit i standing for
 * record i + 1.
 */
#include "engine/foundation/bookmark_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vaz {

TVazBookmarkList::TVazBookmarkList(int32_t capacity) {
  if (capacity > 0) SetCapacity(capacity);
}

TVazBookmarkList::~TVazBookmarkList() { std::free(FData); }

void TVazBookmarkList::SetCapacity(int32_t new_capacity) {
  if (new_capacity <= FCapacity) return;
  if (FCapacity == 0) new_capacity = 1024;
  auto* p = static_cast<int32_t*>(std::realloc(FData, sizeof(int32_t) * static_cast<size_t>(new_capacity)));
  if (p == nullptr) throw std::bad_alloc();
  // The member changes only after realloc succeeded, so on failure the old block is still owned
  // and intact.
  FData = p;
  FCapacity = new_capacity;
}

void TVazBookmarkList::GrowBookmarks() { SetCapacity(FCapacity == 0 ? 1024 : FCapacity * 2); }

void TVazBookmarkList::Shrink() {
  if (FSize == FCapacity) return;
  // An empty list frees its block itself, since realloc with size zero has no dependable result.
  // Capacity 0 makes the next append start afresh.
  if (FSize == 0) {
    std::free(FData);
    FData = nullptr;
    FCapacity = 0;
    return;
  }
  auto* p = static_cast<int32_t*>(std::realloc(FData, sizeof(int32_t) * static_cast<size_t>(FSize)));
  if (p == nullptr) throw std::bad_alloc();
  FData = p;
  FCapacity = FSize;
}

void TVazBookmarkList::GrowIfFull() {
  if (FSize >= FCapacity) GrowBookmarks();
}

void TVazBookmarkList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= FSize) throw EListError::IndexOutOfBounds(index);
}

void TVazBookmarkList::Append(int32_t rec_no) {
  GrowIfFull();
  FData[FSize++] = rec_no;
  ++FCount;
}

// An index equal to FSize is allowed and appends. Growing must come before the move, which writes
// one entry past the current end and needs the current block address.
void TVazBookmarkList::InsertAt(int32_t index, int32_t rec_no) {
  if (index < 0 || index > FSize) throw EListError::IndexOutOfBounds(index);
  GrowIfFull();
  std::memmove(FData + index + 1, FData + index, sizeof(int32_t) * static_cast<size_t>(FSize - index));
  FData[index] = rec_no;
  ++FSize;
  ++FCount;
}

// Keeps the block and its capacity for reuse; Shrink is what releases them.
void TVazBookmarkList::Clear() { FCount = FSize = 0; }

void TVazBookmarkList::TrimTrailingHoles() {
  while (FSize > 0 && FData[FSize - 1] <= 0) --FSize;
}

// Other entries keep their indexes. An entry that is already a hole is ignored, so FCount drops
// once per deletion. Deleting index 2 of [5, 0, 7] also trims the hole before it, leaving FSize 1.
void TVazBookmarkList::DeleteAt(int32_t index) {
  if (index < 0 || index >= FSize || FData[index] <= 0) return;
  FData[index] = 0;
  --FCount;
  TrimTrailingHoles();
}

void TVazBookmarkList::Delete(int32_t rec_no) {
  int32_t i = Find(rec_no);
  if (i >= 0) DeleteAt(i);
}

int32_t TVazBookmarkList::Find(int32_t rec_no) const {
  if (rec_no <= 0) return -1;
  for (int32_t i = 0; i < FSize; ++i)
    if (FData[i] == rec_no) return i;
  return -1;
}

void TVazBookmarkList::Flip(int32_t rec_no) {
  int32_t i = Find(rec_no);
  if (i >= 0)
    DeleteAt(i);
  else
    Append(rec_no);
}

int32_t TVazBookmarkList::FindFirst() const {
  for (int32_t i = 0; i < FSize; ++i)
    if (FData[i] != 0) return i;
  return -1;
}

int32_t TVazBookmarkList::FindLast() const {
  for (int32_t i = FSize - 1; i >= 0; --i)
    if (FData[i] != 0) return i;
  return -1;
}

// The entry at `index` may itself be a hole, so a forward walk can delete the current entry and go
// on. If that trimmed the list to below `index`, the answer is -1, the end of the walk.
int32_t TVazBookmarkList::FindNext(int32_t index) const {
  if (index < 0 || index >= FSize) return -1;
  for (int32_t i = index + 1; i < FSize; ++i)
    if (FData[i] != 0) return i;
  return -1;
}

int32_t TVazBookmarkList::FindPrev(int32_t index) const {
  if (index < 0 || index >= FSize) return -1;
  for (int32_t i = index - 1; i >= 0; --i)
    if (FData[i] != 0) return i;
  return -1;
}

// Gives the zero-based position among live entries: in [5, 0, 7] record 7 has index 2 but rank 1.
int32_t TVazBookmarkList::FindSequence(int32_t rec_no) const {
  if (rec_no <= 0) return -1;
  int32_t rank = 0;
  for (int32_t i = 0; i < FSize; ++i) {
    if (FData[i] <= 0) continue;
    if (FData[i] == rec_no) return rank;
    ++rank;
  }
  return -1;
}

int32_t TVazBookmarkList::GetItem(int32_t index) const {
  CheckIndex(index);
  return FData[index];
}

void TVazBookmarkList::SetItem(int32_t index, int32_t value) {
  CheckIndex(index);
  FData[index] = value;
}

void TVazBookmarkList::Compress() {
  if (FSize == FCount) return;
  // Works in place because n never overtakes i, so no entry is overwritten before it is read; the
  // order is kept.
  int32_t n = 0;
  for (int32_t i = 0; i < FSize; ++i)
    if (FData[i] > 0) FData[n++] = FData[i];
  FSize = n;
}

void TVazBookmarkList::CopyFrom(const TVazBookmarkList& bookmarks) {
  // Copying onto itself must not reach Clear, which would set FSize to 0 before the loop reads the
  // entries.
  if (&bookmarks == this) {
    Compress();
    return;
  }
  Clear();
  for (int32_t i = 0; i < bookmarks.FSize; ++i)
    if (bookmarks.FData[i] > 0) Append(bookmarks.FData[i]);
}

void TVazBookmarkList::CopyFromBitArray(const TVazBitArray& bit_array) {
  Clear();
  for (int32_t i = 0; i < bit_array.Length(); ++i)
    if (bit_array.TestBit(i)) Append(i + 1);
}

// Record 9 is tested as bit 8. TestBit is false beyond the array's bytes, so records past its end
// are dropped. Holes at the end are not trimmed here.
void TVazBookmarkList::IntersectWithBitArray(const TVazBitArray& bit_array) {
  for (int32_t i = 0; i < FSize; ++i) {
    if (FData[i] > 0 && !bit_array.TestBit(FData[i] - 1)) {
      FData[i] = 0;
      --FCount;
    }
  }
}

// Quicksort whose pivot is the median of the first, the last and the middle
// entry, the middle being (lo + hi + 1) div 2.
void TVazBookmarkList::QuickSortBookmarks(int32_t lo, int32_t hi) {
  while (lo < hi) {
    int32_t a = FData[lo];
    int32_t b = FData[(lo + hi + 1) / 2];
    int32_t c = FData[hi];
    // Median of three without sorting: for 9, 4 and 7 this is max(4, min(9, 7)) = 7.
    int32_t pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
    int32_t i = lo;
    int32_t j = hi;
    // The scans need no bounds test: the pivot value occurs in the range, and after a swap the
    // exchanged entries stop them. Entries equal to the pivot are swapped too, so both indexes
    // always advance.
    while (i <= j) {
      while (FData[i] < pivot) ++i;
      while (FData[j] > pivot) --j;
      if (i <= j) std::swap(FData[i++], FData[j--]);
    }
    // Recurse into the smaller part, loop over the larger one.
    if (j - lo < hi - i) {
      QuickSortBookmarks(lo, j);
      lo = i;
    } else {
      QuickSortBookmarks(i, hi);
      hi = j;
    }
  }
}

void TVazBookmarkList::Sort() {
  // Holes must go first, or their zeros would be sorted to the front as if they were records.
  Compress();
  // A list collected along an order it is sorted by (a walk in record
  // order, or an index range of equal keys) is mostly in order already:
  // one pass tells, and the sort is left out.
  if (FSize > 1 && !std::is_sorted(FData, FData + FSize)) QuickSortBookmarks(0, FSize - 1);
}

// The buffer needs room for each positive entry; holes are skipped and the list itself stays as it
// is.
void TVazBookmarkList::WriteTo(int32_t* buffer) const {
  for (int32_t i = 0; i < FSize; ++i)
    if (FData[i] > 0) *buffer++ = FData[i];
}

}  // namespace vaz
