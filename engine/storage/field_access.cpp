// Typed field access in record buffers: typed readers and writers, text in
// both directions for every column type, data values with conversion and
// range checks, and the column description for the engine interface.
#include "engine/storage/field_access.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>

#include "engine/foundation/date_time_types.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/field_codec.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/text_helpers.h"
#include "engine/foundation/vaz_date_text.h"
#include "engine/storage/relation.h"

namespace vaz {

namespace {

// Twelve hours in milliseconds: 12 * 60 * 60 * 1000. It is compared with the Time part of a
// TVazTimeStamp when a date is read from text.
constexpr int32_t kNoon = 43'200'000;
// The key type of an index level on a link column (the linked record's id).
constexpr int16_t kLinkKeyType = 25;

// The range a column type accepts for integer values; false for types
// without a range check.
bool IntegerRange(int16_t column_type, int64_t& lo, int64_t& hi) {
  // On false, lo and hi keep what the caller put in them, and RangeError builds on that. ctInt64
  // takes the default branch, so callers treat it separately. Enum and Boolean columns are held to
  // their stored byte, not to the number of names or to 0 and 1.
  switch (column_type) {
    case ctInt16:
      lo = -32768;
      hi = 32767;
      return true;
    case ctByte:
    case ctBoolean:
    case ctEnum:
      lo = 0;
      hi = 255;
      return true;
    case ctMemo:
    case ctBlob:
    case ctRecordId:
    case ctLink:
    case ctLongInt:
    case kLinkKeyType:
      lo = std::numeric_limits<int32_t>::min();
      hi = std::numeric_limits<int32_t>::max();
      return true;
    default:
      return false;
  }
}

// A number's value as a whole number: an integer's own, a float's rounded
// (halves to even); nothing for a float beyond the 64-bit range.
std::optional<int64_t> WholeNumber(const TVazDataType* data_type, const TVazDataValue& value) {
  // GetInteger is asked only of types that are not float, so a whole number never passes through a
  // double, which is exact only up to 2^53.
  if (!IsFloatType(data_type)) return data_type->GetInteger(value);
  try {
    // RoundToInt64 raises EMathError for a number it cannot hold. Catching it here lets PutValue
    // report such a value as a range error (81) and not as a failed conversion (44).
    return RoundToInt64(data_type->GetDouble(value));
  } catch (const EMathError&) {
    return std::nullopt;
  }
}

// Writes v, which the column type's range holds, into an integer field of
// that type (one IntegerRange knows).
void WriteRangedInteger(void* buffer, int16_t column_type, int32_t position, int64_t v, int16_t level,
                        bool has_null_byte, int32_t size) {
  // The casts below lose nothing because both callers, SetIntegerField and WriteDataValueField,
  // have compared v with IntegerRange for the same column type. A new caller must do the same
  // first. The last argument, false, marks the field as holding a value.
  switch (column_type) {
    case ctInt16:
      WriteInt16Field(buffer, position, size, has_null_byte, level, static_cast<int16_t>(v), false);
      break;
    case ctByte:
    case ctBoolean:
    case ctEnum:
      WriteUInt8Field(buffer, position, size, has_null_byte, level, static_cast<uint8_t>(v), false);
      break;
    case ctRecordId:
    case ctLink:
      WriteRecordRefField(buffer, position, size, has_null_byte, level, static_cast<int32_t>(v), false);
      break;
    // Memo and Blob block numbers, LongInt and kLinkKeyType share the plain 32-bit form. A link's
    // key in an index level therefore goes through WriteInt32Field, while the link column itself
    // goes through WriteRecordRefField above.
    default:
      WriteInt32Field(buffer, position, size, has_null_byte, level, static_cast<int32_t>(v), false);
      break;
  }
}

// Copies at most room - 1 characters and always terminates: with room 4, "Table" becomes "Tab".
// room must be at least 1, as room - 1 is unsigned and would wrap at 0. The cut counts UTF-16
// units, so it can fall inside a surrogate pair.
void CopyCut(char16_t* dest, size_t room, std::u16string_view text) {
  const size_t n = std::min(text.size(), room - 1);
  std::copy_n(text.data(), n, dest);
  dest[n] = u'\0';
}

// The order matters: the short circuit keeps IsNull from being asked about a value whose type is
// the null type or which is empty.
bool IsNullValue(const TVazDataType* data_type, const TVazDataValue& value) {
  return IsNullType(data_type) || TVazDataType::IsEmpty(value) || data_type->IsNull(value);
}

// A String field of a table of level 1 holds code page 850; the codec moves
// its bytes unchanged, so the ANSI text is converted here, on its way in.
void WriteStringField(void* buffer, int32_t position, int32_t size, bool has_null_byte, int16_t level,
                      std::string_view value, bool undefined) {
  if (level != 1) {
    WriteAnsiStringField(buffer, position, size, has_null_byte, level, value, undefined);
    return;
  }
  // The conversion works in place and value is only a view of the caller's text, so it needs a
  // copy of its own. GetAnsiString makes the opposite conversion on the way out.
  std::string oem(value);
  AnsiToOemStringA(oem);
  WriteAnsiStringField(buffer, position, size, has_null_byte, level, oem, undefined);
}

[[noreturn]] void RaiseNoRoom(int16_t value_type, int16_t column_type) {
  // The text reads "value type->column type". GuardedWrite reports the same number 44 for
  // conversions that fail, so callers see one kind of type mismatch.
  throw EVazEngine(44, ColumnTypeName(value_type) + u"->" + ColumnTypeName(column_type));
}

// The width WriteTimeField gives the value in a field of `size` bytes.
constexpr int32_t TimeValueWidth(int32_t size) {
  // Each pair is a value width without and with a null byte: 4 is a bare four-byte time, 5 the
  // same plus its null byte. Any other size gives 0, which CheckRoom lets pass for any field that
  // is not smaller than its null byte.
  switch (size) {
    case 2:
    case 3:
      return 2;
    case 4:
    case 5:
      return 4;
    case 8:
    case 9:
      return 8;
    default:
      return 0;
  }
}

// The bytes a typed read or write of a `value_type` value takes from the
// field's start, its null byte aside.
constexpr int32_t TypedWidth(int16_t value_type, int32_t size) {
  // For the two string types this is only a minimum, enough to reach the first byte or the length;
  // the length of the text itself is not compared here. A type missing from this list gives 0 and
  // would in effect go unchecked, so a new typed pair needs its case here.
  switch (value_type) {
    case ctByte:
    case ctString:  // a Char or String field has a byte at least
      return 1;
    case ctInt16:
    case ctWideString:  // its length
      return 2;
    case ctLongInt:
    case ctLink:
      return 4;
    case ctInt64:
    case ctFloat:
    case ctDateTime:
      return 8;
    case ctTime:
      return TimeValueWidth(size);
    case ctGuid:
      return 16;
    default:
      return 0;
  }
}

// A field of another type may be smaller than the value: a typed read or
// write would run into the next field or past the record, so it is a type
// mismatch, and nothing is read or written. A link has no null byte of its
// own (its zero is its null). One compare, as the accesses sit in the walk,
// evaluation, append and edit loops.
template <int16_t ValueType>
void CheckRoom(int32_t size, bool has_null_byte, int16_t column_type) {
  // Only widths are compared, not types. A five-byte field with a null byte leaves room 4: a
  // LongInt access passes, an Int64 access (8) raises error 44. A Date column can thus be read
  // with GetInt32, which GetAsStringA does. For a Time field of size 4 that has a null byte, room
  // is 3 against a width of 4, so it is refused.
  const int32_t room = ValueType == ctLink ? size : size - static_cast<int32_t>(has_null_byte);
  if (room < TypedWidth(ValueType, size)) [[unlikely]]
    RaiseNoRoom(ValueType, column_type);
}

}  // namespace

// Gathers with one column lookup what each typed access needs. The definition is used without a
// test, so field_no must name an existing column.
TVazRelation::TFieldPlace TVazRelation::Place(int16_t field_no) const {
  const TVazColumnDef* c = GetColumnDef(field_no);
  return TFieldPlace{c->Position, c->Size, c->HasNullByte(), Level(), c->DataType->ColumnType()};
}

// ---- typed pairs -----------------------------------------------------------------

bool TVazRelation::GetBoolean(const void* buffer, int16_t field_no, bool& value) const {
  // Goes through the byte accessor, which also makes the room check. Any non-zero byte counts as
  // true, while SetBoolean stores exactly 1 or 0.
  uint8_t b = 0;
  const bool present = GetUInt8(buffer, field_no, b);
  value = b != 0;
  return present;
}

void TVazRelation::SetBoolean(void* buffer, int16_t field_no, bool value, bool undefined) const {
  SetUInt8(buffer, field_no, value ? 1 : 0, undefined);
}

// The typed pairs share this pattern: find the place, check the room, hand over to the codec. The
// result tells whether the field holds a value. A field that is too small raises error 44 before
// value or the buffer is touched.
bool TVazRelation::GetUInt8(const void* buffer, int16_t field_no, uint8_t& value) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctByte>(p.Size, p.HasNullByte, p.ColumnType);
  return ReadUInt8Field(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value);
}

