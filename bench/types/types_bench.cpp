// Costs that every record read and every expression node pay: reading a
// field through the codec, looking a type up in the shared cache (which
// grows with the string lengths and collations in use), and comparing two
// values through their types. Prints how the cache look-up grows from 10
// cached types to 1,000.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>

#include "engine/foundation/data_type.h"
#include "engine/foundation/field_codec.h"

namespace {

using namespace vaz;

void BM_ReadInt32Field(benchmark::State& state) {
  std::array<uint8_t, 16> record{};
  WriteInt32Field(record.data(), 3, 5, true, 6, 123456, false);
  int32_t v;
  for (auto _ : state) benchmark::DoNotOptimize(ReadInt32Field(record.data(), 3, 5, true, 6, v));
}
BENCHMARK(BM_ReadInt32Field);

// Nanoseconds of one look-up by the number of cached string types.
std::map<int64_t, double> g_lookup_ns;

// The lookup of the last of `state.range(0)` cached string types.
void BM_CacheLookup(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  for (int32_t i = 1; i <= n; ++i) TVazDataType::GetStringType(ctString, true, i, u"", 5);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(TVazDataType::GetStringType(ctString, true, n, u"", 5));
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  g_lookup_ns[n] = spent.count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CacheLookup)->Arg(10)->Arg(1000);

void BM_CompareIntegers(benchmark::State& state) {
  const TVazDataType* t = TVazDataType::GetDataType(ctLongInt, true, 6);
  TVazDataValue a, b;
  t->SetInteger(a, 5);
  t->SetInteger(b, 7);
  for (auto _ : state) benchmark::DoNotOptimize(TVazDataType::Compare(a, b, t, t, {}));
}
BENCHMARK(BM_CompareIntegers);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_lookup_ns.count(10) != 0 && g_lookup_ns.count(1000) != 0 && g_lookup_ns[10] > 0)
    std::printf("growth type cache lookup: %.2f\n", g_lookup_ns[1000] / g_lookup_ns[10]);
  return 0;
}
