// Two sessions share a table through its lock file: once as two processes
// (the first killed with SIGKILL while it writes), once as two sessions of
// one process (the first dropping every handle as a dying process would).
// Both runs must give the same results.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "engine/foundation/os_file_system.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/lock_file.h"
#include "platform/os/clock.h"
#include "tests/support/child_process.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

// A file system that can die: Crash closes every handle opened through it,
// which drops their byte-range locks as the end of a process would, and
// from then on every call on those handles fails.
class MortalFileSystem : public testsupport::FaultFileSystem {
 public:
  using FaultFileSystem::FaultFileSystem;

  void Crash() {
    for (TvwFileHandle h : live_) FaultFileSystem::CloseFile(h);
    dead_.insert(live_.begin(), live_.end());
    live_.clear();
  }

  TvwFileHandle CreateFile(const std::u16string& FilePath) override { return Track(FaultFileSystem::CreateFile(FilePath)); }
  TvwFileHandle OpenFile(const std::u16string& FilePath, int32_t Mode) override {
    return Track(FaultFileSystem::OpenFile(FilePath, Mode));
  }
  int32_t FileRead(TvwFileHandle H, int64_t Pos, void* Data, int32_t Count) override {
    return Dead(H) ? -1 : FaultFileSystem::FileRead(H, Pos, Data, Count);
  }
  int32_t FileWrite(TvwFileHandle H, int64_t Pos, const void* Data, int32_t Count) override {
    return Dead(H) ? -1 : FaultFileSystem::FileWrite(H, Pos, Data, Count);
  }
  int64_t GetFileSize(TvwFileHandle H) override { return Dead(H) ? -1 : FaultFileSystem::GetFileSize(H); }
  int32_t LockFile(TvwFileHandle H, int64_t Start, int64_t End, bool Write) override {
    return Dead(H) ? -1 : FaultFileSystem::LockFile(H, Start, End, Write);
  }
  void UnlockFile(TvwFileHandle H, int64_t Start, int64_t End, bool Write) override {
    if (!Dead(H)) FaultFileSystem::UnlockFile(H, Start, End, Write);
  }
  void CloseFile(TvwFileHandle H) override {
    if (dead_.erase(H) > 0) return;
    live_.erase(H);
    FaultFileSystem::CloseFile(H);
  }

 private:
  TvwFileHandle Track(TvwFileHandle H) {
    if (H >= 0) live_.insert(H);
    return H;
  }
  bool Dead(TvwFileHandle H) {
    if (dead_.count(H) == 0) return false;
    SetLastError(6);
    return true;
  }

  std::set<TvwFileHandle> live_;
  std::set<TvwFileHandle> dead_;
};

// What the first session does on each command; its answer.
std::string Perform(TVazLockFile& session, const std::string& command) {
  if (command == "write") return session.LockTable(tltNone, tltWrite, false) ? "granted" : "refused";
  if (command == "release when waited for") {
    // Releases only once the other session is counted as waiting, so the
    // other's request is seen to wait and then be granted.
    for (int i = 0; i < 4000 && session.ReadLockWaiters() == 0; ++i) plat::os::Sleep(5);
    const bool waited = session.ReadLockWaiters() > 0;
    session.UnlockTable(tltWrite, tltNone);
    return waited ? "released" : "nobody waited";
  }
  return "unknown command";
}

// The first session: in a child process, or in this one.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual std::string Do(const std::string& command) = 0;
  // Ends the session the way an ended process does.
  virtual void Die() = 0;
};

class ProcessPeer : public Peer {
 public:
  explicit ProcessPeer(const std::string& dir)
      : child_([dir](testsupport::ChildChannel& channel) {
          TvwOSFileSystem fs;
          fs.SetBaseDirectory(Utf8ToUtf16(dir));
          TVazLockFile session(fs);
          session.SetSessionId(101);
          session.SetSessionName(u"A");
          session.LogIn(u"T", 6, false);
          channel.Signal("logged in");
          for (;;) {
            std::string command = channel.Wait();
            if (command.empty()) return 0;
            channel.Signal(Perform(session, command));
          }
        }) {
    EXPECT_EQ(child_.Expect(), "logged in");
  }
  std::string Do(const std::string& command) override {
    child_.Send(command);
    return child_.Expect();
  }
  void Die() override { child_.Kill(); }

 private:
  testsupport::ChildProcess child_;
};

class InProcessPeer : public Peer {
 public:
  explicit InProcessPeer(const std::string& dir) {
    os_.SetBaseDirectory(Utf8ToUtf16(dir));
    session_ = std::make_unique<TVazLockFile>(fs_);
    session_->SetSessionId(101);
    session_->SetSessionName(u"A");
    session_->LogIn(u"T", 6, false);
  }
  std::string Do(const std::string& command) override { return Perform(*session_, command); }
  void Die() override {
    fs_.Crash();
    session_.reset();
  }

 private:
  TvwOSFileSystem os_;
  MortalFileSystem fs_{os_};
  std::unique_ptr<TVazLockFile> session_;
};

class LockFileSharing : public ::testing::TestWithParam<bool> {
 protected:
  ~LockFileSharing() override { SetLockWaitPolicy(5); }
  std::unique_ptr<Peer> MakePeer() {
    if (GetParam()) return std::make_unique<InProcessPeer>(dir_.path());
    return std::make_unique<ProcessPeer>(dir_.path());
  }
  bool Exists(const char* name) const { return access(dir_.File(name).c_str(), F_OK) == 0; }

  testsupport::TempDir dir_;
};

TEST_P(LockFileSharing, WaitsAreGrantedAndDeadWritersAreCleared) {
  std::unique_ptr<Peer> a = MakePeer();
  TvwOSFileSystem fs;
  fs.SetBaseDirectory(Utf8ToUtf16(dir_.path()));
  TVazLockFile b(fs);
  int hijacks = 0;
  b.SetSessionId(202);
  b.SetSessionName(u"B");
  b.SetOnHijack([&] { ++hijacks; });
  b.LogIn(u"T", 6, false);
  EXPECT_EQ(b.SessionCount(), 2);

  // A writes: B's immediate read is refused, its waiting read granted once
  // A lets go.
  ASSERT_EQ(a->Do("write"), "granted");
  EXPECT_FALSE(b.LockTable(tltNone, tltRead, true));
  std::atomic<bool> granted{false};
  std::thread waiting([&] { granted = b.LockTable(tltNone, tltRead, false); });
  EXPECT_EQ(a->Do("release when waited for"), "released");
  waiting.join();
  EXPECT_TRUE(granted);
  EXPECT_TRUE(b.CheckUpdate());  // A's write is a change to reload
  b.SetSessionChangeCount(b.TableChangeCount());
  b.UnlockTable(tltRead, tltNone);

  // A dies while it writes: B's next waiting request finds the dead slot
  // once its tries are spent, clears it and is granted.
  ASSERT_EQ(a->Do("write"), "granted");
  a->Die();
  LockWaitTries = 20;
  EXPECT_TRUE(b.LockTable(tltNone, tltRead, false));
  EXPECT_EQ(hijacks, 1);
  EXPECT_EQ(b.SessionCount(), 1);
  b.UnlockTable(tltRead, tltNone);
  EXPECT_TRUE(b.LockExclusive());
  b.UnlockExclusive();

  b.LogOut();
  EXPECT_FALSE(Exists("T.vazl"));
  EXPECT_FALSE(Exists("T.vazv"));
}

INSTANTIATE_TEST_SUITE_P(Sessions, LockFileSharing, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "InOneProcess" : "InTwoProcesses";
                         });

}  // namespace
}  // namespace vaz
