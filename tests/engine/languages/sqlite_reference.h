// Reading query results of the reference engine (SQLite) and of ours in
// one comparable form: rows of texts, NULL as "-", numbers in one canonical
// form (integers without a fraction, other numbers to ten significant
// digits); our statements run to their rows or their error; and our text
// rules (comparison and LIKE) installed in the reference engine.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/languages/sql_statement.h"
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

// The number of rows our statement wrote, or its negative result.
inline int32_t EngineWrite(TVazCatalog& catalog, const std::string& sql) {
  TVazStatement statement(&catalog);
  int32_t r = statement.SetText(Utf8ToUtf16(sql));
  if (r >= 0) r = statement.Prepare();
  if (r >= 0) r = statement.Execute();
  statement.Unprepare();
  return r;
}

// Our rows of a query, or one row "error <code>" when it fails.
inline std::vector<SqlRow> EngineRowsOrError(TVazCatalog& catalog, const std::string& sql) {
  TVazStatement statement(&catalog);
  int32_t r = statement.SetText(Utf8ToUtf16(sql));
  if (r >= 0) r = statement.Prepare();
  if (r >= 0) r = statement.Execute();
  if (r < 0) return {{"error " + std::to_string(catalog.Services()->LastErrorCode())}};
  TVazRelation* relation = catalog.GetRelation(statement.ResultRltnIdx());
  std::vector<SqlRow> rows;
  if (relation != nullptr) rows = RelationRows(*relation, statement.ResultIndexNo());
  statement.Unprepare();
  return rows;
}

// The text of a SQLite argument as UTF-16.
inline std::u16string ArgText(sqlite3_value* value) {
  const auto* chars = static_cast<const char16_t*>(sqlite3_value_text16(value));
  return std::u16string(chars, static_cast<size_t>(sqlite3_value_bytes16(value)) / 2);
}

// Our comparison of two texts under the column type `arg`.
inline int EngineCollation(void* arg, int bytes1, const void* s1, int bytes2, const void* s2) {
  const auto* type = static_cast<const TVazDataType*>(arg);
  TOwnedValue a;
  TOwnedValue b;
  a.type = b.type = type;
  type->SetWideString(a.value, std::u16string_view(static_cast<const char16_t*>(s1), static_cast<size_t>(bytes1 / 2)));
  type->SetWideString(b.value, std::u16string_view(static_cast<const char16_t*>(s2), static_cast<size_t>(bytes2 / 2)));
  return type->CompareTo(a.value, b.value, type, TStrCmpOptions{}) - 2;
}

// like(pattern, text[, escape]) with our matcher; null with a null operand.
inline void EngineLike(sqlite3_context* context, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(context);
  const auto* type = static_cast<const TVazStringType*>(sqlite3_user_data(context));
  TOwnedValue text;
  TOwnedValue pattern;
  text.type = pattern.type = type;
  type->SetWideString(pattern.value, ArgText(argv[0]));
  type->SetWideString(text.value, ArgText(argv[1]));
  const std::u16string escape = argc > 2 ? ArgText(argv[2]) : std::u16string();
  sqlite3_result_int(context,
                     type->Matches(text.value, pattern.value, type, u'%', u'_', escape.empty() ? 0 : escape[0]) ? 1 : 0);
}

// The text type `text_type` without its length, so that texts of any
// length are compared and matched whole.
inline TVazDataType* WholeTextType(const TVazDataType* text_type) {
  const auto* text = dynamic_cast<const TVazStringType*>(text_type);
  EXPECT_NE(text, nullptr);
  if (text == nullptr) return nullptr;
  return const_cast<TVazStringType*>(
      TVazDataType::GetStringType(text->ColumnType(), true, 0, text->CollationName(), text->Level()));
}

// The reference engine compares texts of the collation `name` as the text
// type `text_type` does.
inline void InstallEngineCollation(sqlite3* db, const char* name, const TVazDataType* text_type) {
  TVazDataType* type = WholeTextType(text_type);
  ASSERT_NE(type, nullptr);
  ASSERT_EQ(sqlite3_create_collation_v2(db, name, SQLITE_UTF16_ALIGNED, type, EngineCollation, nullptr), SQLITE_OK);
}

// The reference engine compares texts of the collation VAZ as the text
// type `text_type` does, and matches LIKE with our matcher.
inline void InstallEngineTextRules(sqlite3* db, const TVazDataType* text_type) {
  ASSERT_NO_FATAL_FAILURE(InstallEngineCollation(db, "VAZ", text_type));
  TVazDataType* type = WholeTextType(text_type);
  for (int args = 2; args <= 3; ++args)
    ASSERT_EQ(
        sqlite3_create_function(db, "like", args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, type, EngineLike, nullptr, nullptr),
        SQLITE_OK);
}

}  // namespace vaz::testing_support
