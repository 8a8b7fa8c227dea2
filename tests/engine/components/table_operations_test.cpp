// The table family of the engine interface on cursors of a local session.
#include "engine/components/table_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

#include "engine/catalog/cursor.h"
#include "engine/catalog/table_handles.h"
#include "engine/components/component_table_operations.h"
#include "engine/components/engine_interface.h"
#include "engine/components/relation_operations.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_dispatch.h"
#include "engine/storage/session.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/catalog/local_session.h"
#include "engine/storage/relation_registry.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/engine/components/component_fixture.h"
#include "tests/support/fakes/components/recording_remote_session.h"
#include "tests/support/temp_dir.h"

namespace vaz::components {
namespace {

using testing::Field;
using testing::Put;

class TableOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    VazInterfaceInitialize();
    sess = VazCreateSession(u"");
    ASSERT_GT(sess, 0);
    ASSERT_EQ(VazSessOpenDb(sess, Utf8ToUtf16(temp.path()), u"", u"", 0, 0), 0);
    TVazTableInfo info;
    Put(info.FileName, u"T");
    info.Level = 6;
    info.Capacity = 100;
    const TVazFieldSpec fields[] = {Field(u"CIKKSZ", ctWideString, 20), Field(u"MEGNEV", ctWideString, 40),
                                    Field(u"ARA", ctFloat), Field(u"LEIR", ctWideMemo),
                                    Field(u"ID", ctRecordId, 0, u"ID")};
    ASSERT_EQ(VazSessCreateTable(sess, info, u"", fields, {}, {}, {}), 0);
    rltn = VazSessOpenTable(sess, u"T", u"", 15, false, false);
    int16_t code = 0;
    std::u16string msg;
    VazSessGetLastError(sess, code, msg, 300);
    ASSERT_GT(rltn, 0) << code << " " << Utf16ToUtf8(msg);
  }
  void TearDown() override {
    for (int16_t h = 1; h <= 255; ++h)
      if (IsValidTableHdl(h)) VazTableDelete(h);
    VazSessDelete(sess);
    VazInterfaceFinalize();
  }
  // Appends rows whose MEGNEV runs backwards to their record numbers.
  void AppendRows(int16_t table, int count) {
    TVazCursor* cursor = GetTableCursor(table);
    for (int i = 1; i <= count; ++i) {
      ASSERT_EQ(VazTableAppend(table), 0);
      char16_t name[8] = {u'N', static_cast<char16_t>(u'0' + (count - i) / 10), static_cast<char16_t>(u'0' + (count - i) % 10)};
      ASSERT_EQ(cursor->SetFieldAsStringW(nullptr, u"MEGNEV", name), 0);
      ASSERT_EQ(VazTableAppendConfirm(table), 0);
    }
  }

  testsupport::TempDir temp;
  int16_t sess = 0;
  int16_t rltn = 0;
};

TEST_F(TableOperations, HandlesRunOutAtTwoHundredFiftyFiveAndTheLowestFreeIsReused) {
  std::vector<int16_t> handles;
  for (int i = 1; i <= 255; ++i) {
    const int16_t h = VazTableCreate(rltn, u"T");
    ASSERT_EQ(h, i);
    handles.push_back(h);
  }
  EXPECT_EQ(VazTableCreate(rltn, u"T"), -2);
  EXPECT_EQ(VazTableDelete(7), 0);
  EXPECT_EQ(VazTableDelete(7), -101);
  EXPECT_EQ(VazTableCreate(rltn, u"T"), 7);
  EXPECT_EQ(VazTableCreate(CalcRltnHdl(sess, 200), u"T"), -17);
}

TEST_F(TableOperations, InvalidHandlesAnswerMinusOneHundredOne) {
  for (int16_t h : {0, -3, 5, 255}) {
    EXPECT_EQ(VazTableFirst(h), -101) << h;
    EXPECT_EQ(VazTableGetNumFields(h), -101) << h;
    EXPECT_EQ(VazTableDelete(h), -101) << h;
  }
  // A handle of 256 or more on a local session's number reaches nobody.
  EXPECT_EQ(VazTableFirst(static_cast<int16_t>(sess * 256 + 1)), -101);
}

