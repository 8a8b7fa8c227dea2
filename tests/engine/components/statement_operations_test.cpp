// The statement family of the engine interface: handles in the statement
// list, cursor-type requests, results read through a table handle, and the
// statements of a deleted session.
#include "engine/components/statement_operations.h"

#include <gtest/gtest.h>

#include "engine/components/statement_list.h"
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

}  // namespace
}  // namespace vaz::components::testing
