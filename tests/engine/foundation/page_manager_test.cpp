#include "engine/foundation/page_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/os_file_system.h"
#include "engine/foundation/rotating_log.h"
#include "engine/foundation/utf_text.h"
#include "tests/engine/foundation/message_of.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using Fault = testsupport::FaultFileSystem;
using testing_support::MessageOf;

// Writes `size` bytes of `value` into a new file.
void WriteFile(const std::string& path, size_t size, char value) {
  testsupport::WriteFileText(path, std::string(size, value));
}

class PageManager : public ::testing::Test {
 protected:
  PageManager() { fs_.SetBaseDirectory(Utf8ToUtf16(dir_.path())); }

  testsupport::TempDir dir_;
  TvwOSFileSystem fs_;
  TVazPageManager pm_;
};

TEST_F(PageManager, HashBucketsFollowTheFileLength) {
  const int32_t created = pm_.CreateStorage(&fs_, u"new.vazi", nullptr);
  EXPECT_EQ(pm_.Storage(created)->BucketCount(), 64);
  EXPECT_EQ(pm_.Storage(created)->TileCount(), 0);

  // A sparse file of 20,000 tiles.
  WriteFile(dir_.File("big.vazi"), 0, 0);
  ASSERT_EQ(truncate(dir_.File("big.vazi").c_str(), 20000LL * 8192), 0);
  const int32_t opened = pm_.OpenStorage(&fs_, u"big.vazi", nullptr, false, false);
  EXPECT_EQ(pm_.Storage(opened)->BucketCount(), 2000);
  EXPECT_EQ(pm_.Storage(opened)->TileCount(), 20000);
  pm_.ReleaseStorage(opened);
  pm_.ReleaseStorage(created);
}

TEST_F(PageManager, HashBucketsGrowWithTheCachedTilesOfAFileThatGrew) {
  // Opened short (64 buckets), then 600 tiles read into the cache: each is
  // still found, and the buckets grew with them.
  WriteFile(dir_.File("t"), 1, 't');
  pm_.RegisterClient(1, 40960);
  const int32_t h = pm_.OpenStorage(&fs_, u"t", nullptr, false, false);
  TVazStorage* st = pm_.Storage(h);
  ASSERT_EQ(st->BucketCount(), 64);
  std::vector<TVazStoragePage*> tiles;
  for (int32_t tile = 0; tile < 600; ++tile) tiles.push_back(pm_.ReadStorageTile(1, h, tile, 1));
  EXPECT_GE(st->BucketCount(), 256);
  for (int32_t tile = 0; tile < 600; ++tile) {
    ASSERT_EQ(st->FindTile(tile), tiles[static_cast<size_t>(tile)]) << tile;
    EXPECT_EQ(st->FindTile(tile)->TileNo(), tile);
  }
  EXPECT_EQ(st->FindTile(600), nullptr);
  pm_.ReleaseStorage(h);
  pm_.UnregisterClient(1, 40960);
}

TEST_F(PageManager, TilesOfARegularStrideSpreadOverTheBuckets) {
  // 2,000 buckets for a file of 20,000 tiles. Tiles a fixed distance apart
  // (pages of several tiles; a stride that shares a factor
  // with the bucket count) must not crowd into a few buckets: a look-up
  // that misses walks its whole chain.
  WriteFile(dir_.File("big.vazi"), 0, 0);
  ASSERT_EQ(truncate(dir_.File("big.vazi").c_str(), 20000LL * 8192), 0);
  pm_.RegisterClient(1, 40 << 20);
  for (const int32_t stride : {6, 200, 1000}) {
    const int32_t h = pm_.OpenStorage(&fs_, u"big.vazi", nullptr, false, false);
    TVazStorage* st = pm_.Storage(h);
    ASSERT_EQ(st->BucketCount(), 2000);
    std::vector<TVazStoragePage*> tiles;
    for (int32_t tile = 0; tile < 20000; tile += stride) tiles.push_back(pm_.ReadStorageTile(1, h, tile, 1));
    EXPECT_LE(st->LongestChain(), 4) << stride;
    for (size_t i = 0; i < tiles.size(); ++i) ASSERT_EQ(st->FindTile(static_cast<int32_t>(i) * stride), tiles[i]);
    EXPECT_EQ(st->FindTile(1), nullptr);
    pm_.ReleaseStorage(h);
  }
  pm_.UnregisterClient(1, 40 << 20);
}

TEST_F(PageManager, OneStoragePerFileAndItsOpeningRules) {
  WriteFile(dir_.File("data.vazt"), 8192, 'a');
  TvwCryptor key_a, key_b;
  key_a.SetEncryptionMethod(emRijndael);
  key_a.SetKey(u"alma");
  key_b.SetEncryptionMethod(emRijndael);
  key_b.SetKey(u"korte");
  ASSERT_TRUE(key_a.Initialize());

  const int32_t h = pm_.OpenStorage(&fs_, u"data.vazt", &key_a, false, false);
  // Names are equal under the engine collation; the read-only flag of a
  // second opening is accepted and the first one stays.
  EXPECT_EQ(pm_.OpenStorage(&fs_, u"DATA.vazt", &key_a, false, true), h);
  EXPECT_EQ(pm_.Storage(h)->RefCounter(), 2);
  EXPECT_FALSE(pm_.Storage(h)->ReadOnly());

  EXPECT_EQ(MessageOf<EVazPMStorageAccessDenied>([&] { pm_.OpenStorage(&fs_, u"data.vazt", &key_a, true, false); }),
            "Cannot open storage \"data.vazt\": May not be opened twice if one is exclusive");
  EXPECT_EQ(MessageOf<EVazPMStorageAccessDenied>([&] { pm_.OpenStorage(&fs_, u"data.vazt", &key_b, false, false); }),
            "Wrong encryption");
  EXPECT_EQ(MessageOf<EVazPMStorageAccessDenied>([&] { pm_.OpenStorage(&fs_, u"data.vazt", nullptr, false, false); }),
            "Wrong encryption");
  // A cryptor that has not been initialised is judged by its method and key.
  TvwCryptor same_key;
  same_key.SetEncryptionMethod(emRijndael);
  same_key.SetKey(u"alma");
  EXPECT_EQ(pm_.OpenStorage(&fs_, u"data.vazt", &same_key, false, false), h);
  EXPECT_EQ(pm_.Storage(h)->RefCounter(), 3);
  for (int i = 0; i < 3; ++i) pm_.ReleaseStorage(h);
  EXPECT_EQ(pm_.Storage(h), nullptr);

  // An exclusive storage refuses every further opening; an unencrypted one
  // refuses a cryptor.
  const int32_t x = pm_.OpenStorage(&fs_, u"data.vazt", nullptr, true, false);
  EXPECT_EQ(MessageOf<EVazPMStorageAccessDenied>([&] { pm_.OpenStorage(&fs_, u"data.vazt", nullptr, false, false); }),
            "Cannot open storage \"data.vazt\": May not be opened twice if one is exclusive");
  pm_.ReleaseStorage(x);
  const int32_t plain = pm_.OpenStorage(&fs_, u"data.vazt", nullptr, false, false);
  EXPECT_EQ(MessageOf<EVazPMStorageAccessDenied>([&] { pm_.OpenStorage(&fs_, u"data.vazt", &key_a, false, false); }),
            "Wrong encryption");
  pm_.ReleaseStorage(plain);
}

