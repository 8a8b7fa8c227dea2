// The bulk recalculation over 10,000 stored calculations of 10 lines each
// (5 material lines, 3 other-cost lines, a percent and an amount income
// line) on 1,000 materials, 200 other-cost and 50 income components: one
// run after 10 % of the material prices changed (changed again before each
// iteration, untimed), and one run with nothing changed. The peer is SQLite
// doing the same work one statement per row (key lookups of the masters,
// line, calculation and product updates) with synchronous=OFF, on the same
// arithmetic. The summary prints both times and their ratio.
// --rows=N sets the number of calculations (10,000 by default).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/calc/calculation_rules.h"
#include "app/data/app_locale.h"
#include "app/data/data_directory.h"
#include "app/data/data_module.h"
#include "app/windows/stored/bulk_recalc.h"
#include "bench/support/sqlite_comparison.h"
#include "engine/components/engine_interface.h"
#include "platform/ui/application.h"

namespace {

using app::TVazTable;
using bench_support::CheckSqlite;

int g_calculations = 10000;
constexpr int kMaterials = 1000;
constexpr int kOtherCosts = 200;
constexpr int kIncome = 50;
constexpr const char* kToday = "2026.01.02";

std::map<std::string, std::map<std::string, double>> g_times;
// The OANYAGALK change sum of the last run with changed prices, per peer:
// both must agree.
std::map<std::string, double> g_material_change;

std::string Numbered(const char* prefix, int i) {
  std::string key(prefix);
  return key.append(std::to_string(100000 + i));
}
std::string Material(int i) { return Numbered("A", i); }
std::string OtherCost(int i) { return Numbered("E", i); }
std::string Income(int i) { return Numbered("J", i); }
std::string Product(int i) { return Numbered("T", i); }

double MaterialPrice(int i) { return 10 + i % 37; }
double OtherCostPrice(int i) { return 5 + i % 11; }
// Even income components are percentages, odd ones amounts.
bool PercentIncome(int i) { return i % 2 == 0; }
int IncomePercent(int i) { return 5 + i % 20; }
double IncomeAmount(int i) { return 100 + i; }
// The 10 % of the materials whose price changes, at the change of a run.
bool ChangedMaterial(int i) { return i % 10 == 3; }
double ChangedPrice(int i, int run) { return MaterialPrice(i) + 1 + run % 5; }

// Line j of calculation c.
int MaterialOf(int c, int j) { return (c * 7 + j * 131) % kMaterials; }
int OtherCostOf(int c, int j) { return (c * 3 + j * 17) % kOtherCosts; }
int PercentIncomeOf(int c) { return (c % (kIncome / 2)) * 2; }
int AmountIncomeOf(int c) { return (c % (kIncome / 2)) * 2 + 1; }
double Quantity(int c, int j) { return 1 + (c + j) % 4 * 0.5; }

// Times the work of each iteration, the set-up of the iteration excluded.
template <typename Setup, typename Work>
void Timed(benchmark::State& state, const std::string& workload, const std::string& who, Setup&& setup, Work&& work) {
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    setup(runs);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    work();
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  g_times[workload][who] = runs > 0 ? total / runs : 0;
}

// ---- the program's tables -------------------------------------------------------------------

struct Engine {
  Engine() {
    app::CreateDataDirectory(scratch.dir);
    module = std::make_unique<app::TDataModule2>();
    app::DataModule2 = module.get();
    module->VazDatabase1->SetLocation(scratch.dir);
    module->OpenAll();
    Fill();
  }
  ~Engine() {
    module->CloseAll();
    app::DataModule2 = nullptr;
  }

  // Appends rows on a cursor of its own.
  template <typename Row>
  void Append(const char* table_name, int count, Row&& row) {
    TVazTable t;
    t.SetDatabaseName("VazDatabase1");
    t.SetTableName(table_name);
    t.Open();
    for (int i = 0; i < count; ++i) {
      t.Append();
      row(t, i);
      t.Post();
    }
    t.Close();
  }
  static void Set(TVazTable& t, const char* field, const std::string& text) { t.FieldByName(field)->SetAsString(text); }
  static void Set(TVazTable& t, const char* field, double value) { t.FieldByName(field)->SetAsFloat(value); }

