// A cursor's static filter, set as pending and activated as the dataset
// components do, selecting 1 % of the rows on an indexed and on a
// non-indexed column, against SQLite collecting the same row ids with and
// without an index. The non-indexed filter runs with automatic indexes off,
// so that it scans as SQLite does, and then with them on: the first filter
// builds a temporary index, which the later ones use. SQLite runs as its
// users run it for speed: a write-ahead log, synchronous=OFF, a page cache
// of the engine's size, each statement prepared once outside the timing.
// Prints the mean time of each and the ratio engine / SQLite. --rows=N sets
// the row count (100,000 by default), --repeat=N the runs per measurement
// (10); --growth runs a tenth of the rows first and prints how the costs
// grow. Processor times are printed beside the wall times: the engine's
// wall time also holds the pauses of its lock files.
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/support/sqlite_comparison.h"
#include "engine/catalog/catalog.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/local_session.h"
#include "engine/catalog/table_handles.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/language_factory.h"
#include "engine/storage/relation_registry.h"
#include "engine/storage/session.h"

namespace {

using namespace vaz;

int g_rows = 100000;
int g_repeat = 10;

// Row i: KI and KN both i mod 100, so "= 7" selects 1 %.
int KeyOf(int i) { return i % 100; }

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "failed: %s\n", what);
  std::exit(1);
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Mean wall and processor milliseconds of a run.
struct Times {
  double wall = 0;
  double cpu = 0;
};

Times Mean(const std::function<size_t()>& work, size_t& found) {
  Times total;
  for (int run = 0; run < g_repeat; ++run) {
    const double cpu_start = ThreadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    found = work();
    total.wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    total.cpu += ThreadCpuMs() - cpu_start;
  }
  return {total.wall / g_repeat, total.cpu / g_repeat};
}

using bench_support::Scratch;

// The engine and SQLite on g_rows rows: the mean times of each filter by
// its name and contender, and the peak resident size of each contender's
// part. The engine runs first and is closed before SQLite's table is made,
// so that neither's peak holds the other's data and cache.
struct RunResult {
  std::map<std::string, std::map<std::string, Times>> times;
  std::vector<std::string> order;
  std::map<std::string, double> peak_rss_mb;
};

// The filters measured, each with whether automatic indexes are on and its
// condition for the engine and for SQLite.
struct Filter {
  const char* what;
  bool auto_indexes;
  const char16_t* engine;
  const char* sqlite;
};
const std::vector<Filter> kFilters{
    {"indexed column", false, u"KI = 7", "SELECT rowid FROM t WHERE ki = 7"},
    {"column without index", false, u"KN = 7", "SELECT rowid FROM t WHERE kn = 7"},
    {"no index, automatic (first run makes it)", true, u"KN = 7", "SELECT rowid FROM t WHERE kn = 7"},
    {"no index, automatic index already made", true, u"KN = 7", "SELECT rowid FROM t WHERE kn = 7"},
};

