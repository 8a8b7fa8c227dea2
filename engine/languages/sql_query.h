// The tree of a query: set operations over SELECT blocks, each with its
// select list, FROM elements (tables and joins), WHERE, GROUP BY and
// HAVING, and the ORDER BY list of the whole query. A query is a statement
// of its own or the sub-query of a predicate, an INSERT or an UPDATE.
//
// Levels, from the outside in: the query holds a table expression (UNION and
// EXCEPT, right-nested), which holds table terms (INTERSECT, right-nested),
// which hold table primitives: a named table (TABLE t), a parenthesised
// table expression, or one SELECT block.
//
// Every node owns its children. Before execution the tree writes itself
// back as SQL text, replaces the aliases of its tables by the internal names
// the execution layer gives them, simplifies itself once and is prepared in
// two phases.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/languages/sql_command.h"
#include "engine/languages/sql_expressions.h"

namespace vaz {

class TVazRelation;
class TVazSqlSelectExpression;
class TVazSqlTableExpression;

enum TVazJoinType : uint8_t {
  tjtNone,
  tjtCrossJoin,
  tjtInnerJoin,
  tjtLeftOuterJoin,
  tjtRightOuterJoin,
  tjtFullOuterJoin
};

// Pairs of (internal name, alias) of the tables of a FROM list.
using TVazAliasPairs = std::vector<std::pair<std::u16string, std::u16string>>;

// One ORDER BY item (or index level): a column name, "table.column", or a
// column number as text.
class TVazSqlSortSpecification : public TObject {
 public:
  explicit TVazSqlSortSpecification(std::u16string column_name_or_idx = {}, bool asc = true)
      : FColumnNameOrIdx(std::move(column_name_or_idx)), FAsc(asc) {}

  const std::u16string& ColumnNameOrIdx() const { return FColumnNameOrIdx; }
  void SetColumnNameOrIdx(std::u16string value) { FColumnNameOrIdx = std::move(value); }
  bool Asc() const { return FAsc; }
  void SetAsc(bool value) { FAsc = value; }

 private:
  std::u16string FColumnNameOrIdx;
  bool FAsc;
};

class TVazSqlSortSpecificationList : public TObject {
 public:
  TVazSqlSortSpecificationList() = default;
  TVazSqlSortSpecificationList(const TVazSqlSortSpecificationList& source);
  TVazSqlSortSpecificationList& operator=(const TVazSqlSortSpecificationList&) = delete;

  // Takes ownership.
  void Add(TVazSqlSortSpecification* item) { FSortSpecifications.emplace_back(item); }
  void Clear() { FSortSpecifications.clear(); }
  int32_t GetCount() const { return static_cast<int32_t>(FSortSpecifications.size()); }
  TVazSqlSortSpecification* GetItem(int32_t index) const {
    return FSortSpecifications.at(static_cast<size_t>(index)).get();
  }
  void DeleteAt(int32_t index);
  // Takes the item out without freeing it; the caller owns it.
  std::unique_ptr<TVazSqlSortSpecification> RemoveAt(int32_t index);
  // "[name]" items, " DESC" after a descending one, joined by ", ".
  std::u16string GetSqlText() const;
  // The RuzurAZ sort order: "${name}" items, "-" before a descending one,
  // joined by ", ".
  std::u16string GetVazText() const;

 private:
  std::vector<std::unique_ptr<TVazSqlSortSpecification>> FSortSpecifications;
};

// One item of a select list: an expression, «t.*» (a table name only) or
// "*" (neither).
class TVazSqlSelectElement : public TObject {
 public:
  // Takes ownership of the expression (nil for an asterisk).
  TVazSqlSelectElement(std::u16string table_name, TVazExpression* scalar_expression);
  TVazSqlSelectElement(const TVazSqlSelectElement& source);
  TVazSqlSelectElement& operator=(const TVazSqlSelectElement&) = delete;
  ~TVazSqlSelectElement() override;

  const std::u16string& TableName() const { return FTableName; }
  void SetTableName(std::u16string value) { FTableName = std::move(value); }
  TVazExpression* ScalarExpression() const { return FScalarExpression.get(); }
  bool IsQualifiedAsterisk() const { return !FScalarExpression && !FTableName.empty(); }
  bool IsUnqualifiedAsterisk() const { return !FScalarExpression && FTableName.empty(); }
  std::u16string SqlText() const;

