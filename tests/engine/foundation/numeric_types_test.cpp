/*
 * Checks the integer and float types of the engine: how a value and its null mark lie in memory,
 * which numbers a type accepts, and how values are converted, printed, compared and calculated
 * with. A test pairs a type object with a value in a Held, sets the value through the type and
 * reads it back the same way. Binary operators take two steps: the dispatch first picks a result
 * type from the operand types, then calculates into a value made for that type. Errors appear
 * either as numbered engine errors or as exception classes of their own, and the tests tell these
 * apart.
 */
#include "engine/foundation/numeric_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/string_types.h"
#include "engine/foundation/utf_text.h"
#include "tests/engine/foundation/data_value_holder.h"

namespace vaz {
namespace {

using testing_support::EngineErrorOf;
using testing_support::Held;
using testing_support::MessageOf;

// Tests compare the returned pointers directly, which relies on the same arguments giving the same
// type object.
const TVazDataType* T(int16_t ct, bool nullable = false, int16_t level = 6) {
  return TVazDataType::GetDataType(ct, nullable, level);
}

TEST(IntegerType, NullableInt16LayoutFollowsTheLevel) {
  Held a(T(ctInt16, true, 6));
  a.t->SetInteger(a.v, 0x0102);
  EXPECT_EQ(a.t->DataSize(), 3);
  // At level 6 the null byte comes before the number and at level 5 after it; 1 means that a value
  // is present. The number is little-endian in both, 0x02 before 0x01.
  EXPECT_EQ(a.v.Data[0], 1);
  EXPECT_EQ(a.v.Data[1], 0x02);
  EXPECT_EQ(a.v.Data[2], 0x01);
  Held b(T(ctInt16, true, 5));
  b.t->SetInteger(b.v, 0x0102);
  EXPECT_EQ(b.v.Data[0], 0x02);
  EXPECT_EQ(b.v.Data[1], 0x01);
  EXPECT_EQ(b.v.Data[2], 1);
  // Only the mark changes, so code must ask IsNull before it trusts the number.
  b.t->SetNull(b.v);
  EXPECT_TRUE(b.t->IsNull(b.v));
  EXPECT_EQ(b.t->GetInteger(b.v), 0x0102);  // the number stays
}

// Every integer type's size, range and null marking, at the levels whose
// layouts differ: the number's width, plus a null byte for a nullable type
// unless it marks null by 0; the greatest and least numbers go in and come
// out, and a null stays null.
TEST(IntegerType, SizesRangesAndNullsOfEveryType) {
  struct Case {
    int16_t ct;
    int16_t width;
    int64_t least, greatest;
    bool zero_is_null;
  };
  const Case cases[] = {
      {ctInt16, 2, INT16_MIN, INT16_MAX, false}, {ctByte, 1, 0, UINT8_MAX, false},
      {ctBoolean, 1, 0, 1, false},               {ctLongInt, 4, INT32_MIN, INT32_MAX, false},
      {ctInt64, 8, INT64_MIN, INT64_MAX, false}, {ctRecordId, 4, 0, INT32_MAX, true},
      {ctLink, 4, 0, INT32_MAX, true},
  };
  for (const Case& c : cases)
    for (const bool nullable : {false, true})
      for (const int16_t level : {int16_t{4}, int16_t{5}, int16_t{6}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.ct << (nullable ? " nullable" : "") << " level " << level);
        const auto* type = dynamic_cast<const TVazIntegerType*>(T(c.ct, nullable, level));
        ASSERT_NE(type, nullptr);
        // Record ids and links take four bytes even when nullable, because 0 is their null and no
        // extra byte is needed.
        const bool null_byte = nullable && c.ct != ctRecordId && !c.zero_is_null;
        EXPECT_EQ(type->HasNullByte(), null_byte);
        EXPECT_EQ(type->DataSize(), c.width + (null_byte ? 1 : 0));
        EXPECT_EQ(type->Minimum(), c.least);
        EXPECT_EQ(type->Maximum(), c.greatest);
        for (const int64_t n : {c.least, c.greatest}) {
          Held value(type);
          type->SetInteger(value.v, n);
          EXPECT_EQ(type->GetInteger(value.v), n);
          // For these types the least number is 0, so storing it in a nullable one makes a null,
          // while in a type that is not nullable it remains a plain 0.
          EXPECT_EQ(type->IsNull(value.v), c.zero_is_null && nullable && n == 0);
        }
        // For the 64-bit type the greatest number plus 1 would itself overflow in C++, so there is
        // no such number to try.
        if (c.greatest < INT64_MAX) {
          Held value(type);
          EXPECT_EQ(EngineErrorOf([&] { type->SetInteger(value.v, c.greatest + 1); }), 81);
        }
        if (!nullable || c.ct == ctRecordId) continue;
        Held value(type);
        type->SetInteger(value.v, 1);
        type->SetNull(value.v);
        EXPECT_TRUE(type->IsNull(value.v));
      }
}

// A number read from its stored bytes (as a row read as text reads it) is
// the number and null mark of the value written there, for every integer
// type at the levels whose layouts differ; its text is its decimal digits,
// empty for a null.
TEST(IntegerType, StoredNumbersReadAsTheirValues) {
  struct Case {
    int16_t ct;
    std::vector<int64_t> numbers;
  };
  const Case cases[] = {
      {ctInt16, {INT16_MIN, -1, 0, 1, INT16_MAX}},
      {ctByte, {0, 1, 0x80, UINT8_MAX}},
      {ctLongInt, {INT32_MIN, -1, 0, 1, 0x01020304, INT32_MAX}},
      {ctInt64, {INT64_MIN, -1, 0, 1, INT64_C(0x0102030405060708), INT64_MAX}},
      {ctRecordId, {0, 1, INT32_MAX}},
      {ctLink, {0, 1, INT32_MAX}},
  };
  for (const Case& c : cases)
    for (const bool nullable : {false, true})
      for (const int16_t level : {int16_t{4}, int16_t{5}, int16_t{6}}) {
        const auto* type = dynamic_cast<const TVazIntegerType*>(T(c.ct, nullable, level));
        ASSERT_NE(type, nullptr);
        for (const int64_t n : c.numbers) {
          SCOPED_TRACE(testing::Message() << "type " << c.ct << (nullable ? " nullable" : "") << " level " << level
                                          << " number " << n);
          // The field lies behind other bytes, and bytes of its own are not 0.
          uint8_t record[12];
          // The widest field is 8 bytes plus a null byte, which from offset 3 just fills the 12
          // bytes. The filler also exposes a reader that takes neighbouring bytes into the number.
          std::memset(record, 0xA5, sizeof record);
          Held value(type);
          // The value now refers to the record's own bytes, so SetInteger writes there and the
          // stored form can be read without copying.
          type->SetReference(value.v, record + 3);
          type->SetInteger(value.v, n);
          // Starting from 7 shows that ReadStored fills in the number even when it reports a null,
          // as it does for a nullable link holding 0.
          int64_t read = 7;
          const bool there = type->ReadStored(record + 3, read);
          EXPECT_EQ(there, !type->IsNull(value.v));
          EXPECT_EQ(read, type->GetInteger(value.v));
          std::u16string text = u"before";
          EXPECT_EQ(type->StoredToText(record + 3, text), there);
          // The old text must go in both cases: digits replace it for a number, and a null empties
          // it.
          EXPECT_EQ(text, there ? Utf8ToUtf16(std::to_string(n)) : u"");
          if (!type->HasNullByte()) continue;
          type->SetNull(value.v);
          EXPECT_FALSE(type->ReadStored(record + 3, read));
          EXPECT_FALSE(type->StoredToText(record + 3, text));
          EXPECT_EQ(text, u"");
        }
      }
}

TEST(IntegerType, RangeErrorsNameValueTypeAndRange) {
  Held byte(T(ctByte));
  // Code and text are both checked here, so the exception is caught by hand. The cases below need
  // just one of the two and use the helpers.
  try {
    byte.t->SetInteger(byte.v, 300);
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 81);
    EXPECT_EQ(e.Message(), "Value 300 of type Byte exceeds the allowed range from 0 to 255");
  }
  Held boolean(T(ctBoolean));
  EXPECT_EQ(MessageOf([&] { boolean.t->SetInteger(boolean.v, 2); }),
            "Value 2 of type Boolean exceeds the allowed range from 0 to 1");
  Held id(T(ctRecordId));
  EXPECT_EQ(EngineErrorOf([&] { id.t->SetInteger(id.v, -1); }), 81);
  Held big(T(ctInt64));
  // The least 64-bit number is in range and must come back unchanged.
  big.t->SetInteger(big.v, INT64_MIN);
  EXPECT_EQ(big.t->GetInteger(big.v), INT64_MIN);
}

TEST(IntegerType, NullIntoNonNullableIsRefused) {
  Held a(T(ctLongInt));
  EXPECT_EQ(EngineErrorOf([&] { a.t->SetNull(a.v); }), 47);
  // An empty text stands for null, so it meets the same refusal as SetNull.
  EXPECT_EQ(EngineErrorOf([&] { a.t->ConvertFromString(a.v, u""); }), 47);
}

TEST(IntegerType, RecordIdAndLinkMarkNullByZero) {
  Held link(T(ctLink, true));
  EXPECT_EQ(link.t->DataSize(), 4);
  link.t->SetInteger(link.v, 5);
  EXPECT_FALSE(link.t->IsNull(link.v));
  // SetNull stores 0 in place of the 5, unlike in types with a null byte, where the old number
  // stays.
  link.t->SetNull(link.v);
  EXPECT_TRUE(link.t->IsNull(link.v));
  EXPECT_EQ(link.t->GetInteger(link.v), 0);
}

TEST(IntegerType, ConversionsNarrowWithoutRangeErrorAndRoundHalvesToEven) {
  struct Case {
    int16_t from;
    double number;  // for a float source
    int64_t integer;
    int16_t to;
    int64_t expected;
  };
  // A conversion keeps the low bits where SetInteger would raise error 81: 70000 - 65536 = 4464,
  // and -1 becomes 255 in one byte. Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives
  // 4. A Boolean made from 7 holds 1.
  const Case cases[] = {
      {ctLongInt, 0, 70000, ctInt16, 4464}, {ctInt64, 0, -1, ctByte, 255},  {ctFloat, 2.5, 0, ctLongInt, 2},
      {ctFloat, 3.5, 0, ctLongInt, 4},      {ctFloat, -2.5, 0, ctInt64, -2}, {ctInt16, 0, 7, ctBoolean, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
    Held from(T(c.from));
    if (c.from == ctFloat)
      from.t->SetDouble(from.v, c.number);
    else
      from.t->SetInteger(from.v, c.integer);
    Held to(T(c.to));
    to.t->ConvertFrom(to.v, from.v, from.t);
    EXPECT_EQ(to.t->GetInteger(to.v), c.expected);
  }
}

TEST(IntegerType, ConvertInPlaceReusesTheRecord) {
  Held a(T(ctLongInt));
  a.t->SetInteger(a.v, 70000);
  TVazDataType::Convert(a.v, T(ctLongInt), T(ctInt16), true);
  // Convert changes the value record but not the type kept beside it, so the test has to switch
  // that itself before reading.
  a.t = T(ctInt16);
  EXPECT_EQ(a.v.ColumnType, ctInt16);
  EXPECT_EQ(a.t->GetInteger(a.v), 4464);
}

TEST(IntegerType, Texts) {
  Held b(T(ctBoolean));
  b.t->ConvertFromString(b.v, u"true");
  EXPECT_EQ(b.t->GetInteger(b.v), 1);
  std::u16string text;
  b.t->ConvertToString(b.v, text);
  EXPECT_EQ(text, u"True");
  // An unknown Boolean word counts as a range error, 81, whereas a malformed number below raises
  // EConvertError.
  EXPECT_EQ(EngineErrorOf([&] { b.t->ConvertFromString(b.v, u"yes"); }), 81);
  Held i(T(ctInt64, true));
  i.t->ConvertFromString(i.v, u"-123");
  EXPECT_EQ(i.t->GetInteger(i.v), -123);
  EXPECT_THROW(i.t->ConvertFromString(i.v, u"12x"), EConvertError);
  i.t->ConvertFromString(i.v, u"");
  EXPECT_TRUE(i.t->IsNull(i.v));
  i.t->ConvertToString(i.v, text);
  EXPECT_EQ(text, u"");
  // Numbers of every size replace what the text held, longer or shorter.
  text = u"a text longer than any number";
  // The values lie where a digit routine can slip: where the number of digits changes, such as 9
  // and 10 or 99 and 100, and around 2^31 and 2^32. INT64_MIN is the hardest, because its positive
  // counterpart does not fit in 64 bits.
  for (const auto& [value, expected] : std::vector<std::pair<int64_t, std::u16string>>{
           {0, u"0"}, {-7, u"-7"}, {123456, u"123456"}, {INT64_MAX, u"9223372036854775807"},
           {INT64_MIN, u"-9223372036854775808"}, {42, u"42"}, {9, u"9"}, {10, u"10"}, {-1, u"-1"},
           {-10, u"-10"}, {1000000, u"1000000"}, {-2147483648LL, u"-2147483648"}, {99, u"99"}, {100, u"100"},
           {-100, u"-100"}, {999999999999999999LL, u"999999999999999999"},
           {1000000000000000000LL, u"1000000000000000000"}, {-1000000000000000000LL, u"-1000000000000000000"},
           {4294967295LL, u"4294967295"}, {4294967296LL, u"4294967296"}, {-4294967295LL, u"-4294967295"},
           {-4294967296LL, u"-4294967296"}, {2147483647, u"2147483647"}, {9999999999LL, u"9999999999"}}) {
    i.t->SetInteger(i.v, value);
    i.t->ConvertToString(i.v, text);
    EXPECT_EQ(text, expected) << value;
  }
}

TEST(IntegerType, ResultTypesOfBinaryOperators) {
  struct Case {
    TVazDataBinaryOperator op;
    int16_t a, b;
    int16_t expected;  // -2: none
  };
  // Sums and products get a wider type, so that 200 + 100 of two bytes fits a 16-bit result;
  // 64-bit operands stay at 64 bits. Remainder and bitwise "and" cannot grow and keep the width.
  // Division with "/" gives a float, and adding two Booleans has no result type.
  const Case cases[] = {
      {dboPlus, ctByte, ctByte, ctInt16},       {dboPlus, ctInt16, ctLongInt, ctInt64},
      {dboPlus, ctLongInt, ctInt16, ctInt64},   {dboMultiply, ctInt16, ctInt16, ctLongInt},
      {dboDiv, ctLongInt, ctInt64, ctInt64},    {dboPlus, ctBoolean, ctBoolean, -2},
      {dboDivide, ctInt16, ctInt16, ctFloat},   {dboMod, ctLongInt, ctLongInt, ctLongInt},
      {dboAnd, ctByte, ctByte, ctByte},         {dboMinus, ctInt64, ctInt64, ctInt64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.op) << " " << c.a << " " << c.b);
    const TVazDataType* r = TVazDataType::GetResultDataType(c.op, T(c.a), T(c.b));
    if (c.expected == -2) {
      EXPECT_EQ(r, nullptr);
    } else {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->ColumnType(), c.expected);
    }
  }
  // Nullable when either operand is.
  EXPECT_TRUE(TVazDataType::GetResultDataType(dboPlus, T(ctByte, true), T(ctByte))->Nullable());
}

