/*
 * Sorts items of varying size in memory and hands them back one at a time. Items hang in two
 * chains: Rest is the reading order, which SortStart rearranges by merge sort, and Next is the
 * order of insertion, along which they are freed. The calls run InitSort, ToSort per item,
 * SortStart, FromSort until it returns -1, then ExitSort. With a stack, InitSort saves the sort in
 * progress and ExitSort brings it back, so sorts can nest.
 */
#include "engine/foundation/sorter.h"

#include <cstdlib>
#include <cstring>

#include "engine/foundation/engine_utils.h"

namespace vaz {

TVazSorter::TVazSorter(TVazStack* stack) : FStack(stack) {}

TVazSorter::~TVazSorter() { ClearSort(); }

void TVazSorter::InitSort() {
  if (FStack != nullptr) {
    FStack->Push(&SortList, sizeof SortList);
    FStack->Push(&SortVar, sizeof SortVar);
    FStack->Push(&FSortError, sizeof FSortError);
  }
  SortList = SList{};
  FSortError = false;
  SortVar = &SortList;
}

void TVazSorter::AppendSortElement(TVazSortElement* e) {
  if (SortList.Start == nullptr) {
    SortList.Start = SortList.Anfang = SortList.Aktuell = e;
  } else {
    SortList.Ende->Rest = e;
    // Before a sort the last read item is the last inserted one; after it
    // the insertion chain's end is found by walking.
    TVazSortElement* last = SortList.Ende;
    while (last->Next != nullptr) last = last->Next;
    // ClearSort frees along Next, so linking at an item in mid-chain would cut off and leak those
    // after it.
    last->Next = e;
  }
  SortList.Ende = e;
}

void TVazSorter::ToSort(const void* v, int16_t size) {
  Precondition(size >= 0, "TVazSorter: negative item size");
  auto* e = new TVazSortElement;
  e->Inhalt = std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
  if (size > 0) std::memcpy(e->Inhalt, v, static_cast<size_t>(size));
  e->Size = static_cast<uint16_t>(size);
  AppendSortElement(e);
}

void TVazSorter::WStrToSort(std::u16string_view s) {
  // The 2-byte length and 16382 units of 2 bytes make 32766 bytes; one unit more would no longer
  // fit the int16_t size.
  Precondition(s.size() <= 16382, "TVazSorter: text too long for a sort item");
  std::string item(2 + 2 * s.size(), '\0');
  auto len = static_cast<uint16_t>(s.size());
  std::memcpy(item.data(), &len, 2);
  if (!s.empty()) std::memcpy(item.data() + 2, s.data(), 2 * s.size());
  ToSort(item.data(), static_cast<int16_t>(item.size()));
}

// Splits the chain alternately into two, sorts both and merges them; the
// first item of B goes first only when `less` says it must.
TVazSortElement* TVazSorter::MergeSortChain(TVazSortElement* chain, const TCompareFunction& less,
                                            uint16_t& options) {
  // A single item must return here: split again, it would land in the first half unchanged and
  // recurse without end.
  if (chain == nullptr || chain->Rest == nullptr) return chain;
  TVazSortElement* a = nullptr;
  TVazSortElement* b = nullptr;
  TVazSortElement** a_tail = &a;
  TVazSortElement** b_tail = &b;
  bool to_a = true;
  for (TVazSortElement* e = chain; e != nullptr;) {
    TVazSortElement* next = e->Rest;
    e->Rest = nullptr;
    TVazSortElement**& tail = to_a ? a_tail : b_tail;
    *tail = e;
    tail = &e->Rest;
    to_a = !to_a;
    e = next;
  }
  a = MergeSortChain(a, less, options);
  b = MergeSortChain(b, less, options);
  TVazSortElement* result = nullptr;
  TVazSortElement** tail = &result;
  bool unique = false;
  while (a != nullptr && b != nullptr) {
    // On a tie the item of a goes first, yet the alternate split means equal items need not keep
    // their order of insertion: four equal ones come out as 1, 3, 2, 4.
    TVazSortElement*& from = less(b->Inhalt, a->Inhalt, SortVar, options, unique) ? b : a;
    *tail = from;
    // This must come before from moves on, since from is a reference to the head of the chosen
    // chain.
    tail = &from->Rest;
    from = from->Rest;
  }
  *tail = a != nullptr ? a : b;
  return result;
}

void TVazSorter::SortStart(const TCompareFunction& less, uint16_t options) {
  SortList.Anfang = MergeSortChain(SortList.Anfang, less, options);
  SortList.Ende = SortList.Anfang;
  while (SortList.Ende != nullptr && SortList.Ende->Rest != nullptr) SortList.Ende = SortList.Ende->Rest;
  SortList.Aktuell = SortList.Anfang;
}

// A result of 0 is an empty item, while -1 is the end of the list and sets FSortError. The buffer
// at v must have room for the whole item.
int16_t TVazSorter::FromSort(void* v) {
  TVazSortElement* e = SortList.Aktuell;
  if (e == nullptr) {
    FSortError = true;
    return -1;
  }
  if (e->Size > 0) std::memcpy(v, e->Inhalt, e->Size);
  SortList.Aktuell = e->Rest;
  return static_cast<int16_t>(e->Size);
}

bool TVazSorter::WStrFromSort(std::u16string& s) {
  TVazSortElement* e = SortList.Aktuell;
  if (e == nullptr) {
    FSortError = true;
    return false;
  }
  uint16_t len = 0;
  if (e->Size >= 2) std::memcpy(&len, e->Inhalt, 2);
  len = static_cast<uint16_t>(std::min<int>(len, (e->Size - 2) / 2));
  s.resize(len);
  if (len > 0) std::memcpy(s.data(), static_cast<const uint8_t*>(e->Inhalt) + 2, 2 * static_cast<size_t>(len));
  SortList.Aktuell = e->Rest;
  return true;
}

void TVazSorter::ClearSort() {
  for (TVazSortElement* e = SortList.Start; e != nullptr;) {
    TVazSortElement* next = e->Next;
    std::free(e->Inhalt);
    delete e;
    e = next;
  }
  SortList = SList{};
  FSortError = false;
}

void TVazSorter::ExitSort() {
  // The items must be freed before the pops: once SortList holds the outer sort again, ClearSort
  // would free that sort's items. The pops then run in the reverse order of the pushes in
  // InitSort.
  ClearSort();
  if (FStack != nullptr) {
    FStack->Pop(&FSortError, sizeof FSortError);
    FStack->Pop(&SortVar, sizeof SortVar);
    FStack->Pop(&SortList, sizeof SortList);
  }
}

}  // namespace vaz
