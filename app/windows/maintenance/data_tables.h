// Closing and reopening every table of the data module around a backup or
// a restore, so that this process holds no data file open meanwhile.
#pragma once

#include <string>

namespace app {

// Closes the 22 tables in the backup's order, each with its filter cleared
// and switched off, then the database.
void CloseAllDataTables();
// Opens the database, then the 22 tables in the backup's order. Filters are
// not put back. A table that fails to open does not stop the others; the
// first failure is raised at the end.
void OpenAllDataTables();

// The data directory of the open data module (the database's location),
// with a trailing separator.
std::string DataDirectoryOfModule();

}  // namespace app
