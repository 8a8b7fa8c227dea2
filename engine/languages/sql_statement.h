// A statement: one SQL text prepared and executed against one catalog. It
// holds the parameters, turns every statement of the text into an
// executable command, prepares them, takes the catalog's write and then read
// locks on the relations they touch, runs them and names the relation (and
// the index) that holds the result of the last query.
//
// A query command opens every table it names through an alias relation of
// its own, builds its result relation (the live table, a computed result
// set, or a temporary table filled by grouping), has the execution plan
// built and computes the rows at execution.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/named_defs.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/sql_command.h"
#include "engine/languages/sql_query.h"
#include "engine/languages/sql_variable.h"
#include "engine/storage/relation.h"

namespace vaz {

class TVazAccessor;
class TVazAccessorSet;
class TVazBaseTable;
class TVazCatalog;
class TVazColumnDef;
class TVazCommandList;
class TVazQuery;
class TVazRelation;
class TVazResultSet;
class TVazSqlFulltextPredicate;
class TVazSqlSubQueryComparison;
class TSqlStdFunction;

enum TVazCursorType : uint8_t { tctUnspecified, tctStatic, tctFirehouse, tctKeySet, tctLiveResult };
enum TVazQueryType : uint8_t { tqtDirect, tqtUnion, tqtIntersect, tqtSimple, tqtGrouping };

// No result index: the result is read in record order (255 as a byte).
inline constexpr TVazIndexNo kNoResultIndex = -1;

// Resets the accumulated value of every aggregate function of a tree.
class TVazResetAggregationsVisitor : public TVazSyntaxNodeVisitor {
 public:
  TVazResetAggregationsVisitor() : TVazSyntaxNodeVisitor(snkFunction) {}
  bool PerformOperation(TObject* node) override;
};

// Adds the current row to every aggregate function of a tree.
class TVazCalcAggregationsVisitor : public TVazSyntaxNodeVisitor {
 public:
  TVazCalcAggregationsVisitor() : TVazSyntaxNodeVisitor(snkFunction) {}
  bool PerformOperation(TObject* node) override;
};

class TVazCommand : public TObject {
 public:
  // Takes the tree over.
  TVazCommand(TVazCatalog* catalog, TVazSqlCommand* sql_command);
  ~TVazCommand() override;
  TVazCommand(const TVazCommand&) = delete;
  TVazCommand& operator=(const TVazCommand&) = delete;

  TVazCatalog* Catalog() const { return FCatalog; }
  TVazSqlCommand* SqlCommand() const { return FSqlCommand.get(); }
  const TVazRltnIdxSet& UsedRelations() const { return FUsedRelations; }
  // The commands split off this one (nil before the first).
  TVazCommandList* SubCommands() const { return FSubCommands.get(); }

  virtual TRazContext* GetContext() const { return FContext ? &*FContext : nullptr; }
  virtual TVazAccessorSet* GetAccessorSet() const;
  // The command as a query; nullptr for any other command, found without a
  // cast that searches the class tree.
  virtual TVazQuery* AsQuery() { return nullptr; }
  virtual int16_t SplitCommands() { return 0; }
  virtual void ReplaceSubQueries() {}
  virtual bool CheckForOuterReference(const std::u16string& name, TVazSqlVariable*& variable);
  virtual int16_t CreateResultSet(TVazSqlVariableList* parameters);
  virtual int16_t SetupTables() = 0;
  virtual int16_t InitExecution();
  virtual void UpdateParameterValues(TVazSqlVariableList* parameters);
  virtual int32_t Execute();
  virtual void Unprepare();
  virtual void GetTouchedRelations(TVazRltnIdxVector& read_relations, TVazRltnIdxVector& write_relations,
                                   TVazRltnIdxVector& managed_relations, int32_t& read_count, int32_t& write_count,
                                   int32_t& managed_count);

