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
#include <cstdint>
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

  static int8_t ReadInt8(const void* ptr, int32_t offset);
  static uint8_t ReadUInt8(const void* ptr, int32_t offset);
  static int16_t ReadInt16(const void* ptr, int32_t offset);
  static int32_t ReadInt32(const void* ptr, int32_t offset);
  static int64_t ReadInt64(const void* ptr, int32_t offset);
  static double ReadDouble(const void* ptr, int32_t offset);
  // The 6-byte real at offset, widened.
  static long double ReadReal48(const void* ptr, int32_t offset);
  static TGUID ReadGuid(const void* ptr, int32_t offset);

  static void WriteInt8(void* ptr, int32_t offset, int8_t value);
  static void WriteUInt8(void* ptr, int32_t offset, uint8_t value);
  static void WriteInt16(void* ptr, int32_t offset, int16_t value);
  static void WriteInt32(void* ptr, int32_t offset, int32_t value);
  static void WriteInt64(void* ptr, int32_t offset, int64_t value);
  static void WriteDouble(void* ptr, int32_t offset, double value);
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
};

}  // namespace vaz
