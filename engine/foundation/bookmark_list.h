// Bookmark lists: record numbers in an order of their own (a cursor's result
// or selection) in a growable array of Int32 slots. Deleting leaves a hole
// (a slot of 0 or less) so no entry moves; holes at the end are trimmed.
// Record numbers are positive.
#pragma once

#include <cstdint>

#include "engine/foundation/bit_array.h"

namespace vaz {

class TVazBookmarkList : public TObject {
 public:
  explicit TVazBookmarkList(int32_t capacity);
  ~TVazBookmarkList() override;
  TVazBookmarkList(const TVazBookmarkList&) = delete;
  TVazBookmarkList& operator=(const TVazBookmarkList&) = delete;

  int32_t Count() const { return FCount; }  // live entries
  int32_t Size() const { return FSize; }    // used slots, holes included
  int32_t Capacity() const { return FCapacity; }

  // Nothing when new_capacity is not above the capacity; a list without
  // slots gets 1024 whatever is asked; otherwise exactly new_capacity.
  void SetCapacity(int32_t new_capacity);
  // Twice the capacity, 1024 from none.
  void GrowBookmarks();
  // The capacity becomes Size.
  void Shrink();

  void Append(int32_t rec_no);
  // index 0 .. Size; EListError otherwise.
  void InsertAt(int32_t index, int32_t rec_no);
  void Clear();
  // Nothing outside 0 .. Size - 1 or on a hole.
  void DeleteAt(int32_t index);
  void Delete(int32_t rec_no);
  // The first slot holding rec_no; -1 when absent or rec_no <= 0.
  int32_t Find(int32_t rec_no) const;
  // Deletes rec_no when present, else appends it.
  void Flip(int32_t rec_no);
  int32_t FindFirst() const;
  int32_t FindLast() const;
  int32_t FindNext(int32_t index) const;
  int32_t FindPrev(int32_t index) const;
  // The 0-based rank of rec_no among the live entries; -1 when absent.
  int32_t FindSequence(int32_t rec_no) const;
  // A slot as it is (EListError outside 0 .. Size - 1); no count upkeep.
  int32_t GetItem(int32_t index) const;
  void SetItem(int32_t index, int32_t value);
  // Moves the live entries down over the holes, keeping their order.
  void Compress();
  void CopyFrom(const TVazBookmarkList& bookmarks);
  // i + 1 for every set bit i below the length.
  void CopyFromBitArray(const TVazBitArray& bit_array);
  // Entries whose record number R has bit R - 1 clear become holes.
  void IntersectWithBitArray(const TVazBitArray& bit_array);
  // Compress, then ascending.
  void Sort();
  // The live entries in slot order; the buffer holds Count values.
  void WriteTo(int32_t* buffer) const;

 private:
  void GrowIfFull();
  void TrimTrailingHoles();
  void CheckIndex(int32_t index) const;
  void QuickSortBookmarks(int32_t lo, int32_t hi);

  int32_t FCount = 0;
  int32_t FSize = 0;
  int32_t FCapacity = 0;
  int32_t* FData = nullptr;
};

}  // namespace vaz
