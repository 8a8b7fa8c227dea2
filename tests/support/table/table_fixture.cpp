/*
 * Builds a session's services on a directory and makes or opens physical tables through them. Both
 * constructors end in Init, which connects the file systems, the station and the page manager
 * client; the destructor takes these apart again. Create builds on Define and finishes the
 * translate phase that Define opens. Tables get a bare pointer to the services, so they have to be
 * gone before the session is. Failures while making a table fail the running test, while Open only
 * hands its error code back.
 */
#include "tests/support/table/table_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/foundation/column_types.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/utf_text.h"

namespace vaz::testing_support {

namespace {

constexpr int32_t kCacheSizeKb = 40960;

}  // namespace

// temp_ is declared before dir_, so the directory exists by the time its path is copied.
TTableSession::TTableSession(int16_t session_hdl, uint32_t station)
    : temp_(std::make_unique<testsupport::TempDir>()), dir_(temp_->path()) {
  Init(session_hdl, station);
}

TTableSession::TTableSession(const std::string& dir, int16_t session_hdl, uint32_t station) : dir_(dir) {
  Init(session_hdl, station);
}

void TTableSession::Init(int16_t session_hdl, uint32_t station) {
  session_hdl_ = session_hdl;
  os_.SetBaseDirectory(Utf8ToUtf16(dir_));
  services_ = std::make_unique<TVazServices>(session_hdl);
  services_->SetOSFileSystem(&os_);
  services_->SetDataFileSystem(&os_);
  // Unlike os_, this one is on the heap, because the services free it; os_ is a member and is only
  // lent to them.
  auto* lock_fs = new TvwOSFileSystem();
  lock_fs->SetBaseDirectory(Utf8ToUtf16(dir_));
  services_->SetLockFileSystem(lock_fs);
  services_->SetDatabaseType(dbtDbDirectory);
  services_->SetStationId(station);
  services_->SetStationName(Utf8ToUtf16(std::to_string(station)));
  services_->SetPrivateDir(Utf8ToUtf16(dir_));
  GetPageManager().RegisterClient(session_hdl, kCacheSizeKb);
}

TTableSession::~TTableSession() {
  // The data file system is the OS file system this object owns; the lock
  // file system goes with the services.
  services_->SetDataFileSystem(nullptr);
  // Both lent pointers are cleared before the services go, so that nothing there can still reach
  // os_.
  services_->SetOSFileSystem(nullptr);
  services_.reset();
  // Handle and size repeat those of RegisterClient in Init; change them together.
  GetPageManager().UnregisterClient(session_hdl_, kCacheSizeKb);
}

// The caller keeps ownership, so `file_system` has to live until it is replaced or the session
// ends. Lock files are not affected.
void TTableSession::UseFileSystem(TvwFileSystem* file_system) {
  if (file_system == nullptr) file_system = &os_;
  services_->SetOSFileSystem(file_system);
  services_->SetDataFileSystem(file_system);
}

// The session's current lock file system is deleted at once, so no table may still be using it.
// release() then passes the new one to the services.
void TTableSession::UseLockFileSystem(std::unique_ptr<TvwFileSystem> file_system) {
  delete services_->LockFileSystem();
  services_->SetLockFileSystem(file_system.release());
}

// With u"orders", level 6 gives dir/orders.vazt and level 5 gives dir/orders.dat. A table made at
// a lower level must therefore be opened with that level too, since Open defaults to 6.
std::u16string TTableSession::TablePath(std::u16string_view name, int16_t level) const {
  return Utf8ToUtf16(dir_) + u"/" + std::u16string(name) + (level >= 6 ? u".vazt" : u".dat");
}

std::u16string TTableSession::PathOf(std::string_view file) const { return Utf8ToUtf16(dir_ + "/" + std::string(file)); }

bool TTableSession::Exists(std::string_view file) const {
  return std::filesystem::exists(dir_ + "/" + std::string(file));
}

std::vector<std::string> TTableSession::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string TTableSession::LastError() const {
  return std::to_string(services_->LastErrorCode()) + ": " + Utf16ToUtf8(services_->LastErrorMsg());
}

int16_t TTableSession::AddColumn(TVazBaseTable& table, const TColumnSpec& column) {
  return table.AddColumn(column.Name, static_cast<int8_t>(column.Type), column.Size, column.Options,
                         column.Specification, column.Formula);
}

// Only the object is set up here; the files come with NewFile. The table is returned still open
// for translate, and a caller other than Create has to close that phase itself.
std::unique_ptr<TVazBaseTable> TTableSession::Define(std::u16string_view name, int16_t level,
                                                     const std::vector<TColumnSpec>& columns,
                                                     const TTableOptions& options) {
  auto table = std::make_unique<TVazBaseTable>(services_.get());
  table->SetLevel(level);
  table->SetCapacity(options.Capacity);
  table->SetCollationName(options.Collation);
  table->SetFileName(TablePath(name, level));
  for (const TColumnSpec& column : columns) {
    const int16_t r = AddColumn(*table, column);
    if (r != 0) {
      ADD_FAILURE() << "AddColumn " << Utf16ToUtf8(column.Name) << ": " << LastError();
      return nullptr;
    }
  }
  table->OpenForTranslate();
  table->SetEncryptionMethod(options.Encryption);
  table->SetKey(options.Key);
  return table;
}

std::unique_ptr<TVazBaseTable> TTableSession::Create(std::u16string_view name, int16_t level,
                                                     const std::vector<TColumnSpec>& columns,
                                                     const std::vector<TIndexSpec>& indexes,
                                                     const TTableOptions& options) {
  auto table = Define(name, level, columns, options);
  if (table == nullptr) return nullptr;
  // Any result other than 0 is a failure here, whereas CreateUserIndex below fails only with a
  // negative one.
  if (int16_t r = table->NewFile(services_->DataFileSystem(), options.Checks, options.CandidateKeys, options.ForeignKeys);
      r != 0) {
    ADD_FAILURE() << "NewFile " << Utf16ToUtf8(name) << ": " << r << " " << LastError();
    return nullptr;
  }
  for (const TIndexSpec& index : indexes) {
    const int16_t r = table->CreateUserIndex(index.Name, index.Specification, index.Unique, 0, nullptr);
    if (r < 0) {
      ADD_FAILURE() << "CreateUserIndex " << Utf16ToUtf8(index.Name) << ": " << r << " " << LastError();
      return nullptr;
    }
  }
  // Runs after the loop, so the names of all user indexes are there to be written.
  table->WriteIndNames(true);
  table->CloseForTranslate();
  return table;
}

std::unique_ptr<TVazBaseTable> TTableSession::CreateCheckReport() {
  return Create(u"CheckResults", 6, CheckReportColumns());
}

std::unique_ptr<TVazBaseTable> TTableSession::Open(std::u16string_view name, uint16_t rights, int16_t* result,
                                                   bool force, const std::u16string& key, int16_t level) {
  auto table = std::make_unique<TVazBaseTable>(services_.get());
  table->SetRights(rights);
  table->SetFileName(TablePath(name, level));
  table->SetKey(key);
  // Setup runs only if Open did not fail, and its result replaces Open's. Positive results are
  // reported as 0: Open 0 and Setup -3 give -3 and nil, Open 0 and Setup 2 give 0 and the table.
  int16_t r = table->Open(force);
  if (r >= 0) r = table->Setup(force);
  if (result != nullptr) *result = r < 0 ? r : 0;
  if (r < 0) return nullptr;
  return table;
}

}  // namespace vaz::testing_support
