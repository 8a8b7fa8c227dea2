// The engine's built-in scalar functions on data values.
//
// Two layers: the registry of 28 named functions (TVazDataFunc) that a SQL
// text may call by name, and the evaluation routines behind them, which the
// standard SQL functions and the procedural library call directly.
//
// Every routine takes the result record with its data type, then each
// argument's value record with its data type, and returns nothing; failures
// raise. Unless a routine says otherwise, a null argument makes the result
// null and nothing else happens. An argument that is "not tested" is read as
// its data type reads a null value. A "kind-keeping" routine works on ANSI
// text when its first string argument has an ANSI string type (String, Memo)
// and on wide text otherwise, and writes a result of the same kind.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/data_type.h"

namespace vaz {

enum TVazDataFuncId : uint8_t {
  dfiSin,
  dfiCos,
  dfiAtan,
  dfiAscii,
  dfiPos,
  dfiScan,
  dfiLeftStr,
  dfiRightStr,
  dfiFillStr,
  dfiHexStr,
  dfiYear,
  dfiMonth,
  dfiWeek,
  dfiDayOfWeek,
  dfiWeekDayNo,
  dfiDay,
  dfiHour,
  dfiMinute,
  dfiSecond,
  dfiMillisecond,
  dfiCombineDateTime,
  dfiMakeTime,
  dfiMakeDate,
  dfiMakeTimeStamp,
  dfiTimeStr,
  dfiDateStr,
  dfiDateTimeStr,
  dfiNewGuid
};

// One registry entry. Entries are made once at start-up and never changed.
class TVazDataFunc : public TObject {
 public:
  TVazDataFunc(TVazDataFuncId id, std::u16string class_name, std::u16string name,
               std::vector<int16_t> parameter_column_types, int16_t min_parameters, int16_t result_column_type);

  TVazDataFuncId Id() const { return FId; }
  // "Math", "String", "DateTime" or empty; descriptive only.
  const std::u16string& ClassName() const { return FClassName; }
  const std::u16string& Name() const { return FName; }
  int16_t MaxParams() const { return static_cast<int16_t>(FParameterColumnTypes.size()); }
  int16_t MinParams() const { return FMinParameters; }
  // Descriptive only: the type of a call's result comes from CalcResultType.
  int16_t ResultColumnType() const { return FResultColumnType; }
  // The column type expected for parameter `param_index` (0-based, below
  // MaxParams).
  int16_t GetParameterColumnType(int param_index) const;

  // The first entry, in registry order, whose name equals `name` under the
  // engine collation with no options (case and accents do not count); false
  // and nil when there is none.
  static bool FindDataFunc(std::u16string_view name, const TVazDataFunc*& data_func);

  // The type of a call's result; LeftStr, RightStr and FillStr give the type
  // of their first argument.
  const TVazDataType* CalcResultType(std::span<const TVazDataType* const> parameter_types) const;

  // Evaluates the call into `result`. Both arrays hold at least MaxParams
  // entries (EdwPreconditionFailed otherwise); arguments left out of the call
  // carry their parameter type's default value.
  void Calculate(std::span<TVazDataValue* const> parameters, std::span<const TVazDataType* const> parameter_types,
                 TVazDataValue& result, const TVazDataType* result_type) const;

 private:
  TVazDataFuncId FId;
  std::u16string FClassName;
  std::u16string FName;
  std::vector<int16_t> FParameterColumnTypes;
  int16_t FMinParameters;
  int16_t FResultColumnType;
};

// The registry (the 28 entries in their fixed order) is made by the first
// RegisterDataFuncs and freed by the matching last UnregisterDataFuncs. The
// library registers once itself when it is loaded, before any session
// exists; afterwards the registry is only read.
void RegisterDataFuncs();
// Frees the registry and every entry.
void UnregisterDataFuncs();
// The number of registered entries and the entry at `index` (registry order).
int32_t DataFuncCount();
const TVazDataFunc* DataFuncAt(int32_t index);

// ---- Evaluation routines ---------------------------------------------------
// r/rt: the result record and its type; then value and type per argument.

// x in radians to a float.
void DataFuncSin(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt);
void DataFuncCos(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt);
void DataFuncArcTan(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt);
// |x| as a float; a null x gives SetNullOrDefault.
void DataFuncAbs(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt);
// The smallest integer not below x (largest not above) as a float; null
// when x lies outside -2147483648 .. 2147483647.
void DataFuncCeiling(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt);
void DataFuncFloor(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt);
void DataFuncExp(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt);
// The fractional part with x's sign.
void DataFuncFrac(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt);
// Null for x <= 0.
void DataFuncLog(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt);
// Null for x < 0.
void DataFuncSqrt(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt);
// The integer part (towards zero) as Int64; engine error 81 outside Int64.
void DataFuncInt(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt);
// x rounded to n decimal places, halves to even; n outside -20 .. 20 raises
// EInvalidArgument. Only x is tested.
void DataFuncRound(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt,
                   const TVazDataValue& n, const TVazDataType* nt);
// A random integer 0 .. n - 1 from the process-wide generator (0 for n <= 0).
void DataFuncRandom(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& n, const TVazDataType* nt);
// The float of a text with "." as separator; EConvertError "Invalid double".
void DataFuncRealVal(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st);
// The digits of x's integer part as words joined by "*" ("four*two").
void DataFuncDigitStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt);
// x formatted with width and decimals, the first characters of thousands,
// pad and point as separator, padding and decimal point; an enumeration x
// gives its item name. Null when x, width or decimals is null.
void DataFuncStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt,
                 const TVazDataValue& width, const TVazDataType* width_t, const TVazDataValue& decimals,
                 const TVazDataType* decimals_t, const TVazDataValue& thousands, const TVazDataType* thousands_t,
                 const TVazDataValue& pad, const TVazDataType* pad_t, const TVazDataValue& point,
                 const TVazDataType* point_t);
