// The data directory's engine session and the builder of a new directory.
#include "app/data/data_directory.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

#include "app/data/name_days.h"
#include "app/data/table_schemas.h"
#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/services.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/string_types.h"
#include "engine/storage/base_table.h"
#include "engine/storage/relation_registry.h"
#include "platform/os/utf_text.h"

namespace app {

namespace {

using plat::os::Utf16ToUtf8;
using plat::os::Utf8ToUtf16;

// Opens an engine session on a directory of tables and builds a new directory from the table
// schemas. The builder first refuses a directory that holds one of the table files, then opens a
// session, creates the tables with their indexes and fills Nevn last, since that table must exist
// before it can be opened. Engine calls report failure by result codes, which are turned into
// EDataDirectory here with the session's last error text. The session sets up file systems,
// services and catalog in that order and takes them down in reverse.
constexpr int16_t kSessionHandle = 1;
constexpr int32_t kTableCapacity = 1000;

std::string Lower(std::string_view text) {
  std::string result(text);
  // The lambda takes unsigned char because tolower is undefined for negative values, which a byte
  // above 127 in a file name could give where char is signed.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// The engine's column type of a schema field.
int16_t ColumnType(plat::dataset::TFieldType type) {
  switch (type) {
    case plat::dataset::ftWideString:
      return vaz::ctWideString;
    case plat::dataset::ftFloat:
      return vaz::ctFloat;
    case plat::dataset::ftInteger:
      return vaz::ctLongInt;
    case plat::dataset::ftBoolean:
      return vaz::ctBoolean;
    case plat::dataset::ftMemo:
      return vaz::ctMemo;
    default:
      // A schema type without a case stops the build instead of getting a substitute column; the
      // exception passes through the clean-up in CreateDataDirectory.
      throw EDataDirectory("table schema: field type without a column type");
  }
}

// The language part of the collation ("Hungarian" of "Hungarian_CI_AS"):
// a table names its language, its text columns the whole collation.
std::u16string CollationLanguage() {
  const std::u16string_view name = kTableCollation;
  // In "Hungarian_CI_AS" the underscore is found at 9, so the first nine characters are taken; a
  // name without one gives npos and is used whole.
  return std::u16string(name.substr(0, name.find(u'_')));
}

void CreateTable(TDataDirectorySession& session, const TTableSchema& schema) {
  vaz::TVazColumnDefs columns;
  for (const TFieldSchema& field : schema.Fields) {
    const int16_t type = ColumnType(field.Type);
    // Only wide strings are looked up with a size and the collation; for the other types the
    // field's Size is not used.
    const vaz::TVazDataType* data_type =
        type == vaz::ctWideString
            ? vaz::TVazDataType::GetStringType(type, true, field.Size, kTableCollation, kTableLevel)
            : vaz::TVazDataType::GetDataType(type, true, kTableLevel);
    // Columns are declared nullable without exception, so the schema itself does not force a value
    // into any field.
    columns.Add(Utf8ToUtf16(field.Name), data_type, static_cast<uint16_t>(vaz::kColNullable));
  }
  vaz::TVazNamedDefs indexes;
  for (const TIndexSchema& index : schema.Indexes)
    indexes.Add(new vaz::TVazSortDef(Utf8ToUtf16(index.Name), Utf8ToUtf16(index.Field), index.Unique, false));
  const int16_t result = session.Catalog().CreateTable(
      Utf8ToUtf16(schema.Name), CollationLanguage(), vaz::temNone, u"", kTableLevel, kTableCapacity, columns,
      nullptr, nullptr, nullptr, &indexes, vaz::rfmNone, nullptr);
  // Any result but 0 is a failure. Throwing here ends the build at the first table that fails, and
  // the message names it.
  if (result != 0)
    throw EDataDirectory("table " + std::string(schema.Name) + ": " + session.LastErrorText());
}

void FillNameDays(TDataDirectorySession& session) {
  vaz::TVazCatalog& catalog = session.Catalog();
  const vaz::TVazRltnIdx idx = catalog.OpenTable(u"Nevn", u"", vaz::kAccessRights, true, false, false);
  // Only a positive index stands for an open relation; zero and negative values are treated as
  // failure, before anything has to be closed.
  if (idx <= 0) throw EDataDirectory("table Nevn: " + session.LastErrorText());
  {
    vaz::TVazAccessor rows(catalog.GetRelation(idx), u"namedays");
    for (const TNameDayRow& row : NameDayRows()) {
      // Each step runs only while result is still 0, so the first failure skips the rest of the
      // row, Post included, and reaches the check below with its own code.
      int16_t result = rows.Append();
      if (result == 0) result = rows.SetAsStringW(1, row.DAT, false);
      if (result == 0) result = rows.SetAsStringW(2, row.NEV, false);
      // Only LEIR passes a flag that depends on its text: true when the text is empty. DAT and NEV
      // pass false for every row.
      if (result == 0) result = rows.SetAsStringW(3, row.LEIR, row.LEIR.empty());
      if (result == 0) result = rows.Post();
      if (result != 0) {
        rows.Cancel();
        catalog.CloseRelation(idx, true, true);
        throw EDataDirectory("table Nevn, day " + Utf16ToUtf8(row.DAT) + ": " + session.LastErrorText());
      }
    }
  }
  catalog.CloseRelation(idx, true, true);
}

}  // namespace

TDataDirectorySession::TDataDirectorySession(const std::filesystem::path& dir)
    : dir_(std::filesystem::absolute(dir).lexically_normal()) {
  // The normal form of "data/" still ends in a separator and so has an empty file name; its parent
  // path is "data", the same directory without the separator.
  if (dir_.has_parent_path() && dir_.filename().empty()) dir_ = dir_.parent_path();  // "data/"
  // Paired with FinalizeRelationList, which the destructor calls, and the catch block below when
  // Open fails.
  vaz::InitRelationList();
  const std::u16string base = Utf8ToUtf16(dir_.string());
  // This object stays the session's own and is only lent to the services, for two roles at once.
  // The lock file system is a separate object because its ownership passes to the services.
  file_system_ = std::make_unique<vaz::TvwOSFileSystem>();
  file_system_->SetBaseDirectory(base);
  services_ = std::make_unique<vaz::TVazServices>(kSessionHandle);
  services_->SetOSFileSystem(file_system_.get());
  services_->SetDataFileSystem(file_system_.get());
  auto* lock_file_system = new vaz::TvwOSFileSystem();  // the services own it
  lock_file_system->SetBaseDirectory(base);
  services_->SetLockFileSystem(lock_file_system);
  services_->SetDatabaseType(vaz::dbtDbDirectory);
  // Copies of the program on one directory tell their locks apart by station.
  const auto station = static_cast<uint32_t>(getpid());
  services_->SetStationId(station);
  services_->SetStationName(Utf8ToUtf16(std::to_string(station)));
  services_->SetPrivateDir(base);
  catalog_ = std::make_unique<vaz::TVazCatalog>(services_.get());
  catalog_->SetLocation(base);
  try {
    catalog_->Open();
  } catch (...) {
    // A constructor that throws never gets its destructor run, so the same teardown is repeated
    // here. A change to one of the two belongs in the other as well.
    catalog_.reset();
    services_->SetDataFileSystem(nullptr);
    services_->SetOSFileSystem(nullptr);
    services_.reset();
    vaz::FinalizeRelationList();
    throw;
  }
}

TDataDirectorySession::~TDataDirectorySession() {
  // The catalog was built on the services, so it goes first. The lent file system is then detached
  // before the services are destroyed, and file_system_ frees it afterwards as a member.
  catalog_.reset();
  services_->SetDataFileSystem(nullptr);
  services_->SetOSFileSystem(nullptr);
  services_.reset();
  vaz::FinalizeRelationList();
}

std::string TDataDirectorySession::LastErrorText() const {
  // No error means both a zero code and an empty message; with either one set, a text is made,
  // such as "message (7)" for code 7.
  if (services_->LastErrorCode() == 0 && services_->LastErrorMsg().empty()) return {};
  return Utf16ToUtf8(services_->LastErrorMsg()) + " (" + std::to_string(services_->LastErrorCode()) + ")";
}

std::vector<std::string> DataDirectoryFileNames() {
  std::vector<std::string> names;
  for (const TTableSchema& table : TableSchemas())
    for (std::string& name : TableFileNames(table)) names.push_back(std::move(name));
  return names;
}

std::vector<std::string> ExistingDataFiles(const std::filesystem::path& dir) {
  std::set<std::string> present;
  std::error_code error;
  // With the error_code form a missing or unreadable directory gives an end iterator instead of an
  // exception, so present stays empty and the result is empty too.
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    present.insert(Lower(entry.path().filename().string()));
  std::vector<std::string> found;
  // Both sides are lowered for the comparison, but the name is returned as the schema spells it,
  // not as the directory does.
  for (const std::string& name : DataDirectoryFileNames())
    if (present.count(Lower(name)) != 0) found.push_back(name);
  return found;
}

void CreateDataDirectory(const std::filesystem::path& dir) {
  std::error_code error;
  if (std::filesystem::exists(dir, error) && !std::filesystem::is_directory(dir, error))
    throw EDataDirectory(dir.string() + ": not a directory");
  // This refusal is what entitles the catch block below to delete by name: past this point none of
  // the listed names was found in dir.
  if (const std::vector<std::string> found = ExistingDataFiles(dir); !found.empty())
    throw EDataDirectory(dir.string() + " already holds table files (" + found.front() + ")");
  std::filesystem::create_directories(dir, error);
  if (error) throw EDataDirectory(dir.string() + ": " + error.message());

  try {
    // The session lives inside the try block, so when something throws it is destroyed before the
    // handler starts, and the files are removed only after the catalog and services are gone.
    TDataDirectorySession session(dir);
    for (const TTableSchema& table : TableSchemas()) CreateTable(session, table);
    FillNameDays(session);
  } catch (...) {
    // Nothing of ours was there before: take away what was made.
    for (const std::string& name : DataDirectoryFileNames()) std::filesystem::remove(dir / name, error);
    // The caller gets the exception that stopped the build; a removal that fails only sets error
    // and does not replace it.
    throw;
  }
}

}  // namespace app
