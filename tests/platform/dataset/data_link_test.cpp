// Data sources and data links: the master data link, state tracking and
// the circular-link check.
#include <gtest/gtest.h>

#include "tests/platform/dataset/fixture.h"

namespace plat::dataset {
namespace {

class MasterLink : public ProductTable {
 protected:
  void SetUp() override {
    ProductTable::SetUp();
    detail = std::make_unique<testsupport::TMemoryDataSet>();
    detail->AddColumn("PRODUCT", ftInteger);
    detail->Open();
    source = std::make_unique<TDataSource>();
    source->SetDataSet(ds.get());
    link = std::make_unique<TMasterDataLink>(detail.get());
    link->OnMasterChange = [this] { ++changes; };
    link->OnMasterDisable = [this] { ++disables; };
    link->SetFieldNames("ID;Name");
  }
  void TearDown() override {
    link.reset();
    source.reset();
  }

  std::unique_ptr<testsupport::TMemoryDataSet> detail;
  std::unique_ptr<TDataSource> source;
  std::unique_ptr<TMasterDataLink> link;
  int changes = 0, disables = 0;
};

TEST_F(MasterLink, FiresOnActivationAndWholeRecordChanges) {
  link->SetDataSource(source.get());
  EXPECT_EQ(changes, 0);  // master still closed
  EXPECT_EQ(disables, 1);
  ds->Open();
  EXPECT_EQ(changes, 1);  // activation
  ASSERT_EQ(link->Fields().size(), 2u);
  EXPECT_EQ(link->Fields()[1]->FieldName(), "NAME");
  EXPECT_EQ(link->GetDetailDataSet(), detail.get());

  changes = 0;
  ds->Next();
  EXPECT_EQ(changes, 1);
  ds->Last();
  EXPECT_EQ(changes, 2);
  ds->Refresh();
  EXPECT_EQ(changes, 3);
}

TEST_F(MasterLink, FiresForListedFieldsOnly) {
  link->SetDataSource(source.get());
  ds->Open();
  ds->Edit();
  changes = 0;
  ds->FieldByName("PRICE")->SetAsFloat(1);
  EXPECT_EQ(changes, 0);
  ds->FieldByName("NAME")->SetAsString("renamed");
  EXPECT_EQ(changes, 1);
  ds->FieldByName("ID")->SetAsInteger(9);
  EXPECT_EQ(changes, 2);
  ds->Post();
  EXPECT_GE(changes, 3);  // the record as a whole after the post
}

TEST_F(MasterLink, DisablesWhenTheMasterClosesAndNotWhileTheDetailIsClosed) {
  link->SetDataSource(source.get());
  ds->Open();
  disables = 0;
  ds->Close();
  EXPECT_EQ(disables, 1);
  detail->Close();
  ds->Open();
  ds->Next();
  EXPECT_EQ(disables, 1);
  changes = 0;
  ds->Next();
  EXPECT_EQ(changes, 0);  // a closed detail hears nothing
}

TEST_F(MasterLink, UnknownFieldNameRaisesOnActivation) {
  link->SetDataSource(source.get());
  ds->Open();
  EXPECT_THROW(link->SetFieldNames("ID;NOPE"), EDatabaseError);
  EXPECT_TRUE(link->Fields().empty());
}

TEST_F(MasterLink, CheckBrowseModeOfTheMasterPostsTheDetail) {
  link->SetDataSource(source.get());
  ds->Open();
  detail->Append();
  detail->FieldByName("PRODUCT")->SetAsInteger(1);
  ds->Next();  // the master moves: the detail's pending insert is posted
  EXPECT_EQ(detail->State(), dsBrowse);
  EXPECT_EQ(detail->StoredCount(), 1);
}

// A dataset following a master through a data source, for the circle check.
class Follower : public testsupport::TMemoryDataSet {
 public:
  TDataSource* master = nullptr;
  TDataSource* GetDataSource() const override { return master; }
};

TEST(DataSource, RefusesCircularLinks) {
  Follower a, b;
  TDataSource source_a, source_b;
  source_a.SetDataSet(&a);
  source_b.SetDataSet(&b);
  b.master = &source_a;  // b follows a
  EXPECT_TRUE(source_a.IsLinkedTo(&b));
  EXPECT_FALSE(source_b.IsLinkedTo(&a));
  a.master = &source_b;  // a would follow b: a circle through the sources
  try {
    source_a.SetDataSet(&b);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Circular datalinks are not allowed");
  }
  EXPECT_EQ(source_a.DataSet(), &a);
}

class CountingLink : public TDataLink {
 public:
  int active_changes = 0, editing_changes = 0, records = 0, updates = 0;
  std::function<void()> on_update, on_record;
  TField* focused = nullptr;

