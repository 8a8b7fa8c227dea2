/*
 * Translates between the raw bytes of a record and typed values, one field per call, with no state
 * kept between calls. Most readers go through Present and most writers through MarkPresence; both
 * take their positions from PlainLayout, so the two directions agree on where a value lies.
 * Numbers then share ReadNumber and WriteNumber, which receive the typed memory access as an
 * argument, while texts, times and time stamps decode the value part by its size. Char and
 * record-reference fields bypass that path because they place or encode null differently.
 */
#include "engine/foundation/field_codec.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/column_types.h"
#include "engine/foundation/damaged_value.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

namespace {

const uint8_t* Bytes(const void* buffer) { return static_cast<const uint8_t*>(buffer); }
uint8_t* Bytes(void* buffer) { return static_cast<uint8_t*>(buffer); }

// The null byte of every type but Char.
TFieldLayout PlainLayout(int32_t offset, int32_t size, bool has_null_byte, int16_t level) {
  // NullPos -1 must be tested before it is used as an index, as Present and MarkPresence do.
  if (!has_null_byte) return {-1, offset};
  // Offset 10, size 5 (an Int32 plus null byte): level 6 and up gives null byte 10 and value 11 to
  // 14; below that the value is at 10 to 13 and the null byte at 14.
  if (level >= 6) return {offset, offset + 1};
  return {offset + size - 1, offset};
}

// Common reader step: whether a value is present, and where it starts.
bool Present(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, int32_t& pos) {
  const TFieldLayout l = PlainLayout(offset, size, has_null_byte, level);
  // The position is set for a null field too. Without a null byte a field counts as present
  // whatever its bytes hold.
  pos = l.ValuePos;
  return l.NullPos < 0 || Bytes(buffer)[l.NullPos] != 0;
}

// Common writer step: stores the null byte and gives the value position.
int32_t MarkPresence(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, bool is_null) {
  const TFieldLayout l = PlainLayout(offset, size, has_null_byte, level);
  // Without a null byte, is_null leaves no trace here, so a writer whose type has a null value of
  // its own must encode it itself.
  if (l.NullPos >= 0) Bytes(buffer)[l.NullPos] = is_null ? 0 : 1;
  return l.ValuePos;
}

// Common number reader: the value, or zero when absent.
template <typename T, typename Read>
bool ReadNumber(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, T& value,
                Read read) {
  int32_t pos;
  const bool present = Present(buffer, offset, size, has_null_byte, level, pos);
  // The value bytes of a null field are not read: WriteFieldNull clears only the null byte, so an
  // old number may still stand behind it.
  value = present ? read(buffer, pos) : T{};
  return present;
}

// Common number writer.
template <typename T, typename Write>
void WriteNumber(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, const T& value,
                 bool is_null, Write write) {
  // MarkPresence runs as an argument, so the null byte is in place before the value is stored
  // beside it.
  write(buffer, MarkPresence(buffer, offset, size, has_null_byte, level, is_null), value);
}

// A stored text length is believed only as far as its field reaches: a
// longer one is a damaged record, never a read past the field.
int32_t CheckedLength(int32_t length, int32_t room) {
  // Both numbers count characters, not bytes. The callers here turn negative Int16 lengths into 0
  // beforehand, so for them only the upper bound can raise: a value part of 20 bytes with a
  // one-byte prefix has room for 19, and a stored 20 is refused.
  if (length < 0 || length > room)
    RaiseDamagedValue(u"a text of " + Utf8ToUtf16(std::to_string(length)) + u" characters in a field of room for " +
                      Utf8ToUtf16(std::to_string(room)));
  return length;
}

}  // namespace

int32_t AnsiStringPrefixWidth(int32_t value_size) {
  if (value_size == 1) return 0;
  // 256 bytes are one length byte plus 255 characters, the most a UInt8 can count; from 257 on the
  // length needs two bytes. The size passed in must exclude the null byte.
  return value_size <= 256 ? 1 : 2;
}

TFieldLayout FieldLayout(int16_t column_type, int32_t offset, int32_t size, bool has_null_byte, int16_t level) {
  // The level plays no part for Char: offset 10, size 2 puts the character at 10 and the null byte
  // at 11 even at level 7.
  if (column_type == ctChar) return {has_null_byte ? offset + size - 1 : -1, offset};
  return PlainLayout(offset, size, has_null_byte, level);
}

