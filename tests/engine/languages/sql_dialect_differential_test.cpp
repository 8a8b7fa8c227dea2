// The dialect against SQLite as the reference engine, family by family.
//
// Two small generated tables (products P and a keyed table Q, rows drawn
// from a seed that is printed and taken from QUENDARIL_SQL_SEED when set)
// go into both engines. SQLite compares the text columns with our
// collation (the column type's own comparison, installed as the collation
// VAZ) and matches LIKE with our matcher, and its UPPER and LOWER know the
// Hungarian letters of the fixture, so that the two engines answer by the
// same text rules. Each family then runs tabled and generated queries on
// both, given to SQLite in its own words where the syntax differs (TOP,
// DIV, MOD, string functions, EXTRACT, ANY and ALL); the rows must be the
// same, in order where the query orders (every ORDER BY ends in a unique
// key). The last test lists the cases where this dialect answers
// otherwise than standard SQL, each with our answer.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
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

// Option bit given to the columns that may hold null. ID in both tables and Q.K do without it, and
// the generator never gives them an empty value.
constexpr uint16_t kNullable = 0x20;
// Also the upper end of the random ID limits in the generators, so some queries read all of P and
// others only a part.
constexpr int kPRows = 150;
constexpr int kQRows = 40;
// The generated families stop once this many queries have failed, since one fault tends to show up
// in many of them.
constexpr int kMaxFailuresShown = 8;

// Words with accents, mixed case, blanks and the LIKE jokers; no two differ
// by case alone, so that grouping needs no choice between equal texts.
const char* const kWords[] = {"alma",  "Barack", "ÁLOM",  "körte", "Kő",    "ab",    "a_b",   "x%y",
                              " sp ",  "éj",     "zebra", "Őz",    "Cukor", "cérna", "ürge",  "abba"};

// One query for both engines. When the second text is empty, SQLite gets the first one. Without
// the ordered flag the rows are compared as a sorted collection, so a query that orders must set
// it or its order goes untested.
struct Query {
  std::string sql;    // ours
  std::string other;  // SQLite's words when they differ
  bool ordered = false;
};

