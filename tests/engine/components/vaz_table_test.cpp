// The table component on a real table: opening, order, navigation, editing
// and posting, field values and index definitions.
#include "engine/components/vaz_table.h"

#include "engine/components/component_errors.h"
#include "tests/engine/components/component_fixture.h"

namespace vaz::components::testing {
namespace {

using plat::dataset::EDatabaseError;
using plat::dataset::TDataAction;
using plat::dataset::TDataSet;
using plat::dataset::Variant;

class TableComponent : public DatabaseComponentTest {
 protected:
  void Prepare(TVazTable& table, const std::string& index = {}) { PrepareTable(table, "T", index); }
  // Walks in the order currently set and leaves the table at its end, so a caller needing a
  // current record must position it again. An empty table gives an empty vector.
  std::vector<std::string> Column(TVazTable& table, const std::string& name) {
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(name)->AsString());
    return values;
  }
};

TEST_F(TableComponent, OpensAndNavigatesInIndexOrder) {
  CreateT(30);
  OpenDb();
  TVazTable table;
  // The index may be named with its file extension; IndexName gives it back without.
  Prepare(table, "MEGNEV.vazi");
  EXPECT_EQ(table.IndexName(), "MEGNEV");
  EXPECT_EQ(table.RecordCount(), 30);
  const auto names = Column(table, "MEGNEV");
  ASSERT_EQ(names.size(), 30u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  table.First();
  // The names sort against the article numbers, so record 30 comes first here. RecordNo gives the
  // record's own number, 30, not its place in the order.
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(30));
  EXPECT_EQ(table.RecordNo(), 30);
  // Clearing the index name leaves the MEGNEV order: the walk now starts at Cikk(1) and ends at
  // Cikk(30).
  table.SetIndexName("");
  table.First();
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(1));
  EXPECT_DOUBLE_EQ(table.FieldByName("ARA")->AsFloat(), 10.0);
  table.Last();
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(30));
  EXPECT_TRUE(table.Database() == &db);
  EXPECT_THROW(table.SetIndexName("NINCS"), EDatabaseError);
}

TEST_F(TableComponent, AnEmptyTable) {
  CreateT();
  OpenDb();
  TVazTable table;
  Prepare(table);
  EXPECT_TRUE(table.Bof());
  EXPECT_TRUE(table.Eof());
  // With no current record the number is -1, and fields read as null instead of failing.
  EXPECT_EQ(table.RecordNo(), -1);
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_TRUE(table.FieldByName("MEGNEV")->IsNull());
  EXPECT_EQ(table.Version(), "6.1.8/8.1.2");
}

TEST_F(TableComponent, EditingPostingCancellingDeleting) {
  CreateT(5);
  OpenDb();
  TVazTable table;
  table.SetName("Cikkek");
  Prepare(table, "MEGNEV");
  // An insert lands at its sorted place and stays current under another order.
  table.Insert();
  // This key sorts before Cikk(1), so First finds the new record once the order is CIKKSZ.
  table.FieldByName("CIKKSZ")->SetAsString("C00000");
  table.FieldByName("MEGNEV")->SetAsString("Őrült ügyes tű");
  table.Post();
  EXPECT_EQ(table.FieldByName("MEGNEV")->AsString(), "Őrült ügyes tű");
  // Changing the order keeps the current record, not the position.
  table.SetIndexName("CIKKSZ");
  EXPECT_EQ(table.FieldByName("MEGNEV")->AsString(), "Őrült ügyes tű");
  table.First();
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), "C00000");
  EXPECT_EQ(table.RecordCount(), 6);

  // Cancel restores an edit.
  table.Next();
  // Next has moved from C00000 to Cikk(1), the record that the cancel and delete steps below work
  // on.
  const std::string old_name = table.FieldByName("MEGNEV")->AsString();
  table.Edit();
  table.FieldByName("MEGNEV")->SetAsString("Más");
  table.Cancel();
  EXPECT_EQ(table.FieldByName("MEGNEV")->AsString(), old_name);
  // Reading the record again shows that the cancelled text did not reach the table either.
  table.Refresh();
  EXPECT_EQ(table.FieldByName("MEGNEV")->AsString(), old_name);

  // Delete moves to the next record.
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(1));
  table.Delete();
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(2));
  // Five records, one inserted and one deleted, leave five.
  EXPECT_EQ(table.RecordCount(), 5);

  // Cancelling an insert returns to the record before it.
  table.Insert();
  table.FieldByName("CIKKSZ")->SetAsString("C99999");
  table.Cancel();
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), Cikk(2));
  EXPECT_EQ(table.RecordCount(), 5);
}

