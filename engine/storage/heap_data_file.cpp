// The heap data file: header of levels 5 and 6, slot arithmetic and the
// record operations.
#include "engine/storage/heap_data_file.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/foundation/column_types.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

namespace {

// Stores records of one fixed size in slots that follow the header back to back, so a record
// number alone gives the place in the file. The record count FFileSize decides which slots are
// records: an insert appends behind the last, a delete drops the last. Open or NewFile must come
// first, as they set the start of the slots and the record size that the other operations compute
// with. The count lives in memory and in the header, and a deferral can hold the header's copy
// back until it ends or until Flush or Close write it.
constexpr int32_t kRecordNotFound = 19;

}  // namespace

TVazHeapDataFile::~TVazHeapDataFile() { TVazHeapDataFile::Close(); }

// Levels 1 to 4 place the names relative to the count: 6 + 8 = 14 for levels 1 and 2, 10 + 8 = 18
// for level 3, 10 + 12 = 22 for level 4. Unknown levels give 0.
int32_t TVazHeapDataFile::GetIndexNamesOffset() {
  if (FLevel >= 1 && FLevel <= 3) return GetFileSizeOffset() + 8;
  if (FLevel == 4) return GetFileSizeOffset() + 12;
  return FLevel == 5 || FLevel == 6 ? kHeapIndexNamesOffset : 0;
}

int32_t TVazHeapDataFile::GetIndexNamesSize() {
  switch (FLevel) {
    case 1: return 67;
    case 2:
    case 3: return 677;
    case 4: return 2252;
    case 5:
    case 6: return TVazDataFile::GetIndexNamesSize();
    default: return 0;
  }
}

int32_t TVazHeapDataFile::GetFileSizeOffset() {
  switch (FLevel) {
    case 1:
    case 2: return 6;
    case 3:
    case 4: return 10;
    case 5:
    case 6: return kHeapFileSizeOffset;
    default: return 0;
  }
}

// Up to level 4 the next id fills the last four bytes ahead of the first slot, so FFileOffset must
// already hold its final value.
int32_t TVazHeapDataFile::GetNextRecordIdOffset() {
  if (FLevel >= 1 && FLevel <= 4) return static_cast<int32_t>(FFileOffset - 4);
  return FLevel == 5 || FLevel == 6 ? kHeapNextRecordIdOffset : 0;
}

// ---- opening and creating -----------------------------------------------------------

int16_t TVazHeapDataFile::Open(bool read_only, bool exclusive, TvwCryptor* cryptor, int32_t& capacity,
                               std::u16string& collation_name, TvwObjectList* types, TVazColumnDefs* column_defs,
                               TVazNamedDefs* check_defs, TvwObjectList* key_defs,
                               TvwObjectList* foreign_key_defs) {
  ReadingHeader([&] {
    if (!FStorage->IsOpen()) {
      try {
        FStorage->Open(read_only, exclusive);
      } catch (const EVazPageManager&) {
        throw EVazEngine(37, FStorage->Name());
      }
    }
    MakePageSites();
    FFileOffset = 0;
    uint32_t magic = 0;
    if (ReadBytes(&magic, sizeof magic, false, 0) < 0) throw EVazEngine(2, FStorage->Name());
    if (magic != kHeapFileMagic) throw EVazEngine(124, FormatArgs{});
    int16_t level = 0;
    if (ReadBytes(&level, sizeof level, false, 4) < 0) throw EVazEngine(2, FStorage->Name());
    FLevel = level;
    FFileOffset = 6;
    if (level > 6) throw EVazEngine(134, FormatArgs{});
    if (level >= 5)
      ReadHeader(cryptor, capacity, collation_name, types, column_defs, check_defs, key_defs, foreign_key_defs);
    else
      ReadHeaderOld(cryptor, capacity, collation_name, column_defs, check_defs, key_defs, foreign_key_defs);
  });
  return 0;
}

