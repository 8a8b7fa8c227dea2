// Index files of a relation: building in batches through the sorter,
// locating a record by its key, and opening with the rebuild of an
// automatic index.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/storage/indexed_relation_fixture.h"

namespace vaz {
namespace {

using testing_support::MakeColumn;
using testing_support::ShuffledNames;
using testing_support::TIndexedRelation;
using IndexBuildTest = testing_support::IndexedRelationTest;

// The expected order comes from the records themselves: a loop over the live record numbers
// collects name and number, and a sort puts the pairs in order. Walking the built index must give
// the same list, so an entry lost, doubled or misplaced at a batch border shows up as a
// difference.
TEST_F(IndexBuildTest, ABuildInThreeBatchesHoldsEveryLiveRecordOnceInKeyOrder) {
  // Dense record numbers, and every second record number live only: the next
  // batch must go on after the last record read, not after the number of
  // entries handed out. Each name is held by four records, so that runs of
  // equal keys cross the batch borders.
  for (const bool gaps : {false, true}) {
    SCOPED_TRACE(gaps ? "gaps" : "dense");
    const int32_t total = 50000;
    // The second argument is a quarter of the first, 12500 names for 50000 records, which is what
    // gives four records to a name.
    MakeRelation(gaps, ShuffledNames(total, total / 4));
    TVazIndexFile* f = AddIndex(0, tikUser, gaps ? u"Gaps.vazi" : u"Dense.vazi");
    const int32_t live = gaps ? total / 2 : total;
    // With 50000 live records the limit is worth 16667 entries, so the batches take 16667, 16667
    // and 16666. With gaps 25000 are live, the limit is worth 8334 and the batches take 8334, 8334
    // and 8332. Without the + 1 the rounding down of live / 3 would leave a few entries over for a
    // fourth batch.
    const int32_t key_bytes = KeyBytes(f);
    ASSERT_GT(key_bytes, 0);
    // A batch stops once its key bytes reach the limit: three batches.
    relation_->SetIndexBuildBatchLimit(key_bytes * (live / 3 + 1));

    ASSERT_EQ(relation_->ErzeugeIndexFile(0, total, nullptr, false), 0);
    // A build leaves the file closed, so CheckIndexOpen has to open it before anything can be
    // walked or located.
    EXPECT_FALSE(f->IsOpen);
    ASSERT_TRUE(relation_->CheckIndexOpen(0, true));

    const auto walked = Walk(f);
    std::vector<std::pair<std::u16string, int32_t>> expected;
    // Only live record numbers come out of this pair of calls, and a result of 0 or less ends the
    // loop. With gaps the numbers are therefore not consecutive, and counting up from 1 would not
    // do.
    for (int32_t rec_no = relation_->GetFirstRecordNo(); rec_no > 0; rec_no = relation_->GetNextRecordNo(rec_no)) {
      std::vector<uint8_t> rec(static_cast<size_t>(relation_->RecordSize()));
      ASSERT_EQ(relation_->ReadRecord(rec_no, rec.data()), 0);
      std::u16string name;
      relation_->GetWideString(rec.data(), 1, name);
      expected.emplace_back(name, rec_no);
    }
    // Pairs compare by name first and by record number second, which is the order the index
    // promises for equal keys. Names are compared here by code unit, so the test names must be
    // ones for which that agrees with the index order.
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected.size(), static_cast<size_t>(live));
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(f->ItemCount(), live);

    // A duplicated key leads to the lowest live record number holding it.
    std::vector<uint8_t> rec(static_cast<size_t>(relation_->RecordSize()));
    for (size_t at : {size_t{0}, expected.size() / 2, expected.size() - 1}) {
      // Record number 0 is below every live one, so the search lands on the first pair of the run
      // that holds this name, even when expected[at] is in its middle or at its end.
      auto first = std::lower_bound(expected.begin(), expected.end(), std::make_pair(expected[at].first, 0));
      // These two checks make sure that the run has at least two entries. With a single one the
      // lookup below would say nothing about which duplicate is chosen.
      ASSERT_NE(std::next(first), expected.end());
      ASSERT_EQ(std::next(first)->first, first->first);
      SCOPED_TRACE(Utf16ToUtf8(first->first));
      relation_->InitRecord(rec.data(), false);
      relation_->SetWideString(rec.data(), 1, first->first, false);
      EXPECT_EQ(relation_->LocateRecord(rec.data(), 0), first->second);
    }
    f->Close(false);
  }
}

// The build's sort gives the order of the general comparison for texts
// whose order the collation decides (case, accents, "^", "ss"), ascending
// and descending, in one batch and in several, for wide and ANSI texts
// (whose first characters the sort keeps beside each entry: texts alike in
// them, one the start of another, and nulls).
TEST_F(IndexBuildTest, ABuiltIndexHasTheOrderOfTheGeneralComparison) {
  // There are 29 words, and the loop below steps through them by 7. As 7 and 29 have no common
  // factor, the steps reach every word before one repeats. The last entry is built by count
  // because a literal holding only a zero character would convert to an empty string.
  const std::vector<std::u16string> words = {
      u"", u"a", u"A", u"ab", u"\u00e9", u"e", u"^a", u" a", u"\u00df", u"ss", u"Term\u00e9k 10", u"Termek 9",
      u"K10", u"k1", u"abcdefgh", u"abcdefghI", u"abcdefgh\u00e9", u"abcdefgh^", u"abcdefghijklmnop",
      u"abcdefghijklmnopq", u"abcdefghijklmnopr", u"abcdefghijklmnopQ", u"ABCDEFGHIJKLMNOPq", u"abcdefghijklmno",
      u"abcdefghijklmnoP", u"Abcdefghijklmnop", u"abcdefghijklmno\u00e9x", u"ss\u00e9", std::u16string(1, 0)};
  struct Case {
    const char16_t* spec;
    bool batches;
    bool ansi;
    // Every second record number live only: equal texts still go by
    // record number.
    bool gaps = false;
  };
  for (const Case& c : {Case{u"Name", false, false}, Case{u"-Name", false, false}, Case{u"Name", true, false},
                        Case{u"Name", false, true}, Case{u"-Name", false, true}, Case{u"Name", true, true},
                        Case{u"Name", false, true, true}, Case{u"-Name", true, true, true}}) {
    SCOPED_TRACE(Utf16ToUtf8(c.spec) + (c.ansi ? " ansi" : " wide") + (c.gaps ? " gaps" : ""));
    // The null stands among the ANSI texts only (a wide text of one 0
    // character would be a prefix key).
    std::vector<std::u16string> names;
    // Indexes run 0, 7, 14, 21, 28, 6 and so on, so neighbouring records hold unlike words and 600
    // records give each word 20 or 21 times. For wide texts the 21 nulls are left out and 579
    // names remain.
    for (int32_t i = 0; i < 600; ++i) {
      const std::u16string& word = words[static_cast<size_t>(i * 7) % words.size()];
      if (c.ansi || word != std::u16string(1, 0)) names.push_back(word);
    }
    MakeRelation(c.gaps, names, {}, c.ansi);
    TVazIndexFile* f = AddIndex(0, tikUser, u"Order.vazi", c.spec);
    // A limit worth 100 entries cuts 579 wide names into six batches, 600 ANSI names into six, and
    // the 300 live ones of the case with gaps into three.
    if (c.batches) relation_->SetIndexBuildBatchLimit(KeyBytes(f) * 100);
    // The expected order is taken before the index is built, so it cannot depend on what the build
    // writes.
    const std::vector<int32_t> expected = GeneralOrder(f);
    // The size is checked first, since two empty lists would compare equal later and hide a
    // relation that was not filled.
    ASSERT_EQ(expected.size(), c.gaps ? names.size() / 2 : names.size());
    ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false), 0);
    ASSERT_TRUE(relation_->CheckIndexOpen(0, true));
    // Record numbers are compared, not names, so two texts that the collation holds to be equal
    // still have to come in record order.
    EXPECT_EQ(WalkRecordNos(f), expected);
    f->Close(false);
  }
}

