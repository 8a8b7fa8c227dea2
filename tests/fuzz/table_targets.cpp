// Fuzz targets on the files of a table: a small valid database is made once
// in an in-memory file system (a heap table of level 6 with three indexes,
// a memo and a blob; a table of level 5; a table of the B+ data file); each
// input then takes the place of one of its files, the rest as made, and the
// table is opened, read whole, walked and checked.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/fulltext_result.h"
#include "tests/engine/storage/fulltext_fixture.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/fakes/memory_file_system.h"
#include "tests/support/fakes/storage/fake_catalog.h"
#include "tests/support/table/table_fixture.h"
#include "tests/support/table/table_reading.h"

namespace quendaril::fuzz {

namespace {

using namespace vaz;
using testing_support::TColumnSpec;
using testing_support::TTableSession;
using testsupport::MemoryFileSystem;

constexpr char kDir[] = "/fuzz";
constexpr int32_t kRows = 60;

// The database every table target starts from.
class TTableWorld {
 public:
  static TTableWorld& Get() {
    static TTableWorld* world = new TTableWorld();  // lives to the end of the process
    return *world;
  }

  // The file `name` as made (empty when there is none).
  TBytes Pristine(const std::string& name) const {
    auto it = pristine_.find(Path(name));
    return it == pristine_.end() ? TBytes() : it->second;
  }
  const std::vector<TBytes>& Extra(const std::string& name) { return extra_[name]; }

  // Puts `data` in place of file `name` of table `table`, then opens the
  // table, reads it whole and checks it.
  bool Run(const std::u16string& table_name, const std::string& name, const uint8_t* data, size_t size,
           bool search) {
    if (fs_->OpenHandles() != held_handles_) FuzzFinding("a file of the last round was left open");
    fs_->Restore(pristine_);
    fs_->PutFile(Path(name), TBytes(data, data + size));
    std::unique_ptr<TVazBaseTable> report;
    std::unique_ptr<TVazBaseTable> table;
    try {
      report = session_->Open(u"CheckResults");
      if (report == nullptr) FuzzFinding("the report table does not open");
      table = session_->Open(table_name, kAccessRights | kRightIndex, nullptr, false, {}, table_name == u"L" ? 5 : 6);
      if (table != nullptr && table_name == u"C") table->SetRltnIdx(2);
    } catch (const Exception&) {
    }
    bool clean = table != nullptr;
    if (table != nullptr) {
      // Files in bytes: no walk has more steps than that, however the
      // counts were damaged.
      int64_t bytes = 0;
      for (const auto& entry : pristine_) bytes += static_cast<int64_t>(entry.second.size());
      const auto reading = testing_support::ReadWholeTable(*table, report.get(), 2 + bytes / 4 + int64_t(size) / 4);
      if (!reading.Endless.empty()) FuzzFinding(reading.Endless + " does not end");
      clean = !reading.Failed && reading.Reported == 0;
      if (search) clean = Search(*table) && clean;
      try {
        table.reset();
      } catch (const Exception&) {
        clean = false;
      }
    }
    report.reset();
    return clean;
  }

 private:
  TTableWorld() {
    // A damaged lock file may claim locks nobody holds: a short wait.
    LockWaitPause = 1;
    LockWaitTries = 3;
    fs_ = std::make_unique<MemoryFileSystem>(Utf8ToUtf16(kDir));
    scoped_ = std::make_unique<testsupport::ScopedFakeSession>();
    session_ = std::make_unique<TTableSession>(kDir, 1, 4711);
    session_->UseFileSystem(fs_.get());
    session_->UseLockFileSystem(fs_->Share());
    session_->CreateCheckReport();
    MakeHeapTable();
    MakeLevel5Table();
    MakeBPlusTable();
    MakeFullTextTable();
    pristine_ = fs_->Snapshot();
    held_handles_ = fs_->OpenHandles();
    MakeLogAndLockSeeds();
  }

  static std::u16string Path(const std::string& name) { return Utf8ToUtf16(std::string(kDir) + "/" + name); }

  static std::string Text(const std::string& stem, int32_t k) {
    return stem + std::to_string(k) + "-abcdefghijklmnopqrstuvwxyz";
  }
  static std::string MemoOf(int32_t k) {
    return k % 5 != 0 ? std::string() : std::string(static_cast<size_t>(k * 97 % 700), static_cast<char>('a' + k % 26));
  }

