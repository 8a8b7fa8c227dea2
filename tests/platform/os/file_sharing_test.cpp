// Share modes, delete and rename refusal, and byte-range locks behave as on
// Windows, within one process and across processes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>
#include <string>
#include <thread>

#include "platform/os/errors.h"
#include "platform/os/file.h"
#include "platform/os/file_locks.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace plat::os {
namespace {

using testsupport::ChildChannel;
using testsupport::ChildProcess;
using testsupport::TempDir;

using testsupport::ReadFileText;
using testsupport::WriteFileText;

constexpr auto R = FileAccess::kRead;
constexpr auto W = FileAccess::kWrite;
constexpr auto RW = FileAccess::kReadWrite;

TEST(FileSharing, SecondOpenFollowsTheShareModesOfBoth) {
  struct Case {
    FileAccess a1; FileShare s1; FileAccess a2; FileShare s2; bool opens;
  } cases[] = {
      {RW, FileShare::kNone, R, FileShare::kReadWrite, false},
      {R, FileShare::kNone, R, FileShare::kReadWrite, false},
      {RW, FileShare::kReadWrite, RW, FileShare::kReadWrite, true},
      {R, FileShare::kRead, R, FileShare::kRead, true},
      {R, FileShare::kRead, RW, FileShare::kReadWrite, false},   // first denies writers
      {RW, FileShare::kReadWrite, R, FileShare::kRead, false},   // second denies the writer there
      {W, FileShare::kWrite, W, FileShare::kReadWrite, true},
      {W, FileShare::kWrite, R, FileShare::kReadWrite, false},   // first denies readers
      {R, FileShare::kReadWrite, RW, FileShare::kNone, false},
  };
  TempDir dir;
  std::string path = dir.File("t.vazt");
  WriteFileText(path, "abcd");
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(i++));
    int h1 = OpenFile(path, c.a1, c.s1);
    ASSERT_GE(h1, 0);
    SetLastError(0);
    int h2 = OpenFile(path, c.a2, c.s2);
    EXPECT_EQ(h2 >= 0, c.opens);
    if (!c.opens) {
      EXPECT_EQ(GetLastError(), kErrorSharingViolation);
    }
    if (h2 >= 0) CloseFile(h2);
    CloseFile(h1);
  }
  // Once the handles are closed nothing is left behind.
  int h = OpenFile(path, RW, FileShare::kNone);
  EXPECT_GE(h, 0);
  CloseFile(h);
}

TEST(FileSharing, AHandleMovesDataOnlyTheWayItWasOpenedFor) {
  TempDir dir;
  std::string path = dir.File("t.vazt");
  WriteFileText(path, "abcd");
  int r = OpenFile(path, R, FileShare::kReadWrite);
  int w = OpenFile(path, W, FileShare::kReadWrite);
  ASSERT_GE(r, 0);
  ASSERT_GE(w, 0);
  char c;
  EXPECT_EQ(ReadFileAt(r, 0, &c, 1), 1);
  EXPECT_EQ(WriteFileAt(r, 0, "x", 1), -1);
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_FALSE(SetEndOfFile(r, 0));
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_EQ(ReadFileAt(w, 0, &c, 1), -1);
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_EQ(WriteFileAt(w, 0, "x", 1), 1);
  // Either handle can lock, whatever its access.
  EXPECT_EQ(LockFileRange(r, 0, 1), LockResult::kGranted);
  EXPECT_EQ(LockFileRange(w, 1, 1), LockResult::kGranted);
  CloseFile(r);
  CloseFile(w);
  EXPECT_EQ(ReadFileText(path), "xbcd");
}

TEST(FileSharing, OpenFileReportsMissingFilesAndDirectories) {
  TempDir dir;
  SetLastError(0);
  EXPECT_EQ(OpenFile(dir.File("none.vazt"), RW, FileShare::kReadWrite), -1);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  EXPECT_EQ(OpenFile(dir.File("nodir/none.vazt"), RW, FileShare::kReadWrite), -1);
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
  EXPECT_EQ(OpenFile(dir.path(), R, FileShare::kReadWrite), -1);
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
}

