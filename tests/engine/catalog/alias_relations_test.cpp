// Alias relations in the catalog over real tables: their own index and
// default accessor over the base table's records, the count per base, and
// closing in the right order whatever the indexes.
#include <gtest/gtest.h>

#include "engine/catalog/catalog.h"
#include "engine/foundation/data_type.h"
#include "engine/storage/virtual_relation.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/support/relation/memory_relation.h"

namespace vaz::testing_support {
namespace {

using AliasRelations = CatalogTest;

TEST_F(AliasRelations, AliasReadsTheBaseUnderItsOwnIndex) {
  MakeTable(u"Items");
  TVazCatalog& catalog = OpenCatalog();
  ASSERT_EQ(catalog.OpenTable(u"Items", u"", kAccessRights, true, false, false), 1);
  TVazAccessor& base = *catalog.GetAccessor(1);
  ASSERT_EQ(base.Append(), 0);
  ASSERT_EQ(base.SetAsStringA(1, "7", false), 0);
  ASSERT_EQ(base.Post(), 0) << LastErrorText();

  const TVazRltnIdx first = catalog.OpenVirtualRelation(u"AliasForItems", catalog.GetRelation(1));
  ASSERT_EQ(first, 2) << LastErrorText();
  const TVazRltnIdx second = catalog.OpenVirtualRelation(u"Alias2", catalog.GetRelation(1));
  ASSERT_EQ(second, 3) << LastErrorText();
  EXPECT_EQ(catalog.FindRltnIdx(u"AliasForItems"), 2);
  EXPECT_EQ(catalog.CountVirtualRelations(1), 2);
  EXPECT_EQ(catalog.CountVirtualRelations(2), 0);
  EXPECT_EQ(catalog.CountVirtualRelations(99), 0);

  TVazAccessor* alias = catalog.GetAccessor(first);
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(alias->GetTag(), u"Session_Default");
  ASSERT_EQ(alias->First(), 0);
  std::string id;
  alias->GetAsString(1, id);
  EXPECT_EQ(id, "7");

  EXPECT_EQ(catalog.TryCloseRelation(1, false, true), -175) << "the base stays while aliases stand over it";
  ASSERT_EQ(catalog.TryCloseRelation(second, false, true), 0);
  EXPECT_EQ(catalog.CountVirtualRelations(1), 1);
}

// The alias takes the lowest free index, below its base: closing the
// catalog still ends the alias before the base it listens to.
TEST_F(AliasRelations, AliasBelowItsBaseClosesWithTheCatalog) {
  MakeTable(u"Items");
  MakeTable(u"Prices");
  TVazCatalog& catalog = OpenCatalog();
  ASSERT_EQ(catalog.OpenTable(u"Items", u"", kAccessRights, true, false, false), 1);
  ASSERT_EQ(catalog.OpenTable(u"Prices", u"", kAccessRights, true, false, false), 2);
  ASSERT_EQ(catalog.TryCloseRelation(1, false, true), 0);
  ASSERT_EQ(catalog.OpenVirtualRelation(u"AliasForPrices", catalog.GetRelation(2)), 1) << LastErrorText();
  catalog.Close();
  EXPECT_EQ(catalog.GetRelation(1), nullptr);
  EXPECT_EQ(catalog.GetRelation(2), nullptr);
}

// An alias's default accessor is made when it is first asked for; until
// then the alias still counts it, so that one more accessor over the alias
// keeps it in use, and closing or reopening it is the same either way.
TEST_F(AliasRelations, DefaultAccessorMadeWhenAskedAndCountedBefore) {
  MakeTable(u"Items");
  TVazCatalog& catalog = OpenCatalog();
  ASSERT_EQ(catalog.OpenTable(u"Items", u"", kAccessRights, true, false, false), 1);
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "default accessor made" : "default accessor not made");
    const TVazRltnIdx idx = catalog.OpenVirtualRelation(u"AliasForItems", catalog.GetRelation(1));
    ASSERT_EQ(idx, 2) << LastErrorText();
    TVazRelation* alias = catalog.GetRelation(idx);
    EXPECT_EQ(alias->GetCountAccessors(), 0) << "nothing made yet";
    EXPECT_EQ(catalog.AccessorSet().RltnIdxSet(), [] {
      TVazRltnIdxSet both{};
      IncludeRltnIdx(both, 1);
      IncludeRltnIdx(both, 2);
      return both;
    }()) << "the alias has its place in the default set all the same";
    if (asked) {
      TVazAccessor* made = catalog.GetAccessor(idx);
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(made->Relation(), alias);
      EXPECT_EQ(made->GetTag(), u"Session_Default");
      EXPECT_EQ(catalog.GetAccessor(idx), made) << "made once";
      EXPECT_EQ(alias->GetCountAccessors(), 1);
    }
    {
      TVazAccessor reader(alias, u"Reader");
      EXPECT_EQ(catalog.CheckRelationFree(idx), -175) << "the default accessor and one more";
      EXPECT_EQ(catalog.TryCloseRelation(idx, false, true), -175);
      EXPECT_EQ(catalog.GetRelation(idx), alias);
    }
    EXPECT_EQ(catalog.CheckRelationFree(idx), 0);
    ASSERT_EQ(catalog.TryCloseRelation(idx, false, true), 0);
    EXPECT_EQ(catalog.GetRelation(idx), nullptr);
    EXPECT_EQ(catalog.GetAccessor(idx), nullptr);
  }
}

