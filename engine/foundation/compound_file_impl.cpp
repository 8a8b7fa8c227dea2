// The container's inner files: tile slots, chains and their allocation,
// cutting and extending, directories and the lookup of paths.
#include "engine/foundation/compound_file_impl.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/format_text.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/vaz_date.h"
#include "platform/os/errors.h"

namespace vaz {

namespace {

// Shifting single bytes keeps the result independent of the host's byte order and of the alignment
// of p: the bytes 00 04 00 00 give 1024.
int32_t GetInt32(const uint8_t* p) {
  uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return static_cast<int32_t>(v);
}

// The shifts work on the unsigned form, so a negative link keeps its bit pattern: -1 is stored as
// four FF bytes.
void PutInt32(uint8_t* p, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool IsDelimiter(char16_t c) { return c == u'\\' || c == u'/'; }

// Folds A to Z and compares other bytes exactly, so names that differ in the case of a non-ASCII
// letter are different entries.
bool SameNameAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

[[noreturn]] void RaiseFatal(const std::string& detail) {
  throw EdwCompoundFileError("Fatal compound file error: " + detail);
}

}  // namespace

void RaiseCompoundInOut(const char* Templ, const FormatArgs& Args, int32_t Code) {
  throw EInOutError(FormatTextOrTemplate(Templ, Args), Code);
}

// "a\b/c" gives Dir "a\b" and Name "c". Without a delimiter Dir is empty, which FindDirectory
// resolves to the root; after a trailing delimiter Name is empty, which Lookup answers with null.
void SplitCompoundPath(const std::u16string& Path, std::u16string& Dir, std::u16string& Name) {
  size_t pos = Path.find_last_of(u"\\/");
  if (pos == std::u16string::npos) {
    Dir.clear();
    Name = Path;
  } else {
    Dir = Path.substr(0, pos);
    Name = Path.substr(pos + 1);
  }
}

// An entry name as stored: ANSI, at most 79 bytes.
std::string CompoundEntryName(const std::u16string& name) {
  std::string ansi = WideToAnsi(name);
  // The 80th byte of the name field stays zero as terminator. Creation and lookup both cut here,
  // so a longer name still finds its entry.
  if (ansi.size() > kCompoundNameSize - 1) ansi.resize(kCompoundNameSize - 1);
  return ansi;
}

// ---- TvwVirtualFile -------------------------------------------------------

TvwVirtualFile::TvwVirtualFile(TvwCompoundFileImpl& Impl, TvwVirtualDirectory* Directory,
                               int32_t DirIndex, int32_t StartPageNo, int64_t Size)
    : FCompoundFile(Impl), FDirectory(Directory), FDirIndex(DirIndex), FStartPageNo(StartPageNo),
      FSize(Size), FStoredStart(StartPageNo), FStoredSize(Size) {}

TvwMasterFile& TvwVirtualFile::Master() { return FCompoundFile.Master(); }

// Sets the current and the stored values alike, so that a Flush right after a reload sees no
// difference and leaves the entry alone.
void TvwVirtualFile::ReloadFromEntry() {
  TvwDirEntry e = FDirectory->ReadEntry(FDirIndex);
  FSize = FStoredSize = e.Size;
  FStartPageNo = FStoredStart = e.StartTile;
}

int64_t TvwVirtualFile::Size() {
  if (FStale) {
    // Cleared before the reload, because reloading the master file reads the tile count, which can
    // come back to Size and would otherwise recurse.
    FStale = false;
    ReloadFromEntry();
  }
  return FSize;
}

int32_t TvwVirtualFile::StartPageNo() {
  // Called for its side effect: it reloads a stale entry, start tile included.
  Size();
  return FStartPageNo;
}

TvwTileSlot* TvwVirtualFile::FindSlot(int64_t Pos) {
  // The key is the tile's index within the file: positions 0 and 8191 share key 0, and 8192 has
  // key 1.
  auto it = FSlotIndex.find(Pos / kCompoundTileSize);
  return it == FSlotIndex.end() ? nullptr : it->second;
}

// The index keeps pointers to the slots, which stay valid because a list does not move its
// elements. The zero fill also ensures that the unwritten rest of a new tile is stored as zeros.
// The position must not have a slot yet.
TvwTileSlot& TvwVirtualFile::AddSlot(int32_t TileNo, int64_t StartPos, uint8_t Flags) {
  TvwTileSlot& slot = FSlots.emplace_back();
  slot.TileNo = TileNo;
  slot.StartPos = StartPos;
  slot.Flags = Flags;
  slot.Data.assign(kCompoundTileSize, 0);
  FSlotIndex[StartPos / kCompoundTileSize] = &slot;
  return slot;
}

// Returns the cached slot, a new one for an append, or one filled from the container. Use the
// reference before the next call: an append may commit and release the unlocked slots.
TvwTileSlot& TvwVirtualFile::GetSlot(int64_t Pos, bool ForWrite) {
  if (TvwTileSlot* slot = FindSlot(Pos)) return *slot;
  int64_t start = Pos - Pos % kCompoundTileSize;
  // Only an append on a tile boundary needs a new tile: in a file of 8192 bytes a write at 8192
  // does, in one of 5000 bytes a write at 5000 lands in the tile already there. The master file is
  // left out because Allocate grows its chain.
  if (ForWrite && Pos == Size() && Pos % kCompoundTileSize == 0 && this != &Master()) {
    // A new tile at the end: committing first keeps at most one tile
    // without a place, so the chain gets its tiles in file order.
    Commit(true);
    return AddSlot(-1, start, fpfNew);
  }
  // The slot of the tile before, when cached, saves the walk from the start.
  int32_t tile;
  TvwTileSlot* before = start > 0 ? FindSlot(start - 1) : nullptr;
  // A slot still without a tile has no table entry to follow. The master file goes through
  // CalcTileNo, whose depth count ends nested walks.
  if (before != nullptr && before->TileNo >= 0 && this != &Master()) {
    tile = FCompoundFile.Entry(before->TileNo);
    // A link beyond the container counts as the chain's end. End marks are negative already, so
    // the check below catches both.
    if (tile >= FCompoundFile.TileCount()) tile = -1;
  } else {
    tile = Master().CalcTileNo(StartPageNo(), Pos);
  }
  if (tile < 0) throw EInOutError("Invalid file position.", 0);
  TvwTileSlot& slot = AddSlot(tile, start, 0);
  try {
    ReadTile(slot);
  } catch (...) {
    // The slot is in the index before it is filled. Left there after a failed read, it would later
    // pass for cached data.
    DropSlotsFrom(start);
    throw;
  }
  return slot;
}

void TvwVirtualFile::ReadTile(TvwTileSlot& Slot) {
  FCompoundFile.ReadTileDirect(Slot.TileNo, Slot.Data.data());
}

void TvwVirtualFile::WriteTile(TvwTileSlot& Slot) {
  // The start tile serves the error message; the slot's own tile number decides where the data
  // goes.
  FCompoundFile.WriteTileDirect(Slot.TileNo, Slot.Data.data(), FStartPageNo);
}

// Copies tile by tile. Reading 500 bytes at 8000 from a file of 10000 takes 192 bytes from the
// first tile and 308 from the second. A position at or past the size yields 0 and no exception.
int32_t TvwVirtualFile::Read(int64_t Pos, void* Data, int32_t Count) {
  int64_t size = Size();
  if (Pos < 0 || Pos >= size || Count <= 0) return 0;
  auto n = static_cast<int32_t>(std::min<int64_t>(Count, size - Pos));
  auto* out = static_cast<uint8_t*>(Data);
  int32_t done = 0;
  while (done < n) {
    TvwTileSlot& slot = GetSlot(Pos + done, false);
    auto off = static_cast<int32_t>((Pos + done) % kCompoundTileSize);
    int32_t chunk = std::min(n - done, kCompoundTileSize - off);
    std::memcpy(out + done, slot.Data.data() + off, static_cast<size_t>(chunk));
    done += chunk;
  }
  return n;
}

// Pos may equal the size, which appends, but not exceed it, so a write leaves no gap. The bytes go
// into slots; Commit brings them to the container.
int32_t TvwVirtualFile::Write(int64_t Pos, const void* Data, int32_t Count) {
  if (Pos < 0 || Pos > Size() || Count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(Data);
  int32_t done = 0;
  while (done < Count) {
    int64_t pos = Pos + done;
    TvwTileSlot& slot = GetSlot(pos, true);
    auto off = static_cast<int32_t>(pos % kCompoundTileSize);
    int32_t chunk = std::min(Count - done, kCompoundTileSize - off);
    std::memcpy(slot.Data.data() + off, in + done, static_cast<size_t>(chunk));
    slot.Flags |= fpfModified;
    done += chunk;
    // Raised inside the loop, because GetSlot recognises an append by comparing with the size.
    // Writing 10000 bytes to an empty file raises it to 8192 first, and the second chunk at 8192
    // then gets its new tile.
    if (pos + chunk > FSize) FSize = pos + chunk;
  }
  return Count;
}

// Gives new slots their tiles and writes modified ones, in the order the slots were added. The
// directory entry is not touched here: that is left to Flush.
void TvwVirtualFile::Commit(bool Release) {
  for (TvwTileSlot& slot : FSlots) {
    if (slot.Flags & fpfUnused) continue;
    if (slot.Flags & fpfNew) {
      int32_t start = StartPageNo();
      int32_t last = -1;
      if (start >= 0) {
        // The tile allocated last is the chain's end unless the chain changed.
        last = FLastTile >= 0 && FCompoundFile.Entry(FLastTile) == -1 ? FLastTile : start;
        // Ends at once when the remembered tile is still the end; otherwise it walks there from
        // the chain's start.
        for (int32_t next = FCompoundFile.Entry(last); next >= 0; next = FCompoundFile.Entry(last)) {
          last = next;
        }
      }
      slot.TileNo = FCompoundFile.Allocate(last, 1);
      FLastTile = slot.TileNo;
      // The first tile of an empty file becomes its start. The stored start still differs, which
      // makes Flush update the entry.
      if (start < 0) FStartPageNo = slot.TileNo;
      // The modified flag sends the new tile through the write below.
      slot.Flags = static_cast<uint8_t>((slot.Flags & ~fpfNew) | fpfModified);
    }
    if (slot.Flags & fpfModified) {
      WriteTile(slot);
      // Cleared after the write has returned: if it raises, the slot stays modified and the file
      // dirty.
      slot.Flags = static_cast<uint8_t>(slot.Flags & ~fpfModified);
    }
  }
  if (!Release) return;
  for (auto it = FSlots.begin(); it != FSlots.end();) {
    // The header slot in the master file is locked, since reading the tile count depends on it.
    if (it->Flags & fpfLocked) {
      ++it;
      continue;
    }
    FSlotIndex.erase(it->StartPos / kCompoundTileSize);
    it = FSlots.erase(it);
  }
}

void TvwVirtualFile::Flush() {
  // Must come first: committing can assign the start tile that the entry has to record.
  Commit(false);
  if (FDirectory == nullptr) return;
  // An overwrite in place changes neither value, so the entry and its Modified time stay as they
  // are.
  if (FStartPageNo == FStoredStart && FSize == FStoredSize) return;
  // Read back so that name, flags and creation time survive the update.
  TvwDirEntry e = FDirectory->ReadEntry(FDirIndex);
  e.StartTile = FStartPageNo;
  e.Size = FSize;
  e.Modified = NowDateTime();
  // This changes a slot of the parent directory, which becomes dirty in turn and needs its own
  // flush.
  FDirectory->WriteEntry(FDirIndex, e);
  FStoredStart = FStartPageNo;
  FStoredSize = FSize;
}

bool TvwVirtualFile::Dirty() {
  for (const TvwTileSlot& slot : FSlots) {
    if (slot.Flags & (fpfNew | fpfModified)) return true;
  }
  // Needed besides the slots: an append may already have committed and released its tiles while
  // the entry still holds the old start and size.
  return FDirectory != nullptr && (FStartPageNo != FStoredStart || FSize != FStoredSize);
}

void TvwVirtualFile::DropSlotsFrom(int64_t Pos) {
  // Rounds up, so a tile partly before Pos is kept: 8192 gives index 1 as the first to drop, 8193
  // gives 2. Unsaved changes in dropped slots are lost.
  int64_t first = (Pos + kCompoundTileSize - 1) / kCompoundTileSize;
  for (auto it = FSlots.begin(); it != FSlots.end();) {
    int64_t key = it->StartPos / kCompoundTileSize;
    if (key < first || (it->Flags & fpfLocked)) {
      ++it;
      continue;
    }
    FSlotIndex.erase(key);
    it = FSlots.erase(it);
  }
}

void TvwVirtualFile::DropAllSlots() { DropSlotsFrom(0); }

// ---- TvwMasterFile --------------------------------------------------------

TvwMasterFile::TvwMasterFile(TvwCompoundFileImpl& Impl) : TvwVirtualFile(Impl, nullptr, -1, 0, 0) {}

// The master file has no directory entry; its size follows from the tile count. 100 tiles give
// 1024 + 400 = 1424 bytes.
void TvwMasterFile::ReloadFromEntry() {
  FSize = FStoredSize = kCompoundTableOffset + int64_t{4} * FCompoundFile.TileCount();
}

void TvwMasterFile::ReloadHeader() {
  TvwTileSlot* slot = FindSlot(0);
  if (slot == nullptr) slot = &AddSlot(0, 0, fpfLocked);
  // Assigning the flag alone also clears fpfModified: pending header changes give way to what the
  // container holds.
  slot->Flags = fpfLocked;
  std::fill(slot->Data.begin(), slot->Data.end(), 0);
  ReadTile(*slot);
  // Follows the read, since the size is computed from the tile count just loaded.
  ReloadFromEntry();
}

int32_t TvwMasterFile::ReadInt32(int64_t Pos) {
  if (Pos < 0) throw EInOutError("Invalid file position.", 0);
  // A value does not straddle two tiles as long as Pos is a multiple of 4, which holds for the
  // header offsets and the table positions.
  TvwTileSlot& slot = GetSlot(Pos, false);
  return GetInt32(slot.Data.data() + Pos % kCompoundTileSize);
}

void TvwMasterFile::WriteInt32(int64_t Pos, int32_t Value) {
  if (Pos < 0) throw EInOutError("Invalid file position.", 0);
  // Asks for an existing tile even though it writes: the chain must already reach Pos, which
  // Allocate sees to before the table grows.
  TvwTileSlot& slot = GetSlot(Pos, false);
  PutInt32(slot.Data.data() + Pos % kCompoundTileSize, Value);
  slot.Flags |= fpfModified;
}

// Follows Pos / 8192 links: position 20000 takes two. The links come from the table, whose later
// tiles need a walk of their own: tile 0 holds 1792 entries, so the entry of tile 1792 lies in the
// second master tile, found through entry 0.
int32_t TvwMasterFile::CalcTileNo(int32_t StartTileNo, int64_t Pos) {
  // Table entries that lead back into parts of the table not yet read make
  // every read need another walk: only a damaged table does that without
  // end.
  if (FWalkDepth >= 1024) RaiseFatal("The tile table links back into itself.");
  // A scope object, so the depth also goes down when a nested read raises.
  struct TDepth {
    int32_t& depth;
    explicit TDepth(int32_t& d) : depth(++d) {}
    ~TDepth() { --depth; }
    TDepth(const TDepth&) = delete;
    TDepth& operator=(const TDepth&) = delete;
  } walking(FWalkDepth);
  int32_t tile = StartTileNo;
  // Relies on the cached header slot. Without it, reading the count would lead back here until the
  // depth limit raises.
  int32_t count = FCompoundFile.TileCount();
  // No chain has more tiles than the container.
  if (Pos / kCompoundTileSize >= std::max(count, 2)) return -1;
  for (int64_t steps = Pos / kCompoundTileSize; steps > 0 && tile >= 0; --steps) {
    // A link out of the container would read foreign bytes.
    if (tile >= count) return -1;
    tile = FCompoundFile.Entry(tile);
  }
  // Tiles 0 and 1 are accepted even when the count is below 2, as the master file and the root
  // directory start there.
  return tile >= 0 && tile < std::max(count, 2) ? tile : -1;
}

void TvwMasterFile::Flush() {
  // Committing may extend the table itself.
  Commit(false);
  Commit(false);
}

bool TvwMasterFile::Dirty() {
  for (const TvwTileSlot& slot : FSlots) {
    if (slot.Flags & fpfModified) return true;
  }
  return false;
}

// ---- TvwVirtualDirectory --------------------------------------------------

void TvwVirtualDirectory::ReloadFromEntry() {
  if (!IsRoot()) {
    TvwVirtualFile::ReloadFromEntry();
    return;
  }
  // The root directory has no entry either: the header holds its size, and its start tile is left
  // as constructed.
  FSize = FStoredSize = FCompoundFile.HeaderInt(kCompoundHdrRootSize);
}

TvwDirEntry TvwVirtualDirectory::ReadEntry(int32_t Index) {
  uint8_t raw[kCompoundEntrySize] = {};
  // An entry may span two tiles, which Read handles: entry 75 starts at byte 8175 and ends at
  // 8283. A short result means that the index lies beyond the size.
  if (Read(int64_t{Index} * kCompoundEntrySize, raw, kCompoundEntrySize) != kCompoundEntrySize) {
    throw EInOutError("Invalid file position.", 0);
  }
  TvwDirEntry e;
  const char* name = reinterpret_cast<const char*>(raw);
  // The bound ends a name that lacks its zero byte.
  e.Name.assign(name, strnlen(name, kCompoundNameSize - 1));
  e.Flags = raw[80];
  // The fields are packed without padding: flags at 80, three 8-byte values at 81, 89 and 97, the
  // start tile at 105, 109 bytes in all. Copying avoids unaligned access.
  std::memcpy(&e.Size, raw + 81, 8);
  std::memcpy(&e.Created, raw + 89, 8);
  std::memcpy(&e.Modified, raw + 97, 8);
  e.StartTile = GetInt32(raw + 105);
  return e;
}

void TvwVirtualDirectory::WriteEntry(int32_t Index, const TvwDirEntry& Entry) {
  // Zeroed first, so a shorter name leaves no remains of the old one, and an empty name marks the
  // entry as free.
  uint8_t raw[kCompoundEntrySize] = {};
  std::memcpy(raw, Entry.Name.data(), std::min<size_t>(Entry.Name.size(), kCompoundNameSize - 1));
  raw[80] = Entry.Flags;
  std::memcpy(raw + 81, &Entry.Size, 8);
  std::memcpy(raw + 89, &Entry.Created, 8);
  std::memcpy(raw + 97, &Entry.Modified, 8);
  PutInt32(raw + 105, Entry.StartTile);
  // An index equal to the number of entries appends one, because Write accepts a position at the
  // size.
  Write(int64_t{Index} * kCompoundEntrySize, raw, kCompoundEntrySize);
}

int32_t TvwVirtualDirectory::EntryCount() {
  const int64_t held = int64_t{std::max(FCompoundFile.TileLimit(), 0)} * kCompoundTileSize;
  // The division drops an incomplete entry at the end: 300 bytes hold 2 entries. One tile has room
  // for 75.
  return static_cast<int32_t>(std::min(Size(), held) / kCompoundEntrySize);
}

int32_t TvwVirtualDirectory::FindEntry(const std::string& Name, int32_t From, bool Pattern) {
  bool any = Pattern && !Name.empty() && Name[0] == '*';
  if (Name.empty()) return -1;
  const int32_t count = EntryCount();
  for (int32_t i = std::max(From, 0); i < count; ++i) {
    TvwDirEntry e = ReadEntry(i);
    // Deleted entries stay in place with an empty name, so even a pattern has to pass over them.
    if (e.Name.empty()) continue;
    if (any || SameNameAscii(e.Name, Name)) return i;
  }
  return -1;
}

// Freed entries do not count, so a directory whose files were all deleted is empty although its
// size is not 0.
bool TvwVirtualDirectory::HasEntries() { return FindEntry("*", 0, true) >= 0; }

void TvwVirtualDirectory::Flush() {
  if (!IsRoot()) {
    TvwVirtualFile::Flush();
    return;
  }
  Commit(false);
  if (FSize != FStoredSize) {
    // The root's size goes into the cached header, so the master file has to be flushed after the
    // root.
    FCompoundFile.SetHeaderInt(kCompoundHdrRootSize, static_cast<int32_t>(FSize));
    FStoredSize = FSize;
  }
}

bool TvwVirtualDirectory::Dirty() {
  if (!IsRoot()) return TvwVirtualFile::Dirty();
  // The inherited check compares sizes only for files with a parent, and would miss a changed root
  // size.
  for (const TvwTileSlot& slot : FSlots) {
    if (slot.Flags & (fpfNew | fpfModified)) return true;
  }
  return FSize != FStoredSize;
}

// ---- Tiles of the implementation --------------------------------------------

void TvwCompoundFileImpl::SetTileCount(int32_t Value) {
  SetHeaderInt(kCompoundHdrTileCount, Value);
  // Keeps the master file's size in step with the count. It adds no tile to the master chain;
  // Allocate does that beforehand.
  FMasterFile->SetSize(kCompoundTableOffset + int64_t{4} * Value);
}

int32_t TvwCompoundFileImpl::TileLimit() {
  const int32_t count = TileCount();
  const int64_t size = FHost->GetFileSize(FHandle);
  if (size < 0) return count;
  // The table starts at 1024 with 4 bytes per tile: a container of 8192 bytes can describe at most
  // (8192 - 1024) / 4 = 1792 tiles, whatever the header says.
  return static_cast<int32_t>(std::min<int64_t>(count, std::max<int64_t>(size - kCompoundTableOffset, 0) / 4));
}

int32_t TvwCompoundFileImpl::FreePagesCount() {
  int32_t count = 0;
  int32_t limit = TileLimit();
  // The bound ends the walk when the free list loops; the result then exceeds the tile limit by
  // one.
  for (int32_t t = FreeHead(); t >= 0 && count <= limit; t = Entry(t)) ++count;
  return count;
}

// Takes tiles from the free list first, then adds new ones at the container's end. After must be
// the last tile of its chain, because its link is overwritten. With a negative After the caller
// has to record the returned tile as the start. Returns -1 when Count is not positive.
int32_t TvwCompoundFileImpl::Allocate(int32_t After, int32_t Count) {
  int32_t first = -1;
  int32_t prev = After;
  auto link = [&](int32_t tile) {
    if (prev >= 0) SetEntry(prev, tile);
    if (first < 0) first = tile;
    prev = tile;
  };
  while (Count > 0 && FreeHead() >= 0) {
    int32_t tile = FreeHead();
    // The head must move on now: the tile's entry still names the next free tile, and the next
    // link overwrites it.
    SetFreeHead(Entry(tile));
    link(tile);
    --Count;
  }
  if (Count > 0) {
    // The table must hold the entries of the new tiles (and of the master
    // tiles added for them): grow the master chain first.
    auto tiles_for = [](int64_t bytes) { return (bytes + kCompoundTileSize - 1) / kCompoundTileSize; };
    int32_t master_last = 0;
    int64_t master_tiles = 1;
    for (int32_t next = Entry(0); next >= 0; next = Entry(master_last)) {
      master_last = next;
      ++master_tiles;
    }
    int64_t m = FMasterFile->Size();
    // The extra entry is kept for the tile that extends the table. With 1791 tiles the table ends
    // at 8188; one more tile gives 8192 < 8196, so the chain grows. Tile 1791 joins the master
    // chain using the last entry of tile 0, and the requested tile 1792 has its entry in the new
    // table tile.
    if (master_tiles * kCompoundTileSize < m + int64_t{4} * (Count + 1)) {
      int64_t j = 0;
      do {
        int32_t tile = TileCount();
        SetEntry(master_last, tile);
        // Raised before the new tile is used, since CalcTileNo rejects tiles at or beyond the
        // count.
        SetTileCount(tile + 1);
        SetEntry(tile, -1);
        master_last = tile;
        ++j;
      } while (master_tiles + j < tiles_for(m + 4 * (Count + j + 1)));
    }
    for (; Count > 0; --Count) {
      // Tiles are numbered from 0, so the old count is the number of the new tile.
      int32_t tile = TileCount();
      SetTileCount(tile + 1);
      link(tile);
    }
  }
  // Ends the chain explicitly: a tile from the free list still links to the next free one, and a
  // new tile's entry has not been set.
  if (prev >= 0 && prev != After) SetEntry(prev, -1);
  return first;
}

// Cuts by moving the surplus tiles to the free list, extends through Allocate, then writes table
// and entry.
void TvwCompoundFileImpl::Resize(TvwVirtualFile& File, int64_t Size) {
  // A tile written at the end gets its place before the chain changes.
  File.Commit(false);
  // Tiles needed, rounded up: 1 and 8192 give 1, 8193 gives 2, and 0 or less gives none.
  int64_t keep = Size <= 0 ? 0 : (Size - 1) / kCompoundTileSize + 1;
  // Dropped before their tiles are freed, so that a later commit cannot write old data into a tile
  // another file has taken over.
  File.DropSlotsFrom(keep * kCompoundTileSize);
  int32_t start = File.StartPageNo();
  int32_t last = -1;
  int64_t count = 0;
  if (keep > 0 && start >= 0) {
    last = start;
    count = 1;
    // Stops at the last tile to keep, or at the chain's end when the file has fewer; count then
    // tells which case applies.
    while (count < keep && Entry(last) >= 0) {
      last = Entry(last);
      ++count;
    }
  }
  if (count < keep) {
    int32_t first = Allocate(last, static_cast<int32_t>(keep - count));
    if (last < 0) start = first;
  } else {
    int32_t rest = keep == 0 ? start : Entry(last);
    if (rest >= 0) {
      int32_t tail = rest;
      while (Entry(tail) >= 0) tail = Entry(tail);
      // Puts the whole cut-off part in front of the free list: its last tile links to the old
      // head, and its first becomes the new head.
      SetEntry(tail, FreeHead());
      SetFreeHead(rest);
      if (last >= 0) SetEntry(last, -1);
      // Free tiles at the end of the container are given back.
      for (;;) {
        // Looks for the container's last tile in the free list and repeats until it is in use.
        // With 10 tiles and 9, 8 and 4 free, tiles 9 and 8 go, and the search for 7 ends the loop
        // with 8 tiles left.
        int32_t end = TileCount() - 1;
        int32_t prev = -1;
        int32_t t = FreeHead();
        while (t >= 0 && t != end) {
          prev = t;
          t = Entry(t);
        }
        // Tiles 0 and 1 stay in any case: they start the master file and the root directory.
        if (t != end || end < 2) break;
        if (prev < 0) {
          SetFreeHead(Entry(end));
        } else {
          // Takes the tile out of the middle of the list by linking its predecessor to its
          // successor.
          SetEntry(prev, Entry(end));
        }
        SetEntry(end, kCompoundNoTile);
        SetTileCount(end);
      }
    }
  }
  FHost->SetFileSize(FHandle, int64_t{TileCount()} * kCompoundTileSize);
  FMasterFile->Flush();
  // Also forgets the tile allocated last, which may just have been freed.
  File.SetStartPageNo(Size <= 0 ? -1 : start);
  File.SetSize(Size);
  // Writes start and size into the parent's slot. A parent other than the root stays dirty until
  // it is flushed itself.
  File.Flush();
  FRootDir->Flush();
}

// ---- Names ------------------------------------------------------------------

bool TvwCompoundFileImpl::IsLoaded(const TvwVirtualFile* File) const {
  // Compares addresses without following File, so the pointer of an object already unloaded may be
  // passed.
  for (const auto& f : FVirtualFiles) {
    if (f.get() == File) return true;
  }
  return false;
}

TvwVirtualFile* TvwCompoundFileImpl::LoadEntry(TvwVirtualDirectory& Dir, int32_t Index) {
  // One object per entry: a second load returns the first, so its users share slots and size.
  for (const auto& f : FVirtualFiles) {
    if (f && f->Directory() == &Dir && f->DirIndex() == Index) return f.get();
  }
  TvwDirEntry e = Dir.ReadEntry(Index);
  std::unique_ptr<TvwVirtualFile> file;
  if (e.IsDirectory()) {
    // A directory that starts where one of the directories holding it
    // starts would contain itself: only a damaged file says so, and
    // following it would never end.
    for (TvwVirtualDirectory* up = &Dir; up; up = up->Directory()) {
      // Empty directories have start tile -1 and are exempt, since several of them may exist along
      // one path.
      if (e.StartTile >= 0 && up->StartPageNo() == e.StartTile) {
        RaiseFatal(FormatTextOrTemplate("Directory \"%s\" contains itself.", {e.Name}));
      }
    }
    file = std::make_unique<TvwVirtualDirectory>(*this, &Dir, Index, e.StartTile, e.Size);
  } else {
    file = std::make_unique<TvwVirtualFile>(*this, &Dir, Index, e.StartTile, e.Size);
  }
  TvwVirtualFile* result = file.get();
  // Reuses places emptied by Unload, so a child can stand before its parent in the list. FlushAll
  // allows for that.
  for (size_t i = 1; i < FVirtualFiles.size(); ++i) {
    if (!FVirtualFiles[i]) {
      FVirtualFiles[i] = std::move(file);
      return result;
    }
  }
  FVirtualFiles.push_back(std::move(file));
  return result;
}

TvwVirtualDirectory* TvwCompoundFileImpl::FindDirectory(const std::u16string& DirPath) {
  if (DirPath.find(u':') != std::u16string::npos) {
    throw EInOutError(FormatTextOrTemplate("\"%s\" is an invalid directory name", {DirPath}),
                      static_cast<int32_t>(plat::os::kErrorInvalidName));
  }
  TvwVirtualDirectory* dir = FRootDir;
  size_t pos = 0;
  while (pos < DirPath.size()) {
    size_t end = pos;
    while (end < DirPath.size() && !IsDelimiter(DirPath[end])) ++end;
    // Empty parts are skipped: "\a//b" leads to b in a, and an empty path is the root.
    if (end > pos) {
      std::string name = CompoundEntryName(DirPath.substr(pos, end - pos));
      int32_t index = dir->FindEntry(name);
      // A file in the middle of a path is treated like a missing directory.
      if (index < 0 || !dir->ReadEntry(index).IsDirectory()) return nullptr;
      dir = static_cast<TvwVirtualDirectory*>(LoadEntry(*dir, index));
    }
    pos = end + 1;
  }
  return dir;
}

TvwVirtualFile* TvwCompoundFileImpl::Lookup(const std::u16string& Path) {
  std::u16string dir_path;
  std::u16string name;
  SplitCompoundPath(Path, dir_path, name);
  TvwVirtualDirectory* dir = FindDirectory(dir_path);
  // An empty path or one ending in a delimiter names no entry, so the root is not returned here.
  if (dir == nullptr || name.empty()) return nullptr;
  int32_t index = dir->FindEntry(CompoundEntryName(name));
  return index < 0 ? nullptr : LoadEntry(*dir, index);
}

int32_t TvwCompoundFileImpl::CreateEntry(const std::u16string& Path, bool Directory,
                                         TvwVirtualFile*& File) {
  File = nullptr;
  std::u16string dir_path;
  std::u16string name;
  SplitCompoundPath(Path, dir_path, name);
  TvwVirtualDirectory* dir = FindDirectory(dir_path);
  if (dir == nullptr) return plat::os::kErrorPathNotFound;
  if (name.empty()) return plat::os::kErrorInvalidName;
  std::string stored = CompoundEntryName(name);
  int32_t index = dir->FindEntry(stored);
  if (index >= 0) {
    if (Directory) return plat::os::kErrorAlreadyExists;
    TvwVirtualFile* existing = LoadEntry(*dir, index);
    // Emptying a directory would lose every file below it.
    if (existing->IsDirectory()) return plat::os::kErrorAccessDenied;
    if (InUse(existing)) return plat::os::kErrorSharingViolation;
    // An existing file is emptied and reused, which keeps its entry and creation time.
    Resize(*existing, 0);
    File = existing;
    return 0;
  }
  int32_t count = dir->EntryCount();
  // Takes the first freed entry; if there is none, index equals count and the entry is appended.
  index = 0;
  while (index < count && !dir->ReadEntry(index).Name.empty()) ++index;
  TvwDirEntry e;
  e.Name = stored;
  e.Flags = Directory ? 1 : 0;
  e.Size = 0;
  e.Created = e.Modified = NowDateTime();
  // No tile yet: the first commit of written data allocates one.
  e.StartTile = -1;
  // Comes before the load, which builds the object from the stored entry.
  dir->WriteEntry(index, e);
  File = LoadEntry(*dir, index);
  return 0;
}

bool TvwCompoundFileImpl::InUse(const TvwVirtualFile* File) const {
  if (File->FRefCount > 0) return true;
  for (const auto& f : FVirtualFiles) {
    // A directory is in use as long as a loaded file at any depth below it has an open handle.
    if (f && f->Directory() == File && InUse(f.get())) return true;
  }
  return false;
}

// Children go first, because they point to this directory and flush into its entries. Places are
// emptied and not erased, so the recursion does not disturb the running loop.
void TvwCompoundFileImpl::Unload(TvwVirtualFile* File) {
  for (auto& f : FVirtualFiles) {
    if (f && f->Directory() == File) Unload(f.get());
  }
  if (File->Dirty()) File->Flush();
  for (auto& f : FVirtualFiles) {
    // Destroys the object; callers must have fetched its directory and index before.
    if (f.get() == File) f.reset();
  }
}

int32_t TvwCompoundFileImpl::DeleteEntry(const std::u16string& Path, bool Directory) {
  TvwVirtualFile* file = Lookup(Path);
  if (file == nullptr || file == FRootDir) return plat::os::kErrorFileNotFound;
  if (Directory) {
    if (!file->IsDirectory() || static_cast<TvwVirtualDirectory*>(file)->HasEntries()) {
      return plat::os::kErrorFileNotFound;
    }
  } else if (file->IsDirectory()) {
    // Deleting a directory as a file would orphan everything below it.
    return plat::os::kErrorAccessDenied;
  }
  if (InUse(file)) return plat::os::kErrorSharingViolation;
  TvwVirtualDirectory* dir = file->Directory();
  int32_t index = file->DirIndex();
  Resize(*file, 0);
  // Comes before the entry is blanked, so that no flush of the object can write into the freed
  // entry.
  Unload(file);
  TvwDirEntry e;
  e.StartTile = kCompoundNoTile;
  dir->WriteEntry(index, e);
  return 0;
}

int32_t TvwCompoundFileImpl::RenameEntry(const std::u16string& OldName,
                                         const std::u16string& NewName) {
  std::u16string old_dir, old_name, new_dir, new_name;
  SplitCompoundPath(OldName, old_dir, old_name);
  SplitCompoundPath(NewName, new_dir, new_name);
  auto trimmed = [](std::u16string d) {
    while (!d.empty() && IsDelimiter(d.front())) d.erase(0, 1);
    return CompoundEntryName(d);
  };
  // A rename rewrites the name within its entry, hence the comparison of the directory parts.
  // Leading delimiters do not matter: "\a" and "a" agree.
  if (!SameNameAscii(trimmed(old_dir), trimmed(new_dir))) return plat::os::kErrorInvalidFunction;
  TvwVirtualFile* file = Lookup(OldName);
  if (file == nullptr || file == FRootDir) return plat::os::kErrorFileNotFound;
  if (InUse(file)) return plat::os::kErrorSharingViolation;
  if (new_name.empty()) return plat::os::kErrorInvalidName;
  TvwVirtualDirectory* dir = file->Directory();
  int32_t index = file->DirIndex();
  std::string stored = CompoundEntryName(new_name);
  // A second entry of the same name would hide one of the two files.
  int32_t other = dir->FindEntry(stored);
  // Finding the entry itself is allowed, so a name can change in case alone, such as "readme" to
  // "README".
  if (other >= 0 && other != index) return plat::os::kErrorAlreadyExists;
  // Flushes first, so the entry read next already holds the current size and start tile.
  Unload(file);
  TvwDirEntry e = dir->ReadEntry(index);
  e.Name = stored;
  dir->WriteEntry(index, e);
  return 0;
}

bool TvwCompoundFileImpl::HasOpenFiles() const {
  for (size_t i = 2; i < FVirtualFiles.size(); ++i) {
    // Looks at loaded objects that are not directories; their handle counts are not consulted.
    if (FVirtualFiles[i] && !FVirtualFiles[i]->IsDirectory()) return true;
  }
  return false;
}

void TvwCompoundFileImpl::ReadTileDirect(int32_t TileNo, uint8_t* Data) {
  // A short read at the end of the container is no error: the rest of a
  // file's last tile carries no meaning. The lock bytes are never read:
  // other processes may hold them.
  std::memset(Data, 0, kCompoundTileSize);
  int32_t got;
  if (TileNo == 0) {
    // Tile 0 is read in two parts, 0 to 767 and 1024 to 8191; the bytes between stay zero in the
    // buffer.
    got = FHost->FileRead(FHandle, 0, Data, kCompoundLockFirst);
    if (got >= 0) {
      got = FHost->FileRead(FHandle, kCompoundTableOffset, Data + kCompoundTableOffset,
                            kCompoundTileSize - kCompoundTableOffset);
    }
  } else {
    got = FHost->FileRead(FHandle, int64_t{TileNo} * kCompoundTileSize, Data, kCompoundTileSize);
  }
  if (got < 0) {
    RaiseFatal(FormatTextOrTemplate("Cannot read page %d: %s",
                                    {TileNo, FHost->GetErrorMessage(FHost->GetLastError())}));
  }
}

void TvwCompoundFileImpl::WriteTileDirect(int32_t TileNo, const uint8_t* Data, int32_t StartTile) {
  if (FTileSize < kCompoundTileSize) RaiseFatal("Memory corruption on variable FTileSize detected.");
  bool whole;
  if (TileNo == 0) {
    // The first header field must not be zero. A zero there means that the slot does not hold a
    // loaded header, and writing it would destroy the container's.
    if (GetInt32(Data) == 0) RaiseFatal("Writing corrupted header tile.");
    // Written around the lock bytes as well.
    whole = FHost->FileWrite(FHandle, 0, Data, kCompoundLockFirst) == kCompoundLockFirst &&
            FHost->FileWrite(FHandle, kCompoundTableOffset, Data + kCompoundTableOffset,
                             kCompoundTileSize - kCompoundTableOffset) ==
                kCompoundTileSize - kCompoundTableOffset;
  } else {
    whole = FHost->FileWrite(FHandle, int64_t{TileNo} * kCompoundTileSize, Data,
                             kCompoundTileSize) == kCompoundTileSize;
  }
  // Unlike a short read, a short write is an error, as data would be lost.
  if (!whole) {
    RaiseFatal(FormatTextOrTemplate(
        "Cannot commit page %d for file starting at page %d: %s",
        {TileNo, StartTile, FHost->GetErrorMessage(FHost->GetLastError())}));
  }
}

void TvwCompoundFileImpl::FlushAll() {
  // A flush writes into the parent's entry: repeat until the directories
  // above have taken every change, the master file last.
  for (int round = 0; round < 64; ++round) {
    bool any = false;
    // Runs from the end down to index 1. Children often stand behind their parents, so one round
    // may settle several levels; reused places break that order, hence the repetition.
    for (size_t i = FVirtualFiles.size(); i-- > 1;) {
      TvwVirtualFile* f = FVirtualFiles[i].get();
      if (f && f->Dirty()) {
        f->Flush();
        any = true;
      }
    }
    if (!any) break;
  }
  // Comes last because the flushes above allocate tiles and store the root's size, which changes
  // the table and the header.
  FMasterFile->Flush();
}

}  // namespace vaz
