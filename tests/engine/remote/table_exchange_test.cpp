// The engine interface's export and import loops through the external
// tables: delimited text, XML and dBase files, modes, conditions, problem
// rows, progress breaks and a read lock that cannot be had.
#include "engine/components/table_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/components/relation_operations.h"
#include "engine/components/table_filter_operations.h"
#include "engine/foundation/utf_text.h"
#include "engine/remote/ext_vaz_table.h"
#include "engine/storage/lock_file.h"
#include "tests/engine/components/component_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vaz::components::testing {
namespace {

using testsupport::ReadFileText;
using testsupport::WriteFileText;

// Maps the five columns of T one to one, in the order CIKKSZ, MEGNEV, ARA, LEIR, ID. The update
// test uses 0 instead in the last two places, since its file has three fields per line.
const std::vector<int16_t> kAllColumns = {1, 2, 3, 4, 5};

// Fixture that drives the handle-based interface. Tests share one session, made on first use, and
// every cursor opened through Open is remembered for TearDown. Expected contents are read back
// with a separate TVazTable, so a check does not depend on the cursor under test.
class TableExchangeTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    InstallExternalTables();
  }
  // Cursors go first, then the session they belong to, then the base fixture. A test that never
  // called Session() leaves sess_ at 0, and no session is deleted.
  void TearDown() override {
    for (int16_t h : handles_) VazTableDelete(h);
    if (sess_ > 0) VazSessDelete(sess_);
    ComponentTest::TearDown();
  }

  // T with Hungarian names: ten rows, ARA 30.5 .. 300.5, CIKKSZ C00001 ..
  void MakeProducts() {
    // Both tables start empty: T gets its rows below, T2 stays the import target.
    CreateT();
    CreateT(0, u"T2");
    // Picked by i % 5, so rows 5 and 10 take the first entry and rows 3 and 8 the empty one.
    // Quotes, a semicolon and accented letters are there to strain the quoting and the character
    // conversion.
    const char* names[] = {"\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p",
                           "\xC5\x90szi \xC3\xBCl\xC5\x91garnit\xC3\xBAra", "csavar \"M8\"", "",
                           "f\xC5\xB1r\xC3\xA9sz; \xC3\xA9les"};
    TVazTable table;
    table.SetDatabaseName(temp.path());
    table.SetTableName("T");
    table.Open();
    for (int i = 1; i <= 10; ++i) {
      table.Append();
      table.FieldByName("CIKKSZ")->SetAsString(Cikk(i));
      // Rows 3 and 8 never have MEGNEV assigned, so the exports also meet a field without a value.
      if (names[i % 5][0] != 0) table.FieldByName("MEGNEV")->SetAsString(names[i % 5]);
      // Row 3 gives 90.5 and row 4 gives 120.5, so the condition ARA > 100 used by the tests
      // passes rows 4 to 10, seven in all.
      table.FieldByName("ARA")->SetAsFloat(i * 30 + 0.5);
      // The line break sits in a row that ARA > 100 leaves out, so the text test can count lines
      // as rows. The dBase test exports without a condition and carries it.
      if (i == 3) table.FieldByName("LEIR")->SetAsString("els\xC5\x91 sor\r\nm\xC3\xA1sodik sor");
      table.Post();
    }
    table.Close();
  }
  // Creates the session on the first call and returns the same one afterwards. The checks are
  // EXPECT because a function that returns a value cannot use ASSERT; a failed open is reported
  // and the test goes on.
  int16_t Session() {
    if (sess_ == 0) {
      sess_ = VazCreateSession(u"");
      EXPECT_EQ(VazSessOpenDb(sess_, Utf8ToUtf16(temp.path()), u"", u"", 0, 0), 0);
      EXPECT_EQ(VazSessSetSettings(sess_, false, false, true, 10), 0);
    }
    return sess_;
  }
  int16_t Open(const std::u16string& name, const std::u16string& index = {}) {
    const int16_t h = VazTableCreate(VazSessOpenTable(Session(), name, u"", 15, false, false), name);
    EXPECT_GT(h, 0);
    // Remembered before the index is set, so TearDown deletes the cursor even if that step fails.
    handles_.push_back(h);
    if (!index.empty()) {
      EXPECT_EQ(VazTableSetIndex(h, index, false), 0);
    }
    return h;
  }
  // Every row of the table in CIKKSZ order: CIKKSZ|MEGNEV|ARA|LEIR.
  std::vector<std::string> Rows(const std::string& name) {
    std::vector<std::string> rows;
    TVazTable table;
    table.SetDatabaseName(temp.path());
    table.SetTableName(name);
    // Key order makes two tables comparable whatever order their rows were appended in. The ID
    // column is left out of the text, so differing record ids do not matter.
    table.SetIndexName("CIKKSZ");
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      rows.push_back(table.FieldByName("CIKKSZ")->AsString() + "|" + table.FieldByName("MEGNEV")->AsString() + "|" +
                     table.FieldByName("ARA")->AsString() + "|" + table.FieldByName("LEIR")->AsString());
    }
    table.Close();
    return rows;
  }
  std::pair<int16_t, std::u16string> LastError() {
    int16_t code = 0;
    std::u16string msg;
    VazSessGetLastError(Session(), code, msg, 500);
    return {code, msg};
  }
  // The text kept beside the last error's code and message. After an export that could not start
  // it holds the count of exported rows, as the lock test shows.
  std::u16string LastErrorLine() {
    std::u16string line;
    VazSessGetLastErrorPos(Session(), line, 500);
    return line;
  }
  std::u16string File(const std::string& name) { return Utf8ToUtf16(temp.File(name)); }

  // Zero means that no session exists yet; Session() and TearDown both rely on it.
  int16_t sess_ = 0;
  std::vector<int16_t> handles_;
};

