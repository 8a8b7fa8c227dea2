// Names of the field types.
#include "platform/dataset/field_type.h"

namespace plat::dataset {

// Maps a field type to its display name and tells which types hold blobs, a test that TFieldDef
// uses when it decides whether to keep a size.
const char* FieldTypeName(TFieldType type) {
  // Indexed by the enum's numeric value, so the names must stay in the enum's order.
  static const char* const kNames[] = {
      "Unknown",   "String",    "SmallInt",  "Integer",   "Word",       "Boolean",   "Float",
      "Currency",  "BCD",       "Date",      "Time",      "DateTime",   "Bytes",     "VarBytes",
      "AutoInc",   "Blob",      "Memo",      "Graphic",   "FmtMemo",    "ParadoxOle", "DBaseOle",
      "TypedBinary", "Cursor",  "FixedChar", "WideString", "Largeint",  "ADT",       "Array",
      "Reference", "DataSet",   "OraBlob",   "OraClob",   "Variant",    "Interface", "IDispatch",
      "Guid",      "TimeStamp", "FMTBcd",    "FixedWideChar", "WideMemo", "OraTimeStamp", "OraInterval"};
  int i = static_cast<int>(type);
  // The bound comes from the table itself, so a type added without a name reads "Unknown" if its
  // value lies past the end.
  if (i < 0 || i >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return "Unknown";
  return kNames[i];
}

bool IsBlobFieldType(TFieldType type) {
  switch (type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo:
      return true;
    default:
      return false;
  }
}

}  // namespace plat::dataset
