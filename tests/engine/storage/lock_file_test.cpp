// The lock file's rules between sessions of one process: slots, table and
// record locks, change counts, record moves, damaged and foreign files.
#include "engine/storage/lock_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/memory_access.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "platform/os/clock.h"
#include "tests/support/fakes/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testsupport::ReadFileText;
using testsupport::WriteFileText;

// The code of the EVazEngine a step raises, 0 when it raises none.
int EngineCodeOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const EVazEngine& e) {
    return e.Code();
  }
  return 0;
}

// A header and slots written by hand after the file layout.
std::string HeaderBytes(int16_t item_count, int16_t session_count, int16_t write_locks = 0,
                        uint32_t tag = 0x834BCF55, int16_t version = 7) {
  std::string b(30, '\0');
  TvwMemory::WriteInt32(b.data(), 0, static_cast<int32_t>(tag));
  TvwMemory::WriteInt16(b.data(), 4, version);
  TvwMemory::WriteInt16(b.data(), 20, write_locks);
  TvwMemory::WriteInt16(b.data(), 26, item_count);
  TvwMemory::WriteInt16(b.data(), 28, session_count);
  return b;
}

std::string SlotBytes(int64_t id, const std::string& name, uint8_t table_lock = 0, int32_t edit_rec = 0) {
  std::string b(56, '\0');
  TvwMemory::WriteInt64(b.data(), 0, id);
  b[8] = static_cast<char>(name.size());
  std::memcpy(b.data() + 9, name.data(), name.size());
  b[49] = static_cast<char>(table_lock);
  TvwMemory::WriteInt32(b.data(), 51, edit_rec);
  b[55] = static_cast<char>(0xFF);
  return b;
}

class LockFileTest : public ::testing::Test {
 protected:
  LockFileTest() { fs_.SetBaseDirectory(Utf8ToUtf16(dir_.path())); }
  ~LockFileTest() override { SetLockWaitPolicy(5); }

  std::unique_ptr<TVazLockFile> Session(int64_t id, const std::u16string& name = u"station",
                                        TvwFileSystem* fs = nullptr) {
    auto lf = std::make_unique<TVazLockFile>(fs != nullptr ? *fs : fs_);
    lf->SetSessionId(id);
    lf->SetSessionName(name);
    lf->SetOnHijack([this] { ++hijacks_; });
    lf->LogIn(u"T", 6, false);
    return lf;
  }

  std::string NetFile() const { return dir_.File("T.vazl"); }
  std::string MoveFile() const { return dir_.File("T.vazv"); }
  bool Exists(const std::string& path) const { return access(path.c_str(), F_OK) == 0; }
  int16_t HeaderField(int32_t offset) const {
    return TvwMemory::ReadInt16(ReadFileText(NetFile()).data(), offset);
  }

  testsupport::TempDir dir_;
  TvwOSFileSystem fs_;
  int hijacks_ = 0;
};

TEST_F(LockFileTest, FileNamesFollowTheTableLevelAndKind) {
  EXPECT_EQ(TVazLockFile::LockFileNameOf(u"d\\T", 6, false), u"d\\T.vazl");
  EXPECT_EQ(TVazLockFile::MoveFileNameOf(u"d\\T", 6, true), u"d\\T.vazv");
  EXPECT_EQ(TVazLockFile::LockFileNameOf(u"d\\T", 5, true), u"d\\T.rnt");
  EXPECT_EQ(TVazLockFile::MoveFileNameOf(u"d\\T", 5, true), u"d\\T.rmv");
  EXPECT_EQ(TVazLockFile::LockFileNameOf(u"d\\T", 4, false), u"d\\T.net");
  EXPECT_EQ(TVazLockFile::MoveFileNameOf(u"d.x\\T", 4, false), u"d.x\\T.mov");
}

