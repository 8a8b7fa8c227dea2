// What a cursor shows: index and sort orders, access names, key ranges,
// marks and deleting them, full-text word filters, a B+ table whose record
// numbers have gaps, and exporting the view into another table.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/storage/base_table.h"
#include "engine/storage/lock_file.h"
#include "tests/engine/catalog/accessor_fixture.h"
#include "tests/engine/catalog/cursor_fixture.h"

namespace vaz::testing_support {
namespace {

// The helpers turn views and mark lists into plain vectors, so that a test compares contents and
// order in one step.
class CursorViews : public CursorTest {
 protected:
  std::vector<int32_t> Range(int32_t first, int32_t last, int32_t step = 1) {
    std::vector<int32_t> v;
    for (int32_t i = first; i <= last; i += step) v.push_back(i);
    return v;
  }
  // Marks are read from a copy, in list order and not by record number. A negative slot ends the
  // walk, so an empty list gives an empty vector.
  std::vector<int32_t> MarksOf(const TVazCursor& c) {
    TVazBookmarkList marks(16);
    c.GetMarks(marks);
    std::vector<int32_t> v;
    for (int32_t slot = marks.FindFirst(); slot >= 0; slot = marks.FindNext(slot)) v.push_back(marks.GetItem(slot));
    return v;
  }
  // A record buffer whose TIP is `tip`.
  std::vector<uint8_t> TipRecord(TVazRelation& relation, const std::string& tip) {
    std::vector<uint8_t> rec(static_cast<size_t>(relation.RecordSize()));
    // The buffer is brought into its initial state first; columns other than TIP keep what
    // InitRecord puts there.
    relation.InitRecord(rec.data(), false);
    relation.SetAnsiString(rec.data(), cTip, tip, false);
    return rec;
  }
};

TEST_F(CursorViews, SetIndexSetSortOrderAndTheirErrors) {
  TVazCursor& c = Open(MakeP(12));
  EXPECT_EQ(c.SetIndex(u"TIPMEG", false), 0);
  // TIP "A" first (every third row), then "B", then "C".
  std::vector<int32_t> expected = Range(3, 12, 3);
  // This adds 1, 4, 7, 10 and then 2, 5, 8, 11. Within one TIP the names rise with the record
  // number, so the second key level gives the same order as the numbers.
  for (int32_t first : {1, 2})
    for (int32_t i = first; i <= 12; i += 3) expected.push_back(i);
  EXPECT_EQ(Walk(c), expected);
  EXPECT_EQ(c.SetIndex(u"MEGNEV", true), 0);
  EXPECT_EQ(Walk(c), (std::vector<int32_t>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));

  // The same index again changes nothing: not even a filter a rebuild
  // would drop.
  ASSERT_EQ(c.SetRecordNo(6), 6);
  // The predicate accepts each row and so cannot change the view; IsFiltered alone tells whether
  // the access was rebuilt.
  c.Accessor().SetFilter(std::make_unique<TPredicateCondition>([](const void*) { return true; }));
  EXPECT_EQ(c.SetIndex(u"MEGNEV", true), 0);
  EXPECT_TRUE(c.Accessor().IsFiltered());
  EXPECT_EQ(c.RecordNo(), 6);
  // Another order rebuilds and keeps the record.
  EXPECT_EQ(c.SetIndex(u"", false), 0);
  EXPECT_FALSE(c.Accessor().IsFiltered());
  EXPECT_EQ(c.RecordNo(), 6);
  EXPECT_EQ(c.Accessor().AccessType(), tatRecordNo);
  EXPECT_EQ(Walk(c), Range(1, 12));

  EXPECT_EQ(c.SetIndex(u"NINCS", false), kIfcIndexDoesNotExist);
  const std::u16string by_price = u"AR";
  EXPECT_EQ(c.SetSortOrder(&by_price), 0);
  // The order by AR happens to equal record order, 1 to 12, so the walk alone could not tell
  // whether an index is in use. The access type can.
  EXPECT_EQ(c.Accessor().AccessType(), tatIndex);
  EXPECT_EQ(Walk(c), Range(1, 12));
  const std::u16string bad = u"NINCS";
  // A sort order that cannot be built has its own code, different from that for an unknown index
  // name. A null pointer goes back to record order.
  EXPECT_EQ(c.SetSortOrder(&bad), kIfcInvalidIndexDefinition);
  EXPECT_EQ(c.SetSortOrder(nullptr), 0);
  EXPECT_EQ(c.Accessor().AccessType(), tatRecordNo);
}

TEST_F(CursorViews, AUserRangeOnTheFirstKeyLevel) {
  const TVazRltnIdx p = MakeP(12);
  TVazCursor& c = Open(p);
  TVazRelation& relation = *c.Relation();
  std::vector<uint8_t> lower = TipRecord(relation, "A");
  // The bounds are reversed in the second level on purpose: the lower one has Nev0009, the upper
  // one Nev0003. If the name counted, the range from "A" to "A" could not yield all four rows.
  relation.SetAnsiString(lower.data(), cMegnev, "Nev0009", false);
  std::vector<uint8_t> upper = TipRecord(relation, "A");
  relation.SetAnsiString(upper.data(), cMegnev, "Nev0003", false);
  // Without a key order there is nothing to bound, so the range is refused until SetIndex has
  // chosen TIPMEG.
  EXPECT_EQ(c.SetUserRange(lower.data(), upper.data(), 1, 1), kIfcInvalidAccess);
  ASSERT_EQ(c.SetIndex(u"TIPMEG", false), 0);
  EXPECT_EQ(c.SetUserRange(lower.data(), upper.data(), 1, 1), 0);
  // Only the first level bounds: every "A" row, whatever its name.
  EXPECT_EQ(Walk(c), Range(3, 12, 3));
  // Both levels: from Nev0003 to Nev0009.
  std::swap(lower, upper);
  // After the swap the bounds run upwards. With 0 and 0 instead of 1 and 1 the name counts too, so
  // row 12, also an "A" row, falls out because Nev0012 lies above Nev0009.
  EXPECT_EQ(c.SetUserRange(lower.data(), upper.data(), 0, 0), 0);
  EXPECT_EQ(Walk(c), (std::vector<int32_t>{3, 6, 9}));
  // The range bounds only the index it was made for.
  ASSERT_EQ(c.SetIndex(u"MEGNEV", false), 0);
  EXPECT_EQ(Walk(c).size(), 12u);
  ASSERT_EQ(c.SetIndex(u"TIPMEG", false), 0);
  // The range was kept while MEGNEV was in use and applies again without being set anew. Only
  // ClearUserRange ends it.
  EXPECT_EQ(Walk(c), (std::vector<int32_t>{3, 6, 9}));
  EXPECT_EQ(c.ClearUserRange(), 0);
  EXPECT_EQ(Walk(c).size(), 12u);
}

TEST_F(CursorViews, AccessNames) {
  TVazCursor& c = Open(MakeP(6));
  c.AddMark(4);
  c.AddMark(2);
  // The same name is refused with false and accepted with true, so this access name is known only
  // under the second argument. An unknown name gets the same code.
  EXPECT_EQ(c.SetAccess(u"Markierung", false), kIfcInvalidAccess);
  EXPECT_EQ(c.SetAccess(u"Nincs", false), kIfcInvalidAccess);
  EXPECT_EQ(c.SetAccess(u"Markierung", true), 0);
  EXPECT_EQ(Walk(c), (std::vector<int32_t>{4, 2}));
  // Choosing the marks as access moves them from the pending list to the active one, so none are
  // left to count. The walk follows the order of marking, 4 before 2.
  EXPECT_EQ(c.CountMarks(), 0);
  EXPECT_EQ(c.SetAccess(u"Nummer", true), 0);
  // Leaving that access hands the marks back to the pending list in their old order.
  EXPECT_EQ(MarksOf(c), (std::vector<int32_t>{4, 2}));
  EXPECT_EQ(Walk(c), Range(1, 6));
  EXPECT_EQ(c.SetAccess(u"MEGNEV", false), 0);
  EXPECT_EQ(c.Accessor().AccessType(), tatIndex);
  EXPECT_EQ(c.SetAccess(u"", false), 0);
  EXPECT_EQ(c.Accessor().AccessType(), tatRecordNo);
}

TEST_F(CursorViews, MarksStayFreeOfDuplicates) {
  TVazCursor& c = Open(MakeP(10));
  EXPECT_EQ(c.UserFilterKind(), tfkNone);
  c.AddMark(3);
  c.AddMark(7);
  c.AddMark(3);
  EXPECT_EQ(c.UserFilterKind(), tfkBookmarks);
  // The second mark on 3 is dropped, and 3 keeps its first place.
  EXPECT_EQ(MarksOf(c), (std::vector<int32_t>{3, 7}));
  EXPECT_EQ(c.ToggleMark(3), 0);
  EXPECT_EQ(c.ToggleMark(5), 0);
  // Toggling removes a mark that is there and appends one that is not: 3, 7 becomes 7 and then 7,
  // 5.
  EXPECT_EQ(MarksOf(c), (std::vector<int32_t>{7, 5}));
  EXPECT_TRUE(c.IsMarked(5));
  EXPECT_FALSE(c.IsMarked(0));
  int32_t buffer[4] = {};
  EXPECT_EQ(c.GetMarks(buffer), 2);
  EXPECT_EQ(buffer[1], 5);
  // Without a comparison the marks are sorted by record number, so 7, 5 becomes 5, 7.
  EXPECT_EQ(c.SortMarks(nullptr), 0);
  EXPECT_EQ(MarksOf(c), (std::vector<int32_t>{5, 7}));
  // With true the step counts from an end of the list: 1 is the first mark and -1 the last. With
  // false it counts from the current record, so 1 leads from 5 to 7, and from 7 to nowhere.
  EXPECT_EQ(c.GotoMark(1, true), 1);
  EXPECT_EQ(c.RecordNo(), 5);
  EXPECT_EQ(c.GotoMark(1, false), 1);
  EXPECT_EQ(c.RecordNo(), 7);
  EXPECT_EQ(c.GotoMark(1, false), kIfcRecordDoesNotExist);
  EXPECT_EQ(c.GotoMark(-1, true), 1);
  EXPECT_EQ(c.RecordNo(), 7);
  c.RemoveMark(7);
  EXPECT_EQ(MarksOf(c), (std::vector<int32_t>{5}));
  // For ten rows the valid numbers are 1 to 10; the cases are the values next to that range and a
  // negative one. ADD_FAILURE is reached only if AddMark does not throw.
  for (int32_t bad : {0, -1, 11}) {
    try {
      c.AddMark(bad);
      ADD_FAILURE() << bad;
    } catch (const EVazEngine& e) {
      EXPECT_EQ(e.Code(), 19);
    }
  }
  EXPECT_EQ(c.Unmark(), 0);
  EXPECT_EQ(c.GotoMark(1, true), kIfcRecordDoesNotExist);
}

TEST_F(CursorViews, DeleteMarkedRecordsDeletesExactlyTheMarkedRows) {
  TVazCursor& c = Open(MakeP(1000));
  // The marks cover both ends and two neighbours at the end, where a deletion can affect a record
  // that is itself marked. The repeated 1000 counts once, which makes four.
  for (int32_t r : {1, 500, 999, 1000, 1000}) c.AddMark(r);
  EXPECT_THROW(c.AddMark(1001), EVazEngine);
  EXPECT_EQ(c.CountMarks(), 4);
  std::vector<std::pair<int32_t, int32_t>> calls;
  EXPECT_EQ(c.DeleteMarkedRecords(
                [&](int32_t done, int32_t total) {
                  calls.emplace_back(done, total);
                  return int16_t{0};
                },
                0),
            0);
  // Progress is reported with 0 done, before any record is deleted.
  EXPECT_EQ(calls.front(), std::make_pair(0, 4));
  EXPECT_EQ(c.CountMarks(), 0);
  // Rows are checked by key and not by number, since a deletion can move another record into the
  // freed number.
  std::vector<std::string> keys = Column(c, cCikksz);
  ASSERT_EQ(keys.size(), 996u);
  std::set<std::string> left(keys.begin(), keys.end());
  // 996 rows with 996 different keys mean that no row was doubled when records moved.
  EXPECT_EQ(left.size(), 996u);
  for (int32_t gone : {1, 500, 999, 1000}) EXPECT_EQ(left.count(KeyOf(gone)), 0u) << gone;
  for (int32_t kept : {2, 499, 501, 998}) EXPECT_EQ(left.count(KeyOf(kept)), 1u) << kept;
}

TEST_F(CursorViews, DeleteMarkedRecordsStopsWhenAskedOrLocked) {
  const TVazRltnIdx p = MakeP(10);
  TVazCursor& c = Open(p);
  for (int32_t r : {2, 3, 4}) c.AddMark(r);
  std::vector<std::pair<int32_t, int32_t>> calls;
  EXPECT_EQ(c.DeleteMarkedRecords(
                [&](int32_t done, int32_t total) {
                  calls.emplace_back(done, total);
                  // The request to stop comes in the call with 2 done, yet only one record is
                  // gone: after the opening call with 0, each call comes before the deletion it
                  // counts. So 10 rows become 9 and two of the three marks remain. Stopping is no
                  // error, and the result is 0.
                  return static_cast<int16_t>(done == 2 ? 1 : 0);
                },
                0),
            0);
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {1, 3}, {2, 3}}));
  EXPECT_EQ(c.RecordCount(), 9);
  EXPECT_EQ(c.CountMarks(), 2);

  OtherProcess other(session_.Dir());
  const TVazRltnIdx q = other.OpenTable(u"P");
  ASSERT_GT(q, 0);
  TVazRelation& theirs = *other.catalog().GetRelation(q);
  // The other catalog holds the write lock during the next deletion, so the cursor cannot get it.
  ASSERT_EQ(theirs.WaitWrite(), 0);
  {
    // The wait for the lock gives up after a few tries.
    const int32_t saved = LockWaitTries;
    LockWaitTries = 3;
    // EXPECT and not ASSERT: a failure must still reach the line that restores the global
    // LockWaitTries, or later tests in this process would run with 3 tries.
    EXPECT_EQ(c.DeleteMarkedRecords(nullptr, 0), kIfcTableAccessNotPossible);
    LockWaitTries = saved;
  }
  theirs.EndWrite();
  // The failed deletion has used up no marks, so it can be tried again after the lock is released.
  EXPECT_EQ(c.CountMarks(), 2);
}