  void Fill() {
    Append("Anyag_Alk", kMaterials, [](TVazTable& t, int i) {
      Set(t, "CIKKSZ", Material(i));
      Set(t, "MEGNEV", "Anyag " + std::to_string(i));
      Set(t, "MEEGYS", std::string("kg"));
      Set(t, "EGYSAR", MaterialPrice(i));
    });
    Append("E_Onkolts", kOtherCosts, [](TVazTable& t, int i) {
      Set(t, "AZON", OtherCost(i));
      Set(t, "MEGNEV", "Költség " + std::to_string(i));
      Set(t, "MEEGYS", std::string("óra"));
      Set(t, "EGYSAR", OtherCostPrice(i));
    });
    Append("Jov_ossz", kIncome, [](TVazTable& t, int i) {
      Set(t, "AZON", Income(i));
      Set(t, "MEGNEV", "Jövedelem " + std::to_string(i));
      Set(t, "MEEGYS", std::string(PercentIncome(i) ? "" : "db"));
      t.FieldByName("X_MEEGYS")->SetAsBoolean(!PercentIncome(i));
      t.FieldByName("X_ONKSZAZ")->SetAsBoolean(PercentIncome(i));
      Set(t, "OSSZEG", PercentIncome(i) ? 0.0 : IncomeAmount(i));
      t.FieldByName("ONKSZAZ")->SetAsInteger(PercentIncome(i) ? IncomePercent(i) : 0);
    });
    Append("T_Termek", g_calculations, [](TVazTable& t, int c) {
      Set(t, "CIKKSZ", Product(c));
      Set(t, "MEGNEV", "Termék " + std::to_string(c));
      Set(t, "MEEGYS", std::string("db"));
    });
    Append("Kalk", g_calculations, [](TVazTable& t, int c) {
      Set(t, "TCIKKSZ", Product(c));
      Set(t, "TMEGNEV", "Termék " + std::to_string(c));
      Set(t, "TMEEGYS", std::string("db"));
      Set(t, "KALKDAT", std::string("2020.01.01"));
    });
    Append("Kalk_Anyag_alk", g_calculations * 5, [](TVazTable& t, int n) {
      const int c = n / 5;
      const int m = MaterialOf(c, n % 5);
      Set(t, "T_CIKKSZ", Product(c));
      Set(t, "K_CIKKSZ", Material(m));
      Set(t, "K_EGYSAR", MaterialPrice(m));
      Set(t, "K_FH_MENNY", Quantity(c, n % 5));
      Set(t, "K_FH_ERT", app::BulkLineValue(Quantity(c, n % 5), MaterialPrice(m)));
    });
    Append("Kalk_E_Onk", g_calculations * 3, [](TVazTable& t, int n) {
      const int c = n / 3;
      const int e = OtherCostOf(c, n % 3);
      Set(t, "T_CIKKSZ", Product(c));
      Set(t, "K_AZON", OtherCost(e));
      Set(t, "K_EGYSAR", OtherCostPrice(e));
      Set(t, "K_FH_MENNY", Quantity(c, n % 3));
      Set(t, "K_FH_ERT", app::BulkLineValue(Quantity(c, n % 3), OtherCostPrice(e)));
    });
    Append("Kalk_Jov_ossz", g_calculations * 2, [](TVazTable& t, int n) {
      const int c = n / 2;
      const bool percent = n % 2 == 0;
      const int j = percent ? PercentIncomeOf(c) : AmountIncomeOf(c);
      Set(t, "T_CIKKSZ", Product(c));
      Set(t, "K_AZON", Income(j));
      Set(t, "K_MEEGYS", std::string(percent ? "" : "db"));
      Set(t, "K_EGYSOSSZ", percent ? 0.0 : IncomeAmount(j));
      Set(t, "K_ONKSZAZ", percent ? std::to_string(IncomePercent(j)) : std::string());
      Set(t, "K_FH_OSSZ", percent ? 0.0 : 2 * IncomeAmount(j));
    });
    for (TVazTable* t : module->TablesInOpeningOrder()) t->Refresh();
    // The first run brings every stored total into line.
    Recalculate();
  }

