// Finding the indexes of a relation: by name, by a wanted order, by making a
// temporary one; the key operations addressed by index number; and the keys
// of a relation table's fast index, which hold record numbers of the linked
// relation and, for the full-text scanner, an Int16 mask that no column holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/bookmark_list.h"
#include "engine/foundation/memory_access.h"
#include "engine/storage/relation_registry.h"
#include "tests/engine/storage/indexed_relation_fixture.h"

namespace vaz {
namespace {

using testing_support::MakeColumn;
using testing_support::TMemoryRelation;
using IndexLookupTest = testing_support::IndexedRelationTest;

constexpr TVazIndexNo kMissingIndex = 7;

TEST_F(IndexLookupTest, GetIndexNoFindsSystemNamesAndIndexFilesWithoutRegardToCase) {
  MakeRelation(false, {u"b", u"a"}, {2, 1});
  AddNamedIndex(0, tikAdl, u"sys_Inr", u"Inr.vazi", u"Id");
  AddNamedIndex(1, tikUser, u"ByName", u"ByName.vazi");
  AddNamedIndex(2, tikUser, u"Other", u"Other.vazi");
  // A file under the id index's name does not make it the id index.
  AddNamedIndex(3, tikAdl, u"sys_Id", u"Id.vazi", u"Id");
  relation_->SetIdIndexes(-1, 0);
  struct Case {
    const char16_t* name;
    int16_t index_no;
  };
  const Case cases[] = {{u"ByName", 1},  {u"BYNAME", 1},    {u"byname.vazi", 1},    {u"Other.ind", 2},
                        {u"SYS_INR", 0}, {u"sys_Id", -36},  {u"sys_Primary", -36}, {u"Nope", -36},
                        {u"", -36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    services_.ClearLastError();
    EXPECT_EQ(relation_->GetIndexNo(c.name), c.index_no);
    EXPECT_EQ(services_.LastErrorCode(), c.index_no < 0 ? 36 : 0);
  }
  relation_->GetIndexNo(u"sys_Id");
  EXPECT_EQ(services_.LastErrorMsg(), u"Index \"sys_Id\" was not found or is invalid");
  relation_->SetIdIndexes(3, 0);
  EXPECT_EQ(relation_->GetIndexNo(u"Sys_ID"), 3);
}

TEST_F(IndexLookupTest, CreateTempIndexTakesTheFirstTemporaryNameThatIsFree) {
  struct Case {
    const char* what;
    std::map<std::u16string, int16_t> taken;
    int16_t result;
    int32_t tries;
  };
  std::map<std::u16string, int16_t> all_taken;
  for (int32_t n = 1; n <= 99; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "tmp%.3d", n);
    all_taken[Utf8ToUtf16(name)] = n % 2 == 0 ? -22 : -23;
  }
  const Case cases[] = {
      {"first free", {}, 0, 1},
      {"existing file and open index passed over", {{u"tmp001", -22}, {u"tmp002", -23}}, 0, 3},
      {"another error ends the search", {{u"tmp001", -22}, {u"tmp002", -67}}, -67, 2},
      {"every name taken", all_taken, -23, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeRelation(false, {u"b", u"c", u"a"});
    relation_->taken_names_ = c.taken;
    std::unique_ptr<TVazSortDef> def;
    ASSERT_EQ(relation_->CalcIndexDefinition(u"Name", false, def), 0);
    services_.ClearLastError();
    EXPECT_EQ(relation_->CreateTempIndex(std::move(def)), c.result);
    // Names passed over leave no error behind; a failure stores its own.
    EXPECT_EQ(services_.LastErrorCode(), c.result < 0 ? -c.result : 0);
    ASSERT_EQ(relation_->new_index_names_.size(), static_cast<size_t>(c.tries));
    for (int32_t i = 0; i < c.tries; ++i) EXPECT_EQ(relation_->new_index_names_[i], relation_->TempIndexName(i + 1));
    if (c.result >= 0) {
      TVazIndexFile* f = relation_->GetIndexFile(c.result);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->Name(), relation_->TempIndexName(c.tries));
      ASSERT_TRUE(relation_->CheckIndexOpen(c.result, true));
      EXPECT_EQ(Walk(f), (std::vector<std::pair<std::u16string, int32_t>>{{u"a", 3}, {u"b", 1}, {u"c", 2}}));
      f->Close(false);
    } else {
      EXPECT_TRUE(relation_->files_.empty());
    }
  }
  // An error stored before the search is still the one stored after it.
  MakeRelation(false, {u"a"});
  relation_->taken_names_ = {{u"tmp001", -23}};
  std::unique_ptr<TVazSortDef> def;
  ASSERT_EQ(relation_->CalcIndexDefinition(u"Name", false, def), 0);
  services_.SetLastError(36, {FormatArg(u"Earlier")});
  const std::u16string earlier = services_.LastErrorMsg();
  EXPECT_GE(relation_->CreateTempIndex(std::move(def)), 0);
  EXPECT_EQ(services_.LastErrorCode(), 36);
  EXPECT_EQ(services_.LastErrorMsg(), earlier);
}

TEST_F(IndexLookupTest, FindIndexByTextServesTheNativeOrderOrSaysWhyNot) {
  MakeRelation(false, {u"a"});
  ASSERT_EQ(relation_->CalcIndexDefinition(u"Name", false, relation_->native_sort_def_), 0);
  constexpr TVazIndexFindOptions kSpecial = 1u << tifoIncludeSpecial;
  constexpr TVazIndexFindOptions kNoReverse = 1u << tifoNoReverse;
  struct Case {
    const char16_t* order;
    TVazIndexFindOptions options;
    int16_t result;  // of the form with Check; the other forms give -1 for any failure
    bool reverse;
    int16_t recorded;
  };
  const Case cases[] = {
      {u"Name", kSpecial, 100, false, 0},
      {u"-Name", kSpecial, 100, true, 0},
      {u"-Name", kSpecial | kNoReverse, -6, false, 0},
      {u"Name", 0, -6, false, 0},
      {u"Nope", kSpecial, -98, false, 98},
      {u"(Name", kSpecial, -98, false, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.order));
    services_.ClearLastError();
    bool reverse = !c.reverse;
    EXPECT_EQ(relation_->FindIndex(c.order, c.options, reverse, true), c.result);
    EXPECT_EQ(reverse, c.reverse);
    EXPECT_EQ(services_.LastErrorCode(), c.recorded);
    const TVazSortNo as_order = c.result < 0 ? -1 : c.result;
    reverse = !c.reverse;
    EXPECT_EQ(relation_->FindIndex(c.order, c.options, reverse), as_order);
    EXPECT_EQ(reverse, c.reverse);
    EXPECT_EQ(relation_->FindIndex(c.order, c.options), as_order);
  }
  EXPECT_EQ(relation_->FindIndex(*relation_->native_sort_def_, kSpecial), kNativeSortNo);
  EXPECT_EQ(relation_->FindIndex(*relation_->native_sort_def_, 0), -1);
  relation_->native_sort_def_.reset();
  EXPECT_EQ(relation_->FindIndex(u"Name", kSpecial), -1);
}

TEST_F(IndexLookupTest, IndexNumberFormsWorkOnTheIndexAndQuietlyWithoutOne) {
  // In (Name, Id) order: a/20 (2), a/40 (4), b/30 (3), c/10 (1), d/50 (5).
  MakeRelation(false, {u"c", u"a", u"b", u"a", u"d"}, {10, 20, 30, 40, 50});
  AddIndex(0, tikUser, u"Pair.vazi", u"Name, Id");
  ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false), 0);
  ASSERT_TRUE(relation_->CheckIndexOpen(0, true));
  const TVazSortDef& def = *relation_->GetIndexFile(0)->IndexDef();
  const int32_t entry_size = relation_->GetIndexFile(0)->IndSize();
  std::vector<uint8_t> rec(static_cast<size_t>(relation_->RecordSize()));
  auto entry_of = [&](int32_t rec_no) {
    auto entry = std::make_unique<TVazLongIndexInfo>();
    EXPECT_EQ(relation_->ReadRecord(rec_no, rec.data()), 0);
    EXPECT_GE(relation_->CalcIndexInfo(rec.data(), def, rec_no, *entry), 0);
    return entry;
  };

  EXPECT_EQ(relation_->GetIndexSpecification(0, true, false, 0, false), u"Name, Id");
  EXPECT_EQ(relation_->GetIndexSpecification(kMissingIndex, true, false, 0, false), u"");
  int32_t pos = 0;
  int32_t def_pos = 0;
  EXPECT_EQ(relation_->FindIndexField(2, 0, pos), 2);
  EXPECT_EQ(relation_->FindIndexField(2, def, def_pos), 2);
  EXPECT_EQ(pos, def_pos);
  EXPECT_EQ(relation_->FindIndexField(2, kMissingIndex, pos), -1);
  EXPECT_EQ(pos, -1);

  // Bounds a to b along the index: every record of those names lies inside.
  auto lower = std::make_unique<TVazLongIndexInfo>();
  auto upper = std::make_unique<TVazLongIndexInfo>();
  ASSERT_EQ(relation_->CalcRangeInfo(tatIndex, 0, u"a", *lower, u',', true), 0);
  ASSERT_EQ(relation_->CalcRangeInfo(tatIndex, 0, u"b", *upper, u',', false), 0);
  EXPECT_EQ(lower->DateiVerweis, 1);
  EXPECT_EQ(upper->DateiVerweis, INT32_MAX);
  const std::map<int32_t, int16_t> outside = {{1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 1}};
  for (const auto& [rec_no, expected] : outside) {
    SCOPED_TRACE(rec_no);
    auto entry = entry_of(rec_no);
    EXPECT_EQ(relation_->TestFilterRange(0, lower.get(), upper.get(), *entry, TStrCmpOptions{}), expected);
    EXPECT_EQ(relation_->TestFilterRange(kMissingIndex, lower.get(), upper.get(), *entry, TStrCmpOptions{}), 0);
  }

  // Other orders take the text as a record number.
  for (const TVazAccessType access : {tatRecordNo, tatBookmarks}) {
    auto bound = std::make_unique<TVazLongIndexInfo>();
    EXPECT_EQ(relation_->CalcRangeInfo(access, 0, u"12", *bound, u',', true), 0);
    EXPECT_EQ(bound->DateiVerweis, 12);
    EXPECT_EQ(relation_->CalcRangeInfo(access, 0, u"x", *bound, u',', true), 46);
  }

  // Without the index: -28, nothing recorded.
  services_.ClearLastError();
  EXPECT_EQ(relation_->StringToIndex(kMissingIndex, u"a", 1, u',', *lower), -28);
  EXPECT_EQ(relation_->CalcRangeInfo(tatIndex, kMissingIndex, u"a", *lower, u',', true), -28);
  EXPECT_EQ(services_.LastErrorCode(), 0);

  // Parsed through the index number, the key of a/40 is the built one.
  auto parsed = std::make_unique<TVazLongIndexInfo>();
  ASSERT_EQ(relation_->StringToIndex(0, u"a,40", 4, u',', *parsed), 0);
  auto built = entry_of(4);
  EXPECT_EQ(std::memcmp(parsed.get(), built.get(), static_cast<size_t>(entry_size)), 0);

  // Back into a record, into a text, into a value.
  std::vector<uint8_t> copy(rec.size());
  relation_->InitRecord(copy.data(), false);
  relation_->WriteIndexInfo(0, *built, copy.data());
  std::u16string name;
  int32_t id = 0;
  EXPECT_TRUE(relation_->GetWideString(copy.data(), 1, name));
  EXPECT_EQ(name, u"a");
  EXPECT_EQ(relation_->GetRecordId(copy.data(), id), 4);
  EXPECT_EQ(id, 40);
  std::vector<uint8_t> untouched(rec.size());
  relation_->InitRecord(untouched.data(), false);
  copy = untouched;
  relation_->WriteIndexInfo(kMissingIndex, *built, copy.data());
  EXPECT_EQ(copy, untouched);

  std::u16string text = u"stale";
  relation_->IndString(rec.data(), 0, text);
  EXPECT_EQ(text, u"a, 40");
  relation_->IndString(rec.data(), kMissingIndex, text);
  EXPECT_EQ(text, u"");

  const TVazDataType* int64 = TVazDataType::GetDataType(ctInt64, true, 6);
  TVazDataValue value{};
  ASSERT_TRUE(relation_->GetValueFromIndex(0, *built, 2, int64, value));
  EXPECT_EQ(int64->GetInteger(value), 40);
  EXPECT_FALSE(relation_->GetValueFromIndex(kMissingIndex, *built, 2, int64, value));

  // A bound completed through the index number is the one completed by
  // definition.
  auto by_number = entry_of(3);
  auto by_def = entry_of(3);
  relation_->CompleteIndexInfo(*by_number, 0, 1, true);
  relation_->CompleteIndexInfo(def, *by_def, 1, true);
  EXPECT_EQ(std::memcmp(by_number.get(), by_def.get(), static_cast<size_t>(entry_size)), 0);

  // A list in index order takes a record at its place.
  TVazBookmarkList list(4);
  for (int32_t rec_no : {2, 3, 1}) list.Append(rec_no);
  relation_->InsertRecordIntoBookmarks(4, list, 0);
  relation_->InsertRecordIntoBookmarks(5, list, kMissingIndex);
  std::vector<int32_t> order;
  for (int32_t i = 0; i < list.Size(); ++i) order.push_back(list.GetItem(i));
  EXPECT_EQ(order, (std::vector<int32_t>{2, 4, 3, 1}));
  relation_->GetIndexFile(0)->Close(false);
}

