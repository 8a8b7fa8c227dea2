/*
 * Evaluates conditions that depend on a second set of rows: comparisons with a sub-query, and
 * full-text CONTAINS. A sub-query comparison is normalized, told its result relation through
 * ReplaceSubSelect, prepared, and then evaluated per outer record, either by a key search in the
 * sorted result or, where no order can serve, as an EXISTS rewritten to hold the comparison inside
 * the sub-query. CONTAINS binds to an accessor when prepared, searches once, and answers each
 * record from the stored hits. The visitors start those searches, detect outer references and
 * carry alias changes into sub-queries.
 */
#include "engine/languages/sql_subquery_predicates.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/string_types.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/sql_std_functions.h"
#include "engine/storage/fulltext_result.h"
#include "engine/foundation/collation.h"
#include "engine/languages/sql_command.h"
#include "engine/foundation/sort_def.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/languages/sql_query.h"
#include "engine/languages/sql_result_set.h"
#include "engine/storage/index_keys.h"

namespace vaz {

// ---- sub-query predicates --------------------------------------------------------------------

TVazSqlSubQueryComparison::TVazSqlSubQueryComparison(const TVazSqlSubQueryComparison& source)
    : TVazBooleanFactor(source),
      FIsAll(source.FIsAll),
      FSubQuery(source.FSubQuery),
      FSubResultSet(source.FSubResultSet),
      FSubResultSetIndexNo(source.FSubResultSetIndexNo) {}

TVazSqlSubQueryComparison::~TVazSqlSubQueryComparison() = default;

// Must run before Prepare, which raises error 187 while the relation is still null. The relation
// is found by name, so the sub-query's result has to be known to the catalog by then.
void TVazSqlSubQueryComparison::ReplaceSubSelect(TVazCatalog* catalog, const std::u16string& table_name) {
  FSubResultSet = catalog != nullptr ? catalog->FindRelation(table_name) : nullptr;
}

// An equality that Normalize turned into IN also reads as IN here, so the text can differ before
// and after normalization.
std::u16string TVazSqlSubQueryComparison::SqlText() const {
  const std::u16string text = FIsNot ? u"NOT " : u"";
  if (FSubQuery && FComparisonOperator == tcoExists && FSubQuery->TableExpression() != nullptr)
    return text + u"Exists(" + FSubQuery->TableExpression()->GetSqlText() + u") ";
  if (FSubQuery && FComparisonOperator == tcoIn && FExpressionLeft)
    return text + FExpressionLeft->SqlText() + u" IN (" + FSubQuery->GetSqlText() + u") ";
  return u"<NOT YET IMPLEMENTED>";
}

std::u16string TVazSqlSubQueryComparison::EasyText() const { return u"NOT YET IMPLEMENTED"; }

// Conditions inside the sub-query may name a table of the enclosing select, so the new name has to
// reach them as well as the left operand.
void TVazSqlSubQueryComparison::ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) {
  TVazBooleanFactor::ReplaceAlias(alias, internal_name);
  if (!FSubQuery) return;
  TVazReplaceOuterAliasVisitor visitor{std::u16string(alias), std::u16string(internal_name)};
  FSubQuery->TraverseDepthFirst(visitor);
}

// Brings membership tests into the one form FindInSubResult can search: operator IN over a result
// sorted ascending by its first column. An equality without ALL means the same as IN and is
// converted; = ALL keeps its operator and is left for RewriteIntoExists.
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
    // TOP picks its rows by the written order, which is about to be replaced. TOP 3 ordered by a
    // price descending would yield three other rows once sorted by column 1, so the combination is
    // refused instead of answered wrongly. TOP without a written order passes.
    const TVazSqlSelectExpression* select =
        FSubQuery->TableExpression() != nullptr ? FSubQuery->TableExpression()->GetSelect() : nullptr;
    if (select != nullptr && select->TopCount() > 0)
      RaiseSqlCommandError(187, FormatArgs{FormatArg(std::u16string(u"TOP in sub-query"))});
  }
  // The written order has no influence on membership, so it gives way to the one the key search
  // needs.
  sorts.Clear();
  sorts.Add(new TVazSqlSortSpecification(u"1", true));
}