// An index of one whole number: the build gives the order of the general
// comparison for negative numbers, the extremes, nulls and equal numbers
// (by record number), ascending and descending, 4 and 2 bytes wide, in one
// batch and in several, over dense record numbers and with gaps.
TEST_F(IndexBuildTest, AnIndexOfOneWholeNumberHasTheOrderOfTheGeneralComparison) {
  // The marker lies outside the 32-bit range, so it cannot be mistaken for INT32_MIN, which is
  // among the values as an ordinary number.
  constexpr int64_t kNull = INT64_MIN;
  // Twenty places, stepped through by 7, are each used 30 times over 600 records. The values 7 and
  // 0 and the null stand twice, so each of them is held by 60 records and the order among equals
  // by record number is put to the test.
  const std::vector<int64_t> values = {7,  -1,    0, kNull, INT32_MAX, INT32_MIN, 255,   256, -256, 65536,
                                       -7, 32767, 1, -32768, 7,        kNull,     -65537, 12,  0,    1 << 24};
  struct Case {
    const char16_t* spec;
    bool batches;
    bool gaps;
  };
  for (const Case& c : {Case{u"N", false, false}, Case{u"-N", false, false}, Case{u"S", false, false},
                        Case{u"-S", false, true}, Case{u"N", true, false}, Case{u"N", false, true},
                        Case{u"-N", true, true}}) {
    SCOPED_TRACE(Utf16ToUtf8(c.spec) + (c.batches ? " batches" : "") + (c.gaps ? " gaps" : ""));
    // Each case gets a relation of its own with two number columns. Since it replaces the one in
    // the fixture, it must also be given the file system for its index files before an index is
    // added.
    relation_ = std::make_unique<TIndexedRelation>(&services_, c.gaps);
    relation_->index_fs_ = &fs_;
    relation_->AddColumn(MakeColumn(u"N", TVazDataType::GetDataType(ctLongInt, true, 6), true));
    relation_->AddColumn(MakeColumn(u"S", TVazDataType::GetDataType(ctInt16, true, 6), true));
    ASSERT_EQ(relation_->Open(false), 0);
    // The buffer is sized after Open and used again for each record, so InitRecord has to clear it
    // before the columns are set.
    std::vector<uint8_t> rec(static_cast<size_t>(relation_->RecordSize()));
    for (int32_t i = 0; i < 600; ++i) {
      const int64_t v = values[static_cast<size_t>(i * 7) % values.size()];
      relation_->InitRecord(rec.data(), false);
      relation_->SetInt32(rec.data(), 1, static_cast<int32_t>(v), v == kNull);
      // The narrowing keeps the low 16 bits, so more numbers become equal in the short column:
      // 65536, 1 << 24 and INT32_MIN turn into 0, and INT32_MAX and -65537 turn into -1. A null is
      // marked by the flag, whatever number goes with it.
      relation_->SetInt16(rec.data(), 2, static_cast<int16_t>(v), v == kNull);
      ASSERT_GT(relation_->AppendRecord(rec.data(), nullptr), 0);
    }
    TVazIndexFile* f = AddIndex(0, tikUser, u"Number.vazi", c.spec);
    // At 100 entries a batch, 600 records take six batches and the 300 live ones of the case with
    // gaps take three.
    if (c.batches) relation_->SetIndexBuildBatchLimit(KeyBytes(f) * 100);
    const std::vector<int32_t> expected = GeneralOrder(f);
    ASSERT_EQ(expected.size(), c.gaps ? 300u : 600u);
    ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false), 0);
    ASSERT_TRUE(relation_->CheckIndexOpen(0, true));
    EXPECT_EQ(WalkRecordNos(f), expected);
    f->Close(false);
  }
}

