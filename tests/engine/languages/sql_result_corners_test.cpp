// Results in the corners of the dialect, over a product table whose key and
// quantity columns are NOT NULL and a category table with a NOT NULL key:
// the filled-in side of outer joins inside expressions, the sign of a bare
// column, names matched without regard to case, integer division by zero,
// timestamp literals inside expressions and the text of ANY/ALL.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/sql_statement.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/engine/languages/sql_write_test_support.h"

namespace vaz {
namespace {

constexpr uint16_t kNullable = 0x20;

class SqlResultCorners : public testing_support::CatalogTest {
 protected:
  void SetUp() override {
    ASSERT_NE(session_.Create(u"T_Termek", 6,
                              {{u"CIKKSZ", ctLongInt},
                               {u"MEGNEV", ctWideString, 20, kNullable},
                               {u"DB", ctLongInt},
                               {u"KAT", ctLongInt, 0, kNullable}},
                              {{u"CIKKSZ", u"CIKKSZ", true}, {u"KAT", u"KAT"}}),
              nullptr)
        << session_.LastError();
    ASSERT_NE(session_.Create(u"T_Kat", 6, {{u"KATID", ctLongInt}, {u"NEV", ctWideString, 20}},
                              {{u"KATID", u"KATID", true}}),
              nullptr)
        << session_.LastError();
    OpenCatalog();
    Fill(u"T_Termek", {{u"1", u"alma", u"5", u"12"},
                       {u"2", u"Körte", u"0", u"12"},
                       {u"3", u"szilva", u"7", u"3"},
                       {u"4", u"barack", u"2", u""},
                       {u"5", u"dió", u"9", u"7"}});
    Fill(u"T_Kat", {{u"3", u"gyümölcs"}, {u"7", u"mag"}, {u"9", u"üres"}});
  }

  void Fill(const std::u16string& table, const std::vector<std::vector<std::u16string>>& rows) {
    const TVazRltnIdx idx = catalog_->TryOpenTable(table, u"", kAccessRights, true, false);
    ASSERT_GT(idx, 0);
    TVazAccessor* accessor = catalog_->GetAccessor(idx);
    for (const auto& row : rows) {
      ASSERT_GE(accessor->Append(), 0);
      for (size_t f = 0; f < row.size(); ++f)
        ASSERT_GE(accessor->SetAsStringW(static_cast<int16_t>(f + 1), row[f], row[f].empty()), 0);
      ASSERT_GE(accessor->Post(), 0) << LastErrorText();
    }
  }

  // What the statement's Execute returns, or its first negative result.
  int32_t Execute(TVazStatement& statement, const std::string& sql) {
    int32_t r = statement.SetText(Utf8ToUtf16(sql));
    if (r >= 0) r = statement.Prepare();
    return r >= 0 ? statement.Execute() : r;
  }
  int32_t Write(const std::string& sql) {
    TVazStatement statement(catalog_.get());
    const int32_t r = Execute(statement, sql);
    statement.Unprepare();
    return r;
  }

