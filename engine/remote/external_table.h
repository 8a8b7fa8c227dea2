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
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/format_text.h"
#include "engine/foundation/runtime_errors.h"

namespace vaz {

// The character set of a delimited text or dBase file: the ANSI code page
// (Windows-1252 for the byte texts of these files) or the DOS code page 850.
enum TVazCharSet : uint8_t { tcsAnsi, tcsOem };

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

// An external table on one file whose columns are declared by the caller (or
// read from the file) and whose current record is a list of texts.
class TFileTable : public TExternalTable {
 public:
  int32_t GetColumnCount() override { return static_cast<int32_t>(FColumnNames.size()); }
  // Out-of-range indexes raise EListError "List index out of bounds (<i>)".
  std::u16string GetColumnName(int32_t Index) override;
  int32_t GetColumnType(int32_t Index) override;
  int32_t GetColumnWidth(int32_t Index) override;
  std::u16string GetFieldString(int32_t ColumnIdx) override;
  // Grows the value list with empty texts up to the column, then sets it.
  void SetFieldString(int32_t ColumnIdx, const std::u16string& Str) override;
  // Empties the first ColumnCount values; raises ETable "Must be in writing
  // mode to append" (code 0) when not writing.
  void Append() override;
  void AddColumn(const std::u16string& Name, int32_t DataType, int32_t Width) override;

 protected:
  // Appends empty values until there are at least Count.
  void PadFieldStrings(size_t Count);

  std::vector<std::u16string> FColumnNames;
  std::vector<int32_t> FColumnTypes;
  std::vector<int32_t> FColumnWidths;
  std::vector<std::u16string> FFieldStrings;
};

// A byte count or position as the Integer of Size and Position (larger
// ones are given as the largest Integer).
int32_t ClampToInt32(int64_t n);

// True when the last component of the path has an extension.
bool HasFileExtension(std::u16string_view FileName);

}  // namespace vaz