  // Sub-commands, ReplaceSubQueries, SetupTables, the parameters bound
  // into the tree, its first prepare phase, then CreateResultSet.
  int16_t Setup(TVazSqlVariableList* parameters);

 protected:
  // A command of its own for the sub-query, whose parent becomes this
  // command's tree; the sub-command list is created on first use.
  TVazCommand* AddSubCommand(const std::shared_ptr<TVazSqlQuery>& sub_query);
  // Every sub-query comparison of the SELECT's WHERE, then of its HAVING
  // (at any nesting) becomes a sub-command, in that order.
  void SplitSubQueryComparisons(TVazSqlSelectExpression* select);
  // The same over a WHERE and a HAVING condition (either may be nil).
  void SplitSubQueryComparisons(TVazSearchCondition* where, TVazSearchCondition* having);
  // Tells every split comparison, in the order of the split, the result
  // relation of its sub-command.
  void ReplaceSubSelects();
  // Every operand of the expression's UNION, EXCEPT or INTERSECT that does
  // not name a table becomes a sub-command, left before right, and a table
  // named "SplitQuery" in the tree.
  void SplitTableExpression(TVazSqlTableExpression* expression);
  // Names every "SplitQuery" table after the result of the next
  // sub-command, in the order of the split.
  void ReplaceSplitTables(TVazSqlTableExpression* expression);

  TVazCatalog* FCatalog;  // not owned
  std::unique_ptr<TVazSqlCommand> FSqlCommand;
  std::unique_ptr<TVazCommandList> FSubCommands;
  TVazRltnIdxSet FUsedRelations{};
  std::unique_ptr<TVazAccessorSet> FContextAccessors;
  // Held in place, made at every preparing; the nodes prepared with it
  // keep a pointer to it, which the const GetContext hands out.
  mutable std::optional<TRazContext> FContext;
  // The comparisons split off, each with the sub-command at the same place.
  std::vector<TVazSqlSubQueryComparison*> FSplitComparisons;  // nodes of the tree
};

class TVazDmlCommand : public TVazCommand {
 public:
  using TVazCommand::TVazCommand;
};

class TVazQuery : public TVazDmlCommand {
 public:
  TVazQuery(TVazCatalog* catalog, TVazSqlCommand* sql_command);
  // The sub-query of a predicate, whose tree the predicate shares.
  TVazQuery(TVazCatalog* catalog, std::shared_ptr<TVazSqlQuery> sub_query);
  ~TVazQuery() override;

  TVazQuery* AsQuery() override { return this; }
  TVazSqlQuery* GetSqlQuery() const;
  TVazQueryType QueryType() const { return FQueryType; }
  TVazCursorType RequestedCursorType() const { return FRequestedCursorType; }
  void SetRequestedCursorType(TVazCursorType value) { FRequestedCursorType = value; }
  TVazRltnIdx GetResultRltnIdx() const;
  TVazRelation* ResultSet() const { return FResultSet; }
  TVazRelation* IntermediateResultSet() const { return FIntermediateResultSet; }
  // The relation whose rows the query computes through its tree (the
  // result, or a grouping's rows), when a reader other than this query (a
  // cursor) still has it open: the query lets go of it, and it is no longer
  // the query's. nil when nobody else reads it; the query keeps it then.
  TVazResultSet* LetGoOfReadResult();
  TVazIndexNo LiveResultIndexNo() const { return FLiveResultIndexNo; }
  bool GetIsSelect() const;
  bool GetIsTableReference() const;
  bool GetIsSetOperation() const;
  // Whether the query reads a row of an enclosing query. Its outer
  // references are bound while preparing, so this is found once per
  // preparation and kept until the next one.
  bool IsCorrelated();

