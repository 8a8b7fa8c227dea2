// Prepared statements run again and again while their tables change,
// against SQLite as the reference engine.
//
// Two small tables (W1 of values and keys, W2 keyed by its ID) go into both
// engines. A set of queries is prepared once: joins on keys (unique and
// not), left joins with GROUP BY, groupings with COUNT and SUM, DISTINCT,
// TOP n with ORDER BY over grouped and plain rows, IN over a grouped
// sub-query, index ranges and counts bounded by parameters. Generated
// writes (rows inserted, keys and grouped columns updated, ranges deleted,
// a table emptied and filled again, join keys moved far past the values
// seen before, W1 doubled past 4096 rows, where a sort with TOP starts to
// cut the rows it keeps) are interleaved with runs of the same prepared statements,
// with new parameter values (now and then null, or those of the run
// before); every run's rows must be SQLite's. Now and then the same text
// runs as a statement made for that run alone, which takes over what an
// earlier one left behind (a grouped table of the same shape). The writes
// come through statements of their own, through prepared ones run again,
// through the catalog's table object (an accessor) and through a second
// catalog on the same database, as another session would write.
//
// The seed (printed) is taken from QUENDARIL_SQL_SEED when set.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/sql_statement.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/engine/languages/sqlite_reference.h"

namespace vaz {
namespace {

using testing_support::SqlRow;
// A parameter's value; none for null.
using Value = std::optional<int64_t>;

constexpr uint16_t kNullable = 0x20;
constexpr int kW1Rows = 300;
constexpr int kW2Rows = 80;

// A query prepared once: our text, SQLite's (when it differs), whether its
// rows come in an order both give. ":LO" and ":HI" are parameters.
struct PreparedCase {
  const char* ours;
  const char* other;
  bool ordered;
};

const PreparedCase kPrepared[] = {
    // Joins on a unique key and on a key with repeats.
    {"SELECT W1.ID, W2.ID, W2.C FROM W1 INNER JOIN W2 ON W2.ID = W1.K", nullptr, false},
    {"SELECT W1.ID, W2.C FROM W1 INNER JOIN W2 ON W2.ID = W1.K WHERE W1.ID >= :LO", nullptr, false},
    {"SELECT W1.ID, W2.ID FROM W1 INNER JOIN W2 ON W1.K = W2.K WHERE W2.C > :LO", nullptr, false},
    {"SELECT W1.ID, W2.ID FROM W1 LEFT JOIN W2 ON W2.ID = W1.K WHERE W1.V <= :HI", nullptr, false},
    {"SELECT W1.ID, W2.ID FROM W1 LEFT JOIN W2 ON W2.ID = W1.K AND W2.C > :LO", nullptr, false},
    // Left joins grouped.
    {"SELECT W2.ID, COUNT(W1.ID), SUM(W1.V) FROM W2 LEFT JOIN W1 ON W1.K = W2.ID GROUP BY W2.ID", nullptr, false},
    {"SELECT W1.K, COUNT(*), COUNT(W2.ID), SUM(W2.C) FROM W1 LEFT JOIN W2 ON W2.ID = W1.K GROUP BY W1.K", nullptr,
     false},
    {"SELECT COUNT(*), COUNT(W1.ID) FROM W2 LEFT JOIN W1 ON W1.K = W2.ID", nullptr, false},
    // Groupings, counted and summed.
    {"SELECT K, COUNT(*), SUM(V), COUNT(V) FROM W1 GROUP BY K", nullptr, false},
    {"SELECT K, COUNT(*) FROM W1 WHERE K >= :LO GROUP BY K", nullptr, false},
    {"SELECT K, COUNT(*) FROM W1 GROUP BY K", nullptr, false},
    {"SELECT COUNT(*), SUM(V), MIN(K), MAX(K) FROM W1", nullptr, false},
    {"SELECT S, COUNT(*), SUM(V) FROM W1 WHERE V BETWEEN :LO AND :HI GROUP BY S", nullptr, false},
    {"SELECT K, COUNT(*) FROM W1 GROUP BY K HAVING COUNT(*) > :LO", nullptr, false},
    {"SELECT K + :LO, COUNT(*), SUM(V * :HI) FROM W1 WHERE K IS NOT NULL GROUP BY K + :LO", nullptr, false},
    // DISTINCT.
    {"SELECT DISTINCT K FROM W1", nullptr, false},
    {"SELECT DISTINCT S, V FROM W1 WHERE V > :LO", nullptr, false},
    {"SELECT DISTINCT V + :LO FROM W1 WHERE ID <= :HI", nullptr, false},
    // TOP n with ORDER BY over grouped, distinct and plain rows.
    {"SELECT TOP 5 K, COUNT(*) FROM W1 GROUP BY K ORDER BY 2 DESC, 1",
     "SELECT K, COUNT(*) FROM W1 GROUP BY K ORDER BY 2 DESC, 1 LIMIT 5", true},
    {"SELECT TOP 3 K, SUM(V) FROM W1 WHERE K >= :LO GROUP BY K ORDER BY 1 DESC",
     "SELECT K, SUM(V) FROM W1 WHERE K >= :LO GROUP BY K ORDER BY 1 DESC LIMIT 3", true},
    {"SELECT TOP 4 DISTINCT K FROM W1 ORDER BY K DESC", "SELECT DISTINCT K FROM W1 ORDER BY K DESC LIMIT 4", true},
    {"SELECT TOP 7 ID, V FROM W1 ORDER BY V DESC, ID", "SELECT ID, V FROM W1 ORDER BY V DESC, ID LIMIT 7", true},
    {"SELECT TOP 9 V FROM W1 ORDER BY V", "SELECT V FROM W1 ORDER BY V LIMIT 9", true},
    {"SELECT TOP 6 K FROM W1 WHERE ID <= :HI ORDER BY K DESC",
     "SELECT K FROM W1 WHERE ID <= :HI ORDER BY K DESC LIMIT 6", true},
    // Sorted whole.
    {"SELECT V FROM W1 ORDER BY V", nullptr, true},
    {"SELECT K FROM W1 WHERE K >= :LO ORDER BY K", nullptr, true},
    // IN over sub-queries, one of them grouped.
    {"SELECT ID FROM W1 WHERE K IS NOT NULL AND K IN (SELECT K FROM W2 WHERE K IS NOT NULL GROUP BY K "
     "HAVING COUNT(*) > 1)",
     nullptr, false},
    {"SELECT ID FROM W1 WHERE K IS NOT NULL AND K IN (SELECT DISTINCT K FROM W2 WHERE K IS NOT NULL AND C > :LO)",
     nullptr, false},
    {"SELECT ID, V FROM W1 WHERE K IS NOT NULL AND K NOT IN (SELECT K FROM W2 WHERE K IS NOT NULL GROUP BY K "
     "HAVING SUM(C) > :LO)",
     nullptr, false},
    {"SELECT ID FROM W1 WHERE K IS NOT NULL AND K NOT IN (SELECT ID FROM W2 WHERE C >= :LO)",
     "SELECT ID FROM W1 WHERE K IS NOT NULL AND K NOT IN (SELECT ID FROM W2 WHERE C >= :LO)", false},
    {"SELECT ID FROM W2 WHERE EXISTS (SELECT * FROM W1 WHERE W1.K = W2.ID AND W1.V > :LO)", nullptr, false},
    // Correlated over the one outer row of a key.
    {"SELECT ID, C FROM W2 WHERE ID = :HI AND NOT EXISTS (SELECT * FROM W1 WHERE W1.K = W2.ID)", nullptr, false},
    {"SELECT ID FROM W2 WHERE ID = :HI AND C < ALL (SELECT V FROM W1 WHERE W1.K = W2.ID AND V IS NOT NULL)",
     "SELECT ID FROM W2 WHERE ID = :HI AND NOT EXISTS (SELECT 1 FROM W1 WHERE W1.K = W2.ID AND V IS NOT NULL "
     "AND NOT (W2.C < V))",
     false},
    // Index ranges and counts bounded by parameters.
    {"SELECT ID, K FROM W1 WHERE K >= :LO AND K <= :HI", nullptr, false},
    {"SELECT ID FROM W1 WHERE ID BETWEEN :LO AND :HI", nullptr, false},
    {"SELECT ID, V FROM W1 WHERE K = :LO", nullptr, false},
    {"SELECT ID, C FROM W2 WHERE ID = :HI", nullptr, false},
    {"SELECT COUNT(*) FROM W1 WHERE K >= :LO", nullptr, false},
    {"SELECT COUNT(*) FROM W1 WHERE ID <= :HI", nullptr, false},
    {"SELECT COUNT(*) FROM W2 WHERE K BETWEEN :LO AND :HI", nullptr, false},
    // Plain rows.
    {"SELECT ID, K, V, S FROM W1", nullptr, false},
    {"SELECT ID, V - :LO FROM W1 WHERE K IN (:LO, :HI) OR V = :HI", nullptr, false},
    {"SELECT ID, K, C FROM W2 WHERE ID <= :HI", nullptr, false},
};

class SqlPreparedAgainstSqlite : public testing_support::CatalogTest {
 protected:
  void SetUp() override {
    seed_ = testing_support::DifferentialSeed(20261216u, "prepared differential");
    rng_.seed(seed_);
    ASSERT_NE(session_.Create(u"W1", 6,
                              {{u"ID", ctLongInt},
                               {u"K", ctLongInt, 0, kNullable},
                               {u"V", ctLongInt, 0, kNullable},
                               {u"S", ctWideString, 8, kNullable}},
                              {{u"ID", u"ID", true}, {u"K", u"K"}}),
              nullptr);
    ASSERT_NE(session_.Create(u"W2", 6, {{u"ID", ctLongInt}, {u"K", ctLongInt, 0, kNullable}, {u"C", ctLongInt, 0, kNullable}},
                              {{u"ID", u"ID", true}, {u"K", u"K"}}),
              nullptr);
    OpenCatalog();
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    Exec("CREATE TABLE W1 (ID INTEGER PRIMARY KEY, K INTEGER, V INTEGER, S TEXT)");
    Exec("CREATE TABLE W2 (ID INTEGER PRIMARY KEY, K INTEGER, C INTEGER)");
    Exec("CREATE INDEX W1K ON W1 (K)");
    Exec("CREATE INDEX W2K ON W2 (K)");
  }
  void TearDown() override {
    prepared_.clear();
    sqlite3_close(db_);
  }

