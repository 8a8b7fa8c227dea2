// The process-wide page manager: every table, index, memo, blob and
// full-text file of every session is read and written through it, cached in
// tiles (blocks of the file system's page size).
//
// It keeps three registries under one re-entrant critical section: the named
// file systems the sessions share, the open storages (one per file and file
// system, shared by all clients of the process that open the file) and pools
// of free tile objects indexed by their size in units of 8192 bytes. It also
// applies a table's encryption: a tile is decrypted right after it is read
// and written encrypted, so the cache always holds plain data.
//
// Clients reach tiles only through client storages and page sites
// (client_storage.h). The tile operations below that take no lock of their
// own (NewStorageTile, UpdateStorageDir, the sweeps) run inside the caller's
// hold of the critical section.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/encryption.h"
#include "engine/foundation/file_system.h"
#include "engine/foundation/format_text.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

class TvwLog;
class TVazPageManager;
class TVazClientStorage;
class TVazStoragePageSite;

// Errors of the page manager: the message is the operation, ": " and the
// text.
class EVazPageManager : public Exception {
 public:
  EVazPageManager(const std::u16string& Operation, const std::u16string& Text);

 protected:
  // A message of its own (the open errors).
  struct MessageOnly {};
  EVazPageManager(MessageOnly, const std::u16string& Message) : Exception(Message) {}
};

// A file of the cache that could not be written, or could not be given the
// room its flush needs: the file's name and the system's error code (112
// for a full disk), read right where the write failed.
class EVazPMWriteFailed : public EVazPageManager {
 public:
  EVazPMWriteFailed(const std::u16string& Operation, const std::u16string& Text, std::u16string FileName,
                    int32_t SystemError)
      : EVazPageManager(Operation, Text), FFileName(std::move(FileName)), FSystemError(SystemError) {}
  const std::u16string& FileName() const { return FFileName; }
  int32_t SystemError() const { return FSystemError; }

 private:
  std::u16string FFileName;
  int32_t FSystemError;
};

// The last write of a cached file that failed on this thread (RaiseWriteError
// records it): the file's name and the system's error code; empty name
// when none since ForgetWriteFailure.
struct TVazWriteFailure {
  std::u16string FileName;
  int32_t SystemError = 0;
};
const TVazWriteFailure& LastWriteFailure();
void ForgetWriteFailure();
// Engine error 3 ("Error while writing to file "%s"") for the file, followed
// by the system's text for the code when there is one (a full disk says
// so).
EVazEngine FileWriteError(const std::u16string& FileName, int32_t SystemError);

// Opening a file that does not exist.
class EVazPMStorageNotFound : public EVazPageManager {
 public:
  explicit EVazPMStorageNotFound(const std::u16string& Message) : EVazPageManager(MessageOnly{}, Message) {}
};

// Opening a file that cannot be opened, is opened exclusively, or is open
// with another encryption.
class EVazPMStorageAccessDenied : public EVazPageManager {
 public:
  explicit EVazPMStorageAccessDenied(const std::u16string& Message) : EVazPageManager(MessageOnly{}, Message) {}
};

// The unit of tile memory and of the pool index.
inline constexpr int32_t kTileUnit = 8192;

// Tile states (TVazStoragePage::State): clean, invalid; a value above 0 is
// the client handle of the client that modified it first since the last
// flush.
inline constexpr int32_t kTileClean = 0;
inline constexpr int32_t kTileInvalid = -1;

// The memory of the tiles, carved from slabs that the system maps in one
// call with their pages present. A page of fresh memory touched for the
// first time costs a fault of its own, and a table that grows by thousands
// of tiles would pay thousands of them; a slab pays one call. A slab whose
// last block comes back stays mapped while all slabs together stay within
// the kept bytes (the cache limit): a table closed and opened again, or one
// read while another is written, takes its tiles from it instead of having
// fresh pages cleared by the system again. Beyond that it is given back to
// the system. Not locked: the page manager calls it inside its critical
// section.
class TVazTileMemory {
 public:
  TVazTileMemory() = default;
  ~TVazTileMemory();
  TVazTileMemory(const TVazTileMemory&) = delete;
  TVazTileMemory& operator=(const TVazTileMemory&) = delete;

  // A block of Size bytes; Zero tells whether it is known to hold zeros
  // only (a block never used before). Raises std::bad_alloc when the system
  // has no memory left.
  uint8_t* Take(int32_t Size, bool& Zero);
  // Gives a block of Take back.
  void Give(uint8_t* Memory, int32_t Size);
  // The bytes of the slabs mapped now.
  int64_t MappedBytes() const { return FMappedBytes; }
  // Empty slabs stay mapped while the mapped bytes do not exceed Bytes;
  // those beyond go back to the system now.
  void SetKeptBytes(int64_t Bytes);

