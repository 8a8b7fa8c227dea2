// The translated form of RuzurAZ code: each instruction decoded once into a
// TRazOp, neighbours fused into one step, and the run that keeps integers and
// truth values unboxed until the general path must take over.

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

// A reference to an integer variable's cell as a new cell, what the
// integer type's SetReference makes: a cell that points at the variable's
// bytes (behind its own pointer when it is a reference).
inline void PushIntegerReference(TRazValueStack& stack, const TDirectTypes& t, TVazDataValue& variable) {
  // A reference that points at another reference's target, not at that reference's own cell, keeps
  // chains one step long. For a variable that is itself a reference, its DataPtr is copied;
  // otherwise the new cell points into the variable's own Data, so the variable's cell must stay
  // where it is while this reference lives.
  TVazDataValue& cell = *stack.Push(t.Integer);
  cell.ColumnType = static_cast<int16_t>(static_cast<uint16_t>(ctInt64) | kVazReferenceBit);
  cell.Filled = true;
  cell.DataPtr = TVazDataType::IsReference(variable) ? variable.DataPtr : variable.Data;
}

// A present integer as a new cell.
inline void PushIntegerValue(TRazValueStack& stack, const TDirectTypes& t, int64_t v) {
  // A pushed cell is empty: only the value's bytes are written.
  TVazDataValue& cell = *stack.Push(t.Integer);
  cell.ColumnType = ctInt64;
  cell.Filled = true;
  // The first data byte tells whether the value is present and the eight bytes of the integer
  // follow it. The readers here (PlainInteger, operand, element) rely on the same layout, which is
  // why they test bytes[0] and copy from bytes + 1. The value is not aligned, hence memcpy.
  cell.Data[0] = 1;
  std::memcpy(cell.Data + 1, &v, sizeof v);
}

// The value as a new cell on the value stack, as the general path holds
// it.
void PushNative(TRazValueStack& stack, const TDirectTypes& t, const TNativeValue& value) {
  // The order of the tests matters: a value with Ref or Element set stands for a place, and its V
  // is not its value (the pushes set it to 0). It has to go onto the stack as a reference before V
  // is looked at.
  if (value.Ref && value.Type == t.Integer) {
    PushIntegerReference(stack, t, *value.Ref);
  } else if (value.Ref) {
    stack.PushValueReference(value.Ref, value.Type);
  } else if (value.Element) {
    stack.PushValueReference(t.Integer, value.Element);
  } else if (value.Type == t.Integer) {
    PushIntegerValue(stack, t, value.V);
  } else if (value.Type == t.Truth) {
    TVazDataValue& cell = *stack.Push(t.Truth);
    cell.ColumnType = ctBoolean;
    cell.Filled = true;
    cell.Data[0] = 1;
    cell.Data[1] = value.V != 0 ? 1 : 0;
  } else {
    // The remaining integer types, such as the 32-bit type of a column read by ReadNativeColumn,
    // have their own cell form, so the type itself writes the value.
    value.Type->SetInteger(*stack.Push(value.Type), value.V);
  }
}

// The present integer of a value of the RuzurAZ integer type, read
// through its reference if it is one; false for anything else.
inline bool PlainInteger(const TNativeValue& value, const TDirectTypes& t, int64_t& v) {
  if (value.Type != t.Integer) return false;
  const uint8_t* bytes = value.Element;
  if (value.Ref) bytes = DirectBytes(*value.Ref, ctInt64);
  // Without bytes there are two cases: a plain value, whose integer is V, and a reference for
  // which DirectBytes found no integer. The second must fail, because V says nothing about the
  // variable.
  if (!bytes) {
    v = value.V;
    return !value.Ref;
  }
  if (bytes[0] == 0) return false;
  std::memcpy(&v, bytes + 1, sizeof v);
  return true;
}

// A present 32-bit integer column of the accessor's current record.
inline bool ReadNativeColumn(TVazAccessor& accessor, int16_t column_no, TNativeValue& out) {
  const TVazDataType* type = accessor.GetDataType(column_no);
  int32_t v = 0;
  if (!type || type->ColumnType() != ctLongInt || !accessor.ReadInt32(column_no, v)) return false;
  // The value keeps the column's own 32-bit type instead of t.Integer. PlainInteger therefore
  // refuses it, and arithmetic on it goes through NativeArithmetic rather than the short path for
  // two RuzurAZ integers.
  out = TNativeValue{v, type, nullptr, nullptr};
  return true;
}

}  // namespace

