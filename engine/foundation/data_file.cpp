/*
 * Reads and writes a table file as byte ranges over pages and builds the shared parts of the
 * format on that: the record-id counter, the index-name directory and the header block. Each of
 * these goes through ReadBytes and WriteBytes, which map an offset to pages and apply the cryptor,
 * so page sites must exist before any of them is used. The header is written from memory as one
 * length-prefixed block and parsed back in the same field order, so both sides must change
 * together. The level and cryptor held by the object decide which fields are present and how the
 * password is stored.
 */
#include "engine/foundation/data_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/engine_constants.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/page_manager.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/wstring_stream.h"
#include "platform/os/errors.h"

namespace vaz {
namespace {

// The page of the len bytes at offset and where they start in it, when
// they lie inside one page. Pages are powers of two but in odd cases:
// their number and the place in them come by a shift and a mask then, not
// by a division.
bool WithinOnePage(int32_t page_size, int32_t len, int64_t offset, int64_t& page_no, int32_t& start) {
  // The shift and mask need a positive page size, and the bit test is also true for zero, so
  // callers check for that first. With pages of 4096, offset 10000 gives page 2 and start 1808;
  // 2288 bytes still fit there, 2289 do not.
  if ((page_size & (page_size - 1)) == 0) {
    page_no = offset >> std::countr_zero(static_cast<uint32_t>(page_size));
    start = static_cast<int32_t>(offset & (page_size - 1));
  } else {
    page_no = offset / page_size;
    start = static_cast<int32_t>(offset - page_no * page_size);
  }
  return len <= page_size - start;
}

// These two numbers set where the header block ends; see the rounding in WriteTableHeader.
constexpr int32_t kHeaderBlockUnit = 8192;
constexpr int32_t kHeaderBlockSlack = 16384;
constexpr int32_t kPasswordFieldWidth = 40;

// Takes the bytes as they lie in the stream, so T must be the exact stored width: a wider or
// narrower type would shift every field read after it.
template <typename T>
T ReadValue(TStream& s) {
  T v{};
  s.ReadBuffer(&v, sizeof v);
  return v;
}

[[noreturn]] void RaiseCorruptHeader() { throw EVazEngine(134); }

// Gives null for an item of another type. The header writer uses the result at once, so each list
// must hold only the definitions its parameter is meant for.
template <typename T>
T* ItemOf(TvwObjectList* list, int32_t i) {
  return dynamic_cast<T*>(list->GetItem(i));
}

// A missing list counts as an empty one, so the header writer stores a count of 0 for it and skips
// its loop.
int32_t CountOf(const TvwObjectList* list) { return list != nullptr ? list->Count() : 0; }

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return AsciiUpCaseW(x) == AsciiUpCaseW(y);
         });
}

}  // namespace

TVazDataFile::TVazDataFile(TVazServices* services, std::unique_ptr<TVazClientStorage> storage)
    : FServices(services), FStorage(std::move(storage)) {}

TVazDataFile::~TVazDataFile() {
  try {
    // Virtual calls no longer reach an heir at this point, and an exception leaving a destructor
    // would end the program, hence the qualified call and the catch.
    TVazDataFile::Close();
  } catch (const Exception&) {
    // Closing releases what it can; nothing more to do while freeing.
  }
}

int16_t TVazDataFile::Error(int16_t code, const FormatArgs& args) { return FServices->SetLastError(code, args); }

int16_t TVazDataFile::Close() {
  FIndexNames.clear();
  // The page sites were made by the storage, so they are given up before it closes.
  DropPageSites();
  if (FStorage) FStorage->Close();
  return 0;
}

int16_t TVazDataFile::Flush() {
  try {
    FStorage->Flush();
  } catch (const EVazPMWriteFailed& e) {
    // A failed write keeps the file name and system error it carries; other page-manager failures
    // are told by the storage's name alone. Exceptions of other kinds pass to the caller.
    return FServices->SetLastError(FileWriteError(e.FileName(), e.SystemError()));
  } catch (const EVazPageManager&) {
    return Error(3, {FStorage->Name()});
  }
  return 0;
}

void TVazDataFile::ReserveFlushRoom() {
  if (FStorage != nullptr && FStorage->IsOpen()) FStorage->ReserveFlushRoom(false);
}

void TVazDataFile::Undo() { FStorage->Undo(); }

void TVazDataFile::UpdateDir() { FStorage->UpdateDir(); }

// ---- byte access ------------------------------------------------------------------

