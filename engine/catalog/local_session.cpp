// The local session: its life, opening and closing a database through the
// page manager's shared file systems, creating and deleting databases, and
// the language objects made by the installed factory.
#include "engine/catalog/local_session.h"

#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "engine/foundation/column_defs.h"
#include "engine/foundation/compound_file.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/path_utils.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/text_helpers.h"
#include "engine/foundation/utf_text.h"
#include "platform/os/random.h"

namespace vaz {
namespace {

// Carries a session through its stages: Initialize builds the services, the catalog and, with a
// factory installed, the language objects; OpenDb attaches file systems and opens the catalog;
// CloseDb and Uninitialize undo this. The location is first resolved to a directory or a single
// compound file, which decides which file systems are taken. Data and OS file systems are shared
// through the page manager and must be released to it, while the lock file system belongs to the
// session. CreateDatabase and DeleteDatabase use the same opening and closing steps.
constexpr int16_t kErrFileNotFound = 37;
constexpr int16_t kErrFileInUse = 130;
constexpr int16_t kErrUnknown = 52;
// The engine interface's "File already exists, directory not found or no
// write access".
constexpr int16_t kResultCannotCreate = -54;
constexpr int32_t kStationRange = 2147483647;
constexpr int32_t kNewDatabasePageSize = 8192;
constexpr uint32_t kFileAttrDirectory = 0x10;

// Guards both hooks below, which belong to the process and not to one session.
std::mutex g_hooks_mutex;
IVazLanguageFactory* g_language_factory = nullptr;
TVazUserBreakHook g_user_break_hook;

bool IsDelimiter(char16_t c) { return c == u'\\' || c == u'/'; }

// Trailing delimiters would make the directory's last component empty
// (and its control file ".vazd"); a bare root keeps its one.
std::u16string WithoutTrailingDelimiters(std::u16string path) {
  while (path.size() > 1 && IsDelimiter(path.back())) path.pop_back();
  return path;
}

// The control file of a directory database: the directory, a delimiter
// and its last component with the extension replaced by ".vazd".
// An empty location is the current directory.
std::u16string ControlFilePath(const std::u16string& location) {
  const std::u16string dir =
      location.empty() ? Utf8ToUtf16(std::filesystem::current_path().string()) : location;
  std::u16string parent, name, ext;
  SplitFileName(dir, parent, name, ext);
  // "/data/shop" gives "/data/shop/shop.vazd". The extension is dropped from the file name only,
  // so "/data/shop.old" gives "/data/shop.old/shop.vazd".
  return dir + u"/" + name + kDatabaseFileExt;
}

}  // namespace

// The factory is not owned and must outlive the sessions that use it. A session reads it once in
// Initialize, so a later change does not reach sessions already initialised.
void SetLanguageFactory(IVazLanguageFactory* factory) {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_language_factory = factory;
}

IVazLanguageFactory* LanguageFactory() {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  return g_language_factory;
}

void SetUserBreakHook(TVazUserBreakHook hook) {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_user_break_hook = std::move(hook);
}

// ---- life ----------------------------------------------------------------------------------------

TVazLocalSession::~TVazLocalSession() {
  try {
    Uninitialize();
  } catch (const std::exception&) {
    // A destructor cannot report; the session list uninitialises first.
  }
}

int16_t TVazLocalSession::Initialize(int16_t session_hdl) {
  SetConnectionId(-1);
  FHandle = session_hdl;
  // The services come first because the catalog is built on a pointer to them. The callbacks
  // capture this session and look up the catalog when they are called, so they must not run after
  // Uninitialize has dropped it.
  FServices = std::make_unique<TVazServices>(session_hdl);
  FCatalog = std::make_unique<TVazCatalog>(FServices.get());
  FServices->OnFindRltnIdx = [this](const std::u16string& name) { return FCatalog->FindRltnIdx(name); };
  FServices->OnCalcRltnHdl = [this](TVazRltnIdx rltn_idx) { return FCatalog->CalcRltnHdl(rltn_idx); };
  FServices->OnCreateCalculation = [this](TVazExpressionSyntax kind, const std::u16string& source) {
    return CalculationFactory(kind, source);
  };
  FServices->OnCreateCondition = [this](TVazExpressionSyntax kind, const std::u16string& source) {
    return ConditionFactory(kind, source);
  };
  // The process-wide generator, reseeded in every process: copies of the
  // program started together, or forked from one parent, must not share a
  // station (it names their lock-file slots and log files).
  while (FServices->StationId() == 0) FServices->SetStationId(plat::os::RandomInt(kStationRange));
  FServices->SetStationName(Utf8ToUtf16(std::to_string(FServices->StationId())));
  SetConnectionId(static_cast<int32_t>(FServices->StationId()));
  FServices->SetLogLevel(0);
  // Without a factory the session still works, but the language objects stay empty and the
  // calculation and condition factories return null.
  FLanguages = LanguageFactory();
  if (FLanguages != nullptr) {
    FProgram = FLanguages->CreateProgram(*this);
    FMachine = FLanguages->CreateMachine(*this);
    FCompiler = FLanguages->CreateCompiler(*this);
    FInterpreter = FLanguages->CreateInterpreter(*this);
  }
  return 0;
}

void TVazLocalSession::Uninitialize() {
  // The services mark an initialised session, so a second call, such as the destructor's after an
  // explicit one, does nothing.
  if (FServices == nullptr) return;
  CloseDb();
  // Taken down before the catalog and the services, since these objects were created for this
  // session while both existed. The catalog goes before the services it points to.
  FInterpreter.reset();
  FCompiler.reset();
  FProgram.reset();
  FMachine.reset();
  FCatalog.reset();
  FServices.reset();
  FLanguages = nullptr;
}

// The data file system is the mark of an open database. CloseServices clears it, also after an
// opening that failed halfway.
bool TVazLocalSession::IsOpen() const { return FServices != nullptr && FServices->DataFileSystem() != nullptr; }

TVazLocalSession* TVazLocalSession::FindLocalSession(int16_t session_hdl) {
  if (!ExistsSessionHdl(session_hdl)) return nullptr;
  TVazSession* session = GetSession(session_hdl);
  if (session == nullptr) return nullptr;
  auto* local = dynamic_cast<TVazLocalSession*>(session);
  // A handle of a session of another kind is an error here, whereas LocalSessionOrNil answers null
  // for it.
  if (local == nullptr) throw EInvalidCast();
  return local;
}

// ---- opening and closing -------------------------------------------------------------------------

bool TVazLocalSession::ResolveLocation(std::u16string& location, bool& single_file) {
  location = WithoutTrailingDelimiters(FCatalog->Location());
  single_file = false;
  if (IsExistingFile(location)) {
    // A compound file is itself the database. Another existing file stands for its directory:
    // "/data/shop/orders.dat" leads to "/data/shop".
    if (TvwCompoundFileIntf::IsCompoundFile(location)) {
      single_file = true;
    } else {
      // The control file or a table file names its directory.
      location = ExtractDirPart(location);
    }
  } else if (!location.empty() && !IsDirectory(location)) {
    // A missing path with an extension is an error. Without one it is taken as a single file, so
    // "/data/shop" becomes "/data/shop.vazd"; whether that file exists shows only when
    // TakeDataFileSystem opens it.
    if (!ExtractFileExt(location).empty()) {
      FServices->SetLastError(kErrFileNotFound, location);
      return false;
    }
    location += kDatabaseFileExt;
    single_file = true;
  }
  // The resolved form is stored, so later readers such as DeleteDatabase see the path really used.
  // An empty location or an existing directory passes through and opens as a directory.
  FCatalog->SetLocation(location);
  return true;
}

int16_t TVazLocalSession::TakeOSFileSystem(const std::u16string& name) {
  TVazPageManager& page_manager = GetPageManager();
  TvwFileSystem* fs = page_manager.GetFileSystem(name);
  if (fs == nullptr) {
    auto created = std::make_unique<TvwOSFileSystem>();
    created->SetBaseDirectory(name);
    // Another session may have registered one meanwhile; then that one is
    // taken and ours goes.
    page_manager.AddFileSystem(name, std::move(created));
    // Fetched again even after adding, so that the session holds what the page manager has
    // registered and can give it back with ReleaseFileSystem.
    fs = page_manager.GetFileSystem(name);
  }
  FServices->SetOSFileSystem(fs);
  return 0;
}

int16_t TVazLocalSession::TakeDataFileSystem(const std::u16string& location, bool single_file) {
  TVazPageManager& page_manager = GetPageManager();
  // For a directory this finds the file system TakeOSFileSystem registered under the same name
  // just before, so that step must come first. For a single file the OS file system has an empty
  // name, and the location stands for the compound file.
  TvwFileSystem* fs = page_manager.GetFileSystem(location);
  // A file already registered is in use within this process, which rules out exclusive access. The
  // file system just fetched must be released again, as it has not yet been stored where
  // CloseServices would find it.
  if (fs != nullptr && single_file && FCatalog->Exclusive()) {
    page_manager.ReleaseFileSystem(fs);
    return FServices->SetLastError(kErrFileInUse, FormatArgs{});
  }
  if (fs == nullptr) {
    auto compound = std::make_unique<TvwCompoundFileIntf>();
    compound->SetFileName(location);
    // The read-only and exclusive settings are made before Open, which has to act on them.
    compound->SetReadOnly(FCatalog->ReadOnly());
    compound->SetExclusive(FCatalog->Exclusive());
    try {
      compound->Open();
    } catch (const std::exception&) {
      return FServices->SetLastError(kErrFileNotFound, location);
    }
    page_manager.AddFileSystem(location, std::move(compound));
    fs = page_manager.GetFileSystem(location);
  }
  FServices->SetDataFileSystem(fs);
  return 0;
}

void TVazLocalSession::WriteControlFile(const std::u16string& location) {
  TvwFileSystem* fs = FServices->OSFileSystem();
  const std::u16string path = ControlFilePath(location);
  // An existing control file is left untouched, so opening a database repeatedly does not rewrite
  // it.
  if (fs->FileExists(path)) return;
  const TvwFileHandle handle = fs->CreateFile(path);
  if (!TvwFileSystem::IsValidHandle(handle)) return;  // a database without it still opens
  // The length leaves out the text's terminating zero.
  fs->FileWrite(handle, 0, kControlFileText, static_cast<int32_t>(sizeof(kControlFileText) - 1));
  fs->CloseFile(handle);
}

int16_t TVazLocalSession::OpenCatalog() {
  if (FLanguages != nullptr) {
    FDbEnvironment = FLanguages->CreateEnvironment(*this);
    FDbContext = FLanguages->CreateContext(*this);
  }
  try {
    FCatalog->Open();
  } catch (const EVazEngine& e) {
    FreeDbLanguageObjects();
    // 9999 keeps the error the failing step recorded, but the result
    // still tells that the catalog failed.
    FServices->SetLastError(e);
    // The negated engine code is returned: an error 123 becomes -123, which OpenDb recognises as a
    // failure and answers by closing the services.
    return static_cast<int16_t>(-e.Code());
  } catch (...) {
    FreeDbLanguageObjects();
    throw;
  }
  return 0;
}

int16_t TVazLocalSession::OpenDb() {
  // A second opening would take the file systems and the catalog again
  // while the first still holds them.
  if (IsOpen()) return FServices->SetLastError(kErrUnknown, FormatArgs{FormatArg(u"The database is already open")});
  std::u16string location;
  bool single_file = false;
  if (!ResolveLocation(location, single_file)) return -kErrFileNotFound;
  // A single file passes an empty name, because its data comes from the compound file and not from
  // a directory.
  int16_t result = TakeOSFileSystem(single_file ? std::u16string() : location);
  if (result == 0) result = TakeDataFileSystem(location, single_file);
  if (result == 0) {
    auto lock_fs = std::make_unique<TvwOSFileSystem>();
    if (single_file) {
      FServices->SetDatabaseType(dbtSingleFile);
      // Lock files lie beside the database file.
      lock_fs->SetBaseDirectory(ExtractDirPart(location));
      // The services hold only a plain pointer from here on. CloseServices takes the ownership
      // back and deletes the object.
      FServices->SetLockFileSystem(lock_fs.release());
    } else {
      FServices->SetDatabaseType(dbtDbDirectory);
      lock_fs->SetBaseDirectory(location);
      FServices->SetLockFileSystem(lock_fs.release());
      WriteControlFile(location);
    }
    try {
      result = OpenCatalog();
    } catch (...) {
      // Exceptions other than engine errors pass through OpenCatalog; the file systems are given
      // back here before the exception goes on.
      CloseServices();
      throw;
    }
  }
  // Serves failures at any of the steps above. CloseServices checks each file system for null, so
  // a partly finished opening is undone as well.
  if (result < 0) CloseServices();
  return result;
}

void TVazLocalSession::FreeDbLanguageObjects() {
  FDbContext.reset();
  FDbEnvironment.reset();
}

int16_t TVazLocalSession::CloseDb() {
  // Language objects go first, then the catalog, and the file systems last, so that the catalog
  // can still reach its files while closing.
  FreeDbLanguageObjects();
  if (FCatalog != nullptr) FCatalog->Close();
  CloseServices();
  return 0;
}

void TVazLocalSession::CloseServices() {
  if (FServices == nullptr) return;
  TVazPageManager& page_manager = GetPageManager();
  if (TvwFileSystem* data = FServices->DataFileSystem(); data != nullptr) {
    // The pointer is cleared before the release, so the services never refer to a file system that
    // has been given away. The other two are handled in the same way.
    FServices->SetDataFileSystem(nullptr);
    page_manager.ReleaseFileSystem(data);
  }
  if (TvwFileSystem* lock = FServices->LockFileSystem(); lock != nullptr) {
    FServices->SetLockFileSystem(nullptr);
    // Unlike the other two, the lock file system is not shared. It is closed and then deleted at
    // the end of this block.
    const std::unique_ptr<TvwFileSystem> owned(lock);
    owned->Close();
  }
  if (TvwFileSystem* os = FServices->OSFileSystem(); os != nullptr) {
    FServices->SetOSFileSystem(nullptr);
    page_manager.ReleaseFileSystem(os);
  }
}

// ---- creating and deleting databases ----------------------------------------------------------

void TVazLocalSession::CreateCatalogTables(TVazEncryptionMethod encryption_method, const std::u16string& key) {
  constexpr int16_t kLevel = 6;
  auto wide = [](int32_t length) {
    return TVazDataType::GetStringType(ctWideString, false, length, u"VivedAZ", kLevel);
  };
  // Needs an open database. These are the stored counterparts of the information tables built for
  // databases that are not managed; the column sets differ, so readers cannot treat the two forms
  // alike.
  TVazColumnDefs tables;
  tables.Add(u"Name", wide(44), 0);
  tables.Add(u"FileName", wide(255), 0);
  tables.Add(u"Key", wide(40), 0x10);
  FCatalog->CreateTable(u"sys_UserTables", u"", encryption_method, key, 0, 1000, tables, nullptr, nullptr, nullptr,
                        nullptr, rfmAll, nullptr);
  TVazColumnDefs columns;
  columns.Add(u"Table", wide(44), 0);
  columns.Add(u"Name", wide(40), 0);
  columns.Add(u"DataType", TVazDataType::GetDataType(ctInt16, false, kLevel), 0);
  columns.Add(u"Param", TVazDataType::GetDataType(ctLongInt, false, kLevel), 0);
  columns.Add(u"SelectOfLink", wide(128), 0);
  columns.Add(u"RangeOrFormula", wide(128), 0);
  columns.Add(u"Default", wide(128), 0);
  FCatalog->CreateTable(u"sys_UserColumns", u"", encryption_method, key, 0, 10000, columns, nullptr, nullptr, nullptr,
                        nullptr, rfmAll, nullptr);
}

int16_t TVazLocalSession::CreateDatabase(TVazDatabaseType database_type, const std::u16string& database_name,
                                         TVazManagementLevel management_level,
                                         TVazEncryptionMethod encryption_method, const std::u16string& key) {
  if (IsOpen()) throw Exception(std::string("Session must not be open to create a new database."));
  int16_t result = 0;
  if (database_type == dbtSingleFile) {
    std::u16string path = WithoutTrailingDelimiters(database_name);
    // "/data/shop/" leads to "/data/shop.vazd". An existing file or directory of that name is
    // refused, so nothing is overwritten.
    if (ExtractFileExt(path).empty()) path += kDatabaseFileExt;
    if (IsExistingFile(path) || IsDirectory(path)) return kResultCannotCreate;
    const std::u16string parent = ExtractDirPart(path);
    if (!parent.empty() && !ForceDirs(parent)) return kResultCannotCreate;
    try {
      TvwCompoundFileIntf compound;
      compound.SetPageSize(kNewDatabasePageSize);
      compound.SetFileName(path);
      compound.NewFile();
    } catch (const std::exception&) {
      result = kResultCannotCreate;
    }
  } else {
    const std::u16string dir = WithoutTrailingDelimiters(database_name);
    // An existing directory is accepted, unlike an existing single file. The second test makes
    // sure that the path really is a directory.
    if (!ForceDirs(dir) || !IsDirectory(dir)) result = kResultCannotCreate;
  }
  if (result == 0 && management_level == tmlManaged) {
    // The name is passed on as given. For a single file without an extension ResolveLocation adds
    // it again, since only the file with the extension exists.
    FCatalog->SetLocation(database_name);
    if (OpenDb() == 0) CreateCatalogTables(encryption_method, key);
    CloseDb();
  }
  return result;
}

int16_t TVazLocalSession::DeleteDatabase(const std::u16string& database_path, const std::u16string& key) {
  FCatalog->SetLocation(database_path);
  FCatalog->SetKey(key);
  // Set before OpenDb, which hands these settings to the compound file: deletion needs sole and
  // writable access.
  FCatalog->SetExclusive(true);
  FCatalog->SetReadOnly(false);
  FCatalog->SetDeepFlush(false);
  int16_t result = OpenDb();
  if (result != 0) return result;
  FCatalog->OpenAllTables();
  const int32_t count = FCatalog->RelationCount();
  // The number of passes is limited by the count at the start, so the loop ends even if some
  // relation stays. Numbers without a relation are skipped.
  for (int32_t pass = 0; pass < count && FCatalog->RelationCount() > 0; ++pass) {
    for (auto idx = static_cast<TVazRltnIdx>(FCatalog->RelationCount()); idx >= 1; --idx) {
      if (FCatalog->GetRelation(idx) == nullptr) continue;
      result = FCatalog->DeleteTable(idx, rfmAll, {}, true);
    }
    if (result != 0) return result;
  }
  // Both values are read before CloseDb. The location is the resolved one, including an extension
  // that was added.
  const bool single_file = FCatalog->IsSingleFile();
  const std::u16string location = FCatalog->Location();
  CloseDb();
  // A file system of its own, because the session gave back its shared ones in CloseDb.
  TvwOSFileSystem fs;
  if (single_file) {
    fs.DeleteFile(location);
    return 0;
  }
  // Only the files directly in the directory: subdirectories may hold
  // anything.
  fs.SetBaseDirectory(location);
  TvwFindFileRec rec;
  std::vector<std::u16string> files;
  if (fs.FindFirstFile(u"*.*", 0, rec)) {
    do {
      // Names are gathered first and deleted once the search is closed, so the directory does not
      // change during the search. The directory itself and its subdirectories remain.
      if ((rec.Attr & kFileAttrDirectory) == 0) files.push_back(rec.Name);
    } while (fs.FindNextFile(rec));
    fs.FindFileClose(rec);
  }
  for (const std::u16string& file : files) fs.DeleteFile(file);
  return 0;
}

// ---- languages -----------------------------------------------------------------------------------

void TVazLocalSession::CompileProgram(const TRazUnitList& unit_list, const std::u16string& search_path,
                                      const std::u16string& /*output_file*/) {
  if (FLanguages == nullptr) throw Exception(std::string("No RuzurAZ compiler is installed."));
  FLanguages->CompileProgram(*this, unit_list, search_path);
}

bool TVazLocalSession::UserBreak() {
  if (CtrlU) return true;
  TVazUserBreakHook hook;
  {
    // The hook is copied under the lock and called outside it. A hook that installs another one
    // would otherwise wait for the mutex its own thread holds.
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    hook = g_user_break_hook;
  }
  return hook && hook();
}

bool TVazLocalSession::BreakRequested() {
  // Once a break is seen it stays set in CtrlU, and the hook is not asked again. UserBreak alone
  // does not store its answer.
  if (!CtrlU && UserBreak()) CtrlU = true;
  return CtrlU;
}

TVazLocalSession* TVazLocalSession::LocalSessionOrNil(int16_t session_hdl) {
  return ExistsSessionHdl(session_hdl) ? dynamic_cast<TVazLocalSession*>(GetSession(session_hdl)) : nullptr;
}

TVazCalculation* TVazLocalSession::CalculationFactory(TVazExpressionSyntax kind, const std::u16string& source) {
  // Null means that no language is installed or the syntax is neither of the two known ones, so
  // callers must check for it, as SearchAndReplace does with the condition it requests.
  if (FLanguages == nullptr || (kind != tesRuzurAZ && kind != tesVivedSQL)) return nullptr;
  return FLanguages->CreateCalculation(*this, kind, source);
}

TVazCondition* TVazLocalSession::ConditionFactory(TVazExpressionSyntax kind, const std::u16string& source) {
  if (FLanguages == nullptr || (kind != tesRuzurAZ && kind != tesVivedSQL)) return nullptr;
  return FLanguages->CreateCondition(*this, kind, source);
}

// Takes the same two syntaxes as ConditionFactory, but also hands the factory the accessor the
// condition is made for.
TVazCondition* TVazLocalSession::OwnContextConditionFactory(TVazExpressionSyntax kind, const std::u16string& source,
                                                            TVazAccessor& accessor) {
  if (FLanguages == nullptr || (kind != tesRuzurAZ && kind != tesVivedSQL)) return nullptr;
  return FLanguages->CreateOwnContextCondition(*this, kind, source, accessor);
}

}  // namespace vaz