 private:
  std::u16string FTableName;
  std::unique_ptr<TVazExpression> FScalarExpression;
};

// One FROM element: a table (a leaf) or a join of two elements.
class TVazSqlTableReference : public TObject {
 public:
  // A leaf; its alias is the table name until another is set.
  explicit TVazSqlTableReference(std::u16string table_name);
  // A join with its left side (taken over); the right side and the join
  // condition follow.
  TVazSqlTableReference(TVazSqlTableReference* left, TVazJoinType join_type);
  TVazSqlTableReference(const TVazSqlTableReference& source);
  TVazSqlTableReference& operator=(const TVazSqlTableReference&) = delete;
  ~TVazSqlTableReference() override;
  TVazSqlTableReference* Clone() const { return new TVazSqlTableReference(*this); }

  bool IsJoinedTable() const { return FIsJoinedTable; }
  const std::u16string& TableName() const { return FTableName; }
  const std::u16string& TableAlias() const { return FTableAlias; }
  void SetTableAlias(std::u16string value) { FTableAlias = std::move(value); }
  // The name the execution layer gave the table; the table name until then.
  const std::u16string& InternalName() const { return FInternalName.empty() ? FTableName : FInternalName; }
  void SetInternalName(std::u16string value) { FInternalName = std::move(value); }
  TVazJoinType JoinType() const { return FJoinType; }
  void SetJoinType(TVazJoinType value) { FJoinType = value; }
  TVazSqlTableReference* Left() const { return FSqlTableReferenceLeft.get(); }
  TVazSqlTableReference* Right() const { return FSqlTableReferenceRight.get(); }
  // Takes ownership.
  void SetRight(TVazSqlTableReference* right) { FSqlTableReferenceRight.reset(right); }
  TVazSearchCondition* JoinCondition() const { return FSearchCondition.get(); }
  // Takes ownership.
  void SetJoinCondition(TVazSearchCondition* condition) { FSearchCondition.reset(condition); }

  // Comma texts of double-quoted names, left side first: the tables (a
  // leaf's internal name), the aliases, the internal names.
  std::u16string GetTableList() const;
  std::u16string GetAliasList() const;
  std::u16string GetInternalNameList() const;
  // The (internal name, alias) pairs of the leaves, left side first.
  void GetAliasPairs(TVazAliasPairs& pairs) const;
  // visit(internal name, alias) for each of those pairs, in that order.
  template <typename Visit>
  void ForEachAliasPair(Visit&& visit) const {
    if (!FIsJoinedTable) {
      visit(InternalName(), FTableAlias);
      return;
    }
    if (FSqlTableReferenceLeft) FSqlTableReferenceLeft->ForEachAliasPair(visit);
    if (FSqlTableReferenceRight) FSqlTableReferenceRight->ForEachAliasPair(visit);
  }
  std::u16string GetSqlText() const;
  // The element in the RuzurAZ join notation; ESqlCommand 56 when a join
  // condition is no equality, 151 when an operand does not involve exactly
  // one table.
  std::u16string EasyText() const;
  // Exchanges the sides; a left outer join becomes a right one and back.
  void Swap();
  // A leaf's table name, internal name or alias equals `table_name`.
  bool ContainsTableName(std::u16string_view table_name) const;
  // In the join conditions.
  void ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name);
  // The sides, then the join condition.
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor);
  void PreparePhase1(TRazContext* context, TVazPrepareOptions options);
  // Prepares the join conditions (without outer references).
  void PreparePhase2(TRazContext* context, TVazPrepareOptions options);
  // The leaf numbered sequence_no (from 0, FROM order, left before right);
  // nil when there are fewer. `counter` counts the leaves passed.
  TVazSqlTableReference* FindBySequenceNo(int32_t sequence_no, int32_t& counter);

 private:
  bool FIsJoinedTable = false;
  std::u16string FTableAlias;
  std::u16string FInternalName;
  std::u16string FTableName;
  TVazJoinType FJoinType = tjtNone;
  std::unique_ptr<TVazSqlTableReference> FSqlTableReferenceLeft;
  std::unique_ptr<TVazSqlTableReference> FSqlTableReferenceRight;
  std::unique_ptr<TVazSearchCondition> FSearchCondition;
};

// The FROM list.
class TVazSqlTableReferenceList : public TObject {
 public:
  TVazSqlTableReferenceList() = default;
  TVazSqlTableReferenceList(const TVazSqlTableReferenceList& source);
  TVazSqlTableReferenceList& operator=(const TVazSqlTableReferenceList&) = delete;

