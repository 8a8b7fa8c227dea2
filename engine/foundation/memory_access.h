// Typed access to untyped buffers: little-endian numbers, the 6-byte real,
// GUIDs and the length-prefixed and zero-terminated string forms, at any
// byte offset. Every value is copied byte-wise, so no offset needs to be
// aligned. No bounds are known here: the caller guarantees that the value
// lies inside its buffer.
//
// String forms at an offset:
//   BP ANSI  UInt8 length L, then L ANSI bytes
//   WP ANSI  Int16 length L, then L ANSI bytes
//   WP wide  Int16 length L (UTF-16 units), then L units
//   ZT ANSI  ANSI bytes up to a zero byte
//   ZT wide  UTF-16 units up to a zero unit
// The WP forms read a length of zero or less as an empty text, so writers
// never store more than 32767 characters in them.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/foundation/guid.h"

namespace vaz {

// A 6-byte real: byte 0 the exponent biased by 129 (0: the value 0), bytes
// 1 to 5 the 39-bit fraction below an implicit leading 1, least significant
// byte first, and the sign in the top bit of byte 5.
struct TReal48 {
  std::array<uint8_t, 6> Bytes{};

  // The nearest 6-byte real (fraction rounded half to even). Magnitudes
  // below the smallest 6-byte real become 0; EOverflow for values beyond
  // the largest, infinities and NaN.
  static TReal48 FromDouble(double value);
  long double ToExtended() const;

  friend bool operator==(const TReal48&, const TReal48&) = default;
};

class TvwMemory {
 public:
  TvwMemory() = delete;

  // The numbers are read and written in place: records and keys are read
  // number by number all the time.
  static int8_t ReadInt8(const void* ptr, int32_t offset) { return Load<int8_t>(ptr, offset); }
  static uint8_t ReadUInt8(const void* ptr, int32_t offset) { return Load<uint8_t>(ptr, offset); }
  static int16_t ReadInt16(const void* ptr, int32_t offset) { return Load<int16_t>(ptr, offset); }
  static int32_t ReadInt32(const void* ptr, int32_t offset) { return Load<int32_t>(ptr, offset); }
  static int64_t ReadInt64(const void* ptr, int32_t offset) { return Load<int64_t>(ptr, offset); }
  static double ReadDouble(const void* ptr, int32_t offset) { return std::bit_cast<double>(Load<uint64_t>(ptr, offset)); }
  // The 6-byte real at offset, widened.
  static long double ReadReal48(const void* ptr, int32_t offset);
  static TGUID ReadGuid(const void* ptr, int32_t offset);

  static void WriteInt8(void* ptr, int32_t offset, int8_t value) { Store(ptr, offset, value); }
  static void WriteUInt8(void* ptr, int32_t offset, uint8_t value) { Store(ptr, offset, value); }
  static void WriteInt16(void* ptr, int32_t offset, int16_t value) { Store(ptr, offset, value); }
  static void WriteInt32(void* ptr, int32_t offset, int32_t value) { Store(ptr, offset, value); }
  static void WriteInt64(void* ptr, int32_t offset, int64_t value) { Store(ptr, offset, value); }
  static void WriteDouble(void* ptr, int32_t offset, double value) { Store(ptr, offset, std::bit_cast<uint64_t>(value)); }
  // Stores the six bytes of a value already in the 6-byte form.
  static void WriteReal48(void* ptr, int32_t offset, const TReal48& value);
  static void WriteGuid(void* ptr, int32_t offset, const TGUID& value);

  static std::string ReadBPAnsiString(const void* ptr, int32_t offset);
  static std::string ReadWPAnsiString(const void* ptr, int32_t offset);
  static std::u16string ReadWPWideString(const void* ptr, int32_t offset);
  static std::string ReadZTAnsiString(const void* ptr, int32_t offset);
  static std::u16string ReadZTWideString(const void* ptr, int32_t offset);

  // max_len < 0 means 255; at most 255 bytes are written in any case.
  static void WriteBPAnsiString(void* ptr, int32_t offset, std::string_view value, int32_t max_len);
  // max_len < 0 means 32767, the most the reader takes back.
  static void WriteWPAnsiString(void* ptr, int32_t offset, std::string_view value, int32_t max_len);
  // The whole text when max_len < 0, else at most max_len units; never more
  // than 32767 units.
  static void WriteWPWideString(void* ptr, int32_t offset, std::u16string_view value, int32_t max_len);
  // min(length, max_len) characters and a zero; the destination needs room
  // for max_len + 1 characters. A negative max_len writes only the zero.
  static void WriteZTAnsiString(void* ptr, int32_t offset, std::string_view value, int32_t max_len);
  static void WriteZTWideString(void* ptr, int32_t offset, std::u16string_view value, int32_t max_len);

  // A block of `size` bytes, zero-filled when `init`; std::bad_alloc when
  // memory is exhausted.
  static void* AllocMemory(int32_t size, bool init);
  // Resizes keeping the contents (ptr may be nil).
  static void ReallocMemory(void*& ptr, int32_t size);
  // Frees a block from AllocMemory (nil allowed) and clears the pointer.
  static void FreeMemory(void*& ptr);

  // Moves `size` bytes; overlapping ranges are handled.
  static void Copy(const void* src, int32_t src_offset, void* dst, int32_t dst_offset, int32_t size);
  // Moves `size` bytes of `source` from `src_offset` to `dst`.
  static void Copy(std::string_view source, int32_t src_offset, void* dst, int32_t size);
  static void Fill(void* ptr, int32_t offset, int32_t size, uint8_t value);

 private:
  template <typename T>
  static T Load(const void* ptr, int32_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(ptr) + offset, sizeof(T));
    return value;
  }
  template <typename T>
  static void Store(void* ptr, int32_t offset, T value) {
    std::memcpy(static_cast<unsigned char*>(ptr) + offset, &value, sizeof(T));
  }
};

}  // namespace vaz
