// Integer and floating-point data types: Int16, Byte, Boolean, RecordId,
// Link, LongInt and Int64 (TVazIntegerType) and Float (TVazFloatType), with
// range checks, conversions, texts, comparison and the arithmetic of the
// expression languages, including the rule that picks the result type of a
// binary operator. Instances come from the type cache (data_type.h).
//
// Values hold the field bytes of their column type and level: at level 6 a
// nullable type's null byte comes first, below level 6 last. Integer
// arithmetic wraps in 64 bits as two's complement.
#pragma once

#include <cstring>

#include "engine/foundation/data_type.h"

namespace vaz {

class TVazNumericType : public TVazDataType {
 public:
  uint8_t KindBits() const override { return kTypeKindNumeric; }
  using TVazDataType::TVazDataType;
  using TVazDataType::GetSuperType;

  bool GetHasNullByte() const override;
  // The other numeric type when this one converts to it implicitly, this
  // type when the other converts to it; else none.
  const TVazDataType* GetSuperType(const TVazDataType* other_type) const override;

 protected:
  // Where the number starts in a value's bytes.
  int32_t NumberPos() const { return HasNullByte() && Level() >= 6 ? 1 : 0; }
  int32_t NullBytePos() const { return Level() >= 6 ? 0 : DataSize() - 1; }
};

class TVazIntegerType : public TVazNumericType {
 public:
  uint8_t KindBits() const override { return kTypeKindNumeric | kTypeKindInteger; }
  TVazIntegerType(int16_t column_type, bool nullable, int16_t level);
  using TVazDataType::CalculateWith;
  using TVazDataType::SetReference;

  // This type's range strictly contains the other's.
  bool IsBigger(const TVazDataType* integer_type) const;
  int64_t Minimum() const { return FMinimum; }
  int64_t Maximum() const { return FMaximum; }
  // How a stored value of this type keeps its number, for readers that
  // compare stored values in place: the number's offset and width in the
  // value's bytes (Byte and Boolean unsigned, the others signed), and what
  // marks the value null: the byte at NullPos being 0 (-1: no such byte),
  // or with ZeroIsNull the number 0. Never null when the type is not
  // nullable.
  struct TStoredNumber {
    int32_t NullPos;
    int32_t NumberPos;
    int32_t Width;
    bool ZeroIsNull;
  };
  TStoredNumber StoredNumber() const { return FStored; }
  // The number stored at `bytes` (a value's place in a record) as `stored`
  // lays it out; false for a null. Inline: a row read as text reads a number
  // for every integer field, and a compiled filter one for every test.
  static bool ReadStoredNumber(const TStoredNumber& stored, const uint8_t* bytes, int64_t& number) {
    const uint8_t* at = bytes + stored.NumberPos;
    switch (stored.Width) {
      case 1:
        number = *at;
        break;
      case 2: {
        int16_t n = 0;
        std::memcpy(&n, at, sizeof n);
        number = n;
        break;
      }
      case 4: {
        int32_t n = 0;
        std::memcpy(&n, at, sizeof n);
        number = n;
        break;
      }
      default:
        std::memcpy(&number, at, sizeof number);
        break;
    }
    if (stored.ZeroIsNull) return number != 0;
    return stored.NullPos < 0 || bytes[stored.NullPos] != 0;
  }
  // The number of a value of this type stored at `bytes`; false for a
  // null, as IsNull judges a reference to them.
  bool ReadStored(const uint8_t* bytes, int64_t& number) const { return ReadStoredNumber(FStored, bytes, number); }
  // The decimal digits of a number, written into text in place.
  static void DecimalText(int64_t number, std::u16string& text);