TEST_F(CursorViews, PostsKeepThePendingAndTheActiveListsInStep) {
  const TVazRltnIdx p = MakeP(6);
  TVazCursor& c = Open(p);
  ASSERT_EQ(c.SetIndex(u"MEGNEV", false), 0);
  // A pending static filter with nothing to select: its list collects the
  // posted records in MEGNEV order.
  c.SetWordFilter(u"", 0, true);
  EXPECT_EQ(c.CountMarks(), 0);
  for (int32_t r : {4, 2}) {
    ASSERT_EQ(c.SetRecordNo(r), r);
    // Edit and EditConfirm without a change in between still count as a post and put the record on
    // the list. Record 4 is posted before 2, so the final order cannot come from the order of
    // posting.
    ASSERT_EQ(c.Edit(), 0);
    ASSERT_EQ(c.EditConfirm(), 0);
  }
  // A second post of record 4 must not list it twice.
  ASSERT_EQ(c.SetRecordNo(4), 4);
  ASSERT_EQ(c.Edit(), 0);
  ASSERT_EQ(c.EditConfirm(), 0);
  ASSERT_EQ(c.Append(), 0);
  ASSERT_EQ(c.SetFieldAsString(nullptr, u"CIKKSZ", "K0007"), 0);
  // Nev0003 puts the new record 7 between record 2 with Nev0002 and record 4 with Nev0004, which
  // gives 2, 7, 4.
  ASSERT_EQ(c.SetFieldAsString(nullptr, u"MEGNEV", "Nev0003"), 0);
  ASSERT_EQ(c.AppendConfirm(), 0);
  EXPECT_EQ(MarksOf(c), (std::vector<int32_t>{2, 7, 4}));

  // Marks in force take every appended record.
  c.ClearMarks();
  c.AddMark(1);
  ASSERT_EQ(c.ActivateFilter(), 0);
  ASSERT_EQ(c.Append(), 0);
  ASSERT_EQ(c.SetFieldAsString(nullptr, u"CIKKSZ", "K0008"), 0);
  ASSERT_EQ(c.AppendConfirm(), 0);
  EXPECT_EQ(c.RecordNo(), 8);
  // Record 8 was never marked; it joined the active list because it was appended while the marks
  // were in force. Otherwise the cursor would stand on a record outside its own view.
  EXPECT_EQ(Walk(c), (std::vector<int32_t>{1, 8}));
  // They survive a change of order.
  ASSERT_EQ(c.SetIndex(u"", false), 0);
  EXPECT_EQ(Walk(c), (std::vector<int32_t>{1, 8}));
}

