// Values at the edges of their types, in our engine and in SQLite alike.
//
// Three tables made with our own CREATE TABLE and CREATE INDEX, every
// column indexed and holding nulls: N with every numeric type of the
// dialect (SMALLINT, BYTE, INTEGER, BIGINT, DOUBLE) and BOOLEAN, their
// first rows at the ends of each range, negative, zero and null, the
// others drawn from a seed (printed, and taken from QUENDARIL_SQL_SEED when
// set) among the ends and small numbers; D with DATE, TIME and TIMESTAMP;
// X with a wide and a byte text of eight characters. SQLite gets the same
// rows (dates as ISO texts, truth values as 0 and 1) and compares texts
// with our collation. Queries of both engines, in SQLite's words where the
// forms of dates and truth values differ, must give the same rows: index
// ranges with bounds of another type or beyond the column's range, orders
// with nulls both ways, groups, aggregates, arithmetic, date arithmetic,
// LIKE prefixes with accented letters, and texts longer than a column.
//
// Where this dialect answers otherwise on purpose, the test holds our
// answer: a number beyond an integer column's range is refused when
// written (error 81), a 64-bit result beyond its range is an error (43), a
// text longer than its column is cut when written.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/sql_statement.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/engine/languages/sqlite_reference.h"

namespace vaz {
namespace {

using testing_support::SqlRow;

constexpr int kNumberRows = 300;
constexpr int kDateRows = 200;
constexpr int kTextRows = 200;
constexpr int kGeneratedQueries = 160;

// A query in our words and in SQLite's (empty: the same text), and whether
// its rows come in an order both give.
struct Query {
  std::string ours;
  std::string other;
  bool ordered = false;
};

// A numeric column, the values its rows take besides small numbers, and
// the bounds its conditions use: within, at and beyond its range, of
// another type.
struct NumberColumn {
  const char* name;
  std::vector<const char*> values;
  std::vector<const char*> bounds;
};

const NumberColumn kNumberColumns[] = {
    {"I16",
     {"-32768", "-32767", "-1", "0", "1", "32766", "32767"},
     {"-70000", "-32769", "-32768", "-32767.5", "-1", "-0.5", "0", "0.5", "1", "32766.5", "32767", "32768", "70000",
      "4294967296"}},
    {"U8",
     {"0", "1", "127", "128", "254", "255"},
     {"-300", "-1", "-0.5", "0", "0.5", "1", "127.5", "254", "255", "255.5", "256", "-4294967296"}},
    {"I32",
     {"-2147483648", "-2147483647", "-1", "0", "1", "2147483646", "2147483647"},
     {"-4294967296", "-2147483649", "-2147483648", "-2147483647.5", "-1", "0", "0.5", "1", "2147483646.5",
      "2147483647", "2147483648", "9223372036854775807"}},
    {"I64",
     {"-9223372036854775808", "-9223372036854775807", "-4294967296", "-1", "0", "1", "4294967296",
      "9223372036854775806", "9223372036854775807"},
     {"-1e19", "-9223372036854775807", "-4294967296", "-4294967295.5", "-1", "0", "0.5", "1", "4294967296",
      "9223372036854775806", "9223372036854775807", "1e19"}},
    {"F",
     {"-1000000000000", "-0.25", "0", "0.25", "1000000000000"},
     {"-1e13", "-1000000000000", "-0.5", "-0.25", "0", "0.25", "1", "999999999999.75", "1000000000000", "1e13"}},
};

// Words with accents, mixed case, blanks and the LIKE jokers, none of them
// equal to another under the collation.
const char* const kWords[] = {"alma", "Barack", "ÁLOM", "körte", "Kő", "ab",    "a_b",   "x%y",
                              " sp",  "éj",     "zebra", "Őz",    "Cukor", "cérna", "ürge",  "abba"};

class SqlValueTypesAgainstSqlite : public testing_support::CatalogTest {
 protected:
  void SetUp() override {
    seed_ = testing_support::DifferentialSeed(20261216u, "value types differential");
    rng_.seed(seed_);
    OpenCatalog();
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    const std::string numbers = " (ID INTEGER NOT NULL, I16 SMALLINT, U8 BYTE, I32 INTEGER, I64 BIGINT, F DOUBLE, L BOOLEAN)";
    Define("CREATE TABLE N" + numbers, "");
    Define("CREATE TABLE D (ID INTEGER NOT NULL, D DATE, T TIME, TS TIMESTAMP)",
           "CREATE TABLE D (ID INTEGER, D TEXT, T TEXT, TS TEXT)");
    Define("CREATE TABLE X (ID INTEGER NOT NULL, W VARWCHAR(8), A VARCHAR(8))", "-");
    const TVazRltnIdx x = catalog_->TryOpenTable(u"X", u"", kAccessRights, true, false);
    ASSERT_GT(x, 0) << LastErrorText();
    ASSERT_NO_FATAL_FAILURE(
        testing_support::InstallEngineTextRules(db_, catalog_->GetRelation(x)->GetColumnDef(2)->DataType));
    ASSERT_NO_FATAL_FAILURE(
        testing_support::InstallEngineCollation(db_, "VAZA", catalog_->GetRelation(x)->GetColumnDef(3)->DataType));
    // LIKE over the byte text matches by its own type's rules: SQLite
    // is given alike(pattern, A) for it.
    ASSERT_EQ(sqlite3_create_function(db_, "alike", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                      testing_support::WholeTextType(catalog_->GetRelation(x)->GetColumnDef(3)->DataType),
                                      testing_support::EngineLike, nullptr, nullptr),
              SQLITE_OK);
    Exec("CREATE TABLE X (ID INTEGER, W TEXT COLLATE VAZ, A TEXT COLLATE VAZA)");
    for (const char* index : {"N (ID)", "D (ID)", "X (ID)"})
      Define(std::string("CREATE UNIQUE INDEX ") + index[0] + "_ID ON " + index, "");
    for (const char* index : {"N (I16)", "N (U8)", "N (I32)", "N (I64)", "N (F)", "N (L)", "D (D)", "D (T)", "D (TS)",
                              "X (W)", "X (A)"}) {
      const std::string name = std::string(index, 1) + "_" + std::string(index + 3, std::strlen(index) - 4);
      Define("CREATE INDEX " + name + " ON " + index, "");
    }
    ASSERT_NO_FATAL_FAILURE(FillNumbers());
    ASSERT_NO_FATAL_FAILURE(FillDates());
    ASSERT_NO_FATAL_FAILURE(FillTexts());
  }
  void TearDown() override { sqlite3_close(db_); }

