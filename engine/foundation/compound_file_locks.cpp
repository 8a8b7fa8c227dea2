// The container's clients and locks: opening and closing the implementation,
// the read and write brackets of its clients, the physical lock that backs
// them between processes (byte-range locks on the header's lock bytes), the
// change counter that tells a process to drop its cache, and the background
// thread that commits and gives the physical lock back.
#include <chrono>
#include <cstring>

#include "engine/foundation/compound_file_impl.h"
#include "engine/foundation/format_text.h"
#include "engine/foundation/os_file_system.h"
#include "platform/os/clock.h"
#include "platform/os/random.h"

namespace vaz {

namespace {

constexpr int kLockRetries = 100;
constexpr int kThreadPauseMs = 50;

void PauseBeforeRetry() { plat::os::Sleep(10 + plat::os::RandomInt(10)); }

}  // namespace

TvwCompoundFileImpl::TvwCompoundFileImpl(std::u16string FileName, bool ReadOnly, bool Exclusive,
                                         TvwFileSystem* Host)
    : FFileName(std::move(FileName)), FHost(Host), FReadOnly(ReadOnly), FExclusive(Exclusive) {
  // A host passed in is only borrowed and must outlive this object; one created here lives in
  // FOwnHost.
  if (FHost == nullptr) {
    FOwnHost = std::make_unique<TvwOSFileSystem>();
    FHost = FOwnHost.get();
  }
}

TvwCompoundFileImpl::~TvwCompoundFileImpl() {
  // The thread goes first because it works on the virtual files and the handle that the next steps
  // take away.
  StopThread();
  FVirtualFiles.clear();
  CloseHandleQuietly();
}

int32_t TvwCompoundFileImpl::FileMode() const {
  return (FReadOnly ? fmOpenRead : fmOpenReadWrite) | (FExclusive ? 0 : fmShareDenyNone);
}

void TvwCompoundFileImpl::CloseHandleQuietly() {
  // A second call does nothing, so Close and the destructor can both end here. Cached changes are
  // not committed on this path.
  if (FHandle < 0) return;
  if (FPhysicalLockType == TvwPhysicalLockType::pltWrite) ReleaseWriteLock();
  if (FPhysicalLockType == TvwPhysicalLockType::pltRead) ReleaseReadLock();
  FPhysicalLockType = TvwPhysicalLockType::pltNone;
  FHost->CloseFile(FHandle);
  FHandle = -1;
}

// ---- Clients ----------------------------------------------------------------

int32_t TvwCompoundFileImpl::RegisterClient() {
  for (size_t i = 0; i < FLocks.size(); ++i) {
    // Negative Reads marks a free slot. A handle is the slot index plus one, so the first client
    // of an empty table gets 1 and nine further slots are added for later.
    if (FLocks[i].Reads < 0) {
      FLocks[i] = {0, 0};
      return static_cast<int32_t>(i + 1);
    }
  }
  size_t first = FLocks.size();
  FLocks.resize(first + 10);
  FLocks[first] = {0, 0};
  return static_cast<int32_t>(first + 1);
}

void TvwCompoundFileImpl::FreeClient(int32_t ClientHdl) { FLocks[ClientHdl - 1] = Counts{}; }

bool TvwCompoundFileImpl::AbandonBrackets(int32_t ClientHdl) {
  // Brackets are ended one by one, since each holds its own entry of FCriticalSection that
  // EndWrite or EndRead must leave.
  Counts& me = FLocks[ClientHdl - 1];
  bool any = me.Reads > 0 || me.Writes > 0;
  while (me.Writes > 0) EndWrite(ClientHdl);
  while (me.Reads > 0) EndRead(ClientHdl);
  return any;
}

bool TvwCompoundFileImpl::AnyWriter() const {
  for (const Counts& c : FLocks) {
    if (c.Writes > 0) return true;
  }
  return false;
}

bool TvwCompoundFileImpl::AnyBracket(int32_t Except) const {
  for (size_t i = 0; i < FLocks.size(); ++i) {
    if (static_cast<int32_t>(i + 1) == Except) continue;
    if (FLocks[i].Reads > 0 || FLocks[i].Writes > 0) return true;
  }
  return false;
}

// ---- Opening and closing ----------------------------------------------------

void TvwCompoundFileImpl::Open(int32_t ClientHdl) {
  FHandle = FHost->OpenFile(FFileName, FileMode());
  if (FHandle < 0) {
    int32_t code = FHost->GetLastError();
    throw EInOutError(FormatTextOrTemplate("Cannot open file %s.", {FFileName}), code);
  }
  try {
    // The lock and the count are set by hand because BeginRead would call RefreshCache, which
    // needs the master file and root directory created further down.
    if (TakeReadLock() != 0) RaiseCompoundInOut("Cannot lock file %s.", {FFileName});
    FPhysicalLockType = TvwPhysicalLockType::pltRead;
    FLocks[ClientHdl - 1].Reads = 1;
    uint8_t header[28] = {};
    int32_t got = FHost->FileRead(FHandle, 0, header, sizeof header);
    int32_t magic = 0;
    int32_t version = 0;
    std::memcpy(&magic, header, 4);
    std::memcpy(&version, header + 4, 4);
    if (got < static_cast<int32_t>(sizeof header) || magic != kCompoundMagic) {
      RaiseCompoundInOut("File %s is not a valid verazir Compound file.", {FFileName});
    }
    if (version > kCompoundVersion) {
      RaiseCompoundInOut("Do not support verazir Compound file version %d (%s).", {version, FFileName});
    }
    FVirtualFiles.clear();
    // The order matters: the master file must have loaded the header before HeaderInt can give the
    // root directory's size.
    FVirtualFiles.push_back(std::make_unique<TvwMasterFile>(*this));
    FMasterFile = static_cast<TvwMasterFile*>(FVirtualFiles[0].get());
    FMasterFile->ReloadHeader();
    FVirtualFiles.push_back(std::make_unique<TvwVirtualDirectory>(
        *this, nullptr, -1, 1, HeaderInt(kCompoundHdrRootSize)));
    FRootDir = static_cast<TvwVirtualDirectory*>(FVirtualFiles[1].get());
    ReleaseReadLock();
    FPhysicalLockType = TvwPhysicalLockType::pltNone;
    FLocks[ClientHdl - 1].Reads = 0;
  } catch (...) {
    FLocks[ClientHdl - 1].Reads = 0;
    FVirtualFiles.clear();
    FMasterFile = nullptr;
    FRootDir = nullptr;
    CloseHandleQuietly();
    throw;
  }
  FThreadStop = false;
  FThreadError = nullptr;
  FThread = std::thread([this] { ThreadBody(); });
  std::this_thread::yield();
}

void TvwCompoundFileImpl::StopThread() {
  if (!FThread.joinable()) return;
  {
    // Setting the flag under the mutex closes the gap between the thread's test of FThreadStop and
    // its sleep, where a notification would be lost.
    std::lock_guard<std::mutex> lock(FThreadMutex);
    FThreadStop = true;
  }
  FThreadWake.notify_all();
  FThread.join();
}

void TvwCompoundFileImpl::Close() {
  StopThread();
  try {
    if (FThreadError) {
      std::exception_ptr error = FThreadError;
      FThreadError = nullptr;
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        throw EdwCompoundFileError(e.what());
      }
    }
    TvwSectionGuard guard(FCriticalSection);
    // With the thread gone, this call commits what the last write bracket left in the cache. A
    // lock that remains afterwards means some client still has a bracket open.
    ReleaseUnneededLocks();
    if (FPhysicalLockType != TvwPhysicalLockType::pltNone) {
      RaiseCompoundInOut("Closing compound file with active lock.", {});
    }
  } catch (...) {
    FVirtualFiles.clear();
    CloseHandleQuietly();
    throw;
  }
  FVirtualFiles.clear();
  FMasterFile = nullptr;
  FRootDir = nullptr;
  CloseHandleQuietly();
}

