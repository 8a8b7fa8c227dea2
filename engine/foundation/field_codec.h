// The record field codec: reads one column value out of a record buffer and
// writes one into it, given the field's byte offset, its size (null byte
// included), whether the column carries a null byte (its option bit $08,
// never derived from the type here) and the table level.
//
// Null byte: 0 = null, anything else = a value is present; writers store 0
// or 1. At level 6 it is the first byte of the field and the value follows;
// at levels 1 to 5 it is the last byte and the value starts the field. A
// Char field is the exception: its character is the first byte and its null
// byte the last one at every level, and every routine here (the null test
// and null store included) follows that order.
//
// Readers return true when a value is present. Number readers set the value
// to zero when it is absent; string, time and time-stamp readers then leave
// the caller's variable untouched. Writers encode the value whatever
// is_null says, except where noted.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/guid.h"
#include "engine/foundation/vaz_date.h"

namespace vaz {

// Where the null byte of a field lies, and where its value starts.
struct TFieldLayout {
  int32_t NullPos;   // offset of the null byte, -1 without one
  int32_t ValuePos;  // offset of the value
};
TFieldLayout FieldLayout(int16_t column_type, int32_t offset, int32_t size, bool has_null_byte, int16_t level);

// Column types 4, 5 (and 8 through ReadEnumField).
bool ReadUInt8Field(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                    uint8_t& value);
// As ReadUInt8Field; the byte 0 also reads as absent.
bool ReadEnumField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                   uint8_t& value);
bool ReadInt16Field(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                    int16_t& value);
// Column types 6, 7, 11, 16, 19.
bool ReadInt32Field(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                    int32_t& value);
bool ReadInt64Field(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                    int64_t& value);
bool ReadDoubleField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                     double& value);
bool ReadGuidField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                   TGUID& value);
// Column types 9 and 10: the Int32 at offset; absent only when the column
// has a null byte and the value is 0.
bool ReadRecordRefField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                        int32_t& value);
// One ANSI character (code page 850 in the field at level 1).
bool ReadCharField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                   char& value);
// A value part of one byte holds the character itself (#0: the empty text);
// up to 256 bytes a UInt8 length and the text; above that an Int16 length.
// The width of that length (0: the one-character form) for the size of a
// field's value part.
int32_t AnsiStringPrefixWidth(int32_t value_size);
bool ReadAnsiStringField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                         std::string& value);
// The same without a copy: a pointer into the record and the length.
bool GetAnsiStringFieldRef(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                           const char*& chars, int32_t& length);
// An Int16 length in UTF-16 units, then the units.
bool ReadWideStringField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                         std::u16string& value);
// The pointer may be unaligned: copy the units, never dereference it.
bool GetWideStringFieldRef(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                           const char16_t*& chars, int32_t& length);
// Ticks of 100 ns from Int16 minutes (size 2 or 3), Int32 milliseconds
// (4 or 5) or Int64 ticks (8 or 9); any other size leaves value untouched.
bool ReadTimeField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                   int64_t& value);
// Packed date, then milliseconds; absent also when both are 0.
bool ReadTimeStampField(const void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                        TVazTimeStamp& value);

void WriteUInt8Field(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, uint8_t value,
                     bool is_null);
void WriteInt16Field(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, int16_t value,
                     bool is_null);
void WriteInt32Field(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, int32_t value,
                     bool is_null);
void WriteInt64Field(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, int64_t value,
                     bool is_null);
void WriteDoubleField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, double value,
                      bool is_null);
void WriteGuidField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                    const TGUID& value, bool is_null);
// The Int32 at offset: 0 when is_null, else the value. No null byte.
void WriteRecordRefField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                         int32_t value, bool is_null);
void WriteCharField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, char value,
                    bool is_null);
// Longer texts are cut to the room of the field; bytes after the text are
// left as they are.
void WriteAnsiStringField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                          std::string_view value, bool is_null);
void WriteWideStringField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                          std::u16string_view value, bool is_null);
// Truncates toward zero to the field's unit; any other size writes no value.
void WriteTimeField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level, int64_t ticks,
                    bool is_null);
// Null without a null byte stores two zero Int32.
void WriteTimeStampField(void* buffer, int32_t offset, int32_t size, bool has_null_byte, int16_t level,
                         const TVazTimeStamp& value, bool is_null);

// With a null byte: that byte is 0. Without: types 6, 7, 10, 11, 19 when the
// Int32 is 0, 8 when the byte is 0, 17 when date and time are 0; never for
// the others.
bool IsFieldNull(const void* buffer, int16_t column_type, int32_t offset, int32_t size, bool has_null_byte,
                 int16_t level);
// With a null byte: that byte becomes 0, the value bytes stay. Without:
// types 6, 9, 10 get Int32 0, 8 the byte 0, 17 eight zero bytes; the others
// (memo, blob and wide-memo references among them) are left unchanged.
void WriteFieldNull(void* buffer, int32_t offset, int32_t size, int16_t column_type, bool has_null_byte,
                    int16_t level);

}  // namespace vaz
