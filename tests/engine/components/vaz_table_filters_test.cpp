// Filters, finds, Locate, Lookup and the selection of the table component,
// on a real table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/component_errors.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/table_filter_operations.h"
#include "engine/components/vaz_table.h"
#include "tests/engine/components/component_fixture.h"

namespace vaz::components::testing {
namespace {

using plat::dataset::TDataSet;
using plat::dataset::Variant;

// F: row i has CIKKSZ Cikk(i), TIP "A" for every fifth row, "B" for the
// rows after those, else "C"; TMP "X" for every seventh row, else "Y";
// A = i mod 3, B = i mod 4.
std::string TipOf(int i) { return i % 5 == 0 ? "A" : i % 5 == 1 ? "B" : "C"; }
std::string TmpOf(int i) { return i % 7 == 0 ? "X" : "Y"; }

// The tests create their tables before they call OpenDb and only then attach the component under
// test. Row contents depend on the row number alone, so each expected key or count can be worked
// out by hand from the formulas above.
class FilterTest : public DatabaseComponentTest {
 protected:
  // Creates the table through the fixture, then fills it through a table component of its own,
  // closed again before returning. Rows are numbered from 1 and appended in key order, so in a
  // fresh table row i is also record number i, which the tests using record numbers rely on.
  void CreateF(int rows, const std::u16string& name = u"F") {
    const TVazFieldSpec fields[] = {Field(u"CIKKSZ", ctWideString, 20), Field(u"TIP", ctWideString, 10, {}, kNullable),
                                    Field(u"TMP", ctWideString, 5, {}, kNullable), Field(u"A", ctLongInt, 0, {}, kNullable),
                                    Field(u"B", ctLongInt, 0, {}, kNullable), Field(u"ID", ctRecordId, 0, u"ID")};
    TVazKeySpec key;
    key.IsPrimaryKey = true;
    Put(key.Name, u"CIKKSZ");
    Put(key.Fields, u"CIKKSZ");
    CreateTable(name, fields, std::span(&key, 1), {u"TIP"});
    TVazTable table;
    // The directory itself serves as the database name here, because the callers run this before
    // OpenDb.
    table.SetDatabaseName(temp.path());
    table.SetTableName(plat::dataset::Utf16ToUtf8(name));
    table.Open();
    for (int i = 1; i <= rows; ++i) {
      table.Append();
      table.FieldByName("CIKKSZ")->SetAsString(Cikk(i));
      table.FieldByName("TIP")->SetAsString(TipOf(i));
      table.FieldByName("TMP")->SetAsString(TmpOf(i));
      table.FieldByName("A")->SetAsInteger(i % 3);
      table.FieldByName("B")->SetAsInteger(i % 4);
      table.Post();
    }
    table.Close();
  }
  void OpenF(TVazTable& table, const std::string& name = "F") { PrepareTable(table, name); }
  // Works out an expected count from the row formulas without asking the engine. The predicate is
  // a plain function pointer, so a lambda passed here cannot capture anything.
  static int Count(int rows, bool (*pass)(int)) {
    int n = 0;
    for (int i = 1; i <= rows; ++i) n += pass(i) ? 1 : 0;
    return n;
  }
  // Reads the field through the table's own cursor, so the walk loses the current record and
  // leaves the table at its end. Check a position before calling this, not after.
  static std::vector<std::string> Walk(TVazTable& table, const std::string& field = "CIKKSZ") {
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field)->AsString());
    return values;
  }
};

TEST_F(FilterTest, AFilterOfAClosedTableIsPassedAtOpenAndFiltersOnlyWhenFiltered) {
  CreateF(20);
  OpenDb();
  TVazTable table;
  table.SetFilter("TIP = 'A'");
  OpenF(table);
  // The text alone filters nothing: all 20 rows count until Filtered is set, which then leaves the
  // multiples of 5.
  EXPECT_FALSE(table.Filtered());
  EXPECT_EQ(table.RecordCount(), 20);
  table.SetFiltered(true);
  EXPECT_EQ(Walk(table), (std::vector<std::string>{Cikk(5), Cikk(10), Cikk(15), Cikk(20)}));
  EXPECT_EQ(table.RecordCount(), 4);
  table.SetFiltered(false);
  EXPECT_EQ(table.RecordCount(), 20);
  // Filtered before opening: in force from the open on.
  table.Close();
  // The text set before the first open outlives Close, so setting Filtered is enough for the next
  // Open to start on row 5, the first one with TIP A.
  table.SetFiltered(true);
  table.Open();
  EXPECT_EQ(table.RecordCount(), 4);
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(5));
}

