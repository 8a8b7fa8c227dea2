#include "engine/foundation/client_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/foundation/engine_utils.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/utf_text.h"
#include "tests/engine/foundation/message_of.h"
#include "tests/support/child_process.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using Fault = testsupport::FaultFileSystem;
using Bytes = std::vector<uint8_t>;

std::string ReadFile(const std::string& path) { return testsupport::ReadFileText(path); }

std::string PageManagerMessage(const std::function<void()>& step) {
  return testing_support::MessageOf<EVazPageManager>(step);
}

// The contents of page `page` in the patterned files: no two 16-byte runs
// alike, no run of equal bytes.
Bytes PagePattern(int32_t page, int32_t size) {
  Bytes b(static_cast<size_t>(size));
  uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(page + 1);
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<uint8_t>(x);
  }
  std::memcpy(b.data(), &page, sizeof page);
  return b;
}

// Pages 0 to count - 1 of a new file, flushed, hold their old patterns
// (that of page + 10); then the pages named take their own, unflushed.
void WriteOldThenFresh(TVazClientStorage& cs, int32_t count, std::initializer_list<int32_t> fresh) {
  cs.NewStorage();
  for (int32_t page = 0; page < count; ++page) {
    const Bytes old = PagePattern(page + 10, 8192);
    cs.NewPage(page)->CopyFrom(old.data(), 0, 0, 8192);
  }
  cs.Flush();
  for (int32_t page : fresh) {
    const Bytes own = PagePattern(page, 8192);
    cs.ReadPage(page)->CopyFrom(own.data(), 0, 0, 8192);
  }
}

// The file holds count pages: the named ones with their own patterns, the
// others with their old ones.
void ExpectOldAndFresh(const std::string& raw, int32_t count, std::initializer_list<int32_t> fresh) {
  ASSERT_EQ(raw.size(), static_cast<size_t>(count) * 8192);
  for (int32_t page = 0; page < count; ++page) {
    const bool own = std::find(fresh.begin(), fresh.end(), page) != fresh.end();
    const Bytes want = PagePattern(own ? page : page + 10, 8192);
    EXPECT_EQ(std::memcmp(raw.data() + page * 8192, want.data(), 8192), 0) << page;
  }
}

class ClientStorage : public ::testing::Test {
 protected:
  ClientStorage() {
    fs_.SetBaseDirectory(Utf8ToUtf16(dir_.path()));
    pm_.RegisterClient(1, 40960);
  }

  std::unique_ptr<TVazClientStorage> Make(const std::u16string& name, int32_t page_size,
                                          const TvwCryptor* cryptor = nullptr, TvwFileSystem* fs = nullptr) {
    auto cs = std::make_unique<TVazClientStorage>(&pm_, fs != nullptr ? fs : &fs_, 1, cryptor);
    cs->SetName(name);
    if (page_size > 0) cs->SetPageSize(page_size);
    return cs;
  }

  // A cache of that many tiles, and a file of 400 pages of a tile each,
  // every page holding its number, written and none of it cached.
  std::unique_ptr<TVazClientStorage> MakeUncachedFile(const std::u16string& name, int32_t cache_tiles) {
    pm_.UnregisterClient(1, 40960 - cache_tiles * 8);
    EXPECT_EQ(pm_.CacheLimit(), cache_tiles * 8192);
    auto cs = Make(name, 8192);
    cs->NewStorage();
    for (int32_t page = 0; page < 400; ++page) cs->NewPage(page)->WriteInt32(0, page);
    cs->Flush();
    cs->Invalidate();
    pm_.MakeRoom();
    return cs;
  }

  testsupport::TempDir dir_;
  TvwOSFileSystem fs_;
  TVazPageManager pm_;
};

TEST_F(ClientStorage, PagesMapOntoTiles) {
  auto small = Make(u"small", 1024);
  small->NewStorage();
  auto p9 = small->NewPage(9);
  TVazStorage* st = pm_.Storage(small->StorageHdl());
  ASSERT_NE(st->FindTile(1), nullptr);
  EXPECT_EQ(p9->Memory(), st->FindTile(1)->Memory() + 1024);
  std::vector<std::unique_ptr<TVazStoragePageSite>> first_tile;
  for (int32_t p = 0; p < 8; ++p) {
    first_tile.push_back(small->NewPage(p));
    EXPECT_EQ(first_tile.back()->Memory(), st->FindTile(0)->Memory() + p * 1024) << p;
  }
  EXPECT_EQ(st->FindTile(0)->Locks(), 8);
  EXPECT_EQ(small->PageCount(), 16);

  auto large = Make(u"large", 16384);
  large->NewStorage();
  auto p3 = large->NewPage(3);
  TVazStorage* lst = pm_.Storage(large->StorageHdl());
  ASSERT_NE(lst->FindTile(6), nullptr);
  EXPECT_EQ(lst->FindTile(6)->MemorySize(), 16384);
  EXPECT_EQ(p3->Memory(), lst->FindTile(6)->Memory());
  EXPECT_EQ(lst->TileCount(), 8);
  EXPECT_EQ(large->PageCount(), 4);
}

TEST_F(ClientStorage, PageSizesMustFitTheTiles) {
  auto cs = Make(u"x", 0);
  for (int32_t bad : {0, -1, 12288, 20000, 1000, 3000}) EXPECT_THROW(cs->SetPageSize(bad), EdwPreconditionFailed) << bad;
  for (int32_t good : {1, 1024, 4096, 8192, 16384, 65536}) EXPECT_NO_THROW(cs->SetPageSize(good)) << good;
}

TEST_F(ClientStorage, PageCountSetsWholeTiles) {
  auto cs = Make(u"count", 1024);
  cs->NewStorage();
  cs->SetPageCount(1);
  EXPECT_EQ(pm_.Storage(cs->StorageHdl())->TileCount(), 1);
  EXPECT_EQ(cs->PageCount(), 8);
  cs->SetPageCount(9);
  EXPECT_EQ(pm_.Storage(cs->StorageHdl())->TileCount(), 2);
  EXPECT_EQ(cs->Size(), 16384);
}

