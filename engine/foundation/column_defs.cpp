#include "engine/foundation/column_defs.h"

#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/date_time_types.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {
namespace {

bool IsBlockReferenceType(int16_t column_type) {
  return column_type == ctMemo || column_type == ctBlob || column_type == ctWideMemo;
}

// The string types alone have the string kind (IsStringType): asked of the
// type, without a cast through the class tree.
const TVazStringType* AsStringType(const TVazDataType* t) {
  return IsStringType(t) ? static_cast<const TVazStringType*>(t) : nullptr;
}

}  // namespace

// ---- TVazColumnDef ---------------------------------------------------------------

TVazColumnDef::TVazColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options)
    : Name(std::move(name)), DataType(data_type), Options(options) {
  Size = TVazColumnDef::DeriveSize();
}

TVazColumnDef::TVazColumnDef(const TVazColumnDef& source)
    : TObject(),
      Name(source.Name),
      DataType(source.DataType),
      Size(source.Size),
      Options(source.Options),
      Position(source.Position),
      BaseRltnIdx(source.BaseRltnIdx),
      BaseFieldNo(source.BaseFieldNo),
      FCalculation(source.FCalculation ? source.FCalculation->Clone() : nullptr) {}

TVazColumnDef* TVazColumnDef::Clone() const { return new TVazColumnDef(*this); }

int16_t TVazColumnDef::DeriveSize() const {
  if (DataType == nullptr) return 0;
  return IsBlockReferenceType(DataType->ColumnType()) ? 4 : DataType->DataSize();
}

int16_t TVazColumnDef::ColumnType() const {
  return DataType != nullptr ? static_cast<int8_t>(DataType->ColumnType()) : ctNull;
}

void TVazColumnDef::SetTableLevel(int16_t level) {
  DataType = DataType->GetLevelType(level);
  int16_t t = ColumnType();
  if ((t == ctDate || t == ctDateTime) && level > 5) Options &= ~kColHasNullByte;
}

void TVazColumnDef::SetNullable(bool value, int16_t /*table_level*/) {
  DataType = DataType->GetNullableType(value);
  Options &= ~(kColHasNullByte | kColNullable);
  if (value) {
    Options |= kColNullable;
    if (!IsBlockReferenceType(ColumnType()) && DataType->HasNullByte()) Options |= kColHasNullByte;
  }
  Size = DeriveSize();
}

bool TVazColumnDef::MayBeNullable(int16_t column_type, int16_t table_level) {
  return TypeMayBeNullable(column_type, table_level);
}

std::u16string TVazColumnDef::CalculationSource() const { return FCalculation ? FCalculation->Source() : u""; }

TVazCalculationPurposes TVazColumnDef::CalculationPurposes() const {
  if (!FCalculation) return 0;
  if ((Options & kColCalcOnWrite) == 0) return PurposeSet(clpInitialization);
  return PurposeSet((Options & kColCalcOnAppendOnly) != 0 ? clpAppending : clpUpdating);
}

std::u16string TVazColumnDef::Collation() const {
  const TVazStringType* st = AsStringType(DataType);
  return st != nullptr ? st->CollationName() : u"";
}

uint32_t TVazColumnDef::LocaleId() const {
  const TVazStringType* st = AsStringType(DataType);
  return st != nullptr ? static_cast<uint32_t>(st->LocaleId()) : 0;
}

TStrCmpOptions TVazColumnDef::StrCmpOptions() const {
  const TVazStringType* st = AsStringType(DataType);
  return st != nullptr ? st->StrCmpOptions() : TStrCmpOptions{};
}

// ---- heirs ---------------------------------------------------------------------

TVazTextColumnDef::TVazTextColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options)
    : TVazColumnDef(std::move(name), data_type, options) {
  if (const TVazStringType* st = AsStringType(data_type)) FCollationName = st->CollationName();
  int32_t max_len = MaxLen();
  if (ColumnType() == ctString && max_len > kMaxAnsiStringLength)
    throw EVazEngine(189, max_len, 1, kMaxAnsiStringLength);
  if (ColumnType() == ctWideString && max_len > kMaxWideStringLength)
    throw EVazEngine(189, max_len, 1, kMaxWideStringLength);
  Size = DeriveSize();
}

TVazTextColumnDef::TVazTextColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options,
                                     std::u16string collation_name)
    : TVazTextColumnDef(std::move(name), data_type, options) {
  FCollationName = std::move(collation_name);
}

int32_t TVazTextColumnDef::MaxLen() const {
  const TVazStringType* st = AsStringType(DataType);
  return st != nullptr ? st->MaxLength() : 0;
}