int16_t TVazDataFile::CreateStorage() {
  TvwFileSystem* file_system = FStorage->FileSystem();
  if (file_system->FileExists(FStorage->Name())) return Error(72, {FStorage->Name()});
  try {
    FStorage->SetPageSize(kDataFilePageSize);
    // Made only where nothing has the name: not over another file, nor
    // through a link to somewhere else.
    FStorage->NewStorage(true);
    // Inside the try, so that a page site that cannot be made is reported like a file that cannot
    // be made.
    MakePageSites();
  } catch (const Exception&) {
    // The system error is fetched before anything else can replace it. The file may have appeared
    // after the check at the top, and then the result is the same error 72 as if it had been there
    // from the start.
    const int32_t code = file_system->GetLastError();
    if (code == plat::os::kErrorFileExists) return Error(72, {FStorage->Name()});
    // The file that could not be made, and why.
    return FServices->SetLastError(FileWriteError(FStorage->Name(), code));
  }
  return 0;
}

void TVazDataFile::MakePageSites() {
  // The header site is a sibling of the old FPage, so it is dropped here and made again from the
  // new one on first use.
  FHeaderPage.reset();
  FPage = FStorage->CreatePageSite();
}

void TVazDataFile::DropPageSites() {
  FHeaderPage.reset();
  FPage.reset();
}

TVazStoragePageSite& TVazDataFile::SiteFor(int32_t page_no) {
  // Relies on FPage being set; ReadBytes and WriteBytes test that before they come here.
  if (page_no != 0) return *FPage;
  if (!FHeaderPage) FHeaderPage = FPage->CreateSibling();
  return *FHeaderPage;
}

// Each step takes what is left of the current page or of the range, whichever is less. With pages
// of 4096, 5000 bytes at offset 4000 become 96 bytes at 4000 in page 0, 4096 bytes of page 1 and
// 808 bytes of page 2, with done at 0, 96 and 4192. A length of 0 calls nothing.
template <typename F>
void TVazDataFile::ForEachPagePart(int32_t len, int64_t offset, F&& part) {
  const int32_t page_size = FStorage->PageSize();
  for (int32_t done = 0; done < len;) {
    const int64_t pos = offset + done;
    const auto in_page = static_cast<int32_t>(pos % page_size);
    const int32_t n = std::min(page_size - in_page, len - done);
    part(static_cast<int32_t>(pos / page_size), in_page, done, n);
    done += n;
  }
}

// Records are placed FRecordSize bytes apart, so the header must have been read or the size set
// before, and buffer needs room for count times that size.
int32_t TVazDataFile::ReadRecordsOf(const int32_t* rec_nos, int32_t count, void* buffer) {
  return ReadEachRecord(rec_nos, count, FRecordSize, buffer,
                        [this](int32_t rec_no, void* record) { return ReadRecord(rec_no, record); });
}

int16_t TVazDataFile::ReadBytes(void* dest, int32_t len, bool decrypt, int64_t offset) {
  // Any read: its bytes gathered page by page.
  auto read_anywhere = [&]() __attribute__((noinline)) -> int16_t {
    try {
      // The throw is caught just below, so a bad range or a file without page sites ends in the
      // same error 2 as a failed read.
      if (len < 0 || offset < 0 || !FPage) throw Exception(std::string("Invalid read"));
      ForEachPagePart(len, offset, [&](int32_t page_no, int32_t in_page, int32_t done, int32_t n) {
        TVazStoragePageSite& site = SiteFor(page_no);
        site.LoadPage(page_no);
        site.CopyTo(in_page, dest, done, n);
      });
      // The bytes were encrypted as one buffer, so they are decrypted only once every part is in
      // place, never page by page.
      if (decrypt && len > 0 && Encryption() != nullptr) Encryption()->DecryptBlock(dest, len);
    } catch (const std::exception&) {
      return Error(2, {FStorage->Name()});
    }
    return 0;
  };
  // A read inside one page past the header (a record of most tables)
  // copies from the page's memory at once.
  const int32_t page_size = FPage ? FStorage->PageSize() : 0;
  // Page 0 takes the general way because only that way picks the header's own site. A missing
  // FPage shows here as page size 0 and is turned into an error there.
  if (len < 0 || page_size <= 0 || offset < page_size) return read_anywhere();
  int64_t page_no = 0;
  int32_t start = 0;
  if (!WithinOnePage(page_size, len, offset, page_no, start)) return read_anywhere();
  try {
    // The page is loaded even for a length of 0, so an empty read of a page that cannot be loaded
    // still fails.
    FPage->LoadPage(static_cast<int32_t>(page_no));
    if (len > 0) {
      std::memcpy(dest, FPage->Memory() + start, static_cast<size_t>(len));
      if (decrypt && Encryption() != nullptr) Encryption()->DecryptBlock(dest, len);
    }
  } catch (const std::exception&) {
    return Error(2, {FStorage->Name()});
  }
  return 0;
}

