// The statistics session key: a number in [0, 1310065408) that tags the
// Stat_tmp rows of one range-category run in SZUR. A draw that some row
// already holds, of this or of another copy of the program, is drawn again.
#pragma once

#include <cstdint>

#include "app/calc/run_time_random.h"
#include "engine/components/vaz_table.h"

namespace app {

// Re-seeds and draws until no row of the table holds the number in SZUR.
// The search looks past the table's filter (which still selects the
// previous run's key): the filter is switched off for it and put back.
int32_t NewStatSessionKey(TRunTimeRandom& random, vaz::components::TVazTable& stat_tmp);

// The generator the statistics windows draw from; tests replace its seed
// source.
TRunTimeRandom& StatRandom();

}  // namespace app