  // Takes ownership.
  void Add(TVazSqlTableReference* item) { FTableReferences.emplace_back(item); }
  void Clear() { FTableReferences.clear(); }
  int32_t GetCount() const { return static_cast<int32_t>(FTableReferences.size()); }
  TVazSqlTableReference* GetItem(int32_t index) const { return FTableReferences.at(static_cast<size_t>(index)).get(); }
  // The leaf tables numbered from 0 in FROM order, left side before right
  // side: the one with that number, or nil.
  TVazSqlTableReference* FindTableReferenceBySequenceNo(int32_t sequence_no) const;

 private:
  std::vector<std::unique_ptr<TVazSqlTableReference>> FTableReferences;
};

class TVazSqlTableSimplePrimitive;

// A named table, a parenthesised table expression or a SELECT block.
class TVazSqlTablePrimitive : public TObject {
 public:
  // The primitive as a select expression, nil for another kind (asked at
  // every step of preparing and running a query).
  virtual TVazSqlSelectExpression* AsSelect() { return nullptr; }
  // The same for a named table or a parenthesised table expression.
  virtual TVazSqlTableSimplePrimitive* AsSimplePrimitive() { return nullptr; }
  virtual std::u16string GetTableList() const = 0;
  virtual std::u16string GetAliasList() const = 0;
  virtual std::u16string GetInternalNameList() const = 0;
  virtual std::u16string GetInternalName() const { return FInternalName; }
  void SetInternalName(std::u16string value) { FInternalName = std::move(value); }
  virtual std::u16string GetSqlText() const = 0;
  virtual bool GetIsTrivial() const = 0;
  virtual TVazSqlTablePrimitive* Clone() const = 0;
  virtual void Optimize() = 0;
  virtual void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) = 0;
  virtual void PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                             const TCheckForOuterReferenceEvent& outer_reference_callback) = 0;
  virtual void PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                             const TCheckForOuterReferenceEvent& outer_reference_callback) = 0;
  // Replaces the aliases of every SELECT block by the internal names.
  virtual void ReplaceAliases() = 0;

 protected:
  std::u16string FInternalName;
};

// «TABLE t» (a table name) or "(" table expression ")" (no table name).
class TVazSqlTableSimplePrimitive : public TVazSqlTablePrimitive {
 public:
  // A named table; an empty alias stands for the table name.
  TVazSqlTableSimplePrimitive(std::u16string table_name, std::u16string alias_name);
  // A parenthesised table expression (taken over).
  explicit TVazSqlTableSimplePrimitive(TVazSqlTableExpression* table_expression);
  // A named primitive copies its table name only; a parenthesised one its
  // whole expression.
  TVazSqlTableSimplePrimitive(const TVazSqlTableSimplePrimitive& source);
  ~TVazSqlTableSimplePrimitive() override;

  const std::u16string& TableName() const { return FTableName; }
  void SetTableName(std::u16string value) { FTableName = std::move(value); }
  const std::u16string& AliasName() const { return FAliasName; }
  TVazSqlTableExpression* TableExpression() const { return FTableExpression.get(); }
  // Puts `table_expression` (taken over) in place of the nested expression
  // and hands the old one to the caller.
  std::unique_ptr<TVazSqlTableExpression> ReplaceTableExpression(TVazSqlTableExpression* table_expression);

  std::u16string GetTableList() const override;
  std::u16string GetAliasList() const override;
  std::u16string GetInternalNameList() const override;
  std::u16string GetInternalName() const override;
  std::u16string GetSqlText() const override;
  bool GetIsTrivial() const override { return !FTableName.empty(); }
  TVazSqlTablePrimitive* Clone() const override { return new TVazSqlTableSimplePrimitive(*this); }
  TVazSqlTableSimplePrimitive* AsSimplePrimitive() override { return this; }
  void Optimize() override;
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) override;
  void PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  void PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  void ReplaceAliases() override;

 private:
  std::u16string FTableName;
  std::u16string FAliasName;
  std::unique_ptr<TVazSqlTableExpression> FTableExpression;
};

// One SELECT block.
class TVazSqlSelectExpression : public TVazSqlTablePrimitive {
 public:
  explicit TVazSqlSelectExpression(TVazCatalog* catalog);
  TVazSqlSelectExpression(const TVazSqlSelectExpression& source);
  ~TVazSqlSelectExpression() override;

