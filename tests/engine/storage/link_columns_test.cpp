// Link and Relation columns over real tables opened through a catalog,
// which resolves the columns: an order table "Rendel" whose Link column
// VEVO points to the customers "Vevo" (id index on NEV) and whose Relation
// column CIMKE relates it to the labels "Cimke" (id index on SZO) through
// the auxiliary table "Rendel!rel_CIMKE".
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/relation_registry.h"
#include "tests/support/table/table_fixture.h"

namespace vaz {
namespace {

using testing_support::TIndexSpec;
using testing_support::TTableSession;

constexpr int16_t fVevo = 3;
constexpr int16_t fCimke = 4;
constexpr int16_t fDarab = 5;

// Where the catalog puts them when it opens the orders with their tables.
constexpr TVazRltnIdx kOrders = 1;
constexpr TVazRltnIdx kCustomers = 2;
constexpr TVazRltnIdx kPairs = 3;
constexpr TVazRltnIdx kLabels = 4;

// A pair of the auxiliary table: (order id, label id).
using TPair = std::pair<int32_t, int32_t>;

// The four tables, open in the catalog; three customers Kovacs, Smith and
// Toth (ids 1 to 3); rec a new order record with its id drawn.
struct TLinkTables {
  // aux_indexes: user indexes of the auxiliary table.
  explicit TLinkTables(const std::vector<TIndexSpec>& aux_indexes = {}) { Build(aux_indexes); }

  void Build(const std::vector<TIndexSpec>& aux_indexes) {
    InitRelationList();
    ASSERT_NE(session.Create(u"Vevo", 6, {{u"ID", ctRecordId, 1, 0, u"NEV"}, {u"NEV", ctString, 20}}), nullptr);
    ASSERT_NE(session.Create(u"Cimke", 6, {{u"ID", ctRecordId, 1, 0, u"SZO"}, {u"SZO", ctString, 20}}), nullptr);
    ASSERT_NE(session.Create(u"Rendel", 6,
                              {{u"ID", ctRecordId, 1, 0, u"AZON"},
                               {u"AZON", ctString, 10},
                               {u"VEVO", ctLink, 0, 0x20, u"Vevo"},
                               {u"CIMKE", ctRelation, 0, 0x20, u"Cimke"},
                               {u"DARAB", ctLongInt}}),
              nullptr);
    ASSERT_NE(session.Create(u"Rendel!rel_CIMKE", 6, {{u"O", ctLink, 0, 0, u"Rendel"}, {u"R", ctLink, 0, 0, u"Cimke"}},
                              aux_indexes),
              nullptr);
    catalog = std::make_unique<TVazCatalog>(&session.Services());
    catalog->SetLocation(Utf8ToUtf16(session.Dir()));
    catalog->Open();
    ASSERT_EQ(catalog->OpenTable(u"Rendel", u"", kAccessRights, true, false, false), kOrders) << session.LastError();
    orders = dynamic_cast<TVazBaseTable*>(catalog->GetRelation(kOrders));
    customers = dynamic_cast<TVazBaseTable*>(catalog->FindRelation(u"Vevo"));
    labels = dynamic_cast<TVazBaseTable*>(catalog->FindRelation(u"Cimke"));
    pairs = dynamic_cast<TVazBaseTable*>(catalog->FindRelation(u"Rendel!rel_CIMKE"));
    ASSERT_TRUE(orders && customers && labels && pairs);
    ASSERT_EQ(customers->RltnIdx(), kCustomers);
    ASSERT_EQ(labels->RltnIdx(), kLabels);
    ASSERT_EQ(pairs->RltnIdx(), kPairs);
    ASSERT_EQ(Adl(fVevo)->LinkedRltnIdx, kCustomers);
    ASSERT_EQ(Adl(fCimke)->LinkedRltnIdx, kPairs);
    ASSERT_EQ(Adl(fCimke)->RelatedRltnIdx, kLabels);
    rec.assign(static_cast<size_t>(orders->RecordSize()), 0);
    ASSERT_EQ(orders->InitRecord(rec.data(), true), 0);
    for (const char* name : {"Kovacs", "Smith", "Toth"}) AddRow(*customers, name);
  }

