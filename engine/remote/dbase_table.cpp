/*
 * Reads and writes dBase table files with their memo files, through free functions over a
 * TDBaseFile and the TDBaseTable class that wraps them. One record at a time lives in the buffer
 * File.E: DBaseReadRecord fills it, the field functions convert single fields in it, and
 * DBaseWriteRecord stores it. For writing, the columns have to be defined before Open, and then
 * each record goes through Append, SetFieldString and Post. For reading, Open takes the columns
 * from the file, and First and Next load the records. Failures to create, open or append come back
 * as negative codes, which TDBaseTable turns into exceptions.
 */
#include "engine/remote/dbase_table.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/file_system.h"
#include "engine/foundation/path_utils.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/text_helpers.h"

namespace vaz {
namespace {

constexpr int32_t kReadExclusive = fmOpenRead | fmShareExclusive;
constexpr int32_t kReadWriteExclusive = fmOpenReadWrite | fmShareExclusive;
// Negative like the stream errors, so that the callers' tests for failure catch it too;
// TDBaseTable::Open reports it as 200.
constexpr int16_t kBadFile = -200;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint32_t kDbtBlockSize = 512;
constexpr uint32_t kFptBlockSize = 64;
// The widest field a descriptor's length byte can hold.
constexpr int32_t kMaxFieldLen = 255;

// Written byte by byte, low byte first, so the file does not depend on the machine's byte order:
// 0x1234 becomes 0x34, 0x12.
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t GetU32BigEndian(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// count characters from the 1-based index; what lies beyond the text is
// left out.
std::string Copy(const std::string& s, size_t index, size_t count) {
  if (index < 1 || index > s.size()) return {};
  return s.substr(index - 1, count);
}

// The text cut or padded with blanks on the right to exactly len bytes.
std::string FitRight(std::string s, size_t len) {
  s.resize(len, ' ');
  return s;
}

bool AllBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ToUpperAscii(std::string s) {
  for (char& c : s) c = UpperAscii(c);
  return s;
}

// A logical field's letters for true: T and J.
bool IsTrueLetter(const std::string& s) {
  const char c = s.empty() ? ' ' : UpperAscii(s[0]);
  return c == 'T' || c == 'J';
}

std::u16string WithoutExtensionGets(const std::u16string& name, std::u16string_view ext) {
  return HasFileExtension(name) ? name : name + std::u16string(ext);
}

// The data file name with its last three characters replaced by ext.
std::u16string MemoName(const std::u16string& file_name, std::u16string_view ext) {
  // The dot is kept, since `ext` comes without one: "orders.dbf" and "DBT" give "orders.DBT". A
  // name under three characters leaves just `ext`.
  const size_t keep = file_name.size() >= 3 ? file_name.size() - 3 : 0;
  return file_name.substr(0, keep) + std::u16string(ext);
}

int16_t WriteHeader(TDBaseFile& file) {
  // The bytes not set below stay zero. The record count sits at offset 4, where DBaseWriteRecord
  // later updates it alone.
  uint8_t h[32] = {};
  h[0] = file.Struktur.Version;
  h[1] = file.Struktur.Jahr;
  h[2] = file.Struktur.Monat;
  h[3] = file.Struktur.Tag;
  PutU32(h + 4, file.Struktur.Anzahl);
  PutU16(h + 8, file.Struktur.Offset);
  PutU16(h + 10, file.Struktur.RecSize);
  PutU16(h + 12, 0);
  return file.m_f->WriteNBytes(0, 32, h, false);
}

// Block 0 holds the number of the next free block in its first four bytes; it is written at its
// full size, so that texts start at block 1.
int16_t WriteMemoBlockZero(TDBaseFile& file) {
  std::vector<uint8_t> block(file.MemoBlockSize, 0);
  PutU32(block.data(), file.CurrentMemoBlockNo);
  return file.MemoFile->WriteNBytes(0, static_cast<int32_t>(block.size()), block.data(), false);
}

void CloseStreams(TDBaseFile& File);

// The descriptor of column ColumnNo (from 1); EListError outside the columns.
const TDbfColumnDefinition& ColumnAt(const TDBaseFile& File, int32_t ColumnNo) {
  if (ColumnNo < 1 || static_cast<size_t>(ColumnNo) > File.Labels.size()) {
    throw EListError::IndexOutOfBounds(ColumnNo - 1);
  }
  return File.Labels[static_cast<size_t>(ColumnNo - 1)];
}

}  // namespace

TDBaseFile::TDBaseFile() = default;
TDBaseFile::~TDBaseFile() = default;

TDbfColumnDefinition DBaseColumnOf(const TDbfSourceColumn& Column) {
  TDbfColumnDefinition d;
  std::string name = WideToAnsi(Column.Name);
  // Transliterated before the cut, so that the ten bytes count the final spelling.
  TransliterateUmlautsA(name);
  d.LabelString = ToUpperAscii(name.substr(0, 10));
  auto set = [&d](char typ, int32_t len, int32_t dezimal) {
    d.Typ = typ;
    d.Len = static_cast<uint8_t>(std::clamp(len, 0, kMaxFieldLen));
    d.Dezimal = static_cast<uint8_t>(std::clamp(dezimal, 0, kMaxFieldLen));
  };
  // Integer widths fit the longest text of the type: "-32768" takes 6, "-2147483648" takes 11, and
  // a 64-bit number with its sign 20. A float gets two places more than its precision, room for a
  // sign and the decimal point, up to 15: precision 10 and scale 2 give width 12 with 2 decimals.
  switch (Column.ColumnType) {
    case ctChar: set('C', 1, 0); break;
    case ctString:
    case ctWideString: set('C', Column.MaxLen, 0); break;
    case ctInt16: set('N', 6, 0); break;
    case ctFloat: set('N', std::min(Column.Precision + 2, 15), Column.Scale); break;
    case ctByte: set('N', 3, 0); break;
    case ctBoolean: set('L', 1, 0); break;
    case ctDate:
    case ctDateTime: set('D', 8, 0); break;
    case ctMemo:
    case ctWideMemo: set('M', 10, 0); break;
    case ctEnum: set('C', 40, 0); break;
    case ctRecordId:
    case ctLink: set('N', 10, 0); break;
    case ctBlob: set('C', 9, 0); break;
    case ctRelation: set('C', 255, 0); break;
    case ctTime: set('C', 5, 0); break;
    case ctLongInt: set('N', 11, 0); break;
    case ctInt64: set('N', 20, 0); break;
    case ctGuid: set('C', 38, 0); break;
    default: set(0, 0, 0); break;
  }
  return d;
}

std::vector<TDbfSourceColumn> DBaseSourceColumns(const TVazColumnDefs& Columns) {
  std::vector<TDbfSourceColumn> result;
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    const TVazColumnDef* def = Columns.GetColumnDef(i);
    TDbfSourceColumn c;
    c.Name = def->Name;
    c.ColumnType = def->ColumnType();
    if (const auto* text = dynamic_cast<const TVazTextColumnDef*>(def)) c.MaxLen = text->MaxLen();
    if (const auto* number = dynamic_cast<const TVazNumberColumnDef*>(def)) {
      c.Precision = number->Precision();
      c.Scale = number->Scale();
    }
    result.push_back(c);
  }
  return result;
}

bool DBaseHasMemoColumn(const std::vector<TDbfSourceColumn>& Columns, int32_t Count) {
  // Looks only at the columns that go into the file, so a memo column after them does not call for
  // a memo file. A negative Count becomes 0.
  const size_t n = std::min(Columns.size(), static_cast<size_t>(std::max(Count, 0)));
  return std::any_of(Columns.begin(), Columns.begin() + static_cast<std::ptrdiff_t>(n), [](const TDbfSourceColumn& c) {
    return c.ColumnType == ctMemo || c.ColumnType == ctWideMemo;
  });
}

void DBaseDefineColumns(TDBaseFile& File, const std::vector<TDbfSourceColumn>& Columns, int32_t ColumnCount) {
  const int32_t available = static_cast<int32_t>(Columns.size());
  // A ColumnCount outside 1 to the number of columns takes them all: 0 or 9 for 5 columns both
  // give 5.
  File.DBFRec = static_cast<int16_t>(ColumnCount >= 1 && ColumnCount <= available ? ColumnCount : available);
  File.Struktur = TDbfHeader();
  File.Struktur.Version = DBaseHasMemoColumn(Columns, File.DBFRec) ? 0x83 : 0x03;
  File.Struktur.Jahr = 90;
  File.Struktur.Monat = 6;
  File.Struktur.Tag = 26;
  // 32 bytes of header, 32 for each descriptor and one end byte: 3 columns put the first record at
  // 129.
  File.Struktur.Offset = static_cast<uint16_t>(32 * File.DBFRec + 33);
  File.Labels.clear();
  // Byte 0 of a record is the deletion flag, so fields start at 1: widths 10, 6 and 8 get offsets
  // 1, 11 and 17 and a record size of 25.
  uint32_t offset = 1;
  for (int32_t i = 0; i < File.DBFRec; ++i) {
    TDbfColumnDefinition d = DBaseColumnOf(Columns[static_cast<size_t>(i)]);
    d.RecOfs = offset;
    offset += d.Len;
    File.Labels.push_back(d);
  }
  File.Struktur.RecSize = static_cast<uint16_t>(offset);
}

int16_t DBaseCreateFile(TvwFileSystem& FileSystem, const std::u16string& FileName, TDBaseFile& File) {
  // Closes the streams only. DBaseCloseFile would also clear File.Labels, which DBaseDefineColumns
  // has filled and the loop below writes out.
  CloseStreams(File);
  File.FileName = FileName;
  File.MemoBlockSize = kDbtBlockSize;
  File.IsDBT = true;
  File.m_f = std::make_unique<TvwFileSystemVazStream>(FileSystem);
  int16_t result = File.m_f->Rewrite(FileName, kReadWriteExclusive, 0);
  if (result < 0) return result;
  result = WriteHeader(File);
  if (result < 0) return result;
  if (File.Struktur.Version > 0x80) {
    File.MemoFile = std::make_unique<TvwFileSystemVazStream>(FileSystem);
    result = File.MemoFile->Rewrite(ChangeFileExt(FileName, u".dbt"), kReadWriteExclusive, 0);
    if (result < 0) return result;
    File.CurrentMemoBlockNo = 1;
    result = WriteMemoBlockZero(File);
    if (result < 0) return result;
    File.MemoOffen = true;
  }
  for (size_t i = 0; i < File.Labels.size(); ++i) {
    const TDbfColumnDefinition& d = File.Labels[i];
    uint8_t b[32] = {};
    std::memcpy(b, d.LabelString.data(), std::min<size_t>(d.LabelString.size(), 11));
    b[11] = static_cast<uint8_t>(d.Typ);
    PutU32(b + 12, d.RecOfs);
    b[16] = d.Len;
    b[17] = d.Dezimal;
    result = File.m_f->WriteNBytes(static_cast<int64_t>(32 * (i + 1)), 32, b, false);
    if (result < 0) return result;
  }
  // The end byte of the descriptors, then an end-of-file mark where the first record will
  // overwrite it: bytes 128 and 129 for 3 columns.
  const uint8_t end[2] = {0x0D, kEndOfFile};
  result = File.m_f->WriteNBytes(File.Struktur.Offset - 1, 2, end, false);
  if (result < 0) return result;
  File.E.assign(File.Struktur.RecSize, ' ');
  return 0;
}

int16_t DBaseOpenFile(TvwFileSystem& FileSystem, const std::u16string& FileName, TDBaseFile& File) {
  DBaseCloseFile(File);
  File.FileName = FileName;
  File.MemoBlockSize = kDbtBlockSize;
  File.MemoOffen = false;
  File.IsDBT = true;
  File.m_f = std::make_unique<TvwFileSystemVazStream>(FileSystem);
  int16_t result = File.m_f->Reset(FileName, kReadExclusive);
  if (result < 0) return result;
  uint8_t h[12];
  result = File.m_f->ReadNBytes(0, 12, h, false);
  if (result < 0) return result;
  File.Struktur = TDbfHeader();
  File.Struktur.Version = h[0];
  File.Struktur.Jahr = h[1];
  File.Struktur.Monat = h[2];
  File.Struktur.Tag = h[3];
  File.Struktur.Anzahl = GetU32(h + 4);
  File.Struktur.Offset = GetU16(h + 8);
  File.Struktur.RecSize = GetU16(h + 10);
  const uint8_t v = File.Struktur.Version;
  if (v != 0x03 && v != 0x83 && v != 0x8B && v != 0xF5) {
    DBaseCloseFile(File);
    return kBadFile;
  }
  // The division drops the end byte: offset 129 gives 97 / 32 = 3 columns. An offset below 32
  // gives none.
  const int32_t columns = std::max((File.Struktur.Offset - 32) / 32, 0);
  File.Struktur.RecZahl = static_cast<uint16_t>(columns);
  uint32_t offset = 1;
  for (int32_t i = 1; i <= columns; ++i) {
    uint8_t b[32];
    result = File.m_f->ReadNBytes(32 * i, 32, b, false);
    if (result < 0) {
      DBaseCloseFile(File);
      return result;
    }
    TDbfColumnDefinition d;
    d.LabelString.assign(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), 11));
    d.Typ = static_cast<char>(b[11]);
    d.Len = b[16];
    d.Dezimal = b[17];
    // Summed from the widths, not taken from the descriptor's own offset field.
    d.RecOfs = offset;
    offset += d.Len;
    File.Labels.push_back(d);
    // The first memo column opens the memo file, DBT before FPT. When neither opens, the table can
    // still be read and its memo fields come out empty.
    if (d.Typ == 'M' && !File.MemoOffen) {
      File.MemoFile = std::make_unique<TvwFileSystemVazStream>(FileSystem);
      if (File.MemoFile->Reset(MemoName(FileName, u"DBT"), kReadExclusive) >= 0) {
        File.MemoOffen = true;
      } else if (File.MemoFile->Reset(MemoName(FileName, u"FPT"), kReadExclusive) >= 0) {
        // The header's block size (big-endian at offset 6) where it gives one.
        uint8_t fpt[8];
        // Set before the header is read, so it stands when the read fails or the size given is 0.
        // Bytes 2 and 0 at offsets 6 and 7 mean 512.
        File.MemoBlockSize = kFptBlockSize;
        if (File.MemoFile->ReadNBytes(0, 8, fpt, false) == 0) {
          const uint32_t block_size = (static_cast<uint32_t>(fpt[6]) << 8) | fpt[7];
          if (block_size != 0) File.MemoBlockSize = block_size;
        }
        File.IsDBT = false;
        File.MemoOffen = true;
      } else {
        File.MemoFile.reset();
      }
    }
  }
  // Fields reaching beyond the record would be read out of the buffer.
  if (offset > File.Struktur.RecSize) {
    // Since `offset` starts at 1, this also refuses a record size of 0, so a file that opens has a
    // buffer that is not empty.
    DBaseCloseFile(File);
    return kBadFile;
  }
  File.E.assign(File.Struktur.RecSize, ' ');
  return 0;
}

