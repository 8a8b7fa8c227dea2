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
  size_t Count() const { return FCount; }
  // The bytes of `found` (what Find gave) to be written over in place;
  // valid as long as found is.
  uint8_t* Writable(std::string_view found) {
    return FRecords.data() + (reinterpret_cast<const uint8_t*>(found.data()) - FRecords.data());
  }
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
  std::vector<Slot> FSlots;  // a power of two of them, at most half in use
  // Each record: the key's length and the found bytes' length (4 bytes
  // each), the key, the found bytes.
  std::vector<uint8_t> FRecords;
  size_t FCount = 0;
};

}  // namespace vaz
