// Bookmark lists kept in the order of an index.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/foundation/bookmark_list.h"
#include "tests/engine/storage/relation_fixture.h"

namespace vaz {
namespace {

using testing_support::MakeColumn;
using testing_support::TMemoryRelation;

// Builds an in-memory relation with one row per given name, so row numbers follow the order of the
// names, starting at 1. The tests sort a bookmark list by an index text, or insert single records
// through the prepared sort definition, then compare the record numbers that Items reads out.
struct TNamesFixture {
  explicit TNamesFixture(const std::vector<std::u16string>& names) : services(1), relation(&services, u"Nevek", 6) {
    relation.AddColumn(MakeColumn(u"Name", TVazDataType::GetStringType(ctWideString, true, 10, u"", 6), true));
    EXPECT_EQ(relation.Open(false), 0);
    std::vector<uint8_t> rec(static_cast<size_t>(relation.RecordSize()));
    for (const auto& name : names) {
      // The buffer is shared by all rows, so it is set up afresh before each name.
      relation.InitRecord(rec.data(), false);
      relation.SetWideString(rec.data(), 1, name, false);
      relation.AppendRecord(rec.data(), nullptr);
    }
    EXPECT_EQ(relation.CalcIndexDefinition(u"Name", false, def), 0);
  }
  std::vector<int32_t> Items(const TVazBookmarkList& list) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < list.Size(); ++i) v.push_back(list.GetItem(i));
    return v;
  }
  // Must stay declared before relation, which is constructed with its address and destroyed first.
  TVazServices services;
  TMemoryRelation relation;
  std::unique_ptr<TVazSortDef> def;
};

TEST(BookmarkOrderTest, SortAndInsertKeepIndexOrder) {
  TNamesFixture f({u"b", u"a", u"c", u"b", u"b"});
  TVazBookmarkList list(4);
  for (int32_t r : {1, 2, 3, 4}) list.Append(r);
  list.Delete(3);  // a hole
  // Rows 1, 2 and 4 hold b, a and b, so the order is 2, 1, 4, with the equal names by record
  // number. The inserts below start from this order.
  ASSERT_GE(f.relation.SortBookmarks(u"Name", list), 0);
  EXPECT_EQ(f.Items(list), (std::vector<int32_t>{2, 1, 4}));

  // Row 3 holds c, which sorts after every b.
  f.relation.InsertRecordIntoBookmarks(3, list, *f.def);
  EXPECT_EQ(f.Items(list), (std::vector<int32_t>{2, 1, 4, 3}));
  // An equal name with a larger record number goes after the others.
  f.relation.InsertRecordIntoBookmarks(5, list, *f.def);
  EXPECT_EQ(f.Items(list), (std::vector<int32_t>{2, 1, 4, 5, 3}));

  TVazBookmarkList empty(4);
  f.relation.InsertRecordIntoBookmarks(2, empty, *f.def);
  EXPECT_EQ(f.Items(empty), (std::vector<int32_t>{2}));
  // A record that does not exist is not inserted.
  f.relation.InsertRecordIntoBookmarks(99, empty, *f.def);
  EXPECT_EQ(f.Items(empty), (std::vector<int32_t>{2}));
}

TEST(BookmarkOrderTest, BadSpecificationLeavesTheListAlone) {
  TNamesFixture f({u"b", u"a"});
  TVazBookmarkList list(4);
  list.Append(1);
  list.Append(2);
  // The relation has no column Nix. Sorting by Name would give 2, 1, so an unchanged 1, 2 shows
  // that nothing was reordered.
  EXPECT_EQ(f.relation.SortBookmarks(u"Nix", list), -98);
  EXPECT_EQ(f.Items(list), (std::vector<int32_t>{1, 2}));
}

}  // namespace
}  // namespace vaz
