// The physical table's lock protocol: nested table locks against the lock
// file, the delayed unlock driven by explicit ticks, edit locks, the refresh
// after another session's changes (within one process and across two), and
// the locks that must not leak when a Begin fails half-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/on_exit.h"
#include "platform/os/clock.h"
#include "tests/support/child_process.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/table/table_fixture.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testing_support::TColumnSpec;
using testing_support::TTableSession;

std::vector<TColumnSpec> Articles() {
  return {{u"CIKKSZ", ctString, 20}, {u"MEGNEV", ctString, 40}, {u"AR", ctFloat, 2, kColNullable},
          {u"LEIR", ctMemo}};
}

// Listens as a record accessor does.
class RecordingListener : public IRelationListener {
 public:
  std::u16string GetTag() override { return u"test"; }
  void RecordDeleted(int32_t record_no, int32_t moved_record_no) override {
    events.push_back("deleted " + std::to_string(record_no) + " " + std::to_string(moved_record_no));
  }
  void RecordChanged(int32_t record_no) override { events.push_back("changed " + std::to_string(record_no)); }
  void RelationChanged() override { events.push_back("relation changed"); }
  void RelationEmptied() override { events.push_back("emptied"); }
  void CanRemoveIndex(TVazIndexNo, bool&) override {}
  void IndexRemoved(TVazIndexNo) override {}
  bool IsEditing(int32_t record_no) override { return record_no == editing; }

  std::vector<std::string> events;
  int32_t editing = 0;
};

// Appends a record whose article number is `key`: its record number.
int32_t Append(TVazBaseTable& table, const std::string& key) {
  std::vector<uint8_t> buffer(static_cast<size_t>(table.RecordSize()), 0);
  table.InitRecord(buffer.data(), false);
  table.SetAsStringA(buffer.data(), 1, false, key);
  return table.AppendRecord(buffer.data(), nullptr);
}

// Deletes record rec_no: the last record moves into its place, and the
// other sessions are told of the move.
int16_t Delete(TVazBaseTable& table, int32_t rec_no) {
  std::vector<uint8_t> buffer(static_cast<size_t>(table.RecordSize()), 0);
  if (int16_t r = table.ReadRecord(rec_no, buffer.data()); r < 0) return r;
  return table.DeleteRecord(buffer.data(), rec_no);
}

// Column `field_no` of the record in `buffer` as text.
std::string TextOf(const TVazBaseTable& table, const std::vector<uint8_t>& buffer, int16_t field_no) {
  std::string text;
  table.GetAsStringA(buffer.data(), field_no, text);
  return text;
}

// Lowers the file lock as the unlock thread does once the delay passed.
void Release(TVazBaseTable& table) { table.CheckUnlock(table.UnlockTime() + kUnlockDelay); }

// A table T created, then opened shared by two sessions of this process.
struct TwoSessions {
  TwoSessions() : a(1, 1001), b(a.Dir(), 2, 1002) {
    EXPECT_NE(a.Create(u"T", 6, Articles()), nullptr);
    ta = a.Open(u"T");
    tb = b.Open(u"T");
    EXPECT_NE(ta, nullptr) << a.LastError();
    EXPECT_NE(tb, nullptr) << b.LastError();
    if (ta) ta->SetEarlyReleaseOdds(0);
    if (tb) tb->SetEarlyReleaseOdds(0);
  }
  TTableSession a, b;
  std::unique_ptr<TVazBaseTable> ta, tb;
};

// Table T of session a gets a unique index on CIKKSZ and `count` records
// K1000, K1001, ... in that order; its file lock is down after.
void AppendIndexedKeys(TwoSessions& s, int count) {
  ASSERT_GE(s.ta->CreateUserIndex(u"CIKKSZ", u"CIKKSZ", true, 0, nullptr), 0) << s.a.LastError();
  for (int i = 0; i < count; ++i) ASSERT_EQ(Append(*s.ta, "K" + std::to_string(1000 + i)), i + 1);
  Release(*s.ta);
}

// Once session a's kept file lock is down, session b writes.
void ExpectTheOtherSessionWritesOnceReleased(TwoSessions& s) {
  Release(*s.ta);
  EXPECT_EQ(s.tb->BeginWrite(false), 0) << s.b.LastError();
  s.tb->EndWrite();
  Release(*s.tb);
}

TEST(BaseTableLocks, AReadLockCannotBeRaisedButAnUpgradeLockCanBeRead) {
  TwoSessions s;
  ASSERT_EQ(s.ta->BeginRead(true), 0);
  EXPECT_EQ(s.ta->BeginUpgrade(true), -104);
  EXPECT_EQ(s.a.Services().LastErrorCode(), 104);
  EXPECT_EQ(s.ta->BeginWrite(true), -104);
  EXPECT_EQ(s.ta->CountUpgradeLocks(), 0);
  EXPECT_EQ(s.ta->UnlockAction(), tltRead);
  s.ta->EndRead();

  ASSERT_EQ(s.ta->BeginUpgrade(true), 0);
  EXPECT_EQ(s.ta->UnlockAction(), tltUpgrade);
  EXPECT_EQ(s.ta->BeginRead(true), 0);
  EXPECT_EQ(s.ta->BeginWrite(true), 0);
  EXPECT_EQ(s.ta->UnlockAction(), tltWrite);
  s.ta->EndWrite();
  s.ta->EndRead();
  s.ta->EndUpgrade();
  EXPECT_EQ(s.ta->CountReadLocks(), 0);
  EXPECT_EQ(s.ta->CountUpgradeLocks(), 0);
  EXPECT_EQ(s.ta->CountWriteLocks(), 0);
}

TEST(BaseTableLocks, TheFileLockStaysTenMillisecondsAfterTheLastEnd) {
  TwoSessions s;
  ASSERT_EQ(s.ta->BeginRead(true), 0);
  s.ta->EndRead();
  const uint32_t t = s.ta->UnlockTime();
  EXPECT_EQ(s.ta->UnlockAction(), tltRead);
  // Another session cannot write while the kept read lock stands.
  EXPECT_EQ(s.tb->BeginWrite(false), -104);
  s.ta->CheckUnlock(t + 9);
  EXPECT_EQ(s.ta->UnlockAction(), tltRead);
  // A read within the delay reuses the kept lock.
  ASSERT_EQ(s.ta->BeginRead(false), 0);
  TVazTableUsage usage;
  s.ta->GetUsage(usage);
  EXPECT_EQ(usage.ReadCount, 1);
  s.ta->EndRead();
  s.ta->CheckUnlock(s.ta->UnlockTime() + 10);
  EXPECT_EQ(s.ta->UnlockAction(), tltNone);
  EXPECT_EQ(s.tb->BeginWrite(false), 0);
  s.tb->EndWrite();
  Release(*s.tb);
}

TEST(BaseTableLocks, TheDelayRunsFromTheFirstLookAfterTheLastEnd) {
  // The unlock thread's look after an end stamps it; a lock ended between
  // two looks starts the delay again from the later one.
  TwoSessions s;
  ASSERT_EQ(s.ta->BeginRead(true), 0);
  s.ta->EndRead();
  const uint32_t seen = plat::os::GetTickCount() + 100;
  s.ta->CheckUnlock(seen);
  EXPECT_EQ(s.ta->UnlockTime(), seen);
  s.ta->CheckUnlock(seen + 9);
  EXPECT_EQ(s.ta->UnlockAction(), tltRead);
  ASSERT_EQ(s.ta->BeginRead(true), 0);
  s.ta->EndRead();
  s.ta->CheckUnlock(seen + 10);
  EXPECT_EQ(s.ta->UnlockAction(), tltRead);
  EXPECT_EQ(s.ta->UnlockTime(), seen + 10);
  s.ta->CheckUnlock(seen + 19);
  EXPECT_EQ(s.ta->UnlockAction(), tltRead);
  s.ta->CheckUnlock(seen + 20);
  EXPECT_EQ(s.ta->UnlockAction(), tltNone);
}