 protected:
  void FocusControl(TField* field) override { focused = field; }
  void ActiveChanged() override { ++active_changes; }
  void EditingChanged() override { ++editing_changes; }
  void RecordChanged(TField*) override {
    ++records;
    if (on_record) on_record();
  }
  void UpdateData() override {
    ++updates;
    if (on_update) on_update();
  }
};

TEST_F(ProductTable, DataLinkFollowsStateAndWritesPendingValuesBeforePost) {
  TDataSource source;
  CountingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(ds.get());
  EXPECT_FALSE(link.Active());
  ds->Open();
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(link.active_changes, 1);
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_TRUE(link.Editing());
  // An edit control writes its text when the record is posted.
  link.on_update = [&] { ds->FieldByName("NAME")->SetAsString("typed"); };
  ds->Post();
  EXPECT_EQ(link.updates, 1);
  EXPECT_EQ(ds->StoredRow(0)[1].ToString(), "typed");
  EXPECT_FALSE(link.Editing());
  EXPECT_EQ(link.editing_changes, 2);
  // So does a move while the control holds typed text.
  ds->Edit();
  link.on_update = [&] { ds->FieldByName("NAME")->SetAsString("moved"); };
  ds->Next();
  EXPECT_GT(link.updates, 1);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->StoredRow(0)[1].ToString(), "moved");

  // A missing required value sends the focus to its control.
  ds->FieldByName("PRICE")->SetRequired(true);
  link.on_update = nullptr;
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(6);
  EXPECT_THROW(ds->Post(), EDatabaseError);
  EXPECT_EQ(link.focused, ds->FieldByName("PRICE"));
  ds->Cancel();
  ds->FieldByName("PRICE")->SetRequired(false);

  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(source.State(), dsInactive);
  source.SetEnabled(true);
  EXPECT_TRUE(link.Active());
  link.SetReadOnly(true);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(ProductTable, DisabledControlsHearOneChangeWhenEnabledAgain) {
  TDataSource source;
  CountingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(ds.get());
  ds->Open();
  link.records = 0;
  ds->DisableControls();
  for (int i = 0; i < 3; ++i) ds->Next();
  EXPECT_EQ(link.records, 0);
  ds->EnableControls();
  EXPECT_EQ(link.records, 1);
}

// A link that leaves while the source tells its links about a move is told
// no more, nor is one that another link takes away before its turn; the
// source and the data set go on with the links left.
TEST_F(ProductTable, LinksThatLeaveWhileTheSourceNotifiesAreToldNoMore) {
  TDataSource source;
  CountingLink first, second;
  first.SetDataSource(&source);
  second.SetDataSource(&source);
  source.SetDataSet(ds.get());
  ds->Open();
  first.records = second.records = 0;
  first.on_record = [&] { second.SetDataSource(nullptr); };
  ds->Next();
  EXPECT_EQ(first.records, 1);
  EXPECT_EQ(second.records, 0);
  // The one link left takes itself away.
  first.on_record = [&] { first.SetDataSource(nullptr); };
  ds->Next();
  EXPECT_EQ(first.records, 2);
  EXPECT_EQ(first.DataSource(), nullptr);
  ds->Next();
  EXPECT_EQ(first.records, 2);
  EXPECT_EQ(second.records, 0);
}

// A source that nobody listens to is passed over on a move, but still
// follows the data set's state; a handler or a link that comes later hears
// every kind of event from then on.
TEST_F(ProductTable, ASourceWithoutListenersFollowsTheStateAndHearsOnceListenedTo) {
  TDataSource source;
  source.SetDataSet(ds.get());
  ds->Open();
  ds->Next();
  EXPECT_EQ(source.State(), dsBrowse);
  ds->Edit();
  EXPECT_EQ(source.State(), dsEdit);
  ds->Cancel();
  EXPECT_EQ(source.State(), dsBrowse);

  int changes = 0, field_changes = 0, updates = 0;
  source.OnDataChange = [&](TDataSource*, TField* field) { ++(field != nullptr ? field_changes : changes); };
  ds->Next();
  EXPECT_EQ(changes, 1);
  ds->Edit();
  ds->FieldByName("PRICE")->SetAsFloat(7);
  EXPECT_EQ(field_changes, 1);
  // Without the handler, the post's changes reach nobody.
  const int changes_before_post = changes;
  source.OnDataChange = nullptr;
  source.OnUpdateData = [&](TDataSource*) { ++updates; };
  ds->Post();
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(changes, changes_before_post);
  source.OnUpdateData = nullptr;

  CountingLink link;
  link.SetDataSource(&source);
  link.records = 0;
  ds->Prior();
  EXPECT_EQ(link.records, 1);
  ds->Close();
  EXPECT_EQ(source.State(), dsInactive);
  EXPECT_FALSE(link.Active());
}

TEST_F(ProductTable, RemovingTheDatasetOrTheSourceLeavesNoDanglingLinks) {
  auto source = std::make_unique<TDataSource>();
  CountingLink link;
  link.SetDataSource(source.get());
  source->SetDataSet(ds.get());
  ds->Open();
  ds.reset();
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
  source.reset();
  EXPECT_EQ(link.DataSource(), nullptr);
}

}  // namespace
}  // namespace plat::dataset
