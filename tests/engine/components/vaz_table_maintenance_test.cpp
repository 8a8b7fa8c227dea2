// Whole-table operations of the table component: delete-all, emptying under
// locks, restructuring, creating tables and indexes, index upkeep.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog/local_session.h"
#include "engine/components/component_errors.h"
#include "engine/components/relation_operations.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/vaz_table.h"
#include "engine/foundation/utf_text.h"
#include "tests/engine/components/component_fixture.h"
#include "tests/support/child_process.h"

namespace vaz::components::testing {
namespace {

using plat::dataset::TDataSet;
using plat::dataset::Variant;

// Exercises operations that touch a whole table through the component, then checks the result by
// reading rows, counts and index descriptions back. Open makes T with a known number of rows
// before the database is opened, so expected counts can be worked out from ARA = 10 * i, with i
// running from 1. Column reads one field through the current filter and index. Repair, derived
// further down, builds a richer pair of tables through the engine calls and compares text
// snapshots taken before and after a restructuring.
class Maintenance : public DatabaseComponentTest {
 protected:
  // T with `rows` rows; ARA = 10 * i.
  void Open(TVazTable& table, int rows) {
    CreateT(rows);
    OpenDb();
    PrepareTable(table);
  }
  // The word table of full-text indexes.
  void CreateDictionary() {
    // A plain table with one wide text column for the words. The tests make it before they pass
    // its name SZOTAR to AddFulltextIndex2.
    const TVazFieldSpec words[] = {Field(u"WORD", ctWideString, 40)};
    CreateTable(u"SZOTAR", words, {}, {u"WORD"});
  }
  // Walks the rows in the order and under the filter in force at the call, so the same helper
  // shows both what a filter selects and how it is sorted. It moves the cursor and leaves it at
  // Eof.
  static std::vector<std::string> Column(TVazTable& table, const std::string& name) {
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(name)->AsString());
    return values;
  }
};

TEST_F(Maintenance, DeleteAllDeletesWhatTheFilterTextSelects) {
  TVazTable table;
  Open(table, 1000);
  // Every fifth row: ARA a multiple of 50.
  table.SetFilter("ARA / 50 = INT(ARA / 50)");
  // Filtered is still off here, yet the filter text alone limits the deletion: 1000 / 5 = 200 rows
  // go and 800 stay.
  table.DeleteAll();
  EXPECT_FALSE(table.Filtered());
  EXPECT_EQ(table.RecordCount(), 800);
  for (const std::string& ara : Column(table, "ARA")) EXPECT_NE(std::stoi(ara) % 50, 0) << ara;
  // With Filtered the filter is in force again afterwards.
  table.SetFilter("ARA < 100 or ARA > 9950");
  table.SetFiltered(true);
  // ARA 10 to 90 gives 9 rows less the deleted 50, and 9960 to 10000 gives 5 less the deleted
  // 10000, hence 8 + 4.
  EXPECT_EQ(table.RecordCount(), 8 + 4);
  table.DeleteAll();
  EXPECT_TRUE(table.Filtered());
  EXPECT_EQ(table.RecordCount(), 0);
  // ARA 20 lies inside the filter, so the new row is posted while the filter is in force. The
  // total is then 800 - 12 + 1 = 789.
  table.Append();
  table.FieldByName("CIKKSZ")->SetAsString("UJ");
  table.FieldByName("ARA")->SetAsFloat(20);
  table.Post();
  table.SetFiltered(false);
  EXPECT_EQ(table.RecordCount(), 789);
  // A text that selects nothing deletes nothing.
  table.SetFilter("ARA < 0");
  table.DeleteAll();
  EXPECT_EQ(table.RecordCount(), 789);
}

TEST_F(Maintenance, DeleteAllWithoutAFilterTextEmptiesTheTable) {
  TVazTable table;
  CreateDictionary();
  Open(table, 30);
  // A word filter does not count.
  table.AddFulltextIndex2("SZAVAK", "MEGNEV", "SZOTAR", "");
  table.SetWordFilter("N00001");
  // The word N00001 stands in row 29 of 30. Were the word filter taken as a selection, 29 rows
  // would be left instead of none.
  table.DeleteAll();
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_TRUE(table.Eof());
}

TEST_F(Maintenance, AWordFilterSelectsTheRecordsHoldingTheWord) {
  TVazTable table;
  CreateDictionary();
  Open(table, 30);
  table.AddFulltextIndex2("SZAVAK", "MEGNEV", "SZOTAR", "");
  ASSERT_EQ(table.FulltextIndexDefs().Count(), 1);
  table.SetWordFilter("N00003");
  table.SetFiltered(true);
  // MEGNEV counts down while the row number goes up: with 30 rows, N00003 belongs to row 30 - 3 =
  // 27.
  EXPECT_EQ(Column(table, "CIKKSZ"), std::vector<std::string>{Cikk(27)});
  // An empty word lifts the selection although Filtered stays on, so all 30 rows are back.
  table.SetWordFilter("");
  EXPECT_EQ(table.RecordCount(), 30);
}

// The filter text and the word filter both hold, whichever is set first
// and whether the table is filtered yet or not.
TEST_F(Maintenance, AFilterTextAndAWordFilterHoldTogether) {
  TVazTable table;
  CreateDictionary();
  Open(table, 30);
  table.AddFulltextIndex2("SZAVAK", "MEGNEV", "SZOTAR", "");
  // N00003 is row 27, whose ARA is 270.
  table.SetFilter("ARA < 200");
  table.SetWordFilter("N00003");
  table.SetFiltered(true);
  // Row 27 holds the word but its ARA of 270 fails the filter text, so nothing may show. Either
  // filter applied alone would return rows.
  EXPECT_TRUE(Column(table, "CIKKSZ").empty());
  table.SetFilter("ARA > 200");
  EXPECT_EQ(Column(table, "CIKKSZ"), std::vector<std::string>{Cikk(27)});
  table.SetWordFilter("");
  // With the word filter gone the filter text must still hold: ARA 210 to 300 is rows 21 to 30,
  // ten rows.
  EXPECT_EQ(Column(table, "CIKKSZ").size(), 10u);
  table.SetWordFilter("N00002");
  EXPECT_EQ(Column(table, "CIKKSZ"), std::vector<std::string>{Cikk(28)});
  // Row 28 has ARA 280, and the comparison is strict, so the changed filter text shuts out the one
  // row that the word selects.
  table.SetFilter("ARA > 280");
  EXPECT_TRUE(Column(table, "CIKKSZ").empty());
  table.SetFiltered(false);
  EXPECT_EQ(table.RecordCount(), 30);
}

TEST_F(Maintenance, EmptyTableOnAClosedComponentOpensAndClosesIt) {
  CreateT(12);
  OpenDb();
  TVazTable table;
  table.SetDatabaseName("DB");
  table.SetTableName("T");
  table.EmptyTable();
  EXPECT_FALSE(table.Active());
  table.Open();
  EXPECT_EQ(table.RecordCount(), 0);
  // The program's clear-all order.
  table.Append();
  table.FieldByName("CIKKSZ")->SetAsString("X");
  table.Post();
  // The lock is taken while the table is open and has to outlast Close, EmptyTable and the second
  // Open. It is released on the reopened table.
  table.LockTable(tltTotalLock);
  table.Close();
  table.EmptyTable();
  table.Open();
  table.UnlockTable(tltTotalLock);
  EXPECT_EQ(table.RecordCount(), 0);
  table.Close();
  // A closed component refuses the lock with the dataset error.
  EXPECT_THROW(table.LockTable(tltWriteLock), plat::dataset::EDatabaseError);
}

// The other process: opens T, says "ready", then answers every line with
// the result of a read-lock try ("wait": a wait of up to 5 s), released when
// granted.
int TryReads(testsupport::ChildChannel& channel, const std::u16string& dir, int tries) {
  VazInterfaceInitialize();
  const int16_t sess = VazCreateSession(u"");
  VazSessOpenDb(sess, dir, u"", u"", 0, 0);
  VazSessSetSettings(sess, false, false, true, 5000);
  const int16_t table = VazTableCreate(VazSessOpenTable(sess, u"T", u"", 15, false, false), u"T");
  // A failed open is reported as text, so the parent's check of the first message fails with a
  // readable reason.
  channel.Signal(table > 0 ? "ready" : "no table");
  for (int i = 0; i < tries; ++i) {
    const bool wait = channel.Wait() == "wait";
    const int16_t read = VazTableLock(table, 1, wait ? 1 : 0);
    // Released before the reply goes out, so a granted read lock is no longer held by the time the
    // parent reads the answer.
    if (read == 0) VazTableUnlock(table, 1);
    channel.Signal(std::to_string(read));
  }
  return 0;
}

TEST_F(Maintenance, TotalLocksNestAcrossProcesses) {
  CreateT(3);
  const std::u16string dir = Utf8ToUtf16(temp.path());
  testsupport::ChildProcess child([dir](testsupport::ChildChannel& channel) { return TryReads(channel, dir, 3); });
  // Waiting for "ready" makes sure the child has T open before the total lock is taken; otherwise
  // its opening could run into the lock.
  ASSERT_EQ(child.Expect(), "ready");
  OpenDb();
  TVazTable table;
  PrepareTable(table);
  // Locked twice, so two unlocks are needed. After the first unlock the child must still get -47,
  // which shows that the lock is counted and not simply dropped.
  table.LockTable(tltTotalLock);
  table.LockTable(tltTotalLock);
  child.Send("try");
  EXPECT_EQ(child.Expect(), "-47");
  table.UnlockTable(tltTotalLock);
  child.Send("try");
  EXPECT_EQ(child.Expect(), "-47");
  table.UnlockTable(tltTotalLock);
  // The child waits this time, so the read lock is granted even if the release takes a moment to
  // become visible to it.
  child.Send("wait");
  EXPECT_EQ(child.Expect(), "0");
}

// A level-6 table of every column kind but links, with a unique key, a
// descending index, a check, a foreign key and memos.
class Repair : public Maintenance {
 protected:
  // Code and message of the session's last error, added to the failure text when R cannot be
  // created.
  static std::string LastError(int16_t sess) {
    int16_t code = 0;
    std::u16string msg;
    VazSessGetLastError(sess, code, msg, 255);
    return std::to_string(code) + " " + Utf16ToUtf8(msg);
  }
  // Works in an engine session of its own, which is deleted at the end, before OpenFilled opens
  // the database through the component. M comes first because the rule of R names it and its key.
  void CreateTables() {
    const int16_t sess = VazCreateSession(u"");
    ASSERT_GT(sess, 0);
    ASSERT_EQ(VazSessOpenDb(sess, Utf8ToUtf16(temp.path()), u"", u"", 0, 0), 0);
    TVazTableInfo info;
    Put(info.FileName, u"M");
    info.Level = 6;
    info.Capacity = 100;
    const TVazFieldSpec master[] = {Field(u"KOD", ctWideString, 10)};
    TVazKeySpec master_key;
    master_key.IsPrimaryKey = true;
    Put(master_key.Name, u"KOD");
    Put(master_key.Fields, u"KOD");
    ASSERT_EQ(VazSessCreateTable(sess, info, u"", master, std::span(&master_key, 1), {}, {}), 0);
    ASSERT_GT(VazSessOpenTable(sess, u"M", u"", 0xF8FF, false, false), 0);
    const TVazFieldSpec fields[] = {
        Field(u"ID", ctRecordId, 0, u"ID"),
        Field(u"S", ctString, 20, {}, kNullable),
        Field(u"W", ctWideString, 20, {}, kNullable),
        Field(u"I16", ctInt16, 0, {}, kNullable),
        Field(u"I32", ctLongInt, 0, {}, kNullable),
        Field(u"F", ctFloat, 3, {}, kNullable),
        Field(u"BY", ctByte, 0, {}, kNullable),
        Field(u"BO", ctBoolean, 0, {}, kNullable),
        Field(u"D", ctDate, 0, {}, kNullable),
        Field(u"T", ctTime, 2, {}, kNullable),
        Field(u"DT", ctDateTime, 0, {}, kNullable),
        Field(u"E", ctEnum, 0, u"piros,zold,kek", kNullable),
        Field(u"G", ctGuid, 0, {}, kNullable),
        Field(u"MM", ctMemo, 0, {}, kNullable),
        Field(u"WM", ctWideMemo, 0, {}, kNullable),
        Field(u"BL", ctBlob, 0, {}, kNullable),
        Field(u"MKOD", ctWideString, 10, {}, kNullable),
    };
    TVazKeySpec unique;
    Put(unique.Name, u"EGYEDI");
    Put(unique.Fields, u"W");
    TVazIntegrityRuleSpec rule;
    Put(rule.Name, u"MKULCS");
    Put(rule.MasterTable, u"M");
    Put(rule.MasterIndexSpec, u"KOD");
    Put(rule.IndexSpec, u"MKOD");
    rule.DeleteAction = 3;
    TVazCheckSpec check;
    Put(check.Name, u"POZITIV");
    Put(check.SearchCondition, u"I32 >= 0");
    // The same info record is used again with just the name changed, so R also gets level 6 and
    // capacity 100.
    Put(info.FileName, u"R");
    ASSERT_EQ(VazSessCreateTable(sess, info, u"", fields, std::span(&unique, 1), std::span(&check, 1),
                                 std::span(&rule, 1)),
              0)
        << LastError(sess);
    const int16_t rltn = VazSessOpenTable(sess, u"R", u"", 0xF8FF, false, false);
    ASSERT_GT(rltn, 0);
    // Mixes a descending F with an ascending S, so a rebuild that lost the direction of one field
    // would change the index description.
    ASSERT_EQ(VazRltnCreateIndex(rltn, u"CSOKKENO", u"-${F},${S}", false, 0, nullptr), 0);
    VazSessDelete(sess);
  }
  // M and R made, opened and filled.
  void OpenFilled(TVazTable& master, TVazTable& table) {
    CreateTables();
    OpenDb();
    PrepareTable(master, "M");
    PrepareTable(table, "R");
    Fill(master, table);
  }
  void Fill(TVazTable& master, TVazTable& table) {
    // The master rows must exist before R is filled, since the MKOD of each R row has to find its
    // key in M.
    for (const char* kod : {"K1", "K2"}) {
      master.Append();
      master.FieldByName("KOD")->SetAsString(kod);
      master.Post();
    }
    // Row 3, for example, gets S "s3", I16 -3, I32 3000, F 0.375, BO false, T 3:15, E "piros" and
    // MKOD "K2". W differs in each row because the key on it is unique.
    for (int i = 1; i <= 5; ++i) {
      table.Append();
      table.FieldByName("S")->SetAsString("s" + std::to_string(i));
      table.FieldByName("W")->SetAsString("w" + std::to_string(i));
      table.FieldByName("I16")->SetAsInteger(-i);
      table.FieldByName("I32")->SetAsInteger(i * 1000);
      // Eighths are exact in binary, so the text in a snapshot does not hang on rounding.
      table.FieldByName("F")->SetAsFloat(i / 8.0);
      table.FieldByName("BY")->SetAsInteger(i);
      table.FieldByName("BO")->SetAsBoolean(i % 2 == 0);
      table.FieldByName("D")->SetAsDateTime(45352.0 + i);
      table.FieldByName("T")->SetAsDateTime(i / 24.0 + 0.25 / 24);
      table.FieldByName("DT")->SetAsDateTime(45352.5 + i);
      table.FieldByName("E")->SetAsString(i % 2 == 0 ? "kek" : "piros");
      table.FieldByName("MM")->SetAsString(std::string(300 + i, 'm'));
      // Lengths grow from 2000 to 10000 letters w after a non-ASCII word, so the wide memo is
      // tried with both accents and long values.
      table.FieldByName("WM")->SetAsString("hosszú " + std::string(2000 * i, 'w'));
      // The explicit length of 3 keeps the zero byte and what follows it; without it the string
      // would end after the first byte.
      table.FieldByName("BL")->SetAsString(std::string("\x01\x00\x02", 3) + std::to_string(i));
      table.FieldByName("MKOD")->SetAsString(i % 2 == 0 ? "K1" : "K2");
      table.Post();
    }
  }
  // True when the check refuses a negative I32 on the current row, which
  // stays as it was.
  static bool CheckRefusesANegative(TVazTable& table) {
    const std::string kept = table.FieldByName("I32")->AsString();
    table.Edit();
    table.FieldByName("I32")->SetAsInteger(-1);
    bool refused = false;
    try {
      table.Post();
    } catch (const EVivedAZError&) {
      refused = true;
    }
    // A refused Post leaves the row in edit mode. Cancel drops the -1, so that the comparison
    // below reads the stored value and the caller can go on.
    if (refused) table.Cancel();
    return refused && table.FieldByName("I32")->AsString() == kept;
  }
  // Everything the engine reports of the table, and every row.
  static std::vector<std::string> Snapshot(TVazTable& table) {
    std::vector<std::string> lines;
    const int16_t h = table.Handle();
    const int16_t rltn = table.RelationHandle();
    // Fields and integrity rules are numbered from 1, checks from 0; the loops below follow that.
    for (int16_t f = 1; f <= VazTableGetNumFields(h); ++f) {
      TVazFieldSpec spec;
      EXPECT_EQ(VazTableGetFieldSpec(h, f, spec), 0);
      lines.push_back("field " + Utf16ToUtf8(spec.Name) + " " + std::to_string(spec.FldType) + " " +
                      std::to_string(spec.Param) + " " + std::to_string(spec.Options) + " " +
                      Utf16ToUtf8(spec.SelectOrLink) + " " + Utf16ToUtf8(spec.RangeOrFormula));
    }
    std::u16string names;
    VazRltnGetIndexNames(rltn, names, 1000);
    std::vector<std::string> index_lines;
    for (const std::string& name : plat::dataset::FromCommaText(Utf16ToUtf8(names))) {
      std::u16string desc;
      const int16_t kind = VazRltnGetIndexDesc(rltn, Utf8ToUtf16(name), desc, 255, false, false);
      index_lines.push_back("index " + name + " " + std::to_string(kind) + " " + Utf16ToUtf8(desc));
    }
    // Sorted so that two snapshots agree even if the engine lists the same indexes in another
    // order.
    std::sort(index_lines.begin(), index_lines.end());
    lines.insert(lines.end(), index_lines.begin(), index_lines.end());
    for (int16_t i = 0; i < VazRltnGetCheckCount(rltn); ++i) {
      TVazCheckSpec spec;
      VazRltnGetCheckSpec(rltn, i, spec);
      lines.push_back("check " + Utf16ToUtf8(spec.Name) + " " + Utf16ToUtf8(spec.SearchCondition));
    }
    for (int16_t i = 1; i <= VazRltnGetIntegrityRuleCount(rltn); ++i) {
      TVazIntegrityRuleSpec spec;
      VazRltnGetIntegrityRuleSpec(rltn, i, spec);
      lines.push_back("rule " + Utf16ToUtf8(spec.Name) + " " + Utf16ToUtf8(spec.MasterTable) + " " +
                      Utf16ToUtf8(spec.MasterIndexSpec) + " " + Utf16ToUtf8(spec.IndexSpec) + " " +
                      std::to_string(spec.DeleteAction));
    }
    table.First();
    for (; !table.Eof(); table.Next()) {
      std::string row = "row";
      for (int f = 0; f < table.FieldCount(); ++f) row += "|" + table.Fields()[f]->AsString();
      lines.push_back(row);
    }
    table.First();
    return lines;
  }
};

TEST_F(Repair, RepairTableKeepsStructureRowsAndMemos) {
  TVazTable master;
  TVazTable table;
  OpenFilled(master, table);
  const std::vector<std::string> before = Snapshot(table);
  // 17 fields, one check, one rule and 5 rows already make 24 lines before the indexes. The bound
  // keeps two nearly empty snapshots from passing as equal.
  ASSERT_GT(before.size(), 20u);
  EXPECT_NE(std::find(before.begin(), before.end(), "check POZITIV I32 >= 0"), before.end());
  EXPECT_TRUE(CheckRefusesANegative(table)) << "the check of the created table";
  // Snapshot and the check left the cursor on row 1. Starting from the last row makes RecordNo 1
  // below a result of the rebuild.
  table.Last();
  table.RepairTable();
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.RecordNo(), 1);
  EXPECT_EQ(Snapshot(table), before);
  EXPECT_TRUE(CheckRefusesANegative(table)) << "the check of the rebuilt table";
  // The foreign key still holds after the rebuild.
  table.Edit();
  table.FieldByName("MKOD")->SetAsString("NINCS");
  EXPECT_THROW(table.Post(), EVivedAZError);
  table.Cancel();
}

