// Calls of the engine interface with arguments it must refuse: a statement
// of a session without a database, a statement run after its text changed,
// a full-text index that would feed itself, string lengths beyond the
// type's range, relation-table edits on an ordinary table, and short range
// buffers. Each answers with a result code and leaves the data as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/catalog/local_session.h"
#include "engine/components/component_table_operations.h"
#include "engine/components/relation_operations.h"
#include "engine/components/session_operations.h"
#include "engine/components/statement_operations.h"
#include "engine/components/table_filter_operations.h"
#include "engine/components/table_operations.h"
#include "engine/foundation/column_types.h"
#include "engine/storage/session.h"
#include "tests/engine/components/component_fixture.h"
#include "tests/support/temp_dir.h"

namespace vaz::components {
namespace {

using plat::dataset::Utf16ToUtf8;
using plat::dataset::Utf8ToUtf16;
using testing::Field;
using testing::Put;

class InterfaceRefusals : public testing::ComponentTest {
 protected:
  void TearDown() override {
    if (sess > 0) VazSessDelete(sess);
    ComponentTest::TearDown();
  }
  void OpenSession() {
    sess = VazCreateSession(u"");
    ASSERT_GT(sess, 0);
    ASSERT_EQ(VazSessOpenDb(sess, Utf8ToUtf16(temp.path()), u"", u"", 0, 0), 0);
  }
  int16_t OpenRelation(const std::u16string& name) {
    const int16_t rltn = VazSessOpenTable(sess, name, u"", 0xF8FF, true, false);
    EXPECT_GT(rltn, 0) << LastError();
    return rltn;
  }
  int16_t OpenTable(const std::u16string& name) {
    const int16_t h = VazTableCreate(OpenRelation(name), name);
    EXPECT_GT(h, 0);
    return h;
  }
  std::string LastError() const {
    int16_t code = 0;
    std::u16string msg;
    VazSessGetLastError(sess, code, msg, 300);
    return std::to_string(code) + " " + Utf16ToUtf8(msg);
  }
  // The names in a folder, sorted.
  static std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  int32_t Count(const std::u16string& table) {
    const int16_t stmt = VazSessCreateStatement(sess);
    EXPECT_EQ(VazStmtSetSqlText(stmt, u"SELECT * FROM " + table), 0);
    EXPECT_EQ(VazStmtPrepare(stmt, 0), 0) << LastError();
    EXPECT_GE(VazStmtExecute(stmt), 0);
    const int16_t h = VazStmtCreateResultTableHdl(stmt);
    const int32_t count = VazTableGetRowCount(h);
    VazTableDelete(h);
    VazStmtDelete(stmt);
    return count;
  }

