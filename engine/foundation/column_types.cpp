/*
 * Answers three questions about a column type code: its printable name, whether it may be null at
 * a table level, and whether it then carries a null byte. The last answer builds on the second, so
 * a type that cannot be null never reports a null byte.
 */
#include "engine/foundation/column_types.h"

#include <array>

namespace vaz {

std::u16string ColumnTypeName(int16_t column_type) {
  static const std::array<const char16_t*, kLastNamedColumnType + 1> kNames = {
      u"Char",    u"String",  u"Int16", u"Float", u"Byte",     u"Boolean",    u"Date",     u"Memo",
      u"Enum",    u"RecordId", u"Link", u"Blob",  u"Relation", u"Time",       u"",         u"",
      u"LongInt", u"DateTime", u"WideString", u"WideMemo", u"Int64", u"Guid"};
  // Keeps the index inside the 22 names; ctNull (-1) and ctFixedBytes (22) get an empty name.
  if (column_type < 0 || column_type > kLastNamedColumnType) return {};
  return kNames[static_cast<size_t>(column_type)];
}

bool TypeMayBeNullable(int16_t column_type, int16_t level) {
  if (column_type == ctRecordId) return false;
  if (level <= 3)
    return column_type != ctChar && column_type != ctString && column_type != ctWideString;
  return true;
}

bool TypeHasNullByte(int16_t column_type, int16_t level) {
  if (!TypeMayBeNullable(column_type, level)) return false;
  switch (column_type) {
    case ctDate:
    case ctMemo:
    case ctEnum:
    case ctLink:
    case ctBlob:
    case ctRelation:
    case ctDateTime:
    case ctWideMemo:
      return false;
    default:
      return true;
  }
}

}  // namespace vaz