TEST(BaseTableLocks, CheckUnlockByTicks) {
  TwoSessions s;
  struct Case {
    const char* what;
    int64_t offset;
    TVazTableLockType after;
  } cases[] = {{"at the end", 0, tltRead},          {"9 ms after", 9, tltRead},
               {"10 ms after", 10, tltNone},        {"much later", 100000, tltNone},
               {"ticks wrapped below", -1, tltNone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(s.ta->BeginRead(true), 0);
    s.ta->EndRead();
    s.ta->CheckUnlock(static_cast<uint32_t>(s.ta->UnlockTime() + c.offset));
    EXPECT_EQ(s.ta->UnlockAction(), c.after);
    Release(*s.ta);
  }
  // Nothing is lowered while a lock is held.
  ASSERT_EQ(s.ta->BeginRead(true), 0);
  s.ta->CheckUnlock(s.ta->UnlockTime() + 1000);
  EXPECT_EQ(s.ta->UnlockAction(), tltRead);
  s.ta->EndRead();
}

TEST(BaseTableLocks, ExclusiveAccessOnlyForTheOnlySession) {
  TwoSessions s;
  EXPECT_EQ(s.ta->BeginExclusive(), -103);
  EXPECT_EQ(s.a.Services().LastErrorCode(), 103);
  EXPECT_EQ(s.ta->CountExclusiveLocks(), 0);
  s.tb.reset();
  ASSERT_EQ(s.ta->BeginExclusive(), 0);
  EXPECT_EQ(s.ta->BeginExclusive(), 0);
  s.ta->EndExclusive();
  s.ta->EndExclusive();
  EXPECT_EQ(s.ta->CountExclusiveLocks(), 0);
}

TEST(BaseTableLocks, OneEditedRecordPerSessionAndNoneThatAnotherEdits) {
  TwoSessions s;
  ASSERT_EQ(s.ta->CheckEdit(1, nullptr), 0);
  EXPECT_EQ(s.ta->CheckEdit(1, nullptr), 0);  // nested
  EXPECT_EQ(s.ta->CheckEdit(2, nullptr), -105);
  EXPECT_EQ(s.tb->CheckEdit(1, nullptr), -105);
  EXPECT_EQ(s.b.Services().LastErrorCode(), 105);
  EXPECT_EQ(s.tb->CheckEdit(2, nullptr), 0);
  s.tb->EndEdit(2);
  s.ta->EndEdit(1);
  EXPECT_EQ(s.tb->CheckEdit(1, nullptr), -105);
  s.ta->EndEdit(1);
  EXPECT_EQ(s.tb->CheckEdit(1, nullptr), 0);
  s.tb->EndEdit(1);

  // An accessor of the same table that edits the record refuses too, also
  // without a lock file; the asking accessor itself is left out.
  s.ta.reset();
  s.tb.reset();
  auto exclusive = s.a.Open(u"T", kAccessRights | kRightExclusive);
  ASSERT_NE(exclusive, nullptr) << s.a.LastError();
  RecordingListener editor;
  editor.editing = 3;
  exclusive->AddAccessor(&editor);
  EXPECT_EQ(exclusive->CheckEdit(3, nullptr), -105);
  EXPECT_EQ(exclusive->CheckEdit(3, &editor), 0);
  exclusive->EndEdit(3);
  exclusive->RemoveAccessor(&editor);
}

TEST(BaseTableLocks, LocksStayForTheTransactionByIsolationLevel) {
  enum Kind { kRead, kUpgrade, kWrite };
  struct Case {
    TVazIsolationLevel level;
    Kind kind;
    int16_t reads, upgrades, writes;  // left after the end
  } cases[] = {
      {tilNone, kWrite, 0, 0, 0},          {tilDirtyRead, kWrite, 1, 0, 0},
      {tilReadCommited, kWrite, 0, 0, 1},  {tilRepeatableRead, kWrite, 0, 0, 1},
      {tilReadCommited, kRead, 0, 0, 0},   {tilRepeatableRead, kRead, 1, 0, 0},
      {tilReadCommited, kUpgrade, 0, 0, 0}, {tilRepeatableRead, kUpgrade, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << int(c.level) << " lock " << int(c.kind));
    TwoSessions s;
    s.a.Services().SetIsolationLevel(c.level);
    TVazBaseTable& t = *s.ta;
    switch (c.kind) {
      case kRead:
        ASSERT_EQ(t.BeginRead(true), 0);
        t.EndRead();
        break;
      case kUpgrade:
        ASSERT_EQ(t.BeginUpgrade(true), 0);
        t.EndUpgrade();
        break;
      case kWrite:
        ASSERT_EQ(t.BeginUpgrade(true), 0);
        ASSERT_EQ(t.BeginWrite(true), 0);
        t.EndWrite();
        t.EndUpgrade();
        break;
    }
    EXPECT_EQ(t.CountReadLocks(), c.reads);
    EXPECT_EQ(t.CountUpgradeLocks(), c.upgrades);
    EXPECT_EQ(t.CountWriteLocks(), c.writes);
    // Closing inside the transaction gives back whatever stayed (ending the
    // kept write lock one by one would keep it for ever).
    EXPECT_EQ(t.Close(), 0);
    EXPECT_EQ(t.CountReadLocks() + t.CountWriteLocks(), 0);
    s.a.Services().SetIsolationLevel(tilNone);
  }
}

TEST(BaseTableLocks, AnotherSessionsChangesAreSeenByTheNextLock) {
  TwoSessions s;
  RecordingListener listener;
  s.ta->AddAccessor(&listener);
  for (int i = 1; i <= 4; ++i) {
    ASSERT_EQ(Append(*s.tb, "K" + std::to_string(i)), i);
    Release(*s.tb);
    ASSERT_EQ(s.ta->BeginRead(true), 0);
    EXPECT_EQ(s.ta->RecordCount(), i);
    s.ta->EndRead();
    Release(*s.ta);
  }
  listener.events.clear();
  ASSERT_EQ(Delete(*s.tb, 2), 0);
  Release(*s.tb);
  ASSERT_EQ(s.ta->BeginRead(true), 0);
  EXPECT_EQ(s.ta->RecordCount(), 3);
  s.ta->EndRead();
  Release(*s.ta);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"deleted 2 4", "relation changed"}));
  // CheckUpdate refreshes without a lock of the caller.
  ASSERT_EQ(Append(*s.tb, "K5"), 4);
  Release(*s.tb);
  EXPECT_EQ(s.ta->CheckUpdate(), 1);
  EXPECT_EQ(s.ta->RecordCount(), 4);
  EXPECT_EQ(s.ta->CheckUpdate(), 0);
  s.ta->RemoveAccessor(&listener);
}

