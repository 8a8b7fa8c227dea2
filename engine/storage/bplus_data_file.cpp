// The B+ data file: its header, the tree of records keyed by record id and
// the record operations.
#include "engine/storage/bplus_data_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/foundation/column_types.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

namespace {

constexpr int16_t kRecordNotFound = 19;
constexpr int16_t kNotUnique = 30;
constexpr int16_t kNotSupportedAtLevel = 117;
constexpr int16_t kCorruptHeader = 134;

int32_t IdOf(const void* record) {
  int32_t id = 0;
  std::memcpy(&id, record, sizeof id);
  return id;
}

// Records sort by the signed record id in their first four bytes; a bare
// four-byte id serves as a search key.
bool RecordIdLess(const void* x, const void* y, const void* /*param*/, TVglOptions& /*options*/, bool& equal) {
  const int32_t a = IdOf(x);
  const int32_t b = IdOf(y);
  equal = a == b;
  return a < b;
}

}  // namespace

TVazBPlusDataFile::TVazBPlusDataFile(TVazServices* services, std::unique_ptr<TVazClientStorage> storage)
    : TVazDataFile(services, std::move(storage)),
      FTree(std::make_unique<TVazBPlusTree>(FStorage.get(), kBPlusTreeVersion, kBPlusTreeOffset, RecordIdLess)) {}

TVazBPlusDataFile::~TVazBPlusDataFile() {
  try {
    TVazBPlusDataFile::Close();
  } catch (const Exception&) {
    // Closing releases what it can; nothing more to do while freeing.
  }
}

int32_t TVazBPlusDataFile::MaxRecordSize() { return TVazBPlusTree::MaxEntrySize(kBPlusMaxPageSize); }

int32_t TVazBPlusDataFile::PageSizeFor(int32_t record_size) {
  for (int32_t page_size = kDataFilePageSize; page_size <= kBPlusMaxPageSize; page_size *= 2) {
    if (record_size <= TVazBPlusTree::MaxEntrySize(page_size)) return page_size;
  }
  return 0;
}

void TVazBPlusDataFile::UsePageSize(int32_t page_size) {
  if (FStorage->PageSize() == page_size && FPage) return;
  DropPageSites();
  FStorage->SetPageSize(page_size);
  MakePageSites();
}

int64_t TVazBPlusDataFile::StorageSize() {
  if (!FTree->IsOpen()) return 0;
  return int64_t{FTree->GetPageSize()} * FTree->PageCount() + 1;
}

template <typename F>
int32_t TVazBPlusDataFile::Guard(int16_t code, F&& step) {
  try {
    return step();
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  } catch (const std::exception&) {
    return Error(code, {FStorage->Name()});
  }
}

// ---- opening and creating -----------------------------------------------------------

int16_t TVazBPlusDataFile::Open(bool read_only, bool exclusive, TvwCryptor* cryptor, int32_t& capacity,
                                std::u16string& collation_name, TvwObjectList* types, TVazColumnDefs* column_defs,
                                TVazNamedDefs* check_defs, TvwObjectList* key_defs,
                                TvwObjectList* foreign_key_defs) {
  ReadingHeader([&] {
    // The fixed header is read in pages of the smallest size; the tree's
    // own page size, read there, follows.
    FStorage->SetPageSize(kDataFilePageSize);
    if (!FStorage->IsOpen()) {
      try {
        FStorage->Open(read_only, exclusive);
      } catch (const EVazPageManager&) {
        throw EVazEngine(37, FStorage->Name());
      }
    }
    MakePageSites();
    ReadHeader(cryptor);
    if (LoadIndexNames() < 0) throw EVazEngine(9999, FormatArgs{});
    int64_t offset = GetIndexNamesOffset() + GetIndexNamesSize();
    ReadTableHeader(offset, capacity, collation_name, types, column_defs, check_defs, key_defs, foreign_key_defs);
    // Record numbers are the ids in the records' first four bytes.
    const TVazColumnDef* first =
        column_defs != nullptr && column_defs->Count() > 0 ? (*column_defs)[0] : nullptr;
    if (first == nullptr || first->ColumnType() != ctRecordId || first->Position != 0)
      throw EVazEngine(kCorruptHeader, FormatArgs{});
    FRecordIdName = first->Name;
    SetHeaderEnd(offset);
    try {
      FTree->Open(nullptr);
    } catch (const EVazEngine&) {
      throw;
    } catch (const Exception&) {
      throw EVazEngine(kCorruptHeader, FormatArgs{});
    }
    // Tree pages inside the header would overwrite it.
    if (FTree->PageCount() < FTree->ReservedPages() || FTree->GetPageSize() != FStorage->PageSize())
      throw EVazEngine(kCorruptHeader, FormatArgs{});
    FTempItemPtr.assign(FRecordSize, 0);
  });
  return 0;
}

