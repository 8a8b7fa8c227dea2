/*
 * Implements a one-byte enumeration type and a 16-byte GUID type on top of the common data type
 * interface. Setters check their input, stamp the value with the column type and then write its
 * bytes; readers go straight to the bytes, so callers test IsNull first where null matters.
 * Enumeration values travel between types as numbers and to or from text as item names. GUIDs are
 * read and rewritten through a TGUID, which lets source and target differ in level and null byte
 * position. Conversions that neither type handles itself fall through to the base class.
 */
#include "engine/foundation/enum_guid_types.h"

#include <algorithm>

#include "engine/foundation/field_codec.h"
#include "engine/foundation/format_text.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

namespace {

bool SameName(std::u16string_view a, std::u16string_view b) { return CollateCompareText(a, b) == 0; }

// Compares rather than subtracts, because the difference of two Int64 values can overflow.
int Order(int64_t a, int64_t b) { return a < b ? kCmpLess : (a > b ? kCmpGreater : kCmpEqual); }

}  // namespace

// ---------------------------------------------------------------------------
// Enumerations

TVazEnumType::TVazEnumType(std::u16string name, bool nullable, bool flags, const std::vector<TVazEnumItem>& items,
                           int16_t level)
    : TVazDataType(ctEnum, nullable, level), FName(std::move(name)), FFlags(flags), FEnumItems(items) {}

// The position is range-checked by at(): a negative idx becomes a huge size_t and raises
// std::out_of_range like one past the end.
std::u16string TVazEnumType::GetEnumName(int32_t idx) const { return FEnumItems.at(static_cast<size_t>(idx)).Name; }

// Narrows the item's value to the same signed byte that GetInteger reads from a stored value.
int32_t TVazEnumType::GetEnumValue(int32_t index) const {
  return static_cast<int8_t>(FEnumItems.at(static_cast<size_t>(index)).Value);
}

std::u16string TVazEnumType::FindEnumName(int32_t value) const {
  for (const TVazEnumItem& item : FEnumItems)
    if (item.Value == value) return item.Name;
  return {};
}

// Leaves value untouched when no item matches, so callers must look at the result before using it.
bool TVazEnumType::TryFindEnumValue(std::u16string_view name, int32_t& value) const {
  for (const TVazEnumItem& item : FEnumItems) {
    if (SameName(item.Name, name)) {
      value = item.Value;
      return true;
    }
  }
  return false;
}

int32_t TVazEnumType::FindEnumValue(std::u16string_view name) const {
  int32_t value;
  // RaiseInvalidValue does not return, so value is set whenever the return below is reached.
  if (!TryFindEnumValue(name, value)) RaiseInvalidValue(name);
  return value;
}

bool TVazEnumType::HasEnumName(std::u16string_view name) const {
  int32_t value;
  return TryFindEnumValue(name, value);
}

// Order counts: the same items in another sequence do not match. CanConvertFrom relies on this
// before numbers are carried from one enumeration to another.
bool TVazEnumType::HasItems(const std::vector<TVazEnumItem>& items) const {
  if (items.size() != FEnumItems.size()) return false;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Value != FEnumItems[i].Value || !SameName(items[i].Name, FEnumItems[i].Name)) return false;
  return true;
}

// A count of 3 with a comma and a double quote gives "Enum1","Enum2","Enum3"; a count of 0 gives
// an empty text. A separator of 0 joins the names directly.
std::u16string TVazEnumType::CalcDefaultEnumNames(int32_t enum_count, char16_t separator, char16_t quote) {
  std::u16string names;
  for (int32_t i = 1; i <= enum_count; ++i) {
    if (i > 1 && separator != 0) names += separator;
    if (quote != 0) names += quote;
    names += FormatTextOrTemplate(u"Enum%d", {i});
    if (quote != 0) names += quote;
  }
  return names;
}

// Appends to names without clearing it, so the caller passes an empty vector to get just this
// list. The scan position is 1-based and is carried from one item to the next.
void TVazEnumType::CalcEnumNames(std::u16string_view enum_names, char16_t separator, char16_t quote,
                                 std::vector<std::u16string>& names) {
  std::u16string name;
  int pos = 1;
  while (NextDelimitedItem(enum_names, separator, quote, name, pos)) names.push_back(name);
}

// Compares the full 64-bit number, so 257 is not mistaken for item 1 even though both share the
// low byte.
bool TVazEnumType::HasValue(int64_t v) const {
  return std::any_of(FEnumItems.begin(), FEnumItems.end(), [v](const TVazEnumItem& i) { return i.Value == v; });
}

