// The trees of SQL conditions and value expressions. Every filter, WHERE,
// HAVING and ON clause, check and SQL calculated column is such a tree; the
// parser builds it, and it renders itself back as SQL text or as RuzurAZ
// text.
//
// Each level is a right-linear chain: a search condition is an OR chain of
// AND terms, an AND term a chain of predicates (boolean factors), an
// expression a chain of terms joined by + and -, a term a chain of factors
// joined by *, /, DIV and MOD. An expression's tail is held with its
// operators inverted, so that a - b - c is a - (b + c).
//
// Every node owns its children; data types are shared and only referenced.
// Copies are deep.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/calculation.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/object_list.h"
#include "engine/languages/sql_comparison_operator.h"

namespace vaz {

class TRazContext;
class TVazAccessor;
class TVazCatalog;
class TVazExpression;
class TVazSearchCondition;
class TVazSqlVariable;
class TVazSqlVariableList;
class TSqlStdFunction;
class TVazSimpleFactor;
class TVazSqlFulltextPredicate;
class TVazSqlSubQueryComparison;

// Truth codes of predicates and chains.
inline constexpr uint8_t kTruthTrue = 0;
inline constexpr uint8_t kTruthFalse = 1;
inline constexpr uint8_t kTruthUnknown = 2;

// Resolves a name as a column of an enclosing query: the variable that
// carries that column's current value. Unassigned: no outer references.
using TCheckForOuterReferenceEvent = std::function<bool(const std::u16string& column_name, TVazSqlVariable*& variable)>;

enum TSqlFactorSign : uint8_t { sfsNone, sfsMinus, sfsPlus };
enum TVazSimpleFactorType : uint8_t {
  sftUnknown,
  sftFunction,
  sftExpression,
  sftLiteral,
  sftColumn,
  sftParameter,
  sftOuterReference
};

// The operator that holds exactly when `op` does not; tcoNone for operators
// without one.
TVazComparisonOperator NegateComparison(TVazComparisonOperator op);
// The operator for swapped operands; tcoNone for operators without one.
TVazComparisonOperator MirrorComparison(TVazComparisonOperator op);

// The kinds of node a walk tells apart by where it stands, without asking
// a node for its type.
enum TVazSyntaxNodeKind : uint8_t {
  snkOther = 1,
  snkFunction = 2,          // a function, of whatever class
  snkFactor = 4,            // a factor other than a simple one
  snkSimpleFactor = 8,      // TVazSimpleFactor
  snkBooleanFactor = 16,    // a predicate, of whatever class
  snkSearchCondition = 32,  // TVazSearchCondition
  snkQuery = 64,            // TVazSqlQuery
};
inline constexpr uint8_t kAllSyntaxNodeKinds = 127;

// Visits the nodes of a tree, each node before its children. A visitor
// made for some kinds of node is handed only nodes of those kinds.
class TVazSyntaxNodeVisitor : public TObject {
 public:
  explicit TVazSyntaxNodeVisitor(uint8_t kinds = kAllSyntaxNodeKinds) : FKinds(kinds) {}
  // The answer is not looked at by the walk.
  virtual bool PerformOperation(TObject* node) = 0;
  // What the walk calls for each node.
  void Visit(TObject* node, TVazSyntaxNodeKind kind) {
    if ((FKinds & kind) == 0) return;
    FNodeKind = kind;
    PerformOperation(node);
  }

 protected:
  // The kind of the node PerformOperation is handed: a kind that names one
  // class tells the node's class without a cast that searches for it.
  TVazSyntaxNodeKind NodeKind() const { return FNodeKind; }

 private:
  uint8_t FKinds;
  TVazSyntaxNodeKind FNodeKind = snkOther;
};

// The value list of an IN predicate.
class TVazSqlValueSet : public TObject {
 public:
  TVazSqlValueSet() = default;
  TVazSqlValueSet(const TVazSqlValueSet& source);
  TVazSqlValueSet& operator=(const TVazSqlValueSet&) = delete;
  ~TVazSqlValueSet() override;

  // Takes ownership.
  void AddExpression(TVazExpression* expression);
  int32_t ExpressionCount() const { return static_cast<int32_t>(FExpressions.size()); }
  TVazExpression* Expressions(int32_t index) const { return FExpressions.at(static_cast<size_t>(index)).get(); }
  // "(" items joined by ", " ")".
  std::u16string SqlText() const;
  // The items' RuzurAZ texts joined by ", ".
  std::u16string EasyText() const;
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor);
  void Prepare(TRazContext* context, TVazPrepareOptions options,
               const TCheckForOuterReferenceEvent& outer_reference_callback);