  TVazSqlSelectExpression* AsSelect() override { return this; }
  TVazCatalog* Catalog() const { return FCatalog; }
  bool IsDistinct() const { return FDistinct; }
  void SetIsDistinct(bool value) { FDistinct = value; }
  int32_t TopCount() const { return FTopCount; }
  void SetTopCount(int32_t value) { FTopCount = value; }

  // Takes ownership; the element's label is empty until one is added.
  void AddSelectElement(TVazSqlSelectElement* element);
  // Sets the label of the last element.
  void AddLabelForSelectElement(std::u16string label);
  int32_t SelectElementCount() const { return static_cast<int32_t>(FSelectElements.size()); }
  TVazSqlSelectElement* GetSelectElement(int32_t index) const {
    return FSelectElements.at(static_cast<size_t>(index)).get();
  }
  const std::u16string& GetLabel(int32_t index) const;
  // Takes the element out with its label; the caller owns it.
  std::unique_ptr<TVazSqlSelectElement> RemoveSelectElement(int32_t index);

  TVazSqlTableReferenceList& TableReferences() { return FTableReferences; }
  const TVazSqlTableReferenceList& TableReferences() const { return FTableReferences; }

  TVazSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  // Each takes ownership, freeing what was there.
  void SetSearchCondition(TVazSearchCondition* condition) { FSearchCondition.reset(condition); }
  void SetHavingCondition(TVazSearchCondition* condition) { FHavingCondition.reset(condition); }
  TVazSearchCondition* HavingCondition() const { return FHavingCondition.get(); }
  void DeleteHavingCondition() { FHavingCondition.reset(); }
  // Hand the condition to the caller and clear the field.
  std::unique_ptr<TVazSearchCondition> ExtractSearchCondition() { return std::move(FSearchCondition); }
  std::unique_ptr<TVazSearchCondition> ExtractHavingCondition() { return std::move(FHavingCondition); }
  // Removes the predicate from WHERE; WHERE goes when it becomes empty.
  void DeleteFactor(const TVazBooleanFactor* factor);

  // Takes ownership.
  void AddGroupByExpression(TVazExpression* expression) { FGroupByExpressions.emplace_back(expression); }
  int32_t GroupByExpressionCount() const { return static_cast<int32_t>(FGroupByExpressions.size()); }
  TVazExpression* GetGroupByExpression(int32_t index) const {
    return FGroupByExpressions.at(static_cast<size_t>(index)).get();
  }

  // The FROM list becomes one leaf for table_name; WHERE goes.
  void ReplaceUngroupedTable(std::u16string table_name);
  // As TVazSqlCommand::GetVazColumnType over the FROM tables.
  void GetVazColumnType(const std::u16string& column_name, int16_t& column_type) const;
  // GROUP BY expressions or an aggregated scalar element.
  bool GetIsAggregated() const;
  // The (internal name, alias) pairs of the FROM elements.
  TVazAliasPairs GetAliasPairs() const;
  // Replaces `alias` by `internal_name` in the join conditions, the select
  // elements, WHERE, GROUP BY and HAVING.
  void ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name);

  std::u16string GetTableList() const override;
  std::u16string GetAliasList() const override;
  std::u16string GetInternalNameList() const override;
  std::u16string GetSqlText() const override;
  bool GetIsTrivial() const override { return false; }
  TVazSqlTablePrimitive* Clone() const override { return new TVazSqlSelectExpression(*this); }
  // Optimizes WHERE and HAVING.
  void Optimize() override;
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) override;
  // Prepares the scalar elements (ESqlCommand 144 for one of unknown type),
  // then the FROM elements.
  void PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  // The FROM elements' join conditions, then WHERE and HAVING with the
  // outer-reference callback.
  void PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  void ReplaceAliases() override;

  // SELECT * FROM one table, nothing else: the table's name and alias.
  bool IsSelectAllFromOneTable(std::u16string& table_name, std::u16string& alias) const;

 private:
  TVazCatalog* FCatalog;  // not owned
  std::vector<std::unique_ptr<TVazSqlSelectElement>> FSelectElements;
  // The labels of the first elements, by position; the elements past its
  // end have none (a list without labels, most are, keeps no entries).
  std::vector<std::u16string> FLabelList;
  TVazSqlTableReferenceList FTableReferences;
  std::unique_ptr<TVazSearchCondition> FSearchCondition;
  std::vector<std::unique_ptr<TVazExpression>> FGroupByExpressions;
  std::unique_ptr<TVazSearchCondition> FHavingCondition;
  bool FDistinct = false;
  int32_t FTopCount = 0;
};

