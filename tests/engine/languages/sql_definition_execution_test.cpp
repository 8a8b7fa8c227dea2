// Tables and indexes made, changed and dropped by statements, then read
// back through a new catalog on the same directory: columns, key, index
// order, default, checks and calculated columns as they were written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/storage/base_table.h"
#include "tests/engine/languages/sql_write_test_support.h"
#include "tests/engine/languages/touched_relations.h"

namespace vaz {
namespace {

using testing_support::Rows;

// Each test drives the engine by statement text. Run gives back the number of rows written, 0 for
// a definition that worked, or a negative value for a refusal, and LastError then holds the
// reason. Reopen is put between writing and reading wherever a test has to show that a definition
// came back from the files and not from memory. Most tests start from CreatePriceList, whose
// table, index and four rows the helpers below take for granted.
class SqlDefinitionExecution : public testing_support::SqlWriteTest {
 protected:
  // The ASSERT macros need a function returning void. They leave only this helper when one fails,
  // so a test that calls it still runs its own statements afterwards.
  void CreatePriceList() {
    // The doubled quote in the check stands for the text O'Brien. It is there because the
    // condition is stored and parsed again later, and a quote lost on the way would change the
    // check or make it unreadable. The accented default tests the same round trip for letters
    // outside ASCII.
    ASSERT_EQ(Run(u"CREATE TABLE Arlista (CIKKSZ VARCHAR(20) NOT NULL, MEGNEV VARWCHAR(40) DEFAULT 'Névtelen', "
                  u"ARA DOUBLE PRECISION(2), \"DAT\" DATE, CONSTRAINT pk PRIMARY KEY (CIKKSZ), "
                  u"CHECK (ARA >= 0 AND MEGNEV <> 'O''Brien'))"),
              0)
        << LastErrorText();
    // Made while the table is still empty, so each insert below has to keep the index up to date.
    // In descending order the names run Űrmérő, Névtelen, Csőkötő, Ablak.
    ASSERT_EQ(Run(u"CREATE INDEX MEGNEV_I ON Arlista (MEGNEV DESC)"), 0) << LastErrorText();
    // A4 goes in ahead of A3, so that the order of storing (A1, A2, A4, A3) differs from the order
    // of the key and a listing shows which of the two was followed.
    for (const char16_t* values : {u"('A1', 'Csőkötő', 12.5, DATE '2024-03-01')",
                                   u"('A2', 'Űrmérő', 3, DATE '2024-01-15')", u"('A4', 'Ablak', 1, NULL)"})
      ASSERT_EQ(Run(std::u16string(u"INSERT INTO Arlista VALUES ") + values), 1) << LastErrorText();
    // Only two columns are named, so MEGNEV takes its default 'Névtelen' and the date stays null.
    ASSERT_EQ(Run(u"INSERT INTO Arlista (CIKKSZ, ARA) VALUES ('A3', 7)"), 1) << LastErrorText();
  }

  // Gives a pointer that the catalog keeps, or nullptr after recording a failure when the table
  // does not open or is another kind of relation. The tests fetch it anew after Reopen, since the
  // pointer belongs to the catalog that was open at the time.
  TVazBaseTable* Table(const std::u16string& name) {
    const TVazRltnIdx idx = Catalog().TryOpenTable(name, u"", kAccessRights, true, false);
    EXPECT_GT(idx, 0) << LastErrorText();
    return idx > 0 ? dynamic_cast<TVazBaseTable*>(Catalog().GetRelation(idx)) : nullptr;
  }

  // "name:type" per column.
  std::vector<std::string> Columns(const std::u16string& table_name) {
    std::vector<std::string> columns;
    TVazBaseTable* table = Table(table_name);
    // An empty list makes the caller's comparison fail with a readable difference instead of
    // crashing on the null pointer.
    if (table == nullptr) return columns;
    // Fields are numbered from 1, hence the <= in the loop. The number after the colon is the type
    // code and not the position: "MEGNEV:18" is the second column.
    for (int16_t f = 1; f <= table->ColumnCount(); ++f)
      columns.push_back(Utf16ToUtf8(table->GetFieldName(f)) + ":" + std::to_string(table->GetDataType(f)));
    return columns;
  }