TEST_F(LockFileTest, FirstSessionCreatesTheFilesAndTheLastRemovesThem) {
  auto a = Session(0x1122334455667788, u"Első állomás");
  std::string bytes = ReadFileText(NetFile());
  ASSERT_EQ(bytes.size(), 30u + 56u);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x55\xCF\x4B\x83\x07\x00", 6));
  EXPECT_EQ(HeaderField(26), 1);  // ItemCount
  EXPECT_EQ(HeaderField(28), 1);  // SessionCount
  EXPECT_EQ(TvwMemory::ReadInt64(bytes.data(), 30), 0x1122334455667788);
  EXPECT_EQ(bytes.substr(38, 13), std::string("\x0C" "Els\xF5 \xE1llom\xE1s"));
  EXPECT_EQ(static_cast<uint8_t>(bytes[30 + 55]), 0xFF);
  EXPECT_TRUE(Exists(MoveFile()));

  auto b = Session(2);
  EXPECT_EQ(HeaderField(26), 2);
  EXPECT_EQ(HeaderField(28), 2);
  a->LogOut();
  EXPECT_EQ(HeaderField(28), 1);
  EXPECT_TRUE(Exists(NetFile()));
  auto c = Session(3);  // takes the slot a gave back
  EXPECT_EQ(HeaderField(26), 2);
  c->LogOut();
  b->LogOut();
  EXPECT_FALSE(Exists(NetFile()));
  EXPECT_FALSE(Exists(MoveFile()));
  EXPECT_EQ(hijacks_, 0);
}

struct LockCase {
  TVazTableLockType other;  // held by the other session
  TVazTableLockType from;   // held by the asking session
  TVazTableLockType to;
  bool granted;
};

TEST_F(LockFileTest, TableLocksAreGrantedByTheRules) {
  const LockCase cases[] = {
      {tltWrite, tltNone, tltRead, false},     {tltWrite, tltNone, tltUpgrade, false},
      {tltWrite, tltNone, tltWrite, false},    {tltUpgrade, tltNone, tltUpgrade, false},
      {tltUpgrade, tltNone, tltRead, true},    {tltUpgrade, tltNone, tltWrite, false},
      {tltUpgrade, tltRead, tltUpgrade, false}, {tltRead, tltRead, tltWrite, false},
      {tltRead, tltRead, tltUpgrade, true},    {tltRead, tltNone, tltWrite, false},
      {tltRead, tltNone, tltRead, true},       {tltNone, tltRead, tltWrite, true},
      {tltNone, tltUpgrade, tltWrite, true},   {tltNone, tltWrite, tltWrite, false},
      {tltNone, tltUpgrade, tltUpgrade, false}, {tltNone, tltNone, tltNone, false},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.other) << " / " << int(c.from) << " -> " << int(c.to));
    auto other = Session(1);
    auto self = Session(2);
    if (c.other != tltNone) {
      ASSERT_TRUE(other->LockTable(tltNone, c.other, true));
    }
    if (c.from != tltNone) {
      ASSERT_TRUE(self->LockTable(tltNone, c.from, true));
    }
    const int64_t changes = self->TableChangeCount();
    EXPECT_EQ(self->LockTable(c.from, c.to, true), c.granted);
    EXPECT_EQ(self->TableLock(), c.granted ? c.to : c.from);
    // Converting an upgrade lock into a write lock releases it: a change.
    EXPECT_EQ(self->TableChangeCount(), changes + (c.granted && c.from == tltUpgrade ? 1 : 0));
    self.reset();
    other.reset();
  }
}

TEST_F(LockFileTest, ReleasingAWriteLockIsAChangeForOtherSessions) {
  auto a = Session(1);
  auto b = Session(2);
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  a->UnlockTable(tltWrite, tltNone);
  EXPECT_EQ(a->TableChangeCount(), 1);
  EXPECT_FALSE(a->CheckUpdate());
  EXPECT_TRUE(b->CheckUpdate());
  EXPECT_TRUE(b->CheckUpdate());
  b->SetSessionChangeCount(b->TableChangeCount());
  EXPECT_FALSE(b->CheckUpdate());
  // A read lock released changes nothing.
  ASSERT_TRUE(a->LockTable(tltNone, tltRead, true));
  a->UnlockTable(tltRead, tltNone);
  EXPECT_FALSE(b->CheckUpdate());
}

