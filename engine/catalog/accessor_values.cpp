// The record accessor's buffers and reads: which buffer stands for the
// current record, reading column values and texts, memo and blob values
// read whole or in chunks (a value being written is read from its pending
// entry), locating records by key, and the selections that collect record
// numbers into lists.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "engine/catalog/accessor.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/damaged_value.h"
#include "engine/foundation/short_copy.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/index_file.h"

namespace vaz {

namespace {

constexpr int16_t kNoRecord = -19;
constexpr int16_t kErrIndexCorrupt = 95;

// Runs a read of a value of the record `record_no`: a damaged value it
// meets is recorded naming the record, the table and the field; any engine
// error comes back as the result.
template <typename F>
int16_t ReadValueGuarded(TVazServices& services, const TVazRelation& relation, int32_t record_no, int16_t field_no,
                         F&& step) {
  try {
    return static_cast<int16_t>(step());
  } catch (const EVazEngine& e) {
    if (!IsDamagedValue(e)) return services.SetLastError(e);
    return services.SetLastError(
        DamagedRecordError(record_no, relation.StdName(), relation.GetFieldName(field_no), e));
  }
}
constexpr int16_t kErrNoLongColumn = 52;
constexpr int16_t kErrUnknownType = 144;
constexpr int16_t kErrBlobExpected = 168;

// Ends a read lock on every way out. Where the caller's read lock on the
// relation is known to last throughout (`held`), none is taken: a nested
// one would only be counted and given back.
class TReadLock {
 public:
  explicit TReadLock(TVazRelation& relation, bool held = false)
      : relation_(relation), held_(held), result_(held ? int16_t{0} : relation.WaitRead()) {}
  ~TReadLock() {
    if (result_ >= 0 && !held_) relation_.EndRead();
  }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;
  int16_t Result() const { return result_; }

