// Transactions of the physical table: changes logged while a session's
// isolation level is set, undone newest first with every index and memo
// chain in agreement, erased on commit, and rolled back by the next opener
// when the process that made them died.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/index_file.h"
#include "engine/storage/redo_log.h"
#include "tests/support/child_process.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/table/table_fixture.h"

namespace vaz {
namespace {

using testing_support::TColumnSpec;
using testing_support::TIndexSpec;
using testing_support::TTableSession;

constexpr int16_t kKey = 1;
constexpr int16_t kName = 2;
constexpr int16_t kNote = 3;
constexpr int16_t kRemark = 4;

std::vector<TColumnSpec> Columns() {
  return {{u"CIKKSZ", ctString, 20}, {u"MEGNEV", ctString, 40}, {u"LEIR", ctMemo}, {u"MEGJ", ctMemo}};
}

std::vector<TIndexSpec> Indexes() { return {{u"CIKK", u"CIKKSZ", true}, {u"NEV", u"MEGNEV"}}; }

// One record as the test sees it.
struct Row {
  std::string key, name, note, remark;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.key << "|" << r.name << "|" << r.note << "|" << r.remark;
}

// Counts the deletions the table reports, in order.
class DeleteListener : public IRelationListener {
 public:
  std::u16string GetTag() override { return u"deletes"; }
  void RecordDeleted(int32_t record_no, int32_t) override { deleted.push_back(record_no); }
  void RecordChanged(int32_t) override {}
  void RelationChanged() override {}
  void RelationEmptied() override {}
  void CanRemoveIndex(TVazIndexNo, bool&) override {}
  void IndexRemoved(TVazIndexNo) override {}
  bool IsEditing(int32_t) override { return false; }

  std::vector<int32_t> deleted;
};

class TableOps {
 public:
  explicit TableOps(TVazBaseTable& table) : t_(table) {}

  std::vector<uint8_t> Buffer(const Row& row) const {
    std::vector<uint8_t> buffer(static_cast<size_t>(t_.RecordSize()), 0);
    t_.InitRecord(buffer.data(), false);
    t_.SetAsStringA(buffer.data(), kKey, false, row.key);
    t_.SetAsStringA(buffer.data(), kName, false, row.name);
    return buffer;
  }
  static TVazBlobDataList Memos(const Row& row) { return {{kNote, row.note, u""}, {kRemark, row.remark, u""}}; }

  int32_t Append(const Row& row) const {
    auto buffer = Buffer(row);
    const TVazBlobDataList memos = Memos(row);
    return t_.AppendRecord(buffer.data(), &memos);
  }

  // Replaces record rec_no by row, rewriting only the memos listed.
  int16_t Replace(int32_t rec_no, const Row& row, std::vector<int16_t> memo_fields = {kNote, kRemark}) const {
    std::vector<uint8_t> orig(static_cast<size_t>(t_.RecordSize()));
    if (int16_t r = t_.ReadRecord(rec_no, orig.data()); r < 0) return r;
    std::vector<uint8_t> buffer = orig;
    t_.SetAsStringA(buffer.data(), kKey, false, row.key);
    t_.SetAsStringA(buffer.data(), kName, false, row.name);
    TVazBlobDataList memos;
    for (int16_t f : memo_fields) memos.push_back({f, f == kNote ? row.note : row.remark, u""});
    return t_.ReplaceRecord(buffer.data(), orig.data(), &memos, rec_no);
  }

  int16_t Delete(int32_t rec_no) const {
    std::vector<uint8_t> buffer(static_cast<size_t>(t_.RecordSize()));
    if (int16_t r = t_.ReadRecord(rec_no, buffer.data()); r < 0) return r;
    return t_.DeleteRecord(buffer.data(), rec_no);
  }

  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    std::vector<uint8_t> buffer(static_cast<size_t>(t_.RecordSize()));
    for (int32_t i = 1; i <= t_.RecordCount(); ++i) {
      Row row;
      if (t_.ReadRecord(i, buffer.data()) < 0) {
        row.key = "<unreadable>";
      } else {
        t_.GetAsStringA(buffer.data(), kKey, row.key);
        t_.GetAsStringA(buffer.data(), kName, row.name);
        row.note = Memo(buffer.data(), kNote);
        row.remark = Memo(buffer.data(), kRemark);
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Both indexes hold one entry per record, and each record is found by
  // its key (keys and names are all distinct) under its own number.
  void ExpectIndexesAgree() const {
    std::vector<uint8_t> buffer(static_cast<size_t>(t_.RecordSize()));
    int checked = 0;
    for (TVazIndexNo i = static_cast<TVazIndexNo>(t_.FirstIndexNo()); i <= t_.LastIndexNo(); ++i) {
      TVazIndexFile* index = t_.GetIndexFile(i);
      if (index == nullptr) continue;
      SCOPED_TRACE(Utf16ToUtf8(index->Name()));
      ASSERT_TRUE(t_.CheckIndexOpen(i, true));
      EXPECT_EQ(index->ItemCount(), t_.RecordCount());
      for (int32_t rec_no = 1; rec_no <= t_.RecordCount(); ++rec_no) {
        ASSERT_EQ(t_.ReadRecord(rec_no, buffer.data()), 0);
        EXPECT_EQ(t_.LocateRecord(buffer.data(), i), rec_no) << "record " << rec_no;
      }
      ++checked;
    }
    EXPECT_EQ(checked, 2);
  }

 private:
  std::string Memo(const void* buffer, int16_t field_no) const {
    int32_t block = 0;
    t_.GetBlockIdx(buffer, field_no, block);
    std::string text;
    if (block > 0 && t_.ReadMemoString(field_no, block, -1, false, text) < 0) return "<broken chain>";
    return text;
  }

  TVazBaseTable& t_;
};

Row Numbered(int i) {
  const std::string n = std::to_string(i);
  return {"K" + n, "name " + n, "note " + n, "remark " + n};
}

// The rows of a table by key.
std::map<std::string, Row> ByKey(const std::vector<Row>& rows) {
  std::map<std::string, Row> by_key;
  for (const Row& row : rows) by_key[row.key] = row;
  return by_key;
}

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(session_.Create(u"T", 6, Columns(), Indexes()), nullptr);
    table_ = Reopen();
    ASSERT_NE(table_, nullptr);
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(ops().Append(Numbered(i)), i) << session_.LastError();
    before_ = ops().Rows();
  }

