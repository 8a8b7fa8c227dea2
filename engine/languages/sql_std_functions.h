// The SQL dialect's built-in functions and aggregates: one node class for
// every function id. Scalars compute through the storage's data-function
// routines; aggregates keep their running values in the node, reset at the
// start of a group and accumulated once per record of it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/languages/sql_expressions.h"
#include "engine/languages/sql_function_id.h"

namespace vaz {

class TVazDataFunc;

class TSqlStdFunction : public TVazFunction {
 public:
  explicit TSqlStdFunction(TFunctionId function_id);
  // The id and deep copies of the arguments; empty running values.
  TSqlStdFunction(const TSqlStdFunction& source);
  ~TSqlStdFunction() override;
  TSqlStdFunction* AsStdFunction() override { return this; }

  TFunctionId SqlFunction() const { return FSqlFunction; }
  void SetSqlFunction(TFunctionId function_id) { FSqlFunction = function_id; }

  // MAX, MIN, MAXN, MINN, FIRST, LAST, AVG, SUM, COUNT and PICK.
  bool IsAggregation() const override;
  int16_t GetParameterColumnType(int32_t param_index) const override;
  // Scalars: null when an argument is null. Aggregates: the value of the
  // group so far.
  void DoCalculate(TVazDataValue& calc_result, TVazRltnIdxSet& rltn_idxs) override;
  std::u16string EasyText() const override;
  std::u16string SqlText() const override;
  TVazFunction* Clone() const override { return new TSqlStdFunction(*this); }
  // The same function of equal arguments.
  bool IsSyntacticallyEqual(const TVazFunction* function) const override;
  // Arguments, default arguments and the result type; SUM of a
  // non-numeric argument is engine error 44.
  void Prepare(TRazContext* context, TVazPrepareOptions options,
               const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  void ResetAggregations() override;
  void CalcAggregations() override;
  // A COUNT of every row (COUNT(*), or of a literal that is not null), as
  // judged when the run was reset.
  bool CountsEveryRow() const { return FCountsEveryRow; }
  // A COUNT's running value grows by rows its caller counted.
  void AddToCount(int64_t rows) { FDataType1->SetInteger(FValue1, FDataType1->GetInteger(FValue1) + rows); }
  // A COUNT's value becomes the rows its caller counted, whatever it held.
  void SetCount(int64_t rows) { FDataType1->SetInteger(FValue1, rows); }
  // A SUM's running value becomes the total its caller added up from the
  // group's values that are not null (left null when there were none).
  void SetIntegerSum(int64_t total) { FDataType1->SetInteger(FValue1, total); }
  void SetFloatSum(double total) { FDataType1->SetDouble(FValue1, total); }
  // A SUM of a group without a value that is not null: null.
  void SetNullSum() { FDataType1->SetNull(FValue1); }
  // A COUNT's or SUM's value as it stands, when it is an integer that is not
  // null and of the function's result type: what a calculation would give,
  // without it. False otherwise.
  bool RunningInteger(int64_t& value) const;

 private:
  // Releases both running values.
  void ReleaseRunning();
  // Appends a literal argument and prepares it.
  void AppendLiteral(TRazContext* context, TVazPrepareOptions options, const std::u16string& text,
                     int16_t column_type);
  std::u16string Arg(int32_t index, bool raz) const;

  TFunctionId FSqlFunction;
  TVazDataValue FValue1;  // the running value
  const TVazDataType* FDataType1 = nullptr;
  TVazDataValue FValue2;  // AVG's running count
  const TVazDataType* FDataType2 = nullptr;
  // A COUNT of a literal that is not null (COUNT(*) is one): every row
  // counts without its argument calculated; judged when the run is reset.
  bool FCountsEveryRow = false;
  // The literal argument (and its type) that answer was last judged for:
  // a literal's value does not change, so every group of a run need not
  // calculate it again.
  const TVazExpression* FJudgedArgument = nullptr;
  const TVazDataType* FJudgedType = nullptr;
  // SUBSTRING written without FOR: the count of -1 is the preparation's
  // own, and the texts show the function as it was written, so that a
  // prepared item still reads as the same item of a GROUP BY.
  bool FCountImplied = false;
};

// A data function of the storage's registry called from SQL by its name.
// Arguments left out get their parameter type's default value.
class TRuzurAzFunction : public TVazFunction {
 public:
  explicit TRuzurAzFunction(const TVazDataFunc* data_func);

  const TVazDataFunc* DataFunc() const { return FDataFunc; }
  int16_t GetParameterColumnType(int32_t param_index) const override;
  // Null as soon as an argument is null (the routine is not called then).
  void DoCalculate(TVazDataValue& calc_result, TVazRltnIdxSet& rltn_idxs) override;
  // The registered name and the argument list.
  std::u16string EasyText() const override;
  // The name upper-cased and the argument list.
  std::u16string SqlText() const override;
  TVazFunction* Clone() const override { return new TRuzurAzFunction(*this); }
  // The same data function of equal arguments.
  bool IsSyntacticallyEqual(const TVazFunction* function) const override;
  void Prepare(TRazContext* context, TVazPrepareOptions options,
               const TCheckForOuterReferenceEvent& outer_reference_callback) override;

 private:
  const TVazDataFunc* FDataFunc;  // not owned
};

}  // namespace vaz