// With no record there is no entry to sort, yet the build must still succeed and leave a file that
// can be opened. A walk over it ends at once.
TEST_F(IndexBuildTest, AnEmptyRelationBuildsAnEmptyIndexThatOpensOnNextUse) {
  MakeRelation(false, {});
  TVazIndexFile* f = AddIndex(0, tikUser, u"Empty.vazi");
  ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false), 0);
  EXPECT_FALSE(f->IsOpen);
  ASSERT_TRUE(relation_->CheckIndexOpen(0, true));
  EXPECT_TRUE(Walk(f).empty());
  f->Close(false);
}

TEST_F(IndexBuildTest, LocateRecordGivesTheLowestRecordNumberOfAKey) {
  // Record numbers start at 1, so b is held by records 1, 5 and 7, and each other name by one
  // record.
  MakeRelation(false, {u"b", u"x", u"a", u"c", u"b", u"d", u"b"});
  TVazIndexFile* f = AddIndex(0, tikUser, u"Locate.vazi");
  ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false), 0);
  ASSERT_TRUE(relation_->CheckIndexOpen(0, true));
  struct Case {
    const char16_t* name;
    int32_t rec_no;
  };
  // The last three names are held by no record and give 0: "bb" falls between b and c, "0" before
  // the first key and "z" after the last. An exact key is needed; the next greater one is not an
  // answer.
  const Case cases[] = {{u"b", 1}, {u"a", 3}, {u"d", 6}, {u"x", 2}, {u"bb", 0}, {u"0", 0}, {u"z", 0}};
  std::vector<uint8_t> rec(static_cast<size_t>(relation_->RecordSize()));
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    relation_->InitRecord(rec.data(), false);
    relation_->SetWideString(rec.data(), 1, c.name, false);
    EXPECT_EQ(relation_->LocateRecord(rec.data(), 0), c.rec_no);
  }
  f->Close(false);
  // An index that is closed or missing is searched by nobody.
  for (const TVazIndexNo index_no : {TVazIndexNo{0}, TVazIndexNo{5}}) {
    services_.ClearLastError();
    // The index at 0 was closed just above and there is none at 5. Both give -9999, which differs
    // from the 0 of a key that is not held, and LocateRecord does not open a closed index by
    // itself.
    EXPECT_EQ(relation_->LocateRecord(rec.data(), index_no), -9999);
  }
}

TEST_F(IndexBuildTest, AMissingAutomaticIndexIsRebuiltAndAMissingUserIndexIsNot) {
  MakeRelation(false, {u"b", u"a", u"c"});
  TVazIndexFile* automatic = AddIndex(0, tikAdl, u"Auto.vazi");
  // Adding an index here only registers it with the relation. No file exists yet for either of the
  // two, so each opening below meets a missing file.
  TVazIndexFile* user = AddIndex(1, tikUser, u"User.vazi");

  // Opening succeeds although there was no file: for an index of this kind the entries are made
  // from the records, and the file is then left open.
  EXPECT_EQ(relation_->OpenIndexFile(0), 0);
  ASSERT_TRUE(automatic->IsOpen);
  EXPECT_FALSE(automatic->IsLost);
  EXPECT_EQ(Walk(automatic),
            (std::vector<std::pair<std::u16string, int32_t>>{{u"a", 2}, {u"b", 1}, {u"c", 3}}));
  automatic->Close(false);

  // A user index is reported as missing with -37 instead. The failed opening must not leave a file
  // behind, as a later opening could take that for a real, empty index.
  EXPECT_EQ(relation_->OpenIndexFile(1), -37);
  EXPECT_FALSE(user->IsOpen);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("User.vazi")));
  EXPECT_FALSE(relation_->CheckIndexOpen(1, true));
}

TEST_F(IndexBuildTest, SteppingBothWaysFollowsKeyOrderWithEqualKeysByRecordNumber) {
  const int32_t total = 3000;
  // 97 names for 3000 records make runs of about 31 equal keys, so most steps stay inside a run
  // and are decided by record number alone.
  MakeRelation(false, ShuffledNames(total, 97));
  AddIndex(0, tikUser, u"Steps.vazi");
  ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false), 0);

  std::vector<std::pair<std::u16string, int32_t>> expected;
  std::vector<uint8_t> rec(static_cast<size_t>(relation_->RecordSize()));
  for (int32_t rec_no = 1; rec_no <= total; ++rec_no) {
    ASSERT_EQ(relation_->ReadRecord(rec_no, rec.data()), 0);
    std::u16string name;
    relation_->GetWideString(rec.data(), 1, name);
    expected.emplace_back(name, rec_no);
  }
  std::sort(expected.begin(), expected.end());

  // The lambda shares the buffer rec with the loop above, which is done with it by now. It uses
  // EXPECT because an ASSERT returns without a value and cannot stand in a function that returns
  // one.
  auto name_of = [&](int32_t rec_no) {
    std::u16string name;
    EXPECT_EQ(relation_->ReadRecord(rec_no, rec.data()), 0);
    relation_->GetWideString(rec.data(), 1, name);
    return name;
  };
  // The file is closed after the build: the first step opens it.
  auto value = std::make_unique<TVazLongIndexInfo>();
  std::vector<std::pair<std::u16string, int32_t>> forwards;
  // A step gives 0 for an entry and 1 past the end. The value filled by one step goes into the
  // next, and its DateiVerweis holds the record number of the entry.
  int16_t r = relation_->FindFirstIndexInfo(0, *value);
  for (; r == 0; r = relation_->FindNextIndexInfo(0, *value))
    forwards.emplace_back(name_of(value->DateiVerweis), value->DateiVerweis);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(forwards, expected);

  std::vector<std::pair<std::u16string, int32_t>> backwards;
  r = relation_->FindLastIndexInfo(0, *value);
  for (; r == 0; r = relation_->FindPrevIndexInfo(0, *value))
    backwards.emplace_back(name_of(value->DateiVerweis), value->DateiVerweis);
  EXPECT_EQ(r, 1);
  // Once reversed, the backward walk must equal the forward one, also within runs of equal keys:
  // stepping back goes from the higher record number to the lower.
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, expected);

  // Turning round in the middle of a run of equal keys.
  ASSERT_EQ(relation_->FindFirstIndexInfo(0, *value), 0);
  // From the first entry, which is expected[0], 40 steps lead to expected[40]; one step back must
  // then give expected[39] and not the start of the run.
  for (int32_t i = 0; i < 40; ++i) ASSERT_EQ(relation_->FindNextIndexInfo(0, *value), 0);
  EXPECT_EQ(value->DateiVerweis, expected[40].second);
  ASSERT_EQ(relation_->FindPrevIndexInfo(0, *value), 0);
  EXPECT_EQ(value->DateiVerweis, expected[39].second);
  relation_->GetIndexFile(0)->Close(false);
}