  // Rows of KOD, NEV[, WNEV], MEGJ[, KEP] from field `first`; every third
  // one is deleted again with `holes`.
  void Fill(TVazBaseTable& table, int16_t first, bool wide, bool blob, bool holes) {
    std::vector<uint8_t> rec(static_cast<size_t>(table.RecordSize()));
    for (int32_t k = 1; k <= kRows; ++k) {
      table.InitRecord(rec.data(), true);
      int16_t f = first;
      table.SetInt32(rec.data(), f++, k * 13 % kRows, false);
      table.SetAnsiString(rec.data(), f++, Text("nev-", k * 7 % kRows), false);
      if (wide) table.SetWideString(rec.data(), f++, Utf8ToUtf16(Text("w-", k)), false);
      TVazBlobDataList blobs{{f++, MemoOf(k), u""}};
      if (blob) blobs.push_back({f++, k % 4 == 0 ? std::string(static_cast<size_t>(k * 31), char(k)) : "", u""});
      if (table.AppendRecord(rec.data(), &blobs) <= 0) FuzzFinding("the seed table cannot be filled");
    }
    for (int32_t r = holes ? 3 : kRows + 1; r <= kRows; r += 3) {
      if (table.ReadRecord(r, rec.data()) == 0) table.DeleteRecord(rec.data(), r);
    }
  }

  void MakeHeapTable() {
    auto table = session_->Create(u"T", 6,
                                  {{u"KOD", ctLongInt},
                                   {u"NEV", ctString, 40},
                                   {u"WNEV", ctWideString, 40},
                                   {u"MEGJ", ctMemo},
                                   {u"KEP", ctBlob}},
                                  {{u"ByNev", u"NEV"}, {u"ByKod", u"KOD"}, {u"ByWnev", u"WNEV,KOD"}});
    if (table == nullptr) FuzzFinding("the heap table cannot be made");
    Fill(*table, 1, true, true, false);
    // A deleted record: its memo blocks go to the free list.
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    if (table->ReadRecord(4, rec.data()) == 0) table->DeleteRecord(rec.data(), 4);
  }

  void MakeLevel5Table() {
    auto table = session_->Create(u"L", 5, {{u"KOD", ctLongInt}, {u"NEV", ctString, 40}, {u"MEGJ", ctMemo}},
                                  {{u"ByNev", u"NEV"}});
    if (table == nullptr) FuzzFinding("the level-5 table cannot be made");
    Fill(*table, 1, false, false, false);
  }

  void MakeBPlusTable() {
    auto table = session_->Create(
        u"B", 6, {{u"_XXX", ctRecordId, 1}, {u"KOD", ctLongInt}, {u"NEV", ctString, 40}, {u"MEGJ", ctMemo}},
        {{u"ByNev", u"NEV"}});
    if (table == nullptr) FuzzFinding("the B+ table cannot be made");
    Fill(*table, 2, false, false, true);
  }

  // The table C with the full-text index Szoveg over its text and memo,
  // and the dictionary SZOTAR, which stays open (the catalog holds it).
  void MakeFullTextTable() {
    scoped_->catalog().accessor_factory = [](TVazRelation* relation, const std::u16string&) {
      return std::unique_ptr<IVazAccessor>(new testing_support::TDictionaryAccessor(relation, 1));
    };
    dictionary_ = session_->Create(u"SZOTAR", 6, {{u"WORD", ctWideString, 40}}, {{u"ByWord", u"WORD"}});
    if (dictionary_ == nullptr) FuzzFinding("the dictionary cannot be made");
    dictionary_->SetRltnIdx(1);
    scoped_->catalog().AddRelation(1, u"SZOTAR", dictionary_.get());
    auto table = session_->Create(u"C", 6, {{u"CIM", ctString, 40}, {u"LEIRAS", ctMemo}}, {{u"ByCim", u"CIM"}});
    if (table == nullptr) FuzzFinding("the full-text table cannot be made");
    table->SetRltnIdx(2);
    if (table->NewFullTextIndex(u"Szoveg", u"CIM,LEIRAS", u"SZOTAR", u"", nullptr, nullptr) != 1)
      FuzzFinding("the full-text index cannot be made");
    const char* words[] = {"alma", "korte", "szilva", "barack", "meggy", "dio", "mogyoro", "eper"};
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    for (int32_t k = 0; k < 24; ++k) {
      table->InitRecord(rec.data(), true);
      table->SetAnsiString(rec.data(), 1, std::string(words[k % 8]) + " " + words[(k * 3 + 1) % 8], false);
      TVazBlobDataList blobs{{2, std::string(words[(k + 5) % 8]) + " es " + words[(k * 5) % 8], u""}};
      if (table->AppendRecord(rec.data(), &blobs) <= 0) FuzzFinding("the full-text table cannot be filled");
    }
  }

