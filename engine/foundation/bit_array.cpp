/*
 * Stores flags as packed bytes and combines whole sets a byte at a time. An array either owns its
 * calloc-ed block or views a caller's block, and FWrapper decides whether growth and freeing are
 * allowed. Reads and writes are bounded by the byte count rather than the bit length, so spare
 * bits in the last byte are reachable. A process-wide slot table holds saved copies: ToSysBits
 * replaces a slot, FromSysBits copies its bytes back.
 */
#include "engine/foundation/bit_array.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/foundation/engine_utils.h"

namespace vaz {
namespace {

std::array<std::unique_ptr<TVazBitArray>, kSysBitArrayCount>& SysBitArrays() {
  static std::array<std::unique_ptr<TVazBitArray>, kSysBitArrayCount> arrays;
  return arrays;
}

// Going through uint32_t keeps negative numbers in range: -1 becomes 4294967295, and modulo 16
// gives slot 15.
int32_t SysSlot(int32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(n) % kSysBitArrayCount); }

// Rounds up in 64 bits so that adding 7 cannot overflow near INT32_MAX; 9 bits give 16 / 8 = 2
// bytes.
int32_t BytesFor(int32_t length) { return length > 0 ? static_cast<int32_t>((int64_t{length} + 7) / 8) : 0; }

// Asks for at least one byte, because calloc may return null for a zero size and that would look
// like exhausted memory.
uint8_t* AllocZeroed(int32_t count) {
  auto* p = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(std::max(count, 1)), 1));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

TVazBitArray::TVazBitArray(int32_t length, bool auto_grow)
    : FAutoGrow(auto_grow), FLength(std::max(length, 0)), FByteCount(BytesFor(length)) {
  FData = AllocZeroed(FByteCount);
}

// The caller must keep `data` alive for as long as the view is used. A highest_bit of -1 makes an
// empty view: length 0 and (-1 + 8) / 8 = 0 bytes, which is what CreateCopy passes for a wrapper
// of length 0.
TVazBitArray* TVazBitArray::CreateWrapper(int32_t highest_bit, void* data) {
  auto* a = new TVazBitArray;
  a->FLength = highest_bit + 1;
  a->FByteCount = std::max(static_cast<int32_t>((int64_t{highest_bit} + 8) / 8), 0);
  a->FData = static_cast<uint8_t*>(data);
  a->FWrapper = true;
  return a;
}

TVazBitArray* TVazBitArray::CreateCopy(const TVazBitArray& source) {
  if (source.FWrapper) {
    TVazBitArray* a = CreateWrapper(source.FLength - 1, source.FData);
    a->FAutoGrow = source.FAutoGrow;
    return a;
  }
  auto* a = new TVazBitArray;
  a->FAutoGrow = source.FAutoGrow;
  a->FLength = source.FLength;
  a->FByteCount = source.FByteCount;
  a->FData = AllocZeroed(a->FByteCount);
  if (a->FByteCount > 0) std::memcpy(a->FData, source.FData, static_cast<size_t>(a->FByteCount));
  return a;
}

TVazBitArray::~TVazBitArray() {
  if (!FWrapper) std::free(FData);
}

void TVazBitArray::SetLength(int32_t value) {
  value = std::max(value, 0);
  int32_t bytes = BytesFor(value);
  if (bytes > FByteCount) {
    // Only a larger byte count is refused; a wrapper may still change its length within the bytes
    // it has.
    Precondition(!FWrapper, "TVazBitArray: a wrapper cannot grow");
    auto* p = static_cast<uint8_t*>(std::realloc(FData, static_cast<size_t>(bytes)));
    if (p == nullptr) throw std::bad_alloc();
    // realloc leaves the added tail uninitialised, and its bits must read as clear.
    std::memset(p + FByteCount, 0, static_cast<size_t>(bytes - FByteCount));
    FData = p;
    FByteCount = bytes;
  }
  FLength = value;
}

// Doubling keeps repeated appends cheap. With length 10, index 12 grows to 20, while index 50
// grows to 51.
void TVazBitArray::EnsureBit(int32_t index) {
  int64_t doubled = int64_t{FLength} * 2;
  SetLength(static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(doubled, int64_t{index} + 1), INT32_MAX)));
}

