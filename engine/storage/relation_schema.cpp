// The reduced column definitions and services a relation works with until
// the foundation's own are in (see relation_schema.h).
#include "engine/storage/relation_schema.h"

#include "engine/foundation/date_time_types.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/string_types.h"

namespace vaz::schema_stand_in {

namespace {
// Memo and blob columns take 4 bytes in the record, whatever DataSize the type reports.
int16_t DefaultSize(const TVazDataType* data_type) {
  const int16_t t = data_type->ColumnType();
  if (t == ctMemo || t == ctBlob || t == ctWideMemo) return 4;
  return data_type->DataSize();
}
}  // namespace

// The type is dereferenced here, so it must not be null. Size is only a starting value for text
// and time columns, whose constructors set it again.
TVazColumnDef::TVazColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options)
    : Name(std::move(name)), DataType(data_type), Size(DefaultSize(data_type)), Options(options) {}

// The calculation is deliberately not copied. Each column deletes its own, so sharing the pointer
// would free it twice; a copy, and so a Clone, starts without one. The data type is not owned and
// is shared.
TVazColumnDef::TVazColumnDef(const TVazColumnDef& source)
    : TObject(source),
      Name(source.Name),
      DataType(source.DataType),
      Size(source.Size),
      Options(source.Options),
      Position(source.Position),
      BaseRltnIdx(source.BaseRltnIdx),
      BaseFieldNo(source.BaseFieldNo) {}

void TVazColumnDef::SetCalculation(TVazCalculation* calculation) {
  // Setting the calculation already held must not delete it. Passing null frees the old one and
  // leaves the column without a calculation.
  if (calculation == FCalculation) return;
  delete FCalculation;
  FCalculation = calculation;
}

// The result is a bit mask. With a calculation present, options 0 give 1 (initialization),
// computed with append-only (0x05) gives 2 (appending), and computed alone (0x01) gives 6
// (appending and updating).
TVazCalculationPurposes TVazColumnDef::CalculationPurposes() const {
  if (FCalculation == nullptr) return 0;
  if ((Options & kColOptComputed) == 0) return 1u << clpInitialization;
  if ((Options & kColOptAppendOnly) != 0) return 1u << clpAppending;
  return (1u << clpAppending) | (1u << clpUpdating);
}

// Replaces the base class's Size with one worked out from the maximum length. A type that is not a
// string type counts as length 0 and leaves the collation name unset.
TVazTextColumnDef::TVazTextColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options)
    : TVazColumnDef(std::move(name), data_type, options) {
  const auto* st = dynamic_cast<const TVazStringType*>(data_type);
  if (st != nullptr) FCollationName = st->CollationName();
  const int32_t max_len = MaxLen();
  switch (data_type->ColumnType()) {
    case ctChar:
      Size = 1;
      break;
    case ctString:
      // Length 20 takes 21 bytes; from length 256 on there is one byte more, so 300 takes 302.
      Size = static_cast<int16_t>(max_len + 1 + (max_len >= 256 ? 1 : 0));
      break;
    case ctWideString:
      // Two bytes per character plus a two-byte terminator: length 20 takes 42.
      Size = static_cast<int16_t>(2 * max_len + 2);
      break;
    default:
      Size = 4;
      break;
  }
  // The null byte is added last, on top of the size chosen above; memo columns stay at 4 even when
  // the option is set.
  if (data_type->ColumnType() != ctMemo && data_type->ColumnType() != ctWideMemo && HasNullByte()) ++Size;
}

int32_t TVazTextColumnDef::MaxLen() const {
  const auto* st = dynamic_cast<const TVazStringType*>(DataType);
  return st != nullptr ? st->MaxLength() : 0;
}

int16_t TVazNumberColumnDef::Scale() const {
  const auto* ft = dynamic_cast<const TVazFloatType*>(DataType);
  return ft != nullptr ? ft->Scale() : 0;
}