TEST_F(TableOperations, ColumnsAreDescribed) {
  const int16_t h = VazTableCreate(rltn, u"T");
  ASSERT_GT(h, 0);
  EXPECT_EQ(VazTableGetRltnHdl(h), rltn);
  EXPECT_EQ(VazTableGetNumFields(h), 5);
  EXPECT_EQ(VazTableGetFieldNo(h, u"T.CIKKSZ"), 0);
  EXPECT_EQ(VazTableGetFieldNo(h, u"CIKKSZ"), 1);
  EXPECT_EQ(VazTableGetFieldNo(h, u"ID"), 5);
  EXPECT_EQ(VazTableGetFieldNo(h, u"NINCS"), 0);
  TVazFieldSpec spec;
  EXPECT_EQ(VazTableGetFieldSpec(h, 2, spec), 0);
  EXPECT_EQ(std::u16string(spec.Name), u"MEGNEV");
  EXPECT_EQ(spec.FldType, ctWideString);
  EXPECT_EQ(spec.Param, 40);
  EXPECT_EQ(VazTableGetFieldSpec(h, 0, spec), -10);
  EXPECT_EQ(VazTableCanModify(h), 1);
  EXPECT_GT(VazTableGetRecordSize(h), 0);
}

TEST_F(TableOperations, NavigationInRecordAndIndexOrder) {
  ASSERT_EQ(VazRltnCreateIndex(rltn, u"MEGNEV", u"MEGNEV", false, 0, nullptr), 0);
  const int16_t h = VazTableCreate(rltn, u"T");
  AppendRows(h, 30);
  EXPECT_EQ(VazTableGetRowCount(h), 30);
  EXPECT_EQ(VazTableFirst(h), 1);
  EXPECT_EQ(VazTableGetRecNo(h), 1);
  EXPECT_EQ(VazTableMoveBy(h, 4), 0);
  EXPECT_EQ(VazTableGetRecNo(h), 5);
  EXPECT_EQ(VazTableLast(h), 1);
  EXPECT_EQ(VazTableMoveBy(h, 1), -11);
  EXPECT_EQ(VazTableSetRecNo(h, -1), 0);
  EXPECT_EQ(VazTableSetRecNo(h, 12), 12);
  EXPECT_EQ(VazTableSetRecNo(h, 31), -11);

  EXPECT_EQ(VazTableSetIndex(h, u"MEGNEV", false), 0);
  EXPECT_EQ(VazTableFirst(h), 1);
  EXPECT_EQ(VazTableGetRecNo(h), 30);  // "N00"
  EXPECT_EQ(VazTableMoveBy(h, 1), 0);
  EXPECT_EQ(VazTableGetRecNo(h), 29);
  EXPECT_EQ(VazTableSetIndex(h, u"Nincs", false), -16);
  EXPECT_EQ(VazTableSetIndex(h, u"", false), 0);
  EXPECT_EQ(VazTableFirst(h), 1);
  EXPECT_EQ(VazTableGetRecNo(h), 1);
  EXPECT_EQ(VazTableClearRange(h), 0);
  EXPECT_EQ(VazTableRefresh(h, true), 0);
}