// Decodes the one instruction at the 1-based address pc into op. The kind is set, together with
// NextPc, once the operands are known to lie inside the code and the variable is of a sort the run
// handles. Each early return leaves the kind as TRazOp{} made it, without a length, which tells
// Fuse not to look further. Fusing and the decoding of calls and returns come later, in BuildOp.
void TranslateOp(const uint8_t* code, int32_t size, int32_t pc, TRazMachine* machine, TRazProgram* program,
                 const TDirectTypes& t, TRazOp& op) {
  op = TRazOp{};
  op.Pc = pc;
  // The procedure and module for which variables are resolved below. Cells found here are stored
  // as addresses in the op, so the op is usable in this frame setting alone; op_at in
  // ExecuteTranslated compares both fields before it runs the op.
  if (machine) {
    const TRazFrameCells& frame = machine->FrameCells();
    op.FrameProcedure = frame.Procedure;
    op.FrameModule = frame.Module;
  }
  // Bytes from pc to the end of the code, counting the one at pc: with size 20 and pc 15, room is
  // 6, just enough for a six-byte instruction. Each case checks room before it reads its operands.
  const int32_t room = size - pc + 1;
  if (pc < 1 || room < 2) return;
  const uint8_t* p = code + (pc - 1);
  const uint16_t c = CodeWord(p);
  op.Code = c;
  auto set = [&](TRazOpKind kind, int32_t length) {
    op.Kind = kind;
    op.NextPc = pc + length;
  };
  switch (c) {
    case rocSourcePosition:
      if (room < 8) return;
      op.Index = CodeWord(p + 2);
      op.Literal = CodeLong(p + 4);
      set(TRazOpKind::SourcePosition, 8);
      return;
    case rocLiteral: {
      if (room < 4) return;
      const uint16_t type_code = CodeWord(p + 2);
      // A present integer literal takes 13 bytes: two for the instruction, two for the type, one
      // for presence and eight for the value. A truth literal takes 6 with its single value byte.
      // Empty literals and other types get no kind here and stay with the general path.
      if (type_code == static_cast<uint16_t>(ctInt64) && room >= 13 && p[4] == 1) {
        std::memcpy(&op.Literal, p + 5, sizeof op.Literal);
        set(TRazOpKind::PushInteger, 13);
      } else if (type_code == static_cast<uint16_t>(ctBoolean) && room >= 6 && p[4] == 1) {
        op.Literal = p[5] != 0 ? 1 : 0;
        set(TRazOpKind::PushTruth, 6);
      }
      return;
    }
    case rocLocalValue:
    case rocLocalReference:
    case rocParameterValue:
    case rocParameterReference:
    case rocGlobalValue:
    case rocGlobalReference: {
      if (!machine || room < 6) return;
      const bool reference = IsReferencePush(c);
      // The code of a reference push is one above that of the matching value push, so subtracting
      // one gives the kind of variable that both share.
      const uint16_t kind = reference ? static_cast<uint16_t>(c - 1) : c;
      op.Index = CodeWord(p + 2);
      const uint16_t index_count = CodeWord(p + 4);
      // A parameter's cell differs from call to call, so neither cell nor type is stored: the op
      // keeps the index and the run looks the cell up in the current frame. This is also why the
      // type is tested at run time.
      if (kind == ratParameter) {
        if (index_count == 0)
          set(reference ? TRazOpKind::PushParameterReference : TRazOpKind::PushParameter, 6);
        return;
      }
      TVariableCell cell{};
      if (!DirectVariableCell(*machine, *program, kind, op.Index, cell) || !cell.Type) return;
      op.Cell = cell.Value;
      op.Type = cell.Type;
      // One index on an array variable. The exact class is compared, not a base, because the run
      // later casts op.Type to a class and calls its GetObject directly. Index2 remembers whether
      // the element is wanted as a value (0) or as a reference (1).
      if (index_count == 1 && cell.Type->ColumnType() == ctRazObject &&
          typeid(*cell.Type) == typeid(TRazArrayClass)) {
        op.Index2 = reference ? 1 : 0;
        set(TRazOpKind::PushElement, 6);
      } else if (index_count != 0) {
        return;
      } else if (cell.Type == t.Text) {
        set(TRazOpKind::PushText, 6);
      } else if (cell.Type == t.Integer || cell.Type == t.Truth) {
        set(reference ? TRazOpKind::PushCellReference : TRazOpKind::PushCell, 6);
      } else if (reference && cell.Type->ColumnType() != ctRazObject) {
        set(TRazOpKind::PushReference, 6);
      }
      return;
    }
    case rocTableColumn:
      if (room < 6) return;
      op.Index = CodeWord(p + 2);
      op.Index2 = CodeWord(p + 4);
      set(TRazOpKind::PushColumn, 6);
      return;
    case rocPushEmpty:
      if (machine) set(TRazOpKind::PushEmpty, 2);
      return;
    case rocAdd:
    case rocSubtract:
    case rocMultiply:
      set(TRazOpKind::Arithmetic, 2);
      return;
    case rocEqual:
    case rocLess:
    case rocLessOrEqual:
    case rocGreater:
    case rocGreaterOrEqual:
    case rocNotEqual:
      set(TRazOpKind::Comparison, 2);
      return;
    case rocAnd:
    case rocOr:
      set(TRazOpKind::Logical, 2);
      return;
    case rocJump:
    case rocJumpIfTrue:
    case rocJumpIfFalse:
    case rocJumpIfTrueKeep:
    case rocJumpIfFalseKeep:
      if (room < 6) return;
      // The offset counts from the end of the six-byte jump. A jump at 101 with offset -57 goes to
      // 101 + 6 - 57 = 50.
      op.TargetPc = pc + 6 + CodeLong(p + 2);
      set(c == rocJump ? TRazOpKind::Jump : TRazOpKind::JumpIf, 6);
      return;
    case rocAssign: {
      if (!machine || room < 8 || CodeWord(p + 6) != 0) return;
      const uint16_t kind = CodeWord(p + 2);
      op.Index = CodeWord(p + 4);
      if (kind == ratParameter) {
        set(TRazOpKind::AssignParameter, 8);
        return;
      }
      TVariableCell cell{};
      // Direct assignment is kept to integer locals and globals, whose cell can be resolved now. A
      // parameter was handled above, with its cell and type left to the run.
      if ((kind != ratLocal && kind != ratGlobal) || !DirectVariableCell(*machine, *program, kind, op.Index, cell) ||
          cell.Type != t.Integer)
        return;
      op.Cell = cell.Value;
      op.Type = cell.Type;
      set(TRazOpKind::Assign, 8);
      return;
    }
    case rocPop:
      if (room < 4) return;
      op.Index = CodeWord(p + 2);
      set(TRazOpKind::Pop, 4);
      return;
    case rocCallProcedure:
    case rocReturn:
      // Resolved by the machine's own translation (TranslatedOp).
      return;
    default:
      return;
  }
}

namespace {

// The integer operand that a push instruction pushes; false for any other
// instruction.
bool FusedOperand(const TRazOp& op, const TDirectTypes& t, TRazOperand& operand) {
  switch (op.Kind) {
    case TRazOpKind::PushInteger:
      operand = TRazOperand{TRazOperand::Literal, 0, op.Literal, nullptr};
      return true;
    case TRazOpKind::PushCell:
    case TRazOpKind::PushCellReference:
      // A truth variable also arrives as PushCell, but the fused steps compute with integers, so
      // it is refused here. Parameters are accepted unseen; the operand lambda of the run checks
      // their type each time.
      if (op.Type != t.Integer) return false;
      operand = TRazOperand{TRazOperand::Cell, 0, 0, op.Cell};
      return true;
    case TRazOpKind::PushParameter:
    case TRazOpKind::PushParameterReference:
      operand = TRazOperand{TRazOperand::Parameter, op.Index, 0, nullptr};
      return true;
    default:
      return false;
  }
}

// The target of an assignment to an integer local or global, or to a
// parameter.
TRazOperand AssignTarget(const TRazOp& assign) {
  return assign.Kind == TRazOpKind::Assign ? TRazOperand{TRazOperand::Cell, 0, 0, assign.Cell}
                                           : TRazOperand{TRazOperand::Parameter, assign.Index, 0, nullptr};
}

}  // namespace

