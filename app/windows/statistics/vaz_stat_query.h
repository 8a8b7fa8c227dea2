// The statistics queries the program runs: a query component on the data
// module's database.
#pragma once

#include <string>

#include "app/windows/statistics/stat_query.h"

namespace app {

// Makes queries on the database component named database_name.
TStatQueryFactory VazStatQueryFactory(const std::string& database_name);

}  // namespace app
