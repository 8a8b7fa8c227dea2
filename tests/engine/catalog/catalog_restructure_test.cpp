// Restructuring tables through the catalog: a rebuild keeps every record,
// memo, record id and index; levels are raised; renamed columns carry their
// indexes; refusals change nothing; a stop or a failed swap leaves the old
// table whole. And the record copy between relations on its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/string_types.h"
#include "tests/engine/catalog/identity_transfer.h"
#include "tests/engine/catalog/local_catalog_fixture.h"
#include "platform/os/errors.h"
#include "platform/os/file.h"
#include "tests/support/fakes/fault_file_system.h"

namespace vaz::testing_support {
namespace {

enum : int16_t { iId = 1, iCikksz, iMegnev, iAr, iLeir };

void AddItemColumns(TVazColumnDefs& defs, int16_t level) {
  auto* id = new TVazRecordIdColumnDef(u"ID", TVazDataType::GetDataType(ctRecordId, false, level), 0, u"");
  id->StartValue = 1;
  defs.Add(id);
  defs.Add(u"CIKKSZ", TVazDataType::GetStringType(ctString, false, 20, u"VivedAZ", level), 0);
  defs.Add(u"MEGNEV", TVazDataType::GetStringType(ctString, false, 40, u"VivedAZ", level), 0);
  defs.Add(u"AR", TVazDataType::GetFloatType(ctFloat, false, 2, level), 0);
  defs.Add(u"LEIR", TVazDataType::GetStringType(ctMemo, false, 0, u"VivedAZ", level), 0);
}

// The contents of every table file of a directory (not the lock and move
// files, which sessions write), by name.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".vazl" || ext == ".vazv" || ext == ".vazr") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  return files;
}

// The names of the files whose contents differ between two snapshots.
std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : before)
    if (after.count(name) == 0 || after.at(name) != bytes) changed.push_back(name);
  for (const auto& [name, bytes] : after)
    if (before.count(name) == 0) changed.push_back(name);
  return changed;
}

class CatalogRestructure : public LocalCatalogTest {
 protected:

  // Items with the indexes CIKKSZ (unique), MEGNEV and AR, filled with
  // `rows` records of which every seventh is deleted again, so record
  // order is not the order of appending; open.
  TVazRltnIdx MakeItems(int16_t level, int32_t rows = 40) {
    TVazColumnDefs columns;
    AddItemColumns(columns, level);
    TVazNamedDefs indexes;
    indexes.Add(new TVazSortDef(u"CIKKSZ", u"CIKKSZ", true, false));
    indexes.Add(new TVazSortDef(u"MEGNEV", u"MEGNEV", false, false));
    indexes.Add(new TVazSortDef(u"AR", u"AR", false, false));
    EXPECT_EQ(catalog_->CreateTable(u"Items", u"", temNone, u"", level, 1000, columns, nullptr, nullptr, nullptr,
                                    &indexes, rfmAll, nullptr),
              0)
        << LastErrorText();
    const TVazRltnIdx idx = catalog_->OpenTable(u"Items", u"", kAccessRights, true, false, false);
    EXPECT_GT(idx, 0) << LastErrorText();
    TVazAccessor a(catalog_->GetRelation(idx), u"fill");
    for (int32_t i = 0; i < rows; ++i) {
      EXPECT_EQ(a.Append(), 0);
      a.SetAsStringA(iCikksz, "C" + std::to_string(1000 - i), false);
      a.SetAsStringA(iMegnev, "Termek " + std::to_string(i % 9), false);
      a.SetAsStringA(iAr, std::to_string(i * 3) + ".5", false);
      a.SetMemo(iLeir, "Leiras " + std::to_string(i));
      EXPECT_EQ(a.Post(), 0) << LastErrorText();
    }
    for (int32_t rec = 1; rec <= a.Relation()->RecordCount(); rec += 7) {
      EXPECT_EQ(a.GotoRecord(rec), 0);
      EXPECT_EQ(a.DeleteRecord(), 0);
    }
    return idx;
  }

  TVazBaseTable* Table(TVazRltnIdx idx) { return dynamic_cast<TVazBaseTable*>(catalog_->GetRelation(idx)); }

  // Rebuilds the table at level 6 and expects the same records, memos
  // among them, and the same order along CIKKSZ and MEGNEV.
  void RebuildKeepingRowsAndIndexes(TVazRltnIdx idx) {
    const std::vector<std::string> rows = Rows(idx);
    const std::vector<std::string> by_code = IndexWalk(idx, u"CIKKSZ", iCikksz);
    const std::vector<std::string> by_name = IndexWalk(idx, u"MEGNEV", iMegnev);
    ASSERT_EQ(Rebuild(idx, 6), 0) << LastErrorText();
    EXPECT_EQ(Rows(idx), rows);
    EXPECT_EQ(IndexWalk(idx, u"CIKKSZ", iCikksz), by_code);
    EXPECT_EQ(IndexWalk(idx, u"MEGNEV", iMegnev), by_name);
  }

  // Appends `count` records with unique codes in scrambled order and memos
  // of `shortest` to shortest + spread - 1 letters and the record's number;
  // then deletes the record at every `deleted_every`th number from the
  // third on, within the count left (none for 0).
  void FillWithLongMemos(TVazRltnIdx idx, int32_t count, int32_t shortest, int32_t spread, int32_t deleted_every) {
    TVazAccessor a(catalog_->GetRelation(idx), u"fill");
    ASSERT_GE(Table(idx)->BeginWrite(true), 0);
    for (int32_t i = 0; i < count; ++i) {
      ASSERT_EQ(a.Append(), 0);
      a.SetAsStringA(iCikksz, "K" + std::to_string(100000 + i * 7919 % count), false);
      a.SetAsStringA(iMegnev, "Nev " + std::to_string(i % 37), false);
      a.SetMemo(iLeir, std::string(shortest + i % spread, static_cast<char>('a' + i % 26)) + std::to_string(i));
      ASSERT_EQ(a.Post(), 0) << LastErrorText();
    }
    for (int32_t rec = 3; deleted_every > 0 && rec <= a.Relation()->RecordCount(); rec += deleted_every) {
      ASSERT_EQ(a.GotoRecord(rec), 0);
      ASSERT_EQ(a.DeleteRecord(), 0);
    }
    Table(idx)->EndWrite();
  }