void TVazHeapDataFile::ReadHeader(TvwCryptor* cryptor, int32_t& capacity, std::u16string& collation_name,
                                  TvwObjectList* types, TVazColumnDefs* column_defs, TVazNamedDefs* check_defs,
                                  TvwObjectList* key_defs, TvwObjectList* foreign_key_defs) {
  // Offsets 6 to 22 in one read: encryption code, count, 0, next id, 0.
  uint8_t fixed[17] = {};
  if (ReadBytes(fixed, sizeof fixed, false, 6) < 0) throw EVazEngine(2, FStorage->Name());
  const TvwEncryptionMethod method = ToDwEncryptionMethod(fixed[0]);
  // The file dictates the method to a given cryptor. Without a cryptor only a file of method
  // emNone can be opened.
  if (cryptor != nullptr) {
    cryptor->SetEncryptionMethod(method);
    if (!cryptor->Initialize()) throw EVazEngine(38, FStorage->Name());
  } else if (method != emNone) {
    throw EVazEngine(38, FStorage->Name());
  }
  FCryptor = cryptor;
  // The block starts at file offset 6, so index 1 is offset 7, the record count, and index 9 is
  // offset 15, the next record id.
  FFileSize = TvwMemory::ReadInt32(fixed, 1);
  FNextRecordId = TvwMemory::ReadInt32(fixed, 9);
  if (FFileSize < 0) throw EVazEngine(134, FormatArgs{});
  if (int16_t r = LoadIndexNames(); r < 0) throw EVazEngine(9999, FormatArgs{});
  FFileOffset = kHeapIndexNamesOffset + kIndexNamesAreaSize;
  ReadTableHeader(FFileOffset, capacity, collation_name, types, column_defs, check_defs, key_defs, foreign_key_defs);
  // A count beyond what the file holds (a write cut short) would let reads
  // run past its end: only the whole slots count.
  const int64_t slots = (FStorage->Size() - FFileOffset) / FRecordSize;
  // With 950 bytes behind the header and records of 100 bytes, a count of 12 drops to 9. A file
  // that ends inside the header gives a negative number and counts as empty. Only the count in
  // memory changes here.
  if (slots < FFileSize) FFileSize = static_cast<int32_t>(slots < 0 ? 0 : slots);
}

int16_t TVazHeapDataFile::NewFile(int16_t level, TvwCryptor* cryptor, int32_t capacity,
                                  const std::u16string& collation_name, TvwObjectList* types,
                                  TVazColumnDefs* column_defs, TVazNamedDefs* check_defs, TvwObjectList* key_defs,
                                  TvwObjectList* foreign_key_defs) {
  FLevel = level;
  const TvwEncryptionMethod method = cryptor != nullptr ? cryptor->EncryptionMethod() : emNone;
  if (level > 6 || level < 1) return Error(134, {});
  // emClassic1 passes up to level 3 and fails from level 4 on, while emClassic5 passes at no
  // level. The checks down to the column definitions run before CreateStorage, so a refusal comes
  // before there is a file to clean up.
  if (level <= 3 && method != emNone && method != emProtection && method != emClassic1)
    return Error(117, {FStorage->Name(), std::u16string(u"Strong encryption")});
  if (level >= 4 && (method == emClassic1 || method == emClassic5))
    return Error(117, {FStorage->Name(), std::u16string(u"Classic encryption")});
  if (cryptor != nullptr && !cryptor->Initialize()) return Error(186, {});
  if (level < 5) {
    if (int16_t r = CheckOldPassword(cryptor); r < 0) return r;
  }
  FCryptor = cryptor;
  if (column_defs == nullptr || column_defs->Count() == 0) return Error(134, {});
  if (int16_t r = CreateStorage(); r < 0) return r;
  FRecordSize = static_cast<uint16_t>(column_defs->RecordSize());
  FFileSize = 0;
  FNextRecordId = 0;
  // Without a record id column the cast gives null and the next id stays 0.
  if (auto* id = dynamic_cast<TVazRecordIdColumnDef*>(column_defs->FindFirst(ctRecordId))) {
    FNextRecordId = id->StartValue;
    FRecordIdPosition = id->Position;
  }
  int16_t r = 0;
  try {
    if (level < 5) {
      WriteHeaderOld(capacity, collation_name, column_defs, check_defs, key_defs, foreign_key_defs);
    } else {
      r = WriteHeader(capacity, collation_name, types, column_defs, check_defs, key_defs, foreign_key_defs);
      if (r < 0 && r != -9999) r = Error(3, {FStorage->Name()});
    }
  } catch (const EVazEngine& e) {
    r = FServices->SetLastError(e);
  }
  if (r < 0) {
    // Nothing of a half-written file stays behind.
    DropPageSites();
    FStorage->Undo();
    FStorage->Close();
    FStorage->FileSystem()->DeleteFile(FStorage->Name());
    FIndexNames.clear();
    FBerList.clear();
  }
  return r;
}