// With undefined set the codec is told to store null, and value is only a filler; callers in this
// file pass 0 or an empty value then.
void TVazRelation::SetUInt8(void* buffer, int16_t field_no, uint8_t value, bool undefined) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctByte>(p.Size, p.HasNullByte, p.ColumnType);
  WriteUInt8Field(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value, undefined);
}

bool TVazRelation::GetInt16(const void* buffer, int16_t field_no, int16_t& value) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctInt16>(p.Size, p.HasNullByte, p.ColumnType);
  return ReadInt16Field(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value);
}

void TVazRelation::SetInt16(void* buffer, int16_t field_no, int16_t value, bool undefined) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctInt16>(p.Size, p.HasNullByte, p.ColumnType);
  WriteInt16Field(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value, undefined);
}

bool TVazRelation::GetInt32(const void* buffer, int16_t field_no, int32_t& value) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctLongInt>(p.Size, p.HasNullByte, p.ColumnType);
  return ReadInt32Field(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value);
}

void TVazRelation::SetInt32(void* buffer, int16_t field_no, int32_t value, bool undefined) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctLongInt>(p.Size, p.HasNullByte, p.ColumnType);
  WriteInt32Field(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value, undefined);
}

bool TVazRelation::GetInt64(const void* buffer, int16_t field_no, int64_t& value) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctInt64>(p.Size, p.HasNullByte, p.ColumnType);
  return ReadInt64Field(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value);
}

void TVazRelation::SetInt64(void* buffer, int16_t field_no, int64_t value, bool undefined) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctInt64>(p.Size, p.HasNullByte, p.ColumnType);
  WriteInt64Field(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value, undefined);
}

bool TVazRelation::GetDouble(const void* buffer, int16_t field_no, double& value) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctFloat>(p.Size, p.HasNullByte, p.ColumnType);
  return ReadDoubleField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value);
}

void TVazRelation::SetDouble(void* buffer, int16_t field_no, double value, bool undefined) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctFloat>(p.Size, p.HasNullByte, p.ColumnType);
  WriteDoubleField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value, undefined);
}

bool TVazRelation::GetTicks(const void* buffer, int16_t field_no, int64_t& value) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctTime>(p.Size, p.HasNullByte, p.ColumnType);
  // Reset before the read, so that the caller has a defined 0 whatever the codec leaves in place
  // for a null field. It comes after the room check: a type mismatch leaves the caller's variable
  // as it was.
  value = 0;
  return ReadTimeField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value);
}

void TVazRelation::SetTicks(void* buffer, int16_t field_no, int64_t value, bool undefined) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctTime>(p.Size, p.HasNullByte, p.ColumnType);
  WriteTimeField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value, undefined);
}

