// The lock protocol of the physical table: nested table locks, edit locks,
// the delayed unlock, the refresh after other processes' changes, flushing
// and undoing the file caches.
//
// The object counts the nesting of its four table locks; the lock file
// holds at most one table lock for it (FUnlockAction). Ending the last lock
// only stamps the time: the unlock thread lowers the file lock once
// kUnlockDelay milliseconds passed without a new one, so that a burst of
// short operations takes the file lock once. The changed pages are not
// kept that long: ending the outermost write lock outside a transaction
// hands them to the system (written, not synced).
//
// A change of the lock file that cannot be written (EVazEngine 3 from the
// lock file) leaves the file lock as it was, in the lock file and in
// FUnlockAction: a Begin reports it as its failure, an End leaves the lock
// up for the unlock thread to lower later.
#include <cstring>
#include <memory>
#include <utility>

#include "engine/foundation/page_manager.h"
#include "engine/storage/base_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/on_exit.h"
#include "engine/storage/redo_log.h"
#include "platform/os/clock.h"
#include "platform/os/random.h"

namespace vaz {

namespace {

// Tries of the unlock thread to enter a busy table, and its pause between
// them.
constexpr int kUnlockTries = 3;
constexpr uint32_t kUnlockTryPause = 5;

}  // namespace

uint64_t TVazBaseTable::EarlyReleaseSeed() {
  return (uint64_t{plat::os::RandomInt(0xFFFFFFFFu)} << 32 | plat::os::RandomInt(0xFFFFFFFFu)) | 1u;
}

// ---- the locking mutex -----------------------------------------------------------------

bool TVazBaseTable::TryEnterLockingMutex() {
  if (!FLockingMutex.TryEnter()) return false;
  ++FLockingMutexCounter;
  return true;
}

// ---- file lock bookkeeping -------------------------------------------------------------

void TVazBaseTable::AdjustFileLock() {
  // Set before the counts are looked at: a quick read that begins from
  // now on sees it and takes the mutex; one begun before is counted. (A
  // lowering inside another, from a flush, leaves the flag to the outer.)
  const bool outer_lowering = FLowering.exchange(true, std::memory_order_seq_cst);
  OnExit lowered([this, outer_lowering] { FLowering.store(outer_lowering, std::memory_order_release); });
  TVazTableLockType needed = NeededLock();
  // Whatever was read under the lock may change once it is down: the stamp
  // changes before the file lock goes. The version changes only once such a
  // change is found, when the lock is taken again.
  if (needed < FUnlockAction) FRecordsStamp.fetch_add(1, std::memory_order_acq_rel);
  // Changes this session could not write keep the write lock: nobody else
  // reads files half written or writes over what the cache still holds.
  // The delayed unlock tries again.
  if (FUnlockAction == tltWrite && needed < tltWrite && Flush(1) < 0) needed = tltWrite;
  if (needed < FUnlockAction && FLockFile != nullptr) FLockFile->UnlockTable(FUnlockAction, needed);
  FUnlockAction = needed;
}

int16_t TVazBaseTable::LowerFileLock() {
  EnterLockingMutex();
  OnExit leave([this] { LeaveLockingMutex(); });
  return FServices->Guarded([this] {
    AdjustFileLock();
    return 0;
  });
}

int16_t TVazBaseTable::LockFileSetRight() {
  if (FLockFile == nullptr) return 0;
  // Under a lock held on, the table changes only when the file showed it
  // down for a while: a change of the file that failed half-way and was
  // set right by the unlock thread since. What another session changed
  // meanwhile is read before this session goes on; never over changes of
  // its own the files do not hold yet, which nobody else could make while
  // they were owed.
  if (!FLockFile->RepairDue()) {
    const bool held_on = FUnlockAction != tltNone && FWriteLocks == 0 && FUpgradeLocks == 0 &&
                         FServices->IsolationLevel() == tilNone && !FWriteOwed && FUnwrittenUndo == nullptr;
    if (!held_on || FLockFile->TableChangeCount() <= FLockFile->SessionChangeCount()) return 0;
    return FServices->Guarded([this] {
      UpdateTable(FLockFile->TableChangeCount(), 0, FLockFile->TableIndexCount());
      return 0;
    });
  }
  // A change of the lock file that failed half-way and could not be set
  // right: nothing is changed under a lock the file may not show.
  return FServices->Guarded([this] {
    FLockFile->RepairIfDue();
    // Until it was set right the file may have shown a lock this session
    // kept as down, and another session may have changed the table under
    // it: what it changed is read before this session goes on.
    if (FUnlockAction != tltNone && TableChanged())
      UpdateTable(FLockFile->TableChangeCount(), 0, FLockFile->TableIndexCount());
    return 0;
  });
}

bool TVazBaseTable::TableChanged() {
  if (FLockFile == nullptr) return false;
  if (FLockFile->TableChangeCount() > FLockFile->SessionChangeCount()) return true;
  return FLockFile->TableIndexCount() > LastIndexNo() - FirstIndexNo() + 1;
}

void TVazBaseTable::EnableDelayedUnlock() {
  FUnlockTime = plat::os::GetTickCount();
  FUnlockActive = true;
}

void TVazBaseTable::DisableDelayedUnlock() { FUnlockActive = false; }

void TVazBaseTable::FlushCrowdedTiles() {
  if (GetPageManager().ChangedTilesCrowd()) Flush(0);
}

bool TVazBaseTable::TryAdjustFileLock() {
  try {
    AdjustFileLock();
    return true;
  } catch (const EVazEngine&) {
    // The lock stays as it was; a later look lowers it.
    return false;
  }
}

void TVazBaseTable::AdjustFileLockOpening() {
  try {
    AdjustFileLock();
    // A write lock that stays up although no lock needs it: the flush
    // before lowering it failed, and said why.
    if (FUnlockAction == tltWrite && NeededLock() < tltWrite)
      if (const std::unique_ptr<EVazEngine> failure = FServices->CreateLastErrorExc(); failure != nullptr)
        NoteOpeningFailure(*failure);
  } catch (const EVazEngine& e) {
    // The lock stays as it was; a later look lowers it.
    NoteOpeningFailure(e);
  }
}

void TVazBaseTable::NoteOpeningFailure(const EVazEngine& failure) {
  if (FOpeningFailure == nullptr) FOpeningFailure = std::make_unique<EVazEngine>(failure);
}

int16_t TVazBaseTable::OpeningFailure() {
  return FOpeningFailure != nullptr ? FServices->SetLastError(*FOpeningFailure) : int16_t{0};
}

int16_t TVazBaseTable::ReleaseEarly(int32_t remaining) {
  // Under a lock that stays up nobody else sees the files and there is
  // nothing to give up. Its changed tiles are written once they crowd the
  // cache (StampUnlockTime); a cache that a long batch has filled stays
  // full, and writing them whenever it is would write the same tiles over
  // and over while the batch runs, each time with fewer changes in them.
  if (remaining > 0) return 0;
  // Now and then the lock goes at once, so that other processes get in
  // even while this one keeps the table busy. The pause serves only a
  // session that waits for the lock just given up: the lock file was read
  // when it was lowered.
  if (KeepReadLockForNobody()) return 0;
  const bool held = FUnlockAction != tltNone;
  int16_t failure = 0;
  try {
    AdjustFileLock();
  } catch (const EVazEngine& e) {
    // The lock stays as it was and a later look lowers it; the write that
    // failed is the failure of the lock's end all the same.
    failure = FServices->SetLastError(e);
  }
  if (held && FUnlockAction == tltNone && FLockFile != nullptr && FLockFile->LockWaitersSeen() > 0) {
    ++FEarlyReleasePauses;
    plat::os::Sleep(static_cast<uint32_t>(LockWaitPause.load()));
  }
  return failure;
}

void TVazBaseTable::ReleaseEarlyDrawn() {
  EnterLockingMutex();
  OnExit leave([this] { LeaveLockingMutex(); });
  if (NeededLock() < FUnlockAction) ReleaseEarly(0);
}

bool TVazBaseTable::KeepReadLockForNobody() {
  // A read lock keeps out only a session that would change the table, and
  // such a session counts itself a waiter in the lock file's header before
  // it waits. While the header counts none, giving the lock up lets nobody
  // in: a look at the header (one read of the lock file, without its
  // mutex) is cheaper than giving the lock up and taking it again at the
  // next read (each the mutex, reads and writes of the lock file). A look
  // that misses a waiter who just came is followed by the next; the
  // waiter waits no longer than it would for the next draw. Odds of 1 give
  // the lock up at every end, without looking, as they say.
  if (FUnlockAction != tltRead || NeededLock() != tltNone || FLockFile == nullptr || FEarlyReleaseOdds == 1)
    return false;
  try {
    return FLockFile->PeekLockWaiters() <= 0;
  } catch (const Exception&) {
    // The lock goes as it would have without the look.
    return false;
  }
}

uint32_t TVazBaseTable::UnlockTime() {
  if (FUnlockStampDue.exchange(false)) FUnlockTime = plat::os::GetTickCount();
  return FUnlockTime;
}

int16_t TVazBaseTable::RefreshAfterLock(int32_t& count) {
  try {
    UpdateTable(FLockFile->TableChangeCount(), 0, FLockFile->TableIndexCount());
  } catch (const EVazEngine& e) {
    // The lock just counted is given back, or it would never end.
    --count;
    const int16_t r = FServices->SetLastError(e);
    TryAdjustFileLock();
    return r;
  }
  return 0;
}

// ---- table locks -----------------------------------------------------------------------

int16_t TVazBaseTable::BeginRead(bool wait) {
  EnterLockingMutex();
  OnExit leave([this] { LeaveLockingMutex(); });
  return BeginReadHeld(wait);
}

int16_t TVazBaseTable::BeginFirstRead(bool wait) {
  bool changed = false;
  if (FLockFile != nullptr) {
    const int16_t r = FServices->Guarded(
        [&] { return FLockFile->LockTable(tltNone, tltRead, !wait) ? int16_t{0} : RecordError(104, {StdName()}); });
    if (r < 0) return r;
    changed = TableChanged();
  }
  FUnlockAction = tltRead;
  ++FReadLocks;
  return changed ? RefreshAfterLock(FReadLocks) : 0;
}

int16_t TVazBaseTable::BeginUpgrade(bool wait) {
  // A read lock cannot be raised: two sessions doing so would wait for
  // each other.
  if (FWriteLocks == 0 && FUpgradeLocks == 0 && ReadLockHeld()) return RecordError(104, {StdName()});
  EnterLockingMutex();
  OnExit leave([this] { LeaveLockingMutex(); });
  if (const int16_t r = LockFileSetRight(); r < 0) return r;
  // The records may change from here on.
  ChangeRecordsStamp();
  bool changed = false;
  if (FUpgradeLocks == 0 && FWriteLocks == 0 && FUnlockAction < tltUpgrade) {
    if (FLockFile != nullptr) {
      bool granted = false;
      const int16_t r = FServices->Guarded([&] {
        if (FUnlockAction == tltRead) {
          granted = FLockFile->LockTable(tltRead, tltUpgrade, true);
          if (!granted) AdjustFileLock();
        }
        if (!granted && FUnlockAction != tltRead) {
          granted = FLockFile->LockTable(FUnlockAction, tltUpgrade, !wait);
          if (granted) changed = TableChanged();
        }
        return 0;
      });
      if (r < 0) return r;
      if (!granted) return RecordError(104, {StdName()});
    }
    FUnlockAction = tltUpgrade;
  }
  ++FUpgradeLocks;
  return changed ? RefreshAfterLock(FUpgradeLocks) : 0;
}

int16_t TVazBaseTable::BeginWrite(bool wait) {
  if (const int16_t code = FWriteError.exchange(0); code > 0) {
    // A flush no operation reported (the delayed unlock's) could not write.
    // Outside a transaction what it left is written now: only a failure of
    // that is this lock's.
    if (FWriteLocks > 0 || !FlushesAtWriteEnd()) return RecordError(code, {StdName()});
    if (const int16_t r = Flush(0); r < 0) {
      FWriteError = 0;
      return r;
    }
  }
  // No change goes on top of a rollback not yet in the files (its log,
  // which the next opener would undo again, could take it back), nor on
  // top of a change that is in them in part.
  if ((FUnwrittenUndo != nullptr || FWriteOwed) && FWriteLocks == 0 && !FRollingBack) {
    if (const int16_t r = Flush(0); r < 0) {
      FWriteError = 0;
      return r;
    }
  }
  if (FWriteLocks == 0 && FUpgradeLocks == 0 && ReadLockHeld()) return RecordError(104, {StdName()});
  EnterLockingMutex();
  OnExit leave([this] { LeaveLockingMutex(); });
  if (const int16_t r = LockFileSetRight(); r < 0) return r;
  ChangeRecordsStamp();
  bool changed = false;
  if (FWriteLocks == 0) {
    if (FUnlockAction != tltWrite && FLockFile != nullptr) {
      bool granted = false;
      const int16_t r = FServices->Guarded([&] {
        if (FUnlockAction == tltRead) {
          granted = FLockFile->LockTable(tltRead, tltWrite, true);
          if (!granted) AdjustFileLock();
        }
        if (!granted) {
          granted = FLockFile->LockTable(FUnlockAction, tltWrite, !wait);
          changed = granted && TableChanged();
        }
        return 0;
      });
      if (r < 0) return r;
      if (!granted) return RecordError(104, {StdName()});
    }
    FUnlockAction = tltWrite;
    // Inside a transaction the first write starts the table's redo log.
    if (int16_t r = StartRedoLog(); r < 0) return r;
    // Nobody else reads the file while the lock is held: the record count
    // of the appends under it is stored once, when it ends.
    if (FDataFile != nullptr) FDataFile->DeferRecordCount(true);
  }
  ++FWriteLocks;
  // Changes may follow that no flush has written yet.
  FChangeWritten = false;
  return changed ? RefreshAfterLock(FWriteLocks) : 0;
}

int16_t TVazBaseTable::BeginExclusive() {
  EnterLockingMutex();
  OnExit leave([this] { LeaveLockingMutex(); });
  ChangeRecordsStamp();
  bool changed = false;
  if (FExclusiveLocks == 0 && FExclusiveEndDue) {
    // The hold an ending left up for its changes serves again.
    FExclusiveEndDue = false;
  } else if (FExclusiveLocks == 0) {
    if (FLockFile != nullptr) {
      const int16_t r = FServices->Guarded(
          [&] { return FLockFile->LockExclusive() ? int16_t{0} : RecordError(103, {StdName()}); });
      if (r < 0) return r;
      changed = TableChanged();
    }
    const bool delayed = FUnlockActive;
    DisableDelayedUnlock();
    try {
      AdjustFileLock();
    } catch (const EVazEngine& e) {
      // The file lock the exclusive hold replaces cannot go: no hold.
      if (FLockFile != nullptr) FLockFile->UnlockExclusive();
      FUnlockActive = delayed;
      return FServices->SetLastError(e);
    }
  }
  ++FExclusiveLocks;
  if (!changed) return 0;
  const int16_t r = RefreshAfterLock(FExclusiveLocks);
  if (r < 0 && FExclusiveLocks == 0) {
    if (FLockFile != nullptr) FLockFile->UnlockExclusive();
    EnableDelayedUnlock();
  }
  return r;
}

int16_t TVazBaseTable::EndRead() {
  EnterLockingMutex();
  OnExit leave([this] { LeaveLockingMutex(); });
  EndReadHeld();
  return 0;
}

int64_t TVazBaseTable::RecordsVersion() {
  return ReadHeld([this]() -> int64_t { return FRecordsVersion.load(std::memory_order_acquire); });
}

int16_t TVazBaseTable::ReadLocked(int16_t (*read)(void* context), void* context) {
  return ReadHeld([&] { return read(context); });
}

int16_t TVazBaseTable::EndUpgrade() {
  EnterLockingMutex();
  OnExit leave([this] { LeaveLockingMutex(); });
  if (FUpgradeLocks == 1 && FWriteLocks == 0 && FLockFile != nullptr &&
      FServices->IsolationLevel() == tilRepeatableRead)
    ++FReadLocks;
  if (FUpgradeLocks > 0) --FUpgradeLocks;
  // What was written under the lock is in place now.
  ChangeRecordsStamp();
  return StampUnlockTime(FUpgradeLocks);
}

int16_t TVazBaseTable::EndWrite() {
  EnterLockingMutex();
  OnExit leave([this] { LeaveLockingMutex(); });
  // Inside a transaction a lock stays until it ends: a read lock at dirty
  // read, the write lock above it.
  if (FWriteLocks == 1 && FLockFile != nullptr) {
    const TVazIsolationLevel level = FServices->IsolationLevel();
    if (level == tilDirtyRead)
      ++FReadLocks;
    else if (level == tilReadCommited || level == tilRepeatableRead)
      ++FWriteLocks;
  }
  if (FWriteLocks > 0) --FWriteLocks;
  if (FWriteLocks == 0 && FDataFile != nullptr) FDataFile->DeferRecordCount(false);
  ChangeRecordsStamp();
  // A change made outside a transaction is in the system's hands when the
  // operation returns: a process killed after it loses nothing it was told
  // was stored. The file lock itself stays for the delayed unlock. Under an
  // exclusive lock (a restructure, a repair) the caller groups its changes
  // and the exclusive lock's end writes them.
  // A change the operation wrote itself (WriteChange) needs no second
  // flush: nothing was changed since, as no write lock began.
  int16_t result = 0;
  if (FWriteLocks == 0 && FlushesAtWriteEnd() && !FChangeWritten) result = FlushOrUndo();
  if (FWriteLocks == 0) FChangeWritten = false;
  const int16_t released = StampUnlockTime(FWriteLocks);
  return result < 0 ? result : released < 0 ? released : 0;
}

int16_t TVazBaseTable::EndExclusive() {
  EnterLockingMutex();
  OnExit leave([this] { LeaveLockingMutex(); });
  ChangeRecordsStamp();
  int16_t result = 0;
  if (FExclusiveLocks == 1) {
    // The grouped changes go to the files now. When they cannot, the hold
    // stays: nobody else reads files half written or writes over what
    // this session still holds. The failure is reported here; the hold
    // goes once the changes are written (the unlock thread tries, and
    // closing the table).
    FExclusiveEndDue = true;
    result = FinishExclusiveEnd();
    if (result < 0) FWriteError = 0;
  }
  if (FExclusiveLocks > 0) --FExclusiveLocks;
  return result < 0 ? result : 0;
}

int16_t TVazBaseTable::FinishExclusiveEnd() {
  if (!FExclusiveEndDue) return 0;
  const int16_t flushed = Flush(1);
  if (flushed < 0) return flushed;
  FExclusiveEndDue = false;
  if (FLockFile != nullptr) FLockFile->UnlockExclusive();
  EnableDelayedUnlock();
  return 0;
}

// ---- delayed unlock --------------------------------------------------------------------

void TVazBaseTable::CheckUnlock(uint32_t ticks) {
  // A lock ended since the last look: the delay runs from now, which is no
  // earlier than that end and, as the looks come every 5 ms, no later
  // than the first look after it.
  if (FUnlockStampDue.exchange(false)) FUnlockTime = ticks;
  // An exclusive hold kept for changes that could not be written: they are
  // tried again.
  if (FExclusiveEndDue && TryEnterLockingMutex()) {
    if (FExclusiveLocks == 0) FinishExclusiveEnd();
    LeaveLockingMutex();
  }
  // A change of the lock file that failed half-way is set right as soon
  // as the file takes it: until then it may show a lock this session does
  // not hold, which keeps every other session out.
  // The lock file is looked at under the locking mutex only: a close
  // lets it go under the mutex.
  if (TryEnterLockingMutex()) {
    try {
      if (FLockFile != nullptr && FLockFile->RepairDue()) FLockFile->RepairIfDue();
    } catch (const std::exception&) {
      // Tried again at the next look.
    }
    LeaveLockingMutex();
  }
  auto due = [&] {
    // Unsigned: a tick count that wrapped below the stamp counts as expired.
    return FUnlockActive && FUnlockAction != tltNone && static_cast<uint32_t>(ticks - FUnlockTime) >= kUnlockDelay;
  };
  if (!due()) return;
  for (int i = 0; i < kUnlockTries; ++i) {
    if (i > 0) plat::os::Sleep(kUnlockTryPause);
    if (!TryEnterLockingMutex()) continue;
    try {
      if (due()) AdjustFileLock();
    } catch (const std::exception&) {
      // The unlock thread cannot report: the lock is tried again next time.
    }
    LeaveLockingMutex();
    return;
  }
}

// ---- refresh ---------------------------------------------------------------------------

void TVazBaseTable::UpdateTable(int64_t table_change_count, int32_t, int16_t index_count) {
  if (!Active() || FUpdating) return;
  FUpdating = true;
  if (BeginRead(true) < 0) {
    FUpdating = false;
    return;
  }
  OnExit end([this] {
    EndRead();
    FUpdating = false;
  });
  FDataFile->Invalidate();
  ChangeRecordsStamp();
  if (static_cast<int32_t>(FDataFile->IndexNames().size()) < index_count) {
    FDataFile->ReadIndexNames();
    InitIndexesFromNames();
  }
  for (TVazIndexNo i = FirstIndexNo(); i <= LastIndexNo(); ++i)
    if (CheckIndexOpen(i, false)) GetIndexFile(i)->Update();
  UpdateFullTextFiles();
  if (FMemo != nullptr && FMemo->IsOpen()) FMemo->Update();
  if (FBlob != nullptr && FBlob->IsOpen()) FBlob->Update();
  if (FLockFile != nullptr) {
    FLockFile->SetSessionChangeCount(table_change_count);
    int32_t from = 0;
    int32_t to = 0;
    while (FLockFile->ReadRecordMove(from, to)) {
      if (from < 1 || to < 1) throw EVazEngine(52, std::u16string(u"Record move"));
      NotifyRecordDeleted(to, from);
    }
  }
  NotifyRelationChanged();
}

int16_t TVazBaseTable::CheckUpdate() {
  if (FLockFile == nullptr) return 0;
  EnterLockingMutex();
  OnExit leave([this] { LeaveLockingMutex(); });
  // A file lock of this table keeps every other session from writing it,
  // and taking it took in whatever they wrote before: while the delayed
  // unlock keeps it, there is nothing new to look for in the lock file.
  if (FUnlockAction != tltNone) return 0;
  try {
    if (!FLockFile->CheckUpdate()) return 0;
    UpdateTable(FLockFile->TableChangeCount(), 0, FLockFile->TableIndexCount());
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  }
  return 1;
}

// ---- edit locks ------------------------------------------------------------------------

int16_t TVazBaseTable::CheckEdit(int32_t record_no, IRelationListener* excluded_accessor) {
  if (!FUseEditLocks) {
    ++FEditLocks;
    return 0;
  }
  for (IRelationListener* accessor : FClientAccessors)
    if (accessor != excluded_accessor && accessor->IsEditing(record_no)) return RecordError(105, {});
  if (FEditLocks > 0) {
    // One record per table and session, nested.
    if (FLockFile != nullptr && FLockFile->GetLockedRecord() != record_no) return RecordError(105, {});
  } else if (FLockFile != nullptr) {
    EnterLockingMutex();
    OnExit leave([this] { LeaveLockingMutex(); });
    const int16_t r =
        FServices->Guarded([&] { return FLockFile->LockRecord(record_no) ? int16_t{0} : RecordError(105, {}); });
    if (r < 0) return r;
  }
  ++FEditLocks;
  return 0;
}

int16_t TVazBaseTable::SwitchEdit(int32_t rec_no_from, int32_t rec_no_to) {
  if (FLockFile == nullptr) return 0;
  return FServices->Guarded([&] {
    FLockFile->SwitchRecordLock(rec_no_from, rec_no_to);
    return 0;
  });
}

int16_t TVazBaseTable::EndEdit(int32_t record_no) {
  int16_t result = 0;
  if (FEditLocks == 1 && FUseEditLocks && FLockFile != nullptr) {
    EnterLockingMutex();
    OnExit leave([this] { LeaveLockingMutex(); });
    // A failure gives the lock up all the same: the lock file writes it
    // with its next change.
    result = FServices->Guarded([&] {
      FLockFile->UnlockRecord(record_no);
      return 0;
    });
  }
  if (FEditLocks > 0) --FEditLocks;
  return result;
}

// ---- flush and undo --------------------------------------------------------------------

void TVazBaseTable::ReserveFlushRoom() {
  if (FBlob != nullptr && FBlob->IsOpen()) FBlob->ReserveFlushRoom();
  if (FMemo != nullptr && FMemo->IsOpen()) FMemo->ReserveFlushRoom();
  FDataFile->ReserveFlushRoom();
  for (auto& index_file : ReachedIndexSlots())
    if (index_file != nullptr && index_file->IsOpen) index_file->ReserveFlushRoom();
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n)
    if (TVazFulltextIndex* index = GetFullTextIndex(n); index != nullptr && index->IsOpen()) index->ReserveFlushRoom();
}