  // The values of column f walking index `name`.
  std::vector<std::string> IndexWalk(TVazRltnIdx idx, const std::u16string& name, int16_t f) {
    std::vector<std::string> values;
    TVazBaseTable* table = Table(idx);
    const TVazIndexNo index_no = table->GetIndexNo(name);
    EXPECT_GE(index_no, 0) << Utf16ToUtf8(name);
    if (index_no < 0) return values;
    TVazAccessor a(table, u"walk");
    a.SetAccess(tatIndex, index_no, false);
    for (int16_t r = a.First(); r >= 0; r = a.Next()) {
      std::string text;
      a.GetAsString(f, text);
      values.push_back(text);
    }
    return values;
  }

  int16_t Alter(TVazRltnIdx idx, int16_t level, const TVazColumnDefs& columns, const TVazTransferVector& vector,
                const TVazCopyProgressFunc& progress = nullptr) {
    return catalog_->AlterTable(idx, u"", temNone, u"", level, 1000, columns, nullptr, nullptr, nullptr, vector,
                                progress);
  }

  int16_t Rebuild(TVazRltnIdx idx, int16_t level, const TVazCopyProgressFunc& progress = nullptr) {
    TVazBaseTable* table = Table(idx);
    return Alter(idx, level, *table->ColumnDefs(), Identity(static_cast<int16_t>(table->ColumnCount())), progress);
  }

  // Rebuilds the table while the rename after `passing` others fails, then
  // expects the table whole under its own name, with every file of it in
  // place and none left aside.
  void RebuildFailingRename(TVazRltnIdx idx, int passing) {
    const std::vector<std::string> rows = Rows(idx);
    std::vector<std::u16string> files;
    Table(idx)->GetFileNames(files);
    // It outlives the test: the table keeps using the file system it was
    // opened with until the catalog closes. The one of an earlier test is
    // nobody's any more.
    static std::unique_ptr<testsupport::FaultFileSystem> faults;
    faults = std::make_unique<testsupport::FaultFileSystem>(session_.FileSystem());
    session_.UseFileSystem(faults.get());
    // The table moves its old files aside through the file system it was
    // opened with, and a rebuild keeps a table open with every right open:
    // it is opened again under the faulty one.
    ASSERT_EQ(catalog_->TryCloseRelation(idx, true, false), 0) << LastErrorText();
    ASSERT_EQ(catalog_->ReopenRelation(idx, false, false), 0) << LastErrorText();
    faults->Fail(testsupport::FaultFileSystem::Op::kRename, 5, 1, passing);
    EXPECT_LT(Rebuild(idx, 6), 0);
    faults->ClearFaults();
    session_.UseFileSystem(nullptr);
    for (const std::u16string& file : files)
      EXPECT_TRUE(std::filesystem::exists(Utf16ToUtf8(file))) << Utf16ToUtf8(file);
    ASSERT_TRUE(catalog_->GetRelation(idx)->Active());
    EXPECT_EQ(catalog_->GetRelation(idx)->StdName(), u"Items");
    EXPECT_EQ(Rows(idx), rows);
    for (const auto& [name, bytes] : Snapshot(session_.Dir())) EXPECT_EQ(name.find("~old"), std::string::npos) << name;
  }

};

TEST_F(CatalogRestructure, ARebuildKeepsRecordsMemosIdsIndexesAndTheFullTextIndex) {
  TVazCatalog& catalog = OpenCatalog();
  TVazColumnDefs words;
  words.Add(u"WORD", TVazDataType::GetStringType(ctWideString, false, 40, u"VivedAZ", 6), 0);
  TVazNamedDefs by_word;
  by_word.Add(new TVazSortDef(u"ByWord", u"WORD", false, false));
  ASSERT_EQ(catalog.CreateTable(u"Words", u"", temNone, u"", 6, 1000, words, nullptr, nullptr, nullptr, &by_word,
                                rfmAll, nullptr),
            0);
  ASSERT_GT(catalog.OpenTable(u"Words", u"", kAccessRights, true, false, false), 0) << LastErrorText();
  const TVazRltnIdx idx = MakeItems(6);
  ASSERT_EQ(Table(idx)->CreateFullTextIndex(u"Szavak", u"MEGNEV", u"Words", u"", nullptr, nullptr), 0)
      << LastErrorText();
  const std::vector<std::string> rows = Rows(idx);
  const std::vector<std::string> by_code = IndexWalk(idx, u"CIKKSZ", iCikksz);
  const std::vector<std::string> by_price = IndexWalk(idx, u"AR", iAr);
  const std::vector<std::string> by_name = IndexWalk(idx, u"MEGNEV", iMegnev);
  ASSERT_EQ(rows.size(), static_cast<size_t>(catalog.GetRelation(idx)->RecordCount()));
  const auto files_before = Snapshot(session_.Dir());

  ASSERT_EQ(Rebuild(idx, 6), 0) << LastErrorText();

  EXPECT_EQ(catalog.GetRelation(idx)->Level(), 6);
  EXPECT_EQ(Rows(idx), rows);
  EXPECT_EQ(IndexWalk(idx, u"CIKKSZ", iCikksz), by_code);
  EXPECT_EQ(IndexWalk(idx, u"AR", iAr), by_price);
  EXPECT_EQ(IndexWalk(idx, u"MEGNEV", iMegnev), by_name);
  EXPECT_GT(Table(idx)->GetFullTextIndexNo(u"Szavak"), 0);
  // The same files as before: no work table, nothing left aside.
  std::vector<std::string> names_before, names_after;
  for (const auto& [name, bytes] : files_before) names_before.push_back(name);
  for (const auto& [name, bytes] : Snapshot(session_.Dir())) names_after.push_back(name);
  EXPECT_EQ(names_after, names_before);
  // The rebuilt table works: the unique index refuses a duplicate, a new
  // record gets the next id and its entries in every index.
  TVazAccessor a(catalog.GetRelation(idx), u"more");
  ASSERT_EQ(a.Append(), 0);
  a.SetAsStringA(iCikksz, by_code.front(), false);
  EXPECT_EQ(a.Post(), -30);
  a.Cancel();
  ASSERT_EQ(a.Append(), 0);
  a.SetAsStringA(iCikksz, "UJ", false);
  ASSERT_EQ(a.Post(), 0) << LastErrorText();
  std::string id;
  a.GetAsString(iId, id);
  EXPECT_EQ(id, "41") << "40 records were appended before";
  EXPECT_EQ(IndexWalk(idx, u"MEGNEV", iMegnev).size(), rows.size() + 1);
  EXPECT_EQ(IndexWalk(idx, u"AR", iAr).size(), rows.size() + 1);
}