  void Exec(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << message;
  }
  // Our statement, and SQLite's (the same when `other` is empty; none when
  // it is the text "-").
  void Define(const std::string& ours, const std::string& other) {
    ASSERT_GE(EngineWrite(ours), 0) << ours << ": " << LastErrorText();
    if (other != "-") Exec(other.empty() ? ours : other);
  }
  int32_t EngineWrite(const std::string& sql) { return testing_support::EngineWrite(*catalog_, sql); }
  std::vector<SqlRow> EngineRows(const std::string& sql) { return testing_support::EngineRowsOrError(*catalog_, sql); }
  std::vector<SqlRow> SqliteRows(const std::string& sql) { return testing_support::SqliteRows(db_, sql); }

  // Whether both engines give the same rows.
  bool Same(const Query& query) {
    std::vector<SqlRow> expected = SqliteRows(query.other.empty() ? query.ours : query.other);
    std::vector<SqlRow> actual = EngineRows(query.ours);
    if (!query.ordered) {
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
    }
    EXPECT_EQ(actual, expected) << "seed " << seed_ << ": " << query.ours
                                << (query.other.empty() ? "" : "\n  SQLite: " + query.other);
    return actual == expected;
  }
  void ExpectSame(const std::vector<Query>& queries) {
    for (const Query& query : queries) Same(query);
  }

  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(Int(0, static_cast<int>(items.size()) - 1))];
  }
  bool OneIn(int n) { return Int(1, n) == 1; }

  // A value for us and SQLite's literal of it; an empty value is null.
  struct Cell {
    std::string ours;
    std::string other;
  };
  static Cell Plain(const std::string& value) { return {value, value.empty() ? "NULL" : value}; }
  static Cell Quoted(const std::string& value, const std::string& other) {
    return {value, value.empty() ? "NULL" : "'" + other + "'"};
  }
  // Rows of our table through the accessor and of SQLite's by INSERT.
  void Fill(const char* table, const std::vector<std::vector<Cell>>& rows) {
    const TVazRltnIdx idx = catalog_->TryOpenTable(Utf8ToUtf16(table), u"", kAccessRights, true, false);
    ASSERT_GT(idx, 0) << LastErrorText();
    TVazAccessor* accessor = catalog_->GetAccessor(idx);
    Exec("BEGIN");
    for (const std::vector<Cell>& row : rows) {
      ASSERT_GE(accessor->Append(), 0);
      std::string values;
      for (size_t f = 0; f < row.size(); ++f) {
        const Cell& cell = row[f];
        ASSERT_GE(accessor->SetAsStringW(static_cast<int16_t>(f + 1), Utf8ToUtf16(cell.ours), cell.ours.empty()), 0)
            << table << " " << cell.ours << ": " << LastErrorText();
        values += (f > 0 ? "," : "") + cell.other;
      }
      ASSERT_GE(accessor->Post(), 0) << LastErrorText();
      Exec(std::string("INSERT INTO ") + table + " VALUES (" + values + ")");
    }
    Exec("COMMIT");
  }

