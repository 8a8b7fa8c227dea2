// Navigation over the buffer ring: states, first/next/last, scroll events,
// bookmarks and record numbers.
#include <gtest/gtest.h>

#include "tests/platform/dataset/fixture.h"

namespace plat::dataset {
namespace {

// Moves through tables of known size and checks which record is current, which events fire and how
// the buffered window follows. Most tests attach counting handlers to the data set and compare the
// counts after a fixed series of moves. The later ones add a data link with a limited number of
// rows, so the same moves also show when the window stays, scrolls or shrinks. Failed calls are
// followed by a look at the position or state, which must be as before.
TEST(DataSetStates, KeepTheirFixedOrder) {
  // Code elsewhere tests ranges of states (dsEdit .. dsNewValue).
  const TDataSetState order[] = {dsInactive, dsBrowse,   dsEdit,      dsInsert,   dsSetKey,
                                 dsCalcFields, dsFilter, dsNewValue,  dsOldValue, dsCurValue,
                                 dsBlockRead, dsInternalCalc, dsOpening};
  for (int i = 0; i < static_cast<int>(std::size(order)); ++i) EXPECT_EQ(static_cast<int>(order[i]), i);
}

using Navigation = ProductTable;

TEST_F(Navigation, OpenStandsOnTheFirstRecordInBrowseState) {
  EXPECT_EQ(ds->State(), dsInactive);
  int scrolls = 0;
  ds->AfterScroll = [&](TDataSet*) { ++scrolls; };
  ds->Open();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_TRUE(ds->Bof());
  EXPECT_FALSE(ds->Eof());
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(ds->RecordCount(), 5);
  // Opening counts as one scroll, since it makes the first record current.
  EXPECT_EQ(scrolls, 1);
  ds->Close();
  EXPECT_EQ(ds->State(), dsInactive);
  // A closed data set has no count to give and raises an error instead of returning 0.
  EXPECT_THROW(ds->RecordCount(), EDatabaseError);
}

TEST_F(Navigation, AFailedOpenLeavesTheDatasetClosed) {
  int after_open = 0;
  ds->AfterOpen = [&](TDataSet*) { ++after_open; };
  // The first failure comes while the storage itself is being opened.
  ds->OnInternalOpen = [] { DatabaseError("Table is locked"); };
  EXPECT_THROW(ds->Open(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsInactive);
  ds->OnInternalOpen = nullptr;
  // Reading the first records fails after the storage opened.
  ds->OnFetch = [](int) { DatabaseError("Fetching records"); };
  EXPECT_THROW(ds->Open(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsInactive);
  // The fields made during the failed open must be gone again.
  EXPECT_EQ(ds->FieldCount(), 0);
  EXPECT_EQ(after_open, 0);
  ds->OnFetch = nullptr;
  ds->Open();
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(after_open, 1);
}

TEST_F(Navigation, OpensOnlyOnceLoadingHasEnded) {
  ds->MutableComponentState().loading = true;
  // While loading, Open only notes the wish; EndLoading acts on it.
  ds->Open();
  EXPECT_FALSE(ds->Active());
  ds->EndLoading();
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(Id(), 1);
}

TEST_F(Navigation, WalksForwardAndBackOverAllRecords) {
  ds->Open();
  std::vector<int> forward, backward;
  // Eof turns true only when Next fails to move, so the last record is still visited before the
  // loop ends.
  for (ds->First(); !ds->Eof(); ds->Next()) forward.push_back(Id());
  for (ds->Last(); !ds->Bof(); ds->Prior()) backward.push_back(Id());
  EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(backward, (std::vector<int>{5, 4, 3, 2, 1}));
  // Past the end the last record stays current.
  ds->Last();
  ds->Next();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(Id(), 5);
}

TEST_F(Navigation, AfterScrollFiresOncePerChangeOfTheCurrentRecord) {
  ds->Open();
  int before = 0, after = 0;
  ds->BeforeScroll = [&](TDataSet*) { ++before; };
  ds->AfterScroll = [&](TDataSet* d) {
    ++after;
    EXPECT_EQ(d->State(), dsBrowse);
  };
  for (int i = 0; i < 4; ++i) ds->Next();  // 1 -> 5
  EXPECT_EQ(after, 4);
  ds->Next();  // at the end: no change
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(after, 4);
  ds->Next();  // already at Eof: nothing at all
  EXPECT_EQ(after, 4);
  EXPECT_EQ(ds->MoveBy(-3), -3);
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(after, 5);
  ds->First();
  ds->Last();
  EXPECT_EQ(after, 7);
  // Five Next calls, MoveBy, First and Last make eight attempts. The Next at Eof announces
  // nothing, and the one that first hit the end changed no record, which leaves seven in after.
  EXPECT_EQ(before, 8);  // each attempt announces itself
}

TEST_F(Navigation, MoveByStopsAtTheEndsAndReportsTheDistance) {
  ds->Open();
  // The result is the signed distance really moved: from record 1 only four steps fit.
  EXPECT_EQ(ds->MoveBy(10), 4);
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->MoveBy(-10), -4);
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(Id(), 1);
}

TEST_F(Navigation, EmptyDatasetIsBofAndEofAndReadsEmptyFields) {
  Build(0);
  ds->Open();
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_EQ(ds->RecordCount(), 0);
  // With no record, fields read as empty values and raise no error.
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "");
  EXPECT_EQ(ds->FieldByName("PRICE")->AsFloat(), 0.0);
  EXPECT_TRUE(ds->Bookmark().empty());
  EXPECT_THROW(ds->Delete(), EDatabaseError);
}

TEST_F(Navigation, BookmarkReturnsToItsRecord) {
  ds->Open();
  ds->MoveBy(3);
  TBookmark mark = ds->Bookmark();
  ASSERT_EQ(mark.size(), 4u);
  ds->First();
  int after = 0;
  ds->AfterScroll = [&](TDataSet*) { ++after; };
  ds->GotoBookmark(mark);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(ds->BookmarkValid(mark));
  ds->First();
  // Negative because record 1 comes before the marked record 4.
  EXPECT_LT(ds->CompareBookmarks(ds->Bookmark(), mark), 0);
  ds->GotoBookmark(mark);
  // A bookmark belongs to its record: once that is deleted, going there raises an error and does
  // not settle on a neighbour.
  ds->Delete();
  EXPECT_FALSE(ds->BookmarkValid(mark));
  EXPECT_THROW(ds->GotoBookmark(mark), EDatabaseError);
}

TEST_F(Navigation, RecNoCountsFromOneAndPositions) {
  ds->Open();
  ds->MoveBy(2);
  EXPECT_EQ(ds->RecNo(), 3);
  ds->SetRecNo(5);
  EXPECT_EQ(Id(), 5);
  EXPECT_THROW(ds->SetRecNo(9), EDatabaseError);
  // A refused record number leaves the position alone.
  EXPECT_EQ(Id(), 5);
}

TEST_F(Navigation, FilterEventHidesRecordsAndCountsWhatPasses) {
  ds->Open();
  ds->SetOnFilterRecord([](TDataSet* d, bool& accept) {
    // The data set is in filter state during the handler, and field reads then give the record
    // being tested, not the current one.
    EXPECT_EQ(d->State(), dsFilter);
    accept = d->FieldByName("ACTIVE")->AsBoolean();
  });
  ds->SetFiltered(true);
  std::vector<int> ids;
  for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(Id());
  EXPECT_EQ(ids, (std::vector<int>{1, 3, 5}));
  // Records hidden by the filter are left out of the count.
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_EQ(ds->State(), dsBrowse);
  ds->SetFiltered(false);
  EXPECT_EQ(ds->RecordCount(), 5);
}

TEST_F(Navigation, LocateMakesTheMatchCurrentAndLookupLeavesThePosition) {
  ds->Open();
  int after = 0;
  ds->AfterScroll = [&](TDataSet*) { ++after; };
  // Field names match in any case; the option extends that to the value.
  EXPECT_TRUE(ds->Locate("name", Variant(u"p4"), loCaseInsensitive));
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(after, 1);
  // Without the option the case of the value must match. A failed search leaves record 4 current.
  EXPECT_FALSE(ds->Locate("NAME", Variant(u"p4"), 0));
  EXPECT_EQ(Id(), 4);
  // With several fields, the array holds one value for each in the listed order, and a record must
  // match them all.
  EXPECT_TRUE(ds->Locate("ID;ACTIVE", Variant::Array({Variant(int32_t(3)), Variant(true)}), 0));
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(ds->Lookup("ID", Variant(int32_t(2)), "PRICE").ToDouble(), 20.0);
  // Lookup gives null when nothing matches.
  EXPECT_TRUE(ds->Lookup("ID", Variant(int32_t(9)), "PRICE").IsNull());
  EXPECT_EQ(Id(), 3);
}

// A grid: a data link that shows a window of rows around the current one.
class GridLink : public WindowLink {
 public:
  int scrolled = 0, changed = 0;