TEST_F(Repair, AStoppedRestructureRaisesAndLeavesTheTableOpen) {
  TVazTable master;
  TVazTable table;
  OpenFilled(master, table);
  const std::vector<std::string> before = Snapshot(table);
  table.Last();
  // Asks for a stop at the first progress call, before the work can finish.
  table.OnProgress = [](TVazDataSet*, int, bool& cancel) { cancel = true; };
  try {
    table.RepairTable();
    FAIL() << "not stopped";
  } catch (const EVivedAZError& e) {
    // rfind with position 0 tests that the message starts with this text; whatever follows it is
    // left open.
    EXPECT_EQ(std::string(e.what()).rfind("Altering table R", 0), 0u) << e.what();
  }
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.RecordNo(), 1);
  table.OnProgress = nullptr;
  EXPECT_EQ(Snapshot(table), before);
}

// The user-break hook (Ctrl+U from the UI) stops a search and replace and a
// restructuring at the record where it answers; what was not reached keeps
// its values, and a stopped restructuring keeps the old table.
TEST_F(Maintenance, TheUserBreakKeyStopsReplaceAndRestructure) {
  TVazTable table;
  Open(table, 40);
  int asked = 0;
  // Answers true at the fifth question and false before and after it, so it stops one operation
  // for each time the counter is set to zero.
  SetUserBreakHook([&] { return ++asked == 5; });
  const int32_t replaced = table.Replace("", "ARA", "1");
  EXPECT_GE(replaced, 1);
  EXPECT_LT(replaced, 40);
  const std::vector<std::string> ara = Column(table, "ARA");
  // The original values run from 10 to 400, so a "1" can come from the replacement alone. The last
  // row still holding 400 shows that the end was not reached.
  EXPECT_EQ(std::count(ara.begin(), ara.end(), "1"), replaced);
  EXPECT_EQ(ara.back(), "400");

  // The counter has already passed its mark in Replace; without the reset the hook would not
  // answer true again and AlterTable would run through.
  asked = 0;
  const int fields = table.FieldCount();
  table.FieldDefsVaz().Add("MENNY", dtInteger, 0);
  EXPECT_THROW(table.AlterTable(), EVivedAZError);
  // The hook refers to a local variable of this test, so it must be removed before the test ends.
  SetUserBreakHook(nullptr);
  table.Open();
  EXPECT_EQ(table.FieldCount(), fields);
  EXPECT_EQ(Column(table, "ARA"), ara);
}

