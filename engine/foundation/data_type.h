// Data types: the value record, the TVazDataType base with its virtual
// operations, the process-wide type cache with its factories, and the
// class-level dispatch of comparison, conversion and arithmetic between two
// types. The smallest heirs, the null type and the relation type, live here
// too; the others are in numeric_types.h, enum_guid_types.h,
// date_time_types.h, string_types.h and char_binary_types.h.
//
// A value never knows its own semantics: every operation on it goes through
// the data type that the caller pairs with it, and a value is always handled
// with the type that made it. Types come only from the cache, are immutable,
// compared by identity and never freed by their users. The value getters do
// not test for null; callers that must tell null from a value ask IsNull.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/guid.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/vaz_date.h"

namespace vaz {

// Room of a value's data area: the widest inline field (a GUID with its null
// byte, 17 bytes) and a pointer with two 32-bit sizes.
inline constexpr int kVazValueDataSize = 24;
// Bit 15 of a value's column type: the value refers to bytes of someone else.
inline constexpr uint16_t kVazReferenceBit = 0x8000;

struct TVazBinaryValue {
  void* Blob;          // owned block of bytes
  int32_t BlobLength;  // bytes in use
  int32_t BlobSize;    // bytes allocated
};

// A value: its column type (0 = empty, -1 = the null type, bit 15 = a
// reference) and a data area. Inline values of fixed-size types hold the
// bytes of their field (null byte included, at the same place); strings and
// binaries hold an owned heap block; references hold a pointer.
struct TVazDataValue {
  int16_t ColumnType = 0;
  // Set whenever a type stamps the value. A Char value has the column type
  // 0, the same as an empty value; this flag keeps the two apart.
  bool Filled = false;
  union {
    uint8_t Data[kVazValueDataSize] = {};
    void* DataPtr;
    struct {
      void* YStr;
      int32_t YSize;
    } AnsiValue;
    struct {
      void* XStr;
      int32_t XSize;
    } WideValue;
    TVazBinaryValue BinaryValue;
    TObject* ObjectValue;
  };
};

enum TVazDataBinaryOperator : uint8_t { dboPlus, dboMinus, dboMultiply, dboDivide, dboDiv, dboMod, dboAnd, dboOr };
enum TVazDataUnaryOperator : uint8_t { duoMinus, duoNot, duoInc, duoStringUpper, duoStringLower };

// Results of CompareTo and Compare.
inline constexpr int kCmpNull = 0;     // at least one side is null
inline constexpr int kCmpLess = 1;     // this value is smaller
inline constexpr int kCmpEqual = 2;
inline constexpr int kCmpGreater = 3;

// Kind bits of the type classes (TVazDataType::KindBits).
inline constexpr uint8_t kTypeKindNumeric = 0x01;
inline constexpr uint8_t kTypeKindInteger = 0x02;
inline constexpr uint8_t kTypeKindFloat = 0x04;
inline constexpr uint8_t kTypeKindString = 0x08;
inline constexpr uint8_t kTypeKindDateTime = 0x10;
inline constexpr uint8_t kTypeKindEnum = 0x20;
inline constexpr uint8_t kTypeKindGuid = 0x40;
inline constexpr uint8_t kTypeKindBinary = 0x80;

class TVazDataType;
class TVazStringType;
class TVazEnumType;
struct TVazEnumItem;

class TVazDataType : public TObject {
 public:
  TVazDataType(int16_t column_type, bool nullable, int16_t level);
  TVazDataType(const TVazDataType&) = delete;
  TVazDataType& operator=(const TVazDataType&) = delete;

  int16_t ColumnType() const { return FColumnType; }
  bool Nullable() const { return FNullable; }
  int16_t Level() const { return FLevel; }
  int16_t DataSize() const { return GetDataSize(); }
  bool HasNullByte() const { return GetHasNullByte(); }
  std::u16string SqlName() const { return GetSqlName(); }
  std::u16string RazName() const { return GetRazName(); }

  // The kind bits of the type's class and its ancestors (kTypeKind...), so
  // that the kind tests need no cast.
  virtual uint8_t KindBits() const { return 0; }