  // The statement's result: rows with fields joined by "|", nulls as "-", in
  // the order of the result index; a failure as "error <code>".
  std::vector<std::string> Rows(const std::string& sql) {
    TVazStatement statement(catalog_.get());
    const int32_t r = Execute(statement, sql);
    if (r < 0) return {"error " + std::to_string(LastError())};
    TVazRelation* relation = catalog_->GetRelation(statement.ResultRltnIdx());
    if (relation == nullptr) return {};
    std::vector<std::string> rows = ResultRows(statement);
    statement.Unprepare();
    return rows;
  }
  // A table of 9000 rows (more than one block of records, than a chunk of
  // index entries and than a limit keeps before it cuts): ID, V (-500 to
  // 499, many repeated, null in every 13th) and W (null in every 11th), V
  // indexed where asked.
  void MakeManyRows(const std::u16string& table, bool v_indexed) {
    ASSERT_NE(session_.Create(table, 6,
                              {{u"ID", ctLongInt}, {u"V", ctLongInt, 0, kNullable}, {u"W", ctLongInt, 0, kNullable}},
                              v_indexed ? std::vector<testing_support::TIndexSpec>{{u"V", u"V"}}
                                        : std::vector<testing_support::TIndexSpec>{}),
              nullptr)
        << session_.LastError();
    constexpr int kRows = 9000;
    std::vector<std::vector<std::u16string>> rows;
    for (int id = 1; id <= kRows; ++id)
      rows.push_back({Utf8ToUtf16(std::to_string(id)),
                      id % 13 == 0 ? u"" : Utf8ToUtf16(std::to_string(id * 7919 % 1000 - 500)),
                      id % 11 == 0 ? u"" : Utf8ToUtf16(std::to_string(id % 17))});
    Fill(table, rows);
  }
  std::vector<std::string> ResultRows(TVazStatement& statement) {
    TVazRelation* relation = catalog_->GetRelation(statement.ResultRltnIdx());
    if (relation == nullptr) return {};
    TVazAccessor accessor(relation, u"corners");
    if (statement.ResultIndexNo() >= 0) accessor.SetAccess(tatIndex, statement.ResultIndexNo(), false);
    return testing_support::AccessorRows(accessor, relation->ColumnCount());
  }
};

struct QueryCase {
  const char* sql;
  std::vector<std::string> rows;
};

// Each query gives its rows; sorted first unless the query orders them.
void ExpectRows(const std::vector<QueryCase>& cases, bool ordered,
                const std::function<std::vector<std::string>(const std::string&)>& run) {
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<std::string> expected = c.rows;
    std::vector<std::string> actual = run(c.sql);
    if (!ordered) {
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
    }
    EXPECT_EQ(actual, expected);
  }
}

// A row that an outer join fills in has NULL in every column of the missing
// side, also inside expressions over a NOT NULL column.
TEST_F(SqlResultCorners, MissingSideOfAnOuterJoinIsNullInExpressions) {
  ExpectRows(
      {
          {"SELECT K.KATID, T.CIKKSZ FROM T_Kat K LEFT OUTER JOIN T_Termek T ON T.KAT = K.KATID WHERE T.CIKKSZ IS NULL",
           {"9|-"}},
          {"SELECT K.KATID FROM T_Kat K LEFT OUTER JOIN T_Termek T ON T.KAT = K.KATID WHERE T.DB IS NOT NULL",
           {"3", "7"}},
          {"SELECT K.KATID, COUNT(T.CIKKSZ), COUNT(*) FROM T_Kat K LEFT OUTER JOIN T_Termek T ON T.KAT = K.KATID "
           "GROUP BY K.KATID",
           {"3|1|1", "7|1|1", "9|0|1"}},
          {"SELECT K.KATID, T.DB + 1, CASE WHEN T.CIKKSZ IS NULL THEN 'nincs' ELSE 'van' END "
           "FROM T_Kat K LEFT OUTER JOIN T_Termek T ON T.KAT = K.KATID",
           {"3|8|van", "7|10|van", "9|-|nincs"}},
          {"SELECT T.CIKKSZ, K.KATID * 2 FROM T_Kat K RIGHT OUTER JOIN T_Termek T ON T.KAT = K.KATID",
           {"1|-", "2|-", "3|6", "4|-", "5|14"}},
          {"SELECT T.CIKKSZ, K.KATID FROM T_Termek T FULL OUTER JOIN T_Kat K ON T.KAT = K.KATID "
           "WHERE K.KATID IS NULL OR T.CIKKSZ IS NULL",
           {"1|-", "2|-", "4|-", "-|9"}},
      },
      false, [this](const std::string& sql) { return Rows(sql); });
}

// The sign of a bare column is kept in a projection and in conditions that
// a key range answers.
TEST_F(SqlResultCorners, UnaryMinusOnABareColumn) {
  ExpectRows(
      {
          {"SELECT CIKKSZ, -DB AS NEG FROM T_Termek ORDER BY CIKKSZ", {"1|-5", "2|0", "3|-7", "4|-2", "5|-9"}},
          {"SELECT CIKKSZ, -KAT FROM T_Termek WHERE CIKKSZ >= 3 ORDER BY CIKKSZ", {"3|-3", "4|-", "5|-7"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE -KAT = -12 ORDER BY CIKKSZ", {"1", "2"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE -CIKKSZ BETWEEN -3 AND -1 ORDER BY CIKKSZ", {"1", "2", "3"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE -CIKKSZ < -3 ORDER BY CIKKSZ", {"4", "5"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE -KAT > -7 ORDER BY CIKKSZ", {"3"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE +CIKKSZ = 2", {"2"}},
      },
      true, [this](const std::string& sql) { return Rows(sql); });
}

// Column names, result names and table aliases are found whatever their
// case.
TEST_F(SqlResultCorners, NamesAreMatchedWithoutRegardToCase) {
  ExpectRows(
      {
          {"SELECT CIKKSZ, DB FROM T_Termek WHERE KAT = 12 ORDER BY cikksz DESC", {"2|0", "1|5"}},
          {"SELECT KATID AS k, NEV FROM T_Kat ORDER BY K DESC", {"9|üres", "7|mag", "3|gyümölcs"}},
          {"SELECT MEGNEV AS Nev FROM T_Termek WHERE CIKKSZ < 3 ORDER BY NEV", {"alma", "Körte"}},
          {"SELECT t.CIKKSZ FROM T_Termek T WHERE t.KAT = 3", {"3"}},
          {"SELECT T.CIKKSZ FROM T_Termek t WHERE T.KAT = 7 ORDER BY t.CIKKSZ", {"5"}},
          {"SELECT cikksz FROM t_termek WHERE kat = 3", {"3"}},
          {"SELECT x.NEV FROM T_Kat X WHERE EXISTS (SELECT * FROM T_Termek WHERE KAT = x.KATID) ORDER BY x.NEV",
           {"gyümölcs", "mag"}},
      },
      true, [this](const std::string& sql) { return Rows(sql); });
}

// Dividing by zero is an error, as the float division already is: it ends
// a query whose condition divides, and leaves a computed column null (the
// error kept as the session's last error). The quotient of two integers is
// a float.
TEST_F(SqlResultCorners, DivisionByZeroIsAnError) {
  ExpectRows(
      {
          {"SELECT CIKKSZ, DB / 2 FROM T_Termek WHERE CIKKSZ = 3", {"3|3.5"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE 10 / DB > 1", {"error 178"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE 10.5 / DB > 1", {"error 178"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE CIKKSZ DIV (DB - DB) = 1", {"error 178"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE CIKKSZ MOD DB = 1", {"error 178"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE CIKKSZ / 0 > 1", {"error 178"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE CIKKSZ = 2 AND DB / 0.0 > 1", {"error 178"}},
      },
      true, [this](const std::string& sql) { return Rows(sql); });
  for (const char* sql : {"SELECT CIKKSZ, DB / DB FROM T_Termek WHERE CIKKSZ = 2",
                          "SELECT CIKKSZ, 7 DIV DB FROM T_Termek WHERE CIKKSZ = 2"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Rows(sql), std::vector<std::string>{"2|-"});
    EXPECT_EQ(LastError(), 178);
  }
}

// A text that is no number, cast to a number: in the select list the value
// is null and the error recorded, the row still read, in record and in
// sorted order; in a condition the statement fails.
TEST_F(SqlResultCorners, TextThatIsNoNumberCastToANumber) {
  for (const char* sql : {"SELECT CIKKSZ, CAST(MEGNEV AS INTEGER) FROM T_Termek WHERE CIKKSZ = 1",
                          "SELECT CIKKSZ, CAST(MEGNEV AS FLOAT) FROM T_Termek WHERE CIKKSZ = 1",
                          "SELECT CIKKSZ, CAST(MEGNEV AS SMALLINT) FROM T_Termek WHERE CIKKSZ = 1 ORDER BY 2, 1",
                          "SELECT CIKKSZ, CAST(MEGNEV || 'x' AS INTEGER) FROM T_Termek WHERE CIKKSZ = 1"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Rows(sql), std::vector<std::string>{"1|-"});
    EXPECT_EQ(LastError(), 52);
  }
  ExpectRows(
      {
          {"SELECT CIKKSZ, CAST('12' AS INTEGER) + DB FROM T_Termek WHERE CIKKSZ = 1", {"1|17"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE CAST(MEGNEV AS INTEGER) > 0", {"error 52"}},
      },
      true, [this](const std::string& sql) { return Rows(sql); });
}

// Date, time and timestamp literals, typed and unquoted, stand as operands of
// expressions.
TEST_F(SqlResultCorners, TypedLiteralsInsideExpressions) {
  ExpectRows(
      {
          {"SELECT CIKKSZ FROM T_Termek WHERE TIMESTAMP '2024-03-01 10:00:00' > TIMESTAMP '2024-03-01 09:59:59' "
           "AND CIKKSZ = 1",
           {"1"}},
          {"SELECT EXTRACT(YEAR FROM TIMESTAMP '2024-03-01 10:00:00') FROM T_Termek WHERE CIKKSZ = 1", {"2024"}},
          {"SELECT CASE WHEN DATE '2024-03-01' < DATE '2024-04-01' THEN 1 ELSE 0 END FROM T_Termek WHERE CIKKSZ = 1",
           {"1"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE CIKKSZ = 1 AND TIME '10:00' < TIME '11:00'", {"1"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE 01.03.2024_10:00:00 > 01.03.2024_09:59:59 AND CIKKSZ = 1", {"1"}},
          {"SELECT EXTRACT(HOUR FROM 01.03.2024_10:30:00), EXTRACT(MONTH FROM 01.03.2024_10:30) FROM T_Termek "
           "WHERE CIKKSZ = 2",
           {"10|3"}},
          // Unquoted, a timestamp is a number token: dots, "_" and ":" only.
          {"SELECT CIKKSZ FROM T_Termek WHERE 2024-03-01_10:30 > 01.03.2024_10:30", {"error 45"}},
          {"SELECT CIKKSZ FROM T_Termek WHERE CIKKSZ = 1 AND 10:00 < 11:30 AND 01.03.2024 < 02.03.2024", {"1"}},
      },
      true, [this](const std::string& sql) { return Rows(sql); });
}

// A SET sub-query that reads the table being updated sees it as it was
// before the statement: a running total over the old quantities.
TEST_F(SqlResultCorners, UpdateSubQueryReadsTheTableAsItWas) {
  EXPECT_EQ(Write("UPDATE T_Termek SET DB = (SELECT SUM(X.DB) FROM T_Termek X WHERE X.CIKKSZ <= T_Termek.CIKKSZ)"), 5)
      << LastErrorText();
  EXPECT_EQ(Rows("SELECT CIKKSZ, DB FROM T_Termek ORDER BY CIKKSZ"),
            (std::vector<std::string>{"1|5", "2|5", "3|12", "4|14", "5|23"}));
  EXPECT_EQ(Write("UPDATE T_Termek SET DB = (SELECT MAX(X.DB) + 1 FROM T_Termek X WHERE X.KAT = T_Termek.KAT) "
                  "WHERE KAT = 12"),
            2)
      << LastErrorText();
  EXPECT_EQ(Rows("SELECT CIKKSZ, DB FROM T_Termek WHERE KAT = 12 ORDER BY CIKKSZ"),
            (std::vector<std::string>{"1|6", "2|6"}));
}

// A grouped statement run again starts from an empty table of groups, be
// it the one its last run filled (few groups or many, with the keys of TOP n
// beside) or one the catalog kept from a statement of the same shape.
TEST_F(SqlResultCorners, GroupsOfARunAgainAreItsOwn) {
  ASSERT_NE(session_.Create(u"T_Sok", 6, {{u"ID", ctLongInt}, {u"V", ctLongInt}}, {{u"ID", u"ID", true}}), nullptr)
      << session_.LastError();
  std::vector<std::vector<std::u16string>> rows;
  for (int i = 1; i <= 60; ++i) rows.push_back({Utf8ToUtf16(std::to_string(i)), Utf8ToUtf16(std::to_string(i % 30))});
  Fill(u"T_Sok", rows);
  // V|2 for every V from first to last.
  const auto groups = [](int first, int last) {
    std::vector<std::string> expected;
    for (int v = first; v <= last; ++v) expected.push_back(std::to_string(v) + "|2");
    return expected;
  };
  const auto result = [this](TVazStatement& statement) {
    TVazRelation* relation = catalog_->GetRelation(statement.ResultRltnIdx());
    TVazAccessor accessor(relation, u"groups");
    if (statement.ResultIndexNo() >= 0) accessor.SetAccess(tatIndex, statement.ResultIndexNo(), false);
    return testing_support::AccessorRows(accessor, relation->ColumnCount());
  };
  TVazStatement statement(catalog_.get());
  ASSERT_GE(statement.AddParameter(u"A", ctLongInt, 0), 0);
  ASSERT_GE(statement.AddParameter(u"B", ctLongInt, 0), 0);
  ASSERT_GE(statement.SetText(u"SELECT V, COUNT(*) FROM T_Sok WHERE V >= :A AND V <= :B GROUP BY V"), 0);
  ASSERT_GE(statement.Prepare(), 0) << LastErrorText();
  for (const auto& [first, last] : std::vector<std::pair<int, int>>{{0, 29}, {5, 7}, {10, 10}, {0, 20}, {3, 2}, {4, 19}, {0, 29}}) {
    SCOPED_TRACE(testing::Message() << first << ".." << last);
    ASSERT_GE(statement.SetParamValue(u"A", Utf8ToUtf16(std::to_string(first)), 0), 0);
    ASSERT_GE(statement.SetParamValue(u"B", Utf8ToUtf16(std::to_string(last)), 0), 0);
    ASSERT_GE(statement.Execute(), 0) << LastErrorText();
    EXPECT_EQ(result(statement), groups(first, last));
  }
  statement.Unprepare();
  TVazStatement top(catalog_.get());
  ASSERT_GE(top.SetText(u"SELECT TOP 2 V, COUNT(*) FROM T_Sok WHERE V < 8 GROUP BY V ORDER BY V DESC"), 0);
  ASSERT_GE(top.Prepare(), 0) << LastErrorText();
  for (int run = 0; run < 3; ++run) {
    ASSERT_GE(top.Execute(), 0) << LastErrorText();
    EXPECT_EQ(result(top), (std::vector<std::string>{"7|2", "6|2"}));
  }
  top.Unprepare();
  for (int last : {3, 20, 2, 0, 29}) {
    SCOPED_TRACE(last);
    EXPECT_EQ(Rows("SELECT V, COUNT(*) FROM T_Sok WHERE V <= " + std::to_string(last) + " GROUP BY V"), groups(0, last));
  }
}

// A grouping run again writes its groups over the rows its run before left
// and deletes those left over: a group that HAVING refuses takes no row,
// wherever it falls, and the table keeps the rights of its readers, who may
// change no row.
TEST_F(SqlResultCorners, GroupRowsOfTheRunBeforeAreWrittenOver) {
  struct Run {
    int first, last;
    std::vector<std::string> rows;
  };
  const struct {
    const char16_t* sql;
    std::vector<Run> runs;
  } statements[] = {
      {u"SELECT KAT, COUNT(*) FROM T_Termek WHERE CIKKSZ >= :A AND CIKKSZ <= :B GROUP BY KAT "
       u"HAVING MAX(CIKKSZ) <> 3",
       {{1, 5, {"-|1", "7|1", "12|2"}},
        {1, 1, {"12|1"}},
        {3, 3, {}},
        {1, 4, {"-|1", "12|2"}},
        {2, 5, {"-|1", "7|1", "12|1"}},
        {1, 3, {"12|2"}},
        {1, 5, {"-|1", "7|1", "12|2"}}}},
      {u"SELECT COUNT(*) FROM T_Termek WHERE CIKKSZ >= :A AND CIKKSZ <= :B HAVING COUNT(*) > 2",
       {{1, 5, {"5"}}, {1, 2, {}}, {1, 3, {"3"}}, {2, 5, {"4"}}, {4, 5, {}}, {1, 4, {"4"}}}},
  };
  for (const auto& s : statements) {
    SCOPED_TRACE(Utf16ToUtf8(s.sql));
    TVazStatement statement(catalog_.get());
    ASSERT_GE(statement.AddParameter(u"A", ctLongInt, 0), 0);
    ASSERT_GE(statement.AddParameter(u"B", ctLongInt, 0), 0);
    ASSERT_GE(statement.SetText(s.sql), 0);
    ASSERT_GE(statement.Prepare(), 0) << LastErrorText();
    std::optional<uint16_t> rights;
    for (const Run& run : s.runs) {
      SCOPED_TRACE(testing::Message() << run.first << ".." << run.last);
      ASSERT_GE(statement.SetParamValue(u"A", Utf8ToUtf16(std::to_string(run.first)), 0), 0);
      ASSERT_GE(statement.SetParamValue(u"B", Utf8ToUtf16(std::to_string(run.last)), 0), 0);
      ASSERT_GE(statement.Execute(), 0) << LastErrorText();
      EXPECT_EQ(ResultRows(statement), run.rows);
      const uint16_t now = catalog_->GetRelation(statement.ResultRltnIdx())->Rights();
      EXPECT_EQ(now & kRightModify, 0);
      EXPECT_EQ(now, rights.value_or(now));
      rights = now;
    }
    statement.Unprepare();
  }
}

// COUNT of a literal counts every row, grouped or not, and of a null
// literal or a column with nulls only the rows where it is not null.
TEST_F(SqlResultCorners, CountOfALiteralCountsEveryRow) {
  ExpectRows(
      {
          {"SELECT COUNT(*), COUNT(1), COUNT(KAT), COUNT(NULL) FROM T_Termek", {"5|5|4|0"}},
          {"SELECT KAT, COUNT(*), COUNT('x') FROM T_Termek GROUP BY KAT", {"-|1|1", "3|1|1", "7|1|1", "12|2|2"}},
          {"SELECT COUNT(*) FROM T_Termek WHERE CIKKSZ > 10", {"0"}},
          {"SELECT K.KATID, COUNT(*), COUNT(T.CIKKSZ) FROM T_Kat K LEFT OUTER JOIN T_Termek T ON T.KAT = K.KATID "
           "GROUP BY K.KATID",
           {"3|1|1", "7|1|1", "9|1|0"}},
      },
      false, [this](const std::string& sql) { return Rows(sql); });
}

// A grouping by one integer column whose aggregates are all COUNTs of every
// row, of that column or of a column that is not null counts each group's
// rows, values and rows of the column's relation: a null group counts no
// value, the missing side of an outer join groups as null, a row
// limit stops after its groups, a COUNT of the same column through another
// alias counts its own rows, and the column shown twice shows the group's
// value.
TEST_F(SqlResultCorners, CountsOfTheGroupedColumn) {
  ExpectRows(
      {
          {"SELECT KAT, COUNT(KAT), COUNT(*) FROM T_Termek GROUP BY KAT", {"-|0|1", "3|1|1", "7|1|1", "12|2|2"}},
          {"SELECT KAT, COUNT(KAT) FROM T_Termek WHERE KAT >= 3 AND KAT <= 7 GROUP BY KAT", {"3|1", "7|1"}},
          {"SELECT KAT, COUNT(*) FROM T_Termek GROUP BY KAT HAVING COUNT(KAT) > 1", {"12|2"}},
          {"SELECT TOP 2 KAT, COUNT(KAT) FROM T_Termek GROUP BY KAT", {"-|0", "3|1"}},
          {"SELECT T.KAT, COUNT(T.KAT), COUNT(1) FROM T_Kat K LEFT OUTER JOIN T_Termek T ON T.KAT = K.KATID "
           "GROUP BY T.KAT",
           {"-|0|1", "3|1|1", "7|1|1"}},
          {"SELECT X.KAT, COUNT(Y.KAT) FROM T_Termek X LEFT OUTER JOIN T_Termek Y ON Y.CIKKSZ = X.KAT "
           "GROUP BY X.KAT",
           {"-|0", "3|1", "7|0", "12|0"}},
          {"SELECT KAT, COUNT(KAT), COUNT(NULL) FROM T_Termek GROUP BY KAT", {"-|0|0", "3|1|0", "7|1|0", "12|2|0"}},
          {"SELECT KAT AS K, COUNT(*), KAT FROM T_Termek GROUP BY KAT", {"-|1|-", "3|1|3", "7|1|7", "12|2|12"}},
          // An element that reads the group's row besides its counts.
          {"SELECT KAT, COUNT(*) * 10 + KAT FROM T_Termek GROUP BY KAT", {"-|-", "3|13", "7|17", "12|32"}},
          {"SELECT K.KATID, COUNT(T.DB), COUNT(K.KATID) FROM T_Kat K LEFT OUTER JOIN T_Termek T ON T.KAT = K.KATID "
           "GROUP BY K.KATID",
           {"3|1|1", "7|1|1", "9|0|1"}},
          {"SELECT T.KAT, COUNT(K.KATID), COUNT(T.DB) FROM T_Termek T LEFT OUTER JOIN T_Kat K ON K.KATID = T.KAT "
           "GROUP BY T.KAT",
           {"-|0|1", "3|1|1", "7|1|1", "12|0|2"}},
          {"SELECT K.KATID, COUNT(T.DB), COUNT(T.KAT) FROM T_Kat K LEFT OUTER JOIN T_Termek T ON T.KAT = K.KATID "
           "GROUP BY K.KATID",
           {"3|1|1", "7|1|1", "9|0|0"}},
      },
      false, [this](const std::string& sql) { return Rows(sql); });
}

// Without GROUP BY all rows are one group, also where every aggregate is a
// COUNT that needs no row positioned: of every row, or of a NOT NULL column
// (nothing on the missing side of an outer join); an empty table still has
// its row, a HAVING can drop it, and an expression over the COUNTs is
// calculated from them.
TEST_F(SqlResultCorners, CountsOfTheOneGroupWithoutGroupBy) {
  ExpectRows(
      {
          {"SELECT COUNT(*), COUNT(DB), COUNT(CIKKSZ) FROM T_Termek WHERE KAT >= 3", {"4|4|4"}},
          {"SELECT COUNT(*), COUNT(DB) FROM T_Termek WHERE CIKKSZ > 10", {"0|0"}},
          {"SELECT COUNT(*), COUNT(T.CIKKSZ), COUNT(K.KATID) FROM T_Kat K LEFT OUTER JOIN T_Termek T "
           "ON T.KAT = K.KATID",
           {"3|2|3"}},
          {"SELECT COUNT(T.DB), COUNT(K.KATID) FROM T_Termek T LEFT OUTER JOIN T_Kat K ON K.KATID = T.KAT", {"5|2"}},
          {"SELECT COUNT(*) + 1, COUNT(DB) * 2 FROM T_Termek WHERE KAT = 12", {"3|4"}},
          {"SELECT COUNT(*), MAX(DB) FROM T_Termek", {"5|9"}},
          {"SELECT TOP 1 COUNT(*) FROM T_Termek", {"5"}},
          {"SELECT COUNT(*) FROM T_Termek HAVING COUNT(*) > 4", {"5"}},
          {"SELECT COUNT(*) FROM T_Termek HAVING COUNT(*) > 5", {}},
      },
      false, [this](const std::string& sql) { return Rows(sql); });
}

// SUM and COUNT of a plain column add up each group from the column's
// values: nulls (also of the missing side of an outer join) are skipped, a
// group of only nulls sums to null while it counts 0, an empty table has no
// group (one of null sum without GROUP BY), HAVING and TOP see the sums, an
// order by a sum orders by it, expressions over them and a signed column
// calculate, integer sums reach both ends of the 64-bit range (past them
// the sum fails, as the addition does) and float sums add in the rows'
// order.
TEST_F(SqlResultCorners, SumsAndCountsOfPlainColumns) {
  ASSERT_NE(session_.Create(u"T_Nagy", 6,
                            {{u"ID", ctLongInt},
                             {u"G", ctLongInt},
                             {u"I64", ctInt64, 0, kNullable},
                             {u"B", ctByte},
                             {u"F", ctFloat, 0, kNullable}},
                            {{u"ID", u"ID", true}}),
            nullptr)
      << session_.LastError();
  Fill(u"T_Nagy", {{u"1", u"1", u"9223372036854775807", u"200", u"0.1"},
                   {u"2", u"1", u"0", u"100", u"0.2"},
                   {u"3", u"2", u"-9223372036854775807", u"255", u""},
                   {u"4", u"2", u"-1", u"0", u"-1.5"},
                   {u"5", u"3", u"", u"7", u""}});
  ExpectRows(
      {
          {"SELECT KAT, COUNT(*), SUM(DB), COUNT(DB) FROM T_Termek GROUP BY KAT",
           {"-|1|2|1", "3|1|7|1", "7|1|9|1", "12|2|5|2"}},
          {"SELECT DB, SUM(KAT), COUNT(KAT) FROM T_Termek GROUP BY DB", {"0|12|1", "2|-|0", "5|12|1", "7|3|1", "9|7|1"}},
          {"SELECT KAT, SUM(DB) FROM T_Termek WHERE CIKKSZ > 10 GROUP BY KAT", {}},
          {"SELECT SUM(DB), COUNT(*), SUM(KAT) FROM T_Termek WHERE CIKKSZ > 10", {"-|0|-"}},
          {"SELECT SUM(DB), SUM(KAT), COUNT(KAT) FROM T_Termek", {"23|34|4"}},
          {"SELECT K.KATID, SUM(T.DB), COUNT(T.DB), COUNT(*) FROM T_Kat K LEFT OUTER JOIN T_Termek T "
           "ON T.KAT = K.KATID GROUP BY K.KATID",
           {"3|7|1|1", "7|9|1|1", "9|-|0|1"}},
          {"SELECT KAT, SUM(DB) FROM T_Termek GROUP BY KAT HAVING SUM(DB) > 6", {"3|7", "7|9"}},
          {"SELECT TOP 2 KAT, SUM(DB) FROM T_Termek GROUP BY KAT", {"-|2", "3|7"}},
          {"SELECT KAT, SUM(DB) * 2 + COUNT(*), SUM(-DB) FROM T_Termek GROUP BY KAT",
           {"-|5|-2", "3|15|-7", "7|19|-9", "12|12|-5"}},
          {"SELECT G, SUM(I64), COUNT(I64), SUM(B), SUM(F), COUNT(F) FROM T_Nagy GROUP BY G",
           {"1|9223372036854775807|2|300|0.3|2", "2|-9223372036854775808|2|255|-1.5|1", "3|-|0|7|-|0"}},
      },
      false, [this](const std::string& sql) { return Rows(sql); });
  ExpectRows(
      {
          {"SELECT KAT, SUM(DB) AS S FROM T_Termek GROUP BY KAT ORDER BY S DESC", {"7|9", "3|7", "12|5", "-|2"}},
          {"SELECT TOP 2 KAT, SUM(DB) AS S FROM T_Termek GROUP BY KAT ORDER BY S", {"-|2", "12|5"}},
      },
      true, [this](const std::string& sql) { return Rows(sql); });
}

// A group row's counts, integer sums and group values are written into its
// columns as they stand: at the ends of a 32-bit column's range, past them
// (the sum then goes through its type), null, and into narrower and wider
// columns of a grouping, a DISTINCT and a row of no group.
TEST_F(SqlResultCorners, GroupRowIntegersReachTheirColumns) {
  ASSERT_NE(session_.Create(u"T_Hatar", 6,
                            {{u"ID", ctLongInt},
                             {u"G", ctLongInt, 0, kNullable},
                             {u"V", ctLongInt, 0, kNullable},
                             {u"K", ctInt16, 0, kNullable}},
                            {{u"ID", u"ID", true}}),
            nullptr)
      << session_.LastError();
  Fill(u"T_Hatar", {{u"1", u"2147483647", u"2147483647", u"32767"},
                    {u"2", u"2147483647", u"1", u"1"},
                    {u"3", u"-2147483647", u"-2147483647", u"-32768"},
                    {u"4", u"", u"-1", u""},
                    {u"5", u"0", u"", u"-1"},
                    {u"6", u"-2147483647", u"-1", u"5"}});
  ExpectRows(
      {
          {"SELECT G, COUNT(*), SUM(V), COUNT(V), SUM(K) FROM T_Hatar GROUP BY G",
           {"2147483647|2|2147483648|2|32768", "-2147483647|2|-2147483648|2|-32763", "-|1|-1|1|-", "0|1|-|0|-1"}},
          {"SELECT K, COUNT(K), SUM(V) FROM T_Hatar GROUP BY K",
           {"32767|1|2147483647", "1|1|1", "-32768|1|-2147483647", "-|0|-1", "-1|1|-", "5|1|-1"}},
          {"SELECT COUNT(*), SUM(V), SUM(K) FROM T_Hatar WHERE ID <= 3", {"3|1|0"}},
          {"SELECT DISTINCT G FROM T_Hatar", {"2147483647", "-2147483647", "-", "0"}},
      },
      false, [this](const std::string& sql) { return Rows(sql); });
}

// The sorting run of a grouping keeps the values of the columns its SUMs
// and COUNTs add up, and of one integer column sorts by the values: groups
// by an integer (with nulls and the extremes of its range) and by a text,
// under WHERE, HAVING, TOP, an order by a sum, the missing side of an outer
// join, and a prepared grouping run again after a row was added, give what
// the rows hold; an order by an integer column keeps equal values in the
// rows' order, nulls first ascending and last descending.
TEST_F(SqlResultCorners, GroupSumsFromTheSortingRun) {
  ASSERT_NE(session_.Create(u"T_Sor", 6,
                            {{u"ID", ctLongInt},
                             {u"G", ctLongInt, 0, kNullable},
                             {u"S", ctWideString, 10, kNullable},
                             {u"V", ctLongInt, 0, kNullable},
                             {u"F", ctFloat, 0, kNullable}},
                            {{u"ID", u"ID", true}}),
            nullptr)
      << session_.LastError();
  Fill(u"T_Sor", {{u"1", u"5", u"b", u"10", u"0.5"},
                  {u"2", u"-3", u"a", u"-7", u""},
                  {u"3", u"", u"b", u"4", u"2.25"},
                  {u"4", u"5", u"", u"", u"1"},
                  {u"5", u"2147483647", u"a", u"2147483647", u""},
                  {u"6", u"-2147483647", u"c", u"1", u"-0.5"},
                  {u"7", u"7", u"b", u"3", u""},
                  {u"8", u"", u"", u"-1", u"4.5"}});
  ExpectRows(
      {
          {"SELECT G, SUM(V), COUNT(V), SUM(F), COUNT(*) FROM T_Sor GROUP BY G",
           {"5|10|1|1.5|2", "-3|-7|1|-|1", "-|3|2|6.75|2", "2147483647|2147483647|1|-|1", "-2147483647|1|1|-0.5|1",
            "7|3|1|-|1"}},
          {"SELECT S, SUM(V), COUNT(V), SUM(F) FROM T_Sor GROUP BY S",
           {"b|17|3|2.75", "a|2147483640|2|-", "-|-1|1|5.5", "c|1|1|-0.5"}},
          {"SELECT SUM(V), G, -COUNT(*) FROM T_Sor GROUP BY G",
           {"10|5|-2", "-7|-3|-1", "3|-|-2", "2147483647|2147483647|-1", "1|-2147483647|-1", "3|7|-1"}},
          {"SELECT G, SUM(V) FROM T_Sor GROUP BY G HAVING COUNT(*) > 1", {"5|10", "-|3"}},
          {"SELECT G, SUM(V) FROM T_Sor WHERE ID > 2 GROUP BY G",
           {"-|3", "5|-", "2147483647|2147483647", "-2147483647|1", "7|3"}},
          {"SELECT K.KATID, SUM(T.V), COUNT(T.V) FROM T_Kat K LEFT OUTER JOIN T_Sor T ON T.G = K.KATID "
           "GROUP BY K.KATID",
           {"3|-|0", "7|3|1", "9|-|0"}},
      },
      false, [this](const std::string& sql) { return Rows(sql); });
  ExpectRows(
      {
          {"SELECT TOP 3 G, SUM(V) FROM T_Sor GROUP BY G", {"-|3", "-2147483647|1", "-3|-7"}},
          {"SELECT TOP 2 G, SUM(V) AS S2 FROM T_Sor GROUP BY G ORDER BY S2 DESC",
           {"2147483647|2147483647", "5|10"}},
          {"SELECT ID, G FROM T_Sor ORDER BY G",
           {"3|-", "8|-", "6|-2147483647", "2|-3", "1|5", "4|5", "7|7", "5|2147483647"}},
          {"SELECT ID, G FROM T_Sor ORDER BY G DESC",
           {"5|2147483647", "7|7", "1|5", "4|5", "2|-3", "6|-2147483647", "3|-", "8|-"}},
      },
      true, [this](const std::string& sql) { return Rows(sql); });

  TVazStatement statement(catalog_.get());
  ASSERT_GE(Execute(statement, "SELECT G, SUM(V), COUNT(*) FROM T_Sor WHERE G > 0 GROUP BY G"), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(statement), (std::vector<std::string>{"5|10|2", "7|3|1", "2147483647|2147483647|1"}));
  Fill(u"T_Sor", {{u"9", u"7", u"d", u"-10", u""}});
  ASSERT_GE(statement.Execute(), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(statement), (std::vector<std::string>{"5|10|2", "7|-7|2", "2147483647|2147483647|1"}));
  statement.Unprepare();
}

// Rows ordered by an integer column whose values lie close together, read
// in another order than the column's: nulls first ascending and last
// descending, equal values in the rows' order (a grouping's float sum adds
// its rows in that order), also close to the ends of the range, and rows of
// a join whose records stay together.
TEST_F(SqlResultCorners, OrderOfIntegersCloseTogether) {
  ASSERT_NE(session_.Create(u"T_Kozel", 6,
                            {{u"ID", ctLongInt}, {u"G", ctLongInt, 0, kNullable}, {u"F", ctFloat, 0, kNullable}},
                            {{u"ID", u"ID", true}}),
            nullptr)
      << session_.LastError();
  Fill(u"T_Kozel", {{u"1", u"2", u"1"},
                    {u"2", u"-1", u"0.5"},
                    {u"3", u"", u"1"},
                    {u"4", u"2", u"1e17"},
                    {u"5", u"0", u""},
                    {u"6", u"-1", u"0.25"},
                    {u"7", u"", u"2"},
                    {u"8", u"1", u"3"},
                    {u"9", u"2", u"-1e17"},
                    {u"10", u"0", u"4"},
                    {u"11", u"2147483647", u""},
                    {u"12", u"2147483645", u""},
                    {u"13", u"2147483647", u""}});
  ExpectRows(
      {
          {"SELECT ID, G FROM T_Kozel WHERE ID <= 10 ORDER BY G",
           {"3|-", "7|-", "2|-1", "6|-1", "5|0", "10|0", "8|1", "1|2", "4|2", "9|2"}},
          {"SELECT ID, G FROM T_Kozel WHERE ID <= 10 ORDER BY G DESC",
           {"1|2", "4|2", "9|2", "8|1", "5|0", "10|0", "2|-1", "6|-1", "3|-", "7|-"}},
          {"SELECT ID, G FROM T_Kozel WHERE ID <= 10 AND G IS NOT NULL ORDER BY G DESC",
           {"1|2", "4|2", "9|2", "8|1", "5|0", "10|0", "2|-1", "6|-1"}},
          {"SELECT ID, G FROM T_Kozel WHERE ID > 10 OR G IS NULL ORDER BY G",
           {"3|-", "7|-", "12|2147483645", "11|2147483647", "13|2147483647"}},
          {"SELECT ID, G FROM T_Kozel WHERE ID > 10 OR G IS NULL ORDER BY G DESC",
           {"11|2147483647", "13|2147483647", "12|2147483645", "3|-", "7|-"}},
          {"SELECT G, SUM(F), COUNT(*) FROM T_Kozel WHERE ID <= 10 GROUP BY G",
           {"-|3|2", "-1|0.75|2", "0|4|2", "1|3|1", "2|0|3"}},
          {"SELECT T.ID, T.G, P.MEGNEV FROM T_Kozel T INNER JOIN T_Termek P ON P.CIKKSZ = T.ID ORDER BY T.G",
           {"3|-|szilva", "2|-1|Körte", "5|0|dió", "1|2|alma", "4|2|barack"}},
          {"SELECT T.ID, T.G, P.MEGNEV FROM T_Kozel T INNER JOIN T_Termek P ON P.CIKKSZ = T.ID ORDER BY T.G DESC",
           {"1|2|alma", "4|2|barack", "5|0|dió", "2|-1|Körte", "3|-|szilva"}},
      },
      true, [this](const std::string& sql) { return Rows(sql); });
}

// Each query, with "{}" taken out, gives the rows it gives with `checked` in
// its place, a condition every row meets that makes the run find and test
// each row on its own; none of them empty.
void ExpectFoundAlike(const std::vector<std::string>& queries, const std::string& checked,
                      const std::function<std::vector<std::string>(const std::string&)>& run) {
  const auto with = [](std::string sql, const std::string& part) { return sql.replace(sql.find("{}"), 2, part); };
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    const std::vector<std::string> taken = run(with(query, ""));
    EXPECT_EQ(taken, run(with(query, checked)));
    EXPECT_FALSE(taken.empty());
  }
}

// Rows ordered by an integer column of a table read whole are taken from
// blocks of its records: they are the rows, in the order, that a run finding
// each row on its own gives, with the first rows of a limit cut from many,
// nulls, ties in record order, sums of a grouping, and records moved by
// deletions and changed by updates.
TEST_F(SqlResultCorners, RowsOfAWholeTableSortedFromItsRecords) {
  MakeManyRows(u"T_Egesz", false);
  const std::vector<std::string> queries{
      "SELECT TOP 10 ID, V FROM T_Egesz{} ORDER BY V DESC",
      "SELECT TOP 25 ID, V, W FROM T_Egesz{} ORDER BY V",
      "SELECT TOP 5000 ID, V FROM T_Egesz{} ORDER BY V DESC",
      "SELECT ID, V FROM T_Egesz{} ORDER BY V",
      "SELECT V, COUNT(*), SUM(W), COUNT(W) FROM T_Egesz{} GROUP BY V",
      "SELECT TOP 3 V, SUM(W) FROM T_Egesz{} GROUP BY V",
  };
  const auto run = [this](const std::string& sql) { return Rows(sql); };
  ExpectFoundAlike(queries, " WHERE ID + 0 > 0", run);
  EXPECT_EQ(Rows("SELECT TOP 3 ID, V FROM T_Egesz ORDER BY V DESC"),
            (std::vector<std::string>{"321|499", "1321|499", "2321|499"}));
  EXPECT_EQ(Rows("SELECT TOP 2 ID, V FROM T_Egesz ORDER BY V"), (std::vector<std::string>{"13|-", "26|-"}));
  // A deletion moves the last records into the places it empties.
  ASSERT_GE(Write("DELETE FROM T_Egesz WHERE ID <= 40 OR ID = 4500"), 0) << LastErrorText();
  ASSERT_GE(Write("UPDATE T_Egesz SET V = 600 WHERE ID = 8999 OR ID = 77"), 0) << LastErrorText();
  ExpectFoundAlike(queries, " WHERE ID + 0 > 0", run);
  // The record of 8999 now stands in a place emptied before 77's.
  EXPECT_EQ(Rows("SELECT TOP 3 ID, V FROM T_Egesz ORDER BY V DESC"),
            (std::vector<std::string>{"8999|600", "77|600", "321|499"}));
}

// Rows ordered or grouped by the integer column whose index range alone
// decides the condition are taken from the range's entries, and rows and
// counts in the index's order straight as the entries' record numbers, in
// one walk of the index: they are the rows, in the order, that a run testing
// each row gives, over ranges of one value, of many chunks and pages of the
// index, of the whole index, with limits that end inside a page and across
// pages, and after the index changed; an empty range finds nothing.
TEST_F(SqlResultCorners, RowsOfAnIndexRangeSortedFromItsEntries) {
  MakeManyRows(u"T_Ertek", true);
  const std::vector<std::string> queries{
      "SELECT ID, V FROM T_Ertek WHERE V BETWEEN -100 AND 300{} ORDER BY V",
      "SELECT TOP 7 ID, V, W FROM T_Ertek WHERE V >= 0{} ORDER BY V DESC",
      "SELECT TOP 3000 ID, V FROM T_Ertek WHERE V <= 200{} ORDER BY V DESC",
      "SELECT ID FROM T_Ertek WHERE V = 17{} ORDER BY V",
      "SELECT V, COUNT(V) AS CX FROM T_Ertek WHERE (V >= -400) AND (V <= 400){} GROUP BY V",
      "SELECT V, COUNT(*), SUM(W) FROM T_Ertek WHERE V > 450{} GROUP BY V",
      "SELECT ID, V FROM T_Ertek WHERE V BETWEEN -100 AND 300{}",
      "SELECT ID, W FROM T_Ertek WHERE V >= -500{}",
      "SELECT ID FROM T_Ertek WHERE V = 17{}",
      "SELECT TOP 1 ID FROM T_Ertek WHERE V > 0{}",
      "SELECT TOP 1500 ID, V FROM T_Ertek WHERE V >= -500{}",
      "SELECT COUNT(*) FROM T_Ertek WHERE V <= 200{}",
      "SELECT COUNT(*) FROM T_Ertek WHERE V > 498{}",
      "SELECT COUNT(*) FROM T_Ertek WHERE V > 1000{}",
      "SELECT COUNT(*), COUNT(W) FROM T_Ertek WHERE V BETWEEN 0 AND 0{}",
  };
  const auto run = [this](const std::string& sql) { return Rows(sql); };
  ExpectFoundAlike(queries, " AND ID + 0 > 0", run);
  EXPECT_EQ(Rows("SELECT TOP 3 ID, V FROM T_Ertek WHERE V >= 0 ORDER BY V DESC"),
            (std::vector<std::string>{"321|499", "1321|499", "2321|499"}));
  EXPECT_EQ(Rows("SELECT ID FROM T_Ertek WHERE V > 1000"), std::vector<std::string>{});
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM T_Ertek WHERE V > 1000"), std::vector<std::string>{"0"});
  ASSERT_GE(Write("DELETE FROM T_Ertek WHERE ID <= 40 OR ID = 4500 OR ID BETWEEN 6000 AND 6600"), 0)
      << LastErrorText();
  ASSERT_GE(Write("UPDATE T_Ertek SET V = 17 WHERE ID = 8999 OR ID = 77"), 0) << LastErrorText();
  ASSERT_GE(Write("UPDATE T_Ertek SET V = NULL WHERE ID BETWEEN 100 AND 130"), 0) << LastErrorText();
  ExpectFoundAlike(queries, " AND ID + 0 > 0", run);
  EXPECT_EQ(Rows("SELECT ID FROM T_Ertek WHERE V = 17 AND ID > 8990"), std::vector<std::string>{"8999"});
}

// The ends of an index range given by integers wider than the indexed Byte,
// Int16 and LongInt columns: at, next to and past the ends of each
// column's range, the counts and rows are the ones a run testing each row
// gives, before and after rows were deleted and changed.
TEST_F(SqlResultCorners, IndexRangeEndsOfWiderIntegersAtTheEndsOfTheColumnsRange) {
  ASSERT_NE(session_.Create(u"T_Szel", 6,
                            {{u"ID", ctLongInt},
                             {u"B", ctByte, 0, kNullable},
                             {u"S", ctInt16, 0, kNullable},
                             {u"L", ctLongInt, 0, kNullable}},
                            {{u"B", u"B"}, {u"S", u"S"}, {u"L", u"L"}}),
            nullptr)
      << session_.LastError();
  const std::vector<std::u16string> bytes{u"0", u"1", u"200", u"254", u"255", u""};
  const std::vector<std::u16string> shorts{u"-32768", u"-32767", u"-1", u"0", u"32766", u"32767", u""};
  const std::vector<std::u16string> longs{u"-2147483647", u"-2147483646", u"-5", u"0", u"200", u"2147483646",
                                          u"2147483647", u""};
  std::vector<std::vector<std::u16string>> rows;
  for (size_t id = 1; id <= 300; ++id)
    rows.push_back({Utf8ToUtf16(std::to_string(id)), bytes[id % bytes.size()], shorts[id % shorts.size()],
                    longs[id % longs.size()]});
  Fill(u"T_Szel", rows);
  const std::vector<std::pair<std::string, std::vector<std::string>>> ends{
      {"B", {"-1", "0", "1", "254", "255", "256", "70000", "5000000000"}},
      {"S", {"-40000", "-32769", "-32768", "-32767", "0", "32766", "32767", "32768", "5000000000"}},
      {"L", {"-5000000000", "-2147483649", "-2147483648", "-2147483647", "200", "2147483646", "2147483647",
             "2147483648", "5000000000"}},
  };
  std::vector<std::string> queries;
  for (const auto& [column, values] : ends)
    for (const std::string& value : values)
      for (const char* op : {" < ", " <= ", " = ", " >= ", " > "}) {
        queries.push_back("SELECT COUNT(*) FROM T_Szel WHERE " + column + op + value + "{}");
        queries.push_back("SELECT COUNT(*), SUM(ID) FROM T_Szel WHERE " + column + op + value + "{}");
      }
  queries.push_back("SELECT COUNT(*) FROM T_Szel WHERE L BETWEEN -2147483648 AND 2147483648{}");
  queries.push_back("SELECT COUNT(*) FROM T_Szel WHERE S BETWEEN -32767 AND 32766{}");
  const auto run = [this](const std::string& sql) { return Rows(sql); };
  ExpectFoundAlike(queries, " AND ID + 0 > 0", run);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM T_Szel WHERE L <= 200"), std::vector<std::string>{"189"});
  ASSERT_GE(Write("DELETE FROM T_Szel WHERE ID <= 20 OR ID = 150"), 0) << LastErrorText();
  ASSERT_GE(Write("UPDATE T_Szel SET L = 2147483647, S = -32768, B = 0 WHERE ID = 299 OR ID = 77"), 0)
      << LastErrorText();
  ExpectFoundAlike(queries, " AND ID + 0 > 0", run);
}

// Rows of a join sorted or grouped by a column of its outer relation take
// the outer value of each of their rows: many inner rows of one outer row,
// outer rows that find none, and outer values that differ from one outer
// record to the next in no order.
TEST_F(SqlResultCorners, RowsOfAJoinSortedByTheOuterValue) {
  MakeManyRows(u"T_Belso", true);
  Fill(u"T_Kat", {{u"600", u"semmi"}, {u"-17", u"negatív"}, {u"250", u"közép"}, {u"5", u"öt"}, {u"-500", u"alsó"}});
  const std::vector<int> outer{3, 7, 9, 600, -17, 250, 5, -500};
  // The inner rows of an outer value: their IDs in record order.
  const auto inner = [](int value) {
    std::vector<int> ids;
    for (int id = 1; id <= 9000; ++id)
      if (id % 13 != 0 && id * 7919 % 1000 - 500 == value) ids.push_back(id);
    return ids;
  };
  std::vector<int> sorted = outer;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> ascending;
  std::vector<std::string> descending;
  std::vector<std::string> counts;
  for (const int value : sorted) {
    const std::vector<int> ids = inner(value);
    for (const int id : ids) ascending.push_back(std::to_string(value) + "|" + std::to_string(id));
    if (ids.empty()) ascending.push_back(std::to_string(value) + "|-");
    counts.push_back(std::to_string(value) + "|" + std::to_string(ids.size()));
  }
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    const std::vector<int> ids = inner(*it);
    for (const int id : ids) descending.push_back(std::to_string(*it) + "|" + std::to_string(id));
    if (ids.empty()) descending.push_back(std::to_string(*it) + "|-");
  }
  ExpectRows(
      {
          {"SELECT K.KATID, T.ID FROM T_Kat K LEFT OUTER JOIN T_Belso T ON T.V = K.KATID ORDER BY K.KATID", ascending},
          {"SELECT K.KATID, T.ID FROM T_Kat K LEFT OUTER JOIN T_Belso T ON T.V = K.KATID ORDER BY K.KATID DESC",
           descending},
          {"SELECT K.KATID, COUNT(T.ID) FROM T_Kat K LEFT OUTER JOIN T_Belso T ON T.V = K.KATID GROUP BY K.KATID",
           counts},
      },
      true, [this](const std::string& sql) { return Rows(sql); });
}

// A join on the inner table's unique integer key reads the outer value from
// its row: a null or unmatched value finds nothing, and an outer row that an
// earlier outer join filled in finds nothing either.
TEST_F(SqlResultCorners, JoinOnAnIntegerKeyTakesTheOuterValue) {
  ExpectRows(
      {
          {"SELECT T.CIKKSZ, K.NEV FROM T_Termek T INNER JOIN T_Kat K ON K.KATID = T.KAT", {"3|gyümölcs", "5|mag"}},
          {"SELECT T.CIKKSZ, K.NEV FROM T_Termek T LEFT OUTER JOIN T_Kat K ON K.KATID = T.KAT",
           {"1|-", "2|-", "3|gyümölcs", "4|-", "5|mag"}},
          {"SELECT K.KATID, T.CIKKSZ, K2.NEV FROM T_Kat K LEFT OUTER JOIN T_Termek T ON T.KAT = K.KATID "
           "LEFT OUTER JOIN T_Kat K2 ON K2.KATID = T.KAT",
           {"3|3|gyümölcs", "7|5|mag", "9|-|-"}},
          {"SELECT T.CIKKSZ, T2.CIKKSZ FROM T_Termek T INNER JOIN T_Termek T2 ON T2.CIKKSZ = T.DB", {"1|5", "4|2"}},
      },
      false, [this](const std::string& sql) { return Rows(sql); });
}

// Outer rows that come back to a key find the inner row of that key (or
// none) each time, through inner and outer joins and under a grouping; a
// prepared join run again after the inner table changed finds its rows as
// they are now.
TEST_F(SqlResultCorners, JoinRowsOfARepeatedKeyAreFoundEachRun) {
  Fill(u"T_Termek", {{u"6", u"szőlő", u"1", u"3"},
                     {u"7", u"mandula", u"4", u"7"},
                     {u"8", u"dinnye", u"2", u"3"},
                     {u"9", u"meggy", u"3", u"12"},
                     {u"10", u"eper", u"8", u""}});
  ExpectRows(
      {
          {"SELECT T.CIKKSZ, K.NEV FROM T_Termek T INNER JOIN T_Kat K ON K.KATID = T.KAT",
           {"3|gyümölcs", "5|mag", "6|gyümölcs", "7|mag", "8|gyümölcs"}},
          {"SELECT T.CIKKSZ, K.KATID FROM T_Termek T LEFT OUTER JOIN T_Kat K ON K.KATID = T.KAT",
           {"1|-", "2|-", "3|3", "4|-", "5|7", "6|3", "7|7", "8|3", "9|-", "10|-"}},
          {"SELECT K.NEV, COUNT(*) FROM T_Termek T INNER JOIN T_Kat K ON K.KATID = T.KAT GROUP BY K.NEV",
           {"gyümölcs|3", "mag|2"}},
          {"SELECT TOP 2 T.CIKKSZ, K.NEV FROM T_Termek T INNER JOIN T_Kat K ON K.KATID = T.KAT", {"3|gyümölcs", "5|mag"}},
          // A factor besides the key's, in the join's condition and in the
          // query's own, is still tested on every row.
          {"SELECT T.CIKKSZ, K.NEV FROM T_Termek T INNER JOIN T_Kat K ON K.KATID = T.KAT AND K.NEV = 'mag'",
           {"5|mag", "7|mag"}},
          {"SELECT T.CIKKSZ, K.NEV FROM T_Termek T INNER JOIN T_Kat K ON K.KATID = T.KAT WHERE K.NEV <> 'mag'",
           {"3|gyümölcs", "6|gyümölcs", "8|gyümölcs"}},
      },
      false, [this](const std::string& sql) { return Rows(sql); });

  TVazStatement statement(catalog_.get());
  ASSERT_GE(Execute(statement, "SELECT T.CIKKSZ, K.NEV FROM T_Termek T INNER JOIN T_Kat K ON K.KATID = T.KAT"), 0)
      << LastErrorText();
  const auto result = [&] {
    TVazRelation* relation = catalog_->GetRelation(statement.ResultRltnIdx());
    TVazAccessor accessor(relation, u"join");
    std::vector<std::string> rows = testing_support::AccessorRows(accessor, relation->ColumnCount());
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_EQ(result(), (std::vector<std::string>{"3|gyümölcs", "5|mag", "6|gyümölcs", "7|mag", "8|gyümölcs"}));
  ASSERT_GE(Write("DELETE FROM T_Kat WHERE KATID = 3"), 0) << LastErrorText();
  ASSERT_GE(Write("INSERT INTO T_Kat (KATID, NEV) VALUES (12, 'sok')"), 0) << LastErrorText();
  ASSERT_GE(statement.Execute(), 0) << LastErrorText();
  EXPECT_EQ(result(), (std::vector<std::string>{"1|sok", "2|sok", "5|mag", "7|mag", "9|sok"}));
  statement.Unprepare();
}

// Outer rows whose keys alternate between one the inner table lacks, null
// and ones it holds each find only their own inner row (or none), though the
// row before found another: what a kept key found, or that it found
// nothing, is never carried over to the next outer row.
TEST_F(SqlResultCorners, JoinRowsOfAlternatingKeysFindOnlyTheirOwn) {
  Fill(u"T_Termek", {{u"6", u"a", u"1", u"12"},
                     {u"7", u"b", u"1", u"12"},
                     {u"8", u"c", u"1", u""},
                     {u"9", u"d", u"1", u""},
                     {u"10", u"e", u"1", u"3"},
                     {u"11", u"f", u"1", u"12"},
                     {u"12", u"g", u"1", u"3"},
                     {u"13", u"h", u"1", u""},
                     {u"14", u"i", u"1", u"7"},
                     {u"15", u"j", u"1", u"7"}});
  ExpectRows(
      {
          {"SELECT T.CIKKSZ, K.NEV FROM T_Termek T INNER JOIN T_Kat K ON K.KATID = T.KAT",
           {"3|gyümölcs", "5|mag", "10|gyümölcs", "12|gyümölcs", "14|mag", "15|mag"}},
          {"SELECT T.CIKKSZ, K.KATID FROM T_Termek T LEFT OUTER JOIN T_Kat K ON K.KATID = T.KAT",
           {"1|-", "2|-", "3|3", "4|-", "5|7", "6|-", "7|-", "8|-", "9|-", "10|3", "11|-", "12|3", "13|-", "14|7",
            "15|7"}},
      },
      false, [this](const std::string& sql) { return Rows(sql); });
}

// An inner relation read through a range of many entries is read a chunk of
// entries at a time (16, then 64, ...): ranges of sizes on either side of a
// chunk's end give all of their rows, through outer and inner joins and a
// grouping, and a prepared join run again after the ranges grew and shrank
// finds them as they are now.
TEST_F(SqlResultCorners, JoinRangesAroundAChunkGiveAllTheirRows) {
  const std::vector<std::pair<int, int>> sizes{{20, 15}, {21, 16}, {22, 17}, {23, 80}, {24, 81}, {25, 0}};
  std::vector<std::vector<std::u16string>> kats;
  std::vector<std::vector<std::u16string>> products;
  int next_no = 100;
  for (const auto& [kat, count] : sizes) {
    kats.push_back({Utf8ToUtf16(std::to_string(kat)), u"k" + Utf8ToUtf16(std::to_string(kat))});
    for (int i = 0; i < count; ++i)
      products.push_back({Utf8ToUtf16(std::to_string(next_no++)), u"p", u"1", Utf8ToUtf16(std::to_string(kat))});
  }
  Fill(u"T_Kat", kats);
  Fill(u"T_Termek", products);
  const char* grouped =
      "SELECT K.KATID, COUNT(T.CIKKSZ) FROM T_Kat K LEFT OUTER JOIN T_Termek T ON T.KAT = K.KATID GROUP BY K.KATID";
  ExpectRows(
      {
          {grouped, {"3|1", "7|1", "9|0", "20|15", "21|16", "22|17", "23|80", "24|81", "25|0"}},
          {"SELECT K.KATID, COUNT(*) FROM T_Kat K INNER JOIN T_Termek T ON T.KAT = K.KATID GROUP BY K.KATID",
           {"3|1", "7|1", "20|15", "21|16", "22|17", "23|80", "24|81"}},
          {"SELECT COUNT(*) FROM T_Kat K LEFT OUTER JOIN T_Termek T ON T.KAT = K.KATID", {"213"}},
          {"SELECT TOP 20 T.KAT FROM T_Kat K INNER JOIN T_Termek T ON T.KAT = K.KATID WHERE K.KATID = 22",
           std::vector<std::string>(17, "22")},
      },
      false, [this](const std::string& sql) { return Rows(sql); });

  TVazStatement statement(catalog_.get());
  ASSERT_GE(Execute(statement, grouped), 0) << LastErrorText();
  const auto result = [&] {
    TVazRelation* relation = catalog_->GetRelation(statement.ResultRltnIdx());
    TVazAccessor accessor(relation, u"join");
    if (statement.ResultIndexNo() >= 0) accessor.SetAccess(tatIndex, statement.ResultIndexNo(), false);
    std::vector<std::string> rows = testing_support::AccessorRows(accessor, relation->ColumnCount());
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // 20 grows to 16 and 25 to 1; 21 shrinks to 15 and 23 to 79.
  ASSERT_GE(Write("UPDATE T_Termek SET KAT = 20 WHERE CIKKSZ = 115"), 0) << LastErrorText();
  ASSERT_GE(Write("UPDATE T_Termek SET KAT = 25 WHERE CIKKSZ = 200"), 0) << LastErrorText();
  ASSERT_GE(statement.Execute(), 0) << LastErrorText();
  std::vector<std::string> expected{"20|16", "21|15", "22|17", "23|79", "24|81", "25|1", "3|1", "7|1", "9|0"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(result(), expected);
  statement.Unprepare();
}

// A result column of a base column takes the base value unchanged, of every
// type, from a table of NOT NULL and nullable columns alone and joined to
// another (where every result column may be null): zeros, empty texts,
// nulls, extremes and texts that fill their field.
TEST_F(SqlResultCorners, BaseValuesReachTheResultUnchanged) {
  ASSERT_NE(session_.Create(u"T_Minden", 6,
                            {{u"ID", ctLongInt},
                             {u"I16", ctInt16},
                             {u"I64", ctInt64, 0, kNullable},
                             {u"B", ctByte},
                             {u"F", ctFloat, 0, kNullable},
                             {u"S", ctString, 12},
                             {u"W", ctWideString, 12, kNullable},
                             {u"L", ctBoolean, 0, kNullable},
                             {u"N", ctLongInt},
                             {u"G", ctInt64}},
                            {{u"ID", u"ID", true}}),
            nullptr)
      << session_.LastError();
  ASSERT_NE(session_.Create(u"T_Par", 6, {{u"PID", ctLongInt}, {u"NEV", ctString, 10}}, {{u"PID", u"PID", true}}),
            nullptr)
      << session_.LastError();
  Fill(u"T_Minden",
       {{u"1", u"0", u"", u"0", u"", u"", u"", u"", u"0", u"0"},
        {u"2", u"-32768", u"9223372036854775807", u"255", u"1.5", u"abcdefghijkl", u"árvíztűrő tü", u"True",
         u"-2147483647", u"-9223372036854775808"},
        {u"3", u"7", u"-1", u"1", u"-0.25", u"x", u"ő", u"False", u"2147483647", u"4294967296"},
        {u"4", u"32767", u"0", u"128", u"0", u" ", u"", u"", u"-1", u"-1"}});
  Fill(u"T_Par", {{u"1", u"egy"}, {u"2", u"ketto"}, {u"3", u"harom"}, {u"4", u"negy"}});
  const std::vector<std::string> rows = {
      "1|0|-|0|-||-|-|0|0",
      "2|-32768|9223372036854775807|255|1.5|abcdefghijkl|árvíztűrő tü|True|-2147483647|-9223372036854775808",
      "3|7|-1|1|-0.25|x|ő|False|2147483647|4294967296", "4|32767|0|128|0| |-|-|-1|-1"};
  ExpectRows(
      {
          {"SELECT ID, I16, I64, B, F, S, W, L, N, G FROM T_Minden ORDER BY ID", rows},
          {"SELECT M.ID, M.I16, M.I64, M.B, M.F, M.S, M.W, M.L, M.N, M.G FROM T_Minden M INNER JOIN T_Par P ON P.PID = M.ID "
           "ORDER BY M.ID",
           rows},
          {"SELECT P.PID, P.NEV, M.S, M.W FROM T_Par P LEFT OUTER JOIN T_Minden M ON M.ID = P.PID - 2 ORDER BY P.PID",
           {"1|egy|-|-", "2|ketto|-|-", "3|harom||-", "4|negy|abcdefghijkl|árvíztűrő tü"}},
      },
      true, [this](const std::string& sql) { return Rows(sql); });
  // Without an order the records are made as the rows are found.
  ExpectRows(
      {
          {"SELECT ID, I16, I64, B, F, S, W, L, N, G FROM T_Minden", rows},
          {"SELECT M.ID, M.I16, M.I64, M.B, M.F, M.S, M.W, M.L, M.N, M.G FROM T_Minden M INNER JOIN T_Par P ON P.PID = M.ID",
           rows},
          {"SELECT P.PID, P.NEV, M.S, M.W FROM T_Par P LEFT OUTER JOIN T_Minden M ON M.ID = P.PID - 2",
           {"1|egy|-|-", "2|ketto|-|-", "3|harom||-", "4|negy|abcdefghijkl|árvíztűrő tü"}},
      },
      false, [this](const std::string& sql) { return Rows(sql); });
}

// The records a run made are read back in runs of growing length that
// cross the ends of their blocks: every row of a result of several blocks
// is its own, in the order the rows were found, through a join and alone,
// and read one by one from the last row back.
TEST_F(SqlResultCorners, RecordsOfSeveralBlocksReadBackEachRowItsOwn) {
  MakeManyRows(u"T_Sok", false);
  ASSERT_NE(session_.Create(u"T_Kulcs", 6, {{u"K", ctLongInt}, {u"NEV", ctString, 12}}, {{u"K", u"K", true}}),
            nullptr)
      << session_.LastError();
  std::vector<std::vector<std::u16string>> keys;
  for (int k = 0; k < 17; ++k) keys.push_back({Utf8ToUtf16(std::to_string(k)), Utf8ToUtf16("n" + std::to_string(k))});
  Fill(u"T_Kulcs", keys);
  std::vector<std::string> alone;
  std::vector<std::string> joined;
  for (int id = 1; id <= 9000; ++id) {
    const std::string w = id % 11 == 0 ? "-" : std::to_string(id % 17);
    alone.push_back(std::to_string(id) + "|" + w);
    if (id % 11 != 0) joined.push_back(std::to_string(id) + "|n" + w);
  }
  EXPECT_EQ(Rows("SELECT ID, W FROM T_Sok"), alone);
  EXPECT_EQ(Rows("SELECT S.ID, K.NEV FROM T_Sok S INNER JOIN T_Kulcs K ON K.K = S.W"), joined);
  TVazStatement statement(catalog_.get());
  ASSERT_GE(Execute(statement, "SELECT ID, W FROM T_Sok"), 0) << LastErrorText();
  TVazRelation* relation = catalog_->GetRelation(statement.ResultRltnIdx());
  ASSERT_NE(relation, nullptr);
  TVazAccessor accessor(relation, u"backwards");
  std::u16string text;
  for (int32_t rec_no = 9000; rec_no >= 1; rec_no -= 7) {
    ASSERT_GE(accessor.GotoRecord(rec_no), 0) << rec_no;
    ASSERT_GE(accessor.GetAsString(1, text), 0);
    EXPECT_EQ(text, Utf8ToUtf16(std::to_string(rec_no)));
  }
  statement.Unprepare();
}

// Texts of every length layout reach the result as they are stored, in
// order and without it, alone and through a join: a text of one byte, texts
// with a length of one byte and of two bytes before their characters, empty,
// short and filling their fields, NOT NULL and nullable.
TEST_F(SqlResultCorners, TextsOfEveryLayoutReachTheResult) {
  ASSERT_NE(session_.Create(u"T_Szoveg", 6,
                            {{u"SID", ctLongInt},
                             {u"R", ctString, 1},
                             {u"K", ctString, 255},
                             {u"H", ctString, 300},
                             {u"HN", ctString, 300, kNullable},
                             {u"WN", ctWideString, 300, kNullable}},
                            {{u"SID", u"SID", true}}),
            nullptr)
      << session_.LastError();
  const std::u16string k(255, u'k');
  const std::u16string h(300, u'h');
  const std::u16string w(300, u'\u0151');
  Fill(u"T_Szoveg", {{u"1", u"a", k, h, h, w},
                     {u"2", u"", u"", u"", u"", u""},
                     {u"3", u"z", u"kk", u"hhh", u"hn", u"\u0171"},
                     {u"4", u"b", k.substr(1), h.substr(2), h.substr(3), w.substr(4)}});
  const std::string k8(255, 'k');
  const std::string h8(300, 'h');
  std::string w8;
  for (int i = 0; i < 300; ++i) w8 += "\u0151";
  const std::vector<std::string> rows = {"1|a|" + k8 + "|" + h8 + "|" + h8 + "|" + w8, "2||||-|-",
                                         "3|z|kk|hhh|hn|\u0171",
                                         "4|b|" + k8.substr(1) + "|" + h8.substr(2) + "|" + h8.substr(3) + "|" +
                                             w8.substr(8)};
  for (const bool ordered : {true, false}) {
    const std::string order = ordered ? " ORDER BY S.SID" : "";
    const std::string alone = "SELECT S.SID, S.R, S.K, S.H, S.HN, S.WN FROM T_Szoveg S" + order;
    const std::string joined =
        "SELECT S.SID, S.R, S.K, S.H, S.HN, S.WN FROM T_Termek T INNER JOIN T_Szoveg S ON S.SID = T.CIKKSZ" + order;
    ExpectRows({{alone.c_str(), rows}, {joined.c_str(), rows}}, ordered,
               [this](const std::string& sql) { return Rows(sql); });
  }
}

// Each result column is read the same way at every row and every run of a
// prepared statement: columns copied as they are stored next to a computed
// one, with a missing outer side, a NULL, and a zero and an empty text in
// NOT NULL columns that become nullable in the result (these go through
// their types); a value changed between two runs is read as it is now.
TEST_F(SqlResultCorners, ColumnsKeepHowTheyAreReadAcrossRows) {
  ASSERT_NE(session_.Create(u"T_Jegyzet", 6,
                            {{u"JID", ctLongInt},
                             {u"NAP", ctDate, 0, kNullable},
                             {u"N", ctInt16},
                             {u"C", ctString, 8}},
                            {{u"JID", u"JID", true}}),
            nullptr)
      << session_.LastError();
  Fill(u"T_Jegyzet", {{u"3", u"2024-03-01", u"0", u"a"}, {u"7", u"", u"-5", u""}});
  const char* sql =
      "SELECT K.KATID, J.N, K.NEV, J.N + 1, J.NAP, J.C, J.JID FROM T_Kat K "
      "LEFT OUTER JOIN T_Jegyzet J ON J.JID = K.KATID";
  TVazStatement statement(catalog_.get());
  ASSERT_GE(Execute(statement, sql), 0) << LastErrorText();
  const auto result = [&] {
    std::vector<std::string> rows = ResultRows(statement);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const std::vector<std::string> first = result();
  EXPECT_EQ(first, (std::vector<std::string>{"3|0|gyümölcs|1|01.03.2024|a|3", "7|-5|mag|-4|-||7",
                                             "9|-|üres|-|-|-|-"}));
  ASSERT_GE(Write("UPDATE T_Jegyzet SET N = 12, C = 'bcdefghi', NAP = DATE '2025-12-31' WHERE JID = 7"), 0) << LastErrorText();
  ASSERT_GE(Write("UPDATE T_Kat SET NEV = 'dara' WHERE KATID = 7"), 0) << LastErrorText();
  ASSERT_GE(statement.Execute(), 0) << LastErrorText();
  const std::vector<std::string> second = result();
  EXPECT_EQ(second, (std::vector<std::string>{first[0], "7|12|dara|13|31.12.2025|bcdefghi|7", first[2]}));
  statement.Unprepare();
}

// A run of base columns without an order keeps the records it made as it
// found its rows and hands them out while the base records stay as they
// were: its results are those of every other run (inner and outer joins,
// missing sides, an index range, TOP, no rows at all), and a record changed
// after the run, through the statements or through a table handle of its
// own, between two reads or between two runs, is read as it is now.
TEST_F(SqlResultCorners, RowsOfARunFollowTheirBaseRecords) {
  ExpectRows(
      {
          {"SELECT T.CIKKSZ, K.NEV FROM T_Termek T INNER JOIN T_Kat K ON K.KATID = T.KAT",
           {"3|gyümölcs", "5|mag"}},
          {"SELECT K.KATID, T.MEGNEV, T.KAT FROM T_Kat K LEFT OUTER JOIN T_Termek T ON T.KAT = K.KATID",
           {"3|szilva|3", "7|dió|7", "9|-|-"}},
          {"SELECT CIKKSZ, KAT FROM T_Termek WHERE KAT BETWEEN 3 AND 12", {"1|12", "2|12", "3|3", "5|7"}},
          {"SELECT TOP 1 T.CIKKSZ, K.NEV FROM T_Termek T INNER JOIN T_Kat K ON K.KATID = T.KAT", {"3|gyümölcs"}},
          {"SELECT T.CIKKSZ, K.NEV FROM T_Termek T INNER JOIN T_Kat K ON K.KATID = T.KAT WHERE T.DB > 100", {}},
          {"SELECT CIKKSZ, MEGNEV FROM T_Termek WHERE KAT IS NULL", {"4|barack"}},
      },
      false, [this](const std::string& sql) { return Rows(sql); });

  TVazStatement statement(catalog_.get());
  ASSERT_GE(Execute(statement, "SELECT T.CIKKSZ, K.NEV FROM T_Termek T INNER JOIN T_Kat K ON K.KATID = T.KAT"), 0)
      << LastErrorText();
  const auto result = [&] {
    std::vector<std::string> rows = ResultRows(statement);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_EQ(result(), (std::vector<std::string>{"3|gyümölcs", "5|mag"}));
  // Changed after the run: the rows stay, their values are the new ones.
  ASSERT_GE(Write("UPDATE T_Kat SET NEV = 'dara' WHERE KATID = 7"), 0) << LastErrorText();
  EXPECT_EQ(result(), (std::vector<std::string>{"3|gyümölcs", "5|dara"}));

  // Between two reads of one walk, through a handle of the table's own.
  {
    TVazRelation* relation = catalog_->GetRelation(statement.ResultRltnIdx());
    TVazAccessor reader(relation, u"reader");
    ASSERT_GE(reader.First(), 0);
    std::u16string value;
    ASSERT_GT(reader.GetAsString(2, value), 0);
    const std::u16string first = value;
    const TVazRltnIdx idx = catalog_->TryOpenTable(u"T_Kat", u"", kAccessRights, true, false);
    ASSERT_GT(idx, 0);
    TVazAccessor* writer = catalog_->GetAccessor(idx);
    for (int16_t r = writer->First(); r >= 0; r = writer->Next()) {
      ASSERT_GE(writer->Edit(), 0);
      std::u16string name;
      ASSERT_GT(writer->GetAsString(2, name), 0);
      ASSERT_GE(writer->SetAsStringW(2, name + u"!", false), 0);
      ASSERT_GE(writer->Post(), 0) << LastErrorText();
    }
    // The next row is read as it is now, and so is the first again.
    ASSERT_GE(reader.Next(), 0);
    ASSERT_GT(reader.GetAsString(2, value), 0);
    EXPECT_EQ(Utf16ToUtf8(value).back(), '!');
    ASSERT_GE(reader.First(), 0);
    ASSERT_GT(reader.GetAsString(2, value), 0);
    EXPECT_EQ(Utf16ToUtf8(value), Utf16ToUtf8(first) + "!");
  }
  EXPECT_EQ(result(), (std::vector<std::string>{"3|gyümölcs!", "5|dara!"}));

  // Between two runs of the prepared statement: rows and values as now.
  ASSERT_GE(Write("UPDATE T_Termek SET KAT = 9 WHERE CIKKSZ = 3"), 0) << LastErrorText();
  ASSERT_GE(Write("INSERT INTO T_Termek (CIKKSZ, MEGNEV, DB, KAT) VALUES (6, 'mák', 1, 7)"), 0) << LastErrorText();
  ASSERT_GE(statement.Execute(), 0) << LastErrorText();
  EXPECT_EQ(result(), (std::vector<std::string>{"3|üres!", "5|dara!", "6|dara!"}));
  ASSERT_GE(Write("DELETE FROM T_Kat WHERE KATID = 9"), 0) << LastErrorText();
  ASSERT_GE(statement.Execute(), 0) << LastErrorText();
  EXPECT_EQ(result(), (std::vector<std::string>{"5|dara!", "6|dara!"}));
  ASSERT_GE(Write("DELETE FROM T_Termek"), 0) << LastErrorText();
  ASSERT_GE(statement.Execute(), 0) << LastErrorText();
  EXPECT_EQ(result(), std::vector<std::string>{});
  statement.Unprepare();
}

// Rows that an index range alone decides come in the index's order, all of
// them across the chunks the walk reads, up to a row limit, and nothing
// outside the range: with the range's ends as parameters changed between
// runs, rows deleted and added between runs, nulls of the indexed column
// kept out of a range that does not ask for them, an empty range and table,
// and the statement prepared again.
TEST_F(SqlResultCorners, RowsOfAnIndexRangeAlone) {
  ASSERT_NE(session_.Create(u"T_Sok", 6, {{u"ID", ctLongInt}, {u"V", ctLongInt, 0, kNullable}},
                            {{u"ID", u"ID", true}, {u"V", u"V"}}),
            nullptr)
      << session_.LastError();
  ASSERT_NE(session_.Create(u"T_Ures", 6, {{u"ID", ctLongInt}}, {{u"ID", u"ID", true}}), nullptr)
      << session_.LastError();
  constexpr int kRows = 300;
  std::vector<std::vector<std::u16string>> rows;
  // V is null in every seventh row, else ID mod 50.
  for (int i = 1; i <= kRows; ++i)
    rows.push_back({Utf8ToUtf16(std::to_string(i)), i % 7 == 0 ? u"" : Utf8ToUtf16(std::to_string(i % 50))});
  Fill(u"T_Sok", rows);
  std::vector<bool> present(kRows + 1, true);
  present[0] = false;
  const auto ids = [&](int first, int last, int top) {
    std::vector<std::string> expected;
    for (int i = std::max(first, 1); i <= std::min(last, kRows) && (top == 0 || static_cast<int>(expected.size()) < top);
         ++i)
      if (present[static_cast<size_t>(i)]) expected.push_back(std::to_string(i));
    return expected;
  };
  const auto count = [&](int first, int last) { return std::to_string(ids(first, last, 0).size()); };

  TVazStatement listed(catalog_.get());
  TVazStatement counted(catalog_.get());
  TVazStatement limited(catalog_.get());
  for (TVazStatement* statement : {&listed, &counted, &limited}) {
    ASSERT_GE(statement->AddParameter(u"A", ctLongInt, 0), 0);
    ASSERT_GE(statement->AddParameter(u"B", ctLongInt, 0), 0);
  }
  ASSERT_GE(listed.SetText(u"SELECT ID FROM T_Sok WHERE ID >= :A AND ID <= :B"), 0);
  ASSERT_GE(counted.SetText(u"SELECT COUNT(*) FROM T_Sok WHERE ID >= :A AND ID <= :B"), 0);
  ASSERT_GE(limited.SetText(u"SELECT TOP 17 ID FROM T_Sok WHERE ID >= :A AND ID <= :B"), 0);
  const std::vector<std::pair<int, int>> ranges{{1, 300}, {1, 16}, {1, 17}, {16, 80}, {5, 4}, {300, 300},
                                                {301, 900}, {-5, 0}, {0, 1000}, {200, 215}, {17, 17}};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round != 1) {
      ASSERT_GE(listed.Prepare(), 0) << LastErrorText();
      ASSERT_GE(limited.Prepare(), 0) << LastErrorText();
    }
    ASSERT_GE(counted.Prepare(), 0) << LastErrorText();
    for (const auto& [first, last] : ranges) {
      SCOPED_TRACE(testing::Message() << first << ".." << last);
      for (TVazStatement* statement : {&listed, &counted, &limited}) {
        ASSERT_GE(statement->SetParamValue(u"A", Utf8ToUtf16(std::to_string(first)), 0), 0);
        ASSERT_GE(statement->SetParamValue(u"B", Utf8ToUtf16(std::to_string(last)), 0), 0);
        ASSERT_GE(statement->Execute(), 0) << LastErrorText();
      }
      EXPECT_EQ(ResultRows(listed), ids(first, last, 0));
      EXPECT_EQ(ResultRows(counted), std::vector<std::string>{count(first, last)});
      EXPECT_EQ(ResultRows(limited), ids(first, last, 17));
    }
    // Rows go and come between runs of the same prepared statements (the
    // count is prepared anew each round; all are in the last).
    counted.Unprepare();
    if (round == 0) {
      ASSERT_GE(Write("DELETE FROM T_Sok WHERE ID >= 10 AND ID <= 30"), 0) << LastErrorText();
      for (int i = 10; i <= 30; ++i) present[static_cast<size_t>(i)] = false;
    } else if (round == 1) {
      ASSERT_GE(Write("INSERT INTO T_Sok (ID, V) VALUES (20, 1)"), 0) << LastErrorText();
      present[20] = true;
      for (TVazStatement* statement : {&listed, &limited}) statement->Unprepare();
    }
  }
  for (TVazStatement* statement : {&listed, &counted, &limited}) statement->Unprepare();

  // Present after the rounds: 1-9, 20, 31-300.
  int below_4 = 0;
  for (int i = 1; i <= kRows; ++i)
    if (present[static_cast<size_t>(i)] && i % 7 != 0 && i % 50 <= 3) ++below_4;
  ExpectRows(
      {
          {"SELECT COUNT(*) FROM T_Sok WHERE V <= 3", {std::to_string(below_4 + 1)}},
          {"SELECT COUNT(*) FROM T_Sok WHERE ID <= 200", {"180"}},
          {"SELECT COUNT(*) FROM T_Sok WHERE ID > 1000", {"0"}},
          {"SELECT COUNT(*) FROM T_Ures WHERE ID <= 200", {"0"}},
          {"SELECT ID FROM T_Ures WHERE ID >= 1", {}},
          {"SELECT TOP 3 ID FROM T_Sok WHERE ID > 7", {"8", "9", "20"}},
          {"SELECT ID FROM T_Sok WHERE ID BETWEEN 8 AND 32", {"8", "9", "20", "31", "32"}},
      },
      true, [this](const std::string& sql) { return Rows(sql); });
}


// Rows of an index range whose records lie in the table in another order
// than the index's reach the result each at its own place, ties in the
// order of their records: a range over every row, ranges whose records are
// spread, bunched at the table's start with one far away, and already in
// the order of the records; a text, an empty text and a zero come as they
// are stored, and a row limit takes the first rows of the index's order.
TEST_F(SqlResultCorners, RowsOfARangeInAnotherOrderThanTheirRecords) {
  ASSERT_NE(session_.Create(u"T_Rend", 6,
                            {{u"ID", ctLongInt}, {u"V", ctLongInt, 0, kNullable}, {u"S", ctString, 8}},
                            {{u"ID", u"ID", true}, {u"V", u"V"}}),
            nullptr)
      << session_.LastError();
  constexpr int kRows = 700;
  // Records 1 to 40 hold 999 down to 960, record 700 holds 980, the others
  // (ID * 37) mod 500 (ties), null in every fiftieth.
  const auto value = [](int id) -> std::optional<int> {
    if (id <= 40) return 1000 - id;
    if (id == kRows) return 980;
    if (id % 50 == 0) return std::nullopt;
    return id * 37 % 500;
  };
  const auto text = [](int id) { return id % 3 == 0 ? std::string() : "s" + std::to_string(id % 100); };
  std::vector<std::vector<std::u16string>> rows;
  for (int id = 1; id <= kRows; ++id) {
    const std::optional<int> v = value(id);
    rows.push_back({Utf8ToUtf16(std::to_string(id)), v ? Utf8ToUtf16(std::to_string(*v)) : u"", Utf8ToUtf16(text(id))});
  }
  Fill(u"T_Rend", rows);
  // The rows of V in low..high in the index's order, the first `top` (0: all).
  const auto expected = [&](int low, int high, size_t top) {
    std::vector<std::pair<int, int>> found;
    for (int id = 1; id <= kRows; ++id)
      if (const std::optional<int> v = value(id); v && *v >= low && *v <= high) found.emplace_back(*v, id);
    std::sort(found.begin(), found.end());
    if (top > 0 && found.size() > top) found.resize(top);
    std::vector<std::string> lines;
    for (const auto& [v, id] : found) lines.push_back(std::to_string(id) + "|" + std::to_string(v) + "|" + text(id));
    return lines;
  };
  std::vector<std::string> by_id;
  for (int id = 50; id <= 80; ++id) {
    const std::optional<int> v = value(id);
    by_id.push_back(std::to_string(id) + "|" + (v ? std::to_string(*v) : "-") + "|" + text(id));
  }
  ExpectRows(
      {
          {"SELECT ID, V, S FROM T_Rend WHERE V BETWEEN 0 AND 2000", expected(0, 2000, 0)},
          {"SELECT ID, V, S FROM T_Rend WHERE V BETWEEN 960 AND 999", expected(960, 999, 0)},
          {"SELECT ID, V, S FROM T_Rend WHERE V BETWEEN 0 AND 20", expected(0, 20, 0)},
          {"SELECT ID, V, S FROM T_Rend WHERE V BETWEEN 100 AND 140", expected(100, 140, 0)},
          {"SELECT TOP 30 ID, V, S FROM T_Rend WHERE V >= 300", expected(300, 2000, 30)},
          {"SELECT ID, V, S FROM T_Rend WHERE ID BETWEEN 50 AND 80", by_id},
      },
      true, [this](const std::string& sql) { return Rows(sql); });
}

// Rows that a range walk alone found are read without a test of their own
// while the records stay as they were; a record changed after the run is
// read as it is now, as every row of a run is, whether it left the range or
// stayed inside, and a run again finds the rows as they are now.
TEST_F(SqlResultCorners, RowsOfARangeWalkFollowTheirBaseRecords) {
  TVazStatement statement(catalog_.get());
  ASSERT_GE(Execute(statement, "SELECT CIKKSZ, MEGNEV, KAT FROM T_Termek WHERE KAT BETWEEN 3 AND 12"), 0)
      << LastErrorText();
  const std::vector<std::string> before{"3|szilva|3", "5|dió|7", "1|alma|12", "2|Körte|12"};
  EXPECT_EQ(ResultRows(statement), before);
  EXPECT_EQ(ResultRows(statement), before);
  ASSERT_GE(Write("UPDATE T_Termek SET KAT = 20 WHERE CIKKSZ = 5"), 0) << LastErrorText();
  ASSERT_GE(Write("UPDATE T_Termek SET MEGNEV = 'mogyoró', KAT = 11 WHERE CIKKSZ = 1"), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(statement), (std::vector<std::string>{"3|szilva|3", "5|dió|20", "1|mogyoró|11", "2|Körte|12"}));
  ASSERT_GE(statement.Execute(), 0) << LastErrorText();
  EXPECT_EQ(ResultRows(statement), (std::vector<std::string>{"3|szilva|3", "1|mogyoró|11", "2|Körte|12"}));
  statement.Unprepare();
}


// Statements kept side by side and prepared again while still prepared,
// after rows were deleted, added or changed through another statement: each
// gives what a statement made afresh gives, grouped, distinct, ordered,
// limited or plain.
TEST_F(SqlResultCorners, StatementsPreparedAgainFollowChangedRows) {
  ASSERT_NE(session_.Create(u"T_Ujra", 6, {{u"ID", ctLongInt}, {u"V", ctLongInt, 0, kNullable}},
                            {{u"ID", u"ID", true}, {u"V", u"V"}}),
            nullptr)
      << session_.LastError();
  std::vector<std::vector<std::u16string>> rows;
  for (int i = 1; i <= 120; ++i)
    rows.push_back({Utf8ToUtf16(std::to_string(i)), i % 9 == 0 ? u"" : Utf8ToUtf16(std::to_string(i % 6))});
  Fill(u"T_Ujra", rows);
  struct Kept {
    const char* sql;
    bool ordered;
  };
  const std::vector<Kept> kept{
      {"SELECT COUNT(*) FROM T_Ujra WHERE ID >= 5 AND ID <= 90", true},
      {"SELECT ID FROM T_Ujra WHERE ID >= 5 AND ID <= 90", false},
      {"SELECT TOP 17 ID FROM T_Ujra WHERE ID >= 5 AND ID <= 90", false},
      {"SELECT V, COUNT(*), SUM(ID) FROM T_Ujra GROUP BY V", true},
      {"SELECT DISTINCT V FROM T_Ujra WHERE ID > 3", false},
      {"SELECT TOP 4 ID, V FROM T_Ujra ORDER BY V DESC, ID", true},
      {"SELECT ID, V FROM T_Ujra WHERE V <= 2 ORDER BY ID DESC", true},
  };
  const std::vector<const char*> changes{
      "DELETE FROM T_Ujra WHERE ID >= 10 AND ID <= 30",
      "INSERT INTO T_Ujra (ID, V) VALUES (20, 7)",
      "UPDATE T_Ujra SET V = 8 WHERE ID >= 40 AND ID <= 60",
      "DELETE FROM T_Ujra WHERE V = 8",
  };
  std::vector<std::unique_ptr<TVazStatement>> statements;
  for (const Kept& k : kept) {
    statements.push_back(std::make_unique<TVazStatement>(catalog_.get()));
    ASSERT_GE(statements.back()->SetText(Utf8ToUtf16(k.sql)), 0) << k.sql;
    ASSERT_GE(statements.back()->Prepare(), 0) << k.sql << ": " << LastErrorText();
  }
  const auto check_all = [&](bool prepare_again) {
    for (size_t i = 0; i < kept.size(); ++i) {
      SCOPED_TRACE(kept[i].sql);
      if (prepare_again) {
        ASSERT_GE(statements[i]->Prepare(), 0) << LastErrorText();
      }
      ASSERT_GE(statements[i]->Execute(), 0) << LastErrorText();
    }
    for (size_t i = 0; i < kept.size(); ++i) {
      SCOPED_TRACE(kept[i].sql);
      std::vector<std::string> expected = Rows(kept[i].sql);
      std::vector<std::string> actual = ResultRows(*statements[i]);
      ASSERT_FALSE(expected.empty());
      if (!kept[i].ordered) {
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
      }
      EXPECT_EQ(actual, expected);
    }
  };
  check_all(false);
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    ASSERT_GE(Write(change), 0) << LastErrorText();
    check_all(false);
    check_all(true);
    check_all(true);
  }
  for (auto& statement : statements) statement->Unprepare();
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM T_Ujra"), std::vector<std::string>{"79"});
}

// A memo or wide memo column of a result reads its text from the base
// table, whichever way the result was made: in the plan's order, sorted,
// through an outer join whose missing side has none, under a WHERE.
TEST_F(SqlResultCorners, LongColumnsReadTheirTextsFromTheBaseTable) {
  ASSERT_NE(session_.Create(u"T_Jegyzet", 6,
                            {{u"JID", ctLongInt}, {u"M", ctMemo, 0, kNullable}, {u"WM", ctWideMemo, 0, kNullable}},
                            {{u"JID", u"JID", true}}),
            nullptr)
      << session_.LastError();
  Fill(u"T_Jegyzet", {{u"3", u"első sor", u"árvíztűrő"}, {u"7", u"", u""}});
  ASSERT_GE(Write("INSERT INTO T_Jegyzet (JID, M, WM) VALUES (9, 'from a statement', 'wide too')"), 0)
      << LastErrorText();
  ExpectRows(
      {
          {"SELECT JID, M, WM FROM T_Jegyzet", {"3|első sor|árvíztűrő", "7|-|-", "9|from a statement|wide too"}},
          {"SELECT K.KATID, J.M FROM T_Kat K LEFT OUTER JOIN T_Jegyzet J ON J.JID = K.KATID",
           {"3|első sor", "7|-", "9|from a statement"}},
          {"SELECT M FROM T_Jegyzet WHERE JID = 3", {"első sor"}},
          {"SELECT K.KATID, J.WM FROM T_Kat K LEFT OUTER JOIN T_Jegyzet J ON J.JID = K.KATID + 100", {"3|-", "7|-", "9|-"}},
      },
      false, [this](const std::string& sql) { return Rows(sql); });
  ExpectRows({{"SELECT JID, WM, M FROM T_Jegyzet ORDER BY JID DESC",
               {"9|wide too|from a statement", "7|-|-", "3|árvíztűrő|első sor"}}},
             true, [this](const std::string& sql) { return Rows(sql); });
}

// SUBSTRING without FOR reads as written once prepared: the same item in the
// select list and in GROUP BY is one grouping key, and its value runs to the
// end of the text.
TEST_F(SqlResultCorners, SubstringWithoutACountIsTheSameItemInGroupBy) {
  ExpectRows(
      {
          {"SELECT SUBSTRING(MEGNEV FROM 3) FROM T_Termek WHERE CIKKSZ = 1", {"ma"}},
          {"SELECT SUBSTRING(MEGNEV FROM 4), COUNT(*) FROM T_Termek GROUP BY SUBSTRING(MEGNEV FROM 4)",
           {"|1", "a|1", "ack|1", "lva|1", "te|1"}},
          {"SELECT SUBSTRING(MEGNEV FROM 1 FOR 1), COUNT(*) FROM T_Termek "
           "GROUP BY SUBSTRING(MEGNEV FROM 1 FOR 1)",
           {"a|1", "b|1", "d|1", "K|1", "s|1"}},
      },
      true, [this](const std::string& sql) { return Rows(sql); });
}

}  // namespace
}  // namespace vaz
