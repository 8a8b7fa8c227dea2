// Walks of a cursor from First through Next, shared by the cursor tests.
#pragma once

#include <string>
#include <vector>

#include "engine/catalog/cursor.h"

namespace vaz::testing_support {

// The record numbers of the walk.
inline std::vector<int32_t> WalkRecordNos(TVazCursor& c) {
  std::vector<int32_t> rec_nos;
  for (int16_t r = c.First(); r == 1; r = c.Next() == 0 ? 1 : -1) rec_nos.push_back(c.RecordNo());
  return rec_nos;
}

// text(c) of every record of the walk.
template <typename F>
std::vector<std::string> WalkTexts(TVazCursor& c, F text) {
  std::vector<std::string> values;
  for (int16_t r = c.First(); r == 1; r = c.Next() == 0 ? 1 : -1) values.push_back(text(c));
  return values;
}

}  // namespace vaz::testing_support