 private:
  std::vector<std::unique_ptr<TVazExpression>> FExpressions;
};

// A function call with its arguments (owned).
class TVazFunction : public TObject {
 public:
  TVazFunction() = default;
  // Deep copies of the arguments; the result type is shared.
  TVazFunction(const TVazFunction& source);
  TVazFunction& operator=(const TVazFunction&) = delete;
  ~TVazFunction() override;
  // The function as a standard one (nil for another kind), without a cast
  // that searches the class tree.
  virtual TSqlStdFunction* AsStdFunction() { return nullptr; }

  // Takes ownership.
  void AddArgument(TVazExpression* argument);
  TVazExpression* GetArgument(int32_t index) const { return FArgumentList.at(static_cast<size_t>(index)).get(); }
  int32_t ArgumentCount() const { return static_cast<int32_t>(FArgumentList.size()); }
  const TVazDataType* DataType() const { return FResultType; }
  bool IsAggregated() const;
  std::u16string InvolvedTables() const;
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor);
  void ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name);
  void ConvertColumnsToOuterRefs();
  void Calculate(TVazDataValue& calc_result) {
    TVazRltnIdxSet rltn_idxs{};
    DoCalculate(calc_result, rltn_idxs);
  }

  virtual bool IsDeterministic() const { return true; }
  // Deterministic with constant arguments.
  virtual bool IsConstant() const;
  virtual bool IsAggregation() const { return false; }
  // The column type an argument of unknown type gets; -99: any type.
  virtual int16_t GetParameterColumnType(int32_t param_index) const = 0;
  // The value into calc_result (empty on entry) in DataType.
  virtual void DoCalculate(TVazDataValue& calc_result, TVazRltnIdxSet& rltn_idxs) = 0;
  virtual std::u16string EasyText() const = 0;
  virtual std::u16string SqlText() const = 0;
  virtual TVazFunction* Clone() const = 0;
  // The same number of pairwise equal arguments.
  virtual bool IsSyntacticallyEqual(const TVazFunction* function) const;
  // Prepares the arguments; an argument without type takes the type of
  // GetParameterColumnType (engine error 44 when there is none).
  virtual void Prepare(TRazContext* context, TVazPrepareOptions options,
                       const TCheckForOuterReferenceEvent& outer_reference_callback);
  virtual void ResetAggregations();
  virtual void CalcAggregations();

 protected:
  // The arguments' texts joined by ", " between parentheses; nothing
  // without arguments.
  std::u16string ArgumentList(bool raz) const;

  bool FRaise = true;
  char16_t FDecimalChar = u'.';
  std::vector<std::unique_ptr<TVazExpression>> FArgumentList;
  const TVazDataType* FResultType = nullptr;
};

// A factor of a term.
class TVazFactor : public TObject {
 public:
  TVazFactor() { TVazDataType::InitValue(FValue); }
  TVazFactor(const TVazFactor& source);
  TVazFactor& operator=(const TVazFactor&) = delete;
  ~TVazFactor() override;
  // The factor as a simple factor, nil for another kind: asked without a
  // cast that searches the class tree.
  virtual TVazSimpleFactor* AsSimpleFactor() { return nullptr; }
  const TVazSimpleFactor* AsSimpleFactor() const { return const_cast<TVazFactor*>(this)->AsSimpleFactor(); }

  TSqlFactorSign Sign() const { return FSign; }
  void SetSign(TSqlFactorSign sign) { FSign = sign; }
  const TVazDataType* DataType() const { return FDataType; }