  // Opened shared, as the application opens its tables: with a lock file.
  std::unique_ptr<TVazBaseTable> Reopen() {
    auto table = session_.Open(u"T");
    EXPECT_NE(table, nullptr) << session_.LastError();
    return table;
  }

  TableOps ops() { return TableOps(*table_); }
  void Begin() { session_.Services().SetIsolationLevel(tilReadCommited); }
  // Ends the transaction as the catalog does: level first, then the table,
  // then the write lock kept for the transaction.
  int16_t End(bool commit) {
    session_.Services().SetIsolationLevel(tilNone);
    const int16_t r = commit ? table_->CommitModifications() : table_->UndoModifications();
    if (table_->CountWriteLocks() > 0) table_->EndWrite();
    return r;
  }
  bool LogExists() const { return session_.Exists("T.vazr"); }

  TTableSession session_;
  std::unique_ptr<TVazBaseTable> table_;
  std::vector<Row> before_;
};

TEST_F(TransactionTest, AppendsAreUndoneNewestFirst) {
  DeleteListener listener;
  table_->AddAccessor(&listener);
  Begin();
  ASSERT_EQ(ops().Append(Numbered(6)), 6);
  ASSERT_EQ(ops().Append(Numbered(7)), 7);
  EXPECT_TRUE(LogExists());
  EXPECT_NE(table_->RedoLog(), nullptr);

  ASSERT_EQ(End(false), 0) << session_.LastError();
  EXPECT_EQ(listener.deleted, (std::vector<int32_t>{7, 6}));
  EXPECT_EQ(table_->RecordCount(), 5);
  EXPECT_EQ(ops().Rows(), before_);
  ops().ExpectIndexesAgree();
  EXPECT_FALSE(LogExists());
  EXPECT_EQ(table_->RedoLog(), nullptr);
  table_->RemoveAccessor(&listener);
}

TEST_F(TransactionTest, ADeleteWhoseGapTookTheLastRecordIsUndoneInPlace) {
  Begin();
  ASSERT_EQ(ops().Delete(2), 0);
  ASSERT_EQ(ops().Rows()[1], Numbered(5));  // the last record moved into the gap

  ASSERT_EQ(End(false), 0) << session_.LastError();
  // Record 2 is back, and the moved record is record 5 again with its own
  // memo contents.
  EXPECT_EQ(ops().Rows(), before_);
  ops().ExpectIndexesAgree();

  // The chains of the two are distinct: changing one leaves the other.
  ASSERT_EQ(ops().Replace(5, {"K5", "name 5", "changed", "remark 5"}, {kNote}), 0);
  EXPECT_EQ(ops().Rows()[1], Numbered(2));
}

TEST_F(TransactionTest, ADeleteOfTheLastRecordIsUndoneByAppendingIt) {
  Begin();
  ASSERT_EQ(ops().Delete(5), 0);
  ASSERT_EQ(End(false), 0) << session_.LastError();
  EXPECT_EQ(ops().Rows(), before_);
  ops().ExpectIndexesAgree();
}

TEST_F(TransactionTest, AMemoUpdateIsUndoneAndItsChainStaysSound) {
  int64_t memo_size = 0;
  for (int round = 0; round < 20; ++round) {
    Begin();
    ASSERT_EQ(ops().Replace(3, {"K3", "renamed", std::string(3000, 'x'), "remark 3"}, {kNote}), 0);
    ASSERT_EQ(End(false), 0) << session_.LastError();
    ASSERT_EQ(ops().Rows()[2], Numbered(3));
    // The chains the update and the undo let go are used again: after the
    // first round the memo file grows no more.
    if (round == 0) memo_size = table_->GetMemoStorageSize();
    EXPECT_EQ(table_->GetMemoStorageSize(), memo_size) << "round " << round;
  }
  EXPECT_EQ(ops().Rows(), before_);
  ops().ExpectIndexesAgree();
}

// Each undone update writes back only the memos it rewrote; a memo logged
// with a later update of another record must not land in this one.
TEST_F(TransactionTest, UndoneUpdatesRestoreOnlyTheirOwnMemos) {
  Begin();
  ASSERT_EQ(ops().Replace(3, {"K3", "name 3", "new note", "remark 3"}, {kNote}), 0);
  ASSERT_EQ(ops().Replace(4, {"K4", "name 4", "note 4", "new remark"}, {kRemark}), 0);
  ASSERT_EQ(End(false), 0) << session_.LastError();
  EXPECT_EQ(ops().Rows(), before_);
}

// A mixed run of inserts, updates and deletes, undone, leaves exactly the
// table it began with.
TEST_F(TransactionTest, AnyMixOfChangesIsUndoneToTheStartingTable) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    Begin();
    int next = 100;
    for (int step = 0; step < 40; ++step) {
      const int32_t count = table_->RecordCount();
      const int32_t rec_no = count > 0 ? static_cast<int32_t>(random() % count) + 1 : 0;
      switch (count == 0 ? 0 : random() % 3) {
        case 0:
          ASSERT_GT(ops().Append(Numbered(next++)), 0) << session_.LastError();
          break;
        case 1: {
          Row row = Numbered(next++);
          ASSERT_EQ(ops().Replace(rec_no, row, random() % 2 ? std::vector<int16_t>{kNote}
                                                            : std::vector<int16_t>{kNote, kRemark}),
                    0)
              << session_.LastError();
          break;
        }
        default:
          ASSERT_EQ(ops().Delete(rec_no), 0) << session_.LastError();
      }
    }
    ASSERT_EQ(End(false), 0) << session_.LastError();
    EXPECT_EQ(ops().Rows(), before_);
    ops().ExpectIndexesAgree();
  }
}

