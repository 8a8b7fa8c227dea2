// CAST(x AS type): the argument converted explicitly into the target type.
#pragma once

#include <memory>
#include <string>

#include "engine/languages/sql_column_definition.h"
#include "engine/languages/sql_std_functions.h"

namespace vaz {

class TVazAccessorSet;

class TSqlCastFunction : public TSqlStdFunction {
 public:
  // Takes ownership of the target definition.
  explicit TSqlCastFunction(TVazSqlColumnDefinition* target_type);
  TSqlCastFunction(const TSqlCastFunction& source);

  const TVazSqlColumnDefinition* TargetType() const { return FTargetType.get(); }
  // The arguments, then the target's type; engine error 44 when the two
  // types convert in neither direction.
  void Prepare(TRazContext* context, TVazPrepareOptions options,
               const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  // Null for a null argument; a conversion that fails gives null for a
  // nullable target and its default value otherwise.
  void DoCalculate(TVazDataValue& calc_result, TVazRltnIdxSet& rltn_idxs) override;
  std::u16string EasyText() const override;
  std::u16string SqlText() const override;
  TVazFunction* Clone() const override { return new TSqlCastFunction(*this); }

 private:
  std::unique_ptr<TVazSqlColumnDefinition> FTargetType;
  // Converted through the argument's type instead of the target's.
  bool FReverseConversion = false;
};

// CURRENTRECORDID(table): the record id most recently handed out in the
// named table.
class TSqlCurrentRecordIdFunction : public TSqlStdFunction {
 public:
  TSqlCurrentRecordIdFunction() : TSqlStdFunction(sftCurrentRecordId) {}

  TVazRltnIdx RltnIdx() const { return FRltnIdx; }
  // The table is looked up in the catalog (engine error 88 when it is not
  // open); the argument becomes a literal holding its name.
  void Prepare(TRazContext* context, TVazPrepareOptions options,
               const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  // The table's next record id minus 1, at least 0.
  void DoCalculate(TVazDataValue& calc_result, TVazRltnIdxSet& rltn_idxs) override;
  std::u16string EasyText() const override;
  std::u16string SqlText() const override;
  TVazFunction* Clone() const override { return new TSqlCurrentRecordIdFunction(*this); }

 private:
  // The table's name as written.
  std::u16string TableName() const;

  TVazAccessorSet* FContext = nullptr;  // not owned
  TVazRltnIdx FRltnIdx = 0;
};

// PICK(x AT condition): an aggregate whose value is chosen by a condition.
// It accumulates nothing, so its value is null.
class TSqlPickFunction : public TSqlStdFunction {
 public:
  TSqlPickFunction() : TSqlStdFunction(sftPick) {}
  TSqlPickFunction(const TSqlPickFunction& source);
  ~TSqlPickFunction() override;

  TVazSearchCondition* PickCondition() const { return FPickCondition.get(); }
  // Takes ownership, freeing the former condition.
  void SetPickCondition(TVazSearchCondition* condition);
  // The argument (the result takes its type, nullable) and the condition.
  void Prepare(TRazContext* context, TVazPrepareOptions options,
               const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  std::u16string EasyText() const override;
  std::u16string SqlText() const override;
  TVazFunction* Clone() const override { return new TSqlPickFunction(*this); }

 private:
  std::unique_ptr<TVazSearchCondition> FPickCondition;
};

}  // namespace vaz
