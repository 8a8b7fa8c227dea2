// Construction, properties, file names, creating, opening, setting up,
// closing and renaming of the physical table.
#include "engine/storage/base_table.h"
#include "engine/storage/fulltext_index.h"

#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/field_codec.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/path_utils.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_helpers.h"
#include "engine/foundation/utf_text.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/bplus_data_file.h"
#include "engine/storage/heap_data_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/redo_log.h"
#include "platform/os/random.h"

namespace vaz {

namespace {

constexpr char16_t kEngineCollation[] = u"VivedAZ";
constexpr int16_t kErrFileExists = 72;

std::u16string UpperAscii(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

bool SameTextAscii(std::u16string_view a, std::u16string_view b) { return UpperAscii(a) == UpperAscii(b); }

std::u16string DirectoryOf(std::u16string_view path) {
  std::u16string dir, name, ext;
  SplitFileName(path, dir, name, ext);
  return dir;
}

std::u16string ExtensionOf(std::u16string_view path) {
  std::u16string dir, name, ext;
  SplitFileName(path, dir, name, ext);
  return ext;
}

bool EndsWithDelimiter(std::u16string_view s) { return !s.empty() && (s.back() == u'\\' || s.back() == u'/'); }

std::u16string WithDelimiter(std::u16string s) {
  if (!EndsWithDelimiter(s)) s += u'/';
  return s;
}

// Moves the items of `from` (which must own them) to the end of `to`.
void TakeOver(TvwObjectList* from, TvwObjectList& to) {
  if (from == nullptr || from == &to) return;
  while (from->Count() > 0) to.Add(from->ExtractAt(0));
}

}  // namespace

// ---- construction --------------------------------------------------------------------

TVazBaseTable::TVazBaseTable(TVazServices* services)
    : TVazRelation(services),
      FCryptor(std::make_unique<TvwCryptor>()),
      FKeyDefs(std::make_unique<TVazNamedDefs>()),
      FChecks(std::make_unique<TVazNamedDefs>()),
      FForeignKeyDefs(std::make_unique<TVazNamedDefs>()) {
  FRltnIdx = 0;
}

TVazBaseTable::~TVazBaseTable() {
  if (Active()) {
    try {
      Close();
    } catch (const std::exception&) {
      // A destructor reports nothing; the files are freed below all the same.
    }
  }
  FLockFile.reset();
  FMemo.reset();
  FBlob.reset();
  for (auto& slot : FIndexFiles) slot.reset();
  FDataFile.reset();
}

// ---- names and simple properties -----------------------------------------------------

void TVazBaseTable::SetFileName(const std::u16string& file_name) {
  FFileName = file_name;
  SetStdName(CalcStdTableName(FullName()));
}

void TVazBaseTable::SetCollationName(const std::u16string& name) {
  FCollationName = name == kEngineCollation ? std::u16string() : name;
}

std::u16string TVazBaseTable::GetCollationName() const {
  return FCollationName.empty() ? std::u16string(kEngineCollation) : FCollationName;
}

TVazEncryptionMethod TVazBaseTable::EncryptionMethod() const {
  return ToVazEncryptionMethod(static_cast<uint8_t>(FCryptor->EncryptionMethod()));
}

void TVazBaseTable::SetEncryptionMethod(TVazEncryptionMethod method) {
  if (method == temClassic && FLevel < 5)
    FCryptor->SetEncryptionMethod(emClassic1);
  else
    FCryptor->SetEncryptionMethod(ToDwEncryptionMethod(static_cast<uint8_t>(method)));
}

const std::u16string& TVazBaseTable::Key() const { return FCryptor->Key(); }
void TVazBaseTable::SetKey(const std::u16string& key) { FCryptor->SetKey(key); }

std::u16string TVazBaseTable::MemoFileName() const {
  return ChangeFileExt(FFileName, FLevel >= 6 ? u".vazm" : u".mmo");
}

std::u16string TVazBaseTable::BlobFileName() const {
  return ChangeFileExt(FFileName, FLevel >= 6 ? u".vazb" : u".blb");
}

std::u16string TVazBaseTable::FullTextIndexFileName(std::u16string_view index_name) const {
  return DirectoryOf(FFileName) + Name() + u"!" + std::u16string(index_name) + (FLevel >= 6 ? u".vazf" : u".ift");
}

std::u16string TVazBaseTable::PhysicalDirectory() const {
  if (FServices->DatabaseType() == dbtSingleFile) {
    TvwFileSystem* lock_fs = FServices->LockFileSystem();
    return WithDelimiter(lock_fs != nullptr ? lock_fs->BaseDirectory() : std::u16string());
  }
  std::u16string dir = DirectoryOf(FFileName);
  TvwFileSystem* data_fs = FServices->DataFileSystem();
  if (data_fs != nullptr) dir = data_fs->ExpandFileName(dir);
  return WithDelimiter(dir);
}

std::u16string TVazBaseTable::LockFileBaseName() const {
  if (FServices->DatabaseType() == dbtSingleFile) {
    TvwFileSystem* data_fs = FServices->DataFileSystem();
    const std::u16string container = data_fs != nullptr ? ExtractBaseName(data_fs->BaseDirectory()) : u"";
    return PhysicalDirectory() + container + u"!" + Name();
  }
  return PhysicalDirectory() + Name();
}

std::u16string TVazBaseTable::RedoLogBaseName() const {
  if (FServices->DatabaseType() == dbtSingleFile) {
    if (!DirectoryOf(FFileName).empty()) return ChangeFileExt(FFileName, u"");
    TvwFileSystem* data_fs = FServices->DataFileSystem();
    const std::u16string container = data_fs != nullptr ? ExtractBaseName(data_fs->BaseDirectory()) : u"";
    return PhysicalDirectory() + container + u"!" + Name();
  }
  return PhysicalDirectory() + Name();
}

void TVazBaseTable::GetFileNames(std::vector<std::u16string>& file_list) {
  file_list.push_back(FFileName);
  for (auto& slot : FIndexFiles)
    if (slot != nullptr) file_list.push_back(slot->FileName());
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n)
    if (const TVazFulltextIndex* full_text = GetFullTextIndex(n); full_text != nullptr)
      file_list.push_back(full_text->FileName());
  if (HasMemo()) file_list.push_back(MemoFileName());
  if (HasBlob()) file_list.push_back(BlobFileName());
}

bool TVazBaseTable::UsesHeapFile(int16_t level) const {
  if (level < 6 || ColumnCount() == 0) return true;
  const TVazColumnDef* first = GetColumnDef(1);
  if (first->ColumnType() != ctRecordId || first->Name != u"_XXX") return true;
  return FColumnDefs->RecordSize() > 16384;
}

std::u16string TVazBaseTable::GetIndexDirectory(TVazIndexKind) { return DirectoryOf(FFileName); }

TVazEncryption* TVazBaseTable::GetEncryption() { return FCryptor->Encryption(); }

bool TVazBaseTable::Active() const { return FDataFile != nullptr && FDataFile->IsOpen(); }

std::u16string TVazBaseTable::FullName() const {
  std::u16string dir, name, ext;
  SplitFileName(FFileName, dir, name, ext);
  return name + ext;
}

std::u16string TVazBaseTable::Name() const { return ExtractBaseName(FFileName); }

int32_t TVazBaseTable::RecordSize() const {
  if (ColumnCount() == 0) return 0;
  const TVazColumnDef* last = GetColumnDef(static_cast<int16_t>(ColumnCount()));
  return last->Position + last->Size;
}

int32_t TVazBaseTable::RecordCount() { return FDataFile != nullptr ? FDataFile->RecordCount() : 0; }
int64_t TVazBaseTable::StorageSize() { return FDataFile != nullptr ? FDataFile->StorageSize() : 0; }

int32_t TVazBaseTable::ConstraintCount() const { return FChecks->Count(); }

TVazCheckDef* TVazBaseTable::GetConstraint(int32_t index) const {
  auto* check = dynamic_cast<TVazCheckDef*>(FChecks->GetItem(index));
  if (check == nullptr) throw Exception(std::string("Invalid class typecast"));
  return check;
}

int32_t TVazBaseTable::IntegrityRuleCount() const { return FForeignKeyDefs->Count(); }

TVazForeignKeyDef* TVazBaseTable::GetIntegrityRule(int32_t index) const {
  return static_cast<TVazForeignKeyDef*>(FForeignKeyDefs->GetItem(index));
}

int32_t TVazBaseTable::CandidateKeyCount() const { return FKeyDefs->Count(); }

TVazCandidateKeyDef* TVazBaseTable::GetCandidateKeyDef(int32_t index) const {
  return static_cast<TVazCandidateKeyDef*>(FKeyDefs->GetItem(index));
}

void TVazBaseTable::AddCheck(TVazCheckDef* check) { FChecks->Add(check); }

int16_t TVazBaseTable::GetBaseField(int16_t field_no, std::u16string& table_name, std::u16string& column_name) {
  table_name = StdName();
  column_name = GetFieldName(field_no);
  return 0;
}

std::u16string TVazBaseTable::GetBlobBaseDir(int16_t) { return PhysicalDirectory(); }
TvwFileSystem* TVazBaseTable::GetIndexFileSystem(TVazIndexKind) { return FileSystem(); }
TvwFileSystem* TVazBaseTable::FileSystem() const { return FDataFile != nullptr ? FDataFile->FileSystem() : nullptr; }
int64_t TVazBaseTable::GetBlobStorageSize() const { return FBlob != nullptr ? FBlob->FileSize() : 0; }
int64_t TVazBaseTable::GetMemoStorageSize() const { return FMemo != nullptr ? FMemo->FileSize() : 0; }
bool TVazBaseTable::IsBlobDamaged() const { return FBlob != nullptr && FBlob->Damaged(); }
bool TVazBaseTable::IsMemoDamaged() const { return FMemo != nullptr && FMemo->Damaged(); }

// A directory or extension the name gives must be the file's own.
bool TVazBaseTable::IsSameTablePlace(std::u16string_view table_name) const {
  // A bare name (no directory, no extension; most are) names no place of
  // its own: it is split into nothing to compare.
  if (table_name.find_first_of(u"\\/:.") == std::u16string_view::npos) return true;
  std::u16string dir, name, ext;
  SplitFileName(table_name, dir, name, ext);
  if (!dir.empty() && CollateCompareText(dir, DirectoryOf(FFileName)) != 0) return false;
  if (!ext.empty() && CollateCompareText(ext, ExtensionOf(FFileName)) != 0) return false;
  return true;
}

// A closed table has no records to step through: the end (-19) at once.
int32_t TVazBaseTable::GetFirstRecordNo() { return FDataFile != nullptr ? FDataFile->GetFirstRecordNo() : -19; }
int32_t TVazBaseTable::GetNextRecordNo(int32_t rec_no) {
  return FDataFile != nullptr ? FDataFile->GetNextRecordNo(rec_no) : -19;
}
int32_t TVazBaseTable::GetPrevRecordNo(int32_t rec_no) {
  return FDataFile != nullptr ? FDataFile->GetPrevRecordNo(rec_no) : -19;
}
int32_t TVazBaseTable::GetLastRecordNo() { return FDataFile != nullptr ? FDataFile->GetLastRecordNo() : -19; }

void TVazBaseTable::AddListener(IRelationListener* listener) { FListeners.push_back(listener); }

void TVazBaseTable::RemoveListener(IRelationListener* listener) {
  for (auto it = FListeners.begin(); it != FListeners.end(); ++it) {
    if (*it == listener) {
      FListeners.erase(it);
      return;
    }
  }
}

std::unique_ptr<TVazClientStorage> TVazBaseTable::MakeStorage(TvwFileSystem* file_system,
                                                             const std::u16string& file_name, bool with_cryptor) {
  auto storage = std::make_unique<TVazClientStorage>(&GetPageManager(), file_system, FServices->SessionHdl(),
                                                     with_cryptor ? FCryptor.get() : nullptr);
  storage->SetName(file_name);
  return storage;
}

void TVazBaseTable::ResetNativeSortDef() {
  ColumnDefsChanged();
  FNativeSortDef = std::make_unique<TVazSortDef>(u"Table_Default");
}

// ---- creating --------------------------------------------------------------------------

int16_t TVazBaseTable::NewFile(TvwFileSystem* file_system, TVazNamedDefs* check_defs, TvwObjectList* key_defs,
                               TvwObjectList* foreign_key_defs) {
  TakeOver(check_defs, *FChecks);
  TakeOver(key_defs, *FKeyDefs);
  TakeOver(foreign_key_defs, *FForeignKeyDefs);
  NoteRuleHoldersChanged();
  ColumnDefsChanged();
  int16_t result = 0;
  // A memo or blob file that cannot be written says which file and why.
  ForgetWriteFailure();
  // A file that already had the name is named as taken.
  auto creation_failure = [this, file_system](int16_t r, const std::u16string& file_name) {
    if (r == -kErrFileExists) return ErrorResult(static_cast<int16_t>(-r), {file_name});
    const TVazWriteFailure& failure = LastWriteFailure();
    if (!failure.FileName.empty()) return FServices->SetLastError(FileWriteError(failure.FileName, failure.SystemError));
    // A file the system refused to make, and why.
    if (const int32_t code = file_system->GetLastError(); code > 0)
      return FServices->SetLastError(FileWriteError(file_name, code));
    return ErrorResult(static_cast<int16_t>(-r), {StdName()});
  };
  // The files this call makes: each one that was not there before goes
  // again when a later step fails, also one whose own creation failed
  // half-way.
  bool data_new = !file_system->FileExists(FFileName);
  bool memo_new = false;
  bool blob_new = false;
  {
    auto storage = MakeStorage(file_system, FFileName, false);
    if (UsesHeapFile(FLevel))
      FDataFile = std::make_unique<TVazHeapDataFile>(FServices, std::move(storage));
    else
      FDataFile = std::make_unique<TVazBPlusDataFile>(FServices, std::move(storage));
    result = FDataFile->NewFile(FLevel, FCryptor.get(), FCapacity, FCollationName, nullptr, FColumnDefs,
                                FChecks.get(), FKeyDefs.get(), FForeignKeyDefs.get());
    // Whatever has the name (a link that points nowhere, say) is not ours.
    if (result == -kErrFileExists) data_new = false;
  }
  ChangeRecordsStamp();
  FRights = kNewFileRights;
  const int16_t level = FDataFile->Version();
  if (result == 0 && HasMemo()) {
    memo_new = !file_system->FileExists(MemoFileName());
    FMemo = std::make_unique<TVazMemoFile>(MakeStorage(file_system, MemoFileName(), false));
    FMemo->SetVersion(level);
    FMemo->SetEncryption(FCryptor->Encryption());
    const int16_t r = FMemo->NewFile();
    if (r == -kErrFileExists) memo_new = false;
    if (r < 0)
      result = creation_failure(r, MemoFileName());
    else if (FMemo->Open(false, true) < 0)
      result = ErrorResult(31, {MemoFileName()});
  }
  if (result == 0 && HasBlob()) {
    blob_new = !file_system->FileExists(BlobFileName());
    FBlob = std::make_unique<TVazBlobFile>(MakeStorage(file_system, BlobFileName(), false));
    FBlob->SetVersion(level);
    FBlob->SetEncryption(FCryptor->Encryption());
    FBlob->SetBlockSize(FServices->DefBlobBlockSize);
    const int16_t r = FBlob->NewFile();
    if (r == -kErrFileExists) blob_new = false;
    if (r < 0)
      result = creation_failure(r, BlobFileName());
    else if (FBlob->Open(false, true) < 0)
      result = ErrorResult(111, {BlobFileName()});
  }
  if (result == 0) {
    ResetNativeSortDef();
    IncludeRltnIdx(FBaseRelations, FRltnIdx);
    AllocRecBuffer();
    // The files are whole only once they are flushed.
    result = Flush(1);
  }
  if (result != 0) {
    const std::u16string data_name = FFileName, memo_name = MemoFileName(), blob_name = BlobFileName();
    Undo();
    CloseFiles();
    // Half a table would block the next try with "file exists": what this
    // call created goes again.
    for (const auto& [made, name] : {std::pair{data_new, &data_name}, {memo_new, &memo_name}, {blob_new, &blob_name}})
      if (made && file_system->FileExists(*name)) file_system->DeleteFile(*name);
    Clear();
    FreeRecBuffer();
  }
  return result;
}

// ---- opening ---------------------------------------------------------------------------

int16_t TVazBaseTable::OpenLockFile() {
  if ((FRights & (kRightExclusive | kRightSharedReadOnly)) != 0) return 0;
  if (FServices->StationId() == 0) return RecordError(107, {});
  if (FServices->StationName().empty())
    FServices->SetStationName(u"Conn" + Utf8ToUtf16(std::to_string(plat::os::RandomInt(999) + 1)));
  try {
    FLockFile = std::make_unique<TVazLockFile>(*FServices->LockFileSystem());
    FLockFile->SetOnHijack([this] { RollbackAbandonedTransaction(); });
    FLockFile->SetSessionId(FServices->StationId());
    FLockFile->SetSessionName(FServices->StationName());
    const std::u16string ext = UpperAscii(ExtensionOf(FFileName));
    int16_t level = 0;
    bool rel_table = false;
    if (ext == u".VAZT") {
      level = 6;
    } else if (ext == u".DAT") {
      level = 2;
    } else if (ext == u".REL") {
      level = 2;
      rel_table = true;
    }
    FLockFile->LogIn(LockFileBaseName(), level, rel_table);
  } catch (const EVazEngine& e) {
    FLockFile.reset();
    return FServices->SetLastError(e);
  }
  return 0;
}

int16_t TVazBaseTable::CloseLockFile(bool leave_slot) {
  // The unlock thread looks at the lock file under this mutex.
  EnterLockingMutex();
  OnExit leave([this] { LeaveLockingMutex(); });
  if (FLockFile == nullptr) return 0;
  int16_t result = 0;
  try {
    if (leave_slot)
      FLockFile->LeaveSlot();
    else
      FLockFile->LogOut();
  } catch (const EVazEngine& e) {
    // The slot could not be given back: it is left to the next session
    // that looks, which finds its owner gone with the closed file.
    if (e.Code() == 3) result = FServices->SetLastError(e);
  } catch (const std::exception&) {
    // Logging out of a lock file that went away leaves nothing to undo.
  }
  FLockFile.reset();
  return result;
}

int16_t TVazBaseTable::CheckFirstRecord() {
  if (FDataFile->RecordCount() < 1) return 0;
  if (FDataFile->ReadRecord(FDataFile->GetFirstRecordNo(), FRecBuffer) < 0) return RecordError(38, {});
  for (int16_t f = 1; f <= ColumnCount(); ++f) {
    const TVazColumnDef* column = GetColumnDef(f);
    const int16_t type = column->ColumnType();
    const TFieldLayout at = FieldLayout(type, column->Position, column->Size, column->HasNullByte(), FLevel);
    if (at.NullPos >= 0 && FRecBuffer[at.NullPos] == 0) continue;
    bool broken = false;
    switch (type) {
      case ctString: {
        const char* chars = nullptr;
        int32_t length = 0;
        const auto* string_type = dynamic_cast<const TVazStringType*>(column->DataType);
        // The stored length as it is, before any clamping.
        const int32_t room = column->Size - (column->HasNullByte() ? 1 : 0);
        if (room > 256)
          length = static_cast<uint16_t>(TvwMemory::ReadInt16(FRecBuffer, at.ValuePos));
        else if (room > 1)
          length = FRecBuffer[at.ValuePos];
        else
          GetAnsiStringFieldRef(FRecBuffer, column->Position, column->Size, column->HasNullByte(), FLevel, chars,
                                length);
        broken = string_type != nullptr && string_type->IsBounded() && length > string_type->MaxLength();
        break;
      }
      case ctWideString: {
        const auto* string_type = dynamic_cast<const TVazStringType*>(column->DataType);
        const int32_t length = static_cast<uint16_t>(TvwMemory::ReadInt16(FRecBuffer, at.ValuePos));
        broken = string_type != nullptr && string_type->IsBounded() && length > string_type->MaxLength();
        break;
      }
      case ctEnum: {
        const auto* enum_type = dynamic_cast<const TVazEnumType*>(column->DataType);
        broken = enum_type != nullptr && FRecBuffer[at.ValuePos] > enum_type->ItemCount();
        break;
      }
      case ctRecordId:
      case ctLink:
        broken = TvwMemory::ReadInt32(FRecBuffer, at.ValuePos) < 0;
        break;
      case ctTime: {
        int64_t ticks = 0;
        broken = ReadTimeField(FRecBuffer, column->Position, column->Size, column->HasNullByte(), FLevel, ticks) &&
                 ticks < 0;
        break;
      }
      case ctDateTime:
        broken = TvwMemory::ReadInt32(FRecBuffer, at.ValuePos) < 0 ||
                 TvwMemory::ReadInt32(FRecBuffer, at.ValuePos + 4) < 0;
        break;
      default:
        break;
    }
    if (broken) return RecordError(38, {});
  }
  return 0;
}

int16_t TVazBaseTable::OpenFiles(bool force) {
  TvwFileSystem* file_system = FServices->DetermineFileSystem(DirectoryOf(FFileName));
  if (file_system == nullptr || !file_system->FileExists(FFileName)) return RecordError(37, {FFileName});
  // A lock file that cannot be written says so, with its name and why.
  if (int16_t r = OpenLockFile(); r < 0) return r;
  FOpeningFailure.reset();
  FChecks->Clear();
  FForeignKeyDefs->Clear();
  // However the opening ends, the rules read, or none.
  const OnExit rules_read([] { NoteRuleHoldersChanged(); });
  FKeyDefs->Clear();
  FColumnDefs->Clear();
  EnterLockingMutex();
  bool read_locked = false;
  int16_t result = 0;
  try {
    if (BeginRead(true) < 0) throw CreateInternalError();
    read_locked = true;
    auto storage = MakeStorage(file_system, FFileName, false);
    int32_t magic = 0;
    try {
      storage->SetPageSize(kDataFilePageSize);
      storage->Open(ReadOnly(), Exclusive());
      auto page = storage->ReadPage(0);
      magic = page->ReadInt32(0);
    } catch (const EVazPMStorageAccessDenied&) {
      throw EVazEngine(115, FFileName);
    } catch (const EVazPMStorageNotFound&) {
      throw EVazEngine(37, FFileName);
    } catch (const EVazPageManager&) {
      throw EVazEngine(1, FFileName);
    }
    if (magic == kBPlusDataFileMagic)
      FDataFile = std::make_unique<TVazBPlusDataFile>(FServices, std::move(storage));
    else
      FDataFile = std::make_unique<TVazHeapDataFile>(FServices, std::move(storage));
    // Records read from the files this object had open before are not these.
    ChangeRecordsStamp();
    std::u16string collation;
    if (int16_t r = FDataFile->Open(ReadOnly(), Exclusive(), FCryptor.get(), FCapacity, collation, nullptr,
                                    FColumnDefs, FChecks.get(), FKeyDefs.get(), FForeignKeyDefs.get());
        r < 0)
      throw CreateInternalError();
    SetCollationName(collation);
    FLevel = FDataFile->Version();
    IsRelFile = FLevel < 6 ? SameTextAscii(ExtensionOf(FFileName), u".rel")
                           : FFileName.find(u"!rel_") != std::u16string::npos;
    ResetNativeSortDef();
    FBaseRelations = SingleRltnIdxSet(FRltnIdx);
    AllocRecBuffer();
    if (CheckFirstRecord() < 0) throw CreateInternalError();
    if (HasMemo()) {
      FMemo = std::make_unique<TVazMemoFile>(MakeStorage(file_system, MemoFileName(), false));
      FMemo->SetVersion(FLevel);
      FMemo->SetEncryption(FCryptor->Encryption());
      if (FMemo->Open(ReadOnly(), Exclusive()) < 0 && !force) throw EVazEngine(31, MemoFileName());
    }
    if (HasBlob()) {
      FBlob = std::make_unique<TVazBlobFile>(MakeStorage(file_system, BlobFileName(), false));
      FBlob->SetVersion(FLevel);
      FBlob->SetEncryption(FCryptor->Encryption());
      if (FBlob->Open(ReadOnly(), Exclusive()) < 0 && !force) {
        FMemo.reset();
        throw EVazEngine(111, BlobFileName());
      }
    }
    read_locked = false;
    EndRead();
    // A lock that cannot be lowered now is lowered by the unlock thread.
    AdjustFileLockOpening();
    RollbackAbandonedTransaction();
    AdjustFileLockOpening();
    EnableDelayedUnlock();
  } catch (const EVazEngine& e) {
    result = FServices->SetLastError(e);
  } catch (const EVazPageManager&) {
    result = RecordError(1, {FFileName});
  }
  if (result < 0) {
    if (read_locked && FReadLocks > 0) --FReadLocks;
    TryAdjustFileLock();
    FMemo.reset();
    FBlob.reset();
    if (FDataFile != nullptr) FDataFile->Close();
    FDataFile.reset();
    CloseLockFile();
  }
  LeaveLockingMutex();
  return result;
}

int16_t TVazBaseTable::Setup(bool force) {
  try {
    TVazRelation::Setup(force);
    for (int32_t i = 0; i < CandidateKeyCount(); ++i) {
      TVazCandidateKeyDef* key = GetCandidateKeyDef(i);
      std::unique_ptr<TVazSortDef> def;
      if (CalcIndexDefinition(key->ColumnNamesVaz(), true, def) < 0) throw CreateInternalError();
      key->IndexDef = std::move(def);
    }
    FLastIndexNo = -1;
    InitIndexesFromNames();
    // An index file that does not open now (its read lock not taken on a
    // full disk, say) is opened when it is used.
    for (TVazIndexNo i = FirstIndexNo(); i <= LastIndexNo(); ++i) {
      const TVazIndexFile* index_file = GetIndexFile(i);
      if (index_file != nullptr && !index_file->IsOpen && OpenIndexFile(i) < 0)
        if (const std::unique_ptr<EVazEngine> failure = FServices->CreateLastErrorExc(); failure != nullptr)
          NoteOpeningFailure(*failure);
    }
    InitSystemIndexes(FKeyDefs.get());
    for (TVazIndexNo i = FirstIndexNo(); i <= LastIndexNo(); ++i) {
      TVazIndexFile* index_file = GetIndexFile(i);
      if (index_file == nullptr || index_file->IsOpen || !index_file->IsAutomatic()) continue;
      if (OpenIndexFile(i) >= 0) continue;
      if (i == FIdIndexNo && force) {
        FIdIndexNo = FInrIndexNo;
        continue;
      }
      throw CreateInternalError();
    }
    if (!force) SetupForeignKeys();
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  }
  return 0;
}

void TVazBaseTable::SetupForeignKeys() {
  for (int32_t i = 0; i < IntegrityRuleCount(); ++i) {
    TVazForeignKeyDef* key = GetIntegrityRule(i);
    const std::u16string columns = key->ColumnNamesVaz();
    auto find_index = [](TVazRelation& relation, const std::u16string& spec) -> TVazSortNo {
      std::unique_ptr<TVazSortDef> def;
      if (relation.CalcIndexDefinition(spec, false, def) < 0 || def == nullptr) return -1;
      bool reverse = false;
      return relation.FindIndex(*def, 1u << tifoNoReverse, reverse);
    };
    TVazSortNo child = find_index(*this, columns);
    if (child < 0) {
      CreateUserIndex(u"IR_" + key->Name(), columns, false, 0, nullptr);
      child = find_index(*this, columns);
      if (child < 0) throw EVazEngine(6, key->ColumnNamesStr());
    }
    IVazCatalog* catalog = FindLocalSession(FServices->SessionHdl()).Catalog();
    TVazRltnIdx parent_idx = catalog->FindRltnIdx(key->ParentTableName());
    if (parent_idx <= 0) parent_idx = catalog->OpenTable(key->ParentTableName(), u"", FRights, false, false, true);
    TVazRelation* parent = parent_idx > 0 ? catalog->GetRelation(parent_idx) : nullptr;
    if (parent == nullptr) throw EVazEngine(184, key->ParentTableName());
    const TVazSortNo parent_index = find_index(*parent, key->ParentColumnNamesVaz());
    if (parent_index < 0) throw EVazEngine(6, key->ParentTableName() + u"." + key->ParentColumnNamesStr());
    key->SetChildIndexNo(child);
    key->SetParentRltnIdx(parent_idx);
    key->SetParentIndexNo(parent_index);
  }
}

// ---- closing ---------------------------------------------------------------------------

int16_t TVazBaseTable::CloseFiles() {
  // A close that loses changes says so: the failure of the last flush, else
  // that of the lock file, else that of removing the temporary indexes
  // (which then stay, whole).
  int16_t removal = 0;
  int16_t flushed = 0;
  int16_t lock_failure = 0;
  bool leave_slot = false;
  // A write that fails on the way (the lock file's, the flush that lowering
  // the file lock makes) is the close's failure, even where a later flush
  // writes what it left behind.
  std::unique_ptr<EVazEngine> failed_write;
  auto note_failed_write = [&](int16_t r, bool flush_failed) {
    if (failed_write == nullptr && (r == -3 || flush_failed) && FServices->LastErrorCode() == 3)
      failed_write = FServices->CreateLastErrorExc();
  };
  // Lowering the file lock flushes what the lock held back; a failure it
  // cannot return leaves FWriteError set.
  auto lowering = [&](auto&& step) {
    const bool owed = FWriteError != 0;
    const int16_t r = step();
    note_failed_write(r, !owed && FWriteError != 0);
    return r;
  };
  if (Active() && (ReadOnly() || lowering([&] { return BeginExclusive(); }) == 0)) {
    RemoveTemporaryIndexes(&removal);
    if (!ReadOnly()) {
      FDataFile->Truncate();
      flushed = EndExclusive();
      note_failed_write(flushed, false);
    }
  }
  if (Active()) {
    EnterLockingMutex();
    DisableDelayedUnlock();
    // A lock file that cannot be written is reported; the table closes all
    // the same, and its slot, given up with the file, is cleared by the
    // next session that looks.
    auto adjust = [&] {
      lowering([&] {
        try {
          AdjustFileLock();
        } catch (const EVazEngine& e) {
          const int16_t r = FServices->SetLastError(e);
          if (lock_failure == 0) lock_failure = r;
        }
        return int16_t{0};
      });
    };
    adjust();
    while (FEditLocks > 0) {
      if (FLockFile != nullptr) {
        if (const int16_t r = EndEdit(FLockFile->GetLockedRecord()); r < 0 && lock_failure == 0) lock_failure = r;
      } else {
        FEditLocks = 0;
      }
    }
    // What the locks still held kept back is written now, as their ends
    // would have written it; so is what a failed flush left behind, which
    // may have room now. The last flush tells whether it is on disk.
    const bool pending = FExclusiveLocks > 0 || FExclusiveEndDue || (FWriteLocks > 0 && FlushesAtWriteEnd()) ||
                         FWriteError != 0;
    if (pending && FDataFile != nullptr) flushed = Flush(1);
    // The counts go at once: ending them one by one would keep a
    // transaction's write lock for ever.
    if (FExclusiveLocks > 0 || FExclusiveEndDue) {
      if (FLockFile != nullptr) FLockFile->UnlockExclusive();
      FExclusiveLocks = 0;
      FExclusiveEndDue = false;
    }
    FWriteLocks = 0;
    if (FDataFile != nullptr) FDataFile->DeferRecordCount(false);
    FReadLocks = 0;
    FUpgradeLocks = 0;
    adjust();
    // A change whose pages reached the files in part and could not be
    // written whole keeps the write lock in the lock file: its slot, left
    // as a dead writer's, has the next opener replay the data file's
    // journal and make the indexes again from the records. Given back, it
    // would leave the records ahead of their indexes for good.
    leave_slot = FWriteOwed && FLockFile != nullptr && FLockFile->TableLock() == tltWrite;
    FWriteError = 0;
    LeaveLockingMutex();
  }
  int16_t result = flushed < 0 ? flushed : lock_failure < 0 ? lock_failure : removal;
  if (result >= 0 && failed_write != nullptr) result = FServices->SetLastError(*failed_write);
  if (FDataFile != nullptr) {
    if (FMemo != nullptr) FMemo->Close();
    FMemo.reset();
    if (FBlob != nullptr) FBlob->Close();
    FBlob.reset();
    EntladeIndex();
    for (auto& slot : FIndexFiles) slot.reset();
    FLastIndexNo = -1;
    FDataFile->Close();
    FDataFile.reset();
  }
  if (const int16_t r = CloseLockFile(leave_slot); r < 0 && result == 0) result = r;
  FCryptor->Reset();
  return result;
}

int16_t TVazBaseTable::OpenForTranslate() {
  TVazRelation::OpenForTranslate();
  ResetNativeSortDef();
  return 0;
}

int16_t TVazBaseTable::CloseForTranslate() { return TVazRelation::CloseForTranslate(); }

// ---- renaming --------------------------------------------------------------------------

int16_t TVazBaseTable::Rename(std::u16string_view new_name, bool reopen) {
  TvwFileSystem* file_system = FServices->DetermineFileSystem(DirectoryOf(FFileName));
  std::u16string old_dir, old_name, old_ext;
  SplitFileName(FFileName, old_dir, old_name, old_ext);
  const bool had_memo = HasMemo();
  const bool had_blob = HasBlob();
  const int16_t level = FLevel;
  const bool rel_file = IsRelFile;
  SetFileName(old_dir + ExtractBaseName(new_name) + old_ext);
  const std::u16string new_base = Name();

  std::vector<std::pair<std::u16string, std::u16string>> renames;
  for (TVazIndexNo i = -1; i < kIndexSlots - 1; ++i) {
    TVazIndexFile* index_file = IndexSlot(i).get();
    if (index_file == nullptr) continue;
    std::u16string name = index_file->Name();
    switch (GetIndexKind(name)) {
      case tikTemporary:
        name = TempIndexName(TempIndexNumber(name));
        break;
      case tikAdl:
        name = SysIndexName(SysIndexType(name));
        break;
      default:
        break;
    }
    const std::u16string file_name = CalcIndexFileName(name);
    renames.emplace_back(index_file->FileName(), file_name);
    index_file->SetName(name);
    index_file->SetFileName(file_name);
  }
  // The full-text files carry the table's name as well; left behind they
  // would be lost to the renamed table.
  for (int32_t n = 1; n <= FullTextIndexCount(); ++n)
    if (const TVazFulltextIndex* full_text = GetFullTextIndex(n); full_text != nullptr)
      renames.emplace_back(full_text->FileName(), FullTextIndexFileName(full_text->Name()));
  int16_t result = WriteIndNames(true);
  if (int16_t r = Flush(1); r < 0 && result == 0) result = r;
  if (int16_t r = Close(); r < 0 && result == 0) result = r;

  // The files move one by one; when one cannot, the ones moved already go
  // back, so the table stays whole under its old name.
  struct TDoneRename {
    TvwFileSystem* fs;
    std::u16string from, to;
  };
  std::vector<TDoneRename> done;
  auto rename = [&](TvwFileSystem* fs, const std::u16string& from, const std::u16string& to) {
    if (result < 0) return;
    if (fs == nullptr || !fs->RenameFile(from, to)) {
      result = RecordError(3, {from});
      return;
    }
    done.push_back({fs, from, to});
  };
  const std::u16string data_ext = level >= 6 ? u".vazt" : rel_file ? u".rel" : u".dat";
  rename(file_system, old_dir + old_name + data_ext, old_dir + new_base + data_ext);
  if (had_memo) {
    const std::u16string ext = level >= 6 ? u".vazm" : u".mmo";
    rename(file_system, old_dir + old_name + ext, old_dir + new_base + ext);
  }
  if (had_blob) {
    const std::u16string ext = level >= 6 ? u".vazb" : u".blb";
    rename(file_system, old_dir + old_name + ext, old_dir + new_base + ext);
  }
  for (const auto& [from, to] : renames) rename(FServices->DataFileSystem(), from, to);
  if (result < 0) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) it->fs->RenameFile(it->to, it->from);
    SetFileName(old_dir + old_name + old_ext);
    const int16_t failure = result;
    const std::u16string failure_text = FServices->LastErrorMsg();
    if (Open(false) >= 0) Setup(false);
    FServices->StoreLastError(static_cast<int16_t>(-failure), failure_text);
    return failure;
  }
  if (!reopen) return 0;
  if (int16_t r = Open(false); r < 0) return r;
  return Setup(false);
}

int16_t TVazBaseTable::RenameIndex(TVazIndexNo index_no, std::u16string_view new_name) {
  if (int16_t r = BeginExclusive(); r < 0) return r;
  int16_t result = 0;
  TVazIndexFile* index_file = GetIndexFile(index_no);
  if (index_file == nullptr) {
    result = RecordError(kVazInternalErrorCode, {});
  } else {
    const std::u16string file_name = CalcIndexFileName(new_name);
    // A name that cannot be a file's is refused before the file is touched.
    result = CheckIndexFileName(new_name, file_name);
    if (result == 0) {
      index_file->Close(true);
      TvwFileSystem* data_fs = FServices->DataFileSystem();
      if (data_fs != nullptr && data_fs->RenameFile(index_file->FileName(), file_name)) {
        index_file->SetName(std::u16string(new_name));
        index_file->SetFileName(file_name);
        WriteIndNames(false);
      } else {
        result = RecordError(3, {index_file->FileName()});
      }
    }
  }
  EndExclusive();
  return result;
}

}  // namespace vaz
