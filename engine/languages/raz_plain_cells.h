// The plain cases of the RuzurAZ machine: integer and truth cells read and
// written in their types' own storage format, shared by the general path,
// the directly run steps and the translated run. For the machine's own
// source files only.

#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/foundation/string_types.h"
#include "engine/languages/raz_instructions.h"
#include "engine/languages/raz_interpreter.h"
#include "engine/languages/raz_program.h"

namespace vaz {

// Where a variable instruction's cell lives.
struct TVariableCell {
  TVazDataValue* Value;
  const TVazDataType* Type;
};

// ---------------------------------------------------------------------------
// The plain cases, run directly
//
// Most instructions of procedures and conditions work on integers and truth
// values. Their cells are read and written here in the types' own storage
// format (a presence byte, then the value), without the general type
// operations; every other case (another type, a null operand, an overflow,
// an operand outside the code) is left to ExecuteInstruction, which raises
// what it must. The layout is checked once against the types themselves.

struct TDirectTypes {
  const TVazDataType* Integer = nullptr;
  const TVazDataType* Truth = nullptr;
  const TVazDataType* Empty = nullptr;  // the type of an empty result slot
  const TVazWideStringType* Text = nullptr;
  bool Usable = false;
};

// An integer operand of a fused statement as decoded: a literal, a
// parameter (found in the frame at each run), or the cell of a local or
// global variable of the integer type.
struct TDecodedOperand {
  uint16_t Kind = 0;  // 0 for a literal, else ratLocal, ratParameter or ratGlobal
  uint16_t Index = 0;
  int64_t Literal = 0;
  TVazDataValue* Value = nullptr;  // a local's or a global's cell
};

// One of the two statements that loops are made of, decoded once at its
// address and run as one step while every operand is a present integer:
//   operand, operand, add | subtract | multiply, assign to a variable, pop 1
//     (or without the assignment: the result is pushed)
//   operand, operand, comparison, jump if true | jump if false
// Decoded steps are kept in a small table by address; a step holds the
// cells of locals and globals, so it is tied to the frame's procedure and
// module, and the table is forgotten whenever the code may have changed.
struct TRazDecodedStep {
  int32_t Pc = 0;
  uint32_t Generation = 0;
  TRazProcedure* Procedure = nullptr;
  TRazModule* Module = nullptr;
  bool Fused = false;  // false: no fused statement at Pc
  uint16_t Op = 0;
  uint16_t Jump = 0;  // comparisons: jump if true or jump if false
  TDecodedOperand A;
  TDecodedOperand B;
  TDecodedOperand Target;  // Kind 0: no assignment, the result is pushed
  int32_t Next = 0;        // the address behind the statement
  int32_t JumpTarget = 0;
};

namespace {

[[noreturn]] inline void RaisePlain(const std::string& text) { throw Exception(text); }

// Whether a variable push pushes a reference to its cell rather than its value.
constexpr bool IsReferencePush(uint16_t code) {
  return code == rocLocalReference || code == rocParameterReference || code == rocGlobalReference;
}

inline const TDirectTypes& DirectTypes() {
  static const TDirectTypes types = [] {
    TDirectTypes t;
    t.Integer = TVazDataType::GetRuzurAZDataType(ctInt64);
    t.Truth = TVazDataType::GetRuzurAZDataType(ctBoolean);
    t.Empty = TVazDataType::GetDataType(ctGuid, false, 6);
    t.Text = dynamic_cast<const TVazWideStringType*>(TVazDataType::GetRuzurAZDataType(ctWideString));
    if (!t.Integer || !t.Truth || !t.Empty || std::endian::native != std::endian::little) return t;
    constexpr int64_t kProbe = 0x0102030405060708;
    TVazDataValue number;
    t.Integer->SetInteger(number, kProbe);
    TVazDataValue null_number;
    t.Integer->SetNull(null_number);
    TVazDataValue truth;
    t.Truth->SetInteger(truth, 1);
    t.Usable = number.ColumnType == ctInt64 && number.Data[0] == 1 &&
               std::memcmp(number.Data + 1, &kProbe, sizeof kProbe) == 0 && t.Integer->GetDataSize() == 9 &&
               null_number.ColumnType == ctInt64 && null_number.Data[0] == 0 && t.Integer->IsNull(null_number) &&
               truth.ColumnType == ctBoolean && truth.Data[0] == 1 && truth.Data[1] == 1 &&
               t.Truth->GetDataSize() == 2;
    return t;
  }();
  return types;
}

inline uint16_t CodeWord(const uint8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline int32_t CodeLong(const uint8_t* p) {
  int32_t l;
  std::memcpy(&l, p, sizeof l);
  return l;
}

// The bytes of a cell whose base column type is `column_type`; nil for any
// other cell.
inline uint8_t* DirectBytes(TVazDataValue& value, int16_t column_type) {
  const auto type_bits = static_cast<uint16_t>(value.ColumnType);
  if ((type_bits & ~kVazReferenceBit) != static_cast<uint16_t>(column_type)) return nullptr;
  return (type_bits & kVazReferenceBit) != 0 ? static_cast<uint8_t*>(value.DataPtr) : value.Data;
}

// A cell that owns nothing, so that it may be dropped without its type.
inline bool OwnsNothing(const TRazStackItem& item, const TDirectTypes& t) {
  return item.DataType == t.Integer || item.DataType == t.Truth || item.DataType == t.Empty;
}

// The cell of a variable instruction's variable, found without raising;
// false where ExecuteInstruction must decide.
inline bool DirectVariableCell(TRazMachine& machine, TRazProgram& program, uint16_t kind, uint16_t index,
                        TVariableCell& cell) {
  TRazFrameCells& frame = machine.FrameCells();
  switch (kind) {
    case ratLocal: {
      if (!frame.Procedure || index >= frame.LocalCount) return false;
      TRazVariable* variable = frame.Procedure->LocalVariableAt(index);
      cell = {variable->DataValuePtr(), variable->DataType()};
      return true;
    }
    case ratParameter: {
      if (!frame.Procedure || index >= frame.ParameterCount) return false;
      TRazValueStack& stack = machine.ValueStack();
      const int32_t position = frame.ParameterBase + index;
      if (position < 0 || position >= stack.Height()) return false;
      TRazStackItem& item = stack.Cell(position - stack.Height());
      cell = {&item.DataValue, item.DataType};
      return true;
    }
    case ratGlobal: {
      const bool kept = frame.Module && index < TRazFrameCells::kKeptGlobals;
      if (kept && frame.GlobalValues[index]) {
        cell = {frame.GlobalValues[index], frame.GlobalTypes[index]};
        return true;
      }
      TRazModule* module = frame.Module;
      if (!module) module = program.UnitCount() > 0 ? program.ActiveModule() : nullptr;
      if (!module || index >= module->GlobalVariableCount()) return false;
      TRazVariable* variable = module->GetVariable(index);
      cell = {variable->DataValuePtr(), variable->DataType()};
      if (kept) {
        frame.GlobalValues[index] = cell.Value;
        frame.GlobalTypes[index] = cell.Type;
      }
      return true;
    }
    default:
      return false;
  }
}

// Writes a present integer into an integer variable through its type's
// storage format; false where the variable is of another kind.
inline bool AssignDirectInteger(TVariableCell& cell, const TDirectTypes& t, int64_t v) {
  if (cell.Type != t.Integer) return false;
  if (cell.Value->ColumnType == 0 && !cell.Value->Filled) {  // empty
    cell.Value->ColumnType = ctInt64;
    cell.Value->Filled = true;
  }
  uint8_t* bytes = DirectBytes(*cell.Value, ctInt64);
  if (!bytes) return false;
  bytes[0] = 1;
  std::memcpy(bytes + 1, &v, sizeof v);
  return true;
}

// The text of an append's right operand at p (with `room` bytes of code
// left): a present text literal, or a variable instruction without indexes
// on a present text variable. Its units, their count and the operand's
// length in code; false for anything else.
inline bool TextOperand(TRazMachine& machine, TRazProgram& program, const TDirectTypes& t, const uint8_t* p, int32_t room,
                 const char16_t*& chars, int32_t& count, int32_t& length) {
  if (room < 2) return false;
  const uint16_t op = CodeWord(p);
  if (op == rocLiteral) {
    // The code, the type code, then the text as the type stores it; its
    // fixed part (null byte and length) must lie inside the code.
    TVazDataValue empty;
    if (room < 4 || CodeWord(p + 2) != static_cast<uint16_t>(ctWideString) || room - 4 < t.Text->GetSize(empty))
      return false;
    TVazDataValue literal;
    t.Text->SetReference(literal, const_cast<uint8_t*>(p + 4));
    if (t.Text->IsNull(literal)) return false;
    const int32_t size = t.Text->GetSize(literal);
    if (room - 4 < size) return false;
    chars = t.Text->GetCharPtr(literal);
    count = t.Text->GetLength(literal);
    length = 4 + size;
    return true;
  }
  if (op < rocLocalValue || op > rocGlobalReference || room < 6 || CodeWord(p + 4) != 0) return false;
  TVariableCell cell{};
  if (!DirectVariableCell(machine, program, IsReferencePush(op) ? static_cast<uint16_t>(op - 1) : op,
                          CodeWord(p + 2), cell) ||
      cell.Type != t.Text || t.Text->IsNull(*cell.Value))
    return false;
  chars = t.Text->GetCharPtr(*cell.Value);
  count = t.Text->GetLength(*cell.Value);
  length = 6;
  return true;
}

// The statement that builds a text piece by piece, run in the variable's
// own place instead of copying the text it holds:
//   variable (value or reference), text operand, add, assign to that
//   variable, pop 1
// Both texts must be present (a null gives the general path its say). The
// address behind it in `next`; false (nothing done) otherwise.
struct TAppendStatement {
  TVariableCell Target;
  const char16_t* Chars = nullptr;
  int32_t Count = 0;
  bool LiteralText = false;  // the text appended is a literal of the code
  int32_t Next = 0;          // the address behind the statement
};

inline bool DecodeAppend(TRazMachine& machine, TRazProgram& program, const TDirectTypes& t, int32_t pc, int32_t size,
                  TAppendStatement& statement) {
  if (!t.Text) return false;
  const uint8_t* p = program.Code() + (pc - 1);
  const int32_t room = size - pc + 1;
  if (room < 6) return false;
  const uint16_t op = CodeWord(p);
  const uint16_t kind = IsReferencePush(op) ? static_cast<uint16_t>(op - 1) : op;
  if ((kind != ratLocal && kind != ratParameter && kind != ratGlobal) || CodeWord(p + 4) != 0) return false;
  const uint16_t index = CodeWord(p + 2);
  TVariableCell cell{};
  if (!DirectVariableCell(machine, program, kind, index, cell) || cell.Type != t.Text || t.Text->IsNull(*cell.Value))
    return false;
  const char16_t* chars = nullptr;
  int32_t count = 0;
  int32_t length = 0;
  if (!TextOperand(machine, program, t, p + 6, room - 6, chars, count, length)) return false;
  const int32_t at = 6 + length;
  if (room - at < 14 || CodeWord(p + at) != rocAdd || CodeWord(p + at + 2) != rocAssign ||
      CodeWord(p + at + 4) != kind || CodeWord(p + at + 6) != index || CodeWord(p + at + 8) != 0 ||
      CodeWord(p + at + 10) != rocPop || CodeWord(p + at + 12) != 1)
    return false;
  statement = TAppendStatement{cell, chars, count, CodeWord(p + 6) == rocLiteral, pc + at + 14};
  return true;
}

inline bool ExecuteAppend(TRazMachine& machine, TRazProgram& program, const TDirectTypes& t, int32_t pc, int32_t size,
                   int32_t& next) {
  TAppendStatement statement;
  if (!DecodeAppend(machine, program, t, pc, size, statement)) return false;
  t.Text->AppendChars(*statement.Target.Value, statement.Chars, statement.Count);
  next = statement.Next;
  return true;
}

}  // namespace

}  // namespace vaz