// A relation table's fast index: level 1 the word id (column 2), level 2 the
// number of the main record whose id column 1 holds (key type 25).
class LinkedRecordKeyTest : public testing_support::IndexedRelationTest {
 protected:
  static constexpr TVazRltnIdx kMainRltnIdx = 3;

  void SetUp() override {
    // The main table: ids 30, 10, 20 in records 1 to 3, found through its
    // AutoInc index, which is closed after the build.
    MakeRelation(false, {u"x", u"y", u"z"}, {30, 10, 20});
    AddNamedIndex(0, tikAdl, u"sys_Inr", u"Inr.vazi", u"Id");
    relation_->SetIdIndexes(0, 0);
    ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false), 0);
    InitRelationList();
    relation_->SetRltnIdx(kMainRltnIdx);
    RelationList()->SetRelation(CalcRltnHdl(services_.SessionHdl(), kMainRltnIdx), relation_.get());

    links_ = std::make_unique<TMemoryRelation>(&services_, u"Kapcsolat", 6);
    for (const char16_t* name : {u"Main", u"Word"}) {
      TVazColumnDef* column = MakeColumn(name, TVazDataType::GetDataType(ctLink, false, 6), false);
      static_cast<TVazAdlColumnDef*>(column)->LinkedRltnIdx = name[0] == u'M' ? kMainRltnIdx : 9;
      links_->AddColumn(column);
    }
    ASSERT_EQ(links_->Open(false), 0);
    ASSERT_EQ(links_->GetFieldPos(1), 0);
    ASSERT_EQ(links_->GetFieldPos(2), 4);
    def_.LevelCount = 2;
    def_.Items[0] = TVazSortItem{ctLink, 2, 4, false};
    def_.Items[1] = TVazSortItem{kLinkIdKeyType, 1, 4, false};
    def_.SetSize(SortDefKeySize(def_, 6));
    rec_.resize(static_cast<size_t>(links_->RecordSize()));
  }

  void TearDown() override {
    RelationList()->RemoveRelation(CalcRltnHdl(services_.SessionHdl(), kMainRltnIdx));
    FinalizeRelationList();
    if (TVazIndexFile* f = relation_->GetIndexFile(0)) f->Close(false);
  }

  // The entry of a relation-table record (main id, word id); the key size or
  // a negative result in `result`.
  std::unique_ptr<TVazLongIndexInfo> Entry(int32_t main_id, int32_t word_id, int32_t rec_no, int16_t& result) {
    links_->InitRecord(rec_.data(), false);
    TvwMemory::WriteInt32(rec_.data(), 0, main_id);
    TvwMemory::WriteInt32(rec_.data(), 4, word_id);
    auto entry = std::make_unique<TVazLongIndexInfo>();
    result = links_->CalcIndexInfo(rec_.data(), def_, rec_no, *entry);
    return entry;
  }
  std::unique_ptr<TVazLongIndexInfo> Entry(int32_t main_id, int32_t word_id, int32_t rec_no = 1) {
    int16_t result = 0;
    auto entry = Entry(main_id, word_id, rec_no, result);
    EXPECT_EQ(result, 8);
    return entry;
  }
  static int32_t Part(const TVazLongIndexInfo& entry, int32_t level) {
    return TvwMemory::ReadInt32(entry.Key, 4 * (level - 1));
  }

  std::unique_ptr<TMemoryRelation> links_;
  TVazSortDef def_{u"sys_In2"};
  std::vector<uint8_t> rec_;
};

