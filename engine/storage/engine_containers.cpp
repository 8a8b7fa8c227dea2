// Dynamic array, stack and doubly linked list of fixed-size items.
#include "engine/storage/engine_containers.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vaz {

// ---- TDynArray ---------------------------------------------------------------

TDynArray::TDynArray(int32_t capacity, int32_t item_size) : FItemSize(item_size) { SetCapacity(capacity); }

TDynArray::~TDynArray() { std::free(FList); }

// Changes only the allocated size; FCount is left alone. The first call works because realloc on a
// null FList allocates a fresh block.
void TDynArray::SetCapacity(int32_t value) {
  if (value <= 0) {
    std::free(FList);
    FList = nullptr;
    FCapacity = 0;
    return;
  }
  // The result goes into a local first: when realloc fails, the old block is still allocated, so
  // FList and FCapacity stay valid as the exception leaves.
  void* block = std::realloc(FList, static_cast<size_t>(value) * static_cast<size_t>(FItemSize));
  if (block == nullptr) throw std::bad_alloc();
  FList = static_cast<uint8_t*>(block);
  FCapacity = value;
}

void TDynArray::MakeRoom() {
  // An array made with capacity 0 gets one slot, so that growth always makes
  // room; every array the engine makes starts with at least 10.
  if (FCount >= FCapacity) SetCapacity(FCapacity > 0 ? FCapacity * 2 : 1);
}

// Returns the index of the new last slot. Its bytes are not initialised, so the caller has to fill
// them.
int32_t TDynArray::Append() {
  MakeRoom();
  return FCount++;
}

// index runs from 0 to FCount, where FCount appends. item must not point into this array, because
// MakeRoom may move the block and the shift overwrites slots before the copy.
void TDynArray::InsertAt(int32_t index, const void* item) {
  MakeRoom();
  uint8_t* at = FList + static_cast<size_t>(index) * FItemSize;
  std::memmove(at + FItemSize, at, static_cast<size_t>(FCount - index) * FItemSize);
  ++FCount;
  std::memcpy(at, item, FItemSize);
}

void TDynArray::Insert(const void* item) {
  if (FSortOrder != dasoNone && !FDuplicates) {
    int32_t index = 0;
    if (FindItem(index, item)) throw EListError(std::string("Duplicates not allowed."));
  }
  InsertAt(FCount, item);
}

// index must be below FCount. Later items move down one slot, and the capacity stays as it is.
void TDynArray::Delete(int32_t index) {
  uint8_t* at = FList + static_cast<size_t>(index) * FItemSize;
  std::memmove(at, at + FItemSize, static_cast<size_t>(FCount - index - 1) * FItemSize);
  --FCount;
}

int32_t TDynArray::IndexOf(const void* item) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (FCompareProc(GetItemAddr(i), item) == 0) return i;
  return -1;
}

bool TDynArray::FindItem(int32_t& index, const void* item) const {
  if (FSortOrder == dasoNone) {
    index = IndexOf(item);
    if (index >= 0) return true;
    index = FCount;
    return false;
  }
  // Binary search over the half-open range lo .. hi, so the items must already stand in
  // FCompareProc order. Among equal items the hit may be any of them, not necessarily the first.
  int32_t lo = 0;
  int32_t hi = FCount;
  index = 0;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    index = mid;
    const int32_t c = FCompareProc(GetItemAddr(mid), item);
    if (c == 0) return true;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return false;
}

void TDynArray::GetItem(int32_t index, void* item) const { std::memcpy(item, GetItemAddr(index), FItemSize); }

void TDynArray::PutItem(int32_t index, const void* item) { std::memcpy(GetItemAddr(index), item, FItemSize); }

// The address holds only until the block is reallocated, and an insertion or deletion at a lower
// index puts another item there. The index is not checked.
void* TDynArray::GetItemAddr(int32_t index) const { return FList + static_cast<size_t>(index) * FItemSize; }

// ---- TvwStack ----------------------------------------------------------------

void TvwStack::Push() { Append(); }

// ---- TDoubleLinkedList -------------------------------------------------------

TDoubleLinkedList::TDoubleLinkedList(int32_t item_size) : FItemSize(item_size) {}

TDoubleLinkedList::~TDoubleLinkedList() { Clear(); }

void TDoubleLinkedList::Insert(const void* item) {
  // Node header and item bytes share one block, so the single free in Delete releases both.
  void* block = std::malloc(sizeof(TNode) + static_cast<size_t>(FItemSize));
  if (block == nullptr) throw std::bad_alloc();
  TNode* node = static_cast<TNode*>(block);
  std::memcpy(node->Item(), item, FItemSize);
  if (FCurrent == nullptr) {
    node->Prev = FLast;
    node->Next = nullptr;
    if (FLast != nullptr)
      FLast->Next = node;
    else
      FFirst = node;
    FLast = node;
    ++FCount;
    // Still no current node: the position stays past the end.
    FPosition = FCount;
    return;
  }
  // The new node goes before the current one, which stays current. With B current at position 1 in
  // A B C, inserting X gives A X B C and B is now at position 2.
  node->Next = FCurrent;
  node->Prev = FCurrent->Prev;
  if (FCurrent->Prev != nullptr)
    FCurrent->Prev->Next = node;
  else
    FFirst = node;
  FCurrent->Prev = node;
  ++FCount;
  ++FPosition;
}