// A move and the fetch of the record it reaches in one call answer what
// the move, VazTableGetRecord and VazTableGetRecNo answer one by one; a
// failed move leaves the outputs alone, a null buffer only moves.
TEST_F(TableOperations, AStepFetchesTheRecordItReaches) {
  ASSERT_EQ(VazRltnCreateIndex(rltn, u"MEGNEV", u"MEGNEV", false, 0, nullptr), 0);
  const int16_t h = VazTableCreate(rltn, u"T");
  AppendRows(h, 5);
  ASSERT_EQ(VazTableSetIndex(h, u"MEGNEV", false), 0);
  const int16_t size = VazTableGetRecordSize(h);
  struct Case {
    TVazStep step;
    int32_t delta;
    int32_t moved;
    int32_t rec_no;  // 0: the move fails
  } cases[] = {
      {TVazStep::First, 0, 1, 5}, {TVazStep::By, 1, 0, 4},  {TVazStep::By, 0, 0, 4},   {TVazStep::By, 2, 0, 2},
      {TVazStep::Last, 0, 1, 1},  {TVazStep::By, 1, -11, 0}, {TVazStep::By, -4, 0, 5}, {TVazStep::By, -1, -11, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step) * 100 + c.delta);
    std::vector<char> buffer(static_cast<size_t>(size), '\x5a'), expected(static_cast<size_t>(size));
    int16_t fetched = 99;
    int32_t rec_no = -5;
    EXPECT_EQ(VazTableStepAndGetRecord(h, c.step, c.delta, buffer.data(), size, fetched, rec_no), c.moved);
    if (c.rec_no == 0) {
      EXPECT_EQ(fetched, 99);
      EXPECT_EQ(rec_no, -5);
      EXPECT_EQ(buffer, std::vector<char>(static_cast<size_t>(size), '\x5a'));
      continue;
    }
    EXPECT_EQ(fetched, 0);
    EXPECT_EQ(rec_no, c.rec_no);
    EXPECT_EQ(VazTableGetRecNo(h), c.rec_no);
    ASSERT_EQ(VazTableGetRecord(h, expected.data(), size), 0);
    EXPECT_EQ(buffer, expected);
  }
  // A buffer too small for the record, and none at all.
  std::vector<char> buffer(static_cast<size_t>(size));
  int16_t fetched = 99;
  int32_t rec_no = -5;
  EXPECT_EQ(VazTableStepAndGetRecord(h, TVazStep::First, 0, buffer.data(), size - 1, fetched, rec_no), 1);
  EXPECT_EQ(fetched, -103);
  fetched = 99;
  rec_no = -5;
  EXPECT_EQ(VazTableStepAndGetRecord(h, TVazStep::By, 1, nullptr, size, fetched, rec_no), 0);
  EXPECT_EQ(fetched, 99);
  EXPECT_EQ(rec_no, -5);
  EXPECT_EQ(VazTableGetRecNo(h), 4);
  EXPECT_EQ(VazTableStepAndGetRecord(300, TVazStep::First, 0, buffer.data(), size, fetched, rec_no), -101);
}

// A cursor's operation that raises: an engine error becomes its session's
// last error and the operation's own code, any other exception message 123
// and -102; nothing escapes the call.
TEST_F(TableOperations, ARaisingCursorOperationLeavesItsErrorWithTheSession) {
  const int16_t h = VazTableCreate(rltn, u"T");
  ASSERT_GT(h, 0);
  struct Case {
    std::function<void()> raise;
    int16_t result;
    int16_t code;
  } cases[] = {
      {[] { throw EVazEngine(37, u"D:\\nowhere"); }, -54, 37},
      {[] { throw std::runtime_error("boom"); }, -102, 123},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const int16_t result = CursorOp<int16_t>(
        h, int16_t{-54},
        [&](TVazCursor&) -> int16_t {
          c.raise();
          return 0;
        },
        [](IVazRemoteSession&) { return int16_t{0}; });
    EXPECT_EQ(result, c.result);
    int16_t code = 0;
    std::u16string msg;
    EXPECT_EQ(VazSessGetLastError(sess, code, msg, 300), 0);
    EXPECT_EQ(code, c.code);
  }
}

// A cursor whose close raises, as one whose pending append cannot be
// cancelled on a failing disk.
class TCloseRaisingCursor : public TVazCursor {
 public:
  using TVazCursor::TVazCursor;
  void Close() override {
    TVazCursor::Close();
    throw EVazEngine(3, FormatArgs{FormatArg("T")});
  }
};

int16_t CreateCloseRaisingCursor(int16_t sess_hdl, int16_t rltn_hdl) {
  return CreateTableHandle([&](int16_t table_hdl) {
    return std::make_unique<TCloseRaisingCursor>(table_hdl, TVazLocalSession::FindLocalSession(sess_hdl),
                                                 GetRltnIdx(rltn_hdl), u"T");
  });
}

// Deleting a handle whose cursor raises on closing still frees the cursor
// and empties the slot: the handle then names nothing, the failure is the
// session's last error, and the result is 0.
TEST_F(TableOperations, AHandleWhoseCloseRaisesIsGoneAfterDelete) {
  const int16_t h = CreateCloseRaisingCursor(sess, rltn);
  ASSERT_GT(h, 0);
  EXPECT_EQ(VazTableDelete(h), 0);
  EXPECT_EQ(GetTableCursor(h), nullptr);
  EXPECT_EQ(VazTableFirst(h), -101);
  EXPECT_EQ(VazTableDelete(h), -101);
  int16_t code = 0;
  std::u16string msg;
  EXPECT_EQ(VazSessGetLastError(sess, code, msg, 300), 0);
  EXPECT_EQ(code, 3);
  // The slot is free for the next cursor.
  EXPECT_EQ(VazTableCreate(rltn, u"T"), h);
}