// Looks ahead from a decoded op and, where the following instructions form a known pattern,
// rewrites op into a single step that covers them. NextPc moves behind the last instruction
// swallowed, while Pc stays at the first, so the run can still hand the whole group to the general
// path by resuming at Pc. The longest pattern has five instructions: push a, push b, add, assign,
// pop 1 becomes one BinaryAssign. If nothing fits, op is left as it was.
void TRazInterpreter::Fuse(TRazProgram& program, TRazOp& op) {
  const TDirectTypes& t = DirectTypes();
  auto next = [&](const TRazOp& from, TRazOp& to) {
    // A step that the translation gave no length cannot be looked past. Stopping here keeps an
    // instruction of unknown size from being skipped or read again.
    if (from.NextPc <= from.Pc) return false;
    TranslateOp(program.Code(), program.Size(), from.NextPc, FMachine.get(), &program, t, to);
    return true;
  };
  TRazOp second, third, fourth, fifth;
  TRazOperand a, b;
  if (FusedOperand(op, t, a) && next(op, second)) {
    if (second.Kind == TRazOpKind::PushElement) {
      op.Kind = TRazOpKind::ElementOf;
      op.A = a;
      op.Cell = second.Cell;
      op.Type = second.Type;
      op.Index2 = second.Index2;
      op.NextPc = second.NextPc;
      return;
    }
    // The pop is required because an assignment leaves its value on the stack. Without a pop of
    // exactly one, the value would still be needed by a later instruction, and MoveAssign leaves
    // none.
    if ((second.Kind == TRazOpKind::Assign || second.Kind == TRazOpKind::AssignParameter) && next(second, third) &&
        third.Kind == TRazOpKind::Pop && third.Index == 1) {
      op.Kind = TRazOpKind::MoveAssign;
      op.A = a;
      op.Result = AssignTarget(second);
      op.NextPc = third.NextPc;
      return;
    }
    if (FusedOperand(second, t, b) && next(second, third)) {
      // The operands are taken over before the next look ahead, so that op is already a complete
      // Binary step if no assignment and pop follow. With them it is widened to BinaryAssign and
      // NextPc moves on once more.
      if (third.Kind == TRazOpKind::Arithmetic) {
        op.A = a;
        op.B = b;
        op.Code = third.Code;
        op.Kind = TRazOpKind::Binary;
        op.NextPc = third.NextPc;
        if (next(third, fourth) &&
            (fourth.Kind == TRazOpKind::Assign || fourth.Kind == TRazOpKind::AssignParameter) &&
            next(fourth, fifth) && fifth.Kind == TRazOpKind::Pop && fifth.Index == 1) {
          op.Kind = TRazOpKind::BinaryAssign;
          op.Result = AssignTarget(fourth);
          op.NextPc = fifth.NextPc;
        }
        return;
      }
      if (third.Kind == TRazOpKind::Comparison) {
        op.A = a;
        op.B = b;
        op.Code = third.Code;
        op.Kind = TRazOpKind::Binary;
        op.NextPc = third.NextPc;
        // Only the two plain conditional jumps are merged. CompareJump puts no truth value on the
        // stack, so the keeping forms, which leave one behind, must run as separate steps. Index
        // carries the jump's code, since Code already holds the comparison.
        if (next(third, fourth) && fourth.Kind == TRazOpKind::JumpIf &&
            (fourth.Code == rocJumpIfTrue || fourth.Code == rocJumpIfFalse)) {
          op.Kind = TRazOpKind::CompareJump;
          op.Index = fourth.Code;
          op.TargetPc = fourth.TargetPc;
          op.NextPc = fourth.NextPc;
        }
        return;
      }
    }
  }
  // A literal as right operand of an arithmetic instruction whose left operand was computed
  // before. The literal stays in op.Literal and the run changes the top value in place.
  if (op.Kind == TRazOpKind::PushInteger && next(op, second) && second.Kind == TRazOpKind::Arithmetic) {
    op.Kind = TRazOpKind::Immediate;
    op.Code = second.Code;
    op.NextPc = second.NextPc;
    return;
  }
  if ((op.Kind == TRazOpKind::Assign || op.Kind == TRazOpKind::AssignParameter) && next(op, second) &&
      second.Kind == TRazOpKind::Pop && second.Index == 1) {
    op.PopAfter = true;
    op.NextPc = second.NextPc;
  }
}

// Returns the index of the op for address pc, translating it on first use, or -1 where no
// instruction can start. FOpAt maps addresses to indexes into FOps. Since FOps grows here, a
// TRazOp reference held across this call may dangle; callers keep indexes instead.
int32_t TRazInterpreter::TranslatedOp(TRazProgram& program, int32_t pc) {
  const int32_t size = program.Size();
  // Addresses count from 1 and an instruction has at least two bytes, so one at the last byte
  // could not be complete.
  if (pc < 1 || pc >= size) return -1;
  if (static_cast<int32_t>(FOpAt.size()) <= size) FOpAt.resize(static_cast<size_t>(size) + 1, -1);
  const int32_t known = FOpAt[static_cast<size_t>(pc)];
  // An index alone is not proof: it must lie in the list and its op must have been made for this
  // very address. A stale entry fails the test and the instruction is translated again.
  if (known >= 0 && known < static_cast<int32_t>(FOps.size()) && FOps[static_cast<size_t>(known)].At == pc)
    return known;
  TRazOp op = BuildOp(program, pc);
  // A source position is run by the instruction behind it.
  if (op.Kind == TRazOpKind::SourcePosition && op.NextPc < size) {
    // The op behind the position takes its unit and line along, so one step both records the line
    // and does the work. At is the address of the position, by which the op is found, while Pc is
    // that of the instruction itself. Of two positions in a row, the second becomes an op of kind
    // SourcePosition carrying the first.
    const TRazOp position = op;
    op = BuildOp(program, position.NextPc);
    op.PositionPc = pc;
    op.PositionUnit = position.Index;
    op.PositionLine = static_cast<int32_t>(position.Literal);
  }
  op.At = pc;
  FOps.push_back(op);
  const auto index = static_cast<int32_t>(FOps.size() - 1);
  FOpAt[static_cast<size_t>(pc)] = index;
  return index;
}

// Reads the six bytes of a procedure call: the instruction, the module's number and the
// procedure's index. It fails for other instructions and where module or procedure cannot be
// found, and then op is unchanged. TargetPc becomes the address of the procedure's code.
bool TRazInterpreter::DecodeCall(TRazProgram& program, int32_t pc, TRazOp& op) {
  const int32_t size = program.Size();
  if (pc < 1 || size - pc + 1 < 6) return false;
  const uint8_t* p = program.Code() + (pc - 1);
  if (CodeWord(p) != rocCallProcedure) return false;
  TRazModule* module = CallModule(program, CodeWord(p + 2));
  const uint16_t procedure_idx = CodeWord(p + 4);
  if (!module || procedure_idx >= module->ProcedureCount()) return false;
  op.Kind = TRazOpKind::Call;
  op.Module = module;
  op.Procedure = module->GetProcedure(procedure_idx);
  op.NextPc = pc + 6;
  op.TargetPc = op.Procedure->Address();
  return true;
}

// Merges a run of integer argument pushes with the call they lead to into one CallWith step.
// Starting with op as the first argument, it translates and fuses one push after another until
// DecodeCall finds the call. Anything that is not a simple argument ends the attempt and leaves op
// as it was, for op is written to only once the call is reached. For f(a, b + 1) two arguments are
// collected, the second with an arithmetic code.
void TRazInterpreter::FuseCall(TRazProgram& program, TRazOp& op) {
  constexpr int32_t kMostArguments = 8;
  const TDirectTypes& t = DirectTypes();
  // The argument a translated push makes; false for anything else.
  auto argument = [&](const TRazOp& push, TRazCallArgument& out) {
    // An argument has no room for a second operation or for a source position, so a push that
    // carries either cannot become one.
    if (push.PostCode != 0 || push.PositionPc != 0) return false;
    out = TRazCallArgument{};
    if (push.Kind == TRazOpKind::Binary) {
      // The comparison codes lie from rocEqual upwards. A comparison gives a truth value, while
      // the arguments of CallWith are pushed as integers.
      if (push.Code >= rocEqual) return false;
      out.A = push.A;
      out.B = push.B;
      out.Code = push.Code;
      return true;
    }
    if (!FusedOperand(push, t, out.A)) return false;
    out.Reference = push.Kind == TRazOpKind::PushCellReference || push.Kind == TRazOpKind::PushParameterReference;
    return true;
  };
  TRazCallArgument arguments[kMostArguments];
  int32_t count = 0;
  if (!argument(op, arguments[count++])) return;
  for (int32_t pc = op.NextPc; pc > op.Pc && pc < program.Size();) {
    TRazOp call;
    if (DecodeCall(program, pc, call)) {
      op.Kind = TRazOpKind::CallWith;
      op.Module = call.Module;
      op.Procedure = call.Procedure;
      op.NextPc = call.NextPc;
      op.TargetPc = call.TargetPc;
      // The arguments live in a shared list and the op holds the offset of its first one. An
      // offset stays right when the list grows and moves, which a pointer would not.
      op.Literal = static_cast<int64_t>(FCallArguments.size());
      op.Count = count;
      FCallArguments.insert(FCallArguments.end(), arguments, arguments + count);
      return;
    }
    TRazOp push;
    TranslateOp(program.Code(), program.Size(), pc, FMachine.get(), &program, t, push);
    Fuse(program, push);
    // The count is tested before the next argument is stored, so the array of eight is not
    // overrun: a ninth push ends the attempt. The test of NextPc makes each round move forward.
    if (count == kMostArguments || push.NextPc <= pc || !argument(push, arguments[count++])) return;
    pc = push.NextPc;
  }
}