TEST(BaseTableLocks, AHeldFileLockAnswersCheckUpdateWithoutTheLockFile) {
  TTableSession a(1, 1001);
  TTableSession b(a.Dir(), 2, 1002);
  auto counted = std::make_unique<testsupport::FaultFileSystem>(a.FileSystem());
  testsupport::FaultFileSystem& lock_files = *counted;
  a.UseLockFileSystem(std::move(counted));
  ASSERT_NE(a.Create(u"T", 6, Articles()), nullptr);
  auto ta = a.Open(u"T");
  auto tb = b.Open(u"T");
  ASSERT_NE(ta, nullptr) << a.LastError();
  ASSERT_NE(tb, nullptr) << b.LastError();
  ta->SetEarlyReleaseOdds(0);
  tb->SetEarlyReleaseOdds(0);
  using Op = testsupport::FaultFileSystem::Op;
  // The delayed unlock keeps the read lock after the read ended.
  ASSERT_EQ(ta->BeginRead(true), 0);
  ta->EndRead();
  ASSERT_EQ(ta->UnlockAction(), tltRead);
  const int locks = lock_files.Calls(Op::kLock);
  const int reads = lock_files.Calls(Op::kRead);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ta->CheckUpdate(), 0);
  EXPECT_EQ(lock_files.Calls(Op::kLock), locks);
  EXPECT_EQ(lock_files.Calls(Op::kRead), reads);
  // Nobody else writes while it is held ...
  EXPECT_EQ(tb->BeginWrite(false), -104);
  // ... and once it is given up, the other session's change is seen.
  Release(*ta);
  ASSERT_EQ(Append(*tb, "K1"), 1);
  Release(*tb);
  EXPECT_EQ(ta->CheckUpdate(), 1);
  EXPECT_GT(lock_files.Calls(Op::kLock), locks);
  EXPECT_EQ(ta->RecordCount(), 1);
  EXPECT_EQ(ta->CheckUpdate(), 0);
}

TEST(BaseTableLocks, ARefreshThatFailsGivesTheNewLockBack) {
  TwoSessions s;
  // A move entry with record number 0 breaks the refresh with error 52.
  ASSERT_EQ(s.tb->BeginWrite(true), 0);
  s.tb->LockFile()->AddRecordMove(0, 1);
  s.tb->EndWrite();
  Release(*s.tb);
  EXPECT_EQ(s.ta->BeginRead(true), -52);
  EXPECT_EQ(s.ta->CountReadLocks(), 0);
  EXPECT_EQ(s.ta->UnlockAction(), tltNone);
  // Nothing of the read lock is left to keep a writer out.
  EXPECT_EQ(s.tb->BeginWrite(false), 0);
  s.tb->EndWrite();
}

TEST(BaseTableLocks, AnIndexAnotherSessionAddedIsLoadedByTheNextLock) {
  TwoSessions s;
  ASSERT_GE(s.tb->CreateUserIndex(u"MEGNEV", u"MEGNEV", false, 0, nullptr), 0) << s.b.LastError();
  Release(*s.tb);
  EXPECT_EQ(s.ta->IndexCount(), 0);
  ASSERT_EQ(s.ta->BeginRead(true), 0);
  s.ta->EndRead();
  ASSERT_EQ(s.ta->IndexCount(), 1);
  EXPECT_EQ(s.ta->GetIndexFile(0)->Name(), u"MEGNEV");
  EXPECT_TRUE(s.ta->GetIndexFile(0)->IsOpen);
}

// A step along an index runs under a read lock of its own: its begin takes
// in what another session wrote, its end gives the lock back, also when
// the index cannot be opened; inside a caller's lock it nests.
TEST(BaseTableLocks, AnIndexStepTakesALockOfItsOwnAndGivesItBack) {
  TwoSessions s;
  ASSERT_GE(s.tb->CreateUserIndex(u"CIKKSZ", u"CIKKSZ", true, 0, nullptr), 0) << s.b.LastError();
  ASSERT_EQ(Append(*s.tb, "B"), 1);
  ASSERT_EQ(Append(*s.tb, "A"), 2);
  Release(*s.tb);
  auto info = std::make_unique<TVazLongIndexInfo>();
  ASSERT_EQ(s.ta->FindFirstIndexInfo(0, *info), 0) << s.a.LastError();
  EXPECT_EQ(info->DateiVerweis, 2);
  EXPECT_EQ(s.ta->CountReadLocks(), 0);
  EXPECT_EQ(s.ta->UnlockAction(), tltRead);  // kept for the delayed unlock
  ASSERT_EQ(s.ta->FindNextIndexInfo(0, *info), 0);
  EXPECT_EQ(info->DateiVerweis, 1);
  EXPECT_NE(s.ta->FindNextIndexInfo(0, *info), 0);
  EXPECT_EQ(s.ta->CountReadLocks(), 0);
  EXPECT_EQ(s.ta->FindFirstIndexInfo(7, *info), -95);
  EXPECT_EQ(s.a.Services().LastErrorCode(), 95);
  EXPECT_EQ(s.ta->CountReadLocks(), 0);
  ASSERT_EQ(s.ta->BeginRead(true), 0);
  ASSERT_EQ(s.ta->FindLastIndexInfo(0, *info), 0);
  EXPECT_EQ(info->DateiVerweis, 1);
  EXPECT_EQ(s.ta->CountReadLocks(), 1);
  s.ta->EndRead();
  Release(*s.ta);
  EXPECT_EQ(s.ta->UnlockAction(), tltNone);
  // Nothing of the steps' locks keeps a writer out.
  EXPECT_EQ(s.tb->BeginWrite(false), 0);
  s.tb->EndWrite();
}

TEST(BaseTableLocks, AnUpgradeWithoutWaitingIsOneTry) {
  TwoSessions s;
  ASSERT_EQ(s.ta->CheckUpgrade(), 0);
  EXPECT_EQ(s.tb->CheckUpgrade(), -104);
  s.ta->EndUpgrade();
  Release(*s.ta);
  EXPECT_EQ(s.tb->CheckUpgrade(), 0);
  s.tb->EndUpgrade();
}

TEST(BaseTableLocks, UsageCountsTheSessionsOfTheLockFile) {
  TwoSessions s;
  EXPECT_EQ(s.ta->NetUsers(), 2);
  auto usage = std::make_unique<TVazTableUsage>();
  ASSERT_EQ(s.tb->BeginRead(true), 0);
  ASSERT_EQ(s.ta->GetUsage(*usage), 0);
  EXPECT_EQ(usage->UserCount, 2);
  EXPECT_EQ(usage->ReadCount, 1);
  s.tb->EndRead();
  s.tb.reset();
  EXPECT_EQ(s.ta->NetUsers(), 1);
  s.ta.reset();
  // Without a lock file the table is used by this session alone.
  auto exclusive = s.a.Open(u"T", kAccessRights | kRightExclusive);
  ASSERT_NE(exclusive, nullptr);
  ASSERT_EQ(exclusive->GetUsage(*usage), 0);
  EXPECT_EQ(usage->UserCount, 1);
  EXPECT_EQ(usage->ItemCount, 0);
  EXPECT_EQ(exclusive->NetUsers(), 0);
}