// The work table of a rebuild far larger than the page cache is written
// out while the copy runs, as its changed pages crowd the cache: every
// record, memo and index entry arrives.
TEST_F(CatalogRestructure, ARebuildOfATableLargerThanTheCacheKeepsEveryRecordAndMemo) {
  catalog_->SetCacheSize(512);
  OpenCatalog();
  const TVazRltnIdx idx = MakeItems(6, 0);
  FillWithLongMemos(idx, 1500, 400, 500, 0);
  ASSERT_EQ(Rows(idx).size(), 1500u);
  RebuildKeepingRowsAndIndexes(idx);
}

// The copy of a rebuild gives the tiles both tables have passed back to
// the cache every few thousand records: every record and memo (chains of
// several blocks, records deleted among them) still arrives, and the new
// table takes the memory of the passed tiles instead of as much again.
TEST_F(CatalogRestructure, ARebuildReusesTheMemoryOfThePassedTilesAndKeepsEveryRecordAndMemo) {
  OpenCatalog();
  const TVazRltnIdx idx = MakeItems(6, 0);
  FillWithLongMemos(idx, 6000, 600, 900, 11);
  const int64_t memo_bytes = Table(idx)->GetMemoStorageSize();
  ASSERT_GT(memo_bytes, 5'000'000);
  const int64_t mapped = GetPageManager().TileMemory().MappedBytes();
  RebuildKeepingRowsAndIndexes(idx);
  EXPECT_LT(GetPageManager().TileMemory().MappedBytes() - mapped, memo_bytes / 2);
}

// A rebuild at the table's own level copies the texts, numbers and memos
// of its records as they are: the same records after deletions, null
// texts and empty memos among them, each index in the same order (equal
// names by record number, names written over longer ones among them), the
// unique one still refusing a key it holds. The names repeat enough for
// the build to sort their distinct keys only.
TEST_F(CatalogRestructure, ARebuildAtTheSameLevelKeepsNullTextsEmptyMemosAndEveryIndexOrder) {
  TVazCatalog& catalog = OpenCatalog();
  for (int16_t level : {6, 5, 3}) {
    SCOPED_TRACE(level);
    const TVazRltnIdx idx = MakeItems(level, 200);
    {
      TVazAccessor a(catalog.GetRelation(idx), u"blank");
      for (int32_t rec = 2; rec <= a.Relation()->RecordCount(); rec += 5) {
        ASSERT_EQ(a.GotoRecord(rec), 0);
        ASSERT_EQ(a.Edit(), 0);
        ASSERT_EQ(a.SetMemo(iLeir, ""), 0);
        if (rec % 2 == 0) {
          ASSERT_EQ(a.SetAsStringA(iMegnev, "", true), 0);
        }
        ASSERT_EQ(a.Post(), 0) << LastErrorText();
      }
      for (int32_t rec = 3; rec <= a.Relation()->RecordCount(); rec += 4) {
        for (const char* name : {"Termek 1 with a longer name", "Termek 1"}) {
          ASSERT_EQ(a.GotoRecord(rec), 0);
          ASSERT_EQ(a.Edit(), 0);
          ASSERT_EQ(a.SetAsStringA(iMegnev, name, false), 0);
          ASSERT_EQ(a.Post(), 0) << LastErrorText();
        }
      }
    }
    const std::vector<std::string> rows = Rows(idx);
    const std::vector<std::string> by_code = IndexWalk(idx, u"CIKKSZ", iCikksz);
    const std::vector<std::string> by_name = IndexWalk(idx, u"MEGNEV", iMegnev);
    const std::vector<std::string> codes_by_name = IndexWalk(idx, u"MEGNEV", iCikksz);
    const std::vector<std::string> by_price = IndexWalk(idx, u"AR", iAr);
    ASSERT_EQ(Rebuild(idx, level), 0) << LastErrorText();
    EXPECT_EQ(catalog.GetRelation(idx)->Level(), level);
    EXPECT_EQ(Rows(idx), rows);
    EXPECT_EQ(IndexWalk(idx, u"CIKKSZ", iCikksz), by_code);
    EXPECT_EQ(IndexWalk(idx, u"MEGNEV", iMegnev), by_name);
    EXPECT_EQ(IndexWalk(idx, u"MEGNEV", iCikksz), codes_by_name);
    EXPECT_EQ(IndexWalk(idx, u"AR", iAr), by_price);
    {
      TVazAccessor a(catalog.GetRelation(idx), u"more");
      ASSERT_EQ(a.Append(), 0);
      a.SetAsStringA(iCikksz, by_code.back(), false);
      EXPECT_EQ(a.Post(), -30);
      a.Cancel();
    }
    ASSERT_EQ(catalog.DeleteTable(idx, rfmAll, {}, true), 0) << LastErrorText();
  }
}

