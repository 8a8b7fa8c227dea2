/*
 * Turns the postfix code of RuzurAZ table statements into SQL trees, and runs statements, queries
 * and row loops on the SQL engine. TranslateRazCondition and TranslateRazExpression share one walk
 * that keeps owned subtrees on a work stack; IsTranslatableRazCode repeats that walk over operand
 * kinds alone and builds no tree. The finished trees fit RunRazSelectInto, which queries one
 * relation, and TRazForEachLoop, whose SetCondition rewinds the plan before Next steps through the
 * combinations. RunRazSqlStatement starts from statement text instead. Malformed code, relations
 * that are not open and negative engine results all leave as exceptions.
 */
#include "engine/languages/raz_table_statements.h"

#include <string>
#include <utility>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_instructions.h"
#include "engine/languages/raz_objects.h"
#include "engine/languages/raz_program.h"
#include "engine/languages/sql_execution_plan.h"
#include "engine/languages/sql_expressions.h"
#include "engine/languages/sql_query.h"
#include "engine/languages/sql_statement.h"

namespace vaz {

namespace {

// What an instruction does in a translatable piece of code.
enum class TPiece : uint8_t { kOther, kValue, kArithmetic, kComparison, kLogical, kNot, kShortCircuit };

// Both walks classify through this table, so a code added here is accepted by the check and by the
// translation at once. A new comparison or arithmetic code also needs its case in ComparisonOf or
// ArithmeticOf, whose defaults would otherwise take it for unequal or divide.
TPiece PieceOf(uint16_t code) {
  switch (code) {
    case rocLiteral:
    case rocTableColumn:
      return TPiece::kValue;
    case rocAdd:
    case rocSubtract:
    case rocMultiply:
    case rocDivide:
      return TPiece::kArithmetic;
    case rocEqual:
    case rocLess:
    case rocLessOrEqual:
    case rocGreater:
    case rocGreaterOrEqual:
    case rocNotEqual:
      return TPiece::kComparison;
    case rocAnd:
    case rocOr:
      return TPiece::kLogical;
    case rocNot:
      return TPiece::kNot;
    case rocJumpIfTrueKeep:
    case rocJumpIfFalseKeep:
      // The short-circuit jumps of and and or: the tree evaluates both
      // sides itself.
      return TPiece::kShortCircuit;
    default:
      return TPiece::kOther;
  }
}

// The instruction at `position`; kOther at the end of the code.
TPiece PeekPiece(TRazProgram& program, int32_t position, uint16_t& code) {
  // An instruction code takes two bytes and addresses are 1-based: with a size of 10, position 9
  // still reads bytes 9 and 10, while position 10 counts as the end. `code` keeps its old value in
  // that case.
  if (position + 1 > program.Size()) return TPiece::kOther;
  code = program.PeekPCode(position);
  return PieceOf(code);
}

// Being noreturn, it lets callers use a pointer or stack entry straight after the check that
// guards it.
[[noreturn]] void RaiseDefect() { throw Exception(kRazProgramDefect); }

TVazRelation& RelationOf(TVazCatalog& catalog, TVazRltnIdx rltn_idx) {
  // The code carries only the relation's index, so the relation is looked up in the catalog each
  // time and may be gone by then.
  TVazRelation* relation = catalog.GetRelation(rltn_idx);
  if (relation == nullptr)
    throw EVazEngine(135, std::u16string(u"The table is not open"));
  return *relation;
}

TVazComparisonOperator ComparisonOf(uint16_t code) {
  switch (code) {
    case rocEqual:
      return tcoEqual;
    case rocLess:
      return tcoLess;
    case rocLessOrEqual:
      return tcoLessOrEqual;
    case rocGreater:
      return tcoGreater;
    case rocGreaterOrEqual:
      return tcoGreaterOrEqual;
    // Stands for rocNotEqual, the one comparison left when PieceOf has let the code through.
    default:
      return tcoUnequal;
  }
}

TVazDataBinaryOperator ArithmeticOf(uint16_t code) {
  switch (code) {
    case rocAdd:
      return dboPlus;
    case rocSubtract:
      return dboMinus;
    case rocMultiply:
      return dboMultiply;
    // Stands for rocDivide, the remaining code of the arithmetic group.
    default:
      return dboDivide;
  }
}

// One entry of the work stack: a scalar expression or a condition.
struct TEntry {
  // One of the two pointers is set in a pushed entry; the pop functions test for the wanted one
  // and so detect an operand of the wrong kind.
  std::unique_ptr<TVazExpression> Expression;
  std::unique_ptr<TVazSearchCondition> Condition;
};

// A one-factor term holding the expression in parentheses.
TVazTerm* ParenthesisedTerm(std::unique_ptr<TVazExpression> expression) {
  // The null next term ends the chain, so the multiply operator passed here has no right operand
  // to act on.
  return new TVazTerm(TVazSimpleFactor::CreateExpression(expression.release()), dboMultiply, nullptr);
}

TVazSearchCondition* SimpleCondition(TVazBooleanFactor* factor) {
  return TVazSearchCondition::CreateSimple(TVazBooleanTerm::CreateSimple(factor));
}

// Wraps a whole condition as one factor, which keeps its grouping when it becomes an operand of
// and, or or not.
TVazBooleanFactor* Nested(std::unique_ptr<TVazSearchCondition> condition, bool is_not) {
  return TVazBooleanFactor::CreateSearchCondition(condition.release(), is_not);
}

// Pops the top entry, which must be of the asked kind.
std::unique_ptr<TVazExpression> PopExpression(std::vector<TEntry>& stack) {
  if (stack.empty() || !stack.back().Expression) RaiseDefect();
  std::unique_ptr<TVazExpression> expression = std::move(stack.back().Expression);
  stack.pop_back();
  return expression;
}

std::unique_ptr<TVazSearchCondition> PopCondition(std::vector<TEntry>& stack) {
  if (stack.empty() || !stack.back().Condition) RaiseDefect();
  std::unique_ptr<TVazSearchCondition> condition = std::move(stack.back().Condition);
  stack.pop_back();
  return condition;
}

// The work stack of the code at `position`, read up to the first
// instruction that does not translate.
std::vector<TEntry> Translate(TRazProgram& program, int32_t& position, TVazCatalog& catalog) {
  // Operands come before their operator. For the sequence a, 2, 3, add, less the stack grows to
  // three expressions, add leaves a and (2)+(3), and less replaces both by one condition.
  std::vector<TEntry> stack;
  uint16_t code = 0;
  for (TPiece piece = PeekPiece(program, position, code); piece != TPiece::kOther;
       piece = PeekPiece(program, position, code)) {
    // Peeking does not move `position`; it passes the code's two bytes only once the piece is
    // known to translate, so an untranslatable instruction stays unread for the caller.
    position += 2;
    switch (piece) {
      case TPiece::kValue: {
        TEntry entry;
        if (code == rocLiteral) {
          const TVazDataType* type = TVazDataType::GetRuzurAZDataType(program.ExtractLiteralType(position));
          if (type == nullptr) RaiseDefect();
          TVazDataValue literal;
          // The literal's bytes can be read only with the type extracted just before, and reading
          // them moves `position` on to the next instruction.
          program.ExtractLiteral(position, type, literal);
          entry.Expression.reset(TVazExpression::CreateFactor(TVazSimpleFactor::CreateLiteral(literal, type)));
        } else {
          // The operands are two words, the relation index first and then the column number. They
          // are read in separate statements because their order in the code matters.
          const auto rltn_idx = static_cast<TVazRltnIdx>(program.ExtractWord(position));
          const auto column_no = static_cast<int16_t>(program.ExtractWord(position));
          TVazRelation& relation = RelationOf(catalog, rltn_idx);
          // Column numbers start at 1; the range is checked before GetFieldName is asked for the
          // name.
          if (column_no < 1 || column_no > relation.ColumnCount()) RaiseDefect();
          entry.Expression.reset(TVazExpression::CreateFactor(
              TVazSimpleFactor::CreateColumnReference(relation.StdName() + u"." + relation.GetFieldName(column_no))));
        }
        stack.push_back(std::move(entry));
        break;
      }
      case TPiece::kArithmetic: {
        // The right operand was pushed last, so it is popped first; swapping the two pops would
        // turn a - b into b - a.
        std::unique_ptr<TVazExpression> right = PopExpression(stack);
        std::unique_ptr<TVazExpression> left = PopExpression(stack);
        TEntry entry;
        if (code == rocAdd || code == rocSubtract) {
          // Sums chain from an expression to a following expression. Both sides are put in
          // parentheses so that the tree keeps the grouping of the code: a, b, c, subtract,
          // subtract gives (a) - ((b) - (c)) and not a - b - c.
          entry.Expression = std::make_unique<TVazExpression>(
              ParenthesisedTerm(std::move(left)), ArithmeticOf(code),
              new TVazExpression(ParenthesisedTerm(std::move(right)), dboPlus, nullptr));
        } else {
          // Products chain inside a term, from a factor to a following term, so here the left side
          // becomes a factor and the right side a term. Parentheses keep a sum such as a + b whole
          // when it is multiplied by c.
          auto* right_term = ParenthesisedTerm(std::move(right));
          auto* factor = TVazSimpleFactor::CreateExpression(left.release());
          entry.Expression = std::make_unique<TVazExpression>(new TVazTerm(factor, ArithmeticOf(code), right_term),
                                                              dboPlus, nullptr);
        }
        stack.push_back(std::move(entry));
        break;
      }
      case TPiece::kComparison: {
        std::unique_ptr<TVazExpression> right = PopExpression(stack);
        std::unique_ptr<TVazExpression> left = PopExpression(stack);
        auto* factor = new TVazBooleanFactor();
        factor->SetExpressionLeft(left.release());
        factor->SetExpressionRight(right.release());
        factor->SetComparisonOperator(ComparisonOf(code));
        TEntry entry;
        entry.Condition.reset(SimpleCondition(factor));
        stack.push_back(std::move(entry));
        break;
      }
      case TPiece::kLogical: {
        std::unique_ptr<TVazSearchCondition> right = PopCondition(stack);
        std::unique_ptr<TVazSearchCondition> left = PopCondition(stack);
        TEntry entry;
        if (code == rocAnd) {
          // An and links two factors within one boolean term. Nesting each side keeps (a or b) and
          // c from being regrouped as a or (b and c).
          entry.Condition.reset(TVazSearchCondition::CreateSimple(new TVazBooleanTerm(
              Nested(std::move(left), false), TVazBooleanTerm::CreateSimple(Nested(std::move(right), false)))));
        } else {
          entry.Condition.reset(SimpleCondition(Nested(std::move(left), false)));
          // An or links two search conditions instead: the right one is hung behind the left one.
          entry.Condition->SetSearchCondition(SimpleCondition(Nested(std::move(right), false)));
        }
        stack.push_back(std::move(entry));
        break;
      }
      case TPiece::kNot: {
        TEntry entry;
        entry.Condition.reset(SimpleCondition(Nested(PopCondition(stack), true)));
        stack.push_back(std::move(entry));
        break;
      }
      case TPiece::kShortCircuit:
        // Reads the four-byte jump target just to get past it. The left condition stays on the
        // stack until the and or or that follows the right side joins the two.
        program.ExtractLongInt(position);
        break;
      case TPiece::kOther:
        break;
    }
  }
  // More than one entry means operands that no operator has joined. An empty stack is allowed and
  // tells the callers that nothing translated.
  if (stack.size() > 1) RaiseDefect();
  return stack;
}

}  // namespace

std::unique_ptr<TVazSearchCondition> TranslateRazCondition(TRazProgram& program, int32_t& position,
                                                           TVazCatalog& catalog) {
  std::vector<TEntry> stack = Translate(program, position, catalog);
  if (stack.empty()) return nullptr;
  // Raises the defect error when the code left an expression where a condition is wanted.
  return PopCondition(stack);
}

std::unique_ptr<TVazExpression> TranslateRazExpression(TRazProgram& program, int32_t& position,
                                                       TVazCatalog& catalog) {
  std::vector<TEntry> stack = Translate(program, position, catalog);
  if (stack.empty()) return nullptr;
  return PopExpression(stack);
}

// A dry run of Translate that must follow the same operand sizes and kinds, or code accepted here
// would fail when it runs. For a < 1 and b = 2 the kinds go false, false, then true; the jump
// finds that true; the second comparison adds another true, and the and merges both into one.
// Relations and column numbers are not looked up.
bool IsTranslatableRazCode(TRazProgram& program, int32_t from, int32_t to, bool condition) {
  // The kinds of the work stack's entries: true for a condition.
  std::vector<bool> kinds;
  auto pop = [&](bool kind) {
    // A missing or mismatched operand is reported without removing anything.
    if (kinds.empty() || kinds.back() != kind) return false;
    kinds.pop_back();
    return true;
  };
  int32_t position = from;
  while (position < to) {
    uint16_t code = 0;
    const TPiece piece = PeekPiece(program, position, code);
    position += 2;
    switch (piece) {
      case TPiece::kOther:
        return false;
      case TPiece::kValue:
        if (code == rocLiteral) {
          // The literal is extracted although its value is not used, because its length follows
          // from its type and the walk has to land on the next instruction.
          const TVazDataType* type = TVazDataType::GetRuzurAZDataType(program.ExtractLiteralType(position));
          if (type == nullptr) return false;
          TVazDataValue literal;
          program.ExtractLiteral(position, type, literal);
        } else {
          // Skips the relation index and the column number, two bytes each.
          position += 4;
        }
        kinds.push_back(false);
        break;
      case TPiece::kArithmetic:
      case TPiece::kComparison:
        if (!pop(false) || !pop(false)) return false;
        // A comparison turns two values into a condition, whereas arithmetic leaves a value.
        kinds.push_back(piece == TPiece::kComparison);
        break;
      case TPiece::kLogical:
        if (!pop(true) || !pop(true)) return false;
        kinds.push_back(true);
        break;
      case TPiece::kNot:
        if (!pop(true)) return false;
        kinds.push_back(true);
        break;
      case TPiece::kShortCircuit:
        position += 4;
        // A short-circuit jump tests the left side and keeps it, so a condition must already be on
        // top.
        if (kinds.empty() || !kinds.back()) return false;
        break;
    }
  }
  // The position test rejects code whose last instruction reaches beyond `to`. An empty range
  // leaves no entry and is therefore rejected too.
  return position == to && kinds.size() == 1 && kinds.back() == condition;
}

// ---------------------------------------------------------------------------
// Statements

namespace {

// The reason of a failure is the engine's last error already.
void CheckStatementResult(int32_t result) {
  // Zero and positive results pass as success.
  if (result < 0) throw EVazEngine(kVazInternalErrorCode, FormatArgs{});
}

}  // namespace

void RunRazSqlStatement(TVazCatalog& catalog, const std::u16string& text,
                        const std::vector<TRazStatementParameter>& parameters) {
  TVazStatement statement(&catalog);
  CheckStatementResult(statement.SetText(text));
  // Points into `parameters`, which outlives the call's use of it, and lists just the parameters
  // that were really declared.
  std::vector<const TRazStatementParameter*> declared;
  for (const TRazStatementParameter& parameter : parameters) {
    // An object has no value a statement could use.
    if (parameter.DataType == nullptr || parameter.DataType->ColumnType() == ctRazObject) continue;
    // The first declaration of a name wins. A later parameter of the same name is not put in
    // `declared` either, so its value cannot overwrite the first one's.
    if (statement.Parameters().FindVariable(parameter.Name) != nullptr) continue;
    CheckStatementResult(
        statement.AddParameter(parameter.Name, static_cast<int8_t>(parameter.DataType->ColumnType()), 0));
    declared.push_back(&parameter);
  }
  // The values are there before the statement is prepared as well: the
  // rows of a write command's condition are gathered then.
  auto give_values = [&] {
    for (const TRazStatementParameter* parameter : declared)
      CheckStatementResult(statement.SetParamValue(parameter->Name, *parameter->Value, parameter->ValueType));
  };
  give_values();
  // The order is fixed: parameters must be declared and have values before this point, and they
  // are given their values again before the statement is executed.
  CheckStatementResult(statement.Prepare());
  give_values();
  CheckStatementResult(statement.Execute());
  statement.Unprepare();
}

bool RunRazSelectInto(TVazCatalog& catalog, std::vector<std::unique_ptr<TVazExpression>> elements,
                      TVazRltnIdx rltn_idx, std::unique_ptr<TVazSearchCondition> condition,
                      const TRazStoreColumn& store) {
  TVazRelation& relation = RelationOf(catalog, rltn_idx);
  const auto element_count = static_cast<int16_t>(elements.size());
  // The query is built as a tree, not as text, so the translated expressions go in directly.
  // `select` stays a plain pointer because the query built around it holds it; it is filled in
  // afterwards.
  auto* select = new TVazSqlSelectExpression(&catalog);
  auto query =
      std::make_unique<TVazSqlQuery>(&catalog, nullptr, new TVazSqlTableExpression(new TVazSqlTableTerm(select)));
  for (std::unique_ptr<TVazExpression>& element : elements)
    select->AddSelectElement(new TVazSqlSelectElement(u"", element.release()));
  select->TableReferences().Add(new TVazSqlTableReference(relation.Name()));
  if (condition) select->SetSearchCondition(condition.release());
  TVazStatement statement(&catalog);
  // The statement takes over the query here, and `select` must not be touched afterwards.
  statement.SetSqlCommand(query.release());
  CheckStatementResult(statement.Prepare());
  CheckStatementResult(statement.Execute());
  TVazRelation* result = catalog.GetRelation(statement.ResultRltnIdx());
  if (result == nullptr) throw Exception(kRazProgramDefect);
  bool found = false;
  {
    // The inner block ends the accessor before Unprepare, so nothing still reads the result
    // relation at that point.
    TVazAccessor accessor(result, u"SelectInto");
    const int16_t moved = accessor.Last();
    // This one result means that there is no row and leaves `found` false; any other negative
    // result raises an error in the next check.
    if (moved != -19) {
      CheckStatementResult(moved);
      found = true;
      // Accessor columns count from 1, while `store` receives them from 0: the second element is
      // read as column 2 and stored as column 1.
      for (int16_t column = 1; column <= element_count && column <= result->ColumnCount(); ++column) {
        const TVazDataType* type = accessor.GetDataType(column);
        struct TCell {
          const TVazDataType* Type;
          TVazDataValue Value;
          // Releases the value at the end of each round, also when GetValue or `store` throws.
          // `store` must therefore copy what it wants to keep.
          ~TCell() { Type->DoneValue(Value); }
        } cell{type, {}};
        // Must come before GetValue, since the cell's destructor releases the value even if the
        // read fails.
        TVazDataType::InitValue(cell.Value);
        CheckStatementResult(accessor.GetValue(column, cell.Value, type));
        store(column - 1, cell.Value, type);
      }
    }
  }
  statement.Unprepare();
  return found;
}

// ---------------------------------------------------------------------------
// TRazForEachLoop

TRazForEachLoop::TRazForEachLoop(TVazCatalog& catalog, const std::vector<TVazRltnIdx>& rltn_idxs)
    : FAccessors(std::make_unique<TVazAccessorSet>(&catalog, false)),
      FContext(std::make_unique<TRazContext>(nullptr, FAccessors.get())),
      FPlan(std::make_unique<TVazQueryExecutionPlan>(&catalog)) {
  // The plan is bound to the accessor set first, and each accessor is added to the set before its
  // relation is added to the plan.
  FPlan->BeginBuild(FAccessors.get());
  for (size_t i = 0; i < rltn_idxs.size(); ++i) {
    const TVazRltnIdx rltn_idx = rltn_idxs[i];
    // A second accessor of a relation would replace the first, which the
    // plan already reads through.
    if (FAccessors->GetAccessor(rltn_idx) != nullptr) RaiseDefect();
    FAccessors->AddAccessor(new TVazAccessor(&RelationOf(catalog, rltn_idx), kRazForEachAccessorName));
    FPlan->AddRelation(rltn_idx);
    // The plan is built in postfix order, the join after its two inputs: relations A, B and C give
    // A, B, join, C, join. A single relation needs no join.
    if (i > 0) FPlan->AddOperator(tjtCrossJoin, nullptr);
  }
  FPlan->EndBuild();
}

TRazForEachLoop::~TRazForEachLoop() {
  // The plan refers to the condition and the accessors, and the context to the accessors, so users
  // go before what they use. The members are declared in the opposite order, which gives the same
  // sequence when the constructor throws and this destructor does not run.
  FPlan.reset();
  FCondition.reset();
  FContext.reset();
  FAccessors.reset();
}

void TRazForEachLoop::SetCondition(std::unique_ptr<TVazSearchCondition> condition) {
  // Detaches the old condition before the assignment below destroys it. Should Optimize or Prepare
  // throw, the plan is left with no condition and not with a pointer to a destroyed one.
  FPlan->SetSearchCondition(nullptr);
  FCondition = std::move(condition);
  if (FCondition) {
    FCondition->Optimize();
    FCondition->Prepare(FContext.get(), 0);
  }
  // The plan gets a plain pointer; FCondition remains the owner and has to live as long as the
  // plan may check it.
  FPlan->SetSearchCondition(FCondition.get());
  FPlan->Reset();
}

bool TRazForEachLoop::Next() {
  if (FPlan->FindNext()) return true;
  // FindNext returns false both at the end and on a failed read; the last find result tells the
  // two apart, so that an error does not pass for a normal end of the loop.
  if (FPlan->LastFindResult() == tqfError) throw EVazEngine(kVazInternalErrorCode, FormatArgs{});
  return false;
}

// The accessor comes from the loop's own set, so a caller must not keep the pointer beyond the
// life of the loop.
TVazAccessor* TRazForEachLoop::GetAccessor(TVazRltnIdx rltn_idx) const { return FAccessors->GetAccessor(rltn_idx); }

}  // namespace vaz