  // The statements that must still be refused by the table's check.
  void ExpectCheckRefuses() {
    // The inserts give four values, so this helper fits only while the table has exactly its four
    // first columns. Here the name is allowed and the price of -1 alone breaks the check.
    EXPECT_EQ(Run(u"INSERT INTO Arlista VALUES ('B1', 'Jó', -1, NULL)"), -60);
    // The price of 1 is allowed, so a refusal shows that the quoted name in the check is still
    // compared correctly.
    EXPECT_EQ(Run(u"INSERT INTO Arlista VALUES ('B2', 'O''Brien', 1, NULL)"), -60);
    // An update has to pass the check too. Row A1 must exist, or the statement would find nothing
    // to change and never reach the check.
    EXPECT_EQ(Run(u"UPDATE Arlista SET ARA = -1 WHERE CIKKSZ = 'A1'"), -60);
  }
};

TEST_F(SqlDefinitionExecution, CreatedTableKeepsItsDefinitionAndRowsAcrossAReopen) {
  CreatePriceList();
  // Takes the price of A2 from 3 to 6, the value both listings below expect.
  EXPECT_EQ(Run(u"UPDATE Arlista SET ARA = ARA * 2 WHERE CIKKSZ = 'A2'"), 1) << LastErrorText();
  EXPECT_EQ(Run(u"DELETE FROM Arlista WHERE CIKKSZ = 'A4'"), 1) << LastErrorText();
  ExpectCheckRefuses();
  // Name and price satisfy the check, so what refuses this row is the primary key, which already
  // holds A1.
  EXPECT_EQ(Run(u"INSERT INTO Arlista VALUES ('A1', 'Másik', 1, NULL)"), -60);

  Reopen();
  EXPECT_EQ(Columns(u"Arlista"), (std::vector<std::string>{"CIKKSZ:1", "MEGNEV:18", "ARA:3", "DAT:6"}));
  TVazBaseTable* table = Table(u"Arlista");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->CandidateKeyCount(), 1);
  EXPECT_EQ(table->GetCandidateKeyDef(0)->Name(), u"pk");
  // Without an index the rows come in stored order. A4 is gone, and the null date of A3 is shown
  // as "-".
  EXPECT_EQ(TableRows(u"Arlista"),
            (Rows{"A1|Csőkötő|12.5|01.03.2024", "A2|Űrmérő|6|15.01.2024", "A3|Névtelen|7|-"}));
  // Űrmérő, Névtelen, Csőkötő: the descending order of the index was read back along with its
  // column.
  EXPECT_EQ(TableRows(u"Arlista", u"MEGNEV_I"),
            (Rows{"A2|Űrmérő|6|15.01.2024", "A3|Névtelen|7|-", "A1|Csőkötő|12.5|01.03.2024"}));
  ExpectCheckRefuses();
  // Leaves MEGNEV out once more, now with the default that was read from the file.
  EXPECT_EQ(Run(u"INSERT INTO Arlista (CIKKSZ, ARA) VALUES ('A5', 2)"), 1) << LastErrorText();
  EXPECT_EQ(TableRows(u"Arlista").back(), "A5|Névtelen|2|-");
}

TEST_F(SqlDefinitionExecution, CalculatedColumnComputesAfterAReopen) {
  // TELJES is computed from NEV. Its literal holds a doubled quote, so the stored expression has
  // to keep the quoting to be parsed again after Reopen.
  ASSERT_EQ(Run(u"CREATE TABLE Szamolt (NEV VARWCHAR(20), TELJES VARWCHAR(40) SET NEV + ' (O''Neil)')"), 0)
      << LastErrorText();
  EXPECT_EQ(Run(u"INSERT INTO Szamolt (NEV) VALUES ('Kő')"), 1) << LastErrorText();
  Reopen();
  // The first insert used the expression as just written, this one uses it as read from the file.
  EXPECT_EQ(Run(u"INSERT INTO Szamolt (NEV) VALUES ('Fű')"), 1) << LastErrorText();
  // Changing NEV must compute TELJES again: 'Kőris' gives "Kőris (O'Neil)", and the row keeps its
  // place before 'Fű'.
  EXPECT_EQ(Run(u"UPDATE Szamolt SET NEV = 'Kőris' WHERE NEV = 'Kő'"), 1) << LastErrorText();
  EXPECT_EQ(TableRows(u"Szamolt"), (Rows{"Kőris|Kőris (O'Neil)", "Fű|Fű (O'Neil)"}));
}

TEST_F(SqlDefinitionExecution, AlterTableAddsRenamesAndDropsColumnsKeepingTheData) {
  CreatePriceList();
  // Two alterations in one statement: the new column goes to the end, and the renamed one keeps
  // its place, type and values.
  ASSERT_EQ(Run(u"ALTER TABLE Arlista ADD KAT INTEGER, RENAME \"DAT\" TO KELT"), 0) << LastErrorText();
  // Uses the new and the renamed column before any Reopen. A1 and A2 have a date, A3 and A4 have
  // none, hence 2 rows.
  EXPECT_EQ(Run(u"UPDATE Arlista SET KAT = 5 WHERE KELT IS NOT NULL"), 2) << LastErrorText();
  Reopen();
  EXPECT_EQ(Columns(u"Arlista"),
            (std::vector<std::string>{"CIKKSZ:1", "MEGNEV:18", "ARA:3", "KELT:6", "KAT:16"}));
  EXPECT_EQ(TableRows(u"Arlista"), (Rows{"A1|Csőkötő|12.5|01.03.2024|5", "A2|Űrmérő|3|15.01.2024|5",
                                         "A4|Ablak|1|-|-", "A3|Névtelen|7|-|-"}));

  ASSERT_EQ(Run(u"ALTER TABLE Arlista DROP KAT"), 0) << LastErrorText();
  Reopen();
  EXPECT_EQ(Columns(u"Arlista"), (std::vector<std::string>{"CIKKSZ:1", "MEGNEV:18", "ARA:3", "KELT:6"}));
  EXPECT_EQ(TableRows(u"Arlista"), (Rows{"A1|Csőkötő|12.5|01.03.2024", "A2|Űrmérő|3|15.01.2024", "A4|Ablak|1|-",
                                         "A3|Névtelen|7|-"}));
  // The index was made before both alterations and must still be in descending order after them.
  EXPECT_EQ(TableRows(u"Arlista", u"MEGNEV_I").front(), "A2|Űrmérő|3|15.01.2024");
  ExpectCheckRefuses();

  // The third text pairs a valid ADD with a DROP of KAT, which was dropped above. The list of
  // columns compared after the loop then shows that X was not added either: one bad part refuses
  // the whole statement.
  for (const char16_t* text : {u"ALTER TABLE Arlista DROP NINCS", u"ALTER TABLE Arlista RENAME NINCS TO X",
                               u"ALTER TABLE Arlista ADD X INTEGER, DROP KAT"}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    EXPECT_EQ(Run(text), -60);
    EXPECT_EQ(LastError(), 14) << LastErrorText();
  }
  EXPECT_EQ(Columns(u"Arlista"), (std::vector<std::string>{"CIKKSZ:1", "MEGNEV:18", "ARA:3", "KELT:6"}));
  EXPECT_LT(Run(u"ALTER TABLE Nincs ADD X INTEGER"), 0);
}

TEST_F(SqlDefinitionExecution, UpdateAndDropIndexesAndDropTable) {
  CreatePriceList();
  // A unique index can be built here because the four prices 12.5, 3, 1 and 7 all differ.
  ASSERT_EQ(Run(u"CREATE UNIQUE INDEX ARA_I ON Arlista (ARA)"), 0) << LastErrorText();
  EXPECT_EQ(Run(u"UPDATE INDEX Arlista.*"), 0) << LastErrorText();
  EXPECT_EQ(Run(u"UPDATE INDEX Arlista.ARA_I"), 0) << LastErrorText();
  // Refreshing must leave each index in its own order: the lowest price is 1, in row A4, while the
  // name index still begins with Űrmérő.
  EXPECT_EQ(TableRows(u"Arlista", u"ARA_I").front(), "A4|Ablak|1|-");
  EXPECT_EQ(TableRows(u"Arlista", u"MEGNEV_I").front(), "A2|Űrmérő|3|15.01.2024");
  // The key A9 is new and the check holds, but 7 is already the price of A3, so the unique index
  // is what refuses the row.
  EXPECT_EQ(Run(u"INSERT INTO Arlista VALUES ('A9', 'x', 7, NULL)"), -60);

  for (const char16_t* text : {u"UPDATE INDEX Arlista.NINCS", u"DROP INDEX Arlista.NINCS"}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    EXPECT_EQ(Run(text), -60);
    EXPECT_EQ(LastError(), 36) << LastErrorText();
  }
  EXPECT_EQ(Run(u"DROP INDEX Arlista.ARA_I"), 0) << LastErrorText();
  // The same row as above now goes in, which shows that the dropped index no longer guards the
  // price.
  EXPECT_EQ(Run(u"INSERT INTO Arlista VALUES ('A9', 'x', 7, NULL)"), 1) << LastErrorText();
  Reopen();
  // A missing ordinary index is reported by a negative number, whereas GetFullTextIndexNo gives 0
  // for a missing full-text index.
  EXPECT_LT(Table(u"Arlista")->GetIndexNo(u"ARA_I"), 0);

  // Shows that the file search does find the table first; otherwise the empty list after DROP
  // TABLE would prove nothing.
  EXPECT_FALSE(FilesStartingWith("Arlista").empty());
  EXPECT_EQ(Run(u"DROP TABLE Arlista"), 0) << LastErrorText();
  EXPECT_EQ(FilesStartingWith("Arlista"), std::vector<std::string>{});
  EXPECT_LT(Run(u"INSERT INTO Arlista VALUES ('A1', 'x', 1, NULL)"), 0);
}

// Definition commands put their table into the managed set only, so the
// statement takes no catalog lock for them.
TEST_F(SqlDefinitionExecution, DefinitionStatementsTakeNoCatalogLocks) {
  CreatePriceList();
  TVazStatement statement(&Catalog());
  // All three commands are prepared together, before ARA_I exists. Preparing therefore has to
  // succeed without the index that the last command drops.
  ASSERT_EQ(statement.SetText(u"CREATE INDEX ARA_I ON Arlista (ARA); UPDATE INDEX Arlista.*; DROP INDEX Arlista.ARA_I"),
            0);
  ASSERT_EQ(statement.Prepare(), 0) << LastErrorText();
  const testing_support::TouchedRelations touched(statement.Commands());
  EXPECT_EQ(touched.read_count, 0);
  EXPECT_EQ(touched.write_count, 0);
  // Three commands name the same table, yet it is entered once. The check is an ASSERT because the
  // next line reads the first entry.
  ASSERT_EQ(touched.managed_count, 1);
  EXPECT_EQ(touched.managed[0], Catalog().FindRltnIdx(u"Arlista"));
  EXPECT_EQ(statement.Execute(), 0) << LastErrorText();
  statement.Unprepare();
}

TEST_F(SqlDefinitionExecution, FullTextIndexIsMadeRefreshedAndDropped) {
  CreatePriceList();
  // The dictionary table and its index are made beforehand, as the statement below names the
  // dictionary without asking for it to be created.
  ASSERT_EQ(Run(u"CREATE TABLE Szotar (WORD VARWCHAR(40))"), 0) << LastErrorText();
  ASSERT_EQ(Run(u"CREATE INDEX ByWord ON Szotar (WORD)"), 0) << LastErrorText();
  // The indexed table need not be open yet.
  Reopen();
  ASSERT_EQ(Run(u"CREATE FULLTEXTINDEX Szavak ON Arlista (MEGNEV) DICTIONARY Szotar"), 0) << LastErrorText();
  EXPECT_GT(Table(u"Arlista")->GetFullTextIndexNo(u"Szavak"), 0);
  EXPECT_EQ(Run(u"UPDATE FULLTEXTINDEX Arlista.Szavak"), 0) << LastErrorText();
  EXPECT_EQ(Run(u"UPDATE FULLTEXTINDEX Arlista.*"), 0) << LastErrorText();
  // UPDATE INDEX takes the name of a full-text index as well.
  EXPECT_EQ(Run(u"UPDATE INDEX Arlista.Szavak"), 0) << LastErrorText();
  Reopen();
  EXPECT_GT(Table(u"Arlista")->GetFullTextIndexNo(u"Szavak"), 0);
  EXPECT_EQ(Run(u"DROP FULLTEXTINDEX Arlista.Szavak"), 0) << LastErrorText();
  EXPECT_EQ(Table(u"Arlista")->GetFullTextIndexNo(u"Szavak"), 0);
  EXPECT_EQ(Run(u"DROP FULLTEXTINDEX Arlista.Szavak"), -60);
  EXPECT_EQ(LastError(), 36) << LastErrorText();
  // A missing table gives -37, while a missing index on an existing table gives -60 with error 36.
  EXPECT_EQ(Run(u"CREATE FULLTEXTINDEX Szavak ON Nincs (MEGNEV) DICTIONARY Szotar"), -37);
}

// A statement that says nothing about encryption keeps the table's method
// and key.
TEST_F(SqlDefinitionExecution, AlterTableKeepsTheTablesEncryption) {
  ASSERT_EQ(Run(u"CREATE TABLE Titkos ENCRYPTION AES PASSWORD 'jelszo' (A INTEGER)"), 0) << LastErrorText();
  ASSERT_EQ(Run(u"INSERT INTO Titkos VALUES (41)"), 1) << LastErrorText();
  ASSERT_EQ(Run(u"ALTER TABLE Titkos ADD B INTEGER"), 0) << LastErrorText();
  TVazBaseTable* table = Table(u"Titkos");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->EncryptionMethod(), temRijndael);
  EXPECT_EQ(table->Key(), u"jelszo");
  // The value 41 was stored before the alteration and must still be readable under the kept key;
  // the new column is null.
  EXPECT_EQ(TableRows(u"Titkos"), (Rows{"41|-"}));
}