  virtual bool IsAggregated() const = 0;
  virtual bool IsColumnName() const = 0;
  virtual bool IsConstant() const = 0;
  virtual bool IsFunction() const = 0;
  virtual bool IsParam() const = 0;
  virtual bool IsCaseOperation() const { return false; }
  virtual bool IsLiteral() const = 0;
  virtual bool IsOuterReference() const { return false; }
  virtual std::u16string LiteralValue() const = 0;
  // The table names the factor refers to, as a comma text.
  virtual std::u16string InvolvedTables() const = 0;
  virtual std::u16string EasyText() const = 0;
  virtual std::u16string SqlText() const = 0;
  virtual TVazFactor* Clone() const = 0;
  virtual void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) = 0;
  virtual bool IsSyntacticallyEqual(const TVazFactor* factor) const = 0;
  virtual void ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) = 0;
  virtual void ConvertColumnsToOuterRefs() {}
  // Binds a simple literal or parameter operand to the type of the
  // operand it is compared with.
  virtual void SetReferenceExpression(const TVazExpression*) {}
  // A literal converts its value (explicitly) to the RuzurAZ type of
  // `column_type`; a parameter gives its variable that type.
  virtual void ChangeType(int16_t) {}
  // Walk down to the functions, whose aggregates act.
  virtual void ResetAggregations() {}
  virtual void CalcAggregations() {}
  // Resolves names and fixes the data type; EVazEngine on failure.
  virtual void Prepare(TRazContext* context, TVazPrepareOptions options,
                       const TCheckForOuterReferenceEvent& outer_reference_callback) = 0;
  // The factor's value into `value` (empty on entry) in DataType; the
  // relations of the columns read are added to rltn_idxs.
  virtual void DoCalculate(TVazDataValue& value, TVazRltnIdxSet& rltn_idxs) = 0;
  void Calculate(TVazDataValue& value) {
    TVazRltnIdxSet rltn_idxs{};
    DoCalculate(value, rltn_idxs);
  }

 protected:
  TSqlFactorSign FSign = sfsNone;
  const TVazDataType* FDataType = nullptr;
  TVazDataValue FValue;
};

// A column, literal, parameter, outer reference, function call with its
// arguments, or parenthesised sub-expression.
class TVazSimpleFactor : public TVazFactor {
 public:
  TVazSimpleFactor();
  TVazSimpleFactor(const TVazSimpleFactor& source);
  ~TVazSimpleFactor() override;
  TVazSimpleFactor* AsSimpleFactor() override { return this; }
  using TVazFactor::AsSimpleFactor;
  static TVazSimpleFactor* CreateColumnReference(std::u16string column_name);
  // Takes ownership.
  static TVazSimpleFactor* CreateExpression(TVazExpression* expression);
  // A copy of the value; the text is "NULL" for a null value, else the
  // type's text of the value.
  static TVazSimpleFactor* CreateLiteral(const TVazDataValue& value, const TVazDataType* data_type);
  // The text with the type of `column_type`: for strings the approximate
  // string type of the text's length; the value stays empty.
  static TVazSimpleFactor* CreateLiteral(std::u16string literal, int16_t column_type);

  TVazSimpleFactorType Type() const { return FType; }
  const std::u16string& ColumnNameOrLiteral() const { return FColumnNameOrLiteral; }
  const std::u16string& ParameterName() const { return FParameterName; }
  TVazExpression* Expression() const { return FExpression.get(); }
  const TVazDataValue& LiteralDataValue() const { return FLiteralValue; }

  void SetColumnName(std::u16string name);
  // Takes ownership.
  void SetExpression(TVazExpression* expression);
  // Takes ownership.
  void SetSqlFunction(TVazFunction* function);
  TVazFunction* SqlFunction() const { return FSqlFunction.get(); }
  void SetParameterName(std::u16string name);
  // Value, type and text as CreateLiteral.
  void SetLiteralValue(const TVazDataValue& value, const TVazDataType* data_type);
  // Text and type; the value is released and left empty.
  void SetLiteralValue(std::u16string text, const TVazDataType* data_type);

