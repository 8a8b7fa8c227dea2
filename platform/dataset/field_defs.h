// Field definitions: what a dataset's columns are, as read from its storage
// or declared in code before a table is created.
#pragma once

#include <string>

#include "platform/dataset/collection.h"
#include "platform/dataset/field_type.h"

namespace plat::dataset {

class TField;
class TComponent;

enum TFieldAttribute : unsigned {
  faHiddenCol = 1,
  faReadonly = 2,
  faRequired = 4,
  faLink = 8,
  faUnNamed = 16,
  faFixed = 32,
};
using TFieldAttributes = unsigned;

class TFieldDefs;

class TFieldDef : public TNamedItem {
 public:
  explicit TFieldDef(TFieldDefs* owner);
  TFieldDef(TFieldDefs* owner, const std::string& name, TFieldType data_type, int size, bool required, int field_no);

  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType value);
  int Size() const { return size_; }
  void SetSize(int value);
  int Precision() const { return precision_; }
  void SetPrecision(int value);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes value);
  bool Required() const { return (attributes_ & faRequired) != 0; }
  void SetRequired(bool value);
  // The column's number; its position + 1 unless set.
  int FieldNo() const;
  void SetFieldNo(int value) { field_no_ = value; }
  bool InternalCalcField() const { return internal_calc_field_; }
  void SetInternalCalcField(bool value);

  TFieldDefs* FieldDefs() const;
  // Creates the field object for this definition on its dataset, owned by
  // `owner`. Raises "Field '%s' is of an unknown type" when the dataset has
  // no field class for the type.
  TField* CreateField(TComponent* owner);
  void Assign(const TCollectionItem& source) override;

 private:
  TFieldType data_type_ = ftUnknown;
  int size_ = 0;
  int precision_ = 0;
  TFieldAttributes attributes_ = 0;
  int field_no_ = 0;
  bool internal_calc_field_ = false;
};

class TFieldDefs : public TDefCollection {
 public:
  explicit TFieldDefs(TDataSet* dataset) : TDefCollection(dataset) {}
  TFieldDef* Items(int index) const { return static_cast<TFieldDef*>(TCollection::Items(index)); }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }
  void Add(const std::string& name, TFieldType data_type, int size = 0, bool required = false);
  // Raises "Field '%s' not found" (named after the dataset) when missing.
  TFieldDef* Find(const std::string& name) const;
  // Re-reads the definitions from the dataset when they are not current.
  void Update() override;

 protected:
  TCollectionItem* NewItem() override { return new TFieldDef(this); }
};

}  // namespace plat::dataset
