// The framework's variant.
#include "platform/dataset/variant.h"

#include <cmath>
#include <limits>

#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"

namespace plat::dataset {

namespace {
[[noreturn]] void CastError(TVarType from, const char* to) {
  throw EConvertError(Format("Could not convert variant of type (%s) into type (%s)", VarTypeName(from), to));
}

// The bound is 2^63 as a double: that value itself no longer fits, while -2^63 does. Testing
// before rounding is enough, because doubles that large have no fraction left to round up. NaN and
// infinities are refused first, since casting them would be undefined. A tie goes to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
int64_t RoundToInt64(double v, TVarType from) {
  if (!std::isfinite(v) || v >= 9.2233720368547758e18 || v < -9.2233720368547758e18) CastError(from, "Int64");
  return static_cast<int64_t>(std::nearbyint(v));  // ties to even, as the framework rounds
}
}  // namespace

TCurrency TCurrency::FromDouble(double value) {
  TCurrency c;
  // Scales before rounding, so 12.5 is stored as 125000. The range test comes after the
  // multiplication and so also catches a product that overflowed to infinity.
  double scaled = std::nearbyint(value * 10000.0);
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2233720368547758e18)
    throw EConvertError("Invalid currency value");
  c.scaled = static_cast<int64_t>(scaled);
  return c;
}

const char* VarTypeName(TVarType type) {
  switch (type) {
    case TVarType::varEmpty: return "Empty";
    case TVarType::varNull: return "Null";
    case TVarType::varSmallint: return "Smallint";
    case TVarType::varInteger: return "Integer";
    case TVarType::varDouble: return "Double";
    case TVarType::varCurrency: return "Currency";
    case TVarType::varDate: return "Date";
    case TVarType::varOleStr: return "OleStr";
    case TVarType::varBoolean: return "Boolean";
    case TVarType::varByte: return "Byte";
    case TVarType::varInt64: return "Int64";
    case TVarType::varString: return "String";
    case TVarType::varByteArray: return "Array Byte";
    case TVarType::varArray: return "Array Variant";
  }
  return "Unknown";
}

Variant Variant::Null() {
  Variant v;
  v.value_ = NullTag{};
  return v;
}

Variant Variant::FromDate(TDateTime value) {
  Variant v;
  v.value_ = DateValue{value};
  return v;
}

// Relies on TVarType listing its values in exactly the order of the Storage alternatives; a type
// added or moved in one must change the same way in the other.
TVarType Variant::VarType() const { return static_cast<TVarType>(value_.index()); }

// Dates and booleans do not count as numeric although both have a number form; operator== names
// them separately.
bool Variant::IsNumeric() const {
  switch (VarType()) {
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varDouble:
    case TVarType::varCurrency:
    case TVarType::varByte:
    case TVarType::varInt64:
      return true;
    default:
      return false;
  }
}

bool Variant::IsText() const { return VarType() == TVarType::varString || VarType() == TVarType::varOleStr; }

// Counts only arrays of variants; a byte array gives 0, like a single value.
int Variant::ArrayCount() const {
  if (auto* a = std::get_if<std::vector<Variant>>(&value_)) return static_cast<int>(a->size());
  return 0;
}

// A variant that is not an array raises the same range error as a bad index. The reference points
// into this variant's own storage, so it must not outlive the variant or a change of its value.
const Variant& Variant::operator[](int index) const {
  const auto* a = std::get_if<std::vector<Variant>>(&value_);
  if (a == nullptr || index < 0 || index >= static_cast<int>(a->size()))
    throw ERangeError(Format(texts::kListIndexError, index));
  return (*a)[static_cast<size_t>(index)];
}

