/*
 * Checks arithmetic, storage, conversion and comparison of the Date, Time and DateTime types.
 * Short helpers fetch types of level 6 and build packed dates and tick counts, and Calc runs an
 * operator the way the engine does: it asks for the result type first and then calculates into a
 * holder of that type. A date is a packed number, a time is set in ticks, and a time stamp pairs a
 * packed date with the milliseconds of the day. The stored bytes depend on kind, precision and
 * nullability, which is why some tests look at the data directly.
 */
#include "engine/foundation/date_time_types.h"

#include <gtest/gtest.h>

#include "engine/foundation/memory_access.h"
#include "engine/foundation/numeric_types.h"
#include "tests/engine/foundation/data_value_holder.h"

namespace vaz {
namespace {

using testing_support::EngineErrorOf;
using testing_support::Held;
using testing_support::MessageOf;

const TVazDataType* T(int16_t ct, bool nullable = false, int16_t level = 6) {
  return TVazDataType::GetDataType(ct, nullable, level);
}

// The precision decides the storage: at 2 a time is kept as whole minutes, at 4 as milliseconds.
// The plain factory behind T gives precision 4, so tests that need minutes come here.
const TVazDataType* TimeType(int16_t precision, bool nullable = false) {
  return TVazDataType::GetDateTimeType(ctTime, nullable, precision, 6);
}

int32_t Date(int y, int m, int d) { return PackDate(y, m, d); }
// Takes hours and minutes of the day, so 13:45 is 825 minutes times the ticks of a minute.
int64_t Ticks(int h, int m) { return (h * 60 + m) * kTicksPerMinute; }

// a op b through the dispatch and the result type it picks; the result is
// left in `r`.
const TVazDataType* Calc(TVazDataBinaryOperator op, const Held& a, const Held& b, Held& r) {
  const TVazDataType* rt = TVazDataType::GetResultDataType(op, a.t, b.t);
  if (!rt) return nullptr;
  // The holder takes the result type before the calculation, so that its destructor finishes the
  // value with the type that filled it. Tests start such holders with a null type, which must be
  // replaced here before the holder goes, since the destructor calls through it.
  r.t = rt;
  TVazDataType::Calculate(op, a.v, b.v, r.v, a.t, b.t, rt);
  return rt;
}

TEST(DateTimeType, DaysAddedToADateCrossMonthsAndLeapDays) {
  struct Case {
    int32_t date;
    TVazDataBinaryOperator op;
    int64_t days;
    int32_t expected;
  };
  // From 14 June 16 days lead to the 30th and the other 4 to 4 July. The two subtractions differ
  // only in the year: the day before 1 March is the 28th in 2015 and the 29th in the leap year
  // 2016.
  const Case cases[] = {{Date(2015, 6, 14), dboPlus, 20, Date(2015, 7, 4)},
                        {Date(2015, 3, 1), dboMinus, 1, Date(2015, 2, 28)},
                        {Date(2016, 3, 1), dboMinus, 1, Date(2016, 2, 29)}};
  for (const Case& c : cases) {
    Held a(T(ctDate)), n(T(ctLongInt)), r(nullptr);
    a.t->SetDate(a.v, c.date);
    n.t->SetInteger(n.v, c.days);
    // A date plus or minus an integer keeps the very type object of the date, so pointers can be
    // compared.
    ASSERT_EQ(Calc(c.op, a, n, r), a.t);
    EXPECT_EQ(r.t->GetDate(r.v), c.expected);
  }
}

TEST(DateTimeType, DifferencesOfDatesAndStamps) {
  Held a(T(ctDate)), b(T(ctDate)), r(nullptr);
  a.t->SetDate(a.v, Date(2015, 7, 4));
  b.t->SetDate(b.v, Date(2015, 6, 14));
  ASSERT_EQ(Calc(dboMinus, a, b, r)->ColumnType(), ctLongInt);
  EXPECT_EQ(r.t->GetInteger(r.v), 20);

  Held s(T(ctDateTime)), r2(nullptr);
  // 12 * 3,600,000 milliseconds is noon, half a day. Taking off a plain date therefore gives 20
  // whole days and 0.5, and the result has to be a Float where two dates give an integer.
  s.t->SetTimeStamp(s.v, TVazTimeStamp{Date(2015, 7, 4), 12 * 3'600'000});
  ASSERT_EQ(Calc(dboMinus, s, b, r2)->ColumnType(), ctFloat);
  EXPECT_DOUBLE_EQ(r2.t->GetDouble(r2.v), 20.5);

  Held t1(TimeType(2)), t2(TimeType(2)), r3(nullptr);
  t1.t->SetTime(t1.v, Ticks(10, 0));
  t2.t->SetTime(t2.v, Ticks(9, 30));
  ASSERT_EQ(Calc(dboMinus, t1, t2, r3)->ColumnType(), ctFloat);
  // Two times differ in minutes, not in days: 10:00 less 9:30 is 30.
  EXPECT_DOUBLE_EQ(r3.t->GetDouble(r3.v), 30.0);
}

TEST(DateTimeType, MinutesWrapAroundTheDayAndFractionsCarryIntoTheDate) {
  Held t(TimeType(2)), n(T(ctLongInt)), r(nullptr);
  t.t->SetTime(t.v, Ticks(23, 30));
  n.t->SetInteger(n.v, 45);
  ASSERT_EQ(Calc(dboPlus, t, n, r), t.t);
  // 23:30 is minute 1410; 45 more make 1455, and taking off the 1440 of a day leaves 15. A time
  // has no date to carry into, so the day is lost.
  EXPECT_EQ(r.t->GetTime(r.v), Ticks(0, 15));

  Held s(T(ctDateTime)), f(T(ctFloat)), r2(nullptr);
  s.t->SetTimeStamp(s.v, TVazTimeStamp{Date(2015, 6, 14), 23 * 3'600'000});
  f.t->SetDouble(f.v, 0.25);
  ASSERT_EQ(Calc(dboPlus, s, f, r2)->ColumnType(), ctDateTime);
  // A quarter of a day is 6 hours. 23:00 and 6 hours make 29, so the date moves on by one day and
  // 5 hours remain.
  EXPECT_EQ(r2.t->GetTimeStamp(r2.v), (TVazTimeStamp{Date(2015, 6, 15), 5 * 3'600'000}));
}

TEST(DateTimeType, OnlyTheLeftOperandCalculates) {
  EXPECT_EQ(TVazDataType::GetResultDataType(dboPlus, T(ctLongInt), T(ctDate)), nullptr);
  // The result holder has a real type from the start because Calc, which would set one, is not
  // used here.
  Held a(T(ctDate)), b(TimeType(2)), r(T(ctFloat));
  a.t->SetDate(a.v, Date(2015, 1, 1));
  b.t->SetTime(b.v, 0);
  EXPECT_EQ(TVazDataType::GetResultDataType(dboMinus, a.t, b.t), nullptr);
  // Calls the operand directly, past the choice of a result type that has just given null. The
  // operand has to refuse the pair by itself.
  EXPECT_THROW(a.t->CalculateWith(dboMinus, a.v, b.v, r.v, a.t, b.t, r.t), Exception);
}

TEST(DateTimeType, TimeLayoutAndTextsFollowThePrecision) {
  Held m(TimeType(2));
  m.t->SetTime(m.v, Ticks(13, 45));
  EXPECT_EQ(m.t->DataSize(), 2);
  // 13 * 60 + 45 = 825 minutes, which fits the two bytes of this precision.
  EXPECT_EQ(TvwMemory::ReadInt16(m.v.Data, 0), 825);
  std::u16string text;
  m.t->ConvertToString(m.v, text);
  EXPECT_EQ(text, u"13:45");
  Held ms(TimeType(4, true));
  ms.t->SetTime(ms.v, Ticks(13, 45));
  EXPECT_EQ(ms.t->DataSize(), 5);
  // The null byte comes first and is 1 for a present value, so the four bytes of the time start at
  // offset 1 and the size is 5. The number is 825 * 60,000 = 49,500,000 milliseconds.
  EXPECT_EQ(ms.v.Data[0], 1);
  EXPECT_EQ(TvwMemory::ReadInt32(ms.v.Data, 1), 49'500'000);
  ms.t->ConvertToString(ms.v, text);
  EXPECT_EQ(text, u"13:45:00.000");
  ms.t->SetNull(ms.v);
  EXPECT_TRUE(ms.t->IsNull(ms.v));
}

TEST(DateTimeType, CacheGivesNullByteOnlyToNullableTimes) {
  EXPECT_TRUE(T(ctTime, true)->HasNullByte());
  EXPECT_FALSE(T(ctDate, true)->HasNullByte());
  EXPECT_FALSE(T(ctDateTime, true)->HasNullByte());
  // The nullable Date stays at four bytes, so its null has to be kept within the value itself.
  // Code that skips a null byte must ask HasNullByte, not Nullable.
  EXPECT_EQ(T(ctDate, true)->DataSize(), 4);
}

TEST(DateTimeType, DefaultsAndNulls) {
  Held d(T(ctDate));
  d.t->GetDefault(d.v);
  EXPECT_EQ(d.t->GetDate(d.v), 545);
  Held n(T(ctDate, true));
  n.t->GetMinimum(n.v);
  // The minimum of a nullable date is null and not the earliest date.
  EXPECT_TRUE(n.t->IsNull(n.v));
  EXPECT_EQ(EngineErrorOf([&] { d.t->SetNull(d.v); }), 47);
  Held s(T(ctDateTime));
  s.t->GetMaximum(s.v);
  // The time part is the last millisecond of a day, 24 * 3,600,000 - 1.
  EXPECT_EQ(s.t->GetTimeStamp(s.v), (TVazTimeStamp{5'119'903, 86'399'999}));
}

TEST(DateTimeType, KindsReadAndWriteEachOther) {
  Held s(T(ctDateTime));
  s.t->SetTime(s.v, Ticks(1, 0));
  // Setting a time on a fresh stamp leaves its date part at 0; one hour is 3,600,000 milliseconds.
  EXPECT_EQ(s.t->GetTimeStamp(s.v), (TVazTimeStamp{0, 3'600'000}));
  Held t(TimeType(4));
  t.t->SetTime(t.v, 0);
  EXPECT_EQ(MessageOf([&] { t.t->GetDate(t.v); }), "Is not a date.");
  EXPECT_EQ(MessageOf([&] { t.t->GetTimeStamp(t.v); }), "Type mismatch: Time->DateTime");
  Held d(T(ctDate));
  EXPECT_EQ(MessageOf([&] { d.t->SetTimeStamp(d.v, TVazTimeStamp{}); }), "Cannot assign time stamp.");
  EXPECT_EQ(MessageOf([&] { t.t->SetDate(t.v, 1); }), "Cannot assign date.");
}

TEST(DateTimeType, ConversionsWithNumbersAndTexts) {
  Held f(T(ctFloat)), s(T(ctDateTime));
  f.t->SetDouble(f.v, 42000.5);
  TVazDataType::Convert(f.v, s.v, f.t, s.t, true);
  // The whole part is a day number, which has to be turned into a packed date, and the fraction of
  // 0.5 is noon. The way back must give the same number.
  EXPECT_EQ(s.t->GetTimeStamp(s.v), (TVazTimeStamp{DayNumberToPackedDate(42000), 12 * 3'600'000}));
  Held back(T(ctFloat));
  TVazDataType::Convert(s.v, back.v, s.t, back.t, true);
  EXPECT_DOUBLE_EQ(back.t->GetDouble(back.v), 42000.5);

  Held d(T(ctDate, true));
  // The text is read as day.month.year, and a day that the month does not have raises an error
  // instead of rolling over into March.
  EXPECT_THROW(d.t->ConvertFromString(d.v, u"31.02.2015"), EConvertError);
  d.t->ConvertFromString(d.v, u"14.06.2015");
  EXPECT_EQ(d.t->GetDate(d.v), Date(2015, 6, 14));
  std::u16string text;
  d.t->ConvertToString(d.v, text);
  EXPECT_EQ(text, u"14.06.2015");
  d.t->ConvertFromString(d.v, u"");
  EXPECT_TRUE(d.t->IsNull(d.v));
}

TEST(DateTimeType, DateToBooleanConvertsOnlyThroughTheDispatchQuirk) {
  // CanConvert says yes, yet Convert asks the Date type whether it converts
  // from Boolean, which it does not, and Boolean does not convert from Date.
  EXPECT_TRUE(TVazDataType::CanConvert(T(ctDate), T(ctBoolean), true));
  Held d(T(ctDate)), b(T(ctBoolean));
  d.t->SetDate(d.v, Date(2015, 1, 1));
  // The message speaks of Integer, not of the Boolean target.
  EXPECT_EQ(MessageOf([&] { TVazDataType::Convert(d.v, b.v, d.t, b.t, true); }), "Type mismatch: Date->Integer");
}

TEST(DateTimeType, ComparisonAndSuperTypes) {
  Held d(T(ctDate)), s(T(ctDateTime));
  d.t->SetDate(d.v, Date(2015, 6, 14));
  // One millisecond past midnight of the same day is enough to tell the two directions apart: the
  // type on the left decides how finely to compare, so swapping the operands does not just swap
  // the sign.
  s.t->SetTimeStamp(s.v, TVazTimeStamp{Date(2015, 6, 14), 1});
  EXPECT_EQ(d.t->CompareTo(d.v, s.v, s.t, {}), kCmpEqual);  // a Date counts days only
  EXPECT_EQ(s.t->CompareTo(s.v, d.v, d.t, {}), kCmpGreater);
  EXPECT_FALSE(d.t->CanCompareTo(TimeType(2)));
  const TVazDataType* super = TVazDataType::GetSuperType(T(ctDate), TimeType(2));
  // Neither a date nor a time can hold the other, so the common type is a DateTime. For two times
  // it is the one with the finer precision.
  EXPECT_EQ(super, TVazDataType::GetDateTimeType(ctDateTime, false, 4, 6));
  EXPECT_EQ(TVazDataType::GetSuperType(TimeType(2), TimeType(4)), TimeType(4));
}

}  // namespace
}  // namespace vaz
