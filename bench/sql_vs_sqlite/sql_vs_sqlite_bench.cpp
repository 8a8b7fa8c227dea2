// SQL statements against SQLite over the same rows and indexes:
//   range        an index range scan that hits 1% of the rows of T
//   join         T with the 10,000 rows of D on D's indexed key
//   group        GROUP BY with COUNT and SUM over T
//   count_stmt   a one-row COUNT(*) as a whole statement: made, prepared,
//                executed and read every time (SQLite prepares it every
//                time too)
//   left_group   D LEFT JOIN T on T's indexed foreign key, grouped by D
//   in_grouped   D's rows whose key is IN a grouped sub-query over T
//   order_top    the first 10 rows of T ordered by a column without index
//   contains     the rows of W (T/10 rows of five words) holding one word,
//                through a full-text index (SQLite: an FTS5 table)
//   stat_group   the statistics windows' grouped count of one column over
//                a parameter range (parameters set before every run)
// Every other statement is prepared once, outside the timing. SQLite keeps
// its database in a file of a scratch directory, with a write-ahead log, no
// syncing and the engine's page cache size, as the engine keeps its tables;
// --sqlite-memory runs it in memory instead.
//
// Each contender runs in a process of its own, so that its peak resident
// size is its own; both run at T rows and at T/10 rows. The processor time
// of one run of each workload is the best mean of a few batches of runs, the
// same for both. The summary prints
//   ratio <workload> vs sqlite: <ours/sqlite at T rows>
//   growth <workload>: <ours at T rows / ours at T/10 rows>
//   peak_rss_mb <contender>_<rows>: <MB>
// --rows=N sets T (100,000 by default); --only=<workload> runs that one
// workload alone (the peak sizes are then that workload's); --help lists the
// flags.
#include <malloc.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/engine_directory.h"
#include "bench/support/process_measures.h"
#include "bench/support/sqlite_comparison.h"
#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/sql_statement.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog_services.h"
#include "engine/storage/relation_registry.h"
#include "engine/storage/session.h"
#include "tests/support/catalog_session.h"