TEST_F(ClientStorage, TypedValuesAndStringsRoundTrip) {
  auto cs = Make(u"typed", 4096);
  cs->NewStorage();
  auto page = cs->NewPage(1);  // at offset 4096 of tile 0
  page->WriteWPWideString(100, u"Árvíztűrő tükörfúrógép");
  page->WriteInt8(0, -5);
  page->WriteInt16(1, -300);
  page->WriteInt32(3, -70000);
  int32_t offset = 200;
  page->WriteWPAnsiString(&offset, "abc");
  EXPECT_EQ(offset, 205);
  page->WriteWPWideString(&offset, u"xy");
  EXPECT_EQ(offset, 211);
  cs->Flush();
  cs->Close();

  cs->Open(false, false);
  auto again = cs->ReadPage(1);
  EXPECT_EQ(again->ReadWPWideString(100), u"Árvíztűrő tükörfúrógép");
  EXPECT_EQ(again->ReadInt8(0), -5);
  EXPECT_EQ(again->ReadInt16(1), -300);
  EXPECT_EQ(again->ReadInt32(3), -70000);
  EXPECT_EQ(again->ReadWPAnsiString(200), "abc");
  EXPECT_EQ(again->ReadWPWideString(205), u"xy");
  // The page lies at byte 4096 of the file.
  const std::string raw = ReadFile(dir_.File("typed"));
  EXPECT_EQ(static_cast<uint8_t>(raw[4096]), 0xFB);

  // Copies inside a page, from memory, between pages and out.
  again->Copy(3, 50, 4);
  EXPECT_EQ(again->ReadInt32(50), -70000);
  auto other = cs->NewPage(2);
  other->CopyFrom(*again, 100, 0, 60);
  EXPECT_EQ(other->ReadWPWideString(0), u"Árvíztűrő tükörfúrógép");
  const char bytes[] = {1, 2, 3, 4};
  other->CopyFrom(bytes, 1, 500, 3);
  char out[3] = {};
  other->CopyTo(500, out, 0, 3);
  EXPECT_EQ(std::string(out, 3), std::string("\x02\x03\x04", 3));
}

TEST_F(ClientStorage, PageNumbersOutsideTheStorageAreRefused) {
  auto cs = Make(u"range", 1024);
  cs->NewStorage();
  cs->NewPage(0);
  ASSERT_EQ(cs->PageCount(), 8);
  auto site = cs->CreatePageSite();
  EXPECT_EQ(PageManagerMessage([&] { site->LoadPage(-1); }),
            "Loading page -1 of storage \"range\": Page no is invalid");
  EXPECT_EQ(PageManagerMessage([&] { site->LoadPage(8); }),
            "Loading page 8 of storage \"range\": Page no is invalid");
  // Typed access on a site that was never bound is refused the same way.
  EXPECT_EQ(PageManagerMessage([&] { site->ReadInt32(0); }),
            "Loading page -1 of storage \"range\": Page no is invalid");
  site->InitPage(8);
  EXPECT_EQ(cs->PageCount(), 16);  // one more tile of 8 pages
  EXPECT_EQ(site->ReadInt32(0), 0);
}

TEST_F(ClientStorage, UndoForgetsUnflushedChanges) {
  auto cs = Make(u"undo", 1024);
  cs->NewStorage();
  {
    auto p = cs->NewPage(0);
    p->WriteInt32(0, 111);
    auto q = cs->NewPage(20);
    q->WriteInt32(0, 222);
  }
  cs->Flush();

  auto bound = cs->ReadPage(0);
  bound->WriteInt32(0, 999);
  {
    auto unbound = cs->ReadPage(20);
    unbound->WriteInt32(0, 888);
  }
  auto fresh = cs->NewPage(40);  // beyond the file
  fresh->WriteInt32(0, 777);
  EXPECT_EQ(cs->PageCount(), 48);

  cs->Undo();
  EXPECT_EQ(bound->ReadInt32(0), 111);
  EXPECT_EQ(cs->ReadPage(20)->ReadInt32(0), 222);
  EXPECT_EQ(cs->PageCount(), 24);  // the tile count of the file
  EXPECT_EQ(pm_.Storage(cs->StorageHdl())->FirstModifiedPage(), nullptr);
  bound.reset();
  fresh.reset();
  cs->Flush();
  EXPECT_EQ(ReadFile(dir_.File("undo")).size(), 3u * 8192);
}

TEST_F(ClientStorage, InvalidateReadsTheFileAgain) {
  auto cs = Make(u"inval", 8192);
  cs->NewStorage();
  auto p = cs->NewPage(0);
  p->WriteInt32(0, 1);
  cs->Flush();
  // Another writer changes the file behind the cache.
  int32_t two = 2;
  EXPECT_EQ(cs->WriteDirect(0, &two, 4), 4);
  EXPECT_EQ(cs->WriteDirect(8192, &two, 4), 4);
  EXPECT_EQ(p->ReadInt32(0), 1);
  cs->Invalidate();
  EXPECT_EQ(p->ReadInt32(0), 2);
  EXPECT_EQ(cs->PageCount(), 2);
  int32_t back = 0;
  EXPECT_EQ(cs->ReadDirect(8192, &back, 4), 4);
  EXPECT_EQ(back, 2);
  EXPECT_EQ(cs->ReadDirect(1 << 20, &back, 4), 0);  // past the end: nothing read
}

// The cache makes room from the tiles used longest ago, but never with a
// tile a site is bound to or one whose change is not written yet: those
// stay, with their contents, however many pages pass through the cache
// after them; the cache keeps to its limit with the others.
TEST_F(ClientStorage, MakingRoomPassesBoundAndChangedTiles) {
  constexpr int32_t kPages = 100;  // a tile each, ten times the cache
  pm_.UnregisterClient(1, 40960 - 80);  // ten tiles
  auto cs = Make(u"crowd", 8192);
  cs->NewStorage();
  for (int32_t page = 0; page < kPages; ++page) cs->NewPage(page)->WriteInt32(0, page);
  cs->Flush();
  cs->Invalidate();
  pm_.MakeRoom();
  auto bound = cs->ReadPage(1);
  cs->ReadPage(2)->WriteInt32(0, -2);  // changed, and no site holds it
  for (int32_t round = 0; round < 3; ++round) {
    for (int32_t page = 3; page < kPages; ++page) {
      EXPECT_EQ(cs->ReadPage(page)->ReadInt32(0), page);
      ASSERT_LE(pm_.CacheSize(), pm_.CacheLimit()) << round << " " << page;
    }
  }
  EXPECT_EQ(bound->ReadInt32(0), 1);
  EXPECT_EQ(cs->ReadPage(2)->ReadInt32(0), -2);
  cs->Flush();
  cs->Invalidate();
  EXPECT_EQ(cs->ReadPage(2)->ReadInt32(0), -2);
  bound.reset();
  cs->Close();
}

// A walk's passed tiles go back to the pool: the clean ones before the
// first tile held, nobody's and unchanged. The held tile, the tiles after
// it (read ahead), a changed one and those of another file stay; nothing
// goes while no tile is held; a tile given back reads its page again.
TEST_F(ClientStorage, PassedTilesBeforeTheFirstHeldOneGoBackToThePool) {
  auto cs = MakeUncachedFile(u"walk", 1000);
  auto other = Make(u"other", 8192);
  other->NewStorage();
  for (int32_t page = 0; page < 20; ++page) other->NewPage(page)->WriteInt32(0, page);
  other->Flush();
  for (int32_t page = 0; page < 20; ++page) {
    EXPECT_EQ(cs->ReadPage(page)->ReadInt32(0), page);
    EXPECT_EQ(other->ReadPage(page)->ReadInt32(0), page);
  }
  TVazStorage* st = pm_.Storage(cs->StorageHdl());
  TVazStorage* other_st = pm_.Storage(other->StorageHdl());
  cs->ReadPage(4)->WriteInt32(0, -4);  // changed, and no site holds it

  cs->ReleasePassedTiles();  // no tile held: a walk's position is unknown
  for (int32_t tile = 0; tile < 20; ++tile) EXPECT_NE(st->FindTile(tile), nullptr) << tile;

  auto held = cs->ReadPage(10);
  auto after = cs->ReadPage(15);
  const int32_t pooled = pm_.PoolCount(1);
  cs->ReleasePassedTiles();
  for (int32_t tile = 0; tile < 20; ++tile) {
    const bool stays = tile >= 10 || tile == 4;
    EXPECT_EQ(st->FindTile(tile) != nullptr, stays) << tile;
    EXPECT_NE(other_st->FindTile(tile), nullptr) << tile;
  }
  EXPECT_EQ(pm_.PoolCount(1), pooled + 9);
  EXPECT_EQ(held->ReadInt32(0), 10);
  EXPECT_EQ(cs->ReadPage(3)->ReadInt32(0), 3);
  EXPECT_EQ(cs->ReadPage(4)->ReadInt32(0), -4);
  held.reset();
  after.reset();
  cs->Close();
  other->Close();
}