// Calculates a op b through the dispatch with the result type it picks.
int64_t IntCalc(TVazDataBinaryOperator op, int16_t ct, int64_t a, int64_t b) {
  // Both operands share the type ct and must lie in its range, or SetInteger raises before
  // anything is calculated.
  Held x(T(ct)), y(T(ct));
  x.t->SetInteger(x.v, a);
  y.t->SetInteger(y.v, b);
  const TVazDataType* rt = TVazDataType::GetResultDataType(op, x.t, y.t);
  Held r(rt);
  TVazDataType::Calculate(op, x.v, y.v, r.v, x.t, y.t, rt);
  // The result is read as an integer, so the operator must be one that yields an integer type.
  return rt->GetInteger(r.v);
}

TEST(IntegerType, ArithmeticOverflowsAndDividesLikeTheEngine) {
  // 300 does not fit a byte; it comes out whole because the dispatch picked the 16-bit type.
  EXPECT_EQ(IntCalc(dboPlus, ctByte, 200, 100), 300);
  EXPECT_EQ(IntCalc(dboPlus, ctInt64, INT64_MAX - 1, 1), INT64_MAX);
  EXPECT_EQ(IntCalc(dboMinus, ctInt64, INT64_MIN + 1, 1), INT64_MIN);
  // A result beyond 64 bits is an overflow, never a wrapped-around number.
  EXPECT_THROW(IntCalc(dboPlus, ctInt64, INT64_MAX, 1), EIntOverflow);
  EXPECT_THROW(IntCalc(dboMinus, ctInt64, INT64_MIN, 1), EIntOverflow);
  EXPECT_THROW(IntCalc(dboMultiply, ctInt64, INT64_MAX, 2), EIntOverflow);
  EXPECT_THROW(IntCalc(dboMultiply, ctInt64, INT64_MIN, -1), EIntOverflow);
  // The quotient is cut towards zero and the remainder takes the sign of the dividend: -3 * 2 + -1
  // = -7.
  EXPECT_EQ(IntCalc(dboDiv, ctInt64, -7, 2), -3);
  EXPECT_EQ(IntCalc(dboMod, ctInt64, -7, 2), -1);
  // The one quotient that does not fit overflows; its remainder is 0.
  EXPECT_THROW(IntCalc(dboDiv, ctInt64, INT64_MIN, -1), EIntOverflow);
  // In C++ this remainder is undefined just like the quotient above, so it needs a path of its own
  // to give 0.
  EXPECT_EQ(IntCalc(dboMod, ctInt64, INT64_MIN, -1), 0);
  EXPECT_THROW(IntCalc(dboDiv, ctLongInt, 1, 0), EDivByZero);
  EXPECT_THROW(IntCalc(dboMod, ctLongInt, 1, 0), EDivByZero);
  // In bits, 1100 and 1010 share 1000, which is 8, and together they make 1110, which is 14.
  EXPECT_EQ(IntCalc(dboAnd, ctLongInt, 12, 10), 8);
  EXPECT_EQ(IntCalc(dboOr, ctLongInt, 12, 10), 14);
}

