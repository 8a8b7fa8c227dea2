// What the ranges a plan's relation read found, kept by the bytes of each
// range's ends for as long as the run holds its relations read-locked, so
// that an outer row whose key came before takes the answer without a search
// of the index.
//
// One block holds the records (the key, what was found) one after another,
// and a table of slots, probed one after another from the key's hash, points
// into it: a look-up reads one or two slots and one record instead of a
// chain of nodes and of the texts they own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vaz {

class TVazKnownRanges {
 public:
  // Whether key is kept; what was kept for it goes to `found` (it may be
  // empty), which stays valid until the next Add or Clear.
  bool Find(std::string_view key, std::string_view& found) const;
  // Keeps `found` for key; a key kept already keeps what it has. Neither
  // may point into what is kept.
  // Returns where the copy of `found` is kept (valid as Find's answer is),
  // nil when the key was kept before.
  uint8_t* Add(std::string_view key, std::string_view found);
  // Keeps `length` zero bytes for key, to be written over in place (as
  // long as Add's answer is valid); nil when the key was kept before.
  uint8_t* AddRoom(std::string_view key, size_t length);
  // Keeps `length` zero bytes under no key, for a caller that finds them
  // by where they lie (PlaceOf) alone: no slot is taken or looked for.
  uint8_t* AppendRoom(size_t length) { return Append(std::string_view(), length); }
  // What is kept: under keys and under none.
  size_t Count() const { return FCount; }
  // The bytes of `found` (what Find gave) to be written over in place;
  // valid as long as found is.
  uint8_t* Writable(std::string_view found) {
    return FRecords.data() + (reinterpret_cast<const uint8_t*>(found.data()) - FRecords.data());
  }
  // Where `kept` (what Add returned) lies, as a place that stays valid until
  // Clear, where the pointer does only until the next Add; and the bytes at
  // such a place.
  uint32_t PlaceOf(const uint8_t* kept) const { return static_cast<uint32_t>(kept - FRecords.data()); }
  const uint8_t* At(uint32_t place) const { return FRecords.data() + place; }
  uint8_t* WritableAt(uint32_t place) { return FRecords.data() + place; }
  // Forgets every key; the room stays for the next run up to a bound.
  void Clear();

 private:
  struct Slot {
    uint32_t Tag = 0;  // the upper half of the key's hash
    uint32_t At = 0;   // 1 + where the record starts in FRecords; 0: free
  };
  // The slot of key: the one that holds it, else the free one where it goes.
  size_t SlotOf(std::string_view key, uint64_t hash) const;
  void Grow();
  // Writes a record of key and `length` zero bytes after the others; where
  // those bytes start.
  uint8_t* Append(std::string_view key, size_t length);
  std::vector<Slot> FSlots;  // a power of two of them, at most half in use
  // Each record: the key's length and the found bytes' length (4 bytes
  // each), the key, the found bytes.
  std::vector<uint8_t> FRecords;
  size_t FCount = 0;     // records
  size_t FKeyCount = 0;  // records with a slot
};

// Where what was kept for each integer key lies (a place and a length in a
// TVazKnownRanges), for the look-up of an outer row's value: the value itself
// picks the slot, with no key bytes to hash and compare.
//
// Values from 0 up to a bound that grows with the count kept (the keys most
// tables are numbered with) are held in a table indexed by the value, eight
// bytes each and dense, which the look-up of every outer row reads where a
// hashed table several times its size would spread them over the cache;
// other values are hashed.
class TVazKnownValues {
 public:
  bool Find(int32_t value, uint32_t& place, uint32_t& length) const {
    const Kept* kept = nullptr;
    if (static_cast<uint32_t>(value) < FDense.size())
      kept = &FDense[static_cast<uint32_t>(value)];
    else if (FSlotCount != 0)
      kept = &FSlots[SlotOf(value)].Where;
    if (kept == nullptr || kept->At == 0) return false;
    place = kept->At - 1;
    length = kept->Length;
    return true;
  }
  // A value kept already keeps its place.
  void Add(int32_t value, uint32_t place, uint32_t length);
  size_t Count() const { return FCount; }
  // Forgets every value; the room stays for the next run up to a bound.
  void Clear();

 private:
  struct Kept {
    uint32_t At = 0;  // 1 + the place; 0: free
    uint32_t Length = 0;
  };
  struct Slot {
    int32_t Value = 0;
    Kept Where;
  };
  // The slot of value: the one that holds it, else the free one where it goes.
  size_t SlotOf(int32_t value) const {
    const size_t mask = FSlots.size() - 1;
    // The golden-ratio product spreads values that follow each other.
    for (size_t i = (static_cast<uint32_t>(value) * 0x9e3779b1U) & mask;; i = (i + 1) & mask)
      if (FSlots[i].Where.At == 0 || FSlots[i].Value == value) return i;
  }
  void Grow();
  // Widens the dense table to hold index where the bound allows, and moves
  // the hashed values it then covers into it.
  void WidenDense(uint32_t index);
  // Values 0 to size - 1, whether kept or not; no such value is hashed.
  std::vector<Kept> FDense;
  std::vector<Slot> FSlots;  // a power of two of them, at most half in use
  size_t FSlotCount = 0;     // values hashed
  size_t FCount = 0;         // values kept, dense and hashed
};

}  // namespace vaz
