// Memo and blob files: chains, free lists, line breaks, reopening, and
// damaged files that must give errors rather than hang or over-allocate.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/encryption.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/memo_file.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::ReadFileText;
using testsupport::WriteFileText;

class BlockFileTest : public ::testing::Test {
 protected:
  BlockFileTest() {
    fs_.SetBaseDirectory(Utf8ToUtf16(dir_.path()));
    pm_.RegisterClient(1, 40960);
  }

  std::unique_ptr<TVazClientStorage> Storage(const std::u16string& name) {
    auto cs = std::make_unique<TVazClientStorage>(&pm_, &fs_, 1, nullptr);
    cs->SetName(name);
    return cs;
  }

  // A block file on `name`, created first when block_size is above 0
  // (a file left by an earlier step goes first: a block file is made only
  // where nothing has its name), then opened.
  template <typename File>
  std::unique_ptr<File> Make(const std::u16string& name, int16_t version, int32_t block_size) {
    auto file = std::make_unique<File>(Storage(name));
    file->SetVersion(version);
    if (block_size > 0) {
      if (fs_.FileExists(name)) fs_.DeleteFile(name);
      file->SetBlockSize(block_size);
      EXPECT_EQ(file->NewFile(), 0);
    }
    EXPECT_EQ(file->Open(false, false), 0);
    return file;
  }
  std::unique_ptr<TVazMemoFile> NewMemo(int16_t version = 6, const std::u16string& name = u"T.vazm") {
    return Make<TVazMemoFile>(name, version, kMemoBlockSize);
  }
  std::unique_ptr<TVazMemoFile> OpenMemo(int16_t version = 6) { return Make<TVazMemoFile>(u"T.vazm", version, 0); }
  std::unique_ptr<TVazBlobFile> NewBlob(int32_t block_size, int16_t version = 6) {
    return Make<TVazBlobFile>(u"T.vazb", version, block_size);
  }
  std::unique_ptr<TVazBlobFile> OpenBlob(int16_t version = 6) { return Make<TVazBlobFile>(u"T.vazb", version, 0); }

  // Overwrites an Int32 of a closed file.
  void PatchInt32(const std::string& file, int64_t pos, int32_t value) {
    std::string bytes = ReadFileText(dir_.File(file));
    ASSERT_GE(static_cast<int64_t>(bytes.size()), pos + 4);
    TvwMemory::WriteInt32(bytes.data(), static_cast<int32_t>(pos), value);
    WriteFileText(dir_.File(file), bytes);
  }

  // The blocks on the free list, walked over the block list.
  static int32_t FreeBlockCount(TVazBlockedBinaryFile& file) {
    TBlobBlockList list;
    int32_t count = 0, first_free = 0;
    EXPECT_GE(file.CreateBlockList(list, count, first_free), 0);
    int32_t free_blocks = 0;
    for (int32_t f = first_free; f >= 1 && f <= file.LastBlock() && free_blocks <= count; ++free_blocks) {
      f = list[static_cast<size_t>(f - 1)].NextBlockNo;
    }
    return free_blocks;
  }

  testsupport::TempDir dir_;
  TvwOSFileSystem fs_;
  TVazPageManager pm_;
};

TEST_F(BlockFileTest, ANewFileIsOneHeaderBlock) {
  auto memo = NewMemo();
  memo->Close();
  std::string bytes = ReadFileText(dir_.File("T.vazm"));
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(0, 12), std::string("\x01\0\0\0\0\0\0\0\x00\x01\0\0", 12));
  memo = OpenMemo();
  EXPECT_EQ(memo->NextBlock(), 1);
  EXPECT_EQ(memo->LastBlock(), 0);
  EXPECT_EQ(memo->WriteString(0, "x"), 1);
  EXPECT_EQ(memo->NextBlock(), 2);
  EXPECT_EQ(memo->LastBlock(), 1);
}

