// Search-and-replace of the engine interface's table family: RuzurAZ
// statements run on the records of a cursor's relation that satisfy a
// RuzurAZ condition.
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/interface_records.h"

namespace vaz::components {

// Runs the replacement statements (as «ARA := ARA * 1.1;») on every record
// of the relation that satisfies the selection condition (every record for
// an empty one) under the relation's write lock, reporting progress; an
// answer of 1 stops. The number of records changed; -60 when the texts do
// not compile or a record cannot be changed (the last error says why).
int32_t VazTableReplace(int16_t table_hdl, const std::u16string& selection, const std::u16string& replacement,
                        TVazProgressFunc prog, bool do_trans);
// A local handle answers 0 without checking; a remote one asks the server.
int16_t VazTableCheckReplacement(int16_t table_hdl, const std::u16string& replacement);

}  // namespace vaz::components