int16_t TVazHeapDataFile::WriteHeader(int32_t capacity, const std::u16string& collation_name, TvwObjectList* types,
                                      TVazColumnDefs* column_defs, TVazNamedDefs* check_defs,
                                      TvwObjectList* key_defs, TvwObjectList* foreign_key_defs) {
  uint8_t fixed[kHeapIndexNamesOffset] = {};
  TvwMemory::WriteInt32(fixed, 0, static_cast<int32_t>(kHeapFileMagic));
  TvwMemory::WriteInt16(fixed, 4, FLevel);
  const TvwEncryptionMethod method = FCryptor != nullptr ? FCryptor->EncryptionMethod() : emNone;
  fixed[6] = static_cast<uint8_t>(ToVazEncryptionMethod(static_cast<uint8_t>(method)));
  TvwMemory::WriteInt32(fixed, kHeapFileSizeOffset, FFileSize);
  TvwMemory::WriteInt32(fixed, kHeapNextRecordIdOffset, FNextRecordId);
  if (int16_t r = WriteBytes(fixed, sizeof fixed, false, 0); r < 0) return r;
  if (int16_t r = SaveIndexNames(); r < 0) return r;
  FFileOffset = kHeapIndexNamesOffset + kIndexNamesAreaSize;
  return WriteTableHeader(FFileOffset, capacity, collation_name, types, column_defs, check_defs, key_defs,
                          foreign_key_defs);
}

int16_t TVazHeapDataFile::Close() {
  FBerList.clear();
  FCountDeferred = false;
  if (FCountPending && IsOpen()) WriteRecordCount();
  FCountPending = false;
  return TVazDataFile::Close();
}

int16_t TVazHeapDataFile::Flush() {
  if (FStorage != nullptr && FStorage->IsOpen()) FStorage->SetHeadBytes(FFileOffset);
  // The count goes out before the pages are flushed, so that the slots and the number that makes
  // them records go into the same flush.
  if (FCountPending && WriteRecordCount() < 0) return Error(3, {FStorage->Name()});
  if (!FTogether) return TVazDataFile::Flush();
  try {
    FStorage->Flush(true);
  } catch (const EVazPageManager&) {
    return Error(3, {FStorage->Name()});
  }
  // Cleared only after success: a failed flush leaves it set, and the next attempt takes the same
  // way.
  FTogether = false;
  return 0;
}

void TVazHeapDataFile::ReserveFlushRoom() {
  if (FStorage == nullptr || !FStorage->IsOpen()) return;
  FStorage->SetHeadBytes(FFileOffset);
  FStorage->ReserveFlushRoom(FTogether);
}

bool TVazHeapDataFile::ReplayInterruptedFlush() {
  if (FStorage == nullptr || !FStorage->IsOpen() || !FStorage->ReplayJournal()) return false;
  const int32_t count = ReadRecordCount();
  if (count >= 0) FFileSize = count;
  return true;
}

void TVazHeapDataFile::Undo() {
  // The header goes back to what the file holds, and so does the count the
  // next store writes: none is kept back.
  FCountPending = false;
  FTogether = false;
  TVazDataFile::Undo();
}

