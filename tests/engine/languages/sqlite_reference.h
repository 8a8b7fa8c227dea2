// Reading query results of the reference engine (SQLite) and of ours in
// one comparable form: rows of texts, NULL as "-", numbers in one canonical
// form (integers without a fraction, other numbers to ten significant
// digits).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/relation.h"

namespace vaz::testing_support {

using SqlRow = std::vector<std::string>;

// The seed of generated rows and queries: QUENDARIL_SQL_SEED when set, else
// the fallback; printed with the label so that a failure can be replayed.
inline uint32_t DifferentialSeed(uint32_t fallback, const char* label) {
  const char* env = std::getenv("QUENDARIL_SQL_SEED");
  const uint32_t seed = env != nullptr ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : fallback;
  std::printf("%s seed %u\n", label, seed);
  return seed;
}

// Numbers in one form for both engines; texts as they are.
inline std::string Canonical(const std::string& cell) {
  if (cell == "-" || cell.empty()) return cell;
  char* end = nullptr;
  const double value = std::strtod(cell.c_str(), &end);
  if (end == nullptr || *end != '\0') return cell;
  char buffer[64];
  if (value == 0) return "0";
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.9e", value);
  }
  return buffer;
}

// The rows of a query of the reference engine.
inline std::vector<SqlRow> SqliteRows(sqlite3* db, const std::string& sql) {
  std::vector<SqlRow> rows;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    SqlRow row;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      switch (sqlite3_column_type(statement, c)) {
        case SQLITE_NULL:
          row.push_back("-");
          break;
        case SQLITE_INTEGER:
          row.push_back(Canonical(std::to_string(sqlite3_column_int64(statement, c))));
          break;
        case SQLITE_FLOAT: {
          char buffer[64];
          std::snprintf(buffer, sizeof buffer, "%.17g", sqlite3_column_double(statement, c));
          row.push_back(Canonical(buffer));
          break;
        }
        default:
          row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  return rows;
}

// The records of one of our relations in the order of the index (record
// order for a negative number), in the canonical form.
inline std::vector<SqlRow> RelationRows(TVazRelation& relation, TVazIndexNo index_no) {
  std::vector<SqlRow> rows;
  TVazAccessor accessor(&relation, u"differential");
  if (index_no >= 0) accessor.SetAccess(tatIndex, index_no, false);
  for (int16_t r = accessor.First(); r >= 0; r = accessor.Next()) {
    SqlRow row;
    for (int16_t f = 1; f <= relation.ColumnCount(); ++f) {
      std::u16string value;
      row.push_back(accessor.GetAsString(f, value) > 0 ? Canonical(Utf16ToUtf8(value)) : "-");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vaz::testing_support
