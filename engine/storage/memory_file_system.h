// The process-wide root of files held in memory: a directory of named
// entries, found without regard to case, with a lock beside it. The engine
// makes the root at start-up and frees it at shut-down; nothing fills it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/critical_section.h"
#include "engine/foundation/runtime_errors.h"

namespace vaz {

// Names with an owned object each; names compare without regard to case.
class TvwMemoryDirectory : public TObject {
 public:
  TvwMemoryDirectory() = default;
  // Frees the object of every entry, first to last.
  ~TvwMemoryDirectory() override;
  TvwMemoryDirectory(const TvwMemoryDirectory&) = delete;
  TvwMemoryDirectory& operator=(const TvwMemoryDirectory&) = delete;

  // Appends an entry; the directory owns `object` (nil allowed). The index.
  int32_t AddObject(std::u16string name, TObject* object);
  // Index of the first entry named `name` under case folding, -1 when none.
  int32_t IndexOf(std::u16string_view name) const;
  const std::u16string& Name(int32_t index) const { return FEntries[index].Name; }
  TObject* Object(int32_t index) const { return FEntries[index].Object; }
  int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
  bool CaseSensitive() const { return false; }

 private:
  struct TEntry {
    std::u16string Name;
    TObject* Object;
  };
  std::vector<TEntry> FEntries;
};

class TvwMemoryFileImpl : public TObject {
 public:
  TvwMemoryFileImpl();
  // Frees the root directory, then the lock.
  ~TvwMemoryFileImpl() override;
  TvwMemoryFileImpl(const TvwMemoryFileImpl&) = delete;
  TvwMemoryFileImpl& operator=(const TvwMemoryFileImpl&) = delete;

  char16_t Slash() const { return FSlash; }
  TvwCriticalSection& CriticalSection() { return *FCriticalSection; }
  TvwMemoryDirectory& RootDirectory() { return *FRootDirectory; }

 private:
  char16_t FSlash;
  TvwCriticalSection* FCriticalSection;
  TvwMemoryDirectory* FRootDirectory;
};

// The process-wide root: made by the first InitMemoryFileSystem, freed by the
// matching last FinalizeMemoryFileSystem; nil outside.
TvwMemoryFileImpl* MemoryFileSystemRoot();
void InitMemoryFileSystem();
void FinalizeMemoryFileSystem();

}  // namespace vaz
