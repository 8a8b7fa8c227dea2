/*
 * Gives dataset fields the behaviour that link and wide memo columns need, and picks the field
 * class for a framework type. Each override looks up the column's component type through the
 * dataset's engine definitions and falls back to the framework's behaviour for other columns.
 */
#include "engine/components/vaz_fields.h"

#include "engine/components/vaz_dataset.h"
#include "platform/dataset/text.h"

namespace vaz::components {

using namespace plat::dataset;

namespace {

// The component data type of a field's column; dtUnknown for a calculated
// field or a dataset of another kind.
TVazDataType ColumnDataType(const TField& field) {
  auto* dataset = dynamic_cast<TVazDataSet*>(field.DataSet());
  // FieldNo counts from 1 and the definitions from 0, so field number 3 reads definition 2.
  if (dataset == nullptr || field.FieldNo() <= 0 || field.FieldNo() > dataset->FieldDefsVaz().Count()) return dtUnknown;
  return dataset->FieldDefsVaz().GetFieldDef(field.FieldNo() - 1)->DataTypeVaz();
}

TVazDataSet* LinkDataSet(const TField& field) {
  // A null result tells the callers to use the inherited integer conversion.
  return ColumnDataType(field) == dtLink ? dynamic_cast<TVazDataSet*>(field.DataSet()) : nullptr;
}

template <typename T>
TField* Make(TComponent* owner) {
  return new T(owner);
}

}  // namespace

int32_t TVazStringField::AsInteger() const {
  TVazDataSet* dataset = LinkDataSet(*this);
  // GetLinkData takes a non-const field, hence the cast in this const method.
  return dataset != nullptr ? dataset->GetLinkData(const_cast<TVazStringField*>(this)) : TStringField::AsInteger();
}

void TVazStringField::SetAsInteger(int32_t value) {
  if (TVazDataSet* dataset = LinkDataSet(*this))
    dataset->SetLinkData(this, value);
  else
    TStringField::SetAsInteger(value);
}

int32_t TVazWideStringField::AsInteger() const {
  TVazDataSet* dataset = LinkDataSet(*this);
  return dataset != nullptr ? dataset->GetLinkData(const_cast<TVazWideStringField*>(this))
                            : TWideStringField::AsInteger();
}

void TVazWideStringField::SetAsInteger(int32_t value) {
  if (TVazDataSet* dataset = LinkDataSet(*this))
    dataset->SetLinkData(this, value);
  else
    TWideStringField::SetAsInteger(value);
}

void TVazLargeIntField::SetVarValue(const Variant& value) { SetAsLargeInt(value.ToInt64()); }

std::string TVazBlobField::AsString() const {
  // The text goes through its UTF-16 value, and SetAsString converts the opposite way, so both
  // directions use the same stored form.
  if (ColumnDataType(*this) == dtWideMemo) return Utf16ToUtf8(AsWideString());
  return TBlobField::AsString();
}

void TVazBlobField::SetAsString(const std::string& value) {
  if (ColumnDataType(*this) == dtWideMemo)
    SetAsWideString(Utf8ToUtf16(value));
  else
    TBlobField::SetAsString(value);
}

Variant TVazBlobField::AsVariant() const {
  // Tested first so that a null blob gives a Null variant rather than one holding text.
  if (IsNull()) return Variant::Null();
  return ColumnDataType(*this) == dtWideMemo ? Variant(AsWideString()) : Variant(AsString());
}

TFieldClass VazFieldClass(TFieldType type) {
  switch (type) {
    case ftString:
      // The class value is the address of a Make instance, a function that creates the field for a
      // given owner.
      return &Make<TVazStringField>;
    case ftWideString:
      return &Make<TVazWideStringField>;
    case ftLargeint:
      return &Make<TVazLargeIntField>;
    case ftBlob:
      return &Make<TVazBlobField>;
    default:
      return DefaultFieldClass(type);
  }
}

}  // namespace vaz::components