// Closing the database or deleting the session frees every handle of the
// session, also past cursors whose close raises; none is left naming a
// cursor of a database or session that is gone.
TEST_F(TableOperations, ClosingTheSessionFreesEveryHandleEvenWhenClosesRaise) {
  for (const bool delete_session : {false, true}) {
    SCOPED_TRACE(delete_session ? "VazSessDelete" : "VazSessCloseDb");
    const int16_t other = VazCreateSession(u"");
    ASSERT_GT(other, 0);
    ASSERT_EQ(VazSessOpenDb(other, Utf8ToUtf16(temp.path()), u"", u"", 0, 0), 0);
    const int16_t other_rltn = VazSessOpenTable(other, u"T", u"", 15, false, false);
    ASSERT_GT(other_rltn, 0);
    const int16_t handles[] = {CreateCloseRaisingCursor(other, other_rltn), VazTableCreate(other_rltn, u"T"),
                               CreateCloseRaisingCursor(other, other_rltn)};
    const int16_t kept = VazTableCreate(rltn, u"T");
    for (const int16_t h : handles) ASSERT_GT(h, 0);
    EXPECT_EQ(delete_session ? VazSessDelete(other) : VazSessCloseDb(other), 0);
    for (const int16_t h : handles) {
      EXPECT_EQ(GetTableCursor(h), nullptr) << h;
      EXPECT_EQ(VazTableGetRecNo(h), -101) << h;
    }
    EXPECT_NE(GetTableCursor(kept), nullptr) << "another session's handle stays";
    EXPECT_EQ(VazTableDelete(kept), 0);
    if (!delete_session) {
      EXPECT_EQ(VazSessDelete(other), 0);
    }
  }
}

TEST_F(TableOperations, RecordsAreCopiedWholeOrRefused) {
  const int16_t h = VazTableCreate(rltn, u"T");
  AppendRows(h, 2);
  ASSERT_EQ(VazTableFirst(h), 1);
  const int16_t size = VazTableGetRecordSize(h);
  std::vector<char> buffer(static_cast<size_t>(size));
  EXPECT_EQ(VazTableGetRecord(h, buffer.data(), size - 1), -103);
  EXPECT_EQ(VazTableGetRecord(h, buffer.data(), size), 0);
  EXPECT_EQ(VazTableEdit(h), 0);
  EXPECT_EQ(VazTableSetRecord(h, buffer.data(), size), 0);
  EXPECT_EQ(VazTableEditConfirm(h), 0);
  EXPECT_EQ(VazTableAppendConfirm(h), -57);
  EXPECT_EQ(VazTableDeleteRecord(h), 0);
  EXPECT_EQ(VazTableGetRowCount(h), 1);
}

TEST_F(TableOperations, EmptyingAReadOnlyCursorIsRefusedAndKeepsTheRows) {
  const int16_t h = VazTableCreate(rltn, u"T");
  AppendRows(h, 3);
  // A second session sees the table read-only.
  const int16_t reader = VazCreateSession(u"");
  ASSERT_EQ(VazSessOpenDb(reader, Utf8ToUtf16(temp.path()), u"", u"", 0, 0), 0);
  const int16_t read_rltn = VazSessOpenTable(reader, u"T", u"", 0, false, false);
  ASSERT_GT(read_rltn, 0);
  const int16_t read_only = VazTableCreate(read_rltn, u"T");
  ASSERT_GT(read_only, 0);
  EXPECT_EQ(VazTableCanModify(read_only), 0);
  EXPECT_EQ(VazTableEmpty(read_only), -30);
  EXPECT_EQ(VazTableGetRowCount(read_only), 3);
  VazTableDelete(read_only);
  VazSessDelete(reader);
  EXPECT_EQ(VazTableEmpty(h), 0);
  EXPECT_EQ(VazTableGetRowCount(h), 0);
}

TEST_F(TableOperations, ARecordEditedByAnotherSessionRefusesTheEdit) {
  const int16_t h = VazTableCreate(rltn, u"T");
  AppendRows(h, 6);
  ASSERT_EQ(VazSessSetSettings(sess, false, false, true, 10), 0);
  // Another station on the same directory (record locks are per file
  // handle, so a second session stands for a second process).
  const int16_t other = VazCreateSession(u"");
  ASSERT_EQ(VazSessOpenDb(other, Utf8ToUtf16(temp.path()), u"", u"", 0, 0), 0);
  const int16_t table = VazTableCreate(VazSessOpenTable(other, u"T", u"", 15, false, false), u"T");
  ASSERT_GT(table, 0);
  ASSERT_EQ(VazTableSetRecNo(table, 5), 5);
  ASSERT_EQ(VazTableEdit(table), 0);

  testing::ExpectRecordFiveRefused(sess, h);
  EXPECT_EQ(VazTableEditCancel(table), 0);
  VazTableDelete(table);
  VazSessDelete(other);
}

