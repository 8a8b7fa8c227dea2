// What the benchmarks that race the engine against SQLite share: a scratch
// directory, the "--rows=N" flag, the generated product codes and names,
// and the error check of SQLite calls. Header only; each benchmark links
// SQLite itself.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

// Takes "--rows=N" out of the arguments into rows; the others, for the
// benchmark library, in order.
inline std::vector<char*> TakeRowsFlag(int argc, char** argv, int& rows) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rows=", 7) == 0)
      rows = std::atoi(argv[i] + 7);
    else
      args.push_back(argv[i]);
  }
  return args;
}

// Built by appending: GCC 12 warns falsely on a literal + std::string.
inline std::string Key(int i) {
  std::string key("K");
  return key.append(std::to_string(1000000 + i));
}
inline std::string Name(int i) {
  std::string name("Termek ");
  return name.append(std::to_string(i % 997));
}

// Ends the process with SQLite's message unless rc is a success.
inline void CheckSqlite(sqlite3* db, int rc) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
  std::exit(1);
}

}  // namespace bench_support