TEST_F(FilterTest, AnInvalidFilterRaisesWhenPassedAndLeavesFilteredOff) {
  CreateF(10);
  OpenDb();
  TVazTable table;
  OpenF(table);
  // Not passed while unfiltered.
  table.SetFilter("ARA > ");
  // The exception is caught by hand because its text is checked, not just its type.
  try {
    table.SetFiltered(true);
    FAIL() << "no error";
  } catch (const EVivedAZError& e) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The size check below then demands that some detail follows the fixed wording.
    EXPECT_EQ(std::string(e.what()).rfind("Setting filter: Search-condition is invalid. ", 0), 0u) << e.what();
    EXPECT_GT(std::string(e.what()).size(), std::string("Setting filter: Search-condition is invalid. ").size());
  }
  // The failed switch must leave the table usable: Filtered stays off and all 10 rows remain in
  // view, although the bad text is still set until the next SetFilter replaces it.
  EXPECT_FALSE(table.Filtered());
  EXPECT_EQ(table.RecordCount(), 10);
  // A good text afterwards is accepted.
  table.SetFilter("TIP = 'B'");
  table.SetFiltered(true);
  // Rows 1 and 6 leave remainder 1 when divided by 5.
  EXPECT_EQ(table.RecordCount(), 2);
}

TEST_F(FilterTest, ANewFilterWhileFilteredMovesToTheFirstRecordAndTheSameFilteredDoesNot) {
  CreateF(20);
  OpenDb();
  TVazTable table;
  OpenF(table);
  table.SetFilter("TIP = 'C'");
  table.SetFiltered(true);
  table.Last();
  ASSERT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(19));
  int scrolls = 0;
  table.AfterScroll = [&](TDataSet*) { ++scrolls; };
  // Filtered is already true, so this must neither refilter nor move. Row 19, the last of TIP C,
  // stays current and no scroll event fires.
  table.SetFiltered(true);
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(19));
  EXPECT_EQ(scrolls, 0);
  // Changing the text while filtered takes effect at once. Of the multiples of 3 up to 20, row 6
  // is TIP B and row 15 is TIP A, which leaves 3, 9, 12 and 18.
  table.SetFilter("TIP = 'C' and A = 0");
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(3));
  EXPECT_EQ(Walk(table), (std::vector<std::string>{Cikk(3), Cikk(9), Cikk(12), Cikk(18)}));
  // An empty text with Filtered: every record.
  table.SetFilter("");
  EXPECT_EQ(table.RecordCount(), 20);
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(1));
}

TEST_F(FilterTest, XorEndsTheCondition) {
  CreateF(12);
  OpenDb();
  TVazTable table;
  table.SetFilter("A = 1 Xor B = 2");
  table.SetFiltered(true);
  OpenF(table);
  // The rows are those of A = 1 alone. Row 10 has both A = 1 and B = 2 and is kept, while rows 2
  // and 6, which have only B = 2, are absent; an exclusive or would give the reverse for all
  // three.
  EXPECT_EQ(Walk(table), (std::vector<std::string>{Cikk(1), Cikk(4), Cikk(7), Cikk(10)}));
}

TEST_F(FilterTest, FilteredRecordCountUpToTheCountingLimit) {
  // The engine counts a condition it evaluates while moving by walking,
  // below 10000 records only; a list it collected it always counts.
  CreateF(9999, u"F1");
  CreateF(10000, u"F2");
  OpenDb();
  for (const int rows : {9999, 10000}) {
    SCOPED_TRACE(rows);
    const std::string name = rows < 10000 ? "F1" : "F2";
    // 7 * 1428 is 9996, so both tables hold 1428 matching rows and differ only in which side of
    // the limit their size falls.
    const int expected = Count(rows, [](int i) { return TmpOf(i) == "X"; });
    TVazTable incremental;
    incremental.SetFilterMethod(tfeIncremental);
    incremental.SetFilter("TMP = 'X'");
    incremental.SetFiltered(true);
    OpenF(incremental, name);
    // At 10000 records the count is refused with -1, yet the walk below must still reach all 1428
    // rows. A caller must therefore not take -1 for an empty result.
    EXPECT_EQ(incremental.RecordCount(), rows < 10000 ? expected : -1);
    int walked = 0;
    for (incremental.First(); !incremental.Eof(); incremental.Next()) ++walked;
    EXPECT_EQ(walked, expected);
    incremental.Close();
    // No filter method is chosen here, so this table uses the default one, whose count is expected
    // to be exact for both sizes.
    TVazTable listed;
    listed.SetFilter("TMP = 'X'");
    listed.SetFiltered(true);
    OpenF(listed, name);
    EXPECT_EQ(listed.RecordCount(), expected);
    listed.Close();
  }
}