int16_t TVazDataFile::WriteBytes(void* source, int32_t len, bool encrypt, int64_t offset) {
  // Stays null when nothing is to be encrypted or the cryptor has no encryption, and Restore then
  // leaves the buffer alone.
  TVazEncryption* encryption = encrypt && len > 0 ? Encryption() : nullptr;
  // The caller's buffer is given back as it came, whatever happens below.
  struct Restore {
    TVazEncryption* e;
    void* data;
    int32_t len;
    ~Restore() {
      if (e != nullptr) e->DecryptBlock(data, len);
    }
  };
  try {
    if (len < 0 || offset < 0 || !FPage) return -3;
    // Restore is set up only after the encryption has succeeded, so its destructor never decrypts
    // plain bytes. Until it runs the caller's buffer holds cipher text, so the memory must be
    // writable and not read by others meanwhile.
    if (encryption != nullptr) encryption->EncryptBlock(source, len);
    Restore restore{encryption, source, len};
    // A write inside one page the storage has already (a record of most
    // tables, a counter of the header) goes straight to that page.
    const int32_t page_size = FStorage->PageSize();
    int64_t only_page = 0;
    int32_t start = 0;
    // The page count is tested because a page beyond the end cannot be loaded; such a write falls
    // through to the loop below, which makes the page new.
    if (len > 0 && page_size > 0 && WithinOnePage(page_size, len, offset, only_page, start) &&
        only_page < FStorage->PageCount()) {
      TVazStoragePageSite& site = SiteFor(static_cast<int32_t>(only_page));
      site.LoadPage(static_cast<int32_t>(only_page));
      site.CopyFrom(source, 0, start, len);
      return 0;
    }
    ForEachPagePart(len, offset, [&](int32_t page_no, int32_t in_page, int32_t done, int32_t n) {
      TVazStoragePageSite& site = SiteFor(page_no);
      // Tested anew for each part, since one write may begin in an existing page and run on into
      // pages the storage does not have yet.
      if (page_no >= FStorage->PageCount())
        site.InitPage(page_no);
      else
        site.LoadPage(page_no);
      site.CopyFrom(source, done, in_page, n);
    });
  } catch (const std::exception&) {
    // No error is recorded here, so callers that want one told to the user, such as
    // ObtainNewRecordId, record error 3 themselves.
    return -3;
  }
  return 0;
}

// ---- record ids ---------------------------------------------------------------------

int32_t TVazDataFile::ReadNextRecordId() {
  int32_t value = 0;
  int16_t r = ReadBytes(&value, sizeof value, false, GetNextRecordIdOffset());
  // Counter and error code share one result, so a negative value is to be taken as a failure.
  return r < 0 ? r : value;
}

int16_t TVazDataFile::WriteNextRecordId(int32_t record_id) {
  return WriteBytes(&record_id, sizeof record_id, false, GetNextRecordIdOffset());
}

int32_t TVazDataFile::ObtainNewRecordId() {
  int32_t counter = 0;
  int16_t r = ReadBytes(&counter, sizeof counter, false, GetNextRecordIdOffset());
  if (r < 0) return r;
  // The counter only grows: one that cannot grow any more would repeat ids.
  if (counter == INT32_MAX) return Error(134, {});
  // The raised counter is written before the id is given out: with 7 in the file, 8 is stored and
  // 7 returned. If the write fails, no id is returned.
  if (WriteNextRecordId(counter + 1) < 0) return Error(3, {FStorage->Name()});
  return counter;
}

int16_t TVazDataFile::RevokeRecordId(int32_t record_id) {
  int32_t counter = 0;
  int16_t r = ReadBytes(&counter, sizeof counter, false, GetNextRecordIdOffset());
  if (r < 0) return r;
  // With id 7, the counter goes back to 7 only if it stands at 8; at 9 a later id is already in
  // use and nothing changes, which still counts as success. The test for INT32_MAX keeps record_id
  // + 1 from overflowing.
  if (record_id != INT32_MAX && counter == record_id + 1 && WriteNextRecordId(record_id) < 0)
    return Error(3, {FStorage->Name()});
  return 0;
}

// ---- the index-name directory ---------------------------------------------------------