TEST_F(IndexBuildTest, SteppingAnEmptyIndexGivesTheEndResultAndALostIndexGivesError95) {
  MakeRelation(false, {});
  TVazIndexFile* f = AddIndex(0, tikUser, u"None.vazi");
  ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false), 0);
  auto value = std::make_unique<TVazLongIndexInfo>();
  // The end result 1 comes from the very first call. It is not an error, and neither direction
  // finds anything in an index without entries.
  EXPECT_EQ(relation_->FindFirstIndexInfo(0, *value), 1);
  EXPECT_EQ(relation_->FindLastIndexInfo(0, *value), 1);
  f->Close(false);

  // A user index without a file cannot be opened; stepping reports it as
  // corrupt under its name, in every direction.
  AddIndex(1, tikUser, u"Missing.vazi");
  using Step = int16_t (TVazRelation::*)(TVazIndexNo, TVazLongIndexInfo&);
  // All four steps are called through one member pointer type. The next and previous steps come
  // without a first one before them, so the state of the index has to be reported before a
  // position matters.
  for (Step step : {&TVazRelation::FindFirstIndexInfo, &TVazRelation::FindNextIndexInfo,
                    &TVazRelation::FindLastIndexInfo, &TVazRelation::FindPrevIndexInfo}) {
    services_.ClearLastError();
    // The result is the message number with its sign turned, -95 for message 95. The last error is
    // cleared before each step so that an earlier step cannot supply it.
    EXPECT_EQ(((*relation_).*step)(1, *value), -95);
    EXPECT_EQ(services_.LastErrorCode(), 95);
    EXPECT_NE(services_.LastErrorMsg().find(u"ByName"), std::u16string::npos);
  }
}

TEST_F(IndexBuildTest, FindSortInfoTellsAnExactKeyFromTheNextOneAndTheEnd) {
  MakeRelation(false, {u"m", u"c", u"t", u"c", u"m"});
  AddIndex(0, tikUser, u"Sort.vazi");
  ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false), 0);
  // The work entry opens the index.
  ASSERT_NE(relation_->GetIndexWorkInfo(0, 0), nullptr);
  const TVazSortDef& def = *relation_->GetIndexFile(0)->IndexDef();
  struct Case {
    const char16_t* name;
    int16_t result;
    int32_t found_rec_no;
  };
  // Result 3 means that the key itself is held, 1 that the next greater key was found, and 0 that
  // none follows. Here c is held by records 2 and 4, m by 1 and 5, t by 3. So "d" gives 1 with
  // record 1, the first m, and "u" gives 0.
  const Case cases[] = {{u"c", 3, 2}, {u"m", 3, 1}, {u"a", 1, 2}, {u"d", 1, 1},
                        {u"n", 1, 3}, {u"t", 3, 3}, {u"u", 0, 0}};
  std::vector<uint8_t> rec(static_cast<size_t>(relation_->RecordSize()));
  auto search = std::make_unique<TVazLongIndexInfo>();
  auto found = std::make_unique<TVazLongIndexInfo>();
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    relation_->InitRecord(rec.data(), false);
    relation_->SetWideString(rec.data(), 1, c.name, false);
    ASSERT_GE(relation_->CalcIndexInfo(rec.data(), def, 1, *search), 0);
    // The search entry carries a record number besides its key. With 1, the lowest there is, the
    // search meets the first record of a run: "c" gives record 2, and still counts as exact
    // although record 1 holds another name.
    search->DateiVerweis = 1;
    EXPECT_EQ(relation_->FindSortInfo(0, *search, *found), c.result);
    // Past the end there is no entry to compare, so the found value is looked at only for results
    // 1 and 3.
    if (c.result != 0) {
      EXPECT_EQ(found->DateiVerweis, c.found_rec_no);
    }
  }

  services_.ClearLastError();
  // An index number that is not in use gives -6 and records a message that names the index by its
  // number.
  EXPECT_EQ(relation_->FindSortInfo(100, *search, *found), -6);
  EXPECT_EQ(services_.LastErrorCode(), 6);
  EXPECT_EQ(services_.LastErrorMsg(), u"No suitable index found for \"Index#100\"");
  relation_->GetIndexFile(0)->Close(false);
}