// A check added by ALTER TABLE is written in the language of the table's
// level (RuzurAZ at level 4) and, read back from the file, refuses what it
// should; dropped by name it refuses nothing.
TEST_F(SqlDefinitionExecution, AlterTableAddsAndDropsChecks) {
  for (const char16_t* level : {u"4", u"6"}) {
    SCOPED_TRACE(Utf16ToUtf8(level));
    // A table of its own for each level, Szint4 and Szint6, so the second round does not meet the
    // first one's table.
    const std::u16string name = std::u16string(u"Szint") + level;
    ASSERT_EQ(Run(u"CREATE TABLE " + name + u" LEVEL " + level + u" (A INTEGER)"), 0) << LastErrorText();
    ASSERT_EQ(Run(u"ALTER TABLE " + name + u" ADD CONSTRAINT pozitiv CHECK (A > 0)"), 0) << LastErrorText();
    EXPECT_EQ(Run(u"INSERT INTO " + name + u" VALUES (-5)"), -60);
    Reopen();
    EXPECT_EQ(Run(u"INSERT INTO " + name + u" VALUES (5)"), 1) << LastErrorText();
    ASSERT_EQ(Run(u"ALTER TABLE " + name + u" DROP CONSTRAINT pozitiv"), 0) << LastErrorText();
    // The very statement that was refused above now succeeds, so the check was the only obstacle.
    // The final listing holds one -5, since the refused insert left nothing behind.
    EXPECT_EQ(Run(u"INSERT INTO " + name + u" VALUES (-5)"), 1) << LastErrorText();
    EXPECT_EQ(TableRows(name), (Rows{"5", "-5"}));
  }
}


