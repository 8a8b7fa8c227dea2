// The date and time data type for Date (6), Time (13) and DateTime (17)
// columns: values in the field layout of the codec, conversions between the
// three kinds, numbers and texts, comparison, and the date arithmetic of the
// expression languages (days added to a date, minutes to a time, the
// difference of two dates or times).
//
// Inside the type a time is an Int64 count of 100 ns ticks and a time stamp
// a TVazTimeStamp. A Date value is its packed date (0 = null); a DateTime
// value a packed date and milliseconds (both 0 = null); a Time value Int16
// minutes (precision 1 or 2) or Int32 milliseconds, with a null byte when
// the type has one.
#pragma once

#include "engine/foundation/data_type.h"

namespace vaz {

class TVazDateTimeType : public TVazDataType {
 public:
  uint8_t KindBits() const override { return kTypeKindDateTime; }
  // precision: 1 hours, 2 minutes, 3 seconds, 4 milliseconds.
  TVazDateTimeType(int16_t column_type, int16_t precision, bool nullable, bool has_null_byte, int16_t level);
  using TVazDataType::CalculateWith;
  using TVazDataType::SetReference;

  int16_t Precision() const { return FPrecision; }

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
  void SetTime(TVazDataValue& value, int64_t ticks) const override;
  int64_t GetTime(const TVazDataValue& value) const override;
  void SetDate(TVazDataValue& value, int32_t date) const override;
  int32_t GetDate(const TVazDataValue& value) const override;
  void SetTimeStamp(TVazDataValue& value, const TVazTimeStamp& v) const override;
  TVazTimeStamp GetTimeStamp(const TVazDataValue& value) const override;
  bool CanCompareTo(const TVazDataType* other_type) const override;
  int CompareTo(const TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type,
                TStrCmpOptions options) const override;
  bool CanConvertTo(const TVazDataType* other_type, bool explicitly) const override;
  bool CanConvertFrom(const TVazDataType* other_type, bool explicitly) const override;
  void ConvertTo(const TVazDataValue& value, TVazDataValue& other_value, const TVazDataType* other_type) const override;
  void ConvertFrom(TVazDataValue& value, const TVazDataValue& other_value,
                   const TVazDataType* other_type) const override;
  void ConvertToString(const TVazDataValue& value, std::u16string& text) const override;
  void ConvertFromString(TVazDataValue& value, std::u16string_view text) const override;
  const TVazDataType* GetSuperType(const TVazDataType* other_type) const override;
  // Answers only as the left operand.
  const TVazDataType* GetResultDataTypeWith(TVazDataBinaryOperator op, const TVazDataType* data_type1,
                                            const TVazDataType* data_type2) const override;
  void CalculateWith(TVazDataBinaryOperator op, const TVazDataValue& data_value1, const TVazDataValue& data_value2,
                     TVazDataValue& result_value, const TVazDataType* data_type1, const TVazDataType* data_type2,
                     const TVazDataType* result_type) const override;

 private:
  int16_t FPrecision;
  bool FHasNullByte;
};

}  // namespace vaz
