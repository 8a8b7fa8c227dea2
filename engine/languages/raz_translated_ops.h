// The translated form of RuzurAZ code: the records that instructions and
// pure conditions are decoded into, and the operations on unboxed integers
// and truth values that the translated run and the pure conditions share.
// For the machine's own source files only.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/languages/raz_plain_cells.h"

namespace vaz {

// ---------------------------------------------------------------------------
// The translated form
//
// Each instruction is decoded once into a TRazOp: its operands read, the
// cells of its local and global variables and its jump targets resolved.
// The translated run keeps integers and truth values unboxed on a small
// stack of its own above the value stack; they become cells of the value
// stack again (in order) before any instruction that the general path
// runs, so that the two stacks together always hold what the value stack
// would hold. Every check that fails (a null, an overflow, a type the
// plain cases do not cover) hands the instruction to the general path
// before anything of it is done, so the general path raises what it must.

enum class TRazOpKind : uint8_t {
  General,         // run by the general path
  SourcePosition,  // Index: unit, Literal: line
  PushInteger,     // Literal
  PushTruth,       // Literal (0 or 1)
  PushCell,        // the integer or truth value of a local or global (Cell, Type)
  PushCellReference,  // a reference to an integer or truth local or global (Cell, Type)
  PushParameter,   // Index
  PushReference,   // a reference to a local or global (Cell, Type)
  PushParameterReference,  // Index
  PushElement,     // an element of a local or global array (Cell, Type), one index
  PushColumn,      // Index: relation index, Index2: column number
  PushText,        // a text variable: the append statement, or else the general path
  PushEmpty,       // the length of a text, or else an empty result slot
  Arithmetic,      // Code: add, subtract or multiply
  Comparison,      // Code: 44 to 49
  Logical,         // Code: and or or
  Jump,
  JumpIf,          // Code: 19 to 22
  Assign,          // an integer local or global (Cell)
  AssignParameter,  // Index
  Pop,             // Index: the count
  Call,            // Procedure, Module
  Return,
  CallWith,        // a Call that pushes its arguments first (Count of them, from Literal on)
  // Fused statements, run as one while every operand is a present integer:
  Binary,          // A, B, Code (arithmetic or comparison): the result is pushed
  BinaryAssign,    // A, B, Code (arithmetic), assign to Result, pop 1
  MoveAssign,      // A assigned to Result, pop 1
  CompareJump,     // A, B, Code (comparison), jump if true or false (Index)
  Immediate,       // an integer literal (Literal), then Code (arithmetic) on the top value
  ElementOf,       // A, then the array element it chooses (Cell, Type, Index2: a reference)
  AppendText,      // a text local or global (Cell) gets a literal's Count characters (Chars)
  TextLength,      // the length of a text local or global (Cell), pushed
};

// An integer operand of a fused statement: a literal, a local's or a
// global's cell (of the integer type), or a parameter (found in the frame
// when run). References and values read the same here, as the statement
// reads them at once.
struct TRazOperand {
  enum TKind : uint8_t { Literal, Cell, Parameter } Kind = Literal;
  uint16_t Index = 0;
  int64_t Value = 0;
  TVazDataValue* Ref = nullptr;
};

struct TRazOp {
  TRazOpKind Kind = TRazOpKind::General;
  bool PopAfter = false;  // an assignment followed by pop 1, run as one
  uint16_t Code = 0;
  uint16_t Index = 0;
  uint16_t Index2 = 0;
  int32_t At = 0;  // the address it was translated at (a source position's before Pc)
  int32_t Pc = 0;  // the instruction's address
  int32_t NextPc = 0;
  // The source position run first (PositionPc 0: none).
  int32_t PositionPc = 0;
  uint16_t PositionUnit = 0;
  int32_t PositionLine = 0;
  int32_t TargetPc = 0;
  int32_t Next = -1;    // the index of the instruction at NextPc; -1 until known
  int32_t Target = -1;  // the same for TargetPc (a call's procedure address)
  // A call's caller on its return: the index of the instruction it goes on
  // with (-1 until known), and whether that is the one behind a pop of the
  // call's value (at ReturnPc), the value not being pushed.
  int32_t ReturnNext = -1;
  bool ReturnPops = false;
  int32_t ReturnPc = 0;
  int64_t Literal = 0;
  TVazDataValue* Cell = nullptr;
  const TVazDataType* Type = nullptr;
  TRazProcedure* Procedure = nullptr;
  TRazModule* Module = nullptr;
  // The frame the instruction was translated in: its procedure and module.
  TRazProcedure* FrameProcedure = nullptr;
  TRazModule* FrameModule = nullptr;
  TRazOperand A;
  TRazOperand B;
  TRazOperand Result;  // the target of a fused assignment (a cell or a parameter)
  // An integer literal and an arithmetic instruction behind the
  // instruction (at PostPc), run on the value it leaves: PostCode 0 for none.
  uint16_t PostCode = 0;
  int32_t PostPc = 0;
  int64_t PostLiteral = 0;
  // An arithmetic instruction's result assigned to an integer local or
  // global (Cell) and popped by the instructions behind it (at AssignPc;
  // 0 for none).
  int32_t AssignPc = 0;
  // A fused assignment's comparison and conditional jump behind it, at
  // ComparePc (0 for none), reached directly or by a jump: C CompareCode D,
  // the jump taken where that is JumpIfTrue (to TargetPc).
  int32_t ComparePc = 0;
  TRazOperand C;
  TRazOperand D;
  uint16_t CompareCode = 0;
  bool JumpIfTrue = false;
  const char16_t* Chars = nullptr;  // in the code, which the translation is made anew for when it changes
  int32_t Count = 0;
  // The operand types last seen by an arithmetic instruction, and whether
  // they give an integer.
  const TVazDataType* SeenLeft = nullptr;
  const TVazDataType* SeenRight = nullptr;
  bool SeenInteger = false;
};

// An argument a fused call pushes: A's integer (a reference to it where
// Reference is set, A being a cell or a parameter), or A Code B (Code an
// arithmetic one).
struct TRazCallArgument {
  TRazOperand A;
  TRazOperand B;
  uint16_t Code = 0;
  bool Reference = false;
};

// An unboxed value: an integer of an integer type, or a truth value
// (Type is the truth type, V 0 or 1); or a reference to an integer or
// truth variable's cell (Ref), read when the value is used, as the value
// stack's reference cells are.
struct TNativeValue {
  int64_t V;
  const TVazDataType* Type;
  TVazDataValue* Ref;
  uint8_t* Element;  // or a reference to an integer array element
};

// A 32-bit integer column's place in the record, found where its
// definition was last seen (ColumnType nil until then), and where its
// number and null mark lie in the column.
struct TRazColumnPlace {
  const TVazDataType* ColumnType = nullptr;
  int32_t Position = 0;
  TVazIntegerType::TStoredNumber Stored{};
};

// A step of a pure condition: an instruction, and the integer literals
// with their arithmetic or comparison that follow it and run on the value
// it leaves (Chain: that many Immediate instructions, one after another in
// the code's instructions). A jump's Target is the index of the step it
// lands on, the step count for the end.
struct TRazPureStep {
  TRazOpKind Kind = TRazOpKind::General;  // the instruction's, at hand
  TRazOp* Op = nullptr;
  TRazOp* Chain = nullptr;
  int32_t ChainLength = 0;
  int32_t Target = 0;
  TRazColumnPlace Place;
  // The earlier step that reads the same column (-1: none), and the value
  // this step read in the code's run ReadIn.
  int32_t SameAs = -1;
  uint64_t ReadIn = 0;
  TNativeValue Value{};
};

// An operation of a pure condition on plain integers (TRazPureCode's plain
// form), each of its own kind so that one branch chooses it: a constant
// (Literal) pushed, a column (Slot) pushed, an arithmetic or comparison
// with a literal on the top value (the ...Literal kinds) or on the two top
// values, and or or of two truth values, a jump (Target: the operation's
// index) on the top value, kept or popped, or always, and the end. The
// kinds of a group lie in the order of the machine's codes.
struct TRazPlainOp {
  enum TKind : uint8_t {
    Constant, Column,
    AddLiteral, SubtractLiteral, MultiplyLiteral,
    EqualLiteral, LessLiteral, LessOrEqualLiteral, GreaterLiteral, GreaterOrEqualLiteral, NotEqualLiteral,
    Add, Subtract, Multiply,
    Equal, Less, LessOrEqual, Greater, GreaterOrEqual, NotEqual,
    And, Or,
    JumpIfTrue, JumpIfFalse, JumpIfTrueKeep, JumpIfFalseKeep, Jump,
    End  // the last operation
  } Kind = Constant;
  uint8_t Slot = 0;
  int32_t Target = 0;
  int64_t Literal = 0;
};

// A column the plain form reads: of relation Rltn, number ColumnNo, at the
// place it was made for.
struct TRazPlainColumn {
  uint16_t Rltn = 0;
  int16_t ColumnNo = 0;
  TRazColumnPlace Place;
};

// A condition translated as a whole, with the token stream it was
// translated from; Pure false when it holds anything beyond the plain
// cases.
struct TRazPureCode {
  std::string Tokens;
  uint64_t Stamp = 0;  // the stamp the code was last found by; 0 for none
  bool Pure = false;
  std::vector<TRazOp> Ops;
  std::vector<int32_t> OpAt;  // by address; -1 where no instruction begins
  std::vector<TRazPureStep> Steps;
  uint64_t Runs = 0;  // evaluations so far
  // The steps as operations on plain integers, every value's type judged
  // when they were made from the columns' types then: PlainState 0 until
  // made (and again once a column's definition changed), 1 made, -1 where
  // the steps hold what the plain form cannot.
  int8_t PlainState = 0;
  std::vector<TRazPlainOp> PlainOps;
  std::vector<TRazPlainColumn> PlainColumns;
};

// Decodes the instruction at pc of the code (`size` bytes) into op. With
// a machine and program the variables of the machine's top frame are
// resolved; without them (a condition on its own) every variable
// instruction is left to the general path.
void TranslateOp(const uint8_t* code, int32_t size, int32_t pc, TRazMachine* machine, TRazProgram* program,
                 const TDirectTypes& t, TRazOp& op);

namespace {

constexpr int32_t kNativeRoom = 64;

inline bool IsIntegerType(const TVazDataType* type, const TDirectTypes& t) {
  if (type == t.Integer) return true;
  if (!type || type == t.Truth) return false;
  const int16_t column_type = type->ColumnType();
  return column_type == ctInt16 || column_type == ctLongInt || column_type == ctInt64;
}

// A present integer or truth value in a variable's cell of that type.
inline bool ReadNativeCell(TVazDataValue& cell, const TVazDataType* type, const TDirectTypes& t, TNativeValue& out) {
  if (type == t.Integer) {
    const uint8_t* bytes = DirectBytes(cell, ctInt64);
    if (!bytes || bytes[0] == 0) return false;
    std::memcpy(&out.V, bytes + 1, sizeof out.V);
    out.Type = t.Integer;
    out.Ref = nullptr;
    out.Element = nullptr;
    return true;
  }
  if (type == t.Truth) {
    const uint8_t* bytes = DirectBytes(cell, ctBoolean);
    if (!bytes || bytes[0] == 0 || bytes[1] > 1) return false;
    out.V = bytes[1];
    out.Type = t.Truth;
    out.Ref = nullptr;
    out.Element = nullptr;
    return true;
  }
  return false;
}

// The value itself: a reference is read.
inline bool Resolved(const TNativeValue& value, const TDirectTypes& t, TNativeValue& out) {
  if (value.Ref) return ReadNativeCell(*value.Ref, value.Type, t, out);
  if (value.Element) {
    if (value.Element[0] == 0) return false;
    std::memcpy(&out.V, value.Element + 1, sizeof out.V);
    out.Type = t.Integer;
    out.Ref = nullptr;
    out.Element = nullptr;
    return true;
  }
  out = value;
  return true;
}

// add, subtract or multiply of two integers; false on an overflow.
inline bool IntegerResult(uint16_t code, int64_t a, int64_t b, int64_t& r) {
  return !(code == rocAdd        ? __builtin_add_overflow(a, b, &r)
           : code == rocSubtract ? __builtin_sub_overflow(a, b, &r)
                                 : __builtin_mul_overflow(a, b, &r));
}

// The operator of an arithmetic instruction (add, subtract, multiply).
inline TVazDataBinaryOperator ArithmeticOperator(uint16_t code) {
  return code == rocAdd ? dboPlus : code == rocSubtract ? dboMinus : dboMultiply;
}

// add, subtract, multiply of two integers whose result type is the
// RuzurAZ integer, into `left`; false for anything else or an overflow.
inline bool NativeArithmetic(TRazOp& op, const TDirectTypes& t, TNativeValue& left_operand,
                             const TNativeValue& right_operand) {
  TNativeValue left, right;
  if (!Resolved(left_operand, t, left) || !Resolved(right_operand, t, right)) return false;
  if (left.Type != t.Integer || right.Type != t.Integer) {
    if (left.Type != op.SeenLeft || right.Type != op.SeenRight) {
      op.SeenLeft = left.Type;
      op.SeenRight = right.Type;
      op.SeenInteger = IsIntegerType(left.Type, t) && IsIntegerType(right.Type, t) &&
                       TVazDataType::GetResultDataType(ArithmeticOperator(op.Code), left.Type, right.Type) == t.Integer;
    }
    if (!op.SeenInteger) return false;
  }
  int64_t r;
  if (!IntegerResult(op.Code, left.V, right.V, r)) return false;
  left_operand = TNativeValue{r, t.Integer, nullptr, nullptr};
  return true;
}

// Whether a comparison (44 to 49) holds for two integers.
inline bool IntegerComparison(uint16_t code, int64_t a, int64_t b) {
  switch (code) {
    case rocEqual:
      return a == b;
    case rocLess:
      return a < b;
    case rocLessOrEqual:
      return a <= b;
    case rocGreater:
      return a > b;
    case rocGreaterOrEqual:
      return a >= b;
    default:
      return a != b;
  }
}

// A comparison of two integers into `left` as a truth value.
inline bool NativeComparison(uint16_t code, const TDirectTypes& t, TNativeValue& left_operand,
                             const TNativeValue& right_operand) {
  TNativeValue left, right;
  if (!Resolved(left_operand, t, left) || !Resolved(right_operand, t, right)) return false;
  if (!IsIntegerType(left.Type, t) || !IsIntegerType(right.Type, t)) return false;
  left_operand = TNativeValue{IntegerComparison(code, left.V, right.V) ? 1 : 0, t.Truth, nullptr, nullptr};
  return true;
}

// and, or of two truth values into `left`.
inline bool NativeLogical(uint16_t code, const TDirectTypes& t, TNativeValue& left_operand,
                          const TNativeValue& right_operand) {
  static const bool truth_result = TVazDataType::GetResultDataType(dboAnd, t.Truth, t.Truth) == t.Truth &&
                                   TVazDataType::GetResultDataType(dboOr, t.Truth, t.Truth) == t.Truth;
  TNativeValue left, right;
  if (!Resolved(left_operand, t, left) || !Resolved(right_operand, t, right)) return false;
  if (left.Type != t.Truth || right.Type != t.Truth || !truth_result) return false;
  left_operand = TNativeValue{code == rocAnd ? (left.V & right.V) : (left.V | right.V), t.Truth, nullptr, nullptr};
  return true;
}

// The truth a conditional jump tests: of a truth value or an integer.
inline bool NativeTruth(const TNativeValue& operand, const TDirectTypes& t, bool& truth) {
  TNativeValue value;
  if (!Resolved(operand, t, value) || (value.Type != t.Truth && value.Type != t.Integer)) return false;
  truth = value.V != 0;
  return true;
}

// Whether a conditional jump on the truth at the top of `count` values is
// taken; the jumps that do not keep their value pop it.
inline bool ConditionalJump(uint16_t code, bool truth, int32_t& count) {
  if (code == rocJumpIfTrue || code == rocJumpIfFalse) --count;
  return truth == (code == rocJumpIfTrue || code == rocJumpIfTrueKeep);
}

}  // namespace

}  // namespace vaz