TEST_F(IndexBuildTest, RecordIdsLeadToTheirRecordsThroughTheIdIndex) {
  // The ids are out of step with the record numbers, 30, 10, 20 and 40 for records 1 to 4, so an
  // id taken for a record number would be noticed.
  MakeRelation(false, {u"b", u"a", u"c", u"d"}, {30, 10, 20, 40});
  AddIndex(0, tikUser, u"Ids.vazi", u"Id");
  relation_->SetIdIndexes(0, 0);
  ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false), 0);
  ASSERT_NE(relation_->GetIndexWorkInfo(0, 0), nullptr);

  struct IdCase {
    int32_t record_id;
    int32_t rec_no;
  };
  // The last four ids are held by no record: 15 lies between two ids, 99 above them all, and 0 and
  // -10 below. Each gives 0, never the nearest record.
  for (const IdCase& c : std::vector<IdCase>{{10, 2}, {20, 3}, {30, 1}, {40, 4}, {15, 0}, {99, 0}, {0, 0}, {-10, 0}}) {
    SCOPED_TRACE(c.record_id);
    EXPECT_EQ(relation_->FindRecordId(c.record_id), c.rec_no);
  }
  // ReadRecordId goes the other way, from a record number to the id stored in that record.
  EXPECT_EQ(relation_->ReadRecordId(1), 30);
  EXPECT_EQ(relation_->ReadRecordId(4), 40);

  struct TextCase {
    const char16_t* text;
    int16_t match_kind;
    int32_t record_id;
  };
  // Below the smallest id: the first record in id order.
  const TextCase texts[] = {{u"20", 2, 20}, {u"5", 1, 10}, {u"21", 1, 30}, {u"40", 2, 40}, {u"41", 0, 0}};
  for (const TextCase& c : texts) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    // The start value of -1 is none of the three kinds, so a call that leaves the variable
    // unwritten is noticed.
    int16_t match_kind = -1;
    EXPECT_EQ(relation_->FindIdInfo(c.text, match_kind), c.record_id);
    EXPECT_EQ(match_kind, c.match_kind);
  }

  // Without an id index nothing is found, whatever the AutoInc index is.
  relation_->SetIdIndexes(-1, 0);
  // The two searches differ without an id index: FindRecordId gives a plain 0, while FindIdInfo
  // gives -64, records message 64 and sets the match kind to 0.
  EXPECT_EQ(relation_->FindRecordId(10), 0);
  services_.ClearLastError();
  int16_t match_kind = -1;
  EXPECT_EQ(relation_->FindIdInfo(u"10", match_kind), -64);
  EXPECT_EQ(match_kind, 0);
  EXPECT_EQ(services_.LastErrorCode(), 64);
  relation_->GetIndexFile(0)->Close(false);
}

TEST_F(IndexBuildTest, ReadRecordIdWithoutAnIdColumnIsRefusedUnrecorded) {
  MakeRelation(false, {u"a"});
  services_.ClearLastError();
  EXPECT_EQ(relation_->ReadRecordId(1), -64);
  // The result is the same -64 that FindIdInfo gives without an id index, but here no message is
  // recorded.
  EXPECT_EQ(services_.LastErrorCode(), 0);
}

// Answers CanRemoveIndex with `allow`, and counts the questions.
class TIndexGuard : public IRelationListener {
 public:
  explicit TIndexGuard(bool allow) : allow_(allow) {}
  std::u16string GetTag() override { return u"guard"; }
  void RecordDeleted(int32_t, int32_t) override {}
  void RecordChanged(int32_t) override {}
  void RelationChanged() override {}
  void RelationEmptied() override {}
  // The answer is only ever turned to false, never back to true, so a refusal already given by
  // another listener stands.
  void CanRemoveIndex(TVazIndexNo, bool& allowed) override {
    ++asked;
    if (!allow_) allowed = false;
  }
  void IndexRemoved(TVazIndexNo) override {}
  bool IsEditing(int32_t) override { return false; }
  int32_t asked = 0;

 private:
  bool allow_;
};

TEST_F(IndexBuildTest, AnIndexCreatedFromASpecificationFindsEveryRecord) {
  const std::vector<std::u16string> names = {u"m", u"c", u"x", u"c", u"a", u"q", u"m"};
  MakeRelation(false, names);
  AddIndex(0, tikUser, u"Taken.vazi");
  ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false), 0);

  const int16_t index_no = relation_->CreateIndex(u"ByName2", u"Name", false, 0, nullptr);
  // Slot 0 is taken by the first index, so the new one gets number 1. A negative result would be
  // an error.
  ASSERT_EQ(index_no, 1);
  TVazIndexFile* f = relation_->GetIndexFile(1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name(), u"ByName2");
  // The file takes its name from the index, with the extension added.
  EXPECT_TRUE(std::filesystem::exists(dir_.File("ByName2.vazi")));
  ASSERT_TRUE(relation_->CheckIndexOpen(1, true));
  EXPECT_EQ(f->ItemCount(), static_cast<int32_t>(names.size()));
  ASSERT_NE(f->IndexDef(), nullptr);
  // The definition made from the text is turned back into text, which shows that the column and
  // the ascending order were read as they were written.
  EXPECT_EQ(f->IndexDef()->CalcSpecification(*relation_->ColumnDefs(), true, false, 0, false), u"Name");

  std::vector<uint8_t> rec(static_cast<size_t>(relation_->RecordSize()));
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(Utf16ToUtf8(names[i]));
    // The position of the first equal name, counted from 0, plus 1 is the lowest record number
    // holding it. The second c, at position 3, therefore leads to record 2, and the last m to
    // record 1.
    const auto first = std::find(names.begin(), names.end(), names[i]) - names.begin();
    relation_->InitRecord(rec.data(), false);
    relation_->SetWideString(rec.data(), 1, names[i], false);
    EXPECT_EQ(relation_->LocateRecord(rec.data(), 1), first + 1);
  }
  auto walked = Walk(f);
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
  EXPECT_EQ(walked.size(), names.size());
  f->Close(false);
}

TEST_F(IndexBuildTest, ASpecificationThatCannotBeReadCreatesNoIndex) {
  MakeRelation(false, {u"a"});
  // One names an unknown column, one ends after a comma, and one has an open bracket and a missing
  // operand.
  for (const char16_t* spec : {u"NoSuchColumn", u"Name,", u"(Name +"}) {
    SCOPED_TRACE(Utf16ToUtf8(spec));
    EXPECT_LT(relation_->CreateIndex(u"Bad", spec, false, 0, nullptr), 0);
  }
  // The counter shows that reading fails before a new index is asked for, so there is nothing to
  // take back afterwards.
  EXPECT_EQ(relation_->new_index_calls_, 0);
  EXPECT_TRUE(relation_->files_.empty());
}

