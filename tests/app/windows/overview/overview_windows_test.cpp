// The menu commands of the overviews, lists and filters.
#include "app/windows/overview/overview_windows.h"

#include <gtest/gtest.h>

#include "app/windows/main/main_services.h"
#include "tests/app/windows/overview/overview_fixture.h"

namespace app {
namespace {

using namespace plat::ui;

// The derived part is undone before the base teardown runs, while what the base fixture set up
// still stands.
class OverviewWindows : public testing::OverviewTest {
 protected:
  void TearDown() override {
    RestoreMainServices();
    OverviewTest::TearDown();
  }
};

TEST_F(OverviewWindows, TheMenuOpensTheWindowsAndTheFilterDialogs) {
  AddFourProducts();
  main_->Show();
  struct Case {
    const char* Item;
    TForm* Window;
  };
  const Case cases[] = {
      {"Norml1", Form40},          {"blzatos1", Form41},        {"ermkszolgltats4", Form65},
      {"Anyagalkatrsz4", Form66},  {"Egybnksszetev4", Form67},  {"Jvedelemsszetevk5", Form68},
      {"Kalkulci5", Form69},
  };
  // The empty script marks the window as expected, so Unscripted stays empty at the end, and Shown
  // grows by one per click. The size check on Shown needs the ASSERT first, because back() on an
  // empty vector is undefined.
  for (const Case& c : cases) {
    scripts_.When(*c.Window, [](TForm&) {});
    user::Click(*main_->MenuItem(c.Item));
    ASSERT_FALSE(scripts_.Shown().empty()) << c.Item;
    EXPECT_EQ(scripts_.Shown().back(), c.Window) << c.Item;
  }
  EXPECT_TRUE(scripts_.Unscripted().empty());
  EXPECT_EQ(scripts_.Shown().size(), std::size(cases));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(OverviewWindows, TheMenuPreviewsTheListsAndRefusesAnEmptyTable) {
  AddFourProducts();
  main_->Show();
  user::Click(*main_->MenuItem("Egyszer1"));
  user::Click(*main_->MenuItem("eljes1"));
  ASSERT_EQ(previewer_.Log().size(), 2u);
  EXPECT_EQ(previewer_.Log()[0].Report, "QuickReport42");
  EXPECT_EQ(previewer_.Log()[1].Report, "QuickReport43");
  EXPECT_TRUE(previewer_.Log()[0].Modal);
  // Four pages for the four products added above.
  EXPECT_EQ(previewer_.Log()[1].Pages.PageCount(), 4);

  struct Case {
    const char* Item;
    std::u16string_view Message;
  };
  // AddFourProducts fills the product table alone, so the tables behind these lists are still
  // empty and each command answers with a message.
  const Case refused[] = {
      {"Egyszer2", u"Üres az anyag - alkatrész adattábla !!!"},
      {"eljes2", u"Üres az anyag - alkatrész adattábla !!!"},
      {"Listzs4", u"Üres az egyéb önköltség összetevő adattábla !!!"},
      {"Listzs5", u"Üres a jövedelem összetevő adattábla !!!"},
      {"Norml2", u"Üres az anyag - alkatrész adattábla !!!"},
  };
  for (const Case& c : refused) {
    // Cleared on each pass, so that the comparison sees exactly one message, the one from this
    // click.
    messages_.Clear();
    user::Click(*main_->MenuItem(c.Item));
    EXPECT_EQ(Messages(), std::vector<std::u16string>{std::u16string(c.Message)}) << c.Item;
  }
  // Still the two previews from the start of the test: no refused list reached the previewer.
  EXPECT_EQ(previewer_.Log().size(), 2u);
  EXPECT_TRUE(scripts_.Shown().empty());
}

}  // namespace
}  // namespace app
