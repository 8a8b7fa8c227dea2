/*
 * Holds an index order as column levels or as one expression, writes it to the 50-byte descriptor
 * and reads it back, and prints it as specification text. IsCalculated picks the form: an
 * expression works through the owned calculation, a column list walks Items up to LevelCount. A
 * definition made from text alone has no levels until something fills them. Covers and
 * SortDefsEqual compare two orders, and the key functions at the end deal with entries whose first
 * 4 bytes are the record number.
 */
#include "engine/foundation/sort_def.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/text_conversion.h"

namespace vaz {
namespace {

// The descriptor's 50 bytes less the 6 that stand before the text.
constexpr int32_t kVectorSourceMax = 44;

std::u16string DecimalText(int64_t n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

TVazSortDef::TVazSortDef(std::u16string name) : TVazNamedDef(std::move(name)) {}

TVazSortDef::TVazSortDef(std::u16string name, std::u16string source, bool unique, bool calculated)
    : TVazNamedDef(std::move(name)), IsUnique(unique), IsCalculated(calculated), FSource(std::move(source)) {}

TVazSortDef::TVazSortDef(std::u16string name, TVazCalculation* calculation, bool unique)
    : TVazNamedDef(std::move(name)), IsUnique(unique), IsCalculated(true), FCalculation(calculation) {}

TVazSortDef::TVazSortDef(const TVazSortDef& source)
    : TVazNamedDef(source.FName),
      IsUnique(source.IsUnique),
      IsVarSize(source.IsVarSize),
      IsCalculated(source.IsCalculated),
      LevelCount(source.LevelCount),
      FSize(source.FSize) {
  // The clamp keeps the copy inside Items for a negative or too large count, though LevelCount
  // itself is taken over unchanged.
  std::copy_n(source.Items.begin(), std::clamp<int32_t>(source.LevelCount, 0, kMaxSortLevels), Items.begin());
  if (source.IsCalculated && source.FCalculation) FCalculation.reset(source.FCalculation->Clone());
}

// Items, IsUnique, the size and the specification text stay as they were, so Source falls back to
// that text afterwards.
void TVazSortDef::Clear() {
  IsCalculated = false;
  LevelCount = 0;
  FCalculation.reset();
}

std::u16string TVazSortDef::Source() const { return FCalculation ? FCalculation->Source() : FSource; }

void TVazSortDef::GetVectorData(TVazSortVector& vector_data) const {
  vector_data.fill(0);
  uint8_t* v = vector_data.data();
  if (IsCalculated) {
    TvwMemory::WriteInt16(v, 0, -1);
    TvwMemory::WriteInt16(v, 2, Items[0].Length);
    TvwMemory::WriteUInt8(v, 4, Items[0].KeyType);
    std::string text = WideToAnsi(Source());
    if (text.size() > kVectorSourceMax) text.resize(kVectorSourceMax);
    TvwMemory::WriteUInt8(v, 5, static_cast<uint8_t>(text.size()));
    std::memcpy(v + 6, text.data(), text.size());
    return;
  }
  int32_t levels = std::clamp<int32_t>(LevelCount, 0, kVectorLevels);
  for (int32_t i = 0; i < levels; ++i) {
    const TVazSortItem& item = Items[static_cast<size_t>(i)];
    TvwMemory::WriteInt16(v, 5 * i, static_cast<int16_t>(EncodeStoredField(item)));
    TvwMemory::WriteInt16(v, 5 * i + 2, item.Length);
    TvwMemory::WriteUInt8(v, 5 * i + 4, item.KeyType);
  }
  // Ten levels fill all 50 bytes, so uniqueness is stored only for fewer. With 2 levels the flag
  // is byte 14, and the zero fill has already made bytes 10 to 13 the empty level that stops the
  // reader.
  if (levels < kVectorLevels) TvwMemory::WriteUInt8(v, 5 * levels + 4, IsUnique ? 0xFF : 0);
}

void TVazSortDef::SetVectorData(const TVazSortVector& vector_data,
                                const TVazCreateIndexCalculationProc& create_index_calculation, int16_t level) {
  const uint8_t* v = vector_data.data();
  if (TvwMemory::ReadInt16(v, 0) == -1) {
    IsCalculated = true;
    LevelCount = 1;
    Items[0] = TVazSortItem{TvwMemory::ReadUInt8(v, 4), 0, TvwMemory::ReadInt16(v, 2), false};
    int32_t len = std::min<int32_t>(TvwMemory::ReadUInt8(v, 5), kVectorSourceMax);
    std::u16string source = AnsiToWide(std::string_view(reinterpret_cast<const char*>(v + 6), static_cast<size_t>(len)));
    // The definition takes ownership of the calculation. The descriptor has no unique flag for an
    // expression, so IsUnique keeps its value.
    SetCalculation(create_index_calculation(source, level));
    return;
  }
  IsCalculated = false;
  int32_t n = 0;
  while (n < kVectorLevels) {
    auto raw = static_cast<uint16_t>(TvwMemory::ReadInt16(v, 5 * n));
    // A column number of 0 ends the list, whatever the descending bit says.
    if ((raw & 0x7FFF) == 0) break;
    TVazSortItem& item = Items[static_cast<size_t>(n)];
    item = TVazSortItem{TvwMemory::ReadUInt8(v, 5 * n + 4), 0, TvwMemory::ReadInt16(v, 5 * n + 2), false};
    DecodeStoredField(raw, item);
    ++n;
  }
  LevelCount = static_cast<int16_t>(n);
  // After ten levels there is no flag to read, and IsUnique keeps the value it had.
  if (n < kVectorLevels) IsUnique = TvwMemory::ReadUInt8(v, 5 * n + 4) == 0xFF;
}

std::u16string TVazSortDef::CalcSpecification(const TVazColumnDefs& column_defs, bool readable, bool field_numbers,
                                              int16_t with_size, bool reverse) const {
  if (IsCalculated) {
    std::u16string text = u"(";
    if (FCalculation && FCalculation->Kind() == tesRuzurAZ && column_defs.Count() > 0 &&
        column_defs[0]->DataType != nullptr && column_defs[0]->DataType->Level() > 4)
      text += u'@';
    return text + Source() + u")";
  }
  std::u16string text;
  for (int32_t i = 0; i < LevelCount && i < kMaxSortLevels; ++i) {
    const TVazSortItem& item = Items[static_cast<size_t>(i)];
    if (i > 0) text += u", ";
    if (item.Descending != reverse) text += u'-';
    // Field numbers count from 1. One outside the column list, such as the mask level's -1, has no
    // column and prints as a question mark unless numbers are asked for.
    const TVazColumnDef* column =
        item.FieldNo >= 1 && item.FieldNo <= column_defs.Count() ? column_defs[item.FieldNo - 1] : nullptr;
    if (field_numbers) {
      if (!readable) text += u'$';
      text += DecimalText(item.FieldNo);
    } else if (column == nullptr) {
      text += u'?';
    } else if (readable) {
      text += column->Name;
    } else {
      text += u"${" + column->Name + u"}";
    }
    if (with_size == 2 || (with_size == 1 && (column == nullptr || column->Size != item.Length))) {
      // Text sizes are given in characters, without the room for the length prefix: 21 bytes of
      // ANSI text give 20, and 42 bytes of wide text give 42 / 2 - 1 = 20.
      int32_t chars = item.KeyType == ctString       ? item.Length - 1
                      : item.KeyType == ctWideString ? item.Length / 2 - 1
                                                     : item.Length;
      // Every digit: a key of 1000 characters or more must read back as
      // itself.
      text += u':' + DecimalText(chars);
    }
  }
  return text;
}

// The asked-for levels must be the leading levels of this order, which may have more. Key lengths
// and types are not compared. Use reverse only when the result is true, as a mismatch at a later
// level can leave it set.
bool TVazSortDef::Covers(const TVazSortDef& index_def, bool allow_reverse, bool& reverse) const {
  reverse = false;
  if (IsCalculated) {
    return index_def.IsCalculated && index_def.FCalculation && FCalculation &&
           index_def.FCalculation->IsSame(FCalculation.get());
  }
  if (index_def.LevelCount < 1 || index_def.Items[0].FieldNo != Items[0].FieldNo) return false;
  if (!allow_reverse && index_def.Items[0].Descending != Items[0].Descending) return false;
  reverse = index_def.Items[0].Descending != Items[0].Descending;
  for (int32_t j = 1; j < index_def.LevelCount && j < kMaxSortLevels; ++j) {
    // A level beyond our own count never matches (nothing is kept there).
    if (j >= LevelCount) return false;
    const TVazSortItem& own = Items[static_cast<size_t>(j)];
    const TVazSortItem& asked = index_def.Items[static_cast<size_t>(j)];
    // The first level has fixed the reading direction and later ones must agree with it. With own
    // levels -1, 2 an asked 1, -2 matches in reverse, while 1, 2 fails at the second level.
    if (own.FieldNo != asked.FieldNo || (own.Descending != reverse) != asked.Descending) return false;
  }
  return true;
}

bool TVazSortDef::Equals(const TVazSortDef& index_def, bool /*allow_reverse*/, bool& reverse) const {
  reverse = false;
  return SortDefsEqual(*this, index_def);
}

// Stricter than Covers: flags, level count, directions, key types and lengths must all match.
// Names and sizes are not compared, and expressions go by their source text once flags and count
// agree.
bool SortDefsEqual(const TVazSortDef& a, const TVazSortDef& b) {
  if (a.IsVarSize != b.IsVarSize || a.IsCalculated != b.IsCalculated || a.IsUnique != b.IsUnique ||
      a.LevelCount != b.LevelCount)
    return false;
  if (a.IsCalculated) return a.Source() == b.Source();
  for (int32_t i = 0; i < a.LevelCount && i < kMaxSortLevels; ++i) {
    const TVazSortItem& x = a.Items[static_cast<size_t>(i)];
    const TVazSortItem& y = b.Items[static_cast<size_t>(i)];
    if (x.KeyType != y.KeyType || x.FieldNo != y.FieldNo || x.Length != y.Length || x.Descending != y.Descending)
      return false;
  }
  return true;
}

bool SortDefUsesColumn(const TVazSortDef& sort_def, int16_t field_no) {
  if (sort_def.IsCalculated) return false;
  for (int32_t i = 0; i < sort_def.LevelCount && i < kMaxSortLevels; ++i)
    if (sort_def.Items[static_cast<size_t>(i)].FieldNo == field_no) return true;
  return false;
}

int32_t SortDefKeyLength(const TVazSortDef& sort_def, int16_t table_level) {
  if (sort_def.IsCalculated) return table_level >= 6 ? sort_def.Items[0].Length : 256;
  int32_t sum = 0;
  for (int32_t i = 0; i < sort_def.LevelCount && i < kMaxSortLevels; ++i)
    sum += sort_def.Items[static_cast<size_t>(i)].Length;
  return sum;
}

// Adds the record number in front of the key: levels of 21 and 8 bytes give 29 + 4 = 33.
int32_t SortDefKeySize(const TVazSortDef& sort_def, int16_t table_level) {
  return SortDefKeyLength(sort_def, table_level) + 4;
}

void RaiseKeyPartOutOfRange() { throw Exception(std::string("Index key part out of range")); }

// The test also keeps a size below 4 from turning into a huge unsigned count.
void ClearKey(void* key, int32_t key_size) {
  if (key_size > 4) std::memset(static_cast<uint8_t*>(key) + 4, 0, static_cast<size_t>(key_size - 4));
}

// The two buffers may overlap, and a size of 0 or less copies nothing.
void CopyKey(void* dest, const void* source, int32_t size) {
  if (size > 0) std::memmove(dest, source, static_cast<size_t>(size));
}

}  // namespace vaz
