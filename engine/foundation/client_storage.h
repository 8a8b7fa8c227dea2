// Client storages and page sites: how data files, trees, index, memo, blob
// and full-text files keep their pages in the page manager.
//
// A client storage is one client's view of one file: its name, the client's
// page size, the shared storage it opened or created, and flushing, undoing
// or invalidating that storage's cached tiles. A page site is bound to one
// page at a time and reads and writes typed little-endian values at byte
// offsets in it; while bound it holds a lock on its tile, so no sweep takes
// the tile away. Offsets are not checked against the page size.
//
// Page n covers the bytes from n * page size. With tile size TS and tiles
// per page TPP, its tile object starts at tile ((n * PS) div TS) div TPP *
// TPP and the page lies at offset (n * PS) mod TS in it when PS <= TS, else
// at 0.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/foundation/encryption.h"
#include "engine/foundation/file_system.h"
#include "engine/foundation/page_manager.h"

namespace vaz {

class TVazStoragePageSite;

class TVazClientStorage : public TObject {
 public:
  // Closed, page size 0. Neither the page manager, the file system nor the
  // cryptor (nil: no encryption) is owned.
  TVazClientStorage(TVazPageManager* PageManager, TvwFileSystem* FileSystem, int32_t ClientHdl,
                    const TvwCryptor* Cryptor);
  // A closed client storage on the same page manager, file system and
  // client handle, without cryptor and name.
  static std::unique_ptr<TVazClientStorage> CreateSibling(const TVazClientStorage& Storage);
  // Closes the storage when one is held.
  ~TVazClientStorage() override;
  TVazClientStorage(const TVazClientStorage&) = delete;
  TVazClientStorage& operator=(const TVazClientStorage&) = delete;

  const std::u16string& Name() const { return FName; }
  void SetName(const std::u16string& Value) { FName = Value; }
  bool ReadOnly() const;
  bool Exclusive() const;
  int32_t ClientHdl() const { return FPageManClientHdl; }
  int32_t StorageHdl() const { return FStorageHdl; }
  TVazPageManager* PageManager() const { return FPageManager; }
  TvwFileSystem* FileSystem() const { return FFileSystem; }
  const TvwCryptor* Cryptor() const { return FCryptor; }

  // Creates (or empties) the file Name and opens it; the page size becomes
  // the tile size when it is still 0. Open errors pass through; the client
  // storage then stays closed. With OnlyNew an existing file of that name
  // is not emptied: the creation fails instead (the file system's last
  // error is then 80).
  void NewStorage(bool OnlyNew = false);
  // Opens the file (EVazPMStorageNotFound, EVazPMStorageAccessDenied). The
  // page size is the storage's when it has one, else the client's, else the
  // tile size.
  void Open(bool ReadOnly, bool Exclusive);
  // Releases the storage (the last release drops unflushed changes). Page
  // sites on it must be freed first.
  void Close();
  bool IsOpen() const { return FStorageHdl != 0; }
  // Whether a page of the storage changed since its last flush.
  bool HasModifiedPages() const;
  // Whether a flush that failed left its whole journal behind the file.
  bool JournalLeft() const;
  // Whether a failed flush wrote a part of the first tile (the header) in
  // place: the file holds neither the old header nor the new one.
  bool HeaderWrittenInPart() const;
  // The storage's tile count as its file's length gives it, less a journal
  // left behind by a failed flush.
  static int32_t TileCountWithoutJournal(TVazStorage& St);

  int32_t PageSize() const { return FPageSize; }
  // When open and the tiles per page change, every tile of the storage is
  // swept with the invalidate rule first.
  void SetPageSize(int32_t PageSize);
  int32_t PageCount() const;
  // Sets the tile count for PageCount pages (at least 1); tiles beyond it
  // go (bound or modified ones become invalid). The file changes length at
  // the next Flush. Whether the tile count changed: a count within the
  // last tile leaves the storage as it was.
  bool SetPageCount(int32_t PageCount);
  // Tile count * tile size.
  int64_t Size() const;

