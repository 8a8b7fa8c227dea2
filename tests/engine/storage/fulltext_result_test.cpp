/*
 * Checks a full-text hit set that keeps one bit per record number, and the ways to change,
 * combine, copy and apply it. Hits builds a set from record numbers, the operation under test
 * changes its own object in place, and Included or Entries turns the outcome into a vector to
 * compare with numbers worked out by hand. Record numbers start at 1, while the bits of a plain
 * bit array start at 0. The tests share no state, so they can run in any order.
 */
#include "engine/storage/fulltext_result.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace vaz {
namespace {

// Numbers outside 1 .. max_records are dropped silently by AppendReference, so the list has to fit
// the count.
std::unique_ptr<TVazFulltextResult> Hits(int32_t max_records, std::initializer_list<int32_t> rec_nos) {
  auto result = std::make_unique<TVazFulltextResult>(max_records);
  for (int32_t r : rec_nos) result->AppendReference(r, 0);
  return result;
}

// The record numbers 1 .. limit that the result includes.
std::vector<int32_t> Included(const TVazFulltextResult& result, int32_t limit) {
  std::vector<int32_t> out;
  for (int32_t r = 1; r <= limit; ++r)
    if (result.IsIncluded(r)) out.push_back(r);
  return out;
}

// Walks Size() places and skips values that are not positive, so a place without a record does not
// show; the list's own order is kept.
std::vector<int32_t> Entries(const TVazBookmarkList& list) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < list.Size(); ++i)
    if (list.GetItem(i) > 0) out.push_back(list.GetItem(i));
  return out;
}

void Fill(TVazBookmarkList& list, std::initializer_list<int32_t> rec_nos) {
  for (int32_t r : rec_nos) list.Append(r);
}

TEST(FulltextResult, ReferencesOutsideTheRecordRangeChangeNothing) {
  TVazFulltextResult result({3, 5}, u"alma & körte", 10);
  EXPECT_EQ(result.Columns(), (TVazColumnArray{3, 5}));
  EXPECT_EQ(result.SearchExpression(), u"alma & körte");
  EXPECT_EQ(result.MaxRecordCount(), 10);

  EXPECT_EQ(result.AppendReference(11, 7), 0);
  // The refused reference returned 0 just like an accepted one, so the bit count is what shows
  // that nothing was set.
  EXPECT_EQ(result.HitList().nBits(), 0);
  result.AppendReference(0, 0);
  result.AppendReference(-3, 0);
  EXPECT_EQ(result.HitList().nBits(), 0);
  EXPECT_EQ(result.AppendReference(10, 0), 0);
  EXPECT_TRUE(result.IsIncluded(10));
  EXPECT_FALSE(result.IsIncluded(0));
  EXPECT_FALSE(result.IsIncluded(11));
  EXPECT_EQ(result.GetRelevance(0), 0);

  result.RemoveReference(10);
  result.RemoveReference(11);
  EXPECT_FALSE(result.IsIncluded(10));
  result.Fill();
  // Ten records need two bytes; the six spare bits must not be counted.
  EXPECT_EQ(result.HitList().nBits(), 10);
  result.Clear();
  EXPECT_EQ(result.HitList().nBits(), 0);
}

TEST(FulltextResult, CombinesWithAndOrAndOrNot) {
  struct Case {
    const char* what;
    void (TVazFulltextResult::*op)(const TVazFulltextResult&);
    std::vector<int32_t> expected;
  };
  // With four records, not {2, 3} is {1, 4}; joined with {1, 2} that gives {1, 2, 4}.
  const Case cases[] = {
      {"and", &TVazFulltextResult::AndFTResult, {2}},
      {"or", &TVazFulltextResult::OrFTResult, {1, 2, 3}},
      {"or not", &TVazFulltextResult::OrNotFTResult, {1, 2, 4}},
  };
  for (const Case& c : cases) {
    auto a = Hits(4, {1, 2});
    auto b = Hits(4, {2, 3});
    ((*a).*c.op)(*b);
    EXPECT_EQ(Included(*a, 4), c.expected) << c.what;
    EXPECT_EQ(Included(*b, 4), (std::vector<int32_t>{2, 3})) << c.what;
  }
}

