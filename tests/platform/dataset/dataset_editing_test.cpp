// Editing: insert, append, edit, post, cancel and delete move through the
// states in order and leave the stored rows and the ring consistent.
#include <gtest/gtest.h>

#include "tests/platform/dataset/fixture.h"

namespace plat::dataset {
namespace {

// Drives each editing call on a table of five records, with IDs 1 to 5 and prices of ten times the
// ID, and checks the result in three places: the current record, the stored rows and the sequence
// of states. A data source attached to the data set supplies that sequence through its state
// handler. The data set is already open when a test starts, so a test begins in browse state on
// record 1.
class Editing : public ProductTable {
 protected:
  void SetUp() override {
    ProductTable::SetUp();
    source = std::make_unique<TDataSource>();
    source->SetDataSet(ds.get());
    source->OnStateChange = [this](TDataSource* s) { states.push_back(s->State()); };
    ds->Open();
    // Opening has changed the state too; clearing leaves just the changes the test itself causes.
    states.clear();
  }
  // Members are destroyed in reverse order, so the list of states would go before the source whose
  // handler writes to it. Dropping the source here keeps the list alive for a late state change.
  void TearDown() override { source.reset(); }

  std::unique_ptr<TDataSource> source;
  std::vector<TDataSetState> states;
};

TEST_F(Editing, InsertPostWritesANewRecordBeforeTheCurrentOne) {
  // Record 3 becomes current, so the new record lands between 2 and 3.
  ds->MoveBy(2);
  ds->Insert();
  EXPECT_EQ(ds->State(), dsInsert);
  ds->FieldByName("ID")->SetAsInteger(42);
  ds->FieldByName("NAME")->SetAsString("Új termék");
  EXPECT_TRUE(ds->Modified());
  ds->Post();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(StoredIds(), (std::vector<int>{1, 2, 42, 3, 4, 5}));
  EXPECT_EQ(Id(), 42);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Új termék");
  // One change for the insert and one for the post; writing fields in between changes no state.
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsInsert, dsBrowse}));
}

TEST_F(Editing, AppendPutsTheRecordAtTheEnd) {
  // The position must not matter to Append, so the test starts away from the end.
  ds->MoveBy(1);
  ds->Append();
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  ds->FieldByName("ID")->SetAsInteger(6);
  ds->Post();
  EXPECT_EQ(StoredIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Id(), 6);
  // Eof is raised by the attempt to step past the last record, not by standing on it.
  ds->Next();
  EXPECT_TRUE(ds->Eof());
}

TEST_F(Editing, EditThenCancelRestoresTheStoredValues) {
  ds->MoveBy(1);
  ds->Edit();
  EXPECT_EQ(ds->State(), dsEdit);
  ds->FieldByName("PRICE")->SetAsFloat(99.5);
  // Until the cancel, the field reads back the pending value.
  EXPECT_EQ(ds->FieldByName("PRICE")->AsFloat(), 99.5);
  ds->Cancel();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->FieldByName("PRICE")->AsFloat(), 20.0);
  // Read from storage, past the field, to show that the edit did not reach the row either.
  EXPECT_EQ(ds->StoredRow(1)[2].ToDouble(), 20.0);
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsEdit, dsBrowse}));
}

TEST_F(Editing, EditPostStoresTheChangedValues) {
  ds->MoveBy(1);
  ds->Edit();
  ds->FieldByName("PRICE")->SetAsFloat(99.5);
  ds->Post();
  EXPECT_EQ(ds->StoredRow(1)[2].ToDouble(), 99.5);
  EXPECT_EQ(Id(), 2);
}

TEST_F(Editing, EditOnAnEmptyDatasetStartsAnInsert) {
  Build(0);
  ds->Open();
  ds->Edit();
  EXPECT_EQ(ds->State(), dsInsert);
  ds->FieldByName("ID")->SetAsInteger(1);
  ds->Post();
  EXPECT_EQ(ds->RecordCount(), 1);
}

TEST_F(Editing, CancelOfAnInsertReturnsToThePriorRecord) {
  ds->MoveBy(3);
  int after = 0;
  ds->AfterScroll = [&](TDataSet*) { ++after; };
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(77);
  ds->Cancel();
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(ds->StoredCount(), 5);
  // Insert scrolls once, and Cancel scrolls again on its return to record 4.
  EXPECT_EQ(after, 2);  // into the new record and back
}

TEST_F(Editing, MovingAwayPostsAModifiedRecordAndCancelsAnUnmodifiedOne) {
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("changed");
  ds->Next();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->StoredRow(0)[1].ToString(), "changed");

  int posts = 0;
  ds->AfterPost = [&](TDataSet*) { ++posts; };
  // No field is written this time, so the move has nothing to save and must cancel the edit
  // without posting.
  ds->Edit();
  ds->Next();
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(Editing, DeleteMakesTheNextRecordCurrentAndTheLastFallsBack) {
  int before = 0, after = 0, scrolls = 0;
  ds->BeforeDelete = [&](TDataSet*) { ++before; };
  ds->AfterDelete = [&](TDataSet*) { ++after; };
  ds->AfterScroll = [&](TDataSet*) { ++scrolls; };
  ds->MoveBy(1);
  // The move to record 2 has been counted; only what follows matters.
  scrolls = 0;
  ds->Delete();
  EXPECT_EQ(Id(), 3);
  ds->Last();
  ds->Delete();
  // Last went to record 5, and with no record after it the deletion falls back to 4.
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(StoredIds(), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 2);
  // One scroll for each of the two deletions and one for Last.
  EXPECT_EQ(scrolls, 3);
  while (!ds->IsEmpty()) ds->Delete();
  EXPECT_TRUE(ds->Bof() && ds->Eof());
}