TEST_F(LinkedRecordKeyTest, KeysHoldTheLinkedRecordNumberAndSortByIt) {
  EXPECT_TRUE(links_->CheckIndexDefinition(def_));
  struct Case {
    int32_t main_id;
    int32_t word_id;
    int32_t main_rec_no;  // level 2 of the key
  };
  // The third record of the list sorts first among word 5, though its id
  // (20) is not the lowest: the order is that of the main record numbers.
  const Case cases[] = {{30, 5, 1}, {10, 7, 2}, {20, 5, 3}, {0, 5, 0}, {99, 5, 0}, {10, 5, 2}};
  std::vector<std::unique_ptr<TVazLongIndexInfo>> entries;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.main_id);
    entries.push_back(Entry(c.main_id, c.word_id, static_cast<int32_t>(i + 1)));
    EXPECT_EQ(Part(*entries.back(), 1), c.word_id);
    EXPECT_EQ(Part(*entries.back(), 2), c.main_rec_no);
  }
  std::vector<int32_t> order;
  for (const auto& e : entries) order.push_back(e->DateiVerweis);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    bool unique = true;
    return links_->IndexLess(entries[a - 1].get(), entries[b - 1].get(), unique, TStrCmpOptions{}, def_);
  });
  // Word 5: main records 0 (list 4 and 5), 1, 2, 3; then word 7.
  EXPECT_EQ(order, (std::vector<int32_t>{4, 5, 1, 6, 3, 2}));
  EXPECT_EQ(links_->FindSortKeyDiff(entries[3]->Key, entries[4]->Key, def_), 2);
  EXPECT_EQ(links_->FindSortKeyDiff(entries[0]->Key, entries[2]->Key, def_), 1);

  // Without the main table in the session no key can be made, except for a
  // record that links nowhere.
  RelationList()->RemoveRelation(CalcRltnHdl(services_.SessionHdl(), kMainRltnIdx));
  int16_t result = 0;
  Entry(20, 5, 1, result);
  EXPECT_EQ(result, -1);
  auto unlinked = Entry(0, 5, 1, result);
  EXPECT_EQ(result, 8);
  EXPECT_EQ(Part(*unlinked, 2), 0);

  // A record too short for two ids gives no key (and reads nothing beyond).
  TMemoryRelation one_link(&services_, u"Egy", 6);
  one_link.AddColumn(MakeColumn(u"Main", TVazDataType::GetDataType(ctLink, false, 6), false));
  ASSERT_EQ(one_link.Open(false), 0);
  ASSERT_LT(one_link.RecordSize(), 8);
  TVazSortDef by_main(u"ByMain");
  by_main.LevelCount = 1;
  by_main.Items[0] = TVazSortItem{kLinkIdKeyType, 1, 4, false};
  by_main.SetSize(SortDefKeySize(by_main, 6));
  std::vector<uint8_t> short_rec(static_cast<size_t>(one_link.RecordSize()));
  one_link.InitRecord(short_rec.data(), false);
  EXPECT_EQ(one_link.CalcIndexInfo(short_rec.data(), by_main, 1, *unlinked), -1);
}