// Upper and lower case by our rule, written out here rather than taken from
// our case tables: the letters of Latin-1 only (so not the Hungarian ő and
// ű, see the differences below).
void CaseOf(sqlite3_context* context, sqlite3_value** argv, bool upper) {
  // Null gives null, as SQL functions do.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  static const std::u16string kLower = u"abcdefghijklmnopqrstuvwxyzáéíóöúü";
  // Both strings must have the same length and order, since a letter is replaced by the one at the
  // same position: é is at 27 in the first and É at 27 in the second. A letter found in neither,
  // such as ő, stays as it is.
  static const std::u16string kUpper = u"ABCDEFGHIJKLMNOPQRSTUVWXYZÁÉÍÓÖÚÜ";
  std::u16string text = testing_support::ArgText(argv[0]);
  for (char16_t& c : text) {
    const size_t at = (upper ? kLower : kUpper).find(c);
    if (at != std::u16string::npos) c = (upper ? kUpper : kLower)[at];
  }
  // The length is given in bytes, two for each UTF-16 unit. SQLITE_TRANSIENT makes SQLite copy the
  // text, which is needed because the string ends with this function.
  sqlite3_result_text16(context, text.data(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
}
// SQLite's callback has no place for the direction, so each gets a small function of its own.
void UpperOf(sqlite3_context* context, int, sqlite3_value** argv) { CaseOf(context, argv, true); }
void LowerOf(sqlite3_context* context, int, sqlite3_value** argv) { CaseOf(context, argv, false); }

// SetUp builds both tables in both engines from one random stream; then each generator below
// returns a Query, and Same runs it on both sides and compares. Data and queries draw from the
// same stream in turn, so one seed repeats the whole run, and an added or removed draw changes
// everything generated after it.
class SqlDialectAgainstSqlite : public testing_support::CatalogTest {
 protected:
  void SetUp() override {
    // The seed is set before anything is drawn, because the rows of both tables depend on it.
    seed_ = testing_support::DifferentialSeed(20261213u, "dialect differential");
    rng_.seed(seed_);
    // The tables are created before the catalog is opened below. The order of the columns is
    // fixed: the row generators, the field numbers in Fill and the SQLite table follow it.
    ASSERT_NE(session_.Create(u"P", 6,
                              {{u"ID", ctLongInt},
                               {u"A", ctLongInt, 0, kNullable},
                               {u"B", ctFloat, 2, kNullable},
                               {u"S", ctWideString, 12, kNullable},
                               {u"K", ctLongInt, 0, kNullable},
                               {u"D", ctDate, 0, kNullable}},
                              {{u"ID", u"ID", true}, {u"K", u"K"}, {u"S", u"S"}}),
              nullptr);
    ASSERT_NE(session_.Create(u"Q", 6,
                              {{u"ID", ctLongInt},
                               {u"K", ctLongInt},
                               {u"C", ctLongInt, 0, kNullable},
                               {u"T", ctWideString, 12, kNullable}},
                              {{u"ID", u"ID", true}, {u"K", u"K"}}),
              nullptr);
    OpenCatalog();
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    const TVazRltnIdx p = catalog_->TryOpenTable(u"P", u"", kAccessRights, true, false);
    ASSERT_GT(p, 0);
    // Column 4, counted from 1, is S. Its type does the comparing of texts for SQLite, so it must
    // be a string type, which the next line makes sure of.
    text_type_ = catalog_->GetRelation(p)->GetColumnDef(4)->DataType;
    ASSERT_NE(dynamic_cast<const TVazStringType*>(text_type_), nullptr);
    // This must come before CREATE TABLE, because SQLite looks up the collation as soon as a
    // column names it. The macro is needed since a fatal failure inside a helper does not leave
    // SetUp by itself.
    ASSERT_NO_FATAL_FAILURE(testing_support::InstallEngineTextRules(db_, text_type_));
    // The same name and number of arguments replace SQLite's built-in function, which by default
    // changes ASCII letters only.
    ASSERT_EQ(sqlite3_create_function(db_, "upper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, UpperOf, nullptr,
                                      nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_create_function(db_, "lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, LowerOf, nullptr,
                                      nullptr),
              SQLITE_OK);
    // Dates are kept as text of the form year-month-day, where comparing the text gives the same
    // order as comparing the dates.
    Exec("CREATE TABLE P (ID INTEGER PRIMARY KEY, A INTEGER, B REAL, S TEXT COLLATE VAZ, K INTEGER, D TEXT)");
    Exec("CREATE TABLE Q (ID INTEGER PRIMARY KEY, K INTEGER NOT NULL, C INTEGER, T TEXT COLLATE VAZ)");
    // Called once for each row. The values in braces are evaluated from left to right, so the
    // draws always come in the order of the columns.
    Fill(p, "P", kPRows, [&](int id) {
      // A year is taken as twelve months of 28 days, 336 in all, so every date made is a real one.
      // Day 365 gives the year 2023 + 1 = 2024; the 29 days left over give month 29 / 28 + 1 = 2,
      // and 365 % 28 + 1 = 2, hence 02.02.2024. The last value, 700, gives 01.02.2025.
      const int day = Int(0, 700);
      char engine_date[40];
      char iso_date[40];
      const int year = 2023 + day / 336;
      const int month = day % 336 / 28 + 1;
      const int dom = day % 28 + 1;
      // One date in two spellings: with dots for our engine, in ISO form for SQLite.
      std::snprintf(engine_date, sizeof engine_date, "%02d.%02d.%04d", dom, month, year);
      std::snprintf(iso_date, sizeof iso_date, "%04d-%02d-%02d", year, month, dom);
      // About one date in ten is null. Both texts must then be empty, as the empty value is what
      // Fill takes for null.
      const bool no_date = Int(0, 9) == 0;
      return std::vector<Cell>{{std::to_string(id), ""},         {MaybeNull(std::to_string(Int(-20, 20))), ""},
                               {MaybeNull(Quarter()), ""},       {MaybeNull(Word()), "text"},
                               {MaybeNull(std::to_string(Int(0, 24))), ""},
                               {no_date ? "" : engine_date, no_date ? "" : iso_date}};
    });
    const TVazRltnIdx q = catalog_->TryOpenTable(u"Q", u"", kAccessRights, true, false);
    ASSERT_GT(q, 0);
    // K runs to 29 here but only to 24 in P, so rows with a K from 25 to 29 have no partner. The
    // right and full outer joins need such rows to show anything special.
    Fill(q, "Q", kQRows, [&](int id) {
      return std::vector<Cell>{{std::to_string(id), ""},
                               {std::to_string(Int(0, 29)), ""},
                               {MaybeNull(std::to_string(Int(-10, 10))), ""},
                               {MaybeNull(Word()), "text"}};
    });
  }
  // When SetUp stops before SQLite was opened, the pointer is still null, which sqlite3_close
  // accepts without doing anything.
  void TearDown() override { sqlite3_close(db_); }

  // A value for us and how SQLite takes it: "text" quotes it, another
  // non-empty text is SQLite's own text of it (a date).
  struct Cell {
    // An empty value stands for null in both engines, so the tables never hold an empty text.
    std::string value;
    // Left empty for numbers, which then go into the INSERT unquoted.
    std::string sqlite;
  };

  void Exec(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
  }
  // Both ends are included. The standard leaves the method of the distribution to the library, so
  // a seed repeats a run only with the same standard library.
  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  // Multiples of 0.25 from -15 to 15: a draw of -37 gives "-9.25". Quarters are exact in binary,
  // so sums and products agree in both engines without a tolerance.
  std::string Quarter() {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", Int(-60, 60) / 4.0);
    return buffer;
  }
  std::string Word() { return kWords[Int(0, static_cast<int>(std::size(kWords)) - 1)]; }
  // The value has been drawn by the caller before this decides, so a null uses up as many random
  // numbers as a value does. One in ten becomes null.
  std::string MaybeNull(std::string value) { return Int(0, 9) == 0 ? std::string() : value; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    // The list must not be empty, as the upper end would be -1. The result refers into the list
    // that was passed.
    return items[static_cast<size_t>(Int(0, static_cast<int>(items.size()) - 1))];
  }
  // Returns a copy, because the vector built here is gone when the call ends.
  std::string Pick(std::initializer_list<const char*> items) { return Pick(std::vector<std::string>(items.begin(), items.end())); }

  // Puts the same rows into both engines, one after the other, so that a failure names the first
  // row that went wrong. IDs run from 1 to count.
  template <typename F>
  void Fill(TVazRltnIdx idx, const std::string& table, int count, F&& make_row) {
    TVazAccessor* accessor = catalog_->GetAccessor(idx);
    // A single transaction spares SQLite a commit for each row.
    Exec("BEGIN");
    for (int id = 1; id <= count; ++id) {
      const std::vector<Cell> row = make_row(id);
      // The order is fixed: Append begins the new record, the fields are set, and Post writes it.
      ASSERT_GE(accessor->Append(), 0);
      std::string values;
      for (size_t f = 0; f < row.size(); ++f) {
        const bool is_null = row[f].value.empty();
        // Fields are numbered from 1 while the row starts at 0. The flag tells null apart from a
        // value.
        ASSERT_GE(accessor->SetAsStringW(static_cast<int16_t>(f + 1), Utf8ToUtf16(row[f].value), is_null), 0);
        if (f > 0) values += ",";
        // Three spellings for SQLite: NULL, a bare number, or quoted text. The quoted text is not
        // escaped, so the words of the fixture must not hold an apostrophe.
        if (is_null)
          values += "NULL";
        else if (row[f].sqlite.empty())
          values += row[f].value;
        else
          values += "'" + (row[f].sqlite == "text" ? row[f].value : row[f].sqlite) + "'";
      }
      ASSERT_GE(accessor->Post(), 0) << LastErrorText();
      Exec("INSERT INTO " + table + " VALUES (" + values + ")");
    }
    Exec("COMMIT");
  }

  // Our rows, or one row "error <code>" when the statement fails.
  std::vector<SqlRow> EngineRows(const std::string& sql) { return testing_support::EngineRowsOrError(*catalog_, sql); }

  // True when both engines give the same rows.
  bool Same(const Query& query) {
    // A failing statement of ours comes back as a row with its error code, so it cannot pass for
    // an empty result.
    std::vector<SqlRow> expected = testing_support::SqliteRows(db_, query.other.empty() ? query.sql : query.other);
    std::vector<SqlRow> actual = EngineRows(query.sql);
    // SQL promises no order without ORDER BY, so both sides are sorted first. Duplicates stay, and
    // a row given twice by one engine only is still noticed.
    if (!query.ordered) {
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
    }
    // The seed and both texts are enough to repeat the case by hand. The return value lets the
    // caller count failures as well.
    EXPECT_EQ(actual, expected) << "seed " << seed_ << ": " << query.sql
                                << (query.other.empty() ? "" : "\n  SQLite: " + query.other);
    return actual == expected;
  }

  // ---- pieces of generated queries ----------------------------------------------------------

  std::string Number() { return std::to_string(Int(-15, 15)); }
  std::string Literal() { return "'" + Word() + "'"; }
  // An integer expression over P's columns (prefix t).
  std::string IntExpression(const std::string& t) {
    // With the prefix "P." case 2 gives, for example, "(P.A + P.K) * 2"; the empty prefix suits
    // queries on one table. A null in either column makes the whole expression null.
    switch (Int(0, 5)) {
      case 0:
        return t + "A";
      case 1:
        // The blank before the number is needed: with -7 it gives "A - -7", while two minus signs
        // in a row would begin a comment.
        return t + "A " + Pick({"+", "-", "*"}) + " " + Number();
      case 2:
        return "(" + t + "A " + Pick({"+", "-"}) + " " + t + "K) * " + std::to_string(Int(1, 3));
      case 3:
        return "-" + t + "A";
      case 4:
        return "-(" + t + "K - " + Number() + ")";
      default:
        return t + "K * " + t + "A";
    }
  }
  std::string FloatExpression(const std::string& t) {
    // B holds quarters and A whole numbers up to 20, so all four forms stay exact and can be
    // compared for equality.
    switch (Int(0, 3)) {
      case 0:
        return t + "B";
      case 1:
        return t + "B " + Pick({"+", "-", "*"}) + " " + Number();
      case 2:
        return t + "B * " + t + "A";
      default:
        return "-" + t + "B + 0.5";
    }
  }
  std::string Predicate(const std::string& t) {
    switch (Int(0, 9)) {
      case 0:
        return IntExpression(t) + " " + Pick({"=", "<>", "<", "<=", ">", ">="}) + " " + Number();
      case 1:
        return FloatExpression(t) + " " + Pick({"<", ">=", "<>"}) + " " + Quarter();
      case 2:
        // The lower bound is at most 0 and the upper at least 0, so this range is never turned
        // round. The BETWEEN on words below may be, and then selects nothing in either engine.
        return t + "A BETWEEN " + std::to_string(Int(-20, 0)) + " AND " + std::to_string(Int(0, 20));
      case 3:
        return t + "K IN (" + std::to_string(Int(0, 24)) + ", " + std::to_string(Int(0, 24)) + ", " +
               std::to_string(Int(0, 24)) + ")";
      case 4:
        return t + Pick({"A", "B", "S", "K", "D"}) + Pick({" IS NULL", " IS NOT NULL"});
      case 5:
        return t + "S " + Pick({"=", "<>", "<", "<=", ">", ">="}) + " " + Literal();
      case 6:
        // For a null A the comparison is unknown and NOT leaves it so; the row must not appear.
        return "NOT (" + t + "A " + Pick({"<", ">="}) + " " + Number() + ")";
      case 7:
        return t + "S BETWEEN " + Literal() + " AND " + Literal();
      case 8:
        // Tests a minus sign at the very start of a condition.
        return "-" + t + Pick({"K", "A"}) + " " + Pick({"=", "<", ">=", "<>"}) + " " + std::to_string(Int(-24, 5));
      default:
        return t + "K " + Pick({"<", ">"}) + " " + std::to_string(Int(0, 24));
    }
  }
  // Joins one to three predicates, putting what is there into brackets before each addition: p1
  // becomes "(p1) AND p2" and then "((p1) AND p2) OR p3". The reading is thus fixed by the
  // brackets and not by the precedence of AND over OR.
  std::string Condition(const std::string& t) {
    std::string condition = Predicate(t);
    for (int more = Int(0, 2); more > 0; --more)
      condition = "(" + condition + ") " + Pick({"AND", "OR"}) + " " + Predicate(t);
    return condition;
  }
  std::string Pattern() {
    // Holds each position of the jokers, accented letters in both cases, and the two extremes: "%"
    // fits every text that is not null, "__" those of exactly two letters.
    return Pick({"a%", "A%", "%a", "%b%", "k_r%", "_b", "%ő%", "Ő%", "á%", "%z%", "c%na", "__", "%", "%a%a%",
                 "x%", "ab%", "%e"});
  }

  // ---- the families ---------------------------------------------------------------------------

  Query Projection() {
    const std::string id = "ID <= " + std::to_string(Int(20, kPRows));
    switch (Int(0, 5)) {
      case 0:
        return {"SELECT ID, " + IntExpression("") + ", " + FloatExpression("") + " FROM P WHERE " + id, "", false};
      case 1: {
        // Starts at 1, since dividing by zero is an error here.
        const std::string d = std::to_string(Int(1, 7));
        // Our quotient of two integers is a float, so SQLite is made to divide as a float by the
        // factor 1.0. B is a float already and needs no change.
        return {"SELECT ID, A / " + d + ", B / " + d + " FROM P WHERE " + id,
                "SELECT ID, A * 1.0 / " + d + ", B / " + d + " FROM P WHERE " + id, false};
      }
      case 2: {
        const std::string d = Pick({"3", "-4", "7"});
        // Both pairs of operators cut towards zero, so -7 by 3 gives -2 with the remainder -1. The
        // divisor -4 tests the sign rule from the other side.
        return {"SELECT ID, A DIV " + d + ", A MOD " + d + " FROM P WHERE " + id,
                "SELECT ID, A / " + d + ", A % " + d + " FROM P WHERE " + id, false};
      }
      case 3:
        return {"SELECT ID, -A AS N, -(B) AS M, +K FROM P WHERE " + id, "", false};
      case 4:
        return {"SELECT P.ID, P.A * 2 - P.K, P.B + P.A FROM P WHERE P." + id, "", false};
      default:
        // Constants only: brackets against precedence, a negative result, and a float times an
        // integer.
        return {"SELECT ID, 1 + 2 * 3, (1 + 2) * 3, 7 - 10, 2.5 * 4 FROM P WHERE ID = " + std::to_string(Int(1, 9)), "",
                false};
    }
  }
  Query Predicates() { return {"SELECT ID, A, S FROM P WHERE " + Condition(""), "", false}; }
  Query Like() {
    const std::string p = Pattern();
    switch (Int(0, 3)) {
      case 0:
        return {"SELECT ID, S FROM P WHERE S LIKE '" + p + "'", "", false};
      case 1:
        // Null texts are left out because LIKE is false for them here and unknown in SQLite; under
        // NOT the two would differ.
        return {"SELECT ID FROM P WHERE S IS NOT NULL AND NOT (S LIKE '" + p + "')", "", false};
      case 2:
        return {"SELECT ID, T FROM Q WHERE T LIKE '" + p + "' OR C > " + Number(), "", false};
      default:
        // The doubled backslash in C++ is one in the query. Escaped, the underscore means itself,
        // so of the fixture's words only "a_b" fits, and neither "ab" nor "alma" does.
        return {"SELECT ID FROM P WHERE S LIKE 'a\\_%' ESCAPE '\\'",
                "SELECT ID FROM P WHERE S LIKE 'a\\_%' ESCAPE '\\'", false};
    }
  }
  Query Joins() {
    const std::string limit = "P.ID <= " + std::to_string(Int(30, kPRows));
    switch (Int(0, 7)) {
      case 0:
        return {"SELECT P.ID, Q.ID, Q.C FROM P INNER JOIN Q ON P.K = Q.K WHERE " + Condition("P."), "", false};
      case 1:
        return {"SELECT P.ID, Q.ID, Q.C + 1 FROM P LEFT OUTER JOIN Q ON P.K = Q.K WHERE " + limit, "", false};
      case 2:
        // The limit belongs to the ON condition. In WHERE it would remove the rows of Q without a
        // partner, which are the point of a right join.
        return {"SELECT Q.ID, P.ID, P.A * 2 FROM P RIGHT OUTER JOIN Q ON P.K = Q.K AND " + limit, "", false};
      case 3:
        // Keeps just the rows without a partner on either side, including those of P whose K is
        // null, since null equals nothing.
        return {"SELECT P.ID, Q.ID FROM P FULL OUTER JOIN Q ON P.K = Q.K WHERE P.ID IS NULL OR Q.ID IS NULL", "",
                false};
      case 4:
        return {"SELECT P.ID FROM P LEFT OUTER JOIN Q ON P.K = Q.K WHERE Q.K IS NULL", "", false};
      case 5:
        // A row of P without a partner counts 0 for COUNT(Q.ID) and 1 for COUNT(*), so the two
        // columns tell whether the filled-in nulls are counted correctly.
        return {"SELECT P.K, COUNT(Q.ID), COUNT(*) FROM P LEFT OUTER JOIN Q ON P.K = Q.K WHERE " + limit +
                    " GROUP BY P.K",
                "", false};
      case 6:
        return {"SELECT P.ID, Q.ID FROM P, Q WHERE P.K = Q.K AND Q.C " + Pick({"<", ">"}) + " " + Number() +
                    " AND " + limit,
                "", false};
      default:
        // P joined with itself under two names. The comparison of the IDs gives each pair once and
        // keeps a row from meeting itself.
        return {"SELECT X.ID, Y.ID FROM P X INNER JOIN P Y ON X.K = Y.K AND X.ID < Y.ID WHERE X.ID <= " +
                    std::to_string(Int(10, 40)),
                "", false};
    }
  }
  Query Grouping() {
    const std::string where = " WHERE " + Condition("");
    switch (Int(0, 4)) {
      case 0:
        // Rows with a null K form one group of their own, and COUNT(A) leaves out null values that
        // COUNT(*) includes.
        return {"SELECT K, COUNT(*), COUNT(A), SUM(A), MIN(B), MAX(B) FROM P" + where + " GROUP BY K" +
                    Pick({"", " HAVING COUNT(*) > 2", " HAVING SUM(A) > 0", " HAVING MAX(A) < 10"}),
                "", false};
      case 1:
        return {"SELECT S, COUNT(*), MIN(ID), AVG(A) FROM P GROUP BY S" + Pick({"", " HAVING COUNT(*) >= 10"}), "",
                false};
      case 2:
        // Without GROUP BY there is one row even when the condition selects nothing; the counts
        // are then 0 and the other values null.
        return {"SELECT COUNT(*), SUM(B), MIN(S), MAX(S), AVG(B), COUNT(K) FROM P" + where, "", false};
      case 3:
        return {"SELECT K, S, COUNT(*) FROM P WHERE K < " + std::to_string(Int(3, 24)) + " GROUP BY K, S", "", false};
      default:
        return {"SELECT Q.K, SUM(Q.C), MAX(Q.T) FROM Q GROUP BY Q.K HAVING MIN(Q.C) " + Pick({"<", ">"}) + " " +
                    Number(),
                "", false};
    }
  }
  Query Distinct() {
    const std::string column = Pick({"A", "S", "K", "B", "K, S", "A, K"});
    // Nulls count as equal to each other for DISTINCT, in one column as well as in a pair.
    return {"SELECT DISTINCT " + column + " FROM P WHERE " + Condition(""), "", false};
  }
  Query Ordering() {
    // Sort keys are columns of the result (see the differences below).
    const std::string key = Pick({"A", "S", "B", "K", "A DESC", "S DESC", "K, S", "S, A DESC", "B DESC", "3 DESC"});
    const std::string top = std::to_string(Int(1, 20));
    // Shared by both spellings, because the condition is random and must be drawn only once.
    const std::string base = "ID, A, S, K, B FROM P WHERE " + Condition("") + " ORDER BY " + key + ", ID";
    if (Int(0, 1) == 0) return {"SELECT " + base, "", true};
    return {"SELECT TOP " + top + " " + base, "SELECT " + base + " LIMIT " + top, true};
  }
  Query CaseAndCast() {
    switch (Int(0, 5)) {
      case 0:
        // When A is null neither comparison holds, so the row falls to ELSE and gives 'pos'. The
        // word 'null' here is plain text for the value 0.
        return {"SELECT ID, CASE WHEN A < 0 THEN 'neg' WHEN A = 0 THEN 'null' ELSE 'pos' END FROM P", "", false};
      case 1:
        // Has no ELSE, so a K other than 1 or 2 gives null.
        return {"SELECT ID, CASE K WHEN 1 THEN 'egy' WHEN 2 THEN 'ketto' END FROM P WHERE K < 5", "", false};
      case 2:
        // The result of the CASE is used in arithmetic: a null S gives -1 + 1 = 0, otherwise the
        // value is A + 1.
        return {"SELECT ID, CASE WHEN S IS NULL THEN -1 ELSE A END + 1 FROM P", "", false};
      case 3: {
        // Drawn once and put into both texts; calling the generator in each would compare two
        // different conditions.
        const std::string where = Condition("");
        return {"SELECT ID, CAST(A AS FLOAT) / 4, CAST(K AS SMALLINT) FROM P WHERE " + where,
                "SELECT ID, CAST(A AS REAL) / 4, CAST(K AS INTEGER) FROM P WHERE " + where, false};
      }
      case 4:
        return {"SELECT ID, CAST(A AS VARCHAR(10)) FROM P WHERE A IS NOT NULL",
                "SELECT ID, CAST(A AS TEXT) FROM P WHERE A IS NOT NULL", false};
      default:
        return {"SELECT ID FROM P WHERE CASE WHEN B > 0 THEN A ELSE -A END > " + Number(), "", false};
    }
  }
  Query Functions() {
    switch (Int(0, 9)) {
      case 0:
        return {"SELECT ID, UPPER(S), LOWER(S) FROM P", "", false};
      case 1: {
        // Starts at 1, because a start below 1 is one of the known differences at the end.
        const std::string from = std::to_string(Int(1, 3));
        const std::string count = std::to_string(Int(1, 3));
        return {"SELECT ID, SUBSTRING(S FROM " + from + " FOR " + count + ") FROM P WHERE S IS NOT NULL",
                "SELECT ID, substr(S, " + from + ", " + count + ") FROM P WHERE S IS NOT NULL", false};
      }
      case 2:
        return {"SELECT ID, CHAR_LENGTH(S), LEN(S) FROM P", "SELECT ID, length(S), length(S) FROM P", false};
      case 3:
        // Only words holding a blank are selected, such as " sp ", where the three functions give
        // three different results.
        return {"SELECT ID, TRIM(BOTH ' ' FROM S), LTRIM(S), RTRIM(S) FROM P WHERE S LIKE '% %'",
                "SELECT ID, trim(S), ltrim(S), rtrim(S) FROM P WHERE S LIKE '% %'", false};
      case 4:
        return {"SELECT ID, EXCHANGE(S, 'a', 'o'), S + '!' FROM P WHERE S IS NOT NULL",
                "SELECT ID, replace(S, 'a', 'o'), S || '!' FROM P WHERE S IS NOT NULL", false};
      case 5:
        // INT cuts towards zero and stays a float, hence the factor 1.0, and FRAC keeps the sign:
        // -2.25 gives -2 and -0.25.
        return {"SELECT ID, ABS(B), INT(B), FRAC(B) FROM P",
                "SELECT ID, abs(B), CAST(B AS INTEGER) * 1.0, B - CAST(B AS INTEGER) FROM P", false};
      case 6:
        // SQLite's side is built from CAST, which cuts towards zero. For 2.25 that is 2, so the
        // ceiling adds 1 and the floor keeps it; for -2.25 it is -2, which the ceiling keeps and
        // the floor lowers to -3. Whole numbers pass unchanged.
        return {"SELECT ID, CEILING(B), FLOOR(B) FROM P",
                "SELECT ID, CASE WHEN B = CAST(B AS INTEGER) OR B < 0 THEN CAST(B AS INTEGER) ELSE CAST(B AS INTEGER) + "
                "1 END, CASE WHEN B = CAST(B AS INTEGER) OR B > 0 THEN CAST(B AS INTEGER) ELSE CAST(B AS INTEGER) - 1 "
                "END FROM P",
                false};
      case 7:
        return {"SELECT ID, EXTRACT(YEAR FROM D), EXTRACT(MONTH FROM D), EXTRACT(DAY FROM D) FROM P",
                "SELECT ID, CAST(strftime('%Y', D) AS INTEGER), CAST(strftime('%m', D) AS INTEGER), "
                "CAST(strftime('%d', D) AS INTEGER) FROM P",
                false};
      case 8: {
        // Always the first of a month in 2024, a date that rows of P can hold, so "=" may find
        // something too.
        const int month = Int(1, 12);
        char engine[40];
        char iso[40];
        std::snprintf(engine, sizeof engine, "01.%02d.2024", month);
        std::snprintf(iso, sizeof iso, "2024-%02d-01", month);
        const std::string op = Pick({"<", ">=", "="});
        // Our query gives the same day twice, once with dots and once as a DATE literal. With OR
        // between them, a literal that selected too much would add rows.
        return {"SELECT ID FROM P WHERE D " + op + " " + engine + " OR D " + op + " DATE '" + iso + "'",
                "SELECT ID FROM P WHERE D " + op + " '" + iso + "'", false};
      }
      default: {
        // A function's value keeps the column's collation with us; SQLite is told so.
        const std::string op = Pick({"<", ">", "="});
        const std::string literal = Literal();
        return {"SELECT ID, UPPER(S) FROM P WHERE UPPER(S) " + op + " UPPER(" + literal + ")",
                "SELECT ID, UPPER(S) FROM P WHERE UPPER(S) COLLATE VAZ " + op + " UPPER(" + literal + ")", false};
      }
    }
  }
  Query SubQueries() {
    const std::string limit = "P.ID <= " + std::to_string(Int(30, kPRows));
    switch (Int(0, 5)) {
      case 0:
        // Q.K is never null, and null values of P.K are left out, so NOT IN has no unknown cases
        // to decide.
        return {"SELECT P.ID FROM P WHERE " + limit + " AND P.K IS NOT NULL AND P.K " + Pick({"IN", "NOT IN"}) +
                    " (SELECT K FROM Q WHERE C " + Pick({"<", ">"}) + " " + Number() + ")",
                "", false};
      case 1:
        // The sub-query refers to the row outside in both comparisons and so depends on each row
        // of P. A null in P.A or Q.C makes EXISTS false and NOT EXISTS true.
        return {"SELECT P.ID FROM P WHERE " + limit + " AND " + Pick({"", "NOT "}) +
                    "EXISTS (SELECT * FROM Q WHERE Q.K = P.K AND Q.C " + Pick({"<", ">"}) + " P.A)",
                "", false};
      case 2: {
        const std::string op = Pick({"=", "<>", "<", "<=", ">", ">="});
        // The rows of the sub-query, shared by both spellings. Nulls in C are excluded, because
        // the rewriting with EXISTS would treat an unknown comparison differently.
        const std::string rows = "FROM Q WHERE C IS NOT NULL AND K = " + std::to_string(Int(0, 29));
        const std::string outer = "SELECT ID FROM P WHERE A IS NOT NULL AND ";
        // ALL becomes "no row that fails the comparison", which is true when Q has no row with
        // that K. ANY and SOME become "some row that meets it", false in that case.
        if (Int(0, 1) == 0)
          return {outer + "A " + op + " ALL (SELECT C " + rows + ")",
                  outer + "NOT EXISTS (SELECT 1 " + rows + " AND NOT (P.A " + op + " C))", false};
        return {outer + "A " + op + " " + Pick({"ANY", "SOME"}) + " (SELECT C " + rows + ")",
                outer + "EXISTS (SELECT 1 " + rows + " AND P.A " + op + " C)", false};
      }
      case 3: {
        // A single value compared through ANY (see the differences below).
        const std::string op = Pick({"<", ">", "="});
        // Always one row. It holds null when no row of Q has that K, and the comparison then
        // selects nothing.
        const std::string max = "(SELECT MAX(C) FROM Q WHERE K = " + std::to_string(Int(0, 29)) + ")";
        return {"SELECT ID FROM P WHERE A IS NOT NULL AND A " + op + " ANY " + max,
                "SELECT ID FROM P WHERE A IS NOT NULL AND A " + op + " " + max, false};
      }
      case 4:
        // Here ANY depends on the outer row, and the null values of P.A inside the sub-query can
        // never make the comparison true.
        return {"SELECT Q.ID FROM Q WHERE Q.C IS NOT NULL AND Q.C > ANY (SELECT A FROM P WHERE P.K = Q.K)",
                "SELECT Q.ID FROM Q WHERE Q.C IS NOT NULL AND EXISTS (SELECT 1 FROM P WHERE P.K = Q.K AND Q.C > P.A)",
                false};
      default:
        return {"SELECT P.ID, P.S FROM P WHERE P.S IN (SELECT T FROM Q WHERE T IS NOT NULL) AND " + limit, "", false};
    }
  }
  Query SetOperations() {
    // UNION ALL alone keeps duplicates; the other three compare whole rows and give each one once.
    // Nulls count as equal there.
    const std::string op = Pick({"UNION", "UNION ALL", "EXCEPT", "INTERSECT"});
    switch (Int(0, 2)) {
      case 0:
        return {"SELECT K FROM P WHERE " + Condition("") + " " + op + " SELECT K FROM Q WHERE C > " + Number(), "",
                false};
      case 1:
        return {"SELECT S FROM P WHERE " + Condition("") + " " + op + " SELECT T FROM Q", "", false};
      default:
        // Both sides read the same table, so rows often fall into both and EXCEPT and INTERSECT
        // have something to decide.
        return {"SELECT ID, A FROM P WHERE A < " + Number() + " " + op + " SELECT ID, A FROM P WHERE K < " +
                    std::to_string(Int(0, 24)),
                "", false};
    }
  }

  // Kept after seeding so that each failure message can name it.
  uint32_t seed_ = 0;
  std::mt19937 rng_;
  // Null until SetUp has opened the database, which TearDown relies on.
  sqlite3* db_ = nullptr;
  // Borrowed from the column definition in the open catalog; the fixture does not free it.
  const TVazDataType* text_type_ = nullptr;
};

// How the same query may be written: case of keywords and names, quoted and
// bracketed names, comments, line breaks, literal forms, aliases.
const std::vector<Query> kLexicalForms = {
    {"select id, a from p where k = 3", "SELECT ID, A FROM P WHERE K = 3", false},
    {"SeLeCt \"ID\", [A] FROM \"P\" WHERE [K] = 3", "SELECT ID, A FROM P WHERE K = 3", false},
    {"SELECT $ID, $A FROM P WHERE $K = 3", "SELECT ID, A FROM P WHERE K = 3", false},
    {"SELECT ID -- the key\n, A /* and A */ FROM P\nWHERE\tK = 3 // done", "SELECT ID, A FROM P WHERE K = 3", false},
    {"SELECT ID FROM P WHERE S = 'a''b' OR S = 'alma'", "", false},
    {"SELECT ID, S || '!' FROM P WHERE S IS NOT NULL AND K = 3", "", false},
    {"SELECT ID, A % 4 FROM P WHERE K = 3 AND A != 2", "SELECT ID, A % 4 FROM P WHERE K = 3 AND A <> 2", false},
    {"SELECT ID, 1.5E1, 2E0 + A, 0.25 FROM P WHERE ID < 5", "SELECT ID, 15.0, 2.0 + A, 0.25 FROM P WHERE ID < 5",
     false},
    {"SELECT X.ID AS Kulcs, X.A Ertek FROM P AS X WHERE X.K = 3", "SELECT ID, A FROM P WHERE K = 3", false},
    {"SELECT x.id FROM p x WHERE x.k = 3 ORDER BY X.ID", "SELECT ID FROM P WHERE K = 3 ORDER BY ID", true},
    {"SELECT ID FROM P WHERE ((((A)))) > ((-(2)))", "SELECT ID FROM P WHERE A > -2", false},
    {"SELECT ID FROM P WHERE NOT (NOT (K = 3))", "SELECT ID FROM P WHERE K = 3", false},
    {"SELECT ID FROM P WHERE TRUE = TRUE AND K = 3", "SELECT ID FROM P WHERE K = 3", false},
    {"SELECT ID, K FROM P WHERE K = 3 ORDER BY 2, 1", "SELECT ID, K FROM P WHERE K = 3 ORDER BY 2, 1", true},
    {"SELECT ID FROM P WHERE A = +3 OR A = - 3", "SELECT ID FROM P WHERE A = 3 OR A = -3", false},
    {"SELECT * FROM Q WHERE C > 5", "", false},
    {"SELECT Q.* FROM Q WHERE K = 7", "", false},
    {"SELECT ID FROM P WHERE S = 'ÁLOM' OR S = 'Őz'", "", false},
    {"SELECT ID FROM P WHERE S IN ('alma', 'Kő', 'éj')", "", false},
    {"SELECT ID FROM P WHERE D = 15.03.2023", "SELECT ID FROM P WHERE D = '2023-03-15'", false},
    {"SELECT ID FROM P WHERE K<>3 AND(A<2)", "SELECT ID FROM P WHERE K <> 3 AND A < 2", false},
    {"  SELECT ID FROM P WHERE K = 3  ", "SELECT ID FROM P WHERE K = 3", false},
};

TEST_F(SqlDialectAgainstSqlite, EveryFamilyGivesTheSameRows) {
  // A generator with the number of queries to draw from it. Each call of make draws a new one.
  struct Family {
    const char* name;
    int count;
    std::function<Query()> make;
  };
  // The order and the counts matter for a given seed: all families draw from one stream, so
  // changing either alters the queries of the families that follow.
  const std::vector<Family> families = {
      {"projections and arithmetic", 30, [this] { return Projection(); }},
      {"predicates", 40, [this] { return Predicates(); }},
      {"LIKE", 25, [this] { return Like(); }},
      {"joins", 35, [this] { return Joins(); }},
      {"aggregates, GROUP BY and HAVING", 30, [this] { return Grouping(); }},
      {"DISTINCT", 15, [this] { return Distinct(); }},
      {"ORDER BY and TOP", 30, [this] { return Ordering(); }},
      {"CASE and CAST", 20, [this] { return CaseAndCast(); }},
      {"string, number and date functions", 35, [this] { return Functions(); }},
      {"sub-queries", 30, [this] { return SubQueries(); }},
      {"set operations", 20, [this] { return SetOperations(); }},
  };
  int failures = 0;
  int total = 0;
  for (const Family& family : families) {
    // The limit holds for all families together. Once it is reached, the later ones run no query
    // at all.
    for (int n = 0; n < family.count && failures < kMaxFailuresShown; ++n)
      if (!Same(family.make())) ++failures;
    std::printf("family %s: %d queries\n", family.name, family.count);
    total += family.count;
  }
  // Written by hand and not random, so these run in full whatever the count of failures.
  for (const Query& query : kLexicalForms)
    if (!Same(query)) ++failures;
  std::printf("family lexical forms: %zu queries\n", kLexicalForms.size());
  total += static_cast<int>(kLexicalForms.size());
  std::printf("queries in all: %d\n", total);
  // Same has already reported each mismatch in detail; this one line gives the total.
  EXPECT_EQ(failures, 0);
}


// Where this dialect answers otherwise than standard SQL: our answer (the
// rows, or a query of ours whose rows it must equal) and the reference
// engine's other answer, so that each case stays a known difference.
struct Difference {
  // Used as a trace message, so a failure names the rule concerned.
  const char* what;
  std::string sql;
  std::vector<SqlRow> ours;  // used when ours_as is empty
  // For answers that depend on the random rows and cannot be written down, such as the number of
  // null texts in P.
  std::string ours_as;
  std::string sqlite_sql;    // empty: the same text
  // What SQLite must answer, empty when it gives no rows.
  std::vector<SqlRow> standard;
};

TEST_F(SqlDialectAgainstSqlite, DocumentedDifferencesFromStandardSql) {
  // Most texts select ID = 1 so that expressions of constants give a single row. Values are
  // compared as text, and a float carries nine decimals: 7 / 2 is "3.500000000e+00" with us and
  // "3" in SQLite. ROUND(0.125, 2) shows the tie rule: the even neighbour 0.12 with us, 0.13
  // there.
  const std::vector<Difference> differences = {
      {"the quotient of two integers is a float", "SELECT 7 / 2, -7 / 2 FROM P WHERE ID = 1",
       {{"3.500000000e+00", "-3.500000000e+00"}}, "", "", {{"3", "-3"}}},
      {"dividing by zero in a condition fails with error 178", "SELECT ID FROM P WHERE ID / 0 > 0",
       {{"error 178"}}, "", "", {}},
      {"a sort item must be a column of the result (error 50)", "SELECT ID FROM P WHERE ID <= 2 ORDER BY A",
       {{"error 50"}}, "", "SELECT ID FROM P WHERE ID <= 2 ORDER BY A, ID LIMIT 0", {}},
      {"one NOT per condition factor (error 56)", "SELECT ID FROM P WHERE NOT NOT ID = 1", {{"error 56"}}, "", "",
       {{"1"}}},
      {"a Boolean literal alone is no condition (error 56)", "SELECT ID FROM P WHERE TRUE AND ID = 1", {{"error 56"}},
       "", "", {{"1"}}},
      {"a sub-query is compared only through ANY, SOME or ALL (error 56)",
       "SELECT ID FROM P WHERE ID = (SELECT MIN(ID) FROM Q)", {{"error 56"}}, "", "", {{"1"}}},
      {"a number may not run into a name (error 45)", "SELECT ID FROM P WHERE ID = 1AND ID = 1", {{"error 45"}}, "",
       "SELECT ID FROM P WHERE ID = 1 AND ID = 1", {{"1"}}},
      {"an unquoted date is written with dots; 2024-03-01 is an error (45)", "SELECT ID FROM P WHERE D > 2024-03-01",
       {{"error 45"}}, "", "SELECT ID FROM P WHERE ID = 0", {}},
      {"LIKE is false (not unknown) for a null text, so NOT LIKE holds",
       "SELECT COUNT(*) FROM P WHERE S IS NULL AND NOT (S LIKE 'a%')", {}, "SELECT COUNT(*) FROM P WHERE S IS NULL",
       "", {{"0"}}},
      {"UPPER and LOWER change the letters of Latin-1 only: o and u with double acute keep their case",
       "SELECT UPPER('kőfűrész'), LOWER('ŐSZ') FROM P WHERE ID = 1", {{"KőFűRÉSZ", "Ősz"}}, "",
       "SELECT 'KŐFŰRÉSZ', 'ősz'", {{"KŐFŰRÉSZ", "ősz"}}},
      {"CAST of a float to an integer rounds, halves to even",
       "SELECT CAST(2.5 AS INTEGER), CAST(2.7 AS INTEGER), CAST(-3.5 AS INTEGER) FROM P WHERE ID = 1",
       {{"2", "3", "-4"}}, "", "", {{"2", "2", "-3"}}},
      {"a NULL literal in an IN list is refused (error 52)", "SELECT COUNT(*) FROM P WHERE ID NOT IN (1, NULL)",
       {{"error 52"}}, "", "", {{"0"}}},
      {"a NULL literal as a bound of BETWEEN is refused (error 44)",
       "SELECT COUNT(*) FROM P WHERE ID BETWEEN NULL AND 1000", {{"error 44"}}, "", "", {{"0"}}},
      {"ROUND rounds halves to even", "SELECT ROUND(2.5, 0), ROUND(0.125, 2), ROUND(-3.5, 0) FROM P WHERE ID = 1",
       {{"2", "1.200000000e-01", "-4"}}, "", "SELECT round(2.5, 0), round(0.125, 2), round(-3.5, 0)",
       {{"3", "1.300000000e-01", "-4"}}},
      {"SUBSTRING from a start below 1 is empty",
       "SELECT SUBSTRING('abc' FROM 0 FOR 2), SUBSTRING('abc' FROM -1) FROM P WHERE ID = 1", {{"", ""}}, "",
       "SELECT substr('abc', 0, 2), substr('abc', -1)", {{"a", "c"}}},
      {"TOP 0 is no TOP", "SELECT TOP 0 ID FROM P WHERE ID <= 2 ORDER BY ID", {{"1"}, {"2"}}, "",
       "SELECT ID FROM P WHERE ID <= 2 ORDER BY ID LIMIT 0", {}},
      {"a text compares only with a text: with a number it is refused (error 44)",
       "SELECT ID FROM P WHERE S = 5", {{"error 44"}}, "", "", {}},
      {"a sub-query is no value of the select list (error 56)", "SELECT ID, (SELECT 7 FROM Q) FROM P WHERE ID = 1",
       {{"error 56"}}, "", "SELECT ID, (SELECT 7) FROM P WHERE ID = 1", {{"1", "7"}}},
  };
  for (const Difference& d : differences) {
    SCOPED_TRACE(d.what);
    SCOPED_TRACE(d.sql);
    // Takes the listed rows, or runs the other query on our engine to get them.
    const std::vector<SqlRow> ours = d.ours_as.empty() ? d.ours : EngineRows(d.ours_as);
    EXPECT_EQ(EngineRows(d.sql), ours);
    const std::vector<SqlRow> standard = testing_support::SqliteRows(db_, d.sqlite_sql.empty() ? d.sql : d.sqlite_sql);
    // The answer of SQLite is pinned too, so that a change on that side is noticed and not
    // mistaken for one of ours.
    EXPECT_EQ(standard, d.standard);
    // Guards the list itself: an entry whose two answers are equal is no difference and must not
    // stay here.
    EXPECT_NE(standard, ours);
    std::printf("difference: %s\n", d.what);
  }
}

}  // namespace
}  // namespace vaz
