// The physical table against SQLite on the same work: appending rows to a
// table with a unique string index and a second index, looking up random
// keys through the unique index, reading every row in index order, and
// editing every row (a new name and price) found through the unique index.
// SQLite runs at its fastest settings (write-ahead log, synchronous=OFF, a
// page cache of the engine's size, statements prepared outside the timing).
//
// Each workload runs in two forms. Single: every row is an operation of
// its own, with its own locks (the engine) or its own statement and
// transaction (SQLite); both hand each change to the system before the
// operation returns. Batched: the appends inside one write lock and one
// transaction, the look-ups and the scan inside one read lock (as a cursor
// walk holds it) and one read transaction. Each form has its own table.
//
// The look-ups and the scans change nothing, so they run three times and
// the quickest run counts, for both alike. The summary prints, per workload
// and form, the wall and processor times of both and their ratios, and the
// peak resident size of the process while the workload ran. --rows=N sets the row count (100,000 by default);
// --growth runs a tenth of it first and prints how the costs grow. --cache-kb=N
// gives both contenders a cache of N KB instead of 40,960, so that a small
// table outgrows it as a large one outgrows the usual cache: a profiler too
// slow for a million rows sees the cost of each miss on a tenth of them.
// Every engine workload prints the tiles it read and wrote per operation, by
// file ("traffic" lines).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/benchmark_runs.h"
#include "bench/support/engine_directory.h"
#include "bench/support/page_traffic.h"
#include "bench/support/process_measures.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"

namespace {

using namespace vaz;
using bench_support::Key;
using bench_support::PeakRssMb;
using bench_support::ThreadCpuMs;
using bench_support::Name;
using bench_support::Scratch;

int g_rows = 100000;

// The two forms of every workload.
enum Form { kSingle = 0, kBatched = 1 };
const char* const kFormNames[] = {"single", "batched"};

// What one run of a workload by one contender measured.
using Measure = bench_support::RunMeasure;
// By workload, form and contender, for the row count being measured.
using Measures = std::map<std::string, std::map<std::string, Measure>>[2];
Measures g_measures;

// Runs work `repeats` times (work that changes nothing: the look-ups and
// the scans) and keeps the quickest run.
template <typename F>
void Timed(benchmark::State& state, const std::string& workload, Form form, const std::string& who, F&& work,
           int repeats = 1) {
  const bench_support::TrafficByFile traffic_before = bench_support::TakeTraffic();
  for (auto _ : state) {
    g_measures[form][workload][who] = bench_support::QuickestRun(
        repeats,
        [&] {
          // What the workloads before wrote goes to disk first: the system's
          // write-back of their files would otherwise run into this one's time.
          state.PauseTiming();
          ::sync();
          state.ResumeTiming();
        },
        work);
  }
  state.SetItemsProcessed(state.iterations() * g_rows);
  if (who == "engine")
    bench_support::PrintTraffic(workload + " " + kFormNames[form] + " at " + std::to_string(g_rows), traffic_before,
                                bench_support::TakeTraffic(),
                                static_cast<double>(state.iterations()) * repeats * g_rows);
}

// How many times the look-ups and the scans run; the quickest counts.
constexpr int kReadRepeats = 3;

std::vector<int> RandomOrder() {
  std::vector<int> keys(static_cast<size_t>(g_rows));
  for (int i = 0; i < g_rows; ++i) keys[static_cast<size_t>(i)] = i;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
  return keys;
}

// ---- the engine --------------------------------------------------------------------

// One session with one table per form, sharing the page manager's cache.
struct Engine : bench_support::EngineDirectory {
  Engine() {
    for (int form = 0; form < 2; ++form) tables[form] = MakeTable(form == kSingle ? "S" : "B");
    buffer.assign(static_cast<size_t>(tables[0]->RecordSize()), 0);
  }
  ~Engine() {
    for (auto& table : tables) table->Close();
  }

