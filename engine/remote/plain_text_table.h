// The delimited text file as an external table. Columns are declared with
// AddColumn for writing; on reading they are the first line's fields (with
// ColumnRow) or "Column1", "Column2", ... as many as the first line has.
// A file name without an extension gets ".txt".
#pragma once

#include <memory>

#include "engine/remote/external_table.h"
#include "engine/remote/text_file_parser.h"

namespace vaz {

class TPlainTextTable : public TFileTable {
 public:
  TPlainTextTable() = default;
  ~TPlainTextTable() override;

  bool ColumnRow() const { return FColumnRow; }
  void SetColumnRow(bool Value) { FColumnRow = Value; }
  char Quote() const { return FQuote; }
  void SetQuote(char Value) { FQuote = Value; }
  char Separator() const { return FSeparator; }
  void SetSeparator(char Value) { FSeparator = Value; }
  TVazCharSet CharSet() const { return FCharSet; }
  // The file system the file lives on (nil: the operating system's).
  void SetFileSystem(TvwFileSystem* Value) { FFileSystem = Value; }
  void SetCharSet(TVazCharSet Value) { FCharSet = Value; }

  // Creates the parser; raises ETextFileParser for a separator of 0 and
  // the stream's exception for a file that cannot be opened. Reading takes
  // the column names from the first line; writing with ColumnRow writes the
  // names as the first line.
  void Open() override;
  void Close() override;
  // Back to the first record (after the name line).
  void First() override;
  void Next() override;
  // The last read found the end of the file. A line that could not be
  // read from the file raises ETable (code 2) instead of ending the walk.
  bool Eof() override;
  void Post() override;
  void Flush() override {}
  // The file's size and the parser's position, in bytes.
  int32_t GetSize() override;
  int32_t GetPosition() override;

 private:
  // Reads a line and pads the values with empty texts up to the columns.
  void ReadRow();
  TTextFileParser& Parser();
  // Raises ETable when the last line could not be read from the file.
  void CheckRead();

  std::unique_ptr<TTextFileParser> FParser;
  TvwFileSystem* FFileSystem = nullptr;
  TVazCharSet FCharSet = tcsAnsi;
  bool FColumnRow = false;
  char FQuote = '"';
  char FSeparator = ',';
};

}  // namespace vaz