void TVazBPlusDataFile::ReadHeader(TvwCryptor* cryptor) {
  uint8_t fixed[kBPlusTreePageSizeOffset + 4] = {};
  if (ReadBytes(fixed, sizeof fixed, false, 0) < 0) throw EVazEngine(2, FStorage->Name());
  if (TvwMemory::ReadInt32(fixed, 0) != kBPlusDataFileMagic) throw EVazEngine(kCorruptHeader, FormatArgs{});
  const int16_t level = TvwMemory::ReadInt16(fixed, 4);
  if (level > 6) throw EVazEngine(kCorruptHeader, FormatArgs{});
  FLevel = level;
  FNextRecordId = TvwMemory::ReadInt32(fixed, kBPlusNextRecordIdOffset);
  // The tree numbers its pages by its own page size.
  const int32_t page_size = TvwMemory::ReadInt32(fixed, kBPlusTreePageSizeOffset);
  if (page_size < kDataFilePageSize || page_size > kBPlusMaxPageSize || (page_size & (page_size - 1)) != 0)
    throw EVazEngine(kCorruptHeader, FormatArgs{});
  UsePageSize(page_size);
  const TvwEncryptionMethod method = ToDwEncryptionMethod(fixed[kBPlusEncryptionOffset]);
  if (cryptor != nullptr) {
    cryptor->SetEncryptionMethod(method);
    if (!cryptor->Initialize()) throw EVazEngine(38, std::u16string());
  } else if (method != emNone) {
    throw EVazEngine(38, std::u16string());
  }
  FCryptor = cryptor;
}

int16_t TVazBPlusDataFile::CheckColumns(TVazColumnDefs* column_defs) {
  const TVazColumnDef* first =
      column_defs != nullptr && column_defs->Count() > 0 ? (*column_defs)[0] : nullptr;
  if (first == nullptr || first->ColumnType() != ctRecordId || first->Position != 0) {
    Error(kNotSupportedAtLevel, {FStorage->Name(), std::u16string(u"First column must be a record id")});
    return -9999;
  }
  if (PageSizeFor(column_defs->RecordSize()) == 0) {
    Error(kNotSupportedAtLevel,
          {FStorage->Name(), u"Records longer than " + Utf8ToUtf16(std::to_string(MaxRecordSize())) + u" bytes"});
    return -9999;
  }
  return 0;
}

int16_t TVazBPlusDataFile::NewFile(int16_t level, TvwCryptor* cryptor, int32_t capacity,
                                   const std::u16string& collation_name, TvwObjectList* types,
                                   TVazColumnDefs* column_defs, TVazNamedDefs* check_defs, TvwObjectList* key_defs,
                                   TvwObjectList* foreign_key_defs) {
  FLevel = level;
  if (int16_t r = CheckColumns(column_defs); r < 0) return r;
  if (level > 6) return Error(kCorruptHeader, {});
  // The key is tried before anything is written.
  if (cryptor != nullptr && !cryptor->Initialize()) return Error(186, {});
  if (int16_t r = CreateStorage(); r < 0) return r;
  FCryptor = cryptor;
  auto* id = static_cast<TVazRecordIdColumnDef*>((*column_defs)[0]);
  FRecordIdName = id->Name;
  FRecordIdPosition = 0;
  FRecordSize = static_cast<uint16_t>(column_defs->RecordSize());
  // Record numbers are ids, and record number 0 stands for no record.
  FNextRecordId = std::max(id->StartValue, 1);
  int16_t r = 0;
  try {
    UsePageSize(PageSizeFor(FRecordSize));
    r = WriteHeader(cryptor);
    if (r >= 0) r = SaveIndexNames();
    int64_t offset = GetIndexNamesOffset() + GetIndexNamesSize();
    if (r >= 0)
      r = WriteTableHeader(offset, capacity, collation_name, types, column_defs, check_defs, key_defs,
                           foreign_key_defs);
    if (r >= 0) {
      SetHeaderEnd(offset);
      FTree->New(FStorage->PageSize(), nullptr);
      FTempItemPtr.assign(FRecordSize, 0);
    }
    if (r < 0 && r != -9999) r = Error(3, {FStorage->Name()});
  } catch (const EVazEngine& e) {
    r = FServices->SetLastError(e);
  } catch (const std::exception&) {
    r = Error(3, {FStorage->Name()});
  }
  if (r < 0) DiscardNewFile();
  return r;
}

