/*
 * Drives the in-memory file system through its file calls: creating, positioned reading and
 * writing, resizing, deleting, renaming and searching. Reads and writes name their own offset, so
 * no file position is carried between calls. Failing calls return -1 or false, and some tests then
 * ask GetLastError for the reason. The last test checks which paths the services route to this
 * file system.
 */
#include "engine/foundation/in_memory_file_system.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/services.h"
#include "engine/foundation/utf_text.h"
#include "platform/os/errors.h"

namespace vaz {
namespace {

// Each step adds 7 modulo 256, so shifted data shows up, and two patterns with different seeds
// below 256 differ at every index.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// Collects the names a search yields, with a slash after directories. The set makes the result
// independent of the order of the hits. The search is closed even if nothing was found.
std::set<std::string> Found(TvwFileSystem& fs, const std::u16string& pattern, int32_t attr = 0) {
  std::set<std::string> names;
  TvwFindFileRec rec;
  if (fs.FindFirstFile(pattern, attr, rec)) {
    do names.insert(Utf16ToUtf8(rec.Name) + ((rec.Attr & faDirectory) != 0 ? "/" : ""));
    while (fs.FindNextFile(rec));
  }
  fs.FindFileClose(rec);
  return names;
}

TEST(InMemoryFileSystem, PagesWrittenOutOfOrderReadBackWithTheGapsZero) {
  TvwInMemoryFileSystem fs;
  const TvwFileHandle h = fs.CreateFile(u"/<temporary>/T.vazt");
  ASSERT_GE(h, 0);
  const std::vector<uint8_t> third = Pattern(8192, 3), first = Pattern(8192, 1);
  // Writing the third page first makes the file 24,576 bytes long at once; the second page is
  // never written and has to read as zeros.
  ASSERT_EQ(fs.FileWrite(h, 2 * 8192, third.data(), 8192), 8192);
  ASSERT_EQ(fs.FileWrite(h, 0, first.data(), 8192), 8192);
  EXPECT_EQ(fs.GetFileSize(h), 3 * 8192);

  // The filler 0xEE makes sure that zeros found in the gap were really delivered by the read.
  std::vector<uint8_t> read(8192 * 3 + 100, 0xEE);
  // A read past the end returns what there is.
  ASSERT_EQ(fs.FileRead(h, 0, read.data(), static_cast<int32_t>(read.size())), 3 * 8192);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), read.begin()));
  EXPECT_TRUE(std::all_of(read.begin() + 8192, read.begin() + 2 * 8192, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(third.begin(), third.end(), read.begin() + 2 * 8192));
  EXPECT_EQ(fs.FileRead(h, 3 * 8192, read.data(), 10), 0);
  EXPECT_TRUE(fs.EndOfFile(h, 3 * 8192));
  EXPECT_FALSE(fs.EndOfFile(h, 3 * 8192 - 1));

  // Gathered writes land one after the other.
  const TvwFileSystem::WritePart parts[] = {{third.data(), 100}, {first.data(), 50}};
  // The parts cover 10 to 109 and 110 to 159, and the result is the sum of their sizes.
  ASSERT_EQ(fs.FileWriteGather(h, 10, parts, 2), 150);
  ASSERT_EQ(fs.FileRead(h, 10, read.data(), 150), 150);
  EXPECT_TRUE(std::equal(third.begin(), third.begin() + 100, read.begin()));
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 50, read.begin() + 100));

  // Scattered reads fill the parts in turn, short at the end.
  std::vector<uint8_t> low(100, 0xEE), high(8192, 0xEE);
  const TvwFileSystem::ReadPart scatter[] = {{low.data(), 100}, {high.data(), 8192}};
  ASSERT_EQ(fs.FileReadScatter(h, 10, scatter, 2), 8292);
  EXPECT_TRUE(std::equal(third.begin(), third.begin() + 100, low.begin()));
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 50, high.begin()));
  // Just 150 bytes are left before the end: the first part takes its full 100 and the second gets
  // the remaining 50.
  EXPECT_EQ(fs.FileReadScatter(h, 3 * 8192 - 150, scatter, 2), 150);
  EXPECT_TRUE(std::equal(third.end() - 150, third.end() - 50, low.begin()));
  EXPECT_TRUE(std::equal(third.end() - 50, third.end(), high.begin()));
  EXPECT_EQ(fs.FileReadScatter(h, 3 * 8192, scatter, 2), 0);

  // Cutting shortens; a larger size leaves the file as it is.
  fs.SetFileSize(h, 8192);
  EXPECT_EQ(fs.GetFileSize(h), 8192);
  fs.SetFileSize(h, 5 * 8192);
  EXPECT_EQ(fs.GetFileSize(h), 8192);
  fs.CloseFile(h);

  // Opened again, under another case and slash, the bytes are there.
  const TvwFileHandle again = fs.OpenFile(u"\\<TEMPORARY>\\t.VAZT", fmOpenReadWrite | fmShareExclusive);
  ASSERT_GE(again, 0);
  EXPECT_EQ(fs.GetFileSize(again), 8192);
  fs.CloseFile(again);
  // A closed handle is refused with -1, which differs from the 0 that a read at the end of the
  // file returns.
  EXPECT_EQ(fs.FileRead(again, 0, read.data(), 1), -1);
  EXPECT_EQ(fs.GetLastError(), static_cast<int32_t>(plat::os::kErrorInvalidHandle));
}

