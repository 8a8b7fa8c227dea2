// Conditions and calculations written in RuzurAZ. The session's compiler
// turns the text into p-code when prepared, and the session's interpreter
// runs that code in the evaluation context for each record. Neither the
// compiler nor the interpreter is owned. A RuzurAZ condition never
// proposes an index.
#pragma once

#include <string>

#include "engine/languages/context_expressions.h"

namespace vaz {

class TRazCompiler;
class TRazInterpreter;

class TVazRazCondition : public TVazContextCondition {
 public:
  TVazRazCondition(std::u16string source, TRazDbEnvironment* environment, TRazContext* context, TRazCompiler* coder,
                   TRazInterpreter* solver);

  using TVazContextCondition::Evaluate;
  using TVazContextCondition::Prepare;

  TVazExpressionSyntax GetSyntax() const override { return tesRuzurAZ; }
  // A copy with the source, environment, context, compiler, interpreter
  // and p-code of this one: it evaluates without being prepared again.
  TVazCondition* Clone() const override;
  // Compiles against the condition's own environment and context.
  void Prepare(TVazPrepareOptions options) override;
  // Keeps db_context and compiles the source against `environment` (the
  // condition's own environment stays). Compiler errors pass on unchanged.
  void Prepare(TRazDbEnvironment* environment, TRazContext* db_context, TVazPrepareOptions options) override;
  void Unprepare() override { FTokens.clear(); }
  // Engine error 7 when not prepared. The relations that decided are not
  // known: rltn_idxs is left empty.
  bool Evaluate(TVazRltnIdxSet& rltn_idxs) override;
  // No index: -1, the bounds untouched.
  TVazIndexNo FindBestIndexAndBounds(TVazRltnIdx rltn_idx, TVazLongIndexInfo* range_lower_bound,
                                     TVazLongIndexInfo* range_upper_bound) override;

  const std::string& Tokens() const { return FTokens; }

 private:
  TRazCompiler* FCoder;      // not owned
  TRazInterpreter* FSolver;  // not owned
  std::string FTokens;       // the compiled code; empty while unprepared
  uint64_t FStamp = 0;       // stands for this content of FTokens alone
};

class TVazRazCalculation : public TVazContextCalculation {
 public:
  TVazRazCalculation(std::u16string source, TRazDbEnvironment* environment, TRazContext* context, TRazCompiler* coder,
                     TRazInterpreter* solver);

  using TVazContextCalculation::Calculate;
  using TVazContextCalculation::Prepare;

  TVazExpressionSyntax GetKind() const override { return tesRuzurAZ; }
  // Source, environment, context, compiler and interpreter; the copy must
  // be prepared again.
  TVazCalculation* Clone() const override;
  // Compiles the source as one expression; its type becomes the result
  // type. The variables play no part. Compiler errors pass on unchanged.
  void Prepare(TVazPrepareOptions options, TVazSqlVariableList* variables) override;
  void Unprepare() override { FTokens.clear(); }
  // Whether both source texts are the same (case counts).
  bool IsSame(const TVazCalculation* other_calculation) const override;
  // Engine error 135 when not prepared.
  void Calculate(TVazDataValue& calc_result) override;

 private:
  TRazCompiler* FCoder;      // not owned
  TRazInterpreter* FSolver;  // not owned
  std::string FTokens;       // the compiled code; empty while unprepared
};

}  // namespace vaz