// Chooses how DoEvaluate will get its answer. IN keeps its operator if the sub-query's relation
// offers an order to search; other operators, and IN without such an order, become EXISTS. Needs
// the relation set by ReplaceSubSelect.
void TVazSqlSubQueryComparison::Prepare(TRazContext* context, TVazPrepareOptions options,
                                        const TCheckForOuterReferenceEvent& outer_reference_callback) {
  TVazBooleanFactor::Prepare(context, options, outer_reference_callback);
  if (!FSubQuery || FSubResultSet == nullptr)
    RaiseSqlCommandError(187, FormatArgs{FormatArg(std::u16string(u"sub-query without a result"))});
  // A number left from an earlier preparation or taken over by the copy constructor must not
  // count, since a negative value is what triggers the rewrite below.
  FSubResultSetIndexNo = -1;
  auto* result_set = dynamic_cast<TVazResultSet*>(FSubResultSet);
  if (FComparisonOperator == tcoIn) {
    if (result_set != nullptr) {
      // A result set is searched through its own sort order, so no index has to be found or
      // created.
      FSubResultSetIndexNo = kNativeSortNo;
    } else if (FExpressionLeft && FExpressionLeft->IsColumnName() && FSubResultSet->ColumnCount() > 0) {
      // A relation that is not a result set needs an index on its first field, ascending. It is
      // requested only when the left operand is a plain column; a computed operand leaves the
      // number at -1 and takes the EXISTS route.
      TVazSortDef index_def(u"IN Sort Order");
      index_def.LevelCount = 1;
      TVazSortItem& level = index_def.Items[0];
      level.FieldNo = 1;
      level.Descending = false;
      level.Length = static_cast<int16_t>(FSubResultSet->GetFieldSize(1));
      level.KeyType = static_cast<uint8_t>(FSubResultSet->GetDataType(1));
      // The key size is derived from the level's type and length, so this has to follow their
      // assignment.
      index_def.SetSize(SortDefKeySize(index_def, FSubResultSet->Level()));
      FSubResultSetIndexNo = FSubResultSet->FindIndex(
          index_def, static_cast<TVazIndexFindOptions>((1u << tifoCreate) | (1u << tifoNoReverse)));
    }
  }
  // The index number is set for IN alone, so <, > and the like, and = ALL, always pass through
  // here.
  if (FSubResultSetIndexNo < 0 && FComparisonOperator != tcoExists) RewriteIntoExists();
  // EXISTS asks only whether there is a row, so one is enough. This comes after the rewrite so
  // that rewritten comparisons profit too.
  if (result_set != nullptr && FComparisonOperator == tcoExists) result_set->SetTopCount(1);
}

// Moves the comparison into the sub-query's own condition. x < ANY (SELECT y ...) becomes EXISTS
// (SELECT y ... WHERE y > x), and x < ALL (SELECT y ...) becomes NOT EXISTS (SELECT y ... WHERE y
// <= x). The sub-query then depends on the outer record.
void TVazSqlSubQueryComparison::RewriteIntoExists() {
  TVazSqlSelectExpression* select =
      FSubQuery->TableExpression() != nullptr ? FSubQuery->TableExpression()->GetSelect() : nullptr;
  if (select == nullptr || select->SelectElementCount() == 0 || select->GetSelectElement(0)->ScalarExpression() == nullptr)
    RaiseSqlCommandError(187, FormatArgs{FormatArg(std::u16string(u"comparison with a sub-query of this form"))});
  auto* compared = new TVazBooleanFactor();
  // A clone, because the select list keeps its own expression while the new factor takes this one.
  compared->SetExpressionLeft(select->GetSelectElement(0)->ScalarExpression()->Clone());
  TVazComparisonOperator op = tcoNone;
  switch (FComparisonOperator) {
    case tcoEqual:
    case tcoUnequal:
    case tcoLess:
    case tcoLessOrEqual:
    case tcoGreater:
    case tcoGreaterOrEqual:
      // The sub-query's column now stands on the left and the outer value on the right, so the
      // operator changes sides: x < y is written y > x.
      op = MirrorComparison(FComparisonOperator);
      break;
    case tcoIn:
      op = tcoEqual;
      break;
    default:
      break;
  }
  // ALL holds when no row contradicts it, hence the opposite operator and a flipped NOT. For x <
  // ALL, > turns into <= and the test looks for a counterexample.
  if (FIsAll) {
    op = NegateComparison(op);
    FIsNot = !FIsNot;
  }
  compared->SetComparisonOperator(op);
  // Ownership passes to the new factor and the left operand is null from here on; the EXISTS
  // branch of DoEvaluate does not read it. Its columns belong to the enclosing select, so inside
  // the sub-query they must be outer references.
  TVazExpression* outer_value = FExpressionLeft.release();
  if (outer_value != nullptr) outer_value->ConvertColumnsToOuterRefs();
  compared->SetExpressionRight(outer_value);
  FComparisonOperator = tcoExists;
  // An element such as MAX(y) has a value only once its group is complete, so the test cannot go
  // into WHERE there.
  const bool in_having = select->GetIsAggregated() || select->IsDistinct();
  std::unique_ptr<TVazSearchCondition> old_condition =
      in_having ? select->ExtractHavingCondition() : select->ExtractSearchCondition();
  // The old condition is wrapped as a single factor to keep its ORs together: y > x AND (a OR b),
  // not y > x AND a OR b.
  TVazBooleanTerm* rest =
      old_condition ? TVazBooleanTerm::CreateSimple(TVazBooleanFactor::CreateSearchCondition(old_condition.release(), false))
                    : nullptr;
  TVazSearchCondition* condition = TVazSearchCondition::CreateSimple(new TVazBooleanTerm(compared, rest));
  if (in_having)
    select->SetHavingCondition(condition);
  else
    select->SetSearchCondition(condition);
}

