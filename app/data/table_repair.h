// Rebuilding one index of a table and repairing a table, for the re-index
// and repair windows. The table component has no UpdateIndex or RepairTable
// yet; until it has, these reach the engine directly: the index is built
// anew from the records (the engine's index build in repair mode), and the
// table is rebuilt with its own structure through the catalog's
// restructuring, which leaves the old files untouched until the new ones
// are in place. Both raise EDatabaseError with the engine's text on failure.
// To be replaced by TVazTable::UpdateIndex and TVazTable::RepairTable.
#pragma once

#include <functional>
#include <string>

#include "engine/components/vaz_table.h"

namespace app {

// The operations the windows call; tests replace them to inject failures.
struct TTableRepair {
  std::function<void(vaz::components::TVazTable& table, const std::string& index_name)> UpdateIndex;
  std::function<void(vaz::components::TVazTable& table)> RepairTable;
};

TTableRepair& TableRepair();
void RestoreTableRepair();

// The engine's operations behind TableRepair by default.
void RebuildTableIndex(vaz::components::TVazTable& table, const std::string& index_name);
void RebuildTable(vaz::components::TVazTable& table);

}  // namespace app