bool ReadUInt8Field(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                    uint8_t& value) {
  return ReadNumber(buffer, offset, size, has_null_byte, level, value, TvwMemory::ReadUInt8);
}

bool ReadEnumField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                   uint8_t& value) {
  // The value is assigned before it is tested, so an absent enum leaves 0 in it whether the null
  // byte or the stored 0 said so.
  return ReadUInt8Field(buffer, offset, size, has_null_byte, level, value) && value != 0;
}

bool ReadInt16Field(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                    int16_t& value) {
  return ReadNumber(buffer, offset, size, has_null_byte, level, value, TvwMemory::ReadInt16);
}

bool ReadInt32Field(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                    int32_t& value) {
  return ReadNumber(buffer, offset, size, has_null_byte, level, value, TvwMemory::ReadInt32);
}

bool ReadInt64Field(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                    int64_t& value) {
  return ReadNumber(buffer, offset, size, has_null_byte, level, value, TvwMemory::ReadInt64);
}

bool ReadDoubleField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                     double& value) {
  return ReadNumber(buffer, offset, size, has_null_byte, level, value, TvwMemory::ReadDouble);
}

bool ReadGuidField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                   TGUID& value) {
  return ReadNumber(buffer, offset, size, has_null_byte, level, value, TvwMemory::ReadGuid);
}

bool ReadRecordRefField(const void* buffer, int32_t offset, int32_t /*size*/, bool has_null_byte,
                        int16_t /*level*/, int32_t& value) {
  // Reads at the field's own offset at every level; has_null_byte shifts nothing and only decides
  // whether a 0 counts as absent. The value is set in both cases.
  value = TvwMemory::ReadInt32(buffer, offset);
  return !(has_null_byte && value == 0);
}

bool ReadCharField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                   char& value) {
  uint8_t c = TvwMemory::ReadUInt8(buffer, offset);
  // The conversion comes before the null test, so a null Char still hands its stored character to
  // the caller along with false.
  if (level == 1) c = OemToAnsiChar(c);
  value = static_cast<char>(c);
  return !has_null_byte || Bytes(buffer)[offset + size - 1] != 0;
}

bool GetAnsiStringFieldRef(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                           const char*& chars, int32_t& length) {
  int32_t pos;
  if (!Present(buffer, offset, size, has_null_byte, level, pos)) return false;
  const char* p = reinterpret_cast<const char*>(Bytes(buffer) + pos);
  // The size includes the null byte, but the choice of prefix and the room for text depend on the
  // value part alone.
  const int32_t value_size = size - (has_null_byte ? 1 : 0);
  switch (AnsiStringPrefixWidth(value_size)) {
    case 0:
      chars = p;
      // The one-character form has no stored length, so a zero byte is its only way to say empty.
      length = *p == 0 ? 0 : 1;
      break;
    case 1:
      chars = p + 1;
      // Size 21 with a null byte: value part 20, one length byte, so at most 19 characters.
      length = CheckedLength(TvwMemory::ReadUInt8(p, 0), value_size - 1);
      break;
    default:
      chars = p + 2;
      // A negative Int16 length reads as an empty text; only one beyond the room raises. A value
      // part of 300 bytes leaves room for 298 characters.
      length = CheckedLength(std::max<int32_t>(0, TvwMemory::ReadInt16(p, 0)), value_size - 2);
      break;
  }
  return true;
}

bool ReadAnsiStringField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                         std::string& value) {
  const char* chars;
  int32_t length;
  if (!GetAnsiStringFieldRef(buffer, offset, size, has_null_byte, level, chars, length)) return false;
  // Copying by length keeps zero bytes inside the text, which a copy up to a terminator would
  // drop.
  value.assign(chars, static_cast<size_t>(length));
  return true;
}

bool GetWideStringFieldRef(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                           const char16_t*& chars, int32_t& length) {
  int32_t pos;
  if (!Present(buffer, offset, size, has_null_byte, level, pos)) return false;
  chars = reinterpret_cast<const char16_t*>(Bytes(buffer) + pos + 2);
  const int32_t value_size = size - (has_null_byte ? 1 : 0);
  // The room is halved because the length counts two-byte units: size 43 with a null byte leaves
  // 42, less 2 for the length, so 20 units.
  length = CheckedLength(std::max<int32_t>(0, TvwMemory::ReadInt16(buffer, pos)), (value_size - 2) / 2);
  return true;
}

