/*
 * Gives column data types their shared default behaviour and hands out the cached objects that
 * stand for them. A type object holds no column value: it works on a TVazDataValue passed to it,
 * which carries a column type tag, a filled flag and either inline bytes or a pointer to bytes
 * elsewhere. The factories meet in FindOrMake, which searches and extends one process-wide cache
 * under a lock. The static functions at the end take two types and pick which of them compares,
 * converts or calculates. Conversion rules compare types by address, so types should come from the
 * factories rather than be constructed directly.
 */
#include "engine/foundation/data_type.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/foundation/char_binary_types.h"
#include "engine/foundation/date_time_types.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/object_list.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

// ---------------------------------------------------------------------------
// Helpers

int64_t RoundToInt64(double x) {
  const double r = std::nearbyint(x);  // the default rounding mode: halves to even
  // The test is written as a negated "in range" so that NaN, which fails both comparisons, also
  // throws. The upper bound is exclusive because 2^63 is a valid double but one more than the
  // largest int64_t, while -2^63 fits exactly. Without the check the cast below would be undefined
  // for such input.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
    throw EMathError(std::string("Invalid floating point operation"));
  return static_cast<int64_t>(r);
}

// Like the predicates below, this accepts a null pointer and answers false, so callers can test an
// optional type directly. It looks at the column type, while the others test kind bits, where one
// bit in common with the mask is enough.
bool IsNullType(const TVazDataType* t) { return t && t->ColumnType() == ctNull; }
bool IsIntegerType(const TVazDataType* t) { return t != nullptr && (t->KindBits() & kTypeKindInteger) != 0; }
bool IsFloatType(const TVazDataType* t) { return t != nullptr && (t->KindBits() & kTypeKindFloat) != 0; }
bool IsNumericType(const TVazDataType* t) { return t != nullptr && (t->KindBits() & kTypeKindNumeric) != 0; }
bool IsStringType(const TVazDataType* t) { return t != nullptr && (t->KindBits() & kTypeKindString) != 0; }
bool IsDateTimeType(const TVazDataType* t) { return t != nullptr && (t->KindBits() & kTypeKindDateTime) != 0; }
bool IsEnumType(const TVazDataType* t) { return t != nullptr && (t->KindBits() & kTypeKindEnum) != 0; }
bool IsGuidType(const TVazDataType* t) { return t != nullptr && (t->KindBits() & kTypeKindGuid) != 0; }
bool IsBinaryType(const TVazDataType* t) { return t != nullptr && (t->KindBits() & kTypeKindBinary) != 0; }

namespace {

// Being noreturn, these two helpers let the default methods below that should return a value end
// without a return statement.
[[noreturn]] void RaiseAbstract() { throw EAbstractError(); }
[[noreturn]] void Raise(const char* message) { throw Exception(std::string(message)); }

}  // namespace

// ---------------------------------------------------------------------------
// Base class

TVazDataType::TVazDataType(int16_t column_type, bool nullable, int16_t level)
    : FLevel(level), FColumnType(column_type), FNullable(nullable) {}

// Compares the tag without its reference bit, so a value that points at stored bytes counts as the
// same type as one that holds them inline.
bool TVazDataType::IsValueOfType(const TVazDataValue& value) const {
  return BaseColumnType(value) == FColumnType;
}
// The defaults that call RaiseAbstract are ones a concrete type has to override before they can be
// used. They are defined here rather than left pure, so a missing override shows up as an
// exception at the call.
int16_t TVazDataType::GetDataSize() const { RaiseAbstract(); }
bool TVazDataType::GetHasNullByte() const { RaiseAbstract(); }
std::u16string TVazDataType::GetSqlName() const { RaiseAbstract(); }
std::u16string TVazDataType::GetRazName() const { RaiseAbstract(); }

// Returns this same object when nothing changes. Otherwise the lookup passes on just column type,
// nullability and level, so a length, collation, precision or item list is not carried over, and
// for ctString, ctWideString, ctEnum and ctFixedBytes this base version yields nullptr.
const TVazDataType* TVazDataType::GetNullableType(bool nullable) const {
  if (nullable == FNullable) return this;
  return GetDataType(FColumnType, nullable, FLevel);
}

// Works like GetNullableType and has the same limits: properties beyond column type, nullability
// and level are lost in the lookup.
const TVazDataType* TVazDataType::GetLevelType(int16_t level) const {
  if (level == FLevel) return this;
  return GetDataType(FColumnType, FNullable, level);
}

void TVazDataType::GetDefault(TVazDataValue&) const { RaiseAbstract(); }
void TVazDataType::GetMaximum(TVazDataValue&) const { RaiseAbstract(); }
void TVazDataType::GetMinimum(TVazDataValue&) const { RaiseAbstract(); }
int32_t TVazDataType::GetSize(const TVazDataValue&) const { RaiseAbstract(); }
void TVazDataType::CopyTo(const TVazDataValue&, TVazDataValue&) const { RaiseAbstract(); }
void TVazDataType::SetReference(TVazDataValue&, void*) const { RaiseAbstract(); }
void TVazDataType::SetReference(TVazDataValue&, const TVazDataValue&, const TVazDataType*) const {
  RaiseAbstract();
}
// The default clean-up just resets the value to the empty state. A type whose values need more
// than that on release has to do it in its own override.
void TVazDataType::DoneValue(TVazDataValue& value) const { InitValue(value); }
void TVazDataType::Assign(TVazDataValue&, const TVazDataValue&, const TVazDataType*) const { RaiseAbstract(); }
bool TVazDataType::IsNull(const TVazDataValue&) const { RaiseAbstract(); }
void TVazDataType::SetNull(TVazDataValue&) const { RaiseAbstract(); }

