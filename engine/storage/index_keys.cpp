// Index keys of a relation: building the entry of a record, comparing
// stored values and entries (the order of every index and sort), and the
// small comparisons the data and full-text files use.
//
// IndexLess and CompareFields run for every comparison of every sort and
// index build: they read the stored bytes in place and allocate nothing.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/field_codec.h"
#include "engine/foundation/guid.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/storage/index_file.h"
#include "engine/storage/relation.h"
#include "engine/storage/relation_registry.h"

namespace vaz {
namespace {

template <typename T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(TvwMemory::ReadInt16(p, 0)); }

// Wide characters of a key may lie at any byte; the collation reads them
// as char16_t, so an unaligned run is first copied: into `small` when it
// fits, else into `large`.
template <size_t N>
const char16_t* WideChars(const uint8_t* p, int32_t count, char16_t (&small)[N], std::u16string& large) {
  if (reinterpret_cast<uintptr_t>(p) % alignof(char16_t) == 0) return reinterpret_cast<const char16_t*>(p);
  char16_t* scratch = small;
  if (static_cast<size_t>(count) > N) {
    large.resize(static_cast<size_t>(count));
    scratch = large.data();
  }
  std::memcpy(scratch, p, static_cast<size_t>(count) * 2);
  return scratch;
}

constexpr int32_t kMaxWideChars = kMaxIndexKeyBytes / 2;
// Most keys are short: an unaligned one up to this length is copied on the
// stack. (Buffers of the longest key would be probed page by page on every
// comparison.)
constexpr size_t kShortWideChars = 128;

// Kept apart so that only the texts the collation must read pay for the
// scratch buffers.
[[gnu::noinline]] int CollateWide(const uint8_t* t1, const uint8_t* t2, int32_t l1, int32_t l2, int32_t locale_id,
                                  TStrCmpOptions options) {
  char16_t small1[kShortWideChars];
  char16_t small2[kShortWideChars];
  std::u16string large1;
  std::u16string large2;
  return LocaleCompareW(WideChars(t1, l1, small1, large1), WideChars(t2, l2, small2, large2), l1, options, locale_id,
                        l2);
}

// The first of `count` characters at t1 and t2 (each two bytes, low byte
// first) that differ; count when all are alike.
inline int32_t FirstWideDifference(const uint8_t* t1, const uint8_t* t2, int32_t count) {
  int32_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (uint64_t a = 0, b = 0; i + 4 <= count; i += 4) {
      std::memcpy(&a, t1 + 2 * i, 8);
      std::memcpy(&b, t2 + 2 * i, 8);
      if (a != b) return i + std::countr_zero(a ^ b) / 16;
    }
    if (i + 2 <= count) {
      uint32_t a = 0;
      uint32_t b = 0;
      std::memcpy(&a, t1 + 2 * i, 4);
      std::memcpy(&b, t2 + 2 * i, 4);
      if (a != b) return i + std::countr_zero(a ^ b) / 16;
      i += 2;
    }
  }
  while (i < count && ReadU16(t1 + 2 * i) == ReadU16(t2 + 2 * i)) ++i;
  return i;
}

[[gnu::always_inline]] inline int CompareWideInPlace(const uint8_t* v1, const uint8_t* v2, int32_t locale_id,
                                                     TStrCmpOptions options) {
  const int32_t l1 = std::min<int32_t>(ReadU16(v1), kMaxWideChars - 1);
  const int32_t l2 = std::min<int32_t>(ReadU16(v2), kMaxWideChars - 1);
  const uint8_t* t1 = v1 + 2;
  const uint8_t* t2 = v2 + 2;
  // The characters are read where they lie, four at a time while alike;
  // the first one that differs is told by the lowest bit that does.
  const int32_t common = std::min(l1, l2);
  int32_t i = FirstWideDifference(t1, t2, common);
  // The same characters are the same text in every collation: the keys of
  // a link's range are all equal, and the collation would walk them through.
  if (i == common && l1 == l2) return 0;
  // Keys numbered alike differ first in a digit, which the locale orders
  // without the collator.
  int decided = 0;
  if (i < common && LocaleDigitsDecideW(static_cast<char16_t>(ReadU16(t1 + 2 * i)),
                                        static_cast<char16_t>(ReadU16(t2 + 2 * i)),
                                        ReadU16(t1 + 2 * (l1 - 1)) == 0 || ReadU16(t2 + 2 * (l2 - 1)) == 0, options,
                                        locale_id, decided))
    return decided;
  return CollateWide(t1, t2, l1, l2, locale_id, options);
}

int CompareWide(const uint8_t* v1, const uint8_t* v2, int32_t locale_id, TStrCmpOptions options) {
  return CompareWideInPlace(v1, v2, locale_id, options);
}

// Two ANSI texts that the quick answer of the engine collation left open.
int CompareAnsiTexts(const char* t1, const char* t2, int32_t l1, int32_t l2, TStrCmpOptions options,
                     int32_t locale_id) {
  // The same bytes are the same text in every collation: equal keys of an
  // index meet often, and the collation would walk them through.
  if (l1 == l2 && std::memcmp(t1, t2, static_cast<size_t>(l1)) == 0) return 0;
  return LocaleCompareA(t1, t2, l1, options, locale_id, l2);
}

int CompareByType(const uint8_t* v1, const uint8_t* v2, int16_t data_type, int32_t data_size1, int32_t field_size,
                  bool has_null_byte, int32_t locale_id, TStrCmpOptions options) {
  switch (data_type) {
    case ctChar:
    case ctByte:
    case ctBoolean:
    case ctEnum:
      return Sign(v1[0], v2[0]);
    case ctString: {
      const bool wide_prefix = has_null_byte ? field_size > 257 : field_size > 256;
      const int32_t l1 = wide_prefix ? ReadU16(v1) : v1[0];
      const int32_t l2 = wide_prefix ? ReadU16(v2) : v2[0];
      const int32_t skip = wide_prefix ? 2 : 1;
      const auto* t1 = reinterpret_cast<const char*>(v1 + skip);
      const auto* t2 = reinterpret_cast<const char*>(v2 + skip);
      int quick = 0;
      if (locale_id == EngineLocaleId && EngineCompareQuickA(t1, t2, l1, l2, options, quick)) return quick;
      return CompareAnsiTexts(t1, t2, l1, l2, options, locale_id);
    }
    case ctInt16:
      return Sign(TvwMemory::ReadInt16(v1, 0), TvwMemory::ReadInt16(v2, 0));
    case ctFloat:
      return Sign(TvwMemory::ReadDouble(v1, 0), TvwMemory::ReadDouble(v2, 0));
    case ctDate:
    case ctRecordId:
    case ctLink:
    case ctLongInt:
    case kLinkIdKeyType:
      return Sign(TvwMemory::ReadInt32(v1, 0), TvwMemory::ReadInt32(v2, 0));
    case ctTime:
      if (data_size1 < 4) return Sign(TvwMemory::ReadInt16(v1, 0), TvwMemory::ReadInt16(v2, 0));
      return Sign(TvwMemory::ReadInt32(v1, 0), TvwMemory::ReadInt32(v2, 0));
    case ctDateTime: {
      const int r = Sign(TvwMemory::ReadInt32(v1, 0), TvwMemory::ReadInt32(v2, 0));
      return r != 0 ? r : Sign(TvwMemory::ReadInt32(v1, 4), TvwMemory::ReadInt32(v2, 4));
    }
    case ctWideString:
      return CompareWide(v1, v2, locale_id, options);
    case ctInt64:
      return Sign(TvwMemory::ReadInt64(v1, 0), TvwMemory::ReadInt64(v2, 0));
    case ctGuid: {
      TGUID g1;
      TGUID g2;
      std::memcpy(&g1, v1, sizeof g1);
      std::memcpy(&g2, v2, sizeof g2);
      return CompareGuids(g1, g2);
    }
    default:
      return 0;
  }
}

