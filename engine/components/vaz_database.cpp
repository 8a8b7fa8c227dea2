/*
 * Connects the dataset components to one engine session: it opens and closes the session, passes
 * settings and transactions to it, and opens tables for the datasets. Properties are kept in
 * fields and reach the engine either in DoConnect or, for some, at once while connected.
 * Components enter a process-wide list guarded by one lock, through which engine callbacks find
 * their way back from a session or table handle to a component. Negative engine codes become
 * exceptions in most methods, and sessions made here are deleted on the failure paths as well.
 */
#include "engine/components/vaz_database.h"

#include <algorithm>

#include "engine/components/component_errors.h"
#include "engine/components/relation_operations.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/vaz_dataset.h"
#include "engine/components/vaz_query.h"
#include "engine/components/vaz_table.h"
#include "engine/foundation/column_types.h"
#include "platform/dataset/dataset.h"

namespace vaz::components {

using namespace plat::dataset;

namespace {

constexpr const char* kDisconnected = "Cannot perform this action on a disconnected database";

std::u16string W(const std::string& text) { return Utf8ToUtf16(text); }

// Fills a fixed-size text field of an engine structure. The zero fill comes first and at most N -
// 1 units are copied, so the text is terminated even when cut: with N = 4, "abcde" is stored as
// "abc" and a zero.
template <size_t N>
void PutText(char16_t (&dest)[N], const std::string& text) {
  const std::u16string wide = W(text);
  std::fill(std::begin(dest), std::end(dest), u'\0');
  std::copy_n(wide.begin(), std::min(wide.size(), N - 1), dest);
}

// Finds the component of a session and asks its password handler, with the
// list's lock released before the handler runs.
int16_t PasswordCallback(int16_t sess_hdl, const char16_t* table_name, char16_t* key) {
  TVazDatabase::TPasswordEvent handler;
  // Serves as a found flag after the lock is released; the call below goes through the copied
  // handler, not through this pointer.
  TVazDatabase* database = nullptr;
  {
    std::lock_guard lock(TVazDatabase::ListLock());
    for (TVazDatabase* db : TVazDatabase::List())
      if (db->Handle() == sess_hdl) {
        database = db;
        handler = db->OnPassword;
        break;
      }
  }
  // An answer of 1 means no key is supplied: no component has this session, it has no handler, or
  // the handler left retry false. An answer of 0 means key has been filled.
  if (database == nullptr || !handler) return 1;
  std::string new_key;
  bool retry = false;
  handler(nullptr, Utf16ToUtf8(table_name ? std::u16string(table_name) : std::u16string()), new_key, retry);
  if (!retry) return 1;
  std::u16string wide = W(new_key);
  // A key is cut to 80 UTF-16 units and then terminated, so the engine's buffer must hold 81.
  if (wide.size() > 80) wide.resize(80);
  std::copy(wide.begin(), wide.end(), key);
  key[wide.size()] = u'\0';
  return 0;
}

}  // namespace

// ---- definitions of the tables opened at connect ---------------------------------------

void TVazBaseTableDef::SetUseEditLocks(bool value) {
  // Setting the same value again does not reach the engine. A value set while disconnected is just
  // stored; DoConnect applies it after opening the table.
  if (value == use_edit_locks_) return;
  use_edit_locks_ = value;
  if (database_ != nullptr && database_->Connected()) database_->ActivateTableEditLocks(name_, value);
}

// The list owns the definition through a unique_ptr, so the returned pointer stays valid when the
// vector grows. Names are not checked for duplicates; IndexOf then finds the earliest one.
TVazBaseTableDef* TVazBaseTableDefs::AddTableDef(const std::string& name) {
  items_.push_back(std::make_unique<TVazBaseTableDef>(database_, name));
  return items_.back().get();
}

int TVazBaseTableDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i]->Name(), name)) return static_cast<int>(i);
  return -1;
}

TVazBaseTableDef* TVazBaseTableDefs::Find(const std::string& name) const {
  const int index = IndexOf(name);
  return index < 0 ? nullptr : Items(index);
}

// ---- the list of database components ----------------------------------------------------

std::recursive_mutex& TVazDatabase::ListLock() {
  // Being a function-local static, the lock is built on first use, so components created during
  // static initialization find it ready. It is recursive so that a thread already holding it can
  // call FindDatabaseByName or create a component.
  static std::recursive_mutex lock;
  return lock;
}

