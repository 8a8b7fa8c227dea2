/*
 * Exercises a container that keeps a small file system of directories and files inside one
 * operating-system file, mainly through its client class and in places by reading or patching the
 * raw bytes. Typically a test makes a new container, stores reproducible byte patterns through
 * handles, and compares what a later client, another thread, another process or the checker then
 * sees. Name and sharing mode are set before opening, read and write brackets are begun and ended
 * in pairs, and a check needs the container closed. Later tests inject write faults, put a paged
 * storage on top, and feed in damaged containers.
 */
#include "engine/foundation/compound_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/client_storage.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"
#include "tests/engine/foundation/message_of.h"
#include "tests/support/child_process.h"
#include "tests/support/damage.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::ChildChannel;
using testsupport::ChildProcess;
using testsupport::ReadFileText;
using testsupport::TempDir;
using testsupport::WriteFileText;
using Bytes = std::vector<uint8_t>;

// Equals the tile size stored at offset 8 of the header. Byte sizes are rounded up to it when
// tests count tiles, so 20000 bytes take 3 tiles (24576 bytes).
constexpr int32_t kTile = 8192;

// Copies the bytes instead of casting the pointer because some offsets are odd, such as 8192 +
// 105. The value is taken in host byte order, and the caller must make sure that four bytes exist
// at the offset.
int32_t Int32At(const std::string& bytes, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// Makes test data that can be regenerated from size and seed, so expected bytes need not be kept.
// The same seed gives the same stream, which makes a shorter pattern a prefix of a longer one with
// that seed.
Bytes Pattern(size_t size, uint32_t seed) {
  Bytes b(size);
  // Adding 1 keeps seed 0 from giving a zero state. The shifts and xors below would turn zero into
  // zero for ever, and the pattern would be all zero bytes.
  uint32_t x = 0x9E3779B9u * (seed + 1);
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<uint8_t>(x);
  }
  return b;
}

// Used where the container raises an exception for misuse or a failed open. Ordinary file failures
// come back as a negative or false result with a code from GetLastError instead.
std::string InOutMessage(const std::function<void()>& step) {
  return testing_support::MessageOf<EInOutError>(step);
}

// The same for the container's own exception type, which the tests expect from unbalanced
// brackets, from compressing with open files and from failed commits.
std::string CompoundMessage(const std::function<void()>& step) {
  return testing_support::MessageOf<EdwCompoundFileError>(step);
}

// GoogleTest builds a new fixture for each test, so a test begins with a path but no container
// there. It must make one with Client(true) or NewFile before anything can open it.
class CompoundFile : public ::testing::Test {
 protected:
  CompoundFile() : path_(dir_.File("db.vazd")), name_(Utf8ToUtf16(path_)) {}

  // A client of the container, made new first when asked.
  std::unique_ptr<TvwCompoundFileIntf> Client(bool make_new = false, bool shared = true,
                                              TvwFileSystem* host = nullptr) {
    auto c = std::make_unique<TvwCompoundFileIntf>(host);
    // Name and sharing mode come before Open, because changing the sharing mode of an open
    // container raises an exception. NewFile also needs the name, and Open then works on the file
    // it wrote.
    c->SetFileName(name_);
    c->SetSharedAccess(shared);
    if (make_new) c->NewFile();
    c->Open();
    return c;
  }

  // Creates an inner file holding `data`.
  static void Put(TvwCompoundFileIntf& fs, const std::u16string& name, const Bytes& data) {
    // Valid handles start at 32, so a smaller value means the creation failed. A failed ASSERT
    // leaves just this helper, not the calling test, which runs on and usually fails at its next
    // comparison.
    TvwFileHandle h = fs.CreateFile(name);
    ASSERT_GE(h, 32) << fs.GetLastError();
    ASSERT_EQ(fs.FileWrite(h, 0, data.data(), static_cast<int32_t>(data.size())),
              static_cast<int32_t>(data.size()));
    // When this is the last open handle, closing commits the data. Tests rely on that when another
    // implementation must find the file right after Put.
    fs.CloseFile(h);
  }

  // Reads a whole inner file in one call. A missing file, or one whose opening is refused, gives
  // an empty result that looks the same as an empty file, so tests that care also call FileExists.
  static Bytes Get(TvwCompoundFileIntf& fs, const std::u16string& name) {
    TvwFileHandle h = fs.OpenFile(name, fmOpenRead);
    if (h < 0) return {};
    Bytes data(static_cast<size_t>(fs.GetFileSize(h)));
    int32_t got = fs.FileRead(h, 0, data.data(), static_cast<int32_t>(data.size()));
    fs.CloseFile(h);
    // A failed read returns a negative count, which is clamped to 0 before the cast. A short read
    // cuts the buffer, so a comparison does not see zero bytes that were not read.
    data.resize(static_cast<size_t>(std::max(got, 0)));
    return data;
  }

  // The tiles of a file's chain.
  static std::vector<int32_t> Chain(TvwCompoundFileIntf& fs, const std::u16string& name) {
    std::vector<int32_t> chain;
    // The end of a chain is negative (-1), as is the result for a file without tiles. The limit of
    // 1000 stops the walk if a broken chain leads back into itself.
    for (int32_t t = fs.GetFirstPageNo(name); t >= 0 && chain.size() < 1000;
         t = fs.GetSuccessorPage(t)) {
      chain.push_back(t);
    }
    return chain;
  }

  // Closing the last handle commits; so does the background thread.
  std::string OsBytes() { return ReadFileText(path_); }

  // Stores the (damaged) container bytes and checks them: the number of
  // defects and each one reported, as path and text.
  using Defects = std::vector<std::pair<std::u16string, std::u16string>>;
  // PerformCheck opens the container exclusively, so the test must have closed its own clients
  // before calling this. The returned total goes to count and the callbacks to the result, which
  // lets a test compare the two.
  Defects CheckBytes(const std::string& bytes, int32_t& count) {
    WriteFileText(path_, bytes);
    TvwCompoundFileIntf fs;
    fs.SetFileName(name_);
    Defects reported;
    count = fs.PerformCheck([&](const std::u16string& p, const std::u16string& m) { reported.emplace_back(p, m); });
    return reported;
  }

  // Members are initialized in the order of declaration, not in that of the constructor's list.
  // The directory must come before the path built from it, and the path before its UTF-16 form.
  TempDir dir_;
  std::string path_;
  std::u16string name_;
};

// ---- Format ----------------------------------------------------------------