int16_t TVazBaseTable::Flush(int64_t) {
  if (FDataFile == nullptr) return 0;
  EnterLockingMutex();
  OnExit leave([this] { LeaveLockingMutex(); });
  ForgetWriteFailure();
  bool failed = false;
  auto step = [&failed](auto&& f) {
    if (failed) return;
    try {
      f();
    } catch (const Exception&) {
      failed = true;
    }
  };
  // Every file first gets the room its pages need: a full disk fails the
  // flush before any of them is written, and the files stay as they were.
  step([&] { ReserveFlushRoom(); });
  // Chains before the records that name them, records before the indexes
  // that point to them: a process killed in between leaves blocks nobody
  // owns yet, never a record whose chain is not in its file. A file that
  // cannot be written stops the flush there: no index gets entries of
  // records its data file does not hold.
  if (FBlob != nullptr && FBlob->IsOpen()) step([&] { FBlob->Flush(); });
  if (FMemo != nullptr && FMemo->IsOpen()) step([&] { FMemo->Flush(); });
  int16_t result = 0;
  step([&] {
    result = FDataFile->Flush();
    if (result < 0) failed = true;
  });
  // Once the records are in the file, what names them follows them there:
  // a failure from here on leaves the change in the cache for the next
  // flush, not taken back (FlushOrUndo). So does a write of the data
  // file's header cut short, which may count a record there already that
  // its indexes do not hold yet.
  if (!failed || FDataFile->PagesWritten() || FDataFile->HeaderWrittenInPart()) FWriteOwed = true;
  for (auto& index_file : ReachedIndexSlots())
    if (index_file != nullptr && index_file->IsOpen)
      step([&] {
        if (index_file->Flush() < 0) failed = true;
      });
  const bool update_dir = (FRights & kRightDeepFlush) != 0 || FFlushCounter >= kFlushesPerDirUpdate;
  step([&] {
    if (!FlushFullTextFiles(update_dir)) failed = true;
  });
  // The chains the records on disk no longer name go last.
  step([&] { FreeKeptChains(); });
  if (failed) {
    FWriteError = 3;
    return WriteFailure();
  }
  FWriteOwed = false;
  // A rollback whose pages are all written now needs its log no more.
  if (FUnwrittenUndo != nullptr) {
    FUnwrittenUndo->Erase();
    FUnwrittenUndo.reset();
  }
  if (!update_dir) {
    ++FFlushCounter;
  } else {
    step([&] { FDataFile->UpdateDir(); });
    for (auto& index_file : ReachedIndexSlots())
      if (index_file != nullptr && index_file->IsOpen) step([&] { index_file->UpdateDir(); });
    if (FBlob != nullptr && FBlob->IsOpen()) step([&] { FBlob->UpdateDir(); });
    if (FMemo != nullptr && FMemo->IsOpen()) step([&] { FMemo->UpdateDir(); });
    FFlushCounter = 0;
  }
  if (failed) {
    FWriteError = 3;
    return RecordError(3, {FFileName});
  }
  FWriteError = 0;
  return result;
}