bool ReadWideStringField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                         std::u16string& value) {
  const char16_t* chars;
  int32_t length;
  if (!GetWideStringFieldRef(buffer, offset, size, has_null_byte, level, chars, length)) return false;
  value.resize(static_cast<size_t>(length));
  // The byte copy avoids reading units through a pointer that may be unaligned; the factor 2 turns
  // units into bytes.
  if (length > 0) std::memcpy(value.data(), chars, 2 * static_cast<size_t>(length));
  return true;
}

bool ReadTimeField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                   int64_t& value) {
  int32_t pos;
  if (!Present(buffer, offset, size, has_null_byte, level, pos)) return false;
  // The size picks the encoding, the odd one of each pair including a null byte. 90 stored minutes
  // become 54,000,000,000 ticks, more than 32 bits hold.
  switch (size) {
    case 2:
    case 3:
      value = TvwMemory::ReadInt16(buffer, pos) * kTicksPerMinute;
      break;
    case 4:
    case 5:
      value = TvwMemory::ReadInt32(buffer, pos) * kTicksPerMs;
      break;
    case 8:
    case 9:
      value = TvwMemory::ReadInt64(buffer, pos);
      break;
    default:
      break;
  }
  return true;
}

bool ReadTimeStampField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                        TVazTimeStamp& value) {
  int32_t pos;
  if (!Present(buffer, offset, size, has_null_byte, level, pos)) return false;
  const TVazTimeStamp ts{TvwMemory::ReadInt32(buffer, pos), TvwMemory::ReadInt32(buffer, pos + 4)};
  // Only both parts at 0 mean absent; a zero date with a non-zero time is a value. The test works
  // on a local copy so that the caller's variable stays as it was.
  if (ts.Date == 0 && ts.Time == 0) return false;
  value = ts;
  return true;
}

// In the number writers is_null matters only when there is a null byte; otherwise the value goes
// in as given. To make a date without one null, pass 0 or call WriteFieldNull.
void WriteUInt8Field(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, uint8_t value,
                     bool is_null) {
  WriteNumber(buffer, offset, size, has_null_byte, level, value, is_null, TvwMemory::WriteUInt8);
}

void WriteInt16Field(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, int16_t value,
                     bool is_null) {
  WriteNumber(buffer, offset, size, has_null_byte, level, value, is_null, TvwMemory::WriteInt16);
}

void WriteInt32Field(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, int32_t value,
                     bool is_null) {
  WriteNumber(buffer, offset, size, has_null_byte, level, value, is_null, TvwMemory::WriteInt32);
}

void WriteInt64Field(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, int64_t value,
                     bool is_null) {
  WriteNumber(buffer, offset, size, has_null_byte, level, value, is_null, TvwMemory::WriteInt64);
}

void WriteDoubleField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, double value,
                      bool is_null) {
  WriteNumber(buffer, offset, size, has_null_byte, level, value, is_null, TvwMemory::WriteDouble);
}

void WriteGuidField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                    const TGUID& value, bool is_null) {
  WriteNumber(buffer, offset, size, has_null_byte, level, value, is_null, TvwMemory::WriteGuid);
}

void WriteRecordRefField(void* buffer, int32_t offset, int32_t /*size*/, bool /*has_null_byte*/,
                         int16_t /*level*/, int32_t value, bool is_null) {
  // Null is the 0 in the Int32 itself, matching ReadRecordRefField, so no separate byte is stored
  // even if has_null_byte is set.
  TvwMemory::WriteInt32(buffer, offset, is_null ? 0 : value);
}

void WriteCharField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, char value,
                    bool is_null) {
  uint8_t c = static_cast<uint8_t>(value);
  // Reverses the conversion ReadCharField makes at level 1; both must keep the same level test or
  // characters change on a round trip.
  if (level == 1) c = AnsiToOemChar(c);
  Bytes(buffer)[offset] = c;
  if (has_null_byte) Bytes(buffer)[offset + size - 1] = is_null ? 0 : 1;
}