TEST_F(IndexBuildTest, AnIndexOfTooManyLevelsIsRefusedBeforeItIsMade) {
  MakeRelation(false, {u"a"});
  std::u16string spec = u"Name";
  // The text starts with one name and the loop adds as many as the maximum, so there is exactly
  // one level too many. For a maximum of 3 it would add three and make four.
  for (int32_t i = 1; i < relation_->GetMaxIndLevelCount() + 1; ++i) spec += u", Name";
  services_.ClearLastError();
  EXPECT_EQ(relation_->CreateIndex(u"Many", spec, false, 0, nullptr), -61);
  EXPECT_EQ(services_.LastErrorCode(), 61);
  EXPECT_EQ(relation_->new_index_calls_, 0);
}

TEST_F(IndexBuildTest, WhoMayRemoveAnIndex) {
  struct Case {
    TVazIndexKind kind;
    uint16_t rights;
    int16_t expected;
  };
  // The bit 0x0008 decides for a user index: 0xFFF7 has every other bit set and is still refused.
  // A temporary index needs no right, and an automatic or constraint index is refused even with
  // 0x0008 set.
  const Case cases[] = {
      {tikTemporary, 0, 0},       {tikTemporary, 0x0008, 0}, {tikUser, 0, -34},
      {tikUser, 0x0008, 0},       {tikUser, 0xFFF7, -34},    {tikAdl, 0x0008, -34},
      {tikConstraint, 0xFFFF, -34},
  };
  MakeRelation(false, {u"a"});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int{c.kind} << " rights " << c.rights);
    relation_->files_.clear();
    const std::u16string name = c.kind == tikTemporary ? relation_->TempIndexName(3) : u"ByName";
    AddNamedIndex(0, c.kind, name, u"Rights.vazi");
    relation_->SetRights(c.rights);
    EXPECT_EQ(relation_->CanDeleteIndex(0), c.expected);
    // Being removable is a narrower question than being deletable. A user index with the right bit
    // may be deleted on request, yet it does not count as removable.
    EXPECT_EQ(relation_->IsRemovableIndex(0), c.kind == tikTemporary);
  }
}

TEST_F(IndexBuildTest, AListenerRefusingKeepsTheIndex) {
  MakeRelation(false, {u"b", u"a"});
  TVazIndexFile* temp = AddNamedIndex(0, tikTemporary, relation_->TempIndexName(1), u"Temp.vazi");
  ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false), 0);
  TIndexGuard allowing(true);
  TIndexGuard refusing(false);
  // The listener that allows is added first and the one that refuses second, so the yes of the
  // first must not settle the matter.
  relation_->AddAccessor(&allowing);
  relation_->AddAccessor(&refusing);
  relation_->SetRights(0x0008);

  // Neither the kind nor the rights stand against deletion here, so -116 can only come from the
  // refusing listener. The cleanup has to respect the same refusal and keep the index, its file
  // and its slot.
  EXPECT_EQ(relation_->CanDeleteIndex(0), -116);
  EXPECT_FALSE(relation_->IsRemovableIndex(0));
  EXPECT_FALSE(relation_->RemoveTemporaryIndexes());
  EXPECT_EQ(relation_->GetIndexFile(0), temp);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("Temp.vazi")));
  EXPECT_TRUE(relation_->removed_.empty());
  EXPECT_GT(refusing.asked, 0);

  // A closed relation asks nobody.
  const int32_t asked = refusing.asked;
  ASSERT_EQ(relation_->Close(), 0);
  EXPECT_EQ(relation_->CanDeleteIndex(0), 0);
  EXPECT_EQ(refusing.asked, asked);
  // The listeners live in this function while the relation belongs to the fixture and outlives
  // them, so they must be taken off before they go out of scope.
  relation_->RemoveAccessor(&allowing);
  relation_->RemoveAccessor(&refusing);
}

TEST_F(IndexBuildTest, TemporaryAndLostAutomaticIndexesGoUserIndexesStay) {
  MakeRelation(false, {u"b", u"a", u"c"});
  struct Slot {
    TVazIndexNo no;
    TVazIndexKind kind;
    std::u16string name;
    std::u16string file;
    bool lost;
    bool goes;
  };
  // The automatic index at 2 is intact and stays, while the constraint index at 3 is marked lost
  // and goes. The kind alone does not decide for these; the mark does.
  const std::vector<Slot> slots = {
      {0, tikUser, u"ByName", u"User.vazi", false, false},
      {1, tikTemporary, relation_->TempIndexName(1), u"Temp1.vazi", false, true},
      {2, tikAdl, u"sys_Id", u"Auto.vazi", false, false},
      {3, tikConstraint, u"sys_Key", u"Lost.vazi", true, true},
      {4, tikTemporary, relation_->TempIndexName(2), u"Temp2.vazi", false, true},
  };
  for (const Slot& s : slots) {
    AddNamedIndex(s.no, s.kind, s.name, s.file);
    ASSERT_EQ(relation_->ErzeugeIndexFile(s.no, 0, nullptr, false), 0);
    ASSERT_TRUE(relation_->CheckIndexOpen(s.no, true));
    // The mark is set by hand on an index that was just built and opened, so the cleanup goes by
    // the mark and not by the state of the file.
    relation_->GetIndexFile(s.no)->IsLost = s.lost;
  }
  // No rights are granted, and the cleanup below still works: it does not depend on the right that
  // deleting a user index needs.
  relation_->SetRights(0);

  // Without exclusive access nothing goes.
  relation_->exclusive_result_ = -21;
  EXPECT_FALSE(relation_->RemoveTemporaryIndexes());
  EXPECT_EQ(relation_->files_.size(), slots.size());
  EXPECT_TRUE(relation_->removed_.empty());
  relation_->exclusive_result_ = 0;

  EXPECT_TRUE(relation_->RemoveTemporaryIndexes());
  for (const Slot& s : slots) {
    SCOPED_TRACE(Utf16ToUtf8(s.name));
    // The indexes that stay must still be found under their old numbers, 0 and 2; removing their
    // neighbours does not renumber them.
    EXPECT_EQ(relation_->GetIndexFile(s.no) == nullptr, s.goes);
    EXPECT_EQ(std::filesystem::exists(dir_.File(Utf16ToUtf8(s.file))), !s.goes);
  }
  // Removal goes from the highest number down.
  EXPECT_EQ(relation_->removed_, (std::vector<TVazIndexNo>{4, 3, 1}));
  // Nothing left to remove.
  EXPECT_FALSE(relation_->RemoveTemporaryIndexes());
  for (auto& [no, file] : relation_->files_) file->Close(false);
}

