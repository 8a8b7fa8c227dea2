// The relation family of the engine interface on a physical table that a
// local session holds in the relation list.
#include "engine/components/relation_operations.h"

#include <gtest/gtest.h>

#include "engine/components/engine_interface.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/os_file_system.h"
#include "engine/storage/relation_registry.h"
#include "engine/storage/session.h"
#include "tests/support/fakes/components/recording_remote_session.h"
#include "tests/support/fakes/storage/fake_catalog.h"
#include "tests/support/table/table_fixture.h"

namespace vaz::components {
namespace {

using testing_support::TColumnSpec;
using testing_support::TIndexSpec;

// Gives each test one open local session with one table, T, entered in the relation list under
// relation index 3. The tests pass only hdl to the interface, so the handle has to lead through
// the session to the table. The fixture owns the table; the list gets just the raw pointer.
class RelationOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    VazInterfaceInitialize();
    local = std::make_unique<testsupport::ScopedFakeSession>();
    // A session without a data file system counts as closed, and its relation handles are then
    // refused with -17, so this has to be set before hdl can work.
    local->session().services->SetDataFileSystem(new TvwOSFileSystem);  // open
    tables = std::make_unique<testing_support::TTableSession>(local->handle());
    table = tables->Create(u"T", 6,
                           {TColumnSpec(u"CIKKSZ", ctWideString, 20), TColumnSpec(u"MEGNEV", ctWideString, 40),
                            TColumnSpec(u"ARA", ctFloat, 2), TColumnSpec(u"ID", ctRecordId, 1, 0, u"ID")},
                           {TIndexSpec(u"MEGNEV", u"MEGNEV"), TIndexSpec(u"UCIKK", u"CIKKSZ", true)});
    ASSERT_NE(table, nullptr);
    hdl = CalcRltnHdl(local->handle(), 3);
    RelationList()->SetRelation(hdl, table.get());
  }
  // Undoes SetUp in reverse: the relation leaves the list before the table is destroyed, so the
  // list is not left with a dangling pointer, and the table goes before the session it was made
  // on.
  void TearDown() override {
    RelationList()->RemoveRelation(hdl);
    table.reset();
    tables.reset();
    local.reset();
    VazInterfaceFinalize();
  }

  std::unique_ptr<testsupport::ScopedFakeSession> local;
  std::unique_ptr<testing_support::TTableSession> tables;
  std::unique_ptr<TVazBaseTable> table;
  int16_t hdl = 0;
};

TEST_F(RelationOperations, DescribeTheTable) {
  std::u16string name;
  EXPECT_EQ(VazRltnGetName(hdl, name, 100, false), 0);
  EXPECT_EQ(name, u"T");
  EXPECT_EQ(VazRltnGetName(hdl, name, 100, true), 0);
  EXPECT_EQ(name, u"T.vazt");
  // The limit counts the extension too: "T.vazt" cut at 3 characters is "T.v", and the cut is
  // still reported as success.
  EXPECT_EQ(VazRltnGetName(hdl, name, 3, true), 0);
  EXPECT_EQ(name, u"T.v");

  TVazTableInfo info;
  EXPECT_EQ(VazRltnGetTableInfo(hdl, info), 0);
  EXPECT_EQ(info.Level, 6);
  EXPECT_NE(std::u16string(info.FileName).find(u"T.vazt"), std::u16string::npos);
  EXPECT_EQ(info.Capacity, 1000);

  EXPECT_EQ(VazRltnRecordCount(hdl), 0);
  EXPECT_EQ(VazRltnRecalcAutoInc(hdl), 0);
  EXPECT_EQ(VazRltnGetCheckCount(hdl), 0);
  EXPECT_EQ(VazRltnGetIntegrityRuleCount(hdl), 0);
  TVazCheckSpec check;
  // With no checks and no rules even position 0 is out of range. The two calls refuse with
  // different codes, -16 for a check and -10 for an integrity rule.
  EXPECT_EQ(VazRltnGetCheckSpec(hdl, 0, check), -16);
  EXPECT_EQ(VazRltnGetCheckSpec(hdl, -1, check), -16);
  TVazIntegrityRuleSpec rule;
  EXPECT_EQ(VazRltnGetIntegrityRuleSpec(hdl, 0, rule), -10);
  EXPECT_EQ(VazRltnGetIntegrityRuleSpec(hdl, 1, rule), -10);
}