  // Row 1 holds every column's least value, rows 2 and 5 its greatest,
  // row 3 zero and false, row 4 nulls; the others are drawn.
  void FillNumbers() {
    std::vector<std::vector<Cell>> rows;
    const auto truth = [](const std::string& v) {
      return v.empty() ? Cell{"", "NULL"} : Cell{v == "1" ? "True" : "False", v};
    };
    for (const int pick : {0, 1, 2, 3, 1}) {
      std::vector<Cell> row{Plain(std::to_string(rows.size() + 1))};
      for (const NumberColumn& c : kNumberColumns) {
        const std::vector<const char*>& v = c.values;
        row.push_back(Plain(pick == 0 ? v.front() : pick == 1 ? v.back() : pick == 2 ? "0" : ""));
      }
      row.push_back(truth(pick == 0 || pick == 2 ? "0" : pick == 1 ? "1" : ""));
      rows.push_back(row);
    }
    while (rows.size() < kNumberRows) {
      std::vector<Cell> row{Plain(std::to_string(rows.size() + 1))};
      for (const NumberColumn& c : kNumberColumns) {
        const std::string name = c.name;
        if (OneIn(7)) {
          row.push_back(Plain(""));
        } else if (OneIn(2)) {
          row.push_back(Plain(Pick(c.values)));
        } else if (name == "F") {
          char buffer[32];
          std::snprintf(buffer, sizeof buffer, "%.2f", Int(-80, 80) / 4.0);
          row.push_back(Plain(buffer));
        } else {
          row.push_back(Plain(std::to_string(name == "U8" ? Int(0, 20) : Int(-20, 20))));
        }
      }
      row.push_back(truth(OneIn(5) ? "" : std::to_string(Int(0, 1))));
      rows.push_back(row);
    }
    Fill("N", rows);
  }

  // Dates around month and year ends and leap days, times to the second,
  // time stamps of both: in our form for us, ISO for SQLite.
  struct Stamp {
    int year, month, day, hour, minute, second;
  };
  // Its date, time or both: as we write them, or in ISO form.
  static std::string Text(const Stamp& s, bool date, bool time, bool iso) {
    char day[16];
    char clock[16];
    if (iso)
      std::snprintf(day, sizeof day, "%04d-%02d-%02d", s.year, s.month, s.day);
    else
      std::snprintf(day, sizeof day, "%02d.%02d.%04d", s.day, s.month, s.year);
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", s.hour, s.minute, s.second);
    if (date && time) return std::string(day) + " " + clock;
    return date ? day : clock;
  }
  Stamp DrawStamp() {
    static const int kDays[][2] = {{1, 1}, {2, 28}, {2, 29}, {3, 1}, {6, 30}, {12, 31}, {7, 15}, {1, 31}};
    const int* day = kDays[Int(0, 7)];
    int year = Pick(std::vector<int>{1999, 2000, 2023, 2024, 2100, 1900 + Int(0, 200)});
    if (day[0] == 2 && day[1] == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) year = 2024;
    static const int kClock[][3] = {{0, 0, 0}, {23, 59, 59}, {12, 0, 0}, {0, 0, 1}, {13, 45, 10}};
    const bool drawn_time = OneIn(2);
    const int* clock = kClock[Int(0, 4)];
    return {year, day[0], day[1], drawn_time ? Int(0, 23) : clock[0], drawn_time ? Int(0, 59) : clock[1],
            drawn_time ? Int(0, 59) : clock[2]};
  }
  void FillDates() {
    std::vector<std::vector<Cell>> rows;
    for (int id = 1; id <= kDateRows; ++id) {
      const Stamp s = DrawStamp();
      const Stamp t = DrawStamp();
      const auto maybe = [&](bool date, bool time, const Stamp& v) {
        return OneIn(8) ? Plain("") : Quoted(Text(v, date, time, false), Text(v, date, time, true));
      };
      rows.push_back({Plain(std::to_string(id)), maybe(true, false, s), maybe(false, true, t), maybe(true, true, t)});
    }
    Fill("D", rows);
  }
  // Words, the empty text, a trailing blank and nulls.
  void FillTexts() {
    std::vector<std::vector<Cell>> rows;
    const auto text = [&]() -> Cell {
      if (OneIn(8)) return Plain("");
      const std::string word = OneIn(12) ? "ab " : kWords[Int(0, static_cast<int>(std::size(kWords)) - 1)];
      return Quoted(word, word);
    };
    for (int id = 1; id <= kTextRows; ++id) rows.push_back({Plain(std::to_string(id)), text(), text()});
    Fill("X", rows);
    // The empty text is a value, not null.
    Define("UPDATE X SET W = '' WHERE ID = 1 OR ID = 2", "");
    Define("UPDATE X SET A = '' WHERE ID = 1 OR ID = 3", "");
  }

