// The commonest index order: entries of a record number (4 bytes) and a
// key of one short ANSI text in the engine collation, equal texts going by
// record number. A tree searching such entries reads the search key once
// and compares the entries' texts in place, without a call per probe.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/foundation/collation.h"

namespace vaz {

// The facts of the key's one level, taken from the index definition once.
struct TVglShortTextOrder {
  int32_t At = 0;  // where the length byte is (after the null byte)
  bool NullByte = false;
  bool VarSize = false;
  bool Descending = false;
  int32_t Length = 0;    // the bytes the part takes in a key of fixed size
  int32_t MaxSize = 0;   // the most bytes a part may take
  int32_t KeyBytes = 0;  // the key bytes all parts may take
  // The greatest text length both bounds above let a key have: a longer
  // one (or any, when a part of fixed size passes KeyBytes) raises as they
  // would.
  int32_t LengthBound = 0;
  TStrCmpOptions Options{};
};

// The text of an entry where the quick rule alone may order it: not null,
// within the bound, not empty and not ending in a 0 byte. Null where the
// owner's full test must decide (and raise for a text out of bounds).
inline const char* QuickShortText(const TVglShortTextOrder& Order, const uint8_t* Entry, int32_t& Length) {
  const uint8_t* key = Entry + 4;
  if (Order.NullByte && key[0] == 0) return nullptr;
  Length = key[Order.At];
  const auto* text = reinterpret_cast<const char*>(key + Order.At + 1);
  if (Length > Order.LengthBound || !EngineQuickTextA(text, Length)) return nullptr;
  return text;
}

// One search key read once: Compare gives the order of the key against an
// entry (-1: the key is less, 0: the same text and record number, 1:
// greater) where the quick rule decides, else kUndecided.
class TVglShortTextKey {
 public:
  static constexpr int kUndecided = 2;
  // False where the key itself needs the full test.
  bool Read(const TVglShortTextOrder& Order, const void* Key) {
    FOrder = &Order;
    FText = QuickShortText(Order, static_cast<const uint8_t*>(Key), FLength);
    std::memcpy(&FRecordNo, Key, 4);
    return FText != nullptr;
  }
  int Compare(const uint8_t* Entry) const {
    int32_t length = 0;
    const char* text = QuickShortText(*FOrder, Entry, length);
    int r = 0;
    if (text == nullptr || !EngineCompareQuickTextsA(FText, text, FLength, length, FOrder->Options, r)) return kUndecided;
    if (r != 0) return FOrder->Descending ? -r : r;
    int32_t record_no = 0;
    std::memcpy(&record_no, Entry, 4);
    return FRecordNo < record_no ? -1 : (FRecordNo > record_no ? 1 : 0);
  }

 private:
  const TVglShortTextOrder* FOrder = nullptr;
  const char* FText = nullptr;
  int32_t FLength = 0;
  int32_t FRecordNo = 0;
};

}  // namespace vaz