TEST(IntegerType, ArithmeticWithNullGivesNull) {
  Held x(T(ctLongInt, true)), y(T(ctLongInt, true));
  x.t->SetInteger(x.v, 1);
  y.t->SetNull(y.v);
  // Both operand types are nullable, so the result type is too and can hold the null.
  const TVazDataType* rt = TVazDataType::GetResultDataType(dboPlus, x.t, y.t);
  Held r(rt);
  TVazDataType::Calculate(dboPlus, x.v, y.v, r.v, x.t, y.t, rt);
  EXPECT_TRUE(rt->IsNull(r.v));
}

TEST(IntegerType, UnaryOperators) {
  // The negative of a byte such as 200 needs a sign, so the result type is the 16-bit one.
  EXPECT_EQ(T(ctByte)->GetResultDataType(duoMinus), T(ctInt16));
  EXPECT_EQ(T(ctLongInt)->GetResultDataType(duoNot), nullptr);
  Held arg(T(ctInt64, true)), r(T(ctInt64, true));
  arg.t->SetInteger(arg.v, INT64_MIN + 1);
  // -(INT64_MIN + 1) is exactly INT64_MAX, the last negation that fits.
  r.t->CalculateWith(duoMinus, r.v, arg.v, arg.t);
  EXPECT_EQ(r.t->GetInteger(r.v), INT64_MAX);
  // The least 64-bit integer has no negation, the greatest no successor.
  arg.t->SetInteger(arg.v, INT64_MIN);
  EXPECT_THROW(r.t->CalculateWith(duoMinus, r.v, arg.v, arg.t), EIntOverflow);
  arg.t->SetInteger(arg.v, INT64_MAX);
  EXPECT_THROW(r.t->CalculateWith(duoInc, r.v, arg.v, arg.t), EIntOverflow);
  arg.t->SetNull(arg.v);
  // A null argument makes the target null here, whereas unary minus of the float type leaves its
  // target as it was.
  r.t->CalculateWith(duoInc, r.v, arg.v, arg.t);
  EXPECT_TRUE(r.t->IsNull(r.v));
  // A string operator has no meaning for a number and must raise rather than leave the target
  // unset.
  EXPECT_THROW(r.t->CalculateWith(duoStringUpper, r.v, arg.v, arg.t), Exception);
}