// The names of a CORRESPONDING BY list; absent when none was written.
using TVazCorrespondingFields = std::optional<std::vector<std::u16string>>;

// primitive [INTERSECT [ALL] term].
class TVazSqlTableTerm : public TObject {
 public:
  // Takes ownership of the primitive.
  explicit TVazSqlTableTerm(TVazSqlTablePrimitive* primitive);
  TVazSqlTableTerm(const TVazSqlTableTerm& source);
  TVazSqlTableTerm& operator=(const TVazSqlTableTerm&) = delete;
  ~TVazSqlTableTerm() override;

  TVazSqlTablePrimitive* TablePrimitive() const { return FTablePrimitive.get(); }
  TVazSqlTableTerm* TableTerm() const { return FTableTerm.get(); }
  // Takes ownership.
  void SetTableTerm(TVazSqlTableTerm* term) { FTableTerm.reset(term); }
  bool WithDuplicates() const { return FAll; }
  void SetWithDuplicates(bool value) { FAll = value; }
  const TVazCorrespondingFields& CorrespondingFields() const { return FCorrespondingFields; }
  void SetCorrespondingFields(TVazCorrespondingFields fields) { FCorrespondingFields = std::move(fields); }
  // Each puts the new part (taken over) in place and hands the old one to
  // the caller.
  std::unique_ptr<TVazSqlTablePrimitive> ReplaceTablePrimitive(TVazSqlTablePrimitive* primitive);
  std::unique_ptr<TVazSqlTableTerm> ReplaceTableTerm(TVazSqlTableTerm* term);

  std::u16string GetTableList() const;
  std::u16string GetAliasList() const;
  std::u16string GetInternalNameList() const;
  std::u16string GetSqlText() const;
  bool GetIsTrivial() const { return !FTableTerm && FTablePrimitive->GetIsTrivial(); }
  // A SELECT * FROM one table becomes a named primitive; then every
  // primitive is optimized.
  void Optimize();
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor);
  void PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback);
  void PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback);
  void ReplaceAliases();

 private:
  std::unique_ptr<TVazSqlTablePrimitive> FTablePrimitive;
  std::unique_ptr<TVazSqlTableTerm> FTableTerm;
  bool FAll = false;
  TVazCorrespondingFields FCorrespondingFields;
};

// term [(UNION | EXCEPT) [ALL] expression].
class TVazSqlTableExpression : public TObject {
 public:
  // Takes ownership of the term.
  explicit TVazSqlTableExpression(TVazSqlTableTerm* term);
  TVazSqlTableExpression(const TVazSqlTableExpression& source);
  TVazSqlTableExpression& operator=(const TVazSqlTableExpression&) = delete;
  ~TVazSqlTableExpression() override;

  TVazSqlTableTerm* TableTerm() const { return FTableTerm.get(); }
  TVazSqlTableExpression* TableExpression() const { return FTableExpression.get(); }
  // Takes ownership.
  void SetTableExpression(TVazSqlTableExpression* expression) { FTableExpression.reset(expression); }
  bool IsUnion() const { return FIsUnion; }
  void SetIsUnion(bool value) { FIsUnion = value; }
  bool WithDuplicates() const { return FAll; }
  void SetWithDuplicates(bool value) { FAll = value; }
  const TVazCorrespondingFields& CorrespondingFields() const { return FCorrespondingFields; }
  void SetCorrespondingFields(TVazCorrespondingFields fields) { FCorrespondingFields = std::move(fields); }
  // Each puts the new part (taken over) in place and hands the old one to
  // the caller.
  std::unique_ptr<TVazSqlTableExpression> ReplaceTableExpression(TVazSqlTableExpression* expression);
  std::unique_ptr<TVazSqlTableTerm> ReplaceTableTerm(TVazSqlTableTerm* term);

