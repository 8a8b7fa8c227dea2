// The price list ("Bővített", all prices) laid out to its page model over
// 5,000 products through the shared product table, for "Mind" and for
// "Kiválasztott" with 1,000 marked (the selection filter and the clearing
// pass included; the marking is not timed). The peer lays the same
// template out over the same rows held in memory. The summary prints both
// times and the ratio table / memory.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/data/app_locale.h"
#include "app/data/data_directory.h"
#include "app/data/data_module.h"
#include "app/windows/pricing/price_reports.h"
#include "app/windows/pricing/product_marks.h"
#include "engine/components/engine_interface.h"
#include "platform/report/dataset_record_source.h"

namespace {

using namespace plat::report;

// Times the layout of the extended price list from the product table and from rows copied into
// memory, over the full range and over a marked fifth of it. main creates a fresh data directory,
// fills the table, and runs the four benchmarks on that one shared table, so the filter and marks
// left by one are what the next finds. Each benchmark stores its mean time in a map under a text
// key, from which main prints the closing table.
constexpr int kProducts = 5000;
constexpr int kMarked = 1000;
const char* const kFields[] = {"CIKKSZ", "MEGNEV", "MEEGYS", "AFASZ", "ARA", "ARB", "ARC", "EA", "EB"};

// Rows of display texts.
class MemorySource : public IRecordSource {
 public:
  std::vector<std::map<std::string, std::string>> Rows;
  void First() override { row_ = 0; }
  void Next() override { ++row_; }
  bool Eof() const override { return row_ >= Rows.size(); }
  std::string FieldText(const std::string& field) const override {
    // Valid only while Eof is false, since the row index is not checked. A field missing from the
    // row gives an empty text.
    const auto& row = Rows[row_];
    const auto it = row.find(field);
    return it == row.end() ? std::string() : it->second;
  }

