// The OS file system: open modes, sharing and locks across handles and
// processes, sizes, name resolution, searches and copies.
#include "engine/foundation/os_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/foundation/file_system_stream.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "platform/os/errors.h"
#include "tests/support/child_process.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::ChildChannel;
using testsupport::ChildProcess;
using testsupport::FaultFileSystem;
using testsupport::TempDir;

using testsupport::ReadFileText;
using testsupport::WriteFileText;

// An OS file system whose base directory is a fresh temporary directory.
class OsFileSystemTest : public ::testing::Test {
 protected:
  OsFileSystemTest() { fs.SetBaseDirectory(Utf8ToUtf16(dir.path())); }
  // The native path of a file in the base directory, for preparing and checking files without
  // going through fs.
  std::string Path(const std::string& name) { return dir.File(name); }

  // Declared before fs, so the directory is still there when fs is destroyed.
  TempDir dir;
  TvwOSFileSystem fs;
};

// The child opens the file unshared and stops; the parent sees every access refused, kills the
// child and then gets both the file and the lock. Nothing is closed or unlocked by the child, so
// the release comes from the end of its process alone.
TEST_F(OsFileSystemTest, HeldFileRefusesOtherProcessesUntilItsHolderIsKilled) {
  WriteFileText(Path("t.vazt"), "0123456789");
  ChildProcess a([&](ChildChannel& ch) {
    TvwOSFileSystem own;
    own.SetBaseDirectory(Utf8ToUtf16(dir.path()));
    TvwFileHandle h = own.OpenFile(u"t.vazt", 18);
    // The exit codes tell the failing step. On either early return "held" is never signalled, and
    // the parent's first assertion cannot pass.
    if (h < 0 || own.LockFile(h, 0, 5, true) != 1) return 2;
    // No second handle of the file can be opened in this process either.
    if (own.OpenFile(u"t.vazt", 66) != -1 || own.GetLastError() != 32) return 3;
    ch.Signal("held");
    // Keeps the handle and the lock alive until the parent kills the process.
    ch.Wait();
    return 0;
  });
  ASSERT_EQ(a.Expect(), "held");
  // Cleared first, so that the 32 read below can only come from the refused opening.
  fs.SetLastError(0);
  EXPECT_EQ(fs.OpenFile(u"t.vazt", 66), -1);
  EXPECT_EQ(fs.GetLastError(), 32);
  EXPECT_FALSE(fs.DeleteFile(u"t.vazt"));
  EXPECT_EQ(fs.GetLastError(), 32);
  a.Kill();
  TvwFileHandle h = fs.OpenFile(u"t.vazt", 66);
  ASSERT_GE(h, 0);
  EXPECT_EQ(fs.LockFile(h, 0, 5, true), 1);
  fs.CloseFile(h);
  // Neither the refused deletion nor the openings changed the contents.
  EXPECT_EQ(ReadFileText(Path("t.vazt")), "0123456789");
}

TEST_F(OsFileSystemTest, LocksExcludeOtherHandlesOfTheProcessAndOtherProcesses) {
  WriteFileText(Path("t.vazl"), std::string(100, '\0'));
  ChildProcess a([&](ChildChannel& ch) {
    TvwOSFileSystem own;
    own.SetBaseDirectory(Utf8ToUtf16(dir.path()));
    // Two handles in one process: mode 66 lets another 66 in, so what is refused below is the lock
    // and not the opening.
    TvwFileHandle h1 = own.OpenFile(u"t.vazl", 66);
    TvwFileHandle h2 = own.OpenFile(u"t.vazl", 66);
    // LockFile takes a start and an end that is not included: 0, 5 covers bytes 0 to 4.
    if (h1 < 0 || h2 < 0 || own.LockFile(h1, 0, 5, true) != 1) return 2;
    if (own.LockFile(h2, 2, 4, true) != 0) return 3;  // bytes 2-3
    // Plain POSIX record locks would all be dropped here, because closing any descriptor of a file
    // releases the process's locks on it. The parent's refused lock below shows that the lock of
    // h1 survives.
    own.CloseFile(h2);                                // h1 keeps its lock
    ch.Signal("locked");
    ch.Wait();
    return 0;
  });
  ASSERT_EQ(a.Expect(), "locked");
  TvwFileHandle h = fs.OpenFile(u"t.vazl", 66);
  ASSERT_GE(h, 0);
  // Bytes 2 and 3 lie inside the child's 0 to 4. A refused lock returns 0 and sets error 33,
  // unlike the 32 of a refused opening.
  EXPECT_EQ(fs.LockFile(h, 2, 4, true), 0);
  EXPECT_EQ(fs.GetLastError(), 33);
  // Byte 5 is the first one past the child's range, so neighbouring ranges do not collide.
  EXPECT_EQ(fs.LockFile(h, 5, 6, true), 1);
  a.Kill();
  EXPECT_EQ(fs.LockFile(h, 0, 5, true), 1);
  fs.CloseFile(h);
}