  void Exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << text;
  }
  // Between the two bounds, in either order.
  int Int(int low, int high) { return std::uniform_int_distribution<int>(std::min(low, high), std::max(low, high))(rng_); }
  std::string Text(int low, int high) { return std::to_string(Int(low, high)); }
  std::string Word() {
    static const char* const kWords[] = {"alma", "abc", "b", "korte", "kor", "z", "abba", "mak"};
    return kWords[Int(0, 7)];
  }
  std::string Pick(std::initializer_list<const char*> items) {
    return *(items.begin() + Int(0, static_cast<int>(items.size()) - 1));
  }
  // A value or NULL, one in ten.
  std::string OrNull(const std::string& value) { return Int(0, 9) == 0 ? std::string("NULL") : value; }

  // A row of W1 or W2 as SQL values, ID first.
  std::vector<std::string> W1Row(int id, int key_low, int key_high) {
    return {std::to_string(id), OrNull(Text(key_low, key_high)), OrNull(Text(-20, 20)), OrNull("'" + Word() + "'")};
  }
  std::vector<std::string> W2Row(int id, int key_low, int key_high) {
    return {std::to_string(id), OrNull(Text(key_low, key_high)), OrNull(Text(-10, 10))};
  }

  // Rows appended through the catalog's own table object, and the same
  // rows inserted into SQLite.
  void AppendRows(const std::string& table, const std::vector<std::vector<std::string>>& rows) {
    const TVazRltnIdx idx = catalog_->TryOpenTable(Utf8ToUtf16(table), u"", kAccessRights, true, false);
    ASSERT_GT(idx, 0) << LastErrorText();
    TVazAccessor* accessor = catalog_->GetAccessor(idx);
    Exec("BEGIN");
    for (const std::vector<std::string>& row : rows) {
      ASSERT_GE(accessor->Append(), 0) << LastErrorText();
      std::string values;
      for (size_t f = 0; f < row.size(); ++f) {
        const bool is_null = row[f] == "NULL";
        std::string value = row[f];
        if (!value.empty() && value.front() == '\'') value = value.substr(1, value.size() - 2);
        ASSERT_GE(accessor->SetAsStringW(static_cast<int16_t>(f + 1), Utf8ToUtf16(value), is_null), 0);
        values += (f > 0 ? "," : "") + row[f];
      }
      ASSERT_GE(accessor->Post(), 0) << LastErrorText();
      Exec("INSERT INTO " + table + " VALUES (" + values + ")");
    }
    Exec("COMMIT");
  }