bool TVazRelation::GetTimeStamp(const void* buffer, int16_t field_no, TVazTimeStamp& value) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctDateTime>(p.Size, p.HasNullByte, p.ColumnType);
  // Cleared for the same reason as in GetTicks: the result does not depend on what the caller's
  // variable held before.
  value = TVazTimeStamp{};
  return ReadTimeStampField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value);
}

void TVazRelation::SetTimeStamp(void* buffer, int16_t field_no, const TVazTimeStamp& value, bool undefined) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctDateTime>(p.Size, p.HasNullByte, p.ColumnType);
  WriteTimeStampField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value, undefined);
}

// Also used for RecordId columns by GetAsStringA. The room check takes the full field size here,
// since a link carries no null byte of its own.
bool TVazRelation::GetLink(const void* buffer, int16_t field_no, int32_t& value) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctLink>(p.Size, p.HasNullByte, p.ColumnType);
  return ReadRecordRefField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value);
}

void TVazRelation::SetLink(void* buffer, int16_t field_no, int32_t value, bool undefined) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctLink>(p.Size, p.HasNullByte, p.ColumnType);
  WriteRecordRefField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value, undefined);
}

bool TVazRelation::GetGuid(const void* buffer, int16_t field_no, TGUID& value) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctGuid>(p.Size, p.HasNullByte, p.ColumnType);
  return ReadGuidField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value);
}

void TVazRelation::SetGuid(void* buffer, int16_t field_no, const TGUID& value, bool undefined) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctGuid>(p.Size, p.HasNullByte, p.ColumnType);
  WriteGuidField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value, undefined);
}

bool TVazRelation::GetAnsiString(const void* buffer, int16_t field_no, std::string& value) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctString>(p.Size, p.HasNullByte, p.ColumnType);
  value.clear();
  // A Char field has a form of its own in the codec: one character, without the layout of a String
  // field. A null gives an empty text, a present one a text of length 1.
  if (p.ColumnType == ctChar) {
    char c = 0;
    const bool present = ReadCharField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, c);
    if (present) value.assign(1, c);
    return present;
  }
  const bool present = ReadAnsiStringField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value);
  // Undoes the conversion that WriteStringField made for a table of level 1. Without it,
  // characters outside ASCII would come back in the OEM code page.
  if (p.Level == 1) OemToAnsiShortStr(value);
  return present;
}

void TVazRelation::SetAnsiString(void* buffer, int16_t field_no, std::string_view value, bool undefined) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctString>(p.Size, p.HasNullByte, p.ColumnType);
  if (p.ColumnType == ctChar) {
    // Only the first character is kept. An empty text becomes a space unless undefined is set,
    // whereas WriteDataValueField turns an empty text into a null Char field.
    WriteCharField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value.empty() ? ' ' : value[0], undefined);
    return;
  }
  WriteStringField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value, undefined);
}

bool TVazRelation::GetWideString(const void* buffer, int16_t field_no, std::u16string& value) const {
  const TFieldPlace p = Place(field_no);
  // Proves only that the two bytes of the length fit. The text is cleared afterwards, so it is
  // empty should the codec add nothing.
  CheckRoom<ctWideString>(p.Size, p.HasNullByte, p.ColumnType);
  value.clear();
  return ReadWideStringField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value);
}

void TVazRelation::SetWideString(void* buffer, int16_t field_no, std::u16string_view value, bool undefined) const {
  const TFieldPlace p = Place(field_no);
  CheckRoom<ctWideString>(p.Size, p.HasNullByte, p.ColumnType);
  WriteWideStringField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value, undefined);
}

// ---- record id and blocks --------------------------------------------------------

int32_t TVazRelation::GetRecordId(const void* buffer, int32_t& record_id) const {
  // A table without a record id column answers -1 and the lowest 32-bit number, which is no valid
  // id because ids start at 1. Otherwise the result is 4, the number of bytes read, so callers
  // must not take it for the id.
  if (FRecordIdFieldNo <= 0) {
    record_id = static_cast<int32_t>(0x80000000u);
    return -1;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer) + GetFieldPos(FRecordIdFieldNo);
  // Copied with memcpy because a field's position in the record need not be aligned for a 32-bit
  // access.
  std::memcpy(&record_id, bytes, 4);
  return 4;
}

int32_t TVazRelation::SetRecordId(void* buffer, int32_t record_id) const {
  if (FRecordIdFieldNo <= 0) return -1;
  const TFieldPlace p = Place(FRecordIdFieldNo);
  // Any id below 1 is written as null, so 0 and negative numbers never get stored as an id.
  WriteInt32Field(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, record_id, record_id < 1);
  return 0;
}

int32_t TVazRelation::GetBlockIdx(const void* buffer, int16_t field_no, int32_t& block_idx) const {
  // Reads the four bytes as they stand, without a room check or a look at a null byte. The caller
  // must name a column that keeps a block number, such as a Memo or Blob; the callers below take 0
  // to mean that there is no block.
  std::memcpy(&block_idx, static_cast<const uint8_t*>(buffer) + GetFieldPos(field_no), 4);
  return 4;
}

int32_t TVazRelation::SetBlockIdx(void* buffer, int16_t field_no, int32_t block_idx) const {
  std::memcpy(static_cast<uint8_t*>(buffer) + GetFieldPos(field_no), &block_idx, 4);
  return 0;
}

// The record form reads the block number from the record and passes it to the overload that takes
// a block. Block 0 is answered here with 0, so that overload is never called without a block. The
// other blob and memo methods below work the same way.
int32_t TVazRelation::GetBlobLength(const void* record_ptr, int16_t field_no) {
  int32_t block = 0;
  GetBlockIdx(record_ptr, field_no, block);
  return block == 0 ? 0 : GetBlobLength(field_no, block);
}

int16_t TVazRelation::GetBlobType(const void* record_ptr, int16_t field_no) {
  int32_t block = 0;
  GetBlockIdx(record_ptr, field_no, block);
  return block == 0 ? 0 : GetBlobType(field_no, block);
}