  // Searches of the full-text index: true when each gave no error.
  static bool Search(TVazBaseTable& table) {
    bool clean = true;
    for (const char16_t* expression : {u"alma", u"korte szilva", u"eper"}) {
      TVazFulltextResult result(0);
      try {
        if (table.SearchFullText({}, expression, result, 0, nullptr) < 0) clean = false;
        for (int32_t i = 1; i <= result.MaxRecordCount(); ++i) result.IsIncluded(i);
      } catch (const Exception&) {
        clean = false;
      }
    }
    return clean;
  }

  // The lock file while the table is open, and the redo log of a
  // transaction under way (a replace with a memo, a delete, an append),
  // taken before it is undone again.
  void MakeLogAndLockSeeds() {
    auto table = session_->Open(u"T", kAccessRights | kRightIndex);
    if (table == nullptr) FuzzFinding("the heap table does not open");
    TBytes bytes;
    if (fs_->GetFile(Path("T.vazl"), bytes)) extra_["T.vazl"].push_back(bytes);
    session_->Services().SetIsolationLevel(tilReadCommited);
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    std::vector<uint8_t> orig(rec.size());
    if (table->ReadRecord(6, orig.data()) == 0) {
      rec = orig;
      table->SetAnsiString(rec.data(), 2, "changed", false);
      TVazBlobDataList blobs{{4, std::string(300, 'x'), u""}};
      table->ReplaceRecord(rec.data(), orig.data(), &blobs, 6);
    }
    if (table->ReadRecord(8, rec.data()) == 0) table->DeleteRecord(rec.data(), 8);
    table->InitRecord(rec.data(), true);
    table->SetInt32(rec.data(), 1, 999, false);
    table->AppendRecord(rec.data(), nullptr);
    if (fs_->GetFile(Path("T.vazr"), bytes)) extra_["T.vazr"].push_back(bytes);
    if (fs_->GetFile(Path("T.vazv"), bytes)) extra_["T.vazv"].push_back(bytes);
    session_->Services().SetIsolationLevel(tilNone);
    table->UndoModifications();
    table.reset();
    fs_->Restore(pristine_);
  }

  std::unique_ptr<MemoryFileSystem> fs_;
  std::unique_ptr<testsupport::ScopedFakeSession> scoped_;
  std::unique_ptr<TTableSession> session_;
  std::unique_ptr<TVazBaseTable> dictionary_;
  std::map<std::u16string, TBytes> pristine_;
  int held_handles_ = 0;
  std::map<std::string, std::vector<TBytes>> extra_;
};

// One target per file: the table it belongs to and its file name.
struct TTableFile {
  const char* Target;
  const char16_t* Table;
  const char* File;
};

constexpr TTableFile kTableFiles[] = {
    {"table_data", u"T", "T.vazt"},         {"table_data_level5", u"L", "L.dat"},
    {"bplus_data", u"B", "B.vazt"},         {"index_bplus", u"T", "T!ByNev.vazi"},
    {"index_btree", u"T", "T!ByKod.vazi"},  {"memo", u"T", "T.vazm"},
    {"blob", u"T", "T.vazb"},               {"lock", u"T", "T.vazl"},
    {"move", u"T", "T.vazv"},               {"redo_log", u"T", "T.vazr"},         {"fulltext", u"C", "C!Szoveg.vazf"},
};

template <size_t I>
bool RunFile(const uint8_t* data, size_t size) {
  return TTableWorld::Get().Run(kTableFiles[I].Table, kTableFiles[I].File, data, size,
                                std::string_view(kTableFiles[I].File).find(".vazf") != std::string_view::npos);
}

template <size_t I>
std::vector<TBytes> SeedsOf() {
  TTableWorld& world = TTableWorld::Get();
  std::vector<TBytes> seeds = world.Extra(kTableFiles[I].File);
  TBytes made = world.Pristine(kTableFiles[I].File);
  if (!made.empty()) seeds.push_back(made);
  // A file that a round finds missing or empty is worth a seed too.
  if (seeds.empty()) seeds.emplace_back();
  return seeds;
}

template <size_t... I>
std::vector<TFuzzTarget> Targets(std::index_sequence<I...>) {
  return {TFuzzTarget{kTableFiles[I].Target, &RunFile<I>, &SeedsOf<I>}...};
}

}  // namespace

std::vector<TFuzzTarget> TableFuzzTargets() { return Targets(std::make_index_sequence<std::size(kTableFiles)>()); }

}  // namespace quendaril::fuzz