TEST_F(CursorViews, AnEditedRecordStandsInAnOrderedListWhereItsKeyPutsIt) {
  const TVazRltnIdx p = MakeP(6);
  TVazCursor& c = Open(p);
  ASSERT_EQ(c.SetIndex(u"MEGNEV", false), 0);
  // A pending static filter with nothing to select: its list takes the
  // posted records in MEGNEV order.
  c.SetWordFilter(u"", 0, true);
  // Posts one after the other: the record, the MEGNEV written (nil: a
  // new CIKKSZ instead, leaving the key as it was) and the list after.
  struct TPost {
    int32_t Record;
    const char* Name;
    std::vector<int32_t> List;
  };
  // The rows build on each other: each list depends on the names written by earlier rows, so a row
  // that is moved or inserted changes the expected lists after it. For example, when 4 gets
  // Nev0010, record 5 has Nev0005 and record 2 has Nev0009, hence 5, 2, 4.
  const TPost posts[] = {
      {5, nullptr, {5}},
      {2, nullptr, {2, 5}},
      {4, nullptr, {2, 4, 5}},
      {2, "Nev0009", {4, 5, 2}},  // moved behind the others
      {2, nullptr, {4, 5, 2}},
      {5, "Nev0005", {4, 5, 2}},  // the text it had
      {4, "Nev0010", {5, 2, 4}},
      {2, "Nev0000", {2, 5, 4}},
      {4, "Nev0005", {2, 4, 5}},  // equal keys go by record number
      {5, nullptr, {2, 4, 5}},
      {4, "Nev0006", {2, 5, 4}},
  };
  // The counter gives K101, K102 and so on. These differ from each other and from the four-digit
  // keys of the table, so the unique CIKKSZ never refuses the post.
  int32_t number = 100;
  for (const TPost& post : posts) {
    // The filter is only pending, so records not yet on its list can still be reached.
    ASSERT_EQ(c.SetRecordNo(post.Record), post.Record);
    ASSERT_EQ(c.Edit(), 0);
    if (post.Name != nullptr)
      ASSERT_EQ(c.SetFieldAsString(nullptr, u"MEGNEV", post.Name), 0);
    else
      ASSERT_EQ(c.SetFieldAsString(nullptr, u"CIKKSZ", "K" + std::to_string(++number)), 0);
    ASSERT_EQ(c.EditConfirm(), 0);
    EXPECT_EQ(MarksOf(c), post.List) << "record " << post.Record << " " << (post.Name ? post.Name : "CIKKSZ");
  }
}

