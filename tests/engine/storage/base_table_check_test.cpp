// The consistency check of the physical table: a sound table reports
// nothing and asks for progress once per object; indexes with missing or
// no entries, memo and blob files whose chains, free list or header were
// damaged by hand give their rows; the progress function can stop the
// check; a full-text index is examined too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/memo_file.h"
#include "tests/engine/storage/base_table_records_fixture.h"
#include "tests/support/fakes/storage/fake_catalog.h"
#include "tests/support/table/table_fixture.h"

namespace vaz {
namespace {

using testing_support::TColumnSpec;
using testing_support::TTableSession;

enum : int16_t { fKod = 1, fNev, fMegj, fKep };

// One report row: object type, object name, severity, text.
using TRow = std::tuple<int, std::string, int, std::string>;
using TRows = std::vector<TRow>;

// A progress call: step, total, object type, object name.
using TCall = std::tuple<int32_t, int32_t, int16_t, std::string>;

class BaseTableCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    report = session.CreateCheckReport();
    ASSERT_NE(report, nullptr);
  }

  // Table T: KOD, NEV with an index each; with memo_and_blob also MEGJ
  // (memo) and KEP (blob).
  void MakeTable(bool memo_and_blob, const std::u16string& name = u"T") {
    std::vector<TColumnSpec> columns{{u"KOD", ctLongInt}, {u"NEV", ctString, 20}};
    if (memo_and_blob) {
      columns.emplace_back(u"MEGJ", ctMemo);
      columns.emplace_back(u"KEP", ctBlob);
    }
    table = session.Create(name, 6, columns, {{u"ByKod", u"KOD"}, {u"ByNev", u"NEV"}});
    ASSERT_NE(table, nullptr);
  }

  // A record; memo and blob only where the table has them.
  void Append(int32_t kod, const std::string& nev, const std::string& memo = {}, const std::string& blob = {}) {
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    ASSERT_EQ(table->InitRecord(rec.data(), true), 0);
    table->SetInt32(rec.data(), fKod, kod, false);
    table->SetAnsiString(rec.data(), fNev, nev, false);
    TVazBlobDataList blobs;
    if (table->ColumnCount() >= fKep) blobs = {{fMegj, memo, u""}, {fKep, blob, u""}};
    ASSERT_GT(table->AppendRecord(rec.data(), &blobs), 0) << session.LastError();
  }

  // Stores the record with its field's chain pointing at `block`, past
  // every check of the record operations.
  void PointAt(int32_t rec_no, int16_t field_no, int32_t block) {
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    ASSERT_EQ(table->ReadRecord(rec_no, rec.data()), 0);
    table->SetBlockIdx(rec.data(), field_no, block);
    ASSERT_EQ(table->DataFile()->WriteRecord(rec_no, rec.data()), 0);
  }
  int32_t BlockOf(int32_t rec_no, int16_t field_no) {
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    EXPECT_EQ(table->ReadRecord(rec_no, rec.data()), 0);
    int32_t block = 0;
    table->GetBlockIdx(rec.data(), field_no, block);
    return block;
  }

  TRows Check(const TVazCheckProgressFunc& progress = nullptr) {
    const int32_t before = report->RecordCount();
    EXPECT_EQ(table->Check(report.get(), progress), 0);
    TRows rows;
    std::vector<uint8_t> rec(static_cast<size_t>(report->RecordSize()));
    for (int32_t r = before + 1; r <= report->RecordCount(); ++r) {
      EXPECT_EQ(report->ReadRecord(r, rec.data()), 0);
      std::string table_name, name, text;
      uint8_t type = 0, severity = 0;
      report->GetAnsiString(rec.data(), 1, table_name);
      EXPECT_EQ(table_name, Utf16ToUtf8(table->Name()));
      report->GetUInt8(rec.data(), 2, type);
      report->GetAnsiString(rec.data(), 3, name);
      report->GetUInt8(rec.data(), 4, severity);
      report->GetAnsiString(rec.data(), 5, text);
      rows.emplace_back(type, name, severity, text);
    }
    return rows;
  }