  // ---- virtual operations ------------------------------------------------
  // Slots that every heir fills raise EAbstractError here.
  virtual bool IsValueOfType(const TVazDataValue& value) const;
  virtual int16_t GetDataSize() const;
  virtual bool GetHasNullByte() const;
  virtual std::u16string GetSqlName() const;
  virtual std::u16string GetRazName() const;
  virtual const TVazDataType* GetNullableType(bool nullable) const;
  virtual const TVazDataType* GetLevelType(int16_t level) const;
  virtual void GetDefault(TVazDataValue& value) const;
  virtual void GetMaximum(TVazDataValue& value) const;
  virtual void GetMinimum(TVazDataValue& value) const;
  virtual int32_t GetSize(const TVazDataValue& value) const;
  virtual void CopyTo(const TVazDataValue& value, TVazDataValue& other_value) const;
  virtual void SetReference(TVazDataValue& value, void* ref) const;
  virtual void SetReference(TVazDataValue& value, const TVazDataValue& other_value,
                            const TVazDataType* other_type) const;
  virtual void DoneValue(TVazDataValue& value) const;
  virtual void Assign(TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type) const;
  virtual bool IsNull(const TVazDataValue& value) const;
  virtual void SetNull(TVazDataValue& value) const;
  virtual void SetInteger(TVazDataValue& value, int64_t v) const;
  virtual int64_t GetInteger(const TVazDataValue& value) const;
  virtual void SetDouble(TVazDataValue& value, double v) const;
  virtual double GetDouble(const TVazDataValue& value) const;
  virtual void SetGuid(TVazDataValue& value, const TGUID& v) const;
  virtual void GetGuid(const TVazDataValue& value, TGUID& v) const;
  virtual void SetTime(TVazDataValue& value, int64_t ticks) const;
  virtual int64_t GetTime(const TVazDataValue& value) const;
  virtual void SetDate(TVazDataValue& value, int32_t date) const;
  virtual int32_t GetDate(const TVazDataValue& value) const;
  virtual void SetTimeStamp(TVazDataValue& value, const TVazTimeStamp& v) const;
  virtual TVazTimeStamp GetTimeStamp(const TVazDataValue& value) const;
  virtual void SetAnsiString(TVazDataValue& value, std::string_view text) const;
  virtual void SetAnsiString(TVazDataValue& value, const char* chars, int32_t len) const;
  virtual void SetAnsiStringRef(TVazDataValue& value, const char* chars) const;
  virtual std::string GetAnsiString(const TVazDataValue& value) const;
  virtual const char* GetPAnsiChar(const TVazDataValue& value) const;
  virtual void SetWideString(TVazDataValue& value, std::u16string_view text) const;
  virtual void SetWideString(TVazDataValue& value, const char16_t* chars, int32_t len) const;
  virtual void GetWideString(const TVazDataValue& value, std::u16string& text) const;
  virtual void SetObject(TVazDataValue& value, TObject* object) const;
  virtual TObject* GetObject(const TVazDataValue& value) const;
  virtual void SetBytes(TVazDataValue& value, const void* value1, const void* value2, int32_t size1,
                        int32_t size2) const;
  virtual std::string GetBytes(const TVazDataValue& value) const;
  virtual bool CanCompareTo(const TVazDataType* other_type) const;
  // kCmpNull, kCmpLess, kCmpEqual or kCmpGreater.
  virtual int CompareTo(const TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type,
                        TStrCmpOptions options) const;
  virtual bool CanConvertTo(const TVazDataType* other_type, bool explicitly) const;
  virtual bool CanConvertFrom(const TVazDataType* other_type, bool explicitly) const;
  virtual void ConvertTo(const TVazDataValue& value, TVazDataValue& other_value, const TVazDataType* other_type) const;
  virtual void ConvertFrom(TVazDataValue& value, const TVazDataValue& other_value,
                           const TVazDataType* other_type) const;
  virtual void ConvertToString(const TVazDataValue& value, std::u16string& text) const;
  // The text of the value stored at `stored` (a column's bytes in a record),
  // as ConvertToString gives it over a reference to them: false, with the
  // text empty, for a null. Types read most go from the bytes straight into
  // the text.
  virtual bool StoredToText(const uint8_t* stored, std::u16string& text) const;
  virtual void ConvertFromString(TVazDataValue& value, std::u16string_view text) const;
  virtual const TVazDataType* GetSuperType(const TVazDataType* other_type) const;
  virtual const TVazDataType* GetResultDataType(TVazDataUnaryOperator op) const;
  virtual const TVazDataType* GetResultDataTypeWith(TVazDataBinaryOperator op, const TVazDataType* data_type1,
                                                    const TVazDataType* data_type2) const;
  // result_value may be the same record as data_value1.
  virtual void CalculateWith(TVazDataBinaryOperator op, const TVazDataValue& data_value1,
                             const TVazDataValue& data_value2, TVazDataValue& result_value,
                             const TVazDataType* data_type1, const TVazDataType* data_type2,
                             const TVazDataType* result_type) const;
  virtual void CalculateWith(TVazDataUnaryOperator op, TVazDataValue& this_value, const TVazDataValue& argument,
                             const TVazDataType* argument_type) const;