int16_t TVazDataFile::LoadIndexNames() {
  FIndexNames.clear();
  const int32_t area = GetIndexNamesSize();
  // At least two bytes are read, so the count can be taken even from an area declared smaller.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(area, 2)));
  int16_t r = ReadBytes(bytes.data(), static_cast<int32_t>(bytes.size()), false, GetIndexNamesOffset());
  if (r < 0) return r;
  int16_t count = TvwMemory::ReadInt16(bytes.data(), 0);
  if (count <= 0) return 0;
  // Checked before any entry is touched, so the loop stays inside the buffer: 50 entries need 2 +
  // 50 * 90 = 4502 bytes, exactly the default area.
  if (count > kIndexNameEntries || 2 + int64_t{count} * kIndexNameEntrySize > area) return Error(134, {});
  for (int32_t i = 0; i < count; ++i) {
    int32_t at = 2 + kIndexNameEntrySize * i;
    // Read as unsigned, a negative length becomes a large one and fails the limit below. At the
    // limit, 2 + 2 * 44 = 90 bytes fill the entry exactly.
    auto len = static_cast<uint16_t>(TvwMemory::ReadInt16(bytes.data(), at));
    if (len > kIndexNameMaxLength) {
      // The names read so far are dropped, so a damaged directory leaves an empty list and not
      // half of one.
      FIndexNames.clear();
      return Error(134, {});
    }
    std::u16string name(len, u'\0');
    if (len > 0) std::memcpy(name.data(), bytes.data() + at + 2, 2 * size_t{len});
    FIndexNames.push_back(std::move(name));
  }
  return 0;
}

int16_t TVazDataFile::SaveIndexNames() {
  const auto count = static_cast<int32_t>(FIndexNames.size());
  // Refused before the first write, so a list that is too long leaves the stored directory as it
  // was.
  if (count > kIndexNameEntries || 2 + count * kIndexNameEntrySize > GetIndexNamesSize())
    return Error(3, {FStorage->Name()});
  const int64_t base = GetIndexNamesOffset();
  auto stored_count = static_cast<int16_t>(count);
  int16_t r = WriteBytes(&stored_count, sizeof stored_count, false, base);
  for (int32_t i = 0; i < count && r >= 0; ++i) {
    std::u16string_view name = FIndexNames[static_cast<size_t>(i)];
    // A longer name is cut to 44 units in the file, while the one in FIndexNames keeps its full
    // length until the directory is loaded again.
    auto len = static_cast<uint16_t>(std::min<size_t>(name.size(), kIndexNameMaxLength));
    std::vector<uint8_t> entry(2 + 2 * size_t{len});
    std::memcpy(entry.data(), &len, 2);
    if (len > 0) std::memcpy(entry.data() + 2, name.data(), 2 * size_t{len});
    // Only the used part of an entry is written. Old bytes may stay behind a shorter name or past
    // the last entry; the stored length and count keep them from being read.
    r = WriteBytes(entry.data(), static_cast<int32_t>(entry.size()), false, base + 2 + kIndexNameEntrySize * i);
  }
  if (r >= 0) JournalIndexNames();
  return r;
}

void TVazDataFile::JournalIndexNames() {
  // A directory written in part would name an index by a torn name, or
  // count one whose name is not there yet.
  if (FStorage != nullptr && FStorage->IsOpen()) FStorage->JournalNextFlush();
}

// ---- the header block ------------------------------------------------------------------

std::u16string TVazDataFile::ScramblePassword(const std::u16string& password) const {
  // Writing scrambles the plain password and ParseTableHeader runs the stored one through the same
  // call to get it back, so the scramble must be its own inverse. Below level 6 it works on the
  // narrow text, and the level must be set before either use.
  if (FLevel >= 6) return ScramblePasswordW(password);
  return AnsiToWide(ScramblePasswordA(WideToAnsi(password)));
}

std::u16string TVazDataFile::OwnTableName() const {
  std::u16string name = FStorage->Name();
  size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos) {
    std::u16string_view ext = std::u16string_view(name).substr(dot);
    // Only the last extension is looked at: Orders.v2.VAZT gives Orders.v2, while Orders.bak keeps
    // its whole name.
    if (EqualsIgnoringAsciiCase(ext, u".vazt") || EqualsIgnoringAsciiCase(ext, u".dat")) name.erase(dot);
  }
  return name;
}

void TVazDataFile::AddColumnDef(TVazColumnDefs& column_defs, TVazColumnDef* column_def) {
  if (auto* adl = dynamic_cast<TVazAdlColumnDef*>(column_def); adl != nullptr && adl->LinkedTable == u"@")
    adl->LinkedTable = OwnTableName();
  column_defs.Add(column_def);
  // Kept for RecordIdPosition; if several record-id columns are added, the last one counts.
  if (column_def->ColumnType() == ctRecordId) FRecordIdPosition = column_def->Position;
}

