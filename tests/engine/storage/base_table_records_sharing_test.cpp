// Several processes append to one table at the same time: the lock file
// serialises them, and afterwards every record is there once, in the data
// file and in every index.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/base_table.h"
#include "tests/engine/storage/base_table_records_fixture.h"
#include "tests/support/child_process.h"

namespace vaz {
namespace {

using testing_support::TTableT;

std::string ProcessKey(int process, int i) { return "P" + std::to_string(process) + "-" + std::to_string(10000 + i); }

TEST(BaseTableRecordsSharing, FourProcessesAppendAtTheSameTime) {
  constexpr int kProcesses = 4;
  constexpr int kRowsEach = 2500;
  TTableT t;
  t.CloseTable();
  std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<testsupport::ChildProcess>([&t, p](testsupport::ChildChannel& channel) {
      TTableT mine(t, static_cast<int16_t>(p + 2));
      mine.ReleaseKeptLock();
      channel.Signal("ready");
      channel.Wait();
      for (int i = 0; i < kRowsEach; ++i) {
        int32_t r = -104;
        // A lock conflict is answered by trying again, as the application
        // asks its user to.
        for (int tries = 0; r == -104 && tries < 100; ++tries)
          r = mine.Append(ProcessKey(p, i), "Nev " + std::to_string(i % 37), i, i % 250 == 0 ? "memo" : "");
        if (r <= 0) return 2;
        mine.ReleaseKeptLock();
      }
      return 0;
    }));
  }
  for (auto& child : children) ASSERT_EQ(child->Expect(), "ready");
  for (auto& child : children) child->Send("go");
  for (auto& child : children) EXPECT_EQ(child->Join(), 0);

  t.Reopen();
  constexpr int kRows = kProcesses * kRowsEach;
  ASSERT_EQ(t.table->RecordCount(), kRows);
  std::set<int32_t> found;
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kRowsEach; ++i) {
      t.SetKey(ProcessKey(p, i));
      const int32_t rec_no = t.table->LocateRecord(t.buf(), t.cikksz);
      ASSERT_GT(rec_no, 0) << ProcessKey(p, i);
      found.insert(rec_no);
    }
  }
  EXPECT_EQ(found.size(), static_cast<size_t>(kRows));
  for (TVazIndexNo index : {t.cikksz, t.megnev}) {
    const std::vector<int32_t> walked = testing_support::WalkIndex(*t.table, index);
    EXPECT_EQ(walked.size(), static_cast<size_t>(kRows)) << index;
    const std::set<int32_t> distinct(walked.begin(), walked.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kRows)) << index;
    EXPECT_EQ(*distinct.begin(), 1);
    EXPECT_EQ(*distinct.rbegin(), kRows);
  }
}

// The appends of one write lock (across many pages and tiles of the data
// file) are all counted for whoever reads the table once the lock ended: a
// second session of this process and another process, both of which had
// the table open before; and for the table itself when it closes with the
// lock still held.
TEST(BaseTableRecordsSharing, AppendsUnderOneWriteLockAreCountedForEveryReader) {
  constexpr int kRows = 3000;
  const auto key = [](int i) { return ProcessKey(9, i); };
  TTableT t;
  t.CloseTable();
  // The other process reads the table after the writer's lock ended: how
  // many records it counts and where it finds the first and the last.
  testsupport::ChildProcess child([&t, &key](testsupport::ChildChannel& channel) {
    TTableT mine(t, 2);
    mine.ReleaseKeptLock();
    channel.Signal("ready");
    channel.Wait();
    if (mine.table->BeginRead(true) < 0) return 2;
    std::string seen = std::to_string(mine.table->RecordCount());
    for (int i : {0, kRows - 1}) {
      mine.SetKey(key(i));
      seen += " " + std::to_string(mine.table->LocateRecord(mine.buf(), mine.cikksz));
    }
    mine.table->EndRead();
    mine.ReleaseKeptLock();
    channel.Signal(seen);
    return 0;
  });
  ASSERT_EQ(child.Expect(), "ready");
  t.Reopen();
  TTableT other(t, 3);
  other.ReleaseKeptLock();

  ASSERT_EQ(t.table->BeginWrite(true), 0);
  for (int i = 0; i < kRows; ++i) ASSERT_EQ(t.Append(key(i), "Nev " + std::to_string(i % 37), i, ""), i + 1);
  EXPECT_EQ(t.table->RecordCount(), kRows);
  EXPECT_EQ(t.table->EndWrite(), 0);
  t.ReleaseKeptLock();

  child.Send("go");
  EXPECT_EQ(child.Expect(), std::to_string(kRows) + " 1 " + std::to_string(kRows));
  EXPECT_EQ(child.Join(), 0);
  ASSERT_EQ(other.table->BeginRead(true), 0);
  EXPECT_EQ(other.table->RecordCount(), kRows);
  other.SetKey(key(kRows - 1));
  EXPECT_EQ(other.table->LocateRecord(other.buf(), other.cikksz), kRows);
  other.table->EndRead();
  other.ReleaseKeptLock();

  // A table closed while its write lock is still held stores its count.
  ASSERT_EQ(t.table->BeginWrite(true), 0);
  for (int i = kRows; i < kRows + 10; ++i) ASSERT_EQ(t.Append(key(i), "Nev", i, ""), i + 1);
  t.CloseTable();
  other.CloseTable();
  t.Reopen();
  EXPECT_EQ(t.table->RecordCount(), kRows + 10);
  t.SetKey(key(kRows + 9));
  EXPECT_EQ(t.table->LocateRecord(t.buf(), t.cikksz), kRows + 10);
}

}  // namespace
}  // namespace vaz