  TVazAccessorSet* GetAccessorSet() const override;
  int16_t SplitCommands() override;
  void ReplaceSubQueries() override;
  bool CheckForOuterReference(const std::u16string& name, TVazSqlVariable*& variable) override;
  int16_t CreateResultSet(TVazSqlVariableList* parameters) override;
  int16_t SetupTables() override;
  int16_t InitExecution() override;
  void UpdateParameterValues(TVazSqlVariableList* parameters) override;
  int32_t Execute() override;
  void Unprepare() override;
  void GetTouchedRelations(TVazRltnIdxVector& read_relations, TVazRltnIdxVector& write_relations,
                           TVazRltnIdxVector& managed_relations, int32_t& read_count, int32_t& write_count,
                           int32_t& managed_count) override;

 private:
  TVazSqlSelectExpression* Select() const;
  int16_t OpenTableAlias(const std::u16string& table_name, std::u16string& alias_name);
  int16_t ExpandSelectList(TVazSqlSelectExpression* select);
  int16_t CreateSelectResult(TVazSqlVariableList* parameters);
  int16_t CreateTableReferenceResult();
  int16_t GetGroupByKeyText(std::u16string& key_text);
  // The result columns of the kept select elements.
  int16_t BuildResultSchema(bool with_aggregates, bool for_grouped_table, std::vector<TVazColumnDef*>& columns,
                            std::vector<int32_t>& element_nos);
  void BuildExecutionPlan(TVazResultSet* result_set);
  int16_t ExecuteGrouping();
  void KeepSummedColumns(TVazResultSet& intermediate);
  int16_t ExecuteDistinct();
  // TOP top with ORDER BY over the grouped table: the "sys_Restricted"
  // index of the first groups becomes the result index.
  int16_t RestrictGroups(int32_t top);
  // Makes FPresetGroupRow for target where its rows start alike.
  void PresetGroupRow(TVazRelation& target);
  // Appends to target the group row of the accessors' current rows for the
  // query's select expression, made in record (or writes it over the next
  // of FReusedRows' rows); the select elements marked
  // in value_elements (when given) take group_value without a calculation.
  // appended: whether it passed HAVING and was appended.
  int16_t AppendGroupRow(TVazSqlSelectExpression& select, TVazRelation& target, std::pmr::vector<uint8_t>& record,
                         bool& appended, const std::pmr::vector<bool>* value_elements = nullptr,
                         int64_t group_value = 0);
  // The ORDER BY list as an index specification over the result's columns
  // ("$n" items, "-" for descending); -50 for an unknown column.
  int16_t OrderBySpecification(TVazRelation* relation, std::u16string& specification);
  void ReleaseResult();
  // Appends "$n" for every indexable column of the relation that the
  // specification does not hold yet (at most 256).
  static void AppendIndexableColumns(TVazRelation* relation, std::u16string& specification);
  // Set operations: both operands are tables after the split; the result
  // table holds the matched columns in types both convert to.
  int16_t SetupSetOpTables();
  int16_t CreateSetOpResult();
  int16_t ExecuteUnion();
  int16_t ExecuteExceptIntersect();