void DBaseCloseFile(TDBaseFile& File) {
  File.Labels.clear();
  File.E.clear();
  CloseStreams(File);
}

namespace {

void CloseStreams(TDBaseFile& File) {
  if (File.m_f) File.m_f->Close();
  File.m_f.reset();
  if (File.MemoFile) File.MemoFile->Close();
  File.MemoFile.reset();
  File.MemoOffen = false;
}

}  // namespace

int16_t DBaseReadRecord(TDBaseFile& File, int32_t RecNo) {
  if (!File.m_f || RecNo < 1 || File.E.empty()) return -1;
  // Records count from 1: with offset 129 and size 25, record 3 starts at 179. The product is
  // taken in 64 bits, as it can pass the 32-bit range.
  const int64_t pos = File.Struktur.Offset + static_cast<int64_t>(RecNo - 1) * File.Struktur.RecSize;
  return File.m_f->ReadNBytes(pos, static_cast<int32_t>(File.E.size()), File.E.data(), false);
}

int16_t DBaseWriteRecord(TDBaseFile& File, int32_t RecNo) {
  if (!File.m_f || File.E.empty()) return -1;
  // -1 appends: the count goes up first, and the new count is the record's number.
  if (RecNo == -1) RecNo = static_cast<int32_t>(++File.Struktur.Anzahl);
  const int64_t pos = File.Struktur.Offset + static_cast<int64_t>(RecNo - 1) * File.Struktur.RecSize;
  int16_t result = File.m_f->WriteNBytes(pos, static_cast<int32_t>(File.E.size()), File.E.data(), false);
  if (result < 0) return result;
  uint8_t count[4];
  PutU32(count, File.Struktur.Anzahl);
  result = File.m_f->WriteNBytes(4, 4, count, false);
  if (result < 0) return result;
  // On an append the record has overwritten the old mark, so the new one belongs at the file's
  // present end: record 1, 25 bytes from 129, ends at 153 and the mark goes to 154.
  const int64_t end = File.m_f->Size();
  if (end < 0) return static_cast<int16_t>(end);
  return File.m_f->WriteNBytes(end, 1, &kEndOfFile, false);
}