  // A write through a statement of its own on `catalog`: as many rows in
  // both engines.
  void Write(TVazCatalog& catalog, const std::string& sql) {
    SCOPED_TRACE(sql);
    TVazStatement statement(&catalog);
    int32_t r = statement.SetText(Utf8ToUtf16(sql));
    if (r >= 0) r = statement.Prepare();
    if (r >= 0) r = statement.Execute();
    statement.Unprepare();
    Exec(sql);
    EXPECT_EQ(r, sqlite3_changes(db_)) << "seed " << seed_ << ": " << LastErrorText();
  }
  void Write(const std::string& sql) { Write(*catalog_, sql); }

  // One of kPrepared, prepared once with the parameters it names.
  struct Prepared {
    const PreparedCase* query;
    std::unique_ptr<TVazStatement> statement;
    // The parameters of its last run.
    Value last_low = std::nullopt;
    Value last_high = std::nullopt;
  };
  void PrepareAll() {
    for (const PreparedCase& query : kPrepared) {
      SCOPED_TRACE(query.ours);
      Prepared p{&query, std::make_unique<TVazStatement>(catalog_.get())};
      ASSERT_TRUE(Prepare(*p.statement, query.ours));
      prepared_.push_back(std::move(p));
    }
  }
  // The statement with the parameters its text names, prepared.
  bool Prepare(TVazStatement& statement, const std::string& text) {
    for (const char16_t* name : {u"LO", u"HI"}) {
      if (text.find(":" + Utf16ToUtf8(name)) != std::string::npos) {
        EXPECT_EQ(statement.AddParameter(name, ctLongInt, 0), 0);
      }
    }
    EXPECT_EQ(statement.SetText(Utf8ToUtf16(text)), 0) << LastErrorText();
    EXPECT_EQ(statement.Prepare(), 0) << text << ": " << LastErrorText();
    return statement.IsPrepared();
  }
  void SetParameters(TVazStatement& statement, const std::string& text, Value low, Value high) {
    if (text.find(":LO") != std::string::npos) SetParameter(statement, u"LO", low);
    if (text.find(":HI") != std::string::npos) SetParameter(statement, u"HI", high);
  }