TEST_F(LockFileTest, AWaitingWriterHoldsOffNewReadersUntilItIsGranted) {
  auto reader = Session(1);
  auto writer = Session(2);
  auto late = Session(3);
  ASSERT_TRUE(reader->LockTable(tltNone, tltRead, true));
  EXPECT_FALSE(reader->UnlockTableIfRequired(tltRead, tltNone));  // nobody waits
  EXPECT_EQ(reader->TableLock(), tltRead);

  std::atomic<bool> granted{false};
  std::thread waiting([&] { granted = writer->LockTable(tltNone, tltWrite, false); });
  for (int i = 0; i < 2000 && reader->ReadLockWaiters() == 0; ++i) plat::os::Sleep(5);
  ASSERT_EQ(reader->ReadLockWaiters(), 1);
  EXPECT_FALSE(late->LockTable(tltNone, tltRead, true));
  EXPECT_TRUE(reader->UnlockTableIfRequired(tltRead, tltNone));
  waiting.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(writer->TableLock(), tltWrite);
  EXPECT_EQ(reader->ReadLockWaiters(), 0);
  writer->UnlockTable(tltWrite, tltNone);
  EXPECT_TRUE(late->LockTable(tltNone, tltRead, true));
}

TEST_F(LockFileTest, ARefusedWaitGivesUpAfterItsTries) {
  SetLockWaitPolicy(5);
  LockWaitTries = 3;
  auto a = Session(1);
  auto b = Session(2);
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  EXPECT_FALSE(b->LockTable(tltNone, tltRead, false));
  EXPECT_EQ(b->TableLock(), tltNone);
  EXPECT_EQ(a->ReadLockWaiters(), 0);  // the waiter is counted out again
  EXPECT_EQ(hijacks_, 0);
}

TEST_F(LockFileTest, RecordEditLocksFollowMovedRecords) {
  auto a = Session(1);
  auto b = Session(2);
  ASSERT_TRUE(b->LockRecord(5));
  EXPECT_EQ(b->GetLockedRecord(), 5);
  EXPECT_FALSE(a->LockRecord(5));
  EXPECT_TRUE(a->LockRecord(7));
  a->UnlockRecord(7);
  a->SwitchRecordLock(5, 2);
  EXPECT_FALSE(a->LockRecord(2));
  EXPECT_TRUE(a->LockRecord(5));
  a->UnlockRecord(5);
  // b gives up the lock where it was moved to.
  b->UnlockRecord(2);
  EXPECT_TRUE(a->LockRecord(2));
  a->UnlockRecord(2);
  // Another session's write lock refuses every record lock.
  ASSERT_TRUE(b->LockTable(tltNone, tltWrite, true));
  EXPECT_FALSE(a->LockRecord(9));
  EXPECT_TRUE(b->LockRecord(9));
}

TEST_F(LockFileTest, RecordMovesReachOnlyOtherSessionsLoggedInBeforeThem) {
  auto a = Session(1);
  auto b = Session(2);
  a->AddRecordMove(9, 4);
  EXPECT_EQ(ReadFileText(MoveFile()), std::string("\x04\0\0\0\x09\0\0\0", 8));
  int32_t from = 0, to = 0;
  EXPECT_FALSE(a->ReadRecordMove(from, to));
  ASSERT_TRUE(b->ReadRecordMove(from, to));
  EXPECT_EQ(from, 9);
  EXPECT_EQ(to, 4);
  EXPECT_FALSE(b->ReadRecordMove(from, to));
  auto c = Session(3);
  EXPECT_FALSE(c->ReadRecordMove(from, to));
  b->AddRecordMove(3, 1);
  ASSERT_TRUE(a->ReadRecordMove(from, to));
  EXPECT_EQ(from, 3);
  EXPECT_EQ(to, 1);
}