  // The command's tree as a query (nil for another kind), found once: it
  // is asked for at every step of preparing and running.
  TVazSqlQuery* const FSqlQuery;
  TVazQueryType FQueryType = tqtDirect;
  TVazCursorType FRequestedCursorType = tctLiveResult;
  // The result relations are held while the statement is prepared.
  // The catalog's; a result set whenever there is one (CreateSelectResult).
  TVazRelation* FIntermediateResultSet = nullptr;
  std::optional<TVazRelationHold> FIntermediateHold;
  TVazRelation* FResultSet = nullptr;  // the catalog's
  std::optional<TVazRelationHold> FResultHold;
  TVazIndexNo FLiveResultIndexNo = kNoResultIndex;
  // The grouped table's columns and result order as a text: a table of
  // that shape kept by the catalog from an earlier statement serves again,
  // its result index with it.
  std::u16string FGroupedShape;
  bool FGroupedTableKept = false;
  // Whether the run under way is a grouping: its group rows take a select
  // element that is a bare COUNT or SUM as the function's value stands
  // (PlanGroupRow).
  bool FGroupRowsDirect = false;
  // The select elements' target columns, planned at a run's first group
  // row for its target and select expression: an integer goes straight
  // into a 32-bit column's bytes, without asking for the column each row.
  struct TGroupRowColumn {
    TVazExpression* Expression = nullptr;  // the select element's
    size_t Element = 0;                    // its place in the select list
    int16_t Column = 0;                    // the target column
    TSqlStdFunction* Direct = nullptr;     // its value as it stands (nil: calculated)
    bool Int32 = false;                    // a 32-bit integer column
    int32_t Position = 0;
    int32_t Size = 0;
    bool HasNullByte = false;
  };
  struct TGroupRowPlan {
    const TVazRelation* Target = nullptr;  // nil: not planned
    const TVazSqlSelectExpression* Select = nullptr;
    int16_t Level = 0;  // the target's
    std::vector<TGroupRowColumn> Columns;
    // Not planned; the columns' room stays for the next run.
    void Reset() {
      Target = nullptr;
      Select = nullptr;
      Level = 0;
      Columns.clear();
    }
  };
  TGroupRowPlan FGroupRowPlan;
  void PlanGroupRow(TVazSqlSelectExpression& select, TVazRelation& target);
  // The rows a grouping found in its kept table, overwritten in place by
  // its group rows from the first on (a delete and an append of the same
  // number would shrink the table and grow it again); what is left over is
  // deleted when the groups are done.
  struct TReusedGroupRows {
    TVazRelation* Table = nullptr;  // the catalog's; nil: every row is appended
    int32_t Next = 1;               // the next row to overwrite
    int32_t Last = 0;               // the last row found
    std::vector<uint8_t> Old;       // the record overwritten
  };
  TReusedGroupRows FReusedRows;
  // Deletes the reused rows not overwritten, from the last back.
  int16_t DeleteUnusedGroupRows();
  // The group rows of the grouping under way that wait to be appended to
  // its table together, once enough have come and when the groups are
  // done; nil table: each is appended on its own.
  struct TPendingGroupRows {
    TVazBaseTable* Table = nullptr;  // the catalog's
    std::vector<uint8_t> Records;    // one after another
    int32_t Count = 0;
  };
  TPendingGroupRows FPendingRows;
  int16_t AppendPendingGroupRows();
  // The target row as made before any value is set, when every group row
  // of the grouping under way starts the same (PresetGroupRow); empty:
  // each is made anew.
  std::vector<uint8_t> FPresetGroupRow;
  std::vector<TVazRltnIdx> FTableAliases;
  // The full-text predicates of the select list and WHERE, found at the
  // first run after preparing: every run searches them again.
  std::vector<TVazSqlFulltextPredicate*> FFulltextPredicates;  // the statement tree's
  bool FFulltextPredicatesFound = false;
  std::shared_ptr<TVazSqlQuery> FSharedSqlQuery;  // set for a predicate's sub-query
  // The two operands of a set operation and their matched columns (the
  // n-th of each goes to result column n + 1).
  TVazRelation* FSetOpLeft = nullptr;   // the catalog's
  TVazRelation* FSetOpRight = nullptr;  // the catalog's
  std::vector<int16_t> FSetOpLeftColumns;
  std::vector<int16_t> FSetOpRightColumns;
  bool FSetOpAll = false;
  enum class TCorrelation : uint8_t { Unknown, No, Yes };
  TCorrelation FCorrelation = TCorrelation::Unknown;
};

class TVazCommandList : public TObject {
 public:
  TVazCommandList() = default;
  ~TVazCommandList() override;
  TVazCommandList(const TVazCommandList&) = delete;
  TVazCommandList& operator=(const TVazCommandList&) = delete;