// A null left operand gives unknown, with or without NOT; otherwise the answer is true or false.
uint8_t TVazSqlSubQueryComparison::DoEvaluate(TVazRltnIdxSet& rltn_idxs) {
  // Which outer relations the sub-query reads is not worked out here, so every index from 1 to 254
  // is reported as used.
  for (int32_t idx = 1; idx <= 254; ++idx) IncludeRltnIdx(rltn_idxs, idx);
  if (!FSubQuery || FSubResultSet == nullptr)
    RaiseSqlCommandError(187, FormatArgs{FormatArg(std::u16string(u"sub-query without a result"))});
  // Has to precede any look at the result, which may still belong to a previous outer record.
  if (FSubQuery->MustRecalc()) FSubQuery->Recalc();
  uint8_t truth = kTruthFalse;
  if (FComparisonOperator == tcoExists) {
    truth = FSubResultSet->RecordCount() > 0 ? kTruthTrue : kTruthFalse;
  } else {
    TOwnedValue value;
    value.type = FExpressionLeft->DataType();
    FExpressionLeft->Calculate(value.value);
    // Leaves before the negation below, which knows two values only and would turn unknown into
    // true.
    if (value.type == nullptr || value.type->IsNull(value.value)) return kTruthUnknown;
    truth = FindInSubResult(value.value, value.type) ? kTruthTrue : kTruthFalse;
  }
  if (FIsNot) truth = truth == kTruthTrue ? kTruthFalse : kTruthTrue;
  return truth;
}

// Searches the first column of the sorted result for the value: converts it to that column's type,
// builds a record holding just that column, derives the search key from it and looks the key up. A
// step that fails counts as not found.
bool TVazSqlSubQueryComparison::FindInSubResult(const TVazDataValue& value, const TVazDataType* type) {
  if (FSubResultSet->RecordCount() == 0) return false;
  const TVazDataType* key_type = FSubResultSet->GetColumnDef(1)->DataType;
  TOwnedValue key;
  key.type = key_type;
  if (!TVazDataType::CanConvert(type, key_type, true)) return false;
  TVazDataType::Convert(value, key.value, type, key_type, true);
  // Only a value the key holds as it is can be among the sub-query's
  // values: 2.5 would round to the key 2, a text longer than the column
  // would lose its end, a wide integer its high bits.
  if (key_type != type && TVazDataType::CanConvert(key_type, type, true)) {
    TOwnedValue back;
    back.type = type;
    try {
      TVazDataType::Convert(key.value, back.value, key_type, type, true);
    } catch (const EVazEngine&) {
      // A key that cannot be expressed in the value's own type cannot equal the value.
      return false;
    }
    if (TVazDataType::Compare(value, back.value, type, type, TStrCmpOptions{}) != kCmpEqual) return false;
  }
  // At least one byte, so that the buffer has a valid address even for a record size of 0.
  std::vector<uint8_t> record(static_cast<size_t>(std::max(FSubResultSet->RecordSize(), 1)));
  if (FSubResultSet->PutValue(record.data(), 1, key_type, key.value) < 0) return false;
  auto search = NewIndexInfo();
  auto found = NewIndexInfo();
  if (auto* result_set = dynamic_cast<TVazResultSet*>(FSubResultSet)) {
    const TVazSortDef& order = *result_set->SortOrder();
    if (result_set->CalcIndexInfo(record.data(), order, 0, *search) < 0) return false;
    // A positive position alone is no match; the entry found must also carry the same key.
    return result_set->FindSortInfo(*search, *found) > 0 && result_set->IsSameIndexInfo(search.get(), found.get(), order);
  }
  const TVazSortDef* order = FSubResultSet->OpenIndexDef(FSubResultSetIndexNo);
  if (order == nullptr || FSubResultSet->CalcIndexInfo(record.data(), *order, 0, *search) < 0) return false;
  return FSubResultSet->FindSortInfo(FSubResultSetIndexNo, *search, *found) > 0 &&
         FSubResultSet->IsSameIndexInfo(search.get(), found.get(), *order);
}

