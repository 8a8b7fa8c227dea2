// The database component: one connection to one database through one engine
// session, the datasets that depend on it as clients, and the process-wide
// list of database components through which datasets find their database
// by name and the engine's callbacks find the component of a session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dataset/connection.h"
#include "platform/dataset/params.h"
#include "platform/dataset/variant.h"

namespace vaz::components {

class TVazDataSet;
class TVazDatabase;
class TVazTable;

enum TVazDatabaseType : uint8_t { dbtDirectory, dbtSingleFile };
enum TVazFlushMode : uint8_t { tfmDefault, tfmSecure, tfmFast };
enum TVazTransIsolation : uint8_t { ttiDirtyRead, ttiReadCommitted, ttiRepeatableRead };
enum TVazAccessRight : uint8_t { tarAppend, tarEdit, tarDelete, tarIndex };
using TVazAccessRights = uint8_t;  // bit i for TVazAccessRight i
inline constexpr TVazAccessRights kAllAccessRights = 0x0F;

// One table the database component opens on connecting, with its edit-lock
// setting.
class TVazBaseTableDef {
 public:
  TVazBaseTableDef(TVazDatabase* database, std::string name) : database_(database), name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  bool UseEditLocks() const { return use_edit_locks_; }
  // A change is applied at once while the database is connected.
  void SetUseEditLocks(bool value);

 private:
  TVazDatabase* database_;
  std::string name_;
  bool use_edit_locks_ = true;
};

class TVazBaseTableDefs {
 public:
  explicit TVazBaseTableDefs(TVazDatabase* database) : database_(database) {}
  TVazBaseTableDef* AddTableDef(const std::string& name);
  // The first item of that name (without regard to case); -1 / null when none.
  int IndexOf(const std::string& name) const;
  TVazBaseTableDef* Find(const std::string& name) const;
  int Count() const { return static_cast<int>(items_.size()); }
  TVazBaseTableDef* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  void Clear() { items_.clear(); }

 private:
  TVazDatabase* database_;
  std::vector<std::unique_ptr<TVazBaseTableDef>> items_;
};

class TVazDatabase : public plat::dataset::TCustomConnection {
 public:
  // (sender, table name, var key, var retry)
  using TPasswordEvent = std::function<void(TVazDatabase*, const std::string&, std::string&, bool&)>;

  explicit TVazDatabase(plat::dataset::TComponent* owner = nullptr);
  ~TVazDatabase() override;

  // Renames the component; an empty DatabaseName takes the new name.
  void SetName(const std::string& name);

  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(const std::string& value);
  const std::string& Location() const { return location_; }
  void SetLocation(const std::string& value);
  const std::string& PrivateDir() const { return private_dir_; }
  void SetPrivateDir(const std::string& value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  bool SharedReadOnly() const { return shared_read_only_; }
  void SetSharedReadOnly(bool value);
  TVazDatabaseType DatabaseType() const { return database_type_; }
  void SetDatabaseType(TVazDatabaseType value);
  TVazFlushMode FlushMode() const { return flush_mode_; }
  void SetFlushMode(TVazFlushMode value) { flush_mode_ = value; }
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool value);
  bool CaretSwitch() const { return caret_switch_; }
  void SetCaretSwitch(bool value);
  bool AutoCreateIndexes() const { return auto_create_indexes_; }
  void SetAutoCreateIndexes(bool value);
  int32_t IndexPageSize() const { return index_page_size_; }
  void SetIndexPageSize(int32_t value);
  int32_t BlobBlockSize() const { return blob_block_size_; }
  void SetBlobBlockSize(int32_t value);
  int32_t LogLevel() const { return log_level_; }
  void SetLogLevel(int32_t value);
  int32_t LockingTimeout() const { return locking_timeout_; }
  void SetLockingTimeout(int32_t value) { locking_timeout_ = value; }
  int32_t ServerTimeout() const { return server_timeout_; }
  void SetServerTimeout(int32_t value) { server_timeout_ = value; }
  int32_t CacheSizeKB() const { return cache_size_kb_; }
  void SetCacheSizeKB(int32_t value) { cache_size_kb_ = value; }
  const std::string& UserName() const { return user_name_; }
  void SetUserName(const std::string& value) { user_name_ = value; }
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& value) { password_ = value; }
  const std::string& ConnectionName() const { return connection_name_; }
  void SetConnectionName(const std::string& value) { connection_name_ = value; }
  uint32_t ConnectionId() const { return connection_id_; }
  int16_t ManagementLevel() const { return management_level_; }
  void SetManagementLevel(int16_t value) { management_level_ = value; }
  int16_t EncryptionMethod() const { return encryption_method_; }
  void SetEncryptionMethod(int16_t value) { encryption_method_ = value; }
  TVazBaseTableDefs& TableDefs() { return table_defs_; }
  TVazTransIsolation TransIsolation() const { return trans_isolation_; }
  void SetTransIsolation(TVazTransIsolation value) { trans_isolation_ = value; }
  // The database name is decorated with a session number of its own
  // ("name_1"), and the datasets of the same owner follow it.
  bool AutoDatabaseName() const { return auto_database_name_; }
  void SetAutoDatabaseName(bool value);
  // The engine session; 0 while disconnected.
  int16_t Handle() const { return session_hdl_; }
  TPasswordEvent OnPassword;

