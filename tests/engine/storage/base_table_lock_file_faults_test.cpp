// A lock file that cannot be written. The operation whose change of the
// lock file fails reports error 3 with the lock file's name and the
// system's reason; the table's locks stay as they were, in this session
// and in the file as other sessions and processes see it; the session's
// next operation works once there is room again, and a reopen finds every
// record whose operation reported success. An exclusive hold whose changes
// cannot be written stays until they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/lock_file.h"
#include "platform/os/clock.h"
#include "platform/os/errors.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/table/lock_holder.h"
#include "tests/support/table/table_fixture.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using Op = testsupport::FaultFileSystem::Op;
using testing_support::TColumnSpec;
using testing_support::TShortLockWait;
using testing_support::TTableSession;
using testing_support::TWriteLockHolder;

// Level 6 with the record id first (a B+ data file), or a heap data file.
std::vector<TColumnSpec> Columns(bool bplus) {
  std::vector<TColumnSpec> columns{{u"CIKKSZ", ctString, 20}, {u"MEGNEV", ctString, 40}, {u"LEIR", ctMemo}};
  if (bplus) columns.insert(columns.begin(), TColumnSpec(u"_XXX", ctRecordId, 1));
  return columns;
}

int16_t KeyField(const TVazBaseTable& table) { return table.HasAuto() ? 2 : 1; }

// A new record with its record id drawn, the key and a memo.
std::vector<uint8_t> NewRecord(TVazBaseTable& table, const std::string& key) {
  std::vector<uint8_t> buffer(static_cast<size_t>(table.RecordSize()), 0);
  EXPECT_EQ(table.InitRecord(buffer.data(), table.HasAuto()), 0);
  table.SetAsStringA(buffer.data(), KeyField(table), false, key);
  return buffer;
}

int32_t Append(TVazBaseTable& table, std::vector<uint8_t>& buffer) {
  std::string key;
  table.GetAsStringA(buffer.data(), KeyField(table), key);
  TVazBlobDataList blobs{TVazBlobData{KeyField(table) + 2, "memo of " + key, u""}};
  return table.AppendRecord(buffer.data(), &blobs);
}

int32_t Append(TVazBaseTable& table, const std::string& key) {
  std::vector<uint8_t> buffer = NewRecord(table, key);
  return Append(table, buffer);
}

// The keys of the records in record order.
std::vector<std::string> Keys(TVazBaseTable& table) {
  std::vector<std::string> keys;
  std::vector<uint8_t> buffer(static_cast<size_t>(table.RecordSize()), 0);
  EXPECT_EQ(table.BeginRead(true), 0);
  for (int32_t r = table.GetFirstRecordNo(); r > 0; r = table.GetNextRecordNo(r)) {
    if (table.ReadRecord(r, buffer.data()) != 0) break;
    std::string key;
    table.GetAsStringA(buffer.data(), KeyField(table), key);
    keys.push_back(key);
  }
  table.EndRead();
  return keys;
}

// Lowers the kept file lock as the unlock thread does once the delay passed.
void Release(TVazBaseTable& table) { table.CheckUnlock(table.UnlockTime() + kUnlockDelay); }

// What the lock file says of the locks: the header's counters and the
// first slot's table lock, wanted lock and edited record.
std::string LockState(const std::string& lock_file) {
  const std::string bytes = testsupport::ReadFileText(lock_file);
  if (bytes.size() < 30 + 55) return "short file";
  std::string state;
  for (int32_t at : {16, 18, 20, 22, 24, 28}) state += std::to_string(TvwMemory::ReadInt16(bytes.data(), at)) + " ";
  state += std::to_string(bytes[30 + 49]) + " " + std::to_string(bytes[30 + 50]) + " " +
           std::to_string(TvwMemory::ReadInt32(bytes.data(), 30 + 51));
  return state;
}

enum class Fault { kNoRoomOnce, kIoErrorOnce, kStaysFull };
enum class Step { kAppend, kEdit, kEditLock, kDelete, kBeginExclusive, kClose };

