// Record operations of the physical table on real files: appends found
// again after a reopen, the dense heap file's move of the last record into
// a deleted one's place, the integrity checks, AutoInc values, emptying, and
// the failure paths that must leave neither index entries nor memo chains
// behind (or take away chains a stored record still names).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/tree_base.h"
#include "engine/storage/base_table.h"
#include "engine/storage/heap_data_file.h"
#include "engine/storage/index_file.h"
#include "engine/storage/memo_file.h"
#include "tests/engine/storage/base_table_records_fixture.h"

namespace vaz {
namespace {

using testing_support::TRecordTable;
using testing_support::TTableT;
using testing_support::WalkIndex;
using testing_support::fAr;
using testing_support::fCikksz;
using testing_support::fId;
using testing_support::fLeir;
using testing_support::fMegnev;

// Remembers what a relation tells its listeners.
class TRecordingListener : public IRelationListener {
 public:
  std::u16string GetTag() override { return u"test"; }
  void RecordDeleted(int32_t record_no, int32_t moved_record_no) override {
    deleted.emplace_back(record_no, moved_record_no);
  }
  void RecordChanged(int32_t record_no) override { changed.push_back(record_no); }
  void RelationChanged() override { ++relation_changed; }
  void RelationEmptied() override { ++emptied; }
  void CanRemoveIndex(TVazIndexNo, bool&) override {}
  void IndexRemoved(TVazIndexNo) override {}
  bool IsEditing(int32_t record_no) override { return record_no == editing; }

