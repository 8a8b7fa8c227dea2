// The engine interface's own operations and its start-up and shut-down.
//
// The operations of the four handle families live beside this file, one
// family per header; what they share (handles, dispatch, result codes,
// records) is in handle_dispatch.h, result_codes.h and interface_records.h.
#pragma once

#include <cstdint>

namespace vaz::components {

// The engine version, 8102 (shown as 8.1.2).
int16_t VazGetVersion();
// The table level of new tables, 6.
int16_t VazGetDefaultTableLevel();

// Start-up, once per matching shut-down: seeds the random generator, makes
// the session list and the relation registry, empties the table of local
// cursors, creates the statement list and installs the languages' factory
// unless one is installed. Shut-down frees the statement list with every
// statement still in it, removes the factory it installed and gives the two
// registries back.
void VazInterfaceInitialize();
void VazInterfaceFinalize();

}  // namespace vaz::components
