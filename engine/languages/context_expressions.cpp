/*
 * Ties calculations and conditions to an environment, which is told the relations an expression
 * may use, and to a context, whose accessors supply the records. The Prepare methods set up one or
 * both and then pass on to a Prepare overload that starts with the options. To evaluate a given
 * record, OnRecBuffer lends it to the relation's accessor while the overload without a record
 * runs. The constructors accept null pointers; a method that needs a missing part raises
 * EVazEngine with code 135.
 */
#include "engine/languages/context_expressions.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_db_environment.h"

namespace vaz {

namespace {

// "%s": the message names what is missing.
constexpr int16_t kMissingPartCode = 135;

// The pieces form one argument for the message: owner "condition" and part "record accessors" give
// "The condition has no record accessors".
[[noreturn]] void RaiseMissing(std::u16string_view owner, std::u16string_view part) {
  throw EVazEngine(kMissingPartCode, std::u16string(u"The ") + std::u16string(owner) + u" has no " +
                                         std::u16string(part));
}

TRazContext& ContextOf(TRazContext* context, std::u16string_view owner) {
  if (context == nullptr) RaiseMissing(owner, u"evaluation context");
  return *context;
}

// Tests the context before its accessor set, so the message names the first link that is missing.
TVazAccessorSet& AccessorSetOf(TRazContext* context, std::u16string_view owner) {
  TVazAccessorSet* accessors = ContextOf(context, owner).AccessorSet();
  if (accessors == nullptr) RaiseMissing(owner, u"record accessors");
  return *accessors;
}

TRazDbEnvironment& EnvironmentOf(TRazDbEnvironment* environment, std::u16string_view owner) {
  if (environment == nullptr) RaiseMissing(owner, u"name environment");
  return *environment;
}

// Runs `evaluate` with rec_buffer as the record buffer of rltn_idx's
// accessor in the context, and switches the accessor back whatever happens.
template <typename F>
auto OnRecBuffer(TRazContext* context, std::u16string_view owner, TVazRltnIdx rltn_idx, const void* rec_buffer,
                 F&& evaluate) {
  // Looked up before anything is switched, so a missing accessor raises with no state to undo.
  TVazAccessor* accessor = AccessorSetOf(context, owner).GetAccessor(rltn_idx);
  if (accessor == nullptr) RaiseMissing(owner, u"record accessor for relation " + Utf8ToUtf16(std::to_string(rltn_idx)));
  // The accessor only reads the caller's record while it is switched in.
  uint8_t* kept = accessor->SwitchRecBuffer(static_cast<uint8_t*>(const_cast<void*>(rec_buffer)));
  try {
    // The result is held in a local so that the accessor is switched back before returning;
    // `evaluate` must therefore return a value, not void.
    auto result = evaluate();
    accessor->UnswitchRecBuffer(kept);
    return result;
  } catch (...) {
    // Without this an exception would leave the accessor pointing at the caller's record, which
    // may not outlive the call.
    accessor->UnswitchRecBuffer(kept);
    throw;
  }
}

constexpr std::u16string_view kCalculation = u"calculation";
constexpr std::u16string_view kCondition = u"condition";

}  // namespace

// ---- calculations ---------------------------------------------------------------------------

TVazContextCalculation::TVazContextCalculation(std::u16string source, TRazDbEnvironment* environment,
                                               TRazContext* context)
    : TVazCalculation(std::move(source)), FEnvironment(environment), FContext(context) {}

// The copy shares the environment and context of the source, so preparing one changes settings the
// other sees as well.
TVazContextCalculation::TVazContextCalculation(const TVazContextCalculation& source)
    : TVazCalculation(source), FEnvironment(source.FEnvironment), FContext(source.FContext) {}

void TVazContextCalculation::Prepare(TVazRltnIdx rltn_idx, TVazPrepareOptions options) {
  // The relation is both the primary one and the only one available.
  Prepare(rltn_idx, SingleRltnIdxSet(rltn_idx), options);
}

void TVazContextCalculation::Prepare(TVazRltnIdx primary_rltn_idx, const TVazRltnIdxSet& available_rltn_idxs,
                                     TVazPrepareOptions options) {
  // The relations set here stay in the environment after the call, whether the preparation
  // succeeds or raises.
  TRazDbEnvironment& environment = EnvironmentOf(FEnvironment, kCalculation);
  environment.SetPrimaryRltnIdx(primary_rltn_idx);
  environment.SetAvailableRltnIdxs(available_rltn_idxs);
  // The cast gives the null pointer a definite type for choosing the overload; no variable list is
  // passed.
  Prepare(options, static_cast<TVazSqlVariableList*>(nullptr));
}

void TVazContextCalculation::Prepare(TVazAccessorSet* accessors, TVazPrepareOptions options,
                                     TVazSqlVariableList* variables) {
  TRazContext& context = ContextOf(FContext, kCalculation);
  // Accessors the context already has are kept, and the argument is then ignored. To use another
  // set, change it on the context first.
  if (context.AccessorSet() == nullptr) context.SetAccessors(accessors);
  Prepare(options, variables);
}

void TVazContextCalculation::Calculate(TVazRltnIdx rltn_idx, const void* rec_buffer, TVazDataValue& calc_result) {
  // The value travels through calc_result; the lambda returns true only because OnRecBuffer needs
  // something to store.
  OnRecBuffer(FContext, kCalculation, rltn_idx, rec_buffer, [&] {
    Calculate(calc_result);
    return true;
  });
}

// ---- conditions -----------------------------------------------------------------------------

TVazContextCondition::TVazContextCondition(std::u16string source, TRazDbEnvironment* environment,
                                           TRazContext* context)
    : TVazCondition(std::move(source)), FEnvironment(environment), FContext(context) {}

TVazContextCondition::TVazContextCondition(const TVazContextCondition& source)
    : TVazCondition(source), FEnvironment(source.FEnvironment), FContext(source.FContext) {}

TRazContext& TVazContextCondition::RequireContext() const { return ContextOf(FContext, kCondition); }

void TVazContextCondition::Prepare(const TVazRltnIdxSet& available_rltn_idxs, TVazRltnIdx primary_rltn_idx,
                                   TVazPrepareOptions options) {
  // Both parts are fetched before anything is changed, so a missing one leaves the environment and
  // the primary relation as they were.
  TVazAccessorSet& accessors = AccessorSetOf(FContext, kCondition);
  TRazDbEnvironment& environment = EnvironmentOf(FEnvironment, kCondition);
  const TVazRltnIdx kept_primary = accessors.PrimaryRltnIdx();
  // An empty set does not mean "no relations" here: the catalog's LegalFiles take its place, and
  // only without a catalog does the available set become empty.
  if (!IsEmptyRltnIdxSet(available_rltn_idxs)) {
    environment.SetAvailableRltnIdxs(available_rltn_idxs);
  } else if (environment.Catalog() != nullptr) {
    environment.SetAvailableRltnIdxs(environment.Catalog()->LegalFiles());
  } else {
    environment.SetAvailableRltnIdxs(TVazRltnIdxSet{});
  }
  // The primary relation is set on the accessor set, not on the environment as calculations do. It
  // holds only during the preparation and is put back on both ways out; the available relations
  // are not put back.
  accessors.SetPrimaryRltnIdx(primary_rltn_idx);
  try {
    Prepare(options);
  } catch (...) {
    accessors.SetPrimaryRltnIdx(kept_primary);
    throw;
  }
  accessors.SetPrimaryRltnIdx(kept_primary);
}

bool TVazContextCondition::Evaluate(TVazRltnIdx rltn_idx, const void* rec_buffer) {
  // The inner call is the overload without arguments, which finds the record through the accessor
  // switched in for rltn_idx.
  return OnRecBuffer(FContext, kCondition, rltn_idx, rec_buffer, [&] { return Evaluate(); });
}

}  // namespace vaz
