// The field classes.
#include "platform/dataset/field_classes.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/dataset/dataset.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"
#include "platform/os/float_text.h"

namespace plat::dataset {

// TField's straight reads, here beside the field classes whose every read
// of a value passes through them, so that those reads make no further call.
int TField::GetDataText(std::string& text) const {
  // Returning -1 sends the caller to GetData, which covers both cases: it raises for a field
  // without dataset and gives the pending value during validation.
  if (dataset_ == nullptr || (validating_ && validate_value_ != nullptr)) return -1;
  return dataset_->GetFieldText(const_cast<TField*>(this), text);
}

int TField::GetDataNumber(double& value) const {
  if (dataset_ == nullptr || (validating_ && validate_value_ != nullptr)) return -1;
  return dataset_->GetFieldNumber(const_cast<TField*>(this), value);
}

namespace {
// Each instance is a plain function, so its address fits TFieldClass, which a constructor's
// cannot.
template <typename T>
TField* Make(TComponent* owner) {
  return new T(owner);
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix_of) {
  // Whether `text` is a leading part of `prefix_of`.
  std::u16string a = Utf8ToUtf16(text), b = Utf8ToUtf16(prefix_of);
  // Lengths and letters are compared as UTF-16 units. "tr" matches "True", "Truest" is too long,
  // and an empty text matches everything, so callers settle that case first.
  if (a.size() > b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// Counts UTF-16 units: size 3 turns "abcd" into "abc", while size 0 or less sets no limit.
std::u16string Truncate(std::u16string text, int size) {
  if (size > 0 && text.size() > static_cast<size_t>(size)) text.resize(static_cast<size_t>(size));
  return text;
}
}  // namespace

// Types that share a class get the type its constructor sets: a field made for ftFixedChar starts
// as ftString, and the caller narrows it with SetDataType if it needs to.
TFieldClass DefaultFieldClass(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
      return &Make<TStringField>;
    case ftWideString:
    case ftFixedWideChar:
      return &Make<TWideStringField>;
    case ftGuid: return &Make<TGuidField>;
    case ftSmallint: return &Make<TSmallintField>;
    case ftInteger: return &Make<TIntegerField>;
    case ftWord: return &Make<TWordField>;
    case ftAutoInc: return &Make<TAutoIncField>;
    case ftLargeint: return &Make<TLargeintField>;
    case ftFloat: return &Make<TFloatField>;
    case ftCurrency: return &Make<TCurrencyField>;
    case ftBCD: return &Make<TBCDField>;
    case ftBoolean: return &Make<TBooleanField>;
    case ftDate: return &Make<TDateField>;
    case ftTime: return &Make<TTimeField>;
    case ftDateTime: return &Make<TDateTimeField>;
    case ftBytes: return &Make<TBytesField>;
    case ftVarBytes: return &Make<TVarBytesField>;
    case ftBlob:
    case ftTypedBinary:
    case ftParadoxOle:
    case ftDBaseOle:
      return &Make<TBlobField>;
    case ftMemo:
    case ftFmtMemo:
      return &Make<TMemoField>;
    case ftWideMemo: return &Make<TWideMemoField>;
    case ftGraphic: return &Make<TGraphicField>;
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------- strings

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  // SetSize can be called here because a new field has no dataset that its inactive check could
  // ask.
  SetSize(20);
}

// One string is filled and returned (so it is built in the caller's place,
// never copied).
std::string TStringField::AsString() const {
  std::string text;
  // Both 0 and 1 settle the read; only -1 goes on to the variant, where null gives an empty text.
  if (GetDataText(text) >= 0) return text;
  Variant v;
  if (GetData(v)) text = v.ToString();
  return text;
}

void TStringField::SetAsString(const std::string& value) {
  // The detour through UTF-16 makes Size count units, not bytes: with Size 2, "äöü" is cut to
  // "äö", which takes 4 bytes in UTF-8. An empty text is written as a text, not through Clear as
  // in the numeric fields.
  SetData(Variant(Utf16ToUtf8(Truncate(Utf8ToUtf16(value), Size()))));
}

Variant TStringField::AsVariant() const {
  Variant v;
  return GetData(v) ? Variant(v.ToString()) : Variant::Null();
}

int32_t TStringField::AsInteger() const {
  std::string text = AsString();
  long long v;
  // Parsing into 64 bits lets a number such as 3000000000 be refused here rather than be narrowed;
  // both failures raise the same conversion error.
  if (!TryStrToInt64(text, v) || v < INT_MIN || v > INT_MAX) ConvertError(texts::kInvalidIntegerValue, text);
  return static_cast<int32_t>(v);
}

void TStringField::SetAsInteger(int32_t value) { SetAsString(std::to_string(value)); }

int64_t TStringField::AsLargeInt() const {
  std::string text = AsString();
  long long v;
  if (!TryStrToInt64(text, v)) ConvertError(texts::kInvalidIntegerValue, text);
  return v;
}

// The longest text, -9223372036854775808, has 20 characters and so just fits the default size that
// SetAsString applies.
void TStringField::SetAsLargeInt(int64_t value) { SetAsString(std::to_string(value)); }

double TStringField::AsFloat() const {
  std::string text = AsString();
  double v;
  if (!TryStrToFloat(text, v)) ConvertError(texts::kInvalidFloatValue, text);
  return v;
}

void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }

// Only the first letter decides, so "Yes" is true and "no" is false, while "1" raises. An empty
// text, which null gives as well, is false.
bool TStringField::AsBoolean() const {
  std::string text = AsString();
  if (text.empty()) return false;
  char c = text[0];
  if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return true;
  if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return false;
  ConvertError(texts::kInvalidBoolValue, text);
}

// Writes fixed letters that AsBoolean reads back, independent of the TrueText and FalseText
// settings.
void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }

TDateTime TStringField::AsDateTime() const { return StrToDateTime(AsString()); }

void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value)); }

