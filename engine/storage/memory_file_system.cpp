// The in-memory file-system root.
#include "engine/storage/memory_file_system.h"

#include "engine/storage/unit_instance.h"

#include "engine/foundation/collation.h"

namespace vaz {

namespace {

// The result has as many UTF-16 units as the input, so names of different lengths never match.
std::u16string Upper(std::u16string_view s) {
  std::u16string out(s.size(), u'\0');
  EngineUpperBufW(out.data(), s.data(), static_cast<int>(s.size()));
  return out;
}

TUnitInstance<TvwMemoryFileImpl> g_instance;

}  // namespace

TvwMemoryDirectory::~TvwMemoryDirectory() {
  for (TEntry& e : FEntries) {
    // An entry added with a nil object needs no test, as deleting null does nothing.
    delete e.Object;
    e.Object = nullptr;
  }
}

// Duplicates are not refused: after adding "A" and then "a", IndexOf gives 0 for either, and the
// second entry is reached only by its index.
int32_t TvwMemoryDirectory::AddObject(std::u16string name, TObject* object) {
  FEntries.push_back(TEntry{std::move(name), object});
  return Count() - 1;
}

int32_t TvwMemoryDirectory::IndexOf(std::u16string_view name) const {
  const std::u16string key = Upper(name);
  for (int32_t i = 0; i < Count(); ++i)
    if (Upper(FEntries[i].Name) == key) return i;
  return -1;
}

TvwMemoryFileImpl::TvwMemoryFileImpl()
    : FSlash(u'\\'), FCriticalSection(new TvwCriticalSection), FRootDirectory(new TvwMemoryDirectory) {}

TvwMemoryFileImpl::~TvwMemoryFileImpl() {
  // The entries' objects are destroyed in this step, while the lock still exists.
  delete FRootDirectory;
  delete FCriticalSection;
}

TvwMemoryFileImpl* MemoryFileSystemRoot() { return g_instance.Get(); }

void InitMemoryFileSystem() { g_instance.Init(); }

void FinalizeMemoryFileSystem() { g_instance.Finalize(); }

}  // namespace vaz
