// Changing records through the record accessor: the edit states, the record
// edit lock with its retries, posting and cancelling with the upkeep of
// reserved record ids, deleting, writing column values and the memo and
// blob values that wait in the pending list until the record is written,
// and copying records and positions between accessors.
#include <algorithm>
#include <cstring>

#include "engine/catalog/accessor.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/lock_file.h"
#include "platform/os/clock.h"

namespace vaz {

namespace {

// A caller gets this code as a plain result, while the kErr codes below are handed to Error. It
// means that there was no record to work on, as when Edit runs with the position below record 1 or
// Post runs in browse state.
constexpr int16_t kNoRecord = -19;
constexpr int16_t kErrRecordNotFound = 19;
constexpr int16_t kErrNoPermission = 34;
constexpr int16_t kErrTypeMismatch = 44;
constexpr int16_t kErrNoWritePermission = 160;
constexpr int16_t kErrBlobExpected = 168;
// An edit lock refused is tried again after this many lock-wait pauses.
constexpr int32_t kEditRetryPauses = 20;

// Each set goes with one moment of calculation: this one with PresetRecord, the next with
// AppendRecord, the last with ReplaceRecord. Updating formulas are in all three, so they run again
// with each of these writes, while initialization formulas run only when a record is preset.
constexpr TVazCalculationPurposes kPresetPurposes =
    PurposeSet(clpInitialization) | PurposeSet(clpAppending) | PurposeSet(clpUpdating);
constexpr TVazCalculationPurposes kAppendPurposes = PurposeSet(clpAppending) | PurposeSet(clpUpdating);
constexpr TVazCalculationPurposes kReplacePurposes = PurposeSet(clpUpdating);

// Source types whose text a Link or Relation column takes as a key.
bool IsKeyTextType(int16_t column_type) {
  // TransferColumn asks this for Link and Relation targets only. A source type not listed here,
  // such as ctFloat or ctMemo, is not refused but goes on to the plain text setters at the end of
  // that method.
  switch (column_type) {
    case ctString:
    case ctInt16:
    case ctByte:
    case ctDate:
    case ctTime:
    case ctLongInt:
    case ctDateTime:
    case ctWideString:
    case ctInt64:
    case ctGuid:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- new records ------------------------------------------------------------------------------

int16_t TVazAccessor::PresetRecord(uint8_t* rec_buffer) {
  // The position moves to the new record before the formulas run and stays there on success. A
  // failure puts the old number back and marks the current buffer as not loaded, since it may be
  // the buffer that was half filled.
  const int32_t old_record_no = FCurrentRecordNo;
  FCurrentRecordNo = kNewRecordNo;
  int16_t r = FRelation->InitRecord(rec_buffer, true);
  if (r >= 0) r = FRelation->BerechneFormeln(rec_buffer, kPresetPurposes);
  if (r < 0) {
    FCurrentRecordNo = old_record_no;
    FCurrentRecBufUpdated = false;
    return r;
  }
  // Append passes the work buffer and InitRecord the current one. Only in the second case does the
  // current buffer hold the new record, so only then may it count as loaded.
  if (rec_buffer == FCurrentRecBuf) FCurrentRecBufUpdated = true;
  return 0;
}

int16_t TVazAccessor::Append() {
  if ((FRelation->Rights() & kRightInsert) == 0) Error(kErrNoPermission, FormatArgs{});
  // A change under way would otherwise keep its edit lock or its reserved
  // record id.
  if (FCurrentEditState != esBrowse) Cancel();
  // The position has to be saved after Cancel, which may itself move it back from an earlier
  // append, and before PresetRecord, which sets it to the new record. Cancel returns to this
  // number.
  FSavedRecordNo = FCurrentRecordNo;
  FCurrentRecBufUpdated = false;
  const int16_t r = PresetRecord(FWorkRecBuf);
  if (r < 0) return r;
  FWorkRecordNo = kNewRecordNo;
  int32_t record_id = 0;
  // The id that the preset put into the record is remembered here, with 0 where there is none.
  // AppendRecord later compares it with the id actually stored to see whether it was changed by
  // hand in between.
  FWorkRecordId = FRelation->GetRecordId(FWorkRecBuf, record_id) >= 0 ? record_id : 0;
  FCurrentSequenceNo = kSequenceUndeterminable;
  FCurrentEditState = esAppend;
  return 0;
}

int16_t TVazAccessor::AppendDuplicate() {
  if ((FRelation->Rights() & kRightInsert) == 0) return Error(kErrNoPermission, FormatArgs{});
  if (FCurrentEditState != esBrowse) Cancel();
  if (FCurrentRecordNo < 1) return kNoRecord;
  if (!FCurrentRecBufUpdated) {
    const int16_t r = UpdateRecBuf();
    if (r < 0) return r;
  }
  // The source record is copied out first because Append marks the current buffer as not loaded
  // and moves the position to the new record. The loop below can then read the old fields whatever
  // happens to the accessor's buffers.
  const std::vector<uint8_t> source(FCurrentRecBuf, FCurrentRecBuf + FRelation->RecordSize());
  int16_t r = Append();
  if (r < 0) return r;
  bool locked = false;
  for (int16_t f = 1; f <= FRelation->ColumnCount() && r >= 0; ++f) {
    const TVazColumnDef* column = FRelation->GetColumnDef(f);
    const int16_t type = column->ColumnType();
    // The new record keeps the id it was given by Append. Copying the source's id would make two
    // records claim the same one.
    if (type == ctRecordId) continue;
    if (!IsChainColumn(type)) {
      // The field's bytes, null byte included.
      std::memcpy(FWorkRecBuf + column->Position, source.data() + column->Position, static_cast<size_t>(column->Size));
      continue;
    }
    // The read lock is taken at the first memo or blob column and held until the loop ends, so all
    // chain values are read under one lock. A table without such columns takes no lock here.
    if (!locked) {
      r = FRelation->WaitRead();
      if (r < 0) break;
      locked = true;
    }
    TVazBlobData& entry = TakePendingEntry(f);
    if (type == ctMemo)
      r = FRelation->ReadMemoString(source.data(), f, entry.AnsiData, -1, false);
    else if (type == ctBlob)
      r = FRelation->ReadBlobData(source.data(), f, entry.AnsiData);
    else
      r = FRelation->ReadBlobDataWide(source.data(), f, entry.WideData);
  }
  if (locked) FRelation->EndRead();
  // An error at this point leaves the accessor in the append state with the fields copied so far
  // and its record id still reserved. Cancel ends that state and gives the id back.
  return r < 0 ? r : 0;
}

// Both forms fill the current buffer, not the work buffer, and leave the edit state alone. The
// preset form runs the formulas and remembers the record id for AppendRecord, while the other
// drops waiting memo and blob values and gives a record without calculated contents.
int16_t TVazAccessor::InitRecord(bool preset) {
  if (preset) {
    const int16_t r = PresetRecord(FCurrentRecBuf);
    if (r < 0) return r;
    int32_t record_id = 0;
    FWorkRecordId = FRelation->GetRecordId(FCurrentRecBuf, record_id) >= 0 ? record_id : 0;
    return 0;
  }
  DropPendingBlobs();
  FRelation->InitRecord(FCurrentRecBuf, false);
  FCurrentRecBufUpdated = true;
  FCurrentRecordNo = kNewRecordNo;
  // With -1 no id counts as reserved. When AppendRecord later finds a stored id of 7, it is above
  // -1, so the table's counter is adjusted and nothing is given back.
  FWorkRecordId = -1;
  return 0;
}

// ---- editing -----------------------------------------------------------------------------------

int16_t TVazAccessor::Edit() {
  if ((FRelation->Rights() & kRightModify) == 0)
    return Error(kErrNoWritePermission, FormatArgs{FormatArg(FRelation->Name())});
  if (FCurrentEditState != esBrowse) Cancel();
  if (FCurrentRecordNo < 1) return kNoRecord;
  const uint32_t start = plat::os::GetTickCount();
  const int32_t timeout = Services()->LockingTimeout();
  int16_t r = 0;
  for (;;) {
    // The read lock covers only the check and is released before the pause, so that others can
    // finish their work in the meantime. Every negative result is tried again, a failed read lock
    // as well as a refused edit.
    r = FRelation->WaitRead();
    if (r >= 0) {
      r = FRelation->CheckEdit(FCurrentRecordNo, this);
      FRelation->EndRead();
    }
    if (r >= 0) break;
    plat::os::Sleep(static_cast<uint32_t>(kEditRetryPauses * LockWaitPause.load()));
    const uint32_t elapsed = plat::os::TicksBetween(start, plat::os::GetTickCount());
    // The time is looked at after the pause, so one attempt is always made. With a pause of 200
    // and a timeout of 500, the attempts come at about 0, 200 and 400, and the error is returned
    // at 600. A timeout of zero or less ends after the first attempt.
    if (timeout <= 0 || elapsed >= static_cast<uint32_t>(timeout)) return r;
  }
  // The record is read again now that the edit lock is held, because another user may have changed
  // it since the buffer was loaded. If that read fails, the lock must be released here, as the
  // state is still browse and Cancel would do nothing.
  FCurrentRecBufUpdated = false;
  r = UpdateRecBuf();
  if (r < 0) {
    FRelation->EndEdit(FCurrentRecordNo);
    return r;
  }
  // From here on there are two images of the record: the work buffer takes the changes, and the
  // current buffer keeps the record as stored. Post hands the second one to ReplaceRecord as the
  // original.
  std::memcpy(FWorkRecBuf, FCurrentRecBuf, static_cast<size_t>(FRelation->RecordSize()));
  FWorkRecordNo = FCurrentRecordNo;
  FCurrentEditState = esEdit;
  return 0;
}

// Post and Cancel both end here. This neither releases the edit lock nor gives back a reserved id,
// so the caller must do that first, while FWorkRecordNo and the edit state still tell what is
// open.
void TVazAccessor::AbortChange() {
  DropPendingBlobs();
  FWorkRecordNo = -1;
  FCurrentEditState = esBrowse;
  FCurrentRecBufUpdated = false;
}

// When writing fails, the method returns before AbortChange, so the edit state, the lock and the
// waiting memo and blob values remain. The caller can correct the record and post again, or call
// Cancel.
int16_t TVazAccessor::Post() {
  switch (FCurrentEditState) {
    case esEdit: {
      // ReplaceRecord writes to FCurrentRecordNo, while the lock and the changes belong to
      // FWorkRecordNo. If the position had moved since Edit, the changes would land on another
      // record, so the two numbers must agree.
      if (FWorkRecordNo < 1 || FWorkRecordNo > FRelation->HighestRecordNo() || FWorkRecordNo != FCurrentRecordNo)
        return Error(kErrRecordNotFound, FormatArgs{FormatArg(FWorkRecordNo)});
      if (!FCurrentRecBufUpdated) {
        const int16_t r = UpdateRecBuf();
        if (r < 0) return r;
      }
      const int16_t r = ReplaceRecord(FCurrentRecBuf);
      if (r < 0) return r;
      // The record is written. A lock file that could not be told that its
      // lock ended is the post's failure all the same (the lock goes, and
      // the file is told with its next change).
      const int16_t ended = FRelation->EndEdit(FWorkRecordNo);
      AbortChange();
      return ended < 0 ? ended : 0;
    }
    case esAppend: {
      const int16_t r = AppendRecord();
      if (r < 0) return r;
      AbortChange();
      // The append gave the accessor a new position, so its index entry has to be worked out anew.
      // This comes after AbortChange so that it runs in browse state.
      if (FCurrentAccessType == tatIndex) CalcCurrentIndexInfo();
      return 0;
    }
    case esBrowse:
      break;
  }
  return kNoRecord;
}

// In browse state this does nothing and reports success, so it can be called without asking for
// the state first. Append, AppendDuplicate and Edit use it to end a change that is still open.
int16_t TVazAccessor::Cancel() {
  switch (FCurrentEditState) {
    case esEdit:
      FRelation->EndEdit(FWorkRecordNo);
      break;
    case esAppend: {
      int32_t record_id = 0;
      if (FRelation->HasRecordId() && FRelation->GetRecordId(FWorkRecBuf, record_id) >= 0 && record_id > 0)
        FRelation->CancelAutoNum(record_id);
      // The table may have become shorter while the append was open. With a saved position of 120
      // and a highest record of 100, the accessor goes before the first record instead of to a
      // number that no longer exists.
      FCurrentRecordNo = FSavedRecordNo <= FRelation->HighestRecordNo() ? FSavedRecordNo : kBeforeFirstRecordNo;
      FCurrentSequenceNo = kSequenceUnknown;
      break;
    }
    case esBrowse:
      return 0;
  }
  // The state has to be noted before AbortChange sets it to browse. Only a cancelled append moved
  // the position, so only then is the index entry worked out again.
  const bool was_append = FCurrentEditState == esAppend;
  AbortChange();
  if (was_append && FCurrentAccessType == tatIndex) CalcCurrentIndexInfo();
  return 0;
}

int16_t TVazAccessor::AppendRecord() {
  if ((FRelation->Rights() & kRightInsert) == 0) return Error(kErrNoPermission, FormatArgs{});
  uint8_t* rec = RecordBuffer();
  int16_t r = FRelation->BerechneFormeln(rec, kAppendPurposes);
  if (r < 0) return r;
  const int32_t record_no = FRelation->AppendRecord(rec, &FPendingBlobs);
  // The relation answers with the new record's number, which starts at 1. A negative answer is an
  // error code and is passed on, and 0 becomes kNoRecord, so the caller never takes it for
  // success.
  if (record_no <= 0) return record_no < 0 ? static_cast<int16_t>(record_no) : kNoRecord;
  // With 12 reserved, a stored id of 7 gives 12 back, a stored id of 20 adjusts the counter, and a
  // stored 12 needs neither. This waits until the append has succeeded, because a failed one may
  // be posted again with the same reserved id.
  if (FRelation->HasAuto()) {
    int32_t stored_id = 0;
    if (FRelation->GetRecordId(rec, stored_id) >= 0) {
      // An id set by hand below the reserved one gives that back; one above
      // it moves the table's counter past it.
      if (stored_id < FWorkRecordId)
        FRelation->CancelAutoNum(FWorkRecordId);
      else if (stored_id > FWorkRecordId)
        FRelation->AdjustRecordId(rec);
    }
  }
  FWorkRecordId = 0;
  FCurrentRecordNo = record_no;
  FCurrentSequenceNo = kSequenceUnknown;
  FCurrentRecBufUpdated = false;
  FRecordDeleted = false;
  return 0;
}

int16_t TVazAccessor::ReplaceRecord(const void* orig_rec_buffer) {
  // This stamp is taken before the lock because taking the lock moves it. The rows and entries
  // read ahead carry the stamp of their reading, so this is the value they have to match to be
  // still current.
  const uint64_t read_at = FRelation->RecordsStamp();
  const int16_t locked = FRelation->WaitUpgrade();
  if (locked < 0) return locked;
  const uint64_t upgraded = FRelation->RecordsStamp();
  uint8_t* rec = RecordBuffer();
  int16_t r = FRelation->BerechneFormeln(rec, kReplacePurposes);
  if (r >= 0) r = FRelation->ReplaceRecord(rec, orig_rec_buffer, &FPendingBlobs, FCurrentRecordNo);
  const TVazReplaceStamps stamps = r >= 0 ? FRelation->LastReplaceStamps() : TVazReplaceStamps{};
  // The end of the lock may write the lock file (an early release): a
  // failure there is the post's too.
  if (const int16_t ended = FRelation->EndUpgrade(); ended < 0 && r >= 0) r = ended;
  // The upgrade lock's begin and end moved the stamp once each. Where
  // nothing else moved it from before the lock to after it but the
  // replace's own locks, the replace was the only change of the records
  // since, and with no write lock left up the next change moves it again.
  if (r >= 0 && read_at != 0 && stamps.RecordNo == FCurrentRecordNo && stamps.Before == upgraded &&
      upgraded == read_at + 1 && stamps.After != 0 && FRelation->RecordsStamp() == stamps.After + 1 &&
      FRelation->CountWriteLocks() == 0)
    KeepReadAheadOverPost(read_at, stamps.After + 1, static_cast<const uint8_t*>(orig_rec_buffer), rec);
  return r;
}

// The caller has shown that this post was the only change between the two stamps. Rows and index
// entries are judged separately: the rows can be corrected in place, but the entries survive only
// if the record's key is unchanged. What cannot be kept is left with its old stamp and so no
// longer matches.
void TVazAccessor::KeepReadAheadOverPost(uint64_t read_at, uint64_t now, const uint8_t* stored,
                                         const uint8_t* posted) {
  TRowsAhead& rows = FRowsAhead;
  if (rows.Stamp == read_at && rows.RecordSize == FRecordSize) {
    // With rows from record 100 on, 50 of them, record 120 is row 20 and its bytes start at 20
    // times the record size. A record outside the block needs no copy, yet the block still gets
    // the new stamp because its rows did not change.
    const int32_t at = FCurrentRecordNo - rows.First;
    if (at >= 0 && at < rows.Count)
      std::memcpy(rows.Data.data() + static_cast<size_t>(at) * static_cast<size_t>(rows.RecordSize), posted,
                  static_cast<size_t>(rows.RecordSize));
    rows.Stamp = now;
  }
  // The entries stay those of the index only where the record's entry in
  // the order walked is what it was.
  const bool entries_kept = FEntriesAhead.Stamp == read_at && FEntriesAhead.IndexFile == CurrentIndexFile();
  const bool step_kept = FEntryOfStep.Stamp == read_at;
  if (!(entries_kept || step_kept) || FCurrentAccessType != tatIndex) return;
  const TVazSortDef* def = CurrentSortDef();
  if (def == nullptr || !FRelation->KeyStaysAsStored(*def, posted, stored)) return;
  if (entries_kept) FEntriesAhead.Stamp = now;
  if (step_kept) FEntryOfStep.Stamp = now;
}

int16_t TVazAccessor::DeleteRecord() {
  const int16_t locked = FRelation->WaitUpgrade();
  if (locked < 0) return locked;
  FSavedRecordNo = FCurrentRecordNo;
  int16_t r = kNoRecord;
  // Without a current record the relation is not called and the result stays kNoRecord. The
  // upgrade lock is already held by then, so this path too has to run through EndUpgrade below.
  if (FCurrentRecordNo >= 1) {
    uint8_t* rec = nullptr;
    r = LoadCurrentRecord(rec);
    if (r >= 0) {
      // A copy of its own: the work buffer may hold a change under way.
      std::vector<uint8_t> deleted(rec, rec + FRelation->RecordSize());
      r = FRelation->DeleteRecord(deleted.data(), FCurrentRecordNo);
    }
    if (r < 0) GotoRecord(FSavedRecordNo);
  }
  // The end of the lock may write the lock file (an early release): a
  // failure there is the delete's too.
  const int16_t ended = FRelation->EndUpgrade();
  // The error of the delete itself goes before that of the lock's end, so the caller learns the
  // first cause. A failed lock end is reported only when the delete succeeded.
  return r < 0 ? r : ended < 0 ? ended : r;
}

// Record number 0 appends, and any other number in range overwrites that record with this
// accessor's buffer. Overwriting leaves the position where it is and, unlike ReplaceRecord,
// calculates no formulas here.
int16_t TVazAccessor::WriteTo(int32_t record_no) {
  if (record_no < 0 || record_no > FRelation->HighestRecordNo()) return kNoRecord;
  int16_t r = 0;
  if (record_no == 0) {
    r = AppendRecord();
  } else {
    std::vector<uint8_t> stored(static_cast<size_t>(FRelation->RecordSize()));
    r = FRelation->ReadRecord(record_no, stored.data());
    if (r >= 0) r = FRelation->ReplaceRecord(RecordBuffer(), stored.data(), &FPendingBlobs, record_no);
  }
  // The waiting memo and blob values are dropped whether or not the write succeeded, so a second
  // try has to set them again. Only a record number out of range returns earlier and keeps them.
  DropPendingBlobs();
  return r;
}

// ---- values ---------------------------------------------------------------------------------

int16_t TVazAccessor::SetValue(int16_t field_no, const TVazDataValue& value, const TVazDataType* data_type) {
  // The data type describes the value passed in, not the column. Ordinary columns are written to
  // the record buffer at once, while memo and blob columns go to the pending list, where a null
  // value is kept as an empty one.
  const int16_t type = FRelation->GetDataType(field_no);
  return Services()->Guarded([&]() -> int32_t {
    if (!IsChainColumn(type)) return FRelation->SetValue(RecordBuffer(), field_no, data_type, value);
    TVazBlobData& entry = TakePendingEntry(field_no);
    const bool is_null = data_type->IsNull(value);
    if (type == ctWideMemo)
      entry.WideData = is_null ? std::u16string() : data_type->GetWideString(value);
    else
      entry.AnsiData = is_null ? std::string() : data_type->GetAnsiString(value);
    return 0;
  });
}

int16_t TVazAccessor::PutFieldValue(int16_t field_no, const TVazDataValue& value, const TVazDataType* data_type) {
  if (IsChainColumn(FRelation->GetDataType(field_no))) return SetValue(field_no, value, data_type);
  // Unlike SetValue, this first loads the current record and writes into the buffer that the load
  // hands back. Memo and blob columns never get this far, as their values wait in the pending list
  // either way.
  uint8_t* rec = nullptr;
  const int16_t loaded = LoadCurrentRecord(rec);
  if (loaded < 0) return loaded;
  return Services()->Guarded([&] { return FRelation->PutValue(rec, field_no, data_type, value); });
}

// The column's type decides where the text goes: memo and blob bytes to AnsiData, a wide memo
// converted to WideData, the rest into the record buffer. SetAsStringW mirrors this with the
// conversion on the other side.
int16_t TVazAccessor::SetAsStringA(int16_t field_no, std::string_view s, bool undefined) {
  switch (FRelation->GetDataType(field_no)) {
    case ctMemo:
    case ctBlob:
      TakePendingEntry(field_no).AnsiData = undefined ? std::string() : std::string(s);
      return 0;
    case ctWideMemo:
      TakePendingEntry(field_no).WideData = undefined ? std::u16string() : AnsiToWide(s);
      return 0;
    default:
      return FRelation->SetAsStringA(RecordBuffer(), field_no, undefined, s);
  }
}

int16_t TVazAccessor::SetAsStringW(int16_t field_no, std::u16string_view s, bool undefined) {
  switch (FRelation->GetDataType(field_no)) {
    case ctMemo:
    case ctBlob:
      TakePendingEntry(field_no).AnsiData = undefined ? std::string() : WideToAnsi(s);
      return 0;
    case ctWideMemo:
      TakePendingEntry(field_no).WideData = undefined ? std::u16string() : std::u16string(s);
      return 0;
    default:
      return FRelation->SetAsStringW(RecordBuffer(), field_no, undefined, s);
  }
}

int16_t TVazAccessor::SetMemo(int16_t field_no, std::string_view memo) {
  const int16_t r = InitSetBlob(field_no, static_cast<int32_t>(memo.size()));
  // For an empty memo InitSetBlob has already emptied the pending value and opened no transfer. A
  // chunk sent now would be refused, so the method ends here.
  if (r < 0 || memo.empty()) return r;
  const int16_t written = SetBlobChunk(0, static_cast<int32_t>(memo.size()), memo.data());
  DoneSetBlob();
  return written;
}

int16_t TVazAccessor::SetBlob(int16_t field_no, std::string_view data) { return SetMemo(field_no, data); }

int16_t TVazAccessor::SetWideMemo(int16_t field_no, std::u16string_view memo) {
  // The column's type is not checked here, so the caller has to name a wide memo column, the one
  // kind whose value is taken from WideData.
  TakePendingEntry(field_no).WideData = std::u16string(memo);
  return 0;
}

void TVazAccessor::WriteInt32(int16_t field_no, int32_t value, bool is_null) {
  FRelation->SetInt32(RecordBuffer(), field_no, value, is_null);
}

void TVazAccessor::SetRecord(const void* rec_buffer) {
  // The caller's buffer must have this table's layout and at least its record size. Memo and blob
  // values in the pending list are not touched.
  std::memcpy(RecordBuffer(), rec_buffer, static_cast<size_t>(FRelation->RecordSize()));
}

void TVazAccessor::SetRecordId(int32_t record_id) { FRelation->SetRecordId(RecordBuffer(), record_id); }

// ---- blob writing -----------------------------------------------------------------------------

int16_t TVazAccessor::InitSetBlob(int16_t field_no, int32_t size) {
  if (field_no < 1 || field_no > FRelation->ColumnCount() || !IsChainColumn(FRelation->GetDataType(field_no)))
    return Error(kErrBlobExpected, FormatArgs{});
  size = std::max(size, 0);
  // A read transfer still open is ended before the transfer fields are set for writing, since only
  // one transfer can run at a time.
  if (FBlobTransferTransient) DoneGetBlob();
  TVazBlobData& entry = TakePendingEntry(field_no);
  if (FRelation->GetDataType(field_no) == ctWideMemo)
    entry.WideData.resize(static_cast<size_t>(size / 2));
  else
    entry.AnsiData.resize(static_cast<size_t>(size));
  // Size is in bytes, so a wide memo of 10 bytes starts with 5 characters. A size of 0 or less
  // sets an empty value and opens no transfer, after which SetBlobChunk answers with an error and
  // DoneSetBlob is not needed.
  FBlobTransferFieldNo = size > 0 ? field_no : 0;
  FBlobTransferWriting = size > 0;
  FBlobTransferTransient = false;
  return 0;
}

int16_t TVazAccessor::SetBlobChunk(int32_t start, int32_t size, const void* data) {
  TVazBlobData* entry = FBlobTransferWriting ? FindPendingEntry(FBlobTransferFieldNo) : nullptr;
  if (entry == nullptr || start < 0) return Error(kErrBlobExpected, FormatArgs{});
  if (size <= 0) return 0;
  if (FRelation->GetDataType(FBlobTransferFieldNo) == ctWideMemo) {
    // Whole characters from character start div 2 on.
    const size_t at = static_cast<size_t>(start / 2);
    const size_t chars = static_cast<size_t>(size / 2);
    if (entry->WideData.size() < at + chars) entry->WideData.resize(at + chars);
    std::memcpy(entry->WideData.data() + at, data, chars * 2);
  } else {
    const auto at = static_cast<size_t>(start);
    const auto n = static_cast<size_t>(size);
    if (entry->AnsiData.size() < at + n) entry->AnsiData.resize(at + n);
    std::memcpy(entry->AnsiData.data() + at, data, n);
  }
  return 0;
}

void TVazAccessor::DoneSetBlob() {
  // Only the transfer ends here. The value stays in the pending list until the record is written
  // or the change is cancelled.
  FBlobTransferFieldNo = 0;
  FBlobTransferWriting = false;
}

// ---- copying between accessors ---------------------------------------------------------------------

int16_t TVazAccessor::AssignColumn(TVazAccessor& source, int16_t source_field, int16_t target_field) {
  const int16_t target_type = FRelation->GetDataType(target_field);
  if (target_type == ctMemo || target_type == ctBlob) {
    std::string text;
    const int16_t r = source.GetAsString(source_field, text);
    return r < 0 ? r : SetAsStringA(target_field, text, false);
  }
  if (target_type == ctWideMemo) {
    std::u16string text;
    const int16_t r = source.GetAsString(source_field, text);
    return r < 0 ? r : SetAsStringW(target_field, text, false);
  }
  const TVazDataType* from = source.GetDataType(source_field);
  const TVazDataType* to = GetDataType(target_field);
  if (!to->CanConvertFrom(from, false))
    return Error(kErrTypeMismatch, FormatArgs{FormatArg(from->RazName() + u"->" + to->RazName())});
  TVazDataValue value;
  TVazDataType::InitValue(value);
  int16_t r = source.GetValue(source_field, value, from);
  // The value is still in the source's type, so that type goes along and the relation can convert
  // it. DoneValue has to follow on the error path as well, because the value may hold storage of
  // its own.
  if (r >= 0) r = SetValue(target_field, value, from);
  from->DoneValue(value);
  return r;
}

int16_t TVazAccessor::AssignRecordFrom(TVazAccessor& source, bool copy_record_id) {
  // Columns are paired by number, not by name, up to the shorter table's count. An error stops the
  // copying and leaves the columns before it already set.
  const int32_t count = std::min(FRelation->ColumnCount(), source.FRelation->ColumnCount());
  for (int16_t f = 1; f <= count; ++f) {
    if (f == FRelation->RecordIdFieldNo() && !copy_record_id) continue;
    const int16_t r = AssignColumn(source, f, f);
    if (r < 0) return r;
  }
  return 0;
}

int16_t TVazAccessor::AssignRecordFrom(TVazAccessor& source, const TVazTransferVector& mapping,
                                       bool copy_record_id) {
  // The size given in the mapping is capped at the number of pairs its arrays can hold. Unlike the
  // form above, the record id test looks at the target column, as the source column may have
  // another number.
  for (int32_t i = 0; i < std::min<int32_t>(mapping.Size, kTransferVectorPairs); ++i) {
    if (mapping.Target[i] == FRelation->RecordIdFieldNo() && !copy_record_id) continue;
    const int16_t r = AssignColumn(source, mapping.Source[i], mapping.Target[i]);
    if (r < 0) return r;
  }
  return 0;
}

// Positions are not compared, as each side uses its own. Size and null byte must agree because the
// whole field is copied with its null byte, and a difference would shift or cut the value.
bool TVazAccessor::LaidOutAlike(const TVazAccessor& source, int16_t source_field, int16_t target_field) const {
  const int16_t from = source.FRelation->GetDataType(source_field);
  if (from != FRelation->GetDataType(target_field) || (from != ctString && from != ctWideString && from != ctFloat))
    return false;
  const TVazColumnDef* source_column = source.FRelation->GetColumnDef(source_field);
  const TVazColumnDef* target_column = FRelation->GetColumnDef(target_field);
  return source_column->DataType == target_column->DataType && source_column->Size == target_column->Size &&
         source_column->HasNullByte() == target_column->HasNullByte() &&
         source.FRelation->Level() == FRelation->Level();
}

// The result has three meanings: 0 says the bytes were copied, a negative value is an error, and 1
// says the columns differ and nothing was done. TransferColumn goes on to its other ways only on
// 1.
int16_t TVazAccessor::CopyColumnLaidOutAlike(TVazAccessor& source, int16_t source_field, int16_t target_field) {
  // A text or float column laid out alike on both sides goes over as its
  // bytes: its value read out and written in again would give those bytes,
  // at the cost of two conversions.
  if (!LaidOutAlike(source, source_field, target_field)) return 1;
  const TVazColumnDef* source_column = source.FRelation->GetColumnDef(source_field);
  const TVazColumnDef* target_column = FRelation->GetColumnDef(target_field);
  uint8_t* from_record = nullptr;
  const int16_t r = source.LoadCurrentRecord(from_record);
  if (r < 0) return r;
  std::memcpy(RecordBuffer() + target_column->Position, from_record + source_column->Position,
              static_cast<size_t>(source_column->Size));
  return 0;
}

// The ways are tried from the cheapest to the most general: plain bytes, the chain's own bytes,
// the number, a key text, and at last text of either width. A Relation column copied to a Relation
// column reports success without writing anything.
int16_t TVazAccessor::TransferColumn(TVazAccessor& source, int16_t source_field, int16_t target_field) {
  const int16_t from = source.FRelation->GetDataType(source_field);
  const int16_t to = FRelation->GetDataType(target_field);
  if (from == ctRelation && to == ctRelation) return 0;
  if (const int16_t r = CopyColumnLaidOutAlike(source, source_field, target_field); r <= 0) return r;
  if (from == to && IsChainColumn(from)) {
    // The bytes of a chain go over as they are: what its text would carry,
    // without reading the text out and copying it in again.
    TVazBlobData value{target_field, {}, {}};
    const int32_t r = source.ReadChainValue(source_field, value);
    if (r < 0) return static_cast<int16_t>(r);
    // The pending entry is taken only after the source value was read, so a failed read leaves a
    // value already waiting for this column as it was.
    TVazBlobData& entry = TakePendingEntry(target_field);
    if (from == ctWideMemo)
      entry.WideData = std::move(value.WideData);
    else
      entry.AnsiData = std::move(value.AnsiData);
    return 0;
  }
  if (from == ctFloat && to == ctFloat) {
    const TVazDataType* type = source.GetDataType(source_field);
    TVazDataValue value;
    TVazDataType::InitValue(value);
    int16_t r = source.GetValue(source_field, value, type);
    if (r == 0) r = SetValue(target_field, value, type);
    type->DoneValue(value);
    return r;
  }
  if ((to == ctLink || to == ctRelation) && IsKeyTextType(from)) {
    std::u16string text;
    int16_t r = source.GetAsString(source_field, text);
    if (r < 0) return r;
    const TVazDataType* wide_type =
        TVazDataType::GetStringType(ctWideString, true, static_cast<int32_t>(text.size()), u"", 6);
    TVazDataValue value;
    TVazDataType::InitValue(value);
    r = Services()->Guarded([&] {
      wide_type->SetWideString(value, text);
      return 0;
    });
    if (r == 0) r = PutFieldValue(target_field, value, wide_type);
    wide_type->DoneValue(value);
    return r;
  }
  if (from == ctWideString || from == ctWideMemo) {
    // Wide sources go over as wide text, so characters outside the ANSI code page are not lost on
    // the way. A result of 0 from GetAsString means the source has no value, and the target is
    // then set as undefined.
    std::u16string text;
    const int16_t r = source.GetAsString(source_field, text);
    return r < 0 ? r : SetAsStringW(target_field, text, r == 0);
  }
  std::string text;
  const int16_t r = source.GetAsString(source_field, text);
  return r < 0 ? r : SetAsStringA(target_field, text, r == 0);
}

int16_t TVazAccessor::TransferRecordFrom(TVazAccessor& source, const TVazTransferVector& mapping) {
  TTransferPlan plan;
  PlanTransferFrom(source, mapping, plan);
  return TransferRecordFrom(source, plan);
}

void TVazAccessor::PlanTransferFrom(const TVazAccessor& source, const TVazTransferVector& mapping,
                                    TTransferPlan& plan) const {
  // The plan stores byte positions, so it holds only as long as both tables keep the structure
  // they have now. It can then be used for many records without comparing the columns again.
  plan.Steps.clear();
  for (int32_t i = 0; i < std::min<int32_t>(mapping.Size, kTransferVectorPairs); ++i) {
    TTransferPlan::Step step{mapping.Source[i], mapping.Target[i]};
    // Columns out of range go to TransferColumn, which answers for them.
    const bool in_range = step.SourceField >= 1 && step.SourceField <= source.FRelation->ColumnCount() &&
                          step.TargetField >= 1 && step.TargetField <= FRelation->ColumnCount();
    if (in_range && LaidOutAlike(source, step.SourceField, step.TargetField)) {
      step.SourceAt = source.FRelation->GetColumnDef(step.SourceField)->Position;
      step.TargetAt = FRelation->GetColumnDef(step.TargetField)->Position;
      step.Size = source.FRelation->GetColumnDef(step.SourceField)->Size;
      TTransferPlan::Step* before = plan.Steps.empty() ? nullptr : &plan.Steps.back();
      // Fields that follow each other on both sides become one copy. A field at 10 with 21 bytes
      // going to 50, then one at 31 with 9 bytes going to 71, gives a single step of 30 bytes. A
      // step of size 0 stands for TransferColumn and is never extended.
      if (before != nullptr && before->Size > 0 && before->SourceAt + before->Size == step.SourceAt &&
          before->TargetAt + before->Size == step.TargetAt) {
        before->Size += step.Size;
        continue;
      }
    }
    plan.Steps.push_back(step);
  }
}

int16_t TVazAccessor::TransferRecordFrom(TVazAccessor& source, const TTransferPlan& plan) {
  for (const TTransferPlan::Step& step : plan.Steps) {
    if (step.Size > 0) {
      // The source buffer is asked for again at each step instead of being kept, because
      // TransferColumn calls in between also work on the source accessor. An error leaves the
      // earlier steps' columns already written.
      uint8_t* from_record = nullptr;
      if (const int16_t r = source.LoadCurrentRecord(from_record); r < 0) return r;
      std::memcpy(RecordBuffer() + step.TargetAt, from_record + step.SourceAt, static_cast<size_t>(step.Size));
      continue;
    }
    const int16_t r = TransferColumn(source, step.SourceField, step.TargetField);
    if (r < 0) return r;
  }
  return 0;
}

void TVazAccessor::TakeOver(TVazAccessor& accessor, TVazTakeOverMode mode) {
  // (Below record 1 loading would blank the buffer and drop pending values.)
  if (!accessor.FCurrentRecBufUpdated && accessor.FCurrentRecordNo >= 1) accessor.UpdateRecBuf();
  // The two tables may have records of different length. Copying only the shorter length keeps the
  // read and the write inside both buffers.
  const auto record_size = static_cast<size_t>(std::min(FRelation->RecordSize(), accessor.FRelation->RecordSize()));
  FCurrentRecordNo = accessor.FCurrentRecordNo;
  FCurrentSequenceNo = accessor.FCurrentSequenceNo;
  FCurrentRecBufUpdated = accessor.FCurrentRecBufUpdated;
  // The remembered entry belongs to the position held before. Stamp 0 marks it as unusable, and
  // KeepReadAheadOverPost cannot revive it because ReplaceRecord never passes 0 as the stamp to
  // match.
  FEntryOfStep.Stamp = 0;
  std::memcpy(FCurrentRecBuf, accessor.FCurrentRecBuf, record_size);
  FPendingBlobs = accessor.FPendingBlobs;
  if (mode == tomIgnore) return;
  FWorkRecordNo = accessor.FWorkRecordNo;
  std::memcpy(FWorkRecBuf, accessor.FWorkRecBuf, record_size);
  FCurrentEditState = accessor.FCurrentEditState;
  FIsUnidirectional = accessor.FIsUnidirectional;
  FCurrentAccessType = accessor.FCurrentAccessType;
  FCurrentIndexNo = accessor.FCurrentIndexNo;
  // The entry buffers depend on the index just taken over, so they are resized after
  // FCurrentIndexNo is set and before the copies below fill them.
  ResizeEntries();
  // The other accessor's entries are as long as its own order's; a
  // relation of another shape may have shorter ones.
  const auto entry_size =
      static_cast<size_t>(std::min(std::max(FIndexInfoSize, 4), std::max(accessor.FIndexInfoSize, 4)));
  // Each side counts as at least 4 bytes. Lengths of 12 here and 8 there copy 8 bytes, and 0 here
  // with 8 there copies 4.
  std::memcpy(FCurrentIndexInfo, accessor.FCurrentIndexInfo, entry_size);
  std::memcpy(FRangeLowerBound, accessor.FRangeLowerBound, entry_size);
  std::memcpy(FRangeUpperBound, accessor.FRangeUpperBound, entry_size);
  // Copying leaves the other accessor its own bookmarks, while the last mode moves them here, so
  // the other accessor must not count on its list afterwards.
  if (mode == tomCopy) {
    BookmarkList().Clear();
    BookmarkList().CopyFrom(accessor.BookmarkList());
  } else {
    FBookmarks = std::move(accessor.FBookmarks);
  }
}

}  // namespace vaz