TEST_F(LockFileTest, ExclusiveHoldKeepsOtherSessionsOut) {
  auto a = Session(1);
  ASSERT_TRUE(a->LockExclusive());
  std::atomic<bool> in{false};
  std::unique_ptr<TVazLockFile> b;
  std::thread login([&] {
    b = Session(2);
    in = true;
  });
  plat::os::Sleep(50);
  EXPECT_FALSE(in);
  a->UnlockExclusive();
  login.join();
  EXPECT_TRUE(in);
  EXPECT_FALSE(a->LockExclusive());
  b.reset();
  EXPECT_TRUE(a->LockExclusive());
  a->UnlockExclusive();
}

TEST_F(LockFileTest, ForeignOrOldLockFilesAreRefusedAndLeftAlone) {
  for (const std::string& header : {HeaderBytes(0, 0, 0, 0x834BCF56), HeaderBytes(0, 0, 0, 0x834BCF55, 6)}) {
    WriteFileText(NetFile(), header);
    EXPECT_EQ(EngineCodeOf([&] { Session(1); }), 185);
    EXPECT_EQ(ReadFileText(NetFile()), header);
  }
}

TEST_F(LockFileTest, SlotsOfEndedSessionsAreClearedAndRecounted) {
  // Two slots of sessions whose processes ended (nobody holds byte 55),
  // one of them with the write lock, and a header that counts three slots
  // where the file holds two.
  WriteFileText(NetFile(), HeaderBytes(3, 2, 1) + SlotBytes(7, "gone", tltWrite) + SlotBytes(8, "gone too"));
  auto a = Session(1);
  EXPECT_EQ(hijacks_, 1);
  EXPECT_EQ(HeaderField(26), 2);  // ItemCount cut back to the whole slots
  EXPECT_EQ(HeaderField(28), 1);
  EXPECT_EQ(HeaderField(20), 0);  // the dead write lock is gone
  EXPECT_EQ(ReadFileText(NetFile()).size(), 30u + 2 * 56);
  EXPECT_TRUE(a->LockTable(tltNone, tltWrite, true));
}

TEST_F(LockFileTest, AnEmptyFileLeftByADeadCreatorIsTakenOver) {
  WriteFileText(NetFile(), "");
  auto a = Session(1);
  EXPECT_EQ(HeaderField(26), 1);
  EXPECT_EQ(HeaderField(28), 1);
}

TEST_F(LockFileTest, InconsistentSlotsAreAnError) {
  auto a = Session(1);
  auto b = Session(2);
  // Both living sessions claim the write lock.
  std::string bytes = ReadFileText(NetFile());
  bytes[30 + 49] = tltWrite;
  bytes[30 + 56 + 49] = tltWrite;
  {
    FILE* f = fopen(NetFile().c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, 30 + 2 * 56 - 1, f);
    fclose(f);
  }
  EXPECT_FALSE(a->LockExclusive());
  EXPECT_EQ(EngineCodeOf([&] { Session(3); }), 109);
}

TEST_F(LockFileTest, AWaitThatFailsStopsCountingItsWaiter) {
  auto a = Session(1);
  auto b = Session(2);
  auto c = Session(3);
  ASSERT_TRUE(a->LockTable(tltNone, tltRead, true));
  // c's slot is made to claim the write lock beside a's read lock, so the
  // recount at the end of b's wait fails.
  {
    FILE* f = fopen(NetFile().c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseek(f, 30 + 2 * 56 + 49, SEEK_SET);
    fputc(tltWrite, f);
    fclose(f);
  }
  LockWaitTries = 2;
  EXPECT_EQ(EngineCodeOf([&] { b->LockTable(tltNone, tltWrite, false); }), 109);
  EXPECT_EQ(HeaderField(22), 0);  // LockWaiters
  EXPECT_EQ(HeaderField(24), 0);  // WriteWaiters
  EXPECT_EQ(ReadFileText(NetFile())[30 + 56 + 50], 0);  // b's DesiredLock
}

TEST_F(LockFileTest, LockInfoListsSlotsUpToTheRecordsRoom) {
  std::string file = HeaderBytes(1005, 0);
  for (int i = 0; i < 1005; ++i) file += SlotBytes(1000 + i, "dead");
  WriteFileText(NetFile(), file);
  auto a = Session(0x100000005, u"egy");
  auto b = Session(6, u"kettő");
  ASSERT_TRUE(a->LockRecord(3));
  ASSERT_TRUE(b->LockTable(tltNone, tltWrite, true));
  auto usage = std::make_unique<TVazTableUsage>();
  a->GetLockInfo(*usage);
  EXPECT_EQ(usage->ItemCount, 1000);
  EXPECT_EQ(usage->UserCount, 2);
  EXPECT_EQ(usage->WriteCount, 1);
  EXPECT_EQ(usage->ReadCount, 0);
  const TVazUserInfo& first = usage->UserInfo[0];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.Name), 4), "\x03" "egy");
  EXPECT_EQ(first.Id, 5);
  EXPECT_EQ(first.InUse, 1);
  EXPECT_EQ(first.LockKind, 0);
  EXPECT_EQ(first.EditRecNo, 3);
  EXPECT_EQ(usage->UserInfo[1].LockKind, -1);
  EXPECT_EQ(usage->UserInfo[2].InUse, 0);
}

