// The engine stream: results instead of exceptions, reopening after a
// failure, nested whole-file locks and range locks.
#include "engine/foundation/vaz_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "engine/foundation/os_file_system.h"
#include "engine/foundation/utf_text.h"
#include "tests/support/child_process.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::ChildChannel;
using testsupport::ChildProcess;
using testsupport::FaultFileSystem;
using Op = testsupport::FaultFileSystem::Op;
using testsupport::TempDir;

// A stream whose refused locks are retried without pausing.
class ImpatientStream : public TvwFileSystemVazStream {
 public:
  using TvwFileSystemVazStream::TvwFileSystemVazStream;
  // Counts refusals that led to a retry, so a lock granted on the fourth try leaves 3 here.
  int pauses = 0;
  std::function<void()> on_pause;

 protected:
  void LockRetryPause() override {
    // Counted before the callback runs, so on_pause sees the number of the refusal it is handling,
    // starting at 1.
    ++pauses;
    if (on_pause) on_pause();
  }
};

class VazStreamTest : public ::testing::Test {
 protected:
  VazStreamTest() : faulty(fs) {
    fs.SetBaseDirectory(Utf8ToUtf16(dir.path()));
    std::ofstream(dir.File("t.vazv"), std::ios::binary) << "abcd";
  }

  // Declaration order matters: faulty keeps working through fs, so fs must exist first, and the
  // directory is removed only after both are gone.
  TempDir dir;
  TvwOSFileSystem fs;
  FaultFileSystem faulty;
};

TEST_F(VazStreamTest, AShortReadClosesAndTheNextCallReopens) {
  TvwFileSystemVazStream s(fs);
  ASSERT_EQ(s.Reset(u"t.vazv", 66), 0);
  char buf[10];
  // Offset 4 is the end of the 4-byte file, so none of the 10 bytes are there. The result is the
  // negated value that Error() then reports.
  EXPECT_EQ(s.ReadNBytes(4, 10, buf, false), -2);
  EXPECT_EQ(s.Error(), 2);
  EXPECT_FALSE(s.IsOpen());
  // Size needs an open file, so it reopens with the name and mode given to Reset, and its success
  // clears the stored error.
  EXPECT_EQ(s.Size(), 4);
  EXPECT_TRUE(s.IsOpen());
  EXPECT_EQ(s.Error(), 0);
  EXPECT_EQ(s.ReadNBytes(1, 3, buf, false), 0);
  EXPECT_EQ(std::string(buf, 3), "bcd");
  s.Close();
}

TEST_F(VazStreamTest, ResultsOfFailedOperations) {
  TvwFileSystemVazStream s(faulty);
  EXPECT_EQ(s.Reset(u"none.vazv", 66), -1);
  EXPECT_EQ(s.Error(), 1);
  char buf[4] = {};
  EXPECT_EQ(s.ReadNBytes(0, 4, buf, false), -1);  // still nothing to reopen
  EXPECT_EQ(s.Size(), -1);
  ASSERT_EQ(s.Reset(u"t.vazv", 66), 0);

  // An armed fault hits one call only: this write fails and closes the stream, the same write
  // right after it reopens the file and succeeds.
  faulty.Fail(Op::kWrite, 112);
  EXPECT_EQ(s.WriteNBytes(0, 2, "xy", false), -3);
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(s.WriteNBytes(0, 2, "xy", false), 0);  // reopened
  faulty.Fail(Op::kSetSize, 5);
  EXPECT_EQ(s.Cut(1), -3);
  EXPECT_EQ(s.Error(), 3);
  EXPECT_EQ(s.Cut(3), 0);
  EXPECT_EQ(s.Size(), 3);
  faulty.Fail(Op::kGetSize, 5);
  EXPECT_EQ(s.Size(), -2);
  // The stream is closed after arming, so Cut has to reopen and meets the open fault. That gives
  // -1, where a failing size change gave -3.
  faulty.Fail(Op::kOpen, 32);
  s.Close();
  EXPECT_EQ(s.Cut(0), -1);
  // A file open through the stream itself is not deleted (Windows rules).
  ASSERT_EQ(s.Reset(u"t.vazv", 66), 0);
  EXPECT_EQ(s.Erase(), -3);
  s.Close();
  EXPECT_EQ(s.Erase(), 0);
  EXPECT_FALSE(fs.FileExists(u"t.vazv"));
}

