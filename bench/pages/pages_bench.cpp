// Costs that every table operation pays in the page cache: binding a page
// site to a cached page, reading a value from it, and encrypting or
// decrypting a whole tile on its way to and from the file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/client_storage.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/utf_text.h"

namespace {

using namespace vaz;

// A storage of 1024-byte pages in a directory of its own, its tiles cached.
class CachedStorage {
 public:
  explicit CachedStorage(int32_t pages) {
    dir_ = std::filesystem::temp_directory_path() / ("pages_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    fs_.SetBaseDirectory(Utf8ToUtf16(dir_.string()));
    pm_.RegisterClient(1, 40960);
    cs_ = std::make_unique<TVazClientStorage>(&pm_, &fs_, 1, nullptr);
    cs_->SetName(u"bench.vazi");
    cs_->SetPageSize(1024);
    cs_->NewStorage();
    auto site = cs_->CreatePageSite();
    for (int32_t p = 0; p < pages; ++p) {
      site->InitPage(p);
      site->WriteInt32(0, p);
    }
    cs_->Flush();
  }
  ~CachedStorage() {
    cs_.reset();
    std::filesystem::remove_all(dir_);
  }
  TVazClientStorage& storage() { return *cs_; }

 private:
  std::filesystem::path dir_;
  TvwOSFileSystem fs_;
  TVazPageManager pm_;
  std::unique_ptr<TVazClientStorage> cs_;
};

void BM_ReadOnTheBoundPage(benchmark::State& state) {
  CachedStorage cached(8);
  auto site = cached.storage().ReadPage(3);
  for (auto _ : state) benchmark::DoNotOptimize(site->ReadInt32(0));
}
BENCHMARK(BM_ReadOnTheBoundPage);

void BM_LoadPageFromTheCache(benchmark::State& state) {
  constexpr int32_t kPages = 4096;
  CachedStorage cached(kPages);
  auto site = cached.storage().CreatePageSite();
  int32_t page = 0;
  for (auto _ : state) {
    page = (page + 97) % kPages;  // a different tile nearly every time
    site->LoadPage(page);
    benchmark::DoNotOptimize(site->ReadInt32(0));
  }
}
BENCHMARK(BM_LoadPageFromTheCache);

template <typename Encryption>
void BM_EncryptTile(benchmark::State& state) {
  Encryption enc(u"Titkos kulcs");
  std::vector<uint8_t> tile(8192, 0x5A);
  for (auto _ : state) {
    enc.EncryptBlock(tile.data(), 8192);
    enc.DecryptBlock(tile.data(), 8192);
  }
  state.SetBytesProcessed(state.iterations() * 2 * 8192);
}
BENCHMARK(BM_EncryptTile<TVazRijndaelEncryption>);
BENCHMARK(BM_EncryptTile<TVazBlowfishEncryption>);

void BM_FastScrambleTile(benchmark::State& state) {
  TVazFastEncryption enc(KeyStringHash(u"Titkos kulcs"));
  std::vector<uint8_t> tile(8192, 0x5A);
  for (auto _ : state) {
    enc.EncryptBlock(tile.data(), 8192);
    enc.DecryptBlock(tile.data(), 8192);
  }
  state.SetBytesProcessed(state.iterations() * 2 * 8192);
}
BENCHMARK(BM_FastScrambleTile);

}  // namespace