std::vector<TVazDatabase*>& TVazDatabase::List() {
  static std::vector<TVazDatabase*> list;
  return list;
}

// Gives the position in List() of the component with this name, or -1. The search goes on after a
// match so that a second one raises an error instead of being ignored. The index holds while the
// list is unchanged; the lock taken here ends on return, so a caller that needs the index to stay
// good holds ListLock itself.
int FindDatabaseByName(const std::string& name, const TVazDatabase* skip) {
  std::lock_guard lock(TVazDatabase::ListLock());
  const auto& list = TVazDatabase::List();
  int found = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == skip || !SameText(list[i]->DatabaseName(), name)) continue;
    if (found >= 0) DatabaseError(Format("Database name \"%s\" is not unique", name));
    found = static_cast<int>(i);
  }
  return found;
}

void TableChangeCallback(int16_t, int16_t table_hdl, int32_t rec_no1, int32_t rec_no2) {
  // Table handles are unique in the process, so the handle alone finds the
  // dataset, whatever session number the engine passes.
  std::lock_guard lock(TVazDatabase::ListLock());
  // The list stays locked while the datasets react, so no component can be added or removed by
  // another thread during the walk.
  for (TVazDatabase* database : TVazDatabase::List()) database->NotifyTableChange(table_hdl, rec_no1, rec_no2);
}

// ---- the component -------------------------------------------------------------------------

TVazDatabase::TVazDatabase(TComponent* owner) : TCustomConnection(owner) {
  std::lock_guard lock(ListLock());
  List().push_back(this);
}