const char* NameOf(Fault f) {
  switch (f) {
    case Fault::kNoRoomOnce:
      return "no room once";
    case Fault::kIoErrorOnce:
      return "i/o error once";
    default:
      return "disk stays full";
  }
}

const char* NameOf(Step s) {
  switch (s) {
    case Step::kAppend:
      return "append";
    case Step::kEdit:
      return "edit";
    case Step::kEditLock:
      return "edit lock";
    case Step::kDelete:
      return "delete";
    case Step::kBeginExclusive:
      return "begin exclusive";
    default:
      return "close";
  }
}

TEST(BaseTableLockFileFaults, AFailedWriteIsReportedAndLeavesTheLocksAsTheyWere) {
  const auto io_error = static_cast<int32_t>(plat::os::kErrorIoDevice);
  const auto no_room = static_cast<int32_t>(plat::os::kErrorDiskFull);
  for (const bool bplus : {true, false}) {
    for (const Step step : {Step::kAppend, Step::kEdit, Step::kEditLock, Step::kDelete, Step::kBeginExclusive,
                            Step::kClose}) {
      for (const Fault fault : {Fault::kNoRoomOnce, Fault::kIoErrorOnce, Fault::kStaysFull}) {
        SCOPED_TRACE(std::string(bplus ? "B+ " : "heap ") + NameOf(step) + ", " + NameOf(fault));
        TTableSession a(1, 3001);
        auto owned = std::make_unique<testsupport::FaultFileSystem>(a.FileSystem());
        testsupport::FaultFileSystem& faults = *owned;
        a.UseLockFileSystem(std::move(owned));
        ASSERT_NE(a.Create(u"T", 6, Columns(bplus), {{u"CIKKSZ", u"CIKKSZ", true}}), nullptr);
        auto table = a.Open(u"T");
        ASSERT_NE(table, nullptr) << a.LastError();
        table->SetEarlyReleaseOdds(0);
        std::vector<std::string> stored;
        for (const char* key : {"K1", "K2", "K3"}) {
          ASSERT_GT(Append(*table, key), 0) << a.LastError();
          stored.push_back(key);
        }
        // The exclusive hold lowers the lock the last append left up; every
        // other step begins with the file lock down.
        if (step != Step::kBeginExclusive) Release(*table);
        const std::string lock_file = a.Dir() + "/T.vazl";
        const std::string before = LockState(lock_file);
        const TVazTableLockType held = table->UnlockAction();
        std::vector<uint8_t> record(static_cast<size_t>(table->RecordSize()), 0);
        const int32_t first = table->GetFirstRecordNo();
        ASSERT_EQ(table->ReadRecord(first, record.data()), 0);
        std::vector<uint8_t> fresh = NewRecord(*table, "KNEW");
        if (step != Step::kBeginExclusive) Release(*table);

        if (fault == Fault::kStaysFull)
          faults.StayFullFrom(1);
        else
          faults.Fail(Op::kWrite, fault == Fault::kIoErrorOnce ? io_error : no_room);
        auto run = [&]() -> int32_t {
          switch (step) {
            case Step::kAppend:
              return Append(*table, fresh);
            case Step::kEdit: {
              std::vector<uint8_t> changed = record;
              table->SetAsStringA(changed.data(), KeyField(*table) + 1, false, "changed");
              return table->ReplaceRecord(changed.data(), record.data(), nullptr, first);
            }
            case Step::kEditLock:
              return table->CheckEdit(first, nullptr);
            case Step::kDelete:
              return table->DeleteRecord(record.data(), first);
            case Step::kBeginExclusive:
              return table->BeginExclusive();
            default:
              return table->Close();
          }
        };
        const int32_t result = run();
        ASSERT_EQ(result, -3);
        EXPECT_EQ(a.Services().LastErrorCode(), 3);
        const std::string message = a.LastError();
        EXPECT_NE(message.find("Error while writing to file \""), std::string::npos) << message;
        EXPECT_NE(message.find("T.vazl"), std::string::npos) << message;
        const char* reason = fault == Fault::kIoErrorOnce
                                 ? "The request could not be performed because of an I/O device error."
                                 : "There is not enough space on the disk.";
        EXPECT_NE(message.find(reason), std::string::npos) << message;
        if (step != Step::kClose) {
          // As it was, here and in the file.
          EXPECT_EQ(table->UnlockAction(), held);
          EXPECT_EQ(table->CountExclusiveLocks(), 0);
          EXPECT_EQ(LockState(lock_file), before);
          // While the disk stays full the next try reports the same; after
          // a single failure it works.
          const int32_t again = run();
          if (fault == Fault::kStaysFull) {
            EXPECT_EQ(again, -3);
            EXPECT_EQ(a.Services().LastErrorCode(), 3);
            EXPECT_EQ(LockState(lock_file), before);
          } else {
            EXPECT_GE(again, 0) << a.LastError();
            if (step == Step::kAppend) stored.push_back("KNEW");
            if (step == Step::kDelete) stored.erase(stored.begin());
            if (step == Step::kEditLock) table->EndEdit(first);
            if (step == Step::kBeginExclusive) {
              EXPECT_EQ(table->EndExclusive(), 0) << a.LastError();
            }
          }
        }
        faults.ClearFaults();
        if (step == Step::kClose) {
          table.reset();
          table = a.Open(u"T");
          ASSERT_NE(table, nullptr) << a.LastError();
          table->SetEarlyReleaseOdds(0);
        }
        // With room again the session goes on.
        ASSERT_GT(Append(*table, "KMORE"), 0) << a.LastError();
        stored.push_back("KMORE");
        Release(*table);
        // Another session of this process and another process lock and
        // unlock the table as before.
        {
          const TShortLockWait short_wait;
          TTableSession b(a.Dir(), 2, 3002);
          auto other = b.Open(u"T");
          ASSERT_NE(other, nullptr) << b.LastError();
          EXPECT_EQ(other->BeginWrite(true), 0) << b.LastError();
          other->EndWrite();
          Release(*other);
          EXPECT_EQ(other->Close(), 0) << b.LastError();
        }
        // A process about to fork shares no open file with its child.
        EXPECT_EQ(table->Close(), 0) << a.LastError();
        table.reset();
        {
          TWriteLockHolder holder(a.Dir(), u"T");
          EXPECT_TRUE(holder.Holding());
          EXPECT_EQ(holder.Release(), 0);
        }
        // A new session finds what was reported stored, and no more.
        TTableSession c(a.Dir(), 3, 3003);
        auto reopened = c.Open(u"T");
        ASSERT_NE(reopened, nullptr) << c.LastError();
        std::vector<std::string> keys = Keys(*reopened);
        std::sort(keys.begin(), keys.end());
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(keys, stored);
      }
    }
  }
}

