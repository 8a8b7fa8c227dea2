// The lock file and the record-move file of a table: how sessions in
// several processes (and several sessions of one process) share a table.
//
// The lock file holds a 30-byte header with the table-wide lock counters
// and a change counter, then one 56-byte slot per session. Every change is
// made while holding a byte-range write lock on bytes 0 to 3 (the file's
// mutex); each living session holds a write lock on byte 55 of its own
// slot, which the operating system drops when its process ends, so that
// the slots of ended sessions can be found and cleared.
//
// The record-move file is an append-only list of 8-byte entries (Int32 to,
// Int32 from) telling the other sessions that a delete moved the last
// record of the heap data file into the slot of the deleted one.
//
// A TVazLockFile has no lock of its own: the physical table that owns it
// serialises its calls. Two sessions of one process that open the same
// table have separate objects and slots and meet through the file.
//
// A write of either file that fails raises EVazEngine 3 with the file's
// name and the system's reason. A change of the lock file that fails
// leaves the session's locks as they were, in this object and in the file:
// where a failed change had written anything, the file is set right again
// from the slots (at once, or with the next take of the header mutex when
// it cannot be).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/file_system.h"
#include "engine/foundation/file_system_stream.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/vaz_stream.h"

namespace vaz {

enum TVazTableLockType : uint8_t { tltNone = 0, tltRead = 1, tltUpgrade = 2, tltWrite = 3 };

// The lock-wait policy of the unit: the base pause in milliseconds and how
// many pauses a waiting table lock request makes at the most (20000 div the
// pause). The physical table and the record accessor use the pause too.
inline std::atomic<int32_t> LockWaitPause{5};
inline std::atomic<int32_t> LockWaitTries{4000};
// Sets the pause and the tries that go with it (start-up: 5 ms, 4000).
void SetLockWaitPolicy(int32_t Pause = 5);

// Layout constants of the lock file.
inline constexpr uint32_t kLockFileTag = 0x834BCF55;
inline constexpr int16_t kLockFileVersion = 7;
inline constexpr int32_t kLockHeaderSize = 30;
inline constexpr int32_t kLockSlotSize = 56;
// A slot is read and written as its first 55 bytes; byte 55 carries the
// owner's byte-range lock.
inline constexpr int32_t kLockSlotDataSize = 55;
inline constexpr int32_t kLockSlotNameLength = 40;

// The header, as last read or written.
struct TVazTableLockData {
  uint32_t Tag = 0;
  int16_t Version = 0;
  int64_t ChangeCount = 0;
  int16_t IndexCount = 0;
  int16_t ReadLocks = 0;
  int16_t UpgradeLocks = 0;
  int16_t WriteLocks = 0;
  int16_t LockWaiters = 0;
  int16_t WriteWaiters = 0;
  int16_t ItemCount = 0;
  int16_t SessionCount = 0;
};

// A session slot.
struct TVazSessionLockData {
  int64_t Id = 0;          // 0 marks a free slot
  std::string Name;        // ANSI, at most 40 bytes
  TVazTableLockType TableLock = tltNone;
  TVazTableLockType DesiredLock = tltNone;
  int32_t EditRecNo = 0;
  uint8_t VitalSign = 0;   // 255 once taken
};

// One user entry of the usage record (276 bytes).
struct TVazUserInfo {
  uint8_t Name[256];   // UInt8 length and up to 255 ANSI bytes
  int32_t Id;          // the low 32 bits of the slot's id
  uint8_t InUse;       // the slot's id is not 0
  uint8_t Unused[3];   // not written
  int32_t LockKind;    // 0 none, 1 read, 2 upgrade, -1 write
  int32_t Reserved;    // always 0
  int32_t EditRecNo;
};
inline constexpr int32_t kTableUsageUserCount = 1000;

// The usage record of a table, a fixed byte layout that travels unchanged
// between the engine interface, its remote client and the physical table.
struct TVazTableUsage {
  int32_t ItemCount;
  int32_t UserCount;
  int32_t ReadCount;
  int32_t UpgradeCount;
  int32_t WriteCount;
  int32_t WaitCount;
  int32_t WaitWriteCount;
  int32_t UpdateCount;
  TVazUserInfo UserInfo[kTableUsageUserCount];
};
static_assert(sizeof(TVazUserInfo) == 276);
static_assert(offsetof(TVazUserInfo, Id) == 256 && offsetof(TVazUserInfo, InUse) == 260 &&
              offsetof(TVazUserInfo, LockKind) == 264 && offsetof(TVazUserInfo, EditRecNo) == 272);
static_assert(offsetof(TVazTableUsage, UserInfo) == 32 && sizeof(TVazTableUsage) == 276032);

using TVazNetCheckRollback = std::function<int16_t()>;
using TVazNetHijackEvent = std::function<void()>;

class TVazLockFile : public TObject {
 public:
  // Keeps the file system (the session's lock-file system); no files yet.
  explicit TVazLockFile(TvwFileSystem& FileSystem);
  // Logs out; failures are swallowed.
  ~TVazLockFile() override;
  TVazLockFile(const TVazLockFile&) = delete;
  TVazLockFile& operator=(const TVazLockFile&) = delete;

