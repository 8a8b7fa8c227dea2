// The same rows in both engines, generated from a seed (printed, and taken
// from QUENDARIL_SQL_SEED when set), and a few hundred queries of the subset
// both understand alike: + - *, comparisons, AND/OR/NOT, BETWEEN, IN,
// IS NULL, LIKE, inner and left joins, GROUP BY with COUNT, SUM, AVG, MIN
// and MAX and HAVING, DISTINCT, ORDER BY over a unique key, IN and EXISTS
// over sub-queries (correlated ones too), ALL and ANY (given to the other
// engine in their NOT EXISTS and EXISTS forms, which it lacks), and UNION,
// EXCEPT and INTERSECT of two operands, also inside a correlated EXISTS. The results must be equal as
// multisets (in order for ORDER BY), numbers to 1e-9.
//
// The write statements go the same way: generated INSERT, UPDATE and
// DELETE batches over T2, among them UPDATE and DELETE with sub-queries
// over T1 in WHERE and SET (correlated with the written row too), compared
// row for row after each batch and after the catalog is opened anew.
//
// Left out on purpose: "/" (integer division differs), NULL inside IN
// lists, NOT LIKE over nulls and BETWEEN with a null bound, where the two
// engines' three-valued answers are not the same; sub-query columns and
// compared values that may be null, since comparisons with a sub-query are
// answered through EXISTS, which treats an unknown comparison as false.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/sql_statement.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/engine/languages/sqlite_reference.h"

namespace vaz {
namespace {

constexpr uint16_t kNullable = 0x20;
constexpr int kT1Rows = 2000;
constexpr int kT2Rows = 300;
constexpr int kQueries = 200;
constexpr int kWriteBatches = 12;
constexpr int kWritesPerBatch = 8;
constexpr int kExpressionQueries = 120;

using Row = testing_support::SqlRow;

class SqlAgainstSqlite : public testing_support::CatalogTest {
 protected:
  void SetUp() override {
    seed_ = testing_support::DifferentialSeed(20261212u, "differential");
    rng_.seed(seed_);
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    ASSERT_NE(session_.Create(u"T1", 6,
                              {{u"ID", ctLongInt},
                               {u"A", ctLongInt, 0, kNullable},
                               {u"B", ctFloat, 2, kNullable},
                               {u"S", ctWideString, 8, kNullable},
                               {u"K", ctLongInt, 0, kNullable}},
                              {{u"ID", u"ID", true}, {u"K", u"K"}}),
              nullptr);
    ASSERT_NE(session_.Create(u"T2", 6,
                              {{u"ID", ctLongInt}, {u"K", ctLongInt, 0, kNullable}, {u"C", ctLongInt, 0, kNullable},
                               {u"S", ctWideString, 8, kNullable}},
                              {{u"ID", u"ID", true}, {u"K", u"K"}}),
              nullptr);
    OpenCatalog();
    Exec("CREATE TABLE T1 (ID INTEGER PRIMARY KEY, A INTEGER, B REAL, S TEXT, K INTEGER)");
    Exec("CREATE TABLE T2 (ID INTEGER PRIMARY KEY, K INTEGER, C INTEGER, S TEXT)");
    Exec("CREATE INDEX T1K ON T1 (K)");
    Exec("CREATE INDEX T2K ON T2 (K)");
    Fill("T1", kT1Rows, [&](int id) {
      return Row{std::to_string(id), MaybeNull(Int(-50, 50)), MaybeNull(Float()), MaybeNull(Text()),
                 MaybeNull(Int(0, 149))};
    });
    Fill("T2", kT2Rows, [&](int id) {
      return Row{std::to_string(id), MaybeNull(Int(0, 99)), MaybeNull(Int(-20, 20)), MaybeNull(Text())};
    });
  }
  void TearDown() override { sqlite3_close(db_); }

  void Exec(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
  }
  std::string Int(int low, int high) { return std::to_string(std::uniform_int_distribution<int>(low, high)(rng_)); }
  // Quarters, exact in both engines.
  std::string Float() {
    const int quarters = std::uniform_int_distribution<int>(-400, 400)(rng_);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", quarters / 4.0);
    return buffer;
  }
  std::string Text() {
    static const char* const kWords[] = {"alma", "abc", "b", "korte", "kor", "z", "abba", "mak", "ab", "x"};
    return kWords[std::uniform_int_distribution<int>(0, 9)(rng_)];
  }
  std::string MaybeNull(std::string value) {
    return std::uniform_int_distribution<int>(0, 9)(rng_) == 0 ? std::string() : value;
  }

  template <typename F>
  void Fill(const std::string& table, int count, F&& make_row) {
    const TVazRltnIdx idx = catalog_->TryOpenTable(Utf8ToUtf16(table), u"", kAccessRights, true, false);
    ASSERT_GT(idx, 0);
    TVazAccessor* accessor = catalog_->GetAccessor(idx);
    Exec("BEGIN");
    for (int id = 1; id <= count; ++id) {
      const Row row = make_row(id);
      ASSERT_GE(accessor->Append(), 0);
      std::string values;
      for (size_t f = 0; f < row.size(); ++f) {
        const bool is_null = row[f].empty();
        ASSERT_GE(accessor->SetAsStringW(static_cast<int16_t>(f + 1), Utf8ToUtf16(row[f]), is_null), 0);
        if (f > 0) values += ",";
        const bool text = (table == "T1" && f == 3) || (table == "T2" && f == 3);
        values += is_null ? "NULL" : text ? "'" + row[f] + "'" : row[f];
      }
      ASSERT_GE(accessor->Post(), 0) << LastErrorText();
      Exec("INSERT INTO " + table + " VALUES (" + values + ")");
    }
    Exec("COMMIT");
  }

  std::vector<Row> SqliteRows(const std::string& sql) { return testing_support::SqliteRows(db_, sql); }

  // The statement's parameters, each an integer of a column type or null.
  struct Parameter {
    const char16_t* name;
    int16_t column_type;
    std::optional<int64_t> value;
  };

  std::vector<Row> EngineRows(const std::string& sql, const std::vector<Parameter>& parameters = {}) {
    std::vector<Row> rows;
    TVazStatement statement(catalog_.get());
    for (const Parameter& p : parameters)
      EXPECT_EQ(statement.AddParameter(p.name, static_cast<int8_t>(p.column_type), 0), 0) << LastErrorText();
    EXPECT_EQ(statement.SetText(Utf8ToUtf16(sql)), 0) << LastErrorText();
    for (const Parameter& p : parameters) {
      const TVazDataType* type = TVazDataType::GetDataType(p.column_type, true, 6);
      TVazDataValue value;
      if (p.value) {
        type->SetInteger(value, *p.value);
      } else {
        type->SetNull(value);
      }
      EXPECT_EQ(statement.SetParamValue(p.name, value, type), 0) << LastErrorText();
      type->DoneValue(value);
    }
    EXPECT_EQ(statement.Prepare(), 0) << LastErrorText();
    EXPECT_EQ(statement.Execute(), 0) << LastErrorText();
    TVazRelation* relation = catalog_->GetRelation(statement.ResultRltnIdx());
    if (relation == nullptr) return rows;
    rows = RelationRows(*relation, statement.ResultIndexNo());
    statement.Unprepare();
    return rows;
  }

  std::vector<Row> RelationRows(TVazRelation& relation, TVazIndexNo index_no) {
    return testing_support::RelationRows(relation, index_no);
  }

  // The engine's rows of `sql` and the reference's of `other` as multisets.
  void ExpectSameRows(const std::string& sql, const std::string& other, const std::vector<Parameter>& parameters = {}) {
    std::vector<Row> expected = SqliteRows(other);
    std::vector<Row> actual = EngineRows(sql, parameters);
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
  }
  // The same for a generated query (`other` empty: the same text), in
  // order when `ordered`; whether the rows were the same.
  bool SameGeneratedRows(const std::string& sql, const std::string& other, bool ordered, int n) {
    std::vector<Row> expected = SqliteRows(other.empty() ? sql : other);
    std::vector<Row> actual = EngineRows(sql);
    if (!ordered) {
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
    }
    EXPECT_EQ(actual, expected) << "seed " << seed_ << ", query " << n;
    return actual == expected;
  }