// Outside a transaction each change is in the files (handed to the system,
// where a killed process cannot take it along) when its write lock ends;
// the file lock itself stays for the delayed unlock.
TEST(BaseTableLocks, AChangeOutsideATransactionIsInTheFilesWhenItsWriteLockEnds) {
  TwoSessions s;
  const std::string data_file = s.a.Dir() + "/T.vazt";
  const std::string memo_file = s.a.Dir() + "/T.vazm";
  std::vector<uint8_t> buffer(static_cast<size_t>(s.ta->RecordSize()), 0);
  ASSERT_EQ(Append(*s.ta, "APPENDED-KEY"), 1);
  EXPECT_NE(testsupport::ReadFileText(data_file).find("APPENDED-KEY"), std::string::npos);
  EXPECT_EQ(s.ta->UnlockAction(), tltWrite);

  ASSERT_EQ(s.ta->ReadRecord(1, buffer.data()), 0);
  const std::vector<uint8_t> before = buffer;
  s.ta->SetAsStringA(buffer.data(), 1, false, "EDITED-KEY");
  ASSERT_EQ(s.ta->ReplaceRecord(buffer.data(), before.data(), nullptr, 1), 0);
  EXPECT_NE(testsupport::ReadFileText(data_file).find("EDITED-KEY"), std::string::npos);

  const std::vector<uint8_t> edited = buffer;
  const TVazBlobDataList memo{{4, "A MEMO WRITTEN WITH ITS RECORD", u""}};
  ASSERT_EQ(s.ta->ReplaceRecord(buffer.data(), edited.data(), &memo, 1), 0);
  EXPECT_NE(testsupport::ReadFileText(memo_file).find("A MEMO WRITTEN WITH ITS RECORD"), std::string::npos);
  EXPECT_EQ(s.ta->UnlockAction(), tltWrite);
  EXPECT_EQ(s.ta->CountWriteLocks(), 0);
}

// A change outside a transaction writes each index whose key it changed,
// whatever other indexes of the table it left alone: a post that changes one
// key puts that index file on disk at once, and one that changes no key
// writes the record alone.
TEST(BaseTableLocks, AChangeOutsideATransactionWritesTheIndexesItChanged) {
  TTableSession session;
  ASSERT_NE(session.Create(u"T", 6, Articles(), {{u"CIKKSZ", u"CIKKSZ", true}, {u"MEGNEV", u"MEGNEV"}}), nullptr);
  auto table = session.Open(u"T");
  ASSERT_NE(table, nullptr) << session.LastError();
  const std::string data_file = session.Dir() + "/T.vazt";
  const std::string numbers = session.Dir() + "/T!CIKKSZ.vazi";
  const std::string names = session.Dir() + "/T!MEGNEV.vazi";
  std::vector<uint8_t> buffer(static_cast<size_t>(table->RecordSize()), 0);
  table->InitRecord(buffer.data(), false);
  table->SetAsStringA(buffer.data(), 1, false, "K1");
  table->SetAsStringA(buffer.data(), 2, false, "FIRST NAME");
  ASSERT_EQ(table->AppendRecord(buffer.data(), nullptr), 1);
  ASSERT_EQ(table->ReadRecord(1, buffer.data()), 0);
  struct TStep {
    const char* Column;  // the column the step writes
    int16_t Field;
    std::string Value;
    bool NumbersChange;
    bool NamesChange;
  };
  const TStep steps[] = {
      {"MEGNEV", 2, "SECOND NAME", false, true},
      {"AR", 3, "12.5", false, false},
      {"CIKKSZ", 1, "K2", true, false},
      {"MEGNEV", 2, "THIRD NAME", false, true},
  };
  for (const TStep& step : steps) {
    const std::string data_before = testsupport::ReadFileText(data_file);
    const std::string numbers_before = testsupport::ReadFileText(numbers);
    const std::string names_before = testsupport::ReadFileText(names);
    const std::vector<uint8_t> before = buffer;
    ASSERT_GE(table->SetAsStringA(buffer.data(), step.Field, false, step.Value), 0) << step.Column;
    ASSERT_EQ(table->ReplaceRecord(buffer.data(), before.data(), nullptr, 1), 0) << step.Column;
    EXPECT_NE(testsupport::ReadFileText(data_file), data_before) << step.Column;
    EXPECT_EQ(testsupport::ReadFileText(numbers) != numbers_before, step.NumbersChange) << step.Column;
    EXPECT_EQ(testsupport::ReadFileText(names) != names_before, step.NamesChange) << step.Column;
  }
  EXPECT_EQ(table->CountWriteLocks(), 0);
}

// Changed tiles leave the cache only once written. A long batch of changes
// under one write lock writes them when they crowd the cache, so the cache
// stays near its limit instead of holding every changed tile of the batch.
TEST(BaseTableLocks, ALongBatchUnderOneWriteLockKeepsTheCacheNearItsLimit) {
  TTableSession session;
  ASSERT_NE(session.Create(u"T", 6, Articles(), {{u"CIKKSZ", u"CIKKSZ", true}, {u"MEGNEV", u"MEGNEV"}}), nullptr);
  auto table = session.Open(u"T");
  ASSERT_NE(table, nullptr) << session.LastError();
  table->SetEarlyReleaseOdds(0);
  // The process's cache shrinks to 256 KB for the batch (about a quarter of
  // what the batch changes).
  TVazPageManager& pm = GetPageManager();
  const auto shrink_kb = static_cast<int32_t>(pm.CacheLimit() / 1024 - 256);
  ASSERT_GT(shrink_kb, 0);
  pm.UnregisterClient(99, shrink_kb);
  OnExit restore([&] { pm.RegisterClient(99, shrink_kb); });
  const int64_t limit = pm.CacheLimit();

  ASSERT_EQ(table->BeginWrite(true), 0);
  int64_t peak = 0;
  for (int i = 0; i < 8000; ++i) {
    std::vector<uint8_t> buffer(static_cast<size_t>(table->RecordSize()), 0);
    table->InitRecord(buffer.data(), false);
    table->SetAsStringA(buffer.data(), 1, false, "K" + std::to_string(100000 + i));
    table->SetAsStringA(buffer.data(), 2, false, "NAME " + std::to_string(i * 7919 % 8000));
    ASSERT_GT(table->AppendRecord(buffer.data(), nullptr), 0) << i;
    peak = std::max(peak, pm.CacheSize());
  }
  table->EndWrite();
  EXPECT_LE(peak, limit + limit / 2);
  EXPECT_EQ(table->RecordCount(), 8000);
}