TEST_F(PageManager, OpenAndCreateFailuresLeaveNoStorage) {
  const int32_t slots = pm_.StorageSlotCount();
  EXPECT_EQ(MessageOf<EVazPMStorageNotFound>([&] { pm_.OpenStorage(&fs_, u"missing.vazt", nullptr, false, false); }),
            "Storage \"missing.vazt\" not found");
  EXPECT_EQ(pm_.StorageSlotCount(), slots);

  // The file is held without sharing by another handle.
  WriteFile(dir_.File("held.vazt"), 10, 'x');
  const TvwFileHandle other = fs_.OpenFile(u"held.vazt", 0x12);
  ASSERT_GE(other, 0);
  const std::string denied =
      MessageOf<EVazPMStorageAccessDenied>([&] { pm_.OpenStorage(&fs_, u"held.vazt", nullptr, false, false); });
  EXPECT_EQ(denied, "Cannot open storage \"held.vazt\": " + Utf16ToUtf8(fs_.GetErrorMessage(32)));
  fs_.CloseFile(other);
  EXPECT_EQ(pm_.StorageSlotCount(), slots);

  Fault faulty(fs_);
  faulty.Fail(Fault::Op::kCreate, 5);
  EXPECT_EQ(MessageOf<EVazPageManager>([&] { pm_.CreateStorage(&faulty, u"new.vazt", nullptr); }),
            "Cannot create storage new.vazt: Error 5");
  EXPECT_EQ(pm_.StorageSlotCount(), slots);
}

TEST_F(PageManager, CreationReusesTheHighestFreeSlotOpeningAppends) {
  const int32_t a = pm_.CreateStorage(&fs_, u"a", nullptr);
  const int32_t b = pm_.CreateStorage(&fs_, u"b", nullptr);
  const int32_t c = pm_.CreateStorage(&fs_, u"c", nullptr);
  EXPECT_EQ((std::vector<int32_t>{a, b, c}), (std::vector<int32_t>{1, 2, 3}));
  pm_.ReleaseStorage(a);
  pm_.ReleaseStorage(b);
  EXPECT_EQ(pm_.CreateStorage(&fs_, u"d", nullptr), 2);
  WriteFile(dir_.File("e"), 1, 'e');
  EXPECT_EQ(pm_.OpenStorage(&fs_, u"e", nullptr, false, false), 4);
  EXPECT_EQ(pm_.StorageSlotCount(), 4);
}

// A storage made and one opened again, both released, as every statement
// with a temporary table does: the list of slots keeps its length.
TEST_F(PageManager, StoragesReleasedInTurnLeaveTheSlotCount) {
  const int32_t kept = pm_.CreateStorage(&fs_, u"kept", nullptr);
  WriteFile(dir_.File("opened"), 1, 'o');
  const int32_t slots = pm_.StorageSlotCount();
  for (int round = 0; round < 20; ++round) {
    const int32_t made = pm_.CreateStorage(&fs_, u"made", nullptr);
    const int32_t opened = pm_.OpenStorage(&fs_, u"opened", nullptr, false, false);
    EXPECT_NE(made, opened);
    pm_.ReleaseStorage(round % 2 == 0 ? made : opened);
    pm_.ReleaseStorage(round % 2 == 0 ? opened : made);
    EXPECT_EQ(pm_.StorageSlotCount(), slots) << "round " << round;
  }
  EXPECT_NE(pm_.Storage(kept), nullptr);
  pm_.ReleaseStorage(kept);
  EXPECT_EQ(pm_.StorageSlotCount(), 0);
}

// Counts how often the registry closes and frees it.
class TrackedFileSystem : public TvwOSFileSystem {
 public:
  TrackedFileSystem(int* closed, int* freed) : closed_(closed), freed_(freed) {}
  ~TrackedFileSystem() override { ++*freed_; }
  void Close() override { ++*closed_; }

 private:
  int* closed_;
  int* freed_;
};