TVazColumnDef* TVazDataFile::CreateStoredColumnDef(const std::u16string& name, int16_t column_type, int32_t size,
                                                   int16_t precision, uint16_t options, const std::u16string& extra,
                                                   int16_t level, const std::u16string& default_collation) {
  const bool nullable = (options & kColNullable) != 0;
  const TVazDataType* type = nullptr;
  switch (column_type) {
    case ctString:
    case ctMemo:
    case ctWideString:
    case ctWideMemo: {
      // A text column without a collation of its own takes the table's. The definition below is
      // still given the stored name, empty in that case, so the default is not written back as the
      // column's own choice.
      const std::u16string& collation = extra.empty() ? default_collation : extra;
      int32_t max_len = (column_type == ctMemo || column_type == ctWideMemo)
                            ? 0
                            : TVazStringType::CalcMaxLength(column_type, nullable, size, level);
      // A fixed text has room for one character at least and for no more
      // than its type holds: any other size is a damaged column record.
      if (column_type == ctString || column_type == ctWideString) {
        if (max_len < 1 || max_len > (column_type == ctString ? kMaxAnsiStringLength : kMaxWideStringLength))
          RaiseCorruptHeader();
      }
      const TVazStringType* st = TVazDataType::GetStringType(column_type, nullable, max_len, collation, level);
      return CreateStringColumnDef(name, st, options, extra);
    }
    case ctFloat:
      type = TVazDataType::GetFloatType(ctFloat, nullable, precision, level);
      break;
    case ctDate:
    case ctTime:
    case ctDateTime:
      type = TVazDataType::GetDateTimeType(column_type, nullable, precision, (options & kColHasNullByte) != 0, level);
      break;
    case ctEnum:
      // The extra text holds the value names separated by line feeds, the same separator
      // WriteColumnRecord uses.
      type = TVazDataType::GetEnumType(nullable, false, extra, u'\n', 0, level);
      break;
    default:
      type = TVazDataType::GetDataType(column_type, nullable, level);
      break;
  }
  TVazColumnDef* column = CreateColumnDef(name, type, options);
  // The linked table may still be "@" here; AddColumnDef puts the real name in its place.
  if (auto* adl = dynamic_cast<TVazAdlColumnDef*>(column)) adl->LinkedTable = extra;
  return column;
}

// ReadColumnRecord takes these fields in the same order and widths and chooses the trailing ones
// by the same type codes. A field changed on one side only shifts everything after it.
void TVazDataFile::WriteColumnRecord(TStream& s, const TVazColumnDef& column) {
  const int16_t type = column.ColumnType();
  WriteStreamByte(s, static_cast<uint8_t>(type));
  WriteWString(s, column.Name);
  WriteStreamLong(s, static_cast<int32_t>(column.Options));
  WriteStreamWord(s, static_cast<uint16_t>(column.Size));
  // An empty text stands for no calculation, and the reader creates none for it.
  WriteWString(s, column.Calculation() != nullptr ? TVazServices::GetCalculationDef(*column.Calculation(), FLevel)
                                                  : std::u16string());
  switch (type) {
    case ctString:
    case ctWideString: {
      const auto& text = dynamic_cast<const TVazTextColumnDef&>(column);
      WriteWString(s, text.CollationName());
      WriteStreamWord(s, static_cast<uint16_t>(text.MaxLen()));
      break;
    }
    case ctMemo:
    case ctWideMemo:
      WriteWString(s, dynamic_cast<const TVazTextColumnDef&>(column).CollationName());
      break;
    case ctFloat:
      WriteStreamByte(s, static_cast<uint8_t>(dynamic_cast<const TVazNumberColumnDef&>(column).Scale()));
      break;
    case ctEnum:
      WriteWString(s, dynamic_cast<const TVazEnumColumnDef&>(column).CalcEnumValueList(u'\n'));
      break;
    case ctLink:
    case ctRelation:
      WriteWString(s, dynamic_cast<const TVazAdlColumnDef&>(column).LinkedTable);
      break;
    case ctTime:
      WriteStreamByte(s, static_cast<uint8_t>(dynamic_cast<const TVazTimeColumnDef&>(column).Precision()));
      break;
    // Nothing follows for the other types. Dates and date-times are among them, so they are read
    // back with precision 0.
    default:
      break;
  }
}