TEST_F(LinkedRecordKeyTest, TextsBoundsAndRecordsOfLinkedRecordNumbers) {
  // The text of the level is the main record's number.
  auto parsed = std::make_unique<TVazLongIndexInfo>();
  ASSERT_EQ(links_->StringToIndex(def_, u"5,3", 1, u',', *parsed), 0);
  auto built = Entry(20, 5, 1);
  EXPECT_EQ(std::memcmp(parsed->Key, built->Key, 8), 0);

  // Word 5 as a range takes every main record of that word, none of word 7.
  auto lower = std::make_unique<TVazLongIndexInfo>();
  auto upper = std::make_unique<TVazLongIndexInfo>();
  ASSERT_EQ(links_->StringToIndex(def_, u"5", kLowerBoundRecordNo, u',', *lower), 0);
  ASSERT_EQ(links_->StringToIndex(def_, u"5", kUpperBoundRecordNo, u',', *upper), 0);
  for (const auto& [main_id, word_id, outside] : std::vector<std::tuple<int32_t, int32_t, int16_t>>{
           {0, 5, 0}, {30, 5, 0}, {20, 5, 0}, {10, 7, 1}, {20, 4, 1}}) {
    SCOPED_TRACE(testing::Message() << main_id << "/" << word_id);
    EXPECT_EQ(links_->TestFilterRange(def_, lower.get(), upper.get(), *Entry(main_id, word_id), TStrCmpOptions{}),
              outside);
  }

  // Completing a bound sets the record-number level to its extremes; a level
  // given stays.
  struct Case {
    int32_t level_count;
    bool upper;
    int32_t level2;
  };
  for (const Case& c : {Case{1, true, INT32_MAX}, Case{1, false, INT32_MIN}, Case{2, true, 3}}) {
    SCOPED_TRACE(testing::Message() << c.level_count << (c.upper ? " upper" : " lower"));
    auto bound = Entry(20, 5, 77);
    links_->CompleteIndexInfo(def_, *bound, c.level_count, c.upper);
    EXPECT_EQ(bound->DateiVerweis, 77);
    EXPECT_EQ(Part(*bound, 1), 5);
    EXPECT_EQ(Part(*bound, 2), c.level2);
  }

  // The record number is no value of the id column: writing back and
  // reading values leave that column alone.
  std::vector<uint8_t> copy(rec_.size());
  links_->InitRecord(copy.data(), false);
  TvwMemory::WriteInt32(copy.data(), 0, 77);
  links_->WriteIndexInfo(def_, *built, copy.data());
  EXPECT_EQ(TvwMemory::ReadInt32(copy.data(), 0), 77);
  EXPECT_EQ(TvwMemory::ReadInt32(copy.data(), 4), 5);
  const TVazDataType* int64 = TVazDataType::GetDataType(ctInt64, true, 6);
  TVazDataValue value{};
  EXPECT_FALSE(links_->GetValueFromIndex(def_, *built, 1, int64, value));
  ASSERT_TRUE(links_->GetValueFromIndex(def_, *built, 2, int64, value));
  EXPECT_EQ(int64->GetInteger(value), 5);
}