  static void Replace(std::string& text, const std::string& name, Value value) {
    const std::string literal = value ? std::to_string(*value) : std::string("NULL");
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
      text.replace(at, name.size(), literal);
  }
  void SetParameter(TVazStatement& statement, const char16_t* name, Value value) {
    const TVazDataType* type = TVazDataType::GetDataType(ctLongInt, true, 6);
    TVazDataValue data;
    if (value)
      type->SetInteger(data, *value);
    else
      type->SetNull(data);
    EXPECT_EQ(statement.SetParamValue(name, data, type), 0) << LastErrorText();
    type->DoneValue(data);
  }

  // Runs prepared query p again with the parameter values (or a statement
  // of its text made for this run alone, when `once`); whether the rows
  // were SQLite's.
  bool RunAgain(Prepared& p, Value low, Value high, const std::string& after, bool once = false) {
    std::string other = p.query->other != nullptr ? p.query->other : p.query->ours;
    Replace(other, ":LO", low);
    Replace(other, ":HI", high);
    p.last_low = low;
    p.last_high = high;
    std::unique_ptr<TVazStatement> own;
    if (once) {
      own = std::make_unique<TVazStatement>(catalog_.get());
      if (!Prepare(*own, p.query->ours)) return false;
    }
    TVazStatement& statement = once ? *own : *p.statement;
    SetParameters(statement, p.query->ours, low, high);
    std::vector<SqlRow> expected = testing_support::SqliteRows(db_, other);
    std::vector<SqlRow> actual;
    const int32_t r = statement.Execute();
    EXPECT_GE(r, 0) << LastErrorText();
    if (TVazRelation* relation = catalog_->GetRelation(statement.ResultRltnIdx()); r >= 0 && relation != nullptr)
      actual = testing_support::RelationRows(*relation, statement.ResultIndexNo());
    if (!p.query->ordered) {
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
    }
    EXPECT_EQ(actual, expected) << "seed " << seed_ << ", after " << after << (once ? ", made anew" : "") << "\n  "
                                << other;
    if (own) own->Unprepare();
    return r >= 0 && actual == expected;
  }

