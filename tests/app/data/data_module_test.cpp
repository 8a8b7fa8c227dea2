// The data module on a new data directory: its settings, its 22 tables and
// data sources, and the events it binds.
#include "app/data/data_module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/data/table_schemas.h"
#include "tests/app/data/data_module_fixture.h"

namespace app::testing {
namespace {

using plat::dataset::TDataSource;

// Pins what a data module looks like, first as constructed and then on a real data directory. The
// first two tests build a bare module and compare its settings, tables, sources and events with
// lists written out by hand, so nothing is opened or created. The later tests go through the
// fixture, which makes a new directory for each test, points the module at it and opens the
// database before the tables. The schema list is the shared reference: the module's opening order
// has to follow it entry by entry, while the closing order is a list of its own.
TEST(DataModuleCreate, TakesTheCurrentDirectoryAndATenMillisecondLockWait) {
  TDataModule2 module;
  EXPECT_EQ(module.VazDatabase1->DatabaseName(), "VazDatabase1");
  // The location starts as the directory the process runs in, so code that wants another one has
  // to call SetLocation before opening, as MakeModule does in the fixture.
  EXPECT_EQ(module.VazDatabase1->Location(), std::filesystem::current_path().string());
  EXPECT_EQ(module.VazDatabase1->LockingTimeout(), 10);
  EXPECT_EQ(module.VazDatabase1->DatabaseType(), vaz::components::dbtDirectory);
  EXPECT_FALSE(module.VazDatabase1->Exclusive());
  EXPECT_FALSE(module.VazDatabase1->ReadOnly());
  EXPECT_EQ(module.VazDatabase1->IndexPageSize(), 4096);
  EXPECT_EQ(module.VazDatabase1->BlobBlockSize(), 512);
  EXPECT_FALSE(module.VazDatabase1->Connected());
  EXPECT_EQ(module.DataSource1->DataSet(), nullptr);
}

// Component, table, default index, data source; the source and index are
// those the windows rely on.
TEST(DataModuleCreate, EveryTableHasItsComponentIndexAndSource) {
  TDataModule2 module;
  struct Case {
    TVazTable* table;
    const char* component;
    const char* table_name;
    const char* index;
    TDataSource* source;
  } cases[] = {
      {module.tbl_T_Termek, "tbl_T_Termek", "T_Termek", "MEGNEV", module.dsr_T_Termek},
      {module.tbl_Config, "tbl_Config", "Config", "A", nullptr},
      {module.tbl_T_Term_Me, "tbl_T_Term_Me", "T_Term_Me", "MEEGYS", module.dsr_T_Term_Me},
      {module.tbl_T_Term_Tip, "tbl_T_Term_Tip", "T_Term_Tip", "TIP", module.dsr_T_Term_Tip},
      {module.tbl_Anyag_Alk, "tbl_Anyag_Alk", "Anyag_Alk", "CIKKSZ", module.dsr_Anyag_Alk},
      {module.tbl_T_Anyag_Tip, "tbl_T_Anyag_Tip", "Any_tip", "TIP", module.dsr_T_Anyag_Tip},
      {module.tbl_E_Onkolts, "tbl_E_Onkolts", "E_Onkolts", "AZON", module.dsr_E_Onkolts},
      {module.tbl_E_Onkolts_Tip, "tbl_E_Onkolts_Tip", "E_Onkolts_Tip", "TIP", module.dsr_E_Onkolts_Tip},
      {module.tbl_Jov_ossz, "tbl_Jov_ossz", "Jov_ossz", "AZON", module.dsr_Jov_ossz},
      {module.tbl_Jov_ossz_tip, "tbl_Jov_ossz_tip", "Jov_ossz_tip", "TIP", module.dsr_Jov_ossz_tip},
      {module.tbl_Kalk, "tbl_Kalk", "Kalk", "TCIKKSZ", module.dsr_Kalk},
      {module.tbl_Kalk_Anyag_Alk, "tbl_Kalk_Anyag_Alk", "Kalk_Anyag_alk", "TCIKKSZ", module.dsr_Kalk_Anyag_Alk},
      {module.tbl_Kalk_E_Onk, "tbl_Kalk_E_Onk", "Kalk_E_Onk", "TCIKKSZ", module.dsr_Kalk_E_Onk},
      {module.tbl_Kalk_Jov_ossz, "tbl_Kalk_Jov_ossz", "Kalk_Jov_ossz", "TCIKKSZ", module.dsr_Kalk_Jov_ossz},
      {module.tbl_Kalk_Anyag_Alk_tmp, "tbl_Kalk_Anyag_Alk_tmp", "Kalk_Anyag_alk_tmp", "",
       module.dsr_Kalk_Anyag_Alk_tmp},
      {module.tbl_Kalk_E_Onk_tmp, "tbl_Kalk_E_Onk_tmp", "Kalk_E_Onk_tmp", "", module.dsr_Kalk_E_Onk_tmp},
      {module.tbl_Kalk_Jov_ossz_tmp, "tbl_Kalk_Jov_ossz_tmp", "Kalk_Jov_ossz_tmp", "", module.dsr_Kalk_Jov_ossz_tmp},
      {module.tbl_AZ_tmp, "tbl_AZ_tmp", "AZ_tmp", "", nullptr},
      {module.tbl_HInaplo, "tbl_HInaplo", "Hinapl", "DAT", module.dsr_HInaplo},
      {module.tbl_Nevnap, "tbl_Nevnap", "Nevn", "DAT", module.dsr_Nevnap},
      {module.tbl_Stat_tmp, "tbl_Stat_tmp", "Stat_tmp", "SZOV", module.dsr_Stat_tmp},
      {module.tbl_M_naplo, "tbl_M_naplo", "M_naplo", "DAT", module.dsr_M_naplo},
  };
  // A table added to the module needs a row in the list above and a new count here; the loop
  // checks only the tables listed.
  ASSERT_EQ(std::size(cases), 22u);
  for (const Case& c : cases) {
    EXPECT_EQ(c.table->Name(), c.component);
    EXPECT_EQ(c.table->TableName(), c.table_name);
    EXPECT_EQ(c.table->IndexName(), c.index) << c.table_name;
    EXPECT_EQ(c.table->DatabaseName(), "VazDatabase1");
    // The lookup takes the table name, not the component name, and the two can differ: "Any_tip"
    // has to give tbl_T_Anyag_Tip, and "Hinapl" gives tbl_HInaplo.
    EXPECT_EQ(module.TableByName(c.table_name), c.table);
    // tbl_Config and tbl_AZ_tmp are listed with a null source, so there is no link to check for
    // them.
    if (c.source != nullptr) {
      EXPECT_EQ(c.source->DataSet(), c.table) << c.table_name;
    }
    // Exactly the 18 tables other than the four logs and work tables ask
    // their retry questions.
    const bool errors = c.table != module.tbl_HInaplo && c.table != module.tbl_Nevnap &&
                        c.table != module.tbl_Stat_tmp && c.table != module.tbl_M_naplo;
    // An event converts to true once a handler is bound. The three error events go together: a
    // table has all of them or none, so a handler bound to one of the four excepted tables fails
    // here just as a missing one does.
    EXPECT_EQ(static_cast<bool>(c.table->OnPostError), errors) << c.table_name;
    EXPECT_EQ(static_cast<bool>(c.table->OnEditError), errors) << c.table_name;
    EXPECT_EQ(static_cast<bool>(c.table->OnDeleteError), errors) << c.table_name;
  }
  // The opening order is the order of the table schemas.
  const auto order = module.TablesInOpeningOrder();
  // The sizes have to agree before the loop, which uses the index of one list to read the other.
  ASSERT_EQ(order.size(), TableSchemas().size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i]->TableName(), TableSchemas()[i].Name);
  // Closing is not the reverse of opening. It follows the opening order except for AZ_tmp, which
  // closes 18th, before Hinapl and Nevn, but opens 20th, after them.
  const char* closing[] = {"Config",         "T_Termek",          "T_Term_Me",          "T_Term_Tip",
                           "Anyag_Alk",      "Any_tip",           "E_Onkolts",          "E_Onkolts_Tip",
                           "Jov_ossz",       "Jov_ossz_tip",      "Kalk",               "Kalk_Anyag_alk",
                           "Kalk_E_Onk",     "Kalk_Jov_ossz",     "Kalk_Anyag_alk_tmp", "Kalk_E_Onk_tmp",
                           "Kalk_Jov_ossz_tmp", "AZ_tmp",         "Hinapl",             "Nevn",
                           "M_naplo",        "Stat_tmp"};
  ASSERT_EQ(module.TablesInClosingOrder().size(), std::size(closing));
  for (size_t i = 0; i < std::size(closing); ++i)
    EXPECT_EQ(module.TablesInClosingOrder()[i]->TableName(), closing[i]);
}

// Adds nothing to the fixture; it only gives the tests below a suite name of their own.
class DataModule : public DataModuleTest {};

TEST_F(DataModule, OpensAndClosesTheTwentyTwoTables) {
  TDataModule2& module = OpenModule();
  for (TVazTable* table : module.TablesInOpeningOrder()) EXPECT_TRUE(table->Active()) << table->TableName();
  // The test adds no rows, so this one must have come with the new directory. FindKey searches on
  // the table's default index, here DAT, whose keys are written as month and day with a dot after
  // each.
  EXPECT_TRUE(module.tbl_Nevnap->FindKey({plat::dataset::Variant(std::string("05.17."))}));
  EXPECT_FALSE(module.tbl_Nevnap->FieldByName("NEV")->AsString().empty());
  // CloseAll has to end the connection as well as close the tables. TearDown relies on this: it
  // calls CloseAll again only if the database is still connected.
  module.CloseAll();
  for (TVazTable* table : module.TablesInOpeningOrder()) EXPECT_FALSE(table->Active()) << table->TableName();
  EXPECT_FALSE(module.VazDatabase1->Connected());
}

// Ending through the exit command: the module goes with its tables open.
TEST_F(DataModule, GoesWithItsTablesOpen) {
  OpenModule();
  // Posted but followed by no explicit close or commit, so the row tells whether destroying the
  // module loses data.
  AddRows(*module_->tbl_Config, "A", {"A1"});
  // Destroys the module directly. CloseModule would call CloseAll first while the database is
  // connected, and the case tested here would never arise.
  module_.reset();
  // A new module on the same directory, so the row found below can only have been read back from
  // the files.
  TDataModule2& again = OpenModule();
  EXPECT_TRUE(again.tbl_Config->FindKey({plat::dataset::Variant(std::string("A1"))}));
}

}  // namespace
}  // namespace app::testing
