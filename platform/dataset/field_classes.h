// The field classes for the column types of the tables: text, numbers,
// booleans, dates and times, binary values, GUIDs and blobs.
//
// Text forms: a number reads in the general format (a float with 15
// significant digits and the settings' decimal separator: 1234.5 reads
// "1234,5" with ','); a boolean reads "True" or "False"; a date, time or
// date-time reads in the settings' short date and long time patterns; an
// empty field reads as the empty text, and an empty number as 0. Writing an
// empty text to a number, boolean or date clears the field.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/field.h"
#include "platform/dataset/guid.h"
#include "platform/dataset/stream.h"

namespace plat::dataset {

// Text of at most Size characters (UTF-8 in AsString).
class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner);
  int DataSize() const override { return Size() + 1; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;

 protected:
  void SetVarValue(const Variant& value) override;
};

// Unicode text of at most Size characters.
class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(TComponent* owner);
  int DataSize() const override { return (Size() + 1) * 2; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  std::u16string AsWideString() const override;
  void SetAsWideString(const std::u16string& value) override;
  Variant AsVariant() const override;

 protected:
  void SetVarValue(const Variant& value) override;
};

// A GUID in its 38-character text form.
class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* owner);
  TGUID AsGuid() const;
  void SetAsGuid(const TGUID& value);
};

class TNumericField : public TField {
 public:
  explicit TNumericField(TComponent* owner) : TField(owner) { SetAlignment(taRightJustify); }
};

// Whole numbers: texts, floats and variants go through SetAsLargeInt.
class TIntegralField : public TNumericField {
 public:
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int64_t AsLargeInt() const override;
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  void SetAsFloat(double value) override;
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }

 protected:
  using TNumericField::TNumericField;
  void SetVarValue(const Variant& value) override;
};

// 32-bit integers (and, by type, 16-bit, unsigned 16-bit, automatic
// numbers). MinValue/MaxValue, when not both 0, narrow the range.
class TIntegerField : public TIntegralField {
 public:
  explicit TIntegerField(TComponent* owner);
  int DataSize() const override { return 4; }
  int32_t MinValue() const { return min_value_; }
  void SetMinValue(int32_t value) { min_value_ = value; }
  int32_t MaxValue() const { return max_value_; }
  void SetMaxValue(int32_t value) { max_value_ = value; }
  Variant AsVariant() const override;
  int32_t AsInteger() const override { return static_cast<int32_t>(AsLargeInt()); }
  void SetAsLargeInt(int64_t value) override;

 protected:
  TIntegerField(TComponent* owner, TFieldType type, int64_t min_range, int64_t max_range);
  virtual Variant Box(int32_t value) const { return Variant(value); }

 private:
  int64_t min_range_, max_range_;
  int32_t min_value_ = 0, max_value_ = 0;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* owner);
  int DataSize() const override { return 2; }

 protected:
  Variant Box(int32_t value) const override { return Variant(static_cast<int16_t>(value)); }
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* owner);
  int DataSize() const override { return 2; }
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner);
};

class TLargeintField : public TIntegralField {
 public:
  explicit TLargeintField(TComponent* owner);
  int DataSize() const override { return 8; }
  Variant AsVariant() const override;
  void SetAsLargeInt(int64_t value) override;
  int32_t AsInteger() const override;
};

// Double-precision numbers; Precision is the significant digits of the
// text (15).
class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* owner);
  int DataSize() const override { return 8; }
  int Precision() const { return precision_; }
  void SetPrecision(int value) { precision_ = value < 2 ? 2 : (value > 15 ? 15 : value); }
  double MinValue() const { return min_value_; }
  void SetMinValue(double value) { min_value_ = value; }
  double MaxValue() const { return max_value_; }
  void SetMaxValue(double value) { max_value_ = value; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }

 protected:
  TFloatField(TComponent* owner, TFieldType type);
  void SetVarValue(const Variant& value) override;

 private:
  bool ReadNumber(double& value) const;
  int precision_ = 15;
  double min_value_ = 0, max_value_ = 0;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* owner);
};

class TBCDField : public TFloatField {
 public:
  explicit TBCDField(TComponent* owner);
};

// DisplayValues "Yes;No" changes the texts; empty means the settings'
// "True;False".
class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner);
  int DataSize() const override { return 2; }
  const std::string& DisplayValues() const { return display_values_; }
  void SetDisplayValues(const std::string& value) { display_values_ = value; }
  std::string AsString() const override;
  // Accepts a leading part of the false or true text, without regard to
  // case; "'%s' is not a valid boolean value for field '%s'" otherwise.
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;

 protected:
  void SetVarValue(const Variant& value) override;

 private:
  std::string TextOf(bool value) const;
  std::string display_values_;
};

// Date and time (and, by type, date only or time only). DisplayFormat, when
// set, is the FormatDateTime pattern of the display text.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner);
  int DataSize() const override { return 8; }
  std::string DisplayFormat;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }

 protected:
  TDateTimeField(TComponent* owner, TFieldType type);
  std::string GetText(bool display_text) const override;
  void SetVarValue(const Variant& value) override;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner);
  int DataSize() const override { return 4; }
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner);
  int DataSize() const override { return 4; }
};

// Fixed-size and variable-size byte values.
class TBinaryField : public TField {
 public:
  int DataSize() const override { return Size(); }
  std::vector<uint8_t> AsBytes() const;
  void SetAsBytes(const std::vector<uint8_t>& value);
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;

 protected:
  TBinaryField(TComponent* owner, TFieldType type);
  void SetVarValue(const Variant& value) override;
};

class TBytesField : public TBinaryField {
 public:
  explicit TBytesField(TComponent* owner) : TBinaryField(owner, ftBytes) {}
};

class TVarBytesField : public TBinaryField {
 public:
  explicit TVarBytesField(TComponent* owner) : TBinaryField(owner, ftVarBytes) {}
  int DataSize() const override { return Size() + 2; }
};

// Blob values, read and written through the dataset's blob streams. A memo
// holds UTF-8 text, a wide memo UTF-16 (two bytes a character).
class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner);
  bool IsBlob() const override { return true; }
  TFieldType BlobType() const { return DataType(); }
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  std::vector<uint8_t> AsBytes() const;
  void SetAsBytes(const std::vector<uint8_t>& value);
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  std::u16string AsWideString() const override;
  void SetAsWideString(const std::u16string& value) override;
  // Null for an empty blob, else the text as a string variant.
  Variant AsVariant() const override;
  void Clear() override;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

 protected:
  TBlobField(TComponent* owner, TFieldType type);
  void SetVarValue(const Variant& value) override;
  std::unique_ptr<TStream> OpenStream(TBlobStreamMode mode) const;

 private:
  bool modified_ = false;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner) : TBlobField(owner, ftMemo) {}
};

class TWideMemoField : public TBlobField {
 public:
  explicit TWideMemoField(TComponent* owner) : TBlobField(owner, ftWideMemo) {}
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}
};

}  // namespace plat::dataset