int16_t TVazBaseTable::WriteFailure() {
  // The file that failed, and why, when the cache tells; else the table.
  const TVazWriteFailure& failure = LastWriteFailure();
  return FServices->SetLastError(
      FileWriteError(failure.FileName.empty() ? FFileName : failure.FileName, failure.SystemError));
}

bool TVazBaseTable::FlushesAtWriteEnd() const {
  return FExclusiveLocks == 0 && !Temporary && !FRollingBack && FServices->IsolationLevel() == tilNone;
}

int16_t TVazBaseTable::WriteChange(int64_t logged_at) {
  if (logged_at >= 0) return FinishModification(logged_at);
  // Outside a transaction the end of the outermost write lock would write
  // the change; written here, a failure is the operation's own, reported
  // before anyone is told of a change that did not come.
  // Under the mutex: no other write lock begins between the look at the
  // count and the note that the change is written.
  EnterLockingMutex();
  OnExit leave([this] { LeaveLockingMutex(); });
  if (FWriteLocks != 1 || !FlushesAtWriteEnd()) return 0;
  const int16_t result = FlushOrUndo();
  FChangeWritten = result >= 0;
  return result;
}

int16_t TVazBaseTable::FlushOrUndo() {
  const int16_t result = Flush(0);
  if (result >= 0) return result;
  // The error stays the flush's, reported now rather than by the next
  // write lock.
  FWriteError = 0;
  // A rollback is not taken back: its log, kept on disk, would make it
  // again, and the next write lock writes it first. Nor is a change that
  // is in the files in part.
  if (FUnwrittenUndo != nullptr || FWriteOwed) return result;
  // A write that failed once may pass again: pages written together may
  // be half in place behind their journal, which the cache could no longer
  // be read back from. Written whole, the change is in the files; it is
  // reported as failed all the same.
  {
    const std::unique_ptr<EVazEngine> failure = FServices->CreateLastErrorExc();
    const bool written = Flush(0) >= 0;
    FWriteError = 0;
    if (failure != nullptr) FServices->SetLastError(*failure);
    if (written) return result;
  }
  // What did not reach the files is taken back: the change failed, and
  // must not come later with a flush of another.
  try {
    Undo();
    // The counts the data file keeps beside its pages are read again too.
    if (FDataFile->IsOpen()) FDataFile->Invalidate();
  } catch (const Exception&) {
    // A file that cannot be read back is read again at its next use.
  }
  return result;
}

