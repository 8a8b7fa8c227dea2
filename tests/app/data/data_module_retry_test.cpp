// The retry questions across two processes: another copy of the program
// edits a product or holds the product table while this one edits, deletes
// and posts.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "engine/components/engine_interface.h"
#include "engine/storage/lock_file.h"
#include "platform/ui/application.h"
#include "platform/ui/services.h"
#include "tests/app/data/data_module_fixture.h"
#include "tests/support/child_process.h"

namespace app::testing {
namespace {

using plat::dataset::Variant;
using plat::ui::Application;
using plat::ui::IDNO;
using plat::ui::IDYES;

constexpr char16_t kEditRetry[] = u"Adatrekord nem szerkeszthető (másik felhasználó zárolta) ! Megpróbáljuk újra ?";
constexpr char16_t kDeleteRetry[] = u"Adatrekord nem törölhető (másik felhasználó zárolta) ! Megpróbáljuk újra ?";
constexpr char16_t kPostRetry[] =
    u"Adatok kiírása nem sikerült (másik felhasználó zárolta a táblát) ! Megpróbáljuk újra ?";

// The other copy: its own database component on the directory, the product
// table open; it edits the first product, gives it up, locks the table and
// releases it as the parent asks.
int OtherCopy(const std::string& location, testsupport::ChildChannel& channel) {
  TOtherCopy copy(location);
  TVazTable& table = copy.Products();
  channel.Signal("open");
  vaz::LockWaitTries = 1000;
  int result = 0;
  for (std::string order = channel.Wait(); !order.empty() && order != "end"; order = channel.Wait()) {
    try {
      if (order == "edit") {
        table.First();
        table.Edit();
      } else if (order == "cancel") {
        table.Cancel();
      } else if (order == "lock") {
        table.LockTable(vaz::components::tltTotalLock);
      } else if (order == "release") {
        table.UnlockTable(vaz::components::tltTotalLock);
      }
    } catch (const std::exception& e) {
      channel.Signal(std::string("failed: ") + e.what());
      result = 2;
      continue;
    }
    channel.Signal(order + " done");
  }
  return result;
}

class DataModuleRetry : public DataModuleTest {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    TDataModule2& module = OpenModule();
    AddRows(*module.tbl_T_Termek, "CIKKSZ", {"P1", "P2"});
    CloseModule();
    saved_tries_ = vaz::LockWaitTries;
  }
  void TearDown() override {
    vaz::LockWaitTries = saved_tries_;
    DataModuleTest::TearDown();
  }
  // Runs a table operation the way a window does: through the dispatcher.
  static bool Run(const std::function<void()>& operation) { return Application->Dispatch(nullptr, operation); }

  int saved_tries_ = 0;
};

TEST_F(DataModuleRetry, EditDeleteAndPostAskAgainstAnotherCopy) {
  const std::string location = dir_.string();
  testsupport::ChildProcess other([location](testsupport::ChildChannel& c) { return OtherCopy(location, c); });
  ASSERT_EQ(other.Expect(), "open");
  auto order = [&other](const std::string& what) {
    other.Send(what);
    return other.Expect() == what + " done";
  };
  TDataModule2& module = OpenModule();
  TVazTable& products = *module.tbl_T_Termek;
  products.SetIndexName("CIKKSZ");
  ASSERT_TRUE(products.FindKey({Variant(std::string("P1"))}));
  ASSERT_TRUE(order("edit"));

  // Edit: No gives up silently.
  {
    SteppedMessages messages;
    messages.Then(IDNO);
    EXPECT_FALSE(Run([&] { products.Edit(); }));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], kEditRetry);
    EXPECT_EQ(messages.captions[0], u"Figyelem:");
    EXPECT_EQ(products.State(), plat::dataset::dsBrowse);
  }
  // Delete: confirmed, refused, retry declined: the cursor is the default
  // one again and the record stays.
  {
    SteppedMessages messages;
    messages.Then(IDYES);
    messages.Then(IDNO);
    plat::ui::Screen->SetCursor(plat::ui::TCursor::crHourGlass);
    EXPECT_FALSE(Run([&] { products.Delete(); }));
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.texts[0], u"Biztosan törölhető ?");
    EXPECT_EQ(messages.texts[1], kDeleteRetry);
    EXPECT_EQ(plat::ui::Screen->Cursor(), plat::ui::TCursor::crDefault);
    products.Refresh();
    EXPECT_EQ(products.RecordCount(), 2);
  }
  // Edit: Yes once the other copy has given the record up.
  {
    SteppedMessages messages;
    messages.Then([&] { return order("cancel") ? IDYES : IDNO; });
    EXPECT_TRUE(Run([&] { products.Edit(); }));
    EXPECT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(products.State(), plat::dataset::dsEdit);
  }
  products.FieldByName("MEGNEV")->SetAsString("Átírt név");
  ASSERT_TRUE(order("lock"));
  vaz::LockWaitTries = 20;
  // Post: No leaves the record in editing without a further message.
  {
    SteppedMessages messages;
    messages.Then(IDNO);
    EXPECT_FALSE(Run([&] { products.Post(); }));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], kPostRetry);
    EXPECT_EQ(messages.captions[0], u"Figyelem:");
    EXPECT_EQ(products.State(), plat::dataset::dsEdit);
  }
  // Post: Yes after the other copy released the table stores the record.
  {
    SteppedMessages messages;
    messages.Then([&] { return order("release") ? IDYES : IDNO; });
    EXPECT_TRUE(Run([&] { products.Post(); }));
    EXPECT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(products.State(), plat::dataset::dsBrowse);
  }
  other.Send("end");
  EXPECT_EQ(other.Join(), 0);
  CloseModule();
  TDataModule2& again = OpenModule();
  again.tbl_T_Termek->SetIndexName("CIKKSZ");
  ASSERT_TRUE(again.tbl_T_Termek->FindKey({Variant(std::string("P1"))}));
  EXPECT_EQ(again.tbl_T_Termek->FieldByName("MEGNEV")->AsString(), "Átírt név");
}

}  // namespace
}  // namespace app::testing
