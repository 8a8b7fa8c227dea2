// Physical tables on disk for tests: a session's services on a directory
// database in a temporary directory, set up as a local session sets them
// (the operating system's file system as data file system, a file system of
// its own for lock files, a station id and name, a client of the page
// manager), and helpers that create a table from a column list the way the
// catalog does, open it again (Open, then Setup) and close it.
//
// A second session on the same directory (another station, as another
// process or another session of this one) is made with the directory of the
// first. In a child process of ChildProcess make a new session there: the
// parent's objects belong to the parent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/services.h"
#include "engine/storage/base_table.h"
#include "tests/support/temp_dir.h"

namespace vaz::testing_support {

// A column as the catalog hands it to AddColumn.
struct TColumnSpec {
  TColumnSpec(std::u16string name, int16_t type, int32_t size = 0, uint16_t options = 0,
              std::u16string specification = {}, std::u16string formula = {})
      : Name(std::move(name)),
        Type(type),
        Size(size),
        Options(options),
        Specification(std::move(specification)),
        Formula(std::move(formula)) {}

  std::u16string Name;
  int16_t Type = 0;
  // String length, float scale, time precision or AutoInc start value.
  int32_t Size = 0;
  // $20 nullable, $01/$02/$04 formula flags, $40 no system index for a link.
  uint16_t Options = 0;
  // Collation, enum value names, id index specification or linked table.
  std::u16string Specification;
  // A calculation (with option $01) or a default value.
  std::u16string Formula;
};

// The columns of a table the consistency check reports its findings into.
inline std::vector<TColumnSpec> CheckReportColumns() {
  return {{u"TableName", ctString, 40},
          {u"ObjectType", ctEnum, 0, 0, u"Meta,Table,Index,Blob"},
          {u"ObjectName", ctString, 40},
          {u"Severity", ctByte},
          {u"Description", ctString, 255}};
}

// A user index made when the table is created.
struct TIndexSpec {
  TIndexSpec(std::u16string name, std::u16string specification, bool unique = false)
      : Name(std::move(name)), Specification(std::move(specification)), Unique(unique) {}

  std::u16string Name;
  std::u16string Specification;
  bool Unique = false;
};

// What else a new table gets.
struct TTableOptions {
  int32_t Capacity = 1000;
  std::u16string Collation;
  TVazEncryptionMethod Encryption = temNone;
  std::u16string Key;
  // Handed to NewFile, which takes their items over.
  TVazNamedDefs* Checks = nullptr;
  TvwObjectList* CandidateKeys = nullptr;
  TvwObjectList* ForeignKeys = nullptr;
};

class TTableSession {
 public:
  // A new temporary directory.
  explicit TTableSession(int16_t session_hdl = 1, uint32_t station = 4711);
  // A session on the directory `dir` (which outlives it).
  TTableSession(const std::string& dir, int16_t session_hdl, uint32_t station);
  ~TTableSession();
  TTableSession(const TTableSession&) = delete;
  TTableSession& operator=(const TTableSession&) = delete;

  TVazServices& Services() { return *services_; }
  // Tables are reached through `file_system` (for instance a fault-injecting
  // one over FileSystem()) from now on; nil goes back to FileSystem().
  void UseFileSystem(TvwFileSystem* file_system);
  // Lock files are reached through `file_system` from now on (the session
  // owns it).
  void UseLockFileSystem(std::unique_ptr<TvwFileSystem> file_system);
  TvwOSFileSystem& FileSystem() { return os_; }
  // Without a trailing delimiter.
  const std::string& Dir() const { return dir_; }
  // The data file of table `name`: Dir()/name.vazt at level 6, .dat below.
  std::u16string TablePath(std::u16string_view name, int16_t level = 6) const;
  // Dir()/file.
  std::u16string PathOf(std::string_view file) const;
  bool Exists(std::string_view file) const;
  // The names of the files in Dir(), sorted.
  std::vector<std::string> Files() const;
  // The last error text of the session, for failure messages.
  std::string LastError() const;

  // A table object with its columns, before NewFile: what the catalog has
  // after AddColumn and OpenForTranslate. The first failing column fails
  // the test and gives nil.
  std::unique_ptr<TVazBaseTable> Define(std::u16string_view name, int16_t level,
                                        const std::vector<TColumnSpec>& columns,
                                        const TTableOptions& options = {});
  // Defines the table, creates its files and its user indexes; the table
  // stays open (rights 271, exclusive). Failures fail the test and give nil.
  std::unique_ptr<TVazBaseTable> Create(std::u16string_view name, int16_t level,
                                        const std::vector<TColumnSpec>& columns,
                                        const std::vector<TIndexSpec>& indexes = {},
                                        const TTableOptions& options = {});
  // The table that receives the rows of a consistency check: TableName,
  // ObjectType (Meta, Table, Index, Blob), ObjectName, Severity,
  // Description. Failures fail the test and give nil.
  std::unique_ptr<TVazBaseTable> CreateCheckReport();
  // Opens a table (Open, then Setup) as the catalog does. `result` receives
  // 0 or the negative error; nil when either step failed.
  std::unique_ptr<TVazBaseTable> Open(std::u16string_view name, uint16_t rights = kAccessRights,
                                      int16_t* result = nullptr, bool force = false,
                                      const std::u16string& key = {}, int16_t level = 6);

  // Adds one column with AddColumn: 0 or its error.
  static int16_t AddColumn(TVazBaseTable& table, const TColumnSpec& column);

 private:
  void Init(int16_t session_hdl, uint32_t station);

  std::unique_ptr<testsupport::TempDir> temp_;
  std::string dir_;
  TvwOSFileSystem os_;
  std::unique_ptr<TVazServices> services_;
  int16_t session_hdl_ = 1;
};

}  // namespace vaz::testing_support
