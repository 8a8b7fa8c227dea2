// The records that travel field by field (request table words TIA, TIB, NP,
// FTD, SPECS, IIB, FTIS, IRS, TIR, FSP), written from and read into their
// memory layout.
#pragma once

#include <span>

#include "engine/remote/formatter.h"
#include "engine/remote/request_table.h"

namespace vaz {

// Writes the fields of `record` in order: texts up to their first zero unit.
void WriteRecordFields(TVazFormatter& formatter, std::span<const TVazRecordField> fields, const void* record);
// Reads the fields in order into `record`: a text takes at most its member's
// units less one and a terminator; the rest of a longer text stays unread.
void ReadRecordFields(TVazFormatter& formatter, std::span<const TVazRecordField> fields, void* record);

}  // namespace vaz