TEST_F(VazStreamTest, BytesLockedElsewhereAreALockViolationAndKeepTheFileOpen) {
  TvwFileSystemVazStream s(fs);
  ASSERT_EQ(s.Reset(u"t.vazv", 66), 0);
  TvwFileHandle other = fs.OpenFile(u"t.vazv", 66);
  // Locks bytes 2 to 4, which leaves bytes 0 and 1 free for the call that must succeed below.
  ASSERT_EQ(fs.LockFile(other, 2, 3, true), 1);
  char buf[4];
  // The read covers bytes 0 to 3 and so runs into locked bytes 2 and 3. Unlike a short read, this
  // does not close the stream.
  EXPECT_EQ(s.ReadNBytes(0, 4, buf, false), -9);
  EXPECT_TRUE(s.IsOpen());
  EXPECT_EQ(s.WriteNBytes(2, 1, "z", false), -9);
  EXPECT_EQ(s.Error(), 9);
  // This call changes the file: the two bytes passed here are what the last read finds at offsets
  // 0 and 1.
  EXPECT_EQ(s.TestNBytes(0, 2, "\x01\xff"), 0);
  fs.CloseFile(other);
  EXPECT_EQ(s.ReadNBytes(0, 4, buf, false), 0);
  // The literal is split because a hex escape takes every hex digit that follows, so "\xffcd"
  // would be one escape.
  EXPECT_EQ(std::string(buf, 4), "\x01\xff" "cd");
  s.Close();
}

TEST_F(VazStreamTest, RewriteEmptiesTheFileAndOpensItInTheGivenMode) {
  TvwFileSystemVazStream s(fs);
  ASSERT_EQ(s.Rewrite(u"t.vazv", 18, 0), 0);
  EXPECT_TRUE(s.IsOpen());
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(fs.OpenFile(u"t.vazv", 66), -1);  // 18 shares with nobody
  EXPECT_EQ(s.FileName(), u"t.vazv");
  EXPECT_EQ(s.FileMode(), 18);
  s.Close();
  TvwFileSystemVazStream t(faulty);
  // Creating and opening are separate steps with separate results: -3 when the create fails, -1
  // when the file was created but cannot be opened.
  faulty.Fail(Op::kCreate, 5);
  EXPECT_EQ(t.Rewrite(u"t.vazv", 18, 0), -3);
  faulty.Fail(Op::kOpen, 32);
  EXPECT_EQ(t.Rewrite(u"t.vazv", 18, 0), -1);
}

TEST_F(VazStreamTest, NestedLockHoldsByteZeroUntilTheLastUnlock) {
  TvwFileSystemVazStream s(fs);
  ASSERT_EQ(s.Reset(u"t.vazv", 66), 0);
  TvwFileSystemVazStream probe(fs);
  ASSERT_EQ(probe.Reset(u"t.vazv", 66), 0);
  EXPECT_EQ(s.Lock(), 1);
  EXPECT_EQ(s.Lock(), 1);
  // The lock is visible only from another handle, hence the second stream.
  EXPECT_TRUE(probe.IsRangeLocked(0, 1));
  s.Unlock();
  EXPECT_TRUE(probe.IsRangeLocked(0, 1));
  s.Unlock();
  EXPECT_FALSE(probe.IsRangeLocked(0, 1));
  s.Unlock();  // an extra Unlock changes nothing
  // The surplus Unlock must not take the nesting count below zero, or this Lock would be counted
  // without taking byte 0.
  EXPECT_EQ(s.Lock(), 1);
  EXPECT_TRUE(probe.IsRangeLocked(0, 1));
  EXPECT_TRUE(probe.LockRange(5, 2, true));
  // The probe holds bytes 5 and 6, so byte 6 is refused although both ranges lie beyond the 4-byte
  // file.
  EXPECT_FALSE(s.LockRange(6, 1, true));
  probe.UnlockRange(5, 2, true);
  EXPECT_TRUE(s.LockRange(6, 1, true));
  s.Close();
  probe.Close();
}

