// Index definitions from specification texts, and the order of index
// entries: against an independent reference sort and on the null, descending
// and equal-key cases of each table level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "engine/foundation/bookmark_list.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/short_text_order.h"
#include "tests/engine/storage/relation_fixture.h"

namespace vaz {
namespace {

using testing_support::MakeColumn;
using testing_support::TMemoryRelation;

// A relation of the given columns (name and type), opened.
struct TKeyFixture {
  TKeyFixture(int16_t level, const std::vector<std::pair<std::u16string, const TVazDataType*>>& columns)
      : services(1), relation(&services, u"Artikel", level) {
    for (const auto& [name, type] : columns) relation.AddColumn(MakeColumn(name, type, type->Nullable()));
    EXPECT_EQ(relation.Open(false), 0);
    buffer.assign(static_cast<size_t>(relation.RecordSize()), 0);
  }
  uint8_t* buf() { return buffer.data(); }
  uint8_t* NewRecord() {
    relation.InitRecord(buffer.data(), false);
    return buffer.data();
  }
  // The entry of the record in `buffer`.
  std::vector<uint8_t> Entry(const TVazSortDef& def, int32_t rec_no) {
    auto info = std::make_unique<TVazLongIndexInfo>();
    const int16_t used = relation.CalcIndexInfo(buffer.data(), def, rec_no, *info);
    EXPECT_GE(used, 0);
    const auto* p = reinterpret_cast<const uint8_t*>(info.get());
    return std::vector<uint8_t>(p, p + def.Size());
  }
  bool Less(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y, const TVazSortDef& def) {
    bool unique = true;
    return relation.IndexLess(x.data(), y.data(), unique, TStrCmpOptions{}, def);
  }

  TVazServices services;
  TMemoryRelation relation;
  std::vector<uint8_t> buffer;
};

const TVazDataType* Wide(int16_t level, int32_t len, bool nullable = true) {
  return TVazDataType::GetStringType(ctWideString, nullable, len, u"", level);
}
const TVazDataType* Float(int16_t level, bool nullable = false) {
  return TVazDataType::GetDataType(ctFloat, nullable, level);
}
const TVazDataType* Int32(int16_t level, bool nullable = true) {
  return TVazDataType::GetDataType(ctLongInt, nullable, level);
}

std::unique_ptr<TVazSortDef> Def(TKeyFixture& f, std::u16string_view spec) {
  std::unique_ptr<TVazSortDef> def;
  EXPECT_EQ(f.relation.CalcIndexDefinition(spec, false, def), 0) << f.services.LastErrorCode();
  return def;
}

TEST(IndexDefinitionTest, SpecificationTextsGiveLevels) {
  TKeyFixture f(6, {{u"Name", Wide(6, 40)}, {u"Price", Float(6)}, {u"3", Int32(6)}, {u"D", Int32(6)},
                    {u"E", Int32(6)}});
  auto def = Def(f, u"-Price, Name");
  ASSERT_TRUE(def);
  ASSERT_EQ(def->LevelCount, 2);
  EXPECT_EQ(def->Items[0].FieldNo, 2);
  EXPECT_TRUE(def->Items[0].Descending);
  EXPECT_EQ(def->Items[1].FieldNo, 1);
  EXPECT_FALSE(def->Items[1].Descending);
  EXPECT_TRUE(def->IsVarSize);
  EXPECT_EQ(def->Size(), SortDefKeySize(*def, 6));

  def = Def(f, u"2, 1");
  ASSERT_TRUE(def);
  EXPECT_EQ(def->Items[0].FieldNo, 2);
  EXPECT_EQ(def->Items[1].FieldNo, 1);
  // A number names the column at that place even where a column has that name.
  def = Def(f, u"3");
  ASSERT_TRUE(def);
  EXPECT_EQ(def->Items[0].FieldNo, 3);
  def = Def(f, u"Name:10, Price");
  ASSERT_TRUE(def);
  EXPECT_EQ(def->Items[0].Length, f.relation.GetFieldSize(1));
  EXPECT_EQ(def->Items[1].Length, f.relation.GetFieldSize(2));
  EXPECT_TRUE(f.relation.CheckIndexDefinition(*def));
}

TEST(IndexDefinitionTest, BadTextsFailWithoutDefinition) {
  TKeyFixture f(6, {{u"Name", Wide(6, 40)}, {u"Price", Float(6)}});
  struct Case {
    const char16_t* spec;
    int16_t code;
  } cases[] = {{u"(Name", 98}, {u"Nix", 98}, {u"Name, , Price", 98}, {u"", 98}};
  for (const Case& c : cases) {
    std::unique_ptr<TVazSortDef> def = std::make_unique<TVazSortDef>(u"stale");
    EXPECT_EQ(f.relation.CalcIndexDefinition(c.spec, false, def), -c.code);
    EXPECT_EQ(def, nullptr);
    EXPECT_EQ(f.services.LastErrorCode(), c.code);
  }
}

TEST(IndexDefinitionTest, LimitsOfTheTableLevel) {
  std::u16string eleven;
  for (int i = 0; i < 11; ++i) eleven += i == 0 ? u"A" : u", A";
  {
    TKeyFixture f(3, {{u"A", Int32(3)}});
    std::unique_ptr<TVazSortDef> def;
    EXPECT_EQ(f.relation.CalcIndexDefinition(eleven, false, def), -61);
    EXPECT_EQ(def, nullptr);
  }
  {
    TKeyFixture f(4, {{u"A", Int32(4)}});
    auto def = Def(f, eleven);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->LevelCount, 11);
  }
  {
    // Variable-size keys are a level-6 feature.
    TKeyFixture f(5, {{u"N", Wide(5, 20)}});
    auto def = Def(f, u"N");
    ASSERT_TRUE(def);
    def->SetName(u"ByN");
    def->IsVarSize = true;
    EXPECT_FALSE(f.relation.CheckIndexDefinition(*def));
    EXPECT_EQ(f.services.LastErrorCode(), 117);
    EXPECT_NE(f.services.LastErrorMsg().find(u"Variable size"), std::u16string::npos);
  }
  {
    // Two 300-byte texts make a key beyond the 512 bytes of level 2.
    const TVazDataType* s = TVazDataType::GetStringType(ctString, false, 299, u"", 2);
    TKeyFixture f(2, {{u"A", s}, {u"B", s}});
    auto def = Def(f, u"A, B");
    ASSERT_TRUE(def);
    EXPECT_FALSE(f.relation.CheckIndexDefinition(*def));
    EXPECT_EQ(f.services.LastErrorCode(), 11);
  }
}

TEST(IndexDefinitionTest, EngineIndexDefinitions) {
  TKeyFixture f(6, {{u"Name", Wide(6, 20)}, {u"Kunde", TVazDataType::GetDataType(ctLink, true, 6)}});
  EXPECT_EQ(f.relation.SysIndexDef(2), nullptr);
  auto link = f.relation.SysIndexDef(1);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->LevelCount, 1);
  EXPECT_EQ(link->Items[0].FieldNo, 2);
  EXPECT_EQ(link->Items[0].KeyType, ctLink);
  EXPECT_EQ(link->Items[0].Length, 4);
  EXPECT_EQ(f.relation.SysIndexDef(-1), nullptr);  // no record-id column
  EXPECT_EQ(f.relation.SysIndexDef(-3), nullptr);
  for (int16_t t : {ctMemo, ctBlob, ctRelation, ctWideMemo}) EXPECT_FALSE(TVazRelation::CanIndexColumnType(t));
  for (int16_t t : {ctString, ctFloat, ctWideString, ctLink, ctGuid}) EXPECT_TRUE(TVazRelation::CanIndexColumnType(t));
}

