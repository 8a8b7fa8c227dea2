/*
 * Holds the columns and the current record of a file-based table as lists, and supplies the
 * helpers that file tables share. Reads by index pass one common bounds check, while setting a
 * value grows the value list instead; Append blanks the column values for a new record. The free
 * functions clamp sizes, convert between wide text and file bytes, and test a path for an
 * extension.
 */
#include "engine/remote/external_table.h"

#include <algorithm>
#include <limits>

#include "engine/foundation/text_conversion.h"

namespace vaz {
namespace {

template <typename T>
const T& EntryAt(const std::vector<T>& list, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) throw EListError::IndexOutOfBounds(index);
  return list[static_cast<size_t>(index)];
}

}  // namespace

std::u16string TFileTable::GetColumnName(int32_t Index) { return EntryAt(FColumnNames, Index); }
int32_t TFileTable::GetColumnType(int32_t Index) { return EntryAt(FColumnTypes, Index); }
int32_t TFileTable::GetColumnWidth(int32_t Index) { return EntryAt(FColumnWidths, Index); }
std::u16string TFileTable::GetFieldString(int32_t ColumnIdx) { return EntryAt(FFieldStrings, ColumnIdx); }

void TFileTable::SetFieldString(int32_t ColumnIdx, const std::u16string& Str) {
  if (ColumnIdx < 0) throw EListError::IndexOutOfBounds(ColumnIdx);
  // Setting column 4 on an empty list grows it to 5 entries, so the index below is valid even past
  // the declared columns.
  PadFieldStrings(static_cast<size_t>(ColumnIdx) + 1);
  FFieldStrings[static_cast<size_t>(ColumnIdx)] = Str;
}

void TFileTable::Append() {
  if (!FWriting) RaiseTableError(u"Must be in writing mode to append", 0);
  PadFieldStrings(FColumnNames.size());
  for (size_t i = 0; i < FColumnNames.size(); ++i) FFieldStrings[i].clear();
}

void TFileTable::AddColumn(const std::u16string& Name, int32_t DataType, int32_t Width) {
  // The three lists grow together, so that one index fits them all.
  FColumnNames.push_back(Name);
  FColumnTypes.push_back(DataType);
  FColumnWidths.push_back(Width);
}

void TFileTable::PadFieldStrings(size_t Count) {
  if (FFieldStrings.size() < Count) FFieldStrings.resize(Count);
}

int32_t ClampToInt32(int64_t n) {
  return static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
}

std::string TextToFileBytes(std::u16string_view Text, TVazCharSet CharSet) {
  return CharSet == tcsOem ? WideToCodePageString(Text, kCodePageOem850) : WideToAnsi(Text);
}

std::u16string FileBytesToText(std::string_view Bytes, TVazCharSet CharSet) {
  return CharSet == tcsOem ? CodePageToWide(Bytes, kCodePageOem850) : AnsiToWide(Bytes);
}

bool HasFileExtension(std::u16string_view FileName) {
  // The search for a dot starts after the last separator, so a dot in a folder name does not
  // count: "a.b\c" has no extension, while ".c" has one.
  const size_t slash = FileName.find_last_of(u"\\/:");
  const size_t start = slash == std::u16string_view::npos ? 0 : slash + 1;
  return FileName.find(u'.', start) != std::u16string_view::npos;
}

}  // namespace vaz