RunResult Run() {
  RunResult result;
  Scratch scratch;
  std::map<std::string, size_t> engine_found;

  // ---- the engine ----
  bench_support::ResetPeakRss();
  InitRelationList();
  InitSessionList();
  InstallLanguageFactory();
  InitTableHandles();
  auto* session = new TVazLocalSession;
  const int16_t session_hdl = SessionList()->AddSession(session);
  session->Initialize(session_hdl);
  session->Catalog()->SetLocation(Utf8ToUtf16(scratch.dir));
  Check(session->OpenDb() == 0, "OpenDb");
  auto& catalog = *dynamic_cast<TVazCatalog*>(session->Catalog());
  TVazColumnDefs defs;
  defs.Add(u"KI", TVazDataType::GetDataType(ctLongInt, true, 6), 0);
  defs.Add(u"KN", TVazDataType::GetDataType(ctLongInt, true, 6), 0);
  defs.Add(u"NEV", TVazDataType::GetStringType(ctWideString, true, 20, u"VivedAZ", 6), 0);
  Check(catalog.CreateTable(u"T", u"", temNone, u"", 6, g_rows, defs, nullptr, nullptr, nullptr, nullptr, rfmAll,
                            nullptr) == 0,
        "CreateTable");
  const TVazRltnIdx idx = catalog.OpenTable(u"T", u"", kAccessRights, false, false, false);
  Check(idx > 0, "OpenTable");
  TVazRelation* relation = catalog.GetRelation(idx);
  Check(relation->CreateIndex(u"KI", u"KI", false, g_rows, nullptr) >= 0, "CreateIndex");
  {
    Check(relation->WaitWrite() == 0, "WaitWrite");
    TVazAccessor& a = *catalog.GetAccessor(idx);
    for (int i = 1; i <= g_rows; ++i) {
      Check(a.Append() == 0, "Append");
      const std::u16string key = Utf8ToUtf16(std::to_string(KeyOf(i)));
      a.SetAsStringW(1, key, false);
      a.SetAsStringW(2, key, false);
      a.SetAsStringW(3, u"Termek " + Utf8ToUtf16(std::to_string(i)), false);
      Check(a.Post() == 0, "Post");
    }
    relation->EndWrite();
  }
  const int16_t hdl = CreateTableHandle(session, idx, u"bench");
  TVazCursor& cursor = *GetTableCursor(hdl);
  // The first condition of the process sets up what every later one finds
  // ready (the system's number format among it), as SQLite's statements
  // are prepared before the timing: one filter on the indexed column runs
  // untimed. The automatic index is made by a timed filter only.
  const std::u16string warm_up = kFilters[0].engine;
  cursor.SetUserSqlFilter(&warm_up, tesVivedSQL, 65, true);
  cursor.ActivateFilter();
  for (const Filter& filter : kFilters) {
    session->Services()->SetAutoCreateIndexes(filter.auto_indexes);
    const std::u16string text = filter.engine;
    result.times[filter.what]["engine"] = Mean(
        [&cursor, &text] {
          cursor.SetUserSqlFilter(&text, tesVivedSQL, 65, true);
          cursor.ActivateFilter();
          return static_cast<size_t>(cursor.Accessor().Bookmarks().Count());
        },
        engine_found[filter.what]);
    result.order.push_back(filter.what);
  }
  result.peak_rss_mb["engine"] = bench_support::PeakRssMb();
  CloseTableHandle(hdl);
  FinalizeTableHandles();
  FinalizeSessionList();
  SetLanguageFactory(nullptr);
  FinalizeRelationList();

  // ---- SQLite ----
  bench_support::ResetPeakRss();
  sqlite3* db = nullptr;
  Check(sqlite3_open((scratch.dir + "/t.sqlite").c_str(), &db) == SQLITE_OK, "sqlite3_open");
  bench_support::StrongSettings(db, kDefaultCatalogCacheSize);
  sqlite3_exec(db, "CREATE TABLE t(ki INTEGER, kn INTEGER, nev TEXT);", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
  for (int i = 1; i <= g_rows; ++i) {
    sqlite3_bind_int(insert, 1, KeyOf(i));
    sqlite3_bind_int(insert, 2, KeyOf(i));
    const std::string name = "Termek " + std::to_string(i);
    sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(insert) == SQLITE_DONE, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT; CREATE INDEX iki ON t(ki);", nullptr, nullptr, nullptr);
  // Prepared here, once, outside the timing.
  std::vector<sqlite3_stmt*> statements;
  for (const Filter& filter : kFilters) {
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(db, filter.sqlite, -1, &stmt, nullptr) == SQLITE_OK, "prepare");
    statements.push_back(stmt);
  }
  for (size_t f = 0; f < kFilters.size(); ++f) {
    const Filter& filter = kFilters[f];
    sqlite3_stmt* stmt = statements[f];
    size_t sqlite_found = 0;
    result.times[filter.what]["sqlite"] = Mean(
        [stmt] {
          std::vector<int64_t> ids;
          while (sqlite3_step(stmt) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(stmt, 0));
          sqlite3_reset(stmt);
          return ids.size();
        },
        sqlite_found);
    Check(engine_found[filter.what] == sqlite_found, "both select the same number of rows");
  }
  result.peak_rss_mb["sqlite"] = bench_support::PeakRssMb();
  for (sqlite3_stmt* stmt : statements) sqlite3_finalize(stmt);
  sqlite3_close(db);

  std::printf("\n%d rows, %d runs each; mean milliseconds\n", g_rows, g_repeat);
  std::printf("%-40s %10s %10s %8s %10s %10s %8s %6s\n", "filter", "engine", "SQLite", "ratio", "engine cpu",
              "SQLite cpu", "ratio", "rows");
  for (const Filter& filter : kFilters) {
    const Times engine = result.times[filter.what]["engine"], sqlite = result.times[filter.what]["sqlite"];
    std::printf("%-40s %10.3f %10.3f %8.1f %10.3f %10.3f %8.1f %6zu\n", filter.what, engine.wall, sqlite.wall,
                engine.wall / sqlite.wall, engine.cpu, sqlite.cpu, engine.cpu / sqlite.cpu,
                engine_found[filter.what]);
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  bool growth = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rows=", 7) == 0) g_rows = std::atoi(argv[i] + 7);
    if (std::strncmp(argv[i], "--repeat=", 9) == 0) g_repeat = std::atoi(argv[i] + 9);
    if (std::strcmp(argv[i], "--growth") == 0) growth = true;
  }
  const std::vector<int> row_counts = bench_support::RowCounts(g_rows, growth);
  std::map<int, RunResult> by_rows;
  for (int rows : row_counts) {
    g_rows = rows;
    const RunResult& r = by_rows[rows] = Run();
    for (const std::string& what : r.order) {
      const std::string label = "filter " + what + " at " + std::to_string(rows);
      const Times e = r.times.at(what).at("engine"), s = r.times.at(what).at("sqlite");
      bench_support::PrintRatio(label, "sqlite", e.wall, s.wall);
      bench_support::PrintRatio(label + " (cpu)", "sqlite", e.cpu, s.cpu);
    }
    for (const auto& [who, mb] : r.peak_rss_mb)
      bench_support::PrintPeakRss("cursor filters " + who + " at " + std::to_string(rows), mb);
  }
  if (row_counts.size() == 2) {
    const RunResult& small = by_rows[row_counts[0]];
    const RunResult& large = by_rows[row_counts[1]];
    for (const std::string& what : small.order) {
      bench_support::PrintGrowth("filter " + what, small.times.at(what).at("engine").wall,
                                 large.times.at(what).at("engine").wall);
      bench_support::PrintGrowth("filter " + what + " (cpu)", small.times.at(what).at("engine").cpu,
                                 large.times.at(what).at("engine").cpu);
    }
  }
  return 0;
}