// An undo called before the session leaves its transaction must not log
// its own steps over the actions it has still to read.
TEST_F(TransactionTest, AnUndoInsideTheTransactionLogsNothingOfItsOwn) {
  Begin();
  ASSERT_EQ(ops().Delete(2), 0);
  ASSERT_EQ(ops().Append(Numbered(6)), 5);
  ASSERT_EQ(ops().Replace(1, Numbered(7)), 0);
  ASSERT_EQ(table_->UndoModifications(), 0) << session_.LastError();
  EXPECT_FALSE(LogExists());
  EXPECT_EQ(ops().Rows(), before_);
  ops().ExpectIndexesAgree();
  EXPECT_EQ(End(false), 0);
}

TEST_F(TransactionTest, CommitKeepsTheChangesAndErasesTheLog) {
  Begin();
  ASSERT_EQ(ops().Append(Numbered(6)), 6);
  ASSERT_EQ(ops().Delete(1), 0);
  // The write lock is kept for the transaction.
  EXPECT_EQ(table_->CountWriteLocks(), 1);
  ASSERT_EQ(End(true), 0);
  EXPECT_FALSE(LogExists());
  EXPECT_EQ(table_->CountWriteLocks(), 0);
  const std::vector<Row> committed = ops().Rows();
  EXPECT_EQ(committed.size(), 5u);

  // Nothing is left to undo, now or when the table is opened again.
  EXPECT_EQ(table_->UndoModifications(), 0);
  table_.reset();
  table_ = Reopen();
  ASSERT_NE(table_, nullptr);
  EXPECT_EQ(ops().Rows(), committed);
}

TEST_F(TransactionTest, NothingIsLoggedOutsideATransactionOrForATemporaryTable) {
  ASSERT_EQ(ops().Append(Numbered(6)), 6);
  EXPECT_FALSE(LogExists());
  EXPECT_EQ(table_->RedoLog(), nullptr);

  table_->Temporary = true;
  Begin();
  ASSERT_EQ(ops().Append(Numbered(7)), 7);
  EXPECT_EQ(End(false), 0);
  EXPECT_FALSE(LogExists());
  EXPECT_EQ(table_->RecordCount(), 7);
}

// A change that could not be undone is not made: without its log the
// write is refused.
TEST_F(TransactionTest, AWriteWhoseLogCannotBeCreatedIsRefused) {
  table_.reset();
  testsupport::FaultFileSystem faulty(session_.FileSystem());
  session_.UseFileSystem(&faulty);
  table_ = Reopen();
  ASSERT_NE(table_, nullptr);
  faulty.Fail(testsupport::FaultFileSystem::Op::kCreate, 5);
  Begin();
  EXPECT_LT(ops().Append(Numbered(6)), 0);
  EXPECT_EQ(session_.Services().LastErrorCode(), 3);
  EXPECT_FALSE(LogExists());
  EXPECT_EQ(End(false), 0);
  EXPECT_EQ(ops().Rows(), before_);
  // The table goes before the file system it was opened on.
  table_.reset();
  session_.UseFileSystem(nullptr);
}

// A log that cannot be written (its header, on a full disk) refuses the
// write as a write of the log's file fails: error 3 naming the file, with
// the system's reason.
TEST_F(TransactionTest, AWriteWhoseLogCannotBeWrittenIsRefusedWithTheReason) {
  table_.reset();
  testsupport::FaultFileSystem faulty(session_.FileSystem());
  session_.UseFileSystem(&faulty);
  table_ = Reopen();
  ASSERT_NE(table_, nullptr);
  faulty.Fail(testsupport::FaultFileSystem::Op::kWrite, 112);
  Begin();
  EXPECT_LT(ops().Append(Numbered(6)), 0);
  EXPECT_EQ(session_.Services().LastErrorCode(), 3);
  EXPECT_NE(session_.LastError().find("T.vazr\". There is not enough space on the disk."), std::string::npos)
      << session_.LastError();
  EXPECT_EQ(End(false), 0);
  EXPECT_EQ(ops().Rows(), before_);
  table_.reset();
  session_.UseFileSystem(nullptr);
}

// A transaction begun while the table already holds its write lock still
// logs its changes.
TEST_F(TransactionTest, ATransactionBegunUnderAWriteLockIsLoggedToo) {
  ASSERT_EQ(table_->BeginWrite(true), 0);
  Begin();
  ASSERT_EQ(ops().Append(Numbered(6)), 6);
  table_->EndWrite();
  ASSERT_EQ(End(false), 0);
  EXPECT_EQ(ops().Rows(), before_);
}

TEST_F(TransactionTest, ALogLeftByAKilledProcessIsUndoneByTheNextOpener) {
  table_.reset();
  const std::string dir = session_.Dir();
  testsupport::ChildProcess child([dir](testsupport::ChildChannel& channel) {
    TTableSession session(dir, 1, 2002);
    auto table = session.Open(u"T");
    if (table == nullptr) return 2;
    TableOps ops(*table);
    session.Services().SetIsolationLevel(tilReadCommited);
    if (ops.Delete(2) < 0) return 3;
    if (ops.Replace(3, {"K3", "renamed", "new note", "new remark"}) < 0) return 4;
    if (ops.Append(Numbered(6)) < 0) return 5;
    if (ops.Delete(1) < 0) return 6;
    channel.Signal("changed");
    channel.Wait();
    return 0;
  });
  ASSERT_EQ(child.Expect(), "changed");

  child.Kill();
  ASSERT_TRUE(session_.Exists("T.vazr"));
  table_ = Reopen();
  ASSERT_NE(table_, nullptr);
  EXPECT_FALSE(session_.Exists("T.vazr"));
  EXPECT_EQ(ops().Rows(), before_);
  ops().ExpectIndexesAgree();
}