TEST_F(CatalogRestructure, RaisingTheLevelGivesTheNewFileAndKeepsTheRecords) {
  TVazCatalog& catalog = OpenCatalog();
  for (int16_t level : {5, 3}) {
    SCOPED_TRACE(level);
    const TVazRltnIdx idx = MakeItems(level);
    const std::vector<std::string> rows = Rows(idx);
    ASSERT_TRUE(session_.Exists("Items.dat"));
    ASSERT_EQ(Rebuild(idx, 6), 0) << LastErrorText();
    EXPECT_FALSE(session_.Exists("Items.dat"));
    EXPECT_TRUE(session_.Exists("Items.vazt"));
    EXPECT_EQ(catalog.GetRelation(idx)->Level(), 6);
    EXPECT_EQ(Rows(idx), rows);
    EXPECT_EQ(IndexWalk(idx, u"MEGNEV", iMegnev).size(), rows.size());
    ASSERT_EQ(catalog.DeleteTable(idx, rfmAll, {}, true), 0) << LastErrorText();
  }
}

TEST_F(CatalogRestructure, AnIndexOverARenamedColumnFollowsTheNewName) {
  OpenCatalog();
  const TVazRltnIdx idx = MakeItems(6);
  const std::vector<std::string> by_name = IndexWalk(idx, u"MEGNEV", iMegnev);
  TVazColumnDefs columns;
  AddItemColumns(columns, 6);
  columns.GetColumnDef(iMegnev - 1)->Name = u"NEV";
  ASSERT_EQ(Alter(idx, 6, columns, Identity(5)), 0) << LastErrorText();
  TVazBaseTable* table = Table(idx);
  EXPECT_EQ(table->GetFieldName(iMegnev), u"NEV");
  const TVazIndexNo index_no = table->GetIndexNo(u"MEGNEV");
  ASSERT_GE(index_no, 0);
  EXPECT_EQ(table->GetIndexSpecification(index_no, true, false, 0, false), u"NEV");
  EXPECT_EQ(IndexWalk(idx, u"MEGNEV", iMegnev), by_name);
  EXPECT_EQ(IndexWalk(idx, u"CIKKSZ", iCikksz).size(), by_name.size());
}