TEST_F(TableExchangeTest, ATextExportWithAConditionImportsBackIntoAnEmptyCopy) {
  MakeProducts();
  const int16_t t = Open(u"T", u"CIKKSZ");
  const std::u16string file = File("termek.txt");
  EXPECT_EQ(VazTableExportToText(t, file, '"', ';', false, tcsAnsi, kAllColumns, u"ARA > 100", nullptr), 7);
  const std::string text = ReadFileText(temp.File("termek.txt"));
  // Seven lines, in Windows-1250: "ő" is the byte 0xF5, "ű" 0xFB.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
  // Row 7 takes names[2] and the price 7 * 30 + 0.5 = 210.5. Quotes inside a value are doubled,
  // and the price is quoted like the texts.
  EXPECT_NE(text.find("\"C00007\";\"csavar \"\"M8\"\"\";\"210.5\""), std::string::npos) << text;
  EXPECT_NE(text.find("\xC1rv\xEDzt\xFBr\xF5"), std::string::npos);

  const int16_t t2 = Open(u"T2", u"CIKKSZ");
  // Starts at -1 so that the 0 expected below proves the import set it.
  int32_t problems = -1;
  EXPECT_EQ(VazTableImportFromText(t2, file, tbmAppend, '"', ';', false, tcsAnsi, kAllColumns, u"", false, false,
                                   nullptr, problems),
            7);
  EXPECT_EQ(problems, 0);
  std::vector<std::string> source = Rows("T");
  // Rows come back in key order, so the first three are C00001 to C00003 with 30.5, 60.5 and 90.5,
  // the ones the condition held back.
  source.erase(source.begin(), source.begin() + 3);
  EXPECT_EQ(Rows("T2"), source);
}

