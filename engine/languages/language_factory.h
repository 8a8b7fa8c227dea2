// What the languages give a local session: its p-code program, machine,
// compiler and interpreter, its name environment and evaluation context,
// and the condition and calculation objects of both languages. The catalog
// reaches them only through the factory interface it declares; the engine's
// start-up installs this one once for the process.
#pragma once

#include <memory>
#include <string>

#include "engine/catalog/local_session.h"

namespace vaz {

class TVazLanguageFactory : public IVazLanguageFactory {
 public:
  std::unique_ptr<TObject> CreateProgram(TVazLocalSession& session) override;
  std::unique_ptr<TObject> CreateMachine(TVazLocalSession& session) override;
  std::unique_ptr<TObject> CreateCompiler(TVazLocalSession& session) override;
  std::unique_ptr<TObject> CreateInterpreter(TVazLocalSession& session) override;
  // Over the session's catalog and the process's library.
  std::unique_ptr<TObject> CreateEnvironment(TVazLocalSession& session) override;
  // Over the catalog's default accessor set.
  std::unique_ptr<TObject> CreateContext(TVazLocalSession& session) override;
  // Over the session's environment and context (RuzurAZ ones also over its
  // compiler and interpreter); nil for any other syntax.
  TVazCalculation* CreateCalculation(TVazLocalSession& session, TVazExpressionSyntax kind,
                                     const std::u16string& source) override;
  TVazCondition* CreateCondition(TVazLocalSession& session, TVazExpressionSyntax kind,
                                 const std::u16string& source) override;
  TVazCondition* CreateOwnContextCondition(TVazLocalSession& session, TVazExpressionSyntax kind,
                                           const std::u16string& source, TVazAccessor& accessor) override;
  // A statement block with only rltn_idx's relation reachable; compiler
  // errors pass on.
  std::string CompileStatements(TVazLocalSession& session, const std::u16string& source,
                                TVazRltnIdx rltn_idx) override;
  void RunStatements(TVazLocalSession& session, const std::string& code) override;
  // Into the session's program.
  void CompileProgram(TVazLocalSession& session, const TRazUnitList& unit_list,
                      const std::u16string& search_path) override;
};

// Installs the process's factory for every session initialised from now on
// (idempotent).
void InstallLanguageFactory();

}  // namespace vaz
