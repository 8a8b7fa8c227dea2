// Small containers of fixed-size items kept by value: a growable array with
// an optional ordering, a stack on top of it, and a doubly linked list with a
// cursor and a stable merge sort.
//
// Items are copied in and out as raw bytes and never finalised: hold only
// trivially copyable data in them. No operation checks its index or the
// current node; each method states what it expects of its caller.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/foundation/runtime_errors.h"

namespace vaz {

// Negative, 0 or positive as item1 is less than, equal to or greater than
// item2.
using TDynArrayCompareProc = int32_t (*)(const void* item1, const void* item2);

enum TDynArraySortOrder : uint8_t { dasoNone, dasoAscending, dasoDescending };

class TDynArray : public TObject {
 public:
  // An empty array with room for `capacity` items of `item_size` bytes.
  TDynArray(int32_t capacity, int32_t item_size);
  ~TDynArray() override;
  TDynArray(const TDynArray&) = delete;
  TDynArray& operator=(const TDynArray&) = delete;

  // Reallocates to `value` items (0 frees the block); Count is not adjusted.
  void SetCapacity(int32_t value);
  // Room for one more item (doubling a full array); the index of the new
  // last item, whose bytes are left as they are.
  int32_t Append();
  // Inserts a copy of `item` at 0..Count, moving the later items up.
  void InsertAt(int32_t index, const void* item);
  // With a sort order, raises EListError "Duplicates not allowed." when an
  // equal item exists and Duplicates is off; then appends the item.
  virtual void Insert(const void* item);
  // Removes item 0..Count-1, moving the later items down.
  virtual void Delete(int32_t index);
  // The first index whose item compares equal, -1 when none.
  virtual int32_t IndexOf(const void* item) const;
  // Unordered: IndexOf, with `index` = Count when absent. Ordered: binary
  // search; on a miss `index` is the last probed position (0 when empty).
  bool FindItem(int32_t& index, const void* item) const;
  void GetItem(int32_t index, void* item) const;
  void PutItem(int32_t index, const void* item);
  void* GetItemAddr(int32_t index) const;
  // Count 0; the block stays allocated.
  void Clear() { FCount = 0; }

  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value) { FAutoSize = value; }
  int32_t Capacity() const { return FCapacity; }
  TDynArrayCompareProc CompareProc() const { return FCompareProc; }
  void SetCompareProc(TDynArrayCompareProc proc) { FCompareProc = proc; }
  int32_t Count() const { return FCount; }
  bool Duplicates() const { return FDuplicates; }
  void SetDuplicates(bool value) { FDuplicates = value; }
  int32_t ItemSize() const { return FItemSize; }
  void* List() const { return FList; }
  TDynArraySortOrder SortOrder() const { return FSortOrder; }
  void SetSortOrder(TDynArraySortOrder value) { FSortOrder = value; }

 protected:
  // Doubles the capacity when the array is full.
  void MakeRoom();

  bool FAutoSize = true;
  int32_t FCapacity = 0;
  TDynArrayCompareProc FCompareProc = nullptr;
  int32_t FCount = 0;
  bool FDuplicates = false;
  int32_t FItemSize;
  uint8_t* FList = nullptr;
  TDynArraySortOrder FSortOrder = dasoNone;
};

// A stack of fixed-size items; the top is item Count - 1.
class TvwStack : public TDynArray {
 public:
  using TDynArray::TDynArray;
  // Count + 1 (growing like Append); fill the new item through Top.
  void Push();
  // Count - 1; the item bytes are not touched.
  void Pop() { --FCount; }
  // Address of the top item.
  void* Top() const { return GetItemAddr(FCount - 1); }
};

// True when the item at data1 must follow the item at data2.
using TDoubleLinkedListCompareFunc = std::function<bool(const void* data1, const void* data2)>;

class TDoubleLinkedList : public TObject {
 public:
  explicit TDoubleLinkedList(int32_t item_size);
  ~TDoubleLinkedList() override;
  TDoubleLinkedList(const TDoubleLinkedList&) = delete;
  TDoubleLinkedList& operator=(const TDoubleLinkedList&) = delete;

  // Links a copy of `item` in front of the current node (whose position
  // grows by one), or at the end without a current node. The current node
  // does not change.
  void Insert(const void* item);
  // Unlinks the current node (there must be one); its successor becomes
  // current at the same position.
  void Delete();
  void Clear();
  void First();
  void Last();
  // Past the last node there is no current node (position Count); from
  // there Next wraps to the first node and Previous to the last one.
  void Next();
  void Previous();
  // Stable merge sort; afterwards the first node is current.
  void Sort(const TDoubleLinkedListCompareFunc& compare);

  // The current node's item, nil without a current node.
  void* Data() const;
  int32_t ItemSize() const { return FItemSize; }
  bool Empty() const { return FFirst == nullptr; }
  int32_t Count() const { return FCount; }
  int32_t Position() const { return FPosition; }
  // 0..Count; steps with Next or Previous until the position is reached.
  void SetPosition(int32_t value);

 private:
  struct TNode {
    TNode* Prev;
    TNode* Next;
    // FItemSize bytes of item follow.
    uint8_t* Item() { return reinterpret_cast<uint8_t*>(this + 1); }
  };
  TNode* SortChain(TNode* head, int32_t n, const TDoubleLinkedListCompareFunc& compare);

  int32_t FItemSize;
  TNode* FFirst = nullptr;
  TNode* FLast = nullptr;
  TNode* FCurrent = nullptr;
  int32_t FCount = 0;
  int32_t FPosition = 0;
};

}  // namespace vaz
