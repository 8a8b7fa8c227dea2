// What the tree tests share: a page manager and OS file system over a
// temporary directory, client storages on them, and the ordering tests the
// trees are driven with.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/client_storage.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/tree_base.h"
#include "engine/foundation/utf_text.h"
#include "tests/support/temp_dir.h"

namespace vaz::treetest {

using Bytes = std::vector<uint8_t>;

// Fixed-size entries compare bytewise over `size` bytes.
inline TVglFun BytewiseLess(size_t size) {
  return [size](const void* x, const void* y, const void*, TVglOptions&, bool& equal) {
    const int c = std::memcmp(x, y, size);
    equal = c == 0;
    return c < 0;
  };
}

// Variable-size entries carry their length: a UInt16 n, then n bytes. They
// compare bytewise, a shorter one before a longer one it begins.
inline size_t VarLength(const void* p) {
  uint16_t n;
  std::memcpy(&n, p, 2);
  return n;
}
inline TVglFun VarLess() {
  return [](const void* x, const void* y, const void*, TVglOptions&, bool& equal) {
    const size_t nx = VarLength(x), ny = VarLength(y);
    int c = std::memcmp(static_cast<const uint8_t*>(x) + 2, static_cast<const uint8_t*>(y) + 2, std::min(nx, ny));
    if (c == 0) c = nx < ny ? -1 : (nx > ny ? 1 : 0);
    equal = c == 0;
    return c < 0;
  };
}
// The same order for the models' containers.
struct VarOrder {
  bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
    TVglOptions options = 0;
    bool equal = false;
    static const TVglFun less = VarLess();
    return less(a.data(), b.data(), nullptr, options, equal);
  }
};
inline Bytes VarEntry(const Bytes& content) {
  Bytes e(content.size() + 2);
  const auto n = static_cast<uint16_t>(content.size());
  std::memcpy(e.data(), &n, 2);
  std::memcpy(e.data() + 2, content.data(), content.size());
  return e;
}
inline Bytes RandomBytes(std::mt19937& rng, size_t size) {
  Bytes b(size);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// The entries a walk delivers: FindFirst and FindNext, or backwards
// FindLast and FindPrev (then reversed), through buffers of `size` bytes,
// each entry cut by `trim`.
inline std::vector<Bytes> Walk(TVazTreeBase& tree, uint16_t size, bool forward,
                               const std::function<Bytes(const Bytes&)>& trim) {
  std::vector<Bytes> out;
  Bytes cur(size), next(size);
  int16_t r = forward ? tree.FindFirst(cur.data(), size) : tree.FindLast(cur.data(), size);
  while (r == kTreeFound) {
    out.push_back(trim(cur));
    r = forward ? tree.FindNext(cur.data(), next.data(), size) : tree.FindPrev(cur.data(), next.data(), size);
    std::swap(cur, next);
  }
  if (!forward) std::reverse(out.begin(), out.end());
  return out;
}

// A page manager and a file system of their own over a fresh directory.
class TreeFiles {
 public:
  TreeFiles() {
    fs_.SetBaseDirectory(Utf8ToUtf16(dir_.path()));
    pm_.RegisterClient(1, 40960);
  }

  // A closed client storage on `name` with that page size.
  // Through `fs` when given, else the OS file system.
  std::unique_ptr<TVazClientStorage> Storage(const std::u16string& name, int32_t page_size,
                                             TvwFileSystem* fs = nullptr) {
    auto cs = std::make_unique<TVazClientStorage>(&pm_, fs != nullptr ? fs : &fs_, 1, nullptr);
    cs->SetName(name);
    cs->SetPageSize(page_size);
    return cs;
  }

  const testsupport::TempDir& dir() const { return dir_; }
  TVazPageManager& pm() { return pm_; }
  TvwOSFileSystem& fs() { return fs_; }

 private:
  testsupport::TempDir dir_;
  TvwOSFileSystem fs_;
  TVazPageManager pm_;
};

// A page manager of its own with the tree's file open in it: how another
// process (or a forked child of the test) sees the file.
class OwnCache {
 public:
  OwnCache(TvwFileSystem& fs, const std::u16string& name, int32_t page_size) : storage_(&pm_, &fs, 2, nullptr) {
    pm_.RegisterClient(2, 40960);
    storage_.SetName(name);
    storage_.SetPageSize(page_size);
    storage_.Open(false, false);
  }
  TVazClientStorage& storage() { return storage_; }

 private:
  TVazPageManager pm_;
  TVazClientStorage storage_;
};

}  // namespace vaz::treetest