// A post whose pages cannot reach the files fails itself: error 3 with the
// file's name and the system's reason, the change taken back, nothing left
// for the next write lock to report. With the room back the next post is
// stored, and a reopen finds exactly the posts that returned success.
TEST(BaseTableLocks, AFlushThatFailedIsReportedByThePostThatMadeTheChange) {
  using Op = testsupport::FaultFileSystem::Op;
  struct Case {
    const char* name;
    Op op;
    bool shorten;
  };
  for (const Case& c : {Case{"failed write", Op::kWrite, false}, Case{"short write", Op::kWrite, true},
                        Case{"no room for the flush", Op::kReserve, false}, Case{"failed cut", Op::kSetSize, false}}) {
    SCOPED_TRACE(c.name);
    TTableSession session;
    testsupport::FaultFileSystem faults(session.FileSystem());
    session.UseFileSystem(&faults);
    ASSERT_NE(session.Create(u"T", 6, Articles(), {{u"CIKKSZ", u"CIKKSZ", true}, {u"MEGNEV", u"MEGNEV"}}), nullptr);
    auto table = session.Open(u"T");
    ASSERT_NE(table, nullptr) << session.LastError();
    table->SetEarlyReleaseOdds(0);
    ASSERT_EQ(Append(*table, "K0"), 1);
    if (c.shorten)
      faults.Shorten(c.op, 100, 112, testsupport::FaultFileSystem::kForever);
    else
      faults.Fail(c.op, 112, testsupport::FaultFileSystem::kForever);
    // Posts until one needs what fails (room or a cut come with growth).
    int32_t stored = 1;
    int32_t result = 0;
    for (int i = 1; i <= 400 && result >= 0; ++i) {
      result = Append(*table, "K" + std::to_string(i));
      if (result > 0) ++stored;
    }
    faults.ClearFaults();
    if (c.op == Op::kSetSize && result > 0) continue;  // this table never needed a cut
    ASSERT_EQ(result, -3);
    EXPECT_EQ(session.Services().LastErrorCode(), 3);
    EXPECT_NE(session.LastError().find("Error while writing to file \""), std::string::npos) << session.LastError();
    EXPECT_NE(session.LastError().find("There is not enough space on the disk."), std::string::npos)
        << session.LastError();
    EXPECT_EQ(table->RecordCount(), stored);
    EXPECT_EQ(table->CountWriteLocks(), 0);
    // Reported once, by the post.
    ASSERT_EQ(table->BeginWrite(true), 0);
    EXPECT_EQ(table->EndWrite(), 0);
    ASSERT_EQ(Append(*table, "KNEXT"), stored + 1);
    table.reset();
    auto reopened = session.Open(u"T");
    ASSERT_NE(reopened, nullptr) << session.LastError();
    EXPECT_EQ(reopened->RecordCount(), stored + 1);
  }
}

TEST(BaseTableLocks, TheUnlockThreadLetsTwoSessionsTakeTurns) {
  TwoSessions s;
  std::atomic<bool> stop{false};
  // What the catalog's unlock thread does every 5 ms.
  std::thread unlock([&] {
    while (!stop) {
      s.ta->CheckUnlock(plat::os::GetTickCount());
      s.tb->CheckUnlock(plat::os::GetTickCount());
      plat::os::Sleep(5);
    }
  });
  // Each append waits until the unlock thread lowered the other's lock.
  for (int i = 0; i < 10; ++i) {
    EXPECT_GT(Append(*s.ta, "A" + std::to_string(i)), 0) << s.a.LastError();
    EXPECT_GT(Append(*s.tb, "B" + std::to_string(i)), 0) << s.b.LastError();
  }
  for (int i = 0; i < 200 && (s.ta->UnlockAction() != tltNone || s.tb->UnlockAction() != tltNone); ++i)
    plat::os::Sleep(5);
  stop = true;
  unlock.join();
  EXPECT_EQ(s.ta->UnlockAction(), tltNone);
  ASSERT_EQ(s.ta->BeginRead(true), 0);
  EXPECT_EQ(s.ta->RecordCount(), 20);
  s.ta->EndRead();
}

TEST(BaseTableLocks, TwoProcessesSeeEachOthersChangesAndTheDelayedUnlock) {
  TTableSession a(1, 2001);
  ASSERT_NE(a.Create(u"T", 6, Articles()), nullptr);
  auto ta = a.Open(u"T");
  ASSERT_NE(ta, nullptr) << a.LastError();
  ta->SetEarlyReleaseOdds(0);
  RecordingListener listener;
  ta->AddAccessor(&listener);

  // Process B answers each command with what it saw.
  const std::string dir = a.Dir();
  testsupport::ChildProcess b([dir](testsupport::ChildChannel& channel) {
    TTableSession session(dir, 1, 2002);
    auto tb = session.Open(u"T");
    if (tb == nullptr) return 2;
    tb->SetEarlyReleaseOdds(0);
    channel.Signal("open");
    for (std::string command = channel.Wait(); !command.empty() && command != "end"; command = channel.Wait()) {
      if (command == "count") {
        if (tb->BeginRead(true) < 0) {
          channel.Signal("refused");
          continue;
        }
        const int32_t count = tb->RecordCount();
        tb->EndRead();
        Release(*tb);
        channel.Signal(std::to_string(count));
      } else if (command == "write now") {
        const int16_t r = tb->BeginWrite(false);
        if (r == 0) {
          tb->EndWrite();
          Release(*tb);
        }
        channel.Signal(r == 0 ? "granted" : "refused");
      } else if (command == "delete 2") {
        const int16_t r = Delete(*tb, 2);
        Release(*tb);
        channel.Signal(r == 0 ? "deleted" : "failed");
      }
    }
    return 0;
  });
  ASSERT_EQ(b.Expect(), "open");

  for (int i = 1; i <= 4; ++i) {
    ASSERT_EQ(Append(*ta, "K" + std::to_string(i)), i);
    Release(*ta);
    b.Send("count");
    EXPECT_EQ(b.Expect(), std::to_string(i));
  }

  // A's read lock in the lock file outlives EndRead by 10 ms.
  ASSERT_EQ(ta->BeginRead(true), 0);
  ta->EndRead();
  ta->CheckUnlock(ta->UnlockTime() + 9);
  b.Send("write now");
  EXPECT_EQ(b.Expect(), "refused");
  ta->CheckUnlock(ta->UnlockTime() + 10);
  b.Send("write now");
  EXPECT_EQ(b.Expect(), "granted");

  listener.events.clear();
  b.Send("delete 2");
  ASSERT_EQ(b.Expect(), "deleted");
  ASSERT_EQ(ta->BeginRead(true), 0);
  EXPECT_EQ(ta->RecordCount(), 3);
  ta->EndRead();
  EXPECT_EQ(listener.events, (std::vector<std::string>{"deleted 2 4", "relation changed"}));
  b.Send("end");
  EXPECT_EQ(b.Join(), 0);
  ta->RemoveAccessor(&listener);
}


// Reads record 1 `count` times, each read under a lock of its own.
void ReadLoop(TVazBaseTable& table, int count) {
  std::vector<uint8_t> buffer(static_cast<size_t>(table.RecordSize()), 0);
  for (int i = 0; i < count; ++i) ASSERT_EQ(table.ReadRecord(1, buffer.data()), 0);
}