// 20,000 random records sorted by "-Price, Name" through SortBookmarks come
// out in the order of a reference sort: price descending, a null name before
// any name, names ascending, equal keys by record number.
void CheckReferenceOrder(int16_t level) {
  TKeyFixture f(level, {{u"Name", Wide(level, 6)}, {u"Price", Float(level)}});
  struct Row {
    int32_t rec_no;
    double price;
    std::optional<std::u16string> name;
  };
  std::vector<Row> rows;
  std::mt19937 rnd(4711 + level);
  const char16_t letters[] = u"bdfkm";
  TVazBookmarkList bookmarks(16);
  for (int32_t i = 1; i <= 20000; ++i) {
    Row row{i, static_cast<double>(rnd() % 50) / 4.0 - 3.0, std::nullopt};
    if (rnd() % 8 != 0) {
      std::u16string s;
      const int len = static_cast<int>(rnd() % 4);
      for (int k = 0; k < len; ++k) s += letters[rnd() % 5];
      row.name = s;
    }
    uint8_t* rec = f.NewRecord();
    f.relation.SetDouble(rec, 2, row.price, false);
    f.relation.SetWideString(rec, 1, row.name.value_or(u""), !row.name.has_value());
    ASSERT_EQ(f.relation.AppendRecord(rec, nullptr), i);
    rows.push_back(row);
    bookmarks.Append(i);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.price != b.price) return a.price > b.price;
    if (a.name.has_value() != b.name.has_value()) return !a.name.has_value();
    if (a.name && *a.name != *b.name) return *a.name < *b.name;
    return a.rec_no < b.rec_no;
  });
  ASSERT_GE(f.relation.SortBookmarks(u"-Price, Name", bookmarks), 0);
  ASSERT_EQ(bookmarks.Count(), 20000);
  for (int32_t i = 0; i < 20000; ++i) ASSERT_EQ(bookmarks.GetItem(i), rows[static_cast<size_t>(i)].rec_no) << i;
}

TEST(IndexLessTest, SortMatchesReferenceOrderAtLevelSix) { CheckReferenceOrder(6); }
TEST(IndexLessTest, SortMatchesReferenceOrderAtLevelFive) { CheckReferenceOrder(5); }

