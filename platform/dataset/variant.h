// The framework's variant: empty, null, numbers, currency, date, boolean,
// text (UTF-8 string and wide OLE string), byte arrays and arrays of
// variants (the key values of Locate).
//
// Conversions follow the framework's rules: null and empty read as the
// empty text and as 0; numbers read as text in the general format under the
// format settings; texts read as numbers under the same settings, raising
// EConvertError when they do not parse.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/dataset/date_time.h"

namespace plat::dataset {

enum class TVarType {
  varEmpty,
  varNull,
  varSmallint,
  varInteger,
  varDouble,
  varCurrency,
  varDate,
  varOleStr,
  varBoolean,
  varByte,
  varInt64,
  varString,
  varByteArray,
  varArray,
};

// A fixed-point amount with four decimals, stored scaled by 10000.
struct TCurrency {
  int64_t scaled = 0;
  static TCurrency FromDouble(double value);
  double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
  bool operator==(const TCurrency&) const = default;
};

class Variant {
 public:
  Variant() = default;
  Variant(int16_t v) : value_(v) {}
  Variant(int32_t v) : value_(v) {}
  Variant(int64_t v) : value_(v) {}
  Variant(long long v) : value_(static_cast<int64_t>(v)) {}
  Variant(uint8_t v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(bool v) : value_(v) {}
  Variant(TCurrency v) : value_(v) {}
  Variant(const char* v) : value_(std::string(v)) {}
  Variant(const char16_t* v) : value_(std::u16string(v)) {}
  // No other pointer silently becomes a boolean.
  template <typename T>
  Variant(const T*) = delete;
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(std::u16string v) : value_(std::move(v)) {}
  Variant(std::vector<uint8_t> v) : value_(std::move(v)) {}
  Variant(std::vector<Variant> v) : value_(std::move(v)) {}

  static Variant Null();
  static Variant FromDate(TDateTime value);
  static Variant Array(std::vector<Variant> items) { return Variant(std::move(items)); }

  TVarType VarType() const;
  bool IsEmpty() const { return VarType() == TVarType::varEmpty; }
  bool IsNull() const { return VarType() == TVarType::varNull; }
  // Null or empty.
  bool IsClear() const { return IsEmpty() || IsNull(); }
  bool IsArray() const { return VarType() == TVarType::varArray; }
  bool IsNumeric() const;
  bool IsText() const;

  // Elements of an array variant.
  int ArrayCount() const;
  const Variant& operator[](int index) const;

  // Conversions; EConvertError where the value does not convert.
  std::string ToString() const;
  std::u16string ToWideString() const&;
  // A variant about to go hands its wide text over instead of copying it.
  std::u16string ToWideString() &&;
  // The wide text the variant holds, to be read in place; nil where it
  // holds anything else.
  const std::u16string* HeldWideString() const { return std::get_if<std::u16string>(&value_); }
  int64_t ToInt64() const;
  int32_t ToInteger() const;
  double ToDouble() const;
  bool ToBoolean() const;
  TDateTime ToDateTime() const;
  TCurrency ToCurrency() const;
  std::vector<uint8_t> ToBytes() const;

  // Same type and value, or two numbers/texts of equal value after conversion.
  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  struct DateValue {
    double value;
    bool operator==(const DateValue&) const = default;
  };
  using Storage = std::variant<std::monostate, NullTag, int16_t, int32_t, double, TCurrency, DateValue,
                               std::u16string, bool, uint8_t, int64_t, std::string, std::vector<uint8_t>,
                               std::vector<Variant>>;
  Storage value_;
};

// Type names used in conversion error texts ("Integer", "String", ...).
const char* VarTypeName(TVarType type);

}  // namespace plat::dataset