int16_t TVazTextColumnDef::DeriveSize() const {
  int32_t size = 0;
  int32_t max_len = MaxLen();
  switch (ColumnType()) {
    case ctChar:
      size = 1;
      break;
    case ctString:
      size = max_len + 1 + (max_len >= 256 ? 1 : 0);
      break;
    case ctWideString:
      size = 2 * max_len + 2;
      break;
    default:  // Memo, WideMemo: a block reference
      size = 4;
      break;
  }
  if (HasNullByte()) ++size;
  return static_cast<int16_t>(size);
}

int16_t TVazNumberColumnDef::Precision() const {
  auto* t = dynamic_cast<const TVazFloatType*>(DataType);
  return t != nullptr ? t->Precision() : 0;
}

int16_t TVazNumberColumnDef::Scale() const {
  auto* t = dynamic_cast<const TVazFloatType*>(DataType);
  return t != nullptr ? t->Scale() : 0;
}

TVazTimeColumnDef::TVazTimeColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options)
    : TVazColumnDef(std::move(name), data_type, options) {
  Size = DeriveSize();
}

int16_t TVazTimeColumnDef::Precision() const {
  auto* t = dynamic_cast<const TVazDateTimeType*>(DataType);
  return t != nullptr ? t->Precision() : 0;
}

int16_t TVazTimeColumnDef::DeriveSize() const {
  // Precisions outside 1..4 count as 2 (minutes).
  int16_t p = Precision();
  bool minutes = p <= 2 || p > 4;
  return static_cast<int16_t>((minutes ? 2 : 4) + (HasNullByte() ? 1 : 0));
}

TVazAdlColumnDef::TVazAdlColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options,
                                   std::u16string linked_table)
    : TVazColumnDef(std::move(name), data_type, options), LinkedTable(std::move(linked_table)) {}

TVazAdlColumnDef::TVazAdlColumnDef(const TVazAdlColumnDef& source)
    : TVazColumnDef(source), LinkedTable(source.LinkedTable) {}

TVazRecordIdColumnDef::TVazRecordIdColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options,
                                             std::u16string index_spec)
    : TVazColumnDef(std::move(name), data_type, options), IndexSpec(std::move(index_spec)), StartValue(1) {}

void TVazRecordIdColumnDef::SetUniqueIdInfo(bool value) {
  if (value)
    Options |= kColUniqueIdInfo;
  else
    Options &= ~kColUniqueIdInfo;
}

TVazEnumColumnDef::TVazEnumColumnDef(std::u16string name, std::u16string_view enum_names, uint32_t options,
                                     int16_t level)
    : TVazColumnDef(std::move(name),
                    TVazDataType::GetEnumType((options & kColNullable) != 0, false, enum_names, u',', 0, level),
                    options) {}

std::u16string TVazEnumColumnDef::CalcEnumValueList(char16_t separator) const {
  auto* t = dynamic_cast<const TVazEnumType*>(DataType);
  std::u16string out;
  if (t == nullptr) return out;
  for (int32_t i = 0; i < t->ItemCount(); ++i) {
    if (i > 0) out += separator;
    out += t->GetEnumName(i);
  }
  return out;
}

int32_t TVazEnumColumnDef::GetEnumValue(std::u16string_view enum_text) const {
  if (enum_text.size() == 1 && enum_text[0] >= 1 && enum_text[0] <= 15) return enum_text[0];
  auto* t = dynamic_cast<const TVazEnumType*>(DataType);
  if (t == nullptr) throw EConvertError(std::string("Not an enumeration column"));
  return t->FindEnumValue(enum_text);
}

// ---- factories -------------------------------------------------------------------

TVazColumnDef* CreateColumnDef(std::u16string name, const TVazDataType* data_type, uint16_t options) {
  uint32_t opts = options;
  if (data_type == nullptr) return nullptr;
  int16_t t = data_type->ColumnType();
  if (t == ctNull) {
    data_type = TVazDataType::GetDataType(ctByte, true, data_type->Level());
    t = ctByte;
    opts |= kColHasNullByte;
  } else if (IsBlockReferenceType(t) || !data_type->HasNullByte()) {
    opts &= ~kColHasNullByte;
  } else {
    opts |= kColHasNullByte;
  }
  switch (t) {
    case ctChar:
    case ctString:
    case ctMemo:
    case ctWideString:
    case ctWideMemo:
      return new TVazTextColumnDef(std::move(name), data_type, opts);
    case ctFloat:
      return new TVazNumberColumnDef(std::move(name), data_type, opts);
    case ctEnum:
      return new TVazEnumColumnDef(std::move(name), data_type, opts);
    case ctRecordId:
      return new TVazRecordIdColumnDef(std::move(name), data_type, opts);
    case ctLink:
    case ctRelation:
      return new TVazAdlColumnDef(std::move(name), data_type, opts);
    case ctTime:
      return new TVazTimeColumnDef(std::move(name), data_type, opts);
    case ctInt16:
    case ctByte:
    case ctBoolean:
    case ctDate:
    case ctBlob:
    case ctLongInt:
    case ctDateTime:
    case ctInt64:
    case ctGuid:
      return new TVazColumnDef(std::move(name), data_type, opts);
    default:
      return nullptr;
  }
}

