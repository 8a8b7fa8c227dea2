// INSERT, UPDATE and DELETE run through the statement over a small price
// table: the counts they return, the rows they leave, their refusals, and
// an UPDATE meeting a record another process holds in edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/foundation/column_types.h"
#include "engine/storage/base_table.h"
#include "engine/storage/lock_file.h"
#include "tests/engine/languages/sql_write_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/table/table_fixture.h"

namespace vaz {
namespace {

using testing_support::Rows;

class SqlWriteExecution : public testing_support::SqlWriteTest {
 protected:
  void SetUp() override {
    SqlWriteTest::SetUp();
    ASSERT_EQ(Run(u"CREATE TABLE T (CIKKSZ INTEGER NOT NULL, NEV VARWCHAR(20), ARA INTEGER)"), 0) << LastErrorText();
    ASSERT_EQ(Run(u"CREATE INDEX ARA ON T (ARA)"), 0) << LastErrorText();
    for (const char16_t* row : {u"1, 'Kőrösi', 4", u"2, 'Űrhajó', 6", u"3, 'alma', 9", u"4, NULL, NULL",
                                u"5, 'körte', 5", u"6, 'Zsűri', 12"})
      ASSERT_EQ(Run(std::u16string(u"INSERT INTO T VALUES (") + row + u")"), 1) << LastErrorText();
  }