TEST_F(CatalogRestructure, RefusalsChangeNothing) {
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx idx = MakeItems(6, 10);
  ASSERT_EQ(Table(idx)->Flush(1), 0);
  auto before = Snapshot(session_.Dir());
  const TVazTransferVector vector = Identity(5);
  TVazColumnDefs columns;
  AddItemColumns(columns, 6);

  // Not a base table.
  const TVazRltnIdx alias = catalog.OpenVirtualRelation(u"ItemsAlias", catalog.GetRelation(idx));
  ASSERT_GT(alias, 0) << LastErrorText();
  EXPECT_EQ(Alter(alias, 6, columns, vector), -66);
  EXPECT_EQ(LastError(), 66);
  // 253 relations registered leave no room for the work table.
  for (int32_t i = 0; catalog.GetFreeRltnIdx() != 254; ++i)
    ASSERT_GT(catalog.OpenVirtualRelation(u"A" + Utf8ToUtf16(std::to_string(i)), catalog.GetRelation(idx)), 0);
  EXPECT_EQ(Alter(idx, 6, columns, vector), -94);
  EXPECT_EQ(LastError(), 94);
  EXPECT_EQ(Changed(before, Snapshot(session_.Dir())), std::vector<std::string>{});
  for (TVazRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
    if (i != idx && catalog.GetRelation(i) != nullptr) catalog.FreeRelation(i);
  // Rights without restructuring.
  ASSERT_EQ(catalog.TryCloseRelation(idx, true, true), 0);
  const TVazRltnIdx reader = catalog.OpenTable(u"Items", u"", kRightInsert | kRightIndex, true, false, false);
  ASSERT_GT(reader, 0) << LastErrorText();
  before = Snapshot(session_.Dir());
  EXPECT_EQ(Alter(reader, 6, columns, vector), -66);
  EXPECT_EQ(LastErrorText(), "Right for restructuring the table \"Items\" is missing");
  EXPECT_EQ(Changed(before, Snapshot(session_.Dir())), std::vector<std::string>{});
}

TEST_F(CatalogRestructure, AStopLeavesTheOldFilesAsTheyWereAndTheTableUsable) {
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx idx = MakeItems(6, 400);
  ASSERT_EQ(Table(idx)->Flush(1), 0);
  const std::vector<std::string> rows = Rows(idx);
  const auto before = Snapshot(session_.Dir());
  int32_t calls = 0;
  auto half_way = [&](int32_t current, int32_t total) -> int16_t {
    ++calls;
    return current >= total / 2 ? 1 : 0;
  };
  EXPECT_EQ(Rebuild(idx, 6, half_way), -114);
  EXPECT_EQ(LastErrorText(), "Operation canceled");
  EXPECT_GT(calls, 2);
  // The work table goes with the stop.
  EXPECT_EQ(Changed(before, Snapshot(session_.Dir())), std::vector<std::string>{});
  ASSERT_TRUE(catalog.GetRelation(idx)->Active());
  EXPECT_EQ(Rows(idx), rows);
  TVazAccessor a(catalog.GetRelation(idx), u"more");
  ASSERT_EQ(a.Append(), 0);
  a.SetAsStringA(iCikksz, "UJ", false);
  EXPECT_EQ(a.Post(), 0) << LastErrorText();
  ASSERT_EQ(Rebuild(idx, 6), 0) << LastErrorText();
  EXPECT_EQ(catalog.GetRelation(idx)->RecordCount(), static_cast<int32_t>(rows.size()) + 1);
}

// A new structure that gives two records the same key of a unique index
// (here: CIKKSZ is not taken over, so every record's is empty) fails with
// -30 and leaves the old files and the table as they were.
TEST_F(CatalogRestructure, ANewStructureWithDuplicateUniqueKeysFailsAndLeavesTheOldTable) {
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx idx = MakeItems(6, 40);
  ASSERT_EQ(Table(idx)->Flush(1), 0);
  const std::vector<std::string> rows = Rows(idx);
  const auto before = Snapshot(session_.Dir());
  TVazTransferVector without_code;
  for (const int16_t f : {iId, iMegnev, iAr, iLeir}) {
    without_code.Source[without_code.Size] = f;
    without_code.Target[without_code.Size] = f;
    ++without_code.Size;
  }
  TVazColumnDefs columns;
  AddItemColumns(columns, 6);
  EXPECT_EQ(Alter(idx, 6, columns, without_code), -30);
  EXPECT_EQ(LastError(), 30);
  for (const std::string& name : Changed(before, Snapshot(session_.Dir()))) EXPECT_EQ(name.front(), '~') << name;
  ASSERT_TRUE(catalog.GetRelation(idx)->Active());
  EXPECT_EQ(Rows(idx), rows);
  ASSERT_EQ(Rebuild(idx, 6), 0) << LastErrorText();
  EXPECT_EQ(Rows(idx), rows);
  EXPECT_EQ(IndexWalk(idx, u"CIKKSZ", iCikksz).size(), rows.size());
}

// A table open with every right stays open for the copy: the lock file
// other processes see during it is the one they saw before. A table open
// otherwise (here exclusively, without a lock file) is opened again with
// every right for the copy, shared. Either way the rebuild keeps the rows
// and the index orders, and the table comes back with its own rights.
TEST_F(CatalogRestructure, ARebuildKeepsATableOpenWithEveryRightOpenAndReopensOthers) {
  struct Case {
    const char* what;
    uint16_t rights;
    bool same_lock_file;  // during the copy, the lock file of before
  };
  TVazCatalog& catalog = OpenCatalog();
  for (const Case& c : {Case{"every right", kAccessRights, true},
                        Case{"exclusive", static_cast<uint16_t>(kAccessRights | kRightExclusive), false}}) {
    SCOPED_TRACE(c.what);
    const TVazRltnIdx idx = MakeItems(6, 30);
    Table(idx)->SetRights(c.rights);
    ASSERT_EQ(catalog.TryCloseRelation(idx, true, false), 0) << LastErrorText();
    ASSERT_EQ(catalog.ReopenRelation(idx, false, false), 0) << LastErrorText();
    // The lock file of before, held open here: a file made anew under its
    // name cannot take its place on the disk meanwhile.
    const std::string lock_file = session_.Dir() + "/Items.vazl";
    const int before = open(lock_file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(before >= 0, c.same_lock_file);
    int32_t looks = 0;
    const auto look = [&](int32_t, int32_t) {
      struct stat held {};
      struct stat during {};
      EXPECT_EQ(stat(lock_file.c_str(), &during), 0);
      const bool same =
          before >= 0 && fstat(before, &held) == 0 && held.st_ino == during.st_ino && held.st_dev == during.st_dev;
      EXPECT_EQ(same, c.same_lock_file);
      ++looks;
      return 0;
    };
    const std::vector<std::string> rows = Rows(idx);
    const std::vector<std::string> by_code = IndexWalk(idx, u"CIKKSZ", iCikksz);
    const std::vector<std::string> by_name = IndexWalk(idx, u"MEGNEV", iMegnev);
    const int16_t rebuilt = Rebuild(idx, 6, look);
    if (before >= 0) close(before);
    ASSERT_EQ(rebuilt, 0) << LastErrorText();
    EXPECT_GT(looks, 0);
    EXPECT_EQ(Table(idx)->Rights(), c.rights);
    EXPECT_EQ(Rows(idx), rows);
    EXPECT_EQ(IndexWalk(idx, u"CIKKSZ", iCikksz), by_code);
    EXPECT_EQ(IndexWalk(idx, u"MEGNEV", iMegnev), by_name);
    ASSERT_EQ(catalog.DeleteTable(idx, rfmAll, {}, true), 0) << LastErrorText();
  }
}

// The work table is nobody else's while the records are copied into it: no
// lock file of it is made for others to meet it through, and an opener
// beside the rebuild, sharing or not, is refused its files. Afterwards no
// file of it is left.
TEST_F(CatalogRestructure, TheWorkTableIsHeldForTheRebuildAloneWithoutALockFile) {
  OpenCatalog();
  const TVazRltnIdx idx = MakeItems(6, 30);
  const std::vector<std::string> rows = Rows(idx);
  int32_t looks = 0;
  const auto look = [&](int32_t, int32_t) {
    ++looks;
    EXPECT_TRUE(std::filesystem::exists(session_.Dir() + "/~Items.vazt"));
    EXPECT_FALSE(std::filesystem::exists(session_.Dir() + "/~Items.vazl"));
    EXPECT_FALSE(std::filesystem::exists(session_.Dir() + "/~Items.vazv"));
    for (const char* file : {"/~Items.vazt", "/~Items.vazm", "/~Items!CIKKSZ.vazi"}) {
      const int h = plat::os::OpenFile(session_.Dir() + file, plat::os::FileAccess::kRead,
                                       plat::os::FileShare::kReadWrite);
      EXPECT_LT(h, 0) << file;
      if (h >= 0) plat::os::CloseFile(h);
      EXPECT_EQ(plat::os::GetLastError(), plat::os::kErrorSharingViolation) << file;
    }
    return 0;
  };
  ASSERT_EQ(Rebuild(idx, 6, look), 0) << LastErrorText();
  EXPECT_GT(looks, 0);
  EXPECT_EQ(Rows(idx), rows);
  for (const auto& entry : std::filesystem::directory_iterator(session_.Dir()))
    EXPECT_NE(entry.path().filename().string().front(), '~') << entry.path();
}

TEST_F(CatalogRestructure, AFailedRenameInTheSwapLeavesTheTableUnderItsOwnName) {
  OpenCatalog();
  const TVazRltnIdx idx = MakeItems(6, 20);
  std::vector<std::u16string> files;
  Table(idx)->GetFileNames(files);
  // The old files step aside, then the work table's first rename fails.
  RebuildFailingRename(idx, static_cast<int>(files.size()));
}

TEST_F(CatalogRestructure, ARebuiltTableThatDoesNotOpenLeavesTheOldOneInItsPlace) {
  OpenCatalog();
  const TVazRltnIdx idx = MakeItems(6, 20);
  const std::vector<std::string> rows = Rows(idx);
  // As in RebuildFailingRename: the file system outlives the test.
  static std::unique_ptr<testsupport::FaultFileSystem> faults;
  faults = std::make_unique<testsupport::FaultFileSystem>(session_.FileSystem());
  session_.UseFileSystem(faults.get());
  ASSERT_EQ(catalog_->TryCloseRelation(idx, true, false), 0) << LastErrorText();
  ASSERT_EQ(catalog_->ReopenRelation(idx, false, false), 0) << LastErrorText();
  // The first open of the data file in the rebuild is the new table's,
  // under the old name.
  faults->FailOpensOf(u"Items.vazt", static_cast<int32_t>(plat::os::kErrorAccessDenied));
  EXPECT_LT(Rebuild(idx, 6), 0);
  faults->ClearFaults();
  session_.UseFileSystem(nullptr);
  ASSERT_TRUE(catalog_->GetRelation(idx)->Active());
  EXPECT_EQ(catalog_->GetRelation(idx)->StdName(), u"Items");
  EXPECT_EQ(Rows(idx), rows);
  for (const auto& [name, bytes] : Snapshot(session_.Dir())) EXPECT_EQ(name.find("~old"), std::string::npos) << name;
  // The next rebuild succeeds.
  ASSERT_EQ(Rebuild(idx, 6), 0) << LastErrorText();
  EXPECT_EQ(Rows(idx), rows);
}

// A rebuild while the table's lock file cannot be written (the disk stays
// full), or while one of its writes fails: a failure of the rebuild is
// error 3 with the lock file's name, the table stays open, whole and
// usable under its name, nothing is left aside and no redo log behind (the
// work table of a copy cut short goes, as after a stop, where the full disk
// lets it close; else the next try clears it away), and the next try
// succeeds. A single failure may fall to the unlock
// thread's lowering of the lock the last post left up, which keeps the
// lock and tries again later: the rebuild then succeeds.
TEST_F(CatalogRestructure, ALockFileThatCannotBeWrittenFailsTheRebuildAndLeavesTheTableWhole) {
  auto owned = std::make_unique<testsupport::FaultFileSystem>(session_.FileSystem());
  testsupport::FaultFileSystem& faults = *owned;
  session_.UseLockFileSystem(std::move(owned));
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx idx = MakeItems(6, 20);
  for (const bool stays_full : {true, false}) {
    SCOPED_TRACE(stays_full ? "disk stays full" : "one failed write");
    TVazAccessor a(catalog.GetRelation(idx), u"post");
    ASSERT_EQ(a.GotoRecord(1), 0);
    ASSERT_EQ(a.Edit(), 0);
    a.SetAsStringA(iMegnev, stays_full ? "Termek 1" : "Termek 0", false);
    ASSERT_EQ(a.Post(), 0) << LastErrorText();
    const std::vector<std::string> posted = Rows(idx);
    const auto before = Snapshot(session_.Dir());
    if (stays_full) {
      faults.StayFullFrom(1);
    } else {
      faults.Fail(testsupport::FaultFileSystem::Op::kWrite, static_cast<int32_t>(plat::os::kErrorDiskFull));
    }
    const int16_t r = Rebuild(idx, 6);
    faults.ClearFaults();
    if (stays_full || r < 0) {
      EXPECT_EQ(r, -3);
      EXPECT_EQ(Services().LastErrorCode(), 3);
      EXPECT_NE(LastErrorText().find("Items.vazl"), std::string::npos) << LastErrorText();
      EXPECT_NE(LastErrorText().find("There is not enough space on the disk."), std::string::npos) << LastErrorText();
      for (const std::string& name : Changed(before, Snapshot(session_.Dir()))) EXPECT_EQ(name.front(), '~') << name;
    }
    for (const auto& entry : std::filesystem::directory_iterator(session_.Dir())) {
      EXPECT_NE(entry.path().extension().string(), ".vazr") << entry.path();
      EXPECT_EQ(entry.path().filename().string().find("~old"), std::string::npos) << entry.path();
    }
    ASSERT_TRUE(catalog.GetRelation(idx)->Active());
    EXPECT_EQ(Rows(idx), posted);
    ASSERT_EQ(Rebuild(idx, 6), 0) << LastErrorText();
    EXPECT_EQ(Rows(idx), posted);
  }
}

// The swap fails at one rename, counted from the first of the old files
// stepping aside (the old files come first, then the work table's): the
// table stays whole under its own name, no file is left aside, the work
// table is not left open, and the next rebuild succeeds.
class CatalogRestructureSwapFault : public CatalogRestructure, public ::testing::WithParamInterface<int> {};

TEST_P(CatalogRestructureSwapFault, LeavesTheTableWholeAndTheWorkTableClosed) {
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx idx = MakeItems(6, 20);
  const std::vector<std::string> rows = Rows(idx);
  std::vector<std::u16string> files;
  Table(idx)->GetFileNames(files);
  RebuildFailingRename(idx, GetParam() < 0 ? static_cast<int>(files.size()) - GetParam() - 1 : GetParam());
  EXPECT_LE(catalog.FindRltnIdx(u"~Items"), 0);
  ASSERT_EQ(Rebuild(idx, 6), 0) << LastErrorText();
  EXPECT_EQ(Rows(idx), rows);
  EXPECT_LE(catalog.FindRltnIdx(u"~Items"), 0);
}

// 0 and 1: the first and the second old file cannot step aside; -1 and -2:
// all of them have, and the work table's first or second file cannot take
// the old name.
INSTANTIATE_TEST_SUITE_P(Renames, CatalogRestructureSwapFault, ::testing::Values(0, 1, -1, -2));

TEST_F(CatalogRestructure, TakeOverPairsColumnsByName) {
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx items = MakeItems(6, 0);
  TVazColumnDefs other;
  auto* id = new TVazRecordIdColumnDef(u"id", TVazDataType::GetDataType(ctRecordId, false, 6), 0, u"");
  id->StartValue = 1;
  other.Add(id);
  other.Add(u"ar", TVazDataType::GetFloatType(ctFloat, false, 2, 6), 0);
  other.Add(u"Extra", TVazDataType::GetDataType(ctInt16, false, 6), 0);
  other.Add(u"Megnev", TVazDataType::GetStringType(ctString, false, 40, u"VivedAZ", 6), 0);
  ASSERT_EQ(catalog.CreateTable(u"Other", u"", temNone, u"", 6, 1000, other, nullptr, nullptr, nullptr, nullptr,
                                rfmAll, nullptr),
            0);
  const TVazRltnIdx target = catalog.OpenTable(u"Other", u"", kAccessRights, true, false, false);
  ASSERT_GT(target, 0);
  auto pairs = [](const TVazTransferVector& v) {
    std::vector<std::pair<int16_t, int16_t>> p;
    for (int32_t i = 0; i < v.Size; ++i) p.emplace_back(v.Source[i], v.Target[i]);
    return p;
  };
  using Pairs = std::vector<std::pair<int16_t, int16_t>>;
  TVazTransferVector v;
  catalog.GetTakeOver(items, target, v, false);
  EXPECT_EQ(pairs(v), (Pairs{{iAr, 2}, {iMegnev, 4}}));
  catalog.GetTakeOver(items, target, v, true);
  EXPECT_EQ(pairs(v), (Pairs{{iId, 1}, {iAr, 2}, {iMegnev, 4}}));
  EXPECT_TRUE(catalog.CanTransferField(items, iAr, target, 3));
}

TEST_F(CatalogRestructure, TransferSkipsDuplicatesWhenAskedAndStopsOnThemOtherwise) {
  TVazCatalog& catalog = OpenCatalog();
  const TVazRltnIdx items = MakeItems(6, 6);
  TVazColumnDefs codes;
  codes.Add(u"MEGNEV", TVazDataType::GetStringType(ctString, false, 40, u"VivedAZ", 6), 0);
  TVazNamedDefs unique;
  unique.Add(new TVazSortDef(u"MEGNEV", u"MEGNEV", true, false));
  ASSERT_EQ(catalog.CreateTable(u"Names", u"", temNone, u"", 6, 1000, codes, nullptr, nullptr, nullptr, &unique,
                                rfmAll, nullptr),
            0);
  const TVazRltnIdx names = catalog.OpenTable(u"Names", u"", kAccessRights, true, false, false);
  ASSERT_GT(names, 0);
  TVazTransferVector v;
  catalog.GetTakeOver(items, names, v, false);
  ASSERT_EQ(v.Size, 1);
  // Six records, MEGNEV "Termek 0" to "Termek 5" but one deleted: add two
  // duplicates.
  TVazAccessor a(catalog.GetRelation(items), u"dup");
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(a.Append(), 0);
    a.SetAsStringA(iCikksz, "D" + std::to_string(i), false);
    a.SetAsStringA(iMegnev, "Termek 2", false);
    ASSERT_EQ(a.Post(), 0) << LastErrorText();
  }
  EXPECT_EQ(catalog.TransferRelation(items, names, v, nullptr, false, nullptr), -30);
  ASSERT_GE(catalog.GetRelation(names)->ClearDat(), 0);
  EXPECT_EQ(catalog.TransferRelation(items, names, v, nullptr, true, nullptr), 5);
  EXPECT_EQ(catalog.GetRelation(names)->RecordCount(), 5);

  // A stop is a failure of its own, never a count a caller could take for
  // an empty source.
  ASSERT_GE(catalog.GetRelation(names)->ClearDat(), 0);
  auto stop = [](int32_t current, int32_t) -> int16_t { return current >= 1 ? 1 : 0; };
  EXPECT_EQ(catalog.TransferRelation(items, names, v, nullptr, true, stop), -114);
  EXPECT_EQ(LastErrorText(), "Operation canceled");
}

TEST_F(CatalogRestructure, TransferCopiesTheRelationRowsUnderTheNewIds) {
  TVazCatalog& catalog = OpenCatalog();
  auto make = [&](const std::u16string& name, int32_t first_id, bool with_tags) {
    TVazColumnDefs columns;
    auto* id = new TVazRecordIdColumnDef(u"ID", TVazDataType::GetDataType(ctRecordId, false, 6), 0, u"");
    id->StartValue = first_id;
    columns.Add(id);
    columns.Add(u"NEV", TVazDataType::GetStringType(ctString, false, 20, u"VivedAZ", 6), 0);
    if (with_tags)
      columns.Add(new TVazAdlColumnDef(u"TAGS", TVazDataType::GetDataType(ctRelation, false, 6), 0, u"Tags"));
    EXPECT_EQ(catalog.CreateTable(name, u"", temNone, u"", 6, 1000, columns, nullptr, nullptr, nullptr, nullptr,
                                  rfmAll, nullptr),
              0)
        << LastErrorText();
    const TVazRltnIdx idx = catalog.OpenTable(name, u"", kAccessRights, true, false, false);
    EXPECT_GT(idx, 0) << LastErrorText();
    return idx;
  };
  make(u"Tags", 1, false);
  const TVazRltnIdx source = make(u"Src", 1, true);
  const TVazRltnIdx target = make(u"Dst", 100, true);
  auto rows_of = [&](TVazRltnIdx table) {
    return catalog.FindRltnIdx(catalog.GetRelation(table)->CalcRelTableFileName(u"TAGS"));
  };
  ASSERT_GT(rows_of(source), 0);
  ASSERT_GT(rows_of(target), 0);
  {
    TVazAccessor a(catalog.GetRelation(source), u"fill");
    for (const char* name : {"egy", "ketto", "harom"}) {
      ASSERT_EQ(a.Append(), 0);
      a.SetAsStringA(2, name, false);
      ASSERT_EQ(a.Post(), 0) << LastErrorText();
    }
    TVazRelation* rows = catalog.GetRelation(rows_of(source));
    std::vector<uint8_t> row(static_cast<size_t>(rows->RecordSize()));
    for (auto [owner, tag] : {std::pair{1, 7}, std::pair{1, 8}, std::pair{3, 9}}) {
      rows->InitRecord(row.data(), false);
      rows->SetLink(row.data(), 1, owner, false);
      rows->SetLink(row.data(), 2, tag, false);
      ASSERT_GT(rows->AppendRecord(row.data(), nullptr), 0) << LastErrorText();
    }
  }
  TVazTransferVector v;
  catalog.GetTakeOver(source, target, v, false);
  ASSERT_EQ(catalog.TransferRelation(source, target, v, nullptr, false, nullptr), 3) << LastErrorText();

  std::vector<std::pair<int32_t, int32_t>> copied;
  TVazRelation* rows = catalog.GetRelation(rows_of(target));
  std::vector<uint8_t> row(static_cast<size_t>(rows->RecordSize()));
  for (int32_t rec = rows->GetFirstRecordNo(); rec > 0; rec = rows->GetNextRecordNo(rec)) {
    ASSERT_EQ(rows->ReadRecord(rec, row.data()), 0);
    int32_t owner = 0, tag = 0;
    rows->GetLink(row.data(), 1, owner);
    rows->GetLink(row.data(), 2, tag);
    copied.emplace_back(owner, tag);
  }
  EXPECT_EQ(copied, (std::vector<std::pair<int32_t, int32_t>>{{100, 7}, {100, 8}, {102, 9}}));
  auto links = [&](TVazRltnIdx table) {
    std::vector<std::pair<int32_t, int32_t>> found;
    TVazRelation* rows = catalog.GetRelation(rows_of(table));
    if (rows == nullptr) return found;
    std::vector<uint8_t> row(static_cast<size_t>(rows->RecordSize()));
    for (int32_t rec = rows->GetFirstRecordNo(); rec > 0; rec = rows->GetNextRecordNo(rec)) {
      int32_t owner = 0, tag = 0;
      rows->ReadRecord(rec, row.data());
      rows->GetLink(row.data(), 1, owner);
      rows->GetLink(row.data(), 2, tag);
      found.emplace_back(owner, tag);
    }
    return found;
  };

  // A rebuild of a table with a Relation column keeps its rows, and the
  // relation table keeps its name. The work table and its relation table
  // leave the catalog: as many relations as before are registered, and a
  // second rebuild finds everything in its place.
  const auto before = links(source);
  ASSERT_EQ(before.size(), 3u);
  auto registered = [&] {
    int32_t count = 0;
    for (TVazRltnIdx i = 1; i <= kMaxRltnIdx; ++i) count += catalog.GetRelation(i) != nullptr ? 1 : 0;
    return count;
  };
  const int32_t relations = registered();
  for (int round = 0; round < 2; ++round) {
    TVazTransferVector identity;
    catalog.GetTakeOver(source, source, identity, true);
    ASSERT_EQ(catalog.AlterTable(source, u"", temNone, u"", 6, 1000, *catalog.GetRelation(source)->ColumnDefs(),
                                 nullptr, nullptr, nullptr, identity, nullptr),
              0)
        << round << " " << LastErrorText();
    EXPECT_EQ(links(source), before) << round;
    EXPECT_EQ(registered(), relations) << round;
    for (const auto& entry : std::filesystem::directory_iterator(session_.Dir()))
      EXPECT_EQ(entry.path().filename().string().find('~'), std::string::npos) << round << " " << entry.path();
  }
}

// A restructure closes the table and opens it with its new columns; an
// accessor the session keeps open on it would go on with record buffers of
// the old size. It is refused while one is open, and the table stays as it
// was; once the accessor is gone it goes through.
TEST_F(CatalogRestructure, AnAccessorLeftOpenOnTheTableRefusesItsRestructure) {
  OpenCatalog();
  const TVazRltnIdx idx = MakeItems(6, 10);
  const std::vector<std::string> rows = Rows(idx);
  const int32_t record_size = Table(idx)->RecordSize();
  TVazColumnDefs wider;
  for (int16_t f = 1; f <= Table(idx)->ColumnCount(); ++f) wider.Add(Table(idx)->GetColumnDef(f)->Clone());
  wider.Add(u"MEGJ", TVazDataType::GetStringType(ctString, true, 200, u"VivedAZ", 6), 0);
  {
    TVazAccessor user(catalog_->GetRelation(idx), u"user");
    ASSERT_EQ(user.First(), 0);
    std::string first;
    user.GetAsString(iCikksz, first);
    EXPECT_EQ(Alter(idx, 6, wider, Identity(iLeir)), -175);
    EXPECT_EQ(LastErrorText(), "The table \"Items\" is still accessed by this session");
    EXPECT_EQ(Table(idx)->RecordSize(), record_size);
    for (const auto& [name, bytes] : Snapshot(session_.Dir())) EXPECT_NE(name.front(), '~') << name;
    std::string again;
    user.GetAsString(iCikksz, again);
    EXPECT_EQ(again, first);
    EXPECT_EQ(user.Next(), 0);
  }
  EXPECT_EQ(Rows(idx), rows);
  ASSERT_EQ(Alter(idx, 6, wider, Identity(iLeir)), 0) << LastErrorText();
  EXPECT_GT(Table(idx)->RecordSize(), record_size);
  EXPECT_EQ(Table(idx)->ColumnCount(), iLeir + 1);
}

}  // namespace
}  // namespace vaz::testing_support