  // The lock and move file names of a table's base file name (without
  // extension): ".vazl"/".vazv" from level 6, ".rnt"/".rmv" for relation
  // tables and ".net"/".mov" for other tables below it.
  static std::u16string LockFileNameOf(const std::u16string& BaseFileName, int16_t TableLevel,
                                       bool IsRelTable);
  static std::u16string MoveFileNameOf(const std::u16string& BaseFileName, int16_t TableLevel,
                                       bool IsRelTable);

  // Opens or creates the lock file, takes a session slot and opens or
  // creates the move file. Raises EVazEngine 115 (the lock file cannot be
  // created), 106 (another failure while opening either file, with its
  // text) or 185 (not a lock file of this kind). Set SessionId,
  // SessionName and OnHijack before.
  void LogIn(const std::u16string& BaseFileName, int16_t TableLevel, bool IsRelTable);
  // Gives the slot back; the last session deletes both files.
  void LogOut();
  // Closes both files without writing: the slot keeps the table lock the
  // file shows for it, and the next session that looks finds its owner
  // gone, as after a crash. A writer whose changes reached the files in
  // part leaves them so to the next opener's repair.
  void LeaveSlot();
  bool IsLoggedIn() const { return FNetFile != nullptr; }

  // Table locks; true when granted. LockTable waits (up to LockWaitTries
  // pauses) unless Immediate.
  bool LockTable(TVazTableLockType FromLock, TVazTableLockType ToLock, bool Immediate);
  void UnlockTable(TVazTableLockType FromLock, TVazTableLockType ToLock);
  // Lowers the lock only when some session waits; whether it did.
  bool UnlockTableIfRequired(TVazTableLockType FromLock, TVazTableLockType ToLock);
  // True when this is the only living session; the header mutex then stays
  // held (every other session waits) until UnlockExclusive.
  bool LockExclusive();
  void UnlockExclusive();

  // Record edit locks. While this session holds the table's write lock
  // nobody else takes one (a session refuses while another holds the write
  // lock), and the ones others held when it was granted can only end: the
  // edit locks of this session are then kept here and come to the file
  // with the next change of the header, at the latest when the write lock
  // is lowered.
  bool LockRecord(int32_t RecordNo);
  void UnlockRecord(int32_t RecordNo);
  void SwitchRecordLock(int32_t FromRecNo, int32_t ToRecNo);
  int32_t GetLockedRecord() const { return FSessionLockData.EditRecNo; }

  // The header's change count exceeds SessionChangeCount.
  bool CheckUpdate();
  int64_t TableChangeCount() const { return FTableLockData.ChangeCount; }
  int16_t TableIndexCount() const { return FTableLockData.IndexCount; }
  int32_t TableRecordCount() const { return 0; }
  int16_t SessionCount() const { return FTableLockData.SessionCount; }
  int16_t ReadLockWaiters();
  // LockWaiters of the header on file, read without the header mutex: an
  // answer that is a moment old serves a caller that only looks whether to
  // give its lock up now or at its next look.
  int16_t PeekLockWaiters();
  // LockWaiters of the header as last read (no file access).
  int16_t LockWaitersSeen() const { return FTableLockData.LockWaiters; }
  void WriteIndexCount(int16_t IndexCount);
  // Fills the usage record; at most kTableUsageUserCount user entries, and
  // ItemCount tells how many were filled.
  void GetLockInfo(TVazTableUsage& TableUsage);

  // Record moves. AddRecordMove raises error 3 when the entry cannot be
  // written; a part of it written is cut off again.
  void AddRecordMove(int32_t FromRecNo, int32_t ToRecNo);
  bool ReadRecordMove(int32_t& FromRecNo, int32_t& ToRecNo);

  int64_t SessionId() const { return FSessionId; }
  void SetSessionId(int64_t Value) { FSessionId = Value; }
  const std::u16string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::u16string& Value) { FSessionName = Value; }
  int64_t SessionChangeCount() const { return FChangeCount; }
  void SetSessionChangeCount(int64_t Value) { FChangeCount = Value; }
  TVazTableLockType TableLock() const { return FTableLock; }
  const TVazNetCheckRollback& OnCheckRollback() const { return FOnCheckRollback; }
  void SetOnCheckRollback(TVazNetCheckRollback Value) { FOnCheckRollback = std::move(Value); }
  const TVazNetHijackEvent& OnHijack() const { return FOnHijack; }
  void SetOnHijack(TVazNetHijackEvent Value) { FOnHijack = std::move(Value); }
  // Whether a dead session whose slot was cleared since the last call held
  // the table's write lock; the call forgets it.
  bool TakeDeadWriter() { return std::exchange(FDeadWriter, false); }
  const std::u16string& LockFileName() const { return FLockFileName; }
  const std::u16string& MoveFileName() const { return FMoveFileName; }
  // A failed change wrote part of itself and the file could not be set
  // right yet: the next take of the header mutex does it first.
  bool RepairDue() const { return FRepairDue.load(std::memory_order_acquire); }
  // Sets the file right when a failed change left that to do; raises
  // error 3 when it still cannot be written.
  void RepairIfDue();