int16_t TVazDataFile::WriteTableHeader(int64_t& offset, int32_t capacity, const std::u16string& collation_name,
                                       TvwObjectList* types, TVazColumnDefs* column_defs, TVazNamedDefs* check_defs,
                                       TvwObjectList* key_defs, TvwObjectList* foreign_key_defs) {
  // The content is collected in memory first, because its length goes in front of it and the
  // encryption covers the whole block at once.
  TvwMemoryStream s;
  // The letters are random except at the marked positions, which the reader tests after decryption
  // to tell whether the key was right.
  std::u16string signature = RandomLowerWideString(kHeaderSignatureLength, kHeaderSignatureLength);
  for (const auto& mark : kHeaderSignatureMarks) signature[static_cast<size_t>(mark.Position)] = mark.Letter;
  WriteWString(s, signature);
  WritePaddedWString(s, ScramblePassword(FCryptor != nullptr ? FCryptor->Password() : u""), kPasswordFieldWidth);
  WriteWString(s, collation_name);
  WriteStreamLong(s, capacity);
  WriteStreamLong(s, 0);
  const int32_t column_count = column_defs != nullptr ? column_defs->Count() : 0;
  // Without columns the size is 0, and ParseTableHeader refuses such a header as corrupt.
  WriteStreamWord(s, static_cast<uint16_t>(column_count > 0 ? column_defs->RecordSize() : 0));
  WriteStreamWord(s, 0);

  auto* record_id = column_defs != nullptr ? dynamic_cast<TVazRecordIdColumnDef*>(column_defs->FindFirst(ctRecordId))
                                           : nullptr;
  WriteWString(s, record_id != nullptr ? record_id->IndexSpec : u"");
  // The byte exists only after a specification that is not empty; the reader decides by the same
  // test whether to take it.
  if (record_id != nullptr && !record_id->IndexSpec.empty()) WriteStreamByte(s, record_id->UniqueIdInfo() ? 1 : 0);

  if (FLevel >= 6) {
    WriteStreamWord(s, static_cast<uint16_t>(CountOf(types)));
    for (int32_t i = 0; i < CountOf(types); ++i) {
      auto* t = ItemOf<TVazTypeDef>(types, i);
      WriteWString(s, t->Name());
      WriteStreamWord(s, static_cast<uint16_t>(t->TypeCode));
      WriteStreamWord(s, static_cast<uint16_t>(t->SuperTypeCode));
    }
  }
  WriteStreamWord(s, static_cast<uint16_t>(column_count));
  for (int32_t i = 0; i < column_count; ++i) WriteColumnRecord(s, *column_defs->GetColumnDef(i));

  WriteStreamWord(s, static_cast<uint16_t>(CountOf(key_defs)));
  for (int32_t i = 0; i < CountOf(key_defs); ++i) {
    auto* k = ItemOf<TVazCandidateKeyDef>(key_defs, i);
    WriteStreamByte(s, k->IsPrimaryKey() ? 1 : 0);
    WriteWString(s, k->Name());
    WriteWString(s, k->ColumnNamesStr());
  }
  WriteStreamWord(s, static_cast<uint16_t>(CountOf(check_defs)));
  for (int32_t i = 0; i < CountOf(check_defs); ++i) {
    auto* c = ItemOf<TVazCheckDef>(check_defs, i);
    WriteWString(s, c->Name());
    WriteWString(s, c->Condition() != nullptr ? TVazServices::GetConditionDef(*c->Condition(), FLevel) : u"");
    // Always empty, but it holds a place in the format: the reader takes three texts for each
    // check and drops the third.
    WriteWString(s, u"");
  }
  WriteStreamWord(s, static_cast<uint16_t>(CountOf(foreign_key_defs)));
  for (int32_t i = 0; i < CountOf(foreign_key_defs); ++i) {
    auto* f = ItemOf<TVazForeignKeyDef>(foreign_key_defs, i);
    WriteWString(s, f->Name());
    WriteWString(s, f->ColumnNamesStr());
    WriteWString(s, f->ParentTableName());
    WriteWString(s, f->ParentColumnNamesStr());
    WriteStreamByte(s, f->UpdateAction());
    WriteStreamByte(s, f->DeleteAction());
  }

  const int64_t content = s.GetSize();
  // Adding the slack and rounding down leaves more than 8192 zero bytes after the content. With
  // offset 512 and content 1000, 17900 / 8192 is 2, so the block ends at 16384, n is 15868 and
  // 14868 zeros follow the content.
  const int64_t end = (offset + 4 + content + kHeaderBlockSlack) / kHeaderBlockUnit * kHeaderBlockUnit;
  auto n = static_cast<int32_t>(end - offset - 4);
  s.SetSize(n);  // the new bytes are zero
  // The length stays plain, because the reader needs it to know how many bytes to decrypt.
  int16_t r = WriteBytes(&n, sizeof n, false, offset);
  if (r < 0) return r;
  offset += 4;
  r = WriteBytes(s.Memory(), n, true, offset);
  if (r < 0) return r;
  offset += n;
  return 0;
}