  // Patches the Int32 at byte `pos` of a file of the closed table.
  void PatchInt32(const std::u16string& path, int64_t pos, int32_t value) {
    std::fstream f(Utf16ToUtf8(path), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open());
    uint8_t bytes[4];
    TvwMemory::WriteInt32(bytes, 0, value);
    f.seekp(pos);
    f.write(reinterpret_cast<const char*>(bytes), 4);
  }
  void Reopen() {
    table.reset();
    int16_t r = 0;
    table = session.Open(u"T", kAccessRights | kRightIndex, &r);
    ASSERT_NE(table, nullptr) << r << " " << session.LastError();
  }

  testsupport::ScopedFakeSession scoped;
  TTableSession session;
  std::unique_ptr<TVazBaseTable> report;
  std::unique_ptr<TVazBaseTable> table;
};

TEST_F(BaseTableCheckTest, ASoundTableReportsNothingAndProgressOncePerObject) {
  for (bool memo_and_blob : {false, true}) {
    SCOPED_TRACE(memo_and_blob);
    MakeTable(memo_and_blob, memo_and_blob ? u"T" : u"U");
    Append(1, "egy", std::string(700, 'm'), std::string(3000, 'b'));
    Append(2, "ketto", "", "");
    Append(3, "harom", "rovid", std::string(10, 'x'));
    std::vector<TCall> calls;
    EXPECT_EQ(Check([&](int32_t step, int32_t total, int16_t type, std::u16string_view name) -> int16_t {
                calls.emplace_back(step, total, type, Utf16ToUtf8(name));
                return 0;
              }),
              TRows{});
    if (memo_and_blob)
      EXPECT_EQ(calls, (std::vector<TCall>{{1, 4, 4, "Memo"}, {2, 4, 4, "Blob"}, {3, 4, 3, "ByKod"}, {4, 4, 3, "ByNev"}}));
    else
      EXPECT_EQ(calls, (std::vector<TCall>{{1, 2, 3, "ByKod"}, {2, 2, 3, "ByNev"}}));
  }
}

TEST_F(BaseTableCheckTest, AProgressAnswerOfOneStopsTheCheckWithOneRow) {
  MakeTable(true);
  Append(1, "egy", "memo", "blob");
  int calls = 0;
  EXPECT_EQ(Check([&](int32_t, int32_t, int16_t, std::u16string_view) -> int16_t { return ++calls == 1 ? 1 : 0; }),
            (TRows{{4, "Memo", 0, "user terminated table analysis"}}));
  EXPECT_EQ(calls, 1);
  // The read lock was given back.
  EXPECT_EQ(table->CountReadLocks(), 0);
  EXPECT_EQ(Check(), TRows{});
}

TEST_F(BaseTableCheckTest, IndexesMissingEntriesAreReported) {
  MakeTable(false);
  for (int32_t k = 1; k <= 3; ++k) Append(k, "nev" + std::to_string(k));
  // ByKod loses its first entry, ByNev every entry.
  TVazIndexFile* by_kod = table->GetIndexFile(0);
  std::unique_ptr<uint8_t[]> entry = by_kod->CreateLongIndexInfo();
  ASSERT_EQ(by_kod->Erster_Index(entry.get()), 0);
  ASSERT_EQ(by_kod->Loesche_Index(entry.get()), 0);
  ASSERT_EQ(table->GetIndexFile(1)->Clear_Index(), 0);
  EXPECT_EQ(Check(), (TRows{{3, "ByKod", 2, "Index has wrong number of items"},
                            {3, "ByKod", 1, "Index does not include all table records"},
                            {3, "ByNev", 2, "Index has wrong number of items"}}));
}

