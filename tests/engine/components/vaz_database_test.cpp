// The database component: connecting, the list of database components and
// the operations on a connected database.
#include "engine/components/vaz_database.h"

#include "engine/components/component_errors.h"
#include "engine/components/result_codes.h"
#include "tests/engine/components/component_fixture.h"

namespace vaz::components::testing {
namespace {

using plat::dataset::EDatabaseError;

// Drives TVazDatabase through its public members on the fixture's temporary directory. Tests that
// need tables make them first, with CreateT or direct engine calls, and then connect; others
// connect to the bare directory or to a path that does not exist. Misuse of the component, such as
// a duplicate name or a change while connected, is expected as EDatabaseError, and a missing
// location or table as EVivedAZError.
class DatabaseComponent : public ComponentTest {};

TEST_F(DatabaseComponent, ConnectsAndDisconnects) {
  CreateT();
  TVazDatabase db;
  db.SetName("Adatbazis");
  // No database name was set, so the component's own name is returned.
  EXPECT_EQ(db.DatabaseName(), "Adatbazis");
  db.SetLocation(temp.path());
  db.SetLockingTimeout(10);
  int before = 0, after = 0;
  db.BeforeConnect = [&](auto*) { ++before; };
  db.AfterConnect = [&](auto*) { ++after; };
  db.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_GT(db.Handle(), 0);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(db.DatabaseType(), dbtDirectory);
  EXPECT_FALSE(db.InTransaction());
  db.StartTransaction();
  EXPECT_TRUE(db.InTransaction());
  db.Rollback();
  // This table is left open, so Close must cope with an outstanding table handle.
  EXPECT_GT(db.OpenTable("T", "", false, kAllAccessRights, tfmDefault), 0);
  db.Close();
  EXPECT_EQ(db.Handle(), 0);
  EXPECT_THROW(db.StartTransaction(), EDatabaseError);
}

// The clash is found on opening and not on naming: the three components take their names while
// none is connected.
TEST_F(DatabaseComponent, ADuplicateNameIsRefusedBeforeASessionIsMade) {
  TVazDatabase first, second, third;
  first.SetDatabaseName("DB");
  first.SetLocation(temp.path());
  second.SetName("Masodik");
  second.SetDatabaseName("DB");
  second.SetLocation(temp.path());
  third.SetDatabaseName("db");
  third.SetLocation(temp.path());
  first.Open();
  try {
    second.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    // The message quotes the component's name, Masodik, and not the contested database name DB.
    EXPECT_EQ(e.Message(), "Duplicate database name: \"Masodik\"");
  }
  EXPECT_EQ(second.Handle(), 0);
  // Names that differ in case only both connect.
  third.Open();
  EXPECT_TRUE(third.Connected());
  // A lookup by name without regard to case now finds two.
  EXPECT_THROW(FindDatabaseByName("Db"), EDatabaseError);
  // An unknown name gives -1, while an ambiguous one throws.
  EXPECT_EQ(FindDatabaseByName("x"), -1);
}

TEST_F(DatabaseComponent, AMissingLocationLeavesNoSession) {
  TVazDatabase db;
  const std::string location = temp.path() + "/nowhere/Db.xyz";
  db.SetLocation(location);
  try {
    db.Open();
    FAIL();
  } catch (const EVivedAZError& e) {
    EXPECT_EQ(e.VazError(), -58);
    // The text is fetched from the engine, so the test does not depend on its wording; comparing
    // just the start of the message lets more text follow.
    std::u16string text;
    GetEngineErrorMsg(-58, text, 255);
    const std::string expected = "Opening database \"" + location + "\": " + plat::dataset::Utf16ToUtf8(text);
    EXPECT_EQ(e.Message().substr(0, expected.size()), expected);
  }
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.Handle(), 0);
  EXPECT_FALSE(db.ReadOnly());
}

TEST_F(DatabaseComponent, OptionsWhileConnected) {
  TVazDatabase db;
  db.SetLocation(temp.path());
  db.Open();
  EXPECT_THROW(db.SetLocation("/elsewhere"), EDatabaseError);
  EXPECT_THROW(db.SetPrivateDir("/elsewhere"), EDatabaseError);
  EXPECT_THROW(db.SetDatabaseName("X"), EDatabaseError);
  EXPECT_EQ(db.Location(), temp.path());
  // Unlike the three setters above, this one is not refused but closes the connection, even for
  // the value false, so the test must open again.
  db.SetReadOnly(false);
  EXPECT_FALSE(db.Connected());
  db.Open();
  db.SetExclusive(false);  // unchanged: stays connected
  EXPECT_TRUE(db.Connected());
  EXPECT_THROW(db.OpenTable("NINCS", "", false, kAllAccessRights, tfmDefault), EVivedAZError);
}

TEST_F(DatabaseComponent, TableNamesAreReadWholeOnATemporaryConnection) {
  // Enough tables with long names for a list of more than 4,095 characters.
  std::vector<std::u16string> names;
  const TVazFieldSpec fields[] = {Field(u"A", ctLongInt)};
  for (int i = 0; i < 110; ++i) {
    std::u16string name = u"Egy_nagyon_hosszu_tablanev_amely_sok_helyet_foglal_";
    // Two letters number the tables from AA to EF (109 is 4 * 26 + 5), which keeps the names
    // distinct.
    name += static_cast<char16_t>(u'A' + i / 26);
    name += static_cast<char16_t>(u'A' + i % 26);
    names.push_back(name);
  }
  {
    const int16_t sess = VazCreateSession(u"");
    ASSERT_EQ(VazSessOpenDb(sess, plat::dataset::Utf8ToUtf16(temp.path()), u"", u"", 0, 0), 0);
    for (const auto& name : names) {
      TVazTableInfo info;
      Put(info.FileName, name);
      info.Level = 6;
      info.Capacity = 10;
      ASSERT_EQ(VazSessCreateTable(sess, info, u"", fields, {}, {}, {}), 0);
    }
    VazSessDelete(sess);
  }
  TVazDatabase db;
  db.SetLocation(temp.path());
  std::vector<std::string> list;
  db.GetTableNames(list);
  EXPECT_FALSE(db.Connected());
  ASSERT_EQ(list.size(), names.size());
  // Each name has 51 + 2 characters and counts one more for a separator, so the total is 110 * 54
  // = 5,940.
  size_t total = 0;
  for (const auto& name : list) total += name.size() + 1;
  EXPECT_GT(total, 4095u);
  for (const auto& name : names)
    EXPECT_NE(std::find_if(list.begin(), list.end(),
                           [&](const std::string& n) { return plat::dataset::SameText(n, plat::dataset::Utf16ToUtf8(name)); }),
              list.end());
  // The vector still holds 110 names here, so the call must clear it even with nothing to add.
  db.GetTableNames(list, true);
  EXPECT_TRUE(list.empty());
}

TEST_F(DatabaseComponent, TableDefsUseEditLocks) {
  CreateT();
  TVazDatabase db;
  db.SetLocation(temp.path());
  TVazBaseTableDef* def = db.TableDefs().AddTableDef("T");
  EXPECT_TRUE(def->UseEditLocks());
  def->SetUseEditLocks(false);  // disconnected: only stored
  // The lookup ignores case: "t" finds the definition added as "T".
  EXPECT_EQ(db.TableDefs().IndexOf("t"), 0);
  EXPECT_EQ(db.TableDefs().Find("x"), nullptr);
  db.Open();
  def->SetUseEditLocks(true);
  EXPECT_TRUE(def->UseEditLocks());
}

}  // namespace
}  // namespace vaz::components::testing