// ---- Brackets -----------------------------------------------------------------

bool TvwCompoundFileImpl::BeginRead(int32_t ClientHdl) {
  // A granted bracket keeps the section entered until EndRead, so clients on other threads wait
  // here; a refusal or an exception leaves it first. Nested brackets enter again and need one
  // EndRead each.
  FCriticalSection.Enter();
  Counts& me = FLocks[ClientHdl - 1];
  if (me.Reads > 0 || me.Writes > 0) {
    ++me.Reads;
    return true;
  }
  // A writer found here is another client on the calling thread, as one on another thread would
  // still hold the section. Waiting could not succeed, so the call is refused at once.
  if (AnyWriter()) {
    FCriticalSection.Leave();
    return false;
  }
  // The process still holds a lock from an earlier bracket, so no other process can have written
  // and the cache needs no check.
  if (FPhysicalLockType != TvwPhysicalLockType::pltNone) {
    ++me.Reads;
    return true;
  }
  if (TakeReadLock() != 0) {
    FCriticalSection.Leave();
    return false;
  }
  FPhysicalLockType = TvwPhysicalLockType::pltRead;
  ++me.Reads;
  try {
    RefreshCache();
  } catch (...) {
    --me.Reads;
    ReleaseReadLock();
    FPhysicalLockType = TvwPhysicalLockType::pltNone;
    FCriticalSection.Leave();
    throw;
  }
  return true;
}