TEST(IndexLessTest, NullsDescendingAndEqualKeys) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // Null against the smallest number: first at levels 6 and 5; at level 3
  // the null byte takes no part, so null and 0 tie and go by record number.
  for (int16_t level : {6, 5}) {
    TKeyFixture f(level, {{u"N", Int32(level)}});
    auto def = Def(f, u"N");
    f.NewRecord();
    f.relation.SetInt32(f.buf(), 1, 0, true);
    auto null_key = f.Entry(*def, 9);
    f.relation.SetInt32(f.buf(), 1, kMin, false);
    auto min_key = f.Entry(*def, 1);
    EXPECT_TRUE(f.Less(null_key, min_key, *def)) << level;
    EXPECT_FALSE(f.Less(min_key, null_key, *def)) << level;
  }
  {
    TKeyFixture f(3, {{u"N", Int32(3)}});
    auto def = Def(f, u"N");
    f.NewRecord();
    f.relation.SetInt32(f.buf(), 1, 0, true);
    auto null_key = f.Entry(*def, 9);
    f.relation.SetInt32(f.buf(), 1, 0, false);
    auto zero_key = f.Entry(*def, 1);
    EXPECT_EQ(f.relation.FindSortKeyDiff(null_key.data() + 4, zero_key.data() + 4, *def), 1);
    EXPECT_TRUE(f.Less(zero_key, null_key, *def));
  }
  TKeyFixture f(6, {{u"P", Float(6)}});
  auto def = Def(f, u"-P");
  f.NewRecord();
  f.relation.SetDouble(f.buf(), 1, 2.5, false);
  auto high = f.Entry(*def, 7);
  f.relation.SetDouble(f.buf(), 1, 1.0, false);
  auto low = f.Entry(*def, 3);
  EXPECT_TRUE(f.Less(high, low, *def));
  EXPECT_FALSE(f.Less(low, high, *def));
  // Equal keys: ordered by record number, and the unique flag is cleared.
  f.relation.SetDouble(f.buf(), 1, 2.5, false);
  auto same = f.Entry(*def, 5);
  bool unique = true;
  EXPECT_TRUE(f.relation.IndexLess(same.data(), high.data(), unique, TStrCmpOptions{}, *def));
  EXPECT_TRUE(f.relation.IndexLess(high.data(), low.data(), unique, TStrCmpOptions{}, *def));
  f.relation.SetDouble(f.buf(), 1, 1.0, false);
  auto same_rec = f.Entry(*def, 3);
  unique = true;
  EXPECT_FALSE(f.relation.IndexLess(same_rec.data(), low.data(), unique, TStrCmpOptions{}, *def));
  EXPECT_FALSE(f.relation.IndexLess(low.data(), same_rec.data(), unique, TStrCmpOptions{}, *def));
  EXPECT_FALSE(unique);
  EXPECT_TRUE(f.relation.IsSameIndexInfo(low.data(), same_rec.data(), *def));
}

// An order kept for a definition follows the definition when its levels
// change in place: another column with another collation, then descending.
TEST(IndexLessTest, KeptOrderFollowsAChangedDefinition) {
  TKeyFixture f(6, {{u"N1", TVazDataType::GetStringType(ctString, true, 10, u"", 6)},
                    {u"N2", TVazDataType::GetStringType(ctString, true, 10, u"VivedAZ_CS", 6)},
                    {u"N3", TVazDataType::GetStringType(ctString, false, 10, u"", 6)}});
  auto def = Def(f, u"N1");
  f.NewRecord();
  f.relation.SetAnsiString(f.buf(), 1, "b", false);
  auto lower = f.Entry(*def, 1);
  f.relation.SetAnsiString(f.buf(), 1, "B", false);
  auto upper = f.Entry(*def, 2);
  TVazRelation::TKeyOrder order;
  int64_t quick = 0;  // pairs the search's quick rule decided
  // The order made ready for a search (as a page's binary search asks for
  // it) follows the change first, then the kept order answers the same.
  auto less = [&](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
    const TVglPlainLess prepared = f.relation.PlainIndexLess(*def, order);
    EXPECT_NE(prepared.Less, nullptr);
    const bool prepared_less = prepared.Less != nullptr && prepared.Less(prepared.Context, x.data(), y.data());
    bool unique = true;
    const bool kept = f.relation.IndexLess(x.data(), y.data(), unique, TStrCmpOptions{}, *def, order);
    bool unique_plain = true;
    EXPECT_EQ(kept, f.relation.IndexLess(x.data(), y.data(), unique_plain, TStrCmpOptions{}, *def));
    EXPECT_EQ(prepared_less, kept);
    EXPECT_EQ(unique, unique_plain);
    // A page's search reads x once and orders y against it where the
    // quick rule decides: the same answer both ways round.
    if (TVglShortTextKey key; prepared.ShortText != nullptr && key.Read(*prepared.ShortText, x.data())) {
      const int r = key.Compare(y.data());
      if (r != TVglShortTextKey::kUndecided) {
        ++quick;
        EXPECT_EQ(r < 0, kept);
        bool unique_back = true;
        EXPECT_EQ(r > 0, f.relation.IndexLess(y.data(), x.data(), unique_back, TStrCmpOptions{}, *def));
      }
    }
    return kept;
  };
  // Case blind: equal texts, by record number.
  EXPECT_TRUE(less(lower, upper));
  EXPECT_FALSE(less(upper, lower));
  // Case sensitive: "B" before "b".
  def->Items[0].FieldNo = 2;
  EXPECT_FALSE(less(lower, upper));
  EXPECT_TRUE(less(upper, lower));
  def->Items[0].Descending = true;
  EXPECT_TRUE(less(lower, upper));
  EXPECT_FALSE(less(upper, lower));
  // Null, empty and texts whose first difference the collation decides
  // (case, accents, "^", "ß"), and numbered keys of up to ten characters
  // that first differ at each place (in and past the first eight bytes, by
  // a digit, a letter or their length) give the same order both ways, in
  // both collations, with and without a null byte.
  std::vector<std::optional<std::string>> texts = {std::nullopt, "", "a", "A", "ab", "\xE9", "e", "^a", " a",
                                                   "\xDF", "ss", "Term\xE9k 10", "Termek 9", "Termek 10\x7F",
                                                   "K100123", "K1001230", "K10012a", "K10012A"};
  const std::string base = "K123456789";
  texts.push_back(base);
  for (size_t at = 0; at < base.size(); ++at) {
    std::string text = base;
    text[at] = at == 0 ? 'L' : (at % 2 == 0 ? '0' : 'z');
    texts.push_back(text);
    texts.push_back(base.substr(0, at));
  }
  for (int16_t field : {1, 2, 3}) {
    // The column without a null byte has a key of its own length.
    if (field == 3) def = Def(f, u"N3");
    def->Items[0].FieldNo = field;
    def->Items[0].Descending = field == 2;
    std::vector<std::vector<uint8_t>> entries;
    for (const auto& text : texts) {
      f.NewRecord();
      f.relation.SetAnsiString(f.buf(), field, text.value_or(""), !text.has_value() && field != 3);
      entries.push_back(f.Entry(*def, static_cast<int32_t>(entries.size()) + 1));
    }
    const int64_t quick_before = quick;
    for (const auto& x : entries)
      for (const auto& y : entries) less(x, y);
    EXPECT_GT(quick - quick_before, int64_t{100}) << field;
  }
}

