// Whether the tables put back from a backup archive are sound: each table
// of the data directory's 22 opens in the folder the archive was extracted
// into, has the program's columns for it (another table's file under its
// name does not pass), and the engine's consistency check finds nothing in
// it. The restore runs it before any file of the data directory is
// replaced.
#pragma once

#include <string>

namespace app {

struct TTableCheckFinding {
  // The table that failed, empty when all are sound.
  std::string Table;
  // What was wrong: the engine's text of the failed open or the check's
  // first finding.
  std::string Text;
};

// Checks the tables in folder; true when every one is sound, else the
// first finding in *finding.
bool CheckArchivedTables(const std::string& folder, TTableCheckFinding* finding);

}  // namespace app