  // A write statement prepared once and run again with new parameters:
  // as many rows written as SQLite writes.
  void WriteAgain(TVazStatement& statement, const std::string& text, int64_t low, int64_t high) {
    std::string other = text;
    Replace(other, ":LO", low);
    Replace(other, ":HI", high);
    SCOPED_TRACE(other);
    SetParameters(statement, text, low, high);
    const int32_t r = statement.Execute();
    Exec(other);
    EXPECT_EQ(r, sqlite3_changes(db_)) << "seed " << seed_ << ": " << LastErrorText();
  }

  uint32_t seed_ = 0;
  std::mt19937 rng_;
  sqlite3* db_ = nullptr;
  std::vector<Prepared> prepared_;
};

TEST_F(SqlPreparedAgainstSqlite, PreparedQueriesRunAgainWhileTheTablesChange) {
  std::vector<std::vector<std::string>> rows;
  for (int id = 1; id <= kW1Rows; ++id) rows.push_back(W1Row(id, 0, kW2Rows + 10));
  AppendRows("W1", rows);
  rows.clear();
  for (int id = 1; id <= kW2Rows; ++id) rows.push_back(W2Row(id, 0, 40));
  AppendRows("W2", rows);
  PrepareAll();
  // Writes prepared once as well, run again with new parameters; one
  // counts in a correlated sub-query over the one row it writes.
  const char* const kWrites[] = {
      "UPDATE W1 SET V = V + 1 WHERE ID BETWEEN :LO AND :HI",
      "UPDATE W2 SET C = (SELECT COUNT(*) FROM W1 WHERE W1.K = W2.ID) WHERE ID = :HI",
      "UPDATE W1 SET K = :HI WHERE ID = :LO",
      "DELETE FROM W1 WHERE K = :LO",
      // Copies of a few rows of W1 under W2's IDs from :HI on.
      "INSERT INTO W2 SELECT ID + :HI, K, V FROM W1 WHERE ID BETWEEN :LO AND :LO + 20",
  };
  std::vector<std::unique_ptr<TVazStatement>> writes;
  for (const char* text : kWrites) {
    writes.push_back(std::make_unique<TVazStatement>(catalog_.get()));
    ASSERT_TRUE(Prepare(*writes.back(), text));
  }
  ASSERT_FALSE(HasFailure());

  // A second catalog on the same database, as another session.
  testing_support::TTableSession other_session(session_.Dir(), 2, 4712);
  TVazCatalog other_catalog(&other_session.Services());
  other_catalog.SetLocation(Utf8ToUtf16(session_.Dir()));
  other_catalog.Open();

  // W2's IDs come in blocks of up to 700; a block starts at a base no
  // other block reaches, some far past the values of the blocks before:
  // the join keys' values grow past the bounds where a join's table of the
  // values it met is indexed by the value (4096, and 65536 kept between
  // runs), and some are negative.
  int next_w1 = kW1Rows + 1;
  std::vector<int> bases = {1, 1000, 4090, 9000, 70000, 300000, -50000, 2000000};
  std::shuffle(bases.begin() + 1, bases.end(), rng_);
  size_t next_base = 0;
  int key_low = 1;  // the current block of W2's IDs
  int key_high = kW2Rows;

  int copies = 0;  // of W2's rows, each under IDs of its own
  int inserts = 0;  // of the prepared INSERT
  int failures = 0;
  std::string after = "the first fill";
  const auto run_some = [&](int count) {
    for (int n = 0; n < count && failures < 8; ++n) {
      Prepared& p = prepared_[static_cast<size_t>(Int(0, static_cast<int>(prepared_.size()) - 1))];
      const int low_value = Int(0, 2) == 0 ? Int(-25, 25) : Int(key_low - 5, key_high);
      Value low = low_value;
      Value high = Int(0, 2) == 0 ? Int(-25, 25) : Int(low_value, key_high + 5);
      // Now and then a null, which finds nothing.
      if (Int(0, 15) == 0) (Int(0, 1) == 0 ? low : high).reset();
      // The same values again, over the changed tables.
      if (Int(0, 2) == 0) {
        low = p.last_low;
        high = p.last_high;
      }
      SCOPED_TRACE(p.query->ours);
      if (!RunAgain(p, low, high, after, Int(0, 4) == 0)) ++failures;
    }
  };
  const auto run_all = [&] {
    for (Prepared& p : prepared_) {
      if (failures >= 8) return;
      SCOPED_TRACE(p.query->ours);
      if (!RunAgain(p, Int(key_low - 5, key_high), Int(key_low, key_high + 5), after)) ++failures;
    }
  };
  run_all();

  constexpr int kSteps = 60;
  for (int step = 0; step < kSteps && failures < 8; ++step) {
    std::string sql;
    // Doubling W1 comes three times as often as the other steps.
    const int kind = Int(0, 19);
    switch (kind >= 18 ? 2 : kind) {
      case 0: {
        // Rows appended through the table object.
        rows.clear();
        const int count = Int(1, 30);
        for (int i = 0; i < count; ++i) rows.push_back(W1Row(next_w1++, key_low - 2, key_high + 2));
        AppendRows("W1", rows);
        after = "rows appended to W1";
        break;
      }
      case 1:
        sql = "INSERT INTO W1 VALUES (" + std::to_string(next_w1++) + ", " + Text(key_low, key_high) + ", " +
              Text(-20, 20) + ", '" + Word() + "')";
        break;
      case 2: {
        // W1 copied onto itself under new IDs: its rows double, up to past
        // the row count where a sort with TOP starts to cut its rows.
        if (next_w1 > 400000 || std::stoi(testing_support::SqliteRows(db_, "SELECT COUNT(*) FROM W1")[0][0]) > 2600) {
          sql = "DELETE FROM W1 WHERE ID > " + Text(next_w1 / 4, next_w1 / 2);
          break;
        }
        const int offset = next_w1;
        sql = "INSERT INTO W1 SELECT ID + " + std::to_string(offset) + ", K, V, S FROM W1 WHERE ID < " +
              std::to_string(offset);
        next_w1 += offset;
        break;
      }
      case 3:
        // Join keys moved.
        sql = "UPDATE W1 SET K = K + " + Text(-3, 3) + " WHERE ID BETWEEN " + Text(1, next_w1) + " AND " +
              Text(1, next_w1);
        break;
      case 4:
        // Grouped and summed columns changed.
        sql = "UPDATE W1 SET V = V + " + Text(-5, 5) + ", S = '" + Word() + "' WHERE K " + Pick({"=", "<", ">="}) +
              " " + Text(key_low, key_high);
        break;
      case 5: {
        const int first = Int(1, next_w1);
        sql = "DELETE FROM W1 WHERE ID BETWEEN " + std::to_string(first) + " AND " + Text(first, first + 200);
        break;
      }
      case 6:
        sql = "DELETE FROM W1 WHERE K " + Pick({"<", "=", "="}) + " " + Text(key_low, key_low + 10);
        break;
      case 7: {
        // A new block of W2's IDs at the next base, and W1's keys moved
        // into it (some of them, or all).
        if (next_base + 1 >= bases.size()) break;
        const int base = bases[++next_base];
        const int count = Int(20, 700);
        rows.clear();
        for (int i = 0; i < count; ++i) rows.push_back(W2Row(base + i, 0, 40));
        AppendRows("W2", rows);
        const int old_low = key_low;
        key_low = base;
        key_high = base + count - 1;
        Write("UPDATE W1 SET K = K - " + std::to_string(old_low) + " + " + std::to_string(base) + " WHERE ID " +
              Pick({"<=", ">="}) + " " + Text(1, next_w1));
        // A distinct key of the block for each row of a stretch of W1.
        const int first = Int(1, std::max(1, next_w1 - count));
        sql = "UPDATE W1 SET K = ID + " + std::to_string(base - first) + " WHERE ID BETWEEN " + std::to_string(first) +
              " AND " + std::to_string(first + count - 1);
        after = "a new block of W2 at " + std::to_string(base);
        break;
      }
      case 8:
        sql = "UPDATE W2 SET C = C + " + Text(-3, 3) + ", K = K + " + Text(-2, 2) + " WHERE ID BETWEEN " +
              Text(key_low, key_high) + " AND " + Text(key_low, key_high);
        break;
      case 9:
        sql = "DELETE FROM W2 WHERE ID BETWEEN " + Text(key_low, key_high) + " AND " + Text(key_low, key_high);
        break;
      case 10: {
        // W1 emptied, run against, and filled again.
        Write(Int(0, 1) == 0 ? other_catalog : *catalog_, "DELETE FROM W1");
        after = "W1 emptied";
        run_some(6);
        rows.clear();
        const int count = Int(1, 400);
        for (int i = 0; i < count; ++i) rows.push_back(W1Row(next_w1++, key_low - 2, key_high + 2));
        AppendRows("W1", rows);
        after = "W1 filled again";
        break;
      }
      case 11: {
        // W2 emptied and filled again in the current block.
        Write(Int(0, 1) == 0 ? other_catalog : *catalog_, "DELETE FROM W2");
        after = "W2 emptied";
        run_some(4);
        rows.clear();
        for (int id = key_low; id <= key_high; ++id)
          if (Int(0, 3) != 0) rows.push_back(W2Row(id, 0, 40));
        AppendRows("W2", rows);
        after = "W2 filled again";
        break;
      }
      case 12:
        // Through the other session.
        Write(other_catalog, "UPDATE W1 SET K = " + Text(key_low, key_high) + ", V = " + Text(-20, 20) +
                                 " WHERE ID BETWEEN " + Text(1, next_w1) + " AND " + Text(1, next_w1));
        after = "an update through another session";
        break;
      case 13:
        Write(other_catalog, "INSERT INTO W2 SELECT ID + " + std::to_string(10000000 * ++copies) +
                                 ", K, C FROM W2 WHERE ID BETWEEN " + Text(key_low, key_high) + " AND " +
                                 Text(key_low, key_high) + " AND ID < 5000000");
        after = "an insert through another session";
        break;
      case 14:
        sql = "UPDATE W1 SET K = NULL WHERE ID BETWEEN " + Text(1, next_w1) + " AND " + Text(1, next_w1);
        break;
      case 15:
        sql = "UPDATE W1 SET K = " + Text(key_low, key_high) + " WHERE K IS NULL OR V < " + Text(-20, 0);
        break;
      default: {
        const size_t w = static_cast<size_t>(Int(0, static_cast<int>(writes.size()) - 1));
        const bool ids = w == 0 || w == 2 || w == 4;
        const int low = ids ? Int(1, next_w1) : Int(key_low, key_high);
        // The copies' IDs lie above every other block (and W1's IDs stay
        // below a million).
        const int high = w == 0   ? Int(low, low + 50)
                         : w == 4 ? 1000000000 + 1000000 * ++inserts
                                  : Int(key_low, key_high);
        WriteAgain(*writes[w], kWrites[w], low, high);
        after = std::string("the prepared ") + kWrites[w];
      }
    }
    if (!sql.empty()) {
      // One write in four comes through the other session.
      const bool other = Int(0, 3) == 0;
      Write(other ? other_catalog : *catalog_, sql);
      after = sql + (other ? " (another session)" : "");
    }
    run_some(Int(2, 6));
    if (step % 10 == 9) run_all();
  }
  run_all();
  for (auto& write : writes) write->Unprepare();
  other_catalog.Close();
}

// A correlated sub-query keeps its result for the outer values it read
// last; a new run of the statement whose first outer row brings the same
// values computes it anew, over the tables and parameters as they are now.
// One outer row, so that every run starts with the values the last one
// ended with: a query whose parameter moves, one over a table that changed,
// and a prepared UPDATE whose SET counts the rows of its one row's key.
TEST_F(SqlPreparedAgainstSqlite, ACorrelatedSubQueryIsComputedAnewAtEveryRun) {
  AppendRows("W1", {{"1", "1", "5", "'a'"}, {"2", "1", "7", "'b'"}, {"3", "2", "0", "'c'"}});
  AppendRows("W2", {{"1", "1", "1"}});
  const PreparedCase kQueries[] = {
      {"SELECT ID FROM W2 WHERE EXISTS (SELECT * FROM W1 WHERE W1.K = W2.ID AND W1.V > :LO)", nullptr, false},
      {"SELECT ID, C FROM W2 WHERE NOT EXISTS (SELECT * FROM W1 WHERE W1.K = W2.ID AND W1.V >= 9)", nullptr, false},
  };
  std::vector<Prepared> queries;
  for (const PreparedCase& query : kQueries) {
    queries.push_back(Prepared{&query, std::make_unique<TVazStatement>(catalog_.get())});
    ASSERT_TRUE(Prepare(*queries.back().statement, query.ours));
  }
  const std::string update = "UPDATE W2 SET C = (SELECT COUNT(*) FROM W1 WHERE W1.K = W2.ID AND W1.V < :HI)";
  TVazStatement counting(catalog_.get());
  ASSERT_TRUE(Prepare(counting, update));
  for (const int low : {0, 6, 10, 6, 0, 12}) {
    SCOPED_TRACE("LO " + std::to_string(low));
    for (Prepared& query : queries) RunAgain(query, low, 0, "the run before");
    WriteAgain(counting, update, 0, low);
    const TVazRltnIdx w2 = catalog_->TryOpenTable(u"W2", u"", kAccessRights, true, false);
    ASSERT_GT(w2, 0);
    EXPECT_EQ(testing_support::RelationRows(*catalog_->GetRelation(w2), kNoIndexNo),
              testing_support::SqliteRows(db_, "SELECT * FROM W2"));
    Write("UPDATE W1 SET V = V + 1 WHERE K = 1");
  }
  for (Prepared& q : queries) q.statement->Unprepare();
  counting.Unprepare();
}

// A null parameter compared with what is never null (a COUNT, an
// expression over a column without nulls) is unknown: it finds nothing, in
// a prepared statement's runs between those of other values and in a
// statement of its own.
TEST_F(SqlPreparedAgainstSqlite, ANullParameterComparedWithACountFindsNothing) {
  AppendRows("W1", {{"1", "1", "5", "'a'"}, {"2", "1", "7", "'b'"}, {"3", "2", "0", "'c'"}});
  const PreparedCase kQueries[] = {
      {"SELECT K, COUNT(*) FROM W1 GROUP BY K HAVING COUNT(*) > :LO", nullptr, false},
      {"SELECT K, COUNT(*) FROM W1 GROUP BY K HAVING COUNT(*) BETWEEN :LO AND :HI", nullptr, false},
      {"SELECT K, SUM(V) FROM W1 GROUP BY K HAVING SUM(V) > :LO", nullptr, false},
      {"SELECT ID FROM W1 WHERE ID * 2 > :LO", nullptr, false},
  };
  for (const PreparedCase& query : kQueries) {
    SCOPED_TRACE(query.ours);
    Prepared p{&query, std::make_unique<TVazStatement>(catalog_.get())};
    ASSERT_TRUE(Prepare(*p.statement, query.ours));
    for (const Value& low : {Value(), Value(1), Value()}) RunAgain(p, low, 2, "runs of other values");
    RunAgain(p, std::nullopt, 2, "none", true);
    p.statement->Unprepare();
  }
}

}  // namespace
}  // namespace vaz
