// SQL statements against SQLite over the same rows and indexes: an index
// range scan that hits 1% of the rows of T, a join of T with the 10,000
// rows of D on D's indexed key, and GROUP BY with COUNT and SUM over T.
// Each iteration executes one prepared statement and reads its whole
// result. The summary prints both times per workload and their ratio.
// --rows=N sets the row count of T (100,000 by default).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/sql_statement.h"
#include "engine/storage/base_table.h"
#include "engine/storage/relation_registry.h"

namespace {

using namespace vaz;

int g_rows = 100000;
constexpr int kDetailRows = 10000;

const char* const kRangeSql = "SELECT ID, VAL FROM T WHERE VAL BETWEEN 5000 AND 5999";
const char* const kJoinSql = "SELECT T.ID, D.NEV FROM T INNER JOIN D ON T.GRP = D.ID";
const char* const kGroupSql = "SELECT GRP, COUNT(*), SUM(VAL) FROM T GROUP BY GRP";

std::map<std::string, std::map<std::string, double>> g_times;

template <typename F>
void Timed(benchmark::State& state, const std::string& workload, const std::string& who, F&& work) {
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    work();
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  g_times[workload][who] = runs > 0 ? total / runs : 0;
}

// The same rows for both: T(ID, GRP, VAL) and D(ID, NEV).
struct RowSource {
  RowSource() {
    std::mt19937 rng(7);
    for (int i = 1; i <= g_rows; ++i) {
      grp.push_back(static_cast<int>(rng() % kDetailRows) + 1);
      val.push_back(static_cast<int>(rng() % 100000));
    }
  }
  std::vector<int> grp;
  std::vector<int> val;
};

struct Scratch {
  Scratch() {
    char templ[] = "/tmp/quendaril-sqlbench-XXXXXX";
    dir = mkdtemp(templ);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string dir;
};

struct Engine {
  explicit Engine(const RowSource& rows) : services(kSession) {
    InitRelationList();
    fs.SetBaseDirectory(Utf8ToUtf16(scratch.dir));
    services.SetOSFileSystem(&fs);
    services.SetDataFileSystem(&fs);
    auto* lock_fs = new TvwOSFileSystem();
    lock_fs->SetBaseDirectory(Utf8ToUtf16(scratch.dir));
    services.SetLockFileSystem(lock_fs);
    services.SetDatabaseType(dbtDbDirectory);
    services.SetStationId(4711);
    services.SetStationName(u"4711");
    services.SetPrivateDir(Utf8ToUtf16(scratch.dir));
    GetPageManager().RegisterClient(kSession, kCacheSizeKb);
    MakeTable("T", g_rows, {{u"ID", ctLongInt, 0}, {u"GRP", ctLongInt, 0}, {u"VAL", ctLongInt, 0}},
              {{u"ID", true}, {u"VAL", false}}, [&](TVazBaseTable& t, uint8_t* b, int i) {
                t.SetInt32(b, 1, i, false);
                t.SetInt32(b, 2, rows.grp[static_cast<size_t>(i - 1)], false);
                t.SetInt32(b, 3, rows.val[static_cast<size_t>(i - 1)], false);
              });
    MakeTable("D", kDetailRows, {{u"ID", ctLongInt, 0}, {u"NEV", ctString, 20}}, {{u"ID", true}},
              [&](TVazBaseTable& t, uint8_t* b, int i) {
                t.SetInt32(b, 1, i, false);
                t.SetAnsiString(b, 2, "Reszlet " + std::to_string(i), false);
              });
    catalog = std::make_unique<TVazCatalog>(&services);
    catalog->SetLocation(Utf8ToUtf16(scratch.dir));
    catalog->Open();
  }
  ~Engine() {
    statements.clear();
    catalog->Close();
    catalog.reset();
    services.SetDataFileSystem(nullptr);
    services.SetOSFileSystem(nullptr);
    GetPageManager().UnregisterClient(kSession, kCacheSizeKb);
    FinalizeRelationList();
  }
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
    made.SetCapacity(count);
    made.SetFileName(path);
    for (const Column& c : columns) made.AddColumn(c.name, c.type, c.size, 0, u"", u"");
    made.OpenForTranslate();
    made.SetEncryptionMethod(temNone);
    Check(made.NewFile(&fs, nullptr, nullptr, nullptr), "NewFile");
    for (const Index& i : indexes) Check(made.CreateUserIndex(i.column, i.column, i.unique, count, nullptr), "Index");
    made.WriteIndNames(true);
    std::vector<uint8_t> buffer(static_cast<size_t>(made.RecordSize()), 0);
    for (int i = 1; i <= count; ++i) {
      made.InitRecord(buffer.data(), false);
      fill(made, buffer.data(), i);
      Check(made.AppendRecord(buffer.data(), nullptr), "AppendRecord");
    }
    made.CloseForTranslate();
    made.Close();
  }
  void Check(int32_t r, const char* what) {
    if (r >= 0) return;
    std::fprintf(stderr, "%s: %d %s\n", what, r, Utf16ToUtf8(services.LastErrorMsg()).c_str());
    std::exit(1);
  }
  TVazStatement& Prepared(const char* sql) {
    std::unique_ptr<TVazStatement>& statement = statements[sql];
    if (!statement) {
      statement = std::make_unique<TVazStatement>(catalog.get());
      Check(statement->SetText(Utf8ToUtf16(sql)), "SetText");
      Check(statement->Prepare(), "Prepare");
    }
    return *statement;
  }
  // Executes and reads every field of every result row.
  int64_t Run(const char* sql) {
    TVazStatement& statement = Prepared(sql);
    Check(statement.Execute(), "Execute");
    TVazRelation* result = catalog->GetRelation(statement.ResultRltnIdx());
    TVazAccessor accessor(result, u"bench");
    if (statement.ResultIndexNo() >= 0) accessor.SetAccess(tatIndex, statement.ResultIndexNo(), false);
    int64_t sum = 0;
    std::u16string text;
    for (int16_t r = accessor.First(); r >= 0; r = accessor.Next())
      for (int16_t f = 1; f <= result->ColumnCount(); ++f) sum += accessor.GetAsString(f, text) + text.size();
    return sum;
  }