// The blank in byte 0 also marks the record as not deleted.
void DBaseClearRecord(TDBaseFile& File) { std::fill(File.E.begin(), File.E.end(), ' '); }

void DBaseGetColumnName(const TDBaseFile& File, int32_t ColumnNo, std::string& Name) {
  Name = ColumnAt(File, ColumnNo).LabelString;
}

void DBaseGetField(TDBaseFile& File, int32_t ColumnNo, std::string& Text) {
  const TDbfColumnDefinition& d = ColumnAt(File, ColumnNo);
  if (File.E.size() < d.RecOfs + d.Len) {
    Text.clear();
    return;
  }
  const std::string raw(reinterpret_cast<const char*>(File.E.data()) + d.RecOfs, d.Len);
  switch (d.Typ) {
    case 'C':
    case 'F':
    case 'N':
      Text = raw;
      TrimA(Text);
      break;
    case 'D':
      // Stored as year, month, day: "19991231" reads as "31.12.1999".
      Text = AllBlank(raw) ? std::string() : Copy(raw, 7, 2) + "." + Copy(raw, 5, 2) + "." + Copy(raw, 1, 4);
      break;
    case 'L':
      Text = IsTrueLetter(raw) ? "True" : "False";
      break;
    case 'M': {
      int32_t block = 0;
      // A number that cannot be read becomes block 0, for which DBaseReadMemo gives empty text.
      if (!TryShortStrToInt(raw, block) || block < 0) block = 0;
      DBaseReadMemo(File, static_cast<uint32_t>(block), Text);
      break;
    }
    default:
      Text.clear();
  }
}