int16_t TVazBPlusDataFile::WriteHeader(TvwCryptor* cryptor) {
  uint8_t fixed[kBPlusTreeOffset] = {};
  TvwMemory::WriteInt32(fixed, 0, kBPlusDataFileMagic);
  TvwMemory::WriteInt16(fixed, 4, FLevel);
  TvwMemory::WriteInt32(fixed, kBPlusNextRecordIdOffset, FNextRecordId);
  const TvwEncryptionMethod method = cryptor != nullptr ? cryptor->EncryptionMethod() : emNone;
  fixed[kBPlusEncryptionOffset] = static_cast<uint8_t>(ToVazEncryptionMethod(static_cast<uint8_t>(method)));
  return WriteBytes(fixed, sizeof fixed, false, 0);
}

void TVazBPlusDataFile::SetHeaderEnd(int64_t header_end) {
  const int32_t page_size = FStorage->PageSize();
  FTree->SetReservedPages(static_cast<int32_t>((header_end + page_size - 1) / page_size));
}

void TVazBPlusDataFile::DiscardNewFile() {
  FTree->Close();
  FTempItemPtr.clear();
  DropPageSites();
  try {
    FStorage->Undo();
    FStorage->Close();
  } catch (const Exception&) {
    // The file goes anyway.
  }
  FStorage->FileSystem()->DeleteFile(FStorage->Name());
  FIndexNames.clear();
}

int16_t TVazBPlusDataFile::Close() {
  FTree->Close();
  FTempItemPtr.clear();
  FTempItemPtr.shrink_to_fit();
  return TVazDataFile::Close();
}

// ---- the file as a whole ---------------------------------------------------------------

void TVazBPlusDataFile::Clear() {
  Guard(3, [&] {
    FTree->Clear();
    return 0;
  });
}

bool TVazBPlusDataFile::FlushesTogether() const {
  // Pages changed together reach the file together: a split or a merge,
  // which a process killed in the middle of their writes would leave half
  // old, half new, losing records; and as much a leaf and the header that
  // counts its records, which a write failing between them would leave
  // disagreeing, the leaf's record in the file and no undo of the cache
  // taking it back. (A single page goes straight to its place.)
  return true;
}

void TVazBPlusDataFile::ReserveFlushRoom() {
  if (FTree->IsOpen()) FStorage->ReserveFlushRoom(FlushesTogether());
}

int16_t TVazBPlusDataFile::Flush() {
  if (!FTree->IsOpen()) return 0;
  const int32_t r = Guard(3, [&] {
    FStorage->Flush(FlushesTogether());
    FTree->ForgetPagesChanged();
    const int32_t pages = FTree->PageCount() + 2;
    if (FStorage->PageCount() != pages) {
      FStorage->SetPageCount(pages);
      FStorage->Flush();
    }
    return 0;
  });
  if (r < 0) return static_cast<int16_t>(r);
  return TVazDataFile::Flush();
}

// A closed file has nothing to drop, re-read or write.
void TVazBPlusDataFile::Undo() {
  if (FTree->IsOpen()) FTree->Undo();
}

bool TVazBPlusDataFile::ReplayInterruptedFlush() {
  if (!FTree->IsOpen() || !FStorage->ReplayJournal()) return false;
  FTree->Update();
  return true;
}

void TVazBPlusDataFile::Invalidate() {
  if (FTree->IsOpen()) FTree->Update();
}

void TVazBPlusDataFile::UpdateDir() {
  if (FTree->IsOpen()) FTree->UpdateDir();
}

// ---- navigation ----------------------------------------------------------------------

int32_t TVazBPlusDataFile::FoundId(int16_t search_result) {
  return search_result == kTreeFound ? IdOf(FTempItemPtr.data()) : -kRecordNotFound;
}

