// Running the registered benchmarks once per row count, against fixtures
// made for that count.
#pragma once

#include <benchmark/benchmark.h>

namespace bench_support {

// Runs the registered benchmarks (as the filter flag selects them) once.
// Each run has a reporter of its own: the library's default one does not
// survive a second run.
inline void RunRegisteredBenchmarks() {
  benchmark::ConsoleReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
}

// Makes an Engine and a Peer, points the globals at them for the run of
// the registered benchmarks, and frees them again.
template <typename Engine, typename Peer>
void RunAgainst(Engine*& engine_global, Peer*& peer_global) {
  Engine engine;
  Peer peer;
  engine_global = &engine;
  peer_global = &peer;
  RunRegisteredBenchmarks();
  engine_global = nullptr;
  peer_global = nullptr;
}

}  // namespace bench_support
