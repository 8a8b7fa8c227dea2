// The transfer vector of a rebuild that keeps a table's structure.
#pragma once

#include "engine/catalog/catalog.h"

namespace vaz::testing_support {

// Each of the first `columns` columns to the column of the same number.
inline TVazTransferVector Identity(int16_t columns) {
  TVazTransferVector v;
  for (int16_t i = 1; i <= columns; ++i) {
    v.Source[v.Size] = i;
    v.Target[v.Size] = i;
    ++v.Size;
  }
  return v;
}

}  // namespace vaz::testing_support