TEST_F(PageManager, FileSystemsAreSharedByReference) {
  int closed = 0, freed = 0;
  auto owned = std::make_unique<TrackedFileSystem>(&closed, &freed);
  TvwFileSystem* registered = owned.get();
  ASSERT_TRUE(pm_.AddFileSystem(u"/data/Arak", std::move(owned)));
  EXPECT_EQ(pm_.GetFileSystem(u"/data/Arak"), registered);
  EXPECT_EQ(pm_.GetFileSystem(u"/DATA/arak"), registered);  // engine collation
  EXPECT_EQ(pm_.GetFileSystem(u"/data/other"), nullptr);

  // A refused registration frees the newcomer and takes no reference.
  int closed2 = 0, freed2 = 0;
  EXPECT_FALSE(pm_.AddFileSystem(u"/data/arak", std::make_unique<TrackedFileSystem>(&closed2, &freed2)));
  EXPECT_EQ(freed2, 1);

  pm_.ReleaseFileSystem(registered);
  EXPECT_EQ(freed, 0);
  pm_.ReleaseFileSystem(registered);  // the two references of GetFileSystem
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(pm_.FileSystemCount(), 0);

  TvwOSFileSystem stranger;
  stranger.SetBaseDirectory(u"/nowhere");
  EXPECT_EQ(MessageOf<EVazPageManager>([&] { pm_.ReleaseFileSystem(&stranger); }),
            "Releasing file system: File system \"/nowhere\" not fond");
}

TEST_F(PageManager, CacheLimitFollowsTheClientsInSixtyFourBits) {
  pm_.RegisterClient(1, 40960);
  EXPECT_EQ(pm_.CacheLimit(), 40960LL * 1024);
  // A hundred sessions: beyond what 32 bits hold.
  for (int i = 2; i <= 100; ++i) pm_.RegisterClient(i, 40960);
  EXPECT_EQ(pm_.CacheLimit(), 100LL * 40960 * 1024);

  // Far below the limit nothing is trimmed: released tiles wait in a pool.
  WriteFile(dir_.File("t"), 3 * 8192, 't');
  const int32_t h = pm_.OpenStorage(&fs_, u"t", nullptr, false, false);
  for (int32_t tile = 0; tile < 3; ++tile) pm_.ReadStorageTile(1, h, tile, 1);
  pm_.ReleaseStorage(h);
  EXPECT_EQ(pm_.PoolCount(1), 3);
  EXPECT_EQ(pm_.CacheSize(), 3 * 8192);

  for (int i = 1; i <= 100; ++i) pm_.UnregisterClient(i, 40960);
  EXPECT_EQ(pm_.CacheLimit(), 0);
  EXPECT_EQ(pm_.PoolCount(1), 0);  // the lowered limit trimmed the pool
  pm_.RegisterClient(1, 10);
  pm_.UnregisterClient(1, 20);
  EXPECT_EQ(pm_.CacheLimit(), 0);
}

TEST_F(PageManager, TrimmingHalvesTheFullestPool) {
  WriteFile(dir_.File("t"), 5 * 8192, 't');
  pm_.RegisterClient(1, 1024);
  const int32_t h = pm_.OpenStorage(&fs_, u"t", nullptr, false, false);
  for (int32_t tile = 0; tile < 5; ++tile) pm_.ReadStorageTile(1, h, tile, 1);
  pm_.ReleaseStorage(h);
  ASSERT_EQ(pm_.PoolCount(1), 5);
  // 40960 bytes against a limit of 32768: one trim (to 16384, below 70 %).
  pm_.UnregisterClient(1, 1024 - 32);
  EXPECT_EQ(pm_.PoolCount(1), 2);
  EXPECT_EQ(pm_.CacheSize(), 2 * 8192);
}

// Pools of two sizes, taken from and given back to several times, are
// trimmed as pools filled once: the fullest halved until the cache is
// below seven tenths of the limit, the tiles in use left alone.
TEST_F(PageManager, PoolsTakenFromAndRefilledAreTrimmedAlike) {
  // Tiles far apart, so that no read continues a walk and reads ahead.
  const auto read = [&](int32_t h, std::initializer_list<int32_t> tiles, int32_t count = 1) {
    for (int32_t tile : tiles) pm_.ReadStorageTile(1, h, tile, count);
  };
  WriteFile(dir_.File("t"), 16 * 8192, 't');
  WriteFile(dir_.File("u"), 12 * 8192, 'u');
  pm_.RegisterClient(1, 1024);
  int32_t t = pm_.OpenStorage(&fs_, u"t", nullptr, false, false);
  const int32_t u = pm_.OpenStorage(&fs_, u"u", nullptr, false, false);
  read(t, {0, 8, 3, 12, 6, 15});
  read(u, {0, 10, 4}, 2);  // 16384 bytes each
  pm_.ReleaseStorage(t);
  pm_.ReleaseStorage(u);
  ASSERT_EQ(pm_.PoolCount(1), 6);
  ASSERT_EQ(pm_.PoolCount(2), 3);
  t = pm_.OpenStorage(&fs_, u"t", nullptr, false, false);
  read(t, {1, 10, 4, 13});
  ASSERT_EQ(pm_.PoolCount(1), 2);
  pm_.ReleaseStorage(t);
  ASSERT_EQ(pm_.PoolCount(1), 6);
  t = pm_.OpenStorage(&fs_, u"t", nullptr, false, false);
  const TVazStoragePage* kept[2] = {pm_.ReadStorageTile(1, t, 7, 1), pm_.ReadStorageTile(1, t, 14, 1)};
  ASSERT_EQ(pm_.PoolCount(1), 4);
  ASSERT_EQ(pm_.CacheSize(), 6 * 8192 + 3 * 16384);

  // A limit of 65536 bytes: trimmed to 45875 at most, the fullest pool
  // first (four small, then three large, then two small ones).
  pm_.UnregisterClient(1, 1024 - 64);
  EXPECT_EQ(pm_.PoolCount(1), 1);
  EXPECT_EQ(pm_.PoolCount(2), 1);
  EXPECT_EQ(pm_.CacheSize(), 3 * 8192 + 16384);
  TVazStorage* st = pm_.Storage(t);
  EXPECT_EQ(st->FindTile(7), kept[0]);
  EXPECT_EQ(st->FindTile(14), kept[1]);
  EXPECT_EQ(kept[1]->Memory()[8191], 't');

  // Taken from again down to nothing and refilled, the pools trim alike.
  pm_.RegisterClient(1, 1024 - 64);
  read(t, {2, 9, 5, 11, 0, 15});
  EXPECT_EQ(pm_.PoolCount(1), 0);
  pm_.ReleaseStorage(t);
  ASSERT_EQ(pm_.PoolCount(1), 8);
  // 32768: 22937 at most; eight small, four, two, then the last small
  // one (the first of two equally full pools).
  pm_.UnregisterClient(1, 1024 - 32);
  EXPECT_EQ(pm_.PoolCount(1), 0);
  EXPECT_EQ(pm_.PoolCount(2), 1);
  EXPECT_EQ(pm_.CacheSize(), 16384);
}