int16_t DBaseSetField(TDBaseFile& File, int32_t ColumnNo, const std::string& Text) {
  const TDbfColumnDefinition& d = ColumnAt(File, ColumnNo);
  // No record buffer before the file is created.
  if (File.E.size() < d.RecOfs + d.Len) return -1;
  std::string field;
  switch (d.Typ) {
    case 'C':
      field = Text.substr(0, kMaxFieldLen);
      break;
    case 'D':
      // Takes the parts by position from day.month.year, so "31.12.1999" becomes "19991231"; day
      // and month need two digits each. Empty text leaves the field blank.
      if (!Text.empty()) field = Copy(Text, 7, 4) + Copy(Text, 4, 2) + Copy(Text, 1, 2);
      break;
    case 'L':
      field = IsTrueLetter(Text) ? "T" : "F";
      break;
    case 'M': {
      uint32_t block = 0;
      // The record holds only the block number, right-aligned in 10 places. Empty text or no open
      // memo file gives block 0, which leaves the field blank.
      DBaseWriteMemo(Text, File, block);
      if (block != 0) {
        field = std::to_string(block);
        PadLeftA(field, 10, ' ');
      }
      break;
    }
    case 'N':
      if (!Text.empty()) {
        field = FloatToStrDecA(d.Dezimal, StrToFloatInvA(Text));
        // Numbers are right-aligned: 5 characters in a field of 8 get 3 blanks in front, and in a
        // field of 4 they become "****".
        if (field.size() < d.Len) field.insert(0, d.Len - field.size(), ' ');
        // A number cut to the field would be read back as another number.
        if (field.size() > d.Len) field.assign(d.Len, '*');
      }
      break;
    default:
      break;
  }
  // Every field fills exactly its own bytes.
  field = FitRight(field, d.Len);
  std::memcpy(File.E.data() + d.RecOfs, field.data(), d.Len);
  return 0;
}