TEST_F(Maintenance, CreateTableAndReopenGivesTheSameDefinitions) {
  OpenDb();
  TVazTable table;
  table.SetDatabaseName("DB");
  table.SetTableName("UJ");
  table.FieldDefs().Add("KOD", plat::dataset::ftString, 12, true);
  table.FieldDefs().Add("NEV", plat::dataset::ftWideString, 30);
  table.FieldDefs().Add("AR", plat::dataset::ftFloat);
  table.FieldDefs().Add("DB", plat::dataset::ftInteger);
  table.FieldDefs().Add("MEGJ", plat::dataset::ftWideMemo);
  table.FieldDefs().Add("ID", plat::dataset::ftAutoInc);
  TVazFieldDef* tip = table.FieldDefsVaz().Add("TIP", dtEnum, 40);
  tip->Specification = "egy,ketto";
  table.IndexDefs().Add("KOD", "KOD", plat::dataset::ixPrimary | plat::dataset::ixUnique);
  table.IndexDefs().Add("NEVAR", "NEV;AR", plat::dataset::ixDescending);
  // Narrows ixDescending to AR. NEV stays ascending, as the description "${NEV}, -${AR}" shows
  // further down.
  table.IndexDefs().Items(1)->SetDescFields("AR");
  table.CreateTable();
  EXPECT_FALSE(table.Active());
  // Collected while the table is closed, after CreateTable. The same four properties are collected
  // again after Open and must match in order as well.
  std::vector<std::string> defined;
  for (int i = 0; i < table.FieldDefs().Count(); ++i) {
    const auto* def = table.FieldDefs().Items(i);
    defined.push_back(def->Name() + " " + std::to_string(def->DataType()) + " " + std::to_string(def->Size()) + " " +
                      std::to_string(def->Required()));
  }
  table.Open();
  std::vector<std::string> read;
  for (int i = 0; i < table.FieldDefs().Count(); ++i) {
    const auto* def = table.FieldDefs().Items(i);
    read.push_back(def->Name() + " " + std::to_string(def->DataType()) + " " + std::to_string(def->Size()) + " " +
                   std::to_string(def->Required()));
  }
  EXPECT_EQ(read, defined);
  EXPECT_EQ(table.FieldDefsVaz().FieldByName("TIP")->Specification, "egy,ketto");
  std::u16string desc;
  EXPECT_EQ(VazRltnGetIndexDesc(table.RelationHandle(), u"NEVAR", desc, 255, false, false), 0);
  EXPECT_EQ(desc, u"${NEV}, -${AR}");
  table.Close();
  // Definitions the engine cannot take.
  TVazTable bad;
  bad.SetDatabaseName("DB");
  bad.SetTableName("ROSSZ");
  // An enumeration without a Specification has no values to choose from. The creation must fail
  // and leave no table behind.
  bad.FieldDefsVaz().Add("TIP", dtEnum, 0);
  EXPECT_THROW(bad.CreateTable(), plat::dataset::EDatabaseError);
  EXPECT_FALSE(bad.Exists());
  // Rename and delete.
  table.RenameTable("UJ2");
  EXPECT_EQ(table.TableName(), "UJ2");
  EXPECT_TRUE(table.Exists());
  // A new name with a directory part is refused, and the table can still be deleted under UJ2.
  EXPECT_THROW(table.RenameTable("alma/UJ3"), plat::dataset::EDatabaseError);
  table.DeleteTable();
  EXPECT_FALSE(table.Exists());
  EXPECT_THROW(table.DeleteTable(), EVivedAZError);
}