void TStringField::SetVarValue(const Variant& value) { SetAsString(value.ToString()); }

// The base constructor has already set ftString and the default size; the type is replaced
// afterwards and the size stays.
TWideStringField::TWideStringField(TComponent* owner) : TStringField(owner) { SetDataType(ftWideString); }

std::string TWideStringField::AsString() const {
  std::string text;
  if (GetDataText(text) < 0) text = Utf16ToUtf8(AsWideString());
  return text;
}

// The number and date setters inherited from TStringField call the virtual SetAsString and so also
// arrive at the UTF-16 write.
void TWideStringField::SetAsString(const std::string& value) { SetAsWideString(Utf8ToUtf16(value)); }

std::u16string TWideStringField::AsWideString() const {
  Variant v;
  // The local variant is not used again, so it is passed on as an rvalue.
  return GetData(v) ? std::move(v).ToWideString() : std::u16string();
}

void TWideStringField::SetAsWideString(const std::u16string& value) { SetData(Variant(Truncate(value, Size()))); }

Variant TWideStringField::AsVariant() const {
  Variant v;
  return GetData(v) ? Variant(v.ToWideString()) : Variant::Null();
}

// The text made for the variant is the value: it moves in (a key set for a
// search each time, FindKey, would be copied once more by SetAsWideString).
void TWideStringField::SetVarValue(const Variant& value) { SetData(Variant(Truncate(value.ToWideString(), Size()))); }

TGuidField::TGuidField(TComponent* owner) : TStringField(owner) {
  SetDataType(ftGuid);
  // The default of 20 would make SetAsString cut the text of a GUID.
  SetSize(kGuidTextLength);
}

TGUID TGuidField::AsGuid() const {
  std::string text = AsString();
  // Null and empty text give the zero-initialized GUID instead of a conversion error.
  return text.empty() ? TGUID{} : StringToGUID(text);
}

void TGuidField::SetAsGuid(const TGUID& value) { SetAsString(GUIDToString(value)); }

// ---------------------------------------------------------------- integers

std::string TIntegralField::AsString() const {
  Variant v;
  return GetData(v) ? std::to_string(v.ToInt64()) : std::string();
}