std::string Variant::ToString() const {
  const TFormatSettings& fs = FormatSettings();
  switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull:
      return std::string();
    case TVarType::varSmallint: return std::to_string(std::get<int16_t>(value_));
    case TVarType::varInteger: return std::to_string(std::get<int32_t>(value_));
    case TVarType::varInt64: return std::to_string(std::get<int64_t>(value_));
    case TVarType::varByte: return std::to_string(std::get<uint8_t>(value_));
    case TVarType::varDouble: return FloatToStr(std::get<double>(value_), fs);
    case TVarType::varCurrency: {
      // Exact from the scaled integer: up to four decimals, no trailing zeros.
      int64_t scaled = std::get<TCurrency>(value_).scaled;
      // Negating in unsigned arithmetic keeps the lowest int64_t value from overflowing.
      uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
      std::string text;
      if (scaled < 0) text += '-';
      text += std::to_string(magnitude / 10000);
      // Adding 10000 and cutting the leading 1 keeps the fraction's inner zeros: scaled 10500 has
      // remainder 500, which becomes "10500", then "0500", and after trimming "05", so the text is
      // 1.05 with the configured separator.
      std::string fraction = std::to_string(10000 + magnitude % 10000).substr(1);
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
      if (!fraction.empty()) text += fs.DecimalSeparator + fraction;
      return text;
    }
    case TVarType::varDate: return DateTimeToStr(std::get<DateValue>(value_).value, fs);
    case TVarType::varBoolean: return std::get<bool>(value_) ? fs.TrueText : fs.FalseText;
    case TVarType::varString: return std::get<std::string>(value_);
    case TVarType::varOleStr: return Utf16ToUtf8(std::get<std::u16string>(value_));
    case TVarType::varByteArray: {
      const auto& b = std::get<std::vector<uint8_t>>(value_);
      // The bytes are taken over as they are, with no check that they form UTF-8.
      return std::string(b.begin(), b.end());
    }
    case TVarType::varArray:
      CastError(VarType(), "String");
  }
  return std::string();
}

std::u16string Variant::ToWideString() const& {
  if (auto* w = std::get_if<std::u16string>(&value_)) return *w;
  return Utf8ToUtf16(ToString());
}

// Leaves the variant still typed as wide text but with unspecified content, so it must not be read
// again before a new value is assigned.
std::u16string Variant::ToWideString() && {
  if (auto* w = std::get_if<std::u16string>(&value_)) return std::move(*w);
  return Utf8ToUtf16(ToString());
}

int64_t Variant::ToInt64() const {
  switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull:
      return 0;
    case TVarType::varSmallint: return std::get<int16_t>(value_);
    case TVarType::varInteger: return std::get<int32_t>(value_);
    case TVarType::varInt64: return std::get<int64_t>(value_);
    case TVarType::varByte: return std::get<uint8_t>(value_);
    case TVarType::varBoolean: return std::get<bool>(value_) ? -1 : 0;
    case TVarType::varDouble: return RoundToInt64(std::get<double>(value_), VarType());
    case TVarType::varDate: return RoundToInt64(std::get<DateValue>(value_).value, VarType());
    case TVarType::varCurrency: return RoundToInt64(std::get<TCurrency>(value_).ToDouble(), VarType());
    case TVarType::varString:
    case TVarType::varOleStr: {
      std::string text = ToString();
      long long v;
      // Whole numbers are tried first because a detour through double would lose digits above
      // 2^53. Only text that fails this, such as a decimal fraction, is parsed as a float and
      // rounded.
      if (TryStrToInt64(text, v)) return v;
      double d;
      if (TryStrToFloat(text, d)) return RoundToInt64(d, VarType());
      CastError(VarType(), "Int64");
    }
    default:
      CastError(VarType(), "Int64");
  }
}

int32_t Variant::ToInteger() const {
  int64_t v = ToInt64();
  // The check sees the already rounded value: 2147483647.4 becomes 2147483647 and passes, while
  // 2147483647.5 rounds to 2147483648 and raises.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    CastError(VarType(), "Integer");
  return static_cast<int32_t>(v);
}