// Whether some handle holds the lock file's mutex bytes: another handle is
// refused them.
bool MutexHeld(TvwOSFileSystem& fs, const std::u16string& lock_file) {
  const TvwFileHandle h = fs.OpenFile(lock_file, fmOpenReadWrite | fmShareDenyNone);
  EXPECT_TRUE(TvwFileSystem::IsValidHandle(h));
  const bool held = ProbeRangeLocked(fs, h, 0, 4);
  fs.CloseFile(h);
  return held;
}

// The changes made under an exclusive hold that cannot be written keep the
// hold: the end reports the failure, and nobody else reads the files half
// written meanwhile. Once there is room the unlock thread writes them and
// lets the hold go; a close while the disk is still full reports it and
// lets it go.
TEST(BaseTableLockFileFaults, AnExclusiveEndThatCannotWriteItsChangesKeepsTheHoldUntilItCan) {
  for (const bool room_comes_back : {true, false}) {
    SCOPED_TRACE(room_comes_back ? "room comes back" : "closed while full");
    TTableSession a(1, 3101);
    testsupport::FaultFileSystem faults(a.FileSystem());
    ASSERT_NE(a.Create(u"T", 6, Columns(true), {{u"CIKKSZ", u"CIKKSZ", true}}), nullptr);
    a.UseFileSystem(&faults);
    auto table = a.Open(u"T");
    ASSERT_NE(table, nullptr) << a.LastError();
    table->SetEarlyReleaseOdds(0);
    ASSERT_GT(Append(*table, "K1"), 0) << a.LastError();
    ASSERT_EQ(table->BeginExclusive(), 0) << a.LastError();
    ASSERT_GT(Append(*table, "K2"), 0) << a.LastError();
    const std::u16string lock_file = a.PathOf("T.vazl");
    faults.StayFullFrom(1);
    EXPECT_EQ(table->EndExclusive(), -3);
    EXPECT_EQ(a.Services().LastErrorCode(), 3);
    EXPECT_NE(a.LastError().find("There is not enough space on the disk."), std::string::npos) << a.LastError();
    EXPECT_EQ(table->CountExclusiveLocks(), 0);
    EXPECT_TRUE(MutexHeld(a.FileSystem(), lock_file));
    table->CheckUnlock(plat::os::GetTickCount());
    EXPECT_TRUE(MutexHeld(a.FileSystem(), lock_file));
    std::vector<std::string> stored{"K1"};
    if (room_comes_back) {
      faults.ClearFaults();
      table->CheckUnlock(plat::os::GetTickCount());
      EXPECT_FALSE(MutexHeld(a.FileSystem(), lock_file));
      stored.push_back("K2");
      EXPECT_EQ(table->Close(), 0) << a.LastError();
    } else {
      EXPECT_EQ(table->Close(), -3);
      EXPECT_EQ(a.Services().LastErrorCode(), 3);
      faults.ClearFaults();
    }
    table.reset();
    a.UseFileSystem(nullptr);
    TTableSession b(a.Dir(), 2, 3102);
    auto reopened = b.Open(u"T");
    ASSERT_NE(reopened, nullptr) << b.LastError();
    EXPECT_EQ(Keys(*reopened), stored);
  }
}

