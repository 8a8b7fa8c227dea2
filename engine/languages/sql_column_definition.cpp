/*
 * Translates a parsed column definition into the engine's own objects. GetDataType maps the SQL
 * type, with size, precision, text parameter and nullability, to an engine data type.
 * CreateColumnDef builds on that result and adds option flags, an index specification or linked
 * table, and a calculation. Neither changes the definition, so its setters must have been called
 * beforehand.
 */
#include "engine/languages/sql_column_definition.h"

#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/services.h"
#include "engine/foundation/string_types.h"
#include "engine/languages/sql_parser.h"

namespace vaz {

TVazSqlColumnDefinition::TVazSqlColumnDefinition(std::u16string name, TVazSqlType sql_type)
    : FColumnName(std::move(name)), FSqlType(sql_type) {}

// The expression is cloned because each definition owns its own; a definition without one stays
// without.
TVazSqlColumnDefinition::TVazSqlColumnDefinition(const TVazSqlColumnDefinition& source)
    : TObject(),
      FColumnName(source.FColumnName),
      FSqlType(source.FSqlType),
      FSize(source.FSize),
      FPrecision(source.FPrecision),
      FStringParam(source.FStringParam),
      FMayBeNull(source.FMayBeNull),
      FExpression(source.FExpression ? source.FExpression->Clone() : nullptr),
      FExpressionIsDefault(source.FExpressionIsDefault) {}

TVazSqlColumnDefinition::~TVazSqlColumnDefinition() = default;

const TVazDataType* TVazSqlColumnDefinition::GetDataType() const {
  constexpr int16_t kLevel = 6;
  // FStringParam changes its role with the type: it goes into the string types and the enum type
  // here, while CreateColumnDef uses it as index specification for sqlAutoInc and as table name
  // for sqlLink and sqlRelation.
  switch (FSqlType) {
    case sqlNone:
      return nullptr;
    case sqlDouble:
      return TVazDataType::GetFloatType(ctFloat, FMayBeNull, static_cast<int16_t>(FPrecision), kLevel);
    case sqlChar:
    case sqlVarChar:
    case sqlWChar:
    case sqlVarWChar:
      return TVazDataType::GetStringType(TSqlParser::GetVazType(FSqlType), FMayBeNull, FSize, FStringParam, kLevel);
    case sqlTime:
      return TVazDataType::GetDateTimeType(ctTime, FMayBeNull, static_cast<int16_t>(FPrecision), kLevel);
    case sqlEnum:
      return TVazDataType::GetEnumType(FMayBeNull, false, FStringParam, u',', 0, kLevel);
    default: {
      const int8_t column_type = TSqlParser::GetVazType(FSqlType);
      // A negative code means that the SQL type has no engine counterpart.
      return column_type < 0 ? nullptr : TVazDataType::GetDataType(column_type, FMayBeNull, kLevel);
    }
  }
}

TVazColumnDef* TVazSqlColumnDefinition::CreateColumnDef(TVazServices* services) const {
  const TVazDataType* data_type = GetDataType();
  if (data_type == nullptr) return nullptr;
  uint16_t options = 0;
  // For an auto-increment column the flag means UNIQUE.
  if (FMayBeNull) options |= FSqlType == sqlAutoInc ? kColUniqueIdInfo : kColNullable;
  // A default expression does not set this flag, though it is still attached as a calculation
  // below. A nullable column with a SET expression gets kColNullable and kColCalcOnWrite together.
  if (FExpression && !FExpressionIsDefault) options |= kColCalcOnWrite;
  // The vaz:: prefix is needed because the member function of the same name hides the free one.
  // The unique_ptr frees the column if a later step throws, until release() hands it to the
  // caller.
  std::unique_ptr<TVazColumnDef> column(vaz::CreateColumnDef(FColumnName, data_type, options));
  if (!column) return nullptr;
  if (auto* record_id = dynamic_cast<TVazRecordIdColumnDef*>(column.get()); record_id != nullptr && FSqlType == sqlAutoInc) {
    std::u16string index_spec = FStringParam;
    // Square brackets become braces, so [A],[B] is stored as {A},{B}.
    for (char16_t& c : index_spec) {
      if (c == u'[') c = u'{';
      if (c == u']') c = u'}';
    }
    record_id->SetIndexSpec(index_spec);
  }
  if (auto* linked = dynamic_cast<TVazAdlColumnDef*>(column.get());
      linked != nullptr && (FSqlType == sqlLink || FSqlType == sqlRelation))
    linked->LinkedTable = FStringParam;
  // Without services the column is still returned, but with no calculation.
  if (FExpression && services != nullptr)
    column->SetCalculation(services->CreateCalculation(tesVivedSQL, FExpression->SqlText()));
  return column.release();
}

}  // namespace vaz
