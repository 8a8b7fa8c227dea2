/*
 * Checks that the type factories hand out shared objects and that conversions, arithmetic and null
 * handling dispatched through them behave as expected. The cache tests compare pointers, since one
 * key of column type, nullability, level and, for strings, length and collation has to give one
 * object. The cache is common to the tests of a process, so a type made by one test is found again
 * by the next; some tests therefore keep to levels of their own. The dispatch and value tests fill
 * values through a Held, whose destructor calls DoneValue with its type, and read failures as
 * codes or texts through EngineErrorOf and MessageOf.
 */
#include "engine/foundation/data_type.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/foundation/date_time_types.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/string_types.h"
#include "tests/engine/foundation/data_value_holder.h"

namespace vaz {
namespace {

using testing_support::EngineErrorOf;
using testing_support::Held;
using testing_support::MessageOf;

TEST(DataTypeCache, OneSharedObjectPerKey) {
  const TVazDataType* a = TVazDataType::GetDataType(ctLongInt, false, 6);
  ASSERT_NE(a, nullptr);
  // Pointers are compared, not contents: a second object with equal fields would fail here.
  // Deriving a type through GetNullableType or GetLevelType has to lead back into the same cache
  // and not to a private copy.
  EXPECT_EQ(TVazDataType::GetDataType(ctLongInt, false, 6), a);
  EXPECT_NE(TVazDataType::GetDataType(ctLongInt, true, 6), a);
  EXPECT_NE(TVazDataType::GetDataType(ctLongInt, false, 5), a);
  EXPECT_EQ(a->GetNullableType(true), TVazDataType::GetDataType(ctLongInt, true, 6));
  EXPECT_EQ(a->GetLevelType(5), TVazDataType::GetDataType(ctLongInt, false, 5));
}

TEST(DataTypeCache, ThreadsAskingForOneKeyGetOneObject) {
  // A level that no other test uses, so that the types are made here.
  std::vector<const TVazDataType*> seen(8);
  // Every thread writes its own element of seen, and the vector is not resized while they run, so
  // no lock is needed. The elements are read only after the joins.
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      // The requested lengths run from 1 to 50 four times over. The last pass has k = 199, which
      // gives 1 + 199 % 50 = 50, so all threads end on the same key and their last pointers can be
      // compared.
      for (int k = 0; k < 200; ++k) seen[i] = TVazDataType::GetStringType(ctString, true, 1 + k % 50, u"", 3);
    });
  for (std::thread& t : threads) t.join();
  for (const TVazDataType* t : seen) EXPECT_EQ(t, seen[0]);
}