// A page's search over an index of one short or one wide text and the
// plain test agree on entries whose length was damaged (past the part, past
// the entry, none), with and without a null byte, ascending and descending:
// the same answer, or both refuse the entry with the same message.
TEST(IndexLessTest, DamagedTextKeysFailAlikeInASearch) {
  struct Case {
    bool wide;
    bool nullable;
    const char16_t* spec;
  };
  const Case cases[] = {{false, true, u"T"},  {false, false, u"T"}, {true, true, u"T"},
                        {true, false, u"T"},  {true, true, u"-T"},  {true, false, u"-T"}};
  for (const Case& c : cases) {
    TKeyFixture f(6, {{u"T", c.wide ? Wide(6, 10, c.nullable)
                                    : TVazDataType::GetStringType(ctString, c.nullable, 10, u"", 6)}});
    auto def = Def(f, c.spec);
    f.NewRecord();
    if (c.wide)
      f.relation.SetWideString(f.buf(), 1, u"K1001", false);
    else
      f.relation.SetAnsiString(f.buf(), 1, "K1001", false);
    const auto good = f.Entry(*def, 1);
    const size_t length_at = 4 + (c.nullable ? 1 : 0);
    for (int length : {0, 5, 9, 10, 11, 12, 40, 255, 4000, 65535}) {
      if (!c.wide && length > 255) continue;
      std::vector<uint8_t> damaged = good;
      // Room for the characters a damaged length claims, so that only the
      // bounds of the part and the entry stand in the way.
      damaged.resize(std::max<size_t>(damaged.size(), length_at + 2 + 2 * static_cast<size_t>(length) + 8));
      damaged[length_at] = static_cast<uint8_t>(length);
      if (c.wide) damaged[length_at + 1] = static_cast<uint8_t>(length >> 8);
      TVazRelation::TKeyOrder order;
      const TVglPlainLess prepared = f.relation.PlainIndexLess(*def, order);
      ASSERT_NE(prepared.Less, nullptr);
      using Pair = std::pair<const std::vector<uint8_t>*, const std::vector<uint8_t>*>;
      for (const auto& [x, y] : {Pair{&damaged, &good}, Pair{&good, &damaged}}) {
        std::optional<bool> plain;
        std::optional<bool> searched;
        std::string plain_error;
        std::string searched_error;
        try {
          bool unique = true;
          plain = f.relation.IndexLess(x->data(), y->data(), unique, TStrCmpOptions{}, *def);
        } catch (const Exception& e) {
          plain_error = e.Message();
        }
        try {
          searched = prepared.Less(prepared.Context, x->data(), y->data());
        } catch (const Exception& e) {
          searched_error = e.Message();
        }
        EXPECT_EQ(searched, plain) << c.wide << " " << c.nullable << " " << length;
        EXPECT_EQ(searched_error, plain_error) << c.wide << " " << c.nullable << " " << length;
      }
    }
  }
}