// Makes the complete step for one address: decode with TranslateOp, then try the larger forms.
// Calls, returns, literal appends and text lengths have their own decoders; the rest goes through
// Fuse and is then extended by what follows, such as a literal operation, a loop test or an
// assignment. FuseCall comes last, when the op has its final form, because an op extended by a
// literal operation must not be taken for an argument.
TRazOp TRazInterpreter::BuildOp(TRazProgram& program, int32_t pc) {
  const int32_t size = program.Size();
  TRazOp op;
  TranslateOp(program.Code(), size, pc, FMachine.get(), &program, DirectTypes(), op);
  const uint8_t* p = program.Code() + (pc - 1);
  if (op.Code == rocCallProcedure) {
    DecodeCall(program, pc, op);
  } else if (op.Code == rocReturn) {
    op.Kind = TRazOpKind::Return;
    op.NextPc = pc + 2;
  } else if (op.Kind == TRazOpKind::PushText && (op.Code == rocLocalValue || op.Code == rocLocalReference ||
                                                   op.Code == rocGlobalValue || op.Code == rocGlobalReference)) {
    TAppendStatement statement;
    // Only an append of literal characters becomes a fixed step, since its characters and count
    // are known now. Other appends remain PushText and are decoded when run.
    if (DecodeAppend(*FMachine, program, DirectTypes(), pc, size, statement) && statement.LiteralText) {
      op.Kind = TRazOpKind::AppendText;
      op.Chars = statement.Chars;
      op.Count = statement.Count;
      op.NextPc = statement.Next;
    }
  } else if (op.Kind == TRazOpKind::PushEmpty && size - pc + 1 >= 14 && CodeWord(p + 2) != rocParameterValue &&
             CodeWord(p + 2) != rocParameterReference) {
    TVazDataValue* text = nullptr;
    if (DecodeLength(program, pc, size, text)) {
      op.Kind = TRazOpKind::TextLength;
      op.Cell = text;
      op.NextPc = pc + 14;
    }
  } else {
    Fuse(program, op);
    // A literal and an arithmetic instruction behind a value are added to the step that makes it:
    // a[i] + 1 runs as one. PostPc is the address of the literal, so that if the added operation
    // cannot be done here, the general path continues from there with the value already made.
    if ((op.Kind == TRazOpKind::ElementOf || op.Kind == TRazOpKind::Arithmetic ||
         (op.Kind == TRazOpKind::Binary && op.Code < rocEqual)) &&
        op.NextPc > pc) {
      TRazOp literal;
      TRazOp arithmetic;
      TranslateOp(program.Code(), size, op.NextPc, FMachine.get(), &program, DirectTypes(), literal);
      if (literal.Kind == TRazOpKind::PushInteger) {
        TranslateOp(program.Code(), size, literal.NextPc, FMachine.get(), &program, DirectTypes(), arithmetic);
        if (arithmetic.Kind == TRazOpKind::Arithmetic) {
          op.PostCode = arithmetic.Code;
          op.PostPc = op.NextPc;
          op.PostLiteral = literal.Literal;
          op.NextPc = arithmetic.NextPc;
        }
      }
    }
    if ((op.Kind == TRazOpKind::BinaryAssign || op.Kind == TRazOpKind::MoveAssign) && op.NextPc > pc) {
      // The test of a loop behind a step of its variable.
      TRazOp test;
      TranslateOp(program.Code(), size, op.NextPc, FMachine.get(), &program, DirectTypes(), test);
      // A loop often steps its variable and then jumps back to its test; one such jump is
      // followed. A source position in between gives another kind and prevents the merge, so that
      // its line is still recorded.
      if (test.Kind == TRazOpKind::Jump)
        TranslateOp(program.Code(), size, test.TargetPc, FMachine.get(), &program, DirectTypes(), test);
      Fuse(program, test);
      if (test.Kind == TRazOpKind::CompareJump) {
        op.ComparePc = test.Pc;
        // The test's operands go to C and D because A and B already serve the assignment. NextPc
        // and TargetPc now are those of the test: the step ends where the comparison's jump would
        // go.
        op.C = test.A;
        op.D = test.B;
        op.CompareCode = test.Code;
        op.JumpIfTrue = test.Index == rocJumpIfTrue;
        op.NextPc = test.NextPc;
        op.TargetPc = test.TargetPc;
      }
    }
    if (op.Kind == TRazOpKind::Arithmetic && op.NextPc > pc) {
      TRazOp assign;
      TranslateOp(program.Code(), size, op.NextPc, FMachine.get(), &program, DirectTypes(), assign);
      Fuse(program, assign);
      // Only variables with a fixed cell are taken here, and only with the pop behind, as the step
      // removes the value after storing it. AssignPc lets the general path do the assignment alone
      // when the run cannot.
      if (assign.Kind == TRazOpKind::Assign && assign.PopAfter) {
        op.AssignPc = op.NextPc;
        op.Cell = assign.Cell;
        op.Type = assign.Type;
        op.NextPc = assign.NextPc;
      }
    }
    FuseCall(program, op);
  }
  return op;
}