TEST_F(Editing, DeleteInInsertStateCancelsTheInsert) {
  ds->Append();
  // Only the pending record is dropped: the stored count stays 5 and no existing record is
  // deleted.
  ds->Delete();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->StoredCount(), 5);
}

TEST_F(Editing, WritesOutsideEditingAndOnReadOnlyDatasetsAreRefused) {
  struct Case {
    const char* what;
    std::function<void()> action;
    const char* message;
  };
  std::vector<Case> cases = {
      {"field write in browse", [&] { ds->FieldByName("ID")->SetAsInteger(3); }, "Dataset not in edit or insert mode"},
      {"post in browse", [&] { ds->Post(); }, "Dataset not in edit or insert mode"},
      {"insert when read-only",
       [&] {
         ds->SetReadOnly(true);
         ds->Insert();
       },
       "Cannot modify a read-only dataset"},
      {"edit when read-only",
       [&] {
         ds->SetReadOnly(true);
         ds->Edit();
       },
       "Cannot modify a read-only dataset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases can leave the data set read-only, so each starts by lifting that; otherwise a later
    // case could fail for the wrong reason.
    ds->SetReadOnly(false);
    try {
      c.action();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // A refused call must not leave the data set halfway into editing.
    EXPECT_EQ(ds->State(), dsBrowse);
  }
}

TEST_F(Editing, RequiredAndReadOnlyFieldsAreChecked) {
  ds->FieldByName("NAME")->SetRequired(true);
  ds->FieldByName("ID")->SetReadOnly(true);
  ds->Append();
  try {
    ds->FieldByName("ID")->SetAsInteger(5);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'ID' cannot be modified");
  }
  try {
    ds->Post();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'NAME' must have a value");
  }
  // A refused post keeps the pending record open, so the missing value can be supplied and the
  // post repeated.
  EXPECT_EQ(ds->State(), dsInsert);
  ds->FieldByName("NAME")->SetAsString("x");
  // Clearing a required field is refused at once, and its value survives for the post below.
  EXPECT_THROW(ds->FieldByName("NAME")->Clear(), EDatabaseError);
  ds->Post();
  // The record is stored with no ID, because that field was read-only but not required.
  EXPECT_EQ(ds->StoredCount(), 6);
}

TEST_F(Editing, ValidateSeesTheNewValueAndCanRefuseIt) {
  TField* price = ds->FieldByName("PRICE");
  price->OnValidate = [](TField* f) {
    // Inside the handler the field already reads as the new value, here -1; raising an error
    // rejects it and brings back the old 10.
    if (f->AsFloat() < 0) DatabaseError("negative");
  };
  ds->Edit();
  EXPECT_THROW(price->SetAsFloat(-1), EDatabaseError);
  EXPECT_EQ(price->AsFloat(), 10.0);
  price->SetAsFloat(5);
  EXPECT_EQ(price->AsFloat(), 5.0);
  ds->Cancel();
}

TEST_F(Editing, InsertAndAppendRecordPostInOneStep) {
  ds->MoveBy(1);
  // Values go to the fields by position: ID, name, price, active.
  ds->InsertRecord({Variant(int32_t(20)), Variant(u"twenty"), Variant::Null(), Variant(true)});
  EXPECT_EQ(StoredIds(), (std::vector<int>{1, 20, 2, 3, 4, 5}));
  EXPECT_EQ(Id(), 20);
  EXPECT_EQ(ds->State(), dsBrowse);
  // A list shorter than the fields leaves the rest null, as the name check below shows.
  ds->AppendRecord({Variant(int32_t(30))});
  EXPECT_EQ(StoredIds().back(), 30);
  EXPECT_EQ(Id(), 30);
  EXPECT_TRUE(ds->FieldByName("NAME")->IsNull());
}

TEST_F(Editing, RefreshKeepsTheCurrentRecordAndDropsRemovedOnes) {
  ds->MoveBy(2);
  // Takes ID 1 out of storage directly, so record 3 moves up to number 2 once the data set is
  // refreshed.
  ds->RemoveStoredRow(0);
  ds->Refresh();
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(ds->RecNo(), 2);
  // Storage now holds 2, 3, 4, 5, so index 1 is ID 3. With it gone, Refresh settles on the record
  // that followed it.
  ds->RemoveStoredRow(1);  // the current record goes
  ds->Refresh();
  EXPECT_EQ(Id(), 4);
}

TEST_F(Editing, AFailedInsertLeavesTheDatasetBrowsingTheSameRecords) {
  ds->MoveBy(2);
  // Raises the error from inside Insert, after the call has begun its work.
  ds->OnInternalInsert = [] { DatabaseError("no room"); };
  EXPECT_THROW(ds->Insert(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(Id(), 3);
  std::vector<int> ids;
  // The full walk shows that no record was lost or doubled in the buffers, which the current ID
  // alone would not reveal.
  for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(Id());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(Editing, ClosingAndReopeningKeepsTheStoredRows) {
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(6);
  ds->Close();  // an unposted insert is dropped
  EXPECT_EQ(ds->State(), dsInactive);
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 5);
  EXPECT_EQ(states.back(), dsBrowse);
}

}  // namespace
}  // namespace plat::dataset