  // ---- generated numeric queries ----------------------------------------------------------

  std::string NumberCondition(const NumberColumn& c) {
    const std::string name = c.name;
    switch (Int(0, 5)) {
      case 0:
      case 1:
        return name + " " + Pick(std::vector<std::string>{"=", "<>", "<", "<=", ">", ">="}) + " " + Pick(c.bounds);
      case 2:
        return name + " BETWEEN " + Pick(c.bounds) + " AND " + Pick(c.bounds);
      case 3:
        return name + " > " + Pick(c.bounds) + " AND " + name + " <= " + Pick(c.bounds);
      case 4:
        return name + Pick(std::vector<std::string>{" IS NULL", " IS NOT NULL"});
      default:
        return std::string(Pick(c.bounds)) + " " + Pick(std::vector<std::string>{"<", ">="}) + " " + name;
    }
  }
  Query NumberQuery() {
    const NumberColumn& c = kNumberColumns[Int(0, static_cast<int>(std::size(kNumberColumns)) - 1)];
    const std::string name = c.name;
    const std::string where = " FROM N WHERE " + NumberCondition(c);
    const bool wide = name == "I64";
    switch (Int(0, 4)) {
      case 0:
        return {"SELECT ID, " + name + where, "", false};
      case 1: {
        const std::string order = name + Pick(std::vector<std::string>{"", " DESC", " ASC"});
        return {"SELECT ID, " + name + where + " ORDER BY " + order + ", ID", "", true};
      }
      case 2:
        return {"SELECT " + name + ", COUNT(*), COUNT(" + name + ")" + where + " GROUP BY " + name, "", false};
      case 3:
        // Sums and averages of the 64-bit column leave the range; its
        // overflow is a table case below.
        return {"SELECT COUNT(*), COUNT(" + name + "), MIN(" + name + "), MAX(" + name + ")" +
                    (wide ? std::string() : ", SUM(" + name + "), AVG(" + name + ")") + where,
                "", false};
      default:
        // Arithmetic within the result's range: the sum of two small
        // integers is wider than either.
        if (wide) return {"SELECT ID, " + name + " - 1, -" + name + where + " AND " + name + " > -4294967296", "", false};
        // A column's negation has its own type (a byte's a 16-bit one):
        // negated, the least SMALLINT and INTEGER are out of range (below).
        return {"SELECT ID, " + name + " + " + name + ", " + name + " * 3, " + (name == "U8" ? "-" : "0 - ") + name +
                    ", " + name + " - 1" + where,
                "", false};
    }
  }

  uint32_t seed_ = 0;
  std::mt19937 rng_;
  sqlite3* db_ = nullptr;
};

