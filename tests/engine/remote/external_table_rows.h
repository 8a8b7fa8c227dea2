// Writes rows of texts into an external table that is set up for export:
// Writing, Open, per row Append, every field, Post, then Close; and reads
// them back.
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

// Every record of an opened external table, from its first, as texts of
// all its columns.
inline TExportRows ReadRows(TExternalTable& table) {
  TExportRows rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::vector<std::u16string> row;
    for (int32_t i = 0; i < table.ColumnCount(); ++i) row.push_back(table.GetFieldString(i));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace vaz::testing_support
