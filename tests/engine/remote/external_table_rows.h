// Writes rows of texts into an external table that is set up for export:
// Writing, Open, per row Append, every field, Post, then Close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/remote/external_table.h"

namespace vaz::testing_support {

using TExportRows = std::vector<std::vector<std::u16string>>;

inline void ExportRows(TExternalTable& table, const TExportRows& rows) {
  table.SetWriting(true);
  table.Open();
  for (const auto& row : rows) {
    table.Append();
    for (size_t i = 0; i < row.size(); ++i) table.SetFieldString(static_cast<int32_t>(i), row[i]);
    table.Post();
  }
  table.Close();
}

}  // namespace vaz::testing_support
