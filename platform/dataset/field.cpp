// The field base and the field list.
#include "platform/dataset/field.h"

#include <algorithm>

#include "platform/dataset/dataset.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"

namespace plat::dataset {

// Ties a field to its dataset and moves its values through it: reads end in GetData and writes in
// SetData, both of which need a dataset. Many typed accessors of the base just raise an access
// error, and field classes override those that their type can serve. SetDataSet and the destructor
// keep dataset_ and the dataset's field list in step; name, size and kind change only after an
// inactive check. The list holds plain pointers and its own code deletes no field.
TField::TField(TComponent* owner) : TComponent(owner) {}

TField::~TField() {
  NotifyRemoval();
  // Removes the entry directly, without the open check of SetDataSet, because that check can raise
  // and an exception must not leave a destructor.
  if (dataset_ != nullptr) dataset_->fields_.Remove(this);
}

void TField::CheckInactive() const {
  if (dataset_ != nullptr) dataset_->CheckInactive();
}

void TField::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  // The checks that can raise come before the first change, so a refused move leaves the field in
  // its old dataset and list.
  if (dataset_ != nullptr) dataset_->CheckInactive();
  if (dataset != nullptr) {
    dataset->CheckInactive();
    if (dataset->FindField(field_name_) != nullptr)
      DatabaseError(Format(texts::kDuplicateFieldName, field_name_), dataset);
  }
  if (dataset_ != nullptr) dataset_->fields_.Remove(this);
  dataset_ = dataset;
  if (dataset_ != nullptr) dataset_->fields_.Add(this);
}

void TField::SetFieldName(const std::string& name) {
  if (name == field_name_) return;
  CheckInactive();
  if (dataset_ != nullptr) {
    TField* other = dataset_->FindField(name);
    // The field's own entry is in the list too, so finding itself is no clash; this allows a new
    // name that SameText takes as equal to the old one.
    if (other != nullptr && other != this) DatabaseError(Format(texts::kDuplicateFieldName, name), dataset_);
  }
  field_name_ = name;
}

std::string TField::DisplayName() const { return display_label_.empty() ? field_name_ : display_label_; }

void TField::SetSize(int size) {
  CheckInactive();
  size_ = size;
}

void TField::SetFieldKind(TFieldKind kind) {
  if (kind == field_kind_) return;
  CheckInactive();
  field_kind_ = kind;
}

// An explicit width wins, then the size, then 10: size 20 without a width gives 20, size 0 gives
// 10.
int TField::DisplayWidth() const {
  if (display_width_ > 0) return display_width_;
  return size_ > 0 ? size_ : 10;
}

void TField::FocusControl() {
  if (dataset_ != nullptr && dataset_->Active()) dataset_->DataEvent(deFocusControl, this);
}

int TField::Index() const { return dataset_ ? dataset_->Fields().IndexOf(this) : -1; }

bool TField::CanModify() const {
  if (read_only_ || field_kind_ == fkCalculated || field_kind_ == fkLookup || dataset_ == nullptr) return false;
  return dataset_->CanModify();
}

bool TField::GetData(Variant& value) const {
  if (dataset_ == nullptr) DatabaseError(Format("Field '%s' has no dataset", DisplayName()));
  // While OnValidate runs, the handler's reads get the value about to be written instead of the
  // one in the record. A pending null gives false.
  if (validating_ && validate_value_ != nullptr) {
    value = *validate_value_;
    return !value.IsClear();
  }
  if (!dataset_->GetFieldData(const_cast<TField*>(this), value)) {
    value = Variant::Null();
    return false;
  }
  return true;
}

void TField::SetData(const Variant& value) {
  if (dataset_ == nullptr) DatabaseError(Format("Field '%s' has no dataset", DisplayName()));
  dataset_->SetFieldData(this, value);
}

