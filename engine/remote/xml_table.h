// The XML data packet as an external table, written only: a UTF-8 file with
// CR LF line ends holding the field list (METADATA) and one empty ROW element
// per record whose attributes are the column values. Guid columns are left
// out. A file name without an extension gets ".xml".
#pragma once

#include <memory>
#include <string>

#include "engine/foundation/file_system_stream.h"
#include "engine/foundation/os_file_system.h"
#include "engine/remote/external_table.h"

namespace vaz {

class TXmlTable : public TFileTable {
 public:
  TXmlTable() = default;
  ~TXmlTable() override;

  // Written as an XML comment after the declaration when not empty.
  const std::u16string& Comment() const { return FComment; }
  void SetComment(const std::u16string& Value) { FComment = Value; }

  // Writing: creates the file and writes the declaration, the comment and
  // the field list. Reading: opens the file read-only and exclusively but
  // never reads it. The stream's exception when the file cannot be opened.
  void Open() override;
  // Writing: closes the row data and the packet; then closes the file.
  void Close() override;
  void First() override {}
  void Next() override {}
  void Flush() override {}
  // Writes the current values as a row; raises ETable "Cannot post in
  // non-writing mode" (code 0) when not writing.
  void Post() override;
  // True when writing (the position is the file's end); a packet opened for
  // reading delivers no records, so it is true there too.
  bool Eof() override;
  int32_t GetSize() override;
  int32_t GetPosition() override;

 private:
  void WriteText(std::u16string_view Text);
  void WriteLine(std::u16string_view Text);
  TvwFileSystemStream& File();

  TvwOSFileSystem FFileSystem;
  std::unique_ptr<TvwFileSystemStream> FFile;
  std::u16string FComment;
};

// The value text of a row attribute for a column of the engine column type.
std::u16string XmlRowValue(int32_t ColumnType, const std::u16string& Text);

}  // namespace vaz
