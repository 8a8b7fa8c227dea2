// Accessor sets over a catalog's real tables: the order of the relations,
// the primary relation, making a set of own accessors from the catalog's
// defaults, column look-up and the saved navigation state.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "tests/engine/catalog/catalog_fixture.h"

namespace vaz::testing_support {
namespace {

// The order of opening fixes the indexes that the tests write as plain numbers: Items is 1, Prices
// is 2 and Makers is 3. Every relation also has the catalog's default accessor listening to it, so
// a listener count of 1 means that no set holds an accessor there, and 2 that one more exists.
class AccessorSets : public CatalogTest {
 protected:
  // Three tables open under 1, 2 and 3, each with `rows` records.
  TVazCatalog& OpenThree(int32_t rows = 0) {
    MakeTable(u"Items");
    MakeTable(u"Prices", {{u"Id", ctLongInt}, {u"Amount", ctLongInt}});
    MakeTable(u"Makers");
    TVazCatalog& catalog = OpenCatalog();
    // EXPECT and not ASSERT in this helper: ASSERT returns without a value, which a function
    // returning a reference can't do.
    EXPECT_EQ(catalog.OpenTable(u"Items", u"", kAccessRights, true, false, false), 1);
    EXPECT_EQ(catalog.OpenTable(u"Prices", u"", kAccessRights, true, false, false), 2);
    EXPECT_EQ(catalog.OpenTable(u"Makers", u"", kAccessRights, true, false, false), 3);
    // The rows go in through the catalog's default accessors, so it is their position that moves
    // here; accessors made later have a position of their own.
    for (TVazRltnIdx idx = 1; idx <= 3; ++idx) {
      TVazAccessor& a = *catalog.GetAccessor(idx);
      for (int32_t id = 1; id <= rows; ++id) {
        EXPECT_EQ(a.Append(), 0);
        EXPECT_EQ(a.SetAsStringA(1, std::to_string(id), false), 0);
        EXPECT_EQ(a.Post(), 0) << LastErrorText();
      }
    }
    return catalog;
  }
  // Needs the catalog opened by OpenThree first. The accessor listens to its relation from
  // construction on, and the caller owns it until it is handed to AddAccessor; the set then frees
  // it.
  TVazAccessor* NewAccessor(TVazRltnIdx rltn_idx) {
    return new TVazAccessor(catalog_->GetRelation(rltn_idx), u"Test");
  }
  // Only the first AccessorCount() entries count as the order: the vector has a fixed size, and
  // entries behind the count can be left over from before a Clear.
  static std::vector<TVazRltnIdx> Order(const TVazAccessorSet& set) {
    return {set.RltnIdxVector().begin(), set.RltnIdxVector().begin() + set.AccessorCount()};
  }
};

TEST_F(AccessorSets, OrderPrimaryAndDeletion) {
  TVazCatalog& catalog = OpenThree();
  TVazAccessorSet set(&catalog, false);
  EXPECT_FALSE(set.IsDefault());
  EXPECT_EQ(set.PrimaryAccessor(), nullptr);
  // Added as 3, 1, 2, so that the order of adding can be told from the order of the indexes.
  TVazAccessor* third = set.AddAccessor(NewAccessor(3));
  set.AddAccessor(NewAccessor(1));
  set.AddAccessor(NewAccessor(2));
  EXPECT_EQ(Order(set), (std::vector<TVazRltnIdx>{3, 1, 2}));
  EXPECT_EQ(set.PrimaryRltnIdx(), 3) << "the first one added";
  EXPECT_EQ(set.PrimaryAccessor(), third);
  EXPECT_EQ(set.PrimaryRltnHdl(), catalog.CalcRltnHdl(3));
  EXPECT_EQ(set.GetAccessorAt(0), third);
  EXPECT_EQ(set.GetAccessor(2)->Relation(), catalog.GetRelation(2));
  // An index without an accessor in the set, be it 0 or the high 255, gives null, so callers can
  // ask without checking the range first.
  EXPECT_EQ(set.GetAccessor(0), nullptr);
  EXPECT_EQ(set.GetAccessor(255), nullptr);
  // Positions count from 0: in the order 3, 1, 2 the index 2 stands at position 2. An absent index
  // gives 3, one past the last position, so a result has to be compared with the count before it
  // is used.
  EXPECT_EQ(set.RltnPosFromRltnIdx(2), 2);
  EXPECT_EQ(set.RltnPosFromRltnIdx(77), 3) << "absent: the count";
  TVazRltnIdxSet expected{};
  for (TVazRltnIdx i : {1, 2, 3}) IncludeRltnIdx(expected, i);
  EXPECT_EQ(set.RltnIdxSet(), expected);

  // The later entries move up and the freed last one becomes 0.
  set.DeleteAccessor(1);
  EXPECT_EQ(Order(set), (std::vector<TVazRltnIdx>{3, 2}));
  EXPECT_EQ(set.RltnIdxVector()[2], 0);
  EXPECT_EQ(set.GetAccessor(1), nullptr);
  EXPECT_EQ(catalog.GetRelation(1)->GetCountAccessors(), 1) << "only the default accessor still listens";

  // A relation given a new accessor keeps its one place in the order.
  set.AddAccessor(NewAccessor(2));
  EXPECT_EQ(Order(set), (std::vector<TVazRltnIdx>{3, 2}));
  // The default accessor and the new one. Were the accessor that was replaced still listening, the
  // count would be 3.
  EXPECT_EQ(catalog.GetRelation(2)->GetCountAccessors(), 2);

  set.Clear();
  EXPECT_EQ(set.AccessorCount(), 0);
  EXPECT_EQ(set.PrimaryRltnIdx(), 0);
  EXPECT_EQ(set.RltnIdxVector()[0], 3) << "clearing leaves the order's entries";
  EXPECT_EQ(catalog.GetRelation(3)->GetCountAccessors(), 1);
}

// Whatever the order of additions and deletions, every index keeps finding
// its own accessor, and a deleted one no longer listens to its relation.
TEST_F(AccessorSets, EachIndexKeepsItsAccessorThroughDeletions) {
  TVazCatalog& catalog = OpenThree();
  // The set is filled as 2, 3, 1, so deleting 1 first takes the last position, 3 the middle one
  // and 2 the front one: each way the remaining entries can move up is tried.
  const std::vector<std::vector<TVazRltnIdx>> deletion_orders = {{1, 2, 3}, {3, 2, 1}, {2, 3, 1}, {1, 3, 2}};
  for (const std::vector<TVazRltnIdx>& deletions : deletion_orders) {
    TVazAccessorSet set(&catalog, false);
    // Indexed by relation index, so slot 0 stays null and unused.
    std::array<TVazAccessor*, 4> added{};
    for (TVazRltnIdx idx : {2, 3, 1}) added[static_cast<size_t>(idx)] = set.AddAccessor(NewAccessor(idx));
    std::vector<TVazRltnIdx> left = {1, 2, 3};
    for (TVazRltnIdx gone : deletions) {
      set.DeleteAccessor(gone);
      std::erase(left, gone);
      EXPECT_EQ(set.GetAccessor(gone), nullptr);
      EXPECT_EQ(catalog.GetRelation(gone)->GetCountAccessors(), 1) << "deleted " << gone;
      // The remaining accessors must be the very same objects as were added, even where their
      // position in the order has changed.
      for (TVazRltnIdx idx : left) EXPECT_EQ(set.GetAccessor(idx), added[static_cast<size_t>(idx)]) << idx;
    }
    // An index deleted and added again is held once more.
    added[2] = set.AddAccessor(NewAccessor(2));
    EXPECT_EQ(set.GetAccessor(2), added[2]);
    // The deletions have emptied the set, so the next accessor added becomes the primary one, as
    // in a new set.
    EXPECT_EQ(set.PrimaryAccessor(), added[2]);
  }
  // Each round ended with accessor 2 still in its set; the count is back at 1 because the set
  // frees what it holds when it is destroyed.
  for (TVazRltnIdx idx : {1, 2, 3}) EXPECT_EQ(catalog.GetRelation(idx)->GetCountAccessors(), 1);
}

// The catalog's own set follows the relations it registers and frees.
TEST_F(AccessorSets, CatalogsDefaultSetFollowsItsRelations) {
  TVazCatalog& catalog = OpenThree();
  // Held by reference, so the checks below see the set change as relations are closed and opened.
  const TVazAccessorSet& set = catalog.AccessorSet();
  EXPECT_TRUE(set.IsDefault());
  EXPECT_EQ(set.Catalog(), &catalog);
  EXPECT_EQ(Order(set), (std::vector<TVazRltnIdx>{1, 2, 3}));
  ASSERT_EQ(catalog.TryCloseRelation(2, false, true), 0);
  EXPECT_EQ(Order(set), (std::vector<TVazRltnIdx>{1, 3}));
  // The freed index 2 is given out again instead of a new 4, but its accessor goes to the end of
  // the order: 1, 3, 2.
  ASSERT_EQ(catalog.OpenTable(u"Prices", u"", kAccessRights, true, false, false), 2);
  EXPECT_EQ(Order(set), (std::vector<TVazRltnIdx>{1, 3, 2}));
  ASSERT_EQ(catalog.ReopenRelation(2, false, false), 0);
  EXPECT_EQ(Order(set), (std::vector<TVazRltnIdx>{1, 3, 2})) << "a reopened relation keeps its one place";
  EXPECT_EQ(catalog.GetRelation(2)->GetCountAccessors(), 1) << "the replaced accessor no longer listens";
}

TEST_F(AccessorSets, ForgetAllLeavesTheAccessorsToTheirOwner) {
  TVazCatalog& catalog = OpenThree();
  auto own = std::make_unique<TVazAccessor>(catalog.GetRelation(2), TVazAccessorTag(u"Cursor"));
  {
    auto set = TVazAccessorSet::CreateWithAccessor(&catalog, own.get());
    EXPECT_EQ(set->PrimaryAccessor(), own.get());
    EXPECT_EQ(set->AccessorCount(), 1);
    // Has to come before the set is destroyed: the set would otherwise free the accessor, and
    // `own` would free it a second time.
    set->ForgetAll();
    EXPECT_EQ(set->AccessorCount(), 0);
    EXPECT_EQ(set->GetAccessor(2), nullptr);
  }
  EXPECT_EQ(catalog.GetRelation(2)->GetCountAccessors(), 2) << "the accessor outlives the set";
  EXPECT_EQ(own->Relation(), catalog.GetRelation(2));
}

TEST_F(AccessorSets, PopulateAndInitializeFromTheCatalogsDefaults) {
  TVazCatalog& catalog = OpenThree(3);
  TVazAccessorSet set(&catalog, false);
  // The index passed becomes the primary one without moving to the front: the order still follows
  // the indexes.
  set.Populate(2, u"ForEachFrom");
  EXPECT_EQ(Order(set), (std::vector<TVazRltnIdx>{1, 2, 3}));
  EXPECT_EQ(set.PrimaryRltnIdx(), 2);
  for (TVazRltnIdx i = 1; i <= 3; ++i) {
    TVazAccessor* a = set.GetAccessor(i);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, catalog.GetAccessor(i)) << "an accessor of its own";
    EXPECT_EQ(a->GetTag(), u"ForEachFrom");
    EXPECT_EQ(a->RecordNo(), 1) << "on its first record";
  }
  ASSERT_EQ(catalog.GetAccessor(2)->GotoRecord(3), 0);
  // Positions are copied once, at this call; the two accessors are not tied together, as the move
  // to record 2 below shows.
  set.Initialize();
  EXPECT_EQ(set.GetAccessor(2)->RecordNo(), 3) << "takes over the default accessor's position";
  EXPECT_EQ(set.GetAccessor(2)->GotoRecord(2), 0);
  EXPECT_EQ(catalog.GetAccessor(2)->RecordNo(), 3) << "and moves on its own";

