/*
 * Checks enumeration and GUID data types through values held in Held objects, mostly by storing a
 * value by one route and reading it back by another: text, number, GUID or raw bytes. Types come
 * from factory calls on TVazDataType, and several checks compare the returned pointers, so equal
 * arguments have to give the same type object. Error cases look at the message text, the exception
 * class or the engine error number.
 */
#include "engine/foundation/enum_guid_types.h"

#include <gtest/gtest.h>

#include "engine/foundation/string_types.h"
#include "tests/engine/foundation/data_value_holder.h"

namespace vaz {
namespace {

using testing_support::EngineErrorOf;
using testing_support::Held;
using testing_support::MessageOf;

const TVazEnumType* Enum(std::u16string_view names, bool nullable = false, bool flags = false) {
  return TVazDataType::GetEnumType(nullable, flags, names, u',', 0, 6);
}

TEST(EnumType, NamesMapToNumbersFromOne) {
  const TVazEnumType* colors = Enum(u"Red,Green,Blue");
  ASSERT_EQ(colors->ItemCount(), 3);
  // Blanks after the separators don't count, and the same list gives the same object, so types can
  // be compared by address.
  EXPECT_EQ(colors, Enum(u"Red, Green, Blue"));
  Held v(colors);
  // Names are looked up without regard to case: green finds the second item and stores 2, in a
  // single byte with no null byte before it.
  colors->ConvertFromString(v.v, u"green");
  EXPECT_EQ(colors->GetInteger(v.v), 2);
  EXPECT_EQ(v.v.Data[0], 2);
  EXPECT_EQ(MessageOf([&] { colors->ConvertFromString(v.v, u"Yellow"); }),
            "\"Yellow\" is not a valid enumeration value for <enumeration>.");
  EXPECT_THROW(colors->ConvertFromString(v.v, u"Yellow"), EConvertError);
  colors->SetInteger(v.v, 3);
  std::u16string text;
  colors->ConvertToString(v.v, text);
  EXPECT_EQ(text, u"Blue");
}

TEST(EnumType, NumbersMustBeItems) {
  const TVazEnumType* colors = Enum(u"Red,Green,Blue");
  Held v(colors);
  // Three items allow 1 to 3, so 4 overflows here, while the same 4 converted from another type is
  // reported as an invalid enumeration value.
  EXPECT_THROW(colors->SetInteger(v.v, 4), EIntOverflow);
  EXPECT_EQ(MessageOf([&] { colors->SetInteger(v.v, 4); }), "Enum overflow");
  Held i(TVazDataType::GetDataType(ctLongInt, false, 6));
  i.t->SetInteger(i.v, 4);
  EXPECT_EQ(MessageOf([&] { colors->ConvertFrom(v.v, i.v, i.t); }),
            "\"4\" is not a valid enumeration value for <enumeration>.");
  i.t->SetInteger(i.v, 2);
  colors->ConvertFrom(v.v, i.v, i.t);
  EXPECT_EQ(colors->GetInteger(v.v), 2);
}

TEST(EnumType, ZeroIsNullEvenWhenNotNullable) {
  const TVazEnumType* colors = Enum(u"Red,Green,Blue");
  Held v(colors);
  EXPECT_TRUE(colors->IsNull(v.v));
  // The default is the first item, number 1, because 0 already stands for null.
  colors->GetDefault(v.v);
  EXPECT_EQ(colors->GetInteger(v.v), 1);
  EXPECT_EQ(EngineErrorOf([&] { colors->SetNull(v.v); }), 47);
}

TEST(EnumType, MaximumOfFlagsIsTheirUnion) {
  std::vector<TVazEnumItem> items = {{u"A", 1}, {u"B", 2}, {u"C", 4}};
  const TVazEnumType* flags = TVazDataType::GetEnumType(false, true, items, 6);
  const TVazEnumType* plain = TVazDataType::GetEnumType(false, false, items, 6);
  // The flags setting is part of a type's identity, even with identical items.
  EXPECT_NE(flags, plain);
  Held a(flags), b(plain);
  flags->GetMaximum(a.v);
  plain->GetMaximum(b.v);
  // 1, 2 and 4 joined give 7 for flags; without flags the largest single item, 4, is the maximum.
  EXPECT_EQ(flags->GetInteger(a.v), 7);
  EXPECT_EQ(plain->GetInteger(b.v), 4);
}

TEST(EnumType, SuperTypeNeedsMatchingLeadingNames) {
  // The static form yields the shorter list in either argument order, but the member form called
  // on the longer list yields null.
  EXPECT_EQ(TVazDataType::GetSuperType(Enum(u"A,B"), Enum(u"a,b,c")), Enum(u"A,B"));
  EXPECT_EQ(TVazDataType::GetSuperType(Enum(u"A,B,C"), Enum(u"A,B")), Enum(u"A,B"));
  EXPECT_EQ(Enum(u"A,B,C")->GetSuperType(Enum(u"A,B")), nullptr);
  EXPECT_EQ(Enum(u"A,X")->GetSuperType(Enum(u"A,B,C")), nullptr);
}

TEST(EnumType, DefaultNamesAndNullableVariant) {
  EXPECT_EQ(TVazEnumType::CalcDefaultEnumNames(3, u',', 0), u"Enum1,Enum2,Enum3");
  EXPECT_EQ(TVazEnumType::CalcDefaultEnumNames(2, u',', u'\''), u"'Enum1','Enum2'");
  const TVazDataType* n = Enum(u"Red,Green")->GetNullableType(true);
  EXPECT_EQ(n, Enum(u"Red,Green", true));
  Held v(n);
  n->SetNull(v.v);
  EXPECT_TRUE(n->IsNull(v.v));
}

const TGUID kGuid = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};

TEST(GuidType, RoundTripsAsText) {
  const TVazDataType* t = TVazDataType::GetDataType(ctGuid, true, 6);
  Held v(t);
  t->SetGuid(v.v, kGuid);
  EXPECT_EQ(v.v.Data[0], 1);  // the null byte first at level 6
  std::u16string text;
  t->ConvertToString(v.v, text);
  // The fourth group and the last one both come from D4, byte by byte: B3 1D, then 00 DD 01 06 62
  // DA.
  EXPECT_EQ(text, u"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  Held back(t);
  t->ConvertFromString(back.v, u"{6b29fc40-ca47-1067-b31d-00dd010662da}");
  EXPECT_EQ(t->GetGuid(back.v), kGuid);
  t->ConvertFromString(back.v, u"{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(t->GetGuid(back.v).D4[7], 1);
  EXPECT_EQ(MessageOf([&] { t->ConvertFromString(back.v, u"1234"); }), "Type mismatch: String->Guid");
  // Empty text stores null in this nullable type instead of raising the mismatch that 1234 does.
  t->ConvertFromString(back.v, u"");
  EXPECT_TRUE(t->IsNull(back.v));
}

TEST(GuidType, OrderByLastByteAndNullCopies) {
  const TVazDataType* t = TVazDataType::GetDataType(ctGuid, true, 5);
  Held a(t), b(t);
  TGUID g = kGuid;
  t->SetGuid(a.v, g);
  // Raising the last byte from 0xDA to 0xDB is the sole difference, so the comparison must reach
  // the final byte.
  g.D4[7] = 0xDB;
  t->SetGuid(b.v, g);
  EXPECT_EQ(a.v.Data[16], 1);  // the null byte last below level 6
  EXPECT_EQ(t->CompareTo(a.v, b.v, t, {}), kCmpLess);
  t->SetNull(a.v);
  Held c(t);
  t->CopyTo(a.v, c.v);
  EXPECT_TRUE(t->IsNull(c.v));
  EXPECT_EQ(EngineErrorOf([] {
              TVazDataValue v;
              TVazDataType::GetDataType(ctGuid, false, 6)->SetNull(v);
            }),
            47);
}

TEST(GuidType, ACopyOfAReferenceOwnsItsBytes) {
  const TVazDataType* t = TVazDataType::GetDataType(ctGuid, false, 6);
  Held field(t);
  t->SetGuid(field.v, kGuid);
  Held ref(t), copy(t);
  // From here ref has no bytes of its own but points at those of field; CopyTo has to follow it
  // and duplicate the value.
  t->SetReference(ref.v, field.v, t);
  t->CopyTo(ref.v, copy.v);
  EXPECT_FALSE(TVazDataType::IsReference(copy.v));
  TGUID other{};
  t->SetGuid(ref.v, other);  // writes through into the field
  EXPECT_EQ(t->GetGuid(field.v), other);
  EXPECT_EQ(t->GetGuid(copy.v), kGuid);
}

}  // namespace
}  // namespace vaz