TEST(FileSharing, OpenFileIsNotDeletedRenamedOrRecreated) {
  TempDir dir;
  std::string path = dir.File("t.vazt");
  WriteFileText(path, "keep");
  int h = OpenFile(path, R, FileShare::kReadWrite);
  ASSERT_GE(h, 0);
  SetLastError(0);
  EXPECT_FALSE(DeleteFile(path));
  EXPECT_EQ(GetLastError(), kErrorSharingViolation);
  EXPECT_FALSE(MoveFile(path, dir.File("u.vazt")));
  EXPECT_EQ(GetLastError(), kErrorSharingViolation);
  EXPECT_EQ(CreateFile(path, RW, FileShare::kNone), -1);
  EXPECT_EQ(GetLastError(), kErrorSharingViolation);
  EXPECT_EQ(ReadFileText(path), "keep");
  CloseFile(h);
  EXPECT_TRUE(MoveFile(path, dir.File("u.vazt")));
  EXPECT_TRUE(DeleteFile(dir.File("u.vazt")));
  EXPECT_FALSE(DeleteFile(dir.File("u.vazt")));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

TEST(FileSharing, CreateEmptiesAnUnusedFileAndHoldsItUnshared) {
  TempDir dir;
  std::string path = dir.File("t.vazt");
  WriteFileText(path, "old contents");
  int h = CreateFile(path, RW, FileShare::kNone);
  ASSERT_GE(h, 0);
  EXPECT_EQ(GetFileSize(h), 0);
  EXPECT_EQ(OpenFile(path, R, FileShare::kReadWrite), -1);
  EXPECT_EQ(GetLastError(), kErrorSharingViolation);
  CloseFile(h);
  EXPECT_EQ(CreateFile(dir.File("nodir/t.vazt"), RW, FileShare::kNone), -1);
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
}

// A creation never goes through a symbolic link, and a creation of a new
// file takes no name that is taken: not a file in another case, not a
// folder, not a link, not even one that points nowhere. Nothing a link
// points to is made or emptied.
TEST(FileSharing, CreationsFollowNoLinkAndNewFilesTakeNoTakenName) {
  TempDir dir;
  TempDir outside;
  WriteFileText(outside.File("target"), "keep");
  WriteFileText(dir.File("Taken.vazi"), "keep");
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0777), 0);
  ASSERT_EQ(symlink(outside.File("target").c_str(), dir.File("link.vazi").c_str()), 0);
  ASSERT_EQ(symlink(outside.File("made").c_str(), dir.File("dangling.vazt").c_str()), 0);
  const struct {
    const char* name;
    bool only_new;
    uint32_t error;
  } cases[] = {{"taken.VAZI", true, kErrorFileExists},    {"folder", true, kErrorFileExists},
               {"link.vazi", true, kErrorFileExists},     {"dangling.vazt", true, kErrorFileExists},
               {"link.vazi", false, kErrorAccessDenied},  {"dangling.vazt", false, kErrorAccessDenied}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.only_new ? " new" : ""));
    SetLastError(0);
    const int h = c.only_new ? CreateNewFile(dir.File(c.name), RW, FileShare::kNone)
                             : CreateFile(dir.File(c.name), RW, FileShare::kNone);
    EXPECT_LT(h, 0);
    if (h >= 0) CloseFile(h);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(ReadFileText(outside.File("target")), "keep");
  EXPECT_EQ(ReadFileText(dir.File("Taken.vazi")), "keep");
  struct stat st;
  EXPECT_NE(stat(outside.File("made").c_str(), &st), 0);
  // A free name is made, empty and held unshared.
  const int h = CreateNewFile(dir.File("new.vazi"), RW, FileShare::kNone);
  ASSERT_GE(h, 0);
  EXPECT_EQ(GetFileSize(h), 0);
  EXPECT_EQ(OpenFile(dir.File("new.vazi"), R, FileShare::kReadWrite), -1);
  CloseFile(h);
}

TEST(FileSharing, RenameNeverReplacesAnotherFile) {
  TempDir dir;
  WriteFileText(dir.File("a.vazt"), "a");
  WriteFileText(dir.File("B.vazt"), "b");
  SetLastError(0);
  EXPECT_FALSE(MoveFile(dir.File("a.vazt"), dir.File("b.VAZT")));
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  EXPECT_EQ(ReadFileText(dir.File("B.vazt")), "b");
  // A rename that changes only the case of the same file is allowed.
  EXPECT_TRUE(MoveFile(dir.File("a.vazt"), dir.File("A.vazt")));
  EXPECT_EQ(ReadFileText(dir.File("A.vazt")), "a");
  // So is one to the very name it has, and it changes nothing.
  EXPECT_TRUE(MoveFile(dir.File("A.vazt"), dir.File("A.vazt")));
  EXPECT_EQ(ReadFileText(dir.File("A.vazt")), "a");
  EXPECT_FALSE(MoveFile(dir.File("A.vazt"), dir.File("nodir/A.vazt")));
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
}