int32_t TVazRelation::GetMemoLength(const void* record_ptr, int16_t field_no) {
  int32_t block = 0;
  GetBlockIdx(record_ptr, field_no, block);
  return block == 0 ? 0 : GetMemoLength(field_no, block);
}

int16_t TVazRelation::ReadBlobData(const void* record_ptr, int16_t field_no, std::string& data) {
  int32_t block = 0;
  GetBlockIdx(record_ptr, field_no, block);
  // Cleared before the block is tested, so a record without a block gives empty data and not the
  // text of an earlier call.
  data.clear();
  return block == 0 ? 0 : ReadBlobData(field_no, block, data);
}

int16_t TVazRelation::ReadBlobDataWide(const void* record_ptr, int16_t field_no, std::u16string& data) {
  int32_t block = 0;
  GetBlockIdx(record_ptr, field_no, block);
  data.clear();
  return block == 0 ? 0 : ReadBlobDataWide(field_no, block, data);
}

int16_t TVazRelation::ReadMemoString(const void* record_ptr, int16_t field_no, std::string& s, int32_t max_len,
                                     bool supress_crlf) {
  int32_t block = 0;
  GetBlockIdx(record_ptr, field_no, block);
  // Cleared first for the case of block 0, where the overload that fills s is not called.
  s.clear();
  return block == 0 ? 0 : ReadMemoString(field_no, block, max_len, supress_crlf, s);
}

// ---- enumerations and links --------------------------------------------------------

std::u16string TVazRelation::GetEnumString(int16_t column_no, int32_t value) const {
  const auto* et = dynamic_cast<const TVazEnumType*>(GetColumnDef(column_no)->DataType);
  // Stored values count from 1, names from 0: with three names, value 1 gives name 0, value 3
  // gives name 2, and 0 or 4 give an empty text. A column that is no enumeration gives an empty
  // text too.
  if (et == nullptr || value < 1 || value > et->ItemCount()) return {};
  return et->GetEnumName(value - 1);
}

int32_t TVazRelation::GetEnumValue(int16_t field_no, std::u16string_view str) const {
  const auto* et = dynamic_cast<const TVazEnumType*>(GetColumnDef(field_no)->DataType);
  int32_t value = 0;
  // 0 stands both for an unknown name and for a column that is no enumeration. It cannot be
  // mistaken for an entry, as GetEnumString knows no name for 0; PutValue relies on this to raise
  // error 50.
  if (et == nullptr || !et->TryFindEnumValue(str, value)) return 0;
  return value;
}

std::u16string TVazRelation::GetLinkedTableName(int16_t column_no) const {
  // Empty for a column whose definition is not of the linking kind, so callers need not test the
  // column type first.
  const auto* adl = dynamic_cast<const TVazAdlColumnDef*>(GetColumnDef(column_no));
  return adl != nullptr ? adl->LinkedTable : std::u16string();
}

// ---- text conversion --------------------------------------------------------------

int16_t TVazRelation::GetAsStringA(const void* buffer, int16_t field_no, std::string& s) const {
  const TFieldPlace p = Place(field_no);
  // Each branch fills s only when its field holds a value, so a null field ends with the empty
  // text set here.
  s.clear();
  // Takes a 64-bit number so that one helper serves every integer width. It also makes a Byte
  // print as digits: 65 gives "65", not "A".
  auto decimal = [&s](bool present, int64_t v) {
    if (present) s = std::to_string(v);
  };
  switch (p.ColumnType) {
    case ctChar:
    case ctString:
      GetAnsiString(buffer, field_no, s);
      break;
    case ctInt16: {
      int16_t v = 0;
      const bool present = GetInt16(buffer, field_no, v);
      decimal(present, v);
      break;
    }
    case ctByte: {
      uint8_t v = 0;
      const bool present = GetUInt8(buffer, field_no, v);
      decimal(present, v);
      break;
    }
    case ctRecordId:
    case ctLink: {
      int32_t v = 0;
      const bool present = GetLink(buffer, field_no, v);
      decimal(present, v);
      break;
    }
    case ctLongInt: {
      int32_t v = 0;
      const bool present = GetInt32(buffer, field_no, v);
      decimal(present, v);
      break;
    }
    case ctInt64: {
      int64_t v = 0;
      const bool present = GetInt64(buffer, field_no, v);
      decimal(present, v);
      break;
    }
    case ctFloat: {
      double v = 0;
      if (GetDouble(buffer, field_no, v)) {
        const auto* nc = dynamic_cast<const TVazNumberColumnDef*>(GetColumnDef(field_no));
        // A scale of -1 is passed when the column definition carries none. The column description
        // further down reports 0 in the same case.
        s = FloatToStrDecA(nc != nullptr ? nc->Scale() : -1, v);
      }
      break;
    }
    case ctBoolean: {
      bool v = false;
      if (GetBoolean(buffer, field_no, v)) s = v ? "True" : "False";
      break;
    }
    case ctDate: {
      int32_t v = 0;
      // A Date column keeps its packed date as a 32-bit integer, hence the integer accessor.
      if (GetInt32(buffer, field_no, v)) s = WideToAnsi(PackedDateToFixedStr(v));
      break;
    }
    case ctMemo:
    case ctWideMemo:
    case ctBlob: {
      int32_t block = 0;
      GetBlockIdx(buffer, field_no, block);
      // Only a marker word showing that there is content, not the content itself; reading that
      // takes ReadMemoString or ReadBlobData.
      if (block != 0) s = p.ColumnType == ctBlob ? "Blob" : "Memo";
      break;
    }
    case ctEnum: {
      uint8_t v = 0;
      // The stored number is turned into its name. A number without a name gives an empty text, so
      // the result is 0, just as for a null field.
      if (ReadEnumField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, v))
        s = WideToAnsi(GetEnumString(field_no, v));
      break;
    }
    case ctTime: {
      int64_t v = 0;
      if (GetTicks(buffer, field_no, v)) s = WideToAnsi(TicksToStr(4, v));
      break;
    }
    case ctDateTime: {
      TVazTimeStamp v;
      if (GetTimeStamp(buffer, field_no, v)) s = WideToAnsi(TimeStampToFixedStr(v, 4));
      break;
    }
    case ctWideString: {
      std::u16string w;
      if (GetWideString(buffer, field_no, w)) s = WideToAnsi(w);
      break;
    }
    case ctGuid: {
      TGUID g{};
      if (GetGuid(buffer, field_no, g)) s = WideToAnsi(GuidToString(g));
      break;
    }
    default:  // Relation and the rest: no text
      break;
  }
  // The result follows the text, not the field's null state: a String field that is present but
  // empty returns 0 like a null one.
  return s.empty() ? 0 : 1;
}