TEST_F(VazStreamTest, AFailedLockLeavesNoNestingBehind) {
  ImpatientStream s(faulty);
  ASSERT_EQ(s.Reset(u"t.vazv", 66), 0);
  TvwFileSystemVazStream probe(fs);
  ASSERT_EQ(probe.Reset(u"t.vazv", 66), 0);

  // An error other than a refusal ends Lock at once with -6, without retries.
  faulty.Fail(Op::kLock, 1000);
  EXPECT_EQ(s.Lock(), -6);
  EXPECT_EQ(s.Error(), 6);
  // The next Lock really locks instead of counting on a lock never taken.
  EXPECT_EQ(s.Lock(), 1);
  EXPECT_TRUE(probe.IsRangeLocked(0, 1));
  s.Unlock();
  EXPECT_FALSE(probe.IsRangeLocked(0, 1));

  faulty.RefuseLocks(FaultFileSystem::kForever);
  EXPECT_EQ(s.Lock(), -9);
  EXPECT_EQ(s.pauses, 1000);
  // Two calls came from the Locks above, the failed and the granted one. The refused Lock adds a
  // first try and 1000 retries, one after each pause.
  EXPECT_EQ(faulty.Calls(Op::kLock), 2 + 1001);
  faulty.ClearFaults();
  EXPECT_EQ(s.Lock(), 1);
  EXPECT_TRUE(probe.IsRangeLocked(0, 1));
  s.Unlock();

  faulty.RefuseLocks(3);
  s.pauses = 0;
  EXPECT_EQ(s.Lock(), 1);  // granted on the fourth try
  EXPECT_EQ(s.pauses, 3);
  s.Close();
  probe.Close();
}

TEST_F(VazStreamTest, LockWaitsForAnotherProcess) {
  ChildProcess holder([&](ChildChannel& ch) {
    TvwOSFileSystem own;
    own.SetBaseDirectory(Utf8ToUtf16(dir.path()));
    TvwFileSystemVazStream s(own);
    if (s.Reset(u"t.vazv", 66) != 0 || s.Lock() != 1) return 2;
    ch.Signal("locked");
    ch.Wait();
    s.Unlock();
    ch.Signal("unlocked");
    ch.Wait();
    return 0;
  });
  // Without this wait the parent could take the lock before the child does.
  ASSERT_EQ(holder.Expect(), "locked");
  ImpatientStream s(fs);
  ASSERT_EQ(s.Reset(u"t.vazv", 66), 0);
  // The holder lets go after our third refusal.
  s.on_pause = [&] {
    if (s.pauses != 3) return;
    holder.Send("go");
    // Waiting inside the pause ensures that the child has unlocked before the next try, so the
    // count stays at exactly 3.
    EXPECT_EQ(holder.Expect(), "unlocked");
  };
  EXPECT_EQ(s.Lock(), 1);
  EXPECT_EQ(s.pauses, 3);
  s.Unlock();
  s.Close();
}

TEST_F(VazStreamTest, ForgottenCloseDoesNotLeaveTheFileHeld) {
  {
    // The block ends without Close, so only the destructor can release the handle. A file still
    // open could not be deleted below.
    TvwFileSystemVazStream s(fs);
    ASSERT_EQ(s.Reset(u"t.vazv", 18), 0);
  }
  EXPECT_TRUE(fs.DeleteFile(u"t.vazv"));
}

}  // namespace
}  // namespace vaz