TEST_F(CursorViews, RefreshCollectsAgainOnlyAfterAChange) {
  const TVazRltnIdx p = MakeP(4);
  TVazCursor& c = Open(p);
  TVazCursor& other = Open(p);
  EXPECT_EQ(c.Refresh(true), 0);
  ASSERT_EQ(other.SetRecordNo(2), 2);
  ASSERT_EQ(other.Edit(), 0);
  ASSERT_EQ(other.SetFieldAsString(nullptr, u"MEGNEV", "Mas"), 0);
  ASSERT_EQ(other.EditConfirm(), 0);
  // The first Refresh after the other cursor's post reports a change and takes it in, so the
  // second has nothing left to report.
  EXPECT_EQ(c.Refresh(false), 1);
  EXPECT_EQ(c.Refresh(false), 0);
  ASSERT_EQ(c.SetRecordNo(2), 2);
  EXPECT_EQ(Text(c, cMegnev), "Mas");

  c.AddMark(3);
  ASSERT_EQ(c.ActivateFilter(), 0);
  // Record 3 is now in the active list and record 1 in the pending one, so the checks after Close
  // cover both lists.
  c.AddMark(1);
  c.Close();
  EXPECT_EQ(c.ActiveFilterKind(), tfkNone);
  EXPECT_EQ(c.UserFilterKind(), tfkNone);
  EXPECT_EQ(c.CountMarks(), 0);
}