int16_t TVazRelation::SetAsStringA(void* buffer, int16_t field_no, bool undefined, std::string_view s) const {
  const TFieldPlace p = Place(field_no);
  // Text is parsed before anything is written, so a text that cannot be read leaves the field
  // unchanged and ends in error 55. With undefined set, the types that need parsing skip it and
  // hand the writer a zero value, so the text may then be anything.
  try {
    switch (p.ColumnType) {
      case ctChar:
      case ctString:
        SetAnsiString(buffer, field_no, s, undefined);
        break;
      case ctInt16:
      case ctByte: {
        const int32_t v = undefined ? 0 : DoubleToInt32Clamped(StrToFloatA(s));
        if (p.ColumnType == ctInt16)
          SetInt16(buffer, field_no, static_cast<int16_t>(v), undefined);
        else
          SetUInt8(buffer, field_no, static_cast<uint8_t>(v), undefined);
        break;
      }
      case ctFloat:
        SetDouble(buffer, field_no, undefined ? 0.0 : StrToFloatA(s), undefined);
        break;
      case ctBoolean:
        // Only these two exact spellings give true. Any other text, "true" or "1" included, stores
        // False and raises no error.
        SetBoolean(buffer, field_no, s == "Ja" || s == "True", undefined);
        break;
      case ctDate: {
        TVazTimeStamp ts;
        if (!undefined) {
          if (TryStrToTimeStamp(AnsiToWide(s), ts) != 0) throw EConvertError(std::string(s));
          // A time after noon rounds to the next day; exactly noon stays. The step goes through
          // day numbers because a packed date cannot simply be increased by 1: 31 January 18:00
          // must become 1 February.
          if (ts.Time > kNoon) ts.Date = DayNumberToPackedDate(PackedDateToDayNumber(ts.Date) + 1);
        }
        SetInt32(buffer, field_no, ts.Date, undefined);
        break;
      }
      case ctEnum: {
        int32_t v = 0;
        if (!undefined) {
          // A single character with code 0 to 15 or 255 is taken as the stored number itself. Any
          // other text is looked up as a name, so "A" (65) is a name. The cast is needed because
          // char may be signed and 255 would then compare as -1. An empty text also goes to the
          // lookup, as its size is not 1.
          const auto code = static_cast<uint8_t>(s.size() == 1 ? s[0] : 0);
          if (s.size() == 1 && (code <= 15 || code == 255)) {
            v = code;
          } else {
            const auto* et = dynamic_cast<const TVazEnumType*>(GetColumnDef(field_no)->DataType);
            if (et == nullptr || !et->TryFindEnumValue(AnsiToWide(s), v)) throw EConvertError(std::string(s));
          }
        }
        SetUInt8(buffer, field_no, static_cast<uint8_t>(v), undefined);
        break;
      }
      case ctRecordId:
      case ctLink:
        // The text must be a number, the linked record's id. Finding a record by its text is done
        // only by PutValue through SetLinkFromText.
        SetLink(buffer, field_no, undefined ? 0 : DoubleToInt32Clamped(StrToFloatA(s)), undefined);
        break;
      case ctLongInt:
        // The column holds -2147483648 too: the text's number is kept
        // within the column's own range.
        SetInt32(buffer, field_no, undefined ? 0 : DoubleToInt32Saturated(StrToFloatA(s)), undefined);
        break;
      case ctTime: {
        TVazTimeStamp ts;
        if (!undefined && TryStrToTimeStamp(AnsiToWide(s), ts) != 0) throw EConvertError(std::string(s));
        // Milliseconds become units of 100 ns: noon, 43,200,000, gives 432,000,000,000. The cast
        // comes before the multiplication because the product does not fit into 32 bits. A date in
        // the text is dropped.
        SetTicks(buffer, field_no, static_cast<int64_t>(ts.Time) * 10'000, undefined);
        break;
      }
      case ctDateTime: {
        TVazTimeStamp ts;
        if (!undefined && TryStrToTimeStamp(AnsiToWide(s), ts) != 0) throw EConvertError(std::string(s));
        SetTimeStamp(buffer, field_no, ts, undefined);
        break;
      }
      case ctWideString:
        // Hands over to the wide version, which writes a WideString column itself and does not
        // call back, so the two cannot loop. Its result is returned as it is, since it may already
        // be a recorded error.
        return SetAsStringW(buffer, field_no, undefined, AnsiToWide(s));
      case ctInt64: {
        int64_t v = 0;
        // Parsed as an integer and not through StrToFloatA like the smaller types, because a
        // double would lose digits beyond 2^53.
        if (!undefined && !TryStrToInt64W(AnsiToWide(s), v)) throw EConvertError(std::string(s));
        SetInt64(buffer, field_no, v, undefined);
        break;
      }
      case ctGuid: {
        TGUID g{};
        if (!undefined && !TryStringToGuid(AnsiToWide(s), g)) throw EConvertError(std::string(s));
        SetGuid(buffer, field_no, g, undefined);
        break;
      }
      default:  // Memo, Blob, Relation, WideMemo: written elsewhere
        break;
    }
  } catch (const Exception&) {
    // Whatever was raised while parsing or writing is reported as error 55 with the text and the
    // column type; the original exception is not passed on.
    return RecordError(55, {AnsiToWide(s) + u" -> " + ColumnTypeName(p.ColumnType)});
  }
  return 0;
}

int16_t TVazRelation::SetAsStringW(void* buffer, int16_t field_no, bool undefined, std::u16string_view s) const {
  const int16_t t = GetDataType(field_no);
  try {
    // Written directly, so that the text never passes through the ANSI code page, which cannot
    // hold every character.
    if (t == ctWideString) {
      SetWideString(buffer, field_no, s, undefined);
      return 0;
    }
    // These are ranges over the numeric values of the column types, so a type added or renumbered
    // in between changes what is accepted. A type outside them is not written, and the result is
    // still 0.
    if ((t >= ctChar && t <= ctTime) || t == ctLongInt || t == ctDateTime || (t >= ctWideMemo && t <= ctGuid))
      return SetAsStringA(buffer, field_no, undefined, WideToAnsi(s));
  } catch (const Exception&) {
    return RecordError(55, {std::u16string(s) + u" -> " + ColumnTypeName(t)});
  }
  return 0;
}

// ---- values ------------------------------------------------------------------------

int16_t TVazRelation::GetValue(const void* buffer, int16_t column_no, const TVazDataType* data_type,
                               TVazDataValue& value) const {
  const TVazColumnDef* c = GetColumnDef(column_no);
  // SetReference points the held value at the field inside the record, and Assign then brings it
  // into the caller's data_type. The buffer must stay valid during the call. An exception from the
  // conversion goes on to the caller; there is no GuardedWrite around a read.
  TVazHeldValue field(c->DataType);
  c->DataType->SetReference(field.Value, const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)) + c->Position);
  data_type->Assign(value, field.Value, c->DataType);
  return 0;
}