// The error text names the type by SqlName, not by the enumeration's own name.
void TVazEnumType::RaiseInvalidValue(std::u16string_view text) const {
  throw EConvertError(FormatTextOrTemplate(u"\"%s\" is not a valid enumeration value for %s.",
                                           {std::u16string(text), SqlName()}));
}

int16_t TVazEnumType::GetDataSize() const { return 1; }
bool TVazEnumType::GetHasNullByte() const { return false; }
std::u16string TVazEnumType::GetSqlName() const { return u"<enumeration>"; }
std::u16string TVazEnumType::GetRazName() const { return u"<enumeration>"; }

// The other variant is requested by nullability, flags, items and level; FName takes no part in
// the request.
const TVazDataType* TVazEnumType::GetNullableType(bool nullable) const {
  if (nullable == Nullable()) return this;
  return GetEnumType(nullable, FFlags, FEnumItems, Level());
}

const TVazDataType* TVazEnumType::GetLevelType(int16_t level) const {
  if (level == Level()) return this;
  return GetEnumType(Nullable(), FFlags, FEnumItems, level);
}

// Prefers 0 if an item has it, otherwise takes the first item's value: items 1 and 2 give 1.
// Without items the byte is 0, which IsNull reports as null.
void TVazEnumType::GetDefault(TVazDataValue& value) const {
  Stamp(value, ctEnum);
  int64_t v = 0;
  if (!HasValue(0) && !FEnumItems.empty()) v = FEnumItems.front().Value;
  ValueBytes(value)[0] = static_cast<uint8_t>(v);
}

void TVazEnumType::GetMaximum(TVazDataValue& value) const {
  int64_t v = 0;
  // Flags combine, so items 1, 2 and 4 give 7, while a plain enumeration gives 4. The start value
  // 0 is also the result for an empty list, and a plain maximum is never below it.
  for (const TVazEnumItem& item : FEnumItems) v = FFlags ? (v | item.Value) : std::max<int64_t>(v, item.Value);
  Stamp(value, ctEnum);
  ValueBytes(value)[0] = static_cast<uint8_t>(v);
}

void TVazEnumType::GetMinimum(TVazDataValue& value) const {
  // From level 4 on, null is the lowest value of a nullable type; below that the smallest item
  // value is used.
  if (Nullable() && Level() >= 4) {
    SetNull(value);
    return;
  }
  int64_t v = 0;
  // The first item seeds v, so that a list of positive values yields its own smallest, not the
  // initial 0.
  for (size_t i = 0; i < FEnumItems.size(); ++i)
    if (i == 0 || FEnumItems[i].Value < v) v = FEnumItems[i].Value;
  Stamp(value, ctEnum);
  ValueBytes(value)[0] = static_cast<uint8_t>(v);
}

int32_t TVazEnumType::GetSize(const TVazDataValue&) const { return 1; }

void TVazEnumType::CopyTo(const TVazDataValue& value, TVazDataValue& other_value) const { other_value = value; }

void TVazEnumType::SetReference(TVazDataValue& value, void* ref) const { StampReference(value, ctEnum, ref); }

void TVazEnumType::SetReference(TVazDataValue& value, const TVazDataValue& other_value,
                                const TVazDataType*) const {
  // Passes on the address of other_value's bytes, so those bytes must stay in place while the
  // reference is used.
  StampReference(value, ctEnum, BytesOf(other_value));
}

// AssignEmptyOrNull deals with a source that has no value. Anything else passes through SetInteger
// and raises EIntOverflow if its number belongs to no item here.
void TVazEnumType::Assign(TVazDataValue& value, const TVazDataValue& other_value,
                          const TVazDataType* other_type) const {
  if (AssignEmptyOrNull(value, other_value, other_type)) return;
  SetInteger(value, other_type->GetInteger(other_value));
}

// Nullable() is not consulted, because the type has no null byte: the number 0 itself is the mark.
bool TVazEnumType::IsNull(const TVazDataValue& value) const { return ValueBytes(value)[0] == 0; }

void TVazEnumType::SetNull(TVazDataValue& value) const {
  // Comes before the stamp, so a type that refuses null leaves the value as it was.
  CheckNullable(FName);
  Stamp(value, ctEnum);
  ValueBytes(value)[0] = 0;
}

