// A column definition as the definition statements and CAST write it: the
// SQL type keyword with its size, precision and text parameter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/data_type.h"
#include "engine/languages/sql_expressions.h"
#include "engine/languages/sql_tokens.h"

namespace vaz {

class TVazColumnDef;
class TVazServices;

class TVazSqlColumnDefinition : public TObject {
 public:
  // No expression; the expression would be a default.
  TVazSqlColumnDefinition(std::u16string name, TVazSqlType sql_type);
  // Every field and a clone of the expression.
  TVazSqlColumnDefinition(const TVazSqlColumnDefinition& source);
  TVazSqlColumnDefinition& operator=(const TVazSqlColumnDefinition&) = delete;
  ~TVazSqlColumnDefinition() override;

  const std::u16string& ColumnName() const { return FColumnName; }
  void SetColumnName(std::u16string name) { FColumnName = std::move(name); }
  TVazSqlType SqlType() const { return FSqlType; }
  int32_t Size() const { return FSize; }
  void SetSize(int32_t size) { FSize = size; }
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t precision) { FPrecision = precision; }
  const std::u16string& StringParam() const { return FStringParam; }
  void SetStringParam(std::u16string value) { FStringParam = std::move(value); }
  bool MayBeNull() const { return FMayBeNull; }
  void SetMayBeNull(bool value) { FMayBeNull = value; }
  TVazExpression* Expression() const { return FExpression.get(); }
  // Takes ownership, freeing the old expression.
  void SetExpression(TVazExpression* expression) { FExpression.reset(expression); }
  bool ExpressionIsDefault() const { return FExpressionIsDefault; }
  void SetExpressionIsDefault(bool value) { FExpressionIsDefault = value; }

  // The engine data type (level 6); nil for no or an invalid type.
  const TVazDataType* GetDataType() const;
  // A new engine column of this definition, which the caller owns; nil for
  // no type. A SET expression becomes the column's calculation, made by
  // `services` from its SQL text.
  TVazColumnDef* CreateColumnDef(TVazServices* services) const;

 private:
  std::u16string FColumnName;
  TVazSqlType FSqlType;
  int32_t FSize = 0;
  int32_t FPrecision = 0;
  std::u16string FStringParam;
  bool FMayBeNull = true;
  std::unique_ptr<TVazExpression> FExpression;
  bool FExpressionIsDefault = true;
};

}  // namespace vaz