// Table T (level 6, heap) of session a, whose lock file goes through the
// fault file system `faults` then points to: made, open, K1 stored, the
// early release off. nullptr when any of it fails.
std::unique_ptr<TVazBaseTable> HeapTableWithK1(TTableSession& a, testsupport::FaultFileSystem*& faults) {
  auto owned = std::make_unique<testsupport::FaultFileSystem>(a.FileSystem());
  faults = owned.get();
  a.UseLockFileSystem(std::move(owned));
  if (a.Create(u"T", 6, Columns(false), {{u"CIKKSZ", u"CIKKSZ", true}}) == nullptr) return nullptr;
  auto table = a.Open(u"T");
  if (table == nullptr) return nullptr;
  table->SetEarlyReleaseOdds(0);
  if (Append(*table, "K1") <= 0) return nullptr;
  return table;
}

// A lock given up at once at the end of the operation (the early release,
// drawn here at every end) writes the lock file: a write that fails there
// is the operation's failure, reported, never a 0 after a failed write.
// Every write of the lock file an append, a change and a delete make is
// failed in turn.
TEST(BaseTableLockFileFaults, AnEarlyReleaseThatCannotWriteTheLockFileFailsTheOperation) {
  const auto io_error = static_cast<int32_t>(plat::os::kErrorIoDevice);
  for (const Step step : {Step::kAppend, Step::kEdit, Step::kDelete}) {
    bool faulted = true;
    for (int skip = 0; faulted; ++skip) {
      SCOPED_TRACE(std::string(NameOf(step)) + ", lock file write " + std::to_string(skip + 1));
      TTableSession a(1, 3001);
      testsupport::FaultFileSystem* lock_faults = nullptr;
      auto table = HeapTableWithK1(a, lock_faults);
      ASSERT_NE(table, nullptr);
      testsupport::FaultFileSystem& faults = *lock_faults;
      Release(*table);
      std::vector<uint8_t> record(static_cast<size_t>(table->RecordSize()), 0);
      const int32_t first = table->GetFirstRecordNo();
      ASSERT_EQ(table->ReadRecord(first, record.data()), 0);
      std::vector<uint8_t> fresh = NewRecord(*table, "KNEW");
      Release(*table);
      table->SetEarlyReleaseOdds(1);
      faults.Fail(Op::kWrite, io_error, 1, skip);
      int32_t result = 0;
      switch (step) {
        case Step::kAppend:
          result = Append(*table, fresh);
          break;
        case Step::kEdit: {
          std::vector<uint8_t> changed = record;
          table->SetAsStringA(changed.data(), KeyField(*table) + 1, false, "changed");
          result = table->ReplaceRecord(changed.data(), record.data(), nullptr, first);
          break;
        }
        default:
          result = table->DeleteRecord(record.data(), first);
          break;
      }
      faulted = faults.Injected() > 0;
      if (faulted) {
        EXPECT_EQ(result, -3);
        EXPECT_EQ(a.Services().LastErrorCode(), 3) << a.LastError();
      } else {
        EXPECT_GE(result, 0) << a.LastError();
      }
      faults.ClearFaults();
      if (HasFailure()) return;
    }
  }
}