// Needs a current node. Its successor becomes current and takes over the same position number;
// after deleting the last node there is no current node and the position equals FCount.
void TDoubleLinkedList::Delete() {
  TNode* node = FCurrent;
  if (node->Prev != nullptr)
    node->Prev->Next = node->Next;
  else
    FFirst = node->Next;
  if (node->Next != nullptr)
    node->Next->Prev = node->Prev;
  else
    FLast = node->Prev;
  FCurrent = node->Next;
  std::free(node);
  --FCount;
  if (FCurrent == nullptr) FPosition = FCount;
}

void TDoubleLinkedList::Clear() {
  // Delete removes the current node and moves on to the next, so starting at the first keeps
  // FCurrent equal to FFirst until the list is empty. Starting further on would run out of current
  // nodes while earlier ones remained.
  First();
  while (FFirst != nullptr) Delete();
  FPosition = 0;
}

void TDoubleLinkedList::First() {
  FCurrent = FFirst;
  FPosition = 0;
}

void TDoubleLinkedList::Last() {
  FCurrent = FLast;
  FPosition = FCount > 0 ? FCount - 1 : 0;
}

void TDoubleLinkedList::Next() {
  if (FCurrent == nullptr) {
    First();
    return;
  }
  FCurrent = FCurrent->Next;
  FPosition = FCurrent != nullptr ? FPosition + 1 : FCount;
}

// Stepping back from the first node leaves no current node, with the position at FCount; a further
// call goes to the last node. Next passes through the same state in the other direction.
void TDoubleLinkedList::Previous() {
  if (FCurrent == nullptr) {
    Last();
    return;
  }
  FCurrent = FCurrent->Prev;
  FPosition = FCurrent != nullptr ? FPosition - 1 : FCount;
}

// The pointer leads into the node itself. Insert and Sort relink nodes without moving them, so it
// stays valid until that node is deleted.
void* TDoubleLinkedList::Data() const { return FCurrent != nullptr ? FCurrent->Item() : nullptr; }

void TDoubleLinkedList::SetPosition(int32_t value) {
  if (value == FPosition && (FCurrent != nullptr || value == FCount)) return;
  if (value < 0 || value > FCount) return;  // out of range: nothing to reach
  if (value == 0) {
    First();
    return;
  }
  if (value == FCount - 1) {
    Last();
    return;
  }
  if (value == FCount) {
    FCurrent = nullptr;
    FPosition = FCount;
    return;
  }
  // Here value lies in 1 .. FCount - 2, so neither walk can step off an end of the list.
  if (FCurrent == nullptr) First();
  while (FPosition < value) Next();
  while (FPosition > value) Previous();
}

// Merge sort by relinking. n must be the exact length of the chain, since it decides where the
// chain is cut: 5 nodes split into 2 and 3.
TDoubleLinkedList::TNode* TDoubleLinkedList::SortChain(TNode* head, int32_t n,
                                                      const TDoubleLinkedListCompareFunc& compare) {
  if (n < 2) return head;
  const int32_t half = n / 2;
  TNode* second = head;
  for (int32_t i = 0; i < half; ++i) second = second->Next;
  second->Prev->Next = nullptr;
  second->Prev = nullptr;
  TNode* a = SortChain(head, half, compare);
  TNode* b = SortChain(second, n - half, compare);
  TNode* merged = nullptr;
  TNode* tail = nullptr;
  while (a != nullptr || b != nullptr) {
    TNode* take;
    // A true compare means b's item goes first. Otherwise a's is taken, so equal items keep their
    // order as long as compare returns false for them.
    if (a == nullptr || (b != nullptr && compare(a->Item(), b->Item()))) {
      take = b;
      b = b->Next;
    } else {
      take = a;
      a = a->Next;
    }
    take->Prev = tail;
    take->Next = nullptr;
    if (tail != nullptr)
      tail->Next = take;
    else
      merged = take;
    tail = take;
  }
  return merged;
}

void TDoubleLinkedList::Sort(const TDoubleLinkedListCompareFunc& compare) {
  if (FFirst == nullptr) return;
  FFirst = SortChain(FFirst, FCount, compare);
  // SortChain returns only the new head, so the tail is found by walking FCount - 1 links.
  TNode* last = FFirst;
  for (int32_t i = 1; i < FCount; ++i) last = last->Next;
  FLast = last;
  First();
}

}  // namespace vaz