// An index tree that walks wrongly: in reverse, in a loop, or not at all.
class TMisleadingTree : public testing_support::TFailingTree {
 public:
  enum TFault { tfReverse, tfLoop, tfUnreadable };
  TMisleadingTree(std::unique_ptr<TVazTreeBase> inner, testing_support::TIndexWriteFaults& faults, TFault fault)
      : TFailingTree(std::move(inner), faults), fault_(fault) {}
  void Check(int32_t& item_count, int32_t& wrong_sort_count) override {
    TFailingTree::Check(item_count, wrong_sort_count);
    if (fault_ == tfReverse) wrong_sort_count = item_count - 1;
  }
  int16_t FindFirst(void* item, uint16_t max_size) override {
    if (fault_ == tfUnreadable) throw Exception(std::string("page cannot be read"));
    return fault_ == tfReverse ? TFailingTree::FindLast(item, max_size) : TFailingTree::FindFirst(item, max_size);
  }
  int16_t FindNext(const void* item, void* succ_item, uint16_t succ_size) override {
    if (fault_ == tfLoop) return TFailingTree::FindFirst(succ_item, succ_size);
    return fault_ == tfReverse ? TFailingTree::FindPrev(item, succ_item, succ_size)
                               : TFailingTree::FindNext(item, succ_item, succ_size);
  }

 private:
  TFault fault_;
};

TEST_F(BaseTableCheckTest, AnIndexThatWalksWronglyIsReported) {
  const struct {
    TMisleadingTree::TFault fault;
    TRows rows;
  } cases[] = {
      {TMisleadingTree::tfReverse,
       {{3, "ByKod", 2, "Index has unordered sequence"},
        {3, "ByKod", 2, "Index is not correctly sorted"},
        {3, "ByKod", 2, "Index is not correctly sorted"}}},
      {TMisleadingTree::tfLoop, {{3, "ByKod", 2, "Index contains loop"}}},
      {TMisleadingTree::tfUnreadable, {{3, "ByKod", 2, "Index ist corrupt"}}},
  };
  testing_support::TIndexWriteFaults no_faults;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    MakeTable(false, u"T" + std::u16string(1, static_cast<char16_t>(u'0' + c.fault)));
    for (int32_t k = 1; k <= 3; ++k) Append(k, "nev" + std::to_string(k));
    TVazIndexFile* by_kod = table->GetIndexFile(0);
    by_kod->BTree = std::make_unique<TMisleadingTree>(std::move(by_kod->BTree), no_faults, c.fault);
    EXPECT_EQ(Check(), c.rows);
  }
}