TVazTimeColumnDef::TVazTimeColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options)
    : TVazColumnDef(std::move(name), data_type, options) {
  int16_t p = Precision();
  // A precision outside 1 to 4 is sized as 2. Only this local changes; Precision() still reports
  // the type's own value.
  if (p <= 0 || p > 4) p = 2;
  // Precision 1 or 2 takes 2 bytes and 3 or 4 takes 4, so precision 3 with a null byte takes 5.
  Size = static_cast<int16_t>((p <= 2 ? 2 : 4) + (HasNullByte() ? 1 : 0));
}

int16_t TVazTimeColumnDef::Precision() const {
  const auto* tt = dynamic_cast<const TVazDateTimeType*>(DataType);
  return tt != nullptr ? tt->Precision() : 0;
}

TVazAdlColumnDef::TVazAdlColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options,
                                   std::u16string linked_table)
    : TVazColumnDef(std::move(name), data_type, options), LinkedTable(std::move(linked_table)) {}

TVazRecordIdColumnDef::TVazRecordIdColumnDef(std::u16string name, const TVazDataType* data_type,
                                             uint32_t options, std::u16string index_spec)
    : TVazColumnDef(std::move(name), data_type, options), IndexSpec(std::move(index_spec)) {}

// A column whose type is not an enum type gives an empty list. The separator stands only between
// names, never at the end.
std::u16string TVazEnumColumnDef::CalcEnumValueList(char16_t separator) const {
  const auto* et = dynamic_cast<const TVazEnumType*>(DataType);
  std::u16string out;
  if (et == nullptr) return out;
  for (int32_t i = 0; i < et->ItemCount(); ++i) {
    if (i > 0) out += separator;
    out += et->GetEnumName(i);
  }
  return out;
}

void TVazColumnDefs::Add(TVazColumnDef* column) {
  const int32_t n = Count();
  // Computed before the column joins the list, while item n - 1 is still its predecessor. Sizes 4,
  // 21 and 2 give positions 0, 4 and 25. The column's Size should be final by now; after a later
  // change, call ColumnDefChanged.
  column->Position = n == 0 ? 0 : Items(n - 1)->Position + Items(n - 1)->Size;
  FColumns.Add(column);
}

void TVazColumnDefs::ColumnDefChanged() {
  int32_t pos = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    Items(i)->Position = pos;
    pos += Items(i)->Size;
  }
}

// Reads only the last column, so it relies on up-to-date positions: a last column at 25 with size
// 2 gives 27.
int32_t TVazColumnDefs::RecordSize() const {
  const int32_t n = Count();
  return n == 0 ? 0 : Items(n - 1)->Position + Items(n - 1)->Size;
}

int16_t TVazServices::SetLastError(int16_t code, const FormatArgs& args) {
  // The internal error code keeps the error already stored and returns that one's negated code, so
  // the earlier cause is not overwritten.
  if (code == kVazInternalErrorCode) return static_cast<int16_t>(-FLastErrorCode);
  std::u16string text;
  // The text is built in a local first, so an exception while formatting leaves the previous code
  // and message together.
  if (!FormatVazMessage(code, args, text)) text = u"Invalid error message: " + GetMessageText(code);
  FLastErrorCode = code;
  FLastErrorMsg = std::move(text);
  return static_cast<int16_t>(-code);
}

// Same rules as the overload above, but the exception's message is taken as it is, with no
// formatting.
int16_t TVazServices::SetLastError(const EVazEngine& exc) {
  if (exc.Code() == kVazInternalErrorCode) return static_cast<int16_t>(-FLastErrorCode);
  FLastErrorCode = exc.Code();
  FLastErrorMsg = exc.MessageW();
  return static_cast<int16_t>(-exc.Code());
}

void TVazServices::ClearLastError() {
  FLastErrorCode = 0;
  FLastErrorMsg.clear();
}

}  // namespace vaz::schema_stand_in
