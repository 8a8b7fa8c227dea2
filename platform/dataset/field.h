// The field base: one column of a dataset's current record.
//
// A field reads and writes its value through its dataset's field-data
// operations (GetFieldData, SetFieldData), which work on the record buffer
// that the dataset's state selects. Values cross that border as variants of
// one type per field type:
//   ftString, ftFixedChar, ftGuid ............ varString (UTF-8)
//   ftWideString, ftFixedWideChar ............ varOleStr (UTF-16)
//   ftSmallint ............................... varSmallint
//   ftInteger, ftWord, ftAutoInc ............. varInteger
//   ftLargeint ............................... varInt64
//   ftFloat, ftCurrency, ftBCD ............... varDouble
//   ftBoolean ................................ varBoolean
//   ftDate, ftTime, ftDateTime ............... varDate
//   ftBytes, ftVarBytes ...................... varByteArray
// and a null variant for no value. Blob, memo and graphic values go through
// the dataset's blob streams instead. Getters accept any variant that
// converts. Texts follow the process-wide format settings.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/component.h"
#include "platform/dataset/field_type.h"
#include "platform/dataset/variant.h"

namespace plat::dataset {

class TDataSet;

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TField : public TComponent {
 public:
  explicit TField(TComponent* owner);
  ~TField() override;

  TDataSet* DataSet() const { return dataset_; }
  // Moves the field to another dataset (none: detached). Raises "Cannot
  // perform this operation on an open dataset" when either is open.
  void SetDataSet(TDataSet* dataset);

  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& name);
  // The label when set, else the field name.
  std::string DisplayName() const;
  const std::string& DisplayLabel() const { return display_label_; }
  void SetDisplayLabel(const std::string& label) { display_label_ = label; }
  // The column number bound at open; 0 unbound, -1 calculated or lookup.
  int FieldNo() const { return field_no_; }
  TFieldType DataType() const { return data_type_; }
  int Size() const { return size_; }
  void SetSize(int size);
  // Bytes of the value in a calculated-field area.
  virtual int DataSize() const { return 0; }
  // Position in the dataset's calculated-field area (calculated and lookup
  // fields), or among its blob fields (blob fields).
  int Offset() const { return offset_; }
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return field_kind_ == fkCalculated; }
  bool Lookup() const { return field_kind_ == fkLookup; }
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  int DisplayWidth() const;
  void SetDisplayWidth(int value) { display_width_ = value; }
  // How controls align the text (numbers to the right).
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value) { alignment_ = value; }
  // Asks the controls bound to the field to take the focus.
  void FocusControl();
  // Position among the dataset's fields.
  int Index() const;
  virtual bool IsBlob() const { return false; }
  // Whether a value may be written now (dataset modifiable, field not read
  // only, data or internal calculated field).
  bool CanModify() const;

  // The value. IsNull reads the record; Clear writes null.
  bool IsNull() const;
  virtual void Clear();
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  virtual Variant AsVariant() const;
  void SetAsVariant(const Variant& value);
  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  virtual std::u16string AsWideString() const;
  virtual void SetAsWideString(const std::u16string& value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  virtual TCurrency AsCurrency() const;
  virtual void SetAsCurrency(TCurrency value);
  // The text for editing and for display (OnGetText may change both).
  std::string Text() const { return TextFor(false); }
  void SetText(const std::string& text);
  std::string DisplayText() const { return TextFor(true); }

  // The raw value through the dataset: true when there is one. While the
  // field validates a new value, that value is read.
  bool GetData(Variant& value) const;
  void SetData(const Variant& value);
  // The value as UTF-8 text, read by the dataset straight from its record
  // where it can (TDataSet::GetFieldText): 1 with a value, 0 without, -1
  // when the field has to read it through GetData.
  int GetDataText(std::string& text) const;
  // The same for a floating point value (TDataSet::GetFieldNumber).
  int GetDataNumber(double& value) const;
  // Runs OnValidate for a value about to be written (datasets call this
  // from SetFieldData).
  void Validate(const Variant& value);
  // Sends OnChange (the dataset calls it on a field change).
  void Change();

  // Lookup fields: the value of LookupResultField of the record of
  // LookupDataSet whose LookupKeyFields equal this dataset's KeyFields.
  TDataSet* LookupDataSet() const { return lookup_dataset_; }
  void SetLookupDataSet(TDataSet* dataset);
  std::string KeyFields, LookupKeyFields, LookupResultField;
  void CalcLookupValue();

  std::function<void(TField*)> OnChange;
  std::function<void(TField*)> OnValidate;
  std::function<void(TField*, std::string& text, bool display_text)> OnGetText;
  std::function<void(TField*, const std::string& text)> OnSetText;

  void Notification(TComponent* component, TOperation operation) override;

  // Field classes set their type in their constructors; definitions of
  // fixed-width text narrow it when they create a field.
  void SetDataType(TFieldType type) { data_type_ = type; }

 protected:
  virtual std::string GetText(bool display_text) const;
  // Writes a variant of any type, converted to the field's own.
  virtual void SetVarValue(const Variant& value);
  [[noreturn]] void AccessError(const char* type_name) const;
  [[noreturn]] void RangeError(double value, double min, double max) const;
  // Raises the "is not a valid ... value" conversion error for a text.
  [[noreturn]] void ConvertError(const char* text_format, const std::string& text) const;
  void CheckInactive() const;

 private:
  friend class TDataSet;
  std::string TextFor(bool display_text) const;
  TDataSet* dataset_ = nullptr;
  TDataSet* lookup_dataset_ = nullptr;
  std::string field_name_;
  std::string display_label_;
  int field_no_ = 0;
  TFieldType data_type_ = ftUnknown;
  int size_ = 0;
  int offset_ = 0;
  TFieldKind field_kind_ = fkData;
  bool required_ = false;
  bool read_only_ = false;
  bool visible_ = true;
  int display_width_ = 0;
  TAlignment alignment_ = taLeftJustify;
  bool validating_ = false;
  const Variant* validate_value_ = nullptr;
};

// A field class: creates a field of that class owned by `owner`.
using TFieldClass = TField* (*)(TComponent* owner);

// The framework's field class for a type; null for types without one.
TFieldClass DefaultFieldClass(TFieldType type);

// The fields of a dataset, in order.
class TFields {
 public:
  explicit TFields(TDataSet* dataset) : dataset_(dataset) {}
  int Count() const { return static_cast<int>(list_.size()); }
  TField* operator[](int index) const { return Fields(index); }
  // Raises "Field index out of range" for a bad index.
  TField* Fields(int index) const;
  TField* FindField(const std::string& name) const;
  // Raises "Field '%s' not found" (named after the dataset).
  TField* FieldByName(const std::string& name) const;
  TField* FieldByNumber(int field_no) const;
  int IndexOf(const TField* field) const;
  const std::vector<TField*>& List() const { return list_; }

 private:
  friend class TField;
  friend class TDataSet;
  void Add(TField* field);
  void Remove(TField* field);
  TDataSet* dataset_;
  std::vector<TField*> list_;
};

}  // namespace plat::dataset
