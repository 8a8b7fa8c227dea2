// A session's services on a directory database in a scratch directory, set
// up as a local session sets them (the operating system's file system for
// data, one of its own for lock files, a station, a client of the page
// manager), for the benchmarks that drive the engine directly; and a check
// that ends the process with the session's last error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/sqlite_comparison.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/services.h"
#include "engine/foundation/utf_text.h"

namespace bench_support {

struct EngineDirectory {
  static constexpr int16_t kSession = 1;
  static constexpr int32_t kCacheSizeKb = 40960;
  // The cache this directory registers: a benchmark may set a smaller one
  // before the first directory is made, so that a table of a few rows
  // outgrows it as a large one outgrows the usual cache (for a profiler
  // that runs too slowly for the large one).
  static inline int32_t cache_size_kb = kCacheSizeKb;

  EngineDirectory() : services(kSession) {
    fs.SetBaseDirectory(vaz::Utf8ToUtf16(scratch.dir));
    services.SetOSFileSystem(&fs);
    services.SetDataFileSystem(&fs);
    auto* lock_fs = new vaz::TvwOSFileSystem();  // the services own it
    lock_fs->SetBaseDirectory(vaz::Utf8ToUtf16(scratch.dir));
    services.SetLockFileSystem(lock_fs);
    services.SetDatabaseType(vaz::dbtDbDirectory);
    services.SetStationId(4711);
    services.SetStationName(u"4711");
    services.SetPrivateDir(vaz::Utf8ToUtf16(scratch.dir));
    vaz::GetPageManager().RegisterClient(kSession, cache_size_kb);
  }
  // Close what uses the services before this runs.
  ~EngineDirectory() {
    services.SetDataFileSystem(nullptr);
    services.SetOSFileSystem(nullptr);
    vaz::GetPageManager().UnregisterClient(kSession, cache_size_kb);
  }
  EngineDirectory(const EngineDirectory&) = delete;
  EngineDirectory& operator=(const EngineDirectory&) = delete;

  void Check(int32_t r, const char* what) {
    if (r >= 0) return;
    std::fprintf(stderr, "%s: %d %s\n", what, r, vaz::Utf16ToUtf8(services.LastErrorMsg()).c_str());
    std::exit(1);
  }

  Scratch scratch;
  vaz::TVazServices services;
  vaz::TvwOSFileSystem fs;
};

}  // namespace bench_support