void WriteAnsiStringField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                          std::string_view value, bool is_null) {
  const int32_t pos = MarkPresence(buffer, offset, size, has_null_byte, level, is_null);
  const int32_t value_size = size - (has_null_byte ? 1 : 0);
  switch (AnsiStringPrefixWidth(value_size)) {
    case 0:
      // Only the first character fits; an empty text becomes the 0 that GetAnsiStringFieldRef
      // reads as length 0.
      Bytes(buffer)[pos] = value.empty() ? 0 : static_cast<uint8_t>(value[0]);
      break;
    case 1:
      // The last argument is the room after the length prefix, the same figure the reader checks a
      // stored length against.
      TvwMemory::WriteBPAnsiString(buffer, pos, value, value_size - 1);
      break;
    default:
      TvwMemory::WriteWPAnsiString(buffer, pos, value, value_size - 2);
      break;
  }
}

void WriteWideStringField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                          std::u16string_view value, bool is_null) {
  const int32_t pos = MarkPresence(buffer, offset, size, has_null_byte, level, is_null);
  const int32_t value_size = size - (has_null_byte ? 1 : 0);
  // The clamp keeps the room from going negative when the value part is smaller than its length.
  // An odd byte at the end stays unused: 21 bytes give 9 units.
  TvwMemory::WriteWPWideString(buffer, pos, value, std::max<int32_t>(0, (value_size - 2) / 2));
}

void WriteTimeField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, int64_t ticks,
                    bool is_null) {
  const int32_t pos = MarkPresence(buffer, offset, size, has_null_byte, level, is_null);
  switch (size) {
    case 2:
    case 3:
      // 90 minutes 59 seconds are 54,590,000,000 ticks, then 5,459,000 ms, then 90 minutes; the
      // seconds are lost and ReadTimeField gives back 90 minutes.
      TvwMemory::WriteInt16(buffer, pos, static_cast<int16_t>(ticks / kTicksPerMs / 60'000));
      break;
    case 4:
    case 5:
      TvwMemory::WriteInt32(buffer, pos, static_cast<int32_t>(ticks / kTicksPerMs));
      break;
    case 8:
    case 9:
      TvwMemory::WriteInt64(buffer, pos, ticks);
      break;
    default:
      break;
  }
}

void WriteTimeStampField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                         const TVazTimeStamp& value, bool is_null) {
  const int32_t pos = MarkPresence(buffer, offset, size, has_null_byte, level, is_null);
  // Without a null byte, two zeros are the only form ReadTimeStampField takes as absent; with one,
  // the byte carries the null and the given value is stored beside it.
  const bool zero = is_null && !has_null_byte;
  TvwMemory::WriteInt32(buffer, pos, zero ? 0 : value.Date);
  TvwMemory::WriteInt32(buffer, pos + 4, zero ? 0 : value.Time);
}

bool IsFieldNull(const void* buffer, int16_t column_type, int32_t offset, int32_t size, bool has_null_byte,
                 int16_t level) {
  // Where a null byte exists it decides alone, and a zero value is then an ordinary value.
  if (has_null_byte) return Bytes(buffer)[FieldLayout(column_type, offset, size, true, level).NullPos] == 0;
  switch (column_type) {
    case ctDate:
    case ctMemo:
    case ctLink:
    case ctBlob:
    case ctWideMemo:
      return TvwMemory::ReadInt32(buffer, offset) == 0;
    case ctEnum:
      return Bytes(buffer)[offset] == 0;
    case ctDateTime: {
      TVazTimeStamp ts;
      // Asking the reader keeps the zero test in one place; has_null_byte is known to be false
      // here, and ts is only scratch.
      return !ReadTimeStampField(buffer, offset, size, false, level, ts);
    }
    default:
      // These types reserve no value for null, so a zero in them is data.
      return false;
  }
}

void WriteFieldNull(void* buffer, int32_t offset, int32_t size, int16_t column_type, bool has_null_byte,
                    int16_t level) {
  if (has_null_byte) {
    Bytes(buffer)[FieldLayout(column_type, offset, size, true, level).NullPos] = 0;
    return;
  }
  switch (column_type) {
    case ctDate:
    case ctRecordId:
    case ctLink:
      TvwMemory::WriteInt32(buffer, offset, 0);
      break;
    case ctEnum:
      Bytes(buffer)[offset] = 0;
      break;
    case ctDateTime:
      // Eight bytes cover both Int32 parts, date and time.
      TvwMemory::Fill(buffer, offset, 8, 0);
      break;
    default:
      // A memo reference other than 0 survives this call, and IsFieldNull goes on reporting the
      // field as not null.
      break;
  }
}

}  // namespace vaz