  ~TLinkTables() {
    catalog.reset();
    FinalizeRelationList();
  }
  TLinkTables(const TLinkTables&) = delete;
  TLinkTables& operator=(const TLinkTables&) = delete;

  std::unique_ptr<TVazBaseTable> Register(std::u16string_view name, TVazRltnIdx rltn_idx) {
    std::unique_ptr<TVazBaseTable> table = session.Open(name);
    if (table == nullptr) {
      ADD_FAILURE() << Utf16ToUtf8(name) << ": " << session.LastError();
      return nullptr;
    }
    table->SetRltnIdx(rltn_idx);
    RelationList()->SetRelation(CalcRltnHdl(session.Services().SessionHdl(), rltn_idx), table.get());
    return table;
  }

  TVazAdlColumnDef* Adl(int16_t field_no) { return static_cast<TVazAdlColumnDef*>(orders->GetColumnDef(field_no)); }

  // Appends a record with key `key` in column 2; its record id.
  static int32_t AddRow(TVazBaseTable& table, const std::string& key) {
    std::vector<uint8_t> rec(static_cast<size_t>(table.RecordSize()));
    EXPECT_EQ(table.InitRecord(rec.data(), true), 0);
    table.SetAnsiString(rec.data(), 2, key, false);
    EXPECT_GT(table.AppendRecord(rec.data(), nullptr), 0);
    int32_t id = 0;
    table.GetRecordId(rec.data(), id);
    return id;
  }

  // Column 2 of every record, in record order, with the record ids.
  static std::vector<std::pair<int32_t, std::string>> Rows(TVazBaseTable& table) {
    std::vector<std::pair<int32_t, std::string>> rows;
    std::vector<uint8_t> rec(static_cast<size_t>(table.RecordSize()));
    for (int32_t n = table.GetFirstRecordNo(); n > 0; n = table.GetNextRecordNo(n)) {
      EXPECT_EQ(table.ReadRecord(n, rec.data()), 0);
      int32_t id = 0;
      table.GetRecordId(rec.data(), id);
      std::string key;
      table.GetAnsiString(rec.data(), 2, key);
      rows.emplace_back(id, key);
    }
    return rows;
  }

  std::vector<TPair> Pairs() {
    std::vector<TPair> stored;
    std::vector<uint8_t> rec(static_cast<size_t>(pairs->RecordSize()));
    for (int32_t n = pairs->GetFirstRecordNo(); n > 0; n = pairs->GetNextRecordNo(n)) {
      EXPECT_EQ(pairs->ReadRecord(n, rec.data()), 0);
      int32_t owner = 0;
      int32_t related = 0;
      pairs->GetLink(rec.data(), 1, owner);
      pairs->GetLink(rec.data(), 2, related);
      stored.emplace_back(owner, related);
    }
    return stored;
  }

  int32_t OrderId() {
    int32_t id = 0;
    orders->GetRecordId(rec.data(), id);
    return id;
  }

  // The Link field of rec: its record id, or -1 for null.
  int32_t LinkField() {
    int32_t id = 0;
    return orders->GetLink(rec.data(), fVevo, id) ? id : -1;
  }

  std::string LastMsg() { return Utf16ToUtf8(session.Services().LastErrorMsg()); }
  int16_t LastCode() { return session.Services().LastErrorCode(); }

