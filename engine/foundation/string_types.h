// Text data types: TVazStringType (maximum length and collation), its ANSI
// heir for String (1) and Memo (7) and its UTF-16 heir for WideString (18)
// and WideMemo (19).
//
// A text value lives in an owned heap block, or in the record field it
// refers to, laid out like a String or WideString field (an owned block
// holds the room its text needs, or that of the longest text where the
// null byte lies behind the characters or a reference refers to it):
//   1. the null byte, when nullable and either at level 6 or unbounded;
//   2. the length prefix of SizeByteCount bytes (characters in use);
//   3. room for MaxLength characters (bytes for ANSI, UTF-16 units for wide);
//   4. the null byte, when nullable, bounded and below level 6.
// Comparison and LIKE go through the type's collation; texts longer than
// the maximum length are cut without an error.
//
// A String type of table level 1 holds its characters in code page 850, as
// the tables of that level store them: its text getters and setters convert
// to and from ANSI, while GetPAnsiChar, comparison between two such values
// and copies between them work on the stored characters.
#pragma once

#include <cstring>

#include "engine/foundation/data_type.h"

namespace vaz {

// Memo types and string types made with maximum length 0.
inline constexpr int32_t kUnboundedStringLength = 2147483647;
inline constexpr int32_t kMaxAnsiStringLength = 32764;
inline constexpr int32_t kMaxWideStringLength = 16382;

class TVazStringType : public TVazDataType {
 public:
  uint8_t KindBits() const override { return kTypeKindString; }
  // Engine error 189 for a length outside the kind's range, 138 for a
  // collation that ParseCollation rejects.
  TVazStringType(int16_t column_type, bool nullable, int32_t max_length, std::u16string_view collation_name,
                 int16_t level);

  int32_t MaxLength() const { return FMaxLength; }
  const std::u16string& CollationName() const { return FCollationName; }
  int32_t LocaleId() const { return FLocaleId; }
  TStrCmpOptions StrCmpOptions() const { return FStrCmpOptions; }
  int32_t SizeByteCount() const { return FSizeByteCount; }
  bool IsMemo() const { return ColumnType() == ctMemo || ColumnType() == ctWideMemo; }
  bool IsBounded() const { return FMaxLength != kUnboundedStringLength; }

  // The maximum length of a field of `size` bytes.
  static int32_t CalcMaxLength(int16_t column_type, bool nullable, int32_t size, int16_t level);
  static bool IsSupportedCollation(std::u16string_view collation_name);

  // New operations of the text types.
  virtual void SetLength(TVazDataValue& value, int32_t length) const;
  virtual int32_t GetLength(const TVazDataValue& value) const;
  // The length prefix of a value block (or field).
  virtual int32_t GetLength(const void* ptr) const;
  // The same, inline: a row read as text reads the length of every text.
  int32_t StoredLength(const void* ptr) const {
    const auto* at = static_cast<const uint8_t*>(ptr) + FPrefixPos;
    int32_t length = 0;
    if (FSizeByteCount == 1) {
      length = at[0];
    } else if (FSizeByteCount == 2) {
      uint16_t n = 0;
      std::memcpy(&n, at, sizeof n);
      length = n;
    } else {
      std::memcpy(&length, at, sizeof length);
    }
    // A value in a record of a damaged file may claim more characters than
    // its field holds: that is the file's damage, not a text to read on.
    if (length < 0 || (IsBounded() && length > FMaxLength)) RaiseDamagedLength(length);
    return length;
  }
  // Appends one #0 while the text is shorter than MaxLength.
  virtual void GetMaximumFill(TVazDataValue& value) const;
  // Whether the text ends in #0: a prefix key, which the collation finds
  // equal to every text that starts with its other characters (what
  // GetMaximumFill makes, and GetMaximum).
  bool IsPrefixKey(const TVazDataValue& value) const;
  // LIKE: false when value or pattern is null.
  virtual bool Matches(const TVazDataValue& value, const TVazDataValue& pattern, const TVazDataType* other_type,
                       char16_t multi_joker, char16_t single_joker, char16_t escape) const = 0;

