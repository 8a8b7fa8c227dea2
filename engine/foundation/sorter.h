// The sorter: collects items of any size, sorts them with the caller's
// order test by a merge sort of a linked list, and hands them back in order.
//
// Sorts nest: InitSort saves the state of the sort in progress on the stack
// (when the sorter has one) and ExitSort restores it, so a sort started while
// another one is being read leaves the outer one where it was. Items never
// move; only their reading links change.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/foundation/vaz_stack.h"

namespace vaz {

struct TVazSortElement {
  void* Inhalt = nullptr;             // heap copy of the item
  uint16_t Size = 0;                  // its byte size
  TVazSortElement* Rest = nullptr;    // next in reading order
  TVazSortElement* Next = nullptr;    // next in insertion order
};

struct SList {
  TVazSortElement* Start = nullptr;    // first inserted; Next reaches every item
  TVazSortElement* Anfang = nullptr;   // first in reading order
  TVazSortElement* Aktuell = nullptr;  // what the next read returns
  TVazSortElement* Ende = nullptr;     // last in reading order
};

// True when X must come before Y. Z is the sorter's SortVar; Unique is a
// scratch flag whose value the sorter does not use.
using TCompareFunction =
    std::function<bool(const void* X, const void* Y, const void* Z, uint16_t& Options, bool& Unique)>;

class TVazSorter : public TObject {
 public:
  // `stack` (not owned, may be nil) keeps the state of enclosing sorts.
  explicit TVazSorter(TVazStack* stack);
  // Frees the items of the sort in progress.
  ~TVazSorter() override;
  TVazSorter(const TVazSorter&) = delete;
  TVazSorter& operator=(const TVazSorter&) = delete;

  // Saves the running sort on the stack, then starts an empty one.
  void InitSort();
  void InitSortVar(const void* v) { SortVar = v; }
  // Appends a copy of `size` bytes (0 to 32767).
  void ToSort(const void* v, int16_t size);
  // Appends UInt16 length L and the L units (L up to 16382).
  void WStrToSort(std::u16string_view s);
  void SortStart(const TCompareFunction& less, uint16_t options);
  // Copies the next item into `v` and returns its size; -1 (and SortError)
  // when every item has been read.
  int16_t FromSort(void* v);
  // The next item made by WStrToSort; false (and SortError) when none is
  // left, `s` unchanged.
  bool WStrFromSort(std::u16string& s);
  bool SortEmpty() const { return SortList.Aktuell == nullptr; }
  void ToStart() { SortList.Aktuell = SortList.Anfang; }
  // Frees every item.
  void ClearSort();
  // ClearSort, then restores the enclosing sort from the stack.
  void ExitSort();

  bool SortError() const { return FSortError; }
  const void* GetSortVar() const { return SortVar; }
  int32_t SortReserve() const { return FSortReserve; }
  void SetSortReserve(int32_t value) { FSortReserve = value; }

 private:
  void AppendSortElement(TVazSortElement* e);
  TVazSortElement* MergeSortChain(TVazSortElement* chain, const TCompareFunction& less, uint16_t& options);

  TVazStack* FStack;
  SList SortList;
  const void* SortVar = nullptr;
  bool FSortError = false;
  int32_t FSortReserve = 20000;
};

}  // namespace vaz