TEST_F(CompoundFile, NewContainerHasTheDocumentedBytes) {
  TvwCompoundFileIntf fs;
  fs.SetFileName(name_);
  fs.NewFile();
  std::string b = OsBytes();
  // One full tile of 8192 bytes plus a single directory entry of 109 bytes. The second tile is not
  // padded in a new file, although the header counts two tiles.
  ASSERT_EQ(b.size(), 8301u);
  EXPECT_EQ(static_cast<uint32_t>(Int32At(b, 0)), 0x39E47581u);  // magic
  EXPECT_EQ(Int32At(b, 4), 1);                                  // version
  EXPECT_EQ(Int32At(b, 8), 8192);                               // tile size
  EXPECT_EQ(Int32At(b, 12), 2);                                 // tiles
  EXPECT_EQ(Int32At(b, 16), 109);                               // root size
  EXPECT_EQ(static_cast<uint32_t>(Int32At(b, 20)), 0x80000000u);  // no free tile
  EXPECT_EQ(Int32At(b, 24), 0);                                 // change counter
  // The reserved rest of the header runs from 28 up to 1024, where the tile table begins with 4
  // bytes per tile.
  EXPECT_EQ(b.substr(28, 996), std::string(996, '\0'));
  EXPECT_EQ(Int32At(b, 1024), -1);  // tile 0 ends its chain
  EXPECT_EQ(Int32At(b, 1028), -1);  // tile 1 too
  EXPECT_EQ(b.substr(8192, 81), std::string(81, '\0'));  // free entry: no name, flags 0
  EXPECT_EQ(b.substr(8192 + 81, 8), std::string(8, '\0'));  // size 0
  // The last 4 bytes of the 109-byte entry hold the file's first tile, and -1 means that it has
  // none.
  EXPECT_EQ(Int32At(b, 8192 + 105), -1);

  EXPECT_TRUE(TvwCompoundFileIntf::IsCompoundFile(name_));
  fs.Open();
  EXPECT_EQ(fs.PageCount(), 2);
  EXPECT_EQ(fs.FreePagesCount(), 0);
  TvwFindFileRec rec;
  EXPECT_FALSE(fs.FindFirstFile(u"\\*.*", faAnyFile, rec));
  EXPECT_TRUE(fs.DirectoryExists(u"\\"));
  std::vector<uint8_t> tile;
  fs.GetPageData(0, tile);
  ASSERT_EQ(tile.size(), 8192u);
  EXPECT_EQ(std::string(tile.begin(), tile.begin() + 1032), b.substr(0, 1032));
  // With no free tile the list head is the smallest 32-bit integer, not the -1 that ends a chain.
  // Both are negative, so a sign test stops at either.
  EXPECT_EQ(fs.GetFreeListPage(), static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(fs.GetSuccessorPage(1), -1);
}

TEST_F(CompoundFile, IsCompoundFileTellsContainersFromOtherFiles) {
  WriteFileText(dir_.File("plain.txt"), "not a container");
  EXPECT_FALSE(TvwCompoundFileIntf::IsCompoundFile(Utf8ToUtf16(dir_.File("plain.txt"))));
  // A missing file is no container.
  EXPECT_FALSE(TvwCompoundFileIntf::IsCompoundFile(Utf8ToUtf16(dir_.File("missing.vazd"))));
  // One held exclusively elsewhere counts as one.
  Client(true, true)->Close();
  auto exclusive = std::make_unique<TvwCompoundFileIntf>();
  exclusive->SetFileName(name_);
  // Set before Open so that this client holds the file alone. IsCompoundFile then cannot look at
  // the contents and still answers true.
  exclusive->SetExclusive(true);
  exclusive->Open();
  EXPECT_TRUE(TvwCompoundFileIntf::IsCompoundFile(name_));
}

TEST_F(CompoundFile, OpeningRefusesMissingForeignAndNewerFiles) {
  TvwCompoundFileIntf fs;
  fs.SetFileName(name_);
  EXPECT_EQ(InOutMessage([&] { fs.Open(); }), "Cannot open file " + path_ + ".");
  // As long as a genuine new container, so the refusal must come from the contents rather than
  // from the length.
  WriteFileText(path_, std::string(8301, 'x'));
  EXPECT_EQ(InOutMessage([&] { fs.Open(); }),
            "File " + path_ + " is not a valid verazir Compound file.");
  // The same object can be used again after a failed Open. NewFile replaces the foreign file with
  // a container whose version is 1.
  fs.NewFile();
  std::string b = OsBytes();
  // Changes the low byte of the version at offset 4 and leaves the magic intact, so the version
  // check is reached and gives its own message.
  b[4] = 2;
  WriteFileText(path_, b);
  EXPECT_EQ(InOutMessage([&] { fs.Open(); }),
            "Do not support verazir Compound file version 2 (" + path_ + ").");
  EXPECT_FALSE(fs.IsOpen());
  EXPECT_EQ(InOutMessage([&] { fs.OpenFile(u"x", 0); }),
            "Compound file \"" + path_ + "\" not open.");
  // A file system that cannot lock at all.
  fs.NewFile();
  TvwOSFileSystem os;
  testsupport::FaultFileSystem faults(os);
  // Every lock attempt has to fail for Open to give up, and the failed Open must leave the client
  // closed, as the last line of the test checks.
  faults.Fail(testsupport::FaultFileSystem::Op::kLock, 50);
  TvwCompoundFileIntf locked(&faults);
  locked.SetFileName(name_);
  EXPECT_EQ(InOutMessage([&] { locked.Open(); }), "Cannot lock file " + path_ + ".");
  EXPECT_FALSE(locked.IsOpen());
}

// ---- Files and directories ---------------------------------------------------

TEST_F(CompoundFile, FilesInDirectoriesSurviveReopening) {
  Bytes big = Pattern(50000, 1);
  Bytes small = Pattern(300, 2);
  {
    auto fs = Client(true);
    // A directory is made before what goes into it, since creating in a missing directory fails
    // with code 3.
    ASSERT_TRUE(fs->CreateDir(u"\\data"));
    ASSERT_TRUE(fs->CreateDir(u"\\data\\deep"));
    Put(*fs, u"\\data\\t.vazt", big);
    Put(*fs, u"\\data\\deep\\t.vazi", small);
    Put(*fs, u"top.vazm", small);
    fs->Close();
  }
  auto fs = Client();
  EXPECT_EQ(Get(*fs, u"\\data\\t.vazt"), big);
  EXPECT_EQ(Get(*fs, u"/DATA/deep/T.VAZI"), small);  // ASCII case and either delimiter
  EXPECT_EQ(Get(*fs, u"\\top.vazm"), small);
  EXPECT_TRUE(fs->FileExists(u"\\data\\t.vazt"));
  EXPECT_FALSE(fs->FileExists(u"\\data\\deep"));
  EXPECT_TRUE(fs->DirectoryExists(u"\\data\\deep\\"));
  EXPECT_FALSE(fs->DirectoryExists(u"\\data\\t.vazt"));
  // A bare name is taken to lie in the root, while a path that already starts at the root comes
  // back unchanged.
  EXPECT_EQ(fs->ExpandFileName(u"t.vazt"), u"\\t.vazt");
  EXPECT_EQ(fs->ExpandFileName(u"\\data\\t.vazt"), u"\\data\\t.vazt");

  // A pattern starting with "*" lists every entry, files and directories.
  TvwFindFileRec rec;
  std::vector<std::pair<std::u16string, int32_t>> seen;
  // Although the pattern ends in .vazt, the directory deep is listed too, and the wanted attribute
  // 0 does not filter it out. Entries arrive in directory order: deep was created before t.vazt
  // and so comes first.
  for (bool f = fs->FindFirstFile(u"\\data\\*.vazt", 0, rec); f; f = fs->FindNextFile(rec)) {
    seen.emplace_back(rec.Name, rec.Attr);
  }
  fs->FindFileClose(rec);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(std::u16string(u"deep"), int32_t{faDirectory}));
  EXPECT_EQ(seen[1], std::make_pair(std::u16string(u"t.vazt"), int32_t{0}));
  ASSERT_TRUE(fs->FindFirstFile(u"\\data\\t.vazt", 0, rec));
  EXPECT_EQ(rec.Size, 50000);
  EXPECT_NE(rec.Time, 0);
}