 private:
  struct Slab {
    uint8_t* Base = nullptr;
    size_t Bytes = 0;
    size_t Stride = 0;
    size_t Carved = 0;  // bytes handed out from the start at least once
    int32_t Used = 0;
    bool Reused = false;  // carved before for another size: not zero
    std::vector<uint8_t*> Free;
  };
  static size_t StrideOf(int32_t Size);
  // Gives an empty slab back to the system; the slab after it.
  std::map<uintptr_t, Slab>::iterator Unmap(std::map<uintptr_t, Slab>::iterator It);
  std::map<uintptr_t, Slab> FSlabs;  // by base address
  // Mapped bytes by stride: a size's next slab is as large as all its slabs
  // so far, within bounds.
  std::map<size_t, size_t> FMappedByStride;
  int64_t FMappedBytes = 0;
  int64_t FKeptBytes = 0;
};

// A cached tile object: the memory of one tile, or of tiles-per-page
// consecutive tiles when pages are larger than tiles.
class alignas(64) TVazStoragePage : public TObject {
 public:
  // Zero, when given, tells whether the new memory is known to hold zeros
  // only.
  TVazStoragePage(TVazPageManager* PageManager, int32_t MemorySize, bool* Zero = nullptr);
  ~TVazStoragePage() override;
  TVazStoragePage(const TVazStoragePage&) = delete;
  TVazStoragePage& operator=(const TVazStoragePage&) = delete;

  uint8_t* Memory() const { return FMemory; }
  int32_t MemorySize() const { return FMemorySize; }
  int32_t TileNo() const { return FTileNo; }
  int32_t StorageHdl() const { return FStorageHdl; }
  int32_t Locks() const { return FLocks; }
  int32_t State() const { return FClientHdl.load(std::memory_order_acquire); }
  bool IsModified() const { return State() > 0; }
  bool IsInvalid() const { return State() == kTileInvalid; }

  // Whether a reader has checked the layout of page Index of the tile (the
  // page at Index page sizes) since the tile was read or last written to;
  // a reader that checks every page it meets need not check it again.
  // Only the first 64 pages of a tile are remembered.
  // The checks of a tile change only under the table lock of its file, so
  // a plain store suffices; it is left out when nothing changes.
  bool PageChecked(int32_t Index) const {
    return Index >= 0 && Index < 64 && (FCheckedPages.load(std::memory_order_relaxed) >> Index & 1) != 0;
  }
  // Sets the checks of Mask to those of Bits.
  void SetPageChecks(uint64_t Mask, uint64_t Bits) {
    const uint64_t now = FCheckedPages.load(std::memory_order_relaxed);
    const uint64_t wanted = (now & ~Mask) | (Bits & Mask);
    if (wanted != now) FCheckedPages.store(wanted, std::memory_order_relaxed);
  }
  // A tile read again or resized forgets every check.
  void ForgetCheckedPages() { FCheckedPages.store(0, std::memory_order_relaxed); }

 private:
  friend class TVazPageManager;
  friend class TVazStorage;
  friend class TVazClientStorage;
  friend class TVazStoragePageSite;

  // Resizes the memory keeping its contents; new bytes are zero.
  void Resize(int32_t NewSize);

  // What finding a cached tile, binding it and giving it back read and
  // write lies in the object's first cache line (the object starts on
  // one): a look-up that passes tiles out of the processor's caches waits
  // for one line of each, not two. The use list's links follow; they are
  // written only when a tile moves in the list.
  uint8_t* FMemory;
  // Written under the page manager's lock; read without it on the path of
  // a page site that stays on its tile.
  std::atomic<int32_t> FClientHdl{kTileClean};
  int32_t FTileNo = 0;
  TVazStoragePage* FNextInHash = nullptr;
  int32_t FMemorySize;
  int32_t FLocks = 0;
  int32_t FStorageHdl = 0;
  // FInUseList tells whether the tile is on the page manager's use list;
  // FParked, that it is a changed tile taken off it at its end, which
  // enters again at the end once written or undone, or at the head when
  // used again.
  bool FInUseList = false;
  bool FParked = false;
  // A tile of a storage kept in preference (see TVazStorage::Preferred);
  // Spared tells that it reached the end of the use list once and went to
  // its head again instead of leaving, and may not do so a second time
  // before it is used.
  bool FPreferred = false;
  bool FSpared = false;
  // The page manager's count of entries at the head when this tile last
  // entered there (kNeverAtHead: it entered at the tail).
  static constexpr int64_t kNeverAtHead = INT64_MIN / 2;
  int64_t FHeadEntry = kNeverAtHead;
  std::atomic<uint64_t> FCheckedPages{0};
  TVazPageManager* FPageManager;
  TVazStoragePage* FNextModified = nullptr;
  // The page manager's list of cached tiles by their last read or find:
  // the neighbour used later (nil at the head) and earlier (nil at the
  // tail).
  TVazStoragePage* FUsedLater = nullptr;
  TVazStoragePage* FUsedEarlier = nullptr;
};