  // Creates the table as the catalog does and opens it shared.
  std::unique_ptr<TVazBaseTable> MakeTable(const std::string& name) {
    const std::u16string path = Utf8ToUtf16(scratch.dir + "/" + name + ".vazt");
    {
      TVazBaseTable made(&services);
      made.SetLevel(6);
      made.SetCapacity(g_rows);
      made.SetFileName(path);
      made.AddColumn(u"CIKKSZ", ctString, 20, 0, u"", u"");
      made.AddColumn(u"MEGNEV", ctString, 40, 0, u"", u"");
      made.AddColumn(u"AR", ctFloat, 2, 0, u"", u"");
      made.OpenForTranslate();
      made.SetEncryptionMethod(temNone);
      Check(made.NewFile(&fs, nullptr, nullptr, nullptr), "NewFile");
      key_index = static_cast<TVazIndexNo>(made.CreateUserIndex(u"CIKKSZ", u"CIKKSZ", true, g_rows, nullptr));
      Check(key_index, "CreateUserIndex");
      Check(made.CreateUserIndex(u"MEGNEV", u"MEGNEV", false, g_rows, nullptr), "CreateUserIndex");
      made.WriteIndNames(true);
      made.CloseForTranslate();
      made.Close();
    }
    auto table = std::make_unique<TVazBaseTable>(&services);
    table->SetFileName(path);
    table->SetRights(kAccessRights);
    Check(table->Open(false), "Open");
    Check(table->Setup(false), "Setup");
    return table;
  }