// Builds one after the other in one room: each gives the file a build in
// memory of its own gives, whatever the build before it left there (a
// longer batch, more places, longer keys), in one batch and in several.
TEST_F(IndexBuildTest, ABuildInARoomAnEarlierBuildLeftGivesTheFileOfABuildOfItsOwn) {
  struct Case {
    const char* what;
    const char16_t* first;  // the specification of the build before
    int32_t first_entries_a_batch;  // 0: one batch
    const char16_t* then;
    int32_t entries_a_batch;
  };
  // Of 700 records 350 are live, so 70 entries a batch make five batches, 50 make seven, 130 make
  // three (130, 130 and 90), and 90 make four, the last with 80. The order of the keys changes
  // between the two builds in the first three cases.
  const std::vector<Case> cases = {
      {"one batch after one batch", u"-Name", 0, u"Name", 0},
      {"batches after one batch", u"-Name", 0, u"Name", 70},
      {"batches after batches", u"Name", 50, u"-Name", 130},
      {"one batch after batches", u"Name", 90, u"Name", 0},
  };
  auto file_bytes = [&](const std::u16string& name) {
    std::ifstream in(std::filesystem::path(dir_.path()) / Utf16ToUtf8(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Every second record number live, names repeating: runs of equal keys,
  // and keys that sort apart from record order.
  std::vector<std::u16string> names;
  // As 37 and 211 have no common factor, the numbers pass through all 211 values before repeating,
  // and 700 records hold each name three or four times.
  for (int32_t i = 0; i < 700; ++i) names.push_back(u"Nev " + Utf8ToUtf16(std::to_string(i * 37 % 211)));
  int32_t file_no = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeRelation(true, names, {}, true);
    const std::u16string before_name = u"Before" + Utf8ToUtf16(std::to_string(++file_no)) + u".vazi";
    const std::u16string then_name = u"Then" + Utf8ToUtf16(std::to_string(file_no)) + u".vazi";
    const std::u16string own_name = u"Own" + Utf8ToUtf16(std::to_string(file_no)) + u".vazi";
    TVazIndexFile* before = AddNamedIndex(0, tikUser, u"Before", before_name, c.first);
    TVazIndexFile* then = AddNamedIndex(1, tikUser, u"Then", then_name, c.then);
    // The index built for comparison bears the same name and definition as the one built in the
    // shared room, and only its file name differs, so neither can make the bytes of the two files
    // differ.
    TVazIndexFile* own = AddNamedIndex(2, tikUser, u"Then", own_name, c.then);
    // The limit stays in force until it is set again, so every build with its own batch size needs
    // a call first. A count of 0 sets a limit high enough to take all the entries in one batch.
    auto limit = [&](TVazIndexFile* f, int32_t entries) {
      relation_->SetIndexBuildBatchLimit(entries > 0 ? KeyBytes(f) * entries : 0x2800000);
    };
    // Each case starts with a fresh room, so what the second build finds there comes only from the
    // build named before it.
    TVazIndexBuildRoom room;
    limit(before, c.first_entries_a_batch);
    ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false, false, &room), 0);
    limit(then, c.entries_a_batch);
    ASSERT_EQ(relation_->ErzeugeIndexFile(1, 0, nullptr, false, false, &room), 0);
    // No room is passed here, and the limit set for the build before still holds, so both files
    // come from the same batches.
    ASSERT_EQ(relation_->ErzeugeIndexFile(2, 0, nullptr, false), 0);
    const std::string in_room = file_bytes(then_name);
    // A file that cannot be read gives an empty string, and two of those would compare equal
    // below.
    EXPECT_FALSE(in_room.empty());
    EXPECT_EQ(in_room, file_bytes(own_name));
    ASSERT_TRUE(relation_->CheckIndexOpen(1, true));
    // Equal bytes alone could still mean the same wrong order twice, so the entries are also held
    // against the general comparison.
    EXPECT_EQ(WalkRecordNos(then), GeneralOrder(then));
    EXPECT_EQ(then->ItemCount(), static_cast<int32_t>(names.size() / 2));
    then->Close(false);
    before->Close(false);
    own->Close(false);
  }
}