// Ending a deferral writes the count once for all inserts made under it; with no count pending,
// nothing is written.
void TVazHeapDataFile::DeferRecordCount(bool defer) {
  FCountDeferred = defer;
  if (!defer && FCountPending) WriteRecordCount();
}

// ---- the record count ----------------------------------------------------------------

int16_t TVazHeapDataFile::WriteRecordCount() {
  int32_t count = FFileSize;
  const int16_t r = WriteBytes(&count, sizeof count, false, GetFileSizeOffset());
  if (r >= 0) FCountPending = false;
  return r;
}

int32_t TVazHeapDataFile::ReadRecordCount() {
  int32_t count = 0;
  int16_t r = ReadBytes(&count, sizeof count, false, GetFileSizeOffset());
  return r < 0 ? r : count;
}

int16_t TVazHeapDataFile::StoreRecordCount() {
  if (int16_t r = WriteRecordCount(); r < 0) return r;
  return FitStorage();
}

// Sizes the storage to just the pages that header and records need, whether that is more or fewer
// than before. With an offset of 5000, 10 records of 100 bytes and pages of 4096, the end is 6000
// and 5999 / 4096 + 1 = 2 pages. Taking one off first keeps an end of exactly 8192 at 2 pages
// instead of 3.
int16_t TVazHeapDataFile::FitStorage() {
  try {
    const int64_t end = FFileSize > 0 ? FFileOffset + int64_t{FFileSize} * FRecordSize : FFileOffset;
    FStorage->SetPageCount(static_cast<int32_t>((end - 1) / FStorage->PageSize() + 1));
  } catch (const std::exception&) {
    return -3;
  }
  return 0;
}

void TVazHeapDataFile::Clear() {
  FFileSize = 0;
  StoreRecordCount();
}

void TVazHeapDataFile::Invalidate() {
  // A count kept back goes with the pages this file changed, whatever the
  // look for others' changes keeps of them.
  if (FCountPending) WriteRecordCount();
  FStorage->Invalidate();
  int32_t count = ReadRecordCount();
  if (count >= 0) FFileSize = count;
}

// ---- navigation ----------------------------------------------------------------------

int32_t TVazHeapDataFile::GetFirstRecordNo() { return FFileSize > 0 ? 1 : -kRecordNotFound; }

// With 5 records, 4 gives 5 and 5 gives -19. The end is only returned as a negative code and not
// passed through Error, unlike a read outside the range.
int32_t TVazHeapDataFile::GetNextRecordNo(int32_t rec_no) {
  return rec_no < FFileSize ? rec_no + 1 : -kRecordNotFound;
}

int32_t TVazHeapDataFile::GetPrevRecordNo(int32_t rec_no) { return rec_no >= 2 ? rec_no - 1 : -kRecordNotFound; }

int32_t TVazHeapDataFile::GetLastRecordNo() { return FFileSize > 0 ? FFileSize : -kRecordNotFound; }

// ---- records -------------------------------------------------------------------------

int16_t TVazHeapDataFile::ReadRecord(int32_t rec_no, void* buffer) {
  if (rec_no < 1 || rec_no > FFileSize) return Error(kRecordNotFound, {});
  return ReadBytes(buffer, FRecordSize, true, SlotOffset(rec_no));
}

int32_t TVazHeapDataFile::ReadRecords(int32_t rec_no, int32_t count, void* buffer) {
  if (rec_no < 1 || rec_no > FFileSize) return Error(kRecordNotFound, {});
  // Cut to what is left: 5 records asked for from record 8 of 10 give 3, which is also the number
  // the caller gets back.
  count = std::min(count, FFileSize - rec_no + 1);
  if (count < 1) return 0;
  // Read without decryption as one block, because each record was encrypted by itself and has to
  // be decrypted by itself below.
  const int16_t r = ReadBytes(buffer, count * FRecordSize, false, SlotOffset(rec_no));
  if (r < 0) return r;
  if (TVazEncryption* encryption = Encryption(); encryption != nullptr && FRecordSize > 0)
    for (int32_t i = 0; i < count; ++i)
      encryption->DecryptBlock(static_cast<uint8_t*>(buffer) + static_cast<size_t>(i) * FRecordSize, FRecordSize);
  return count;
}

