// A cursor on a table of a local session: its handle leads back to the
// session, and the session's break flag stops an export.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "engine/catalog/cursor.h"
#include "engine/catalog/interface_codes.h"
#include "engine/catalog/table_handles.h"
#include "tests/engine/catalog/session_fixture.h"

namespace vaz::testing_support {
namespace {

// The handle table is set up before each test body calls CreateTableHandle. The derived destructor
// runs before the base one, so FinalizeTableHandles still finds the LocalSessionTest part alive.
class CursorInSession : public LocalSessionTest {
 protected:
  CursorInSession() { InitTableHandles(); }
  ~CursorInSession() override { FinalizeTableHandles(); }
};

TEST_F(CursorInSession, TheHandleLeadsToTheSessionAndItsBreakFlagStopsAnExport) {
  std::filesystem::create_directories(dir_.File("Shop"));
  TVazLocalSession& session = NewSession();
  ASSERT_EQ(Open(session, Path("Shop")), 0) << LastErrorText(session);
  ASSERT_EQ(CreateTable(session, u"Items"), 0) << LastErrorText(session);
  ASSERT_EQ(CreateTable(session, u"Copy"), 0) << LastErrorText(session);
  TVazCatalog& catalog = *session.Catalog();
  const TVazRltnIdx items = catalog.OpenTable(u"Items", u"", kAccessRights, false, false, false);
  const TVazRltnIdx copy = catalog.OpenTable(u"Copy", u"", kAccessRights, false, false, false);
  ASSERT_GT(items, 0);
  ASSERT_GT(copy, 0);
  AppendRows(session, items, {u"alma", u"korte"});

  const int16_t hdl = CreateTableHandle(&session, items, u"items");
  ASSERT_GT(hdl, 0);
  EXPECT_EQ(GetTableSessionHdl(hdl), session.Handle());
  EXPECT_EQ(FindTableLocalSession(hdl), &session);
  // No handle 200 was created here, and the lookup answers null for it.
  EXPECT_EQ(FindTableLocalSession(200), nullptr);
  TVazCursor& cursor = *GetTableCursor(hdl);
  // The addresses are compared, not the values: the cursor has no flag of its own but hands out
  // the session's CtrlU.
  EXPECT_EQ(&cursor.CancelFlag(), &session.CtrlU);

  TVazAccessor& target = *catalog.GetAccessor(copy);
  // The callback returns 0 and joins the thread first, so only the raised flag can end the export.
  auto stop = [&](int32_t, int32_t) {
    std::thread breaker([&] { session.CtrlU = true; });
    breaker.join();
    return int16_t{0};
  };
  EXPECT_EQ(cursor.ExportInto(target, 0, {1, 2}, 1, 0, stop), 0);
  EXPECT_EQ(session.Services()->LastErrorCode(), 114);
  // The stopped export has lowered the flag itself. Were it still set, the next export could not
  // copy both rows.
  EXPECT_FALSE(session.CtrlU);
  EXPECT_EQ(cursor.ExportInto(target, 0, {1, 2}, 1, 0, nullptr), 2);
  EXPECT_EQ(Rows(session, copy), Rows(session, items));
  EXPECT_TRUE(CloseTableHandle(hdl));
  EXPECT_EQ(session.CloseDb(), 0);
}

}  // namespace
}  // namespace vaz::testing_support