void TIntegralField::SetAsString(const std::string& value) {
  // Blank text means no value, so it becomes null and not 0.
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  long long v;
  if (!TryStrToInt64(value, v)) ConvertError(texts::kInvalidIntegerValue, value);
  // The virtual call brings in the range check of the concrete class: "70000" parses, but a word
  // field then refuses it as outside 0 to 65535.
  SetAsLargeInt(v);
}

int64_t TIntegralField::AsLargeInt() const {
  Variant v;
  return GetData(v) ? v.ToInt64() : 0;
}

void TIntegralField::SetAsFloat(double value) {
  // Casting a double outside the int64_t range is undefined, so NaN, infinities and magnitudes
  // from 2^63 on are refused first.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2233720368547758e18) RangeError(value, -9.2e18, 9.2e18);
  // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  SetAsLargeInt(static_cast<int64_t>(std::nearbyint(value)));
}

void TIntegralField::SetVarValue(const Variant& value) {
  if (value.IsText())
    SetAsString(value.ToString());
  else
    SetAsLargeInt(value.ToInt64());
}

TIntegerField::TIntegerField(TComponent* owner) : TIntegerField(owner, ftInteger, INT_MIN, INT_MAX) {}

// The range passed here belongs to the type and must lie within int32_t, because SetAsLargeInt
// narrows to that after its check.
TIntegerField::TIntegerField(TComponent* owner, TFieldType type, int64_t min_range, int64_t max_range)
    : TIntegralField(owner), min_range_(min_range), max_range_(max_range) {
  SetDataType(type);
}

Variant TIntegerField::AsVariant() const {
  Variant v;
  return GetData(v) ? Box(v.ToInteger()) : Variant::Null();
}

void TIntegerField::SetAsLargeInt(int64_t value) {
  int64_t lo = min_range_, hi = max_range_;
  // Both limits at 0 mean that none are set. Otherwise they can only narrow the type's range: -5
  // and 100 on a word field allow 0 to 100. A single limit of 0 still counts once the other is
  // set.
  if (min_value_ != 0 || max_value_ != 0) {
    lo = std::max<int64_t>(lo, min_value_);
    hi = std::min<int64_t>(hi, max_value_);
  }
  if (value < lo || value > hi) RangeError(static_cast<double>(value), static_cast<double>(lo), static_cast<double>(hi));
  SetData(Box(static_cast<int32_t>(value)));
}

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner, ftSmallint, -32768, 32767) {}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner, ftWord, 0, 65535) {}

TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner, ftAutoInc, INT_MIN, INT_MAX) {}

TLargeintField::TLargeintField(TComponent* owner) : TIntegralField(owner) { SetDataType(ftLargeint); }

Variant TLargeintField::AsVariant() const {
  Variant v;
  return GetData(v) ? Variant(v.ToInt64()) : Variant::Null();
}

void TLargeintField::SetAsLargeInt(int64_t value) { SetData(Variant(value)); }

int32_t TLargeintField::AsInteger() const {
  int64_t v = AsLargeInt();
  // A stored value that needs more than 32 bits raises a range error, so a caller never gets a
  // truncated number.
  if (v < INT_MIN || v > INT_MAX) RangeError(static_cast<double>(v), INT_MIN, INT_MAX);
  return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------- floats

TFloatField::TFloatField(TComponent* owner) : TFloatField(owner, ftFloat) {}

TFloatField::TFloatField(TComponent* owner, TFieldType type) : TNumericField(owner) { SetDataType(type); }

// The value, read straight from the record where the dataset can; false
// without one.
bool TFloatField::ReadNumber(double& value) const {
  const int read = GetDataNumber(value);
  // 1 is a value and 0 is null; a negative result means that the number has to be read through
  // GetData.
  if (read >= 0) return read > 0;
  Variant v;
  if (!GetData(v)) return false;
  value = v.ToDouble();
  return true;
}

std::string TFloatField::AsString() const {
  double value = 0.0;
  if (!ReadNumber(value)) return std::string();
  // Uses the decimal separator of the process-wide settings, so the text changes with them.
  return plat::os::FormatFloatGeneral(value, precision_, FormatSettings().DecimalSeparator);
}

void TFloatField::SetAsString(const std::string& value) {
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  double v;
  if (!TryStrToFloat(value, v)) ConvertError(texts::kInvalidFloatValue, value);
  // Goes through SetAsFloat so that the limits hold for typed text as well.
  SetAsFloat(v);
}

Variant TFloatField::AsVariant() const {
  Variant v;
  return GetData(v) ? Variant(v.ToDouble()) : Variant::Null();
}

double TFloatField::AsFloat() const {
  double value = 0.0;
  // Null reads as 0.0; IsNull tells it from a stored zero.
  return ReadNumber(value) ? value : 0.0;
}

void TFloatField::SetAsFloat(double value) {
  // Both limits at 0 switch the check off. They are inclusive: with 0 and 10, 10 is accepted and
  // 10.5 raises.
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_))
    RangeError(value, min_value_, max_value_);
  SetData(Variant(value));
}