// A file system whose chosen operations fail, for the failures of log-in.
class LockFileFaults : public LockFileTest {
 protected:
  testsupport::FaultFileSystem faults_{fs_};
};

TEST_F(LockFileFaults, EditLocksUnderTheWriteLockReachTheFileWhenItIsLowered) {
  using Op = testsupport::FaultFileSystem::Op;
  auto a = Session(1, u"egy", &faults_);
  auto b = Session(2);
  ASSERT_TRUE(b->LockRecord(5));
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  // The first edit lock under the write lock reads the other slots.
  ASSERT_TRUE(a->LockRecord(7));
  a->UnlockRecord(7);
  auto file_calls = [&] { return faults_.Calls(Op::kRead) + faults_.Calls(Op::kWrite) + faults_.Calls(Op::kLock); };
  const int calls = file_calls();
  for (int32_t r = 6; r < 30; ++r) {
    ASSERT_TRUE(a->LockRecord(r));
    a->UnlockRecord(r);
  }
  EXPECT_EQ(file_calls(), calls);
  // What another session had in edit when they were read is refused while
  // it holds it, and taken once it let go.
  EXPECT_FALSE(a->LockRecord(5));
  b->UnlockRecord(5);
  ASSERT_TRUE(a->LockRecord(5));
  a->UnlockRecord(5);
  ASSERT_TRUE(a->LockRecord(8));
  // Another session sees the edit lock once the write lock is lowered.
  a->UnlockTable(tltWrite, tltNone);
  EXPECT_EQ(TvwMemory::ReadInt32(ReadFileText(NetFile()).data(), 30 + 51), 8);
  EXPECT_FALSE(b->LockRecord(8));
  ASSERT_TRUE(b->LockRecord(9));
  b->UnlockRecord(9);
  // An edit lock given up under the write lock is given up in the file
  // with the next use of the header.
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  a->UnlockRecord(8);
  auto usage = std::make_unique<TVazTableUsage>();
  a->GetLockInfo(*usage);
  EXPECT_EQ(usage->UserInfo[0].EditRecNo, 0);
  a->UnlockTable(tltWrite, tltNone);
  EXPECT_TRUE(b->LockRecord(8));
}

// Counts the gathered writes, which the fault file system passes on as
// one plain write per part.
class GatherCountingFileSystem : public testsupport::FaultFileSystem {
 public:
  using FaultFileSystem::FaultFileSystem;
  int32_t FileWriteGather(TvwFileHandle Handle, int64_t Pos, const WritePart* Parts, int32_t Count) override {
    ++gathers;
    return FaultFileSystem::FileWriteGather(Handle, Pos, Parts, Count);
  }
  int gathers = 0;
};