// The fast index with its mask level: level 3, field -1, an Int16 that the
// scanner writes into the entries.
class MaskLevelKeyTest : public LinkedRecordKeyTest {
 protected:
  void SetUp() override {
    LinkedRecordKeyTest::SetUp();
    links_->IsRelFile = true;
    plain_ = std::make_unique<TVazSortDef>(def_);
    def_.LevelCount = 3;
    def_.Items[2] = TVazSortItem{ctInt16, kMaskLevelFieldNo, 2, false};
    def_.SetSize(SortDefKeySize(def_, 6));
  }

  // The entry of a relation-table record with `mask` set in the key, as the
  // scanner sets it.
  std::unique_ptr<TVazLongIndexInfo> MaskEntry(int32_t main_id, int32_t word_id, int16_t mask, int32_t rec_no = 1) {
    int16_t result = 0;
    auto entry = Entry(main_id, word_id, rec_no, result);
    EXPECT_EQ(result, 10);
    EXPECT_EQ(Mask(*entry), 0) << "a record carries no mask";
    TvwMemory::WriteInt16(entry->Key, 8, mask);
    return entry;
  }
  static int16_t Mask(const TVazLongIndexInfo& entry) { return TvwMemory::ReadInt16(entry.Key, 8); }

  std::unique_ptr<TVazSortDef> plain_;  // the same index without the mask
};

