/*
 * Tests the engine's byte stack and the sorter that can be built on it. The stack holds entries of
 * varying size, which are popped in reverse or dropped together down to a remembered position. A
 * sort runs in a fixed order: InitSort, adding items, SortStart with a compare function, reading
 * until the end, ExitSort. A second InitSort before the ExitSort starts an inner sort, and the
 * outer one continues once the inner one has ended.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/engine_utils.h"
#include "engine/foundation/sorter.h"
#include "engine/foundation/vaz_stack.h"

namespace vaz {
namespace {

int32_t PopInt(TVazStack& s) {
  int32_t v = 0;
  s.Pop(&v, sizeof v);
  return v;
}

TEST(VazStack, PopsInReverseAndUnwindsToAPosition) {
  TVazStack s;
  for (int32_t v : {1, 2, 3}) s.Push(&v, sizeof v);
  EXPECT_EQ(PopInt(s), 3);
  EXPECT_EQ(PopInt(s), 2);
  EXPECT_EQ(PopInt(s), 1);
  EXPECT_TRUE(s.IsEmpty());

  int32_t one = 1;
  s.Push(&one, 4);
  const void* after_first = s.GetStackPosition();
  s.PushAnsiStr("abc");
  s.PushStringW(u"xyz");
  // Unwinding drops every entry pushed after the marked position, here both strings, and keeps the
  // marked entry itself on top.
  s.UnwindStack(after_first);
  EXPECT_EQ(s.StackGetTopSize(), 4);
  EXPECT_EQ(PopInt(s), 1);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(VazStack, StringEntriesCarryTheirLength) {
  TVazStack s;
  s.PushStringW(u"");
  EXPECT_EQ(s.StackGetTopSize(), 4);
  s.PushStringW(u"árvíztűrő");
  // An entry is a 4-byte length followed by 2 bytes per character, so 9 characters take 22 bytes
  // and an empty string takes 4.
  EXPECT_EQ(s.StackGetTopSize(), 4 + 2 * 9);
  s.PushAnsiStr("tükör");
  std::string a;
  std::u16string w = u"unchanged";
  s.PopString(a);
  EXPECT_EQ(a, "tükör");
  s.PopString(w);
  EXPECT_EQ(w, u"árvíztűrő");
  s.PopString(w);
  EXPECT_EQ(w, u"");
}

TEST(VazStack, PopOfAnEmptyStackRaisesInsteadOfCrashing) {
  TVazStack s;
  int32_t v = 0;
  EXPECT_THROW(s.Pop(), EdwPreconditionFailed);
  EXPECT_THROW(s.Pop(&v, 4), EdwPreconditionFailed);
  // A pop asking for more bytes than the entry has gets zeros beyond it.
  int16_t small = 0x1234;
  s.Push(&small, 2);
  // Starting from -1 sets all bits, so any byte that Pop failed to fill with zero would show in
  // the result.
  int32_t wide = -1;
  s.Pop(&wide, 4);
  EXPECT_EQ(wide, 0x1234);
}

// The order tests see X (an item of the second half) and Y (of the first).
TCompareFunction IntLess() {
  // Items are bare bytes, so they are copied out instead of being read through a cast pointer that
  // might be misaligned. Equal values answer false, which does not put the later item first.
  return [](const void* x, const void* y, const void*, uint16_t&, bool&) {
    int32_t a = 0;
    int32_t b = 0;
    std::memcpy(&a, x, 4);
    std::memcpy(&b, y, 4);
    return a < b;
  };
}

std::vector<int32_t> ReadAll(TVazSorter& sorter) {
  std::vector<int32_t> out;
  int32_t v = 0;
  // Reading starts at the sorter's current position, so a second full pass needs ToStart first.
  while (!sorter.SortEmpty()) {
    EXPECT_EQ(sorter.FromSort(&v), 4);
    out.push_back(v);
  }
  return out;
}

void AddInts(TVazSorter& sorter, const std::vector<int32_t>& items) {
  for (int32_t v : items) sorter.ToSort(&v, 4);
}

TEST(VazSorter, SortsAndReportsTheEnd) {
  TVazStack stack;
  TVazSorter sorter(&stack);
  EXPECT_EQ(sorter.SortReserve(), 20000);
  sorter.InitSort();
  sorter.SortStart(IntLess(), 0);
  int32_t v = 0;
  EXPECT_TRUE(sorter.SortEmpty());
  // Reading past the end returns -1 and sets the error flag, which the next InitSort clears.
  EXPECT_EQ(sorter.FromSort(&v), -1);
  EXPECT_TRUE(sorter.SortError());
  sorter.ExitSort();

  sorter.InitSort();
  EXPECT_FALSE(sorter.SortError());
  AddInts(sorter, {5, 1, 4, 2, 3});
  sorter.SortStart(IntLess(), 0);
  EXPECT_EQ(ReadAll(sorter), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  sorter.ToStart();
  EXPECT_EQ(ReadAll(sorter), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  sorter.ExitSort();
  EXPECT_TRUE(stack.IsEmpty());
}

TEST(VazSorter, RandomSortsMatchAStableModel) {
  // A fixed seed repeats the same rounds on each run. Up to 299 items with only 50 different
  // values give many duplicates, and a size of 0 is possible too.
  std::mt19937 rng(7);
  TVazStack stack;
  TVazSorter sorter(&stack);
  for (int round = 0; round < 40; ++round) {
    std::vector<int32_t> items(rng() % 300);
    for (auto& v : items) v = static_cast<int32_t>(rng() % 50);
    sorter.InitSort();
    AddInts(sorter, items);
    sorter.SortStart(IntLess(), 0);
    std::vector<int32_t> expected = items;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ReadAll(sorter), expected) << round;
    sorter.ExitSort();
  }
}

TEST(VazSorter, NestedSortResumesTheOuterOne) {
  TVazStack stack;
  TVazSorter sorter(&stack);
  sorter.InitSort();
  AddInts(sorter, {30, 10, 20, 40});
  sorter.SortStart(IntLess(), 0);
  int32_t v = 0;
  sorter.FromSort(&v);
  EXPECT_EQ(v, 10);
  // Remembered so that the check after the inner sort can show that the outer sort's variable is
  // back at the same address.
  const void* outer_var = sorter.GetSortVar();

  sorter.InitSort();
  sorter.WStrToSort(u"körte");
  sorter.WStrToSort(u"alma");
  sorter.SortStart(
      [](const void* x, const void* y, const void*, uint16_t&, bool&) {
        // Only the first two bytes of each item decide the order here, which is enough to put
        // "alma" before "körte".
        uint16_t lx = 0;
        uint16_t ly = 0;
        std::memcpy(&lx, x, 2);
        std::memcpy(&ly, y, 2);
        return lx < ly;
      },
      0);
  std::u16string s;
  EXPECT_TRUE(sorter.WStrFromSort(s));
  EXPECT_EQ(s, u"alma");
  EXPECT_TRUE(sorter.WStrFromSort(s));
  EXPECT_EQ(s, u"körte");
  EXPECT_FALSE(sorter.WStrFromSort(s));
  EXPECT_TRUE(sorter.SortError());
  sorter.ExitSort();

  // The inner sort ended with its error flag set; the outer sort gets its own clear flag back, and
  // its reading goes on at 20, after the 10 already taken.
  EXPECT_FALSE(sorter.SortError());
  EXPECT_EQ(sorter.GetSortVar(), outer_var);
  EXPECT_EQ(ReadAll(sorter), (std::vector<int32_t>{20, 30, 40}));
  sorter.ExitSort();
  EXPECT_TRUE(stack.IsEmpty());
}

TEST(VazSorter, ItemsAddedAfterASortStayInTheChainThatFreesThem) {
  // ASan reports the item that ClearSort would miss.
  TVazSorter sorter(nullptr);
  sorter.InitSort();
  AddInts(sorter, {3, 1, 2});
  sorter.SortStart(IntLess(), 0);
  AddInts(sorter, {0});
  // The late item is not sorted in: 0 comes last although it is the smallest.
  EXPECT_EQ(ReadAll(sorter), (std::vector<int32_t>{1, 2, 3, 0}));
  sorter.ExitSort();
}

}  // namespace
}  // namespace vaz