// The part of a level of key type 25: the number, in the linked relation,
// of the record whose id the record holds (the first id of the record for
// field 1, the second for any other). A record without an id gets 0. False
// when the linked relation is not open in this session: a key made without
// it would put the record at a wrong place in the index.
bool LinkedRecordNo(const TVazServices& services, const TVazColumnDef& column, int16_t field_no,
                    const uint8_t* record, int32_t& rec_no) {
  rec_no = 0;
  const int32_t record_id = TvwMemory::ReadInt32(record, field_no == 1 ? 0 : 4);
  if (record_id < 1) return true;
  const auto* link_column = dynamic_cast<const TVazAdlColumnDef*>(&column);
  const TRelationList* list = RelationList();
  TVazRelation* linked = list != nullptr && link_column != nullptr
                             ? list->GetSessionRelation(services.SessionHdl(), link_column->LinkedRltnIdx)
                             : nullptr;
  if (linked == nullptr) return false;
  if (linked->InrIndexNo() >= 0) linked->CheckIndexOpen(linked->InrIndexNo(), false);
  rec_no = linked->FindRecordId(record_id);
  return true;
}

TStrCmpOptions Union(TStrCmpOptions a, TStrCmpOptions b) {
  return TStrCmpOptions::FromByte(static_cast<uint8_t>(a.Byte() | b.Byte()));
}

// What a level's part is compared by: its column's size, null byte, locale
// and options. The mask level has no column: a plain Int16 of its length.
using PartColumn = TVazRelation::TKeyOrder::Part;

// The locale and options of a text column's type. This runs for every
// level of every comparison, and the comparisons of an index ask for the
// same types over and over: the last few types looked at are remembered.
// Types are made once by the type cache and never freed while the process
// runs.
void TextCollation(const TVazDataType* type, int32_t& locale_id, TStrCmpOptions& options) {
  // The comparisons of a table's indexes take turns.
  struct Seen {
    const TVazDataType* type = nullptr;
    int32_t locale_id = 0;
    TStrCmpOptions options{};
  };
  constexpr size_t kKept = 4;
  thread_local Seen seen[kKept];
  thread_local size_t next = 0;
  for (const Seen& s : seen) {
    if (s.type == type && type != nullptr) {
      locale_id = s.locale_id;
      options = s.options;
      return;
    }
  }
  const auto* text = dynamic_cast<const TVazStringType*>(type);
  Seen& s = seen[next];
  next = (next + 1) % kKept;
  s.locale_id = text != nullptr ? text->LocaleId() : 0;
  s.options = text != nullptr ? text->StrCmpOptions() : TStrCmpOptions{};
  s.type = type;
  locale_id = s.locale_id;
  options = s.options;
}

// A level's column size and null byte, all that reading its parts needs;
// the locale and options are left empty.
PartColumn LevelPartLayout(const TVazRelation& relation, const TVazSortItem& item) {
  if (TVazRelation::IsMaskLevel(item)) return PartColumn{item.Length, false, 0, TStrCmpOptions{}};
  const TVazColumnDef* column = relation.GetColumnDef(item.FieldNo);
  return PartColumn{column->Size, item.KeyType != kLinkIdKeyType && column->HasNullByte(), 0, TStrCmpOptions{}};
}

PartColumn LevelPartColumn(const TVazRelation& relation, const TVazSortItem& item) {
  PartColumn part = LevelPartLayout(relation, item);
  // Only texts compare by locale and options.
  if (!TVazRelation::IsMaskLevel(item) && (item.KeyType == ctString || item.KeyType == ctWideString))
    TextCollation(relation.GetColumnDef(item.FieldNo)->DataType, part.LocaleId, part.Options);
  return part;
}

// Parts are read one after the other: together they must stay within the
// key bytes of the definition's entry size (when it has one), or a damaged
// entry would lead the next part past its end.
[[noreturn, gnu::noinline]] void RaisePartsOutOfRange() { throw Exception(std::string("Index key parts out of range")); }

// The key bytes parts may take in an entry of def (no bound when def has
// no entry size).
int32_t KeyBytesBound(const TVazSortDef& def) {
  return def.Size() > 4 ? def.Size() - 4 : std::numeric_limits<int32_t>::max();
}

void CheckPartEnd(int32_t end, int32_t key_bytes) {
  if (end > key_bytes) RaisePartsOutOfRange();
}

void CheckPartEnd(int32_t end, const TVazSortDef& def) { CheckPartEnd(end, KeyBytesBound(def)); }

// The bytes the part of level index i (0-based) takes in a stored key.
int32_t StoredPartSize(const TVazRelation& relation, const uint8_t* part, const TVazSortDef& def, int32_t i) {
  const TVazSortItem& item = def.Items[static_cast<size_t>(i)];
  if (TVazRelation::IsMaskLevel(item)) return item.Length;
  const TVazColumnDef* column = relation.GetColumnDef(item.FieldNo);
  return KeyPartSize(part, def, i + 1, column->Size, relation.Level(), column->HasNullByte());
}

}  // namespace

int16_t TVazRelation::CalcIndexInfo(const void* rec_buffer, const TVazSortDef& index_def, int32_t record_no,
                                    TVazLongIndexInfo& index_info) {
  return index_def.IsCalculated ? CalcIndexInfoC(rec_buffer, index_def, record_no, index_info)
                                : CalcIndexInfoH(rec_buffer, index_def, record_no, index_info);
}

int16_t TVazRelation::CalcIndexInfoC(const void* rec_buffer, const TVazSortDef& index_def, int32_t record_no,
                                     TVazLongIndexInfo& index_info) {
  index_info.DateiVerweis = record_no;
  TVazCalculation* calculation = index_def.Calculation();
  if (calculation == nullptr || calculation->ResultType() == nullptr) return -1;
  const TVazDataType* type = calculation->ResultType();
  TVazDataValue value{};
  type->SetReference(value, index_info.Key);
  calculation->Calculate(FRltnIdx, rec_buffer, value);
  return type->DataSize();
}