TEST_F(TableExchangeTest, UpdateAndDeleteFindTheirRowsOnTheCurrentIndex) {
  MakeProducts();
  const int16_t t = Open(u"T", u"CIKKSZ");
  // Two known keys and one unknown, with new prices; a row whose price
  // does not convert.
  WriteFileText(temp.File("upd.txt"), "C00002;;999\r\nC00005;;888\r\nC00077;;777\r\nC00006;;abc\r\n");
  // LEIR and ID have no counterpart in the three-field file.
  const std::vector<int16_t> columns = {1, 2, 3, 0, 0};
  int32_t problems = 0;
  // C00002 and C00005 are counted. The unknown C00077 is neither counted nor a problem in update
  // mode; the price "abc" of C00006 is the one problem.
  EXPECT_EQ(VazTableImportFromText(t, File("upd.txt"), tbmUpdate, '"', ';', false, tcsAnsi, columns, u"", false, false,
                                   nullptr, problems),
            2);
  EXPECT_EQ(problems, 1);
  std::vector<std::string> rows = Rows("T");
  ASSERT_EQ(rows.size(), 10u);
  // The empty second field of the file overwrites the name: MEGNEV was csavar "M8" before and is
  // empty now.
  EXPECT_EQ(rows[1], "C00002||999|");
  EXPECT_EQ(rows[4], "C00005||888|");
  EXPECT_EQ(rows[5].substr(0, 7), "C00006|");
  EXPECT_NE(rows[5], "C00006||abc|");

  // The same file again: two rows are updated and C00077, not found, is now appended, which makes
  // 3 and brings the table from 10 rows to 11.
  EXPECT_EQ(VazTableImportFromText(t, File("upd.txt"), tbmAppendUpdate, '"', ';', false, tcsAnsi, columns, u"", false,
                                   false, nullptr, problems),
            3);
  EXPECT_EQ(Rows("T").size(), 11u);
  // Deleting by key takes three rows away, and 11 - 3 leaves 8. The appended C00077 is among them.
  EXPECT_EQ(VazTableImportFromText(t, File("upd.txt"), tbmDelete, '"', ';', false, tcsAnsi, columns, u"", false, false,
                                   nullptr, problems),
            3);
  rows = Rows("T");
  EXPECT_EQ(rows.size(), 8u);
  for (const auto& row : rows) {
    EXPECT_NE(row.substr(0, 6), "C00002");
    EXPECT_NE(row.substr(0, 6), "C00077");
  }
}

// Progress callback: 1 asks for a break, 0 lets the loop go on. A call with nothing done yet is
// answered with 0, so one row gets through before the break.
int16_t StopAtOnce(int32_t done, int32_t) { return done > 0 ? 1 : 0; }

TEST_F(TableExchangeTest, AProgressAnswerOfOneBreaksWithMessage114) {
  MakeProducts();
  const int16_t t = Open(u"T");
  EXPECT_EQ(VazTableExportToText(t, File("all.txt"), '"', ';', false, tcsAnsi, kAllColumns, u"", nullptr), 10);
  const int16_t t2 = Open(u"T2");
  int32_t problems = 0;
  // A broken import returns a negative code instead of a count, but the row already appended stays
  // in T2: nothing is rolled back.
  EXPECT_EQ(VazTableImportFromText(t2, File("all.txt"), tbmAppend, '"', ';', false, tcsAnsi, kAllColumns, u"", false,
                                   false, StopAtOnce, problems),
            -205);
  EXPECT_EQ(LastError().first, 114);
  EXPECT_EQ(LastError().second, u"Operation canceled");
  EXPECT_EQ(Rows("T2").size(), 1u);
  // An export stopped after its first row gives the rows written.
  EXPECT_EQ(VazTableExportToText(t, File("part.txt"), '"', ';', false, tcsAnsi, kAllColumns, u"", StopAtOnce), 1);
  EXPECT_EQ(LastError().first, 114);
}