  static constexpr int16_t kSession = 1;
  static constexpr int32_t kCacheSizeKb = 40960;
  Scratch scratch;
  TVazServices services;
  TvwOSFileSystem fs;
  std::unique_ptr<TVazCatalog> catalog;
  std::map<std::string, std::unique_ptr<TVazStatement>> statements;
};

struct Sqlite {
  explicit Sqlite(const RowSource& rows) {
    sqlite3_open(":memory:", &db);
    Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, GRP INTEGER, VAL INTEGER)");
    Exec("CREATE TABLE D (ID INTEGER PRIMARY KEY, NEV TEXT)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO T VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (int i = 1; i <= g_rows; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int(insert, 2, rows.grp[static_cast<size_t>(i - 1)]);
      sqlite3_bind_int(insert, 3, rows.val[static_cast<size_t>(i - 1)]);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(db, "INSERT INTO D VALUES (?, ?)", -1, &insert, nullptr);
    for (int i = 1; i <= kDetailRows; ++i) {
      const std::string name = "Reszlet " + std::to_string(i);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
    Exec("CREATE INDEX TVAL ON T (VAL)");
  }
  ~Sqlite() {
    for (auto& [sql, statement] : statements) sqlite3_finalize(statement);
    sqlite3_close(db);
  }
  void Exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
  }
  int64_t Run(const char* sql) {
    sqlite3_stmt*& statement = statements[sql];
    if (statement == nullptr) sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    int64_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        const unsigned char* text = sqlite3_column_text(statement, c);
        sum += text != nullptr ? static_cast<int64_t>(std::strlen(reinterpret_cast<const char*>(text))) : 0;
      }
    sqlite3_reset(statement);
    return sum;
  }
  sqlite3* db = nullptr;
  std::map<std::string, sqlite3_stmt*> statements;
};

Engine* g_engine = nullptr;
Sqlite* g_sqlite = nullptr;

void Register(const char* workload, const char* sql) {
  benchmark::RegisterBenchmark((std::string("engine/") + workload).c_str(), [=](benchmark::State& state) {
    Timed(state, workload, "engine", [=] { benchmark::DoNotOptimize(g_engine->Run(sql)); });
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((std::string("sqlite/") + workload).c_str(), [=](benchmark::State& state) {
    Timed(state, workload, "sqlite", [=] { benchmark::DoNotOptimize(g_sqlite->Run(sql)); });
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rows=", 7) == 0)
      g_rows = std::atoi(argv[i] + 7);
    else
      args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  const RowSource rows;
  Engine engine(rows);
  Sqlite sqlite(rows);
  g_engine = &engine;
  g_sqlite = &sqlite;
  Register("range", kRangeSql);
  Register("join", kJoinSql);
  Register("group", kGroupSql);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%d rows      engine ms   sqlite ms   engine/sqlite\n", g_rows);
  for (const char* workload : {"range", "join", "group"}) {
    const double e = g_times[workload]["engine"];
    const double s = g_times[workload]["sqlite"];
    std::printf("%-10s %11.2f %11.2f %15.2f\n", workload, e, s, s > 0 ? e / s : 0.0);
  }
  return 0;
}
