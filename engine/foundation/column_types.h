// Column type codes, their names, and the nullability rules per table level.
//
// A column type is a small code stored as one byte in a column definition and
// handled as a signed 16-bit number in memory. It fixes how the column's value
// is laid out in a record buffer; the table level (1 to 6) fixes where the
// null byte of a nullable column lies (see field_codec.h).
#pragma once

#include <cstdint>
#include <string>

namespace vaz {

inline constexpr int16_t ctNull = -1;  // the type of the literal NULL; values in memory only
inline constexpr int16_t ctChar = 0;
inline constexpr int16_t ctString = 1;
inline constexpr int16_t ctInt16 = 2;
inline constexpr int16_t ctFloat = 3;
inline constexpr int16_t ctByte = 4;
inline constexpr int16_t ctBoolean = 5;
inline constexpr int16_t ctDate = 6;
inline constexpr int16_t ctMemo = 7;
inline constexpr int16_t ctEnum = 8;
inline constexpr int16_t ctRecordId = 9;
inline constexpr int16_t ctLink = 10;
inline constexpr int16_t ctBlob = 11;
inline constexpr int16_t ctRelation = 12;
inline constexpr int16_t ctTime = 13;
// 14 and 15 are codes without a column type.
inline constexpr int16_t ctLongInt = 16;
inline constexpr int16_t ctDateTime = 17;
inline constexpr int16_t ctWideString = 18;
inline constexpr int16_t ctWideMemo = 19;
inline constexpr int16_t ctInt64 = 20;
inline constexpr int16_t ctGuid = 21;
inline constexpr int16_t ctFixedBytes = 22;  // reserved: no codec routine, no data type

// The highest code with a name in the column type name table.
inline constexpr int16_t kLastNamedColumnType = 21;

// The engine's name of a column type ("Char", "String", ... "Guid"); empty
// for 14, 15 and every code outside 0..21.
std::u16string ColumnTypeName(int16_t column_type);

// Levels 1-3: every type but Char, String, RecordId and WideString; levels
// 4-6: every type but RecordId.
bool TypeMayBeNullable(int16_t column_type, int16_t level);
// A nullable column of the type carries a null byte: every nullable type but
// Date, Memo, Enum, Link, Blob, Relation, DateTime and WideMemo, which mark
// null by a zero value (or never are null).
bool TypeHasNullByte(int16_t column_type, int16_t level);

}  // namespace vaz
