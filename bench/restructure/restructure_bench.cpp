// Rebuilding a table: the catalog's restructure with an unchanged structure
// (every column to itself) on a table of two string columns, a float and a
// memo, with a unique index and a second index, against SQLite rebuilding
// the same table the way it has to (a new table, INSERT ... SELECT, drop,
// rename, the two indexes made again) in one transaction, run as its users
// run it for speed (write-ahead log, synchronous=OFF, a page cache of the
// engine's size). Both tables are filled first, outside the timing; each
// contender rebuilds three times and its quickest rebuild counts. The summary prints both times, their ratios (wall and
// processor time of the calling thread) and the peak resident size of each
// rebuild. --rows=N sets the row count (100,000 by default); --growth runs
// a tenth of it first and prints how the rebuild's cost grows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/relation_registry.h"
#include "bench/support/benchmark_runs.h"
#include "bench/support/engine_directory.h"
#include "bench/support/process_measures.h"

namespace {

using namespace vaz;
using bench_support::Key;
using bench_support::Name;
using bench_support::Scratch;

int g_rows = 100000;
std::map<std::string, double> g_times;
std::map<std::string, double> g_cpu_times;
std::map<std::string, double> g_peaks;
std::string Memo(int i) {
  std::string memo("Leiras a termekrol, sorszam ");
  return memo.append(std::to_string(i));
}

// The rebuild leaves the table as it found it, so each contender rebuilds
// three times and its quickest run counts.
template <typename F>
void Timed(benchmark::State& state, const std::string& who, F&& work) {
  for (auto _ : state) {
    const bench_support::RunMeasure m = bench_support::QuickestRun(3, [] {}, work);
    g_times[who] = m.wall_ms;
    g_cpu_times[who] = m.cpu_ms;
    g_peaks[who] = m.peak_rss_mb;
  }
  state.SetItemsProcessed(state.iterations() * g_rows);
}

// ---- the engine --------------------------------------------------------------------

struct Engine : bench_support::EngineDirectory {
  Engine() {
    InitRelationList();
    catalog = std::make_unique<TVazCatalog>(&services);
    catalog->SetLocation(Utf8ToUtf16(scratch.dir));
    // The directory's client holds the page cache SQLite is given too; the
    // catalog's own would double it.
    catalog->SetCacheSize(0);
    catalog->Open();

    TVazColumnDefs columns;
    columns.Add(u"CIKKSZ", TVazDataType::GetStringType(ctString, false, 20, u"VivedAZ", 6), 0);
    columns.Add(u"MEGNEV", TVazDataType::GetStringType(ctString, false, 40, u"VivedAZ", 6), 0);
    columns.Add(u"AR", TVazDataType::GetFloatType(ctFloat, false, 2, 6), 0);
    columns.Add(u"LEIR", TVazDataType::GetStringType(ctMemo, false, 0, u"VivedAZ", 6), 0);
    TVazNamedDefs indexes;
    indexes.Add(new TVazSortDef(u"CIKKSZ", u"CIKKSZ", true, false));
    indexes.Add(new TVazSortDef(u"MEGNEV", u"MEGNEV", false, false));
    Check(catalog->CreateTable(u"T", u"", temNone, u"", 6, g_rows, columns, nullptr, nullptr, nullptr, &indexes,
                               rfmAll, nullptr),
          "CreateTable");
    idx = catalog->OpenTable(u"T", u"", kAccessRights, true, false, false);
    Check(idx, "OpenTable");
    TVazAccessor a(catalog->GetRelation(idx), u"fill");
    for (int i = 0; i < g_rows; ++i) {
      Check(a.Append(), "Append");
      a.SetAsStringA(1, Key(i), false);
      a.SetAsStringA(2, Name(i), false);
      a.SetAsStringA(3, std::to_string(i) + ".25", false);
      Check(a.SetMemo(4, Memo(i)), "SetMemo");
      Check(a.Post(), "Post");
    }
    Check(catalog->GetRelation(idx)->Flush(1), "Flush");
  }
  ~Engine() {
    catalog->Close();
    catalog.reset();
    FinalizeRelationList();
  }

