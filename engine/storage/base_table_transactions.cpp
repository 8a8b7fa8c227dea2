// Transactions of the physical table: the redo log of a table written in a
// transaction, commit, undo, and the rollback of a log left behind.
//
// While a session's isolation level is above tilNone, every insert, update
// and delete of a table is logged with what it takes to reverse it. Commit
// erases the log; undo replays it backwards through the record operations,
// which skip their integrity checks meanwhile (FRollingBack). A process that
// dies in a transaction leaves its log behind; the next opener of the table,
// or the session that finds the dead one's lock-file slot, rolls it back.
// A log whose transaction still runs cannot be taken: it is held open
// without sharing.
#include <cstring>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/page_manager.h"
#include "engine/storage/base_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/redo_log.h"

namespace vaz {

namespace {

bool IsChainColumn(int16_t column_type) {
  return column_type == ctMemo || column_type == ctBlob || column_type == ctWideMemo;
}

}  // namespace

std::unique_ptr<TVazRedoLog> TVazBaseTable::MakeRedoLog() const {
  return std::make_unique<TVazRedoLog>(*FileSystem(), RedoLogBaseName(), FLevel, IsRelFile, RecordSize());
}

int16_t TVazBaseTable::StartRedoLog() {
  if (Temporary || FServices->IsolationLevel() == tilNone || FRedoLog != nullptr || FileSystem() == nullptr) return 0;
  auto log = MakeRedoLog();
  // Without its log the transaction could not be undone: the write that
  // wanted it fails instead, as a write of the log's file with the
  // system's reason (a full disk, say).
  if (log->NewFile() != 0)
    return FServices->SetLastError(FileWriteError(log->FileName(), FileSystem()->GetLastError()));
  FRedoLog = std::move(log);
  return 0;
}

int64_t TVazBaseTable::LogModification(int16_t kind, int32_t record_no, const TVazBlobDataList* blobs,
                                       const void* rec_buffer, int32_t moved_from, const void* moved_buffer,
                                       const TVazBlobDataList* moved_blobs) {
  // The undo's own steps are not logged: they would overwrite the actions
  // still to be read.
  if (Temporary || FRollingBack || FServices->IsolationLevel() == tilNone) return -1;
  // A table already write-locked when the transaction began has no log
  // yet; it starts with the first change.
  if (FRedoLog == nullptr) StartRedoLog();
  if (FRedoLog == nullptr) return -1;
  // The pages of every earlier action are in the files already; this
  // action's record reaches its file before any page of its change does.
  // A process killed in between leaves an action whose change is missing
  // in part or whole, which the undo passes over or takes back.
  const int64_t at = FRedoLog->Position();
  int16_t written = 0;
  switch (kind) {
    case takInsert:
      written = FRedoLog->LogInsert(record_no);
      break;
    case takUpdate:
      written = FRedoLog->LogUpdate(record_no, rec_buffer, blobs);
      break;
    case takDelete:
      written = moved_from > 0 ? FRedoLog->LogDeleteMovingLast(record_no, rec_buffer, blobs, moved_from, moved_buffer,
                                                               moved_blobs)
                               : FRedoLog->LogDelete(record_no, rec_buffer, blobs);
      break;
    default:
      break;
  }
  // A change the log does not hold could not be taken back: it is refused.
  if (written != 0) return RecordError(3, {FRedoLog->FileName()});
  return at;
}

void TVazBaseTable::DropModification(int64_t logged_at) {
  if (logged_at >= 0 && FRedoLog != nullptr) FRedoLog->CutBack(logged_at);
}

int16_t TVazBaseTable::FlushChainsFirst(int64_t logged_at) {
  if (logged_at < 0) return 0;
  ForgetWriteFailure();
  try {
    if (FMemo != nullptr && FMemo->IsOpen()) FMemo->Flush();
    if (FBlob != nullptr && FBlob->IsOpen()) FBlob->Flush();
  } catch (const EVazPageManager&) {
    // A write that fails once may pass when the whole change is flushed;
    // the failure is the change's all the same.
    return WriteFailure();
  }
  return 0;
}

int16_t TVazBaseTable::FinishModification(int64_t logged_at) {
  if (logged_at < 0) return 0;
  // The flush writes a new record's memo chains before the record: a
  // record the undo finds is one whose chains it can free. Only the newest
  // action can then be half in the files, and the log keeps it: a
  // rollback passes it over when it did not reach them.
  return FlushOrUndo();
}

bool TVazBaseTable::LastActionReachedFiles(const uint8_t* current) {
  const TVazRedoLog& log = *FRedoLog;
  const int32_t rec_no = log.LastActionRecordNo();
  switch (log.LastActionKind()) {
    case takInsert:
      // A record appended beyond the last one was never counted.
      return RecordExists(rec_no);
    case takUpdate:
    case takDelete:
      // The record still holds what it held before: the change never came.
      return current == nullptr ||
             std::memcmp(current, log.LastActionRecBuffer(), static_cast<size_t>(RecordSize())) != 0;
    default:
      return true;
  }
}

int16_t TVazBaseTable::CommitModifications() {
  if (FRedoLog != nullptr) {
    FRedoLog->Erase();
    FRedoLog.reset();
  }
  return 0;
}

int16_t TVazBaseTable::UndoLastAction() {
  TVazRedoLog& log = *FRedoLog;
  const int32_t rec_no = log.LastActionRecordNo();
  uint8_t* logged = log.LastActionRecBuffer();
  const TVazBlobDataList& blobs = log.LastActionBlobs();
  // The record found in the table; FRecBuffer is left to the record
  // operations, which use it for the record a delete moves.
  std::vector<uint8_t> current(static_cast<size_t>(RecordSize()), 0);
  int16_t r = 0;
  if (log.LastActionKind() != takInsert && RecordExists(rec_no)) {
    r = ReadRecord(rec_no, current.data());
    if (r < 0) return r;
    if (!LastActionReachedFiles(current.data())) return 0;
  } else if (!LastActionReachedFiles(nullptr) && log.LastActionKind() == takInsert) {
    return 0;
  }
  switch (log.LastActionKind()) {
    case takInsert: {
      r = ReadRecord(rec_no, current.data());
      if (r < 0) return r;
      r = DeleteRecord(current.data(), rec_no);
      if (r >= 0 || !FRollingBack || !RecordExists(rec_no)) return r;
      // A writer killed while it wrote the record's memo left a chain that
      // cannot be freed: the record goes without its chains, whose blocks
      // the repair after the undo gives back to the free lists.
      r = ReadRecord(rec_no, current.data());
      if (r < 0) return r;
      for (int16_t f = 1; f <= ColumnCount(); ++f)
        if (IsChainColumn(GetDataType(f))) SetBlockIdx(current.data(), f, 0);
      return DeleteRecord(current.data(), rec_no);
    }
    case takUpdate: {
      r = ReadRecord(rec_no, current.data());
      if (r < 0) return r;
      // A process killed in the middle of a delete's move can leave the
      // moved record both here and at the end: its chains stay with the one
      // at the end, and the old contents go into new chains.
      std::vector<uint8_t> last;
      if (!FDataFile->CanDelete() && rec_no < RecordCount()) {
        last.resize(current.size());
        if (ReadRecord(RecordCount(), last.data()) < 0) last.clear();
      }
      // The old record takes over the current chains; the replace writes
      // the old contents back.
      for (int16_t f = 1; f <= ColumnCount(); ++f) {
        if (!IsChainColumn(GetDataType(f))) continue;
        int32_t block = 0, last_block = 0;
        GetBlockIdx(current.data(), f, block);
        if (!last.empty()) GetBlockIdx(last.data(), f, last_block);
        const bool logged_whole =
            blobs.size() >= static_cast<size_t>(f) && blobs[static_cast<size_t>(f - 1)].FieldNo == f;
        SetBlockIdx(logged, f, block > 0 && block == last_block && logged_whole ? 0 : block);
      }
      return ReplaceRecord(logged, current.data(), &blobs, rec_no);
    }
    case takDelete: {
      // The delete freed the record's chains; its contents come from the log.
      for (int16_t f = 1; f <= ColumnCount(); ++f)
        if (IsChainColumn(GetDataType(f))) SetBlockIdx(logged, f, 0);
      // A B+ data file moves nothing on a delete; in a heap file a number
      // above the count was the last record's.
      if (FDataFile->CanDelete() || rec_no > RecordCount()) {
        const int32_t appended = AppendRecord(logged, &blobs);
        return appended < 0 ? static_cast<int16_t>(appended) : 0;
      }
      // A delete logged without the record it moved (as logs were once
      // written): the last record had moved into the gap, the deleted record
      // goes back to its place and the moved one to the end, with its own
      // chains.
      r = ReadRecord(rec_no, current.data());
      if (r >= 0) r = ReplaceRecord(logged, current.data(), &blobs, rec_no);
      if (r < 0) return r;
      const int32_t appended = AppendRecord(current.data(), nullptr);
      return appended < 0 ? static_cast<int16_t>(appended) : 0;
    }
    default:
      return 0;
  }
}

int16_t TVazBaseTable::UndoModifications() {
  if (FRedoLog == nullptr) return 0;
  // The whole replay under one write lock: no other session sees or
  // changes the table half undone. Pages a failed flush left to write go
  // with the undo's own.
  FRollingBack = true;
  int16_t result = BeginUpgrade(true);
  if (result >= 0) {
    result = BeginWrite(true);
    if (result < 0) EndUpgrade();
  }
  if (result < 0) {
    // Nothing was undone; the log stays on disk for the next opener.
    FRollingBack = false;
    FRedoLog->Close();
    FRedoLog.reset();
    return result;
  }
  // An action that cannot be undone does not keep the older ones: they
  // are undone all the same, and the first failure is reported.
  result = 0;
  while (true) {
    bool more = false;
    try {
      more = FRedoLog->ReadPriorAction();
    } catch (const EVazEngine& e) {
      // A log that cannot be read any further ends the undo.
      const int16_t r = FServices->SetLastError(e);
      if (result == 0) result = r;
      break;
    }
    if (!more) break;
    int16_t r = 0;
    // A chain the kill left running into another record's blocks marks its
    // file damaged when the undo frees it, and every later chain write
    // would fail: the free lists are made again from the records' chains
    // and the action is tried once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        r = UndoLastAction();
      } catch (const EVazEngine& e) {
        r = FServices->SetLastError(e);
      }
      if (r != -kMemoDamagedError && r != -kBlobDamagedError) break;
      for (bool memo : {true, false}) RepairChains(memo);
    }
    if (r < 0 && result == 0) result = r;
  }
  // The undone table reaches its files before the log that could undo it
  // again is gone. A flush that fails keeps the log on disk, for the next
  // opener to finish the undo, until a later flush writes what is left.
  const int16_t flushed = Flush(0);
  if (flushed < 0) {
    FWriteError = 0;
    FRedoLog->Close();
    FUnwrittenUndo = std::move(FRedoLog);
    if (result == 0) result = flushed;
  } else {
    FRedoLog->Erase();
  }
  FRedoLog.reset();
  FRollingBack = false;
  EndWrite();
  EndUpgrade();
  return result;
}