  bool GetHasNullByte() const override;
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
  void DoneValue(TVazDataValue& value) const override;
  bool IsNull(const TVazDataValue& value) const override;
  void SetNull(TVazDataValue& value) const override;
  void ConvertToString(const TVazDataValue& value, std::u16string& text) const override;
  // The empty text gives the empty text, not null.
  void ConvertFromString(TVazDataValue& value, std::u16string_view text) const override;
  const TVazDataType* GetResultDataType(TVazDataUnaryOperator op) const override;
  const TVazDataType* GetSuperType(const TVazDataType* other_type) const override;

 protected:
  // Bytes a character takes (1 or 2).
  virtual int32_t CharSize() const = 0;
  // Offsets inside a value block.
  int32_t PrefixPos() const { return FPrefixPos; }
  int32_t CharsPos() const { return FPrefixPos + FSizeByteCount; }
  // -1 without a null byte.
  int32_t NullBytePos() const {
    if (!Nullable()) return -1;
    return FPrefixPos == 1 ? 0 : CharsPos() + FMaxLength * CharSize();
  }
  [[noreturn]] void RaiseDamagedLength(int32_t length) const;
  // The value's block (owned or referred to); nil without one.
  static uint8_t* Block(const TVazDataValue& value);
  // The block to write into; engine error 133 for a reference to nothing.
  static uint8_t* WritableBlock(const TVazDataValue& value);
  // Gives an owned value room for `length` characters (`full`: for the
  // longest text of the type); a reference is left. A bounded text keeps
  // the room of its longest text where its null byte lies behind it.
  void EnsureRoom(TVazDataValue& value, int32_t length, bool full = false) const;
  // Stores `length` characters (already cut to MaxLength) and marks the
  // value present.
  void StoreChars(TVazDataValue& value, const void* chars, int32_t length) const;
  // Drops an owned block or a reference, leaving an empty value.
  void Release(TVazDataValue& value) const;
  // Whether `chars` point into the value's own block.
  bool InOwnBlock(const TVazDataValue& value, const void* chars) const;
  // The upper- and lower-case operators: `get` reads the argument's text,
  // `upper` / `lower` map it under the type's locale, `set` stores it.
  template <typename Text, typename Get, typename Map, typename Set>
  void CalculateCase(TVazDataUnaryOperator op, TVazDataValue& this_value, const TVazDataValue& argument,
                     const TVazDataType* argument_type, Get get, Map upper, Map lower, Set set) const;
  // The type that concatenation gives for two text operands.
  const TVazDataType* ConcatType(int16_t memo_type, int16_t string_type, int32_t limit, const TVazDataType* t1,
                                 const TVazDataType* t2) const;

 private:
  int32_t FMaxLength;
  // The layout of a value block, fixed by the kind, form, level and maximum
  // length: worked out once, as every read of a stored text asks for it.
  int32_t FPrefixPos = 0;
  int32_t FSizeByteCount = 0;
  std::u16string FCollationName;
  int32_t FLocaleId;
  TStrCmpOptions FStrCmpOptions;
};

class TVazAnsiStringType : public TVazStringType {
 public:
  TVazAnsiStringType(int16_t column_type, bool nullable, int32_t max_length, std::u16string_view collation_name,
                     int16_t level);
  using TVazDataType::CalculateWith;
  using TVazDataType::GetWideString;
  using TVazDataType::SetAnsiString;
  using TVazDataType::SetWideString;
  using TVazStringType::GetLength;

  // Stores a UTF-16 text in the code page of the type's own locale.
  void SetAsWideString(TVazDataValue& value, std::u16string_view text) const;