TEST_F(OsFileSystemTest, ClosingOneHandleKeepsTheLocksOfAnother) {
  WriteFileText(Path("t.vazl"), std::string(10, '\0'));
  TvwFileHandle h1 = fs.OpenFile(u"t.vazl", 66);
  TvwFileHandle h2 = fs.OpenFile(u"t.vazl", 66);
  TvwFileHandle h3 = fs.OpenFile(u"t.vazl", 66);
  ASSERT_EQ(fs.LockFile(h1, 0, 4, true), 1);
  // Byte 3 is the last one h1 holds. The last argument is false here and the lock is refused all
  // the same.
  EXPECT_EQ(fs.LockFile(h2, 3, 4, false), 0);  // every lock is exclusive
  fs.CloseFile(h2);
  // Asked through a third handle after h2 is closed: byte 0 must still belong to h1.
  EXPECT_EQ(fs.LockFile(h3, 0, 1, true), 0);
  fs.UnlockFile(h1, 0, 4, true);
  // The same request succeeds once h1 has unlocked, so the refusal before came from that lock.
  EXPECT_EQ(fs.LockFile(h3, 0, 1, true), 1);
  fs.CloseFile(h1);
  fs.CloseFile(h3);
}

TEST_F(OsFileSystemTest, OpenModesAndTheirSharing) {
  WriteFileText(Path("t.vazt"), "abc");
  // Each row opens the file in the first mode and, with that handle still open, in the second. The
  // numbers mix bases: 66 is 0x42, 64 is 0x40 and 18 is 0x12. The order matters: 0x20 admits
  // another 0x20 but not 66.
  struct Case { int32_t first; int32_t second; bool opens; } cases[] = {
      {66, 66, true}, {64, 0x42, true}, {0x20, 0x20, true}, {0x20, 66, false},
      {16, 64, false}, {0, 64, false}, {18, 0x40, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    TvwFileHandle h1 = fs.OpenFile(u"t.vazt", c.first);
    // Must succeed, or a refused second opening would say nothing about sharing.
    ASSERT_GE(h1, 0);
    TvwFileHandle h2 = fs.OpenFile(u"t.vazt", c.second);
    EXPECT_EQ(h2 >= 0, c.opens);
    // In the rows that are refused h2 is -1, so CloseFile gets an invalid handle there. Both are
    // closed before the next row, which needs an unheld file.
    fs.CloseFile(h2);
    fs.CloseFile(h1);
  }
  // No handle is open at this point, so the refusal is due to the mode itself.
  for (int32_t bad : {3, 0x13, 0x50, 0x72, -1}) {
    EXPECT_EQ(fs.OpenFile(u"t.vazt", bad), -1) << bad;
  }
  // A physically exclusive file system opens every file unshared.
  fs.SetPhysicallyExclusive(true);
  // Mode 64 admitted a second handle in the table above (64, then 0x42); here the setting of fs
  // overrides that.
  TvwFileHandle h = fs.OpenFile(u"t.vazt", 64);
  ASSERT_GE(h, 0);
  // Not set to exclusive itself, so error 32 comes from the way fs holds the file.
  TvwOSFileSystem other;
  other.SetBaseDirectory(Utf8ToUtf16(dir.path()));
  EXPECT_EQ(other.OpenFile(u"t.vazt", 64), -1);
  EXPECT_EQ(other.GetLastError(), 32);
  fs.CloseFile(h);
}

TEST_F(OsFileSystemTest, MixedCaseNamesAreFoundWhateverCaseIsAsked) {
  TvwFileHandle created = fs.CreateFile(u"T_Termek.vazt");
  ASSERT_GE(created, 0);
  EXPECT_EQ(fs.FileWrite(created, 0, "data", 4), 4);
  fs.CloseFile(created);
  TvwFileHandle h = fs.OpenFile(u"t_termek.VAZT", 66);
  ASSERT_GE(h, 0);
  char buf[4];
  EXPECT_EQ(fs.FileRead(h, 0, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "data");
  fs.CloseFile(h);
  EXPECT_TRUE(fs.FileExists(u"T_TERMEK.vazt"));
  // Creating under another case replaces the same file, never a second one.
  h = fs.CreateFile(u"t_termek.vazt");
  fs.CloseFile(h);
  EXPECT_TRUE(fs.FileExists(u"T_Termek.vazt"));
  struct stat st;
  // Asks the native file system, which compares case exactly on a case-sensitive directory: the
  // lower-case name must not exist beside T_Termek.vazt.
  EXPECT_NE(stat(Path("t_termek.vazt").c_str(), &st), 0);
  // The old name is found under any case, while the new one is stored as given and then deleted
  // under yet another case.
  EXPECT_TRUE(fs.RenameFile(u"T_TERMEK.VAZT", u"Termek2.vazt"));
  EXPECT_TRUE(fs.DeleteFile(u"TERMEK2.vazt"));
}

TEST_F(OsFileSystemTest, NamesResolveAgainstTheBaseDirectory) {
  // Works on the text of the names, so no C: drive is needed: ..\x.vazt climbs from C:\db to
  // C:\x.vazt, and a name with its own drive ignores the base.
  TvwOSFileSystem win;
  win.SetBaseDirectory(u"C:\\db");
  EXPECT_EQ(win.ExpandFileName(u"..\\x.vazt"), u"C:\\x.vazt");
  EXPECT_EQ(win.ExpandFileName(u"t.vazt"), u"C:\\db\\t.vazt");
  EXPECT_EQ(win.ExpandFileName(u"D:\\y.vazt"), u"D:\\y.vazt");
  EXPECT_EQ(win.GetBaseDirectory(), u"C:\\db");
  TvwOSFileSystem none;
  // With no base directory a relative name comes back unchanged.
  EXPECT_EQ(none.ExpandFileName(u"sub\\t.vazt"), u"sub\\t.vazt");
  EXPECT_EQ(fs.ExpandFileName(u".\\t.vazt"), Utf8ToUtf16(Path("t.vazt")));
  EXPECT_EQ(fs.GetPageSize(), 8192);
  // Zero is a valid handle, which is why the tests check for h >= 0 and not for a nonzero value.
  EXPECT_TRUE(TvwFileSystem::IsValidHandle(0));
  EXPECT_FALSE(TvwFileSystem::IsValidHandle(-1));
}

TEST_F(OsFileSystemTest, SizesOnlyShrinkAndEndOfFileIsExact) {
  TvwFileHandle h = fs.CreateFile(u"t.vazt");
  ASSERT_GE(h, 0);
  ASSERT_EQ(fs.FileWrite(h, 0, "0123456789", 10), 10);
  // Larger than the 10 bytes written, so the call leaves the size alone.
  fs.SetFileSize(h, 20);
  EXPECT_EQ(fs.GetFileSize(h), 10);
  // The position equal to the size is the end; byte 9 is the last one that can be read.
  EXPECT_TRUE(fs.EndOfFile(h, 10));
  EXPECT_FALSE(fs.EndOfFile(h, 9));
  fs.SetFileSize(h, 4);
  EXPECT_EQ(fs.GetFileSize(h), 4);
  char buf[8];
  EXPECT_EQ(fs.FileRead(h, -1, buf, 1), 0);  // the file pointer cannot go there
  EXPECT_EQ(fs.FileWrite(h, 8, "x", 1), 1);   // a write past the end grows the file
  // One byte at offset 8 gives 9, although the file had been cut to 4.
  EXPECT_EQ(fs.GetFileSize(h), 9);
  fs.CloseFile(h);
  // Caught by hand because the text and the code are both checked: error 6 appears in the message
  // and in ErrorCode.
  try {
    fs.GetFileSize(h);
    FAIL() << "a closed handle has no size";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Windows cannot determine file size (6).");
    EXPECT_EQ(e.ErrorCode(), 6);
  }
  EXPECT_THROW(fs.SetFileSize(h, 0), EInOutError);
}

TEST_F(OsFileSystemTest, ErrorMessages) {
  EXPECT_EQ(fs.GetErrorMessage(2), u"The system cannot find the file specified.");
  EXPECT_EQ(fs.GetErrorMessage(1000), u"No locking support");
  // A code without a text of its own gets the general one.
  EXPECT_EQ(fs.GetErrorMessage(1234), u"Unknown reason");
}

TEST_F(OsFileSystemTest, ExistenceAndSearches) {
  mkdir(Path("sub").c_str(), 0777);
  WriteFileText(Path("a.vazt"), "1");
  EXPECT_TRUE(fs.FileExists(u"a.vazt"));
  EXPECT_FALSE(fs.FileExists(u"sub"));
  EXPECT_FALSE(fs.FileExists(u"none.vazt"));
  EXPECT_TRUE(fs.DirectoryExists(u"sub\\"));
  // The base path keeps its native separators, so this name mixes both kinds and asks for sub in
  // another case.
  EXPECT_TRUE(fs.DirectoryExists(Utf8ToUtf16(dir.path()) + u"\\SUB"));
  EXPECT_FALSE(fs.DirectoryExists(u"a.vazt"));
  TvwFindFileRec rec;
  // With faDirectory the search returns directories as well as files, and *.* also matches names
  // without a dot, such as sub.
  ASSERT_TRUE(fs.FindFirstFile(u"*.*", faDirectory, rec));
  std::u16string names;
  // FindFirstFile has already filled rec with the first match, so the body runs before
  // FindNextFile.
  do {
    names += rec.Name + u";";
  } while (fs.FindNextFile(rec));
  fs.FindFileClose(rec);
  // One joined string checks the order of the results along with their names.
  EXPECT_EQ(names, u".;..;a.vazt;sub;");
  EXPECT_TRUE(fs.CreateDir(u"sub\\deeper"));
  EXPECT_FALSE(fs.CreateDir(u"sub\\deeper"));
  // 183 reports that the name exists already.
  EXPECT_EQ(fs.GetLastError(), 183);
  EXPECT_TRUE(fs.RemoveDir(u"sub\\deeper"));
}

// A name that exists as written is answered by one look at it; every other
// one by a search of its directory. Both give the answers a search gives.
TEST_F(OsFileSystemTest, FileExistsAnswersAsTheSearchDoes) {
  mkdir(Path("Sub").c_str(), 0777);
  mkdir(Path("Sub/Dir.vazt").c_str(), 0777);
  WriteFileText(Path("Sub/T_Termek.vazt"), "1");
  WriteFileText(Path("Sub/.rejtett"), "1");
  // A relative link target is resolved from the directory of the link, so this one points to
  // Sub/T_Termek.vazt.
  ASSERT_EQ(symlink("T_Termek.vazt", Path("Sub/Link.vazt").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.vazt", Path("Sub/Broken.vazt").c_str()), 0);
  const struct {
    const char16_t* name;
    bool exists;
  } cases[] = {
      {u"Sub\\T_Termek.vazt", true},   // as written
      {u"sub\\t_termek.VAZT", true},   // another case, in the directory too
      {u"Sub/T_Termek.vazt", true},    // either separator
      {u"Sub\\Link.vazt", true},       // a link to a file
      {u"Sub\\Broken.vazt", false},    // a link to nothing
      {u"Sub\\Dir.vazt", false},       // a directory
      {u"Sub\\.rejtett", false},       // hidden
      {u"Sub\\T_Termek.vazt\\", false},
      {u"Sub\\*.vazt", true},          // a pattern finds a file
      {u"Sub\\nincs.vazt", false},
      {u"Nincs\\T_Termek.vazt", false},
  };
  for (const auto& c : cases) {
    TvwFindFileRec rec;
    // Attr is read only after a match, since a failed search may have left rec unfilled.
    const bool found = fs.FindFirstFile(c.name, 0, rec) && (rec.Attr & faDirectory) == 0;
    fs.FindFileClose(rec);
    // Both answers are held against the same expected value, so the two ways cannot agree on a
    // wrong one. For Broken.vazt the link is there but its target is not, and both say no.
    EXPECT_EQ(fs.FileExists(c.name), c.exists) << Utf16ToUtf8(c.name);
    EXPECT_EQ(found, c.exists) << Utf16ToUtf8(c.name);
  }
}

TEST_F(OsFileSystemTest, CopyFileCopiesWholeFilesOnly) {
  std::string big(10000, '\0');
  // The pattern repeats every 256 bytes, so bytes shifted by less than that show up; 10000 is also
  // no multiple of the 8192-byte page, which leaves a partial one at the end.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  WriteFileText(Path("big.vazt"), big);
  WriteFileText(Path("empty.vazt"), "");
  mkdir(Path("backup").c_str(), 0777);
  EXPECT_TRUE(fs.CopyFile(u"big.vazt", u"copy.vazt"));
  EXPECT_EQ(ReadFileText(Path("copy.vazt")), big);
  // The target is an existing directory, so the copy goes into it under the source's own name.
  EXPECT_TRUE(fs.CopyFile(u"empty.vazt", u"backup"));
  EXPECT_TRUE(fs.FileExists(u"backup\\empty.vazt"));
  EXPECT_EQ(ReadFileText(Path("backup/empty.vazt")), "");
  EXPECT_FALSE(fs.CopyFile(u"none.vazt", u"x.vazt"));
  EXPECT_EQ(fs.GetLastError(), 2);
  // A copy onto the source itself (another case of its name) must not empty it.
  EXPECT_FALSE(fs.CopyFile(u"big.vazt", u"BIG.VAZT"));
  EXPECT_EQ(fs.GetLastError(), 32);
  EXPECT_EQ(ReadFileText(Path("big.vazt")), big);

  // Passes its calls on to fs apart from the faults set, so CopyFile must be called on this object
  // for its reads and writes to meet them.
  FaultFileSystem faulty(fs);
  // A read that fails in the middle is no end of file.
  faulty.Fail(FaultFileSystem::Op::kRead, 23, 1, 1);
  EXPECT_FALSE(faulty.CopyFile(u"big.vazt", u"broken.vazt"));
  // The error of the failed read must still be the last one after the copy has cleaned up.
  EXPECT_EQ(faulty.GetLastError(), 23);
  // Nor is a read that delivers fewer bytes than are there.
  faulty.Shorten(FaultFileSystem::Op::kRead, 100, 0, 1, 1);
  EXPECT_FALSE(faulty.CopyFile(u"big.vazt", u"broken.vazt"));
  faulty.Shorten(FaultFileSystem::Op::kWrite, 10, 112);
  EXPECT_FALSE(faulty.CopyFile(u"big.vazt", u"broken.vazt"));
  EXPECT_EQ(faulty.GetLastError(), 112);
  // The handles of a failed copy are closed: the target can be deleted.
  EXPECT_TRUE(fs.DeleteFile(u"broken.vazt"));
}

TEST_F(OsFileSystemTest, CopyFromCopiesATreeAndReportsDamage) {
  mkdir(Path("src").c_str(), 0777);
  mkdir(Path("src/inner").c_str(), 0777);
  mkdir(Path("dst").c_str(), 0777);
  std::string data(70000, 'x');
  // A last byte unlike the rest shows whether the tail of the file arrived.
  data[69999] = 'y';
  WriteFileText(Path("src/a.vazt"), data);
  WriteFileText(Path("src/inner/b.vazi"), "bb");
  // dst must exist beforehand, while inner below it is made by the copy. That is why the second
  // run fails on dst\inner and not on dst.
  fs.CopyFrom(fs, u"src", u"dst");
  EXPECT_EQ(ReadFileText(Path("dst/a.vazt")), data);
  EXPECT_EQ(ReadFileText(Path("dst/inner/b.vazi")), "bb");
  try {
    fs.CopyFrom(fs, u"src", u"dst");
    FAIL() << "the directory exists already";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Cannot create directory \"dst\\inner\".");
  }
  mkdir(Path("dst2").c_str(), 0777);
  FaultFileSystem faulty(fs);
  faulty.Shorten(FaultFileSystem::Op::kRead, 5, 30, 1, 1);
  // faulty is only the source here; the target files are written through fs.
  EXPECT_THROW(fs.CopyFrom(faulty, u"src", u"dst2"), EInOutError);
  // Both handles were closed on the way out.
  EXPECT_TRUE(fs.DeleteFile(u"dst2\\a.vazt"));
  // A file held open unshared refuses deletion, as the first test shows. The first deletion covers
  // the target's handle and this one the source's.
  EXPECT_TRUE(fs.DeleteFile(u"src\\a.vazt"));
}

TEST_F(OsFileSystemTest, StreamCreationErrors) {
  FaultFileSystem faulty(fs);
  faulty.Fail(FaultFileSystem::Op::kCreate, 183);
  EXPECT_THROW(TvwFileSystemStream(u"t.vazl", TvwFileSystemStream::fmCreate, faulty),
               EdwFileAlreadyExistsError);
  faulty.Fail(FaultFileSystem::Op::kCreate, 5);
  // The handler for an existing file comes first, so that this type cannot be taken for a passing
  // EFCreateError.
  try {
    TvwFileSystemStream s(u"/nowhere/t.vazl", TvwFileSystemStream::fmCreate, faulty);
    FAIL();
  } catch (const EdwFileAlreadyExistsError&) {
    FAIL() << "only error 183 means the file exists";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"/nowhere/t.vazl\". Access is denied.");
  }
  try {
    TvwFileSystemStream s(u"none.vazl", 66, fs);
    FAIL();
  } catch (const EdwFileNotFoundError& e) {
    // The path between the quotes is not checked: only the 18 characters before it and the
    // system's text at the end are compared.
    std::string text = plat::os::ErrorText(2);
    EXPECT_EQ(e.Message().substr(0, 18), "Cannot open file \"");
    EXPECT_EQ(e.Message().substr(e.Message().size() - text.size()), text);
  }
  WriteFileText(Path("held.vazl"), "x");
  TvwFileHandle h = fs.OpenFile(u"held.vazl", 18);
  // Mode 18 holds the file unshared, so opening it fails although it exists, and the general
  // opening error is raised.
  EXPECT_THROW(TvwFileSystemStream(u"held.vazl", 66, fs), EFOpenError);
  fs.CloseFile(h);
}

TEST_F(OsFileSystemTest, StreamReadsWritesSeeksAndLocks) {
  {
    TvwFileSystemStream s(u"t.vazl", TvwFileSystemStream::fmCreate, fs);
    s.WriteBuffer("0123456789", 10);
    EXPECT_EQ(s.Position(), 10);
    // Ten bytes less four is position 6; reading four ends at 10, where Read returns 0 and two
    // steps back give 8.
    EXPECT_EQ(s.Seek(-4, soEnd), 6);
    char buf[4];
    s.ReadBuffer(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(s.Read(buf, 4), 0);
    EXPECT_EQ(s.Seek(-2, soCurrent), 8);
    EXPECT_EQ(s.Seek(3, 7), 8);  // an unknown origin leaves the position
    EXPECT_EQ(s.GetSize(), 10);
  }
  TvwFileSystemStream a(u"t.vazl", 66, fs);
  // Another case of the same name, so a and b are two handles on one file.
  TvwFileSystemStream b(u"T.VAZL", 66, fs);
  EXPECT_TRUE(a.LockRange(0, 4, true));
  // LockRange takes a start and a length, where LockFile takes a start and an end: 3, 1 is byte 3,
  // the last of the four that a holds.
  EXPECT_FALSE(b.LockRange(3, 1, true));
  EXPECT_TRUE(b.IsRangeLocked(0, 4));
  EXPECT_FALSE(b.IsRangeLocked(4, 1));
  EXPECT_TRUE(b.LockRange(4, 1, true));  // the probe above released its lock
  char buf[4];
  b.Seek(0, soBeginning);
  EXPECT_THROW(b.ReadBuffer(buf, 4), EReadError);  // bytes locked by a
  // The failed read did not move the position, so the same call after the unlock starts at byte 0
  // again.
  EXPECT_EQ(b.Position(), 0);
  a.UnlockRange(0, 4, true);
  b.ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "0123");

  FaultFileSystem faulty(fs);
  TvwFileSystemStream c(u"t.vazl", 66, faulty);
  faulty.Fail(FaultFileSystem::Op::kLock, 1000);
  try {
    // A lock held by someone else returns false, as for b above, but a lock that cannot be carried
    // out raises. Byte 10 lies outside every range locked here, so only the fault can stop it.
    c.LockRange(10, 1, true);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Cannot lock storage \"t.vazl\"; error code = -1");
  }
}

TEST_F(OsFileSystemTest, StreamFromHandleOwnsTheHandle) {
  WriteFileText(Path("t.vazl"), "abc");
  TvwFileHandle h = fs.OpenFile(u"t.vazl", 18);
  ASSERT_GE(h, 0);
  {
    auto s = TvwFileSystemStream::CreateFromHandle(h, fs);
    // The stream knows the file by its handle alone, so it has no name.
    EXPECT_EQ(s->FileName(), u"");
    EXPECT_EQ(s->GetSize(), 3);
  }
  // Mode 18 would make the deletion fail while the handle is open, so success proves that the
  // stream closed it.
  EXPECT_TRUE(fs.DeleteFile(u"t.vazl"));  // closed with the stream
}

}  // namespace
}  // namespace vaz
