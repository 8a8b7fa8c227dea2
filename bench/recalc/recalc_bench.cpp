// The bulk recalculation of the stored calculations at the size of a real
// business: 10,000 calculations (and 100,000 for the growth), one product
// each, on 1,000 materials, 300 other-cost and 100 income components, each
// calculation with 5 material lines, 2 other-cost lines and 2 income lines
// (a percentage and an amount). The rows are filled through the engine
// cursors inside transactions of the session. Timed: the application's own
// bulk recalculation (the code behind its window) once after 10 % of the
// material prices changed (changed again before each run, untimed) and once
// with nothing changed; and the stored-calculation window's table component
// moved from each calculation to the next over all of them, its three line
// components following. The same recalculation is also run as the user runs
// it, at 10,000 calculations and below: every window of the program made as
// at start-up, the main window shown, "Újra kalkulálás" opening the bulk
// recalculation window over them and "Végrehajt" pressed in it, offscreen;
// its time is set against the engine's run of the same work. At 10,000
// calculations also the two windows that read every calculation: the
// calculation summary's "Adatgyűjtés" and the full calculation list from
// its menu command until its preview has painted the first page. The peer
// is SQLite in WAL mode with synchronous=OFF, the engine's cache size, its
// statements prepared once outside the timing and each run in one
// transaction, doing the same look-ups and writes on the same arithmetic:
// like the program it writes only price 1 anew and copies the stored
// prices 2 and 3 into the product, deriving nothing from the rule texts.
//
// Without --rows=N the bench runs 10,000 and 100,000 calculations, each in a
// process of its own, and prints each figure on a line of its own:
// "ms ...", "us_per_move ...", "ratio ... vs sqlite: ...", "peak_rss_mb ...",
// "ratio bulk recalculation window 10000 vs engine: <window time / engine
// time>", "ms summary window 10000: <n>", "ms list window 10000: <n>" and
// "growth ...: <time at 100,000 / time at 10,000>".
//
// For profiling one size again and again: --data=DIR keeps the engine's
// tables of a --rows run in DIR (filled there when DIR holds none yet, else
// opened as they are and brought into line by the first run), and
// --engine-only leaves SQLite out.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/calc/calculation_rules.h"
#include "app/data/app_locale.h"
#include "app/data/data_directory.h"
#include "app/data/data_module.h"
#include "app/program/program_windows.h"
#include "app/windows/main/main_form.h"
#include "app/windows/statistics/statistics_windows.h"
#include "app/windows/statistics/summary_form.h"
#include "app/windows/stored/bulk_form.h"
#include "app/windows/stored/bulk_recalc.h"
#include "app/windows/stored/stored_windows.h"
#include "bench/support/sqlite_comparison.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/table_handles.h"
#include "engine/components/engine_interface.h"
#include "engine/components/table_operations.h"
#include "engine/foundation/utf_text.h"
#include "platform/report/qt/preview_window.h"
#include "platform/ui/application.h"
#include "platform/ui/test_hooks.h"

namespace {

using app::TVazTable;
using bench_support::CheckSqlite;

int g_calculations = 10000;
// --data=DIR: the engine's tables kept there between runs (empty: a scratch
// directory of the run's own).
std::string g_data_dir;
bool g_engine_only = false;
constexpr int kMaterials = 1000;
constexpr int kOtherCosts = 300;
constexpr int kIncome = 100;
constexpr int kCacheSizeKb = 40960;
constexpr int kRuns = 3;
constexpr const char* kToday = "2026.01.02";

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

constexpr int kMaterialLines = 5;
constexpr int kOtherCostLines = 2;

// Line j of calculation c.
int MaterialOf(int c, int j) { return (c * 7 + j * 131) % kMaterials; }
int OtherCostOf(int c, int j) { return (c * 3 + j * 17) % kOtherCosts; }
int PercentIncomeOf(int c) { return (c % (kIncome / 2)) * 2; }
int AmountIncomeOf(int c) { return (c % (kIncome / 2)) * 2 + 1; }
double Quantity(int c, int j) { return 1 + (c + j) % 4 * 0.5; }

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The processor time of this process (user and system), in ms: on a
// loaded machine it swings far less than the wall time.
double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0) +
         (static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0);
}