int32_t TVazBPlusDataFile::GetFirstRecordNo() {
  return Guard(2, [&] { return FoundId(FTree->FindFirst(FTempItemPtr.data(), FRecordSize)); });
}

int32_t TVazBPlusDataFile::GetLastRecordNo() {
  return Guard(2, [&] { return FoundId(FTree->FindLast(FTempItemPtr.data(), FRecordSize)); });
}

int32_t TVazBPlusDataFile::GetNextRecordNo(int32_t rec_no) {
  return Guard(2, [&] {
    int16_t r = FTree->FindNext(&rec_no, FTempItemPtr.data(), FRecordSize);
    // Gone meanwhile: the first record behind where it stood.
    if (r == kTreeNotInTree) r = FTree->Find(&rec_no, FTempItemPtr.data(), FRecordSize);
    const int32_t id = FoundId(r);
    // Ids grow along the tree: one that does not is a damaged page, and a
    // walk that trusted it would come back forever.
    if (id > 0 && id <= rec_no) throw Exception(std::string("Record ids out of order"));
    return id;
  });
}

int32_t TVazBPlusDataFile::GetPrevRecordNo(int32_t rec_no) {
  return Guard(2, [&] {
    int16_t r = FTree->FindPrev(&rec_no, FTempItemPtr.data(), FRecordSize);
    if (r == kTreeNotInTree) {
      // Gone meanwhile: the last record before where it stood.
      r = FTree->Find(&rec_no, FTempItemPtr.data(), FRecordSize);
      if (r == kTreeFound) {
        const int32_t behind = IdOf(FTempItemPtr.data());
        r = FTree->FindPrev(&behind, FTempItemPtr.data(), FRecordSize);
      } else {
        r = FTree->FindLast(FTempItemPtr.data(), FRecordSize);
      }
    }
    const int32_t id = FoundId(r);
    if (id > 0 && id >= rec_no) throw Exception(std::string("Record ids out of order"));
    return id;
  });
}

// ---- records -------------------------------------------------------------------------

bool TVazBPlusDataFile::Contains(int32_t id) {
  return FTree->Find(&id, FTempItemPtr.data(), FRecordSize) == kTreeFound && IdOf(FTempItemPtr.data()) == id;
}

int16_t TVazBPlusDataFile::ReadRecord(int32_t rec_no, void* buffer) {
  return static_cast<int16_t>(Guard(2, [&] {
    if (!Contains(rec_no)) return Error(kRecordNotFound, {});
    std::memcpy(buffer, FTempItemPtr.data(), FRecordSize);
    return int16_t{0};
  }));
}

int16_t TVazBPlusDataFile::WriteRecord(int32_t rec_no, const void* buffer) {
  return static_cast<int16_t>(Guard(3, [&] {
    // The indexes and edit locks know the record by its number, its id.
    if (IdOf(buffer) != rec_no)
      return Error(kNotSupportedAtLevel, {FStorage->Name(), std::u16string(u"Changing a record id")});
    if (!Contains(rec_no)) return Error(kRecordNotFound, {});
    FTree->Delete(&rec_no);
    FTree->Insert(buffer, FRecordSize);
    return int16_t{0};
  }));
}

int32_t TVazBPlusDataFile::InsertRecord(const void* rec_buffer) {
  return Guard(3, [&]() -> int32_t {
    const int32_t id = IdOf(rec_buffer);
    if (id < 1) return Error(kNotSupportedAtLevel, {FStorage->Name(), std::u16string(u"Record id below 1")});
    if (Contains(id)) return Error(kNotUnique, {FRecordIdName});
    FTree->Insert(rec_buffer, FRecordSize);
    return id;
  });
}

int16_t TVazBPlusDataFile::DeleteRecord(int32_t rec_no) {
  return static_cast<int16_t>(Guard(3, [&] {
    if (!FTree->Delete(&rec_no)) return Error(kRecordNotFound, {});
    return int16_t{0};
  }));
}

// ---- index names ---------------------------------------------------------------------

void TVazBPlusDataFile::DeleteIndexName(TVazIndexNo index_no) {
  const int32_t i = index_no - 1;
  if (i >= 0 && i < static_cast<int32_t>(FIndexNames.size())) FIndexNames.erase(FIndexNames.begin() + i);
}

}  // namespace vaz