TEST_F(MaskLevelKeyTest, OnlyTheFastIndexOfARelationTableHasAMaskLevel) {
  EXPECT_TRUE(links_->CheckIndexDefinition(def_));
  struct Case {
    const char* what;
    void (*change)(TVazSortDef& def, TVazRelation& relation);
    const char16_t* level;
  };
  const Case cases[] = {
      {"not a relation table", [](TVazSortDef&, TVazRelation& r) { r.IsRelFile = false; }, u"Level 3"},
      {"another key type", [](TVazSortDef& d, TVazRelation&) { d.Items[2].KeyType = ctLongInt; }, u"Level 3"},
      {"another length", [](TVazSortDef& d, TVazRelation&) { d.Items[2].Length = 4; }, u"Level 3"},
      {"another field number", [](TVazSortDef& d, TVazRelation&) { d.Items[2].FieldNo = -2; }, u"Level 3"},
      {"after a level of the id itself",
       [](TVazSortDef& d, TVazRelation&) { d.Items[1] = TVazSortItem{ctLink, 1, 4, false}; }, u"Level 3"},
      {"as the second level",
       [](TVazSortDef& d, TVazRelation&) {
         d.Items[1] = d.Items[2];
         d.LevelCount = 2;
       },
       u"Level 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVazSortDef def = def_;
    c.change(def, *links_);
    services_.ClearLastError();
    EXPECT_FALSE(links_->CheckIndexDefinition(def));
    EXPECT_EQ(services_.LastErrorMsg(), u"Invalid index specification \"" + std::u16string(c.level) + u"\"");
    links_->IsRelFile = true;
  }
}

TEST_F(MaskLevelKeyTest, TheMaskOrdersEntriesOfOneRecordAsASignedInt16) {
  // Main ids 10, 20 are main records 2 and 3; masks after them.
  const std::tuple<int32_t, int16_t> cases[] = {{20, 1}, {10, 32767}, {20, -1}, {10, -32768}, {20, 0}};
  std::vector<std::unique_ptr<TVazLongIndexInfo>> entries;
  for (size_t i = 0; i < std::size(cases); ++i)
    entries.push_back(MaskEntry(std::get<0>(cases[i]), 5, std::get<1>(cases[i]), static_cast<int32_t>(i + 1)));
  std::vector<int32_t> order;
  for (const auto& e : entries) order.push_back(e->DateiVerweis);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    bool unique = true;
    return links_->IndexLess(entries[a - 1].get(), entries[b - 1].get(), unique, TStrCmpOptions{}, def_);
  });
  EXPECT_EQ(order, (std::vector<int32_t>{4, 2, 3, 5, 1}));
  EXPECT_EQ(links_->FindSortKeyDiff(entries[0]->Key, entries[2]->Key, def_), 2);
  EXPECT_EQ(links_->FindSortKeyDiff(entries[0]->Key, entries[1]->Key, def_), 1);
  EXPECT_TRUE(links_->IsSameIndexKey(entries[0]->Key, MaskEntry(20, 5, 1)->Key, def_));
}