// A build asked to refuse duplicates ends with message 30 when two records
// hold the same key: side by side in one sorted batch (also where few keys
// repeat, so that the batch is sorted by its distinct keys), or in
// different batches (the later one looks in the tree). Without the request
// the same records build.
TEST_F(IndexBuildTest, ABuildRefusingDuplicatesFindsThemInOneBatchAndAcrossBatches) {
  struct Case {
    const char* what;
    std::vector<std::u16string> names;
    int32_t entries_a_batch;  // 0: one batch
    bool duplicate;
  };
  std::vector<std::u16string> few_in_turn;
  // Forty records take the four letters d, a, c, b in turn, so each key occurs ten times and equal
  // ones are never side by side in record order.
  for (int32_t i = 0; i < 40; ++i) few_in_turn.push_back(std::u16string(1, u"dacb"[i % 4]));
  // With two entries a batch, c b d a e c is read as cb, da and ec: the second c meets the first
  // one only in the tree. In a b e e d f the two e fall into the second batch together and are
  // found there by sorting.
  const std::vector<Case> cases = {
      {"few keys in turn, one batch", few_in_turn, 0, true},
      {"distinct, one batch", {u"e", u"b", u"d", u"a", u"c", u"f"}, 0, false},
      {"distinct, batches", {u"e", u"b", u"d", u"a", u"c", u"f"}, 2, false},
      {"twice in one batch", {u"e", u"b", u"d", u"b", u"c", u"f"}, 0, true},
      {"first and last record, batches", {u"c", u"b", u"d", u"a", u"e", u"c"}, 2, true},
      {"twice in a later batch", {u"a", u"b", u"e", u"e", u"d", u"f"}, 2, true},
  };
  int32_t file_no = 0;
  for (const Case& c : cases) {
    for (const bool refuse : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (refuse ? ", refused" : ", allowed"));
      MakeRelation(false, c.names);
      TVazIndexFile* f = AddIndex(0, tikUser, u"Unique" + Utf8ToUtf16(std::to_string(++file_no)) + u".vazi");
      // Each batch stops once its key bytes reach the limit.
      if (c.entries_a_batch > 0) relation_->SetIndexBuildBatchLimit(KeyBytes(f) * c.entries_a_batch);
      const int16_t built = relation_->ErzeugeIndexFile(0, 0, nullptr, false, refuse);
      // The refusal takes both the request and a duplicate. In the other three combinations the
      // build must succeed and keep every record.
      if (refuse && c.duplicate) {
        EXPECT_EQ(built, -30);
        EXPECT_EQ(services_.LastErrorCode(), 30);
        // The stored count is that of the entries the tree took before
        // the refusal.
        ASSERT_TRUE(relation_->CheckIndexOpen(0, true));
        // The index can still be opened after a refusal, and its count must agree with a walk over
        // what is really in the tree, not with the number of records read.
        EXPECT_EQ(f->ItemCount(), static_cast<int32_t>(Walk(f).size()));
      } else {
        EXPECT_EQ(built, 0);
        ASSERT_TRUE(relation_->CheckIndexOpen(0, true));
        EXPECT_EQ(Walk(f).size(), c.names.size());
        EXPECT_EQ(f->ItemCount(), static_cast<int32_t>(c.names.size()));
      }
      f->Close(false);
    }
  }
}

TEST_F(IndexBuildTest, ARepairEmptiesTheOpenIndexAndFillsItFromEveryRecord) {
  MakeRelation(false, {u"d", u"b"});
  TVazIndexFile* f = AddIndex(0, tikUser, u"Repair.vazi");
  ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false), 0);
  ASSERT_TRUE(relation_->CheckIndexOpen(0, true));
  // Records the index has not seen.
  std::vector<uint8_t> rec(static_cast<size_t>(relation_->RecordSize()));
  for (const char16_t* name : {u"a", u"c"}) {
    relation_->InitRecord(rec.data(), false);
    relation_->SetWideString(rec.data(), 1, name, false);
    ASSERT_GT(relation_->AppendRecord(rec.data(), nullptr), 0);
  }
  // Appending records left the index alone, so it still holds two entries. What the repair adds
  // can therefore only come from reading the records.
  ASSERT_EQ(Walk(f).size(), 2u);

  ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, true), 0);
  EXPECT_FALSE(f->IsOpen);
  ASSERT_TRUE(relation_->CheckIndexOpen(0, true));
  // Four entries and not six: had the old ones for d and b been kept, both would now be there
  // twice.
  EXPECT_EQ(Walk(f), (std::vector<std::pair<std::u16string, int32_t>>{{u"a", 3}, {u"b", 2}, {u"c", 4}, {u"d", 1}}));
  f->Close(false);

  // A repair needs an index that opens.
  TVazIndexFile* missing = AddIndex(1, tikUser, u"NoFile.vazi");
  // With no file to open, the repair ends with -9999 and does not fall back on building a new
  // index.
  EXPECT_EQ(relation_->ErzeugeIndexFile(1, 0, nullptr, true), -9999);
  EXPECT_FALSE(missing->IsOpen);
}

TEST_F(IndexBuildTest, AStoredDefinitionThatDoesNotMatchMarksTheIndexLost) {
  MakeRelation(false, {u"b", u"a"});
  AddIndex(0, tikUser, u"Mismatch.vazi");
  ASSERT_EQ(relation_->ErzeugeIndexFile(0, 0, nullptr, false), 0);
  // Size and time of the file are kept so that the end of the test can show that the refused
  // openings wrote nothing to it.
  const auto size_before = std::filesystem::file_size(dir_.File("Mismatch.vazi"));
  const auto time_before = std::filesystem::last_write_time(dir_.File("Mismatch.vazi"));

  // The same relation, its column now a number: the stored string key no
  // longer fits.
  relation_ = std::make_unique<TIndexedRelation>(&services_, false);
  relation_->index_fs_ = &fs_;
  relation_->AddColumn(MakeColumn(u"Name", TVazDataType::GetDataType(ctLongInt, true, 6), true));
  ASSERT_EQ(relation_->Open(false), 0);
  TVazIndexFile* f = AddIndex(0, tikUser, u"Mismatch.vazi");

  // The first opening reads the stored definition, finds that it does not fit and marks the index
  // lost. The second stops at that mark, which is why the same call now gives -95 and not -28.
  EXPECT_EQ(relation_->OpenIndexFile(0), -28);
  EXPECT_EQ(services_.LastErrorCode(), 28);
  EXPECT_FALSE(f->IsOpen);
  EXPECT_TRUE(f->IsLost);
  EXPECT_EQ(relation_->OpenIndexFile(0), -95);
  EXPECT_EQ(services_.LastErrorCode(), 95);
  EXPECT_FALSE(relation_->CheckIndexOpen(0, true));
  EXPECT_EQ(std::filesystem::file_size(dir_.File("Mismatch.vazi")), size_before);
  EXPECT_EQ(std::filesystem::last_write_time(dir_.File("Mismatch.vazi")), time_before);
  // A lost user index is not the engine's to remove.
  EXPECT_FALSE(relation_->IsRemovableIndex(0));
}

}  // namespace
}  // namespace vaz