void DBaseWriteMemo(const std::string& Text, TDBaseFile& File, uint32_t& BlockNo) {
  BlockNo = 0;
  if (Text.empty() || !File.MemoOffen || !File.MemoFile) return;
  BlockNo = File.CurrentMemoBlockNo;
  // The text and at least one end mark, in whole blocks filled with end marks.
  const size_t size = File.MemoBlockSize;
  // Rounds up with one byte added for the end mark: with blocks of 512, a text of 511 bytes takes
  // 1 block and one of 512 takes 2.
  const size_t blocks = (Text.size() + 1 + size - 1) / size;
  std::vector<uint8_t> data(blocks * size, kEndOfFile);
  std::memcpy(data.data(), Text.data(), Text.size());
  for (size_t i = 0; i < blocks; ++i) {
    File.MemoFile->WriteNBytes(static_cast<int64_t>(File.CurrentMemoBlockNo) * size, static_cast<int32_t>(size),
                               data.data() + i * size, false);
    ++File.CurrentMemoBlockNo;
  }
  WriteMemoBlockZero(File);
}

void DBaseReadMemo(TDBaseFile& File, uint32_t BlockNo, std::string& Text) {
  Text.clear();
  if (BlockNo == 0 || !File.MemoOffen || !File.MemoFile) return;
  const uint32_t size = File.MemoBlockSize;
  int64_t pos = static_cast<int64_t>(BlockNo) * size;
  std::vector<uint8_t> block(size);
  size_t skip = 0;
  // Without a header the text runs to its end mark, so the limit is set out of reach.
  uint64_t length = std::numeric_limits<uint64_t>::max();
  // This layout has no header before the text. The others have 8 bytes whose last four are read as
  // the length, low byte first in a DBT file and high byte first in an FPT.
  const bool dbase3 = File.IsDBT && File.Struktur.Version != 0x8B;
  if (!dbase3) {
    uint8_t header[8];
    if (File.MemoFile->ReadNBytes(pos, 8, header, false) != 0) return;
    length = File.IsDBT ? GetU32(header + 4) : GetU32BigEndian(header + 4);
    skip = 8;
  }
  while (Text.size() < length) {
    // The last block of a file may be short.
    const int64_t file_size = File.MemoFile->Size();
    if (file_size <= pos) return;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(size, file_size - pos));
    if (File.MemoFile->ReadNBytes(pos, n, block.data(), false) != 0) return;
    for (int32_t i = static_cast<int32_t>(skip); i < n && Text.size() < length; ++i) {
      // An end mark stops the text even where the header gives a longer length.
      if (block[static_cast<size_t>(i)] == 0 || block[static_cast<size_t>(i)] == kEndOfFile) return;
      Text.push_back(static_cast<char>(block[static_cast<size_t>(i)]));
    }
    // Just the first block holds the header; with blocks of 512 it gives at most 504 characters
    // and the later ones up to 512.
    skip = 0;
    pos += size;
  }
}

