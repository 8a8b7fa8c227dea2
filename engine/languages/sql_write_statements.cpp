/*
 * Holds the trees of the DELETE, INSERT and UPDATE statements and turns them into SQL text,
 * visitor walks and assignments to columns. PreparePhase1 prepares each column and then its value,
 * and has to run before ExecuteAssignment computes the values and writes them through the column
 * references. Columns and values live in parallel vectors matched by index, so both have to be
 * filled in the same order. UPDATE keeps a further vector for sub-queries, and an assignment still
 * holding one needs an expression before it can be prepared.
 */
#include "engine/languages/sql_write_statements.h"

#include <algorithm>
#include <utility>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/storage/relation.h"

namespace vaz {

namespace {

// A column is prepared first, so that a literal or parameter value takes
// its type; then the value.
void PrepareAssignment(TVazExpression* column, TVazExpression* value, TRazContext* context,
                       TVazPrepareOptions options, const TCheckForOuterReferenceEvent& outer_reference_callback) {
  column->Prepare(context, options, outer_reference_callback);
  // The reference is handed over before the value's own Prepare, since a value already prepared
  // could not take the column's type from it. A value with no first factor is prepared without
  // one.
  if (TVazFactor* first = value->FirstFactor()) first->SetReferenceExpression(column);
  value->Prepare(context, options, outer_reference_callback);
}

// Each value computed and written through its column reference.
void AssignValues(const std::vector<std::unique_ptr<TVazExpression>>& columns,
                  const std::vector<std::unique_ptr<TVazExpression>>& values) {
  // The shorter list sets the count, so a surplus column or value is skipped without an error: 3
  // columns and 2 values give 2 assignments.
  const size_t count = std::min(columns.size(), values.size());
  for (size_t i = 0; i < count; ++i) {
    TOwnedValue result;
    result.type = values[i]->DataType();
    values[i]->Calculate(result.value);
    // The cast also yields null when there is no first factor, so one test catches both an
    // expression without one and one that starts with something other than a simple factor.
    auto* column = dynamic_cast<TVazSimpleFactor*>(columns[i]->FirstFactor());
    if (column == nullptr) throw EVazEngine(kVazInternalErrorCode, FormatArgs{});
    column->AssignValue(result.value, result.type);
  }
}

std::u16string ColumnNameOf(const TVazExpression* column) {
  const auto* factor = dynamic_cast<const TVazSimpleFactor*>(column->FirstFactor());
  return factor != nullptr ? factor->ColumnNameOrLiteral() : std::u16string();
}

// Each text followed by ", ", the comma of the last replaced by `last`.
std::u16string ListText(const std::vector<std::u16string>& items, const std::u16string& last) {
  std::u16string text;
  for (const std::u16string& item : items) text += item + u", ";
  // Only the comma is replaced, so the blank after it stays: a and b with ")" as `last` become "a,
  // b, " and then "a, b) ". The test for empty text keeps size() - 2 from wrapping round.
  if (!text.empty()) text.replace(text.size() - 2, 1, last);
  return text;
}

}  // namespace

// ---- DELETE ------------------------------------------------------------------------------------

TVazSqlDeleteCommand::~TVazSqlDeleteCommand() = default;

std::u16string TVazSqlDeleteCommand::GetSqlText() const {
  std::u16string text = u"DELETE FROM " + SqlNameText(FTableName);
  if (FSearchCondition) text += u" WHERE " + FSearchCondition->SqlText();
  return text;
}

void TVazSqlDeleteCommand::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkOther);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(visitor);
}

void TVazSqlDeleteCommand::PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                                         const TCheckForOuterReferenceEvent& outer_reference_callback) {
  PrepareWhere(FSearchCondition.get(), context, options, outer_reference_callback);
}

void TVazSqlDeleteCommand::Optimize() {
  if (FSearchCondition) FSearchCondition->Optimize();
}

// ---- INSERT ------------------------------------------------------------------------------------

TVazSqlInsertCommand::~TVazSqlInsertCommand() = default;

std::u16string TVazSqlInsertCommand::GetColumnName(int32_t index) const { return ColumnNameOf(GetColumn(index)); }

// Assigning the new query frees whatever FSourceQuery still holds, so a caller that needs the old
// tree takes it with ReleaseSourceQuery first.
void TVazSqlInsertCommand::ReplaceSourceQuery(const std::u16string& table_name) {
  auto* primitive = new TVazSqlTableSimplePrimitive(table_name, u"");
  FSourceQuery = std::make_unique<TVazSqlQuery>(FCatalog, nullptr,
                                                new TVazSqlTableExpression(new TVazSqlTableTerm(primitive)));
}