  int16_t sess = 0;
};

// A session whose database is not open has no tables to read or write and
// nowhere to create one: each statement fails with a code and no file
// appears.
TEST_F(InterfaceRefusals, StatementsWithoutADatabaseFail) {
  sess = VazCreateSession(u"");
  ASSERT_GT(sess, 0);
  for (const std::u16string text :
       {u"CREATE TABLE X (A INTEGER)", u"CREATE INDEX I ON X (A)", u"DROP TABLE X", u"ALTER TABLE X ADD B INTEGER",
        u"SELECT * FROM X", u"INSERT INTO X VALUES (1)", u"UPDATE X SET A = 2", u"DELETE FROM X"}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    const int16_t stmt = VazSessCreateStatement(sess);
    ASSERT_GT(stmt, 0);
    ASSERT_EQ(VazStmtSetSqlText(stmt, text), 0);
    const int16_t prepared = VazStmtPrepare(stmt, 0);
    const int32_t executed = VazStmtExecute(stmt);
    EXPECT_TRUE(prepared < 0 || executed < 0) << prepared << " " << executed;
    EXPECT_EQ(VazStmtDelete(stmt), 0);
  }
  TVazTableInfo info;
  Put(info.FileName, u"N");
  info.Level = 6;
  const TVazFieldSpec fields[] = {Field(u"A", ctLongInt)};
  EXPECT_EQ(VazSessCreateTable(sess, info, u"", fields, {}, {}, {}), -14);
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// A new text unprepares the statement: running it before it is prepared
// again fails and writes nothing.
TEST_F(InterfaceRefusals, ANewTextMustBePreparedBeforeItRuns) {
  CreateT(1);
  OpenSession();
  const std::u16string texts[] = {u"INSERT INTO T (CIKKSZ) VALUES ('X1')", u"UPDATE T SET CIKKSZ = 'X2'",
                                  u"DELETE FROM T"};
  for (const std::u16string& first : texts) {
    for (const std::u16string& second : texts) {
      SCOPED_TRACE(Utf16ToUtf8(first + u" / " + second));
      const int16_t stmt = VazSessCreateStatement(sess);
      ASSERT_EQ(VazStmtSetSqlText(stmt, first), 0);
      ASSERT_EQ(VazStmtPrepare(stmt, 0), 0) << LastError();
      ASSERT_EQ(VazStmtSetSqlText(stmt, second), 0);
      EXPECT_LT(VazStmtExecute(stmt), 0);
      EXPECT_EQ(Count(u"T"), 1);
      EXPECT_EQ(VazStmtDelete(stmt), 0);
    }
  }
  // Prepared again, the new text runs.
  const int16_t stmt = VazSessCreateStatement(sess);
  ASSERT_EQ(VazStmtSetSqlText(stmt, texts[2]), 0);
  ASSERT_EQ(VazStmtPrepare(stmt, 0), 0) << LastError();
  ASSERT_EQ(VazStmtSetSqlText(stmt, texts[0]), 0);
  ASSERT_EQ(VazStmtPrepare(stmt, 0), 0) << LastError();
  EXPECT_EQ(VazStmtExecute(stmt), 1) << LastError();
  EXPECT_EQ(Count(u"T"), 2);
  EXPECT_EQ(VazStmtDelete(stmt), 0);
}

// A full-text index whose dictionary is its own table, or a table whose
// full-text words go back into this one, would feed itself without end.
TEST_F(InterfaceRefusals, AFullTextIndexCannotFeedItself) {
  const TVazFieldSpec words[] = {Field(u"Word", ctWideString, 40, {}, testing::kNullable)};
  CreateTable(u"D", words, {}, {u"Word"});
  CreateT(2);
  OpenSession();
  const int16_t t = OpenRelation(u"T");
  const int16_t d = OpenRelation(u"D");

  EXPECT_EQ(VazRltnCreateFullTextIndex2(t, u"FT", u"MEGNEV", u"T", u"", nullptr, nullptr), -18);
  EXPECT_EQ(VazRltnGetFullTextIndexCount(t), 0);
  EXPECT_FALSE(std::filesystem::exists(temp.path() + "/T!FT.vazf"));

  // Nor through a second name of the table (a query's or a link's alias).
  auto* session = dynamic_cast<TVazLocalSession*>(GetSession(sess));
  ASSERT_NE(session, nullptr);
  TVazCatalog& catalog = *session->Catalog();
  ASSERT_GT(catalog.OpenVirtualRelation(u"T_ALIAS", catalog.GetRelation(catalog.FindRltnIdx(u"T"))), 0);
  EXPECT_EQ(VazRltnCreateFullTextIndex2(t, u"FT", u"MEGNEV", u"T_ALIAS", u"", nullptr, nullptr), -18);
  EXPECT_EQ(VazRltnGetFullTextIndexCount(t), 0);

  ASSERT_EQ(VazRltnCreateFullTextIndex2(t, u"FT", u"MEGNEV", u"D", u"", nullptr, nullptr), 0) << LastError();
  EXPECT_EQ(VazRltnCreateFullTextIndex2(d, u"BACK", u"Word", u"T", u"", nullptr, nullptr), -18);
  EXPECT_EQ(VazRltnCreateFullTextIndex2(d, u"BACK", u"Word", u"T_ALIAS", u"", nullptr, nullptr), -18);
  EXPECT_EQ(VazRltnGetFullTextIndexCount(d), 0);

  // The refused indexes left the tables working: emptying rebuilds the
  // one index there is.
  const int16_t h = VazTableCreate(t, u"T");
  ASSERT_GT(h, 0);
  EXPECT_EQ(VazTableEmpty(h), 0) << LastError();
  EXPECT_EQ(VazRltnRecordCount(t), 0);
  EXPECT_EQ(VazRltnRecordCount(d), 0);
  EXPECT_EQ(VazTableDelete(h), 0);
}

// A string length the type cannot hold fails the creation or the
// restructure with its code, also where twice the length leaves 32 bits.
TEST_F(InterfaceRefusals, StringLengthsBeyondTheTypeAreRefused) {
  CreateT(2);
  OpenSession();
  const int16_t t = OpenRelation(u"T");
  TVazTableInfo info;
  Put(info.FileName, u"N");
  info.Level = 6;
  info.Capacity = 100;
  const struct {
    int16_t type;
    int32_t length;
  } cases[] = {{ctString, 0},          {ctWideString, 0},     {ctString, 2147483647},
               {ctWideString, 2147483647}, {ctWideString, 1073741824}, {ctString, 32765},
               {ctWideString, 16383},  {ctString, -1},        {ctWideString, -2147483647 - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.length));
    const TVazFieldSpec fields[] = {Field(u"A", c.type, c.length)};
    EXPECT_EQ(VazSessCreateTable(sess, info, u"", fields, {}, {}, {}), -14);
    EXPECT_EQ(VazSessExistsTable(sess, u"N"), 0);

    TVazFieldSpec restructured[] = {Field(u"CIKKSZ", ctWideString, 20), Field(u"MEGNEV", c.type, c.length)};
    restructured[0].No = 1;
    restructured[1].No = 2;
    TVazTableInfo t_info;
    ASSERT_EQ(VazRltnGetTableInfo(t, t_info), 0);
    EXPECT_EQ(VazRltnRestructure(t, t_info, u"", restructured, {}, {}, {}, nullptr), -21);
    EXPECT_EQ(VazRltnRecordCount(t), 2);
  }
}

// A capacity below one record would be written into a header that no open
// accepts: the creation and the restructure are refused, the table stays.
TEST_F(InterfaceRefusals, ACapacityBelowOneIsRefused) {
  CreateT(2);
  OpenSession();
  const int16_t t = OpenRelation(u"T");
  const TVazFieldSpec fields[] = {Field(u"A", ctLongInt)};
  for (const int32_t capacity : {0, -1, -2147483647 - 1}) {
    SCOPED_TRACE(capacity);
    TVazTableInfo info;
    Put(info.FileName, u"N");
    info.Level = 6;
    info.Capacity = capacity;
    EXPECT_EQ(VazSessCreateTable(sess, info, u"", fields, {}, {}, {}), -14);
    EXPECT_EQ(VazSessExistsTable(sess, u"N"), 0);

    TVazTableInfo t_info;
    ASSERT_EQ(VazRltnGetTableInfo(t, t_info), 0);
    t_info.Capacity = capacity;
    TVazFieldSpec same[] = {Field(u"CIKKSZ", ctWideString, 20)};
    same[0].No = 1;
    EXPECT_EQ(VazRltnRestructure(t, t_info, u"", same, {}, {}, {}, nullptr), -21);
    EXPECT_EQ(VazRltnRecordCount(t), 2);
  }
  TVazTableInfo info;
  Put(info.FileName, u"N");
  info.Level = 6;
  info.Capacity = 1;
  ASSERT_EQ(VazSessCreateTable(sess, info, u"", fields, {}, {}, {}), 0);
  EXPECT_GT(OpenRelation(u"N"), 0);
}

// On a table that is no relation table, a relation-table entry change is
// refused and writes nothing.
TEST_F(InterfaceRefusals, RelationEntriesChangeOnlyInRelationTables) {
  const TVazFieldSpec small[] = {Field(u"K", ctInt16), Field(u"L", ctInt16)};
  TVazKeySpec key;
  key.IsPrimaryKey = true;
  Put(key.Name, u"K");
  Put(key.Fields, u"K");
  CreateTable(u"S", small, std::span(&key, 1));
  CreateT(2);
  OpenSession();
  for (const std::u16string name : {u"S", u"T"}) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    const int16_t h = OpenTable(name);
    const int32_t before = VazTableGetRowCount(h);
    EXPECT_EQ(VazTableChangeRelEntry(h, 1, 1, 2), -19);
    EXPECT_EQ(VazTableChangeRelEntry(h, 1, 0, 2), -19);
    EXPECT_EQ(VazTableChangeRelEntry(h, 1, 2, 0), -19);
    EXPECT_EQ(VazTableGetRowCount(h), before);
    EXPECT_EQ(VazTableDelete(h), 0);
  }
}

// A negative sequence number is no position: it is refused, not handed
// back, where it would read as a result code.
TEST_F(InterfaceRefusals, NegativeSequenceNumbersAreRefused) {
  CreateT(3);
  OpenSession();
  const int16_t h = OpenTable(u"T");
  for (const std::u16string index : {u"", u"MEGNEV"}) {
    SCOPED_TRACE(Utf16ToUtf8(index));
    ASSERT_EQ(VazTableSetIndex(h, index, false), 0);
    ASSERT_EQ(VazTableSetSequenceNo(h, 2), 2);
    const int32_t record_no = VazTableGetRecNo(h);
    for (const int32_t n : {-1, -11, -100, -2147483647 - 1}) {
      SCOPED_TRACE(n);
      EXPECT_EQ(VazTableSetSequenceNo(h, n), -11);
      EXPECT_EQ(VazTableGetRecNo(h), record_no);
    }
    EXPECT_EQ(VazTableSetSequenceNo(h, 3), 3);
  }
  EXPECT_EQ(VazTableDelete(h), 0);
}

// Declaring a parameter answers 0, also for a name declared before, which
// keeps its first declaration.
TEST_F(InterfaceRefusals, AParameterDeclaredTwiceKeepsItsFirstDeclaration) {
  CreateT(3);
  OpenSession();
  const int16_t stmt = VazSessCreateStatement(sess);
  ASSERT_EQ(VazStmtSetSqlText(stmt, u"SELECT * FROM T WHERE ARA > :P"), 0);
  EXPECT_EQ(VazStmtAddParam(stmt, u"P", ctFloat, 0), 0);
  EXPECT_EQ(VazStmtAddParam(stmt, u"P", ctWideString, 10), 0);
  EXPECT_EQ(VazStmtSetParam(stmt, u"P", u"15", 2), 0);
  ASSERT_EQ(VazStmtPrepare(stmt, 0), 0) << LastError();
  ASSERT_GE(VazStmtExecute(stmt), 0) << LastError();
  const int16_t result = VazStmtCreateResultTableHdl(stmt);
  EXPECT_EQ(VazTableGetRowCount(result), 2);
  EXPECT_EQ(VazTableDelete(result), 0);
  EXPECT_EQ(VazStmtDelete(stmt), 0);
}

// An order that cannot be had answers the code of its operation.
TEST_F(InterfaceRefusals, OrdersThatCannotBeHad) {
  CreateT(3);
  OpenSession();
  const int16_t h = OpenTable(u"T");
  EXPECT_EQ(VazTableSetIndex(h, u"NINCS", false), -16);
  EXPECT_EQ(VazTableSetSortOrder(h, u"NINCS"), -18);
  EXPECT_EQ(VazTableSetSortOrder(h, u"LEIR"), -18);
  EXPECT_EQ(VazTableSetSortOrder(h, u"MEGNEV"), 0);
  EXPECT_EQ(VazTableSetIndex(h, u"MEGNEV", true), 0);
  EXPECT_EQ(VazTableDelete(h), 0);
}

// A range's bound buffers must hold a whole record, as a record buffer must.
TEST_F(InterfaceRefusals, ARangeNeedsWholeRecordBuffers) {
  CreateT(3);
  OpenSession();
  const int16_t h = OpenTable(u"T");
  ASSERT_EQ(VazTableSetIndex(h, u"MEGNEV", false), 0);
  const int16_t size = VazTableGetRecordSize(h);
  ASSERT_GT(size, 8);
  std::vector<uint8_t> low(static_cast<size_t>(size), 0);
  std::vector<uint8_t> high(static_cast<size_t>(size), 0xFF);
  for (const int32_t short_size : {size - 1, 1, 0, -1}) {
    SCOPED_TRACE(short_size);
    std::vector<uint8_t> small(static_cast<size_t>(std::max(short_size, 0)), 0);
    EXPECT_EQ(VazTableSetRange(h, small.data(), high.data(), short_size, 1, 1), -103);
    EXPECT_EQ(VazTableSetRange(h, low.data(), small.data(), short_size, 1, 1), -103);
  }
  EXPECT_EQ(VazTableSetRange(h, nullptr, high.data(), size, 1, 1), -103);
  EXPECT_EQ(VazTableSetRange(h, low.data(), nullptr, size, 1, 1), -103);
  EXPECT_EQ(VazTableGetRowCount(h), 3);
  EXPECT_EQ(VazTableSetRange(h, low.data(), high.data(), size, 0, 0), 0);
  EXPECT_EQ(VazTableDelete(h), 0);
}

// A missing buffer where bytes are to be read or written is refused.
TEST_F(InterfaceRefusals, MissingBuffersAreRefused) {
  CreateT(3);
  OpenSession();
  const int16_t h = OpenTable(u"T");
  bool exact = false;
  EXPECT_EQ(VazTableLocateRec2(h, u"MEGNEV", nullptr, 1, exact), -103);

  ASSERT_EQ(VazTableFirst(h), 1);
  ASSERT_EQ(VazTableEdit(h), 0);
  EXPECT_EQ(VazTableSetBlob(h, 4, nullptr, 10), -103);
  EXPECT_EQ(VazTableSetBlob(h, 4, "abcdefghij", 10), 0);
  ASSERT_EQ(VazTableEditConfirm(h), 0);
  int16_t blob_type = 0;
  ASSERT_EQ(VazTableInitGetBlob(h, 4, 100, blob_type), 10);
  EXPECT_EQ(VazTablePerformGetBlob(h, nullptr, 10), -103);
  ASSERT_EQ(VazTableInitGetBlob(h, 4, 100, blob_type), 10);
  char text[10] = {};
  EXPECT_EQ(VazTablePerformGetBlob(h, text, 10), 0);
  EXPECT_EQ(std::string(text, 10), "abcdefghij");
  EXPECT_EQ(VazTableDelete(h), 0);
}

// A memo read begun and never finished leaves nothing behind that the
// cursor would later take for a value: another record reads its own memo,
// and an edit of another record keeps its own.
TEST_F(InterfaceRefusals, AnUnfinishedBlobReadLeavesNoValueBehind) {
  CreateT(3);
  OpenSession();
  const int16_t h = OpenTable(u"T");
  const std::string memos[] = {"elso", "masodik!"};
  for (int32_t rec = 1; rec <= 2; ++rec) {
    ASSERT_EQ(VazTableSetRecNo(h, rec), rec);
    ASSERT_EQ(VazTableEdit(h), 0);
    const std::string& memo = memos[rec - 1];
    ASSERT_EQ(VazTableSetBlob(h, 4, memo.data(), static_cast<int32_t>(memo.size())), 0);
    ASSERT_EQ(VazTableEditConfirm(h), 0) << LastError();
  }
  auto memo_of = [&](int32_t rec) {
    EXPECT_EQ(VazTableSetRecNo(h, rec), rec);
    int16_t type = 0;
    const int32_t size = VazTableInitGetBlob(h, 4, -1, type);
    if (size <= 0) return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    EXPECT_EQ(VazTablePerformGetBlob(h, text.data(), size), 0);
    return text;
  };
  int16_t type = 0;
  ASSERT_EQ(VazTableSetRecNo(h, 1), 1);
  ASSERT_EQ(VazTableInitGetBlob(h, 4, -1, type), 4);
  EXPECT_EQ(memo_of(2), "masodik!");

  ASSERT_EQ(VazTableSetRecNo(h, 1), 1);
  ASSERT_EQ(VazTableInitGetBlob(h, 4, -1, type), 4);
  ASSERT_EQ(VazTableSetRecNo(h, 2), 2);
  ASSERT_EQ(VazTableEdit(h), 0);
  ASSERT_EQ(VazTableEditConfirm(h), 0) << LastError();
  EXPECT_EQ(memo_of(2), "masodik!");
  EXPECT_EQ(memo_of(1), "elso");
  EXPECT_EQ(VazTableDelete(h), 0);
}

// A cursor's static filter reads its table through the table's default
// accessor, which restructuring makes anew: while the filter is set the
// restructuring is refused (the table is in use, message 175) and the
// filtered cursor reads on, finding its rows again through the filter. A
// cursor without a filter does not stand in the way.
TEST_F(InterfaceRefusals, RestructuringWaitsForTheFiltersThatReadTheTable) {
  CreateT(5);
  OpenSession();
  const int16_t t = OpenRelation(u"T");
  const int16_t filtered = VazTableCreate(t, u"T");
  const int16_t plain = VazTableCreate(t, u"T");
  ASSERT_GT(filtered, 0);
  ASSERT_GT(plain, 0);
  // The rows a cursor shows, walked from its first.
  const auto walk = [](int16_t h) {
    int32_t rows = 0;
    for (int32_t r = VazTableFirst(h); r >= 0 && rows <= 10; r = VazTableMoveBy(h, 1)) ++rows;
    return rows;
  };
  ASSERT_EQ(VazTableSetSQLFilter(filtered, u"ARA > 25", 65, false), 0);
  ASSERT_EQ(walk(filtered), 3);

  TVazTableInfo info;
  ASSERT_EQ(VazRltnGetTableInfo(t, info), 0);
  TVazFieldSpec fields[] = {Field(u"CIKKSZ", ctWideString, 20), Field(u"MEGNEV", ctWideString, 40, {}, testing::kNullable),
                            Field(u"ARA", ctFloat, 2, {}, testing::kNullable),
                            Field(u"LEIR", ctWideMemo, 0, {}, testing::kNullable), Field(u"ID", ctRecordId, 0, u"ID")};
  for (int16_t i = 0; i < 5; ++i) fields[i].No = static_cast<int16_t>(i + 1);
  EXPECT_EQ(VazRltnRestructure(t, info, u"", fields, {}, {}, {}, nullptr), -21);
  EXPECT_EQ(LastError(), "175 The table \"T\" is still accessed by this session");
  // A refresh collects the filtered rows anew.
  EXPECT_GE(VazTableRefresh(filtered, false), 0);
  EXPECT_EQ(walk(filtered), 3);
  EXPECT_EQ(VazTableLocateRec3(filtered, u"$CIKKSZ='C00004'", 5), 1);
  EXPECT_EQ(VazTableEdit(filtered), 0);
  EXPECT_EQ(VazTableEditCancel(filtered), 0);
  EXPECT_EQ(walk(plain), 5);

  EXPECT_EQ(VazTableDelete(filtered), 0);
  EXPECT_EQ(VazRltnRestructure(t, info, u"", fields, {}, {}, {}, nullptr), 0) << LastError();
  EXPECT_GE(VazTableRefresh(plain, false), 0);
  EXPECT_EQ(walk(plain), 5);
  EXPECT_EQ(VazTableDelete(plain), 0);
}

// A new table's files are all new. Beside a file that has the name of one
// of them, or a link in such a name's place (pointing out of the folder or
// nowhere), the creation is refused, through SQL and through the interface
// alike, and nothing in the folder or outside it is made or changed.
TEST_F(InterfaceRefusals, ATableIsNotCreatedOverFilesOrLinksInItsFilesPlaces) {
  OpenSession();
  testsupport::TempDir outside;
  testsupport::WriteFileText(outside.File("target"), "keep");
  const auto link = [](const std::string& to, const std::string& at) { ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0); };
  const struct {
    std::u16string table;
    std::function<void()> plant;
    std::u16string sql;  // empty: the interface only
    int16_t code;
  } cases[] = {
      {u"S2", [&] { testsupport::WriteFileText(temp.File("S2!pk.vazi"), "keep"); },
       u"CREATE TABLE S2 (A INTEGER, CONSTRAINT pk PRIMARY KEY (A))", 22},
      {u"S", [&] { link(outside.File("target"), temp.File("S!pk.vazi")); },
       u"CREATE TABLE S (A INTEGER, CONSTRAINT pk PRIMARY KEY (A))", 22},
      {u"Dangle", [&] { link(outside.File("made"), temp.File("Dangle.vazt")); },
       u"CREATE TABLE Dangle (A INTEGER, CONSTRAINT pk PRIMARY KEY (A))", 72},
      {u"M", [&] { testsupport::WriteFileText(temp.File("M.vazb"), "keep"); }, u"", 72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.table));
    c.plant();
    const std::vector<std::string> planted = Entries(temp.path());
    const auto expect_nothing_changed = [&] {
      EXPECT_EQ(Entries(temp.path()), planted);
      EXPECT_EQ(Entries(outside.path()), std::vector<std::string>{"target"});
      EXPECT_EQ(testsupport::ReadFileText(outside.File("target")), "keep");
      for (const char* kept : {"S2!pk.vazi", "M.vazb"}) {
        if (std::filesystem::exists(temp.File(kept))) {
          EXPECT_EQ(testsupport::ReadFileText(temp.File(kept)), "keep");
        }
      }
      int16_t code = 0;
      std::u16string msg;
      VazSessGetLastError(sess, code, msg, 300);
      EXPECT_EQ(code, c.code) << Utf16ToUtf8(msg);
    };
    if (!c.sql.empty()) {
      const int16_t stmt = VazSessCreateStatement(sess);
      ASSERT_EQ(VazStmtSetSqlText(stmt, c.sql), 0);
      const int16_t prepared = VazStmtPrepare(stmt, 0);
      EXPECT_TRUE(prepared < 0 || VazStmtExecute(stmt) < 0);
      EXPECT_EQ(VazStmtDelete(stmt), 0);
      expect_nothing_changed();
    }
    TVazTableInfo info;
    Put(info.FileName, c.table);
    info.Level = 6;
    info.Capacity = 100;
    const TVazFieldSpec fields[] = {Field(u"A", ctLongInt), Field(u"L", ctWideMemo, 0, {}, testing::kNullable)};
    TVazKeySpec key;
    key.IsPrimaryKey = true;
    Put(key.Name, u"pk");
    Put(key.Fields, u"A");
    EXPECT_LT(VazSessCreateTable(sess, info, u"", fields, std::span(&key, 1), {}, {}), 0);
    expect_nothing_changed();
  }
}