// The typed setters and getters from here on refuse by default. A concrete type overrides the ones
// that suit its values, and a call to one of the others ends in an exception instead of a silent
// conversion.
void TVazDataType::SetInteger(TVazDataValue&, int64_t) const { Raise("Cannot assign integer."); }
int64_t TVazDataType::GetInteger(const TVazDataValue&) const { Raise("Is not an integer."); }
void TVazDataType::SetDouble(TVazDataValue&, double) const { Raise("Cannot assign double."); }
double TVazDataType::GetDouble(const TVazDataValue&) const { RaiseTypeMismatch(RazName(), u"Double"); }
void TVazDataType::SetGuid(TVazDataValue&, const TGUID&) const { Raise("Cannot assign GUID."); }
void TVazDataType::GetGuid(const TVazDataValue&, TGUID&) const { Raise("Is not a GUID."); }
void TVazDataType::SetTime(TVazDataValue&, int64_t) const { Raise("Cannot assign time."); }
int64_t TVazDataType::GetTime(const TVazDataValue&) const { Raise("Is not a time."); }
void TVazDataType::SetDate(TVazDataValue&, int32_t) const { Raise("Cannot assign date."); }
int32_t TVazDataType::GetDate(const TVazDataValue&) const { Raise("Is not a date."); }
void TVazDataType::SetTimeStamp(TVazDataValue&, const TVazTimeStamp&) const { Raise("Cannot assign time stamp."); }
TVazTimeStamp TVazDataType::GetTimeStamp(const TVazDataValue&) const { RaiseTypeMismatch(SqlName(), u"DateTime"); }

// Forwards to the pointer and length overload, so a type overrides that one to support both. The
// length is narrowed to int32_t, which means the text must be shorter than 2^31 bytes.
void TVazDataType::SetAnsiString(TVazDataValue& value, std::string_view text) const {
  SetAnsiString(value, text.data(), static_cast<int32_t>(text.size()));
}
void TVazDataType::SetAnsiString(TVazDataValue&, const char*, int32_t) const { Raise("Cannot assign ANSI string."); }
void TVazDataType::SetAnsiStringRef(TVazDataValue&, const char*) const {
  Raise("Cannot assign ANSI string reference.");
}
std::string TVazDataType::GetAnsiString(const TVazDataValue&) const { Raise("Is not an ANSI string."); }
const char* TVazDataType::GetPAnsiChar(const TVazDataValue&) const { Raise("Is not an ANSI string."); }

// Same forwarding as for ANSI text; the length passed on counts char16_t units, not bytes.
void TVazDataType::SetWideString(TVazDataValue& value, std::u16string_view text) const {
  SetWideString(value, text.data(), static_cast<int32_t>(text.size()));
}
void TVazDataType::SetWideString(TVazDataValue&, const char16_t*, int32_t) const {
  Raise("Cannot assign Unicode string.");
}
void TVazDataType::GetWideString(const TVazDataValue&, std::u16string&) const { Raise("Is not a wide string."); }
void TVazDataType::SetObject(TVazDataValue&, TObject*) const { Raise("Cannot assign object."); }
TObject* TVazDataType::GetObject(const TVazDataValue&) const { Raise("Is not a class."); }
void TVazDataType::SetBytes(TVazDataValue&, const void*, const void*, int32_t, int32_t) const {
  Raise("Cannot assign bytes.");
}
std::string TVazDataType::GetBytes(const TVazDataValue&) const { Raise("Is not a binary."); }

// Reads other_type without a check, so it must not be null. The default pairs types by column type
// alone, whatever their nullability, level or length.
bool TVazDataType::CanCompareTo(const TVazDataType* other_type) const {
  return other_type->ColumnType() == FColumnType;
}

int TVazDataType::CompareTo(const TVazDataValue&, const TVazDataValue&, const TVazDataType*, TStrCmpOptions) const {
  Raise("Cannot compare these types");
}

// Comparing addresses is enough to recognise the same type, because the factories return one
// object per set of properties. Strings are accepted as a target just for an explicit conversion.
bool TVazDataType::CanConvertTo(const TVazDataType* other_type, bool explicitly) const {
  if (IsNullType(other_type)) return false;
  return other_type == this || (explicitly && IsStringType(other_type));
}

// Mirrors CanConvertTo except for the null type: as a source it is acceptable exactly when this
// type is nullable and can therefore store a null.
bool TVazDataType::CanConvertFrom(const TVazDataType* other_type, bool explicitly) const {
  if (IsNullType(other_type)) return FNullable;
  return other_type == this || (explicitly && IsStringType(other_type));
}

void TVazDataType::ConvertTo(const TVazDataValue& value, TVazDataValue& other_value,
                             const TVazDataType* other_type) const {
  // Null is settled before the value is read. The target then chooses: a nullable target receives
  // null, a non-nullable one its default value.
  if (IsNull(value)) {
    other_type->SetNullOrDefault(other_value);
  } else if (other_type->ColumnType() == FColumnType) {
    // An equal column type can still differ in length, precision or nullability, so the target's
    // Assign does the copying and is told the source type.
    other_type->Assign(other_value, value, this);
  } else if (IsStringType(other_type)) {
    // Text is the common ground between unlike types: this type formats itself as UTF-16 and the
    // string type stores the result by its own rules.
    std::u16string text;
    ConvertToString(value, text);
    other_type->SetWideString(other_value, text);
  } else {
    RaiseTypeMismatch(RazName(), other_type->RazName());
  }
}

