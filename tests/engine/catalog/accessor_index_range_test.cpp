// An index range read a chunk of entries at a time: over an index of many
// pages with many equal keys, read in chunks of every size from one entry
// to more than the range holds, it gives the records a walk of steps gives,
// in the same order, and the accessor stands on each entry as a step to it
// would; a range without entries reads none, and only a forward walk of an
// index without filter is read so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/storage/base_table.h"
#include "tests/engine/catalog/accessor_fixture.h"
#include "tests/support/table/table_fixture.h"

namespace vaz {
namespace {

using testing_support::TIndexSpec;
using testing_support::TPredicateCondition;
using testing_support::TTableOptions;
using testing_support::TTableSession;

constexpr int32_t kRows = 5000;
constexpr int16_t fN = 1;

class AccessorIndexRange : public ::testing::Test {
 protected:
  void SetUp() override {
    TTableOptions options;
    options.Capacity = kRows;
    table = session.Create(u"R", 6, {{u"N", ctLongInt}}, {TIndexSpec(u"NIDX", u"N")}, options);
    ASSERT_NE(table, nullptr) << session.LastError();
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    // 1000 keys, five records each, in no order of their record numbers.
    for (int32_t i = 1; i <= kRows; ++i) {
      ASSERT_EQ(table->InitRecord(rec.data(), false), 0);
      table->SetInt32(rec.data(), fN, i * 7 % 1000, false);
      ASSERT_EQ(table->AppendRecord(rec.data(), nullptr), i) << session.LastError();
    }
    index_no = static_cast<TVazIndexNo>(table->GetIndexNo(u"NIDX"));
    ASSERT_GE(index_no, 0);
  }

  // The accessor on the index, ranged from `low` to `high` ("" for no end).
  void Range(TVazAccessor& a, const std::u16string& low, const std::u16string& high) {
    a.SetAccess(index_no, false);
    ASSERT_EQ(a.SetRange(index_no, low.empty() ? nullptr : &low, high.empty() ? nullptr : &high, u','), 0);
  }
  static std::vector<int32_t> Stepped(TVazAccessor& a) {
    std::vector<int32_t> found;
    for (int16_t r = a.First(); r == 0; r = a.Next()) found.push_back(a.RecordNo());
    return found;
  }
  // Read `chunk` entries at a time, standing on each; every entry must be
  // one the accessor finds valid there.
  static std::vector<int32_t> Chunked(TVazAccessor& a, int32_t chunk) {
    std::vector<int32_t> found;
    a.ToBoT();
    const size_t size = static_cast<size_t>(std::max(a.IndexInfoSize(), 4));
    for (;;) {
      std::vector<uint8_t> entries;
      const int32_t read = a.ReadIndexRange(entries, chunk);
      EXPECT_GE(read, 0);
      EXPECT_LE(read, chunk);
      if (read <= 0) break;
      EXPECT_EQ(entries.size(), static_cast<size_t>(read) * size);
      for (size_t at = 0; at < entries.size(); at += size) {
        a.StandOnEntry(entries.data() + at);
        EXPECT_TRUE(a.IsValidRecord()) << a.RecordNo();
        found.push_back(a.RecordNo());
      }
    }
    return found;
  }

  TTableSession session;
  std::unique_ptr<TVazBaseTable> table;
  TVazIndexNo index_no = kNoIndexNo;
};

TEST_F(AccessorIndexRange, ChunksGiveTheRecordsOfTheStepsInOrder) {
  struct Case {
    std::u16string low, high;
    size_t count;
  };
  const Case cases[] = {
      {u"100", u"199", 500},  // many pages of equal keys
      {u"7", u"7", 5},        // one key
      {u"", u"2", 15},        // from the index's start
      {u"998", u"", 10},      // to its end
      {u"", u"", 5000},       // the whole index
      {u"1000", u"2000", 0},  // beyond every key
  };
  for (const Case& c : cases) {
    TVazAccessor a(table.get(), u"a");
    Range(a, c.low, c.high);
    const std::vector<int32_t> stepped = Stepped(a);
    ASSERT_EQ(stepped.size(), c.count);
    for (const int32_t chunk : {1, 2, 4, 16, 500, 6000}) {
      ASSERT_TRUE(a.CanWalkIndexRange());
      EXPECT_EQ(Chunked(a, chunk), stepped) << "chunk " << chunk;
      // The walk of steps goes on from where the chunks left the accessor.
      if (!stepped.empty()) {
        a.ToBoT();
        std::vector<uint8_t> entries;
        ASSERT_EQ(a.ReadIndexRange(entries, 1), 1);
        a.StandOnEntry(entries.data());
        std::vector<int32_t> rest{a.RecordNo()};
        while (a.Next() == 0) rest.push_back(a.RecordNo());
        EXPECT_EQ(rest, stepped);
      }
    }
  }
}

// A read appends to what the list holds: the bytes already there stay, and
// a list kept from one read to the next takes the next chunk after them.
TEST_F(AccessorIndexRange, AReadAppendsItsEntriesToTheList) {
  TVazAccessor a(table.get(), u"a");
  Range(a, u"100", u"101");
  const std::vector<int32_t> stepped = Stepped(a);
  ASSERT_EQ(stepped.size(), 10u);
  const size_t size = static_cast<size_t>(std::max(a.IndexInfoSize(), 4));
  const std::vector<uint8_t> before(3, 0xA5);
  std::vector<uint8_t> entries = before;
  a.ToBoT();
  ASSERT_EQ(a.ReadIndexRange(entries, 4), 4);
  ASSERT_EQ(entries.size(), before.size() + 4 * size);
  a.StandOnEntry(entries.data() + before.size() + 3 * size);
  ASSERT_EQ(a.ReadIndexRange(entries, 100), 6);
  ASSERT_EQ(entries.size(), before.size() + 10 * size);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), entries.begin()));
  std::vector<int32_t> found;
  for (size_t at = before.size(); at < entries.size(); at += size) {
    a.StandOnEntry(entries.data() + at);
    found.push_back(a.RecordNo());
  }
  EXPECT_EQ(found, stepped);
}