TEST(InMemoryFileSystem, AMissingFileIsNotFoundAndAnOpenOneIsNotEmptiedUnderItsHolder) {
  TvwInMemoryFileSystem fs;
  EXPECT_EQ(fs.OpenFile(u"/<temporary>/none.vazt", fmOpenRead), -1);
  EXPECT_EQ(fs.GetLastError(), static_cast<int32_t>(plat::os::kErrorFileNotFound));
  EXPECT_FALSE(fs.FileExists(u"/<temporary>/none.vazt"));
  EXPECT_FALSE(fs.DeleteFile(u"/<temporary>/none.vazt"));

  const TvwFileHandle h = fs.CreateFile(u"/<temporary>/a.vazt");
  const std::vector<uint8_t> bytes = Pattern(300, 9);
  ASSERT_EQ(fs.FileWrite(h, 0, bytes.data(), 300), 300);
  // Creating an existing file would empty it, so this fails while h is open. The name differs only
  // in case and still means the same file.
  EXPECT_EQ(fs.CreateFile(u"/<temporary>/A.vazt"), -1);
  EXPECT_EQ(fs.GetLastError(), static_cast<int32_t>(plat::os::kErrorSharingViolation));
  EXPECT_EQ(fs.GetFileSize(h), 300);

  // Deleted while open: the name is free at once, the holder keeps its bytes.
  EXPECT_TRUE(fs.DeleteFile(u"/<temporary>/a.vazt"));
  EXPECT_FALSE(fs.FileExists(u"/<temporary>/a.vazt"));
  std::vector<uint8_t> read(300);
  ASSERT_EQ(fs.FileRead(h, 0, read.data(), 300), 300);
  EXPECT_EQ(read, bytes);
  // The new file shares just the name with the deleted one; the two handles keep separate contents
  // and sizes.
  const TvwFileHandle fresh = fs.CreateFile(u"/<temporary>/a.vazt");
  ASSERT_GE(fresh, 0);
  EXPECT_EQ(fs.GetFileSize(fresh), 0);
  EXPECT_EQ(fs.GetFileSize(h), 300);
  fs.CloseFile(h);
  fs.CloseFile(fresh);
  // The deleted file no longer counts, so one is left, and Clear returns how many files it
  // removed.
  EXPECT_EQ(fs.FileCount(), 1);
  EXPECT_EQ(fs.Clear(), 1);
  EXPECT_EQ(fs.FileCount(), 0);
}

// A closed file that is deleted leaves its storage to the next file made,
// which starts empty all the same: the bytes it did not write read as zero,
// never as the deleted file's.
TEST(InMemoryFileSystem, ADeletedFilesStorageServesTheNextFileEmpty) {
  TvwInMemoryFileSystem fs;
  const TvwFileHandle old_file = fs.CreateFile(u"/<temporary>/old.vazt");
  const std::vector<uint8_t> old_bytes = Pattern(3 * 8192, 5);
  ASSERT_EQ(fs.FileWrite(old_file, 0, old_bytes.data(), 3 * 8192), 3 * 8192);
  fs.CloseFile(old_file);
  EXPECT_EQ(fs.SpareBytes(), 0);
  EXPECT_TRUE(fs.DeleteFile(u"/<temporary>/old.vazt"));
  // At least the file's size, since the storage kept may be larger than the content was.
  EXPECT_GE(fs.SpareBytes(), 3 * 8192);

  const TvwFileHandle h = fs.CreateFile(u"/<temporary>/new.vazt");
  ASSERT_GE(h, 0);
  // Creating the file already takes over the spare storage, before the first write.
  EXPECT_EQ(fs.SpareBytes(), 0);
  EXPECT_EQ(fs.GetFileSize(h), 0);
  const std::vector<uint8_t> page = Pattern(8192, 1);
  // Only the third page is written, so leftovers of the deleted file would show up in the first
  // two if the reused storage weren't cleared.
  ASSERT_EQ(fs.FileWrite(h, 2 * 8192, page.data(), 8192), 8192);
  std::vector<uint8_t> read(3 * 8192);
  ASSERT_EQ(fs.FileRead(h, 0, read.data(), 3 * 8192), 3 * 8192);
  EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 2 * 8192), std::vector<uint8_t>(2 * 8192, 0));
  EXPECT_EQ(std::vector<uint8_t>(read.begin() + 2 * 8192, read.end()), page);
  fs.CloseFile(h);

  // A file deleted while open is not given away under its holder.
  const TvwFileHandle held = fs.CreateFile(u"/<temporary>/held.vazt");
  ASSERT_EQ(fs.FileWrite(held, 0, page.data(), 8192), 8192);
  EXPECT_TRUE(fs.DeleteFile(u"/<temporary>/held.vazt"));
  // The storage still belongs to the open handle, so none of it becomes spare; the write to other
  // below must not change what held reads.
  EXPECT_EQ(fs.SpareBytes(), 0);
  const TvwFileHandle other = fs.CreateFile(u"/<temporary>/other.vazt");
  ASSERT_EQ(fs.FileWrite(other, 0, old_bytes.data(), 8192), 8192);
  std::vector<uint8_t> kept(8192);
  ASSERT_EQ(fs.FileRead(held, 0, kept.data(), 8192), 8192);
  EXPECT_EQ(kept, page);
  fs.CloseFile(held);
  fs.CloseFile(other);
}