double Variant::ToDouble() const {
  switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull:
      return 0;
    case TVarType::varDouble: return std::get<double>(value_);
    case TVarType::varDate: return std::get<DateValue>(value_).value;
    case TVarType::varCurrency: return std::get<TCurrency>(value_).ToDouble();
    case TVarType::varString:
    case TVarType::varOleStr: {
      double d;
      if (TryStrToFloat(ToString(), d)) return d;
      CastError(VarType(), "Double");
    }
    case TVarType::varByteArray:
    case TVarType::varArray:
      CastError(VarType(), "Double");
    default:
      // Only smallint, integer, byte, int64 and boolean get here, and ToInt64 returns those
      // without rounding.
      return static_cast<double>(ToInt64());
  }
}

bool Variant::ToBoolean() const {
  switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull:
      return false;
    case TVarType::varBoolean: return std::get<bool>(value_);
    case TVarType::varString:
    case TVarType::varOleStr: {
      std::string text = Trim(ToString());
      const TFormatSettings& fs = FormatSettings();
      // The configured words and the English ones are both accepted, regardless of case; text that
      // is neither is tried as a number, so "0" is false and "-1" is true.
      if (SameText(text, fs.TrueText) || SameText(text, "True")) return true;
      if (SameText(text, fs.FalseText) || SameText(text, "False")) return false;
      double d;
      if (TryStrToFloat(text, d)) return d != 0;
      CastError(VarType(), "Boolean");
    }
    case TVarType::varByteArray:
    case TVarType::varArray:
      CastError(VarType(), "Boolean");
    default:
      // Tests the unrounded number, so 0.4 is true even though ToInt64 would give 0.
      return ToDouble() != 0;
  }
}

TDateTime Variant::ToDateTime() const {
  switch (VarType()) {
    case TVarType::varString:
    case TVarType::varOleStr: {
      TDateTime value;
      if (TryStrToDateTime(ToString(), value)) return value;
      CastError(VarType(), "Date");
    }
    case TVarType::varBoolean:
    case TVarType::varByteArray:
    case TVarType::varArray:
      CastError(VarType(), "Date");
    default:
      return ToDouble();
  }
}

TCurrency Variant::ToCurrency() const {
  // Returning the held amount directly keeps all its digits; going through double could change
  // large ones.
  if (auto* c = std::get_if<TCurrency>(&value_)) return *c;
  return TCurrency::FromDouble(ToDouble());
}

// Anything but a byte array yields the bytes of its text form: the integer 12 gives the two
// characters '1' and '2', and wide text gives UTF-8. Null and empty give no bytes, and an array of
// variants raises.
std::vector<uint8_t> Variant::ToBytes() const {
  if (auto* b = std::get_if<std::vector<uint8_t>>(&value_)) return *b;
  if (IsClear()) return {};
  std::string text = ToString();
  return std::vector<uint8_t>(text.begin(), text.end());
}

bool Variant::operator==(const Variant& other) const {
  if (value_.index() == other.value_.index()) return value_ == other.value_;
  // Must come before the conversions, which read null as 0 and would make it equal to zero. Two
  // nulls were already found equal above, but null and empty differ.
  if (IsNull() || other.IsNull() || IsEmpty() || other.IsEmpty()) return false;
  if (IsText() && other.IsText()) return ToWideString() == other.ToWideString();
  if (IsArray() || other.IsArray() || VarType() == TVarType::varByteArray ||
      other.VarType() == TVarType::varByteArray)
    return false;
  try {
    if ((IsNumeric() || VarType() == TVarType::varDate) && (other.IsNumeric() || other.VarType() == TVarType::varDate))
      return ToDouble() == other.ToDouble();
    // With a boolean on one side both are compared as truth values, so true equals 5.
    if (VarType() == TVarType::varBoolean || other.VarType() == TVarType::varBoolean)
      return ToBoolean() == other.ToBoolean();
    return ToDouble() == other.ToDouble();
  } catch (const EConvertError&) {
    // Text that does not parse is simply unequal to a number or boolean, so comparing never raises
    // a conversion error.
    return false;
  }
}

}  // namespace plat::dataset