// Table B: a B+ table (_XXX record id, NEV) whose record 3 was deleted, so
// its records are 1, 2, 4 and 5, with a full-text index over NEV.
class CursorWordFilters : public CursorViews {
 protected:
  // Builds the table in an order that matters: the dictionary exists before the index that names
  // it, and record 3 is deleted before the index is built. The rows left are 1 "alma korte", 2
  // "szilva", 4 "barack" and 5 "alma barack", so "alma" finds 1 and 5, "barack" 4 and 5.
  TVazRltnIdx MakeB() {
    {
      auto dictionary = session_.Create(u"SZOTAR", 6, {{u"WORD", ctWideString, 40}}, {{u"ByWord", u"WORD"}});
      EXPECT_NE(dictionary, nullptr);
      auto made = session_.Create(u"B", 6, {{u"_XXX", ctRecordId, 1}, {u"NEV", ctString, 40}});
      EXPECT_NE(made, nullptr);
    }
    const TVazRltnIdx b = catalog_->OpenTable(u"B", u"", kAccessRights | kRightIndex, false, false, false);
    EXPECT_GT(b, 0) << LastErrorText();
    auto* table = dynamic_cast<TVazBaseTable*>(catalog_->GetRelation(b));
    EXPECT_NE(table, nullptr);
    // The tests on gaps in the numbering depend on this kind of data file, so the helper checks
    // that the table really has one.
    EXPECT_NE(dynamic_cast<TVazBPlusDataFile*>(table->DataFile()), nullptr);
    TVazAccessor a(table, u"fill");
    for (const char* words : {"alma korte", "szilva", "alma", "barack", "alma barack"}) {
      EXPECT_EQ(a.Append(), 0);
      // Only column 2 is written; the test gives the record id column no value, and the five rows
      // are later found under 1 to 5.
      a.SetAsStringA(2, words, false);
      EXPECT_EQ(a.Post(), 0) << LastErrorText();
    }
    EXPECT_EQ(a.GotoRecord(3), 0);
    EXPECT_EQ(a.DeleteRecord(), 0);
    EXPECT_EQ(table->NewFullTextIndex(u"Szavak", u"NEV", u"SZOTAR", u"", nullptr, nullptr), 1) << LastErrorText();
    return b;
  }
};