TEST_F(LockFileTest, TheFirstSlotGoesWithTheHeaderInOneAccessAndLeavesTheSameBytes) {
  // The session in the first slot reads and writes it with the header in
  // one access each; one in a later slot still uses two. The file must
  // hold the same bytes either way, the vital-sign byte untouched.
  for (const int32_t slot : {0, 1}) {
    SCOPED_TRACE(slot);
    GatherCountingFileSystem counting{fs_};
    using Op = testsupport::FaultFileSystem::Op;
    std::unique_ptr<TVazLockFile> first = slot == 0 ? nullptr : Session(7);
    auto a = Session(1, u"egy", &counting);
    auto b = Session(2);
    const auto accesses = [&] { return counting.Calls(Op::kRead) + counting.gathers; };
    const int before = accesses();
    ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
    EXPECT_EQ(accesses() - before, slot == 0 ? 2 : 4);
    const int64_t pos = 30 + slot * 56;
    std::string bytes = ReadFileText(NetFile());
    EXPECT_EQ(HeaderField(20), 1);  // WriteLocks
    EXPECT_EQ(bytes[pos + 49], tltWrite);
    EXPECT_EQ(static_cast<uint8_t>(bytes[pos + 55]), 0xFF);
    EXPECT_EQ(bytes.substr(pos, 13), SlotBytes(1, "egy", tltWrite).substr(0, 13));
    // A waiter elsewhere is counted in the header and its own slot.
    std::atomic<bool> granted{false};
    std::thread waiting([&] { granted = b->LockTable(tltNone, tltRead, false); });
    for (int i = 0; i < 2000 && a->ReadLockWaiters() == 0; ++i) plat::os::Sleep(5);
    ASSERT_EQ(a->ReadLockWaiters(), 1);
    ASSERT_TRUE(a->LockRecord(4));
    a->UnlockTable(tltWrite, tltNone);
    waiting.join();
    EXPECT_TRUE(granted);
    bytes = ReadFileText(NetFile());
    EXPECT_EQ(TvwMemory::ReadInt64(bytes.data(), 6), 1);  // ChangeCount
    EXPECT_EQ(HeaderField(16), 1);  // ReadLocks: b's
    EXPECT_EQ(HeaderField(20), 0);
    EXPECT_EQ(HeaderField(22), 0);  // LockWaiters
    EXPECT_EQ(bytes.substr(pos, 56), SlotBytes(1, "egy", tltNone, 4));
    EXPECT_EQ(a->TableLock(), tltNone);
    a->UnlockRecord(4);
    b->UnlockTable(tltRead, tltNone);
    EXPECT_FALSE(a->CheckUpdate());
    EXPECT_EQ(TvwMemory::ReadInt32(ReadFileText(NetFile()).data(), pos + 51), 0);
    a.reset();
    b.reset();
    first.reset();
    EXPECT_FALSE(Exists(NetFile()));
  }
}

