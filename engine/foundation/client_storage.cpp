#include "engine/foundation/client_storage.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>

#include "engine/foundation/engine_utils.h"
#include "engine/foundation/memory_access.h"

namespace vaz {

// ---------------------------------------------------------------------------
// Client storage

TVazClientStorage::TVazClientStorage(TVazPageManager* PageManager, TvwFileSystem* FileSystem, int32_t ClientHdl,
                                     const TvwCryptor* Cryptor)
    : FPageManager(PageManager), FFileSystem(FileSystem), FCryptor(Cryptor), FPageManClientHdl(ClientHdl) {}

std::unique_ptr<TVazClientStorage> TVazClientStorage::CreateSibling(const TVazClientStorage& Storage) {
  return std::make_unique<TVazClientStorage>(Storage.FPageManager, Storage.FFileSystem, Storage.FPageManClientHdl,
                                             nullptr);
}

TVazClientStorage::~TVazClientStorage() { Close(); }

TVazStorage& TVazClientStorage::Storage() const {
  Precondition(FStorage != nullptr, "The client storage is not open");
  return *FStorage;
}

bool TVazClientStorage::ReadOnly() const { return IsOpen() && Storage().ReadOnly(); }
bool TVazClientStorage::Exclusive() const { return IsOpen() && Storage().Exclusive(); }

void TVazClientStorage::OpenWorkPage() { FWorkPage = CreatePageSite(); }

void TVazClientStorage::NewStorage(bool OnlyNew) {
  Close();
  TVazPageManagerLock lock(*FPageManager);
  FStorageHdl = FPageManager->CreateStorage(FFileSystem, FName, FCryptor, OnlyNew);
  FStorage = FPageManager->Storage(FStorageHdl);
  TVazStorage& st = Storage();
  if (FPageSize == 0) FPageSize = st.TileSize();
  st.FPageSize = FPageSize;
  OpenWorkPage();
}

void TVazClientStorage::Open(bool ReadOnly, bool Exclusive) {
  Close();
  TVazPageManagerLock lock(*FPageManager);
  FStorageHdl = FPageManager->OpenStorage(FFileSystem, FName, FCryptor, Exclusive, ReadOnly);
  FStorage = FPageManager->Storage(FStorageHdl);
  TVazStorage& st = Storage();
  if (st.FPageSize != 0) {
    FPageSize = st.FPageSize;
  } else {
    if (FPageSize == 0) FPageSize = st.TileSize();
    st.FPageSize = FPageSize;
  }
  OpenWorkPage();
}

void TVazClientStorage::Close() {
  FWorkPage.reset();
  if (FStorageHdl == 0) return;
  TVazPageManagerLock lock(*FPageManager);
  FPageManager->ReleaseStorage(FStorageHdl);
  FStorageHdl = 0;
  FStorage = nullptr;
}

void TVazClientStorage::SweepWithInvalidateRule(TVazStorage& Storage) {
  Storage.ForgetKeptChecks();
  Storage.ForgetWalks();
  TVazPageManager& pm = *FPageManager;
  pm.SweepStorage(Storage, [&pm](TVazStoragePage& tile) {
    if (tile.FLocks > 0) {
      pm.SetTileState(tile, kTileInvalid);
      return TVazSweepAction::Keep;
    }
    return TVazSweepAction::Release;
  });
}

void TVazClientStorage::SetPageSize(int32_t PageSize) {
  const int32_t ts = FFileSystem->GetPageSize();
  // A page larger than a tile must be whole tiles: its tile object holds
  // exactly tiles-per-page tiles. A smaller page must divide the tile, or a
  // page would run past the end of its tile.
  Precondition(PageSize > 0 && (ts % PageSize == 0 || PageSize % ts == 0),
               "Page size " + std::to_string(PageSize) + " does not fit tiles of " + std::to_string(ts));
  if (IsOpen()) {
    TVazPageManagerLock lock(*FPageManager);
    TVazStorage& st = Storage();
    if (st.TilesPerPageFor(PageSize) != st.TilesPerPage()) SweepWithInvalidateRule(st);
    st.FPageSize = PageSize;
  }
  FPageSize = PageSize;
}

int64_t TVazClientStorage::Size() const {
  if (!IsOpen()) return 0;
  const TVazStorage& st = Storage();
  return int64_t{st.TileCount()} * st.TileSize();
}

int32_t TVazClientStorage::PageCount() const {
  if (FPageSize <= 0) return 0;
  const int64_t size = Size();
  return static_cast<int32_t>(size / FPageSize + (size % FPageSize != 0 ? 1 : 0));
}

bool TVazClientStorage::SetPageCount(int32_t PageCount) {
  Precondition(PageCount >= 1, "A storage keeps at least one page");
  TVazStorage& st = Storage();
  const int32_t ts = st.TileSize();
  const auto tile_count = static_cast<int32_t>((int64_t{PageCount} * FPageSize - 1) / ts + 1);
  // The count as it stands (most appends stay within the last tile) is
  // read as Size reads it, without the page manager's lock.
  if (tile_count == st.FTileCount) return false;
  TVazPageManagerLock lock(*FPageManager);
  if (tile_count == st.FTileCount) return false;
  // Growing leaves every tile before the old end as the file holds it:
  // their kept checks stay right (a writer that grows the file keeps what
  // it checked, as it does when it writes a new tile past the end). A cut
  // drops tiles whose numbers new pages may take again.
  if (tile_count < st.FTileCount) st.ForgetKeptChecks();
  st.FTileCount = tile_count;
  if (FWorkPage) FWorkPage->UnloadPage();
  TVazPageManager& pm = *FPageManager;
  pm.SweepStorage(st, [tile_count, &pm](TVazStoragePage& tile) {
    if (tile.FTileNo < tile_count) return TVazSweepAction::Keep;
    if (tile.FLocks > 0 || tile.IsModified()) {
      pm.SetTileState(tile, kTileInvalid);
      return TVazSweepAction::Keep;
    }
    return TVazSweepAction::Release;
  });
  return true;
}

void TVazClientStorage::Flush(bool Together) {
  TVazPageManagerLock lock(*FPageManager);
  TVazStorage& st = Storage();
  // Room set aside for a flush that fails is not counted on later: the
  // change may be undone and the lock given up, and another writer's cut
  // (a shrinking flush, an emptying, the cut that ends a journal) gives
  // back what lay past the end, which the file's size alone does not tell.
  struct ForgetRoomOnFailure {
    TVazStorage& St;
    int Exceptions = std::uncaught_exceptions();
    ~ForgetRoomOnFailure() {
      if (std::uncaught_exceptions() > Exceptions) St.FReservedEnd = 0;
    }
  } forget_room{st};
  // The file's length is set only when it may differ from the storage's:
  // a flush that only writes pages asks the system for nothing else. A
  // file shorter than the storage is grown only for pages written past its
  // end: a page counted but never written reads as zeros, and a size
  // change asked for it alone would fail on a full disk at every flush.
  const int64_t size = int64_t{st.FTileCount} * st.TileSize();
  auto set_length = [&] {
    const int64_t before = st.FKnownLength;
    FPageManager->CutFile(st, size);
    st.TileCountOfFile();
    // A cut gives back the room set aside beyond it.
    if (before < 0 || before > size) st.FReservedEnd = std::min(st.FReservedEnd, size);
  };
  if (!st.FReadOnly && st.FKnownLength < 0) st.TileCountOfFile();
  // A file that shrinks is cut only once its pages, the header last, are
  // written: a flush that fails or is cut short half way leaves a header
  // that reaches only pages the file still holds. A journal goes behind the
  // old tail, which is cut with it.
  const bool shrink_after = !st.FReadOnly && st.FKnownLength > size;
  if (!st.FReadOnly && st.FKnownLength != size && !shrink_after) {
    bool past_end = st.FKnownLength < 0;
    for (const TVazStoragePage* t = st.FirstModifiedPage(); t != nullptr && !past_end; t = t->FNextModified)
      past_end = int64_t{t->FTileNo + 1} * st.TileSize() > st.FKnownLength;
    if (past_end) set_length();
  }
  // Every modified tile is written, whatever its size: a change is never
  // marked clean without reaching the file. A storage with none has nothing
  // to hand over (a record's post flushes each index of its table, most of
  // them untouched by it).
  if (st.FirstModifiedPage() != nullptr) FPageManager->WriteModifiedTiles(st, Together);
  if (shrink_after) set_length();
}

bool TVazClientStorage::HasModifiedPages() const {
  if (!IsOpen()) return false;
  TVazPageManagerLock lock(*FPageManager);
  return Storage().FirstModifiedPage() != nullptr;
}

bool TVazClientStorage::JournalLeft() const {
  if (!IsOpen()) return false;
  TVazPageManagerLock lock(*FPageManager);
  return Storage().FJournalFrom >= 0;
}

bool TVazClientStorage::HeaderWrittenInPart() const {
  if (!IsOpen()) return false;
  TVazPageManagerLock lock(*FPageManager);
  return Storage().FHeaderWrittenInPart;
}

void TVazClientStorage::ReserveFlushRoom(bool Together) {
  TVazPageManagerLock lock(*FPageManager);
  FPageManager->ReserveFlushRoom(Storage(), Together);
}

void TVazClientStorage::JournalNextFlush() {
  TVazPageManagerLock lock(*FPageManager);
  Storage().FJournalOwed = true;
}

void TVazClientStorage::SetHeadBytes(int32_t Bytes) {
  TVazPageManagerLock lock(*FPageManager);
  Storage().FHeadBytes = Bytes;
}

bool TVazClientStorage::ReplayJournal() {
  TVazPageManagerLock lock(*FPageManager);
  if (FWorkPage) FWorkPage->UnloadPage();
  return FPageManager->ReplayJournal(Storage());
}

void TVazClientStorage::Invalidate() {
  TVazPageManagerLock lock(*FPageManager);
  TVazStorage& st = Storage();
  SweepWithInvalidateRule(st);
  st.FTileCount = TileCountWithoutJournal(st);
  // Another process may have cut the file.
  st.FReservedEnd = 0;
}

void TVazClientStorage::Undo() {
  TVazPageManagerLock lock(*FPageManager);
  TVazStorage& st = Storage();
  st.ForgetKeptChecks();
  st.FHeaderWrittenInPart = false;
  st.FJournalOwed = false;
  TVazPageManager& pm = *FPageManager;
  pm.SweepStorage(st, [&pm](TVazStoragePage& tile) {
    if (!tile.IsModified()) return TVazSweepAction::Keep;
    if (tile.FLocks > 0) {
      pm.SetTileState(tile, kTileInvalid);
      return TVazSweepAction::Keep;
    }
    return TVazSweepAction::Release;
  });
  st.FTileCount = TileCountWithoutJournal(st);
  // The flush the room was set aside for does not come.
  st.FReservedEnd = 0;
}

int32_t TVazClientStorage::TileCountWithoutJournal(TVazStorage& St) {
  const int32_t count = St.TileCountOfFile();
  // A journal a failed flush left behind is no part of the file's pages:
  // the next flush cuts it off.
  if (St.FJournalFrom < 0 || St.FJournalFrom >= St.FKnownLength) return count;
  const int64_t ts = St.TileSize();
  return static_cast<int32_t>((St.FJournalFrom + ts - 1) / ts);
}

void TVazClientStorage::ReleasePassedTiles() {
  if (!IsOpen()) return;
  TVazPageManagerLock lock(*FPageManager);
  // The first tile, the file's header, may be held the whole walk long
  // behind it: the walk is at the first tile held after it.
  const int32_t first_held = FPageManager->FirstHeldTile(Storage());
  if (first_held == INT32_MAX) return;
  ReleaseCleanTilesBefore(first_held);
}

void TVazClientStorage::ReleaseWrittenTiles() {
  if (!IsOpen()) return;
  TVazPageManagerLock lock(*FPageManager);
  ReleaseCleanTilesBefore(Storage().TileCount() - 1);
}

void TVazClientStorage::ReleaseCleanTilesBefore(int32_t tile_no) {
  FPageManager->ReleaseCleanTilesBefore(Storage(), tile_no);
}

void TVazClientStorage::UpdateDir() {
  TVazPageManagerLock lock(*FPageManager);
  FPageManager->UpdateStorageDir(FStorageHdl);
}

void TVazClientStorage::KeepInPreference() {
  TVazPageManagerLock lock(*FPageManager);
  Storage().SetPreferred(true);
}

std::unique_ptr<TVazStoragePageSite> TVazClientStorage::CreatePageSite() {
  return std::make_unique<TVazStoragePageSite>(this);
}

std::unique_ptr<TVazStoragePageSite> TVazClientStorage::ReadPage(int32_t PageNo) {
  auto site = CreatePageSite();
  site->LoadPage(PageNo);
  return site;
}

std::unique_ptr<TVazStoragePageSite> TVazClientStorage::NewPage(int32_t PageNo) {
  auto site = CreatePageSite();
  site->InitPage(PageNo);
  return site;
}

int32_t TVazClientStorage::ReadDirect(int64_t Pos, void* Buffer, int32_t Size) {
  return FFileSystem->FileRead(Storage().FileHdl(), Pos, Buffer, Size);
}

int32_t TVazClientStorage::WriteDirect(int64_t Pos, const void* Buffer, int32_t Size) {
  const int32_t r = FFileSystem->FileWrite(Storage().FileHdl(), Pos, Buffer, Size);
  if (r > 0) {
    // The file may have grown past what the next flush knows of it.
    TVazPageManagerLock lock(*FPageManager);
    Storage().FKnownLength = -1;
  }
  return r;
}

// ---------------------------------------------------------------------------
// Page site

std::unique_ptr<TVazStoragePageSite> TVazStoragePageSite::CreateSibling() const {
  return std::make_unique<TVazStoragePageSite>(FClientStorage);
}

void TVazStoragePageSite::RaiseInvalidPage(int32_t PageNo) {
  FClientStorage->FPageManager->RaiseError(
      FormatTextOrTemplate(u"Loading page %d of storage \"%s\"", {PageNo, FClientStorage->Name()}),
      u"Page no is invalid");
}

[[gnu::always_inline]] inline void TVazStoragePageSite::DropTile() {
  TVazStoragePage* tile = FStorageTile;
  FStorageTile = nullptr;
  TVazStorage* st = FClientStorage->FStorage;
  // A storage released under a bound site has taken its tiles already.
  if (st == nullptr || tile->FStorageHdl != FClientStorage->FStorageHdl) return;
  --tile->FLocks;
  const bool other_size = tile->FMemorySize != st->TileSize() * st->TilesPerPage();
  if (tile->FLocks == 0 && (tile->IsInvalid() || (other_size && !tile->IsModified()))) {
    st->RemoveFromHash(tile);
    FClientStorage->FPageManager->ReturnToPool(tile);
  }
}

TVazStoragePageSite::~TVazStoragePageSite() {
  if (FStorageTile == nullptr) return;
  TVazPageManagerLock lock(*FClientStorage->FPageManager);
  DropTile();
}

// Inline where a page is bound: a call would cost a good part of the work.
[[gnu::always_inline]] inline TVazStoragePageSite::TTilePlace TVazStoragePageSite::PlaceOf(const TVazStorage& St,
                                                                                        int32_t PageNo) const {
  const int32_t ts = St.TileSize();
  const int32_t tpp = St.TilesPerPage();
  const int32_t ps = FClientStorage->FPageSize;
  const int64_t start = int64_t{PageNo} * ps;
  int64_t tile_no = 0;
  int32_t in_tile = 0;
  // Tiles are a power of two bytes on every file system the engine knows:
  // a shift and a mask then stand for the divisions.
  if (ts > 0 && (ts & (ts - 1)) == 0) {
    tile_no = start >> std::countr_zero(static_cast<uint32_t>(ts));
    in_tile = static_cast<int32_t>(start & (ts - 1));
  } else {
    tile_no = start / ts;
    in_tile = static_cast<int32_t>(start % ts);
  }
  TTilePlace place;
  place.FirstTile = static_cast<int32_t>(tpp == 1 ? tile_no : tile_no / tpp * tpp);
  place.Tiles = tpp;
  place.ObjectSize = ts * tpp;
  place.Offset = ps <= ts ? in_tile : 0;
  return place;
}

void TVazStoragePageSite::Bind(bool AllowCreate) {
  if (FPageNo < 0) RaiseInvalidPage(FPageNo);
  TVazStorage& st = FClientStorage->OpenStorage();
  BindPlace(st, PlaceOf(st, FPageNo), AllowCreate);
}

void TVazStoragePageSite::BindOtherTile(TVazStorage& St, const TTilePlace& Place, bool AllowCreate) {
  TVazPageManager& pm = *FClientStorage->FPageManager;
  TVazPageManagerLock lock(pm);
  if (FStorageTile != nullptr) DropTile();
  const int32_t hdl = FClientStorage->FStorageHdl;
  if (Place.FirstTile < St.TileCount()) {
    FStorageTile = pm.ReadStorageTile(St, hdl, Place.FirstTile, Place.Tiles);
  } else if (AllowCreate) {
    FStorageTile = pm.NewStorageTile(FClientStorage->FPageManClientHdl, hdl, Place.FirstTile, Place.Tiles);
  } else {
    RaiseInvalidPage(FPageNo);
  }
  ++FStorageTile->FLocks;
  FTileOffset = Place.Offset;
}

void TVazStoragePageSite::LoadPage(int32_t PageNo) {
  // Every read of a record or an index entry comes here: the range test
  // (page number below the page count) goes without a division, and where
  // the page lies is worked out once, for the test whether the site holds
  // its tile already and for the binding alike.
  const int32_t ps = FClientStorage->FPageSize;
  if (PageNo < 0 || ps <= 0 || !FClientStorage->IsOpen()) RaiseInvalidPage(PageNo);
  TVazStorage& st = FClientStorage->OpenStorage();
  if (int64_t{PageNo} * ps >= int64_t{st.TileCount()} * st.TileSize()) RaiseInvalidPage(PageNo);
  FPageNo = PageNo;
  BindPlace(st, PlaceOf(st, PageNo), false);
}

void TVazStoragePageSite::InitPage(int32_t PageNo) {
  FPageNo = PageNo;
  Bind(true);
}

void TVazStoragePageSite::UnloadPage() {
  if (FStorageTile != nullptr) {
    TVazPageManagerLock lock(*FClientStorage->FPageManager);
    DropTile();
  }
  FPageNo = -1;
}

void TVazStoragePageSite::MovePage(int32_t PageNo) {
  if (PageNo == FPageNo) return;
  TVazPageManagerLock lock(*FClientStorage->FPageManager);
  TVazStoragePageSite& work = *FClientStorage->FWorkPage;
  work.LoadPage(FPageNo);
  InitPage(PageNo);
  std::memcpy(Memory(), work.Memory(), static_cast<size_t>(PageSize()));
  Modify();
}

void TVazStoragePageSite::MarkModified(TVazStoragePage* tile) {
  TVazPageManagerLock lock(*FClientStorage->FPageManager);
  if (tile->State() != kTileClean) return;
  // The state names the client; a handle that is not above 0 would read
  // as clean or invalid and the change would never be flushed.
  const int32_t client = FClientStorage->FPageManClientHdl;
  FClientStorage->FPageManager->SetTileState(*tile, client > 0 ? client : 1);
  FClientStorage->Storage().LinkModified(tile);
}

// ---- Typed access ----------------------------------------------------------

std::string TVazStoragePageSite::ReadWPAnsiString(int32_t Offset) {
  EnsureValid();
  return TvwMemory::ReadWPAnsiString(Memory(), Offset);
}

std::u16string TVazStoragePageSite::ReadWPWideString(int32_t Offset) {
  EnsureValid();
  return TvwMemory::ReadWPWideString(Memory(), Offset);
}

void TVazStoragePageSite::WriteInt8(int32_t Offset, int8_t Value) {
  EnsureValid();
  TvwMemory::WriteInt8(Memory(), Offset, Value);
  Modify();
}

void TVazStoragePageSite::WriteInt16(int32_t Offset, int16_t Value) {
  EnsureValid();
  TvwMemory::WriteInt16(Memory(), Offset, Value);
  Modify();
}

void TVazStoragePageSite::WriteInt32(int32_t Offset, int32_t Value) {
  EnsureValid();
  TvwMemory::WriteInt32(Memory(), Offset, Value);
  Modify();
}

void TVazStoragePageSite::WriteWPAnsiString(int32_t Offset, std::string_view Value) {
  EnsureValid();
  TvwMemory::WriteWPAnsiString(Memory(), Offset, Value, -1);
  Modify();
}

void TVazStoragePageSite::WriteWPWideString(int32_t Offset, std::u16string_view Value) {
  EnsureValid();
  TvwMemory::WriteWPWideString(Memory(), Offset, Value, -1);
  Modify();
}

void TVazStoragePageSite::WriteWPAnsiString(int32_t* Offset, std::string_view Value) {
  WriteWPAnsiString(*Offset, Value);
  *Offset += static_cast<uint16_t>(TvwMemory::ReadInt16(Memory(), *Offset)) + 2;
}

void TVazStoragePageSite::WriteWPWideString(int32_t* Offset, std::u16string_view Value) {
  WriteWPWideString(*Offset, Value);
  *Offset += 2 * static_cast<uint16_t>(TvwMemory::ReadInt16(Memory(), *Offset)) + 2;
}

void TVazStoragePageSite::Copy(int32_t OffsetFrom, int32_t OffsetTo, int32_t Count) {
  EnsureValid();
  TvwMemory::Copy(Memory(), OffsetFrom, Memory(), OffsetTo, Count);
  Modify();
}

void TVazStoragePageSite::CopyFrom(const void* Source, int32_t OffsetFrom, int32_t OffsetTo, int32_t Count) {
  EnsureValid();
  TvwMemory::Copy(Source, OffsetFrom, Memory(), OffsetTo, Count);
  Modify();
}

void TVazStoragePageSite::CopyFrom(TVazStoragePageSite& Source, int32_t OffsetFrom, int32_t OffsetTo,
                                   int32_t Count) {
  Source.EnsureValid();
  CopyFrom(Source.Memory(), OffsetFrom, OffsetTo, Count);
}

void TVazStoragePageSite::CopyTo(int32_t OffsetFrom, void* Dest, int32_t OffsetTo, int32_t Count) {
  EnsureValid();
  TvwMemory::Copy(Memory(), OffsetFrom, Dest, OffsetTo, Count);
}

}  // namespace vaz
