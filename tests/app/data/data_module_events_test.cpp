// The data module's shared events on a new data directory: the delete
// confirmation, the count writers, the keepers of the old key, the scroll
// hooks, the master link of the line tables and the count helper.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/data/data_module.h"
#include "app/data/record_count.h"
#include "app/data/table_schemas.h"
#include "platform/ui/form.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/test_hooks.h"
#include "tests/app/data/data_module_fixture.h"

namespace app::testing {
namespace {

using plat::dataset::Variant;
using plat::ui::IDNO;
using plat::ui::IDYES;
using plat::ui::TScriptedMessages;

class DataModuleEvents : public DataModuleTest {
 protected:
  // Deletes the current record the way a window does: through the
  // dispatcher, which drops a silent abort.
  static void DeleteCurrent(TVazTable& table) {
    plat::ui::Application->Dispatch(nullptr, [&table] { table.Delete(); });
  }
  static std::string FirstField(TVazTable& table) {
    return std::string(FindTableSchema(table.TableName())->Fields[0].Name);
  }
  TScriptedMessages messages_;
};

// Seven tables ask before a record goes; No keeps it, Yes deletes it. The
// others delete without asking.
TEST_F(DataModuleEvents, DeleteConfirmationOnTheMasterAndListTables) {
  TDataModule2& module = OpenModule();
  const std::set<TVazTable*> asking = {module.tbl_T_Termek,   module.tbl_T_Term_Me,     module.tbl_T_Term_Tip,
                                       module.tbl_Anyag_Alk,  module.tbl_T_Anyag_Tip,   module.tbl_E_Onkolts_Tip,
                                       module.tbl_Jov_ossz_tip};
  for (TVazTable* table : module.TablesInOpeningOrder()) {
    if (table == module.tbl_Nevnap) continue;  // read only by the program
    AddRows(*table, FirstField(*table), {"1", "2"});
    const bool asks = asking.count(table) != 0;
    messages_.Clear();
    messages_.Answer(IDNO);
    DeleteCurrent(*table);
    if (asks) {
      ASSERT_EQ(messages_.Log().size(), 1u) << table->TableName();
      EXPECT_EQ(messages_.Last().Text, u"Biztosan törölhető ?");
      EXPECT_EQ(messages_.Last().Caption, u"Figyelem:");
      EXPECT_EQ(TableRecordCount(*table), 2) << table->TableName();
      messages_.Answer(IDYES);
      DeleteCurrent(*table);
    } else {
      EXPECT_TRUE(messages_.Log().empty()) << table->TableName();
    }
    // (The line tables show only the lines of the current calculation.)
    EXPECT_EQ(TableRecordCount(*table), 1) << table->TableName();
    EXPECT_EQ(table->State(), plat::dataset::dsBrowse);
  }
}

// After a post or delete on a list table, and after a delete on T_Termek
// or Anyag_Alk, the count goes into its window's label.
TEST_F(DataModuleEvents, CountWritersFillTheLabelsOfTheirWindows) {
  TDataModule2& module = OpenModule();
  plat::ui::TForm host;
  std::map<TVazTable*, plat::ui::TLabel*> labels;
  plat::ui::TLabel** targets[] = {&module.CountLabels.Form4,  &module.CountLabels.Form5,  &module.CountLabels.Form7,
                                &module.CountLabels.Form13, &module.CountLabels.Form15, &module.CountLabels.Form9,
                                &module.CountLabels.Form11};
  TVazTable* tables[] = {module.tbl_T_Term_Tip,    module.tbl_T_Term_Me,    module.tbl_T_Anyag_Tip,
                         module.tbl_E_Onkolts_Tip, module.tbl_Jov_ossz_tip, module.tbl_T_Termek,
                         module.tbl_Anyag_Alk};
  for (size_t i = 0; i < std::size(targets); ++i) {
    *targets[i] = new plat::ui::TLabel(&host);
    (*targets[i])->SetCaption(u"-");
    labels[tables[i]] = *targets[i];
  }
  for (TVazTable* table : tables) {
    const bool list = table != module.tbl_T_Termek && table != module.tbl_Anyag_Alk;
    AddRows(*table, FirstField(*table), {"a", "b", "c"});
    EXPECT_EQ(labels[table]->Caption(), list ? u"3" : u"-") << table->TableName();
    messages_.Answer(IDNO);
    DeleteCurrent(*table);
    EXPECT_EQ(labels[table]->Caption(), list ? u"3" : u"-") << table->TableName();
    messages_.Answer(IDYES);
    DeleteCurrent(*table);
    EXPECT_EQ(labels[table]->Caption(), u"2") << table->TableName();
  }
  // Another table's events write nothing.
  AddRows(*module.tbl_E_Onkolts, "AZON", {"x"});
  for (TVazTable* table : tables) EXPECT_EQ(labels[table]->Caption(), u"2");
}

TEST_F(DataModuleEvents, EditingKeepsTheOldKeyAndName) {
  TDataModule2& module = OpenModule();
  struct Case {
    TVazTable* table;
    std::string* key;
    std::string* name;
  } cases[] = {{module.tbl_T_Termek, &module.v_tcikksz, &module.v_tmegnev},
               {module.tbl_Anyag_Alk, &module.v_acikksz, &module.v_amegnev}};
  for (const Case& c : cases) {
    c.table->Append();
    c.table->FieldByName("CIKKSZ")->SetAsString("K-1");
    c.table->FieldByName("MEGNEV")->SetAsString("Régi név");
    c.table->Post();
    EXPECT_EQ(*c.key, "");
    c.table->Edit();
    c.table->FieldByName("CIKKSZ")->SetAsString("K-2");
    c.table->FieldByName("MEGNEV")->SetAsString("Új név");
    EXPECT_EQ(*c.key, "K-1");
    EXPECT_EQ(*c.name, "Régi név");
    c.table->Post();
    // They stay until the next edit begins.
    EXPECT_EQ(*c.key, "K-1");
    c.table->Edit();
    EXPECT_EQ(*c.key, "K-2");
    EXPECT_EQ(*c.name, "Új név");
    c.table->Cancel();
  }
}

TEST_F(DataModuleEvents, ScrollHandlersRunTheHooksOfTheWindows) {
  TDataModule2& module = OpenModule();
  std::map<std::string, int> runs;
  struct Case {
    TVazTable* table;
    std::vector<TDataModule2::TScrollHook>* hooks;
  } cases[] = {{module.tbl_Anyag_Alk, &module.AnyagAlkScrollHooks},
               {module.tbl_E_Onkolts, &module.EOnkoltsScrollHooks},
               {module.tbl_Jov_ossz, &module.JovOsszScrollHooks},
               {module.tbl_Kalk, &module.KalkScrollHooks}};
  for (const Case& c : cases) {
    AddRows(*c.table, FirstField(*c.table), {"1", "2"});
    c.hooks->push_back([&runs](plat::dataset::TDataSet* d) { ++runs[d->Name() + " first"]; });
    c.hooks->push_back([&runs](plat::dataset::TDataSet* d) { ++runs[d->Name() + " second"]; });
    c.table->First();
    c.table->Next();
    EXPECT_EQ(runs[c.table->Name() + " first"], 2);
    EXPECT_EQ(runs[c.table->Name() + " second"], 2);
  }
  EXPECT_EQ(runs.size(), 8u);
}

// The three line tables show the lines of the current calculation.
TEST_F(DataModuleEvents, LineTablesFollowTheCurrentCalculation) {
  TDataModule2& module = OpenModule();
  AddRows(*module.tbl_Kalk, "TCIKKSZ", {"A", "B", "C"});
  for (TVazTable* lines : {module.tbl_Kalk_Anyag_Alk, module.tbl_Kalk_E_Onk, module.tbl_Kalk_Jov_ossz}) {
    AddRows(*lines, "T_CIKKSZ", {"A", "B", "A"});
    EXPECT_EQ(TableRecordCount(*lines), 3);
  }
  const std::pair<const char*, int> expected[] = {{"A", 2}, {"B", 1}, {"C", 0}, {"A", 2}};
  for (const auto& [key, count] : expected) {
    ASSERT_TRUE(module.tbl_Kalk->FindKey({Variant(std::string(key))}));
    for (TVazTable* lines : {module.tbl_Kalk_Anyag_Alk, module.tbl_Kalk_E_Onk, module.tbl_Kalk_Jov_ossz}) {
      EXPECT_EQ(lines->RecordCount(), count) << key << " " << lines->TableName();
      EXPECT_EQ(VisibleRecordCount(*lines), count);
      if (count > 0) {
        EXPECT_EQ(lines->FieldByName("T_CIKKSZ")->AsString(), key);
      }
    }
  }
  // Closed and opened again, a line table still follows.
  module.tbl_Kalk_E_Onk->Close();
  module.tbl_Kalk_E_Onk->Open();
  EXPECT_EQ(module.tbl_Kalk_E_Onk->RecordCount(), 2);
}

// The count of a second cursor: the table's own record and events stay.
TEST_F(DataModuleEvents, CountingOnASecondCursorLeavesTheSharedRecord) {
  TDataModule2& module = OpenModule();
  AddRows(*module.tbl_Anyag_Alk, "CIKKSZ", {"1", "2", "3", "4", "5"});
  ASSERT_TRUE(module.tbl_Anyag_Alk->FindKey({Variant(std::string("3"))}));
  int scrolls = 0;
  module.AnyagAlkScrollHooks.push_back([&scrolls](plat::dataset::TDataSet*) { ++scrolls; });
  EXPECT_EQ(CountOnSecondCursor(*module.tbl_Anyag_Alk), 5);
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(module.tbl_Anyag_Alk->FieldByName("CIKKSZ")->AsString(), "3");
  EXPECT_EQ(VisibleRecordCount(*module.tbl_Anyag_Alk), 5);
  EXPECT_TRUE(HasVisibleRecords(*module.tbl_Anyag_Alk));
  EXPECT_FALSE(HasVisibleRecords(*module.tbl_E_Onkolts));
  EXPECT_EQ(CountOnSecondCursor(*module.tbl_E_Onkolts), 0);
}

}  // namespace
}  // namespace app::testing
