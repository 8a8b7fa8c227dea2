// Lock file and record-move file of a table.
#include "engine/storage/lock_file.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/foundation/memory_access.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/path_utils.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/vaz_messages.h"
#include "platform/os/clock.h"
#include "platform/os/errors.h"
#include "platform/os/random.h"

namespace vaz {

namespace {

constexpr int32_t kShareAll = fmOpenReadWrite | fmShareDenyNone;
constexpr int16_t kErrorInLogin = 106;
constexpr int16_t kErrorNetwork = 109;
constexpr int16_t kErrorNoWriteAccess = 115;
constexpr int16_t kErrorInvalidLockFile = 185;
// Slots of a lock file: its counters are Int16.
constexpr int32_t kMaxSlots = 32767;
// How often a log-in opens the file again when its name has come to name
// another file meanwhile.
constexpr int32_t kMaxLogInRounds = 100;

void EncodeHeader(const TVazTableLockData& h, uint8_t* b) {
  TvwMemory::WriteInt32(b, 0, static_cast<int32_t>(h.Tag));
  TvwMemory::WriteInt16(b, 4, h.Version);
  TvwMemory::WriteInt64(b, 6, h.ChangeCount);
  TvwMemory::WriteInt16(b, 14, h.IndexCount);
  TvwMemory::WriteInt16(b, 16, h.ReadLocks);
  TvwMemory::WriteInt16(b, 18, h.UpgradeLocks);
  TvwMemory::WriteInt16(b, 20, h.WriteLocks);
  TvwMemory::WriteInt16(b, 22, h.LockWaiters);
  TvwMemory::WriteInt16(b, 24, h.WriteWaiters);
  TvwMemory::WriteInt16(b, 26, h.ItemCount);
  TvwMemory::WriteInt16(b, 28, h.SessionCount);
}

TVazTableLockData DecodeHeader(const uint8_t* b) {
  TVazTableLockData h;
  h.Tag = static_cast<uint32_t>(TvwMemory::ReadInt32(b, 0));
  h.Version = TvwMemory::ReadInt16(b, 4);
  h.ChangeCount = TvwMemory::ReadInt64(b, 6);
  h.IndexCount = TvwMemory::ReadInt16(b, 14);
  h.ReadLocks = TvwMemory::ReadInt16(b, 16);
  h.UpgradeLocks = TvwMemory::ReadInt16(b, 18);
  h.WriteLocks = TvwMemory::ReadInt16(b, 20);
  h.LockWaiters = TvwMemory::ReadInt16(b, 22);
  h.WriteWaiters = TvwMemory::ReadInt16(b, 24);
  h.ItemCount = TvwMemory::ReadInt16(b, 26);
  h.SessionCount = TvwMemory::ReadInt16(b, 28);
  return h;
}

TVazTableLockData FreshHeader() {
  TVazTableLockData h;
  h.Tag = kLockFileTag;
  h.Version = kLockFileVersion;
  return h;
}

void EncodeSlot(const TVazSessionLockData& s, uint8_t* b) {
  std::memset(b, 0, kLockSlotSize);
  TvwMemory::WriteInt64(b, 0, s.Id);
  const size_t len = std::min<size_t>(s.Name.size(), kLockSlotNameLength);
  b[8] = static_cast<uint8_t>(len);
  std::memcpy(b + 9, s.Name.data(), len);
  b[49] = s.TableLock;
  b[50] = s.DesiredLock;
  TvwMemory::WriteInt32(b, 51, s.EditRecNo);
  b[55] = s.VitalSign;
}

TVazTableLockType LockTypeOf(uint8_t b) {
  return b <= tltWrite ? static_cast<TVazTableLockType>(b) : tltNone;
}

TVazSessionLockData DecodeSlot(const uint8_t* b) {
  TVazSessionLockData s;
  s.Id = TvwMemory::ReadInt64(b, 0);
  s.Name.assign(reinterpret_cast<const char*>(b + 9), std::min<size_t>(b[8], kLockSlotNameLength));
  s.TableLock = LockTypeOf(b[49]);
  s.DesiredLock = LockTypeOf(b[50]);
  s.EditRecNo = TvwMemory::ReadInt32(b, 51);
  return s;
}

[[noreturn]] void RaiseInconsistent(const char* what) { throw EVazEngine(kErrorNetwork, what); }

// The header's counters as the living slots give them.
struct TSlotCounts {
  int16_t Reads = 0, Upgrades = 0, Writes = 0, Waiters = 0, WriteWaiters = 0, Sessions = 0;

