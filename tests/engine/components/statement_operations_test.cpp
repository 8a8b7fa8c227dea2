// The statement family of the engine interface: handles in the statement
// list, cursor-type requests, results read through a table handle, and the
// statements of a deleted session.
#include "engine/components/statement_operations.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/components/statement_list.h"
#include "engine/components/table_filter_operations.h"
#include "engine/storage/relation_registry.h"
#include "engine/languages/sql_statement.h"
#include "tests/engine/components/component_fixture.h"

namespace vaz::components::testing {
namespace {

class StatementOperationsTest : public ComponentTest {
 protected:
  int16_t OpenSession() {
    const int16_t sess = VazCreateSession(u"");
    EXPECT_GT(sess, 0);
    EXPECT_EQ(VazSessOpenDb(sess, plat::dataset::Utf8ToUtf16(temp.path()), u"", u"", 0, 0), 0);
    return sess;
  }
  static TVazStatement* StatementOf(int16_t stmt) {
    return dynamic_cast<TVazStatement*>(StatementList()->Get(stmt));
  }
  // Text, prepare (live result) and execute: the execution's result.
  static int32_t Run(int16_t stmt, const std::u16string& text) {
    EXPECT_EQ(VazStmtSetSqlText(stmt, text), 0);
    EXPECT_EQ(VazStmtPrepare(stmt, 2), 0);
    return VazStmtExecute(stmt);
  }
};

TEST_F(StatementOperationsTest, AFreedEntryIsTheNextStatementsHandle) {
  CreateT(3);
  const int16_t sess = OpenSession();
  EXPECT_EQ(VazSessCreateStatement(sess), 1);
  EXPECT_EQ(VazSessCreateStatement(sess), 2);
  EXPECT_EQ(VazSessCreateStatement(sess), 3);
  EXPECT_EQ(VazStmtDelete(2), 0);
  EXPECT_EQ(VazStmtExecute(2), -104);
  EXPECT_EQ(VazSessCreateStatement(sess), 2);
  EXPECT_EQ(VazSessCreateStatement(sess), 4);
  EXPECT_EQ(VazSessCreateStatement(0), -105);
  VazSessDelete(sess);
}

TEST_F(StatementOperationsTest, InvalidHandlesGive104) {
  EXPECT_EQ(VazStmtExecute(0), -104);
  EXPECT_EQ(VazStmtSetSqlText(7, u"SELECT * FROM T"), -104);
  EXPECT_EQ(VazStmtPrepare(-1, 0), -104);
  EXPECT_EQ(VazStmtCreateResultTableHdl(255), -104);
  EXPECT_EQ(VazStmtDelete(300), -104);
}

TEST_F(StatementOperationsTest, CursorTypeRequests) {
  CreateT(2);
  const int16_t sess = OpenSession();
  const int16_t stmt = VazSessCreateStatement(sess);
  ASSERT_EQ(VazStmtSetSqlText(stmt, u"SELECT * FROM T"), 0);
  struct Case {
    int16_t cursor_type;
    TVazCursorType requested;
  };
  // Any value other than 0, 1 and 2 keeps the request before it.
  const Case cases[] = {{1, tctKeySet}, {5, tctKeySet}, {0, tctStatic}, {-1, tctStatic}, {2, tctLiveResult},
                        {3, tctLiveResult}};
  for (const Case& c : cases) {
    EXPECT_EQ(VazStmtPrepare(stmt, c.cursor_type), 0);
    EXPECT_EQ(StatementOf(stmt)->RequestedCursorType(), c.requested) << c.cursor_type;
    EXPECT_EQ(VazStmtUnprepare(stmt), 0);
  }
  VazSessDelete(sess);
}

TEST_F(StatementOperationsTest, ResultTableFollowsTheResultIndex) {
  CreateT(5);
  const int16_t sess = OpenSession();
  const int16_t stmt = VazSessCreateStatement(sess);
  // MEGNEV runs backwards to CIKKSZ: the live result reads in MEGNEV order.
  ASSERT_EQ(Run(stmt, u"SELECT * FROM T ORDER BY MEGNEV"), 0);
  const int16_t table = VazStmtCreateResultTableHdl(stmt);
  ASSERT_GT(table, 0);
  EXPECT_EQ(VazTableGetRowCount(table), 5);
  std::u16string access;
  VazTableGetAccess(table, access, 100);
  EXPECT_EQ(access, u"MEGNEV");
  ASSERT_GT(VazTableFirst(table), 0);
  EXPECT_EQ(VazTableGetRecNo(table), 5);
  // The handle outlives its statement.
  EXPECT_EQ(VazStmtDelete(stmt), 0);
  EXPECT_GT(VazTableFirst(table), 0);
  EXPECT_EQ(VazTableDelete(table), 0);

  const int16_t update = VazSessCreateStatement(sess);
  EXPECT_EQ(Run(update, u"UPDATE T SET ARA = 1 WHERE ARA > 20"), 3);
  EXPECT_EQ(VazStmtCreateResultTableHdl(update), 0);
  VazSessDelete(sess);
}

// A result table is computed from the statement's parsed text (its WHERE
// is evaluated as its rows are walked and refreshed): a new text or the
// statement's end first deletes the table handles on the result, which
// then name nothing.
TEST_F(StatementOperationsTest, ResultTablesGoBeforeTheTextTheyAreComputedFrom) {
  CreateT(5);
  const int16_t sess = OpenSession();
  struct Case {
    const char* operation;
    int16_t (*run)(int16_t stmt);
  } cases[] = {
      {"VazStmtSetSqlText", [](int16_t stmt) { return VazStmtSetSqlText(stmt, u"SELECT CIKKSZ FROM T"); }},
      {"VazStmtDelete", [](int16_t stmt) { return VazStmtDelete(stmt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    const int16_t stmt = VazSessCreateStatement(sess);
    ASSERT_GT(stmt, 0);
    ASSERT_EQ(VazStmtSetSqlText(stmt, u"SELECT CIKKSZ, ARA FROM T WHERE ARA > 20 AND ARA < 50"), 0);
    ASSERT_EQ(VazStmtPrepare(stmt, 0), 0);
    ASSERT_GE(VazStmtExecute(stmt), 0);
    const int16_t result = VazStmtCreateResultTableHdl(stmt);
    ASSERT_GT(result, 0);
    int16_t t = VazSessFindRltnHdl(sess, u"T");
    if (t <= 0) t = VazSessOpenTable(sess, u"T", u"", 15, false, false);
    const int16_t other = VazTableCreate(t, u"T");
    ASSERT_GT(other, 0);
    EXPECT_EQ(VazTableGetRowCount(result), 2);
    EXPECT_EQ(c.run(stmt), 0);
    EXPECT_EQ(VazTableFirst(result), -101);
    EXPECT_EQ(VazTableRefresh(result, true), -101);
    EXPECT_EQ(VazTableMoveBy(result, 1), -101);
    EXPECT_EQ(VazTableGetRowCount(other), 5) << "a handle on the table itself stays";
    EXPECT_EQ(VazTableDelete(other), 0);
    VazStmtDelete(stmt);
  }
  VazSessDelete(sess);
}

TEST_F(StatementOperationsTest, ParametersAndSyntaxErrors) {
  CreateT(5);
  const int16_t sess = OpenSession();
  const int16_t stmt = VazSessCreateStatement(sess);
  ASSERT_EQ(VazStmtSetSqlText(stmt, u"UPDATE T SET ARA = 0 WHERE ARA >= :Kezd"), 0);
  EXPECT_EQ(VazStmtAddParam(stmt, u"Kezd", ctLongInt, 0), 0);
  ASSERT_EQ(VazStmtPrepare(stmt, 0), 0);
  EXPECT_EQ(VazStmtClearParams(stmt), 0);
  EXPECT_EQ(VazStmtSetParam(stmt, u"Kezd", u"30", 2), 0);
  EXPECT_LT(VazStmtSetParam(stmt, u"Nincs", u"30", 2), 0);
  EXPECT_EQ(VazStmtExecute(stmt), 3);

  ASSERT_EQ(VazStmtSetSqlText(stmt, u"SELECT *\nFROM T WHERE ARA >> 3"), -59);
  int32_t row = 0;
  int32_t col = 0;
  EXPECT_EQ(VazStmtGetErrorPos(stmt, row, col), 0);
  EXPECT_EQ(row, 2);
  EXPECT_GT(col, 1);
  VazSessDelete(sess);
}

// Deleting a session frees the statements made in it first, as closing
// its database does; the statements of another session stay.
TEST_F(StatementOperationsTest, DeletingASessionFreesItsStatements) {
  CreateT(4);
  const int16_t first = OpenSession();
  const int16_t second = OpenSession();
  const int16_t a = VazSessCreateStatement(first);
  const int16_t b = VazSessCreateStatement(second);
  const int16_t c = VazSessCreateStatement(first);
  ASSERT_EQ(Run(a, u"SELECT * FROM T"), 0);
  ASSERT_EQ(Run(c, u"SELECT CIKKSZ, MEGNEV FROM T ORDER BY MEGNEV"), 0);
  ASSERT_GT(VazStmtCreateResultTableHdl(c), 0);

  EXPECT_EQ(VazSessDelete(first), 0);
  EXPECT_EQ(StatementList()->Get(a), nullptr);
  EXPECT_EQ(StatementList()->Get(c), nullptr);
  EXPECT_EQ(VazStmtExecute(a), -104);
  EXPECT_EQ(VazStmtDelete(c), -104);
  EXPECT_EQ(Run(b, u"SELECT * FROM T"), 0);
  EXPECT_EQ(VazSessCreateStatement(second), a);
  VazSessDelete(second);
  EXPECT_EQ(StatementList()->HandlesOfSession(second).size(), 0u);
}

// A cursor on a live result computed row by row reads the statement's
// WHERE and calculated column at every step and new order. Unpreparing the
// statement, preparing it again, or giving it a new text or deleting it
// once unprepared (as the query component does when it has its result)
// leaves the cursor reading the same rows and values; the statement
// prepares and runs anew as before.
TEST_F(StatementOperationsTest, AResultReadByACursorOutlivesItsStatementsPreparation) {
  CreateT(5);
  const int16_t sess = OpenSession();
  struct Case {
    const char* operations;
    int16_t (*run)(int16_t stmt);
    int32_t rows_run_anew;  // -1: the statement is gone
  } cases[] = {
      {"VazStmtUnprepare", [](int16_t stmt) { return VazStmtUnprepare(stmt); }, 2},
      {"VazStmtPrepare", [](int16_t stmt) { return VazStmtPrepare(stmt, 2); }, 2},
      {"VazStmtUnprepare, VazStmtSetSqlText",
       [](int16_t stmt) {
         const int16_t r = VazStmtUnprepare(stmt);
         return r != 0 ? r : VazStmtSetSqlText(stmt, u"SELECT CIKKSZ, ARA FROM T WHERE ARA > 10");
       },
       4},
      {"VazStmtUnprepare, VazStmtDelete",
       [](int16_t stmt) {
         const int16_t r = VazStmtUnprepare(stmt);
         return r != 0 ? r : VazStmtDelete(stmt);
       },
       -1},
  };
  // A statement whose computed result a cursor reads: the cursor.
  const auto open_result = [sess](int16_t& stmt) -> int16_t {
    stmt = VazSessCreateStatement(sess);
    EXPECT_EQ(VazStmtSetSqlText(stmt, u"SELECT CIKKSZ, ARA * 2 AS KET FROM T WHERE ARA > 20 AND "
                                      u"CIKKSZ IN (SELECT CIKKSZ FROM T WHERE ARA < 50)"),
              0);
    EXPECT_EQ(VazStmtPrepare(stmt, 2), 0);
    EXPECT_GE(VazStmtExecute(stmt), 0);
    return VazStmtCreateResultTableHdl(stmt);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operations);
    int16_t stmt = 0;
    const int16_t result = open_result(stmt);
    ASSERT_GT(result, 0);
    std::u16string result_name;
    ASSERT_EQ(VazTableGetRltnName(result, result_name, 100, false), 0);
    ASSERT_GT(VazSessFindRltnHdl(sess, result_name), 0);

    EXPECT_EQ(c.run(stmt), 0);
    EXPECT_EQ(VazTableGetRowCount(result), 2);
    ASSERT_GT(VazTableFirst(result), 0);
    std::vector<uint8_t> record(static_cast<size_t>(VazTableGetRecordSize(result)));
    EXPECT_EQ(VazTableGetRecord(result, record.data(), static_cast<int32_t>(record.size())), 0);
    EXPECT_EQ(VazTableMoveBy(result, 1), 0);
    EXPECT_EQ(VazTableMoveBy(result, 1), -11) << "two rows";
    // A new order finds the rows again through the WHERE.
    EXPECT_EQ(VazTableSetSortOrder(result, u"-KET"), 0);
    // The calculated column, in that order.
    EXPECT_EQ(VazTableLocateRec3(result, u"$CIKKSZ='C00003' AND $KET=60", 5), 1);
    EXPECT_EQ(VazTableGetSequenceNo(result), 2);
    EXPECT_EQ(VazTableLocateRec3(result, u"$CIKKSZ='C00004' AND $KET=80", 5), 1);
    EXPECT_EQ(VazTableGetSequenceNo(result), 1);
    EXPECT_EQ(VazTableDelete(result), 0);
    EXPECT_LE(VazSessFindRltnHdl(sess, result_name), 0) << "the result goes with its last cursor";

    if (c.rows_run_anew < 0) continue;
    ASSERT_EQ(VazStmtPrepare(stmt, 2), 0);
    EXPECT_GE(VazStmtExecute(stmt), 0);
    const int16_t again = VazStmtCreateResultTableHdl(stmt);
    ASSERT_GT(again, 0);
    EXPECT_EQ(VazTableGetRowCount(again), c.rows_run_anew);
    EXPECT_EQ(VazTableDelete(again), 0);
    EXPECT_EQ(VazStmtDelete(stmt), 0);
  }
  // A cursor still open at the session's end goes with it, and the
  // command it reads after it.
  int16_t stmt = 0;
  const int16_t result = open_result(stmt);
  ASSERT_GT(result, 0);
  EXPECT_EQ(VazStmtUnprepare(stmt), 0);
  EXPECT_EQ(VazStmtDelete(stmt), 0);
  EXPECT_EQ(VazSessDelete(sess), 0);
  EXPECT_EQ(VazTableFirst(result), -101);
}

// The rows a grouping groups and a sub-query's result are computed through
// the statement's tree as well. A cursor made on one of them by its
// relation handle reads on once the statement is unprepared and deleted.
TEST_F(StatementOperationsTest, ACursorOnAStatementsInnerRowsOutlivesTheStatement) {
  CreateT(5);
  const int16_t sess = OpenSession();
  struct Case {
    const char* what;
    const char16_t* text;
    TVazRelation* (*inner)(TVazQuery& query);
    int32_t rows;
  } cases[] = {
      {"grouped rows", u"SELECT ARA * 2 AS D, COUNT(ARA) AS C FROM T WHERE ARA > 10 GROUP BY ARA * 2",
       [](TVazQuery& query) { return query.IntermediateResultSet(); }, 4},
      {"sub-query result", u"SELECT CIKKSZ FROM T WHERE CIKKSZ IN (SELECT CIKKSZ FROM T WHERE ARA * 2 < 90)",
       [](TVazQuery& query) { return query.SubCommands()->GetCommand(0)->AsQuery()->ResultSet(); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int16_t stmt = VazSessCreateStatement(sess);
    ASSERT_EQ(Run(stmt, c.text), 0);
    TVazQuery* query = StatementOf(stmt)->Commands().GetCommand(0)->AsQuery();
    ASSERT_NE(query, nullptr);
    const TVazRelation* inner = c.inner(*query);
    ASSERT_NE(inner, nullptr);
    const int16_t h = VazTableCreate(CalcRltnHdl(sess, inner->RltnIdx()), u"Inner");
    ASSERT_GT(h, 0);
    EXPECT_EQ(VazStmtUnprepare(stmt), 0);
    EXPECT_EQ(VazStmtDelete(stmt), 0);
    EXPECT_EQ(VazTableGetRowCount(h), c.rows);
    ASSERT_GT(VazTableFirst(h), 0);
    std::vector<uint8_t> record(static_cast<size_t>(VazTableGetRecordSize(h)));
    EXPECT_EQ(VazTableGetRecord(h, record.data(), static_cast<int32_t>(record.size())), 0);
    EXPECT_EQ(VazTableSetSortOrder(h, u"-1"), 0);
    EXPECT_EQ(VazTableGetRowCount(h), c.rows);
    EXPECT_EQ(VazTableDelete(h), 0);
  }
  VazSessDelete(sess);
}

}  // namespace
}  // namespace vaz::components::testing