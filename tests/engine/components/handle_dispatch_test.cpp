// Handle kinds, the routing of calls to local objects or a remote session,
// the border helper, the statement list and the interface's start-up.
#include "engine/components/handle_dispatch.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/components/engine_interface.h"
#include "engine/components/statement_list.h"
#include "engine/foundation/os_file_system.h"
#include "engine/storage/relation_registry.h"
#include "engine/storage/session.h"
#include "tests/support/fakes/components/recording_remote_session.h"
#include "tests/support/fakes/storage/fake_catalog.h"

namespace vaz::components {
namespace {

using testsupport::RecordingRemoteSession;

constexpr int16_t kLocal = 1;
constexpr int16_t kRemote = 2;
constexpr int16_t kNone = -1;

int16_t K(THandleKind kind) { return static_cast<int16_t>(kind); }

// The table of local cursors as a set of occupied handles.
class FakeTableHandles : public IVazTableHandles {
 public:
  bool IsValidTableHdl(int16_t table_hdl) override { return table_hdl >= 1 && table_hdl <= 255 && session[table_hdl] != 0; }
  int16_t GetTableSessionHdl(int16_t table_hdl) override { return session[table_hdl]; }
  void ClearTableHandles() override {
    ++clears;
    for (int16_t& s : session) s = 0;
  }
  void DeleteTableHandle(int16_t table_hdl) override { session[table_hdl] = 0; }
  int16_t session[256] = {};
  int clears = 0;
};

// Counts the statements freed.
struct CountedStatement : TObject {
  explicit CountedStatement(int* freed) : freed_(freed) {}
  ~CountedStatement() override { ++*freed_; }
  int* freed_;
};

class HandleDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTableHandles(&tables);
    VazInterfaceInitialize();
    local = std::make_unique<testsupport::ScopedFakeSession>();
    remote = new RecordingRemoteSession;
    remote_hdl = SessionList()->AddSession(remote);
    ASSERT_GT(remote_hdl, 0);
  }
  void TearDown() override {
    SessionList()->DeleteSession(remote_hdl);
    local.reset();
    VazInterfaceFinalize();
    SetTableHandles(nullptr);
  }
  // Opens the fake local session: its services get a data file system.
  void OpenLocal() {
    auto* fs = new TvwOSFileSystem;
    local->session().services->SetDataFileSystem(fs);
  }

  FakeTableHandles tables;
  std::unique_ptr<testsupport::ScopedFakeSession> local;
  RecordingRemoteSession* remote = nullptr;  // owned by the session list
  int16_t remote_hdl = 0;
};

TEST_F(HandleDispatch, SessionKindFollowsTheSessionsClass) {
  EXPECT_EQ(K(GetSessionKind(local->handle())), kLocal);
  EXPECT_EQ(K(GetSessionKind(remote_hdl)), kRemote);
  for (int16_t hdl : {0, -1, 99, 100, 101, 300}) EXPECT_EQ(K(GetSessionKind(hdl)), kNone) << hdl;
}

TEST_F(HandleDispatch, TableKindFollowsTheValue) {
  tables.session[3] = local->handle();
  EXPECT_EQ(K(GetTableKind(3)), kLocal);
  for (int16_t hdl : {0, -3, 4, 255}) EXPECT_EQ(K(GetTableKind(hdl)), kNone) << hdl;
  EXPECT_EQ(K(GetTableKind(static_cast<int16_t>(remote_hdl * 256 + 5))), kRemote);
  // 256 and above names a remote session; a local one there names nothing.
  EXPECT_EQ(K(GetTableKind(static_cast<int16_t>(local->handle() * 256 + 5))), kNone);
  EXPECT_EQ(K(GetTableKind(static_cast<int16_t>(90 * 256))), kNone);
}

TEST_F(HandleDispatch, StatementKindIsRemoteFromTwoHundredFiftySix) {
  EXPECT_EQ(K(GetStatementKind(256)), kRemote);
  EXPECT_EQ(K(GetStatementKind(static_cast<int16_t>(local->handle() * 256 + 1))), kRemote);
  EXPECT_EQ(K(GetStatementKind(1)), kNone);
  int freed = 0;
  EXPECT_EQ(StatementList()->Add(std::make_unique<CountedStatement>(&freed), local->handle()), 1);
  EXPECT_EQ(K(GetStatementKind(1)), kLocal);
  EXPECT_EQ(K(GetStatementKind(0)), kNone);
  EXPECT_EQ(K(GetStatementKind(-4)), kNone);
}