namespace {

using namespace vaz;
using bench_support::PeakRssMb;
using bench_support::ThreadCpuMs;

constexpr int kDetailRows = 10000;
constexpr int kWords = 2000;
constexpr int kWordsPerText = 5;

struct Workload {
  const char* name;
  const char* engine_sql;
  const char* sqlite_sql;
  bool whole_statement;  // made and prepared in every run
  bool parameterised;    // the statistics windows' range parameters
};

const Workload kWorkloads[] = {
    {"range", "SELECT ID, VAL FROM T WHERE VAL BETWEEN 5000 AND 5999",
     "SELECT ID, VAL FROM T WHERE VAL BETWEEN 5000 AND 5999", false, false},
    {"join", "SELECT T.ID, D.NEV FROM T INNER JOIN D ON T.GRP = D.ID",
     "SELECT T.ID, D.NEV FROM T INNER JOIN D ON T.GRP = D.ID", false, false},
    {"group", "SELECT GRP, COUNT(*), SUM(VAL) FROM T GROUP BY GRP",
     "SELECT GRP, COUNT(*), SUM(VAL) FROM T GROUP BY GRP", false, false},
    {"count_stmt", "SELECT COUNT(*) FROM D WHERE ID <= 200", "SELECT COUNT(*) FROM D WHERE ID <= 200", true, false},
    {"left_group", "SELECT D.ID, COUNT(T.ID) FROM D LEFT JOIN T ON T.GRP = D.ID GROUP BY D.ID",
     "SELECT D.ID, COUNT(T.ID) FROM D LEFT JOIN T ON T.GRP = D.ID GROUP BY D.ID", false, false},
    {"in_grouped", "SELECT ID, NEV FROM D WHERE ID IN (SELECT GRP FROM T WHERE VAL < 1000 GROUP BY GRP)",
     "SELECT ID, NEV FROM D WHERE ID IN (SELECT GRP FROM T WHERE VAL < 1000 GROUP BY GRP)", false, false},
    {"order_top", "SELECT TOP 10 ID, AMT FROM T ORDER BY AMT DESC",
     "SELECT ID, AMT FROM T ORDER BY AMT DESC LIMIT 10", false, false},
    {"contains", "SELECT ID, TXT FROM W WHERE CONTAINS('mvb' IN *)",
     "SELECT rowid, TXT FROM WF WHERE WF MATCH 'mvb'", false, false},
    {"stat_group", "SELECT VAL, COUNT(VAL) as CX FROM T WHERE (VAL >= :Kezd) AND (VAL <= :Zar) GROUP BY VAL",
     "SELECT VAL, COUNT(VAL) as CX FROM T WHERE (VAL >= ?1) AND (VAL <= ?2) GROUP BY VAL", false, true},
};
constexpr int kRangeFirst = 20000;
constexpr int kRangeLast = 20999;

// A word of the vocabulary: three letters, "mvb" among them.
std::string Word(int i) {
  std::string word;
  for (int k = 0; k < 3; ++k, i /= 26) word.push_back(static_cast<char>('a' + i % 26));
  return word;
}

// The same rows for both: T(ID, GRP, VAL, AMT), D(ID, NEV), W(ID, TXT).
struct RowSource {
  explicit RowSource(int rows) : rows(rows) {
    std::mt19937 rng(7);
    for (int i = 1; i <= rows; ++i) {
      grp.push_back(static_cast<int>(rng() % kDetailRows) + 1);
      val.push_back(static_cast<int>(rng() % 100000));
      amt.push_back(static_cast<int>(rng() % 1000000));
    }
    for (int i = 1; i <= rows / 10; ++i) {
      std::string text;
      for (int w = 0; w < kWordsPerText; ++w) {
        if (w > 0) text.push_back(' ');
        text += Word(static_cast<int>(rng() % kWords));
      }
      texts.push_back(text);
    }
  }
  int rows;
  std::vector<int> grp, val, amt;
  std::vector<std::string> texts;
};

// The processor time of one run of work, in ms: the best mean of a few
// batches of about 80 ms each, so that a burst of outside load that falls
// into one batch does not count. Work that takes long runs in three batches.
// A batch of quick work is not cut short by a count of runs: this machine
// runs a process at times half again as slow for a second on end, and five
// short batches of a statement of a few microseconds all fell into one such
// stretch.
template <typename F>
double Measure(F&& work) {
  work();  // warm
  constexpr int kBatches = 5;
  constexpr double kBatchMs = 80;
  double best = 0;
  double total = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    int runs = 0;
    const double start = ThreadCpuMs();
    double spent = 0;
    do {
      work();
      ++runs;
      spent = ThreadCpuMs() - start;
    } while (spent < kBatchMs);
    const double mean = spent / runs;
    if (batch == 0 || mean < best) best = mean;
    total += spent;
    if (batch >= 2 && total >= 1000) break;
  }
  return best;
}

// ---- the engine ------------------------------------------------------------------------------------

