#include "engine/languages/sql_known_ranges.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace vaz {

namespace {

constexpr size_t kHeaderSize = 2 * sizeof(uint32_t);
constexpr size_t kFirstSlots = 64;
// A cleared table keeps this much room (slots, then record bytes) for the
// next run, which most often keeps as many keys again.
constexpr size_t kKeptSlots = size_t{1} << 15;
constexpr size_t kKeptRecordBytes = size_t{1} << 20;
// The dense table of integer keys: its first size (values from 0 on), and
// the room a cleared one keeps.
constexpr size_t kFirstDense = 64;
constexpr size_t kKeptDense = size_t{1} << 16;

uint32_t TagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

// The hash of a key. A short key (a value of the outer row, the ends of a
// small index) is mixed from its bytes read as two numbers, a few steps
// instead of a general hash's loop; the length takes part, so that keys that
// differ only by trailing zero bytes differ.
uint64_t HashOf(std::string_view key) {
  if (key.size() > 16) return std::hash<std::string_view>{}(key);
  uint64_t low = 0;
  uint64_t high = 0;
  if (!key.empty()) std::memcpy(&low, key.data(), std::min<size_t>(key.size(), 8));
  if (key.size() > 8) std::memcpy(&high, key.data() + 8, key.size() - 8);
  uint64_t h = (low ^ (high * 0x9e3779b97f4a7c15ULL) ^ key.size()) * 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 29;
  return h;
}

// Frees every slot, keeping the room of a table of up to kKeptSlots.
template <typename Slot>
void FreeSlots(std::vector<Slot>& slots) {
  if (slots.size() <= kKeptSlots)
    std::fill(slots.begin(), slots.end(), Slot{});
  else
    std::vector<Slot>().swap(slots);
}

uint32_t ReadLength(const uint8_t* at) {
  uint32_t length = 0;
  std::memcpy(&length, at, sizeof length);
  return length;
}

}  // namespace

size_t TVazKnownRanges::SlotOf(std::string_view key, uint64_t hash) const {
  const size_t mask = FSlots.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const Slot& slot = FSlots[i];
    if (slot.At == 0) return i;
    if (slot.Tag != TagOf(hash)) continue;
    const uint8_t* record = FRecords.data() + (slot.At - 1);
    if (ReadLength(record) == key.size() && std::memcmp(record + kHeaderSize, key.data(), key.size()) == 0) return i;
  }
}

bool TVazKnownRanges::Find(std::string_view key, std::string_view& found) const {
  if (FKeyCount == 0) return false;
  const Slot& slot = FSlots[SlotOf(key, HashOf(key))];
  if (slot.At == 0) return false;
  const uint8_t* record = FRecords.data() + (slot.At - 1);
  found = std::string_view(reinterpret_cast<const char*>(record + kHeaderSize + key.size()),
                           ReadLength(record + sizeof(uint32_t)));
  return true;
}

uint8_t* TVazKnownRanges::Add(std::string_view key, std::string_view found) {
  uint8_t* kept = AddRoom(key, found.size());
  if (kept != nullptr && !found.empty()) std::memcpy(kept, found.data(), found.size());
  return kept;
}

uint8_t* TVazKnownRanges::AddRoom(std::string_view key, size_t length) {
  if ((FKeyCount + 1) * 2 > FSlots.size()) Grow();
  const uint64_t hash = HashOf(key);
  Slot& slot = FSlots[SlotOf(key, hash)];
  if (slot.At != 0) return nullptr;
  slot.Tag = TagOf(hash);
  slot.At = static_cast<uint32_t>(FRecords.size() + 1);
  ++FKeyCount;
  return Append(key, length);
}