  // Cuts the file to the storage size (unless read-only) and writes every
  // modified tile of every client, newest first. Together: the tiles reach
  // the file as one change, through a journal behind its end, that a
  // process killed meanwhile leaves for ReplayJournal. Raises
  // EVazPageManager ("Saving tile") when a tile cannot be written whole;
  // the tiles written before it are clean, the rest stay modified.
  void Flush(bool Together = false);
  // Sets room aside on the disk for everything the next Flush (Together or
  // not) writes: a disk without that room fails here (EVazPMWriteFailed,
  // nothing of the tiles written), not in the middle of the flush. Calling
  // it for every file of a change before flushing any lets a full disk
  // leave them all as they were. An undo or a failed flush forgets it.
  void ReserveFlushRoom(bool Together);
  // The pages changed since the last flush hold a change a write cut short
  // would tear: the flush that writes them goes through the journal, even
  // when it writes a single tile.
  void JournalNextFlush();
  // How many bytes at the file's start are its header, which a flush then
  // writes after the records that follow it in the same tile.
  void SetHeadBytes(int32_t Bytes);
  // Completes the flush of a writer killed while it wrote tiles together:
  // true when a whole journal was found and written in place (the cached
  // tiles are forgotten). For the file's sole writer only.
  bool ReplayJournal();
  // Forgets every cached tile (bound ones become invalid, modified ones are
  // dropped) and reads the tile count again from the file's length.
  void Invalidate();
  // Forgets the changes since the last flush: modified tiles are dropped
  // (bound ones become invalid), the tile count is read again.
  void Undo();
  // Gives back to the cache's pool the clean tiles of the file that nobody
  // holds and that lie before the first tile held now: those a walk along
  // the file has passed and will not read again. The file's first tile
  // (its header) held as well does not count; nothing when no other tile
  // is held. The memory then serves the next tiles read or made, of any
  // file, instead of fresh memory the system must clear.
  void ReleasePassedTiles();
  // The same for a file written by appending to it: every clean tile nobody
  // holds goes back but the last, which the next appends fill further.
  void ReleaseWrittenTiles();
  // Closes and reopens the file (read and write, shared).
  void UpdateDir();
  // Keeps the tiles of the open file cached in preference to those of
  // other files (TVazStorage::Preferred), for every client of the file.
  void KeepInPreference();

  std::unique_ptr<TVazStoragePageSite> CreatePageSite();
  std::unique_ptr<TVazStoragePageSite> ReadPage(int32_t PageNo);
  std::unique_ptr<TVazStoragePageSite> NewPage(int32_t PageNo);

  // Direct transfers at Pos, past the cache and the encryption, without the
  // lock: the file system's result (bytes moved; 0 or negative on failure).
  int32_t ReadDirect(int64_t Pos, void* Buffer, int32_t Size);
  int32_t WriteDirect(int64_t Pos, const void* Buffer, int32_t Size);

 private:
  friend class TVazStoragePageSite;

  TVazStorage& Storage() const;
  // Storage() without a call while the storage is open.
  TVazStorage& OpenStorage() const { return FStorage != nullptr ? *FStorage : Storage(); }
  void SweepWithInvalidateRule(TVazStorage& Storage);
  // Gives back the clean tiles nobody holds before tile_no; under the lock.
  void ReleaseCleanTilesBefore(int32_t tile_no);
  void OpenWorkPage();

  TVazPageManager* FPageManager;
  TvwFileSystem* FFileSystem;
  const TvwCryptor* FCryptor;
  int32_t FPageSize = 0;
  int32_t FPageManClientHdl;
  int32_t FStorageHdl = 0;
  TVazStorage* FStorage = nullptr;  // the storage of FStorageHdl, while open
  std::u16string FName;
  std::unique_ptr<TVazStoragePageSite> FWorkPage;
};

class TVazStoragePageSite : public TObject {
 public:
  explicit TVazStoragePageSite(TVazClientStorage* ClientStorage) : FClientStorage(ClientStorage) {}
  std::unique_ptr<TVazStoragePageSite> CreateSibling() const;
  // Gives its lock on the tile back.
  ~TVazStoragePageSite() override;
  TVazStoragePageSite(const TVazStoragePageSite&) = delete;
  TVazStoragePageSite& operator=(const TVazStoragePageSite&) = delete;

  int32_t PageSize() const { return FClientStorage->PageSize(); }
  int32_t PageNo() const { return FPageNo; }
  TVazClientStorage* ClientStorage() const { return FClientStorage; }
  // The first byte of the page, and the byte at Offset. They do not rebind
  // an invalid tile; who writes through them calls Modify.
  uint8_t* Memory() const { return FStorageTile != nullptr ? FStorageTile->Memory() + FTileOffset : nullptr; }
  uint8_t* GetAddress(int32_t Offset) const { return Memory() + Offset; }

  // Binds to an existing page; raises EVazPageManager "Loading page %d of
  // storage "%s": Page no is invalid" outside 0 .. PageCount - 1.
  void LoadPage(int32_t PageNo);
  // Binds without the range test; a page beyond the end extends the
  // storage with a zero page.
  void InitPage(int32_t PageNo);
  void UnloadPage();
  // Copies the current page to PageNo and binds there; the old page keeps
  // its contents.
  void MovePage(int32_t PageNo);
  // Marks the tile modified (a clean tile joins the storage's modified
  // list under the page manager's lock) and forgets the checks of the page.
  void Modify() { ModifyAs(-1); }
  // Modify, then SetPageChecked(Kind), in one step: for a writer whose
  // changes keep the page's layout as checked. Kind -1: none checked.
  void ModifyAs(int32_t Kind) {
    TVazStoragePage* tile = FStorageTile;
    if (tile == nullptr) return;
    if (const uint64_t mask = CheckMask(); mask != 0)
      tile->SetPageChecks(mask, Kind >= 0 && Kind < 2 ? uint64_t{1} << CheckIndex(Kind) : 0);
    // A tile modified already is on the storage's list.
    if (tile->State() != kTileClean) return;
    MarkModified(tile);
  }
  // Whether the bound page's layout was checked as a page of that kind (a
  // small number of the reader's own) since its tile was read or written
  // to; and to note that it was. Kinds 0 and 1 are remembered.
  bool PageChecked(int32_t Kind) const {
    return FStorageTile != nullptr && Kind >= 0 && Kind < 2 && FStorageTile->PageChecked(CheckIndex(Kind));
  }
  void SetPageChecked(int32_t Kind) {
    const uint64_t mask = CheckMask();
    if (FStorageTile != nullptr && Kind >= 0 && Kind < 2 && mask != 0)
      FStorageTile->SetPageChecks(mask, uint64_t{1} << CheckIndex(Kind));
  }

