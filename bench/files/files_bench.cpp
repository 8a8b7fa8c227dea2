// Costs of the file layer that the page manager and the lock files pay per
// call: a tile read (with its check of other handles' locks), a lock and
// unlock pair, and an open with its share checks.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/foundation/os_file_system.h"
#include "engine/foundation/utf_text.h"

namespace {

using namespace vaz;

// A scratch directory with one 1 MB file, removed at the end.
struct Scratch {
  Scratch() {
    char templ[] = "/tmp/quendaril-bench-XXXXXX";
    dir = mkdtemp(templ);
    fs.SetBaseDirectory(Utf8ToUtf16(dir));
    TvwFileHandle h = fs.CreateFile(u"t.vazt");
    std::vector<char> block(8192, 'x');
    for (int i = 0; i < 128; ++i) fs.FileWrite(h, int64_t{i} * 8192, block.data(), 8192);
    fs.CloseFile(h);
  }
  ~Scratch() {
    fs.DeleteFile(u"t.vazt");
    rmdir(dir.c_str());
  }
  std::string dir;
  TvwOSFileSystem fs;
};

void BM_TileRead(benchmark::State& state) {
  Scratch s;
  TvwFileHandle h = s.fs.OpenFile(u"t.vazt", 66);
  std::vector<char> tile(8192);
  int64_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.fs.FileRead(h, (i++ % 128) * 8192, tile.data(), 8192));
  }
  s.fs.CloseFile(h);
  state.SetBytesProcessed(state.iterations() * 8192);
}
BENCHMARK(BM_TileRead);

void BM_LockUnlock(benchmark::State& state) {
  Scratch s;
  TvwFileHandle h = s.fs.OpenFile(u"t.vazt", 66);
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.fs.LockFile(h, 0, 4, true));
    s.fs.UnlockFile(h, 0, 4, true);
  }
  s.fs.CloseFile(h);
}
BENCHMARK(BM_LockUnlock);

void BM_OpenClose(benchmark::State& state) {
  Scratch s;
  for (auto _ : state) {
    TvwFileHandle h = s.fs.OpenFile(u"T.VAZT", 66);  // a case variant: resolved by search
    s.fs.CloseFile(h);
  }
}
BENCHMARK(BM_OpenClose);

}  // namespace
