/*
 * Callers reach index rebuilding and table repair through one shared, replaceable pair of
 * functions.
 */
#include "app/data/table_repair.h"

namespace app {

using vaz::components::TVazTable;

void RebuildTableIndex(TVazTable& table, const std::string& index_name) { table.UpdateIndex(index_name); }

void RebuildTable(TVazTable& table) { table.RepairTable(); }

TTableRepair& TableRepair() {
  static TTableRepair repair{RebuildTableIndex, RebuildTable};
  return repair;
}

// Assigns into the shared object, so references from TableRepair stay valid.
void RestoreTableRepair() { TableRepair() = TTableRepair{RebuildTableIndex, RebuildTable}; }

}  // namespace app