// An in-memory relation that listens to another relation (as a result set
// listens to the relations it reads) and whose close raises: it stays when
// the catalog closes, and so do the alias it holds and the alias's base.
class THoldingRelation : public TMemoryRelation {
 public:
  THoldingRelation(TVazServices* services, TVazRelation* held)
      : TMemoryRelation(services, u"Holder", 6), hold_(held) {
    AddColumn(CreateColumnDef(u"Id", TVazDataType::GetDataType(ctLongInt, false, 6), 0));
    Open(false);
  }
  TVazSortDef* GetNativeSortDef() override { return nullptr; }
  int16_t CloseFiles() override { throw EVazEngine(3, FormatArgs{FormatArg("Holder")}); }

 private:
  TVazRelationHold hold_;
};

// Relations the catalog cannot close are freed when it closes, each after
// those that listen to it, whatever their indexes: the holder, then the
// alias, then the alias's base (which sits above the alias).
TEST_F(AliasRelations, RelationsLeftOpenAreFreedAfterTheirListeners) {
  MakeTable(u"Items");
  MakeTable(u"Prices");
  TVazCatalog& catalog = OpenCatalog();
  ASSERT_EQ(catalog.OpenTable(u"Items", u"", kAccessRights, true, false, false), 1);
  ASSERT_EQ(catalog.OpenTable(u"Prices", u"", kAccessRights, true, false, false), 2);
  ASSERT_EQ(catalog.TryCloseRelation(1, false, true), 0);
  ASSERT_EQ(catalog.OpenVirtualRelation(u"AliasForPrices", catalog.GetRelation(2)), 1) << LastErrorText();
  ASSERT_EQ(catalog.AddRelation(new THoldingRelation(&Services(), catalog.GetRelation(1))), 3);
  EXPECT_NO_THROW(catalog.Close());
  EXPECT_FALSE(catalog.IsOpen());
  for (TVazRltnIdx i = 1; i <= 3; ++i) EXPECT_EQ(catalog.GetRelation(i), nullptr) << i;
}

TEST_F(AliasRelations, AliasOverAClosedRelationFails) {
  MakeTable(u"Items");
  TVazCatalog& catalog = OpenCatalog();
  ASSERT_EQ(catalog.OpenTable(u"Items", u"", kAccessRights, true, false, false), 1);
  catalog.GetRelation(1)->Close();
  EXPECT_LT(catalog.OpenVirtualRelation(u"AliasForItems", catalog.GetRelation(1)), 0);
  EXPECT_EQ(catalog.GetRelation(2), nullptr) << "nothing is registered";
  EXPECT_EQ(catalog.CountVirtualRelations(1), 0);
  // An index that holds no relation gives no alias either.
  EXPECT_EQ(catalog.OpenVirtualRelation(u"AliasForNothing", catalog.GetRelation(7)), -1);
  EXPECT_EQ(catalog.GetRelation(2), nullptr);
}

}  // namespace
}  // namespace vaz::testing_support
