// Scanning cost of RuzurAZ sources: it should grow with the length of the
// source alone, also when a generated expression stands on one long line.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/scanner/raz_scanner.h"

namespace {

using namespace vaz;

std::u16string Expression(int64_t terms, std::u16string_view separator) {
  std::u16string text;
  for (int64_t i = 0; i < terms; ++i) {
    if (i > 0) text += separator;
    text += u"(Price_";
    text += static_cast<char16_t>(u'0' + i % 10);
    text += u" * 1.25 + 'x') ";
  }
  return text;
}

void ScanAll(benchmark::State& state, const std::u16string& source) {
  TRazScanner scanner;
  for (auto _ : state) {
    scanner.Initialize(source, u"Bench");
    int64_t tokens = 0;
    for (scanner.ReadNextToken(false); scanner.CurrentTokenType() != tptNone; scanner.ReadNextToken(false)) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetComplexityN(state.range(0));
}

void BM_ScanOneLongLine(benchmark::State& state) { ScanAll(state, Expression(state.range(0), u"and ")); }
BENCHMARK(BM_ScanOneLongLine)->RangeMultiplier(4)->Range(64, 16384)->Complexity(benchmark::oN);

void BM_ScanManyLines(benchmark::State& state) { ScanAll(state, Expression(state.range(0), u"and\r\n")); }
BENCHMARK(BM_ScanManyLines)->RangeMultiplier(4)->Range(64, 16384)->Complexity(benchmark::oN);

}  // namespace