TEST_F(CompoundFile, GrowingAndCuttingMovesTilesToAndFromTheFreeList) {
  auto fs = Client(true);
  TvwFileHandle h = fs->CreateFile(u"f");
  Bytes data = Pattern(20000, 3);
  ASSERT_EQ(fs->FileWrite(h, 0, data.data(), 20000), 20000);
  EXPECT_EQ(fs->GetFileSize(h), 20000);
  // No holes: a write beyond the end writes nothing.
  EXPECT_EQ(fs->FileWrite(h, 30000, data.data(), 10), 0);
  EXPECT_EQ(fs->GetFileSize(h), 20000);
  Bytes end(100);
  // Only 10 bytes remain from 19990 to the end at 20000, so the read is short. Reading exactly at
  // the end gives 0, which is not an error.
  EXPECT_EQ(fs->FileRead(h, 19990, end.data(), 100), 10);
  EXPECT_TRUE(std::equal(end.begin(), end.begin() + 10, data.begin() + 19990));
  EXPECT_EQ(fs->FileRead(h, 20000, end.data(), 100), 0);
  EXPECT_TRUE(fs->EndOfFile(h, 20000));
  EXPECT_FALSE(fs->EndOfFile(h, 19999));
  fs->CloseFile(h);
  // Tiles 0 and 1 hold the header with the table and the root directory, so the first file starts
  // at tile 2. Its 20000 bytes need 3 tiles.
  EXPECT_EQ(Chain(*fs, u"f"), (std::vector<int32_t>{2, 3, 4}));

  h = fs->OpenFile(u"f", fmOpenReadWrite);
  fs->SetFileSize(h, 30000);
  EXPECT_EQ(fs->GetFileSize(h), 30000);
  EXPECT_EQ(Chain(*fs, u"f"), (std::vector<int32_t>{2, 3, 4, 5}));
  // Two fixed tiles plus the 4 that 30000 bytes need (4 * 8192 = 32768).
  EXPECT_EQ(fs->PageCount(), 6);
  // Cutting to one tile gives three back; being the last tiles of the
  // container, they leave it.
  fs->SetFileSize(h, 8192);
  EXPECT_EQ(Chain(*fs, u"f"), (std::vector<int32_t>{2}));
  EXPECT_EQ(fs->PageCount(), 3);
  EXPECT_EQ(fs->FreePagesCount(), 0);
  Bytes head(8192);
  EXPECT_EQ(fs->FileRead(h, 0, head.data(), 8192), 8192);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), data.begin()));
  // An empty file owns no tile at all: its first page goes back to -1 and its last tile leaves the
  // container.
  fs->SetFileSize(h, 0);
  EXPECT_EQ(fs->GetFirstPageNo(u"f"), -1);
  fs->CloseFile(h);
  fs->Close();
  // After this commit the root directory's tile is stored whole, so the file is 16384 bytes long,
  // not the 8301 of a newly made container.
  EXPECT_EQ(OsBytes().size(), 2u * kTile);
}

TEST_F(CompoundFile, ExtendingBeforeACommitKeepsTheTileWrittenAtTheEnd) {
  auto fs = Client(true);
  Put(*fs, u"other", Pattern(100, 9));
  TvwFileHandle h = fs->CreateFile(u"f");
  ASSERT_TRUE(fs->BeginWrite());  // nothing is committed while it is held
  ASSERT_EQ(fs->FileWrite(h, 0, Pattern(100, 1).data(), 100), 100);
  // Grows the file from 1 tile to 3 while the first tile is still uncommitted. The next write ends
  // exactly at 20000 and lands in the third tile, because 19900 / 8192 is 2.
  fs->SetFileSize(h, 20000);
  ASSERT_EQ(fs->FileWrite(h, 19900, Pattern(100, 2).data(), 100), 100);
  fs->EndWrite();
  fs->CloseFile(h);
  fs->Close();
  fs = Client();
  Bytes got = Get(*fs, u"f");
  // The two written pieces are compared, but the stretch between them is not, since bytes gained
  // by extending have no defined value.
  ASSERT_EQ(got.size(), 20000u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 100), Pattern(100, 1));
  EXPECT_EQ(Bytes(got.end() - 100, got.end()), Pattern(100, 2));
  EXPECT_EQ(Chain(*fs, u"f").size(), 3u);
  EXPECT_EQ(Get(*fs, u"other"), Pattern(100, 9));
}

TEST_F(CompoundFile, DeletedTilesAreReusedFirst) {
  auto fs = Client(true);
  Put(*fs, u"a", Pattern(10000, 1));
  Put(*fs, u"b", Pattern(10000, 2));
  Put(*fs, u"c", Pattern(10000, 3));
  std::vector<int32_t> of_b = Chain(*fs, u"b");
  ASSERT_EQ(of_b.size(), 2u);
  int32_t tiles = fs->PageCount();
  ASSERT_TRUE(fs->DeleteFile(u"b"));
  EXPECT_FALSE(fs->FileExists(u"b"));
  // File c lies behind the 2 tiles of b, so they cannot be cut from the end of the container and
  // go to the free list instead.
  EXPECT_EQ(fs->FreePagesCount(), 2);
  EXPECT_EQ(fs->PageCount(), tiles);  // tiles in the middle stay
  // 16000 bytes need exactly the 2 freed tiles (16384 bytes), so the container must not grow.
  Put(*fs, u"d", Pattern(16000, 4));
  std::vector<int32_t> of_d = Chain(*fs, u"d");
  // Both chains are sorted because the free list may hand out its tiles in another order than b
  // used them. Just the set of tiles has to agree.
  std::sort(of_b.begin(), of_b.end());
  std::sort(of_d.begin(), of_d.end());
  EXPECT_EQ(of_d, of_b);
  EXPECT_EQ(fs->FreePagesCount(), 0);
  EXPECT_EQ(fs->PageCount(), tiles);
  EXPECT_EQ(Get(*fs, u"c"), Pattern(10000, 3));
  EXPECT_EQ(Get(*fs, u"d"), Pattern(16000, 4));
  // The deleted entry is the first one a new name takes.
  TvwFindFileRec rec;
  ASSERT_TRUE(fs->FindFirstFile(u"*", 0, rec));
  ASSERT_TRUE(fs->FindNextFile(rec));
  EXPECT_EQ(rec.Name, u"d");
}

TEST_F(CompoundFile, TheTileTableGrowsBeyondItsFirstTile) {
  // 1792 table entries fit in tile 0; a 16 MB file needs 2048 tiles.
  auto fs = Client(true);
  Bytes data = Pattern(2048 * kTile, 5);
  Put(*fs, u"big", data);
  fs->Close();
  fs = Client();
  EXPECT_EQ(Get(*fs, u"big"), data);
  // Tile 0 and the root directory make 2, the file takes 2048, and one more tile continues the
  // table because 2051 entries do not fit in the first 1792.
  EXPECT_EQ(fs->PageCount(), 2 + 2048 + 1);
  fs->Close();
  TvwCompoundFileIntf check;
  check.SetFileName(name_);
  EXPECT_EQ(check.PerformCheck(), 0);
  // The table keeps its second tile when the container shrinks again: no
  // defect either.
  fs = Client();
  ASSERT_TRUE(fs->DeleteFile(u"big"));
  Put(*fs, u"small", Pattern(100, 6));
  // Tile 1791 still carries the second part of the table, so the container cannot shrink below
  // tiles 0 to 1791. Lower tiles released by the big file stay on the free list.
  EXPECT_EQ(fs->PageCount(), 1792) << "free tiles after the table's tile 1791 left";
  fs->Close();
  EXPECT_EQ(check.PerformCheck(), 0);
  fs = Client();
  EXPECT_EQ(Get(*fs, u"small"), Pattern(100, 6));
}