// A kept order compares wide texts in place: it gives the plain order's
// answer for every pair of a table of texts (null, empty, case, accents,
// numbered keys that differ in a digit, a digit against a letter, a prefix,
// texts of up to 12 characters that first differ at each place), at level 6
// with and without a null byte, at level 5 without one, ascending and
// descending, as the only level or followed by a number, in the kept and
// in the prepared order of a page's search, and finds the
// number (or the record number) after a text of any length.
TEST(IndexLessTest, KeptOrderOfWideTextsIsThePlainOrder) {
  std::vector<std::optional<std::u16string>> texts = {std::nullopt, u"",        u"a",        u"A",        u"ab",
                                                      u"\u00e9",     u"e",       u"A100123",  u"A100124",  u"A1001230",
                                                      u"A10012a",   u"A10013",  u"Term\u00e9k 10", u"Termek 9",
                                                      u"^a",        u"\u00df",   u"ss"};
  const std::u16string base = u"K12345678901";
  for (size_t at = 0; at < base.size(); ++at) {
    std::u16string text = base;
    text[at] = at == 0 ? u'L' : u'9';
    texts.push_back(text);
  }
  texts.push_back(base);
  struct Case {
    int16_t level;
    bool nullable;
    const char16_t* spec;
    bool number_descending;
    bool one_level;
  };
  const Case cases[] = {{6, true, u"W, N", false, false},  {6, false, u"W, N", false, false},
                        {5, false, u"W, N", false, false}, {6, true, u"-W, N", false, false},
                        {6, false, u"-W, -N", true, false}, {5, false, u"-W, N", false, false},
                        {6, true, u"W", false, true},       {6, false, u"-W", false, true},
                        {5, false, u"W", false, true}};
  for (const Case& c : cases) {
    TKeyFixture f(c.level, {{u"W", Wide(c.level, 12, c.nullable)}, {u"N", Int32(c.level, false)}});
    auto def = Def(f, c.spec);
    TVazRelation::TKeyOrder order;
    std::vector<std::vector<uint8_t>> entries;
    for (const auto& text : texts) {
      if (!text.has_value() && !c.nullable) continue;
      for (int32_t n : {2, 1}) {
        f.NewRecord();
        f.relation.SetWideString(f.buf(), 1, text.value_or(u""), !text.has_value());
        f.relation.SetInt32(f.buf(), 2, n, false);
        entries.push_back(f.Entry(*def, static_cast<int32_t>(entries.size()) + 1));
      }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      for (size_t j = 0; j < entries.size(); ++j) {
        bool unique_kept = true;
        bool unique_plain = true;
        const bool kept =
            f.relation.IndexLess(entries[i].data(), entries[j].data(), unique_kept, TStrCmpOptions{}, *def, order);
        const bool plain =
            f.relation.IndexLess(entries[i].data(), entries[j].data(), unique_plain, TStrCmpOptions{}, *def);
        ASSERT_EQ(kept, plain) << c.level << " " << c.nullable << " " << i << " " << j;
        ASSERT_EQ(unique_kept, unique_plain) << i << " " << j;
        // A page's search through the prepared order answers the same.
        const TVglPlainLess prepared = f.relation.PlainIndexLess(*def, order);
        ASSERT_NE(prepared.Less, nullptr);
        ASSERT_EQ(prepared.Less(prepared.Context, entries[i].data(), entries[j].data()), kept) << i << " " << j;
        // Keys alike on every level are the same key.
        if (i != j) {
          EXPECT_EQ(f.relation.IsSameIndexKey(entries[i].data() + 4, entries[j].data() + 4, *def), !unique_plain)
              << c.level << " " << i << " " << j;
        }
        // The same text with another number: the number decides, or alone
        // the record number.
        if (i / 2 == j / 2 && i != j) {
          EXPECT_EQ(kept, c.one_level ? i < j : c.number_descending ? i % 2 == 0 : i % 2 == 1) << i;
        }
      }
    }
  }
}

// An order made for entries of fixed size is made anew when the same
// definition turns to entries of varying size: the second level then
// starts where the first one's text ends.
TEST(IndexLessTest, KeptOrderFollowsADefinitionTurningToVaryingSize) {
  TKeyFixture f(6, {{u"N1", TVazDataType::GetStringType(ctString, true, 10, u"", 6)},
                    {u"N2", TVazDataType::GetStringType(ctString, true, 10, u"", 6)}});
  auto def = Def(f, u"N1, N2");
  ASSERT_TRUE(def);
  TVazRelation::TKeyOrder order;
  for (const bool var_size : {false, true, false}) {
    def->IsVarSize = var_size;
    std::vector<std::vector<uint8_t>> entries;
    for (const char* second : {"z", "b", "m"}) {
      f.NewRecord();
      f.relation.SetAnsiString(f.buf(), 1, "a", false);
      f.relation.SetAnsiString(f.buf(), 2, second, false);
      entries.push_back(f.Entry(*def, static_cast<int32_t>(entries.size()) + 1));
    }
    const TVglPlainLess prepared = f.relation.PlainIndexLess(*def, order);
    ASSERT_NE(prepared.Less, nullptr);
    EXPECT_EQ(order.VarSize, var_size);
    for (size_t i = 0; i < entries.size(); ++i) {
      for (size_t j = 0; j < entries.size(); ++j) {
        const bool plain = f.Less(entries[i], entries[j], *def);
        EXPECT_EQ(prepared.Less(prepared.Context, entries[i].data(), entries[j].data()), plain)
            << var_size << " " << i << " " << j;
      }
    }
    // By the second level: "b" before "m" before "z".
    EXPECT_TRUE(f.Less(entries[1], entries[2], *def));
    EXPECT_TRUE(f.Less(entries[2], entries[0], *def));
  }
}