int16_t TVazRelation::CalcIndexInfoH(const void* rec_buffer, const TVazSortDef& index_def, int32_t record_no,
                                     TVazLongIndexInfo& index_info) {
  const int16_t level = Level();
  const auto* record = static_cast<const uint8_t*>(rec_buffer);
  index_info.DateiVerweis = record_no;
  const int32_t key_size = std::min(SortDefKeySize(index_def, level) - 4, kMaxIndexKeyBytes);
  if (key_size > 0) std::memset(index_info.Key, 0, static_cast<size_t>(key_size));
  int32_t offset = 0;
  for (int32_t i = 0; i < index_def.LevelCount; ++i) {
    const TVazSortItem& item = index_def.Items[static_cast<size_t>(i)];
    if (IsMaskLevel(item)) {
      // A record carries no mask: its part stays 0.
      if (item.Length < 0 || offset + item.Length > kMaxIndexKeyBytes) return -1;
      offset += item.Length;
      continue;
    }
    if (item.FieldNo < 1 || item.FieldNo > ColumnCount()) return -1;
    const TVazColumnDef* column = GetColumnDef(item.FieldNo);
    uint8_t* part = index_info.Key + offset;
    if (offset + std::max<int32_t>(item.Length, 4) > kMaxIndexKeyBytes) return -1;
    if (item.KeyType == kLinkIdKeyType) {
      // The two ids fill the first eight bytes of a relation table's record.
      if (RecordSize() < 8) return -1;
      int32_t linked_rec_no = 0;
      if (!LinkedRecordNo(*FServices, *column, item.FieldNo, record, linked_rec_no)) return -1;
      std::memcpy(part, &linked_rec_no, 4);
      offset += 4;
      continue;
    }
    const bool nullable = column->HasNullByte();
    std::memcpy(part, record + column->Position, static_cast<size_t>(item.Length));
    const bool shortened = item.Length != column->Size;
    // A text's stored length is cut to what the part holds: to the shorter
    // part of a prefix index, and to the column itself when a damaged record
    // claims more (comparing keys reads no further than the length says).
    if (item.KeyType == ctString || item.KeyType == ctWideString) {
      const int32_t prefix = item.KeyType != ctWideString && (item.Length < 257 || (item.Length == 257 && nullable)) ? 1 : 2;
      int32_t fit = item.Length - prefix - (nullable ? 1 : 0);
      if (item.KeyType == ctWideString) fit /= 2;
      uint8_t* len_at = part + (level >= 6 && nullable ? 1 : 0);
      if (prefix == 1) {
        if (len_at[0] > fit) len_at[0] = static_cast<uint8_t>(std::max(fit, 0));
      } else if (ReadU16(len_at) > fit) {
        const uint16_t v = static_cast<uint16_t>(std::max(fit, 0));
        std::memcpy(len_at, &v, 2);
      }
    }
    const uint8_t null_byte =
        nullable ? (level >= 6 ? record[column->Position] : record[column->Position + column->Size - 1]) : 0;
    if (level >= 6 && nullable && (index_def.IsVarSize || shortened)) part[0] = null_byte;
    const int32_t part_size = KeyPartSize(part, index_def, i + 1, column->Size, level, nullable);
    offset += part_size;
    if ((level == 4 || level == 5) && nullable && (index_def.IsVarSize || shortened)) part[part_size - 1] = null_byte;
    if (level <= 3 && nullable) part[part_size - 1] = 0;
  }
  return static_cast<int16_t>(offset);
}

int16_t TVazRelation::CalcRecordIdIndexInfo(int32_t record_id, int32_t record_no, TVazLongIndexInfo& index_info) {
  index_info.DateiVerweis = record_no;
  std::memcpy(index_info.Key, &record_id, 4);
  return 0;
}

namespace {

// CompareFields of a table of that level: the comparisons of a key ask for
// the level once.
inline int16_t CompareStored(const uint8_t* v1, const uint8_t* v2, int16_t data_type, int32_t data_size1,
                      int32_t data_size2, int32_t field_size, bool has_null_byte, int32_t locale_id,
                      TStrCmpOptions options, int16_t level) {
  if (level >= 6 && has_null_byte) {
    if (v1[0] == 0 || v2[0] == 0) return static_cast<int16_t>(v1[0] - v2[0]);
    v1 += 1;
    v2 += 1;
  }
  const bool trailing_null = has_null_byte && level <= 5 && data_size1 > 0 && data_size2 > 0;
  if (!(trailing_null && (level == 4 || level == 5) && (v1[data_size1 - 1] == 0 || v2[data_size2 - 1] == 0))) {
    const int r = CompareByType(v1, v2, data_type, data_size1, field_size, has_null_byte, locale_id, options);
    if (r != 0 || level >= 4 || !trailing_null) return static_cast<int16_t>(r);
  }
  return static_cast<int16_t>(v1[data_size1 - 1] - v2[data_size2 - 1]);
}

}  // namespace

int16_t TVazRelation::CompareFields(const void* value1, const void* value2, int16_t data_type, int32_t data_size1,
                                    int32_t data_size2, int32_t field_size, bool has_null_byte, int32_t locale_id,
                                    TStrCmpOptions options) const {
  return CompareStored(static_cast<const uint8_t*>(value1), static_cast<const uint8_t*>(value2), data_type,
                       data_size1, data_size2, field_size, has_null_byte, locale_id, options, Level());
}