  // Reads run for every step through a page: they stay inline.
  int8_t ReadInt8(int32_t Offset) { return Load<int8_t>(Offset); }
  int16_t ReadInt16(int32_t Offset) { return Load<int16_t>(Offset); }
  int32_t ReadInt32(int32_t Offset) { return Load<int32_t>(Offset); }
  // A 16-bit length, then that many ANSI bytes or UTF-16 units.
  std::string ReadWPAnsiString(int32_t Offset);
  std::u16string ReadWPWideString(int32_t Offset);

  void WriteInt8(int32_t Offset, int8_t Value);
  void WriteInt16(int32_t Offset, int16_t Value);
  void WriteInt32(int32_t Offset, int32_t Value);
  void WriteWPAnsiString(int32_t Offset, std::string_view Value);
  void WriteWPWideString(int32_t Offset, std::u16string_view Value);
  // The same, advancing Offset past what was written.
  void WriteWPAnsiString(int32_t* Offset, std::string_view Value);
  void WriteWPWideString(int32_t* Offset, std::u16string_view Value);

  // Count bytes inside the page (overlap allowed).
  void Copy(int32_t OffsetFrom, int32_t OffsetTo, int32_t Count);
  // Count bytes from Source + OffsetFrom into the page at OffsetTo.
  void CopyFrom(const void* Source, int32_t OffsetFrom, int32_t OffsetTo, int32_t Count);
  void CopyFrom(TVazStoragePageSite& Source, int32_t OffsetFrom, int32_t OffsetTo, int32_t Count);
  // Count bytes from the page at OffsetFrom to Dest + OffsetTo.
  void CopyTo(int32_t OffsetFrom, void* Dest, int32_t OffsetTo, int32_t Count);

 private:
  friend class TVazClientStorage;

  // Where a page lies: the first tile of its tile object, the tiles of
  // the object, the object's bytes and the page's offset in it.
  struct TTilePlace {
    int32_t FirstTile;
    int32_t Tiles;
    int32_t ObjectSize;
    int32_t Offset;
  };
  TTilePlace PlaceOf(const TVazStorage& Storage, int32_t PageNo) const;
  // Binds to the tile of FPageNo; AllowCreate makes a tile beyond the end.
  void Bind(bool AllowCreate);
  // Bind for the page at Place of the open Storage. A page in the tile the
  // site holds already moves the site within it: no lock, no look-up.
  void BindPlace(TVazStorage& Storage, const TTilePlace& Place, bool AllowCreate) {
    const TVazStoragePage* tile = FStorageTile;
    if (tile != nullptr && !tile->IsInvalid() && tile->FTileNo == Place.FirstTile &&
        tile->FMemorySize == Place.ObjectSize) {
      FTileOffset = Place.Offset;
      return;
    }
    BindOtherTile(Storage, Place, AllowCreate);
  }
  // Gives the tile held (if any) back and binds the one of Place, under
  // the page manager's lock.
  void BindOtherTile(TVazStorage& Storage, const TTilePlace& Place, bool AllowCreate);
  // Rebinds when the tile has become invalid (or was never bound).
  void EnsureValid() {
    if (FStorageTile == nullptr || FStorageTile->IsInvalid()) Bind(false);
  }
  [[noreturn]] void RaiseInvalidPage(int32_t PageNo);
  // Makes the clean tile modified by this client and links it into the
  // storage's modified list, under the page manager's lock.
  void MarkModified(TVazStoragePage* tile);
  // The little-endian value at Offset of the page.
  template <typename T>
  T Load(int32_t Offset) {
    EnsureValid();
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, Memory() + Offset, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) {
      for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    }
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  // Gives the lock on the tile back; an invalid tile nobody holds leaves
  // the hash for its pool. Under the page manager's lock.
  void DropTile();

  TVazClientStorage* FClientStorage;
  int32_t FPageNo = -1;
  int32_t FTileOffset = 0;
  int32_t CheckIndex(int32_t Kind) const { return FTileOffset / std::max(PageSize(), 1) * 2 + Kind; }
  // The checks of the bound page (none past the first 32 pages of a tile).
  uint64_t CheckMask() const {
    const int32_t first = CheckIndex(0);
    return first >= 0 && first < 63 ? uint64_t{3} << first : 0;
  }
  TVazStoragePage* FStorageTile = nullptr;
};

}  // namespace vaz