struct Engine : bench_support::EngineDirectory {
  explicit Engine(const RowSource& rows) {
    MakeTable("T", rows.rows,
              {{u"ID", ctLongInt, 0}, {u"GRP", ctLongInt, 0}, {u"VAL", ctLongInt, 0}, {u"AMT", ctLongInt, 0}},
              {{u"ID", true}, {u"VAL", false}, {u"GRP", false}}, [&](TVazBaseTable& t, uint8_t* b, int i) {
                t.SetInt32(b, 1, i, false);
                t.SetInt32(b, 2, rows.grp[static_cast<size_t>(i - 1)], false);
                t.SetInt32(b, 3, rows.val[static_cast<size_t>(i - 1)], false);
                t.SetInt32(b, 4, rows.amt[static_cast<size_t>(i - 1)], false);
              });
    MakeTable("D", kDetailRows, {{u"ID", ctLongInt, 0}, {u"NEV", ctString, 20}}, {{u"ID", true}},
              [&](TVazBaseTable& t, uint8_t* b, int i) {
                t.SetInt32(b, 1, i, false);
                t.SetAnsiString(b, 2, "Reszlet " + std::to_string(i), false);
              });
    MakeTable("SZOTAR", 0, {{u"WORD", ctWideString, 40}}, {{u"WORD", false}}, [](TVazBaseTable&, uint8_t*, int) {});
    MakeTable("W", static_cast<int>(rows.texts.size()), {{u"ID", ctLongInt, 0}, {u"TXT", ctString, 40}},
              {{u"ID", true}}, [&](TVazBaseTable& t, uint8_t* b, int i) {
                t.SetInt32(b, 1, i, false);
                t.SetAnsiString(b, 2, rows.texts[static_cast<size_t>(i - 1)], false);
              });
    catalog = std::make_unique<TVazCatalog>(&services);
    catalog->SetLocation(Utf8ToUtf16(scratch.dir));
    // The directory's client holds the page cache SQLite is given too; the
    // catalog's own would double it.
    catalog->SetCacheSize(0);
    catalog->Open();
    // The full-text build finds the catalog through the session list.
    InitSessionList();
    session_hdl = SessionList()->AddSession(new testing_support::CatalogSession(*catalog, services));
    const TVazRltnIdx idx = catalog->OpenTable(u"W", u"", 15, false, false, false);
    Check(idx, "OpenTable");
    auto* table = dynamic_cast<TVazBaseTable*>(catalog->GetRelation(idx));
    Check(table->NewFullTextIndex(u"SZAVAK", u"TXT", u"SZOTAR", u"", nullptr, nullptr), "NewFullTextIndex");
  }
  ~Engine() {
    statements.clear();
    catalog->Close();
    SessionList()->DeleteSession(session_hdl);
    FinalizeSessionList();
    catalog.reset();
  }
  int16_t session_hdl = 0;
  struct Column {
    const char16_t* name;
    int16_t type;
    int32_t size;
  };
  struct Index {
    const char16_t* column;
    bool unique;
  };
  template <typename F>
  void MakeTable(const std::string& name, int count, std::vector<Column> columns, std::vector<Index> indexes,
                 F&& fill) {
    const std::u16string path = Utf8ToUtf16(scratch.dir + "/" + name + ".vazt");
    TVazBaseTable made(&services);
    made.SetLevel(6);
    made.SetCapacity(std::max(count, 1));
    made.SetFileName(path);
    for (const Column& c : columns) made.AddColumn(c.name, c.type, c.size, 0, u"", u"");
    made.OpenForTranslate();
    made.SetEncryptionMethod(temNone);
    Check(made.NewFile(&fs, nullptr, nullptr, nullptr), "NewFile");
    for (const Index& i : indexes)
      Check(made.CreateUserIndex(i.column, i.column, i.unique, std::max(count, 1), nullptr), "Index");
    made.WriteIndNames(true);
    std::vector<uint8_t> buffer(static_cast<size_t>(made.RecordSize()), 0);
    // One write lock for the whole fill: each append would otherwise take
    // its own and hand its pages to the system.
    Check(made.BeginWrite(true), "BeginWrite");
    for (int i = 1; i <= count; ++i) {
      made.InitRecord(buffer.data(), false);
      fill(made, buffer.data(), i);
      Check(made.AppendRecord(buffer.data(), nullptr), "AppendRecord");
    }
    made.EndWrite();
    made.CloseForTranslate();
    made.Close();
  }
  TVazStatement& Prepared(const Workload& w) {
    std::unique_ptr<TVazStatement>& statement = statements[w.name];
    if (!statement) statement = Prepare(w);
    return *statement;
  }
  std::unique_ptr<TVazStatement> Prepare(const Workload& w) {
    auto statement = std::make_unique<TVazStatement>(catalog.get());
    if (w.parameterised) {
      Check(statement->AddParameter(u"Kezd", ctLongInt, 0), "AddParameter");
      Check(statement->AddParameter(u"Zar", ctLongInt, 0), "AddParameter");
    }
    Check(statement->SetText(Utf8ToUtf16(w.engine_sql)), "SetText");
    Check(statement->Prepare(), "Prepare");
    return statement;
  }
  // Executes and reads every field of every result row.
  int64_t Run(const Workload& w) {
    std::unique_ptr<TVazStatement> whole;
    TVazStatement& statement = w.whole_statement ? *(whole = Prepare(w)) : Prepared(w);
    if (w.parameterised) {
      Check(statement.SetParamValue(u"Kezd", Utf8ToUtf16(std::to_string(kRangeFirst)), 0), "SetParamValue");
      Check(statement.SetParamValue(u"Zar", Utf8ToUtf16(std::to_string(kRangeLast)), 0), "SetParamValue");
    }
    Check(statement.Execute(), "Execute");
    TVazRelation* result = catalog->GetRelation(statement.ResultRltnIdx());
    int64_t sum = 0;
    {
      TVazAccessor accessor(result, u"bench");
      if (statement.ResultIndexNo() >= 0)
        accessor.SetAccess(tatIndex, statement.ResultIndexNo(), false);
      std::u16string text;
      for (int16_t r = accessor.First(); r >= 0; r = accessor.Next())
        for (int16_t f = 1; f <= result->ColumnCount(); ++f)
          if (accessor.GetAsString(f, text) >= 0) sum += static_cast<int64_t>(text.size());
    }
    if (whole) whole->Unprepare();
    return sum;
  }