  std::unique_ptr<TVazBaseTable> tables[2];
  std::vector<uint8_t> buffer;
  TVazIndexNo key_index = -1;
};

Engine* g_engine = nullptr;

void EngineFill(Form form) {
  Engine& e = *g_engine;
  TVazBaseTable& t = *e.tables[form];
  if (form == kBatched) e.Check(t.BeginWrite(true), "BeginWrite");
  for (int i = 0; i < g_rows; ++i) {
    t.InitRecord(e.buffer.data(), false);
    t.SetAnsiString(e.buffer.data(), 1, Key(i), false);
    t.SetAnsiString(e.buffer.data(), 2, Name(i), false);
    t.SetDouble(e.buffer.data(), 3, i * 1.25, false);
    e.Check(t.AppendRecord(e.buffer.data(), nullptr), "AppendRecord");
  }
  if (form == kBatched) t.EndWrite();
}

// The look-ups and the scan of a run that left the appends out (by
// --benchmark_filter) fill the table first, untimed.
void EngineFilled(Form form) {
  if (g_engine->tables[form]->RecordCount() == 0) EngineFill(form);
}

void EngineAppend(benchmark::State& state, Form form) {
  Timed(state, "append", form, "engine", [form] { EngineFill(form); });
}

void EngineLookup(benchmark::State& state, Form form) {
  EngineFilled(form);
  const std::vector<int> order = RandomOrder();
  Timed(state, "lookup", form, "engine", [&] {
    Engine& e = *g_engine;
    TVazBaseTable& t = *e.tables[form];
    // The look-up itself runs under a lock its caller holds.
    if (form == kBatched) e.Check(t.BeginRead(true), "BeginRead");
    for (int i : order) {
      if (form == kSingle) e.Check(t.BeginRead(true), "BeginRead");
      t.SetAnsiString(e.buffer.data(), 1, Key(i), false);
      const int32_t rec_no = t.LocateRecord(e.buffer.data(), e.key_index);
      e.Check(rec_no > 0 ? 0 : -19, "LocateRecord");
      e.Check(t.ReadRecord(rec_no, e.buffer.data()), "ReadRecord");
      if (form == kSingle) t.EndRead();
    }
    if (form == kBatched) t.EndRead();
  }, kReadRepeats);
}

void EngineScan(benchmark::State& state, Form form) {
  EngineFilled(form);
  Timed(state, "scan", form, "engine", [form] {
    Engine& e = *g_engine;
    TVazBaseTable& t = *e.tables[form];
    if (form == kBatched) e.Check(t.BeginRead(true), "BeginRead");
    std::unique_ptr<TVazLongIndexInfo> entry(new TVazLongIndexInfo);
    double sum = 0;
    int rows = 0;
    for (int16_t r = t.FindFirstIndexInfo(e.key_index, *entry); r == 0;
         r = t.FindNextIndexInfo(e.key_index, *entry)) {
      e.Check(t.ReadRecord(entry->DateiVerweis, e.buffer.data()), "ReadRecord");
      double price = 0;
      t.GetDouble(e.buffer.data(), 3, price);
      sum += price;
      ++rows;
    }
    if (form == kBatched) t.EndRead();
    e.Check(rows == g_rows ? 0 : -19, "scan");
    benchmark::DoNotOptimize(sum);
  }, kReadRepeats);
}

// Edits every row once, in random order: a new price and a new name (the
// second index follows), found through the unique index.
void EngineEdit(benchmark::State& state, Form form) {
  EngineFilled(form);
  const std::vector<int> order = RandomOrder();
  Timed(state, "edit", form, "engine", [&] {
    Engine& e = *g_engine;
    TVazBaseTable& t = *e.tables[form];
    std::vector<uint8_t> before(e.buffer.size());
    // The edit locates its row under the lock its caller holds; the change
    // takes its own write lock inside it.
    if (form == kBatched) e.Check(t.BeginWrite(true), "BeginWrite");
    for (int i : order) {
      if (form == kSingle) e.Check(t.BeginUpgrade(true), "BeginUpgrade");
      t.SetAnsiString(e.buffer.data(), 1, Key(i), false);
      const int32_t rec_no = t.LocateRecord(e.buffer.data(), e.key_index);
      e.Check(rec_no > 0 ? 0 : -19, "LocateRecord");
      e.Check(t.ReadRecord(rec_no, before.data()), "ReadRecord");
      std::memcpy(e.buffer.data(), before.data(), before.size());
      t.SetAnsiString(e.buffer.data(), 2, Name(i + 1), false);
      t.SetDouble(e.buffer.data(), 3, i * 2.5, false);
      e.Check(t.ReplaceRecord(e.buffer.data(), before.data(), nullptr, rec_no), "ReplaceRecord");
      if (form == kSingle) t.EndUpgrade();
    }
    if (form == kBatched) t.EndWrite();
  });
}

// ---- SQLite ------------------------------------------------------------------------

// One database with one table per form.
struct Sqlite {
  Sqlite() {
    Check(sqlite3_open((scratch.dir + "/t.db").c_str(), &db));
    bench_support::StrongSettings(db, Engine::cache_size_kb);
    for (const char* t : {"t0", "t1"}) {
      Exec(std::string("CREATE TABLE ").append(t).append("(cikksz TEXT NOT NULL, megnev TEXT NOT NULL, ar REAL NOT NULL)"));
      Exec(std::string("CREATE UNIQUE INDEX ").append(t).append("_cikksz ON ").append(t).append("(cikksz)"));
      Exec(std::string("CREATE INDEX ").append(t).append("_megnev ON ").append(t).append("(megnev)"));
    }
  }
  ~Sqlite() { sqlite3_close(db); }
  void Check(int rc) {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  void Exec(const std::string& sql) { Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr)); }
  // The statement with "t" standing for the form's table.
  sqlite3_stmt* Prepare(std::string sql, Form form) {
    sql.replace(sql.find("{t}"), 3, form == kSingle ? "t0" : "t1");
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr));
    return stmt;
  }

  Scratch scratch;
  sqlite3* db = nullptr;
};

Sqlite* g_sqlite = nullptr;

void SqliteFill(Form form) {
  Sqlite& s = *g_sqlite;
  sqlite3_stmt* insert = s.Prepare("INSERT INTO {t} VALUES (?, ?, ?)", form);
  if (form == kBatched) s.Exec("BEGIN");
  for (int i = 0; i < g_rows; ++i) {
    const std::string key = Key(i), name = Name(i);
    sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, i * 1.25);
    s.Check(sqlite3_step(insert));
    sqlite3_reset(insert);
  }
  if (form == kBatched) s.Exec("COMMIT");
  sqlite3_finalize(insert);
}