 private:
  size_t row_ = 0;
};

app::TDataModule2* g_module = nullptr;
std::map<std::string, double> g_millis;  // mean per run

void Note(benchmark::State& state, const char* name, double total_ms) {
  // With the five iterations set in main, a total of 100 ms is stored as 20. The name must match
  // the key main builds from "table, " or "memory, " and the range, or the summary shows 0.
  g_millis[name] = total_ms / static_cast<double>(state.iterations());
}

app::TPriceListReport ExtendedReport() {
  app::TPriceListReport r = app::MakePriceListReport();
  app::TPriceListOptions options;
  options.Extended = true;
  app::ApplyPriceListOptions(r, options);
  return r;
}

// Marks every fifth product.
void MarkEveryFifth(vaz::components::TVazTable& table) {
  int n = 0;
  for (table.First(); !table.Eof(); table.Next(), ++n) {
    // 5000 / 1000 gives a step of 5, so rows 0, 5, 10 and so on are toggled, 1000 in all. As this
    // toggles, the marks must be clear beforehand, and the walk must see every product.
    if (n % (kProducts / kMarked) == 0) app::ToggleMark(table);
  }
}

MemorySource CopyRows(vaz::components::TVazTable& table) {
  MemorySource source;
  TDataSetRecordSource reader(&table);
  for (table.First(); !table.Eof(); table.Next()) {
    auto& row = source.Rows.emplace_back();
    // The texts are fetched here, ahead of the timing, so the memory runs pay only for a map
    // look-up per field.
    for (const char* field : kFields) row[field] = reader.FieldText(field);
  }
  return source;
}

void BM_TableAll(benchmark::State& state) {
  auto& table = *g_module->tbl_T_Termek;
  app::TPriceListReport r = ExtendedReport();
  app::BindRecordSource<plat::dataset::TDataSet>(*r.Report, &table);
  double ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    table.SetFilter("");
    table.SetFiltered(false);
    TPageModel pages = r.Report->CreatePages();
    benchmark::DoNotOptimize(pages);
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  Note(state, "table, Mind", ms);
}

void BM_TableSelected(benchmark::State& state) {
  auto& table = *g_module->tbl_T_Termek;
  app::TPriceListReport r = ExtendedReport();
  app::BindRecordSource<plat::dataset::TDataSet>(*r.Report, &table);
  double ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MarkEveryFifth(table);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    // Filtering is off while the expression changes and goes on again only once the new one is in
    // place.
    table.SetFiltered(false);
    table.SetFilter(std::string(app::kMarkFilter));
    table.SetFiltered(true);
    TPageModel pages = r.Report->CreatePages();
    benchmark::DoNotOptimize(pages);
    // Counted in the time, and also needed by the next iteration, whose toggling would otherwise
    // unmark the same rows.
    app::ClearMarks(table);
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  Note(state, "table, Kiválasztott", ms);
}

void RunMemory(benchmark::State& state, const char* name, bool selected) {
  auto& table = *g_module->tbl_T_Termek;
  if (selected) {
    MarkEveryFifth(table);
    table.SetFilter(std::string(app::kMarkFilter));
    table.SetFiltered(true);
  }
  // The copy sees the table through its current filter, so the marks may be cleared only
  // afterwards. The source is bound by address and declared before the report, and so outlives it.
  MemorySource source = CopyRows(table);
  if (selected) app::ClearMarks(table);
  app::TPriceListReport r = ExtendedReport();
  app::BindRecordSource<IRecordSource>(*r.Report, &source);
  double ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TPageModel pages = r.Report->CreatePages();
    benchmark::DoNotOptimize(pages);
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  Note(state, name, ms);
  state.counters["rows"] = static_cast<double>(source.Rows.size());
}

void BM_MemoryAll(benchmark::State& state) { RunMemory(state, "memory, Mind", false); }
void BM_MemorySelected(benchmark::State& state) { RunMemory(state, "memory, Kiválasztott", true); }

void AddProducts(vaz::components::TVazTable& table) {
  for (int i = 0; i < kProducts; ++i) {
    char number[16];
    // Zero padding gives every number the same length, 42 becoming C00042, so text order equals
    // numeric order.
    std::snprintf(number, sizeof number, "C%05d", i);
    table.Append();
    table.FieldByName("CIKKSZ")->SetAsString(number);
    table.FieldByName("MEGNEV")->SetAsString(std::string("Termék ") + number);
    table.FieldByName("MEEGYS")->SetAsString("db");
    table.FieldByName("TPSZ")->SetAsBoolean(i % 3 != 0);
    table.FieldByName("AFASZ")->SetAsInteger(27);
    table.FieldByName("ARA")->SetAsFloat(100 + i * 0.5);
    table.FieldByName("ARB")->SetAsFloat(120 + i * 0.5);
    table.FieldByName("ARC")->SetAsFloat(140 + i * 0.5);
    table.FieldByName("EA")->SetAsString("Egyéb A");
    table.FieldByName("EB")->SetAsString("Egyéb B");
    table.Post();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is constructed, which picks the platform plugin. A value
  // already in the environment is kept; otherwise no display is needed.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication qt(argc, argv);
  benchmark::Initialize(&argc, argv);
  app::InstallAppLocale();
  vaz::components::VazInterfaceInitialize();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "price_list_bench";
  // The path is fixed, so whatever an earlier run left there is removed before the new directory
  // is created.
  std::filesystem::remove_all(dir);
  app::CreateDataDirectory(dir);
  {
    // The inner block destroys the module before the engine interface is finalized and the
    // directory deleted. g_module is valid only inside it.
    auto module = std::make_unique<app::TDataModule2>();
    g_module = module.get();
    module->VazDatabase1->SetLocation(dir.string());
    module->OpenAll();
    AddProducts(*module->tbl_T_Termek);
    // The order matters: table/Mind switches the filter off, and memory/Mind then copies the rows
    // without setting a filter itself.
    for (auto* b : {benchmark::RegisterBenchmark("table/Mind", BM_TableAll),
                    benchmark::RegisterBenchmark("memory/Mind", BM_MemoryAll),
                    benchmark::RegisterBenchmark("table/Kiválasztott", BM_TableSelected),
                    benchmark::RegisterBenchmark("memory/Kiválasztott", BM_MemorySelected)}) {
      b->Unit(benchmark::kMillisecond)->Iterations(5);
    }
    benchmark::RunSpecifiedBenchmarks();
    module->CloseAll();
  }
  benchmark::Shutdown();
  vaz::components::VazInterfaceFinalize();
  std::filesystem::remove_all(dir);

  std::printf("\n%-24s %12s %12s %8s\n", "range", "table ms", "memory ms", "ratio");
  for (const char* range : {"Mind", "Kiválasztott"}) {
    const double table = g_millis[std::string("table, ") + range];
    const double memory = g_millis[std::string("memory, ") + range];
    // A table mean of 30 ms against 20 ms in memory prints 1.50. When the memory time is 0, as
    // when that benchmark was filtered out, the ratio prints as 0 instead of dividing.
    std::printf("%-24s %12.2f %12.2f %8.2f\n", range, table, memory, memory > 0 ? table / memory : 0.0);
  }
  return 0;
}
