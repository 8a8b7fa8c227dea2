// Reads a whole table as a reader of a possibly damaged copy does: every
// record by number with every field as wide and as ANSI text and every memo
// and blob, each index forward and backward, and the consistency check.
// The damage tests and the fuzz targets share it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/base_table.h"

namespace vaz::testing_support {

struct TTableReading {
  bool Failed = false;   // an operation gave an engine error (a result or an exception)
  int32_t Reported = 0;  // rows the check reported
  std::string Endless;   // a walk that went past its bound: which one
};

// Walks end with an error or within the table's record count plus `bound`
// steps (the count itself may be damaged: a bound from the files' sizes);
// a longer walk stops and is named in Endless. Engine errors (EVazEngine and every vaz Exception)
// count as Failed; anything else passes through to the caller.
TTableReading ReadWholeTable(TVazBaseTable& table, TVazBaseTable* report, int64_t bound);

}  // namespace vaz::testing_support