  std::unique_ptr<TVazCatalog> catalog;
  std::map<std::string, std::unique_ptr<TVazStatement>> statements;
};

// ---- SQLite ----------------------------------------------------------------------------------------

// In memory (--sqlite-memory) or in a file with the engine's settings.
bool g_sqlite_memory = false;

struct Sqlite {
  explicit Sqlite(const RowSource& rows) {
    if (g_sqlite_memory) {
      bench_support::CheckSqlite(db, sqlite3_open(":memory:", &db));
      Exec("PRAGMA cache_size = -" + std::to_string(bench_support::EngineDirectory::kCacheSizeKb));
    } else {
      scratch = std::make_unique<bench_support::Scratch>();
      bench_support::CheckSqlite(db, sqlite3_open((scratch->dir + "/peer.db").c_str(), &db));
      bench_support::StrongSettings(db, bench_support::EngineDirectory::kCacheSizeKb);
    }
    Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, GRP INTEGER, VAL INTEGER, AMT INTEGER)");
    Exec("CREATE TABLE D (ID INTEGER PRIMARY KEY, NEV TEXT)");
    Exec("CREATE VIRTUAL TABLE WF USING fts5(TXT)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO T VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (int i = 1; i <= rows.rows; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int(insert, 2, rows.grp[static_cast<size_t>(i - 1)]);
      sqlite3_bind_int(insert, 3, rows.val[static_cast<size_t>(i - 1)]);
      sqlite3_bind_int(insert, 4, rows.amt[static_cast<size_t>(i - 1)]);
      bench_support::CheckSqlite(db, sqlite3_step(insert));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(db, "INSERT INTO D VALUES (?, ?)", -1, &insert, nullptr);
    for (int i = 1; i <= kDetailRows; ++i) {
      const std::string name = "Reszlet " + std::to_string(i);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      bench_support::CheckSqlite(db, sqlite3_step(insert));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(db, "INSERT INTO WF (rowid, TXT) VALUES (?, ?)", -1, &insert, nullptr);
    for (size_t i = 0; i < rows.texts.size(); ++i) {
      sqlite3_bind_int(insert, 1, static_cast<int>(i + 1));
      sqlite3_bind_text(insert, 2, rows.texts[i].c_str(), -1, SQLITE_TRANSIENT);
      bench_support::CheckSqlite(db, sqlite3_step(insert));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
    Exec("CREATE INDEX TVAL ON T (VAL)");
    Exec("CREATE INDEX TGRP ON T (GRP)");
    Exec("ANALYZE");
  }
  ~Sqlite() {
    for (auto& [sql, statement] : statements) sqlite3_finalize(statement);
    sqlite3_close(db);
  }
  void Exec(const std::string& sql) { bench_support::CheckSqlite(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr)); }
  int64_t Run(const Workload& w) {
    sqlite3_stmt* whole = nullptr;
    sqlite3_stmt*& prepared = statements[w.name];
    if (w.whole_statement)
      bench_support::CheckSqlite(db, sqlite3_prepare_v2(db, w.sqlite_sql, -1, &whole, nullptr));
    else if (prepared == nullptr)
      bench_support::CheckSqlite(db, sqlite3_prepare_v2(db, w.sqlite_sql, -1, &prepared, nullptr));
    sqlite3_stmt* statement = w.whole_statement ? whole : prepared;
    if (w.parameterised) {
      sqlite3_bind_int(statement, 1, kRangeFirst);
      sqlite3_bind_int(statement, 2, kRangeLast);
    }
    int64_t sum = 0;
    int rc = 0;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        const unsigned char* text = sqlite3_column_text(statement, c);
        sum += text != nullptr ? static_cast<int64_t>(std::strlen(reinterpret_cast<const char*>(text))) : 0;
      }
    bench_support::CheckSqlite(db, rc);
    if (whole != nullptr)
      sqlite3_finalize(whole);
    else
      sqlite3_reset(statement);
    return sum;
  }
  std::unique_ptr<bench_support::Scratch> scratch;  // the file's directory, if any; outlives db
  sqlite3* db = nullptr;
  std::map<std::string, sqlite3_stmt*> statements;
};

// ---- the runs --------------------------------------------------------------------------------------

struct RunResult {
  std::map<std::string, double> ms;
  std::map<std::string, int64_t> checks;
  double peak_rss_mb = 0;
};

