// Typed values on a memory stream: the encoding of the requests and replies
// exchanged with a database server.
//
// Every value is little-endian with no alignment or padding. Texts are
// written as UTF-16 units (ZW, LW) or bytes (ZA, LA); 8-bit text given for a
// wide value is converted from the process's ANSI code page, and wide text
// read into an 8-bit buffer is converted to it. Reads never go past the
// stream's size: a value that does not fit in what is left raises Exception
// "Formatter found end of stream".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/memory_stream.h"

namespace vaz {

class TVazFormatter : public TObject {
 public:
  // Works on `stream`, which it does not own.
  explicit TVazFormatter(TvwMemoryStream* stream) : FStream(stream) {}

  TvwMemoryStream* Stream() const { return FStream; }
  // The byte at the stream's current position.
  uint8_t* DataPointer() const;

  // Writers append at the current position, growing the stream.
  void WriteByte(uint8_t value);
  void WriteBool(bool value);
  void WriteInt16(int16_t value);
  void WriteWord(uint16_t value);
  void WriteInt32(int32_t value);
  void WriteInt64(int64_t value);
  // Raw bytes, no prefix; nothing for a size of 0 or less.
  void WriteData(const void* value, int32_t size);
  // LD: I32 len, then len bytes (none for len of 0 or less).
  void WriteLPData(const void* value, int32_t len);
  // ZW: the units up to the first zero unit, then a zero unit.
  void WriteZTWideString(std::u16string_view value);
  void WriteZTWideString(std::string_view value);
  // LW: I32 unit count, then the units.
  void WriteLPWideString(std::u16string_view value);
  void WriteLPWideString(std::string_view value);
  // LA: I32 byte count, then the bytes.
  void WriteLPAnsiString(std::string_view value);
  // ZA: the bytes up to the first zero byte, then a zero byte.
  void WritePAnsiChar(std::string_view value);
  // LA for 8-bit text, LW for wide text.
  void WriteLPString(std::string_view value) { WriteLPAnsiString(value); }
  void WriteLPString(std::u16string_view value) { WriteLPWideString(value); }
  // ZA for 8-bit text, ZW for wide text.
  void WritePChar(std::string_view value) { WritePAnsiChar(value); }
  void WritePChar(std::u16string_view value) { WriteZTWideString(value); }

  uint8_t ReadByte();
  // Any nonzero byte is true.
  bool ReadBool();
  int16_t ReadInt16();
  uint16_t ReadWord();
  int32_t ReadInt32();
  int64_t ReadInt64();
  // Exactly `size` bytes into value and returns size; 0 and nothing read for
  // a size of 0 or less.
  int32_t ReadData(void* value, int32_t size);
  // Reads I32 n, then m = min(n, max_len) bytes into value (none when m is 0
  // or less) and returns m; the other n - m bytes stay unread.
  int32_t ReadLPData(void* value, int32_t max_len);
  // Reads I32 n, then m = min(n, max_len) units (0 when negative) into value
  // and a zero unit at value[m]: value holds max_len + 1 units. The other
  // units stay unread.
  void ReadLPWideString(char16_t* value, int32_t max_len);
  // As above, the text converted to the ANSI code page: at most max_len
  // bytes and a zero byte.
  void ReadLPWideString(char* value, int32_t max_len);
  // Reads I32 n, then m = min(n, max_len) bytes (0 when negative) into value
  // and a zero byte at value[m].
  void ReadLPAnsiString(char* value, int32_t max_len);
  // LW and LA as whole texts; a count of 0 or less gives the empty text.
  std::u16string ReadWideString();
  std::string ReadAnsiString();
  // The zero-terminated text at the current position (a copy), moving past
  // its terminator; a text whose terminator is not within the stream raises.
  std::u16string GetPWideChar();
  std::string GetPAnsiChar();
  // The text of GetPWideChar, at most max_len units of it and a zero unit
  // copied into value.
  void ReadZTWideString(char16_t* value, int32_t max_len);
  // The same converted to the ANSI code page: at most max_len bytes and a
  // zero byte.
  void ReadZTWideString(char* value, int32_t max_len);
  // Moves the position by size bytes.
  void Skip(int32_t size);
  // Reads I32 n and then min(n, max_len) units, at least none, into a text;
  // the other units stay unread.
  std::u16string ReadLPUnits(int32_t max_len);

 private:
  // Raises unless `count` bytes are left after the position.
  void Need(int64_t count) const;
  void ReadExact(void* value, int64_t count);
  template <typename T>
  T ReadValue();

  TvwMemoryStream* FStream;
};

}  // namespace vaz