int32_t TFloatField::AsInteger() const {
  double v = std::nearbyint(AsFloat());
  // Written as a negated test because comparisons with NaN are false, so NaN is refused too. The
  // rounding comes first: 2147483647.4 becomes 2147483647 and passes.
  if (!(v >= INT_MIN && v <= INT_MAX)) RangeError(v, INT_MIN, INT_MAX);
  return static_cast<int32_t>(v);
}

int64_t TFloatField::AsLargeInt() const {
  double v = std::nearbyint(AsFloat());
  // The limit is 2^63 and the comparison is strict, which keeps the cast defined and also refuses
  // NaN and -2^63.
  if (!(std::fabs(v) < 9.2233720368547758e18)) RangeError(v, -9.2e18, 9.2e18);
  return static_cast<int64_t>(v);
}

void TFloatField::SetVarValue(const Variant& value) {
  if (value.IsText())
    SetAsString(value.ToString());
  else
    SetAsFloat(value.ToDouble());
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) {}

TBCDField::TBCDField(TComponent* owner) : TFloatField(owner, ftBCD) {}

// ---------------------------------------------------------------- booleans

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

// The part before the semicolon stands for true, the rest for false: "Yes;No" gives "Yes" and
// "No". Without a semicolon "Yes" is the text for true and false has an empty text. With nothing
// set, the process-wide texts serve.
std::string TBooleanField::TextOf(bool value) const {
  if (display_values_.empty()) return value ? FormatSettings().TrueText : FormatSettings().FalseText;
  size_t semi = display_values_.find(';');
  if (semi == std::string::npos) return value ? display_values_ : std::string();
  return value ? display_values_.substr(0, semi) : display_values_.substr(semi + 1);
}

std::string TBooleanField::AsString() const {
  Variant v;
  return GetData(v) ? TextOf(v.ToBoolean()) : std::string();
}

void TBooleanField::SetAsString(const std::string& value) {
  std::string false_text = TextOf(false), true_text = TextOf(true);
  // An empty text is a leading part of any text, so it is settled before the prefix tests. It
  // selects the value whose own text is empty, false first, and otherwise means null.
  if (value.empty()) {
    if (false_text.empty())
      SetAsBoolean(false);
    else if (true_text.empty())
      SetAsBoolean(true);
    else
      Clear();
    return;
  }
  // False is tried first, so it wins when both texts fit: with "Nope;No" the input "n" gives
  // false. A text that fits neither raises EDatabaseError, not the EConvertError of the string
  // fields.
  if (StartsWithNoCase(value, false_text))
    SetAsBoolean(false);
  else if (StartsWithNoCase(value, true_text))
    SetAsBoolean(true);
  else
    DatabaseError(Format(texts::kInvalidBoolValue, value, DisplayName()));
}

Variant TBooleanField::AsVariant() const {
  Variant v;
  return GetData(v) ? Variant(v.ToBoolean()) : Variant::Null();
}

bool TBooleanField::AsBoolean() const {
  Variant v;
  return GetData(v) ? v.ToBoolean() : false;
}

void TBooleanField::SetAsBoolean(bool value) { SetData(Variant(value)); }

