// Typed values on a memory stream.
#include "engine/remote/formatter.h"

#include <algorithm>
#include <bit>

#include "engine/foundation/text_conversion.h"

namespace vaz {

// Values are copied as they lie in memory, which is the wire's byte order.
static_assert(std::endian::native == std::endian::little);

namespace {

// The text of the exception that Need raises.
constexpr const char* kEndOfStream = "Formatter found end of stream";

std::u16string_view UpToZero(std::u16string_view text) {
  // Without a zero, find gives npos, the largest size, and the minimum then keeps the whole text;
  // "ab", zero, "cd" gives "ab".
  return text.substr(0, std::min(text.size(), text.find(u'\0')));
}

std::string_view UpToZero(std::string_view text) {
  return text.substr(0, std::min(text.size(), text.find('\0')));
}

// Copies at most max_len elements of text and a terminator into dest.
template <typename Char>
void CopyTerminated(Char* dest, std::basic_string_view<Char> text, int32_t max_len) {
  // A negative max_len counts as 0, so the terminator is written in any case; dest needs room for
  // max_len + 1 elements.
  const size_t n = std::min(text.size(), static_cast<size_t>(std::max(max_len, 0)));
  std::copy_n(text.data(), n, dest);
  dest[n] = Char(0);
}

}  // namespace

// The address is worked out from the stream's buffer and position at the time of the call, so it
// does not follow later reads or writes.
uint8_t* TVazFormatter::DataPointer() const {
  return static_cast<uint8_t*>(FStream->Memory()) + FStream->Position();
}

void TVazFormatter::WriteByte(uint8_t value) { WriteData(&value, 1); }
void TVazFormatter::WriteBool(bool value) { WriteByte(value ? 1 : 0); }
void TVazFormatter::WriteInt16(int16_t value) { WriteData(&value, 2); }
void TVazFormatter::WriteWord(uint16_t value) { WriteData(&value, 2); }
void TVazFormatter::WriteInt32(int32_t value) { WriteData(&value, 4); }
void TVazFormatter::WriteInt64(int64_t value) { WriteData(&value, 8); }

void TVazFormatter::WriteData(const void* value, int32_t size) {
  if (size > 0) FStream->WriteBuffer(value, size);
}

void TVazFormatter::WriteLPData(const void* value, int32_t len) {
  // The length is written as given, even when it is 0 or negative and no bytes follow; ReadLPData
  // copies nothing for such a length.
  WriteInt32(len);
  WriteData(value, len);
}

void TVazFormatter::WriteZTWideString(std::u16string_view value) {
  // Cutting at the first zero keeps a reader from stopping early and taking the rest for the next
  // value. "ab" becomes 4 bytes and a 2-byte terminator.
  value = UpToZero(value);
  WriteData(value.data(), static_cast<int32_t>(value.size() * 2));
  WriteWord(0);
}

void TVazFormatter::WriteZTWideString(std::string_view value) {
  WriteZTWideString(AnsiToWide(UpToZero(value)));
}

void TVazFormatter::WriteLPWideString(std::u16string_view value) {
  // The prefix counts units, not bytes: "abc" writes 3 and then 6 bytes. Zero units inside the
  // text are kept, as the count marks the end.
  WriteInt32(static_cast<int32_t>(value.size()));
  WriteData(value.data(), static_cast<int32_t>(value.size() * 2));
}

void TVazFormatter::WriteLPWideString(std::string_view value) { WriteLPWideString(AnsiToWide(value)); }

void TVazFormatter::WriteLPAnsiString(std::string_view value) {
  WriteLPData(value.data(), static_cast<int32_t>(value.size()));
}

void TVazFormatter::WritePAnsiChar(std::string_view value) {
  value = UpToZero(value);
  WriteData(value.data(), static_cast<int32_t>(value.size()));
  WriteByte(0);
}

void TVazFormatter::Need(int64_t count) const {
  const int64_t position = FStream->Position();
  // With 10 bytes in the stream and the position at 8, a count of 2 passes and 3 raises. A
  // position outside the stream raises even for a count of 0.
  if (position < 0 || FStream->GetSize() - position < count) throw Exception(std::string(kEndOfStream));
}

void TVazFormatter::ReadExact(void* value, int64_t count) {
  // The check comes before the read, so a value that does not fit leaves both the destination and
  // the position as they were.
  Need(count);
  if (count > 0) FStream->Read(value, static_cast<int32_t>(count));
}

template <typename T>
T TVazFormatter::ReadValue() {
  T value;
  ReadExact(&value, sizeof(T));
  return value;
}

uint8_t TVazFormatter::ReadByte() { return ReadValue<uint8_t>(); }
bool TVazFormatter::ReadBool() { return ReadByte() != 0; }
int16_t TVazFormatter::ReadInt16() { return ReadValue<int16_t>(); }
uint16_t TVazFormatter::ReadWord() { return ReadValue<uint16_t>(); }
int32_t TVazFormatter::ReadInt32() { return ReadValue<int32_t>(); }
int64_t TVazFormatter::ReadInt64() { return ReadValue<int64_t>(); }

int32_t TVazFormatter::ReadData(void* value, int32_t size) {
  if (size <= 0) return 0;
  ReadExact(value, size);
  return size;
}

int32_t TVazFormatter::ReadLPData(void* value, int32_t max_len) {
  // The prefix is consumed before the bytes are checked, so a failure in the body leaves the
  // position just after it. The returned m can be negative.
  const int32_t m = std::min(ReadInt32(), max_len);
  ReadData(value, m);
  return m;
}

std::u16string TVazFormatter::ReadLPUnits(int32_t max_len) {
  // With a count of 10 and max_len 4, 8 bytes are taken and 12 stay unread; the caller has to skip
  // them to reach the next value.
  const int32_t m = std::max(std::min(ReadInt32(), max_len), 0);
  Need(int64_t{m} * 2);  // before allocating: the count comes from the peer
  std::u16string text(static_cast<size_t>(m), u'\0');
  ReadExact(text.data(), int64_t{m} * 2);
  return text;
}

void TVazFormatter::ReadLPWideString(char16_t* value, int32_t max_len) {
  CopyTerminated<char16_t>(value, ReadLPUnits(max_len), max_len);
}

// max_len is applied twice, to the units read and then to the converted bytes, because one unit
// may turn into more than one byte.
void TVazFormatter::ReadLPWideString(char* value, int32_t max_len) {
  // The temporary text ends at its first zero unit, as the copy does.
  CopyTerminated<char>(value, WideToAnsi(UpToZero(ReadLPUnits(max_len))), max_len);
}

void TVazFormatter::ReadLPAnsiString(char* value, int32_t max_len) {
  const int32_t m = std::max(std::min(ReadInt32(), max_len), 0);
  ReadData(value, m);
  value[m] = '\0';
}

// The largest limit leaves the count as sent, so the size of the text is bounded by what Need
// finds in the stream.
std::u16string TVazFormatter::ReadWideString() { return ReadLPUnits(INT32_MAX); }

std::string TVazFormatter::ReadAnsiString() {
  const int32_t n = std::max(ReadInt32(), 0);
  // Checked before allocating, so a huge count in a short stream raises without reserving memory.
  Need(n);
  std::string text(static_cast<size_t>(n), '\0');
  ReadData(text.data(), n);
  return text;
}

std::u16string TVazFormatter::GetPWideChar() {
  std::u16string text;
  // A missing terminator ends the loop through the exception that ReadWord raises at the end of
  // the stream.
  for (char16_t unit = ReadWord(); unit != 0; unit = ReadWord()) text.push_back(unit);
  return text;
}

std::string TVazFormatter::GetPAnsiChar() {
  std::string text;
  for (char c = static_cast<char>(ReadByte()); c != '\0'; c = static_cast<char>(ReadByte())) text.push_back(c);
  return text;
}

void TVazFormatter::ReadZTWideString(char16_t* value, int32_t max_len) {
  // The whole text is consumed even when max_len cuts the copy, so the position ends up after the
  // terminator, unlike in ReadLPWideString.
  CopyTerminated<char16_t>(value, GetPWideChar(), max_len);
}

void TVazFormatter::ReadZTWideString(char* value, int32_t max_len) {
  CopyTerminated<char>(value, WideToAnsi(GetPWideChar()), max_len);
}

// The move is relative and does not call Need; a position outside the stream shows up at the next
// read.
void TVazFormatter::Skip(int32_t size) { FStream->Seek(size, soCurrent); }

}  // namespace vaz
