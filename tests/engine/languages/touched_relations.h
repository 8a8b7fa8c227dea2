// The relations a statement's commands read, write and manage, as a run
// gathers them before it takes its locks.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/named_defs.h"
#include "engine/languages/sql_statement.h"

namespace vaz::testing_support {

struct TouchedRelations {
  explicit TouchedRelations(TVazCommandList& commands) {
    read.fill(-1);
    write.fill(-1);
    managed.fill(-1);
    commands.GetTouchedRelations(read, write, managed, read_count, write_count, managed_count);
  }
  std::vector<TVazRltnIdx> Read() const { return {read.begin(), read.begin() + read_count}; }

  TVazRltnIdxVector read;
  TVazRltnIdxVector write;
  TVazRltnIdxVector managed;
  int32_t read_count = 0;
  int32_t write_count = 0;
  int32_t managed_count = 0;
};

}  // namespace vaz::testing_support