TEST(InMemoryFileSystem, SearchesFindByPatternWithinOneDirectory) {
  TvwInMemoryFileSystem fs;
  // Nobody creates the directory sub; it exists because a file path runs through it.
  for (const char16_t* name : {u"/<temporary>/G_abc.vazt", u"/<temporary>/G_abc!sys_Restricted.vazi",
                               u"/<temporary>/H_xyz.vazt", u"/<temporary>/sub/G_deep.vazt"})
    fs.CloseFile(fs.CreateFile(name));
  struct Case {
    const char16_t* pattern;
    int32_t attr;
    std::set<std::string> names;
  };
  // Directories are returned only if faDirectory is asked for, so the star pattern with 0 leaves
  // sub out. Patterns don't reach into subdirectories either: G_deep.vazt is missing from the
  // first case.
  const Case cases[] = {
      {u"/<temporary>/*.vazt", 0, {"G_abc.vazt", "H_xyz.vazt"}},
      {u"/<temporary>/g_*", 0, {"G_abc!sys_Restricted.vazi", "G_abc.vazt"}},
      {u"/<temporary>/*", 0, {"G_abc!sys_Restricted.vazi", "G_abc.vazt", "H_xyz.vazt"}},
      {u"/<temporary>/h_XYZ.VAZT", 0, {"H_xyz.vazt"}},
      {u"/<temporary>/sub/*.*", 0, {"G_deep.vazt"}},
      {u"/<temporary>/sub", faDirectory, {"sub/"}},
      {u"/<temporary>/sub", 0, {}},
      {u"/<temporary>/none.vazt", 0, {}},
      // One name without a pattern: a file, a directory, or nothing (a
      // name that only begins another one).
      {u"//<temporary>\\sub/g_DEEP.vazt", 0, {"G_deep.vazt"}},
      {u"/<temporary>/G_abc", faDirectory, {}},
      {u"/<temporary>/su", faDirectory, {}},
      {u"/<temporary>/sub/", faDirectory, {"sub/"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(fs, c.pattern, c.attr), c.names) << Utf16ToUtf8(c.pattern);
  EXPECT_TRUE(fs.DirectoryExists(u"/<temporary>/sub"));
  EXPECT_TRUE(fs.FileExists(u"/<temporary>/G_ABC.vazt"));
  EXPECT_FALSE(fs.FileExists(u"/<temporary>/sub"));
  EXPECT_FALSE(fs.FileExists(u"/<temporary>/G_abc"));

  ASSERT_TRUE(fs.RenameFile(u"/<temporary>/H_xyz.vazt", u"/<temporary>/K.vazt"));
  // Renaming doesn't replace a file: the target exists under another case, so the call fails and
  // K.vazt stays, as the final search confirms.
  EXPECT_FALSE(fs.RenameFile(u"/<temporary>/K.vazt", u"/<temporary>/g_ABC.vazt"));
  // The old name went away with the first rename, so there is nothing left to rename.
  EXPECT_FALSE(fs.RenameFile(u"/<temporary>/H_xyz.vazt", u"/<temporary>/L.vazt"));
  EXPECT_EQ(Found(fs, u"/<temporary>/*.vazt"), (std::set<std::string>{"G_abc.vazt", "K.vazt"}));
}

TEST(InMemoryFileSystem, TheServicesHandTheTemporaryDirectoryToTheirMemory) {
  TVazServices services(1);
  TvwInMemoryFileSystem* memory = &services.TemporaryFileSystem();
  const std::u16string dir = TVazServices::TemporaryDir();
  EXPECT_EQ(services.DetermineFileSystem(dir), memory);
  EXPECT_EQ(services.DetermineFileSystem(u"/<TEMPORARY>"), memory);
  EXPECT_NE(services.DetermineFileSystem(u"/tmp"), memory);
  // A shared beginning isn't enough: with an x appended, the path names a different directory and
  // goes elsewhere.
  EXPECT_NE(services.DetermineFileSystem(dir + u"x"), memory);
  EXPECT_NE(services.DetermineFileSystem(u""), memory);
}

}  // namespace
}  // namespace vaz