  std::string Pick(std::initializer_list<const char*> items) {
    std::vector<const char*> v(items);
    return v[static_cast<size_t>(std::uniform_int_distribution<int>(0, static_cast<int>(v.size()) - 1)(rng_))];
  }
  std::string Expression(const std::string& t) {
    switch (std::uniform_int_distribution<int>(0, 3)(rng_)) {
      case 0:
        return t + "A";
      case 1:
        return t + "A " + Pick({"+", "-", "*"}) + " " + Int(-5, 5);
      case 2:
        return "(" + t + "A " + Pick({"+", "-"}) + " " + t + "K) * 2";
      default:
        return t + "B " + Pick({"+", "-", "*"}) + " " + Int(-3, 3);
    }
  }
  std::string Predicate(const std::string& t) {
    switch (std::uniform_int_distribution<int>(0, 7)(rng_)) {
      case 0:
        return Expression(t) + " " + Pick({"=", "<>", "<", "<=", ">", ">="}) + " " + Int(-30, 30);
      case 1:
        return t + "A BETWEEN " + Int(-40, 0) + " AND " + Int(0, 40);
      case 2:
        return t + "K IN (" + Int(0, 149) + ", " + Int(0, 149) + ", " + Int(0, 149) + ")";
      case 3:
        return t + Pick({"A", "B", "S", "K"}) + Pick({" IS NULL", " IS NOT NULL"});
      case 4:
        return t + "S LIKE '" + Pick({"a%", "ab%", "%a", "k_r%", "%b%"}) + "'";
      case 5:
        return t + "S " + Pick({"=", "<", ">="}) + " '" + Text() + "'";
      case 6:
        return t + "B " + Pick({"<", ">"}) + " " + Float();
      default:
        return "NOT (" + t + "A " + Pick({"<", ">="}) + " " + Int(-20, 20) + ")";
    }
  }
  std::string Condition(const std::string& t) {
    std::string condition = Predicate(t);
    const int more = std::uniform_int_distribution<int>(0, 2)(rng_);
    for (int i = 0; i < more; ++i) condition = "(" + condition + ") " + Pick({"AND", "OR"}) + " " + Predicate(t);
    return condition;
  }
  // A condition over T2's columns.
  std::string Condition2(const std::string& t) {
    switch (std::uniform_int_distribution<int>(0, 3)(rng_)) {
      case 0:
        return t + "C " + Pick({"=", "<>", "<", "<=", ">", ">="}) + " " + Int(-20, 20);
      case 1:
        return t + "C BETWEEN " + Int(-20, 0) + " AND " + Int(0, 20);
      case 2:
        return t + "S LIKE '" + Pick({"a%", "ab%", "%a", "k_r%", "%b%"}) + "'";
      default:
        return "(" + t + "C > " + Int(-20, 20) + " OR " + t + "S " + Pick({"IS NULL", "IS NOT NULL"}) + ")";
    }
  }
  // The query; `other` receives the other engine's text when it differs.
  std::string Query(bool& ordered, std::string& other) {
    ordered = false;
    other.clear();
    switch (std::uniform_int_distribution<int>(0, 11)(rng_)) {
      case 0:
        ordered = true;
        return "SELECT ID, " + Expression("") + ", S FROM T1 WHERE " + Condition("") + " ORDER BY ID";
      case 1:
        return "SELECT T1.ID, T2.ID, T2.C FROM T1 INNER JOIN T2 ON T1.K = T2.K WHERE " + Condition("T1.");
      case 2:
        return "SELECT T1.ID, T2.ID FROM T1 LEFT OUTER JOIN T2 ON T1.K = T2.K WHERE " + Condition("T1.");
      case 3:
        return "SELECT K, COUNT(*), COUNT(B), SUM(A), AVG(B), MIN(S), MAX(A) FROM T1 WHERE " + Condition("") +
               " GROUP BY K" + Pick({"", " HAVING COUNT(*) > 1", " HAVING SUM(A) > 0"});
      case 4:
        return "SELECT COUNT(*), SUM(B), MIN(A), MAX(S), AVG(A * 1.0) FROM T1 WHERE " + Condition("");
      case 5:
        return "SELECT DISTINCT " + Pick({"A", "S", "K"}) + " FROM T1 WHERE " + Condition("");
      case 6: {
        const std::string compared = Pick({"K", "A + 50"});
        return "SELECT ID, A FROM T1 WHERE ID <= " + Int(100, 300) + " AND " + compared + " IS NOT NULL AND " + compared +
               Pick({" IN", " NOT IN"}) + " (SELECT " + Pick({"", "DISTINCT "}) +
               "K FROM T2 WHERE K IS NOT NULL AND " + Condition2("") + ")";
      }
      case 7:
        return "SELECT T1.ID FROM T1 WHERE T1.ID <= " + Int(100, 300) + " AND " + Pick({"", "NOT "}) +
               "EXISTS (SELECT * FROM T2 WHERE T2.K = T1.K AND " + Condition2("T2.") + ") AND " + Condition("T1.");
      case 8: {
        // A compared with every (or any) C of one key's rows.
        const std::string op = Pick({"=", "<>", "<", "<=", ">", ">="});
        const std::string key = Int(0, 99);
        const std::string rows = "FROM T2 WHERE C IS NOT NULL AND K = " + key;
        const std::string outer = "SELECT ID FROM T1 WHERE ID <= " + Int(100, 300) + " AND A IS NOT NULL AND ";
        if (std::uniform_int_distribution<int>(0, 1)(rng_) == 0) {
          other = outer + "NOT EXISTS (SELECT 1 " + rows + " AND NOT (T1.A " + op + " C))";
          return outer + "A " + op + " ALL (SELECT C " + rows + ")";
        }
        other = outer + "EXISTS (SELECT 1 " + rows + " AND T1.A " + op + " C)";
        return outer + "A " + op + " ANY (SELECT C " + rows + ")";
      }
      case 10:
        // A set operation whose operands read the outer row.
        return "SELECT T1.ID FROM T1 WHERE T1.ID <= " + Int(30, 80) + " AND " + Pick({"", "NOT "}) +
               "EXISTS (SELECT ID FROM T2 WHERE T2.K = T1.K AND " + Condition2("T2.") + " " +
               Pick({"UNION", "UNION ALL", "EXCEPT", "INTERSECT"}) + " SELECT ID FROM T2 WHERE T2.C = T1.A)";
      default: {
        const std::string column = Pick({"K", "S"});
        return "SELECT " + column + " FROM T1 WHERE " + Condition("") + " " +
               Pick({"UNION", "UNION ALL", "EXCEPT", "INTERSECT"}) + " SELECT " + column + " FROM T2 WHERE " +
               Condition2("");
      }
    }
  }

