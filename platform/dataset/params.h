// Parameters of SQL statements: a name, a type, a value and whether the
// value was set (Bound).
//
// ParseSQL finds the markers in a statement text: a colon followed by a name
// that ends at a blank, tab, ',', ';', ')' or line break. Markers inside
// quoted text ('...', "..." or `...`) do not count, and "::" stands for a
// plain colon. Each marker becomes "?" in the returned text; with do_create
// the parameters are made anew, one per name in the order of first
// appearance (names compared without case).
#pragma once

#include <string>

#include "platform/dataset/collection.h"
#include "platform/dataset/field_type.h"
#include "platform/dataset/variant.h"

namespace plat::dataset {

class TField;
class TParams;

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam : public TCollectionItem {
 public:
  explicit TParam(TParams* owner);

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  std::string DisplayName() const override { return name_; }
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType value);
  TParamType ParamType() const { return param_type_; }
  void SetParamType(TParamType value) { param_type_ = value; }
  int Size() const { return size_; }
  void SetSize(int value) { size_ = value; }
  int Precision() const { return precision_; }
  void SetPrecision(int value) { precision_ = value; }
  int NumericScale() const { return numeric_scale_; }
  void SetNumericScale(int value) { numeric_scale_ = value; }
  bool Bound() const { return bound_; }
  void SetBound(bool value) { bound_ = value; }

  const Variant& Value() const { return value_; }
  // Sets the value, marks it bound, and takes the type from the value when
  // the parameter has none.
  void SetValue(const Variant& value);
  bool IsNull() const { return value_.IsClear(); }
  void Clear();

  int32_t AsInteger() const { return value_.ToInteger(); }
  void SetAsInteger(int32_t value) { SetTyped(ftInteger, Variant(value)); }
  int16_t AsSmallInt() const { return static_cast<int16_t>(value_.ToInteger()); }
  void SetAsSmallInt(int16_t value) { SetTyped(ftSmallint, Variant(value)); }
  int64_t AsLargeInt() const { return value_.ToInt64(); }
  void SetAsLargeInt(int64_t value) { SetTyped(ftLargeint, Variant(value)); }
  std::string AsString() const { return value_.ToString(); }
  void SetAsString(const std::string& value) { SetTyped(ftString, Variant(value)); }
  std::u16string AsWideString() const { return value_.ToWideString(); }
  void SetAsWideString(const std::u16string& value) { SetTyped(ftWideString, Variant(value)); }
  double AsFloat() const { return value_.ToDouble(); }
  void SetAsFloat(double value) { SetTyped(ftFloat, Variant(value)); }
  TCurrency AsCurrency() const { return value_.ToCurrency(); }
  void SetAsCurrency(TCurrency value) { SetTyped(ftCurrency, Variant(value)); }
  bool AsBoolean() const { return value_.ToBoolean(); }
  void SetAsBoolean(bool value) { SetTyped(ftBoolean, Variant(value)); }
  TDateTime AsDateTime() const { return value_.ToDateTime(); }
  void SetAsDateTime(TDateTime value) { SetTyped(ftDateTime, Variant::FromDate(value)); }
  void SetAsDate(TDateTime value) { SetTyped(ftDate, Variant::FromDate(value)); }
  void SetAsTime(TDateTime value) { SetTyped(ftTime, Variant::FromDate(value)); }
  void SetAsMemo(const std::string& value) { SetTyped(ftMemo, Variant(value)); }
  void SetAsBlob(std::vector<uint8_t> value) { SetTyped(ftBlob, Variant(std::move(value))); }

  // Takes the field's type and current value.
  void AssignField(const TField& field);
  void AssignFieldValue(const TField& field, const Variant& value);
  // Copies name, types, size and value of another parameter.
  void Assign(const TCollectionItem& source) override;

 private:
  void SetTyped(TFieldType type, Variant value);
  std::string name_;
  TFieldType data_type_ = ftUnknown;
  TParamType param_type_ = ptUnknown;
  int size_ = 0;
  int precision_ = 0;
  int numeric_scale_ = 0;
  bool bound_ = false;
  Variant value_;
};

class TParams : public TOwnedCollection {
 public:
  explicit TParams(TComponent* owner = nullptr) : TOwnedCollection(owner) {}
  TParam* Items(int index) const { return static_cast<TParam*>(TCollection::Items(index)); }
  TParam* operator[](int index) const { return Items(index); }
  TParam* AddParam() { return static_cast<TParam*>(TCollection::Add()); }
  TParam* CreateParam(TFieldType type, const std::string& name, TParamType param_type);
  TParam* FindParam(const std::string& name) const;
  // Raises "Parameter '%s' not found" (named after the owner).
  TParam* ParamByName(const std::string& name) const;
  // Gives each parameter of this list the value of the parameter of the
  // same name in `source`, if there is one.
  void AssignValues(const TParams& source);
  // The parsed text (markers replaced by "?").
  std::string ParseSQL(const std::string& sql, bool do_create);

 protected:
  TCollectionItem* NewItem() override { return new TParam(this); }
};

// The type a variant's value suggests for a parameter.
TFieldType VarTypeToDataType(TVarType type);

}  // namespace plat::dataset