// Kept by pointer, so the file system has to outlive the table.
TDBaseTable::TDBaseTable(TvwFileSystem& FileSystem) : FFileSystem(&FileSystem) {}

TDBaseTable::~TDBaseTable() { DBaseCloseFile(FDBaseFile); }

void TDBaseTable::SetTableName(const std::u16string& Value) { FTableName = WithoutExtensionGets(Value, u".dbf"); }

void TDBaseTable::CopyVazStructure(const TVazColumnDefs& Columns, int32_t ColumnCount) {
  CopyVazStructure(DBaseSourceColumns(Columns), ColumnCount);
}

// Needed before each Open for writing, as Close clears the columns; it also starts a new header.
void TDBaseTable::CopyVazStructure(const std::vector<TDbfSourceColumn>& Columns, int32_t ColumnCount) {
  DBaseDefineColumns(FDBaseFile, Columns, ColumnCount);
}

int32_t TDBaseTable::GetColumnCount() { return FWriting ? 0 : static_cast<int32_t>(FDBaseFile.Labels.size()); }

std::u16string TDBaseTable::GetColumnName(int32_t Index) {
  std::string name;
  DBaseGetColumnName(FDBaseFile, Index + 1, name);
  return AnsiToWide(name);
}

int32_t TDBaseTable::GetColumnType(int32_t /*Index*/) {
  throw Exception(std::string("TDBaseTable.GetColumnType is not implemented."));
}

