#include "engine/foundation/page_manager.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "engine/foundation/collation.h"
#include "engine/foundation/rotating_log.h"
#include "engine/foundation/utf_text.h"
#include "platform/os/errors.h"

namespace vaz {

namespace {

constexpr char16_t kSubSystem[] = u"Page Manager";
// Open modes of the storages.
constexpr int32_t kModeExclusiveRead = 16;
constexpr int32_t kModeExclusiveReadWrite = 18;
constexpr int32_t kModeSharedRead = 64;
constexpr int32_t kModeSharedReadWrite = 66;

std::u16string Formatted(std::u16string_view templ, const FormatArgs& args) {
  return FormatTextOrTemplate(templ, args);
}

// Whether the cryptor's encryption is the storage's. A cryptor that has not
// been initialised is compared through a fresh encryption of its own.
bool SameEncryption(const TvwCryptor& cryptor, TVazEncryption* other) {
  if (cryptor.Encryption() != nullptr) return cryptor.IsCorrectEncryption(other);
  TvwCryptor probe;
  probe.SetEncryptionMethod(cryptor.EncryptionMethod());
  probe.SetKey(cryptor.Key());
  return probe.Initialize() && probe.IsCorrectEncryption(other);
}


}  // namespace

// ---------------------------------------------------------------------------
// Errors

EVazPageManager::EVazPageManager(const std::u16string& Operation, const std::u16string& Text)
    : Exception(Operation + u": " + Text) {}

// ---------------------------------------------------------------------------
// Tile memory

namespace {

// The slabs of a size start small and double, so that a process with a
// few small files maps little; once a size has the third bound mapped, each
// new slab has the largest size, that of a large page.
constexpr size_t kSmallestSlab = size_t{64} * 1024;
constexpr size_t kLargestSlab = size_t{2048} * 1024;
constexpr size_t kSmallSlabsTotal = size_t{512} * 1024;
constexpr size_t kSystemPage = 4096;

size_t RoundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

// Maps a slab with its pages present. A slab of the largest size is aligned
// to it and asked to be backed by one large page where the system has them:
// one fault for the whole slab. Raises std::bad_alloc.
void* MapSlab(size_t bytes) {
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS;
  if (bytes != kLargestSlab) {
#ifdef MAP_POPULATE
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags | MAP_POPULATE, -1, 0);
#else
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
#endif
    if (base == MAP_FAILED) throw std::bad_alloc();
    return base;
  }
  void* area = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (area == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(area);
  const uintptr_t aligned = (start + bytes - 1) / bytes * bytes;
  if (aligned > start) munmap(area, aligned - start);
  if (aligned + bytes < start + 2 * bytes) munmap(reinterpret_cast<void*>(aligned + bytes), start + bytes - aligned);
  void* base = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(base, bytes, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  madvise(base, bytes, MADV_POPULATE_WRITE);
#endif
  return base;
}

}  // namespace

TVazTileMemory::~TVazTileMemory() {
  for (auto& [base, slab] : FSlabs) munmap(slab.Base, slab.Bytes);
}

size_t TVazTileMemory::StrideOf(int32_t Size) { return RoundUp(static_cast<size_t>(std::max(Size, 1)), 64); }

uint8_t* TVazTileMemory::Take(int32_t Size, bool& Zero) {
  const size_t stride = StrideOf(Size);
  for (auto& [base, slab] : FSlabs) {
    if (slab.Stride != stride) continue;
    if (!slab.Free.empty()) {
      uint8_t* block = slab.Free.back();
      slab.Free.pop_back();
      ++slab.Used;
      Zero = false;
      return block;
    }
    if (slab.Carved + stride <= slab.Bytes) {
      uint8_t* block = slab.Base + slab.Carved;
      slab.Carved += stride;
      ++slab.Used;
      Zero = !slab.Reused;
      return block;
    }
  }
  // An empty slab kept for another size is carved again for this one.
  for (auto& [base, slab] : FSlabs) {
    if (slab.Used > 0 || slab.Bytes < stride) continue;
    FMappedByStride[slab.Stride] -= slab.Bytes;
    FMappedByStride[stride] += slab.Bytes;
    slab.Stride = stride;
    slab.Free.clear();
    slab.Carved = stride;
    slab.Used = 1;
    slab.Reused = true;
    Zero = false;
    return slab.Base;
  }
  size_t& mapped = FMappedByStride[stride];
  const size_t wanted = mapped >= kSmallSlabsTotal ? kLargestSlab : std::clamp(mapped, kSmallestSlab, kLargestSlab);
  const size_t bytes = RoundUp(std::max(stride, wanted), kSystemPage);
  void* base = MapSlab(bytes);
  mapped += bytes;
  FMappedBytes += static_cast<int64_t>(bytes);
  Slab& slab = FSlabs[reinterpret_cast<uintptr_t>(base)];
  slab.Base = static_cast<uint8_t*>(base);
  slab.Bytes = bytes;
  slab.Stride = stride;
  slab.Carved = stride;
  slab.Used = 1;
  Zero = true;
  return slab.Base;
}

void TVazTileMemory::Give(uint8_t* Memory, int32_t Size) {
  if (Memory == nullptr) return;
  auto it = FSlabs.upper_bound(reinterpret_cast<uintptr_t>(Memory));
  if (it == FSlabs.begin()) return;
  --it;
  Slab& slab = it->second;
  if (Memory >= slab.Base + slab.Bytes || slab.Stride != StrideOf(Size)) return;
  if (--slab.Used > 0 || FMappedBytes <= FKeptBytes) {
    slab.Free.push_back(Memory);
    return;
  }
  Unmap(it);
}

std::map<uintptr_t, TVazTileMemory::Slab>::iterator TVazTileMemory::Unmap(
    std::map<uintptr_t, Slab>::iterator It) {
  Slab& slab = It->second;
  munmap(slab.Base, slab.Bytes);
  FMappedByStride[slab.Stride] -= slab.Bytes;
  FMappedBytes -= static_cast<int64_t>(slab.Bytes);
  return FSlabs.erase(It);
}

void TVazTileMemory::SetKeptBytes(int64_t Bytes) {
  FKeptBytes = Bytes;
  for (auto it = FSlabs.begin(); it != FSlabs.end() && FMappedBytes > FKeptBytes;) {
    it = it->second.Used > 0 ? std::next(it) : Unmap(it);
  }
}

// ---------------------------------------------------------------------------
// Tiles

TVazStoragePage::TVazStoragePage(TVazPageManager* PageManager, int32_t MemorySize, bool* Zero)
    : FMemorySize(MemorySize), FPageManager(PageManager) {
  bool zero = false;
  FMemory = FPageManager->TileMemory().Take(MemorySize, zero);
  if (Zero != nullptr) *Zero = zero;
}

TVazStoragePage::~TVazStoragePage() { FPageManager->TileMemory().Give(FMemory, FMemorySize); }

void TVazStoragePage::Resize(int32_t NewSize) {
  ForgetCheckedPages();
  bool zero = false;
  uint8_t* memory = FPageManager->TileMemory().Take(NewSize, zero);
  const int32_t kept = std::min(NewSize, FMemorySize);
  std::memcpy(memory, FMemory, static_cast<size_t>(kept));
  if (NewSize > kept && !zero) std::memset(memory + kept, 0, static_cast<size_t>(NewSize - kept));
  FPageManager->TileMemory().Give(FMemory, FMemorySize);
  FMemory = memory;
  FMemorySize = NewSize;
}

// ---------------------------------------------------------------------------
// Storages

TVazStorage::TVazStorage(TvwFileSystem* FileSystem, const std::u16string& Name, TvwFileHandle FileHdl,
                         bool ReadOnly, bool Exclusive, std::unique_ptr<TVazEncryption> Encryption)
    : FName(Name),
      FFileSystem(FileSystem),
      FReadOnly(ReadOnly),
      FExclusive(Exclusive),
      FFileHdl(FileHdl),
      FEncryption(std::move(Encryption)) {
  if (FEncryption != nullptr && FEncryption->Transforms()) FCipher = FEncryption.get();
  FTileSize = FFileSystem->GetPageSize();
  FTileCount = TileCountOfFile();
  FCachedPages.assign(static_cast<size_t>(std::max(64, FTileCount / 10)), nullptr);
}

int32_t TVazStorage::TileCountOfFile() const {
  const int64_t size = FFileSystem->GetFileSize(FFileHdl);
  FKnownLength = size >= 0 ? size : -1;
  const int64_t ts = TileSize();
  return static_cast<int32_t>((std::max<int64_t>(size, 0) + ts - 1) / ts);
}

void TVazStorage::AddToHash(TVazStoragePage* Tile) {
  // A file that grew since it was opened (every new one) would otherwise
  // keep the buckets of its first length, and each look-up would walk long
  // chains. A look-up that misses walks its whole chain, each tile on it
  // most often out of the processor's caches: there are at most as many
  // tiles as buckets.
  if (FHashedTiles >= static_cast<int64_t>(FCachedPages.size())) Rehash(4 * FCachedPages.size());
  TVazStoragePage** link = &FCachedPages[BucketOf(Tile->FTileNo, FCachedPages.size())];
  while (*link != nullptr) link = &(*link)->FNextInHash;
  *link = Tile;
  Tile->FNextInHash = nullptr;
  ++FHashedTiles;
  FReleasedTo = std::min(FReleasedTo, Tile->FTileNo);
}

void TVazStorage::RemoveFromHash(TVazStoragePage* Tile) {
  TVazStoragePage** link = &FCachedPages[BucketOf(Tile->FTileNo, FCachedPages.size())];
  while (*link != nullptr && *link != Tile) link = &(*link)->FNextInHash;
  if (*link == Tile) {
    *link = Tile->FNextInHash;
    --FHashedTiles;
  }
  Tile->FNextInHash = nullptr;
}

int32_t TVazStorage::LongestChain() const {
  int32_t longest = 0;
  for (const TVazStoragePage* head : FCachedPages) {
    int32_t length = 0;
    for (const TVazStoragePage* t = head; t != nullptr; t = t->FNextInHash) ++length;
    longest = std::max(longest, length);
  }
  return longest;
}

void TVazStorage::Rehash(size_t Buckets) {
  std::vector<TVazStoragePage*> buckets(Buckets, nullptr);
  std::vector<TVazStoragePage**> tails(Buckets, nullptr);
  for (size_t b = 0; b < Buckets; ++b) tails[b] = &buckets[b];
  // Each chain keeps its order, as a tile of a number and its invalid
  // predecessors still held by a site stay in the order they came.
  for (TVazStoragePage* head : FCachedPages) {
    for (TVazStoragePage* tile = head; tile != nullptr;) {
      TVazStoragePage* next = tile->FNextInHash;
      const size_t b = BucketOf(tile->FTileNo, Buckets);
      *tails[b] = tile;
      tails[b] = &tile->FNextInHash;
      tile->FNextInHash = nullptr;
      tile = next;
    }
  }
  FCachedPages = std::move(buckets);
}

void TVazStorage::KeepChecks(const TVazStoragePage& Tile) {
  const uint64_t checks = Tile.FCheckedPages.load(std::memory_order_relaxed);
  // A tile of another size than the storage's own holds other pages.
  if (Tile.FTileNo < 0 || Tile.FMemorySize != TileSize() * TilesPerPage()) return;
  const auto at = static_cast<size_t>(Tile.FTileNo);
  if (checks == 0) {
    if (at < FKeptChecks.size()) FKeptChecks[at] = 0;
    return;
  }
  if (at >= FKeptChecks.size()) FKeptChecks.resize(at + 1, 0);
  FKeptChecks[at] = checks;
}

uint64_t TVazStorage::TakeKeptChecks(int32_t TileNo) {
  const auto at = static_cast<size_t>(TileNo);
  if (TileNo < 0 || at >= FKeptChecks.size()) return 0;
  return std::exchange(FKeptChecks[at], 0);
}

void TVazStorage::LinkModified(TVazStoragePage* Tile) {
  Tile->FNextModified = FFirstModifiedPage;
  FFirstModifiedPage = Tile;
}

// ---------------------------------------------------------------------------
// Page manager: registries

TVazPageManager::~TVazPageManager() {
  FTileCaches.clear();
  FPooledTiles = 0;
  for (auto& storage : FStorages) {
    if (!storage) continue;
    SweepStorage(*storage, [](TVazStoragePage&) { return TVazSweepAction::Release; });
    storage->FFileSystem->CloseFile(storage->FFileHdl);
  }
  FTileCaches.clear();
  FStorages.clear();
  FFileSystems.clear();
}

void TVazPageManager::SetLog(TvwLog* Log) {
  TVazPageManagerLock lock(*this);
  FLog = Log;
}

void TVazPageManager::LogMessage(int16_t Severity, std::u16string_view Msg, const FormatArgs& Args) {
  if (FLog != nullptr) FLog->Log(Severity, kSubSystem, Msg, Args);
}

void TVazPageManager::RaiseError(const std::u16string& Operation, const std::u16string& Text) {
  LogMessage(3, Operation);
  throw EVazPageManager(Operation, Text);
}

namespace {

thread_local TVazWriteFailure t_write_failure;

[[noreturn]] void ThrowWriteFailed(const std::u16string& FileName, int32_t Code) {
  t_write_failure = {FileName, Code};
  throw EVazPMWriteFailed(u"Saving tile", u"Cannot write tile to storage", FileName, Code);
}

}  // namespace

const TVazWriteFailure& LastWriteFailure() { return t_write_failure; }

void ForgetWriteFailure() { t_write_failure = {}; }

EVazEngine FileWriteError(const std::u16string& FileName, int32_t SystemError) {
  std::u16string message = EVazEngine(3, FileName).MessageW();
  // Every system error carries its reason, an I/O device error (1117) as
  // well as a full disk; the engine's own code has none to give.
  if (SystemError > 0 && SystemError != kFsErrorNoLockingSupport)
    message += u". " + Utf8ToUtf16(plat::os::ErrorText(static_cast<uint32_t>(SystemError)));
  return EVazEngine::CreateMsg(3, message);
}

void TVazPageManager::RaiseWriteError(const TVazStorage& Storage) {
  // Read before anything else can change it.
  const int32_t code = Storage.FFileSystem->GetLastError();
  LogMessage(3, u"Saving tile");
  ThrowWriteFailed(Storage.FName, code);
}

void TVazPageManager::CutFile(TVazStorage& Storage, int64_t Size) {
  try {
    Storage.FFileSystem->SetFileSize(Storage.FFileHdl, Size);
  } catch (const EInOutError& e) {
    LogMessage(3, u"Saving tile");
    ThrowWriteFailed(Storage.FName, e.ErrorCode());
  }
}

void TVazPageManager::RegisterClient(int32_t /*ClientHdl*/, int32_t CacheSize) {
  TVazPageManagerLock lock(*this);
  FCacheLimit += int64_t{CacheSize} * 1024;
  FTileMemory.SetKeptBytes(FCacheLimit);
}

void TVazPageManager::UnregisterClient(int32_t /*ClientHdl*/, int32_t CacheSize) {
  TVazPageManagerLock lock(*this);
  FCacheLimit = std::max<int64_t>(FCacheLimit - int64_t{CacheSize} * 1024, 0);
  FTileMemory.SetKeptBytes(FCacheLimit);
  MakeRoom();
}

TVazFileSystemEntry* TVazPageManager::FindFileSystemEntry(const std::u16string& Name) const {
  for (const auto& entry : FFileSystems) {
    if (CollateCompareTextW(entry->Name(), Name) == 0) return entry.get();
  }
  return nullptr;
}

bool TVazPageManager::AddFileSystem(const std::u16string& Name, std::unique_ptr<TvwFileSystem> FileSystem) {
  TVazPageManagerLock lock(*this);
  // Only a look: a refused registration must not leave a reference behind,
  // or the registered file system would never be closed.
  if (FindFileSystemEntry(Name) != nullptr) return false;
  FFileSystems.push_back(std::make_unique<TVazFileSystemEntry>(Name, std::move(FileSystem)));
  return true;
}

TvwFileSystem* TVazPageManager::GetFileSystem(const std::u16string& Name) {
  TVazPageManagerLock lock(*this);
  TVazFileSystemEntry* entry = FindFileSystemEntry(Name);
  if (entry == nullptr) return nullptr;
  entry->AddReference();
  return entry->FileSystem();
}

void TVazPageManager::ReleaseFileSystem(TvwFileSystem* FileSystem) {
  TVazPageManagerLock lock(*this);
  auto it = std::find_if(FFileSystems.begin(), FFileSystems.end(),
                         [&](const auto& e) { return e->FileSystem() == FileSystem; });
  if (it == FFileSystems.end()) {
    const std::u16string name = FileSystem != nullptr ? FileSystem->GetBaseDirectory() : std::u16string();
    RaiseError(u"Releasing file system", Formatted(u"File system \"%s\" not fond", {name}));
  }
  if ((*it)->ReleaseReference()) {
    FileSystem->Close();
    FFileSystems.erase(it);
  }
}

// ---------------------------------------------------------------------------
// Page manager: storages

// A storage object with one reference on an open handle; the handle is
// closed again when the object cannot be made.
std::unique_ptr<TVazStorage> TVazPageManager::MakeStorage(TvwFileSystem* fs, const std::u16string& name,
                                                          TvwFileHandle hdl, bool read_only, bool exclusive, const TvwCryptor* cryptor) {
  try {
    auto storage = std::make_unique<TVazStorage>(fs, name, hdl, read_only, exclusive,
                                                 cryptor != nullptr ? cryptor->CreateEncryption() : nullptr);
    storage->FRefCounter = 1;
    return storage;
  } catch (...) {
    fs->CloseFile(hdl);
    throw;
  }
}

TVazStorage* TVazPageManager::Storage(int32_t StorageHdl) const {
  if (StorageHdl < 1 || StorageHdl > static_cast<int32_t>(FStorages.size())) return nullptr;
  return FStorages[static_cast<size_t>(StorageHdl - 1)].get();
}

int32_t TVazPageManager::CreateStorage(TvwFileSystem* FileSystem, const std::u16string& Name,
                                       const TvwCryptor* Cryptor, bool OnlyNew) {
  TVazPageManagerLock lock(*this);
  const TvwFileHandle hdl = OnlyNew ? FileSystem->CreateNewFile(Name) : FileSystem->CreateFile(Name);
  if (!TvwFileSystem::IsValidHandle(hdl)) {
    RaiseError(u"Cannot create storage " + Name, u"Error " + Formatted(u"%d", {FileSystem->GetLastError()}));
  }
  std::unique_ptr<TVazStorage> storage = MakeStorage(FileSystem, Name, hdl, false, false, Cryptor);
  for (size_t i = FStorages.size(); i-- > 0;) {
    if (!FStorages[i]) {
      FStorages[i] = std::move(storage);
      return static_cast<int32_t>(i) + 1;
    }
  }
  FStorages.push_back(std::move(storage));
  LogMessage(2, u"There are %d open storages", {static_cast<int32_t>(FStorages.size())});
  return static_cast<int32_t>(FStorages.size());
}

int32_t TVazPageManager::OpenStorage(TvwFileSystem* FileSystem, const std::u16string& Name,
                                     const TvwCryptor* Cryptor, bool Exclusive, bool ReadOnly) {
  TVazPageManagerLock lock(*this);
  for (size_t i = 0; i < FStorages.size(); ++i) {
    TVazStorage* st = FStorages[i].get();
    if (st == nullptr || st->FFileSystem != FileSystem || CollateCompareTextW(st->FName, Name) != 0) continue;
    if (Exclusive || st->FExclusive) {
      throw EVazPMStorageAccessDenied(
          Formatted(u"Cannot open storage \"%s\": May not be opened twice if one is exclusive", {Name}));
    }
    const bool has_cryptor = Cryptor != nullptr;
    const bool has_encryption = st->FEncryption != nullptr;
    if (has_cryptor != has_encryption || (has_cryptor && !SameEncryption(*Cryptor, st->FEncryption.get()))) {
      throw EVazPMStorageAccessDenied(u"Wrong encryption");
    }
    ++st->FRefCounter;
    return static_cast<int32_t>(i) + 1;
  }

  const int32_t mode = Exclusive ? (ReadOnly ? kModeExclusiveRead : kModeExclusiveReadWrite)
                                 : (ReadOnly ? kModeSharedRead : kModeSharedReadWrite);
  const TvwFileHandle hdl = FileSystem->OpenFile(Name, mode);
  if (!TvwFileSystem::IsValidHandle(hdl)) {
    // Whether the file is there is asked only of an open that failed: one
    // that succeeds has found it.
    const int32_t code = FileSystem->GetLastError();
    if (!FileSystem->FileExists(Name)) throw EVazPMStorageNotFound(Formatted(u"Storage \"%s\" not found", {Name}));
    FileSystem->SetLastError(code);
    throw EVazPMStorageAccessDenied(Formatted(u"Cannot open storage \"%s\": %s",
                                              {Name, FileSystem->GetErrorMessage(FileSystem->GetLastError())}));
  }
  std::unique_ptr<TVazStorage> storage = MakeStorage(FileSystem, Name, hdl, ReadOnly, Exclusive, Cryptor);
  FStorages.push_back(std::move(storage));
  LogMessage(1, u"Storage \"%s\" opened.", {Name});
  return static_cast<int32_t>(FStorages.size());
}

void TVazPageManager::ReleaseStorage(int32_t StorageHdl) {
  TVazPageManagerLock lock(*this);
  TVazStorage* st = Storage(StorageHdl);
  if (st == nullptr || --st->FRefCounter > 0) return;
  SweepStorage(*st, [](TVazStoragePage&) { return TVazSweepAction::Release; });
  st->FFileSystem->CloseFile(st->FFileHdl);
  FStorages[static_cast<size_t>(StorageHdl - 1)].reset();
  // Free slots at the end go, so that storages opened and released one
  // after another (a statement's temporary tables) do not lengthen the list
  // for good: an opening appends, and every look-up by name walks the list.
  while (!FStorages.empty() && !FStorages.back()) FStorages.pop_back();
}

void TVazPageManager::UpdateStorageDir(int32_t StorageHdl) {
  TVazPageManagerLock lock(*this);
  TVazStorage* st = Storage(StorageHdl);
  if (st == nullptr) return;
  st->FFileSystem->CloseFile(st->FFileHdl);
  // The same file opened again holds what it held: the cached tiles stay,
  // and so do the checks kept for tiles that left. (A writer calls this
  // every so many flushes; forgetting them there made every leaf of a tree
  // larger than the cache be checked again when next read.)
  st->FFileHdl = st->FFileSystem->OpenFile(st->FName, kModeSharedReadWrite);
  if (!TvwFileSystem::IsValidHandle(st->FFileHdl)) {
    throw EVazPMStorageAccessDenied(
        Formatted(u"Cannot open storage \"%s\": %s",
                  {st->FName, st->FFileSystem->GetErrorMessage(st->FFileSystem->GetLastError())}));
  }
}

// ---------------------------------------------------------------------------
// Page manager: tiles

int32_t TVazPageManager::PoolCount(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(FTileCaches.size())) return 0;
  return static_cast<int32_t>(FTileCaches[static_cast<size_t>(Index)].size());
}

TVazStoragePage* TVazPageManager::TakeTile(int32_t MemorySize, bool& Zero) {
  Zero = false;
  const size_t index = static_cast<size_t>(MemorySize / kTileUnit);
  if (index < FTileCaches.size() && !FTileCaches[index].empty()) {
    TVazStoragePage* tile = FTileCaches[index].back().release();
    FTileCaches[index].pop_back();
    --FPooledTiles;
    if (tile->FMemorySize != MemorySize) {  // a pool shared by sizes that are no multiple of the unit
      FCacheSize += MemorySize - tile->FMemorySize;
      tile->Resize(MemorySize);
    }
    return tile;
  }
  auto* tile = new TVazStoragePage(this, MemorySize, &Zero);
  FCacheSize += MemorySize;
  return tile;
}

void TVazPageManager::ReturnToPool(TVazStoragePage* Tile) {
  Unpark(Tile);
  SetTileState(*Tile, kTileClean);
  Tile->ForgetCheckedPages();
  Tile->FStorageHdl = 0;
  Tile->FTileNo = 0;
  Tile->FNextInHash = nullptr;
  Tile->FLocks = 0;
  Tile->FNextModified = nullptr;
  Tile->FPreferred = false;
  Tile->FSpared = false;
  LeaveUseList(Tile);
  const size_t index = static_cast<size_t>(Tile->FMemorySize / kTileUnit);
  if (FTileCaches.size() <= index) FTileCaches.resize(index + 1);
  FTileCaches[index].emplace_back(Tile);
  ++FPooledTiles;
}

void TVazPageManager::CryptTile(TVazStorage& Storage, uint8_t* Memory, int32_t MemorySize, bool Encrypt) {
  TVazEncryption* const cipher = Storage.FCipher;
  if (cipher == nullptr) return;
  const int32_t ts = Storage.TileSize();
  for (int32_t pos = 0; pos < MemorySize; pos += ts) {
    const int32_t n = std::min(ts, MemorySize - pos);
    if (Encrypt) {
      cipher->EncryptBlock(Memory + pos, n);
    } else {
      cipher->DecryptBlock(Memory + pos, n);
    }
  }
}

TVazStoragePage* TVazPageManager::ReadStorageTile(int32_t /*ClientHdl*/, int32_t StorageHdl, int32_t TileNo,
                                                  int32_t TileCount) {
  TVazPageManagerLock lock(*this);
  return ReadStorageTile(*Storage(StorageHdl), StorageHdl, TileNo, TileCount);
}

void TVazPageManager::GrowTile(TVazStorage& st, TVazStoragePage& Tile) {
  FCacheSize += st.FPageSize - Tile.FMemorySize;
  if (Tile.IsModified()) FChangedBytes += st.FPageSize - Tile.FMemorySize;
  Tile.Resize(st.FPageSize);
}

TVazStoragePage* TVazPageManager::ReadUncachedTile(TVazStorage& st, int32_t StorageHdl, int32_t TileNo,
                                                   int32_t TileCount) {
  const int32_t ts = st.TileSize();
  const int32_t size = TileCount * ts;
  const bool full = FCacheSize >= FCacheLimit;
  // A walk along the file reads the tiles in their order, passing the few
  // it finds cached.
  const int64_t gap = int64_t{TileNo} - st.FLastTileRead;
  const bool walk = gap > 0 && gap <= 4 * int64_t{TileCount};
  const bool walked_again = walk && TileNo <= st.FWalkEnd;
  // The tiles a walk has passed leave first, before room is made for the
  // tiles it reads now.
  if (full && walked_again) DropPassedTiles(st, TileNo, TileCount);
  MakeRoom(size);
  bool zero = false;
  TVazStoragePage* tile = TakeTile(size, zero);
  tile->FStorageHdl = StorageHdl;
  tile->FTileNo = TileNo;
  // Reading ahead waits for a walk's second step: scattered reads of a
  // file larger than the cache now and then land a few tiles after the one
  // read before them, and each would bring in up to fifteen tiles nobody
  // asked for, copied from the file and pushing out as many that are used.
  // The tiles read ahead come in the same call as the one asked for.
  const bool own_size = size == ts * st.TilesPerPage();
  TVazStoragePage* ahead[kMostTilesAhead];
  int32_t taken = 0;
  if (walk && st.FWalking && own_size) {
    try {
      taken = TakeTilesAhead(st, TileNo, size, ahead);
    } catch (...) {
      ReturnToPool(tile);
      throw;
    }
  }
  int32_t read = 0;
  if (taken == 0) {
    read = st.FFileSystem->FileReadPages(st.FFileHdl, int64_t{TileNo} * ts, tile->Memory(), size);
  } else {
    TvwFileSystem::ReadPart parts[kMostTilesAhead + 1];
    parts[0] = {tile->Memory(), size};
    for (int32_t i = 0; i < taken; ++i) parts[i + 1] = {ahead[i]->Memory(), size};
    read = st.FFileSystem->FileReadScatter(st.FFileHdl, int64_t{TileNo} * ts, parts, taken + 1);
  }
  ++st.FTraffic.Reads;
  if (read > 0) st.FTraffic.TilesRead += (int64_t{read} + ts - 1) / ts;
  if (read < 0) {
    if (taken > 0) PlaceTilesAhead(st, *tile, ahead, taken, 0);
    ReturnToPool(tile);
    RaiseError(u"Loading tile", u"Cannot read tile from storage");
  }
  const int32_t own = std::min(read, size);
  // Past the end of the file the tile is zero: a recycled tile still holds
  // the data of the file it served before.
  if (!zero && own < size) std::memset(tile->Memory() + own, 0, static_cast<size_t>(size - own));
  // Decrypt only what came from the file; the zero tail stays zero.
  const int32_t whole_tiles_read = (own + ts - 1) / ts * ts;
  CryptTile(st, tile->Memory(), std::min(size, whole_tiles_read), false);
  const uint64_t checks = st.TakeKeptChecks(TileNo);
  const bool whole = own == size && own_size;
  if (whole) tile->SetPageChecks(~uint64_t{0}, checks);
  tile->FPreferred = st.FPreferred;
  st.AddToHash(tile);
  st.FLastTileRead = TileNo;
  st.FWalking = walk;
  if (walk) {
    st.FWalkedAgain = walked_again;
    st.FWalkFrom = TileNo;
    st.FWalkEnd = std::max(st.FWalkEnd, TileNo);
  } else {
    st.FWalkFrom = INT32_MAX;
  }
  // Scattered reads of a file larger than the cache (a walk in the order
  // of an index other than the file's own, a round of random look-ups)
  // would each push out the tile used longest ago: when they come round
  // to a tile again, every tile has been replaced once and nothing is
  // found. So a tile read off a walk, into a full cache, enters at the end
  // of the use list, and only every 32nd at its head: most of the cache
  // then keeps tiles that came before, and a tile found again goes to the
  // head as any other. A walk (whose tiles serve the reads that follow,
  // and which reads ahead), a cache still filling and the tiles of a file
  // kept in preference enter at the head as before.
  if (full && !walk && !st.FPreferred && ++FScatteredReads % kScatteredReadsPerHead != 0)
    MarkLeastUsed(tile);
  else
    MarkUsed(tile);
  if (taken > 0) PlaceTilesAhead(st, *tile, ahead, taken, whole ? (read - size) / size : 0);
  return tile;
}

int32_t TVazPageManager::TakeTilesAhead(TVazStorage& Storage, int32_t TileNo, int32_t Size,
                                        TVazStoragePage** Tiles) {
  const int32_t step = Size / Storage.TileSize();
  const int32_t first = TileNo + step;
  int32_t count = 0;
  while (count < kMostTilesAhead && int64_t{count + 1} * Size * 8 <= FCacheLimit &&
         first + (count + 1) * step <= Storage.FTileCount && Storage.FindTile(first + count * step) == nullptr)
    ++count;
  // The tiles are taken first and the file is read straight into them: a
  // file larger than the cache has every byte of a walk read this way, and
  // a copy through a buffer of its own would move each byte twice. The
  // tile asked for is on no list yet, so making room cannot give it up.
  int32_t taken = 0;
  try {
    for (; taken < count; ++taken) {
      MakeRoom(Size);
      bool zero = false;
      Tiles[taken] = TakeTile(Size, zero);
    }
  } catch (const std::bad_alloc&) {
  } catch (...) {
    for (int32_t i = 0; i < taken; ++i) ReturnToPool(Tiles[i]);
    throw;
  }
  return taken;
}

void TVazPageManager::PlaceTilesAhead(TVazStorage& Storage, const TVazStoragePage& Tile, TVazStoragePage** Tiles,
                                      int32_t Taken, int32_t Whole) {
  const int32_t size = Tile.FMemorySize;
  const int32_t step = size / Storage.TileSize();
  for (int32_t i = Taken; i-- > std::max(Whole, 0);) ReturnToPool(Tiles[i]);
  if (Whole <= 0 || Taken <= 0) return;
  for (int32_t i = 0; i < std::min(Whole, Taken); ++i) {
    TVazStoragePage* tile = Tiles[i];
    tile->FStorageHdl = Tile.FStorageHdl;
    tile->FTileNo = Tile.FTileNo + (i + 1) * step;
    CryptTile(Storage, tile->Memory(), size, false);
    tile->SetPageChecks(~uint64_t{0}, Storage.TakeKeptChecks(tile->FTileNo));
    tile->FPreferred = Storage.FPreferred;
    MarkUsed(tile);
    Storage.AddToHash(tile);
    Storage.FLastTileRead = tile->FTileNo;
  }
  Storage.FWalkEnd = std::max(Storage.FWalkEnd, Storage.FLastTileRead);
}

void TVazPageManager::DropPassedTiles(TVazStorage& Storage, int32_t TileNo, int32_t TileCount) {
  // A walk's last read took its tile and fifteen ahead at the most, and
  // the walk goes on within four tiles of it.
  constexpr int64_t kMostPassed = 20;
  const int64_t from = std::max(int64_t{Storage.FWalkFrom}, int64_t{TileNo} - kMostPassed * TileCount);
  for (int64_t no = from; no < TileNo; no += TileCount) {
    TVazStoragePage* tile = Storage.FindTile(static_cast<int32_t>(no));
    if (tile == nullptr || tile->State() != kTileClean || tile->FLocks > 0) continue;
    MarkLeastUsed(tile);
    tile->FSpared = true;
  }
}

TVazStoragePage* TVazPageManager::NewStorageTile(int32_t /*ClientHdl*/, int32_t StorageHdl, int32_t TileNo,
                                                 int32_t TileCount) {
  TVazPageManagerLock lock(*this);
  TVazStorage& st = *Storage(StorageHdl);
  const int32_t size = TileCount * st.TileSize();
  MakeRoom(size);
  bool zero = false;
  TVazStoragePage* tile = TakeTile(size, zero);
  // A new page starts empty, never with another file's data.
  if (!zero) std::memset(tile->Memory(), 0, static_cast<size_t>(size));
  tile->FStorageHdl = StorageHdl;
  tile->FTileNo = TileNo;
  st.TakeKeptChecks(TileNo);
  tile->FPreferred = st.FPreferred;
  MarkUsed(tile);
  st.AddToHash(tile);
  if (TileNo >= st.FTileCount) st.FTileCount = TileNo + TileCount;
  // A tile made here is cached as a tile a walk has read: a walk over the
  // file finds the tiles made last ahead of it, and keeps them for when it
  // gets there by letting the tiles it has passed leave first.
  st.FWalkEnd = std::max(st.FWalkEnd, TileNo);
  return tile;
}

void TVazPageManager::WriteTile(TVazStorage& Storage, TVazStoragePage& Tile) {
  const uint8_t* data = Tile.Memory();
  std::unique_ptr<uint8_t[]> encrypted;
  if (Storage.FCipher != nullptr) {
    // Encrypt a copy: the cached tile stays plain for its readers.
    encrypted.reset(new uint8_t[static_cast<size_t>(Tile.FMemorySize)]);
    std::memcpy(encrypted.get(), Tile.Memory(), static_cast<size_t>(Tile.FMemorySize));
    CryptTile(Storage, encrypted.get(), Tile.FMemorySize, true);
    data = encrypted.get();
  }
  const int32_t written =
      Storage.FFileSystem->FileWrite(Storage.FFileHdl, int64_t{Tile.FTileNo} * Storage.TileSize(), data,
                                     Tile.FMemorySize);
  ++Storage.FTraffic.Writes;
  Storage.FTraffic.TilesWritten += Tile.FMemorySize / Storage.TileSize();
  // A short write loses the rest of the tile as surely as a failed one.
  if (written != Tile.FMemorySize) RaiseWriteError(Storage);
  Storage.FKnownLength = std::max(Storage.FKnownLength, int64_t{Tile.FTileNo} * Storage.TileSize() + written);
}

namespace {

// The journal a flush of several tiles leaves at the end of the file while
// it writes them in place: for every tile its number, its length and the
// bytes it gets, then the trailer, which ends the file. A process killed
// anywhere in that flush leaves either a journal that is not whole (the
// tiles were not touched yet) or a whole one that writes them all again.
constexpr uint64_t kJournalMagic = 0x4C4E524A5A4156A5ULL;
constexpr int32_t kJournalEntryHead = 8;
struct JournalTrailer {
  uint64_t Magic;
  int64_t FileLength;  // the length of the file without its journal
  int64_t BodyLength;
  uint64_t Sum;
};
static_assert(sizeof(JournalTrailer) == 32);

uint64_t JournalSum(const uint8_t* data, size_t size) {
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ size;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, data + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
    h ^= h >> 32;
  }
  for (; i < size; ++i) h = (h ^ data[i]) * 0xC4CEB9FE1A85EC53ULL;
  return h ^ (h >> 29);
}

}  // namespace

