// Construction, properties, file names, creating, opening, setting up,
// closing and renaming of the physical table.
#include "engine/storage/base_table.h"

#include "engine/storage/blob_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/redo_log.h"

namespace vaz {

TVazBaseTable::TVazBaseTable(TVazServices* services)
    : TVazRelation(services),
      FCryptor(std::make_unique<TvwCryptor>()),
      FKeyDefs(std::make_unique<TVazNamedDefs>()),
      FChecks(std::make_unique<TVazNamedDefs>()),
      FForeignKeyDefs(std::make_unique<TVazNamedDefs>()) {}
TVazBaseTable::~TVazBaseTable() = default;
void TVazBaseTable::SetFileName(const std::u16string& file_name) { FFileName = file_name; }
void TVazBaseTable::SetCollationName(const std::u16string& name) { FCollationName = name; }
std::u16string TVazBaseTable::GetCollationName() const { return FCollationName; }
TVazEncryptionMethod TVazBaseTable::EncryptionMethod() const { return temNone; }
void TVazBaseTable::SetEncryptionMethod(TVazEncryptionMethod) {}
const std::u16string& TVazBaseTable::Key() const { return FCryptor->Key(); }
void TVazBaseTable::SetKey(const std::u16string& key) { FCryptor->SetKey(key); }
std::u16string TVazBaseTable::MemoFileName() const { return {}; }
std::u16string TVazBaseTable::BlobFileName() const { return {}; }
std::u16string TVazBaseTable::FullTextIndexFileName(std::u16string_view) const { return {}; }
std::u16string TVazBaseTable::PhysicalDirectory() const { return {}; }
std::u16string TVazBaseTable::LockFileBaseName() const { return {}; }
std::u16string TVazBaseTable::RedoLogBaseName() const { return {}; }
void TVazBaseTable::GetFileNames(std::vector<std::u16string>&) {}
bool TVazBaseTable::UsesHeapFile(int16_t) const { return true; }
std::u16string TVazBaseTable::GetIndexDirectory(TVazIndexKind) { return {}; }
TVazEncryption* TVazBaseTable::GetEncryption() { return nullptr; }
bool TVazBaseTable::Active() const { return false; }
std::u16string TVazBaseTable::FullName() const { return {}; }
std::u16string TVazBaseTable::Name() const { return {}; }
int32_t TVazBaseTable::RecordSize() const { return 0; }
int32_t TVazBaseTable::RecordCount() { return 0; }
int64_t TVazBaseTable::StorageSize() { return 0; }
int32_t TVazBaseTable::ConstraintCount() const { return 0; }
TVazCheckDef* TVazBaseTable::GetConstraint(int32_t) const { return nullptr; }
int32_t TVazBaseTable::IntegrityRuleCount() const { return 0; }
TVazForeignKeyDef* TVazBaseTable::GetIntegrityRule(int32_t) const { return nullptr; }
int32_t TVazBaseTable::CandidateKeyCount() const { return 0; }
TVazCandidateKeyDef* TVazBaseTable::GetCandidateKeyDef(int32_t) const { return nullptr; }
void TVazBaseTable::AddCheck(TVazCheckDef*) {}
int16_t TVazBaseTable::GetBaseField(int16_t, std::u16string&, std::u16string&) { return 0; }
std::u16string TVazBaseTable::GetBlobBaseDir(int16_t) { return {}; }
TvwFileSystem* TVazBaseTable::GetIndexFileSystem(TVazIndexKind) { return nullptr; }
TvwFileSystem* TVazBaseTable::FileSystem() const { return nullptr; }
int64_t TVazBaseTable::GetBlobStorageSize() const { return 0; }
int64_t TVazBaseTable::GetMemoStorageSize() const { return 0; }
bool TVazBaseTable::IsBlobDamaged() const { return false; }
bool TVazBaseTable::IsMemoDamaged() const { return false; }
bool TVazBaseTable::IsSameTableName(std::u16string_view) const { return false; }
int32_t TVazBaseTable::GetFirstRecordNo() { return 0; }
int32_t TVazBaseTable::GetNextRecordNo(int32_t) { return 0; }
int32_t TVazBaseTable::GetPrevRecordNo(int32_t) { return 0; }
int32_t TVazBaseTable::GetLastRecordNo() { return 0; }
void TVazBaseTable::AddListener(IRelationListener*) {}
void TVazBaseTable::RemoveListener(IRelationListener*) {}
int16_t TVazBaseTable::NewFile(TvwFileSystem*, TVazNamedDefs*, TvwObjectList*, TvwObjectList*) { return 0; }
int16_t TVazBaseTable::OpenFiles(bool) { return 0; }
int16_t TVazBaseTable::Setup(bool) { return 0; }
int16_t TVazBaseTable::CloseFiles() { return 0; }
int16_t TVazBaseTable::OpenForTranslate() { return 0; }
int16_t TVazBaseTable::CloseForTranslate() { return 0; }
int16_t TVazBaseTable::Rename(std::u16string_view) { return 0; }
int16_t TVazBaseTable::RenameIndex(TVazIndexNo, std::u16string_view) { return 0; }
int16_t TVazBaseTable::OpenLockFile() { return 0; }
void TVazBaseTable::CloseLockFile() {}
int16_t TVazBaseTable::CheckFirstRecord() { return 0; }
void TVazBaseTable::ResetNativeSortDef() {}
std::unique_ptr<TVazClientStorage> TVazBaseTable::MakeStorage(TvwFileSystem*, const std::u16string&, bool) {
  return nullptr;
}

}  // namespace vaz