// Runs every workload for one contender at `rows` in this process and
// writes one line per workload ("<name> <ms> <check>") and the peak
// resident size ("peak <MB>") to out.
// With --only=<workload> only that workload runs.
const char* g_only = nullptr;
bool Selected(const Workload& w) { return g_only == nullptr || std::strcmp(w.name, g_only) == 0; }

template <typename Contender>
void RunContender(int rows, std::FILE* out) {
  RowSource source(rows);
  Contender contender(source);
  for (const Workload& w : kWorkloads) {
    if (!Selected(w)) continue;
    const int64_t check = contender.Run(w);
    const double ms = Measure([&] { contender.Run(w); });
    std::fprintf(out, "%s %.6f %lld\n", w.name, ms, static_cast<long long>(check));
    std::fflush(out);
  }
  std::fprintf(out, "peak %.1f\n", PeakRssMb());
}

// The engine's registry lives as long as the run.
struct EngineRun {
  explicit EngineRun(const RowSource& rows) {
    InitRelationList();
    engine = std::make_unique<Engine>(rows);
  }
  ~EngineRun() {
    engine.reset();
    FinalizeRelationList();
  }
  int64_t Run(const Workload& w) { return engine->Run(w); }
  std::unique_ptr<Engine> engine;
};

// One measured run of --profile, a function of its own so that a profiler
// can take it alone (callgrind's --toggle-collect=*ProfiledRun*).
template <typename Contender>
[[gnu::noinline]] int64_t ProfiledRun(Contender& contender, const Workload& w) {
  return contender.Run(w);
}

// How many times --profile runs its workload; 0: for 3 s of processor time.
int g_profile_runs = 0;

// Runs the workload named `name` for 3 s of processor time (or
// g_profile_runs times) in this process, after running the workloads before
// it once, as the measured run does.
template <typename Contender>
void Profile(int rows, const char* name) {
  RowSource source(rows);
  Contender contender(source);
  std::printf("set up: peak %.0f MB\n", PeakRssMb());
  for (const Workload& w : kWorkloads) {
    if (std::strcmp(w.name, name) != 0) {
      contender.Run(w);
      continue;
    }
    double ms = 0;
    int runs = 0;
    for (const double start = ThreadCpuMs(); g_profile_runs > 0 ? runs < g_profile_runs : ms < 3000;
         ms = ThreadCpuMs() - start, ++runs)
      ProfiledRun(contender, w);
    std::printf("%s: %d runs, %.4f ms each, peak %.0f MB\n", w.name, runs, ms / runs, PeakRssMb());
    return;
  }
}

// Runs one contender in a child process and reads what it measured.
RunResult RunInChild(bool engine, int rows) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::FILE* out = fdopen(fds[1], "w");
    if (engine)
      RunContender<EngineRun>(rows, out);
    else
      RunContender<Sqlite>(rows, out);
    std::fclose(out);
    std::_Exit(0);
  }
  close(fds[1]);
  RunResult result;
  std::FILE* in = fdopen(fds[0], "r");
  char name[64];
  double value = 0;
  long long check = 0;
  while (std::fscanf(in, "%63s %lf", name, &value) == 2) {
    if (std::strcmp(name, "peak") == 0) {
      result.peak_rss_mb = value;
    } else if (std::fscanf(in, "%lld", &check) == 1) {
      result.ms[name] = value;
      result.checks[name] = check;
    }
  }
  std::fclose(in);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the %s run at %d rows failed\n", engine ? "engine" : "sqlite", rows);
    std::exit(1);
  }
  return result;
}

// Takes a further round's figures into `best`: the lower time of each
// workload and the higher peak size.
void KeepBest(RunResult& best, const RunResult& round) {
  for (const auto& [name, ms] : round.ms) {
    const auto found = best.ms.find(name);
    if (found == best.ms.end() || ms < found->second) best.ms[name] = ms;
    best.checks[name] = round.checks.at(name);
  }
  best.peak_rss_mb = std::max(best.peak_rss_mb, round.peak_rss_mb);
}

// How many rounds of both contenders the measured run takes (--rounds=N).
int g_rounds = 2;

}  // namespace