  // Populating again replaces the accessors instead of adding to them.
  set.Populate(1, u"Again");
  EXPECT_EQ(Order(set), (std::vector<TVazRltnIdx>{1, 2, 3}));
  // The default accessor and the one from this call; the one tagged ForEachFrom is gone, or there
  // would be 3.
  EXPECT_EQ(catalog.GetRelation(1)->GetCountAccessors(), 2);
}

TEST_F(AccessorSets, FindFieldAmongTheSetsRelations) {
  TVazCatalog& catalog = OpenThree();
  TVazAccessorSet set(&catalog, false);
  set.AddAccessor(NewAccessor(3));
  // Both relations have a Name column and 3 was added first, yet the look-up must answer 1: it
  // goes by index, not by the set's order. Prices is left out, so that Amount exists in the
  // catalog but not in the set.
  set.AddAccessor(NewAccessor(1));
  struct Case {
    const char16_t* name;
    bool deep;
    bool case_sensitive;
    bool found;
    TVazRltnIdx rltn_idx;
    int16_t field_no;
  } cases[] = {
      {u"Name", false, false, true, 1, 2},     // the first relation in index order
      {u"name", false, false, true, 1, 2},     // case ignored
      {u"name", false, true, false, 0, 0},     // case sensitive
      {u"Items.Id", false, false, true, 1, 1}, // qualified
      {u"Amount", false, false, false, 0, 0},  // only in a relation outside the set
      {u"Amount", true, false, false, 0, 0},   // no column of the set stands for it
      {u"Missing", true, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    TVazRltnIdx rltn_idx = 0;
    int16_t field_no = 0;
    EXPECT_EQ(set.FindField(c.name, c.deep, c.case_sensitive, rltn_idx, field_no), c.found) << Utf16ToUtf8(c.name);
    // After a miss only the return value is checked; the index and column number in those cases
    // are not compared.
    if (!c.found) continue;
    EXPECT_EQ(rltn_idx, c.rltn_idx) << Utf16ToUtf8(c.name);
    EXPECT_EQ(field_no, c.field_no) << Utf16ToUtf8(c.name);
  }
}

TEST_F(AccessorSets, EasyStateRoundTrip) {
  TVazCatalog& catalog = OpenThree(3);
  TVazAccessorSet set(&catalog, false);
  set.Populate(1, u"State");
  ASSERT_EQ(set.GetAccessor(1)->GotoRecord(2), 0);
  ASSERT_EQ(set.GetAccessor(3)->GotoRecord(3), 0);
  TVazStack& stack = Services().Stack();
  // Taken before the push, to check at the end that push and pop balance on this stack.
  const void* bottom = stack.GetStackPosition();
  set.PushEasyState(stack);

  // The remaining entries are zero. Order, primary index and two of the positions are all changed
  // before the pop, so each value found restored must come from the stack.
  TVazRltnIdxVector reversed{};
  reversed[0] = 3;
  reversed[1] = 2;
  reversed[2] = 1;
  set.SetOrder(reversed);
  set.SetPrimaryRltnIdx(3);
  ASSERT_EQ(set.GetAccessor(1)->GotoRecord(1), 0);
  ASSERT_EQ(set.GetAccessor(3)->GotoRecord(1), 0);
  set.PopEasyState(stack);
  EXPECT_EQ(set.GetAccessor(1)->RecordNo(), 2);
  // Accessor 2 was never moved: it stands on record 1, where Populate put it, and the pop must
  // leave it there.
  EXPECT_EQ(set.GetAccessor(2)->RecordNo(), 1);
  EXPECT_EQ(set.GetAccessor(3)->RecordNo(), 3);
  EXPECT_EQ(set.PrimaryRltnIdx(), 1);
  EXPECT_EQ(Order(set), (std::vector<TVazRltnIdx>{1, 2, 3}));
  EXPECT_EQ(stack.GetStackPosition(), bottom) << "everything pushed is taken off again";
}

}  // namespace
}  // namespace vaz::testing_support