void TVazEnumType::SetInteger(TVazDataValue& value, int64_t v) const {
  // Tested before the stamp, so a rejected number does not disturb the old value.
  if (!HasValue(v)) throw EIntOverflow(std::string("Enum overflow"));
  Stamp(value, ctEnum);
  if (BaseColumnType(value) != ctEnum) throw Exception(std::string("Cannot assign integer."));
  // Just the low byte is kept: -1 is stored as 0xFF, and the signed cast in GetInteger turns it
  // back into -1.
  ValueBytes(value)[0] = static_cast<uint8_t>(v);
}

// A null value is not an error here and gives 0, so callers that must tell null apart ask IsNull
// first.
int64_t TVazEnumType::GetInteger(const TVazDataValue& value) const {
  if (BaseColumnType(value) != ctEnum) throw Exception(std::string("Is not an integer."));
  return static_cast<int8_t>(ValueBytes(value)[0]);
}

void TVazEnumType::GetWideString(const TVazDataValue& value, std::u16string& text) const {
  if (IsNull(value))
    text.clear();
  else
    text = FindEnumName(static_cast<int32_t>(GetInteger(value)));
}

// Item lists need not match for a comparison, since CompareTo looks at the numbers and not at the
// names.
bool TVazEnumType::CanCompareTo(const TVazDataType* other_type) const {
  return IsIntegerType(other_type) || other_type->ColumnType() == ctEnum;
}

int TVazEnumType::CompareTo(const TVazDataValue& value, const TVazDataValue& other_value,
                            const TVazDataType* other_type, TStrCmpOptions) const {
  // Null on either side gives kCmpNull, even when both are null, so two nulls do not compare as
  // equal.
  if (IsNull(value) || other_type->IsNull(other_value)) return kCmpNull;
  return Order(GetInteger(value), other_type->GetInteger(other_value));
}

bool TVazEnumType::CanConvertFrom(const TVazDataType* other_type, bool explicitly) const {
  if (IsIntegerType(other_type)) return true;
  // Equal item lists are required because ConvertFrom copies the number, which would otherwise
  // stand for a different name.
  if (IsEnumType(other_type) && static_cast<const TVazEnumType*>(other_type)->HasItems(FEnumItems)) return true;
  return TVazDataType::CanConvertFrom(other_type, explicitly);
}

bool TVazEnumType::CanConvertTo(const TVazDataType* other_type, bool explicitly) const {
  if (IsIntegerType(other_type)) return true;
  // The target decides, as it holds the item list that the number has to fit.
  if (IsEnumType(other_type)) return other_type->CanConvertFrom(this, explicitly);
  return TVazDataType::CanConvertTo(other_type, explicitly);
}

// Null is handled first and may become the default. Text is looked up by name, while integers and
// other enumerations are taken over by number.
void TVazEnumType::ConvertFrom(TVazDataValue& value, const TVazDataValue& other_value,
                               const TVazDataType* other_type) const {
  if (other_type->IsNull(other_value)) {
    SetNullOrDefault(value);
  } else if (IsStringType(other_type)) {
    ConvertFromString(value, other_type->GetWideString(other_value));
  } else if (IsIntegerType(other_type)) {
    const int64_t v = other_type->GetInteger(other_value);
    // Checked ahead of SetInteger so that a bad integer raises EConvertError quoting the number
    // instead of the plain EIntOverflow.
    if (!HasValue(v)) RaiseInvalidValue(FormatTextOrTemplate(u"%d", {v}));
    SetInteger(value, v);
  } else if (IsEnumType(other_type)) {
    SetInteger(value, other_type->GetInteger(other_value));
  } else {
    TVazDataType::ConvertFrom(value, other_value, other_type);
  }
}

// Text targets receive the item name. An enumeration target does the work itself through
// ConvertFrom, so its own item check applies; integer targets are left to the base class.
void TVazEnumType::ConvertTo(const TVazDataValue& value, TVazDataValue& other_value,
                             const TVazDataType* other_type) const {
  if (IsNull(value))
    other_type->SetNullOrDefault(other_value);
  else if (IsStringType(other_type))
    other_type->SetWideString(other_value, GetWideString(value));
  else if (IsEnumType(other_type))
    other_type->ConvertFrom(other_value, value, this);
  else
    TVazDataType::ConvertTo(value, other_value, other_type);
}

void TVazEnumType::ConvertToString(const TVazDataValue& value, std::u16string& text) const {
  GetWideString(value, text);
}