// Actions whose change never reached the files (the process died after
// logging them) are passed over: an insert beyond the records, a delete
// whose record still stands, an update whose record holds the old values.
TEST_F(TransactionTest, TheUndoPassesOverActionsWhoseChangeNeverCame) {
  Begin();
  ASSERT_EQ(ops().Replace(1, {"K1", "renamed", "new note", "new remark"}), 0);
  TVazRedoLog* log = table_->RedoLog();
  ASSERT_NE(log, nullptr);
  std::vector<uint8_t> record(static_cast<size_t>(table_->RecordSize()));
  ASSERT_EQ(log->LogInsert(6), 0);
  ASSERT_EQ(table_->ReadRecord(2, record.data()), 0);
  ASSERT_EQ(log->LogDelete(2, record.data(), nullptr), 0);
  ASSERT_EQ(table_->ReadRecord(5, record.data()), 0);
  ASSERT_EQ(log->LogUpdate(5, record.data(), nullptr), 0);
  ASSERT_EQ(End(false), 0);
  EXPECT_EQ(ops().Rows(), before_);
  ops().ExpectIndexesAgree();
}

// The rules run after a delete (a cascade to child tables) can fail; the
// delete then reports their failure instead of success.
TEST_F(TransactionTest, ADeleteReturnsTheFailureOfItsRulesAfterwards) {
  int after_calls = 0;
  table_->OnExecuteDeleteIntegrityRules = [&](TVazRelation*, const void*, const void*, bool before) -> int16_t {
    if (before) return 0;
    ++after_calls;
    return -7;
  };
  EXPECT_EQ(ops().Delete(2), -7);
  EXPECT_EQ(after_calls, 1);
  EXPECT_EQ(table_->RecordCount(), 4);
}

// A log without its header was left by a process killed as it created it.
TEST_F(TransactionTest, AnEmptyLogIsRemovedByTheNextOpener) {
  table_.reset();
  std::ofstream(session_.Dir() + "/T.vazr").flush();
  ASSERT_TRUE(LogExists());
  table_ = Reopen();
  ASSERT_NE(table_, nullptr);
  EXPECT_FALSE(LogExists());
  EXPECT_EQ(ops().Rows(), before_);
}

// A rollback that cannot get the table's write lock undoes nothing and
// leaves the log for the next opener.
TEST_F(TransactionTest, ALogThatCannotBeUndoneForALockIsKeptForTheNextOpener) {
  ASSERT_EQ(ops().Append(Numbered(6)), 6);
  {
    // What a process that died right after appending record 6 leaves.
    TVazRedoLog log(session_.FileSystem(), session_.PathOf("T"), 6, false, table_->RecordSize());
    ASSERT_EQ(log.NewFile(), 0);
    ASSERT_EQ(log.LogInsert(6), 0);
  }
  table_->CheckUnlock(table_->UnlockTime() + kUnlockDelay);
  ASSERT_EQ(table_->BeginRead(true), 0);
  {
    struct ShortWait {
      int32_t saved = LockWaitTries;
      ShortWait() { LockWaitTries = 3; }
      ~ShortWait() { LockWaitTries = saved; }
    } short_wait;
    TTableSession other(session_.Dir(), 2, 1002);
    auto blocked = other.Open(u"T");
    ASSERT_NE(blocked, nullptr) << other.LastError();
    EXPECT_TRUE(LogExists());
    EXPECT_EQ(blocked->RecordCount(), 6);
  }
  table_->EndRead();
  table_->CheckUnlock(table_->UnlockTime() + kUnlockDelay);

  TTableSession later(session_.Dir(), 3, 1003);
  auto reopened = later.Open(u"T");
  ASSERT_NE(reopened, nullptr) << later.LastError();
  EXPECT_FALSE(LogExists());
  EXPECT_EQ(TableOps(*reopened).Rows(), before_);
}

// While another process's transaction runs, a read of a table it wrote
// waits for the write lock and fails after its wait; after the commit every
// change is seen, after a rollback none.
// Begins a transaction and, in it, replaces record 1 with `changed`,
// deletes record 2 and appends three numbered rows from `first_new`: 0, or
// the step that failed.
int ChangeInATransaction(TVazBaseTable& table, TTableSession& session, const Row& changed, int first_new) {
  TableOps ops(table);
  session.Services().SetIsolationLevel(tilReadCommited);
  if (ops.Replace(1, changed) < 0) return 3;
  if (ops.Delete(2) < 0) return 4;
  for (int i = 0; i < 3; ++i)
    if (ops.Append(Numbered(first_new + i)) < 0) return 5;
  return 0;
}

TEST_F(TransactionTest, AnotherProcessSeesATransactionWholeAfterItsCommitAndNothingAfterItsRollback) {
  const std::string dir = session_.Dir();
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const std::vector<Row> start = ops().Rows();
    table_->CheckUnlock(table_->UnlockTime() + kUnlockDelay);
    const Row changed{start[0].key, "changed", "new note", "new remark"};
    const int first_new = commit ? 100 : 200;
    testsupport::ChildProcess child([&](testsupport::ChildChannel& channel) {
      TTableSession session(dir, 1, 2002);
      auto table = session.Open(u"T");
      if (table == nullptr) return 2;
      if (const int failed = ChangeInATransaction(*table, session, changed, first_new); failed != 0) return failed;
      channel.Signal("changed");
      if (channel.Wait() != "end") return 6;
      session.Services().SetIsolationLevel(tilNone);
      const int16_t ended = commit ? table->CommitModifications() : table->UndoModifications();
      if (table->CountWriteLocks() > 0) table->EndWrite();
      if (ended < 0) return 7;
      table.reset();
      channel.Signal("ended");
      channel.Wait();
      return 0;
    });
    ASSERT_EQ(child.Expect(), "changed") << "the child ended with " << child.Join();
    {
      struct ShortWait {
        int32_t saved = LockWaitTries;
        ShortWait() { LockWaitTries = 3; }
        ~ShortWait() { LockWaitTries = saved; }
      } short_wait;
      EXPECT_LT(table_->BeginRead(true), 0) << "read while the transaction runs";
    }
    child.Send("end");
    ASSERT_EQ(child.Expect(), "ended");
    std::map<std::string, Row> expected = ByKey(start);
    if (commit) {
      expected[changed.key] = changed;
      expected.erase(start[1].key);
      for (int i = 0; i < 3; ++i) expected[Numbered(first_new + i).key] = Numbered(first_new + i);
    }
    EXPECT_EQ(ByKey(ops().Rows()), expected);
    ops().ExpectIndexesAgree();
    child.Send("done");
    EXPECT_EQ(child.Join(), 0);
    EXPECT_FALSE(LogExists());
  }
}