TEST(BaseTableLocks, TheEarlyReleasePausesOnlyWhenTheLockGoesDownForAWaitingSession) {
  TwoSessions s;
  ASSERT_EQ(Append(*s.ta, "K1"), 1);
  Release(*s.ta);
  struct Case {
    const char* what;
    uint32_t odds;
    int reads;
    bool outer_read;
  } cases[] = {{"nobody waits, the usual odds", 3000, 100000, false},
               {"nobody waits, every end releases", 1, 2000, false},
               {"an outer read lock keeps the file lock", 1, 2000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.ta->SetEarlyReleaseOdds(c.odds);
    const uint32_t before = s.ta->EarlyReleasePauses();
    if (c.outer_read) {
      ASSERT_EQ(s.ta->BeginRead(true), 0);
    }
    ReadLoop(*s.ta, c.reads);
    EXPECT_EQ(s.ta->EarlyReleasePauses(), before);
    if (c.outer_read) s.ta->EndRead();
    Release(*s.ta);
  }

  // Another session waits for a write lock while an outer read lock is
  // held: the inner ends let nobody in and do not pause; the end of the
  // outer lock gives the file lock up, pauses once, and the writer gets in.
  s.ta->SetEarlyReleaseOdds(1);
  ASSERT_EQ(s.ta->BeginRead(true), 0);
  std::atomic<int16_t> written{1};
  std::thread writer([&] {
    written = s.tb->BeginWrite(true);
    if (written == 0) s.tb->EndWrite();
  });
  for (int i = 0; i < 4000 && s.ta->LockFile()->ReadLockWaiters() == 0; ++i) plat::os::Sleep(5);
  ASSERT_EQ(s.ta->LockFile()->ReadLockWaiters(), 1);
  const uint32_t before = s.ta->EarlyReleasePauses();
  ReadLoop(*s.ta, 2000);
  EXPECT_EQ(s.ta->EarlyReleasePauses(), before);
  s.ta->EndRead();
  EXPECT_EQ(s.ta->EarlyReleasePauses(), before + 1);
  EXPECT_EQ(s.ta->UnlockAction(), tltNone);
  writer.join();
  EXPECT_EQ(written, 0) << s.b.LastError();
  Release(*s.tb);
}

// Another session of this process waits, in a thread of its own, for the
// table's write lock, which `holder` keeps by its file read lock; once it
// has the lock it gives it back at once.
class WaitingWriter {
 public:
  WaitingWriter(TVazBaseTable& other, TVazBaseTable& holder)
      : thread_([&other, this] {
          written_ = other.BeginWrite(true);
          if (written_ == 0) {
            other.EndWrite();
            Release(other);
          }
        }) {
    for (int i = 0; i < 4000 && holder.LockFile()->ReadLockWaiters() == 0; ++i) plat::os::Sleep(1);
  }
  ~WaitingWriter() { Join(); }
  // 0 once the writer had its lock.
  int16_t Join() {
    if (thread_.joinable()) thread_.join();
    return written_;
  }

 private:
  std::atomic<int16_t> written_{1};
  std::thread thread_;
};

// A read of many records in a row, or of the records of many numbers,
// counts, for the early release, as many reads: a walk that reads ahead
// lets a waiting session in as often as one that reads record by record.
TEST(BaseTableLocks, AReadOfManyRecordsCountsAsManyReadsForTheEarlyRelease) {
  TwoSessions s;
  TVazBaseTable& ta = *s.ta;
  for (int i = 1; i <= 8; ++i) ASSERT_EQ(Append(ta, "K" + std::to_string(i)), i);
  Release(ta);
  std::vector<uint8_t> rows(static_cast<size_t>(ta.RecordSize()) * 8);
  struct Case {
    const char* what;
    uint32_t odds;
    int32_t count;
    bool released;
  } cases[] = {{"as many records as the odds: always", 8, 8, true},
               {"more records than the odds: always", 4, 8, true},
               {"one record at the highest odds: (all but) never", 0xFFFFFFFFu, 1, false}};
  const std::vector<int32_t> numbers{8, 1, 7, 2, 6, 3, 5, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int k = 0; k < 10; ++k) {
      const bool by_numbers = k % 2 == 1;
      // The file read lock is up, and the other session waits for it.
      ta.SetEarlyReleaseOdds(0);
      ASSERT_EQ(ta.ReadRecord(1, rows.data()), 0);
      ASSERT_EQ(ta.UnlockAction(), tltRead);
      WaitingWriter writer(*s.tb, ta);
      ASSERT_EQ(ta.LockFile()->ReadLockWaiters(), 1);
      ta.SetEarlyReleaseOdds(c.odds);
      ASSERT_EQ(by_numbers ? ta.ReadRecordsOf(numbers.data(), c.count, rows.data()) : ta.ReadRecords(1, c.count, rows.data()),
                c.count);
      EXPECT_EQ(ta.UnlockAction() == tltNone, c.released);
      Release(ta);
      EXPECT_EQ(writer.Join(), 0) << s.b.LastError();
    }
  }
}

// While nobody waits for the table, the early release of a file read lock
// only looks at the lock file: the lock stays up, and nothing is written.
// Odds of 1 still give it up at every end.
TEST(BaseTableLocks, AFileReadLockStaysUpWhileNobodyWaits) {
  TTableSession a(1, 1001);
  auto counted = std::make_unique<testsupport::FaultFileSystem>(a.FileSystem());
  testsupport::FaultFileSystem& lock_files = *counted;
  a.UseLockFileSystem(std::move(counted));
  ASSERT_NE(a.Create(u"T", 6, Articles()), nullptr);
  auto ta = a.Open(u"T");
  ASSERT_NE(ta, nullptr) << a.LastError();
  ASSERT_EQ(Append(*ta, "K1"), 1);
  Release(*ta);
  using Op = testsupport::FaultFileSystem::Op;
  struct Case {
    const char* what;
    uint32_t odds;
    bool kept;
  } cases[] = {{"every other end looks", 2, true}, {"every end gives it up", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first read takes the file lock.
    std::vector<uint8_t> buffer(static_cast<size_t>(ta->RecordSize()), 0);
    ta->SetEarlyReleaseOdds(0);
    ASSERT_EQ(ta->ReadRecord(1, buffer.data()), 0);
    ta->SetEarlyReleaseOdds(c.odds);
    const int writes = lock_files.Calls(Op::kWrite);
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(ta->ReadRecord(1, buffer.data()), 0);
      ASSERT_EQ(ta->UnlockAction() == tltRead, c.kept) << i;
    }
    EXPECT_EQ(lock_files.Calls(Op::kWrite) == writes, c.kept);
    Release(*ta);
  }
}

// The records version stays while the file lock merely goes down and comes
// back with nothing changed (the stamp moves each time), and changes once
// the next lock finds what another session wrote, or this session writes.
TEST(BaseTableLocks, TheRecordsVersionChangesOnlyWithTheRecords) {
  TwoSessions s;
  TVazBaseTable& ta = *s.ta;
  ASSERT_EQ(Append(ta, "K1"), 1);
  Release(ta);
  const int64_t version = ta.RecordsVersion();
  ASSERT_GT(version, 0);
  EXPECT_EQ(ta.CountReadLocks(), 0);
  const uint64_t stamp = ta.RecordsStamp();
  Release(ta);
  EXPECT_NE(ta.RecordsStamp(), stamp);
  EXPECT_EQ(ta.RecordsVersion(), version);
  Release(ta);
  ASSERT_EQ(Append(*s.tb, "K2"), 2);
  Release(*s.tb);
  const int64_t after_other = ta.RecordsVersion();
  EXPECT_GT(after_other, version);
  EXPECT_EQ(ta.RecordsVersion(), after_other);
  ASSERT_EQ(Append(ta, "K3"), 3);
  EXPECT_GT(ta.RecordsVersion(), after_other);
  Release(ta);
}