  bool IsAggregated() const override;
  // A negated column is a value computed from the column, no column itself.
  bool IsColumnName() const override { return FType == sftColumn && FSign != sfsMinus; }
  bool IsConstant() const override;
  bool IsFunction() const override { return FType == sftFunction; }
  bool IsParam() const override { return FType == sftParameter; }
  bool IsLiteral() const override { return FType == sftLiteral; }
  bool IsOuterReference() const override { return FType == sftOuterReference; }
  std::u16string LiteralValue() const override;
  std::u16string InvolvedTables() const override;
  std::u16string EasyText() const override;
  std::u16string SqlText() const override;
  TVazFactor* Clone() const override { return new TVazSimpleFactor(*this); }
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor) override;
  bool IsSyntacticallyEqual(const TVazFactor* factor) const override;
  void ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name) override;
  void ConvertColumnsToOuterRefs() override;
  void SetReferenceExpression(const TVazExpression* expression) override;
  void ChangeType(int16_t column_type) override;
  void ResetAggregations() override;
  void CalcAggregations() override;
  void Prepare(TRazContext* context, TVazPrepareOptions options,
               const TCheckForOuterReferenceEvent& outer_reference_callback) override;
  void DoCalculate(TVazDataValue& value, TVazRltnIdxSet& rltn_idxs) override;

  // Writes the value into the factor's column through its accessor;
  // the engine's internal error when that fails.
  void AssignValue(const TVazDataValue& value, const TVazDataType* data_type);
  // The statement's parameters (not owned); parameters are looked up and
  // added there.
  void SetVariables(TVazSqlVariableList* variables) { FVariables = variables; }
  TVazSqlVariable* Variable() const { return FVariable; }
  TVazAccessor* Accessor() const { return FAccessor; }
  int16_t FieldNo() const { return FFieldNo; }
  TVazRltnIdx RltnIdx() const;

 private:
  void ReleaseLiteral();
  // The accessor's column data type as a value type (memos as strings).
  static const TVazDataType* ColumnVariableType(const TVazAccessor* accessor, int16_t field_no);
  // The column's value type for a literal or parameter compared with it
  // (a text type without the column's length).
  static const TVazDataType* ComparedValueType(const TVazAccessor* accessor, int16_t field_no);
  void BindOuterReference(const TCheckForOuterReferenceEvent& outer_reference_callback);

  TVazSimpleFactorType FType = sftUnknown;
  std::u16string FColumnNameOrLiteral;
  TVazDataValue FLiteralValue;
  std::u16string FParameterName;
  std::unique_ptr<TVazExpression> FExpression;
  std::unique_ptr<TVazFunction> FSqlFunction;
  TVazSqlVariableList* FVariables = nullptr;  // not owned
  TVazSqlVariable* FVariable = nullptr;       // not owned
  TVazAccessor* FAccessor = nullptr;          // not owned
  int16_t FRltnPos = 0;
  int16_t FFieldNo = 0;
  // The column an operand is compared with (SetReferenceExpression).
  TVazAccessor* FReferenceAccessor = nullptr;
  int16_t FReferenceFieldNo = 0;
};

// The function as a standard one; nil for none or another kind.
inline TSqlStdFunction* StdFunctionOf(TVazFunction* function) {
  return function != nullptr ? function->AsStdFunction() : nullptr;
}

// The factor as a simple factor; nil for none or another kind.
inline TVazSimpleFactor* SimpleFactorOf(TVazFactor* factor) {
  return factor != nullptr ? factor->AsSimpleFactor() : nullptr;
}
inline const TVazSimpleFactor* SimpleFactorOf(const TVazFactor* factor) {
  return factor != nullptr ? factor->AsSimpleFactor() : nullptr;
}

// factor [op term]: *, /, DIV, MOD, computed from the left.
class TVazTerm : public TObject {
 public:
  TVazTerm() = default;
  // Takes ownership of both.
  TVazTerm(TVazFactor* factor, TVazDataBinaryOperator op, TVazTerm* term);
  TVazTerm(const TVazTerm& source);
  TVazTerm(TVazTerm&& source) noexcept = default;
  TVazTerm& operator=(const TVazTerm&) = delete;
  ~TVazTerm() override;
  TVazTerm* Clone() const { return new TVazTerm(*this); }

  TVazFactor* Factor() const { return FFactor.get(); }
  TVazTerm* Term() const { return FTerm.get(); }
  TVazDataBinaryOperator Op() const { return FOperator; }
  void SetFactor(TVazFactor* factor) { FFactor.reset(factor); }
  void SetTerm(TVazTerm* term) { FTerm.reset(term); }
  void SetOp(TVazDataBinaryOperator op) { FOperator = op; }