TEST_F(RelationOperations, IndexesAreDescribedCreatedAndDeleted) {
  std::u16string names;
  EXPECT_EQ(VazRltnGetIndexNames(hdl, names, 1000), 0);
  EXPECT_NE(names.find(u"MEGNEV"), std::u16string::npos);
  EXPECT_NE(names.find(u"UCIKK"), std::u16string::npos);

  std::u16string desc;
  // A result of 0 or more is success and tells the kind of index: 0 for a plain one, 1 for a
  // unique one such as UCIKK.
  EXPECT_EQ(VazRltnGetIndexDesc(hdl, u"MEGNEV", desc, 100, true, false), 0);
  EXPECT_EQ(desc, u"MEGNEV");
  EXPECT_EQ(VazRltnGetIndexDesc(hdl, u"UCIKK", desc, 100, true, false), 1);
  EXPECT_EQ(desc, u"CIKKSZ");
  EXPECT_EQ(VazRltnGetIndexDesc(hdl, u"Nincs", desc, 100, true, false), -16);

  EXPECT_EQ(VazRltnCreateIndex(hdl, u"IARA", u"ARA", false, 0, nullptr), 0);
  EXPECT_EQ(VazRltnGetIndexDesc(hdl, u"IARA", desc, 100, true, false), 0);
  EXPECT_EQ(VazRltnCreateIndex(hdl, u"ROSSZ", u"NINCS_ILYEN", false, 0, nullptr), -18);
  EXPECT_EQ(VazRltnRefreshIndex(hdl, u"IARA", nullptr), 0);
  EXPECT_EQ(VazRltnRefreshIndex(hdl, u"Nincs", nullptr), -16);
  EXPECT_EQ(VazRltnDeleteIndex(hdl, u"IARA"), 0);
  // The first delete removed the index, so the second finds nothing and answers -16, as does a
  // description of it.
  EXPECT_EQ(VazRltnDeleteIndex(hdl, u"IARA"), -16);
  EXPECT_EQ(VazRltnGetIndexDesc(hdl, u"IARA", desc, 100, true, false), -16);
}

TEST_F(RelationOperations, HandlesThatNameNoRelationAreInvalid) {
  std::u16string name;
  const auto empty_slot = CalcRltnHdl(local->handle(), 4);
  // The same empty slot gives a different code per operation: -17 for the name, -101 for the
  // record count and -105 for the edit locks. Callers cannot test for one common code.
  EXPECT_EQ(VazRltnGetName(empty_slot, name, 10, false), -17);
  EXPECT_EQ(VazRltnGetName(0, name, 10, false), -17);
  EXPECT_EQ(VazRltnRecordCount(empty_slot), -101);
  EXPECT_EQ(VazRltnActivateEditLocks(empty_slot, true), -105);
  // A closed session's relations are invalid too.
  std::unique_ptr<TvwFileSystem> data(local->session().services->DataFileSystem());
  // The relation is still in the list here; clearing the file system alone makes hdl invalid. The
  // local pointer has taken the file system over, so it is still freed when the test body ends.
  local->session().services->SetDataFileSystem(nullptr);
  EXPECT_EQ(VazRltnGetName(hdl, name, 10, false), -17);
}

TEST_F(RelationOperations, RelationsOfARemoteSessionGoToIt) {
  auto* remote = new testsupport::RecordingRemoteSession;
  const int16_t sess = SessionList()->AddSession(remote);
  ASSERT_GT(sess, 0);
  std::u16string name;
  // The fake offers no relation operation: the answer comes from it.
  EXPECT_EQ(VazRltnGetName(CalcRltnHdl(sess, 1), name, 10, false), -107);
  EXPECT_EQ(VazRltnRecalcAutoInc(CalcRltnHdl(sess, 1)), -107);
  remote->open = false;
  // Once the session reports itself closed, the handle is refused with -17 and the remote
  // session's own -107 no longer appears.
  EXPECT_EQ(VazRltnGetName(CalcRltnHdl(sess, 1), name, 10, false), -17);
  SessionList()->DeleteSession(sess);
}

}  // namespace
}  // namespace vaz::components