// What a storage has read from its file and written to it since it was
// opened: the calls, and the tiles they moved (a page of several tiles
// counts each of them).
struct TVazStorageTraffic {
  int64_t Reads = 0;
  int64_t TilesRead = 0;
  int64_t Writes = 0;
  int64_t TilesWritten = 0;
};

// One open file: its handle, encryption, tile hash and modified list.
class TVazStorage : public TObject {
 public:
  TVazStorage(TvwFileSystem* FileSystem, const std::u16string& Name, TvwFileHandle FileHdl, bool ReadOnly,
              bool Exclusive, std::unique_ptr<TVazEncryption> Encryption);

  const std::u16string& Name() const { return FName; }
  TvwFileSystem* FileSystem() const { return FFileSystem; }
  bool ReadOnly() const { return FReadOnly; }
  bool Exclusive() const { return FExclusive; }
  TvwFileHandle FileHdl() const { return FFileHdl; }
  TVazEncryption* Encryption() const { return FEncryption.get(); }
  // The encryption when it changes the bytes, else nil: tiles of a storage
  // opened with none, or with password protection only, are read and
  // written as they are, with no copy to encrypt.
  TVazEncryption* Cipher() const { return FCipher; }
  int32_t TileCount() const { return FTileCount; }
  int32_t PageSize() const { return FPageSize; }
  int32_t RefCounter() const { return FRefCounter; }
  int32_t BucketCount() const { return static_cast<int32_t>(FCachedPages.size()); }
  // The most tiles any one bucket holds.
  int32_t LongestChain() const;
  // Whether the file's tiles stay cached in preference to those of other
  // files: a tile of it that has become the one used longest ago goes to
  // the head of the use list once instead of leaving, and leaves only when
  // it comes to the end again unused. An index's pages serve far more
  // look-ups per byte than a table's records, and a table larger than the
  // cache would otherwise push its index out as fast as its records.
  bool Preferred() const { return FPreferred; }
  void SetPreferred(bool Value) { FPreferred = Value; }
  TVazStoragePage* FirstModifiedPage() const { return FFirstModifiedPage; }

  // The file system's page size (fixed for the life of a file system: it
  // is asked for once, not on every page load).
  int32_t TileSize() const { return FTileSize; }
  // 1 when a tile holds at least one page, else page size div tile size.
  int32_t TilesPerPage() const { return TilesPerPageFor(FPageSize); }
  int32_t TilesPerPageFor(int32_t PageSize) const { return TilesPerPageOf(TileSize(), PageSize); }
  static int32_t TilesPerPageOf(int32_t TileSize, int32_t PageSize) {
    return TileSize >= PageSize ? 1 : PageSize / TileSize;
  }
  // The tile count from the file's length, rounded up to whole tiles; the
  // length is remembered as the one last seen.
  int32_t TileCountOfFile() const;
  // The file's length as last seen or made by this process: -1 unknown.
  int64_t KnownLength() const { return FKnownLength; }
  // Whether tile is the first one and holds records after the file's
  // header: a flush writes it in two parts, or through the journal when
  // its header and records must change together.
  bool SplitsHeader(const TVazStoragePage& tile) const {
    return tile.FTileNo == 0 && FHeadBytes > 0 && FHeadBytes < tile.FMemorySize;
  }
  // What the cache has read from the file and written to it.
  const TVazStorageTraffic& Traffic() const { return FTraffic; }

  // The valid cached tile of that number, or nil. Every page a site binds
  // is looked for here first: inline.
  TVazStoragePage* FindTile(int32_t TileNo) const {
    for (TVazStoragePage* t = FCachedPages[BucketOf(TileNo, FCachedPages.size())]; t != nullptr;
         t = t->FNextInHash) {
      if (t->FTileNo == TileNo && !t->IsInvalid()) return t;
    }
    return nullptr;
  }

