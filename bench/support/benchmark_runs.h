// Running the registered benchmarks once per row count, against fixtures
// made for that count.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace bench_support {

// Runs the registered benchmarks (as the filter flag selects them) once.
// Each run has a reporter of its own: the library's default one does not
// survive a second run.
inline void RunRegisteredBenchmarks() {
  benchmark::ConsoleReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
}

// Makes an Engine, points its global at it for the run of the benchmarks
// named "engine/...", frees it, then does the same with a Peer and its
// benchmarks ("sqlite/..."): each contender's peak resident size is its
// own, not its own plus the other's data and cache held beside it. With a
// filter flag given, both are made and the benchmarks it selects run once.
template <typename Engine, typename Peer>
void RunAgainst(Engine*& engine_global, Peer*& peer_global) {
  const std::string filter = benchmark::GetBenchmarkFilter();
  if (!filter.empty() && filter != "." && filter != "all") {
    Engine engine;
    Peer peer;
    engine_global = &engine;
    peer_global = &peer;
    RunRegisteredBenchmarks();
    engine_global = nullptr;
    peer_global = nullptr;
    return;
  }
  {
    Engine engine;
    engine_global = &engine;
    benchmark::ConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter, "^engine/");
    engine_global = nullptr;
  }
  Peer peer;
  peer_global = &peer;
  benchmark::ConsoleReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter, "^sqlite/");
  peer_global = nullptr;
}

}  // namespace bench_support