TEST_F(SqlValueTypesAgainstSqlite, NumbersAtTheEndsOfTheirTypesGiveTheSameRows) {
  ExpectSame({
      // Bounds beyond the column's range, of another type, negative on an
      // unsigned column: compared by value, through the index.
      {"SELECT ID FROM N WHERE I16 < 70000", "", false},
      {"SELECT ID FROM N WHERE I16 >= -70000 AND I16 <= -32768", "", false},
      {"SELECT ID FROM N WHERE I16 > 32767", "", false},
      {"SELECT ID FROM N WHERE I16 = 32767.5", "", false},
      {"SELECT ID FROM N WHERE I16 BETWEEN -0.5 AND 0.5", "", false},
      {"SELECT ID FROM N WHERE U8 > -1", "", false},
      {"SELECT ID FROM N WHERE U8 <= -1", "", false},
      {"SELECT ID FROM N WHERE U8 < 256 AND U8 > 254.5", "", false},
      {"SELECT ID FROM N WHERE U8 = 255", "", false},
      {"SELECT ID FROM N WHERE I32 >= 2147483647.5", "", false},
      {"SELECT ID FROM N WHERE I32 < -2147483648", "", false},
      {"SELECT ID FROM N WHERE I32 <= -2147483648", "", false},
      {"SELECT ID FROM N WHERE I64 >= 9223372036854775807", "", false},
      {"SELECT ID FROM N WHERE I64 > 1e19", "", false},
      {"SELECT ID FROM N WHERE I64 < -1e19", "", false},
      {"SELECT ID FROM N WHERE I64 <= -9223372036854775807", "", false},
      {"SELECT ID FROM N WHERE F >= 1000000000000", "", false},
      {"SELECT ID FROM N WHERE F < -0.25 AND F > -1e13", "", false},
      {"SELECT ID FROM N WHERE F = 0", "", false},
      {"SELECT ID FROM N WHERE I16 = U8 AND I32 = I64", "", false},
      {"SELECT ID FROM N WHERE I64 = F", "", false},
      // Orders over every type, nulls first ascending and last descending.
      {"SELECT ID, I16, U8 FROM N ORDER BY I16, U8 DESC, ID", "", true},
      {"SELECT ID, I64 FROM N ORDER BY I64 DESC, ID", "", true},
      {"SELECT ID, F FROM N WHERE ID <= 40 ORDER BY F, ID DESC", "", true},
      {"SELECT TOP 5 ID, I32 FROM N ORDER BY I32 DESC, ID", "SELECT ID, I32 FROM N ORDER BY I32 DESC, ID LIMIT 5", true},
      // Groups, aggregates and counts of nulls.
      {"SELECT I64, COUNT(*), COUNT(I64), MIN(I32), MAX(U8) FROM N GROUP BY I64", "", false},
      {"SELECT COUNT(*), COUNT(I16), COUNT(U8), COUNT(I32), COUNT(I64), COUNT(F) FROM N", "", false},
      {"SELECT MIN(I16), MAX(I16), MIN(U8), MAX(U8), MIN(I32), MAX(I32), MIN(I64), MAX(I64), MIN(F), MAX(F) FROM N", "",
       false},
      {"SELECT SUM(I16), SUM(U8), SUM(I32), SUM(F), AVG(I16), AVG(U8), AVG(I32) FROM N", "", false},
      {"SELECT SUM(I64) FROM N WHERE I64 > -4294967296 AND I64 < 4294967296", "", false},
      {"SELECT U8, SUM(I32), AVG(F) FROM N GROUP BY U8 HAVING COUNT(*) > 1", "", false},
      // Results wider than the operands: two 16-bit limits multiplied, two
      // 32-bit ones added.
      {"SELECT ID, I16 * I16, I16 + I16, U8 * U8, U8 - 256, -U8, I32 + I32, I32 * 2, 0 - I32 FROM N WHERE ID <= 4", "",
       false},
      {"SELECT ID FROM N WHERE -U8 < -254 OR -U8 = 0", "", false},
      {"SELECT ID, I64 - 1, I64 + 1 FROM N WHERE ID = 3", "", false},
      // Truth values, written as 1 and 0 in SQLite.
      {"SELECT ID FROM N WHERE L = TRUE", "SELECT ID FROM N WHERE L = 1", false},
      {"SELECT ID FROM N WHERE L <> TRUE", "SELECT ID FROM N WHERE L <> 1", false},
      {"SELECT ID FROM N WHERE L IS NULL AND ID < 50", "", false},
      {"SELECT L, COUNT(*), COUNT(L) FROM N GROUP BY L",
       "SELECT CASE L WHEN 1 THEN 'True' WHEN 0 THEN 'False' END, COUNT(*), COUNT(L) FROM N GROUP BY L", false},
      {"SELECT ID, L FROM N WHERE ID <= 30 ORDER BY L DESC, ID",
       "SELECT ID, CASE L WHEN 1 THEN 'True' WHEN 0 THEN 'False' END FROM N WHERE ID <= 30 ORDER BY L DESC, ID", true},
  });
}