TEST(FileSharing, AnotherProcessIsRefusedWhileTheFileIsHeld) {
  TempDir dir;
  std::string path = dir.File("t.vazt");
  WriteFileText(path, "0123456789");
  ChildProcess holder([&](ChildChannel& ch) {
    int h = OpenFile(path, RW, FileShare::kNone);
    if (h < 0 || LockFileRange(h, 0, 5) != LockResult::kGranted) return 2;
    ch.Signal("held");
    ch.Wait();
    return 0;
  });
  ASSERT_EQ(holder.Expect(), "held");
  SetLastError(0);
  EXPECT_EQ(OpenFile(path, RW, FileShare::kReadWrite), -1);
  EXPECT_EQ(GetLastError(), kErrorSharingViolation);
  EXPECT_FALSE(DeleteFile(path));
  EXPECT_EQ(GetLastError(), kErrorSharingViolation);
  holder.Kill();
  int h = OpenFile(path, RW, FileShare::kReadWrite);
  ASSERT_GE(h, 0);
  EXPECT_EQ(LockFileRange(h, 0, 5), LockResult::kGranted);
  CloseFile(h);
}

TEST(FileSharing, AChildProcessInheritsNoHandles) {
  TempDir dir;
  std::string path = dir.File("t.vazt");
  WriteFileText(path, "abcd");
  int h = OpenFile(path, RW, FileShare::kNone);
  ASSERT_GE(h, 0);
  ASSERT_EQ(LockFileRange(h, 0, 2), LockResult::kGranted);
  ChildProcess child([&](ChildChannel& ch) {
    if (GetFileSize(h) != -1 || GetLastError() != kErrorInvalidHandle) return 2;
    ch.Signal("forked");
    ch.Wait();
    // The parent's close took effect although this process was forked
    // while the handle was open.
    int mine = OpenFile(path, RW, FileShare::kNone);
    if (mine < 0 || LockFileRange(mine, 0, 2) != LockResult::kGranted) return 3;
    CloseFile(mine);
    return 0;
  });
  ASSERT_EQ(child.Expect(), "forked");
  CloseFile(h);
  child.Send("go");
  EXPECT_EQ(child.Join(), 0);
}

TEST(FileSharing, UnsharedOpenersNeverOverlapAndNoHeldFileIsDeleted) {
  // Several processes race to open a file unshared, to delete it and to
  // create it again; whoever holds it must find its own mark untouched and
  // the name still pointing at its file.
  TempDir dir;
  std::string path = dir.File("t.vazt");
  WriteFileText(path, "0");
  constexpr int kProcesses = 4;
  constexpr int kRounds = 300;
  std::vector<std::unique_ptr<ChildProcess>> racers;
  for (int p = 0; p < kProcesses; ++p) {
    racers.push_back(std::make_unique<ChildProcess>([&, p](ChildChannel&) {
      char mark = static_cast<char>('a' + p);
      for (int i = 0; i < kRounds; ++i) {
        if (i % 7 == p) {
          if (DeleteFile(path)) {
            int h = CreateFile(path, RW, FileShare::kNone);
            if (h >= 0) {
              WriteFileAt(h, 0, "0", 1);
              CloseFile(h);
            }
          }
          continue;
        }
        int h = OpenFile(path, RW, FileShare::kNone);
        if (h < 0) continue;
        char c = 0;
        if (ReadFileAt(h, 0, &c, 1) != 1 || c != '0') return 2;
        WriteFileAt(h, 0, &mark, 1);
        struct stat a, b;
        if (fstat(h, &a) != 0 || stat(path.c_str(), &b) != 0 || a.st_ino != b.st_ino) return 3;
        if (ReadFileAt(h, 0, &c, 1) != 1 || c != mark) return 4;
        WriteFileAt(h, 0, "0", 1);
        CloseFile(h);
      }
      return 0;
    }));
  }
  for (auto& r : racers) EXPECT_EQ(r->Join(), 0);
}

TEST(FileLocks, HandlesOfOneProcessExcludeEachOther) {
  TempDir dir;
  std::string path = dir.File("t.vazl");
  WriteFileText(path, std::string(64, 'x'));
  int a = OpenFile(path, RW, FileShare::kReadWrite);
  int b = OpenFile(path, RW, FileShare::kReadWrite);
  int c = OpenFile(path, RW, FileShare::kReadWrite);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  EXPECT_EQ(LockFileRange(a, 0, 4), LockResult::kGranted);
  EXPECT_EQ(LockFileRange(b, 2, 1), LockResult::kRefused);
  EXPECT_EQ(GetLastError(), kErrorLockViolation);
  EXPECT_EQ(LockFileRange(b, 4, 4), LockResult::kGranted);  // adjacent, no overlap
  // Closing a third handle of the file keeps the locks of the others.
  CloseFile(c);
  EXPECT_EQ(LockFileRange(b, 0, 1), LockResult::kRefused);
  CloseFile(b);
  EXPECT_EQ(LockFileRange(a, 4, 4), LockResult::kGranted);  // b's lock went with b
  CloseFile(a);
}