TEST_F(PageManager, WithoutLimitTilesAreStillObtainedAndTheOverrunIsLogged) {
  TvwLog log;
  log.SetFilePath(Utf8ToUtf16(dir_.File("log/pm.txt")));
  log.SetSeverityThreshold(2);
  pm_.SetLog(&log);
  WriteFile(dir_.File("t"), 2 * 8192, 't');
  const int32_t h = pm_.OpenStorage(&fs_, u"t", nullptr, false, false);
  TVazStoragePage* tile = pm_.ReadStorageTile(1, h, 1, 1);
  EXPECT_EQ(tile->Memory()[0], 't');
  pm_.ReleaseStorage(h);
  pm_.SetLog(nullptr);
  log.SetSeverityThreshold(-1);
  const std::string text = testsupport::ReadFileText(dir_.File("log/pm0001.txt"));
  EXPECT_NE(text.find("Storage \"t\" opened."), std::string::npos) << text;
  EXPECT_NE(text.find("Cache size is over limit (0) but cannot be reduced"), std::string::npos) << text;
}

TEST_F(PageManager, RecountReturnsCleanUnboundTilesOnly) {
  WriteFile(dir_.File("t"), 3 * 8192, 't');
  pm_.RegisterClient(1, 1024);
  const int32_t h = pm_.OpenStorage(&fs_, u"t", nullptr, false, false);
  TVazStorage* st = pm_.Storage(h);
  pm_.ReadStorageTile(1, h, 0, 1);
  pm_.ReadStorageTile(1, h, 1, 1);
  pm_.ReadStorageTile(1, h, 2, 1);
  pm_.Recount();
  EXPECT_EQ(pm_.PoolCount(1), 3);
  EXPECT_EQ(st->FindTile(0), nullptr);
  EXPECT_EQ(pm_.CacheSize(), 3 * 8192);
  pm_.ReleaseStorage(h);
}

// A file larger than the cache: the tile read again and again stays cached
// while the others come and go, and the cache keeps to its limit.
TEST_F(PageManager, MakingRoomKeepsTheTilesUsedLately) {
  constexpr int32_t kTiles = 60;
  WriteFile(dir_.File("big"), kTiles * 8192, 't');
  pm_.RegisterClient(1, 80);  // ten tiles
  const int32_t h = pm_.OpenStorage(&fs_, u"big", nullptr, false, false);
  ASSERT_EQ(pm_.ReadStorageTile(1, h, 0, 1)->Memory()[0], 't');
  // What the file holds now is seen only by a tile read again.
  WriteFile(dir_.File("big"), kTiles * 8192, 'x');
  for (int32_t round = 0; round < 3; ++round) {
    for (int32_t tile = 1; tile < kTiles; ++tile) {
      EXPECT_EQ(pm_.ReadStorageTile(1, h, 0, 1)->Memory()[0], 't') << round << " " << tile;
      pm_.ReadStorageTile(1, h, tile, 1);
      EXPECT_LE(pm_.CacheSize(), 80 * 1024 + 8192);
    }
  }
  EXPECT_NE(pm_.Storage(h)->FindTile(0), nullptr);
  EXPECT_EQ(pm_.Storage(h)->FindTile(1), nullptr);  // used once, long ago
  EXPECT_EQ(pm_.ReadStorageTile(1, h, 1, 1)->Memory()[0], 'x');
  pm_.ReleaseStorage(h);
}

// A cache that is full gives the tile used longest ago for the one read
// now, so it stays full of the tiles used last: reading them again reads
// nothing from the file.
TEST_F(PageManager, AFullCacheKeepsTheTilesUsedLast) {
  constexpr int32_t kTiles = 60;
  WriteFile(dir_.File("big"), kTiles * 8192, 't');
  pm_.RegisterClient(1, 80);  // ten tiles
  const int32_t h = pm_.OpenStorage(&fs_, u"big", nullptr, false, false);
  for (int32_t tile = 0; tile < kTiles; ++tile) {
    pm_.ReadStorageTile(1, h, tile, 1);
    ASSERT_LE(pm_.CacheSize(), pm_.CacheLimit()) << tile;
  }
  WriteFile(dir_.File("big"), kTiles * 8192, 'x');
  for (int32_t tile = kTiles - 10; tile < kTiles; ++tile) {
    ASSERT_NE(pm_.Storage(h)->FindTile(tile), nullptr) << tile;
    EXPECT_EQ(pm_.ReadStorageTile(1, h, tile, 1)->Memory()[0], 't') << tile;
  }
  EXPECT_EQ(pm_.Storage(h)->FindTile(kTiles - 11), nullptr);
  pm_.ReleaseStorage(h);
}

