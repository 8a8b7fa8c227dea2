// Character and binary data types.
//
// A Char value (column type 0) is one ANSI character, followed by its null
// byte when the type is nullable: the order of a Char field at every level.
// Its column type equals the marker of an empty value, so IsEmpty tells the
// two apart by the value's Filled flag.
//
// A binary value (Blob, column type 11) is an owned heap block of bytes; the
// record holds only a reference into the blob file. Length 0 reads as null.
#pragma once

#include "engine/foundation/data_type.h"

namespace vaz {

class TVazCharType : public TVazDataType {
 public:
  TVazCharType(bool nullable, int16_t level);
  using TVazDataType::SetAnsiString;
  using TVazDataType::SetReference;

  // The character of a Char value (null or not).
  char GetChar(const TVazDataValue& value) const;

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
  // The first character, or #0 for the empty text.
  void SetAnsiString(TVazDataValue& value, const char* chars, int32_t len) const override;
  std::string GetAnsiString(const TVazDataValue& value) const override;
  // Unsigned byte order, no collation.
  int CompareTo(const TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type,
                TStrCmpOptions options) const override;
  bool CanConvertFrom(const TVazDataType* other_type, bool explicitly) const override;
  void ConvertToString(const TVazDataValue& value, std::u16string& text) const override;
  // EConvertError "String too long" for more than one character.
  void ConvertFromString(TVazDataValue& value, std::u16string_view text) const override;
  const TVazDataType* GetSuperType(const TVazDataType* other_type) const override;

 private:
  void WriteChar(TVazDataValue& value, char c) const;
};

class TVazBinaryType : public TVazDataType {
 public:
  uint8_t KindBits() const override { return kTypeKindBinary; }
  TVazBinaryType(int16_t column_type, bool nullable, int32_t max_length, int16_t level);
  using TVazDataType::SetAnsiString;
  using TVazDataType::SetReference;

  int32_t MaxSize() const { return FMaxLength; }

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
  void DoneValue(TVazDataValue& value) const override;
  void Assign(TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type) const override;
  bool IsNull(const TVazDataValue& value) const override;
  // Keeps the block allocated.
  void SetNull(TVazDataValue& value) const override;
  void SetAnsiString(TVazDataValue& value, const char* chars, int32_t len) const override;
  std::string GetAnsiString(const TVazDataValue& value) const override;
  // The size1 bytes at value1, then the size2 bytes at value2.
  void SetBytes(TVazDataValue& value, const void* value1, const void* value2, int32_t size1,
                int32_t size2) const override;
  bool CanConvertFrom(const TVazDataType* other_type, bool explicitly) const override;
  const TVazDataType* GetSuperType(const TVazDataType* other_type) const override;

 private:
  int32_t FMaxLength;
};

}  // namespace vaz