void TVazDataType::ConvertFrom(TVazDataValue& value, const TVazDataValue& other_value,
                               const TVazDataType* other_type) const {
  // The null test goes to other_type, since the value being read belongs to it, while the null or
  // default is written by this type.
  if (other_type->IsNull(other_value)) {
    SetNullOrDefault(value);
  } else if (other_type->ColumnType() == FColumnType) {
    Assign(value, other_value, other_type);
  } else if (IsIntegerType(other_type)) {
    // Integers have their own branch here that ConvertTo lacks. The value travels as int64_t, and
    // a type without its own SetInteger ends in the "Cannot assign integer." exception.
    SetInteger(value, other_type->GetInteger(other_value));
  } else if (IsStringType(other_type)) {
    // The source supplies wide text whatever its own storage, so a type has a single parser to
    // write, ConvertFromString.
    ConvertFromString(value, other_type->GetWideString(other_value));
  } else {
    RaiseTypeMismatch(other_type->RazName(), RazName());
  }
}

void TVazDataType::ConvertToString(const TVazDataValue&, std::u16string&) const {
  throw EVazEngine(52, u"Cannot convert to string");
}

// Returns false with an empty text when the stored bytes mean null, and true otherwise, so a
// caller can tell a null from an empty string.
bool TVazDataType::StoredToText(const uint8_t* stored, std::u16string& text) const {
  text.clear();
  TVazHeldValue held(this);
  InitValue(held.Value);
  // Points the value at the stored bytes instead of copying them. The cast is needed because
  // SetReference takes a mutable pointer; the two calls that follow take the value as const.
  SetReference(held.Value, const_cast<uint8_t*>(stored));
  if (IsNull(held.Value)) return false;
  ConvertToString(held.Value, text);
  return true;
}

void TVazDataType::ConvertFromString(TVazDataValue&, std::u16string_view) const {
  RaiseTypeMismatch(u"String", RazName());
}

// In this and the two GetResultDataType defaults below, nullptr means "no answer from this side".
// The static functions at the end rely on that to go on and ask the other operand's type.
const TVazDataType* TVazDataType::GetSuperType(const TVazDataType*) const { return nullptr; }
const TVazDataType* TVazDataType::GetResultDataType(TVazDataUnaryOperator) const { return nullptr; }
const TVazDataType* TVazDataType::GetResultDataTypeWith(TVazDataBinaryOperator, const TVazDataType*,
                                                        const TVazDataType*) const {
  return nullptr;
}

void TVazDataType::CalculateWith(TVazDataBinaryOperator, const TVazDataValue&, const TVazDataValue&, TVazDataValue&,
                                 const TVazDataType*, const TVazDataType*, const TVazDataType*) const {
  RaiseOperationNotSupported();
}

void TVazDataType::CalculateWith(TVazDataUnaryOperator, TVazDataValue&, const TVazDataValue&,
                                 const TVazDataType*) const {
  RaiseOperationNotSupported();
}

// Keeps the rule that a non-nullable type does not receive a null: it falls back to its default
// value instead.
void TVazDataType::SetNullOrDefault(TVazDataValue& value) const {
  if (FNullable)
    SetNull(value);
  else
    GetDefault(value);
}

TGUID TVazDataType::GetGuid(const TVazDataValue& value) const {
  TGUID g;
  GetGuid(value, g);
  return g;
}

std::u16string TVazDataType::GetWideString(const TVazDataValue& value) const {
  std::u16string text;
  GetWideString(value, text);
  return text;
}

// Overwrites the value without looking at its old contents, so it suits a value that holds nothing
// yet. One in use should go through its type's DoneValue.
void TVazDataType::InitValue(TVazDataValue& value) { value = TVazDataValue{}; }

// Sets the tag just on an empty value. One already in use keeps its tag, including the reference
// bit, so that a write through ValueBytes still reaches the referenced memory and not the inline
// buffer.
void TVazDataType::Stamp(TVazDataValue& value, int16_t column_type) {
  if (!IsEmpty(value)) return;
  value.ColumnType = column_type;
  value.Filled = true;
}

// Stores the bare pointer and copies nothing, so the memory behind ref has to stay valid for as
// long as the value is used. The bit is set in uint16_t to keep the sign of int16_t out of the
// operation.
void TVazDataType::StampReference(TVazDataValue& value, int16_t column_type, void* ref) {
  value.ColumnType = static_cast<int16_t>(static_cast<uint16_t>(column_type) | kVazReferenceBit);
  value.Filled = true;
  value.DataPtr = ref;
}

// The one place, with its const twin below, that decides between inline and referenced storage.
// The result for a reference is whatever pointer StampReference was given.
uint8_t* TVazDataType::ValueBytes(TVazDataValue& value) {
  return IsReference(value) ? static_cast<uint8_t*>(value.DataPtr) : value.Data;
}

const uint8_t* TVazDataType::ValueBytes(const TVazDataValue& value) {
  return IsReference(value) ? static_cast<const uint8_t*>(value.DataPtr) : value.Data;
}