  // One SELECT block and nothing else; nil otherwise.
  TVazSqlSelectExpression* GetSelect() const;
  bool GetIsSelect() const { return GetSelect() != nullptr; }
  bool GetIsTrivial() const { return !FTableExpression && FTableTerm->GetIsTrivial(); }
  std::u16string GetTableList() const;
  std::u16string GetAliasList() const;
  std::u16string GetInternalNameList() const;
  std::u16string GetSqlText() const;
  // One level of parentheses fewer around a lone nested expression; then
  // the terms and the rest are optimized.
  void Optimize();
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor);
  void PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback);
  void PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback);
  void ReplaceAliases();

 private:
  std::unique_ptr<TVazSqlTableTerm> FTableTerm;
  std::unique_ptr<TVazSqlTableExpression> FTableExpression;
  bool FIsUnion = true;
  bool FAll = false;
  TVazCorrespondingFields FCorrespondingFields;
};

// Called when a sub-query must compute its result again.
using TVazQueryRecalcEvent = std::function<void(TVazSqlQuery* query)>;

class TVazSqlQuery : public TVazSqlCommand {
 public:
  // Takes ownership of the table expression (nil allowed until it is set);
  // the ORDER BY list starts empty.
  TVazSqlQuery(TVazCatalog* catalog, TVazSqlCommand* parent_command, TVazSqlTableExpression* table_expression);
  ~TVazSqlQuery() override;

  TVazSqlCommand* ParentCommand() const { return FParentCommand; }
  void SetParentCommand(TVazSqlCommand* parent) { FParentCommand = parent; }
  TVazSqlTableExpression* TableExpression() const { return FTableExpression.get(); }
  // Takes ownership, freeing the old expression.
  void SetTableExpression(TVazSqlTableExpression* expression) { FTableExpression.reset(expression); }
  TVazSqlSortSpecificationList& SortSpecificationList() { return FSortSpecificationList; }
  const TVazSqlSortSpecificationList& SortSpecificationList() const { return FSortSpecificationList; }
  TVazRelation* ResultSet() const { return FResultSet; }
  void SetResultSet(TVazRelation* result_set) { FResultSet = result_set; }
  void SetOnRecalc(TVazQueryRecalcEvent event) { FOnRecalc = std::move(event); }

  // No UNION, EXCEPT or INTERSECT.
  bool IsPrimitiveQuery() const;
  // The query reads an outer reference, itself or through a sub-query of
  // its own that reads a row further out.
  bool IsCorrelated();
  bool MustRecalc() const { return FMustRecalc; }
  // Marks the query, and every query between it and the one whose row the
  // reference reads, for recalculation.
  void OuterReferenceModified();
  // The command has just computed the result for the current outer values.
  void ResultComputed() { FMustRecalc = false; }
  // Calls the recalculation event and clears the flag.
  void Recalc();
  // In every SELECT block, then in the ORDER BY items.
  void ReplaceAliases();
  // The operands of a set operation that were split off into queries of
  // their own (not owned); an outer alias is carried into them as well.
  void AddSplitQuery(TVazSqlQuery* query) { FSplitQueries.push_back(query); }
  const std::vector<TVazSqlQuery*>& SplitQueries() const { return FSplitQueries; }

  std::u16string GetTableList() const override;
  std::u16string GetAliasList() const override;
  std::u16string GetSqlText() const override;
  // One SELECT block only, one of whose FROM tables is named so.
  bool IsTableUsed(std::u16string_view table_name) const override;
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) override;
  // Looks the column up among the relations of this query's context; when
  // found, the sub-query reads it through a new outer reference. Otherwise
  // the enclosing command is asked, and this query then depends on the
  // reference as well.
  bool CheckForOuterReference(TVazSqlQuery* source, const std::u16string& column_name,
                              TVazSqlVariable*& variable) override;
  // Replaces the aliases, then prepares the select lists.
  void PreparePhase1(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  // Stores the context and prepares the conditions; the result must be
  // computed afterwards.
  void PreparePhase2(TRazContext* context, TVazPrepareOptions options,
                     const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  void Optimize() override;

 private:
  TVazSqlCommand* FParentCommand;  // not owned
  std::unique_ptr<TVazSqlTableExpression> FTableExpression;
  TVazSqlSortSpecificationList FSortSpecificationList;
  TVazRelation* FResultSet = nullptr;  // not owned
  TVazQueryRecalcEvent FOnRecalc;
  bool FMustRecalc = false;
  // Queries to mark with this one: those between it and the query that
  // resolved one of its outer references.
  std::vector<TVazSqlQuery*> FDependentQueries;  // not owned
  // A sub-query of this one reads a row further out through it.
  bool FReadsOuterRow = false;
  std::vector<TVazSqlQuery*> FSplitQueries;  // not owned
};

}  // namespace vaz