 protected:
  void DataSetScrolled(int distance) override { scrolled += distance; }
  void DataSetChanged() override { ++changed; }
};

TEST_F(Navigation, GridLinkSeesAWindowOfTheRingWithoutLoadingTheTable) {
  TDataSource source;
  GridLink grid;
  OpenWithWindow(100, source, grid, 4);
  EXPECT_TRUE(grid.Active());
  EXPECT_EQ(ds->BufferCount(), 4);
  EXPECT_LE(ds->fetches, 6);  // a window, not the table
  EXPECT_EQ(grid.Rows(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(grid.ActiveRecord(), 0);

  // Record 4 is already buffered, so only the active row moves, from 0 to 3, and the window stays.
  ds->MoveBy(3);  // current moves to the window's last row
  EXPECT_EQ(grid.ActiveRecord(), 3);
  EXPECT_EQ(grid.Rows(), (std::vector<int>{1, 2, 3, 4}));
  ds->Next();  // the window scrolls by one
  // Record 5 lies below the window, so the top row is dropped and the active row stays at the
  // bottom.
  EXPECT_EQ(grid.Rows(), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(grid.ActiveRecord(), 3);
  EXPECT_EQ(Id(), 5);
  ds->Last();
  EXPECT_EQ(grid.Rows(), (std::vector<int>{97, 98, 99, 100}));
  // Last must jump to the end; reading every record on the way would take about a hundred fetches.
  EXPECT_LT(ds->fetches, 40);

  // A link asking for fewer rows shrinks the ring around the current one.
  grid.SetBufferCount(2);
  EXPECT_EQ(ds->BufferCount(), 2);
  EXPECT_EQ(Id(), 100);
  EXPECT_EQ(grid.Rows().back(), 100);
  grid.SetDataSource(nullptr);
  EXPECT_FALSE(grid.Active());
  EXPECT_EQ(grid.RecordCount(), 0);
  EXPECT_EQ(grid.ActiveRecord(), 0);
  TDataSource empty_source;  // a source without a dataset
  grid.SetDataSource(&empty_source);
  EXPECT_EQ(grid.RecordCount(), 0);
  grid.SetActiveRecord(2);
  // With no data set behind the source there are no rows, so the request for row 2 has no effect.
  EXPECT_EQ(grid.ActiveRecord(), 0);
  // The source was declared after the grid and is destroyed first, so the link is taken off it
  // beforehand.
  grid.SetDataSource(nullptr);
}

TEST_F(Navigation, RecordPlaceReturnsToTheRecordAtItsWindowRow) {
  TDataSource source;
  GridLink grid;
  OpenWithWindow(100, source, grid, 5);
  struct Case {
    int moves;                    // from the first record
    std::vector<int> window;      // rows shown
  } cases[] = {
      {2, {1, 2, 3, 4, 5}},        // inside the first window
      {40, {37, 38, 39, 40, 41}},  // a scrolled window, current last
      {99, {96, 97, 98, 99, 100}},
  };
  for (const Case& c : cases) {
    ds->First();
    ds->MoveBy(c.moves);
    ASSERT_EQ(grid.Rows(), c.window) << c.moves;
    const TDataSet::TRecordPlace place = ds->RecordPlace();
    const int row = grid.ActiveRecord();
    ds->Last();
    // Goes to record 50 by way of the end, so neither the record nor the window is in place by
    // chance.
    ds->MoveBy(-50);
    int after = 0;
    ds->AfterScroll = [&](TDataSet*) { ++after; };
    ds->GotoRecordPlace(place);
    // The handler refers to a counter that ends with this pass of the loop, and the next pass
    // moves before setting a new one.
    ds->AfterScroll = nullptr;
    // IDs start at 1, so 40 moves lead to record 41.
    EXPECT_EQ(Id(), c.moves + 1);
    EXPECT_EQ(grid.Rows(), c.window) << c.moves;
    EXPECT_EQ(grid.ActiveRecord(), row);
    EXPECT_EQ(after, 1);
  }
  // A row beyond the records before it: as far as they allow.
  ds->First();
  TDataSet::TRecordPlace place = ds->RecordPlace();
  // Asks for record 1 on the fifth row, which would need four records before it. There are none,
  // so it ends up on row 0.
  place.Row = 4;
  ds->Last();
  ds->GotoRecordPlace(place);
  EXPECT_EQ(grid.Rows(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(grid.ActiveRecord(), 0);
  // No place (an empty dataset's): nothing moves.
  ds->MoveBy(3);
  ds->GotoRecordPlace({});
  EXPECT_EQ(Id(), 4);
}

}  // namespace
}  // namespace plat::dataset