// Random writes, cuts, extensions, deletions and re-creations of a few
// files against a model of their bytes, with commits, reopenings and checks
// between the rounds.
TEST_F(CompoundFile, RandomOperationsMatchAModel) {
  std::map<std::u16string, Bytes> model;
  auto fs = Client(true);
  ASSERT_TRUE(fs->CreateDir(u"\\d"));
  uint32_t x = 12345;
  // A small generator with a fixed start value, so a failing sequence can be repeated. The range
  // must not be 0, because it is used as a divisor.
  auto next = [&x](uint32_t range) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x % range;
  };
  const std::u16string names[] = {u"\\a", u"\\b", u"\\d\\c", u"\\d\\e", u"\\f"};
  for (int round = 0; round < 12; ++round) {
    for (int step = 0; step < 40; ++step) {
      const std::u16string& name = names[next(5)];
      auto it = model.find(name);
      // A name the model does not hold can just be created. An existing one gets any of the six
      // cases, including 0, where CreateFile empties the old file before it is filled again.
      switch (it == model.end() ? 0 : next(6)) {
        case 0: {  // create (or empty) and fill
          TvwFileHandle h = fs->CreateFile(name);
          ASSERT_GE(h, 32);
          Bytes data = Pattern(next(40000), x);
          ASSERT_EQ(fs->FileWrite(h, 0, data.data(), static_cast<int32_t>(data.size())),
                    static_cast<int32_t>(data.size()));
          fs->CloseFile(h);
          model[name] = data;
          break;
        }
        case 1:  // delete
          ASSERT_TRUE(fs->DeleteFile(name));
          model.erase(it);
          break;
        case 2:
        case 3: {  // overwrite or append somewhere up to the end
          Bytes& m = it->second;
          // The + 1 lets the position equal the size, which appends, and keeps the range above 0
          // for an empty file. A larger position would leave a hole, and the container writes
          // nothing then.
          auto pos = static_cast<int64_t>(next(static_cast<uint32_t>(m.size()) + 1));
          Bytes data = Pattern(next(20000) + 1, x);
          TvwFileHandle h = fs->OpenFile(name, fmOpenReadWrite);
          ASSERT_EQ(fs->FileWrite(h, pos, data.data(), static_cast<int32_t>(data.size())),
                    static_cast<int32_t>(data.size()));
          fs->CloseFile(h);
          // The model grows before the copy, since std::copy does not enlarge its target. For
          // example, 500 bytes written at 900 into a file of 1000 make it 1400 long.
          if (m.size() < pos + data.size()) m.resize(pos + data.size());
          std::copy(data.begin(), data.end(), m.begin() + pos);
          break;
        }
        default: {  // cut or extend; extended bytes have no defined value
          Bytes& m = it->second;
          auto size = static_cast<int64_t>(next(50000));
          TvwFileHandle h = fs->OpenFile(name, fmOpenReadWrite);
          fs->SetFileSize(h, size);
          if (size > static_cast<int64_t>(m.size())) {
            // The model adopts whatever the extended part holds now. Later comparisons then demand
            // that those bytes stay the same, through reopening too, without saying what they are.
            Bytes tail(static_cast<size_t>(size) - m.size());
            ASSERT_EQ(fs->FileRead(h, static_cast<int64_t>(m.size()), tail.data(),
                                   static_cast<int32_t>(tail.size())),
                      static_cast<int32_t>(tail.size()));
            m.insert(m.end(), tail.begin(), tail.end());
          } else {
            m.resize(static_cast<size_t>(size));
          }
          fs->CloseFile(h);
          break;
        }
      }
    }
    for (const auto& [name, bytes] : model) ASSERT_EQ(Get(*fs, name), bytes) << round;
    // Holds in rounds 2, 5, 8 and 11. The container is closed for the check and read again through
    // a new client, so the comparison covers the stored bytes as well as the cached ones.
    if (round % 3 == 2) {
      fs->Close();
      TvwCompoundFileIntf check;
      check.SetFileName(name_);
      ASSERT_EQ(check.PerformCheck(), 0) << round;
      fs = Client();
      for (const auto& [name, bytes] : model) ASSERT_EQ(Get(*fs, name), bytes) << round;
    }
  }
  // Every tile is in some chain: used tiles plus free ones make the count.
  int64_t used = 2;
  // Rounds each size up to whole tiles: 0 bytes take none, 8192 take one and 8193 take two. The
  // starting 2 stands for tile 0 and the root directory's tile.
  for (const auto& [name, bytes] : model) used += (static_cast<int64_t>(bytes.size()) + kTile - 1) / kTile;
  // A directory keeps its entries in a chain of its own, which the sum over the model's files does
  // not include.
  used += static_cast<int64_t>(Chain(*fs, u"\\d").size());
  EXPECT_EQ(used + fs->FreePagesCount(), fs->PageCount());
}

TEST_F(CompoundFile, RenamingChangesOnlyTheName) {
  auto fs = Client(true);
  ASSERT_TRUE(fs->CreateDir(u"\\d"));
  Put(*fs, u"\\d\\old", Pattern(9000, 6));
  // The target names the same directory in another case. Renaming does not move between
  // directories; a different one is refused with code 1.
  ASSERT_TRUE(fs->RenameFile(u"\\d\\old", u"\\D\\new"));
  EXPECT_FALSE(fs->FileExists(u"\\d\\old"));
  EXPECT_EQ(Get(*fs, u"\\d\\new"), Pattern(9000, 6));
}

TEST_F(CompoundFile, ALongNameIsStoredAsItsFirst79Characters) {
  auto fs = Client(true);
  std::u16string name(100, u'n');
  Put(*fs, u"\\" + name, Pattern(10, 7));
  TvwFindFileRec rec;
  ASSERT_TRUE(fs->FindFirstFile(u"\\*", 0, rec));
  EXPECT_EQ(rec.Name, std::u16string(79, u'n'));
  // The lookup with all 100 characters still finds the file, so a searched name must be cut to 79
  // characters in the same way as a stored one.
  EXPECT_EQ(Get(*fs, u"\\" + name), Pattern(10, 7));
}

