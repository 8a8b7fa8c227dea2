// Rebuilding one index of a table and repairing a table, for the re-index
// and repair windows: the table component's UpdateIndex and RepairTable,
// behind a seam the tests replace to inject failures. Both raise
// EDatabaseError with the engine's text on failure.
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

// The component's operations behind TableRepair by default.
void RebuildTableIndex(vaz::components::TVazTable& table, const std::string& index_name);
void RebuildTable(vaz::components::TVazTable& table);

}  // namespace app