// A change of the lock file whose write fails, at each of its writes in
// turn, once or with the disk staying full from there on: error 3 with the
// file's name, the session's lock as it was and the file as it was (where
// a part of the change was written and the disk stayed full, it is set
// right with the next change); the same change works once the write does.
// The session takes the first slot, whose bytes follow the header's, or a
// later one.
TEST_F(LockFileFaults, AChangeThatCannotBeWrittenLeavesTheFileAndTheSessionAsTheyWere) {
  using Op = testsupport::FaultFileSystem::Op;
  struct Change {
    const char* name;
    std::function<void(TVazLockFile&)> before;
    std::function<void(TVazLockFile&)> change;
  };
  const std::vector<Change> changes{
      {"write lock", [](TVazLockFile&) {}, [](TVazLockFile& s) { EXPECT_TRUE(s.LockTable(tltNone, tltWrite, true)); }},
      {"write lock given up", [](TVazLockFile& s) { EXPECT_TRUE(s.LockTable(tltNone, tltWrite, true)); },
       [](TVazLockFile& s) { s.UnlockTable(tltWrite, tltNone); }},
      {"read lock raised", [](TVazLockFile& s) { EXPECT_TRUE(s.LockTable(tltNone, tltRead, true)); },
       [](TVazLockFile& s) { EXPECT_TRUE(s.LockTable(tltRead, tltUpgrade, true)); }},
      {"edit lock", [](TVazLockFile&) {}, [](TVazLockFile& s) { EXPECT_TRUE(s.LockRecord(5)); }},
      {"index count", [](TVazLockFile&) {}, [](TVazLockFile& s) { s.WriteIndexCount(3); }},
  };
  for (const int32_t slot : {0, 1}) {
    for (const Change& c : changes) {
      for (int step = 2;; ++step) {
        const int n = step / 2;
        const bool stays_full = step % 2 == 1;
        SCOPED_TRACE(std::string(c.name) + " in slot " + std::to_string(slot) + ", write " + std::to_string(n) +
                     (stays_full ? ", disk stays full" : ""));
        std::unique_ptr<TVazLockFile> first = slot == 0 ? nullptr : Session(7);
        auto a = Session(1, u"egy", &faults_);
        c.before(*a);
        const std::string bytes = ReadFileText(NetFile());
        const TVazTableLockType lock = a->TableLock();
        const int64_t seen = a->SessionChangeCount();
        if (stays_full)
          faults_.StayFullFrom(n);
        else
          faults_.Fail(Op::kWrite, 112, 1, n - 1);
        int code = 0;
        try {
          c.change(*a);
        } catch (const EVazEngine& e) {
          code = e.Code();
          EXPECT_NE(e.MessageW().find(u"T.vazl"), std::u16string::npos);
        }
        faults_.ClearFaults();
        if (code == 0) {
          a.reset();
          first.reset();
          if (stays_full) break;
          continue;
        }
        EXPECT_EQ(code, 3);
        EXPECT_EQ(a->TableLock(), lock);
        EXPECT_EQ(a->SessionChangeCount(), seen);
        EXPECT_EQ(a->GetLockedRecord(), 0);
        if (!stays_full) {
          EXPECT_FALSE(a->RepairDue());
        }
        if (!a->RepairDue()) {
          EXPECT_EQ(ReadFileText(NetFile()), bytes);
        }
        EXPECT_EQ(EngineCodeOf([&] { c.change(*a); }), 0);
        EXPECT_FALSE(a->RepairDue());
        a.reset();
        first.reset();
        ASSERT_FALSE(Exists(NetFile()));
        ASSERT_LT(n, 10);
      }
    }
  }
}

// A lowering cut short after the header: the file shows the write lock
// down while the session keeps it until the file is set right. Another
// session that writes meanwhile makes a change this one has not seen, and
// lowering the lock later does not take that change for its own.
TEST_F(LockFileFaults, AChangeMadeUnderAHalfWrittenLoweringIsNotTakenForTheSessionsOwn) {
  auto a = Session(1, u"egy", &faults_);
  auto b = Session(2);
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  const int64_t seen = a->SessionChangeCount();
  faults_.StayFullFrom(1, 30);  // the header reaches the file, the slot does not
  EXPECT_EQ(EngineCodeOf([&] { a->UnlockTable(tltWrite, tltNone); }), 3);
  EXPECT_EQ(a->TableLock(), tltWrite);
  EXPECT_TRUE(a->RepairDue());
  ASSERT_TRUE(b->LockTable(tltNone, tltWrite, true));
  b->UnlockTable(tltWrite, tltNone);
  faults_.ClearFaults();
  a->RepairIfDue();
  EXPECT_FALSE(a->RepairDue());
  EXPECT_EQ(a->SessionChangeCount(), seen);
  EXPECT_TRUE(a->CheckUpdate());
  a->UnlockTable(tltWrite, tltNone);
  EXPECT_TRUE(a->CheckUpdate());
  EXPECT_TRUE(b->CheckUpdate());
}

