// Tables made, indexed, restructured and dropped by statements in both
// engines (SQLite as the reference), each step followed by generated
// queries and writes whose results must be the same: ranges, orders, joins
// and grouping that the indexes of the moment can serve, INSERT, UPDATE and
// DELETE through them, a unique index refusing a duplicate with the table
// left as it was. The steps come from a seed (QUENDARIL_SQL_SEED when set,
// printed otherwise).
//
// Where the other engine has no words for a step it gets its own: MODIFY of
// a column to a wider type needs nothing there (its columns take any value),
// DROP INDEX names the index alone.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/utf_text.h"
#include "engine/languages/sql_statement.h"
#include "tests/engine/languages/sql_write_test_support.h"
#include "tests/engine/languages/sqlite_reference.h"

namespace vaz {
namespace {

using Row = testing_support::SqlRow;

constexpr int kSteps = 40;
constexpr int kQueriesPerStep = 8;
constexpr int kWritesPerStep = 4;

// A column of the table under test: its name, what it holds and its type in
// both engines.
struct PColumn {
  enum Kind { kInt, kFloat, kText };
  std::string name;
  Kind kind;
  bool unique = false;  // holds distinct values (never null)
};

struct PIndex {
  std::string name;
  std::vector<std::string> columns;
  bool unique = false;
};

class SqlDefinitionsAgainstSqlite : public testing_support::SqlWriteTest {
 protected:
  void SetUp() override {
    SqlWriteTest::SetUp();
    seed_ = testing_support::DifferentialSeed(20261216u, "definition differential");
    rng_.seed(seed_);
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db_); }

  // --- running text in both engines ---

  // Definition statements and writes (not the inserts) are remembered, to
  // be shown when a step went wrong.
  int32_t EngineRun(const std::string& sql) {
    if (sql.rfind("INSERT", 0) != 0) history_ += sql + "\n";
    return Run(Utf8ToUtf16(sql));
  }
  // The reference's changed rows, or -1 when it refused the statement.
  int32_t SqliteRun(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    return rc == SQLITE_OK ? sqlite3_changes(db_) : -1;
  }
  // A statement both engines must take; `other` is the reference's text
  // when it differs (empty: the same).
  void Both(const std::string& sql, const std::string& other = "") {
    const int32_t reference = SqliteRun(other.empty() ? sql : other);
    ASSERT_GE(reference, 0) << (other.empty() ? sql : other) << ": " << sqlite3_errmsg(db_) << ", seed " << seed_;
    ASSERT_GE(EngineRun(sql), 0) << sql << ": " << LastErrorText() << ", seed " << seed_;
  }

  std::vector<Row> EngineRows(const std::string& sql) {
    std::vector<Row> rows;
    TVazStatement statement(&Catalog());
    EXPECT_EQ(statement.SetText(Utf8ToUtf16(sql)), 0) << LastErrorText();
    EXPECT_EQ(statement.Prepare(), 0) << LastErrorText();
    EXPECT_EQ(statement.Execute(), 0) << LastErrorText();
    if (TVazRelation* relation = Catalog().GetRelation(statement.ResultRltnIdx()))
      rows = testing_support::RelationRows(*relation, statement.ResultIndexNo());
    statement.Unprepare();
    return rows;
  }
  std::vector<Row> SqliteRows(const std::string& sql) { return testing_support::SqliteRows(db_, sql); }

  bool SameRows(const std::string& sql, bool ordered) {
    std::vector<Row> expected = SqliteRows(sql);
    std::vector<Row> actual = EngineRows(sql);
    if (!ordered) {
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
    }
    EXPECT_EQ(actual, expected) << sql << ", seed " << seed_;
    return actual == expected;
  }
  // Every record of a table in both engines, as multisets.
  void ExpectSameTable(const std::string& table) {
    std::vector<Row> expected = SqliteRows("SELECT * FROM " + table);
    std::vector<Row> actual = EngineRows("SELECT * FROM " + table);
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected) << table << ", seed " << seed_;
  }

  // --- random parts ---