// ---- full-text predicate ---------------------------------------------------------------------

TVazSqlFulltextPredicate::TVazSqlFulltextPredicate() { FComparisonOperator = tcoContains; }

// The hits are cloned, so a later search in either object leaves the other's alone, while the
// accessor is shared. FSearched comes along, so a copy of a searched predicate can evaluate at
// once.
TVazSqlFulltextPredicate::TVazSqlFulltextPredicate(const TVazSqlFulltextPredicate& source)
    : TVazBooleanFactor(source),
      FFullTextTable(source.FFullTextTable),
      FSearchColumnNames(source.FSearchColumnNames),
      FAccessor(source.FAccessor),
      FFulltextResult(source.FFulltextResult ? source.FFulltextResult->Clone() : nullptr),
      FSearchColumns(source.FSearchColumns),
      FSearched(source.FSearched) {}

TVazSqlFulltextPredicate::~TVazSqlFulltextPredicate() = default;

// One predicate searches one table: the name given last replaces earlier ones, while columns
// accumulate. A single empty column name stands for all columns, see Prepare.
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
  // An empty table name stays empty and keeps meaning the first accessor in Prepare.
  if (!FFullTextTable.empty() && CollateCompareText(FFullTextTable, alias) == 0)
    FFullTextTable = std::u16string(internal_name);
}

// Binds the predicate to the first accessor whose relation has the table name, or to the first one
// at all when no name was given. An unknown table or column raises error 50. Search must follow
// before DoEvaluate.
void TVazSqlFulltextPredicate::Prepare(TRazContext* context, TVazPrepareOptions options,
                                      const TCheckForOuterReferenceEvent& outer_reference_callback) {
  TVazBooleanFactor::Prepare(context, options, outer_reference_callback);
  TVazAccessorSet* accessors = context != nullptr ? context->AccessorSet() : nullptr;
  // The loop below runs only while this is null, so a binding from an earlier preparation would
  // otherwise survive.
  FAccessor = nullptr;
  for (int32_t i = 0; accessors != nullptr && i < accessors->AccessorCount() && FAccessor == nullptr; ++i) {
    TVazAccessor* accessor = accessors->GetAccessorAt(i);
    if (accessor != nullptr &&
        (FFullTextTable.empty() || accessor->Relation()->IsSameTableName(FFullTextTable)))
      FAccessor = accessor;
  }
  if (FAccessor == nullptr) RaiseSqlCommandError(50, FormatArgs{FormatArg(FFullTextTable)});
  TVazRelation* relation = FAccessor->Relation();
  // Stays empty when all columns are meant, and is handed to SearchFullText that way.
  FSearchColumns.clear();
  const bool all_columns = FSearchColumnNames.size() == 1 && FSearchColumnNames.front().empty();
  for (size_t i = 0; i < FSearchColumnNames.size() && !all_columns; ++i) {
    const int16_t column = relation->FindColumn(FSearchColumnNames[i], false);
    if (column <= 0) RaiseSqlCommandError(50, FormatArgs{FormatArg(FSearchColumnNames[i])});
    FSearchColumns.push_back(column);
  }
  // The previous result object is destroyed here, so pointers to it must be fetched again after
  // each preparation.
  FFulltextResult = std::make_unique<TVazFulltextResult>(relation->HighestRecordNo());
  FSearched = false;
}