TEST(DataTypeCache, ThreadsAskingForOneColumnTypeGetOneObjectEveryTime) {
  // Keys no other test uses (level 1), and keys the look-up does not keep
  // apart from the cache (a column type and a level out of the common range).
  struct Case {
    int16_t column_type;
    bool nullable;
    int16_t level;
  };
  const Case cases[] = {{ctInt64, true, 1}, {ctChar, false, 1}, {ctGuid, true, 1}, {ctInt64, false, 40}};
  for (const Case& c : cases) {
    std::vector<const TVazDataType*> seen(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
      threads.emplace_back([&seen, &c, i] {
        const TVazDataType* first = TVazDataType::GetDataType(c.column_type, c.nullable, c.level);
        // One differing answer sets first to null, which ends the loop and is what reaches the
        // slot. A change in the middle of the run is thus reported, not just one in the last
        // look-up.
        for (int k = 0; k < 100 && first != nullptr; ++k)
          if (TVazDataType::GetDataType(c.column_type, c.nullable, c.level) != first) first = nullptr;
        seen[i] = first;
      });
    for (std::thread& t : threads) t.join();
    // Without this check six null slots would count as equal in the next loop.
    ASSERT_NE(seen[0], nullptr) << c.column_type;
    for (const TVazDataType* t : seen) EXPECT_EQ(t, seen[0]) << c.column_type;
    EXPECT_EQ(seen[0]->ColumnType(), c.column_type);
    EXPECT_EQ(seen[0]->Nullable(), c.nullable);
    EXPECT_EQ(seen[0]->Level(), c.level);
  }
  // A type of the same key made afterwards by another factory does not
  // take the place of the one given first.
  const TVazDataType* plain = TVazDataType::GetDataType(ctFloat, false, 1);
  // The scale is no part of what GetDataType looks up by. Both types are Float, not nullable and
  // of level 1, so the one made first has to stay the answer for that key.
  const TVazDataType* scale5 = TVazDataType::GetFloatType(ctFloat, false, 5, 1);
  EXPECT_NE(scale5, plain);
  EXPECT_EQ(TVazDataType::GetDataType(ctFloat, false, 1), plain);
}

TEST(DataTypeCache, ManyCachedStringTypesEachKeepTheirOwnObject) {
  // A level that no other test uses; two collations and both nullabilities.
  constexpr int16_t kLevel = 4;
  // Holds 300 lengths * 2 collations * 2 nullabilities = 1200 pointers in the order of their
  // making.
  std::vector<const TVazStringType*> made;
  for (int32_t length = 1; length <= 300; ++length)
    for (const char16_t* collation : {u"", u"VivedAZ"})
      for (bool nullable : {false, true})
        made.push_back(TVazDataType::GetStringType(ctString, nullable, length, collation, kLevel));
  // The second pass nests its loops exactly as the first, so i meets the pointers in the order
  // they were made. Changing the order in one pass alone would compare types with the wrong keys.
  size_t i = 0;
  for (int32_t length = 1; length <= 300; ++length)
    for (const char16_t* collation : {u"", u"VivedAZ"})
      for (bool nullable : {false, true}) {
        const TVazStringType* t = made[i++];
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->MaxLength(), length);
        EXPECT_EQ(t->CollationName(), collation);
        EXPECT_EQ(t->Nullable(), nullable);
        EXPECT_EQ(TVazDataType::GetStringType(ctString, nullable, length, collation, kLevel), t);
      }
  // Sorting brings equal pointers side by side, so unique returns an earlier end if two keys share
  // an object. It also loses the order of making, so it has to come after the pass above.
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
  // A length of 0 asks for the unbounded string; a memo's length does not count.
  const TVazStringType* unbounded = TVazDataType::GetStringType(ctWideString, true, 0, u"", kLevel);
  // The length the unbounded type reports about itself leads back to the same object, so 0 and
  // that maximum are one key.
  EXPECT_EQ(TVazDataType::GetStringType(ctWideString, true, unbounded->MaxLength(), u"", kLevel), unbounded);
  const TVazStringType* memo = TVazDataType::GetStringType(ctMemo, true, 0, u"", kLevel);
  EXPECT_EQ(TVazDataType::GetStringType(ctMemo, true, 77, u"", kLevel), memo);
  EXPECT_NE(TVazDataType::GetStringType(ctMemo, false, 0, u"", kLevel), memo);
}

TEST(DataTypeCache, FactoriesThatCannotMakeATypeGiveNone) {
  // The casts are needed because the braced list must have a single element type for the loop to
  // deduce, and a bare number would be an int.
  for (int16_t ct : {ctString, ctEnum, ctWideString, ctFixedBytes, int16_t(14), int16_t(15), int16_t(23)})
    EXPECT_EQ(TVazDataType::GetDataType(ct, false, 6), nullptr) << ct;
  // A valid length does not help when the column type is no string kind: the answer is null, not
  // an exception, so callers have to check it.
  EXPECT_EQ(TVazDataType::GetStringType(ctLongInt, false, 10, u"", 6), nullptr);
  EXPECT_EQ(TVazDataType::GetRuzurAZDataType(ctGuid), nullptr);
}

TEST(DataTypeCache, FloatTypesShareByLevelAndNullabilityThroughGetDataType) {
  // A key no other test uses.
  const TVazDataType* scale4 = TVazDataType::GetFloatType(ctFloat, true, 4, 2);
  EXPECT_EQ(TVazDataType::GetDataType(ctFloat, true, 2), scale4);
  EXPECT_EQ(static_cast<const TVazFloatType*>(scale4)->Precision(), 15);
  // Changing the nullability keeps the scale of 4.
  EXPECT_EQ(scale4->GetNullableType(false), TVazDataType::GetFloatType(ctFloat, false, 4, 2));
}

