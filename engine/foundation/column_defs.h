// Column definitions and the ordered column list that fixes a table's record
// layout.
//
// A column has a name, a shared data type from the type cache (never freed
// here), the bytes it takes in a record (null byte included), option bits
// and its byte offset in the record. One heir per column family adds what
// that family needs. A column owns its calculation; the list owns its
// columns and keeps each column's Position right after the previous one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/calculation.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/object_list.h"

namespace vaz {

class TVazDataType;

// Option bits of TVazColumnDef::Options.
inline constexpr uint32_t kColCalcOnWrite = 0x01;    // the calculation computes the stored value
inline constexpr uint32_t kColCalcOnAppendOnly = 0x04;  // with 0x01: on appends only
inline constexpr uint32_t kColHasNullByte = 0x08;
inline constexpr uint32_t kColNullable = 0x20;
inline constexpr uint32_t kColUniqueIdInfo = 0x40;  // record-id columns only

enum TVazCalculationPurpose : uint8_t { clpInitialization = 0, clpAppending = 1, clpUpdating = 2 };
// A set of TVazCalculationPurpose: bit n for purpose n.
using TVazCalculationPurposes = uint8_t;
constexpr TVazCalculationPurposes PurposeSet(TVazCalculationPurpose p) {
  return static_cast<TVazCalculationPurposes>(1u << p);
}

class TVazColumnDef : public TObject {
 public:
  // Size from the type: 4 for Memo, Blob and WideMemo, else the type's data
  // size.
  TVazColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options);
  // Copies every field and clones the calculation.
  TVazColumnDef(const TVazColumnDef& source);
  TVazColumnDef& operator=(const TVazColumnDef&) = delete;

  // A copy of the object's own class.
  virtual TVazColumnDef* Clone() const;
  // The type's form for that level; a Date or DateTime column above level 5
  // loses the null-byte bit. Size stays.
  virtual void SetTableLevel(int16_t level);

  // The type's nullable or non-nullable form; bits 0x08 and 0x20 follow,
  // and Size is derived again.
  void SetNullable(bool value, int16_t table_level);
  // The null-byte rule of the column types per table level.
  static bool MayBeNullable(int16_t column_type, int16_t table_level);

  bool HasNullByte() const { return (Options & kColHasNullByte) != 0; }
  bool Nullable() const { return (Options & kColNullable) != 0; }
  int16_t ColumnType() const;
  TVazCalculation* Calculation() const { return FCalculation.get(); }
  // Frees the old calculation and takes the new one (nil allowed).
  void SetCalculation(TVazCalculation* calculation) { FCalculation.reset(calculation); }
  std::u16string CalculationSource() const;
  TVazCalculationPurposes CalculationPurposes() const;
  // The string type's collation, locale and options; empty, 0 and [] for
  // other types.
  std::u16string Collation() const;
  uint32_t LocaleId() const;
  TStrCmpOptions StrCmpOptions() const;

  std::u16string Name;
  const TVazDataType* DataType;
  int16_t Size = 0;
  uint32_t Options;
  int32_t Position = 0;
  TVazRltnIdx BaseRltnIdx = 0;
  int16_t BaseFieldNo = 0;

 protected:
  // The size the column's type and options give it.
  virtual int16_t DeriveSize() const;

 private:
  std::unique_ptr<TVazCalculation> FCalculation;
};

// Char, String, Memo, WideString and WideMemo columns.
class TVazTextColumnDef : public TVazColumnDef {
 public:
  // The collation name comes from the string type. Engine error 189 for a
  // String above 32764 or a WideString above 16382 characters.
  TVazTextColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options);
  TVazTextColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options,
                    std::u16string collation_name);
  TVazTextColumnDef(const TVazTextColumnDef& source) = default;
  TVazColumnDef* Clone() const override { return new TVazTextColumnDef(*this); }

  // The string type's maximum length; 0 for Char.
  int32_t MaxLen() const;
  const std::u16string& CollationName() const { return FCollationName; }
  void SetCollationName(std::u16string value) { FCollationName = std::move(value); }

 protected:
  int16_t DeriveSize() const override;

 private:
  std::u16string FCollationName;
};

// Float columns.
class TVazNumberColumnDef : public TVazColumnDef {
 public:
  using TVazColumnDef::TVazColumnDef;
  TVazNumberColumnDef(const TVazNumberColumnDef& source) = default;
  TVazColumnDef* Clone() const override { return new TVazNumberColumnDef(*this); }
  int16_t Precision() const;
  int16_t Scale() const;
};

// Time columns: 2 bytes for minutes (precision 1 or 2), 4 for milliseconds.
class TVazTimeColumnDef : public TVazColumnDef {
 public:
  TVazTimeColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options);
  TVazTimeColumnDef(const TVazTimeColumnDef& source) = default;
  TVazColumnDef* Clone() const override { return new TVazTimeColumnDef(*this); }
  // The time type's precision as the type holds it.
  int16_t Precision() const;

 protected:
  int16_t DeriveSize() const override;
};