void TBooleanField::SetVarValue(const Variant& value) {
  if (value.IsText())
    SetAsString(value.ToString());
  else
    SetAsBoolean(value.ToBoolean());
}

// ---------------------------------------------------------------- dates

TDateTimeField::TDateTimeField(TComponent* owner) : TDateTimeField(owner, ftDateTime) {}

// The type given here steers the class: GetText, SetAsString and SetAsDateTime branch on
// DataType() to treat a date, a time or both.
TDateTimeField::TDateTimeField(TComponent* owner, TFieldType type) : TField(owner) { SetDataType(type); }

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}

TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}

std::string TDateTimeField::GetText(bool display_text) const {
  Variant v;
  if (!GetData(v)) return std::string();
  TDateTime value = v.ToDateTime();
  const TFormatSettings& fs = FormatSettings();
  // DisplayFormat serves display only. The editing text keeps the standard form, which SetAsString
  // parses again.
  if (display_text && !DisplayFormat.empty()) return FormatDateTime(DisplayFormat, value, fs);
  switch (DataType()) {
    case ftDate: return DateToStr(value, fs);
    case ftTime: return TimeToStr(value, fs);
    default: return DateTimeToStr(value, fs);
  }
}

// Takes the editing form directly, so neither DisplayFormat nor an OnGetText handler affects it.
std::string TDateTimeField::AsString() const { return GetText(false); }

void TDateTimeField::SetAsString(const std::string& value) {
  if (Trim(value).empty()) {
    Clear();
    return;
  }
  switch (DataType()) {
    case ftDate: SetAsDateTime(StrToDate(value)); break;
    case ftTime: SetAsDateTime(StrToTime(value)); break;
    default: SetAsDateTime(StrToDateTime(value)); break;
  }
}

Variant TDateTimeField::AsVariant() const {
  Variant v;
  return GetData(v) ? Variant::FromDate(v.ToDateTime()) : Variant::Null();
}

TDateTime TDateTimeField::AsDateTime() const {
  Variant v;
  return GetData(v) ? v.ToDateTime() : 0.0;
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
  // A date keeps its day, a time its time of day, as storage holds them.
  TTimeStamp stamp = DateTimeToTimeStamp(value);
  if (DataType() == ftDate) {
    // 45000.75 has the day number 738594 and 64800000 milliseconds; with these set to 0 it becomes
    // 45000.0.
    stamp.Time = 0;
    value = TimeStampToDateTime(stamp);
  } else if (DataType() == ftTime) {
    // kDateDelta is day 0 of TDateTime, so only the fraction is left: 45000.75 becomes 0.75. A
    // date-time field skips both branches and writes the value as given.
    stamp.Date = kDateDelta;
    value = TimeStampToDateTime(stamp);
  }
  SetData(Variant::FromDate(value));
}

void TDateTimeField::SetVarValue(const Variant& value) {
  if (value.IsText())
    SetAsString(value.ToString());
  else
    SetAsDateTime(value.ToDateTime());
}

// ---------------------------------------------------------------- binary

TBinaryField::TBinaryField(TComponent* owner, TFieldType type) : TField(owner) {
  SetDataType(type);
  SetSize(16);
}

std::vector<uint8_t> TBinaryField::AsBytes() const {
  Variant v;
  // Null and a value without bytes both come back as an empty vector; IsNull tells them apart.
  return GetData(v) ? v.ToBytes() : std::vector<uint8_t>();
}

// Size is not applied here: the bytes go to the dataset at their full length.
void TBinaryField::SetAsBytes(const std::vector<uint8_t>& value) { SetData(Variant(value)); }

std::string TBinaryField::AsString() const {
  std::vector<uint8_t> b = AsBytes();
  // Bytes become characters one to one, without any encoding step, and zero bytes are kept because
  // the length comes from the range.
  return std::string(b.begin(), b.end());
}

void TBinaryField::SetAsString(const std::string& value) {
  SetAsBytes(std::vector<uint8_t>(value.begin(), value.end()));
}

void TBinaryField::SetVarValue(const Variant& value) { SetAsBytes(value.ToBytes()); }

// ---------------------------------------------------------------- blobs

