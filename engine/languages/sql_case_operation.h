// The CASE factor: WHEN conditions with their results, and an optional ELSE
// result (one result more than conditions). A simple CASE is stored in the
// searched form.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/languages/sql_expressions.h"

namespace vaz {

class TVazSqlCaseOperation : public TVazFactor {
 public:
  TVazSqlCaseOperation() = default;
  TVazSqlCaseOperation(const TVazSqlCaseOperation& source);
  ~TVazSqlCaseOperation() override;

  // Each takes ownership.
  void AddWhenCondition(TVazSearchCondition* condition);
  void AddThenExpression(TVazExpression* expression);
  TVazSearchCondition* GetWhenCondition(int32_t index) const { return FWhenConditions.at(static_cast<size_t>(index)).get(); }
  TVazExpression* GetThenExpression(int32_t index) const { return FThenExpressions.at(static_cast<size_t>(index)).get(); }
  int32_t WhenCount() const { return static_cast<int32_t>(FWhenConditions.size()); }
  int32_t ThenCount() const { return static_cast<int32_t>(FThenExpressions.size()); }

  bool IsAggregated() const override { return false; }
  bool IsColumnName() const override { return false; }
  bool IsConstant() const override { return false; }
  bool IsFunction() const override { return false; }
  bool IsParam() const override { return false; }
  bool IsCaseOperation() const override { return true; }
  bool IsLiteral() const override { return false; }
  std::u16string LiteralValue() const override { return {}; }
  std::u16string InvolvedTables() const override;
  std::u16string EasyText() const override;
  std::u16string SqlText() const override;
  TVazFactor* Clone() const override { return new TVazSqlCaseOperation(*this); }
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) override;
  bool IsSyntacticallyEqual(const TVazFactor*) const override { return false; }
  void ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) override;
  // The conditions, then the results; the type is the common super type of
  // the results (engine error 44 when two have none).
  void Prepare(TRazContext* context, TVazPrepareOptions options,
               const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  // The result of the first condition that holds, else the ELSE result,
  // else null; converted into the CASE's type.
  void DoCalculate(TVazDataValue& value, TVazRltnIdxSet& rltn_idxs) override;

 private:
  std::vector<std::unique_ptr<TVazSearchCondition>> FWhenConditions;
  std::vector<std::unique_ptr<TVazExpression>> FThenExpressions;
};

}  // namespace vaz
