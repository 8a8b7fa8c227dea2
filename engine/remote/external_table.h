// The external tables of the data exchange: the abstraction itself is the
// engine interface's (engine/components/external_table.h); this adds the
// file-based branch whose columns are declared by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/external_table.h"

namespace vaz {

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

// A text as the bytes of a file in the character set (the process's ANSI
// code page, or code page 850 with tcsOem; "?" for a character the page
// lacks), and back.
std::string TextToFileBytes(std::u16string_view Text, TVazCharSet CharSet);
std::u16string FileBytesToText(std::string_view Bytes, TVazCharSet CharSet);

// True when the last component of the path has an extension.
bool HasFileExtension(std::u16string_view FileName);

}  // namespace vaz