 private:
  TVazRelation& relation_;
  bool held_;
  int16_t result_;
};

// The stored chain of a memo, blob or wide memo column of the record into
// the part of `into` its type uses: the read's result.
int32_t ReadStoredChain(TVazRelation& relation, uint8_t* rec, int16_t field_no, int16_t type, TVazBlobData& into) {
  if (type == ctMemo) return relation.ReadMemoString(rec, field_no, into.AnsiData, -1, false);
  if (type == ctBlob) return relation.ReadBlobData(rec, field_no, into.AnsiData);
  return relation.ReadBlobDataWide(rec, field_no, into.WideData);
}

// The error the services recorded last, raised.
[[noreturn]] void RaiseLastError(const TVazServices& services) {
  std::unique_ptr<EVazEngine> e = services.CreateLastErrorExc();
  if (e != nullptr) throw EVazEngine(*e);
  throw EVazEngine(kVazInternalErrorCode, FormatArgs{});
}

}  // namespace

bool TVazAccessor::IsChainColumn(int16_t column_type) {
  return column_type == ctMemo || column_type == ctBlob || column_type == ctWideMemo;
}

// ---- buffers --------------------------------------------------------------------------------

void TVazAccessor::BuildFieldReferences() {
  const int32_t count = FRelation->ColumnCount();
  // Every value starts empty: the assignment empties those there were too.
  FFields.assign(static_cast<size_t>(count), TVazDataValue{});
  for (int16_t f = 1; f <= count; ++f) {
    const TVazColumnDef* column = FRelation->GetColumnDef(f);
    TVazDataValue& value = FFields[static_cast<size_t>(f - 1)];
    if (IsChainColumn(column->ColumnType()) || column->ColumnType() == ctRelation) continue;
    column->DataType->SetReference(value, FCurrentRecBuf + column->Position);
  }
}

uint8_t* TVazAccessor::RecordBuffer() {
  uint8_t* rec = FCurrentRecBuf;
  LoadCurrentRecord(rec);
  return rec;
}

uint8_t* TVazAccessor::RecordPtrExc() {
  uint8_t* rec = nullptr;
  if (LoadCurrentRecord(rec) < 0) RaiseLastError(*Services());
  return rec;
}

void TVazAccessor::GetRecord(void* rec_buffer) {
  std::memcpy(rec_buffer, RecordPtrExc(), static_cast<size_t>(FRelation->RecordSize()));
}

int16_t TVazAccessor::UpdateRecBuf() {
  if (FCurrentRecordNo < 1) {
    DropPendingBlobs();
    FRelation->InitRecord(FCurrentRecBuf, false);
    FCurrentRecBufUpdated = true;
    return 0;
  }
  const int16_t r = ReadCurrentRecord();
  if (r < 0) return r;
  FCurrentRecBufUpdated = true;
  if (FCurrentAccessType == tatIndex && !EntryOfStepHolds()) {
    const TVazSortDef* def = CurrentSortDef();
    if (def != nullptr && FRelation->CalcIndexInfo(FCurrentRecBuf, *def, FCurrentRecordNo, *FCurrentIndexInfo) < 0)
      FCurrentIndexInfo->DateiVerweis = 0;
  }
  return 0;
}

int16_t TVazAccessor::ReadRecordOfEntry() {
  const int16_t r = ReadCurrentRecord();
  if (r < 0) return r;
  FCurrentRecBufUpdated = true;
  return 0;
}

int16_t TVazAccessor::ReadCurrentRecord() {
  const TRowsAhead& rows = FRowsAhead;
  // A record viewed in place at this position is the one read there: the
  // buffer takes the same bytes, whatever the stamp says now.
  if (const uint8_t* view = FCurrentRecBufUpdated.ViewOf(FCurrentRecordNo)) {
    std::memcpy(FCurrentRecBuf, view, static_cast<size_t>(rows.RecordSize));
    return 0;
  }
  const uint64_t stamp = RelationStamp();
  const int32_t at = FCurrentRecordNo - rows.First;
  if (stamp == rows.Stamp && stamp != 0 && at >= 0 && at < rows.Count) {
    std::memcpy(FCurrentRecBuf, rows.Data.data() + static_cast<size_t>(at) * static_cast<size_t>(rows.RecordSize),
                static_cast<size_t>(rows.RecordSize));
    FRowsAhead.LastRead = FCurrentRecordNo;
    return 0;
  }
  return ReadRecordsAhead(stamp);
}

void TVazAccessor::CopyCurrentRecord(void* rec_buffer, size_t size) {
  // The current buffer stands for the record where it has been read, where
  // an edit's or a caller's buffer stands in, and for a position below 1;
  // an index walk's entry is made again from the record where the step's
  // entry no longer holds (UpdateRecBuf): those go the whole way.
  if (!FCurrentRecBufUpdated && FCurrentRecordNo >= 1 && FCurrentRecordNo != FWorkRecordNo &&
      (FCurrentAccessType != tatIndex || EntryOfStepHolds())) {
    if (const uint8_t* view = FCurrentRecBufUpdated.ViewOf(FCurrentRecordNo)) {
      std::memcpy(rec_buffer, view, std::min(size, static_cast<size_t>(FRowsAhead.RecordSize)));
      return;
    }
    const uint64_t stamp = RelationStamp();
    if (const uint8_t* ahead = RecordReadAhead(stamp)) {
      std::memcpy(rec_buffer, ahead, std::min(size, static_cast<size_t>(FRowsAhead.RecordSize)));
      FRowsAhead.LastRead = FCurrentRecordNo;
      return;
    }
    // UpdateRecBuf's read, the records ahead already looked at (its entry
    // holds).
    if (ReadRecordsAhead(stamp) < 0) RaiseLastError(*Services());
    FCurrentRecBufUpdated = true;
    std::memcpy(rec_buffer, FCurrentRecBuf, size);
    return;
  }
  std::memcpy(rec_buffer, RecordPtrExc(), size);
}

int16_t TVazAccessor::ViewRecordAhead(const uint8_t*& rec) {
  // As CopyCurrentRecord: an index walk's entry made again from the record
  // (UpdateRecBuf) goes the whole way.
  if (FCurrentRecordNo >= 1 && (FCurrentAccessType != tatIndex || EntryOfStepHolds())) {
    if (const uint8_t* ahead = RecordReadAhead(RelationStamp())) {
      FRowsAhead.LastRead = FCurrentRecordNo;
      FCurrentRecBufUpdated.SetView(ahead, FCurrentRecordNo);
      rec = ahead;
      return 0;
    }
  }
  // Neither the work record nor a filled buffer (ViewCurrentRecord).
  const int16_t r = UpdateRecBuf();
  rec = FCurrentRecBuf;
  return r;
}

int16_t TVazAccessor::ReadRecordsAhead(uint64_t stamp) {
  // The record buffers were sized when the accessor was made. A relation's
  // record never grows under an open accessor: a restructure that changes
  // the record's layout is refused while accessors other than the
  // catalog's are open, a result relation gets its columns before any
  // accessor, and another process restructures a table only under an
  // exclusive lock that this process's open excludes.
  assert(FRelation->RecordSize() <= FRecordSize);
  TRowsAhead& rows = FRowsAhead;
  const int32_t rec = FCurrentRecordNo;
  const bool forward = rec == rows.LastRead + 1;
  rows.LastRead = rec;
  // A walk along an index whose records follow each other in the file (an
  // index in the order the records were appended) reads ahead as well.
  const bool ahead_type = (FCurrentAccessType == tatRecordNo && !FReverse) || FCurrentAccessType == tatIndex;
  if (stamp != 0 && forward && !rows.Unusable && ahead_type) {
    constexpr int32_t kFewest = 4;
    constexpr int32_t kMost = 64;
    constexpr int32_t kMostBytes = 8 * 1024;
    const int32_t size = FRelation->RecordSize();
    // A walk that went through all the records read ahead reads twice as
    // many next time; one that found them no longer valid starts small.
    const int32_t most = size > 0 ? std::min(kMost, kMostBytes / size) : 0;
    const bool went_through = stamp == rows.Stamp && rec == rows.First + rows.Count;
    const int32_t count = std::min(went_through ? rows.Count * 2 : kFewest, most);
    if (count >= 2) {
      rows.Count = 0;
      rows.Data.resize(static_cast<size_t>(count) * static_cast<size_t>(size));
      const int32_t read = FRelation->ReadRecords(rec, count, rows.Data.data());
      if (read > 0) {
        rows.First = rec;
        rows.Count = read;
        rows.RecordSize = size;
        rows.Stamp = stamp;
        std::memcpy(FCurrentRecBuf, rows.Data.data(), static_cast<size_t>(size));
        return 0;
      }
      // Relations that read no records in a row are read one by one from
      // now on; a failed read is made again alone, for its own error.
      if (read == 0) {
        rows.Unusable = true;
        rows.Data = {};
      }
    }
  }
  return FRelation->ReadRecord(rec, FCurrentRecBuf);
}

uint8_t* TVazAccessor::SwitchRecBuffer(uint8_t* rec_buffer) {
  uint8_t* old = nullptr;
  ++FSwitchedRecBuffers;
  if (FCurrentRecordNo > 0 && FCurrentRecordNo == FWorkRecordNo) {
    old = FWorkRecBuf;
    FWorkRecBuf = rec_buffer;
  } else {
    old = FCurrentRecBuf;
    FCurrentRecBuf = rec_buffer;
    FCurrentRecBufUpdated = true;
    BuildFieldReferences();
  }
  return old;
}

void TVazAccessor::UnswitchRecBuffer(uint8_t* rec_buffer) {
  if (FSwitchedRecBuffers > 0) --FSwitchedRecBuffers;
  if (FCurrentRecordNo > 0 && FCurrentRecordNo == FWorkRecordNo) {
    FWorkRecBuf = rec_buffer;
    return;
  }
  if (FCurrentRecBuf != rec_buffer) {
    FCurrentRecBuf = rec_buffer;
    FCurrentRecBufUpdated = false;
    BuildFieldReferences();
  }
}

TVazDataValue& TVazAccessor::GetField(int16_t field_no) {
  // The reference points into the current buffer: it holds the current
  // record first (a read of a value need not have put it there).
  uint8_t* rec = nullptr;
  LoadCurrentRecord(rec);
  return FFields.at(static_cast<size_t>(field_no - 1));
}

const TVazDataType* TVazAccessor::GetDataType(int16_t column_no) const {
  return FRelation->GetColumnDef(column_no)->DataType;
}

// ---- values ----------------------------------------------------------------------------------

int16_t TVazAccessor::GetValue(int16_t field_no, TVazDataValue& value, const TVazDataType* data_type) {
  if (IsChainColumn(FRelation->GetDataType(field_no))) return GetLongValue(field_no, value, data_type);
  uint8_t* rec = nullptr;
  const int16_t r = LoadCurrentRecord(rec);
  if (r < 0) return r;
  return ReadValueGuarded(*Services(), *FRelation, FCurrentRecordNo, field_no,
                          [&] { return FRelation->GetValue(rec, field_no, data_type, value); });
}

int16_t TVazAccessor::GetLongValue(int16_t field_no, TVazDataValue& value, const TVazDataType* data_type) {
  return Services()->Guarded([&]() -> int32_t {
    switch (FRelation->GetDataType(field_no)) {
      case ctMemo: {
        std::string memo;
        const int32_t r = GetMemo(field_no, memo, -1);
        if (r < 0) return r;
        data_type->SetAnsiString(value, memo);
        return 0;
      }
      case ctBlob: {
        std::string data;
        const int32_t r = GetBlob(field_no, data, -1);
        if (r < 0) return r;
        if (data.empty())
          data_type->SetNull(value);
        else
          data_type->SetBytes(value, data.data(), nullptr, static_cast<int32_t>(data.size()), 0);
        return 0;
      }
      case ctWideMemo: {
        std::u16string memo;
        const int32_t r = GetWideMemo(field_no, memo, -1);
        if (r < 0) return r;
        data_type->SetWideString(value, memo);
        return 0;
      }
      default:
        return Error(kErrNoLongColumn, FormatArgs{FormatArg(FRelation->GetFieldName(field_no))});
    }
  });
}

int16_t TVazAccessor::GetFieldValue(int16_t test, int16_t field_no, TVazDataValue& value,
                                    const TVazDataType* data_type) {
  // The entry of a record being edited holds its old key.
  const bool entry_current = FCurrentAccessType == tatIndex && FCurrentIndexInfo->DateiVerweis > 0 &&
                             FCurrentIndexInfo->DateiVerweis == FCurrentRecordNo && FCurrentRecordNo != FWorkRecordNo;
  if (test != 3 && entry_current &&
      FRelation->GetValueFromIndex(FCurrentIndexNo, *FCurrentIndexInfo, field_no, data_type, value))
    return 0;
  const int16_t r = GetValue(field_no, value, data_type);
  if (test == 3 || r < 0) return r;
  return 1;
}

int16_t TVazAccessor::GetAsString(int16_t field_no, std::string& s) {
  s.clear();
  int32_t r = 0;
  switch (FRelation->GetDataType(field_no)) {
    case ctMemo:
      r = GetMemo(field_no, s, -1);
      break;
    case ctBlob:
      r = GetBlob(field_no, s, -1);
      break;
    case ctWideMemo: {
      std::u16string wide;
      r = GetWideMemo(field_no, wide, -1);
      s = WideToAnsi(wide);
      break;
    }
    default: {
      const uint8_t* rec = nullptr;
      const int16_t loaded = ViewCurrentRecord(rec);
      if (loaded < 0) return loaded;
      return ReadValueGuarded(*Services(), *FRelation, FCurrentRecordNo, field_no,
                              [&] { return FRelation->GetAsStringA(rec, field_no, s); });
    }
  }
  if (r < 0) return static_cast<int16_t>(r);
  return s.empty() ? 0 : 1;
}

int16_t TVazAccessor::GetAsString(int16_t field_no, std::u16string& s) {
  int32_t r = 0;
  // The column is looked up once for its type and its text.
  const TVazColumnDef* column = FRelation->GetColumnDef(field_no);
  switch (column->DataType->ColumnType()) {
    case ctMemo:
    case ctBlob: {
      s.clear();
      std::string ansi;
      r = FRelation->GetDataType(field_no) == ctMemo ? GetMemo(field_no, ansi, -1) : GetBlob(field_no, ansi, -1);
      s = AnsiToWide(ansi);
      break;
    }
    case ctWideMemo:
      s.clear();
      r = GetWideMemo(field_no, s, -1);
      break;
    default: {
      // The field's text is written over the whole of s (emptied for a
      // null), so s keeps its room, and its length where that stays, for
      // the next field read into it; only a failed read empties it here.
      const uint8_t* rec = nullptr;
      const int16_t loaded = ViewCurrentRecord(rec);
      if (loaded < 0) {
        s.clear();
        return loaded;
      }
      const int16_t read = ReadValueGuarded(*Services(), *FRelation, FCurrentRecordNo, field_no,
                                            [&] { return TVazRelation::ColumnText(*column, rec, s); });
      if (read < 0) s.clear();
      return read;
    }
  }
  if (r < 0) return static_cast<int16_t>(r);
  return s.empty() ? 0 : 1;
}

bool TVazAccessor::ReadInt32(int16_t field_no, int32_t& value) {
  value = 0;
  uint8_t* rec = nullptr;
  if (LoadCurrentRecord(rec) < 0) return false;
  return FRelation->GetInt32(rec, field_no, value);
}

int32_t TVazAccessor::GetRecordId() {
  int32_t record_id = 0;
  const int32_t r = GetRecordId(record_id);
  return r < 0 ? r : record_id;
}

int32_t TVazAccessor::GetRecordId(int32_t& record_id) {
  record_id = 0;
  uint8_t* rec = nullptr;
  const int16_t loaded = LoadCurrentRecord(rec);
  if (loaded < 0) return loaded;
  const int32_t r = FRelation->GetRecordId(rec, record_id);
  return r < 0 ? r : 0;
}

// ---- memo and blob values ------------------------------------------------------------------------

TVazBlobData* TVazAccessor::FindPendingEntry(int16_t field_no) {
  for (TVazBlobData& entry : FPendingBlobs)
    if (entry.FieldNo == field_no) return &entry;
  return nullptr;
}

const TVazBlobData* TVazAccessor::FindPendingEntry(int16_t field_no) const {
  for (const TVazBlobData& entry : FPendingBlobs)
    if (entry.FieldNo == field_no) return &entry;
  return nullptr;
}

TVazBlobData& TVazAccessor::TakePendingEntry(int16_t field_no) {
  if (TVazBlobData* entry = FindPendingEntry(field_no)) return *entry;
  for (TVazBlobData& entry : FPendingBlobs) {
    if (entry.FieldNo > 0) continue;
    entry.FieldNo = field_no;
    entry.AnsiData.clear();
    entry.WideData.clear();
    return entry;
  }
  FPendingBlobs.push_back(TVazBlobData{field_no, {}, {}});
  return FPendingBlobs.back();
}

void TVazAccessor::DropPendingBlobs() {
  FPendingBlobs.clear();
  FTransientRead = TVazBlobData{};
  FBlobTransferFieldNo = 0;
  FBlobTransferWriting = false;
  FBlobTransferTransient = false;
}

bool TVazAccessor::HasPendingBlob(int16_t field_no) const { return FindPendingEntry(field_no) != nullptr; }

int32_t TVazAccessor::PendingSize(int16_t column_type, const TVazBlobData& entry, int16_t& blob_type) {
  blob_type = 0;
  switch (column_type) {
    case ctMemo:
      return static_cast<int32_t>(entry.AnsiData.size());
    case ctWideMemo:
      return static_cast<int32_t>(entry.WideData.size() * 2);
    case ctBlob: {
      if (entry.AnsiData.size() < 2) return 0;
      blob_type = static_cast<int16_t>(static_cast<uint8_t>(entry.AnsiData[0]) |
                                       (static_cast<uint8_t>(entry.AnsiData[1]) << 8));
      return static_cast<int32_t>(entry.AnsiData.size() - 2);
    }
    default:
      return 0;
  }
}

int32_t TVazAccessor::InitGetBlob(int16_t field_no, int32_t, int16_t& blob_type) {
  blob_type = 0;
  if (field_no < 1 || field_no > FRelation->ColumnCount()) return Error(kErrBlobExpected, FormatArgs{});
  const int16_t type = FRelation->GetDataType(field_no);
  if (!IsChainColumn(type)) return Error(kErrBlobExpected, FormatArgs{});
  // A read begun before and never finished ends here.
  if (FBlobTransferTransient) DoneGetBlob();
  if (const TVazBlobData* pending = FindPendingEntry(field_no)) {
    const int32_t size = PendingSize(type, *pending, blob_type);
    if (size > 0) {
      FBlobTransferFieldNo = field_no;
      FBlobTransferWriting = false;
      FBlobTransferTransient = false;
    }
    return size;
  }
  int32_t r = 0;
  {
    TReadLock lock(*FRelation);
    if (lock.Result() < 0) return lock.Result();
    uint8_t* rec = nullptr;
    r = LoadCurrentRecord(rec);
    if (r >= 0) {
      FTransientRead.FieldNo = field_no;
      r = ReadStoredChain(*FRelation, rec, field_no, type, FTransientRead);
      if (r >= 0) r = PendingSize(type, FTransientRead, blob_type);
    }
  }
  if (r < 1) {
    FTransientRead = TVazBlobData{};
    return r;
  }
  FBlobTransferFieldNo = field_no;
  FBlobTransferWriting = false;
  FBlobTransferTransient = true;
  return r;
}

int16_t TVazAccessor::GetBlobChunk(int32_t start, int32_t size, void* data) {
  const TVazBlobData* entry = FBlobTransferFieldNo <= 0 ? nullptr
                               : FBlobTransferTransient ? &FTransientRead
                                                        : FindPendingEntry(FBlobTransferFieldNo);
  if (entry == nullptr || size <= 0) return 0;
  auto* out = static_cast<uint8_t*>(data);
  auto copy = [&](const uint8_t* from, int64_t available, int64_t offset) {
    // Bytes beyond the value are left as zero.
    std::memset(out, 0, static_cast<size_t>(size));
    if (offset < 0 || offset >= available) return;
    std::memcpy(out, from + offset, static_cast<size_t>(std::min<int64_t>(size, available - offset)));
  };
  switch (FRelation->GetDataType(FBlobTransferFieldNo)) {
    case ctMemo:
      copy(reinterpret_cast<const uint8_t*>(entry->AnsiData.data()), static_cast<int64_t>(entry->AnsiData.size()),
           start);
      break;
    case ctBlob:
      copy(reinterpret_cast<const uint8_t*>(entry->AnsiData.data()), static_cast<int64_t>(entry->AnsiData.size()),
           static_cast<int64_t>(start) + 2);
      break;
    case ctWideMemo:
      copy(reinterpret_cast<const uint8_t*>(entry->WideData.data()),
           static_cast<int64_t>(entry->WideData.size() * 2), static_cast<int64_t>(start / 2) * 2);
      break;
    default:
      break;
  }
  return 0;
}

void TVazAccessor::DoneGetBlob() {
  FTransientRead = TVazBlobData{};
  FBlobTransferFieldNo = 0;
  FBlobTransferWriting = false;
  FBlobTransferTransient = false;
}

int32_t TVazAccessor::ReadChainValue(int16_t field_no, TVazBlobData& value) {
  const int16_t type = FRelation->GetDataType(field_no);
  if (!IsChainColumn(type)) return Error(kErrBlobExpected, FormatArgs{});
  value.AnsiData.clear();
  value.WideData.clear();
  int32_t r = 0;
  if (const TVazBlobData* pending = FindPendingEntry(field_no)) {
    value.AnsiData = pending->AnsiData;
    value.WideData = pending->WideData;
  } else {
    TReadLock lock(*FRelation);
    if (lock.Result() < 0) return lock.Result();
    uint8_t* rec = nullptr;
    r = LoadCurrentRecord(rec);
    if (r >= 0) r = ReadStoredChain(*FRelation, rec, field_no, type, value);
  }
  if (r < 0) return r;
  // A value without content reads as nothing, as through InitGetBlob.
  int16_t blob_type = 0;
  if (PendingSize(type, value, blob_type) < 1) {
    value.AnsiData.clear();
    value.WideData.clear();
  }
  return 0;
}

int32_t TVazAccessor::GetMemo(int16_t field_no, std::string& memo, int32_t max_len) {
  int16_t blob_type = 0;
  int32_t size = InitGetBlob(field_no, max_len, blob_type);
  if (size < 1) {
    memo.clear();
    return size;
  }
  if (max_len >= 0) size = std::min(size, max_len);
  memo.assign(static_cast<size_t>(size), '\0');
  GetBlobChunk(0, size, memo.data());
  DoneGetBlob();
  return size;
}

int32_t TVazAccessor::GetBlob(int16_t field_no, std::string& data, int32_t max_len) {
  int16_t blob_type = 0;
  int32_t size = InitGetBlob(field_no, max_len, blob_type);
  if (size < 1) {
    data.clear();
    return size;
  }
  int32_t total = size + 2;
  if (max_len >= 0 && total > max_len) {
    total = max_len;
    size = max_len - 2;
  }
  data.assign(static_cast<size_t>(total), '\0');
  GetBlobChunk(-2, total, data.data());
  DoneGetBlob();
  return size;
}

int32_t TVazAccessor::GetWideMemo(int16_t field_no, std::u16string& memo, int32_t max_len) {
  int16_t blob_type = 0;
  const int32_t size = InitGetBlob(field_no, max_len >= 0 ? 2 * max_len : -1, blob_type);
  if (size < 1) {
    memo.clear();
    return size;
  }
  int32_t chars = size / 2;
  if (max_len >= 0) chars = std::min(chars, max_len);
  memo.assign(static_cast<size_t>(chars), u'\0');
  GetBlobChunk(0, chars * 2, memo.data());
  DoneGetBlob();
  return chars;
}

int32_t TVazAccessor::GetBlobSize(int16_t field_no) {
  const int16_t type = FRelation->GetDataType(field_no);
  if (FCurrentRecordNo >= 0 && FCurrentRecordNo == FWorkRecordNo) {
    if (const TVazBlobData* pending = FindPendingEntry(field_no)) {
      if (type == ctWideMemo) return static_cast<int32_t>(pending->WideData.size() * 2);
      if (type == ctMemo || type == ctBlob) return static_cast<int32_t>(pending->AnsiData.size());
      return Error(kErrUnknownType, FormatArgs{FormatArg(FRelation->GetFieldName(field_no))});
    }
  }
  TReadLock lock(*FRelation);
  if (lock.Result() < 0) return lock.Result();
  uint8_t* rec = nullptr;
  const int16_t loaded = LoadCurrentRecord(rec);
  if (loaded < 0) return loaded;
  return FRelation->GetBlobLength(rec, field_no);
}

int16_t TVazAccessor::GetBlobType(int16_t field_no) {
  if (const TVazBlobData* pending = FindPendingEntry(field_no)) {
    int16_t blob_type = 0;
    if (FRelation->GetDataType(field_no) == ctBlob) PendingSize(ctBlob, *pending, blob_type);
    return blob_type;
  }
  TReadLock lock(*FRelation);
  if (lock.Result() < 0) return lock.Result();
  uint8_t* rec = nullptr;
  const int16_t loaded = LoadCurrentRecord(rec);
  if (loaded < 0) return loaded;
  return FRelation->GetBlobType(rec, field_no);
}

// ---- locating by key ----------------------------------------------------------------------------

int16_t TVazAccessor::LocateRecord(TVazIndexNo index_no, std::u16string_view index_string, char16_t separator) {
  TVazIndexFile* index_file = FRelation->GetIndexFile(index_no);
  if (index_file == nullptr || !FRelation->CheckIndexOpen(index_no, false))
    return Error(kErrIndexCorrupt, FormatArgs{FormatArg(index_file != nullptr ? index_file->Name() : u"")});
  // Only the entry's own size is cleared: clearing the whole 32 KB of both
  // entries cost four times the search itself.
  auto key = NewIndexInfo();
  auto found = NewIndexInfo();
  std::memset(static_cast<void*>(key.get()), 0, static_cast<size_t>(index_file->IndSize()));
  const int16_t parsed = FRelation->StringToIndex(index_no, index_string, 0, separator, *key);
  if (parsed < 0) return parsed;
  std::memcpy(found.get(), key.get(), static_cast<size_t>(index_file->IndSize()));
  int16_t r = 0;
  {
    TReadLock lock(*FRelation);
    if (lock.Result() < 0) return lock.Result();
    r = index_file->Suche_Index(found.get());
  }
  if (r < 0) return r;
  if (r != 0 || !FRelation->IsSameIndexKey(key->Key, found->Key, *index_file->IndexDef())) return 0;
  GotoRecord(found->DateiVerweis);
  return 1;
}

int32_t TVazAccessor::LocateRecord2(TVazIndexNo index_no, const TVazLongIndexInfo& index_info, int32_t item_count,
                                    bool& exact) {
  TReadLock lock(*FRelation);
  if (lock.Result() < 0) return lock.Result();
  TVazIndexFile* index_file = FRelation->GetIndexFile(index_no);
  if (index_file == nullptr || !FRelation->CheckIndexOpen(index_no, false))
    return Error(kErrIndexCorrupt, FormatArgs{FormatArg(index_file != nullptr ? index_file->Name() : u"")});
  const TVazSortDef& def = *index_file->IndexDef();
  const TSavedPosition saved = SavePosition();
  auto* probe = reinterpret_cast<TVazLongIndexInfo*>(index_file->GetWorkInfo(1));
  std::memcpy(probe, &index_info, static_cast<size_t>(index_file->IndSize()));
  const bool same_order = FCurrentAccessType == tatIndex && FCurrentIndexNo == index_no;
  int32_t result = 0;
  for (int16_t r = index_file->Suche_Index(probe); r == 0; r = index_file->Naechster_Index(probe)) {
    const int32_t matching = FRelation->FindSortKeyDiff(index_info.Key, probe->Key, def);
    if (exact && matching < item_count) break;
    SetCurrentRecord(probe->DateiVerweis);
    FCurrentSequenceNo = kSequenceUnknown;
    uint8_t* rec = nullptr;
    if (same_order) {
      CopyEntry(*FCurrentIndexInfo, *probe);
      if (LoadRecordOfEntry(rec) < 0) continue;
    } else if (LoadCurrentRecord(rec) < 0) {
      continue;
    }
    if (IsValidRecord(FCurrentRecordNo, rec, same_order ? FCurrentIndexInfo : nullptr)) {
      result = FCurrentRecordNo;
      if (!exact) exact = matching >= item_count;
      break;
    }
  }
  if (result < 1) {
    RestorePosition(saved);
  } else {
    FRecordDeleted = false;
    if (FCurrentAccessType == tatIndex && !same_order) CalcCurrentIndexInfo();
  }
  return result;
}

bool TVazAccessor::FindFirstCommonRecord(TVazAccessor& accessor, bool move) {
  TReadLock lock(*FRelation);
  if (lock.Result() < 0) throw EVazEngine(kVazInternalErrorCode, FormatArgs{});
  const TSavedPosition saved = SavePosition();
  bool found = false;
  int16_t r = accessor.First();
  while (r == 0) {
    SetCurrentRecord(accessor.RecordNo());
    FCurrentSequenceNo = kSequenceUnknown;
    if (FCurrentAccessType == tatIndex) CalcCurrentIndexInfo();
    if (IsValidRecord()) {
      found = true;
      break;
    }
    r = accessor.Next();
  }
  if (!found && r != kNoRecord) {
    RestorePosition(saved);
    throw EVazEngine(kVazInternalErrorCode, FormatArgs{});
  }
  if (!found || !move) RestorePosition(saved);
  return found;
}

// ---- selections -----------------------------------------------------------------------------------

void TVazAccessor::AppendBookmarks(TVazCondition& condition, TVazAccessor* reference_accessor,
                                   TVazBookmarkList& bookmarks) {
  // Chosen before the lock: a temporary index cannot be made under it.
  const bool range_decides = SetBestAccess(condition);
  TReadLock lock(*FRelation);
  if (lock.Result() < 0) {
    SetAccess(kRecordNoAccessId, false);
    return;
  }
  try {
    if (reference_accessor == nullptr &&
        (range_decides ? AppendIndexRange(bookmarks) : AppendBookmarksInRows(condition, bookmarks))) {
      SetAccess(kRecordNoAccessId, false);
      return;
    }
    for (int16_t r = First(); r == 0; r = Next()) {
      if (!range_decides && !condition.Evaluate(RltnIdx(), RecordPtrExc())) continue;
      if (reference_accessor != nullptr &&
          !reference_accessor->IsValidRecord(FCurrentRecordNo, RecordPtrExc(), nullptr))
        continue;
      bookmarks.Append(FCurrentRecordNo);
    }
  } catch (const EVazEngine& e) {
    Services()->SetLastError(e);
  }
  SetAccess(kRecordNoAccessId, false);
}

bool TVazAccessor::AppendBookmarksInRows(TVazCondition& condition, TVazBookmarkList& bookmarks) {
  // A record being edited is read from its work buffer; a filter, a range
  // or a reverse walk leaves records out or turns the order.
  if (FCurrentAccessType != tatRecordNo || FReverse || HasRange() || FFilter != nullptr || FWorkRecordNo >= 1)
    return false;
  const int32_t first = FRelation->GetFirstRecordNo();
  if (first < 1) return false;
  const int32_t record_size = FRelation->RecordSize();
  if (record_size <= 0) return false;
  constexpr int32_t kRowBytes = 64 * 1024;
  const int32_t per_read = std::max(kRowBytes / record_size, 1);
  std::vector<uint8_t> rows(static_cast<size_t>(per_read) * static_cast<size_t>(record_size));
  int32_t sequence_no = 0;
  for (int32_t record_no = first;;) {
    const int32_t read = FRelation->ReadRecords(record_no, per_read, rows.data());
    if (read < 0) RaiseLastError(*Services());
    if (read == 0) {
      // Records in a row are not kept here: the caller walks them.
      if (record_no == first) return false;
      break;
    }
    for (int32_t i = 0; i < read; ++i) {
      // The record is the current one while the condition reads it, as in
      // a walk.
      SetCurrentRecord(record_no + i);
      FCurrentSequenceNo = ++sequence_no;
      if (condition.Evaluate(RltnIdx(), rows.data() + static_cast<size_t>(i) * static_cast<size_t>(record_size)))
        bookmarks.Append(record_no + i);
    }
    record_no += read;
    if (record_no > FRelation->HighestRecordNo()) break;
  }
  // The walk ends on its last record.
  FRecordDeleted = false;
  return true;
}

bool TVazAccessor::CanWalkIndexRange() {
  if (FCurrentAccessType != tatIndex || FReverse || FFilter != nullptr) return false;
  // An index that cannot be opened is reported by the walk's own steps.
  return CurrentIndexFile() != nullptr && FRelation->CheckIndexOpen(FCurrentIndexNo, false);
}

TVglPlainLess TVazAccessor::RangeLess(const TVazIndexFile* index_file, const TVazSortDef& def) {
  // The order may have been made for another index since (a compare of
  // another range): then it is made again.
  THeldRangeOrder& held = FHeldRangeOrder;
  if (FRangeOrderHeld && held.IndexFile == index_file && held.Def == &def && FRangeOrder.Def == &def) return held.Plain;
  const TVglPlainLess plain = FRelation->PlainIndexLess(def, FRangeOrder);
  if (FRangeOrderHeld) held = {index_file, &def, plain};
  return plain;
}

template <typename Visit>
int16_t TVazAccessor::WalkIndexRange(bool after_current, Visit&& visit) {
  TVazIndexFile* index_file = CurrentIndexFile();
  const TVazSortDef& def = *index_file->IndexDef();
  const TVazLongIndexInfo* lower = LowerBound();
  const TVazLongIndexInfo* upper = UpperBound();
  TVazLongIndexInfo& probe = *GetIndexWorkInfo(0);
  // The walk changes no index definition: the order of its entries is made
  // ready once for all its steps where the relation can.
  const TVglPlainLess plain = upper != nullptr || FWalkStop.Stamp != 0 ? RangeLess(index_file, def) : TVglPlainLess{};
  bool unique = true;
  const size_t size = static_cast<size_t>(std::max(FIndexInfoSize, 4));
  const auto less = [&](const void* x, const void* y) {
    // Two entries whose key bytes are the same hold the same key, and the
    // same key is ordered by record number: the entries of a range of one
    // key (a link's) and its ends are told apart without the collation.
    const auto* bytes_x = static_cast<const uint8_t*>(x);
    const auto* bytes_y = static_cast<const uint8_t*>(y);
    if (SameShort(bytes_x + 4, bytes_y + 4, size - 4)) {
      int32_t record_x = 0;
      int32_t record_y = 0;
      std::memcpy(&record_x, bytes_x, 4);
      std::memcpy(&record_y, bytes_y, 4);
      return record_x < record_y;
    }
    return plain.Less != nullptr ? plain.Less(plain.Context, x, y)
                                 : FRelation->IndexLess(x, y, unique, TStrCmpOptions{}, def, FRangeOrder);
  };
  // Where a walk ended is kept while nothing can have changed since: the
  // stamp stays, and this process holds no write lock (under which its
  // own changes leave the stamp as it is).
  const uint64_t stamp = FRelation->RecordsStamp();
  const bool keeps = stamp != 0 && FRelation->CountWriteLocks() == 0;
  // Every entry before Stop is at most the upper end it was kept with (the
  // walk went there from inside the range): the first entry from a lower
  // end past that upper end and not past Stop is Stop.
  const bool at_stop = !after_current && lower != nullptr && keeps && FWalkStop.Stamp == stamp &&
                       FWalkStop.IndexFile == index_file && FWalkStop.Ends.size() == 2 * size &&
                       less(FWalkStop.Last(), lower) && !less(FWalkStop.Stop(), lower);
  FWalkStop.Stamp = 0;
  // Whether every entry before the walk's first step is at most the upper end.
  bool from_inside = true;
  if (after_current) {
    CopyEntry(probe, *FCurrentIndexInfo);
    from_inside = upper != nullptr && !less(upper, &probe);
  } else {
    int16_t r = 0;
    if (at_stop) {
      std::memcpy(&probe, FWalkStop.Stop(), size);
    } else if (lower != nullptr) {
      CopyEntry(probe, *lower);
      r = index_file->Suche_Index(&probe, plain);
    } else {
      r = index_file->Erster_Index(&probe);
    }
    if (r < 0) return r;
    // The first entry found is held against the range's ends in the walk's
    // own order, as every later entry is. A walk that starts at Stop knows
    // it is not below the lower end.
    if (r != 0 || (upper != nullptr && less(upper, &probe)) || (lower != nullptr && !at_stop && less(&probe, lower)))
      return 0;
    if (visit(reinterpret_cast<const uint8_t*>(&probe), 1, size) < 1) return 0;
  }
  // A run is handed on as far as its entries are at most the upper end; the
  // first past it ends the walk. A run is in the index's order, which is
  // the walk's: where its last entry is inside, all are, and otherwise the
  // first one past is found by halving.
  // The tree asks how much of a stretch is inside before it reads the
  // stretch, and then hands on that much and the first entry past it: the
  // answer for the stretch is kept for the run that follows.
  struct {
    const uint8_t* First = nullptr;
    int32_t Count = 0;
    int32_t Inside = 0;
  } known;
  auto within = [&](const uint8_t* first, int32_t count, size_t stride) -> int32_t {
    const auto at = [&](int32_t i) { return first + static_cast<size_t>(i) * stride; };
    int32_t inside = count;
    if (upper != nullptr && less(upper, at(count - 1))) {
      int32_t low = 0;
      int32_t high = count - 1;  // the first past the upper end is in [low, high]
      while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (less(upper, at(middle)))
          high = middle;
        else
          low = middle + 1;
      }
      inside = low;
    }
    known = {first, count, inside};
    return inside;
  };
  auto run = [&](const uint8_t* first, int32_t count, size_t stride) -> int32_t {
    const auto at = [&](int32_t i) { return first + static_cast<size_t>(i) * stride; };
    // A run is the asked stretch whole, or cut after its first entry past
    // the end (or at an entry out of order, within or not).
    const int32_t inside = known.First == first && count <= known.Count ? std::min(known.Inside, count)
                                                                         : within(first, count, stride);
    known.First = nullptr;
    const int32_t passed = inside > 0 ? visit(first, inside, stride) : 0;
    if (passed < inside || inside == count) return passed;
    if (keeps && from_inside) {
      const uint8_t* stop = at(inside);
      const auto* end = reinterpret_cast<const uint8_t*>(upper);
      FWalkStop.Ends.resize(2 * size);
      std::memcpy(FWalkStop.Ends.data(), stop, size);
      std::memcpy(FWalkStop.Ends.data() + size, end, size);
      FWalkStop.Stamp = stamp;
      FWalkStop.IndexFile = index_file;
    }
    return inside;
  };
  const int16_t r = index_file->NextIndexRunsWhile(&probe, TVglRunVisit(run, within));
  if (r < 0) FWalkStop.Stamp = 0;
  return r < 0 ? r : 0;
}