  int16_t GetDataSize() const override;
  std::u16string GetSqlName() const override;
  std::u16string GetRazName() const override;
  void Assign(TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type) const override;
  void SetAnsiString(TVazDataValue& value, const char* chars, int32_t len) const override;
  std::string GetAnsiString(const TVazDataValue& value) const override;
  // The stored characters (code page 850 at table level 1).
  const char* GetPAnsiChar(const TVazDataValue& value) const override;
  // Through the process's ANSI code page.
  void SetWideString(TVazDataValue& value, std::u16string_view text) const override;
  void SetWideString(TVazDataValue& value, const char16_t* chars, int32_t len) const override;
  void GetWideString(const TVazDataValue& value, std::u16string& text) const override;
  // The text of a value stored at `block` (its place in a record), as
  // GetWideString gives it; false for a null, as IsNull judges it.
  bool ReadStoredWide(const uint8_t* block, std::u16string& text) const;
  // A String column's text straight from its bytes, through ReadStoredWide.
  bool StoredToText(const uint8_t* stored, std::u16string& text) const override;
  bool CanCompareTo(const TVazDataType* other_type) const override;
  int CompareTo(const TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type,
                TStrCmpOptions options) const override;
  bool CanConvertFrom(const TVazDataType* other_type, bool explicitly) const override;
  void ConvertFrom(TVazDataValue& value, const TVazDataValue& other_value,
                   const TVazDataType* other_type) const override;
  const TVazDataType* GetResultDataTypeWith(TVazDataBinaryOperator op, const TVazDataType* data_type1,
                                            const TVazDataType* data_type2) const override;
  void CalculateWith(TVazDataBinaryOperator op, const TVazDataValue& data_value1, const TVazDataValue& data_value2,
                     TVazDataValue& result_value, const TVazDataType* data_type1, const TVazDataType* data_type2,
                     const TVazDataType* result_type) const override;
  void CalculateWith(TVazDataUnaryOperator op, TVazDataValue& this_value, const TVazDataValue& argument,
                     const TVazDataType* argument_type) const override;
  bool Matches(const TVazDataValue& value, const TVazDataValue& pattern, const TVazDataType* other_type,
               char16_t multi_joker, char16_t single_joker, char16_t escape) const override;

 protected:
  int32_t CharSize() const override { return 1; }

 private:
  // The characters stored in a value's block, as they are.
  std::string_view StoredChars(const uint8_t* block) const;
};

class TVazWideStringType : public TVazStringType {
 public:
  TVazWideStringType(int16_t column_type, bool nullable, int32_t max_length, std::u16string_view collation_name,
                     int16_t level);
  // A level-1 type.
  TVazWideStringType(int16_t column_type, bool nullable, int32_t max_length, std::u16string_view collation_name);
  using TVazDataType::CalculateWith;
  using TVazDataType::GetWideString;
  using TVazDataType::SetAnsiString;
  using TVazDataType::SetWideString;
  using TVazStringType::GetLength;

  // The first UTF-16 unit of the text. The units follow a one-byte null
  // byte in some layouts, so the pointer may be unaligned: copy, never
  // dereference it as char16_t.
  const char16_t* GetCharPtr(const TVazDataValue& value) const;
  // Appends `len` units to a present value where it lies (an owned block or
  // the field it refers to), cut at the maximum length as an assignment of
  // the joined text would cut it. The units may lie in the value itself.
  // A null value stays null, as the joined text of a null is null.
  void AppendChars(TVazDataValue& value, const char16_t* chars, int32_t len) const;

  int16_t GetDataSize() const override;
  std::u16string GetSqlName() const override;
  std::u16string GetRazName() const override;
  void Assign(TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type) const override;
  // Through the process's ANSI code page.
  void SetAnsiString(TVazDataValue& value, std::string_view text) const override;
  void SetAnsiString(TVazDataValue& value, const char* chars, int32_t len) const override;
  std::string GetAnsiString(const TVazDataValue& value) const override;
  void SetWideString(TVazDataValue& value, const char16_t* chars, int32_t len) const override;
  void GetWideString(const TVazDataValue& value, std::u16string& text) const override;
  bool CanCompareTo(const TVazDataType* other_type) const override;
  int CompareTo(const TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type,
                TStrCmpOptions options) const override;
  bool CanConvertFrom(const TVazDataType* other_type, bool explicitly) const override;
  const TVazDataType* GetResultDataTypeWith(TVazDataBinaryOperator op, const TVazDataType* data_type1,
                                            const TVazDataType* data_type2) const override;
  void CalculateWith(TVazDataBinaryOperator op, const TVazDataValue& data_value1, const TVazDataValue& data_value2,
                     TVazDataValue& result_value, const TVazDataType* data_type1, const TVazDataType* data_type2,
                     const TVazDataType* result_type) const override;
  void CalculateWith(TVazDataUnaryOperator op, TVazDataValue& this_value, const TVazDataValue& argument,
                     const TVazDataType* argument_type) const override;
  bool Matches(const TVazDataValue& value, const TVazDataValue& pattern, const TVazDataType* other_type,
               char16_t multi_joker, char16_t single_joker, char16_t escape) const override;

 protected:
  int32_t CharSize() const override { return 2; }
};

}  // namespace vaz