template <typename Write>
int16_t TVazRelation::GuardedWrite(Write&& write, const TVazDataType* value_type,
                                   const TVazDataType* column_type) const {
  // The order of the handlers matters: an engine error keeps its own number through SetLastError,
  // and only other exceptions become error 44. A code returned by write, such as -81, passes
  // through unchanged.
  try {
    return write();
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  } catch (const Exception&) {
    // The value's type offers no reading the column needs.
    return RecordError(44, {value_type->SqlName() + u"->" + column_type->SqlName()});
  }
}

int16_t TVazRelation::SetValue(void* buffer, int16_t field_no, const TVazDataType* data_type,
                               const TVazDataValue& value) const {
  const TFieldPlace p = Place(field_no);
  const int16_t r = GuardedWrite(
      [&] { return WriteDataValueField(buffer, p.ColumnType, p.Pos, data_type, value, p.Level, p.HasNullByte, p.Size); },
      data_type, GetColumnDef(field_no)->DataType);
  // The writer is static and has no relation in which to record an error, so it reports a value
  // out of range as -81. Here, where field and value are known, it becomes the recorded error 81.
  return r == -81 ? RangeError(field_no, data_type, value) : r;
}

int16_t TVazRelation::RangeError(int16_t field_no, const TVazDataType* data_type, const TVazDataValue& value) const {
  // The range error names the value, its type and the column's bounds.
  int64_t lo = std::numeric_limits<int64_t>::min();
  int64_t hi = std::numeric_limits<int64_t>::max();
  // The result is ignored on purpose: for a type without a range, such as Int64, lo and hi keep
  // the full 64-bit bounds set above.
  IntegerRange(Place(field_no).ColumnType, lo, hi);
  std::u16string text;
  try {
    data_type->ConvertToString(value, text);
  } catch (const Exception&) {
    // The value may be one that cannot be shown as text. The placeholder keeps that second failure
    // from hiding the range error.
    text = u"?";
  }
  return RecordError(81, {text, data_type->SqlName(), std::to_string(lo), std::to_string(hi)});
}

bool TVazRelation::SetIntegerField(void* buffer, int16_t field_no, int64_t value) const {
  const TFieldPlace p = Place(field_no);
  // Int64 comes first because IntegerRange does not know it, and any int64_t fits.
  if (p.ColumnType == ctInt64) {
    WriteInt64Field(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, value, false);
    return true;
  }
  // Enum, Boolean and link columns are refused although IntegerRange has bounds for them. False
  // always means that nothing was written; PutValue turns it into a range error.
  if (p.ColumnType != ctByte && p.ColumnType != ctInt16 && p.ColumnType != ctLongInt) return false;
  int64_t lo = 0;
  int64_t hi = 0;
  if (!IntegerRange(p.ColumnType, lo, hi) || value < lo || value > hi) return false;
  WriteRangedInteger(buffer, p.ColumnType, p.Pos, value, p.Level, p.HasNullByte, p.Size);
  return true;
}