TEST(IntegerType, MinimumIsNullForNullableTypesFromLevelFour) {
  Held a(T(ctLongInt, true, 6));
  // At level 6 null itself is the minimum of a nullable type; at level 3 it is still the least
  // number.
  a.t->GetMinimum(a.v);
  EXPECT_TRUE(a.t->IsNull(a.v));
  Held b(T(ctLongInt, true, 3));
  b.t->GetMinimum(b.v);
  EXPECT_EQ(b.t->GetInteger(b.v), INT32_MIN);
}

TEST(FloatType, DivisionByZeroIsEngineError178) {
  Held x(T(ctFloat)), y(T(ctLongInt));
  x.t->SetDouble(x.v, 1.0);
  y.t->SetInteger(y.v, 0);
  const TVazDataType* rt = TVazDataType::GetResultDataType(dboDivide, x.t, y.t);
  // A float and an integer operand give the float type, so the integer divisor 0 is handled by the
  // float rules: error 178 instead of the EDivByZero of integer division.
  ASSERT_EQ(rt, T(ctFloat));
  Held r(rt);
  try {
    TVazDataType::Calculate(dboDivide, x.v, y.v, r.v, x.t, y.t, rt);
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 178);
    EXPECT_EQ(e.Message(), "Division by zero");
  }
}