void SqliteFilled(Form form) {
  Sqlite& s = *g_sqlite;
  sqlite3_stmt* count = s.Prepare("SELECT count(*) FROM {t}", form);
  const bool empty = sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) == 0;
  sqlite3_finalize(count);
  if (empty) SqliteFill(form);
}

void SqliteAppend(benchmark::State& state, Form form) {
  Timed(state, "append", form, "sqlite", [form] { SqliteFill(form); });
}

void SqliteLookup(benchmark::State& state, Form form) {
  SqliteFilled(form);
  const std::vector<int> order = RandomOrder();
  Sqlite& s = *g_sqlite;
  sqlite3_stmt* select = s.Prepare("SELECT rowid, cikksz, megnev, ar FROM {t} WHERE cikksz = ?", form);
  Timed(state, "lookup", form, "sqlite", [&] {
    if (form == kBatched) s.Exec("BEGIN");
    for (int i : order) {
      const std::string key = Key(i);
      sqlite3_bind_text(select, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(select) != SQLITE_ROW) s.Check(SQLITE_ERROR);
      benchmark::DoNotOptimize(sqlite3_column_double(select, 3));
      sqlite3_reset(select);
    }
    if (form == kBatched) s.Exec("COMMIT");
  }, kReadRepeats);
  sqlite3_finalize(select);
}

void SqliteScan(benchmark::State& state, Form form) {
  SqliteFilled(form);
  Sqlite& s = *g_sqlite;
  sqlite3_stmt* select = s.Prepare("SELECT cikksz, megnev, ar FROM {t} ORDER BY cikksz", form);
  Timed(state, "scan", form, "sqlite", [&] {
    if (form == kBatched) s.Exec("BEGIN");
    double sum = 0;
    int rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += sqlite3_column_double(select, 2);
      ++rows;
    }
    sqlite3_reset(select);
    if (form == kBatched) s.Exec("COMMIT");
    if (rows != g_rows) s.Check(SQLITE_ERROR);
    benchmark::DoNotOptimize(sum);
  }, kReadRepeats);
  sqlite3_finalize(select);
}

void SqliteEdit(benchmark::State& state, Form form) {
  SqliteFilled(form);
  const std::vector<int> order = RandomOrder();
  Sqlite& s = *g_sqlite;
  sqlite3_stmt* update = s.Prepare("UPDATE {t} SET megnev = ?, ar = ? WHERE cikksz = ?", form);
  Timed(state, "edit", form, "sqlite", [&] {
    if (form == kBatched) s.Exec("BEGIN");
    for (int i : order) {
      const std::string key = Key(i), name = Name(i + 1);
      sqlite3_bind_text(update, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(update, 2, i * 2.5);
      sqlite3_bind_text(update, 3, key.c_str(), -1, SQLITE_TRANSIENT);
      s.Check(sqlite3_step(update));
      if (sqlite3_changes(s.db) != 1) s.Check(SQLITE_ERROR);
      sqlite3_reset(update);
    }
    if (form == kBatched) s.Exec("COMMIT");
  });
  sqlite3_finalize(update);
}

}  // namespace