// ctNull is returned before the mask is applied, so clearing the reference bit cannot turn the
// null tag into some other number.
int16_t TVazDataType::BaseColumnType(const TVazDataValue& value) {
  if (value.ColumnType == ctNull) return ctNull;
  return static_cast<int16_t>(static_cast<uint16_t>(value.ColumnType) & ~kVazReferenceBit);
}

// Drops const so that the bytes of a source value can be handed to interfaces that take a plain
// pointer. Writing through the result would change a value its owner passed as const.
void* TVazDataType::BytesOf(const TVazDataValue& other_value) {
  return const_cast<uint8_t*>(ValueBytes(other_value));
}

bool TVazDataType::AssignEmptyOrNull(TVazDataValue& value, const TVazDataValue& other_value,
                                     const TVazDataType* other_type) const {
  // Handles the two cases in which there are no bytes to copy and returns true for them; on false
  // the caller still has to copy. Empty is tested first, so an empty source makes the target empty
  // too, rather than null.
  if (IsEmpty(other_value))
    DoneValue(value);
  else if (other_type->IsNull(other_value))
    SetNull(value);
  else
    return false;
  return true;
}

// Throws error 47 with the given name when this type cannot hold null, and does nothing otherwise.
void TVazDataType::CheckNullable(std::u16string_view name) const {
  if (!FNullable) throw EVazEngine(47, name);
}

// Joins the two names into one message argument, so "String" and "Date" would give "String->Date".
// Callers pass the source first and the target second.
void TVazDataType::RaiseTypeMismatch(std::u16string_view from, std::u16string_view to) {
  std::u16string arg(from);
  arg += u"->";
  arg += to;
  throw EVazEngine(44, arg);
}

void TVazDataType::RaiseOperationNotSupported() { Raise("Cannot perform the operation on this data type."); }

// ---------------------------------------------------------------------------
// Null type

TVazNullType::TVazNullType(int16_t level) : TVazDataType(ctNull, true, level) {}

// Compares the raw tag, with no reference bit to strip, because SetReference on this type throws.
bool TVazNullType::IsValueOfType(const TVazDataValue& value) const { return value.ColumnType == ctNull; }
int16_t TVazNullType::GetDataSize() const { return 0; }
bool TVazNullType::GetHasNullByte() const { return false; }
std::u16string TVazNullType::GetSqlName() const { return u"<null type>"; }
std::u16string TVazNullType::GetRazName() const { return u"<null type>"; }
// A null type has no default, maximum or minimum, so these leave the value exactly as they found
// it.
void TVazNullType::GetDefault(TVazDataValue&) const {}
void TVazNullType::GetMaximum(TVazDataValue&) const {}
void TVazNullType::GetMinimum(TVazDataValue&) const {}
int32_t TVazNullType::GetSize(const TVazDataValue&) const { return 0; }

// The source is ignored: whatever it holds, the copy is a null.
void TVazNullType::CopyTo(const TVazDataValue&, TVazDataValue& other_value) const { SetNull(other_value); }

void TVazNullType::SetReference(TVazDataValue&, void*) const {
  throw Exception(std::string("Null type cannot be a reference."));
}

void TVazNullType::Assign(TVazDataValue& value, const TVazDataValue&, const TVazDataType*) const { SetNull(value); }
bool TVazNullType::IsNull(const TVazDataValue&) const { return true; }

// Marks the value as filled, which keeps null apart from empty. The data bytes are left alone, as
// nothing reads them while the tag is ctNull.
void TVazNullType::SetNull(TVazDataValue& value) const {
  value.ColumnType = ctNull;
  value.Filled = true;
}

const TVazDataType* TVazNullType::GetSuperType(const TVazDataType* other_type) const {
  return other_type == this ? this : nullptr;
}

const TVazDataType* TVazNullType::GetResultDataType(TVazDataUnaryOperator) const { return this; }

// This type answers for every operator and so ends the search in the static GetResultDataType. The
// other operand's type still wins if it is asked first and gives an answer.
const TVazDataType* TVazNullType::GetResultDataTypeWith(TVazDataBinaryOperator, const TVazDataType*,
                                                        const TVazDataType*) const {
  return this;
}

void TVazNullType::CalculateWith(TVazDataBinaryOperator, const TVazDataValue&, const TVazDataValue&,
                                 TVazDataValue& result_value, const TVazDataType*, const TVazDataType*,
                                 const TVazDataType* result_type) const {
  // The null is written by the result type and not by this one, so the value gets the
  // representation its later readers expect.
  result_type->SetNull(result_value);
}

void TVazNullType::CalculateWith(TVazDataUnaryOperator, TVazDataValue& this_value, const TVazDataValue&,
                                 const TVazDataType*) const {
  SetNull(this_value);
}

// ---------------------------------------------------------------------------
// Relation type

TVazRelationType::TVazRelationType(bool nullable, int16_t level) : TVazDataType(ctRelation, nullable, level) {}

// A relation takes no space in a value. The methods below therefore do nothing to the values they
// are given, and even after SetNull a relation reports that it is not null.
int16_t TVazRelationType::GetDataSize() const { return 0; }
bool TVazRelationType::GetHasNullByte() const { return false; }
std::u16string TVazRelationType::GetSqlName() const { return u"Relation"; }
std::u16string TVazRelationType::GetRazName() const { return u"Relation"; }
void TVazRelationType::GetDefault(TVazDataValue&) const {}
void TVazRelationType::GetMaximum(TVazDataValue&) const {}
void TVazRelationType::GetMinimum(TVazDataValue&) const {}
int32_t TVazRelationType::GetSize(const TVazDataValue&) const { return 0; }
void TVazRelationType::CopyTo(const TVazDataValue&, TVazDataValue&) const {}
void TVazRelationType::SetReference(TVazDataValue&, void*) const {}
void TVazRelationType::Assign(TVazDataValue&, const TVazDataValue&, const TVazDataType*) const {}
bool TVazRelationType::IsNull(const TVazDataValue&) const { return false; }
void TVazRelationType::SetNull(TVazDataValue&) const {}