namespace {

// KeyPartSize of a short text part that is not null, its length byte at
// `at`.
inline int32_t ShortTextPartSize(const uint8_t* data, int32_t at, const TVazSortDef& def, const TVazSortItem& item,
                                 int32_t column_size) {
  if (!def.IsVarSize) return item.Length;
  const int32_t size = at + 1 + data[at];
  if (size > std::max<int32_t>(column_size, item.Length)) RaiseKeyPartOutOfRange();
  return size;
}

// KeyPartSize of a wide text part that is not null, its length at `at`.
inline int32_t WideTextPartSize(const uint8_t* data, int32_t at, const TVazSortDef& def, const TVazSortItem& item,
                                int32_t column_size) {
  if (!def.IsVarSize) return item.Length;
  const int32_t size = at + 2 * (ReadU16(data + at) + 1);
  if (size > std::max<int32_t>(column_size, item.Length)) RaiseKeyPartOutOfRange();
  return size;
}

// The bytes of a part that CompareStored compares as one whole number
// (after the null byte, from table level 6 on); 0 for any other part.
int8_t IntPartBytes(const TVazSortItem& item, const PartColumn& part, int16_t level) {
  if (TVazRelation::IsMaskLevel(item) || (part.NullByte && level < 6)) return 0;
  int8_t bytes = 0;
  switch (item.KeyType) {
    case ctInt16:
      bytes = 2;
      break;
    case ctDate:
    case ctRecordId:
    case ctLink:
    case ctLongInt:
    case kLinkIdKeyType:
      bytes = 4;
      break;
    case ctInt64:
      bytes = 8;
      break;
    default:
      return 0;
  }
  // The part must hold the number whole.
  return item.Length >= bytes + (part.NullByte ? 1 : 0) ? bytes : 0;
}

// CompareStored of two parts of IntPartBytes bytes.
inline int CompareIntParts(const uint8_t* v1, const uint8_t* v2, int8_t bytes, bool null_byte) {
  if (null_byte) {
    if (v1[0] == 0 || v2[0] == 0) return v1[0] - v2[0];
    ++v1;
    ++v2;
  }
  switch (bytes) {
    case 2:
      return Sign(TvwMemory::ReadInt16(v1, 0), TvwMemory::ReadInt16(v2, 0));
    case 4:
      return Sign(TvwMemory::ReadInt32(v1, 0), TvwMemory::ReadInt32(v2, 0));
    default:
      return Sign(TvwMemory::ReadInt64(v1, 0), TvwMemory::ReadInt64(v2, 0));
  }
}

// Entries of equal keys: they are not unique and go by record number.
inline bool RecordNumberLess(const void* x, const void* y, bool& unique) {
  unique = false;
  int32_t nx = 0;
  int32_t ny = 0;
  std::memcpy(&nx, x, 4);
  std::memcpy(&ny, y, 4);
  return nx < ny;
}

// Whether the parts at kx and ky of a wide-text level are two texts, not
// nulls: those compare by their characters straight away.
inline bool BothWideTexts(const PartColumn& column, const uint8_t* kx, const uint8_t* ky) {
  return column.WideText && (!column.NullByte || (kx[0] != 0 && ky[0] != 0));
}

// The order of two wide texts that are not null (BothWideTexts), done_x
// and done_y key bytes into their entries, by the level's direction; s1
// and s2 get the bytes the parts take.
[[gnu::always_inline]] inline int CompareWideLevel(const uint8_t* kx, const uint8_t* ky, int32_t done_x, int32_t done_y,
                                                   int32_t key_bytes, const TVazSortDef& def, const TVazSortItem& item,
                                                   const PartColumn& column, TStrCmpOptions options, int32_t& s1,
                                                   int32_t& s2) {
  const int32_t at = column.NullByte ? 1 : 0;
  s1 = WideTextPartSize(kx, at, def, item, column.Size);
  s2 = WideTextPartSize(ky, at, def, item, column.Size);
  CheckPartEnd(done_x + s1, key_bytes);
  CheckPartEnd(done_y + s2, key_bytes);
  const int r = CompareWide(kx + at, ky + at, column.LocaleId, Union(column.Options, options));
  return item.Descending ? -r : r;
}

// Whether the parts at kx and ky of a short-text level are two texts, not
// nulls: those compare by their characters straight away.
inline bool BothShortTexts(const PartColumn& column, const uint8_t* kx, const uint8_t* ky) {
  return column.ShortText && (!column.NullByte || (kx[0] != 0 && ky[0] != 0));
}

// The order of two short texts that are not null (BothShortTexts), done_x
// and done_y key bytes into their entries, by the level's direction; s1
// and s2 get the bytes the parts take.
[[gnu::always_inline]] inline int CompareShortLevel(const uint8_t* kx, const uint8_t* ky, int32_t done_x,
                                                    int32_t done_y, int32_t key_bytes, const TVazSortDef& def,
                                                    const TVazSortItem& item, const PartColumn& column,
                                                    TStrCmpOptions options, int32_t& s1, int32_t& s2) {
  // The length byte (after the null byte), then the characters.
  const int32_t at = column.NullByte ? 1 : 0;
  s1 = ShortTextPartSize(kx, at, def, item, column.Size);
  s2 = ShortTextPartSize(ky, at, def, item, column.Size);
  CheckPartEnd(done_x + s1, key_bytes);
  CheckPartEnd(done_y + s2, key_bytes);
  const TStrCmpOptions part_options = Union(column.Options, options);
  const auto* t1 = reinterpret_cast<const char*>(kx + at + 1);
  const auto* t2 = reinterpret_cast<const char*>(ky + at + 1);
  int r = 0;
  if (!EngineCompareQuickA(t1, t2, kx[at], ky[at], part_options, r))
    r = CompareAnsiTexts(t1, t2, kx[at], ky[at], part_options, EngineLocaleId);
  return item.Descending ? -r : r;
}

// The order of the parts at kx and ky of a level when they are two texts
// (wide or short, not null), in r: true then, with s1 and s2 the bytes the
// parts take. False for any other pair of parts.
[[gnu::always_inline]] inline bool CompareTextLevel(const uint8_t* kx, const uint8_t* ky, int32_t done_x,
                                                    int32_t done_y, int32_t key_bytes, const TVazSortDef& def,
                                                    const TVazSortItem& item, const PartColumn& column,
                                                    TStrCmpOptions options, int& r, int32_t& s1, int32_t& s2) {
  if (BothWideTexts(column, kx, ky)) {
    r = CompareWideLevel(kx, ky, done_x, done_y, key_bytes, def, item, column, options, s1, s2);
    return true;
  }
  if (BothShortTexts(column, kx, ky)) {
    r = CompareShortLevel(kx, ky, done_x, done_y, key_bytes, def, item, column, options, s1, s2);
    return true;
  }
  return false;
}

// The order of two entries level by level; part_of(i) tells what level i
// compares by.
template <typename PartOf>
[[gnu::always_inline]] inline bool LessByLevels(const void* x, const void* y, bool& unique, TStrCmpOptions options, const TVazSortDef& index_def,
                  int16_t level, PartOf part_of) {
  const auto* kx = static_cast<const uint8_t*>(x) + 4;
  const auto* ky = static_cast<const uint8_t*>(y) + 4;
  const int32_t key_bytes = KeyBytesBound(index_def);
  int r = 0;
  if (index_def.IsCalculated) {
    const TVazSortItem& item = index_def.Items[0];
    const bool null_byte = level >= 6;
    r = CompareStored(kx, ky, item.KeyType, KeyPartSize(kx, index_def, 1, item.Length, level, null_byte),
                      KeyPartSize(ky, index_def, 1, item.Length, level, null_byte), item.Length, null_byte,
                      EngineLocaleId, options, level);
  } else {
    for (int32_t i = 0; i < index_def.LevelCount && r == 0; ++i) {
      const TVazSortItem& item = index_def.Items[static_cast<size_t>(i)];
      const PartColumn& column = part_of(i, item);
      if (column.IntBytes != 0) {
        // A number part is as long as its level says in every key.
        CheckPartEnd(static_cast<int32_t>(kx - static_cast<const uint8_t*>(x)) - 4 + item.Length, key_bytes);
        CheckPartEnd(static_cast<int32_t>(ky - static_cast<const uint8_t*>(y)) - 4 + item.Length, key_bytes);
        r = CompareIntParts(kx, ky, column.IntBytes, column.NullByte);
        if (item.Descending) r = -r;
        kx += item.Length;
        ky += item.Length;
        continue;
      }
      int32_t text_x = 0;
      int32_t text_y = 0;
      if (CompareTextLevel(kx, ky, static_cast<int32_t>(kx - static_cast<const uint8_t*>(x)) - 4,
                           static_cast<int32_t>(ky - static_cast<const uint8_t*>(y)) - 4, key_bytes, index_def, item,
                           column, options, r, text_x, text_y)) {
        kx += text_x;
        ky += text_y;
        continue;
      }
      const int32_t s1 = KeyPartSize(kx, index_def, i + 1, column.Size, level, column.NullByte);
      const int32_t s2 = KeyPartSize(ky, index_def, i + 1, column.Size, level, column.NullByte);
      CheckPartEnd(static_cast<int32_t>(kx - static_cast<const uint8_t*>(x)) - 4 + s1, key_bytes);
      CheckPartEnd(static_cast<int32_t>(ky - static_cast<const uint8_t*>(y)) - 4 + s2, key_bytes);
      r = CompareStored(kx, ky, item.KeyType, s1, s2, column.Size, column.NullByte, column.LocaleId,
                        Union(column.Options, options), level);
      if (item.Descending) r = -r;
      kx += s1;
      ky += s2;
    }
  }
  if (r != 0) return r < 0;
  return RecordNumberLess(x, y, unique);
}

bool SameItem(const TVazSortItem& a, const TVazSortItem& b) {
  return a.KeyType == b.KeyType && a.FieldNo == b.FieldNo && a.Length == b.Length && a.Descending == b.Descending;
}

}  // namespace

bool TVazRelation::IndexLess(const void* x, const void* y, bool& unique, TStrCmpOptions options,
                             const TVazSortDef& index_def) const {
  PartColumn column;
  return LessByLevels(x, y, unique, options, index_def, Level(), [&](int32_t, const TVazSortItem& item) -> const PartColumn& {
    column = LevelPartColumn(*this, item);
    return column;
  });
}

void TVazRelation::PrepareKeyOrder(const TVazSortDef& index_def, TKeyOrder& order) const {
  const int16_t level = Level();
  const size_t levels = static_cast<size_t>(std::max<int32_t>(index_def.LevelCount, 0));
  bool fits = order.Def == &index_def && order.TableLevel == level && order.Columns == FColumnDefs &&
              order.ColumnCount == ColumnCount() && order.DefSize == index_def.Size() && order.VarSize == index_def.IsVarSize &&
              order.Items.size() == levels;
  for (size_t i = 0; fits && i < levels; ++i) fits = SameItem(order.Items[i], index_def.Items[i]);
  if (fits) return;
  MakeKeyOrder(index_def, order, level, levels);
}