  // ---- non-virtual instance operations -------------------------------------
  void SetNullOrDefault(TVazDataValue& value) const;
  TGUID GetGuid(const TVazDataValue& value) const;
  std::u16string GetWideString(const TVazDataValue& value) const;
  // Asked on every push of a variable: kept inline.
  static bool IsReference(const TVazDataValue& value) {
    return (static_cast<uint16_t>(value.ColumnType) & kVazReferenceBit) != 0 && value.ColumnType != ctNull;
  }

  // ---- values ---------------------------------------------------------------
  static void InitValue(TVazDataValue& value);
  // Asked on every read of an array element: kept inline.
  static bool IsEmpty(const TVazDataValue& value) { return value.ColumnType == 0 && !value.Filled; }

  // ---- the type cache ------------------------------------------------------
  // Factories give nil where no type can be made (String, WideString or Enum
  // without their parameters, fixed-size bytes, codes without a type).
  static const TVazDataType* GetDataType(int16_t column_type, bool nullable, int16_t level);
  // String and WideString types take their maximum length from a field size.
  static const TVazDataType* GetDataType(int16_t column_type, bool nullable, int32_t size, int16_t level);
  static const TVazDataType* GetNullType(int16_t level);
  static const TVazDataType* GetFloatType(int16_t column_type, bool nullable, int16_t scale, int16_t level);
  static const TVazDataType* GetDateTimeType(int16_t column_type, bool nullable, int16_t precision,
                                             bool has_null_byte, int16_t level);
  // A null byte only for a nullable Time.
  static const TVazDataType* GetDateTimeType(int16_t column_type, bool nullable, int16_t precision, int16_t level);
  // Raises engine error 189 for a length beyond the kind's limit and 138 for
  // an unknown collation.
  static const TVazStringType* GetStringType(int16_t column_type, bool nullable, int32_t max_length,
                                             std::u16string_view collation_name, int16_t level);
  // MaxLength rounded up to few distinct lengths, so that expression results
  // share types.
  static const TVazStringType* GetApproxStringType(int16_t column_type, bool nullable, int32_t max_length,
                                                   std::u16string_view collation_name, int16_t level);
  static const TVazDataType* GetBinaryType(int16_t column_type, bool nullable, int32_t max_size, int16_t level);
  static const TVazEnumType* GetEnumType(bool nullable, bool flags, const std::vector<TVazEnumItem>& items,
                                         int16_t level);
  // Names split with NextDelimitedItem and numbered 1, 2, 3 ...
  static const TVazEnumType* GetEnumType(bool nullable, bool flags, std::u16string_view enum_names,
                                         char16_t separator, char16_t quote, int16_t level);
  // A memo type's unbounded string type; any other type itself.
  static const TVazDataType* GetVariableType(const TVazDataType* data_type);
  static const TVazDataType* GetRuzurAZDataType(int16_t column_type);

  // ---- two-type dispatch ---------------------------------------------------
  static bool CanCompare(const TVazDataType* data_type1, const TVazDataType* data_type2);
  static int Compare(const TVazDataValue& value1, const TVazDataValue& value2, const TVazDataType* data_type1,
                     const TVazDataType* data_type2, TStrCmpOptions options);
  static bool CanConvert(const TVazDataType* from_type, const TVazDataType* to_type, bool explicitly);
  static void Convert(const TVazDataValue& from_value, TVazDataValue& to_value, const TVazDataType* from_type,
                      const TVazDataType* to_type, bool explicitly);
  static void Convert(TVazDataValue& value, const TVazDataType* from_type, const TVazDataType* to_type,
                      bool explicitly);
  static const TVazDataType* GetSuperType(const TVazDataType* data_type1, const TVazDataType* data_type2);
  static const TVazDataType* GetResultDataType(TVazDataBinaryOperator op, const TVazDataType* data_type1,
                                               const TVazDataType* data_type2);
  static void Calculate(TVazDataBinaryOperator op, const TVazDataValue& data_value1,
                        const TVazDataValue& data_value2, TVazDataValue& result_value,
                        const TVazDataType* data_type1, const TVazDataType* data_type2,
                        const TVazDataType* result_type);