TVazColumnDef* TVazDataFile::ReadColumnRecord(TStream& s, const std::u16string& default_collation) {
  auto type = static_cast<int16_t>(ReadValue<uint8_t>(s));
  std::u16string name = ReadWString(s);
  // Stored in 32 bits, but only the low 16 are kept as options.
  auto options = static_cast<uint16_t>(ReadValue<int32_t>(s));
  uint16_t size = ReadValue<uint16_t>(s);
  std::u16string calculation = ReadWString(s);
  std::u16string extra;
  int16_t precision = 0;
  switch (type) {
    case ctString:
    case ctWideString:
      extra = ReadWString(s);
      ReadValue<uint16_t>(s);  // the maximum length follows from the size
      break;
    case ctMemo:
    case ctWideMemo:
    case ctEnum:
    case ctLink:
    case ctRelation:
      extra = ReadWString(s);
      break;
    case ctFloat:
    case ctTime:
      precision = ReadValue<uint8_t>(s);
      break;
    default:
      break;
  }
  TVazColumnDef* column =
      CreateStoredColumnDef(name, type, size, precision, options, extra, FLevel, default_collation);
  if (column == nullptr) RaiseCorruptHeader();
  if (!calculation.empty()) {
    // Creating or setting the calculation may throw, and the column belongs to nobody yet; the
    // guard frees it then and lets go once all went well.
    std::unique_ptr<TVazColumnDef> guard(column);
    column->SetCalculation(FServices->CreateCalculation(calculation, FLevel));
    guard.release();
  }
  return column;
}