int32_t TDBaseTable::GetColumnWidth(int32_t /*Index*/) {
  throw Exception(std::string("TDBaseTable.GetColumnWidth is not implemented."));
}

int32_t TDBaseTable::GetSize() {
  if (!FDBaseFile.m_f) return 0;
  return ClampToInt32(std::max<int64_t>(FDBaseFile.m_f->Size(), 0));
}

int32_t TDBaseTable::GetPosition() {
  const int64_t pos =
      FDBaseFile.Struktur.Offset + static_cast<int64_t>(std::max(FRecordNo - 1, 0)) * FDBaseFile.Struktur.RecSize;
  return ClampToInt32(pos);
}

std::u16string TDBaseTable::GetFieldString(int32_t ColumnIdx) {
  std::string text;
  DBaseGetField(FDBaseFile, ColumnIdx + 1, text);
  return FileBytesToText(text, FCharSet);
}

void TDBaseTable::SetFieldString(int32_t ColumnIdx, const std::u16string& Str) {
  if (DBaseSetField(FDBaseFile, ColumnIdx + 1, TextToFileBytes(Str, FCharSet)) != 0) {
    RaiseTableError(u"The dBase file is not open for writing.", 0);
  }
}

// Loads no record: First has to follow before fields are read.
void TDBaseTable::Open() {
  if (FWriting) {
    const int16_t result = DBaseCreateFile(*FFileSystem, FTableName, FDBaseFile);
    if (result != 0) {
      // Creating can fail with streams already open, so they are closed before the error goes out.
      // The code is negated for the exception, here and for opening: -200 becomes 200.
      DBaseCloseFile(FDBaseFile);
      throw ETable::CreateFmt(u"Cannot create dBase file \"%s\".", {FTableName}, static_cast<int16_t>(-result));
    }
  } else {
    const int16_t result = DBaseOpenFile(*FFileSystem, FTableName, FDBaseFile);
    if (result != 0) {
      DBaseCloseFile(FDBaseFile);
      throw ETable::CreateFmt(u"Cannot open dBase file \"%s\".", {FTableName}, static_cast<int16_t>(-result));
    }
  }
}

void TDBaseTable::Close() {
  DBaseCloseFile(FDBaseFile);
}

void TDBaseTable::First() {
  FRecordNo = 1;
  ReadCurrent();
}

void TDBaseTable::Next() {
  ++FRecordNo;
  ReadCurrent();
}

void TDBaseTable::ReadCurrent() {
  const int16_t result = DBaseReadRecord(FDBaseFile, FRecordNo);
  // A failed read counts as the end for now; the size test below tells a true end from an error.
  FEof = result != 0;
  if (!FEof || !FDBaseFile.m_f) return;
  // A record that lies wholly inside the file but cannot be read is a
  // failure, not the end: the walk must not stop with rows missing.
  const int64_t end =
      FDBaseFile.Struktur.Offset + static_cast<int64_t>(FRecordNo) * FDBaseFile.Struktur.RecSize;
  if (FDBaseFile.m_f->Size() >= end) {
    throw ETable::CreateFmt(u"Error while reading dBase file \"%s\".", {FTableName},
                            static_cast<int16_t>(result < 0 ? -result : 2));
  }
}

// Blanks the buffer only; nothing of the record reaches the data file before Post. Without it,
// fields not set again would keep the last record's values.
void TDBaseTable::Append() { DBaseClearRecord(FDBaseFile); }

void TDBaseTable::Post() {
  // -1 means a new record, so Post never rewrites an existing one.
  const int16_t result = DBaseWriteRecord(FDBaseFile, -1);
  if (result < 0) throw ETable(u"Error while appending to dBase file.", static_cast<int16_t>(-result));
}

// Does nothing, as the columns come from CopyVazStructure.
void TDBaseTable::AddColumn(const std::u16string& /*Name*/, int32_t /*DataType*/, int32_t /*Width*/) {}

}  // namespace vaz