TEST(FloatType, MixedOperandsComputeInTheFloatType) {
  Held x(T(ctInt16)), y(T(ctFloat));
  x.t->SetInteger(x.v, 3);
  y.t->SetDouble(y.v, 0.5);
  const TVazDataType* rt = TVazDataType::GetResultDataType(dboMultiply, x.t, y.t);
  // The integer 3 is taken as a float before the multiplication, which keeps the .5 in 3 * 0.5 =
  // 1.5.
  ASSERT_EQ(rt, T(ctFloat));
  Held r(rt);
  TVazDataType::Calculate(dboMultiply, x.v, y.v, r.v, x.t, y.t, rt);
  EXPECT_DOUBLE_EQ(rt->GetDouble(r.v), 1.5);
}

TEST(FloatType, ComparesWithFifteenDigitsAndMirrorsForIntegers) {
  Held a(T(ctFloat)), b(T(ctFloat));
  a.t->SetDouble(a.v, 1.0);
  // This differs from 1.0 in the sixteenth decimal place only, so with fifteen digits the two are
  // equal. The 1.001 below differs early enough to count.
  b.t->SetDouble(b.v, 1.0000000000000004);
  EXPECT_EQ(a.t->CompareTo(a.v, b.v, b.t, {}), kCmpEqual);
  b.t->SetDouble(b.v, 1.001);
  EXPECT_EQ(a.t->CompareTo(a.v, b.v, b.t, {}), kCmpLess);
  // The integer type cannot compare to floats; the float side answers and
  // the answer is mirrored.
  Held i(T(ctInt64)), f(T(ctFloat));
  i.t->SetInteger(i.v, 5);
  f.t->SetDouble(f.v, 7.0);
  EXPECT_FALSE(i.t->CanCompareTo(f.t));
  // Asked from its own side, the float type finds 7 greater than 5; turned round, that makes 5
  // less than 7.
  EXPECT_EQ(TVazDataType::Compare(i.v, f.v, i.t, f.t, {}), kCmpLess);
}

