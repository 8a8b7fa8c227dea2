/*
 * Checks how one-character and blob values are stored, copied, compared and converted through the
 * shared type objects that TVazDataType returns. A type object carries the rules and a separate
 * value carries the data, so nearly every call passes the value to its type. The character tests
 * also look at raw bytes, since values and stored fields must share one layout. The blob tests
 * follow the memory block through setting, nulling and copying.
 */
#include "engine/foundation/char_binary_types.h"

#include <gtest/gtest.h>

#include "engine/foundation/field_codec.h"
#include "engine/foundation/string_types.h"
#include "tests/engine/foundation/data_value_holder.h"

namespace vaz {
namespace {

using testing_support::EngineErrorOf;
using testing_support::Held;
using testing_support::MessageOf;

// Results are compared by pointer below, so equal arguments must yield the same type object.
const TVazDataType* CharType(bool nullable, int16_t level = 6) {
  return TVazDataType::GetDataType(ctChar, nullable, level);
}

TEST(CharType, ValueFollowsTheFieldOrderAtEveryLevel) {
  for (int16_t level : {4, 6}) {
    Held v(CharType(true, level));
    v.t->SetAnsiString(v.v, std::string_view("Cx"));
    EXPECT_EQ(v.v.Data[0], 'C');
    // In a nullable value the second byte is the presence flag, 1 here because a character was
    // set.
    EXPECT_EQ(v.v.Data[1], 1);
    // A value referring to a field written by the codec reads the same.
    uint8_t field[2];
    WriteCharField(field, 0, 2, true, level, 'q', false);
    Held ref(v.t);
    ref.t->SetReference(ref.v, field);
    EXPECT_EQ(ref.t->GetAnsiString(ref.v), "q");
    // The null is written through the reference into field: the flag is cleared but the character
    // byte stays, so the read returns false and still yields 'q'.
    ref.t->SetNull(ref.v);
    char c;
    EXPECT_FALSE(ReadCharField(field, 0, 2, true, level, c));
    EXPECT_EQ(c, 'q');
  }
  Held plain(CharType(false));
  plain.v.Data[1] = 0x55;
  plain.t->SetAnsiString(plain.v, std::string_view(""));
  EXPECT_EQ(plain.v.Data[0], 0);
  EXPECT_EQ(plain.v.Data[1], 0x55);  // a one-byte value touches no second byte
}

TEST(CharType, ValuesAreNotLostWhenCopied) {
  // A Char value carries the column type 0, as an empty value does.
  const TVazDataType* t = CharType(false);
  Held a(t), b(t), c(t);
  t->SetAnsiString(a.v, std::string_view("Z"));
  EXPECT_FALSE(TVazDataType::IsEmpty(a.v));
  t->CopyTo(a.v, b.v);
  EXPECT_EQ(t->GetAnsiString(b.v), "Z");
  t->Assign(c.v, a.v, t);
  EXPECT_EQ(t->GetAnsiString(c.v), "Z");
  TVazDataValue fresh;
  EXPECT_TRUE(TVazDataType::IsEmpty(fresh));
  // Assigning an empty value must clear the 'Z' that c already holds.
  t->Assign(c.v, fresh, t);
  EXPECT_TRUE(TVazDataType::IsEmpty(c.v));
}

TEST(CharType, TextsNamesAndOrder) {
  const TVazDataType* t = CharType(false);
  EXPECT_EQ(t->SqlName(), u"CHAR(1) NOT NULL");
  EXPECT_EQ(CharType(true)->SqlName(), u"CHAR(1)");
  Held v(t);
  EXPECT_EQ(MessageOf([&] { t->ConvertFromString(v.v, u"ab"); }), "String too long");
  t->ConvertFromString(v.v, u"");
  EXPECT_EQ(v.v.Data[0], 0);
  t->ConvertFromString(v.v, u"\u0151");  // into the process's code page
  // 0xF5 is this letter in Central European code pages such as Windows-1250; another process code
  // page can give a different byte.
  EXPECT_EQ(v.v.Data[0], 0xF5);
  Held a(t), b(t);
  t->SetAnsiString(a.v, std::string_view("a"));
  t->SetAnsiString(b.v, std::string_view("B"));
  // Order follows byte values, 'a' being 97 and 'B' 66; a case-blind order would give the opposite
  // result.
  EXPECT_EQ(t->CompareTo(a.v, b.v, t, {}), kCmpGreater);
  EXPECT_EQ(EngineErrorOf([&] { t->SetNull(v.v); }), 47);
  EXPECT_EQ(MessageOf([&] { t->SetInteger(v.v, 1); }), "Cannot assign integer.");
}

TEST(CharType, SuperTypes) {
  EXPECT_EQ(TVazDataType::GetSuperType(CharType(false), CharType(true)), CharType(true));
  const TVazDataType* s = TVazDataType::GetStringType(ctString, false, 5, u"", 6);
  EXPECT_EQ(CharType(false)->GetSuperType(s), s);
}

TEST(BinaryType, BytesFromTwoPiecesAndNullKeepsTheBlock) {
  const TVazDataType* t = TVazDataType::GetDataType(ctBlob, true, 6);
  Held v(t);
  t->SetBytes(v.v, "abc", "defg", 3, 4);
  EXPECT_EQ(v.v.BinaryValue.BlobLength, 7);
  EXPECT_EQ(t->GetAnsiString(v.v), "abcdefg");
  void* block = v.v.BinaryValue.Blob;
  t->SetNull(v.v);
  EXPECT_TRUE(t->IsNull(v.v));
  EXPECT_EQ(v.v.BinaryValue.Blob, block);
  // Appending the value's own bytes to themselves.
  t->SetBytes(v.v, "xy", nullptr, 2, 0);
  // Both sources lie in the destination's own block, so neither piece may be overwritten or freed
  // before it is read.
  t->SetBytes(v.v, v.v.BinaryValue.Blob, v.v.BinaryValue.Blob, 2, 2);
  EXPECT_EQ(t->GetAnsiString(v.v), "xyxy");
  Held copy(t);
  t->CopyTo(v.v, copy.v);
  EXPECT_NE(copy.v.BinaryValue.Blob, v.v.BinaryValue.Blob);
  EXPECT_EQ(t->GetAnsiString(copy.v), "xyxy");
}

TEST(BinaryType, EmptyBlobIsNullEvenWhenNotNullable) {
  const TVazDataType* t = TVazDataType::GetDataType(ctBlob, false, 6);
  Held v(t);
  t->SetBytes(v.v, "", nullptr, 0, 0);
  // Zero length alone makes a blob read as null, while an explicit SetNull on this type still
  // raises error 47.
  EXPECT_TRUE(t->IsNull(v.v));
  EXPECT_EQ(EngineErrorOf([&] { t->SetNull(v.v); }), 47);
  EXPECT_EQ(MessageOf([&] { t->GetBytes(v.v); }), "Is not a binary.");
  EXPECT_EQ(TVazDataType::GetBinaryType(ctFixedBytes, false, 10, 6), nullptr);
}

}  // namespace
}  // namespace vaz
