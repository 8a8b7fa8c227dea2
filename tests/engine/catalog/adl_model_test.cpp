// The link model: the tree Recalc builds from Link columns, Relation
// columns and static links, the outer relations, the static links appended
// and released to marks, and the texts that describe a relation's link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/catalog/link_fixture.h"

namespace vaz {
namespace {

using testing_support::kOrdersCustomerId;
using testing_support::kTextsWords;
using testing_support::LinkTest;

// Checks where each table of a small catalog ends up in the link tree once one of them is made
// primary, and how static links change that tree. Tests first call OpenLinkedTables or build their
// own tables, then usually choose a primary relation, and read places back through PlaceOf. The
// index members are filled by OpenLinkedTables and stay 0 in a test that doesn't call it. Static
// links come in two kinds that matter throughout: those from SetStaticLink are merely stored,
// while those from AppendStaticLink also raise the count that MarkStaticLinks returns.
class AdlModel : public LinkTest {
 protected:
  // Customers, Orders, Items and Visits open; the catalog open.
  void OpenLinkedTables() {
    MakeLinkedTables();
    OpenCatalog();
    // Only Items and Visits are opened by name. Opening Items with true has to bring in Orders and
    // Customers through the Link columns, which is why those two are looked up afterwards and
    // checked to be above 0.
    items_ = Open(u"Items", true);
    orders_ = catalog_->FindRltnIdx(u"Orders");
    customers_ = catalog_->FindRltnIdx(u"Customers");
    visits_ = Open(u"Visits");
    ASSERT_GT(orders_, 0);
    ASSERT_GT(customers_, 0);
  }

  // A relation's place in the tree. What data holds depends on type: for ltLink the number of the
  // relation's own Link column, for ltBackLink the number of the parent's Link column, for ltJoin
  // the number of the static link counted from 1, and 0 with ltNone.
  struct Placed {
    TVazRltnIdx parent;
    TVazAdlLinkType type;
    int16_t data;
    friend bool operator==(const Placed&, const Placed&) = default;
  };
  Placed PlaceOf(TVazRltnIdx rltn_idx) {
    return {Model().GetParentRltnIdx(rltn_idx), Model().GetLinkType(rltn_idx), Model().GetLinkData(rltn_idx)};
  }