// A process killed as soon as its commit returned keeps every change of
// the transaction; killed as soon as its rollback returned, none. It is
// killed still holding its write lock; the session that had the table
// open all along sees the result.
TEST_F(TransactionTest, AProcessKilledRightAfterItsCommitOrRollbackKeepsAllOrNothing) {
  const std::string dir = session_.Dir();
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const std::vector<Row> start = ops().Rows();
    table_->Flush(0);
    table_->CheckUnlock(table_->UnlockTime() + kUnlockDelay);
    const Row changed{start[0].key, commit ? "committed" : "rolled back", "new note " + std::string(900, 'n'), ""};
    const int first_new = commit ? 300 : 400;
    testsupport::ChildProcess child([&](testsupport::ChildChannel& channel) {
      TTableSession session(dir, 1, 2004);
      auto table = session.Open(u"T");
      if (table == nullptr) return 2;
      if (const int failed = ChangeInATransaction(*table, session, changed, first_new); failed != 0) return failed;
      session.Services().SetIsolationLevel(tilNone);
      if ((commit ? table->CommitModifications() : table->UndoModifications()) < 0) return 6;
      channel.Signal("ended");
      channel.Wait();
      return 0;
    });
    ASSERT_EQ(child.Expect(), "ended") << "the child ended with " << child.Join();
    child.Kill();

    std::map<std::string, Row> expected = ByKey(start);
    if (commit) {
      expected[changed.key] = changed;
      expected.erase(start[1].key);
      for (int i = 0; i < 3; ++i) expected[Numbered(first_new + i).key] = Numbered(first_new + i);
    }
    // The table open here all along finds the dead session's slot once its
    // wait for the lock ends, and reads what the dead session left in the
    // files.
    struct ShortWait {
      int32_t saved = LockWaitTries;
      ShortWait() { LockWaitTries = 3; }
      ~ShortWait() { LockWaitTries = saved; }
    } short_wait;
    EXPECT_EQ(ByKey(ops().Rows()), expected);
    ops().ExpectIndexesAgree();
    EXPECT_FALSE(LogExists());
  }
}

// Wide memos travel through the log as UTF-16 and blobs as bytes; an
// empty wide memo comes back empty.
TEST(TransactionWideMemoAndBlob, AreRestoredByTheUndo) {
  constexpr int16_t kText = 2, kData = 3;
  TTableSession session;
  ASSERT_NE(session.Create(u"W", 6, {{u"KOD", ctString, 10}, {u"SZOVEG", ctWideMemo}, {u"ADAT", ctBlob}}), nullptr);
  auto table = session.Open(u"W");
  ASSERT_NE(table, nullptr) << session.LastError();
  struct Item {
    std::string key;
    std::u16string text;
    std::string data;
  };
  const std::vector<Item> items{{"A", u"\u0151r\u00FCl", std::string("\0\1\2", 3)},
                                {"B", u"sz\u00F6veg", "bytes"},
                                {"C", u"", "x"}};
  std::vector<uint8_t> buffer(static_cast<size_t>(table->RecordSize()));
  for (const Item& item : items) {
    table->InitRecord(buffer.data(), false);
    table->SetAsStringA(buffer.data(), 1, false, item.key);
    const TVazBlobDataList blobs{{kText, "", item.text}, {kData, item.data, u""}};
    ASSERT_GT(table->AppendRecord(buffer.data(), &blobs), 0) << session.LastError();
  }
  auto contents = [&] {
    std::vector<Item> read;
    for (int32_t i = 1; i <= table->RecordCount(); ++i) {
      Item item;
      EXPECT_EQ(table->ReadRecord(i, buffer.data()), 0);
      table->GetAsStringA(buffer.data(), 1, item.key);
      int32_t block = 0;
      table->GetBlockIdx(buffer.data(), kText, block);
      if (block > 0) table->ReadBlobDataWide(kText, block, item.text);
      table->GetBlockIdx(buffer.data(), kData, block);
      if (block > 0) table->ReadBlobData(kData, block, item.data);
      read.push_back(item);
    }
    return read;
  };
  auto as_text = [](const std::vector<Item>& v) {
    std::string s;
    for (const Item& i : v) s += i.key + "|" + Utf16ToUtf8(i.text) + "|" + i.data + ";";
    return s;
  };
  const std::string before = as_text(contents());

  session.Services().SetIsolationLevel(tilReadCommited);
  std::vector<uint8_t> orig(buffer.size());
  ASSERT_EQ(table->ReadRecord(2, orig.data()), 0);
  buffer = orig;
  const TVazBlobDataList changed{{kText, "", u"\u00FAj"}, {kData, "new", u""}};
  ASSERT_EQ(table->ReplaceRecord(buffer.data(), orig.data(), &changed, 2), 0) << session.LastError();
  ASSERT_EQ(table->ReadRecord(1, buffer.data()), 0);
  ASSERT_EQ(table->DeleteRecord(buffer.data(), 1), 0) << session.LastError();
  ASSERT_NE(as_text(contents()), before);

  session.Services().SetIsolationLevel(tilNone);
  ASSERT_EQ(table->UndoModifications(), 0) << session.LastError();
  table->EndWrite();
  EXPECT_EQ(as_text(contents()), before);
}