  int16_t GetDataSize() const override { return FDataSize; }
  bool GetHasNullByte() const override { return FHasNullByte; }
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
  // Engine error 81 outside the type's range.
  void SetInteger(TVazDataValue& value, int64_t v) const override;
  int64_t GetInteger(const TVazDataValue& value) const override;
  double GetDouble(const TVazDataValue& value) const override;
  bool CanCompareTo(const TVazDataType* other_type) const override;
  int CompareTo(const TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type,
                TStrCmpOptions options) const override;
  bool CanConvertTo(const TVazDataType* other_type, bool explicitly) const override;
  bool CanConvertFrom(const TVazDataType* other_type, bool explicitly) const override;
  void ConvertTo(const TVazDataValue& value, TVazDataValue& other_value, const TVazDataType* other_type) const override;
  void ConvertFrom(TVazDataValue& value, const TVazDataValue& other_value,
                   const TVazDataType* other_type) const override;
  void ConvertToString(const TVazDataValue& value, std::u16string& text) const override;
  // A number straight from its bytes (a Boolean as ConvertToString says).
  bool StoredToText(const uint8_t* stored, std::u16string& text) const override;
  void ConvertFromString(TVazDataValue& value, std::u16string_view text) const override;
  const TVazDataType* GetResultDataType(TVazDataUnaryOperator op) const override;
  const TVazDataType* GetResultDataTypeWith(TVazDataBinaryOperator op, const TVazDataType* data_type1,
                                            const TVazDataType* data_type2) const override;
  void CalculateWith(TVazDataBinaryOperator op, const TVazDataValue& data_value1, const TVazDataValue& data_value2,
                     TVazDataValue& result_value, const TVazDataType* data_type1, const TVazDataType* data_type2,
                     const TVazDataType* result_type) const override;
  void CalculateWith(TVazDataUnaryOperator op, TVazDataValue& this_value, const TVazDataValue& argument,
                     const TVazDataType* argument_type) const override;

 private:
  // RecordId and Link mark null by the number 0.
  bool ZeroIsNull() const { return ColumnType() == ctRecordId || ColumnType() == ctLink; }
  // The layout StoredNumber tells, from the type's column type and level.
  TStoredNumber MakeStoredNumber() const;
  // A type never changes once made, and values are read and written far
  // more often than types are made: its layout and range are worked out
  // once.
  bool FHasNullByte;
  int16_t FDataSize;
  int64_t FMinimum;
  int64_t FMaximum;
  // Where a stored value keeps its number and its null mark.
  TStoredNumber FStored;
};

class TVazFloatType : public TVazNumericType {
 public:
  uint8_t KindBits() const override { return kTypeKindNumeric | kTypeKindFloat; }
  TVazFloatType(int16_t column_type, bool nullable, int16_t scale, int16_t level);
  using TVazDataType::CalculateWith;
  using TVazDataType::SetReference;

  int16_t Precision() const { return FPrecision; }
  int16_t Scale() const { return FScale; }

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
  void SetInteger(TVazDataValue& value, int64_t v) const override;
  void SetDouble(TVazDataValue& value, double v) const override;
  double GetDouble(const TVazDataValue& value) const override;
  bool CanCompareTo(const TVazDataType* other_type) const override;
  // Equal within 15 significant digits.
  int CompareTo(const TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type,
                TStrCmpOptions options) const override;
  bool CanConvertTo(const TVazDataType* other_type, bool explicitly) const override;
  bool CanConvertFrom(const TVazDataType* other_type, bool explicitly) const override;
  void ConvertTo(const TVazDataValue& value, TVazDataValue& other_value, const TVazDataType* other_type) const override;
  void ConvertFrom(TVazDataValue& value, const TVazDataValue& other_value,
                   const TVazDataType* other_type) const override;
  void ConvertToString(const TVazDataValue& value, std::u16string& text) const override;
  void ConvertFromString(TVazDataValue& value, std::u16string_view text) const override;
  const TVazDataType* GetResultDataTypeWith(TVazDataBinaryOperator op, const TVazDataType* data_type1,
                                            const TVazDataType* data_type2) const override;
  // Division by zero raises engine error 178.
  void CalculateWith(TVazDataBinaryOperator op, const TVazDataValue& data_value1, const TVazDataValue& data_value2,
                     TVazDataValue& result_value, const TVazDataType* data_type1, const TVazDataType* data_type2,
                     const TVazDataType* result_type) const override;
  void CalculateWith(TVazDataUnaryOperator op, TVazDataValue& this_value, const TVazDataValue& argument,
                     const TVazDataType* argument_type) const override;

 private:
  int16_t FPrecision;
  int16_t FScale;
};

}  // namespace vaz