int16_t TVazRelation::WriteDataValueField(void* buffer, int16_t column_type, int32_t position,
                                          const TVazDataType* data_type, const TVazDataValue& value, int16_t level,
                                          bool has_null_byte, int32_t size) {
  // Null is settled before the value is read, as the getters below expect a value to be there.
  if (IsNullValue(data_type, value)) {
    WriteFieldNull(buffer, position, size, column_type, has_null_byte, level);
    return 0;
  }
  int64_t lo = 0;
  int64_t hi = 0;
  if (IntegerRange(column_type, lo, hi)) {
    const int64_t v = data_type->GetInteger(value);
    // Returned before any write, so the field keeps its old bytes: 300 for a Byte column gives
    // -81, 255 is stored. -81 is a signal to the caller and no error has been recorded at this
    // point.
    if (v < lo || v > hi) return -81;
    WriteRangedInteger(buffer, column_type, position, v, level, has_null_byte, size);
    return 0;
  }
  switch (column_type) {
    case ctChar: {
      // A value that is no text (a number, a date) is written by its text.
      std::string text;
      if (IsStringType(data_type) || data_type->ColumnType() == ctChar) {
        text = data_type->GetAnsiString(value);
      } else {
        std::u16string w;
        data_type->ConvertToString(value, w);
        text = WideToAnsi(w);
      }
      // A Char field has no empty text, so an empty one is stored as null; of a longer one only
      // the first character is kept.
      if (text.empty())
        WriteFieldNull(buffer, position, size, column_type, has_null_byte, level);
      else
        WriteCharField(buffer, position, size, has_null_byte, level, text[0], false);
      break;
    }
    case ctString:
      WriteStringField(buffer, position, size, has_null_byte, level, data_type->GetAnsiString(value), false);
      break;
    case ctWideString:
      WriteWideStringField(buffer, position, size, has_null_byte, level, data_type->GetWideString(value), false);
      break;
    case ctFloat:
      WriteDoubleField(buffer, position, size, has_null_byte, level, data_type->GetDouble(value), false);
      break;
    case ctDate:
      WriteInt32Field(buffer, position, size, has_null_byte, level, data_type->GetDate(value), false);
      break;
    case ctTime:
      WriteTimeField(buffer, position, size, has_null_byte, level, data_type->GetTime(value), false);
      break;
    case ctDateTime:
      WriteTimeStampField(buffer, position, size, has_null_byte, level, data_type->GetTimeStamp(value), false);
      break;
    case ctInt64:
      WriteInt64Field(buffer, position, size, has_null_byte, level, data_type->GetInteger(value), false);
      break;
    case ctGuid: {
      TGUID g{};
      // A text is parsed, and one that is no GUID raises EConvertError, which GuardedWrite reports
      // as error 44. Other types must supply the GUID themselves.
      if (IsStringType(data_type)) {
        if (!TryStringToGuid(data_type->GetWideString(value), g))
          throw EConvertError("Invalid GUID: " + data_type->GetAnsiString(value));
      } else {
        data_type->GetGuid(value, g);
      }
      WriteGuidField(buffer, position, size, has_null_byte, level, g, false);
      break;
    }
    // Column types without a case, such as Relation and WideMemo, are left untouched and still
    // give 0 for a value that is not null.
    default:
      break;
  }
  return 0;
}

int16_t TVazRelation::PutValue(void* buffer, int16_t field_no, const TVazDataType* data_type,
                               const TVazDataValue& value) {
  const TVazColumnDef* c = GetColumnDef(field_no);
  const TFieldPlace p = Place(field_no);
  const bool is_null = IsNullValue(data_type, value);
  // Tested before the column types part ways, so it also guards links, relations and memos, and
  // nothing has been written when error 47 is returned. SetValue makes no such test.
  if (is_null && !c->Nullable()) return RecordError(47, {c->Name});
  switch (p.ColumnType) {
    case ctLink: {
      if (is_null) {
        WriteFieldNull(buffer, p.Pos, p.Size, p.ColumnType, p.HasNullByte, p.Level);
      } else if (IsIntegerType(data_type)) {
        SetInt32(buffer, field_no, static_cast<int32_t>(data_type->GetInteger(value)), false);
      } else if (IsFloatType(data_type)) {
        SetInt32(buffer, field_no, static_cast<int32_t>(RoundToInt64(data_type->GetDouble(value))), false);
      } else if (IsStringType(data_type)) {
        // The stored record id is no result of this call.
        const int32_t stored = SetLinkFromText(buffer, field_no, data_type->GetWideString(value));
        // Only a negative result is an error code. A stored id, say 17, becomes 0, since the
        // callers of PutValue read 0 as success.
        return stored < 0 ? static_cast<int16_t>(stored) : 0;
      }
      return 0;
    }
    case ctMemo:
    case ctBlob:
    case ctWideMemo:
      // The content of a memo or blob is not part of the record's bytes, so nothing is written
      // here; the only effect for these columns is the null test above.
      return 0;
    case ctRelation:
      // A null is passed on as an empty text, so that the value's getter is not called on it.
      if (is_null) return SetRelationFromText(buffer, field_no, {});
      return SetRelationFromText(buffer, field_no, data_type->GetWideString(value));
    default:
      break;
  }
  if (p.ColumnType == ctEnum && IsStringType(data_type) && !is_null) {
    const std::u16string text = data_type->GetWideString(value);
    // An empty text is not null to IsNullValue, so the first test has let it through. It is stored
    // as null and therefore needs the Nullable test again.
    if (text.empty()) {
      if (!c->Nullable()) return RecordError(47, {c->Name});
      WriteFieldNull(buffer, p.Pos, p.Size, p.ColumnType, p.HasNullByte, p.Level);
      return 0;
    }
    // Names are looked up here because WriteDataValueField would ask the text for an integer.
    // Numbers given for an Enum column go on to the steps below.
    const int32_t ordinal = GetEnumValue(field_no, text);
    if (ordinal == 0) return RecordError(50, {text});
    SetUInt8(buffer, field_no, static_cast<uint8_t>(ordinal), false);
    return 0;
  }
  // A null or a value of the column's own type needs no conversion. This step must come before the
  // conversions, which expect a value that is not null.
  if (is_null || data_type->ColumnType() == p.ColumnType) {
    return GuardedWrite(
        [&] { return WriteDataValueField(buffer, p.ColumnType, p.Pos, data_type, value, p.Level, p.HasNullByte, p.Size); },
        data_type, c->DataType);
  }
  // A number of another type goes into an integer column by its value (a
  // float rounded, halves to even): one beyond the column's range is
  // refused with error 81, never cut down to the column's width.
  if (IsNumericType(data_type) && (p.ColumnType == ctInt16 || p.ColumnType == ctByte ||
                                   p.ColumnType == ctLongInt || p.ColumnType == ctInt64)) {
    // A float of 2.5 is stored as 2 and 3.5 as 4; 40000 for an Int16 column fails in
    // SetIntegerField. An empty result and a refused number end in the same range error.
    const std::optional<int64_t> whole = WholeNumber(data_type, value);
    if (whole && SetIntegerField(buffer, field_no, *whole)) return 0;
    return RangeError(field_no, data_type, value);
  }
  // Another type: the value must convert to the column's type. What is
  // written is the converted value, which the column's writer can read.
  TVazHeldValue converted(c->DataType);
  try {
    c->DataType->ConvertFrom(converted.Value, value, data_type);
  } catch (const Exception&) {
    return RecordError(44, {data_type->SqlName() + u"->" + c->DataType->SqlName()});
  }
  // The writer now gets the column's own type along with the converted value. An error still names
  // data_type, so that the message shows the type the caller passed and not the intermediate one.
  return GuardedWrite(
      [&] {
        return WriteDataValueField(buffer, p.ColumnType, p.Pos, c->DataType, converted.Value, p.Level,
                                   p.HasNullByte, p.Size);
      },
      data_type, c->DataType);
}