// Lends the value to GetData by pointer while the handler runs. The pointer refers to the caller's
// variant, so it is dropped on both the normal and the failing path. A handler rejects the value
// by throwing, which passes on to the writer.
void TField::Validate(const Variant& value) {
  if (!OnValidate) return;
  validating_ = true;
  validate_value_ = &value;
  try {
    OnValidate(this);
  } catch (...) {
    validating_ = false;
    validate_value_ = nullptr;
    throw;
  }
  validating_ = false;
  validate_value_ = nullptr;
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

bool TField::IsNull() const {
  Variant v;
  return !GetData(v);
}

void TField::Clear() { SetData(Variant::Null()); }

Variant TField::AsVariant() const {
  Variant v;
  return GetData(v) ? v : Variant::Null();
}

// A clear value goes to the virtual Clear, so SetVarValue overrides need not deal with null.
void TField::SetAsVariant(const Variant& value) {
  if (value.IsClear())
    Clear();
  else
    SetVarValue(value);
}

void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

// Built on AsVariant: a class whose AsVariant calls AsString must override this too, or the two
// would call each other without end.
std::string TField::AsString() const { return AsVariant().ToString(); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
int64_t TField::AsLargeInt() const { AccessError("LargeInt"); }
void TField::SetAsLargeInt(int64_t) { AccessError("LargeInt"); }
std::u16string TField::AsWideString() const { return Utf8ToUtf16(AsString()); }
void TField::SetAsWideString(const std::u16string& value) { SetAsString(Utf16ToUtf8(value)); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
TCurrency TField::AsCurrency() const { return TCurrency::FromDouble(AsFloat()); }
void TField::SetAsCurrency(TCurrency value) { SetAsFloat(value.ToDouble()); }

std::string TField::GetText(bool) const { return AsString(); }

std::string TField::TextFor(bool display_text) const {
  // The handler starts with an empty text, not with the default one, and what it leaves there is
  // the result.
  if (OnGetText) {
    std::string text;
    OnGetText(const_cast<TField*>(this), text, display_text);
    return text;
  }
  return GetText(display_text);
}

void TField::SetText(const std::string& text) {
  // With a handler set, the field writes nothing itself; storing the value is up to the handler.
  if (OnSetText)
    OnSetText(this, text);
  else
    SetAsString(text);
}

void TField::AccessError(const char* type_name) const {
  DatabaseError(Format(texts::kNoFieldAccess, DisplayName(), type_name));
}

void TField::RangeError(double value, double min, double max) const {
  DatabaseError(Format(texts::kFieldRangeError, FloatToStr(value), DisplayName(), FloatToStr(min), FloatToStr(max)));
}

void TField::ConvertError(const char* text_format, const std::string& text) const {
  throw EConvertError(Format(text_format, text, DisplayName()));
}

void TField::SetLookupDataSet(TDataSet* dataset) {
  if (dataset == lookup_dataset_) return;
  // The notification for the old dataset ends before the new one begins. Notification answers the
  // removal of the lookup dataset by clearing the pointer.
  if (lookup_dataset_ != nullptr) RemoveFreeNotification(lookup_dataset_);
  lookup_dataset_ = dataset;
  if (dataset != nullptr) FreeNotification(dataset);
}

void TField::CalcLookupValue() {
  if (lookup_dataset_ == nullptr || !lookup_dataset_->Active() || LookupKeyFields.empty() || dataset_ == nullptr)
    return;
  // Takes the key values from this dataset's current record; a clear result is written through
  // Clear.
  SetValue(lookup_dataset_->Lookup(LookupKeyFields, dataset_->FieldValues(KeyFields), LookupResultField));
}

void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component != nullptr && component == lookup_dataset_) lookup_dataset_ = nullptr;
}

// ---------------------------------------------------------------- TFields

TField* TFields::Fields(int index) const {
  // The check has to precede the cast, since -1 would turn into a huge size_t.
  if (index < 0 || index >= Count()) DatabaseError(texts::kFieldIndexError, dataset_);
  return list_[static_cast<size_t>(index)];
}

TField* TFields::FindField(const std::string& name) const {
  for (TField* f : list_)
    if (SameText(f->FieldName(), name)) return f;
  return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (f == nullptr) DatabaseError(Format(texts::kFieldNotFound, name), dataset_);
  return f;
}

// Returns the first match. Bound numbers single out a field, but 0 and -1 can be shared by several
// unbound, calculated or lookup fields.
TField* TFields::FieldByNumber(int field_no) const {
  for (TField* f : list_)
    if (f->FieldNo() == field_no) return f;
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  auto it = std::find(list_.begin(), list_.end(), field);
  return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

void TFields::Add(TField* field) { list_.push_back(field); }

// Does nothing when the field is not in the list; the order of the others stays.
void TFields::Remove(TField* field) { list_.erase(std::remove(list_.begin(), list_.end(), field), list_.end()); }

}  // namespace plat::dataset