// Every search and insert looks whether the order fits; the making of it,
// seldom needed, stays out of line.
[[gnu::noinline]] void TVazRelation::MakeKeyOrder(const TVazSortDef& index_def, TKeyOrder& order, int16_t level,
                                                  size_t levels) const {
  ++order.Made;
  order.Def = &index_def;
  order.TableLevel = level;
  order.Columns = FColumnDefs;
  order.ColumnCount = ColumnCount();
  order.DefSize = index_def.Size();
  order.VarSize = index_def.IsVarSize;
  order.Items.assign(index_def.Items.begin(), index_def.Items.begin() + static_cast<std::ptrdiff_t>(levels));
  order.Parts.clear();
  for (const TVazSortItem& item : order.Items) {
    PartColumn part = LevelPartColumn(*this, item);
    // What KeyPartSize and CompareByType read for such a part: the null
    // byte of a column that has one (from level 6 on, where no trailing
    // null byte follows), then one length byte.
    part.ShortText = item.KeyType == ctString && part.LocaleId == EngineLocaleId &&
                     (part.NullByte ? level >= 6 && part.Size <= 257 : part.Size <= 256);
    part.IntBytes = IntPartBytes(item, part, level);
    // Below level 6 a null byte trails the text and takes part in the
    // order: such a part goes the general way.
    part.WideText = item.KeyType == ctWideString && !TVazRelation::IsMaskLevel(item) && (level >= 6 || !part.NullByte);
    order.Parts.push_back(part);
  }
  order.OneText = levels == 1 && !index_def.IsCalculated && (order.Parts[0].WideText || order.Parts[0].ShortText);
  order.OneInt = levels == 1 && !index_def.IsCalculated && order.Parts[0].IntBytes != 0 &&
                 order.Items[0].Length <= KeyBytesBound(index_def);
  order.Int = order.OneInt ? TVglOneIntOrder{order.Parts[0].IntBytes, order.Parts[0].NullByte, order.Items[0].Descending}
                           : TVglOneIntOrder{};
  order.OneShortText = order.OneText && order.Parts[0].ShortText;
  order.OneWideText = order.OneText && order.Parts[0].WideText;
  if (order.OneWideText) {
    // What WideTextPartSize and CheckPartEnd let a part of this level be.
    const PartColumn& part = order.Parts[0];
    const TVazSortItem& item = order.Items[0];
    const int32_t key_bytes = KeyBytesBound(index_def);
    order.Wide.NullByte = part.NullByte;
    order.Wide.At = part.NullByte ? 1 : 0;
    order.Wide.Descending = item.Descending;
    order.Wide.LocaleId = part.LocaleId;
    order.Wide.Options = Union(part.Options, TStrCmpOptions{});
    if (index_def.IsVarSize) {
      // A part of n characters takes At + 2 (n + 1) bytes.
      const int64_t room =
          std::min<int64_t>(std::max<int32_t>(part.Size, item.Length), key_bytes) - order.Wide.At - 2;
      order.Wide.LengthBound = room < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(room / 2, 0xFFFF));
    } else {
      order.Wide.LengthBound = item.Length <= key_bytes ? 0xFFFF : -1;
    }
  }
  if (order.OneShortText) {
    const PartColumn& part = order.Parts[0];
    const TVazSortItem& item = order.Items[0];
    order.Short.NullByte = part.NullByte;
    order.Short.At = part.NullByte ? 1 : 0;
    order.Short.VarSize = index_def.IsVarSize;
    order.Short.Descending = item.Descending;
    order.Short.Length = item.Length;
    order.Short.MaxSize = std::max<int32_t>(part.Size, item.Length);
    order.Short.KeyBytes = KeyBytesBound(index_def);
    const int32_t end = order.Short.VarSize ? std::min(order.Short.MaxSize, order.Short.KeyBytes) : 0;
    order.Short.LengthBound = order.Short.VarSize ? end - order.Short.At - 1
                              : order.Short.Length <= order.Short.KeyBytes ? 255
                                                                           : -1;
    order.Short.Options = Union(part.Options, TStrCmpOptions{});
  }
}

namespace {

// Inline in both callers: a page's binary search compares through it at
// every probe.
[[gnu::always_inline]] inline bool LessByOrder(const void* x, const void* y, bool& unique, TStrCmpOptions options,
                                               const TVazRelation::TKeyOrder& order) {
  // An index of one text, the commonest: its part straight away.
  if (order.OneText) {
    int r = 0;
    int32_t s1 = 0;
    int32_t s2 = 0;
    if (CompareTextLevel(static_cast<const uint8_t*>(x) + 4, static_cast<const uint8_t*>(y) + 4, 0, 0,
                         KeyBytesBound(*order.Def), *order.Def, order.Items[0], order.Parts[0], options, r, s1, s2))
      return r != 0 ? r < 0 : RecordNumberLess(x, y, unique);
  }
  // An index of one number: its part straight away, as the walk over the
  // levels would compare it.
  if (order.OneInt) {
    int r = CompareIntParts(static_cast<const uint8_t*>(x) + 4, static_cast<const uint8_t*>(y) + 4,
                            order.Parts[0].IntBytes, order.Parts[0].NullByte);
    if (order.Items[0].Descending) r = -r;
    return r != 0 ? r < 0 : RecordNumberLess(x, y, unique);
  }
  return LessByLevels(x, y, unique, options, *order.Def, order.TableLevel,
                      [&](int32_t i, const TVazSortItem&) -> const PartColumn& { return order.Parts[static_cast<size_t>(i)]; });
}

bool PlainOrderLess(const void* context, const void* x, const void* y) {
  bool unique = true;
  return LessByOrder(x, y, unique, TStrCmpOptions{}, *static_cast<const TVazRelation::TKeyOrder*>(context));
}

// A short text part too long for its level: raises what the checks of
// the general way raise, in their order.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseShortTextOutOfRange(
    const TVazRelation::TKeyOrder::ShortTextLevel& level, int32_t length_x, int32_t length_y) {
  if (level.VarSize) {
    const int32_t s1 = level.At + 1 + length_x;
    const int32_t s2 = level.At + 1 + length_y;
    if (s1 > level.MaxSize || s2 > level.MaxSize) RaiseKeyPartOutOfRange();
  }
  RaisePartsOutOfRange();
}

// PlainOrderLess of an index of one short text (OneShortText): the same
// order and the same failures, from the facts of the level read once. A
// null part, and texts the plain collation rule does not decide, go the
// general way; that call is the last thing done, so the common path saves
// no registers for it.
bool PlainShortTextLess(const void* context, const void* x, const void* y) {
  const TVazRelation::TKeyOrder::ShortTextLevel& level =
      static_cast<const TVazRelation::TKeyOrder*>(context)->Short;
  const auto* kx = static_cast<const uint8_t*>(x) + 4;
  const auto* ky = static_cast<const uint8_t*>(y) + 4;
  if (level.NullByte && (kx[0] == 0 || ky[0] == 0)) return PlainOrderLess(context, x, y);
  const int32_t at = level.At;
  const uint8_t length_x = kx[at];
  const uint8_t length_y = ky[at];
  // Both bounds of both parts in one test.
  if (std::max(length_x, length_y) > level.LengthBound) RaiseShortTextOutOfRange(level, length_x, length_y);
  const auto* t1 = reinterpret_cast<const char*>(kx + at + 1);
  const auto* t2 = reinterpret_cast<const char*>(ky + at + 1);
  int r = 0;
  if (!EngineCompareQuickA(t1, t2, length_x, length_y, level.Options, r)) return PlainOrderLess(context, x, y);
  if (r != 0) return level.Descending ? r > 0 : r < 0;
  bool unique = true;
  return RecordNumberLess(x, y, unique);
}