// Rounds of scattered reads over a file three times the cache (a walk in
// another order than the file's): were every tile read to push out the one
// used longest ago, each round would replace the whole cache before coming
// back to any tile and find none. A tile read off a walk into a full cache
// enters as the one used longest ago instead (every 32nd at the head), so
// most of the cache stays and serves the rounds that follow, a tile found
// again moves to the head, and the cache keeps to its limit.
TEST_F(PageManager, ScatteredReadsOfAFileLargerThanTheCacheKeepFindingTiles) {
  constexpr int32_t kTiles = 30;
  WriteFile(dir_.File("big"), kTiles * 8192, 's');
  pm_.RegisterClient(1, 80);  // ten tiles
  const int32_t h = pm_.OpenStorage(&fs_, u"big", nullptr, false, false);
  TVazStorage* st = pm_.Storage(h);
  int32_t found = 0;
  int32_t reads = 0;
  for (int32_t round = 0; round < 6; ++round) {
    for (int32_t k = 0; k < kTiles; ++k) {
      const int32_t tile = k * 7 % kTiles;  // never within four tiles after the last
      if (round > 0) {
        ++reads;
        if (st->FindTile(tile) != nullptr) ++found;
      }
      ASSERT_EQ(pm_.ReadStorageTile(1, h, tile, 1)->Memory()[0], 's');
      ASSERT_LE(pm_.CacheSize(), pm_.CacheLimit()) << round << " " << tile;
    }
  }
  // About the share of the file the cache holds (a third).
  EXPECT_GE(found, reads / 4);
  // A tile found again is the one used last: nine scattered reads later it
  // is still there.
  pm_.ReadStorageTile(1, h, 0, 1);
  ASSERT_NE(st->FindTile(0), nullptr);
  pm_.ReadStorageTile(1, h, 0, 1);
  int32_t other = 0;
  for (int32_t tile = 3; other < 9; tile = (tile + 7) % kTiles) {
    if (tile == 0) continue;
    pm_.ReadStorageTile(1, h, tile, 1);
    ++other;
  }
  EXPECT_NE(st->FindTile(0), nullptr);
  pm_.ReleaseStorage(h);
}

// A file kept in preference (an index) keeps its tiles through one round
// of another file's tiles passing a full cache: its tile at the end of the
// use list goes to the head once instead of leaving, and leaves when it
// comes to the end a second time unused. A tile used meanwhile is spared
// again; the other file's tiles leave in the order they were used.
TEST_F(PageManager, TilesOfAPreferredFileAreSparedOnceUntilUsedAgain) {
  WriteFile(dir_.File("index"), 4 * 8192, 'i');
  WriteFile(dir_.File("table"), 60 * 8192, 't');
  pm_.RegisterClient(1, 80);  // ten tiles
  const int32_t index = pm_.OpenStorage(&fs_, u"index", nullptr, false, false);
  int32_t table = pm_.OpenStorage(&fs_, u"table", nullptr, false, false);
  pm_.Storage(index)->SetPreferred(true);
  struct Case {
    bool used_between;  // the index tile is read again after the first round
    bool cached_after_two_rounds;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.used_between);
    pm_.ReadStorageTile(1, index, 1, 1);
    int32_t next = 0;
    const auto round = [&] {
      for (int32_t i = 0; i < 10; ++i) pm_.ReadStorageTile(1, table, (next++) % 60, 1);
    };
    round();
    EXPECT_NE(pm_.Storage(index)->FindTile(1), nullptr);
    // Ten table tiles were read into a cache of ten, one index tile held on:
    // the table tile read first has left.
    EXPECT_EQ(pm_.Storage(table)->FindTile(0), nullptr);
    EXPECT_NE(pm_.Storage(table)->FindTile(9), nullptr);
    if (c.used_between) pm_.ReadStorageTile(1, index, 1, 1);
    round();
    EXPECT_EQ(pm_.Storage(index)->FindTile(1) != nullptr, c.cached_after_two_rounds);
    EXPECT_LE(pm_.CacheSize(), pm_.CacheLimit());
    // The table's tiles start over for the next case.
    pm_.ReleaseStorage(table);
    table = pm_.OpenStorage(&fs_, u"table", nullptr, false, false);
  }
  pm_.ReleaseStorage(table);
  pm_.ReleaseStorage(index);
}

// Tiles found again and again stay cached while a walk along another file
// passes through a full cache, whether a find moves them to the head of
// the use list or leaves them near it; a tile found again after it entered
// at the end (read off a walk into a full cache) goes to the head and
// stays too. The walk's own tiles leave in their turn.
TEST_F(PageManager, TilesFoundAgainStayWhileAWalkPassesTheCache) {
  constexpr int32_t kHot = 8;
  constexpr int32_t kWalked = 400;
  WriteFile(dir_.File("hot"), kHot * 8192, 'h');
  WriteFile(dir_.File("big"), kWalked * 8192, 'b');
  WriteFile(dir_.File("scattered"), 200 * 8192, 's');
  pm_.RegisterClient(1, 512);  // 64 tiles
  const int32_t hot = pm_.OpenStorage(&fs_, u"hot", nullptr, false, false);
  const int32_t big = pm_.OpenStorage(&fs_, u"big", nullptr, false, false);
  const int32_t scattered = pm_.OpenStorage(&fs_, u"scattered", nullptr, false, false);
  for (int32_t tile = 0; tile < kHot; ++tile) pm_.ReadStorageTile(1, hot, tile, 1);
  int32_t late = -1;  // a scattered tile that entered at the end
  for (int32_t tile = 0; tile < kWalked; ++tile) {
    pm_.ReadStorageTile(1, big, tile, 1);
    ASSERT_LE(pm_.CacheSize(), pm_.CacheLimit()) << tile;
    if (tile % 4 != 3) continue;
    for (int32_t h = 0; h < kHot; ++h) {
      ASSERT_NE(pm_.Storage(hot)->FindTile(h), nullptr) << tile << " " << h;
      ASSERT_EQ(pm_.ReadStorageTile(1, hot, h, 1)->Memory()[0], 'h');
    }
    if (tile == 203) {
      // Scattered reads into the full cache: the last one enters at the
      // end of the use list, and is found again at once.
      for (int32_t k = 0; k < 31; ++k) pm_.ReadStorageTile(1, scattered, k * 7 % 200, 1);
      late = 30 * 7 % 200;
      ASSERT_NE(pm_.Storage(scattered)->FindTile(late), nullptr);
      pm_.ReadStorageTile(1, scattered, late, 1);
    }
    if (late >= 0 && tile < 203 + 4 * 2) {
      ASSERT_NE(pm_.Storage(scattered)->FindTile(late), nullptr) << tile;
    }
  }
  EXPECT_EQ(pm_.Storage(big)->FindTile(0), nullptr);
  EXPECT_NE(pm_.Storage(big)->FindTile(kWalked - 1), nullptr);
  pm_.ReleaseStorage(scattered);
  pm_.ReleaseStorage(big);
  pm_.ReleaseStorage(hot);
}

