// The main menu's tree, hints and guards as data.
#include "app/windows/main/main_menu_items.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace app {
namespace {

// Builds a set, so the result is sorted and free of repeats: the size checks further down count
// distinct names, and TreeIsWellFormed is what rules out a name used twice.
std::set<std::string> NamesGuardedBy(TMenuGuard guard) {
  std::set<std::string> names;
  for (const TMenuItemDesc& item : kMainMenuItems)
    if (item.Guard == guard) names.insert(std::string(item.Name));
  return names;
}

TEST(MainMenuItems, TreeIsWellFormed) {
  const std::span<const TMenuItemDesc> items = kMainMenuItems;
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().Depth, 0);
  std::set<std::string_view> names;
  int top_items = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const TMenuItemDesc& item = items[i];
    // The tree is a flat list with parents before their children, so an item has children exactly
    // when the next one is deeper: depths 0, 1, 1, 0 make a parent with two leaves. The bound
    // keeps the last item from reading past the end.
    const bool has_children = i + 1 < items.size() && items[i + 1].Depth > item.Depth;
    if (i > 0) {
      // Depth may drop by several levels at once but rises by one at most; a step from 0 to 2
      // would leave an item without a parent.
      EXPECT_LE(item.Depth, items[i - 1].Depth + 1) << i;
    }
    if (item.Depth == 0) ++top_items;
    if (!item.Name.empty()) {
      EXPECT_TRUE(names.insert(item.Name).second) << item.Name << " twice";
    }
    if (item.Caption == u"-") {
      // A separator: a named leaf without hint or command.
      EXPECT_EQ(item.Name.front(), 'N') << i;
      EXPECT_TRUE(item.Hint.empty() && item.Opens.empty() && !has_children) << item.Name;
    } else if (has_children) {
      EXPECT_TRUE(item.Name.empty() && item.Opens.empty()) << i;
      EXPECT_FALSE(item.Hint.empty()) << i;
    } else {
      // A command: it opens something or is one of the main window's own.
      EXPECT_FALSE(item.Name.empty()) << i;
      EXPECT_FALSE(item.Hint.empty()) << item.Name;
      // The two flags must differ: a leaf with empty Opens has to carry the guard Own, and a leaf
      // that opens something must not.
      EXPECT_NE(item.Opens.empty(), item.Guard != TMenuGuard::Own) << item.Name;
    }
  }
  EXPECT_EQ(top_items, 9);  // eight menus and "Program vége"
  EXPECT_EQ(items.back().Name, "Programvge1");
  EXPECT_EQ(items.back().Hint, main_texts::kEndingStatus);
}

TEST(MainMenuItems, ProductGuardCoversEveryProductCommandButEntryAndLists) {
  EXPECT_EQ(NamesGuardedBy(TMenuGuard::P),
            (std::set<std::string>{"Mdosts1", "rls1", "rjegyzk1", "rajnlat1", "ermkszolgltats1", "Norml1", "blzatos1",
                                   "Egyszer1", "eljes1", "Megoszls1", "pus1", "Mennyegysg1", "FAmrtk1", "R11", "r21",
                                   "r31", "Kalkulcidtuma1"}));
  // The set above only shows that these three are not under P; here they must have no guard of
  // another kind either.
  for (const TMenuItemDesc& item : kMainMenuItems) {
    if (item.Name == "Felvtel1" || item.Name == "ermkszolgtpus1" || item.Name == "Mennyisgegysg1") {
      EXPECT_EQ(item.Guard, TMenuGuard::None) << item.Name;
    }
  }
}

TEST(MainMenuItems, OtherGuardsAndTheirMessages) {
  EXPECT_EQ(NamesGuardedBy(TMenuGuard::E), (std::set<std::string>{"Egybnksszetev1", "Norml3", "blzatos3", "Listzs4",
                                                                   "pus3", "Mennyisgegysg3", "Egysgr2"}));
  EXPECT_EQ(NamesGuardedBy(TMenuGuard::H), (std::set<std::string>{"Keress2"}));
  EXPECT_EQ(NamesGuardedBy(TMenuGuard::K).size(), 13u);
  EXPECT_EQ(NamesGuardedBy(TMenuGuard::A).size(), 11u);
  EXPECT_EQ(NamesGuardedBy(TMenuGuard::J).size(), 8u);
  std::set<char> guards;
  for (const TMenuGuardDesc& guard : kMenuGuards) {
    // The guard values are letters, so the cast lets the set be compared with plain characters,
    // whatever the order of the table.
    guards.insert(static_cast<char>(guard.Guard));
    EXPECT_FALSE(guard.Table.empty());
  }
  EXPECT_EQ(guards, (std::set<char>{'P', 'A', 'E', 'J', 'K', 'H'}));
  // The set ignores order, so these two lines pin the first and the sixth place of the table.
  EXPECT_EQ(kMenuGuards[0].Message, u"Üres a termék adattábla !!!");
  EXPECT_EQ(kMenuGuards[5].Message, u"Nincs bejegyzés a határidő naplóban !!!");
}

}  // namespace
}  // namespace app
