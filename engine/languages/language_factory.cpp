/*
 * Builds the language parts of a local session and the conditions and calculations that run on
 * them. The session hands its parts out as general objects, so they are cast back where they are
 * needed, and an absent part or one of another type comes out as null. The environment has to be
 * made before the context, which takes the session's database classes from it. Conditions and
 * calculations borrow the session's parts, while the own-context kind brings a private context and
 * accessor set and borrows just the environment and one accessor. Statements are compiled to a
 * code string first and run from that string later.
 */
#include "engine/languages/language_factory.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/languages/raz_compiler.h"
#include "engine/languages/raz_conditions.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/raz_interpreter.h"
#include "engine/languages/raz_program.h"
#include "engine/languages/sql_conditions.h"

namespace vaz {
namespace {

// Null both when the session has no environment and when its object is of another type; callers
// either pass the null on or go through RequirePart.
TRazDbEnvironment* EnvironmentOf(TVazLocalSession& session) {
  return dynamic_cast<TRazDbEnvironment*>(session.DbEnvironment());
}

TRazContext* ContextOf(TVazLocalSession& session) { return dynamic_cast<TRazContext*>(session.DbContext()); }

TRazCompiler* CompilerOf(TVazLocalSession& session) { return dynamic_cast<TRazCompiler*>(session.Compiler()); }

TRazInterpreter* InterpreterOf(TVazLocalSession& session) {
  return dynamic_cast<TRazInterpreter*>(session.Interpreter());
}

// Turns a missing part into an exception before it is dereferenced; for "compiler" the message
// reads "The session has no RuzurAZ compiler".
template <typename T>
T& RequirePart(T* part, const char* what) {
  if (part == nullptr) throw Exception(std::string("The session has no RuzurAZ ") + what);
  return *part;
}

// A condition that owns the context it is evaluated in and that context's
// accessor set; the set's one accessor belongs to someone else.
class TOwnContextCondition : public TVazCondition {
 public:
  // Members are built in the order of their declaration and the context is given FAccessors.get(),
  // so FAccessors has to stay declared ahead of FContext.
  TOwnContextCondition(TVazCatalog* catalog, TVazAccessor& accessor, TRazDbEnvironment* environment)
      : TVazCondition(std::u16string()),
        FAccessors(TVazAccessorSet::CreateWithAccessor(catalog, &accessor)),
        FContext(std::make_unique<TRazContext>(GetRazLibrary(), FAccessors.get())),
        FEnvironment(environment),
        FAccessor(accessor) {}
  // The condition points to the context and the context to the accessor set, so each goes before
  // what it points to. ForgetAll needs the set alive and therefore runs in the body, ahead of the
  // members' own destruction.
  ~TOwnContextCondition() override {
    FCondition.reset();
    FContext.reset();
    FAccessors->ForgetAll();
  }
  // A member-wise copy would leave the condition pointing to the other object's context; Clone
  // builds a new context instead.
  TOwnContextCondition(const TOwnContextCondition&) = delete;
  TOwnContextCondition& operator=(const TOwnContextCondition&) = delete;

  // Has to run before any other call, since the methods below forward to FCondition, which is null
  // until then. A second call replaces the condition, and the new one needs preparing again.
  void SetSqlSource(const std::u16string& source) {
    FSource = source;
    FCondition = std::make_unique<TVazSqlCondition>(source, FEnvironment, FContext.get());
  }

  TVazExpressionSyntax GetSyntax() const override { return FCondition->GetSyntax(); }
  // An unprepared copy over a context of its own on the same accessor.
  TVazCondition* Clone() const override {
    // The unique_ptr frees the half-built copy if setting the source raises; on success the caller
    // owns the result.
    auto copy = std::make_unique<TOwnContextCondition>(FAccessors->Catalog(), FAccessor, FEnvironment);
    copy->SetSqlSource(FSource);
    return copy.release();
  }
  // The environment is the session's and is shared with its other expressions; the context behind
  // this condition is private.
  void Prepare(const TVazRltnIdxSet& available_rltn_idxs, TVazRltnIdx primary_rltn_idx,
               TVazPrepareOptions options) override {
    FCondition->Prepare(available_rltn_idxs, primary_rltn_idx, options);
  }
  void Unprepare() override { FCondition->Unprepare(); }
  bool Evaluate(TVazRltnIdxSet& rltn_idxs) override { return FCondition->Evaluate(rltn_idxs); }
  bool Evaluate(TVazRltnIdx rltn_idx, const void* rec_buffer) override {
    return FCondition->Evaluate(rltn_idx, rec_buffer);
  }
  TVazIndexNo FindBestIndexAndBounds(TVazRltnIdx rltn_idx, TVazLongIndexInfo* range_lower_bound,
                                     TVazLongIndexInfo* range_upper_bound) override {
    return FCondition->FindBestIndexAndBounds(rltn_idx, range_lower_bound, range_upper_bound);
  }
  bool RangeDecides() const override { return FCondition->RangeDecides(); }