// Runs translated steps from the machine's current address. Values are kept unboxed in native,
// which logically lies on top of the value stack: native[0] comes directly above the topmost cell
// and native[n - 1] is the newest. True means the general path must go on at the current address;
// false means the run stopped, with FDebugState telling whether at the end of the code or at a
// breakpoint. Before handing over, spill must move the unboxed values to the stack, or the general
// path would miss them.
bool TRazInterpreter::ExecuteTranslated(TRazProgram& program) {
  const TDirectTypes& t = DirectTypes();
  if (!t.Usable) return true;
  DecodeFor(program);
  TRazMachine& machine = *FMachine;
  TRazValueStack& stack = machine.ValueStack();
  const int32_t size = program.Size();
  TNativeValue native[kNativeRoom];
  int32_t n = 0;
  // The unboxed values go onto the value stack.
  auto spill = [&]() {
    // Oldest first, so that the newest value ends up on top.
    for (int32_t i = 0; i < n; ++i) PushNative(stack, t, native[i]);
    n = 0;
  };
  int32_t param_base = 0;
  int32_t param_count = 0;
  // The frame's parameter cells where they lie side by side (cells never
  // move) below the top of the stack; nil where they do not. While they
  // are known, the steps here take no cell below them off the stack (what
  // would is left to the general path), so that they stay below the top.
  TRazStackItem* param_cells = nullptr;
  TRazProcedure* frame_procedure = nullptr;
  TRazModule* frame_module = nullptr;
  // At least `count` unboxed values: the missing ones are taken from the
  // top of the value stack where they are plain integer or truth cells
  // above the frame's parameters.
  auto need = [&](int32_t count) {
    if (n >= count) return true;
    // The cells that would be taken must lie above the parameters, since param_cells relies on
    // those staying in place. With a height of 12, param_base 8 and 3 parameters, a single cell is
    // free to take.
    const int32_t missing = count - n;
    if (missing > stack.Height() - (param_base + param_count) || count > kNativeRoom) return false;
    // Checks the cells before moving any, so a refusal leaves both the stack and native as they
    // were. References are refused as well.
    for (int32_t i = 1; i <= missing; ++i) {
      TRazStackItem& item = stack.Cell(-i);
      if ((static_cast<uint16_t>(item.DataValue.ColumnType) & kVazReferenceBit) != 0) return false;
      TNativeValue value{};
      if (!ReadNativeCell(item.DataValue, item.DataType, t, value)) return false;
    }
    // Cells from the stack are older than the unboxed values and belong below them. With n = 1 and
    // count = 2, native[0] moves to native[1] and the top cell becomes native[0]. Moving from the
    // highest index down keeps values from being overwritten.
    for (int32_t i = n - 1; i >= 0; --i) native[i + missing] = native[i];
    for (int32_t i = 0; i < missing; ++i) {
      TRazStackItem& item = stack.Cell(-1);
      ReadNativeCell(item.DataValue, item.DataType, t, native[missing - 1 - i]);
      stack.Drop();
    }
    n = count;
    return true;
  };
  // Must run after each change of the top frame, since parameter lookup, need and op_at depend on
  // what it sets. Parameters end right below the base pointer: with BasePointer 12 and 3
  // parameters they are cells 9 to 11. Without a frame the count is 0.
  auto load_frame = [&]() {
    const TRazCallFrame* frame = machine.TopFrame();
    frame_procedure = frame ? frame->RazProcedure : nullptr;
    frame_module = frame ? frame->Module : nullptr;
    param_count = frame_procedure ? frame_procedure->ParameterCount() : 0;
    param_base = frame_procedure ? frame->BasePointer - param_count : 0;
    param_cells = param_base + param_count <= stack.Height() ? stack.Run(param_base, param_count) : nullptr;
  };
  // The instruction at pc translated in the present frame; -1 outside the
  // code.
  auto op_at = [&](int32_t pc) {
    int32_t index = TranslatedOp(program, pc);
    // An op made for another procedure or module may hold the addresses of other variables. The
    // translation is then dropped and made again, so indexes taken before this call may no longer
    // fit; callers that store one compare FDecodedGeneration first.
    if (index >= 0 && (FOps[static_cast<size_t>(index)].FrameProcedure != frame_procedure ||
                       FOps[static_cast<size_t>(index)].FrameModule != frame_module)) {
      ForgetDecodedSteps();
      index = TranslatedOp(program, pc);
    }
    return index;
  };
  // The cell of parameter `index` of the top frame; nil outside.
  auto parameter_cell = [&](uint16_t index) -> TRazStackItem* {
    if (index >= param_count) return nullptr;
    if (param_cells) return param_cells + index;
    const int32_t position = param_base + index;
    // The unsigned comparison rejects a negative position together with one beyond the top.
    if (static_cast<uint32_t>(position) >= static_cast<uint32_t>(stack.Height())) return nullptr;
    return &stack.CellAt(position);
  };
  // The present integer of a fused statement's operand.
  auto operand = [&](const TRazOperand& o, int64_t& v) __attribute__((always_inline)) {
    const uint8_t* bytes = nullptr;
    if (o.Kind == TRazOperand::Literal) {
      v = o.Value;
      return true;
    }
    if (o.Kind == TRazOperand::Cell) {
      bytes = DirectBytes(*o.Ref, ctInt64);
    } else {
      TRazStackItem* item = parameter_cell(o.Index);
      // The parameter's type was unknown when the step was fused, so it is tested on each use. A
      // mismatch, like an empty value below, makes the step fall back to the general path.
      if (!item || item->DataType != t.Integer) return false;
      bytes = DirectBytes(item->DataValue, ctInt64);
    }
    if (!bytes || bytes[0] == 0) return false;
    std::memcpy(&v, bytes + 1, sizeof v);
    return true;
  };
  // The element of the op's integer array at `index`: its value, or a
  // reference to it; false where the general path decides.
  auto element = [&](const TRazOp& o, int64_t index, TNativeValue& out) {
    if (TVazDataType::IsEmpty(*o.Cell)) return false;
    // The variable's type is an array class (found when translated).
    TObject* object = static_cast<const TRazClass*>(o.Type)->TRazClass::GetObject(*o.Cell);
    // The exact object class and an integer element type are required before the raw bytes are
    // used. Each refusal in this lambda comes before out is written, so a caller may pass the
    // place of the index as out and still hand the index over.
    if (!object || typeid(*object) != typeid(TRazArrayObject)) return false;
    auto* array = static_cast<TRazArrayObject*>(object);
    if (array->MyArrayClass()->ElementType() != t.Integer) return false;
    uint8_t* bytes = array->ElementBytes(index);
    if (!bytes) return false;
    // A reference is given even to an empty element, because it can be the target of an
    // assignment. Reading the value of an empty element is refused further down.
    if (o.Index2 != 0) {
      out = TNativeValue{0, t.Integer, nullptr, bytes};
      return true;
    }
    if (bytes[0] == 0) return false;
    out = TNativeValue{0, t.Integer, nullptr, nullptr};
    std::memcpy(&out.V, bytes + 1, sizeof out.V);
    return true;
  };
  int32_t current = -1;
  // Continues at the address; false at the end of the code.
  auto resume = [&](int32_t address) {
    current = op_at(address);
    if (current >= 0) return true;
    FDebugState = tdsNone;
    return false;
  };
  // The literal and arithmetic behind the op, on the value it left; false
  // where the general path must run them.
  auto post = [&](const TRazOp& o) {
    if (o.PostCode == 0) return true;
    int64_t a = 0, r = 0;
    // On failure the value stays as the first half of the step left it. RAZ_GENERAL_POST then
    // spills it and resumes at the literal; resuming at op.Pc would compute the value a second
    // time.
    if (!PlainInteger(native[n - 1], t, a) || !IntegerResult(o.PostCode, a, o.PostLiteral, r)) return false;
    native[n - 1] = TNativeValue{r, t.Integer, nullptr, nullptr};
    return true;
  };
#define RAZ_GENERAL_POST()                 \
  do {                                     \
    spill();                               \
    machine.SetCurrentAddress(op.PostPc);  \
    return true;                           \
  } while (false)
  load_frame();
  current = op_at(machine.CurrentAddress());
  if (current < 0) return true;
  for (;;) {
    // This reference holds as long as nothing is translated. Steps that call op_at or resume copy
    // what they need first, or find the op again by its index.
    TRazOp& op = FOps[static_cast<size_t>(current)];
    bool jumped = false;
    if (op.PositionPc != 0) {
      FCurrentUnitId = op.PositionUnit;
      FCurrentLineNo = op.PositionLine;
      // Stepping over stops only where the call stack is no deeper than when the step began: with
      // level 3, a line at height 4 runs on and one at height 3 or 2 breaks. The address is set to
      // the instruction behind the position, so continuing does not break on the same position
      // again.
      if (FDebugMode >= tdmTraceInto &&
          (FDebugMode == tdmTraceInto ||
           (FDebugMode == tdmStepOver && FStepOverStackLevel >= machine.CallStackHeight()))) {
        spill();
        machine.SetCurrentAddress(op.Pc);
        FDebugState = tdsBreaked;
        return false;
      }
    }
    // Hands the instruction to the general path.
#define RAZ_GENERAL()                      \
  do {                                     \
    spill();                               \
    machine.SetCurrentAddress(op.Pc);      \
    return true;                           \
  } while (false)
    switch (op.Kind) {
      case TRazOpKind::General:
        RAZ_GENERAL();
      // Reached by a position that was not joined to an instruction: one at the end of the code,
      // or the second of two in a row.
      case TRazOpKind::SourcePosition:
        FCurrentUnitId = op.Index;
        FCurrentLineNo = static_cast<int32_t>(op.Literal);
        if (FDebugMode == tdmTraceInto ||
            (FDebugMode == tdmStepOver && FStepOverStackLevel >= machine.CallStackHeight())) {
          spill();
          machine.SetCurrentAddress(op.NextPc);
          FDebugState = tdsBreaked;
          return false;
        }
        break;
      case TRazOpKind::PushInteger:
      case TRazOpKind::PushTruth:
        if (n >= kNativeRoom) RAZ_GENERAL();
        native[n++] = TNativeValue{op.Literal, op.Kind == TRazOpKind::PushInteger ? t.Integer : t.Truth, nullptr, nullptr};
        break;
      case TRazOpKind::PushCell:
        if (n >= kNativeRoom || !ReadNativeCell(*op.Cell, op.Type, t, native[n])) RAZ_GENERAL();
        ++n;
        break;
      case TRazOpKind::PushCellReference:
        if (n >= kNativeRoom) RAZ_GENERAL();
        native[n++] = TNativeValue{0, op.Type, op.Cell, nullptr};
        break;
      case TRazOpKind::PushParameter: {
        TRazStackItem* item = parameter_cell(op.Index);
        if (!item || n >= kNativeRoom) RAZ_GENERAL();
        if (ReadNativeCell(item->DataValue, item->DataType, t, native[n])) {
          ++n;
          break;
        }
        // A text parameter may begin an append statement, as a text variable may, and goes on into
        // PushText. Other types that could not be read unboxed are left to the general path.
        if (item->DataType != t.Text) RAZ_GENERAL();
        [[fallthrough]];
      }
      case TRazOpKind::PushText: {
        // The statement that appends to a text, run in the text's place.
        spill();
        int32_t next = 0;
        machine.SetCurrentAddress(op.Pc);
        // The address was set beforehand, so if the statement is not an append that can be run
        // here, the general path starts at the push. After success, resume has chosen the next op,
        // and continue passes by the linking at the end of the loop.
        if (!ExecuteAppend(machine, program, t, op.Pc, size, next)) return true;
        machine.SetCurrentAddress(next);
        if (!resume(next)) return false;
        continue;
      }
      case TRazOpKind::PushReference:
        spill();
        stack.PushValueReference(op.Cell, op.Type);
        break;
      case TRazOpKind::PushParameterReference: {
        TRazStackItem* item = parameter_cell(op.Index);
        // Objects are not pushed as plain references here. The parameter's type is known only now,
        // which is why TranslateOp could not sort them out as it does for variables.
        if (!item || !item->DataType || item->DataType->ColumnType() == ctRazObject) RAZ_GENERAL();
        if ((item->DataType == t.Integer || item->DataType == t.Truth) && n < kNativeRoom) {
          native[n++] = TNativeValue{0, item->DataType, &item->DataValue, nullptr};
          break;
        }
        spill();
        // The cell may have moved with the spill: look it up again.
        item = parameter_cell(op.Index);
        stack.PushValueReference(&item->DataValue, item->DataType);
        break;
      }
      case TRazOpKind::PushElement: {
        // The index is replaced by the element in the same place, so n does not change. If element
        // refuses, the index is still there for the general path to use.
        TNativeValue index{};
        if ((n < 1 && !need(1)) || !Resolved(native[n - 1], t, index) || !IsIntegerType(index.Type, t) ||
            !element(op, index.V, native[n - 1]))
          RAZ_GENERAL();
        break;
      }
      case TRazOpKind::ElementOf: {
        int64_t index = 0;
        if (n >= kNativeRoom || !operand(op.A, index) || !element(op, index, native[n])) RAZ_GENERAL();
        ++n;
        if (!post(op)) RAZ_GENERAL_POST();
        break;
      }
      case TRazOpKind::Binary: {
        int64_t a = 0, b = 0, r = 0;
        if (n >= kNativeRoom || !operand(op.A, a) || !operand(op.B, b)) RAZ_GENERAL();
        // Arithmetic codes lie below rocEqual and comparison codes from it upwards, so one test
        // tells which result type the step leaves.
        if (op.Code >= rocEqual) {
          native[n++] = TNativeValue{IntegerComparison(op.Code, a, b) ? 1 : 0, t.Truth, nullptr, nullptr};
          break;
        }
        if (!IntegerResult(op.Code, a, b, r)) RAZ_GENERAL();
        native[n++] = TNativeValue{r, t.Integer, nullptr, nullptr};
        if (!post(op)) RAZ_GENERAL_POST();
        break;
      }
      case TRazOpKind::BinaryAssign:
      case TRazOpKind::MoveAssign: {
        int64_t a = 0, b = 0, r = 0;
        // Operands are read and the result computed before anything is stored, so a refusal up to
        // the assignment can still hand over the whole group from op.Pc.
        if (!operand(op.A, a)) RAZ_GENERAL();
        if (op.Kind == TRazOpKind::MoveAssign) {
          r = a;
        } else if (!operand(op.B, b) || !IntegerResult(op.Code, a, b, r)) {
          RAZ_GENERAL();
        }
        TVariableCell cell{op.Result.Ref, t.Integer};
        if (op.Result.Kind == TRazOperand::Parameter) {
          TRazStackItem* item = parameter_cell(op.Result.Index);
          if (!item) RAZ_GENERAL();
          cell = TVariableCell{&item->DataValue, item->DataType};
        }
        if (!AssignDirectInteger(cell, t, r)) RAZ_GENERAL();
        // The variable has already been changed here, so the general path must continue at the
        // test, not at op.Pc, or the step would be taken twice.
        if (op.ComparePc != 0) {
          // The loop's test behind it; the general path runs what it
          // cannot.
          if (!operand(op.C, a) || !operand(op.D, b)) {
            spill();
            machine.SetCurrentAddress(op.ComparePc);
            return true;
          }
          // For i <= 10 with a jump on false: at i = 10 the comparison is true and JumpIfTrue is
          // false, so the run falls through; at i = 11 both are false and it jumps.
          jumped = IntegerComparison(op.CompareCode, a, b) == op.JumpIfTrue;
        }
        break;
      }
      case TRazOpKind::CompareJump: {
        int64_t a = 0, b = 0;
        if (!operand(op.A, a) || !operand(op.B, b)) RAZ_GENERAL();
        // Index holds the code of the merged jump. For 3 < 5 the comparison is true: rocJumpIfTrue
        // jumps and rocJumpIfFalse goes on to NextPc.
        jumped = IntegerComparison(op.Code, a, b) == (op.Index == rocJumpIfTrue);
        break;
      }
      case TRazOpKind::AppendText:
        if (t.Text->IsNull(*op.Cell)) RAZ_GENERAL();
        // The append works on the variable's own cell and uses no stack value, so the unboxed
        // values need not be spilled. An empty text is left to the general path.
        t.Text->AppendChars(*op.Cell, op.Chars, op.Count);
        break;
      case TRazOpKind::TextLength:
        if (n >= kNativeRoom || t.Text->IsNull(*op.Cell)) RAZ_GENERAL();
        native[n++] = TNativeValue{t.Text->GetLength(*op.Cell), t.Integer, nullptr, nullptr};
        break;
      case TRazOpKind::Immediate: {
        if (n < 1 && !need(1)) RAZ_GENERAL();
        TNativeValue& top = native[n - 1];
        int64_t a = 0;
        if (PlainInteger(top, t, a)) {
          int64_t r = 0;
          if (!IntegerResult(op.Code, a, op.Literal, r)) RAZ_GENERAL();
          top = TNativeValue{r, t.Integer, nullptr, nullptr};
        } else if (!NativeArithmetic(op, t, top, TNativeValue{op.Literal, t.Integer, nullptr, nullptr})) {
          RAZ_GENERAL();
        }
        break;
      }
      case TRazOpKind::PushColumn: {
        if (n >= kNativeRoom) RAZ_GENERAL();
        // An accessor of a running loop takes precedence over the context's accessor set. Without
        // either, or when the column is not a present 32-bit integer, the general path reads it.
        TVazAccessor* accessor = machine.GetLoopAccessor(op.Index);
        if (!accessor) {
          TVazAccessorSet* accessors = FContext ? FContext->AccessorSet() : nullptr;
          accessor = accessors ? accessors->GetAccessor(static_cast<TVazRltnIdx>(op.Index)) : nullptr;
        }
        if (!accessor || !ReadNativeColumn(*accessor, static_cast<int16_t>(op.Index2), native[n])) RAZ_GENERAL();
        ++n;
        break;
      }
      case TRazOpKind::PushEmpty: {
        spill();
        // The empty cell may be the start of a text length that BuildOp did not fix, such as that
        // of a parameter. If the length could be pushed directly, the run continues behind that
        // expression; otherwise a plain empty cell is pushed.
        int32_t next = 0;
        if (PushDirectLength(program, op.Pc, size, next)) {
          machine.SetCurrentAddress(next);
          if (!resume(next)) return false;
          continue;
        }
        stack.Push(t.Empty);
        break;
      }
      case TRazOpKind::Arithmetic: {
        if (n < 2 && !need(2)) RAZ_GENERAL();
        TNativeValue& left = native[n - 2];
        const TNativeValue& right = native[n - 1];
        // Two present integers of the RuzurAZ type, the common case.
        int64_t a = 0, b = 0;
        // Both operands are copied to a and b before left is overwritten with the result. The
        // result takes the place of the left operand, and the --n below drops the right one.
        if (PlainInteger(left, t, a) && PlainInteger(right, t, b)) {
          int64_t r = 0;
          if (!IntegerResult(op.Code, a, b, r)) RAZ_GENERAL();
          left = TNativeValue{r, t.Integer, nullptr, nullptr};
        } else if (!NativeArithmetic(op, t, left, right)) {
          RAZ_GENERAL();
        }
        --n;
        if (!post(op)) RAZ_GENERAL_POST();
        if (op.AssignPc != 0) {
          // The assignment behind it; the general path assigns what it
          // cannot.
          TVariableCell cell{op.Cell, op.Type};
          // On refusal the sum is already made, so it is spilled and the general path runs just
          // the assignment and its pop. On success the --n stands for that pop.
          if (native[n - 1].Type != t.Integer || !AssignDirectInteger(cell, t, native[n - 1].V)) {
            spill();
            machine.SetCurrentAddress(op.AssignPc);
            return true;
          }
          --n;
        }
        break;
      }
      case TRazOpKind::Comparison:
        if ((n < 2 && !need(2)) || !NativeComparison(op.Code, t, native[n - 2], native[n - 1])) RAZ_GENERAL();
        --n;
        break;
      case TRazOpKind::Logical:
        if ((n < 2 && !need(2)) || !NativeLogical(op.Code, t, native[n - 2], native[n - 1])) RAZ_GENERAL();
        --n;
        break;
      case TRazOpKind::Jump:
        jumped = true;
        break;
      case TRazOpKind::JumpIf: {
        bool truth = false;
        if ((n < 1 && !need(1)) || !NativeTruth(native[n - 1], t, truth)) RAZ_GENERAL();
        jumped = ConditionalJump(op.Code, truth, n);
        break;
      }
      case TRazOpKind::Assign: {
        TNativeValue value{};
        if ((n < 1 && !need(1)) || !Resolved(native[n - 1], t, value) || value.Type != t.Integer) RAZ_GENERAL();
        TVariableCell cell{op.Cell, op.Type};
        if (!AssignDirectInteger(cell, t, value.V)) RAZ_GENERAL();
        // The assigned value stays on the stack as the result of the assignment unless the
        // following pop of one was merged into this step.
        if (op.PopAfter) --n;
        break;
      }
      case TRazOpKind::AssignParameter: {
        TNativeValue value{};
        if ((n < 1 && !need(1)) || !Resolved(native[n - 1], t, value) || value.Type != t.Integer) RAZ_GENERAL();
        TRazStackItem* item = parameter_cell(op.Index);
        if (!item) RAZ_GENERAL();
        TVariableCell cell{&item->DataValue, item->DataType};
        if (!AssignDirectInteger(cell, t, value.V)) RAZ_GENERAL();
        if (op.PopAfter) --n;
        break;
      }
      case TRazOpKind::Pop: {
        const int32_t count = op.Index;
        // Three cases: enough unboxed values, and only n shrinks; some but too few, and the
        // general path takes over; none, and cells come off the value stack. In the last case the
        // parameters must not be touched, and each cell is checked to own nothing before any is
        // dropped.
        if (n >= count) {
          n -= count;
          break;
        }
        if (n > 0) RAZ_GENERAL();
        if (count > stack.Height() - (param_base + param_count)) RAZ_GENERAL();
        for (int32_t i = 1; i <= count; ++i)
          if (!OwnsNothing(stack.Cell(-i), t)) RAZ_GENERAL();
        stack.DropPlain(count);
        break;
      }
      case TRazOpKind::CallWith: {
        // The arguments go onto the value stack one by one; where one is
        // not a plain integer, those pushed are taken away again and the
        // general path runs the pushes as they are.
        spill();
        // Taken anew on each run, because the list of arguments may have moved since the step was
        // made.
        const TRazCallArgument* arguments = FCallArguments.data() + op.Literal;
        for (int32_t i = 0; i < op.Count; ++i) {
          const TRazCallArgument& argument = arguments[i];
          if (argument.Reference) {
            TVazDataValue* variable = argument.A.Ref;
            if (argument.A.Kind != TRazOperand::Cell) {
              TRazStackItem* item = parameter_cell(argument.A.Index);
              variable = item && item->DataType == t.Integer ? &item->DataValue : nullptr;
            }
            if (!variable) {
              // i is the number of arguments pushed so far: if the third one fails, i is 2 and two
              // cells go. The stack is then as it was before the first push, where op.Pc makes the
              // general path start.
              stack.DropPlain(i);
              RAZ_GENERAL();
            }
            PushIntegerReference(stack, t, *variable);
            continue;
          }
          int64_t a = 0, b = 0;
          if (!operand(argument.A, a) ||
              (argument.Code != 0 && (!operand(argument.B, b) || !IntegerResult(argument.Code, a, b, a)))) {
            stack.DropPlain(i);
            RAZ_GENERAL();
          }
          PushIntegerValue(stack, t, a);
        }
        [[fallthrough]];
      }
      case TRazOpKind::Call: {
        spill();
        // Set before the call so that the caller goes on behind the call when the procedure
        // returns; the Return step compares its address with this op's NextPc. The op's index is
        // handed over too and comes back there as CallOp.
        machine.SetCurrentAddress(op.NextPc);
        TRazProcedure* procedure = op.Procedure;
        const int32_t target_index = op.Target;
        machine.CallUserProcedure(procedure, op.Module, current);
        load_frame();
        // The procedure's first instruction, known from the last call.
        if (target_index >= 0 && FOps[static_cast<size_t>(target_index)].At == procedure->Address() &&
            FOps[static_cast<size_t>(target_index)].FrameProcedure == frame_procedure &&
            FOps[static_cast<size_t>(target_index)].FrameModule == frame_module) {
          current = target_index;
          continue;
        }
        const int32_t call_index = current;
        const uint32_t generation = FDecodedGeneration;
        if (!resume(procedure->Address())) return false;
        // The first op of the procedure is remembered for the next call. If the translation was
        // dropped in the meantime, call_index may name some other op and nothing is stored.
        if (generation == FDecodedGeneration) FOps[static_cast<size_t>(call_index)].Target = current;
        continue;
      }
      case TRazOpKind::Return: {
        // (The frame's procedure and parameter count are known since it was
        // entered.)
        const TRazCallFrame* frame = machine.TopFrame();
        // Procedures that give a result are returned from by the general path. What follows
        // handles those without one, whose call yields an empty value.
        if (!frame || !frame_procedure || frame_procedure->ResultType()) RAZ_GENERAL();
        spill();
        const int32_t count = param_count;
        if (count > stack.Height()) RAZ_GENERAL();
        const int32_t first = stack.Height() - count;
        // (At the end of a procedure the parameters are the top cells.)
        const TRazStackItem* cells = first == param_base && param_cells ? param_cells : stack.Run(first, count);
        // DropPlain is for cells that own nothing, so each parameter is checked first. One that
        // owns something sends the return to the general path with the parameters still in place.
        for (int32_t i = 0; i < count; ++i)
          if (!OwnsNothing(cells ? cells[i] : stack.CellAt(first + i), t)) RAZ_GENERAL();
        stack.DropPlain(count);
        // Read before Return(), which takes this frame away. load_frame then makes the caller's
        // frame the current one, as the checks on the call below require.
        const int32_t call_op = frame->CallOp;
        machine.Return();
        load_frame();
        // The call that made the frame knows where its caller goes on: it
        // is found the first time and kept with the call.
        TRazOp* call = nullptr;
        if (call_op >= 0 && call_op < static_cast<int32_t>(FOps.size())) {
          call = &FOps[static_cast<size_t>(call_op)];
          // The index was stored when the call was made and the translation may have changed
          // since. It is trusted only if it still names a call that ends at the return address and
          // belongs to the caller's procedure and module.
          if ((call->Kind != TRazOpKind::Call && call->Kind != TRazOpKind::CallWith) ||
              call->NextPc != machine.CurrentAddress() ||
              call->FrameProcedure != frame_procedure || call->FrameModule != frame_module)
            call = nullptr;
        }
        if (call && call->ReturnNext >= 0) {
          // ReturnPops says that the caller's pop of the empty value was skipped when the link was
          // made. ReturnNext then lies behind that pop, so pushing the value here would leave one
          // cell too many.
          if (call->ReturnPops) {
            machine.SetCurrentAddress(call->ReturnPc);
          } else {
            stack.Push(t.Empty);
          }
          current = call->ReturnNext;
          continue;
        }
        const uint32_t generation = FDecodedGeneration;
        // The call's empty value, unless the caller's next instruction
        // pops it at once.
        current = op_at(machine.CurrentAddress());
        // Pushing the empty value and popping it cancel out, so both are left out. A pop that
        // carries a source position is run normally, since its line must be recorded.
        if (current >= 0 && FOps[static_cast<size_t>(current)].Kind == TRazOpKind::Pop &&
            FOps[static_cast<size_t>(current)].Index == 1 && FOps[static_cast<size_t>(current)].PositionPc == 0) {
          const int32_t behind = FOps[static_cast<size_t>(current)].NextPc;
          machine.SetCurrentAddress(behind);
          if (!resume(behind)) return false;
          // (The translation may have grown on the way: the call is found
          // again by its index.)
          if (call && generation == FDecodedGeneration) {
            TRazOp& known = FOps[static_cast<size_t>(call_op)];
            known.ReturnNext = current;
            known.ReturnPops = true;
            known.ReturnPc = behind;
          }
          continue;
        }
        stack.Push(t.Empty);
        if (current < 0) {
          FDebugState = tdsNone;
          return false;
        }
        if (call && generation == FDecodedGeneration) FOps[static_cast<size_t>(call_op)].ReturnNext = current;
        continue;
      }
      default:
        // Every kind is one of the above: the dispatch tests no range.
        __builtin_unreachable();
    }
#undef RAZ_GENERAL
#undef RAZ_GENERAL_POST
    // On to the next instruction, or the jump's target.
    int32_t& link = jumped ? op.Target : op.Next;
    if (link >= 0) {
      current = link;
      continue;
    }
    // Both are copied now because op_at may enlarge or drop the list of ops, after which op and
    // link no longer refer to this step.
    const int32_t to = jumped ? op.TargetPc : op.NextPc;
    const int32_t from = current;
    const uint32_t generation = FDecodedGeneration;
    int32_t index = op_at(to);
    // A jump that follows is taken at once.
    for (int32_t hops = 0; index >= 0 && hops < 4 && FOps[static_cast<size_t>(index)].Kind == TRazOpKind::Jump &&
                           FOps[static_cast<size_t>(index)].PositionPc == 0;
         ++hops) {
      const int32_t beyond = op_at(FOps[static_cast<size_t>(index)].TargetPc);
      // A jump out of the code is not followed here: index stays on the jump itself, and the end
      // is met when that step runs.
      if (beyond < 0) break;
      index = beyond;
    }
    if (index < 0) {
      spill();
      machine.SetCurrentAddress(to);
      FDebugState = tdsNone;
      return false;
    }
    // The link is kept unless the translation was made anew on the way.
    if (generation == FDecodedGeneration) {
      TRazOp& source = FOps[static_cast<size_t>(from)];
      (jumped ? source.Target : source.Next) = index;
    }
    current = index;
  }
}

}  // namespace vaz
