// The process-wide table of local table handles: the lowest free handle is
// taken, a full table answers -2, and two threads never get the same handle.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "engine/catalog/table_handles.h"
#include "tests/engine/catalog/cursor_fixture.h"

namespace vaz::testing_support {
namespace {

// Each test counts handles from 1 and leaves some open at its end, so each depends on starting
// with an empty handle table.
class TableHandles : public CursorTest {};

TEST_F(TableHandles, TheLowestFreeHandleIsTakenAndAFullTableGivesMinus2) {
  const TVazRltnIdx p = MakeP(3);
  for (int16_t i = 1; i <= kMaxLocalTableHdl; ++i) ASSERT_EQ(CreateTableHandle(local_session_, p, u"c"), i);
  EXPECT_EQ(CreateTableHandle(local_session_, p, u"c"), kIfcOutOfMemory);
  // 17 is just a handle from the middle. Once closed it is the only free one, so the next create
  // must return 17 rather than fail, and the create after that finds the table full again.
  EXPECT_TRUE(IsValidTableHdl(17));
  EXPECT_TRUE(CloseTableHandle(17));
  EXPECT_FALSE(IsValidTableHdl(17));
  EXPECT_FALSE(CloseTableHandle(17));
  EXPECT_EQ(CreateTableHandle(local_session_, p, u"c"), 17);
  EXPECT_EQ(GetTableCursor(17)->TableHdl(), 17);
  EXPECT_EQ(CreateTableHandle(local_session_, p, u"c"), kIfcOutOfMemory);
}

TEST_F(TableHandles, HandleChecksAndTheSessionBehindAHandle) {
  const TVazRltnIdx p = MakeP(1);
  const int16_t hdl = CreateTableHandle(local_session_, p, u"c");
  // 0 and -1 lie below the range, and 2 is in range but not taken, since only handle 1 exists
  // here. 256 (1 * 256 + 0) and 1000 (3 * 256 + 232) have a high byte, as remote handles do.
  for (int16_t bad : {0, -1, 256, 2, 1000}) {
    EXPECT_FALSE(IsValidTableHdl(bad)) << bad;
    EXPECT_TRUE(IsInvalidTableHdl(bad)) << bad;
  }
  EXPECT_EQ(GetTableSessionHdl(hdl), handle_);
  EXPECT_EQ(&FindTableLocalSession(hdl), static_cast<IVazLocalSession*>(local_session_));
  // Remote handles carry their session in the high byte.
  EXPECT_EQ(GetTableSessionHdl(3 * 256 + 7), 3);
  EXPECT_EQ(GetTableSessionHdl(2), 0);
}

TEST_F(TableHandles, ACursorThatCannotBeMadeLeavesItsHandleFree) {
  const TVazRltnIdx p = MakeP(1);
  // The factory is passed the handle, so one has been picked before the cursor exists. When the
  // factory throws, that handle must become free again, which the create below shows by getting 1.
  EXPECT_THROW(CreateTableHandle([](int16_t) -> std::unique_ptr<TVazCursor> { throw EVazEngine(88, u"X"); }),
               EVazEngine);
  EXPECT_FALSE(IsValidTableHdl(1));
  EXPECT_EQ(CreateTableHandle(local_session_, p, u"c"), 1);
}

TEST_F(TableHandles, TwoThreadsGetDifferentHandles) {
  const TVazRltnIdx p = MakeP(2);
  // The second thread works on a catalog of its own, as another session.
  TTableSession other_session(2, 4712);
  TVazCatalog other_catalog(&other_session.Services());
  other_catalog.SetLocation(Utf8ToUtf16(other_session.Dir()));
  other_catalog.Open();
  ASSERT_NE(other_session.Create(u"Q", 6, SimpleColumns()), nullptr);
  const TVazRltnIdx q = other_catalog.OpenTable(u"Q", u"", kAccessRights, false, false, false);
  ASSERT_GT(q, 0);
  CatalogSession other_local(other_catalog, other_session.Services());

  std::vector<int16_t> first(100), second(100);
  // Each thread writes only to its own vector, and the results are checked after both joins, so
  // the test itself needs no lock.
  std::thread a([&] {
    for (int16_t& h : first) h = CreateTableHandle(local_session_, p, u"a");
  });
  std::thread b([&] {
    for (int16_t& h : second) h = CreateTableHandle(&other_local, q, u"b");
  });
  a.join();
  b.join();
  std::set<int16_t> all(first.begin(), first.end());
  all.insert(second.begin(), second.end());
  // No handle is closed while the threads run, so 200 different values between 1 and 200 mean
  // exactly 1 to 200, with no gap and no duplicate.
  EXPECT_EQ(all.size(), 200u);
  EXPECT_GE(*all.begin(), 1);
  EXPECT_LE(*all.rbegin(), 200);
  for (int16_t h : second) EXPECT_EQ(GetTableCursor(h)->RltnIdx(), q);
  // These cursors stand on a table of other_catalog, so they are closed before that catalog is.
  for (int16_t h : second) EXPECT_TRUE(CloseTableHandle(h));
  other_catalog.Close();
}

}  // namespace
}  // namespace vaz::testing_support