// Swaps entries i and j (of equal size) of the index file's only leaf:
// the root page of its tree, a B-tree's or a B+ tree's.
void SwapLeafEntries(const std::u16string& path, int i, int j) {
  std::fstream f(Utf16ToUtf8(path), std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.is_open());
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const bool bplus = TvwMemory::ReadInt32(file.data(), 0) == static_cast<int32_t>(0xA66678C9);
  int64_t a = 0, b = 0, size = 0;
  if (bplus) {
    const int32_t page_size = TvwMemory::ReadInt32(file.data(), 6 + 14);
    ASSERT_EQ(TvwMemory::ReadInt16(file.data(), 6 + 4), 1) << "one leaf";
    const int64_t page = int64_t{TvwMemory::ReadInt32(file.data(), 6 + 6)} * page_size;
    const auto start = [&](int k) {
      return k == 0 ? 8 : static_cast<uint16_t>(TvwMemory::ReadInt16(file.data(), page + page_size - 2 - 2 * k));
    };
    size = start(1) - start(0);
    a = page + start(i);
    b = page + start(j);
    ASSERT_EQ(start(i + 1) - start(i), size);
    ASSERT_EQ(start(j + 1) - start(j), size);
  } else {
    const int32_t page_size = TvwMemory::ReadInt32(file.data(), 6);
    ASSERT_EQ(TvwMemory::ReadInt16(file.data(), 6 + 8), 1) << "one leaf";
    const int32_t item = TvwMemory::ReadInt16(file.data(), 6 + 6);
    size = item - 4;
    a = page_size + 6 + int64_t{i} * item + 4;
    b = page_size + 6 + int64_t{j} * item + 4;
  }
  std::vector<uint8_t> x(file.begin() + a, file.begin() + a + size);
  std::copy(file.begin() + b, file.begin() + b + size, file.begin() + a);
  std::copy(x.begin(), x.end(), file.begin() + b);
  f.seekp(0);
  f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// Two entries swapped inside the only leaf of each index (ByKod a B-tree
// of fixed-size entries, ByNev a B+ tree): a walk along either ends with
// the index's read error before it answers anything, not with entries out
// of order or a walk that comes back forever, and the check reports both.
TEST_F(BaseTableCheckTest, DisorderInsideOneLeafEndsAWalkWithAnErrorAndIsReported) {
  MakeTable(false);
  for (int32_t k = 1; k <= 12; ++k) Append(k, "nev" + std::to_string(100 + k));
  const std::u16string kod_path = table->GetIndexFile(0)->FileName();
  const std::u16string nev_path = table->GetIndexFile(1)->FileName();
  table.reset();
  SwapLeafEntries(kod_path, 3, 8);
  SwapLeafEntries(nev_path, 3, 8);
  Reopen();
  for (TVazIndexNo n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(table->CheckIndexOpen(n, false));
    TVazIndexFile* index = table->GetIndexFile(n);
    std::unique_ptr<uint8_t[]> entry = index->CreateLongIndexInfo();
    std::vector<int32_t> walked;
    int16_t r = index->Erster_Index(entry.get());
    for (int steps = 0; r == 0 && steps < 100; ++steps) {
      walked.push_back(TvwMemory::ReadInt32(entry.get(), 0));
      r = index->Naechster_Index(entry.get());
    }
    EXPECT_EQ(r, -91);
    EXPECT_EQ(walked, std::vector<int32_t>{});
  }
  EXPECT_EQ(Check(), (TRows{{3, "ByKod", 2, "Index has wrong number of items"},
                            {3, "ByKod", 2, "Index ist corrupt"},
                            {3, "ByNev", 2, "Index ist corrupt"}}));
}

TEST_F(BaseTableCheckTest, DamagedChainsInTheMemoAndBlobFilesAreReportedPerRecordAndField) {
  MakeTable(true);
  Append(1, "egy", "elso memo", std::string(1500, 'a'));
  Append(2, "ketto", "masodik memo", "b");
  Append(3, "harom", "harmadik memo", "c");
  Append(4, "negy", std::string(600, 'x'), "d");  // three memo blocks, then deleted
  const int32_t freed = BlockOf(4, fMegj);
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(table->ReadRecord(4, rec.data()), 0);
  ASSERT_EQ(table->DeleteRecord(rec.data(), 4), 0);

  PointAt(2, fMegj, BlockOf(1, fMegj));
  PointAt(3, fMegj, 9999);
  PointAt(3, fKep, BlockOf(2, fKep));
  ASSERT_GT(freed, 0);
  PointAt(1, fKep, table->Blob()->NextBlock());
  EXPECT_EQ(Check(), (TRows{{4, "Memo", 2, "Record 2, field MEGJ - Block is used twice."},
                            {4, "Memo", 2, "Record 3, field MEGJ - Points to non-existing block."},
                            {4, "Blob", 2, "Record 1, field KEP - Chain contains unused block."},
                            {4, "Blob", 2, "Record 3, field KEP - Block is used twice."}}));
}

TEST_F(BaseTableCheckTest, AFreeListCycleAndAWrongBlockCountInTheHeaderAreLesserFindings) {
  MakeTable(true);
  Append(1, "egy", "elso", "");
  Append(2, "ketto", std::string(600, 'y'), "");
  const int32_t freed = BlockOf(2, fMegj);
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(table->ReadRecord(2, rec.data()), 0);
  ASSERT_EQ(table->DeleteRecord(rec.data(), 2), 0);
  ASSERT_EQ(table->Memo()->NextBlock(), freed);
  const std::u16string memo_path = table->MemoFileName();
  const int32_t last_block = table->Memo()->LastBlock();
  table.reset();
  // The first free block names itself as its successor.
  PatchInt32(memo_path, int64_t{freed} * kMemoBlockSize, freed);
  Reopen();
  EXPECT_EQ(Check(), (TRows{{4, "Memo", 1, "Freelist contains cycles"}}));

  table.reset();
  PatchInt32(memo_path, 4, last_block + 1000);
  Reopen();
  const TRows rows = Check();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), (TRow{4, "Memo", 1, "Wrong block count"}));
}