void TVazSqlInsertCommand::ExecuteAssignment() { AssignValues(FColumns, FValues); }

std::u16string TVazSqlInsertCommand::GetTableList() const {
  std::u16string list = QuotedListItem(FTableName);
  if (FSourceQuery) {
    const std::u16string source = FSourceQuery->GetTableList();
    if (!source.empty()) list += u"," + source;
  }
  return list;
}

std::u16string TVazSqlInsertCommand::GetSqlText() const {
  std::u16string text = u"INSERT INTO " + SqlNameText(FTableName);
  if (!FColumns.empty()) {
    std::vector<std::u16string> names;
    for (const auto& column : FColumns) names.push_back(SqlNameText(ColumnNameOf(column.get())));
    text += u" (" + ListText(names, u")");
  }
  if (FSourceQuery) return text + u" " + FSourceQuery->GetSqlText();
  std::vector<std::u16string> values;
  for (const auto& value : FValues) values.push_back(value->SqlText());
  return text + u" VALUES(" + ListText(values, u")");
}

void TVazSqlInsertCommand::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkOther);
  // The column references are not visited, here or in UPDATE; a visitor's caller that needs them
  // has to go through GetColumn.
  if (FSourceQuery) {
    FSourceQuery->TraverseDepthFirst(visitor);
    return;
  }
  for (const auto& value : FValues) value->TraverseDepthFirst(visitor);
}

void TVazSqlInsertCommand::PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                                         const TCheckForOuterReferenceEvent& outer_reference_callback) {
  // Only the VALUES form fills in a missing column list. The added columns stay in FColumns, so
  // preparing the same tree again finds a list and adds nothing.
  if (FColumns.empty() && !FSourceQuery) {
    TVazAccessorSet* accessors = context != nullptr ? context->AccessorSet() : nullptr;
    // The accessor set's catalog is preferred to the statement's own. Without an accessor set no
    // accessor can be had, so the step ends in error 50 even when the table is found.
    TVazCatalog* catalog = accessors != nullptr ? accessors->Catalog() : FCatalog;
    const TVazRltnIdx rltn_idx = catalog != nullptr ? catalog->FindRltnIdx(FTableName) : 0;
    TVazAccessor* accessor = accessors != nullptr && rltn_idx > 0 ? accessors->GetAccessor(rltn_idx) : nullptr;
    if (accessor == nullptr) throw EVazEngine(50, FTableName);
    const TVazRelation* relation = accessor->Relation();
    // Field numbers start at 1 and follow the table's order: 3 values for a table of 5 columns
    // give references to fields 1, 2 and 3.
    const int32_t count = std::min(relation->ColumnCount(), GetValueCount());
    for (int16_t field_no = 1; field_no <= count; ++field_no)
      AddColumn(TVazExpression::CreateFactor(TVazSimpleFactor::CreateColumnReference(relation->GetFieldName(field_no))));
  }
  if (FSourceQuery) {
    FSourceQuery->PreparePhase1(context, options, outer_reference_callback);
    return;
  }
  const size_t count = std::min(FColumns.size(), FValues.size());
  for (size_t i = 0; i < count; ++i)
    PrepareAssignment(FColumns[i].get(), FValues[i].get(), context, options, outer_reference_callback);
}

void TVazSqlInsertCommand::PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                                         const TCheckForOuterReferenceEvent& outer_reference_callback) {
  PrepareWhere(nullptr, context, options, outer_reference_callback);
}

void TVazSqlInsertCommand::Optimize() {
  if (FSourceQuery) FSourceQuery->Optimize();
}

// ---- UPDATE ------------------------------------------------------------------------------------

TVazSqlUpdateCommand::~TVazSqlUpdateCommand() = default;

// Fills both vectors, one with the value and the other with null, as AddSubQuery does the other
// way round, so that an index means the same assignment in both. SET a = 1, b = (SELECT ...) gives
// FExpressions {1, null} and FSubQueries {null, query}.
void TVazSqlUpdateCommand::AddExpression(TVazExpression* expression) {
  FExpressions.emplace_back(expression);
  FSubQueries.emplace_back();
}

void TVazSqlUpdateCommand::AddSubQuery(TVazSqlQuery* query) {
  FExpressions.emplace_back();
  FSubQueries.emplace_back(query);
}

bool TVazSqlUpdateCommand::GetHasSubQueries() const {
  return std::any_of(FSubQueries.begin(), FSubQueries.end(), [](const auto& q) { return q != nullptr; });
}