  // The page checks of clean tiles that left the cache for room, by tile
  // number: the file still holds what was checked, so a tile read again
  // takes them back instead of having its pages checked anew (a tree
  // larger than the cache would check a leaf on nearly every search).
  // Whatever may make the file differ from what was cached (another
  // process's change seen, an undo, a cut, a replayed journal) forgets
  // them all.
  void KeepChecks(const TVazStoragePage& Tile);
  // The checks kept for that tile, forgotten.
  uint64_t TakeKeptChecks(int32_t TileNo);
  void ForgetKeptChecks() { FKeptChecks.clear(); }
  // The cache holds none of the file's tiles any more (another writer's
  // change was seen): a walk that follows walks it as for the first time.
  void ForgetWalks() { FWalkEnd = INT32_MIN; }

 private:
  friend class TVazPageManager;
  friend class TVazClientStorage;
  friend class TVazStoragePageSite;

  // The bucket of a tile number among that many.
  static size_t BucketOf(int32_t TileNo, size_t Buckets) {
    // The tile numbers a file caches come in strides (the tiles of pages
    // larger than a tile are all even; a walk along a tree visits pages a
    // fixed distance apart): taken as they are, a stride that shares a
    // factor with the bucket count would fill a few buckets only. The
    // multiplication spreads every stride over all of them. Its well-mixed
    // upper half is scaled to the bucket count by a multiplication too: a
    // division would cost more than the rest of a cached tile's look-up.
    const uint64_t mixed = uint64_t{static_cast<uint32_t>(TileNo)} * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(((mixed >> 32) * uint64_t{Buckets}) >> 32);
  }
  void AddToHash(TVazStoragePage* Tile);
  void RemoveFromHash(TVazStoragePage* Tile);
  // Spreads the hashed tiles over that many buckets.
  void Rehash(size_t Buckets);
  // Puts a clean tile at the head of the modified list.
  void LinkModified(TVazStoragePage* Tile);

  std::u16string FName;
  TvwFileSystem* FFileSystem;
  bool FReadOnly;
  bool FExclusive;
  TvwFileHandle FFileHdl;
  std::unique_ptr<TVazEncryption> FEncryption;
  TVazEncryption* FCipher = nullptr;
  int32_t FTileCount = 0;
  int32_t FPageSize = 0;
  int32_t FTileSize = 0;
  int32_t FRefCounter = 0;
  bool FPreferred = false;
  // No tile numbered from 1 up to below this one is cached: the release of
  // passed tiles gave them all back, and any tile cached since has moved it
  // down to its number (AddToHash). The next release looks from here on
  // instead of at every cached tile of the file.
  int32_t FReleasedTo = 1;
  std::vector<TVazStoragePage*> FCachedPages;
  // Tiles in FCachedPages.
  int64_t FHashedTiles = 0;
  TVazStoragePage* FFirstModifiedPage = nullptr;
  std::vector<uint64_t> FKeptChecks;
  // What TileCountOfFile read last, grown by the writes and cut by the
  // flushes since: a flush that need not cut the file asks the system
  // nothing.
  mutable int64_t FKnownLength = -1;
  // Where the room set aside on the disk for the file's flushes ends: the
  // writes below it find room. 0 when none is known (a cut gives back what
  // lay beyond it; another writer may have cut the file since an undo, a
  // failed flush or a change of another session).
  int64_t FReservedEnd = 0;
  // The file's length before the journal of a flush that failed after the
  // journal was written whole (-1: none): the next flush cuts the journal
  // off, so that no later opener writes its old tiles over newer ones.
  int64_t FJournalFrom = -1;
  // The write in place of the first tile (the file's header) of a flush
  // that failed moved a part of its bytes: the file's header is neither
  // what it was nor what the cache holds, and may count what the flush
  // wrote before it. Cleared when a flush writes every tile, or an undo
  // drops them.
  bool FHeaderWrittenInPart = false;
  // The modified tiles hold a change that a write cut short would tear (the
  // index-name directory of a data file's header): the flush that writes
  // them goes through the journal, a lone tile too. Cleared when a flush
  // writes every tile, or an undo drops them.
  bool FJournalOwed = false;
  // How many bytes at the start of the first tile are the file's header
  // (0: not known): a flush writes the bytes after them first.
  int32_t FHeadBytes = 0;
  TVazStorageTraffic FTraffic;
  // The tile the last read from the file ended with: a read of a tile
  // shortly after it continues a walk along the file.
  int32_t FLastTileRead = INT32_MIN;
  // The first tile of the last read of a walk (the tile asked for and those
  // read ahead with it): the tiles from it up to the next read of the walk
  // are the ones the walk has passed.
  int32_t FWalkFrom = INT32_MAX;
  // The furthest tile a walk has read (or this process has made), and
  // whether the walk going on reads tiles a walk read before: the file is
  // walked again and again (a filter or a list repeated over a table larger
  // than the cache), or walked after it was written.
  int32_t FWalkEnd = INT32_MIN;
  bool FWalkedAgain = false;
  // The last read from the file continued a walk.
  bool FWalking = false;
};

