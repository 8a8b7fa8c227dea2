// Field definitions.
#include "platform/dataset/field_defs.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"

namespace plat::dataset {

// Describes a table's columns and builds field objects from those descriptions. A definition
// gathers name, type, size and attributes, and the setters here report each edit with
// Changed(false). CreateField then picks a factory by type, from the dataset or from the defaults
// when there is none, and copies the settings onto the new field. Update refills the collection
// through the dataset's InitFieldDefs.
TFieldDef::TFieldDef(TFieldDefs* owner) : TNamedItem(owner) {}

TFieldDef::TFieldDef(TFieldDefs* owner, const std::string& name, TFieldType data_type, int size, bool required,
                     int field_no)
    : TNamedItem(owner) {
  SetName(name);
  data_type_ = data_type;
  size_ = size;
  field_no_ = field_no;
  if (required) attributes_ |= faRequired;
  Changed(false);
}

TFieldDefs* TFieldDef::FieldDefs() const { return static_cast<TFieldDefs*>(Collection()); }

// Set the size after the type, since the type decides whether it survives: a size of 10 becomes 0
// under ftInteger and 38 under ftGuid, but stays 10 under ftString or a blob type.
void TFieldDef::SetDataType(TFieldType value) {
  data_type_ = value;
  // Types whose size is fixed by the type.
  switch (value) {
    case ftGuid: size_ = 38; break;
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftBytes:
    case ftVarBytes:
    case ftBCD:
      break;
    default:
      if (!IsBlobFieldType(value)) size_ = 0;
      break;
  }
  Changed(false);
}

void TFieldDef::SetSize(int value) {
  size_ = value;
  Changed(false);
}

void TFieldDef::SetPrecision(int value) {
  precision_ = value;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes value) {
  attributes_ = value;
  Changed(false);
}

void TFieldDef::SetRequired(bool value) {
  if (value)
    attributes_ |= faRequired;
  else
    attributes_ &= ~static_cast<unsigned>(faRequired);
  Changed(false);
}

// Zero or less counts as unset, so the third definition made by Add reads 3, and its number shifts
// if its position does.
int TFieldDef::FieldNo() const { return field_no_ > 0 ? field_no_ : Index() + 1; }

void TFieldDef::SetInternalCalcField(bool value) {
  internal_calc_field_ = value;
  Changed(false);
}

TField* TFieldDef::CreateField(TComponent* owner) {
  TDataSet* dataset = FieldDefs() ? FieldDefs()->DataSet() : nullptr;
  TFieldClass make = dataset ? dataset->GetFieldClass(data_type_) : DefaultFieldClass(data_type_);
  if (make == nullptr) DatabaseError(Format("Field '%s' is of an unknown type", Name()), dataset);
  TField* field = make(owner);
  try {
    field->SetFieldName(Name());
    // Tests the created field's own type, because the dataset chooses the class; a GUID definition
    // passes no size on.
    if (data_type_ != ftGuid && (field->DataType() == ftString || field->DataType() == ftWideString ||
                                 field->DataType() == ftBytes || field->DataType() == ftVarBytes || field->IsBlob()))
      field->SetSize(size_);
    field->SetRequired(Required());
    field->SetReadOnly((attributes_ & faReadonly) != 0);
    // Must follow the size step, whose test lists ftString and ftWideString but not the
    // fixed-width types.
    if (data_type_ == ftFixedChar || data_type_ == ftFixedWideChar) field->SetDataType(data_type_);
    if (internal_calc_field_) field->SetFieldKind(fkInternalCalc);
    field->SetDataSet(dataset);
  } catch (...) {
    // The caller gets no pointer when a step throws, so the half-built field is freed here.
    delete field;
    throw;
  }
  return field;
}

void TFieldDef::Assign(const TCollectionItem& source) {
  const auto* other = dynamic_cast<const TFieldDef*>(&source);
  if (other == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  TCollection* c = Collection();
  if (c) c->BeginUpdate();
  try {
    SetName(other->Name());
    // Writing the member directly leaves the size to be copied as it is, where SetDataType could
    // reset it; field_no_ keeps the target's own value.
    data_type_ = other->data_type_;
    size_ = other->size_;
    precision_ = other->precision_;
    attributes_ = other->attributes_;
    internal_calc_field_ = other->internal_calc_field_;
  } catch (...) {
    if (c) c->EndUpdate();
    throw;
  }
  if (c) c->EndUpdate();
}

void TFieldDefs::Add(const std::string& name, TFieldType data_type, int size, bool required) {
  if (name.empty()) DatabaseError("Field name missing", DataSet());
  new TFieldDef(this, name, data_type, size, required, 0);
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
  auto* def = static_cast<TFieldDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseError(Format(texts::kFieldNotFound, name), DataSet());
  return def;
}

void TFieldDefs::Update() {
  UpdateDefs([this] {
    if (DataSet() != nullptr) DataSet()->InitFieldDefs();
  });
}

}  // namespace plat::dataset