// Leaves the sub-query slot as it is. Turning a sub-query into an expression therefore takes two
// calls, this one and ReplaceSubquery with null; otherwise GetHasSubQueries goes on reporting it.
// An index out of range throws from at().
void TVazSqlUpdateCommand::ReplaceExpression(int32_t index, TVazExpression* new_expression) {
  FExpressions.at(static_cast<size_t>(index)).reset(new_expression);
}

std::unique_ptr<TVazSqlQuery> TVazSqlUpdateCommand::ReplaceSubquery(int32_t index, TVazSqlQuery* new_subquery) {
  std::unique_ptr<TVazSqlQuery>& slot = FSubQueries.at(static_cast<size_t>(index));
  // Moved out before the reset, which would otherwise free the query that the caller is to get.
  std::unique_ptr<TVazSqlQuery> old = std::move(slot);
  slot.reset(new_subquery);
  return old;
}

void TVazSqlUpdateCommand::ExecuteAssignment() { AssignValues(FColumns, FExpressions); }

// Relies on PreparePhase1 having passed, which guarantees an expression for every column. Values
// left in the vector by an earlier call are dropped first.
void TVazSqlUpdateCommand::CalculateAssignments(std::vector<std::unique_ptr<TOwnedValue>>& values) const {
  values.clear();
  const size_t count = std::min(FColumns.size(), FExpressions.size());
  for (size_t i = 0; i < count; ++i) {
    TOwnedValue result;
    result.type = FExpressions[i]->DataType();
    FExpressions[i]->Calculate(result.value);
    auto kept = std::make_unique<TOwnedValue>();
    kept->type = result.type;
    // `result` ends with this pass of the loop, so the value is copied through its type's own
    // Assign into a holder that lives on in the vector.
    result.type->Assign(kept->value, result.value, result.type);
    values.push_back(std::move(kept));
  }
}

// Evaluates no expression, so every value can be computed before any column is changed.
// ExecuteAssignment instead writes each value before it computes the next.
void TVazSqlUpdateCommand::AssignCalculated(const std::vector<std::unique_ptr<TOwnedValue>>& values) const {
  for (size_t i = 0; i < values.size() && i < FColumns.size(); ++i) {
    auto* column = dynamic_cast<TVazSimpleFactor*>(FColumns[i]->FirstFactor());
    if (column == nullptr) throw EVazEngine(kVazInternalErrorCode, FormatArgs{});
    column->AssignValue(values[i]->value, values[i]->type);
  }
}

std::u16string TVazSqlUpdateCommand::GetSqlText() const {
  std::vector<std::u16string> assignments;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    std::u16string value;
    // An expression wins over a sub-query left in the same slot; an assignment with neither is
    // written with nothing after the equals sign.
    if (i < FExpressions.size() && FExpressions[i]) {
      value = FExpressions[i]->SqlText();
    } else if (i < FSubQueries.size() && FSubQueries[i]) {
      value = u"(" + FSubQueries[i]->GetSqlText() + u")";
    }
    assignments.push_back(FColumns[i]->SqlText() + u" = " + value);
  }
  std::u16string text = u"UPDATE " + SqlNameText(FTableName) + u" SET ";
  for (size_t i = 0; i < assignments.size(); ++i) text += (i > 0 ? u", " : u"") + assignments[i];
  if (FSearchCondition) text += u" WHERE " + FSearchCondition->SqlText();
  return text;
}

void TVazSqlUpdateCommand::TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) {
  visitor.Visit(this, snkOther);
  for (const auto& expression : FExpressions)
    if (expression) expression->TraverseDepthFirst(visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(visitor);
  for (const auto& query : FSubQueries)
    if (query) query->TraverseDepthFirst(visitor);
}

bool TVazSqlUpdateCommand::CheckForOuterReference(TVazSqlQuery* source, const std::u16string& column_name,
                                                  TVazSqlVariable*& variable) {
  return AddOuterReference(source, column_name, variable);
}

void TVazSqlUpdateCommand::PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                                         const TCheckForOuterReferenceEvent& outer_reference_callback) {
  for (size_t i = 0; i < FColumns.size(); ++i) {
    TVazExpression* value = i < FExpressions.size() ? FExpressions[i].get() : nullptr;
    if (value == nullptr) RaiseSqlCommandError(187, FormatArgs{FormatArg(std::u16string(u"sub-query in SET"))});
    PrepareAssignment(FColumns[i].get(), value, context, options, outer_reference_callback);
  }
}

void TVazSqlUpdateCommand::PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                                         const TCheckForOuterReferenceEvent& outer_reference_callback) {
  PrepareWhere(FSearchCondition.get(), context, options, outer_reference_callback);
}

void TVazSqlUpdateCommand::Optimize() {
  if (FSearchCondition) FSearchCondition->Optimize();
}

}  // namespace vaz