// A memo or blob file whose header names a last block past the blocks the
// file holds is damaged: a new item is refused rather than written behind
// a gap up to that number (which the flush would have had to find room
// for), the check reports it, and the repair makes the header fit the file
// without writing the gap.
TEST_F(BaseTableCheckTest, ALastBlockPastTheFileIsDamageNotAGapToFill) {
  const struct {
    bool memo;
    bool no_free_list;  // the header's next block is 0: new blocks go behind the last
  } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const auto& [memo, no_free_list] : cases) {
    SCOPED_TRACE(testing::Message() << (memo ? "memo" : "blob") << (no_free_list ? ", no free list" : ""));
    const std::u16string name = std::u16string(memo ? u"T" : u"U") + (no_free_list ? u"0" : u"");
    MakeTable(true, name);
    Append(1, "egy", "elso", "elso");
    const std::u16string path = memo ? table->MemoFileName() : table->BlobFileName();
    TVazBlockedBinaryFile* file = memo ? static_cast<TVazBlockedBinaryFile*>(table->Memo()) : table->Blob();
    const int32_t last_block = file->LastBlock();
    const int64_t block_size = file->BlockSize();
    const std::string file_path = Utf16ToUtf8(path);
    table.reset();
    const auto size_before = static_cast<int64_t>(std::filesystem::file_size(file_path));
    PatchInt32(path, 4, last_block + static_cast<int32_t>((int64_t{16} << 20) / block_size));
    if (no_free_list) PatchInt32(path, 0, 0);
    table = session.Open(name, kAccessRights | kRightIndex);
    ASSERT_NE(table, nullptr) << session.LastError();

    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    ASSERT_EQ(table->InitRecord(rec.data(), true), 0);
    table->SetInt32(rec.data(), fKod, 2, false);
    TVazBlobDataList items{{memo ? fMegj : fKep, std::string(3000, 'z'), u""}};
    EXPECT_LT(table->AppendRecord(rec.data(), &items), 0);
    EXPECT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(file_path)), size_before);
    EXPECT_FALSE(Check().empty());

    ASSERT_GE(table->BeginWrite(true), 0);
    EXPECT_EQ(table->RepairChains(memo), 0);
    table->EndWrite();
    EXPECT_LE(static_cast<int64_t>(std::filesystem::file_size(file_path)), size_before);
    EXPECT_EQ(Check(), TRows{});
    EXPECT_GT(table->AppendRecord(rec.data(), &items), 0) << session.LastError();
    EXPECT_EQ(Check(), TRows{});
    table.reset();
  }
}

TEST_F(BaseTableCheckTest, AMemoFileMarkedDamagedIsReportedAsCorrupt) {
  MakeTable(true);
  Append(1, "egy", "elso", "");
  std::string memo;
  // Reading a chain outside the file marks it damaged.
  EXPECT_LT(table->ReadMemoString(fMegj, 9999, -1, false, memo), 0);
  ASSERT_TRUE(table->IsMemoDamaged());
  EXPECT_EQ(Check(), (TRows{{4, "Memo", 2, "Storage file is corrupt"}}));
}

}  // namespace
}  // namespace vaz