// A read of a tile shortly after the one read last from the file continues
// a walk along it; from its second step on, the tiles that follow come in
// with it, each with its own bytes, up to an eighth of the cache (and
// fifteen), never past the end and never over a tile cached already. A
// read elsewhere, or a single read a few tiles after a scattered one,
// reads that tile alone.
TEST_F(PageManager, AWalkAlongTheFileReadsAhead) {
  constexpr int32_t kTiles = 40;
  std::string bytes;
  for (int32_t tile = 0; tile < kTiles; ++tile) bytes.append(8192, static_cast<char>('a' + tile % 26));
  testsupport::WriteFileText(dir_.File("walk"), bytes);
  pm_.RegisterClient(1, 1024);  // 128 tiles
  const int32_t h = pm_.OpenStorage(&fs_, u"walk", nullptr, false, false);
  TVazStorage* st = pm_.Storage(h);
  const auto cached = [&st](int32_t tile) { return st->FindTile(tile) != nullptr; };
  TVazStoragePage* kept = pm_.ReadStorageTile(1, h, 20, 1);
  pm_.ReadStorageTile(1, h, 5, 1);
  EXPECT_FALSE(cached(6));
  // Scattered reads, now and then a few tiles after the one before.
  for (const int32_t tile : {9, 3, 7, 1, 10, 11}) {
    pm_.ReadStorageTile(1, h, tile, 1);
    EXPECT_FALSE(cached(tile + 1)) << tile;
  }
  pm_.ReadStorageTile(1, h, 12, 1);
  for (int32_t tile = 13; tile < 20; ++tile) {
    ASSERT_TRUE(cached(tile)) << tile;
    EXPECT_EQ(st->FindTile(tile)->Memory()[8191], 'a' + tile % 26) << tile;
  }
  EXPECT_EQ(st->FindTile(20), kept);
  EXPECT_FALSE(cached(21));
  // The walk goes on past the tile cached before it: fifteen tiles after
  // the one just read, then up to the end of the file.
  pm_.ReadStorageTile(1, h, 21, 1);
  for (int32_t tile = 22; tile < 37; ++tile) EXPECT_EQ(st->FindTile(tile)->Memory()[0], 'a' + tile % 26) << tile;
  EXPECT_FALSE(cached(37));
  pm_.ReadStorageTile(1, h, 37, 1);
  EXPECT_TRUE(cached(39));
  EXPECT_EQ(st->TileCount(), kTiles);
  pm_.ReleaseStorage(h);

  // A cache of ten tiles reads one ahead at most.
  pm_.UnregisterClient(1, 1024 - 80);
  const int32_t small = pm_.OpenStorage(&fs_, u"walk", nullptr, false, false);
  st = pm_.Storage(small);
  pm_.ReadStorageTile(1, small, 0, 1);
  pm_.ReadStorageTile(1, small, 1, 1);
  pm_.ReadStorageTile(1, small, 2, 1);
  EXPECT_TRUE(cached(3));
  EXPECT_FALSE(cached(4));
  pm_.ReleaseStorage(small);
}

// A file system that counts the calls that read pages.
class CountingFileSystem : public TvwOSFileSystem {
 public:
  int32_t FileReadPages(TvwFileHandle Handle, int64_t Pos, void* Data, int32_t Count) override {
    ++reads;
    return TvwOSFileSystem::FileReadPages(Handle, Pos, Data, Count);
  }
  int32_t FileReadScatter(TvwFileHandle Handle, int64_t Pos, const ReadPart* Parts, int32_t Count) override {
    ++reads;
    return TvwOSFileSystem::FileReadScatter(Handle, Pos, Parts, Count);
  }
  int reads = 0;
};

// From its second step on, a walk reads the tile it asks for and the
// fifteen after it in one call, each tile with its own bytes, as another
// process leaves them: changed before the walk reaches them, or cut off.
// Tiles read ahead past the file's new end go back to their pool, the tile
// the end cuts in two has its tail zero, and nothing read ahead is read
// again by the walk.
TEST_F(PageManager, AWalkReadsEachTileAndThoseAheadInOneCall) {
  constexpr int32_t kTiles = 70;
  std::string bytes;
  for (int32_t tile = 0; tile < kTiles; ++tile) bytes.append(8192, static_cast<char>('a' + tile % 26));
  testsupport::WriteFileText(dir_.File("walk"), bytes);
  CountingFileSystem fs;
  fs.SetBaseDirectory(Utf8ToUtf16(dir_.path()));
  pm_.RegisterClient(1, 1024);  // 128 tiles
  const int32_t h = pm_.OpenStorage(&fs, u"walk", nullptr, false, false);
  TVazStorage* st = pm_.Storage(h);
  const auto tile_text = [](const TVazStoragePage* tile) {
    return std::string(reinterpret_cast<const char*>(tile->Memory()), 8192);
  };
  // Two single reads, then tile 2 with 3 to 17, tile 18 with 19 to 33.
  for (int32_t tile = 0; tile < 34; ++tile)
    ASSERT_EQ(tile_text(pm_.ReadStorageTile(1, h, tile, 1)), std::string(8192, 'a' + tile % 26)) << tile;
  EXPECT_EQ(fs.reads, 4);
  EXPECT_EQ(st->Traffic().Reads, 4);
  EXPECT_EQ(st->Traffic().TilesRead, 34);
  // Another process writes tiles the walk has not read, and cuts the file
  // in the middle of tile 40, behind the cache's back.
  bytes.replace(size_t{35} * 8192, 8192, std::string(8192, '5'));
  bytes.resize(size_t{40} * 8192 + 4096);
  testsupport::WriteFileText(dir_.File("walk"), bytes);
  const int32_t pooled = pm_.PoolCount(1);
  // Tile 34 comes with 35 to 39, whole; the ten taken for 40 to 49 go back.
  ASSERT_EQ(tile_text(pm_.ReadStorageTile(1, h, 34, 1)), std::string(8192, 'a' + 34 % 26));
  EXPECT_EQ(fs.reads, 5);
  EXPECT_EQ(pm_.PoolCount(1), pooled + 10);
  EXPECT_EQ(tile_text(st->FindTile(35)), std::string(8192, '5'));
  for (int32_t tile = 36; tile < 40; ++tile) {
    ASSERT_NE(st->FindTile(tile), nullptr) << tile;
    EXPECT_EQ(tile_text(st->FindTile(tile)), std::string(8192, 'a' + tile % 26)) << tile;
  }
  for (int32_t tile = 40; tile < 50; ++tile) EXPECT_EQ(st->FindTile(tile), nullptr) << tile;
  for (int32_t tile = 35; tile < 40; ++tile) pm_.ReadStorageTile(1, h, tile, 1);
  EXPECT_EQ(fs.reads, 5);
  // The walk goes on to the tile the end cuts: its own half, then zeros,
  // and nothing past it.
  const std::string last = tile_text(pm_.ReadStorageTile(1, h, 40, 1));
  EXPECT_EQ(fs.reads, 6);
  EXPECT_EQ(last, std::string(4096, 'a' + 40 % 26) + std::string(4096, '\0'));
  // Counted as the file gave them: 34 to 40 and the half of 40, then that
  // half again.
  EXPECT_EQ(st->Traffic().Reads, 6);
  EXPECT_EQ(st->Traffic().TilesRead, 34 + 7 + 1);
  for (int32_t tile = 41; tile < kTiles; ++tile) EXPECT_EQ(st->FindTile(tile), nullptr) << tile;
  EXPECT_LE(pm_.CacheSize(), pm_.CacheLimit());
  pm_.ReleaseStorage(h);
}