TEST_F(CursorWordFilters, PendingActiveAndBackToTheMarks) {
  const TVazRltnIdx b = MakeB();
  TVazCursor& c = Open(b);
  EXPECT_EQ(Walk(c), (std::vector<int32_t>{1, 2, 4, 5}));
  // With true as last argument the hits are only collected. They show up as marks, and the walk
  // still covers the whole table.
  c.SetWordFilter(u"alma", 0, true);
  EXPECT_EQ(c.UserFilterKind(), tfkStatic);
  EXPECT_EQ(Walk(c), (std::vector<int32_t>{1, 2, 4, 5}));
  EXPECT_EQ(MarksOf(c), (std::vector<int32_t>{1, 5}));
  EXPECT_EQ(c.ActivateFilter(), 0);
  EXPECT_EQ(c.ActiveFilterKind(), tfkStatic);
  EXPECT_EQ(c.CountMarks(), 0);
  EXPECT_EQ(Walk(c), (std::vector<int32_t>{1, 5}));
  c.DeactivateFilter();
  EXPECT_EQ(c.ActiveFilterKind(), tfkNone);
  // Deactivating returns the hits to the pending list, so the filter can be activated again
  // without a new search.
  EXPECT_EQ(MarksOf(c), (std::vector<int32_t>{1, 5}));
  EXPECT_EQ(Walk(c), (std::vector<int32_t>{1, 2, 4, 5}));

  // Active again; another cursor deletes a hit.
  EXPECT_EQ(c.ActivateFilter(), 0);
  TVazCursor& other = Open(b);
  ASSERT_EQ(other.SetRecordNo(1), 1);
  ASSERT_EQ(other.DeleteRecord(), 0);
  // The deletion through the other cursor also takes record 1 out of this cursor's active list,
  // leaving 5.
  EXPECT_EQ(Walk(c), (std::vector<int32_t>{5}));
  // A word filter set at once is in force at once.
  c.SetWordFilter(u"barack", 0, false);
  // The new hits replace the active list instead of narrowing it: 4 was not in the old one.
  EXPECT_EQ(Walk(c), (std::vector<int32_t>{4, 5}));
}

