// Enumeration and GUID data types.
//
// An enumeration value is one byte holding the number of one of the type's
// named items; 0 means null, for nullable and non-nullable types alike. Item
// names are compared with the engine collation (case, accents and ligatures
// ignored); the first matching item wins. A GUID value is its sixteen bytes
// in memory order with an optional null byte (first at level 6, last below).
#pragma once

#include <string>
#include <vector>

#include "engine/foundation/data_type.h"

namespace vaz {

struct TVazEnumItem {
  std::u16string Name;
  int32_t Value = 0;
};

class TVazEnumType : public TVazDataType {
 public:
  uint8_t KindBits() const override { return kTypeKindEnum; }
  TVazEnumType(std::u16string name, bool nullable, bool flags, const std::vector<TVazEnumItem>& items,
               int16_t level);
  using TVazDataType::GetWideString;
  using TVazDataType::SetReference;

  const std::u16string& Name() const { return FName; }
  bool Flags() const { return FFlags; }
  int32_t ItemCount() const { return static_cast<int32_t>(FEnumItems.size()); }

  // The item at the 0-based position idx.
  std::u16string GetEnumName(int32_t idx) const;
  // That item's value as a signed 8-bit number.
  int32_t GetEnumValue(int32_t index) const;
  // The name of the first item with the value; empty when none has it.
  std::u16string FindEnumName(int32_t value) const;
  // The value of the first item with the name; EConvertError when none has it.
  int32_t FindEnumValue(std::u16string_view name) const;
  bool TryFindEnumValue(std::u16string_view name, int32_t& value) const;
  bool HasEnumName(std::u16string_view name) const;
  // The same count, and at each position the same value and an equal name.
  bool HasItems(const std::vector<TVazEnumItem>& items) const;

  // "Enum1", "Enum2" ... separated by `separator`, each in `quote` unless it
  // is #0.
  static std::u16string CalcDefaultEnumNames(int32_t enum_count, char16_t separator, char16_t quote);
  static void CalcEnumNames(std::u16string_view enum_names, char16_t separator, char16_t quote,
                            std::vector<std::u16string>& names);

  int16_t GetDataSize() const override;
  bool GetHasNullByte() const override;
  std::u16string GetSqlName() const override;
  std::u16string GetRazName() const override;
  const TVazDataType* GetNullableType(bool nullable) const override;
  const TVazDataType* GetLevelType(int16_t level) const override;
  void GetDefault(TVazDataValue& value) const override;
  void GetMaximum(TVazDataValue& value) const override;
  void GetMinimum(TVazDataValue& value) const override;
  int32_t GetSize(const TVazDataValue& value) const override;
  void CopyTo(const TVazDataValue& value, TVazDataValue& other_value) const override;
  void SetReference(TVazDataValue& value, void* ref) const override;
  void SetReference(TVazDataValue& value, const TVazDataValue& other_value,
                    const TVazDataType* other_type) const override;
  void Assign(TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type) const override;
  bool IsNull(const TVazDataValue& value) const override;
  void SetNull(TVazDataValue& value) const override;
  // EIntOverflow "Enum overflow" unless an item has the value.
  void SetInteger(TVazDataValue& value, int64_t v) const override;
  int64_t GetInteger(const TVazDataValue& value) const override;
  void GetWideString(const TVazDataValue& value, std::u16string& text) const override;
  bool CanCompareTo(const TVazDataType* other_type) const override;
  int CompareTo(const TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type,
                TStrCmpOptions options) const override;
  bool CanConvertTo(const TVazDataType* other_type, bool explicitly) const override;
  bool CanConvertFrom(const TVazDataType* other_type, bool explicitly) const override;
  void ConvertTo(const TVazDataValue& value, TVazDataValue& other_value, const TVazDataType* other_type) const override;
  void ConvertFrom(TVazDataValue& value, const TVazDataValue& other_value,
                   const TVazDataType* other_type) const override;
  void ConvertToString(const TVazDataValue& value, std::u16string& text) const override;
  // EConvertError for a name that no item has.
  void ConvertFromString(TVazDataValue& value, std::u16string_view text) const override;
  const TVazDataType* GetSuperType(const TVazDataType* other_type) const override;

 private:
  bool HasValue(int64_t v) const;
  [[noreturn]] void RaiseInvalidValue(std::u16string_view text) const;

  std::u16string FName;
  bool FFlags;
  std::vector<TVazEnumItem> FEnumItems;
};

class TVazGuidType : public TVazDataType {
 public:
  uint8_t KindBits() const override { return kTypeKindGuid; }
  TVazGuidType(bool nullable, int16_t level);
  using TVazDataType::GetGuid;
  using TVazDataType::SetReference;

  int16_t GetDataSize() const override;
  bool GetHasNullByte() const override;
  std::u16string GetSqlName() const override;
  std::u16string GetRazName() const override;
  void GetDefault(TVazDataValue& value) const override;
  void GetMaximum(TVazDataValue& value) const override;
  void GetMinimum(TVazDataValue& value) const override;
  int32_t GetSize(const TVazDataValue& value) const override;
  void CopyTo(const TVazDataValue& value, TVazDataValue& other_value) const override;
  void SetReference(TVazDataValue& value, void* ref) const override;
  void SetReference(TVazDataValue& value, const TVazDataValue& other_value,
                    const TVazDataType* other_type) const override;
  void Assign(TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type) const override;
  bool IsNull(const TVazDataValue& value) const override;
  void SetNull(TVazDataValue& value) const override;
  void SetGuid(TVazDataValue& value, const TGUID& v) const override;
  void GetGuid(const TVazDataValue& value, TGUID& v) const override;
  int CompareTo(const TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type,
                TStrCmpOptions options) const override;
  bool CanConvertFrom(const TVazDataType* other_type, bool explicitly) const override;
  void ConvertFrom(TVazDataValue& value, const TVazDataValue& other_value,
                   const TVazDataType* other_type) const override;
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits.
  void ConvertToString(const TVazDataValue& value, std::u16string& text) const override;
  // Engine error 44 for a text that is no GUID.
  void ConvertFromString(TVazDataValue& value, std::u16string_view text) const override;
  const TVazDataType* GetSuperType(const TVazDataType* other_type) const override;

 private:
  int32_t GuidPos() const { return Nullable() && Level() >= 6 ? 1 : 0; }
  int32_t NullBytePos() const { return Level() >= 6 ? 0 : 16; }
};

// The GUID text "{8-4-4-4-12}" with upper-case hexadecimal digits.
std::u16string GuidToString(const TGUID& g);
// Parses that form (digits of either case); false for anything else.
bool TryStringToGuid(std::u16string_view text, TGUID& g);

}  // namespace vaz