  bool IsAggregated() const;
  bool IsColumnName() const { return !FTerm && FFactor && FFactor->IsColumnName(); }
  bool IsLiteral() const { return !FTerm && FFactor && FFactor->IsLiteral(); }
  bool IsConstant() const;
  std::u16string InvolvedTables() const;
  std::u16string LiteralValue() const { return IsLiteral() ? FFactor->LiteralValue() : std::u16string(); }
  std::u16string SqlText() const;
  std::u16string EasyText() const;
  bool IsSyntacticallyEqual(const TVazTerm* term) const;
  void ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name);
  void ConvertColumnsToOuterRefs();
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor);
  // The chain's type folds the factors' types from the left; engine error
  // 44 when a step has none.
  void Prepare(TRazContext* context, TVazPrepareOptions options,
               const TCheckForOuterReferenceEvent& outer_reference_callback);
  const TVazDataType* DataType() const { return FDataType; }
  // The chain computed from the left into `value` (empty on entry).
  void Calculate(TVazDataValue& value, TVazRltnIdxSet& rltn_idxs);
  void ResetAggregations();
  void CalcAggregations();

 private:
  std::unique_ptr<TVazFactor> FFactor;
  std::unique_ptr<TVazTerm> FTerm;
  TVazDataBinaryOperator FOperator = dboMultiply;
  // Of the whole chain from here (set on the chain's first node).
  const TVazDataType* FDataType = nullptr;
  // Of the chain's start up to this node's factor.
  const TVazDataType* FStepType = nullptr;
};

// term [op expression]: + and -, the tail's operators inverted after "-".
// The first term lives in the expression itself: a plain operand is one
// expression and its factor, no third node between them.
class TVazExpression : public TObject {
 public:
  TVazExpression() = default;
  // Takes ownership of both; the term's parts move into the expression.
  TVazExpression(TVazTerm* term, TVazDataBinaryOperator op, TVazExpression* expression);
  // One term of `factor` (owned).
  explicit TVazExpression(TVazFactor* factor) : FTerm(factor, dboMultiply, nullptr) {}
  TVazExpression(const TVazExpression& source);
  TVazExpression& operator=(const TVazExpression&) = delete;
  ~TVazExpression() override;
  virtual TVazExpression* Clone() const { return new TVazExpression(*this); }
  // One term of one simple factor.
  static TVazExpression* CreateFactor(TVazFactor* factor);

  // The first term; nil while it has no factor yet.
  TVazTerm* Term() { return FTerm.Factor() != nullptr ? &FTerm : nullptr; }
  const TVazTerm* Term() const { return FTerm.Factor() != nullptr ? &FTerm : nullptr; }
  // The first term to be filled in place (the parser's).
  TVazTerm& HeadTerm() { return FTerm; }
  TVazExpression* Expression() const { return FExpression.get(); }
  TVazDataBinaryOperator BinaryOperator() const { return FOperator; }
  void SetExpression(TVazExpression* expression) { FExpression.reset(expression); }
  void SetBinaryOperator(TVazDataBinaryOperator op) { FOperator = op; }
  // Turns a plus into a minus and back.
  void InvertOperation();
  // The first factor of the first term.
  TVazFactor* FirstFactor() const { return FTerm.Factor(); }

  bool IsAggregated() const;
  bool IsColumnName() const { return !FExpression && FTerm.IsColumnName(); }
  bool IsLiteral() const { return !FExpression && FTerm.IsLiteral(); }
  bool IsConstant() const;
  std::u16string InvolvedTables() const;
  std::u16string LiteralValue() const { return IsLiteral() ? FTerm.LiteralValue() : std::u16string(); }
  std::u16string SqlText() const;
  std::u16string RazText() const;
  bool IsSyntacticallyEqual(const TVazExpression* expression) const;
  void ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name);
  void ConvertColumnsToOuterRefs();
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor);
  void Prepare(TRazContext* context, TVazPrepareOptions options,
               const TCheckForOuterReferenceEvent& outer_reference_callback);
  const TVazDataType* DataType() const { return FDataType; }
  TVazCatalog* Catalog() const { return FCatalog; }
  // The value into `value` (empty on entry) in DataType. Engine error 43
  // with the SQL text on an arithmetic overflow, 161 when there is no value.
  void Calculate(TVazDataValue& value, TVazRltnIdxSet& rltn_idxs);
  void Calculate(TVazDataValue& value) {
    TVazRltnIdxSet rltn_idxs{};
    Calculate(value, rltn_idxs);
  }
  // A literal of the type's default value (for arguments left out).
  static TVazExpression* CreateDefaultValue(int16_t column_type);
  void ResetAggregations();
  void CalcAggregations();

 private:
  void CalculateChain(TVazDataValue& value, TVazRltnIdxSet& rltn_idxs);

  TVazTerm FTerm;
  std::unique_ptr<TVazExpression> FExpression;
  TVazDataBinaryOperator FOperator = dboPlus;
  const TVazDataType* FDataType = nullptr;
  TVazCatalog* FCatalog = nullptr;  // not owned
};