// The code of the first UTF-16 unit; null for an empty text.
void DataFuncAscii(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st);
// The one-character text of code n.
void DataFuncChr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& n, const TVazDataType* nt);
// The length in characters.
void DataFuncLength(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st);
// The result type's upper- or lower-case operation on s.
void DataFuncUpper(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st);
void DataFuncLower(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st);
// The 1-based position of sub in s; 0 when absent or sub is empty.
void DataFuncPos(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& sub, const TVazDataType* subt,
                 const TVazDataValue& s, const TVazDataType* st);
// Occurrences of sub in s, overlapping ones counted; only sub is tested.
void DataFuncScan(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& sub, const TVazDataType* subt,
                  const TVazDataValue& s, const TVazDataType* st);
// The first (last) n characters; kind-keeping; only s is tested.
void DataFuncLeftStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                     const TVazDataValue& n, const TVazDataType* nt);
void DataFuncRightStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                      const TVazDataValue& n, const TVazDataType* nt);
// Characters from the 1-based start, at most count (a negative count: the
// rest); empty when start lies outside the text; kind-keeping.
void DataFuncSubString(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                       const TVazDataValue& start, const TVazDataType* start_t, const TVazDataValue& count,
                       const TVazDataType* count_t);
// Removes the first character of c (a blank when c is empty) at the start
// and/or the end of s; kind-keeping. The three TRIM routines are null when s
// or c is null.
void DataFuncTrimChars(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                       const TVazDataValue& c, const TVazDataType* ct, bool leading, bool trailing);
void DataFuncTrimBoth(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                      const TVazDataValue& c, const TVazDataType* ct);
void DataFuncTrimLeading(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                         const TVazDataValue& c, const TVazDataType* ct);
void DataFuncTrimTrailing(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                          const TVazDataValue& c, const TVazDataType* ct);
// Every occurrence of old_text replaced by new_text; a null old or new text
// leaves s unchanged.
void DataFuncExchange(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                      const TVazDataValue& old_text, const TVazDataType* old_t, const TVazDataValue& new_text,
                      const TVazDataType* new_t);
// s lengthened to n characters by repeating fill.
void DataFuncFillStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                     const TVazDataValue& fill, const TVazDataType* fill_t, const TVazDataValue& n,
                     const TVazDataType* nt);
// s repeated n times.
void DataFuncNTimes(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                    const TVazDataValue& n, const TVazDataType* nt);
// Upper-case hexadecimal of v, zero-padded to digits (at most 16); only v is
// tested.
void DataFuncHexStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& v, const TVazDataType* vt,
                    const TVazDataValue& digits, const TVazDataType* digits_t);
void DataFuncNewGuid(TVazDataValue& r, const TVazDataType* rt);
void DataFuncCurrentDate(TVazDataValue& r, const TVazDataType* rt);
void DataFuncCurrentTime(TVazDataValue& r, const TVazDataType* rt);
void DataFuncCurrentTimestamp(TVazDataValue& r, const TVazDataType* rt);
void DataFuncExtractYear(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt);
void DataFuncExtractMonth(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt);
void DataFuncExtractDay(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt);
// ISO-8601 week.
void DataFuncExtractWeek(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt);
// Monday 1 .. Sunday 7.
void DataFuncExtractWeekDay(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt);
// The locale's long day name.
void DataFuncExtractWeekDayName(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d,
                                const TVazDataType* dt);
void DataFuncExtractHour(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& t, const TVazDataType* tt);
void DataFuncExtractMinute(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& t, const TVazDataType* tt);
void DataFuncExtractSecond(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& t, const TVazDataType* tt);
void DataFuncExtractMillisecond(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& t,
                                const TVazDataType* tt);
// The timestamp of d's date and t's time of day.
void DataFuncCombineDateTime(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt,
                             const TVazDataValue& t, const TVazDataType* tt);
// Engine error 137 with "year-month-day" for an impossible date.
void DataFuncMakeDate(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& year, const TVazDataType* year_t,
                      const TVazDataValue& month, const TVazDataType* month_t, const TVazDataValue& day,
                      const TVazDataType* day_t);
// Engine error 140 with "h:m:s.ms" for an impossible time.
void DataFuncMakeTime(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& hour, const TVazDataType* hour_t,
                      const TVazDataValue& minute, const TVazDataType* minute_t, const TVazDataValue& second,
                      const TVazDataType* second_t, const TVazDataValue& ms, const TVazDataType* ms_t);
// Seven (value, type) arguments: year, month, day, hour, minute, second, ms.
void DataFuncMakeTimeStamp(TVazDataValue& r, const TVazDataType* rt, std::span<const TVazDataValue* const> values,
                           std::span<const TVazDataType* const> types);
// Text of t for a precision (0 and absent: 3; clamped to 2 .. 4), ANSI.
void DataFuncTimeStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& t, const TVazDataType* tt,
                     const TVazDataValue& precision, const TVazDataType* precision_t);
// Text of d in the current date style, ANSI; empty for an impossible date.
void DataFuncDateStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt);
// Date and time text, ANSI; null when either argument is null.
void DataFuncDateTimeStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& ts, const TVazDataType* tst,
                         const TVazDataValue& precision, const TVazDataType* precision_t);

}  // namespace vaz