TEST_F(BlockFileTest, ARewrittenMemoReusesTheBlockFreedFirst) {
  for (int16_t version : {4, 6}) {
    SCOPED_TRACE(version);
    auto memo = NewMemo(version);
    const int32_t first = memo->WriteString(0, std::string(300, 'm'));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(memo->LastBlock(), 2);
    EXPECT_EQ(memo->WriteString(first, "tiz betu ok"), 1);
    EXPECT_EQ(memo->NextBlock(), 2);  // the second freed block heads the list
    EXPECT_EQ(memo->LastBlock(), 2);
    EXPECT_EQ(memo->WriteString(0, "z"), 2);
    EXPECT_EQ(memo->WriteString(0, "y"), 3);
    std::string text;
    EXPECT_EQ(memo->ReadString(1, text), 0);
    EXPECT_EQ(text, "tiz betu ok");
    memo.reset();
  }
}

TEST_F(BlockFileTest, MemoLineBreaksAreStoredAsOneByteAndReadAsCrLf) {
  struct Case {
    std::string written;
    std::string stored;  // the text bytes of block 1
    std::string read;
  };
  const Case cases[] = {
      {"a\r\nb", std::string("a\rb\0", 4), "a\r\nb"},
      {"a\nb\rc\n\rd", std::string("a\rb\rc\r\rd\0", 10), "a\r\nb\r\nc\r\n\r\nd"},
      {"\r\n", std::string("\r\0", 2), "\r\n"},
      {std::string("ab\0cd", 5), std::string("ab\0cd\0", 6), "ab"},
      {"ab\x1A" "cd", std::string("ab\x1A" "cd\0", 6), "ab"},
      // Breaks and ends past the first eight bytes, among other control
      // bytes and bytes of the upper half, which are kept as they are.
      {"0123456789\tabc\r\nxyz", std::string("0123456789\tabc\rxyz\0", 19), "0123456789\tabc\r\nxyz"},
      {"\xC3\xA1rv\xC3\xADzt\x01\x1F\xFFq\nr", std::string("\xC3\xA1rv\xC3\xADzt\x01\x1F\xFFq\rr\0", 15),
       "\xC3\xA1rv\xC3\xADzt\x01\x1F\xFFq\r\nr"},
      {"abcdefghijklmnopq\x1Arest", std::string("abcdefghijklmnopq\x1Arest\0", 23), "abcdefghijklmnopq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    auto memo = NewMemo();
    ASSERT_EQ(memo->WriteString(0, c.written), 1);
    std::string text;
    EXPECT_EQ(memo->ReadString(1, text), 0);
    EXPECT_EQ(text, c.read);
    EXPECT_EQ(memo->CalcMemoLength(1), static_cast<int32_t>(c.read.size()));
    memo->Flush();
    memo.reset();
    EXPECT_EQ(ReadFileText(dir_.File("T.vazm")).substr(256 + 4, c.stored.size()), c.stored);
  }
  auto memo = NewMemo();
  ASSERT_EQ(memo->WriteString(0, "a\r\nb"), 1);
  std::string text;
  EXPECT_EQ(memo->ReadMemo(1, text, -1, true), 0);
  EXPECT_EQ(text, "a b");
  EXPECT_EQ(memo->ReadMemo(1, text, 2, false), 0);
  EXPECT_EQ(text, "a");  // the CR LF would pass the limit
  EXPECT_EQ(memo->ReadMemo(1, text, 3, false), 0);
  EXPECT_EQ(text, "a\r\n");
  EXPECT_EQ(memo->CalcMemoLength(0), 0);
}

// A memo over several blocks reads whole, with its line breaks, and a limit
// cuts it at that many characters wherever it falls (a CR LF that would
// pass it is dropped whole).
TEST_F(BlockFileTest, ALongMemoReadsAcrossItsBlocksUpToALimit) {
  auto memo = NewMemo();
  const std::string written = std::string(250, 'a') + "\r\n" + std::string(300, 'b') + "\nc";
  const std::string read = std::string(250, 'a') + "\r\n" + std::string(300, 'b') + "\r\nc";
  ASSERT_EQ(memo->WriteString(0, written), 1);
  std::string text;
  EXPECT_EQ(memo->ReadString(1, text), 0);
  EXPECT_EQ(text, read);
  EXPECT_EQ(memo->ReadMemo(1, text, -1, true), 0);
  EXPECT_EQ(text, std::string(250, 'a') + " " + std::string(300, 'b') + " c");
  const struct {
    int32_t limit;
    std::string text;
  } limits[] = {
      {1, "a"},
      {249, std::string(249, 'a')},
      {251, std::string(250, 'a')},
      {252, std::string(250, 'a') + "\r\n"},
      {253, std::string(250, 'a') + "\r\nb"},
      {500, read.substr(0, 500)},
      {553, read.substr(0, 552)},
      {555, read},
      {5000, read},
  };
  for (const auto& l : limits) {
    EXPECT_EQ(memo->ReadMemo(1, text, l.limit, false), 0);
    EXPECT_EQ(text, l.text) << l.limit;
  }
}

TEST_F(BlockFileTest, AMemoOfWholeBlocksEndsInABlockOfItsOwn) {
  auto memo = NewMemo();
  EXPECT_EQ(memo->WriteString(0, std::string(252, 'a')), 1);
  EXPECT_EQ(memo->LastBlock(), 2);
  EXPECT_EQ(memo->WriteString(0, std::string(251, 'b')), 3);
  EXPECT_EQ(memo->LastBlock(), 3);
  std::string text;
  EXPECT_EQ(memo->ReadString(1, text), 0);
  EXPECT_EQ(text, std::string(252, 'a'));
  // A line break as the block's last byte, and one that opens the next.
  const std::string breaks = std::string(251, 'c') + "\r\n" + "\nd";
  EXPECT_EQ(memo->WriteString(0, breaks), 4);
  EXPECT_EQ(memo->LastBlock(), 5);
  EXPECT_EQ(memo->ReadString(4, text), 0);
  EXPECT_EQ(text, std::string(251, 'c') + "\r\n\r\nd");
}

TEST_F(BlockFileTest, BlobBlocksHoldTheirShareOfTheData) {
  const int32_t b = 512;
  auto blob = NewBlob(b);
  EXPECT_EQ(blob->WriteString(0, std::string(b - 8, 'x')), 1);
  EXPECT_EQ(blob->LastBlock(), 1);
  EXPECT_EQ(blob->WriteString(0, std::string(b - 7, 'y')), 2);
  EXPECT_EQ(blob->LastBlock(), 3);
  EXPECT_EQ(blob->CalcBlobLength(2), b - 7);
  EXPECT_EQ(blob->ReadBlobType(2), 0x7979);
  std::string one(1, '\x05');
  EXPECT_EQ(blob->WriteString(0, one), 4);
  EXPECT_EQ(blob->ReadBlobType(4), 0);
  // An empty blob writes nothing and frees the old chain.
  EXPECT_EQ(blob->WriteString(2, ""), 0);
  EXPECT_EQ(blob->NextBlock(), 2);
  EXPECT_EQ(FreeBlockCount(*blob), 2);
  std::string data;
  EXPECT_EQ(blob->ReadString(1, data), 0);
  EXPECT_EQ(data, std::string(b - 8, 'x'));
}

TEST_F(BlockFileTest, BlobBlockSizesComeFromTheHeader) {
  struct Case {
    int32_t stored;
    int32_t used;
    bool damaged;
  };
  for (const Case& c : {Case{1024, 1024, false}, Case{0, 4096, false}, Case{3000, 3000, false},
                        Case{70000, 4096, true}, Case{-1, 4096, true}, Case{8, 4096, true}}) {
    SCOPED_TRACE(c.stored);
    auto blob = NewBlob(1024);
    blob.reset();
    PatchInt32("T.vazb", 8, c.stored);
    blob = OpenBlob();
    EXPECT_EQ(blob->BlockSize(), c.used);
    EXPECT_EQ(blob->Damaged(), c.damaged);
    EXPECT_EQ(blob->WriteString(0, "data"), c.damaged ? -113 : 1);
  }
}

TEST_F(BlockFileTest, BlocksOfSizesThatDoNotDivideATileRoundTrip) {
  for (int32_t b : {3000, 16384, 65768}) {
    SCOPED_TRACE(b);
    auto blob = NewBlob(b);
    std::string data(static_cast<size_t>(3 * b), '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    const int32_t first = blob->WriteString(0, data);
    EXPECT_EQ(first, 1);
    blob->Flush();
    blob.reset();
    EXPECT_EQ(ReadFileText(dir_.File("T.vazb")).substr(static_cast<size_t>(b) + 8, 100), data.substr(0, 100));
    blob = OpenBlob();
    std::string back;
    EXPECT_EQ(blob->ReadString(first, back), 0);
    EXPECT_EQ(back, data);
  }
}

// The text a memo reads back: every line break as CR LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Blocks of a memo that reads back as `read`: its stored bytes and the 0.
int32_t MemoBlocks(const std::string& read) {
  size_t stored = read.size();
  for (size_t p = read.find("\r\n"); p != std::string::npos; p = read.find("\r\n", p + 2)) --stored;
  return read.empty() ? 0 : static_cast<int32_t>(stored / kMemoTextSize + 1);
}

int32_t BlobBlocks(size_t size, int32_t b) {
  if (size == 0) return 0;
  const int64_t rest = static_cast<int64_t>(size) - (b - 8);
  return 1 + static_cast<int32_t>(rest <= 0 ? 0 : (rest + b - 5) / (b - 4));
}

TEST_F(BlockFileTest, ThousandsOfItemsSurviveRewritingAndReopening) {
  std::mt19937 rng(20261212);
  TVazFastEncryption encryption(0x5EED1234);
  const char breaks[][3] = {"\r", "\n", "\r\n"};
  auto random_text = [&](size_t length) {
    std::string s;
    while (s.size() < length) {
      if (rng() % 40 == 0) {
        s += breaks[rng() % 3];
      } else {
        char c;
        do c = static_cast<char>(rng() % 224 + 32); while (c == 26);
        s += c;
      }
    }
    return s;
  };
  auto random_bytes = [&](size_t length) {
    std::string s(length, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  };
  auto memo = NewMemo();
  auto blob = NewBlob(512);
  memo->SetEncryption(&encryption);
  blob->SetEncryption(&encryption);
  struct Item {
    int32_t block;
    std::string value;
  };
  std::vector<Item> memos, blobs;
  for (int i = 0; i < 1000; ++i) {
    std::string text = random_text(rng() % 5001);
    memos.push_back({memo->WriteString(0, text), WithCrLf(text)});
    ASSERT_GE(memos.back().block, 0);
    std::string bytes = random_bytes(rng() % 3000);
    blobs.push_back({blob->WriteString(0, bytes), bytes});
    ASSERT_GE(blobs.back().block, 0);
  }
  for (int i = 0; i < 1000; i += 2) {
    std::string text = random_text(rng() % 5001);
    memos[i] = {memo->WriteString(memos[i].block, text), WithCrLf(text)};
    ASSERT_GE(memos[i].block, 0);
    std::string bytes = random_bytes(rng() % 3000);
    blobs[i] = {blob->WriteString(blobs[i].block, bytes), bytes};
    ASSERT_GE(blobs[i].block, 0);
  }
  memo->Flush();
  blob->Flush();
  memo.reset();
  blob.reset();

  memo = OpenMemo();
  blob = OpenBlob();
  memo->SetEncryption(&encryption);
  blob->SetEncryption(&encryption);
  int32_t memo_blocks = 0, blob_blocks = 0;
  for (int i = 0; i < 1000; ++i) {
    std::string value;
    if (memos[i].block > 0) {
      ASSERT_EQ(memo->ReadString(memos[i].block, value), 0) << i;
      ASSERT_EQ(value, memos[i].value) << i;
      ASSERT_EQ(memo->CalcMemoLength(memos[i].block), static_cast<int32_t>(value.size())) << i;
    } else {
      ASSERT_TRUE(memos[i].value.empty()) << i;
    }
    memo_blocks += MemoBlocks(memos[i].value);
    if (blobs[i].block > 0) {
      ASSERT_EQ(blob->ReadString(blobs[i].block, value), 0) << i;
      ASSERT_EQ(value, blobs[i].value) << i;
    } else {
      ASSERT_TRUE(blobs[i].value.empty()) << i;
    }
    blob_blocks += BlobBlocks(blobs[i].value.size(), 512);
  }
  EXPECT_EQ(memo_blocks + FreeBlockCount(*memo), memo->LastBlock());
  EXPECT_EQ(blob_blocks + FreeBlockCount(*blob), blob->LastBlock());
  EXPECT_EQ(memo->Check(), 0);
  EXPECT_FALSE(memo->Damaged());
  EXPECT_FALSE(blob->Damaged());
}

TEST_F(BlockFileTest, AMemoChainWithACycleIsAnErrorNotAHang) {
  // Blocks 1 -> 2 -> 3; block 2 is made to lead back to block 1, so the
  // chain of full blocks never ends.
  struct Op {
    const char* name;
    int16_t version;
    std::function<int32_t(TVazMemoFile&)> run;
  };
  const Op ops[] = {
      {"read", 6, [](TVazMemoFile& m) { std::string s; return int32_t{m.ReadString(1, s)}; }},
      {"length", 6, [](TVazMemoFile& m) { return m.CalcMemoLength(1); }},
      {"rewrite from level 5", 6, [](TVazMemoFile& m) { return m.WriteString(1, "new"); }},
      {"rewrite below level 5", 4, [](TVazMemoFile& m) { return m.WriteString(1, "new"); }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    auto memo = NewMemo();
    ASSERT_EQ(memo->WriteString(0, std::string(600, 'c')), 1);
    memo->Flush();
    memo.reset();
    PatchInt32("T.vazm", 2 * 256, 1);
    memo = OpenMemo(op.version);
    EXPECT_EQ(op.run(*memo), -112);
    EXPECT_TRUE(memo->Damaged());
    EXPECT_EQ(memo->WriteString(0, "x"), -113);
  }
}

// A killed writer can leave a record's memo whose last block still links on
// into other blocks, as freeing it had made it: the rebuild ends the chain
// there, so freeing that memo later takes no other record's blocks along.
TEST_F(BlockFileTest, ARebuildEndsAChainThatLinksOnSoFreeingItTakesNoOtherBlocks) {
  auto memo = NewMemo();
  ASSERT_EQ(memo->WriteString(0, "first"), 1);
  ASSERT_EQ(memo->WriteString(0, "second"), 2);
  memo->Flush();
  memo.reset();
  PatchInt32("T.vazm", 1 * 256, 2);
  memo = OpenMemo();
  ASSERT_EQ(memo->RebuildFreeList({false, true, true}, {1, 2}), 0);
  EXPECT_EQ(memo->WriteString(1, "rewritten"), 1);
  EXPECT_EQ(memo->WriteString(0, "third"), 3);
  std::string text;
  EXPECT_EQ(memo->ReadString(2, text), 0);
  EXPECT_EQ(text, "second");
  EXPECT_EQ(memo->ReadString(1, text), 0);
  EXPECT_EQ(text, "rewritten");
}

TEST_F(BlockFileTest, ABlobLongerThanItsFileIsAnErrorNotAnAllocation) {
  for (int32_t size : {0x7FFFFFFF, 5000, -1}) {
    SCOPED_TRACE(size);
    auto blob = NewBlob(512);
    ASSERT_EQ(blob->WriteString(0, std::string(1000, 'b')), 1);
    blob->Flush();
    blob.reset();
    PatchInt32("T.vazb", 512 + 4, size);
    blob = OpenBlob();
    std::string data;
    EXPECT_EQ(blob->ReadString(1, data), -113);
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(blob->Damaged());
    EXPECT_EQ(blob->CalcBlobLength(1), -113);
  }
  // Below level 5 the length finds the chain's end when it is released.
  auto blob = NewBlob(512, 4);
  ASSERT_EQ(blob->WriteString(0, std::string(1000, 'b')), 1);
  blob->Flush();
  blob.reset();
  PatchInt32("T.vazb", 512, 77);  // block 1 leads out of the file
  blob = OpenBlob(4);
  EXPECT_EQ(blob->WriteString(1, "x"), -112);
  EXPECT_TRUE(blob->Damaged());
}

TEST_F(BlockFileTest, ABrokenFreeListIsAnError) {
  auto memo = NewMemo();
  ASSERT_EQ(memo->WriteString(0, "a"), 1);
  ASSERT_EQ(memo->WriteString(0, "b"), 2);
  ASSERT_EQ(memo->WriteString(1, ""), 0);  // block 1 heads the free list
  memo->Flush();
  memo.reset();
  PatchInt32("T.vazm", 256, 999);  // its successor lies outside the file
  memo = OpenMemo();
  EXPECT_GT(memo->Check(), 0);
  EXPECT_EQ(memo->WriteString(0, "c"), -113);
  EXPECT_TRUE(memo->Damaged());
  EXPECT_EQ(memo->NextBlock(), memo->LastBlock() + 1);
}

// A flush that wrote a new chain over free blocks and then failed before
// the header (a full disk) leaves the free list ending in the chain's last
// block. The blocks up to it are free all the same; the list ends there,
// and the next item goes behind the blocks in use rather than failing.
TEST_F(BlockFileTest, AFreeListCutShortByAnUnwrittenHeaderEndsThere) {
  for (const bool memo_file : {true, false}) {
    SCOPED_TRACE(memo_file ? "memo" : "blob");
    std::unique_ptr<TVazBlockedBinaryFile> file;
    if (memo_file)
      file = NewMemo();
    else
      file = NewBlob(512);
    const int32_t block_size = memo_file ? kMemoBlockSize : 512;
    ASSERT_EQ(file->WriteString(0, "a"), 1);
    ASSERT_EQ(file->WriteString(0, "b"), 2);
    ASSERT_EQ(file->WriteString(0, "c"), 3);
    ASSERT_EQ(file->WriteString(2, ""), 0);
    ASSERT_EQ(file->WriteString(1, ""), 0);  // the free list: 1, 2, then 4
    file->Flush();
    file.reset();
    // Block 1 as the unwritten chain left it: its last block.
    PatchInt32(memo_file ? "T.vazm" : "T.vazb", int64_t{block_size}, -1);
    if (memo_file)
      file = OpenMemo();
    else
      file = OpenBlob();
    EXPECT_EQ(file->WriteString(0, "d"), 1);
    EXPECT_EQ(file->WriteString(0, "e"), 4);
    EXPECT_FALSE(file->Damaged());
    std::string text;
    EXPECT_EQ(file->ReadString(3, text), 0);
    EXPECT_EQ(text.substr(0, 1), "c");
    EXPECT_EQ(file->ReadString(1, text), 0);
    EXPECT_EQ(text.substr(0, 1), "d");
  }
}

TEST_F(BlockFileTest, TheBlockListDescribesEveryBlock) {
  auto memo = NewMemo();
  ASSERT_EQ(memo->WriteString(0, std::string(300, 'q')), 1);
  ASSERT_EQ(memo->WriteString(0, "r"), 3);
  TBlobBlockList list;
  int32_t count = 0, first_free = 0;
  EXPECT_EQ(memo->CreateBlockList(list, count, first_free), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(first_free, 4);
  EXPECT_EQ(list[0].NextBlockNo, 2);
  EXPECT_FALSE(list[0].IsLast);
  EXPECT_EQ(list[1].NextBlockNo, -1);
  EXPECT_TRUE(list[1].IsLast);
  EXPECT_EQ(list[2].BlobSize, -1);

  auto blob = NewBlob(512);
  ASSERT_EQ(blob->WriteString(0, std::string(600, 'q')), 1);
  EXPECT_EQ(blob->CreateBlockList(list, count, first_free), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0].BlobSize, 600);
  EXPECT_EQ(list[0].NextBlockNo, 2);
  EXPECT_FALSE(list[1].IsLast);
  blob->Flush();
  blob.reset();
  PatchInt32("T.vazb", 4, 100);  // the header claims more blocks than the file holds
  blob = OpenBlob();
  EXPECT_EQ(blob->CreateBlockList(list, count, first_free), 1);
}

// An item write keeps the header's change in memory: the file's header
// changes with the flush that brings the item's blocks there, and an undo
// forgets it with those blocks.
TEST_F(BlockFileTest, TheHeaderReachesTheFileWithTheBlocksItCounts) {
  struct Case {
    const char* file;
    std::function<std::unique_ptr<TVazBlockedBinaryFile>(bool fresh)> make;
    int32_t block_size;
  };
  const Case cases[] = {
      {"T.vazm", [&](bool fresh) -> std::unique_ptr<TVazBlockedBinaryFile> { return fresh ? NewMemo() : OpenMemo(); },
       kMemoBlockSize},
      {"T.vazb", [&](bool fresh) -> std::unique_ptr<TVazBlockedBinaryFile> { return fresh ? NewBlob(512) : OpenBlob(); },
       512},
  };
  auto header = [&](const char* file, int at) {
    const std::string bytes = ReadFileText(dir_.File(file));
    return bytes.size() >= 12 ? TvwMemory::ReadInt32(bytes.data(), at) : -1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto file = c.make(true);
    ASSERT_EQ(file->WriteString(0, "first"), 1);
    ASSERT_EQ(file->WriteString(0, "second"), 2);
    file->Flush();
    EXPECT_EQ(header(c.file, 0), 3);  // the next free block
    EXPECT_EQ(header(c.file, 4), 2);  // the last block in use
    EXPECT_EQ(header(c.file, 8), c.block_size);

    // Undone before a flush: the header in memory is the file's again, and
    // the next item takes the block the undone one had.
    ASSERT_EQ(file->WriteString(0, "undone"), 3);
    EXPECT_EQ(file->Undo(), 0);
    EXPECT_EQ(file->NextBlock(), 3);
    EXPECT_EQ(file->LastBlock(), 2);
    ASSERT_EQ(file->WriteString(0, "third"), 3);
    file->Flush();
    EXPECT_EQ(header(c.file, 4), 3);

    // The reopened file counts every item flushed and reads it.
    ASSERT_EQ(file->WriteString(0, "fourth"), 4);
    file->Flush();
    file->Close();
    file = c.make(false);
    EXPECT_EQ(file->NextBlock(), 5);
    EXPECT_EQ(file->LastBlock(), 4);
    std::string text;
    EXPECT_EQ(file->ReadString(4, text), 0);
    EXPECT_EQ(text.substr(0, 6), "fourth");
    EXPECT_EQ(file->ReadString(3, text), 0);
    EXPECT_EQ(text.substr(0, 5), "third");
  }
}

TEST_F(BlockFileTest, EmptyingCopyingAndUndoing) {
  auto memo = NewMemo();
  ASSERT_EQ(memo->WriteString(0, std::string(600, 'e')), 1);
  memo->Flush();
  ASSERT_EQ(memo->WriteString(0, "later"), 4);
  EXPECT_EQ(memo->Undo(), 0);
  EXPECT_EQ(memo->LastBlock(), 3);
  EXPECT_EQ(memo->WriteString(0, "again"), 4);

  auto other = NewMemo(6, u"U.vazm");
  EXPECT_EQ(other->CopyFrom(*memo, 1), 1);
  std::string text;
  EXPECT_EQ(other->ReadString(1, text), 0);
  EXPECT_EQ(text, std::string(600, 'e'));

  EXPECT_EQ(memo->Empty(), 0);
  EXPECT_EQ(memo->NextBlock(), 1);
  EXPECT_EQ(memo->LastBlock(), 0);
  EXPECT_EQ(memo->WriteString(0, "fresh"), 1);
  memo->Flush();
  memo.reset();
  memo = OpenMemo();
  EXPECT_EQ(memo->LastBlock(), 1);
  EXPECT_EQ(memo->ReadString(1, text), 0);
  EXPECT_EQ(text, "fresh");
}

}  // namespace
}  // namespace vaz