// The mean time of kRuns runs of work, each after an untimed setup(run);
// cpu_ms, when given, gets their mean processor time.
template <typename Setup, typename Work>
double Timed(Setup&& setup, Work&& work, double* cpu_ms = nullptr) {
  double total = 0;
  double cpu = 0;
  for (int run = 0; run < kRuns; ++run) {
    setup(run);
    const double cpu_start = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    work();
    total += Ms(start);
    cpu += CpuMs() - cpu_start;
  }
  if (cpu_ms != nullptr) *cpu_ms = cpu / kRuns;
  return total / kRuns;
}

// ---- the program's tables -------------------------------------------------------------------

// The largest size the window is run at.
constexpr int kWindowCalculations = 10000;

struct Engine {
  Engine() {
    const std::string dir = Dir();
    // A directory filled by an earlier run keeps this mark.
    const std::filesystem::path filled = std::filesystem::path(dir) / "recalc-bench-filled";
    const bool kept = !g_data_dir.empty() && std::filesystem::exists(filled);
    if (!kept) app::CreateDataDirectory(dir);
    module = std::make_unique<app::TDataModule2>();
    app::DataModule2 = module.get();
    module->VazDatabase1->SetLocation(dir);
    module->OpenAll();
    if (kept) {
      Recalculate();
      return;
    }
    Fill();
    if (!g_data_dir.empty()) std::ofstream(filled) << g_calculations << "\n";
  }
  ~Engine() { Release(); }
  // Closes the tables, for the program's own data module to open them.
  void Release() {
    if (module == nullptr) return;
    module->CloseAll();
    module.reset();
    app::DataModule2 = nullptr;
  }
  std::string Dir() const { return g_data_dir.empty() ? scratch.dir : g_data_dir; }

  // Appends rows through the cursor of a table component of its own, in
  // transactions of the session of some thousand rows each.
  template <typename Row>
  void Append(const char* table_name, int count, Row&& row) {
    TVazTable t;
    t.SetDatabaseName("VazDatabase1");
    t.SetTableName(table_name);
    t.Open();
    const int16_t h = t.Handle();
    cursor = vaz::GetTableCursor(h);
    app::TDataModule2& dm = *module;
    dm.VazDatabase1->StartTransaction();
    for (int i = 0; i < count; ++i) {
      if (vaz::components::VazTableAppend(h) != 0) Fail(table_name);
      row(i);
      if (vaz::components::VazTableAppendConfirm(h) != 0) Fail(table_name);
      if (i % 5000 == 4999) {
        dm.VazDatabase1->Commit();
        dm.VazDatabase1->StartTransaction();
      }
    }
    dm.VazDatabase1->Commit();
    cursor = nullptr;
    t.Close();
  }
  static void Fail(const char* what) {
    std::fprintf(stderr, "append to %s failed\n", what);
    std::exit(1);
  }
  void Set(const char16_t* field, const std::string& text) {
    cursor->SetFieldAsStringW(nullptr, field, vaz::Utf8ToUtf16(text));
  }
  void Set(const char16_t* field, double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    Set(field, std::string(text));
  }

