// Index definitions: up to 256 levels (column, key bytes, key type,
// direction) or one expression, with the fixed 50-byte descriptor in which
// older index files and table headers keep them, and the text form the
// relations parse again.
//
// The 50-byte descriptor (little-endian):
//   field-list index: 10 entries of 5 bytes: Int16 FieldNo (bit 15 =
//     descending), Int16 Length, UInt8 KeyType. Fewer than 10 levels end
//     with Int16 0, Int16 0, UInt8 0xFF when unique (else 0), then zeros.
//   expression index: Int16 -1, Int16 key length, UInt8 result key type,
//     then the source as a length byte and up to 44 ANSI characters.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/calculation.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"

namespace vaz {

inline constexpr int32_t kMaxSortLevels = 256;
inline constexpr int32_t kVectorLevels = 10;
inline constexpr int32_t kSortVectorSize = 50;
// The key type of a level on a link column keyed by the linked record's id.
inline constexpr uint8_t kLinkIdKeyType = 25;

// Field number of the mask level of a relation table's fast index: an Int16
// that no column holds; the full-text scanner writes it into the entries.
inline constexpr int16_t kMaskLevelFieldNo = -1;

struct TVazSortItem {
  uint8_t KeyType = 0;   // the level's column type
  int16_t FieldNo = 0;   // 1-based column; 0 for an expression
  int16_t Length = 0;    // key bytes
  bool Descending = false;
};

// A level's stored column number: bits 0 to 14 the column, bit 15 the
// descending flag. The mask level is stored as -1 (all bits set) and reads
// back as itself, ascending.
inline uint16_t EncodeStoredField(const TVazSortItem& item) {
  if (item.FieldNo == kMaskLevelFieldNo) return static_cast<uint16_t>(kMaskLevelFieldNo);
  return static_cast<uint16_t>((item.FieldNo & 0x7FFF) | (item.Descending ? 0x8000 : 0));
}
inline void DecodeStoredField(uint16_t stored, TVazSortItem& item) {
  const bool mask_level = stored == static_cast<uint16_t>(kMaskLevelFieldNo);
  item.FieldNo = mask_level ? kMaskLevelFieldNo : static_cast<int16_t>(stored & 0x7FFF);
  item.Descending = !mask_level && (stored & 0x8000) != 0;
}

using TVazSortVector = std::array<uint8_t, kSortVectorSize>;

// Makes the calculation of an expression index from its source and the
// table level (the storage passes TVazServices::CreateCalculation).
using TVazCreateIndexCalculationProc = std::function<TVazCalculation*(const std::u16string& source, int16_t level)>;

class TVazSortDef : public TVazNamedDef {
 public:
  // No levels, no calculation, size 4.
  explicit TVazSortDef(std::u16string name);
  // Keeps the specification text; the relation parses it into levels later.
  TVazSortDef(std::u16string name, std::u16string source, bool unique, bool calculated);
  // An expression index owning the calculation.
  TVazSortDef(std::u16string name, TVazCalculation* calculation, bool unique);
  // Copies name, flags, the levels in use and the size, clones the
  // calculation; the specification text is not copied.
  TVazSortDef(const TVazSortDef& source);
  TVazSortDef& operator=(const TVazSortDef&) = delete;

  TVazNamedDef* Clone() const override { return new TVazSortDef(*this); }

  // Not an expression, no levels; the calculation is freed.
  void Clear();

  void GetVectorData(TVazSortVector& vector_data) const;
  // Reads a descriptor; an expression's calculation comes from
  // create_index_calculation (its compiler errors pass on, the levels set so
  // far stay).
  void SetVectorData(const TVazSortVector& vector_data, const TVazCreateIndexCalculationProc& create_index_calculation,
                     int16_t level);

  // The text form: "-Price, Name" (readable), "-${Price}, ${Name}", "-$2, $1"
  // (field numbers); an expression in parentheses. with_size 2 always, 1
  // where the level's length differs from the column's, adds ":<chars>".
  std::u16string CalcSpecification(const TVazColumnDefs& column_defs, bool readable, bool field_numbers,
                                   int16_t with_size, bool reverse) const;
  // Whether this existing order serves the asked-for one (reverse: it does
  // when read backwards).
  bool Covers(const TVazSortDef& index_def, bool allow_reverse, bool& reverse) const;
  // SortDefsEqual; reverse is always false.
  bool Equals(const TVazSortDef& index_def, bool allow_reverse, bool& reverse) const;

  int32_t Size() const { return FSize; }
  void SetSize(int32_t value) { FSize = value; }
  TVazCalculation* Calculation() const { return FCalculation.get(); }
  void SetCalculation(TVazCalculation* calculation) { FCalculation.reset(calculation); }
  // The calculation's source when there is one, else the specification.
  std::u16string Source() const;
  const std::u16string& SpecificationText() const { return FSource; }

  bool IsUnique = false;
  bool IsVarSize = false;
  bool IsCalculated = false;
  int16_t LevelCount = 0;
  std::array<TVazSortItem, kMaxSortLevels> Items{};

 private:
  std::u16string FSource;
  std::unique_ptr<TVazCalculation> FCalculation;
  int32_t FSize = 4;
};

bool SortDefsEqual(const TVazSortDef& a, const TVazSortDef& b);
// Not an expression and one of its levels in use is on field_no.
bool SortDefUsesColumn(const TVazSortDef& sort_def, int16_t field_no);
// Expression: level 1's length from table level 6, 256 below; else the
// sum of the levels' lengths.
int32_t SortDefKeyLength(const TVazSortDef& sort_def, int16_t table_level);
int32_t SortDefKeySize(const TVazSortDef& sort_def, int16_t table_level);
// The bytes the key part of level level_no (1-based) at `data` takes when
// keys are stored by their actual length.
// Raises Exception "Index key part out of range": a stored length that makes
// the part longer than its column is a damaged key, and reading on would run
// past the entry.
[[noreturn]] void RaiseKeyPartOutOfRange();
// Comparisons of keys ask for the sizes of their parts all the time.
inline int32_t KeyPartSize(const uint8_t* data, const TVazSortDef& sort_def, int32_t level_no, int32_t column_size,
                           int16_t table_level, bool has_null_byte) {
  const TVazSortItem& item = sort_def.Items[static_cast<size_t>(std::clamp(level_no - 1, 0, kMaxSortLevels - 1))];
  if (!sort_def.IsVarSize || (item.KeyType != ctString && item.KeyType != ctWideString)) return item.Length;
  const uint8_t* p = data;
  if (table_level >= 6 && has_null_byte) {
    if (data[0] == 0) return 1;
    ++p;
  }
  int32_t size = 0;
  if (item.KeyType == ctWideString || !(column_size < 257 || (column_size == 257 && has_null_byte))) {
    uint16_t length = 0;
    std::memcpy(&length, p, 2);
    size = item.KeyType == ctWideString ? 2 * (length + 1) : length + 2;
  } else {
    size = p[0] + 1;
  }
  if (size + (has_null_byte ? 1 : 0) > std::max<int32_t>(column_size, item.Length)) RaiseKeyPartOutOfRange();
  return size + (has_null_byte ? 1 : 0);
}
// Zeroes key_size - 4 bytes from byte 4 (the record number stays).
void ClearKey(void* key, int32_t key_size);
void CopyKey(void* dest, const void* source, int32_t size);

}  // namespace vaz
