// The record accessor over a real table: walks in record-number, index and
// bookmark order with ranges and filters, positioning and its edge cases,
// counting, sequence numbers, reading values and memo and blob data, and
// how an accessor follows what other accessors do to the relation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/index_file.h"
#include "platform/os/errors.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/engine/catalog/accessor_fixture.h"

namespace vaz {
namespace {

using testing_support::pAr;
using testing_support::pBl;
using testing_support::pCikksz;
using testing_support::pLeir;
using testing_support::pMegnev;
using testing_support::pWm;
using testing_support::TAccessorTable;
using testing_support::TPredicateCondition;
using Recs = std::vector<int32_t>;
using Keys = std::vector<std::string>;

// Five records whose names sort in another order than their keys.
class AccessorWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    t.Add("K1", "Eper", 10);
    t.Add("K2", "Alma", 20);
    t.Add("K3", "Dio", 30);
    t.Add("K4", "Barack", 40);
    t.Add("K5", "Citrom", 50);
    megnev = t.IndexNo(u"MEGNEV");
    ASSERT_GE(megnev, 0);
  }

  TAccessorTable t;
  TVazIndexNo megnev = kNoIndexNo;
};

// A tag written in the program and one made at run time (gone before the
// accessor is asked) read back alike, through both of its interfaces.
TEST_F(AccessorWalk, KeepsItsTag) {
  TVazAccessor fixed(t.table.get(), u"Session_Default");
  auto made = std::make_unique<std::u16string>(u"Made_" + std::u16string(u"At_Run_Time_Long_Enough"));
  TVazAccessor copied(t.table.get(), *made);
  made.reset();
  TVazAccessor cloned_from(t.table.get(), TVazAccessorTag(u"Cloned"));
  const std::unique_ptr<TVazAccessor> clone = TVazAccessor::CreateClone(cloned_from);
  const struct {
    TVazAccessor* accessor;
    std::u16string tag;
  } cases[] = {{&fixed, u"Session_Default"}, {&copied, u"Made_At_Run_Time_Long_Enough"}, {&cloned_from, u"Cloned"},
               {clone.get(), u""}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<const IVazAccessor&>(*c.accessor).GetTag(), c.tag);
    EXPECT_EQ(static_cast<IRelationListener&>(*c.accessor).GetTag(), c.tag);
  }
  // Only the whole tag is the tag: not a part of it, not more, not a text
  // with a character of nothing inside.
  const std::u16string with_nothing(u"Session\0Default", 15);
  const struct {
    TVazAccessor* accessor;
    std::u16string_view text;
    bool is;
  } asked[] = {{&fixed, u"Session_Default", true},
               {&fixed, u"Session_Defaul", false},
               {&fixed, u"Session_Default_", false},
               {&fixed, u"Session_Defaulu", false},
               {&fixed, u"", false},
               {&fixed, with_nothing, false},
               {&copied, u"Made_At_Run_Time_Long_Enough", true},
               {&copied, u"Made_At_Run_Time", false},
               {clone.get(), u"", true},
               {clone.get(), u"Cloned", false},
               {&cloned_from, u"Cloned", true}};
  for (const auto& a : asked) EXPECT_EQ(a.accessor->TagIs(a.text), a.is) << Utf16ToUtf8(std::u16string(a.text));
}

TEST_F(AccessorWalk, RecordOrderForwardBackwardAndReverse) {
  TVazAccessor a(t.table.get(), u"a");
  EXPECT_EQ(a.RecordNo(), kBeforeFirstRecordNo);
  EXPECT_EQ(TAccessorTable::Walk(a), (Recs{1, 2, 3, 4, 5}));
  EXPECT_EQ(a.Next(), -19);
  EXPECT_EQ(a.RecordNo(), 5) << "a walk past the end stays on the last record";
  ASSERT_EQ(a.Last(), 0);
  EXPECT_EQ(a.SequenceNo(), 5);
  EXPECT_EQ(a.Prior(), 0);
  EXPECT_EQ(a.RecordNo(), 4);
  EXPECT_EQ(a.MoveBy(-2), 0);
  EXPECT_EQ(a.RecordNo(), 2);
  EXPECT_EQ(a.MoveBy(-2), -19);
  EXPECT_EQ(a.RecordNo(), 1);

  a.SetAccess(kRecordNoAccessId, true);
  EXPECT_EQ(TAccessorTable::Walk(a), (Recs{5, 4, 3, 2, 1}));
  // From before the first record, Next starts the walk.
  a.ToBoT();
  EXPECT_EQ(a.Next(), 0);
  EXPECT_EQ(a.RecordNo(), 5);
  EXPECT_EQ(a.Prior(), -19);
}