// Release after release along a walk, each looking on from where the last
// one stopped: a tile read again behind that point, and a changed tile kept
// by one release and written since, go at the next release all the same;
// the tile held and a changed one still stay.
TEST_F(ClientStorage, ReleasesAlongAWalkGiveBackTilesReadAgainBehindIt) {
  auto cs = MakeUncachedFile(u"walk", 1000);
  TVazStorage* st = pm_.Storage(cs->StorageHdl());
  for (int32_t page = 0; page < 12; ++page) EXPECT_EQ(cs->ReadPage(page)->ReadInt32(0), page);
  cs->ReadPage(7)->WriteInt32(0, -7);
  auto held = cs->ReadPage(10);
  cs->ReleasePassedTiles();
  for (int32_t tile = 0; tile < 12; ++tile)
    EXPECT_EQ(st->FindTile(tile) != nullptr, tile == 7 || tile >= 10) << tile;
  held.reset();
  cs->Flush();
  EXPECT_EQ(cs->ReadPage(2)->ReadInt32(0), 2);
  cs->ReadPage(8)->WriteInt32(0, -8);
  for (int32_t page = 10; page < 30; ++page) EXPECT_EQ(cs->ReadPage(page)->ReadInt32(0), page);
  held = cs->ReadPage(25);
  const int32_t pooled = pm_.PoolCount(1);
  cs->ReleasePassedTiles();
  for (int32_t tile = 0; tile <= 25; ++tile)
    EXPECT_EQ(st->FindTile(tile) != nullptr, tile == 8 || tile == 25) << tile;
  EXPECT_GE(pm_.PoolCount(1), pooled + 2 + 15);
  EXPECT_EQ(cs->ReadPage(7)->ReadInt32(0), -7);
  EXPECT_EQ(cs->ReadPage(2)->ReadInt32(0), 2);
  EXPECT_EQ(cs->ReadPage(8)->ReadInt32(0), -8);
  held.reset();
  cs->Close();
}

// A walk whose file keeps its first tile (the header) held behind it gives
// back what lies between the header and the walk; the header held alone
// tells no position. A file written at its end gives back every clean tile
// nobody holds but the last, which the next appends fill.
TEST_F(ClientStorage, AHeaderHeldBehindTheWalkKeepsNoPassedTiles) {
  auto cs = MakeUncachedFile(u"walk", 1000);
  for (int32_t page = 0; page < 20; ++page) EXPECT_EQ(cs->ReadPage(page)->ReadInt32(0), page);
  TVazStorage* st = pm_.Storage(cs->StorageHdl());
  auto header = cs->ReadPage(0);
  cs->ReleasePassedTiles();
  for (int32_t tile = 0; tile < 20; ++tile) EXPECT_NE(st->FindTile(tile), nullptr) << tile;

  cs->ReadPage(4)->WriteInt32(0, -4);
  auto held = cs->ReadPage(10);
  const int32_t pooled = pm_.PoolCount(1);
  cs->ReleasePassedTiles();
  for (int32_t tile = 0; tile < 20; ++tile)
    EXPECT_EQ(st->FindTile(tile) != nullptr, tile == 0 || tile == 4 || tile >= 10) << tile;
  EXPECT_EQ(pm_.PoolCount(1), pooled + 8);
  held.reset();

  // The file's last tile, and those read ahead before it.
  EXPECT_EQ(cs->ReadPage(399)->ReadInt32(0), 399);
  cs->ReleaseWrittenTiles();
  for (int32_t tile = 0; tile < 400; ++tile)
    EXPECT_EQ(st->FindTile(tile) != nullptr, tile == 0 || tile == 4 || tile == 399) << tile;
  EXPECT_GE(pm_.PoolCount(1), pooled + 8 + 10);
  EXPECT_EQ(cs->ReadPage(12)->ReadInt32(0), 12);
  EXPECT_EQ(cs->ReadPage(4)->ReadInt32(0), -4);
  header.reset();
  cs->Close();
}

// Changed tiles that have come to the end of the use list leave it until
// they are written, and the cache makes room from the clean tiles behind
// them, one at a time: however many changed tiles sit at the end, the clean tiles used
// lately stay cached. The bytes of the changed tiles are counted; once
// they hold nine tenths of the limit they crowd the cache, until a flush
// writes them.
TEST_F(ClientStorage, ChangedTilesAtTheEndOfTheUseListLeaveTheCleanTilesUsedLately) {
  auto cs = MakeUncachedFile(u"crowd", 100);
  const TVazStorage& st = *pm_.Storage(cs->StorageHdl());
  // Every run of pages goes down the file, so that no read is taken for a
  // walk along it that reads ahead.
  for (int32_t page = 69; page >= 0; --page) cs->ReadPage(page)->WriteInt32(0, -page);
  EXPECT_EQ(pm_.ChangedBytes(), 70 * 8192);
  EXPECT_FALSE(pm_.ChangedTilesCrowd());
  // Ten pages used again and again while others pass: the seventy changed
  // tiles reach the end of the use list before any clean one.
  for (int32_t round = 0; round < 5; ++round) {
    for (int32_t page = 109; page >= 100; --page) EXPECT_EQ(cs->ReadPage(page)->ReadInt32(0), page);
    for (int32_t page = 0; page < 20; ++page) {
      const int32_t passing = 399 - round * 20 - page;
      EXPECT_EQ(cs->ReadPage(passing)->ReadInt32(0), passing);
      ASSERT_LE(pm_.CacheSize(), pm_.CacheLimit()) << round << " " << page;
    }
    for (int32_t page = 100; page < 110; ++page) EXPECT_NE(st.FindTile(page), nullptr) << round << " " << page;
  }
  for (int32_t page = 0; page < 70; ++page) ASSERT_NE(st.FindTile(page), nullptr) << page;
  EXPECT_FALSE(pm_.ChangedTilesCrowd());
  // Twenty more changes make ninety tiles: the changed tiles crowd.
  for (int32_t page = 89; page >= 70; --page) cs->ReadPage(page)->WriteInt32(0, -page);
  EXPECT_EQ(pm_.ChangedBytes(), 90 * 8192);
  EXPECT_TRUE(pm_.ChangedTilesCrowd());
  cs->Flush();
  EXPECT_EQ(pm_.ChangedBytes(), 0);
  EXPECT_FALSE(pm_.ChangedTilesCrowd());
  cs->Invalidate();
  for (int32_t page = 0; page < 90; ++page) ASSERT_EQ(cs->ReadPage(page)->ReadInt32(0), -page) << page;
  // Changes given up count no more.
  cs->ReadPage(5)->WriteInt32(0, 5);
  EXPECT_EQ(pm_.ChangedBytes(), 8192);
  cs->Undo();
  EXPECT_EQ(pm_.ChangedBytes(), 0);
  EXPECT_EQ(cs->ReadPage(5)->ReadInt32(0), -5);
  cs->Close();
}