// Link and Relation columns referring to another table.
class TVazAdlColumnDef : public TVazColumnDef {
 public:
  using TVazColumnDef::TVazColumnDef;
  TVazAdlColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options,
                   std::u16string linked_table);
  // The link indexes are not copied.
  TVazAdlColumnDef(const TVazAdlColumnDef& source);
  TVazColumnDef* Clone() const override { return new TVazAdlColumnDef(*this); }
  int32_t StartValue() const { return 1; }

  std::u16string LinkedTable;
  TVazRltnIdx LinkedRltnIdx = 0;
  TVazRltnIdx RelatedRltnIdx = 0;
  TVazIndexNo LinkIndexNo = kNoIndexNo;
  int16_t LinkColumnNo = 0;
};

// The record-id (auto-increment) column.
class TVazRecordIdColumnDef : public TVazColumnDef {
 public:
  // No index specification, start value 0.
  using TVazColumnDef::TVazColumnDef;
  // Start value 1.
  TVazRecordIdColumnDef(std::u16string name, const TVazDataType* data_type, uint32_t options,
                        std::u16string index_spec);
  TVazRecordIdColumnDef(const TVazRecordIdColumnDef& source) = default;
  TVazColumnDef* Clone() const override { return new TVazRecordIdColumnDef(*this); }

  void SetIndexSpec(std::u16string index_spec) { IndexSpec = std::move(index_spec); }
  bool UniqueIdInfo() const { return (Options & kColUniqueIdInfo) != 0; }
  void SetUniqueIdInfo(bool value);

  std::u16string IndexSpec;
  int32_t StartValue = 0;
};

// Enumeration columns.
class TVazEnumColumnDef : public TVazColumnDef {
 public:
  using TVazColumnDef::TVazColumnDef;
  // The enumeration type of the names split at "," (nullable with bit
  // 0x20), at that level.
  TVazEnumColumnDef(std::u16string name, std::u16string_view enum_names, uint32_t options, int16_t level);
  TVazEnumColumnDef(const TVazEnumColumnDef& source) = default;
  TVazColumnDef* Clone() const override { return new TVazEnumColumnDef(*this); }

  // The value names in order joined by separator.
  std::u16string CalcEnumValueList(char16_t separator) const;
  // A one-character text of code 1 to 15 gives that code; any other text is
  // looked up by name (EConvertError when the type has no such name).
  int32_t GetEnumValue(std::u16string_view enum_text) const;
};

// The definition of a column of that type, nil for a type without a column
// class (14, 15, negative types but -1, types above 21). The null type
// becomes the nullable Byte type with a null byte; otherwise bit 0x08
// follows the type (always clear for Memo, Blob and WideMemo).
TVazColumnDef* CreateColumnDef(std::u16string name, const TVazDataType* data_type, uint16_t options);
// A text column with that collation name; bit 0x08 set exactly when the
// type has a null byte (never for Memo and WideMemo).
TVazTextColumnDef* CreateStringColumnDef(std::u16string name, const TVazDataType* data_type, uint16_t options,
                                         std::u16string collation_name);

class TVazColumnDefs : public TObject {
 public:
  TVazColumnDefs() = default;
  ~TVazColumnDefs() override { CountLinksIn(nullptr); }
  TVazColumnDefs(const TVazColumnDefs&) = delete;
  TVazColumnDefs& operator=(const TVazColumnDefs&) = delete;

  int32_t Count() const { return FColumns.Count(); }
  // Position + Size of the last column; EListError for an empty list.
  int32_t RecordSize() const;

  // Takes ownership and places the column after the last one; returns its
  // index (-1 for nil, nothing added).
  int32_t Add(TVazColumnDef* column_def);
  // CreateColumnDef; -1 (nothing added) for a type without a column class.
  int32_t Add(std::u16string name, const TVazDataType* data_type, uint16_t options);
  // Room for `count` columns, so that adding up to them takes no new block.
  void Reserve(int32_t count) { FColumns.Reserve(count); }
  // Frees the column; the positions are not recomputed.
  void Delete(int32_t index);
  // Frees the old column and recomputes the positions from index on; nil
  // raises EListError.
  void Replace(int32_t index, TVazColumnDef* column_def);
  void Clear() {
    FColumns.Clear();
    AddLinks(-FLinkColumnCount);
  }
  // How many columns are links or relations: the catalog's link checks at
  // every open and close pass a list without any at once.
  int32_t LinkColumnCount() const { return FLinkColumnCount; }
  // The list counts itself in *counter while it holds a link or relation
  // column, whatever adds or removes its columns, until it is given another
  // counter or none (nullptr) or goes: a catalog knows so whether any of
  // the relations it holds has such a column without asking each one.
  void CountLinksIn(std::atomic<int32_t>* counter);
  // Recomputes every position.
  void ColumnDefChanged() { RecalcPositions(0); }
  // The first column whose name equals name under the engine collation; -1
  // when none.
  int32_t Find(std::u16string_view name) const;
  TVazColumnDef* FindFirst(int16_t column_type) const;
  // EListError outside the list.
  TVazColumnDef* GetColumnDef(int32_t index) const { return FColumns.ItemAs<TVazColumnDef>(index); }
  TVazColumnDef* operator[](int32_t index) const { return GetColumnDef(index); }

 private:
  void RecalcPositions(int32_t from);
  // Changes the count of link and relation columns by delta, and the
  // counter's when the list comes to hold some or none.
  void AddLinks(int32_t delta);

  TvwObjectList FColumns{true};
  int32_t FLinkColumnCount = 0;
  std::atomic<int32_t>* FLinkListCounter = nullptr;
};

}  // namespace vaz