TEST_F(HandleDispatch, RelationKindNeedsAnOpenSession) {
  const int16_t local_rltn = CalcRltnHdl(local->handle(), 3);
  const int16_t remote_rltn = CalcRltnHdl(remote_hdl, 3);
  EXPECT_EQ(K(GetRelationKind(local_rltn)), kNone);  // closed session
  EXPECT_EQ(K(GetRelationKind(remote_rltn)), kRemote);
  remote->open = false;
  EXPECT_EQ(K(GetRelationKind(remote_rltn)), kNone);
  EXPECT_EQ(DispatchRelation<int16_t>(remote_rltn, -100, [](auto&, auto&) { return 0; },
                                      [](IVazRemoteSession&) { return 0; }),
            -17);
  OpenLocal();
  EXPECT_EQ(K(GetRelationKind(local_rltn)), kNone);  // open, but no relation there
  EXPECT_EQ(K(GetRelationKind(0)), kNone);
  EXPECT_EQ(K(GetRelationKind(-5)), kNone);
}

TEST_F(HandleDispatch, RemoteTableHandlesReachTheRemoteSession) {
  remote->result16 = 1;
  remote->result32 = 4711;
  const auto hdl = static_cast<int16_t>(remote_hdl * 256 + 9);
  bool local_called = false;
  auto first = [&](int16_t table_hdl) {
    return DispatchTable<int16_t>(
        table_hdl, -100, [&](IVazLocalSession&, int16_t) { local_called = true; return int16_t{0}; },
        [&](IVazRemoteSession& session) { return session.VazGenericInt16(3019, table_hdl); });
  };
  EXPECT_EQ(first(hdl), 1);
  const int32_t count = DispatchTable<int32_t>(
      hdl, -100, [&](IVazLocalSession&, int16_t) { local_called = true; return 0; },
      [&](IVazRemoteSession& session) { return session.VazGenericInt32(3015, hdl); });
  EXPECT_EQ(count, 4711);
  EXPECT_FALSE(local_called);
  const std::string h = std::to_string(hdl);
  EXPECT_EQ(remote->calls, (std::vector<std::string>{"VazGenericInt16(3019," + h + ")", "VazGenericInt32(3015," + h + ")"}));

  // The same handle value on a local session's number reaches nobody.
  remote->calls.clear();
  EXPECT_EQ(first(static_cast<int16_t>(local->handle() * 256 + 9)), -101);
  EXPECT_EQ(first(0), -101);
  EXPECT_EQ(first(-3), -101);
  EXPECT_EQ(first(200), -101);
  EXPECT_FALSE(local_called);
  EXPECT_TRUE(remote->calls.empty());
}

TEST_F(HandleDispatch, LocalTableHandlesReachTheirSession) {
  tables.session[7] = local->handle();
  int16_t seen_handle = 0;
  IVazLocalSession* seen_session = nullptr;
  const int32_t result = DispatchTable<int32_t>(
      7, -100,
      [&](IVazLocalSession& session, int16_t table_hdl) {
        seen_session = &session;
        seen_handle = table_hdl;
        return 70000;
      },
      [](IVazRemoteSession&) { return 0; });
  EXPECT_EQ(result, 70000);
  EXPECT_EQ(seen_handle, 7);
  EXPECT_EQ(seen_session, &local->session());
  // An invalid handle with a 32-bit result gives -101 as well.
  EXPECT_EQ(DispatchTable<int32_t>(8, -100, [](auto&, int16_t) { return 1; }, [](auto&) { return 1; }), -101);
}

TEST_F(HandleDispatch, StatementHandlesRoute) {
  const auto on_remote = static_cast<int16_t>(remote_hdl * 256 + 2);
  const auto on_local = static_cast<int16_t>(local->handle() * 256 + 2);
  auto call = [&](int16_t stmt_hdl) {
    return DispatchStatement<int16_t>(
        stmt_hdl, -100, [](IVazLocalSession&, TObject&) { return int16_t{11}; },
        [&](IVazRemoteSession&) { return remote->Record("stmt " + std::to_string(stmt_hdl)); });
  };
  remote->result16 = 22;
  EXPECT_EQ(call(on_remote), 22);
  EXPECT_EQ(remote->calls, std::vector<std::string>{"stmt " + std::to_string(on_remote)});
  EXPECT_EQ(call(on_local), -104);
  EXPECT_EQ(call(1), -104);
  int freed = 0;
  ASSERT_EQ(StatementList()->Add(std::make_unique<CountedStatement>(&freed), local->handle()), 1);
  EXPECT_EQ(call(1), 11);
}