TVazDatabase::~TVazDatabase() {
  // The order matters: clients are notified first, then the connection is closed, and the list
  // entry goes last, so callbacks arriving during the close can still find the component.
  NotifyRemoval();
  try {
    if (Connected()) Close();
  } catch (...) {
    // An exception must not leave a destructor, so a failing close is handed to the general
    // handler and the removal from the list still takes place.
    HandleCurrentException();
  }
  std::lock_guard lock(ListLock());
  auto& list = List();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TVazDatabase::SetName(const std::string& name) {
  TComponent::SetName(name);
  // The component's name becomes the database name just while that is empty; a later rename leaves
  // the database name alone.
  if (database_name_.empty()) database_name_ = name;
}

void TVazDatabase::SetDatabaseName(const std::string& value) {
  if (Connected()) DatabaseError("Cannot change the database name when connected", this);
  database_name_ = value;
}

void TVazDatabase::SetLocation(const std::string& value) {
  if (Connected()) DatabaseError("Cannot change location while database is open", this);
  location_ = value;
}

void TVazDatabase::SetPrivateDir(const std::string& value) {
  if (Connected()) DatabaseError("Cannot change private directory while database is open", this);
  private_dir_ = value;
}

// The open options are read when DoConnect opens the database, so a change cannot act on an open
// one. The connection is closed and not reopened; the new value counts from the next connect.
void TVazDatabase::ChangeOpenOption() {
  if (Connected()) Close();
}

void TVazDatabase::SetExclusive(bool value) {
  if (value == exclusive_) return;
  ChangeOpenOption();
  exclusive_ = value;
}

void TVazDatabase::SetReadOnly(bool value) {
  ChangeOpenOption();
  read_only_ = value;
}

void TVazDatabase::SetSharedReadOnly(bool value) {
  if (value == shared_read_only_) return;
  ChangeOpenOption();
  shared_read_only_ = value;
}

void TVazDatabase::SetDatabaseType(TVazDatabaseType value) {
  if (value == database_type_) return;
  ChangeOpenOption();
  // This choice is used by CreateDatabase. A successful connect replaces it with the kind the
  // engine reports for the opened database.
  database_type_ = value;
}

// The engine takes these four settings in one call, so a change to one of them sends the others
// again with their current values. DoConnect calls this too, which delivers values set while
// disconnected.
void TVazDatabase::ApplySettings() {
  CheckEngineResult(VazSessSetSettings(session_hdl_, case_sensitive_, caret_switch_, auto_create_indexes_,
                                       locking_timeout_),
                    session_hdl_, "Setting session settings");
}

void TVazDatabase::SetCaseSensitive(bool value) {
  if (value == case_sensitive_) return;
  case_sensitive_ = value;
  if (Connected()) ApplySettings();
}

void TVazDatabase::SetCaretSwitch(bool value) {
  if (value == caret_switch_) return;
  caret_switch_ = value;
  if (Connected()) ApplySettings();
}

void TVazDatabase::SetAutoCreateIndexes(bool value) {
  if (value == auto_create_indexes_) return;
  auto_create_indexes_ = value;
  if (Connected()) ApplySettings();
}

// Page size and block size share one engine call, so this setter and SetBlobBlockSize each pass
// both fields.
void TVazDatabase::SetIndexPageSize(int32_t value) {
  index_page_size_ = value;
  if (Connected())
    CheckEngineResult(VazSessSetSystemSettings(session_hdl_, index_page_size_, blob_block_size_), session_hdl_,
                      "Setting system settings");
}

void TVazDatabase::SetBlobBlockSize(int32_t value) {
  blob_block_size_ = value;
  if (Connected())
    CheckEngineResult(VazSessSetSystemSettings(session_hdl_, index_page_size_, blob_block_size_), session_hdl_,
                      "Setting system settings");
}

// The field keeps the full value, but the engine receives the low 16 bits: 65537 (0x10001) arrives
// as 1.
void TVazDatabase::SetLogLevel(int32_t value) {
  log_level_ = value;
  if (Connected())
    CheckEngineResult(VazSessSetLogLevel(session_hdl_, static_cast<int16_t>(value & 0xFFFF)), session_hdl_,
                      "Setting log level");
}

void TVazDatabase::CheckConnected() const {
  if (!Connected()) DatabaseError(kDisconnected, this);
}

void TVazDatabase::DoConnect() {
  TCustomConnection::DoConnect();
  {
    // The name must be unique among connected components, since datasets find their database by
    // name. The test comes before the session is created, so a refusal leaves nothing to free.
    std::lock_guard lock(ListLock());
    for (TVazDatabase* other : List())
      if (other != this && other->database_name_ == database_name_ && other->Connected())
        DatabaseError(Format("Duplicate database name: \"%s\"", Name()));
  }
  const int16_t session = VazCreateSession(W(location_));
  CheckEngineResult(session, session, "Connecting to database \"%s\"", location_);
  // The handle is stored before the database is opened because PasswordCallback looks for the
  // component by this handle while VazSessOpenDb runs.
  session_hdl_ = session;
  try {
    TVazNetParams params;
    // The defaults are read first so that the fields not set below go back to the engine
    // unchanged.
    VazSessGetDefaultNetParams(session_hdl_, params);
    params.NetDirs[0] = u'\0';
    PutText(params.PrivateDir, private_dir_);
    PutText(params.StationName, connection_name_);
    connection_id_ = params.StationNo;
    // A timeout of 0 stands for the default of 20000.
    params.ServerTimeout = server_timeout_ == 0 ? 20000 : server_timeout_;
    VazSessSetNetParams(session_hdl_, params);
    VazSessSetPasswordCallback(session_hdl_, &PasswordCallback);
    VazSessSetSystemSettings(session_hdl_, index_page_size_, blob_block_size_);
    // The open options are combined as bits: 1 read-only, 2 exclusive, 4 secure flushing, 8 shared
    // read-only. Exclusive with secure flushing, for example, gives 6.
    uint16_t attributes = 0;
    if (read_only_) attributes |= 1;
    if (exclusive_) attributes |= 2;
    if (flush_mode_ == tfmSecure) attributes |= 4;
    if (shared_read_only_) attributes |= 8;
    int16_t result = VazSessOpenDb(session_hdl_, W(location_), W(user_name_), W(password_), cache_size_kb_, attributes);
    // On -58 the open is tried once more as read-only and exclusive, but not when either was
    // already asked for. With secure flushing the attributes go from 4 to 7. When the retry
    // succeeds, both properties are changed to show how the database is really open; when it
    // fails, its code is the one reported.
    if (result == -58 && !read_only_ && !exclusive_) {
      const int16_t retry =
          VazSessOpenDb(session_hdl_, W(location_), W(user_name_), W(password_), cache_size_kb_, attributes | 3);
      if (retry >= 0) {
        read_only_ = true;
        exclusive_ = true;
      }
      result = retry;
    }
    if (result < 0) RaiseEngineErrorFmt(session_hdl_, result, "Opening database \"%s\"", location_);
    TVazDatabaseInfo info;
    // The level and the method are remembered from the opened database; CreateDatabase uses these
    // fields for a new one.
    if (VazSessGetDbInfo(session_hdl_, info) >= 0) {
      management_level_ = info.ManagementLevel;
      encryption_method_ = info.EncryptionMethod;
    }
    ApplySettings();
    VazSessSetLogLevel(session_hdl_, static_cast<int16_t>(log_level_ & 0xFFFF));
    database_type_ = VazSessIsSingleFile(session_hdl_) == 1 ? dbtSingleFile : dbtDirectory;
    // The defined tables are opened with an empty key, so a protected one asks OnPassword. Edit
    // locks are applied after the open because ActivateTableEditLocks needs the relation's handle.
    for (int i = 0; i < table_defs_.Count(); ++i) {
      TVazBaseTableDef* def = table_defs_.Items(i);
      OpenRelationByName(def->Name(), "", false, RelationOpenFlags(false, kAllAccessRights, tfmDefault));
      ActivateTableEditLocks(def->Name(), def->UseEditLocks());
    }
  } catch (...) {
    // The failure is raised with the session's last error read above; the
    // session goes only now.
    VazSessDelete(session_hdl_);
    session_hdl_ = 0;
    throw;
  }
}

void TVazDatabase::DoDisconnect() {
  // The datasets close while the session still exists, since their cursors belong to it. Counting
  // down keeps the remaining indices right when a closing dataset leaves the list.
  for (int i = DataSetCount() - 1; i >= 0; --i) DataSets(i)->Close();
  // A connect that failed has already set the handle to 0, so no session is deleted twice.
  if (session_hdl_ > 0) {
    VazSessCloseDb(session_hdl_);
    VazSessDelete(session_hdl_);
  }
  session_hdl_ = 0;
  TCustomConnection::DoDisconnect();
}

// Builds the flag word for VazSessOpenTable. The low four bits carry the access rights, 0x100
// exclusive use and 0x200 secure flushing. The database's own exclusive setting wins over a false
// argument, and tfmDefault takes the database's flush mode. Full rights 0x0F with exclusive use
// give 0xF8F0 | 0x0F | 0x100 = 0xF9FF.
uint16_t TVazDatabase::RelationOpenFlags(bool exclusive, TVazAccessRights access_rights,
                                         TVazFlushMode flush_mode) const {
  uint16_t flags = 0xF8F0 | (access_rights & 0x0F);
  if (exclusive || exclusive_) flags |= 0x100;
  if (flush_mode == tfmSecure || (flush_mode == tfmDefault && flush_mode_ == tfmSecure)) flags |= 0x200;
  return flags;
}

int16_t TVazDatabase::OpenRelationByName(const std::string& table_name, const std::string& key, bool force,
                                         uint16_t rights) {
  // A relation that is already open is returned as it is: key, force and rights have no effect on
  // it. This also ends the recursion below when tables link to each other in a circle.
  const int16_t existing = VazSessFindRltnHdl(session_hdl_, W(table_name));
  if (existing > 0) return existing;
  std::string current_key = key;
  bool cache_closed = false;
  int16_t result = 0;
  for (;;) {
    result = VazSessOpenTable(session_hdl_, W(table_name), W(current_key), rights, true, force);
    // On -2 the unneeded tables are closed and the open is repeated. The flag allows this once, so
    // a second -2 is returned instead of looping.
    if (result == -2 && !cache_closed) {
      CloseCachedTables();
      cache_closed = true;
      continue;
    }
    // On -12 the handler is asked for a key, and again after each wrong one, until the open
    // succeeds or the handler leaves retry false. The key is cleared first, so a rejected one is
    // not offered to the handler.
    if (result == -12) {
      current_key.clear();
      bool retry = false;
      if (OnPassword) OnPassword(this, table_name, current_key, retry);
      if (retry) continue;
    }
    break;
  }
  if (result <= 0) return result;
  // The tables that its link and relation columns name are opened with it.
  const int16_t temp = VazTableCreate(result, u"CheckRelationOpen_Temp");
  if (temp > 0) {
    const std::string::size_type slash = table_name.find_last_of("/\\");
    // Linked names are taken relative to the table's own directory: for "data/Orders" the prefix
    // is "data/", so a link to "Items" opens "data/Items". Without a slash the prefix is empty.
    const std::string directory = slash == std::string::npos ? std::string() : table_name.substr(0, slash + 1);
    const int16_t count = VazTableGetNumFields(temp);
    for (int16_t no = 1; no <= count; ++no) {
      TVazFieldSpec spec;
      if (VazTableGetFieldSpec(temp, no, spec) < 0) continue;
      if (spec.FldType != ctLink && spec.FldType != ctRelation) continue;
      const std::string linked = directory + Utf16ToUtf8(spec.SelectOrLink);
      // The linked table gets the caller's key, not one the handler supplied for this table, and
      // opens its own linked tables in turn. Its result is ignored, so a missing linked table does
      // not make this open fail.
      if (VazSessFindRltnHdl(session_hdl_, W(linked)) <= 0) OpenRelationByName(linked, key, force, rights);
    }
    VazTableDelete(temp);
  }
  return result;
}

int16_t TVazDatabase::OpenTable(const std::string& table_name, const std::string& key, bool exclusive,
                                TVazAccessRights access_rights, TVazFlushMode flush_mode) {
  CheckConnected();
  const int16_t result =
      OpenRelationByName(table_name, key, false, RelationOpenFlags(exclusive, access_rights, flush_mode));
  if (result < 0) RaiseEngineErrorFmt(session_hdl_, result, "Opening table \"%s\"", table_name);
  return result;
}

void TVazDatabase::AddTable(const std::string& table_name) {
  CheckEngineResult(VazSessAddTable(session_hdl_, W(table_name)), session_hdl_, "Adding table");
}

void TVazDatabase::RemoveTable(const std::string& table_name) {
  CheckEngineResult(VazSessRemoveTable(session_hdl_, W(table_name)), session_hdl_, "Removing table");
}

void TVazDatabase::CloseCachedTables() {
  CheckConnected();
  CheckEngineResult(VazSessCloseUnneededTables(session_hdl_), session_hdl_, "Closing tables");
}

// Closes the datasets but keeps the session connected, unlike DoDisconnect.
void TVazDatabase::CloseDataSets() {
  for (int i = DataSetCount() - 1; i >= 0; --i) DataSets(i)->Close();
}

void TVazDatabase::RefreshDataSets() {
  CheckConnected();
  // Changes are registered with the session before the datasets reread. Datasets that are editing
  // or inserting are passed over, so their unsaved record is not disturbed.
  VazSessRegisterModifications(session_hdl_);
  for (int i = 0; i < DataSetCount(); ++i) {
    auto* dataset = dynamic_cast<TVazDataSet*>(DataSets(i));
    if (dataset != nullptr && dataset->Active() && dataset->State() == dsBrowse) dataset->RefreshFromEngine();
  }
}

void TVazDatabase::GetTableNames(std::vector<std::string>& list, bool system_tables) {
  list.clear();
  if (system_tables) return;
  // A closed database is opened for the query and closed again on success and on failure, so the
  // caller finds the connection as it was.
  const bool was_connected = Connected();
  if (!was_connected) Open();
  try {
    // The length first, so that the whole list is read however long it is.
    std::u16string names;
    const int32_t length = VazSessGetTableNames(session_hdl_, names, 0);
    CheckEngineResult(length, session_hdl_, "Retrieving table names");
    // The extra unit leaves room for the terminator.
    VazSessGetTableNames(session_hdl_, names, length + 1);
    std::string text = Utf16ToUtf8(names);
    // The engine separates the names by semicolons and FromCommaText expects commas:
    // "Kunden;Artikel" becomes "Kunden,Artikel" and then two entries.
    for (char& c : text)
      if (c == ';') c = ',';
    list = FromCommaText(text);
  } catch (...) {
    if (!was_connected) Close();
    throw;
  }
  if (!was_connected) Close();
}

std::vector<std::string> TVazDatabase::CreateTableNameList() {
  std::vector<std::string> list;
  GetTableNames(list, false);
  return list;
}

void TVazDatabase::Check(TVazTable* check_table, TVazTable& result_table) {
  // The result component is closed first, so it lets go of an earlier result before the new check
  // starts.
  result_table.Close();
  SetProgressTable(check_table);
  // The destructor clears the progress table on every way out, including exceptions, so the global
  // setting does not outlive this call.
  struct Reset {
    ~Reset() { SetProgressTable(nullptr); }
  } reset;
  // Without a table the relation handle passed is 0.
  const int16_t rltn = check_table != nullptr ? check_table->RelationHandle() : 0;
  const int16_t handle = VazSessCheckTable(session_hdl_, rltn, &ProgressCallback);
  // A handle of 0 carries no error code of its own, so -100 is raised in its place.
  if (handle <= 0) RaiseEngineError(session_hdl_, "Checking database", handle == 0 ? -100 : handle);
  // The handle only serves to name the findings: it goes once the result
  // component has its own, so that checks do not use up the handles.
  try {
    TVazTableInfo info;
    CheckEngineResult(VazRltnGetTableInfo(VazTableGetRltnHdl(handle), info), session_hdl_, "Checking database");
    result_table.SetDatabaseName(database_name_);
    result_table.SetTableName(Utf16ToUtf8(info.FileName));
    // The result is opened before the check's handle is deleted, because deleting the last cursor
    // on a temporary relation would close that relation.
    result_table.Open();
  } catch (...) {
    VazTableDelete(handle);
    throw;
  }
  VazTableDelete(handle);
}

void TVazDatabase::GetPropertyDescriptions(std::vector<std::string>* descriptions) {
  if (descriptions == nullptr) return;
  for (const char* text :
       {"TVazDataBase.AutoDatabaseName=X", "TVazDataBase.Connected=X", "TVazDataBase.DatabaseName=Name der Datenbank",
        "TVazDataBase.Location=X", "TVazDataBase.PrivateDir=X", "TVazDataBase.Exclusive=X", "TVazDataBase.ReadOnly=X",
        "TVazDataBase.DatabaseType=X", "TVazDataBase.FlushMode=X", "TVazDataBase.IndexPageSize=X",
        "TVazDataBase.BlobBlockSize=X", "TVazDataBase.AfterConnect=X", "TVazDataBase.BeforeConnect=X",
        "TVazDataBase.AfterDisconnect=X", "TVazDataBase.BeforeDisconnect=X", "TVazDataBase.OnPassword=X"})
    descriptions->push_back(text);
}

void TVazDatabase::SetAutoDatabaseName(bool value) {
  if (value == auto_database_name_) return;
  if (value) {
    if (Connected()) DatabaseError("Cannot change the database name when connected", this);
    // The lock is held to the end of the block, so two components cannot draw the same number at
    // once.
    std::lock_guard lock(ListLock());
    int32_t highest = 0;
    for (TVazDatabase* other : List()) {
      if (other == this) continue;
      // Another database with the same owner is refused, because the datasets of that owner are
      // redirected to this name below and could not serve two databases.
      if (Owner() != nullptr && other->Owner() == Owner())
        DatabaseError("Cannot enable AutoSessionName property with more than one session on a form or data-module",
                      this);
      highest = std::max(highest, other->session_number_);
    }
    // The number is one above the highest in the list: with 1 and 3 in use, "Lager" becomes
    // "Lager_4". Gaps are not filled.
    session_number_ = highest + 1;
    database_name_ = Format("%s_%d", database_name_, session_number_);
    if (Owner() != nullptr)
      for (int i = 0; i < Owner()->ComponentCount(); ++i)
        if (auto* dataset = dynamic_cast<TVazDataSet*>(Owner()->Components(i)))
          if (!SameText(dataset->DatabaseName(), database_name_)) dataset->SetDatabaseName(database_name_);
  }
  auto_database_name_ = value;
}

// Runs the statement through a temporary query that finds this component by its database name, and
// gives the number of rows affected. The text is set before the parameters because the parameter
// list belongs to it. Without params the query's own parameters are cleared.
int32_t TVazDatabase::Execute(const std::string& sql, const plat::dataset::TParams* params) {
  TVazQuery query;
  query.SetDatabaseName(database_name_);
  query.SetSQLW(sql);
  if (params != nullptr) {
    query.SetParams(*params);
  } else {
    for (int i = 0; i < query.ParamCount(); ++i) query.Params().Items(i)->Clear();
  }
  query.ExecSQL();
  return query.RowsAffected();
}

void TVazDatabase::StartTransaction() {
  CheckConnected();
  CheckEngineResult(VazSessBeginTransaction(session_hdl_), session_hdl_, "Starting transaction");
}

void TVazDatabase::Commit() {
  CheckConnected();
  CheckEngineResult(VazSessEndTransaction(session_hdl_), session_hdl_, "Committing transaction");
}

void TVazDatabase::Rollback() {
  CheckConnected();
  CheckEngineResult(VazSessCancelTransaction(session_hdl_), session_hdl_, "Rolling-back transaction");
}

// A disconnected database answers false instead of raising, unlike the transaction methods above.
// A negative level is an error code and raises; a level above 0 means a transaction is open.
bool TVazDatabase::InTransaction() {
  if (!Connected()) return false;
  const int16_t level = VazSessGetIsolationLevel(session_hdl_);
  CheckEngineResult(level, session_hdl_, "Checking transaction state");
  return level > 0;
}

void TVazDatabase::Compress() {
  CheckConnected();
  CheckEngineResult(VazSessCompressDatabase(session_hdl_), session_hdl_, "Compressing database");
}

void TVazDatabase::Backup(const std::string& target_location, TVazDatabaseType database_type) {
  CheckEngineResult(VazSessBackupDatabase(session_hdl_, static_cast<int16_t>(database_type), W(target_location)),
                    session_hdl_, "Backing up database %s", target_location);
}

void TVazDatabase::CreateDatabase() {
  if (Connected()) DatabaseError("Cannot change the database name when connected", this);
  // The database is created in a session of its own, so session_hdl_ is untouched and the
  // component stays disconnected. That session is deleted after the error has been raised from it,
  // since the error text is read through its handle.
  const int16_t session = VazCreateSession(W(location_));
  CheckEngineResult(session, session, "Establishing session \"%s\"", location_);
  try {
    CheckEngineResult(VazSessCreateDatabase(session, static_cast<int16_t>(database_type_), W(location_),
                                            management_level_, encryption_method_, W(password_)),
                      session, "Creating database \"%s\"", location_);
  } catch (...) {
    VazSessDelete(session);
    throw;
  }
  VazSessDelete(session);
}

void TVazDatabase::DeleteDatabase() {
  if (Connected()) DatabaseError("Cannot change the database name when connected", this);
  // As in CreateDatabase, a short-lived session does the work and is deleted on both paths.
  const int16_t session = VazCreateSession(W(location_));
  CheckEngineResult(session, session, "Establishing session \"%s\"", location_);
  try {
    CheckEngineResult(VazSessDeleteDatabase(session, W(location_), W(password_)), session,
                      "Deleting database \"%s\"", location_);
  } catch (...) {
    VazSessDelete(session);
    throw;
  }
  VazSessDelete(session);
}

void TVazDatabase::RegisterClient(TDataSet* client, TConnectChangeEvent event) {
  TCustomConnection::RegisterClient(client, std::move(event));
}

void TVazDatabase::UnRegisterClient(TDataSet* client) {
  TCustomConnection::UnRegisterClient(client);
  // An automatic component frees itself when its last dataset leaves, unless it is already being
  // destroyed. The delete comes last because no member may be touched after it; callers must not
  // use the pointer afterwards either.
  if (automatic_ && DataSetCount() == 0 && !IsDestroying()) delete this;
}

void TVazDatabase::ActivateTableEditLocks(const std::string& table_name, bool use_edit_locks) {
  CheckConnected();
  // The lookup finds open relations, so the table must have been opened before; a negative answer
  // raises an error.
  const int16_t rltn = VazSessFindRltnHdl(session_hdl_, W(table_name));
  CheckEngineResult(rltn, session_hdl_, "Setting table properties");
  VazRltnActivateEditLocks(rltn, use_edit_locks);
}

void TVazDatabase::NotifyTableChange(int16_t table_hdl, int32_t rec_no1, int32_t rec_no2) {
  for (int i = 0; i < DataSetCount(); ++i) {
    auto* dataset = dynamic_cast<TVazDataSet*>(DataSets(i));
    if (dataset != nullptr && dataset->Handle() == table_hdl) {
      dataset->TableChanged(rec_no1, rec_no2);
      // A table handle belongs to one dataset, so the search ends at the first match. Datasets of
      // other classes are skipped by the cast.
      return;
    }
  }
}

}  // namespace vaz::components
