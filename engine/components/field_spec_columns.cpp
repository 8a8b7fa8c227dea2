/*
 * Spec records with fixed-size text buffers become the engine's column, key, check and foreign-key
 * definitions. A column's type code picks the type factory and the meaning of the spec's shared
 * text, and a formula, if present, is compiled last. The table builder takes the columns first and
 * answers false at the first one refused. Keys, checks and foreign keys follow, and from there on
 * only exceptions report a failure.
 */
#include "engine/components/field_spec_columns.h"

#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/key_defs.h"
#include "engine/foundation/string_types.h"

namespace vaz::components {

std::u16string BufferText(const char16_t* buffer, size_t room) {
  // The room is tested before the unit is read, so a buffer filled to its end without a zero is
  // not overrun.
  size_t len = 0;
  while (len < room && buffer[len] != 0) ++len;
  return std::u16string(buffer, len);
}

std::unique_ptr<TVazColumnDef> FieldSpecToColumnDef(const TVazFieldSpec& field_spec, int16_t table_level,
                                                    const std::u16string& default_collation,
                                                    TVazServices& services) {
  const int16_t type = field_spec.FldType;
  if (type <= 0 || type > 21 || type == 14 || type == 15) return nullptr;
  const bool nullable = (field_spec.Options & kColNullable) != 0;
  const uint16_t options = field_spec.Options;
  std::u16string name = BufferText(field_spec.Name);
  // What this text means depends on the type: the collation of a text column, the values of an
  // enumeration, the index spec of a record id, or the linked table of a link or relation.
  std::u16string select = BufferText(field_spec.SelectOrLink);
  // Float and time types get the low 16 bits of Param only (65538 gives 2), while the string types
  // get the whole value.
  const auto param16 = static_cast<int16_t>(field_spec.Param & 0xFFFF);

  std::unique_ptr<TVazColumnDef> column;
  switch (type) {
    case ctString:
    case ctWideString:
    case ctMemo:
    case ctWideMemo: {
      const bool memo = type == ctMemo || type == ctWideMemo;
      std::u16string collation = select.empty() ? default_collation : select;
      // Memos pass 0 as their length, so Param has no effect on them. The collation is still
      // needed here and is moved away only in the next statement.
      const TVazDataType* data_type =
          TVazDataType::GetStringType(type, nullable, memo ? 0 : field_spec.Param, collation, table_level);
      column.reset(CreateStringColumnDef(std::move(name), data_type, options, std::move(collation)));
      break;
    }
    case ctFloat:
      column.reset(CreateColumnDef(std::move(name), TVazDataType::GetFloatType(type, nullable, param16, table_level),
                                   options));
      break;
    case ctEnum:
      column.reset(CreateColumnDef(
          std::move(name), TVazDataType::GetEnumType(nullable, false, select, u',', 0, table_level), options));
      break;
    case ctRecordId: {
      // The type is made non-nullable even when the spec's options say nullable.
      column.reset(CreateColumnDef(std::move(name), TVazDataType::GetDataType(type, false, table_level), options));
      if (auto* id = dynamic_cast<TVazRecordIdColumnDef*>(column.get())) {
        id->SetIndexSpec(select);
        // Ids count from 1, as for every record-id column the engine makes.
        id->StartValue = 1;
      }
      break;
    }
    case ctLink:
    case ctRelation:
      column.reset(CreateColumnDef(std::move(name), TVazDataType::GetDataType(type, nullable, table_level), options));
      if (auto* adl = dynamic_cast<TVazAdlColumnDef*>(column.get())) adl->LinkedTable = select;
      break;
    case ctTime:
      column.reset(CreateColumnDef(
          std::move(name), TVazDataType::GetDateTimeType(type, nullable, param16, table_level), options));
      break;
    default:
      column.reset(CreateColumnDef(std::move(name), TVazDataType::GetDataType(type, nullable, table_level), options));
      break;
  }
  if (column == nullptr) return nullptr;
  std::u16string formula = BufferText(field_spec.RangeOrFormula);
  // Set last and for columns of every accepted type. If the compiler raises, the unique_ptr frees
  // the half-made column.
  if (!formula.empty()) column->SetCalculation(services.CreateCalculation(formula, table_level));
  return column;
}

bool BuildTableDefinition(int16_t level, const std::u16string& language, TVazServices& services,
                          std::span<const TVazFieldSpec> fields, std::span<const TVazKeySpec> keys,
                          std::span<const TVazCheckSpec> checks, std::span<const TVazIntegrityRuleSpec> integrity_rules,
                          int16_t check_level, TVazTableDefinition& definition) {
  for (const TVazFieldSpec& field : fields) {
    std::unique_ptr<TVazColumnDef> column = FieldSpecToColumnDef(field, level, language, services);
    // Columns added before the refused one stay in the definition, so after false it is incomplete
    // and not fit for use.
    if (column == nullptr) return false;
    // The list takes a raw pointer, so the unique_ptr has to give the column up here.
    definition.Columns.Add(column.release());
  }
  for (const TVazKeySpec& key : keys)
    definition.Keys.Add(new TVazCandidateKeyDef(BufferText(key.Name), BufferText(key.Fields), key.IsPrimaryKey));
  // Tables from level 5 on write column names in square brackets, older
  // ones in curly brackets.
  const bool to_square = check_level > 0 && check_level < 5 && level >= 5;
  // At most one of the two flags is true, so the second replacement below cannot undo the first.
  // From check level 4 to level 6, "{Qty} > 0" becomes "[Qty] > 0"; a check level of 0 sets
  // neither flag.
  const bool to_curly = check_level >= 5 && level < 5;
  for (const TVazCheckSpec& check : checks) {
    std::u16string text = BufferText(check.SearchCondition);
    for (char16_t& c : text) {
      if (to_square && (c == u'{' || c == u'}')) c = c == u'{' ? u'[' : u']';
      if (to_curly && (c == u'[' || c == u']')) c = c == u'[' ? u'{' : u'}';
    }
    // Compiled for the new table's level, hence only after the brackets have been converted.
    definition.Checks.Add(new TVazCheckDef(BufferText(check.Name), services.CreateCondition(text, level)));
  }
  // The action numbers are cast as they stand, so the spec must use the values of
  // TVazReferentialAction.
  for (const TVazIntegrityRuleSpec& rule : integrity_rules)
    definition.ForeignKeys.Add(new TVazForeignKeyDef(
        BufferText(rule.Name), BufferText(rule.IndexSpec), BufferText(rule.MasterTable),
        BufferText(rule.MasterIndexSpec), static_cast<TVazReferentialAction>(rule.UpdateAction),
        static_cast<TVazReferentialAction>(rule.DeleteAction)));
  return true;
}

}  // namespace vaz::components