// Only the lower end is checked: InsertRecord writes to the slot behind the last record before it
// raises the count.
int16_t TVazHeapDataFile::WriteRecord(int32_t rec_no, const void* buffer) {
  if (rec_no < 1) return -3;
  // WriteBytes encrypts in place and decrypts again, so the caller's bytes
  // come back unchanged.
  return WriteBytes(const_cast<void*>(buffer), FRecordSize, true, SlotOffset(rec_no));
}

int32_t TVazHeapDataFile::InsertRecord(const void* rec_buffer) {
  if (!CanAppend()) return Error(3, {FStorage->Name()});
  // The slot is filled before the count takes it in, so a failed write adds no record.
  if (int16_t r = WriteRecord(FFileSize + 1, rec_buffer); r < 0) return r;
  ++FFileSize;
  // Under a deferral the count reaches the header once, when it ends.
  if (int16_t r = FCountDeferred ? FitStorage() : StoreRecordCount(); r < 0) {
    // The count stays what the file says: the slot written is not a record.
    --FFileSize;
    // StoreRecordCount may have written the raised count before the sizing failed, so the old one
    // is written back.
    WriteRecordCount();
    return r;
  }
  if (FCountDeferred) FCountPending = true;
  return FFileSize;
}

// A result of 0 means that nothing was written, because the records cannot go out as one block.
// Success gives the number of records added, not a record number as InsertRecord does.
int32_t TVazHeapDataFile::InsertRecords(const void* records, int32_t count) {
  // Each record is encrypted on its own.
  if (const TVazEncryption* encryption = Encryption(); count < 1 || (encryption != nullptr && encryption->Transforms()))
    return 0;
  const int64_t bytes = int64_t{count} * FRecordSize;
  // 3,000,000 records of 1,000 bytes make 3,000,000,000 bytes, more than the 32-bit length of one
  // write can hold.
  if (bytes > INT32_MAX) return 0;
  if (count > INT32_MAX - FFileSize) return Error(3, {FStorage->Name()});
  if (int16_t r = WriteBytes(const_cast<void*>(records), static_cast<int32_t>(bytes), false, SlotOffset(FFileSize + 1));
      r < 0)
    return r;
  FFileSize += count;
  if (int16_t r = StoreRecordCount(); r < 0) {
    FFileSize -= count;
    WriteRecordCount();
    return r;
  }
  return count;
}

// The record number is not used: what goes is the last slot, so 10 records become 1 to 9 whatever
// is passed. The contents of the slots that remain are not touched here.
int16_t TVazHeapDataFile::DeleteRecord(int32_t /*rec_no*/) {
  if (FFileSize <= 0) return Error(kRecordNotFound, {});
  // Steers the next Flush to the storage's own flush instead of the inherited one.
  FTogether = true;
  --FFileSize;
  if (int16_t r = StoreRecordCount(); r < 0) {
    ++FFileSize;
    WriteRecordCount();
    return r;
  }
  return 0;
}

// ---- index names ---------------------------------------------------------------------

int16_t TVazHeapDataFile::ReadIndexNames() { return FLevel < 5 ? ReadIndexNamesOld() : LoadIndexNames(); }

int16_t TVazHeapDataFile::WriteIndexNames() { return FLevel < 5 ? WriteIndexNamesOld() : SaveIndexNames(); }

// Numbers count from 1, and those behind the gap move down: once 2 is gone, 3 becomes 2. Only the
// list in memory changes here; a number outside the list is ignored.
void TVazHeapDataFile::DeleteIndexName(TVazIndexNo index_no) {
  const int32_t i = index_no - 1;
  if (i >= 0 && i < static_cast<int32_t>(FIndexNames.size())) FIndexNames.erase(FIndexNames.begin() + i);
}

}  // namespace vaz
