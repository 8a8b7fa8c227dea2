// The heap data file's older headers, levels 1 to 4: a packed run of
// fields behind the magic and the level, read and written field by field.
//
// Short strings are a length byte and a fixed number of ANSI bytes;
// ANSI texts of level 4 are a UInt16 length and the bytes; W-strings a
// UInt16 length and UTF-16 units. The column records differ per level:
// 46 bytes at levels 1-2, 54 bytes at level 3, variable at level 4. Levels
// 1 to 3 pack four option bits with the column type; the null-byte bit
// stands for "nullable", and for record-id and link columns also for bit
// $40.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/key_defs.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/text_helpers.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/heap_data_file.h"

namespace vaz {

namespace {

// The codes are positive here. EVazEngine takes them as they stand, while the methods that return
// int16_t hand back the negated code, so a result has to be negated again before it is raised.
constexpr int16_t kErrReading = 2;
constexpr int16_t kErrWriting = 3;
constexpr int16_t kErrWrongPassword = 38;
constexpr int16_t kErrOldVersion = 124;
constexpr int16_t kErrCorruptHeader = 134;
constexpr int16_t kErrInvalidPassword = 186;

constexpr int32_t kOldNameCapacity = 40;
constexpr int32_t kOldIndexNameCapacity = 44;
// An entry is the length byte plus 44 name bytes, 45 in all. The reader and the writer both step
// through the directory by this size.
constexpr int32_t kOldIndexNameEntry = kOldIndexNameCapacity + 1;
constexpr int32_t kPasswordFieldCapacity = 10;
constexpr int32_t kEnumNameCapacity = 20;
constexpr int32_t kOldCalculationCapacity = 255;
constexpr int32_t kRangeSize = 16;
constexpr int32_t kKeyCheckLength = 40;
// Two zero bytes, a 41-byte short string for the name, then one byte each for size, extra value
// and type with options: 2 + 41 + 3 = 46.
constexpr int32_t kColumnRecord12 = 46;
// Two zero bytes, the 41-byte name, two 16-bit fields for size and extra value, one byte each for
// type and options, and 5 filler bytes: 2 + 41 + 4 + 2 + 5 = 54.
constexpr int32_t kColumnRecord3 = 54;
// This bit and kOptRange lie within the four option bits that fit the packed records, so they
// survive at levels 1 to 3. They decide which columns have a calculation or a range block later in
// the header.
constexpr uint32_t kOptCalculated = 0x01;
constexpr uint32_t kOptRange = 0x02;
// Set in the stored options at level 4 and masked out again on reading, so it does not show up in
// a column's Options.
constexpr uint32_t kOptLevel4Marker = 0x80;

// The markers go into the password field in place of a password. At 7 characters they fit its 10
// bytes, and they name the method but say nothing about the key.
constexpr char16_t kMarkerFast[] = u"_en:td_";
constexpr char16_t kMarkerBlowfish[] = u"_en:bf_";
constexpr char16_t kMarkerRijndael[] = u"_en:rj_";

[[noreturn]] void RaiseCorruptHeader() { throw EVazEngine(kErrCorruptHeader, FormatArgs{}); }

// Changes a to z and leaves other characters alone, so the result does not depend on a locale.
std::u16string UpperAscii(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

// The bytes of an old header as they are written, in order.
class TOldHeaderBuffer {
 public:
  // Keeps the low byte of the value: 256 would be stored as 0, so callers must pass values that
  // fit.
  void U8(uint32_t v) { bytes_.push_back(static_cast<uint8_t>(v)); }
  // Low byte first whatever the host's byte order: 0x1234 becomes 34 12.
  void U16(uint32_t v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void I32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    U16(u & 0xFFFF);
    U16(u >> 16);
  }
  // n must not be negative, since it is converted to an unsigned size.
  void Zeros(int32_t n) { bytes_.insert(bytes_.end(), static_cast<size_t>(n), 0); }
  void Raw(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
  }
  // A length byte and `capacity` bytes, cut to the capacity, zero-filled.
  void ShortString(const std::string& text, int32_t capacity) {
    // The field takes capacity + 1 bytes whatever the text is: "AB" with capacity 3 gives 02 41 42
    // 00. The fields behind it depend on that fixed width.
    const size_t n = std::min(text.size(), static_cast<size_t>(capacity));
    U8(static_cast<uint32_t>(n));
    Raw(text.data(), n);
    Zeros(capacity - static_cast<int32_t>(n));
  }
  // A UInt16 length and the ANSI bytes.
  void AnsiText(const std::u16string& text) {
    const std::string ansi = WideToAnsi(text);
    // The length is cut to what its 16-bit prefix can say, so prefix and bytes agree even for an
    // oversized text.
    const size_t n = std::min<size_t>(ansi.size(), 0xFFFF);
    U16(static_cast<uint32_t>(n));
    Raw(ansi.data(), n);
  }
  // The prefix counts UTF-16 units, not bytes: "ab" becomes 02 00 61 00 62 00.
  void WText(const std::u16string& text) {
    const size_t n = std::min<size_t>(text.size(), 0xFFFF);
    U16(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) U16(text[i]);
  }
  int64_t Size() const { return static_cast<int64_t>(bytes_.size()); }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The name part of a fixed column record: the leading run of characters
// names may hold, without trailing "_".
std::u16string StoredColumnName(const std::string& stored) {
  // The scan stops at the "(" that precedes a linked table, so "Owner(Staff)" gives "Owner";
  // "Total__" gives "Total".
  size_t n = 0;
  while (n < stored.size() && (stored[n] == '.' || IsIdentCharA(stored[n]))) ++n;
  while (n > 0 && stored[n - 1] == '_') --n;
  return AnsiToWide(std::string_view(stored).substr(0, n));
}

// The linked table of a fixed Link or Relation record: between the first
// "(" and the next ")" or the end.
std::u16string StoredLinkedTable(const std::string& stored) {
  // A missing ")" is accepted because the writer cuts the combined text to the field: "Owner(Staf"
  // still gives "Staf". Without "(" the result is empty.
  const size_t open = stored.find('(');
  if (open == std::string::npos) return {};
  const size_t close = stored.find(')', open + 1);
  return AnsiToWide(stored.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
}

// A column with kColUniqueIdInfo keeps its low three bits and gets bit 8 set: low bits 3 are
// stored as 11. Other columns store their low four bits unchanged. UnpackOptions tells the two
// meanings of bit 8 apart by the column type.
uint8_t PackOptions(uint32_t options) {
  if ((options & kColUniqueIdInfo) != 0) return static_cast<uint8_t>((options & 7) + 8);
  return static_cast<uint8_t>(options & 15);
}

// Bit 8 brings back kColNullable, and so does a type that may be nullable at this level without
// having a null byte, since the stored bits cannot express that case.
uint32_t UnpackOptions(uint8_t packed, int16_t column_type, int16_t level) {
  uint32_t options = packed & 15u;
  if ((packed & 8) != 0 ||
      (TVazColumnDef::MayBeNullable(column_type, level) && !TypeHasNullByte(column_type, level)))
    options |= kColNullable;
  // For record-id and link columns bit 8 means kColUniqueIdInfo instead. The null-byte and
  // nullable flags derived from it are therefore dropped, and nullable is put back just where the
  // type allows it.
  if ((packed & 8) != 0 && (column_type == ctRecordId || column_type == ctLink))
    options = (options & ~kColHasNullByte & ~kColNullable) | kColUniqueIdInfo |
              (TVazColumnDef::MayBeNullable(column_type, level) ? kColNullable : 0u);
  return options;
}

// The precision or scale a column record stores; the value count for an
// enumeration.
uint32_t TypeExtra(const TVazColumnDef& column, int16_t level) {
  switch (column.ColumnType()) {
    case ctTime:
      // Level 4 stores the real precision. Below it a constant is written, and ReadHeaderOld
      // ignores it there and derives the precision from the column size.
      if (level == 4) return static_cast<uint32_t>(dynamic_cast<const TVazTimeColumnDef&>(column).Precision());
      return 5;
    case ctFloat: {
      const auto scale = static_cast<uint32_t>(dynamic_cast<const TVazNumberColumnDef&>(column).Scale());
      // Below level 4 the upper four bits are filled with ones: scale 2 is stored as 0xF2. The
      // reader masks with 0x0F and gets 2 back.
      return level == 4 ? scale : ((scale & 0x0F) | 0xF0);
    }
    case ctEnum: {
      const auto* type = dynamic_cast<const TVazEnumType*>(column.DataType);
      // This count tells the reader how many value names follow later in the header, so it must
      // match what EnumValueNames returns for the same column.
      return type != nullptr ? static_cast<uint32_t>(type->ItemCount()) : 0;
    }
    default:
      return 0;
  }
}

// Splits the newline-separated value list. Empty entries count as names: "a\n\nb" gives three and
// "a\n" gives two, while an empty list or a column of another kind gives none.
std::vector<std::u16string> EnumValueNames(const TVazColumnDef& column) {
  std::vector<std::u16string> names;
  const auto* def = dynamic_cast<const TVazEnumColumnDef*>(&column);
  if (def == nullptr) return names;
  const std::u16string list = def->CalcEnumValueList(u'\n');
  size_t from = 0;
  while (from <= list.size() && !list.empty()) {
    const size_t to = list.find(u'\n', from);
    names.push_back(list.substr(from, to == std::u16string::npos ? std::u16string::npos : to - from));
    if (to == std::u16string::npos) break;
    from = to + 1;
  }
  return names;
}

bool IsLinkOrRelation(int16_t column_type) { return column_type == ctLink || column_type == ctRelation; }

}  // namespace

// ---- the password ---------------------------------------------------------------------

int16_t TVazHeapDataFile::CheckOldPassword(const TvwCryptor* cryptor) {
  // Without a cryptor there is no password to keep. The other encryption methods leave the length
  // at 0 and pass, because the header holds a marker for them.
  if (cryptor == nullptr) return 0;
  const std::u16string& key = cryptor->Key();
  size_t password_length = 0;
  if (cryptor->EncryptionMethod() == emProtection) {
    password_length = key.size();
  } else if (cryptor->EncryptionMethod() == emClassic1) {
    // The last semicolon ends the password, so one inside the password still counts: for the key
    // "a;b;xy" the length is 3.
    const size_t semicolon = key.rfind(u';');
    password_length = semicolon == std::u16string::npos ? key.size() : semicolon;
  }
  // The header keeps ten characters: a longer password could never be
  // given again to open the table.
  if (password_length > kOldPasswordLength) return Error(kErrInvalidPassword, {});
  return 0;
}

bool TVazHeapDataFile::DecodeEncryptionMarker(const std::u16string& text, TvwCryptor* cryptor) const {
  // Without a cryptor a table opens only when its password field is empty.
  if (cryptor == nullptr) return text.empty();
  if (text.empty()) {
    cryptor->SetEncryptionMethod(emNone);
  } else if (text == kMarkerFast) {
    // For the three marker methods nothing is compared here, so a wrong key is not noticed at this
    // point. At level 4 the key-check block at the end of ReadHeaderOld catches it.
    cryptor->SetEncryptionMethod(emFast);
  } else if (text == kMarkerBlowfish) {
    cryptor->SetEncryptionMethod(emBlowfish);
  } else if (text == kMarkerRijndael) {
    cryptor->SetEncryptionMethod(emRijndael);
  } else if (FLevel == 4) {
    // Level 4 keeps the password as typed, so upper and lower case matter.
    cryptor->SetEncryptionMethod(emProtection);
    if (text != cryptor->Password()) return false;
  } else if (cryptor->CanBeClassic()) {
    cryptor->SetEncryptionMethod(emClassic1);
    if (text != cryptor->Password()) return false;
  } else {
    cryptor->SetEncryptionMethod(emProtection);
    // WriteHeaderOld stores the password in upper case below level 4, so the given one is folded
    // the same way; "Abc" and "ABC" open the same table.
    if (text != UpperAscii(cryptor->Password())) return false;
  }
  return cryptor->Initialize();
}

// ---- the record-id index -------------------------------------------------------------------

std::unique_ptr<TVazSortDef> TVazHeapDataFile::CreateRecordIdSortDef(const std::u16string& spec,
                                                                    const TVazColumnDefs& column_defs) const {
  auto def = std::make_unique<TVazSortDef>(u"");
  // An empty specification gives a definition without levels, not a null pointer, so
  // WriteHeaderOld can call GetVectorData on the result at once.
  if (spec.empty()) return def;
  if (spec.front() == u'(') {
    def = std::make_unique<TVazSortDef>(u"", FServices->CreateCalculation(spec, FLevel), false);
    // A calculated index counts as a single level, whatever the calculation refers to.
    def->LevelCount = 1;
    return def;
  }
  int pos = 0;
  std::u16string name;
  int length = 0;
  bool descending = false;
  int16_t levels = 0;
  // Stops at the end of the specification or when the vector's levels are used up; further columns
  // are dropped.
  while (levels < kVectorLevels && NextColumnSpec(spec, pos, name, length, descending)) {
    TVazSortItem& item = def->Items[static_cast<size_t>(levels)];
    // Names go before numbers: a column actually named "2" is chosen over the second column. Find
    // counts from 0 and FieldNo from 1, hence the + 1.
    const int32_t found = column_defs.Find(name);
    if (found >= 0) {
      const TVazColumnDef* column = column_defs.GetColumnDef(found);
      item.FieldNo = static_cast<int16_t>(found + 1);
      item.Descending = descending;
      item.Length = column->Size;
      item.KeyType = static_cast<uint8_t>(column->ColumnType());
    } else {
      const int32_t number = ParseColumnNumber(name);
      // An entry that is neither a known name nor a valid column number is passed over without
      // using up a level, so the levels stay contiguous.
      if (number < 1 || number > column_defs.Count()) continue;
      const TVazColumnDef* column = column_defs.GetColumnDef(number - 1);
      item.FieldNo = static_cast<int16_t>(number);
      item.Length = column->Size;
      item.KeyType = static_cast<uint8_t>(column->ColumnType());
    }
    ++levels;
  }
  def->LevelCount = levels;
  return def;
}

// ---- the old index-name directory -------------------------------------------------------

int16_t TVazHeapDataFile::ReadIndexNamesOld() {
  // The list is emptied first, so after a failed read it holds no stale names. An unreadable count
  // is treated as an empty directory and not as an error.
  FIndexNames.clear();
  const int64_t base = GetIndexNamesOffset();
  int16_t count = 0;
  if (ReadBytes(&count, sizeof count, false, base) < 0) return 0;
  // Only the entries the directory has room for.
  count = static_cast<int16_t>(std::min<int32_t>(count, IndexNamesRoom()));
  for (int32_t i = 0; i < count; ++i) {
    // Entries are read at computed positions and do not move FFileOffset. A failed read ends the
    // loop and keeps the names found so far; a negative count runs it zero times.
    uint8_t entry[kOldIndexNameEntry] = {};
    if (ReadBytes(entry, kOldIndexNameEntry, false, base + 2 + int64_t{i} * kOldIndexNameEntry) < 0) break;
    // The stored length is capped at 44 so that a damaged length byte cannot lead past the entry.
    const size_t n = std::min<size_t>(entry[0], kOldIndexNameCapacity);
    FIndexNames.push_back(AnsiToWide(std::string_view(reinterpret_cast<const char*>(entry + 1), n)));
  }
  return 0;
}

int32_t TVazHeapDataFile::IndexNamesRoom() {
  // The first two bytes of the directory hold the count: a directory of 47 bytes has room for (47
  // - 2) / 45 = 1 name.
  return FLevel < 5 ? (GetIndexNamesSize() - 2) / kOldIndexNameEntry : TVazDataFile::IndexNamesRoom();
}

int16_t TVazHeapDataFile::WriteIndexNamesOld() {
  const auto count = static_cast<int32_t>(FIndexNames.size());
  // A list that is too long is refused before anything is written, because its tail would run into
  // the column records behind the directory.
  if (count > IndexNamesRoom()) return Error(kErrWriting, {FStorage->Name()});
  TOldHeaderBuffer out;
  out.U16(static_cast<uint32_t>(count));
  for (const std::u16string& name : FIndexNames) out.ShortString(WideToAnsi(name), kOldIndexNameCapacity);
  // Writes the count and the entries in use. Whatever stands in the rest of the directory stays
  // there and is ignored, since the count limits the reading.
  const int16_t r = WriteBytes(out.Bytes().data(), static_cast<int32_t>(out.Size()), false, GetIndexNamesOffset());
  // The journal hears of the names only after they were written.
  if (r >= 0) JournalIndexNames();
  return r;
}

// ---- reading ---------------------------------------------------------------------------------

void TVazHeapDataFile::ReadOld(void* dest, int32_t len) {
  if (ReadBytes(dest, len, false, FFileOffset) < 0) throw EVazEngine(kErrReading, FStorage->Name());
  FFileOffset += len;
}

void TVazHeapDataFile::ReadHeaderOld(TvwCryptor* cryptor, int32_t& capacity, std::u16string& collation_name,
                                     TVazColumnDefs* column_defs, TVazNamedDefs* check_defs,
                                     TvwObjectList* key_defs, TvwObjectList* foreign_key_defs) {
  // The readers below go through ReadOld and advance the cursor by what they consume. On entry it
  // must stand behind magic and level, at byte 6. A field read too much or too little shifts
  // everything after it.
  auto u8 = [&] {
    uint8_t v = 0;
    ReadOld(&v, 1);
    return v;
  };
  auto u16 = [&] {
    uint8_t b[2];
    ReadOld(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  };
  auto i32 = [&] {
    uint8_t b[4];
    ReadOld(b, 4);
    return TvwMemory::ReadInt32(b, 0);
  };
  auto short_string = [&](int32_t capacity_bytes) {
    // The whole fixed field is consumed, then the text is cut to the length byte, which is capped
    // at the capacity.
    std::string bytes(static_cast<size_t>(capacity_bytes) + 1, '\0');
    ReadOld(bytes.data(), capacity_bytes + 1);
    const size_t n = std::min<size_t>(static_cast<uint8_t>(bytes[0]), static_cast<size_t>(capacity_bytes));
    return bytes.substr(1, n);
  };
  auto ansi_text = [&] {
    std::string bytes(u16(), '\0');
    if (!bytes.empty()) ReadOld(bytes.data(), static_cast<int32_t>(bytes.size()));
    return AnsiToWide(bytes);
  };
  auto w_text = [&] {
    // The units are read straight into memory, so this relies on a little-endian host, unlike u16,
    // which puts its value together from bytes.
    std::u16string text(u16(), u'\0');
    if (!text.empty()) ReadOld(text.data(), static_cast<int32_t>(2 * text.size()));
    return text;
  };

  FBerList.clear();
  // 1-2. Collation, count, record size, column count, capacity.
  collation_name.clear();
  if (FLevel >= 3) collation_name = AnsiToWide(short_string(3));
  const int32_t stored_count = i32();
  // Must not be 0, as the number of slots is found by dividing by it further down. The check after
  // these fields raises error 134 first.
  FRecordSize = u16();
  // The top bit is masked off, so the count is at most 32767 before it is compared with
  // kMaxHeaderColumns.
  int32_t column_count = u16() & 0x7FFF;
  capacity = FLevel == 4 ? i32() : kOldHeaderCapacity;
  // 3.
  if (column_count == 0 || column_count > kMaxHeaderColumns || FRecordSize == 0 || FRecordSize > kMaxRecordSize ||
      capacity <= 0 || stored_count < 0)
    RaiseCorruptHeader();
  // 4. The index names.
  if (int16_t r = ReadIndexNames(); r < 0) throw EVazEngine(static_cast<int16_t>(-r), FormatArgs{});
  // Reading the names left the cursor alone, so it is set past the whole directory here, unused
  // entries included.
  FFileOffset = GetIndexNamesOffset() + GetIndexNamesSize();

  // 5. The column records.
  TVazColumnDefs scratch;
  // The header has to be parsed in full even if the caller wants no columns, since later parts
  // depend on them; a local list stands in then.
  TVazColumnDefs& columns = column_defs != nullptr ? *column_defs : scratch;
  // The caller's list may already hold columns. Those of this header start at first, and column
  // numbers stored in the header are relative to it.
  const int32_t first = columns.Count();
  // Kept apart from column_count, which drops for skipped records: with 5 stored and 1 skipped the
  // loop still runs 5 times, while 4 columns are expected afterwards.
  int32_t total = column_count;
  for (int32_t i = 1; i <= total; ++i) {
    std::u16string name;
    std::u16string linked;
    int16_t type = 0;
    int32_t size = 0;
    int16_t precision = 0;
    uint32_t options = 0;
    uint32_t extra = 0;
    if (FLevel <= 3) {
      uint8_t rec[kColumnRecord3] = {};
      ReadOld(rec, FLevel == 3 ? kColumnRecord3 : kColumnRecord12);
      // The length is capped at 40, so a damaged length byte cannot pull the size and type bytes
      // into the name.
      const std::string stored(reinterpret_cast<const char*>(rec + 3), std::min<size_t>(rec[2], kOldNameCapacity));
      uint8_t packed = 0;
      if (FLevel == 3) {
        // Sizes are stored one less than the column's Size: 4 is stored as 3.
        size = TvwMemory::ReadInt16(rec, 43) + 1;
        extra = static_cast<uint16_t>(TvwMemory::ReadInt16(rec, 45));
        type = rec[47];
        packed = rec[48] & 0x0F;
      } else {
        size = rec[43] + 1;
        extra = rec[44];
        type = rec[45] & 0x0F;
        packed = rec[45] >> 4;
      }
      name = StoredColumnName(stored);
      if (IsLinkOrRelation(type)) linked = StoredLinkedTable(stored);
      options = UnpackOptions(packed, type, FLevel);
      // Old records hold no usable precision for times, so it comes from the width: Size 3 gives 2
      // and Size 4 gives 3.
      if (type == ctTime) precision = size - 1 <= 2 ? 2 : 3;
      if (type == ctFloat || type == ctEnum) precision = static_cast<int16_t>(extra & 0x0F);
    } else {
      name = ansi_text();
      size = u16() + 1;
      type = u8();
      options = static_cast<uint32_t>(i32()) & ~kOptLevel4Marker;
      if (IsLinkOrRelation(type)) linked = ansi_text();
      // The extra word exists for these three types alone. The condition must stay the same as in
      // WriteHeaderOld, or the records after it are misread.
      if (type == ctFloat || type == ctTime || type == ctEnum) precision = static_cast<int16_t>(u16() & 0x0F);
    }
    if (type == ctRelation) size = FLevel == 3 ? 1 : 0;
    if (type == ctMemo && size != 4) throw EVazEngine(kErrOldVersion, FormatArgs{});
    // The record's bytes are already consumed here, so skipping keeps the cursor right. The
    // expected number of columns has to drop with it, or the check after the loop would fail.
    if (type == 14 || type == 15) {
      --column_count;
      continue;
    }
    std::u16string spec = linked;
    // The number of placeholders matters, not their text: the enumeration built from them tells
    // step 8 how many names to read. A count of 3 gives "V1", "V2", "V3"; a count of 0 still gives
    // one.
    if (type == ctEnum) {
      // Placeholders until the value names are read.
      for (int16_t v = 1; v <= std::max<int16_t>(precision, 1); ++v) {
        if (v > 1) spec += u'\n';
        spec.append(u"V").append(AnsiToWide(std::to_string(v)));
      }
    }
    if (name.empty()) name = std::u16string(u"Column").append(AnsiToWide(std::to_string(i + 1)));
    TVazColumnDef* column = nullptr;
    // Engine errors keep their own code. Other exceptions mean the record made no sensible column,
    // and they become error 134.
    try {
      column = CreateStoredColumnDef(name, type, size, precision, static_cast<uint16_t>(options), spec, FLevel,
                                     collation_name);
    } catch (const EVazEngine&) {
      throw;
    } catch (const Exception&) {
      RaiseCorruptHeader();
    }
    if (column == nullptr) RaiseCorruptHeader();
    AddColumnDef(columns, column);
  }
  // 6.
  if (columns.Count() - first != column_count || column_count == 0 || columns.RecordSize() != FRecordSize)
    RaiseCorruptHeader();

  // 7. Password field and key-check block.
  const std::string password_field = short_string(kPasswordFieldCapacity);
  std::u16string key_check;
  if (FLevel == 4) {
    key_check = w_text();
    // The key check later looks at units 7 and 31 and decrypts the full block, so another length
    // cannot be accepted.
    if (key_check.size() != kKeyCheckLength) RaiseCorruptHeader();
  }

  // 8. Enumeration value names.
  for (int32_t c = first; c < columns.Count(); ++c) {
    TVazColumnDef* column = columns.GetColumnDef(c);
    if (column->ColumnType() != ctEnum) continue;
    const auto* type = dynamic_cast<const TVazEnumType*>(column->DataType);
    // Taken from the placeholder definition, which is replaced below. One name occupies 21 bytes
    // in the file.
    const int32_t count = type != nullptr ? type->ItemCount() : 0;
    std::u16string names;
    for (int32_t v = 0; v < count; ++v) {
      if (v > 0) names += u',';
      names += AnsiToWide(short_string(kEnumNameCapacity));
    }
    // The new definition is built from the old one's name and options before Replace puts it in
    // the old one's place, so the column keeps its position.
    columns.Replace(c, new TVazEnumColumnDef(column->Name, names, column->Options, FLevel));
  }

  // 9. Calculations.
  if (FLevel <= 3) {
    for (int32_t c = first; c < columns.Count(); ++c) {
      TVazColumnDef* column = columns.GetColumnDef(c);
      if ((column->Options & kOptCalculated) == 0) continue;
      // The field is read for a flagged column even if the text turns out empty, since the writer
      // reserves 256 bytes for it regardless.
      const std::u16string text = AnsiToWide(short_string(kOldCalculationCapacity));
      if (!text.empty()) column->SetCalculation(FServices->CreateCalculation(text, FLevel));
    }
  } else {
    // Level 4 does not go by the option bit but has a counted list of column number and text, with
    // numbers starting at 1.
    const uint16_t count = u16();
    for (uint16_t k = 0; k < count; ++k) {
      const uint16_t number = u16();
      const std::u16string text = w_text();
      if (number < 1 || number > column_count) RaiseCorruptHeader();
      if (!text.empty())
        columns.GetColumnDef(first + number - 1)->SetCalculation(FServices->CreateCalculation(text, FLevel));
    }
  }

  // 10. Range constraints, kept to be written back.
  for (int32_t c = first; c < columns.Count(); ++c) {
    if ((columns.GetColumnDef(c)->Options & kOptRange) == 0) continue;
    TRangeNode node;
    // Numbered from 1 within this header, the way WriteHeaderOld looks the entry up again.
    node.ColumnNo = static_cast<int16_t>(c - first + 1);
    ReadOld(node.Data.data(), kRangeSize);
    FBerList.push_back(node);
  }

  // 11. Keys, checks and foreign keys.
  if (FLevel == 4) {
    // A null list does not shorten the parsing: the entries are read anyway to bring the cursor to
    // the next part, and then not kept.
    if (key_defs != nullptr) key_defs->Clear();
    const uint16_t keys = u16();
    for (uint16_t k = 0; k < keys; ++k) {
      const bool primary = u8() != 0;
      std::u16string name = ansi_text();
      const std::u16string names = ansi_text();
      if (key_defs != nullptr) key_defs->Add(new TVazCandidateKeyDef(std::move(name), names, primary));
    }
    const uint16_t checks = u16();
    for (uint16_t k = 0; k < checks; ++k) {
      std::u16string name = ansi_text();
      const std::u16string condition = w_text();
      // The check belongs to the pointer until release hands it to the list; without a list it is
      // destroyed at the end of the round. The foreign keys below work the same way.
      auto check = std::make_unique<TVazCheckDef>(std::move(name), FServices->CreateCondition(condition, FLevel));
      if (check_defs != nullptr) check_defs->Add(check.release());
    }
    const uint16_t foreign = u16();
    for (uint16_t k = 0; k < foreign; ++k) {
      std::u16string name = ansi_text();
      std::u16string parent = ansi_text();
      const std::u16string parent_names = w_text();
      const std::u16string names = w_text();
      const auto update_action = static_cast<TVazReferentialAction>(u8());
      // The writer stores the update action twice; the second copy is skipped.
      u8();
      const auto delete_action = static_cast<TVazReferentialAction>(u8());
      // The actions come from raw bytes, so a value beyond traCascade is turned down before a key
      // is built from it.
      if (update_action > traCascade || delete_action > traCascade) RaiseCorruptHeader();
      std::unique_ptr<TVazForeignKeyDef> fk(TVazForeignKeyDef::CreateStr(std::move(name), names, std::move(parent),
                                                                          parent_names, update_action, delete_action));
      if (foreign_key_defs != nullptr) foreign_key_defs->Add(fk.release());
    }
  }

  // 12. The record-id index and the next record id.
  FNextRecordId = 0;
  // A table without a record-id column has neither the vector nor the number in its header and
  // keeps 0 as next id.
  if (auto* record_id = dynamic_cast<TVazRecordIdColumnDef*>(columns.FindFirst(ctRecordId))) {
    TVazSortVector vector{};
    ReadOld(vector.data(), kSortVectorSize);
    TVazSortDef def(u"");
    def.SetVectorData(
        vector, [this](const std::u16string& source, int16_t level) { return FServices->CreateCalculation(source, level); },
        FLevel);
    // The stored vector is turned back into text, the form CreateRecordIdSortDef takes when a
    // header is written. A vector with neither calculation nor levels gives an empty text.
    std::u16string spec;
    if (def.IsCalculated && def.Calculation() != nullptr)
      spec = def.Calculation()->Source();
    else if (def.LevelCount > 0)
      spec = def.CalcSpecification(columns, true, false, 1, false);
    record_id->SetIndexSpec(spec);
    // The last field of the header: after it FFileOffset is the position of slot 1.
    FNextRecordId = i32();
  }

  // 13. A count beyond what the file holds is lowered, also in the file.
  FFileSize = stored_count;
  // Counts whole slots behind the header: with 1350 bytes in the file, slot 1 at 1000 and records
  // of 100 bytes there are 3, and a stored count of 5 becomes 3. More slots than the count are
  // normal, because the storage is sized to whole pages.
  const int64_t slots = std::max<int64_t>(0, (FStorage->Size() - FFileOffset) / FRecordSize);
  if (slots < FFileSize) {
    FFileSize = static_cast<int32_t>(slots);
    if (WriteRecordCount() < 0) throw EVazEngine(kErrWriting, FStorage->Name());
  }

  // 14. Duplicate column names get "_2", "_3", ...
  for (int32_t h = first + 1; h < columns.Count(); ++h) {
    TVazColumnDef* column = columns.GetColumnDef(h);
    if (column->Name.empty()) continue;
    bool earlier = false;
    for (int32_t e = first; e < h && !earlier; ++e)
      earlier = CollateCompareText(columns.GetColumnDef(e)->Name, column->Name) == 0;
    if (!earlier) continue;
    const std::u16string base = column->Name;
    for (int32_t k = 2;; ++k) {
      const std::u16string suffix = std::u16string(u"_").append(AnsiToWide(std::to_string(k)));
      // The base is shortened to keep the result within 40 characters: a 40-character name becomes
      // its first 38 plus "_2".
      const std::u16string candidate =
          base.substr(0, std::min(base.size(), static_cast<size_t>(kOldNameCapacity) - suffix.size())) + suffix;
      bool taken = false;
      // Later columns are checked too: for Name, Name, Name_2 the second column becomes Name_3,
      // since Name_2 is taken by the third.
      for (int32_t o = first; o < columns.Count() && !taken; ++o)
        taken = o != h && CollateCompareText(columns.GetColumnDef(o)->Name, candidate) == 0;
      if (!taken) {
        column->Name = candidate;
        break;
      }
    }
  }

  // 15. The password.
  const std::u16string restored = AnsiToWide(ScramblePasswordA(password_field));
  if (!DecodeEncryptionMarker(restored, cryptor)) throw EVazEngine(kErrWrongPassword, FStorage->Name());
  // Set only after the password was accepted, so a refused cryptor is not adopted.
  FCryptor = cryptor;

  // 16. Level 4's key check.
  if (FLevel == 4) {
    if (Encryption() != nullptr) Encryption()->DecryptBlock(key_check.data(), 2 * kKeyCheckLength);
    // A wrong key turns these two units into other values. Without encryption the block is plain
    // and compared as it stands.
    if (key_check[7] != FRecordSize || key_check[31] != static_cast<char16_t>(column_count))
      throw EVazEngine(kErrWrongPassword, FStorage->Name());
  }
}

// ---- writing ---------------------------------------------------------------------------------

void TVazHeapDataFile::WriteHeaderOld(int32_t capacity, const std::u16string& collation_name,
                                      TVazColumnDefs* column_defs, TVazNamedDefs* check_defs,
                                      TvwObjectList* key_defs, TvwObjectList* foreign_key_defs) {
  const EVazEngine write_error(kErrWriting, std::u16string(u"Internal file creation error"));
  // A table needs at least one column; the reader would call a header with a column count of 0
  // corrupt.
  if (column_defs == nullptr || column_defs->Count() == 0) throw write_error;
  const TVazColumnDefs& columns = *column_defs;
  const int32_t count = columns.Count();

  // The header is collected in memory and written at the end, so an exception raised while it is
  // built leaves the file untouched.
  TOldHeaderBuffer out;
  out.I32(static_cast<int32_t>(kHeapFileMagic));
  out.U16(static_cast<uint16_t>(FLevel));
  if (FLevel >= 3) out.ShortString(WideToAnsi(collation_name), 3);
  out.I32(FFileSize);
  out.U16(static_cast<uint16_t>(columns.RecordSize()));
  out.U16(static_cast<uint16_t>(count));
  if (FLevel == 4) out.I32(capacity);
  // The directory has a fixed place per level, and the fields before it must end exactly there: 14
  // bytes at levels 1 and 2, 18 with the collation at level 3, 22 with the capacity at level 4.
  if (out.Size() != GetIndexNamesOffset()) throw write_error;
  // The directory itself is written by WriteIndexNames below.
  out.Zeros(GetIndexNamesSize());

  // 1. Column records.
  for (int32_t c = 0; c < count; ++c) {
    const TVazColumnDef& column = *columns.GetColumnDef(c);
    const int16_t type = column.ColumnType();
    // The counterpart of the + 1 on reading. Relation columns store 0, and a Size of 0 does not
    // wrap around.
    const uint32_t size_stored = type == ctRelation ? 0 : static_cast<uint32_t>(std::max<int32_t>(column.Size - 1, 0));
    const auto* adl = dynamic_cast<const TVazAdlColumnDef*>(&column);
    if (FLevel <= 3) {
      std::string name = WideToAnsi(column.Name);
      if (adl != nullptr) {
        // The fixed records have no field for the linked table, so it shares the name field as
        // "Owner(Staff)" and the end is cut off if it does not fit.
        name.append("(").append(WideToAnsi(adl->LinkedTable)).append(")");
        name = name.substr(0, FLevel == 3 ? kOldNameCapacity : 35);
      }
      out.U8(0);
      out.U8(0);
      out.ShortString(name, kOldNameCapacity);
      if (FLevel == 3) {
        out.U16(size_stored);
        out.U16(TypeExtra(column, FLevel));
        out.U8(static_cast<uint32_t>(type));
        out.U8(PackOptions(column.Options));
        out.Zeros(5);
      } else {
        out.U8(size_stored);
        out.U8(TypeExtra(column, FLevel));
        // Type and options share a byte: options 9 and type 5 give 0x95. Types above 15 cannot be
        // expressed at levels 1 and 2.
        out.U8(static_cast<uint32_t>((PackOptions(column.Options) << 4) | (type & 0x0F)));
      }
    } else {
      out.AnsiText(column.Name);
      out.U16(size_stored);
      out.U8(static_cast<uint32_t>(type));
      out.I32(static_cast<int32_t>(column.Options | kOptLevel4Marker));
      if (adl != nullptr) out.AnsiText(adl->LinkedTable);
      if (type == ctFloat || type == ctTime || type == ctEnum) out.U16(TypeExtra(column, FLevel));
    }
  }

  // 2. The password field.
  std::u16string password;
  // Without a cryptor, or with a method not listed below, the field stays empty, which reads back
  // as no encryption.
  const TvwEncryptionMethod method = FCryptor != nullptr ? FCryptor->EncryptionMethod() : emNone;
  switch (method) {
    case emProtection: password = FCryptor->Key(); break;
    case emClassic1:
      password = FCryptor->Password();
      // An empty password would look like an unencrypted table when the header is read, so it is
      // refused.
      if (password.empty()) throw EVazEngine(kErrInvalidPassword, FormatArgs{});
      break;
    case emFast: password = kMarkerFast; break;
    case emBlowfish: password = kMarkerBlowfish; break;
    case emRijndael: password = kMarkerRijndael; break;
    default: break;
  }
  if (FLevel < 4) password = UpperAscii(password);
  password = password.substr(0, kOldPasswordLength);
  // Reading applies the same ScramblePasswordA to get the text back.
  out.ShortString(ScramblePasswordA(WideToAnsi(password)), kPasswordFieldCapacity);

  // 3. Level 4's key-check block.
  if (FLevel == 4) {
    // Random letters fill the block, and two of its units are replaced by known values. With
    // records of 120 bytes and 9 columns, unit 7 is 120 and unit 31 is 9; the reader compares them
    // after decrypting.
    std::u16string check = RandomLowerWideString(kKeyCheckLength, kKeyCheckLength);
    check[7] = static_cast<char16_t>(columns.RecordSize());
    check[31] = static_cast<char16_t>(count);
    if (Encryption() != nullptr) Encryption()->EncryptBlock(check.data(), 2 * kKeyCheckLength);
    out.WText(check);
  }

  // 4. Enumeration value names.
  for (int32_t c = 0; c < count; ++c) {
    const TVazColumnDef& column = *columns.GetColumnDef(c);
    if (column.ColumnType() != ctEnum) continue;
    // The names carry no count of their own. The reader relies on the one in the column record and
    // takes 21 bytes per name.
    for (const std::u16string& value : EnumValueNames(column)) out.ShortString(WideToAnsi(value), kEnumNameCapacity);
  }

  // 5. Calculations.
  if (FLevel <= 3) {
    for (int32_t c = 0; c < count; ++c) {
      const TVazColumnDef& column = *columns.GetColumnDef(c);
      if ((column.Options & kOptCalculated) == 0) continue;
      // Written for a flagged column even if its source is empty, because the reader expects the
      // field wherever the bit is set.
      out.ShortString(WideToAnsi(column.CalculationSource()), kOldCalculationCapacity);
    }
  } else {
    uint32_t calculated = 0;
    // The number goes in front of the entries, so the calculated columns are counted in a pass of
    // their own.
    for (int32_t c = 0; c < count; ++c) calculated += columns.GetColumnDef(c)->Calculation() != nullptr ? 1 : 0;
    out.U16(calculated);
    for (int32_t c = 0; c < count; ++c) {
      const TVazCalculation* calculation = columns.GetColumnDef(c)->Calculation();
      if (calculation == nullptr) continue;
      out.U16(static_cast<uint32_t>(c + 1));
      out.WText(TVazServices::GetCalculationDef(*calculation, FLevel));
    }
  }

  // 6. Range constraints: one per column that asks for one, as read.
  for (int32_t c = 0; c < count; ++c) {
    if ((columns.GetColumnDef(c)->Options & kOptRange) == 0) continue;
    // Zeros stand in for a column whose constraint was not read from a header; its 16 bytes must
    // be there because the option bit announces them.
    const auto node = std::find_if(FBerList.begin(), FBerList.end(),
                                   [c](const TRangeNode& n) { return n.ColumnNo == c + 1; });
    if (node != FBerList.end())
      out.Raw(node->Data.data(), kRangeSize);
    else
      out.Zeros(kRangeSize);
  }

  // 7-9. Level 4's keys, checks and foreign keys.
  if (FLevel == 4) {
    // A null list is written as a count of 0, so the reader finds the three counts in any case.
    const int32_t keys = key_defs != nullptr ? key_defs->Count() : 0;
    out.U16(static_cast<uint32_t>(keys));
    for (int32_t k = 0; k < keys; ++k) {
      const auto* key = dynamic_cast<const TVazCandidateKeyDef*>(key_defs->GetItem(k));
      if (key == nullptr) throw write_error;
      out.U8(key->IsPrimaryKey() ? 1 : 0);
      out.AnsiText(key->Name());
      out.AnsiText(key->ColumnNamesVaz());
    }
    const int32_t checks = check_defs != nullptr ? check_defs->Count() : 0;
    out.U16(static_cast<uint32_t>(checks));
    for (int32_t k = 0; k < checks; ++k) {
      const auto* check = dynamic_cast<const TVazCheckDef*>(check_defs->GetItem(k));
      if (check == nullptr) throw write_error;
      out.AnsiText(check->Name());
      out.WText(check->Condition() != nullptr ? TVazServices::GetConditionDef(*check->Condition(), FLevel) : u"");
    }
    const int32_t foreign = foreign_key_defs != nullptr ? foreign_key_defs->Count() : 0;
    out.U16(static_cast<uint32_t>(foreign));
    for (int32_t k = 0; k < foreign; ++k) {
      const auto* fk = dynamic_cast<const TVazForeignKeyDef*>(foreign_key_defs->GetItem(k));
      if (fk == nullptr) throw write_error;
      out.AnsiText(fk->Name());
      out.AnsiText(fk->ParentTableName());
      out.WText(fk->ParentColumnNamesStr());
      out.WText(fk->ColumnNamesStr());
      out.U8(fk->UpdateAction());
      // The second copy fills the byte that the reader skips.
      out.U8(fk->UpdateAction());
      out.U8(fk->DeleteAction());
    }
  }

  // 10. The record-id index and the next record id.
  if (auto* record_id = dynamic_cast<const TVazRecordIdColumnDef*>(columns.FindFirst(ctRecordId))) {
    TVazSortVector vector{};
    // The index specification goes through a sort definition to become the fixed-size vector that
    // the reader turns back into text.
    CreateRecordIdSortDef(record_id->IndexSpec, columns)->GetVectorData(vector);
    out.Raw(vector.data(), vector.size());
    out.I32(FNextRecordId);
  }

  // This puts zeros over the directory, so the index names have to be written after it and not
  // before.
  if (WriteBytes(out.Bytes().data(), static_cast<int32_t>(out.Size()), false, 0) < 0) throw write_error;
  if (WriteIndexNames() < 0) throw write_error;
  // Slot 1 follows the header without padding. The offset must be set before StoreRecordCount,
  // which sizes the storage to the pages that header and records need.
  FFileOffset = out.Size();
  if (StoreRecordCount() < 0) throw write_error;
}

}  // namespace vaz
