/*
 * Turns the parsed CREATE TABLE, ALTER TABLE and CREATE INDEX trees into engine definitions and an
 * index expression. A column request is passed on to the parsed column definition at the same
 * index, while both table commands build their checks through one shared helper that picks the
 * condition language from the command's level. An ALTER TABLE entry may hold no definition, so its
 * lookups test for nil before they ask it anything.
 */
#include "engine/languages/sql_definition_statements.h"

#include <utility>

#include "engine/catalog/catalog.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/services.h"

namespace vaz {

namespace {

// Tables of level 4 and below keep their checks in RuzurAZ.
TVazCheckDef* CreateCheckDefFrom(const TVazSqlCheckConstraint& check, int16_t level, TVazCatalog* catalog) {
  // Only the services can make a condition, so a missing catalog or a catalog without services
  // ends in error 135 before anything is created.
  TVazServices* services = catalog != nullptr ? catalog->Services() : nullptr;
  if (services == nullptr) throw EVazEngine(135, std::u16string(u"The check has no services"));
  const TVazSearchCondition* condition = check.SearchCondition();
  // Level 0 falls outside the range and gets SQL, so an ALTER TABLE whose level was left at its
  // default makes SQL checks, as level 6 does. A check without a condition passes an empty text.
  TVazCondition* made = level >= 1 && level <= 4
                            ? services->CreateCondition(tesRuzurAZ, condition != nullptr ? condition->EasyText() : u"")
                            : services->CreateCondition(tesVivedSQL, condition != nullptr ? condition->SqlText() : u"");
  return new TVazCheckDef(check.Name(), made);
}

}  // namespace

TVazSqlCheckConstraint::TVazSqlCheckConstraint(TVazCatalog*, std::u16string name) : FName(std::move(name)) {}

TVazSqlCheckConstraint::~TVazSqlCheckConstraint() = default;

// ---- CREATE TABLE ------------------------------------------------------------------------------

TVazSqlCreateTableCommand::TVazSqlCreateTableCommand(TVazCatalog* catalog) : TVazSqlCommand(catalog) {}

TVazSqlCreateTableCommand::~TVazSqlCreateTableCommand() = default;

TVazColumnDef* TVazSqlCreateTableCommand::CreateColumnDef(int32_t index, TVazServices* services) const {
  return GetColumnDefinition(index)->CreateColumnDef(services);
}

TVazCheckDef* TVazSqlCreateTableCommand::CreateCheckDef(int32_t index) const {
  return CreateCheckDefFrom(*GetCheckConstraint(index), FLevel, FCatalog);
}

// ---- ALTER TABLE -------------------------------------------------------------------------------

TVazSqlAlterTableCommand::~TVazSqlAlterTableCommand() = default;

void TVazSqlAlterTableCommand::AddAlteration(std::u16string old_name, TVazSqlColumnDefinition* definition) {
  // Both lists grow by one entry even when the definition is nil; otherwise later names and
  // definitions would no longer share an index.
  FColumnNames.push_back(std::move(old_name));
  FColumnDefinitions.emplace_back(definition);
}

std::u16string TVazSqlAlterTableCommand::GetNewColumnName(int32_t index) const {
  const TVazSqlColumnDefinition* definition = GetColumnDefinition(index);
  return definition != nullptr ? definition->ColumnName() : std::u16string();
}

TVazSqlType TVazSqlAlterTableCommand::GetNewColumnType(int32_t index) const {
  const TVazSqlColumnDefinition* definition = GetColumnDefinition(index);
  return definition != nullptr ? definition->SqlType() : sqlNone;
}

TVazColumnDef* TVazSqlAlterTableCommand::CreateColumnDef(int32_t index, TVazServices* services) const {
  const TVazSqlColumnDefinition* definition = GetColumnDefinition(index);
  return definition != nullptr ? definition->CreateColumnDef(services) : nullptr;
}

TVazCheckDef* TVazSqlAlterTableCommand::CreateCheckDef(int32_t index) const {
  return CreateCheckDefFrom(*FCheckConstraints.at(static_cast<size_t>(index)), FLevel, FCatalog);
}

// ---- CREATE INDEX ------------------------------------------------------------------------------

std::u16string TVazSqlCreateIndexCommand::GetVazIndexExpression() const {
  // A column a ascending followed by b descending gives "{a},-{b}"; an empty list gives an empty
  // text.
  std::u16string text;
  for (int32_t i = 0; i < FSortSpecifications.GetCount(); ++i) {
    const TVazSqlSortSpecification* item = FSortSpecifications.GetItem(i);
    if (i > 0) text += u",";
    if (!item->Asc()) text += u"-";
    text += u"{" + item->ColumnNameOrIdx() + u"}";
  }
  return text;
}

}  // namespace vaz
