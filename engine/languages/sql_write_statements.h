// The trees of the row-changing statements: DELETE, INSERT (a column list
// with one VALUES row or a query as source) and UPDATE (per assignment an
// expression or a sub-query). The write commands of the execution layer run
// them: they ask for the target table, prepare the trees, and let them
// assign the computed values to the columns of the current record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/languages/sql_command.h"
#include "engine/languages/sql_expressions.h"
#include "engine/languages/sql_query.h"

namespace vaz {

class TOwnedValue;

class TVazSqlDeleteCommand : public TVazSqlCommand {
 public:
  explicit TVazSqlDeleteCommand(TVazCatalog* catalog) : TVazSqlCommand(catalog) {}
  ~TVazSqlDeleteCommand() override;

  // Nil: every row.
  TVazSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  // Takes ownership.
  void SetSearchCondition(TVazSearchCondition* condition) { FSearchCondition.reset(condition); }
  // Hands the condition to the caller; the statement then has none.
  std::unique_ptr<TVazSearchCondition> ExtractSearchCondition() { return std::move(FSearchCondition); }

  std::u16string GetSqlText() const override;
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) override;
  // Stores the context and prepares WHERE with the outer-reference callback.
  void PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  void Optimize() override;

 private:
  std::unique_ptr<TVazSearchCondition> FSearchCondition;
};

class TVazSqlInsertCommand : public TVazSqlCommand {
 public:
  explicit TVazSqlInsertCommand(TVazCatalog* catalog) : TVazSqlCommand(catalog) {}
  ~TVazSqlInsertCommand() override;

  // Each takes ownership; a column is a bare column reference.
  void AddColumn(TVazExpression* column) { FColumns.emplace_back(column); }
  void AddValue(TVazExpression* value) { FValues.emplace_back(value); }
  int32_t GetColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
  // The name of the column reference.
  std::u16string GetColumnName(int32_t index) const;
  TVazExpression* GetColumn(int32_t index) const { return FColumns.at(static_cast<size_t>(index)).get(); }
  int32_t GetValueCount() const { return static_cast<int32_t>(FValues.size()); }
  TVazExpression* GetValue(int32_t index) const { return FValues.at(static_cast<size_t>(index)).get(); }
  TVazSqlQuery* SourceQuery() const { return FSourceQuery.get(); }
  // Takes ownership, freeing the old source query.
  void SetSourceQuery(TVazSqlQuery* query) { FSourceQuery.reset(query); }
  // Hands the source query to the caller.
  std::unique_ptr<TVazSqlQuery> ReleaseSourceQuery() { return std::move(FSourceQuery); }
  // The source becomes a query over the single named table; the caller has
  // taken the old source query away.
  void ReplaceSourceQuery(const std::u16string& table_name);
  // Computes every value and writes it into its column of the current
  // record.
  void ExecuteAssignment();

  // The target table, then the source query's tables.
  std::u16string GetTableList() const override;
  std::u16string GetSqlText() const override;
  // The statement, then its source query or its values.
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) override;
  // Without a column list, the target table's first columns (one per value)
  // become the columns; then the source query or the values are prepared.
  void PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  void PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  void Optimize() override;

 private:
  std::vector<std::unique_ptr<TVazExpression>> FColumns;
  std::vector<std::unique_ptr<TVazExpression>> FValues;
  std::unique_ptr<TVazSqlQuery> FSourceQuery;
};

class TVazSqlUpdateCommand : public TVazSqlCommand {
 public:
  explicit TVazSqlUpdateCommand(TVazCatalog* catalog) : TVazSqlCommand(catalog) {}
  ~TVazSqlUpdateCommand() override;

  // A column (a bare column reference) starts an assignment; its value
  // follows as an expression or a sub-query (each taken over).
  void AddColumn(TVazExpression* column) { FColumns.emplace_back(column); }
  void AddExpression(TVazExpression* expression);
  void AddSubQuery(TVazSqlQuery* query);
  int32_t GetColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
  TVazExpression* GetColumn(int32_t index) const { return FColumns.at(static_cast<size_t>(index)).get(); }
  int32_t GetExpressionCount() const { return static_cast<int32_t>(FExpressions.size()); }
  // Nil when the assignment's value is a sub-query.
  TVazExpression* GetExpression(int32_t index) const { return FExpressions.at(static_cast<size_t>(index)).get(); }
  int32_t GetSubQueryCount() const { return static_cast<int32_t>(FSubQueries.size()); }
  // Nil when the assignment's value is an expression.
  TVazSqlQuery* GetSubQuery(int32_t index) const { return FSubQueries.at(static_cast<size_t>(index)).get(); }
  bool GetHasSubQueries() const;
  // Frees the old expression and takes the new one.
  void ReplaceExpression(int32_t index, TVazExpression* new_expression);
  // Takes the new sub-query (nil allowed) and hands the old one to the
  // caller.
  std::unique_ptr<TVazSqlQuery> ReplaceSubquery(int32_t index, TVazSqlQuery* new_subquery);
  TVazSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  // Takes ownership.
  void SetSearchCondition(TVazSearchCondition* condition) { FSearchCondition.reset(condition); }
  // Computes every assignment and writes it into its column of the current
  // record.
  void ExecuteAssignment();
  // The two halves of ExecuteAssignment: every value computed into a copy
  // of its own, and such values written into their columns.
  void CalculateAssignments(std::vector<std::unique_ptr<TOwnedValue>>& values) const;
  void AssignCalculated(const std::vector<std::unique_ptr<TOwnedValue>>& values) const;

  // An assignment still holding a sub-query is written as "(" + its text +
  // ")".
  std::u16string GetSqlText() const override;
  // The statement, its value expressions, WHERE, then its sub-queries.
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) override;
  // A sub-query binds a column it cannot resolve to the row being updated.
  bool CheckForOuterReference(TVazSqlQuery* source, const std::u16string& column_name,
                              TVazSqlVariable*& variable) override;
  // Prepares every assignment; error 187 for one still holding a
  // sub-query.
  void PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  void PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  void Optimize() override;

 private:
  std::vector<std::unique_ptr<TVazExpression>> FColumns;
  std::vector<std::unique_ptr<TVazExpression>> FExpressions;
  std::vector<std::unique_ptr<TVazSqlQuery>> FSubQueries;
  std::unique_ptr<TVazSearchCondition> FSearchCondition;
};

}  // namespace vaz
