/*
 * Pins the behaviour of an array, a stack and a doubly linked list that hold items as untyped
 * bytes of a size given at construction, so the tests cast to read them back. The array and stack
 * checks turn on when capacity grows. The list checks turn on its current node, which inserting,
 * deleting and stepping use or move.
 */
#include "engine/storage/engine_containers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vaz {
namespace {

int32_t CompareInts(const void* a, const void* b) {
  return *static_cast<const int32_t*>(a) - *static_cast<const int32_t*>(b);
}

std::vector<int32_t> Items(const TDynArray& a) {
  std::vector<int32_t> out(a.Count());
  for (int32_t i = 0; i < a.Count(); ++i) a.GetItem(i, &out[i]);
  return out;
}

// Walks with the list's own current node, so the list can't be const; the saved position is put
// back so that a check doesn't disturb the test around it.
std::vector<int32_t> Items(TDoubleLinkedList& l) {
  std::vector<int32_t> out;
  const int32_t pos = l.Position();
  for (l.First(); l.Data() != nullptr; l.Next()) out.push_back(*static_cast<int32_t*>(l.Data()));
  l.SetPosition(pos);
  return out;
}

TEST(DynArray, GrowsByDoublingAndShiftsOnInsertAndDelete) {
  TDynArray a(10, 4);
  for (int32_t i = 0; i < 10; ++i) a.PutItem(a.Append(), &i);
  EXPECT_EQ(a.Capacity(), 10);
  // Ten items fill the capacity exactly, so this insert forces the doubling. It leaves 99, 0, 1 to
  // 9, and deleting index 1 then takes out the 0.
  const int32_t x = 99;
  a.InsertAt(0, &x);
  EXPECT_EQ(a.Capacity(), 20);
  EXPECT_EQ(a.Count(), 11);
  a.Delete(1);
  EXPECT_EQ(Items(a), (std::vector<int32_t>{99, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(DynArray, FindsUnorderedAndOrderedAndRefusesOrderedDuplicates) {
  TDynArray a(10, 4);
  a.SetCompareProc(CompareInts);
  for (int32_t v : {5, 1, 3}) a.Insert(&v);
  int32_t index = -1;
  const int32_t absent = 7;
  EXPECT_EQ(a.IndexOf(&absent), -1);
  // A miss in an unordered array still sets index, to the count: 3 here.
  EXPECT_FALSE(a.FindItem(index, &absent));
  EXPECT_EQ(index, 3);

  TDynArray sorted(10, 4);
  sorted.SetCompareProc(CompareInts);
  sorted.SetSortOrder(dasoAscending);
  for (int32_t v : {1, 3, 5, 7}) sorted.Insert(&v);
  const int32_t five = 5;
  EXPECT_TRUE(sorted.FindItem(index, &five));
  EXPECT_EQ(index, 2);
  EXPECT_THROW(sorted.Insert(&five), EListError);
  sorted.SetDuplicates(true);
  sorted.Insert(&five);
  EXPECT_EQ(sorted.Count(), 5);
}

TEST(DynArray, CapacityZeroStillMakesRoom) {
  // Doubling alone would stay at 0, so growth has to cover this start too.
  TDynArray a(0, 4);
  const int32_t v = 3;
  a.InsertAt(0, &v);
  a.PutItem(a.Append(), &v);
  EXPECT_EQ(Items(a), (std::vector<int32_t>{3, 3}));
}

TEST(Stack, PushFillPopKeepsBytes) {
  TvwStack s(10, 12);
  for (int i = 0; i < 11; ++i) s.Push();
  EXPECT_EQ(s.Capacity(), 20);
  std::memset(s.Top(), 0xAB, 12);
  // Taken before Pop, which must leave the popped item's bytes in place; index 11 is the last of
  // its 12.
  void* top = s.Top();
  s.Pop();
  EXPECT_EQ(s.Count(), 10);
  EXPECT_EQ(static_cast<uint8_t*>(top)[11], 0xAB);
}

TEST(DoubleLinkedList, InsertsBeforeCurrentAndDeletesToSuccessor) {
  TDoubleLinkedList l(4);
  for (int32_t v : {1, 2, 3}) l.Insert(&v);
  l.SetPosition(1);
  ASSERT_EQ(*static_cast<int32_t*>(l.Data()), 2);
  const int32_t x = 9;
  // Goes in before the current 2, which stays current and so moves from position 1 to 2.
  l.Insert(&x);
  EXPECT_EQ(l.Position(), 2);
  EXPECT_EQ(*static_cast<int32_t*>(l.Data()), 2);
  l.Delete();
  EXPECT_EQ(l.Position(), 2);
  EXPECT_EQ(*static_cast<int32_t*>(l.Data()), 3);
  EXPECT_EQ(Items(l), (std::vector<int32_t>{1, 9, 3}));
}

TEST(DoubleLinkedList, StepsWrapThroughNoCurrentNode) {
  TDoubleLinkedList l(4);
  EXPECT_TRUE(l.Empty());
  l.Next();  // an empty list stays without a current node
  EXPECT_EQ(l.Data(), nullptr);
  for (int32_t v : {1, 2, 3}) l.Insert(&v);
  // Inserting without a current node appends and still leaves none; Position then equals Count.
  EXPECT_EQ(l.Data(), nullptr);
  EXPECT_EQ(l.Position(), 3);
  l.Last();
  l.Next();
  EXPECT_EQ(l.Data(), nullptr);
  EXPECT_EQ(l.Position(), 3);
  l.Next();
  EXPECT_EQ(*static_cast<int32_t*>(l.Data()), 1);
  l.Previous();
  EXPECT_EQ(l.Data(), nullptr);
  EXPECT_EQ(l.Position(), 3);
  l.Previous();
  EXPECT_EQ(*static_cast<int32_t*>(l.Data()), 3);
  l.Delete();  // the last node: no successor
  EXPECT_EQ(l.Data(), nullptr);
  EXPECT_EQ(l.Position(), l.Count());
}

TEST(DoubleLinkedList, SortIsStable) {
  struct Item {
    int32_t key;
    int32_t tag;
  };
  TDoubleLinkedList l(sizeof(Item));
  for (Item it : {Item{3, 0}, Item{1, 1}, Item{2, 2}, Item{1, 3}}) l.Insert(&it);
  // Strictly greater, so equal keys compare false both ways and the two items with key 1 keep
  // their order, tag 1 before tag 3.
  l.Sort([](const void* a, const void* b) {
    return static_cast<const Item*>(a)->key > static_cast<const Item*>(b)->key;
  });
  std::vector<int32_t> tags;
  for (l.First(); l.Data() != nullptr; l.Next()) tags.push_back(static_cast<Item*>(l.Data())->tag);
  EXPECT_EQ(tags, (std::vector<int32_t>{1, 3, 2, 0}));
  l.Last();
  EXPECT_EQ(static_cast<Item*>(l.Data())->key, 3);
}

}  // namespace
}  // namespace vaz