// In a B+ data file records keep their numbers: a delete moves none, and
// its undo puts the record back under its own number.
TEST(TransactionBPlusTable, DeletesAndAppendsAreUndone) {
  TTableSession session;
  ASSERT_NE(session.Create(u"B", 6, {{u"_XXX", ctRecordId, 1}, {u"NEV", ctString, 20}, {u"LEIR", ctMemo}}), nullptr);
  auto table = session.Open(u"B");
  ASSERT_NE(table, nullptr) << session.LastError();
  std::vector<uint8_t> record(static_cast<size_t>(table->RecordSize()), 0);
  auto contents = [&] {
    std::string all;
    for (int32_t n = table->GetFirstRecordNo(); n > 0; n = table->GetNextRecordNo(n)) {
      std::string name, memo;
      EXPECT_EQ(table->ReadRecord(n, record.data()), 0);
      table->GetAsStringA(record.data(), 2, name);
      int32_t block = 0;
      table->GetBlockIdx(record.data(), 3, block);
      if (block > 0) table->ReadMemoString(3, block, -1, false, memo);
      all += std::to_string(n) + ":" + name + "/" + memo + " ";
    }
    return all;
  };
  auto append = [&](const std::string& name) {
    EXPECT_EQ(table->InitRecord(record.data(), true), 0) << session.LastError();
    table->SetAsStringA(record.data(), 2, false, name);
    const TVazBlobDataList memo{{3, "memo of " + name, u""}};
    return table->AppendRecord(record.data(), &memo);
  };
  for (const char* name : {"egy", "ketto", "harom", "negy"}) ASSERT_GT(append(name), 0) << session.LastError();
  const std::string before = contents();

  session.Services().SetIsolationLevel(tilReadCommited);
  const int32_t second = table->GetNextRecordNo(table->GetFirstRecordNo());
  ASSERT_EQ(table->ReadRecord(second, record.data()), 0);
  ASSERT_EQ(table->DeleteRecord(record.data(), second), 0) << session.LastError();
  ASSERT_GT(append("ot"), 0) << session.LastError();
  ASSERT_NE(contents(), before);

  session.Services().SetIsolationLevel(tilNone);
  EXPECT_EQ(table->UndoModifications(), 0) << session.LastError();
  table->EndWrite();
  EXPECT_EQ(contents(), before);
}

// A session that finds the slot of a dead one rolls back the dead one's
// transaction as soon as it clears the slot.
TEST_F(TransactionTest, ALogLeftByAKilledProcessIsUndoneWhereItsSlotIsFound) {
  table_->CheckUnlock(table_->UnlockTime() + kUnlockDelay);
  const std::string dir = session_.Dir();
  testsupport::ChildProcess child([dir](testsupport::ChildChannel& channel) {
    TTableSession session(dir, 1, 2002);
    auto table = session.Open(u"T");
    if (table == nullptr) return 2;
    TableOps ops(*table);
    session.Services().SetIsolationLevel(tilReadCommited);
    if (ops.Delete(2) < 0) return 3;
    if (ops.Replace(3, {"K3", "renamed", "new note", "new remark"}) < 0) return 4;
    if (ops.Append(Numbered(6)) < 0) return 5;
    channel.Signal("changed");
    channel.Wait();
    return 0;
  });
  ASSERT_EQ(child.Expect(), "changed");
  child.Kill();

  {
    // The dead session's kept write lock is given up on after three tries.
    struct ShortWait {
      int32_t saved = LockWaitTries;
      ShortWait() { LockWaitTries = 3; }
      ~ShortWait() { LockWaitTries = saved; }
    } short_wait;
    EXPECT_EQ(ops().Rows(), before_);
  }
  EXPECT_FALSE(session_.Exists("T.vazr"));
  ops().ExpectIndexesAgree();
}

}  // namespace
}  // namespace vaz

namespace vaz {
namespace {

// Kills its own process with SIGKILL just before the chosen write. A
// signal ends a process between system calls, never inside one write.
class KillingFileSystem : public testsupport::FaultFileSystem {
 public:
  KillingFileSystem(TvwFileSystem& inner, int kill_at) : FaultFileSystem(inner), kill_at_(kill_at) {}
  int32_t FileWrite(TvwFileHandle Handle, int64_t Pos, const void* Data, int32_t Count) override {
    if (++writes_ == kill_at_) ::kill(::getpid(), SIGKILL);
    return FaultFileSystem::FileWrite(Handle, Pos, Data, Count);
  }