void TVazPageManager::WriteModifiedTiles(TVazStorage& Storage, bool Journal) {
  // The header tile is left for last: a process killed in the middle of
  // the flush leaves pages the header does not reach yet, never a header
  // that reaches pages not written.
  //
  // The list is taken apart on the one walk that gathers the tiles, and the
  // tiles are sorted by the numbers gathered beside them: a flush of a full
  // cache would otherwise reach every tile's memory (mostly out of the
  // processor's caches) once for each comparison and once more to take the
  // list apart. On failure the tiles not written go back on the list.
  TVazStoragePage* rest = std::exchange(Storage.FFirstModifiedPage, nullptr);
  std::vector<std::pair<int32_t, TVazStoragePage*>>& order = FFlushOrder;
  order.clear();
  TVazStoragePage* header = nullptr;
  try {
    while (rest != nullptr) {
      TVazStoragePage* t = rest;
      if (t->IsModified()) {
        if (t->FTileNo == 0)
          header = t;
        else
          order.emplace_back(t->FTileNo, t);
      }
      rest = std::exchange(t->FNextModified, nullptr);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TVazStoragePage*>& tiles = FFlushTiles;
    tiles.clear();
    for (const auto& entry : order) tiles.push_back(entry.second);
    if (header != nullptr) tiles.push_back(header);
    const int64_t ts = Storage.TileSize();
    // A first tile that holds the file's header and records after it is
    // written in two parts, the records first: a write cut short leaves the
    // old header, which does not count a record only partly there.
    const int32_t head = Storage.FHeadBytes;
    const bool split_header = header != nullptr && Storage.SplitsHeader(*header);
    // A change whose tiles must reach the file together goes first to the
    // journal behind the file's end, in one write; the tiles' bytes are then
    // taken from it. So does a lone first tile whose header and records
    // change together (a delete moving the last record into the gap).
    const bool journal = (Journal && (tiles.size() > 1 || split_header)) || Storage.FJournalOwed;
    const int64_t file_length = int64_t{Storage.FTileCount} * ts;
    // The journal goes behind whatever the file holds: a file that shrinks
    // keeps its old tail, which its old header may still reach, until every
    // tile is in place.
    if (journal && Storage.FKnownLength < 0) Storage.TileCountOfFile();
    const int64_t journal_at = std::max(file_length, Storage.FKnownLength);
    std::vector<const uint8_t*>& images = FFlushImages;
    images.clear();
    if (journal) {
      size_t body = 0;
      for (const TVazStoragePage* t : tiles) body += kJournalEntryHead + static_cast<size_t>(t->FMemorySize);
      FFlushJournal.resize(body + sizeof(JournalTrailer));
      uint8_t* at = FFlushJournal.data();
      for (TVazStoragePage* t : tiles) {
        const int32_t head[2] = {t->FTileNo, t->FMemorySize};
        std::memcpy(at, head, sizeof head);
        at += kJournalEntryHead;
        std::memcpy(at, t->Memory(), static_cast<size_t>(t->FMemorySize));
        CryptTile(Storage, at, t->FMemorySize, true);
        images.push_back(at);
        at += t->FMemorySize;
      }
      const JournalTrailer trailer{kJournalMagic, file_length, static_cast<int64_t>(body),
                                   JournalSum(FFlushJournal.data(), body)};
      std::memcpy(at, &trailer, sizeof trailer);
      const auto size = static_cast<int32_t>(FFlushJournal.size());
      // A journal that does not reach the file whole is no journal: the
      // tiles stay modified and the next flush cuts it off.
      Storage.FKnownLength = -1;
      ++Storage.FTraffic.Writes;
      Storage.FTraffic.TilesWritten += (int64_t{size} + ts - 1) / ts;
      if (Storage.FFileSystem->FileWrite(Storage.FFileHdl, journal_at, FFlushJournal.data(), size) != size)
        RaiseWriteError(Storage);
      Storage.FJournalFrom = journal_at;
    }
    // Tiles that follow each other in the file make one write, up to a
    // bound that keeps the copy of an encrypted run small.
    constexpr int64_t kRunBytes = int64_t{1} << 20;
    for (size_t first = 0; first < tiles.size();) {
      size_t end = first + 1;
      int64_t bytes = tiles[first]->FMemorySize;
      while (end < tiles.size() && tiles[end]->FTileNo != 0 &&
             int64_t{tiles[end]->FTileNo} * ts == int64_t{tiles[end - 1]->FTileNo} * ts + tiles[end - 1]->FMemorySize &&
             bytes + tiles[end]->FMemorySize <= kRunBytes) {
        bytes += tiles[end]->FMemorySize;
        ++end;
      }
      {
        FFlushParts.clear();
        if (journal) {
          for (size_t i = first; i < end; ++i) FFlushParts.push_back({images[i], tiles[i]->FMemorySize});
        } else if (Storage.FCipher != nullptr) {
          FFlushCipher.resize(static_cast<size_t>(bytes));
          uint8_t* at = FFlushCipher.data();
          for (size_t i = first; i < end; ++i) {
            std::memcpy(at, tiles[i]->Memory(), static_cast<size_t>(tiles[i]->FMemorySize));
            CryptTile(Storage, at, tiles[i]->FMemorySize, true);
            at += tiles[i]->FMemorySize;
          }
          FFlushParts.push_back({FFlushCipher.data(), static_cast<int32_t>(bytes)});
        } else {
          for (size_t i = first; i < end; ++i) FFlushParts.push_back({tiles[i]->Memory(), tiles[i]->FMemorySize});
        }
        const int64_t pos = int64_t{tiles[first]->FTileNo} * ts;
        int64_t gathered = bytes;
        if (split_header && !journal && tiles[first] == header) {
          const auto* image = static_cast<const uint8_t*>(FFlushParts[0].Data);
          const int32_t rest = header->FMemorySize - head;
          ++Storage.FTraffic.Writes;
          if (Storage.FFileSystem->FileWrite(Storage.FFileHdl, pos + head, image + head, rest) != rest)
            RaiseWriteError(Storage);
          FFlushParts[0].Count = head;
          gathered = head;
        }
        const int32_t written = Storage.FFileSystem->FileWriteGather(
            Storage.FFileHdl, pos, FFlushParts.data(), static_cast<int32_t>(FFlushParts.size()));
        ++Storage.FTraffic.Writes;
        Storage.FTraffic.TilesWritten += bytes / ts;
        if (written != gathered) {
          // A write of the header cut short leaves its first bytes in the
          // file: counts that may reach what the failed flush wrote.
          if (written > 0 && tiles[first] == header) Storage.FHeaderWrittenInPart = true;
          RaiseWriteError(Storage);
        }
        if (!journal) Storage.FKnownLength = std::max(Storage.FKnownLength, pos + bytes);
      }
      for (size_t i = first; i < end; ++i) SetTileState(*tiles[i], kTileClean);
      first = end;
    }
    if (journal) {
      // Every tile is in place: the journal goes, and with it the tail the
      // new header no longer reaches.
      CutFile(Storage, file_length);
      Storage.FJournalFrom = -1;
      Storage.FKnownLength = file_length;
      Storage.FReservedEnd = std::min(Storage.FReservedEnd, file_length);
    }
    Storage.FHeaderWrittenInPart = false;
    Storage.FJournalOwed = false;
  } catch (...) {
    // The tiles not walked yet keep their links.
    Storage.FFirstModifiedPage = rest;
    for (const auto& entry : order)
      if (entry.second->IsModified()) Storage.LinkModified(entry.second);
    if (header != nullptr && header->IsModified()) Storage.LinkModified(header);
    throw;
  }
  FChangedTilesCrowd.store(false, std::memory_order_relaxed);
}

void TVazPageManager::ReserveFlushRoom(TVazStorage& Storage, bool Journal) {
  if (Storage.FReadOnly) return;
  TvwFileSystem& fs = *Storage.FFileSystem;
  const int64_t ts = Storage.TileSize();
  const int64_t size = int64_t{Storage.FTileCount} * ts;
  // Room is set aside for what the flush writes past the file's end: its
  // modified tiles there and its journal. A file that shrinks is cut only
  // after its pages are written, and needs no more room than it has until
  // then; nothing is cut here, so that a reservation that fails leaves
  // every file as it was. The gap before a tile far past the end (a block
  // number of a damaged header gave it) is not written: it reaches the
  // file as a hole, which takes no room.
  if (Storage.FKnownLength < 0) Storage.TileCountOfFile();
  const int64_t from = std::max(Storage.FReservedEnd, std::max<int64_t>(Storage.FKnownLength, 0));
  // A lone first tile whose header and records change together goes
  // through the journal too (WriteModifiedTiles).
  const TVazStoragePage* first_modified = Storage.FFirstModifiedPage;
  const bool lone_header = first_modified != nullptr && first_modified->FNextModified == nullptr &&
                           Storage.SplitsHeader(*first_modified);
  const bool journal = first_modified != nullptr &&
                       ((Journal && (first_modified->FNextModified != nullptr || lone_header)) || Storage.FJournalOwed);
  if (size <= from && !journal) return;
  std::vector<std::pair<int64_t, int64_t>> runs;
  int64_t journal_bytes = static_cast<int64_t>(sizeof(JournalTrailer));
  for (const TVazStoragePage* t = Storage.FFirstModifiedPage; t != nullptr; t = t->FNextModified) {
    if (!t->IsModified()) continue;
    journal_bytes += kJournalEntryHead + t->FMemorySize;
    const int64_t at = int64_t{t->FTileNo} * ts;
    if (at + t->FMemorySize > from) runs.emplace_back(std::max(at, from), at + t->FMemorySize);
  }
  // The journal of WriteModifiedTiles, behind the file's end.
  if (const int64_t journal_at = std::max(size, Storage.FKnownLength); journal && journal_at + journal_bytes > from)
    runs.emplace_back(std::max(journal_at, from), journal_at + journal_bytes);
  // The storage's end, when the flush does not write up to it, joins the
  // run before it over a short gap, as room for the pages it counts.
  if (size > from) runs.emplace_back(size, size);
  if (runs.empty()) return;
  // Runs a short gap apart are set aside as one: the gap's room is small,
  // and one call asks the system for it all.
  constexpr int64_t kJoinedGap = int64_t{1} << 20;
  std::sort(runs.begin(), runs.end());
  size_t joined = 0;
  for (size_t i = 1; i < runs.size(); ++i) {
    if (runs[i].first - runs[joined].second <= kJoinedGap)
      runs[joined].second = std::max(runs[joined].second, runs[i].second);
    else
      runs[++joined] = runs[i];
  }
  runs.resize(joined + 1);
  if (runs.front().first - from <= kJoinedGap) runs.front().first = from;
  for (const auto& [first, end] : runs)
    if (end > first && !fs.ReserveFileSpace(Storage.FFileHdl, first, end)) RaiseWriteError(Storage);
  // What lies from the end known on without a gap is set aside now.
  if (runs.front().first == from) Storage.FReservedEnd = runs.front().second;
}

bool TVazPageManager::ReplayJournal(TVazStorage& Storage) {
  if (Storage.FReadOnly) return false;
  TvwFileSystem& fs = *Storage.FFileSystem;
  const TvwFileHandle hdl = Storage.FFileHdl;
  const int64_t length = fs.GetFileSize(hdl);
  Storage.FKnownLength = -1;
  JournalTrailer trailer{};
  constexpr auto kTrailerSize = static_cast<int64_t>(sizeof trailer);
  if (length < kTrailerSize ||
      fs.FileRead(hdl, length - kTrailerSize, &trailer, sizeof trailer) != static_cast<int32_t>(sizeof trailer))
    return false;
  const int64_t ts = Storage.TileSize();
  // The journal ends the file; between the length it leaves and its start
  // lies the tail of a file that shrinks, cut once the tiles are in place.
  if (trailer.Magic != kJournalMagic || trailer.FileLength < 0 || trailer.FileLength % ts != 0 ||
      trailer.BodyLength <= 0 || trailer.BodyLength > length - kTrailerSize ||
      trailer.FileLength > length - kTrailerSize - trailer.BodyLength)
    return false;
  const int64_t journal_at = length - kTrailerSize - trailer.BodyLength;
  std::vector<uint8_t> body(static_cast<size_t>(trailer.BodyLength));
  if (fs.FileRead(hdl, journal_at, body.data(), static_cast<int32_t>(body.size())) !=
          static_cast<int32_t>(body.size()) ||
      JournalSum(body.data(), body.size()) != trailer.Sum)
    return false;
  // The entries are checked whole before the first is written.
  struct Entry {
    int64_t Pos;
    size_t At;
    int32_t Size;
  };
  std::vector<Entry> entries;
  for (size_t at = 0; at < body.size();) {
    int32_t head[2];
    if (body.size() - at < kJournalEntryHead) return false;
    std::memcpy(head, body.data() + at, sizeof head);
    at += kJournalEntryHead;
    const int64_t pos = int64_t{head[0]} * ts;
    if (head[0] < 0 || head[1] <= 0 || static_cast<size_t>(head[1]) > body.size() - at ||
        pos + head[1] > trailer.FileLength)
      return false;
    entries.push_back({pos, at, head[1]});
    at += static_cast<size_t>(head[1]);
  }
  for (const Entry& e : entries) {
    if (fs.FileWrite(hdl, e.Pos, body.data() + e.At, e.Size) != e.Size)
      RaiseWriteError(Storage);
  }
  CutFile(Storage, trailer.FileLength);
  Storage.FJournalFrom = -1;
  Storage.FReservedEnd = 0;
  // What was cached of the file before is older than what it holds now.
  Storage.ForgetKeptChecks();
  Storage.ForgetWalks();
  SweepStorage(Storage, [this](TVazStoragePage& tile) {
    if (tile.FLocks > 0 || tile.IsModified()) {
      SetTileState(tile, kTileInvalid);
      return TVazSweepAction::Keep;
    }
    return TVazSweepAction::Release;
  });
  Storage.FTileCount = Storage.TileCountOfFile();
  return true;
}

void TVazPageManager::SweepStorage(TVazStorage& Storage,
                                   const std::function<TVazSweepAction(TVazStoragePage&)>& Rule) {
  std::vector<TVazStoragePage*> released;
  for (TVazStoragePage*& head : Storage.FCachedPages) {
    TVazStoragePage** link = &head;
    while (*link != nullptr) {
      TVazStoragePage* tile = *link;
      if (Rule(*tile) == TVazSweepAction::Release) {
        *link = tile->FNextInHash;
        --Storage.FHashedTiles;
        SetTileState(*tile, kTileClean);
        released.push_back(tile);
      } else {
        link = &tile->FNextInHash;
      }
    }
  }
  ReturnSweptTiles(Storage, released);
}

void TVazPageManager::ReturnSweptTiles(TVazStorage& Storage, const std::vector<TVazStoragePage*>& Released) {
  TVazStoragePage** link = &Storage.FFirstModifiedPage;
  while (*link != nullptr) {
    TVazStoragePage* tile = *link;
    if (tile->IsModified()) {
      link = &tile->FNextModified;
    } else {
      *link = tile->FNextModified;
      tile->FNextModified = nullptr;
    }
  }
  for (TVazStoragePage* tile : Released) ReturnToPool(tile);
}

int32_t TVazPageManager::FirstHeldTile(const TVazStorage& Storage) const {
  const size_t buckets = Storage.FCachedPages.size();
  // Every cached tile numbered above 0 is at or after FReleasedTo: the
  // look goes on from there until a held tile or the last cached one. A
  // file cached far ahead of the walk is looked at through its hash.
  int64_t left = Storage.FHashedTiles;
  for (const TVazStoragePage* t = Storage.FCachedPages[TVazStorage::BucketOf(0, buckets)]; t != nullptr;
       t = t->FNextInHash)
    left -= t->FTileNo == 0 ? 1 : 0;
  int64_t steps = static_cast<int64_t>(buckets) + Storage.FHashedTiles;
  for (int32_t no = std::max(Storage.FReleasedTo, 1); left > 0 && no < INT32_MAX; ++no) {
    if (--steps < 0) {
      int32_t first_held = INT32_MAX;
      for (const TVazStoragePage* head : Storage.FCachedPages)
        for (const TVazStoragePage* t = head; t != nullptr; t = t->FNextInHash)
          if (t->FLocks > 0 && t->FTileNo > 0) first_held = std::min(first_held, t->FTileNo);
      return first_held;
    }
    for (const TVazStoragePage* t = Storage.FCachedPages[TVazStorage::BucketOf(no, buckets)]; t != nullptr;
         t = t->FNextInHash) {
      if (t->FTileNo != no) continue;
      if (t->FLocks > 0) return no;
      --left;
    }
  }
  return INT32_MAX;
}

void TVazPageManager::ReleaseCleanTilesBefore(TVazStorage& Storage, int32_t Limit) {
  const auto passed = [Limit](const TVazStoragePage& tile) {
    return tile.FTileNo < Limit && tile.FLocks == 0 && tile.State() == kTileClean;
  };
  // The lowest number above 0 of a tile kept below Limit.
  int32_t first_kept = INT32_MAX;
  const int32_t from = std::max(Storage.FReleasedTo, 1);
  if (int64_t{Limit} - from > static_cast<int64_t>(Storage.FCachedPages.size()) + Storage.FHashedTiles) {
    SweepStorage(Storage, [&](TVazStoragePage& tile) {
      if (passed(tile)) return TVazSweepAction::Release;
      if (tile.FTileNo > 0 && tile.FTileNo < Limit) first_kept = std::min(first_kept, tile.FTileNo);
      return TVazSweepAction::Keep;
    });
  } else {
    std::vector<TVazStoragePage*> released;
    const size_t buckets = Storage.FCachedPages.size();
    // The file's header (tile 0) is looked at every time, then the tiles
    // passed since the last release.
    for (int32_t no = 0; no < Limit; no = no == 0 ? from : no + 1) {
      TVazStoragePage** link = &Storage.FCachedPages[TVazStorage::BucketOf(no, buckets)];
      while (*link != nullptr) {
        TVazStoragePage* tile = *link;
        if (tile->FTileNo != no) {
          link = &tile->FNextInHash;
        } else if (passed(*tile)) {
          *link = tile->FNextInHash;
          --Storage.FHashedTiles;
          SetTileState(*tile, kTileClean);
          released.push_back(tile);
        } else {
          if (no > 0) first_kept = std::min(first_kept, no);
          link = &tile->FNextInHash;
        }
      }
    }
    ReturnSweptTiles(Storage, released);
  }
  Storage.FReleasedTo = first_kept < Limit ? first_kept : std::max(Storage.FReleasedTo, Limit);
}

void TVazPageManager::MakeRoom(int32_t MemorySize) {
  if (FCacheSize < FCacheLimit || Pooled(MemorySize)) return;
  TrimPools();
  if (FCacheSize < FCacheLimit) return;
  // Dropping every clean tile would drop the few that nearly every read
  // passes (the upper levels of the index trees) with the rest; a file
  // larger than the cache would read them again after every round. The
  // tile used longest ago makes room for the one read now, and the cache
  // stays full of those used lately.
  if (ReleaseLastUsedTile(MemorySize)) return;
  ReleaseLeastUsedTiles();
  if (Pooled(MemorySize)) return;
  TrimPools();
  if (FCacheSize < FCacheLimit) return;
  Recount();
  TrimPools();
  if (FCacheSize < FCacheLimit) return;
  LogMessage(2, u"Cache size is over limit (%d) but cannot be reduced", {FCacheLimit});
}

void TVazPageManager::TrimPools() {
  // A full cache whose tiles are all in use (scattered reads of a table
  // larger than it, each making room for the next) has nothing pooled:
  // each of its reads would otherwise look through every pool for one.
  while (FPooledTiles > 0 &&
         static_cast<long double>(FCacheSize) >= 0.7L * static_cast<long double>(FCacheLimit)) {
    size_t fullest = 0;
    for (size_t i = 1; i < FTileCaches.size(); ++i) {
      if (FTileCaches[i].size() > FTileCaches[fullest].size()) fullest = i;
    }
    if (FTileCaches.empty() || FTileCaches[fullest].empty()) break;
    auto& pool = FTileCaches[fullest];
    const size_t keep = pool.size() / 2;
    while (pool.size() > keep) {
      FCacheSize -= pool.back()->FMemorySize;
      pool.pop_back();
      --FPooledTiles;
    }
  }
}

bool TVazPageManager::Pooled(int32_t MemorySize) const {
  const size_t index = static_cast<size_t>(MemorySize / kTileUnit);
  return MemorySize > 0 && index < FTileCaches.size() && !FTileCaches[index].empty();
}

void TVazPageManager::SetTileState(TVazStoragePage& Tile, int32_t State) {
  const bool was = Tile.IsModified();
  Tile.FClientHdl.store(State, std::memory_order_release);
  if (Tile.IsModified() == was) return;
  if (was) {
    FChangedBytes -= Tile.FMemorySize;
    // Parked at the end of the use list, and not used since: the tile
    // goes back there, a clean one to be the next to leave, an invalid one
    // to go once nobody holds it.
    if (Tile.FParked) EnterUseList(&Tile, false);
    return;
  }
  FChangedBytes += Tile.FMemorySize;
  if (FChangedBytes >= FCacheLimit / 10 * 9) FChangedTilesCrowd.store(true, std::memory_order_relaxed);
}

void TVazPageManager::Park(TVazStoragePage* Tile) {
  LeaveUseList(Tile);
  Tile->FParked = true;
  FParkedBytes += Tile->FMemorySize;
}

void TVazPageManager::Unpark(TVazStoragePage* Tile) {
  if (!Tile->FParked) return;
  Tile->FParked = false;
  FParkedBytes -= Tile->FMemorySize;
}

void TVazPageManager::EnterUseList(TVazStoragePage* Tile, bool Latest) {
  Unpark(Tile);
  Tile->FSpared = false;
  TVazStoragePage*& end = Latest ? FUseListHead : FUseListTail;
  // A tile put at the tail counts as entered at the head never.
  Tile->FHeadEntry = Latest ? ++FHeadEntries : TVazStoragePage::kNeverAtHead;
  if (end == Tile) return;
  LeaveUseList(Tile);
  // The neighbour toward that end and the one away from it.
  TVazStoragePage* TVazStoragePage::*toward = Latest ? &TVazStoragePage::FUsedLater : &TVazStoragePage::FUsedEarlier;
  TVazStoragePage* TVazStoragePage::*away = Latest ? &TVazStoragePage::FUsedEarlier : &TVazStoragePage::FUsedLater;
  Tile->*toward = nullptr;
  Tile->*away = end;
  if (end != nullptr)
    end->*toward = Tile;
  else
    (Latest ? FUseListTail : FUseListHead) = Tile;
  end = Tile;
  Tile->FInUseList = true;
  ++FUseListTiles;
}

void TVazPageManager::LeaveUseList(TVazStoragePage* Tile) {
  if (!Tile->FInUseList) return;
  (Tile->FUsedLater != nullptr ? Tile->FUsedLater->FUsedEarlier : FUseListHead) = Tile->FUsedEarlier;
  (Tile->FUsedEarlier != nullptr ? Tile->FUsedEarlier->FUsedLater : FUseListTail) = Tile->FUsedLater;
  Tile->FUsedLater = nullptr;
  Tile->FUsedEarlier = nullptr;
  Tile->FInUseList = false;
  --FUseListTiles;
}

namespace {

// A tile that may leave the cache: clean (or invalid) and bound to no
// site. Such a tile is never on its storage's modified list.
bool Releasable(const TVazStoragePage& Tile) {
  return (Tile.State() == kTileClean || Tile.IsInvalid()) && Tile.Locks() == 0;
}

}  // namespace

void TVazPageManager::ReleaseTile(TVazStoragePage* Tile) {
  TVazStorage& st = *Storage(Tile->FStorageHdl);
  if (!Tile->IsInvalid()) st.KeepChecks(*Tile);
  st.RemoveFromHash(Tile);
  ReturnToPool(Tile);
}

bool TVazPageManager::ReleaseLastUsedTile(int32_t MemorySize) {
  // A changed tile met at the end is parked, a bound one goes to the
  // head, and the look goes on past them: giving up after a few would
  // leave room only by the sweep, which drops every clean tile but the
  // latest (an index's tiles with the rest) although most of the cache may
  // still be clean. Changed tiles that crowd the cache are written by
  // their owner instead (see ChangedTilesCrowd). Each tile is looked at
  // once at most, so a cache that holds nothing else ends the look.
  const int64_t most = FUseListTiles;
  for (int64_t looked = 0; looked < most && FUseListTail != nullptr;) {
    TVazStoragePage* tile = FUseListTail;
    if (!Releasable(*tile)) {
      if (tile->IsModified())
        Park(tile);
      else
        MarkUsed(tile);
      ++looked;
      continue;
    }
    // A tile kept in preference is spared once until it is used again:
    // the loop ends, as every tile is spared at most once.
    if (tile->FPreferred && !tile->FSpared) {
      MarkUsed(tile);
      tile->FSpared = true;
      continue;
    }
    ReleaseTile(tile);
    if (Pooled(MemorySize)) return true;
    TrimPools();
    if (FCacheSize < FCacheLimit) return true;
  }
  return false;
}

void TVazPageManager::ReleaseLeastUsedTiles() {
  // The bytes of the tiles no sweep may release: the parked ones and those
  // on the use list that are changed or bound.
  int64_t staying = FParkedBytes;
  for (TVazStoragePage* tile = FUseListHead; tile != nullptr; tile = tile->FUsedEarlier) {
    if (!Releasable(*tile)) staying += tile->FMemorySize;
  }
  FChangedTilesCrowd.store(staying >= FCacheLimit / 10 * 9, std::memory_order_relaxed);
  // The most recently used tiles stay while they fit; from the first that
  // does not, every releasable tile used earlier goes.
  int64_t room = FCacheLimit / 10 * 6 - staying;
  bool full = false;
  for (TVazStoragePage* tile = FUseListHead; tile != nullptr;) {
    TVazStoragePage* earlier = tile->FUsedEarlier;
    if (Releasable(*tile)) {
      if (!full && !tile->IsInvalid() && tile->FMemorySize <= room) {
        room -= tile->FMemorySize;
      } else {
        full = full || !tile->IsInvalid();
        ReleaseTile(tile);
      }
    }
    tile = earlier;
  }
}

void TVazPageManager::Recount() {
  int64_t size = 0;
  for (auto& storage : FStorages) {
    if (!storage) continue;
    SweepStorage(*storage, [&size, &storage](TVazStoragePage& tile) {
      // Invalid tiles nobody holds any more are as good as free.
      if ((tile.State() == kTileClean || tile.IsInvalid()) && tile.FLocks == 0) {
        if (!tile.IsInvalid()) storage->KeepChecks(tile);
        return TVazSweepAction::Release;
      }
      size += tile.FMemorySize;
      return TVazSweepAction::Keep;
    });
  }
  for (const auto& pool : FTileCaches) {
    for (const auto& tile : pool) size += tile->FMemorySize;
  }
  FCacheSize = size;
}

TVazPageManager& GetPageManager() {
  static TVazPageManager page_manager;
  // A fork waits until no thread is inside a page operation, so the child's
  // copy of the cache is whole; the child then starts with the section free.
  static const bool fork_handlers = [] {
    pthread_atfork([] { GetPageManager().Lock(); }, [] { GetPageManager().Unlock(); },
                   [] { GetPageManager().ResetLockInChild(); });
    return true;
  }();
  (void)fork_handlers;
  return page_manager;
}

}  // namespace vaz