void TVazDataFile::ParseTableHeader(TStream& s, int32_t& capacity, std::u16string& collation_name,
                                    TvwObjectList* types, TVazColumnDefs* column_defs, TVazNamedDefs* check_defs,
                                    TvwObjectList* key_defs, TvwObjectList* foreign_key_defs) {
  // The signature's length is read first: after a wrong key it is noise.
  // A block that was not decrypted has no key to be wrong: a signature out
  // of place there is damage.
  const auto bad_signature = [this] {
    const TvwEncryptionMethod method = FCryptor != nullptr ? FCryptor->EncryptionMethod() : emNone;
    if (method == emNone || method == emProtection) RaiseCorruptHeader();
    throw EVazEngine(38);
  };
  if (ReadValue<uint16_t>(s) != kHeaderSignatureLength) bad_signature();
  std::u16string signature(kHeaderSignatureLength, u'\0');
  s.ReadBuffer(signature.data(), 2 * kHeaderSignatureLength);
  for (const auto& mark : kHeaderSignatureMarks)
    if (signature[static_cast<size_t>(mark.Position)] != mark.Letter) bad_signature();
  std::u16string password = ScramblePassword(ReadPaddedWString(s, kPasswordFieldWidth));
  // A key that decrypts the block is not enough: the stored password must match as well, and this
  // also applies to a block that is not encrypted. Without a cryptor the stored password must be
  // empty.
  if (password != (FCryptor != nullptr ? FCryptor->Password() : u"")) throw EVazEngine(38);

  collation_name = ReadWString(s);
  capacity = ReadValue<int32_t>(s);
  ReadValue<int32_t>(s);
  FRecordSize = ReadValue<uint16_t>(s);
  ReadValue<uint16_t>(s);
  std::u16string index_spec = ReadWString(s);
  // The order of the test matters: the byte is read only when the specification is not empty, as
  // the writer stored it.
  bool unique_id = !index_spec.empty() && ReadValue<uint8_t>(s) != 0;

  if (FLevel >= 6) {
    uint16_t count = ReadValue<uint16_t>(s);
    for (uint16_t i = 0; i < count; ++i) {
      std::u16string name = ReadWString(s);
      auto code = static_cast<int16_t>(ReadValue<uint16_t>(s));
      auto super_code = static_cast<int16_t>(ReadValue<uint16_t>(s));
      // A caller that passes no list still has the entries read, since the fields behind them can
      // only be reached by going through them. The same holds for the keys, checks and foreign
      // keys below.
      if (types != nullptr) types->Add(new TVazTypeDef(std::move(name), code, super_code));
    }
  }

  uint16_t column_count = ReadValue<uint16_t>(s);
  // The bounds are tested before any column is made, so a damaged count cannot start a long run of
  // column records.
  if (column_count == 0 || column_count > kMaxHeaderColumns || FRecordSize == 0 || FRecordSize > kMaxRecordSize ||
      capacity <= 0)
    RaiseCorruptHeader();
  // Takes the columns when the caller wants none, so that the checks of count and record size are
  // made all the same.
  TVazColumnDefs scratch;
  TVazColumnDefs& columns = column_defs != nullptr ? *column_defs : scratch;
  const int32_t first_column = columns.Count();
  for (uint16_t i = 0; i < column_count; ++i) AddColumnDef(columns, ReadColumnRecord(s, collation_name));
  // The size worked out from the columns must equal the stored one. If the file says 24 and the
  // columns give 20, records would be cut at the wrong places, so the header is refused.
  if (columns.Count() - first_column != column_count || columns.RecordSize() != FRecordSize) RaiseCorruptHeader();

  if (auto* record_id = dynamic_cast<TVazRecordIdColumnDef*>(columns.FindFirst(ctRecordId))) {
    record_id->SetIndexSpec(index_spec);
    record_id->SetUniqueIdInfo(unique_id);
  } else if (!index_spec.empty()) {
    // An index specification without a record-id column has nothing to belong to and counts as
    // damage.
    RaiseCorruptHeader();
  }

  // Only the key list is emptied first; the other lists are added to as they come.
  if (key_defs != nullptr) key_defs->Clear();
  uint16_t key_count = ReadValue<uint16_t>(s);
  for (uint16_t i = 0; i < key_count; ++i) {
    bool primary = ReadValue<uint8_t>(s) == 1;
    std::u16string name = ReadWString(s);
    std::u16string names = ReadWString(s);
    if (key_defs != nullptr) key_defs->Add(new TVazCandidateKeyDef(std::move(name), names, primary));
  }
  uint16_t check_count = ReadValue<uint16_t>(s);
  for (uint16_t i = 0; i < check_count; ++i) {
    std::u16string name = ReadWString(s);
    std::u16string condition = ReadWString(s);
    ReadWString(s);
    // The condition is built even when the caller wants no checks, so one that cannot be built
    // fails the reading either way; the check is then freed at the end of the turn.
    auto check = std::make_unique<TVazCheckDef>(std::move(name), FServices->CreateCondition(condition, FLevel));
    if (check_defs != nullptr) check_defs->Add(check.release());
  }
  uint16_t foreign_count = ReadValue<uint16_t>(s);
  for (uint16_t i = 0; i < foreign_count; ++i) {
    std::u16string name = ReadWString(s);
    std::u16string names = ReadWString(s);
    std::u16string parent = ReadWString(s);
    std::u16string parent_names = ReadWString(s);
    auto update_action = static_cast<TVazReferentialAction>(ReadValue<uint8_t>(s));
    auto delete_action = static_cast<TVazReferentialAction>(ReadValue<uint8_t>(s));
    // The stored bytes are tested before a definition is made from them, so no action beyond
    // traCascade gets into one.
    if (update_action > traCascade || delete_action > traCascade) RaiseCorruptHeader();
    TVazForeignKeyDef* fk =
        TVazForeignKeyDef::CreateStr(std::move(name), names, std::move(parent), parent_names, update_action,
                                     delete_action);
    if (foreign_key_defs != nullptr)
      foreign_key_defs->Add(fk);
    else
      delete fk;
  }
}

void TVazDataFile::ReadTableHeader(int64_t& offset, int32_t& capacity, std::u16string& collation_name,
                                   TvwObjectList* types, TVazColumnDefs* column_defs, TVazNamedDefs* check_defs,
                                   TvwObjectList* key_defs, TvwObjectList* foreign_key_defs) {
  int32_t n = 0;
  if (ReadBytes(&n, sizeof n, false, offset) < 0) throw EVazEngine(kVazInternalErrorCode);
  offset += 4;
  // The stored length is only believed as far as the file reaches.
  if (n <= 0 || offset + n > FStorage->Size()) RaiseCorruptHeader();
  auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
  if (block == nullptr) throw std::bad_alloc();
  TvwMemoryStream s(block, n);
  // The stream already lies over this memory, so the read and decryption fill it in place and must
  // be complete before parsing begins.
  if (ReadBytes(block, n, true, offset) < 0) throw EVazEngine(kVazInternalErrorCode);
  offset += n;
  try {
    // Errors 38 and 134 raised while parsing pass through unchanged; only running off the end of
    // the stream is turned into 134. The lists may by then hold the definitions added before the
    // failure.
    ParseTableHeader(s, capacity, collation_name, types, column_defs, check_defs, key_defs, foreign_key_defs);
  } catch (const EStreamError&) {
    // A count or length that runs past the block.
    RaiseCorruptHeader();
  }
}

}  // namespace vaz