  // Every record of a table as the engine stores it, in the canonical form
  // of the query results.
  std::vector<Row> StoredRows(const std::string& table) {
    std::vector<Row> rows;
    const TVazRltnIdx idx = catalog_->TryOpenTable(Utf8ToUtf16(table), u"", kAccessRights, true, false);
    EXPECT_GT(idx, 0) << LastErrorText();
    if (idx <= 0) return rows;
    rows = RelationRows(*catalog_->GetRelation(idx), kNoIndexNo);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::vector<Row> SqliteTable(const std::string& table) {
    std::vector<Row> rows = SqliteRows("SELECT * FROM " + table);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // The number of rows the statement wrote, or its negative result.
  int32_t EngineWrite(const std::string& sql) { return testing_support::EngineWrite(*catalog_, sql); }
  int32_t SqliteWrite(const std::string& sql) {
    Exec(sql);
    return sqlite3_changes(db_);
  }
  // A condition over T2's K, C and S.
  std::string WriteCondition() {
    std::string condition;
    switch (std::uniform_int_distribution<int>(0, 4)(rng_)) {
      case 0:
        condition = "K " + Pick({"=", "<", ">=", "<>"}) + " " + Int(0, 99);
        break;
      case 1:
        condition = "C BETWEEN " + Int(-20, 0) + " AND " + Int(0, 20);
        break;
      case 2:
        condition = Pick({"K", "C", "S"}) + Pick({" IS NULL", " IS NOT NULL"});
        break;
      case 3:
        condition = "S " + Pick({"=", "<", ">"}) + " '" + Text() + "'";
        break;
      default:
        condition = "C + K " + Pick({"<", ">"}) + " " + Int(-10, 100);
    }
    if (std::uniform_int_distribution<int>(0, 2)(rng_) == 0)
      condition = "(" + condition + ") " + Pick({"AND", "OR"}) + " K " + Pick({"<", ">"}) + " " + Int(0, 99);
    return condition;
  }
  // One INSERT, UPDATE or DELETE over T2; new rows take ids from next_id;
  // `other` receives the other engine's text when it differs.
  std::string WriteStatement(int& next_id, std::string& other) {
    other.clear();
    switch (std::uniform_int_distribution<int>(0, 10)(rng_)) {
      case 0: {
        const std::string id = std::to_string(next_id++);
        return "INSERT INTO T2 VALUES (" + id + ", " + Int(0, 99) + ", " + Int(-20, 20) + ", '" + Text() + "')";
      }
      case 1:
        return "INSERT INTO T2 (ID, K) VALUES (" + std::to_string(next_id++) + ", " + Int(0, 99) + ")";
      case 2: {
        // Copies of a few rows under new ids.
        const std::string offset = std::to_string(next_id);
        next_id += 1000;
        return "INSERT INTO T2 SELECT ID + " + offset + ", K, C, S FROM T2 WHERE ID < 1000 AND K = " + Int(0, 99);
      }
      case 3:
        return "UPDATE T2 SET C = C + " + Int(-3, 3) + " WHERE " + WriteCondition();
      case 4:
        return "UPDATE T2 SET S = '" + Text() + "', K = K * 2 - C WHERE " + WriteCondition();
      case 5:
        return "DELETE FROM T2 WHERE " + WriteCondition();
      // Sub-queries over T1 in WHERE and SET, uncorrelated and correlated
      // with the row being written.
      case 6:
        return "UPDATE T2 SET C = C + " + Int(-3, 3) + " WHERE K IS NOT NULL AND K" + Pick({" IN", " NOT IN"}) +
               " (SELECT K FROM T1 WHERE K IS NOT NULL AND (" + Condition("") + "))";
      case 7:
        return "UPDATE T2 SET S = '" + Text() + "' WHERE " + Pick({"", "NOT "}) +
               "EXISTS (SELECT * FROM T1 WHERE T1.K = T2.K AND (" + Condition("T1.") + "))";
      case 8:
        return "UPDATE T2 SET C = (SELECT " + Pick({"COUNT(*)", "MAX(A)", "MIN(ID)"}) +
               " FROM T1 WHERE T1.K = T2.K AND (" + Condition("T1.") + ")) WHERE " + WriteCondition();
      case 9:
        return "DELETE FROM T2 WHERE C IS NOT NULL AND ID IN (SELECT ID FROM T1 WHERE T1.A = T2.C AND (" +
               Condition("T1.") + "))";
      default: {
        const std::string op = Pick({"=", "<>", "<", "<=", ">", ">="});
        const std::string rows = "FROM T1 WHERE A IS NOT NULL AND K = " + Int(0, 149);
        const std::string outer = "UPDATE T2 SET C = C + 1 WHERE C IS NOT NULL AND ";
        if (std::uniform_int_distribution<int>(0, 1)(rng_) == 0) {
          other = outer + "NOT EXISTS (SELECT 1 " + rows + " AND NOT (T2.C " + op + " A))";
          return outer + "C " + op + " ALL (SELECT A " + rows + ")";
        }
        other = outer + "EXISTS (SELECT 1 " + rows + " AND T2.C " + op + " A)";
        return outer + "C " + op + " ANY (SELECT A " + rows + ")";
      }
    }
  }

  uint32_t seed_ = 0;
  std::mt19937 rng_;
  sqlite3* db_ = nullptr;
};

TEST_F(SqlAgainstSqlite, GeneratedQueriesGiveTheSameRows) {
  int failures = 0;
  for (int n = 0; n < kQueries && failures < 5; ++n) {
    bool ordered = false;
    std::string other;
    const std::string sql = Query(ordered, other);
    SCOPED_TRACE(sql);
    if (!SameGeneratedRows(sql, other, ordered, n)) ++failures;
  }
}

// Conditions that an index range answers without evaluating them row by
// row: null keys below an upper bound alone, ends that another factor
// gives, strict comparisons, joins on a key and on a unique key; and a
// temporary index of a text and a second column, where the text's end is
// a LIKE prefix or open.
TEST_F(SqlAgainstSqlite, ConditionsOfAnIndexRangeGiveTheSameRows) {
  const char* const kQueries[] = {
      "SELECT ID, K FROM T1 WHERE K <= 20",
      "SELECT ID FROM T1 WHERE 12 >= K",
      "SELECT ID FROM T1 WHERE K >= 140",
      "SELECT ID FROM T1 WHERE K = 7",
      "SELECT ID FROM T1 WHERE K BETWEEN 10 AND 12",
      "SELECT ID FROM T1 WHERE K >= 10 AND K <= 12 AND A > 0",
      "SELECT ID FROM T1 WHERE K >= 12 AND K >= 10 AND K <= 30 AND K <= 14",
      "SELECT ID FROM T1 WHERE K > 10 AND K < 13",
      "SELECT ID FROM T1 WHERE ID = 5 OR K = 5",
      "SELECT COUNT(*) FROM T1 WHERE ID <= 200",
      "SELECT T1.ID, T2.ID FROM T1 INNER JOIN T2 ON T1.K = T2.K",
      "SELECT T2.ID, T1.ID FROM T2 LEFT JOIN T1 ON T1.K = T2.K",
      "SELECT T1.ID, T2.ID FROM T1 INNER JOIN T2 ON T2.ID = T1.K",
      "SELECT T2.ID, T1.ID FROM T2 LEFT JOIN T1 ON T1.ID = T2.C AND T1.K >= 5",
      "SELECT T2.ID, COUNT(T1.ID) FROM T2 LEFT JOIN T1 ON T1.K = T2.ID GROUP BY T2.ID",
      // Long ranges read in growing stretches, counted as one group, with
      // and without rows of the inner relation, and an empty one.
      "SELECT COUNT(*) FROM T1 WHERE K >= 3",
      "SELECT COUNT(*), COUNT(T1.ID) FROM T2 LEFT JOIN T1 ON T1.K = T2.ID",
      "SELECT COUNT(T1.ID), COUNT(*) FROM T2 LEFT JOIN T1 ON T1.K = T2.K WHERE T2.ID <= 250",
      "SELECT COUNT(*) FROM T1 WHERE K > 1000",
      "SELECT K, COUNT(*) FROM T1 WHERE K >= 120 GROUP BY K",
      "SELECT ID FROM T1 WHERE A < -20 AND S >= 'ab'",
      "SELECT ID FROM T1 WHERE S LIKE 'ab%' AND A < -20",
      "SELECT COUNT(*) FROM T1 WHERE S LIKE 'a%' AND A BETWEEN -10 AND 16",
  };
  for (const char* sql : kQueries) {
    SCOPED_TRACE(sql);
    ExpectSameRows(sql, sql);
  }
}

// Corners the generated queries do not reach: three tables joined inner
// and left, self-joins and joins on nullable and text keys, texts grouped,
// made distinct and compared through MIN and MAX in HAVING, LIKE with "_"
// and inner patterns, text ranges beside other conditions, IN and NOT IN
// over texts, EXISTS two levels deep, and aggregates over no rows or only
// nulls. Compared as multisets, or in order where the query orders its
// rows over a unique tie-breaker.
TEST_F(SqlAgainstSqlite, CornersOfJoinsGroupsAndTextsGiveTheSameRows) {
  const char* const kUnordered[] = {
      "SELECT T1.ID, T2.ID, X.ID FROM T1 INNER JOIN T2 ON T1.K = T2.K LEFT JOIN T2 X ON X.ID = T2.C WHERE T1.ID <= 200",
      "SELECT T1.ID, T2.ID, X.ID FROM T1 LEFT JOIN T2 ON T1.K = T2.K LEFT JOIN T2 X ON X.K = T2.C WHERE T1.ID <= 100",
      "SELECT X.ID, Y.ID, Z.ID FROM T2 X INNER JOIN T2 Y ON X.K = Y.C LEFT JOIN T2 Z ON Y.K = Z.C AND Z.S = X.S",
      "SELECT COUNT(*), COUNT(Y.ID), COUNT(Z.ID) FROM T2 X LEFT JOIN T2 Y ON X.K = Y.C LEFT JOIN T2 Z ON Y.K = Z.C",
      "SELECT T1.ID, T2.ID FROM T1 LEFT JOIN T2 ON T1.A = T2.C WHERE T1.ID <= 100",
      "SELECT T1.ID, T2.ID FROM T1 LEFT JOIN T2 ON T1.S = T2.S AND T2.C < 0 WHERE T1.ID <= 50",
      "SELECT X.ID, Y.ID FROM T2 X INNER JOIN T2 Y ON X.S = Y.S AND X.C = Y.C",
      // A row of the first table that a condition of its own turns away is
      // followed by one whose first partner in the middle finds none in the
      // last table: its further partners still count.
      "SELECT T1.ID, T2.ID, X.ID FROM T1 LEFT JOIN T2 ON T1.K = T2.K INNER JOIN T2 X ON X.K = T2.C WHERE T1.A > 45",
      "SELECT T1.ID, T2.ID, X.ID FROM T1 LEFT JOIN T2 ON T1.K = T2.K INNER JOIN T2 X ON X.K = T2.C "
      "WHERE T1.ID <= 79 AND T1.K < 9",
      "SELECT T1.ID, T2.ID, X.ID FROM T1 INNER JOIN T2 ON T1.K = T2.K INNER JOIN T2 X ON X.K = T2.C "
      "WHERE T1.A > 40 AND T1.ID > 0",
      "SELECT COUNT(*) FROM T1 INNER JOIN T2 ON T1.K = T2.K INNER JOIN T2 X ON X.K = T2.C WHERE T1.S LIKE 'k%'",
      "SELECT DISTINCT T1.S, T2.S FROM T1 INNER JOIN T2 ON T1.K = T2.K",
      "SELECT S, K, COUNT(*) FROM T2 GROUP BY S, K",
      "SELECT S, MIN(S), MAX(S), COUNT(S) FROM T2 GROUP BY S",
      "SELECT K, MIN(S), MAX(S) FROM T1 GROUP BY K HAVING MAX(S) < 'z'",
      "SELECT K, COUNT(*) FROM T2 GROUP BY K HAVING MAX(S) >= 'x' AND COUNT(*) > 2",
      "SELECT ID FROM T1 WHERE S LIKE '_b%' OR S LIKE '%b_' OR S LIKE 'ab_a'",
      "SELECT ID FROM T1 WHERE S LIKE 'k%e' AND K BETWEEN 10 AND 80",
      "SELECT ID FROM T1 WHERE S BETWEEN 'abb' AND 'korte' AND A > 30",
      "SELECT ID FROM T1 WHERE S >= 'kor' AND S < 'korte' AND A > 30",
      "SELECT ID FROM T1 WHERE K BETWEEN 10 AND 20 AND S BETWEEN 'ab' AND 'b'",
      "SELECT ID FROM T1 WHERE ID <= 300 AND S IS NOT NULL AND S NOT IN (SELECT S FROM T2 WHERE S IS NOT NULL AND C > 15)",
      "SELECT ID FROM T1 WHERE ID <= 300 AND S IN (SELECT DISTINCT S FROM T2 WHERE S IS NOT NULL AND S LIKE '_b%')",
      "SELECT T1.ID FROM T1 WHERE T1.ID <= 200 AND EXISTS (SELECT * FROM T2 WHERE T2.K = T1.K AND EXISTS "
      "(SELECT * FROM T1 X WHERE X.A = T2.C AND X.S = T1.S))",
      "SELECT T2.ID FROM T2 WHERE NOT EXISTS (SELECT * FROM T1 WHERE T1.K = T2.K AND NOT EXISTS "
      "(SELECT * FROM T2 Y WHERE Y.C = T1.A))",
      "SELECT COUNT(*), COUNT(A), SUM(A), AVG(B), MIN(S), MAX(S) FROM T1 WHERE ID > 100000",
      "SELECT K, COUNT(A), SUM(A), MIN(A), MAX(S) FROM T1 WHERE A IS NULL GROUP BY K",
      "SELECT T2.ID, COUNT(T1.ID), SUM(T1.A), MIN(T1.S), MAX(T1.B) FROM T2 LEFT JOIN T1 ON T1.K = T2.C GROUP BY T2.ID",
  };
  for (const char* sql : kUnordered) {
    SCOPED_TRACE(sql);
    ExpectSameRows(sql, sql);
  }
  const char* const kOrdered[] = {
      "SELECT ID, S FROM T1 WHERE ID <= 300 ORDER BY S DESC, ID",
      "SELECT ID, A, S FROM T1 WHERE ID <= 300 ORDER BY A, S, ID",
      "SELECT T1.ID, T2.ID, T2.S FROM T1 INNER JOIN T2 ON T1.K = T2.K WHERE T1.ID <= 100 ORDER BY T2.S, T1.ID, T2.ID",
      "SELECT S, K, COUNT(*) FROM T2 GROUP BY S, K ORDER BY S, K",
      "SELECT DISTINCT S FROM T2 WHERE C > 0 ORDER BY S",
  };
  for (const char* sql : kOrdered) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(EngineRows(sql), SqliteRows(sql));
  }
}

// Parameters as the bounds of an index range, set anew for each run of the
// prepared query: null ones find nothing, an empty range nothing either.
TEST_F(SqlAgainstSqlite, ParametersBoundingAnIndexRangeGiveTheSameRows) {
  struct Case {
    int16_t column_type;
    std::optional<int64_t> low, high;
  };
  const Case kCases[] = {
      {ctLongInt, 10, 12}, {ctLongInt, std::nullopt, 12}, {ctLongInt, 140, std::nullopt},
      {ctInt64, -5, 3},    {ctInt64, 146, 146},           {ctLongInt, 12, 10},
  };
  const auto text = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : std::string("NULL"); };
  for (const Case& c : kCases) {
    const std::string other = "SELECT ID FROM T1 WHERE K >= " + text(c.low) + " AND K <= " + text(c.high);
    SCOPED_TRACE(other);
    ExpectSameRows("SELECT ID FROM T1 WHERE K >= :LO AND K <= :HI", other,
                   {{u"LO", c.column_type, c.low}, {u"HI", c.column_type, c.high}});
  }
}

// Rows ordered by one integer column that holds nulls and negative
// numbers, all of them and the first few: the same values in the same order.
TEST_F(SqlAgainstSqlite, RowsOrderedByOneIntegerColumnComeInTheSameOrder) {
  const char* const kQueries[][2] = {
      {"SELECT A FROM T1 ORDER BY A", "SELECT A FROM T1 ORDER BY A"},
      {"SELECT C FROM T2 ORDER BY C", "SELECT C FROM T2 ORDER BY C"},
      {"SELECT TOP 7 A FROM T1 ORDER BY A", "SELECT A FROM T1 ORDER BY A LIMIT 7"},
      {"SELECT TOP 300 A FROM T1 ORDER BY A", "SELECT A FROM T1 ORDER BY A LIMIT 300"},
      {"SELECT K, COUNT(*) FROM T2 GROUP BY K ORDER BY K", "SELECT K, COUNT(*) FROM T2 GROUP BY K ORDER BY K"},
      {"SELECT A FROM T1 WHERE K BETWEEN 10 AND 20 ORDER BY A", "SELECT A FROM T1 WHERE K BETWEEN 10 AND 20 ORDER BY A"},
  };
  for (const auto& query : kQueries) {
    SCOPED_TRACE(query[0]);
    EXPECT_EQ(EngineRows(query[0]), SqliteRows(query[1]));
  }
}

// Integers beyond the range of the compared integer column, as literals
// and as parameters, through an index range (K) and row by row (A): they
// compare by value and are never cut down to the column's width.
TEST_F(SqlAgainstSqlite, IntegersBeyondTheColumnCompareByValue) {
  const char* const kQueries[] = {
      "SELECT ID FROM T1 WHERE K <= 4000000000",
      "SELECT ID FROM T1 WHERE K < 4000000000",
      "SELECT ID FROM T1 WHERE K > 4000000000",
      "SELECT ID FROM T1 WHERE K >= 4294967296",
      "SELECT ID FROM T1 WHERE K = 4294967296",
      "SELECT ID FROM T1 WHERE K <> 4294967296",
      "SELECT ID FROM T1 WHERE K >= -4000000000",
      "SELECT ID FROM T1 WHERE K < -4294967296",
      "SELECT ID FROM T1 WHERE K = -4294967296",
      "SELECT ID FROM T1 WHERE K BETWEEN -4000000000 AND 4000000000",
      "SELECT ID FROM T1 WHERE K BETWEEN 5 AND 4294967301",
      "SELECT ID FROM T1 WHERE K BETWEEN 4294967296 AND 4294967301",
      "SELECT ID FROM T1 WHERE 4000000000 >= K",
      "SELECT ID FROM T1 WHERE A <= 4000000000",
      "SELECT ID FROM T1 WHERE A > -4000000000",
      "SELECT ID FROM T1 WHERE A = 4294967296",
      "SELECT ID FROM T1 WHERE A < -4294967296",
      "SELECT ID FROM T1 WHERE ID <= 4000000000",
      "SELECT ID FROM T1 WHERE ID = 4294967297",
      "SELECT COUNT(*) FROM T1 WHERE ID > -4294967296",
  };
  for (const char* sql : kQueries) {
    SCOPED_TRACE(sql);
    ExpectSameRows(sql, sql);
  }
  struct Case {
    std::optional<int64_t> low, high;
  };
  const Case kCases[] = {{0, 4000000000}, {-4000000000, 12}, {4294967296, 4294967300},
                         {-4294967296, -4294967200}, {4294967306, std::nullopt}, {-4294967296, 4294967296}};
  const auto text = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : std::string("NULL"); };
  for (const char* column : {"K", "A"}) {
    for (const Case& c : kCases) {
      const std::string bounds = std::string(" FROM T1 WHERE ") + column + " >= ";
      const std::string other = "SELECT ID" + bounds + text(c.low) + " AND " + column + " <= " + text(c.high);
      SCOPED_TRACE(other);
      ExpectSameRows("SELECT ID" + bounds + ":LO AND " + column + " <= :HI", other,
                     {{u"LO", ctInt64, c.low}, {u"HI", ctInt64, c.high}});
    }
  }
}

// Batches of generated INSERT, UPDATE and DELETE statements applied to
// both: each statement writes as many rows in both, and after every batch,
// and again through a new catalog on the files, T2 holds the same rows.
TEST_F(SqlAgainstSqlite, GeneratedWritesLeaveTheSameTable) {
  int next_id = 1000;
  int failures = 0;
  for (int batch = 0; batch < kWriteBatches && failures < 3; ++batch) {
    for (int n = 0; n < kWritesPerBatch; ++n) {
      std::string other;
      const std::string sql = WriteStatement(next_id, other);
      SCOPED_TRACE(sql);
      const int32_t written = EngineWrite(sql);
      EXPECT_EQ(written, SqliteWrite(other.empty() ? sql : other)) << "seed " << seed_ << ": " << LastErrorText();
    }
    const bool same = StoredRows("T2") == SqliteTable("T2");
    EXPECT_TRUE(same) << "seed " << seed_ << ", batch " << batch;
    if (!same) ++failures;
  }
  catalog_->Close();
  catalog_ = std::make_unique<TVazCatalog>(&session_.Services());
  OpenCatalog();
  EXPECT_EQ(StoredRows("T2"), SqliteTable("T2")) << "seed " << seed_ << " after reopening";
}

// A value looked up among a sub-query's values (IN, = ANY) is found only
// where one of them equals it: a float is not rounded to an integer column,
// a wide integer not cut to the column's width, a long text not to the
// column's length. Compared values and sub-query columns are never null.
TEST_F(SqlAgainstSqlite, ValuesLookedUpInASubQueryCompareByValue) {
  const char* const kQueries[][2] = {
      {"SELECT ID, B FROM T1 WHERE B IS NOT NULL AND B IN (SELECT C FROM T2 WHERE C IS NOT NULL)",
       "SELECT ID, B FROM T1 WHERE B IN (SELECT C FROM T2 WHERE C IS NOT NULL)"},
      {"SELECT ID FROM T1 WHERE B IS NOT NULL AND B NOT IN (SELECT C FROM T2 WHERE C IS NOT NULL)",
       "SELECT ID FROM T1 WHERE B NOT IN (SELECT C FROM T2 WHERE C IS NOT NULL)"},
      {"SELECT ID FROM T1 WHERE B IS NOT NULL AND B = ANY (SELECT MIN(C) FROM T2)",
       "SELECT ID FROM T1 WHERE B = (SELECT MIN(C) FROM T2)"},
      {"SELECT ID FROM T1 WHERE B IS NOT NULL AND B * 2 + 0.5 IN (SELECT C FROM T2 WHERE C IS NOT NULL)",
       "SELECT ID FROM T1 WHERE B * 2 + 0.5 IN (SELECT C FROM T2 WHERE C IS NOT NULL)"},
      {"SELECT ID FROM T1 WHERE A IS NOT NULL AND A IN (SELECT B FROM T1 WHERE ID <= 300 AND B IS NOT NULL)",
       "SELECT ID FROM T1 WHERE A IN (SELECT B FROM T1 WHERE ID <= 300 AND B IS NOT NULL)"},
      {"SELECT ID FROM T1 WHERE K IS NOT NULL AND K + 4294967296 IN (SELECT K FROM T2 WHERE K IS NOT NULL)",
       "SELECT ID FROM T1 WHERE K + 4294967296 IN (SELECT K FROM T2 WHERE K IS NOT NULL)"},
      {"SELECT ID FROM T1 WHERE K IS NOT NULL AND K - 4294967296 = ANY (SELECT K FROM T2 WHERE K IS NOT NULL)",
       "SELECT ID FROM T1 WHERE K - 4294967296 IN (SELECT K FROM T2 WHERE K IS NOT NULL)"},
      {"SELECT ID FROM T1 WHERE S IS NOT NULL AND S || 'abcdefgh' IN (SELECT S FROM T2 WHERE S IS NOT NULL)",
       "SELECT ID FROM T1 WHERE S || 'abcdefgh' IN (SELECT S FROM T2 WHERE S IS NOT NULL)"},
      // Values the column holds as they are are still found.
      {"SELECT ID FROM T1 WHERE K IS NOT NULL AND K * 1 IN (SELECT K FROM T2 WHERE K IS NOT NULL)",
       "SELECT ID FROM T1 WHERE K IN (SELECT K FROM T2 WHERE K IS NOT NULL)"},
      {"SELECT ID FROM T1 WHERE A IS NOT NULL AND A + 0.0 IN (SELECT C FROM T2 WHERE C IS NOT NULL)",
       "SELECT ID FROM T1 WHERE A IN (SELECT C FROM T2 WHERE C IS NOT NULL)"},
      {"SELECT ID FROM T1 WHERE S IS NOT NULL AND S || '' IN (SELECT S FROM T2 WHERE S IS NOT NULL)",
       "SELECT ID FROM T1 WHERE S IN (SELECT S FROM T2 WHERE S IS NOT NULL)"},
  };
  for (const auto& query : kQueries) {
    SCOPED_TRACE(query[0]);
    ExpectSameRows(query[0], query[1]);
  }
}

// TOP n of distinct rows in the order asked: the first n, also when the
// prepared statement runs again.
TEST_F(SqlAgainstSqlite, TopOfOrderedDistinctRowsTakesTheFirstOnes) {
  const char* const kQueries[][2] = {
      {"SELECT TOP 4 DISTINCT S FROM T1 ORDER BY S", "SELECT DISTINCT S FROM T1 ORDER BY S LIMIT 4"},
      {"SELECT TOP 3 DISTINCT S FROM T1 ORDER BY S DESC", "SELECT DISTINCT S FROM T1 ORDER BY S DESC LIMIT 3"},
      {"SELECT TOP 6 DISTINCT K, S FROM T1 WHERE K < 20 ORDER BY K, S",
       "SELECT DISTINCT K, S FROM T1 WHERE K < 20 ORDER BY K, S LIMIT 6"},
      {"SELECT TOP 5 DISTINCT A FROM T1 ORDER BY A DESC", "SELECT DISTINCT A FROM T1 ORDER BY A DESC LIMIT 5"},
      {"SELECT TOP 2 DISTINCT A + K FROM T1 WHERE A > 40 ORDER BY 1",
       "SELECT DISTINCT A + K FROM T1 WHERE A > 40 ORDER BY 1 LIMIT 2"},
      {"SELECT TOP 500 DISTINCT A FROM T1 ORDER BY A", "SELECT DISTINCT A FROM T1 ORDER BY A LIMIT 500"},
      {"SELECT TOP 13 DISTINCT K, S FROM T1 WHERE A > 0 AND K IS NOT NULL ORDER BY 1, 2 DESC",
       "SELECT DISTINCT K, S FROM T1 WHERE A > 0 AND K IS NOT NULL ORDER BY 1, 2 DESC LIMIT 13"},
      {"SELECT TOP 3 DISTINCT K FROM T2 WHERE K > 1000 ORDER BY K",
       "SELECT DISTINCT K FROM T2 WHERE K > 1000 ORDER BY K LIMIT 3"},
      {"SELECT TOP 4 DISTINCT T2.S, T1.K FROM T1 INNER JOIN T2 ON T1.K = T2.K WHERE T1.ID <= 300 ORDER BY 2 DESC, 1",
       "SELECT DISTINCT T2.S, T1.K FROM T1 INNER JOIN T2 ON T1.K = T2.K WHERE T1.ID <= 300 ORDER BY 2 DESC, 1 LIMIT 4"},
  };
  for (const auto& query : kQueries) {
    SCOPED_TRACE(query[0]);
    const std::vector<Row> expected = SqliteRows(query[1]);
    TVazStatement statement(catalog_.get());
    ASSERT_EQ(statement.SetText(Utf8ToUtf16(query[0])), 0) << LastErrorText();
    ASSERT_EQ(statement.Prepare(), 0) << LastErrorText();
    for (int run = 1; run <= 2; ++run) {
      ASSERT_EQ(statement.Execute(), 0) << LastErrorText();
      TVazRelation* relation = catalog_->GetRelation(statement.ResultRltnIdx());
      ASSERT_NE(relation, nullptr);
      EXPECT_EQ(RelationRows(*relation, statement.ResultIndexNo()), expected) << "run " << run;
    }
    statement.Unprepare();
  }
}

// ---- expressions, functions and types ------------------------------------------------------

// An expression in our words and in the other engine's.
struct Said {
  std::string ours;
  std::string other;
};

// Scalar functions, CASE, CAST, concatenation and arithmetic over T1's
// columns in the sense both engines give them, in the select list, in
// WHERE, GROUP BY, HAVING and ORDER BY and under aggregates; float columns
// against integers, negative zero and large values. Left out, as this
// dialect answers otherwise: ROUND and CAST of a float to an integer round
// halves to even; SUBSTRING from a start below 1; TRIM by more than one
// character; CAST to a shorter text; a text and a number concatenated.
class SqlExpressionsAgainstSqlite : public SqlAgainstSqlite {
 protected:
  Said Same(const std::string& text) { return {text, text}; }
  // A number expression over column c; `large` allows factors up to 1e15
  // (not under AVG: our texts of floats keep 15 digits, too few for an
  // average near 1e14 to keep its fraction).
  Said NumberExpression(const std::string& c, bool large = true) {
    switch (std::uniform_int_distribution<int>(0, 11)(rng_)) {
      case 0:
        return Same(c + " " + Pick({"+", "-", "*"}) + " " + Pick({"A", "K", "B", "ID"}));
      case 1: {
        const std::string shift = Int(-10, 10);
        return {"ABS(" + c + " - " + shift + ")", "abs(" + c + " - " + shift + ")"};
      }
      case 2:
        return Same("CASE WHEN " + c + " > " + Int(-10, 10) + " THEN " + c + " ELSE " + Pick({"B", "0", "-1", "2.5"}) +
                    " END");
      case 3:
        return Same("-" + c + " * " + Pick({"0", "2", "-3"}));
      case 4:
        if (!large) return Same(c + " * " + Pick({"1000", "-64"}));
        return Same(c + " * " + Pick({"1000000000", "100000000000", "4294967296", "1e15", "-2147483648"}));
      case 5:
        return {"CAST(" + c + " AS FLOAT) / 4", "CAST(" + c + " AS REAL) / 4"};
      case 6:
        return {"CHAR_LENGTH(S) + " + c, "length(S) + " + c};
      case 7:
        return Same("(" + c + " - K) * 2 - " + c);
      case 8:
        return Same(c + " - " + Int(0, 9) + " - " + Pick({"A", "K"}));
      case 9:
        return Same("CASE " + Pick({"K", "A"}) + " WHEN " + Int(0, 9) + " THEN " + c + " WHEN " +
                    Int(0, 9) + " THEN -" + c + " END");
      case 10:
        return Same(c + " * " + c + " - " + Pick({"A", "K"}) + " * 2");
      default:
        return Same(c);
    }
  }
  // An integer expression: A, K, ID and integer operations only.
  Said IntegerExpression() {
    const std::string c = Pick({"A", "K", "ID"});
    switch (std::uniform_int_distribution<int>(0, 5)(rng_)) {
      case 0:
        return Same(c + " " + Pick({"+", "-", "*"}) + " " + Pick({"A", "K", "3", "-7"}));
      case 1: {
        const std::string d = Pick({"3", "-4", "7"});
        if (std::uniform_int_distribution<int>(0, 1)(rng_) == 0) return {c + " MOD " + d, c + " % " + d};
        return {c + " DIV " + d, c + " / " + d};
      }
      case 2:
        return {"CHAR_LENGTH(S) * " + c, "length(S) * " + c};
      case 3:
        return {"CAST(" + c + " AS SMALLINT) - 1", "CAST(" + c + " AS INTEGER) - 1"};
      case 4:
        return Same("CASE WHEN S IS NULL THEN -" + c + " ELSE " + c + " END");
      default:
        return Same(c);
    }
  }
  // A text expression; in lower case only when asked (our texts compare
  // without regard to case).
  Said TextExpression(bool lower = false) {
    const std::string from = Int(1, 4);
    const std::string count = Int(0, 4);
    const std::string letter = Pick({"a", "b", "k", "z", " "});
    switch (std::uniform_int_distribution<int>(0, 11)(rng_)) {
      case 0:
        if (lower) return {"LOWER(S)", "lower(S)"};
        return {"UPPER(S)", "upper(S)"};
      case 1:
        return {"LOWER(UPPER(S))", "lower(upper(S))"};
      case 2:
        return {"SUBSTRING(S FROM " + from + " FOR " + count + ")", "substr(S, " + from + ", " + count + ")"};
      case 3:
        return {"SUBSTRING(S FROM " + from + ")", "substr(S, " + from + ")"};
      case 4:
        return {"TRIM(BOTH '" + letter + "' FROM S)", "trim(S, '" + letter + "')"};
      case 5:
        return {"TRIM(LEADING '" + letter + "' FROM S)", "ltrim(S, '" + letter + "')"};
      case 6:
        return {"TRIM(TRAILING '" + letter + "' FROM S || '  ')", "rtrim(S || '  ', '" + letter + "')"};
      case 7:
        return Same("S || '" + Pick({"", "-", "ab", "xyz"}) + "' || S");
      case 8:
        return {"CAST(K AS VARCHAR(3)) || S", "CAST(K AS TEXT) || S"};
      case 9: {
        const std::string by = Pick({"", "oo", "b"});
        return {"EXCHANGE(S, '" + letter + "', '" + by + "')", "replace(S, '" + letter + "', '" + by + "')"};
      }
      case 10:
        return Same("CASE WHEN A > " + Int(-20, 20) + " THEN S ELSE '" + Pick({"", "mak", "zz"}) + "' END");
      default: {
        const std::string function = lower ? "LOWER" : "UPPER";
        return {function + "(SUBSTRING(S FROM " + from + " FOR " + count + "))",
                function + "(substr(S, " + from + ", " + count + "))"};
      }
    }
  }
  // A condition comparing floats with integers, texts through functions.
  Said Compared() {
    switch (std::uniform_int_distribution<int>(0, 6)(rng_)) {
      case 0:
        return Same("B " + Pick({"=", "<>", "<", "<=", ">", ">="}) + " " + Pick({"A", "K", "A * 2", "K - 100"}));
      case 1:
        return Same("B " + Pick({"=", "<>", "<", ">="}) + " " + Int(-5, 5));
      case 2:
        return Same(Pick({"A", "K"}) + " " + Pick({"=", "<", ">="}) + " " + Float());
      case 3:
        return Same("B IN (" + Int(-3, 3) + ", " + Float() + ", " + Int(-3, 3) + ".0)");
      case 4:
        return Same(Pick({"A", "K"}) + " BETWEEN " + Float() + " AND " + Float());
      case 5: {
        const Said text = TextExpression(true);
        const std::string op = Pick({"=", "<>", ">"});
        const std::string literal = "'" + std::string(Pick({"", "ab", "b", "kor", "alma", "z"})) + "'";
        return {text.ours + " " + op + " " + literal, text.other + " " + op + " " + literal};
      }
      default: {
        const Said number = NumberExpression(Pick({"A", "B", "K"}));
        const std::string tail = " " + Pick({"<", ">=", "<>"}) + " " + Int(-40, 40);
        return {number.ours + tail, number.other + tail};
      }
    }
  }

