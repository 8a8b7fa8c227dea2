// The table component's key search and ranges on a real table.
#include "engine/components/vaz_table.h"

#include "engine/components/component_errors.h"
#include "tests/engine/components/component_fixture.h"

namespace vaz::components::testing {
namespace {

using plat::dataset::EDatabaseError;
using plat::dataset::TDataSet;
using plat::dataset::Variant;

class TableKeys : public ComponentTest {
 protected:
  void TearDown() override {
    table.Close();
    db.Close();
    ComponentTest::TearDown();
  }
  void OpenT(const std::string& index) {
    db.SetDatabaseName("DB");
    db.SetLocation(temp.path());
    db.Open();
    table.SetDatabaseName("DB");
    table.SetTableName("T");
    table.SetIndexName(index);
    table.Open();
  }
  TVazDatabase db;
  TVazTable table;
};

TEST_F(TableKeys, FindKeyAndFindNearest) {
  CreateT(20);
  OpenT("CIKKSZ");
  int scrolls = 0;
  table.AfterScroll = [&](TDataSet*) { ++scrolls; };
  EXPECT_TRUE(table.FindKey({Variant(Cikk(7))}));
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(7));
  EXPECT_EQ(scrolls, 1);
  // The walk goes on in the index's order from the record found, both ways.
  table.Next();
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(8));
  ASSERT_TRUE(table.FindKey({Variant(Cikk(7))}));
  table.Prior();
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(6));
  ASSERT_TRUE(table.FindKey({Variant(Cikk(7))}));
  scrolls = 1;
  // A miss keeps the record.
  EXPECT_FALSE(table.FindKey({Variant("C00007X")}));
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(7));
  EXPECT_EQ(scrolls, 1);
  table.FindNearest({Variant("C00010A")});
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(11));
  // Past the last key: the last record.
  table.FindNearest({Variant("Z")});
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(20));
  table.SetIndexFieldNames("MEGNEV");
  EXPECT_THROW(table.FindKey({Variant("N00001")}), EDatabaseError);
}

// The key fields of an index are kept between searches: an index deleted
// and made anew under the same name on another column is searched by its
// new column, and so is one of another name chosen in between.
TEST_F(TableKeys, FindKeyFollowsAnIndexMadeAnewUnderItsName) {
  CreateT(20);
  OpenT("");
  table.AddIndex("IX", "MEGNEV", 0);
  table.SetIndexName("IX");
  ASSERT_TRUE(table.FindKey({Variant(Megnev(7, 20))}));
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(7));
  table.SetIndexName("CIKKSZ");
  ASSERT_TRUE(table.FindKey({Variant(Cikk(3))}));
  EXPECT_EQ(table.FieldByName("MEGNEV")->AsString(), Megnev(3, 20));
  table.SetIndexName("IX");
  ASSERT_TRUE(table.FindKey({Variant(Megnev(5, 20))}));
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(5));
  table.SetIndexName("");
  table.DeleteIndex("IX");
  table.AddIndex("IX", "ARA", 0);
  table.SetIndexName("IX");
  ASSERT_TRUE(table.FindKey({Variant(90.0)}));
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(9));
  EXPECT_FALSE(table.FindKey({Variant(95.0)}));
}

TEST_F(TableKeys, SetRangeGivesExactlyTheRowsBetweenItsKeys) {
  constexpr int kRows = 5000;
  CreateT(kRows);
  OpenT("MEGNEV");
  const std::string low = Megnev(4000, kRows), high = Megnev(1500, kRows);
  std::vector<std::string> expected;
  for (int i = 1; i <= kRows; ++i) {
    const std::string name = Megnev(i, kRows);
    if (name >= low && name <= high) expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  table.SetRange({Variant(low)}, {Variant(high)});
  EXPECT_EQ(table.RecordCount(), static_cast<int>(expected.size()));
  std::vector<std::string> seen;
  for (table.First(); !table.Eof(); table.Next()) seen.push_back(table.FieldByName("MEGNEV")->AsString());
  EXPECT_EQ(seen, expected);
  table.CancelRange();
  EXPECT_EQ(table.RecordCount(), kRows);
}

TEST_F(TableKeys, EditingARecordAnotherComponentDeletedIsRefused) {
  CreateT(4);
  OpenT("");
  TVazTable other;
  other.SetDatabaseName("DB");
  other.SetTableName("T");
  other.Open();
  table.First();
  other.First();
  other.Delete();
  try {
    table.Edit();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "This record has been deleted");
  }
  other.Close();
}

}  // namespace
}  // namespace vaz::components::testing