 protected:
  // Stamps an empty value with column_type.
  static void Stamp(TVazDataValue& value, int16_t column_type);
  // Stamps the value as a reference of column_type to ref.
  static void StampReference(TVazDataValue& value, int16_t column_type, void* ref);
  // The value's bytes: behind its pointer for a reference, else its data area.
  static uint8_t* ValueBytes(TVazDataValue& value);
  static const uint8_t* ValueBytes(const TVazDataValue& value);
  // The column type with bit 15 cleared.
  static int16_t BaseColumnType(const TVazDataValue& value);
  // SetReference (OtherValue): a pointer to the other value's bytes.
  static void* BytesOf(const TVazDataValue& other_value);

  // The common start of Assign: an empty other value empties this one, a
  // null one makes it null. True when that settled the value.
  bool AssignEmptyOrNull(TVazDataValue& value, const TVazDataValue& other_value,
                         const TVazDataType* other_type) const;
  // Engine error 47 with `name` unless the type is nullable.
  void CheckNullable(std::u16string_view name) const;
  // Engine error 44 with `from` + "->" + `to`.
  [[noreturn]] static void RaiseTypeMismatch(std::u16string_view from, std::u16string_view to);
  // "Cannot perform the operation on this data type."
  [[noreturn]] static void RaiseOperationNotSupported();

 private:
  int16_t FLevel;
  int16_t FColumnType;
  bool FNullable;
};

// A value paired with the type that filled it, released on leaving.
struct TVazHeldValue {
  explicit TVazHeldValue(const TVazDataType* type) : Type(type) {}
  TVazHeldValue(const TVazHeldValue&) = delete;
  TVazHeldValue& operator=(const TVazHeldValue&) = delete;
  ~TVazHeldValue() { Type->DoneValue(Value); }
  const TVazDataType* Type;
  TVazDataValue Value;
};

// The type of the literal NULL (column type -1, always nullable).
class TVazNullType : public TVazDataType {
 public:
  explicit TVazNullType(int16_t level);
  using TVazDataType::CalculateWith;
  using TVazDataType::SetReference;

  bool IsValueOfType(const TVazDataValue& value) const override;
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
  void Assign(TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type) const override;
  bool IsNull(const TVazDataValue& value) const override;
  void SetNull(TVazDataValue& value) const override;
  const TVazDataType* GetSuperType(const TVazDataType* other_type) const override;
  const TVazDataType* GetResultDataType(TVazDataUnaryOperator op) const override;
  const TVazDataType* GetResultDataTypeWith(TVazDataBinaryOperator op, const TVazDataType* data_type1,
                                            const TVazDataType* data_type2) const override;
  void CalculateWith(TVazDataBinaryOperator op, const TVazDataValue& data_value1, const TVazDataValue& data_value2,
                     TVazDataValue& result_value, const TVazDataType* data_type1, const TVazDataType* data_type2,
                     const TVazDataType* result_type) const override;
  void CalculateWith(TVazDataUnaryOperator op, TVazDataValue& this_value, const TVazDataValue& argument,
                     const TVazDataType* argument_type) const override;
};

// The type of Relation columns, which hold no bytes.
class TVazRelationType : public TVazDataType {
 public:
  TVazRelationType(bool nullable, int16_t level);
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
  void Assign(TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type) const override;
  bool IsNull(const TVazDataValue& value) const override;
  void SetNull(TVazDataValue& value) const override;
};

// Kind tests of a type (nil gives false).
bool IsNullType(const TVazDataType* t);
bool IsIntegerType(const TVazDataType* t);
bool IsFloatType(const TVazDataType* t);
bool IsNumericType(const TVazDataType* t);
bool IsStringType(const TVazDataType* t);
bool IsDateTimeType(const TVazDataType* t);
bool IsEnumType(const TVazDataType* t);
bool IsGuidType(const TVazDataType* t);
bool IsBinaryType(const TVazDataType* t);

// The engine's Round: the nearest integer, halves to even. EMathError for a
// number outside the Int64 range (NaN included).
int64_t RoundToInt64(double x);

}  // namespace vaz
