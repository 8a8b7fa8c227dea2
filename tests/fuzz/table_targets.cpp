// Fuzz targets on the files of a table: a small valid database is made once
// in an in-memory file system (a heap table of level 6 with three indexes,
// a memo and a blob; tables of levels 5, 4, 3 and 2, one for each older
// header; a table of the B+ data file); each input then takes the place of
// one of its files, the rest as made, and the table is opened, read whole,
// walked and checked.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/key_defs.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/fulltext_result.h"
#include "tests/engine/storage/fulltext_fixture.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/fakes/fake_expressions.h"
#include "tests/support/fakes/memory_file_system.h"
#include "tests/support/fakes/storage/fake_catalog.h"
#include "tests/support/table/table_fixture.h"
#include "tests/support/table/table_reading.h"

namespace quendaril::fuzz {

namespace {

using namespace vaz;
using testing_support::TColumnSpec;
using testing_support::TIndexSpec;
using testing_support::TTableOptions;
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
  bool Run(const std::u16string& table_name, int16_t level, const std::string& name, const uint8_t* data,
           size_t size, bool search) {
    if (fs_->OpenHandles() != held_handles_) FuzzFinding("a file of the last round was left open");
    fs_->Restore(pristine_);
    fs_->PutFile(Path(name), TBytes(data, data + size));
    std::unique_ptr<TVazBaseTable> report;
    std::unique_ptr<TVazBaseTable> table;
    try {
      report = session_->Open(u"CheckResults");
      if (report == nullptr) FuzzFinding("the report table does not open");
      table = session_->Open(table_name, kAccessRights | kRightIndex, nullptr, false, {}, level);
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
    // Calculations and checks of the older headers keep their text only
    // (nothing is recorded: the world serves millions of rounds).
    session_->Services().OnCreateCalculation = [](TVazExpressionSyntax kind, const std::u16string& source) {
      return new testsupport::StubCalculation(kind, source);
    };
    session_->Services().OnCreateCondition = [](TVazExpressionSyntax kind, const std::u16string& source) {
      return new testsupport::StubCondition(kind, source);
    };
    session_->UseFileSystem(fs_.get());
    session_->UseLockFileSystem(fs_->Share());
    session_->CreateCheckReport();
    MakeHeapTable();
    MakeLevel5Table();
    MakeBPlusTable();
    MakeFullTextTable();
    MakeOldTables();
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

  // One table for each older header: level 2 (the 46-byte column records of
  // levels 1 and 2), level 3 (54-byte records and a collation) and level 4
  // (records of their own length, keys, checks and a foreign key). Each has
  // a record id with its index, an enumeration, a float, a calculated
  // column, a range constraint, a memo and an index over its name.
  void MakeOldTables() {
    for (int16_t level = 2; level <= 4; ++level) {
      std::vector<TColumnSpec> columns{{u"AZ", ctRecordId, 100, 0, u"NEV"},
                                       {u"KOD", level >= 3 ? ctLongInt : ctInt16},
                                       {u"NEV", ctString, 24},
                                       {u"AR", ctFloat, 2, 0x02},
                                       {u"DATUM", ctDate},
                                       {u"TIPUS", ctEnum, 0, 0, u"Egy,Ketto,Harom"},
                                       {u"MEGJ", ctMemo},
                                       {u"DUPLA", ctInt16, 0, kColCalcOnWrite, u"", u"KOD*2"}};
      if (level >= 3) columns.push_back({u"IDO", ctTime, 2});
      if (level == 4) columns.push_back({u"WNEV", ctWideString, 40});
      TTableOptions options;
      TVazNamedDefs checks;
      TvwObjectList keys;
      TvwObjectList foreign_keys;
      if (level == 4) {
        checks.Add(new TVazCheckDef(u"Pozitiv", new testsupport::StubCondition(tesRuzurAZ, u"KOD>=0")));
        keys.Add(new TVazCandidateKeyDef(u"Kod4", u"KOD", true));
        foreign_keys.Add(TVazForeignKeyDef::CreateStr(u"Szotarban", u"WNEV", u"SZOTAR", u"WORD", traCascade,
                                                      traNone));
        options.Checks = &checks;
        options.CandidateKeys = &keys;
        options.ForeignKeys = &foreign_keys;
      }
      // Index files of these levels are named by the index alone.
      const std::u16string digit(1, static_cast<char16_t>(u'0' + level));
      std::vector<TIndexSpec> indexes{{u"Nev" + digit, u"NEV"}};
      // The primary key's index is the user index of its name.
      if (level == 4) indexes.insert(indexes.end(), {{u"Wnev4", u"WNEV"}, {u"Kod4", u"KOD", true}});
      auto table = session_->Create(u"K" + digit, level, columns, indexes, options);
      if (table == nullptr) FuzzFinding("the table of level " + std::to_string(level) + " cannot be made");
      // Opened again, the table makes the index of its primary key.
      table.reset();
      table = session_->Open(u"K" + digit, kAccessRights | kRightIndex, nullptr, false, {}, level);
      if (table == nullptr) FuzzFinding("the table of level " + std::to_string(level) + " does not open");
      std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
      for (int32_t k = 1; k <= 24; ++k) {
        table->InitRecord(rec.data(), true);
        const std::string values[] = {std::to_string(k * 7 % 24), Text("nev-", k * 5 % 24),
                                      std::to_string(k) + ".25", std::to_string(k) + ".03.2024",
                                      k % 3 == 0 ? "Egy" : "Harom", "", "", "10:" + std::to_string(k + 10),
                                      Text("w-", k)};
        for (int16_t f = 2; f <= table->ColumnCount(); ++f)
          if (!values[f - 2].empty()) table->SetAsStringA(rec.data(), f, false, values[f - 2]);
        TVazBlobDataList blobs{{7, MemoOf(k), u""}};
        if (table->AppendRecord(rec.data(), &blobs) <= 0)
          FuzzFinding("the table of level " + std::to_string(level) + " cannot be filled");
      }
    }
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

// One target per file: the table it belongs to, its level and the file.
struct TTableFile {
  const char* Target;
  const char16_t* Table;
  int16_t Level;
  const char* File;
};

constexpr TTableFile kTableFiles[] = {
    {"table_data", u"T", 6, "T.vazt"},
    {"table_data_level5", u"L", 5, "L.dat"},
    {"table_data_level4", u"K4", 4, "K4.dat"},
    {"table_data_level3", u"K3", 3, "K3.dat"},
    {"table_data_level2", u"K2", 2, "K2.dat"},
    {"bplus_data", u"B", 6, "B.vazt"},
    {"index_bplus", u"T", 6, "T!ByNev.vazi"},
    {"index_btree", u"T", 6, "T!ByKod.vazi"},
    {"memo", u"T", 6, "T.vazm"},
    {"blob", u"T", 6, "T.vazb"},
    {"lock", u"T", 6, "T.vazl"},
    {"move", u"T", 6, "T.vazv"},
    {"redo_log", u"T", 6, "T.vazr"},
    {"fulltext", u"C", 6, "C!Szoveg.vazf"},
};

template <size_t I>
bool RunFile(const uint8_t* data, size_t size) {
  return TTableWorld::Get().Run(kTableFiles[I].Table, kTableFiles[I].Level, kTableFiles[I].File, data, size,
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
