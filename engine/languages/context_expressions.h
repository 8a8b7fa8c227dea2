// The bases of the conditions and calculations of both languages. They hold
// the name environment they are compiled against and the context they are
// evaluated in (neither owned), evaluate on a caller's record buffer by
// switching the accessor's buffer for the time of the call, and prepare a
// condition against a set of relations. Compiling and evaluating are the
// heirs'.
//
// Every operation that needs the context or the environment raises engine
// error 135 naming what is missing when there is none. A copy keeps both,
// so a copied condition prepares and evaluates where its original does;
// Prepare(environment, context, options) binds it elsewhere.
#pragma once

#include <string>

#include "engine/foundation/calculation.h"
#include "engine/foundation/named_defs.h"

namespace vaz {

class TRazContext;
class TRazDbEnvironment;
class TVazAccessorSet;
class TVazSqlVariableList;

class TVazContextCalculation : public TVazCalculation {
 public:
  TVazContextCalculation(std::u16string source, TRazDbEnvironment* environment, TRazContext* context);
  // The source text, the environment and the context of `source`.
  TVazContextCalculation(const TVazContextCalculation& source);

  TRazDbEnvironment* Environment() const { return FEnvironment; }
  TRazContext* Context() const { return FContext; }

  using TVazCalculation::Calculate;
  // Prepares with rltn_idx as primary relation and as the only available
  // one.
  void Prepare(TVazRltnIdx rltn_idx, TVazPrepareOptions options) override;
  // Writes both into the environment, then compiles without variables.
  void Prepare(TVazRltnIdx primary_rltn_idx, const TVazRltnIdxSet& available_rltn_idxs, TVazPrepareOptions options);
  // Gives the context `accessors` when it has no accessor set yet, then
  // compiles.
  virtual void Prepare(TVazAccessorSet* accessors, TVazPrepareOptions options, TVazSqlVariableList* variables);
  // The heir compiles here; `variables` (nil for none) hold the parameters.
  // Pass the options as TVazPrepareOptions: with two literals the call
  // cannot be told from Prepare(rltn_idx, options).
  virtual void Prepare(TVazPrepareOptions options, TVazSqlVariableList* variables) = 0;
  // Calculate(calc_result) with rec_buffer as the record of rltn_idx's
  // accessor in the context; the accessor's own buffer is back afterwards,
  // also when the calculation raises.
  void Calculate(TVazRltnIdx rltn_idx, const void* rec_buffer, TVazDataValue& calc_result) override;

 protected:
  TRazDbEnvironment* FEnvironment;  // not owned
  TRazContext* FContext;            // not owned
};

class TVazContextCondition : public TVazCondition {
 public:
  TVazContextCondition(std::u16string source, TRazDbEnvironment* environment, TRazContext* context);
  // The source text, the environment and the context of `source`.
  TVazContextCondition(const TVazContextCondition& source);

  TRazDbEnvironment* Environment() const { return FEnvironment; }
  TRazContext* Context() const { return FContext; }

  using TVazCondition::Evaluate;
  using TVazCondition::Prepare;
  // Makes the environment's available relations available_rltn_idxs (when
  // empty: every relation of the catalog) and the accessor set's primary
  // relation primary_rltn_idx, then compiles; the accessor set's primary
  // relation is put back afterwards, also when compiling raises.
  void Prepare(const TVazRltnIdxSet& available_rltn_idxs, TVazRltnIdx primary_rltn_idx,
               TVazPrepareOptions options) override;
  // Evaluate() with rec_buffer as the record of rltn_idx's accessor in the
  // context; the accessor's own buffer is back afterwards, also when the
  // evaluation raises.
  bool Evaluate(TVazRltnIdx rltn_idx, const void* rec_buffer) override;
  // The heir compiles here.
  virtual void Prepare(TVazPrepareOptions options) = 0;
  // The heir binds itself to the environment and context, then compiles.
  virtual void Prepare(TRazDbEnvironment* environment, TRazContext* db_context, TVazPrepareOptions options) = 0;

 protected:
  // The context, or engine error 135 when the condition has none.
  TRazContext& RequireContext() const;

  TRazDbEnvironment* FEnvironment;  // not owned
  TRazContext* FContext;            // not owned
};

}  // namespace vaz