// Another accessor deleting the record a reader stands on in record order
// moves the reader to the next record that is there, after the last one to
// the one before it, and before the first record once none is left.
TEST_F(CursorWordFilters, ADeletedRecordOfABPlusTableMovesItsReaderToARecordThatIsThere) {
  const TVazRltnIdx b = MakeB();
  TVazRelation* table = catalog_->GetRelation(b);
  TVazAccessor reader(table, u"reader");
  TVazAccessor writer(table, u"writer");
  // Both accessors stand on the record, but only the writer deletes it; any move of the reader
  // comes from the deletion. A failed ASSERT leaves just the lambda, and the test body goes on.
  const auto delete_under_reader = [&](int32_t record_no) {
    ASSERT_EQ(reader.GotoRecord(record_no), 0);
    ASSERT_EQ(writer.GotoRecord(record_no), 0);
    ASSERT_EQ(writer.DeleteRecord(), 0) << LastErrorText();
  };
  // Number 3 is already a gap, so the next record after 2 is 4.
  delete_under_reader(2);  // 1, 4, 5 left
  EXPECT_EQ(reader.RecordNo(), 4);
  EXPECT_TRUE(reader.IsValidRecord());
  // Nothing follows 5, so the reader falls back to 4.
  delete_under_reader(5);  // 1, 4 left
  EXPECT_EQ(reader.RecordNo(), 4);
  EXPECT_TRUE(reader.IsValidRecord());
  delete_under_reader(1);  // 4 left
  EXPECT_EQ(reader.RecordNo(), 4);
  delete_under_reader(4);
  EXPECT_EQ(reader.RecordNo(), kBeforeFirstRecordNo);
}

TEST_F(CursorWordFilters, RecordNumbersOfABPlusTableGoBeyondTheCount) {
  const TVazRltnIdx b = MakeB();
  TVazCursor& c = Open(b);
  EXPECT_EQ(c.RecordCount(), 4);
  // Four records are left, but the highest number is 5. A range check against RecordCount would
  // wrongly refuse this record and the mark on it below.
  EXPECT_EQ(c.SetRecordNo(5), 5);
  EXPECT_EQ(Text(c, 2), "alma barack");
  EXPECT_EQ(c.SetRecordNo(6), kIfcRecordDoesNotExist);
  EXPECT_EQ(c.RecordNo(), 5);
  c.AddMark(5);
  EXPECT_THROW(c.AddMark(6), EVazEngine);
  TVazAccessor& shared = *catalog_->GetAccessor(b);
  EXPECT_EQ(shared.GotoRecord(5), 0);
  EXPECT_TRUE(shared.IsValidRecord());
  // The accessor refuses a missing record with another code than the cursor does.
  EXPECT_EQ(shared.GotoRecord(6), kIfcNotInThisContext);
  // Record 5 written back changed.
  EXPECT_EQ(shared.SetAsStringA(2, "barack", false), 0);
  EXPECT_EQ(shared.WriteTo(5), 0) << LastErrorText();
  // WriteTo overwrites an existing record; it does not create number 6.
  EXPECT_EQ(shared.WriteTo(6), kIfcNotInThisContext);
  EXPECT_EQ(c.SetRecordNo(5), 5);
  EXPECT_EQ(Text(c, 2), "barack");
  ASSERT_EQ(c.SetRecordNo(4), 4);
  ASSERT_EQ(c.Edit(), 0);
  ASSERT_EQ(c.SetFieldAsString(nullptr, u"NEV", "alma barack"), 0);
  ASSERT_EQ(c.EditConfirm(), 0);
  c.SetWordFilter(u"alma", 0, true);
  // Record 5 now reads "barack" and has dropped out, while record 4 has gained "alma". The
  // full-text index has thus followed both ways of writing, the accessor's WriteTo and the
  // cursor's confirm.
  EXPECT_EQ(MarksOf(c), (std::vector<int32_t>{1, 4}));
  ASSERT_EQ(c.SetRecordNo(5), 5);
  ASSERT_EQ(c.Edit(), 0);
  ASSERT_EQ(c.SetFieldAsString(nullptr, u"NEV", "alma"), 0);
  ASSERT_EQ(c.EditConfirm(), 0);
  // The search is run again, so the list comes from the index and not from the post made while the
  // earlier filter was pending.
  c.SetWordFilter(u"alma", 0, true);
  EXPECT_EQ(MarksOf(c), (std::vector<int32_t>{1, 4, 5}));
}