TEST_F(TableExchangeTest, XmlAndDBaseFilesCarryTheSameRows) {
  MakeProducts();
  const int16_t t = Open(u"T", u"CIKKSZ");
  EXPECT_EQ(VazTableExportToXml(t, File("t.xml"), kAllColumns, u"ARA > 100", nullptr), 7);
  const std::string xml = ReadFileText(temp.File("t.xml"));
  // The declaration is 55 characters long and must stand at the very start of the file, with no
  // byte order mark before it.
  EXPECT_EQ(xml.substr(0, 55), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
  // Values are written as attributes, so the quotes in the name appear as &quot; rather than
  // doubled as in the text file.
  EXPECT_NE(xml.find("CIKKSZ=\"C00007\" MEGNEV=\"csavar &quot;M8&quot;\" ARA=\"210.5\""), std::string::npos) << xml;
  // This name belongs to rows 1 and 6. Row 1 fails the condition, so the match comes from C00006,
  // and it is UTF-8 rather than Windows-1250.
  EXPECT_NE(xml.find("\xC5\x90szi \xC3\xBCl\xC5\x91garnit\xC3\xBAra"), std::string::npos);

  // No condition here, so all ten rows go out, including row 3 with its two-line memo; the
  // comparison at the end covers LEIR too.
  EXPECT_EQ(VazTableExportToDBase(t, File("t.dbf"), tcsAnsi, kAllColumns, u"", nullptr), 10);
  const int16_t t2 = Open(u"T2", u"CIKKSZ");
  int32_t problems = 0;
  EXPECT_EQ(VazTableImportFromDBase(t2, File("t.dbf"), tbmAppend, tcsAnsi, kAllColumns, u"", false, false, nullptr,
                                    problems),
            10);
  EXPECT_EQ(problems, 0);
  EXPECT_EQ(Rows("T2"), Rows("T"));
}

// The new table is named by a full path, which is not the name the catalog
// knows it by: the export must use the relation it opened.
TEST_F(TableExchangeTest, AThousandRowsRoundTripThroughANewDatabaseTable) {
  CreateT(1000);
  CreateT(0, u"T2");
  const int16_t t = Open(u"T", u"CIKKSZ");
  // On failure the session's last error code and message are printed with the count.
  EXPECT_EQ(VazTableExportToVaz(t, File("KOPIA"), kAllColumns, u"", nullptr), 1000)
      << LastError().first << Utf16ToUtf8(LastError().second);
  const int16_t t2 = Open(u"T2", u"CIKKSZ");
  int32_t problems = 0;
  EXPECT_EQ(VazTableImportFromVaz(t2, File("KOPIA"), u"", 0, tbmAppend, kAllColumns, u"", false, false, nullptr,
                                  problems),
            1000);
  EXPECT_EQ(problems, 0);
  const std::vector<std::string> rows = Rows("T");
  // Checked before the comparison, so two equally short tables cannot pass as a good round trip.
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(Rows("T2"), rows);
}

// The relations a live cursor reads stay open however often the session
// closes what it no longer needs: a later export still reads them.
TEST_F(TableExchangeTest, ClosingUnneededTablesLeavesWhatLiveCursorsRead) {
  MakeProducts();
  const int16_t h = Open(u"T");
  // The second round closes again after the relation has already been through one close and one
  // export.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(VazSessCloseUnneededTables(Session()), 0);
    EXPECT_EQ(VazTableExportToDBase(h, Utf8ToUtf16(temp.File("t.dbf")), tcsAnsi, kAllColumns, u"", nullptr), 10);
  }
  // Restructured under the cursor, the table is made anew with its default
  // accessor: it is still the cursor's, and stays open.
  TVazTableInfo info;
  Put(info.FileName, u"T");
  info.Level = 6;
  info.Capacity = 100;
  TVazFieldSpec fields[] = {Field(u"CIKKSZ", ctWideString, 20), Field(u"MEGNEV", ctWideString, 40, {}, kNullable),
                            Field(u"ARA", ctFloat, 2, {}, kNullable), Field(u"LEIR", ctWideMemo, 0, {}, kNullable),
                            Field(u"ID", ctRecordId, 0, u"ID")};
  for (int16_t i = 0; i < 5; ++i) fields[i].No = static_cast<int16_t>(i + 1);
  const int16_t rltn = VazTableGetRltnHdl(h);
  // The rest of the test runs on the restructured table, so a failure here ends it.
  ASSERT_EQ(VazRltnRestructure(rltn, info, u"", fields, {}, {}, {}, nullptr), 0);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(VazSessCloseUnneededTables(Session()), 0);
    EXPECT_EQ(VazTableExportToDBase(h, Utf8ToUtf16(temp.File("u.dbf")), tcsAnsi, kAllColumns, u"", nullptr), 10);
    // Beyond reading, the cursor must still be able to enter edit state on its row; the cancel
    // leaves the data as it was.
    EXPECT_EQ(VazTableEdit(h), 0);
    EXPECT_EQ(VazTableEditCancel(h), 0);
  }
}