  std::unique_ptr<TVazCatalog> catalog;
  TVazRltnIdx idx = 0;
};

Engine* g_engine = nullptr;

void BM_EngineRebuild(benchmark::State& state) {
  Timed(state, "engine", [] {
    Engine& e = *g_engine;
    TVazRelation* table = e.catalog->GetRelation(e.idx);
    TVazTransferVector identity;
    for (int16_t f = 1; f <= table->ColumnCount(); ++f) {
      identity.Source[identity.Size] = f;
      identity.Target[identity.Size] = f;
      ++identity.Size;
    }
    e.Check(e.catalog->AlterTable(e.idx, u"", temNone, u"", 6, g_rows, *table->ColumnDefs(), nullptr, nullptr,
                                  nullptr, identity, nullptr),
            "AlterTable");
    if (e.catalog->GetRelation(e.idx)->RecordCount() != g_rows) e.Check(-1, "record count after the rebuild");
  });
}

// ---- SQLite ------------------------------------------------------------------------

struct Sqlite {
  Sqlite() {
    Check(sqlite3_open((scratch.dir + "/t.db").c_str(), &db));
    bench_support::StrongSettings(db, Engine::kCacheSizeKb);
    Exec("CREATE TABLE t(cikksz TEXT NOT NULL, megnev TEXT NOT NULL, ar REAL NOT NULL, leir TEXT)");
    Exec("CREATE UNIQUE INDEX t_cikksz ON t(cikksz)");
    Exec("CREATE INDEX t_megnev ON t(megnev)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &insert, nullptr));
    for (int i = 0; i < g_rows; ++i) {
      const std::string key = Key(i), name = Name(i), memo = Memo(i);
      sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, i + 0.25);
      sqlite3_bind_text(insert, 4, memo.c_str(), -1, SQLITE_TRANSIENT);
      Check(sqlite3_step(insert));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }
  ~Sqlite() { sqlite3_close(db); }
  void Check(int rc) { bench_support::CheckSqlite(db, rc); }
  void Exec(const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

  Scratch scratch;
  sqlite3* db = nullptr;
};

Sqlite* g_sqlite = nullptr;

void BM_SqliteRebuild(benchmark::State& state) {
  Timed(state, "sqlite", [] {
    Sqlite& s = *g_sqlite;
    s.Exec("BEGIN");
    s.Exec("CREATE TABLE t_new(cikksz TEXT NOT NULL, megnev TEXT NOT NULL, ar REAL NOT NULL, leir TEXT)");
    s.Exec("INSERT INTO t_new SELECT cikksz, megnev, ar, leir FROM t ORDER BY rowid");
    s.Exec("DROP TABLE t");
    s.Exec("ALTER TABLE t_new RENAME TO t");
    s.Exec("CREATE UNIQUE INDEX t_cikksz ON t(cikksz)");
    s.Exec("CREATE INDEX t_megnev ON t(megnev)");
    s.Exec("COMMIT");
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool growth = false;
  std::vector<char*> args = bench_support::TakeRowsFlag(argc, argv, g_rows, &growth);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  for (auto* b : {benchmark::RegisterBenchmark("engine/rebuild", BM_EngineRebuild),
                  benchmark::RegisterBenchmark("sqlite/rebuild", BM_SqliteRebuild)})
    b->Iterations(1)->Unit(benchmark::kMillisecond);
  const std::vector<int> row_counts = bench_support::RowCounts(g_rows, growth);
  std::map<int, double> engine_ms;
  for (int rows : row_counts) {
    g_rows = rows;
    g_times.clear();
    g_cpu_times.clear();
    g_peaks.clear();
    bench_support::RunAgainst(g_engine, g_sqlite);
    const double e = g_times["engine"], s = g_times["sqlite"];
    engine_ms[rows] = e;
    std::printf("\n%d rows, two indexes and a memo\nengine rebuild ms %10.1f\nsqlite rebuild ms %10.1f\n"
                "engine/sqlite     %10.2f\n",
                rows, e, s, s > 0 ? e / s : 0.0);
    bench_support::PrintRatio("rebuild at " + std::to_string(rows), "sqlite", e, s);
    bench_support::PrintRatio("rebuild at " + std::to_string(rows) + " (cpu)", "sqlite", g_cpu_times["engine"],
                              g_cpu_times["sqlite"]);
    for (const auto& [who, mb] : g_peaks) bench_support::PrintPeakRss(who + " rebuild at " + std::to_string(rows), mb);
  }
  benchmark::Shutdown();
  if (row_counts.size() == 2) bench_support::PrintGrowth("rebuild", engine_ms[row_counts[0]], engine_ms[row_counts[1]]);
  return 0;
}