  Rows Sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

TEST_F(SqlWriteExecution, InsertFillsTheFirstColumnsOrTheNamedOnes) {
  EXPECT_EQ(Run(u"INSERT INTO T VALUES (7)"), 1) << LastErrorText();
  EXPECT_EQ(Run(u"INSERT INTO T (ARA, CIKKSZ) VALUES (3, 8)"), 1) << LastErrorText();
  EXPECT_EQ(Run(u"INSERT INTO T VALUES (9, 'ő' + 'ű')"), 1) << LastErrorText();
  const Rows rows = TableRows(u"T");
  EXPECT_EQ(Rows(rows.end() - 3, rows.end()), (Rows{"7|-|-", "8|-|3", "9|őű|-"}));
}

// Every refusal leaves the table as it was.
TEST_F(SqlWriteExecution, InsertRefusesMismatchedColumnsAndUnknownNames) {
  const Rows before = TableRows(u"T");
  struct Case {
    const char16_t* text;
    int32_t result;
    int16_t error;
  };
  const Case cases[] = {
      {u"INSERT INTO T (CIKKSZ) VALUES (1, 2)", -59, 150},
      {u"INSERT INTO T (CIKKSZ, ARA) VALUES (1)", -64, 57},
      // More values, or source columns, than the table has columns.
      {u"INSERT INTO T VALUES (10, 'x', 1, 2)", -64, 57},
      {u"INSERT INTO T SELECT CIKKSZ, NEV, ARA, ARA FROM T", -64, 57},
      // A column list that does not match the source's columns.
      {u"INSERT INTO T (CIKKSZ, ARA) SELECT CIKKSZ FROM T", -64, 57},
      {u"INSERT INTO T (CIKKSZ) SELECT CIKKSZ, ARA FROM T", -64, 57},
      {u"INSERT INTO T (CIKKSZ, NINCS) SELECT CIKKSZ, ARA FROM T", -60, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(Run(c.text), c.result);
    EXPECT_EQ(LastError(), c.error) << LastErrorText();
  }
  EXPECT_LT(Run(u"INSERT INTO Nincs VALUES (1)"), 0);
  EXPECT_EQ(TableRows(u"T"), before);
}

TEST_F(SqlWriteExecution, InsertSelectOfTheTableItselfDoublesItExactly) {
  const Rows before = TableRows(u"T");
  EXPECT_EQ(Run(u"INSERT INTO T SELECT * FROM T"), 6) << LastErrorText();
  Rows doubled = before;
  doubled.insert(doubled.end(), before.begin(), before.end());
  EXPECT_EQ(Sorted(TableRows(u"T")), Sorted(doubled));

  // Named columns take the source columns in their order.
  EXPECT_EQ(Run(u"INSERT INTO T (ARA, CIKKSZ) SELECT CIKKSZ, ARA + 100 FROM T WHERE CIKKSZ = 3"), 2)
      << LastErrorText();
  const Rows rows = TableRows(u"T");
  EXPECT_EQ(Rows(rows.end() - 2, rows.end()), (Rows{"109|-|3", "109|-|3"}));
}

TEST_F(SqlWriteExecution, UpdateOverAnIndexChangesEachMatchingRowOnce) {
  EXPECT_EQ(Run(u"UPDATE T SET ARA = ARA + 1 WHERE ARA > 5"), 3) << LastErrorText();
  EXPECT_EQ(TableRows(u"T"), (Rows{"1|Kőrösi|4", "2|Űrhajó|7", "3|alma|10", "4|-|-", "5|körte|5", "6|Zsűri|13"}));
  EXPECT_EQ(Run(u"UPDATE T SET NEV = NEV + '!', ARA = CIKKSZ"), 6) << LastErrorText();
  EXPECT_EQ(TableRows(u"T"),
            (Rows{"1|Kőrösi!|1", "2|Űrhajó!|2", "3|alma!|3", "4|-|4", "5|körte!|5", "6|Zsűri!|6"}));
  EXPECT_EQ(Run(u"UPDATE T SET ARA = 0 WHERE ARA > 100"), 0) << LastErrorText();
  EXPECT_EQ(Run(u"DELETE FROM T"), 6) << LastErrorText();
  EXPECT_EQ(Run(u"UPDATE T SET ARA = 1 / 0"), 0) << LastErrorText();
}

TEST_F(SqlWriteExecution, DeleteWithWhereReturnsTheCountAndWithoutEmptiesTheTable) {
  EXPECT_EQ(Run(u"DELETE FROM T WHERE ARA >= 6 OR NEV IS NULL"), 4) << LastErrorText();
  EXPECT_EQ(TableRows(u"T"), (Rows{"1|Kőrösi|4", "5|körte|5"}));
  EXPECT_EQ(Run(u"DELETE FROM T WHERE ARA > 100"), 0) << LastErrorText();
  EXPECT_EQ(Run(u"DELETE FROM T"), 2) << LastErrorText();
  EXPECT_TRUE(TableRows(u"T").empty());
  EXPECT_EQ(Run(u"INSERT INTO T VALUES (1)"), 1) << LastErrorText();
}

// Another process holds record 2 in edit: the statement fails with the
// lock as last error and that record stays as it was.
TEST_F(SqlWriteExecution, WritesStopAtARecordAnotherProcessEdits) {
  Close();
  testsupport::ChildProcess holder([&](testsupport::ChildChannel& channel) {
    testing_support::TTableSession other(Dir(), 2, 4712);
    int16_t r = 0;
    auto table = other.Open(u"T", kAccessRights, &r);
    if (table == nullptr) return 1;
    // The record's edit lock alone, as an editing accessor holds it.
    if (table->CheckEdit(2, nullptr) < 0) return 2;
    // What the unlock thread does a moment later: the table lock left from
    // opening goes, the record's lock stays.
    table->CheckUnlock(table->UnlockTime() + kUnlockDelay + 1);
    channel.Signal("editing");
    channel.Wait();
    table->EndEdit(2);
    return 0;
  });
  ASSERT_EQ(holder.Expect(), "editing");
  Open();
  struct ShortWait {
    int32_t saved = LockWaitTries;
    ShortWait() { LockWaitTries = 3; }
    ~ShortWait() { LockWaitTries = saved; }
  } short_wait;
  EXPECT_EQ(Run(u"UPDATE T SET ARA = 99 WHERE CIKKSZ >= 2"), -60);
  EXPECT_EQ(LastError(), 105) << LastErrorText();
  EXPECT_EQ(TableRows(u"T")[1], "2|Űrhajó|6");
  // The records above it go; the one held stays, and the statement says so.
  EXPECT_EQ(Run(u"DELETE FROM T WHERE CIKKSZ >= 2"), -60);
  EXPECT_EQ(LastError(), 105) << LastErrorText();
  EXPECT_EQ(TableRows(u"T"), (Rows{"1|Kőrösi|4", "2|Űrhajó|6"}));
  holder.Send("go");
  EXPECT_EQ(holder.Join(), 0);
  EXPECT_EQ(Run(u"UPDATE T SET ARA = 99 WHERE CIKKSZ >= 2"), 1) << LastErrorText();
}

// A WHERE condition that fails on one of the records fails the statement:
// no record is changed and nothing passes for done.
TEST_F(SqlWriteExecution, AConditionThatFailsOnARecordFailsTheStatement) {
  const Rows before = TableRows(u"T");
  for (const char16_t* text : {u"UPDATE T SET ARA = 0 WHERE CAST(NEV AS INTEGER) > 0",
                               u"DELETE FROM T WHERE CAST(NEV AS INTEGER) > 0"}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    EXPECT_EQ(Run(text), -60);
    EXPECT_NE(LastError(), 0);
  }
  EXPECT_EQ(TableRows(u"T"), before);
}

// A refused post undoes the new or edited record and leaves no edit lock
// behind.
TEST_F(SqlWriteExecution, ARefusedRecordLeavesTheTableAsItWas) {
  const Rows before = TableRows(u"T");
  EXPECT_EQ(Run(u"UPDATE T SET CIKKSZ = NULL WHERE CIKKSZ = 3"), -60);
  EXPECT_NE(LastError(), 0);
  EXPECT_EQ(Run(u"INSERT INTO T VALUES (NULL, 'x', 1)"), -60);
  EXPECT_NE(LastError(), 0);
  EXPECT_EQ(TableRows(u"T"), before);
  EXPECT_EQ(Run(u"UPDATE T SET ARA = 1 WHERE CIKKSZ = 3"), 1) << LastErrorText();
  EXPECT_EQ(TableRows(u"T")[2], "3|alma|1");
}

// Each SET item takes the value of its own sub-query; a sub-query without
// rows gives null.
TEST_F(SqlWriteExecution, UpdateSetsTheValuesOfItsSubQueries) {
  ASSERT_EQ(Run(u"CREATE TABLE K (KOD INTEGER, C INTEGER, S VARWCHAR(10))"), 0) << LastErrorText();
  for (const char16_t* row : {u"1, 30, 'kő'", u"2, 70, 'fű'", u"3, 50, 'ág'"})
    ASSERT_EQ(Run(std::u16string(u"INSERT INTO K VALUES (") + row + u")"), 1) << LastErrorText();
  EXPECT_EQ(Run(u"UPDATE T SET ARA = (SELECT MAX(C) FROM K), NEV = (SELECT MIN(S) FROM K WHERE KOD > 1) "
                u"WHERE CIKKSZ < 3"),
            2)
      << LastErrorText();
  EXPECT_EQ(Run(u"UPDATE T SET NEV = (SELECT S FROM K WHERE KOD = 2), ARA = (SELECT C FROM K WHERE C > 100) "
                u"WHERE CIKKSZ = 3"),
            1)
      << LastErrorText();
  const Rows rows = TableRows(u"T");
  EXPECT_EQ(Rows(rows.begin(), rows.begin() + 4), (Rows{"1|ág|70", "2|ág|70", "3|fű|-", "4|-|-"}));
}

// A full disk as the statement's write locks end, which is when its changes
// reach the files: every write statement fails with the write's error
// naming the file, and the table holds what it held before, also when read
// again from the files.
TEST_F(SqlWriteExecution, AChangeTheFullDiskCannotTakeFailsTheStatement) {
  const Rows before = Sorted(TableRows(u"T"));
  for (const char16_t* text : {u"INSERT INTO T VALUES (7, 'szilva', 3)", u"UPDATE T SET ARA = 99 WHERE CIKKSZ = 2",
                               u"UPDATE T SET NEV = 'dinnye'", u"DELETE FROM T WHERE CIKKSZ = 5"}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    // The session anew, its tables reached through a disk that fills at
    // the first write.
    Reopen();
    TvwFileSystem* real = session_->Services()->OSFileSystem();
    testsupport::FaultFileSystem fault(*real);
    session_->Services()->SetOSFileSystem(&fault);
    fault.StayFullFrom(1);
    EXPECT_LT(Run(text), 0);
    EXPECT_GT(fault.Calls(testsupport::FaultFileSystem::Op::kOpen), 0);
    EXPECT_TRUE(fault.IsFull());
    EXPECT_EQ(LastError(), 3) << LastErrorText();
    EXPECT_NE(LastErrorText().find(Dir()), std::string::npos) << LastErrorText();
    fault.ClearFaults();
    EXPECT_EQ(Sorted(TableRows(u"T")), before);
    // The session gives back the file system it took.
    session_->Services()->SetOSFileSystem(real);
    Reopen();
    EXPECT_EQ(Sorted(TableRows(u"T")), before);
  }
}

class SqlWriteSubQueries : public SqlWriteExecution {
 protected:
  void SetUp() override {
    SqlWriteExecution::SetUp();
    ASSERT_EQ(Run(u"CREATE TABLE K (KOD INTEGER NOT NULL, C INTEGER NOT NULL, S VARWCHAR(10))"), 0)
        << LastErrorText();
    for (const char16_t* row : {u"1, 4, 'kő'", u"2, 5, 'fű'", u"3, 9, 'ág'", u"5, 30, 'ős'"})
      ASSERT_EQ(Run(std::u16string(u"INSERT INTO K VALUES (") + row + u")"), 1) << LastErrorText();
  }
  // The CIKKSZ of the rows whose NEV is `tag`.
  std::vector<std::string> Tagged(const std::string& tag) {
    std::vector<std::string> keys;
    for (const std::string& row : TableRows(u"T"))
      if (row.substr(row.find('|') + 1, tag.size() + 1) == tag + "|") keys.push_back(row.substr(0, row.find('|')));
    return keys;
  }
};

// Sub-query comparisons in an UPDATE's WHERE, with and without a reference
// to the row being updated; each case tags the rows it changes.
TEST_F(SqlWriteSubQueries, WhereSubQueriesSelectTheExpectedRows) {
  struct Case {
    const char16_t* where;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {u"ARA IN (SELECT C FROM K)", {"1", "3", "5"}},
      {u"ARA NOT IN (SELECT C FROM K)", {"2", "6"}},
      {u"ARA = ANY (SELECT C FROM K WHERE KOD > 1)", {"3", "5"}},
      {u"ARA IS NOT NULL AND ARA > ALL (SELECT C FROM K WHERE KOD < 3)", {"2", "3", "6"}},
      // Over an empty sub-query ALL holds for every row.
      {u"ARA IS NOT NULL AND ARA > ALL (SELECT C FROM K WHERE KOD > 10)", {"1", "2", "3", "5", "6"}},
      {u"ARA IS NOT NULL AND ARA = ALL (SELECT C FROM K WHERE KOD = 3)", {"3"}},
      {u"CIKKSZ < 3 OR ARA IN (SELECT C FROM K WHERE KOD = 3)", {"1", "2", "3"}},
      // Correlated: the sub-query reads the candidate row.
      {u"CIKKSZ IN (SELECT KOD FROM K WHERE C = T.ARA)", {"1", "3"}},
      {u"EXISTS (SELECT * FROM K WHERE K.C = T.ARA)", {"1", "3", "5"}},
      {u"NOT EXISTS (SELECT * FROM K WHERE K.C = T.ARA AND K.KOD < 3)", {"2", "3", "4", "6"}},
      {u"ARA IS NOT NULL AND ARA >= ALL (SELECT C FROM K WHERE K.KOD <= T.CIKKSZ)", {"1", "2", "3"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.where));
    const std::string tag = "t" + std::to_string(++n);
    EXPECT_EQ(Run(u"UPDATE T SET NEV = '" + Utf8ToUtf16(tag) + u"' WHERE " + c.where),
              static_cast<int32_t>(c.keys.size()))
        << LastErrorText();
    EXPECT_EQ(Tagged(tag), c.keys);
  }
}

// A SET sub-query that reads the row being updated is computed for each
// row; with sub-queries in WHERE too, each SET item still reads its own.
TEST_F(SqlWriteSubQueries, CorrelatedSetSubQueriesAreComputedPerRow) {
  EXPECT_EQ(Run(u"UPDATE T SET ARA = (SELECT MIN(KOD) FROM K WHERE K.C >= T.ARA) WHERE ARA IS NOT NULL"), 5)
      << LastErrorText();
  EXPECT_EQ(TableRows(u"T"),
            (Rows{"1|Kőrösi|1", "2|Űrhajó|3", "3|alma|3", "4|-|-", "5|körte|2", "6|Zsűri|5"}));
  EXPECT_EQ(Run(u"UPDATE T SET ARA = (SELECT COUNT(*) FROM K WHERE K.KOD < T.CIKKSZ), "
                u"NEV = (SELECT S FROM K WHERE K.KOD = T.CIKKSZ) WHERE CIKKSZ IN (SELECT KOD FROM K WHERE C > 4)"),
            3)
      << LastErrorText();
  EXPECT_EQ(TableRows(u"T"),
            (Rows{"1|Kőrösi|1", "2|fű|1", "3|ág|2", "4|-|-", "5|ős|3", "6|Zsűri|5"}));
}

TEST_F(SqlWriteSubQueries, DeleteWithACorrelatedSubQuery) {
  EXPECT_EQ(Run(u"DELETE FROM T WHERE EXISTS (SELECT * FROM K WHERE K.KOD = T.CIKKSZ AND K.C <> T.ARA)"), 2)
      << LastErrorText();
  EXPECT_EQ(Sorted(TableRows(u"T")), Sorted(Rows{"1|Kőrösi|4", "3|alma|9", "4|-|-", "6|Zsűri|12"}));
}

}  // namespace
}  // namespace vaz
