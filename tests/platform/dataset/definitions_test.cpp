// Collections and the definitions kept in them: field, index and check
// definitions, and their mirror of an open dataset.
#include <gtest/gtest.h>

#include "platform/dataset/index_defs.h"
#include "tests/platform/dataset/fixture.h"

namespace plat::dataset {
namespace {

// A dataset that reads its definitions from "storage" and counts the reads.
class DescribedDataSet : public testsupport::TMemoryDataSet {
 public:
  // Both counters rise by one on each call of the overrides below, so a test can tell a real read
  // from an Update that found the mirror current.
  int field_reads = 0, index_reads = 0;
  TIndexDefs index_defs{this};

 protected:
  // Clearing first makes a second read replace the two definitions; without it a reread would add
  // to what is already there.
  void InternalInitFieldDefs() override {
    ++field_reads;
    FieldDefs().Clear();
    FieldDefs().Add("T_CIKKSZ", ftString, 20, true);
    FieldDefs().Add("T_MEGNEV", ftWideString, 60);
  }
  void UpdateIndexDefs() override {
    ++index_reads;
    index_defs.Clear();
    index_defs.Add("CIKKSZ", "T_CIKKSZ", ixPrimary | ixUnique);
    index_defs.Add("MEGNEV", "T_MEGNEV", 0);
  }
};

TEST(Definitions, FieldDefsAreReadOnceUntilChanged) {
  DescribedDataSet ds;
  ds.FieldDefs().Update();
  ds.FieldDefs().Update();
  EXPECT_EQ(ds.field_reads, 1);
  EXPECT_TRUE(ds.FieldDefs().Updated());
  ASSERT_EQ(ds.FieldDefs().Count(), 2);
  TFieldDef* def = ds.FieldDefs().Find("t_cikksz");
  EXPECT_EQ(def->DataType(), ftString);
  EXPECT_EQ(def->Size(), 20);
  EXPECT_TRUE(def->Required());
  EXPECT_EQ(def->FieldNo(), 1);
  // Field numbers start at 1 while item positions start at 0, so item 1 carries number 2.
  EXPECT_EQ(ds.FieldDefs().Items(1)->FieldNo(), 2);
  try {
    ds.FieldDefs().Find("NOPE");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'NOPE' not found");
  }
  // A change from outside makes the mirror stale.
  ds.FieldDefs().Items(1)->SetSize(80);
  EXPECT_FALSE(ds.FieldDefs().Updated());
  ds.FieldDefs().Update();
  EXPECT_EQ(ds.field_reads, 2);
  // The reread takes the size from the storage again, so the local change to 80 is gone and 60 is
  // back.
  EXPECT_EQ(ds.FieldDefs().Items(1)->Size(), 60);
}

TEST(Definitions, OpenCreatesDefaultFieldsFromTheDefinitions) {
  DescribedDataSet ds;
  ds.FieldDefs().Update();
  // No field was declared on this dataset, so opening it builds one field for each definition and
  // marks them as default fields.
  ds.Open();
  EXPECT_TRUE(ds.DefaultFields());
  ASSERT_EQ(ds.FieldCount(), 2);
  TField* code = ds.FieldByName("T_CIKKSZ");
  EXPECT_EQ(code->Size(), 20);
  EXPECT_TRUE(code->Required());
  EXPECT_EQ(code->FieldNo(), 1);
  EXPECT_EQ(code->Owner(), &ds);
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the cursor
}

TEST(Definitions, IndexDefsReadThroughTheDataset) {
  DescribedDataSet ds;
  ds.index_defs.Update();
  ds.index_defs.Update();
  // The second Update finds the mirror current and does not reach UpdateIndexDefs again.
  EXPECT_EQ(ds.index_reads, 1);
  TIndexDef* primary = ds.index_defs.Find("cikksz");
  EXPECT_EQ(primary->Fields(), "T_CIKKSZ");
  EXPECT_EQ(primary->Options(), static_cast<TIndexOptions>(ixPrimary | ixUnique));
  EXPECT_THROW(ds.index_defs.Find("NOPE"), EDatabaseError);
  // "megnev" collides with the stored "MEGNEV" because names are compared without case. The
  // refused Add leaves the collection at two items.
  EXPECT_THROW(ds.index_defs.Add("megnev", "X", 0), EDatabaseError);  // names are unique
  EXPECT_EQ(ds.index_defs.Count(), 2);
}

TEST(Definitions, ItemsKeepTheirIdsAndMoveAndCopy) {
  TFieldDefs defs(nullptr);
  defs.Add("A", ftInteger);
  defs.Add("B", ftFloat);
  defs.Add("C", ftString, 10);
  int id_c = defs.Items(2)->ID();
  // Moving C to the front gives C, A, B. The ID travels with the item, so it still finds C at its
  // new position.
  defs.Items(2)->SetIndex(0);
  EXPECT_EQ(defs.Items(0)->Name(), "C");
  EXPECT_EQ(defs.Items(0)->ID(), id_c);
  EXPECT_EQ(defs.FindItemID(id_c), defs.Items(0));
  // Position 1 holds A after the move, so deleting it leaves C and B.
  defs.Delete(1);
  EXPECT_EQ(defs.GetItemNames(), (std::vector<std::string>{"C", "B"}));
  EXPECT_THROW(defs.Items(5), ERangeError);

  TFieldDefs copy(nullptr);
  copy.Assign(defs);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(0)->Size(), 10);
  EXPECT_EQ(copy.Items(1)->DataType(), ftFloat);

  int changes = 0;
  defs.OnUpdate = [&](TDefCollection*) { ++changes; };
  defs.BeginUpdate();
  defs.Add("D", ftInteger);
  defs.Items(0)->SetSize(12);
  // Changes between BeginUpdate and EndUpdate are held back, and the closing EndUpdate reports the
  // added item and the new size as one change.
  EXPECT_EQ(changes, 0);
  defs.EndUpdate();
  EXPECT_EQ(changes, 1);
}

TEST(Definitions, CheckConstraintsNameThemselves) {
  TCheckConstraints checks(nullptr);
  TCheckConstraint* c = checks.Add();
  // Until a display name is set, the constraint shows its imported text in place of one.
  c->SetImportedConstraint("ARA >= 0");
  EXPECT_EQ(c->DisplayName(), "ARA >= 0");
  c->SetDisplayName("ARA_POSITIVE");
  EXPECT_EQ(c->DisplayName(), "ARA_POSITIVE");
  EXPECT_EQ(checks.Count(), 1);
  checks.Clear();
  EXPECT_EQ(checks.Count(), 0);
}

}  // namespace
}  // namespace plat::dataset
