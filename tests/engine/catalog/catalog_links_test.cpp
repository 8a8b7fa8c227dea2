// The catalog's link operations: link texts composed, split and parsed,
// Link and Relation columns resolved against the open relations as tables
// open and close, and the relation sets built from links.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/relation_registry.h"
#include "tests/engine/catalog/link_fixture.h"

namespace vaz {
namespace {

using testing_support::kOrdersCustomerId;
using testing_support::kTextsWords;
using testing_support::LinkTest;

// The tables come first in the arguments, then the columns: the third argument goes into the
// brackets after the first table, the fourth into those after the second. The text is written
// without a "$" before the names, although SplitLink takes both forms.
TEST(CatalogLinkTexts, ComposeLinkWritesTablesAndColumns) {
  EXPECT_EQ(TVazCatalog::ComposeLink(u"Orders", u"Customers", u"CustomerId", u"Id"), u"Orders[CustomerId]=Customers[Id]");
}

class CatalogLinks : public LinkTest {};

// The cases cover what the scanner drops and what it keeps. A "$" before a table name and the
// braces around one go, as do blanks outside the brackets. What stands inside the brackets comes
// back letter for letter, so " O-Texts, -Id " keeps its outer blanks, and empty brackets give an
// empty part, not an error.
TEST_F(CatalogLinks, SplitLinkGivesTheFourParts) {
  TVazCatalog& catalog = OpenCatalog();
  struct Case {
    const char16_t* text;
    const char16_t* left;
    const char16_t* right;
    const char16_t* left_spec;
    const char16_t* right_spec;
  } cases[] = {
      {u"$Kalk_Anyag_alk[T_CIKKSZ]=$Kalk[TCIKKSZ]", u"Kalk_Anyag_alk", u"Kalk", u"T_CIKKSZ", u"TCIKKSZ"},
      {u"Orders[CustomerId]=Customers[Id]", u"Orders", u"Customers", u"CustomerId", u"Id"},
      {u" ${Texts!rel_Words} [ O-Texts, -Id ] = Words[No]", u"Texts!rel_Words", u"Words", u" O-Texts, -Id ", u"No"},
      {u"A[]=B[]", u"A", u"B", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    std::u16string left, right, left_spec, right_spec;
    // ASSERT leaves the whole test at the first text that fails to split, since the four parts
    // would mean nothing then.
    ASSERT_EQ(catalog.SplitLink(c.text, left, right, left_spec, right_spec), 0) << LastErrorText();
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    EXPECT_EQ(left_spec, c.left_spec);
    EXPECT_EQ(right_spec, c.right_spec);
  }
}

TEST_F(CatalogLinks, ATextThatDoesNotScanGivesTheScannersCodeAndChangesNothing) {
  TVazCatalog& catalog = OpenCatalog();
  struct Case {
    const char16_t* text;
    int16_t result;
  } cases[] = {
      {u"Orders[CustomerId]Customers[Id]", -56},  // "=" missing
      {u"Orders[CustomerId]=Customers[Id", -56},  // "]" missing
      {u"Orders=Customers", -56},
      {u"[Id]=Customers[Id]", -56},
      {u"", -56},
      {u"Orders[CustomerId]='Customers[Id]", -25},  // a quote never closed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    // The four outputs start with marks of their own, so that a scanner which had already stored
    // the left table before it met the error would show.
    std::u16string left = u"l", right = u"r", left_spec = u"ls", right_spec = u"rs";
    EXPECT_EQ(catalog.SplitLink(c.text, left, right, left_spec, right_spec), c.result);
    // The result is the negative of the code LastError keeps: -56 goes with 56, -25 with 25.
    EXPECT_EQ(LastError(), -c.result);
    // Joining the marks "l", "r", "ls" and "rs" gives "lrlsrs"; one changed output is enough to
    // break the match.
    EXPECT_EQ(left + right + left_spec + right_spec, u"lrlsrs");
  }
}

TEST_F(CatalogLinks, ParseLinkNeedsBothTablesOpen) {
  MakeLinkedTables();
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx orders = Open(u"Orders");
  // 7 is only a mark: it shows below whether a failed parse has written to the indexes.
  TVazRltnIdx left = 7, right = 7;
  std::unique_ptr<TVazSortDef> left_def, right_def;
  // Orders, the left table, is open and could be resolved, yet nothing of it is handed out.
  // ParseLink fills its outputs only when both sides are found, so a caller never holds half a
  // link.
  EXPECT_EQ(catalog.ParseLink(u"$Orders[CustomerId]=$Customers[Id]", left, right, left_def, right_def), -88);
  EXPECT_NE(LastErrorText().find("Customers"), std::string::npos) << LastErrorText();
  EXPECT_EQ(left, 7);
  EXPECT_EQ(left_def, nullptr);
  // A static link goes through the same condition: it is refused with the same code and not kept
  // for later, so the count stays 0 and there is nothing to mark.
  EXPECT_EQ(catalog.AdlModel().AppendStaticLink(u"$Orders[CustomerId]=$Customers[Id]"), -88);
  EXPECT_EQ(catalog.AdlModel().StaticLinkCount(), 0);
  EXPECT_EQ(catalog.AdlModel().MarkStaticLinks(), 0);

  const TVazRltnIdx customers = Open(u"Customers");
  // The text that was refused above succeeds without any change to it, and the same output
  // variables are used again; only Customers has been opened in between.
  ASSERT_EQ(catalog.ParseLink(u"$Orders[CustomerId]=$Customers[Id]", left, right, left_def, right_def), 0)
      << LastErrorText();
  EXPECT_EQ(left, orders);
  EXPECT_EQ(right, customers);
  ASSERT_NE(left_def, nullptr);
  ASSERT_EQ(left_def->LevelCount, 1);
  // The column names in the brackets come back as sort definitions, one level for each column,
  // with the name already turned into the column's number in its own table.
  EXPECT_EQ(left_def->Items[0].FieldNo, kOrdersCustomerId);
  ASSERT_NE(right_def, nullptr);
  EXPECT_EQ(right_def->Items[0].FieldNo, 1);
  // A column the table does not have.
  EXPECT_LT(catalog.ParseLink(u"$Orders[Nothing]=$Customers[Id]", left, right, left_def, right_def), 0);
}

TEST_F(CatalogLinks, OpeningTheLinkedTableResolvesTheLinkColumn) {
  MakeLinkedTables();
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx orders = Open(u"Orders");
  TVazRelation* relation = catalog.GetRelation(orders);
  TVazAdlColumnDef* column = Adl(orders, kOrdersCustomerId);
  EXPECT_TRUE(relation->HasLinkField);
  // 0 means that the link leads to no open table; the indexes of open relations start at 1.
  // HasLinkField is true all the same, as it tells of the column and not of its target.
  EXPECT_EQ(column->LinkedRltnIdx, 0);
  // The system index on the Link column serves it.
  ASSERT_GE(column->LinkIndexNo, 0);
  // LinkIndexNo is a number among the indexes of Orders itself, so it is looked up in the table
  // that owns the Link column, not in Customers.
  const TVazSortDef* def = relation->OpenIndexDef(column->LinkIndexNo);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Items[0].FieldNo, kOrdersCustomerId);

  // No CheckFiles call is needed here: opening a table resolves the columns of those already open,
  // and closing one clears them again.
  const TVazRltnIdx customers = Open(u"Customers");
  EXPECT_EQ(column->LinkedRltnIdx, customers);
  // RelatedRltnIdx stays 0 for a Link column, whose LinkedRltnIdx already names the far table; a
  // Relation column uses both.
  EXPECT_EQ(column->RelatedRltnIdx, 0);
  EXPECT_TRUE(HasRltnIdx(relation->DirectLinkSet, customers));

  // Orders stays open throughout, so the column and relation pointers taken above can still be
  // read after Customers is gone.
  ASSERT_EQ(catalog.TryCloseRelation(customers, false, true), 0) << LastErrorText();
  EXPECT_EQ(column->LinkedRltnIdx, 0);
  EXPECT_FALSE(HasRltnIdx(relation->DirectLinkSet, customers));
}

// The check passes at once while no open relation has a link or relation
// column; a relation's columns that change while it is open (as when another
// process alters its table) are followed, and links it no longer has are
// cleared even when no relation has any left. So are the closed ones.
TEST_F(CatalogLinks, TheLinkCheckFollowsColumnsThatComeAndGoWhileTheTableIsOpen) {
  MakeLinkedTables();
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx visits = Open(u"Visits");
  const TVazRltnIdx customers = Open(u"Customers");
  TVazRelation* relation = catalog.GetRelation(visits);
  EXPECT_FALSE(relation->HasLinkField);

  TVazColumnDefs& defs = *relation->ColumnDefs();
  // Add returns the position under which defs[] and Delete reach the column. It is not the column
  // number counted from 1 that Adl takes.
  const int32_t added =
      defs.Add(new TVazAdlColumnDef(u"CustomerId", TVazDataType::GetDataType(ctLink, false, 6), 0, u"Customers"));
  // The definitions were changed behind the catalog's back, with no table opened or closed, so the
  // check has to be called by hand.
  catalog.CheckFiles(1);
  auto* column = dynamic_cast<TVazAdlColumnDef*>(defs[added]);
  ASSERT_NE(column, nullptr);
  EXPECT_TRUE(relation->HasLinkField);
  EXPECT_EQ(column->LinkedRltnIdx, customers);
  EXPECT_TRUE(HasRltnIdx(relation->DirectLinkSet, customers));

  // From here on the column pointer is not used any more, since its definition leaves the list.
  defs.Delete(added);
  catalog.CheckFiles(1);
  // Visits was the only table with a link column, so this is the case where no open relation has
  // one left; the flag and the set must be cleared nevertheless.
  EXPECT_FALSE(relation->HasLinkField);
  EXPECT_FALSE(HasRltnIdx(relation->DirectLinkSet, customers));

  // A table with a link column opened and closed again: the check that
  // follows its closing still resolves what the others have.
  const TVazRltnIdx orders = Open(u"Orders");
  EXPECT_EQ(Adl(orders, kOrdersCustomerId)->LinkedRltnIdx, customers);
  ASSERT_EQ(catalog.TryCloseRelation(orders, false, true), 0) << LastErrorText();
  // The column is added anew and looked up anew through its new position; nothing from the first
  // round is carried over.
  const int32_t again =
      defs.Add(new TVazAdlColumnDef(u"CustomerId", TVazDataType::GetDataType(ctLink, false, 6), 0, u"Customers"));
  catalog.CheckFiles(1);
  EXPECT_EQ(dynamic_cast<TVazAdlColumnDef*>(defs[again])->LinkedRltnIdx, customers);
  EXPECT_TRUE(relation->HasLinkField);
  // Visits gets back the columns it was opened with before the fixture closes it.
  defs.Delete(again);
  catalog.CheckFiles(1);
  EXPECT_FALSE(relation->HasLinkField);
}

TEST_F(CatalogLinks, ALinkColumnWithoutIndexHasNone) {
  MakeTable(u"Customers", {{u"Id", ctRecordId, 1, 0, u"Name"}, {u"Name", ctWideString, 20}});
  // Option $40: no system index on the Link column.
  MakeTable(u"Notes", {{u"Id", ctRecordId, 1, 0, u""}, {u"CustomerId", ctLink, 0, 0x60, u"Customers"}});
  OpenCatalog();
  // With true as its last argument Open brings in the linked tables too: Customers is found below
  // although the test never opens it by name.
  const TVazRltnIdx notes = Open(u"Notes", true);
  // Only the index is missing. The link itself is resolved as usual, because finding the linked
  // table does not depend on an index on the column.
  EXPECT_EQ(Adl(notes, 2)->LinkIndexNo, kNoIndexNo);
  EXPECT_EQ(Adl(notes, 2)->LinkedRltnIdx, catalog_->FindRltnIdx(u"Customers"));
}

TEST_F(CatalogLinks, ALinkTextFindsOrAppendsTheCustomer) {
  MakeLinkedTables();
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx orders = Open(u"Orders", true);
  const TVazRltnIdx customers = catalog.FindRltnIdx(u"Customers");
  ASSERT_GT(customers, 0);
  TVazRelation* relation = catalog.GetRelation(orders);
  std::vector<uint8_t> record(static_cast<size_t>(relation->RecordSize()));
  ASSERT_EQ(relation->InitRecord(record.data(), true), 0);
  // Customers starts empty, so the first call must append Smith and returns the id of the new
  // record. The second call finds that record: same id, and still one record.
  const int32_t smith = relation->SetLinkFromText(record.data(), kOrdersCustomerId, u"Smith");
  ASSERT_GT(smith, 0) << LastErrorText();
  EXPECT_EQ(catalog.GetRelation(customers)->RecordCount(), 1);
  EXPECT_EQ(relation->SetLinkFromText(record.data(), kOrdersCustomerId, u"Smith"), smith);
  EXPECT_EQ(catalog.GetRelation(customers)->RecordCount(), 1);
  std::u16string text;
  // The way back, from the id stored in the link to the text shown for it.
  ASSERT_EQ(relation->GetLinkInfo(kOrdersCustomerId, smith, text), 0) << LastErrorText();
  EXPECT_EQ(text, u"Smith");
}

TEST_F(CatalogLinks, ARelationTextAppendsTheRelatedRecordsAndThePairs) {
  MakeTable(u"Tags", {{u"Id", ctRecordId, 1, 0, u"Name"}, {u"Name", ctWideString, 20}});
  TVazCatalog& catalog = OpenCatalog();
  TVazColumnDefs columns;
  columns.Add(new TVazRecordIdColumnDef(u"Id", TVazDataType::GetDataType(ctRecordId, false, 6), 0, u""));
  columns.Add(new TVazAdlColumnDef(u"Tags", TVazDataType::GetDataType(ctRelation, false, 6), 0, u"Tags"));
  // Only Notes is created here. The table of pairs, "Notes!rel_Tags", comes with its Relation
  // column and is found below once Notes is open with its linked tables.
  ASSERT_EQ(catalog.CreateTable(u"Notes", u"", temNone, u"", 6, 1000, columns, nullptr, nullptr, nullptr, nullptr,
                                rfmAll, nullptr),
            0)
      << LastErrorText();
  const TVazRltnIdx notes = Open(u"Notes", true);
  TVazRelation* tags = catalog.FindRelation(u"Tags");
  TVazRelation* pairs = catalog.FindRelation(u"Notes!rel_Tags");
  ASSERT_NE(tags, nullptr);
  ASSERT_NE(pairs, nullptr);
  TVazRelation* relation = catalog.GetRelation(notes);
  std::vector<uint8_t> record(static_cast<size_t>(relation->RecordSize()));
  ASSERT_EQ(relation->InitRecord(record.data(), true), 0);
  // The slash separates the entries: "red/blue" gives two records in Tags and two pairs. The
  // record buffer itself is never appended to Notes; the tags and pairs are counted straight after
  // the call.
  ASSERT_EQ(relation->SetRelationFromText(record.data(), 2, u"red/blue"), 0) << LastErrorText();
  EXPECT_EQ(tags->RecordCount(), 2);
  EXPECT_EQ(pairs->RecordCount(), 2);
}

TEST_F(CatalogLinks, ARelationColumnFindsItsRelationTableAndTheRelatedTable) {
  TVazCatalog& catalog = OpenCatalog();
  MakeTexts();
  const TVazRltnIdx texts = Open(u"Texts", true);
  const TVazRltnIdx words = catalog.FindRltnIdx(u"Words");
  const TVazRltnIdx links = catalog.FindRltnIdx(u"Texts!rel_Words");
  ASSERT_GT(words, 0);
  ASSERT_GT(links, 0);
  TVazAdlColumnDef* column = Adl(texts, kTextsWords);
  // For a Relation column LinkedRltnIdx is the table of pairs in between and RelatedRltnIdx the
  // table at the far end.
  EXPECT_EQ(column->LinkedRltnIdx, links);
  EXPECT_EQ(column->RelatedRltnIdx, words);
  // Here the index belongs to the relation table, on its column 1 that points back to Texts,
  // whereas a Link column has its index in its own table.
  EXPECT_EQ(column->LinkIndexNo, catalog.GetRelation(links)->GetSysIndexNo(1));
  EXPECT_TRUE(catalog.GetRelation(texts)->HasLinkField);
  EXPECT_TRUE(catalog.GetRelation(links)->IsRelFile);
  // The relation table's own columns link back to the owner and on to the
  // related table.
  EXPECT_EQ(Adl(links, 1)->LinkedRltnIdx, texts);
  EXPECT_EQ(Adl(links, 2)->LinkedRltnIdx, words);

  // The relation table is in use by its owner; the related table is not.
  EXPECT_EQ(catalog.CheckRelationFree(links), -175);
  EXPECT_EQ(catalog.CheckRelationFree(words), 0);

  // UncheckFiles clears the resolved indexes of all three tables' links while the tables stay
  // open, so CheckFiles can find them again without reopening anything.
  catalog.UncheckFiles(1);
  EXPECT_EQ(column->LinkedRltnIdx, 0);
  EXPECT_EQ(column->RelatedRltnIdx, 0);
  EXPECT_EQ(Adl(links, 1)->LinkedRltnIdx, 0);
  catalog.CheckFiles(1);
  EXPECT_EQ(column->RelatedRltnIdx, words);
}

TEST_F(CatalogLinks, RelationSetsFollowTheLinks) {
  MakeLinkedTables();
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx items = Open(u"Items", true);
  const TVazRltnIdx orders = catalog.FindRltnIdx(u"Orders");
  const TVazRltnIdx customers = catalog.FindRltnIdx(u"Customers");
  const TVazRltnIdx visits = Open(u"Visits");
  ASSERT_GT(orders, 0);
  ASSERT_GT(customers, 0);

  // One step only: Items links to Orders and Orders to Customers, but Customers is not in the set.
  // Visits has no link and gives just itself.
  TVazRltnIdxSet expected = SingleRltnIdxSet(items);
  IncludeRltnIdx(expected, orders);
  EXPECT_EQ(catalog.LinkedRltnSet(SingleRltnIdxSet(items)), expected);
  EXPECT_EQ(catalog.LinkedRltnSet(SingleRltnIdxSet(visits)), SingleRltnIdxSet(visits));

  // Items hangs below Orders below Customers: the path to the root comes
  // along, the root stays out.
  ASSERT_EQ(catalog.AdlModel().SetPrimaryRltnIdx(customers), 0);
  TVazRltnIdxSet fw = SingleRltnIdxSet(items);
  IncludeRltnIdx(fw, visits);
  TVazRltnIdxSet all = fw;
  IncludeRltnIdx(all, orders);
  // From {Items, Visits} with Customers as the root, Orders is added because it lies between Items
  // and the root. Visits has no path to the root and simply stays in.
  EXPECT_EQ(catalog.AllFiles(catalog.AdlModel(), fw), all);

  EXPECT_TRUE(catalog.TestFiles(all));
  EXPECT_TRUE(catalog.TestFiles(TVazRltnIdxSet{}));
  // Visits was opened last, and the test counts on the number after it being free.
  EXPECT_FALSE(catalog.TestFiles(SingleRltnIdxSet(visits + 1)));
}

TEST_F(CatalogLinks, TestChainChecksHandlesAndColumns) {
  MakeLinkedTables();
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx orders = Open(u"Orders");
  // A chain entry holds the handle in a single byte, hence the cast.
  const auto handle = static_cast<uint8_t>(catalog.CalcRltnHdl(orders));
  // Each entry pairs a handle with a column number. The second argument of TestChain is the last
  // position to check, counted from 0: with 1 the columns 1 and 3 are looked at, with 2 also
  // column 4, and the bad handle at position 3 is never reached.
  const std::vector<TVazChainEntry> chain = {{handle, 1}, {handle, 3}, {handle, 4}, {static_cast<uint8_t>(handle + 1), 1}};
  EXPECT_TRUE(catalog.TestChain(chain, 0));
  EXPECT_TRUE(catalog.TestChain(chain, 1));
  EXPECT_FALSE(catalog.TestChain(chain, 2));  // Orders has three columns
  EXPECT_FALSE(catalog.TestChain({{handle, 1}, {static_cast<uint8_t>(handle + 1), 1}}, 1));  // no relation there
  // Columns count from 1, so 0 is no column.
  EXPECT_FALSE(catalog.TestChain({{handle, 0}}, 0));
  EXPECT_FALSE(catalog.TestChain({{handle, 1}}, 1));  // fewer entries than asked
}

}  // namespace
}  // namespace vaz