// The write lock's lowering cut short on a full disk: the session keeps
// the lock, but the file shows it down until it is set right (by the
// unlock thread here). Another session may write meanwhile; this one's
// next change, made under the lock it held on, reads that change first
// and keeps it. The cut falls at places all along the lowering's write.
TEST(BaseTableLockFileFaults, AChangeAnotherSessionMadeWhileTheLockFileShowedTheLockDownIsKept) {
  // A lock the file shows up is refused after a few tries, not waited for.
  struct FewTries {
    int32_t tries = LockWaitTries.exchange(3);
    ~FewTries() { LockWaitTries.store(tries); }
  } few_tries;
  // The lowering writes the own slot and the header in one write.
  for (const int32_t keep : {1, 8, 20, 29, 30, 31, 45, 60, 79, 80, 81, 100}) {
    SCOPED_TRACE("the lowering keeps " + std::to_string(keep) + " bytes");
    TTableSession a(1, 3001);
    testsupport::FaultFileSystem* lock_faults = nullptr;
    auto table = HeapTableWithK1(a, lock_faults);
    ASSERT_NE(table, nullptr);
    testsupport::FaultFileSystem& faults = *lock_faults;
    ASSERT_EQ(table->UnlockAction(), tltWrite);
    const int injected = faults.Injected();
    faults.StayFullFrom(1, keep, testsupport::FaultFileSystem::FullDisk::kEveryChange);
    Release(*table);
    ASSERT_GT(faults.Injected(), injected);
    EXPECT_EQ(table->UnlockAction(), tltWrite);
    faults.ClearFaults();
    std::vector<std::string> expected = {"K1"};
    {
      // Refused while the file shows the lock up; stored while it shows it down.
      TTableSession b(a.Dir(), 2, 3002);
      auto other = b.Open(u"T");
      if (other != nullptr) {
        other->SetEarlyReleaseOdds(0);
        if (Append(*other, "OTHER") > 0) expected.push_back("OTHER");
        Release(*other);
      }
    }
    // The unlock thread's look sets the file right, before the lock's delay.
    table->CheckUnlock(table->UnlockTime());
    ASSERT_GT(Append(*table, "NEXT"), 0) << a.LastError();
    expected.push_back("NEXT");
    ASSERT_EQ(table->Close(), 0) << a.LastError();
    table = a.Open(u"T");
    ASSERT_NE(table, nullptr) << a.LastError();
    std::vector<std::string> found = Keys(*table);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vaz