// The facts a tree's page search of one whole number reads the entries by
// (its width, its null byte, its direction) are those of the entries the
// relation makes: each number and a null read back from its entry as they
// say. An order whose null byte trails the number (below level 6) offers
// none.
TEST(IndexLessTest, OneNumberOrderTellsWhereItsNumbersLie) {
  struct Case {
    int16_t level;
    int16_t type;
    bool nullable;
    const char16_t* spec;
    int8_t bytes;  // 0: no facts offered
  };
  const Case cases[] = {{6, ctInt16, false, u"N", 2},   {6, ctInt16, true, u"-N", 2}, {6, ctLongInt, true, u"N", 4},
                        {6, ctLongInt, false, u"-N", 4}, {6, ctInt64, true, u"N", 8},  {6, ctInt64, false, u"-N", 8},
                        {5, ctLongInt, true, u"N", 0},   {5, ctLongInt, false, u"N", 4}};
  for (const Case& c : cases) {
    TKeyFixture f(c.level, {{u"N", TVazDataType::GetDataType(c.type, c.nullable, c.level)}});
    auto def = Def(f, c.spec);
    TVazRelation::TKeyOrder order;
    const TVglPlainLess prepared = f.relation.PlainIndexLess(*def, order);
    ASSERT_NE(prepared.Less, nullptr);
    if (c.bytes == 0) {
      EXPECT_EQ(prepared.OneInt, nullptr) << c.level;
      continue;
    }
    ASSERT_NE(prepared.OneInt, nullptr) << c.level << " " << c.type;
    const TVglOneIntOrder& facts = *prepared.OneInt;
    EXPECT_EQ(facts.Bytes, c.bytes);
    EXPECT_EQ(facts.NullByte, c.nullable);
    EXPECT_EQ(facts.Descending, c.spec[0] == u'-');
    // The setter of the column's own width (0 and null: a null).
    const auto set = [&](int64_t n, bool null) {
      f.NewRecord();
      if (c.type == ctInt16)
        f.relation.SetInt16(f.buf(), 1, static_cast<int16_t>(n), null);
      else if (c.type == ctLongInt)
        f.relation.SetInt32(f.buf(), 1, static_cast<int32_t>(n), null);
      else
        f.relation.SetInt64(f.buf(), 1, n, null);
    };
    for (const int64_t n : {int64_t{-32768}, int64_t{-2}, int64_t{0}, int64_t{7}, int64_t{32767}}) {
      set(n, false);
      const auto entry = f.Entry(*def, 9);
      ASSERT_GE(entry.size(), 4 + (facts.NullByte ? 1U : 0U) + static_cast<size_t>(facts.Bytes));
      const size_t at = 4 + (facts.NullByte ? 1 : 0);
      if (facts.NullByte) {
        EXPECT_NE(entry[4], 0) << n;
      }
      int64_t read = 0;
      if (facts.Bytes == 2) {
        int16_t v = 0;
        std::memcpy(&v, entry.data() + at, 2);
        read = v;
      } else if (facts.Bytes == 4) {
        int32_t v = 0;
        std::memcpy(&v, entry.data() + at, 4);
        read = v;
      } else {
        std::memcpy(&read, entry.data() + at, 8);
      }
      EXPECT_EQ(read, n) << c.type;
    }
    if (c.nullable) {
      set(0, true);
      EXPECT_EQ(f.Entry(*def, 9)[4], 0);
    }
  }
}

TEST(IndexKeysTest, SmallComparisonsOfDataAndFullTextFiles) {
  auto ft = [](std::u16string_view text, int32_t n) {
    std::vector<uint8_t> key(2 + 2 * text.size() + 4);
    const uint16_t len = static_cast<uint16_t>(text.size());
    std::memcpy(key.data(), &len, 2);
    std::memcpy(key.data() + 2, text.data(), 2 * text.size());
    std::memcpy(key.data() + 2 + 2 * text.size(), &n, 4);
    return key;
  };
  const auto apple7 = ft(u"apple", 7);
  const auto apple9 = ft(u"APPLE", 9);
  const auto apple3 = ft(u"APPLE", 3);
  EXPECT_EQ(TVazRelation::CompareFTKeys(apple7.data(), 0, apple9.data(), 0, nullptr), -1);
  EXPECT_EQ(TVazRelation::CompareFTKeys(apple7.data(), 0, apple3.data(), 0, nullptr), 1);
  EXPECT_EQ(TVazRelation::CompareFTKeys(ft(u"app", 9).data(), 0, apple3.data(), 0, nullptr), -1);
  const int32_t ints[] = {-5, 3, 3};
  EXPECT_EQ(TVazRelation::DataFileOnCompareKeys(ints, 0, ints, 4, nullptr), -1);
  EXPECT_EQ(TVazRelation::DataFileOnCompareKeys(ints, 4, ints, 8, nullptr), 0);
  EXPECT_EQ(TVazRelation::DataFileOnCompareKeys(ints, 8, ints, 0, nullptr), 1);
}