void TVazBitArray::AssignBit(int32_t index, bool value) {
  if (index < 0) return;
  if (FAutoGrow && index >= FLength) EnsureBit(index);
  int32_t byte = index / 8;
  // Without growth, length 10 has 2 bytes: index 13 is still written, index 16 is dropped.
  if (byte >= FByteCount) return;
  auto mask = static_cast<uint8_t>(1u << (index % 8));
  if (value)
    FData[byte] |= mask;
  else
    FData[byte] &= static_cast<uint8_t>(~mask);
}

bool TVazBitArray::TestBit(int32_t index) const {
  if (index < 0 || index / 8 >= FByteCount) return false;
  return (FData[index / 8] >> (index % 8)) & 1;
}

void TVazBitArray::Clear() {
  if (FByteCount > 0) std::memset(FData, 0, static_cast<size_t>(FByteCount));
}

void TVazBitArray::Fill() {
  if (FByteCount == 0) return;
  std::memset(FData, 0xFF, static_cast<size_t>(FByteCount));
  int32_t r = FLength % 8;
  // For a new 11-bit array r is 3, so the last byte becomes 255 >> 5 = 7.
  if (r > 0) FData[FByteCount - 1] = static_cast<uint8_t>(255u >> (8 - r));
}

void TVazBitArray::InvertBits() {
  for (int32_t i = 0; i < FByteCount; ++i) FData[i] = static_cast<uint8_t>(~FData[i]);
}

// Spare bits count too: a new 10-bit array after InvertBits yields 16.
int32_t TVazBitArray::nBits() const {
  int32_t n = 0;
  for (int32_t i = 0; i < FByteCount; ++i) n += std::popcount(FData[i]);
  return n;
}

template <typename Op>
void TVazBitArray::Combine(TVazBitArray& b1, const TVazBitArray& b2, Op op) {
  int32_t n = std::min(b1.FByteCount, b2.FByteCount);
  for (int32_t i = 0; i < n; ++i) b1.FData[i] = static_cast<uint8_t>(op(b1.FData[i], b2.FData[i]));
}

void TVazBitArray::AssignBitArray(TVazBitArray& dest, const TVazBitArray& src) {
  Combine(dest, src, [](uint8_t, uint8_t b) { return b; });
}
void TVazBitArray::AndBitArray(TVazBitArray& b1, const TVazBitArray& b2) {
  Combine(b1, b2, [](uint8_t a, uint8_t b) { return a & b; });
}
void TVazBitArray::OrBitArray(TVazBitArray& b1, const TVazBitArray& b2) {
  Combine(b1, b2, [](uint8_t a, uint8_t b) { return a | b; });
}
void TVazBitArray::AndNotBitArray(TVazBitArray& b1, const TVazBitArray& b2) {
  Combine(b1, b2, [](uint8_t a, uint8_t b) { return a & ~b; });
}
void TVazBitArray::OrNotBitArray(TVazBitArray& b1, const TVazBitArray& b2) {
  Combine(b1, b2, [](uint8_t a, uint8_t b) { return a | ~b; });
}

void TVazBitArray::ToSysBits(int32_t n) const {
  auto copy = std::make_unique<TVazBitArray>(FLength, false);
  // SetLength can lower the length without giving up bytes, so the source may hold more bytes than
  // the copy.
  if (FByteCount > 0) std::memcpy(copy->FData, FData, static_cast<size_t>(std::min(FByteCount, copy->FByteCount)));
  SysBitArrays()[static_cast<size_t>(SysSlot(n))] = std::move(copy);
}

void TVazBitArray::FromSysBits(int32_t n) {
  const TVazBitArray* saved = SysBitArray(n);
  if (saved != nullptr) AssignBitArray(*this, *saved);
}

// The table keeps ownership; the pointer dies when ToSysBits refills the slot or ClearSysBitArrays
// runs.
const TVazBitArray* SysBitArray(int32_t n) { return SysBitArrays()[static_cast<size_t>(SysSlot(n))].get(); }

void ClearSysBitArrays() {
  for (auto& a : SysBitArrays()) a.reset();
}

}  // namespace vaz