 private:
  int kill_at_;
  int writes_ = 0;
};

// The consistency check of `table` adds no row to `report`.
void ExpectCheckFindsNothing(TVazBaseTable& table, TVazBaseTable& report) {
  const int32_t findings = report.RecordCount();
  EXPECT_EQ(table.Check(&report, nullptr), 0);
  std::vector<uint8_t> finding(static_cast<size_t>(report.RecordSize()));
  for (int32_t r = findings + 1; r <= report.RecordCount(); ++r) {
    std::string object, text;
    ASSERT_EQ(report.ReadRecord(r, finding.data()), 0);
    report.GetAsStringA(finding.data(), 3, object);
    report.GetAsStringA(finding.data(), 5, text);
    ADD_FAILURE() << "the consistency check found: " << object << ": " << text;
  }
}

// 100 kill points by default; VAZ_KILL_POINTS asks for more (or fewer).
int KillPointCount() {
  const char* wanted = std::getenv("VAZ_KILL_POINTS");
  return wanted != nullptr && std::atoi(wanted) > 0 ? std::atoi(wanted) : 100;
}

Row TransactionRow(int transaction, int i) {
  const std::string n = std::to_string(transaction) + "-" + std::to_string(i);
  return {"T" + n, "name " + n, "note " + n, "remark " + n};
}

TEST_F(TransactionTest, AProcessKilledAtAnyWriteLeavesWholeTransactionsAndSoundIndexes) {
  table_.reset();
  auto report = session_.CreateCheckReport();
  ASSERT_NE(report, nullptr);
  const std::string dir = session_.Dir();
  std::mt19937 rng(27);
  std::map<std::string, Row> expected;
  std::u16string name;
  // Ten kill points to a table, so that the tables stay small.
  constexpr int kPointsPerTable = 10;
  for (int point = 0; point < KillPointCount(); ++point) {
    if (point % kPointsPerTable == 0) {
      name = u"K" + Utf8ToUtf16(std::to_string(point / kPointsPerTable));
      ASSERT_NE(session_.Create(name, 6, Columns(), Indexes()), nullptr);
      expected.clear();
    }
    const int kill_at = std::uniform_int_distribution<int>(1, 400)(rng);
    SCOPED_TRACE("kill point " + std::to_string(point) + " at write " + std::to_string(kill_at) + " (seed 27)");
    const int first = point * 1000;
    testsupport::ChildProcess child([&](testsupport::ChildChannel& channel) {
      TTableSession session(dir, 1, 2002);
      KillingFileSystem killer(session.FileSystem(), kill_at);
      session.UseFileSystem(&killer);
      auto table = session.Open(name);
      if (table == nullptr) return 2;
      TableOps ops(*table);
      for (int t = first; t < first + 1000; ++t) {
        session.Services().SetIsolationLevel(tilReadCommited);
        for (int i = 0; i < 10; ++i)
          if (ops.Append(TransactionRow(t, i)) < 0) return 3;
        session.Services().SetIsolationLevel(tilNone);
        if (table->CommitModifications() < 0) return 4;
        if (table->CountWriteLocks() > 0) table->EndWrite();
        channel.Signal(std::to_string(t));
      }
      return 0;
    });
    for (std::string line = child.Expect(); !line.empty(); line = child.Expect()) {
      const int t = std::stoi(line);
      for (int i = 0; i < 10; ++i) expected[TransactionRow(t, i).key] = TransactionRow(t, i);
    }
    child.Join();

    auto table = session_.Open(name);
    ASSERT_NE(table, nullptr) << session_.LastError();
    EXPECT_FALSE(session_.Exists(Utf16ToUtf8(name) + ".vazr"));
    TableOps ops(*table);
    std::map<std::string, Row> found;
    std::map<std::string, int> per_transaction;
    for (const Row& row : ops.Rows()) {
      EXPECT_TRUE(found.emplace(row.key, row).second) << "twice: " << row;
      ++per_transaction[row.key.substr(0, row.key.find('-'))];
    }
    for (const auto& [transaction, rows] : per_transaction) EXPECT_EQ(rows, 10) << transaction;
    // The killed transaction's rows, when it got as far as its commit,
    // are kept too.
    for (const auto& [key, row] : found)
      if (!expected.contains(key) && per_transaction[key.substr(0, key.find('-'))] == 10) expected[key] = row;
    EXPECT_EQ(found, expected);
    ops.ExpectIndexesAgree();
    ExpectCheckFindsNothing(*table, *report);
    if (::testing::Test::HasFailure()) return;
  }
}

// Outside a transaction there is nothing to undo, but a writer killed in
// the middle of one append's pages (an index split, a memo chain) can
// still leave the indexes and free lists disagreeing with the records. Its
// session's slot shows it held the write lock: the next opener mends the
// table from the records before anyone reads it.
TEST_F(TransactionTest, AWriterKilledOutsideATransactionLeavesSoundIndexesAndFreeLists) {
  table_.reset();
  auto report = session_.CreateCheckReport();
  ASSERT_NE(report, nullptr);
  const std::string dir = session_.Dir();
  ASSERT_NE(session_.Create(u"W", 6, Columns(), Indexes()), nullptr);
  std::mt19937 rng(2828);
  std::map<std::string, Row> appended;
  for (int point = 0; point < 20; ++point) {
    const int kill_at = std::uniform_int_distribution<int>(1, 300)(rng);
    SCOPED_TRACE("kill point " + std::to_string(point) + " at write " + std::to_string(kill_at) + " (seed 2828)");
    const int first = point * 1000;
    testsupport::ChildProcess child([&](testsupport::ChildChannel& channel) {
      TTableSession session(dir, 1, 2003);
      KillingFileSystem killer(session.FileSystem(), kill_at);
      session.UseFileSystem(&killer);
      auto table = session.Open(u"W");
      if (table == nullptr) return 2;
      TableOps ops(*table);
      for (int t = first; t < first + 1000; ++t) {
        if (ops.Append(TransactionRow(t, 0)) < 0) return 3;
        // Outside a transaction a change reaches the files when the
        // session writes its pages, at the latest when its lock ends.
        table->Flush(0);
        channel.Signal(std::to_string(t));
      }
      return 0;
    });
    for (std::string line = child.Expect(); !line.empty(); line = child.Expect())
      appended[TransactionRow(std::stoi(line), 0).key] = TransactionRow(std::stoi(line), 0);
    child.Join();

    auto table = session_.Open(u"W");
    ASSERT_NE(table, nullptr) << session_.LastError();
    TableOps ops(*table);
    std::map<std::string, Row> found;
    for (const Row& row : ops.Rows()) EXPECT_TRUE(found.emplace(row.key, row).second) << "twice: " << row;
    // Every append that returned is there; the one the kill cut short may
    // be there too.
    for (const auto& [key, row] : appended) EXPECT_EQ(found[key], row) << key;
    EXPECT_LE(found.size(), appended.size() + 1);
    for (const auto& [key, row] : found) appended[key] = row;
    ops.ExpectIndexesAgree();
    ExpectCheckFindsNothing(*table, *report);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace vaz

namespace vaz {
namespace {

// The rows of `found` that `expected` does not have as they are, and the
// rows missing, for failure messages.
std::string Differences(const std::map<std::string, Row>& found, const std::map<std::string, Row>& expected) {
  std::ostringstream out;
  for (const auto& [key, row] : found) {
    auto it = expected.find(key);
    if (it == expected.end() || !(it->second == row)) out << "\n  found " << ::testing::PrintToString(row);
  }
  for (const auto& [key, row] : expected)
    if (!found.contains(key)) out << "\n  missing " << ::testing::PrintToString(row);
  return out.str();
}

// The record number of the row with `key`, 0 when there is none.
int32_t RecordOf(const TableOps& ops, const std::string& key) {
  const std::vector<Row> rows = ops.Rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].key == key) return static_cast<int32_t>(i + 1);
  return 0;
}

// What one round's transaction does, chosen from the rows before it: the
// first row gets a new name and memos several blocks long, the second a
// shorter note only, with `with_delete` the third is deleted, and a new row
// is appended.
struct TRoundChanges {
  Row grown, shortened, appended;
  std::string deleted;

  TRoundChanges(const std::map<std::string, Row>& rows, int round, bool with_delete) {
    auto it = rows.begin();
    const std::string n = std::to_string(round);
    grown = it->second;
    grown.name = "grown " + n;
    grown.note = std::string(1500 + static_cast<size_t>(round % 7) * 300, static_cast<char>('a' + round % 26));
    grown.remark = "remark " + n + std::string(700, 'r');
    shortened = (++it)->second;
    shortened.note = "short " + n;
    if (with_delete) deleted = (++it)->first;
    appended = {"R" + n, "appended " + n, "note " + n + std::string(900, 'n'), ""};
  }

  std::map<std::string, Row> After(std::map<std::string, Row> rows) const {
    rows[grown.key] = grown;
    rows[shortened.key] = shortened;
    rows.erase(deleted);
    rows[appended.key] = appended;
    return rows;
  }

  // Runs the transaction: 0, or the step that failed.
  int Run(TVazBaseTable& table, TTableSession& session) const {
    TableOps ops(table);
    session.Services().SetIsolationLevel(tilReadCommited);
    if (ops.Replace(RecordOf(ops, grown.key), grown) < 0) return 3;
    if (ops.Replace(RecordOf(ops, shortened.key), shortened, {kNote}) < 0) return 4;
    if (!deleted.empty() && ops.Delete(RecordOf(ops, deleted)) < 0) return 5;
    if (ops.Append(appended) < 0) return 6;
    session.Services().SetIsolationLevel(tilNone);
    if (table.CommitModifications() < 0) return 7;
    if (table.CountWriteLocks() > 0) table.EndWrite();
    return 0;
  }
};

// A child replacing rows with longer and shorter memos (and deleting one
// with `with_delete`) and appending one in a transaction is killed at a
// random write: the next opener finds the table exactly as before the
// transaction, or, when the commit came back, exactly as after it; memos
// whole, indexes in agreement, the check clean, no log left.
void KillReplacesAndDeletes(TTableSession& session_, bool with_delete, int points) {
  auto report = session_.CreateCheckReport();
  ASSERT_NE(report, nullptr);
  const std::string dir = session_.Dir();
  std::mt19937 rng(2727);
  std::u16string name;
  constexpr int kPointsPerTable = 10;
  for (int point = 0; point < points; ++point) {
    if (point % kPointsPerTable == 0) {
      name = u"U" + Utf8ToUtf16(std::to_string(point / kPointsPerTable));
      auto table = session_.Create(name, 6, Columns(), Indexes());
      ASSERT_NE(table, nullptr);
      for (int i = 1; i <= 12; ++i) ASSERT_GT(TableOps(*table).Append(Numbered(i)), 0) << session_.LastError();
    }
    std::map<std::string, Row> before;
    {
      auto table = session_.Open(name);
      ASSERT_NE(table, nullptr) << session_.LastError();
      before = ByKey(TableOps(*table).Rows());
    }
    const TRoundChanges changes(before, point, with_delete);
    const int kill_at = std::uniform_int_distribution<int>(1, 120)(rng);
    SCOPED_TRACE("kill point " + std::to_string(point) + " at write " + std::to_string(kill_at) + " (seed 2727)");
    testsupport::ChildProcess child([&](testsupport::ChildChannel& channel) {
      TTableSession session(dir, 1, 2002);
      KillingFileSystem killer(session.FileSystem(), kill_at);
      session.UseFileSystem(&killer);
      auto table = session.Open(name);
      if (table == nullptr) return 2;
      if (const int failed = changes.Run(*table, session); failed != 0) return failed;
      channel.Signal("committed");
      channel.Wait();
      return 0;
    });
    const bool committed = child.Expect() == "committed";
    child.Kill();

    auto table = session_.Open(name);
    ASSERT_NE(table, nullptr) << session_.LastError();
    EXPECT_FALSE(session_.Exists(Utf16ToUtf8(name) + ".vazr"));
    TableOps ops(*table);
    const std::vector<Row> rows = ops.Rows();
    const std::map<std::string, Row> found = ByKey(rows);
    EXPECT_EQ(found.size(), rows.size()) << "a key twice";
    const std::map<std::string, Row> after = changes.After(before);
    if (committed)
      EXPECT_EQ(found, after);
    else
      EXPECT_TRUE(found == before || found == after)
          << "neither before nor after the transaction:" << Differences(found, before);
    ops.ExpectIndexesAgree();
    ExpectCheckFindsNothing(*table, *report);
    if (::testing::Test::HasFailure()) return;
  }
}

// 40 kill points by default (each round is a transaction of its own).
TEST_F(TransactionTest, AProcessKilledAtAnyWriteOfItsReplacesLeavesTheTableBeforeOrAfter) {
  table_.reset();
  KillReplacesAndDeletes(session_, false, std::getenv("VAZ_KILL_POINTS") != nullptr ? KillPointCount() : 40);
}

// A heap delete moves the last record into the gap and cuts the count on
// another page; a kill between the two page writes must lose neither
// record. 40 kill points by default, as above.
TEST_F(TransactionTest, AProcessKilledAtAnyWriteOfItsReplacesAndDeletesLeavesTheTableBeforeOrAfter) {
  table_.reset();
  KillReplacesAndDeletes(session_, true, std::getenv("VAZ_KILL_POINTS") != nullptr ? KillPointCount() : 40);
}

}  // namespace
}  // namespace vaz
