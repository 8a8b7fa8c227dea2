// Named, typed value cells: the parameters of a statement and the outer
// references of a sub-query live in them. A variable's name is compared by
// the engine's name comparison (case and accents ignored); its type is not
// owned and may be missing until it is set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/data_type.h"
#include "engine/foundation/object_list.h"

namespace vaz {

// The column type a variable reports while it has no data type.
inline constexpr int8_t kSqlVariableUntyped = static_cast<int8_t>(0x9D);

class TVazSqlVariable : public TObject {
 public:
  // The value cell starts empty (zero-filled).
  TVazSqlVariable(std::u16string name, const TVazDataType* data_type);
  // Name and data type of `source`; the value is not copied.
  TVazSqlVariable(const TVazSqlVariable& source);
  TVazSqlVariable& operator=(const TVazSqlVariable&) = delete;
  // Clears the value.
  ~TVazSqlVariable() override;
  virtual TVazSqlVariable* Clone() const;

  const std::u16string& Name() const { return FName; }
  const TVazDataType* DataType() const { return FDataType; }
  const TVazDataValue& Value() const { return FValue; }
  TVazDataValue& Value() { return FValue; }
  // The data type's column type, or kSqlVariableUntyped without one.
  int8_t ColumnType() const;

  // Releases the value through the old type (if any) and takes the new one;
  // the cell is not set to anything.
  void SetDataType(const TVazDataType* data_type);
  // Null through the type; nothing without a type.
  void SetNull();
  // The variable's type assigns `value` of `data_type` to the cell. Engine
  // error 144 without a type.
  void SetValue(const TVazDataValue& value, const TVazDataType* data_type);
  // The variable's type assigns the cell to `value`. Engine error 144
  // without a type.
  void GetValue(TVazDataValue& value) const;
  // The cell converted implicitly to `data_type` into `value`; engine
  // error 44 naming both types when that needs an explicit conversion.
  void GetValueAs(TVazDataValue& value, const TVazDataType* data_type) const;
  // The other variable's cell converted explicitly to this type into this
  // cell.
  void AssignValue(const TVazSqlVariable& variable);
  // Releases the cell through the type.
  void Clear();

 private:
  // The type, or engine error 144 naming the variable.
  const TVazDataType* RequireType() const;

  std::u16string FName;
  const TVazDataType* FDataType;  // not owned
  TVazDataValue FValue;
};

class TVazSqlVariableList : public TObject {
 public:
  TVazSqlVariableList() = default;
  // A clone of every variable of `source`, in order: names and types, no
  // values.
  TVazSqlVariableList(const TVazSqlVariableList& source);
  TVazSqlVariableList& operator=(const TVazSqlVariableList&) = delete;

  // Appends; the list owns the variable from now on.
  void AddVariable(TVazSqlVariable* variable);
  // The first variable whose name equals `name` by the engine's name
  // comparison; nil when none.
  TVazSqlVariable* FindVariable(std::u16string_view name) const;
  // 0-based; EListError outside the list.
  TVazSqlVariable* GetVariable(int32_t index) const;
  int32_t Count() const { return FVariables.Count(); }

 private:
  TvwObjectList FVariables{true};
};

}  // namespace vaz