TVazTextColumnDef* CreateStringColumnDef(std::u16string name, const TVazDataType* data_type, uint16_t options,
                                         std::u16string collation_name) {
  if (data_type == nullptr) return nullptr;
  uint32_t opts = options;
  int16_t t = data_type->ColumnType();
  if (t != ctMemo && t != ctWideMemo && data_type->HasNullByte())
    opts |= kColHasNullByte;
  else
    opts &= ~kColHasNullByte;
  return new TVazTextColumnDef(std::move(name), data_type, opts, std::move(collation_name));
}

// ---- TVazColumnDefs ---------------------------------------------------------------

int32_t TVazColumnDefs::RecordSize() const {
  const TVazColumnDef* last = GetColumnDef(Count() - 1);
  return last->Position + last->Size;
}

void TVazColumnDefs::RecalcPositions(int32_t from) {
  for (int32_t i = std::max(from, 0); i < Count(); ++i) {
    TVazColumnDef* c = GetColumnDef(i);
    if (i == 0) {
      c->Position = 0;
    } else {
      const TVazColumnDef* prev = GetColumnDef(i - 1);
      c->Position = prev->Position + prev->Size;
    }
  }
}

namespace {
// A column's type never changes after it is made: the count of link and
// relation columns follows the list's additions, removals and replacements.
int32_t LinkCount(const TVazColumnDef* column_def) {
  if (column_def == nullptr) return 0;
  const int16_t type = column_def->ColumnType();
  return type == ctLink || type == ctRelation ? 1 : 0;
}
}  // namespace

int32_t TVazColumnDefs::Add(TVazColumnDef* column_def) {
  if (column_def == nullptr) return -1;
  int32_t index = FColumns.Add(column_def);
  AddLinks(LinkCount(column_def));
  RecalcPositions(index);
  return index;
}

int32_t TVazColumnDefs::Add(std::u16string name, const TVazDataType* data_type, uint16_t options) {
  TVazColumnDef* c = CreateColumnDef(std::move(name), data_type, options);
  return c != nullptr ? Add(c) : -1;
}

void TVazColumnDefs::Delete(int32_t index) {
  const int32_t links = LinkCount(GetColumnDef(index));
  FColumns.Delete(index);
  AddLinks(-links);
}

void TVazColumnDefs::Replace(int32_t index, TVazColumnDef* column_def) {
  if (column_def == nullptr) throw EListError(std::string("A column list holds no empty slots"));
  const int32_t links = LinkCount(GetColumnDef(index));
  FColumns.SetItem(index, column_def);
  AddLinks(LinkCount(column_def) - links);
  RecalcPositions(index);
}

void TVazColumnDefs::AddLinks(int32_t delta) {
  const bool had = FLinkColumnCount > 0;
  FLinkColumnCount += delta;
  const bool has = FLinkColumnCount > 0;
  if (FLinkListCounter != nullptr && has != had) FLinkListCounter->fetch_add(has ? 1 : -1, std::memory_order_relaxed);
}

void TVazColumnDefs::CountLinksIn(std::atomic<int32_t>* counter) {
  if (counter == FLinkListCounter) return;
  if (FLinkColumnCount > 0) {
    if (FLinkListCounter != nullptr) FLinkListCounter->fetch_sub(1, std::memory_order_relaxed);
    if (counter != nullptr) counter->fetch_add(1, std::memory_order_relaxed);
  }
  FLinkListCounter = counter;
}

int32_t TVazColumnDefs::Find(std::u16string_view name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (CollateCompareText(GetColumnDef(i)->Name, name) == 0) return i;
  return -1;
}

TVazColumnDef* TVazColumnDefs::FindFirst(int16_t column_type) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (GetColumnDef(i)->ColumnType() == column_type) return GetColumnDef(i);
  return nullptr;
}

}  // namespace vaz