// A named file system shared by the sessions, with its reference count.
class TVazFileSystemEntry : public TObject {
 public:
  TVazFileSystemEntry(const std::u16string& Name, std::unique_ptr<TvwFileSystem> FileSystem)
      : FName(Name), FFileSystem(std::move(FileSystem)) {}

  void AddReference() { ++FReferenceCounter; }
  // True when no reference is left.
  bool ReleaseReference() { return --FReferenceCounter < 1; }

  const std::u16string& Name() const { return FName; }
  TvwFileSystem* FileSystem() const { return FFileSystem.get(); }
  int32_t ReferenceCounter() const { return FReferenceCounter; }

 private:
  std::u16string FName;
  std::unique_ptr<TvwFileSystem> FFileSystem;
  int32_t FReferenceCounter = 0;
};

// What a sweep does with one tile.
enum class TVazSweepAction { Keep, Release };

class TVazPageManager : public TObject {
 public:
  TVazPageManager() = default;
  // Frees the pools, the storages (closing their files) and the file-system
  // entries with their file systems.
  ~TVazPageManager() override;
  TVazPageManager(const TVazPageManager&) = delete;
  TVazPageManager& operator=(const TVazPageManager&) = delete;

  // The log the page manager writes to (not owned; nil logs nothing).
  void SetLog(TvwLog* Log);

  // The cache limit grows or shrinks by CacheSize KB (never below 0);
  // shrinking brings the cache under the new limit where it can.
  void RegisterClient(int32_t ClientHdl, int32_t CacheSize);
  void UnregisterClient(int32_t ClientHdl, int32_t CacheSize);

  // Registers FileSystem under Name with no reference; false (and the
  // object freed) when that name is registered already.
  bool AddFileSystem(const std::u16string& Name, std::unique_ptr<TvwFileSystem> FileSystem);
  // The file system registered under Name (engine collation) with one more
  // reference, or nil.
  TvwFileSystem* GetFileSystem(const std::u16string& Name);
  // Gives one reference back; the last closes, unregisters and frees the
  // file system. Raises EVazPageManager for an object that is not
  // registered.
  void ReleaseFileSystem(TvwFileSystem* FileSystem);

  // Creates (or empties) the file and opens a storage on it with one
  // reference; raises EVazPageManager when it cannot be created. With
  // OnlyNew a file of that name that exists already is left alone and the
  // creation fails (the file system's CreateNewFile).
  int32_t CreateStorage(TvwFileSystem* FileSystem, const std::u16string& Name, const TvwCryptor* Cryptor,
                        bool OnlyNew = false);
  // Opens the file's storage, or takes one more reference on the storage
  // open already; raises EVazPMStorageNotFound or EVazPMStorageAccessDenied.
  int32_t OpenStorage(TvwFileSystem* FileSystem, const std::u16string& Name, const TvwCryptor* Cryptor,
                      bool Exclusive, bool ReadOnly);
  // Gives one reference back; the last returns every tile to its pool
  // (unflushed changes are lost) and closes the file.
  void ReleaseStorage(int32_t StorageHdl);
  // The storage of a handle, or nil.
  TVazStorage* Storage(int32_t StorageHdl) const;

