// The menu commands of the search and sort-order windows.
#include "app/windows/search/search_windows.h"

#include <gtest/gtest.h>

#include "tests/app/windows/search/search_fixture.h"

namespace app {
namespace {

using namespace plat::ui;

// Clicks items of the main menu and checks which window opens, or which message comes instead.
// Over empty tables a search answers with a message, while a sort window opens all the same. Once
// rows are stored, the searches open and Label2 shows the row count of the table. A window's
// script has to be registered before the click, because it runs while the window is open.
class SearchWindows : public testing::SearchTest {};

TEST_F(SearchWindows, TheSearchesRefuseAnEmptyTableAndTheSortWindowsOpenAnyway) {
  main_->Show();
  struct Refused {
    const char* Item;
    std::u16string_view Message;
  };
  const Refused refused[] = {
      {"ermkszolgltats1", u"Üres a termék adattábla !!!"},
      {"AnyagAlkatrszadatokkeresse1", u"Üres az anyag - alkatrész adattábla !!!"},
      {"Egybnksszetev1", u"Üres az egyéb önköltség összetevő adattábla !!!"},
      {"Jvedelemsszetevk2", u"Üres a jövedelem összetevő adattábla !!!"},
      {"Kalkulci2", u"Üres a kalkuláció adattábla !!!"},
  };
  for (const Refused& c : refused) {
    // Cleared before each click, so the equality below also proves that the click gave exactly one
    // message.
    messages_.Clear();
    user::Click(*main_->MenuItem(c.Item));
    EXPECT_EQ(Messages(), std::vector<std::u16string>{std::u16string(c.Message)}) << c.Item;
  }
  EXPECT_TRUE(scripts_.Shown().empty());

  struct Opened {
    const char* Item;
    TForm* Window;
  };
  const Opened sorts[] = {
      {"ermkszolgltats3", Form60}, {"Anyagalkatrsz3", Form61}, {"Egybnksszetev3", Form62},
      {"Jvedelemsszetevk4", Form63}, {"Kalkulci4", Form64},
  };
  messages_.Clear();
  for (const Opened& c : sorts) {
    scripts_.When(*c.Window, [](TForm&) {});
    user::Click(*main_->MenuItem(c.Item));
    ASSERT_FALSE(scripts_.Shown().empty()) << c.Item;
    // The list of shown windows is not cleared between the cases, so its last entry is the window
    // just opened.
    EXPECT_EQ(scripts_.Shown().back(), c.Window) << c.Item;
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SearchWindows, TheMenuOpensEachSearchOnItsTable) {
  AddFourProducts();
  StoreRows(*module_->tbl_Anyag_Alk, {{{"CIKKSZ", "A1"}}});
  StoreRows(*module_->tbl_E_Onkolts, {{{"AZON", "E1"}}});
  StoreRows(*module_->tbl_Jov_ossz, {{{"AZON", "J1"}}, {{"AZON", "J2"}}});
  AddCalculations({{"C1", "K1", "Első", "2024.01.01", {}, {}, {}}});
  main_->Show();
  struct Case {
    const char* Item;
    TSearchForm* Window;
    std::u16string_view Count;
  };
  const Case cases[] = {
      {"ermkszolgltats1", Form35, u"4"}, {"AnyagAlkatrszadatokkeresse1", Form36, u"1"},
      {"Egybnksszetev1", Form37, u"1"},  {"Jvedelemsszetevk2", Form38, u"2"},
      {"Kalkulci2", Form39, u"1"},
  };
  for (const Case& c : cases) {
    std::u16string count;
    // The script writes to this iteration's count by reference, so the click that runs it has to
    // come before the iteration ends.
    scripts_.When(*c.Window, [&count, &c](TForm&) { count = c.Window->Label2->Caption(); });
    user::Click(*main_->MenuItem(c.Item));
    ASSERT_FALSE(scripts_.Shown().empty()) << c.Item;
    EXPECT_EQ(scripts_.Shown().back(), c.Window) << c.Item;
    EXPECT_EQ(count, c.Count) << c.Item;
  }
  EXPECT_TRUE(scripts_.Unscripted().empty());
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace app