TEST(FulltextResult, CombinationsLeaveNoHitsBeyondTheRecordCount) {
  // The unused bits of the last byte: or-not inverts them, and an or with a
  // longer result copies them; neither may become records 5 .. 8.
  auto a = Hits(4, {1});
  a->OrNotFTResult(*Hits(4, {1, 2, 3, 4}));
  EXPECT_EQ(a->HitList().nBits(), 1);
  // Raising the count brings positions 5 .. 8 into range, so a bit left there would now appear as
  // a hit.
  a->SetMaxRecordCount(8);
  EXPECT_EQ(Included(*a, 8), (std::vector<int32_t>{1}));

  auto c = Hits(4, {2});
  c->OrFTResult(*Hits(8, {6, 7}));
  c->SetMaxRecordCount(8);
  EXPECT_EQ(Included(*c, 8), (std::vector<int32_t>{2}));

  // Lowering the count drops the hits beyond it for good.
  auto d = Hits(10, {3, 9});
  d->SetMaxRecordCount(5);
  EXPECT_FALSE(d->IsIncluded(9));
  d->SetMaxRecordCount(10);
  EXPECT_EQ(Included(*d, 10), (std::vector<int32_t>{3}));
}

TEST(FulltextResult, AndWithAShorterResultLeavesTheBitsBeyondItsBytes) {
  // The shorter operand has one byte: there 1 goes and 2 stays, while 12 and 20 lie in later
  // bytes.
  auto a = Hits(20, {1, 2, 12, 20});
  a->AndFTResult(*Hits(8, {2}));
  EXPECT_EQ(Included(*a, 20), (std::vector<int32_t>{2, 12, 20}));
}

TEST(FulltextResult, WorksWithPlainBitArrays) {
  TVazBitArray bits(12, false);
  // Bit i stands for record i + 1, so these are records 1, 5 and 10.
  for (int i : {0, 4, 9}) bits.SetBit(i);
  auto result = Hits(6, {1, 2});
  result->CopyFromBitArray(bits);
  // Copying replaces the old hits, so 2 is gone; record 10 lies beyond the six records.
  EXPECT_EQ(Included(*result, 12), (std::vector<int32_t>{1, 5}));

  auto hits = Hits(12, {1, 2, 5, 10, 11});
  hits->IntersectWithBitArray(bits);
  EXPECT_EQ(Included(*hits, 12), (std::vector<int32_t>{1, 5, 10}));
}

TEST(FulltextResult, CloneIsIndependentOfItsSource) {
  TVazFulltextResult source({7}, u"szó", 16);
  source.AppendReference(3, 0);
  source.AppendReference(16, 0);
  // Clone returns a plain pointer that the caller owns.
  std::unique_ptr<TVazFulltextResult> copy(source.Clone());
  EXPECT_EQ(copy->Columns(), TVazColumnArray{7});
  EXPECT_EQ(copy->SearchExpression(), u"szó");
  EXPECT_EQ(Included(*copy, 16), (std::vector<int32_t>{3, 16}));
  copy->Clear();
  copy->AppendReference(5, 0);
  EXPECT_EQ(Included(source, 16), (std::vector<int32_t>{3, 16}));
}

TEST(FulltextResult, AppliesToBookmarksByMode) {
  struct Case {
    int32_t mode;
    std::vector<int32_t> expected;
  };
  // List {1, 3, 5}, hits {3, 4}.
  const Case cases[] = {
      {kFtApplySet, {3, 4}},    {kFtApplyToggle, {1, 5, 4}},
      {kFtApplyRemove, {1, 5}}, {kFtApplyIntersect, {3}},
      {0, {1, 3, 5}},           {4, {1, 3, 5}},
      {7, {1, 3, 5}},
  };
  // The hits are shared by the cases, but the list is built anew because applying changes it.
  // Toggle removes 3, which is in both, and appends 4 at the end; modes 0, 4 and 7 change nothing.
  auto hits = Hits(6, {3, 4});
  for (const Case& c : cases) {
    TVazBookmarkList list(0);
    Fill(list, {1, 3, 5});
    hits->ApplyToBookmarks(list, c.mode);
    EXPECT_EQ(Entries(list), c.expected) << "mode " << c.mode;
    EXPECT_EQ(list.Count(), static_cast<int32_t>(c.expected.size())) << "mode " << c.mode;
  }
}

TEST(FulltextResult, SetModeListsTheHitsInRecordOrderWhateverTheOrderOfAppending) {
  auto hits = Hits(3000, {2999, 7, 1024, 1});
  TVazBookmarkList list(0);
  Fill(list, {8, 9});
  hits->ApplyToBookmarks(list, kFtApplySet);
  EXPECT_EQ(Entries(list), (std::vector<int32_t>{1, 7, 1024, 2999}));
  // Toggling the same hits twice gives back the list's content.
  hits->ApplyToBookmarks(list, kFtApplyToggle);
  // The list holds exactly the hits, so the first toggle empties it and the second appends them
  // again.
  EXPECT_EQ(list.Count(), 0);
  hits->ApplyToBookmarks(list, kFtApplyToggle);
  EXPECT_EQ(Entries(list), (std::vector<int32_t>{1, 7, 1024, 2999}));
}

}  // namespace
}  // namespace vaz