uint8_t* TVazKnownRanges::Append(std::string_view key, size_t length) {
  const size_t at = FRecords.size();
  const size_t end = at + kHeaderSize + key.size() + length;
  // The records start in the room a cleared table keeps anyway, so that a
  // run that keeps no more than that copies none of them as they grow.
  if (end > FRecords.capacity()) FRecords.reserve(std::max({end, 2 * FRecords.capacity(), kKeptRecordBytes}));
  // The new bytes are zeros.
  FRecords.resize(end);
  uint8_t* record = FRecords.data() + at;
  const auto key_length = static_cast<uint32_t>(key.size());
  const auto found_length = static_cast<uint32_t>(length);
  std::memcpy(record, &key_length, sizeof key_length);
  std::memcpy(record + sizeof key_length, &found_length, sizeof found_length);
  if (!key.empty()) std::memcpy(record + kHeaderSize, key.data(), key.size());
  ++FCount;
  return record + kHeaderSize + key.size();
}

void TVazKnownRanges::Grow() {
  if (FSlots.empty()) {
    FSlots.assign(kFirstSlots, Slot{});
    return;
  }
  std::vector<Slot> old(2 * FSlots.size());
  old.swap(FSlots);
  const size_t mask = FSlots.size() - 1;
  // A slot's place comes from its key's full hash, made again from the key.
  for (const Slot& slot : old) {
    if (slot.At == 0) continue;
    const uint8_t* record = FRecords.data() + (slot.At - 1);
    const std::string_view key(reinterpret_cast<const char*>(record + kHeaderSize), ReadLength(record));
    size_t i = static_cast<size_t>(HashOf(key)) & mask;
    while (FSlots[i].At != 0) i = (i + 1) & mask;
    FSlots[i] = slot;
  }
}

void TVazKnownRanges::Clear() {
  if (FCount == 0) return;
  FCount = 0;
  if (FKeyCount != 0) FreeSlots(FSlots);
  FKeyCount = 0;
  if (FRecords.capacity() <= kKeptRecordBytes)
    FRecords.clear();
  else
    std::vector<uint8_t>().swap(FRecords);
}

void TVazKnownValues::Add(int32_t value, uint32_t place, uint32_t length) {
  const auto index = static_cast<uint32_t>(value);
  if (value >= 0 && index >= FDense.size()) WidenDense(index);
  if (index < FDense.size()) {
    Kept& kept = FDense[index];
    if (kept.At != 0) return;
    kept = Kept{place + 1, length};
    ++FCount;
    return;
  }
  if ((FSlotCount + 1) * 2 > FSlots.size()) Grow();
  Slot& slot = FSlots[SlotOf(value)];
  if (slot.Where.At != 0) return;
  slot = Slot{value, Kept{place + 1, length}};
  ++FSlotCount;
  ++FCount;
}

void TVazKnownValues::Grow() {
  std::vector<Slot> old(FSlots.empty() ? kFirstSlots : 2 * FSlots.size());
  old.swap(FSlots);
  for (const Slot& slot : old)
    if (slot.Where.At != 0) FSlots[SlotOf(slot.Value)] = slot;
}

void TVazKnownValues::WidenDense(uint32_t index) {
  // The table takes at most a few times the room of the values kept (and a
  // small one at the start), so that a few values far apart stay hashed.
  const size_t bound = std::max(kFirstDense * 64, 8 * (FCount + 1));
  if (index >= bound) return;
  FDense.resize(std::min(bound, std::max({size_t{index} + 1, 2 * FDense.size(), kFirstDense})));
  if (FSlotCount == 0) return;
  std::vector<Slot> old(FSlots.size());
  old.swap(FSlots);
  FSlotCount = 0;
  for (const Slot& slot : old) {
    if (slot.Where.At == 0) continue;
    if (static_cast<uint32_t>(slot.Value) < FDense.size()) {
      FDense[static_cast<uint32_t>(slot.Value)] = slot.Where;
    } else {
      FSlots[SlotOf(slot.Value)] = slot;
      ++FSlotCount;
    }
  }
}

void TVazKnownValues::Clear() {
  if (FCount == 0) return;
  FCount = 0;
  if (FSlotCount != 0) FreeSlots(FSlots);
  FSlotCount = 0;
  if (FDense.size() <= kKeptDense)
    std::fill(FDense.begin(), FDense.end(), Kept{});
  else
    std::vector<Kept>().swap(FDense);
}

}  // namespace vaz