TEST(FileLocks, ALockServesAsAMutexBetweenThreadsWithTheirOwnHandles) {
  TempDir dir;
  std::string path = dir.File("t.vazl");
  WriteFileText(path, std::string(8, '\0'));
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      int h = OpenFile(path, RW, FileShare::kReadWrite);
      ASSERT_GE(h, 0);
      for (int i = 0; i < kRounds; ++i) {
        while (LockFileRange(h, 0, 4) != LockResult::kGranted) std::this_thread::yield();
        uint32_t n = 0;
        EXPECT_EQ(ReadFileAt(h, 4, &n, 4), 4);
        ++n;
        EXPECT_EQ(WriteFileAt(h, 4, &n, 4), 4);
        EXPECT_TRUE(UnlockFileRange(h, 0, 4));
      }
      CloseFile(h);
    });
  }
  for (auto& t : threads) t.join();
  std::string data = ReadFileText(path);
  uint32_t n = 0;
  memcpy(&n, data.data() + 4, 4);
  EXPECT_EQ(n, static_cast<uint32_t>(kThreads * kRounds));
}

TEST(FileLocks, OneHandleNeitherStacksNorSplitsItsLocks) {
  TempDir dir;
  std::string path = dir.File("t.vazl");
  WriteFileText(path, std::string(64, 'x'));
  int a = OpenFile(path, RW, FileShare::kReadWrite);
  int b = OpenFile(path, RW, FileShare::kReadWrite);
  ASSERT_EQ(LockFileRange(a, 10, 10), LockResult::kGranted);
  // Probing a range through the holder's own handle must not take and then
  // drop the lock it holds.
  EXPECT_EQ(LockFileRange(a, 15, 1), LockResult::kRefused);
  EXPECT_FALSE(UnlockFileRange(a, 15, 1));
  EXPECT_EQ(GetLastError(), kErrorNotLocked);
  EXPECT_EQ(LockFileRange(b, 19, 1), LockResult::kRefused);
  EXPECT_TRUE(UnlockFileRange(a, 10, 10));
  EXPECT_FALSE(UnlockFileRange(a, 10, 10));
  EXPECT_EQ(LockFileRange(b, 19, 1), LockResult::kGranted);
  EXPECT_EQ(LockFileRange(a, 0, 0), LockResult::kGranted);  // zero bytes lock nothing
  EXPECT_EQ(LockFileRange(a, -1, 2), LockResult::kFailed);
  EXPECT_EQ(LockFileRange(-1, 0, 1), LockResult::kFailed);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  CloseFile(a);
  CloseFile(b);
}

TEST(FileLocks, LockedBytesCannotBeReadOrWrittenThroughOtherHandles) {
  TempDir dir;
  std::string path = dir.File("t.vazl");
  WriteFileText(path, "0123456789");
  int a = OpenFile(path, RW, FileShare::kReadWrite);
  int b = OpenFile(path, RW, FileShare::kReadWrite);
  ASSERT_EQ(LockFileRange(a, 4, 2), LockResult::kGranted);
  char buf[10] = {};
  EXPECT_EQ(ReadFileAt(a, 0, buf, 10), 10);  // the holder reads through
  EXPECT_EQ(ReadFileAt(b, 0, buf, 4), 4);    // bytes before the range
  EXPECT_EQ(ReadFileAt(b, 3, buf, 2), -1);
  EXPECT_EQ(GetLastError(), kErrorLockViolation);
  EXPECT_EQ(WriteFileAt(b, 5, "x", 1), -1);
  EXPECT_EQ(GetLastError(), kErrorLockViolation);
  EXPECT_EQ(WriteFileAt(a, 5, "x", 1), 1);
  EXPECT_EQ(WriteFileAt(b, 6, "yz", 2), 2);
  CloseFile(a);
  EXPECT_EQ(ReadFileAt(b, 0, buf, 10), 10);
  EXPECT_EQ(std::string(buf, 10), "01234xyz89");
  EXPECT_EQ(ReadFileAt(b, 8, buf, 10), 2);    // short at the end
  EXPECT_EQ(ReadFileAt(b, 100, buf, 10), 0);  // past the end
  CloseFile(b);
}