  // The query; `ordered` when its rows come in an order both give.
  Said Query(bool& ordered) {
    ordered = false;
    const std::string rows = "ID <= " + Int(100, 700);
    switch (std::uniform_int_distribution<int>(0, 9)(rng_)) {
      case 0: {
        const Said a = NumberExpression(Pick({"A", "B", "K"}));
        const Said b = TextExpression();
        return {"SELECT ID, " + a.ours + ", " + b.ours + " FROM T1 WHERE " + rows,
                "SELECT ID, " + a.other + ", " + b.other + " FROM T1 WHERE " + rows};
      }
      case 1: {
        const Said c = Compared();
        return {"SELECT ID, A, B, S FROM T1 WHERE " + c.ours, "SELECT ID, A, B, S FROM T1 WHERE " + c.other};
      }
      case 2: {
        // Aggregates over expressions, grouped by a column.
        const std::string column = Pick({"A", "B"});
        const Said a = NumberExpression(column);
        const Said mean = NumberExpression(column, false);
        const Said t = TextExpression();
        const std::string having =
            Pick({"", " HAVING COUNT(*) > 4", " HAVING SUM(A * K) > 0", " HAVING MAX(A) - MIN(A) > 40",
                  " HAVING AVG(B) < 0", " HAVING MIN(B) = MIN(A)"});
        return {"SELECT K, SUM(" + a.ours + "), MAX(" + t.ours + "), MIN(" + a.ours + "), AVG(" + mean.ours +
                    "), COUNT(" + t.ours + ") FROM T1 WHERE " + rows + " GROUP BY K" + having,
                "SELECT K, SUM(" + a.other + "), MAX(" + t.other + "), MIN(" + a.other + "), AVG(" + mean.other +
                    "), COUNT(" + t.other + ") FROM T1 WHERE " + rows + " GROUP BY K" + having};
      }
      case 3: {
        // Grouped by an expression of the select list (not SUBSTRING without
        // FOR: prepared, the select item gains the count -1 and no longer
        // reads as the GROUP BY item, error 172).
        Said key = IntegerExpression();
        if (std::uniform_int_distribution<int>(0, 1)(rng_) == 0) {
          do {
            key = TextExpression();
          } while (key.ours.find("SUBSTRING") != std::string::npos && key.ours.find(" FOR ") == std::string::npos);
        }
        const Said a = NumberExpression("B");
        return {"SELECT " + key.ours + ", COUNT(*), SUM(" + a.ours + "), MAX(B) FROM T1 WHERE " + rows + " GROUP BY " +
                    key.ours,
                "SELECT " + key.other + ", COUNT(*), SUM(" + a.other + "), MAX(B) FROM T1 WHERE " + rows +
                    " GROUP BY " + key.other};
      }
      case 4: {
        // Ordered by a number expression, the key breaking ties.
        ordered = true;
        const Said a = NumberExpression(Pick({"A", "B", "K"}));
        const std::string direction = Pick({"", " DESC"});
        const std::string top = Int(1, 30);
        if (std::uniform_int_distribution<int>(0, 1)(rng_) == 0)
          return {"SELECT ID, " + a.ours + " FROM T1 WHERE " + rows + " ORDER BY 2" + direction + ", 1",
                  "SELECT ID, " + a.other + " FROM T1 WHERE " + rows + " ORDER BY 2" + direction + ", 1"};
        return {"SELECT TOP " + top + " ID, " + a.ours + " AS X FROM T1 ORDER BY X" + direction + ", ID",
                "SELECT ID, " + a.other + " AS X FROM T1 ORDER BY X" + direction + ", ID LIMIT " + top};
      }
      case 5: {
        const Said a = std::uniform_int_distribution<int>(0, 1)(rng_) == 0 ? NumberExpression("B") : TextExpression();
        return {"SELECT DISTINCT " + a.ours + " FROM T1 WHERE " + rows,
                "SELECT DISTINCT " + a.other + " FROM T1 WHERE " + rows};
      }
      case 6: {
        // The whole table as one group.
        const std::string column = Pick({"A", "B", "K"});
        const Said a = NumberExpression(column);
        const Said mean = NumberExpression(column, false);
        const Said t = TextExpression();
        const std::string where = " FROM T1 WHERE " + rows + " AND (" + Condition("") + ")";
        return {"SELECT COUNT(*), SUM(" + a.ours + "), AVG(" + mean.ours + "), MIN(" + t.ours + "), MAX(" + a.ours +
                    ")" + where,
                "SELECT COUNT(*), SUM(" + a.other + "), AVG(" + mean.other + "), MIN(" + t.other + "), MAX(" + a.other +
                    ")" + where};
      }
      case 7: {
        // Negative zero and float keys: grouped and made distinct.
        const std::string zero = Pick({"B * 0", "-B * 0", "B * -1 + B", "-(B - B)"});
        if (std::uniform_int_distribution<int>(0, 1)(rng_) == 0)
          return Same("SELECT " + zero + ", COUNT(*) FROM T1 GROUP BY " + zero);
        return Same("SELECT DISTINCT " + zero + ", A FROM T1 WHERE " + rows);
      }
      case 8: {
        // A value looked up among a sub-query's values, floats against
        // integers (neither side null).
        const std::string pair = Pick({"B|C", "A|C", "B * 2|C", "A + 0.5|C", "B + A|K"});
        const size_t bar = pair.find('|');
        const std::string left = pair.substr(0, bar);
        const std::string right = pair.substr(bar + 1);
        const std::string sub = "(SELECT " + right + " FROM T2 WHERE " + right + " IS NOT NULL AND " + Condition2("") + ")";
        const std::string op = Pick({" IN ", " NOT IN ", " = ANY "});
        return {"SELECT ID FROM T1 WHERE A IS NOT NULL AND B IS NOT NULL AND " + left + op + sub,
                "SELECT ID FROM T1 WHERE A IS NOT NULL AND B IS NOT NULL AND " + left +
                    (op == " NOT IN " ? op : std::string(" IN ")) + sub};
      }
      default: {
        const Said t = TextExpression();
        const Said c = Compared();
        return {"SELECT ID, " + t.ours + " FROM T1 WHERE " + c.ours + " AND " + rows,
                "SELECT ID, " + t.other + " FROM T1 WHERE " + c.other + " AND " + rows};
      }
    }
  }
};

TEST_F(SqlExpressionsAgainstSqlite, GeneratedExpressionsGiveTheSameRows) {
  int failures = 0;
  for (int n = 0; n < kExpressionQueries && failures < 5; ++n) {
    bool ordered = false;
    const Said query = Query(ordered);
    SCOPED_TRACE(query.ours);
    std::vector<Row> expected = SqliteRows(query.other);
    std::vector<Row> actual = EngineRows(query.ours);
    if (!ordered) {
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
    }
    EXPECT_EQ(actual, expected) << "seed " << seed_ << ", query " << n << "\n  SQLite: " << query.other;
    if (actual != expected) ++failures;
  }
}

// Outer joins whose WHERE condition bounds an index range of a side that
// may stay empty: the empty side's nulls fail the condition (its
// comparison is unknown) even though the range would decide it for every
// row the side really has. Right and full joins read that way, left joins
// with a WHERE on their inner side, and joins on two columns, with an ON
// condition on one side only, and of four tables.
TEST_F(SqlAgainstSqlite, OuterJoinsTestTheirEmptySideAgainstTheWhereCondition) {
  const char* const kQueries[] = {
      "SELECT T1.ID, T2.ID FROM T1 RIGHT JOIN T2 ON T1.K = T2.K WHERE T1.ID <= 150",
      "SELECT T1.ID, T2.ID FROM T1 RIGHT JOIN T2 ON T1.K = T2.K AND T1.A < T2.C WHERE T1.ID <= 150",
      "SELECT T1.ID, T2.ID FROM T1 FULL JOIN T2 ON T1.K = T2.K WHERE T1.ID <= 150",
      "SELECT T1.ID, T2.ID FROM T1 FULL OUTER JOIN T2 ON T1.K = T2.K WHERE T2.ID <= 20",
      "SELECT T1.ID, T2.ID FROM T1 FULL JOIN T2 ON T1.K = T2.K AND T1.A = T2.C WHERE T2.ID = 7",
      "SELECT T1.ID, T2.ID FROM T1 LEFT JOIN T2 ON T1.A = T2.C WHERE T2.K = 5",
      "SELECT T1.ID, T2.ID FROM T1 LEFT JOIN T2 ON T1.A = T2.C WHERE T2.K BETWEEN 5 AND 6",
      "SELECT T2.ID, T1.ID FROM T2 LEFT JOIN T1 ON T1.A = T2.C WHERE T1.K >= 140",
      "SELECT T1.ID, T2.ID, X.ID FROM T1 FULL JOIN T2 ON T1.K = T2.K AND T1.A = T2.C LEFT JOIN T2 X "
      "ON X.K = T1.K AND X.C = T2.C WHERE T1.ID <= 500",
      "SELECT T1.ID, T2.ID, X.ID FROM T1 RIGHT JOIN T2 ON T1.K = T2.K AND T1.A = T2.C LEFT JOIN T2 X "
      "ON X.K = T1.K AND X.C = T2.C WHERE T1.ID <= 500",
      // Corners that were right already and stay so.
      "SELECT T1.ID, T2.ID FROM T1 RIGHT OUTER JOIN T2 ON T1.K = T2.K WHERE T2.ID <= 10",
      "SELECT T1.ID, T2.ID FROM T1 LEFT JOIN T2 ON T1.K = T2.K AND T2.C > 3",
      "SELECT T1.ID, T2.ID FROM T1 LEFT JOIN T2 ON T1.K = T2.K AND T1.A > 3",
      "SELECT T1.ID, T2.ID FROM T1 LEFT JOIN T2 ON T1.K = T2.K WHERE T2.ID IS NULL",
      "SELECT T1.ID, T2.ID FROM T1 LEFT JOIN T2 ON T1.A = T2.C WHERE T2.K IS NULL AND T1.ID < 100",
      "SELECT X.ID, Y.ID FROM T2 X FULL JOIN T2 Y ON X.K = Y.K AND X.C = Y.C AND Y.ID <> X.ID",
      "SELECT T1.ID, T2.ID, X.ID, Y.ID FROM T1 RIGHT JOIN T2 ON T1.K = T2.K FULL JOIN T2 X ON X.K = T2.C AND X.C > 0 "
      "INNER JOIN T1 Y ON Y.ID = X.C AND Y.A > 0 WHERE T1.ID <= 60",
  };
  for (const char* sql : kQueries) {
    SCOPED_TRACE(sql);
    ExpectSameRows(sql, sql);
  }
}

// Generated joins (inner, left, right and full; on one or two columns,
// with ON conditions on either side alone, WHERE conditions on either
// side, IS NULL on the inner side; self-joins; three tables) and orders
// (two or three keys mixed ASC and DESC ending on a unique key, over one
// table, joins, groups and DISTINCT, with and without TOP): the same rows,
// in the same order where ordered.
TEST_F(SqlAgainstSqlite, GeneratedJoinsAndOrdersGiveTheSameRows) {
  const auto any = [&](const std::vector<std::string>& items) {
    return items[static_cast<size_t>(std::uniform_int_distribution<int>(0, static_cast<int>(items.size()) - 1)(rng_))];
  };
  const auto top = [&](int low, int high) { return Int(0, 2) == "0" ? std::string() : Int(low, high); };
  const auto ordered_pair = [](const std::string& top_count, const std::string& rest, std::string& other) {
    other = "SELECT" + rest + (top_count.empty() ? "" : " LIMIT " + top_count);
    return "SELECT" + (top_count.empty() ? "" : " TOP " + top_count) + rest;
  };
  const auto join = [&]() {
    std::string on = Pick({"T1.K = T2.K", "T1.K = T2.K AND T1.A = T2.C", "T2.K = T1.K AND T2.S = T1.S"});
    if (Int(0, 1) == "0") on += " AND " + Pick({"T2.C > ", "T2.C <= ", "T1.A > ", "T1.A < "}) + Int(-10, 10);
    if (Int(0, 2) == "0") on += " AND " + Pick({"T2.S LIKE 'a%'", "T1.S = T2.S", "T2.S IS NULL", "T1.B > 0"});
    return "SELECT T1.ID, T2.ID, T1.A, T2.C FROM T1 " + Pick({"INNER", "LEFT", "RIGHT", "FULL OUTER", "LEFT OUTER"}) +
           " JOIN T2 ON " + on + " WHERE " +
           any({"T1.ID <= " + Int(20, 300), "T2.ID <= " + Int(10, 100), "T2.K = " + Int(0, 99),
                 "T1.K BETWEEN " + Int(0, 70) + " AND " + Int(70, 149), "T1.ID >= " + Int(1800, 1990)}) +
           Pick({"", " AND T2.C IS NULL", " AND T2.ID IS NULL", " AND T1.ID IS NULL", " AND T2.C IS NOT NULL",
                 " AND T1.A > 0"});
  };
  // Over T2's 300 rows twice, the last table through its index: a join
  // after a right or full join reads the outer join again for every row of
  // its other side.
  const auto three = [&]() {
    return "SELECT X.ID, Y.ID, Z.ID FROM T2 X " + Pick({"LEFT", "RIGHT", "FULL", "INNER"}) + " JOIN T2 Y ON X.K = Y.C" +
           Pick({"", " AND X.S = Y.S", " AND Y.K > 50"}) + " " + Pick({"LEFT", "INNER"}) + " JOIN T1 Z ON Z.K = Y." +
           Pick({"K", "C"}) + Pick({"", " AND Z.A = X.C", " AND Z.A > 0"}) + " WHERE " +
           any({"X.ID <= " + Int(50, 250), "Y.ID <= " + Int(50, 250), "Z.ID IS NULL", "Y.ID IS NULL", "X.ID IS NULL",
                "Y.K >= " + Int(50, 90), "Z.ID BETWEEN 5 AND " + Int(5, 500)});
  };
  const auto self = [&]() {
    return "SELECT X.ID, Y.ID FROM T2 X " + Pick({"INNER", "LEFT", "RIGHT", "FULL"}) +
           " JOIN T2 Y ON X.K = Y.K AND X.C = Y.C" + Pick({"", " AND Y.ID <> X.ID", " AND Y.S = X.S"}) +
           any({"", " WHERE Y.ID IS NULL", " WHERE X.ID IS NULL", " WHERE X.ID < " + Int(50, 250),
                 " WHERE Y.K = " + Int(0, 99)});
  };
  const auto ordered_table = [&](std::string& other) {
    const char* const kColumns[] = {"A", "S", "K", "B"};
    std::string order;
    int first = std::uniform_int_distribution<int>(0, 3)(rng_);
    int second = std::uniform_int_distribution<int>(0, 3)(rng_);
    order += std::string(kColumns[first]) + Pick({"", " DESC", " ASC"}) + ", ";
    if (second != first) order += std::string(kColumns[second]) + Pick({"", " DESC"}) + ", ";
    order += "ID" + Pick({"", " DESC"});
    return ordered_pair(top(1, 40), " ID, A, S, K, B FROM T1 WHERE " + Condition("") + " ORDER BY " + order, other);
  };
  const auto ordered_join = [&](std::string& other) {
    const std::string order = Pick({"T2.C DESC, ", "T2.S, ", "T1.A DESC, T2.S DESC, ", "T1.K, T2.C DESC, ", "T2.K DESC, "}) +
                              Pick({"T1.ID, T2.ID", "T1.ID DESC, T2.ID DESC", "T1.ID, T2.ID DESC"});
    return ordered_pair(top(1, 40),
                        " T1.ID, T2.ID, T1.A, T1.K, T2.C, T2.S, T2.K FROM T1 " + Pick({"INNER", "LEFT"}) +
                            " JOIN T2 ON T1.K = T2.K WHERE T1.ID <= " + Int(20, 200) + " ORDER BY " + order,
                        other);
  };
  const auto ordered_group = [&](std::string& other) {
    if (Int(0, 1) == "0")
      return ordered_pair(top(1, 20),
                          " K, COUNT(*), SUM(A), MIN(S) FROM T1 WHERE " + Condition("") + " GROUP BY K ORDER BY " +
                              Pick({"2 DESC, 1", "3, 1 DESC", "2, 3 DESC, 1", "4 DESC, 1"}),
                          other);
    return ordered_pair(top(1, 20),
                        " S, K, COUNT(*) FROM T2 WHERE " + Condition2("") + " GROUP BY S, K ORDER BY " +
                            Pick({"K DESC, S", "S DESC, K DESC", "S, K"}),
                        other);
  };
  const auto ordered_key = [&](std::string& other) {
    return ordered_pair(top(1, 20),
                        " T1.ID, T1.K FROM T1 WHERE T1.K " + Pick({">= ", "<= ", "= ", "> "}) + Int(0, 149) +
                            " ORDER BY " + Pick({"T1.K DESC, T1.ID", "T1.K, T1.ID DESC", "T1.ID DESC"}),
                        other);
  };
  const auto ordered_distinct = [&](std::string& other) {
    return ordered_pair(top(1, 30),
                        " DISTINCT " + Pick({"K, S", "S, K", "A, K"}) + " FROM T1 WHERE (" + Condition("") +
                            ") AND K IS NOT NULL ORDER BY " + Pick({"1 DESC, 2", "2, 1 DESC", "1, 2 DESC"}),
                        other);
  };
  constexpr int kGenerated = 90;
  int failures = 0;
  for (int n = 0; n < kGenerated && failures < 5; ++n) {
    std::string other;
    std::string sql;
    bool ordered = true;
    switch (std::uniform_int_distribution<int>(0, 8)(rng_)) {
      case 0:
        sql = join();
        ordered = false;
        break;
      case 1:
        sql = three();
        ordered = false;
        break;
      case 2:
        sql = self();
        ordered = false;
        break;
      case 3:
        sql = ordered_table(other);
        break;
      case 4:
        sql = ordered_join(other);
        break;
      case 5:
        sql = ordered_group(other);
        break;
      case 6:
        sql = ordered_key(other);
        break;
      default:
        sql = ordered_distinct(other);
    }
    SCOPED_TRACE(sql);
    if (!SameGeneratedRows(sql, other, ordered, n)) ++failures;
  }
}

// Generated INSERT, UPDATE and DELETE statements over a table with a
// unique index, a text index and an index of two columns, among them
// updates of the key a statement's own range walks and deletes of every row
// of a range; then each index walked whole (the table's rows, in the
// order of its keys) and read through ranges, look-ups of single keys and
// orders on its columns. A write that the unique index rejects must leave
// the table and every index as they were: one row at a time here, since a
// statement that fails on a later row keeps the rows it wrote before (the
// reference takes the whole statement back); the statements over several
// rows are made so that none is refused.
TEST_F(SqlAgainstSqlite, WritesOverSeveralIndexesKeepEveryIndex) {
  ASSERT_NE(session_.Create(u"T3", 6,
                            {{u"ID", ctLongInt},
                             {u"U", ctLongInt},
                             {u"S", ctWideString, 8, kNullable},
                             {u"P", ctLongInt, 0, kNullable},
                             {u"Q", ctLongInt, 0, kNullable},
                             {u"V", ctLongInt, 0, kNullable}},
                            {{u"ID", u"ID", true}, {u"U", u"U", true}, {u"S", u"S"}, {u"PQ", u"P, Q"}}),
            nullptr);
  Exec("CREATE TABLE T3 (ID INTEGER PRIMARY KEY, U INTEGER NOT NULL UNIQUE, S TEXT, P INTEGER, Q INTEGER, V INTEGER)");
  Exec("CREATE INDEX T3S ON T3 (S)");
  Exec("CREATE INDEX T3PQ ON T3 (P, Q)");
  const auto value = [&](const std::string& v) {
    const std::string maybe = MaybeNull(v);
    return maybe.empty() ? std::string("NULL") : maybe;
  };
  const auto text = [&] { return value("'" + Text() + "'"); };
  std::vector<int> unique_values(1000);
  for (int i = 0; i < 1000; ++i) unique_values[static_cast<size_t>(i)] = i;
  std::shuffle(unique_values.begin(), unique_values.end(), rng_);
  int next_id = 1;
  for (int i = 0; i < 200; ++i) {
    const std::string sql = "INSERT INTO T3 VALUES (" + std::to_string(next_id++) + ", " +
                            std::to_string(unique_values[static_cast<size_t>(i)]) + ", " + text() + ", " +
                            value(Int(0, 9)) + ", " + value(Int(0, 20)) + ", " + Int(0, 9) + ")";
    ASSERT_EQ(EngineWrite(sql), SqliteWrite(sql)) << sql << ": " << LastErrorText();
  }
  // Each index walked whole holds the table's rows, its keys in the order
  // the reference gives them.
  struct IndexKeys {
    TVazIndexNo index_no;
    const char* order;
    std::vector<size_t> columns;
  };
  const IndexKeys kIndexes[] = {{0, "ID", {0}}, {1, "U", {1}}, {2, "S", {2}}, {3, "P, Q", {3, 4}}};
  const auto keys = [](const std::vector<Row>& rows, const std::vector<size_t>& columns) {
    std::vector<Row> result;
    for (const Row& row : rows) {
      Row key;
      for (size_t c : columns) key.push_back(row[c]);
      result.push_back(std::move(key));
    }
    return result;
  };
  const auto expect_indexes = [&](const std::string& after) {
    SCOPED_TRACE("after " + after);
    const TVazRltnIdx idx = catalog_->TryOpenTable(u"T3", u"", kAccessRights, true, false);
    ASSERT_GT(idx, 0) << LastErrorText();
    TVazRelation& relation = *catalog_->GetRelation(idx);
    const std::vector<Row> table = StoredRows("T3");
    EXPECT_EQ(table, SqliteTable("T3")) << "seed " << seed_;
    for (const IndexKeys& index : kIndexes) {
      std::vector<Row> walked = RelationRows(relation, index.index_no);
      EXPECT_EQ(keys(walked, index.columns),
                keys(SqliteRows(std::string("SELECT * FROM T3 ORDER BY ") + index.order), index.columns))
          << "seed " << seed_ << ", index " << index.order;
      std::sort(walked.begin(), walked.end());
      EXPECT_EQ(walked, table) << "seed " << seed_ << ", index " << index.order;
    }
  };
  // A write the reference refuses: one row's is refused by the engine too
  // and changes nothing; one over several rows is counted (none should be).
  int refused = 0;
  const auto write = [&](const std::string& sql, bool one_row) {
    SCOPED_TRACE(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc == SQLITE_OK) {
      EXPECT_EQ(EngineWrite(sql), sqlite3_changes(db_)) << "seed " << seed_ << ": " << LastErrorText();
    } else if (one_row) {
      EXPECT_LT(EngineWrite(sql), 0) << "seed " << seed_;
      expect_indexes(sql);
    } else {
      ++refused;
    }
  };
  // The corners each run reaches: the walked key changed, a range emptied,
  // a refused insert and a refused update of one row.
  write("UPDATE T3 SET U = U + 1000000 WHERE U >= 500", false);
  write("UPDATE T3 SET U = U - 2000000 WHERE U <= 300", false);
  write("DELETE FROM T3 WHERE U BETWEEN 1000400 AND 1000699", false);
  write("DELETE FROM T3 WHERE P = 3 AND Q >= 0", false);
  write("DELETE FROM T3 WHERE S >= 'kor' AND S < 'mak'", false);
  expect_indexes("the corners");
  EXPECT_TRUE(EngineRows("SELECT ID FROM T3 WHERE U BETWEEN 1000400 AND 1000699").empty());
  EXPECT_TRUE(EngineRows("SELECT ID FROM T3 WHERE S LIKE 'kor%'").empty());
  const std::vector<Row> some = SqliteRows("SELECT ID, U FROM T3 ORDER BY ID LIMIT 2");
  ASSERT_EQ(some.size(), 2u);
  write("INSERT INTO T3 VALUES (" + std::to_string(next_id) + ", " + some[0][1] + ", 'x', 1, 1, 1)", true);
  write("UPDATE T3 SET U = " + some[1][1] + ", P = 7, S = 'q' WHERE ID = " + some[0][0], true);
  // Batches of generated writes. A statement that moves unique values puts
  // them into a range no other statement uses (from the first thousands,
  // or made from the unique ids), so that only writes of one row are
  // refused: a value moved onto one that the same statement moves away
  // later would be refused or not by the order of the rows.
  int moves = 100;
  for (int batch = 0; batch < 8; ++batch) {
    std::string last;
    for (int n = 0; n < 6; ++n) {
      const std::string offset = std::to_string(100000 * ++moves);
      std::string sql;
      bool one_row = false;
      switch (std::uniform_int_distribution<int>(0, 11)(rng_)) {
        case 0:
          sql = "INSERT INTO T3 VALUES (" + std::to_string(next_id++) + ", " + Int(0, 1200) + ", " + text() + ", " +
                value(Int(0, 9)) + ", " + value(Int(0, 20)) + ", 1)";
          one_row = true;
          break;
        case 1:
          sql = "UPDATE T3 SET P = P + " + Int(-2, 2) + ", Q = " + Int(0, 20) + " WHERE " +
                Pick({"P = ", "P >= ", "P < ", "Q > "}) + Int(0, 9);
          break;
        case 2:
          sql = "UPDATE T3 SET S = '" + Text() + "' WHERE S " + Pick({"= ", ">= ", "< "}) + "'" + Text() + "'";
          break;
        case 3:
          sql = "UPDATE T3 SET U = U + " + offset + " WHERE U " + Pick({">= ", "> "}) + Int(0, 1000) + " AND U <= 1200";
          break;
        case 4:
          sql = "UPDATE T3 SET U = U - " + offset + " WHERE U " + Pick({"<= ", "< "}) + Int(0, 1000) + " AND U >= 0";
          break;
        case 5:
          sql = "DELETE FROM T3 WHERE " + Pick({"U BETWEEN ", "ID BETWEEN ", "P BETWEEN "}) + Int(0, 500) + " AND " +
                Int(400, 1000);
          break;
        case 6:
          sql = "DELETE FROM T3 WHERE S " + Pick({"= ", "<= ", "> "}) + "'" + Text() + "'";
          break;
        case 7:
          sql = "DELETE FROM T3 WHERE P = " + Int(0, 9) + " AND Q " + Pick({">= ", "< ", "= "}) + Int(0, 20);
          break;
        case 8:
          sql = "UPDATE T3 SET U = " + Int(0, 1000) + Pick({", P = 3", ", S = 'q'", ", Q = NULL", ""}) +
                " WHERE ID = " + Int(1, 250);
          one_row = true;
          break;
        case 9:
          sql = "UPDATE T3 SET P = " + value(Int(0, 9)) + ", S = " + text() + ", U = ID + " + offset + " WHERE ID " +
                Pick({"<= ", ">= "}) + Int(1, 250);
          break;
        case 10: {
          const std::string id_offset = std::to_string(next_id);
          next_id += 1000;
          // Only rows of ids below 1000 are copied, so that the copies'
          // ids stay below the next ones.
          sql = "INSERT INTO T3 SELECT ID + " + id_offset + ", ID + " + offset +
                ", S, Q, P, V FROM T3 WHERE ID < 1000 AND " + Pick({"P = ", "Q = ", "V = "}) + Int(0, 9);
          break;
        }
        default:
          sql = "UPDATE T3 SET Q = Q + 1, V = V + 1 WHERE P = " + Int(0, 9) + " AND Q >= " + Int(0, 20);
      }
      write(sql, one_row);
      last = sql;
    }
    expect_indexes(last);
    for (const std::string& sql :
         {"SELECT ID, U FROM T3 WHERE U BETWEEN " + Int(0, 500) + " AND " + Int(500, 1000) + " ORDER BY U",
          "SELECT ID, U FROM T3 WHERE U >= " + Int(0, 1000) + " ORDER BY U DESC",
          "SELECT ID, S FROM T3 WHERE S >= '" + Text() + "' ORDER BY S, ID",
          "SELECT ID, P, Q FROM T3 WHERE P = " + Int(0, 9) + " AND Q >= " + Int(0, 20) + " ORDER BY P, Q DESC, ID",
          std::string("SELECT ID, P, Q FROM T3 ORDER BY P DESC, Q, ID"),
          "SELECT ID, S FROM T3 WHERE S = '" + Text() + "' ORDER BY ID",
          "SELECT ID FROM T3 WHERE U = " + Int(0, 1000) + " ORDER BY ID",
          "SELECT ID FROM T3 WHERE ID = " + Int(0, 250) + " ORDER BY ID"}) {
      SCOPED_TRACE(sql);
      EXPECT_EQ(EngineRows(sql), SqliteRows(sql)) << "seed " << seed_;
    }
  }
  EXPECT_EQ(refused, 0) << "seed " << seed_;
  catalog_->Close();
  catalog_ = std::make_unique<TVazCatalog>(&session_.Services());
  OpenCatalog();
  expect_indexes("reopening");
}

}  // namespace
}  // namespace vaz