TEST_F(CompoundFile, FailuresLeaveTheirCodes) {
  auto fs = Client(true);
  ASSERT_TRUE(fs->CreateDir(u"\\d"));
  ASSERT_TRUE(fs->CreateDir(u"\\e"));
  Put(*fs, u"\\d\\x", Pattern(10, 1));
  Put(*fs, u"\\y", Pattern(10, 1));
  // Stays open through the whole table, because the rows expecting code 32 need a file in use.
  TvwFileHandle open = fs->OpenFile(u"\\y", fmOpenRead);
  ASSERT_GE(open, 32);
  // A step returns true if the call succeeded, whatever its own result type: handles and counts
  // are turned into a comparison with 0. All steps work on one tree, so a row that unexpectedly
  // succeeds can spoil the rows after it.
  struct Case {
    const char* what;
    std::function<bool()> step;
    int32_t code;
  };
  std::vector<Case> cases = {
      {"create on an open file", [&] { return fs->CreateFile(u"\\y") >= 0; }, 32},
      {"create in a missing directory", [&] { return fs->CreateFile(u"\\no\\x") >= 0; }, 3},
      {"create over a directory", [&] { return fs->CreateFile(u"\\d") >= 0; }, 5},
      {"open a missing file", [&] { return fs->OpenFile(u"\\z", 0) >= 0; }, 2},
      {"open a directory", [&] { return fs->OpenFile(u"\\d", 0) >= 0; }, 2},
      {"read an invalid handle", [&] { return fs->FileRead(99, 0, nullptr, 0) >= 0; }, 6},
      {"size of an invalid handle", [&] { return fs->GetFileSize(-1) >= 0; }, 6},
      {"lock an invalid handle", [&] { return fs->LockFile(5, 0, 1, false) >= 0; }, 6},
      {"directory twice", [&] { return fs->CreateDir(u"\\d"); }, 183},
      {"directory in a missing one", [&] { return fs->CreateDir(u"\\no\\d"); }, 3},
      {"remove a directory with an entry", [&] { return fs->RemoveDir(u"\\d"); }, 2},
      {"remove the root", [&] { return fs->RemoveDir(u"\\"); }, 2},
      {"remove a missing directory", [&] { return fs->RemoveDir(u"\\no"); }, 2},
      {"delete an open file", [&] { return fs->DeleteFile(u"\\y"); }, 32},
      {"delete a missing file", [&] { return fs->DeleteFile(u"\\z"); }, 2},
      {"delete a directory as a file", [&] { return fs->DeleteFile(u"\\e"); }, 5},
      {"rename across directories", [&] { return fs->RenameFile(u"\\d\\x", u"\\e\\x"); }, 1},
      {"rename a missing file", [&] { return fs->RenameFile(u"\\z", u"\\w"); }, 2},
      {"rename an open file", [&] { return fs->RenameFile(u"\\y", u"\\w"); }, 32},
      {"rename onto an existing name", [&] { return fs->RenameFile(u"\\e", u"\\D"); }, 183},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.step()) << c.what;
    // Reading the code clears it, so it can be fetched once per failure. Code that needs it twice
    // must keep a copy.
    EXPECT_EQ(fs->GetLastError(), c.code) << c.what;
    EXPECT_EQ(fs->GetLastError(), 0) << "reading the code resets it";
  }
  // Nothing of the failed calls changed the tree.
  EXPECT_EQ(Get(*fs, u"\\d\\x"), Pattern(10, 1));
  EXPECT_TRUE(fs->DirectoryExists(u"\\e"));
  // Once its single entry is gone, the directory that was refused with code 2 above can be
  // removed.
  ASSERT_TRUE(fs->DeleteFile(u"\\d\\x"));
  EXPECT_TRUE(fs->RemoveDir(u"\\d"));
  EXPECT_FALSE(fs->DirectoryExists(u"\\d"));
  // A drive letter has no meaning inside the container and raises an exception, unlike a missing
  // name, which just leaves a code.
  EXPECT_EQ(InOutMessage([&] { fs->OpenFile(u"C:\\x", 0); }),
            "\"C:\" is an invalid directory name");
  fs->CloseFile(open);
}

TEST_F(CompoundFile, AReadOnlyContainerRefusesWriting) {
  Client(true)->Close();
  TvwCompoundFileIntf fs;
  fs.SetFileName(name_);
  fs.SetReadOnly(true);
  fs.Open();
  EXPECT_EQ(fs.FileMode(), 64);
  std::string text = "Compound file \"" + path_ + "\" not open for writing.";
  EXPECT_EQ(InOutMessage([&] { fs.CreateFile(u"x"); }), text);
  EXPECT_EQ(InOutMessage([&] { fs.CreateDir(u"x"); }), text);
  EXPECT_EQ(InOutMessage([&] { fs.DeleteFile(u"x"); }), text);
  // Handle 32 was not opened here, and x above does not exist, yet the message is about the mode.
  // The test for writing therefore comes before the lookup of handle or name.
  EXPECT_EQ(InOutMessage([&] { fs.LockFile(32, 0, 1, true); }), text);
  EXPECT_EQ(InOutMessage([&] { fs.SetSharedAccess(false); }), "Compound file is already open.");
}

// ---- Clients and brackets -----------------------------------------------------

TEST_F(CompoundFile, ClientsOfOneProcessShareOneImplementation) {
  auto one = Client(true);
  auto two = Client();
  Put(*one, u"f", Pattern(100, 1));
  EXPECT_EQ(Get(*two, u"f"), Pattern(100, 1));  // seen at once, before any commit

  ASSERT_TRUE(one->BeginRead());
  // Refusal is a false result, not an exception, so callers must look at it before they go on to
  // change anything or call the matching end.
  EXPECT_FALSE(two->BeginWrite()) << "a read bracket of another client refuses writing";
  EXPECT_TRUE(two->BeginRead());
  two->EndRead();
  TvwFileHandle h = two->OpenFile(u"f", 0);
  ASSERT_GE(h, 32);
  // FileWrite called without a bracket takes one itself. The other client is reading, so the write
  // is refused with -1 and code 32.
  EXPECT_EQ(two->FileWrite(h, 0, "x", 1), -1);
  EXPECT_EQ(two->GetLastError(), 32);
  one->EndRead();
  EXPECT_TRUE(two->BeginWrite());
  EXPECT_FALSE(one->BeginRead());
  TvwFileHandle mine = one->OpenFile(u"f", 0);
  EXPECT_EQ(mine, -1) << "opening needs a read bracket too";
  EXPECT_EQ(one->GetLastError(), 32);
  two->EndWrite();

  // One client may upgrade its read bracket only while it is alone.
  ASSERT_TRUE(one->BeginRead());
  // The read bracket stays in force beneath the write bracket and needs its own EndRead later.
  // With a second reader present the same step is refused, because that reader would see data
  // change under it.
  EXPECT_TRUE(one->BeginWrite());
  one->EndWrite();
  ASSERT_TRUE(two->BeginRead());
  EXPECT_FALSE(one->BeginWrite());
  two->EndRead();
  one->EndRead();
  two->CloseFile(h);

  EXPECT_EQ(CompoundMessage([&] { one->EndRead(); }), "EndRead without BeginRead called.");
  EXPECT_EQ(CompoundMessage([&] { one->EndWrite(); }), "EndWrite without BeginWrite called.");
}

TEST_F(CompoundFile, ClosingTheLastHandleUnderAnotherClientsWriteKeepsTheChanges) {
  auto one = Client(true);
  auto two = Client();
  TvwFileHandle h = one->CreateFile(u"f");
  ASSERT_EQ(one->FileWrite(h, 0, Pattern(20000, 1).data(), 20000), 20000);
  // The order matters: the write bracket has to begin before the other client's CloseFile, which
  // would otherwise commit at once. The unsaved tiles must then outlive the closed file until a
  // later commit stores them.
  ASSERT_TRUE(two->BeginWrite());  // the commit cannot happen meanwhile
  one->CloseFile(h);               // the file object goes
  two->EndWrite();
  one->Close();
  two->Close();
  auto fs = Client();
  EXPECT_EQ(Get(*fs, u"f"), Pattern(20000, 1));
}

