// Bit arrays: record sets as growable bit strings (bit i is bit i mod 8,
// least significant first, of byte i div 8), combined byte by byte with and,
// or, and-not and or-not. A wrapper views bytes that belong to someone else
// and never frees or reallocates them.
//
// SysBitArrays is a process-wide table of 16 saved bit arrays (slots are
// taken modulo 16), emptied at start-up.
#pragma once

#include <cstdint>

#include "engine/foundation/runtime_errors.h"

namespace vaz {

class TVazBitArray : public TObject {
 public:
  // (length + 7) div 8 zeroed bytes of its own.
  TVazBitArray(int32_t length, bool auto_grow);
  // A view on `data`; `highest_bit` is the highest bit index, so the length
  // is highest_bit + 1 and the bytes (highest_bit + 8) div 8. Never grows.
  static TVazBitArray* CreateWrapper(int32_t highest_bit, void* data);
  // The same length and growth flag; a wrapper's copy views the same bytes,
  // any other copy owns a copy of them.
  static TVazBitArray* CreateCopy(const TVazBitArray& source);
  TVazBitArray* Clone() const { return CreateCopy(*this); }
  ~TVazBitArray() override;
  TVazBitArray(const TVazBitArray&) = delete;
  TVazBitArray& operator=(const TVazBitArray&) = delete;

  // With auto-growth an index at or beyond the length first grows the array
  // to twice its length, or to index + 1 when that is more. A bit whose
  // byte lies beyond the bytes (or a negative index) is not written.
  void AssignBit(int32_t index, bool value);
  void SetBit(int32_t index) { AssignBit(index, true); }
  void ResetBit(int32_t index) { AssignBit(index, false); }
  // False beyond the bytes.
  bool TestBit(int32_t index) const;
  bool GetBit(int32_t index) const { return TestBit(index); }

  int32_t Length() const { return FLength; }
  // Grows the bytes when needed (new bytes zero, never shrinking); a
  // wrapper's bytes cannot grow (EdwPreconditionFailed).
  void SetLength(int32_t value);
  int32_t MaxBytes() const { return FByteCount; }
  bool AutoGrow() const { return FAutoGrow; }
  bool IsWrapper() const { return FWrapper; }
  const uint8_t* Data() const { return FData; }

  void Clear();
  // Every bit below the length set; bits beyond it stay clear.
  void Fill();
  // Inverts every byte, the bits beyond the length in the last byte too.
  void InvertBits();
  // Set bits in all bytes.
  int32_t nBits() const;

  // Byte by byte over the smaller byte count; bytes of the first array
  // beyond the second's are left as they are.
  static void AssignBitArray(TVazBitArray& dest, const TVazBitArray& src);
  static void AndBitArray(TVazBitArray& b1, const TVazBitArray& b2);
  static void OrBitArray(TVazBitArray& b1, const TVazBitArray& b2);
  static void AndNotBitArray(TVazBitArray& b1, const TVazBitArray& b2);
  static void OrNotBitArray(TVazBitArray& b1, const TVazBitArray& b2);

  // Saves a not auto-growing copy of the bits in slot n mod 16.
  void ToSysBits(int32_t n) const;
  // Copies the bytes of slot n mod 16 over the smaller byte count; an empty
  // slot leaves the array unchanged.
  void FromSysBits(int32_t n);

 private:
  TVazBitArray() = default;
  void EnsureBit(int32_t index);
  template <typename Op>
  static void Combine(TVazBitArray& b1, const TVazBitArray& b2, Op op);

  bool FAutoGrow = false;
  int32_t FLength = 0;
  uint8_t* FData = nullptr;
  int32_t FByteCount = 0;
  bool FWrapper = false;
};

inline constexpr int32_t kSysBitArrayCount = 16;
// The saved array of a slot (n mod 16); nil when empty.
const TVazBitArray* SysBitArray(int32_t n);
// Frees every saved array (start-up and shut-down).
void ClearSysBitArrays();

}  // namespace vaz
