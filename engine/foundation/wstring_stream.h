// The engine's stream forms of integers and UTF-16 texts (little-endian).
//
//   W-string                   UInt16 length L, then L units
//   padded W-string of width N a W-string, then N - L zero units when L < N
//   Int32-length W-string      Int32 length L, then L units when L > 0
//
// Lengths count UTF-16 units. The lengths and units of the W-string forms go
// through ReadBuffer/WriteBuffer (EReadError/EWriteError on a shortfall);
// the single values and the padding use plain Read/Write, which report none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/runtime_errors.h"

namespace vaz {

// A word from the stream; bytes the stream does not deliver read as 0.
uint16_t ReadStreamWord(TStream& stream);
void WriteStreamByte(TStream& stream, uint8_t value);
void WriteStreamWord(TStream& stream, uint16_t value);
void WriteStreamLong(TStream& stream, int32_t value);

// Writes the length modulo 65536 and that many units.
void WriteWString(TStream& stream, std::u16string_view text);
std::u16string ReadWString(TStream& stream);
void WritePaddedWString(TStream& stream, std::u16string_view text, int32_t width);
std::u16string ReadPaddedWString(TStream& stream, int32_t width);
void WriteLongWString(TStream& stream, std::u16string_view text);
// A length the stream cannot deliver raises EReadError without first
// allocating the whole text.
std::u16string ReadLongWString(TStream& stream);

}  // namespace vaz
