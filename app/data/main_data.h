// What the main window needs of the data module: opening the database and
// its 22 tables when the window is first shown, closing them when it closes,
// and telling a menu guard whether a table shows any row. The data module
// answers through this interface; until it stands, TDirectoryTables answers
// through the engine's catalog directly.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace app {

class TDataDirectorySession;

class IMainData {
 public:
  virtual ~IMainData() = default;
  // Opens the database, then the 22 tables in their opening order; the first
  // failure raises, and the tables after it stay closed.
  virtual void Open() = 0;
  // Closes the tables in their closing order, then the database; nothing
  // when closed.
  virtual void Close() = 0;
  // Refreshes the table and tells whether it shows at least one row.
  virtual bool HasRows(std::string_view table) = 0;
};

// The 22 tables of a data directory opened through the catalog.
class TDirectoryTables : public IMainData {
 public:
  explicit TDirectoryTables(std::filesystem::path dir);
  ~TDirectoryTables() override;

  void Open() override;
  void Close() override;
  bool HasRows(std::string_view table) override;

  // The tables open now.
  int OpenTableCount() const;

 private:
  std::filesystem::path dir_;
  std::unique_ptr<TDataDirectorySession> session_;
};

// The order in which the main window closes the tables.
const std::string_view* TableClosingOrder();
inline constexpr int kTableCount = 22;

}  // namespace app
