/*
 * Checks how a relation writes and reads the fields of a record buffer by three routes: as text,
 * as a typed data value, and through accessors for one fixed type. A fixture supplies the
 * relation, the record bytes and the services that keep the last error. Text and value writes
 * report failure as a negative code whose positive form is the last error code, while the typed
 * accessors throw EVazEngine. Many tests run once per level, and the refusal tests also check that
 * a rejected call leaves the field, the record or the caller's variable as it was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/numeric_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/field_access.h"
#include "tests/support/fakes/fake_expressions.h"
#include "tests/engine/storage/relation_fixture.h"

namespace vaz {
namespace {

using namespace testing_support;

// The text read back is the stored value's own form, so out may differ from in. Int16 "12.7"
// rounds to "13", a date at 13:00 rounds up to the next day while 11:59 stays, LongInt
// "-3000000000" stops at the lowest 32-bit value, and Bool "true" reads "False" because the match
// is case-sensitive.
struct TextCase {
  int16_t field;
  const char* in;
  const char* out;
};

// Text in, text out, for every column type that takes a text.
const TextCase kTextCases[] = {
    {fChar, "xyz", "x"},
    {fString, "Hello", "Hello"},
    {fInt16, "12.7", "13"},
    {fFloat, "3.14159", "3.14"},
    {fByte, "200", "200"},
    {fBool, "Ja", "True"},
    {fBool, "True", "True"},
    {fBool, "true", "False"},
    {fDate, "24.12.2025 13:00", "25.12.2025"},
    {fDate, "24.12.2025 11:59", "24.12.2025"},
    {fDate, "28.02.2024", "28.02.2024"},
    {fEnum, "gruen", "gruen"},
    {fEnum, "\x03", "blau"},
    {fId, "42", "42"},
    {fLink, "7.4", "7"},
    {fTime, "12:30:15.250", "12:30:15.250"},
    {fLongInt, "-5", "-5"},
    {fLongInt, "-2147483648", "-2147483648"},
    {fLongInt, "2147483647", "2147483647"},
    {fLongInt, "-3000000000", "-2147483648"},
    {fDateTime, "01.02.2024_10:20:30.000", "01.02.2024_10:20:30.000"},
    {fWide, "abc", "abc"},
    {fInt64, "9000000000", "9000000000"},
    {fGuid, "{01234567-89AB-CDEF-0123-456789ABCDEF}", "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
};

class FieldAccess : public ::testing::TestWithParam<int16_t> {};

TEST_P(FieldAccess, TextRoundTripsEveryColumnType) {
  TRelationFixture fx(GetParam());
  // The cases share one record, so a field with several cases is simply overwritten; writing one
  // column must not upset the others.
  for (const TextCase& c : kTextCases) {
    EXPECT_EQ(fx.relation.SetAsStringA(fx.buf(), c.field, false, c.in), 0) << c.in;
    std::string out;
    fx.relation.GetAsStringA(fx.buf(), c.field, out);
    EXPECT_EQ(out, c.out) << "field " << c.field << " from " << c.in;
    std::u16string w;
    // The wide read is checked here only for its return value, 1 for a value that is present, and
    // enum columns are left out of it.
    if (c.field != fEnum) {
      EXPECT_EQ(fx.relation.GetAsStringW(fx.buf(), c.field, w), 1) << c.field;
    }
  }
}

TEST_P(FieldAccess, ValuesRoundTripThroughGetValueAndPutValue) {
  TRelationFixture fx(GetParam());
  // Fills the source record. Where a field has several cases the last one stays, so fLongInt holds
  // "-2147483648" here.
  for (const TextCase& c : kTextCases) fx.relation.SetAsStringA(fx.buf(), c.field, false, c.in);
  std::vector<uint8_t> copy(fx.buffer.size(), 0);
  // Field numbers start at 1, so the loop has to include kFieldCount itself.
  for (int16_t f = 1; f <= kFieldCount; ++f) {
    const int16_t t = fx.relation.GetDataType(f);
    // These column types are skipped because the test copies only values that sit in the record as
    // plain data values.
    if (t == ctMemo || t == ctBlob || t == ctRelation || t == ctWideMemo) continue;
    const TVazDataType* type = fx.relation.GetColumnDef(f)->DataType;
    TVazDataValue v;
    ASSERT_EQ(fx.relation.GetValue(fx.buf(), f, type, v), 0);
    EXPECT_EQ(fx.relation.PutValue(copy.data(), f, type, v), 0) << f;
    // The value is finished only after PutValue has used it, and within the same pass, since v is
    // declared anew for each field.
    type->DoneValue(v);
    std::string a;
    std::string b;
    // Both records are compared by their text, so the test asks for equal values and not for equal
    // bytes.
    fx.relation.GetAsStringA(fx.buf(), f, a);
    fx.relation.GetAsStringA(copy.data(), f, b);
    EXPECT_EQ(a, b) << "field " << f;
  }
}

TEST_P(FieldAccess, BadTextsAndNullsAreRefusedWithTheirCodes) {
  TRelationFixture fx(GetParam());
  struct Bad {
    int16_t field;
    const char* text;
    const char16_t* arg;
  };
  for (const Bad& b : {Bad{fInt16, "abc", u"abc -> Int16"}, Bad{fDate, "31.02.x", u"31.02.x -> Date"},
                       Bad{fEnum, "lila", u"lila -> Enum"}, Bad{fGuid, "{nope}", u"{nope} -> Guid"},
                       Bad{fInt64, "1e3", u"1e3 -> Int64"}}) {
    // Cleared for each case, so that code 55 must come from this write and can't be left over from
    // the one before.
    fx.services.ClearLastError();
    EXPECT_EQ(fx.relation.SetAsStringA(fx.buf(), b.field, false, b.text), -55) << b.text;
    EXPECT_EQ(fx.services.LastErrorCode(), 55);
    EXPECT_EQ(fx.services.LastErrorMsg(), u"Number expected");
  }
  const TVazDataType* null_type = TVazDataType::GetNullType(GetParam());
  TVazDataValue null_value;
  null_type->SetNull(null_value);
  // A column that refuses nulls answers with its own code, 47, and the message carries the
  // column's name, NN.
  EXPECT_EQ(fx.relation.PutValue(fx.buf(), fNotNull, null_type, null_value), -47);
  EXPECT_EQ(fx.services.LastErrorMsg(), u"\"NN\" does not accept NULL values");
}

TEST_P(FieldAccess, NullReadsAsAbsentWithZero) {
  TRelationFixture fx(GetParam());
  // A real value goes in first, so the null has something to replace; the read must not bring back
  // 77.
  fx.relation.SetInt32(fx.buf(), fLongInt, 77, false);
  fx.relation.SetInt32(fx.buf(), fLongInt, 0, true);
  // Starts at -1 to show that the read sets the variable even for a null: it returns false and
  // still stores 0.
  int32_t v = -1;
  EXPECT_FALSE(fx.relation.GetInt32(fx.buf(), fLongInt, v));
  EXPECT_EQ(v, 0);
  // The third argument marks the null, so the text is not parsed as a number; a text that fails to
  // parse would give -55.
  EXPECT_EQ(fx.relation.SetAsStringA(fx.buf(), fInt16, true, ""), 0);
  int16_t s = -1;
  EXPECT_FALSE(fx.relation.GetInt16(fx.buf(), fInt16, s));
}

// The text the column's type makes of the stored value, the empty text for
// a null.
std::u16string TypeText(TRelationFixture& fx, int16_t field) {
  const TVazDataType* type = fx.relation.GetColumnDef(field)->DataType;
  TVazDataValue v;
  // A failed check in this helper is recorded but doesn't stop the test, so the field number is
  // added to tell which read went wrong.
  EXPECT_EQ(fx.relation.GetValue(fx.buf(), field, type, v), 0) << field;
  std::u16string text;
  if (!type->IsNull(v)) type->ConvertToString(v, text);
  type->DoneValue(v);
  return text;
}

// A suite of its own, because these checks run at levels 6, 4, 3 and 1, while FieldAccess is
// instantiated for 6 and 3 only.
class FieldAccessWideText : public ::testing::TestWithParam<int16_t> {};

// Uses the column type's own conversion as the reference: whatever TypeText makes of the stored
// value, GetAsStringW must give the same. The cases therefore list only inputs, mostly range ends,
// zeros and nulls, and no expected texts.
TEST_P(FieldAccessWideText, NumbersAndTextsReadAsTheTypeMakesThem) {
  TRelationFixture fx(GetParam());
  struct Case {
    int16_t field;
    const char* in;  // nullptr: the value is null
  };
  const Case cases[] = {
      {fString, "Hello"},      {fString, "\x84rv\xEDzt\xFBr\xF5"}, {fString, ""},
      {fString, nullptr},      {fInt16, "-32768"},                  {fInt16, "32767"},
      {fInt16, nullptr},       {fByte, "255"},                      {fByte, "0"},
      {fByte, nullptr},        {fLongInt, "-2147483648"},           {fLongInt, "2147483647"},
      {fLongInt, "0"},         {fLongInt, nullptr},                 {fInt64, "-9223372036854775808"},
      {fInt64, nullptr},       {fId, "42"},                         {fId, nullptr},
      {fLink, "0"},            {fLink, "9"},                        {fBool, "True"},
      {fBool, nullptr},        {fNotNull, "-7"},
      // Types read through their values.
      {fChar, "x"},            {fChar, nullptr},                    {fFloat, "3.5"},
      {fFloat, nullptr},       {fDate, "28.02.2024"},               {fDate, nullptr},
      {fWide, "abc"},          {fWide, nullptr},                    {fDateTime, "01.02.2024_10:20:30.000"},
  };
  for (const Case& c : cases) {
    // A nullptr case turns into the null flag plus an empty text, because the text argument itself
    // is never passed as a null pointer.
    EXPECT_EQ(fx.relation.SetAsStringA(fx.buf(), c.field, c.in == nullptr, c.in != nullptr ? c.in : ""), 0) << c.field;
    const std::u16string expected = TypeText(fx, c.field);
    // Filled beforehand so that a read which leaves the string alone fails; a null has to clear
    // it.
    std::u16string w = u"left over";
    const int16_t present = fx.relation.GetAsStringW(fx.buf(), c.field, w);
    EXPECT_EQ(w, expected) << "field " << c.field << " from " << (c.in != nullptr ? c.in : "null");
    const TVazDataType* type = fx.relation.GetColumnDef(c.field)->DataType;
    // Presence is judged by the value read back and not by c.in, so the test doesn't assume that a
    // null written at some level is also stored as one.
    TVazDataValue v;
    fx.relation.GetValue(fx.buf(), c.field, type, v);
    EXPECT_EQ(present, type->IsNull(v) ? 0 : 1) << "field " << c.field;
    type->DoneValue(v);
  }
}

// The level becomes the suffix of the test name, such as Level6, which also keeps the name to
// letters and digits as gtest requires.
INSTANTIATE_TEST_SUITE_P(Levels, FieldAccessWideText, ::testing::Values(int16_t{6}, int16_t{4}, int16_t{3}, int16_t{1}),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

// An integer written straight into a field leaves the record's bytes as
// SetValue leaves them from an integer type; a value outside the column's
// range, or a column of another type, is refused with nothing written.
TEST_P(FieldAccess, IntegerFieldWritesWhatSetValueWrites) {
  // Each integer column is tried at or just past the ends of its range: Byte takes 255 and refuses
  // 256 and -1, Int16 takes 32767 and refuses 32768. Float, String, Date, Link and Bool refuse
  // even a small number, since only integer columns qualify.
  struct Case {
    int16_t field;
    int64_t value;
    bool written;
  };
  const Case cases[] = {
      {fByte, 0, true},           {fByte, 255, true},        {fByte, 256, false},     {fByte, -1, false},
      {fInt16, -32768, true},     {fInt16, 32767, true},     {fInt16, 32768, false},  {fLongInt, -5, true},
      {fLongInt, 2147483647, true}, {fLongInt, 2147483648LL, false}, {fInt64, 9000000000LL, true},
      {fInt64, -9000000000LL, true}, {fFloat, 3, false},     {fString, 3, false},     {fDate, 3, false},
      {fLink, 3, false},          {fBool, 1, false},
  };
  const TVazDataType* int64_type = TVazDataType::GetDataType(ctInt64, false, GetParam());
  for (const Case& c : cases) {
    // A new record for each case, so that no earlier write can hide or fake a change in the bytes.
    TRelationFixture fx(GetParam());
    const std::vector<uint8_t> before = fx.buffer;
    EXPECT_EQ(fx.relation.SetIntegerField(fx.buf(), c.field, c.value), c.written) << c.field << " " << c.value;
    if (!c.written) {
      // Compares the whole record, so a change to a neighbouring field or a null marker would show
      // as well.
      EXPECT_EQ(fx.buffer, before) << c.field << " " << c.value;
      continue;
    }
    // Keeps the result of the direct write, then rewinds the buffer, so that SetValue starts from
    // the same bytes and the two results can be compared one to one.
    std::vector<uint8_t> direct = fx.buffer;
    fx.buffer = before;
    TVazDataValue v;
    int64_type->SetInteger(v, c.value);
    ASSERT_EQ(fx.relation.SetValue(fx.buf(), c.field, int64_type, v), 0) << c.field;
    EXPECT_EQ(direct, fx.buffer) << c.field << " " << c.value;
  }
}

// A typed write wider than its field (here the record's last field, two
// bytes) is refused as a type mismatch with nothing written, never run past
// the field and the record; one that fits is written.
TEST_P(FieldAccess, TypedWritesWiderThanTheFieldAreRefused) {
  // The expected message names the accessor's type first and the column's type second, so SetInt32
  // on this field gives LongInt->Int16.
  struct Case {
    const char16_t* message;
    std::function<void(TVazRelation&, uint8_t*)> write;
  };
  const Case too_wide[] = {
      {u"Type mismatch: LongInt->Int16", [](TVazRelation& r, uint8_t* b) { r.SetInt32(b, fNotNull, -1, false); }},
      {u"Type mismatch: Int64->Int16", [](TVazRelation& r, uint8_t* b) { r.SetInt64(b, fNotNull, -1, false); }},
      {u"Type mismatch: Float->Int16", [](TVazRelation& r, uint8_t* b) { r.SetDouble(b, fNotNull, -1.5, false); }},
      {u"Type mismatch: Link->Int16", [](TVazRelation& r, uint8_t* b) { r.SetLink(b, fNotNull, 7, false); }},
      {u"Type mismatch: DateTime->Int16",
       [](TVazRelation& r, uint8_t* b) { r.SetTimeStamp(b, fNotNull, TVazTimeStamp{-1, -1}, false); }},
      {u"Type mismatch: Guid->Int16", [](TVazRelation& r, uint8_t* b) { r.SetGuid(b, fNotNull, TGUID{}, false); }},
  };
  // These three assertions hold up the test: the field must be the last one, two bytes wide, and
  // end exactly where the record ends. If the fixture gained a later column, they would fail here
  // and not leave the test checking an ordinary field.
  ASSERT_EQ(fNotNull, kFieldCount);
  for (const Case& c : too_wide) {
    TRelationFixture fx(GetParam());
    ASSERT_EQ(fx.relation.GetFieldSize(fNotNull), 2);
    ASSERT_EQ(fx.relation.GetFieldPos(fNotNull) + 2, fx.relation.RecordSize());
    const std::vector<uint8_t> before = fx.buffer;
    try {
      c.write(fx.relation, fx.buf());
      // Reached only when the write didn't throw.
      ADD_FAILURE() << Utf16ToUtf8(c.message) << ": written";
    } catch (const EVazEngine& e) {
      EXPECT_EQ(e.Code(), 44);
      EXPECT_EQ(e.MessageW(), c.message);
    }
    EXPECT_EQ(fx.buffer, before) << Utf16ToUtf8(c.message);
  }
  TRelationFixture fx(GetParam());
  // The same width as the column is accepted, and so is a narrower one: the UInt8 write below puts
  // one byte into the two-byte field and reads it back at that width.
  fx.relation.SetInt16(fx.buf(), fNotNull, -2, false);
  int16_t small = 0;
  EXPECT_TRUE(fx.relation.GetInt16(fx.buf(), fNotNull, small));
  EXPECT_EQ(small, -2);
  fx.relation.SetUInt8(fx.buf(), fNotNull, 9, false);
  uint8_t byte = 0;
  EXPECT_TRUE(fx.relation.GetUInt8(fx.buf(), fNotNull, byte));
  EXPECT_EQ(byte, 9);
}

// A typed read wider than its field is refused as a type mismatch and leaves
// the value as it was. The record's last field (two bytes) lies at the end of
// a buffer of exactly the record's size: a read of its own width would run
// past the record. A read that fits gives the field's value.
TEST_P(FieldAccess, TypedReadsWiderThanTheFieldAreRefused) {
  TRelationFixture fx(GetParam());
  ASSERT_EQ(fx.relation.GetFieldPos(fNotNull) + 2, fx.relation.RecordSize());
  // The buffer has no spare bytes behind the record, so reading four or more bytes at the last
  // field would leave the vector's memory.
  ASSERT_EQ(fx.buffer.size(), static_cast<size_t>(fx.relation.RecordSize()));
  fx.relation.SetInt16(fx.buf(), fNotNull, -2, false);
  // Runs one getter, passed as a member pointer, and expects error 44. The sentinel must have the
  // getter's exact output type, because value is deduced from it and bound to the output
  // parameter; it must also still be equal afterwards, which shows the refusal comes before
  // anything is stored.
  auto refused = [&](auto get, int16_t field, auto sentinel, const char16_t* message) {
    auto value = sentinel;
    try {
      (fx.relation.*get)(fx.buf(), field, value);
      ADD_FAILURE() << Utf16ToUtf8(message) << ": read";
    } catch (const EVazEngine& e) {
      EXPECT_EQ(e.Code(), 44);
      EXPECT_EQ(e.MessageW(), message);
    }
    EXPECT_TRUE(value == sentinel) << Utf16ToUtf8(message);
  };
  refused(&TVazRelation::GetInt32, fNotNull, int32_t{7}, u"Type mismatch: LongInt->Int16");
  refused(&TVazRelation::GetLink, fNotNull, int32_t{7}, u"Type mismatch: Link->Int16");
  refused(&TVazRelation::GetInt64, fNotNull, int64_t{7}, u"Type mismatch: Int64->Int16");
  refused(&TVazRelation::GetDouble, fNotNull, 7.5, u"Type mismatch: Float->Int16");
  refused(&TVazRelation::GetTimeStamp, fNotNull, TVazTimeStamp{7, 7}, u"Type mismatch: DateTime->Int16");
  refused(&TVazRelation::GetGuid, fNotNull, TGUID{7, 7, 7, {}}, u"Type mismatch: Guid->Int16");
  // Fields inside the record, with their null byte where the level has one.
  refused(&TVazRelation::GetInt32, fInt16, int32_t{7}, u"Type mismatch: LongInt->Int16");
  // Here the field is followed by others, so the bytes would exist but belong to a neighbour:
  // Int64 needs eight and LongInt has four. The check goes by the field's width and not by the end
  // of the record.
  refused(&TVazRelation::GetInt64, fLongInt, int64_t{7}, u"Type mismatch: Int64->LongInt");
  refused(&TVazRelation::GetGuid, fInt64, TGUID{7, 7, 7, {}}, u"Type mismatch: Guid->Int64");

  int16_t small = 0;
  EXPECT_TRUE(fx.relation.GetInt16(fx.buf(), fNotNull, small));
  EXPECT_EQ(small, -2);
  uint8_t byte = 0;
  EXPECT_TRUE(fx.relation.GetUInt8(fx.buf(), fNotNull, byte));
  // -2 is stored as 0xFFFE, and a one-byte read takes the field's first byte, the low one in
  // little-endian order. A narrower read is therefore allowed but doesn't keep the number.
  EXPECT_EQ(byte, 0xFE);
}

// Applies to every TEST_P of FieldAccess above, so each of them has to hold at both levels.
INSTANTIATE_TEST_SUITE_P(Levels, FieldAccess, ::testing::Values(int16_t{6}, int16_t{3}),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

TEST(FieldAccessValues, SetValueOutOfRangeNamesValueTypeAndBounds) {
  TRelationFixture fx(6);
  fx.relation.SetInt16(fx.buf(), fInt16, 5, false);
  const TVazDataType* int64_type = TVazDataType::GetDataType(ctInt64, false, 6);
  TVazDataValue v;
  // Fits the Int64 value but not the Int16 column, whose upper end is 32767. The call returns -81,
  // the services keep 81, and the 5 written before must survive.
  int64_type->SetInteger(v, 70000);
  EXPECT_EQ(fx.relation.SetValue(fx.buf(), fInt16, int64_type, v), -81);
  EXPECT_EQ(fx.services.LastErrorCode(), 81);
  EXPECT_EQ(fx.services.LastErrorMsg(), u"Value 70000 of type " + int64_type->SqlName() +
                                            u" exceeds the allowed range from -32768 to 32767");
  int16_t stored = 0;
  fx.relation.GetInt16(fx.buf(), fInt16, stored);
  EXPECT_EQ(stored, 5);

  // A value whose type cannot be read as the column needs is a type
  // mismatch, not an escaping exception.
  const TVazDataType* str = TVazDataType::GetStringType(ctString, true, 20, u"", 6);
  TVazDataValue text;
  str->SetAnsiString(text, "12");
  // SetValue does not parse a text into a number column, even one like "12"; PutValue does, as a
  // later test shows with "123".
  EXPECT_EQ(fx.relation.SetValue(fx.buf(), fInt16, str, text), -44);
  EXPECT_EQ(fx.services.LastErrorCode(), 44);
  str->DoneValue(text);
}

// A number of another type goes into an integer column by its value: one
// beyond the column's range is refused (error 81, the field as it was),
// never cut down to the column's width; a float is rounded, halves to even.
TEST(FieldAccessValues, PutValueRefusesANumberBeyondAnIntegerColumn) {
  TRelationFixture fx(6);
  const TVazDataType* wide = TVazDataType::GetDataType(ctInt64, false, 6);
  const TVazDataType* real = TVazDataType::GetFloatType(ctFloat, false, 0, 6);
  // The number is kept as a double for both types, and type decides whether it goes in as an
  // integer or a float. The last member is the column's text after the call, "5" where the write
  // was refused.
  struct Case {
    int16_t field;
    const TVazDataType* type;
    double value;
    int16_t result;
    const char* stored;
  };
  // Rounding comes before the range check: 32767.4 becomes 32767 and fits, while 32767.5 lies
  // halfway, goes to the even 32768 and is refused. By the same rule 254.5 becomes 254. 4294967296
  // is 2 to the 32nd, so cutting it to 32 bits would silently store 0.
  const Case kCases[] = {
      {fInt16, wide, 70000, -81, "5"},        {fInt16, wide, -32769, -81, "5"},
      {fInt16, wide, -32768, 0, "-32768"},    {fInt16, real, 32767.4, 0, "32767"},
      {fInt16, real, 32767.5, -81, "5"},      {fByte, wide, -1, -81, "5"},
      {fByte, wide, 256, -81, "5"},           {fByte, real, 254.5, 0, "254"},
      {fLongInt, wide, 4294967296.0, -81, "5"}, {fLongInt, wide, -2147483648.0, 0, "-2147483648"},
      {fInt64, real, 1e19, -81, "5"},         {fInt64, real, -9.2e18, 0, "-9200000000000000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.field) + " " + std::to_string(c.value));
    // Resets the field for each case, so that a refused write shows as "5" and not as the result
    // of an earlier case.
    fx.relation.SetAsStringA(fx.buf(), c.field, false, "5");
    TVazDataValue v;
    if (c.type == wide)
      wide->SetInteger(v, static_cast<int64_t>(c.value));
    else
      real->SetDouble(v, c.value);
    EXPECT_EQ(fx.relation.PutValue(fx.buf(), c.field, c.type, v), c.result);
    // Looked at only after a refusal, since nothing clears the last error between cases and a
    // success could still find an old 81.
    if (c.result < 0) {
      EXPECT_EQ(fx.services.LastErrorCode(), 81);
    }
    std::string stored;
    fx.relation.GetAsStringA(fx.buf(), c.field, stored);
    EXPECT_EQ(stored, c.stored);
    c.type->DoneValue(v);
  }
}

TEST(FieldAccessValues, PutValueConvertsOtherTypesAndChecksEnumNames) {
  TRelationFixture fx(6);
  const TVazDataType* str = TVazDataType::GetStringType(ctString, true, 20, u"", 6);
  TVazDataValue v;
  // The text is parsed on its way into the Int16 column, so the field then reads as the number
  // 123.
  str->SetAnsiString(v, "123");
  EXPECT_EQ(fx.relation.PutValue(fx.buf(), fInt16, str, v), 0);
  int16_t i = 0;
  EXPECT_TRUE(fx.relation.GetInt16(fx.buf(), fInt16, i));
  EXPECT_EQ(i, 123);
  str->SetAnsiString(v, "blau");
  EXPECT_EQ(fx.relation.PutValue(fx.buf(), fEnum, str, v), 0);
  std::string text;
  fx.relation.GetAsStringA(fx.buf(), fEnum, text);
  EXPECT_EQ(text, "blau");
  str->SetAnsiString(v, "lila");
  // An unknown enum name has its own code here, -50, unlike the -55 that SetAsStringA gives for
  // the same text. A text that is no GUID counts as a type mismatch, -44.
  EXPECT_EQ(fx.relation.PutValue(fx.buf(), fEnum, str, v), -50);
  str->SetAnsiString(v, "x1");
  EXPECT_EQ(fx.relation.PutValue(fx.buf(), fGuid, str, v), -44);
  EXPECT_EQ(fx.services.LastErrorCode(), 44);
  str->DoneValue(v);

  const TVazDataType* f = TVazDataType::GetFloatType(ctFloat, false, 0, 6);
  TVazDataValue d;
  // Halfway between 6 and 7, so the link column gets the even neighbour.
  f->SetDouble(d, 6.5);
  EXPECT_EQ(fx.relation.PutValue(fx.buf(), fLink, f, d), 0);
  int32_t link = 0;
  fx.relation.GetLink(fx.buf(), fLink, link);
  EXPECT_EQ(link, 6);  // halves to even
}

TEST(FieldAccessValues, CharColumnTakesTheTextOfANumber) {
  TRelationFixture fx(6);
  const TVazDataType* int_type = TVazDataType::GetDataType(ctLongInt, false, 6);
  TVazDataValue v;
  // 65 tells two readings apart: taken as a character code it would store "A", but the column
  // takes the first character of the text "65", which is "6".
  int_type->SetInteger(v, 65);
  const TVazColumnDef* c = fx.relation.GetColumnDef(fChar);
  // Called without a relation object, so the position, null byte and size must come from the
  // column's definition, and the level must match the one the record was laid out for.
  EXPECT_EQ(TVazRelation::WriteDataValueField(fx.buf(), ctChar, c->Position, int_type, v, 6, c->HasNullByte(),
                                              c->Size),
            0);
  std::string text;
  fx.relation.GetAsStringA(fx.buf(), fChar, text);
  EXPECT_EQ(text, "6");
}

TEST(FieldAccessValues, RecordIdBlocksAndCompatibility) {
  TRelationFixture fx(6);
  EXPECT_EQ(fx.relation.SetRecordId(fx.buf(), 99), 0);
  int32_t id = 0;
  EXPECT_EQ(fx.relation.GetRecordId(fx.buf(), id), 4);
  EXPECT_EQ(id, 99);
  // Setting a block index is enough for the blob field to count as present: its text is then the
  // word "Blob" with result 1, while the relation field, given no index here, returns 0.
  fx.relation.SetBlockIdx(fx.buf(), fBlob, 12);
  std::string text;
  EXPECT_EQ(fx.relation.GetAsStringA(fx.buf(), fBlob, text), 1);
  EXPECT_EQ(text, "Blob");
  EXPECT_EQ(fx.relation.GetAsStringA(fx.buf(), fRelation, text), 0);
  // Enum numbers count from 1, so 2 is the second of rot, gruen, blau; 4 lies past the end and
  // gives an empty text, not an error.
  EXPECT_EQ(fx.relation.GetEnumString(fEnum, 2), u"gruen");
  EXPECT_EQ(fx.relation.GetEnumString(fEnum, 4), u"");
  EXPECT_EQ(fx.relation.GetLinkedTableName(fLink), u"Kunden");
  EXPECT_TRUE(TVazRelation::IsCompatibleColumnType(ctFloat, ctInt64));
  EXPECT_FALSE(TVazRelation::IsCompatibleColumnType(ctInt16, ctFloat));
  EXPECT_TRUE(TVazRelation::IsCompatibleColumnType(ctWideMemo, ctChar));
  EXPECT_FALSE(TVazRelation::IsCompatibleColumnType(ctDate, ctDateTime));

  TVazServices services(1);
  TMemoryRelation plain(&services, u"P", 6);
  // This relation gets no columns in the test, so there is no record ID to find: the result is -1
  // and id is overwritten with the lowest 32-bit value, so the 99 from before doesn't linger.
  EXPECT_EQ(plain.GetRecordId(fx.buf(), id), -1);
  EXPECT_EQ(id, static_cast<int32_t>(0x80000000u));
}

TEST(FieldAccessValues, FieldSpecDescribesColumns) {
  TRelationFixture fx(6);
  TVazFieldSpec spec;
  fx.relation.GetFieldSpec(fChar, spec);
  // A Char column is described as a string of length 1, so the spec alone doesn't tell it from a
  // one-character String column.
  EXPECT_EQ(spec.FldType, ctString);
  EXPECT_EQ(spec.Param, 1);
  fx.relation.GetFieldSpec(fEnum, spec);
  // The names are joined by commas in the order of their numbers, which makes gruen number 2.
  EXPECT_EQ(std::u16string(spec.SelectOrLink), u"rot,gruen,blau");
  fx.relation.GetFieldSpec(fString, spec);
  EXPECT_EQ(spec.Param, 20);
  EXPECT_EQ(std::u16string(spec.Name), u"S");
  fx.relation.GetFieldSpec(fId, spec);
  EXPECT_EQ(std::u16string(spec.SelectOrLink), u"ID");
  EXPECT_EQ(spec.InternalPosition, fx.relation.GetFieldPos(fId));

  // A procedural calculation is marked with "@" from level 5 on.
  TVazColumnDef* c = fx.relation.GetColumnDef(fLongInt);
  c->SetCalculation(new testsupport::StubCalculation(tesRuzurAZ, u"$A + 1"));
  // Set by hand to show that the conversion clears this bit in the column definition itself; the
  // call changes its input and doesn't only fill spec.
  c->Options |= 0x02;
  TVazRelation::ConvertColumnDefToFieldSpec(fLongInt, c, 6, spec);
  EXPECT_EQ(std::u16string(spec.RangeOrFormula), u"@$A + 1");
  EXPECT_EQ(c->Options & 0x02, 0u);
  // The same column at level 4 gives the bare formula, so the mark depends on the level passed in
  // and isn't part of the stored calculation.
  TVazRelation::ConvertColumnDefToFieldSpec(fLongInt, c, 4, spec);
  EXPECT_EQ(std::u16string(spec.RangeOrFormula), u"$A + 1");
  // Longer than the spec's text can hold: 300 characters must be cut to 255 and still end
  // properly, since the check reads the field up to its terminator.
  c->SetCalculation(new testsupport::StubCalculation(tesVivedSQL, std::u16string(300, u'x')));
  TVazRelation::ConvertColumnDefToFieldSpec(fLongInt, c, 6, spec);
  EXPECT_EQ(std::u16string(spec.RangeOrFormula).size(), 255u);
}

}  // namespace
}  // namespace vaz