// A read inside a lock of the caller counts itself in and out and leaves
// the file lock as the outer lock needs it. Where the file still keeps a
// write lock from before (the delayed unlock), the inner read's end is a
// read lock's end like any other: at odds of 1 it lowers the kept write
// lock to the read lock at once.
TEST(BaseTableLocks, AReadInsideAHeldLockLeavesTheFileLockAsTheOuterLockNeedsIt) {
  TwoSessions s;
  TVazBaseTable& ta = *s.ta;
  ASSERT_GE(ta.CreateUserIndex(u"CIKKSZ", u"CIKKSZ", true, 0, nullptr), 0) << s.a.LastError();
  ASSERT_EQ(Append(ta, "B"), 1);
  ASSERT_EQ(Append(ta, "A"), 2);
  std::vector<uint8_t> buffer(static_cast<size_t>(ta.RecordSize()), 0);
  auto info = std::make_unique<TVazLongIndexInfo>();
  enum Outer { kRead, kReadOverKeptWrite, kUpgrade, kWrite };
  struct Case {
    const char* what;
    Outer outer;
    TVazTableLockType file_lock_after;
  } cases[] = {{"a read lock on the file's read lock", kRead, tltRead},
               {"a read lock while the file keeps a write lock", kReadOverKeptWrite, tltRead},
               {"an upgrade lock", kUpgrade, tltUpgrade},
               {"a write lock", kWrite, tltWrite}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ta.SetEarlyReleaseOdds(0);
    Release(ta);
    ASSERT_EQ(ta.UnlockAction(), tltNone);
    if (c.outer == kReadOverKeptWrite) {
      ASSERT_EQ(ta.BeginWrite(true), 0);
      ta.EndWrite();
      ASSERT_EQ(ta.UnlockAction(), tltWrite);
    }
    const int16_t begun = c.outer == kUpgrade ? ta.BeginUpgrade(true)
                          : c.outer == kWrite ? ta.BeginWrite(true)
                                              : ta.BeginRead(true);
    ASSERT_EQ(begun, 0);
    ta.SetEarlyReleaseOdds(1);
    const int16_t reads = ta.CountReadLocks();
    ASSERT_EQ(ta.FindFirstIndexInfo(0, *info), 0) << s.a.LastError();
    EXPECT_EQ(info->DateiVerweis, 2);
    EXPECT_EQ(ta.UnlockAction(), c.file_lock_after);
    ASSERT_EQ(ta.ReadRecord(info->DateiVerweis, buffer.data()), 0);
    ASSERT_EQ(ta.FindNextIndexInfo(0, *info), 0);
    EXPECT_EQ(info->DateiVerweis, 1);
    ASSERT_EQ(ta.ReadRecord(info->DateiVerweis, buffer.data()), 0);
    EXPECT_EQ(TextOf(ta, buffer, 1), "B");
    EXPECT_NE(ta.FindNextIndexInfo(0, *info), 0);
    EXPECT_EQ(ta.ReadRecord(3, buffer.data()), -19);  // no such record
    EXPECT_EQ(ta.CountReadLocks(), reads);
    EXPECT_EQ(ta.UnlockAction(), c.file_lock_after);
    // Nobody else writes while the outer lock is up.
    EXPECT_EQ(s.tb->BeginWrite(false), -104);
    ta.SetEarlyReleaseOdds(0);
    if (c.outer == kUpgrade)
      ta.EndUpgrade();
    else if (c.outer == kWrite)
      ta.EndWrite();
    else
      ta.EndRead();
    EXPECT_EQ(ta.CountReadLocks(), 0);
  }
  ExpectTheOtherSessionWritesOnceReleased(s);
}

// A walk along an index under its caller's read lock, with the unlock
// thread trying to lower the file lock all the while (each look due): the
// file read lock stays up to the walk's end, so another session cannot
// write meanwhile, and goes once the walk's lock ended.
TEST(BaseTableLocks, TheUnlockThreadLeavesTheFileLockOfAWalkUnderItsReadLock) {
  TwoSessions s;
  TVazBaseTable& ta = *s.ta;
  constexpr int kRecords = 200;
  ASSERT_NO_FATAL_FAILURE(AppendIndexedKeys(s, kRecords));
  std::atomic<bool> stop{false};
  std::atomic<int> looks{0};
  std::thread unlock([&] {
    while (!stop) {
      ta.CheckUnlock(plat::os::GetTickCount() + kUnlockDelay);
      ++looks;
      std::this_thread::yield();
    }
  });
  std::vector<uint8_t> buffer(static_cast<size_t>(ta.RecordSize()), 0);
  auto info = std::make_unique<TVazLongIndexInfo>();
  for (int walk = 0; walk < 20; ++walk) {
    SCOPED_TRACE(walk);
    ASSERT_EQ(ta.BeginRead(true), 0);
    int rows = 0;
    for (int16_t r = ta.FindFirstIndexInfo(0, *info); r == 0; r = ta.FindNextIndexInfo(0, *info)) {
      ASSERT_EQ(ta.ReadRecord(info->DateiVerweis, buffer.data()), 0) << s.a.LastError();
      ASSERT_EQ(TextOf(ta, buffer, 1), "K" + std::to_string(1000 + rows));
      ++rows;
      if (rows % 50 == 0) {
        EXPECT_EQ(ta.UnlockAction(), tltRead);
        EXPECT_EQ(s.tb->BeginWrite(false), -104);
      }
    }
    EXPECT_EQ(rows, kRecords);
    EXPECT_EQ(ta.CountReadLocks(), 1);
    ta.EndRead();
    // The unlock thread lowers it now.
    for (int i = 0; i < 4000 && ta.UnlockAction() != tltNone; ++i) plat::os::Sleep(1);
    EXPECT_EQ(ta.UnlockAction(), tltNone);
  }
  stop = true;
  unlock.join();
  EXPECT_GT(looks.load(), 0);
  EXPECT_EQ(s.tb->BeginWrite(false), 0) << s.b.LastError();
  s.tb->EndWrite();
  Release(*s.tb);
}

// What a read under a lock of its own (ReadLocked) sees of the locks
// while it runs.
struct SeenInRead {
  TVazBaseTable* table = nullptr;
  TVazBaseTable* other = nullptr;  // another session's, tried for a write
  TVazTableLockType file_lock = tltNone;
  int16_t read_locks = -1;
  int16_t other_write = 0;
  int16_t own_upgrade = 0;
};

int16_t LookInRead(void* context) {
  SeenInRead& seen = *static_cast<SeenInRead*>(context);
  seen.file_lock = seen.table->UnlockAction();
  seen.read_locks = seen.table->CountReadLocks();
  if (seen.other != nullptr) seen.other_write = seen.other->BeginWrite(false);
  if (seen.other_write == 0 && seen.other != nullptr) seen.other->EndWrite();
  seen.own_upgrade = seen.table->BeginUpgrade(false);
  if (seen.own_upgrade == 0) seen.table->EndUpgrade();
  return 0;
}

// A read under a lock of its own, while no lock of the table is counted:
// on a file lock that is down it takes the read lock; on the read lock the
// delayed unlock keeps, and on a write lock it keeps, it runs on that.
// Each way the file holds at least a read lock while it runs, another
// session cannot write, and the read lock is not raised from inside; the
// lock it leaves is what the delayed unlock keeps.
TEST(BaseTableLocks, AReadOfItsOwnRunsUnderTheFileReadLockWhateverLockTheFileKept) {
  TwoSessions s;
  TVazBaseTable& ta = *s.ta;
  ASSERT_EQ(Append(ta, "A"), 1);
  enum Kept { kNone, kRead, kWrite };
  struct Case {
    const char* what;
    Kept kept;
    TVazTableLockType during, after;
  } cases[] = {{"the file lock down", kNone, tltRead, tltRead},
               {"the file's read lock kept", kRead, tltRead, tltRead},
               {"the file's write lock kept", kWrite, tltWrite, tltWrite}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Release(ta);
    ASSERT_EQ(ta.UnlockAction(), tltNone);
    if (c.kept == kRead) {
      ASSERT_EQ(ta.BeginRead(true), 0);
      ta.EndRead();
    } else if (c.kept == kWrite) {
      ASSERT_EQ(ta.BeginWrite(true), 0);
      ta.EndWrite();
    }
    SeenInRead seen{&ta, s.tb.get()};
    ASSERT_EQ(ta.ReadLocked(LookInRead, &seen), 0) << s.a.LastError();
    EXPECT_EQ(seen.file_lock, c.during);
    // Only a read on the kept read lock goes without counting itself.
    EXPECT_EQ(seen.read_locks, c.kept == kRead ? 0 : 1);
    EXPECT_EQ(seen.other_write, -104);
    EXPECT_EQ(seen.own_upgrade, -104);
    EXPECT_EQ(ta.CountReadLocks(), 0);
    EXPECT_EQ(ta.CountUpgradeLocks(), 0);
    EXPECT_EQ(ta.UnlockAction(), c.after);
    EXPECT_EQ(s.tb->BeginWrite(false), -104);
  }
  ExpectTheOtherSessionWritesOnceReleased(s);
}

