// The data directory: an engine session with its catalog on a directory of
// tables, and the builder that makes a new data directory from the table
// schemas (the 22 tables with their indexes and memo files, the name-day
// calendar filled in).
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vaz {
class TVazCatalog;
class TVazServices;
class TvwOSFileSystem;
}  // namespace vaz

namespace app {

class EDataDirectory : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A local engine session on one directory: the operating system's file
// system based there (a relative path is taken from the current
// directory), the session's services and the catalog, open. One
// such session lives in a process at a time.
class TDataDirectorySession {
 public:
  explicit TDataDirectorySession(const std::filesystem::path& dir);
  ~TDataDirectorySession();
  TDataDirectorySession(const TDataDirectorySession&) = delete;
  TDataDirectorySession& operator=(const TDataDirectorySession&) = delete;

  vaz::TVazCatalog& Catalog() { return *catalog_; }
  vaz::TVazServices& Services() { return *services_; }
  const std::filesystem::path& Dir() const { return dir_; }
  // The session's last engine error as text ("" when none).
  std::string LastErrorText() const;

 private:
  std::filesystem::path dir_;
  std::unique_ptr<vaz::TvwOSFileSystem> file_system_;
  std::unique_ptr<vaz::TVazServices> services_;
  std::unique_ptr<vaz::TVazCatalog> catalog_;
};

// Every file of a data directory, table by table in schema order.
std::vector<std::string> DataDirectoryFileNames();

// The files of DataDirectoryFileNames that dir holds, compared without
// regard to case; empty when dir does not exist.
std::vector<std::string> ExistingDataFiles(const std::filesystem::path& dir);

// Makes dir (and its parents) when missing, creates the 22 tables with their
// indexes and memo files and fills the name-day table. A directory holding
// any of the files is refused with EDataDirectory before anything changes;
// when the engine fails on the way, the files made so far are removed again
// and EDataDirectory names the table and the engine's error.
void CreateDataDirectory(const std::filesystem::path& dir);

}  // namespace app