bool TvwCompoundFileImpl::BeginWrite(int32_t ClientHdl) {
  FCriticalSection.Enter();
  Counts& me = FLocks[ClientHdl - 1];
  if (me.Writes > 0) {
    ++me.Writes;
    return true;
  }
  if (AnyBracket(ClientHdl)) {
    FCriticalSection.Leave();
    return false;
  }
  // The change counter is not raised again here: it goes up once for each time the physical write
  // lock is taken.
  if (FPhysicalLockType == TvwPhysicalLockType::pltWrite) {
    ++me.Writes;
    return true;
  }
  bool had_read = FPhysicalLockType == TvwPhysicalLockType::pltRead;
  if (had_read) {
    // The write lock spans every read position, this process's own included. Another process may
    // write between the release and the new lock, so RefreshCache also runs after an upgrade.
    ReleaseReadLock();
    FPhysicalLockType = TvwPhysicalLockType::pltNone;
  }
  if (TakeWriteLock() != 0) {
    // A client that keeps its read bracket keeps a physical lock behind it.
    if (had_read && me.Reads > 0) {
      if (TakeReadLock() != 0) {
        FCriticalSection.Leave();
        throw EdwCompoundFileError("Could not downgrade compound file locking");
      }
      FPhysicalLockType = TvwPhysicalLockType::pltRead;
    }
    FCriticalSection.Leave();
    return false;
  }
  FPhysicalLockType = TvwPhysicalLockType::pltWrite;
  ++me.Writes;
  try {
    RefreshCache();
    // The refresh must come first. With 7 in the cache and 8 in the file, it reloads 8 and this
    // line makes it 9; raising the stale 7 to 8 would match the file and hide the other process's
    // changes.
    SetHeaderInt(kCompoundHdrChangeCounter, HeaderInt(kCompoundHdrChangeCounter) + 1);
  } catch (...) {
    --me.Writes;
    ReleaseWriteLock();
    FPhysicalLockType = TvwPhysicalLockType::pltNone;
    FCriticalSection.Leave();
    throw;
  }
  return true;
}

void TvwCompoundFileImpl::EndRead(int32_t ClientHdl) {
  Counts& me = FLocks[ClientHdl - 1];
  if (me.Reads <= 0) throw EdwCompoundFileError("EndRead without BeginRead called.");
  // The physical lock stays; ReleaseUnneededLocks gives it back later, so brackets in quick
  // succession share one lock.
  --me.Reads;
  FCriticalSection.Leave();
}

void TvwCompoundFileImpl::EndWrite(int32_t ClientHdl) {
  Counts& me = FLocks[ClientHdl - 1];
  if (me.Writes <= 0) throw EdwCompoundFileError("EndWrite without BeginWrite called.");
  // Nothing is written to the file here. The changes stay in the cache under the write lock until
  // ReleaseUnneededLocks flushes them.
  --me.Writes;
  FCriticalSection.Leave();
}

// ---- Physical locks -----------------------------------------------------------