  // Opens a table of this database in the session: its relation handle.
  int16_t OpenTable(const std::string& table_name, const std::string& key, bool exclusive,
                    TVazAccessRights access_rights, TVazFlushMode flush_mode);
  void AddTable(const std::string& table_name);
  void RemoveTable(const std::string& table_name);
  void CloseCachedTables();
  void CloseDataSets();
  void RefreshDataSets();
  // The table names of the database; with system_tables only clears the list.
  void GetTableNames(std::vector<std::string>& list, bool system_tables = false);
  std::vector<std::string> CreateTableNameList();
  // Checks the table of check_table (none: every open table) and opens
  // result_table on the findings; check_table's OnProgress hears of it.
  void Check(TVazTable* check_table, TVazTable& result_table);
  // The descriptions of the published properties, one "Class.Property=Text"
  // a line.
  static void GetPropertyDescriptions(std::vector<std::string>* descriptions);
  // Runs a statement without a result (text lines joined by line breaks) in
  // a query of its own, with the values of `params` by name or, without
  // them, every parameter null: the rows it affected.
  int32_t Execute(const std::string& sql, const plat::dataset::TParams* params = nullptr);
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction();
  void Compress();
  void Backup(const std::string& target_location, TVazDatabaseType database_type);
  void CreateDatabase();
  void DeleteDatabase();
  // Runs a RuzurAZ procedure of the session's program (the first module
  // that has it) on the current records of the database's open datasets
  // (it needs at least one); raises
  // "Executing procedure" when it cannot run or fails. RuzurAZ procedures
  // take no arguments here: in_params are not passed, out_params come back
  // empty.
  void ExecuteProcedure(const std::string& procedure_name, const std::vector<plat::dataset::Variant>& in_params,
                        std::vector<plat::dataset::Variant>& out_params);
  // Asks the session to load the program and its stored procedures; the
  // session compiles its programs by other means, so only a missing session
  // raises.
  void LoadProgram(const std::string& program_name);
  // The component frees itself once its last dataset unregisters.
  void SetAutomatic() { automatic_ = true; }
  bool Automatic() const { return automatic_; }

  void RegisterClient(plat::dataset::TDataSet* client, TConnectChangeEvent event = {}) override;
  void UnRegisterClient(plat::dataset::TDataSet* client) override;

  // The relation handle of a table of this database, opened when needed
  // (with the tables its link and relation columns name); 0 or negative
  // when it could not be opened.
  int16_t OpenRelationByName(const std::string& table_name, const std::string& key, bool force, uint16_t rights);
  uint16_t RelationOpenFlags(bool exclusive, TVazAccessRights access_rights, TVazFlushMode flush_mode) const;
  void ActivateTableEditLocks(const std::string& table_name, bool use_edit_locks);
  // Hands a change notification of the engine to the first client dataset
  // with that table handle.
  void NotifyTableChange(int16_t table_hdl, int32_t rec_no1, int32_t rec_no2);

  // The process-wide list of database components, under its re-entrant lock.
  static std::recursive_mutex& ListLock();
  static std::vector<TVazDatabase*>& List();

 protected:
  bool GetConnected() const override { return session_hdl_ > 0; }
  void DoConnect() override;
  void DoDisconnect() override;

 private:
  void CheckConnected() const;
  void ApplySettings();
  void ChangeOpenOption();

  std::string database_name_;
  std::string location_;
  std::string private_dir_;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool shared_read_only_ = false;
  TVazDatabaseType database_type_ = dbtDirectory;
  TVazFlushMode flush_mode_ = tfmDefault;
  bool case_sensitive_ = false;
  bool caret_switch_ = false;
  bool auto_create_indexes_ = true;
  int32_t index_page_size_ = 4096;
  int32_t blob_block_size_ = 512;
  int32_t log_level_ = 0;
  int32_t locking_timeout_ = 20000;
  int32_t server_timeout_ = 0;
  int32_t cache_size_kb_ = 40960;
  std::string user_name_;
  std::string password_;
  std::string connection_name_;
  uint32_t connection_id_ = 0;
  int16_t management_level_ = 0;
  int16_t encryption_method_ = 0;
  TVazBaseTableDefs table_defs_{this};
  int16_t session_hdl_ = 0;
  bool automatic_ = false;
  TVazTransIsolation trans_isolation_ = ttiDirtyRead;
  bool auto_database_name_ = false;
  int32_t session_number_ = 0;
};

// The engine's notice that record rec_no1 of a table was deleted and
// rec_no2 moved into its place, handed to the dataset of that table handle.
void TableChangeCallback(int16_t sess_hdl, int16_t table_hdl, int32_t rec_no1, int32_t rec_no2);

// The index of the database component whose DatabaseName equals `name`
// (without regard to case), skipping `skip`; -1 when none. Two or more
// matches raise "Database name "..." is not unique".
int FindDatabaseByName(const std::string& name, const TVazDatabase* skip = nullptr);

}  // namespace vaz::components
