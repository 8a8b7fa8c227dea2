// Costs of the index trees on a cached file: inserting random entries,
// finding them again and walking every entry, for the B-tree with 20-byte
// entries and the B+-tree with entries of 8 to 200 bytes, on 4096-byte
// pages.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/bplus_tree.h"
#include "engine/foundation/btree.h"
#include "engine/foundation/client_storage.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"

namespace {

using namespace vaz;
using Bytes = std::vector<uint8_t>;

// Room for the longest entry made here: VarEntries ends at 200 bytes, length field included.
constexpr uint16_t kBuf = 256;

// A scratch directory with a page manager and one tree file, removed at
// the end.
struct Scratch {
  // The order matters: the base directory and client 1 have to be there before the storage that is
  // built on them, and its name and page size before NewStorage makes the file. mkdtemp writes the
  // final name into templ, which is why that is an array and not a pointer to a literal.
  Scratch() {
    char templ[] = "/tmp/quendaril-bench-XXXXXX";
    dir = mkdtemp(templ);
    fs.SetBaseDirectory(Utf8ToUtf16(dir));
    pm.RegisterClient(1, 40960);
    storage = std::make_unique<TVazClientStorage>(&pm, &fs, 1, nullptr);
    storage->SetName(u"tree.vazi");
    storage->SetPageSize(4096);
    storage->NewStorage();
  }
  // The storage goes first because it holds pointers to pm and fs and works on the file. rmdir
  // removes only an empty directory, so the file has to be deleted before it.
  ~Scratch() {
    storage.reset();
    fs.DeleteFile(u"tree.vazi");
    rmdir(dir.c_str());
  }
  std::string dir;
  TvwOSFileSystem fs;
  TVazPageManager pm;
  std::unique_ptr<TVazClientStorage> storage;
};

// Gives the order and the equality from one compare. The 20 bytes have to agree with SetItemSize
// in MakeTree and with the length FixedEntries makes.
bool FixedLess(const void* x, const void* y, const void*, TVglOptions&, bool& equal) {
  const int c = std::memcmp(x, y, 20);
  equal = c == 0;
  return c < 0;
}

// Variable entries: a UInt16 length, then the bytes.
bool VarLess(const void* x, const void* y, const void*, TVglOptions&, bool& equal) {
  // The lengths are copied out because an entry inside a page need not lie at an even address.
  uint16_t nx, ny;
  std::memcpy(&nx, x, 2);
  std::memcpy(&ny, y, 2);
  // The common part decides first, and on a tie the shorter entry comes first: the bytes 1 2 sort
  // before 1 2 3.
  int c = std::memcmp(static_cast<const uint8_t*>(x) + 2, static_cast<const uint8_t*>(y) + 2, std::min(nx, ny));
  if (c == 0) c = nx < ny ? -1 : (nx > ny ? 1 : 0);
  equal = c == 0;
  return c < 0;
}

// The fixed seed gives the same entries in every run, so that figures of different runs compare
// the same work.
std::vector<Bytes> FixedEntries(size_t count) {
  std::mt19937 rng(1);
  std::vector<Bytes> out(count, Bytes(20));
  for (auto& e : out) {
    for (auto& b : e) b = static_cast<uint8_t>(rng());
  }
  return out;
}

std::vector<Bytes> VarEntries(size_t count) {
  std::mt19937 rng(2);
  std::vector<Bytes> out(count);
  for (auto& e : out) {
    // The remainder runs from 0 to 192, so the content has 6 to 198 bytes and the entry, with its
    // length field, 8 to 200.
    const auto n = static_cast<uint16_t>(6 + rng() % 193);
    e.resize(size_t{n} + 2);
    std::memcpy(e.data(), &n, 2);
    for (size_t i = 2; i < e.size(); ++i) e[i] = static_cast<uint8_t>(rng());
  }
  return out;
}

// Declared without a body: a tree type without a specialisation below fails to link instead of
// being set up wrongly.
template <typename Tree>
std::unique_ptr<Tree> MakeTree(Scratch& s);

template <>
std::unique_ptr<TVazBTree> MakeTree<TVazBTree>(Scratch& s) {
  auto tree = std::make_unique<TVazBTree>(s.storage.get(), 6, 6, FixedLess);
  // The item size is told before New lays out the tree. The variable tree further down gets none,
  // since its entries carry their own length.
  tree->SetItemSize(20);
  tree->New(4096, nullptr);
  return tree;
}

template <>
std::unique_ptr<TVazBPlusTree> MakeTree<TVazBPlusTree>(Scratch& s) {
  auto tree = std::make_unique<TVazBPlusTree>(s.storage.get(), 6, 6, VarLess);
  tree->New(4096, nullptr);
  return tree;
}

template <typename Tree>
std::vector<Bytes> EntriesFor();
template <>
std::vector<Bytes> EntriesFor<TVazBTree>() {
  return FixedEntries(20000);
}
template <>
std::vector<Bytes> EntriesFor<TVazBPlusTree>() {
  return VarEntries(20000);
}

// Each iteration fills a fresh tree in a fresh directory, because inserting into an already filled
// tree would be other work. Making the storage and dropping the tree fall into the pauses; the
// tree is dropped while its storage still lives.
template <typename Tree>
void BM_Insert(benchmark::State& state) {
  const auto entries = EntriesFor<Tree>();
  for (auto _ : state) {
    state.PauseTiming();
    Scratch s;
    auto tree = MakeTree<Tree>(s);
    state.ResumeTiming();
    for (const Bytes& e : entries) tree->Insert(e.data(), static_cast<uint16_t>(e.size()));
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}
BENCHMARK_TEMPLATE(BM_Insert, TVazBTree);
BENCHMARK_TEMPLATE(BM_Insert, TVazBPlusTree);

// A tree holding the entries.
template <typename Tree>
struct Filled {
  // Members are made in the order of their declaration, so s exists when MakeTree takes its
  // storage. They are destroyed in reverse, so the tree goes before the storage it points to;
  // moving the declarations would break both.
  Filled() : entries(EntriesFor<Tree>()), tree(MakeTree<Tree>(s)) {
    for (const Bytes& e : entries) tree->Insert(e.data(), static_cast<uint16_t>(e.size()));
  }
  std::vector<Bytes> entries;
  Scratch s;
  std::unique_ptr<Tree> tree;
};

template <typename Tree>
void BM_Find(benchmark::State& state) {
  Filled<Tree> f;
  const auto& entries = f.entries;
  auto& tree = f.tree;
  Bytes out(kBuf);
  size_t i = 0;
  for (auto _ : state) {
    // Looks the entries up in the order they were inserted and starts over after the last, so each
    // look-up has a hit.
    benchmark::DoNotOptimize(tree->Find(entries[i++ % entries.size()].data(), out.data(), kBuf));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_Find, TVazBTree);
BENCHMARK_TEMPLATE(BM_Find, TVazBPlusTree);

template <typename Tree>
void BM_Walk(benchmark::State& state) {
  Filled<Tree> f;
  const auto& entries = f.entries;
  auto& tree = f.tree;
  Bytes cur(kBuf), next(kBuf);
  for (auto _ : state) {
    int64_t n = 0;
    int16_t r = tree->FindFirst(cur.data(), kBuf);
    while (r == kTreeFound) {
      ++n;
      // FindNext reads the entry in cur and writes the following one to next. The swap makes that
      // one the new start without copying it, and next is free to be overwritten.
      r = tree->FindNext(cur.data(), next.data(), kBuf);
      std::swap(cur, next);
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}
BENCHMARK_TEMPLATE(BM_Walk, TVazBTree);
BENCHMARK_TEMPLATE(BM_Walk, TVazBPlusTree);

}  // namespace