TBlobField::TBlobField(TComponent* owner) : TBlobField(owner, ftBlob) {}

TBlobField::TBlobField(TComponent* owner, TFieldType type) : TField(owner) { SetDataType(type); }

std::unique_ptr<TStream> TBlobField::OpenStream(TBlobStreamMode mode) const {
  // Blob contents bypass GetData and SetData, so the check for a missing dataset is repeated here.
  if (DataSet() == nullptr) DatabaseError(Format("Field '%s' has no dataset", DisplayName()));
  return DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), mode);
}

std::vector<uint8_t> TBlobField::AsBytes() const {
  auto stream = OpenStream(bmRead);
  // Without a stream to read there is no content, and the result is empty; the write side raises
  // in the same case.
  if (!stream) return {};
  return stream->ReadAll();
}

void TBlobField::SetAsBytes(const std::vector<uint8_t>& value) {
  auto stream = OpenStream(bmWrite);
  if (!stream) DatabaseError(Format(texts::kFieldReadOnly, DisplayName()), DataSet());
  stream->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
  // Set after the write, so a WriteBuffer that raises leaves the flag as it was.
  modified_ = true;
}

std::string TBlobField::AsString() const {
  // A wide memo holds UTF-16 bytes and the other blob types hold the text's bytes as they are.
  // AsString and AsWideString test the type in opposite ways, so one of them reads the bytes and
  // their calls to each other end.
  if (DataType() == ftWideMemo) return Utf16ToUtf8(AsWideString());
  std::vector<uint8_t> b = AsBytes();
  return std::string(b.begin(), b.end());
}

void TBlobField::SetAsString(const std::string& value) {
  if (DataType() == ftWideMemo) {
    SetAsWideString(Utf8ToUtf16(value));
    return;
  }
  SetAsBytes(std::vector<uint8_t>(value.begin(), value.end()));
}

std::u16string TBlobField::AsWideString() const {
  if (DataType() != ftWideMemo) return Utf8ToUtf16(AsString());
  std::vector<uint8_t> b = AsBytes();
  std::u16string text;
  text.reserve(b.size() / 2);
  // The low byte comes first: 0xAC, 0x20 gives U+20AC. The bound i + 1 leaves out a single byte at
  // the end.
  for (size_t i = 0; i + 1 < b.size(); i += 2) text += static_cast<char16_t>(b[i] | (b[i + 1] << 8));
  return text;
}

void TBlobField::SetAsWideString(const std::u16string& value) {
  if (DataType() != ftWideMemo) {
    SetAsString(Utf16ToUtf8(value));
    return;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(value.size() * 2);
  // Splits each unit by value, low byte first, so the stored order matches AsWideString and does
  // not depend on the machine's byte order.
  for (char16_t c : value) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  SetAsBytes(bytes);
}

Variant TBlobField::AsVariant() const {
  // Null has to be asked for separately, because AsString gives an empty text for a blob without
  // content.
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

void TBlobField::Clear() {
  // Opening for writing and writing nothing takes the place of the null that the base class sends
  // through SetData.
  auto stream = OpenStream(bmWrite);
  if (!stream) DatabaseError(Format(texts::kFieldReadOnly, DisplayName()), DataSet());
  modified_ = true;
}

void TBlobField::LoadFromStream(TStream& stream) {
  // The whole content passes through memory and replaces the old value, with the same checks as
  // SetAsBytes.
  SetAsBytes(stream.ReadAll());
}

void TBlobField::SaveToStream(TStream& stream) const {
  // A blob without content writes zero bytes and raises nothing.
  std::vector<uint8_t> b = AsBytes();
  stream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
}

// The variant's type selects the setter. Texts are converted to the form the field stores, while a
// byte array is written untouched, so for a wide memo it must already hold UTF-16 with the low
// byte first.
void TBlobField::SetVarValue(const Variant& value) {
  if (value.VarType() == TVarType::varOleStr)
    SetAsWideString(value.ToWideString());
  else if (value.VarType() == TVarType::varByteArray)
    SetAsBytes(value.ToBytes());
  else
    SetAsString(value.ToString());
}

}  // namespace plat::dataset