// A changed tile the cache has passed at the end of the use list, and
// nobody used since, is the first to leave once written: the tiles read
// after it stay. One used again stays with them. While such tiles are
// waiting to be written they still count against the cache: a sweep
// that finds them holding nine tenths of it leaves them crowding.
TEST_F(ClientStorage, PassedChangedTilesLeaveFirstOnceWritten) {
  auto cs = MakeUncachedFile(u"passed", 100);
  const TVazStorage& st = *pm_.Storage(cs->StorageHdl());
  // Runs down the file: no read is taken for a walk that reads ahead.
  for (int32_t page = 89; page >= 0; --page) cs->ReadPage(page)->WriteInt32(0, -page);
  for (int32_t page = 199; page >= 190; --page) EXPECT_EQ(cs->ReadPage(page)->ReadInt32(0), page);
  ASSERT_TRUE(pm_.ChangedTilesCrowd());
  // The cache is full: room for page 300 passes the ninety changed tiles
  // and takes the clean one used longest ago.
  EXPECT_EQ(cs->ReadPage(300)->ReadInt32(0), 300);
  EXPECT_EQ(st.FindTile(199), nullptr);
  for (int32_t page = 0; page < 90; ++page) ASSERT_NE(st.FindTile(page), nullptr) << page;
  EXPECT_EQ(cs->ReadPage(5)->ReadInt32(0), -5);  // used again
  cs->Flush();
  EXPECT_FALSE(pm_.ChangedTilesCrowd());
  for (int32_t page = 301; page < 305; ++page) {
    EXPECT_EQ(cs->ReadPage(page)->ReadInt32(0), page);
    ASSERT_LE(pm_.CacheSize(), pm_.CacheLimit()) << page;
  }
  EXPECT_NE(st.FindTile(5), nullptr);
  EXPECT_NE(st.FindTile(300), nullptr);
  for (int32_t page = 190; page < 199; ++page) EXPECT_NE(st.FindTile(page), nullptr) << page;
  int32_t written_cached = 0;
  for (int32_t page = 0; page < 90; ++page) written_cached += st.FindTile(page) != nullptr ? 1 : 0;
  EXPECT_LT(written_cached, 90);
  // What left had reached the file.
  cs->Invalidate();
  for (int32_t page = 0; page < 90; ++page) ASSERT_EQ(cs->ReadPage(page)->ReadInt32(0), -page) << page;
  // Changed again and passed by the room for twenty more pages, the tiles
  // crowd the cache still when the sweep has dropped the clean ones.
  for (int32_t page = 89; page >= 0; --page) cs->ReadPage(page)->WriteInt32(0, page);
  for (int32_t page = 300; page < 400; page += 5) EXPECT_EQ(cs->ReadPage(page)->ReadInt32(0), page);
  pm_.ReleaseLeastUsedTiles();
  EXPECT_TRUE(pm_.ChangedTilesCrowd());
  for (int32_t page = 0; page < 90; ++page) ASSERT_NE(st.FindTile(page), nullptr) << page;
  cs->Flush();
  EXPECT_FALSE(pm_.ChangedTilesCrowd());
  cs->Invalidate();
  for (int32_t page = 0; page < 90; ++page) ASSERT_EQ(cs->ReadPage(page)->ReadInt32(0), page) << page;
  cs->Close();
}

// A file system that counts the tiles read from its files.
class TileCountingFileSystem : public TvwOSFileSystem {
 public:
  int32_t FileReadPages(TvwFileHandle Handle, int64_t Pos, void* Data, int32_t Count) override {
    return Counted(TvwOSFileSystem::FileReadPages(Handle, Pos, Data, Count));
  }
  int32_t FileReadScatter(TvwFileHandle Handle, int64_t Pos, const ReadPart* Parts, int32_t Count) override {
    return Counted(TvwOSFileSystem::FileReadScatter(Handle, Pos, Parts, Count));
  }
  int32_t TakeTilesRead() { return std::exchange(tiles_read_, 0); }

 private:
  int32_t Counted(int32_t bytes) {
    if (bytes > 0) tiles_read_ += (bytes + 8191) / 8192;
    return bytes;
  }
  int32_t tiles_read_ = 0;
};

// A file written through a full cache (a table filled by appends, flushed
// as it goes) ends with the tiles it made last cached. A walk over it from
// the start lets the tiles it has passed leave first and finds those when it
// gets there; pushing out the tiles used longest ago, it would push them out
// before reaching them and read the whole file. Once another writer's change
// is seen (the cache forgets the file), the walk after reads the whole file
// as a first walk does, and keeps the tiles it read last for the next.
TEST_F(ClientStorage, AWalkOverAFileJustWrittenFindsTheTilesMadeLast) {
  constexpr int32_t kPages = 96;
  pm_.UnregisterClient(1, 40960 - 32 * 8);  // 32 tiles
  TileCountingFileSystem fs;
  fs.SetBaseDirectory(Utf8ToUtf16(dir_.path()));
  auto cs = Make(u"appended", 8192, nullptr, &fs);
  cs->NewStorage();
  for (int32_t page = 0; page < kPages; ++page) {
    cs->NewPage(page)->WriteInt32(0, page);
    if (page % 8 == 7) cs->Flush();
  }
  cs->Flush();
  EXPECT_EQ(fs.TakeTilesRead(), 0);
  const auto walk = [&] {
    auto site = cs->CreatePageSite();
    for (int32_t page = 0; page < kPages; ++page) {
      site->LoadPage(page);
      EXPECT_EQ(site->ReadInt32(0), page);
      EXPECT_LE(pm_.CacheSize(), pm_.CacheLimit()) << page;
    }
    return fs.TakeTilesRead();
  };
  EXPECT_LE(walk(), kPages - 24);
  cs->Invalidate();
  EXPECT_EQ(walk(), kPages);
  EXPECT_LE(walk(), kPages - 24);
  cs->Close();
}