// A table that a statement or a cursor of the session still reads is not
// renamed, whether the database is shared or opened exclusively (where the
// table stays open while its files are renamed): 175, and every file of it
// stays as it was, the lock and move files of a shared one too.
TEST_F(InterfaceRefusals, ATableInUseIsNotRenamed) {
  CreateT(3);
  for (const uint16_t attributes : {uint16_t{0}, uint16_t{2}}) {
    for (const bool by_statement : {true, false}) {
      SCOPED_TRACE(std::to_string(attributes) + (by_statement ? " statement" : " cursor"));
      sess = VazCreateSession(u"");
      ASSERT_EQ(VazSessOpenDb(sess, Utf8ToUtf16(temp.path()), u"", u"", 0, attributes), 0);
      int16_t stmt = 0;
      int16_t h = 0;
      if (by_statement) {
        stmt = VazSessCreateStatement(sess);
        ASSERT_EQ(VazStmtSetSqlText(stmt, u"SELECT * FROM T"), 0);
        ASSERT_EQ(VazStmtPrepare(stmt, 0), 0) << LastError();
        ASSERT_GE(VazStmtExecute(stmt), 0);
      } else {
        h = OpenTable(u"T");
      }
      const std::vector<std::string> before = Entries(temp.path());
      EXPECT_EQ(VazSessRenameTable(sess, u"T", u"U", u""), -100);
      EXPECT_EQ(LastError(), "175 The table \"T\" is still accessed by this session");
      EXPECT_EQ(Entries(temp.path()), before);
      if (by_statement) {
        const int16_t result = VazStmtCreateResultTableHdl(stmt);
        EXPECT_EQ(VazTableGetRowCount(result), 3);
        VazTableDelete(result);
        EXPECT_EQ(VazStmtDelete(stmt), 0);
      } else {
        EXPECT_EQ(VazTableGetRowCount(h), 3);
        EXPECT_EQ(VazTableDelete(h), 0);
      }
      VazSessDelete(sess);
      sess = 0;
    }
  }
}

}  // namespace
}  // namespace vaz::components