  // The valid cached tile, else a tile read from the file (and decrypted).
  // A tile read off a walk along the file into a full cache mostly enters
  // the use list as the one used longest ago (scattered reads of a file
  // larger than the cache keep most of it as it was).
  TVazStoragePage* ReadStorageTile(int32_t ClientHdl, int32_t StorageHdl, int32_t TileNo, int32_t TileCount);
  // The same for the storage of that handle at hand, under the caller's
  // hold of the critical section: a page site binding a page of its open
  // file asks for no handle to be looked up and no lock entered again, and
  // a tile found cached costs no call.
  TVazStoragePage* ReadStorageTile(TVazStorage& Storage, int32_t StorageHdl, int32_t TileNo, int32_t TileCount) {
    TVazStoragePage* cached = Storage.FindTile(TileNo);
    if (cached == nullptr) return ReadUncachedTile(Storage, StorageHdl, TileNo, TileCount);
    MarkFound(cached);
    if (cached->FMemorySize < Storage.FPageSize) GrowTile(Storage, *cached);
    return cached;
  }
  // A new zero-filled tile; a tile at or beyond the end extends the storage.
  TVazStoragePage* NewStorageTile(int32_t ClientHdl, int32_t StorageHdl, int32_t TileNo, int32_t TileCount);
  // Closes the file and opens it again shared for reading and writing.
  void UpdateStorageDir(int32_t StorageHdl);

  // Offers every tile of the storage to Rule; a released tile leaves the
  // hash for its pool. Afterwards the modified list holds exactly the
  // modified tiles again.
  void SweepStorage(TVazStorage& Storage, const std::function<TVazSweepAction(TVazStoragePage&)>& Rule);
  // The lowest number above 0 of a tile of the storage a site holds;
  // INT32_MAX when no such tile is held.
  int32_t FirstHeldTile(const TVazStorage& Storage) const;
  // Gives back to the pool the clean tiles of the storage nobody holds that
  // are numbered below Limit. Both look at the tiles from where the last
  // release stopped (TVazStorage::FReleasedTo), so a walk along the file
  // that releases what it passed pays for what it passed only; a range
  // longer than the whole hash is looked at through the hash.
  void ReleaseCleanTilesBefore(TVazStorage& Storage, int32_t Limit);
  // Puts a tile back into the pool of its size, reset.
  void ReturnToPool(TVazStoragePage* Tile);
  // Tiles just taken out of the storage's hash: off its modified list and
  // back into their pools.
  void ReturnSweptTiles(TVazStorage& Storage, const std::vector<TVazStoragePage*>& Released);
  // Encrypts a copy of the tile and writes it at its place; raises
  // EVazPageManager ("Saving tile") when the file takes less than all of it.
  void WriteTile(TVazStorage& Storage, TVazStoragePage& Tile);
  // Writes every modified tile of the storage and leaves them clean, the
  // first tile last: adjacent tiles go out in one call. With Journal, tiles
  // that must reach the file together (more than one) are first written in
  // one call as a journal behind the file's end, which is cut off once they
  // are in place: a process killed in between leaves the journal for
  // ReplayJournal. On failure the tiles written before stay clean, the rest
  // stay modified, and EVazPageManager ("Saving tile") is raised.
  void WriteModifiedTiles(TVazStorage& Storage, bool Journal = false);
  // Writes the tiles of a whole journal that a killed flush left at the
  // file's end into their places, cuts it off and forgets the cached
  // tiles; true when it did. A journal that is not whole is left alone
  // (the next flush cuts it off). Only for the file's sole writer; raises
  // EVazPageManager when a tile cannot be written.
  bool ReplayJournal(TVazStorage& Storage);

  // Cache accounting, in bytes.
  int64_t CacheLimit() const { return FCacheLimit; }
  int64_t CacheSize() const { return FCacheSize; }
  // Whether changed tiles have come to hold nine tenths of the limit or
  // more, or the last sweep found as much held by tiles it could not
  // release (changed or bound), and nothing was written since: changed
  // tiles leave the cache only once written, so a long batch under one lock
  // grows the cache past its limit until its owner writes them. Read
  // without the lock.
  bool ChangedTilesCrowd() const { return FChangedTilesCrowd.load(std::memory_order_relaxed); }
  // The bytes of the modified tiles, all storages together.
  int64_t ChangedBytes() const { return FChangedBytes; }
  // Sets a tile's state (kTileClean, kTileInvalid or a client handle),
  // keeping count of the modified bytes.
  void SetTileState(TVazStoragePage& Tile, int32_t State);
  // The number of free objects in the pool of that index (memory size div
  // 8192).
  int32_t PoolCount(int32_t Index) const;
  int32_t StorageSlotCount() const { return static_cast<int32_t>(FStorages.size()); }
  int32_t FileSystemCount() const { return static_cast<int32_t>(FFileSystems.size()); }
  TVazTileMemory& TileMemory() { return FTileMemory; }