  void Count(const TVazSessionLockData& Slot) {
    ++Sessions;
    if (Slot.DesiredLock != tltNone) ++Waiters;
    if (Slot.DesiredLock == tltWrite) ++WriteWaiters;
    if (Slot.TableLock == tltRead) ++Reads;
    if (Slot.TableLock == tltUpgrade) ++Upgrades;
    if (Slot.TableLock == tltWrite) ++Writes;
  }
  // Puts them into the header: whether it changed.
  bool Into(TVazTableLockData& h) const {
    const bool changed = h.ReadLocks != Reads || h.UpgradeLocks != Upgrades || h.WriteLocks != Writes ||
                         h.LockWaiters != Waiters || h.WriteWaiters != WriteWaiters || h.SessionCount != Sessions;
    h.ReadLocks = Reads;
    h.UpgradeLocks = Upgrades;
    h.WriteLocks = Writes;
    h.LockWaiters = Waiters;
    h.WriteWaiters = WriteWaiters;
    h.SessionCount = Sessions;
    return changed;
  }
};

}  // namespace

void SetLockWaitPolicy(int32_t Pause) {
  if (Pause < 1) Pause = 1;
  LockWaitPause = Pause;
  LockWaitTries = 20000 / Pause;
}

// Holds the header mutex for a scope (Adopt: it is held already).
class TVazLockFile::HeaderGuard {
 public:
  explicit HeaderGuard(TVazLockFile& Owner, bool Adopt = false) : FOwner(Owner) {
    if (!Adopt) FOwner.LockHeader();
  }
  ~HeaderGuard() {
    try {
      FOwner.UnlockHeader();
    } catch (...) {
    }
  }
  HeaderGuard(const HeaderGuard&) = delete;
  HeaderGuard& operator=(const HeaderGuard&) = delete;

 private:
  TVazLockFile& FOwner;
};

// A change of the lock file: when it fails (leaves by an exception), what
// this session knew before is put back, and the file with it. Declared
// after the scope's HeaderGuard, so that it ends while the mutex is held.
class TVazLockFile::ChangeGuard {
 public:
  explicit ChangeGuard(TVazLockFile& Owner)
      : FOwner(Owner), FSaved(Owner.KnownState()), FExceptions(std::uncaught_exceptions()) {}
  ~ChangeGuard() {
    if (std::uncaught_exceptions() > FExceptions) FOwner.RestoreKnownState(std::move(FSaved));
  }
  ChangeGuard(const ChangeGuard&) = delete;
  ChangeGuard& operator=(const ChangeGuard&) = delete;