TEST_F(CompoundFile, ThreadsOfOneProcessTakeTurns) {
  Client(true)->Close();
  // One client stays open throughout, so the threads' clients join the implementation it uses
  // rather than the last one to leave shutting it down.
  auto keep = Client();  // keeps the implementation open between the threads
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes t while threads start. The
    // shared failure counter is atomic for the same reason.
    threads.emplace_back([&, t] {
      auto fs = Client();
      std::u16string name = u"f" + std::u16string(1, static_cast<char16_t>(u'0' + t));
      TvwFileHandle h = fs->CreateFile(name);
      for (int round = 0; round < 20 && h >= 0; ++round) {
        // Each thread and round has a seed of its own, from 0 to 19 for the first thread and 100
        // to 119 for the second, so a block stored in the wrong file or place is noticed.
        Bytes data = Pattern(3000, static_cast<uint32_t>(t * 100 + round));
        // A refused bracket (another client's) is answered by trying again.
        int32_t put = -1;
        for (int tries = 0; tries < 1000 && put < 0; ++tries) {
          // Blocks must be written in order: round 2 starts at 6000, which is the end of the file
          // only if rounds 0 and 1 were stored. Skipping one would make the later writes return 0
          // and be counted as failures.
          put = fs->FileWrite(h, int64_t{round} * 3000, data.data(), 3000);
          if (put < 0) std::this_thread::yield();
        }
        if (put != 3000) ++failures;
      }
      fs->CloseFile(h);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  keep->Close();
  auto fs = Client();
  for (int t = 0; t < 4; ++t) {
    std::u16string name = u"f" + std::u16string(1, static_cast<char16_t>(u'0' + t));
    Bytes got = Get(*fs, name);
    // 20 rounds of 3000 bytes. The assertion also protects the slices below, which would run past
    // the buffer if the file were shorter.
    ASSERT_EQ(got.size(), 60000u) << t;
    for (int round = 0; round < 20; ++round) {
      EXPECT_EQ(Bytes(got.begin() + round * 3000, got.begin() + (round + 1) * 3000),
                Pattern(3000, static_cast<uint32_t>(t * 100 + round)))
          << t << " " << round;
    }
  }
}

TEST_F(CompoundFile, LockFileHoldsTheBracketUntilUnlockFile) {
  auto one = Client(true);
  auto two = Client();
  Put(*one, u"f", Pattern(10, 1));
  TvwFileHandle h1 = one->OpenFile(u"f", 0);
  TvwFileHandle h2 = two->OpenFile(u"f", 0);
  EXPECT_EQ(one->LockFile(h1, 0, 1, true), 1);
  // A refused lock gives 0, while an invalid handle gives a negative value. The range plays no
  // part: these two do not overlap and still exclude each other.
  EXPECT_EQ(two->LockFile(h2, 500, 501, false), 0) << "whatever the range";
  one->UnlockFile(h1, 0, 1, true);
  EXPECT_EQ(two->LockFile(h2, 500, 501, false), 1);
  two->UnlockFile(h2, 500, 501, false);
  one->CloseFile(h1);
  two->CloseFile(h2);
}

TEST_F(CompoundFile, ClosingWithABracketHeldIsRefused) {
  auto fs = Client(true);
  ASSERT_TRUE(fs->BeginRead());
  EXPECT_EQ(InOutMessage([&] { fs->Close(); }), "Closing compound file with active lock.");
  // The exception comes after the client has been closed, so a caller that catches it must not use
  // the client as if it were still open.
  EXPECT_FALSE(fs->IsOpen());
  // The file was let go all the same.
  auto again = Client();
  EXPECT_EQ(again->PageCount(), 2);
}

TEST_F(CompoundFile, AnotherImplementationSeesCommittedChangesSoon) {
  auto writer = Client(true);
  auto reader = Client(false, false);  // an implementation of its own, with its own handle
  Put(*writer, u"f", Pattern(100, 1));
  EXPECT_EQ(Get(*reader, u"f"), Pattern(100, 1));

  // This handle stays open until the end of the test, so EndWrite below is not followed by a
  // commit from closing the last handle, and the background thread has to do it.
  TvwFileHandle h = writer->OpenFile(u"f", 0);
  ASSERT_TRUE(writer->BeginWrite());
  ASSERT_EQ(writer->FileWrite(h, 0, Pattern(5000, 2).data(), 5000), 5000);
  // The physical write lock keeps the other implementation out.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(reader->BeginRead());
  // BeginRead keeps trying for about a second before it gives up. A refusal from a client of the
  // same implementation needs no such wait to be expected, as the locks concerned there are not
  // physical ones.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  writer->EndWrite();
  // The background thread commits and gives the lock back; the reader's
  // cache is dropped because the change counter moved.
  Bytes seen;
  // Polls because the moment of the background commit is not fixed. While the lock is still held,
  // Get returns an empty result, which counts as not yet seen and leads to another try.
  for (int i = 0; i < 100 && seen != Pattern(5000, 2); ++i) {
    seen = Get(*reader, u"f");
    if (seen != Pattern(5000, 2)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(seen, Pattern(5000, 2));
  writer->CloseFile(h);
}

TEST_F(CompoundFile, TenProcessesReadAtOnceAndAnEleventhWaitsInVain) {
  Client(true)->Close();
  // Opening takes a read lock for a moment: all open before the brackets.
  // Each reader has an implementation (a handle) of its own, as a process
  // would, and a thread of its own that begins and ends its bracket.
  auto eleventh = Client(false, false);
  std::vector<std::unique_ptr<TvwCompoundFileIntf>> readers;
  for (int i = 0; i < 10; ++i) readers.push_back(Client(false, false));
  std::atomic<int> reading{0};
  // One flag per reader, all starting as false, lets the test end a chosen bracket. The vector
  // gets its full size here because atomics cannot be copied or moved.
  std::vector<std::atomic<bool>> release(10);
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&, i] {
      if (!readers[i]->BeginRead()) return;
      ++reading;
      while (!release[i]) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      readers[i]->EndRead();
    });
  }
  while (reading < 10) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(eleventh->BeginRead());
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LE(waited, std::chrono::milliseconds(4000));
  // Frees one place of the ten. The thread is joined first so that its EndRead is done before the
  // same client is closed from this thread.
  release[4] = true;
  threads[4].join();
  readers[4]->Close();  // gives its lock byte back
  EXPECT_TRUE(eleventh->BeginRead());
  eleventh->EndRead();
  for (int i = 0; i < 10; ++i) release[i] = true;
  for (int i = 0; i < 10; ++i) {
    // Thread 4 was joined above, and joining a thread twice throws.
    if (threads[i].joinable()) threads[i].join();
  }
}

TEST_F(CompoundFile, AWriterInAnotherProcessExcludesReadersUntilItEnds) {
  auto fs = Client(true);
  Put(*fs, u"f", Pattern(100, 1));
  fs->Close();  // no background thread across the fork
  // The child's return value is its exit code: 2 and 3 tell which step failed, and the parent
  // expects 0. Signals and waits fix the order, so the parent tries to open exactly while the
  // child holds its write bracket.
  ChildProcess child([&](ChildChannel& ch) {
    TvwCompoundFileIntf own;
    own.SetFileName(name_);
    own.SetSharedAccess(false);
    own.Open();
    TvwFileHandle h = own.OpenFile(u"f", 0);
    if (h < 0 || !own.BeginWrite()) return 2;
    Bytes data = Pattern(100, 9);
    if (own.FileWrite(h, 0, data.data(), 100) != 100) return 3;
    ch.Signal("writing");
    ch.Wait();
    own.EndWrite();
    // Closing the last handle commits, so the change is in the file before the child reports that
    // it is done. The parent can then read it although the child still has the container open.
    own.CloseFile(h);
    ch.Signal("done");
    ch.Wait();
    own.Close();
    return 0;
  });
  ASSERT_EQ(child.Expect(), "writing");
  // Even opening needs a read lock for a moment.
  EXPECT_EQ(InOutMessage([&] { fs = Client(); }), "Cannot lock file " + path_ + ".");
  child.Send("go");
  ASSERT_EQ(child.Expect(), "done");
  fs = Client();
  EXPECT_EQ(Get(*fs, u"f"), Pattern(100, 9));
  child.Send("go");
  EXPECT_EQ(child.Join(), 0);
}

TEST_F(CompoundFile, AKilledWriterLeavesTheContainerUsable) {
  auto fs = Client(true);
  Put(*fs, u"f", Pattern(100, 1));
  fs->Close();
  ChildProcess child([&](ChildChannel& ch) {
    TvwCompoundFileIntf own;
    own.SetFileName(name_);
    own.SetSharedAccess(false);
    own.Open();
    TvwFileHandle h = own.OpenFile(u"f", 0);
    Bytes data = Pattern(100, 9);
    if (h < 0 || !own.BeginWrite() || own.FileWrite(h, 0, data.data(), 100) != 100) return 2;
    ch.Signal("writing");
    // The child stops here with the bracket held and the data uncommitted. The parent kills it at
    // this point, so neither EndWrite nor CloseFile runs.
    ch.Wait();
    return 0;
  });
  ASSERT_EQ(child.Expect(), "writing");
  child.Kill();
  fs = Client();
  // Its lock went with it, and its uncommitted change never reached the file.
  EXPECT_EQ(Get(*fs, u"f"), Pattern(100, 1));
}

// ---- Maintenance -----------------------------------------------------------------

TEST_F(CompoundFile, CheckFindsNothingInAHealthyContainer) {
  {
    auto fs = Client(true);
    ASSERT_TRUE(fs->CreateDir(u"\\d"));
    Put(*fs, u"\\d\\a", Pattern(20000, 1));
    Put(*fs, u"\\b", Pattern(9000, 2));
    Put(*fs, u"\\c", Pattern(30000, 3));
    ASSERT_TRUE(fs->DeleteFile(u"\\b"));  // a free list in the middle
  }
  TvwCompoundFileIntf fs;
  fs.SetFileName(name_);
  std::vector<std::u16string> reported;
  EXPECT_EQ(fs.PerformCheck([&](const std::u16string& p, const std::u16string& m) {
    reported.push_back(p + u": " + m);
  }), 0);
  EXPECT_TRUE(reported.empty());
}

TEST_F(CompoundFile, CheckReportsAChainWithoutEntryAndAWrongSize) {
  {
    auto fs = Client(true);
    Put(*fs, u"\\a", Pattern(20000, 1));  // tiles 2-4
    Put(*fs, u"\\b", Pattern(100, 2));    // tile 5
  }
  // Free the first entry by hand (its name byte) and claim a size for the
  // second that its one tile cannot hold.
  std::string b = OsBytes();
  // Entries in the root directory are 109 bytes long and start at tile 1. A zero first byte marks
  // the first one as free, while its 3 tiles stay linked in the table without an owner.
  b[8192] = 0;
  int64_t wrong = 9000;
  // Skips tile 0, then the first entry, then 81 bytes into the second entry, where the 8-byte size
  // lies. 9000 bytes would need 2 tiles, but the file has 1.
  std::memcpy(&b[8192 + 109 + 81], &wrong, 8);
  int32_t count = 0;
  const Defects reported = CheckBytes(b, count);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_EQ(reported[0].first, u"<UnassignedFile1>");
  EXPECT_EQ(reported[0].second,
            u"Tile chain starting at tile no 2 has no corresponding directory entry.");
  // A chain without entry has no size to agree with its tiles either.
  EXPECT_EQ(reported[1].first, u"<UnassignedFile1>");
  // The ownerless chain is reported twice: as missing an entry, and with size -1 against its 3
  // tiles of 8192 bytes.
  EXPECT_EQ(reported[1].second, u"File size is different for directory (-1) and FAT (24576).");
  EXPECT_EQ(reported[2].first, u"\\b");
  EXPECT_EQ(reported[2].second, u"File size is different for directory (9000) and FAT (8192).");
}

TEST_F(CompoundFile, CheckReportsATileCountWhoseTableTheFileCannotHold) {
  {
    auto fs = Client(true);
    Put(*fs, u"\\a", Pattern(100, 1));  // tile 2
  }
  // A damaged count whose tile table would run far past the file's three
  // tiles is one defect, not records for every tile it claims.
  std::string b = OsBytes();
  ASSERT_EQ(b.size(), 3u * kTile);
  const int32_t huge = 0x75810009;
  // Overwrites the tile count at offset 12. At 4 bytes per table entry the claimed count needs
  // nearly 8 GB of table, so the checker has to compare it with the file's length before walking
  // the table.
  std::memcpy(&b[12], &huge, 4);
  int32_t count = 0;
  const Defects reported = CheckBytes(b, count);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].first, u"<FAT>");
  EXPECT_EQ(reported[0].second, u"Tile count 1971388425 needs a tile table longer than the file (24576 bytes).");
}

