/*
 * Checks two ways in which a database describes its own tables. A managed one keeps sys_UserTables
 * and sys_UserColumns as relations 1 and 2 and updates them as tables are added, renamed, deleted
 * or removed; an unmanaged one builds temporary information tables when they are asked for by
 * name. Each fixture creates and opens the database Db in its constructor. The tests then change
 * tables through the catalog and compare the resulting rows as text, fields parted by bars, with
 * the row order being part of the comparison.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/foundation/key_defs.h"
#include "engine/foundation/named_defs.h"
#include "engine/storage/base_table.h"
#include "tests/engine/catalog/session_fixture.h"

namespace vaz::testing_support {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(TVazCatalog& catalog) {
  std::vector<std::u16string> names;
  catalog.GetTableNames(names);
  std::vector<std::string> result;
  for (const auto& name : names) result.push_back(Utf16ToUtf8(name));
  return result;
}

// The rows of a managed catalog table without the file-name column, which
// holds a path of the temporary directory.
std::vector<std::string> WithoutSecondColumn(std::vector<std::string> rows) {
  // "Items|/t/Items.vazt|" becomes "Items|": the bars are at 5 and 19, and the 14 characters from
  // the first bar up to the second are erased, so the second bar stays. A row without a bar would
  // make erase throw.
  for (std::string& row : rows) {
    const size_t first = row.find('|');
    const size_t second = row.find('|', first + 1);
    row.erase(first, second - first);
  }
  return rows;
}

class ManagedCatalog : public LocalSessionTest {
 protected:
  // EXPECT is used because ASSERT cannot return from a constructor; if a step fails here, the
  // failure is recorded and the test body still runs.
  ManagedCatalog() : session_(NewSession()) {
    EXPECT_EQ(session_.CreateDatabase(dbtDbDirectory, Path("Db"), tmlManaged, temNone, u""), 0);
    EXPECT_EQ(Open(session_, Path("Db")), 0) << LastErrorText(session_);
  }
  // Asked from the session on each call, so that no reference to a catalog is kept across closing
  // and reopening the database.
  TVazCatalog& catalog() { return *session_.Catalog(); }

  TVazLocalSession& session_;
};

TEST_F(ManagedCatalog, TheCatalogTablesComeFirstAndListTheAddedTables) {
  EXPECT_EQ(catalog().DbManagementLevel(), tmlManaged);
  ASSERT_NE(catalog().GetRelation(1), nullptr);
  ASSERT_NE(catalog().GetRelation(2), nullptr);
  EXPECT_EQ(catalog().GetRelation(1)->StdName(), u"sys_UserTables");
  EXPECT_EQ(catalog().GetRelation(2)->StdName(), u"sys_UserColumns");

  ASSERT_EQ(CreateTable(session_, u"Items", 1), 0) << LastErrorText(session_);
  // Stray is created but not added. Creating a table does not list it, AddTable does, and that
  // difference decides below which tables come back on reopening.
  ASSERT_EQ(CreateTable(session_, u"Stray"), 0);
  const TVazRltnIdx items = catalog().AddTable(u"Items", u"", 15, false);
  // Indexes 1 and 2 belong to the catalog tables, so the first added table gets 3.
  ASSERT_EQ(items, 3) << LastErrorText(session_);
  const std::vector<std::string> tables = Rows(session_, 1);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(WithoutSecondColumn(tables), (std::vector<std::string>{"Items|"}));
  EXPECT_NE(tables[0].find("Items.vazt"), std::string::npos) << tables[0];
  EXPECT_EQ(Rows(session_, 2), (std::vector<std::string>{"Items|Id|16|0|||", "Items|Name|18|0|||",
                                                        "Items|Extra1|16|0|||"}));
  EXPECT_TRUE(catalog().IsRegisteredTable(u"ITEMS"));
  // Adding it again lists nothing twice.
  EXPECT_EQ(catalog().RegisterTable(*dynamic_cast<TVazBaseTable*>(catalog().GetRelation(items))), 0);
  EXPECT_EQ(Rows(session_, 1).size(), 1u);

  // A system file opens but is not listed.
  TVazColumnDefs defs;
  defs.Add(u"Id", TVazDataType::GetDataType(ctLongInt, false, 5), 0);
  ASSERT_EQ(catalog().CreateTable(u"sys_x", u"", temNone, u"", 5, 100, defs, nullptr, nullptr, nullptr, nullptr,
                                  rfmAll, nullptr),
            0)
      << LastErrorText(session_);
  EXPECT_GT(catalog().AddTable(u"sys_x.dat", u"", 15, false), 0) << LastErrorText(session_);
  EXPECT_FALSE(catalog().IsRegisteredTable(u"sys_x"));
  EXPECT_EQ(Names(catalog()), (std::vector<std::string>{"Items"}));

  // Reopened, the listed tables open with the catalog, the stray one not.
  session_.CloseDb();
  ASSERT_EQ(Open(session_, Path("Db")), 0) << LastErrorText(session_);
  // The count of 3 is made up of the two catalog tables and Items, so neither Stray nor sys_x came
  // back; FindRltnIdx answers 0 for a table that is not open.
  EXPECT_EQ(catalog().FindRltnIdx(u"Items"), 3);
  EXPECT_EQ(catalog().FindRltnIdx(u"Stray"), 0);
  EXPECT_EQ(catalog().RelationCount(), 3);
}

TEST_F(ManagedCatalog, RenamingAndDeletingKeepTheRowsInStep) {
  ASSERT_EQ(CreateTable(session_, u"Items", 1), 0);
  ASSERT_GT(catalog().AddTable(u"Items", u"", 15, false), 0);
  // The table is renamed while it is listed, so its table row and its three column rows have to
  // change together; a row left under Items would show in the comparisons below.
  ASSERT_EQ(catalog().RenameTable(u"Items", u"Goods", u""), 0) << LastErrorText(session_);
  EXPECT_EQ(WithoutSecondColumn(Rows(session_, 1)), (std::vector<std::string>{"Goods|"}));
  EXPECT_EQ(Rows(session_, 2), (std::vector<std::string>{"Goods|Id|16|0|||", "Goods|Name|18|0|||",
                                                        "Goods|Extra1|16|0|||"}));
  EXPECT_EQ(Names(catalog()), (std::vector<std::string>{"Goods"}));

  // Registered as "Goods", deleted as "goods": the rows go with the files.
  ASSERT_EQ(catalog().DeleteTable(u"goods", u"", rfmAll, {}), 0) << LastErrorText(session_);
  EXPECT_TRUE(Rows(session_, 1).empty());
  EXPECT_TRUE(Rows(session_, 2).empty());
  EXPECT_FALSE(fs::exists(dir_.File("Db/Goods.vazt")));
  EXPECT_TRUE(Names(catalog()).empty());

  // Unregistering compares by collation as well.
  ASSERT_EQ(CreateTable(session_, u"Items"), 0);
  ASSERT_GT(catalog().AddTable(u"Items", u"", 15, false), 0);
  // RemoveTable takes the table out of the catalog but keeps its file, unlike DeleteTable above,
  // which removes both the rows and the file.
  EXPECT_EQ(catalog().RemoveTable(u"ITEMS"), 0);
  EXPECT_TRUE(Rows(session_, 1).empty());
  EXPECT_TRUE(Rows(session_, 2).empty());
  EXPECT_TRUE(fs::exists(dir_.File("Db/Items.vazt")));
}

TEST_F(ManagedCatalog, NamesOutsideTheCodePageAreKept) {
  // The name is read back in three ways, from the table row, the column rows and GetTableNames,
  // and the Ω has to survive in each of them.
  ASSERT_EQ(CreateTable(session_, u"Ωmega"), 0) << LastErrorText(session_);
  ASSERT_GT(catalog().AddTable(u"Ωmega", u"", 15, false), 0) << LastErrorText(session_);
  EXPECT_EQ(WithoutSecondColumn(Rows(session_, 1)), (std::vector<std::string>{"Ωmega|"}));
  EXPECT_EQ(Rows(session_, 2), (std::vector<std::string>{"Ωmega|Id|16|0|||", "Ωmega|Name|18|0|||"}));
  EXPECT_EQ(Names(catalog()), (std::vector<std::string>{"Ωmega"}));
}

TEST_F(ManagedCatalog, AChangeClosesTheOpenInformationTables) {
  // Information tables are not built for a managed database by name.
  EXPECT_EQ(catalog().TryOpenTable(u"sys_UserIndexes", u"", 15, false, false), -37);
  const TVazRltnIdx info = catalog().OpenUserIndexesTable();
  ASSERT_GT(info, 0) << LastErrorText(session_);
  ASSERT_EQ(CreateTable(session_, u"Items"), 0);
  ASSERT_GT(catalog().AddTable(u"Items", u"", 15, false), 0);
  // A freed index may be taken by a later table, so nullptr is not the only good answer: the slot
  // is either empty or holds a relation that is not temporary.
  EXPECT_EQ(catalog().GetRelation(info) != nullptr && catalog().GetRelation(info)->Temporary, false);
}

// ---- information tables of an unmanaged database --------------------------------------------

class InformationTables : public LocalSessionTest {
 protected:
  // The management level is what matters here: with tmlUnmanaged, TryOpenTable builds an
  // information table such as sys_UserIndexes by name, which the managed catalog above answers
  // with -37.
  InformationTables() : session_(NewSession()) {
    EXPECT_EQ(session_.CreateDatabase(dbtDbDirectory, Path("Db"), tmlUnmanaged, temNone, u""), 0);
    EXPECT_EQ(Open(session_, Path("Db")), 0) << LastErrorText(session_);
  }
  TVazCatalog& catalog() { return *session_.Catalog(); }
  TVazBaseTable* Table(TVazRltnIdx idx) { return dynamic_cast<TVazBaseTable*>(catalog().GetRelation(idx)); }

  TVazLocalSession& session_;
};

TEST_F(InformationTables, UserIndexesListsEveryTableAndClosesWhatItOpened) {
  ASSERT_EQ(CreateTable(session_, u"Items"), 0);
  ASSERT_EQ(CreateTable(session_, u"Orders"), 0);
  TVazColumnDefs words;
  words.Add(u"WORD", TVazDataType::GetStringType(ctWideString, false, 40, u"VivedAZ", 6), 0);
  ASSERT_EQ(catalog().CreateTable(u"Words", u"", temNone, u"", 6, 1000, words, nullptr, nullptr, nullptr, nullptr,
                                  rfmAll, nullptr),
            0);
  const TVazRltnIdx items = catalog().TryOpenTable(u"Items", u"", 15, true, false);
  const TVazRltnIdx orders = catalog().TryOpenTable(u"Orders", u"", 15, true, false);
  const TVazRltnIdx dictionary = catalog().TryOpenTable(u"Words", u"", 15, true, false);
  ASSERT_GT(items, 0);
  ASSERT_GT(orders, 0);
  ASSERT_GT(dictionary, 0);
  ASSERT_EQ(Table(dictionary)->CreateUserIndex(u"ByWord", u"WORD", false, 1000, nullptr), 0)
      << LastErrorText(session_);
  ASSERT_EQ(Table(items)->CreateUserIndex(u"ByName", u"Name", false, 1000, nullptr), 0) << LastErrorText(session_);
  // The minus asks for descending order and true for a unique index; they come back as the final 2
  // in "Orders|ById|Id|1|2" and as True in "Orders|ById|1|True".
  ASSERT_EQ(Table(orders)->CreateUserIndex(u"ById", u"-Id", true, 1000, nullptr), 0) << LastErrorText(session_);
  ASSERT_EQ(Table(items)->CreateFullTextIndex(u"Text", u"Name", u"Words", u"", nullptr, nullptr), 0)
      << LastErrorText(session_);
  // Only the full-text index's table stays open.
  ASSERT_EQ(catalog().TryCloseRelation(orders, true, true), 0);

  const TVazRltnIdx info = catalog().TryOpenTable(u"sys_UserIndexes", u"", 15, false, false);
  ASSERT_GT(info, 0) << LastErrorText(session_);
  EXPECT_TRUE(catalog().GetRelation(info)->Temporary);
  // The rows are ordered by table name, not by creation: ByWord was made first but comes last. The
  // third field tells the full-text index, 3, from the ordinary ones, 1.
  EXPECT_EQ(Rows(session_, info), (std::vector<std::string>{"Items|ByName|1|False", "Items|Text|3|False",
                                                           "Orders|ById|1|True", "Words|ByWord|1|False"}));
  // Orders was opened for the listing and closed again.
  EXPECT_EQ(catalog().FindRltnIdx(u"Orders"), 0);

  // Information tables are found without regard to case. In the rows below, the last field is 1
  // for an ascending column, 2 for a descending one and 0 for the column of the full-text index.
  const TVazRltnIdx columns = catalog().TryOpenTable(u"sys_userindexcolumns", u"", 15, false, false);
  ASSERT_GT(columns, 0) << LastErrorText(session_);
  EXPECT_EQ(Rows(session_, columns), (std::vector<std::string>{"Items|ByName|Name|1|1", "Items|Text|Name|1|0",
                                                              "Orders|ById|Id|1|2", "Words|ByWord|WORD|1|1"}));

  // Not an information table, and nothing of that name.
  EXPECT_EQ(catalog().TryOpenTable(u"sys_Other", u"", 15, false, false), -37);
  catalog().CloseInformationTables();
  EXPECT_EQ(catalog().GetRelation(info), nullptr);
  EXPECT_EQ(catalog().GetRelation(columns), nullptr);
}

TEST_F(InformationTables, UserColumnsDescribesTypesCalculationsAndSpecifications) {
  TVazColumnDefs defs;
  defs.Add(u"Id", TVazDataType::GetDataType(ctLongInt, false, 6), 0);
  defs.Add(u"Name", TVazDataType::GetStringType(ctWideString, true, 30, u"VivedAZ", 6), kColNullable);
  defs.Add(u"Price", TVazDataType::GetFloatType(ctFloat, false, 2, 6), 0);
  defs.Add(u"Kind", TVazDataType::GetEnumType(false, false, u"Small,Large", u',', u'"', 6), 0);
  // Add returns the column's number, which is needed to reach the definition again and attach the
  // calculation before the table is created.
  const int32_t twice = defs.Add(u"Twice", TVazDataType::GetDataType(ctLongInt, false, 6), kColCalcOnWrite);
  defs.GetColumnDef(twice)->SetCalculation(new testsupport::StubCalculation(tesVivedSQL, u"Id * 2"));
  ASSERT_EQ(catalog().CreateTable(u"Items", u"", temNone, u"", 6, 1000, defs, nullptr, nullptr, nullptr, nullptr,
                                  rfmAll, nullptr),
            0)
      << LastErrorText(session_);

  const TVazRltnIdx info = catalog().TryOpenTable(u"sys_UserColumns", u"", 15, false, false);
  ASSERT_GT(info, 0) << LastErrorText(session_);
  // The sixth field holds 30, the length, for the string Name and 2, the decimals, for the float
  // Price. A null value is printed as such, while the last field of Name is an empty text, so its
  // row ends with a bar.
  EXPECT_EQ(Rows(session_, info), (std::vector<std::string>{
                                      "Items|Id|1|16|False|<null>|<null>|<null>|<null>",
                                      "Items|Name|2|18|True|30|<null>|<null>|",
                                      "Items|Price|3|3|False|2|<null>|<null>|<null>",
                                      "Items|Kind|4|8|False|<null>|<null>|<null>|Small,Large",
                                      "Items|Twice|5|16|False|<null>|4|Id * 2|<null>",
                                  }));
}

TEST_F(InformationTables, KeysChecksAndForeignKeysAreListed) {
  TVazColumnDefs parent_columns;
  parent_columns.Add(u"Code", TVazDataType::GetDataType(ctLongInt, false, 6), 0);
  TVazNamedDefs primary;
  // The key, the check and the foreign key are given empty names; the catalog then names them
  // sys_Primary, Check1 and FK1, as the rows below show.
  primary.Add(new TVazCandidateKeyDef(u"", u"Code", true));
  ASSERT_EQ(catalog().CreateTable(u"Parent", u"", temNone, u"", 6, 1000, parent_columns, &primary, nullptr, nullptr,
                                  nullptr, rfmAll, nullptr),
            0)
      << LastErrorText(session_);
  ASSERT_GT(catalog().TryOpenTable(u"Parent", u"", 15, true, false), 0);
  TVazColumnDefs child_columns;
  // The record id column forms a key of its own: it appears among the key columns as sys_Inr,
  // though the table constraints have no row for it.
  child_columns.Add(new TVazRecordIdColumnDef(u"Nr", TVazDataType::GetDataType(ctRecordId, false, 6), 0, u""));
  child_columns.Add(u"ParentCode", TVazDataType::GetDataType(ctLongInt, false, 6), 0);
  TVazNamedDefs checks;
  checks.Add(new TVazCheckDef(u"", new testsupport::StubCondition(tesVivedSQL, u"ParentCode > 0")));
  TVazNamedDefs rules;
  rules.Add(TVazForeignKeyDef::CreateStr(u"", u"ParentCode", u"Parent", u"Code", traCascade, traNone));
  ASSERT_EQ(catalog().CreateTable(u"Child", u"", temNone, u"", 6, 1000, child_columns, nullptr, &checks, &rules,
                                  nullptr, rfmAll, nullptr),
            0)
      << LastErrorText(session_);

  auto rows = [&](const char16_t* name) {
    const TVazRltnIdx idx = catalog().TryOpenTable(name, u"", 15, false, false);
    EXPECT_GT(idx, 0) << LastErrorText(session_);
    return Rows(session_, idx);
  };
  EXPECT_EQ(rows(u"sys_UserTableConstraints"),
            (std::vector<std::string>{"Check1|Child|4", "FK1|Child|3", "sys_Primary|Parent|1"}));
  EXPECT_EQ(rows(u"sys_UserKeyColumns"),
            (std::vector<std::string>{"Child|sys_Inr|Nr|1", "Parent|sys_Primary|Code|1"}));
  EXPECT_EQ(rows(u"sys_UserCheckConstraints"), (std::vector<std::string>{"Child|Check1|ParentCode > 0"}));
  // The rule was declared against the column Code, but the row names the parent's key,
  // sys_Primary, which covers that column.
  EXPECT_EQ(rows(u"sys_UserReferentialConstraints"),
            (std::vector<std::string>{"Child|FK1|Parent|sys_Primary|2|1"}));
  const std::vector<std::string> tables = rows(u"sys_UserTables");
  ASSERT_EQ(tables.size(), 2u);
  // "Child|" is 6 characters long, so this compares the name and its bar. The path that follows
  // depends on the temporary directory, so the next check looks just for its end and the closing
  // bar.
  EXPECT_EQ(tables[0].substr(0, 6), "Child|");
  EXPECT_NE(tables[0].find("Child.vazt|"), std::string::npos) << tables[0];
}

}  // namespace
}  // namespace vaz::testing_support