// ---------------------------------------------------------------------------
// The type cache: every type made by the factories, in creation order, for
// the life of the process. Lookups and insertions hold one lock, so two
// threads asking for the same key get the same object.

namespace {

// What a look-up of a column type always pins down: the column type, the
// level, whether it is nullable (except for the null type) and, where every
// look-up of that column type knows it, one more property (a string's
// length, a date's precision, an enumeration's flags). Every cached entry a
// look-up accepts has the look-up's key, so the entries are kept by key and
// a look-up only tests those with its own, however many types are cached.
struct TypeKey {
  // Both lookups and stored entries build this key, and the two must agree field by field. A
  // property left out of the key has to be checked by the lookup's match function instead.
  int16_t column_type = 0;
  int16_t level = 0;
  bool nullable = false;
  // Stays 0 for types without such a property, and for those where some lookup does not know it,
  // as with the scale of a float.
  int32_t extra = 0;
  bool operator==(const TypeKey&) const = default;
};

struct TypeKeyHash {
  size_t operator()(const TypeKey& k) const {
    // Signed fields are cast to their unsigned type of the same width first. A negative number
    // would otherwise be sign-extended and flood the upper bits of the hash.
    uint64_t h = static_cast<uint16_t>(k.column_type);
    h = h * 0x9E3779B97F4A7C15ull + static_cast<uint16_t>(k.level);
    h = h * 0x9E3779B97F4A7C15ull + (k.nullable ? 1u : 0u);
    h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.extra);
    // Folds the high bits into the low ones, where the multiplications mix less well, so that
    // tables which pick a bucket from the low bits still spread the keys.
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

struct TypeCache {
  // Recursive, because a new type is constructed while the lock is held: a constructor that asked
  // a factory for another type would lock again on the same thread and must not deadlock.
  std::recursive_mutex mutex;
  TvwObjectList types{true};
  // The entries of `types` by key, each list in creation order.
  std::unordered_map<TypeKey, std::vector<const TVazDataType*>, TypeKeyHash> by_key;
};

TypeCache& Cache() {
  // A local static is built on first use, even when that happens during start-up of another source
  // file, and the language makes its initialisation thread-safe.
  static TypeCache cache;
  return cache;
}

TypeKey KeyOf(const TVazDataType& t, int32_t extra = 0) { return {t.ColumnType(), t.Level(), t.Nullable(), extra}; }

// The first cached T with `key` that `match` accepts; else `make` (nil:
// nothing is cached), kept under the key `key_of` gives the made type.
template <typename T, typename Match, typename Make, typename KeyOfMade>
const T* FindOrMake(const TypeKey& key, Match match, Make make, KeyOfMade key_of) {
  TypeCache& cache = Cache();
  // Held from the search to the insertion. Releasing it in between would let two threads both miss
  // and create two objects for one key, which would break comparison by address.
  std::lock_guard<std::recursive_mutex> lock(cache.mutex);
  if (auto found = cache.by_key.find(key); found != cache.by_key.end()) {
    for (const TVazDataType* entry : found->second) {
      // Entries under one key need not be of class T, so those of another class are skipped rather
      // than miscast.
      const T* t = dynamic_cast<const T*>(entry);
      if (t && match(*t)) return t;
    }
  }
  T* made = make();
  if (made) {
    cache.types.Add(made);
    // key_of has to return the same key the lookup used. If they differed, the new type would be
    // filed where the next lookup does not search, and each call would create one more.
    cache.by_key[key_of(*made)].push_back(made);
  }
  return made;
}

bool SameKey(const TVazDataType& t, int16_t column_type, bool nullable, int16_t level) {
  return t.ColumnType() == column_type && t.Nullable() == nullable && t.Level() == level;
}

}  // namespace

const TVazDataType* TVazDataType::GetDataType(int16_t column_type, bool nullable, int16_t level) {
  switch (column_type) {
    // These kinds need a length or an item list that this overload does not receive, so the answer
    // is nullptr instead of an arbitrary choice.
    case ctString:
    case ctEnum:
    case ctWideString:
    case ctFixedBytes:
      return nullptr;
    case ctDate:
    case ctTime:
    case ctDateTime:
      return GetDateTimeType(column_type, nullable, 4, level);
    case ctMemo:
    case ctWideMemo:
      // A maximum length of 0 stands for unbounded, and the empty collation name is part of what
      // the lookup matches.
      return GetStringType(column_type, nullable, 0, u"", level);
    case ctBlob:
      return GetBinaryType(ctBlob, nullable, 0, level);
    case ctNull:
      return GetNullType(level);
    default:
      break;
  }
  // The answer for a key never changes once given (the cache only grows, and
  // the first entry a look-up accepts stays first), so it is remembered
  // where it can be read without the cache's lock: statements ask for these
  // types several times each.
  constexpr int kRememberedTypes = 32;
  constexpr int kRememberedLevels = 8;
  static std::atomic<const TVazDataType*> remembered[kRememberedTypes][2][kRememberedLevels];
  // Guards the array index below. A column type or level outside the table still works, but goes
  // through the locked cache on each call.
  const bool rememberable =
      column_type >= 0 && column_type < kRememberedTypes && level >= 0 && level < kRememberedLevels;
  std::atomic<const TVazDataType*>* slot =
      rememberable ? &remembered[column_type][nullable ? 1 : 0][level] : nullptr;
  // The acquire pairs with the release store at the end: a thread that sees the pointer also sees
  // the fully constructed type behind it.
  if (slot != nullptr) {
    if (const TVazDataType* known = slot->load(std::memory_order_acquire)) return known;
  }
  // Matching on the base class accepts what another factory filed under this key. If GetFloatType
  // made a scale 4 float first, a request for that nullability and level returns it; scale 2 is
  // used just when no such float exists yet.
  const TVazDataType* found = FindOrMake<TVazDataType>(
      {column_type, level, nullable, 0}, [&](const TVazDataType& t) { return SameKey(t, column_type, nullable, level); },
      [&]() -> TVazDataType* {
        switch (column_type) {
          case ctChar:
            return new TVazCharType(nullable, level);
          case ctInt16:
          case ctByte:
          case ctBoolean:
          case ctRecordId:
          case ctLink:
          case ctLongInt:
          case ctInt64:
            return new TVazIntegerType(column_type, nullable, level);
          case ctFloat:
            return new TVazFloatType(ctFloat, nullable, 2, level);
          case ctRelation:
            return new TVazRelationType(nullable, level);
          case ctGuid:
            return new TVazGuidType(nullable, level);
          default:
            return nullptr;
        }
      },
      [](const TVazDataType& t) { return KeyOf(t); });
  // A nullptr is not stored, since an empty slot already means "not known". Two threads may both
  // get here, but they write the same pointer, so the order does not matter.
  if (slot != nullptr && found != nullptr) slot->store(found, std::memory_order_release);
  return found;
}

const TVazDataType* TVazDataType::GetDataType(int16_t column_type, bool nullable, int32_t size, int16_t level) {
  if (column_type == ctString) {
    int32_t max_length;
    // Turns a storage size into a text length by taking off the overhead: one byte up to size 256,
    // two above, and one more for nullable types. Size 256 gives 255 and size 300 gives 298; for a
    // nullable type 257 gives 255 and 300 gives 297.
    if (!nullable)
      max_length = size <= 256 ? size - 1 : size - 2;
    else
      max_length = size <= 257 ? size - 2 : size - 3;
    return GetStringType(ctString, nullable, max_length, u"", level);
  }
  // Wide strings lose two bytes, or three when nullable, and the rest is halved because a char16_t
  // takes two bytes. Size 22 gives 10 characters, and so does 23 for a nullable type.
  if (column_type == ctWideString)
    return GetStringType(ctWideString, nullable, nullable ? (size - 3) / 2 : (size - 2) / 2, u"", level);
  // For the remaining column types the size plays no part and is dropped.
  return GetDataType(column_type, nullable, level);
}

const TVazDataType* TVazDataType::GetNullType(int16_t level) {
  // The type itself reports that it is nullable, while its key uses false. Lookup and storage both
  // spell the key out here, because KeyOf would file it under true, where this search does not
  // look.
  return FindOrMake<TVazDataType>(
      {ctNull, level, false, 0}, [&](const TVazDataType& t) { return t.Level() == level; },
      [&] { return new TVazNullType(level); },
      [](const TVazDataType& t) { return TypeKey{ctNull, t.Level(), false, 0}; });
}

const TVazDataType* TVazDataType::GetFloatType(int16_t column_type, bool nullable, int16_t scale, int16_t level) {
  if (column_type != ctFloat) return nullptr;
  // Without the scale in the key: the float type by column type alone finds
  // these too.
  return FindOrMake<TVazFloatType>(
      {ctFloat, level, nullable, 0},
      [&](const TVazFloatType& t) { return SameKey(t, ctFloat, nullable, level) && t.Scale() == scale; },
      [&] { return new TVazFloatType(ctFloat, nullable, scale, level); },
      [](const TVazFloatType& t) { return KeyOf(t); });
}

const TVazDataType* TVazDataType::GetDateTimeType(int16_t column_type, bool nullable, int16_t precision,
                                                  bool has_null_byte, int16_t level) {
  if (column_type != ctDate && column_type != ctTime && column_type != ctDateTime) return nullptr;
  // Packs precision and the null byte flag into one number without collisions, as the flag takes
  // the lowest bit: precision 4 gives 8 without a null byte and 9 with one.
  return FindOrMake<TVazDateTimeType>(
      {column_type, level, nullable, precision * 2 + (has_null_byte ? 1 : 0)},
      [&](const TVazDateTimeType& t) {
        return SameKey(t, column_type, nullable, level) && t.HasNullByte() == has_null_byte &&
               t.Precision() == precision;
      },
      [&] { return new TVazDateTimeType(column_type, precision, nullable, has_null_byte, level); },
      [](const TVazDateTimeType& t) { return KeyOf(t, t.Precision() * 2 + (t.HasNullByte() ? 1 : 0)); });
}

const TVazDataType* TVazDataType::GetDateTimeType(int16_t column_type, bool nullable, int16_t precision,
                                                  int16_t level) {
  // Without an explicit choice, a separate null byte is used just for a nullable ctTime; nullable
  // dates and date-times get none.
  return GetDateTimeType(column_type, nullable, precision, nullable && column_type == ctTime, level);
}

const TVazStringType* TVazDataType::GetStringType(int16_t column_type, bool nullable, int32_t max_length,
                                                  std::u16string_view collation_name, int16_t level) {
  const bool memo = column_type == ctMemo || column_type == ctWideMemo;
  // Zero is replaced before the key is built, while the constructor still receives the original
  // number. The made type therefore has to report kUnboundedStringLength from MaxLength, or it
  // would be filed under another key.
  const int32_t length = max_length == 0 ? kUnboundedStringLength : max_length;
  return FindOrMake<TVazStringType>(
      {column_type, level, nullable, memo ? 0 : length},
      [&](const TVazStringType& t) {
        // The collation is not in the key, so types that differ just in collation share a list and
        // are told apart here. Memo types ignore the length altogether.
        return SameKey(t, column_type, nullable, level) && t.CollationName() == collation_name &&
               (memo || t.MaxLength() == length);
      },
      [&]() -> TVazStringType* {
        if (column_type == ctString || column_type == ctMemo)
          return new TVazAnsiStringType(column_type, nullable, max_length, collation_name, level);
        if (column_type == ctWideString || column_type == ctWideMemo)
          return new TVazWideStringType(column_type, nullable, max_length, collation_name, level);
        // Reached for a column type that is no string. FindOrMake caches nothing then and the
        // caller gets nullptr.
        return nullptr;
      },
      [memo](const TVazStringType& t) { return KeyOf(t, memo ? 0 : t.MaxLength()); });
}

const TVazStringType* TVazDataType::GetApproxStringType(int16_t column_type, bool nullable, int32_t max_length,
                                                        std::u16string_view collation_name, int16_t level) {
  // Rounds up to a multiple of step, leaving exact multiples alone: with step 100, 250 gives (249
  // / 100 + 1) * 100 = 300 and 200 gives 200.
  const auto round_up = [](int32_t n, int32_t step) { return ((n - 1) / step + 1) * step; };
  int32_t length;
  // Coarser steps for longer strings keep the number of distinct cached types small. Zero also
  // lands here and becomes 10, so unlike in GetStringType it does not mean unbounded.
  if (max_length <= 10)
    length = 10;
  else if (max_length <= 100)
    length = round_up(max_length, 10);
  else if (max_length <= 1000)
    length = round_up(max_length, 100);
  else if (max_length <= 10000)
    length = round_up(max_length, 1000);
  else
    length = column_type == ctString ? kMaxAnsiStringLength : kMaxWideStringLength;
  return GetStringType(column_type, nullable, length, collation_name, level);
}

const TVazDataType* TVazDataType::GetBinaryType(int16_t column_type, bool nullable, int32_t max_size,
                                                int16_t level) {
  return FindOrMake<TVazBinaryType>(
      {column_type, level, nullable, 0},
      [&](const TVazBinaryType& t) {
        // A blob matches whatever its size, so the first one made for a nullability and level
        // serves later requests, with the size it was created with.
        return SameKey(t, column_type, nullable, level) && (column_type == ctBlob || t.MaxSize() == max_size);
      },
      [&]() -> TVazBinaryType* {
        if (column_type != ctBlob) return nullptr;
        return new TVazBinaryType(ctBlob, nullable, max_size, level);
      },
      [](const TVazBinaryType& t) { return KeyOf(t); });
}

const TVazEnumType* TVazDataType::GetEnumType(bool nullable, bool flags, const std::vector<TVazEnumItem>& items,
                                              int16_t level) {
  // The item list is too large for the key, so enumerations with equal flags share a list and
  // HasItems picks the right one. The type's name is left empty and takes no part in the match.
  return FindOrMake<TVazEnumType>(
      {ctEnum, level, nullable, flags ? 1 : 0},
      [&](const TVazEnumType& t) { return SameKey(t, ctEnum, nullable, level) && t.Flags() == flags && t.HasItems(items); },
      [&] { return new TVazEnumType(u"", nullable, flags, items, level); },
      [](const TVazEnumType& t) { return KeyOf(t, t.Flags() ? 1 : 0); });
}

const TVazEnumType* TVazDataType::GetEnumType(bool nullable, bool flags, std::u16string_view enum_names,
                                              char16_t separator, char16_t quote, int16_t level) {
  std::vector<TVazEnumItem> items;
  std::u16string name;
  int pos = 1;
  while (NextDelimitedItem(enum_names, separator, quote, name, pos))
    items.push_back(TVazEnumItem{name, static_cast<int32_t>(items.size() + 1)});
  return GetEnumType(nullable, flags, items, level);
}

const TVazDataType* TVazDataType::GetVariableType(const TVazDataType* data_type) {
  const int16_t ct = data_type->ColumnType();
  // Types other than memos are returned unchanged. A memo becomes the string type of the same
  // character width, with unbounded length and the same nullability, collation and level.
  if (ct != ctMemo && ct != ctWideMemo) return data_type;
  // The cast needs no check, because the factories make both memo kinds through GetStringType
  // alone.
  const auto* memo = static_cast<const TVazStringType*>(data_type);
  return GetStringType(ct == ctMemo ? ctString : ctWideString, memo->Nullable(), 0, memo->CollationName(),
                       memo->Level());
}

const TVazDataType* TVazDataType::GetRuzurAZDataType(int16_t column_type) {
  // Narrows the column types to a smaller set, all at level 6. The integer kinds listed merge into
  // a nullable ctInt64, an enumeration becomes a non-nullable ctByte, and a kind not listed, such
  // as ctGuid, gives nullptr.
  switch (column_type) {
    case ctString:
    case ctWideString:
      return GetStringType(column_type, true, kMaxWideStringLength, u"", 6);
    case ctInt16:
    case ctByte:
    case ctLongInt:
    case ctInt64:
      return GetDataType(ctInt64, true, 6);
    case ctFloat:
    case ctBoolean:
    case ctDate:
    case ctBlob:
    case ctTime:
    case ctDateTime:
      return GetDataType(column_type, true, 6);
    case ctEnum:
      return GetDataType(ctByte, false, 6);
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Two-type dispatch

bool TVazDataType::CanCompare(const TVazDataType* data_type1, const TVazDataType* data_type2) {
  // One willing side is enough, since Compare can swap the operands.
  return data_type1->CanCompareTo(data_type2) || data_type2->CanCompareTo(data_type1);
}

int TVazDataType::Compare(const TVazDataValue& value1, const TVazDataValue& value2, const TVazDataType* data_type1,
                          const TVazDataType* data_type2, TStrCmpOptions options) {
  if (data_type1->CanCompareTo(data_type2)) return data_type1->CompareTo(value1, value2, data_type2, options);
  const int r = data_type2->CompareTo(value2, value1, data_type1, options);
  // The operands were swapped for this call, so the result code is mirrored back: 1 becomes 3, 3
  // becomes 1 and 2 stays. Codes of zero or below pass through unchanged, as they do not depend on
  // the order.
  return r > 0 ? 4 - r : r;
}

bool TVazDataType::CanConvert(const TVazDataType* from_type, const TVazDataType* to_type, bool explicitly) {
  // Both sides are asked because a type may know how to produce another, or how to read it,
  // without the other type knowing about it.
  return from_type->CanConvertTo(to_type, explicitly) || to_type->CanConvertFrom(from_type, explicitly);
}

void TVazDataType::Convert(const TVazDataValue& from_value, TVazDataValue& to_value, const TVazDataType* from_type,
                           const TVazDataType* to_type, bool explicitly) {
  // The source type is asked whether it converts *from* the target type; the
  // engine has always decided this way, and callers depend on which side
  // converts.
  if (from_type->CanConvertFrom(to_type, explicitly))
    from_type->ConvertTo(from_value, to_value, to_type);
  else if (to_type->CanConvertFrom(from_type, explicitly))
    to_type->ConvertFrom(to_value, from_value, from_type);
  else
    RaiseTypeMismatch(from_type->RazName(), to_type->RazName());
}

void TVazDataType::Convert(TVazDataValue& value, const TVazDataType* from_type, const TVazDataType* to_type,
                           bool explicitly) {
  // Converting into a separate value leaves the original intact if the conversion throws.
  TVazDataValue fresh;
  try {
    Convert(value, fresh, from_type, to_type, explicitly);
  } catch (...) {
    // The failed conversion may have filled part of the new value, so its own type cleans it up
    // before the exception travels on.
    to_type->DoneValue(fresh);
    throw;
  }
  // The old contents are released by the type that wrote them, before the target type writes over
  // the same value. Swapping these two lines would make from_type clean up data in to_type's
  // format.
  from_type->DoneValue(value);
  to_type->CopyTo(fresh, value);
  to_type->DoneValue(fresh);
}

const TVazDataType* TVazDataType::GetSuperType(const TVazDataType* data_type1, const TVazDataType* data_type2) {
  // Combining the null type with another gives the nullable form of that other type. For two null
  // types this returns data_type2 itself, which already counts as nullable.
  if (IsNullType(data_type1)) return data_type2->GetNullableType(true);
  if (IsNullType(data_type2)) return data_type1->GetNullableType(true);
  if (const TVazDataType* t = data_type1->GetSuperType(data_type2)) return t;
  return data_type2->GetSuperType(data_type1);
}

const TVazDataType* TVazDataType::GetResultDataType(TVazDataBinaryOperator op, const TVazDataType* data_type1,
                                                    const TVazDataType* data_type2) {
  // Both calls pass the operands in their original order, so the type being asked may find itself
  // on either side. That matters for operators such as subtraction.
  if (const TVazDataType* t = data_type1->GetResultDataTypeWith(op, data_type1, data_type2)) return t;
  return data_type2->GetResultDataTypeWith(op, data_type1, data_type2);
}

void TVazDataType::Calculate(TVazDataBinaryOperator op, const TVazDataValue& data_value1,
                             const TVazDataValue& data_value2, TVazDataValue& result_value,
                             const TVazDataType* data_type1, const TVazDataType* data_type2,
                             const TVazDataType* result_type) {
  const TVazDataType* calculator = nullptr;
  // Asks in the same order as GetResultDataType, so the type that determined the result type is
  // also the one that calculates. With no answer from either side the calculation is refused with
  // an exception.
  if (data_type1->GetResultDataTypeWith(op, data_type1, data_type2))
    calculator = data_type1;
  else if (data_type2->GetResultDataTypeWith(op, data_type1, data_type2))
    calculator = data_type2;
  if (!calculator) throw Exception(std::string("Cannot perform this operation on these data types."));
  calculator->CalculateWith(op, data_value1, data_value2, result_value, data_type1, data_type2, result_type);
}

}  // namespace vaz