bool TVazBaseTable::ReplayInterruptedFlush() {
  bool replayed = false;
  if (BeginUpgrade(true) >= 0) {
    if (BeginWrite(true) >= 0) {
      try {
        replayed = FDataFile->ReplayInterruptedFlush();
      } catch (const Exception&) {
        // A journal that cannot be written in place stays for the next try.
      }
      EndWrite();
    }
    EndUpgrade();
  }
  return replayed;
}

void TVazBaseTable::RollbackAbandonedTransaction() {
  // A log of this table's own running transaction is not abandoned.
  if (!Active() || FRedoLog != nullptr || FUnwrittenUndo != nullptr || Temporary) return;
  // A session that died holding the write lock may have died in the middle
  // of one change's pages, in a transaction or not: its table is repaired
  // even when there is no log to undo.
  const bool dead_writer = FLockFile != nullptr && FLockFile->TakeDeadWriter();
  auto log = MakeRedoLog();
  const int16_t opened = log->Open();
  // A writer killed before the header reached the file left nothing to undo.
  if (opened == TVazRedoLog::kNoHeader) log->Erase();
  // A writer killed while it wrote the pages of one change together left
  // them beside the data file: they go in place before anything reads the
  // records. Without a lock file (an exclusive opener) nobody tells of a
  // dead writer, and the sole writer looks for itself.
  const bool sole_writer = FLockFile == nullptr && Exclusive() && !ReadOnly();
  const bool replayed = (dead_writer || opened == 0 || sole_writer) && ReplayInterruptedFlush();
  const bool writer_died = dead_writer || replayed;
  if (opened == 0)
    FRedoLog = std::move(log);
  else if (!writer_died)
    return;

  // A kill in the middle of writing one change's pages can leave an index
  // no logical undo repairs: the undo goes over the records and memos
  // alone, and every index is built again from the records afterwards,
  // before anyone reads them.
  const bool indexes_were_loaded = FLastIndexNo >= 0;
  if (indexes_were_loaded) {
    Flush(0);
    EntladeIndex();
  }
  // The dead writer's pages reached the files without a change count that
  // would tell this session to read them again.
  FDataFile->Invalidate();
  // The replayed journal may have held the index-name directory, whose
  // place in the header the opening read written in part.
  if (replayed) {
    const std::vector<std::u16string> read_at_opening = FDataFile->IndexNames();
    if (FDataFile->ReadIndexNames() < 0) FDataFile->IndexNames() = read_at_opening;
  }
  if (FMemo != nullptr && FMemo->IsOpen()) FMemo->Update();
  if (FBlob != nullptr && FBlob->IsOpen()) FBlob->Update();

  // The writer's last chain may have taken blocks its memo file's header
  // still lists as free, or freed blocks the header does not list yet: the
  // undo must not write its old memos into blocks another record holds,
  // nor stop at a free list that breaks off. The free lists are made
  // again from the chains the records hold, before the undo and after it.
  if (BeginUpgrade(true) >= 0) {
    if (BeginWrite(true) >= 0) {
      for (bool memo : {true, false}) RepairChains(memo);
      EndWrite();
    }
    EndUpgrade();
  }

  const TVazIsolationLevel level = FServices->IsolationLevel();
  FServices->SetIsolationLevel(tilNone);
  const bool undone = FRedoLog != nullptr;
  UndoModifications();
  if (level != tilNone) FServices->SetIsolationLevel(level);

  InitIndexesFromNames();
  InitSystemIndexes(FKeyDefs.get());
  if ((undone || writer_died) && BeginUpgrade(true) >= 0) {
    if (BeginWrite(true) >= 0) {
      // The undo's own chain writes, and the chains of records it took
      // away, leave the free lists to be made again once more.
      for (bool memo : {true, false}) RepairChains(memo);
      // A count kept apart from the records may have been written without
      // its records, or they without it. A tree too damaged to walk is
      // left to the check to report.
      try {
        FDataFile->RecountRecords();
      } catch (const Exception&) {
      }
      // An index whose pages the kill left unreadable is made anew.
      for (TVazIndexNo i = 0; i < IndexCount(); ++i)
        if (!CheckIndexOpen(i, true) || ErzeugeIndexFile(i, 0, nullptr, true) < 0) ErzeugeIndexFile(i, 0, nullptr, false);
      Flush(0);
      EndWrite();
    }
    EndUpgrade();
  }
  Flush(0);
  if (!indexes_were_loaded) EntladeIndex();
  // The lock-file operation that found the slot goes on from the lock it
  // started with; the undo's write lock must not outlive it.
  EnterLockingMutex();
  TryAdjustFileLock();
  LeaveLockingMutex();
}

}  // namespace vaz
