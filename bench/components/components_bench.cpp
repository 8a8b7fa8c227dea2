// The table component on a table of 100,000 rows (CIKKSZ primary key,
// MEGNEV with its own index, ARA, LEIR wide memo) against two peers doing
// the same work: the raw record accessor on the same table, and SQLite on
// the same rows. Workloads: a walk from First to Eof in record order and in
// MEGNEV order, reading MEGNEV and ARA as text (the component once without
// a data link and once with a 25-buffer data link, as a grid has), and
// 10,000 keyed look-ups of random CIKKSZ values. SQLite runs as its users
// run it for speed (write-ahead log, synchronous=OFF, a page cache of the
// engine's size, each workload's statement prepared outside the timing and
// run inside one read transaction). Each walks three times timed (more on a
// smaller table; the component and the raw accessor by turns), each time
// right after an untimed walk of its own, and counts its best timed walk
// (all contenders alike); the summary prints the times, the component's
// ratio to each peer (by wall and by processor time) and the peak resident
// size.
// --rows=N sets the row count; --growth runs a tenth of it first and prints
// how the costs grow. --profile=WORKLOAD runs only the component's side of
// that workload, untimed, after the table is built and the workloads before
// it have run once, for a profiler (--runs=N times, 1 by default), and
// prints its processor time per row; "raw " before a workload's name runs
// the raw accessor's side of it instead (after all the component's
// workloads), to compare the two.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/benchmark_runs.h"
#include "bench/support/page_traffic.h"
#include "bench/support/process_measures.h"
#include "bench/support/sqlite_comparison.h"
#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/table_handles.h"
#include "engine/components/component_table_operations.h"
#include "engine/components/engine_interface.h"
#include "engine/components/relation_operations.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/vaz_database.h"
#include "engine/components/vaz_table.h"
#include "engine/foundation/column_types.h"
#include "engine/storage/relation.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/text.h"

namespace {

using namespace vaz;
using namespace vaz::components;
using plat::dataset::Utf8ToUtf16;

int g_rows = 100000;
constexpr int kLookups = 10000;

std::string Key(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "C%07d", i);
  return text;
}
// Names in an order of their own, so that MEGNEV order differs from record
// order.
std::string Name(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "Termék %07d", static_cast<int>((static_cast<int64_t>(i) * 7919) % g_rows));
  return text;
}
std::u16string Memo(int i) { return Utf8ToUtf16("Árvíztűrő tükörfúrógép, leírás " + std::to_string(i)); }

std::vector<int> RandomKeys() {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> pick(1, g_rows);
  std::vector<int> keys(kLookups);
  for (int& key : keys) key = pick(random);
  return keys;
}

// Milliseconds of each workload by contender (wall and processor time of
// the calling thread), and the peak resident size of each run, for the row
// count being measured.
std::map<std::string, std::map<std::string, double>> g_times;
std::map<std::string, std::map<std::string, double>> g_cpu_times;
std::map<std::string, double> g_peaks;

// What a run asked of the system, counted: its file reads (calls and
// bytes, whether the system had them cached or not) and its page faults.
// Two contenders of a walk that read the same file the same way read the
// same amounts; a difference shows a cache left warmer for one of them.
struct SystemCounts {
  double reads = 0;
  double read_mb = 0;
  double faults = 0;
  SystemCounts operator-(const SystemCounts& before) const {
    return {reads - before.reads, read_mb - before.read_mb, faults - before.faults};
  }
};

