/*
 * Implements the integer and floating-point column types: how their values are stored, tested for
 * null, compared, converted, printed, parsed and calculated with. The type objects describe a
 * layout and work on a TVazDataValue handed to them. Integer writes meet in SetInteger, which
 * tests the range before it touches the value, and reads in GetInteger; SetDouble and GetDouble do
 * this for floats, without a range test. For an expression, GetResultDataTypeWith picks the result
 * type first; CalculateWith then reads each operand through its own type and writes through the
 * result type. The getters do not test for null, so IsNull has to be asked before them.
 */
#include "engine/foundation/numeric_types.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/foundation/engine_utils.h"
#include "engine/foundation/field_codec.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "platform/os/decimal_digits.h"

namespace vaz {

namespace {

// Three-way order of two numbers as kCmpLess, kCmpEqual or kCmpGreater.
template <typename T>
int Order(T a, T b) {
  // Comparing rather than subtracting keeps far ends in order: INT64_MIN minus 1 would leave the
  // 64-bit range.
  return a < b ? kCmpLess : (a > b ? kCmpGreater : kCmpEqual);
}

// 64-bit sums, differences and products. One that leaves the 64-bit range
// raises EIntOverflow (which an expression reports as its range error 43)
// instead of wrapping around into a wrong number.
int64_t CheckedAdd(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}
int64_t CheckedSub(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}
int64_t CheckedMul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

// Quotient truncated toward zero and remainder with the sign of a. The one
// quotient that does not fit, INT64_MIN div -1, overflows; its remainder
// is 0.
int64_t CheckedDiv(int64_t a, int64_t b) {
  if (b == 0) throw EDivByZero();
  // INT64_MIN / -1 is undefined in C++, so a divisor of -1 becomes a checked negation, which
  // raises for that one number and is exact for the others.
  if (b == -1) return CheckedSub(0, a);
  return a / b;
}
int64_t CheckedMod(int64_t a, int64_t b) {
  if (b == 0) throw EDivByZero();
  // The remainder by -1 is 0 for any number, and INT64_MIN % -1 must not be evaluated because it
  // is undefined as well.
  if (b == -1) return 0;
  return a % b;
}

// Each value is asked through its own type, since the two may mark null in different ways.
bool EitherNull(const TVazDataValue& v1, const TVazDataValue& v2, const TVazDataType* t1, const TVazDataType* t2) {
  return t1->IsNull(v1) || t2->IsNull(v2);
}

// The operators div, mod, and, or are left out; the float type uses this test to refuse them.
bool IsArithmetic(TVazDataBinaryOperator op) {
  return op == dboPlus || op == dboMinus || op == dboMultiply || op == dboDivide;
}

}  // namespace

// ---------------------------------------------------------------------------
// Numeric base

bool TVazNumericType::GetHasNullByte() const { return Nullable() && TypeHasNullByte(ColumnType(), Level()); }

// The type that takes the other without an explicit conversion wins. This type is tried first, so
// it is kept when both directions would do; null means that neither does.
const TVazDataType* TVazNumericType::GetSuperType(const TVazDataType* other_type) const {
  if (!IsNumericType(other_type)) return nullptr;
  if (CanConvert(other_type, this, false)) return this;
  if (CanConvert(this, other_type, false)) return other_type;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Integers

namespace {

// The default of 0 covers Byte and Boolean but also record ids, links and blobs: these take four
// bytes, yet refuse negative numbers.
int64_t IntegerMinimum(int16_t column_type) {
  switch (column_type) {
    case ctInt16:
      return INT16_MIN;
    case ctLongInt:
      return INT32_MIN;
    case ctInt64:
      return INT64_MIN;
    default:
      return 0;
  }
}

// The default serves the four-byte types, so a record id or link runs from 0 to 2147483647.
int64_t IntegerMaximum(int16_t column_type) {
  switch (column_type) {
    case ctInt16:
      return INT16_MAX;
    case ctByte:
      return UINT8_MAX;
    case ctBoolean:
      return 1;
    case ctInt64:
      return INT64_MAX;
    default:
      return INT32_MAX;
  }
}

int16_t IntegerWidth(int16_t column_type) {
  switch (column_type) {
    case ctInt16:
      return 2;
    case ctByte:
    case ctBoolean:
      return 1;
    case ctInt64:
      return 8;
    default:
      return 4;
  }
}

}  // namespace

// Members are initialized in the order of their declaration, so FHasNullByte must be declared
// ahead of FDataSize, and FStored behind both, because MakeStoredNumber reads them. A nullable
// SmallInt with a null byte takes 2 + 1 = 3 bytes.
TVazIntegerType::TVazIntegerType(int16_t column_type, bool nullable, int16_t level)
    : TVazNumericType(column_type, nullable, level),
      FHasNullByte(nullable && TypeHasNullByte(column_type, level)),
      FDataSize(static_cast<int16_t>(IntegerWidth(column_type) + (FHasNullByte ? 1 : 0))),
      FMinimum(IntegerMinimum(column_type)),
      FMaximum(IntegerMaximum(column_type)),
      FStored(MakeStoredNumber()) {}

// A strict order: false for equal types, and false both ways among record id, link and Integer.
// GetResultDataTypeWith relies on this when it passes the work to the bigger type, since two types
// that each called the other bigger would recurse without end.
bool TVazIntegerType::IsBigger(const TVazDataType* integer_type) const {
  const int16_t other = integer_type->ColumnType();
  const bool small = other == ctByte || other == ctBoolean;
  switch (ColumnType()) {
    case ctInt16:
      return small;
    case ctByte:
      return other == ctBoolean;
    case ctRecordId:
    case ctLink:
    case ctLongInt:
      return small || other == ctInt16;
    case ctInt64:
      return small || other == ctInt16 || other == ctLongInt;
    default:
      return false;
  }
}

std::u16string TVazIntegerType::GetSqlName() const {
  switch (ColumnType()) {
    case ctInt16:
      return u"SmallInt";
    case ctByte:
      return u"Byte";
    case ctBoolean:
      return u"Boolean";
    case ctRecordId:
      return u"RecordId";
    case ctLink:
      return u"Link";
    case ctBlob:
      return u"Blob";
    case ctInt64:
      return u"BigInt";
    default:
      return u"Integer";
  }
}

std::u16string TVazIntegerType::GetRazName() const { return u"Integer"; }

void TVazIntegerType::GetDefault(TVazDataValue& value) const { SetInteger(value, 0); }
void TVazIntegerType::GetMaximum(TVazDataValue& value) const { SetInteger(value, Maximum()); }

// From level 4 on, a nullable type counts null as its least value, below the lowest number.
void TVazIntegerType::GetMinimum(TVazDataValue& value) const {
  if (Nullable() && Level() >= 4)
    SetNull(value);
  else
    SetInteger(value, Minimum());
}

int32_t TVazIntegerType::GetSize(const TVazDataValue&) const { return DataSize(); }

void TVazIntegerType::CopyTo(const TVazDataValue& value, TVazDataValue& other_value) const { other_value = value; }

void TVazIntegerType::SetReference(TVazDataValue& value, void* ref) const { StampReference(value, ColumnType(), ref); }

void TVazIntegerType::SetReference(TVazDataValue& value, const TVazDataValue& other_value,
                                   const TVazDataType* other_type) const {
  // The stamp names the column type of the referenced bytes, not that of this type, because
  // GetInteger chooses its read width by the value and not by the type object.
  StampReference(value, other_type->ColumnType(), BytesOf(other_value));
}

// No bits are cut off here, unlike in ConvertFrom: a BigInt of 70000 assigned to a SmallInt fails
// the range test of SetInteger with error 81.
void TVazIntegerType::Assign(TVazDataValue& value, const TVazDataValue& other_value,
                             const TVazDataType* other_type) const {
  if (!IsIntegerType(other_type)) RaiseTypeMismatch(other_type->RazName(), RazName());
  if (AssignEmptyOrNull(value, other_value, other_type)) return;
  SetInteger(value, other_type->GetInteger(other_value));
}

// The parts are the position of the null byte (-1 for none), the position of the number, its width
// without the null byte, and whether zero means null. A nullable Integer with a null byte has
// FDataSize 5 and width 4.
TVazIntegerType::TStoredNumber TVazIntegerType::MakeStoredNumber() const {
  const int32_t width = FDataSize - (FHasNullByte ? 1 : 0);
  if (!Nullable()) return {-1, NumberPos(), width, false};
  if (ZeroIsNull()) return {-1, NumberPos(), width, true};
  return {HasNullByte() ? NullBytePos() : -1, NumberPos(), width, false};
}

// Null shows in one of two ways: as the number 0 where ZeroIsNull holds, or as a null byte of 0.
// That byte comes first from level 6 on and last below it, so for a nullable Integer it is byte 0
// or byte 4.
bool TVazIntegerType::IsNull(const TVazDataValue& value) const {
  if (!Nullable()) return false;
  if (ZeroIsNull()) return GetInteger(value) == 0;
  return FHasNullByte && ValueBytes(value)[Level() >= 6 ? 0 : FDataSize - 1] == 0;
}

// With a null byte only that byte is cleared. The old number stays behind it, and GetInteger would
// still return it, so readers must ask IsNull first.
void TVazIntegerType::SetNull(TVazDataValue& value) const {
  if (!Nullable()) CheckNullable(SqlName());  // the name only for the error
  Stamp(value, ColumnType());
  uint8_t* bytes = ValueBytes(value);
  if (ZeroIsNull())
    TvwMemory::WriteInt32(bytes, 0, 0);
  else if (HasNullByte())
    bytes[NullBytePos()] = 0;
}

void TVazIntegerType::SetInteger(TVazDataValue& value, int64_t v) const {
  // The test comes before the stamp, so a refused number leaves the value as it was. Writing 300
  // to a Byte raises error 81 with the limits 0 and 255.
  if (v < FMinimum || v > FMaximum)
    throw EVazEngine(81, std::to_string(v), SqlName(), std::to_string(FMinimum), std::to_string(FMaximum));
  Stamp(value, ColumnType());
  uint8_t* bytes = ValueBytes(value);
  const int32_t size = FDataSize;
  const bool hnb = FHasNullByte;
  // The casts below lose nothing, as the range has been tested: a type without a case of its own
  // tops out at INT32_MAX.
  switch (ColumnType()) {
    case ctInt16:
      WriteInt16Field(bytes, 0, size, hnb, Level(), static_cast<int16_t>(v), false);
      break;
    case ctByte:
    case ctBoolean:
      WriteUInt8Field(bytes, 0, size, hnb, Level(), static_cast<uint8_t>(v), false);
      break;
    case ctInt64:
      WriteInt64Field(bytes, 0, size, hnb, Level(), v, false);
      break;
    default:
      WriteInt32Field(bytes, 0, size, hnb, Level(), static_cast<int32_t>(v), false);
      break;
  }
}

namespace {

// Widens the stored number to 64 bits, keeping the sign of the signed types. A column type that is
// no integer gives 0 without a byte being read.
int64_t NumberAt(const uint8_t* bytes, int32_t pos, int16_t column_type) {
  switch (column_type) {
    case ctInt16:
      return TvwMemory::ReadInt16(bytes, pos);
    case ctByte:
    case ctBoolean:
      return TvwMemory::ReadUInt8(bytes, pos);
    case ctRecordId:
    case ctLink:
    case ctBlob:
    case ctLongInt:
      return TvwMemory::ReadInt32(bytes, pos);
    case ctInt64:
      return TvwMemory::ReadInt64(bytes, pos);
    default:
      return 0;
  }
}

}  // namespace

// The width follows the column type of the value, so a value that refers to a narrower field is
// read correctly through a wider type. Null is not tested, because IsNull itself calls this where
// zero means null.
int64_t TVazIntegerType::GetInteger(const TVazDataValue& value) const {
  return NumberAt(ValueBytes(value), NumberPos(), BaseColumnType(value));
}

// A double holds integers exactly only up to 2^53, so 9007199254740993 comes out as
// 9007199254740992.
double TVazIntegerType::GetDouble(const TVazDataValue& value) const { return static_cast<double>(GetInteger(value)); }

bool TVazIntegerType::CanCompareTo(const TVazDataType* other_type) const { return IsIntegerType(other_type); }

int TVazIntegerType::CompareTo(const TVazDataValue& value, const TVazDataValue& other_value,
                               const TVazDataType* other_type, TStrCmpOptions) const {
  // Two nulls do not compare as equal; kCmpNull is returned as soon as one side is null, and
  // callers have to handle it apart from the three orders.
  if (IsNull(value) || other_type->IsNull(other_value)) return kCmpNull;
  return Order(GetInteger(value), other_type->GetInteger(other_value));
}

// Without an explicit request a number may only go to an equally wide or wider type. Record id,
// link and Integer pass into one another because they share the four-byte form; a negative Integer
// bound for a record id is still stopped later by SetInteger.
bool TVazIntegerType::CanConvertFrom(const TVazDataType* other_type, bool explicitly) const {
  if (IsNullType(other_type)) return true;
  if (!IsIntegerType(other_type)) return TVazDataType::CanConvertFrom(other_type, explicitly);
  if (explicitly) return true;
  const int16_t from = other_type->ColumnType();
  const bool small = from == ctByte || from == ctBoolean;
  switch (ColumnType()) {
    case ctInt16:
      return small || from == ctInt16;
    case ctByte:
      return small;
    case ctBoolean:
      return from == ctBoolean;
    case ctRecordId:
    case ctLink:
    case ctLongInt:
      return small || from == ctInt16 || from == ctRecordId || from == ctLink || from == ctLongInt;
    case ctInt64:
      return small || from == ctInt16 || from == ctRecordId || from == ctLink || from == ctLongInt ||
             from == ctInt64;
    default:
      return false;
  }
}

bool TVazIntegerType::CanConvertTo(const TVazDataType* other_type, bool explicitly) const {
  // The target decides, so the rules for a pair of integer types stand in CanConvertFrom alone.
  if (IsIntegerType(other_type)) return other_type->CanConvertFrom(this, explicitly);
  return TVazDataType::CanConvertTo(other_type, explicitly);
}

void TVazIntegerType::ConvertFrom(TVazDataValue& value, const TVazDataValue& other_value,
                                  const TVazDataType* other_type) const {
  const bool from_float = IsFloatType(other_type);
  if (!from_float && !IsIntegerType(other_type) && !IsNullType(other_type)) {
    TVazDataType::ConvertFrom(value, other_value, other_type);
    return;
  }
  if (other_type->IsNull(other_value)) {
    // What a null source becomes is left to SetNullOrDefault, so that a target that cannot be null
    // is served too.
    SetNullOrDefault(value);
    return;
  }
  int64_t v = from_float ? RoundToInt64(other_type->GetDouble(other_value)) : other_type->GetInteger(other_value);
  // Narrowing keeps the low bits; the range test of SetInteger still applies.
  switch (ColumnType()) {
    case ctInt16:
      // For example, 70000 becomes 70000 - 65536 = 4464, and 40000 becomes -25536.
      v = static_cast<int16_t>(static_cast<uint16_t>(v));
      break;
    case ctByte:
      v = static_cast<uint8_t>(v);
      break;
    case ctBoolean:
      // Boolean does not keep the low bits, since an even number would then turn into False.
      v = v != 0 ? 1 : 0;
      break;
    case ctRecordId:
    case ctLink:
    case ctLongInt:
      // 4294967295 becomes -1 here. An Integer accepts that, while a record id or link refuses it
      // with error 81, its minimum being 0.
      v = static_cast<int32_t>(static_cast<uint32_t>(v));
      break;
    default:
      break;
  }
  // For a conversion in place the number is already in v, so the value can be reset before it
  // takes on the new type. A reset any earlier would destroy the source.
  if (&value == &other_value) InitValue(value);
  SetInteger(value, v);
}

void TVazIntegerType::ConvertTo(const TVazDataValue& value, TVazDataValue& other_value,
                                const TVazDataType* other_type) const {
  if (IsNull(value)) {
    other_type->SetNullOrDefault(other_value);
  } else if (IsFloatType(other_type)) {
    other_type->SetInteger(other_value, GetInteger(value));
  } else if (IsStringType(other_type)) {
    std::u16string text;
    ConvertToString(value, text);
    other_type->SetWideString(other_value, text);
  } else if (IsIntegerType(other_type)) {
    // Handing the work to the target applies its narrowing, so a conversion gives the same number
    // from either side.
    other_type->ConvertFrom(other_value, value, this);
  } else {
    TVazDataType::ConvertTo(value, other_value, other_type);
  }
}

// Null becomes the empty text, which ConvertFromString turns back into null.
void TVazIntegerType::ConvertToString(const TVazDataValue& value, std::u16string& text) const {
  if (IsNull(value))
    text.clear();
  else if (ColumnType() == ctBoolean)
    text = GetInteger(value) != 0 ? u"True" : u"False";
  else
    DecimalText(GetInteger(value), text);
}

// Works on the stored bytes without building a TVazDataValue. Boolean goes to the base class
// because its text is a word and not digits. When ReadStored gives no number, the text is emptied
// and the result is false.
bool TVazIntegerType::StoredToText(const uint8_t* stored, std::u16string& text) const {
  if (ColumnType() == ctBoolean) return TVazDataType::StoredToText(stored, text);
  int64_t number = 0;
  if (!ReadStored(stored, number)) {
    text.clear();
    return false;
  }
  DecimalText(number, text);
  return true;
}

void TVazIntegerType::DecimalText(int64_t number, std::u16string& text) {
  // The digits are written into the text from the last one back, from the
  // magnitude in unsigned arithmetic (the least number has no positive
  // counterpart). The text keeps its room for the next value of a column,
  // and its length where that stays.
  uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  const int digits = plat::os::DecimalLength(magnitude);
  const size_t length = static_cast<size_t>(digits) + (number < 0 ? 1 : 0);
  if (text.size() != length) text.resize(length);
  char16_t* const end = text.data() + length;
  char16_t* at = nullptr;
  // A magnitude of 32 bits is divided in 32-bit arithmetic, the cheaper.
  if (magnitude <= UINT32_MAX) {
    auto narrow = static_cast<uint32_t>(magnitude);
    at = plat::os::PutDigitsBefore(end, narrow, digits);
  } else {
    at = plat::os::PutDigitsBefore(end, magnitude, digits);
  }
  // PutDigitsBefore returns the place of the first digit, which leaves exactly one slot for the
  // sign. For -120 the length is 4: the digits fill places 1 to 3 and the sign goes to place 0.
  if (number < 0) *--at = u'-';
}

void TVazIntegerType::ConvertFromString(TVazDataValue& value, std::u16string_view text) const {
  if (text.empty()) {
    // An empty text means null, so for a type that is not nullable it ends in the error of
    // CheckNullable rather than in 0.
    SetNull(value);
    return;
  }
  if (ColumnType() == ctBoolean) {
    // Compared under the collation, so "TRUE" is accepted as well; digits such as "1" are not.
    if (CollateCompareText(text, u"True") == 0)
      SetInteger(value, 1);
    else if (CollateCompareText(text, u"False") == 0)
      SetInteger(value, 0);
    else
      throw EVazEngine(81, u"Boolean", u"0..1");
    return;
  }
  int64_t v;
  // Two errors are possible: text that is no number raises EConvertError here, while a number
  // beyond the type, such as "70000" for a SmallInt, raises error 81 in SetInteger.
  if (!TryStrToInt64W(text, v))
    throw EConvertError(u"'" + std::u16string(text) + u"' is not a valid integer value");
  SetInteger(value, v);
}

const TVazDataType* TVazIntegerType::GetResultDataType(TVazDataUnaryOperator op) const {
  if (op != duoMinus) return nullptr;
  // A Byte has no negative numbers, so its negation needs the next signed type: -255 fits a
  // SmallInt. The other types keep their own, and negating a SmallInt of -32768 then fails the
  // range test.
  if (ColumnType() == ctByte) return GetDataType(ctInt16, Nullable(), Level());
  return this;
}

const TVazDataType* TVazIntegerType::GetResultDataTypeWith(TVazDataBinaryOperator op,
                                                           const TVazDataType* data_type1,
                                                           const TVazDataType* data_type2) const {
  if (!IsIntegerType(data_type1) || !IsIntegerType(data_type2)) return nullptr;
  const auto* other = static_cast<const TVazIntegerType*>(this == data_type1 ? data_type2 : data_type1);
  // The bigger operand type decides, whichever one was asked. For SmallInt plus Integer the call
  // moves on to Integer and gives BigInt; there the test is false, so it is passed on only once.
  if (other->IsBigger(this)) return other->GetResultDataTypeWith(op, data_type1, data_type2);
  const bool nullable = data_type1->Nullable() || data_type2->Nullable();
  const int16_t ct = ColumnType();
  const bool wide = ct == ctRecordId || ct == ctLink || ct == ctLongInt;
  int16_t result = ct;
  switch (op) {
    case dboPlus:
    case dboMinus:
    case dboMultiply:
      if (ct == ctBoolean) return nullptr;
      // The result is widened to hold the extremes: 255 + 255 = 510 fits a SmallInt, but 255 * 255
      // = 65025 needs an Integer. For SmallInt, 32767 * 32767 = 1073676289 still fits an Integer.
      // BigInt has nothing wider, so its overflow is left to the checked helpers.
      if (ct == ctByte)
        result = op == dboMultiply ? ctLongInt : ctInt16;
      else if (ct == ctInt16)
        result = ctLongInt;
      else
        result = ctInt64;
      break;
    case dboDivide:
      result = ctFloat;
      break;
    default:
      // Div, mod, and, or cannot outgrow their operands in the same way, so the type is kept,
      // except that a record id or link turns into a plain Integer.
      if (wide) result = ctLongInt;
      break;
  }
  return GetDataType(result, nullable, Level());
}

void TVazIntegerType::CalculateWith(TVazDataBinaryOperator op, const TVazDataValue& data_value1,
                                    const TVazDataValue& data_value2, TVazDataValue& result_value,
                                    const TVazDataType* data_type1, const TVazDataType* data_type2,
                                    const TVazDataType* result_type) const {
  // Null is tested ahead of the divisor, so a null divided by zero is null and not an error.
  if (EitherNull(data_value1, data_value2, data_type1, data_type2)) {
    result_type->SetNull(result_value);
    return;
  }
  if (op == dboDivide) {
    // A zero divisor is refused as the float division refuses it, not
    // turned into an infinity.
    const double divisor = data_type2->GetDouble(data_value2);
    if (divisor == 0) throw EVazEngine(178);
    result_type->SetDouble(result_value, data_type1->GetDouble(data_value1) / divisor);
    return;
  }
  // Both operands are widened to 64 bits first, so narrow types cannot overflow on the way: 200 *
  // 200 of two Bytes is 40000. Whether the outcome fits is decided by SetInteger of the result
  // type.
  const int64_t a = data_type1->GetInteger(data_value1);
  const int64_t b = data_type2->GetInteger(data_value2);
  int64_t r = 0;
  switch (op) {
    case dboPlus:
      r = CheckedAdd(a, b);
      break;
    case dboMinus:
      r = CheckedSub(a, b);
      break;
    case dboMultiply:
      r = CheckedMul(a, b);
      break;
    case dboDiv:
      r = CheckedDiv(a, b);
      break;
    case dboMod:
      r = CheckedMod(a, b);
      break;
    case dboAnd:
      r = a & b;
      break;
    case dboOr:
      r = a | b;
      break;
    default:
      RaiseOperationNotSupported();
  }
  result_type->SetInteger(result_value, r);
}

void TVazIntegerType::CalculateWith(TVazDataUnaryOperator op, TVazDataValue& this_value,
                                    const TVazDataValue& argument, const TVazDataType* argument_type) const {
  // The operator is refused before the null test, so an unsupported one raises even for a null
  // argument.
  if (op != duoMinus && op != duoNot && op != duoInc) RaiseOperationNotSupported();
  if (argument_type->IsNull(argument)) {
    SetNull(this_value);
    return;
  }
  // Negation and increment are checked at 64 bits, and SetInteger then tests the range of this
  // type: 32767 + 1 raises error 81 for a SmallInt, while the largest BigInt raises EIntOverflow.
  // duoNot flips the bits, so 5 becomes -6.
  const int64_t a = argument_type->GetInteger(argument);
  if (op == duoMinus)
    SetInteger(this_value, CheckedSub(0, a));
  else if (op == duoNot)
    SetInteger(this_value, ~a);
  else
    SetInteger(this_value, CheckedAdd(a, 1));
}

// ---------------------------------------------------------------------------
// Floats

TVazFloatType::TVazFloatType(int16_t column_type, bool nullable, int16_t scale, int16_t level)
    : TVazNumericType(column_type, nullable, level), FPrecision(15), FScale(scale) {}

// A nullable double has its extra null byte at any level, unlike the integers, where this depends
// on level and column type too.
int16_t TVazFloatType::GetDataSize() const { return Nullable() ? 9 : 8; }
bool TVazFloatType::GetHasNullByte() const { return Nullable(); }
std::u16string TVazFloatType::GetSqlName() const { return u"DOUBLE"; }
std::u16string TVazFloatType::GetRazName() const { return u"Real"; }

// The scale is passed along, so the sibling type differs in nullability alone.
const TVazDataType* TVazFloatType::GetNullableType(bool nullable) const {
  if (nullable == Nullable()) return this;
  return GetFloatType(ColumnType(), nullable, FScale, Level());
}

const TVazDataType* TVazFloatType::GetLevelType(int16_t level) const {
  if (level == Level()) return this;
  return GetFloatType(ColumnType(), Nullable(), FScale, level);
}

void TVazFloatType::GetDefault(TVazDataValue& value) const { SetDouble(value, 0.0); }
// The limits of 1e16 either way are nominal: SetDouble does not test against them, as SetInteger
// does with its own.
void TVazFloatType::GetMaximum(TVazDataValue& value) const { SetDouble(value, 1e16); }

void TVazFloatType::GetMinimum(TVazDataValue& value) const {
  if (Nullable() && Level() >= 4)
    SetNull(value);
  else
    SetDouble(value, -1e16);
}

int32_t TVazFloatType::GetSize(const TVazDataValue&) const { return DataSize(); }

void TVazFloatType::CopyTo(const TVazDataValue& value, TVazDataValue& other_value) const { other_value = value; }

void TVazFloatType::SetReference(TVazDataValue& value, void* ref) const { StampReference(value, ColumnType(), ref); }

// The other type is ignored and the bytes are stamped as this type. They must therefore already
// hold a double laid out as this type expects, because GetDouble reads them at its own number
// position.
void TVazFloatType::SetReference(TVazDataValue& value, const TVazDataValue& other_value,
                                 const TVazDataType*) const {
  StampReference(value, ColumnType(), BytesOf(other_value));
}

// There is no test of the source type; it only has to answer GetDouble. A BigInt beyond 2^53 may
// lose its last digits.
void TVazFloatType::Assign(TVazDataValue& value, const TVazDataValue& other_value,
                           const TVazDataType* other_type) const {
  if (AssignEmptyOrNull(value, other_value, other_type)) return;
  SetDouble(value, other_type->GetDouble(other_value));
}

bool TVazFloatType::IsNull(const TVazDataValue& value) const {
  return Nullable() && ValueBytes(value)[NullBytePos()] == 0;
}

void TVazFloatType::SetNull(TVazDataValue& value) const {
  CheckNullable(u"DOUBLE");
  Stamp(value, ColumnType());
  ValueBytes(value)[NullBytePos()] = 0;
}

void TVazFloatType::SetInteger(TVazDataValue& value, int64_t v) const { SetDouble(value, static_cast<double>(v)); }

void TVazFloatType::SetDouble(TVazDataValue& value, double v) const {
  Stamp(value, ColumnType());
  WriteDoubleField(ValueBytes(value), 0, DataSize(), Nullable(), Level(), v, false);
}

double TVazFloatType::GetDouble(const TVazDataValue& value) const {
  return TvwMemory::ReadDouble(ValueBytes(value), NumberPos());
}

bool TVazFloatType::CanCompareTo(const TVazDataType* other_type) const {
  return IsNullType(other_type) || IsIntegerType(other_type) || IsFloatType(other_type);
}

int TVazFloatType::CompareTo(const TVazDataValue& value, const TVazDataValue& other_value,
                             const TVazDataType* other_type, TStrCmpOptions) const {
  if (IsNull(value) || other_type->IsNull(other_value)) return kCmpNull;
  const double x = GetDouble(value);
  const double y = other_type->GetDouble(other_value);
  // SameFloat has the first word, so numbers it takes for the same at precision 15 are equal even
  // when one is slightly larger.
  if (SameFloat(FPrecision, y, x)) return kCmpEqual;
  // The sides are turned round: y is the other value, so y > x means that this value is the
  // lesser.
  if (y > x) return kCmpLess;
  // Written as a negation so that NaN, for which all orderings are false, also ends here and
  // counts as greater once SameFloat has not settled it.
  if (!(y >= x)) return kCmpGreater;
  return kCmpEqual;
}

bool TVazFloatType::CanConvertFrom(const TVazDataType* other_type, bool explicitly) const {
  return IsNumericType(other_type) || TVazDataType::CanConvertFrom(other_type, explicitly);
}

bool TVazFloatType::CanConvertTo(const TVazDataType* other_type, bool explicitly) const {
  if (IsFloatType(other_type)) return true;
  // Any number goes to a float without an explicit request, but here the way back to an integer
  // needs one, as the fraction would be rounded away.
  if (explicitly && IsNumericType(other_type)) return true;
  return TVazDataType::CanConvertTo(other_type, explicitly);
}

void TVazFloatType::ConvertFrom(TVazDataValue& value, const TVazDataValue& other_value,
                                const TVazDataType* other_type) const {
  if (other_type->IsNull(other_value)) {
    SetNullOrDefault(value);
    return;
  }
  switch (other_type->ColumnType()) {
    case ctFloat:
      Assign(value, other_value, other_type);
      break;
    case ctInt16:
    case ctByte:
    case ctBoolean:
    case ctRecordId:
    case ctLink:
    case ctLongInt:
      SetInteger(value, other_type->GetInteger(other_value));
      break;
    case ctInt64:
      try {
        SetInteger(value, other_type->GetInteger(other_value));
      } catch (const EVazEngine&) {
        SetNullOrDefault(value);
      }
      break;
    default:
      TVazDataType::ConvertFrom(value, other_value, other_type);
      break;
  }
}

void TVazFloatType::ConvertTo(const TVazDataValue& value, TVazDataValue& other_value,
                              const TVazDataType* other_type) const {
  if (IsNull(value)) {
    other_type->SetNullOrDefault(other_value);
  } else if (other_type->ColumnType() == ColumnType()) {
    other_type->Assign(other_value, value, this);
  } else if (other_type->ColumnType() == ctBoolean) {
    other_type->SetInteger(other_value, RoundToInt64(GetDouble(value)) != 0 ? 1 : 0);
  } else if (IsIntegerType(other_type)) {
    // The rounded number goes to SetInteger uncut: 70000.0 for a SmallInt raises error 81 here,
    // whereas ConvertFrom of the integer type keeps the low bits and stores 4464.
    other_type->SetInteger(other_value, RoundToInt64(GetDouble(value)));
  } else {
    TVazDataType::ConvertTo(value, other_value, other_type);
  }
}

void TVazFloatType::ConvertToString(const TVazDataValue& value, std::u16string& text) const {
  if (IsNull(value))
    text.clear();
  else
    text = FloatToStrInv(GetDouble(value));
}

// The empty text stands for null, as ConvertToString writes it, and raises if the type is not
// nullable.
void TVazFloatType::ConvertFromString(TVazDataValue& value, std::u16string_view text) const {
  if (text.empty())
    SetNull(value);
  else
    SetDouble(value, StrToFloatInv(text));
}

const TVazDataType* TVazFloatType::GetResultDataTypeWith(TVazDataBinaryOperator op, const TVazDataType* data_type1,
                                                         const TVazDataType* data_type2) const {
  // A float with any numeric operand stays this float type. For div, mod and the bit operators
  // there is no result type.
  if (IsArithmetic(op) && IsNumericType(data_type1) && IsNumericType(data_type2)) return this;
  return nullptr;
}

void TVazFloatType::CalculateWith(TVazDataBinaryOperator op, const TVazDataValue& data_value1,
                                  const TVazDataValue& data_value2, TVazDataValue& result_value,
                                  const TVazDataType* data_type1, const TVazDataType* data_type2,
                                  const TVazDataType* result_type) const {
  // The operator is tested before null, so an unsupported one raises even when an operand is null;
  // the integer version tests null first.
  if (!IsArithmetic(op)) RaiseOperationNotSupported();
  if (EitherNull(data_value1, data_value2, data_type1, data_type2)) {
    result_type->SetNull(result_value);
    return;
  }
  const double a = data_type1->GetDouble(data_value1);
  const double b = data_type2->GetDouble(data_value2);
  double r;
  switch (op) {
    case dboPlus:
      r = a + b;
      break;
    case dboMinus:
      r = a - b;
      break;
    case dboMultiply:
      r = a * b;
      break;
    default:
      // Only division can reach the default, as the test at the top admits just four operators.
      // Both a zero and a NaN divisor raise error 178, so no infinity or NaN arises from them.
      if (b == 0 || std::isnan(b)) throw EVazEngine(178);
      r = a / b;
      break;
  }
  result_type->SetDouble(result_value, r);
}

void TVazFloatType::CalculateWith(TVazDataUnaryOperator, TVazDataValue& this_value, const TVazDataValue& argument,
                                  const TVazDataType* argument_type) const {
  if (!argument_type->IsNull(argument)) SetDouble(this_value, -argument_type->GetDouble(argument));
}

}  // namespace vaz