// A check reads the record of its own table, also while another open table
// has a column of the same name: a refused record does not make the next
// valid one fail, and a check added to a filled table holds at once.
TEST_F(SqlDefinitionExecution, ChecksReadTheirOwnTableAmongColumnsOfTheSameName) {
  ASSERT_EQ(Run(u"CREATE TABLE Elso (A INTEGER)"), 0) << LastErrorText();
  // The value -7 would fail the check A > 0. If the check of Masodik read this table's A by
  // mistake, the valid 5 below would be refused.
  ASSERT_EQ(Run(u"INSERT INTO Elso VALUES (-7)"), 1) << LastErrorText();
  ASSERT_EQ(Run(u"CREATE TABLE Masodik (A INTEGER, CHECK (A > 0))"), 0) << LastErrorText();
  EXPECT_EQ(Run(u"INSERT INTO Masodik VALUES (-5)"), -60);
  // Error 167 pins the reason for the refusal, so that another failure with the same result -60 is
  // not taken for it.
  EXPECT_EQ(LastError(), 167) << LastErrorText();
  EXPECT_EQ(Run(u"INSERT INTO Masodik VALUES (5)"), 1) << LastErrorText();
  ASSERT_EQ(Run(u"CREATE TABLE Harmadik (A INTEGER)"), 0) << LastErrorText();
  // This row is there before the check is added. The value 1 satisfies it, so the alteration is
  // accepted and the next two inserts are judged at once, without a Reopen.
  ASSERT_EQ(Run(u"INSERT INTO Harmadik VALUES (1)"), 1) << LastErrorText();
  EXPECT_EQ(Run(u"ALTER TABLE Harmadik ADD CONSTRAINT pozitiv CHECK (A > 0)"), 0) << LastErrorText();
  EXPECT_EQ(Run(u"INSERT INTO Harmadik VALUES (2)"), 1) << LastErrorText();
  EXPECT_EQ(Run(u"INSERT INTO Harmadik VALUES (-2)"), -60);
  EXPECT_EQ(TableRows(u"Masodik"), (Rows{"5"}));
  EXPECT_EQ(TableRows(u"Harmadik"), (Rows{"1", "2"}));
}

}  // namespace
}  // namespace vaz