SystemCounts CountsNow() {
  SystemCounts counts;
  std::ifstream io("/proc/self/io");
  std::string name;
  double value = 0;
  while (io >> name >> value) {
    if (name == "syscr:") counts.reads = value;
    if (name == "rchar:") counts.read_mb = value / (1024.0 * 1024.0);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  counts.faults = static_cast<double>(usage.ru_minflt + usage.ru_majflt);
  return counts;
}

std::map<std::string, std::map<std::string, SystemCounts>> g_counts;

// One contender's side of a workload.
struct Side {
  std::string who;
  std::function<void()> work;
};

// The number of timed walks of each contender. A walk of a small table
// takes about a millisecond: smaller tables get more walks, so that each
// contender's timed work is about that of three walks of 100,000 rows (at
// most 30 walks).
int TimedWalks() { return std::clamp(300000 / std::max(g_rows, 1), 3, 30); }

// Times one walk of `who`; its figures (by wall time; the processor time,
// counts and peak of that same walk) are kept when it is the first or the
// quickest so far.
void TimeWalk(const std::string& workload, const std::string& who, bool first, const std::function<void()>& work) {
  bench_support::ResetPeakRss();
  const bench_support::TrafficByFile traffic_start = bench_support::TakeTraffic();
  const SystemCounts counts_start = CountsNow();
  const double cpu_start = bench_support::ThreadCpuMs();
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  const double cpu = bench_support::ThreadCpuMs() - cpu_start;
  const SystemCounts counts = CountsNow() - counts_start;
  // The cache's own reads by file, per row, of a side's first timed walk.
  if (first && who != "sqlite")
    bench_support::PrintTraffic(who + " " + workload + " at " + std::to_string(g_rows), traffic_start,
                                bench_support::TakeTraffic(), workload.find("FindKey") != std::string::npos ? kLookups : g_rows);
  if (!first && spent.count() >= g_times[workload][who]) return;
  g_times[workload][who] = spent.count();
  g_cpu_times[workload][who] = cpu;
  g_counts[workload][who] = counts;
  g_peaks[who + " " + workload] = bench_support::PeakRssMb();
}

// The sides of a workload walk by turns, each figure the best of its timed
// walks, so that one walk slowed by the machine's load does not decide a
// ratio. The engine's two sides take turns, not each its walks in a row:
// this machine runs a thread at times 1.3 to 1.8 times slower for 0.1 to
// 0.4 s on end (without page faults, system calls or a switch to another
// thread; its processor time grows as its wall time), often just as the
// timed walks begin, and such a stretch over one side's walks and not the
// other's decided their ratio; at 10,000 rows all of one side's walks fit
// in it. Each timed walk comes right after an untimed walk of its own side,
// which leaves the processor's caches and its buffers as a walk in a row
// finds them (and the first timed walk is never a side's first walk at
// all). Each round begins with the next side, so that neither always walks
// after the other. SQLite walks alone, after the engine's sides, the same
// way.
void Timed(benchmark::State& state, const std::string& workload, const std::vector<Side>& sides) {
  for (auto _ : state) {
    const int rounds = TimedWalks();
    for (int round = 0; round < rounds; ++round)
      for (size_t i = 0; i < sides.size(); ++i) {
        const Side& side = sides[(i + static_cast<size_t>(round)) % sides.size()];
        side.work();
        TimeWalk(workload, side.who, round == 0, side.work);
      }
  }
}

// SQLite's walk serves both walks of the component in that order.
void SameAs(const std::string& workload, const std::string& measured, const std::string& who) {
  g_times[workload][who] = g_times[measured][who];
  g_cpu_times[workload][who] = g_cpu_times[measured][who];
  g_counts[workload][who] = g_counts[measured][who];
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

struct Scratch {
  Scratch() {
    char templ[] = "/tmp/quendaril-components-bench-XXXXXX";
    dir = mkdtemp(templ);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string dir;
};

template <size_t N>
void Put(char16_t (&dest)[N], std::u16string_view text) {
  std::fill(std::begin(dest), std::end(dest), u'\0');
  std::copy_n(text.begin(), std::min(text.size(), N - 1), dest);
}

TVazFieldSpec Field(const char16_t* name, int16_t type, int32_t param, uint16_t options) {
  TVazFieldSpec spec;
  Put(spec.Name, name);
  spec.FldType = type;
  spec.Param = param;
  spec.Options = options;
  return spec;
}

// ---- the engine's table, written through the engine interface --------------------

void MakeTable(const std::string& dir) {
  const int16_t sess = VazCreateSession(u"");
  if (sess <= 0 || VazSessOpenDb(sess, Utf8ToUtf16(dir), u"", u"", 0, 0) != 0) Fail("open database");
  TVazTableInfo info;
  Put(info.FileName, u"T");
  info.Level = 6;
  info.Capacity = g_rows;
  const TVazFieldSpec fields[] = {Field(u"CIKKSZ", ctWideString, 20, 0), Field(u"MEGNEV", ctWideString, 40, 0x20),
                                  Field(u"ARA", ctFloat, 2, 0x20), Field(u"LEIR", ctWideMemo, 0, 0x20)};
  TVazKeySpec key;
  key.IsPrimaryKey = true;
  Put(key.Name, u"CIKKSZ");
  Put(key.Fields, u"CIKKSZ");
  if (VazSessCreateTable(sess, info, u"", fields, std::span(&key, 1), {}, {}) != 0) Fail("create table");
  const int16_t rltn = VazSessOpenTable(sess, u"T", u"", 0xF8FF, false, false);
  if (rltn <= 0 || VazRltnCreateIndex(rltn, u"MEGNEV", u"MEGNEV", false, g_rows, nullptr) != 0) Fail("index");
  const int16_t h = VazTableCreate(rltn, u"fill");
  TVazCursor* cursor = GetTableCursor(h);
  VazSessBeginTransaction(sess);
  for (int i = 1; i <= g_rows; ++i) {
    if (VazTableAppend(h) != 0) Fail("append");
    cursor->SetFieldAsStringW(nullptr, u"CIKKSZ", Utf8ToUtf16(Key(i)));
    cursor->SetFieldAsStringW(nullptr, u"MEGNEV", Utf8ToUtf16(Name(i)));
    cursor->SetFieldAsStringW(nullptr, u"ARA", Utf8ToUtf16(std::to_string(i) + ".25"));
    const std::u16string memo = Memo(i);
    VazTableSetBlob(h, 4, memo.data(), static_cast<int32_t>(memo.size() * 2));
    if (VazTableAppendConfirm(h) != 0) Fail("append confirm");
    if (i % 5000 == 0) {
      VazSessEndTransaction(sess);
      VazSessBeginTransaction(sess);
    }
  }
  VazSessEndTransaction(sess);
  VazTableDelete(h);
  VazSessDelete(sess);
}

struct Components {
  explicit Components(const std::string& dir) {
    database.SetDatabaseName("BENCH");
    database.SetLocation(dir);
    database.Open();
    table.SetDatabaseName("BENCH");
    table.SetTableName("T");
    table.Open();
    source.SetDataSet(&table);
  }
  ~Components() {
    table.Close();
    database.Close();
  }
  TVazDatabase database;
  TVazTable table;
  plat::dataset::TDataSource source;
};

Components* g_components = nullptr;
Scratch* g_scratch = nullptr;

// A grid's window of 25 buffers on the table.
struct GridLink {
  explicit GridLink(plat::dataset::TDataSource& source) {
    link.SetBufferCount(25);
    link.SetDataSource(&source);
  }
  ~GridLink() { link.SetDataSource(nullptr); }
  plat::dataset::TDataLink link;
};

void WalkComponent(const std::string& index, bool with_link) {
  TVazTable& table = g_components->table;
  table.SetIndexName(index);
  std::unique_ptr<GridLink> link;
  if (with_link) link = std::make_unique<GridLink>(g_components->source);
  plat::dataset::TField* name = table.FieldByName("MEGNEV");
  plat::dataset::TField* price = table.FieldByName("ARA");
  size_t total = 0;
  int rows = 0;
  for (table.First(); !table.Eof(); table.Next()) {
    total += name->AsString().size() + price->AsString().size();
    ++rows;
  }
  if (rows != g_rows) Fail("component walk: " + std::to_string(rows));
  benchmark::DoNotOptimize(total);
}

// The field is looked up by its name once, as the walks do and as the raw
// accessor's look-ups find their index and column once.
void FindKeysComponent(const std::vector<int>& keys) {
  TVazTable& table = g_components->table;
  table.SetIndexName("CIKKSZ");
  plat::dataset::TField* name = table.FieldByName("MEGNEV");
  size_t total = 0;
  for (int key : keys) {
    if (!table.FindKey({plat::dataset::Variant(Key(key))})) Fail("FindKey");
    total += name->AsString().size();
  }
  benchmark::DoNotOptimize(total);
}

// ---- the raw record accessor on the same table ---------------------------------------

std::unique_ptr<TVazAccessor> g_accessor;

TVazAccessor& RawAccessor() {
  TVazCursor* cursor = GetTableCursor(g_components->table.Handle());
  if (!g_accessor) g_accessor = std::make_unique<TVazAccessor>(cursor->Relation(), TVazAccessorTag(u"bench"));
  return *g_accessor;
}

void WalkRaw(const std::u16string& index) {
  TVazAccessor& accessor = RawAccessor();
  TVazRelation* relation = accessor.Relation();
  if (index.empty())
    accessor.SetAccess(kRecordNoAccessId, false);
  else
    accessor.SetAccess(static_cast<TVazSortNo>(relation->GetIndexNo(index)), false);
  std::u16string name, price;
  size_t total = 0;
  int rows = 0;
  for (int16_t r = accessor.First(); r == 0; r = accessor.Next()) {
    accessor.GetAsString(2, name);
    accessor.GetAsString(3, price);
    total += name.size() + price.size();
    ++rows;
  }
  if (rows != g_rows) Fail("raw walk: " + std::to_string(rows));
  benchmark::DoNotOptimize(total);
}

void LookupRaw(const std::vector<int>& keys) {
  TVazAccessor& accessor = RawAccessor();
  const auto index_no = static_cast<TVazIndexNo>(accessor.Relation()->GetIndexNo(u"CIKKSZ"));
  std::u16string name;
  size_t total = 0;
  for (int key : keys) {
    if (accessor.LocateRecord(index_no, Utf8ToUtf16(Key(key)), u';') != 1) Fail("LocateRecord");
    accessor.GetAsString(2, name);
    total += name.size();
  }
  benchmark::DoNotOptimize(total);
}

// ---- SQLite on the same rows ------------------------------------------------------------

struct Sqlite {
  Sqlite() {
    Check(sqlite3_open((scratch.dir + "/t.db").c_str(), &db));
    bench_support::StrongSettings(db, kDefaultCatalogCacheSize);
    Exec("CREATE TABLE t(cikksz TEXT PRIMARY KEY, megnev TEXT, ara REAL, leir TEXT)");
    Exec("CREATE INDEX t_megnev ON t(megnev)");
    Exec("BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO t VALUES (?, ?, ?, ?)");
    for (int i = 1; i <= g_rows; ++i) {
      const std::string key = Key(i), name = Name(i), memo = plat::dataset::Utf16ToUtf8(Memo(i));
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
  void Check(int rc) {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    Fail(std::string("sqlite: ") + sqlite3_errmsg(db));
  }
  void Exec(const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
    return stmt;
  }
  // The walk of a statement prepared before, in one read transaction.
  void Walk(sqlite3_stmt* select) {
    Exec("BEGIN");
    size_t total = 0;
    int rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      total += static_cast<size_t>(sqlite3_column_bytes(select, 0)) +
               std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
      ++rows;
    }
    sqlite3_reset(select);
    Exec("COMMIT");
    if (rows != g_rows) Fail("sqlite walk");
    benchmark::DoNotOptimize(total);
  }

  Scratch scratch;
  sqlite3* db = nullptr;
};

Sqlite* g_sqlite = nullptr;

// The look-ups of a statement prepared before, in one read transaction.
void LookupSqlite(sqlite3_stmt* select, const std::vector<int>& keys) {
  g_sqlite->Exec("BEGIN");
  size_t total = 0;
  for (int key : keys) {
    const std::string text = Key(key);
    sqlite3_bind_text(select, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(select) != SQLITE_ROW) Fail("sqlite lookup");
    total += static_cast<size_t>(sqlite3_column_bytes(select, 0));
    sqlite3_reset(select);
  }
  g_sqlite->Exec("COMMIT");
  benchmark::DoNotOptimize(total);
}

void BM_SqliteRecordOrder(benchmark::State& state) {
  sqlite3_stmt* select = g_sqlite->Prepare("SELECT megnev, ara FROM t ORDER BY rowid");
  Timed(state, "walk record order", {{"sqlite", [&] { g_sqlite->Walk(select); }}});
  sqlite3_finalize(select);
  SameAs("walk record order, 25-buffer link", "walk record order", "sqlite");
}
void BM_SqliteNameOrder(benchmark::State& state) {
  sqlite3_stmt* select = g_sqlite->Prepare("SELECT megnev, ara FROM t ORDER BY megnev");
  Timed(state, "walk MEGNEV order", {{"sqlite", [&] { g_sqlite->Walk(select); }}});
  sqlite3_finalize(select);
  SameAs("walk MEGNEV order, 25-buffer link", "walk MEGNEV order", "sqlite");
}
void BM_SqliteLookup(benchmark::State& state) {
  const std::vector<int> keys = RandomKeys();
  sqlite3_stmt* select = g_sqlite->Prepare("SELECT megnev, ara FROM t WHERE cikksz = ?");
  Timed(state, "10,000 FindKey", {{"sqlite", [&] { LookupSqlite(select, keys); }}});
  sqlite3_finalize(select);
}

// ---- the engine's two sides of each workload, by turns -------------------------------

// A walk in one order, the component (with a grid's link or without)
// against the raw accessor: each walk of the component has one of the raw
// accessor beside it, as near in time as the other way round.
void WalkBoth(benchmark::State& state, const char* workload, const std::string& index, bool with_link) {
  const std::u16string raw_index = Utf8ToUtf16(index);
  Timed(state, workload,
        {{"component", [&] { WalkComponent(index, with_link); }}, {"raw", [&] { WalkRaw(raw_index); }}});
}

void BM_RecordOrder(benchmark::State& state) { WalkBoth(state, "walk record order", "", false); }
void BM_RecordOrderLinked(benchmark::State& state) { WalkBoth(state, "walk record order, 25-buffer link", "", true); }
void BM_NameOrder(benchmark::State& state) { WalkBoth(state, "walk MEGNEV order", "MEGNEV", false); }
void BM_NameOrderLinked(benchmark::State& state) {
  WalkBoth(state, "walk MEGNEV order, 25-buffer link", "MEGNEV", true);
}
void BM_FindKey(benchmark::State& state) {
  const std::vector<int> keys = RandomKeys();
  Timed(state, "10,000 FindKey", {{"component", [&] { FindKeysComponent(keys); }}, {"raw", [&] { LookupRaw(keys); }}});
}

// ---- --profile: one workload of the component alone ---------------------------------

// One run of --profile, a function of its own so that a profiler can take
// it alone (callgrind's --toggle-collect=*ProfiledRun*). Under callgrind
// started with --instr-atstart=no only the runs are instrumented: the
// table's build runs at full speed.
template <typename F>
[[gnu::noinline]] void ProfiledRun(F& work) {
  CALLGRIND_START_INSTRUMENTATION;
  work();
  CALLGRIND_STOP_INSTRUMENTATION;
}

// Builds the table, runs the untimed warm-up and the component's workloads
// before `name` once, as the measured run does, then `name` `runs` times.
int Profile(const std::string& name, int runs) {
  const std::vector<int> keys = RandomKeys();
  struct Work {
    const char* name;
    std::function<void()> run;
    int rows;
  };
  const Work works[] = {{"walk record order", [] { WalkComponent("", false); }, g_rows},
                        {"walk record order, 25-buffer link", [] { WalkComponent("", true); }, g_rows},
                        {"walk MEGNEV order", [] { WalkComponent("MEGNEV", false); }, g_rows},
                        {"walk MEGNEV order, 25-buffer link", [] { WalkComponent("MEGNEV", true); }, g_rows},
                        {"10,000 FindKey", [&keys] { FindKeysComponent(keys); }, kLookups},
                        {"raw walk record order", [] { WalkRaw(u""); }, g_rows},
                        {"raw walk MEGNEV order", [] { WalkRaw(u"MEGNEV"); }, g_rows},
                        {"raw 10,000 FindKey", [&keys] { LookupRaw(keys); }, kLookups}};
  if (std::none_of(std::begin(works), std::end(works), [&](const Work& w) { return name == w.name; })) {
    std::fprintf(stderr, "no workload \"%s\"\n", name.c_str());
    return 1;
  }
  Scratch scratch;
  g_scratch = &scratch;
  MakeTable(scratch.dir);
  Components components(scratch.dir);
  g_components = &components;
  WalkRaw(u"");
  WalkRaw(u"MEGNEV");
  LookupRaw(keys);
  for (const Work& w : works) {
    if (name != w.name) {
      w.run();
      continue;
    }
    // For a profiler attached now (perf record -p PID).
    std::printf("pid %d: %s\n", static_cast<int>(getpid()), w.name);
    std::fflush(stdout);
    const double start = bench_support::ThreadCpuMs();
    for (int i = 0; i < runs; ++i) ProfiledRun(w.run);
    const double ms = (bench_support::ThreadCpuMs() - start) / runs;
    std::printf("%s at %d rows: %d runs, %.1f ms each, %.3f us a row\n", w.name, g_rows, runs, ms,
                ms * 1000 / w.rows);
    break;
  }
  g_accessor.reset();
  g_components = nullptr;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool growth = false;
  std::vector<char*> args = bench_support::TakeRowsFlag(argc, argv, g_rows, &growth);
  std::string profile;
  int profile_runs = 1;
  std::erase_if(args, [&](char* arg) {
    if (std::strncmp(arg, "--profile=", 10) == 0) {
      profile = arg + 10;
      return true;
    }
    if (std::strncmp(arg, "--runs=", 7) == 0) {
      profile_runs = std::max(1, std::atoi(arg + 7));
      return true;
    }
    return false;
  });
  if (!profile.empty()) {
    VazInterfaceInitialize();
    const int result = Profile(profile, profile_runs);
    VazInterfaceFinalize();
    return result;
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  for (auto* b : {benchmark::RegisterBenchmark("walk/record order", BM_RecordOrder),
                  benchmark::RegisterBenchmark("walk/record order, linked", BM_RecordOrderLinked),
                  benchmark::RegisterBenchmark("walk/MEGNEV order", BM_NameOrder),
                  benchmark::RegisterBenchmark("walk/MEGNEV order, linked", BM_NameOrderLinked),
                  benchmark::RegisterBenchmark("lookup/FindKey", BM_FindKey),
                  benchmark::RegisterBenchmark("sqlite/record order", BM_SqliteRecordOrder),
                  benchmark::RegisterBenchmark("sqlite/MEGNEV order", BM_SqliteNameOrder),
                  benchmark::RegisterBenchmark("sqlite/lookup", BM_SqliteLookup)})
    b->Iterations(1)->Unit(benchmark::kMillisecond);
  const char* const workloads[] = {"walk record order", "walk record order, 25-buffer link", "walk MEGNEV order",
                                   "walk MEGNEV order, 25-buffer link", "10,000 FindKey"};
  VazInterfaceInitialize();
  const std::vector<int> row_counts = bench_support::RowCounts(g_rows, growth);
  std::map<int, std::map<std::string, std::map<std::string, double>>> by_rows;
  for (int rows : row_counts) {
    g_rows = rows;
    g_times.clear();
    g_cpu_times.clear();
    g_counts.clear();
    g_peaks.clear();
    {
      Scratch scratch;
      g_scratch = &scratch;
      MakeTable(scratch.dir);
      Sqlite sqlite;
      g_sqlite = &sqlite;
      Components components(scratch.dir);
      g_components = &components;
      // The table was filled through a session of its own, whose end took
      // its pages out of the cache; SQLite's pages are still cached from
      // its fill. A walk in each order first, untimed, so that the first
      // contender to walk does not pay for reading the files alone; the
      // look-ups once, untimed, for the same reason (the walks do not read
      // the CIKKSZ index).
      WalkRaw(u"");
      WalkRaw(u"MEGNEV");
      LookupRaw(RandomKeys());
      bench_support::RunRegisteredBenchmarks();
      g_accessor.reset();
      g_components = nullptr;
      g_sqlite = nullptr;
    }
    by_rows[rows] = g_times;

    std::printf("\n%d rows                            component ms     raw ms   sqlite ms   comp/raw  comp/sqlite\n",
                rows);
    for (const char* workload : workloads) {
      auto& t = g_times[workload];
      const double c = t["component"], r = t["raw"], s = t["sqlite"];
      std::printf("%-36s %12.1f %10.1f %11.1f %10.2f %12.2f\n", workload, c, r, s, r > 0 ? c / r : 0.0,
                  s > 0 ? c / s : 0.0);
    }
    std::printf("\n%d rows: file reads (calls, MB) and page faults   component              raw             sqlite\n",
                rows);
    for (const char* workload : workloads) {
      auto& c = g_counts[workload];
      std::printf("%-36s", workload);
      for (const char* who : {"component", "raw", "sqlite"})
        std::printf(" %7.0f %5.0f %5.0f", c[who].reads, c[who].read_mb, c[who].faults);
      std::printf("\n");
    }
    for (const char* workload : workloads) {
      auto& t = g_times[workload];
      const std::string label = std::string(workload) + " at " + std::to_string(rows);
      bench_support::PrintRatio("component " + label, "raw accessor", t["component"], t["raw"]);
      bench_support::PrintRatio("component " + label, "sqlite", t["component"], t["sqlite"]);
    }
    // The same by processor time, for a machine whose load stretches the
    // wall time.
    for (const char* workload : workloads) {
      auto& t = g_cpu_times[workload];
      const std::string label = std::string(workload) + " at " + std::to_string(rows) + " (cpu)";
      bench_support::PrintRatio("component " + label, "raw accessor", t["component"], t["raw"]);
      bench_support::PrintRatio("component " + label, "sqlite", t["component"], t["sqlite"]);
    }
    for (const auto& [run, mb] : g_peaks) bench_support::PrintPeakRss(run + " at " + std::to_string(rows), mb);
  }
  benchmark::Shutdown();
  if (row_counts.size() == 2) {
    auto& small = by_rows[row_counts[0]];
    auto& large = by_rows[row_counts[1]];
    for (const char* workload : workloads)
      for (const char* who : {"component", "raw"})
        if (std::string(workload).find("link") == std::string::npos || std::string(who) == "component")
          bench_support::PrintGrowth(std::string(workload) + " " + who, small[workload][who], large[workload][who]);
  }
  VazInterfaceFinalize();
  return 0;
}
