#include "engine/components/engine_interface.h"

#include "engine/components/handle_dispatch.h"
#include "engine/components/statement_list.h"
#include "engine/storage/relation_registry.h"
#include "engine/storage/session.h"
#include "platform/os/random.h"

namespace vaz::components {

namespace {
int g_start_count = 0;
TVazStatementList* g_statement_list = nullptr;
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
}

void VazInterfaceFinalize() {
  if (g_start_count == 0 || --g_start_count > 0) return;
  delete g_statement_list;
  g_statement_list = nullptr;
  FinalizeRelationList();
  FinalizeSessionList();
}

}  // namespace vaz::components