// A wait for a lock whose last write fails (the grant with the end of the
// wait): the session neither holds the lock nor counts as waiting, in the
// file as in its own view, and other sessions go on.
TEST_F(LockFileFaults, AWaitWhoseGrantCannotBeWrittenLeavesNoWaiterBehind) {
  using Op = testsupport::FaultFileSystem::Op;
  auto a = Session(1, u"egy", &faults_);
  auto b = Session(2);
  ASSERT_TRUE(b->LockTable(tltNone, tltRead, true));
  // The first write counts the waiter, the second grants the lock.
  faults_.Fail(Op::kWrite, 112, 1, 1);
  std::thread releasing([&] {
    for (int i = 0; i < 2000 && b->ReadLockWaiters() == 0; ++i) plat::os::Sleep(5);
    b->UnlockTable(tltRead, tltNone);
  });
  EXPECT_EQ(EngineCodeOf([&] { a->LockTable(tltNone, tltWrite, false); }), 3);
  releasing.join();
  EXPECT_EQ(a->TableLock(), tltNone);
  EXPECT_FALSE(a->RepairDue());
  EXPECT_EQ(HeaderField(20), 0);  // WriteLocks
  EXPECT_EQ(HeaderField(22), 0);  // LockWaiters
  EXPECT_EQ(HeaderField(24), 0);  // WriteWaiters
  const std::string bytes = ReadFileText(NetFile());
  EXPECT_EQ(bytes[30 + 49], tltNone);
  EXPECT_EQ(bytes[30 + 50], tltNone);
  EXPECT_TRUE(b->LockTable(tltNone, tltRead, true));
  b->UnlockTable(tltRead, tltNone);
  EXPECT_TRUE(a->LockTable(tltNone, tltWrite, true));
}

TEST_F(LockFileFaults, ALockFileThatCannotBeCreatedIsNoWriteAccess) {
  faults_.Fail(testsupport::FaultFileSystem::Op::kCreate, 5);
  EXPECT_EQ(EngineCodeOf([&] { Session(1, u"s", &faults_); }), 115);
}

TEST_F(LockFileFaults, ALockFileThatCannotBeOpenedIsALoginError) {
  WriteFileText(NetFile(), HeaderBytes(0, 0));
  faults_.Fail(testsupport::FaultFileSystem::Op::kOpen, 5);
  EXPECT_EQ(EngineCodeOf([&] { Session(1, u"s", &faults_); }), 106);
}

TEST_F(LockFileFaults, ALoginWhoseFileNameWentElsewhereOpensItAgain) {
  // The check after taking the mutex finds no file under the name (as when
  // the last session deleted it meanwhile): the log-in starts again.
  faults_.Fail(testsupport::FaultFileSystem::Op::kOpen, 2, 1, 1);
  auto a = Session(1, u"s", &faults_);
  EXPECT_EQ(faults_.Calls(testsupport::FaultFileSystem::Op::kOpen), 5);  // twice the lock file and its check, the move file
  EXPECT_EQ(HeaderField(26), 1);
  EXPECT_EQ(HeaderField(28), 1);
}

TEST_F(LockFileFaults, ALockFileThatNeverOpensIsGivenUp) {
  faults_.Fail(testsupport::FaultFileSystem::Op::kOpen, 2, testsupport::FaultFileSystem::kForever);
  EXPECT_EQ(EngineCodeOf([&] { Session(1, u"s", &faults_); }), 106);
}

TEST_F(LockFileFaults, AMoveFileThatCannotBeMadeEndsTheLoginCleanly) {
  // The lock file is created and opened; the move file cannot be created.
  faults_.Fail(testsupport::FaultFileSystem::Op::kCreate, 5, 1, 1);
  EXPECT_EQ(EngineCodeOf([&] { Session(1, u"s", &faults_); }), 106);
  EXPECT_FALSE(Exists(NetFile()));
}

TEST_F(LockFileFaults, AMoveFileHeldElsewhereIsGivenUpAfterABoundedWait) {
  auto a = Session(1);
  LockWaitTries = 5;
  // Opens past the lock file and its check are refused as shared elsewhere.
  faults_.Fail(testsupport::FaultFileSystem::Op::kOpen, 32, testsupport::FaultFileSystem::kForever, 2);
  EXPECT_EQ(EngineCodeOf([&] { Session(2, u"s", &faults_); }), 106);
  EXPECT_LE(faults_.Calls(testsupport::FaultFileSystem::Op::kOpen), 2 + 6);
  EXPECT_EQ(HeaderField(28), 1);  // the slot was given back
  a.reset();
  EXPECT_FALSE(Exists(NetFile()));
}

}  // namespace
}  // namespace vaz