TEST_F(FilterTest, OnFilterRecordNarrowsAndIsCountedOnce) {
  CreateF(20);
  OpenDb();
  TVazTable table;
  OpenF(table);
  table.SetFilter("TIP = 'C'");
  table.SetFiltered(true);
  int calls = 0;
  table.SetOnFilterRecord([&](TDataSet* ds, bool& accept) {
    ++calls;
    accept = ds->FieldByName("A")->AsInteger() == 0;
  });
  // Installing the event on a filtered table applies it at once. Row 2 is the first with TIP C but
  // has A = 2, so the table comes to stand on row 3.
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(3));
  EXPECT_EQ(table.RecordCount(), 4);
  // The first count may call the event for the rows it examines. The second must come from the
  // kept result, so the number of calls stays the same, and counting must not move the current
  // record.
  const int after_first_count = calls;
  EXPECT_EQ(table.RecordCount(), 4);
  EXPECT_EQ(calls, after_first_count);
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(3));
}

TEST_F(FilterTest, FindFirstWithoutFilteredWalksWhatTheTextSelects) {
  CreateF(20);
  OpenDb();
  TVazTable table;
  table.SetFilter("TIP = 'A'");
  OpenF(table);
  table.Last();
  // Filtered is off, yet the finds visit only the rows the text selects: from row 20 back to 5, on
  // to 10, then to the last at 20.
  EXPECT_TRUE(table.FindFirst());
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(5));
  EXPECT_TRUE(table.FindNext());
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(10));
  EXPECT_TRUE(table.FindLast());
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(20));
  // There is no match after row 20, so the find reports false and the current record stays.
  EXPECT_FALSE(table.FindNext());
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(20));
  EXPECT_TRUE(table.FindPrior());
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(15));
  // The unfiltered view stays whole.
  EXPECT_EQ(table.RecordCount(), 20);
  // Without a text the finds simply move.
  table.SetFilter("");
  EXPECT_TRUE(table.FindFirst());
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(1));
  EXPECT_TRUE(table.FindNext());
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(2));
  // With Filtered they walk the filter.
  table.SetFilter("TIP = 'B'");
  table.SetFiltered(true);
  EXPECT_TRUE(table.FindLast());
  // The TIP B rows are 1, 6, 11 and 16.
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(16));
  EXPECT_TRUE(table.FindPrior());
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(11));
}

TEST_F(FilterTest, LocateBuildsItsConditionFromTheKeys) {
  CreateF(10);
  OpenDb();
  TVazTable table;
  OpenF(table);
  // A quote in a key, a null key.
  table.Edit();
  // This rewrites row 1, the record the table opened on. Later steps depend on it: the row no
  // longer matches the prefix C0000 or TIP B.
  table.FieldByName("CIKKSZ")->SetAsString("k'ey");
  table.FieldByName("TIP")->Clear();
  table.Post();
  // Starting from the last row shows that Locate also finds records before the current one.
  table.Last();
  int scrolls = 0;
  table.AfterScroll = [&](TDataSet*) { ++scrolls; };
  // The blank after the semicolon in the field list is tolerated, and a null key matches an empty
  // field.
  EXPECT_TRUE(table.Locate("CIKKSZ; TIP", Variant::Array({Variant(std::string("k'ey")), Variant::Null()}), 0));
  EXPECT_EQ(table.RecordNo(), 1);
  EXPECT_EQ(scrolls, 1);
  // Partial keys: a text by prefix, a number as it is.
  table.First();
  // Row 1 was renamed, so C00002 is the first key with this prefix. The same text without the
  // partial option must match a whole key and finds nothing.
  EXPECT_TRUE(table.Locate("CIKKSZ", Variant(std::string("C0000")), plat::dataset::loPartialKey));
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(2));
  EXPECT_FALSE(table.Locate("CIKKSZ", Variant(std::string("C0000")), 0));
  EXPECT_TRUE(table.Locate("A;TIP", Variant::Array({Variant(int32_t{2}), Variant(std::string("A"))}),
                           plat::dataset::loPartialKey));
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(5));
  // Row 1 lost its TIP above, which makes row 6 the first B.
  EXPECT_TRUE(table.Locate("TIP", Variant(std::string("b")), plat::dataset::loCaseInsensitive));
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(6));
  // A miss fires no AfterScroll and keeps the record.
  scrolls = 0;
  EXPECT_FALSE(table.Locate("CIKKSZ", Variant(std::string("NINCS")), 0));
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(6));
  // An unknown field name is an error of the call and raises, unlike a value that is merely not
  // found.
  EXPECT_THROW(table.Locate("NINCS", Variant(int32_t{1}), 0), plat::dataset::EDatabaseError);
}