TEST_F(TableComponent, ADuplicateKeyReachesOnPostErrorAndChangesNothing) {
  CreateT(3);
  OpenDb();
  TVazTable table;
  Prepare(table, "CIKKSZ");
  int errors = 0;
  table.OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction& action) {
    auto* engine_error = dynamic_cast<EVivedAZError*>(&e);
    // A failed ASSERT returns from this handler only, leaving action as it was passed in; the test
    // body goes on.
    ASSERT_NE(engine_error, nullptr);
    EXPECT_EQ(engine_error->VazError(), -25);
    ++errors;
    // With daAbort, Post ends in EAbort and not in the engine's own error.
    action = plat::dataset::daAbort;
  };
  table.Append();
  table.FieldByName("CIKKSZ")->SetAsString(Cikk(2));
  table.FieldByName("MEGNEV")->SetAsString("Kettes");
  EXPECT_THROW(table.Post(), plat::dataset::EAbort);
  EXPECT_EQ(errors, 1);
  // The refused post leaves the new record pending, so it is cancelled before the table is counted
  // and walked.
  table.Cancel();
  EXPECT_EQ(table.RecordCount(), 3);
  EXPECT_EQ(Column(table, "MEGNEV"), (std::vector<std::string>{Megnev(1, 3), Megnev(2, 3), Megnev(3, 3)}));
}

TEST_F(TableComponent, InsertRecordKeepsTheDrawnAutoInc) {
  CreateT(2);
  OpenDb();
  TVazTable table;
  Prepare(table);
  // None of these values is the ID, and the empty Variants must not clear the number drawn for it.
  // CreateT(2) used 1 and 2, so the new record gets 3.
  table.InsertRecord({Variant("C00100"), Variant("Uj"), Variant(1.5), Variant(), Variant()});
  table.Last();
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), "C00100");
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 3);
}

TEST_F(TableComponent, ASecondComponentSeesAPostedChangeAfterRefresh) {
  CreateT(3);
  OpenDb();
  TVazTable a, b;
  Prepare(a);
  // Both components are open before the change, so b has to take it in through Refresh and not by
  // opening later.
  Prepare(b);
  a.First();
  a.Edit();
  a.FieldByName("MEGNEV")->SetAsString("Átírt");
  a.Post();
  b.Refresh();
  b.First();
  EXPECT_EQ(b.FieldByName("MEGNEV")->AsString(), "Átírt");
}

TEST_F(TableComponent, IndexDefinitions) {
  CreateT();
  OpenDb();
  TVazTable table;
  table.SetDatabaseName("DB");
  table.SetTableName("T");
  std::vector<std::string> names;
  // The names can be read from a closed table, and reading them does not leave it open.
  table.GetIndexNames(names);
  EXPECT_FALSE(table.Active());
  ASSERT_GE(names.size(), 2u) << ::testing::PrintToString(names);
  auto& defs = table.IndexDefs();
  auto* primary = defs.Find("CIKKSZ");
  EXPECT_EQ(primary->Fields(), "CIKKSZ");
  EXPECT_EQ(primary->Options(), plat::dataset::ixPrimary | plat::dataset::ixUnique);
  auto* by_name = defs.Find("MEGNEV");
  EXPECT_EQ(by_name->Fields(), "MEGNEV");
  // No option bits: the index is neither primary nor unique, so equal names are allowed.
  EXPECT_EQ(by_name->Options(), 0u);
  std::string fields, desc;
  // The braces go and the fields are joined by semicolons. A field with a minus stands in both
  // results, so "{A},-{B}" gives "A;B" and, as descending, "B".
  SplitIndexDescription("{A},-{B}", fields, desc);
  EXPECT_EQ(fields, "A;B");
  EXPECT_EQ(desc, "B");
}

TEST_F(TableComponent, GotoCurrentFollowsAnotherComponent) {
  CreateT(10);
  OpenDb();
  TVazTable a, b;
  Prepare(a, "MEGNEV");
  Prepare(b);
  b.First();
  // Six steps from Cikk(1) reach Cikk(7). Component a finds the same record but keeps its own
  // MEGNEV order, which runs against the article numbers, so its Next gives Cikk(6).
  b.MoveBy(6);
  a.GotoCurrent(b);
  EXPECT_EQ(a.FieldByName("CIKKSZ")->AsString(), Cikk(7));
  a.Next();
  EXPECT_EQ(a.FieldByName("CIKKSZ")->AsString(), Cikk(6));
  TVazTable other;
  other.SetDatabaseName("DB");
  other.SetTableName("MASIK");
  // A record can only be followed within the same table; a component set to another one is
  // refused.
  EXPECT_THROW(a.GotoCurrent(other), EDatabaseError);
}

TEST_F(TableComponent, NamesOfTheTable) {
  OpenDb();
  TVazTable table;
  table.SetDatabaseName("DB");
  table.SetTableName("sub/Cikkek.vazt");
  // The short name drops the directory and the extension and is in upper case.
  EXPECT_EQ(table.ShortName(), "CIKKEK");
  table.SetTableName("Cikkek");
  // The file name keeps the case as given, and gains the database's directory and the extension.
  EXPECT_EQ(table.TableFileName(), temp.path() + "/Cikkek.vazt");
  // CreateT was not called, so the names are worked out without any table file.
  EXPECT_FALSE(table.Exists());
  table.SetTableName("");
  EXPECT_THROW(table.Open(), EDatabaseError);
}

}  // namespace
}  // namespace vaz::components::testing