int main(int argc, char** argv) {
  int rows = 100000;
  const std::vector<char*> args = bench_support::TakeRowsFlag(argc, argv, rows);
  // --profile=<workload>: only the engine, only that workload, in this
  // process, for a profiler; --profile-sqlite=<workload> the same for SQLite;
  // --runs=N runs it N times instead of for three seconds (steady
  // instruction counts).
  for (char* arg : args) {
    if (std::strncmp(arg, "--runs=", 7) == 0) g_profile_runs = std::atoi(arg + 7);
    if (std::strncmp(arg, "--rounds=", 9) == 0) g_rounds = std::max(1, std::atoi(arg + 9));
    if (std::strcmp(arg, "--sqlite-memory") == 0) g_sqlite_memory = true;
    if (std::strcmp(arg, "--help") == 0) {
      std::printf(
          "usage: sql_vs_sqlite_bench [--rows=N] [--only=WORKLOAD] [--sqlite-memory] [--rounds=N]\n"
          "       [--profile=WORKLOAD | --profile-sqlite=WORKLOAD] [--runs=N]\n"
          "  --rows=N            T's row count (100000); every figure is also taken at N/10\n"
          "  --only=WORKLOAD     run that workload alone\n"
          "  --sqlite-memory     SQLite in memory instead of a WAL file with the engine's cache size\n"
          "  --rounds=N          run both contenders N times (2) and count each one's best\n"
          "  --profile=WORKLOAD  the engine alone, that workload, in this process, for a profiler\n"
          "  --profile-sqlite=WORKLOAD  the same for SQLite\n"
          "  --runs=N            with --profile: N runs instead of three seconds\n");
      return 0;
    }
  }
  for (char* arg : args) {
    if (std::strncmp(arg, "--only=", 7) == 0) g_only = arg + 7;
    if (std::strncmp(arg, "--profile=", 10) == 0) {
      Profile<EngineRun>(rows, arg + 10);
      return 0;
    }
    if (std::strncmp(arg, "--profile-sqlite=", 17) == 0) {
      Profile<Sqlite>(rows, arg + 17);
      return 0;
    }
  }
  if (rows < 10) {
    std::fprintf(stderr, "--rows needs a row count of at least 10\n");
    return 1;
  }
  const int small_rows = rows / 10;
  // Each round runs both contenders at both sizes, one after the other; a
  // workload counts with its best round, so that a stretch of outside load
  // that falls on one contender's process does not decide the ratio.
  RunResult engine_small, engine, sqlite_small, sqlite;
  for (int round = 0; round < g_rounds; ++round) {
    KeepBest(engine_small, RunInChild(true, small_rows));
    KeepBest(sqlite_small, RunInChild(false, small_rows));
    KeepBest(engine, RunInChild(true, rows));
    KeepBest(sqlite, RunInChild(false, rows));
  }

  std::printf("processor ms per run      %9d rows          %9d rows\n", small_rows, rows);
  std::printf("%-12s %10s %10s %7s %10s %10s %7s\n", "workload", "engine", "sqlite", "ratio", "engine", "sqlite",
              "ratio");
  for (const Workload& w : kWorkloads) {
    if (!Selected(w)) continue;
    const double es = engine_small.ms.at(w.name), ss = sqlite_small.ms.at(w.name);
    const double e = engine.ms.at(w.name), s = sqlite.ms.at(w.name);
    std::printf("%-12s %10.4f %10.4f %7.2f %10.4f %10.4f %7.2f\n", w.name, es, ss, ss > 0 ? es / ss : 0.0, e, s,
                s > 0 ? e / s : 0.0);
    if (engine.checks.at(w.name) != sqlite.checks.at(w.name))
      std::printf("  (the results differ: %lld characters against %lld)\n",
                  static_cast<long long>(engine.checks.at(w.name)), static_cast<long long>(sqlite.checks.at(w.name)));
  }
  std::printf("\n");
  for (const Workload& w : kWorkloads) {
    if (!Selected(w)) continue;
    const double s = sqlite.ms.at(w.name);
    std::printf("ratio %s vs %s: %.2f\n", w.name, g_sqlite_memory ? "sqlite_memory" : "sqlite",
                s > 0 ? engine.ms.at(w.name) / s : 0.0);
  }
  for (const Workload& w : kWorkloads) {
    if (!Selected(w)) continue;
    const double es = engine_small.ms.at(w.name);
    std::printf("growth %s: %.2f\n", w.name, es > 0 ? engine.ms.at(w.name) / es : 0.0);
  }
  const char* peer = g_sqlite_memory ? "sqlite_memory" : "sqlite";
  std::printf("peak_rss_mb engine_%d: %.0f\n", rows, engine.peak_rss_mb);
  std::printf("peak_rss_mb %s_%d: %.0f\n", peer, rows, sqlite.peak_rss_mb);
  return 0;
}