// Empty text means null and goes to SetNull, which demands a nullable type; there is no fallback
// to the default as for a null source in ConvertFrom.
void TVazEnumType::ConvertFromString(TVazDataValue& value, std::u16string_view text) const {
  if (text.empty()) {
    SetNull(value);
    return;
  }
  SetInteger(value, FindEnumValue(text));
}

const TVazDataType* TVazEnumType::GetSuperType(const TVazDataType* other_type) const {
  if (!IsEnumType(other_type)) return nullptr;
  const auto* other = static_cast<const TVazEnumType*>(other_type);
  if (other->FEnumItems.size() < FEnumItems.size()) return nullptr;
  // Only names are compared, position by position from the front; item values play no part.
  for (size_t i = 0; i < FEnumItems.size(); ++i)
    if (!SameName(FEnumItems[i].Name, other->FEnumItems[i].Name)) return nullptr;
  return this;
}

// ---------------------------------------------------------------------------
// GUIDs

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// Writes the highest digit first and pads with zeros to a fixed width: 0x2A with 4 digits gives
// 002A. Bits above that width are dropped.
void AppendHex(std::u16string& s, uint64_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i) s += kHexDigits[(v >> (4 * i)) & 0xF];
}

// The caller must make sure that pos + digits lies within text, as nothing is checked here. On
// failure v holds the digits read so far. For "7F" v goes from 7 to 7 * 16 + 15 = 127.
bool ParseHex(std::u16string_view text, size_t pos, int digits, uint64_t& v) {
  v = 0;
  for (int i = 0; i < digits; ++i) {
    const char16_t c = text[pos + static_cast<size_t>(i)];
    int d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else if (c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else
      return false;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return true;
}

}  // namespace

// D1 to D3 are printed as numbers, highest digit first, whatever their byte order in memory. D4 is
// printed byte by byte, with the last dash after its second byte.
std::u16string GuidToString(const TGUID& g) {
  std::u16string s = u"{";
  AppendHex(s, g.D1, 8);
  s += u'-';
  AppendHex(s, g.D2, 4);
  s += u'-';
  AppendHex(s, g.D3, 4);
  s += u'-';
  AppendHex(s, g.D4[0], 2);
  AppendHex(s, g.D4[1], 2);
  s += u'-';
  for (int i = 2; i < 8; ++i) AppendHex(s, g.D4[i], 2);
  s += u'}';
  return s;
}

bool TryStringToGuid(std::u16string_view text, TGUID& g) {
  // The length test must stay first: it keeps the fixed positions here and in the ParseHex calls
  // below inside the text.
  if (text.size() != 38 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
      text[19] != u'-' || text[24] != u'-')
    return false;
  uint64_t d1, d2, d3, v;
  if (!ParseHex(text, 1, 8, d1) || !ParseHex(text, 10, 4, d2) || !ParseHex(text, 15, 4, d3)) return false;
  TGUID r{static_cast<uint32_t>(d1), static_cast<uint16_t>(d2), static_cast<uint16_t>(d3), {}};
  // Start of each D4 byte in the text. The step from 22 to 25 skips the dash at 24, and the last
  // byte ends at 36, just before the closing brace.
  static constexpr size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ParseHex(text, kBytePos[i], 2, v)) return false;
    r.D4[i] = static_cast<uint8_t>(v);
  }
  // Assigned only after every part has parsed, so a failed call leaves g unchanged.
  g = r;
  return true;
}

TVazGuidType::TVazGuidType(bool nullable, int16_t level) : TVazDataType(ctGuid, nullable, level) {}

// A nullable GUID needs a 17th byte for its null mark, since all sixteen others belong to the
// number.
int16_t TVazGuidType::GetDataSize() const { return Nullable() ? 17 : 16; }
bool TVazGuidType::GetHasNullByte() const { return Nullable(); }
std::u16string TVazGuidType::GetSqlName() const { return u"Guid"; }
std::u16string TVazGuidType::GetRazName() const { return u"Guid"; }

void TVazGuidType::GetDefault(TVazDataValue& value) const {
  TGUID g;
  ClearGuid(g);
  SetGuid(value, g);
}

void TVazGuidType::GetMaximum(TVazDataValue& value) const {
  TGUID g;
  SetGuidMax(g);
  SetGuid(value, g);
}

// As for enumerations, null is the lowest value from level 4 on; otherwise the default serves as
// the minimum.
void TVazGuidType::GetMinimum(TVazDataValue& value) const {
  if (Nullable() && Level() >= 4)
    SetNull(value);
  else
    GetDefault(value);
}