// Stored wide texts compare as their collation says, at any byte of a page
// and of any length: the same characters are equal at once, others go to
// the collation (a text past the short copy on the stack too).
TEST(IndexKeysTest, WideTextsCompareByTheirCollationAtAnyByte) {
  TKeyFixture f(6, {{u"Name", Wide(6, 40)}});
  const auto stored = [](std::u16string_view text, size_t at) {
    std::vector<uint8_t> bytes(at + 2 + 2 * text.size());
    const uint16_t len = static_cast<uint16_t>(text.size());
    std::memcpy(bytes.data() + at, &len, 2);
    std::memcpy(bytes.data() + at + 2, text.data(), 2 * text.size());
    return bytes;
  };
  const std::u16string long_a = std::u16string(300, u'x') + u"csak";
  const std::u16string long_b = std::u16string(300, u'x') + u"cukor";
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"T100345", u"T100512"}, {u"T100512", u"T100345"}, {u"T100345", u"T100345"}, {u"alma", u"ALMA"},
      {u"cukor", u"csak"},      {u"Ő", u"o"},             {long_a, long_b},         {long_a, long_a},
      {long_b, long_a},         {u"", u"a"},             {u"a", u""},
      // Alike past the first four characters, then digits; texts of
      // different lengths; a digit against a letter; prefix keys (ending in
      // a zero character), which go their own way even where digits differ.
      {u"ABCDEFGH12", u"ABCDEFGH3"}, {u"ABCDEFGHIJ3", u"ABCDEFGHIJ12"}, {u"T9", u"T10000"},
      {u"12", u"1a"}, {u"1a", u"12"}, {std::u16string(u"T2\0", 3), u"T100"}, {u"T100", std::u16string(u"T2\0", 3)},
      {std::u16string(u"T1\0", 3), u"T100"}};
  const TStrCmpOptions accents{scoAccentSensitive};
  for (const int32_t locale : {1038, 1033, static_cast<int32_t>(EngineLocaleId)}) {
    for (const auto& [a, b] : cases) {
      const int expected = LocaleCompareW(a.data(), b.data(), static_cast<int>(a.size()), accents, locale,
                                          static_cast<int>(b.size()));
      for (const size_t at : {size_t{0}, size_t{1}}) {
        const std::vector<uint8_t> x = stored(a, at);
        const std::vector<uint8_t> y = stored(b, 1 - at);
        const int got = f.relation.CompareFields(x.data() + at, y.data() + (1 - at), ctWideString,
                                                 static_cast<int32_t>(x.size() - at),
                                                 static_cast<int32_t>(y.size() - (1 - at)), 82, false, locale, accents);
        EXPECT_EQ(got, expected) << locale << " at " << at << " of " << a.size() << " and " << b.size();
      }
    }
  }
}

// A locale unknown to the computer is refused as the collation refuses it,
// also where the texts differ first in a digit.
TEST(IndexKeysTest, WideTextsOfAnUnknownLocaleAreRefused) {
  TKeyFixture f(6, {{u"Name", Wide(6, 40)}});
  const auto stored = [](std::u16string_view text) {
    std::vector<uint8_t> bytes(2 + 2 * text.size());
    const uint16_t len = static_cast<uint16_t>(text.size());
    std::memcpy(bytes.data(), &len, 2);
    std::memcpy(bytes.data() + 2, text.data(), 2 * text.size());
    return bytes;
  };
  constexpr int32_t kUnknown = 4711;
  const std::vector<uint8_t> x = stored(u"T100345");
  const std::vector<uint8_t> y = stored(u"T100512");
  EXPECT_THROW(LocaleCompareW(u"T100345", u"T100512", 7, {}, kUnknown, 7), Exception);
  EXPECT_THROW(f.relation.CompareFields(x.data(), y.data(), ctWideString, static_cast<int32_t>(x.size()),
                                        static_cast<int32_t>(y.size()), 82, false, kUnknown, {}),
               Exception);
}

// A damaged record whose texts claim more characters than their columns
// hold gives keys cut to the columns, so comparing them reads only the key.
TEST(IndexKeysTest, ATextLengthPastItsColumnIsCutInTheKey) {
  for (const int16_t level : {4, 6}) {
    SCOPED_TRACE(level);
    TKeyFixture f(level, {{u"W", Wide(level, 5, false)},
                          {u"A", TVazDataType::GetStringType(ctString, false, 5, u"", level)}});
    const auto entry = [&f](std::u16string_view spec, uint16_t claimed) {
      f.NewRecord();
      f.relation.SetWideString(f.buf(), 1, u"abc", false);
      f.relation.SetAnsiString(f.buf(), 2, "abc", false);
      if (claimed != 0) {
        std::memcpy(f.buf() + f.relation.GetColumnDef(1)->Position, &claimed, 2);
        f.buf()[f.relation.GetColumnDef(2)->Position] = static_cast<uint8_t>(claimed);
      }
      return f.Entry(*Def(f, spec), 1);
    };
    for (const std::u16string_view spec : {u"W", u"A"}) {
      const auto def = Def(f, spec);
      const auto damaged = entry(spec, 0xC8);
      const auto sound = entry(spec, 0);
      EXPECT_EQ(spec == u"W" ? TvwMemory::ReadInt16(damaged.data(), 4) : damaged[4], 5);
      EXPECT_FALSE(f.Less(damaged, sound, *def));
      EXPECT_TRUE(f.Less(sound, damaged, *def));
    }
  }
}