bool TVazRelation::IsCompatibleColumnType(int16_t column_type, int16_t other_column_type) {
  auto in = [](int16_t t, std::initializer_list<int16_t> set) {
    return std::find(set.begin(), set.end(), t) != set.end();
  };
  static constexpr std::initializer_list<int16_t> kText = {ctChar, ctString, ctMemo, ctWideString, ctWideMemo};
  static constexpr std::initializer_list<int16_t> kInteger = {ctInt16,  ctByte,    ctEnum, ctRecordId,
                                                              ctLink,   ctLongInt, ctInt64};
  // The test is not symmetric. Text types match each other, and so do integer types, but a Float
  // column accepts integers while an integer column does not accept Float. Enum belongs to the
  // integers yet is missing from the list for Float.
  if (in(column_type, kText)) return in(other_column_type, kText);
  if (in(column_type, kInteger)) return in(other_column_type, kInteger);
  if (column_type == ctFloat)
    return in(other_column_type, {ctInt16, ctFloat, ctByte, ctRecordId, ctLink, ctLongInt, ctInt64});
  // These types match only themselves. A type not named so far, such as Relation, matches nothing,
  // not even its own type.
  if (in(column_type, {ctBoolean, ctDate, ctBlob, ctTime, ctDateTime, ctGuid}))
    return other_column_type == column_type;
  return false;
}

// ---- column description ----------------------------------------------------------------

void TVazRelation::GetFieldSpec(int16_t field_no, TVazFieldSpec& field_spec) const {
  ConvertColumnDefToFieldSpec(field_no, GetColumnDef(field_no), Level(), field_spec);
}

void TVazRelation::ConvertColumnDefToFieldSpec(int16_t field_no, TVazColumnDef* column_def, int16_t table_level,
                                               TVazFieldSpec& field_spec) {
  // Besides filling field_spec this changes column_def: its last step clears an option bit. Do not
  // call it on a definition whose options must stay as they are.
  field_spec.No = field_no;
  CopyCut(field_spec.Name, std::size(field_spec.Name), column_def->Name);
  field_spec.FldType = column_def->DataType->ColumnType();
  field_spec.Options = static_cast<uint8_t>(column_def->Options & 0xFF);
  field_spec.InternalPosition = static_cast<int16_t>(column_def->Position);
  field_spec.InternalSize = column_def->Size;
  field_spec.Param = 0;
  std::u16string select;
  const auto* text = dynamic_cast<const TVazTextColumnDef*>(column_def);
  switch (field_spec.FldType) {
    case ctChar:
      // Callers never see ctChar in the description: such a column is reported as a String of
      // length 1.
      field_spec.FldType = ctString;
      field_spec.Param = 1;
      break;
    case ctString:
    case ctWideString:
      // Param and SelectOrLink change their meaning with the type. For text they hold the maximum
      // length and the collation, for Float the scale, for Enum the list of names, and for links
      // the linked table.
      field_spec.Param = text != nullptr ? text->MaxLen() : 0;
      if (text != nullptr) select = text->CollationName();
      break;
    case ctFloat: {
      const auto* num = dynamic_cast<const TVazNumberColumnDef*>(column_def);
      field_spec.Param = num != nullptr ? num->Scale() : 0;
      break;
    }
    case ctMemo:
    case ctWideMemo:
      if (text != nullptr) select = text->CollationName();
      break;
    case ctEnum: {
      const auto* en = dynamic_cast<const TVazEnumColumnDef*>(column_def);
      // The names are joined with commas. A list longer than SelectOrLink is cut by CopyCut below,
      // possibly in the middle of a name.
      if (en != nullptr) select = en->CalcEnumValueList(u',');
      break;
    }
    case ctRecordId: {
      field_spec.Param = 1;
      const auto* rid = dynamic_cast<const TVazRecordIdColumnDef*>(column_def);
      if (rid != nullptr) select = rid->IndexSpec;
      break;
    }
    case ctLink:
    case ctRelation: {
      const auto* adl = dynamic_cast<const TVazAdlColumnDef*>(column_def);
      if (adl != nullptr) select = adl->LinkedTable;
      break;
    }
    case ctTime: {
      const auto* tc = dynamic_cast<const TVazTimeColumnDef*>(column_def);
      field_spec.Param = tc != nullptr ? tc->Precision() : 0;
      break;
    }
    default:
      break;
  }
  CopyCut(field_spec.SelectOrLink, std::size(field_spec.SelectOrLink), select);
  std::u16string formula;
  if (const TVazCalculation* calc = column_def->Calculation(); calc != nullptr) {
    formula = calc->Source();
    // From table level 5 on, a calculation of this kind is marked by a leading "@"; at level 4 the
    // same formula is given without it. The mark takes one character of the room in
    // RangeOrFormula.
    if (table_level >= 5 && calc->Kind() == tesRuzurAZ) formula = u"@" + formula;
  }
  CopyCut(field_spec.RangeOrFormula, std::size(field_spec.RangeOrFormula), formula);
  // field_spec.Options was copied before this, so the description still shows the bit if it was
  // set, while a second call for the same definition no longer does.
  column_def->Options &= ~0x02u;
}

int16_t TVazRelation::CopyField(const void*, const TVazColumnDef*, int16_t, void*, int16_t) const { return 0; }

}  // namespace vaz