// A reader's page checks stay with a clean tile the cache lets go for room
// and come back when it is read again: the file still holds what was
// checked. Whatever may have changed the file since (another writer seen,
// an undo, a cut) forgets them, so a page is checked anew; the file grown
// by its own writer, or opened again as its writer's flushes do now and
// then, leaves them.
TEST_F(ClientStorage, PageChecksOutliveTheTileUntilTheFileMayHaveChanged) {
  constexpr int32_t kPages = 100;  // a tile each, ten times the cache
  pm_.UnregisterClient(1, 40960 - 80);  // ten tiles
  ASSERT_EQ(pm_.CacheLimit(), 80 * 1024);
  const struct {
    const char* what;
    std::function<void(TVazClientStorage&)> meanwhile;
    bool kept;
  } cases[] = {
      {"nothing", [](TVazClientStorage&) {}, true},
      {"a flush", [](TVazClientStorage& cs) { cs.Flush(); }, true},
      {"another writer seen", [](TVazClientStorage& cs) { cs.Invalidate(); }, false},
      {"an undo", [](TVazClientStorage& cs) { cs.Undo(); }, false},
      {"a cut", [](TVazClientStorage& cs) {
         cs.SetPageCount(kPages - 1);
         cs.SetPageCount(kPages);
       }, false},
      {"the file opened again", [](TVazClientStorage& cs) { cs.UpdateDir(); }, true},
      {"the file opened again, then another writer seen", [](TVazClientStorage& cs) {
         cs.UpdateDir();
         cs.Invalidate();
       }, false},
      {"the file grown", [](TVazClientStorage& cs) { EXPECT_TRUE(cs.SetPageCount(kPages + 3)); }, true},
      {"the file grown and written past its end", [](TVazClientStorage& cs) {
         cs.SetPageCount(kPages + 1);
         cs.NewPage(kPages + 1)->WriteInt32(0, kPages + 1);
         cs.Flush();
       }, true},
      {"a cut below it, then grown", [](TVazClientStorage& cs) {
         cs.SetPageCount(2);
         cs.SetPageCount(kPages);
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto cs = Make(u"checks", 8192);
    cs->NewStorage();
    for (int32_t page = 0; page < kPages; ++page) cs->NewPage(page)->WriteInt32(0, page);
    cs->Flush();
    // From the file, through a cache of ten tiles: the free tiles the
    // flushed pages left go first.
    cs->Invalidate();
    pm_.MakeRoom();
    auto site = cs->ReadPage(3);
    site->SetPageChecked(1);
    site->UnloadPage();
    // The other pages push it out of the cache.
    for (int32_t page = 4; page < kPages; ++page) cs->ReadPage(page);
    ASSERT_EQ(pm_.Storage(cs->StorageHdl())->FindTile(3), nullptr);
    c.meanwhile(*cs);
    site->LoadPage(3);
    EXPECT_EQ(site->ReadInt32(0), 3);
    EXPECT_EQ(site->PageChecked(1), c.kept);
    EXPECT_FALSE(site->PageChecked(0));
    // A page written to is no longer checked, kept or not.
    site->WriteInt32(4, 1);
    EXPECT_FALSE(site->PageChecked(1));
    site.reset();
    cs->Flush();
    for (int32_t page = 4; page < kPages; ++page) cs->ReadPage(page);
    EXPECT_FALSE(cs->ReadPage(3)->PageChecked(1));
    cs->Close();
  }
}

// The storage counts what it moved: a flush writes the tiles that follow
// each other in runs of up to 128 and the header alone; a page read from
// the file is one call and one tile, a page found cached none.
TEST_F(ClientStorage, TrafficCountsTheCallsAndTheTilesMoved) {
  auto cs = MakeUncachedFile(u"traffic", 50);
  const TVazStorageTraffic& moved = pm_.Storage(cs->StorageHdl())->Traffic();
  EXPECT_EQ(moved.Writes, 5);
  EXPECT_EQ(moved.TilesWritten, 400);
  EXPECT_EQ(moved.Reads, 0);
  for (const int32_t page : {5, 300, 100, 300, 5}) EXPECT_EQ(cs->ReadPage(page)->ReadInt32(0), page);
  EXPECT_EQ(moved.Reads, 3);
  EXPECT_EQ(moved.TilesRead, 3);
  EXPECT_EQ(moved.Writes, 5);
  // Two tiles flushed together: the journal (their bytes, their heads and
  // the trailer: three tiles' room), then each in its place.
  cs->ReadPage(5)->WriteInt32(4, 1);
  cs->ReadPage(300)->WriteInt32(4, 1);
  cs->Flush(true);
  EXPECT_EQ(moved.Writes, 5 + 3);
  EXPECT_EQ(moved.TilesWritten, 400 + 3 + 2);
}

TEST_F(ClientStorage, FlushCutsALongerFile) {
  auto cs = Make(u"cut", 1024);
  cs->NewStorage();
  cs->NewPage(0)->WriteInt32(0, 5);
  const Bytes tail(5000, 0x77);
  EXPECT_EQ(cs->WriteDirect(8192, tail.data(), 5000), 5000);
  EXPECT_EQ(ReadFile(dir_.File("cut")).size(), 13192u);
  cs->Flush();
  const std::string raw = ReadFile(dir_.File("cut"));
  ASSERT_EQ(raw.size(), 8192u);
  EXPECT_EQ(raw[0], 5);

  cs->SetPageCount(1);  // still one tile
  cs->NewPage(30)->WriteInt32(0, 1);
  cs->Flush();
  EXPECT_EQ(ReadFile(dir_.File("cut")).size(), 4u * 8192);
  cs->SetPageCount(8);
  cs->Flush();
  EXPECT_EQ(ReadFile(dir_.File("cut")).size(), 8192u);
}

TEST_F(ClientStorage, AFailedWriteKeepsTheChangeForTheNextFlush) {
  Fault faulty(fs_);
  auto cs = Make(u"fail", 8192, nullptr, &faulty);
  cs->NewStorage();
  cs->NewPage(0)->WriteInt32(0, 10);
  cs->NewPage(1)->WriteInt32(0, 11);
  faulty.Fail(Fault::Op::kWrite, 112);
  EXPECT_EQ(PageManagerMessage([&] { cs->Flush(); }), "Saving tile: Cannot write tile to storage");
  // A short write is no success either.
  faulty.Shorten(Fault::Op::kWrite, 100, 112);
  EXPECT_EQ(PageManagerMessage([&] { cs->Flush(); }), "Saving tile: Cannot write tile to storage");
  faulty.ClearFaults();
  cs->Flush();
  cs->Close();
  const std::string raw = ReadFile(dir_.File("fail"));
  ASSERT_EQ(raw.size(), 2u * 8192);
  EXPECT_EQ(raw[0], 10);
  EXPECT_EQ(raw[8192], 11);
}

// A flush that fails at any of its writes (the journal's, or the write of
// any one of several scattered tiles) keeps every change not yet written
// for the next flush, which then brings them all to the file.
TEST_F(ClientStorage, AFlushFailingAtAnyWriteLeavesTheRestForTheNextFlush) {
  const struct {
    bool together;
    int passing_writes;  // writes that pass before the failing one
  } cases[] = {{false, 0}, {false, 1}, {false, 3}, {true, 0}, {true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "together " << c.together << ", passing " << c.passing_writes);
    Fault faulty(fs_);
    auto cs = Make(u"scattered", 8192, nullptr, &faulty);
    WriteOldThenFresh(*cs, 8, {0, 1, 3, 6});
    faulty.Fail(Fault::Op::kWrite, 112, 1, c.passing_writes);
    EXPECT_EQ(PageManagerMessage([&] { cs->Flush(c.together); }), "Saving tile: Cannot write tile to storage");
    faulty.ClearFaults();
    cs->Flush(c.together);
    EXPECT_EQ(pm_.Storage(cs->StorageHdl())->FirstModifiedPage(), nullptr);
    cs->Close();
    ExpectOldAndFresh(ReadFile(dir_.File("scattered")), 8, {0, 1, 3, 6});
  }
}

// Tiles flushed together reach a journal behind the file's end first; when
// writing them in place fails, the journal is left whole, and replaying it
// puts every tile in place and cuts it off.
TEST_F(ClientStorage, AJournalLeftByAFailedTogetherFlushPutsEveryTileInPlace) {
  Fault faulty(fs_);
  auto cs = Make(u"journal", 8192, nullptr, &faulty);
  WriteOldThenFresh(*cs, 4, {1, 3});
  // The journal's write passes; every write after it fails.
  faulty.Fail(Fault::Op::kWrite, 112, Fault::kForever, 1);
  EXPECT_EQ(PageManagerMessage([&] { cs->Flush(true); }), "Saving tile: Cannot write tile to storage");
  faulty.ClearFaults();
  cs->Close();
  ASSERT_GT(ReadFile(dir_.File("journal")).size(), 4u * 8192) << "the journal stays behind the end";

  auto again = Make(u"journal", 8192);
  again->Open(false, false);
  ASSERT_TRUE(again->ReplayJournal());
  again->Close();
  ExpectOldAndFresh(ReadFile(dir_.File("journal")), 4, {1, 3});
}

// Records the room set aside through it, without asking the system for it
// (a file with a tile far past its end would otherwise take that much of
// the disk), and the bytes written.
class RoomRecordingFileSystem : public TvwOSFileSystem {
 public:
  struct Range {
    int64_t from;
    int64_t to;
  };
  bool ReserveFileSpace(TvwFileHandle, int64_t From, int64_t To) override {
    reserved.push_back({From, To});
    return true;
  }
  int32_t FileWrite(TvwFileHandle Handle, int64_t Pos, const void* Data, int32_t Count) override {
    const int32_t n = TvwOSFileSystem::FileWrite(Handle, Pos, Data, Count);
    if (n > 0) written.push_back({Pos, Pos + n});
    return n;
  }
  int32_t FileWriteGather(TvwFileHandle Handle, int64_t Pos, const WritePart* Parts, int32_t Count) override {
    const int32_t n = TvwOSFileSystem::FileWriteGather(Handle, Pos, Parts, Count);
    if (n > 0) written.push_back({Pos, Pos + n});
    return n;
  }
  // Whether every byte from `from` to `to` lies in the room set aside.
  bool Covered(int64_t from, int64_t to) const {
    for (bool moved = true; moved && from < to;) {
      moved = false;
      for (const Range& r : reserved)
        if (r.from <= from && from < r.to) {
          from = r.to;
          moved = true;
        }
    }
    return from >= to;
  }
  std::vector<Range> reserved;
  std::vector<Range> written;
};

// The room a flush sets aside is what it writes past the file's end (the
// tiles there and the journal), never the gap up to a tile far past it: a
// block number a damaged header gave would otherwise take that much of the
// disk for a moment, and another process would find no room.
TEST_F(ClientStorage, TheRoomSetAsideForAFlushIsWhatItWritesPastTheEnd) {
  const struct {
    const char* name;
    std::vector<int32_t> pages;  // made past the file's single page
    bool together;
  } cases[] = {{"appended pages", {1, 2}, false},
               {"appended pages, journalled", {1, 2}, true},
               {"a page far past the end", {1, 100000}, false},
               {"a page far past the end, journalled", {1, 100000}, true},
               {"a page far past the end alone", {100000}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoomRecordingFileSystem fs;
    fs.SetBaseDirectory(Utf8ToUtf16(dir_.path()));
    auto cs = Make(u"room", 8192, nullptr, &fs);
    cs->NewStorage();
    cs->NewPage(0)->WriteInt32(0, 1);
    cs->Flush();
    cs->ReadPage(0)->WriteInt32(0, 2);
    for (int32_t page : c.pages) cs->NewPage(page)->WriteInt32(0, page);
    fs.reserved.clear();
    fs.written.clear();
    cs->ReserveFlushRoom(c.together);
    cs->Flush(c.together);
    int64_t reserved = 0;
    for (const auto& r : fs.reserved) reserved += r.to - r.from;
    int64_t written_past_end = 0;
    for (const auto& w : fs.written) {
      if (w.to <= 8192) continue;
      const int64_t from = std::max<int64_t>(w.from, 8192);
      written_past_end += w.to - from;
      EXPECT_TRUE(fs.Covered(from, w.to)) << "a write from " << from << " to " << w.to;
    }
    EXPECT_LE(reserved, written_past_end);
    EXPECT_EQ(pm_.Storage(cs->StorageHdl())->FirstModifiedPage(), nullptr);
    cs->Close();
  }
}

// Room set aside for a flush that did not come (the change was undone) is
// not counted on later: another writer's flush may have given it back
// since (the cut that ends its journal gives back what lies past the end,
// and leaves the size as it was).
TEST_F(ClientStorage, RoomSetAsideForAnUndoneChangeIsSetAsideAgain) {
  RoomRecordingFileSystem fs_a;
  RoomRecordingFileSystem fs_b;
  for (auto* fs : {&fs_a, &fs_b}) fs->SetBaseDirectory(Utf8ToUtf16(dir_.path()));
  auto a = Make(u"two", 8192, nullptr, &fs_a);
  a->NewStorage();
  a->NewPage(0)->WriteInt32(0, 1);
  a->NewPage(1)->WriteInt32(0, 1);
  a->Flush();
  a->Close();
  a->Open(false, false);
  auto b = Make(u"two", 8192, nullptr, &fs_b);
  b->Open(false, false);
  ASSERT_NE(pm_.Storage(a->StorageHdl()), pm_.Storage(b->StorageHdl()));

  for (int32_t page : {2, 3}) a->NewPage(page)->WriteInt32(0, page);
  a->ReserveFlushRoom(false);
  ASSERT_TRUE(fs_a.Covered(2 * 8192, 4 * 8192));
  a->Undo();

  for (int32_t page : {0, 1}) b->ReadPage(page)->WriteInt32(0, 7);
  b->ReserveFlushRoom(true);
  b->Flush(true);
  ASSERT_FALSE(fs_b.reserved.empty()) << "the other writer's journal";
  ASSERT_EQ(ReadFile(dir_.File("two")).size(), 2u * 8192);

  fs_a.reserved.clear();
  for (int32_t page : {2, 3}) a->NewPage(page)->WriteInt32(0, page);
  a->ReserveFlushRoom(false);
  EXPECT_TRUE(fs_a.Covered(2 * 8192, 4 * 8192));
  a->Flush();
  EXPECT_EQ(ReadFile(dir_.File("two")).size(), 4u * 8192);
}

TEST_F(ClientStorage, ClosingTheLastClientDropsUnflushedChanges) {
  auto cs = Make(u"drop", 8192);
  cs->NewStorage();
  cs->NewPage(0)->WriteInt32(0, 42);
  cs->Flush();
  cs->ReadPage(0)->WriteInt32(0, 43);
  auto sibling = TVazClientStorage::CreateSibling(*cs);
  sibling->SetName(u"drop");
  sibling->Open(true, false);
  EXPECT_EQ(sibling->PageSize(), 8192);
  EXPECT_EQ(sibling->ReadPage(0)->ReadInt32(0), 43);  // the shared cache
  sibling->Close();
  cs->Close();
  EXPECT_EQ(ReadFile(dir_.File("drop"))[0], 42);
}

TEST_F(ClientStorage, ANewPageSizeRemapsTheCachedTiles) {
  auto cs = Make(u"resize", 8192);
  cs->NewStorage();
  cs->NewPage(0)->WriteInt32(0, 100);
  cs->NewPage(1)->WriteInt32(0, 101);
  cs->Flush();
  auto bound = cs->ReadPage(1);
  EXPECT_EQ(bound->ReadInt32(0), 101);

  cs->SetPageSize(16384);  // two tiles a page now
  EXPECT_EQ(cs->PageCount(), 1);
  auto whole = cs->ReadPage(0);
  EXPECT_EQ(whole->ReadInt32(0), 100);
  EXPECT_EQ(whole->ReadInt32(8192), 101);
  // The old page 1 now lies beyond the storage.
  EXPECT_EQ(PageManagerMessage([&] { bound->ReadInt32(0); }),
            "Loading page 1 of storage \"resize\": Page no is invalid");

  // Reopening the file keeps the cache and the data.
  cs->UpdateDir();
  whole->WriteInt32(4, 7);
  cs->Flush();
  EXPECT_EQ(ReadFile(dir_.File("resize"))[4], 7);
}

// A site that stays on its page number across a new page size within the
// same tiles per page (nothing swept) finds the page where the new size
// puts it, not the bytes it was bound to before.
TEST_F(ClientStorage, APageLoadedAgainAfterANewPageSizeLiesWhereThatSizePutsIt) {
  auto cs = Make(u"smaller", 1024);
  cs->NewStorage();
  for (int32_t page = 0; page < 8; ++page) cs->NewPage(page)->WriteInt32(0, 100 + page);
  auto site = cs->ReadPage(1);
  EXPECT_EQ(site->ReadInt32(0), 101);
  cs->SetPageSize(2048);
  site->LoadPage(1);
  EXPECT_EQ(site->ReadInt32(0), 102);
  EXPECT_EQ(site->Memory(), cs->ReadPage(1)->Memory());
}

TEST_F(ClientStorage, MovePageCopiesAndKeepsTheOldPage) {
  auto cs = Make(u"move", 2048);
  cs->NewStorage();
  auto site = cs->NewPage(1);
  site->WriteWPWideString(10, u"vándor");
  site->MovePage(9);
  EXPECT_EQ(site->PageNo(), 9);
  EXPECT_EQ(site->ReadWPWideString(10), u"vándor");
  EXPECT_EQ(cs->ReadPage(1)->ReadWPWideString(10), u"vándor");
  cs->Flush();
  EXPECT_EQ(ReadFile(dir_.File("move")).size(), 3u * 8192);
}

TEST_F(ClientStorage, ConcurrentWritersEachKeepTheirChanges) {
  // Two sessions write different tiles of one storage at the same moment;
  // every first change of a tile has to reach the modified list.
  constexpr int32_t kPages = 2000;
  auto a = Make(u"shared", 8192);
  a->NewStorage();
  a->SetPageCount(kPages);
  auto b = TVazClientStorage::CreateSibling(*a);
  b->SetName(u"shared");
  b->Open(false, false);
  // Each round starts from clean tiles (the flush of the round before).
  for (int32_t round = 1; round <= 5; ++round) {
    std::atomic<int> ready{0};
    auto writer = [&ready, round](TVazClientStorage* cs, int32_t first) {
      std::vector<std::unique_ptr<TVazStoragePageSite>> sites;
      for (int32_t p = first; p < kPages; p += 2) sites.push_back(cs->ReadPage(p));
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      for (auto& site : sites) site->WriteInt32(0, site->PageNo() + 1000 * round);
    };
    std::thread t1(writer, a.get(), 0);
    std::thread t2(writer, b.get(), 1);
    t1.join();
    t2.join();
    a->Flush();
    int32_t lost = 0;
    for (int32_t p = 0; p < kPages; ++p) {
      int32_t v = 0;
      a->ReadDirect(int64_t{p} * 8192, &v, 4);
      lost += v != p + 1000 * round;
    }
    EXPECT_EQ(lost, 0) << "round " << round;
  }
}

// A storage opened with no encryption, or with password protection only,
// keeps its encryption (another one is refused as before) but no cipher:
// its tiles reach the file as they are. Under a real cipher the file holds
// other bytes, while the cached tile stays plain for its readers.
TEST_F(ClientStorage, OnlyACipherThatChangesTheBytesEncryptsTheWrittenTiles) {
  const struct {
    TvwEncryptionMethod method;
    const char16_t* key;
    bool transforms;
  } cases[] = {{emNone, u"", false}, {emProtection, u"Jelszo", false}, {emFast, u"Titkos kulcs", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.method));
    TvwCryptor key;
    key.SetEncryptionMethod(c.method);
    key.SetKey(c.key);
    ASSERT_TRUE(key.Initialize());
    auto cs = Make(u"cipher", 8192, &key);
    cs->NewStorage();
    const TVazStorage& st = *pm_.Storage(cs->StorageHdl());
    EXPECT_NE(st.Encryption(), nullptr);
    EXPECT_EQ(st.Cipher() != nullptr, c.transforms);
    const Bytes plain = PagePattern(1, 8192);
    auto site = cs->NewPage(1);
    site->CopyFrom(plain.data(), 0, 0, 8192);
    cs->Flush();
    EXPECT_EQ(std::memcmp(site->Memory(), plain.data(), 8192), 0) << "the cached tile stays plain";
    site.reset();
    cs->Close();
    const std::string raw = ReadFile(dir_.File("cipher"));
    ASSERT_EQ(raw.size(), 2u * 8192);
    EXPECT_EQ(std::memcmp(raw.data() + 8192, plain.data(), 8192) != 0, c.transforms);
  }
}

// The table of an encrypted table's index: 1024-byte pages under Rijndael,
// many more pages than the cache limit holds.
// Scattered reads of a file ten times the cache: every read gives the
// page's bytes as the file holds them, the cache keeps to its limit, a page
// just read is cached and a round of the same reads again finds part of the
// cache still there. Between two rounds the file or the cache changes in
// one way per case; what is read afterwards is what the file holds then,
// and a tile that another process changed is read anew, also while a site
// still holds the old one (a tile of the same number cached twice, one of
// them invalid).
TEST_F(ClientStorage, ScatteredReadsThroughAFullCacheFindTheCachedTilesAndReadTheRest) {
  constexpr int32_t kPages = 400;
  struct Case {
    const char* name;
    // Changes the file or the cache; want holds what each page holds next.
    std::function<void(TVazClientStorage&, std::vector<int32_t>& want)> change;
  };
  const auto written_behind = [](TVazClientStorage& cs, std::vector<int32_t>& want, int32_t page, int32_t value) {
    ASSERT_EQ(cs.WriteDirect(int64_t{page} * 8192, &value, 4), 4);
    want[static_cast<size_t>(page)] = value;
  };
  const Case cases[] = {
      {"nothing", [](TVazClientStorage&, std::vector<int32_t>&) {}},
      {"another process changes cached and uncached pages",
       [&](TVazClientStorage& cs, std::vector<int32_t>& want) {
         for (int32_t page = 0; page < kPages; page += 7) written_behind(cs, want, page, -page - 1);
         cs.Invalidate();
       }},
      {"another process changes a page a site holds, read again before the site lets go",
       [&](TVazClientStorage& cs, std::vector<int32_t>& want) {
         const TVazStorage& st = *pm_.Storage(cs.StorageHdl());
         auto held = cs.ReadPage(123);
         written_behind(cs, want, 123, -5000);
         cs.Invalidate();
         EXPECT_EQ(st.FindTile(123), nullptr);
         EXPECT_EQ(cs.ReadPage(123)->ReadInt32(0), -5000);
         held.reset();
         // The old tile has gone; the one read after it stays cached.
         EXPECT_NE(st.FindTile(123), nullptr);
         EXPECT_EQ(cs.ReadPage(123)->ReadInt32(0), -5000);
       }},
      {"the session's own changes are undone",
       [](TVazClientStorage& cs, std::vector<int32_t>&) {
         for (int32_t page = 1; page < kPages; page += 13) cs.ReadPage(page)->WriteInt32(0, 77);
         cs.Undo();
       }},
      {"the session's own changes are written",
       [](TVazClientStorage& cs, std::vector<int32_t>& want) {
         for (int32_t page = 2; page < kPages; page += 11) {
           cs.ReadPage(page)->WriteInt32(0, page * 3);
           want[static_cast<size_t>(page)] = page * 3;
         }
         cs.Flush();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cs = MakeUncachedFile(u"scattered", 40);
    const TVazStorage& st = *pm_.Storage(cs->StorageHdl());
    std::vector<int32_t> want(kPages);
    for (int32_t page = 0; page < kPages; ++page) want[static_cast<size_t>(page)] = page;
    auto site = cs->CreatePageSite();
    std::vector<int32_t> found;
    for (int32_t round = 0; round < 3; ++round) {
      found.push_back(0);
      for (int32_t k = 0; k < kPages; ++k) {
        // An order unrelated to the file's, as an index walk's.
        const int32_t page = k * 97 % kPages;
        if (st.FindTile(page) != nullptr) ++found.back();
        site->LoadPage(page);
        ASSERT_EQ(site->ReadInt32(0), want[static_cast<size_t>(page)]) << round << " " << page;
        ASSERT_NE(st.FindTile(page), nullptr) << round << " " << page;
        ASSERT_LE(pm_.CacheSize(), pm_.CacheLimit()) << round << " " << page;
      }
      if (round == 0) c.change(*cs, want);
    }
    EXPECT_GT(found[2], 0);
    site.reset();
    cs->Close();
    pm_.RegisterClient(1, 40960 - 40 * 8);
  }
}

TEST_F(ClientStorage, EncryptedPagesSurviveAReopenInAnotherProcess) {
  constexpr int32_t kPages = 3000;
  constexpr int32_t kPageSize = 1024;
  TvwCryptor key;
  key.SetEncryptionMethod(emRijndael);
  key.SetKey(u"Titkos kulcs");
  ASSERT_TRUE(key.Initialize());
  {
    TVazPageManager pm;
    pm.RegisterClient(1, 1024);  // 1 MB
    TVazClientStorage cs(&pm, &fs_, 1, &key);
    cs.SetName(u"enc.vazi");
    cs.SetPageSize(kPageSize);
    cs.NewStorage();
    auto site = cs.CreatePageSite();
    for (int32_t p = 0; p < kPages; ++p) {
      site->InitPage(p);
      const Bytes plain = PagePattern(p, kPageSize);
      site->CopyFrom(plain.data(), 0, 0, kPageSize);
    }
    cs.Flush();
    site.reset();
    cs.Close();
  }

  const std::string raw = ReadFile(dir_.File("enc.vazi"));
  ASSERT_EQ(raw.size(), static_cast<size_t>(kPages) * kPageSize);
  // No 16-byte run of the plain text stands anywhere in the file.
  using Run = std::pair<uint64_t, uint64_t>;
  auto run_at = [](const char* p) {
    Run r;
    std::memcpy(&r.first, p, 8);
    std::memcpy(&r.second, p + 8, 8);
    return r;
  };
  std::vector<Run> runs;
  runs.reserve(raw.size());
  for (size_t i = 0; i + 16 <= raw.size(); ++i) runs.push_back(run_at(raw.data() + i));
  std::sort(runs.begin(), runs.end());
  size_t found = 0;
  for (int32_t p = 0; p < kPages; ++p) {
    const Bytes plain = PagePattern(p, kPageSize);
    for (size_t i = 0; i + 16 <= plain.size(); ++i) {
      found += std::binary_search(runs.begin(), runs.end(), run_at(reinterpret_cast<const char*>(plain.data()) + i));
    }
  }
  EXPECT_EQ(found, 0u);

  testsupport::ChildProcess child([this](testsupport::ChildChannel&) {
    TvwCryptor same;
    same.SetEncryptionMethod(emRijndael);
    same.SetKey(u"Titkos kulcs");
    if (!same.Initialize()) return 2;
    TVazPageManager pm;
    pm.RegisterClient(1, 1024);
    TVazClientStorage cs(&pm, &fs_, 1, &same);
    cs.SetName(u"enc.vazi");
    cs.SetPageSize(kPageSize);
    cs.Open(true, false);
    if (cs.PageCount() != kPages) return 3;
    auto site = cs.CreatePageSite();
    Bytes back(kPageSize);
    for (int32_t p = 0; p < kPages; ++p) {
      site->LoadPage(p);
      site->CopyTo(0, back.data(), 0, kPageSize);
      if (back != PagePattern(p, kPageSize)) return 4;
    }
    // While it is open, another key is refused.
    TvwCryptor other;
    other.SetEncryptionMethod(emRijndael);
    other.SetKey(u"Masik kulcs");
    other.Initialize();
    TVazClientStorage wrong(&pm, &fs_, 2, &other);
    wrong.SetName(u"enc.vazi");
    try {
      wrong.Open(true, false);
      return 5;
    } catch (const EVazPMStorageAccessDenied& e) {
      if (e.Message() != "Wrong encryption") return 6;
    }
    return wrong.IsOpen() ? 7 : 0;
  });
  EXPECT_EQ(child.Join(), 0);
}

}  // namespace
}  // namespace vaz
