// The implementation behind the container's clients: one object per open
// container file and process, shared by the clients of the process.
//
// File format (little-endian; tile n holds the bytes n * 8192 .. n * 8192 +
// 8191): the master file is the chain from tile 0 (the header, the lock
// bytes 768-777 and from offset 1024 the tile table: one Int32 per tile,
// the next tile of its chain, -1 at a chain's end, 0x80000000 for a tile in
// no chain); the root directory is the chain from tile 1. Every inner file is
// a chain of tiles; a directory is an inner file of 109-byte entries. Freed
// tiles form a chain of their own, the free list.
//
// Inner files are cached in tile slots. Changes stay in the slots until the
// process gives its physical write lock back: then every loaded file is
// committed (new tiles allocated, modified slots written) and its entry
// updated. Everything here runs inside the implementation's critical
// section, which a granted bracket keeps entered until it ends.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/foundation/compound_file.h"
#include "engine/foundation/critical_section.h"
#include "engine/foundation/file_system.h"
#include "engine/foundation/format_text.h"

namespace vaz {

inline constexpr int32_t kCompoundMagic = 0x39E47581;
inline constexpr int32_t kCompoundVersion = 1;
inline constexpr int32_t kCompoundTileSize = 8192;
inline constexpr int32_t kCompoundEntrySize = 109;
inline constexpr int32_t kCompoundNameSize = 80;
inline constexpr int32_t kCompoundNoTile = INT32_MIN;  // 0x80000000
inline constexpr int32_t kCompoundTableOffset = 1024;
inline constexpr int32_t kCompoundLockFirst = 768;
inline constexpr int32_t kCompoundLockLast = 777;
// Offsets of the header fields.
enum : int32_t {
  kCompoundHdrMagic = 0,
  kCompoundHdrVersion = 4,
  kCompoundHdrTileSize = 8,
  kCompoundHdrTileCount = 12,
  kCompoundHdrRootSize = 16,
  kCompoundHdrFreeHead = 20,
  kCompoundHdrChangeCounter = 24,
};

enum TvwFilePageFlag : uint8_t {
  fpfUnused = 1,    // free for reuse
  fpfNew = 2,       // no tile allocated yet
  fpfModified = 4,  // to be written
  fpfLocked = 8,    // never released
};

// The cached copy of one tile of one inner file.
struct TvwTileSlot {
  int32_t TileNo = -1;
  int64_t StartPos = 0;
  uint8_t Flags = 0;
  std::vector<uint8_t> Data;
};

// One 109-byte directory entry.
struct TvwDirEntry {
  std::string Name;  // ANSI, at most 79 bytes; empty marks a free entry
  uint8_t Flags = 0;
  int64_t Size = 0;
  double Created = 0;
  double Modified = 0;
  int32_t StartTile = -1;
  bool IsDirectory() const { return (Flags & 1) != 0; }
};

// Holds a critical section for a scope.
class TvwSectionGuard {
 public:
  explicit TvwSectionGuard(TvwCriticalSection& Section) : FSection(Section) { FSection.Enter(); }
  ~TvwSectionGuard() { FSection.Leave(); }
  TvwSectionGuard(const TvwSectionGuard&) = delete;
  TvwSectionGuard& operator=(const TvwSectionGuard&) = delete;

 private:
  TvwCriticalSection& FSection;
};

// Raises EInOutError with the formatted text.
[[noreturn]] void RaiseCompoundInOut(const char* Templ, const FormatArgs& Args, int32_t Code = 0);

// Splits a path at its last delimiter into directory part and name.
void SplitCompoundPath(const std::u16string& Path, std::u16string& Dir, std::u16string& Name);

// An entry name as stored: the ANSI form of Name, cut to 79 bytes.
std::string CompoundEntryName(const std::u16string& Name);

enum class TvwPhysicalLockType { pltNone, pltRead, pltWrite };

class TvwVirtualDirectory;
class TvwMasterFile;

// One inner file: its chain, its size and its cached tiles.
class TvwVirtualFile {
 public:
  TvwVirtualFile(TvwCompoundFileImpl& Impl, TvwVirtualDirectory* Directory, int32_t DirIndex,
                 int32_t StartPageNo, int64_t Size);
  virtual ~TvwVirtualFile() = default;
  TvwVirtualFile(const TvwVirtualFile&) = delete;
  TvwVirtualFile& operator=(const TvwVirtualFile&) = delete;