bool TVazAccessor::AppendIndexRange(TVazBookmarkList& bookmarks) {
  if (!CanWalkIndexRange()) return false;
  // The walk ends on its last record, as a walk of steps does.
  int32_t sequence_no = 0;
  const size_t size = static_cast<size_t>(std::max(FIndexInfoSize, 4));
  const int16_t r = WalkIndexRange(false, [&](const uint8_t* first, int32_t count, size_t stride) {
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* entry = first + static_cast<size_t>(i) * stride;
      int32_t record_no = 0;
      std::memcpy(&record_no, entry, sizeof record_no);
      bookmarks.Append(record_no);
      SetCurrentRecord(record_no);
      FCurrentSequenceNo = ++sequence_no;
    }
    // The walk ends on the last entry of the range.
    if (count > 0) std::memmove(FCurrentIndexInfo, first + static_cast<size_t>(count - 1) * stride, size);
    return count;
  });
  FRecordDeleted = false;
  FCurrentRecBufUpdated = false;
  if (r < 0) RaiseLastError(*Services());
  return true;
}

template <typename Take>
int32_t TVazAccessor::ReadIndexRangeRuns(int32_t max, Take&& take_run) {
  TReadLock lock(*FRelation, FReadLockHeld);
  if (lock.Result() < 0) return lock.Result();
  int32_t taken = 0;
  const int16_t r =
      WalkIndexRange(FCurrentRecordNo != kBeforeFirstRecordNo, [&](const uint8_t* first, int32_t count, size_t stride) {
        const int32_t take = std::min(count, std::max(max - taken, 1));
        take_run(first, take, stride);
        taken += take;
        // The walk ends on the last entry taken once there are max.
        return taken < max ? take : take - 1;
      });
  return r < 0 ? r : taken;
}