TEST_F(Maintenance, AddIndexMarksExactlyTheDescendingFields) {
  TVazTable table;
  Open(table, 10);
  // `expected` is the engine's own description, where a minus marks a descending field. I1 shows
  // that case does not matter in the descending list; I2 that quotes are dropped and that the
  // order comes from `fields`, not from `desc`; I3 that an empty list means ascending and that the
  // extension is not part of the name.
  struct Case {
    const char* name;
    const char* fields;
    const char* desc;
    const char16_t* expected;
  } cases[] = {
      {"I1", "MEGNEV;ARA", "ara", u"${MEGNEV}, -${ARA}"},
      {"I2", "\"MEGNEV\";ARA;CIKKSZ", "CIKKSZ;MEGNEV", u"-${MEGNEV}, ${ARA}, -${CIKKSZ}"},
      {"I3.vazi", "ARA", "", u"${ARA}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table.AddIndex(c.name, c.fields, 0, c.desc);
    std::u16string desc;
    EXPECT_EQ(VazRltnGetIndexDesc(table.RelationHandle(), Utf8ToUtf16(NormalizeIndexName(c.name)), desc, 255, false,
                                  false),
              0);
    EXPECT_EQ(desc, c.expected);
  }
  EXPECT_TRUE(table.Active());
  table.SetIndexName("I1");
  table.First();
  // MEGNEV falls as ARA rises, so the smallest name among 10 rows belongs to row 10 with ARA 100.
  EXPECT_EQ(table.FieldByName("ARA")->AsFloat(), 100.0);
  table.DeleteIndex("I2.vazi");
  std::vector<std::string> names;
  table.GetIndexNames(names);
  EXPECT_EQ(std::count(names.begin(), names.end(), "I2"), 0);
  EXPECT_THROW(table.DeleteIndex("NINCS"), EVivedAZError);
}

TEST_F(Maintenance, TableLevelOutsideOneToSixIsRefused) {
  TVazTable table;
  EXPECT_EQ(table.TableLevel(), 6);
  // A refused level must leave the earlier one in place, which the next line checks.
  for (const int bad : {7, 0, -1}) EXPECT_THROW(table.SetTableLevel(bad), plat::dataset::EDatabaseError) << bad;
  EXPECT_EQ(table.TableLevel(), 6);
  table.SetTableLevel(4);
  EXPECT_EQ(table.TableLevel(), 4);
  table.SetTableLevel(6);
  EXPECT_EQ(table.TableLevel(), 6);
}

TEST_F(Maintenance, UpdateIndexReportsProgressAndRebuildsTheIndex) {
  TVazTable table;
  Open(table, 300);
  std::vector<int> percents;
  table.OnProgress = [&](TVazDataSet*, int percent, bool&) { percents.push_back(percent); };
  table.UpdateIndex("MEGNEV");
  ASSERT_FALSE(percents.empty());
  // Equal neighbours pass as sorted, so the next check also asks for real progress between the
  // first and the last report.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_GT(percents.back(), percents.front());
  table.SetIndexName("MEGNEV");
  // The row count and the set of distinct keys together prove the rebuilt index: a row listed
  // twice in place of a missing one would still count 300 but give fewer keys.
  std::set<std::string> seen;
  int rows = 0;
  for (table.First(); !table.Eof(); table.Next(), ++rows) seen.insert(table.FieldByName("CIKKSZ")->AsString());
  EXPECT_EQ(rows, 300);
  EXPECT_EQ(seen.size(), 300u);
  EXPECT_THROW(table.UpdateIndex("NINCS"), EVivedAZError);
}

}  // namespace
}  // namespace vaz::components::testing
