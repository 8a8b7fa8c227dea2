/*
 * Evaluates SQL's built-in functions and the registered data functions as nodes of an expression
 * tree, and writes each back as SQL or RuzurAZ text. Prepare must come first: it lets the base
 * class prepare the arguments, appends omitted ones and chooses the result type that later calls
 * write through. Plain functions then compute all their arguments, give null if one of them is
 * null, and otherwise pass the values to a DataFunc routine or to the data function object.
 * Aggregates take another path: ResetAggregations starts a group, CalcAggregations folds in one
 * row at a time, and DoCalculate only reads the running cells. Those cells are shared state owned
 * by the function object and are released through the types stored beside them.
 */
#include "engine/languages/sql_std_functions.h"

#include <memory>
#include <vector>

#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/sql_command.h"
#include "engine/storage/data_functions.h"

namespace vaz {

namespace {

constexpr int16_t kAnyType = -99;
constexpr int16_t kLevel = 6;

// A value cell released through its type when it goes.
struct TArgValue {
  TVazDataValue value;
  const TVazDataType* type = nullptr;
  TArgValue() { TVazDataType::InitValue(value); }
  ~TArgValue() {
    if (type != nullptr) type->DoneValue(value);
  }
  // A copied cell would release the same value twice. As this also rules out moving, the argument
  // vectors below hold these cells through unique_ptr.
  TArgValue(const TArgValue&) = delete;
  TArgValue& operator=(const TArgValue&) = delete;
};

// Decides only that the first parameter is asked for as ctFloat. The float result type of these
// functions comes from the default branch of Prepare, so a new id here needs no case there, but it
// does need one in DoCalculate.
bool IsFloatLike(TFunctionId id) {
  switch (id) {
    case sftCeiling:
    case sftFloor:
    case sftLog:
    case sftRealVal:
    case sftAbs:
    case sftExp:
    case sftFrac:
    case sftInt:
    case sftRound:
    case sftSqrt:
      return true;
    default:
      return false;
  }
}

// Besides giving the texts, membership in this table is the test for an extract function: it makes
// the parameter a ctDateTime and the result a nullable ctLongInt, or a string for the weekday
// name. A new part needs a row here and a case in DoCalculate.
struct TExtractPart {
  TFunctionId id;
  const char16_t* sql;
  const char16_t* raz;
};
constexpr TExtractPart kExtractParts[] = {
    {sftExtractYear, u"YEAR", u"Year"},
    {sftExtractMonth, u"MONTH", u"Month"},
    {sftExtractDay, u"DAY", u"DAY"},
    {sftExtractWeekDay, u"WEEKDAY", u"WeekDayNo"},
    {sftExtractWeekDayName, u"WEEKDAYNAME", u"DayOfWeek"},
    {sftExtractHour, u"HOUR", u"Hour"},
    {sftExtractMillisecond, u"MILLISECOND", u"Millisecond"},
    {sftExtractMinute, u"MINUTE", u"Minute"},
    {sftExtractSecond, u"SECOND", u"Second"},
    {sftExtractWeek, u"WEEK", u"Week"},
};

// The functions written as their name and a parenthesised argument list,
// in SQL and in RuzurAZ; `list`: every argument, else only the first.
struct TNamedForm {
  TFunctionId id;
  const char16_t* sql;
  const char16_t* raz;
  bool list;
};
constexpr TNamedForm kNamedForms[] = {
    {sftMax, u"MAX", u"MAX", false},           {sftMin, u"MIN", u"MIN", false},
    {sftFirst, u"FIRST", u"FIRST", false},     {sftLast, u"LAST", u"LAST", false},
    {sftAvg, u"AVG", u"AVG", false},           {sftSum, u"SUM", u"SUM", false},
    {sftUpper, u"UPPER", u"UPPER", false},     {sftLower, u"LOWER", u"LOWER", false},
    {sftCeiling, u"CEILING", u"Ceil", false},  {sftFloor, u"FLOOR", u"Floor", false},
    {sftLog, u"LOG", u"Log", false},           {sftRealVal, u"REALVAL", u"RealVal", false},
    {sftChr, u"CHR", u"Chr", false},           {sftAbs, u"ABS", u"Abs", false},
    {sftExp, u"EXP", u"Exp", false},           {sftFrac, u"FRAC", u"Frac", false},
    {sftInt, u"INT", u"Int", false},           {sftSqrt, u"SQRT", u"Sqrt", false},
    {sftRandom, u"RANDOM", u"Random", false},  {sftLen, u"CHAR_LENGTH", u"Length", false},
    {sftChar_Length, u"CHAR_LENGTH", u"Length", false},
    {sftExchange, u"EXCHANGE", u"Exchange", true}, {sftFillStr, u"FILLSTR", u"FillStr", true},
    {sftStr, u"STR", u"Str", true},            {sftDigitStr, u"DIGITSTR", u"DigitStr", true},
    {sftNTimes, u"NTIMES", u"NTimes", true},
};

// Returns null for functions whose text has its own syntax, such as SUBSTRING with FROM and FOR.
// The callers then go on to their switch.
const TNamedForm* NamedForm(TFunctionId id) {
  for (const TNamedForm& form : kNamedForms)
    if (form.id == id) return &form;
  return nullptr;
}

const TExtractPart* ExtractPart(TFunctionId id) {
  for (const TExtractPart& part : kExtractParts)
    if (part.id == id) return &part;
  return nullptr;
}

}  // namespace

TSqlStdFunction::TSqlStdFunction(TFunctionId function_id) : FSqlFunction(function_id) {
  TVazDataType::InitValue(FValue1);
  TVazDataType::InitValue(FValue2);
}

// The running types and values are not taken over, since two objects would then release the same
// value. The copy starts with blank cells. FCountImplied does go along, so that a count added by
// Prepare stays out of the copy's text as well.
TSqlStdFunction::TSqlStdFunction(const TSqlStdFunction& source)
    : TVazFunction(source), FSqlFunction(source.FSqlFunction), FCountImplied(source.FCountImplied) {
  TVazDataType::InitValue(FValue1);
  TVazDataType::InitValue(FValue2);
}

TSqlStdFunction::~TSqlStdFunction() { ReleaseRunning(); }

// Blanking the cells after the release makes a repeated call harmless: Prepare, ResetAggregations
// and the destructor all come through here. The types stay set, so a reset can write new start
// values without another Prepare.
void TSqlStdFunction::ReleaseRunning() {
  if (FDataType1 != nullptr) FDataType1->DoneValue(FValue1);
  if (FDataType2 != nullptr) FDataType2->DoneValue(FValue2);
  TVazDataType::InitValue(FValue1);
  TVazDataType::InitValue(FValue2);
}

bool TSqlStdFunction::IsAggregation() const {
  // The range test relies on the order of the TFunctionId values: an id inserted between sftMax
  // and sftSum becomes an aggregate without any change here.
  return (FSqlFunction >= sftMax && FSqlFunction <= sftSum) || FSqlFunction == sftCount || FSqlFunction == sftPick;
}

// Answers with kAnyType wherever no particular column type is asked for, including positions past
// the listed ones. The float and extract groups are settled first, so the switch need not name
// them.
int16_t TSqlStdFunction::GetParameterColumnType(int32_t param_index) const {
  if (IsFloatLike(FSqlFunction)) return param_index == 0 ? ctFloat : kAnyType;
  if (ExtractPart(FSqlFunction) != nullptr) return param_index == 0 ? ctDateTime : kAnyType;
  // Picks by position. For SUBSTRING, index 0 gives ctWideString, 1 and 2 give ctInt64, and 3 lies
  // past the list and gives kAnyType. The index must not be negative, as only the upper end is
  // tested.
  auto pick = [param_index](std::initializer_list<int16_t> types) {
    return param_index < static_cast<int32_t>(types.size()) ? types.begin()[param_index] : kAnyType;
  };
  switch (FSqlFunction) {
    case sftUpper:
    case sftLower:
    case sftLen:
    case sftChar_Length:
    case sftTrimBoth:
    case sftTrimLeading:
    case sftTrimTrailing:
    case sftLikeLower:
    case sftLikeUpper:
      return pick({ctWideString});
    case sftSubString:
      return pick({ctWideString, ctInt64, ctInt64});
    case sftChr:
    case sftRandom:
    case sftCurrentRecordId:
      return pick({ctInt64});
    case sftExchange:
      return pick({ctWideString, ctWideString});
    case sftFillStr:
      return pick({ctWideString, ctWideString, ctInt64});
    case sftStr:
      return pick({ctFloat, ctInt64, ctInt64, ctWideString, ctWideString, ctWideString});
    case sftDigitStr:
      return pick({ctFloat});
    case sftNTimes:
      return pick({ctWideString, ctInt64});
    case sftCast:
      return pick({kAnyType, ctInt64});
    default:
      return kAnyType;
  }
}

// Used after the base class has already prepared the arguments, so the new one has to be prepared
// here by itself. It gets an empty callback because a literal refers to no outer column.
void TSqlStdFunction::AppendLiteral(TRazContext* context, TVazPrepareOptions options, const std::u16string& text,
                                    int16_t column_type) {
  auto* argument = TVazExpression::CreateFactor(TVazSimpleFactor::CreateLiteral(text, column_type));
  AddArgument(argument);
  argument->Prepare(context, options, {});
}

void TSqlStdFunction::Prepare(TRazContext* context, TVazPrepareOptions options,
                              const TCheckForOuterReferenceEvent& outer_reference_callback) {
  TVazFunction::Prepare(context, options, outer_reference_callback);
  // Has to run before FDataType1 and FDataType2 are assigned below: the old running values must be
  // released through the types they were made with, which can differ after a second Prepare.
  ReleaseRunning();
  FJudgedArgument = nullptr;  // judged again at the first reset
  // Read after the base call, because preparing the arguments may settle their types. It stays
  // null for functions without arguments, and `nullable` is then false.
  const TVazDataType* arg0 = ArgumentCount() > 0 ? GetArgument(0)->DataType() : nullptr;
  const bool nullable = arg0 != nullptr && arg0->Nullable();
  switch (FSqlFunction) {
    case sftNone:
    case sftExtract:
    case sftTrim:
    case sftCast:
    case sftCurrentRecordId:
      // For these ids the result type stays as the base call left it.
      return;
    case sftMax:
    case sftMin:
    case sftMaxN:
    case sftMinN:
    case sftFirst:
    case sftLast:
    case sftPick:
      // Nullable even for a non-null column, because a group with no rows or only nulls has no
      // value to give. An argument with a known type is required here.
      FResultType = arg0->GetNullableType(true);
      FDataType1 = FResultType;
      return;
    case sftAvg:
      // AVG keeps two cells: the sum in FValue1 as a float, and the number of non-null rows in
      // FValue2 as an integer. The division waits until DoCalculate.
      FResultType = TVazDataType::GetFloatType(ctFloat, true, 4, kLevel);
      FDataType1 = FResultType;
      FDataType2 = TVazDataType::GetDataType(ctLongInt, false, kLevel);
      return;
    case sftSum:
      // Integers are summed as nullable ctInt64 whatever their own width, so a narrow column does
      // not overflow at its own limit. Floats are summed as ctFloat, and other types are refused
      // with error 44, which carries the type's SQL name.
      if (IsIntegerType(arg0)) {
        FResultType = TVazDataType::GetDataType(ctInt64, true, kLevel);
      } else if (IsFloatType(arg0)) {
        FResultType = TVazDataType::GetFloatType(ctFloat, true, 4, kLevel);
      } else {
        throw EVazEngine(44, arg0 != nullptr ? arg0->SqlName() : std::u16string());
      }
      FDataType1 = FResultType;
      return;
    case sftCount:
      // Not nullable, unlike the other aggregates: ResetAggregations starts the count at 0, so an
      // empty group gives 0 and not null.
      FResultType = TVazDataType::GetDataType(ctLongInt, false, kLevel);
      FDataType1 = FResultType;
      return;
    case sftFullTextRank:
      FResultType = TVazDataType::GetDataType(ctByte, true, kLevel);
      return;
    case sftSubString:
      // DoCalculate reads three arguments, so a missing count is filled in as -1. FCountImplied
      // remembers this and keeps the FOR part out of the texts. On a second Prepare the argument
      // is already there and the flag keeps its value.
      if (ArgumentCount() < 3) {
        AppendLiteral(context, options, u"-1", ctLongInt);
        FCountImplied = true;
      }
      FResultType = arg0;
      return;
    case sftUpper:
    case sftLower:
    case sftLikeLower:
    case sftLikeUpper:
    case sftExchange:
    case sftFillStr:
      FResultType = arg0;
      return;
    case sftTrimBoth:
    case sftTrimLeading:
    case sftTrimTrailing:
      // DoCalculate passes v(1) on without checking the argument count, so the second argument
      // must exist by then.
      if (ArgumentCount() < 2) AppendLiteral(context, options, u"", ctString);
      FResultType = arg0;
      return;
    case sftChr:
      FResultType = TVazDataType::GetStringType(ctWideString, nullable, 1, u"", kLevel);
      return;
    case sftLen:
    case sftChar_Length:
      FResultType = TVazDataType::GetDataType(ctLongInt, nullable, kLevel);
      return;
    case sftRandom:
      FResultType = TVazDataType::GetDataType(ctInt64, nullable, kLevel);
      return;
    case sftStr:
      while (ArgumentCount() < 3) AppendLiteral(context, options, u"0", ctLongInt);
      while (ArgumentCount() < 6) AppendLiteral(context, options, u"", ctString);
      FResultType = TVazDataType::GetStringType(arg0 != nullptr && arg0->ColumnType() == ctEnum ? ctWideString
                                                                                                 : ctString,
                                                nullable, 40, u"", kLevel);
      return;
    case sftDigitStr:
    case sftNTimes:
      FResultType = TVazDataType::GetStringType(ctString, nullable, 255, u"", kLevel);
      return;
    case sftCurrent_Date:
      FResultType = TVazDataType::GetDataType(ctDate, false, kLevel);
      return;
    case sftCurrent_Time:
      FResultType = TVazDataType::GetDateTimeType(ctTime, false, 4, kLevel);
      return;
    case sftCurrent_Timestamp:
      FResultType = TVazDataType::GetDateTimeType(ctDateTime, false, 4, kLevel);
      return;
    default:
      if (FSqlFunction == sftExtractWeekDayName) {
        FResultType = TVazDataType::GetStringType(ctWideString, true, 20, u"English", kLevel);
      } else if (ExtractPart(FSqlFunction) != nullptr) {
        FResultType = TVazDataType::GetDataType(ctLongInt, true, kLevel);
      } else {
        // Reached by the functions that have no case above, among them the float group such as
        // ABS, ROUND and SQRT. The result can be null only if the first argument can.
        FResultType = TVazDataType::GetFloatType(ctFloat, nullable, 4, kLevel);
      }
      return;
  }
}

// Starts a new group and must run after Prepare, which supplies the cell types; without them it
// returns early. COUNT starts at 0 and the others at null, which CalcAggregations takes as "no
// value seen yet".
void TSqlStdFunction::ResetAggregations() {
  TVazFunction::ResetAggregations();
  if (!IsAggregation() || FDataType1 == nullptr) return;
  ReleaseRunning();
  if (FSqlFunction == sftCount) {
    FDataType1->SetInteger(FValue1, 0);
    TVazExpression* argument = ArgumentCount() == 1 ? GetArgument(0) : nullptr;
    // An argument that is not a literal can be null in some rows, so each row has to be looked at
    // and the shortcut is switched off.
    if (argument == nullptr || !argument->IsLiteral() || argument->DataType() == nullptr) {
      FCountsEveryRow = false;
      FJudgedArgument = nullptr;
    } else if (argument != FJudgedArgument || argument->DataType() != FJudgedType) {
      TArgValue x;
      x.type = argument->DataType();
      TVazRltnIdxSet rltn_idxs{};
      argument->Calculate(x.value, rltn_idxs);
      FCountsEveryRow = !TVazDataType::IsEmpty(x.value) && !x.type->IsNull(x.value);
      FJudgedArgument = argument;
      FJudgedType = x.type;
    }
  } else {
    FDataType1->SetNull(FValue1);
  }
  if (FSqlFunction == sftAvg) FDataType2->SetInteger(FValue2, 0);
}

bool TSqlStdFunction::IsSyntacticallyEqual(const TVazFunction* function) const {
  // The cast gives null both for a null pointer and for another class, so either compares as
  // unequal. The id has to be compared too, because this one class stands for many functions.
  const auto* other = dynamic_cast<const TSqlStdFunction*>(function);
  return other != nullptr && other->FSqlFunction == FSqlFunction && TVazFunction::IsSyntacticallyEqual(function);
}

void TSqlStdFunction::CalcAggregations() {
  // Set only by ResetAggregations for COUNT over a non-null literal. Leaving here also skips the
  // argument's own CalcAggregations, which has nothing to collect for a literal.
  if (FCountsEveryRow) {
    AddToCount(1);
    return;
  }
  TVazFunction::CalcAggregations();
  if (!IsAggregation() || FDataType1 == nullptr) return;
  TArgValue x;
  x.type = GetArgument(0)->DataType();
  TVazRltnIdxSet rltn_idxs{};
  GetArgument(0)->Calculate(x.value, rltn_idxs);
  // Nulls are left out of every aggregate, and before AVG raises its row count. AVG over 2, null
  // and 4 ends with sum 6 and count 2, which gives 3.
  if (x.type->IsNull(x.value)) return;
  // Taken before the switch changes anything. While it is true, the first non-null value is
  // assigned instead of being added or compared, as a sum or comparison with null would be of no
  // use.
  const bool running_null = TVazDataType::IsEmpty(FValue1) || FDataType1->IsNull(FValue1);
  auto take = [&] { FDataType1->Assign(FValue1, x.value, x.type); };
  auto add = [&] {
    if (running_null) {
      take();
      return;
    }
    // The sum goes to a cell of its own, because FValue1 is an operand of the same calculation. If
    // the addition throws, the running value is unchanged and the cell is still released.
    TArgValue sum;
    sum.type = FDataType1;
    try {
      TVazDataType::Calculate(dboPlus, FValue1, x.value, sum.value, FDataType1, x.type, FDataType1);
    } catch (const EIntOverflow&) {
      // A sum beyond 64 bits is the aggregate's range error.
      throw EVazEngine(43, SqlText());
    }
    FDataType1->Assign(FValue1, sum.value, FDataType1);
  };
  switch (FSqlFunction) {
    case sftMax:
      // Only a strictly greater value replaces the running one, so among equal values the first
      // one met stays. MIN does the same in the other direction.
      if (running_null || TVazDataType::Compare(FValue1, x.value, FDataType1, x.type, TStrCmpOptions{}) == kCmpLess)
        take();
      break;
    case sftMin:
      if (running_null ||
          TVazDataType::Compare(FValue1, x.value, FDataType1, x.type, TStrCmpOptions{}) == kCmpGreater)
        take();
      break;
    case sftSum:
      add();
      break;
    case sftAvg:
      FDataType2->SetInteger(FValue2, FDataType2->GetInteger(FValue2) + 1);
      add();
      break;
    case sftCount:
      FDataType1->SetInteger(FValue1, FDataType1->GetInteger(FValue1) + 1);
      break;
    case sftFirst:
      // The group's first non-null value.
      if (running_null) take();
      break;
    case sftLast:
      take();
      break;
    default:
      // MAXN, MINN and PICK accumulate nothing: their value stays null.
      break;
  }
}

// Gives the running result as a plain integer, without a value cell. It answers only for COUNT and
// integer SUM, where the running cell already is the result; AVG is excluded because its cell
// holds a sum. On false, `value` is left untouched, and this includes a SUM that has met no
// non-null value.
bool TSqlStdFunction::RunningInteger(int64_t& value) const {
  if ((FSqlFunction != sftCount && FSqlFunction != sftSum) || !IsAggregation() || FDataType1 == nullptr ||
      FDataType1 != FResultType || !IsIntegerType(FDataType1) || TVazDataType::IsEmpty(FValue1) ||
      FDataType1->IsNull(FValue1))
    return false;
  value = FDataType1->GetInteger(FValue1);
  return true;
}

void TSqlStdFunction::DoCalculate(TVazDataValue& calc_result, TVazRltnIdxSet& rltn_idxs) {
  // The rows were folded in earlier, so no argument is calculated here. An empty cell means that
  // no reset has run since Prepare, and the result is then null.
  if (IsAggregation()) {
    if (FDataType1 == nullptr || TVazDataType::IsEmpty(FValue1)) {
      FResultType->SetNull(calc_result);
    } else if (FSqlFunction == sftAvg) {
      // A null sum means no non-null row was counted. Answering null here avoids a division by a
      // count of 0.
      if (FDataType1->IsNull(FValue1)) {
        FResultType->SetNull(calc_result);
      } else {
        TVazDataType::Calculate(dboDivide, FValue1, FValue2, calc_result, FDataType1, FDataType2, FResultType);
      }
    } else {
      FResultType->Assign(calc_result, FValue1, FDataType1);
    }
    return;
  }
  // Nothing computes the rank of a full-text hit yet.
  if (FSqlFunction == sftFullTextRank)
    RaiseSqlCommandError(52, FormatArgs{FormatArg(std::u16string(u"Not yet implemented"))});
  std::vector<std::unique_ptr<TArgValue>> args;
  bool any_null = false;
  // Every argument is calculated, even after a null has turned up. Functions without arguments,
  // such as CURRENT_DATE, pass straight through with any_null false.
  for (int32_t i = 0; i < ArgumentCount(); ++i) {
    auto arg = std::make_unique<TArgValue>();
    arg->type = GetArgument(i)->DataType();
    GetArgument(i)->Calculate(arg->value, rltn_idxs);
    any_null = any_null || arg->type->IsNull(arg->value);
    args.push_back(std::move(arg));
  }
  if (any_null) {
    FResultType->SetNull(calc_result);
    return;
  }
  const TVazDataType* rt = FResultType;
  // Indexes are not checked against the argument count. The cases below rely on Prepare having
  // appended the optional arguments.
  auto v = [&](int i) -> const TVazDataValue& { return args[static_cast<size_t>(i)]->value; };
  auto t = [&](int i) { return args[static_cast<size_t>(i)]->type; };
  switch (FSqlFunction) {
    case sftCeiling: DataFuncCeiling(calc_result, rt, v(0), t(0)); return;
    case sftFloor: DataFuncFloor(calc_result, rt, v(0), t(0)); return;
    case sftLog: DataFuncLog(calc_result, rt, v(0), t(0)); return;
    case sftRealVal: DataFuncRealVal(calc_result, rt, v(0), t(0)); return;
    case sftAbs: DataFuncAbs(calc_result, rt, v(0), t(0)); return;
    case sftExp: DataFuncExp(calc_result, rt, v(0), t(0)); return;
    case sftFrac: DataFuncFrac(calc_result, rt, v(0), t(0)); return;
    case sftInt: DataFuncInt(calc_result, rt, v(0), t(0)); return;
    case sftSqrt: DataFuncSqrt(calc_result, rt, v(0), t(0)); return;
    case sftRound: DataFuncRound(calc_result, rt, v(0), t(0), v(1), t(1)); return;
    case sftRandom: DataFuncRandom(calc_result, rt, v(0), t(0)); return;
    case sftChr: DataFuncChr(calc_result, rt, v(0), t(0)); return;
    case sftLen:
    case sftChar_Length: DataFuncLength(calc_result, rt, v(0), t(0)); return;
    case sftUpper: DataFuncUpper(calc_result, rt, v(0), t(0)); return;
    case sftLower: DataFuncLower(calc_result, rt, v(0), t(0)); return;
    case sftSubString: DataFuncSubString(calc_result, rt, v(0), t(0), v(1), t(1), v(2), t(2)); return;
    case sftTrimBoth: DataFuncTrimBoth(calc_result, rt, v(0), t(0), v(1), t(1)); return;
    case sftTrimLeading: DataFuncTrimLeading(calc_result, rt, v(0), t(0), v(1), t(1)); return;
    case sftTrimTrailing: DataFuncTrimTrailing(calc_result, rt, v(0), t(0), v(1), t(1)); return;
    case sftExchange: DataFuncExchange(calc_result, rt, v(0), t(0), v(1), t(1), v(2), t(2)); return;
    case sftFillStr: DataFuncFillStr(calc_result, rt, v(0), t(0), v(1), t(1), v(2), t(2)); return;
    case sftNTimes: DataFuncNTimes(calc_result, rt, v(0), t(0), v(1), t(1)); return;
    case sftDigitStr: DataFuncDigitStr(calc_result, rt, v(0), t(0)); return;
    case sftStr:
      DataFuncStr(calc_result, rt, v(0), t(0), v(1), t(1), v(2), t(2), v(3), t(3), v(4), t(4), v(5), t(5));
      return;
    case sftCurrent_Date: DataFuncCurrentDate(calc_result, rt); return;
    case sftCurrent_Time: DataFuncCurrentTime(calc_result, rt); return;
    case sftCurrent_Timestamp: DataFuncCurrentTimestamp(calc_result, rt); return;
    case sftExtractYear: DataFuncExtractYear(calc_result, rt, v(0), t(0)); return;
    case sftExtractMonth: DataFuncExtractMonth(calc_result, rt, v(0), t(0)); return;
    case sftExtractDay: DataFuncExtractDay(calc_result, rt, v(0), t(0)); return;
    case sftExtractWeek: DataFuncExtractWeek(calc_result, rt, v(0), t(0)); return;
    case sftExtractWeekDay: DataFuncExtractWeekDay(calc_result, rt, v(0), t(0)); return;
    case sftExtractWeekDayName: DataFuncExtractWeekDayName(calc_result, rt, v(0), t(0)); return;
    case sftExtractHour: DataFuncExtractHour(calc_result, rt, v(0), t(0)); return;
    case sftExtractMinute: DataFuncExtractMinute(calc_result, rt, v(0), t(0)); return;
    case sftExtractSecond: DataFuncExtractSecond(calc_result, rt, v(0), t(0)); return;
    case sftExtractMillisecond: DataFuncExtractMillisecond(calc_result, rt, v(0), t(0)); return;
    case sftLikeLower:
    case sftLikeUpper: {
      // The pattern's fixed prefix: up to the first joker that is not
      // escaped; escape characters are dropped.
      const std::u16string pattern = t(0)->GetWideString(v(0));
      const std::u16string escape = ArgumentCount() > 1 ? t(1)->GetWideString(v(1)) : std::u16string();
      // Only the first character of the escape argument counts. Without one the value is 0, which
      // switches escaping off.
      const char16_t escape_char = escape.empty() ? char16_t{0} : escape[0];
      std::u16string prefix;
      bool escaped = false;
      for (char16_t c : pattern) {
        // With escape '!', the pattern "ab!%c%d" gives "ab%c": the first % is kept as text and the
        // second ends the prefix. A doubled "!!" leaves one "!", because the second one arrives
        // while `escaped` is set. A pattern that begins with a joker gives an empty prefix.
        if (escape_char != 0 && c == escape_char && !escaped) {
          escaped = true;
          continue;
        }
        if ((c == u'%' || c == u'_') && !escaped) break;
        prefix += c;
        escaped = false;
      }
      rt->SetWideString(calc_result, prefix);
      // Both functions share the prefix. Only sftLikeUpper then has it filled up by the string
      // type, and it stays as it is when the result type is not a TVazStringType.
      if (FSqlFunction == sftLikeUpper) {
        if (const auto* string_type = dynamic_cast<const TVazStringType*>(rt))
          string_type->GetMaximumFill(calc_result);
      }
      return;
    }
    default:
      return;
  }
}

std::u16string TSqlStdFunction::Arg(int32_t index, bool raz) const {
  // A missing argument gives empty text, so a function that has not been prepared can still be
  // written out.
  if (index >= ArgumentCount()) return {};
  return raz ? GetArgument(index)->RazText() : GetArgument(index)->SqlText();
}

std::u16string TSqlStdFunction::SqlText() const {
  // COUNT(*) shows no argument: its text is made without the argument's.
  if (FSqlFunction == sftCount && ArgumentCount() > 0 && GetArgument(0)->IsLiteral()) return u"COUNT(*)";
  const std::u16string x = Arg(0, false);
  if (const TExtractPart* part = ExtractPart(FSqlFunction))
    return u"EXTRACT(" + std::u16string(part->sql) + u" FROM " + x + u")";
  if (const TNamedForm* form = NamedForm(FSqlFunction))
    return form->sql + (form->list ? ArgumentList(false) : u"(" + x + u")");
  switch (FSqlFunction) {
    case sftMaxN: return u"MAXN(" + x + u", 2)";
    case sftMinN: return u"MINN(" + x + u", 2)";
    case sftCount:
      return u"COUNT(" + x + u")";
    case sftFullTextRank: return u"FULLTEXTRANK(" + x + u", " + Arg(1, false) + u")";
    case sftRound: return u"ROUND(" + x + u", " + Arg(1, false) + u")";
    case sftSubString:
      // The FOR part appears only if the count was in the statement. The -1 added by Prepare is
      // held back by FCountImplied.
      return u"SUBSTRING(" + x + u" FROM " + Arg(1, false) +
             (ArgumentCount() >= 3 && !FCountImplied ? u" FOR " + Arg(2, false) : std::u16string()) + u")";
    case sftTrimBoth: return u"TRIM(BOTH " + Arg(1, false) + u" FROM " + x + u")";
    case sftTrimLeading: return u"TRIM(LEADING " + Arg(1, false) + u" FROM " + x + u")";
    case sftTrimTrailing: return u"TRIM(TRAILING " + Arg(1, false) + u" FROM " + x + u")";
    case sftCurrent_Date: return u"CURRENT_DATE";
    case sftCurrent_Time: return u"CURRENT_TIME";
    case sftCurrent_Timestamp: return u"CURRENT_TIMESTAMP";
    default: return ArgumentList(false);
  }
}

std::u16string TSqlStdFunction::EasyText() const {
  const std::u16string x = Arg(0, true);
  if (const TExtractPart* part = ExtractPart(FSqlFunction)) return std::u16string(part->raz) + u"(" + x + u")";
  if (const TNamedForm* form = NamedForm(FSqlFunction))
    return form->raz + (form->list ? ArgumentList(false) : u"(" + x + u")");
  switch (FSqlFunction) {
    case sftMaxN: return u"MAXN(" + x + u", 2)";
    case sftMinN: return u"MINN(" + x + u", 2)";
    // The star is replaced by 0, a literal that is never null, so each row still counts.
    case sftCount: return x == u"*" ? std::u16string(u"COUNT(0)") : u"COUNT(" + x + u")";
    case sftRound: return u"Round(" + x + u", " + Arg(1, true) + u")";
    case sftFullTextRank: return u"FullTextRank(" + x + u", " + Arg(1, true) + u")";
    case sftSubString: {
      // Builds the substring from the right end: for a text of 6 characters from position 3,
      // RightStr takes 6 - 3 + 1 = 4 characters, so "abcdef" gives "cdef". With a count of 2,
      // LeftStr then cuts this to "cd". The first argument's text appears twice in the result.
      std::u16string text = u"RightStr(" + x + u", Length(" + x + u") - " + Arg(1, true) + u" + 1)";
      if (ArgumentCount() >= 3 && !FCountImplied) text = u"LeftStr(" + text + u"," + Arg(2, true) + u")";
      return text;
    }
    case sftTrimBoth:
      return u"LTrim(RTrim(" + x + u", " + Arg(1, true) + u"), " + Arg(1, true) + u")";
    case sftTrimLeading: return u"LTrim(" + x + u", " + Arg(1, true) + u")";
    case sftTrimTrailing: return u"RTrim(" + x + u", " + Arg(1, true) + u")";
    case sftCurrent_Date: return u"Today";
    case sftCurrent_Time: return u"Now";
    case sftCurrent_Timestamp: return u"CombineDateTime(Today, Now)";
    default: return ArgumentList(false);
  }
}

// ---- data functions -------------------------------------------------------------------------

TRuzurAzFunction::TRuzurAzFunction(const TVazDataFunc* data_func) : FDataFunc(data_func) { FRaise = false; }

int16_t TRuzurAzFunction::GetParameterColumnType(int32_t param_index) const {
  return param_index < FDataFunc->MaxParams() ? FDataFunc->GetParameterColumnType(param_index) : kAnyType;
}

void TRuzurAzFunction::Prepare(TRazContext* context, TVazPrepareOptions options,
                               const TCheckForOuterReferenceEvent& outer_reference_callback) {
  TVazFunction::Prepare(context, options, outer_reference_callback);
  // Fills up to the full parameter count with default values. ArgumentCount() is also the index of
  // the next free position, so each default gets the column type of its own parameter: with 1 of 3
  // given, positions 1 and 2 follow. Each is prepared here because the base call is already over.
  while (ArgumentCount() < FDataFunc->MaxParams()) {
    TVazExpression* argument = TVazExpression::CreateDefaultValue(GetParameterColumnType(ArgumentCount()));
    AddArgument(argument);
    argument->Prepare(context, options, outer_reference_callback);
  }
  // Collected after the defaults are in place, since the data function works out its result type
  // from the complete list.
  std::vector<const TVazDataType*> types;
  for (int32_t i = 0; i < ArgumentCount(); ++i) types.push_back(GetArgument(i)->DataType());
  FResultType = FDataFunc->CalcResultType(types);
}

void TRuzurAzFunction::DoCalculate(TVazDataValue& calc_result, TVazRltnIdxSet& rltn_idxs) {
  std::vector<std::unique_ptr<TArgValue>> args;
  std::vector<TVazDataValue*> values;
  std::vector<const TVazDataType*> types;
  for (int32_t i = 0; i < ArgumentCount(); ++i) {
    auto arg = std::make_unique<TArgValue>();
    arg->type = GetArgument(i)->DataType();
    GetArgument(i)->Calculate(arg->value, rltn_idxs);
    // Stops at the first null, so later arguments are not calculated and the data function itself
    // never receives a null argument.
    if (arg->type->IsNull(arg->value)) {
      FResultType->SetNull(calc_result);
      return;
    }
    // The pointer stays valid when `arg` is moved into the vector and when the vector grows,
    // because the cell itself lives on the heap. `args` must outlive the call below, as it owns
    // what `values` points to.
    values.push_back(&arg->value);
    types.push_back(arg->type);
    args.push_back(std::move(arg));
  }
  FDataFunc->Calculate(values, types, calc_result, FResultType);
}

std::u16string TRuzurAzFunction::SqlText() const {
  std::u16string name = FDataFunc->Name();
  // Upper-cases the local copy in place with the same buffer as source and target, so the name
  // keeps its length and the data function's own name is not changed.
  EngineUpperBufW(name.data(), name.data(), static_cast<int>(name.size()));
  return name + ArgumentList(false);
}

bool TRuzurAzFunction::IsSyntacticallyEqual(const TVazFunction* function) const {
  const auto* other = dynamic_cast<const TRuzurAzFunction*>(function);
  // Compares the data function by address, so two nodes are equal only if they refer to the same
  // TVazDataFunc object and the base class finds them equal too.
  return other != nullptr && other->FDataFunc == FDataFunc && TVazFunction::IsSyntacticallyEqual(function);
}

std::u16string TRuzurAzFunction::EasyText() const { return FDataFunc->Name() + ArgumentList(true); }

}  // namespace vaz
