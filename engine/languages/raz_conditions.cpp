/*
 * Evaluates RuzurAZ conditions and calculations in two phases: Prepare has the compiler turn the
 * source text into tokens, and Evaluate or Calculate passes those tokens to the interpreter with
 * the evaluation context. Empty tokens mark an unprepared object, and both evaluating methods
 * refuse them first. Compiler and interpreter are borrowed and checked at the point of use, so an
 * object can be built without them and fails only when it needs them.
 */
#include "engine/languages/raz_conditions.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_compiler.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/raz_interpreter.h"

namespace vaz {

namespace {

// "The search-condition is invalid: %s"
constexpr int16_t kInvalidConditionCode = 7;
// "%s": the message names what is missing.
constexpr int16_t kMissingPartCode = 135;

// The owner's name ("condition" or "calculation" and its source) is put
// together only for the error: conditions are evaluated once per record.
template <typename T>
T& Require(T* part, const char16_t* kind, const std::u16string& source, const char16_t* what) {
  if (part == nullptr) throw EVazEngine(kMissingPartCode, u"The " + std::u16string(kind) + source + u" has no " + what);
  return *part;
}

}  // namespace

// ---- condition ------------------------------------------------------------------------------

TVazRazCondition::TVazRazCondition(std::u16string source, TRazDbEnvironment* environment, TRazContext* context,
                                   TRazCompiler* coder, TRazInterpreter* solver)
    : TVazContextCondition(std::move(source), environment, context), FCoder(coder), FSolver(solver) {}

// Tokens and stamp are copied as a pair, since the stamp stands for exactly this token content.
// The unique_ptr frees the half-made copy if copying the tokens throws.
TVazCondition* TVazRazCondition::Clone() const {
  auto copy = std::make_unique<TVazRazCondition>(FSource, FEnvironment, FContext, FCoder, FSolver);
  copy->FTokens = FTokens;
  copy->FStamp = FStamp;
  return copy.release();
}

void TVazRazCondition::Prepare(TVazPrepareOptions options) { Prepare(FEnvironment, FContext, options); }

// The old tokens go before compiling, so a missing compiler or a compile error leaves the
// condition unprepared instead of running old code. The new context is kept even then.
void TVazRazCondition::Prepare(TRazDbEnvironment* environment, TRazContext* db_context, TVazPrepareOptions) {
  FContext = db_context;
  FTokens.clear();
  TRazCompiler& coder = Require(FCoder, u"condition ", FSource, u"compiler");
  FTokens = coder.CompileBooleanExpression(0, FSource, environment);
  FStamp = TRazInterpreter::NewCodeStamp();
}

// The set is emptied before the checks, so the caller sees no stale relations even when an error
// is thrown.
bool TVazRazCondition::Evaluate(TVazRltnIdxSet& rltn_idxs) {
  rltn_idxs = TVazRltnIdxSet{};
  if (FTokens.empty()) throw EVazEngine(kInvalidConditionCode, FSource);
  TRazInterpreter& solver = Require(FSolver, u"condition ", FSource, u"interpreter");
  return solver.EvaluateBooleanExpression(FTokens, &RequireContext(), FStamp);
}

TVazIndexNo TVazRazCondition::FindBestIndexAndBounds(TVazRltnIdx, TVazLongIndexInfo*, TVazLongIndexInfo*) {
  return -1;
}

// ---- calculation ----------------------------------------------------------------------------

TVazRazCalculation::TVazRazCalculation(std::u16string source, TRazDbEnvironment* environment, TRazContext* context,
                                       TRazCompiler* coder, TRazInterpreter* solver)
    : TVazContextCalculation(std::move(source), environment, context), FCoder(coder), FSolver(solver) {}

TVazCalculation* TVazRazCalculation::Clone() const {
  return new TVazRazCalculation(FSource, FEnvironment, FContext, FCoder, FSolver);
}

void TVazRazCalculation::Prepare(TVazPrepareOptions, TVazSqlVariableList*) {
  FTokens.clear();
  TRazCompiler& coder = Require(FCoder, u"calculation ", FSource, u"compiler");
  std::string tokens;
  // Compiles into a local string that reaches FTokens last: if the compiler throws, the
  // calculation stays unprepared and its result type and relations keep their former values.
  const TVazDataType* result_type = coder.CompileScalarExpression(0, FSource, FEnvironment, nullptr, tokens);
  FResultType = result_type;
  // Takes all relations the environment offers, not just those the source names; without an
  // environment the set is empty.
  FUsedRelations = FEnvironment != nullptr ? FEnvironment->AvailableRltnIdxs() : TVazRltnIdxSet{};
  FTokens = std::move(tokens);
}

// Only the text decides: equal sources count as the same even with different environments or
// contexts.
bool TVazRazCalculation::IsSame(const TVazCalculation* other_calculation) const {
  return other_calculation != nullptr && other_calculation->Source() == FSource;
}

void TVazRazCalculation::Calculate(TVazDataValue& calc_result) {
  if (FTokens.empty()) throw EVazEngine(kMissingPartCode, u"The calculation " + FSource + u" is not prepared");
  TRazInterpreter& solver = Require(FSolver, u"calculation ", FSource, u"interpreter");
  solver.EvaluateScalarExpression(FTokens, &Require(FContext, u"calculation ", FSource, u"evaluation context"),
                                  calc_result, FResultType);
}

}  // namespace vaz