// A cache's page reads do not ask about locks: they read through another
// handle's range, and otherwise answer as the checked read does.
TEST(FileLocks, PageReadsPassOverOtherHandlesLocks) {
  TempDir dir;
  std::string path = dir.File("t.vazt");
  WriteFileText(path, "0123456789");
  int a = OpenFile(path, RW, FileShare::kReadWrite);
  int b = OpenFile(path, RW, FileShare::kReadWrite);
  int w = OpenFile(path, W, FileShare::kReadWrite);
  ASSERT_GE(w, 0);
  ASSERT_EQ(LockFileRange(a, 4, 2), LockResult::kGranted);
  char buf[10] = {};
  EXPECT_EQ(ReadFileAt(b, 3, buf, 2), -1);
  EXPECT_EQ(ReadPagesAt(b, 3, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "345");
  EXPECT_EQ(ReadPagesAt(b, 8, buf, 10), 2);    // short at the end
  EXPECT_EQ(ReadPagesAt(b, 100, buf, 10), 0);  // past the end
  EXPECT_EQ(ReadPagesAt(b, 0, buf, 0), 0);
  EXPECT_EQ(ReadPagesAt(b, -1, buf, 1), -1);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(ReadPagesAt(w, 0, buf, 1), -1);  // a handle opened for writing only
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  CloseFile(a);
  CloseFile(b);
  CloseFile(w);
}

// A scattered page read fills its parts one after the other, passes over
// other handles' locks like the single read, and stops at the end of the
// file; more parts than one system call takes are read on.
TEST(FileLocks, ScatteredPageReadsFillThePartsInTurn) {
  TempDir dir;
  std::string path = dir.File("t.vazt");
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
  WriteFileText(path, text);
  int a = OpenFile(path, RW, FileShare::kReadWrite);
  int b = OpenFile(path, RW, FileShare::kReadWrite);
  int w = OpenFile(path, W, FileShare::kReadWrite);
  ASSERT_GE(w, 0);
  ASSERT_EQ(LockFileRange(a, 4, 2), LockResult::kGranted);
  char one[3] = {}, two[5] = {}, three[4] = {};
  const ReadPart parts[] = {{one, 3}, {two, 0}, {two, 5}, {three, 4}};
  EXPECT_EQ(ReadPagesScatter(b, 2, parts, 4), 12);
  EXPECT_EQ(std::string(one, 3) + std::string(two, 5) + std::string(three, 4), text.substr(2, 12));
  EXPECT_EQ(ReadPagesScatter(b, 95, parts, 4), 5);  // short at the end
  EXPECT_EQ(std::string(one, 3) + std::string(two, 2), text.substr(95));
  EXPECT_EQ(ReadPagesScatter(b, 100, parts, 4), 0);  // past the end
  EXPECT_EQ(ReadPagesScatter(b, 0, parts, 0), 0);
  // One byte a part, more parts than one call takes.
  std::vector<char> bytes(100, 0);
  std::vector<ReadPart> many;
  for (char& c : bytes) many.push_back({&c, 1});
  EXPECT_EQ(ReadPagesScatter(b, 0, many.data(), static_cast<int>(many.size())), 100);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
  const ReadPart negative[] = {{one, -1}};
  EXPECT_EQ(ReadPagesScatter(b, 0, negative, 1), -1);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(ReadPagesScatter(b, -1, parts, 1), -1);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(ReadPagesScatter(w, 0, parts, 1), -1);  // a handle opened for writing only
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  CloseFile(a);
  CloseFile(b);
  CloseFile(w);
}

TEST(FileLocks, LocksOfAKilledProcessAreGone) {
  TempDir dir;
  std::string path = dir.File("t.vazl");
  WriteFileText(path, std::string(100, 'x'));
  ChildProcess session([&](ChildChannel& ch) {
    int h = OpenFile(path, RW, FileShare::kReadWrite);
    if (h < 0 || LockFileRange(h, 55, 1) != LockResult::kGranted) return 2;
    ch.Signal("locked");
    ch.Wait();
    return 0;
  });
  ASSERT_EQ(session.Expect(), "locked");
  int h = OpenFile(path, RW, FileShare::kReadWrite);
  ASSERT_GE(h, 0);
  EXPECT_EQ(LockFileRange(h, 55, 1), LockResult::kRefused);
  session.Kill();
  EXPECT_EQ(LockFileRange(h, 55, 1), LockResult::kGranted);
  CloseFile(h);
}

}  // namespace
}  // namespace plat::os
