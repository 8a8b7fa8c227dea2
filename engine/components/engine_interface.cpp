#include "engine/components/engine_interface.h"

#include "engine/components/handle_dispatch.h"
#include "engine/components/session_operations.h"
#include "engine/components/statement_list.h"
#include "engine/languages/language_factory.h"
#include "engine/storage/relation_registry.h"
#include "engine/storage/session.h"
#include "platform/os/random.h"

namespace vaz::components {

namespace {
int g_start_count = 0;
TVazStatementList* g_statement_list = nullptr;
// The language factory the start-up installed (nil when one was there).
IVazLanguageFactory* g_installed_languages = nullptr;
}  // namespace

int16_t VazGetVersion() { return 8102; }
int16_t VazGetDefaultTableLevel() { return 6; }

TVazStatementList* StatementList() { return g_statement_list; }

void VazInterfaceInitialize() {
  if (g_start_count++ > 0) return;
  plat::os::Randomize();
  InitSessionList();
  InitRelationList();
  if (TableHandles() != nullptr) TableHandles()->ClearTableHandles();
  g_statement_list = new TVazStatementList;
  // Conditions, calculations and programs of the sessions; a factory
  // installed before (a test's) stays.
  if (LanguageFactory() == nullptr) {
    InstallLanguageFactory();
    g_installed_languages = LanguageFactory();
  }
}

void VazInterfaceFinalize() {
  if (g_start_count == 0 || --g_start_count > 0) return;
  // Local sessions still in the list end as VazSessDelete ends them: their
  // statements and table handles first, so that nothing is left naming a
  // cursor, a result or a session that is gone.
  for (int16_t sess_hdl = 1; sess_hdl <= kMaxSessions; ++sess_hdl)
    if (FindLocalSessionOrNil(sess_hdl) != nullptr) VazSessDelete(sess_hdl);
  delete g_statement_list;
  g_statement_list = nullptr;
  if (g_installed_languages != nullptr && LanguageFactory() == g_installed_languages) SetLanguageFactory(nullptr);
  g_installed_languages = nullptr;
  FinalizeRelationList();
  FinalizeSessionList();
}

}  // namespace vaz::components