  void ChangePrices(int run) {
    TVazTable& m = *module->tbl_Anyag_Alk;
    m.SetIndexName("CIKKSZ");
    for (int i = 0; i < kMaterials; ++i) {
      if (!ChangedMaterial(i)) continue;
      m.FindKey({Material(i)});
      m.Edit();
      m.FieldByName("EGYSAR")->SetAsFloat(ChangedPrice(i, run));
      m.Post();
    }
  }
  void Recalculate() {
    app::TBulkRecalculation recalc([] { return std::u16string(u"2026.01.02"); });
    recalc.Run();
    written = recalc.Progress().Sums;
  }

  bench_support::Scratch scratch;
  std::unique_ptr<app::TDataModule2> module;
  std::array<double, 5> written{};
};

// ---- SQLite ---------------------------------------------------------------------------------

struct Statement {
  Statement(sqlite3* db, const char* sql) : db_(db) { CheckSqlite(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr)); }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& Text(int i, const std::string& text) {
    sqlite3_bind_text(stmt, i, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Real(int i, double value) {
    sqlite3_bind_double(stmt, i, value);
    return *this;
  }
  Statement& Int(int i, sqlite3_int64 value) {
    sqlite3_bind_int64(stmt, i, value);
    return *this;
  }
  bool Step() {
    const int rc = sqlite3_step(stmt);
    CheckSqlite(db_, rc);
    return rc == SQLITE_ROW;
  }
  void Run() {
    Step();
    Reset();
  }
  void Reset() { sqlite3_reset(stmt); }
  double RealAt(int i) const { return sqlite3_column_double(stmt, i); }
  sqlite3_int64 IntAt(int i) const { return sqlite3_column_int64(stmt, i); }
  std::string TextAt(int i) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    return text ? std::string(text) : std::string();
  }
  sqlite3_stmt* stmt = nullptr;

 private:
  sqlite3* db_;
};

struct Sqlite {
  Sqlite() {
    CheckSqlite(db, sqlite3_open((scratch.dir + "/recalc.db").c_str(), &db));
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE anyag(cikksz TEXT PRIMARY KEY, meegys TEXT, egysar REAL)");
    Exec("CREATE TABLE eonk(azon TEXT PRIMARY KEY, meegys TEXT, egysar REAL)");
    Exec("CREATE TABLE jov(azon TEXT PRIMARY KEY, meegys TEXT, osszeg REAL, onkszaz INTEGER)");
    Exec("CREATE TABLE termek(cikksz TEXT PRIMARY KEY, kalkdat TEXT, ara REAL, arb REAL, arc REAL)");
    Exec("CREATE TABLE kalk(tcikksz TEXT PRIMARY KEY, kalkdat TEXT, oanyagalk REAL, oegyebk REAL, osszkolts REAL,"
         " ojovossz REAL, ara REAL, arb REAL, arc REAL)");
    Exec("CREATE TABLE kanyag(t_cikksz TEXT, k_cikksz TEXT, k_meegys TEXT, k_egysar REAL, k_fh_menny REAL,"
         " k_fh_ert REAL)");
    Exec("CREATE INDEX kanyag_t ON kanyag(t_cikksz)");
    Exec("CREATE TABLE keonk(t_cikksz TEXT, k_azon TEXT, k_meegys TEXT, k_egysar REAL, k_fh_menny REAL, k_fh_ert REAL)");
    Exec("CREATE INDEX keonk_t ON keonk(t_cikksz)");
    Exec("CREATE TABLE kjov(t_cikksz TEXT, k_azon TEXT, k_meegys TEXT, k_egysosszeg REAL, k_onkszaz TEXT,"
         " k_fh_ossz REAL)");
    Exec("CREATE INDEX kjov_t ON kjov(t_cikksz)");
    Fill();
  }
  ~Sqlite() { sqlite3_close(db); }