// PlainOrderLess of an index of one wide text (OneWideText): the same
// order, from the facts of the level read once, with the comparison of the
// characters in line. A null part, and a length past the bounds of the
// part or the key, go the general way (which raises for the latter).
bool PlainWideTextLess(const void* context, const void* x, const void* y) {
  const TVazRelation::TKeyOrder::WideTextLevel& level = static_cast<const TVazRelation::TKeyOrder*>(context)->Wide;
  const auto* kx = static_cast<const uint8_t*>(x) + 4;
  const auto* ky = static_cast<const uint8_t*>(y) + 4;
  if (level.NullByte && (kx[0] == 0 || ky[0] == 0)) return PlainOrderLess(context, x, y);
  const uint8_t* v1 = kx + level.At;
  const uint8_t* v2 = ky + level.At;
  if (std::max(ReadU16(v1), ReadU16(v2)) > level.LengthBound) return PlainOrderLess(context, x, y);
  const int r = CompareWideInPlace(v1, v2, level.LocaleId, level.Options);
  if (r != 0) return level.Descending ? r > 0 : r < 0;
  bool unique = true;
  return RecordNumberLess(x, y, unique);
}

}  // namespace

bool TVazRelation::IndexLess(const void* x, const void* y, bool& unique, TStrCmpOptions options,
                             const TVazSortDef& index_def, TKeyOrder& order) const {
  if (index_def.IsCalculated) return IndexLess(x, y, unique, options, index_def);
  PrepareKeyOrder(index_def, order);
  return LessByOrder(x, y, unique, options, order);
}

TVglPlainLess TVazRelation::PlainIndexLess(const TVazSortDef& index_def, TKeyOrder& order) const {
  if (index_def.IsCalculated) return {};
  PrepareKeyOrder(index_def, order);
  if (order.OneShortText) return {&PlainShortTextLess, &order, &order.Short, nullptr, &order.Made};
  if (order.OneWideText) return {&PlainWideTextLess, &order, nullptr, nullptr, &order.Made};
  if (order.OneInt && !order.OneText) {
    return {OneIntPlainLess(order.Int), &order.Int, nullptr, &order.Int, &order.Made};
  }
  return {&PlainOrderLess, &order, nullptr, nullptr, &order.Made};
}

TCompareFunction TVazRelation::IndexLessFunction(const TVazSortDef& index_def) const {
  return [this, &index_def, order = std::make_shared<TKeyOrder>()](const void* x, const void* y, const void*,
                                                                     uint16_t& options, bool& unique) {
    return IndexLess(x, y, unique, TStrCmpOptions::FromByte(static_cast<uint8_t>(options)), index_def, *order);
  };
}

int32_t TVazRelation::FindSortKeyDiff(const void* value1, const void* value2, const TVazSortDef& sort_def) const {
  const auto* k1 = static_cast<const uint8_t*>(value1);
  const auto* k2 = static_cast<const uint8_t*>(value2);
  const int16_t level = Level();
  if (sort_def.IsCalculated) {
    const TVazSortItem& item = sort_def.Items[0];
    const bool null_byte = level >= 6;
    const int r = CompareFields(k1, k2, item.KeyType, KeyPartSize(k1, sort_def, 1, item.Length, level, null_byte),
                                KeyPartSize(k2, sort_def, 1, item.Length, level, null_byte), item.Length, null_byte,
                                EngineLocaleId, TStrCmpOptions{});
    return r == 0 ? sort_def.LevelCount : 0;
  }
  for (int32_t i = 0; i < sort_def.LevelCount; ++i) {
    const TVazSortItem& item = sort_def.Items[static_cast<size_t>(i)];
    const PartColumn layout = LevelPartLayout(*this, item);
    const int32_t s1 = KeyPartSize(k1, sort_def, i + 1, item.Length, level, layout.NullByte);
    const int32_t s2 = KeyPartSize(k2, sort_def, i + 1, item.Length, level, layout.NullByte);
    CheckPartEnd(static_cast<int32_t>(k1 - static_cast<const uint8_t*>(value1)) + s1, sort_def);
    CheckPartEnd(static_cast<int32_t>(k2 - static_cast<const uint8_t*>(value2)) + s2, sort_def);
    // The same bytes of a text are the same text in every collation: the
    // keys of a link's range and of a found entry are mostly alike, and
    // their collation is not even looked up.
    const bool same_text = (item.KeyType == ctString || item.KeyType == ctWideString) && s1 == s2 &&
                           std::memcmp(k1, k2, static_cast<size_t>(s1)) == 0;
    if (!same_text) {
      const PartColumn column = LevelPartColumn(*this, item);
      if (CompareFields(k1, k2, item.KeyType, s1, s2, column.Size, column.NullByte, column.LocaleId, column.Options) !=
          0)
        return i;
    }
    k1 += s1;
    k2 += s2;
  }
  return sort_def.LevelCount;
}

bool TVazRelation::IsSameIndexKey(const void* value1, const void* value2, const TVazSortDef& index_def) const {
  return FindSortKeyDiff(value1, value2, index_def) >= index_def.LevelCount;
}

bool TVazRelation::IsSameIndexInfo(const void* value1, const void* value2, const TVazSortDef& index_def) const {
  return IsSameIndexKey(static_cast<const uint8_t*>(value1) + 4, static_cast<const uint8_t*>(value2) + 4,
                        index_def) &&
         TvwMemory::ReadInt32(value2, 0) != 0;
}

bool TVazRelation::IsSortInfoNull(const void* record_ptr, const TVazSortDef& sort_def) const {
  for (int32_t i = 0; i < sort_def.LevelCount; ++i) {
    const int16_t f = sort_def.Items[static_cast<size_t>(i)].FieldNo;
    if (f < 1 || f > ColumnCount()) continue;
    const TVazColumnDef* c = GetColumnDef(f);
    if (!IsFieldNull(record_ptr, c->ColumnType(), c->Position, c->Size, c->HasNullByte(), Level())) return false;
  }
  return true;
}

bool TVazRelation::RecordFieldsEqual(const void* record_ptr1, const void* record_ptr2) const {
  const auto* r1 = static_cast<const uint8_t*>(record_ptr1);
  const auto* r2 = static_cast<const uint8_t*>(record_ptr2);
  for (int16_t f = 1; f <= ColumnCount(); ++f) {
    const TVazColumnDef* c = GetColumnDef(f);
    if (CompareFields(r1 + c->Position, r2 + c->Position, c->ColumnType(), c->Size, c->Size, c->Size,
                      c->HasNullByte(), static_cast<int32_t>(c->LocaleId()), TStrCmpOptions{}) != 0)
      return false;
  }
  return true;
}

int16_t TVazRelation::DataFileOnCompareKeys(const void* key1, int32_t offset1, const void* key2, int32_t offset2,
                                            const void*) {
  return static_cast<int16_t>(Sign(TvwMemory::ReadInt32(key1, offset1), TvwMemory::ReadInt32(key2, offset2)));
}