// Reads one at a time, each under a lock of its own, with the unlock
// thread lowering the file lock whenever it can (each look due, however
// recent the last lock's end): a read
// that begins while the file keeps its read lock must not lose it to a
// lowering until it ends, and the reads in between take it again. The
// read looks at the file lock before and after a whole look of the unlock
// thread, so that a lowering that ran into it would be seen.
TEST(BaseTableLocks, TheUnlockThreadNeverLowersTheFileLockUnderAReadOfItsOwn) {
  TwoSessions s;
  TVazBaseTable& ta = *s.ta;
  constexpr int kRecords = 50;
  ASSERT_NO_FATAL_FAILURE(AppendIndexedKeys(s, kRecords));
  std::atomic<bool> stop{false};
  std::atomic<int> lowered{0};
  std::atomic<int> looks{0};
  std::thread unlock([&] {
    while (!stop) {
      const bool held = ta.UnlockAction() != tltNone;
      Release(ta);
      if (held && ta.UnlockAction() == tltNone) ++lowered;
      ++looks;
      std::this_thread::yield();
    }
  });
  OnExit join([&] {
    stop = true;
    if (unlock.joinable()) unlock.join();
  });
  // Each read lasts until the unlock thread has made a whole look, which is
  // due: no lock ends meanwhile.
  struct Watch {
    TVazBaseTable* table;
    std::atomic<int>* looks;
    std::atomic<bool>* stop;
    int lost = 0;
  } watch{&ta, &looks, &stop};
  auto look = [](void* context) -> int16_t {
    Watch& w = *static_cast<Watch*>(context);
    const TVazTableLockType first = w.table->UnlockAction();
    const int from = w.looks->load();
    while (w.looks->load() < from + 2 && !w.stop->load()) std::this_thread::yield();
    const TVazTableLockType second = w.table->UnlockAction();
    if (first < tltRead || second < tltRead) ++w.lost;
    return 0;
  };
  std::vector<uint8_t> buffer(static_cast<size_t>(ta.RecordSize()), 0);
  auto info = std::make_unique<TVazLongIndexInfo>();
  // Walks go on until the unlock thread has lowered the lock between reads
  // often enough (a busy machine may give it few turns).
  for (int walk = 0; walk < 40 || (walk < 2000 && lowered < 20); ++walk) {
    SCOPED_TRACE(walk);
    int rows = 0;
    for (int16_t r = ta.FindFirstIndexInfo(0, *info); r == 0; r = ta.FindNextIndexInfo(0, *info)) {
      ASSERT_EQ(ta.ReadLocked(look, &watch), 0);
      ASSERT_EQ(ta.ReadRecord(info->DateiVerweis, buffer.data()), 0) << s.a.LastError();
      ASSERT_EQ(TextOf(ta, buffer, 1), "K" + std::to_string(1000 + rows));
      ++rows;
      // A turn for the unlock thread between the reads.
      std::this_thread::yield();
    }
    EXPECT_EQ(rows, kRecords);
    EXPECT_EQ(ta.CountReadLocks(), 0);
  }
  stop = true;
  unlock.join();
  EXPECT_EQ(watch.lost, 0);
  EXPECT_GT(lowered.load(), 0);
  ExpectTheOtherSessionWritesOnceReleased(s);
}

TEST(BaseTableLocks, AReaderThatKeepsTheTableBusyLetsAWriterOfAnotherProcessIn) {
  // The writer is session a of this process; b leaves the table to the
  // reader, a session of another process.
  TwoSessions s;
  s.tb.reset();
  TVazBaseTable& ta = *s.ta;
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(Append(ta, "K" + std::to_string(i)), i);
  Release(ta);

  // The reader reads without a break, each read under a lock of its own
  // (no unlock thread runs: only the early release lowers its file lock),
  // until it has seen the writer's record and then as long again.
  // The writer appends records 4 to kLastRecord, each under a write lock of
  // its own, so that a single lucky try cannot spare it every wait.
  constexpr int32_t kLastRecord = 8;
  const std::string dir = s.a.Dir();
  testsupport::ChildProcess reader([dir](testsupport::ChildChannel& channel) {
    TTableSession session(dir, 1, 3002);
    auto tb = session.Open(u"T");
    if (tb == nullptr) return 2;
    std::vector<uint8_t> buffer(static_cast<size_t>(tb->RecordSize()), 0);
    if (tb->ReadRecord(1, buffer.data()) != 0) return 3;
    channel.Signal("reading");
    constexpr int64_t kMostReads = 5000000;
    int64_t seen_at = -1;
    for (int64_t reads = 1; reads < kMostReads && (seen_at < 0 || reads < 2 * seen_at); ++reads) {
      if (tb->ReadRecord(static_cast<int32_t>(1 + reads % 3), buffer.data()) != 0) return 4;
      if (seen_at < 0 && tb->RecordCount() == kLastRecord) seen_at = reads;
    }
    Release(*tb);
    channel.Signal(seen_at > 0 ? "saw the writer" : "read alone");
    channel.Signal(std::to_string(tb->EarlyReleasePauses()));
    return 0;
  });
  ASSERT_EQ(reader.Expect(), "reading");
  // A first try of the write lock that falls in the instant of one of the
  // reader's early releases (the reader taken off the processor right there,
  // on a busy machine) gets in without waiting, and the reader then has no
  // waiter to pause for. Such tries are given back until one finds the
  // reader's lock up, so that the writer below has to wait.
  // A try given back must take the file lock down too: the writer's file
  // lock outlives its end, and the next try would find it up and pass
  // without looking at the reader. A reader taken off the processor with
  // its lock down stays away as long as the machine likes, so each
  // given-back try waits a moment for it to come back.
  // Even so the append's own first try can fall in such an instant; each of
  // several appends has that luck rarely, all of them (all but) never.
  for (int32_t record = 4; record <= kLastRecord; ++record) {
    for (int tries = 0; tries < 2000 && ta.BeginWrite(false) == 0; ++tries) {
      ta.EndWrite();
      Release(ta);
      plat::os::Sleep(1);
    }
    // The upgrade lock goes beside the reader's read lock; the write lock
    // waits, within the lock-wait limit, for the reader to let go.
    EXPECT_EQ(Append(ta, "K" + std::to_string(record)), record) << s.a.LastError();
    Release(ta);
  }
  EXPECT_EQ(reader.Expect(120000), "saw the writer");
  const std::string pauses = reader.Expect();
  ASSERT_FALSE(pauses.empty());
  EXPECT_GE(std::stoi(pauses), 1);
  EXPECT_EQ(reader.Join(), 0);
}

}  // namespace
}  // namespace vaz
