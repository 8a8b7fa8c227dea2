// The external table: the one abstraction through which the engine imports
// records from files of foreign formats and exports records into them. It is
// opened once, for reading or for writing as `Writing` says, walked or filled
// record by record, and its fields travel as texts in the engine's text forms
// (numbers with "." as separator, dates as dd.mm.yyyy, timestamps as that date,
// a blank and hh:mm:ss.zzz, booleans "True"/"False", null as the empty text).
//
// Export: TableName, format settings, AddColumn (or a structure copy),
// Writing = true, Open; per record Append, SetFieldString, Post; Flush now and
// then; Close. Import: TableName, format settings, Writing = false, Open, Size,
// First; while not Eof: GetFieldString, Position, Next; Close.
//
// The engine interface's export and import loops drive these objects; the
// kinds of file live in the data exchange above this layer, which installs a
// factory for them (SetExternalTableFactory).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/format_text.h"
#include "engine/foundation/runtime_errors.h"

namespace vaz {

class TVazCatalog;
class TVazColumnDefs;
class TvwFileSystem;

// The character set of a delimited text or dBase file: the process's ANSI
// code page, or the DOS code page 850.
enum TVazCharSet : uint8_t { tcsAnsi, tcsOem };

// The kinds of external table: dBase file, delimited text, XML data packet,
// a table of the engine's own database.
enum TVazTableFormat : uint8_t { tffDBase, tffSDF, tffMyBase, tffVaz };

// Failure of an external table, with a 16-bit error code (0 when the failure
// has no code of its own).
class ETable : public Exception {
 public:
  ETable(std::u16string_view Msg, int16_t ErrorCode) : Exception(Msg), FErrorCode(ErrorCode) {}
  static ETable CreateFmt(std::u16string_view Msg, const FormatArgs& Args, int16_t ErrorCode) {
    return ETable(FormatTextOrTemplate(Msg, Args), ErrorCode);
  }
  int16_t ErrorCode() const noexcept { return FErrorCode; }

 private:
  int16_t FErrorCode;
};

// A delimited text file could not be read or written as asked.
class ETextFileParser : public Exception {
 public:
  using Exception::Exception;
};

class TExternalTable : public TObject {
 public:
  const std::u16string& TableName() const { return FTableName; }
  // Stores the file or table name; a derived table may complete it.
  virtual void SetTableName(const std::u16string& Value) { FTableName = Value; }
  // Must be set before Open.
  bool Writing() const { return FWriting; }
  void SetWriting(bool Value) { FWriting = Value; }

  int32_t ColumnCount() { return GetColumnCount(); }
  int32_t Size() { return GetSize(); }
  int32_t Position() { return GetPosition(); }

  virtual int32_t GetColumnCount() = 0;
  // Column Index counts from 0.
  virtual std::u16string GetColumnName(int32_t Index) = 0;
  // The engine column type code of the column.
  virtual int32_t GetColumnType(int32_t Index) = 0;
  virtual int32_t GetColumnWidth(int32_t Index) = 0;
  // Total amount for progress reports, and the amount done in its unit.
  virtual int32_t GetSize() = 0;
  virtual int32_t GetPosition() = 0;
  // The current record's value of a column, and the value of a column of the
  // record being written.
  virtual std::u16string GetFieldString(int32_t ColumnIdx) = 0;
  virtual void SetFieldString(int32_t ColumnIdx, const std::u16string& Str) = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual void Append() = 0;
  virtual void Post() = 0;
  virtual void Flush() = 0;
  virtual bool Eof() = 0;
  virtual void AddColumn(const std::u16string& Name, int32_t DataType, int32_t Width) = 0;

 protected:
  TExternalTable() = default;
  [[noreturn]] static void RaiseTableError(std::u16string_view Msg, int16_t ErrorCode) {
    throw ETable(Msg, ErrorCode);
  }

  std::u16string FTableName;
  bool FWriting = false;
};

// What an external table of a kind is made with.
struct TExternalTableSettings {
  TVazTableFormat Format = tffSDF;
  // Delimited text.
  char Quote = '"';
  char Separator = ',';
  bool ColumnRow = false;
  // Delimited text and dBase.
  TVazCharSet CharSet = tcsAnsi;
  // dBase: the file system the file lives on.
  TvwFileSystem* FileSystem = nullptr;
  // dBase export: the structure copied (the first StructureCount columns);
  // a database table to be created: its columns (copied).
  const TVazColumnDefs* Structure = nullptr;
  int32_t StructureCount = 0;
  // A database table: the session's catalog, the table's key and the level
  // of a table to be created.
  TVazCatalog* Catalog = nullptr;
  std::u16string Key;
  int16_t TableLevel = 6;
};

// A new external table of the kind, not yet named or opened; nil when the
// kind is not offered.
using TExternalTableFactory = std::function<std::unique_ptr<TExternalTable>(const TExternalTableSettings&)>;
// Installs the factory of the process (an empty one removes it).
void SetExternalTableFactory(TExternalTableFactory factory);
// Through the installed factory; nil without one.
std::unique_ptr<TExternalTable> CreateExternalTable(const TExternalTableSettings& settings);

}  // namespace vaz
