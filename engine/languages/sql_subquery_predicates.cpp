#include "engine/languages/sql_subquery_predicates.h"

#include <utility>

#include "engine/catalog/catalog.h"
#include "engine/foundation/collation.h"
#include "engine/languages/sql_command.h"
#include "engine/languages/sql_query.h"

namespace vaz {

// ---- sub-query predicates --------------------------------------------------------------------

TVazSqlSubQueryComparison::TVazSqlSubQueryComparison(const TVazSqlSubQueryComparison& source)
    : TVazBooleanFactor(source),
      FIsAll(source.FIsAll),
      FSubQuery(source.FSubQuery),
      FSubResultSet(source.FSubResultSet),
      FSubResultSetIndexNo(source.FSubResultSetIndexNo) {}

TVazSqlSubQueryComparison::~TVazSqlSubQueryComparison() = default;

void TVazSqlSubQueryComparison::ReplaceSubSelect(TVazCatalog* catalog, const std::u16string& table_name) {
  FSubResultSet = catalog != nullptr ? catalog->FindRelation(table_name) : nullptr;
}

std::u16string TVazSqlSubQueryComparison::SqlText() const {
  const std::u16string text = FIsNot ? u"NOT " : u"";
  if (FSubQuery && FComparisonOperator == tcoExists && FSubQuery->TableExpression() != nullptr)
    return text + u"Exists(" + FSubQuery->TableExpression()->GetSqlText() + u") ";
  if (FSubQuery && FComparisonOperator == tcoIn && FExpressionLeft)
    return text + FExpressionLeft->SqlText() + u" IN (" + FSubQuery->GetSqlText() + u") ";
  return u"<NOT YET IMPLEMENTED>";
}

std::u16string TVazSqlSubQueryComparison::EasyText() const { return u"NOT YET IMPLEMENTED"; }

void TVazSqlSubQueryComparison::ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) {
  TVazBooleanFactor::ReplaceAlias(alias, internal_name);
  if (!FSubQuery) return;
  TVazReplaceOuterAliasVisitor visitor{std::u16string(alias), std::u16string(internal_name)};
  FSubQuery->TraverseDepthFirst(visitor);
}

void TVazSqlSubQueryComparison::Normalize() {
  TVazBooleanFactor::Normalize();
  if (!FSubQuery) return;
  FSubQuery->Optimize();
  if (FComparisonOperator == tcoEqual && !FIsAll) FComparisonOperator = tcoIn;
  if (FComparisonOperator != tcoIn) return;
  TVazSqlSortSpecificationList& sorts = FSubQuery->SortSpecificationList();
  // The order this step gives; a second optimization leaves it as it is.
  const bool own_order = sorts.GetCount() == 1 && sorts.GetItem(0)->Asc() && sorts.GetItem(0)->ColumnNameOrIdx() == u"1";
  if (sorts.GetCount() > 0 && !own_order) {
    const TVazSqlSelectExpression* select =
        FSubQuery->TableExpression() != nullptr ? FSubQuery->TableExpression()->GetSelect() : nullptr;
    if (select != nullptr && select->TopCount() > 0)
      RaiseSqlCommandError(187, FormatArgs{FormatArg(std::u16string(u"TOP in sub-query"))});
  }
  sorts.Clear();
  sorts.Add(new TVazSqlSortSpecification(u"1", true));
}

void TVazSqlSubQueryComparison::Prepare(TRazContext*, TVazPrepareOptions, const TCheckForOuterReferenceEvent&) {
  RaiseSqlCommandError(187, FormatArgs{FormatArg(std::u16string(u"sub-query predicates"))});
}

uint8_t TVazSqlSubQueryComparison::DoEvaluate(TVazRltnIdxSet&) {
  RaiseSqlCommandError(187, FormatArgs{FormatArg(std::u16string(u"sub-query predicates"))});
}

// ---- full-text predicate ---------------------------------------------------------------------

TVazSqlFulltextPredicate::TVazSqlFulltextPredicate() { FComparisonOperator = tcoContains; }

TVazSqlFulltextPredicate::TVazSqlFulltextPredicate(const TVazSqlFulltextPredicate& source)
    : TVazBooleanFactor(source),
      FFullTextTable(source.FFullTextTable),
      FSearchColumnNames(source.FSearchColumnNames),
      FAccessor(source.FAccessor),
      FSearchColumns(source.FSearchColumns) {}

TVazSqlFulltextPredicate::~TVazSqlFulltextPredicate() = default;

void TVazSqlFulltextPredicate::AddSearchColumn(std::u16string table_name, std::u16string column_name) {
  FFullTextTable = std::move(table_name);
  FSearchColumnNames.push_back(std::move(column_name));
}

std::u16string TVazSqlFulltextPredicate::SqlText() const {
  return (FIsNot ? u"NOT " : u"") + std::u16string(u"CONTAINS(") +
         (FExpressionLeft ? FExpressionLeft->SqlText() : std::u16string()) + u" IN " + FFullTextTable + u")";
}

void TVazSqlFulltextPredicate::ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) {
  TVazBooleanFactor::ReplaceAlias(alias, internal_name);
  if (!FFullTextTable.empty() && CollateCompareText(FFullTextTable, alias) == 0)
    FFullTextTable = std::u16string(internal_name);
}

void TVazSqlFulltextPredicate::Prepare(TRazContext*, TVazPrepareOptions, const TCheckForOuterReferenceEvent&) {
  RaiseSqlCommandError(187, FormatArgs{FormatArg(std::u16string(u"CONTAINS"))});
}

uint8_t TVazSqlFulltextPredicate::DoEvaluate(TVazRltnIdxSet&) {
  RaiseSqlCommandError(187, FormatArgs{FormatArg(std::u16string(u"CONTAINS"))});
}

// ---- visitors --------------------------------------------------------------------------------

bool TVazCheckCorrelatedVisitor::PerformOperation(TObject* node) {
  if (dynamic_cast<TVazSqlSubQueryComparison*>(node) != nullptr) return false;
  if (const auto* factor = dynamic_cast<TVazFactor*>(node); factor != nullptr && factor->IsOuterReference())
    FIsCorrelated = true;
  return true;
}

bool TVazReplaceOuterAliasVisitor::PerformOperation(TObject* node) {
  if (auto* condition = dynamic_cast<TVazSearchCondition*>(node)) condition->ReplaceAlias(FAliasName, FInternalName);
  return true;
}

}  // namespace vaz
