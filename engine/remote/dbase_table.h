// dBase files as external tables: export as a dBase III data file (".dbf")
// with a ".dbt" memo file of 512-byte blocks when a memo column exists;
// import of dBase III, dBase IV and FoxPro data files with ".dbt" or ".fpt"
// memo files.
//
// The data file is little-endian: a 32-byte header (version, date, record
// count, header size, record size), one 32-byte descriptor per column, the
// byte 0x0D, then the records (a flag byte and the fields, each of its fixed
// length, as text) and a final 0x1A. Field texts are bytes in the ANSI code
// page, or in code page 850 with tcsOem.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/vaz_stream.h"
#include "engine/remote/external_table.h"

namespace vaz {

class TVazColumnDefs;
class TvwFileSystem;

// The 32-byte header of a data file.
struct TDbfHeader {
  uint8_t Version = 0x03;
  uint8_t Jahr = 0;
  uint8_t Monat = 0;
  uint8_t Tag = 0;
  uint32_t Anzahl = 0;     // record count
  uint16_t Offset = 33;    // header size: where the records start
  uint16_t RecSize = 1;    // the flag byte and the fields
  uint16_t RecZahl = 0;    // on reading: the column count found
};

// One column descriptor, as far as it is kept in memory.
struct TDbfColumnDefinition {
  std::string LabelString;  // the name, at most 11 bytes, without zero padding
  char Typ = 0;             // "C", "N", "F", "L", "D", "M"
  uint32_t RecOfs = 0;      // offset of the field in the record (the first at 1)
  uint8_t Len = 0;
  uint8_t Dezimal = 0;
};

// A column of an engine table as the structure copy sees it.
struct TDbfSourceColumn {
  std::u16string Name;
  int16_t ColumnType = 0;
  int32_t MaxLen = 0;     // text columns
  int16_t Precision = 0;  // float columns
  int16_t Scale = 0;
};

// The descriptor a column gets in an exported file: the name in the ANSI
// code page with umlauts transliterated and hyphens dropped, cut to 10
// characters and upper-cased; the type letter, length and decimals by the
// column's type.
TDbfColumnDefinition DBaseColumnOf(const TDbfSourceColumn& Column);

// One dBase data file with its memo file, open for reading or writing.
struct TDBaseFile {
  std::u16string FileName;
  std::unique_ptr<TvwFileSystemVazStream> m_f;
  std::unique_ptr<TvwFileSystemVazStream> MemoFile;
  bool MemoOffen = false;
  bool IsDBT = true;
  uint32_t CurrentMemoBlockNo = 1;
  uint32_t MemoBlockSize = 512;
  int16_t DBFRec = 0;
  TDbfHeader Struktur;
  std::vector<TDbfColumnDefinition> Labels;
  std::vector<uint8_t> E;  // the record buffer, RecSize bytes

  TDBaseFile();
  ~TDBaseFile();
};

// Fills the header and the descriptors for the first ColumnCount columns
// (all of them when ColumnCount is outside 1..count), without touching disk.
void DBaseDefineColumns(TDBaseFile& File, const std::vector<TDbfSourceColumn>& Columns, int32_t ColumnCount);
// The columns of an engine column list.
std::vector<TDbfSourceColumn> DBaseSourceColumns(const TVazColumnDefs& Columns);
// Creates the data file (and the memo file) and writes header and
// descriptors: 0 or the stream's negative error.
int16_t DBaseCreateFile(TvwFileSystem& FileSystem, const std::u16string& FileName, TDBaseFile& File);
// Opens a data file read-only and exclusively with its memo file: 0, the
// stream's negative error, or -200 for a file of a version not read or
// whose columns do not fit its records.
int16_t DBaseOpenFile(TvwFileSystem& FileSystem, const std::u16string& FileName, TDBaseFile& File);
void DBaseCloseFile(TDBaseFile& File);
// Record RecNo (from 1) into the buffer; nonzero when it cannot be read.
int16_t DBaseReadRecord(TDBaseFile& File, int32_t RecNo);
// The buffer as record RecNo, or with -1 as a new record after the last.
int16_t DBaseWriteRecord(TDBaseFile& File, int32_t RecNo);
// Starts a new record: the flag byte and every field blank.
void DBaseClearRecord(TDBaseFile& File);
// Field texts of column ColumnNo (from 1), as bytes.
void DBaseGetField(TDBaseFile& File, int32_t ColumnNo, std::string& Text);
// DBaseSetField: 0, or -1 when there is no record buffer (no file created).
int16_t DBaseSetField(TDBaseFile& File, int32_t ColumnNo, const std::string& Text);
void DBaseGetColumnName(const TDBaseFile& File, int32_t ColumnNo, std::string& Name);
// Memo texts; block 0 is no memo. An empty text is stored as no memo.
void DBaseReadMemo(TDBaseFile& File, uint32_t BlockNo, std::string& Text);
void DBaseWriteMemo(const std::string& Text, TDBaseFile& File, uint32_t& BlockNo);
bool DBaseHasMemoColumn(const std::vector<TDbfSourceColumn>& Columns, int32_t Count);

class TDBaseTable : public TExternalTable {
 public:
  explicit TDBaseTable(TvwFileSystem& FileSystem);
  ~TDBaseTable() override;

  TVazCharSet CharSet() const { return FCharSet; }
  void SetCharSet(TVazCharSet Value) { FCharSet = Value; }

  // A name without extension gets ".dbf".
  void SetTableName(const std::u16string& Value) override;
  // The structure of a table being written: its first ColumnCount columns.
  void CopyVazStructure(const TVazColumnDefs& Columns, int32_t ColumnCount);
  void CopyVazStructure(const std::vector<TDbfSourceColumn>& Columns, int32_t ColumnCount);

  int32_t GetColumnCount() override;
  std::u16string GetColumnName(int32_t Index) override;
  // Not offered: raise Exception "TDBaseTable.GetColumnType is not
  // implemented." and the same for GetColumnWidth.
  int32_t GetColumnType(int32_t Index) override;
  int32_t GetColumnWidth(int32_t Index) override;
  // The data file's size in bytes, and where the current record starts.
  int32_t GetSize() override;
  int32_t GetPosition() override;
  std::u16string GetFieldString(int32_t ColumnIdx) override;
  void SetFieldString(int32_t ColumnIdx, const std::u16string& Str) override;
  // Raises ETable "Cannot create dBase file "<name>"." or "Cannot open dBase
  // file "<name>"." with the positive error code.
  void Open() override;
  void Close() override;
  // A record inside the file that cannot be read raises ETable "Error
  // while reading dBase file "<name>"." with the stream's code; past the
  // last record Eof becomes true.
  void First() override;
  void Next() override;
  void Append() override;
  // Raises ETable "Error while appending to dBase file." with the code.
  void Post() override;
  void Flush() override {}
  bool Eof() override { return FEof; }
  void AddColumn(const std::u16string& Name, int32_t DataType, int32_t Width) override;

 private:
  void ReadCurrent();

  TvwFileSystem* FFileSystem;
  TDBaseFile FDBaseFile;
  int32_t FRecordNo = 0;
  bool FEof = true;
  TVazCharSet FCharSet = tcsAnsi;
};

}  // namespace vaz