  // Makes room when the cache has reached its limit: trims the pools; then
  // returns the clean unbound tile used longest ago to its pool, one after
  // the other, so that the cache stays full of the tiles used lately (a
  // tile of a preferred storage is spared once, see TVazStorage; a tile
  // read off a walk mostly counts as used longest ago, see
  // ReadStorageTile); when
  // no tile on the use list may go (all changed or bound), sweeps as
  // ReleaseLeastUsedTiles does, which tells whether they crowd the cache,
  // and trims again; then, when that was not enough, recounts and trims
  // once more. Before a tile of
  // MemorySize bytes is taken (0: none), a free object in the pool it comes
  // from is room enough, as taking it does not grow the cache; and once the
  // tiles used longest ago have gone to that pool, the pools are left for
  // the tiles that follow.
  void MakeRoom(int32_t MemorySize = 0);
  // Returns the clean unbound tiles used longest ago to their pools, until
  // the tiles that stay cached take at most six tenths of the limit.
  void ReleaseLeastUsedTiles();
  void TrimPools();
  void Recount();

  // The critical section around every page operation.
  void Lock() { FCriticalSection.Enter(); }
  void Unlock() { FCriticalSection.Leave(); }
  // Called in a child made by fork only.
  void ResetLockInChild() { FCriticalSection.ResetInChild(); }

  // Logs the operation with severity 3 and raises EVazPageManager.
  [[noreturn]] void RaiseError(const std::u16string& Operation, const std::u16string& Text);
  // The same for a write of the storage's file that failed just now:
  // EVazPMWriteFailed ("Saving tile", "Cannot write tile to storage") with
  // the file system's last error.
  [[noreturn]] void RaiseWriteError(const TVazStorage& Storage);
  // Sets room aside on the disk for what the next flush of the storage
  // writes past the file's end: its tiles there and, with Journal, the
  // journal behind it, never a long gap no tile of it fills. Raises as
  // RaiseWriteError when there is none; then nothing was written.
  void ReserveFlushRoom(TVazStorage& Storage, bool Journal);
  // Cuts the storage's file to Size (SetFileSize); a cut that fails raises
  // as RaiseWriteError, with the file system's code.
  void CutFile(TVazStorage& Storage, int64_t Size);

 private:
  // A storage object with one reference on an open handle; the handle is
  // closed again when the object cannot be made.
  static std::unique_ptr<TVazStorage> MakeStorage(TvwFileSystem* fs, const std::u16string& name, TvwFileHandle hdl,
                                                  bool read_only, bool exclusive, const TvwCryptor* cryptor);
  void LogMessage(int16_t Severity, std::u16string_view Msg, const FormatArgs& Args = {});
  // A tile object from the pool of its size, else a new one; Zero tells
  // whether its memory is known to hold zeros only.
  TVazStoragePage* TakeTile(int32_t MemorySize, bool& Zero);
  void CryptTile(TVazStorage& Storage, uint8_t* Memory, int32_t MemorySize, bool Encrypt);
  TVazFileSystemEntry* FindFileSystemEntry(const std::u16string& Name) const;