TEST_F(CompoundFile, CheckNeedsTheContainerClosed) {
  auto fs = Client(true);
  EXPECT_EQ(InOutMessage([&] { fs->PerformCheck(); }),
            "Compound file " + path_ + " must not be open in order to perform check.");
  // Another opener keeps the exclusive check out.
  TvwCompoundFileIntf check;
  check.SetFileName(name_);
  // The refusal above concerns the client's own open container. This second object is closed
  // itself and fails because fs still holds the file.
  EXPECT_EQ(InOutMessage([&] { check.PerformCheck(); }), "Cannot open file " + path_ + ".");
}

TEST_F(CompoundFile, CompressDropsFreeTilesAndKeepsABackup) {
  auto fs = Client(true);
  ASSERT_TRUE(fs->CreateDir(u"\\d"));
  Put(*fs, u"\\a", Pattern(40000, 1));
  Put(*fs, u"\\d\\b", Pattern(20000, 2));
  // An empty file has an entry but no tiles, so compressing must carry it over by its entry alone.
  Put(*fs, u"\\d\\e", Bytes{});
  ASSERT_TRUE(fs->DeleteFile(u"\\a"));
  // The deleted 40000 bytes filled 5 tiles. They stay in the container because the tiles of b come
  // after them, which gives Compress something to drop.
  EXPECT_EQ(fs->FreePagesCount(), 5);
  int32_t before = fs->PageCount();

  TvwFileHandle h = fs->OpenFile(u"\\d\\b", 0);
  EXPECT_EQ(CompoundMessage([&] { fs->Compress(); }), "Cannot compress with open files.");
  fs->CloseFile(h);
  EXPECT_EQ(fs->PageCount(), before);

  fs->Compress();
  ASSERT_TRUE(fs->IsOpen());
  EXPECT_EQ(fs->FreePagesCount(), 0);
  // Exactly the 5 free tiles are gone, and the client is open again on the compacted container
  // without a call to Open.
  EXPECT_EQ(fs->PageCount(), before - 5);
  EXPECT_EQ(Get(*fs, u"\\d\\b"), Pattern(20000, 2));
  EXPECT_TRUE(fs->FileExists(u"\\d\\e"));
  EXPECT_FALSE(fs->FileExists(u"\\a"));
  EXPECT_TRUE(TvwCompoundFileIntf::IsCompoundFile(Utf8ToUtf16(dir_.File("db.bak.vazd"))));
  // The temporary container must not be left behind with contents; the earlier state is kept under
  // the .bak name instead.
  EXPECT_EQ(ReadFileText(dir_.File("db.tmp.vazd")), "");
}

