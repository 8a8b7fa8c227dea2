// The physical table against SQLite on the same work: appending rows to a
// table with a unique string index and a second index, looking up random
// keys through the unique index, and reading every row in index order.
// SQLite runs each row as its own statement with synchronous=OFF. Each
// workload runs once per engine; the summary prints both times and their
// ratio, and the processor time of each: the engine's wall time also holds
// the pauses of its early lock release (one end of a lock in 3000 sleeps
// 5 ms), which no processor time shows. --rows=N sets the row count
// (100,000 by default).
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

#include "engine/foundation/column_types.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/base_table.h"
#include "bench/support/engine_directory.h"

namespace {

using namespace vaz;
using bench_support::Key;
using bench_support::Name;
using bench_support::Scratch;

int g_rows = 100000;

// Milliseconds of each workload, by workload and contender: wall time and
// the processor time of this thread.
std::map<std::string, std::map<std::string, double>> g_times;
std::map<std::string, std::map<std::string, double>> g_cpu_times;

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <typename F>
void Timed(benchmark::State& state, const std::string& workload, const std::string& who, F&& work) {
  for (auto _ : state) {
    const double cpu_start = ThreadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    g_times[workload][who] = spent.count();
    g_cpu_times[workload][who] = ThreadCpuMs() - cpu_start;
  }
  state.SetItemsProcessed(state.iterations() * g_rows);
}

std::vector<int> RandomOrder() {
  std::vector<int> keys(static_cast<size_t>(g_rows));
  for (int i = 0; i < g_rows; ++i) keys[static_cast<size_t>(i)] = i;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
  return keys;
}

// ---- the engine --------------------------------------------------------------------

struct Engine : bench_support::EngineDirectory {
  Engine() {
    const std::u16string path = Utf8ToUtf16(scratch.dir + "/T.vazt");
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
    table = std::make_unique<TVazBaseTable>(&services);
    table->SetFileName(path);
    table->SetRights(kAccessRights);
    Check(table->Open(false), "Open");
    Check(table->Setup(false), "Setup");
    buffer.assign(static_cast<size_t>(table->RecordSize()), 0);
  }
  ~Engine() { table->Close(); }

  std::unique_ptr<TVazBaseTable> table;
  std::vector<uint8_t> buffer;
  TVazIndexNo key_index = -1;
};

Engine* g_engine = nullptr;

void BM_EngineAppend(benchmark::State& state) {
  Timed(state, "append", "engine", [] {
    Engine& e = *g_engine;
    for (int i = 0; i < g_rows; ++i) {
      e.table->InitRecord(e.buffer.data(), false);
      e.table->SetAnsiString(e.buffer.data(), 1, Key(i), false);
      e.table->SetAnsiString(e.buffer.data(), 2, Name(i), false);
      e.table->SetDouble(e.buffer.data(), 3, i * 1.25, false);
      e.Check(e.table->AppendRecord(e.buffer.data(), nullptr), "AppendRecord");
    }
  });
}

void BM_EngineLookup(benchmark::State& state) {
  const std::vector<int> order = RandomOrder();
  Timed(state, "lookup", "engine", [&] {
    Engine& e = *g_engine;
    e.Check(e.table->BeginRead(true), "BeginRead");
    for (int i : order) {
      e.table->SetAnsiString(e.buffer.data(), 1, Key(i), false);
      const int32_t rec_no = e.table->LocateRecord(e.buffer.data(), e.key_index);
      e.Check(rec_no > 0 ? 0 : -19, "LocateRecord");
      e.Check(e.table->ReadRecord(rec_no, e.buffer.data()), "ReadRecord");
    }
    e.table->EndRead();
  });
}

void BM_EngineScan(benchmark::State& state) {
  Timed(state, "scan", "engine", [] {
    Engine& e = *g_engine;
    std::unique_ptr<TVazLongIndexInfo> entry(new TVazLongIndexInfo);
    double sum = 0;
    for (int16_t r = e.table->FindFirstIndexInfo(e.key_index, *entry); r == 0;
         r = e.table->FindNextIndexInfo(e.key_index, *entry)) {
      e.Check(e.table->ReadRecord(entry->DateiVerweis, e.buffer.data()), "ReadRecord");
      double price = 0;
      e.table->GetDouble(e.buffer.data(), 3, price);
      sum += price;
    }
    benchmark::DoNotOptimize(sum);
  });
}

// ---- SQLite ------------------------------------------------------------------------

struct Sqlite {
  Sqlite() {
    Check(sqlite3_open((scratch.dir + "/t.db").c_str(), &db));
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE t(cikksz TEXT NOT NULL, megnev TEXT NOT NULL, ar REAL NOT NULL)");
    Exec("CREATE UNIQUE INDEX t_cikksz ON t(cikksz)");
    Exec("CREATE INDEX t_megnev ON t(megnev)");
  }
  ~Sqlite() { sqlite3_close(db); }
  void Check(int rc) { bench_support::CheckSqlite(db, rc); }
  void Exec(const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
    return stmt;
  }