  virtual bool IsDirectory() const { return false; }
  TvwVirtualDirectory* Directory() const { return FDirectory; }
  int32_t DirIndex() const { return FDirIndex; }
  // Size and start tile, read again from the entry when marked stale.
  int64_t Size();
  int32_t StartPageNo();
  void SetSize(int64_t Value) { FSize = Value; }
  void SetStartPageNo(int32_t Value) {
    FStartPageNo = Value;
    FLastTile = -1;
  }
  // Another process may have changed the entry.
  void MarkStale() {
    FStale = true;
    FLastTile = -1;
  }

  // Up to Count bytes from Pos, stopping at the size.
  int32_t Read(int64_t Pos, void* Data, int32_t Count);
  // Count bytes from Pos (at most the size), raising the size past its end.
  int32_t Write(int64_t Pos, const void* Data, int32_t Count);
  // Allocates the tiles of new slots and writes the modified ones; with
  // Release every slot that is not locked is given up.
  void Commit(bool Release);
  // Commits without release and brings the entry up to date.
  virtual void Flush();
  // True when a flush has something to write.
  virtual bool Dirty();
  // Gives up the slots from Pos on without writing them.
  void DropSlotsFrom(int64_t Pos);
  // Gives up every slot without writing (the locked one stays).
  void DropAllSlots();

  int32_t FRefCount = 0;  // open handles

 protected:
  TvwTileSlot* FindSlot(int64_t Pos);
  TvwTileSlot& GetSlot(int64_t Pos, bool ForWrite);
  TvwTileSlot& AddSlot(int32_t TileNo, int64_t StartPos, uint8_t Flags);
  void ReadTile(TvwTileSlot& Slot);
  void WriteTile(TvwTileSlot& Slot);
  // Size and start tile as the entry (or header) holds them.
  virtual void ReloadFromEntry();
  TvwMasterFile& Master();

  TvwCompoundFileImpl& FCompoundFile;
  TvwVirtualDirectory* FDirectory;
  int32_t FDirIndex;
  int32_t FStartPageNo;
  int64_t FSize;
  bool FStale = false;
  // What the entry holds, so that a flush writes it only when it changed.
  int32_t FStoredStart;
  int64_t FStoredSize;
  int32_t FLastTile = -1;  // the tile this object allocated last
  std::list<TvwTileSlot> FSlots;  // oldest first
  std::unordered_map<int64_t, TvwTileSlot*> FSlotIndex;  // by StartPos div tile size
};

// The chain from tile 0: header and tile table. Its size is 1024 + 4 *
// tile count; its chain is grown ahead of the table by the allocation.
class TvwMasterFile : public TvwVirtualFile {
 public:
  explicit TvwMasterFile(TvwCompoundFileImpl& Impl);
  int32_t ReadInt32(int64_t Pos);
  void WriteInt32(int64_t Pos, int32_t Value);
  // The tile that holds byte Pos of the chain from StartTileNo; -1 past
  // its end.
  int32_t CalcTileNo(int32_t StartTileNo, int64_t Pos);
  // Reads tile 0 again into its locked slot.
  void ReloadHeader();
  void Flush() override;
  bool Dirty() override;

 protected:
  void ReloadFromEntry() override;

 private:
  // Walks of the table's own chain in progress: finding a table tile reads
  // table entries, which may need another walk.
  int32_t FWalkDepth = 0;
};

class TvwVirtualDirectory : public TvwVirtualFile {
 public:
  using TvwVirtualFile::TvwVirtualFile;
  bool IsDirectory() const override { return true; }
  bool IsRoot() const { return FDirectory == nullptr; }
  // The entries the size holds, but no more than the container's tiles (at
  // most as many as a table within the file describes) have room for: a
  // damaged size or tile count must not drive a walk over millions of
  // entries.
  int32_t EntryCount();
  TvwDirEntry ReadEntry(int32_t Index);
  void WriteEntry(int32_t Index, const TvwDirEntry& Entry);
  // The first entry from From on whose name matches: a pattern starting
  // with "*" matches every used entry, else names equal ignoring ASCII case.
  int32_t FindEntry(const std::string& Name, int32_t From = 0, bool Pattern = false);
  bool HasEntries();
  void Flush() override;
  bool Dirty() override;