TEST(DataTypeCache, TypesFromFieldSizes) {
  const auto len = [](const TVazDataType* t) { return static_cast<const TVazStringType*>(t)->MaxLength(); };
  // The size counts the bytes around the text. A nullable String of 257 has a null byte and a
  // length byte, leaving 255. One of 258 that is not nullable has a two-byte length, leaving 256.
  // A nullable WideString of 23 leaves (23 - 1 - 2) / 2 = 10 characters.
  EXPECT_EQ(len(TVazDataType::GetDataType(ctString, true, 257, 6)), 255);
  EXPECT_EQ(len(TVazDataType::GetDataType(ctString, false, 258, 6)), 256);
  EXPECT_EQ(len(TVazDataType::GetDataType(ctWideString, true, 23, 6)), 10);
  // For Int16 the given size of 3 makes no difference; the result is the type found without a
  // size.
  EXPECT_EQ(TVazDataType::GetDataType(ctInt16, false, 3, 6), TVazDataType::GetDataType(ctInt16, false, 6));
}

TEST(DataTypeCache, DateAndTimeTypesFromGetDataType) {
  const auto* time = static_cast<const TVazDateTimeType*>(TVazDataType::GetDataType(ctTime, true, 6));
  // A nullable Time carries a separate null byte, while a nullable Date has none. GetDataType
  // takes no precision, and the Time it returns has 4.
  EXPECT_TRUE(time->HasNullByte());
  EXPECT_EQ(time->Precision(), 4);
  EXPECT_FALSE(TVazDataType::GetDataType(ctDate, true, 6)->HasNullByte());
}

TEST(DataTypeCache, RuzurAZVariableTypes) {
  EXPECT_EQ(TVazDataType::GetRuzurAZDataType(ctEnum), TVazDataType::GetDataType(ctByte, false, 6));
  // The variable type may be wider than the column type and differ in nullability: Int16 becomes a
  // nullable Int64, while Enum becomes a Byte that is not nullable.
  EXPECT_EQ(TVazDataType::GetRuzurAZDataType(ctInt16), TVazDataType::GetDataType(ctInt64, true, 6));
  const auto* s = static_cast<const TVazStringType*>(TVazDataType::GetRuzurAZDataType(ctString));
  EXPECT_EQ(s->MaxLength(), 16382);
  EXPECT_TRUE(s->Nullable());
}

TEST(DataTypeDispatch, ConvertAsksTheSourceWhetherItConvertsFromTheTarget) {
  const TVazDataType* f = TVazDataType::GetDataType(ctFloat, false, 6);
  const TVazDataType* i = TVazDataType::GetDataType(ctInt64, false, 6);
  // A refusal by CanConvert does not mean that Convert raises: the same pair with the same flag is
  // converted below, and 2.5 arrives as 2.
  EXPECT_FALSE(TVazDataType::CanConvert(f, i, false));
  Held x(f), y(i);
  f->SetDouble(x.v, 2.5);
  TVazDataType::Convert(x.v, y.v, f, i, false);
  EXPECT_EQ(i->GetInteger(y.v), 2);
  // Neither side converts: engine error 44 naming both.
  const TVazDataType* g = TVazDataType::GetDataType(ctGuid, false, 6);
  Held z(g);
  EXPECT_EQ(MessageOf([&] { TVazDataType::Convert(x.v, z.v, f, g, false); }), "Type mismatch: Real->Guid");
}

TEST(DataTypeDispatch, CalculateWithoutASupportingOperandRaises) {
  const TVazDataType* g = TVazDataType::GetDataType(ctGuid, false, 6);
  Held a(g), b(g), r(g);
  // With no result type to be had, a caller that goes on regardless and names one itself must
  // still get an exception from Calculate.
  EXPECT_EQ(TVazDataType::GetResultDataType(dboPlus, g, g), nullptr);
  EXPECT_EQ(MessageOf([&] { TVazDataType::Calculate(dboPlus, a.v, b.v, r.v, g, g, g); }),
            "Cannot perform this operation on these data types.");
}

TEST(DataTypeDispatch, BaseSlotsRaiseTheirMessages) {
  const TVazDataType* g = TVazDataType::GetDataType(ctGuid, false, 6);
  Held v(g);
  EXPECT_EQ(MessageOf([&] { g->GetDouble(v.v); }), "Type mismatch: Guid->Double");
  EXPECT_EQ(MessageOf([&] { g->GetTimeStamp(v.v); }), "Type mismatch: Guid->DateTime");
  // The integer message names no type, unlike the two above, so it cannot tell which type refused.
  EXPECT_EQ(MessageOf([&] { g->GetInteger(v.v); }), "Is not an integer.");
  std::u16string text;
  EXPECT_EQ(EngineErrorOf([&] { TVazDataType::GetDataType(ctRelation, false, 6)->ConvertToString(v.v, text); }), 52);
}

