/*
 * Compiles a search condition into a flat list of tests that run straight on the integers stored
 * in a record, without evaluating the expression tree. Compile collects the factors joined by AND,
 * turns each into an inclusive range or a null test, and then ties it to its column's place in the
 * record. A condition it cannot express makes it return false and leaves no tests, so the caller
 * must evaluate the tree instead. After a successful Compile, Decide runs the tests on a record:
 * its result says whether it could decide, and holds carries the answer.
 */
#include "engine/languages/sql_direct_condition.h"

#include <limits>
#include <typeinfo>

#include "engine/catalog/accessor.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/numeric_types.h"
#include "engine/languages/sql_conditions.h"
#include "engine/languages/sql_expressions.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/storage/relation.h"

namespace vaz {

namespace {

// These stand for the open ends of a range, as both ends of a test are inclusive.
constexpr int64_t kLeast = std::numeric_limits<int64_t>::min();
constexpr int64_t kGreatest = std::numeric_limits<int64_t>::max();

// The column types whose stored number the tree reads as it is.
bool ReadInPlace(int16_t column_type) {
  // Place refuses a column of another type, and the whole condition then fails to compile.
  return column_type == ctByte || column_type == ctInt16 || column_type == ctLongInt || column_type == ctInt64;
}

// The value of an integer literal; false for anything else, a null
// literal included.
bool LiteralInteger(const TVazExpression* expression, int64_t& value) {
  if (expression == nullptr || !expression->IsLiteral()) return false;
  const TVazDataType* type = expression->DataType();
  if (type == nullptr || !IsIntegerType(type)) return false;
  TOwnedValue literal;
  literal.type = type;
  const_cast<TVazExpression*>(expression)->Calculate(literal.value);
  if (type->IsNull(literal.value)) return false;
  value = type->GetInteger(literal.value);
  return true;
}

}  // namespace

void TVazDirectCondition::Clear() {
  FTests.clear();
  FAccessor = nullptr;
}

TVazRltnIdx TVazDirectCondition::RltnIdx() const { return FAccessor != nullptr ? FAccessor->RltnIdx() : 0; }

bool TVazDirectCondition::Compile(const TVazSearchCondition* condition) {
  Clear();
  // An empty list must fail, since Decide would accept every record with it. A filled list also
  // means that FAccessor is set, which Place and Decide rely on.
  if (condition == nullptr || !AddTerms(condition) || FTests.empty()) {
    Clear();
    return false;
  }
  for (TTest& test : FTests) {
    if (!Place(test)) {
      Clear();
      return false;
    }
  }
  return true;
}

bool TVazDirectCondition::AddTerms(const TVazSearchCondition* condition) {
  // An OR part is left to the tree.
  if (condition->SearchCondition() != nullptr || condition->BooleanTerm() == nullptr) return false;
  for (const TVazBooleanTerm* term = condition->BooleanTerm(); term != nullptr; term = term->BooleanTerm())
    if (term->BooleanFactor() == nullptr || !AddFactor(term->BooleanFactor())) return false;
  return true;
}

bool TVazDirectCondition::AddFactor(const TVazBooleanFactor* factor) {
  // Heirs (sub-queries and the like) evaluate in their own way.
  if (typeid(*factor) != typeid(TVazBooleanFactor)) return false;
  // A bracketed group joins the same flat AND. Under NOT it cannot, because NOT (a AND b) is an OR
  // of the negated parts.
  if (factor->SearchCondition() != nullptr) return !factor->IsNot() && AddTerms(factor->SearchCondition());
  if (factor->ValueSet() != nullptr) return false;
  TVazComparisonOperator op = factor->ComparisonOperator();
  const TVazSimpleFactor* column = PlainColumn(factor->ExpressionLeft());
  const TVazExpression* other = factor->ExpressionRight();
  // With the column on the right the operands are swapped and the operator mirrored, so 5 < a is
  // handled as a > 5. BETWEEN and the null tests need their column on the left.
  if (column == nullptr && op != tcoBetween && op != tcoIsNull && op != tcoIsNotNull) {
    column = PlainColumn(factor->ExpressionRight());
    other = factor->ExpressionLeft();
    op = MirrorComparison(op);
  }
  if (column == nullptr || column->Accessor() == nullptr) return false;
  if (FAccessor == nullptr) FAccessor = column->Accessor();
  // Decide gets a single record, so all columns must be read through the same accessor.
  if (column->Accessor() != FAccessor) return false;
  TTest test;
  test.FieldNo = column->FieldNo();
  test.Negate = factor->IsNot();
  int64_t value = 0;
  switch (op) {
    case tcoIsNull:
    case tcoIsNotNull:
      if (factor->ExpressionRight() != nullptr) return false;
      test.NullTest = true;
      // Flipping instead of setting keeps an outer NOT right: NOT (a IS NOT NULL) ends up as the
      // plain null test.
      if (op == tcoIsNotNull) test.Negate = !test.Negate;
      break;
    case tcoBetween: {
      // The right operand is the upper end, the extra one the lower.
      int64_t lower = 0;
      if (!LiteralInteger(factor->ExpressionRight(), value) || !LiteralInteger(factor->ExpressionRightEx(), lower))
        return false;
      // BETWEEN 3 AND 7 gives Low 3 and High 7. With the ends reversed no number fits, so the test
      // is false for each non-null value, or true under NOT.
      test.Low = lower;
      test.High = value;
      break;
    }
    case tcoEqual:
    case tcoUnequal:
      if (!LiteralInteger(other, value)) return false;
      test.Low = test.High = value;
      // a <> 5 is the range 5 to 5 negated.
      if (op == tcoUnequal) test.Negate = !test.Negate;
      break;
    case tcoLess:
    case tcoLessOrEqual:
      if (!LiteralInteger(other, value)) return false;
      // Below the least number there is none: the range stays empty.
      test.Low = op == tcoLess && value == kLeast ? kGreatest : kLeast;
      // a < 10 ends at 9 and a <= 10 at 10. For the least number the subtraction would overflow,
      // so it is skipped and High stays below Low.
      test.High = op == tcoLess && value != kLeast ? value - 1 : value;
      break;
    case tcoGreater:
    case tcoGreaterOrEqual:
      if (!LiteralInteger(other, value)) return false;
      // a > 10 starts at 11. At the greatest number adding 1 would overflow, so Low stays there
      // and High drops to the least number, which makes the range empty.
      test.Low = op == tcoGreater && value != kGreatest ? value + 1 : value;
      test.High = op == tcoGreater && value == kGreatest ? kLeast : kGreatest;
      break;
    default:
      return false;
  }
  FTests.push_back(test);
  return true;
}

bool TVazDirectCondition::Place(TTest& test) const {
  TVazRelation* relation = FAccessor->Relation();
  // Field numbers count from 1, so 0 is refused as well.
  if (relation == nullptr || test.FieldNo < 1 || test.FieldNo > relation->ColumnCount()) return false;
  const TVazColumnDef* column = relation->GetColumnDef(test.FieldNo);
  const auto* type = dynamic_cast<const TVazIntegerType*>(column->DataType);
  if (type == nullptr || !ReadInPlace(type->ColumnType())) return false;
  // Type and position are remembered so that Decide can notice when the column definition has
  // changed.
  test.Type = column->DataType;
  test.Position = column->Position;
  test.Stored = type->StoredNumber();
  return true;
}

bool TVazDirectCondition::Decide(const uint8_t* record, bool& holds) {
  holds = false;
  TVazRelation* relation = FAccessor->Relation();
  for (TTest& test : FTests) {
    // The relation may have fewer columns than at Compile; false then means undecided, not that
    // the record fails.
    if (test.FieldNo > relation->ColumnCount()) return false;
    const TVazColumnDef* column = relation->GetColumnDef(test.FieldNo);
    // A column whose type or position has changed is placed again before the record is read, as
    // the old position could point at other bytes.
    if ((column->DataType != test.Type || column->Position != test.Position) && !Place(test)) return false;
    int64_t number = 0;
    const bool null = !TVazIntegerType::ReadStoredNumber(test.Stored, record + test.Position, number);
    bool truth = false;
    if (test.NullTest) {
      truth = null;
    } else {
      // Unknown: not true, whatever negates it, and so is the whole AND.
      if (null) return true;
      truth = number >= test.Low && number <= test.High;
    }
    // The first failing test settles the AND, with holds still false. A value of 7 in the range 3
    // to 7 passes, but fails when the test is negated.
    if (truth == test.Negate) return true;
  }
  holds = true;
  return true;
}

}  // namespace vaz
