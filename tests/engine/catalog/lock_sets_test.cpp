// Lock sets over the catalog's relations and the session's transaction
// across two real tables: locks taken in order and given back whole on a
// failure, commit and rollback of both tables, and the refusals.
#include <gtest/gtest.h>

#include "engine/catalog/catalog.h"
#include "engine/storage/lock_file.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/support/child_process.h"

namespace vaz::testing_support {
namespace {

using testsupport::ChildChannel;
using testsupport::ChildProcess;

class LockSets : public CatalogTest {
 protected:
  // Two tables open in the catalog under 1 and 2.
  TVazCatalog& OpenTwo() {
    MakeTable(u"Items");
    MakeTable(u"Prices");
    TVazCatalog& catalog = OpenCatalog();
    EXPECT_EQ(catalog.OpenTable(u"Items", u"", kAccessRights, true, false, false), 1);
    EXPECT_EQ(catalog.OpenTable(u"Prices", u"", kAccessRights, true, false, false), 2);
    return catalog;
  }
  static TVazRltnIdxVector Vector(std::initializer_list<TVazRltnIdx> entries) {
    TVazRltnIdxVector v;
    v.fill(-1);
    int32_t i = 0;
    for (TVazRltnIdx e : entries) v[i++] = e;
    return v;
  }
  // Appends a record with `id` through the index's default accessor.
  void AppendRow(TVazRltnIdx rltn_idx, int32_t id) {
    TVazAccessor& a = *catalog_->GetAccessor(rltn_idx);
    ASSERT_EQ(a.Append(), 0);
    ASSERT_EQ(a.SetAsStringA(1, std::to_string(id), false), 0);
    ASSERT_EQ(a.Post(), 0) << LastErrorText();
  }
  int32_t Count(TVazRltnIdx rltn_idx) { return catalog_->GetRelation(rltn_idx)->RecordCount(); }
  int16_t Reads(TVazRltnIdx rltn_idx) { return catalog_->GetRelation(rltn_idx)->CountReadLocks(); }
  int16_t Writes(TVazRltnIdx rltn_idx) { return catalog_->GetRelation(rltn_idx)->CountWriteLocks(); }
};

TEST_F(LockSets, VectorLocksAreTakenAndReleasedPerEntry) {
  TVazCatalog& catalog = OpenTwo();
  // 0 is skipped, an unregistered index passed over, the first negative
  // entry ends the vector.
  const TVazRltnIdxVector v = Vector({2, 0, 1, 77, -1, 1});
  ASSERT_EQ(catalog.AcquireWriteLocks(v), 0);
  EXPECT_EQ(Writes(1), 1);
  EXPECT_EQ(Writes(2), 1);
  ASSERT_EQ(catalog.AcquireReadLocks(Vector({1, 1})), 0);
  EXPECT_EQ(Reads(1), 2);
  EXPECT_EQ(catalog.ReleaseReadLocks(Vector({1, 1})), 0);
  EXPECT_EQ(catalog.ReleaseWriteLocks(v), 0);
  EXPECT_EQ(Reads(1), 0);
  EXPECT_EQ(Writes(1), 0);
  EXPECT_EQ(Writes(2), 0);

  // A vector filling all 254 entries has no terminator.
  TVazRltnIdxVector full;
  full.fill(0);
  full[253] = 2;
  ASSERT_EQ(catalog.AcquireReadLocks(full), 0);
  EXPECT_EQ(Reads(2), 1);
  EXPECT_EQ(catalog.ReleaseReadLocks(full), 0);
  EXPECT_EQ(Reads(2), 0);
}

TEST_F(LockSets, SetLocksAreTakenAndReleasedInAscendingOrder) {
  TVazCatalog& catalog = OpenTwo();
  TVazRltnIdxSet both{};
  IncludeRltnIdx(both, 1);
  IncludeRltnIdx(both, 2);
  IncludeRltnIdx(both, 200);
  // The set's first and last bits stand for no relation index.
  IncludeRltnIdx(both, 0);
  IncludeRltnIdx(both, 255);
  ASSERT_EQ(catalog.WaitWriteFiles(both), 0);
  ASSERT_EQ(catalog.WaitReadFiles(both), 0);
  EXPECT_EQ(Writes(1) + Writes(2) + Reads(1) + Reads(2), 4);
  EXPECT_EQ(catalog.EndReadFiles(both), 0);
  EXPECT_EQ(catalog.EndWriteFiles(both), 0);
  EXPECT_EQ(Writes(1) + Writes(2) + Reads(1) + Reads(2), 0);
}

// Another process holds a write lock on the second table: taking both
// fails once the wait times out, and the first table's lock is given back.
TEST_F(LockSets, FailedAcquisitionLeavesNoLockBehind) {
  TVazCatalog& catalog = OpenTwo();
  ChildProcess holder([&](ChildChannel& channel) {
    TTableSession other(session_.Dir(), 2, 4712);
    int16_t r = 0;
    auto prices = other.Open(u"Prices", kAccessRights, &r);
    if (prices == nullptr || prices->WaitWrite() < 0) return 1;
    channel.Signal("locked");
    channel.Wait();
    prices->EndWrite();
    return 0;
  });
  ASSERT_EQ(holder.Expect(), "locked");
  // A few tries instead of the full wait.
  struct ShortWait {
    int32_t saved = LockWaitTries;
    ShortWait() { LockWaitTries = 3; }
    ~ShortWait() { LockWaitTries = saved; }
  } short_wait;

  EXPECT_LT(catalog.AcquireWriteLocks(Vector({1, 2})), 0);
  EXPECT_EQ(Writes(1), 0) << "the lock taken before the failure is given back";
  EXPECT_EQ(Writes(2), 0);
  TVazRltnIdxSet both{};
  IncludeRltnIdx(both, 1);
  IncludeRltnIdx(both, 2);
  EXPECT_LT(catalog.WaitWriteFiles(both), 0);
  EXPECT_EQ(Writes(1), 0);
  EXPECT_EQ(Writes(2), 0);

  holder.Send("go");
  EXPECT_EQ(holder.Join(), 0);
  ASSERT_EQ(catalog.AcquireWriteLocks(Vector({1, 2})), 0);
  EXPECT_EQ(catalog.ReleaseWriteLocks(Vector({1, 2})), 0);
}

TEST_F(LockSets, TransactionOverTwoTablesCommits) {
  TVazCatalog& catalog = OpenTwo();
  AppendRow(1, 1);
  ASSERT_EQ(catalog.BeginTransaction(), 0);
  AppendRow(1, 2);
  AppendRow(2, 10);
  EXPECT_EQ(Writes(1), 1) << "a table written in the transaction stays write-locked";
  ASSERT_EQ(catalog.EndTransaction(true), 0) << LastErrorText();
  EXPECT_EQ(Services().IsolationLevel(), tilNone);
  EXPECT_EQ(Count(1), 2);
  EXPECT_EQ(Count(2), 1);
  EXPECT_EQ(Writes(1), 0);
  EXPECT_EQ(Writes(2), 0);
  EXPECT_EQ(catalog.EndTransaction(true), 0) << "no transaction: nothing to do";
}

TEST_F(LockSets, TransactionOverTwoTablesRollsBack) {
  TVazCatalog& catalog = OpenTwo();
  AppendRow(1, 1);
  ASSERT_EQ(catalog.BeginTransaction(), 0);
  AppendRow(1, 2);
  AppendRow(2, 10);
  AppendRow(2, 11);
  ASSERT_EQ(catalog.EndTransaction(false), 0) << LastErrorText();
  EXPECT_EQ(Count(1), 1) << "the record from before the transaction stays";
  EXPECT_EQ(Count(2), 0);
  EXPECT_EQ(Writes(1), 0);
  EXPECT_EQ(Writes(2), 0);
  // Changes after the transaction are no longer logged nor undone.
  AppendRow(2, 12);
  ASSERT_EQ(catalog.BeginTransaction(), 0);
  ASSERT_EQ(catalog.EndTransaction(false), 0);
  EXPECT_EQ(Count(2), 1);
}

TEST_F(LockSets, TransactionRefusals) {
  TVazCatalog& catalog = OpenTwo();
  ASSERT_EQ(catalog.BeginTransaction(), 0);
  EXPECT_EQ(catalog.BeginTransaction(), -183);
  EXPECT_EQ(LastErrorText(), "There is already a transaction running");

  AppendRow(2, 10);
  // A read lock still held, or a write lock beyond the transaction's own,
  // keeps the transaction and its changes as they are.
  ASSERT_EQ(catalog.AcquireReadLocks(Vector({2})), 0);
  EXPECT_EQ(catalog.EndTransaction(false), -170);
  EXPECT_EQ(LastErrorText(), "There are locks on table \"Prices\"");
  EXPECT_EQ(Services().IsolationLevel(), tilReadCommited);
  ASSERT_EQ(catalog.ReleaseReadLocks(Vector({2})), 0);
  ASSERT_EQ(catalog.AcquireWriteLocks(Vector({2})), 0);
  EXPECT_EQ(catalog.EndTransaction(false), -170);
  EXPECT_EQ(Count(2), 1);
  ASSERT_EQ(catalog.ReleaseWriteLocks(Vector({2})), 0);

  ASSERT_EQ(catalog.EndTransaction(false), 0);
  EXPECT_EQ(Count(2), 0);
}

}  // namespace
}  // namespace vaz::testing_support