TEST_F(MaskLevelKeyTest, TextsBoundsAndRecordsPassOverTheMask) {
  auto parsed = std::make_unique<TVazLongIndexInfo>();
  ASSERT_EQ(links_->StringToIndex(def_, u"5,3,-2", 1, u',', *parsed), 0);
  auto built = MaskEntry(20, 5, -2);
  EXPECT_EQ(std::memcmp(parsed->Key, built->Key, 10), 0);

  // Word 5 and main record 3 as a range take every mask of that record.
  auto lower = std::make_unique<TVazLongIndexInfo>();
  auto upper = std::make_unique<TVazLongIndexInfo>();
  ASSERT_EQ(links_->StringToIndex(def_, u"5,3", kLowerBoundRecordNo, u',', *lower), 0);
  ASSERT_EQ(links_->StringToIndex(def_, u"5,3", kUpperBoundRecordNo, u',', *upper), 0);
  for (const auto& [main_id, mask, outside] : std::vector<std::tuple<int32_t, int16_t, int16_t>>{
           {20, INT16_MIN, 0}, {20, 0, 0}, {20, INT16_MAX, 0}, {10, 0, 1}, {30, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << main_id << "/" << mask);
    EXPECT_EQ(links_->TestFilterRange(def_, lower.get(), upper.get(), *MaskEntry(main_id, 5, mask), TStrCmpOptions{}),
              outside);
  }

  struct Case {
    int32_t level_count;
    bool upper;
    int32_t level2;
    int16_t mask;
  };
  for (const Case& c : {Case{1, true, INT32_MAX, INT16_MAX}, Case{2, false, 3, INT16_MIN},
                        Case{2, true, 3, INT16_MAX}, Case{3, true, 3, 7}}) {
    SCOPED_TRACE(testing::Message() << c.level_count << (c.upper ? " upper" : " lower"));
    auto bound = MaskEntry(20, 5, 7, 77);
    links_->CompleteIndexInfo(def_, *bound, c.level_count, c.upper);
    EXPECT_EQ(bound->DateiVerweis, 77);
    EXPECT_EQ(Part(*bound, 1), 5);
    EXPECT_EQ(Part(*bound, 2), c.level2);
    EXPECT_EQ(Mask(*bound), c.mask);
  }

  // Writing back, the link text and values read from the key are those of
  // the index without the mask.
  std::vector<uint8_t> copy(rec_.size());
  links_->InitRecord(copy.data(), false);
  TvwMemory::WriteInt32(copy.data(), 0, 77);
  links_->WriteIndexInfo(def_, *built, copy.data());
  EXPECT_EQ(TvwMemory::ReadInt32(copy.data(), 0), 77);
  EXPECT_EQ(TvwMemory::ReadInt32(copy.data(), 4), 5);
  std::u16string with_mask;
  std::u16string without;
  links_->IndString(copy.data(), def_, with_mask);
  links_->IndString(copy.data(), *plain_, without);
  EXPECT_EQ(with_mask, without);
  const TVazDataType* int64 = TVazDataType::GetDataType(ctInt64, true, 6);
  TVazDataValue value{};
  EXPECT_FALSE(links_->GetValueFromIndex(def_, *built, kMaskLevelFieldNo, int64, value));
  ASSERT_TRUE(links_->GetValueFromIndex(def_, *built, 2, int64, value));
  EXPECT_EQ(int64->GetInteger(value), 5);
}

}  // namespace
}  // namespace vaz