int32_t TVazAccessor::ReadIndexRange(std::vector<uint8_t>& entries, int32_t max) {
  const size_t size = static_cast<size_t>(std::max(FIndexInfoSize, 4));
  // The bytes are appended as they are read: the list keeps its room from
  // one read to the next, and nothing is filled in ahead (a range of a few
  // entries costs a few entries, not a stretch of zeroes).
  return ReadIndexRangeRuns(max, [&](const uint8_t* first, int32_t take, size_t stride) {
    if (stride == size) {
      entries.insert(entries.end(), first, first + static_cast<size_t>(take) * size);
      return;
    }
    const size_t at = entries.size();
    entries.resize(at + static_cast<size_t>(take) * size);
    for (int32_t i = 0; i < take; ++i)
      CopyShort(entries.data() + at + static_cast<size_t>(i) * size, first + static_cast<size_t>(i) * stride, size);
  });
}

int32_t TVazAccessor::ReadIndexRangeRecordNos(std::vector<int32_t>& record_nos, int32_t max,
                                              std::vector<uint8_t>& last) {
  const size_t size = static_cast<size_t>(std::max(FIndexInfoSize, 4));
  // A run is a leaf's stretch of the range: room for several at the first
  // one, and twice as much whenever it runs out, so that a range of a few
  // hundred entries is not copied from block to block at every leaf.
  constexpr size_t kFirstRoom = 256;
  return ReadIndexRangeRuns(max, [&](const uint8_t* first, int32_t take, size_t stride) {
    const size_t at = record_nos.size();
    const size_t needed = at + static_cast<size_t>(take);
    if (needed > record_nos.capacity())
      record_nos.reserve(std::max({needed, 2 * record_nos.capacity(),
                                   std::min(kFirstRoom, static_cast<size_t>(std::max(max, 1)))}));
    record_nos.resize(needed);
    const uint8_t* entry = first + offsetof(TVazLongIndexInfo, DateiVerweis);
    int32_t* out = record_nos.data() + at;
    const int32_t* const out_end = out + take;
    // Four at a time: the entries lie a stride apart, the numbers side by side.
    for (; out_end - out >= 4; out += 4, entry += 4 * stride) {
      std::memcpy(out, entry, 4);
      std::memcpy(out + 1, entry + stride, 4);
      std::memcpy(out + 2, entry + 2 * stride, 4);
      std::memcpy(out + 3, entry + 3 * stride, 4);
    }
    for (; out != out_end; ++out, entry += stride) std::memcpy(out, entry, 4);
    last.resize(size);
    CopyShort(last.data(), first + static_cast<size_t>(take - 1) * stride, size);
  });
}

