// Record operations of the physical table: reading, initialising,
// appending, replacing and deleting records with the upkeep of indexes,
// memo and blob files, integrity checks and AutoInc values.
//
// Memo and blob chains are written before the record that names them and
// released only after the stored record no longer names them, so a failing
// step never leaves a record pointing at freed blocks. An append that fails
// takes back its index entries and chains: the slot they would name is the
// one the next append fills.
#include <algorithm>
#include <cstring>

#include "engine/foundation/column_types.h"
#include "engine/storage/base_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/on_exit.h"

namespace vaz {

namespace {

constexpr int16_t kErrIndexInsert = 4;
constexpr int16_t kErrIndexDelete = 5;
constexpr int16_t kErrRecordNotFound = 19;
constexpr int16_t kErrNotUnique = 30;
constexpr int16_t kErrNoRecordId = 64;
constexpr int16_t kErrIndexCorrupt = 95;
constexpr int16_t kErrNoLinkRecord = 98;
constexpr int16_t kErrNoWritePermission = 160;
constexpr int16_t kErrConstraint = 167;
constexpr int16_t kErrCapacity = 171;

// Kinds of modification in the redo log.
constexpr int16_t kLogInsert = 0;
constexpr int16_t kLogUpdate = 1;
constexpr int16_t kLogDelete = 2;

constexpr int32_t kDatePacked0001_01_01 = 545;

bool IsChainType(int16_t column_type) {
  return column_type == ctMemo || column_type == ctBlob || column_type == ctWideMemo;
}

// The code units of a wide memo as little-endian bytes, and back.
std::string WideToBytes(std::u16string_view text) {
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return bytes;
}

std::u16string BytesToWide(const std::string& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                    (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return text;
}

int32_t EntryRecordNo(const void* entry) {
  int32_t rec_no = 0;
  std::memcpy(&rec_no, entry, sizeof rec_no);
  return rec_no;
}

// Keeps the session's last error across an undo step, whose own failures
// must not replace the error that made it necessary.
class TLastErrorKeeper {
 public:
  explicit TLastErrorKeeper(TVazServices& services) : services_(services), saved_(services.CreateLastErrorExc()) {}
  ~TLastErrorKeeper() {
    if (saved_ != nullptr) services_.SetLastError(*saved_);
  }
  TLastErrorKeeper(const TLastErrorKeeper&) = delete;
  TLastErrorKeeper& operator=(const TLastErrorKeeper&) = delete;

 private:
  TVazServices& services_;
  std::unique_ptr<EVazEngine> saved_;
};

// Ends the locks a record operation took, on every way out.
class TLockScope {
 public:
  explicit TLockScope(TVazBaseTable& table) : table_(table) {}
  ~TLockScope() { End(); }
  // Ends the locks now, on the way out of an operation that succeeded:
  // `result`, unless the end of the write lock could not write what the
  // operation changed (the record count, a file's new end), whose failure
  // is then the operation's own, not the next one's.
  int32_t Finish(int32_t result) {
    const int16_t ended = End();
    return ended < 0 && result >= 0 ? ended : result;
  }
  TLockScope(const TLockScope&) = delete;
  TLockScope& operator=(const TLockScope&) = delete;
  int16_t Upgrade() {
    const int16_t r = table_.BeginUpgrade(true);
    upgrade_ = r >= 0;
    return r;
  }
  int16_t Write() {
    const int16_t r = table_.BeginWrite(true);
    write_ = r >= 0;
    return r;
  }
  // At a change of record rec_no made under the locks: `stamps` gets the
  // records stamp before the change (`began`, taken before the locks, when
  // only their begins moved it since) and, once the locks have ended, after
  // it (when only their ends moved it from the change on); 0 for either
  // where anything else moved it. Every begin and every end of a lock
  // moves the stamp once.
  void TellChange(TVazReplaceStamps& stamps, uint64_t began, int32_t rec_no) {
    const uint64_t now = table_.RecordsStamp();
    stamps = {rec_no, now == began + Taken() ? began : 0, now};
    told_ = &stamps;
  }

 private:
  uint64_t Taken() const { return (upgrade_ ? 1u : 0u) + (write_ ? 1u : 0u); }
  int16_t End() {
    int16_t result = 0;
    const uint64_t taken = Taken();
    if (write_) result = table_.EndWrite();
    if (upgrade_) {
      const int16_t r = table_.EndUpgrade();
      if (result >= 0) result = r;
    }
    write_ = upgrade_ = false;
    if (told_ != nullptr) {
      const uint64_t ended = table_.RecordsStamp();
      told_->After = ended == told_->After + taken ? ended : 0;
      told_ = nullptr;
    }
    return result;
  }

  TVazBaseTable& table_;
  bool upgrade_ = false;
  bool write_ = false;
  TVazReplaceStamps* told_ = nullptr;
};

// What the last ReplaceRecord of this thread told of the stamp around its
// change, and on which table. Kept per thread: the table's locks are the
// process's, so replaces on two threads may overlap, and each asks for its
// own answer right after its replace.
struct TLastReplace {
  const TVazBaseTable* Table = nullptr;
  TVazReplaceStamps Stamps;
};
thread_local TLastReplace t_last_replace;

}  // namespace

TVazReplaceStamps TVazBaseTable::LastReplaceStamps() const {
  return t_last_replace.Table == this ? t_last_replace.Stamps : TVazReplaceStamps{};
}

// ---- helpers ------------------------------------------------------------------------

int16_t TVazBaseTable::NotOpenError() const { return RecordError(1, {FFileName}); }

int16_t TVazBaseTable::RecordedFailure() const { return FServices->StoreLastError(kVazInternalErrorCode, u""); }

int16_t TVazBaseTable::DataFileFailure(int32_t r) const {
  return r == -kVazInternalErrorCode ? RecordedFailure() : RecordError(static_cast<int16_t>(-r), {FullName()});
}

int32_t TVazBaseTable::NewRecordNo(const void* rec_buffer) const {
  if (!FDataFile->CanDelete()) return FDataFile->RecordCount() + 1;
  int32_t id = 0;
  GetRecordId(rec_buffer, id);
  return id;
}

bool TVazBaseTable::RecordExists(int32_t rec_no) {
  if (rec_no < 1) return false;
  if (!FDataFile->CanDelete()) return rec_no <= RecordCount();
  // A B+ data file numbers its records by id and reads only an id it holds.
  std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
  return FDataFile->ReadRecord(rec_no, record.data()) == 0;
}

int32_t TVazBaseTable::BuildEntry(const TVazIndexFile& index_file, const void* rec_buffer, int32_t rec_no,
                                  int32_t slot) {
  auto& entry = FEntry[static_cast<size_t>(slot)];
  if (slot == 0) FCheckedEntry = {};
  if (entry == nullptr) entry.reset(new TVazLongIndexInfo);
  const int16_t key_size = CalcIndexInfo(rec_buffer, *index_file.IndexDef(), rec_no, *entry);
  return key_size < 0 ? key_size : key_size + 4;
}

TVazBlockedBinaryFile* TVazBaseTable::ChainFile(int16_t field_no) const {
  switch (GetDataType(field_no)) {
    case ctMemo:
      return FMemo.get();
    case ctBlob:
    case ctWideMemo:
      return FBlob.get();
    default:
      return nullptr;
  }
}

int32_t TVazBaseTable::WriteChain(int16_t field_no, const std::string& data) {
  TVazBlockedBinaryFile* file = ChainFile(field_no);
  if (file == nullptr) return RecordError(3, {FullName()});
  const int32_t block = file->WriteString(0, data);
  if (block < 0) return RecordError(static_cast<int16_t>(-block), {FullName()});
  return block;
}

int16_t TVazBaseTable::FreeChain(int16_t field_no, int32_t block) {
  if (block <= 0) return 0;
  TVazBlockedBinaryFile* file = ChainFile(field_no);
  if (file == nullptr) return RecordError(3, {FullName()});
  // Rewriting an item as empty releases its chain.
  const int32_t r = file->WriteString(block, std::string());
  return r < 0 ? RecordError(static_cast<int16_t>(-r), {FullName()}) : 0;
}

void TVazBaseTable::FreeChainLater(int16_t field_no, int32_t block) {
  if (block > 0 && ChainFile(field_no) != nullptr) FKeptChains.emplace_back(field_no, block);
}

void TVazBaseTable::FreeKeptChains() {
  if (FKeptChains.empty()) return;
  const std::vector<std::pair<int16_t, int32_t>> kept = std::move(FKeptChains);
  FKeptChains.clear();
  {
    TLastErrorKeeper keeper(*FServices);
    // A chain that cannot be walked stays where it is: no record names it.
    for (const auto& [field_no, block] : kept) FreeChain(field_no, block);
  }
  if (FBlob != nullptr && FBlob->IsOpen()) FBlob->Flush();
  if (FMemo != nullptr && FMemo->IsOpen()) FMemo->Flush();
}

int16_t TVazBaseTable::RewriteChain(void* record_ptr, int16_t field_no, const std::string& data) {
  int32_t old_block = 0;
  GetBlockIdx(record_ptr, field_no, old_block);
  const int32_t new_block = WriteChain(field_no, data);
  if (new_block < 0) return static_cast<int16_t>(new_block);
  SetBlockIdx(record_ptr, field_no, new_block);
  return FreeChain(field_no, old_block);
}

int16_t TVazBaseTable::WriteNewChains(void* rec_buffer, const TVazBlobDataList* blobs,
                                      std::vector<TChainWrite>& written) {
  if (blobs == nullptr) return 0;
  for (const TVazBlobData& blob : *blobs) {
    if (blob.FieldNo <= 0 || blob.FieldNo > ColumnCount()) continue;
    const auto field_no = static_cast<int16_t>(blob.FieldNo);
    const int16_t type = GetDataType(field_no);
    if (!IsChainType(type)) continue;
    // A memo's or blob's bytes are written from where they are, not from a
    // copy.
    const int32_t block =
        type == ctWideMemo ? WriteChain(field_no, WideToBytes(blob.WideData)) : WriteChain(field_no, blob.AnsiData);
    if (block < 0) return static_cast<int16_t>(block);
    int32_t old_block = 0;
    GetBlockIdx(rec_buffer, field_no, old_block);
    written.push_back(TChainWrite{field_no, old_block, block});
    SetBlockIdx(rec_buffer, field_no, block);
  }
  return 0;
}

void TVazBaseTable::ReleaseOldChains(const std::vector<TChainWrite>& written) {
  for (const TChainWrite& w : written) FreeChainLater(w.FieldNo, w.OldBlock);
}

void TVazBaseTable::UndoChainWrites(void* rec_buffer, const std::vector<TChainWrite>& written) {
  TLastErrorKeeper keeper(*FServices);
  for (auto it = written.rbegin(); it != written.rend(); ++it) {
    FreeChain(it->FieldNo, it->NewBlock);
    SetBlockIdx(rec_buffer, it->FieldNo, it->OldBlock);
  }
}

void TVazBaseTable::RevertIndexEntries(const void* rec_buffer, int32_t rec_no, TVazIndexNo first, TVazIndexNo last,
                                      bool added) {
  TLastErrorKeeper keeper(*FServices);
  for (TVazIndexNo i = std::max(first, static_cast<TVazIndexNo>(FirstIndexNo())); i <= last; ++i) {
    TVazIndexFile* index_file = GetIndexFile(i);
    if (index_file == nullptr || !index_file->IsOpen || index_file->Deferred) continue;
    try {
      const int32_t size = BuildEntry(*index_file, rec_buffer, rec_no, 0);
      if (size < 0) continue;
      if (added)
        index_file->Loesche_Index(FEntry[0].get());
      else
        index_file->Add_Index(FEntry[0].get(), static_cast<uint16_t>(size));
    } catch (const EVazEngine&) {
    }
  }
}

// ---- reading and initialising ------------------------------------------------------------

template <typename F>
auto TVazBaseTable::ReadUnderLock(F&& read, uint32_t reads) -> decltype(read()) {
  if (FDataFile == nullptr) return NotOpenError();
  return ReadHeld(
      [&]() -> decltype(read()) {
        try {
          return read();
        } catch (const EVazEngine& e) {
          return FServices->SetLastError(e);
        }
      },
      reads);
}

int16_t TVazBaseTable::ReadRecord(int32_t rec_no, void* rec_buffer) {
  return ReadUnderLock([&] { return FDataFile->ReadRecord(rec_no, rec_buffer); });
}

int32_t TVazBaseTable::ReadRecords(int32_t rec_no, int32_t count, void* rec_buffer) {
  // The lock counts for as many reads as records were asked for: a walk
  // that reads many at a time gives its lock up as often as one that reads
  // them one by one.
  return ReadUnderLock([&] { return FDataFile->ReadRecords(rec_no, count, rec_buffer); },
                       static_cast<uint32_t>(std::max(count, 1)));
}

int32_t TVazBaseTable::ReadRecordsOf(const int32_t* rec_nos, int32_t count, void* rec_buffer) {
  return ReadUnderLock([&] { return FDataFile->ReadRecordsOf(rec_nos, count, rec_buffer); },
                       static_cast<uint32_t>(std::max(count, 1)));
}

int16_t TVazBaseTable::InitRecord(void* rec_buffer, bool preset) {
  std::memset(rec_buffer, 0, static_cast<size_t>(RecordSize()));
  for (int16_t f = 1; f <= ColumnCount(); ++f) {
    const TVazColumnDef* column = GetColumnDef(f);
    if (column->Nullable()) continue;
    if (column->ColumnType() == ctDate)
      SetInt32(rec_buffer, f, kDatePacked0001_01_01, false);
    else if (column->ColumnType() == ctDateTime)
      SetTimeStamp(rec_buffer, f, TVazTimeStamp{kDatePacked0001_01_01, 0}, false);
  }
  if (preset && HasAuto()) return SetAutoNum(rec_buffer);
  return 0;
}


// ---- integrity checks -----------------------------------------------------------------

int16_t TVazBaseTable::CheckUniqueKeys(const void* rec_buffer, int32_t record_no, const void* orig_rec_buffer) {
  for (TVazIndexNo i = static_cast<TVazIndexNo>(FirstIndexNo()); i <= LastIndexNo(); ++i) {
    TVazIndexFile* index_file = GetIndexFile(i);
    if (index_file == nullptr) continue;
    // An index open already needs no second look through its number.
    if (!index_file->IsOpen && !CheckIndexOpen(i, true)) return RecordError(kErrIndexCorrupt, {index_file->Name()});
    // A deferred index checks its keys when it is built.
    if (!index_file->MustBeUnique() || index_file->Deferred) continue;
    // A key kept as it is stored meets only its own record.
    if (orig_rec_buffer != nullptr && KeyStaysAsStored(*index_file->IndexDef(), rec_buffer, orig_rec_buffer))
      continue;
    const int32_t size = BuildEntry(*index_file, rec_buffer, record_no, 0);
    if (size < 0) return RecordedFailure();
    if (orig_rec_buffer == nullptr) FCheckedEntry = {index_file, rec_buffer, record_no, size};
    if (orig_rec_buffer != nullptr && BuildEntry(*index_file, orig_rec_buffer, record_no, 1) >= 0 &&
        IsSameIndexKey(FEntry[0]->Key, FEntry[1]->Key, *index_file->IndexDef()))
      continue;
    // The search starts below every record number of an equal key.
    uint8_t* search = index_file->GetWorkInfo(0);
    std::memcpy(search, FEntry[0].get(), static_cast<size_t>(index_file->IndSize()));
    std::memset(search, 0, 4);
    const int16_t found = index_file->Suche_Index(search);
    if (found < 0) return found;
    // The entry goes right after the key searched (record number 0).
    if (orig_rec_buffer == nullptr) FCheckedEntry.FoundMark = index_file->FoundMark();
    if (found == 0 && IsSameIndexInfo(FEntry[0].get(), search, *index_file->IndexDef()) &&
        EntryRecordNo(search) != record_no)
      return RecordError(kErrNotUnique, {CalcIndexSpecification(*index_file->IndexDef(), true, false, 0, false)});
  }
  return 0;
}

int16_t TVazBaseTable::CheckConstraints(const void* rec_buffer) {
  try {
    for (int32_t i = 0; i < ConstraintCount(); ++i) {
      TVazCondition* condition = GetConstraint(i)->Condition();
      if (condition != nullptr && !condition->Evaluate(FRltnIdx, rec_buffer))
        return RecordError(kErrConstraint, {condition->Source()});
    }
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  }
  return 0;
}

int16_t TVazBaseTable::CheckForeignKeys(const void* rec_buffer) {
  int16_t r = 0;
  if (!OnCheckReferentialIntegrity) return 0;
  for (int32_t i = 0; i < IntegrityRuleCount() && r >= 0; ++i)
    r = OnCheckReferentialIntegrity(this, GetIntegrityRule(i), rec_buffer);
  return r;
}

// ---- index upkeep ----------------------------------------------------------------------

int16_t TVazBaseTable::AddRecordToIndexes(const void* rec_buffer, int32_t rec_no) {
  // The entry the uniqueness test built serves this call only.
  OnExit forget([this] { FCheckedEntry = {}; });
  for (TVazIndexNo i = static_cast<TVazIndexNo>(FirstIndexNo()); i <= LastIndexNo(); ++i) {
    TVazIndexFile* index_file = GetIndexFile(i);
    if (index_file == nullptr || index_file->Deferred || (!index_file->IsOpen && !CheckIndexOpen(i, false))) continue;
    int16_t added = -1;
    try {
      const TCheckedEntry checked = FCheckedEntry;
      const bool built = checked.Index == index_file && checked.Record == rec_buffer && checked.RecNo == rec_no;
      const int32_t size = built ? checked.Size : BuildEntry(*index_file, rec_buffer, rec_no, 0);
      if (size >= 0)
        added = index_file->Add_Index(FEntry[0].get(), static_cast<uint16_t>(size), built ? checked.FoundMark : 0);
    } catch (const EVazEngine&) {
      // A key expression that fails is a failed insert like any other.
    }
    if (added < 0) {
      const int16_t r = RecordError(kErrIndexInsert, {index_file->Name()});
      RevertIndexEntries(rec_buffer, rec_no, 0, static_cast<TVazIndexNo>(i - 1), true);
      return r;
    }
  }
  return 0;
}

int16_t TVazBaseTable::AddRunToIndexes(const uint8_t* records, int32_t first, int32_t& count) {
  const auto size = static_cast<size_t>(RecordSize());
  int16_t error = 0;
  for (TVazIndexNo i = static_cast<TVazIndexNo>(FirstIndexNo()); i <= LastIndexNo() && count > 0; ++i) {
    TVazIndexFile* index_file = GetIndexFile(i);
    if (index_file == nullptr || index_file->Deferred || (!index_file->IsOpen && !CheckIndexOpen(i, false))) continue;
    const auto stride = static_cast<size_t>(index_file->IndSize());
    FRunEntries.resize(stride * static_cast<size_t>(count));
    FRunSizes.resize(static_cast<size_t>(count));
    int32_t built = 0;
    try {
      for (; built < count; ++built) {
        const int32_t entry_size = BuildEntry(*index_file, records + size * static_cast<size_t>(built), first + built, 0);
        if (entry_size < 0) break;
        std::memcpy(FRunEntries.data() + stride * static_cast<size_t>(built), FEntry[0].get(), stride);
        FRunSizes[static_cast<size_t>(built)] = static_cast<uint16_t>(entry_size);
      }
    } catch (const EVazEngine&) {
      // A key expression that fails is a failed insert like any other.
    }
    int32_t added = 0;
    const int16_t r = index_file->Add_Indexes(FRunEntries.data(), FRunSizes.data(), built, stride, added);
    if (r >= 0 && added == count) continue;
    // The records from the first this index did not take on are not
    // appended: the indexes before it give their entries up, those after
    // it take the others only.
    error = RecordError(kErrIndexInsert, {index_file->Name()});
    for (int32_t k = count - 1; k >= added; --k)
      RevertIndexEntries(records + size * static_cast<size_t>(k), first + k, 0, static_cast<TVazIndexNo>(i - 1), true);
    count = added;
  }
  return error;
}

int16_t TVazBaseTable::ReplaceRecordToIndexes(const void* rec_buffer, const void* orig_rec_buffer,
                                              int32_t record_no) {
  bool insert_failed = false;
  bool delete_failed = false;
  FFailedIndexName.clear();
  for (TVazIndexNo i = static_cast<TVazIndexNo>(FirstIndexNo()); i <= LastIndexNo(); ++i) {
    TVazIndexFile* index_file = GetIndexFile(i);
    if (index_file == nullptr || !CheckIndexOpen(i, true)) continue;
    const TVazSortDef& def = *index_file->IndexDef();
    if (KeyStaysAsStored(def, rec_buffer, orig_rec_buffer)) continue;
    const int32_t size = BuildEntry(*index_file, rec_buffer, record_no, 0);
    const int32_t old_size = BuildEntry(*index_file, orig_rec_buffer, record_no, 1);
    if (size < 0 || old_size < 0) {
      insert_failed = true;
    } else {
      if (IsSameIndexKey(FEntry[0]->Key, FEntry[1]->Key, def)) continue;
      int16_t deleted = 0, added = 0;
      index_file->Move_Index(FEntry[1].get(), FEntry[0].get(), static_cast<uint16_t>(size), deleted, added);
      if (deleted < 0) delete_failed = true;
      if (added < 0) insert_failed = true;
    }
    if ((insert_failed || delete_failed) && FFailedIndexName.empty()) FFailedIndexName = index_file->Name();
  }
  if (insert_failed) return -kErrIndexInsert;
  return delete_failed ? -kErrIndexDelete : 0;
}

int16_t TVazBaseTable::RenumberIndexEntries(int32_t from, int32_t to) {
  for (TVazIndexNo i = static_cast<TVazIndexNo>(FirstIndexNo()); i <= LastIndexNo(); ++i) {
    TVazIndexFile* index_file = GetIndexFile(i);
    if (index_file == nullptr || !CheckIndexOpen(i, true)) continue;
    int16_t failed = 0;
    if (BuildEntry(*index_file, FRecBuffer, from, 0) < 0 || index_file->Loesche_Index(FEntry[0].get()) < 0) {
      failed = RecordError(kErrIndexDelete, {index_file->Name()});
    } else {
      const int32_t size = BuildEntry(*index_file, FRecBuffer, to, 0);
      if (size < 0 || index_file->Add_Index(FEntry[0].get(), static_cast<uint16_t>(size)) < 0) {
        failed = RecordError(kErrIndexInsert, {index_file->Name()});
        RevertIndexEntries(FRecBuffer, from, i, i, false);
      }
    }
    if (failed < 0) {
      RevertIndexEntries(FRecBuffer, to, 0, static_cast<TVazIndexNo>(i - 1), true);
      RevertIndexEntries(FRecBuffer, from, 0, static_cast<TVazIndexNo>(i - 1), false);
      return failed;
    }
  }
  return 0;
}

// ---- append, replace, delete ------------------------------------------------------------

int32_t TVazBaseTable::AppendRecord(void* rec_buffer, const TVazBlobDataList* blobs) {
  if (FDataFile == nullptr) return NotOpenError();
  if (ReadOnly()) return RecordError(kErrNoWritePermission, {FullName()});
  // An entry left from an append before is not this record's, even in the
  // same buffer: only this append's own uniqueness test leaves one.
  FCheckedEntry = {};
  TLockScope locks(*this);
  if (locks.Upgrade() < 0) return RecordedFailure();
  TChainWriteList writes(*this);
  std::vector<TChainWrite>& written = writes.Items;
  bool indexed = false;
  int32_t rec_no = 0;
  int64_t logged_at = -1;
  bool made = false;
  const TLoggedChange logged(*this, logged_at, made);
  // Takes back what a failed append wrote before the data file refused it.
  auto undo = [&] {
    if (indexed) RevertIndexEntries(rec_buffer, rec_no, 0, static_cast<TVazIndexNo>(LastIndexNo()), true);
    RestartFullTextScans();
    UndoChainWrites(rec_buffer, written);
  };
  try {
    if (!FDataFile->CanAppend()) return RecordError(kErrCapacity, {FullName()});
    rec_no = NewRecordNo(rec_buffer);
    if (!FRollingBack) {
      int16_t r = CheckUniqueKeys(rec_buffer, rec_no);
      if (r >= 0) r = CheckConstraints(rec_buffer);
      if (r >= 0) r = CheckForeignKeys(rec_buffer);
      if (r < 0) return r;
    }
    if (locks.Write() < 0) return RecordedFailure();
    logged_at = LogModification(kLogInsert, rec_no, nullptr, nullptr);
    if (logged_at < -1) return static_cast<int16_t>(logged_at);
    if (WriteNewChains(rec_buffer, blobs, written) < 0) {
      undo();
      return RecordedFailure();
    }
    // New chains changed the record the entry was built of.
    if (!written.empty()) FCheckedEntry = {};
    if (AddRecordToIndexes(rec_buffer, rec_no) < 0) {
      undo();
      return RecordedFailure();
    }
    indexed = true;
    InsertIntoFullTextIndexes(rec_buffer, blobs, rec_no);
    ApplyFullTextScans();
    const int32_t inserted = FDataFile->InsertRecord(rec_buffer);
    if (inserted < 0) {
      const int16_t r = DataFileFailure(inserted);
      undo();
      return r;
    }
    ReleaseOldChains(written);
    made = true;
    if (const int16_t f = WriteChange(logged_at); f < 0) return f;
    NotifyRelationChanged();
    return locks.Finish(inserted);
  } catch (const EVazEngine& e) {
    const int16_t r = FServices->SetLastError(e);
    undo();
    return r;
  }
}

int32_t TVazBaseTable::AppendRecords(uint8_t* records, int32_t count) {
  if (count < 1) return 0;
  if (FDataFile == nullptr) return NotOpenError();
  const auto size = static_cast<size_t>(RecordSize());
  // A change the transaction logs, full-text words and a file that numbers
  // its records by id take the records one by one.
  const bool one_by_one = FRollingBack || (!Temporary && FServices->IsolationLevel() != tilNone) ||
                          HasFullTextIndexes() || FDataFile->CanDelete();
  if (one_by_one) {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t appended = AppendRecord(records + size * static_cast<size_t>(i), nullptr);
      if (appended < 0) return appended;
    }
    return count;
  }
  if (ReadOnly()) return RecordError(kErrNoWritePermission, {FullName()});
  TLockScope locks(*this);
  if (locks.Upgrade() < 0 || locks.Write() < 0) return RecordedFailure();
  // Every record is checked and indexed as AppendRecord does it; the data
  // file then takes those that passed at once, and counts them once. A
  // record that fails ends the run: those before it stay appended.
  const int32_t first = RecordCount() + 1;
  // Without a unique index no record's checks look at the entries of those
  // before it: the records are checked first, and then each index takes
  // the entries of them all in one run.
  bool together = true;
  for (TVazIndexNo i = static_cast<TVazIndexNo>(FirstIndexNo()); i <= LastIndexNo() && together; ++i)
    if (const TVazIndexFile* index_file = GetIndexFile(i); index_file != nullptr && index_file->MustBeUnique())
      together = false;
  int32_t indexed = 0;
  int16_t failed = 0;
  try {
    for (; indexed < count && failed >= 0; ++indexed) {
      const uint8_t* record = records + size * static_cast<size_t>(indexed);
      const int32_t rec_no = first + indexed;
      // Without a unique index the test only opens the indexes: once.
      failed = !together || indexed == 0 ? CheckUniqueKeys(record, rec_no) : 0;
      if (failed >= 0) failed = CheckConstraints(record);
      if (failed >= 0) failed = CheckForeignKeys(record);
      if (failed >= 0 && !together && AddRecordToIndexes(record, rec_no) < 0) failed = RecordedFailure();
      if (failed < 0) break;
    }
  } catch (const EVazEngine& e) {
    failed = FServices->SetLastError(e);
  }
  if (together) {
    const int16_t refused = AddRunToIndexes(records, first, indexed);
    if (refused < 0) failed = refused;
  }
  // Takes back the entries of the records from `from` on.
  const auto unindex = [&](int32_t from) {
    for (int32_t i = indexed - 1; i >= from; --i)
      RevertIndexEntries(records + size * static_cast<size_t>(i), first + i, 0,
                         static_cast<TVazIndexNo>(LastIndexNo()), true);
  };
  int32_t stored = FDataFile->InsertRecords(records, indexed);
  if (stored == 0) {
    for (; stored < indexed; ++stored)
      if (const int32_t inserted = FDataFile->InsertRecord(records + size * static_cast<size_t>(stored));
          inserted < 0) {
        const int16_t r = DataFileFailure(inserted);
        unindex(stored);
        if (stored > 0) NotifyRelationChanged();
        return r;
      }
  } else if (stored < 0) {
    const int16_t r = DataFileFailure(stored);
    unindex(0);
    return r;
  }
  if (const int16_t f = WriteChange(-1); f < 0) return f;
  if (stored > 0) NotifyRelationChanged();
  return failed < 0 ? failed : stored;
}

int16_t TVazBaseTable::ReplaceRecord(void* rec_buffer, const void* orig_rec_buffer, const TVazBlobDataList* blobs,
                                     int32_t rec_no) {
  TLastReplace& last = t_last_replace;
  last = {this, {}};
  if (FDataFile == nullptr) return NotOpenError();
  if ((FRights & kRightModify) == 0) return RecordError(kErrNoWritePermission, {FullName()});
  const uint64_t began = RecordsStamp();
  TLockScope locks(*this);
  if (locks.Upgrade() < 0) return RecordedFailure();
  TChainWriteList writes(*this);
  std::vector<TChainWrite>& written = writes.Items;
  bool stored = false;
  int64_t logged_at = -1;
  const TLoggedChange logged(*this, logged_at, stored);
  try {
    // A heap slot beyond the last record would be written outside the table.
    if (!RecordExists(rec_no)) return RecordError(kErrRecordNotFound, {StdName()});
    if (!FRollingBack) {
      int16_t r = CheckUniqueKeys(rec_buffer, rec_no, orig_rec_buffer);
      if (r >= 0) r = CheckConstraints(rec_buffer);
      if (r >= 0) r = CheckForeignKeys(rec_buffer);
      if (r >= 0 && OnExecuteUpdateIntegrityRules)
        r = OnExecuteUpdateIntegrityRules(this, rec_buffer, orig_rec_buffer, true);
      if (r < 0) return r;
    }
    const bool in_transaction = FServices->IsolationLevel() != tilNone;
    TVazBlobDataList old_blobs;
    if (in_transaction || HasFullTextIndexes())
      CollectBlobData(orig_rec_buffer, !in_transaction, old_blobs, blobs, true);
    if (locks.Write() < 0) return RecordedFailure();
    logged_at = LogModification(kLogUpdate, rec_no, &old_blobs, orig_rec_buffer);
    if (logged_at < -1) return static_cast<int16_t>(logged_at);
    UpdateFullTextIndexes(orig_rec_buffer, rec_buffer, rec_no, blobs, old_blobs);
    if (WriteNewChains(rec_buffer, blobs, written) < 0) {
      RestartFullTextScans();
      UndoChainWrites(rec_buffer, written);
      return RecordedFailure();
    }
    // The new chains reach the files before the record that names them;
    // the old chains are freed after it. Chains that cannot be written
    // are given back, as when they could not be made.
    if (const int16_t f = FlushChainsFirst(logged_at); f < 0) {
      RestartFullTextScans();
      UndoChainWrites(rec_buffer, written);
      return f;
    }
    const int16_t w = FDataFile->WriteRecord(rec_no, rec_buffer);
    if (w < 0) {
      const int16_t r = DataFileFailure(w);
      RestartFullTextScans();
      UndoChainWrites(rec_buffer, written);
      return r;
    }
    stored = true;
    locks.TellChange(last.Stamps, began, rec_no);
    ReleaseOldChains(written);
    const int16_t indexed = ReplaceRecordToIndexes(rec_buffer, orig_rec_buffer, rec_no);
    ApplyFullTextScans();
    if (const int16_t f = WriteChange(logged_at); f < 0) return f;
    NotifyRecordChanged(rec_no);
    if (indexed < 0) return RecordError(static_cast<int16_t>(-indexed), {FFailedIndexName});
    if (!FRollingBack && OnExecuteUpdateIntegrityRules) {
      const int16_t r = OnExecuteUpdateIntegrityRules(this, rec_buffer, orig_rec_buffer, false);
      if (r < 0) return r;
    }
    return static_cast<int16_t>(locks.Finish(0));
  } catch (const EVazEngine& e) {
    const int16_t r = FServices->SetLastError(e);
    RestartFullTextScans();
    if (!stored) UndoChainWrites(rec_buffer, written);
    return r;
  }
}

int16_t TVazBaseTable::DeleteRecord(void* rec_buffer, int32_t rec_no) {
  if (FDataFile == nullptr) return NotOpenError();
  if (ReadOnly()) return RecordError(kErrNoWritePermission, {FullName()});
  TLockScope locks(*this);
  if (locks.Upgrade() < 0) return RecordedFailure();
  int64_t logged_at = -1;
  bool deleted = false;
  const TLoggedChange logged(*this, logged_at, deleted);
  try {
    if (!RecordExists(rec_no)) return RecordError(kErrRecordNotFound, {StdName()});
    int16_t r = CheckEdit(rec_no, nullptr);
    if (r < 0) return r;
    // The record's lock, given up in the lock file: a write that fails
    // there fails the delete before anything is deleted.
    if (const int16_t ended = EndEdit(rec_no); ended < 0) return ended;
    const bool in_transaction = FServices->IsolationLevel() != tilNone;
    TVazBlobDataList old_blobs;
    if (!FRollingBack) {
      if (OnExecuteDeleteIntegrityRules) {
        r = OnExecuteDeleteIntegrityRules(this, nullptr, rec_buffer, true);
        if (r < 0) return r;
      }
      if (in_transaction || HasFullTextIndexes())
        CollectBlobData(rec_buffer, !in_transaction, old_blobs, nullptr, false);
    }
    if (locks.Write() < 0) return RecordedFailure();
    const int32_t last = RecordCount();
    const bool heap = !FDataFile->CanDelete();
    // A heap delete short of the last record moves that one into the gap;
    // the log holds it whole, so that a process killed between the pages of
    // the move loses neither record.
    std::vector<uint8_t> moved_record;
    TVazBlobDataList moved_blobs;
    if (heap && rec_no < last && in_transaction && !FRollingBack && !Temporary) {
      moved_record.resize(static_cast<size_t>(RecordSize()));
      r = FDataFile->ReadRecord(last, moved_record.data());
      if (r < 0) return DataFileFailure(r);
      CollectBlobData(moved_record.data(), false, moved_blobs, nullptr, false);
    }
    logged_at = LogModification(kLogDelete, rec_no, &old_blobs, rec_buffer, moved_record.empty() ? 0 : last,
                                moved_record.data(), &moved_blobs);
    if (logged_at < -1) return static_cast<int16_t>(logged_at);

    for (TVazIndexNo i = static_cast<TVazIndexNo>(FirstIndexNo()); i <= LastIndexNo(); ++i) {
      TVazIndexFile* index_file = GetIndexFile(i);
      if (index_file == nullptr || !CheckIndexOpen(i, false)) continue;
      if (BuildEntry(*index_file, rec_buffer, rec_no, 0) < 0 || index_file->Loesche_Index(FEntry[0].get()) < 0) {
        // The record stays, so must its entries in the indexes before.
        const int16_t failed = RecordError(kErrIndexDelete, {index_file->Name()});
        RevertIndexEntries(rec_buffer, rec_no, 0, static_cast<TVazIndexNo>(i - 1), false);
        return failed;
      }
    }

    bool moved_in = false;
    if (!heap) {
      if (HasFullTextIndexes()) RemoveFromFullTextIndexes(rec_buffer, old_blobs, rec_no);
    } else if (rec_no < last) {
      // Records stay dense: the last one moves into the gap.
      r = FDataFile->ReadRecord(last, FRecBuffer);
      if (r < 0) return DataFileFailure(r);
      if (RenumberIndexEntries(last, rec_no) < 0) {
        // The deleted record stays, so must its entries.
        const int16_t failed = RecordedFailure();
        RevertIndexEntries(rec_buffer, rec_no, 0, static_cast<TVazIndexNo>(LastIndexNo()), false);
        return failed;
      }
      TVazBlobDataList moved_blobs;
      CollectBlobData(FRecBuffer, true, moved_blobs, nullptr, false);
      UpdateFullTextIndexes(rec_buffer, FRecBuffer, rec_no, &moved_blobs, old_blobs);
      RemoveFromFullTextIndexes(FRecBuffer, moved_blobs, last);
      r = FDataFile->WriteRecord(rec_no, FRecBuffer);
      moved_in = true;
    } else if (HasFullTextIndexes()) {
      RemoveFromFullTextIndexes(rec_buffer, old_blobs, rec_no);
    }

    if (r >= 0) r = FDataFile->DeleteRecord(rec_no);
    if (r < 0) {
      // The table stays as it was: the deleted record in its place, the
      // moved one back under its number, the entries of both.
      const int16_t failed = DataFileFailure(r);
      RestartFullTextScans();
      if (moved_in) {
        TLastErrorKeeper keeper(*FServices);
        FDataFile->WriteRecord(rec_no, rec_buffer);
        RenumberIndexEntries(rec_no, last);
      }
      RevertIndexEntries(rec_buffer, rec_no, 0, static_cast<TVazIndexNo>(LastIndexNo()), false);
      return failed;
    }
    // Only once neither the record nor an index on disk names them may the
    // deleted record's chains go.
    for (int16_t f = 1; f <= ColumnCount(); ++f) {
      if (!IsChainType(GetDataType(f))) continue;
      int32_t block = 0;
      GetBlockIdx(rec_buffer, f, block);
      FreeChainLater(f, block);
      SetBlockIdx(rec_buffer, f, 0);
    }
    if (HasFullTextIndexes()) ApplyFullTextScans();
    deleted = true;
    if (const int16_t f = WriteChange(logged_at); f < 0) return f;
    // A cascade that fails is the delete's failure, as for an update; the
    // record is gone all the same.
    int16_t rules = 0;
    if (!FRollingBack && OnExecuteDeleteIntegrityRules)
      rules = OnExecuteDeleteIntegrityRules(this, nullptr, rec_buffer, false);

    const int32_t new_count = RecordCount();
    // Only the heap file moves a record; a B+ file deletes in place.
    const int32_t moved = heap && rec_no <= new_count ? new_count + 1 : 0;
    NotifyRecordDeleted(rec_no, moved);
    if (heap && FLockFile != nullptr && FLockFile->IsLoggedIn()) {
      if (rec_no <= new_count && SwitchEdit(new_count + 1, rec_no) < 0 && rules >= 0) rules = RecordedFailure();
      FLockFile->AddRecordMove(new_count + 1, rec_no);
    }
    return static_cast<int16_t>(locks.Finish(rules < 0 ? rules : 0));
  } catch (const EVazEngine& e) {
    RestartFullTextScans();
    return FServices->SetLastError(e);
  }
}

// ---- memo and blob contents ----------------------------------------------------------------

int16_t TVazBaseTable::WriteBlobFields(void* rec_buffer, const TVazBlobDataList* blobs) {
  TChainWriteList writes(*this);
  std::vector<TChainWrite>& written = writes.Items;
  const int16_t r = WriteNewChains(rec_buffer, blobs, written);
  ReleaseOldChains(written);
  return r;
}

void TVazBaseTable::CollectBlobData(const void* rec_buffer, bool only_full_text, TVazBlobDataList& list,
                                    const TVazBlobDataList* blobs, bool only_listed) {
  list.assign(static_cast<size_t>(ColumnCount()), TVazBlobData{});
  for (int16_t f = 1; f <= ColumnCount(); ++f) {
    const int16_t type = GetDataType(f);
    if (!IsChainType(type)) continue;
    if (only_listed) {
      bool listed = false;
      if (blobs != nullptr)
        for (const TVazBlobData& blob : *blobs) listed = listed || blob.FieldNo == f;
      if (!listed) continue;
    }
    if (only_full_text && !IsFullTextColumn(f)) continue;
    TVazBlobData& entry = list[static_cast<size_t>(f - 1)];
    entry.FieldNo = f;
    if (type == ctWideMemo)
      TVazRelation::ReadBlobDataWide(rec_buffer, f, entry.WideData);
    else if (type == ctBlob)
      TVazRelation::ReadBlobData(rec_buffer, f, entry.AnsiData);
    else
      TVazRelation::ReadMemoString(rec_buffer, f, entry.AnsiData, -1, false);
  }
}

int16_t TVazBaseTable::WriteMemoString(void* record_ptr, int16_t field_no, std::string_view memo_str) {
  return RewriteChain(record_ptr, field_no, std::string(memo_str));
}

int16_t TVazBaseTable::WriteBlobData(void* record_ptr, int16_t field_no, std::string_view blob_data) {
  return RewriteChain(record_ptr, field_no, std::string(blob_data));
}

int16_t TVazBaseTable::WriteBlobDataWide(void* record_ptr, int16_t field_no, std::u16string_view blob_data) {
  return RewriteChain(record_ptr, field_no, WideToBytes(blob_data));
}

int16_t TVazBaseTable::ReadMemoString(int16_t, int32_t block_idx, int32_t max_len, bool supress_crlf,
                                      std::string& memo_str) {
  memo_str.clear();
  if (FMemo == nullptr) return RecordError(2, {StdName()});
  const int16_t r = FMemo->ReadMemo(block_idx, memo_str, max_len, supress_crlf);
  return r < 0 ? RecordError(static_cast<int16_t>(-r), {StdName()}) : 0;
}

int16_t TVazBaseTable::ReadBlobData(int16_t, int32_t block_idx, std::string& blob_data) {
  blob_data.clear();
  if (FBlob == nullptr) return RecordError(2, {StdName()});
  const int16_t r = FBlob->ReadString(block_idx, blob_data);
  return r < 0 ? RecordError(static_cast<int16_t>(-r), {StdName()}) : 0;
}

int16_t TVazBaseTable::ReadBlobDataWide(int16_t field_no, int32_t block_idx, std::u16string& blob_data) {
  std::string bytes;
  const int16_t r = ReadBlobData(field_no, block_idx, bytes);
  blob_data = r < 0 ? u"Error in Blob" : BytesToWide(bytes);
  return r;
}

int32_t TVazBaseTable::GetMemoLength(int16_t, int32_t block_idx) {
  const int16_t locked = BeginRead(true);
  if (locked < 0) return locked;
  const int32_t r = FMemo != nullptr ? FMemo->CalcMemoLength(block_idx) : RecordError(2, {StdName()});
  EndRead();
  return r;
}

int32_t TVazBaseTable::GetBlobLength(int16_t, int32_t block_idx) {
  const int16_t locked = BeginRead(true);
  if (locked < 0) return locked;
  const int32_t r = FBlob != nullptr ? FBlob->CalcBlobLength(block_idx) : RecordError(2, {StdName()});
  EndRead();
  return r;
}

int16_t TVazBaseTable::GetBlobType(int16_t, int32_t block_idx) {
  const int16_t locked = BeginRead(true);
  if (locked < 0) return locked;
  const int32_t r = FBlob != nullptr ? FBlob->ReadBlobType(block_idx) : RecordError(2, {StdName()});
  EndRead();
  return static_cast<int16_t>(r);
}

// ---- AutoInc values ---------------------------------------------------------------------

int16_t TVazBaseTable::SetAutoNum(void* rec_buffer) {
  if (FDataFile == nullptr) return NotOpenError();
  if (!HasAuto()) return RecordError(kErrNoRecordId, {StdName()});
  if ((FRights & kRightInsert) == 0) return RecordError(kErrNoWritePermission, {StdName()});
  const int16_t locked = BeginWrite(true);
  if (locked < 0) return locked;
  const int32_t id = FDataFile->ObtainNewRecordId();
  if (id >= 0) SetRecordId(rec_buffer, id);
  const int16_t ended = EndWrite();
  return id < 0 ? static_cast<int16_t>(id) : ended;
}

int16_t TVazBaseTable::AdjustRecordId(const void* rec_buffer) {
  if (FDataFile == nullptr) return 0;
  int32_t id = 0;
  if (GetRecordId(rec_buffer, id) < 0) return 0;
  if (BeginWrite(true) < 0) return 0;
  const int32_t next = FDataFile->ReadNextRecordId();
  if (next >= 0 && id >= next && id < INT32_MAX) FDataFile->WriteNextRecordId(id + 1);
  EndWrite();
  return 0;
}

void TVazBaseTable::CancelAutoNum(int32_t record_id) {
  if (FDataFile == nullptr || !HasAuto() || BeginWrite(true) < 0) return;
  // An append reported as failed may be in the files all the same (its
  // write went through when tried again): a record that holds the id keeps
  // it, or the next append would be given it too.
  bool taken = false;
  try {
    if (FInrIndexNo >= 0 && CheckIndexOpen(FInrIndexNo, false)) {
      TVazIndexFile* index_file = GetIndexFile(FInrIndexNo);
      auto* search = reinterpret_cast<TVazLongIndexInfo*>(index_file->GetWorkInfo(0));
      search->DateiVerweis = 0;
      std::memcpy(search->Key, &record_id, sizeof record_id);
      int32_t found_id = 0;
      if (index_file->Suche_Index(search) == 0) std::memcpy(&found_id, search->Key, sizeof found_id);
      taken = found_id == record_id;
    }
  } catch (const Exception&) {
    // An index that cannot be read: the id is not given back.
    taken = true;
  }
  if (!taken) FDataFile->RevokeRecordId(record_id);
  EndWrite();
}

int32_t TVazBaseTable::ReadNextRecordId() {
  if (FDataFile == nullptr) return NotOpenError();
  const int16_t locked = BeginRead(true);
  if (locked < 0) return locked;
  const int32_t next = FDataFile->ReadNextRecordId();
  EndRead();
  return next;
}

int16_t TVazBaseTable::SetNextRecordId(int32_t value) {
  if (FDataFile == nullptr) return NotOpenError();
  const int16_t locked = BeginWrite(true);
  if (locked < 0) return locked;
  const int16_t r = FDataFile->WriteNextRecordId(value);
  const int16_t ended = EndWrite();
  return r < 0 ? r : ended;
}

void TVazBaseTable::RecalcAutoInc() {
  if (FInrIndexNo < 0 || !CheckIndexOpen(FInrIndexNo, false)) return;
  std::unique_ptr<TVazLongIndexInfo> last(new TVazLongIndexInfo);
  if (FindLastIndexInfo(FInrIndexNo, *last) != 0) return;
  int32_t id = 0;
  std::memcpy(&id, last->Key, sizeof id);
  if (id < INT32_MAX) SetNextRecordId(id + 1);
}

// ---- emptying and link texts -------------------------------------------------------------

int32_t TVazBaseTable::ClearDat() {
  if (FDataFile == nullptr) return NotOpenError();
  if (ReadOnly()) return RecordError(kErrNoWritePermission, {FullName()});
  TLockScope locks(*this);
  if (locks.Write() < 0) return RecordedFailure();
  bool emptied = false;
  try {
    // What earlier changes left in the cache goes first, on its own.
    if (const int16_t flushed = Flush(0); flushed < 0) return flushed;
    const int32_t count = RecordCount();
    // Every index is emptied where it stands, in the cache, so that what a
    // full disk keeps from its file the next flush writes (an index made
    // anew would be left half made).
    for (TVazIndexNo i = 0; i < IndexCount(); ++i)
      if (GetIndexFile(i) != nullptr) CheckIndexOpen(i, false);
    // The records go first, and only then what they name: a failure on
    // the way leaves either every record with its memos and blobs, or none
    // and chains nobody names.
    ForgetWriteFailure();
    FDataFile->Clear();
    if (HasAuto() && FDataFile->WriteNextRecordId(1) < 0) {
      FlushOrUndo();
      return RecordError(3, {FullName()});
    }
    int16_t result = 0;
    try {
      FDataFile->ReserveFlushRoom();
      if (FDataFile->Flush() < 0) throw EVazEngine(3, FullName());
    } catch (const Exception&) {
      result = WriteFailure();
      FWriteError = 0;
      // A file whose tail alone could not be cut holds no record any more;
      // nor may one whose header went to the file in part (its count of
      // records may be 0 already).
      if (!FDataFile->PagesWritten() && !FDataFile->HeaderWrittenInPart()) {
        TLastErrorKeeper keeper(*FServices);
        Undo();
        if (FDataFile->IsOpen()) FDataFile->Invalidate();
        return result;
      }
    }
    emptied = true;
    // From here on the emptying is made whole, not taken back: what does
    // not reach the files now is written by the next flush.
    FWriteOwed = true;
    // The chains of records that are gone no longer need releasing.
    FKeptChains.clear();
    ForgetWriteFailure();
    if (const int16_t rebuilt = RegenIndex(nullptr, true); rebuilt < 0 && result >= 0) result = WriteFailure();
    RefreshAllFulltextIndexes();
    if (FMemo != nullptr && FMemo->IsOpen() && FMemo->Empty() < 0 && result >= 0)
      result = RecordError(3, {MemoFileName()});
    if (FBlob != nullptr && FBlob->IsOpen() && FBlob->Empty() < 0 && result >= 0)
      result = RecordError(3, {BlobFileName()});
    const int16_t flushed = Flush(1);
    // Reported here, not by the next write lock.
    FWriteError = 0;
    NotifyRelationEmptied();
    if (result < 0) return result;
    // The end of the write lock writes what is still owed (the record
    // count): its failure is the emptying's own.
    return locks.Finish(flushed < 0 ? flushed : count);
  } catch (const EVazEngine& e) {
    const int16_t r = FServices->SetLastError(e);
    if (emptied) NotifyRelationEmptied();
    return r;
  }
}

int16_t TVazBaseTable::DoGetLinkString(int32_t record_id, std::u16string& str) {
  str.clear();
  const int16_t locked = BeginRead(true);
  if (locked < 0) return locked;
  int16_t r = 0;
  try {
    if (FInrIndexNo >= 0) CheckIndexOpen(FInrIndexNo, false);
    const int32_t rec_no = FindRecordId(record_id);
    if (rec_no <= 0) {
      r = -kErrNoLinkRecord;
    } else {
      r = ReadRecord(rec_no, FRecBuffer);
      TVazIndexFile* id_index = FIdIndexNo >= 0 ? GetIndexFile(FIdIndexNo) : nullptr;
      if (r == 0 && id_index != nullptr && CheckIndexOpen(FIdIndexNo, false))
        IndString(FRecBuffer, *id_index->IndexDef(), str);
    }
  } catch (const EVazEngine& e) {
    r = FServices->SetLastError(e);
  }
  EndRead();
  return r;
}

}  // namespace vaz
