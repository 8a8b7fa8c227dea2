// The plain cases of RuzurAZ code run directly on the value stack's cells:
// integer and truth operations, fused loop statements and appends, with
// everything else handed to the general path.

#include "engine/languages/raz_interpreter.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <typeinfo>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_database_objects.h"
#include "engine/languages/raz_instructions.h"
#include "engine/languages/raz_library.h"
#include "engine/languages/raz_plain_cells.h"
#include "engine/languages/raz_program.h"
#include "engine/languages/raz_system_library.h"
#include "engine/languages/raz_table_statements.h"
#include "engine/languages/raz_translated_ops.h"
#include "engine/languages/sql_expressions.h"
#include "engine/storage/relation.h"

namespace vaz {

namespace {

// The integer of a cell of the integer type; false for another cell or a
// null.
inline bool DirectInteger(TRazStackItem& item, const TDirectTypes& t, int64_t& v) {
  // Byte 0 tells whether a value is present and the eight bytes of the integer follow it. They
  // start at an odd offset, hence memcpy instead of a pointer cast.
  if (item.DataType != t.Integer) return false;
  const uint8_t* bytes = DirectBytes(item.DataValue, ctInt64);
  if (!bytes || bytes[0] == 0) return false;
  std::memcpy(&v, bytes + 1, sizeof v);
  return true;
}

// The integer of a cell of a 16-, 32- or 64-bit integer type (a table
// column's, as a rule) stamped with that type's own column type; false for
// a null or any other cell.
bool AnyInteger(TRazStackItem& item, const TDirectTypes& t, int64_t& v) {
  if (DirectInteger(item, t, v)) return true;
  const TVazDataType* type = item.DataType;
  if (!type) return false;
  const int16_t column_type = type->ColumnType();
  if (column_type != ctInt16 && column_type != ctLongInt && column_type != ctInt64) return false;
  // The reference bit is masked out, so a reference passes like a copy. A cell whose stamp differs
  // from its type's column type is refused, because GetInteger would then be asked to read another
  // layout.
  if ((static_cast<uint16_t>(item.DataValue.ColumnType) & ~kVazReferenceBit) != static_cast<uint16_t>(column_type))
    return false;
  if (type->IsNull(item.DataValue)) return false;
  v = type->GetInteger(item.DataValue);
  return true;
}

// Whether the result type of an operation on two types is `expected`. The
// answers are kept per thread (a few, replaced in turn), as the same
// operand types meet again and again.
bool ResultTypeIs(TVazDataBinaryOperator op, const TVazDataType* t1, const TVazDataType* t2,
                  const TVazDataType* expected) {
  // One remembered answer. A null T1 marks a slot not yet filled.
  struct TAnswer {
    TVazDataBinaryOperator Op = dboPlus;
    const TVazDataType* T1 = nullptr;
    const TVazDataType* T2 = nullptr;
    const TVazDataType* Result = nullptr;
  };
  constexpr size_t kKept = 8;
  thread_local std::array<TAnswer, kKept> answers{};
  thread_local size_t next_slot = 0;
  // Testing t1 keeps an empty slot from answering for a null operand type. The slot holds the
  // result type and not the verdict, so it serves any value of `expected`.
  for (const TAnswer& answer : answers)
    if (answer.T1 == t1 && answer.T2 == t2 && answer.Op == op && t1) return answer.Result == expected;
  TAnswer& slot = answers[next_slot];
  // Slots are refilled in a circle: after eight different questions the ninth replaces the first.
  next_slot = (next_slot + 1) % kKept;
  slot = TAnswer{op, t1, t2, TVazDataType::GetResultDataType(op, t1, t2)};
  return slot.Result == expected;
}

// The value as GetInteger reads it (null or not) of an integer or truth
// cell; false for any other cell.
inline bool DirectTruth(TRazStackItem& item, const TDirectTypes& t, bool& truth) {
  // Unlike DirectInteger, this does not test the presence byte; the value byte alone decides.
  if (item.DataType == t.Truth) {
    const uint8_t* bytes = DirectBytes(item.DataValue, ctBoolean);
    if (!bytes) return false;
    truth = bytes[1] != 0;
    return true;
  }
  if (item.DataType == t.Integer) {
    const uint8_t* bytes = DirectBytes(item.DataValue, ctInt64);
    if (!bytes) return false;
    int64_t v;
    std::memcpy(&v, bytes + 1, sizeof v);
    truth = v != 0;
    return true;
  }
  return false;
}

// The value is reset as a whole first, so nothing of a former reference or wider value remains.
// Callers overwrite an operand with its own result this way, so they must have read the operand
// before.
inline void SetDirectInteger(TRazStackItem& item, const TDirectTypes& t, int64_t v) {
  item.DataValue = TVazDataValue{};
  item.DataValue.ColumnType = ctInt64;
  item.DataValue.Filled = true;
  item.DataValue.Data[0] = 1;
  std::memcpy(item.DataValue.Data + 1, &v, sizeof v);
  item.DataType = t.Integer;
}

// Byte 1 is written as exactly 0 or 1, the form that the "and" and "or" instructions demand of
// their operands.
inline void SetDirectTruth(TRazStackItem& item, const TDirectTypes& t, bool truth) {
  item.DataValue = TVazDataValue{};
  item.DataValue.ColumnType = ctBoolean;
  item.DataValue.Filled = true;
  item.DataValue.Data[0] = 1;
  item.DataValue.Data[1] = truth ? 1 : 0;
  item.DataType = t.Truth;
}

// Pushes an integer cell on the integer stored at `bytes` (a variable's or
// an array element's): a reference to it, or a copy.
void PushDirectInteger(TRazValueStack& stack, const TDirectTypes& t, uint8_t* bytes, bool reference) {
  // The new cell is on top once pushed, so it is reached as Cell(-1) and filled in place.
  stack.Push(t.Integer);
  TVazDataValue& pushed = stack.Cell(-1).DataValue;
  pushed.Filled = true;
  if (reference) {
    pushed.ColumnType = static_cast<int16_t>(static_cast<uint16_t>(ctInt64) | kVazReferenceBit);
    // The cell shares the variable's bytes: a later write to the variable shows through it, and
    // the bytes must stay where they are as long as the cell is used.
    pushed.DataPtr = bytes;
  } else {
    pushed.ColumnType = ctInt64;
    pushed.Data[0] = bytes[0];
    // For a null only the presence byte is copied; the value bytes carry no meaning then.
    if (bytes[0] != 0) std::memcpy(pushed.Data + 1, bytes + 1, sizeof(int64_t));
  }
}

// Decodes the operand at p (with `room` bytes of code left): a present
// integer literal, or a variable instruction without indexes whose
// variable, if a local or a global, is of the integer type. Its length;
// 0 for anything else.
int32_t DecodeOperand(TRazMachine& machine, TRazProgram& program, const TDirectTypes& t, const uint8_t* p,
                      int32_t room, TDecodedOperand& operand) {
  if (room < 2) return 0;
  const uint16_t op = CodeWord(p);
  if (op == rocLiteral) {
    // A literal takes 13 bytes: two for the instruction, two for the type code, one for presence
    // and eight for the value. A null literal is refused.
    if (room < 13 || CodeWord(p + 2) != static_cast<uint16_t>(ctInt64) || p[4] != 1) return 0;
    operand.Kind = 0;
    std::memcpy(&operand.Literal, p + 5, sizeof operand.Literal);
    return 13;
  }
  if (op < rocLocalValue || op > rocGlobalReference || room < 6 || CodeWord(p + 4) != 0) return 0;
  // A reference push has the code one above its value push, so subtracting 1 brings both to the
  // same kind. Kind 0 stays reserved for literals.
  operand.Kind = IsReferencePush(op) ? static_cast<uint16_t>(op - 1) : op;
  operand.Index = CodeWord(p + 2);
  // A parameter lives on the value stack at a place that depends on the running call, so only its
  // index is kept. Its type is checked when the step runs, while a local or global is checked now
  // and remembered by address.
  if (operand.Kind == ratParameter) return 6;
  TVariableCell cell{};
  if (!DirectVariableCell(machine, program, operand.Kind, operand.Index, cell) || cell.Type != t.Integer) return 0;
  operand.Value = cell.Value;
  return 6;
}

// The cell of a decoded variable operand.
inline bool OperandCell(TRazMachine& machine, const TDecodedOperand& operand, TVariableCell& cell) {
  // Locals and globals were accepted at decoding only with the integer type, so that type can be
  // filled in without asking again. Literals must not come here, as they have no cell.
  if (operand.Kind != ratParameter) {
    cell = {operand.Value, DirectTypes().Integer};
    return true;
  }
  const TRazFrameCells& frame = machine.FrameCells();
  if (!frame.Procedure || operand.Index >= frame.ParameterCount) return false;
  TRazValueStack& stack = machine.ValueStack();
  const int32_t position = frame.ParameterBase + operand.Index;
  if (position < 0 || position >= stack.Height()) return false;
  // The stack is addressed from its top with negative offsets: position 3 at height 10 becomes
  // Cell(-7).
  TRazStackItem& item = stack.Cell(position - stack.Height());
  cell = {&item.DataValue, item.DataType};
  return true;
}

// The present integer of a decoded operand; false for a null or a cell of
// another kind.
inline bool OperandValue(TRazMachine& machine, const TDirectTypes& t, const TDecodedOperand& operand, int64_t& v) {
  if (operand.Kind == 0) {
    v = operand.Literal;
    return true;
  }
  TVariableCell cell{};
  if (!OperandCell(machine, operand, cell) || cell.Type != t.Integer) return false;
  const uint8_t* bytes = DirectBytes(*cell.Value, ctInt64);
  if (!bytes || bytes[0] == 0) return false;
  std::memcpy(&v, bytes + 1, sizeof v);
  return true;
}

// Decodes the fused statement at pc into step (Fused false when there is
// none).
void DecodeFused(TRazMachine& machine, TRazProgram& program, const TDirectTypes& t, int32_t pc, int32_t size,
                 TRazDecodedStep& step) {
  step.Fused = false;
  // Code addresses start at 1, so address 1 is byte 0 of the code. With size 20 and pc 15, room is
  // 6, which includes the byte at pc.
  const uint8_t* p = program.Code() + (pc - 1);
  const int32_t room = size - pc + 1;
  const int32_t length1 = DecodeOperand(machine, program, t, p, room, step.A);
  const int32_t length2 = length1 > 0 ? DecodeOperand(machine, program, t, p + length1, room - length1, step.B) : 0;
  if (length2 == 0) return;
  int32_t at = length1 + length2;
  if (room - at < 2) return;
  step.Op = CodeWord(p + at);
  at += 2;
  // The target is cleared first because the step may still hold another statement's. Kind 0 in it
  // then tells RunFused to push the result.
  if (step.Op == rocAdd || step.Op == rocSubtract || step.Op == rocMultiply) {
    // With assign (8 bytes) and pop 1 (4 bytes) behind it the result goes
    // into the variable; else it is pushed (an argument, as a rule).
    step.Target = TDecodedOperand{};
    // Twelve bytes are needed for assign and pop together; with fewer left the kind stays 0 and
    // the result is pushed.
    const uint16_t kind = room - at >= 12 ? CodeWord(p + at + 2) : 0;
    if (room - at >= 12 && CodeWord(p + at) == rocAssign && CodeWord(p + at + 6) == 0 &&
        CodeWord(p + at + 8) == rocPop && CodeWord(p + at + 10) == 1 &&
        (kind == ratLocal || kind == ratParameter || kind == ratGlobal)) {
      step.Target.Kind = kind;
      step.Target.Index = CodeWord(p + at + 4);
      if (kind != ratParameter) {
        TVariableCell cell{};
        // A local or global target that is not an integer leaves the step unfused, so the
        // instructions run one by one.
        if (!DirectVariableCell(machine, program, kind, step.Target.Index, cell) || cell.Type != t.Integer) return;
        step.Target.Value = cell.Value;
      }
      at += 12;
    }
    // For x := x + 1 the parts take 6, 13, 2 and 12 bytes, 33 in all: decoded at address 101, Next
    // is 134.
    step.Next = pc + at;
    step.Fused = true;
    return;
  }
  // A comparison is fused only with a jump that consumes the truth value. The jumps that keep it
  // need it on the stack, where a fused step never puts it.
  if (step.Op >= rocEqual && step.Op <= rocNotEqual) {
    if (room - at < 6) return;
    step.Jump = CodeWord(p + at);
    if (step.Jump != rocJumpIfTrue && step.Jump != rocJumpIfFalse) return;
    step.Next = pc + at + 6;
    // The offset counts from behind the jump. Comparing two variables takes 6 + 6 + 2 + 6 = 20
    // bytes, so at pc 41 Next is 61, and an offset of -60 leads back to address 1.
    step.JumpTarget = step.Next + CodeLong(p + at + 2);
    step.Fused = true;
  }
}

// Runs a decoded step; the address behind it in `next`. False (nothing
// done) when an operand is not a present integer or the result overflows.
bool RunFused(TRazMachine& machine, const TDirectTypes& t, const TRazDecodedStep& step, int32_t& next) {
  int64_t a, b;
  // Both operands are read into locals before anything is written, so the target may also be an
  // operand, as in x := y - x.
  if (!OperandValue(machine, t, step.A, a) || !OperandValue(machine, t, step.B, b)) return false;
  const uint16_t op = step.Op;
  if (op == rocAdd || op == rocSubtract || op == rocMultiply) {
    int64_t r;
    // The built-ins report overflow instead of running into undefined signed arithmetic. The
    // caller then falls back to the single instructions.
    const bool overflow = op == rocAdd        ? __builtin_add_overflow(a, b, &r)
                          : op == rocSubtract ? __builtin_sub_overflow(a, b, &r)
                                              : __builtin_mul_overflow(a, b, &r);
    if (overflow) return false;
    if (step.Target.Kind != 0) {
      TVariableCell cell{};
      if (!OperandCell(machine, step.Target, cell) || !AssignDirectInteger(cell, t, r)) return false;
    } else {
      TRazValueStack& stack = machine.ValueStack();
      stack.Push(t.Integer);
      SetDirectInteger(stack.Cell(-1), t, r);
    }
    next = step.Next;
    return true;
  }
  const int compare = a < b ? kCmpLess : a == b ? kCmpEqual : kCmpGreater;
  const bool holds = RazComparisonHolds(op, compare);
  // Jumps when the outcome matches the jump's sense. For 3 < 5 with rocJumpIfFalse, holds is true
  // but the jump wants false, so execution goes on at Next.
  next = holds == (step.Jump == rocJumpIfTrue) ? step.JumpTarget : step.Next;
  return true;
}

}  // namespace

// Pushes an element of an integer array held in a variable, with the indexes on top of the stack.
// All reasons to refuse are tested before the address or the stack changes, so false leaves the
// instruction for the general path to run from its start.
bool TRazInterpreter::PushDirectElement(TRazProgram& program, uint16_t op, bool reference, uint16_t index,
                                         uint16_t index_count) {
  const TDirectTypes& t = DirectTypes();
  TRazMachine& machine = *FMachine;
  TRazValueStack& stack = machine.ValueStack();
  TVariableCell cell{};
  if (!DirectVariableCell(machine, program, reference ? static_cast<uint16_t>(op - 1) : op, index, cell) ||
      cell.Type == nullptr || cell.Type->ColumnType() != ctRazObject || index_count > stack.Height())
    return false;
  auto* array = dynamic_cast<TRazArrayObject*>(GetRazObject(cell.Type, *cell.Value));
  if (!array || array->MyArrayClass()->ElementType() != t.Integer) return false;
  // The index cells are later dropped without further treatment, so each must own nothing.
  for (int32_t i = 1; i <= index_count; ++i)
    if (!OwnsNothing(stack.Cell(-i), t)) return false;
  // From here on the instruction is this one's: an index outside the array
  // raises its error as the general path does.
  machine.SetCurrentAddress(machine.CurrentAddress() + 6);
  auto* element = static_cast<uint8_t*>(array->GetElementPtr(stack, 0, index_count));
  // The indexes may go only now, because GetElementPtr reads them from the stack.
  for (int32_t i = 0; i < index_count; ++i) stack.Drop();
  PushDirectInteger(stack, t, element, reference);
  return true;
}

// Pushes a column of the current row. The accessor of a running loop over the relation comes
// first, then the context's accessor set. False means that nothing was pushed.
bool TRazInterpreter::PushDirectColumn(uint16_t rltn_idx, int16_t column_no) {
  TRazMachine& machine = *FMachine;
  TVazAccessor* accessor = machine.GetLoopAccessor(rltn_idx);
  if (!accessor) {
    TVazAccessorSet* accessors = FContext ? FContext->AccessorSet() : nullptr;
    accessor = accessors ? accessors->GetAccessor(static_cast<TVazRltnIdx>(rltn_idx)) : nullptr;
    if (!accessor) return false;
  }
  const TVazDataType* type = accessor->GetDataType(column_no);
  int32_t v = 0;
  if (!type || type->ColumnType() != ctLongInt || !accessor->ReadInt32(column_no, v)) return false;
  // The cell keeps the column's own type. Arithmetic and comparisons accept it through AnyInteger,
  // whereas a direct assignment, which asks DirectInteger, leaves it to the general path.
  type->SetInteger(*machine.ValueStack().Push(type), v);
  return true;
}

// Replaces three instructions by one integer push: push empty (2 bytes), push variable (6) and
// call built-in (6), hence the 14 added to pc. The empty cell and the text never reach the stack.
bool TRazInterpreter::PushDirectLength(TRazProgram& program, int32_t pc, int32_t size, int32_t& next) {
  const TDirectTypes& t = DirectTypes();
  TVazDataValue* text = nullptr;
  if (!DecodeLength(program, pc, size, text)) return false;
  TRazValueStack& stack = FMachine->ValueStack();
  stack.Push(t.Integer);
  SetDirectInteger(stack.Cell(-1), t, t.Text->GetLength(*text));
  next = pc + 14;
  return true;
}

// Recognises the length call without running it. On success text points at the variable's own
// value, not at a copy, so it must be used before the variable changes.
bool TRazInterpreter::DecodeLength(TRazProgram& program, int32_t pc, int32_t size, TVazDataValue*& text) {
  const TDirectTypes& t = DirectTypes();
  const uint8_t* p = program.Code() + (pc - 1);
  const int32_t room = size - pc + 1;
  if (!t.Text || room < 14) return false;
  const uint16_t op = CodeWord(p + 2);
  if (op < rocLocalValue || op > rocGlobalReference || CodeWord(p + 6) != 0 || CodeWord(p + 8) != rocCallBuiltIn)
    return false;
  const uint16_t class_id = CodeWord(p + 10);
  // Session class ids are not looked up in the library, which is the only place asked here.
  if (class_id >= kRazFirstSessionClassId) return false;
  TRazLibrary* library = FContext && FContext->RazLibrary() ? FContext->RazLibrary() : GetRazLibrary();
  TRazClass* raz_class = library ? library->GetClass(class_id) : nullptr;
  auto* routine = raz_class ? dynamic_cast<TRazSystemProcedure*>(raz_class->GetMember(CodeWord(p + 12))) : nullptr;
  // The routine is known by its id, and its shape is checked too, since the caller pushes an
  // integer for exactly one argument.
  if (!routine || routine->Id() != kRazLengthRoutineId || routine->ParameterCount() != 1 ||
      routine->ResultType() != t.Integer)
    return false;
  TVariableCell cell{};
  // A null text is refused, so its result is left to the general path.
  if (!DirectVariableCell(*FMachine, program, IsReferencePush(op) ? static_cast<uint16_t>(op - 1) : op,
                          CodeWord(p + 4), cell) ||
      cell.Type != t.Text || t.Text->IsNull(*cell.Value))
    return false;
  text = cell.Value;
  return true;
}

bool TRazInterpreter::ExecuteDecoded(TRazProgram& program, int32_t pc, int32_t size, int32_t& next) {
  TRazMachine& machine = *FMachine;
  // The low bits of pc choose the slot, which works only while kDecodedSteps is a power of two.
  // Addresses that far apart share a slot and displace each other; the Pc test below tells them
  // apart.
  TRazDecodedStep& step = (*FDecodedSteps)[static_cast<size_t>(pc) & (kDecodedSteps - 1)];
  const TRazFrameCells& frame = machine.FrameCells();
  // Procedure and module belong to the key because variable indexes in the code are resolved
  // against them. A failed decoding is kept as well, with Fused false, so the same address is not
  // examined again on every pass.
  if (step.Pc != pc || step.Generation != FDecodedGeneration || step.Procedure != frame.Procedure ||
      step.Module != frame.Module) {
    step.Pc = pc;
    step.Generation = FDecodedGeneration;
    step.Procedure = frame.Procedure;
    step.Module = frame.Module;
    DecodeFused(machine, program, DirectTypes(), pc, size, step);
  }
  return step.Fused && RunFused(machine, DirectTypes(), step, next);
}

// Compares object, code address and size, so code that has moved or changed its length is noticed
// even within the same program object. In the usual case of an unchanged program nothing is
// discarded.
void TRazInterpreter::DecodeFor(const TRazProgram& program) {
  // Decoded steps hold on to the code they were decoded from.
  if (&program == FDecodedProgram && program.Code() == FDecodedCode && program.Size() == FDecodedSize) return;
  FDecodedProgram = &program;
  FDecodedCode = program.Code();
  FDecodedSize = program.Size();
  ForgetDecodedSteps();
}

// Raising the generation makes all decoded steps stale at once, without touching their slots.
void TRazInterpreter::ForgetDecodedSteps() {
  FOps.clear();
  FCallArguments.clear();
  // Generation 0 marks the steps never decoded.
  if (++FDecodedGeneration == 0) {
    // After the counter wraps, an old step could carry a number that becomes current again, so the
    // slots are wiped and counting restarts at 1.
    for (TRazDecodedStep& step : *FDecodedSteps) step = TRazDecodedStep{};
    FDecodedGeneration = 1;
  }
}

// Runs instructions until one is not plain. True means that the instruction at the current address
// is still to be done by the general path; false means stop, at a debugger break, at the end of
// the code or after a single step. A fused statement counts as one step.
bool TRazInterpreter::ExecuteDirect(TRazProgram& program, bool single_step) {
  const TDirectTypes& t = DirectTypes();
  if (!t.Usable) return true;
  DecodeFor(program);
  TRazMachine& machine = *FMachine;
  TRazValueStack& stack = machine.ValueStack();
  const uint8_t* code = program.Code();
  const int32_t size = program.Size();
  for (;;) {
    const int32_t pc = machine.CurrentAddress();
    // The instruction's bytes are pc .. pc + length - 1.
    auto fits = [&](int32_t length) { return pc + length - 1 <= size; };
    // With size 20, six bytes at pc 15 just fit, since 15 + 6 - 1 is 20. Cut-off instructions are
    // left to the general path.
    if (pc < 1 || !fits(2)) return true;
    const uint8_t* p = code + (pc - 1);
    const uint16_t op = CodeWord(p);
    int32_t next = 0;
    switch (op) {
      case rocSourcePosition: {
        if (!fits(8)) return true;
        FCurrentUnitId = CodeWord(p + 2);
        FCurrentLineNo = CodeLong(p + 4);
        // The address moves on before a possible break, so that resuming does not stop at the same
        // position again.
        machine.SetCurrentAddress(pc + 8);
        // Stepping over stops only when the call stack is no higher than the noted level: with
        // level 2, a called procedure at height 3 runs through, and the break comes back at height
        // 2.
        if (FDebugMode == tdmTraceInto ||
            (FDebugMode == tdmStepOver && FStepOverStackLevel >= machine.CallStackHeight())) {
          FDebugState = tdsBreaked;
          return false;
        }
        next = pc + 8;
        break;
      }
      case rocLiteral: {
        // The literal may begin a fused statement such as 1 + x. If that fails nothing has been
        // done, and the literal is pushed by itself.
        if (ExecuteDecoded(program, pc, size, next)) break;
        if (!fits(4)) return true;
        const uint16_t type_code = CodeWord(p + 2);
        if (type_code == static_cast<uint16_t>(ctInt64)) {
          if (!fits(13) || p[4] != 1) return true;
          int64_t v;
          std::memcpy(&v, p + 5, sizeof v);
          stack.Push(t.Integer);
          SetDirectInteger(stack.Cell(-1), t, v);
          next = pc + 13;
        } else if (type_code == static_cast<uint16_t>(ctBoolean)) {
          if (!fits(6) || p[4] != 1) return true;
          stack.Push(t.Truth);
          SetDirectTruth(stack.Cell(-1), t, p[5] != 0);
          next = pc + 6;
        } else {
          return true;
        }
        break;
      }
      case rocLocalValue:
      case rocLocalReference:
      case rocParameterValue:
      case rocParameterReference:
      case rocGlobalValue:
      case rocGlobalReference: {
        // The longer patterns are tried before the single push, as they cover this instruction and
        // those behind it.
        if (ExecuteDecoded(program, pc, size, next) || ExecuteAppend(machine, program, t, pc, size, next))
          break;
        if (!fits(6)) return true;
        const bool reference = IsReferencePush(op);
        if (CodeWord(p + 4) != 0) {
          if (!PushDirectElement(program, op, reference, CodeWord(p + 2), CodeWord(p + 4))) return true;
          next = pc + 6;
          break;
        }
        TVariableCell cell{};
        if (!DirectVariableCell(machine, program, reference ? static_cast<uint16_t>(op - 1) : op, CodeWord(p + 2),
                                cell) ||
            cell.Type != t.Integer)
          return true;
        // A null variable is pushed here as a null cell; only values not stored in the plain form
        // go to the general path.
        uint8_t* bytes = DirectBytes(*cell.Value, ctInt64);
        if (!bytes) return true;
        PushDirectInteger(stack, t, bytes, reference);
        next = pc + 6;
        break;
      }
      case rocAdd:
      case rocSubtract:
      case rocMultiply: {
        int64_t a, b, r;
        // The left operand lies below the right one: for 7 - 2, Cell(-2) holds 7. Integer widths
        // may be mixed.
        if (stack.Height() < 2 || !AnyInteger(stack.Cell(-2), t, a) || !AnyInteger(stack.Cell(-1), t, b))
          return true;
        const TVazDataBinaryOperator binary = op == rocAdd ? dboPlus : op == rocSubtract ? dboMinus : dboMultiply;
        // Operands whose result type is not the 64-bit integer are refused, since the result cell
        // is stamped with that type.
        if (!ResultTypeIs(binary, stack.Cell(-2).DataType, stack.Cell(-1).DataType, t.Integer)) return true;
        const bool overflow = op == rocAdd        ? __builtin_add_overflow(a, b, &r)
                              : op == rocSubtract ? __builtin_sub_overflow(a, b, &r)
                                                  : __builtin_mul_overflow(a, b, &r);
        if (overflow) return true;
        // The result replaces the left operand, and dropping the right one leaves it on top.
        SetDirectInteger(stack.Cell(-2), t, r);
        stack.Drop();
        next = pc + 2;
        break;
      }
      case rocAnd:
      case rocOr: {
        // Two present truth values, as the short-circuit code of "and" and
        // "or" leaves them.
        if (stack.Height() < 2) return true;
        TRazStackItem& left = stack.Cell(-2);
        TRazStackItem& right = stack.Cell(-1);
        const uint8_t* a = left.DataType == t.Truth ? DirectBytes(left.DataValue, ctBoolean) : nullptr;
        const uint8_t* b = right.DataType == t.Truth ? DirectBytes(right.DataValue, ctBoolean) : nullptr;
        const TVazDataBinaryOperator binary = op == rocAnd ? dboAnd : dboOr;
        // Value bytes above 1 are refused because the operation works on bits: 1 & 2 would give 0
        // although both mean true.
        if (!a || !b || a[0] == 0 || b[0] == 0 || a[1] > 1 || b[1] > 1 || !ResultTypeIs(binary, t.Truth, t.Truth, t.Truth))
          return true;
        SetDirectTruth(left, t, op == rocAnd ? (a[1] & b[1]) != 0 : (a[1] | b[1]) != 0);
        stack.Drop();
        next = pc + 2;
        break;
      }
      case rocEqual:
      case rocLess:
      case rocLessOrEqual:
      case rocGreater:
      case rocGreaterOrEqual:
      case rocNotEqual: {
        int64_t a, b;
        if (stack.Height() < 2 || !AnyInteger(stack.Cell(-2), t, a) || !AnyInteger(stack.Cell(-1), t, b))
          return true;
        const int compare = a < b ? kCmpLess : a == b ? kCmpEqual : kCmpGreater;
        SetDirectTruth(stack.Cell(-2), t, RazComparisonHolds(op, compare));
        stack.Drop();
        next = pc + 2;
        break;
      }
      case rocJump:
        if (!fits(6)) return true;
        // The offset counts from behind the six-byte jump: at pc 30, an offset of -20 leads to 16.
        next = pc + 6 + CodeLong(p + 2);
        break;
      case rocJumpIfTrue:
      case rocJumpIfFalse:
      case rocJumpIfTrueKeep:
      case rocJumpIfFalseKeep: {
        bool truth = false;
        if (!fits(6) || stack.Height() < 1 || !DirectTruth(stack.Cell(-1), t, truth)) return true;
        // The keeping jumps leave the truth value on the stack whether they jump or not.
        if (op == rocJumpIfTrue || op == rocJumpIfFalse) stack.Drop();
        const bool jump = truth == (op == rocJumpIfTrue || op == rocJumpIfTrueKeep);
        next = jump ? pc + 6 + CodeLong(p + 2) : pc + 6;
        break;
      }
      case rocAssign: {
        if (!fits(8) || CodeWord(p + 6) != 0 || stack.Height() < 1) return true;
        const uint16_t kind = CodeWord(p + 2);
        if (kind != ratLocal && kind != ratParameter && kind != ratGlobal) return true;
        int64_t v;
        TVariableCell cell{};
        // The value stays on the stack after the assignment; a pop behind it removes it. A null or
        // a narrower integer is not taken here.
        if (!DirectInteger(stack.Cell(-1), t, v) || !DirectVariableCell(machine, program, kind, CodeWord(p + 4), cell) ||
            !AssignDirectInteger(cell, t, v))
          return true;
        next = pc + 8;
        break;
      }
      case rocPop: {
        if (!fits(4)) return true;
        const int32_t n = CodeWord(p + 2);
        if (n > stack.Height()) return true;
        // All cells are checked before the first is dropped, so a refusal leaves the stack whole
        // for the general path.
        for (int32_t i = 1; i <= n; ++i)
          if (!OwnsNothing(stack.Cell(-i), t)) return true;
        for (int32_t i = 0; i < n; ++i) stack.Drop();
        next = pc + 4;
        break;
      }
      case rocTableColumn:
        if (!fits(6) || !PushDirectColumn(CodeWord(p + 2), static_cast<int16_t>(CodeWord(p + 4)))) return true;
        next = pc + 6;
        break;
      case rocPushEmpty:
        if (PushDirectLength(program, pc, size, next)) break;
        stack.Push(t.Empty);
        next = pc + 2;
        break;
      case rocCallProcedure: {
        if (!fits(6)) return true;
        TRazModule* module = CallModule(program, CodeWord(p + 2));
        const uint16_t procedure_idx = CodeWord(p + 4);
        if (!module || procedure_idx >= module->ProcedureCount()) return true;
        // The address behind the call must be current before the call is made, so that the
        // procedure returns there. The call then moves the address, which is why next is read
        // back.
        machine.SetCurrentAddress(pc + 6);
        machine.CallUserProcedure(module->GetProcedure(procedure_idx), module);
        next = machine.CurrentAddress();
        break;
      }
      case rocReturn: {
        const TRazCallFrame* frame = machine.TopFrame();
        // Only procedures without a result are returned from here.
        if (!frame || !frame->RazProcedure || frame->RazProcedure->ResultType()) return true;
        const int32_t n = frame->RazProcedure->ParameterCount();
        if (n > stack.Height()) return true;
        for (int32_t i = 1; i <= n; ++i)
          if (!OwnsNothing(stack.Cell(-i), t)) return true;
        for (int32_t i = 0; i < n; ++i) stack.Drop();
        // An empty cell takes the place of the dropped parameters, so even a procedure without a
        // result leaves one cell for its caller.
        stack.Push(t.Empty);
        machine.Return();
        next = machine.CurrentAddress();
        break;
      }
      default:
        return true;
    }
    machine.SetCurrentAddress(next);
    // The last byte is at address size and an instruction takes at least two bytes, so none can
    // start there: the program has ended.
    if (next < 1 || next >= size) {
      FDebugState = tdsNone;
      return false;
    }
    if (single_step) return false;
  }
}

}  // namespace vaz