TEST_F(HandleDispatch, SessionHandlesRoute) {
  auto call = [&](int16_t sess_hdl) {
    return DispatchSession<int16_t>(
        sess_hdl, -100, [](IVazLocalSession&) { return int16_t{5}; },
        [](IVazRemoteSession& session) { return session.RemoteSessHdl(); });
  };
  EXPECT_EQ(call(local->handle()), 5);
  EXPECT_EQ(call(remote_hdl), 7);
  EXPECT_EQ(call(0), -105);
  EXPECT_EQ(call(100), -105);
}

TEST_F(HandleDispatch, BorderTurnsEngineErrorsIntoTheLastErrorAndTheOperationsCode) {
  TVazServices& services = *local->session().services;
  auto fail = [&](auto raise) {
    return DispatchSession<int16_t>(
        local->handle(), -54, [&](IVazLocalSession&) -> int16_t { raise(); return 0; },
        [](IVazRemoteSession&) { return int16_t{0}; });
  };
  EXPECT_EQ(fail([] { throw EVazEngine(37, u"D:\\nowhere"); }), -54);
  EXPECT_EQ(services.LastErrorCode(), 37);
  EXPECT_NE(services.LastErrorMsg().find(u"D:\\nowhere"), std::u16string::npos);

  EXPECT_EQ(fail([] { throw std::runtime_error("boom"); }), -102);
  EXPECT_EQ(services.LastErrorCode(), 123);
  EXPECT_EQ(services.LastErrorMsg(), u"Exception: boom");

  EXPECT_EQ(fail([] { throw 42; }), -102);
  EXPECT_EQ(services.LastErrorCode(), 123);

  // A remote session that raises gives -102 as well, and nothing escapes.
  EXPECT_EQ(DispatchSession<int16_t>(
                remote_hdl, -100, [](IVazLocalSession&) { return int16_t{0}; },
                [](IVazRemoteSession&) -> int16_t { throw std::runtime_error("pipe"); }),
            -102);
}

TEST(StatementListTest, TakesTheFirstEmptyEntryAndStopsBelowTwoHundredFiftySix) {
  TVazStatementList list;
  int freed = 0;
  for (int i = 1; i <= 255; ++i)
    ASSERT_EQ(list.Add(std::make_unique<CountedStatement>(&freed), static_cast<int16_t>(1 + i % 2)), i);
  EXPECT_EQ(list.Add(std::make_unique<CountedStatement>(&freed), 1), -2);
  EXPECT_EQ(freed, 1);
  list.Delete(40);
  list.Delete(7);
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(list.Get(7), nullptr);
  EXPECT_EQ(list.SessionHdl(7), 0);
  EXPECT_EQ(list.Add(std::make_unique<CountedStatement>(&freed), 2), 7);
  EXPECT_EQ(list.Add(std::make_unique<CountedStatement>(&freed), 2), 40);
  EXPECT_EQ(list.Count(), 255);
  list.Delete(0);
  list.Delete(300);
  EXPECT_EQ(list.HandlesOfSession(1).size(), 126u);  // 40 moved to session 2
  EXPECT_EQ(list.HandlesOfSession(2).front(), 1);
}

TEST(EngineInterfaceLife, StartUpClearsTheCursorTableAndShutDownFreesStatements) {
  FakeTableHandles tables;
  tables.session[5] = 1;
  SetTableHandles(&tables);
  VazInterfaceInitialize();
  EXPECT_EQ(tables.clears, 1);
  EXPECT_FALSE(tables.IsValidTableHdl(5));
  ASSERT_NE(StatementList(), nullptr);
  ASSERT_NE(SessionList(), nullptr);
  ASSERT_NE(RelationList(), nullptr);
  int freed = 0;
  StatementList()->Add(std::make_unique<CountedStatement>(&freed), 1);
  StatementList()->Add(std::make_unique<CountedStatement>(&freed), 1);
  VazInterfaceInitialize();  // nested: nothing new
  EXPECT_EQ(tables.clears, 1);
  VazInterfaceFinalize();
  EXPECT_EQ(freed, 0);
  VazInterfaceFinalize();
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(StatementList(), nullptr);
  VazInterfaceFinalize();  // unmatched: harmless
  SetTableHandles(nullptr);
}

}  // namespace
}  // namespace vaz::components

namespace vaz::components {
namespace {

TEST(RemoteSessionInterface, OperationsTheServerLacksAnswerNotSupported) {
  RecordingRemoteSession remote;
  std::u16string text;
  EXPECT_EQ(remote.VazSessCompressDatabase(1), -107);
  EXPECT_EQ(remote.VazRltnGetIndexNames(257, text, 10), -107);
  EXPECT_EQ(IVazRemoteSession::NotYetImplemented(), -107);
  EXPECT_TRUE(remote.calls.empty());
}

}  // namespace
}  // namespace vaz::components