TEST(FloatType, UnaryMinusOfNullLeavesTheTarget) {
  Held arg(T(ctFloat, true)), r(T(ctFloat, true));
  // The 4.0 shows whether a null argument touches the target: it must still be there after the
  // first calculation.
  r.t->SetDouble(r.v, 4.0);
  arg.t->SetNull(arg.v);
  r.t->CalculateWith(duoMinus, r.v, arg.v, arg.t);
  EXPECT_DOUBLE_EQ(r.t->GetDouble(r.v), 4.0);
  arg.t->SetDouble(arg.v, 2.0);
  r.t->CalculateWith(duoMinus, r.v, arg.v, arg.t);
  EXPECT_DOUBLE_EQ(r.t->GetDouble(r.v), -2.0);
}

TEST(FloatType, TextsUseThePoint) {
  Held f(T(ctFloat, true));
  f.t->ConvertFromString(f.v, u"1.5");
  EXPECT_DOUBLE_EQ(f.t->GetDouble(f.v), 1.5);
  std::u16string text;
  f.t->ConvertToString(f.v, text);
  EXPECT_EQ(text, u"1.5");
  // The comma is no decimal sign here, and the text is refused as a whole instead of being read as
  // 1.
  EXPECT_THROW(f.t->ConvertFromString(f.v, u"1,5"), EConvertError);
}

TEST(NumericType, SuperTypes) {
  EXPECT_EQ(TVazDataType::GetSuperType(T(ctInt16), T(ctLongInt)), T(ctLongInt));
  EXPECT_EQ(TVazDataType::GetSuperType(T(ctLongInt), T(ctFloat)), T(ctFloat));
  // The null type adds only nullability: the common type with a plain 32-bit integer is the
  // nullable 32-bit integer.
  EXPECT_EQ(TVazDataType::GetSuperType(TVazDataType::GetNullType(6), T(ctLongInt)), T(ctLongInt, true));
}

}  // namespace
}  // namespace vaz