  int Random(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  std::string Int(int low, int high) { return std::to_string(Random(low, high)); }
  // Quarters, exact in both engines.
  std::string Float() {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", Random(-400, 400) / 4.0);
    return buffer;
  }
  std::string Text() {
    static const char* const kWords[] = {"alma", "abc", "b", "korte", "kor", "z", "abba", "mak", "ab", "x"};
    return std::string("'") + kWords[Random(0, 9)] + "'";
  }
  template <typename T>
  const T& PickOf(const std::vector<T>& items) {
    return items[static_cast<size_t>(Random(0, static_cast<int>(items.size()) - 1))];
  }
  std::string Pick(std::initializer_list<const char*> items) { return PickOf(std::vector<const char*>(items)); }

  std::string Value(const PColumn& column, int id) {
    if (column.unique) return std::to_string(id * 7 % 1009 + id / 1009 * 1009);
    if (Random(0, 9) == 0) return "NULL";
    switch (column.kind) {
      case PColumn::kInt:
        return Int(-50, 50);
      case PColumn::kFloat:
        return Float();
      default:
        return Text();
    }
  }
  static std::string EngineType(PColumn::Kind kind) {
    return kind == PColumn::kInt ? "INTEGER" : kind == PColumn::kFloat ? "DOUBLE" : "VARWCHAR(8)";
  }
  static std::string SqliteType(PColumn::Kind kind) {
    return kind == PColumn::kInt ? "INTEGER" : kind == PColumn::kFloat ? "REAL" : "TEXT";
  }
  std::string NewName() { return "C" + std::to_string(next_name_++); }

  // --- the table P and its shape ---

  // P anew with ID, a unique U and a few other columns, filled with rows.
  void CreateP() {
    columns_ = {{"ID", PColumn::kInt}, {"U", PColumn::kInt, true}};
    for (int i = Random(1, 4); i > 0; --i)
      columns_.push_back({NewName(), static_cast<PColumn::Kind>(Random(0, 2))});
    std::string ours = "CREATE TABLE P (ID INTEGER NOT NULL";
    std::string theirs = "CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY";
    for (size_t c = 1; c < columns_.size(); ++c) {
      ours += ", " + columns_[c].name + " " + EngineType(columns_[c].kind);
      theirs += ", " + columns_[c].name + " " + SqliteType(columns_[c].kind);
    }
    Both(ours + ", CONSTRAINT pk PRIMARY KEY (ID))", theirs + ")");
    indexes_.clear();
    const int rows = Random(50, 250);
    for (int r = 0; r < rows; ++r) InsertRow();
  }
  void InsertRow() {
    const int id = next_id_++;
    std::string names = "ID";
    std::string values = std::to_string(id);
    for (size_t c = 1; c < columns_.size(); ++c) {
      if (!columns_[c].unique && Random(0, 5) == 0) continue;  // left to its null
      names += ", " + columns_[c].name;
      values += ", " + Value(columns_[c], id);
    }
    Both("INSERT INTO P (" + names + ") VALUES (" + values + ")");
  }
  const PColumn* FindColumn(const std::string& name) const {
    for (const PColumn& column : columns_)
      if (column.name == name) return &column;
    return nullptr;
  }
  bool Indexed(const std::string& name) const {
    for (const PIndex& index : indexes_)
      if (std::find(index.columns.begin(), index.columns.end(), name) != index.columns.end()) return true;
    return false;
  }
  // A column other than ID.
  const PColumn& AnyColumn() { return columns_[static_cast<size_t>(Random(1, static_cast<int>(columns_.size()) - 1))]; }

  // --- definition steps ---

  void Step() {
    switch (Random(0, 9)) {
      case 0:
      case 1:
      case 2:
        return CreateIndex();
      case 3:
        if (!indexes_.empty()) return DropIndex();
        return CreateIndex();
      case 4:
        return AddColumn();
      case 5:
        return DropColumn();
      case 6:
        return RenameColumn();
      case 7:
        return ModifyColumn();
      case 8:
        return RefuseDuplicate();
      default:
        if (Random(0, 2) == 0) {
          Both("DROP TABLE P");
          return CreateP();
        }
        return CreateIndex();
    }
  }
  void CreateIndex() {
    PIndex index{"I" + std::to_string(next_name_++), {}};
    std::string list;
    const int count = Random(1, 2);
    bool unique = false;
    for (int i = 0; i < count; ++i) {
      const PColumn& column = AnyColumn();
      if (std::find(index.columns.begin(), index.columns.end(), column.name) != index.columns.end()) continue;
      unique = unique || column.unique;
      index.columns.push_back(column.name);
      list += (list.empty() ? "" : ", ") + column.name + Pick({"", " DESC", " ASC"});
    }
    const std::string kind = unique && Random(0, 1) == 0 ? "UNIQUE " : "";
    index.unique = !kind.empty();
    Both("CREATE " + kind + "INDEX " + index.name + " ON P (" + list + ")");
    indexes_.push_back(index);
  }
  void DropIndex() {
    const size_t i = static_cast<size_t>(Random(0, static_cast<int>(indexes_.size()) - 1));
    Both("DROP INDEX P." + indexes_[i].name, "DROP INDEX " + indexes_[i].name);
    indexes_.erase(indexes_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  void AddColumn() {
    if (columns_.size() >= 8) return DropColumn();
    PColumn column{NewName(), static_cast<PColumn::Kind>(Random(0, 2))};
    Both("ALTER TABLE P ADD " + column.name + " " + EngineType(column.kind),
         "ALTER TABLE P ADD COLUMN " + column.name + " " + SqliteType(column.kind));
    columns_.push_back(column);
    // Values for the new column in part of the rows.
    Both("UPDATE P SET " + column.name + " = " + Value(column, 0) + " WHERE ID < " + Int(0, next_id_));
  }
  void DropColumn() {
    if (columns_.size() <= 3) return AddColumn();
    const PColumn column = AnyColumn();
    if (column.unique || Indexed(column.name)) return RenameColumn();
    Both("ALTER TABLE P DROP " + column.name, "ALTER TABLE P DROP COLUMN " + column.name);
    columns_.erase(std::find_if(columns_.begin(), columns_.end(),
                                [&](const PColumn& c) { return c.name == column.name; }));
  }
  void RenameColumn() {
    PColumn& column = columns_[static_cast<size_t>(Random(1, static_cast<int>(columns_.size()) - 1))];
    const std::string name = NewName();
    Both("ALTER TABLE P RENAME " + column.name + " TO " + name,
         "ALTER TABLE P RENAME COLUMN " + column.name + " TO " + name);
    for (PIndex& index : indexes_) std::replace(index.columns.begin(), index.columns.end(), column.name, name);
    column.name = name;
  }
  // A wider type: integers become doubles, texts get longer.
  void ModifyColumn() {
    PColumn& column = columns_[static_cast<size_t>(Random(1, static_cast<int>(columns_.size()) - 1))];
    if (column.kind == PColumn::kFloat) return AddColumn();
    const std::string type = column.kind == PColumn::kInt ? "DOUBLE" : "VARWCHAR(20)";
    ASSERT_GE(EngineRun("ALTER TABLE P MODIFY " + column.name + " " + type), 0) << LastErrorText();
    if (column.kind == PColumn::kInt) column.kind = PColumn::kFloat;
  }
  // A row whose key or unique value is taken is refused by both, and the
  // table stays as it was.
  void RefuseDuplicate() {
    const PColumn& unique = *std::find_if(columns_.begin(), columns_.end(), [](const PColumn& c) { return c.unique; });
    std::vector<std::string> refused;
    const std::vector<Row> some = SqliteRows("SELECT ID, " + unique.name + " FROM P ORDER BY ID LIMIT 2");
    if (some.size() < 2) return InsertRow();
    refused.push_back("INSERT INTO P (ID, " + unique.name + ") VALUES (" + some[0][0] + ", -1)");
    bool unique_index = false;
    for (const PIndex& index : indexes_)
      unique_index = unique_index || (index.unique && index.columns == std::vector<std::string>{unique.name});
    if (unique_index) {
      refused.push_back("INSERT INTO P (ID, " + unique.name + ") VALUES (" + std::to_string(next_id_++) + ", " +
                        some[1][1] + ")");
      refused.push_back("UPDATE P SET " + unique.name + " = " + some[1][1] + " WHERE ID = " + some[0][0]);
    }
    for (const std::string& sql : refused) {
      SCOPED_TRACE(sql);
      EXPECT_EQ(SqliteRun(sql), -1);
      EXPECT_EQ(EngineRun(sql), -60) << "seed " << seed_;
      EXPECT_EQ(LastError(), 30) << LastErrorText();
      ExpectSameTable("P");
    }
  }

  // --- queries and writes over the shape of the moment ---

  std::string Predicate(const PColumn& column) {
    const std::string& name = column.name;
    switch (Random(0, 4)) {
      case 0:
        return name + Pick({" IS NULL", " IS NOT NULL"});
      case 1:
        if (column.kind == PColumn::kText) return name + " LIKE '" + Pick({"a%", "ab%", "k_r%", "%b%"}) + "'";
        return name + " BETWEEN " + Int(-60, 0) + " AND " + Int(0, 60);
      default:
        return name + " " + Pick({"=", "<>", "<", "<=", ">", ">="}) + " " +
               (column.kind == PColumn::kText ? Text() : column.kind == PColumn::kFloat ? Float() : Int(-50, 50));
    }
  }
  std::string Condition() {
    std::string condition = Predicate(AnyColumn());
    if (Random(0, 2) == 0) condition = "(" + condition + ") " + Pick({"AND", "OR"}) + " " + Predicate(AnyColumn());
    return condition;
  }
  std::string Query(bool& ordered) {
    ordered = false;
    const PColumn& column = AnyColumn();
    std::string all;
    for (const PColumn& c : columns_) all += (all.empty() ? "" : ", ") + c.name;
    switch (Random(0, 5)) {
      case 0:
        return "SELECT " + all + " FROM P WHERE " + Condition();
      case 1:
        ordered = true;
        return "SELECT ID, " + column.name + " FROM P WHERE " + column.name + " IS NOT NULL AND " + Predicate(column) +
               " ORDER BY " + column.name + Pick({"", " DESC"}) + ", ID";
      case 2: {
        const PColumn* number = nullptr;
        for (const PColumn& c : columns_)
          if (c.kind != PColumn::kText && Random(0, 1) == 0) number = &c;
        const std::string key = number != nullptr ? number->name : "ID";
        return "SELECT P.ID, Q.ID, Q.C FROM P INNER JOIN Q ON P." + key + " = Q.K WHERE " + Condition();
      }
      case 3:
        return "SELECT " + column.name + ", COUNT(*), MIN(ID), MAX(ID) FROM P WHERE " + Condition() + " GROUP BY " +
               column.name;
      case 4:
        return "SELECT COUNT(*), MIN(" + column.name + "), MAX(" + column.name + ") FROM P WHERE " + Condition();
      default:
        return "SELECT DISTINCT " + column.name + " FROM P WHERE " + Condition();
    }
  }
  std::string Write() {
    const PColumn& column = AnyColumn();
    switch (Random(0, 3)) {
      case 0:
        InsertRow();
        return "";
      case 1:
        if (column.unique) return "UPDATE P SET " + column.name + " = " + column.name + " + 5000 WHERE " + Condition();
        return "UPDATE P SET " + column.name + " = " + Value(column, 0) + " WHERE " + Condition();
      case 2:
        if (column.kind == PColumn::kText || column.unique) return "DELETE FROM P WHERE " + Condition();
        return "UPDATE P SET " + column.name + " = " + column.name + " + 1 WHERE " + Condition();
      default:
        return "DELETE FROM P WHERE " + Condition();
    }
  }

  void CreateQ() {
    Both("CREATE TABLE Q (ID INTEGER NOT NULL, K INTEGER, C INTEGER, CONSTRAINT qk PRIMARY KEY (ID))",
         "CREATE TABLE Q (ID INTEGER NOT NULL PRIMARY KEY, K INTEGER, C INTEGER)");
    Both("CREATE INDEX QBYK ON Q (K)");
    for (int id = 1; id <= 120; ++id)
      Both("INSERT INTO Q VALUES (" + std::to_string(id) + ", " + Int(-50, 50) + ", " + Int(-20, 20) + ")");
  }

  uint32_t seed_ = 0;
  std::mt19937 rng_;
  sqlite3* db_ = nullptr;
  std::string history_;
  std::vector<PColumn> columns_;
  std::vector<PIndex> indexes_;
  int next_id_ = 1;
  int next_name_ = 1;
};

TEST_F(SqlDefinitionsAgainstSqlite, GeneratedDefinitionsThenQueriesAndWrites) {
  CreateQ();
  CreateP();
  int failures = 0;
  for (int step = 0; step < kSteps && failures < 5 && !HasFatalFailure(); ++step) {
    Step();
    if (HasFatalFailure()) break;
    for (int q = 0; q < kQueriesPerStep; ++q) {
      bool ordered = false;
      const std::string sql = Query(ordered);
      SCOPED_TRACE("step " + std::to_string(step) + ": " + sql);
      if (!SameRows(sql, ordered)) ++failures;
    }
    for (int w = 0; w < kWritesPerStep; ++w) {
      const std::string sql = Write();
      if (sql.empty()) continue;
      const int32_t reference = SqliteRun(sql);
      const int32_t engine = EngineRun(sql);
      EXPECT_EQ(engine, reference) << sql << ": " << LastErrorText() << ", seed " << seed_;
      if (engine != reference) ++failures;
    }
    ExpectSameTable("P");
  }
  Reopen();
  ExpectSameTable("P");
  ExpectSameTable("Q");
  if (HasFailure()) std::printf("statements run:\n%s", history_.c_str());
}

// A descending text level without a bound on its greatest side starts its
// range at a key that every text begins with. Record 1 holds such a text:
// the start must not meet it as its equal, or the entries before it in the
// index (texts of later records) are lost. Each query runs twice, the
// second time after the first has walked the index.
TEST_F(SqlDefinitionsAgainstSqlite, DescendingTextRangesKeepTheRowsBeforeRecordOne) {
  Both("CREATE TABLE D (ID INTEGER NOT NULL, G INTEGER, S VARWCHAR(8), CONSTRAINT dk PRIMARY KEY (ID))",
       "CREATE TABLE D (ID INTEGER NOT NULL PRIMARY KEY, G INTEGER, S TEXT)");
  for (const char* row : {"(1, 1, 'ab')", "(2, 1, 'mak')", "(3, 1, NULL)", "(4, 2, 'abx')", "(5, 1, 'abba')",
                          "(6, 2, 'ab')"})
    Both(std::string("INSERT INTO D VALUES ") + row);
  Both("CREATE INDEX DS ON D (S DESC)");
  Both("CREATE INDEX DGS ON D (G, S DESC)");
  for (const char* condition : {"S >= 'abc'", "S > 'abc'", "S > 'a'", "S LIKE 'ab%'", "S <= 'abc'",
                                "G = 1 AND S > 'a'", "G = 1 AND S IS NOT NULL", "G = 1 AND S LIKE 'ab%'"})
    for (int run = 0; run < 2; ++run) SameRows(std::string("SELECT ID FROM D WHERE ") + condition, false);
  Both("CREATE TABLE E (ID INTEGER NOT NULL, S VARWCHAR(8))", "CREATE TABLE E (ID INTEGER NOT NULL, S TEXT)");
  Both("INSERT INTO E VALUES (1, 'ab')");
  Both("INSERT INTO E VALUES (2, 'mak')");
  Both("CREATE INDEX ES ON E (S DESC)");
  for (int run = 0; run < 2; ++run) SameRows("SELECT ID FROM E WHERE S > 'abc'", false);
}

// A unique index over records that already break it is refused, as the
// reference refuses it, and leaves nothing behind: the records stay
// changeable and the name free.
TEST_F(SqlDefinitionsAgainstSqlite, UniqueIndexOverDuplicatesIsRefused) {
  Both("CREATE TABLE D (ID INTEGER NOT NULL, G INTEGER, CONSTRAINT dk PRIMARY KEY (ID))",
       "CREATE TABLE D (ID INTEGER NOT NULL PRIMARY KEY, G INTEGER)");
  for (const char* row : {"(1, 7)", "(2, 1)", "(3, 7)"}) Both(std::string("INSERT INTO D VALUES ") + row);
  EXPECT_EQ(SqliteRun("CREATE UNIQUE INDEX DG ON D (G)"), -1);
  EXPECT_EQ(EngineRun("CREATE UNIQUE INDEX DG ON D (G)"), -60);
  EXPECT_EQ(LastError(), 30) << LastErrorText();
  Both("UPDATE D SET G = 8 WHERE ID = 3");
  Both("INSERT INTO D VALUES (4, 1)");
  ExpectSameTable("D");
  Both("CREATE INDEX DG ON D (G)");
  Reopen();
  SameRows("SELECT ID FROM D WHERE G = 1", false);
  Both("DROP INDEX D.DG", "DROP INDEX DG");
  Both("CREATE UNIQUE INDEX DG ON D (ID, G DESC)");
}

// The failures of the definition statements: the statement's result and
// the message it leaves, and the table as it was. A missing table is found
// when the statement is prepared (the file is not there); the others when
// it runs.
TEST_F(SqlDefinitionsAgainstSqlite, FailingDefinitionsLeaveTheTableAsItWas) {
  Both("CREATE TABLE D (ID INTEGER NOT NULL, G INTEGER, S VARWCHAR(8), CONSTRAINT dk PRIMARY KEY (ID))",
       "CREATE TABLE D (ID INTEGER NOT NULL PRIMARY KEY, G INTEGER, S TEXT)");
  for (const char* row : {"(1, 7, 'ab')", "(2, 1, 'mak')", "(3, 1, NULL)"})
    Both(std::string("INSERT INTO D VALUES ") + row);
  Both("CREATE INDEX DS ON D (S DESC)");
  struct Case {
    const char* sql;
    int32_t result;
    int16_t error;
  };
  const Case cases[] = {
      {"CREATE TABLE D (A INTEGER)", -60, 35},          // the table exists
      {"CREATE INDEX X ON Nincs (A)", -37, 37},         // no such table
      {"CREATE INDEX X ON D (NINCS)", -60, 98},         // no such column
      {"CREATE INDEX DS ON D (G)", -60, 23},            // the name is taken
      {"ALTER TABLE Nincs ADD X INTEGER", -37, 37},     // no such table
      {"ALTER TABLE D DROP NINCS", -60, 14},            // unknown column
      {"ALTER TABLE D RENAME NINCS TO X", -60, 14},     //
      {"ALTER TABLE D MODIFY NINCS INTEGER", -60, 14},  //
      {"ALTER TABLE D ADD G INTEGER", -60, 71},         // the column exists
      {"ALTER TABLE D RENAME G TO S", -60, 71},         //
      {"ALTER TABLE D DROP S", -60, 98},                // an index names it
      {"UPDATE INDEX Nincs.X", -37, 37},                // no such table
      {"UPDATE INDEX D.X", -60, 36},                    // no such index
      {"DROP INDEX D.X", -60, 36},                      //
      {"DROP INDEX Nincs.X", -37, 37},                  // no such table
      {"DROP TABLE Nincs", -37, 37},                    //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(EngineRun(c.sql), c.result);
    EXPECT_EQ(LastError(), c.error) << LastErrorText();
    SameRows("SELECT ID, G, S FROM D WHERE S > 'a'", false);
    ExpectSameTable("D");
  }
  // The reference refuses to drop an indexed column too; afterwards the
  // table takes changes, also after a reopen.
  EXPECT_EQ(SqliteRun("ALTER TABLE D DROP COLUMN S"), -1);
  Both("INSERT INTO D VALUES (4, 2, 'x')");
  Both("UPDATE D SET S = 'abc' WHERE ID = 3");
  Reopen();
  ExpectSameTable("D");
  SameRows("SELECT ID FROM D WHERE S > 'ab'", false);
}

// A statement prepared before a definition statement changed its table,
// run again after: the change is refused while the statement holds the
// table (175, in use), or the statement fails, or it gives the rows of the
// table as it is now; never the rows of an index read with ranges made for
// another. An index dropped and made again alike serves it again.
TEST_F(SqlDefinitionsAgainstSqlite, PreparedStatementsAcrossDefinitions) {
  Both("CREATE TABLE D (ID INTEGER NOT NULL, G INTEGER, S VARWCHAR(8), T VARWCHAR(8), CONSTRAINT dk PRIMARY KEY (ID))",
       "CREATE TABLE D (ID INTEGER NOT NULL PRIMARY KEY, G INTEGER, S TEXT, T TEXT)");
  for (const char* row : {"(1, 7, 'ab', 'z')", "(2, 1, 'mak', 'b')", "(3, 1, NULL, 'c')", "(4, 2, 'abx', 'a')"})
    Both(std::string("INSERT INTO D VALUES ") + row);
  const std::string query = "SELECT ID, S FROM D WHERE S > 'abc'";
  const auto engine_rows = [&](TVazStatement& statement) {
    TVazRelation* relation = Catalog().GetRelation(statement.ResultRltnIdx());
    std::vector<Row> rows =
        relation != nullptr ? testing_support::RelationRows(*relation, statement.ResultIndexNo()) : std::vector<Row>{};
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const auto reference_rows = [&](const std::string& sql) {
    std::vector<Row> rows = SqliteRows(sql);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  struct Case {
    const char* definition;
    const char* other;      // the reference's words for it
    const char* now;        // the query over the table as it is after it
    const char* restore;    // back to the table's shape before, in both
    const char* restore_other;
  };
  const Case cases[] = {
      {"ALTER TABLE D ADD X INTEGER", "ALTER TABLE D ADD COLUMN X INTEGER", nullptr, "ALTER TABLE D DROP X",
       "ALTER TABLE D DROP COLUMN X"},
      {"ALTER TABLE D DROP G", "ALTER TABLE D DROP COLUMN G", nullptr, "ALTER TABLE D ADD G INTEGER",
       "ALTER TABLE D ADD COLUMN G INTEGER"},
      {"ALTER TABLE D RENAME S TO U", "ALTER TABLE D RENAME COLUMN S TO U", "SELECT ID, U FROM D WHERE U > 'abc'",
       "ALTER TABLE D RENAME U TO S", "ALTER TABLE D RENAME COLUMN U TO S"},
      {"DROP TABLE D", "DROP TABLE D", nullptr, nullptr, nullptr},
      // Another index takes the number of the one dropped.
      {"DROP INDEX D.DS; CREATE INDEX DT ON D (T)", "DROP INDEX DS; CREATE INDEX DT ON D (T)", nullptr,
       "DROP INDEX D.DT", "DROP INDEX DT"},
      {"CREATE INDEX DG ON D (G)", nullptr, nullptr, "DROP INDEX D.DG", "DROP INDEX DG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    EngineRun("CREATE INDEX DS ON D (S)");
    SqliteRun("CREATE INDEX DS ON D (S)");
    TVazStatement statement(&Catalog());
    ASSERT_EQ(statement.SetText(Utf8ToUtf16(query)), 0);
    ASSERT_EQ(statement.Prepare(), 0) << LastErrorText();
    ASSERT_EQ(statement.Execute(), 0) << LastErrorText();
    EXPECT_EQ(engine_rows(statement), reference_rows(query));
    const int32_t changed = EngineRun(c.definition);
    if (changed < 0) {
      EXPECT_EQ(LastError(), 175) << LastErrorText();
    } else {
      ASSERT_GE(SqliteRun(c.other != nullptr ? c.other : c.definition), 0) << sqlite3_errmsg(db_);
    }
    const int32_t again = statement.Execute();
    if (again >= 0) {
      EXPECT_EQ(engine_rows(statement), reference_rows(c.now != nullptr && changed >= 0 ? c.now : query));
    }
    statement.Unprepare();
    if (changed >= 0 && c.restore != nullptr) Both(c.restore, c.restore_other);
    EngineRun("DROP INDEX D.DS");
    SqliteRun("DROP INDEX DS");
    ExpectSameTable("D");
  }
  // Dropped and made again alike, the index serves the prepared statement.
  Both("CREATE INDEX DS ON D (S)");
  TVazStatement statement(&Catalog());
  ASSERT_EQ(statement.SetText(Utf8ToUtf16(query)), 0);
  ASSERT_EQ(statement.Prepare(), 0) << LastErrorText();
  Both("DROP INDEX D.DS", "DROP INDEX DS");
  Both("CREATE INDEX DS2 ON D (S)");
  ASSERT_EQ(statement.Execute(), 0) << LastErrorText();
  EXPECT_EQ(engine_rows(statement), reference_rows(query));
  statement.Unprepare();
}

}  // namespace
}  // namespace vaz