 protected:
  void ReloadFromEntry() override;
};

class TvwCompoundFileImpl {
 public:
  TvwCompoundFileImpl(std::u16string FileName, bool ReadOnly, bool Exclusive,
                      TvwFileSystem* Host);
  // Closes the file quietly when it is still open.
  ~TvwCompoundFileImpl();
  TvwCompoundFileImpl(const TvwCompoundFileImpl&) = delete;
  TvwCompoundFileImpl& operator=(const TvwCompoundFileImpl&) = delete;

  const std::u16string& FileName() const { return FFileName; }
  bool ReadOnly() const { return FReadOnly; }
  bool Exclusive() const { return FExclusive; }
  bool IsOpen() const { return FHandle >= 0; }
  int32_t FileMode() const;
  int32_t TileSize() const { return FTileSize; }
  TvwFileSystem& Host() { return *FHost; }
  TvwFileHandle Handle() const { return FHandle; }
  TvwCriticalSection& Section() { return FCriticalSection; }
  TvwPhysicalLockType PhysicalLockType() const { return FPhysicalLockType; }

  // Opens the container file, checks its header and starts the background
  // thread. EInOutError "Cannot open file %s.", "Cannot lock file %s.", "File
  // %s is not a valid verazir Compound file." or "Do not support verazir
  // Compound file version %d (%s).".
  void Open(int32_t ClientHdl);
  // Stops the thread, commits, closes the file. Raises when the thread
  // failed or a physical lock is still needed (the file is closed anyway).
  void Close();

  // Client numbers from 1; the records of free clients hold -1, -1.
  int32_t RegisterClient();
  void FreeClient(int32_t ClientHdl);
  // Ends every bracket the client still holds; true when there was one.
  bool AbandonBrackets(int32_t ClientHdl);
  // The clients of the process, changed under the lock of the process-wide
  // list of shared implementations.
  int32_t FClientCount = 0;

  bool BeginRead(int32_t ClientHdl);
  bool BeginWrite(int32_t ClientHdl);
  void EndRead(int32_t ClientHdl);
  void EndWrite(int32_t ClientHdl);
  // Commits and gives back the physical lock no bracket needs any more.
  void ReleaseUnneededLocks();

  // Header and tile table (through the master file's cached tiles).
  TvwMasterFile& Master() { return *FMasterFile; }
  TvwVirtualDirectory& Root() { return *FRootDir; }
  int32_t HeaderInt(int32_t Offset) { return FMasterFile->ReadInt32(Offset); }
  void SetHeaderInt(int32_t Offset, int32_t Value) { FMasterFile->WriteInt32(Offset, Value); }
  int32_t TileCount() { return HeaderInt(kCompoundHdrTileCount); }
  // The tile count, but no more tiles than a tile table lying within the
  // container file can describe: what bounds the records, walks and sizes
  // that a damaged count would make unbounded. (The file may end short of
  // its last tiles, whose bytes read as zero; its table may not.)
  int32_t TileLimit();
  void SetTileCount(int32_t Value);
  int32_t FreeHead() { return HeaderInt(kCompoundHdrFreeHead); }
  void SetFreeHead(int32_t Value) { SetHeaderInt(kCompoundHdrFreeHead, Value < 0 ? kCompoundNoTile : Value); }
  int32_t FreePagesCount();
  // The table entry of a tile (its position may pass 2 GB: it is not cut
  // to 32 bits).
  int32_t Entry(int32_t Tile) { return FMasterFile->ReadInt32(kCompoundTableOffset + int64_t{4} * Tile); }
  void SetEntry(int32_t Tile, int32_t Next) {
    FMasterFile->WriteInt32(kCompoundTableOffset + int64_t{4} * Tile, Next);
  }
  // Links Count new tiles after tile After (a new chain when negative);
  // the first of them.
  int32_t Allocate(int32_t After, int32_t Count);
  // Cuts or extends the file to Size bytes.
  void Resize(TvwVirtualFile& File, int64_t Size);