TEST_F(FilterTest, LocateDoublesTheQuotesOfAnEnumerationValue) {
  // Unescaped, "o'clock" would end the literal after "o" and the rest of
  // the value would change the condition.
  const TVazFieldSpec fields[] = {Field(u"NEV", ctWideString, 10), Field(u"ORA", ctEnum, 0, u"o'clock,noon", kNullable)};
  CreateTable(u"E", fields, {});
  OpenDb();
  TVazTable table;
  PrepareTable(table, "E");
  // The value "noon" stands on row 1 on purpose: if the last key below were split at its quotes,
  // its second half would match that row and Locate would succeed instead of raising.
  for (const char* ora : {"noon", "o'clock", "noon"}) {
    table.Append();
    table.FieldByName("NEV")->SetAsString(std::string("n") + std::to_string(table.RecordCount()));
    table.FieldByName("ORA")->SetAsString(ora);
    table.Post();
  }
  table.First();
  EXPECT_TRUE(table.Locate("ORA", Variant(std::string("o'clock")), 0));
  EXPECT_EQ(table.RecordNo(), 2);
  // The whole text is one value, which the column does not know.
  EXPECT_THROW(table.Locate("ORA", Variant(std::string("o' or ORA = 'noon")), 0), EVivedAZError);
}

TEST_F(FilterTest, LocateFindsOnlyWhatTheFilterAdmits) {
  CreateF(20);
  OpenDb();
  TVazTable table;
  OpenF(table);
  table.SetFilter("TIP = 'A'");
  table.SetFiltered(true);
  EXPECT_FALSE(table.Locate("CIKKSZ", Variant(Cikk(6)), 0));
  // Row 1 is the first with A = 1 but the filter hides it. Of 5, 10, 15 and 20 only row 10
  // qualifies.
  EXPECT_TRUE(table.Locate("A", Variant(int32_t{1}), 0));
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(10));
  // With a filter event every candidate is offered to it.
  table.SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = ds->FieldByName("B")->AsInteger() != 1; });
  // Rows 5 and 20 both have A = 2. Row 5 has B = 1 and is turned down by the event, so the search
  // must go on to row 20.
  EXPECT_TRUE(table.Locate("A", Variant(int32_t{2}), 0));
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(20));
  EXPECT_FALSE(table.Locate("CIKKSZ", Variant(Cikk(5)), 0));
}

TEST_F(FilterTest, LookupAnswersWithoutMoving) {
  CreateF(10);
  OpenDb();
  TVazTable table;
  OpenF(table);
  // The move comes before the event is attached, so any scroll counted later could come only from
  // Lookup.
  table.SetRecordNo(3);
  int scrolls = 0;
  table.AfterScroll = [&](TDataSet*) { ++scrolls; };
  // Several result fields come back as an array in the order they were named: row 7 has TIP C and
  // A = 1. A miss gives a null value instead.
  const Variant found = table.Lookup("CIKKSZ", Variant(Cikk(7)), "TIP;A");
  ASSERT_TRUE(found.IsArray());
  EXPECT_EQ(found[0].ToString(), "C");
  EXPECT_EQ(found[1].ToInteger(), 1);
  EXPECT_TRUE(table.Lookup("CIKKSZ", Variant(std::string("NINCS")), "TIP").IsNull());
  EXPECT_EQ(table.RecordNo(), 3);
  EXPECT_EQ(scrolls, 0);
}