// Runs once for the whole relation, not per record, so the search text is calculated before any
// record is tested. A null text is searched as an empty one.
void TVazSqlFulltextPredicate::Search() {
  if (FAccessor == nullptr || !FFulltextResult)
    RaiseSqlCommandError(187, FormatArgs{FormatArg(std::u16string(u"CONTAINS before preparation"))});
  std::u16string search;
  if (FExpressionLeft) {
    TOwnedValue value;
    value.type = FExpressionLeft->DataType();
    FExpressionLeft->Calculate(value.value);
    if (value.type != nullptr && !value.type->IsNull(value.value)) value.type->ConvertToString(value.value, search);
  }
  TVazRelation* relation = FAccessor->Relation();
  // The same result object every time: an execution plan reads the hits
  // through it.
  FFulltextResult->SetMaxRecordCount(relation->HighestRecordNo());
  // The object is reused, so hits of an earlier search text have to go first.
  FFulltextResult->Clear();
  if (relation->SearchFullText(FSearchColumns, search, *FFulltextResult, 0, nullptr) < 0)
    RaiseSqlCommandError(9999, FormatArgs{});
  FSearched = true;
}

uint8_t TVazSqlFulltextPredicate::DoEvaluate(TVazRltnIdxSet& rltn_idxs) {
  // Without a search every record would pass for one without a hit.
  if (FAccessor == nullptr || !FFulltextResult || !FSearched)
    RaiseSqlCommandError(187, FormatArgs{FormatArg(std::u16string(u"CONTAINS without a search"))});
  IncludeRltnIdx(rltn_idxs, FAccessor->RltnIdx());
  // NOT simply inverts the lookup: a hit under NOT compares true with true and yields false.
  // Unknown is never returned.
  const bool hit = FFulltextResult->IsIncluded(FAccessor->RecordNo());
  return hit != FIsNot ? kTruthTrue : kTruthFalse;
}

// Works in two modes: given a list, it collects the full-text predicates for the caller; without
// one, it runs their searches on the spot. Rank expressions are refused with error 52 in both. The
// casts rely on the node kind, so the visitor must be handed boolean factors and functions only.
bool TVazFulltextVisitor::PerformOperation(TObject* node) {
  // A full-text predicate is a boolean factor; the other nodes handed over
  // are functions.
  if (NodeKind() == snkBooleanFactor) {
    auto* factor = static_cast<TVazBooleanFactor*>(node);
    if (TVazSqlFulltextPredicate* predicate = factor->AsFulltextPredicate()) {
      if (FFound != nullptr)
        FFound->push_back(predicate);
      else
        predicate->Search();
    } else if (factor->ComparisonOperator() == tcoFullTextRank) {
      RaiseSqlCommandError(52, FormatArgs{FormatArg(std::u16string(u"Not yet implemented"))});
    }
  } else if (TSqlStdFunction* function = static_cast<TVazFunction*>(node)->AsStdFunction();
             function != nullptr && function->SqlFunction() == sftFullTextRank) {
    RaiseSqlCommandError(52, FormatArgs{FormatArg(std::u16string(u"Not yet implemented"))});
  }
  return true;
}

// ---- visitors --------------------------------------------------------------------------------

bool TVazCheckCorrelatedVisitor::PerformOperation(TObject* node) {
  // Factors are most of what it is handed; a factor is no predicate.
  if (NodeKind() != snkBooleanFactor) {
    // The flag is only ever raised here, so one outer reference anywhere in the walk decides the
    // answer.
    if (static_cast<const TVazFactor*>(node)->IsOuterReference()) FIsCorrelated = true;
    return true;
  }
  return static_cast<TVazBooleanFactor*>(node)->AsSubQueryComparison() == nullptr;
}

// Renames in each condition met. Operands that SplitTableExpression turned into queries of their
// own are walked with the same visitor, which also reaches operands split again further down.
bool TVazReplaceOuterAliasVisitor::PerformOperation(TObject* node) {
  if (auto* condition = dynamic_cast<TVazSearchCondition*>(node)) condition->ReplaceAlias(FAliasName, FInternalName);
  // The operands of a set operation are no longer part of its tree.
  if (auto* query = dynamic_cast<TVazSqlQuery*>(node))
    for (TVazSqlQuery* operand : query->SplitQueries()) operand->TraverseDepthFirst(*this);
  return true;
}

}  // namespace vaz