  // Appends a few rows through a table component of its own.
  template <typename Row>
  static void AppendRows(const char* table_name, int count, Row&& row) {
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
  static void Put(TVazTable& t, const char* field, const std::string& text) { t.FieldByName(field)->SetAsString(text); }
  static void Put(TVazTable& t, const char* field, double value) { t.FieldByName(field)->SetAsFloat(value); }

  void Fill() {
    AppendRows("Anyag_Alk", kMaterials, [](TVazTable& t, int i) {
      Put(t, "CIKKSZ", Material(i));
      Put(t, "MEGNEV", "Anyag " + std::to_string(i));
      Put(t, "MEEGYS", std::string("kg"));
      Put(t, "EGYSAR", MaterialPrice(i));
    });
    AppendRows("E_Onkolts", kOtherCosts, [](TVazTable& t, int i) {
      Put(t, "AZON", OtherCost(i));
      Put(t, "MEGNEV", "Költség " + std::to_string(i));
      Put(t, "MEEGYS", std::string("óra"));
      Put(t, "EGYSAR", OtherCostPrice(i));
    });
    AppendRows("Jov_ossz", kIncome, [](TVazTable& t, int i) {
      Put(t, "AZON", Income(i));
      Put(t, "MEGNEV", "Jövedelem " + std::to_string(i));
      Put(t, "MEEGYS", std::string(PercentIncome(i) ? "" : "db"));
      t.FieldByName("X_MEEGYS")->SetAsBoolean(!PercentIncome(i));
      t.FieldByName("X_ONKSZAZ")->SetAsBoolean(PercentIncome(i));
      Put(t, "OSSZEG", PercentIncome(i) ? 0.0 : IncomeAmount(i));
      t.FieldByName("ONKSZAZ")->SetAsInteger(PercentIncome(i) ? IncomePercent(i) : 0);
    });
    Append("T_Termek", g_calculations, [this](int c) {
      Set(u"CIKKSZ", Product(c));
      Set(u"MEGNEV", "Termék " + std::to_string(c));
      Set(u"MEEGYS", std::string("db"));
    });
    Append("Kalk", g_calculations, [this](int c) {
      Set(u"TCIKKSZ", Product(c));
      Set(u"TMEGNEV", "Termék " + std::to_string(c));
      Set(u"TTIP", "Típus " + std::to_string(c % 20));
      Set(u"TMEEGYS", std::string("db"));
      Set(u"KALKDAT", std::string("2020.01.01"));
      Set(u"ARBLEIR", std::string("+ 10%"));
      Set(u"ARCLEIR", std::string("- 500"));
    });
    Append("Kalk_Anyag_alk", g_calculations * kMaterialLines, [this](int n) {
      const int c = n / kMaterialLines;
      const int m = MaterialOf(c, n % kMaterialLines);
      Set(u"T_CIKKSZ", Product(c));
      Set(u"K_CIKKSZ", Material(m));
      Set(u"K_EGYSAR", MaterialPrice(m));
      Set(u"K_FH_MENNY", Quantity(c, n % kMaterialLines));
      Set(u"K_FH_ERT", app::BulkLineValue(Quantity(c, n % kMaterialLines), MaterialPrice(m)));
    });
    Append("Kalk_E_Onk", g_calculations * kOtherCostLines, [this](int n) {
      const int c = n / kOtherCostLines;
      const int e = OtherCostOf(c, n % kOtherCostLines);
      Set(u"T_CIKKSZ", Product(c));
      Set(u"K_AZON", OtherCost(e));
      Set(u"K_EGYSAR", OtherCostPrice(e));
      Set(u"K_FH_MENNY", Quantity(c, n % kOtherCostLines));
      Set(u"K_FH_ERT", app::BulkLineValue(Quantity(c, n % kOtherCostLines), OtherCostPrice(e)));
    });
    Append("Kalk_Jov_ossz", g_calculations * 2, [this](int n) {
      const int c = n / 2;
      const bool percent = n % 2 == 0;
      const int j = percent ? PercentIncomeOf(c) : AmountIncomeOf(c);
      Set(u"T_CIKKSZ", Product(c));
      Set(u"K_AZON", Income(j));
      Set(u"K_MEEGYS", std::string(percent ? "" : "db"));
      Set(u"K_EGYSOSSZ", percent ? 0.0 : IncomeAmount(j));
      if (percent) Set(u"K_ONKSZAZ", std::to_string(IncomePercent(j)));
      Set(u"K_FH_OSSZ", percent ? 0.0 : 2 * IncomeAmount(j));
    });
    for (TVazTable* t : module->TablesInOpeningOrder()) t->Refresh();
    // The first run brings every stored total into line.
    Recalculate();
  }

  // The stored-calculation window's table moved from each calculation to
  // the next, its line tables following: the mean microseconds of a move.
  double MoveOverAll() {
    TVazTable& calculations = *module->tbl_Kalk;
    calculations.First();
    int moves = 0;
    const auto start = std::chrono::steady_clock::now();
    for (calculations.Next(); !calculations.Eof(); calculations.Next()) ++moves;
    return moves > 0 ? Ms(start) * 1000 / moves : 0;
  }

  void ChangePrices(int run) { ChangePrices(*module, run); }
  static void ChangePrices(app::TDataModule2& dm, int run) {
    TVazTable& m = *dm.tbl_Anyag_Alk;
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
  vaz::TVazCursor* cursor = nullptr;
  std::array<double, 5> written{};
};

// ---- the window ---------------------------------------------------------------------------

struct WindowFigures {
  double Ms = 0;
  double CpuMs = 0;
  // An engine run after the window's found nothing left to change.
  bool Settled = false;
};

// The window's runs on the engine's tables (released by the engine), each
// after 10 % of the material prices changed once more (untimed): the
// program's windows made as at start-up, the main window shown, the menu
// command opening the bulk recalculation window, "Végrehajt" pressed.
WindowFigures RunWindow(Engine& engine) {
  WindowFigures f;
  engine.Release();
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(engine.Dir());
  {
    plat::ui::TScriptedMessages messages;
    plat::ui::TModalScripts modal;
    app::TProgramWindows windows;
    app::Form1->Show();
    app::TForm34& form = *app::Form34;
    modal.When(form, [&](plat::ui::TForm&) {
      f.Ms = Timed(
          [&](int run) {
            Engine::ChangePrices(*app::DataModule2, kRuns + run);
            plat::ui::user::Click(*form.BitBtn3);
          },
          [&] { plat::ui::user::Click(*form.BitBtn2); }, &f.CpuMs);
      app::TBulkRecalculation check([] { return std::u16string(u"2026.01.02"); });
      check.Run();
      f.Settled = check.Progress().Sums == std::array<double, 5>{} && form.Recalculation().Progress().Processed ==
                                                                          check.Progress().Processed;
      plat::ui::user::Click(*form.BitBtn1);
    });
    plat::ui::user::Click(*app::Form1->MenuItem("jrakalkulls1"));
    if (modal.Shown().empty()) std::fprintf(stderr, "the bulk recalculation window did not open\n");
    app::Form1->Hide();
  }
  app::DataModule2 = nullptr;
  std::filesystem::current_path(back);
  return f;
}

// ---- the summary window and the full list ---------------------------------------------------

// The process's arguments, for the application made again below.
char** g_argv = nullptr;

// The program's windows made as at start-up over the engine's tables
// (released by the engine), the main window shown, `run` called, and the
// windows gone again (they end the application with them, so it is begun
// anew here).
template <typename Run>
void WithProgramWindows(Engine& engine, Run&& run) {
  engine.Release();
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(engine.Dir());
  int qt_argc = 1;
  plat::ui::Application->Initialize(qt_argc, g_argv);
  {
    plat::ui::TScriptedMessages messages;
    plat::ui::TModalScripts modal;
    app::TProgramWindows windows;
    app::Form1->Show();
    run(modal, windows);
    app::Form1->Hide();
  }
  app::DataModule2 = nullptr;
  std::filesystem::current_path(back);
}

// With QUENDARIL_SHOTS naming a directory, the picture is kept there as
// <name>.png.
void KeepShot(const QImage& image, const char* name) {
  if (const char* dir = std::getenv("QUENDARIL_SHOTS"))
    image.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

// The calculation summary over every calculation: the menu command opening
// the window, then "Adatgyűjtés" pressed kRuns times (the window shown
// anew, untimed, before each): the mean ms of a press.
double RunSummaryWindow(Engine& engine) {
  double ms = 0;
  WithProgramWindows(engine, [&](plat::ui::TModalScripts& modal, app::TProgramWindows&) {
    app::TForm76& form = *app::Form76;
    modal.When(form, [&](plat::ui::TForm&) {
      ms = Timed([&](int) { form.FormShow(); }, [&] { plat::ui::user::Click(*form.BitBtn2); });
      if (form.ValueLabel(u"Label4")->Caption() == u"0") std::fprintf(stderr, "the summary counted no types\n");
      form.Show();
      KeepShot(form.Widget()->grab().toImage(), "summary_window");
      plat::ui::user::Click(*form.BitBtn1);
    });
    plat::ui::user::Click(*app::Form1->MenuItem("sszest1"));
    if (modal.Shown().empty()) std::fprintf(stderr, "the summary window did not open\n");
  });
  return ms;
}

// The full calculation list: the menu command until its preview has shown
// and painted its first page; the mean ms of kRuns.
double RunListWindow(Engine& engine) {
  double ms = 0;
  WithProgramWindows(engine, [&](plat::ui::TModalScripts&, app::TProgramWindows& windows) {
    std::chrono::steady_clock::time_point start;
    double total = 0;
    int pages = 0;
    windows.Previewer().ModalScript = [&](plat::report::qt::TPreviewWindow& preview) {
      QCoreApplication::processEvents();
      const QImage first_page = preview.grab().toImage();
      total += Ms(start);
      if (pages == 0) KeepShot(first_page, "list_window");
      pages = preview.PageCount();
    };
    for (int run = 0; run < kRuns; ++run) {
      start = std::chrono::steady_clock::now();
      plat::ui::user::Click(*app::Form1->MenuItem("eljes3"));
    }
    if (pages < g_calculations) std::fprintf(stderr, "the full list has %d pages\n", pages);
    windows.Previewer().ModalScript = nullptr;
    ms = total / kRuns;
  });
  return ms;
}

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
  bool IsNull(int i) const { return sqlite3_column_type(stmt, i) == SQLITE_NULL; }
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
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=OFF");
    Exec(("PRAGMA cache_size=-" + std::to_string(kCacheSizeKb)).c_str());
    Exec("CREATE TABLE anyag(cikksz TEXT PRIMARY KEY, meegys TEXT, egysar REAL)");
    Exec("CREATE TABLE eonk(azon TEXT PRIMARY KEY, meegys TEXT, egysar REAL)");
    Exec("CREATE TABLE jov(azon TEXT PRIMARY KEY, meegys TEXT, osszeg REAL, onkszaz INTEGER)");
    Exec("CREATE TABLE termek(cikksz TEXT PRIMARY KEY, kalkdat TEXT, ara REAL, arb REAL, arc REAL)");
    Exec("CREATE TABLE kalk(tcikksz TEXT PRIMARY KEY, kalkdat TEXT, oanyagalk REAL, oegyebk REAL, osszkolts REAL,"
         " ojovossz REAL, ara REAL, arb REAL, arc REAL, arbleir TEXT, arcleir TEXT)");
    Exec("CREATE TABLE kanyag(t_cikksz TEXT, k_cikksz TEXT, k_meegys TEXT, k_egysar REAL, k_fh_menny REAL,"
         " k_fh_ert REAL)");
    Exec("CREATE INDEX kanyag_t ON kanyag(t_cikksz)");
    Exec("CREATE TABLE keonk(t_cikksz TEXT, k_azon TEXT, k_meegys TEXT, k_egysar REAL, k_fh_menny REAL, k_fh_ert REAL)");
    Exec("CREATE INDEX keonk_t ON keonk(t_cikksz)");
    Exec("CREATE TABLE kjov(t_cikksz TEXT, k_azon TEXT, k_meegys TEXT, k_egysosszeg REAL, k_onkszaz TEXT,"
         " k_fh_ossz REAL)");
    Exec("CREATE INDEX kjov_t ON kjov(t_cikksz)");
    Fill();
    Prepare();
    // The first run brings every stored total into line.
    Recalculate();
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
      Statement k(db, "INSERT INTO kalk VALUES(?, '2020.01.01', 0, 0, 0, 0, 0, 0, 0, '+ 10%', '- 500')");
      Statement ka(db, "INSERT INTO kanyag VALUES(?, ?, 'kg', ?, ?, ?)");
      Statement ke(db, "INSERT INTO keonk VALUES(?, ?, 'óra', ?, ?, ?)");
      Statement kj(db, "INSERT INTO kjov VALUES(?, ?, ?, ?, ?, ?)");
      for (int c = 0; c < g_calculations; ++c) {
        t.Text(1, Product(c)).Run();
        k.Text(1, Product(c)).Run();
        for (int l = 0; l < kMaterialLines; ++l) {
          const int m2 = MaterialOf(c, l);
          ka.Text(1, Product(c)).Text(2, Material(m2)).Real(3, MaterialPrice(m2)).Real(4, Quantity(c, l));
          ka.Real(5, app::BulkLineValue(Quantity(c, l), MaterialPrice(m2))).Run();
        }
        for (int l = 0; l < kOtherCostLines; ++l) {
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
  }

  void ChangePrices(int run) {
    Exec("BEGIN");
    {
      Statement update(db, "UPDATE anyag SET egysar = ? WHERE cikksz = ?");
      for (int i = 0; i < kMaterials; ++i)
        if (ChangedMaterial(i)) update.Real(1, ChangedPrice(i, run)).Text(2, Material(i)).Run();
    }
    Exec("COMMIT");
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

  void Prepare() {
    calculations_ = std::make_unique<Statement>(db,
                           "SELECT tcikksz, oanyagalk, oegyebk, osszkolts, ojovossz, ara, arb, arc FROM kalk"
                           " ORDER BY tcikksz");
    materials_ = std::make_unique<Statement>(db, "SELECT rowid, k_cikksz, k_egysar, k_fh_menny, k_fh_ert FROM kanyag WHERE t_cikksz = ?");
    material_ = std::make_unique<Statement>(db, "SELECT meegys, egysar FROM anyag WHERE cikksz = ?");
    material_update_ = std::make_unique<Statement>(db, "UPDATE kanyag SET k_meegys = ?, k_egysar = ?, k_fh_ert = ? WHERE rowid = ?");
    costs_ = std::make_unique<Statement>(db, "SELECT rowid, k_azon, k_egysar, k_fh_menny, k_fh_ert FROM keonk WHERE t_cikksz = ?");
    cost_ = std::make_unique<Statement>(db, "SELECT meegys, egysar FROM eonk WHERE azon = ?");
    cost_update_ = std::make_unique<Statement>(db, "UPDATE keonk SET k_meegys = ?, k_egysar = ?, k_fh_ert = ? WHERE rowid = ?");
    incomes_ = std::make_unique<Statement>(db, "SELECT rowid, k_azon, k_egysosszeg, k_onkszaz, k_fh_ossz, k_meegys FROM kjov"
                                         " WHERE t_cikksz = ?");
    income_ = std::make_unique<Statement>(db, "SELECT meegys, osszeg, onkszaz FROM jov WHERE azon = ?");
    percent_update_ = std::make_unique<Statement>(db,
                             "UPDATE kjov SET k_meegys = '', k_egysosszeg = 0, k_onkszaz = ?, k_fh_ossz = 0"
                             " WHERE rowid = ?");
    amount_update_ = std::make_unique<Statement>(db,
                            "UPDATE kjov SET k_meegys = ?, k_egysosszeg = ?, k_onkszaz = '', k_fh_ossz = ?"
                            " WHERE rowid = ?");
    calculation_update_ = std::make_unique<Statement>(db,
                                 "UPDATE kalk SET oanyagalk = ?, oegyebk = ?, osszkolts = ?, ojovossz = ?, ara = ?,"
                                 " kalkdat = ? WHERE tcikksz = ?");
    product_ = std::make_unique<Statement>(db, "SELECT cikksz FROM termek WHERE cikksz = ?");
    product_update_ = std::make_unique<Statement>(db, "UPDATE termek SET kalkdat = ?, ara = ?, arb = ?, arc = ? WHERE cikksz = ?");
  }

  void Recalculate() {
    Statement& calculations = *calculations_;
    Statement& materials = *materials_;
    Statement& material = *material_;
    Statement& material_update = *material_update_;
    Statement& costs = *costs_;
    Statement& cost = *cost_;
    Statement& cost_update = *cost_update_;
    Statement& incomes = *incomes_;
    Statement& income = *income_;
    Statement& percent_update = *percent_update_;
    Statement& amount_update = *amount_update_;
    Statement& calculation_update = *calculation_update_;
    Statement& product = *product_;
    Statement& product_update = *product_update_;
    Exec("BEGIN");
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
            // As the program does, a line that holds the percentage already
            // is not written again.
            const std::string now = std::to_string(income.IntAt(2));
            if (now != percent || !incomes.TextAt(5).empty() || incomes.IsNull(2) || incomes.RealAt(2) != 0 ||
                incomes.IsNull(4) || incomes.RealAt(4) != 0)
              percent_update.Text(1, now).Int(2, rowid).Run();
            percent = now;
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
        // As the program does: only price 1 is new, the product takes
        // prices 2 and 3 as the calculation stores them.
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
    Exec("COMMIT");
  }

  // Prepared once, outside the timing.
  std::unique_ptr<Statement> calculations_;
  std::unique_ptr<Statement> materials_;
  std::unique_ptr<Statement> material_;
  std::unique_ptr<Statement> material_update_;
  std::unique_ptr<Statement> costs_;
  std::unique_ptr<Statement> cost_;
  std::unique_ptr<Statement> cost_update_;
  std::unique_ptr<Statement> incomes_;
  std::unique_ptr<Statement> income_;
  std::unique_ptr<Statement> percent_update_;
  std::unique_ptr<Statement> amount_update_;
  std::unique_ptr<Statement> calculation_update_;
  std::unique_ptr<Statement> product_;
  std::unique_ptr<Statement> product_update_;
  bench_support::Scratch scratch;
  sqlite3* db = nullptr;
  std::array<double, 5> sums{};
};


// The figures of one size, as a child process hands them back.
struct TFigures {
  double Ms[2][2] = {};  // [changed, unchanged][engine, sqlite]
  double CpuMs[2][2] = {};
  double UsPerMove = 0;
  double PeakRssMb = 0;
  double FillMs = 0;
  WindowFigures Window;
  double SummaryMs = 0;
  double ListMs = 0;
};

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Fills, times and measures one size in this process.
TFigures RunSize(int calculations, char** argv) {
  g_calculations = calculations;
  g_argv = argv;
  TFigures f;
  app::InstallAppLocale();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qt_argc = 1;
  plat::ui::Application->Initialize(qt_argc, argv);
  vaz::components::VazInterfaceInitialize();
  {
    const auto fill_start = std::chrono::steady_clock::now();
    Engine engine;
    f.FillMs = Ms(fill_start);
    double engine_change = 0;
    f.Ms[0][0] = Timed([&](int run) { engine.ChangePrices(run); }, [&] {
      engine.Recalculate();
      engine_change = engine.written[0];
    }, &f.CpuMs[0][0]);
    f.Ms[1][0] = Timed([](int) {}, [&] { engine.Recalculate(); }, &f.CpuMs[1][0]);
    f.UsPerMove = engine.MoveOverAll();
    f.PeakRssMb = PeakRssMb();
    if (calculations <= kWindowCalculations) {
      f.Window = RunWindow(engine);
      if (!f.Window.Settled) std::fprintf(stderr, "the window's run left calculations to change\n");
      f.SummaryMs = RunSummaryWindow(engine);
      f.ListMs = RunListWindow(engine);
    }
    if (!g_engine_only) {
      Sqlite sqlite;
      double sqlite_change = 0;
      f.Ms[0][1] = Timed([&](int run) { sqlite.ChangePrices(run); }, [&] {
        sqlite.Recalculate();
        sqlite_change = sqlite.sums[0];
      }, &f.CpuMs[0][1]);
      f.Ms[1][1] = Timed([](int) {}, [&] { sqlite.Recalculate(); }, &f.CpuMs[1][1]);
      if (engine_change != sqlite_change)
        std::fprintf(stderr, "the material cost changes differ: engine %.2f, sqlite %.2f\n", engine_change,
                     sqlite_change);
    }
  }
  vaz::components::VazInterfaceFinalize();
  plat::ui::Application->Finalize();
  return f;
}

constexpr const char* kWorkloads[] = {"bulk recalculation 10% changed", "bulk recalculation unchanged"};

void Print(int calculations, const TFigures& f) {
  const std::string size = std::to_string(calculations);
  std::printf("ms fill %s calculations: %.0f\n", size.c_str(), f.FillMs);
  for (int w = 0; w < 2; ++w) {
    std::printf("ms %s %s engine: %.1f\n", kWorkloads[w], size.c_str(), f.Ms[w][0]);
    std::printf("ms cpu %s %s engine: %.1f\n", kWorkloads[w], size.c_str(), f.CpuMs[w][0]);
    if (f.Ms[w][1] <= 0) continue;  // --engine-only
    std::printf("ms %s %s sqlite: %.1f\n", kWorkloads[w], size.c_str(), f.Ms[w][1]);
    std::printf("ms cpu %s %s sqlite: %.1f\n", kWorkloads[w], size.c_str(), f.CpuMs[w][1]);
    std::printf("ratio %s %s vs sqlite: %.2f\n", kWorkloads[w], size.c_str(), f.Ms[w][0] / f.Ms[w][1]);
  }
  if (f.Window.Ms > 0) {
    std::printf("ms bulk recalculation window %s: %.1f\n", size.c_str(), f.Window.Ms);
    std::printf("ms cpu bulk recalculation window %s: %.1f\n", size.c_str(), f.Window.CpuMs);
    std::printf("ratio bulk recalculation window %s vs engine: %.2f\n", size.c_str(), f.Window.Ms / f.Ms[0][0]);
  }
  if (f.SummaryMs > 0) std::printf("ms summary window %s: %.0f\n", size.c_str(), f.SummaryMs);
  if (f.ListMs > 0) std::printf("ms list window %s: %.0f\n", size.c_str(), f.ListMs);
  std::printf("us_per_move stored calculations with 3 line tables %s: %.2f\n", size.c_str(), f.UsPerMove);
  std::printf("peak_rss_mb %s calculations: %.0f\n", size.c_str(), f.PeakRssMb);
  std::fflush(stdout);
}

// Runs one size in a child process; its figures come back through a pipe.
TFigures RunChild(int calculations, char** argv) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const TFigures f = RunSize(calculations, argv);
    if (write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(1);
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  TFigures f;
  const ssize_t got = read(fds[0], &f, sizeof f);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof f) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the run of %d calculations failed\n", calculations);
    std::exit(1);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 0;
  for (char* arg : bench_support::TakeRowsFlag(argc, argv, rows)) {
    if (std::strncmp(arg, "--data=", 7) == 0) g_data_dir = arg + 7;
    if (std::strcmp(arg, "--engine-only") == 0) g_engine_only = true;
  }
  if (rows <= 0 && (!g_data_dir.empty() || g_engine_only)) {
    std::fprintf(stderr, "--data and --engine-only go with --rows=N\n");
    return 1;
  }
  if (rows > 0) {
    Print(rows, RunSize(rows, argv));
    return 0;
  }
  const TFigures small = RunChild(10000, argv);
  Print(10000, small);
  const TFigures large = RunChild(100000, argv);
  Print(100000, large);
  for (int w = 0; w < 2; ++w)
    std::printf("growth %s: %.2f\n", kWorkloads[w], small.Ms[w][0] > 0 ? large.Ms[w][0] / small.Ms[w][0] : 0.0);
  std::printf("growth stored calculation moves: %.2f\n",
              small.UsPerMove > 0 ? 10 * large.UsPerMove / small.UsPerMove : 0.0);
  return 0;
}