  TVazRltnIdx items_ = 0, orders_ = 0, customers_ = 0, visits_ = 0;
};

// In these texts the relation to be attached stands on the left and the one it hangs from on the
// right, each with its columns in brackets.
constexpr const char16_t* kVisitsByName = u"$Visits[CustName]=$Customers[Name]";
constexpr const char16_t* kVisitsById = u"$Visits[Id]=$Customers[Id]";
constexpr const char16_t* kItemsByCount = u"$Items[Count]=$Orders[Amount]";
constexpr const char16_t* kOrdersById = u"$Orders[Id]=$Customers[Id]";
constexpr const char16_t* kItemsById = u"$Items[Id]=$Customers[Id]";

TEST_F(AdlModel, LinkColumnsHangTablesBelowThePrimary) {
  OpenLinkedTables();
  ASSERT_EQ(Model().SetPrimaryRltnIdx(customers_), 0) << LastErrorText();
  EXPECT_EQ(PlaceOf(orders_), (Placed{customers_, ltLink, kOrdersCustomerId}));
  EXPECT_EQ(PlaceOf(items_), (Placed{orders_, ltLink, 2}));
  // Nothing links Visits to the others.
  EXPECT_EQ(PlaceOf(visits_), (Placed{0, ltNone, 0}));
  // The primary is the root, so its place looks the same as that of the unattached Visits. Only
  // the active set below tells them apart: it holds Customers but not Visits.
  EXPECT_EQ(PlaceOf(customers_), (Placed{0, ltNone, 0}));
  TVazRltnIdxSet active = SingleRltnIdxSet(customers_);
  IncludeRltnIdx(active, orders_);
  IncludeRltnIdx(active, items_);
  EXPECT_EQ(Model().ActiveRelations(), active);
  EXPECT_EQ(Model().GetOwnLinkIndexNo(orders_), Adl(orders_, kOrdersCustomerId)->LinkIndexNo);
  EXPECT_EQ(Model().GetOwnLinkIndexNo(visits_), kNoIndexNo);

  // From Items upwards the Link columns are followed back.
  ASSERT_EQ(Model().SetPrimaryRltnIdx(items_), 0);
  EXPECT_EQ(PlaceOf(orders_), (Placed{items_, ltBackLink, 2}));
  EXPECT_EQ(PlaceOf(customers_), (Placed{orders_, ltBackLink, kOrdersCustomerId}));
  // Seen from Items, Orders is found by its Id through index 0, no longer through the index of its
  // CustomerId column.
  EXPECT_EQ(Model().GetOwnLinkIndexNo(orders_), 0);
}

TEST_F(AdlModel, ARelationColumnReachesItsRelationTableAndTheRelatedTable) {
  OpenCatalog();
  MakeTexts();
  const TVazRltnIdx texts = Open(u"Texts", true);
  const TVazRltnIdx words = catalog_->FindRltnIdx(u"Words");
  const TVazRltnIdx links = catalog_->FindRltnIdx(u"Texts!rel_Words");
  ASSERT_EQ(Model().SetPrimaryRltnIdx(texts), 0) << LastErrorText();
  EXPECT_EQ(PlaceOf(links), (Placed{texts, ltLink, 1}));
  EXPECT_EQ(PlaceOf(words), (Placed{links, ltBackLink, 2}));
  // The Relation column points at the table in between, not at Words, so Words is reached in two
  // steps: down to the relation table, then back out through its column 2.
  EXPECT_EQ(Adl(texts, kTextsWords)->LinkedRltnIdx, links);

  // Seen from the relation table, both its Link columns lead out.
  ASSERT_EQ(Model().SetPrimaryRltnIdx(links), 0);
  EXPECT_EQ(PlaceOf(texts), (Placed{links, ltBackLink, 1}));
  EXPECT_EQ(PlaceOf(words), (Placed{links, ltBackLink, 2}));
}

TEST_F(AdlModel, AnOuterRelationPullsInAllItsAncestors) {
  OpenLinkedTables();
  ASSERT_EQ(Model().SetPrimaryRltnIdx(customers_), 0);
  // Items brings in its parent Orders and then Customers. Visits has no parent here and adds only
  // itself.
  TVazRltnIdxSet outer = SingleRltnIdxSet(items_);
  IncludeRltnIdx(outer, visits_);
  ASSERT_EQ(Model().SetOuterRelations(outer), 0);
  IncludeRltnIdx(outer, orders_);
  IncludeRltnIdx(outer, customers_);
  EXPECT_EQ(Model().OuterRelations(), outer);
}

TEST_F(AdlModel, AStaticLinkJoinsATableWithoutLinksAndMakesItsIndex) {
  OpenLinkedTables();
  ASSERT_EQ(Model().SetPrimaryRltnIdx(customers_), 0);
  TVazRelation* visits = catalog_->GetRelation(visits_);
  // Counted before the append, because appending the link is what adds the index.
  const int16_t indexes = visits->IndexCount();
  ASSERT_EQ(Model().AppendStaticLink(kVisitsByName), 0) << LastErrorText();
  EXPECT_EQ(PlaceOf(visits_), (Placed{customers_, ltJoin, 1}));
  EXPECT_EQ(visits->IndexCount(), indexes + 1);
  const TVazIndexNo own = Model().GetOwnLinkIndexNo(visits_);
  ASSERT_GE(own, 0);
  // Column 2 of Visits is CustName, the left side of the link.
  EXPECT_EQ(visits->OpenIndexDef(own)->Items[0].FieldNo, 2);
  EXPECT_EQ(Model().GetStaticLinkStr(1), kVisitsByName);
  EXPECT_EQ(Model().GetStaticLinkStr(0), u"");
  EXPECT_EQ(Model().GetStaticLinkStr(2), u"");
  EXPECT_EQ(Model().GetStaticLink(1)->LeftRltnIdx, visits_);

  // The text starts non-empty to show that the call replaces it and doesn't append to it.
  std::u16string text = u"x";
  ASSERT_EQ(Model().GetEquateJoinStr(visits_, customers_, text), 0);
  EXPECT_EQ(text, u" Visits[CustName]= Customers[Name]");
}

TEST_F(AdlModel, RefusedStaticLinksLeaveTheModelAsItWas) {
  OpenLinkedTables();
  ASSERT_EQ(Model().SetPrimaryRltnIdx(customers_), 0);
  ASSERT_EQ(Model().AppendStaticLink(kVisitsByName), 0);
  const Placed before = PlaceOf(visits_);
  // In turn: two columns against one, one column against one it can't be paired with, and one
  // column against two.
  for (const char16_t* text : {u"$Visits[CustName, Count]=$Customers[Name]", u"$Visits[Count]=$Customers[Name]",
                               u"$Visits[CustName]=$Customers[Name, Id]"}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    EXPECT_EQ(Model().AppendStaticLink(text), -146);
    EXPECT_EQ(LastErrorText(), "The join \"" + Utf16ToUtf8(text) + "\" contains an incompatible field pair");
    // With true the text is only tested, yet it is refused with the same code as a real append.
    EXPECT_EQ(Model().SetStaticLink(text, true), -146);
  }
  // A text with no right side fails with a code of its own, before any pairing of columns.
  EXPECT_EQ(Model().AppendStaticLink(u"$Visits[CustName]"), -56);
  EXPECT_EQ(Model().StaticLinkCount(), 1);
  EXPECT_EQ(Model().MarkStaticLinks(), 1);
  EXPECT_EQ(PlaceOf(visits_), before);
  // A test only parses.
  EXPECT_EQ(Model().SetStaticLink(kVisitsById, true), 0);
  EXPECT_EQ(Model().StaticLinkCount(), 1);
}

TEST_F(AdlModel, The255thStaticLinkIsRefused) {
  OpenLinkedTables();
  // The same text is accepted again and again, so duplicates count towards the limit.
  for (int32_t n = 1; n <= kMaxStaticLinks; ++n) ASSERT_EQ(Model().SetStaticLink(kVisitsById, false), 0) << n;
  EXPECT_EQ(Model().SetStaticLink(kVisitsById, false), -99);
  EXPECT_EQ(LastErrorText(), "Not enough memory");
  EXPECT_EQ(Model().StaticLinkCount(), kMaxStaticLinks);
  // Links from SetStaticLink don't count as appended, so the mark stays 0 even with the list full.
  EXPECT_EQ(Model().MarkStaticLinks(), 0);
}

TEST_F(AdlModel, ReleasingToAMarkRemovesExactlyTheLinksAppendedAfterIt) {
  OpenLinkedTables();
  for (const char16_t* text : {kVisitsByName, kVisitsById, kItemsByCount}) ASSERT_EQ(Model().AppendStaticLink(text), 0);
  const int32_t mark = Model().MarkStaticLinks();
  EXPECT_EQ(mark, 3);
  for (const char16_t* text : {kOrdersById, kItemsById}) ASSERT_EQ(Model().AppendStaticLink(text), 0);
  // The mark is a count of appended links: five are there, the mark is 3, so the last two go.
  Model().ReleaseLinks(mark);
  EXPECT_EQ(LinkTexts(), (std::vector<std::u16string>{kVisitsByName, kVisitsById, kItemsByCount}));
  EXPECT_EQ(Model().MarkStaticLinks(), 3);
  Model().ReleaseLinks(0);
  EXPECT_EQ(Model().StaticLinkCount(), 0);
}

TEST_F(AdlModel, FreeingARelationRemovesExactlyTheLinksThatTouchIt) {
  OpenLinkedTables();
  for (const char16_t* text : {kVisitsByName, kItemsByCount, kVisitsById, kOrdersById})
    ASSERT_EQ(Model().AppendStaticLink(text), 0);
  ASSERT_EQ(Model().SetPrimaryRltnIdx(customers_), 0);
  ASSERT_EQ(PlaceOf(visits_).type, ltJoin);
  ASSERT_EQ(catalog_->TryCloseRelation(visits_, false, true), 0) << LastErrorText();
  // The first and third links name Visits and go. The other two keep their order, and the appended
  // count falls from 4 to 2.
  EXPECT_EQ(LinkTexts(), (std::vector<std::u16string>{kItemsByCount, kOrdersById}));
  EXPECT_EQ(PlaceOf(visits_), (Placed{0, ltNone, 0}));
  EXPECT_EQ(Model().MarkStaticLinks(), 2);
}

// Links removed with their relation were counted as appended: releasing to
// a mark taken before them must not free links that were there before the
// mark, nor step below the first link.
TEST_F(AdlModel, RemovedLinksNoLongerCountAsAppended) {
  OpenLinkedTables();
  // Stored without being counted, so the mark taken next is 0 although one link exists.
  ASSERT_EQ(Model().SetStaticLink(kItemsByCount, false), 0);
  const int32_t mark = Model().MarkStaticLinks();
  for (const char16_t* text : {kVisitsByName, kOrdersById, kVisitsById}) ASSERT_EQ(Model().AppendStaticLink(text), 0);
  Model().DeleteStaticLinks(visits_);
  EXPECT_EQ(LinkTexts(), (std::vector<std::u16string>{kItemsByCount, kOrdersById}));
  EXPECT_EQ(Model().MarkStaticLinks(), 1);
  // Of three appended links two went with Visits, leaving a count of 1. Releasing to 0 therefore
  // frees one link, kOrdersById. Had the count stayed at 3, the release would also have reached
  // kItemsByCount.
  Model().ReleaseLinks(mark);
  EXPECT_EQ(LinkTexts(), (std::vector<std::u16string>{kItemsByCount}));

  // Every appended link goes with its relation; pruning counts the same.
  for (const char16_t* text : {kVisitsByName, kVisitsById}) ASSERT_EQ(Model().AppendStaticLink(text), 0);
  ASSERT_EQ(catalog_->TryCloseRelation(visits_, false, true), 0);
  EXPECT_EQ(Model().MarkStaticLinks(), 0);
  Model().ReleaseLinks(0);
  EXPECT_EQ(LinkTexts(), (std::vector<std::u16string>{kItemsByCount}));
  ASSERT_EQ(Model().AppendStaticLink(kOrdersById), 0);
  // Closing the relations also removes the link from SetStaticLink, which no release to a mark had
  // touched.
  catalog_->CloseRelations(AllRltnIdxs());
  EXPECT_EQ(Model().StaticLinkCount(), 0);
  EXPECT_EQ(Model().MarkStaticLinks(), 0);
}

TEST_F(AdlModel, EquateJoinTextsDescribeTheLinkToTheParent) {
  OpenLinkedTables();
  ASSERT_EQ(Model().SetPrimaryRltnIdx(customers_), 0);
  std::u16string text = u"x";
  ASSERT_EQ(Model().GetEquateJoinStr(orders_, customers_, text), 0);
  EXPECT_EQ(text, u" Orders[CustomerId]= Customers[Id]");
  std::u16string spec;
  EXPECT_EQ(Model().GetChildIndexDesc(orders_, customers_, spec), 1);
  EXPECT_EQ(spec, u"CustomerId");
  EXPECT_EQ(Model().GetParentIndexDesc(orders_, customers_, spec), 1);
  EXPECT_EQ(spec, u"Id");

  // A parent that is not the model's.
  for (TVazRltnIdx other : {items_, visits_, TVazRltnIdx{0}}) {
    text = u"x";
    EXPECT_EQ(Model().GetEquateJoinStr(orders_, other, text), 0);
    EXPECT_EQ(text, u"");
    spec = u"x";
    EXPECT_EQ(Model().GetChildIndexDesc(orders_, other, spec), 0);
    EXPECT_EQ(spec, u"");
  }

  // The parent's side of a link back is the parent's Link column.
  ASSERT_EQ(Model().SetPrimaryRltnIdx(items_), 0);
  ASSERT_EQ(Model().GetEquateJoinStr(orders_, items_, text), 0);
  EXPECT_EQ(text, u" Orders[Id]= Items[OrderId]");

  // An own link index that cannot be opened.
  ASSERT_EQ(Model().SetPrimaryRltnIdx(customers_), 0);
  // Set after the tree is built, so the bad index number comes to light when the texts are asked
  // for. Unlike a wrong parent, this is reported as an error.
  Adl(orders_, kOrdersCustomerId)->LinkIndexNo = 40;
  EXPECT_EQ(Model().GetEquateJoinStr(orders_, customers_, text), -95);
  EXPECT_EQ(Model().GetParentIndexDesc(orders_, customers_, spec), -95);
}

TEST_F(AdlModel, ClosingTheCatalogClearsTheLinks) {
  OpenLinkedTables();
  // One link of each kind, to show that closing clears both the list and the appended count.
  ASSERT_EQ(Model().SetStaticLink(kVisitsByName, false), 0);
  ASSERT_EQ(Model().AppendStaticLink(kOrdersById), 0);
  catalog_->Close();
  EXPECT_EQ(Model().StaticLinkCount(), 0);
  EXPECT_EQ(Model().MarkStaticLinks(), 0);
}

}  // namespace
}  // namespace vaz