// A forward walk by record number counts its place at every step, reads
// each step's own record (not the one read ahead before a change) and
// stops at its range's upper end.
TEST_F(AccessorWalk, ForwardRecordWalkCountsItsPlaceAndReadsEveryChange) {
  TVazAccessor a(t.table.get(), u"a");
  TVazAccessor b(t.table.get(), u"b");
  ASSERT_EQ(a.First(), 0);
  EXPECT_EQ(a.SequenceNo(), 1);
  ASSERT_EQ(b.GotoRecord(1), 0);
  EXPECT_EQ(TAccessorTable::Text(a, pMegnev), TAccessorTable::Text(b, pMegnev));
  for (int32_t place = 2; place <= 5; ++place) {
    // The record ahead changes through another accessor before the step.
    ASSERT_EQ(b.GotoRecord(place), 0);
    ASSERT_EQ(b.Edit(), 0);
    const std::string changed = "Changed " + std::to_string(place);
    ASSERT_EQ(b.SetAsStringA(pMegnev, changed, false), 0);
    ASSERT_EQ(b.Post(), 0) << t.LastError();
    ASSERT_EQ(a.Next(), 0);
    EXPECT_EQ(a.RecordNo(), place);
    EXPECT_EQ(a.SequenceNo(), place);
    EXPECT_EQ(TAccessorTable::Text(a, pMegnev), changed);
  }
  EXPECT_EQ(a.Next(), -19);
  EXPECT_EQ(a.RecordNo(), 5);
  EXPECT_EQ(a.SequenceNo(), 5);

  const std::u16string lower = u"1", upper = u"3";
  ASSERT_EQ(a.SetRange(kNoIndexNo, &lower, &upper, u','), 0);
  ASSERT_EQ(a.First(), 0);
  EXPECT_EQ(a.Next(), 0);
  EXPECT_EQ(a.Next(), 0);
  EXPECT_EQ(a.RecordNo(), 3);
  EXPECT_EQ(a.Next(), -19);
  EXPECT_EQ(a.RecordNo(), 3);
  EXPECT_EQ(TAccessorTable::Text(a, pMegnev), "Changed 3");
}

TEST_F(AccessorWalk, IndexOrderWithRangesAndReverse) {
  TVazAccessor a(t.table.get(), u"a");
  a.SetAccess(megnev, false);
  EXPECT_EQ(TAccessorTable::Keys(a), (Keys{"K2", "K4", "K5", "K3", "K1"}));
  a.SetAccess(megnev, true);
  EXPECT_EQ(TAccessorTable::Keys(a), (Keys{"K1", "K3", "K5", "K4", "K2"}));

  a.SetAccess(megnev, false);
  const std::u16string lower = u"B", upper = u"Dio";
  ASSERT_EQ(a.SetRange(megnev, &lower, &upper, u','), 0);
  EXPECT_TRUE(a.HasRange());
  EXPECT_EQ(TAccessorTable::Keys(a), (Keys{"K4", "K5", "K3"}));
  // Past the last record inside the range the accessor stays there.
  EXPECT_EQ(a.Next(), -19);
  EXPECT_EQ(TAccessorTable::Text(a, pCikksz), "K3");
  ASSERT_EQ(a.Last(), 0);
  EXPECT_EQ(TAccessorTable::Text(a, pCikksz), "K3");
  ASSERT_EQ(a.First(), 0);
  EXPECT_EQ(a.Prior(), -19);
  EXPECT_EQ(TAccessorTable::Text(a, pCikksz), "K4");
  EXPECT_EQ(a.RecordCount(), 3);

  // An upper bound only, above every key: Last is the index's last entry.
  const std::u16string above = u"Zzz";
  ASSERT_EQ(a.SetRange(megnev, nullptr, &above, u','), 0);
  ASSERT_EQ(a.Last(), 0);
  EXPECT_EQ(TAccessorTable::Text(a, pCikksz), "K1");
  // A range that holds no key.
  const std::u16string none_lower = u"F", none_upper = u"G";
  ASSERT_EQ(a.SetRange(megnev, &none_lower, &none_upper, u','), 0);
  EXPECT_EQ(a.First(), -19);
  EXPECT_EQ(a.Last(), -19);
  EXPECT_EQ(a.RecordCount(), 0);
  // Switching the order clears the range.
  a.SetAccess(megnev, false);
  EXPECT_FALSE(a.HasRange());
  EXPECT_EQ(a.RecordCount(), 5);
}

TEST_F(AccessorWalk, RecordOrderRangeByRecordNumbers) {
  TVazAccessor a(t.table.get(), u"a");
  const std::u16string lower = u"2", upper = u"4";
  ASSERT_EQ(a.SetRange(kNoIndexNo, &lower, &upper, u','), 0);
  EXPECT_EQ(TAccessorTable::Walk(a), (Recs{2, 3, 4}));
  ASSERT_EQ(a.Last(), 0);
  EXPECT_EQ(a.RecordNo(), 4);
  const std::u16string bad = u"x";
  EXPECT_LT(a.SetRange(kNoIndexNo, &bad, nullptr, u','), 0);
  EXPECT_FALSE(a.HasRange());
}

TEST_F(AccessorWalk, IndexThatCannotBeOpenedIsRefused) {
  TVazAccessor a(t.table.get(), u"a");
  try {
    a.SetAccess(static_cast<TVazSortNo>(40), false);
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 95);
  }
  EXPECT_EQ(a.AccessType(), tatRecordNo);
}

TEST_F(AccessorWalk, FiltersSkipRecordsAndCountByWalking) {
  TVazAccessor a(t.table.get(), u"a");
  a.SetFilter(std::make_unique<TPredicateCondition>([this](const void* rec) { return t.Price(rec) >= 30; }));
  EXPECT_TRUE(a.IsFiltered());
  EXPECT_EQ(TAccessorTable::Walk(a), (Recs{3, 4, 5}));
  EXPECT_EQ(a.RecordCount(), 3);
  ASSERT_EQ(a.Last(), 0);
  EXPECT_EQ(a.RecordNo(), 5);
  // Sequence numbers count the skipped records too.
  ASSERT_EQ(a.First(), 0);
  EXPECT_EQ(a.SequenceNo(), 3);
  EXPECT_EQ(a.Prior(), -19);
  EXPECT_EQ(a.RecordNo(), 3);

  // A record outside the filter can be reached directly, but is no valid
  // record of the view.
  ASSERT_EQ(a.GotoRecord(1), 0);
  EXPECT_FALSE(a.IsValidRecord());
  EXPECT_EQ(a.MoveBy(0), 0) << "re-validating moves on to a valid record";
  EXPECT_EQ(a.RecordNo(), 3);

  a.SetFilter(std::make_unique<TPredicateCondition>([](const void*) { return false; }));
  a.ToBoT();
  EXPECT_EQ(a.First(), -19);
  EXPECT_EQ(a.RecordNo(), kBeforeFirstRecordNo);
  EXPECT_EQ(a.RecordCount(), 0);

  // An evaluation error ends Next with its code and leaves the position.
  a.SetFilter(std::make_unique<TPredicateCondition>([this](const void* rec) -> bool {
    if (t.Price(rec) >= 40) throw EVazEngine(81, FormatArgs{FormatArg(u"AR")});
    return true;
  }));
  ASSERT_EQ(a.First(), 0);
  ASSERT_EQ(a.GotoRecord(3), 0);
  EXPECT_EQ(a.Next(), -81);
  EXPECT_EQ(a.RecordNo(), 3);
}