TEST_F(TableOperations, AFailedWriteInAppendConfirmIsAResultNotAnException) {
  auto* session = dynamic_cast<TVazLocalSession*>(GetSession(sess));
  ASSERT_NE(session, nullptr);
  TVazServices* services = session->Services();
  // A table of a directory is reached through the services' OS file system.
  TvwFileSystem* real = services->OSFileSystem();
  testsupport::FaultFileSystem fault(*real);
  services->SetOSFileSystem(&fault);
  // A table opened on the failing file system.
  ASSERT_EQ(VazRltnClose(rltn), 0);
  const int16_t faulty = VazSessOpenTable(sess, u"T", u"", 15, false, false);
  ASSERT_GT(faulty, 0);
  EXPECT_GT(fault.Calls(testsupport::FaultFileSystem::Op::kOpen), 0);
  const int16_t h = VazTableCreate(faulty, u"T");
  ASSERT_GT(h, 0);
  AppendRows(h, 2);
  // Inside a transaction a change goes to the table's redo log at once.
  ASSERT_EQ(VazSessBeginTransaction(sess), 0);
  ASSERT_EQ(VazTableAppend(h), 0);
  fault.Fail(testsupport::FaultFileSystem::Op::kWrite, 112, testsupport::FaultFileSystem::kForever);
  const int16_t result = VazTableAppendConfirm(h);
  EXPECT_LT(result, 0);
  EXPECT_GT(fault.Calls(testsupport::FaultFileSystem::Op::kWrite), 0);
  int16_t code = 0;
  std::u16string msg;
  EXPECT_EQ(VazSessGetLastError(sess, code, msg, 300), 0);
  EXPECT_EQ(code, 3);
  EXPECT_NE(msg.find(u"Error while writing to file"), std::u16string::npos);
  fault.ClearFaults();
  VazTableAppendCancel(h);
  // The refused row was never made, so the transaction ends cleanly.
  EXPECT_EQ(VazSessCancelTransaction(sess), 0);
  EXPECT_EQ(VazTableGetRowCount(h), 2);
  EXPECT_EQ(VazTableDelete(h), 0);
  EXPECT_EQ(VazRltnClose(faulty), 0);
  services->SetOSFileSystem(real);
}

TEST_F(TableOperations, RemoteHandlesUseTheNumberedRequests) {
  auto* remote = new testsupport::RecordingRemoteSession;
  const int16_t remote_sess = SessionList()->AddSession(remote);
  ASSERT_GT(remote_sess, 0);
  auto calls = remote->shared_calls;
  remote->result32 = 17;
  const auto h = static_cast<int16_t>(remote_sess * 256 + 3);
  EXPECT_EQ(VazTableFirst(h), 17);
  EXPECT_EQ(VazTableGetRowCount(h), 17);
  EXPECT_EQ(VazTableAppend(h), 0);
  EXPECT_EQ(VazTableSetIndex(h, u"MEGNEV", false), -107);
  const std::string hs = std::to_string(h);
  EXPECT_EQ(*calls, (std::vector<std::string>{"VazGenericInt32(3019," + hs + ")", "VazGenericInt32(3015," + hs + ")",
                                                "VazGenericInt16(3002," + hs + ")"}));
  // A step and fetch in one call asks for the record and its number after
  // the move, one by one.
  calls->clear();
  char buffer[64];
  int16_t fetched = 99;
  int32_t rec_no = -5;
  EXPECT_EQ(VazTableStepAndGetRecord(h, TVazStep::First, 0, buffer, 64, fetched, rec_no), 17);
  EXPECT_EQ(fetched, -107);  // the test session serves no records
  EXPECT_EQ(rec_no, 17);
  EXPECT_EQ(*calls, (std::vector<std::string>{"VazGenericInt32(3019," + hs + ")", "VazGenericInt32(3022," + hs + ")"}));
  SessionList()->DeleteSession(remote_sess);
}

}  // namespace
}  // namespace vaz::components