int32_t TvwCompoundFileImpl::TakeWriteLock() {
  if (FExclusive) return 0;
  for (int retry = 0;; ++retry) {
    // A positive result means granted, a negative one ends the attempts, and zero leads to a
    // retry. With kLockRetries at 100 there are at most 101 attempts.
    int32_t r = FHost->LockFile(FHandle, kCompoundLockFirst, kCompoundLockLast + 1, true);
    if (r > 0) return 0;
    if (r < 0) return -1000;
    if (retry == kLockRetries) return -32;
    PauseBeforeRetry();
  }
}

int32_t TvwCompoundFileImpl::TakeReadLock() {
  if (FExclusive) return 0;
  int32_t pos = FLockPosition;
  int retries = 0;
  for (;;) {
    int32_t r = FHost->LockFile(FHandle, pos, pos + 1, false);
    if (r > 0) {
      // ReleaseReadLock unlocks this position, so it must not change while the lock is held.
      FLockPosition = pos;
      return 0;
    }
    if (r < 0) return -1000;
    // Each refusal moves on to the next lock byte. Only after the last one does the loop pause and
    // start over at kCompoundLockFirst.
    if (pos < kCompoundLockLast) {
      ++pos;
      continue;
    }
    if (retries == kLockRetries) return -32;
    PauseBeforeRetry();
    ++retries;
    pos = kCompoundLockFirst;
  }
}

void TvwCompoundFileImpl::ReleaseReadLock() {
  if (!FExclusive) FHost->UnlockFile(FHandle, FLockPosition, FLockPosition + 1, false);
}

void TvwCompoundFileImpl::ReleaseWriteLock() {
  if (!FExclusive) FHost->UnlockFile(FHandle, kCompoundLockFirst, kCompoundLockLast + 1, true);
}

void TvwCompoundFileImpl::RefreshCache() {
  int32_t counter = 0;
  // The counter is read from the file itself, while HeaderInt gives the cached copy.
  if (FHost->FileRead(FHandle, kCompoundHdrChangeCounter, &counter, 4) != 4) {
    throw EdwCompoundFileError("Fatal compound file error: Cannot read the change counter.");
  }
  if (counter == HeaderInt(kCompoundHdrChangeCounter)) return;
  for (auto& f : FVirtualFiles) {
    if (!f) continue;
    f->DropAllSlots();
    if (f.get() != FMasterFile) f->MarkStale();
  }
  FMasterFile->ReloadHeader();
  FRootDir->MarkStale();
}

void TvwCompoundFileImpl::ReleaseUnneededLocks() {
  if (FPhysicalLockType == TvwPhysicalLockType::pltWrite && !AnyWriter()) {
    // The flush must come before the unlock, or another process could read the container without
    // these changes.
    FlushAll();
    ReleaseWriteLock();
    FPhysicalLockType = TvwPhysicalLockType::pltNone;
    if (AnyBracket()) {
      if (TakeReadLock() != 0) {
        throw EdwCompoundFileError("Could not downgrade compound file locking");
      }
      FPhysicalLockType = TvwPhysicalLockType::pltRead;
      RefreshCache();
    }
  } else if (FPhysicalLockType == TvwPhysicalLockType::pltRead && !AnyBracket()) {
    ReleaseReadLock();
    FPhysicalLockType = TvwPhysicalLockType::pltNone;
  }
}

// ---- The background thread ---------------------------------------------------

void TvwCompoundFileImpl::ThreadBody() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(FThreadMutex);
      if (FThreadWake.wait_for(lock, std::chrono::milliseconds(kThreadPauseMs),
                               [this] { return FThreadStop; })) {
        return;
      }
    }
    // TryEnter skips the round while a client on another thread has a bracket open. Blocking here
    // could deadlock StopThread when its caller is inside a bracket.
    if (!FCriticalSection.TryEnter()) continue;
    try {
      ReleaseUnneededLocks();
    } catch (...) {
      // The thread ends after a failure; Close hands the stored error to its caller.
      FThreadError = std::current_exception();
      FCriticalSection.Leave();
      return;
    }
    FCriticalSection.Leave();
  }
}

}  // namespace vaz