TEST_F(FilterTest, SelectionOperations) {
  CreateF(20);
  OpenDb();
  TVazTable table;
  OpenF(table);
  // Rows 5, 10, 15 and 20 are selected by condition and row 3 by number. Removing 10, then 5 and
  // 20, leaves 3 and 15, and the intersection drops 15.
  table.AddToSelection("TIP = 'A'");
  table.AddToSelection(3);
  EXPECT_TRUE(table.IsSelected(3));
  EXPECT_TRUE(table.IsSelected(10));
  EXPECT_FALSE(table.IsSelected(4));
  table.RemoveFromSelection(10);
  table.RemoveFromSelection("A = 2");  // 5 and 20
  table.IntersectSelection("CIKKSZ <> 'C00015'");
  table.ActivateSelection();
  // Activating the selection turns Filtered on by itself.
  EXPECT_TRUE(table.Filtered());
  EXPECT_EQ(Walk(table), (std::vector<std::string>{Cikk(3)}));
  table.SetFiltered(false);
  table.ClearSelection();
  EXPECT_FALSE(table.IsSelected(3));
  // Record 99 lies beyond the 20 rows. This and the broken condition are engine errors, while
  // using the closed table below raises the dataset's own exception type.
  EXPECT_THROW(table.AddToSelection(99), EVivedAZError);
  EXPECT_THROW(table.AddToSelection("TIP = "), EVivedAZError);
  table.Close();
  EXPECT_THROW(table.ClearSelection(), plat::dataset::EDatabaseError);
}

TEST_F(FilterTest, TheInterfaceOperationsAnswerWithResultCodes) {
  CreateF(10);
  OpenDb();
  TVazTable table;
  OpenF(table);
  const int16_t h = table.Handle();
  EXPECT_EQ(VazTableSetSQLFilter(h, u"TIP = ", 0x41, true), -44);
  int16_t code = 0;
  std::u16string msg;
  // The result code alone does not explain a bad condition; its message is fetched from the
  // session, not from the table.
  VazSessGetLastError(db.Handle(), code, msg, 200);
  EXPECT_FALSE(msg.empty());
  EXPECT_EQ(VazTableSetSQLFilter(h, u"", 0x41, true), 0);
  // The locate answers 1 for a hit, 0 for a miss and a negative code for a condition it cannot
  // read, so a caller must not treat the result as a plain boolean.
  EXPECT_EQ(VazTableLocateRec3(h, u"$CIKKSZ='C00004'", 5), 1);
  EXPECT_EQ(VazTableGetRecNo(h), 4);
  EXPECT_EQ(VazTableLocateRec3(h, u"$CIKKSZ='x'", 5), 0);
  EXPECT_EQ(VazTableLocateRec3(h, u"$CIKKSZ=", 5), -44);
  EXPECT_EQ(VazTableAddMark(h, 2), 0);
  // The table has 10 records, so 11 is out of range.
  EXPECT_EQ(VazTableAddMark(h, 11), -100);
  EXPECT_EQ(VazTableIsMarked(h, 2), 1);
  EXPECT_EQ(VazTableGotoMark(h, 1, true), 1);
  EXPECT_EQ(VazTableGetRecNo(h), 2);
  // Record 2 is the only mark and is already current, so this call answers -11 where the one above
  // gave 1.
  EXPECT_EQ(VazTableGotoMark(h, 1, false), -11);
  EXPECT_EQ(VazTableRemoveMark(h, 2), 0);
  EXPECT_EQ(VazTableIsMarked(h, 2), 0);
  // The plus sign turns each lambda into a plain function pointer. Without it the two would have
  // different types and could not share one braced list.
  for (const auto op : {+[](int16_t x) { return VazTableUnmark(x); }, +[](int16_t x) { return VazTableActivateFilter(x, true); }})
    EXPECT_EQ(op(999), -101);
}

// An empty text set in force at once removes the filter in force, static or
// incremental: every record shows again, as before any filter.
TEST_F(FilterTest, AnEmptyFilterTextInForceRemovesTheFilter) {
  CreateF(10);
  OpenDb();
  TVazTable table;
  OpenF(table);
  const int16_t h = table.Handle();
  // Counts by moving the cursor, which ends on a negative record number. The bound on n stops a
  // walk that would not end at 21, a number no assertion expects.
  const auto rows = [h] {
    int32_t n = 0;
    for (int32_t r = VazTableFirst(h); r >= 0 && n <= 20; r = VazTableMoveBy(h, 1)) ++n;
    return n;
  };
  for (const int16_t mode : {int16_t{0x41}, int16_t{0x4F}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(VazTableSetSQLFilter(h, u"TIP = 'A'", mode, false), 0);
    // Checks that the filter really holds, with rows 5 and 10 left, before it is removed;
    // otherwise the 10 rows expected afterwards would prove nothing.
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(VazTableSetSQLFilter(h, u"", mode, false), 0);
    EXPECT_EQ(rows(), 10);
  }
}

}  // namespace
}  // namespace vaz::components::testing