TEST_F(TableExchangeTest, AnExportWhoseReadLockCannotBeHadWritesNothing) {
  MakeProducts();
  const std::u16string dir = Utf8ToUtf16(temp.path());
  // The lock is held by another process with its own session. The two sides move in step: the
  // child opens T and waits, locks on the first message, reports the result, and keeps the lock
  // until the second message.
  testsupport::ChildProcess child([dir](testsupport::ChildChannel& channel) {
    VazInterfaceInitialize();
    const int16_t other = VazCreateSession(u"");
    VazSessOpenDb(other, dir, u"", u"", 0, 0);
    const int16_t h = VazTableCreate(VazSessOpenTable(other, u"T", u"", 15, false, false), u"T");
    channel.Wait();
    channel.Signal(std::to_string(VazTableLock(h, 2, 100)));
    channel.Wait();
    return 0;
  });
  const int16_t t = Open(u"T");
  child.Send("lock");
  // Without the lock in the child's hands the export below would simply succeed, so the test stops
  // here if the child reports anything but 0.
  ASSERT_EQ(child.Expect(), "0");
  // A short wait for the lock (counted in tries, not in time).
  const int32_t saved_tries = LockWaitTries;
  LockWaitTries = 5;
  EXPECT_EQ(VazTableExportToText(t, File("locked.txt"), '"', ';', false, tcsAnsi, kAllColumns, u"ARA > 100", nullptr),
            -204);
  EXPECT_NE(LastError().first, 0);
  EXPECT_EQ(LastErrorLine(), u"Erfolgreich exportiert: 0");
  // The lock has to be refused before the output file is created; not even an empty file may
  // remain.
  EXPECT_FALSE(std::filesystem::exists(temp.File("locked.txt")));
  LockWaitTries = saved_tries;
  child.Send("done");
  EXPECT_EQ(child.Join(), 0);
}

// An export's file name that no table name could be (DEL and the C1
// controls, a drive, which would name a file in the current directory) is
// refused by every export, and no file appears anywhere.
TEST_F(TableExchangeTest, AnExportNameThatNoFileCanHaveIsRefused) {
  MakeProducts();
  const int16_t t = Open(u"T", u"CIKKSZ");
  // A second, empty directory serves as the current one, so a file made from a relative name would
  // show up there and not among the table's files.
  testsupport::TempDir current;
  const auto entries = [](const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    // Directory iteration has no defined order, so the names are sorted before lists are compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = entries(temp.path());
  // Covers control characters in a bare name, the same in a full path to an existing directory,
  // and drive prefixes with and without a path.
  const std::u16string names[] = {u"T\x7f", u"T\x85", u"T\x9f", File("T\x7f"), u"C:Drv", u"z:\\x\\T"};
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(current.path());
  for (const std::u16string& name : names) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    EXPECT_LT(VazTableExportToText(t, name, '"', ';', false, tcsAnsi, kAllColumns, u"", nullptr), 0);
    EXPECT_LT(VazTableExportToDBase(t, name, tcsAnsi, kAllColumns, u"", nullptr), 0);
    EXPECT_LT(VazTableExportToXml(t, name, kAllColumns, u"", nullptr), 0);
  }
  // The working directory belongs to the whole process. It is put back before the checks, and
  // before the temporary directory it pointed to is removed.
  std::filesystem::current_path(old_cwd);
  EXPECT_TRUE(std::filesystem::is_empty(current.path()));
  EXPECT_EQ(entries(temp.path()), before);
}

}  // namespace
}  // namespace vaz::components::testing