// Parsed keys and range bounds on a level-6 index (Name, N): the text form
// and the built form of a key agree, also after the variable-size name.
struct TRangeFixture : TKeyFixture {
  TRangeFixture() : TKeyFixture(6, {{u"Name", Wide(6, 20)}, {u"N", Int32(6)}, {u"City", Wide(6, 10)}}) {
    def = Def(*this, u"Name, N");
  }
  std::unique_ptr<TVazLongIndexInfo> Record(std::u16string_view name, std::optional<int32_t> n, int32_t rec_no) {
    NewRecord();
    relation.SetWideString(buf(), 1, name, false);
    relation.SetInt32(buf(), 2, n.value_or(0), !n.has_value());
    auto info = std::make_unique<TVazLongIndexInfo>();
    EXPECT_GE(relation.CalcIndexInfo(buf(), *def, rec_no, *info), 0);
    return info;
  }
  std::unique_ptr<TVazLongIndexInfo> Parse(std::u16string_view text, int32_t rec_no) {
    auto info = std::make_unique<TVazLongIndexInfo>();
    EXPECT_EQ(relation.StringToIndex(*def, text, rec_no, u',', *info), 0);
    return info;
  }
  std::unique_ptr<TVazSortDef> def;
};

TEST(IndexKeysTest, ParsedKeysMatchBuiltKeysAndBoundRanges) {
  TRangeFixture f;
  auto built = f.Record(u"Smith", 10, 4);
  auto parsed = f.Parse(u"Smith,10", 0);
  EXPECT_TRUE(f.relation.IsSameIndexKey(parsed->Key, built->Key, *f.def));

  // "Smith" alone: the missing level becomes the bound the record number asks for.
  auto lower = f.Parse(u"Smith", kLowerBoundRecordNo);
  auto upper = f.Parse(u"Smith", kUpperBoundRecordNo);
  struct Case {
    const char16_t* name;
    std::optional<int32_t> n;
    int16_t outside;
  } cases[] = {{u"Smith", std::numeric_limits<int32_t>::min(), 0},
               {u"Smith", std::numeric_limits<int32_t>::max(), 0},
               {u"Smith", std::nullopt, 0},
               {u"Smith", 0, 0},
               {u"Smit", 5, 1},
               {u"Smithe", std::numeric_limits<int32_t>::min(), 1}};
  for (const Case& c : cases) {
    auto test = f.Record(c.name, c.n, 77);
    EXPECT_EQ(f.relation.TestFilterRange(*f.def, lower.get(), upper.get(), *test, TStrCmpOptions{}), c.outside)
        << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
  }
  EXPECT_EQ(f.relation.TestFilterRange(*f.def, nullptr, nullptr, *built, TStrCmpOptions{}), 0);

  // The same bounds made from a built key by CompleteIndexInfo.
  auto completed = f.Record(u"Smith", 3, kUpperBoundRecordNo);
  f.relation.CompleteIndexInfo(*f.def, *completed, 1, true);
  EXPECT_EQ(completed->DateiVerweis, kUpperBoundRecordNo);
  EXPECT_EQ(f.relation.FindSortKeyDiff(completed->Key, upper->Key, *f.def), 2);
}

TEST(IndexKeysTest, TextsThatAreNoValuesAreReportedNotThrown) {
  TKeyFixture f(6, {{u"P", Float(6)}, {u"N", Int32(6)}});
  for (const char16_t* spec : {u"P", u"N"}) {
    auto def = Def(f, spec);
    auto info = std::make_unique<TVazLongIndexInfo>();
    int16_t r = 0;
    EXPECT_NO_THROW(r = f.relation.StringToIndex(*def, u"zwölf", 1, u',', *info));
    EXPECT_LT(r, 0);
    EXPECT_EQ(f.services.LastErrorCode(), -r);
  }
  TVazLongIndexInfo bound;
  EXPECT_EQ(TVazRelation::CalcRangeInfo(u"12", bound), 0);
  EXPECT_EQ(bound.DateiVerweis, 12);
  EXPECT_EQ(TVazRelation::CalcRangeInfo(u"12a", bound), 46);
}

TEST(IndexKeysTest, KeysBackIntoRecordsTextsAndValues) {
  TRangeFixture f;
  auto info = f.Record(u"Smith", 42, 3);
  std::vector<uint8_t> copy(f.buffer.size(), 0);
  f.relation.InitRecord(copy.data(), false);
  f.relation.WriteIndexInfo(*f.def, *info, copy.data());
  std::u16string name;
  int32_t n = 0;
  EXPECT_TRUE(f.relation.GetWideString(copy.data(), 1, name));
  EXPECT_EQ(name, u"Smith");
  EXPECT_TRUE(f.relation.GetInt32(copy.data(), 2, n));
  EXPECT_EQ(n, 42);

  TVazDataValue value{};
  const TVazDataType* int64 = TVazDataType::GetDataType(ctInt64, true, 6);
  ASSERT_TRUE(f.relation.GetValueFromIndex(*f.def, *info, 2, int64, value));
  EXPECT_EQ(int64->GetInteger(value), 42);

  auto by_city = Def(f, u"Name, City");
  f.NewRecord();
  f.relation.SetWideString(f.buf(), 1, u"  Smith", false);
  f.relation.SetWideString(f.buf(), 3, u"", true);
  std::u16string text;
  f.relation.IndString(f.buf(), *by_city, text);
  EXPECT_EQ(text, u"Smith, ");
}

}  // namespace
}  // namespace vaz