int32_t TVazGuidType::GetSize(const TVazDataValue&) const { return DataSize(); }

void TVazGuidType::CopyTo(const TVazDataValue& value, TVazDataValue& other_value) const {
  // The copy owns its bytes, also when the source refers to a field.
  TVazDataValue copy;
  if (IsNull(value))
    SetNull(copy);
  else
    SetGuid(copy, GetGuid(value));
  // The result is built aside first, so value and other_value may be the same object.
  other_value = copy;
}

void TVazGuidType::SetReference(TVazDataValue& value, void* ref) const { StampReference(value, ctGuid, ref); }

void TVazGuidType::SetReference(TVazDataValue& value, const TVazDataValue& other_value,
                                const TVazDataType*) const {
  StampReference(value, ctGuid, BytesOf(other_value));
}

void TVazGuidType::Assign(TVazDataValue& value, const TVazDataValue& other_value,
                          const TVazDataType* other_type) const {
  if (AssignEmptyOrNull(value, other_value, other_type)) return;
  // Reading and rewriting adapts the layout: a nullable level 6 source has its GUID at bytes 1 to
  // 16, a nullable level 5 target at 0 to 15 with the null byte at 16.
  SetGuid(value, other_type->GetGuid(other_value));
}

bool TVazGuidType::IsNull(const TVazDataValue& value) const {
  // Nullable() has to be tested first: a non-nullable value is 16 bytes long, and position 16
  // would lie past its end.
  return Nullable() && ValueBytes(value)[NullBytePos()] == 0;
}

void TVazGuidType::SetNull(TVazDataValue& value) const {
  CheckNullable(u"Guid");
  Stamp(value, ctGuid);
  ValueBytes(value)[NullBytePos()] = 0;
}

// Size, nullability and level are handed over so that the field is laid out where GuidPos and
// NullBytePos look for it.
void TVazGuidType::SetGuid(TVazDataValue& value, const TGUID& v) const {
  Stamp(value, ctGuid);
  WriteGuidField(ValueBytes(value), 0, DataSize(), Nullable(), Level(), v, false);
}

// Does not test for null; CopyTo, CompareTo and ConvertToString ask IsNull before they call it.
void TVazGuidType::GetGuid(const TVazDataValue& value, TGUID& v) const {
  v = TvwMemory::ReadGuid(ValueBytes(value), GuidPos());
}

int TVazGuidType::CompareTo(const TVazDataValue& value, const TVazDataValue& other_value,
                            const TVazDataType* other_type, TStrCmpOptions) const {
  if (IsNull(value) || other_type->IsNull(other_value)) return kCmpNull;
  // The added 2 moves the result of CompareGuids onto the scale of the kCmp codes.
  return CompareGuids(GetGuid(value), other_type->GetGuid(other_value)) + 2;
}

bool TVazGuidType::CanConvertFrom(const TVazDataType* other_type, bool explicitly) const {
  return IsGuidType(other_type) || TVazDataType::CanConvertFrom(other_type, explicitly);
}

void TVazGuidType::ConvertFrom(TVazDataValue& value, const TVazDataValue& other_value,
                               const TVazDataType* other_type) const {
  // The null type is recognised before IsNull is asked, so the value of such a source is not
  // looked at.
  if (IsNullType(other_type) || other_type->IsNull(other_value))
    SetNullOrDefault(value);
  else if (IsStringType(other_type))
    ConvertFromString(value, other_type->GetWideString(other_value));
  else if (IsGuidType(other_type))
    Assign(value, other_value, other_type);
  else
    TVazDataType::ConvertFrom(value, other_value, other_type);
}

void TVazGuidType::ConvertToString(const TVazDataValue& value, std::u16string& text) const {
  if (IsNull(value))
    text.clear();
  else
    text = GuidToString(GetGuid(value));
}

void TVazGuidType::ConvertFromString(TVazDataValue& value, std::u16string_view text) const {
  if (text.empty()) {
    SetNull(value);
    return;
  }
  TGUID g;
  // Parsing goes into a local GUID, so text in the wrong form raises the mismatch before value is
  // changed.
  if (!TryStringToGuid(text, g)) RaiseTypeMismatch(u"String", u"Guid");
  SetGuid(value, g);
}

const TVazDataType* TVazGuidType::GetSuperType(const TVazDataType* other_type) const {
  // Any GUID type is accepted, whatever its nullability or level, and the result keeps those of
  // this type.
  return IsGuidType(other_type) ? this : nullptr;
}

}  // namespace vaz