TEST_F(CompoundFile, ExportCopiesInnerFilesOut) {
  auto fs = Client(true);
  ASSERT_TRUE(fs->CreateDir(u"\\d"));
  Put(*fs, u"\\d\\a.vazt", Pattern(20000, 1));
  Put(*fs, u"\\d\\b.vazt", Pattern(10, 2));
  // Changes still in the cache are exported too.
  TvwFileHandle h = fs->OpenFile(u"\\d\\b.vazt", 0);
  ASSERT_TRUE(fs->BeginWrite());
  // Appends at offset 10, the end of the file, which makes 9010 bytes. The handle stays open over
  // the export, so no closing commit stores the data beforehand.
  ASSERT_EQ(fs->FileWrite(h, 10, Pattern(9000, 3).data(), 9000), 9000);
  fs->EndWrite();
  fs->ExportFiles(u"\\d\\*", Utf8ToUtf16(dir_.path() + "/"), false);
  std::string a = ReadFileText(dir_.File("a.vazt"));
  Bytes want = Pattern(20000, 1);
  EXPECT_EQ(a, std::string(want.begin(), want.end()));
  Bytes b = Pattern(10, 2);
  Bytes tail = Pattern(9000, 3);
  b.insert(b.end(), tail.begin(), tail.end());
  std::string got = ReadFileText(dir_.File("b.vazt"));
  EXPECT_EQ(got, std::string(b.begin(), b.end()));
  fs->CloseFile(h);
  // An exact name that is missing raises an exception, and so does a pattern in a missing
  // directory below.
  EXPECT_EQ(InOutMessage([&] { fs->ExportFile(u"\\d\\zz", Utf8ToUtf16(dir_.File("zz"))); }),
            "File \\d\\zz not found.");
  EXPECT_EQ(InOutMessage([&] { fs->ExportFiles(u"\\no\\*", u"/tmp/", false); }),
            "Directory \"\\no\" not found.");
}

TEST_F(CompoundFile, AFailedCommitIsReportedNotLost) {
  Client(true)->Close();
  TvwOSFileSystem os;
  // Declared before the client, so that the fault layer and the real file system beneath it still
  // exist when the client is destroyed.
  testsupport::FaultFileSystem faults(os);
  auto fs = Client(false, true, &faults);
  TvwFileHandle h = fs->CreateFile(u"f");
  ASSERT_GE(h, 32);
  ASSERT_TRUE(fs->BeginWrite());
  ASSERT_EQ(fs->FileWrite(h, 0, Pattern(100, 1).data(), 100), 100);
  // Armed while the write bracket is held, so no commit can slip through first. The fault lasts
  // until cleared, so a repeated attempt cannot quietly succeed.
  faults.Fail(testsupport::FaultFileSystem::Op::kWrite, 112, testsupport::FaultFileSystem::kForever);
  fs->EndWrite();
  std::string text = CompoundMessage([&] { fs->CloseFile(h); });
  // Checks that the message starts with this text; the page number and what follows may vary.
  EXPECT_EQ(text.rfind("Fatal compound file error: Cannot commit page ", 0), 0u) << text;
  // Writes work again before the client is destroyed, so its closing does not run into the
  // injected fault.
  faults.ClearFaults();
}

TEST_F(CompoundFile, AFailureOfTheBackgroundCommitIsRaisedByClose) {
  Client(true)->Close();
  TvwOSFileSystem os;
  testsupport::FaultFileSystem faults(os);
  auto fs = Client(false, true, &faults);
  TvwFileHandle h = fs->CreateFile(u"f");
  ASSERT_TRUE(fs->BeginWrite());
  ASSERT_EQ(fs->FileWrite(h, 0, Pattern(100, 1).data(), 100), 100);
  faults.Fail(testsupport::FaultFileSystem::Op::kWrite, 112, testsupport::FaultFileSystem::kForever);
  fs->EndWrite();
  // The thread tries its commit within about 50 ms, fails and ends; it
  // worked inside the container's section, which the next call enters.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  fs->GetFreeListPage();
  // The fault is lifted before Close on purpose: the exception expected next can then come just
  // from the failure kept by the background thread, not from a new failing write.
  faults.ClearFaults();
  std::string text = CompoundMessage([&] { fs->Close(); });
  EXPECT_EQ(text.rfind("Fatal compound file error: Cannot commit page ", 0), 0u) << text;
  EXPECT_FALSE(fs->IsOpen());
}

// ---- The page manager on a container ------------------------------------------------

TEST_F(CompoundFile, ClientStoragePagesSurviveReopeningTheContainer) {
  // Outlives both storages, which hold a pointer to it. Each storage is likewise declared after
  // the container client it works on and is destroyed first.
  TVazPageManager pm;
  pm.RegisterClient(1, 40960);
  {
    auto fs = Client(true);
    ASSERT_TRUE(fs->CreateDir(u"\\db"));
    TVazClientStorage cs(&pm, fs.get(), 1, nullptr);
    cs.SetName(u"\\db\\t.vazi");
    cs.SetPageSize(4096);
    cs.NewStorage();
    for (int32_t p = 0; p < 7; ++p) {
      auto site = cs.NewPage(p);
      // The page number serves as the seed, so a page that comes back in another's place fails the
      // comparison.
      Bytes data = Pattern(4096, static_cast<uint32_t>(p));
      site->CopyFrom(data.data(), 0, 0, 4096);
    }
    // The storage is flushed and closed before its container, since its pages are written through
    // that client.
    cs.Flush();
    cs.Close();
    fs->Close();
  }
  auto fs = Client();
  TVazClientStorage cs(&pm, fs.get(), 1, nullptr);
  cs.SetName(u"\\db\\t.vazi");
  cs.SetPageSize(4096);
  cs.Open(false, false);
  // Seven pages are 28672 bytes, which is 3.5 tiles. The file occupies 4 tiles (32768 bytes),
  // which the storage counts as 8 pages, although the last was not written.
  EXPECT_EQ(cs.PageCount(), 8) << "whole tiles";
  for (int32_t p = 0; p < 7; ++p) {
    auto site = cs.ReadPage(p);
    Bytes data(4096);
    site->CopyTo(0, data.data(), 0, 4096);
    EXPECT_EQ(data, Pattern(4096, static_cast<uint32_t>(p))) << p;
  }
  cs.Close();
}

// A damaged container (seeded bit flips, zeroed runs, extreme values,
// truncation) opens with an error, or its files read with an error or to
// their end: nothing is read outside a buffer and no chain walk runs on.
TEST_F(CompoundFile, DamagedContainersAreRefusedOrReadNeverACrash) {
  const std::u16string names[] = {u"a.vazt", u"b.vazi", u"c.vazm"};
  {
    auto fs = Client(true);
    Put(*fs, names[0], Pattern(100, 1));
    Put(*fs, names[1], Pattern(9000, 2));
    Put(*fs, names[2], Pattern(20000, 3));
  }
  const testsupport::TFileBytes pristine = testsupport::ReadFileBytes(path_);
  const int rounds = testsupport::DamageRounds(120);
  for (int round = 0; round < rounds; ++round) {
    // Each round has its own fixed seed and starts from the undamaged bytes, so a failing round
    // can be repeated alone and damage does not add up. The trace prints what was done to the
    // bytes.
    std::mt19937 rng(3000 + static_cast<uint32_t>(round));
    testsupport::TFileBytes bytes = pristine;
    SCOPED_TRACE(testsupport::DamageBytes(bytes, rng));
    testsupport::WriteFileBytes(path_, bytes);
    try {
      // Asks for an implementation of its own, opened anew on the bytes just written. It is
      // destroyed at the end of the try block, also when an exception passes, before the next
      // round replaces the file.
      auto fs = Client(false, false);
      for (const std::u16string& name : names) {
        TvwFileHandle h = fs->OpenFile(name, fmOpenRead);
        if (h < 0) continue;
        // In pieces: a damaged size may be far beyond the container.
        std::vector<uint8_t> piece(4096);
        const int64_t size = fs->GetFileSize(h);
        // The second condition bounds the loop by the real file length, because a damaged size can
        // claim terabytes. A read that returns 0 or an error also ends it.
        for (int64_t at = 0; at < size && at <= static_cast<int64_t>(bytes.size()); at += 4096)
          if (fs->FileRead(h, at, piece.data(), 4096) <= 0) break;
        fs->CloseFile(h);
      }
    } catch (const Exception&) {
    }
  }
}

}  // namespace
}  // namespace vaz