  // Names. The directory of a path, nil when a part is missing; raises
  // EInOutError for a path with a drive.
  TvwVirtualDirectory* FindDirectory(const std::u16string& DirPath);
  // The loaded object of an entry, loading it when needed.
  TvwVirtualFile* LoadEntry(TvwVirtualDirectory& Dir, int32_t Index);
  // The file or directory of a path, nil when missing.
  TvwVirtualFile* Lookup(const std::u16string& Path);
  // 0 with the object, or an error code.
  int32_t CreateEntry(const std::u16string& Path, bool Directory, TvwVirtualFile*& File);
  int32_t DeleteEntry(const std::u16string& Path, bool Directory);
  int32_t RenameEntry(const std::u16string& OldName, const std::u16string& NewName);
  // Commits a dirty object and forgets it (and its loaded children).
  void Unload(TvwVirtualFile* File);
  bool IsLoaded(const TvwVirtualFile* File) const;
  bool HasOpenFiles() const;

  // Reads a tile straight from the file (of tile 0 not the lock area).
  void ReadTileDirect(int32_t TileNo, uint8_t* Data);
  // Writes a whole tile (tile 0 around the lock area); a short write raises
  // the fatal EdwCompoundFileError naming the file's start tile.
  void WriteTileDirect(int32_t TileNo, const uint8_t* Data, int32_t StartTile);
  // Every loaded file's changes and entry, the master file last.
  void FlushAll();
  // Walks the container and reports each defect; the number found.
  int32_t Check(const TvwCompoundFileDefectEvent& OnDefect);

 private:
  // 0 granted, -32 refused after the retries, -1000 no locking possible.
  int32_t TakeReadLock();
  int32_t TakeWriteLock();
  void ReleaseReadLock();
  void ReleaseWriteLock();
  // Drops the cache when another process changed the container.
  void RefreshCache();
  bool AnyWriter() const;
  bool AnyBracket(int32_t Except = 0) const;
  bool InUse(const TvwVirtualFile* File) const;
  void ThreadBody();
  void StopThread();
  void CloseHandleQuietly();

  struct Counts {
    int16_t Reads = -1;
    int16_t Writes = -1;
  };

  std::u16string FFileName;
  int32_t FTileSize = kCompoundTileSize;
  TvwFileHandle FHandle = -1;
  std::unique_ptr<TvwFileSystem> FOwnHost;
  TvwFileSystem* FHost;
  TvwMasterFile* FMasterFile = nullptr;
  TvwVirtualDirectory* FRootDir = nullptr;
  std::vector<std::unique_ptr<TvwVirtualFile>> FVirtualFiles;
  std::vector<Counts> FLocks;
  int32_t FLockPosition = kCompoundLockFirst;
  TvwPhysicalLockType FPhysicalLockType = TvwPhysicalLockType::pltNone;
  bool FReadOnly;
  bool FExclusive;
  TvwCriticalSection FCriticalSection;
  std::thread FThread;
  std::mutex FThreadMutex;
  std::condition_variable FThreadWake;
  bool FThreadStop = false;
  std::exception_ptr FThreadError;
};

// A bracket of the client held for one operation.
class TvwCompoundFileIntf::Bracket {
 public:
  Bracket(TvwCompoundFileImpl& impl, int32_t client, bool write)
      : impl_(impl), client_(client), write_(write),
        granted_(write ? impl.BeginWrite(client) : impl.BeginRead(client)) {}
  ~Bracket() {
    if (!granted_) return;
    if (write_) {
      impl_.EndWrite(client_);
    } else {
      impl_.EndRead(client_);
    }
  }
  Bracket(const Bracket&) = delete;
  Bracket& operator=(const Bracket&) = delete;
  bool granted() const { return granted_; }

 private:
  TvwCompoundFileImpl& impl_;
  int32_t client_;
  bool write_;
  bool granted_;
};

}  // namespace vaz