TEST_F(AccessorWalk, BookmarkOrder) {
  TVazAccessor a(t.table.get(), u"a");
  ASSERT_EQ(a.GotoRecord(1), 0);
  for (int32_t rec : {4, 2, 5}) a.Bookmarks().Append(rec);
  // The current record is not listed: the first listed one becomes current.
  a.SetAccess(kBookmarkAccessId, false);
  EXPECT_EQ(a.RecordNo(), 4);
  EXPECT_EQ(a.SequenceNo(), 1);
  EXPECT_EQ(TAccessorTable::Walk(a), (Recs{4, 2, 5}));
  EXPECT_EQ(a.RecordCount(), 3);
  EXPECT_EQ(a.GotoSequenceNo(2), 2);
  EXPECT_EQ(a.GotoSequenceNo(4), -19);
  ASSERT_EQ(a.SortBookmarks(nullptr), 0);
  EXPECT_EQ(TAccessorTable::Walk(a), (Recs{2, 4, 5}));
  const std::u16string by_name = u"MEGNEV";
  ASSERT_GE(a.SortBookmarks(&by_name), 0);
  EXPECT_EQ(TAccessorTable::Keys(a), (Keys{"K2", "K4", "K5"}));

  // A listed current record keeps its place when the order is chosen.
  ASSERT_EQ(a.GotoRecord(4), 0);
  a.SetAccess(kBookmarkAccessId, false);
  EXPECT_EQ(a.RecordNo(), 4);
  EXPECT_EQ(a.SequenceNo(), 2);
}

// An accessor's bookmark list is made at its first use: one that never held
// a bookmark walks an empty bookmark order and hands over an empty list, not
// none; a list set, exchanged, copied or moved over is the one it walks.
TEST_F(AccessorWalk, BookmarkListsSetExchangedTakenOverAndNeverMade) {
  TVazAccessor a(t.table.get(), u"a");
  ASSERT_EQ(a.GotoRecord(2), 0);
  a.SetAccess(kBookmarkAccessId, false);
  EXPECT_EQ(a.RecordCount(), 0);
  EXPECT_EQ(TAccessorTable::Walk(a), Recs{});
  std::unique_ptr<TVazBookmarkList> taken = a.ExchangeBookmarks(nullptr);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->Count(), 0);

  auto list = std::make_unique<TVazBookmarkList>(0);
  for (int32_t rec : {5, 1}) list->Append(rec);
  a.SetBookmarks(std::move(list));
  EXPECT_EQ(TAccessorTable::Walk(a), (Recs{5, 1}));

  // Another accessor takes the list over, as a copy or whole.
  TVazAccessor copy(t.table.get(), u"copy");
  copy.TakeOver(a, tomCopy);
  EXPECT_EQ(TAccessorTable::Walk(copy), (Recs{5, 1}));
  EXPECT_EQ(TAccessorTable::Walk(a), (Recs{5, 1}));
  TVazAccessor moved(t.table.get(), u"moved");
  moved.TakeOver(a, tomMove);
  EXPECT_EQ(TAccessorTable::Walk(moved), (Recs{5, 1}));
  EXPECT_EQ(a.RecordCount(), 0);
  EXPECT_EQ(TAccessorTable::Walk(a), Recs{});
  a.Bookmarks().Append(3);
  EXPECT_EQ(TAccessorTable::Walk(a), (Recs{3}));
  EXPECT_EQ(TAccessorTable::Walk(moved), (Recs{5, 1}));

  taken = moved.ExchangeBookmarks(nullptr);
  EXPECT_EQ(taken->Count(), 2);
  EXPECT_EQ(TAccessorTable::Walk(moved), Recs{});
  copy.SetBookmarks(nullptr);
  EXPECT_EQ(copy.RecordCount(), 0);
}