// One predicate, optionally negated, or a nested condition.
class TVazBooleanFactor : public TObject {
 public:
  // No operands, not negated, operator tcoEqual.
  TVazBooleanFactor() = default;
  TVazBooleanFactor(const TVazBooleanFactor& source);
  TVazBooleanFactor& operator=(const TVazBooleanFactor&) = delete;
  ~TVazBooleanFactor() override;
  // A nested condition (owned), optionally negated.
  static TVazBooleanFactor* CreateSearchCondition(TVazSearchCondition* search_condition, bool is_not);
  virtual TVazBooleanFactor* Clone() const { return new TVazBooleanFactor(*this); }
  // The predicate as one of the two kinds the walks over a statement look
  // for (nil for any other): asked without a cast that searches the class
  // tree of every predicate.
  virtual TVazSqlSubQueryComparison* AsSubQueryComparison() { return nullptr; }
  virtual TVazSqlFulltextPredicate* AsFulltextPredicate() { return nullptr; }

  bool IsNot() const { return FIsNot; }
  void SetIsNot(bool value) { FIsNot = value; }
  TVazComparisonOperator ComparisonOperator() const { return FComparisonOperator; }
  void SetComparisonOperator(TVazComparisonOperator op) { FComparisonOperator = op; }
  char16_t LikeEscapeChar() const { return FLikeEscapeChar; }
  void SetLikeEscapeChar(char16_t c) { FLikeEscapeChar = c; }
  TVazExpression* ExpressionLeft() const { return FExpressionLeft.get(); }
  TVazExpression* ExpressionRight() const { return FExpressionRight.get(); }
  TVazExpression* ExpressionRightEx() const { return FExpressionRightEx.get(); }
  TVazSqlValueSet* ValueSet() const { return FValueSet.get(); }
  TVazSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  // Each takes ownership, freeing what was there.
  void SetExpressionLeft(TVazExpression* e);
  void SetExpressionRight(TVazExpression* e);
  void SetExpressionRightEx(TVazExpression* e);
  void SetValueSet(TVazSqlValueSet* value_set);
  void SetSearchCondition(TVazSearchCondition* search_condition);
  // Gives up the nested condition without freeing it.
  TVazSearchCondition* ReleaseSearchCondition() { return FSearchCondition.release(); }
  bool IsFullText() const { return FComparisonOperator == tcoContains || FComparisonOperator == tcoFullTextRank; }

  virtual std::u16string EasyText() const;
  virtual std::u16string SqlText() const;
  virtual void ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name);
  // Optimizes the nested condition.
  virtual void Normalize();
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor);
  virtual void Prepare(TRazContext* context, TVazPrepareOptions options,
                       const TCheckForOuterReferenceEvent& outer_reference_callback);
  // The truth code on the current records; rltn_idxs receives the
  // relations whose columns decided it.
  virtual uint8_t DoEvaluate(TVazRltnIdxSet& rltn_idxs);
  bool Evaluate() {
    TVazRltnIdxSet rltn_idxs{};
    return DoEvaluate(rltn_idxs) == kTruthTrue;
  }

 protected:
  std::unique_ptr<TVazExpression> FExpressionRight;
  std::unique_ptr<TVazExpression> FExpressionRightEx;
  std::unique_ptr<TVazSqlValueSet> FValueSet;
  std::unique_ptr<TVazSearchCondition> FSearchCondition;
  bool FIsNot = false;
  TVazComparisonOperator FComparisonOperator = tcoEqual;
  char16_t FLikeEscapeChar = 0;
  std::unique_ptr<TVazExpression> FExpressionLeft;
  TVazPrepareOptions FOptions = 0;
};

// predicate [AND term].
class TVazBooleanTerm : public TObject {
 public:
  TVazBooleanTerm() = default;
  // Takes ownership of both.
  TVazBooleanTerm(TVazBooleanFactor* factor, TVazBooleanTerm* term);
  static TVazBooleanTerm* CreateSimple(TVazBooleanFactor* factor) { return new TVazBooleanTerm(factor, nullptr); }
  TVazBooleanTerm(const TVazBooleanTerm& source);
  TVazBooleanTerm& operator=(const TVazBooleanTerm&) = delete;
  ~TVazBooleanTerm() override;
  virtual TVazBooleanTerm* Clone() const { return new TVazBooleanTerm(*this); }