 private:
  std::unique_ptr<TVazAccessorSet> FAccessors;
  std::unique_ptr<TRazContext> FContext;
  TRazDbEnvironment* FEnvironment;  // not owned
  TVazAccessor& FAccessor;          // not owned
  std::unique_ptr<TVazContextCondition> FCondition;
};

// One instance serves all sessions, because each method gets its session as an argument and the
// class adds no state.
TVazLanguageFactory g_factory;

}  // namespace

std::unique_ptr<TObject> TVazLanguageFactory::CreateProgram(TVazLocalSession&) {
  return std::make_unique<TRazProgram>();
}

std::unique_ptr<TObject> TVazLanguageFactory::CreateMachine(TVazLocalSession&) {
  return std::make_unique<TRazMachine>();
}

std::unique_ptr<TObject> TVazLanguageFactory::CreateCompiler(TVazLocalSession&) {
  return std::make_unique<TRazCompiler>();
}

std::unique_ptr<TObject> TVazLanguageFactory::CreateInterpreter(TVazLocalSession&) {
  return std::make_unique<TRazInterpreter>();
}

std::unique_ptr<TObject> TVazLanguageFactory::CreateEnvironment(TVazLocalSession& session) {
  return std::make_unique<TRazDbEnvironment>(GetRazLibrary(), dynamic_cast<TVazCatalog*>(session.Catalog()));
}

std::unique_ptr<TObject> TVazLanguageFactory::CreateContext(TVazLocalSession& session) {
  auto* catalog = dynamic_cast<TVazCatalog*>(session.Catalog());
  // Without a catalog the context starts with no accessor set; a calculation can still give it one
  // in Prepare(accessors, options, variables).
  auto context =
      std::make_unique<TRazContext>(GetRazLibrary(), catalog != nullptr ? &catalog->AccessorSet() : nullptr);
  // The session's database classes belong to its environment, made before.
  if (TRazDbEnvironment* environment = EnvironmentOf(session))
    context->SetSessionDatabase(environment->SessionDatabase());
  return context;
}

TVazCalculation* TVazLanguageFactory::CreateCalculation(TVazLocalSession& session, TVazExpressionSyntax kind,
                                                        const std::u16string& source) {
  // Parts the session lacks are passed on as null here, not refused; the expression raises when an
  // operation needs the context or the environment. The caller takes over the new object.
  if (kind == tesRuzurAZ)
    return new TVazRazCalculation(source, EnvironmentOf(session), ContextOf(session), CompilerOf(session),
                                  InterpreterOf(session));
  if (kind != tesVivedSQL) return nullptr;
  return new TVazSqlCalculation(source, EnvironmentOf(session), ContextOf(session));
}

TVazCondition* TVazLanguageFactory::CreateCondition(TVazLocalSession& session, TVazExpressionSyntax kind,
                                                    const std::u16string& source) {
  if (kind == tesRuzurAZ)
    return new TVazRazCondition(source, EnvironmentOf(session), ContextOf(session), CompilerOf(session),
                                InterpreterOf(session));
  if (kind != tesVivedSQL) return nullptr;
  return new TVazSqlCondition(source, EnvironmentOf(session), ContextOf(session));
}

TVazCondition* TVazLanguageFactory::CreateOwnContextCondition(TVazLocalSession& session, TVazExpressionSyntax kind,
                                                              const std::u16string& source, TVazAccessor& accessor) {
  // Only the SQL syntax has this form; the others give null, and no context is built for them.
  if (kind != tesVivedSQL) return nullptr;
  // The condition keeps a reference to the accessor, which therefore has to live longer than the
  // condition and its clones.
  auto condition =
      std::make_unique<TOwnContextCondition>(dynamic_cast<TVazCatalog*>(session.Catalog()), accessor,
                                             EnvironmentOf(session));
  condition->SetSqlSource(source);
  return condition.release();
}

std::string TVazLanguageFactory::CompileStatements(TVazLocalSession& session, const std::u16string& source,
                                                   TVazRltnIdx rltn_idx) {
  TRazCompiler& compiler = RequirePart(CompilerOf(session), "compiler");
  TRazDbEnvironment& environment = RequirePart(EnvironmentOf(session), "name environment");
  // Only the cursor's relation is reachable from the statements; the
  // environment's relations are put back afterwards.
  const TVazRltnIdx kept_primary = environment.PrimaryRltnIdx();
  const TVazRltnIdxSet kept_available = environment.AvailableRltnIdxs();
  // The environment is shared by the whole session, so both settings go back on success and on
  // failure alike; otherwise later expressions would still see just this one relation.
  auto restore = [&] {
    environment.SetPrimaryRltnIdx(kept_primary);
    environment.SetAvailableRltnIdxs(kept_available);
  };
  environment.SetPrimaryRltnIdx(rltn_idx);
  environment.SetAvailableRltnIdxs(SingleRltnIdxSet(rltn_idx));
  try {
    // Class id 0 means that the block has no active class. The code is kept in a local so that the
    // relations can be restored before returning.
    std::string code = compiler.CompileBlock(0, source, &environment);
    restore();
    return code;
  } catch (...) {
    restore();
    throw;
  }
}

void TVazLanguageFactory::RunStatements(TVazLocalSession& session, const std::string& code) {
  // Takes the string that CompileStatements returned. Only the interpreter is required here; the
  // context is passed on as it is, null included.
  RequirePart(InterpreterOf(session), "interpreter").EvaluateStatements(code, ContextOf(session));
}

void TVazLanguageFactory::CompileProgram(TVazLocalSession& session, const TRazUnitList& unit_list,
                                         const std::u16string& search_path) {
  // Both parts are fetched before anything is compiled, so a session lacking one raises with its
  // program unchanged.
  TRazCompiler& compiler = RequirePart(CompilerOf(session), "compiler");
  TRazProgram& program = RequirePart(dynamic_cast<TRazProgram*>(session.Program()), "program");
  // The compiler notes in each entry whether it is a job; the caller's list
  // stays as it was.
  TRazUnitList units = unit_list;
  compiler.Compile(units, search_path, EnvironmentOf(session), program);
}

void InstallLanguageFactory() { SetLanguageFactory(&g_factory); }

}  // namespace vaz