// Walks over a file larger than the cache, again and again (a filter run
// over and over): had each walk pushed out the tile used longest ago, it
// would replace the whole cache and find no tile the next time round. A
// walk that comes back to tiles a walk read before lets the tiles it has
// passed leave first, so the tiles cached before it stay and serve the walks
// that follow; the tiles hold their own bytes, the cache keeps to its limit,
// and a tile of another file used meanwhile stays as well.
TEST_F(PageManager, AFileWalkedAgainAndAgainKeepsFindingPartOfIt) {
  constexpr int32_t kTiles = 48;
  std::string bytes;
  for (int32_t tile = 0; tile < kTiles; ++tile) bytes.append(8192, static_cast<char>('a' + tile % 26));
  testsupport::WriteFileText(dir_.File("walk"), bytes);
  WriteFile(dir_.File("other"), 8192, 'o');
  pm_.RegisterClient(1, 256);  // 32 tiles, four read ahead
  const int32_t h = pm_.OpenStorage(&fs_, u"walk", nullptr, false, false);
  const int32_t other = pm_.OpenStorage(&fs_, u"other", nullptr, false, false);
  TVazStorage* st = pm_.Storage(h);
  std::vector<int32_t> found;
  for (int32_t round = 0; round < 4; ++round) {
    found.push_back(0);
    for (int32_t tile = 0; tile < kTiles; ++tile) {
      if (st->FindTile(tile) != nullptr) ++found.back();
      ASSERT_EQ(pm_.ReadStorageTile(1, h, tile, 1)->Memory()[8191], 'a' + tile % 26) << round << " " << tile;
      ASSERT_LE(pm_.CacheSize(), pm_.CacheLimit()) << round << " " << tile;
      if (tile % 8 == 0) pm_.ReadStorageTile(1, other, 0, 1);
    }
  }
  // The first walk finds only what it read ahead; the walks after it find
  // part of the cache besides and read a third less from the file or
  // better (each would read as much as the first, finding nothing else).
  const int32_t first_reads = kTiles - found[0];
  EXPECT_GT(first_reads, 0);
  for (int32_t round = 2; round < 4; ++round) EXPECT_LE(kTiles - found[round], first_reads * 2 / 3) << round;
  EXPECT_NE(pm_.Storage(other)->FindTile(0), nullptr);
  pm_.ReleaseStorage(other);
  pm_.ReleaseStorage(h);
}

// Reading ahead fills recycled tiles (here holding another file's bytes)
// straight from the file: each holds its own tile. A file that ends inside
// the tiles read ahead (shorter than the cache last saw it) gives only its
// whole tiles; the others go back to their pool, and a later read of the
// last tile has its short tail zero.
TEST_F(PageManager, ReadingAheadIntoRecycledTilesKeepsWholeTilesOnly) {
  WriteFile(dir_.File("other"), 20 * 8192, 'S');
  pm_.RegisterClient(1, 1024);  // 128 tiles
  const int32_t other = pm_.OpenStorage(&fs_, u"other", nullptr, false, false);
  for (int32_t tile = 0; tile < 20; ++tile) pm_.ReadStorageTile(1, other, tile, 1);
  pm_.ReleaseStorage(other);
  ASSERT_EQ(pm_.PoolCount(1), 20);

  std::string bytes;
  for (int32_t tile = 0; tile < 11; ++tile) bytes.append(8192, static_cast<char>('a' + tile));
  testsupport::WriteFileText(dir_.File("walk"), bytes);
  const int32_t h = pm_.OpenStorage(&fs_, u"walk", nullptr, false, false);
  TVazStorage* st = pm_.Storage(h);
  ASSERT_EQ(st->TileCount(), 11);
  // The file loses its last tile and a half behind the cache's back.
  bytes.resize(9 * 8192 + 4096);
  testsupport::WriteFileText(dir_.File("walk"), bytes);
  pm_.ReadStorageTile(1, h, 0, 1);
  pm_.ReadStorageTile(1, h, 1, 1);
  pm_.ReadStorageTile(1, h, 2, 1);
  for (int32_t tile = 2; tile < 9; ++tile) {
    const TVazStoragePage* page = st->FindTile(tile);
    ASSERT_NE(page, nullptr) << tile;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page->Memory()), 8192), std::string(8192, 'a' + tile))
        << tile;
  }
  EXPECT_EQ(st->FindTile(9), nullptr);
  EXPECT_EQ(st->FindTile(10), nullptr);
  // Nine tiles cached; of the twenty recycled, the eleven others are pooled.
  EXPECT_EQ(pm_.PoolCount(1), 11);
  const TVazStoragePage* last = pm_.ReadStorageTile(1, h, 9, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(last->Memory()), 4096), std::string(4096, 'j'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(last->Memory()) + 4096, 4096), std::string(4096, '\0'));
  pm_.ReleaseStorage(h);
}

