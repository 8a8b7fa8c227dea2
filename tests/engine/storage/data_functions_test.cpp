/*
 * Checks the data functions at two levels: registry entries, found by name or index and run
 * through CalcResultType and Calculate, and plain routines that write into a result type the test
 * picks. Small builders wrap numbers, texts, dates and nulls in shared holders that pair a value
 * with its type. Call completes the argument list and runs a registry entry, while Eval runs one
 * routine. Both end in Show, so most expectations are compared as UTF-8 text, where a null and an
 * empty text stay distinct.
 */
#include "engine/storage/data_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/engine_utils.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_date.h"
#include "engine/foundation/vaz_date_text.h"
#include "engine/foundation/vaz_messages.h"
#include "tests/engine/foundation/data_value_holder.h"

namespace vaz {
namespace {

using testing_support::EngineErrorOf;
using testing_support::Held;

// ---- argument builders ---------------------------------------------------------

using Arg = std::shared_ptr<Held>;

// Shared ownership lets the case tables copy arguments and lets lambdas keep them. Every copy
// refers to the same holder, so a function that wrote to its argument would change it for later
// uses too.
Arg Make(const TVazDataType* t) { return std::make_shared<Held>(t); }

// Used for every integer argument, including widths, counts and date parts, so the functions under
// test have to accept a 64-bit value where they need a small one.
Arg Int(int64_t n) {
  Arg a = Make(TVazDataType::GetDataType(ctInt64, true, 6));
  a->t->SetInteger(a->v, n);
  return a;
}
Arg Flt(double x) {
  Arg a = Make(TVazDataType::GetDataType(ctFloat, true, 6));
  a->t->SetDouble(a->v, x);
  return a;
}
// The limit of 200 is well above the length of any text used with this type, so a shortened result
// points to the function and not to the type. The test of huge repeat counts makes its own type of
// length 10 for that reason.
const TVazDataType* WideType() { return TVazDataType::GetStringType(ctWideString, true, 200, u"", 6); }
const TVazDataType* AnsiType() { return TVazDataType::GetStringType(ctString, true, 200, u"", 6); }
Arg W(std::u16string_view s) {
  Arg a = Make(WideType());
  a->t->SetWideString(a->v, s);
  return a;
}
Arg A(std::string_view s) {
  Arg a = Make(AnsiType());
  a->t->SetAnsiString(a->v, s);
  return a;
}
// Year 0 can be packed here, and the DateStr case uses it: 0-1-1 is the empty date and shows as an
// empty text.
Arg Dt(int y, int m, int d) {
  Arg a = Make(TVazDataType::GetDataType(ctDate, true, 6));
  a->t->SetDate(a->v, PackDate(y, m, d));
  return a;
}
// A time value is held in ticks, so the milliseconds from EncodeTimeMs are converted first. The
// timestamp builder below skips this step because the time part of a timestamp is in milliseconds.
Arg Tm(int h, int m, int s, int ms) {
  Arg a = Make(TVazDataType::GetDataType(ctTime, true, 6));
  a->t->SetTime(a->v, MsToTicks(EncodeTimeMs(h, m, s, ms)));
  return a;
}
Arg Ts(int y, int mo, int d, int h, int mi, int s, int ms) {
  Arg a = Make(TVazDataType::GetDataType(ctDateTime, true, 6));
  a->t->SetTimeStamp(a->v, MakeTimeStamp(PackDate(y, mo, d), EncodeTimeMs(h, mi, s, ms)));
  return a;
}
// Takes a type and not a kind, so a test can borrow one from another argument, as in Null(Tm(0, 0,
// 0, 0)->t). The holder it came from is gone soon after, so the type must not belong to that
// holder.
Arg Null(const TVazDataType* t) {
  Arg a = Make(t);
  a->t->SetNull(a->v);
  return a;
}
Arg NullInt() { return Null(TVazDataType::GetDataType(ctInt64, true, 6)); }
Arg NullWide() { return Null(WideType()); }

// The result as text: "null", the integer, the float in the engine's
// invariant form, dates as yyyy-mm-dd (date style 3), times with
// milliseconds, or the text.
std::string Show(const Held& r) {
  // Null has to be tested first: a typed read of a null still gives a value, as the null date
  // further down shows, and the text would then look like a real result.
  if (r.t->IsNull(r.v)) return "null";
  if (IsIntegerType(r.t)) return std::to_string(r.t->GetInteger(r.v));
  if (IsFloatType(r.t)) return Utf16ToUtf8(FloatToStrInv(r.t->GetDouble(r.v)));
  if (r.t->ColumnType() == ctDate) return Utf16ToUtf8(PackedDateToStr(r.t->GetDate(r.v)));
  if (r.t->ColumnType() == ctTime) return Utf16ToUtf8(TicksToStr(4, r.t->GetTime(r.v)));
  // The time part is in milliseconds while TicksToStr wants ticks, hence the multiplication. Time
  // style 4 writes the milliseconds, so 8:15:30 and 5 ms shows as 08:15:30.005 and a lost
  // millisecond is noticed.
  if (r.t->ColumnType() == ctDateTime) {
    const TVazTimeStamp ts = r.t->GetTimeStamp(r.v);
    return Utf16ToUtf8(PackedDateToStr(ts.Date) + u" " + TicksToStr(4, ts.Time * kTicksPerMs));
  }
  if (r.t->ColumnType() == ctString) return Utf16ToUtf8(AnsiToWide(r.t->GetAnsiString(r.v)));
  // Whatever matched no test above is read as wide text. A result of another kind, such as a GUID,
  // needs its own branch before this line.
  return Utf16ToUtf8(r.t->GetWideString(r.v));
}

// Calls a registry entry as a prepared SQL call does: the arguments left
// out carry their parameter type's default value.
std::string Call(std::u16string_view name, std::vector<Arg> args) {
  // An unknown name comes back as a text, so a misspelt case fails its comparison and the null
  // entry is not used.
  const TVazDataFunc* f = nullptr;
  if (!TVazDataFunc::FindDataFunc(name, f)) return "(unknown)";
  // Starts at the first argument left out and stops at the largest count the entry takes.
  // MakeTime(10, 30) gets two more arguments, whose defaults act as 0 seconds and 0 milliseconds
  // and give 10:30:00.000. A full list passes through unchanged.
  for (int i = static_cast<int>(args.size()); i < f->MaxParams(); ++i) {
    Arg a = Make(TVazDataType::GetRuzurAZDataType(f->GetParameterColumnType(i)));
    a->t->GetDefault(a->v);
    args.push_back(a);
  }
  // Calculate takes two parallel lists, so they are built after the filling and in the same order.
  // The pointers lead into the holders, which args keeps alive until the call is over.
  std::vector<TVazDataValue*> values;
  std::vector<const TVazDataType*> types;
  for (auto& a : args) {
    values.push_back(&a->v);
    types.push_back(a->t);
  }
  // The result type is asked for with the real argument types, because LeftStr, RightStr and
  // FillStr return the type of their first argument. The result holder has to have that type
  // before Calculate writes to it.
  Held r(f->CalcResultType(types));
  f->Calculate(values, types, r.v, r.t);
  return Show(r);
}

// Runs an evaluation routine into a result of type rt.
template <typename F>
std::string Eval(const TVazDataType* rt, F&& f) {
  // Here the caller chooses the result type, which is part of what is tested: the same null input
  // shows as "null" in a nullable float and as "0" in one that takes no nulls.
  Held r(rt);
  f(r.v, rt);
  return Show(r);
}

// Nullable on purpose: a good part of the routines answer input outside their range with null, and
// the result type must be able to hold it.
const TVazDataType* FloatT() { return TVazDataType::GetDataType(ctFloat, true, 6); }
const TVazDataType* Int64T() { return TVazDataType::GetDataType(ctInt64, true, 6); }

// ---- the registry ------------------------------------------------------------------

TEST(DataFuncRegistry, HoldsTheEntriesInTheirFixedOrderWithTheirArities) {
  // The place of a row is part of the expectation, since row i is compared with registry entry i.
  // An entry added in the middle shifts all that follow it and fails them here.
  struct Row {
    const char16_t* name;
    TVazDataFuncId id;
    int min_params;
    int max_params;
  };
  const Row rows[] = {
      {u"Sin", dfiSin, 1, 1},
      {u"Cos", dfiCos, 1, 1},
      {u"ArcTan", dfiAtan, 1, 1},
      {u"Ascii", dfiAscii, 1, 1},
      {u"Pos", dfiPos, 2, 2},
      {u"Scan", dfiScan, 2, 2},
      {u"LeftStr", dfiLeftStr, 2, 2},
      {u"RightStr", dfiRightStr, 2, 2},
      {u"FillStr", dfiFillStr, 3, 3},
      {u"HexStr", dfiHexStr, 1, 2},
      {u"Year", dfiYear, 1, 1},
      {u"Month", dfiMonth, 1, 1},
      {u"Week", dfiWeek, 1, 1},
      {u"Day", dfiDay, 1, 1},
      {u"DayOfWeek", dfiDayOfWeek, 1, 1},
      {u"WeekDayNo", dfiWeekDayNo, 1, 1},
      {u"Hour", dfiHour, 1, 1},
      {u"Minute", dfiMinute, 1, 1},
      {u"Second", dfiSecond, 1, 1},
      {u"Millisecond", dfiMillisecond, 1, 1},
      {u"CombineDateTime", dfiCombineDateTime, 2, 2},
      {u"MakeTime", dfiMakeTime, 2, 4},
      {u"MakeDate", dfiMakeDate, 3, 3},
      {u"MakeDateTime", dfiMakeTimeStamp, 5, 7},
      {u"TimeStr", dfiTimeStr, 1, 2},
      {u"DateStr", dfiDateStr, 1, 1},
      {u"DateTimeStr", dfiDateTimeStr, 1, 2},
      {u"NewGuid", dfiNewGuid, 0, 0},
  };
  // An assertion that stops the test, because the loop below reads 28 entries by index and must
  // not run past a shorter registry.
  ASSERT_EQ(DataFuncCount(), 28);
  for (int i = 0; i < 28; ++i) {
    const TVazDataFunc* f = DataFuncAt(i);
    SCOPED_TRACE(Utf16ToUtf8(rows[i].name));
    EXPECT_EQ(f->Name(), rows[i].name);
    EXPECT_EQ(f->Id(), rows[i].id);
    EXPECT_EQ(f->MinParams(), rows[i].min_params);
    EXPECT_EQ(f->MaxParams(), rows[i].max_params);
  }
  // Entry 23 is MakeDateTime, and index 6, counted from 0, is its seventh and last parameter, the
  // milliseconds.
  EXPECT_EQ(DataFuncAt(23)->GetParameterColumnType(6), ctInt16);
  // A session's start-up and shut-down count on top of the library's own.
  RegisterDataFuncs();
  // Remembered between the two calls and compared afterwards: the inner shut-down must leave the
  // entries alive and at the same address, since callers hold plain pointers to them.
  const TVazDataFunc* first = DataFuncAt(0);
  UnregisterDataFuncs();
  EXPECT_EQ(DataFuncCount(), 28);
  EXPECT_EQ(DataFuncAt(0), first);
  EXPECT_EQ(DataFuncAt(27)->ClassName(), u"");
}

TEST(DataFuncRegistry, FindsNamesWithoutRegardToCaseAndRefusesUnknownOnes) {
  const TVazDataFunc* f = nullptr;
  for (const char16_t* name : {u"hexstr", u"HEXSTR", u"HexStr"}) {
    ASSERT_TRUE(TVazDataFunc::FindDataFunc(name, f));
    EXPECT_EQ(f->Id(), dfiHexStr);
  }
  // The SQL name and the identifier differ for this entry: MakeDateTime is found under its name
  // and carries the id dfiMakeTimeStamp.
  ASSERT_TRUE(TVazDataFunc::FindDataFunc(u"makedatetime", f));
  EXPECT_EQ(f->Id(), dfiMakeTimeStamp);
  // f still points to the entry found just before, so the next check proves that a failed search
  // clears it and leaves no earlier entry behind.
  EXPECT_FALSE(TVazDataFunc::FindDataFunc(u"NoSuchFunc", f));
  EXPECT_EQ(f, nullptr);
  EXPECT_FALSE(TVazDataFunc::FindDataFunc(u"", f));
}

TEST(DataFuncRegistry, ResultTypesComeFromTheCacheAndTheStringFunctionsKeepTheirArgumentType) {
  const TVazDataFunc* f = nullptr;
  ASSERT_TRUE(TVazDataFunc::FindDataFunc(u"Sin", f));
  // An empty argument list is enough here: the type of this result is fixed and does not depend on
  // what is passed.
  const auto* sin_type = dynamic_cast<const TVazFloatType*>(f->CalcResultType({}));
  ASSERT_NE(sin_type, nullptr);
  EXPECT_EQ(sin_type->Scale(), 4);
  EXPECT_TRUE(sin_type->Nullable());

  ASSERT_TRUE(TVazDataFunc::FindDataFunc(u"HexStr", f));
  const auto* hex_type = dynamic_cast<const TVazStringType*>(f->CalcResultType({}));
  ASSERT_NE(hex_type, nullptr);
  EXPECT_EQ(hex_type->ColumnType(), ctWideString);
  EXPECT_EQ(hex_type->MaxLength(), 16);

  // A byte text is the telling choice, because a function that simply returned a wide type would
  // fail the comparison below.
  const TVazDataType* ansi = AnsiType();
  for (const char16_t* name : {u"LeftStr", u"RightStr", u"FillStr"}) {
    ASSERT_TRUE(TVazDataFunc::FindDataFunc(name, f));
    // One list serves all three functions although FillStr takes a text second and the other two
    // take only two arguments. That works because the result depends on the first type alone.
    const TVazDataType* params[] = {ansi, Int64T(), Int64T()};
    // Compares addresses, not properties: the argument's own type object must come back, with its
    // kind and its length.
    EXPECT_EQ(f->CalcResultType(params), ansi);
  }

  ASSERT_TRUE(TVazDataFunc::FindDataFunc(u"NewGuid", f));
  EXPECT_EQ(f->CalcResultType({})->ColumnType(), ctGuid);
  EXPECT_FALSE(f->CalcResultType({})->Nullable());
  ASSERT_TRUE(TVazDataFunc::FindDataFunc(u"Year", f));
  // Equal addresses show that the same kind, nullability and final number lead to one shared type
  // object, so types may be compared by pointer.
  EXPECT_EQ(f->CalcResultType({}), TVazDataType::GetDataType(ctInt16, true, 6));
}

TEST(DataFuncRegistry, CalculateRefusesTooFewArgumentsInsteadOfReadingPastThem) {
  const TVazDataFunc* f = nullptr;
  ASSERT_TRUE(TVazDataFunc::FindDataFunc(u"MakeDate", f));
  // One argument for a function that needs three. Calculate is called directly because Call would
  // fill up the list and hide the error.
  Arg year = Int(2020);
  TVazDataValue* values[] = {&year->v};
  const TVazDataType* types[] = {year->t};
  Held r(f->CalcResultType(types));
  EXPECT_THROW(f->Calculate(values, types, r.v, r.t), EdwPreconditionFailed);
}

// ---- registry calls over the edge cases ------------------------------------------------

TEST(DataFuncCalls, GiveTheExpectedValueForEachCase) {
  // Nulls are not treated alike by the functions, so they have their own rows. Scan gives null for
  // a null pattern but 0 for a null text, LeftStr gives an empty text for a null count, TimeStr
  // takes a null style as the default one, and DateTimeStr turns it into null.
  struct Case {
    const char16_t* name;
    // May be shorter than the function's full list; Call adds the rest with default values.
    std::vector<Arg> args;
    // In the form Show gives, so "null" is a null result while "" is a text without characters.
    std::string expected;
  };
  // Scan counts overlapping matches: "aa" starts at places 1, 2 and 3 of "aaaa". The width of
  // HexStr is a minimum held to 16: 255 with 4 gives 00FF, -1 with 2 keeps its sixteen digits, and
  // 40 gives sixteen as well. Time styles outside the range go to the nearest end, so -4 acts as 1
  // and 9 as 4. 3 January 2021 is a Sunday that still belongs to week 53 of the year before.
  const Case cases[] = {
      {u"Sin", {Flt(0)}, "0"},
      {u"Cos", {Flt(0)}, "1"},
      {u"ArcTan", {Flt(1)}, "0.785398163397448"},
      {u"Sin", {Null(FloatT())}, "null"},
      {u"Ascii", {W(u"ABC")}, "65"},
      {u"Ascii", {W(u"ő")}, "337"},
      {u"Ascii", {W(u"")}, "null"},
      {u"Pos", {W(u"c"), W(u"abcabc")}, "3"},
      {u"Pos", {W(u""), W(u"abc")}, "0"},
      {u"Pos", {W(u"x"), W(u"abc")}, "0"},
      {u"Pos", {A("bc"), A("abc")}, "2"},
      {u"Pos", {NullWide(), W(u"abc")}, "null"},
      {u"Scan", {W(u"aa"), W(u"aaaa")}, "3"},
      {u"Scan", {W(u""), W(u"aaaa")}, "0"},
      {u"Scan", {W(u"a"), NullWide()}, "0"},
      {u"Scan", {NullWide(), W(u"aaaa")}, "null"},
      {u"LeftStr", {W(u"abc"), Int(5)}, "abc"},
      {u"LeftStr", {W(u"abc"), Int(2)}, "ab"},
      {u"LeftStr", {W(u"abc"), Int(-1)}, ""},
      {u"LeftStr", {W(u"abc"), NullInt()}, ""},
      {u"LeftStr", {A("abc"), Int(1)}, "a"},
      {u"RightStr", {W(u"abc"), Int(0)}, ""},
      {u"RightStr", {W(u"abc"), Int(2)}, "bc"},
      {u"RightStr", {A("abc"), Int(9)}, "abc"},
      {u"FillStr", {W(u"ab"), W(u"xy"), Int(5)}, "abxyx"},
      {u"FillStr", {W(u"abcdef"), W(u"x"), Int(3)}, "abcdef"},
      {u"FillStr", {W(u"ab"), W(u""), Int(5)}, "ab"},
      {u"HexStr", {Int(255)}, "FF"},
      {u"HexStr", {Int(255), Int(4)}, "00FF"},
      {u"HexStr", {Int(-1), Int(2)}, "FFFFFFFFFFFFFFFF"},
      {u"HexStr", {Int(1), Int(40)}, "0000000000000001"},
      {u"HexStr", {Int(171), Int(-3)}, "AB"},
      {u"HexStr", {Int(10), NullInt()}, "A"},
      {u"HexStr", {NullInt(), Int(4)}, "null"},
      {u"Year", {Dt(2024, 2, 29)}, "2024"},
      {u"Month", {Dt(2024, 2, 29)}, "2"},
      {u"Day", {Dt(2024, 2, 29)}, "29"},
      {u"Year", {Ts(1999, 12, 31, 23, 59, 59, 999)}, "1999"},
      {u"Week", {Dt(2021, 1, 3)}, "53"},
      {u"Week", {Dt(2024, 1, 1)}, "1"},
      {u"WeekDayNo", {Dt(2024, 1, 1)}, "1"},
      {u"WeekDayNo", {Dt(2024, 1, 7)}, "7"},
      {u"DayOfWeek", {Dt(2024, 1, 1)}, "hétfő"},
      {u"Hour", {Ts(2024, 1, 1, 13, 5, 9, 250)}, "13"},
      {u"Minute", {Ts(2024, 1, 1, 13, 5, 9, 250)}, "5"},
      {u"Second", {Ts(2024, 1, 1, 13, 5, 9, 250)}, "9"},
      {u"Millisecond", {Ts(2024, 1, 1, 13, 5, 9, 250)}, "250"},
      {u"Hour", {Tm(22, 1, 2, 3)}, "22"},
      {u"Millisecond", {Tm(22, 1, 2, 3)}, "3"},
      {u"CombineDateTime", {Dt(2024, 3, 4), Tm(5, 6, 7, 8)}, "2024-03-04 05:06:07.008"},
      {u"CombineDateTime", {Dt(2024, 3, 4), Null(Tm(0, 0, 0, 0)->t)}, "null"},
      {u"MakeTime", {Int(10), Int(30)}, "10:30:00.000"},
      {u"MakeTime", {Int(23), Int(59), Int(59), Int(999)}, "23:59:59.999"},
      {u"MakeTime", {Int(10), NullInt()}, "null"},
      {u"MakeDate", {Int(2024), Int(2), Int(29)}, "2024-02-29"},
      {u"MakeDate", {Int(2024), NullInt(), Int(1)}, "null"},
      {u"MakeDateTime", {Int(2024), Int(2), Int(29), Int(8), Int(15)}, "2024-02-29 08:15:00.000"},
      {u"MakeDateTime", {Int(2024), Int(2), Int(29), Int(8), Int(15), Int(30), Int(5)}, "2024-02-29 08:15:30.005"},
      {u"MakeDateTime", {Int(2024), Int(2), Int(29), Int(8), NullInt()}, "null"},
      {u"TimeStr", {Tm(13, 5, 9, 250)}, "13:05:09"},
      {u"TimeStr", {Tm(13, 5, 9, 250), Int(0)}, "13:05:09"},
      {u"TimeStr", {Tm(13, 5, 9, 250), NullInt()}, "13:05:09"},
      {u"TimeStr", {Tm(13, 5, 9, 250), Int(1)}, "13:05"},
      {u"TimeStr", {Tm(13, 5, 9, 250), Int(-4)}, "13:05"},
      {u"TimeStr", {Tm(13, 5, 9, 250), Int(4)}, "13:05:09.250"},
      {u"TimeStr", {Tm(13, 5, 9, 250), Int(9)}, "13:05:09.250"},
      {u"TimeStr", {Null(Tm(0, 0, 0, 0)->t), Int(3)}, "null"},
      {u"DateStr", {Dt(2024, 3, 4)}, "2024-03-04"},
      {u"DateStr", {Dt(0, 1, 1)}, ""},
      {u"DateTimeStr", {Ts(2024, 3, 4, 13, 5, 9, 250), Int(2)}, "2024-03-04 13:05"},
      {u"DateTimeStr", {Ts(2024, 3, 4, 13, 5, 9, 250), NullInt()}, "null"},
  };
  // Has to come before the calls, because the date texts follow the style set here and the rows
  // expect yyyy-mm-dd.
  SetDateTimeStyle(3, 3);
  for (const Case& c : cases) {
    std::string shown;
    // An engine exception becomes the shown text, so one failing row is reported with its message
    // and the rows after it still run.
    try {
      shown = Call(c.name, c.args);
    } catch (const Exception& e) {
      shown = "raised: " + e.Message();
    }
    // c refers to the array element itself, so the distance from the start of the array is the
    // row's number, counted from 0.
    EXPECT_EQ(shown, c.expected) << Utf16ToUtf8(c.name) << " case " << (&c - cases);
  }
}

TEST(DataFuncCalls, DatePartsReadANullArgumentAsItsTypeDoes) {
  // The ten date and time parts do not test for null: the year is the one
  // the date type reads for a null date (the empty date, year 0).
  Arg null_date = Null(Dt(1, 1, 1)->t);
  // The routine DataFuncExtractYear, tested further down, does give null for the same input, so
  // the two must not be merged without a decision on this difference.
  EXPECT_NE(Call(u"Year", {null_date}), "null");
  // The expected year is worked out from the argument's own date value, so the test follows
  // whatever the date type reads for a null.
  EXPECT_EQ(Call(u"Year", {null_date}), std::to_string(YearOfPackedDate(null_date->t->GetDate(null_date->v))));
}

TEST(DataFuncCalls, ImpossibleDatesAndTimesRaiseTheirEngineErrorsWithTheGivenNumbers) {
  struct Case {
    const char16_t* name;
    std::vector<Arg> args;
    int code;
    // The part of the message that names the refused value. The numbers stand as they were given,
    // without leading zeros.
    std::u16string text;
  };
  // 2015 is not a leap year, so 29 February is refused as well as the 30th. Year 0 is refused too,
  // although a date value can hold it. The arguments that Call fills in appear in the text:
  // MakeTime(24, 0) is reported as 24:0:0.0.
  const Case cases[] = {
      {u"MakeDate", {Int(2015), Int(2), Int(29)}, 137, u"2015-2-29"},
      {u"MakeDate", {Int(2015), Int(2), Int(30)}, 137, u"2015-2-30"},
      {u"MakeDate", {Int(0), Int(1), Int(1)}, 137, u"0-1-1"},
      {u"MakeDate", {Int(2015), Int(13), Int(1)}, 137, u"2015-13-1"},
      {u"MakeTime", {Int(24), Int(0)}, 140, u"24:0:0.0"},
      {u"MakeTime", {Int(1), Int(2), Int(3), Int(1000)}, 140, u"1:2:3.1000"},
      // The date is checked before the time.
      {u"MakeDateTime", {Int(2015), Int(2), Int(29), Int(25), Int(0)}, 137, u"2015-2-29"},
      {u"MakeDateTime", {Int(2015), Int(2), Int(28), Int(25), Int(0)}, 140, u"25:0:0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    try {
      // The result is dropped because the call is expected to raise; the next line is reached only
      // when it did not.
      Call(c.name, c.args);
      ADD_FAILURE() << "no error";
    } catch (const EVazEngine& e) {
      EXPECT_EQ(e.Code(), c.code);
      // The expected message is made from the same code by the message formatter. Rewording a
      // message therefore keeps the test passing, while another code or another inserted value
      // fails it.
      std::u16string expected;
      FormatVazMessage(c.code, {FormatArg(c.text)}, expected);
      EXPECT_EQ(e.MessageW(), expected);
    }
  }
}

TEST(DataFuncCalls, NewGuidGivesDistinctVersionFourGuids) {
  const TVazDataFunc* f = nullptr;
  ASSERT_TRUE(TVazDataFunc::FindDataFunc(u"NewGuid", f));
  const TVazDataType* rt = f->CalcResultType({});
  Held a(rt), b(rt);
  // Empty lists are a full call here, since the function takes no arguments.
  f->Calculate({}, {}, a.v, rt);
  f->Calculate({}, {}, b.v, rt);
  const TGUID ga = rt->GetGuid(a.v), gb = rt->GetGuid(b.v);
  EXPECT_FALSE(ga == gb);
  // The upper four bits of D3 carry the version, and the upper two bits of D4[0] are binary 10 in
  // the standard layout. A purely random value would pass both checks only once in 64 times, so
  // they show that the bits are set on purpose.
  EXPECT_EQ(ga.D3 >> 12, 4);
  EXPECT_EQ(ga.D4[0] & 0xC0, 0x80);
}

// ---- the routines of the SQL and procedural layers ------------------------------------------

TEST(DataFuncRoutines, NumbersGiveTheExpectedValues) {
  // Fits the routines with one argument. The argument and the result have separate types, so a
  // float can be turned into an integer or a text.
  const auto unary = [](void (*f)(TVazDataValue&, const TVazDataType*, const TVazDataValue&, const TVazDataType*),
                        const Arg& x, const TVazDataType* rt) {
    return Eval(rt, [&](TVazDataValue& r, const TVazDataType* t) { f(r, t, x->v, x->t); });
  };
  // Rounded up this is 3000000001, above the largest 32-bit integer, 2147483647, and the answer is
  // null and not an error. The floor of -2147483649, one below the smallest 32-bit integer, is
  // refused in the same way, and so is NaN.
  EXPECT_EQ(unary(DataFuncCeiling, Flt(3000000000.5), FloatT()), "null");
  EXPECT_EQ(unary(DataFuncCeiling, Flt(-1.5), FloatT()), "-1");
  EXPECT_EQ(unary(DataFuncCeiling, Flt(2.1), FloatT()), "3");
  EXPECT_EQ(unary(DataFuncFloor, Flt(-1.5), FloatT()), "-2");
  EXPECT_EQ(unary(DataFuncFloor, Flt(-2147483649.0), FloatT()), "null");
  EXPECT_EQ(unary(DataFuncFloor, Flt(NAN), FloatT()), "null");
  EXPECT_EQ(unary(DataFuncAbs, Flt(-2.5), FloatT()), "2.5");
  EXPECT_EQ(unary(DataFuncAbs, Null(FloatT()), FloatT()), "null");
  // The same null as in the line above, but the result type takes no nulls, so it reads back as 0.
  EXPECT_EQ(unary(DataFuncAbs, Null(FloatT()), TVazDataType::GetDataType(ctFloat, false, 6)), "0");
  EXPECT_EQ(unary(DataFuncFrac, Flt(-2.75), FloatT()), "-0.75");
  EXPECT_EQ(unary(DataFuncExp, Flt(0), FloatT()), "1");
  // Input without a real result gives null, so no infinity or NaN reaches the stored value; the
  // root of a negative number follows the same rule.
  EXPECT_EQ(unary(DataFuncLog, Flt(0), FloatT()), "null");
  EXPECT_EQ(unary(DataFuncLog, Flt(1), FloatT()), "0");
  EXPECT_EQ(unary(DataFuncSqrt, Flt(-1), FloatT()), "null");
  EXPECT_EQ(unary(DataFuncSqrt, Flt(6.25), FloatT()), "2.5");
  // Cuts toward zero, so -7.9 becomes -7, where the floor would be -8. The next line is the lowest
  // 64-bit integer, which a double holds exactly and which must still be accepted.
  EXPECT_EQ(unary(DataFuncInt, Flt(-7.9), Int64T()), "-7");
  EXPECT_EQ(unary(DataFuncInt, Flt(-9223372036854775808.0), Int64T()), "-9223372036854775808");
  // The sign and the fraction are dropped before the digits are named: -305 is read as 305, and
  // 42.7 as 42.
  EXPECT_EQ(unary(DataFuncDigitStr, Flt(-305), AnsiType()), "three*zero*five");
  EXPECT_EQ(unary(DataFuncDigitStr, Flt(42.7), AnsiType()), "four*two");
  // A value beyond 32 bits is held to the largest one, so the words spell 2147483647 and not the
  // digits of 1e12.
  EXPECT_EQ(unary(DataFuncDigitStr, Flt(1e12), AnsiType()), "two*one*four*seven*four*eight*three*six*four*seven");
  EXPECT_EQ(unary(DataFuncRealVal, W(u"1.25e2"), FloatT()), "125");
  // The reverse of the Ascii row above: hexadecimal 151 is 337.
  EXPECT_EQ(unary(DataFuncChr, Int(0x151), WideType()), "ő");
  // Counts characters, not bytes: the word has five letters but takes seven bytes in UTF-8.
  EXPECT_EQ(unary(DataFuncLength, W(u"őrült"), Int64T()), "5");
  EXPECT_EQ(unary(DataFuncLength, A("abc"), Int64T()), "3");
}

TEST(DataFuncRoutines, IntOutsideInt64AndRealValOfNoNumberRaise) {
  // The last value is 2 to the power 63, one more than the largest 64-bit integer. That integer
  // has no exact double and rounds up to this very number, so a check written as "greater than the
  // maximum" would let it through.
  for (double x : {1e19, -1e19, 9223372036854775808.0}) {
    Held r(Int64T());
    Arg a = Flt(x);
    EXPECT_EQ(EngineErrorOf([&] { DataFuncInt(r.v, r.t, a->v, a->t); }), 81) << x;
  }
  Held r(FloatT());
  // The number parser takes a point as its decimal sign, whatever the local habit, and the message
  // has to quote the whole refused text.
  Arg s = W(u"12,5");
  EXPECT_EQ(testing_support::MessageOf([&] { DataFuncRealVal(r.v, r.t, s->v, s->t); }), "Invalid double: \"12,5\"");
}

TEST(DataFuncRoutines, RoundHalvesToEvenAndRefusesDigitCountsOutsideItsRange) {
  struct Case {
    double x;
    // A negative count rounds to the left of the decimal point, so -2 rounds to hundreds.
    int64_t n;
    std::string expected;
  };
  // Halves go to the even neighbour. 0.125 with 2 digits is 12.5 hundredths and becomes 0.12; 1250
  // with -2 is 12.5 hundreds and becomes 1200, while 1350 is 13.5 hundreds and becomes 1400. The
  // inputs 0.125 and 2.5 are exact in binary, so these are true halves.
  const Case cases[] = {
      {2.5, 0, "2"},      {3.5, 0, "4"},      {-2.5, 0, "-2"},    {1.2345, 2, "1.23"},
      {0.125, 2, "0.12"}, {1250, -2, "1200"}, {1350, -2, "1400"}, {7, 20, "7"},
  };
  for (const Case& c : cases) {
    Arg x = Flt(c.x), n = Int(c.n);
    EXPECT_EQ(
        Eval(FloatT(), [&](TVazDataValue& r, const TVazDataType* t) { DataFuncRound(r, t, x->v, x->t, n->v, n->t); }),
        c.expected)
        << c.x << " " << c.n;
  }
  // In the first check x serves as the digit count; its value does not matter, because the null
  // number decides the result.
  Arg null_x = Null(FloatT()), null_n = NullInt(), x = Flt(1.5);
  EXPECT_EQ(Eval(FloatT(), [&](TVazDataValue& r,
                               const TVazDataType* t) { DataFuncRound(r, t, null_x->v, null_x->t, x->v, x->t); }),
            "null");
  // Only x is tested: a null digit count reads as 0.
  EXPECT_EQ(Eval(FloatT(), [&](TVazDataValue& r,
                               const TVazDataType* t) { DataFuncRound(r, t, x->v, x->t, null_n->v, null_n->t); }),
            "2");
  // One step outside the range on either side. A count of 20 is still accepted by the table above.
  for (int64_t n : {21, -21}) {
    Arg digits = Int(n);
    Held r(FloatT());
    EXPECT_THROW(DataFuncRound(r.v, r.t, x->v, x->t, digits->v, digits->t), EInvalidArgument);
  }
}

TEST(DataFuncRoutines, RandomStaysBelowItsBound) {
  // The draws are random, so only the range is checked: with a bound of 3 the results may be 0, 1
  // or 2. Fifty draws make it likely that a bound wrongly included would show up.
  for (int i = 0; i < 50; ++i) {
    Arg n = Int(3);
    Held r(Int64T());
    DataFuncRandom(r.v, r.t, n->v, n->t);
    EXPECT_GE(r.t->GetInteger(r.v), 0);
    EXPECT_LT(r.t->GetInteger(r.v), 3);
  }
  // There is no number from 0 up that lies below a bound of 0, so this is a case of its own, and
  // it gives 0 without an error.
  Arg zero = Int(0);
  EXPECT_EQ(Eval(Int64T(), [&](TVazDataValue& r, const TVazDataType* t) { DataFuncRandom(r, t, zero->v, zero->t); }),
            "0");
}

TEST(DataFuncRoutines, StrFormatsNumbersAndNamesEnumerationValues) {
  struct Case {
    Arg x;
    // A width of 0 asks for no padding, and a larger one is a minimum that pad fills from the
    // left.
    int64_t width, decimals;
    std::string thousands, pad, point, expected;
  };
  // An empty point text means a full stop, while a given one is used as it is, even when it equals
  // the thousands mark: 1,234,567,89. The number 42 with one decimal is "42.0", four characters,
  // so two stars bring it to the width of 6.
  const Case cases[] = {
      {Flt(1234567.891), 0, 2, ",", "", ",", "1,234,567,89"},
      {Flt(1234567.891), 0, 2, " ", "", "", "1 234 567.89"},
      {Int(42), 6, 1, "", "*", "", "**42.0"},
      {Flt(-1.5), 0, 0, "", "", "", "-2"},
  };
  for (const Case& c : cases) {
    Arg w = Int(c.width), d = Int(c.decimals), th = A(c.thousands), pd = A(c.pad), pt = A(c.point);
    EXPECT_EQ(Eval(AnsiType(),
                   [&](TVazDataValue& r, const TVazDataType* t) {
                     DataFuncStr(r, t, c.x->v, c.x->t, w->v, w->t, d->v, d->t, th->v, th->t, pd->v, pd->t, pt->v,
                                 pt->t);
                   }),
              c.expected);
  }
  // The values of an enumeration count from 1 in the order of the list, so 2 is the second name.
  // The result must be that name and not the text "2".
  const TVazEnumType* colours = TVazDataType::GetEnumType(true, false, u"piros,zöld", u',', u'"', 6);
  Arg e = Make(colours);
  colours->SetInteger(e->v, 2);
  Arg w = Int(0), d = Int(0), empty = A(""), null_w = NullInt();
  EXPECT_EQ(Eval(WideType(),
                 [&](TVazDataValue& r, const TVazDataType* t) {
                   DataFuncStr(r, t, e->v, e->t, w->v, w->t, d->v, d->t, empty->v, empty->t, empty->v, empty->t,
                               empty->v, empty->t);
                 }),
            "zöld");
  // A null width alone makes the whole result null, although the number itself is present.
  Arg x = Flt(1);
  EXPECT_EQ(Eval(AnsiType(),
                 [&](TVazDataValue& r, const TVazDataType* t) {
                   DataFuncStr(r, t, x->v, x->t, null_w->v, null_w->t, d->v, d->t, empty->v, empty->t, empty->v,
                               empty->t, empty->v, empty->t);
                 }),
            "null");
}

TEST(DataFuncRoutines, TextEditsKeepTheKindAndHandleTheEdges) {
  using Fn = std::function<void(TVazDataValue&, const TVazDataType*)>;
  // These makers return a function that runs later, inside Eval. It captures by value, which
  // copies the shared pointers and keeps the arguments alive; captured by reference they would be
  // gone by then.
  const auto sub = [](Arg s, int64_t start, int64_t count) -> Fn {
    return [=](TVazDataValue& r, const TVazDataType* t) {
      Arg a = Int(start), b = Int(count);
      DataFuncSubString(r, t, s->v, s->t, a->v, a->t, b->v, b->t);
    };
  };
  // The routine is a parameter because the three trims take the same arguments and differ only in
  // the end they work on.
  const auto trim = [](auto routine, Arg s, Arg c) -> Fn {
    return [=](TVazDataValue& r, const TVazDataType* t) { routine(r, t, s->v, s->t, c->v, c->t); };
  };
  const auto exchange = [](Arg s, Arg o, Arg n) -> Fn {
    return [=](TVazDataValue& r, const TVazDataType* t) { DataFuncExchange(r, t, s->v, s->t, o->v, o->t, n->v, n->t); };
  };
  const auto ntimes = [](Arg s, int64_t n) -> Fn {
    return [=](TVazDataValue& r, const TVazDataType* t) {
      Arg a = Int(n);
      DataFuncNTimes(r, t, s->v, s->t, a->v, a->t);
    };
  };
  const auto fill = [](Arg s, Arg f, int64_t n) -> Fn {
    return [=](TVazDataValue& r, const TVazDataType* t) {
      Arg a = Int(n);
      DataFuncFillStr(r, t, s->v, s->t, f->v, f->t, a->v, a->t);
    };
  };
  struct Case {
    const char* what;
    // Set for each row, so byte texts are written into a byte text result and wide ones into a
    // wide result.
    const TVazDataType* rt;
    Fn f;
    std::string expected;
  };
  // Places count from 1, so a start of 0 or 7 in a text of six gives nothing, and a negative count
  // means up to the end. For byte texts only the low byte of the trim character counts:
  // hexadecimal 141 ends in 41, the letter A. Exchange goes on after the text it has put in, so
  // "a" to "aa" turns "ab" into "aab" and ends. An empty fill pattern could not reach any length,
  // so the text stays as it is.
  const Case cases[] = {
      {"substring 5 for 10", WideType(), sub(W(u"abcdef"), 5, 10), "ef"},
      {"substring from 0", WideType(), sub(W(u"abcdef"), 0, 2), ""},
      {"substring from 7", WideType(), sub(W(u"abcdef"), 7, 2), ""},
      {"substring negative count", WideType(), sub(W(u"abcdef"), 3, -1), "cdef"},
      {"substring ansi", AnsiType(), sub(A("abcdef"), 2, 3), "bcd"},
      {"trim trailing all", WideType(), trim(DataFuncTrimTrailing, W(u"xxx"), W(u"x")), ""},
      {"trim both all", WideType(), trim(DataFuncTrimBoth, W(u"xx"), W(u"x")), ""},
      {"trim leading all", WideType(), trim(DataFuncTrimLeading, W(u"x"), W(u"x")), ""},
      {"trim empty char trims blanks", WideType(), trim(DataFuncTrimBoth, W(u"  a b  "), W(u"")), "a b"},
      {"trim leading only", WideType(), trim(DataFuncTrimLeading, W(u"xaxx"), W(u"xy")), "axx"},
      {"trim trailing only", WideType(), trim(DataFuncTrimTrailing, W(u"xaxx"), W(u"x")), "xa"},
      {"trim ansi by low byte", AnsiType(), trim(DataFuncTrimBoth, A("AaA"), W(u"\u0141")), "a"},
      {"trim null char", WideType(), trim(DataFuncTrimBoth, W(u"xax"), NullWide()), "null"},
      {"exchange", WideType(), exchange(W(u"aaa"), W(u"aa"), W(u"b")), "ba"},
      {"exchange no rescan", WideType(), exchange(W(u"ab"), W(u"a"), W(u"aa")), "aab"},
      {"exchange null old", WideType(), exchange(W(u"aaa"), NullWide(), W(u"b")), "aaa"},
      {"exchange empty old", WideType(), exchange(W(u"aaa"), W(u""), W(u"b")), "aaa"},
      {"exchange null s", WideType(), exchange(NullWide(), W(u"a"), W(u"b")), "null"},
      {"ntimes", WideType(), ntimes(W(u"ab"), 3), "ababab"},
      {"ntimes of empty", WideType(), ntimes(W(u""), 5), ""},
      {"ntimes negative", WideType(), ntimes(W(u"ab"), -2), ""},
      {"fillstr empty pattern", WideType(), fill(W(u"ab"), W(u""), 9), "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.rt, c.f), c.expected) << c.what;
}

TEST(DataFuncRoutines, HugeRepeatCountsStopAtTheResultTypesLength) {
  // NTIMES and FILLSTR with counts far beyond any text: the result type cuts
  // its texts anyway, so only that much is built.
  const auto* rt = TVazDataType::GetStringType(ctWideString, true, 10, u"", 6);
  // The count is 2 to the power 40. Three letters repeated that often would be over three trillion
  // characters, so a routine that built the text first and cut it later could not finish here.
  Arg s = W(u"abc"), big = Int(int64_t{1} << 40), fill = W(u"xy");
  // Ten characters are three whole repeats and the first letter of a fourth.
  EXPECT_EQ(
      Eval(rt, [&](TVazDataValue& r, const TVazDataType* t) { DataFuncNTimes(r, t, s->v, s->t, big->v, big->t); }),
      "abcabcabca");
  // The text itself takes three of the ten places, and the pattern fills seven, ending in the
  // middle of a pair.
  EXPECT_EQ(
      Eval(rt, [&](TVazDataValue& r,
                   const TVazDataType* t) { DataFuncFillStr(r, t, s->v, s->t, fill->v, fill->t, big->v, big->t); }),
      "abcxyxyxyx");
}

TEST(DataFuncRoutines, UpperLowerAndTheExtractPartsOfDatesAndTimes) {
  // The accented letters are what matters here: a conversion limited to ASCII would leave them
  // unchanged.
  Arg s = W(u"Árvíz Öt");
  EXPECT_EQ(Eval(WideType(), [&](TVazDataValue& r, const TVazDataType* t) { DataFuncUpper(r, t, s->v, s->t); }),
            "ÁRVÍZ ÖT");
  EXPECT_EQ(Eval(WideType(), [&](TVazDataValue& r, const TVazDataType* t) { DataFuncLower(r, t, s->v, s->t); }),
            "árvíz öt");

  using Fn = void (*)(TVazDataValue&, const TVazDataType*, const TVazDataValue&, const TVazDataType*);
  struct Case {
    Fn f;
    Arg arg;
    std::string expected;
  };
  // 7 January 2024 is a Sunday, so weeks run from Monday as 1 to Sunday as 7, and its name comes
  // in Hungarian. The parts are read from plain dates or times and from timestamps, and unlike the
  // registry's date parts a null gives null.
  const Case cases[] = {
      {DataFuncExtractYear, Dt(2024, 1, 7), "2024"},
      {DataFuncExtractMonth, Ts(2024, 11, 7, 1, 2, 3, 4), "11"},
      {DataFuncExtractDay, Dt(2024, 1, 7), "7"},
      {DataFuncExtractWeek, Dt(2021, 1, 3), "53"},
      {DataFuncExtractWeekDay, Dt(2024, 1, 7), "7"},
      {DataFuncExtractWeekDay, Dt(2024, 1, 1), "1"},
      {DataFuncExtractWeekDayName, Dt(2024, 1, 7), "vasárnap"},
      {DataFuncExtractHour, Tm(17, 45, 1, 2), "17"},
      {DataFuncExtractMinute, Ts(2024, 1, 1, 17, 45, 1, 2), "45"},
      {DataFuncExtractSecond, Tm(17, 45, 1, 2), "1"},
      {DataFuncExtractMillisecond, Ts(2024, 1, 1, 17, 45, 1, 2), "2"},
      {DataFuncExtractYear, Null(Dt(1, 1, 1)->t), "null"},
      {DataFuncExtractHour, Null(Tm(0, 0, 0, 0)->t), "null"},
  };
  for (const Case& c : cases) {
    // Only the day name is a text; the others write an integer. Another routine that returns text
    // has to be added to this choice.
    const TVazDataType* rt = c.f == DataFuncExtractWeekDayName ? WideType() : Int64T();
    EXPECT_EQ(Eval(rt, [&](TVazDataValue& r, const TVazDataType* t) { c.f(r, t, c.arg->v, c.arg->t); }), c.expected)
        << (&c - cases);
  }
}

TEST(DataFuncRoutines, CurrentDateTimeAndTimestampReadTheClock) {
  // Midnight may pass while the test runs, so the day is read before and after, and the results
  // may match either one.
  const int32_t before = TodayPacked();
  Held d(TVazDataType::GetDataType(ctDate, true, 6));
  DataFuncCurrentDate(d.v, d.t);
  Held ts(TVazDataType::GetDataType(ctDateTime, true, 6));
  DataFuncCurrentTimestamp(ts.v, ts.t);
  const int32_t after = TodayPacked();
  EXPECT_TRUE(d.t->GetDate(d.v) == before || d.t->GetDate(d.v) == after);
  EXPECT_TRUE(ts.t->GetTimeStamp(ts.v).Date == before || ts.t->GetTimeStamp(ts.v).Date == after);
  Held t(TVazDataType::GetDataType(ctTime, true, 6));
  DataFuncCurrentTime(t.v, t.t);
  // The exact moment cannot be known, so only the range is checked: from 0 up to, but not
  // including, a full day of ticks.
  EXPECT_GE(t.t->GetTime(t.v), 0);
  EXPECT_LT(t.t->GetTime(t.v), kTicksPerDay);
}

}  // namespace
}  // namespace vaz