int16_t TVazRelation::CompareFTKeys(const void* key1, int32_t offset1, const void* key2, int32_t offset2,
                                    const void*) {
  const auto* p1 = static_cast<const uint8_t*>(key1) + offset1;
  const auto* p2 = static_cast<const uint8_t*>(key2) + offset2;
  const int32_t l1 = ReadU16(p1);
  const int32_t l2 = ReadU16(p2);
  const int32_t n = std::min(l1, l2);
  auto upper = [](uint16_t c) { return c >= u'a' && c <= u'z' ? static_cast<uint16_t>(c - 32) : c; };
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t c1 = upper(ReadU16(p1 + 2 + 2 * i));
    const uint16_t c2 = upper(ReadU16(p2 + 2 + 2 * i));
    if (c1 != c2) return c1 < c2 ? -1 : 1;
  }
  if (l1 != l2) return l1 < l2 ? -1 : 1;
  return static_cast<int16_t>(Sign(TvwMemory::ReadInt32(p1 + 2 + 2 * l1, 0), TvwMemory::ReadInt32(p2 + 2 + 2 * l2, 0)));
}

}  // namespace vaz

namespace vaz {
namespace {

constexpr int16_t kErrNotANumber = 46;

// The type a key part is parsed into: the column's, or for an expression
// index one chosen by its result key type.
const TVazDataType* PartType(const TVazRelation& relation, const TVazSortDef& def, int32_t level_index) {
  const TVazSortItem& item = def.Items[static_cast<size_t>(level_index)];
  // The part of key type 25 is a record number, whatever the column holds.
  if (!def.IsCalculated && item.KeyType == kLinkIdKeyType)
    return TVazDataType::GetDataType(ctLongInt, false, relation.Level());
  if (!def.IsCalculated && TVazRelation::IsMaskLevel(item))
    return TVazDataType::GetDataType(ctInt16, false, relation.Level());
  if (!def.IsCalculated) return relation.GetColumnDef(item.FieldNo)->DataType;
  const int16_t level = relation.Level();
  switch (def.Items[0].KeyType) {
    case ctString:
      return TVazDataType::GetStringType(ctString, true, 255, u"", level);
    case ctFloat:
      return TVazDataType::GetDataType(ctFloat, true, level);
    case ctWideString:
      return TVazDataType::GetStringType(ctWideString, true, 255, u"", level);
    case ctInt64:
      return TVazDataType::GetDataType(ctInt64, true, level);
    default: {
      const TVazCalculation* calculation = def.Calculation();
      return calculation != nullptr ? calculation->ResultType() : nullptr;
    }
  }
}

std::u16string TrimLeftBlanks(std::u16string s) {
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  return s.substr(i);
}

}  // namespace

int16_t TVazRelation::StringToIndex(const TVazSortDef& index_def, std::u16string_view str, int32_t record_no,
                                    char16_t separator, TVazLongIndexInfo& index_info) {
  index_info.DateiVerweis = record_no;
  int pos = 1;
  int32_t offset = 0;
  std::u16string item;
  for (int32_t i = 0; i < index_def.LevelCount; ++i) {
    const TVazDataType* type = PartType(*this, index_def, i);
    if (type == nullptr) return RecordError(98, {index_def.Name()});
    if (offset + type->DataSize() > kMaxIndexKeyBytes) return RecordError(11, {index_def.Name()});
    const TVazSortItem& level_item = index_def.Items[static_cast<size_t>(i)];
    uint8_t* part = index_info.Key + offset;
    TVazDataValue value{};
    type->SetReference(value, part);
    if (NextDelimitedItem(str, separator, u'\0', item, pos)) {
      // A text that is no value of the part's type is the caller's input,
      // not a fault of the engine: it is reported, never thrown.
      try {
        type->ConvertFromString(value, item);
      } catch (const EVazEngine& e) {
        return FServices->SetLastError(e);
      } catch (const Exception&) {
        return RecordError(kErrNotANumber, {item});
      }
    } else if ((!level_item.Descending && record_no == kUpperBoundRecordNo) ||
               (level_item.Descending && record_no == kLowerBoundRecordNo)) {
      type->GetMaximum(value);
    } else {
      type->GetMinimum(value);
    }
    // Parts follow each other as CalcIndexInfoH lays them out, so that a
    // parsed key compares with the stored ones also after a variable part.
    offset += index_def.IsCalculated ? type->DataSize() : StoredPartSize(*this, part, index_def, i);
  }
  return 0;
}

void TVazRelation::WriteIndexInfo(const TVazSortDef& index_def, const TVazLongIndexInfo& index_info, void* buffer) {
  if (index_def.IsCalculated) return;
  auto* record = static_cast<uint8_t*>(buffer);
  int32_t offset = 0;
  for (int32_t i = 0; i < index_def.LevelCount; ++i) {
    const TVazSortItem& item = index_def.Items[static_cast<size_t>(i)];
    const uint8_t* part = index_info.Key + offset;
    // A record number of the linked relation is no value of the id column,
    // and no column holds the mask.
    if (item.KeyType == kLinkIdKeyType || IsMaskLevel(item)) {
      offset += item.Length;
      continue;
    }
    const TVazColumnDef* column = GetColumnDef(item.FieldNo);
    const int32_t length = std::min<int32_t>(item.Length, kMaxIndexKeyBytes - offset);
    std::memcpy(record + column->Position, part, static_cast<size_t>(std::max(length, 0)));
    if (item.KeyType == ctString) {
      // The stored characters go back unchanged (no code page round trip).
      const TFieldPlace p = Place(item.FieldNo);
      std::string s;
      const bool has_value = ReadAnsiStringField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, s);
      WriteAnsiStringField(buffer, p.Pos, p.Size, p.HasNullByte, p.Level, s, !has_value);
    } else if (item.KeyType == ctWideString) {
      std::u16string s;
      const bool has_value = GetWideString(buffer, item.FieldNo, s);
      SetWideString(buffer, item.FieldNo, s, !has_value);
    }
    offset += StoredPartSize(*this, part, index_def, i);
  }
}

void TVazRelation::CompleteIndexInfo(const TVazSortDef& index_def, TVazLongIndexInfo& index_info,
                                     int32_t level_count, bool upper) {
  if (index_def.IsCalculated) return;
  // Parts of key type 25 are record numbers of the linked relation, and the
  // mask lies in no column: both are set in the key itself; the rest goes
  // through the record buffer.
  auto key_only = [](const TVazSortItem& item) { return item.KeyType == kLinkIdKeyType || IsMaskLevel(item); };
  bool has_key_only_parts = false;
  for (int32_t i = 0; i < index_def.LevelCount; ++i)
    has_key_only_parts = has_key_only_parts || key_only(index_def.Items[static_cast<size_t>(i)]);
  std::unique_ptr<TVazLongIndexInfo> given;
  if (has_key_only_parts) given = std::make_unique<TVazLongIndexInfo>(index_info);
  WriteIndexInfo(index_def, index_info, FRecBuffer);
  for (int32_t i = 0; i < index_def.LevelCount; ++i) {
    const TVazSortItem& item = index_def.Items[static_cast<size_t>(i)];
    if (item.KeyType == kLinkIdKeyType && RecordSize() >= 8)
      TvwMemory::WriteInt32(FRecBuffer, item.FieldNo == 1 ? 0 : 4, 0);
  }
  for (int32_t i = level_count; i < index_def.LevelCount; ++i) {
    const TVazSortItem& item = index_def.Items[static_cast<size_t>(i)];
    if (key_only(item)) continue;
    const TVazDataType* type = GetColumnDef(item.FieldNo)->DataType;
    TVazDataValue value{};
    if (upper == item.Descending)
      type->GetMinimum(value);
    else
      type->GetMaximum(value);
    PutValue(FRecBuffer, item.FieldNo, type, value);
    type->DoneValue(value);
  }
  CalcIndexInfo(FRecBuffer, index_def, index_info.DateiVerweis, index_info);
  if (!has_key_only_parts) return;
  int32_t offset = 0;
  for (int32_t i = 0; i < index_def.LevelCount; ++i) {
    const TVazSortItem& item = index_def.Items[static_cast<size_t>(i)];
    uint8_t* part = index_info.Key + offset;
    const bool minimum = upper == item.Descending;
    // The levels before level_count lie where they lay in the given key.
    if (key_only(item) && i < level_count)
      std::memcpy(part, given->Key + offset, static_cast<size_t>(item.Length));
    else if (item.KeyType == kLinkIdKeyType)
      TvwMemory::WriteInt32(part, 0, minimum ? INT32_MIN : INT32_MAX);
    else if (IsMaskLevel(item))
      TvwMemory::WriteInt16(part, 0, static_cast<int16_t>(minimum ? INT16_MIN : INT16_MAX));
    offset += StoredPartSize(*this, part, index_def, i);
  }
}