  TVazBooleanFactor* BooleanFactor() const { return FBooleanFactor.get(); }
  TVazBooleanTerm* BooleanTerm() const { return FBooleanTerm.get(); }
  void SetBooleanFactor(TVazBooleanFactor* factor) { FBooleanFactor.reset(factor); }
  void SetBooleanTerm(TVazBooleanTerm* term) { FBooleanTerm.reset(term); }
  TVazBooleanFactor* ReleaseBooleanFactor() { return FBooleanFactor.release(); }
  TVazBooleanTerm* ReleaseBooleanTerm() { return FBooleanTerm.release(); }

  std::u16string SqlText() const;
  std::u16string EasyText() const;
  void ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name);
  // Normalizes the predicate and the tail; a nested condition of one
  // predicate takes the place of its parentheses, the two negations merged.
  void Normalize();
  // Removes and frees `factor`; true when the term is empty afterwards.
  bool DeleteFactor(const TVazBooleanFactor* factor);
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor);
  void Prepare(TRazContext* context, TVazPrepareOptions options,
               const TCheckForOuterReferenceEvent& outer_reference_callback);
  // Three-valued AND.
  uint8_t DoEvaluate(TVazRltnIdxSet& rltn_idxs);

 private:
  std::unique_ptr<TVazBooleanFactor> FBooleanFactor;
  std::unique_ptr<TVazBooleanTerm> FBooleanTerm;
};

// AND term [OR condition].
class TVazSearchCondition : public TObject {
 public:
  TVazSearchCondition() = default;
  // Takes ownership.
  static TVazSearchCondition* CreateSimple(TVazBooleanTerm* term);
  TVazSearchCondition(const TVazSearchCondition& source);
  TVazSearchCondition& operator=(const TVazSearchCondition&) = delete;
  ~TVazSearchCondition() override;
  TVazSearchCondition* Clone() const { return new TVazSearchCondition(*this); }

  TVazBooleanTerm* BooleanTerm() const { return FBooleanTerm.get(); }
  TVazSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  void SetBooleanTerm(TVazBooleanTerm* term) { FBooleanTerm.reset(term); }
  void SetSearchCondition(TVazSearchCondition* condition) { FSearchCondition.reset(condition); }

  // A new condition: this one AND `search_condition`, both as nested
  // predicates; the result owns both.
  TVazSearchCondition* AppendFactor(TVazSearchCondition* search_condition);
  std::u16string SqlText() const;
  std::u16string EasyText() const;
  void ReplaceAlias(std::u16string_view alias, std::u16string_view internal_name);
  // Normalizes, drops redundant parentheses and turns
  // A = B OR (A IS NULL AND B IS NULL) into one null-safe equality.
  void Optimize();
  // Removes and frees `factor`; true when the condition is empty afterwards.
  bool DeleteFactor(const TVazBooleanFactor* factor);
  // The index-th full-text predicate (counted from 1), walking each AND
  // chain and its nested conditions before the OR tail; current_index
  // counts the ones passed. Null when there are fewer.
  TVazBooleanFactor* GetFullTextSearchCondition(int32_t index, int32_t& current_index) const;
  void TraverseDepthFirst(TVazSyntaxNodeVisitor& visitor);
  void Prepare(TRazContext* context, TVazPrepareOptions options,
               const TCheckForOuterReferenceEvent& outer_reference_callback = {});
  // Three-valued OR.
  uint8_t DoEvaluate(TVazRltnIdxSet& rltn_idxs);
  // True only when the condition is true (unknown is not).
  bool Evaluate(TVazRltnIdxSet& rltn_idxs) { return DoEvaluate(rltn_idxs) == kTruthTrue; }
  bool Evaluate() {
    TVazRltnIdxSet rltn_idxs{};
    return Evaluate(rltn_idxs);
  }

 private:
  void MergeNullSafeEquality();

  std::unique_ptr<TVazBooleanTerm> FBooleanTerm;
  std::unique_ptr<TVazSearchCondition> FSearchCondition;
};

}  // namespace vaz