  TTableSession session;
  std::unique_ptr<TVazCatalog> catalog;
  TVazBaseTable* orders = nullptr;
  TVazBaseTable* customers = nullptr;
  TVazBaseTable* labels = nullptr;
  TVazBaseTable* pairs = nullptr;
  std::vector<uint8_t> rec;
};

// A Link column takes the id of the record whose key equals the text, else
// of the next one in id order; beyond the last key a record is made.
TEST(LinkColumns, LinkTextFindsTheNextRecordOrAppendsOneBeyondTheLast) {
  TLinkTables t;
  struct Case {
    const char16_t* text;
    int32_t stored;  // 0: null
    const char* key_read_back;
    size_t customers;
  };
  const Case cases[] = {
      {u"Smith", 2, "Smith", 3},
      {u"Smyth", 3, "Toth", 3},     // the next key in id order
      {u"Zoltan", 4, "Zoltan", 4},  // beyond the last key: a new record
      {u"Zoltan", 4, "Zoltan", 4},  // found the second time
      {u"", 0, "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    t.orders->SetLink(t.rec.data(), fVevo, 2, false);
    EXPECT_EQ(t.orders->SetLinkFromText(t.rec.data(), fVevo, c.text), c.stored);
    EXPECT_EQ(t.LinkField(), c.stored);
    EXPECT_EQ(TLinkTables::Rows(*t.customers).size(), c.customers);
    if (c.stored > 0) {
      std::u16string text = u"x";
      EXPECT_EQ(t.orders->GetLinkInfo(fVevo, c.stored, text), 0);
      EXPECT_EQ(Utf16ToUtf8(text), c.key_read_back);
    }
  }
  EXPECT_EQ(TLinkTables::Rows(*t.customers).back(), (std::pair<int32_t, std::string>{4, "Zoltan"}));
  // The record made has its id counted: the next one gets the next id.
  EXPECT_EQ(t.customers->ReadNextRecordId(), 5);
}

// A string value put into a Link column goes the same way; the stored id,
// which may need more than 16 bits, is no result of PutValue.
TEST(LinkColumns, PutValueWritesLinkAndRelationColumnsFromText) {
  TLinkTables t;
  ASSERT_EQ(t.customers->SetNextRecordId(70000), 0);
  const TVazDataType* text_type = TVazDataType::GetStringType(ctWideString, true, 40, u"", 6);
  TVazDataValue value;
  text_type->SetWideString(value, u"Vass");
  EXPECT_EQ(t.orders->PutValue(t.rec.data(), fVevo, text_type, value), 0);
  EXPECT_EQ(t.LinkField(), 70000);
  text_type->SetWideString(value, u"piros/kek");
  EXPECT_EQ(t.orders->PutValue(t.rec.data(), fCimke, text_type, value), 0);
  text_type->DoneValue(value);
  EXPECT_EQ(t.Pairs(), (std::vector<TPair>{{t.OrderId(), 1}, {t.OrderId(), 2}}));
  const TVazDataType* null_type = TVazDataType::GetNullType(6);
  null_type->SetNull(value);
  EXPECT_EQ(t.orders->PutValue(t.rec.data(), fCimke, null_type, value), 0);
  EXPECT_EQ(t.Pairs().size(), 2u);
}

TEST(LinkColumns, LinkErrorsAreRecordedAndLeaveTheFieldAsTheRuleSays) {
  struct Case {
    const char* what;
    std::function<void(TLinkTables&)> arrange;
    int16_t field_no;
    const char16_t* text;
    int32_t result;
    int32_t field_after;  // 0: null
    const char* message;
  };
  const Case cases[] = {
      {"column not resolved", [](TLinkTables& t) { t.Adl(fVevo)->LinkedRltnIdx = 0; }, fVevo, u"Smith", -88, 2,
       "Table \"Vevo\" not found"},
      {"linked table closed since", [](TLinkTables& t) { t.customers->Close(); }, fVevo, u"Smith", -88, 2,
       "Table \"Vevo\" not found"},
      {"not a Link column", [](TLinkTables&) {}, fDarab, u"Smith", -162, 2,
       "The data field \"DARAB\" is not of the required type"},
      {"linked table without id index", [](TLinkTables& t) { t.Adl(fVevo)->LinkedRltnIdx = kPairs; }, fVevo,
       u"Smith", -64, 0, "Table \"Rendel!rel_CIMKE\" has no record id column"},
      {"new record refused", [](TLinkTables& t) { t.customers->SetRights(0); }, fVevo, u"Zoltan", -160, 2,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLinkTables t;
    c.arrange(t);
    t.orders->SetLink(t.rec.data(), fVevo, 2, false);
    t.session.Services().ClearLastError();
    EXPECT_EQ(t.orders->SetLinkFromText(t.rec.data(), c.field_no, c.text), c.result);
    EXPECT_EQ(t.LastCode(), -c.result);
    if (c.message != nullptr) {
      EXPECT_EQ(t.LastMsg(), c.message);
    }
    EXPECT_EQ(t.LinkField(), c.field_after);
  }
}

// Each item of a Relation column's text adds a pair; an item that names no
// label makes one, which the next text finds.
TEST(LinkColumns, RelationTextAddsAPairPerItemUntilAnEmptyOne) {
  TLinkTables t;
  const int32_t order = t.OrderId();
  ASSERT_GT(order, 0);
  struct Case {
    const char16_t* text;
    std::vector<TPair> added;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {u"a/b/c", {{order, 1}, {order, 2}, {order, 3}}, {"a", "b", "c"}},
      {u"  b / d /", {{order, 2}, {order, 4}}, {"a", "b", "c", "d"}},
      {u"e//c", {{order, 5}}, {"a", "b", "c", "d", "e"}},
      {u"/a", {}, {"a", "b", "c", "d", "e"}},
      {u"", {}, {"a", "b", "c", "d", "e"}},
  };
  std::vector<TPair> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    const std::vector<uint8_t> before = t.rec;
    EXPECT_EQ(t.orders->SetRelationFromText(t.rec.data(), fCimke, c.text), 0) << t.LastMsg();
    EXPECT_EQ(t.rec, before);
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(t.Pairs(), expected);
    std::vector<std::string> labels;
    for (const auto& [id, key] : TLinkTables::Rows(*t.labels)) labels.push_back(key);
    EXPECT_EQ(labels, c.labels);
  }
  // The labels' ids were drawn from their table's counter.
  EXPECT_EQ(TLinkTables::Rows(*t.labels).back().first, 5);
  EXPECT_EQ(t.labels->ReadNextRecordId(), 6);
  std::u16string text;
  EXPECT_EQ(t.orders->GetLinkInfo(fCimke, 4, text), 0);
  EXPECT_EQ(text, u"d");
}

// A pair is stored once only where index 3 of the auxiliary table covers
// both of its columns; otherwise writing a text again repeats its pairs.
TEST(LinkColumns, IndexThreeOfTheAuxiliaryTableKeepsPairsSingle) {
  struct Case {
    const char* what;
    std::vector<TIndexSpec> aux_indexes;
    size_t pairs_after_twice;
  };
  const Case cases[] = {
      {"no index 3", {}, 4},
      {"index 3 on both columns", {{u"X1", u"R"}, {u"X2", u"O"}, {u"X3", u"R, O"}, {u"Par", u"O, R"}}, 2},
      {"index 3 on the columns the other way round", {{u"X1", u"R"}, {u"X2", u"O"}, {u"X3", u"O, R"}, {u"Rev", u"R, O"}},
       2},
      {"index 3 on one column", {{u"X1", u"R"}, {u"X2", u"O, R"}, {u"X3", u"R, O"}, {u"Own", u"O"}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLinkTables t(c.aux_indexes);
    ASSERT_EQ(t.pairs->LastIndexNo() >= 3, !c.aux_indexes.empty());
    for (int i = 0; i < 2; ++i) ASSERT_EQ(t.orders->SetRelationFromText(t.rec.data(), fCimke, u"a/b"), 0) << t.LastMsg();
    EXPECT_EQ(t.Pairs().size(), c.pairs_after_twice);
    // Another order gets its own pair for a label already related.
    ASSERT_EQ(t.orders->InitRecord(t.rec.data(), true), 0);
    ASSERT_EQ(t.orders->SetRelationFromText(t.rec.data(), fCimke, u"a"), 0);
    EXPECT_EQ(t.Pairs().back(), (TPair{t.OrderId(), 1}));
    EXPECT_EQ(TLinkTables::Rows(*t.labels).size(), 2u);
  }
}

// An index 3 that cannot be opened could not take the pair either: the
// write fails instead of ending quietly with the items not related.
TEST(LinkColumns, RelationTextFailsWhenIndexThreeCannotBeOpened) {
  TLinkTables t({{u"X1", u"R"}, {u"X2", u"O"}, {u"X3", u"R, O"}, {u"Par", u"O, R"}});
  TVazIndexFile* index_file = t.pairs->GetIndexFile(3);
  ASSERT_NE(index_file, nullptr);
  index_file->Close(false);
  ASSERT_TRUE(std::filesystem::remove(Utf16ToUtf8(index_file->FileName())));
  EXPECT_EQ(t.orders->SetRelationFromText(t.rec.data(), fCimke, u"a"), -12);
  EXPECT_EQ(t.LastMsg(), "Error while opening index \"Par\"");
  EXPECT_TRUE(t.Pairs().empty());
}

TEST(LinkColumns, RelationErrorsStopBeforeAPairWithoutItsRecords) {
  struct Case {
    const char* what;
    std::function<void(TLinkTables&)> arrange;
    int16_t field_no;
    const char16_t* text;
    int16_t result;
    const char* message;
  };
  auto no_id = [](TLinkTables& t) { t.orders->SetRecordId(t.rec.data(), 0); };
  const Case cases[] = {
      {"related table not resolved", [](TLinkTables& t) { t.Adl(fCimke)->RelatedRltnIdx = 0; }, fCimke, u"a", 0, ""},
      {"auxiliary table not resolved", [](TLinkTables& t) { t.Adl(fCimke)->LinkedRltnIdx = 0; }, fCimke, u"a", 0,
       ""},
      {"related table closed since", [](TLinkTables& t) { t.labels->Close(); }, fCimke, u"a", -88,
       "Table \"Cimke\" not found"},
      {"auxiliary table closed since", [](TLinkTables& t) { t.pairs->Close(); }, fCimke, u"a", -154,
       "Relation table for \"CIMKE\" could not be opened"},
      {"auxiliary table without two Link columns", [](TLinkTables& t) { t.Adl(fCimke)->LinkedRltnIdx = kCustomers; },
       fCimke, u"a", -190, "Ungültige Relationstabelle"},
      {"not a Relation column", [](TLinkTables&) {}, fVevo, u"a", -162,
       "The data field \"VEVO\" is not of the required type"},
      {"record without its id", no_id, fCimke, u"a", -145, "Indication for AutoInc field \"ID\" undefined"},
      {"record without its id, nothing to relate", no_id, fCimke, u" /a", 0, ""},
      {"new label refused", [](TLinkTables& t) { t.labels->SetRights(0); }, fCimke, u"a", -160, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLinkTables t;
    c.arrange(t);
    t.session.Services().ClearLastError();
    EXPECT_EQ(t.orders->SetRelationFromText(t.rec.data(), c.field_no, c.text), c.result);
    EXPECT_EQ(t.LastCode(), -c.result);
    if (c.message != nullptr) {
      EXPECT_EQ(t.LastMsg(), c.message);
    }
    t.pairs->Open(false);
    EXPECT_TRUE(t.Pairs().empty());
    EXPECT_TRUE(TLinkTables::Rows(*t.labels).empty());
  }
}

TEST(LinkColumns, LinkInfoNamesTheRecordOrSaysWhyNot) {
  struct Case {
    const char* what;
    std::function<void(TLinkTables&)> arrange;
    int16_t field_no;
    int32_t record_id;
    int16_t result;
    const char16_t* text;
    const char* message;
  };
  const Case cases[] = {
      {"Link column", [](TLinkTables&) {}, fVevo, 3, 0, u"Toth", nullptr},
      {"Relation column", [](TLinkTables& t) { t.orders->SetRelationFromText(t.rec.data(), fCimke, u"x/y"); },
       fCimke, 2, 0, u"y", nullptr},
      {"no record with that id", [](TLinkTables&) {}, fVevo, 9, -98, u"", nullptr},
      {"Int32 column", [](TLinkTables&) {}, fDarab, 1, -162, u"",
       "The data field \"DARAB\" is not of the required type"},
      {"linked table not open", [](TLinkTables& t) { t.customers->Close(); }, fVevo, 1, -88, u"",
       "Table \"Vevo\" not found"},
      {"related table not resolved", [](TLinkTables& t) { t.Adl(fCimke)->RelatedRltnIdx = 0; }, fCimke, 1, -88, u"",
       "Table \"Cimke\" not found"},
      {"table without record ids", [](TLinkTables& t) { t.Adl(fVevo)->LinkedRltnIdx = kPairs; }, fVevo, 1, -64, u"",
       "Table \"Rendel!rel_CIMKE\" has no record id column"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLinkTables t;
    c.arrange(t);
    std::u16string text = u"stale";
    EXPECT_EQ(t.orders->GetLinkInfo(c.field_no, c.record_id, text), c.result);
    EXPECT_EQ(text, c.text);
    if (c.message != nullptr) {
      EXPECT_EQ(t.LastMsg(), c.message);
    }
  }
}

// A table whose records are named by their ids: a text naming an id beyond
// the last makes the record with that id, and the ids drawn later stay
// above it, so that no two records share an id.
TEST(LinkColumns, KeyTextThatIsTheRecordIdMakesThatRecord) {
  TLinkTables t;
  ASSERT_NE(t.session.Create(u"Szam", 6, {{u"ID", ctRecordId, 1}, {u"NEV", ctString, 20}}), nullptr);
  constexpr TVazRltnIdx kNumbered = 5;
  std::unique_ptr<TVazBaseTable> numbered = t.Register(u"Szam", kNumbered);
  ASSERT_NE(numbered, nullptr);
  ASSERT_EQ(numbered->IdIndexNo(), numbered->InrIndexNo());
  for (const char* name : {"a", "b"}) TLinkTables::AddRow(*numbered, name);
  t.Adl(fVevo)->LinkedRltnIdx = kNumbered;
  t.Adl(fCimke)->RelatedRltnIdx = kNumbered;

  EXPECT_EQ(t.orders->SetLinkFromText(t.rec.data(), fVevo, u"2"), 2);
  EXPECT_EQ(t.orders->SetLinkFromText(t.rec.data(), fVevo, u"4"), 4);
  EXPECT_EQ(t.LinkField(), 4);
  EXPECT_EQ(numbered->ReadNextRecordId(), 5);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(t.orders->SetRelationFromText(t.rec.data(), fCimke, u"7"), 0);
  EXPECT_EQ(t.Pairs(), (std::vector<TPair>{{t.OrderId(), 7}, {t.OrderId(), 7}}));
  EXPECT_EQ(TLinkTables::AddRow(*numbered, "c"), 8);
  std::vector<int32_t> ids;
  for (const auto& [id, key] : TLinkTables::Rows(*numbered)) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 4, 7, 8}));
  RelationList()->RemoveRelation(CalcRltnHdl(t.session.Services().SessionHdl(), kNumbered));
  numbered->Close();
}

// Another session adds the key the text names: the link finds that record
// rather than making a second one with the same key.
TEST(LinkColumns, KeyAddedByAnotherSessionIsFoundNotMadeAgain) {
  TLinkTables t;
  auto release = [](TVazBaseTable& table) { table.CheckUnlock(table.UnlockTime() + kUnlockDelay); };
  // The lookups of an earlier text leave the customers' index read.
  ASSERT_EQ(t.orders->SetLinkFromText(t.rec.data(), fVevo, u"Toth"), 3);
  release(*t.customers);
  TTableSession other(t.session.Dir(), 2, 4712);
  std::unique_ptr<TVazBaseTable> theirs = other.Open(u"Vevo");
  ASSERT_NE(theirs, nullptr) << other.LastError();
  ASSERT_EQ(TLinkTables::AddRow(*theirs, "Zoltan"), 4);
  release(*theirs);
  EXPECT_EQ(t.orders->SetLinkFromText(t.rec.data(), fVevo, u"Zoltan"), 4);
  EXPECT_EQ(TLinkTables::Rows(*t.customers).size(), 4u);
  release(*t.customers);
  theirs->Close();
}

}  // namespace
}  // namespace vaz