 private:
  TVazLockFile& FOwner;
  TKnownState FSaved;
  int FExceptions;
};

TVazLockFile::TKnownState TVazLockFile::KnownState() const {
  return {FTableLockData, FSessionLockData, FChangeCount, FTableLock, FOtherEdits, FOtherEditsSeen, FWrites};
}

void TVazLockFile::RestoreKnownState(TKnownState&& State) noexcept {
  FTableLockData = State.TableLockData;
  FSessionLockData = std::move(State.SessionLockData);
  FChangeCount = State.ChangeCount;
  FTableLock = State.TableLock;
  FOtherEdits = std::move(State.OtherEdits);
  FOtherEditsSeen = State.OtherEditsSeen;
  // Nothing of the change reached the file: it is as it was.
  if (FWrites == State.Writes || !FNetFile || FSessionDataPos < 0) return;
  FRepairDue = true;
  try {
    if (FEntered > 0) {
      RepairFile();
    } else {
      // The mutex went during the change (a wait): taking it sets the
      // file right.
      LockHeader(THeaderRead::Nothing);
      UnlockHeader();
    }
  } catch (const std::exception&) {
    // The next take of the mutex tries again.
  }
}

void TVazLockFile::RepairFile() {
  // The header as others left it; the own slot as this session holds it;
  // then the counts as the slots give them. A change count a part-written
  // header carried up only makes others read the table again.
  ReadHeader();
  WriteOwnSlot();
  TSlotCounts counts;
  const int64_t size = FileSize();
  for (int32_t i = 0; i < FTableLockData.ItemCount && size >= SlotPos(i + 1); ++i) {
    const TVazSessionLockData slot = i == FSessionDataPos ? FSessionLockData : ReadSlot(i);
    if (slot.Id != 0) counts.Count(slot);
  }
  counts.Into(FTableLockData);
  WriteHeader();
  FRepairDue = false;
}

void TVazLockFile::RepairIfDue() {
  if (!FRepairDue || FSessionDataPos < 0) return;
  if (FEntered > 0) {
    RepairFile();
    return;
  }
  HeaderGuard guard(*this);
}

void TVazLockFile::RaiseWriteFailed(const std::u16string& FileName) {
  throw FileWriteError(FileName, FFileSystem->GetLastError());
}

TVazLockFile::TVazLockFile(TvwFileSystem& FileSystem) : FFileSystem(&FileSystem) {}

TVazLockFile::~TVazLockFile() {
  try {
    LogOut();
  } catch (...) {
  }
  // Whatever failed above, no file stays open.
  FMovFile.reset();
  FNetFile.reset();
}

std::u16string TVazLockFile::LockFileNameOf(const std::u16string& BaseFileName, int16_t TableLevel,
                                            bool IsRelTable) {
  if (TableLevel >= 6) return BaseFileName + u".vazl";
  return BaseFileName + (IsRelTable ? u".rnt" : u".net");
}

std::u16string TVazLockFile::MoveFileNameOf(const std::u16string& BaseFileName, int16_t TableLevel,
                                            bool IsRelTable) {
  if (TableLevel >= 6) return ChangeFileExt(BaseFileName, u".vazv");
  return ChangeFileExt(BaseFileName, IsRelTable ? u".rmv" : u".mov");
}

void TVazLockFile::RandomWait(int32_t Pause) {
  plat::os::Sleep(plat::os::RandomInt(static_cast<uint32_t>(std::max(Pause, 1))) +
                  static_cast<uint32_t>(Pause / 2));
}

// ---- File access -----------------------------------------------------------

int64_t TVazLockFile::FileSize() { return FFileSystem->GetFileSize(FNetHandle); }

// The header and the slots are read and written only under the mutex, and
// no other handle ever locks their bytes then: the mutex bytes are this
// handle's own, and the vital-sign byte of a slot is never read or written
// while a session holds it. A look at other handles' range locks before
// each access (a system call of its own) could never find one, so the
// accesses go the way of the page files, without it.
void TVazLockFile::ReadAt(int64_t Pos, void* Buffer, int32_t Count) {
  if (FFileSystem->FileReadPages(FNetHandle, Pos, Buffer, Count) != Count) {
    RaiseInconsistent("net file cannot be read");
  }
}

void TVazLockFile::WriteAt(int64_t Pos, const void* Buffer, int32_t Count) {
  const TvwFileSystem::WritePart part{Buffer, Count};
  const int32_t written = FFileSystem->FileWriteGather(FNetHandle, Pos, &part, 1);
  if (written > 0) ++FWrites;
  if (written != Count) RaiseWriteFailed(FLockFileName);
}

TVazTableLockData TVazLockFile::HeaderOnFile() {
  uint8_t b[kLockHeaderSize];
  ReadAt(0, b, kLockHeaderSize);
  return DecodeHeader(b);
}

void TVazLockFile::ReadHeader() { FTableLockData = HeaderOnFile(); }

void TVazLockFile::WriteHeader() {
  uint8_t b[kLockHeaderSize];
  EncodeHeader(FTableLockData, b);
  WriteAt(0, b, kLockHeaderSize);
}

TVazSessionLockData TVazLockFile::ReadSlot(int32_t Index) {
  uint8_t b[kLockSlotSize] = {};
  ReadAt(SlotPos(Index), b, kLockSlotDataSize);
  return DecodeSlot(b);
}

void TVazLockFile::WriteSlot(int32_t Index, const TVazSessionLockData& Slot) {
  uint8_t b[kLockSlotSize];
  EncodeSlot(Slot, b);
  WriteAt(SlotPos(Index), b, kLockSlotDataSize);
  if (Index == FSessionDataPos) FEditRecNoOnFile = Slot.EditRecNo;
}

// The first slot lies right behind the header, so the session that holds it
// reads the two in one read. Others look at them only under the mutex,
// which this session holds, so they see what the two separate accesses
// would have left.
void TVazLockFile::ReadHeaderAndOwnSlot() {
  if (FSessionDataPos != 0) {
    ReadHeader();
    if (FSessionDataPos > 0) FSessionLockData = ReadSlot(FSessionDataPos);
    return;
  }
  uint8_t b[kLockHeaderSize + kLockSlotSize] = {};
  ReadAt(0, b, kLockHeaderSize + kLockSlotDataSize);
  FTableLockData = DecodeHeader(b);
  FSessionLockData = DecodeSlot(b + kLockHeaderSize);
}

// The header and the own slot change together. The first slot follows the
// header, and the two go in one write: one that fails leaves both as they
// were. A later slot is written apart from the header (the vital-sign
// bytes of the slots between belong to their sessions), in the order
// whose half, should the second write fail, holds others off rather than
// letting them in: a raised lock or a new waiter is counted in the header
// before the slot shows it, a lowered one leaves the slot first.
void TVazLockFile::WriteOwnSlotAndHeader(bool Raising) {
  if (FSessionDataPos != 0) {
    if (Raising) WriteHeader();
    WriteOwnSlot();
    if (!Raising) WriteHeader();
    return;
  }
  uint8_t b[kLockHeaderSize + kLockSlotSize];
  EncodeHeader(FTableLockData, b);
  EncodeSlot(FSessionLockData, b + kLockHeaderSize);
  WriteAt(0, b, kLockHeaderSize + kLockSlotDataSize);
  FEditRecNoOnFile = FSessionLockData.EditRecNo;
}

// ---- Header mutex ----------------------------------------------------------

void TVazLockFile::AcquireMutex() {
  if (!FNetFile) RaiseInconsistent("net file is not open");
  // The mutex is waited for without a limit: its holder keeps it only for
  // a few file operations, and the system drops it when the holder's
  // process ends.
  while (!FNetFile->LockRange(0, 4, true)) RandomWait(LockWaitPause);
}

void TVazLockFile::LockHeader(THeaderRead Read) {
  if (FEntered == 0) {
    AcquireMutex();
    try {
      if (FRepairDue && FSessionDataPos >= 0) RepairFile();
      // An edit lock kept under the write lock goes to the file first:
      // whatever is done under the mutex sees the slot as it is.
      if (FSessionDataPos >= 0 && FSessionLockData.EditRecNo != FEditRecNoOnFile) WriteOwnSlot();
      if (Read == THeaderRead::HeaderAndSlot) {
        ReadHeaderAndOwnSlot();
      } else if (Read == THeaderRead::Header) {
        ReadHeader();
      }
    } catch (...) {
      FNetFile->UnlockRange(0, 4, true);
      throw;
    }
  }
  ++FEntered;
}

void TVazLockFile::UnlockHeader() {
  if (FEntered <= 0) return;
  if (--FEntered == 0) FNetFile->UnlockRange(0, 4, true);
}

// ---- Log-in and log-out ----------------------------------------------------

void TVazLockFile::CreateLockFile() {
  FFileSystem->ForcePath(ExtractDirPart(FLockFileName));
  TvwFileHandle h = FFileSystem->CreateFile(FLockFileName);
  if (!TvwFileSystem::IsValidHandle(h)) {
    // Another session holds it: it exists now, and the open is tried again.
    if (FFileSystem->GetLastError() == static_cast<int32_t>(plat::os::kErrorSharingViolation)) return;
    throw EVazEngine(kErrorNoWriteAccess, FLockFileName);
  }
  uint8_t b[kLockHeaderSize];
  EncodeHeader(FreshHeader(), b);
  const bool written = FFileSystem->FileWrite(h, 0, b, kLockHeaderSize) == kLockHeaderSize;
  // Why the write failed (a full disk, say), before the close can change it.
  const int32_t code = FFileSystem->GetLastError();
  FFileSystem->CloseFile(h);
  if (!written) throw FileWriteError(FLockFileName, code);
}

void TVazLockFile::OpenLockFile() {
  // A file held unshared is one being created by another session: its
  // creator lets go of it at once, so a bounded number of waits is enough.
  int32_t busy_tries = 0;
  for (int32_t round = 0;; ++round) {
    TvwFileHandle h = FFileSystem->OpenFile(FLockFileName, kShareAll);
    if (TvwFileSystem::IsValidHandle(h)) {
      FNetHandle = h;
      FNetFile = TvwFileSystemStream::CreateFromHandle(h, *FFileSystem);
      return;
    }
    const int32_t code = FFileSystem->GetLastError();
    const bool missing = code == static_cast<int32_t>(plat::os::kErrorFileNotFound) ||
                         code == static_cast<int32_t>(plat::os::kErrorPathNotFound);
    if (missing && round < kMaxLogInRounds) {
      CreateLockFile();
      continue;
    }
    if (code != static_cast<int32_t>(plat::os::kErrorSharingViolation) || ++busy_tries > LockWaitTries) {
      throw EVazEngine(kErrorInLogin, FFileSystem->GetErrorMessage(code));
    }
    RandomWait(LockWaitPause);
  }
}

bool TVazLockFile::PathStillNamesLockFile() {
  // While this session holds the mutex of its file, a second handle on the
  // file the path names is refused the mutex bytes exactly when it is the
  // same file.
  TvwFileHandle h = FFileSystem->OpenFile(FLockFileName, kShareAll);
  if (!TvwFileSystem::IsValidHandle(h)) {
    // Gone, or held unshared by the creator of a new file of that name.
    const int32_t code = FFileSystem->GetLastError();
    return code != static_cast<int32_t>(plat::os::kErrorFileNotFound) &&
           code != static_cast<int32_t>(plat::os::kErrorPathNotFound) &&
           code != static_cast<int32_t>(plat::os::kErrorSharingViolation);
  }
  const bool same = ProbeRangeLocked(*FFileSystem, h, 0, 4);
  FFileSystem->CloseFile(h);
  return same;
}

void TVazLockFile::TakeSlot() {
  CleanupDeadSessions();
  int32_t slot = -1;
  for (int32_t i = 0; i < FTableLockData.ItemCount; ++i) {
    if (ReadSlot(i).Id == 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    if (FTableLockData.ItemCount >= kMaxSlots) throw EVazEngine(kErrorInLogin, u"net file has no free slot");
    slot = FTableLockData.ItemCount++;
  }
  TVazSessionLockData own;
  // A zero id marks a free slot, so a session always has another.
  own.Id = FSessionId != 0 ? FSessionId : 1 + static_cast<int64_t>(plat::os::RandomInt(0x7FFFFFFF));
  FSessionId = own.Id;
  own.Name = WideToAnsi(FSessionName).substr(0, kLockSlotNameLength);
  own.VitalSign = 255;
  uint8_t b[kLockSlotSize];
  EncodeSlot(own, b);
  WriteAt(SlotPos(slot), b, kLockSlotSize);
  ++FTableLockData.SessionCount;
  WriteHeader();
  if (!FNetFile->LockRange(SlotPos(slot) + kLockSlotDataSize, 1, true)) {
    throw EVazEngine(kErrorInLogin, u"net file slot is held by another session");
  }
  FSessionDataPos = slot;
  FSessionLockData = own;
  FEditRecNoOnFile = 0;
  SetTableLock(tltNone);
  FChangeCount = 0;
  FMovePos = 0;
}

void TVazLockFile::OpenMoveFile() {
  FMovFile = std::make_unique<TvwFileSystemVazStream>(*FFileSystem);
  const auto sharing = static_cast<int32_t>(plat::os::kErrorSharingViolation);
  const auto missing = static_cast<int32_t>(plat::os::kErrorFileNotFound);
  // Another session may be creating the file (held unshared for a moment)
  // or deleting it as the last one out; any other failure is final, and
  // so is one that lasts beyond the wait budget.
  for (int32_t tries = 0;; ++tries) {
    int32_t code = 0;
    if (!FFileSystem->FileExists(FMoveFileName)) {
      TvwFileHandle h = FFileSystem->CreateFile(FMoveFileName);
      if (TvwFileSystem::IsValidHandle(h)) {
        FFileSystem->CloseFile(h);
      } else {
        code = FFileSystem->GetLastError();
      }
    }
    if (code == 0 || code == sharing) {
      if (FMovFile->Reset(FMoveFileName, kShareAll) == 0) break;
      code = FFileSystem->GetLastError();
    }
    if ((code != sharing && code != missing) || tries >= LockWaitTries) {
      std::u16string text = FFileSystem->GetErrorMessage(code);
      FMovFile.reset();
      throw EVazEngine(kErrorInLogin, u"Cannot open file \"" + FMoveFileName + u"\". " + text);
    }
    RandomWait(LockWaitPause);
  }
  // Moves made before this log-in are never read.
  const int64_t size = FMovFile->Size();
  FMovePos = size > 0 ? size : 0;
}

void TVazLockFile::LogIn(const std::u16string& BaseFileName, int16_t TableLevel, bool IsRelTable) {
  if (IsLoggedIn()) LogOut();
  FLockFileName = LockFileNameOf(BaseFileName, TableLevel, IsRelTable);
  FMoveFileName = MoveFileNameOf(BaseFileName, TableLevel, IsRelTable);
  FSessionDataPos = -1;
  FEntered = 0;
  for (int32_t round = 0;; ++round) {
    if (round == kMaxLogInRounds) throw EVazEngine(kErrorInLogin, u"net file keeps being replaced");
    OpenLockFile();
    try {
      AcquireMutex();
      FEntered = 1;
      HeaderGuard guard(*this, true);
      const int64_t size = FileSize();
      if (size < 0) RaiseInconsistent("net file cannot be read");
      if (size < kLockHeaderSize) {
        // Its creator ended before it wrote the header (creating holds the
        // file unshared): nobody can have used it yet.
        FTableLockData = FreshHeader();
        WriteHeader();
      } else {
        ReadHeader();
      }
      if (FTableLockData.Tag != kLockFileTag || FTableLockData.Version != kLockFileVersion) {
        throw EVazEngine(kErrorInvalidLockFile, FLockFileName);
      }
      if (PathStillNamesLockFile()) {
        TakeSlot();
        break;
      }
    } catch (const EVazEngine&) {
      CloseFiles(false);
      throw;
    } catch (const Exception& e) {
      CloseFiles(false);
      throw EVazEngine(kErrorInLogin, e.Message());
    }
    // The last session of the file deleted it meanwhile: start again.
    CloseFiles(false);
  }
  try {
    OpenMoveFile();
  } catch (...) {
    try {
      CloseFiles(GiveSlotBack());
    } catch (...) {
      CloseFiles(false);
    }
    throw;
  }
}

bool TVazLockFile::GiveSlotBack() {
  if (FSessionDataPos < 0) return false;
  HeaderGuard guard(*this);
  FNetFile->UnlockRange(SlotPos(FSessionDataPos) + kLockSlotDataSize, 1, true);
  const int32_t slot = FSessionDataPos;
  FSessionDataPos = -1;
  FSessionLockData = TVazSessionLockData();
  WriteSlot(slot, FSessionLockData);
  --FTableLockData.SessionCount;
  WriteHeader();
  CleanupDeadSessions();
  return FTableLockData.SessionCount <= 0;
}

void TVazLockFile::CloseFiles(bool DeleteThem) {
  FEntered = 0;
  FSessionDataPos = -1;
  FRepairDue = false;
  SetTableLock(tltNone);
  if (FMovFile) {
    FMovFile->Close();
    FMovFile.reset();
    if (DeleteThem) FFileSystem->DeleteFile(FMoveFileName);
  }
  if (FNetFile) {
    FNetFile.reset();
    FNetHandle = -1;
    // Refused while another session holds the file open.
    if (DeleteThem) FFileSystem->DeleteFile(FLockFileName);
  }
}

void TVazLockFile::LogOut() {
  if (!IsLoggedIn()) return;
  bool last = false;
  try {
    last = GiveSlotBack();
  } catch (...) {
    CloseFiles(false);
    throw;
  }
  CloseFiles(last);
}

void TVazLockFile::LeaveSlot() {
  if (!IsLoggedIn()) return;
  // The slot's owner lock goes with the file; let go of it first, so that
  // another session of this process sees the owner gone too.
  if (FSessionDataPos >= 0) FNetFile->UnlockRange(SlotPos(FSessionDataPos) + kLockSlotDataSize, 1, true);
  CloseFiles(false);
}

// ---- Dead sessions ---------------------------------------------------------

bool TVazLockFile::CleanupDeadSessions() {
  bool cleared = false;
  bool cut = false;
  TSlotCounts counts;
  const int64_t size = FileSize();
  for (int32_t i = 0; i < FTableLockData.ItemCount; ++i) {
    if (size < SlotPos(i + 1)) {
      FTableLockData.ItemCount = static_cast<int16_t>(std::max<int64_t>(0, (size - kLockHeaderSize) / kLockSlotSize));
      try {
        FFileSystem->SetFileSize(FNetHandle, SlotPos(FTableLockData.ItemCount));
      } catch (const EInOutError& e) {
        throw FileWriteError(FLockFileName, e.ErrorCode());
      }
      ++FWrites;
      cut = true;
      break;
    }
    TVazSessionLockData slot = ReadSlot(i);
    if (slot.Id == 0) continue;
    if (i != FSessionDataPos && !FNetFile->IsRangeLocked(SlotPos(i) + kLockSlotDataSize, 1)) {
      if (slot.TableLock == tltWrite) FDeadWriter = true;
      WriteSlot(i, TVazSessionLockData());
      cleared = true;
      continue;
    }
    switch (slot.TableLock) {
      case tltRead:
        if (counts.Writes > 0) RaiseInconsistent("net file contains read and write locks");
        break;
      case tltUpgrade:
        if (counts.Upgrades > 0 || counts.Writes > 0) RaiseInconsistent("net file contains upgrade and write locks");
        break;
      case tltWrite:
        if (counts.Reads + counts.Upgrades + counts.Writes > 0)
          RaiseInconsistent("net file contains read and write locks");
        break;
      default:
        break;
    }
    counts.Count(slot);
  }
  if (counts.Into(FTableLockData) || cut) WriteHeader();
  if (cleared && FOnHijack) FOnHijack();
  return cleared;
}

// ---- Table locks -----------------------------------------------------------

void TVazLockFile::ReleaseTableLock(TVazTableLockType Lock) {
  TVazTableLockData& h = FTableLockData;
  switch (Lock) {
    case tltRead:
      --h.ReadLocks;
      break;
    case tltUpgrade:
    case tltWrite:
      (Lock == tltUpgrade ? h.UpgradeLocks : h.WriteLocks) = 0;
      {
        // The session's own change is no change for it to reload, unless a
        // change of another came before it unseen (while a failed change
        // of this session's may have shown the lock down): that one is
        // still to be read, and the count is not taken for its own.
        const bool seen = FChangeCount >= h.ChangeCount;
        ++h.ChangeCount;
        if (seen) FChangeCount = h.ChangeCount;
      }
      break;
    default:
      return;
  }
  FSessionLockData.TableLock = tltNone;
}

bool TVazLockFile::TryLockTable(TVazTableLockType FromLock, TVazTableLockType ToLock) {
  TVazTableLockData& h = FTableLockData;
  switch (ToLock) {
    case tltRead:
      if (h.WriteLocks > 0 || h.WriteWaiters > 0) return false;
      FSessionLockData.TableLock = tltRead;
      ++h.ReadLocks;
      return true;
    case tltUpgrade:
      if (FromLock != tltNone && FromLock != tltRead) return false;
      if (FromLock == tltRead) {
        if (h.UpgradeLocks + h.WriteLocks > 0) return false;
        ReleaseTableLock(tltRead);
      }
      if (h.UpgradeLocks > 0 || h.WriteLocks > 0) return false;
      FSessionLockData.TableLock = tltUpgrade;
      h.UpgradeLocks = 1;
      return true;
    case tltWrite:
      if (FromLock == tltWrite) return false;
      if (FromLock == tltRead || FromLock == tltUpgrade) {
        if (h.ReadLocks + h.UpgradeLocks + h.WriteLocks > 1) return false;
        ReleaseTableLock(FromLock);
      }
      if (h.ReadLocks > 0 || h.UpgradeLocks > 0 || h.WriteLocks > 0) return false;
      FSessionLockData.TableLock = tltWrite;
      h.WriteLocks = 1;
      return true;
    default:
      return false;
  }
}

bool TVazLockFile::LockTable(TVazTableLockType FromLock, TVazTableLockType ToLock, bool Immediate) {
  HeaderGuard guard(*this);
  ChangeGuard change(*this);
  bool granted = TryLockTable(FromLock, ToLock);
  if (granted) {
    WriteOwnSlotAndHeader(true);
  } else if (!Immediate) {
    FSessionLockData.DesiredLock = ToLock;
    ++FTableLockData.LockWaiters;
    if (ToLock == tltWrite) ++FTableLockData.WriteWaiters;
    WriteOwnSlotAndHeader(true);
    // The session stops being counted as a waiter however the wait ends:
    // a waiter left behind would hold off every reader.
    auto stop_waiting = [&] {
      FSessionLockData.DesiredLock = tltNone;
      if (ToLock == tltWrite) --FTableLockData.WriteWaiters;
      --FTableLockData.LockWaiters;
      WriteOwnSlotAndHeader(granted);
    };
    try {
      const int32_t tries = LockWaitTries;
      for (int32_t i = 0; i < tries && !granted; ++i) {
        UnlockHeader();
        RandomWait(LockWaitPause);
        LockHeader();
        granted = TryLockTable(FromLock, ToLock);
      }
      if (!granted && CleanupDeadSessions()) granted = TryLockTable(FromLock, ToLock);
    } catch (...) {
      try {
        HeaderGuard again(*this);
        stop_waiting();
      } catch (...) {
      }
      throw;
    }
    stop_waiting();
  }
  if (granted) SetTableLock(ToLock);
  return granted;
}

void TVazLockFile::ChangeTableLock(TVazTableLockType FromLock, TVazTableLockType ToLock) {
  ReleaseTableLock(FromLock);
  if (ToLock == tltRead) {
    ++FTableLockData.ReadLocks;
    FSessionLockData.TableLock = tltRead;
  } else if (ToLock == tltUpgrade) {
    FTableLockData.UpgradeLocks = 1;
    FSessionLockData.TableLock = tltUpgrade;
  }
  WriteOwnSlotAndHeader(false);
  SetTableLock(ToLock);
}

void TVazLockFile::UnlockTable(TVazTableLockType FromLock, TVazTableLockType ToLock) {
  HeaderGuard guard(*this);
  ChangeGuard change(*this);
  ChangeTableLock(FromLock, ToLock);
}

bool TVazLockFile::UnlockTableIfRequired(TVazTableLockType FromLock, TVazTableLockType ToLock) {
  HeaderGuard guard(*this);
  if (FTableLockData.LockWaiters <= 0) return false;
  ChangeGuard change(*this);
  ChangeTableLock(FromLock, ToLock);
  return true;
}

bool TVazLockFile::LockExclusive() {
  LockHeader();
  bool granted = false;
  try {
    ChangeGuard change(*this);
    CleanupDeadSessions();
    granted = FTableLockData.SessionCount == 1;
  } catch (const EVazEngine& e) {
    // A file that cannot be written is no refusal: it is reported as what it is.
    if (e.Code() == 3) {
      UnlockHeader();
      throw;
    }
    granted = false;
  } catch (const Exception&) {
    granted = false;
  }
  if (!granted) UnlockHeader();
  return granted;
}

void TVazLockFile::UnlockExclusive() { UnlockHeader(); }

// ---- Record locks ----------------------------------------------------------

bool TVazLockFile::TryLockRecord(int32_t RecordNo) {
  if (FTableLockData.WriteLocks > 0 && FSessionLockData.TableLock != tltWrite) return false;
  const bool writer = FTableLock == tltWrite;
  if (writer) FOtherEdits.clear();
  for (int32_t i = 0; i < FTableLockData.ItemCount; ++i) {
    if (i == FSessionDataPos) continue;
    const TVazSessionLockData slot = ReadSlot(i);
    if (slot.Id == 0 || slot.EditRecNo == 0) continue;
    if (slot.EditRecNo == RecordNo) return false;
    if (writer) FOtherEdits.push_back(slot.EditRecNo);
  }
  FOtherEditsSeen = writer;
  FSessionLockData.EditRecNo = RecordNo;
  WriteOwnSlot();
  return true;
}

// The edit locks write the own slot from what this object keeps of it:
// besides this session only a record move changes the slot, and only its
// edited record number, which taking or giving up the lock sets anyway.
// Under the write lock a record none of the others had in edit when they
// were read is taken without the file.
bool TVazLockFile::LockRecord(int32_t RecordNo) {
  if (FTableLock == tltWrite && FOtherEditsSeen &&
      std::find(FOtherEdits.begin(), FOtherEdits.end(), RecordNo) == FOtherEdits.end()) {
    FSessionLockData.EditRecNo = RecordNo;
    return true;
  }
  LockHeader(THeaderRead::Header);
  HeaderGuard guard(*this, true);
  ChangeGuard change(*this);
  if (TryLockRecord(RecordNo)) return true;
  UnlockHeader();
  RandomWait(LockWaitPause);
  LockHeader(THeaderRead::Header);
  if (TryLockRecord(RecordNo)) return true;
  return CleanupDeadSessions() && TryLockRecord(RecordNo);
}

void TVazLockFile::UnlockRecord(int32_t /*RecordNo*/) {
  if (FTableLock == tltWrite) {
    FSessionLockData.EditRecNo = 0;
    return;
  }
  // Only the own slot is written: nothing of the header is wanted.
  LockHeader(THeaderRead::Nothing);
  HeaderGuard guard(*this, true);
  FSessionLockData.EditRecNo = 0;
  WriteOwnSlot();
}

void TVazLockFile::SwitchRecordLock(int32_t FromRecNo, int32_t ToRecNo) {
  HeaderGuard guard(*this);
  ChangeGuard change(*this);
  for (int32_t i = 0; i < FTableLockData.ItemCount; ++i) {
    TVazSessionLockData slot = i == FSessionDataPos ? FSessionLockData : ReadSlot(i);
    if (slot.EditRecNo != FromRecNo) continue;
    slot.EditRecNo = ToRecNo;
    WriteSlot(i, slot);
    if (i == FSessionDataPos) FSessionLockData.EditRecNo = ToRecNo;
  }
}

// ---- Counters and information ----------------------------------------------

bool TVazLockFile::CheckUpdate() {
  HeaderGuard guard(*this);
  return FTableLockData.ChangeCount > FChangeCount;
}

int16_t TVazLockFile::ReadLockWaiters() {
  HeaderGuard guard(*this);
  return FTableLockData.LockWaiters;
}

int16_t TVazLockFile::PeekLockWaiters() {
  if (!FNetFile) RaiseInconsistent("net file is not open");
  return HeaderOnFile().LockWaiters;
}

void TVazLockFile::WriteIndexCount(int16_t IndexCount) {
  HeaderGuard guard(*this);
  ChangeGuard change(*this);
  FTableLockData.IndexCount = IndexCount;
  WriteHeader();
}

void TVazLockFile::GetLockInfo(TVazTableUsage& TableUsage) {
  HeaderGuard guard(*this);
  const TVazTableLockData& h = FTableLockData;
  // The record has room for a fixed number of users; slots beyond it are
  // left out.
  const int32_t entries = std::clamp<int32_t>(h.ItemCount, 0, kTableUsageUserCount);
  TableUsage.ItemCount = entries;
  TableUsage.UserCount = h.SessionCount;
  TableUsage.ReadCount = h.ReadLocks;
  TableUsage.UpgradeCount = h.UpgradeLocks;
  TableUsage.WriteCount = h.WriteLocks;
  TableUsage.WaitCount = h.LockWaiters;
  TableUsage.WaitWriteCount = h.WriteWaiters;
  TableUsage.UpdateCount = static_cast<int32_t>(static_cast<uint32_t>(h.ChangeCount));
  for (int32_t i = 0; i < entries; ++i) {
    const TVazSessionLockData slot = ReadSlot(i);
    TVazUserInfo& info = TableUsage.UserInfo[i];
    std::memset(info.Name, 0, sizeof info.Name);
    info.Name[0] = static_cast<uint8_t>(slot.Name.size());
    std::memcpy(info.Name + 1, slot.Name.data(), slot.Name.size());
    info.Id = static_cast<int32_t>(static_cast<uint64_t>(slot.Id));
    info.InUse = slot.Id != 0 ? 1 : 0;
    info.LockKind = slot.TableLock == tltWrite ? -1 : static_cast<int32_t>(slot.TableLock);
    info.Reserved = 0;
    info.EditRecNo = slot.EditRecNo;
  }
}

// ---- Record moves ----------------------------------------------------------

void TVazLockFile::AddRecordMove(int32_t FromRecNo, int32_t ToRecNo) {
  if (!FMovFile) return;
  uint8_t b[8];
  TvwMemory::WriteInt32(b, 0, ToRecNo);
  TvwMemory::WriteInt32(b, 4, FromRecNo);
  const int64_t end = FMovFile->Size();
  if (end < 0) RaiseInconsistent("move file cannot be read");
  if (FMovFile->WriteNBytes(end, 8, b, false) != 0) {
    const int32_t code = FFileSystem->GetLastError();
    // A part of an entry would be read as a whole one once the next
    // entry completes it: it goes again.
    CutMoveFile(end);
    FFileSystem->SetLastError(code);
    RaiseWriteFailed(FMoveFileName);
  }
  FMovePos = end + 8;
}

bool TVazLockFile::CutMoveFile(int64_t Size) {
  if (!FMovFile || Size < 0) return false;
  if (FMovFile->Size() > Size && FMovFile->Cut(Size) != 0) return false;
  FMovePos = std::min(FMovePos, Size);
  return FMovFile->Size() == Size;
}

bool TVazLockFile::ReadRecordMove(int32_t& FromRecNo, int32_t& ToRecNo) {
  if (!FMovFile) return false;
  const int64_t size = FMovFile->Size();
  // An entry whose writer has not finished it is read once it is whole.
  if (FMovePos + 8 > size) return false;
  uint8_t b[8];
  if (FMovFile->ReadNBytes(FMovePos, 8, b, false) != 0) return false;
  ToRecNo = TvwMemory::ReadInt32(b, 0);
  FromRecNo = TvwMemory::ReadInt32(b, 4);
  FMovePos += 8;
  return true;
}

}  // namespace vaz