 private:
  class HeaderGuard;
  class ChangeGuard;
  // What this session knows of the file, kept across a change that may fail.
  struct TKnownState {
    TVazTableLockData TableLockData;
    TVazSessionLockData SessionLockData;
    int64_t ChangeCount;
    TVazTableLockType TableLock;
    std::vector<int32_t> OtherEdits;
    bool OtherEditsSeen;
    int64_t Writes;
  };
  TKnownState KnownState() const;
  // Puts back what was known before a failed change; where the change had
  // written to the file, sets the file right from the slots.
  void RestoreKnownState(TKnownState&& State) noexcept;
  // With the mutex held: the own slot as this session holds it, and the
  // header's counts from the slots.
  void RepairFile();
  // Raises error 3 for the file with the system's reason.
  [[noreturn]] void RaiseWriteFailed(const std::u16string& FileName);
  // Cuts the move file back to Size: whether it is that long now.
  bool CutMoveFile(int64_t Size);

  // Waits for the byte-range lock on bytes 0 to 3.
  void AcquireMutex();
  // What the outermost take of the header mutex reads. Whoever writes the
  // header takes it with the header read.
  enum class THeaderRead : uint8_t { HeaderAndSlot, Header, Nothing };
  // Takes the header mutex (nested).
  void LockHeader(THeaderRead Read = THeaderRead::HeaderAndSlot);
  void UnlockHeader();
  // The header as the file holds it now; ReadHeader keeps it as the one
  // last read.
  TVazTableLockData HeaderOnFile();
  void ReadHeader();
  void WriteHeader();
  TVazSessionLockData ReadSlot(int32_t Index);
  void WriteSlot(int32_t Index, const TVazSessionLockData& Slot);
  void WriteOwnSlot() { WriteSlot(FSessionDataPos, FSessionLockData); }
  // The header with the own slot: one access when the own slot is the
  // first, which lies right behind the header.
  void ReadHeaderAndOwnSlot();
  // Raising: the change counts a lock or a waiter more (else fewer).
  void WriteOwnSlotAndHeader(bool Raising);
  // Records the table lock held in the file; what was seen of the others'
  // edit locks belongs to the lock it was seen under.
  void SetTableLock(TVazTableLockType Lock) {
    FTableLock = Lock;
    FOtherEditsSeen = false;
  }
  bool CleanupDeadSessions();
  bool TryLockTable(TVazTableLockType FromLock, TVazTableLockType ToLock);
  void ReleaseTableLock(TVazTableLockType Lock);
  void ChangeTableLock(TVazTableLockType FromLock, TVazTableLockType ToLock);
  bool TryLockRecord(int32_t RecordNo);
  static void RandomWait(int32_t Pause);

  // The steps of LogIn.
  void OpenLockFile();
  void CreateLockFile();
  bool PathStillNamesLockFile();
  void TakeSlot();
  void OpenMoveFile();
  // Frees the own slot; true when it was the last session.
  bool GiveSlotBack();
  void CloseFiles(bool DeleteThem);

  int64_t FileSize();
  void ReadAt(int64_t Pos, void* Buffer, int32_t Count);
  void WriteAt(int64_t Pos, const void* Buffer, int32_t Count);
  int64_t SlotPos(int32_t Index) const { return kLockHeaderSize + int64_t{Index} * kLockSlotSize; }

  TvwFileSystem* FFileSystem;
  int64_t FSessionId = 0;
  std::u16string FSessionName;
  std::unique_ptr<TvwFileSystemStream> FNetFile;
  TvwFileHandle FNetHandle = -1;  // the handle FNetFile owns
  std::unique_ptr<TvwFileSystemVazStream> FMovFile;
  int64_t FChangeCount = 0;
  TVazTableLockData FTableLockData;
  TVazTableLockType FTableLock = tltNone;
  int32_t FSessionDataPos = -1;
  TVazSessionLockData FSessionLockData;
  // The edited record number the own slot holds in the file.
  int32_t FEditRecNoOnFile = 0;
  // The records other sessions had in edit, read under the write lock
  // held now (FOtherEditsSeen); the set can only have shrunk since.
  std::vector<int32_t> FOtherEdits;
  bool FOtherEditsSeen = false;
  int64_t FMovePos = 0;
  int16_t FEntered = 0;
  TVazNetCheckRollback FOnCheckRollback;
  TVazNetHijackEvent FOnHijack;
  bool FDeadWriter = false;
  // Writes to the lock file that moved bytes, and whether a failed change
  // still has to be set right in the file (looked at by the unlock thread
  // without the table's mutex).
  int64_t FWrites = 0;
  std::atomic<bool> FRepairDue{false};
  std::u16string FLockFileName;
  std::u16string FMoveFileName;
};

}  // namespace vaz
