/*
 * Implements named value cells and the owning list that holds them. A variable leaves work on its
 * cell to its data type, so storing, reading and converting raise an error while the type is
 * missing, whereas SetNull and Clear then do nothing. The list finds variables by name in the
 * order they were added.
 */
#include "engine/languages/sql_variable.h"

#include <memory>

#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_objects.h"

namespace vaz {

// Type of column, parameter or variable "%s" is not known.
static constexpr int16_t kUnknownTypeCode = 144;

TVazSqlVariable::TVazSqlVariable(std::u16string name, const TVazDataType* data_type)
    : FName(std::move(name)), FDataType(data_type) {}

// The copy's cell starts empty, so the two variables never release the same content; the type is
// shared.
TVazSqlVariable::TVazSqlVariable(const TVazSqlVariable& source)
    : TObject(), FName(source.FName), FDataType(source.FDataType) {}

TVazSqlVariable::~TVazSqlVariable() { Clear(); }

TVazSqlVariable* TVazSqlVariable::Clone() const { return new TVazSqlVariable(*this); }

int8_t TVazSqlVariable::ColumnType() const {
  return FDataType != nullptr ? static_cast<int8_t>(FDataType->ColumnType()) : kSqlVariableUntyped;
}

void TVazSqlVariable::SetDataType(const TVazDataType* data_type) {
  // Must run before the type changes, since the content can only be released by the type that
  // stored it.
  Clear();
  FDataType = data_type;
}

void TVazSqlVariable::SetNull() {
  if (FDataType != nullptr) FDataType->SetNull(FValue);
}

void TVazSqlVariable::SetValue(const TVazDataValue& value, const TVazDataType* data_type) {
  RequireType()->Assign(FValue, value, data_type);
}

void TVazSqlVariable::GetValue(TVazDataValue& value) const {
  const TVazDataType* own = RequireType();
  own->Assign(value, FValue, own);
}

void TVazSqlVariable::GetValueAs(TVazDataValue& value, const TVazDataType* data_type) const {
  TVazDataType::Convert(FValue, value, RequireType(), data_type, false);
}

void TVazSqlVariable::AssignValue(const TVazSqlVariable& variable) {
  TVazDataType::Convert(variable.FValue, FValue, variable.RequireType(), RequireType(), true);
}

void TVazSqlVariable::Clear() {
  if (FDataType != nullptr) FDataType->DoneValue(FValue);
}

const TVazDataType* TVazSqlVariable::RequireType() const {
  if (FDataType == nullptr) throw EVazEngine(kUnknownTypeCode, FName);
  return FDataType;
}

TVazSqlVariableList::TVazSqlVariableList(const TVazSqlVariableList& source) : TObject() {
  // Clone is virtual, so a derived variable that overrides it keeps its class in the copied list.
  for (int32_t i = 0; i < source.Count(); ++i) AddVariable(source.GetVariable(i)->Clone());
}

void TVazSqlVariableList::AddVariable(TVazSqlVariable* variable) {
  // Holds the variable until the list has taken it: if Add throws, it is deleted instead of
  // leaked.
  std::unique_ptr<TVazSqlVariable> owned(variable);
  FVariables.Add(owned.get());
  owned.release();
}

// AddVariable accepts duplicate names; the earliest one added then hides the later ones from this
// search.
TVazSqlVariable* TVazSqlVariableList::FindVariable(std::u16string_view name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TVazSqlVariable* variable = GetVariable(i);
    if (RazSameName(variable->Name(), name)) return variable;
  }
  return nullptr;
}

TVazSqlVariable* TVazSqlVariableList::GetVariable(int32_t index) const {
  return FVariables.ItemAs<TVazSqlVariable>(index);
}

}  // namespace vaz