// Results beyond the range of their type, in our dialect: a 64-bit sum,
// difference or product fails with the expression's range error (43)
// wherever it is computed (no wrapped-around number); a number written into
// an integer column beyond its range, by INSERT or UPDATE, is refused with
// error 81 and leaves the row as it was (SQLite stores it).
TEST_F(SqlValueTypesAgainstSqlite, NumbersBeyondTheirTypeAreRefused) {
  struct Case {
    const char* sql;
    std::vector<SqlRow> ours;
  };
  const Case kCases[] = {
      {"SELECT ID FROM N WHERE I64 + 1 > 0", {{"error 43"}}},
      {"SELECT ID FROM N WHERE I64 - 1 < 0", {{"error 43"}}},
      {"SELECT ID FROM N WHERE I64 * 2 > 0 AND ID = 2", {{"error 43"}}},
      {"SELECT ID FROM N WHERE -I64 > 0 AND ID = 1", {{"error 43"}}},
      {"SELECT ID FROM N WHERE I64 DIV -1 > 0 AND ID = 1", {{"error 43"}}},
      // A column's negation keeps its type (a byte's is a 16-bit integer):
      // the least SMALLINT and INTEGER have none (error 81).
      {"SELECT ID FROM N WHERE -I32 > 0 AND ID = 1", {{"error 81"}}},
      {"SELECT ID FROM N WHERE -I16 > 0 AND ID = 1", {{"error 81"}}},
      {"SELECT ID, -U8, -I16, -I32 FROM N WHERE ID = 2", {{"2", "-255", "-32767", "-2147483647"}}},
      {"SELECT SUM(I64) FROM N WHERE ID IN (2, 5)", {{"error 43"}}},
      {"SELECT SUM(I64 + 0) FROM N WHERE ID IN (2, 5)", {{"error 43"}}},
      {"SELECT L, SUM(I64) FROM N WHERE ID IN (2, 5) GROUP BY L", {{"error 43"}}},
      // At the ends themselves nothing fails.
      {"SELECT I64 + 0, I64 - 0, I64 * 1 FROM N WHERE ID = 2", {{"9223372036854775807", "9223372036854775807",
                                                                 "9223372036854775807"}}},
      {"SELECT SUM(I64) FROM N WHERE ID <= 2", {{"-1"}}},
      {"INSERT INTO N (ID, I16) VALUES (1001, 32768)", {{"error 81"}}},
      {"INSERT INTO N (ID, I16) VALUES (1002, 70000)", {{"error 81"}}},
      {"INSERT INTO N (ID, U8) VALUES (1003, -1)", {{"error 81"}}},
      {"INSERT INTO N (ID, U8) VALUES (1004, 255.7)", {{"error 81"}}},
      {"INSERT INTO N (ID, I32) VALUES (1005, 4294967296)", {{"error 81"}}},
      {"INSERT INTO N (ID, I64) VALUES (1006, 1e19)", {{"error 81"}}},
      {"UPDATE N SET I16 = I16 + 1 WHERE ID = 2", {{"error 81"}}},
      {"UPDATE N SET U8 = U8 - 1 WHERE ID = 1", {{"error 81"}}},
      {"UPDATE N SET I32 = I64 WHERE ID = 2", {{"error 81"}}},
      {"SELECT ID, I16, U8, I32, I64 FROM N WHERE ID <= 2 OR ID > 1000 ORDER BY ID",
       {{"1", "-32768", "0", "-2147483648", "-9223372036854775808"},
        {"2", "32767", "255", "2147483647", "9223372036854775807"}}},
      // Within the range the same writes go through, also from a float
      // (rounded, halves to even) and a wider integer.
      {"INSERT INTO N (ID, I16, U8, I32, I64) VALUES (1007, -32768.4, 254.5, 2147483647, -9.2e18)", {}},
      {"UPDATE N SET I16 = I32 - 2147483647 + 32767, U8 = 0.5 WHERE ID = 1007", {}},
      {"SELECT ID, I16, U8, I32, I64 FROM N WHERE ID = 1007",
       {{"1007", "32767", "0", "2147483647", "-9200000000000000000"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    std::vector<SqlRow> ours = c.ours;
    for (SqlRow& row : ours)
      for (std::string& cell : row) cell = testing_support::Canonical(cell);
    EXPECT_EQ(EngineRows(c.sql), ours);
  }
}

TEST_F(SqlValueTypesAgainstSqlite, GeneratedNumberQueriesGiveTheSameRows) {
  int failures = 0;
  for (int n = 0; n < kGeneratedQueries && failures < 5; ++n)
    if (!Same(NumberQuery())) ++failures;
}

// Dates, times and time stamps: compared, ordered and grouped through their
// indexes, and their arithmetic (days added to a date and a stamp, minutes
// to a time, the difference of two dates), read in our text forms.
TEST_F(SqlValueTypesAgainstSqlite, DatesAndTimesGiveTheSameRows) {
  const std::string date = "strftime('%d.%m.%Y', D)";
  const std::string stamp = "strftime('%d.%m.%Y_%H:%M:%f', TS)";
  ExpectSame({
      {"SELECT ID, D, T, TS FROM D", "SELECT ID, " + date + ", T, " + stamp + " FROM D", false},
      {"SELECT ID, D FROM D ORDER BY D, ID", "SELECT ID, " + date + " FROM D ORDER BY D, ID", true},
      {"SELECT ID, TS FROM D ORDER BY TS DESC, ID", "SELECT ID, " + stamp + " FROM D ORDER BY TS DESC, ID", true},
      {"SELECT ID, T FROM D ORDER BY T, ID DESC", "SELECT ID, T FROM D ORDER BY T, ID DESC", true},
      {"SELECT ID FROM D WHERE D BETWEEN DATE '2000-01-01' AND DATE '2000-12-31'",
       "SELECT ID FROM D WHERE D BETWEEN '2000-01-01' AND '2000-12-31'", false},
      {"SELECT ID FROM D WHERE D = DATE '2024-02-29'", "SELECT ID FROM D WHERE D = '2024-02-29'", false},
      {"SELECT ID FROM D WHERE D > 28.02.2023 AND D < DATE '2023-03-02'",
       "SELECT ID FROM D WHERE D > '2023-02-28' AND D < '2023-03-02'", false},
      {"SELECT ID FROM D WHERE D <= DATE '1999-12-31'", "SELECT ID FROM D WHERE D <= '1999-12-31'", false},
      {"SELECT ID FROM D WHERE D IS NULL", "", false},
      {"SELECT ID FROM D WHERE T >= TIME '23:59:59'", "SELECT ID FROM D WHERE T >= '23:59:59'", false},
      {"SELECT ID FROM D WHERE T < TIME '00:00:01'", "SELECT ID FROM D WHERE T < '00:00:01'", false},
      {"SELECT ID FROM D WHERE T BETWEEN TIME '12:00:00' AND TIME '13:45:10'",
       "SELECT ID FROM D WHERE T BETWEEN '12:00:00' AND '13:45:10'", false},
      {"SELECT ID FROM D WHERE TS > TIMESTAMP '2024-02-29 13:45:10'",
       "SELECT ID FROM D WHERE TS > '2024-02-29 13:45:10'", false},
      {"SELECT ID FROM D WHERE TS >= DATE '2100-01-01'", "SELECT ID FROM D WHERE TS >= '2100-01-01'", false},
      {"SELECT ID FROM D WHERE TS IS NOT NULL AND TS < TIMESTAMP '1999-01-01 00:00:00'",
       "SELECT ID FROM D WHERE TS < '1999-01-01 00:00:00'", false},
      {"SELECT D, COUNT(*) FROM D GROUP BY D", "SELECT " + date + ", COUNT(*) FROM D GROUP BY D", false},
      {"SELECT MIN(D), MAX(D), MIN(T), MAX(T), MIN(TS), MAX(TS), COUNT(D), COUNT(T), COUNT(TS) FROM D",
       "SELECT strftime('%d.%m.%Y', MIN(D)), strftime('%d.%m.%Y', MAX(D)), MIN(T), MAX(T), "
       "strftime('%d.%m.%Y_%H:%M:%f', MIN(TS)), strftime('%d.%m.%Y_%H:%M:%f', MAX(TS)), COUNT(D), COUNT(T), "
       "COUNT(TS) FROM D",
       false},
      {"SELECT ID, D + 1, D - 1, D + 366 FROM D WHERE D IS NOT NULL",
       "SELECT ID, strftime('%d.%m.%Y', D, '+1 days'), strftime('%d.%m.%Y', D, '-1 days'), "
       "strftime('%d.%m.%Y', D, '+366 days') FROM D WHERE D IS NOT NULL",
       false},
      {"SELECT ID, D - DATE '2000-02-29' FROM D WHERE D IS NOT NULL",
       "SELECT ID, CAST(julianday(D) - julianday('2000-02-29') AS INTEGER) FROM D WHERE D IS NOT NULL", false},
      {"SELECT ID, TS + 0.5, TS - 1 FROM D WHERE TS IS NOT NULL",
       "SELECT ID, strftime('%d.%m.%Y_%H:%M:%f', TS, '+12 hours'), strftime('%d.%m.%Y_%H:%M:%f', TS, '-1 days') "
       "FROM D WHERE TS IS NOT NULL",
       false},
      {"SELECT ID, T + 30, T - 61 FROM D WHERE T IS NOT NULL",
       "SELECT ID, time(T, '+30 minutes'), time(T, '-61 minutes') FROM D WHERE T IS NOT NULL", false},
      {"SELECT ID FROM D WHERE D + 1 = DATE '2024-03-01'", "SELECT ID FROM D WHERE date(D, '+1 days') = '2024-03-01'",
       false},
      {"SELECT ID FROM D WHERE TS > D AND ID <= 100",
       "SELECT ID FROM D WHERE julianday(TS) > julianday(D) AND ID <= 100", false},
  });
}

// Texts: the empty text against null, a trailing blank, MIN and MAX, index
// ranges of comparisons and of LIKE prefixes with accented letters, on a
// wide and a byte column.
TEST_F(SqlValueTypesAgainstSqlite, TextsGiveTheSameRows) {
  std::vector<Query> queries = {
      {"SELECT ID FROM X WHERE W = ''", "", false},
      {"SELECT ID FROM X WHERE A = '' OR A IS NULL", "", false},
      {"SELECT ID FROM X WHERE W IS NULL", "", false},
      {"SELECT ID FROM X WHERE W IS NOT NULL AND ID < 60", "", false},
      {"SELECT ID FROM X WHERE W = 'ab'", "", false},
      {"SELECT ID FROM X WHERE A = 'ab '", "", false},
      {"SELECT ID, W FROM X WHERE W LIKE 'ab%'", "", false},
      {"SELECT ID FROM X WHERE W < 'b' AND W >= 'a'", "", false},
      {"SELECT ID, W FROM X ORDER BY W, ID", "", true},
      {"SELECT ID, A FROM X ORDER BY A DESC, ID", "", true},
      {"SELECT W, COUNT(*), COUNT(W) FROM X GROUP BY W", "", false},
      {"SELECT MIN(W), MAX(W), MIN(A), MAX(A), COUNT(W), COUNT(A) FROM X", "", false},
      {"SELECT MIN(W), MAX(W) FROM X WHERE W LIKE 'k%'", "", false},
      {"SELECT A, MIN(W), MAX(W) FROM X GROUP BY A", "", false},
      {"SELECT ID FROM X WHERE W = A", "", false},
  };
  for (const char* prefix : {"a", "á", "k", "kő", "kö", "Ő", "ő", "c", "é", "ü", "x%", "a_", " ", ""}) {
    const std::string pattern = std::string("'") + prefix + "%'";
    queries.push_back({"SELECT ID FROM X WHERE W LIKE " + pattern, "", false});
    queries.push_back({"SELECT ID FROM X WHERE A LIKE " + pattern, "SELECT ID FROM X WHERE alike(" + pattern + ", A)",
                       false});
    for (const char* column : {"W", "A"})
      queries.push_back({std::string("SELECT ID FROM X WHERE ") + column + " >= '" + prefix + "'", "", false});
  }
  ExpectSame(queries);
}

// A text longer than its column is cut to the column's length when
// written, by INSERT and UPDATE alike; a longer text compared with the
// column, through its index or not, is compared whole and finds nothing of
// the cut ones.
TEST_F(SqlValueTypesAgainstSqlite, TextsLongerThanTheColumnAreCutWhenWritten) {
  for (const char* sql : {"INSERT INTO X VALUES (1001, 'abcdefghij', 'abcdefghij')",
                          "INSERT INTO X VALUES (1002, 'körtefaág', 'körtefaág')",
                          "INSERT INTO X VALUES (1003, 'short', 'short')",
                          "UPDATE X SET W = W || 'xyzxyz', A = 'zzzzzzzzzzzz' WHERE ID = 1003"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(EngineWrite(sql), 1) << LastErrorText();
  }
  Exec("INSERT INTO X VALUES (1001, 'abcdefgh', 'abcdefgh'), (1002, 'körtefaá', 'körtefaá'), "
       "(1003, 'shortxyz', 'zzzzzzzz')");
  ExpectSame({
      {"SELECT ID, W, A FROM X WHERE ID > 1000", "", false},
      {"SELECT ID FROM X WHERE W = 'abcdefghij'", "SELECT ID FROM X WHERE 0", false},
      {"SELECT ID FROM X WHERE A = 'abcdefghij'", "SELECT ID FROM X WHERE 0", false},
      {"SELECT ID FROM X WHERE W = 'abcdefgh' OR A = 'körtefaá'", "", false},
      {"SELECT ID FROM X WHERE W IN ('shortxyzxyz', 'körtefaág')", "SELECT ID FROM X WHERE 0", false},
      {"SELECT ID FROM X WHERE W >= 'abcdefghi' AND W < 'abcdefgz'", "", false},
      {"SELECT ID FROM X WHERE W LIKE 'abcdefghi%'", "SELECT ID FROM X WHERE 0", false},
      {"SELECT ID FROM X WHERE W || '' = 'abcdefghij'", "SELECT ID FROM X WHERE 0", false},
  });
  // A parameter compared with the columns holds its whole text too.
  for (const char16_t* text : {u"abcdefghij", u"abcdefgh"}) {
    TVazStatement statement(catalog_.get());
    ASSERT_EQ(statement.AddParameter(u"P", ctWideString, 20), 0) << LastErrorText();
    ASSERT_EQ(statement.SetText(u"SELECT ID FROM X WHERE W = :P OR A = :P"), 0) << LastErrorText();
    ASSERT_EQ(statement.Prepare(), 0) << LastErrorText();
    ASSERT_EQ(statement.SetParamValue(u"P", text, 20), 0) << LastErrorText();
    ASSERT_EQ(statement.Execute(), 0) << LastErrorText();
    TVazRelation* relation = catalog_->GetRelation(statement.ResultRltnIdx());
    ASSERT_NE(relation, nullptr);
    EXPECT_EQ(testing_support::RelationRows(*relation, statement.ResultIndexNo()),
              std::u16string_view(text).size() > 8 ? std::vector<SqlRow>{} : std::vector<SqlRow>{{"1001"}})
        << Utf16ToUtf8(text);
    statement.Unprepare();
  }
}

}  // namespace
}  // namespace vaz