  std::vector<std::pair<int32_t, int32_t>> deleted;
  std::vector<int32_t> changed;
  int relation_changed = 0;
  int emptied = 0;
  int32_t editing = 0;
};

TEST(BaseTableRecords, TenThousandRowsAreFoundByKeyAfterReopen) {
  TTableT t;
  constexpr int kRows = 10000;
  for (int i = 1; i <= kRows; ++i) {
    const std::string memo = i % 97 == 0 ? "Leiras " + std::to_string(i) : "";
    ASSERT_EQ(t.Append(TTableT::Key(i), "Termek " + std::to_string(i % 50), i * 1.5, memo), i);
  }
  t.Reopen();
  ASSERT_EQ(t.table->RecordCount(), kRows);
  for (int i = 1; i <= kRows; ++i) {
    t.SetKey(TTableT::Key(i));
    ASSERT_EQ(t.table->LocateRecord(t.buf(), t.cikksz), i) << i;
  }
  ASSERT_EQ(t.table->ReadRecord(97 * 3, t.buf()), 0);
  EXPECT_EQ(t.Memo(t.buf()), "Leiras 291");
  double price = 0;
  t.table->GetDouble(t.buf(), fAr, price);
  EXPECT_EQ(price, 291 * 1.5);
  EXPECT_EQ(WalkIndex(*t.table, t.megnev).size(), static_cast<size_t>(kRows));

  TRecordingListener listener;
  t.table->AddAccessor(&listener);
  ASSERT_EQ(t.table->ReadRecord(3, t.buf()), 0);
  ASSERT_EQ(t.table->DeleteRecord(t.buf(), 3), 0);
  ASSERT_EQ(t.table->ReadRecord(kRows - 1, t.buf()), 0);
  ASSERT_EQ(t.table->DeleteRecord(t.buf(), kRows - 1), 0);
  EXPECT_EQ(listener.deleted, (std::vector<std::pair<int32_t, int32_t>>{{3, kRows}, {kRows - 1, 0}}));
  t.SetKey(TTableT::Key(kRows));
  EXPECT_EQ(t.table->LocateRecord(t.buf(), t.cikksz), 3);
  t.SetKey(TTableT::Key(kRows - 1));
  EXPECT_EQ(t.table->LocateRecord(t.buf(), t.cikksz), 0);
  EXPECT_EQ(t.Append(TTableT::Key(kRows), "Duplicate", 1, ""), -30);
  EXPECT_EQ(t.table->RecordCount(), kRows - 2);
  t.table->RemoveAccessor(&listener);
}

// Appends in any order of their keys leave the unique index in key order,
// each record's entry where its key's uniqueness test looked, and refuse a
// key the index holds already (in the same letters or in other letter
// case) without leaving an entry behind.
TEST(BaseTableRecords, AppendsInAnyKeyOrderKeepTheUniqueIndexInKeyOrder) {
  constexpr int kKeys = 400;
  struct Case {
    const char* what;
    std::function<int(int)> key_of;  // the key of the i-th append
  };
  const Case cases[] = {
      {"ascending", [](int i) { return i; }},
      {"descending", [](int i) { return kKeys - 1 - i; }},
      {"interleaved", [](int i) { return i % 2 == 0 ? i / 2 : kKeys - 1 - i / 2; }},
      {"scattered", [](int i) { return (i * 151) % kKeys; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTableT t;
    std::map<std::string, int32_t> by_key;
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = TTableT::Key(c.key_of(i));
      const int32_t rec_no = t.Append(key, "N" + std::to_string(i % 13), i, "");
      ASSERT_GT(rec_no, 0) << i;
      by_key[key] = rec_no;
      if (i % 5 == 4) {
        // An earlier key again, once as it was and once in small letters.
        const std::string again = TTableT::Key(c.key_of(i / 2));
        EXPECT_EQ(t.Append(again, "Again", 1, ""), -30) << i;
        EXPECT_EQ(t.Append("k" + again.substr(1), "Again", 1, ""), -30) << i;
      }
    }
    std::vector<int32_t> in_key_order;
    for (const auto& [key, rec_no] : by_key) in_key_order.push_back(rec_no);
    EXPECT_EQ(WalkIndex(*t.table, t.cikksz), in_key_order);
    EXPECT_EQ(WalkIndex(*t.table, t.megnev).size(), static_cast<size_t>(kKeys));
    EXPECT_EQ(t.table->RecordCount(), kKeys);
  }
}

// A look-up by key answers the record whose key the collation holds
// equal: the first and the last key, keys missing below, between and above
// them, a key that is the start of another or goes on past one, a key in
// other letter case (equal, though its bytes differ), and of a key many
// records share, the first of them.
TEST(BaseTableRecords, LookUpsAnswerEqualKeysOnly) {
  TTableT t;
  constexpr int kRows = 600;
  for (int i = 1; i <= kRows; ++i)
    ASSERT_EQ(t.Append("k" + std::to_string(1000 + 2 * i), "Termek " + std::to_string(i % 7), i, ""), i);
  struct Case {
    std::string key;
    int32_t record_no;
  };
  const Case cases[] = {{"k1002", 1},  {"K1002", 1},   {"k2200", kRows}, {"K2200", kRows}, {"k1300", 150},
                        {"k1001", 0},  {"k1003", 0},   {"k2201", 0},     {"k0", 0},        {"k100", 0},
                        {"k10020", 0}, {"k1002x", 0},  {"", 0},          {"l", 0},         {"j9999", 0}};
  for (const Case& c : cases) {
    t.table->InitRecord(t.buf(), false);
    t.SetKey(c.key);
    EXPECT_EQ(t.table->LocateRecord(t.buf(), t.cikksz), c.record_no) << c.key;
  }
  const Case names[] = {{"Termek 1", 1}, {"TERMEK 6", 6}, {"termek 0", 7}, {"Termek 7", 0}, {"Termek", 0}};
  for (const Case& c : names) {
    t.table->InitRecord(t.buf(), false);
    t.SetName(c.key);
    EXPECT_EQ(t.table->LocateRecord(t.buf(), t.megnev), c.record_no) << c.key;
  }
}

TEST(BaseTableRecords, DeletingMovesTheLastRecordIntoTheGap) {
  TTableT t;
  for (int i = 1; i <= 5; ++i) t.Append(TTableT::Key(i), "N" + std::to_string(i), i, "memo " + std::to_string(i));
  // A second object on the same files learns of the move as another
  // process would.
  t.ReleaseKeptLock();
  TTableT other(t, 2);
  other.ReleaseKeptLock();
  TRecordingListener here, there;
  t.table->AddAccessor(&here);
  other.table->AddAccessor(&there);

  ASSERT_EQ(t.table->ReadRecord(3, t.buf()), 0);
  ASSERT_EQ(t.table->DeleteRecord(t.buf(), 3), 0);
  EXPECT_EQ(here.deleted, (std::vector<std::pair<int32_t, int32_t>>{{3, 5}}));
  ASSERT_EQ(t.table->RecordCount(), 4);
  t.SetKey(TTableT::Key(5));
  EXPECT_EQ(t.table->LocateRecord(t.buf(), t.cikksz), 3);
  t.SetName("N5");
  EXPECT_EQ(t.table->LocateRecord(t.buf(), t.megnev), 3);
  t.SetKey(TTableT::Key(3));
  EXPECT_EQ(t.table->LocateRecord(t.buf(), t.cikksz), 0);
  ASSERT_EQ(t.table->ReadRecord(3, t.buf()), 0);
  EXPECT_EQ(t.Memo(t.buf()), "memo 5");

  ASSERT_EQ(t.table->ReadRecord(4, t.buf()), 0);
  ASSERT_EQ(t.table->DeleteRecord(t.buf(), 4), 0);
  EXPECT_EQ(here.deleted.back(), (std::pair<int32_t, int32_t>{4, 0}));
  EXPECT_EQ(t.table->RecordCount(), 3);
  for (TVazIndexNo index : {t.cikksz, t.megnev}) {
    const std::vector<int32_t> walked = WalkIndex(*t.table, index);
    EXPECT_EQ(std::set<int32_t>(walked.begin(), walked.end()), (std::set<int32_t>{1, 2, 3}));
  }
  t.ReleaseKeptLock();

  // The other object reads the moves from the move file.
  ASSERT_EQ(other.table->ReadRecord(1, other.buf()), 0);
  EXPECT_EQ(there.deleted, (std::vector<std::pair<int32_t, int32_t>>{{3, 5}, {4, 4}}));
  EXPECT_EQ(other.table->RecordCount(), 3);
  t.table->RemoveAccessor(&here);
  other.table->RemoveAccessor(&there);
}

TEST(BaseTableRecords, DuplicateKeyIsRefusedAndChangesNothing) {
  TTableT t;
  t.Append(TTableT::Key(1), "A", 1, "first");
  t.Append(TTableT::Key(2), "B", 2, "");
  const int32_t memo_blocks = t.table->Memo()->LastBlock();

  t.Fill(TTableT::Key(1), "C", 3);
  TVazBlobDataList blobs{{fLeir, "a memo that must not be written", u""}};
  EXPECT_EQ(t.table->AppendRecord(t.buf(), &blobs), -30);
  EXPECT_NE(t.Services().LastErrorMsg().find(u"CIKKSZ"), std::u16string::npos);
  EXPECT_EQ(t.table->RecordCount(), 2);
  EXPECT_EQ(WalkIndex(*t.table, t.megnev), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(t.table->Memo()->LastBlock(), memo_blocks);

  // Replacing a record with its own key is no conflict; taking another's is.
  std::vector<uint8_t> orig(t.buffer.size());
  ASSERT_EQ(t.table->ReadRecord(2, orig.data()), 0);
  t.Fill(TTableT::Key(2), "B2", 5);
  EXPECT_EQ(t.table->ReplaceRecord(t.buf(), orig.data(), nullptr, 2), 0);
  t.Fill(TTableT::Key(1), "B3", 5);
  EXPECT_EQ(t.table->ReplaceRecord(t.buf(), orig.data(), nullptr, 2), -30);
  t.SetName("B2");
  EXPECT_EQ(t.table->LocateRecord(t.buf(), t.megnev), 2);
}

// A replace moves exactly the entries whose key columns changed: a price
// alone leaves both orders, a name moves the record in the name order only,
// and a key moves it in the key order.
TEST(BaseTableRecords, ReplaceMovesOnlyTheEntriesWhoseColumnsChanged) {
  struct TCase {
    const char* what;
    std::function<void(TTableT&)> change;
    std::vector<int32_t> by_key, by_name;
  };
  const std::vector<TCase> cases{
      {"price", [](TTableT& t) { t.table->SetDouble(t.buf(), fAr, 99, false); }, {1, 2, 3}, {1, 2, 3}},
      {"name", [](TTableT& t) { t.SetName("D"); }, {1, 2, 3}, {1, 3, 2}},
      {"key", [](TTableT& t) { t.SetKey(TTableT::Key(4)); }, {1, 3, 2}, {1, 2, 3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTableT t;
    t.Append(TTableT::Key(1), "A", 1, "");
    t.Append(TTableT::Key(2), "B", 2, "");
    t.Append(TTableT::Key(3), "C", 3, "");
    std::vector<uint8_t> orig(t.buffer.size());
    ASSERT_EQ(t.table->ReadRecord(2, orig.data()), 0);
    std::memcpy(t.buf(), orig.data(), orig.size());
    c.change(t);
    ASSERT_EQ(t.table->ReplaceRecord(t.buf(), orig.data(), nullptr, 2), 0);
    EXPECT_EQ(WalkIndex(*t.table, t.cikksz), c.by_key);
    EXPECT_EQ(WalkIndex(*t.table, t.megnev), c.by_name);
    EXPECT_EQ(t.table->LocateRecord(t.buf(), t.cikksz), 2);
    EXPECT_EQ(t.table->LocateRecord(t.buf(), t.megnev), 2);
  }
}

// A replace that changes the name moves the record's entry in the name
// index, with the index's counts written once for the delete and the
// insert together: the entries, the counts and what another session reads
// come out as the delete and the insert one by one made them, also when
// the moved entry's insert fails, under one write lock and after an undo.
TEST(BaseTableRecords, ReplacedNamesMoveTheirEntriesAndLeaveTheIndexCountsAlone) {
  constexpr int kRecords = 240;
  struct Case {
    const char* what;
    bool one_lock;
    bool undo;
    int failing_insert;  // the replace whose insert into the name index fails (-1: none)
  };
  const Case cases[] = {
      {"each in its own lock", false, false, -1},
      {"all in one write lock", true, false, -1},
      {"undone before the lock's end", true, true, -1},
      {"the moved entry's insert fails", false, false, 5},
      {"the moved entry's insert fails in one lock", true, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTableT t;
    for (int i = 1; i <= kRecords; ++i) ASSERT_EQ(t.Append(TTableT::Key(i), "N" + std::to_string(i % 37), i, ""), i);
    t.ReleaseKeptLock();
    TTableT other(t, 2);
    other.ReleaseKeptLock();
    TVazIndexFile& names = *t.table->GetIndexFile(t.megnev);
    const std::vector<int32_t> before = WalkIndex(*t.table, t.megnev);
    if (c.failing_insert >= 0) t.FailIndexWrites(t.megnev, 2 * c.failing_insert + 1, 1);
    if (c.one_lock) {
      ASSERT_EQ(t.table->BeginWrite(true), 0);
    }
    std::vector<uint8_t> orig(t.buffer.size());
    int replaced = 0;
    for (int32_t r = 1; r <= kRecords; r += 3, ++replaced) {
      ASSERT_EQ(t.table->ReadRecord(r, orig.data()), 0);
      std::memcpy(t.buf(), orig.data(), orig.size());
      t.SetName("M" + std::to_string(r % 41));
      const int16_t result = t.table->ReplaceRecord(t.buf(), orig.data(), nullptr, r);
      EXPECT_EQ(result < 0, replaced == c.failing_insert) << r;
    }
    t.HealIndexWrites();
    const int32_t entries = kRecords - (c.failing_insert >= 0 ? 1 : 0);
    if (c.one_lock) {
      if (c.undo) t.table->Undo();
      t.table->EndWrite();
    }
    t.ReleaseKeptLock();
    if (c.undo) {
      EXPECT_EQ(WalkIndex(*t.table, t.megnev), before);
      EXPECT_EQ(names.ItemCount(), kRecords);
      continue;
    }
    // Every record once but the one whose insert failed, equal names side
    // by side, and the counts of the index file and of its tree alike.
    const std::vector<int32_t> walked = WalkIndex(*t.table, t.megnev);
    EXPECT_EQ(std::set<int32_t>(walked.begin(), walked.end()).size(), walked.size());
    EXPECT_EQ(static_cast<int32_t>(walked.size()), entries);
    std::vector<std::string> runs;
    for (const int32_t r : walked) {
      ASSERT_EQ(t.table->ReadRecord(r, orig.data()), 0);
      std::string name;
      t.table->GetAnsiString(orig.data(), fMegnev, name);
      if (runs.empty() || runs.back() != name) runs.push_back(name);
    }
    EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()).size(), runs.size());
    EXPECT_EQ(names.ItemCount(), entries);
    EXPECT_EQ(names.BTree->GetItemCount(), entries);
    int32_t checked = -1, wrong = -1;
    names.BTree->Check(checked, wrong);
    EXPECT_EQ(checked, entries);
    EXPECT_EQ(WalkIndex(*other.table, other.megnev), walked);
    t.Reopen();
    EXPECT_EQ(WalkIndex(*t.table, t.megnev), walked);
    EXPECT_EQ(t.table->GetIndexFile(t.megnev)->ItemCount(), entries);
  }
}

TEST(BaseTableRecords, ClearDatEmptiesRecordsIndexesAndAutoInc) {
  TTableT t({.with_auto_inc = true});
  for (int i = 1; i <= 9999; ++i) ASSERT_EQ(t.Append(TTableT::Key(i), "X", i, i % 1000 == 0 ? "m" : ""), i);
  EXPECT_EQ(t.table->ReadNextRecordId(), 10000);
  TRecordingListener listener;
  t.table->AddAccessor(&listener);
  EXPECT_EQ(t.table->ClearDat(), 9999);
  EXPECT_EQ(listener.emptied, 1);
  EXPECT_EQ(t.table->RecordCount(), 0);
  EXPECT_TRUE(WalkIndex(*t.table, t.cikksz).empty());
  EXPECT_TRUE(WalkIndex(*t.table, t.megnev).empty());
  EXPECT_EQ(t.table->ReadNextRecordId(), 1);
  ASSERT_EQ(t.Append(TTableT::Key(1), "X", 1, ""), 1);
  int32_t id = 0;
  t.table->GetRecordId(t.buf(), id);
  EXPECT_EQ(id, 1);
  t.table->RemoveAccessor(&listener);
}

// Table B of a session: a B+ data file (a record id column) with a unique
// key CIKKSZ; nil when it could not be made.
std::unique_ptr<TVazBaseTable> OpenBPlusTable(testing_support::TTableSession& session) {
  if (session.Create(u"B", 6, {{u"_XXX", ctRecordId, 1}, {u"CIKKSZ", ctString, 20}}, {{u"CIKKSZ", u"CIKKSZ", true}}) ==
      nullptr)
    return nullptr;
  return session.Open(u"B");
}

// Records of numbers given in any order, repeated too, are read as they are
// read one by one, from a heap table over several pages and from a B+
// table; a number that is no record ends the reads there, those before it
// read.
TEST(BaseTableRecords, RecordsOfGivenNumbersAreReadAsOneByOne) {
  TTableT heap;
  testing_support::TTableSession session;
  std::unique_ptr<TVazBaseTable> bplus = OpenBPlusTable(session);
  ASSERT_NE(bplus, nullptr);
  constexpr int kRows = 600;
  std::vector<uint8_t> rec(static_cast<size_t>(bplus->RecordSize()));
  for (int i = 1; i <= kRows; ++i) {
    ASSERT_EQ(heap.Append(TTableT::Key(i), "Termek " + std::to_string(i), i * 0.5, ""), i);
    bplus->InitRecord(rec.data(), true);
    bplus->SetAnsiString(rec.data(), 2, "B" + std::to_string(i), false);
    ASSERT_EQ(bplus->AppendRecord(rec.data(), nullptr), i);
  }
  struct Case {
    std::vector<int32_t> numbers;
    int32_t read;
  };
  const std::vector<Case> cases{{{kRows, 3, 3, kRows / 2, 1, 17, kRows - 1}, 7},
                                {{5, kRows + 1, 7}, 1},
                                {{0, 2}, 0},
                                {{}, 0}};
  for (TVazBaseTable* table : std::vector<TVazBaseTable*>{heap.table.get(), bplus.get()}) {
    const auto size = static_cast<size_t>(table->RecordSize());
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (table == bplus.get() ? "B+ " : "heap ") << c.numbers.size() << " numbers");
      const auto count = static_cast<int32_t>(c.numbers.size());
      std::vector<uint8_t> records(size * c.numbers.size() + 1, 0xAB);
      ASSERT_EQ(table->ReadRecordsOf(c.numbers.data(), count, records.data()), c.read);
      std::vector<uint8_t> one(size);
      for (int32_t i = 0; i < c.read; ++i) {
        ASSERT_EQ(table->ReadRecord(c.numbers[static_cast<size_t>(i)], one.data()), 0);
        EXPECT_EQ(std::memcmp(records.data() + static_cast<size_t>(i) * size, one.data(), size), 0) << i;
      }
    }
  }
  bplus->Close();
}

// In a B+ data file record numbers are record ids: records are deleted in
// place, nothing moves, and a new record is indexed under its id however
// many records were deleted before.
TEST(BaseTableRecords, BPlusTableNumbersRecordsByTheirIds) {
  testing_support::TTableSession session;
  std::unique_ptr<TVazBaseTable> table = OpenBPlusTable(session);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->DataFile()->CanDelete());
  TVazIndexNo key_index = -1;
  for (TVazIndexNo i = 0; i <= table->LastIndexNo(); ++i)
    if (table->GetIndexFile(i) != nullptr && table->GetIndexFile(i)->Name() == u"CIKKSZ") key_index = i;
  ASSERT_GE(key_index, 0);
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  auto append = [&](const std::string& key) {
    table->InitRecord(rec.data(), true);
    table->SetAnsiString(rec.data(), 2, key, false);
    return table->AppendRecord(rec.data(), nullptr);
  };
  auto locate = [&](const std::string& key) {
    table->SetAnsiString(rec.data(), 2, key, false);
    return table->LocateRecord(rec.data(), key_index);
  };
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(append("B" + std::to_string(i)), i);
  TRecordingListener listener;
  table->AddAccessor(&listener);
  ASSERT_EQ(table->ReadRecord(3, rec.data()), 0);
  ASSERT_EQ(table->DeleteRecord(rec.data(), 3), 0);
  ASSERT_EQ(table->ReadRecord(5, rec.data()), 0);
  // Record 5 lies beyond the record count of 4 and is still there to delete.
  ASSERT_EQ(table->DeleteRecord(rec.data(), 5), 0);
  EXPECT_EQ(listener.deleted, (std::vector<std::pair<int32_t, int32_t>>{{3, 0}, {5, 0}}));
  EXPECT_EQ(table->DeleteRecord(rec.data(), 3), -19);
  EXPECT_EQ(locate("B4"), 4);
  EXPECT_EQ(append("B6"), 6);
  EXPECT_EQ(locate("B6"), 6);
  ASSERT_EQ(table->ReadRecord(locate("B6"), rec.data()), 0);
  std::string key;
  table->GetAnsiString(rec.data(), 2, key);
  EXPECT_EQ(key, "B6");
  table->RemoveAccessor(&listener);
  table->Close();
}

// The edge cases of the operations' argument checks.
TEST(BaseTableRecords, RefusalsComeBeforeAnyLock) {
  TTableT t;
  t.Append(TTableT::Key(1), "A", 1, "");
  t.Append(TTableT::Key(2), "B", 2, "");
  std::vector<uint8_t> orig(t.buffer.size());
  ASSERT_EQ(t.table->ReadRecord(1, orig.data()), 0);

  EXPECT_EQ(t.table->DeleteRecord(orig.data(), 0), -19);
  EXPECT_EQ(t.table->DeleteRecord(orig.data(), 3), -19);
  EXPECT_EQ(t.table->ReplaceRecord(orig.data(), orig.data(), nullptr, 3), -19);
  EXPECT_EQ(t.table->SetAutoNum(t.buf()), -64);

  // Another session holds the table exclusively: a refusal for missing
  // rights must come at once, not as a lock conflict after waiting.
  t.ReleaseKeptLock();
  TTableT holder(t, 2);
  ASSERT_EQ(holder.table->BeginUpgrade(true), 0);
  ASSERT_EQ(holder.table->BeginWrite(true), 0);
  struct {
    const char* what;
    uint16_t rights;
    std::function<int32_t()> call;
  } const cases[] = {
      {"replace without modify right", kRightInsert,
       [&] { return t.table->ReplaceRecord(t.buf(), orig.data(), nullptr, 1); }},
      {"append on read-only table", 0, [&] { return t.table->AppendRecord(t.buf(), nullptr); }},
      {"delete on read-only table", 0, [&] { return static_cast<int32_t>(t.table->DeleteRecord(orig.data(), 1)); }},
      {"ClearDat on read-only table", 0, [&] { return t.table->ClearDat(); }},
  };
  for (const auto& c : cases) {
    t.table->SetRights(c.rights);
    EXPECT_EQ(c.call(), -160) << c.what;
    EXPECT_NE(t.Services().LastErrorMsg().find(u"T.vazt"), std::u16string::npos) << c.what;
    EXPECT_EQ(t.table->CountUpgradeLocks(), 0) << c.what;
    EXPECT_EQ(t.table->CountWriteLocks(), 0) << c.what;
  }
  holder.table->EndWrite();
  holder.table->EndUpgrade();
  t.table->SetRights(kNewFileRights);
  EXPECT_EQ(t.table->RecordCount(), 2);
}

TEST(BaseTableRecords, InitRecordGivesNotNullDatesTheFirstDay) {
  TTableT t({.with_dates = true});
  std::vector<uint8_t> rec(t.buffer.size(), 0xEE);
  ASSERT_EQ(t.table->InitRecord(rec.data(), true), 0);
  int32_t date = 0;
  EXPECT_TRUE(t.table->GetInt32(rec.data(), t.date_not_null, date));
  EXPECT_EQ(date, 545);
  date = -1;
  t.table->GetInt32(rec.data(), t.date_nullable, date);
  EXPECT_EQ(date, 0);
  std::string text = "x";
  EXPECT_EQ(t.table->GetAsStringA(rec.data(), t.date_nullable, text), 0);
  TVazTimeStamp stamp{};
  EXPECT_TRUE(t.table->GetTimeStamp(rec.data(), t.date_time_not_null, stamp));
  EXPECT_EQ(stamp, (TVazTimeStamp{545, 0}));
}

TEST(BaseTableRecords, AutoIncValuesAreDrawnAdjustedAndGivenBack) {
  TTableT t({.with_auto_inc = true});
  ASSERT_EQ(t.table->InitRecord(t.buf(), true), 0);
  int32_t id = 0;
  t.table->GetRecordId(t.buf(), id);
  EXPECT_EQ(id, 1);
  t.table->CancelAutoNum(id);
  EXPECT_EQ(t.table->ReadNextRecordId(), 1);
  t.table->SetRecordId(t.buf(), 41);
  t.table->AdjustRecordId(t.buf());
  EXPECT_EQ(t.table->ReadNextRecordId(), 42);
  t.table->SetRecordId(t.buf(), 7);
  t.table->AdjustRecordId(t.buf());
  EXPECT_EQ(t.table->ReadNextRecordId(), 42);

  ASSERT_EQ(t.Append(TTableT::Key(1), "A", 1, ""), 1);
  t.table->GetRecordId(t.buf(), id);
  ASSERT_EQ(t.table->SetNextRecordId(5), 0);
  t.table->RecalcAutoInc();
  EXPECT_EQ(t.table->ReadNextRecordId(), id + 1);
  std::u16string link;
  EXPECT_EQ(t.table->DoGetLinkString(id, link), 0);
  EXPECT_FALSE(link.empty());
  EXPECT_EQ(t.table->DoGetLinkString(id + 100, link), -98);
  EXPECT_TRUE(link.empty());
}

TEST(BaseTableRecords, MemosBlobsAndWideMemosRoundTrip) {
  TTableT t({.with_blobs = true});
  const std::string bytes("\x01\x02\0\x03", 4);
  const std::u16string wide = u"Árvíztűrő tükörfúrógép";
  TVazBlobDataList blobs{{fLeir, "line1\r\nline2", u""}, {t.blob, bytes, u""}, {t.wide_memo, "", wide}};
  t.Fill(TTableT::Key(1), "A", 1);
  ASSERT_EQ(t.table->AppendRecord(t.buf(), &blobs), 1);
  t.Reopen();
  ASSERT_EQ(t.table->ReadRecord(1, t.buf()), 0);
  EXPECT_EQ(t.Memo(t.buf()), "line1\r\nline2");
  EXPECT_EQ(t.table->TVazRelation::GetMemoLength(t.buf(), fLeir), 12);
  std::string read_bytes;
  ASSERT_EQ(t.table->TVazRelation::ReadBlobData(t.buf(), t.blob, read_bytes), 0);
  EXPECT_EQ(read_bytes, bytes);
  EXPECT_EQ(t.table->TVazRelation::GetBlobLength(t.buf(), t.blob), 4);
  EXPECT_EQ(t.table->TVazRelation::GetBlobType(t.buf(), t.blob), 0x0201);
  std::u16string read_wide;
  ASSERT_EQ(t.table->TVazRelation::ReadBlobDataWide(t.buf(), t.wide_memo, read_wide), 0);
  EXPECT_EQ(read_wide, wide);
}

// ---- failure paths ------------------------------------------------------------------

// Records appended together end as appended one by one: in the data file
// as given, every index holding their entries (taken a run at a time where
// no index is unique), and the first record refused, with those after it,
// left out without entries while those before it stay.
TEST(BaseTableRecords, RecordsAppendedTogetherEndAsAppendedOneByOne) {
  constexpr int kRun = 300;
  struct Case {
    const char* what;
    bool unique_key;
    int index_full_after;  // the second index's writes before it is full (-1: never)
    int repeated_key_at;   // the record that repeats record 1's key (-1: none)
    bool data_file_full;
    int appended;
    int32_t result;
  };
  const Case cases[] = {
      {"no unique index", false, -1, -1, false, kRun, kRun},
      {"a unique index", true, -1, -1, false, kRun, kRun},
      {"a repeated unique key", true, -1, 120, false, 120, -30},
      {"a full index, none unique", false, 77, -1, false, 77, -4},
      {"a full index beside a unique one", true, 77, -1, false, 77, -4},
      {"a full data file", false, -1, -1, true, 0, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTableT t({.unique_key = c.unique_key});
    ASSERT_EQ(t.Append(TTableT::Key(0), "A", 0, ""), 1);
    // Keys grow with the records (each goes after every entry), names fall.
    const auto size = static_cast<size_t>(t.table->RecordSize());
    std::vector<uint8_t> run(size * kRun);
    for (int i = 0; i < kRun; ++i) {
      t.Fill(TTableT::Key(i == c.repeated_key_at ? 0 : i + 1), "N" + std::to_string(5000 - i), i);
      std::memcpy(run.data() + size * static_cast<size_t>(i), t.buf(), size);
    }
    if (c.index_full_after >= 0) t.FailIndexWrites(t.megnev, c.index_full_after);
    t.table->FailDataFileInserts(c.data_file_full);
    const std::vector<uint8_t> given = run;
    EXPECT_EQ(t.table->AppendRecords(run.data(), kRun), c.result);
    t.HealIndexWrites();
    t.table->FailDataFileInserts(false);

    ASSERT_EQ(t.table->RecordCount(), 1 + c.appended);
    std::vector<uint8_t> record(size);
    for (int i = 0; i < c.appended; ++i) {
      ASSERT_EQ(t.table->ReadRecord(2 + i, record.data()), 0);
      EXPECT_EQ(std::memcmp(record.data(), given.data() + size * static_cast<size_t>(i), size), 0) << i;
    }
    std::vector<int32_t> by_key, by_name{1};
    for (int32_t r = 1; r <= 1 + c.appended; ++r) by_key.push_back(r);
    for (int32_t r = 1 + c.appended; r >= 2; --r) by_name.push_back(r);
    EXPECT_EQ(WalkIndex(*t.table, t.cikksz), by_key);
    EXPECT_EQ(WalkIndex(*t.table, t.megnev), by_name);
    // Nothing of the records left out stays behind for the next append.
    EXPECT_EQ(t.Append(TTableT::Key(kRun + 1), "Z", 1, ""), 2 + c.appended);
    EXPECT_EQ(WalkIndex(*t.table, t.cikksz).size(), static_cast<size_t>(2 + c.appended));
  }
}

TEST(BaseTableRecords, FailingInsertIntoTheThirdIndexTakesBackTheFirstTwo) {
  TTableT t({.third_index = true});
  t.Append(TTableT::Key(1), "A", 1, "kept");
  const int32_t free_head = t.table->Memo()->NextBlock();
  t.FailIndexWrites(t.third);
  t.Fill(TTableT::Key(2), "B", 2);
  TVazBlobDataList blobs{{fLeir, "never stored", u""}};
  EXPECT_EQ(t.table->AppendRecord(t.buf(), &blobs), -4);
  EXPECT_EQ(t.table->RecordCount(), 1);
  for (TVazIndexNo index : {t.cikksz, t.megnev, t.third})
    EXPECT_EQ(WalkIndex(*t.table, index), std::vector<int32_t>{1});
  // The chain written for the memo is free again.
  EXPECT_EQ(t.table->Memo()->NextBlock(), free_head);
  t.HealIndexWrites();
  EXPECT_EQ(t.Append(TTableT::Key(2), "B", 2, "now"), 2);
  for (TVazIndexNo index : {t.cikksz, t.megnev, t.third})
    EXPECT_EQ(WalkIndex(*t.table, index).size(), 2u);
}

TEST(BaseTableRecords, FailingDataFileInsertLeavesNoEntriesForTheNextAppend) {
  TTableT t;
  t.Append(TTableT::Key(1), "A", 1, "");
  const int32_t free_head = t.table->Memo()->NextBlock();
  t.table->FailDataFileInserts(true);
  t.Fill(TTableT::Key(2), "B", 2);
  TVazBlobDataList blobs{{fLeir, "lost memo", u""}};
  EXPECT_LT(t.table->AppendRecord(t.buf(), &blobs), 0);
  t.table->FailDataFileInserts(false);
  EXPECT_EQ(t.table->RecordCount(), 1);
  EXPECT_EQ(t.table->Memo()->NextBlock(), free_head);
  // Record 2 is the next append's: with the failed one's entries left, key 2
  // would be refused as a duplicate of itself or found at the wrong record.
  ASSERT_EQ(t.Append(TTableT::Key(3), "C", 3, ""), 2);
  t.SetKey(TTableT::Key(2));
  EXPECT_EQ(t.table->LocateRecord(t.buf(), t.cikksz), 0);
  EXPECT_EQ(t.Append(TTableT::Key(2), "B", 2, ""), 3);
  EXPECT_EQ(WalkIndex(*t.table, t.megnev), (std::vector<int32_t>{1, 3, 2}));
}

TEST(BaseTableRecords, FailingMemoRewriteKeepsTheOldText) {
  TTableT t;
  t.Append(TTableT::Key(1), "A", 1, "the old text");
  std::vector<uint8_t> orig(t.buffer.size());
  ASSERT_EQ(t.table->ReadRecord(1, orig.data()), 0);
  t.buffer = orig;
  t.table->FailMemoWrites(true);
  TVazBlobDataList blobs{{fLeir, "the new text", u""}};
  EXPECT_LT(t.table->ReplaceRecord(t.buf(), orig.data(), &blobs, 1), 0);
  t.table->FailMemoWrites(false);
  // The stored record still names its chain, and the chain is not free for
  // the next memo.
  t.Append(TTableT::Key(2), "B", 2, "another text that takes blocks");
  ASSERT_EQ(t.table->ReadRecord(1, t.buf()), 0);
  EXPECT_EQ(t.Memo(t.buf()), "the old text");

  // A rewrite that succeeds releases the old chain.
  t.buffer = orig;
  const int32_t blocks = t.table->Memo()->LastBlock();
  ASSERT_EQ(t.table->ReplaceRecord(t.buf(), orig.data(), &blobs, 1), 0);
  ASSERT_EQ(t.table->ReadRecord(1, t.buf()), 0);
  EXPECT_EQ(t.Memo(t.buf()), "the new text");
  t.Append(TTableT::Key(3), "C", 3, "x");
  EXPECT_EQ(t.table->Memo()->LastBlock(), blocks + 1);
}

TEST(BaseTableRecords, FailingMoveOfTheLastRecordLeavesTheTableAsItWas) {
  TTableT t({.third_index = true});
  for (int i = 1; i <= 3; ++i) t.Append(TTableT::Key(i), "N" + std::to_string(i), i, "memo " + std::to_string(i));
  ASSERT_EQ(t.table->ReadRecord(1, t.buf()), 0);
  // The third index removes record 1's entry and record 3's, then cannot
  // take record 3's entry under number 1 (once).
  t.FailIndexWrites(t.third, 2, 1);
  EXPECT_EQ(t.table->DeleteRecord(t.buf(), 1), -4);
  t.HealIndexWrites();
  EXPECT_EQ(t.table->RecordCount(), 3);
  for (TVazIndexNo index : {t.cikksz, t.megnev, t.third}) {
    const std::vector<int32_t> walked = WalkIndex(*t.table, index);
    EXPECT_EQ(std::multiset<int32_t>(walked.begin(), walked.end()), (std::multiset<int32_t>{1, 2, 3})) << index;
  }
  for (int i = 1; i <= 3; ++i) {
    t.SetKey(TTableT::Key(i));
    EXPECT_EQ(t.table->LocateRecord(t.buf(), t.cikksz), i);
    ASSERT_EQ(t.table->ReadRecord(i, t.buf()), 0);
    EXPECT_EQ(t.Memo(t.buf()), "memo " + std::to_string(i));
  }
}

TEST(BaseTableRecords, FailingDeleteKeepsTheRecordWithItsMemoAndEntries) {
  TTableT t({.third_index = true});
  t.Append(TTableT::Key(1), "A", 1, "memo of one");
  t.Append(TTableT::Key(2), "B", 2, "memo of two");
  ASSERT_EQ(t.table->ReadRecord(1, t.buf()), 0);
  t.FailIndexWrites(t.third);
  EXPECT_EQ(t.table->DeleteRecord(t.buf(), 1), -5);
  t.HealIndexWrites();
  EXPECT_EQ(t.table->RecordCount(), 2);
  for (TVazIndexNo index : {t.cikksz, t.megnev, t.third})
    EXPECT_EQ(WalkIndex(*t.table, index).size(), 2u);
  t.Append(TTableT::Key(3), "C", 3, "a third memo");
  ASSERT_EQ(t.table->ReadRecord(1, t.buf()), 0);
  EXPECT_EQ(t.Memo(t.buf()), "memo of one");
}

}  // namespace
}  // namespace vaz

namespace vaz {
namespace {

TEST(BaseTableRecords, ATableWhoseOpeningFailedRefusesRecordWorkInsteadOfCrashing) {
  testing_support::TTableSession session;
  TVazBaseTable table(&session.Services());
  table.SetFileName(session.TablePath(u"Missing"));
  table.SetRights(kAccessRights);
  ASSERT_LT(table.Open(false), 0);
  std::vector<uint8_t> buffer(64);
  const struct {
    const char* what;
    std::function<int32_t()> call;
  } cases[] = {
      {"read", [&] { return table.ReadRecord(1, buffer.data()); }},
      {"append", [&] { return table.AppendRecord(buffer.data(), nullptr); }},
      {"replace", [&] { return table.ReplaceRecord(buffer.data(), buffer.data(), nullptr, 1); }},
      {"delete", [&] { return table.DeleteRecord(buffer.data(), 1); }},
      {"AutoInc value", [&] { return table.SetAutoNum(buffer.data()); }},
      {"next id", [&] { return table.ReadNextRecordId(); }},
      {"set next id", [&] { return table.SetNextRecordId(5); }},
      {"delete all", [&] { return table.ClearDat(); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_NE(session.Services().LastErrorMsg().find(u"Missing.vazt"), std::u16string::npos) << c.what;
  }
  EXPECT_EQ(table.AdjustRecordId(buffer.data()), 0);
  table.CancelAutoNum(1);
}

}  // namespace
}  // namespace vaz