TEST_F(CursorViews, ExportIntoCopiesTheView) {
  const TVazRltnIdx p = MakeP(5);
  {
    auto made = session_.Create(u"E", 6, {{u"NEV", ctWideString, 40}, {u"KOD", ctString, 20}, {u"AR", ctFloat, 2}});
    ASSERT_NE(made, nullptr);
  }
  const TVazRltnIdx e = catalog_->OpenTable(u"E", u"", kAccessRights, false, false, false);
  ASSERT_GT(e, 0);
  // The export gets an accessor of its own, whose state and position the test can check
  // afterwards.
  TVazAccessor destination(catalog_->GetRelation(e), u"export");
  TVazCursor& c = Open(p);
  c.AddMark(2);
  c.AddMark(4);
  ASSERT_EQ(c.ActivateFilter(), 0);
  std::vector<std::pair<int32_t, int32_t>> calls;
  auto progress = [&](int32_t done, int32_t total) {
    calls.emplace_back(done, total);
    return int16_t{0};
  };
  // The list has one entry per destination column, each naming a source column: NEV takes cMegnev,
  // AR takes cAr, and 0 leaves KOD unfilled. The result is the number of rows copied, here the two
  // marked ones.
  EXPECT_EQ(c.ExportInto(destination, 0, {cMegnev, 0, cAr}, 1, 0, progress), 2);
  // The opening call gives the rows to copy, 0 of 2; the closing call is always 100 of 100 here,
  // not 2 of 2.
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {100, 100}}));
  std::vector<std::string> rows;
  for (int16_t r = destination.First(); r == 0; r = destination.Next()) {
    std::string nev, kod, ar;
    destination.GetAsString(1, nev);
    destination.GetAsString(2, kod);
    destination.GetAsString(3, ar);
    rows.push_back(nev + "|" + kod + "|" + ar);
  }
  ASSERT_EQ(rows.size(), 2u);
  // Nine characters cover the name and both bars, which shows that KOD is empty. The text of the
  // price is left out of the comparison.
  EXPECT_EQ(rows[0].substr(0, 9), "Nev0002||");
  EXPECT_EQ(rows[1].substr(0, 9), "Nev0004||");

  // A break requested from another thread stops the export.
  auto cancel = [&](int32_t, int32_t) {
    std::thread breaker([&] { c.CancelFlag() = true; });
    breaker.join();
    return int16_t{0};
  };
  // The callback itself returns 0, so the stop comes from the flag. The export copies nothing,
  // leaves error 114 and lowers the flag again.
  EXPECT_EQ(c.ExportInto(destination, 0, {cMegnev}, 1, 0, cancel), 0);
  EXPECT_EQ(LastError(), 114);
  EXPECT_FALSE(c.CancelFlag());
  EXPECT_EQ(destination.RecordCount(), 2);

  // A record the destination refuses ends the export with its code; the
  // records before it stay, and the refused one is not left appended.
  ASSERT_GE(catalog_->GetRelation(e)->CreateIndex(u"NEV", u"NEV", true, 1000, nullptr), 0) << LastErrorText();
  c.DeactivateFilter();
  c.ClearMarks();
  // Record order without marks makes row 1 come first. It is appended, which brings the count from
  // 2 to 3, and row 2 then fails.
  ASSERT_EQ(c.SetAccess(u"Nummer", false), 0);
  // Row 2's name is in the destination already.
  EXPECT_LT(c.ExportInto(destination, 0, {cMegnev}, 1, 0, nullptr), 0);
  EXPECT_EQ(destination.EditState(), esBrowse);
  EXPECT_EQ(destination.RecordCount(), 3);
}

}  // namespace
}  // namespace vaz::testing_support
