/*
 * Moves integers and UTF-16 texts through a TStream byte by byte in little-endian order, so the
 * stored form does not depend on the host. The text writers put the length first and pass the
 * units to WriteUnits; the readers fetch the length and let ReadUnits build the text. The padded
 * forms add or skip filler after that, and reader and writer must use the same width or the next
 * item is read from the wrong position.
 */
#include "engine/foundation/wstring_stream.h"

#include <algorithm>
#include <vector>

namespace vaz {

namespace {

// Lowest byte first: 0x1234 in two bytes becomes 34 12. `bytes` may be at most 4, since a shift by
// 32 or more is undefined for this type.
void PutLE(uint8_t* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes `count` units of `text` through WriteBuffer.
void WriteUnits(TStream& stream, const char16_t* text, size_t count) {
  // A chunk takes 8192 bytes of stack, and its byte count fits the Int32 argument however long the
  // text is.
  constexpr size_t kChunk = 4096;
  uint8_t bytes[kChunk * 2];
  while (count > 0) {
    const size_t n = std::min(count, kChunk);
    for (size_t i = 0; i < n; ++i) PutLE(bytes + 2 * i, text[i], 2);
    stream.WriteBuffer(bytes, static_cast<int32_t>(n * 2));
    text += n;
    count -= n;
  }
}

// Reads `count` units through ReadBuffer, in chunks so that a corrupt length
// fails at the end of the stream instead of allocating it all up front.
std::u16string ReadUnits(TStream& stream, size_t count) {
  constexpr size_t kChunk = 32768;
  std::u16string text;
  std::vector<uint8_t> bytes;
  while (count > 0) {
    const size_t n = std::min(count, kChunk);
    bytes.resize(n * 2);
    stream.ReadBuffer(bytes.data(), static_cast<int32_t>(n * 2));
    for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    count -= n;
  }
  return text;
}

void WriteZeroUnits(TStream& stream, int32_t count) {
  static const uint8_t kZeros[512] = {};
  // Doubling a large Int32 count would overflow in 32 bits.
  int64_t bytes = int64_t{count} * 2;
  while (bytes > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(bytes, sizeof kZeros));
    stream.Write(kZeros, n);
    bytes -= n;
  }
}

void SkipUnits(TStream& stream, int32_t count) {
  uint8_t buffer[512];
  int64_t bytes = int64_t{count} * 2;
  while (bytes > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(bytes, sizeof buffer));
    // A short read ends the skipping without an error, so a text whose padding is cut off at the
    // end of the stream is still returned.
    if (stream.Read(buffer, n) != n) return;
    bytes -= n;
  }
}

uint16_t WriteLength16(TStream& stream, std::u16string_view text) {
  // A text of 65537 units gets length 1. Callers write just the returned number of units, so the
  // count and the data agree even then.
  const auto length = static_cast<uint16_t>(text.size() & 0xFFFF);
  uint8_t bytes[2];
  PutLE(bytes, length, 2);
  stream.WriteBuffer(bytes, 2);
  return length;
}

}  // namespace

uint16_t ReadStreamWord(TStream& stream) {
  // Cleared first because the result of Read is not looked at: if only the byte 0x34 arrives, the
  // word is 0x0034.
  uint8_t bytes[2] = {};
  stream.Read(bytes, 2);
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void WriteStreamByte(TStream& stream, uint8_t value) { stream.Write(&value, 1); }

void WriteStreamWord(TStream& stream, uint16_t value) {
  uint8_t bytes[2];
  PutLE(bytes, value, 2);
  stream.Write(bytes, 2);
}

void WriteStreamLong(TStream& stream, int32_t value) {
  uint8_t bytes[4];
  PutLE(bytes, static_cast<uint32_t>(value), 4);
  stream.Write(bytes, 4);
}

void WriteWString(TStream& stream, std::u16string_view text) {
  const uint16_t length = WriteLength16(stream, text);
  WriteUnits(stream, text.data(), length);
}

std::u16string ReadWString(TStream& stream) {
  uint8_t bytes[2];
  stream.ReadBuffer(bytes, 2);
  return ReadUnits(stream, static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

void WritePaddedWString(TStream& stream, std::u16string_view text, int32_t width) {
  const uint16_t length = WriteLength16(stream, text);
  WriteUnits(stream, text.data(), length);
  // With width 10, "abc" takes 2 + 6 + 14 = 22 bytes, as does any text of up to 10 units. A longer
  // text is written whole, not cut to the width.
  if (length < width) WriteZeroUnits(stream, width - length);
}

std::u16string ReadPaddedWString(TStream& stream, int32_t width) {
  std::u16string text = ReadWString(stream);
  if (static_cast<int64_t>(text.size()) < width) SkipUnits(stream, width - static_cast<int32_t>(text.size()));
  return text;
}

void WriteLongWString(TStream& stream, std::u16string_view text) {
  // Checked before the first byte goes out, so a refused text leaves the stream untouched.
  if (text.size() > 0x7FFFFFFF) throw EWriteError();
  const auto length = static_cast<int32_t>(text.size());
  uint8_t bytes[4];
  PutLE(bytes, static_cast<uint32_t>(length), 4);
  stream.WriteBuffer(bytes, 4);
  WriteUnits(stream, text.data(), text.size());
}

std::u16string ReadLongWString(TStream& stream) {
  uint8_t bytes[4];
  stream.ReadBuffer(bytes, 4);
  // The bytes are made unsigned before shifting, because a high byte of 0x80 or more shifted by 24
  // would run into the sign bit of an int. FF FF FF FF gives -1.
  const auto length = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                                           (static_cast<uint32_t>(bytes[2]) << 16) |
                                           (static_cast<uint32_t>(bytes[3]) << 24));
  // A negative length counts as an empty text, and no units are consumed.
  if (length <= 0) return {};
  return ReadUnits(stream, static_cast<size_t>(length));
}

}  // namespace vaz