void TVazBaseTable::Undo() {
  // The pages go back to what the files hold, where the records name the
  // chains they named.
  ChangeRecordsStamp();
  FKeptChains.clear();
  FWriteOwed = false;
  if (FDataFile != nullptr && FDataFile->IsOpen()) {
    FDataFile->Undo();
    if (FBlob != nullptr && FBlob->IsOpen()) FBlob->Undo();
    if (FMemo != nullptr && FMemo->IsOpen()) FMemo->Undo();
  }
  for (auto& index_file : ReachedIndexSlots())
    if (index_file != nullptr && index_file->IsOpen) index_file->Undo();
  UndoFullTextFiles();
}

// ---- usage -----------------------------------------------------------------------------

int16_t TVazBaseTable::NetUsers() {
  if (FLockFile == nullptr) return 0;
  auto usage = std::make_unique<TVazTableUsage>();
  GetUsage(*usage);
  return static_cast<int16_t>(usage->UserCount);
}

int16_t TVazBaseTable::GetUsage(TVazTableUsage& table_usage) {
  if (FLockFile != nullptr) {
    EnterLockingMutex();
    OnExit leave([this] { LeaveLockingMutex(); });
    return FServices->Guarded([&] {
      FLockFile->GetLockInfo(table_usage);
      return 0;
    });
  }
  std::memset(&table_usage, 0, sizeof table_usage);
  table_usage.UserCount = 1;
  return 0;
}

}  // namespace vaz