void TVazAccessor::StandOnEntry(const uint8_t* entry) {
  CopyShort(FCurrentIndexInfo, entry, static_cast<size_t>(std::max(FIndexInfoSize, 4)));
  SetCurrentRecord(FCurrentIndexInfo->DateiVerweis);
  FCurrentSequenceNo = kSequenceUnknown;
  FRecordDeleted = false;
}

void TVazAccessor::StandOnEntry(const uint8_t* entry, const uint8_t* record) {
  StandOnEntry(entry);
  std::memcpy(FCurrentRecBuf, record, static_cast<size_t>(FRecordSize));
  FCurrentRecBufUpdated = true;
}

void TVazAccessor::IntersectBookmarks(TVazCondition& condition, TVazBookmarkList& bookmarks) {
  TReadLock lock(*FRelation);
  if (lock.Result() < 0) return;
  SetAccess(kRecordNoAccessId, false);
  try {
    for (int32_t slot = bookmarks.FindLast(); slot >= 0;) {
      // The step to the previous entry is taken before the deletion.
      const int32_t previous = bookmarks.FindPrev(slot);
      if (GotoRecord(bookmarks.GetItem(slot)) == 0 && !condition.Evaluate(RltnIdx(), RecordPtrExc()))
        bookmarks.DeleteAt(slot);
      slot = previous;
    }
  } catch (const EVazEngine& e) {
    Services()->SetLastError(e);
  }
}

void TVazAccessor::RemoveBookmarks(TVazCondition& condition, TVazBookmarkList& bookmarks) {
  const bool range_decides = SetBestAccess(condition);
  TReadLock lock(*FRelation);
  if (lock.Result() < 0) {
    SetAccess(kRecordNoAccessId, false);
    return;
  }
  try {
    for (int16_t r = First(); r == 0; r = Next())
      if (range_decides || condition.Evaluate(RltnIdx(), RecordPtrExc())) bookmarks.Delete(FCurrentRecordNo);
  } catch (const EVazEngine& e) {
    Services()->SetLastError(e);
  }
  SetAccess(kRecordNoAccessId, false);
}

}  // namespace vaz