void TVazRelation::IndString(const void* rec_buffer, const TVazSortDef& index_def, std::u16string& str) {
  str.clear();
  if (index_def.IsCalculated) {
    const TVazCalculation* calculation = index_def.Calculation();
    const TVazDataType* type = calculation != nullptr ? calculation->ResultType() : nullptr;
    if (type == nullptr) return;
    const int16_t t = type->ColumnType();
    if (t != ctString && t != ctFloat && t != ctWideString) return;
    auto info = std::make_unique<TVazLongIndexInfo>();
    if (CalcIndexInfo(rec_buffer, index_def, 0, *info) < 0) return;
    TVazDataValue value{};
    type->SetReference(value, info->Key);
    if (!type->IsNull(value)) type->ConvertToString(value, str);
    return;
  }
  bool first = true;
  for (int32_t i = 0; i < index_def.LevelCount; ++i) {
    const TVazSortItem& item = index_def.Items[static_cast<size_t>(i)];
    // The mask is no value of the record.
    if (IsMaskLevel(item)) continue;
    std::u16string text;
    GetAsStringW(rec_buffer, item.FieldNo, text);
    text = TrimLeftBlanks(std::move(text));
    if (item.KeyType == ctString) {
      const int32_t max_chars = item.Length - 1 - (GetColumnDef(item.FieldNo)->HasNullByte() ? 1 : 0);
      if (static_cast<int32_t>(text.size()) > std::max(max_chars, 0)) text.resize(static_cast<size_t>(std::max(max_chars, 0)));
    }
    if (!first) str += u", ";
    first = false;
    str += text;
  }
}

bool TVazRelation::GetValueFromIndex(const TVazSortDef& index_def, const TVazLongIndexInfo& index_info,
                                     int16_t field_no, const TVazDataType* value_type, TVazDataValue& value) {
  if (field_no < 1 || field_no > ColumnCount()) return false;
  const TVazColumnDef* column = GetColumnDef(field_no);
  if (Level() <= 3 && column->HasNullByte()) return false;
  int32_t pos = 0;
  const int16_t level_no = FindIndexField(field_no, index_def, pos);
  if (level_no < 1) return false;
  // That part holds a record number of the linked relation, not the id.
  if (index_def.Items[static_cast<size_t>(level_no - 1)].KeyType == kLinkIdKeyType) return false;
  // Walk the parts as they are stored: variable parts before the level move it.
  int32_t offset = 0;
  for (int32_t i = 0; i + 1 < level_no; ++i) offset += StoredPartSize(*this, index_info.Key + offset, index_def, i);
  TVazDataValue bound{};
  column->DataType->SetReference(bound, const_cast<uint8_t*>(index_info.Key + offset));
  value_type->Assign(value, bound, column->DataType);
  return true;
}

int16_t TVazRelation::TestFilterRange(const TVazSortDef& index_def, const TVazLongIndexInfo* range_lower,
                                      const TVazLongIndexInfo* range_upper, const TVazLongIndexInfo& test,
                                      TStrCmpOptions options) const {
  bool unique = true;
  if (range_upper != nullptr && IndexLess(range_upper, &test, unique, options, index_def)) return 1;
  if (range_lower != nullptr && IndexLess(&test, range_lower, unique, options, index_def)) return 1;
  return 0;
}

int16_t TVazRelation::CalcRangeInfo(std::u16string_view ind_str, TVazLongIndexInfo& index_info) {
  int64_t n = 0;
  if (!TryStrToInt64W(ind_str, n) || n < INT32_MIN || n > INT32_MAX) return 46;
  index_info.DateiVerweis = static_cast<int32_t>(n);
  return 0;
}

// ---- the same operations for an index of the relation ----------------------

TVazSortDef* TVazRelation::OpenIndexDef(TVazIndexNo index_no) {
  if (!CheckIndexOpen(index_no, true)) return nullptr;
  return GetIndexFile(index_no)->IndexDef();
}

int16_t TVazRelation::StringToIndex(TVazIndexNo index_no, std::u16string_view str, int32_t record_no,
                                    char16_t separator, TVazLongIndexInfo& index_info) {
  const TVazSortDef* def = OpenIndexDef(index_no);
  if (def == nullptr) return -28;
  return StringToIndex(*def, str, record_no, separator, index_info);
}

void TVazRelation::WriteIndexInfo(TVazIndexNo index_no, const TVazLongIndexInfo& index_info, void* buffer) {
  if (const TVazSortDef* def = OpenIndexDef(index_no)) WriteIndexInfo(*def, index_info, buffer);
}

void TVazRelation::CompleteIndexInfo(TVazLongIndexInfo& index_info, TVazIndexNo index_no, int32_t level_count,
                                     bool upper) {
  if (const TVazSortDef* def = OpenIndexDef(index_no)) CompleteIndexInfo(*def, index_info, level_count, upper);
}

void TVazRelation::IndString(const void* rec_buffer, TVazIndexNo index_no, std::u16string& str) {
  str.clear();
  if (const TVazSortDef* def = OpenIndexDef(index_no)) IndString(rec_buffer, *def, str);
}

bool TVazRelation::GetValueFromIndex(TVazIndexNo index_no, const TVazLongIndexInfo& index_info, int16_t field_no,
                                     const TVazDataType* value_type, TVazDataValue& value) {
  const TVazSortDef* def = OpenIndexDef(index_no);
  return def != nullptr && GetValueFromIndex(*def, index_info, field_no, value_type, value);
}

int16_t TVazRelation::TestFilterRange(TVazIndexNo index_no, const TVazLongIndexInfo* range_lower,
                                      const TVazLongIndexInfo* range_upper, const TVazLongIndexInfo& test,
                                      TStrCmpOptions options) {
  const TVazSortDef* def = OpenIndexDef(index_no);
  if (def == nullptr) return 0;
  return TestFilterRange(*def, range_lower, range_upper, test, options);
}

int16_t TVazRelation::CalcRangeInfo(TVazAccessType access_type, TVazIndexNo index_no, std::u16string_view ind_str,
                                    TVazLongIndexInfo& index_info, char16_t separator, bool first) {
  if (access_type != tatIndex) return CalcRangeInfo(ind_str, index_info);
  // A bound that cannot be parsed is reported; leaving it half-made would
  // restrict the range to whatever the entry held before.
  const int16_t r = StringToIndex(index_no, ind_str, first ? kLowerBoundRecordNo : kUpperBoundRecordNo, separator,
                                  index_info);
  return r < 0 ? r : 0;
}

}  // namespace vaz