  std::vector<std::unique_ptr<TVazFileSystemEntry>> FFileSystems;
  std::vector<std::unique_ptr<TVazStorage>> FStorages;
  // Before the tiles: they give their memory back to it when they go.
  TVazTileMemory FTileMemory;
  std::vector<std::vector<std::unique_ptr<TVazStoragePage>>> FTileCaches;
  int64_t FPooledTiles = 0;  // in FTileCaches, all pools together
  TCriticalSection FCriticalSection;
  TvwLog* FLog = nullptr;
  // Work lists of WriteModifiedTiles, kept between calls.
  std::vector<TVazStoragePage*> FFlushTiles;
  std::vector<std::pair<int32_t, TVazStoragePage*>> FFlushOrder;
  std::vector<TvwFileSystem::WritePart> FFlushParts;
  std::vector<uint8_t> FFlushCipher;
  std::vector<uint8_t> FFlushJournal;
  std::vector<const uint8_t*> FFlushImages;
  // The cached tiles by their last read or find, the latest at the head;
  // a tile read off a walk into a full cache mostly enters at the tail
  // instead (see ReadStorageTile).
  void MarkUsed(TVazStoragePage* Tile) { EnterUseList(Tile, true); }
  // A cached tile found again: MarkUsed, unless it is near the head
  // already.
  void MarkFound(TVazStoragePage* Tile) {
    // Fewer tiles than that entered the head since this one did: it is
    // among the first eighth of the list, and leaving it there keeps it as
    // far from the end as moving it would. The root and the upper pages of
    // an index, and a tile found again soon, are found this way over and
    // over; the relink would touch both neighbours, often out of the
    // processor's caches.
    if (Tile->FInUseList && FHeadEntries - Tile->FHeadEntry < FUseListTiles / 8) {
      Tile->FSpared = false;
      return;
    }
    MarkUsed(Tile);
  }
  // ReadStorageTile of a tile not cached: read from the file.
  TVazStoragePage* ReadUncachedTile(TVazStorage& Storage, int32_t StorageHdl, int32_t TileNo, int32_t TileCount);
  // A cached tile found smaller than the storage's pages grows to their
  // size.
  void GrowTile(TVazStorage& Storage, TVazStoragePage& Tile);
  void MarkLeastUsed(TVazStoragePage* Tile) { EnterUseList(Tile, false); }
  // Puts the tile at the head (Latest) or the tail of the use list.
  void EnterUseList(TVazStoragePage* Tile, bool Latest);
  void LeaveUseList(TVazStoragePage* Tile);
  // Takes a hashed, clean or invalid, unbound tile out of its storage's
  // hash into its pool; a valid one leaves its page checks with the file.
  void ReleaseTile(TVazStoragePage* Tile);
  // Releases tiles from the end of the use list until a tile of
  // MemorySize bytes (0: none) finds room; a changed tile met there is
  // parked, a bound one goes to the head. False when the whole list did
  // not make the room.
  bool ReleaseLastUsedTile(int32_t MemorySize);
  // Takes a changed tile off the use list until it is written, undone or
  // used again: a batch that changes thousands of tiles under one lock
  // would otherwise have every look for room walk past them all, and move
  // each to the head, again and again until they are written.
  void Park(TVazStoragePage* Tile);
  // A parked tile is parked no more.
  void Unpark(TVazStoragePage* Tile);
  // Whether a tile of that size would be taken from a pool.
  bool Pooled(int32_t MemorySize) const;
  // A read of a tile that continues a walk along the file for the second
  // time in a row reads the tiles that follow it and are not cached, up to
  // an eighth of the cache, in the same call, straight into the cache's
  // tiles. The most it reads ahead:
  static constexpr int32_t kMostTilesAhead = 15;
  // Takes the tiles to read ahead after the tiles of TileNo (Size bytes, a
  // tile object of the storage's own size) into Tiles; how many. A system
  // out of memory reads ahead into the tiles taken so far.
  int32_t TakeTilesAhead(TVazStorage& Storage, int32_t TileNo, int32_t Size, TVazStoragePage** Tiles);
  // Puts the first Whole tiles read ahead after Tile into the cache; the
  // others of the Taken go back to their pool.
  void PlaceTilesAhead(TVazStorage& Storage, const TVazStoragePage& Tile, TVazStoragePage** Tiles, int32_t Taken,
                       int32_t Whole);
  // Before a walk that walks the file again reads on into a full cache:
  // the clean unbound tiles it has passed since its last read go to the
  // end of the use list, to leave first (spared no more). A walk over a
  // file larger than the cache that pushed out the tile used longest ago
  // would replace the whole cache each time round and find nothing the
  // next; this way the tiles cached before it stay and are found again.
  void DropPassedTiles(TVazStorage& Storage, int32_t TileNo, int32_t TileCount);
  TVazStoragePage* FUseListHead = nullptr;
  TVazStoragePage* FUseListTail = nullptr;
  int64_t FUseListTiles = 0;  // on the use list
  int64_t FHeadEntries = 0;   // entries at the head of the use list so far
  // Tiles read off a walk into a full cache; every kScatteredReadsPerHead-th
  // enters the use list at its head.
  static constexpr int64_t kScatteredReadsPerHead = 32;
  int64_t FScatteredReads = 0;
  int64_t FChangedBytes = 0;  // of the modified tiles
  int64_t FParkedBytes = 0;   // of the parked tiles
  int64_t FCacheLimit = 0;
  int64_t FCacheSize = 0;
  std::atomic<bool> FChangedTilesCrowd{false};
};

// The process-wide page manager, made on first use and freed at exit.
TVazPageManager& GetPageManager();

// Holds the page manager's critical section for a scope.
class TVazPageManagerLock {
 public:
  explicit TVazPageManagerLock(TVazPageManager& PageManager) : FPageManager(PageManager) { FPageManager.Lock(); }
  ~TVazPageManagerLock() { FPageManager.Unlock(); }
  TVazPageManagerLock(const TVazPageManagerLock&) = delete;
  TVazPageManagerLock& operator=(const TVazPageManagerLock&) = delete;

 private:
  TVazPageManager& FPageManager;
};

}  // namespace vaz