int main(int argc, char** argv) {
  bool growth = false;
  std::vector<char*> args = bench_support::TakeRowsFlag(argc, argv, g_rows, &growth);
  if (g_rows < 1) {
    std::fprintf(stderr, "--rows needs a row count of at least 1\n");
    return 1;
  }
  bool bad_cache = false;
  std::erase_if(args, [&](char* arg) {
    if (std::strncmp(arg, "--cache-kb=", 11) != 0) return false;
    Engine::cache_size_kb = std::atoi(arg + 11);
    bad_cache = Engine::cache_size_kb < 64;
    return true;
  });
  if (bad_cache) {
    std::fprintf(stderr, "--cache-kb needs a cache of at least 64 KB\n");
    return 1;
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  // The look-ups and the scans read what the appends wrote (or, when a
  // filter left the appends out, what they fill in untimed): one run each,
  // in this order.
  using Work = void (*)(benchmark::State&, Form);
  const struct {
    const char* name;
    Work engine, sqlite;
  } workloads[] = {{"append", EngineAppend, SqliteAppend},
                   {"lookup", EngineLookup, SqliteLookup},
                   {"scan", EngineScan, SqliteScan},
                   {"edit", EngineEdit, SqliteEdit}};
  for (const auto& w : workloads)
    for (Form form : {kSingle, kBatched})
      for (auto* b :
           {benchmark::RegisterBenchmark((std::string("engine/") + w.name + "/" + kFormNames[form]).c_str(), w.engine, form),
            benchmark::RegisterBenchmark((std::string("sqlite/") + w.name + "/" + kFormNames[form]).c_str(), w.sqlite, form)})
        b->Iterations(1)->Unit(benchmark::kMillisecond);

  const std::vector<int> row_counts = bench_support::RowCounts(g_rows, growth);
  std::map<int, Measures> by_rows;
  for (int rows : row_counts) {
    g_rows = rows;
    for (auto& measures : g_measures) measures.clear();
    bench_support::RunAgainst(g_engine, g_sqlite);
    for (Form form : {kSingle, kBatched}) by_rows[rows][form] = g_measures[form];

    std::printf("\n%d rows; the engine's page cache limit is %.1f MB; peak resident sizes in MB\n", rows,
                Engine::cache_size_kb / 1024.0);
    std::printf("%-16s %9s %9s %7s %9s %9s %7s %9s %9s\n", "workload", "engine ms", "sqlite ms", "ratio",
                "eng cpu", "sql cpu", "ratio", "eng peak", "sql peak");
    for (Form form : {kSingle, kBatched}) {
      for (const auto& w : workloads) {
        if (g_measures[form].count(w.name) == 0) continue;
        const Measure e = g_measures[form][w.name]["engine"], s = g_measures[form][w.name]["sqlite"];
        const std::string label = std::string(w.name) + " " + kFormNames[form];
        std::printf("%-16s %9.1f %9.1f %7.2f %9.1f %9.1f %7.2f %9.1f %9.1f\n", label.c_str(), e.wall_ms, s.wall_ms,
                    s.wall_ms > 0 ? e.wall_ms / s.wall_ms : 0.0, e.cpu_ms, s.cpu_ms,
                    s.cpu_ms > 0 ? e.cpu_ms / s.cpu_ms : 0.0, e.peak_rss_mb, s.peak_rss_mb);
      }
    }
    for (Form form : {kSingle, kBatched}) {
      for (const auto& w : workloads) {
        if (g_measures[form].count(w.name) == 0) continue;
        const std::string label = std::string(w.name) + " " + kFormNames[form] + " at " + std::to_string(rows);
        const Measure e = g_measures[form][w.name]["engine"], s = g_measures[form][w.name]["sqlite"];
        bench_support::PrintRatio(label, "sqlite", e.wall_ms, s.wall_ms);
        bench_support::PrintRatio(label + " (cpu)", "sqlite", e.cpu_ms, s.cpu_ms);
        bench_support::PrintPeakRss(label + " engine", e.peak_rss_mb);
      }
    }
  }
  benchmark::Shutdown();
  if (row_counts.size() == 2) {
    Measures& small = by_rows[row_counts[0]];
    Measures& large = by_rows[row_counts[1]];
    for (Form form : {kSingle, kBatched})
      for (const auto& w : workloads) {
        if (small[form].count(w.name) == 0) continue;
        const std::string label = std::string(w.name) + " " + kFormNames[form];
        bench_support::PrintGrowth(label, small[form][w.name]["engine"].wall_ms, large[form][w.name]["engine"].wall_ms);
        bench_support::PrintGrowth(label + " (cpu)", small[form][w.name]["engine"].cpu_ms,
                                   large[form][w.name]["engine"].cpu_ms);
      }
  }
  // The single-operation figures of the full row count, by workload alone.
  for (const auto& w : workloads) {
    if (g_measures[kSingle].count(w.name) == 0) continue;
    const Measure e = g_measures[kSingle][w.name]["engine"], s = g_measures[kSingle][w.name]["sqlite"];
    bench_support::PrintRatio(std::string(w.name) + " single", "sqlite", e.wall_ms, s.wall_ms);
  }
  return 0;
}
