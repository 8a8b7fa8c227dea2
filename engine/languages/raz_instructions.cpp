/*
 * Carries out the p-code instructions that work on the value stack alone. Positions are counted
 * down from the top, -1 being the top cell and -2 the one below it. A binary operation or a
 * negation computes its result into a fresh value, moves it into the lowest operand cell and pops
 * what lies above. Two operands of the RuzurAZ integer type take a direct route, others go through
 * the general type system. Division by zero and integer overflow are detected before the stack is
 * changed, so the operands are still in place when the error is thrown.
 */
#include "engine/languages/raz_instructions.h"

#include <string>

#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_objects.h"
#include "engine/languages/raz_program.h"

namespace vaz {

namespace {

// Releases the cell at delta and moves `value` (owned, of `type`) into it.
void ReplaceCell(TRazValueStack& stack, int32_t delta, TVazDataValue& value, const TVazDataType* type) {
  // The old contents go first, so `value` must not refer to anything the old cell owns.
  stack.ClearStackItem(delta);
  *stack.GetStackDataValue(delta) = value;
  stack.SetStackDataType(delta, type);
  // The cell owns the contents now; emptying the source keeps them from being released twice.
  TVazDataType::InitValue(value);
}

// Runs `compute` into a fresh cell of `type` and moves it into the cell at
// delta. The result never goes through the old cell, which may refer to
// bytes of the program or of a variable.
template <typename F>
void ComputeInto(TRazValueStack& stack, int32_t delta, const TVazDataType* type, F compute) {
  TVazDataValue result;
  try {
    compute(result);
  } catch (...) {
    // Frees a half-made result. The cell at delta has not been touched at this point and keeps its
    // old value.
    if (type) type->DoneValue(result);
    throw;
  }
  ReplaceCell(stack, delta, result, type);
}

// Whether the cell holds a number equal to zero (false for null and for
// values that are not numbers).
bool IsNumericZero(const TVazDataType* type, const TVazDataValue& value) {
  if (!type || type->IsNull(value)) return false;
  switch (type->ColumnType()) {
    case ctFloat:
    case ctInt64:
      // One test serves both types, since no integer other than 0 becomes 0.0 when converted to a
      // double.
      return type->GetDouble(value) == 0.0;
    default:
      return false;
  }
}

// Integer sums, differences and products that leave the 64-bit range are an
// error, not a wrapped-around value.
void CheckIntegerOverflow(TVazDataBinaryOperator op, const TVazDataValue& v1, const TVazDataValue& v2,
                          const TVazDataType* t1, const TVazDataType* t2, const TVazDataType* result_type) {
  if (!result_type || result_type->ColumnType() != ctInt64 || t1->IsNull(v1) || t2->IsNull(v2)) return;
  if (op != dboPlus && op != dboMinus && op != dboMultiply) return;
  const int64_t a = t1->GetInteger(v1);
  const int64_t b = t2->GetInteger(v2);
  int64_t r = 0;
  // The built-ins return true when the exact result does not fit; r itself is not used. For
  // 9223372036854775807 plus 1 the error text is "9223372036854775807 + 1".
  const bool overflow = op == dboPlus    ? __builtin_add_overflow(a, b, &r)
                        : op == dboMinus ? __builtin_sub_overflow(a, b, &r)
                                         : __builtin_mul_overflow(a, b, &r);
  if (!overflow) return;
  const char* sign = op == dboPlus ? " + " : op == dboMinus ? " - " : " * ";
  throw EVazEngine(43, Utf8ToUtf16(std::to_string(a) + sign + std::to_string(b)));
}

const TVazDataType* RazInteger() {
  // Looked up once and kept. The direct routes compare types by this address, so a cell with
  // another type object takes the general route even if its column type is ctInt64 as well.
  static const TVazDataType* const integer = TVazDataType::GetRuzurAZDataType(ctInt64);
  return integer;
}

// The comparison of two cells of the RuzurAZ integer type, as Compare
// answers it.
int CompareIntegers(const TVazDataValue& v1, const TVazDataValue& v2) {
  const TVazDataType* integer = RazInteger();
  // Two nulls compare as null, not as equal.
  if (integer->IsNull(v1) || integer->IsNull(v2)) return kCmpNull;
  const int64_t a = integer->GetInteger(v1);
  const int64_t b = integer->GetInteger(v2);
  return a < b ? kCmpLess : a == b ? kCmpEqual : kCmpGreater;
}

// Sum, difference and product of two cells of the RuzurAZ integer type,
// the most frequent arithmetic of procedures, computed directly: the same
// result as the general calculation (a null operand gives null, leaving the
// 64-bit range error 43). False for any other operation or types.
bool IntegerOperation(TRazValueStack& stack, TVazDataBinaryOperator op, const TVazDataType* t1,
                      const TVazDataType* t2) {
  const TVazDataType* integer = RazInteger();
  // Nothing on the stack has changed when this returns false, so the caller can go on with the
  // general calculation.
  if (t1 != integer || t2 != integer || (op != dboPlus && op != dboMinus && op != dboMultiply)) return false;
  const TVazDataValue& v1 = *stack.GetStackDataValue(-2);
  const TVazDataValue& v2 = *stack.GetStackDataValue(-1);
  if (integer->IsNull(v1) || integer->IsNull(v2)) {
    ComputeInto(stack, -2, integer, [&](TVazDataValue& result) { integer->SetNull(result); });
  } else {
    // Must come before the arithmetic below, because overflow of signed integers is undefined in
    // C++.
    CheckIntegerOverflow(op, v1, v2, integer, integer, integer);
    const int64_t a = integer->GetInteger(v1);
    const int64_t b = integer->GetInteger(v2);
    const int64_t r = op == dboPlus ? a + b : op == dboMinus ? a - b : a * b;
    ComputeInto(stack, -2, integer, [&](TVazDataValue& result) { integer->SetInteger(result, r); });
  }
  // Drops the right operand; the result already lies in the cell of the left one.
  stack.Pop(1);
  return true;
}

[[noreturn]] void RaiseNotSupported() {
  throw Exception(std::string("Cannot perform the operation on this data type."));
}

}  // namespace

int32_t ExtractJumpTarget(const TRazProgram& program, int32_t& position) {
  // Kept as a statement of its own because the call advances position, and the sum below needs the
  // advanced value. For a jump at 100 the offset lies at 102 to 105 and position becomes 106, so
  // an offset of -6 leads back to 100.
  const int32_t offset = program.ExtractLongInt(position);
  return position + offset;
}

// Null makes "less or equal" and "not equal" hold and the other four fail. So "greater" and "less
// or equal" remain exact opposites, as do "equal" and "not equal", but "less" and "greater or
// equal" are both false for a null operand.
bool RazComparisonHolds(uint16_t code, int compare_result) {
  switch (code) {
    case rocEqual:
      return compare_result == kCmpEqual;
    case rocLess:
      return compare_result == kCmpLess;
    case rocLessOrEqual:
      return compare_result == kCmpNull || compare_result == kCmpLess || compare_result == kCmpEqual;
    case rocGreater:
      return compare_result == kCmpGreater;
    case rocGreaterOrEqual:
      return compare_result == kCmpEqual || compare_result == kCmpGreater;
    case rocNotEqual:
      return compare_result != kCmpEqual;
    default:
      throw Exception(std::string(kRazProgramDefect));
  }
}

void ExecuteBinaryOperation(TRazValueStack& stack, uint16_t code) {
  TVazDataBinaryOperator op;
  switch (code) {
    case rocAdd:
      op = dboPlus;
      break;
    case rocSubtract:
      op = dboMinus;
      break;
    case rocMultiply:
      op = dboMultiply;
      break;
    case rocDivide:
      op = dboDivide;
      break;
    case rocAnd:
      op = dboAnd;
      break;
    case rocOr:
      op = dboOr;
      break;
    default:
      throw Exception(std::string(kRazProgramDefect));
  }
  const TVazDataType* t1 = stack.GetStackDataType(-2);
  const TVazDataType* t2 = stack.GetStackDataType(-1);
  // The direct route has already stored the result and popped the right operand, so nothing may
  // follow it here.
  if (IntegerOperation(stack, op, t1, t2)) return;
  const TVazDataType* result_type = TVazDataType::GetResultDataType(op, t1, t2);
  const TVazDataValue& v1 = *stack.GetStackDataValue(-2);
  const TVazDataValue& v2 = *stack.GetStackDataValue(-1);
  // Only a dividend that is not null raises error 178. Null divided by 0, like a division by null,
  // goes on to the general calculation.
  if (op == dboDivide && !t1->IsNull(v1) && IsNumericZero(t2, v2)) throw EVazEngine(178);
  CheckIntegerOverflow(op, v1, v2, t1, t2, result_type);
  // v1 refers to the very cell that receives the result. This works because ComputeInto finishes
  // the calculation before it releases that cell.
  ComputeInto(stack, -2, result_type,
              [&](TVazDataValue& result) { TVazDataType::Calculate(op, v1, v2, result, t1, t2, result_type); });
  stack.Pop(1);
}

void ExecuteNot(TRazValueStack& stack) {
  const TVazDataType* type = stack.GetStackDataType(-1);
  const TVazDataValue& value = *stack.GetStackDataValue(-1);
  if (type && type->ColumnType() == ctBoolean) {
    ComputeInto(stack, -1, type, [&](TVazDataValue& result) {
      // Null is handled apart, since the test against 0 knows only true and false.
      if (type->IsNull(value))
        type->SetNull(result);
      else
        type->SetInteger(result, type->GetInteger(value) == 0 ? 1 : 0);
    });
    return;
  }
  // A cell without a type ends in the same error as a type that has no "not".
  const TVazDataType* result_type = type ? type->GetResultDataType(duoNot) : nullptr;
  if (!result_type) RaiseNotSupported();
  ComputeInto(stack, -1, result_type, [&](TVazDataValue& result) { type->CalculateWith(duoNot, result, value, type); });
}

void ExecuteComparison(TRazValueStack& stack, uint16_t code) {
  const TVazDataType* integer = RazInteger();
  const TVazDataType* t1 = stack.GetStackDataType(-2);
  const TVazDataType* t2 = stack.GetStackDataType(-1);
  const int compare = t1 == integer && t2 == integer ? CompareIntegers(*stack.GetStackDataValue(-2), *stack.GetStackDataValue(-1))
                                                     : TVazDataType::Compare(*stack.GetStackDataValue(-2), *stack.GetStackDataValue(-1),
                                            stack.GetStackDataType(-2), stack.GetStackDataType(-1), TStrCmpOptions{});
  // Decided before the pop, as the operands are read from the cells that it removes. The value
  // pushed afterwards is 1 or 0 and never null, even when an operand is null.
  const bool holds = RazComparisonHolds(code, compare);
  stack.Pop(2);
  const TVazDataType* truth = TVazDataType::GetRuzurAZDataType(ctBoolean);
  truth->SetInteger(*stack.Push(truth), holds ? 1 : 0);
}

// The n cells are the index at -n and the choices above it, up to -1. With n = 4 the index lies at
// -4 and the choices at -3, -2 and -1: index 2 picks -4 + 2 = -2, while 0 or 9 picks the last one
// at -1.
void ExecuteChoice(TRazValueStack& stack, uint16_t n) {
  const int32_t index_delta = -static_cast<int32_t>(n);
  const TVazDataType* index_type = stack.GetStackDataType(index_delta);
  const int64_t index = index_type->GetInteger(*stack.GetStackDataValue(index_delta));
  const int32_t choices = n - 1;
  const int32_t chosen_delta = index >= 1 && index <= choices ? index_delta + static_cast<int32_t>(index) : -1;
  // The two are equal only for n = 1, where there are no choices: the index cell then stays as it
  // is and nothing is popped.
  if (chosen_delta != index_delta) {
    TVazDataValue chosen = *stack.GetStackDataValue(chosen_delta);
    const TVazDataType* chosen_type = stack.GetStackDataType(chosen_delta);
    // The chosen cell hands its contents over and is left empty.
    TVazDataType::InitValue(*stack.GetStackDataValue(chosen_delta));
    // Without a type the cell holds nothing for the final pop to release, so the value survives in
    // the index cell.
    stack.SetStackDataType(chosen_delta, nullptr);
    ReplaceCell(stack, index_delta, chosen, chosen_type);
  }
  stack.Pop(choices);
}

// The top cell must hold an object and its type. Both are read out before the cell is cleared. The
// stack grows by one: the emptied slot ends up at -2 and the object at -1.
void ExecuteResultSlotForObject(TRazValueStack& stack) {
  const TVazDataType* type = stack.GetStackDataType(-1);
  TObject* object = type->GetObject(*stack.GetStackDataValue(-1));
  stack.ClearStackItem(-1);
  type->SetObject(*stack.Push(type), object);
}

}  // namespace vaz