  void Exec(const char* sql) { CheckSqlite(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

  void Fill() {
    Exec("BEGIN");
    {
      Statement m(db, "INSERT INTO anyag VALUES(?, 'kg', ?)");
      for (int i = 0; i < kMaterials; ++i) m.Text(1, Material(i)).Real(2, MaterialPrice(i)).Run();
      Statement e(db, "INSERT INTO eonk VALUES(?, 'óra', ?)");
      for (int i = 0; i < kOtherCosts; ++i) e.Text(1, OtherCost(i)).Real(2, OtherCostPrice(i)).Run();
      Statement j(db, "INSERT INTO jov VALUES(?, ?, ?, ?)");
      for (int i = 0; i < kIncome; ++i) {
        j.Text(1, Income(i)).Text(2, PercentIncome(i) ? "" : "db");
        j.Real(3, PercentIncome(i) ? 0.0 : IncomeAmount(i)).Int(4, PercentIncome(i) ? IncomePercent(i) : 0).Run();
      }
      Statement t(db, "INSERT INTO termek VALUES(?, '', 0, 0, 0)");
      Statement k(db, "INSERT INTO kalk VALUES(?, '2020.01.01', 0, 0, 0, 0, 0, 0, 0)");
      Statement ka(db, "INSERT INTO kanyag VALUES(?, ?, 'kg', ?, ?, ?)");
      Statement ke(db, "INSERT INTO keonk VALUES(?, ?, 'óra', ?, ?, ?)");
      Statement kj(db, "INSERT INTO kjov VALUES(?, ?, ?, ?, ?, ?)");
      for (int c = 0; c < g_calculations; ++c) {
        t.Text(1, Product(c)).Run();
        k.Text(1, Product(c)).Run();
        for (int l = 0; l < 5; ++l) {
          const int m2 = MaterialOf(c, l);
          ka.Text(1, Product(c)).Text(2, Material(m2)).Real(3, MaterialPrice(m2)).Real(4, Quantity(c, l));
          ka.Real(5, app::BulkLineValue(Quantity(c, l), MaterialPrice(m2))).Run();
        }
        for (int l = 0; l < 3; ++l) {
          const int e2 = OtherCostOf(c, l);
          ke.Text(1, Product(c)).Text(2, OtherCost(e2)).Real(3, OtherCostPrice(e2)).Real(4, Quantity(c, l));
          ke.Real(5, app::BulkLineValue(Quantity(c, l), OtherCostPrice(e2))).Run();
        }
        const int p = PercentIncomeOf(c);
        kj.Text(1, Product(c)).Text(2, Income(p)).Text(3, "").Real(4, 0).Text(5, std::to_string(IncomePercent(p)));
        kj.Real(6, 0).Run();
        const int a = AmountIncomeOf(c);
        kj.Text(1, Product(c)).Text(2, Income(a)).Text(3, "db").Real(4, IncomeAmount(a)).Text(5, "");
        kj.Real(6, 2 * IncomeAmount(a)).Run();
      }
    }
    Exec("COMMIT");
    Recalculate();
  }

  void ChangePrices(int run) {
    Statement update(db, "UPDATE anyag SET egysar = ? WHERE cikksz = ?");
    for (int i = 0; i < kMaterials; ++i)
      if (ChangedMaterial(i)) update.Real(1, ChangedPrice(i, run)).Text(2, Material(i)).Run();
  }

  // The cost lines of one kind of one calculation, brought up to date; their
  // total.
  double CostLines(Statement& lines, Statement& master, Statement& update, const std::string& number) {
    double total = 0;
    lines.Text(1, number);
    while (lines.Step()) {
      const sqlite3_int64 rowid = lines.IntAt(0);
      double value = lines.RealAt(4);
      master.Text(1, lines.TextAt(1));
      if (master.Step()) {
        const double price = master.RealAt(1);
        if (price != lines.RealAt(2)) {
          value = app::BulkLineValue(lines.RealAt(3), price);
          update.Text(1, master.TextAt(0)).Real(2, price).Real(3, value).Int(4, rowid).Run();
        }
      }
      master.Reset();
      total = app::AddToDoubleTotal(total, value);
    }
    lines.Reset();
    return total;
  }

  void Recalculate() {
    Statement calculations(db,
                           "SELECT tcikksz, oanyagalk, oegyebk, osszkolts, ojovossz, ara, arb, arc FROM kalk"
                           " ORDER BY tcikksz");
    Statement materials(db, "SELECT rowid, k_cikksz, k_egysar, k_fh_menny, k_fh_ert FROM kanyag WHERE t_cikksz = ?");
    Statement material(db, "SELECT meegys, egysar FROM anyag WHERE cikksz = ?");
    Statement material_update(db, "UPDATE kanyag SET k_meegys = ?, k_egysar = ?, k_fh_ert = ? WHERE rowid = ?");
    Statement costs(db, "SELECT rowid, k_azon, k_egysar, k_fh_menny, k_fh_ert FROM keonk WHERE t_cikksz = ?");
    Statement cost(db, "SELECT meegys, egysar FROM eonk WHERE azon = ?");
    Statement cost_update(db, "UPDATE keonk SET k_meegys = ?, k_egysar = ?, k_fh_ert = ? WHERE rowid = ?");
    Statement incomes(db, "SELECT rowid, k_azon, k_egysosszeg, k_onkszaz, k_fh_ossz FROM kjov WHERE t_cikksz = ?");
    Statement income(db, "SELECT meegys, osszeg, onkszaz FROM jov WHERE azon = ?");
    Statement percent_update(db,
                             "UPDATE kjov SET k_meegys = '', k_egysosszeg = 0, k_onkszaz = ?, k_fh_ossz = 0"
                             " WHERE rowid = ?");
    Statement amount_update(db,
                            "UPDATE kjov SET k_meegys = ?, k_egysosszeg = ?, k_onkszaz = '', k_fh_ossz = ?"
                            " WHERE rowid = ?");
    Statement calculation_update(db,
                                 "UPDATE kalk SET oanyagalk = ?, oegyebk = ?, osszkolts = ?, ojovossz = ?, ara = ?,"
                                 " kalkdat = ? WHERE tcikksz = ?");
    Statement product(db, "SELECT cikksz FROM termek WHERE cikksz = ?");
    Statement product_update(db, "UPDATE termek SET kalkdat = ?, ara = ?, arb = ?, arc = ? WHERE cikksz = ?");
    sums = {};
    while (calculations.Step()) {
      const std::string number = calculations.TextAt(0);
      const std::array<double, 5> old = {calculations.RealAt(1), calculations.RealAt(2), calculations.RealAt(3),
                                         calculations.RealAt(4), calculations.RealAt(5)};
      app::TCalculationTotals totals;
      totals.A = CostLines(materials, material, material_update, number);
      totals.E = CostLines(costs, cost, cost_update, number);
      totals.S = app::AddToDoubleTotal(totals.A, totals.E);
      incomes.Text(1, number);
      while (incomes.Step()) {
        const sqlite3_int64 rowid = incomes.IntAt(0);
        app::TIncomeLineRow row{std::u16string(), incomes.RealAt(4)};
        std::string percent = incomes.TextAt(3);
        income.Text(1, incomes.TextAt(1));
        if (income.Step()) {
          if (!percent.empty()) {
            percent = std::to_string(income.IntAt(2));
            percent_update.Text(1, percent).Int(2, rowid).Run();
            row.K_FH_OSSZ = 0;
          } else if (const std::optional<double> value =
                         app::BulkIncomeAmount(income.RealAt(1), incomes.RealAt(4), incomes.RealAt(2));
                     value && income.RealAt(1) != incomes.RealAt(2)) {
            amount_update.Text(1, income.TextAt(0)).Real(2, income.RealAt(1)).Real(3, *value).Int(4, rowid).Run();
            row.K_FH_OSSZ = *value;
          }
        }
        income.Reset();
        row.K_ONKSZAZ = std::u16string(percent.begin(), percent.end());
        app::AddIncomeLine(totals.S, totals.J, row);
      }
      incomes.Reset();
      const app::TStoredTotals now = app::StoredTotalsOf(totals);
      const std::array<double, 5> values = {now.OANYAGALK, now.OEGYEBK, now.OSSZKOLTS, now.OJOVOSSZ, now.ARA};
      if (values != old) {
        product.Text(1, number);
        if (product.Step()) {
          product_update.Text(1, kToday).Real(2, now.ARA).Real(3, calculations.RealAt(6));
          product_update.Real(4, calculations.RealAt(7)).Text(5, number).Run();
        }
        product.Reset();
        calculation_update.Real(1, now.OANYAGALK).Real(2, now.OEGYEBK).Real(3, now.OSSZKOLTS);
        calculation_update.Real(4, now.OJOVOSSZ).Real(5, now.ARA).Text(6, kToday).Text(7, number).Run();
      }
      for (size_t i = 0; i < 5; ++i) sums[i] = app::AddChange(sums[i], old[i], values[i]);
    }
    calculations.Reset();
  }

  bench_support::Scratch scratch;
  sqlite3* db = nullptr;
  std::array<double, 5> sums{};
};

Engine* g_engine = nullptr;
Sqlite* g_sqlite = nullptr;

void EngineChanged(benchmark::State& state) {
  Timed(state, "10% changed", "engine", [](int run) { g_engine->ChangePrices(run); }, [] {
    g_engine->Recalculate();
    g_material_change["engine"] = g_engine->written[0];
  });
}
void SqliteChanged(benchmark::State& state) {
  Timed(state, "10% changed", "sqlite", [](int run) { g_sqlite->ChangePrices(run); }, [] {
    g_sqlite->Recalculate();
    g_material_change["sqlite"] = g_sqlite->sums[0];
  });
}
void EngineUnchanged(benchmark::State& state) {
  Timed(state, "unchanged", "engine", [](int) {}, [] { g_engine->Recalculate(); });
}
void SqliteUnchanged(benchmark::State& state) {
  Timed(state, "unchanged", "sqlite", [](int) {}, [] { g_sqlite->Recalculate(); });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = bench_support::TakeRowsFlag(argc, argv, g_calculations);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  app::InstallAppLocale();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qt_argc = 1;
  plat::ui::Application->Initialize(qt_argc, argv);
  vaz::components::VazInterfaceInitialize();
  {
    Engine engine;
    Sqlite sqlite;
    g_engine = &engine;
    g_sqlite = &sqlite;
    benchmark::RegisterBenchmark("recalc/10%_changed/engine", EngineChanged)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("recalc/10%_changed/sqlite", SqliteChanged)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("recalc/unchanged/engine", EngineUnchanged)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("recalc/unchanged/sqlite", SqliteUnchanged)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%d calculations  engine ms   sqlite ms   engine/sqlite\n", g_calculations);
    for (const char* workload : {"10% changed", "unchanged"}) {
      const double e = g_times[workload]["engine"];
      const double s = g_times[workload]["sqlite"];
      std::printf("%-16s %11.1f %11.1f %15.2f\n", workload, e, s, s > 0 ? e / s : 0.0);
    }
    std::printf("material cost change of the last changed run: engine %.2f, sqlite %.2f\n",
                g_material_change["engine"], g_material_change["sqlite"]);
  }
  vaz::components::VazInterfaceFinalize();
  plat::ui::Application->Finalize();
  return 0;
}
