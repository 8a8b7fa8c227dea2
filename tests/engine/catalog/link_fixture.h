// Linked tables opened through a catalog, for the tests of link resolution
// and of the link model:
//   Customers(Id record id keyed by Name, Name)
//   Orders(Id, CustomerId -> Customers, Amount)       Link column with index
//   Items(Id, OrderId -> Orders, Count)
//   Visits(Id, CustName, Count)                        no links, no indexes
//   Texts(Id, Title, Words) with the Relation column Words relating it to
//     Words(Word, Count, No) through the relation table Texts!rel_Words.
#pragma once

#include <string>
#include <vector>

#include "engine/foundation/column_defs.h"
#include "engine/foundation/string_types.h"
#include "tests/engine/catalog/catalog_fixture.h"

namespace vaz::testing_support {

inline constexpr int16_t kOrdersCustomerId = 2;
inline constexpr int16_t kTextsWords = 3;

class LinkTest : public CatalogTest {
 protected:
  void MakeLinkedTables() {
    MakeTable(u"Customers", {{u"Id", ctRecordId, 1, 0, u"Name"}, {u"Name", ctWideString, 20}});
    MakeTable(u"Orders", {{u"Id", ctRecordId, 1, 0, u""},
                          {u"CustomerId", ctLink, 0, 0x20, u"Customers"},
                          {u"Amount", ctLongInt}});
    MakeTable(u"Items", {{u"Id", ctRecordId, 1, 0, u""},
                         {u"OrderId", ctLink, 0, 0x20, u"Orders"},
                         {u"Count", ctLongInt}});
    MakeTable(u"Visits", {{u"Id", ctRecordId, 1, 0, u""}, {u"CustName", ctWideString, 20}, {u"Count", ctLongInt}});
  }

  // Texts and its keyword table, made through the catalog so that the
  // relation table comes with them; the catalog must be open.
  void MakeTexts() {
    MakeTable(u"Words", {{u"Word", ctString, 20}, {u"Count", ctInt16}, {u"No", ctRecordId, 1, 0, u"Word,No"}});
    TVazColumnDefs columns;
    columns.Add(new TVazRecordIdColumnDef(u"Id", TVazDataType::GetDataType(ctRecordId, false, 6), 0, u""));
    columns.Add(u"Title", TVazDataType::GetStringType(ctString, true, 40, u"VivedAZ", 6),
                static_cast<uint16_t>(kColNullable));
    columns.Add(new TVazAdlColumnDef(u"Words", TVazDataType::GetDataType(ctRelation, false, 6), 0, u"Words"));
    ASSERT_EQ(catalog_->CreateTable(u"Texts", u"", temNone, u"", 6, 1000, columns, nullptr, nullptr, nullptr, nullptr,
                                    rfmAll, nullptr),
              0)
        << LastErrorText();
  }

  // Opens a table without the tables it links to; its index.
  TVazRltnIdx Open(const std::u16string& name, bool with_rel_tables = false) {
    const TVazRltnIdx idx = catalog_->OpenTable(name, u"", kAccessRights, with_rel_tables, false, false);
    EXPECT_GT(idx, 0) << Utf16ToUtf8(name) << ": " << LastErrorText();
    return idx;
  }

  TVazAdlColumnDef* Adl(TVazRltnIdx rltn_idx, int16_t field_no) {
    return dynamic_cast<TVazAdlColumnDef*>(catalog_->GetRelation(rltn_idx)->GetColumnDef(field_no));
  }

  TVazAdlModel& Model() { return catalog_->AdlModel(); }

  // The texts of the static links, in order.
  std::vector<std::u16string> LinkTexts() {
    std::vector<std::u16string> texts;
    for (int32_t n = 1; n <= Model().StaticLinkCount(); ++n) texts.push_back(Model().GetStaticLinkStr(n));
    return texts;
  }
};

}  // namespace vaz::testing_support