// A short read at the end of a file must not leave what a recycled tile
// held before, here the contents of another file.
TEST_F(PageManager, TheTailOfAShortReadIsZero) {
  WriteFile(dir_.File("secret"), 8192, 'S');
  WriteFile(dir_.File("short"), 100, 's');
  pm_.RegisterClient(1, 1024);
  const int32_t a = pm_.OpenStorage(&fs_, u"secret", nullptr, false, false);
  pm_.ReadStorageTile(1, a, 0, 1);
  pm_.ReleaseStorage(a);
  ASSERT_EQ(pm_.PoolCount(1), 1);

  const int32_t b = pm_.OpenStorage(&fs_, u"short", nullptr, false, false);
  TVazStoragePage* tile = pm_.ReadStorageTile(1, b, 0, 1);
  EXPECT_EQ(pm_.PoolCount(1), 0);  // the recycled object
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tile->Memory()), 100), std::string(100, 's'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tile->Memory()) + 100, 8092), std::string(8092, '\0'));
  // A new tile beyond the end starts empty as well.
  pm_.ReleaseStorage(b);
  const int32_t c = pm_.OpenStorage(&fs_, u"secret", nullptr, false, false);
  pm_.ReadStorageTile(1, c, 0, 1);
  pm_.ReleaseStorage(c);
  const int32_t d = pm_.CreateStorage(&fs_, u"fresh", nullptr);
  TVazStoragePage* fresh = pm_.NewStorageTile(1, d, 0, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fresh->Memory()), 8192), std::string(8192, '\0'));
  EXPECT_EQ(pm_.Storage(d)->TileCount(), 1);
  pm_.ReleaseStorage(d);
}

// Tile memory: a block never handed out before is zero, a block handed out
// again is not claimed to be, blocks do not overlap, and a slab whose last
// block came back goes back to the system.
TEST(TileMemory, FreshBlocksAreZeroReusedOnesAreNotAndEmptySlabsGoBack) {
  TVazTileMemory memory;
  for (const int32_t size : {8192, 100, 3 * 8192}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t*> blocks;
    // Enough blocks to need several slabs, the later ones larger.
    for (int i = 0; i < 300; ++i) {
      bool zero = false;
      uint8_t* block = memory.Take(size, zero);
      ASSERT_TRUE(zero);
      ASSERT_EQ(std::count(block, block + size, 0), size);
      std::memset(block, 0x5A, static_cast<size_t>(size));
      blocks.push_back(block);
    }
    std::vector<uint8_t*> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) ASSERT_GE(sorted[i] - sorted[i - 1], size);
    EXPECT_GE(memory.MappedBytes(), 300LL * size);

    memory.Give(blocks.back(), size);
    bool zero = true;
    uint8_t* again = memory.Take(size, zero);
    EXPECT_EQ(again, blocks.back());
    EXPECT_FALSE(zero);  // it still holds what it held

    for (uint8_t* block : blocks) memory.Give(block, size);
    EXPECT_EQ(memory.MappedBytes(), 0);
  }
}

// Within the kept bytes an empty slab stays mapped and is carved again for
// blocks of another size, which are not claimed to be zero; lowering the
// kept bytes gives it back.
TEST(TileMemory, EmptySlabsWithinTheKeptBytesServeAgainOfAnySize) {
  TVazTileMemory memory;
  memory.SetKeptBytes(int64_t{64} << 20);
  // Takes count blocks of size, each known to be zero exactly when fresh,
  // fills them and checks that they do not overlap.
  auto take = [&memory](int32_t size, int count, bool fresh) {
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < count; ++i) {
      bool zero = !fresh;
      uint8_t* block = memory.Take(size, zero);
      EXPECT_EQ(zero, fresh) << size;
      std::memset(block, 0x5A, static_cast<size_t>(size));
      blocks.push_back(block);
    }
    std::vector<uint8_t*> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) EXPECT_GE(sorted[i] - sorted[i - 1], size);
    return blocks;
  };
  const std::vector<uint8_t*> blocks = take(8192, 300, true);
  const int64_t mapped = memory.MappedBytes();
  for (uint8_t* block : blocks) memory.Give(block, 8192);
  EXPECT_EQ(memory.MappedBytes(), mapped);

  // Every slab is empty: blocks of half the size are carved from them.
  const std::vector<uint8_t*> again = take(4096, 400, false);
  EXPECT_EQ(memory.MappedBytes(), mapped);
  for (uint8_t* block : again) memory.Give(block, 4096);
  EXPECT_EQ(memory.MappedBytes(), mapped);

  memory.SetKeptBytes(0);
  EXPECT_EQ(memory.MappedBytes(), 0);
}

TEST_F(PageManager, AFailedReadRaisesAndKeepsTheTileForLater) {
  WriteFile(dir_.File("t"), 8192, 't');
  Fault faulty(fs_);
  const int32_t h = pm_.OpenStorage(&faulty, u"t", nullptr, false, false);
  faulty.Fail(Fault::Op::kRead, 30);
  EXPECT_EQ(MessageOf<EVazPageManager>([&] { pm_.ReadStorageTile(1, h, 0, 1); }),
            "Loading tile: Cannot read tile from storage");
  EXPECT_EQ(pm_.Storage(h)->FindTile(0), nullptr);
  EXPECT_EQ(pm_.PoolCount(1), 1);
  EXPECT_EQ(pm_.ReadStorageTile(1, h, 0, 1)->Memory()[0], 't');
  pm_.ReleaseStorage(h);
}

}  // namespace
}  // namespace vaz