// Null into a type that cannot hold it is refused with error 47 naming the
// type, whatever its kind; a nullable type of the same kind takes it.
TEST(DataTypeDispatch, NullIsRefusedByTypesThatCannotHoldItAndNamesThem) {
  // String types need a length, and GetDataType without a size gives null for them, so they come
  // from the string factory.
  const auto type_of = [](int16_t ct, bool nullable) {
    return ct == ctString ? TVazDataType::GetStringType(ct, nullable, 20, u"", 6)
                          : TVazDataType::GetDataType(ct, nullable, 6);
  };
  for (const int16_t ct : {ctLongInt, ctInt16, ctString, ctDateTime}) {
    SCOPED_TRACE(testing::Message() << "column type " << ct);
    const TVazDataType* strict = type_of(ct, false);
    ASSERT_NE(strict, nullptr);
    Held refused(strict);
    EXPECT_EQ(EngineErrorOf([&] { strict->SetNull(refused.v); }), 47);
    // SetNull runs a second time because EngineErrorOf and MessageOf each catch the exception of
    // their own call. The refusal has to be repeatable on the same value.
    const std::string message = MessageOf([&] { strict->SetNull(refused.v); });
    const std::u16string name = strict->SqlName();
    // The name is narrowed character by character, which keeps the text only for ASCII names.
    EXPECT_NE(message.find(std::string(name.begin(), name.end())), std::string::npos) << message;
    const TVazDataType* nullable = type_of(ct, true);
    Held taken(nullable);
    nullable->SetNull(taken.v);
    EXPECT_TRUE(nullable->IsNull(taken.v));
  }
}

TEST(NullType, IsTheTypeOfNullEverywhere) {
  const TVazDataType* n = TVazDataType::GetNullType(6);
  // The nullability asked for is ignored: the call says false, yet it returns the shared null
  // type, which reports itself as nullable.
  EXPECT_EQ(TVazDataType::GetDataType(ctNull, false, 6), n);
  EXPECT_TRUE(n->Nullable());
  Held v(n);
  n->SetNull(v.v);
  EXPECT_EQ(v.v.ColumnType, -1);
  EXPECT_TRUE(n->IsNull(v.v));
  EXPECT_FALSE(TVazDataType::IsReference(v.v));
  EXPECT_EQ(n->GetResultDataTypeWith(dboMultiply, n, n), n);
  EXPECT_EQ(MessageOf([&] { n->SetReference(v.v, nullptr); }), "Null type cannot be a reference.");
  // Null converts into a nullable type as null, into a non-nullable one as
  // its default.
  const TVazDataType* li = TVazDataType::GetDataType(ctLongInt, true, 6);
  Held x(li);
  TVazDataType::Convert(v.v, x.v, n, li, false);
  EXPECT_TRUE(li->IsNull(x.v));
}

TEST(RelationType, HoldsNothing) {
  const TVazDataType* r = TVazDataType::GetDataType(ctRelation, true, 6);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->DataSize(), 0);
  Held v(r);
  r->SetNull(v.v);
  // SetNull is accepted without an error but leaves no trace, so IsNull stays false even for a
  // relation type asked for as nullable.
  EXPECT_FALSE(r->IsNull(v.v));
  EXPECT_EQ(r->SqlName(), u"Relation");
}

TEST(DataValue, DoneValueOfAReferenceLeavesTheRecord) {
  const TVazDataType* t = TVazDataType::GetDataType(ctLongInt, true, 6);
  // The first byte is the null byte, where 1 means a value is present; the integer follows with
  // its lowest byte first, so 2, 0, 0, 0 reads as 2. The array is declared before the holder and
  // so outlives the reference to it.
  uint8_t record[5] = {1, 2, 0, 0, 0};
  Held v(t);
  t->SetReference(v.v, record);
  EXPECT_EQ(t->GetInteger(v.v), 2);
  t->SetInteger(v.v, 7);
  EXPECT_EQ(record[1], 7);
  // Ends the reference without clearing the bytes, which belong to the caller. The destructor of
  // the holder calls DoneValue once more, so an already empty value must be accepted.
  t->DoneValue(v.v);
  EXPECT_TRUE(TVazDataType::IsEmpty(v.v));
  EXPECT_EQ(record[1], 7);
}

}  // namespace
}  // namespace vaz
