// What the benchmarks that race the engine against SQLite share: a scratch
// directory, the "--rows=N" and "--growth" flags, the generated product
// codes and names, SQLite set up as its users run it, the error check of
// SQLite calls, the peak resident size, and the summary lines every
// benchmark prints its figures on. Header only; each benchmark links SQLite
// itself.
#pragma once

#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/process_measures.h"

namespace bench_support {

// A scratch directory below /tmp, removed at the end.
struct Scratch {
  Scratch() {
    char templ[] = "/tmp/quendaril-bench-XXXXXX";
    dir = mkdtemp(templ);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string dir;
};

// Ends the process with SQLite's message unless rc is a success.
inline void CheckSqlite(sqlite3* db, int rc) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
  std::exit(1);
}

// Takes "--rows=N" out of the arguments into rows, and "--growth" into
// growth when asked for; the others, for the benchmark library, in order.
inline std::vector<char*> TakeRowsFlag(int argc, char** argv, int& rows, bool* growth = nullptr) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rows=", 7) == 0)
      rows = std::atoi(argv[i] + 7);
    else if (growth != nullptr && std::strcmp(argv[i], "--growth") == 0)
      *growth = true;
    else
      args.push_back(argv[i]);
  }
  return args;
}

// The row counts a run measures: the given one, and with "--growth" a
// tenth of it first, so that the growth from one to the other is printed.
inline std::vector<int> RowCounts(int rows, bool growth) {
  if (growth && rows >= 10) return {rows / 10, rows};
  return {rows};
}

// SQLite as its users run it for speed: a write-ahead log, no syncing, and
// a page cache of the engine's size.
inline void StrongSettings(sqlite3* db, int cache_kb) {
  const std::string pragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA cache_size=-" +
                              std::to_string(cache_kb) + ";";
  CheckSqlite(db, sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr));
}

// The summary lines, one figure each.
inline void PrintRatio(const std::string& workload, const char* peer, double ours, double theirs) {
  if (theirs > 0) std::printf("ratio %s vs %s: %.2f\n", workload.c_str(), peer, ours / theirs);
}
inline void PrintGrowth(const std::string& workload, double small_cost, double large_cost) {
  if (small_cost > 0) std::printf("growth %s: %.1f\n", workload.c_str(), large_cost / small_cost);
}
inline void PrintPeakRss(const std::string& run, double mb) { std::printf("peak_rss_mb %s: %.0f\n", run.c_str(), mb); }

// Built by appending: GCC 12 warns falsely on a literal + std::string.
inline std::string Key(int i) {
  std::string key("K");
  return key.append(std::to_string(1000000 + i));
}
inline std::string Name(int i) {
  std::string name("Termek ");
  return name.append(std::to_string(i % 997));
}

}  // namespace bench_support