  Scratch scratch;
  sqlite3* db = nullptr;
};

Sqlite* g_sqlite = nullptr;

void BM_SqliteAppend(benchmark::State& state) {
  Timed(state, "append", "sqlite", [] {
    Sqlite& s = *g_sqlite;
    sqlite3_stmt* insert = s.Prepare("INSERT INTO t VALUES (?, ?, ?)");
    for (int i = 0; i < g_rows; ++i) {
      const std::string key = Key(i), name = Name(i);
      sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, i * 1.25);
      s.Check(sqlite3_step(insert));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
  });
}

void BM_SqliteLookup(benchmark::State& state) {
  const std::vector<int> order = RandomOrder();
  Timed(state, "lookup", "sqlite", [&] {
    Sqlite& s = *g_sqlite;
    sqlite3_stmt* select = s.Prepare("SELECT rowid, cikksz, megnev, ar FROM t WHERE cikksz = ?");
    for (int i : order) {
      const std::string key = Key(i);
      sqlite3_bind_text(select, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(select) != SQLITE_ROW) s.Check(SQLITE_ERROR);
      benchmark::DoNotOptimize(sqlite3_column_double(select, 3));
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
  });
}

void BM_SqliteScan(benchmark::State& state) {
  Timed(state, "scan", "sqlite", [] {
    Sqlite& s = *g_sqlite;
    sqlite3_stmt* select = s.Prepare("SELECT cikksz, megnev, ar FROM t ORDER BY cikksz");
    double sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) sum += sqlite3_column_double(select, 2);
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(sum);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = bench_support::TakeRowsFlag(argc, argv, g_rows);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Engine engine;
  Sqlite sqlite;
  g_engine = &engine;
  g_sqlite = &sqlite;
  // The lookups and the scan read what the appends wrote: one run each, in
  // this order.
  for (auto* b : {benchmark::RegisterBenchmark("engine/append", BM_EngineAppend),
                  benchmark::RegisterBenchmark("sqlite/append", BM_SqliteAppend),
                  benchmark::RegisterBenchmark("engine/lookup", BM_EngineLookup),
                  benchmark::RegisterBenchmark("sqlite/lookup", BM_SqliteLookup),
                  benchmark::RegisterBenchmark("engine/scan", BM_EngineScan),
                  benchmark::RegisterBenchmark("sqlite/scan", BM_SqliteScan)})
    b->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%d rows        engine ms   sqlite ms   engine/sqlite   engine cpu ms   sqlite cpu ms   cpu ratio\n",
              g_rows);
  for (const char* workload : {"append", "lookup", "scan"}) {
    const double e = g_times[workload]["engine"], s = g_times[workload]["sqlite"];
    const double ec = g_cpu_times[workload]["engine"], sc = g_cpu_times[workload]["sqlite"];
    std::printf("%-12s %11.1f %11.1f %15.2f %15.1f %15.1f %11.2f\n", workload, e, s, s > 0 ? e / s : 0.0, ec, sc,
                sc > 0 ? ec / sc : 0.0);
  }
  return 0;
}