TEST_F(AccessorWalk, PositioningEdgeCases) {
  TVazAccessor a(t.table.get(), u"a");
  struct Case {
    int32_t record_no;
    int16_t result;
    int32_t position_after;
  };
  const Case cases[] = {{-2, -19, kBeforeFirstRecordNo}, {6, -19, kBeforeFirstRecordNo},
                        {0, -19, kBeforeFirstRecordNo},  {3, 0, 3},
                        {-1, 0, kBeforeFirstRecordNo},   {5, 0, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(a.GotoRecord(c.record_no), c.result) << c.record_no;
    EXPECT_EQ(a.RecordNo(), c.position_after) << c.record_no;
  }
  // Position 0 is the new record while appending.
  ASSERT_EQ(a.Append(), 0);
  ASSERT_EQ(a.GotoRecord(2), 0);
  EXPECT_EQ(a.GotoRecord(0), 0);
  EXPECT_EQ(a.SequenceNo(), kSequenceUndeterminable);
  EXPECT_EQ(a.Cancel(), 0);

  a.SetAccess(megnev, false);
  EXPECT_EQ(a.GotoSequenceNo(3), 5);
  EXPECT_EQ(TAccessorTable::Text(a, pCikksz), "K5");
  EXPECT_EQ(a.GotoSequenceNo(4), 3);
  EXPECT_EQ(a.GotoSequenceNo(2), 4);
  EXPECT_EQ(a.GotoSequenceNo(9), 1);
  // Past either end the walk stops at the last or the first record, and
  // the position's sequence number is theirs.
  EXPECT_EQ(a.SequenceNo(), 5);
  EXPECT_EQ(a.GotoSequenceNo(-3), 2);
  EXPECT_EQ(a.SequenceNo(), 1);
  EXPECT_EQ(a.Next(), 0);
  EXPECT_EQ(a.SequenceNo(), 2);
  ASSERT_EQ(a.GotoRecord(3), 0);
  EXPECT_EQ(a.SequenceNo(), 4);
  EXPECT_EQ(a.Next(), 0);
  EXPECT_EQ(TAccessorTable::Text(a, pCikksz), "K1");

  // Push and Pop bring back the order, range and position.
  const std::u16string lower = u"C";
  ASSERT_EQ(a.SetRange(megnev, &lower, nullptr, u','), 0);
  ASSERT_EQ(a.First(), 0);
  a.Push();
  a.SetAccess(kRecordNoAccessId, false);
  ASSERT_EQ(a.Last(), 0);
  a.Pop();
  EXPECT_EQ(a.AccessType(), tatIndex);
  EXPECT_EQ(a.RecordNo(), 5);
  EXPECT_TRUE(a.HasRange());
  EXPECT_EQ(TAccessorTable::Keys(a), (Keys{"K5", "K3", "K1"}));
}

TEST(AccessorEmpty, WalksOfAnEmptyTableFindNothingAndKeepThePosition) {
  TAccessorTable t;
  TVazAccessor a(t.table.get(), u"a");
  EXPECT_EQ(a.First(), -19);
  EXPECT_EQ(a.Last(), -19);
  EXPECT_EQ(a.Next(), -19);
  EXPECT_EQ(a.RecordNo(), kBeforeFirstRecordNo);
  EXPECT_EQ(a.RecordCount(), 0);
  EXPECT_EQ(a.MoveBy(0), -19);
  // Before the first record the buffer is a blank record.
  EXPECT_EQ(TAccessorTable::Text(a, pCikksz), "");
}

TEST(AccessorCount, FilteredCountOfLargeRelationIsNotWalked) {
  TAccessorTable t;
  // One session alone: the table may keep its file lock between the posts.
  t.table->SetEarlyReleaseOdds(0);
  {
    TVazAccessor a(t.table.get(), u"a");
    for (int i = 1; i <= kMaxWalkedRecordCount; ++i) {
      ASSERT_EQ(a.Append(), 0);
      ASSERT_EQ(a.SetAsStringA(pCikksz, "K" + std::to_string(i), false), 0);
      ASSERT_EQ(a.Post(), 0) << t.LastError();
    }
  }
  TVazAccessor a(t.table.get(), u"a");
  EXPECT_EQ(a.RecordCount(), kMaxWalkedRecordCount);
  a.SetFilter(std::make_unique<TPredicateCondition>([](const void*) { return true; }));
  EXPECT_EQ(a.RecordCount(), -1);
}

TEST_F(AccessorWalk, ReadingValuesFromRecordAndIndex) {
  TVazAccessor a(t.table.get(), u"a");
  a.SetAccess(megnev, false);
  ASSERT_EQ(a.First(), 0);
  std::u16string wide;
  EXPECT_EQ(a.GetAsString(pMegnev, wide), 1);
  EXPECT_EQ(wide, u"Alma");
  const TVazDataType* name_type = a.GetDataType(pMegnev);
  TVazDataValue value;
  TVazDataType::InitValue(value);
  // The key column comes from the index entry, another one from the record.
  EXPECT_EQ(a.GetFieldValue(0, pMegnev, value, name_type), 0);
  EXPECT_EQ(name_type->GetAnsiString(value), "Alma");
  name_type->DoneValue(value);
  TVazDataType::InitValue(value);
  const TVazDataType* price_type = a.GetDataType(pAr);
  EXPECT_EQ(a.GetFieldValue(0, pAr, value, price_type), 1);
  EXPECT_EQ(price_type->GetDouble(value), 20.0);
  TVazDataType::InitValue(value);
  EXPECT_EQ(a.GetFieldValue(3, pMegnev, value, name_type), 0);
  name_type->DoneValue(value);
  TVazDataType::InitValue(value);
  // The field references point into the current record.
  EXPECT_EQ(a.GetDataType(pAr)->GetDouble(a.GetField(pAr)), 20.0);
  int32_t id = 0;
  EXPECT_EQ(a.GetRecordId(id), 0);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(a.GetRecordId(), 2);
  EXPECT_TRUE(a.ReadInt32(testing_support::pId, id));
  EXPECT_EQ(id, 2);
  std::vector<uint8_t> copy(static_cast<size_t>(t.table->RecordSize()));
  a.GetRecord(copy.data());
  EXPECT_EQ(t.Price(copy.data()), 20.0);
  // A memo column has no value outside the long reads.
  EXPECT_EQ(a.GetLongValue(pAr, value, price_type), -52);
}

// One text that every field of every record is read into in turn ends up
// as a fresh text would: longer and shorter texts, numbers and a record
// without a name (an empty text) leave nothing of what the text held before.
TEST_F(AccessorWalk, OneTextTakesEachFieldWholeAsAFreshTextDoes) {
  t.Add("K6", "Szilva es sok mas gyumolcs", 1234.5);
  {
    TVazAccessor add(t.table.get(), u"add");
    ASSERT_EQ(add.Append(), 0);
    ASSERT_EQ(add.SetAsStringA(pCikksz, "K7", false), 0);
    ASSERT_EQ(add.Post(), 0) << t.LastError();
  }
  TVazAccessor a(t.table.get(), u"a");
  std::u16string reused = u"what an earlier read left in the text";
  int empty_texts = 0;
  for (int16_t r = a.First(); r == 0; r = a.Next())
    for (const int16_t field_no : {pMegnev, pCikksz, pAr, testing_support::pId, pMegnev, pAr}) {
      std::u16string fresh;
      const int16_t expected = a.GetAsString(field_no, fresh);
      EXPECT_EQ(a.GetAsString(field_no, reused), expected) << a.RecordNo() << " " << field_no;
      EXPECT_EQ(reused, fresh) << a.RecordNo() << " " << field_no;
      if (fresh.empty()) ++empty_texts;
    }
  // At least K7's name, read twice.
  EXPECT_GE(empty_texts, 2);
}

TEST_F(AccessorWalk, LocatingByKey) {
  TVazAccessor a(t.table.get(), u"a");
  const TVazIndexNo cikksz = t.IndexNo(u"CIKKSZ");
  EXPECT_EQ(a.LocateRecord(cikksz, u"K4", u','), 1);
  EXPECT_EQ(a.RecordNo(), 4);
  EXPECT_EQ(a.LocateRecord(cikksz, u"K9", u','), 0);
  EXPECT_EQ(a.RecordNo(), 4);
  EXPECT_EQ(a.LocateRecord(static_cast<TVazIndexNo>(40), u"K1", u','), -95);

  // The nearest record at or after a key; with exact, only an equal one.
  a.SetAccess(megnev, false);
  auto key = std::make_unique<TVazLongIndexInfo>();
  ASSERT_GE(t.table->StringToIndex(megnev, u"C", 0, u',', *key), 0);
  bool exact = false;
  EXPECT_EQ(a.LocateRecord2(megnev, *key, 1, exact), 5);
  EXPECT_FALSE(exact);
  EXPECT_EQ(a.RecordNo(), 5);
  // Found in the order walked: the walk goes on from the record found, both
  // ways, and the record read is the one found.
  EXPECT_EQ(TAccessorTable::Text(a, pMegnev), "Citrom");
  ASSERT_EQ(a.Next(), 0);
  EXPECT_EQ(a.RecordNo(), 3);
  exact = false;
  ASSERT_EQ(a.LocateRecord2(megnev, *key, 1, exact), 5);
  ASSERT_EQ(a.Prior(), 0);
  EXPECT_EQ(a.RecordNo(), 4);
  // A range leaves out a record it does not hold, also in the order walked.
  const std::u16string lower = u"D", upper = u"E";
  ASSERT_EQ(a.SetRange(megnev, &lower, &upper, u','), 0);
  exact = false;
  EXPECT_EQ(a.LocateRecord2(megnev, *key, 1, exact), 3);
  EXPECT_EQ(TAccessorTable::Text(a, pMegnev), "Dio");
  a.ClearRange();
  exact = true;
  ASSERT_EQ(a.GotoRecord(1), 0);
  EXPECT_EQ(a.LocateRecord2(megnev, *key, 1, exact), 0);
  EXPECT_EQ(a.RecordNo(), 1);
}

// The current record in index order is valid as the range has it: with no
// bound every record, with one bound or both only those inside.
TEST_F(AccessorWalk, CurrentRecordIsValidAsTheRangeHasIt) {
  const std::u16string c = u"C", d = u"Dz";
  const struct {
    const std::u16string* lower;
    const std::u16string* upper;
    bool alma, citrom, dio, eper;
  } cases[] = {{nullptr, nullptr, true, true, true, true},
               {&c, nullptr, false, true, true, true},
               {nullptr, &d, true, true, true, false},
               {&c, &d, false, true, true, false}};
  for (const auto& k : cases) {
    TVazAccessor a(t.table.get(), u"a");
    a.SetAccess(megnev, false);
    if (k.lower != nullptr || k.upper != nullptr) {
      ASSERT_EQ(a.SetRange(megnev, k.lower, k.upper, u','), 0);
    }
    const struct {
      int32_t record_no;
      bool valid;
    } records[] = {{2, k.alma}, {5, k.citrom}, {3, k.dio}, {1, k.eper}};
    for (const auto& r : records) {
      ASSERT_EQ(a.GotoRecord(r.record_no), 0);
      EXPECT_EQ(a.IsValidRecord(), r.valid) << r.record_no << " " << (k.lower != nullptr) << (k.upper != nullptr);
      // The step that checks the current record again keeps a valid one.
      if (r.valid) {
        EXPECT_EQ(a.MoveBy(0), 0) << r.record_no;
        EXPECT_EQ(a.RecordNo(), r.record_no);
      }
    }
  }
}

// An index closed after it was chosen (as a rebuild leaves it) is opened
// again by the walk's steps, with or without a range to compare.
TEST_F(AccessorWalk, AWalkOpensAgainAnIndexClosedUnderIt) {
  const std::u16string c = u"C", d = u"Dz";
  for (const bool ranged : {false, true}) {
    TVazAccessor a(t.table.get(), u"a");
    a.SetAccess(megnev, false);
    if (ranged) {
      ASSERT_EQ(a.SetRange(megnev, &c, &d, u','), 0);
    }
    ASSERT_EQ(t.table->GetIndexFile(megnev)->Close(), 0);
    ASSERT_EQ(a.First(), 0) << ranged;
    EXPECT_EQ(TAccessorTable::Text(a, pMegnev), ranged ? "Citrom" : "Alma");
    ASSERT_EQ(t.table->GetIndexFile(megnev)->Close(), 0);
    ASSERT_EQ(a.Last(), 0) << ranged;
    EXPECT_EQ(TAccessorTable::Text(a, pMegnev), ranged ? "Dio" : "Eper");
    ASSERT_EQ(t.table->GetIndexFile(megnev)->Close(), 0);
    ASSERT_EQ(a.Prior(), 0) << ranged;
    EXPECT_EQ(TAccessorTable::Text(a, pMegnev), ranged ? "Citrom" : "Dio");
  }
}

TEST_F(AccessorWalk, SelectionsCollectRecordNumbers) {
  TVazAccessor a(t.table.get(), u"a");
  TPredicateCondition cheap([this](const void* rec) { return t.Price(rec) <= 30; });
  TVazBookmarkList list(10);
  a.AppendBookmarks(cheap, nullptr, list);
  std::vector<int32_t> got(static_cast<size_t>(list.Count()));
  list.WriteTo(got.data());
  EXPECT_EQ(got, (Recs{1, 2, 3}));
  EXPECT_EQ(a.AccessType(), tatRecordNo);

  TPredicateCondition odd([this](const void* rec) { return static_cast<int>(t.Price(rec)) % 20 != 0; });
  a.IntersectBookmarks(odd, list);
  got.assign(static_cast<size_t>(list.Count()), 0);
  list.WriteTo(got.data());
  EXPECT_EQ(got, (Recs{1, 3}));
  a.RemoveBookmarks(cheap, list);
  EXPECT_EQ(list.Count(), 0);

  // A record common to another accessor's view.
  TVazAccessor b(t.table.get(), u"b");
  b.SetFilter(std::make_unique<TPredicateCondition>([this](const void* rec) { return t.Price(rec) >= 40; }));
  a.SetFilter(std::make_unique<TPredicateCondition>([this](const void* rec) { return t.Price(rec) >= 50; }));
  ASSERT_EQ(a.GotoRecord(1), 0);
  EXPECT_TRUE(a.FindFirstCommonRecord(b, false));
  EXPECT_EQ(a.RecordNo(), 1);
  EXPECT_TRUE(a.FindFirstCommonRecord(b, true));
  EXPECT_EQ(a.RecordNo(), 5);
}

// ---- following other accessors -----------------------------------------------------------------

TEST_F(AccessorWalk, DeletionsMoveTheOthersInEveryOrder) {
  TVazAccessor deleter(t.table.get(), u"deleter");
  TVazAccessor on_deleted(t.table.get(), u"on_deleted");
  TVazAccessor on_moved(t.table.get(), u"on_moved");
  TVazAccessor by_name(t.table.get(), u"by_name");
  TVazAccessor listed(t.table.get(), u"listed");
  by_name.SetAccess(megnev, false);
  for (int32_t rec : {2, 5, 3}) listed.Bookmarks().Append(rec);
  listed.SetAccess(kBookmarkAccessId, false);
  std::vector<std::pair<int32_t, int32_t>> reported;
  on_moved.OnRecordDeleted = [&](TVazAccessor*, int32_t deleted, int32_t moved) {
    reported.emplace_back(deleted, moved);
  };

  ASSERT_EQ(on_deleted.GotoRecord(2), 0);
  ASSERT_EQ(on_moved.GotoRecord(5), 0);
  ASSERT_EQ(by_name.GotoRecord(2), 0);  // Alma
  ASSERT_EQ(listed.GotoRecord(2), 0);
  ASSERT_EQ(deleter.GotoRecord(2), 0);
  ASSERT_EQ(deleter.DeleteRecord(), 0) << t.LastError();
  // The heap file moved record 5 into the gap.
  EXPECT_EQ(reported, (std::vector<std::pair<int32_t, int32_t>>{{2, 5}}));
  EXPECT_EQ(on_moved.RecordNo(), 2);
  EXPECT_EQ(TAccessorTable::Text(on_moved, pCikksz), "K5");
  EXPECT_EQ(on_deleted.RecordNo(), 3);
  EXPECT_EQ(TAccessorTable::Text(on_deleted, pCikksz), "K3");
  EXPECT_TRUE(on_deleted.RecordDeleted());
  EXPECT_EQ(TAccessorTable::Text(by_name, pCikksz), "K4") << "the next name after Alma";
  // The list lost 2 and renamed 5 to 2; the next listed record is current.
  EXPECT_EQ(listed.RecordNo(), 2);
  EXPECT_EQ(TAccessorTable::Text(listed, pCikksz), "K5");
  EXPECT_EQ(TAccessorTable::Walk(listed), (Recs{2, 3}));

  // Deleting the last listed record moves to the one before it.
  ASSERT_EQ(listed.Last(), 0);
  ASSERT_EQ(deleter.GotoRecord(3), 0);
  ASSERT_EQ(deleter.DeleteRecord(), 0);
  EXPECT_EQ(listed.RecordNo(), 2);
  // Deleting the last record in record order leaves the new last one.
  ASSERT_EQ(on_deleted.Last(), 0);
  const int32_t last = on_deleted.RecordNo();
  ASSERT_EQ(deleter.GotoRecord(last), 0);
  ASSERT_EQ(deleter.DeleteRecord(), 0);
  EXPECT_EQ(on_deleted.RecordNo(), last - 1);
  EXPECT_EQ(deleter.RecordNo(), last - 1);
}

TEST_F(AccessorWalk, ChangesAndEmptyingAreFollowed) {
  TVazAccessor reader(t.table.get(), u"reader");
  TVazAccessor writer(t.table.get(), u"writer");
  int changed = 0, emptied = 0;
  reader.OnRelationChanged = [&] { ++changed; };
  reader.OnRelationEmptied = [&] { ++emptied; };
  ASSERT_EQ(reader.GotoRecord(3), 0);
  EXPECT_EQ(TAccessorTable::Text(reader, pMegnev), "Dio");
  ASSERT_EQ(writer.GotoRecord(3), 0);
  ASSERT_EQ(writer.Edit(), 0);
  ASSERT_EQ(writer.SetAsStringA(pMegnev, "Dinnye", false), 0);
  ASSERT_EQ(writer.Post(), 0);
  EXPECT_GE(changed, 1);
  EXPECT_EQ(TAccessorTable::Text(reader, pMegnev), "Dinnye");

  reader.Bookmarks().Append(3);
  ASSERT_GE(t.table->ClearDat(), 0);
  EXPECT_EQ(emptied, 1);
  EXPECT_EQ(reader.RecordNo(), kBeforeFirstRecordNo);
  EXPECT_EQ(reader.Bookmarks().Count(), 0);
}

// A step along an index reads the record only when it is asked for; a key
// changed in between is the one the walk goes on from, in either direction.
TEST(AccessorIndexStep, AKeyChangedBeforeTheRecordIsReadIsTheOneTheWalkGoesOnFrom) {
  struct Case {
    bool forward;
    std::string renamed_to;
    std::string then;
  };
  // Alma K2, Barack K4, Citrom K5, Dio K3, Eper K1; the walk starts on K5.
  for (const Case& c : {Case{true, "Ebed", "K1"}, Case{false, "Banan", "K2"}, Case{true, "Alfa", "K2"}}) {
    SCOPED_TRACE(c.renamed_to);
    TAccessorTable fresh;
    fresh.Add("K1", "Eper", 10);
    fresh.Add("K2", "Alma", 20);
    fresh.Add("K3", "Dio", 30);
    fresh.Add("K4", "Barack", 40);
    fresh.Add("K5", "Citrom", 50);
    TVazAccessor reader(fresh.table.get(), u"reader");
    TVazAccessor writer(fresh.table.get(), u"writer");
    reader.SetAccess(fresh.IndexNo(u"MEGNEV"), false);
    ASSERT_EQ(reader.First(), 0);
    ASSERT_EQ(reader.MoveBy(2), 0);
    ASSERT_EQ(reader.RecordNo(), 5);
    ASSERT_EQ(writer.GotoRecord(5), 0);
    ASSERT_EQ(writer.Edit(), 0);
    ASSERT_EQ(writer.SetAsStringA(pMegnev, c.renamed_to, false), 0);
    ASSERT_EQ(writer.Post(), 0) << fresh.LastError();
    EXPECT_EQ(TAccessorTable::Text(reader, pMegnev), c.renamed_to);
    ASSERT_EQ(c.forward ? reader.Next() : reader.Prior(), 0);
    EXPECT_EQ(TAccessorTable::Text(reader, pCikksz), c.then);
  }
}

TEST_F(AccessorWalk, AnIndexInUseCannotBeRemovedAndRemovalFallsBack) {
  TVazAccessor a(t.table.get(), u"a");
  a.SetAccess(megnev, false);
  bool allowed = true;
  a.CanRemoveIndex(megnev, allowed);
  EXPECT_FALSE(allowed);
  EXPECT_EQ(t.table->CanDeleteIndex(megnev), -116);
  a.IndexRemoved(static_cast<TVazIndexNo>(megnev - 1));
  EXPECT_EQ(a.CurrentIndexNo(), megnev - 1);
  a.IndexRemoved(static_cast<TVazIndexNo>(megnev - 1));
  EXPECT_EQ(a.AccessType(), tatRecordNo);
  EXPECT_EQ(a.CurrentIndexNo(), kNoIndexNo);
}

// Keys that differ only past their first hundred characters: an entry cut
// short of the index's key size would mix them up.
TEST(AccessorEntries, AnOrderOfLongerKeysKeepsItsRangePositionAndSavedState) {
  testing_support::TTableSession session;
  std::unique_ptr<TVazBaseTable> made =
      session.Create(u"L", 6, {{u"KOD", ctString, 4}, {u"NEV", ctString, 220}},
                     {{u"KOD", u"KOD", true}, {u"NEV", u"NEV"}});
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->Close(), 0);
  int16_t result = 0;
  std::unique_ptr<TVazBaseTable> table = session.Open(u"L", kAccessRights, &result);
  ASSERT_NE(table, nullptr) << result << " " << session.LastError();
  table->SetRltnIdx(1);
  const std::string stem(150, 'n');
  const auto text = [](TVazAccessor& a, int16_t field_no) {
    std::string s;
    a.GetAsString(field_no, s);
    return s;
  };
  const auto codes = [&](TVazAccessor& a) {
    std::vector<std::string> seen;
    for (int16_t r = a.First(); r == 0; r = a.Next()) seen.push_back(text(a, 1));
    return seen;
  };
  TVazIndexNo kod = kNoIndexNo;
  TVazIndexNo nev = kNoIndexNo;
  for (TVazIndexNo i = 0; i <= table->LastIndexNo(); ++i) {
    if (TVazIndexFile* index_file = table->GetIndexFile(i)) {
      if (index_file->Name() == u"KOD") kod = i;
      if (index_file->Name() == u"NEV") nev = i;
    }
  }
  ASSERT_NE(kod, kNoIndexNo);
  ASSERT_NE(nev, kNoIndexNo);
  {
    TVazAccessor add(table.get(), u"add");
    for (const auto& [code, last] : std::vector<std::pair<std::string, char>>{{"A", 'd'}, {"B", 'b'}, {"C", 'e'},
                                                                              {"D", 'a'}, {"E", 'c'}}) {
      ASSERT_EQ(add.Append(), 0);
      ASSERT_EQ(add.SetAsStringA(1, code, false), 0);
      ASSERT_EQ(add.SetAsStringA(2, stem + last, false), 0);
      ASSERT_EQ(add.Post(), 0) << session.LastError();
    }
  }
  // From the short order to the long one, with a range in each.
  TVazAccessor a(table.get(), u"a");
  a.SetAccess(kod, false);
  const std::u16string from_b = u"B";
  ASSERT_EQ(a.SetRange(kod, &from_b, nullptr, u','), 0);
  EXPECT_EQ(codes(a), (Keys{"B", "C", "D", "E"}));
  a.SetAccess(nev, false);
  const std::u16string lower = Utf8ToUtf16(stem + "b");
  const std::u16string upper = Utf8ToUtf16(stem + "d");
  ASSERT_EQ(a.SetRange(nev, &lower, &upper, u','), 0);
  EXPECT_EQ(codes(a), (Keys{"B", "E", "A"}));
  // The saved order, range and entry come back whole after a short order.
  ASSERT_EQ(a.First(), 0);
  ASSERT_EQ(a.Next(), 0);
  a.Push();
  a.SetAccess(kod, false);
  ASSERT_EQ(a.Last(), 0);
  a.Pop();
  EXPECT_EQ(a.CurrentIndexNo(), nev);
  EXPECT_EQ(text(a, 1), "E");
  EXPECT_EQ(a.Next(), 0);
  EXPECT_EQ(text(a, 1), "A");
  EXPECT_NE(a.Next(), 0);
  // An accessor still on short entries takes the long order over.
  TVazAccessor follower(table.get(), u"follower");
  follower.SetAccess(kod, false);
  ASSERT_EQ(follower.First(), 0);
  follower.TakeOver(a, tomCopy);
  EXPECT_EQ(follower.CurrentIndexNo(), nev);
  EXPECT_EQ(codes(follower), (Keys{"B", "E", "A"}));
  EXPECT_EQ(table->Close(), 0);
}

