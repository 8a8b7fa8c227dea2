// Navigation through the buffer ring under a grid-sized window, and field
// access by name and as text.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/dataset/data_link.h"
#include "platform/dataset/field_classes.h"
#include "tests/support/dataset/memory_dataset.h"

namespace {

using namespace plat::dataset;

// Times two uses of an in-memory dataset: walking its rows with a data link attached, and reading
// fields by name as text. Both benchmarks build and open their own table first, outside the timed
// loop. The walk takes its link's buffer count from the benchmark argument, 1 or 25; the field
// reads never move the cursor.
std::unique_ptr<testsupport::TMemoryDataSet> MakeTable(int rows) {
  auto ds = std::make_unique<testsupport::TMemoryDataSet>();
  ds->AddColumn("T_CIKKSZ", ftString, 20);
  ds->AddColumn("T_MEGNEV", ftWideString, 40);
  ds->AddColumn("ARA", ftFloat);
  std::vector<testsupport::TMemoryDataSet::Row> data;
  for (int i = 0; i < rows; ++i)
    data.push_back({Variant("C" + std::to_string(i)), Variant(u"termék"), Variant(i * 1.25)});
  ds->SetRows(data);
  return ds;
}

class Window : public TDataLink {};

void BM_NextThroughGridWindow(benchmark::State& state) {
  // Declared before the source and the link, so it is destroyed after both of them.
  auto ds = MakeTable(10000);
  TDataSource source;
  source.SetDataSet(ds.get());
  Window grid;
  grid.SetBufferCount(static_cast<int>(state.range(0)));
  grid.SetDataSource(&source);
  ds->Open();
  for (auto _ : state) {
    for (ds->First(); !ds->Eof(); ds->Next()) {
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_NextThroughGridWindow)->Arg(1)->Arg(25);

void BM_FieldByNameAsString(benchmark::State& state) {
  auto ds = MakeTable(10);
  ds->Open();
  for (auto _ : state) {
    // Both names differ in case from the columns ARA and T_MEGNEV, so the look-up must ignore
    // case.
    benchmark::DoNotOptimize(ds->FieldByName("ara")->AsString());
    benchmark::DoNotOptimize(ds->FieldByName("T_Megnev")->AsString());
  }
}
BENCHMARK(BM_FieldByNameAsString);

}  // namespace

BENCHMARK_MAIN();