  // A command of the tree's kind (taken over); a tree of another kind is
  // freed and nil returned.
  TVazCommand* AddSqlCommand(TVazCatalog* catalog, TVazSqlCommand* sql_command);
  // A query command over a sub-query that a predicate shares.
  TVazCommand* AddSubQuery(TVazCatalog* catalog, std::shared_ptr<TVazSqlQuery> sub_query);
  TVazCommand* GetCommand(int32_t index) const { return FCommands.at(static_cast<size_t>(index)).get(); }
  int32_t GetCommandCount() const { return static_cast<int32_t>(FCommands.size()); }
  void Clear();
  int16_t SplitCommands();
  int16_t SetupTables(TVazSqlVariableList* parameters);
  int16_t InitExecution();
  void UpdateParameterValues(TVazSqlVariableList* parameters);
  // Every correlated sub-query of the commands, at any depth, computes its
  // result anew at its next use, even for the outer values it read last.
  void ForgetCorrelatedResults();
  int32_t Execute();
  void GetTouchedRelations(TVazRltnIdxVector& read_relations, TVazRltnIdxVector& write_relations,
                           TVazRltnIdxVector& managed_relations, int32_t& read_count, int32_t& write_count,
                           int32_t& managed_count);
  void Unprepare();
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor);

 private:
  // A query whose computed result a cursor still reads is not unprepared
  // but goes with that result, prepared as it is: the result's rows and
  // values are computed through it for as long as the cursor reads them.
  // Whether the command was handed over (it is empty then).
  static bool HandOverToReadResult(std::unique_ptr<TVazCommand>& command);

  std::vector<std::unique_ptr<TVazCommand>> FCommands;
};

class TVazStatement : public TObject {
 public:
  explicit TVazStatement(TVazCatalog* catalog);
  ~TVazStatement() override;
  TVazStatement(const TVazStatement&) = delete;
  TVazStatement& operator=(const TVazStatement&) = delete;

  TVazCatalog* Catalog() const { return FCatalog; }
  TVazCursorType RequestedCursorType() const { return FRequestedCursorType; }
  void SetRequestedCursorType(TVazCursorType value) { FRequestedCursorType = value; }
  int16_t SetCompat(int16_t value) {
    FCompat = value;
    return 0;
  }
  int32_t LastErrorRow() const { return FLastErrorRow; }
  int32_t LastErrorCol() const { return FLastErrorCol; }
  const TVazRltnIdxSet& InvolvedRelations() const { return FRltnSet; }
  TVazCommandList& Commands() { return FCommands; }
  TVazSqlVariableList& Parameters() { return FParameters; }

  // Parses every statement of the text into a command; 0, or -59 on a
  // parse error (the commands before the failing statement stay).
  int16_t SetText(const std::u16string& text);
  // One command for a parsed tree (taken over).
  void SetSqlCommand(TVazSqlCommand* sql_command);
  int16_t AddParameter(const std::u16string& param_name, int8_t param_type, int32_t param_spec);
  void ClearParams();
  int16_t SetParamValue(const std::u16string& name, const TVazDataValue& data_value, const TVazDataType* data_type);
  int16_t SetParamValue(const std::u16string& name, const std::u16string& param_value, int32_t param_size);
  int16_t Prepare();
  bool IsPrepared() const { return FPrepared; }
  void Unprepare();
  // The summed results of the commands, or a negative result code.
  int32_t Execute();
  TVazRltnIdx ResultRltnIdx() const;
  TVazIndexNo ResultIndexNo() const;

 private:
  TVazQuery* LastQuery() const;

  TVazCatalog* FCatalog;  // not owned
  TVazCursorType FRequestedCursorType = tctUnspecified;
  int16_t FCompat = 0;
  TVazSqlVariableList FParameters;
  TVazCommandList FCommands;
  int32_t FLastErrorRow = 0;
  int32_t FLastErrorCol = 0;
  bool FPrepared = false;
  // The text the commands were parsed from, and whether they must be parsed
  // from it again before the next preparation: a preparation resolves names
  // in the parsed tree itself, so a tree once prepared cannot be prepared
  // again.
  std::u16string FText;
  bool FParseAgain = false;
  TVazRltnIdxSet FRltnSet{};
};

}  // namespace vaz