TEST(AccessorClone, CloneStartsFreshWithTheUnidirectionalFlag) {
  TAccessorTable t;
  t.Add("K1", "A", 1);
  TVazAccessor a(t.table.get(), u"original");
  a.SetIsUnidirectional(true);
  ASSERT_EQ(a.First(), 0);
  const int32_t listeners = t.table->GetCountAccessors();
  {
    std::unique_ptr<TVazAccessor> clone = TVazAccessor::CreateClone(a);
    EXPECT_TRUE(clone->IsUnidirectional());
    EXPECT_EQ(clone->RecordNo(), kBeforeFirstRecordNo);
    EXPECT_EQ(clone->GetTag(), u"");
    EXPECT_EQ(t.table->GetCountAccessors(), listeners + 1);
  }
  EXPECT_EQ(t.table->GetCountAccessors(), listeners);
}

// A post of a change ends the record's edit lock, which the lock file is
// told of once the table's lock went down at the end of the write (as it
// does here at every end). Every write of the lock file the post makes
// fails in turn: the post reports it, never 0 after a failed write.
TEST(AccessorPost, ALockFileThatCannotBeToldTheEditEndedFailsThePost) {
  bool faulted = true;
  for (int skip = 0; faulted; ++skip) {
    SCOPED_TRACE("lock file write " + std::to_string(skip + 1));
    testing_support::TTableSession session;
    auto owned = std::make_unique<testsupport::FaultFileSystem>(session.FileSystem());
    testsupport::FaultFileSystem& faults = *owned;
    session.UseLockFileSystem(std::move(owned));
    ASSERT_NE(session.Create(u"P", 6, {{u"CIKKSZ", ctString, 20}, {u"MEGNEV", ctString, 40}}, {{u"CIKKSZ", u"CIKKSZ", true}}),
              nullptr);
    auto table = session.Open(u"P");
    ASSERT_NE(table, nullptr) << session.LastError();
    table->SetRltnIdx(1);
    table->SetEarlyReleaseOdds(1);
    TVazAccessor a(table.get(), u"a");
    ASSERT_EQ(a.Append(), 0);
    ASSERT_EQ(a.SetAsStringA(1, "K1", false), 0);
    ASSERT_EQ(a.Post(), 0) << session.LastError();
    ASSERT_EQ(a.First(), 0);
    ASSERT_EQ(a.Edit(), 0) << session.LastError();
    ASSERT_EQ(a.SetAsStringA(2, "changed", false), 0);
    faults.Fail(testsupport::FaultFileSystem::Op::kWrite, static_cast<int32_t>(plat::os::kErrorIoDevice), 1, skip);
    const int16_t r = a.Post();
    faulted = faults.Injected() > 0;
    faults.ClearFaults();
    if (faulted) {
      EXPECT_EQ(r, -3);
      EXPECT_EQ(session.Services().LastErrorCode(), 3) << session.LastError();
    } else {
      EXPECT_EQ(r, 0) << session.LastError();
    }
    a.Cancel();
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vaz