// Scratch entries, the first of which share the block of the range's ends
// and the current entry: each is made with no record number, keeps what is
// written into it until the entries change size or order, lies apart from
// the others and from the range's ends, and is made again after a change
// of order.
TEST_F(AccessorIndexRange, ScratchEntriesStandApartAndAreMadeAgainAtAnotherOrder) {
  TVazAccessor a(table.get(), u"a");
  Range(a, u"100", u"199");
  const std::vector<int32_t> stepped = Stepped(a);
  ASSERT_EQ(stepped.size(), 500u);
  const size_t size = static_cast<size_t>(std::max(a.IndexInfoSize(), 4));
  constexpr int32_t kScratch = 4;  // past the ones kept in the shared block
  for (int32_t i = 0; i < kScratch; ++i) {
    a.SetAccess(kRecordNoAccessId, false);
    Range(a, u"100", u"199");
    TVazLongIndexInfo* entry = a.GetIndexWorkInfo(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->DateiVerweis, 0) << i;
    EXPECT_EQ(a.GetIndexWorkInfo(i), entry) << i;
  }
  // Every scratch entry filled whole: none overlaps another or the range.
  std::vector<uint8_t*> entries;
  for (int32_t i = 0; i < kScratch; ++i) entries.push_back(reinterpret_cast<uint8_t*>(a.GetIndexWorkInfo(i)));
  for (int32_t i = 0; i < kScratch; ++i) std::memset(entries[static_cast<size_t>(i)], 0x40 + i, size);
  for (int32_t i = 0; i < kScratch; ++i) {
    const uint8_t* bytes = entries[static_cast<size_t>(i)];
    EXPECT_TRUE(std::all_of(bytes, bytes + size, [i](uint8_t b) { return b == 0x40 + i; })) << i;
  }
  std::vector<int32_t> found;
  for (int16_t r = a.First(); r == 0; r = a.Next()) {
    found.push_back(a.RecordNo());
    for (int32_t i = 1; i < kScratch; ++i) std::memset(entries[static_cast<size_t>(i)], 0xFF, size);
  }
  EXPECT_EQ(found, stepped);
  // Another order makes them again.
  for (int32_t i = 0; i < kScratch; ++i) a.GetIndexWorkInfo(i)->DateiVerweis = 77;
  a.SetAccess(kRecordNoAccessId, false);
  for (int32_t i = 0; i < kScratch; ++i) EXPECT_EQ(a.GetIndexWorkInfo(i)->DateiVerweis, 0) << i;
}

TEST_F(AccessorIndexRange, OnlyAForwardWalkOfAnIndexWithoutFilterIsReadInChunks) {
  TVazAccessor a(table.get(), u"a");
  EXPECT_FALSE(a.CanWalkIndexRange()) << "record order";
  a.SetAccess(index_no, true);
  EXPECT_FALSE(a.CanWalkIndexRange()) << "reverse";
  a.SetAccess(index_no, false);
  EXPECT_TRUE(a.CanWalkIndexRange());
  a.SetFilter(std::make_unique<TPredicateCondition>([](const void*) { return true; }));
  EXPECT_FALSE(a.CanWalkIndexRange()) << "filtered";
}

}  // namespace
}  // namespace vaz
