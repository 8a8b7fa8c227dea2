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
#include "engine/languages/raz_program.h"
#include "engine/languages/raz_system_library.h"
#include "engine/languages/raz_table_statements.h"
#include "engine/languages/sql_expressions.h"
#include "engine/storage/relation.h"

namespace vaz {

namespace {

constexpr int32_t kInitialCallStack = 1000;
constexpr int32_t kStackGrowth = 10;

[[noreturn]] void RaisePlain(const std::string& text) { throw Exception(text); }

// Whether a variable push pushes a reference to its cell rather than its value.
constexpr bool IsReferencePush(uint16_t code) {
  return code == rocLocalReference || code == rocParameterReference || code == rocGlobalReference;
}

// Grows the room of a stack array by 10 when full; "Stack overflow" once
// more than kRazMaxStackDepth entries are in use. The array itself keeps
// what it once held, so that a reset machine allocates nothing again.
template <typename T>
void EnsureRoom(std::vector<T>& stack, int32_t& room, int32_t top) {
  if (top < room) return;
  if (top > kRazMaxStackDepth) RaisePlain(kRazStackOverflow);
  room += kStackGrowth;
  if (static_cast<int32_t>(stack.size()) < room) stack.resize(static_cast<size_t>(room));
}

// Moves the top cell down over the `count` cells below it, which are
// released.
void DropBelowTop(TRazValueStack& stack, int32_t count) {
  if (count == 0) return;
  TVazDataValue value = *stack.GetStackDataValue(-1);
  const TVazDataType* type = stack.GetStackDataType(-1);
  TVazDataType::InitValue(*stack.GetStackDataValue(-1));
  stack.SetStackDataType(-1, nullptr);
  stack.Pop(count + 1);
  *stack.Push(type) = value;
}

}  // namespace

// ---------------------------------------------------------------------------
// TRazMachine

TRazMachine::TRazMachine() { Reset(); }

TRazMachine::~TRazMachine() {
  while (FLoopStackTop > 0) LeaveLoop();
}

void TRazMachine::Reset() {
  FFrameCells = TRazFrameCells{};
  FFrameCellsKnown = false;
  FCallRoom = kInitialCallStack;
  if (static_cast<int32_t>(FCallStack.size()) < FCallRoom) FCallStack.resize(static_cast<size_t>(FCallRoom));
  FCallStackTop = 0;
  FTryRoom = 0;
  FTryStackTop = 0;
  FPendingRaises.clear();
  while (FLoopStackTop > 0) LeaveLoop();
  FLoopStack.clear();
  FValueStack.Reset();
  FCurrentAddress = 0;
}

void TRazMachine::CallUserProcedure(TRazProcedure* raz_procedure, TRazModule* module, int32_t call_op) {
  FFrameCellsKnown = false;
  EnsureRoom(FCallStack, FCallRoom, FCallStackTop);
  FCallStack[static_cast<size_t>(FCallStackTop++)] =
      TRazCallFrame{raz_procedure, module, nullptr, FValueStack.Height(), FCurrentAddress, call_op};
  FCurrentAddress = raz_procedure->Address();
}

void TRazMachine::CallJobBand(TRazBand* band, int32_t address) {
  FFrameCellsKnown = false;
  EnsureRoom(FCallStack, FCallRoom, FCallStackTop);
  FCallStack[static_cast<size_t>(FCallStackTop++)] =
      TRazCallFrame{nullptr, nullptr, band, FValueStack.Height(), FCurrentAddress};
  FCurrentAddress = address;
}

void TRazMachine::Return() {
  FFrameCellsKnown = false;
  if (FCallStackTop == 0) RaisePlain(kRazProgramDefect);
  FCurrentAddress = FCallStack[static_cast<size_t>(--FCallStackTop)].ReturnAddress;
}

void TRazMachine::EnterTryBlock(int32_t except_address, int32_t continue_address) {
  EnsureRoom(FTryStack, FTryRoom, FTryStackTop);
  FTryStack[static_cast<size_t>(FTryStackTop++)] = TRazTryBlock{
      FCallStackTop - 1, except_address, continue_address, FValueStack.Height(), FLoopStackTop};
}

void TRazMachine::LeaveTryBlock() {
  if (FTryStackTop == 0) RaisePlain(kRazProgramDefect);
  --FTryStackTop;
}

bool TRazMachine::UnwindToTryBlock(TRazTryBlock& block) {
  FFrameCellsKnown = false;
  if (FTryStackTop == 0) return false;
  block = FTryStack[static_cast<size_t>(--FTryStackTop)];
  // An error raised again behind a finally part of a block inside this one
  // is superseded.
  while (!FPendingRaises.empty() && FPendingRaises.back().TryHeight > FTryStackTop) FPendingRaises.pop_back();
  if (FCallStackTop > block.CallLevel + 1) FCallStackTop = block.CallLevel + 1;
  if (FValueStack.Height() > block.ValueHeight) FValueStack.Pop(FValueStack.Height() - block.ValueHeight);
  // The loops opened inside the block are left, their plans freed.
  while (FLoopStackTop > block.LoopHeight) LeaveLoop();
  return true;
}

void TRazMachine::EnterLoop(std::unique_ptr<TRazForEachLoop> loop) {
  if (FLoopStackTop >= static_cast<int32_t>(FLoopStack.size())) {
    if (FLoopStackTop > kRazMaxOpenLoops) RaisePlain(kRazTooManyOpenLoops);
    FLoopStack.resize(FLoopStack.size() + kStackGrowth);
  }
  FLoopStack[static_cast<size_t>(FLoopStackTop++)] = std::move(loop);
}

void TRazMachine::LeaveLoop() {
  if (FLoopStackTop == 0) RaisePlain(kRazProgramDefect);
  FLoopStack[static_cast<size_t>(--FLoopStackTop)].reset();
}

TRazForEachLoop* TRazMachine::GetActiveLoop() const {
  return FLoopStackTop > 0 ? FLoopStack[static_cast<size_t>(FLoopStackTop - 1)].get() : nullptr;
}

TVazAccessor* TRazMachine::GetLoopAccessor(uint16_t rltn_idx) const {
  for (int32_t i = FLoopStackTop - 1; i >= 0; --i)
    if (TVazAccessor* accessor = FLoopStack[static_cast<size_t>(i)]->GetAccessor(static_cast<TVazRltnIdx>(rltn_idx)))
      return accessor;
  return nullptr;
}

void TRazMachine::AddPendingRaise(int32_t address, std::exception_ptr error) {
  FPendingRaises.push_back(TPendingRaise{address, FCallStackTop, FTryStackTop, std::move(error)});
}

void TRazMachine::RaisePendingAt(int32_t address) {
  const TPendingRaise& top = FPendingRaises.back();
  if (top.Address != address || top.CallHeight != FCallStackTop) return;
  std::exception_ptr error = top.Error;
  FPendingRaises.pop_back();
  std::rethrow_exception(error);
}

void TRazMachine::LoadFrameCells() {
  const TRazCallFrame* frame = TopFrame();
  TRazModule* module = frame ? frame->Module : nullptr;
  // The globals found stay while the frames are of the same module.
  if (module != FFrameCells.Module) FFrameCells = TRazFrameCells{};
  FFrameCells.Module = module;
  TRazProcedure* procedure = frame ? frame->RazProcedure : nullptr;
  FFrameCells.Procedure = procedure;
  FFrameCells.LocalCount = procedure ? procedure->LocalVariableCount() : 0;
  FFrameCells.ParameterCount = procedure ? procedure->ParameterCount() : 0;
  FFrameCells.ParameterBase = procedure ? frame->BasePointer - FFrameCells.ParameterCount : 0;
  FFrameCellsKnown = true;
}

int32_t TRazMachine::ParameterDelta(int32_t parameter_idx) const {
  const TRazCallFrame* frame = TopFrame();
  if (!frame || !frame->RazProcedure) RaisePlain(kRazProgramDefect);
  const int32_t position = frame->BasePointer - frame->RazProcedure->ParameterCount() + parameter_idx;
  if (parameter_idx < 0 || parameter_idx >= frame->RazProcedure->ParameterCount() || position < 0)
    RaisePlain(kRazProgramDefect);
  return position - FValueStack.Height();
}

const TVazDataType* TRazMachine::GetParameterDataType(int32_t parameter_idx) {
  return FValueStack.GetStackDataType(ParameterDelta(parameter_idx));
}

TVazDataValue* TRazMachine::GetParameterDataValue(int32_t parameter_idx) {
  return FValueStack.GetStackDataValue(ParameterDelta(parameter_idx));
}

// ---------------------------------------------------------------------------
// TRazInterpreter


void TRazInterpreter::SetPrintingCallbacks(TRazPrintStringProc print_string, TRazMeasureStringProc measure_string,
                                           TRazNewPageProc new_page, TRazGetSheetSizeProc get_sheet_size,
                                           TRazSetFont set_font) {
  FPrintout->SetOnPrintString(std::move(print_string));
  FPrintout->SetOnMeasureString(std::move(measure_string));
  FPrintout->SetOnNewPage(std::move(new_page));
  FPrintout->SetOnGetSheetSize(std::move(get_sheet_size));
  FPrintout->SetOnSetFont(std::move(set_font));
}

namespace {

// Where a variable instruction's cell lives.
struct TVariableCell {
  TVazDataValue* Value;
  const TVazDataType* Type;
};

TRazModule* GlobalsModule(TRazMachine& machine, TRazProgram& program) {
  if (TRazModule* module = machine.ActiveModule()) return module;
  TRazModule* module = program.UnitCount() > 0 ? program.ActiveModule() : nullptr;
  if (!module) RaisePlain(kRazProgramDefect);
  return module;
}

TVariableCell VariableCell(TRazMachine& machine, TRazProgram& program, uint16_t kind, uint16_t index) {
  switch (kind) {
    case ratLocal: {
      TRazProcedure* procedure = machine.ActiveProcedure();
      if (!procedure) RaisePlain(kRazProgramDefect);
      TRazVariable* variable = procedure->GetLocalVariable(index);
      return {variable->DataValuePtr(), variable->DataType()};
    }
    case ratParameter:
      return {machine.GetParameterDataValue(index), machine.GetParameterDataType(index)};
    case ratGlobal: {
      TRazVariable* variable = GlobalsModule(machine, program)->GetVariable(index);
      return {variable->DataValuePtr(), variable->DataType()};
    }
    default:
      RaisePlain(kRazProgramDefect);
  }
}

// The accessor of a relation in the context's accessor set; engine error 135
// when there is none.
TVazAccessor& ColumnAccessor(TRazContext* context, uint16_t rltn_idx) {
  TVazAccessorSet* accessors = context ? context->AccessorSet() : nullptr;
  TVazAccessor* accessor = accessors ? accessors->GetAccessor(static_cast<TVazRltnIdx>(rltn_idx)) : nullptr;
  if (!accessor) throw EVazEngine(135, std::u16string(u"The expression has no record accessors"));
  return *accessor;
}

TRazArrayObject* ArrayOf(const TVariableCell& cell) {
  auto* array = dynamic_cast<TRazArrayObject*>(GetRazObject(cell.Type, *cell.Value));
  if (!array) throw EVazEngine(133);
  return array;
}

// Instructions 2 to 7: the variable's value (a copy) or a reference to it.
void PushVariable(TRazMachine& machine, TRazProgram& program, uint16_t kind, bool reference, uint16_t index,
                  uint16_t index_count) {
  TRazValueStack& stack = machine.ValueStack();
  const TVariableCell cell = VariableCell(machine, program, kind, index);
  if (index_count > 0) {
    TRazArrayObject* array = ArrayOf(cell);
    const TVazDataType* element_type = array->MyArrayClass()->ElementType();
    if (reference) {
      void* element = array->GetElementPtr(stack, 0, index_count);
      stack.Pop(index_count);
      stack.PushValueReference(element_type, element);
    } else {
      TVazDataValue element;
      array->GetElement(stack, 0, index_count, element);
      stack.Pop(index_count);
      *stack.Push(element_type) = element;
    }
    return;
  }
  if (reference && cell.Type->ColumnType() != ctRazObject) {
    stack.PushValueReference(cell.Value, cell.Type);
    return;
  }
  TVazDataValue* target = stack.Push(cell.Type);
  cell.Type->Assign(*target, *cell.Value, cell.Type);
}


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

const TDirectTypes& DirectTypes() {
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

// The integer of a cell of the integer type; false for another cell or a
// null.
inline bool DirectInteger(TRazStackItem& item, const TDirectTypes& t, int64_t& v) {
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
  struct TAnswer {
    TVazDataBinaryOperator Op = dboPlus;
    const TVazDataType* T1 = nullptr;
    const TVazDataType* T2 = nullptr;
    const TVazDataType* Result = nullptr;
  };
  constexpr size_t kKept = 8;
  thread_local std::array<TAnswer, kKept> answers{};
  thread_local size_t next_slot = 0;
  for (const TAnswer& answer : answers)
    if (answer.T1 == t1 && answer.T2 == t2 && answer.Op == op && t1) return answer.Result == expected;
  TAnswer& slot = answers[next_slot];
  next_slot = (next_slot + 1) % kKept;
  slot = TAnswer{op, t1, t2, TVazDataType::GetResultDataType(op, t1, t2)};
  return slot.Result == expected;
}

// The value as GetInteger reads it (null or not) of an integer or truth
// cell; false for any other cell.
inline bool DirectTruth(TRazStackItem& item, const TDirectTypes& t, bool& truth) {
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

// A cell that owns nothing, so that it may be dropped without its type.
inline bool OwnsNothing(const TRazStackItem& item, const TDirectTypes& t) {
  return item.DataType == t.Integer || item.DataType == t.Truth || item.DataType == t.Empty;
}

inline void SetDirectInteger(TRazStackItem& item, const TDirectTypes& t, int64_t v) {
  item.DataValue = TVazDataValue{};
  item.DataValue.ColumnType = ctInt64;
  item.DataValue.Filled = true;
  item.DataValue.Data[0] = 1;
  std::memcpy(item.DataValue.Data + 1, &v, sizeof v);
  item.DataType = t.Integer;
}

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
  stack.Push(t.Integer);
  TVazDataValue& pushed = stack.Cell(-1).DataValue;
  pushed.Filled = true;
  if (reference) {
    pushed.ColumnType = static_cast<int16_t>(static_cast<uint16_t>(ctInt64) | kVazReferenceBit);
    pushed.DataPtr = bytes;
  } else {
    pushed.ColumnType = ctInt64;
    pushed.Data[0] = bytes[0];
    if (bytes[0] != 0) std::memcpy(pushed.Data + 1, bytes + 1, sizeof(int64_t));
  }
}

// The cell of a variable instruction's variable, found without raising;
// false where ExecuteInstruction must decide.
bool DirectVariableCell(TRazMachine& machine, TRazProgram& program, uint16_t kind, uint16_t index,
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
bool AssignDirectInteger(TVariableCell& cell, const TDirectTypes& t, int64_t v) {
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

// An integer operand of a fused statement as decoded: a literal, a
// parameter (found in the frame at each run), or the cell of a local or
// global variable of the integer type.
struct TDecodedOperand {
  uint16_t Kind = 0;  // 0 for a literal, else ratLocal, ratParameter or ratGlobal
  uint16_t Index = 0;
  int64_t Literal = 0;
  TVazDataValue* Value = nullptr;  // a local's or a global's cell
};

// Decodes the operand at p (with `room` bytes of code left): a present
// integer literal, or a variable instruction without indexes whose
// variable, if a local or a global, is of the integer type. Its length;
// 0 for anything else.
int32_t DecodeOperand(TRazMachine& machine, TRazProgram& program, const TDirectTypes& t, const uint8_t* p,
                      int32_t room, TDecodedOperand& operand) {
  if (room < 2) return 0;
  const uint16_t op = CodeWord(p);
  if (op == rocLiteral) {
    if (room < 13 || CodeWord(p + 2) != static_cast<uint16_t>(ctInt64) || p[4] != 1) return 0;
    operand.Kind = 0;
    std::memcpy(&operand.Literal, p + 5, sizeof operand.Literal);
    return 13;
  }
  if (op < rocLocalValue || op > rocGlobalReference || room < 6 || CodeWord(p + 4) != 0) return 0;
  operand.Kind = IsReferencePush(op) ? static_cast<uint16_t>(op - 1) : op;
  operand.Index = CodeWord(p + 2);
  if (operand.Kind == ratParameter) return 6;
  TVariableCell cell{};
  if (!DirectVariableCell(machine, program, operand.Kind, operand.Index, cell) || cell.Type != t.Integer) return 0;
  operand.Value = cell.Value;
  return 6;
}

// The cell of a decoded variable operand.
inline bool OperandCell(TRazMachine& machine, const TDecodedOperand& operand, TVariableCell& cell) {
  if (operand.Kind != ratParameter) {
    cell = {operand.Value, DirectTypes().Integer};
    return true;
  }
  const TRazFrameCells& frame = machine.FrameCells();
  if (!frame.Procedure || operand.Index >= frame.ParameterCount) return false;
  TRazValueStack& stack = machine.ValueStack();
  const int32_t position = frame.ParameterBase + operand.Index;
  if (position < 0 || position >= stack.Height()) return false;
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

}  // namespace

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

// Decodes the fused statement at pc into step (Fused false when there is
// none).
void DecodeFused(TRazMachine& machine, TRazProgram& program, const TDirectTypes& t, int32_t pc, int32_t size,
                 TRazDecodedStep& step) {
  step.Fused = false;
  const uint8_t* p = program.Code() + (pc - 1);
  const int32_t room = size - pc + 1;
  const int32_t length1 = DecodeOperand(machine, program, t, p, room, step.A);
  const int32_t length2 = length1 > 0 ? DecodeOperand(machine, program, t, p + length1, room - length1, step.B) : 0;
  if (length2 == 0) return;
  int32_t at = length1 + length2;
  if (room - at < 2) return;
  step.Op = CodeWord(p + at);
  at += 2;
  if (step.Op == rocAdd || step.Op == rocSubtract || step.Op == rocMultiply) {
    // With assign (8 bytes) and pop 1 (4 bytes) behind it the result goes
    // into the variable; else it is pushed (an argument, as a rule).
    step.Target = TDecodedOperand{};
    const uint16_t kind = room - at >= 12 ? CodeWord(p + at + 2) : 0;
    if (room - at >= 12 && CodeWord(p + at) == rocAssign && CodeWord(p + at + 6) == 0 &&
        CodeWord(p + at + 8) == rocPop && CodeWord(p + at + 10) == 1 &&
        (kind == ratLocal || kind == ratParameter || kind == ratGlobal)) {
      step.Target.Kind = kind;
      step.Target.Index = CodeWord(p + at + 4);
      if (kind != ratParameter) {
        TVariableCell cell{};
        if (!DirectVariableCell(machine, program, kind, step.Target.Index, cell) || cell.Type != t.Integer) return;
        step.Target.Value = cell.Value;
      }
      at += 12;
    }
    step.Next = pc + at;
    step.Fused = true;
    return;
  }
  if (step.Op >= rocEqual && step.Op <= rocNotEqual) {
    if (room - at < 6) return;
    step.Jump = CodeWord(p + at);
    if (step.Jump != rocJumpIfTrue && step.Jump != rocJumpIfFalse) return;
    step.Next = pc + at + 6;
    step.JumpTarget = step.Next + CodeLong(p + at + 2);
    step.Fused = true;
  }
}

// Runs a decoded step; the address behind it in `next`. False (nothing
// done) when an operand is not a present integer or the result overflows.
bool RunFused(TRazMachine& machine, const TDirectTypes& t, const TRazDecodedStep& step, int32_t& next) {
  int64_t a, b;
  if (!OperandValue(machine, t, step.A, a) || !OperandValue(machine, t, step.B, b)) return false;
  const uint16_t op = step.Op;
  if (op == rocAdd || op == rocSubtract || op == rocMultiply) {
    int64_t r;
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
  next = holds == (step.Jump == rocJumpIfTrue) ? step.JumpTarget : step.Next;
  return true;
}

// The text of an append's right operand at p (with `room` bytes of code
// left): a present text literal, or a variable instruction without indexes
// on a present text variable. Its units, their count and the operand's
// length in code; false for anything else.
bool TextOperand(TRazMachine& machine, TRazProgram& program, const TDirectTypes& t, const uint8_t* p, int32_t room,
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

bool DecodeAppend(TRazMachine& machine, TRazProgram& program, const TDirectTypes& t, int32_t pc, int32_t size,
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

bool ExecuteAppend(TRazMachine& machine, TRazProgram& program, const TDirectTypes& t, int32_t pc, int32_t size,
                   int32_t& next) {
  TAppendStatement statement;
  if (!DecodeAppend(machine, program, t, pc, size, statement)) return false;
  t.Text->AppendChars(*statement.Target.Value, statement.Chars, statement.Count);
  next = statement.Next;
  return true;
}

}  // namespace

TRazModule* TRazInterpreter::CallModule(TRazProgram& program, uint16_t module_position) {
  if (&program != FCallProgram || program.UnitCount() != static_cast<int32_t>(FCallModules.size())) {
    FCallProgram = &program;
    FCallModules.clear();
    for (int32_t i = 0; i < program.UnitCount(); ++i)
      FCallModules.push_back(dynamic_cast<TRazModule*>(program.GetUnit(i)));
  }
  if (module_position < 1 || module_position > FCallModules.size()) return nullptr;
  return FCallModules[module_position - 1u];
}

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
  for (int32_t i = 1; i <= index_count; ++i)
    if (!OwnsNothing(stack.Cell(-i), t)) return false;
  // From here on the instruction is this one's: an index outside the array
  // raises its error as the general path does.
  machine.SetCurrentAddress(machine.CurrentAddress() + 6);
  auto* element = static_cast<uint8_t*>(array->GetElementPtr(stack, 0, index_count));
  for (int32_t i = 0; i < index_count; ++i) stack.Drop();
  PushDirectInteger(stack, t, element, reference);
  return true;
}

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
  type->SetInteger(*machine.ValueStack().Push(type), v);
  return true;
}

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

bool TRazInterpreter::DecodeLength(TRazProgram& program, int32_t pc, int32_t size, TVazDataValue*& text) {
  const TDirectTypes& t = DirectTypes();
  const uint8_t* p = program.Code() + (pc - 1);
  const int32_t room = size - pc + 1;
  if (!t.Text || room < 14) return false;
  const uint16_t op = CodeWord(p + 2);
  if (op < rocLocalValue || op > rocGlobalReference || CodeWord(p + 6) != 0 || CodeWord(p + 8) != rocCallBuiltIn)
    return false;
  const uint16_t class_id = CodeWord(p + 10);
  if (class_id >= kRazFirstSessionClassId) return false;
  TRazLibrary* library = FContext && FContext->RazLibrary() ? FContext->RazLibrary() : GetRazLibrary();
  TRazClass* raz_class = library ? library->GetClass(class_id) : nullptr;
  auto* routine = raz_class ? dynamic_cast<TRazSystemProcedure*>(raz_class->GetMember(CodeWord(p + 12))) : nullptr;
  if (!routine || routine->Id() != kRazLengthRoutineId || routine->ParameterCount() != 1 ||
      routine->ResultType() != t.Integer)
    return false;
  TVariableCell cell{};
  if (!DirectVariableCell(*FMachine, program, IsReferencePush(op) ? static_cast<uint16_t>(op - 1) : op,
                          CodeWord(p + 4), cell) ||
      cell.Type != t.Text || t.Text->IsNull(*cell.Value))
    return false;
  text = cell.Value;
  return true;
}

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

namespace {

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

}  // namespace

// A step of a pure condition: an instruction, and the integer literals
// with their arithmetic or comparison that follow it and run on the value
// it leaves (Chain: that many Immediate instructions, one after another in
// the code's instructions). A jump's Target is the index of the step it
// lands on, the step count for the end.
// A 32-bit integer column's place in the record, found where its
// definition was last seen (ColumnType nil until then), and where its
// number and null mark lie in the column.
struct TRazColumnPlace {
  const TVazDataType* ColumnType = nullptr;
  int32_t Position = 0;
  TVazIntegerType::TStoredNumber Stored{};
};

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

// A condition translated as a whole, with the token stream it was
// translated from; Pure false when it holds anything beyond the plain
// cases.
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

namespace {

// The code evaluated last where it is the one found by stamp for these
// tokens; nil otherwise.
inline TRazPureCode* SameCode(TRazPureCode* last, std::string_view token_stream, uint64_t stamp) {
  return last && stamp != 0 && last->Stamp == stamp && last->Tokens.size() == token_stream.size() ? last : nullptr;
}

constexpr int32_t kNativeRoom = 64;

inline bool IsIntegerType(const TVazDataType* type, const TDirectTypes& t) {
  if (type == t.Integer) return true;
  if (!type || type == t.Truth) return false;
  const int16_t column_type = type->ColumnType();
  return column_type == ctInt16 || column_type == ctLongInt || column_type == ctInt64;
}

// A reference to an integer variable's cell as a new cell, what the
// integer type's SetReference makes: a cell that points at the variable's
// bytes (behind its own pointer when it is a reference).
inline void PushIntegerReference(TRazValueStack& stack, const TDirectTypes& t, TVazDataValue& variable) {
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
  cell.Data[0] = 1;
  std::memcpy(cell.Data + 1, &v, sizeof v);
}

// The value as a new cell on the value stack, as the general path holds
// it.
void PushNative(TRazValueStack& stack, const TDirectTypes& t, const TNativeValue& value) {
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
    value.Type->SetInteger(*stack.Push(value.Type), value.V);
  }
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

// The present integer of a value of the RuzurAZ integer type, read
// through its reference if it is one; false for anything else.
inline bool PlainInteger(const TNativeValue& value, const TDirectTypes& t, int64_t& v) {
  if (value.Type != t.Integer) return false;
  const uint8_t* bytes = value.Element;
  if (value.Ref) bytes = DirectBytes(*value.Ref, ctInt64);
  if (!bytes) {
    v = value.V;
    return !value.Ref;
  }
  if (bytes[0] == 0) return false;
  std::memcpy(&v, bytes + 1, sizeof v);
  return true;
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

// A present 32-bit integer column of the accessor's current record.
inline bool ReadNativeColumn(TVazAccessor& accessor, int16_t column_no, TNativeValue& out) {
  const TVazDataType* type = accessor.GetDataType(column_no);
  int32_t v = 0;
  if (!type || type->ColumnType() != ctLongInt || !accessor.ReadInt32(column_no, v)) return false;
  out = TNativeValue{v, type, nullptr, nullptr};
  return true;
}

// The definition of a column of the accessor's relation; nil for none.
inline const TVazColumnDef* PureColumnDef(const TVazAccessor& accessor, int16_t column_no) {
  const TVazRelation* relation = accessor.Relation();
  if (!relation || column_no < 1 || column_no > relation->ColumnCount()) return nullptr;
  return relation->GetColumnDef(column_no);
}

// The place of a 32-bit integer column; false for a column of another kind.
bool FindColumnPlace(const TVazColumnDef& column, TRazColumnPlace& place) {
  const auto* type = dynamic_cast<const TVazIntegerType*>(column.DataType);
  if (!type || type->ColumnType() != ctLongInt) return false;
  const TVazIntegerType::TStoredNumber stored = type->StoredNumber();
  if (stored.Width != 4) return false;
  place = TRazColumnPlace{column.DataType, column.Position, stored};
  return true;
}

// Whether the column's definition is the one its place was found for.
inline bool SamePlace(const TVazColumnDef& column, const TRazColumnPlace& place) {
  return column.DataType == place.ColumnType && column.Position == place.Position;
}

// The present value of a placed column in the accessor's current record;
// false for a null or a failed read.
inline bool ReadPlacedColumn(TVazAccessor& accessor, const TRazColumnPlace& place, int32_t& v) {
  uint8_t* rec = nullptr;
  if (accessor.LoadCurrentRecord(rec) < 0) return false;
  const uint8_t* field = rec + place.Position;
  v = TvwMemory::ReadInt32(field, place.Stored.NumberPos);
  return !((place.Stored.NullPos >= 0 && field[place.Stored.NullPos] == 0) || (place.Stored.ZeroIsNull && v == 0));
}

// A present 32-bit integer column of the accessor's current record, read
// where the step found the column's definition last; false where the
// general path decides (another type, a null, a failed read). A column
// found at another place has the code's plain form judged anew.
bool ReadPureColumn(TVazAccessor& accessor, TRazPureStep& step, TNativeValue& out, int8_t& plain_state) {
  const TVazColumnDef* column = PureColumnDef(accessor, static_cast<int16_t>(step.Op->Index2));
  if (!column) return false;
  if (!SamePlace(*column, step.Place)) {
    if (!FindColumnPlace(*column, step.Place)) return false;
    plain_state = 0;
  }
  int32_t v = 0;
  if (!ReadPlacedColumn(accessor, step.Place, v)) return false;
  out = TNativeValue{v, step.Place.ColumnType, nullptr, nullptr};
  return true;
}

// The steps of a pure condition's instructions: the integer literals with
// their arithmetic or comparison behind an instruction that leaves a value
// run in its step, unless a jump lands on them.
void MakePureSteps(TRazPureCode& code) {
  const size_t count = code.Ops.size();
  const auto size = static_cast<int32_t>(code.Tokens.size());
  auto is_jump = [](const TRazOp& op) { return op.Kind == TRazOpKind::Jump || op.Kind == TRazOpKind::JumpIf; };
  std::vector<bool> landed(count, false);
  for (const TRazOp& op : code.Ops)
    if (is_jump(op) && op.TargetPc < size) landed[static_cast<size_t>(code.OpAt[static_cast<size_t>(op.TargetPc)])] = true;
  std::vector<int32_t> step_of(count, -1);
  code.Steps.clear();
  for (size_t i = 0; i < count;) {
    TRazPureStep step;
    step.Op = &code.Ops[i];
    step.Kind = step.Op->Kind;
    step_of[i] = static_cast<int32_t>(code.Steps.size());
    size_t next = i + 1;
    if (step.Op->Kind == TRazOpKind::Immediate) {
      step.Chain = step.Op;
      step.ChainLength = 1;
    } else if (!is_jump(*step.Op)) {
      step.Chain = &code.Ops[next < count ? next : i];
    }
    if (step.Chain)
      for (; next < count && code.Ops[next].Kind == TRazOpKind::Immediate && !landed[next]; ++next) ++step.ChainLength;
    code.Steps.push_back(step);
    i = next;
  }
  for (size_t k = 0; k < code.Steps.size(); ++k) {
    TRazPureStep& step = code.Steps[k];
    if (step.Kind != TRazOpKind::PushColumn) continue;
    for (size_t before = 0; before < k && step.SameAs < 0; ++before) {
      const TRazPureStep& other = code.Steps[before];
      if (other.Kind == TRazOpKind::PushColumn && other.SameAs < 0 && other.Op->Index == step.Op->Index &&
          other.Op->Index2 == step.Op->Index2)
        step.SameAs = static_cast<int32_t>(before);
    }
  }
  for (TRazPureStep& step : code.Steps)
    if (is_jump(*step.Op))
      step.Target = step.Op->TargetPc >= size
                        ? static_cast<int32_t>(code.Steps.size())
                        : step_of[static_cast<size_t>(code.OpAt[static_cast<size_t>(step.Op->TargetPc)])];
}

// An integer literal with its arithmetic or comparison (op) on the value;
// false where the general path must run it.
inline bool PureImmediate(TRazOp& op, const TDirectTypes& t, TNativeValue& value) {
  // Another integer type (a column's) is judged once, while it stays.
  if (value.Type != t.Integer && value.Type != op.SeenLeft && !value.Ref && !value.Element) {
    op.SeenLeft = value.Type;
    op.SeenRight = t.Integer;
    op.SeenInteger = IsIntegerType(value.Type, t) &&
                     (op.Code >= rocEqual ||
                      TVazDataType::GetResultDataType(ArithmeticOperator(op.Code), value.Type, t.Integer) == t.Integer);
  }
  if ((value.Type == t.Integer || (value.Type == op.SeenLeft && op.SeenInteger)) && !value.Ref && !value.Element) {
    if (op.Code >= rocEqual) {
      value = TNativeValue{IntegerComparison(op.Code, value.V, op.Literal) ? 1 : 0, t.Truth, nullptr, nullptr};
      return true;
    }
    int64_t r = 0;
    if (!IntegerResult(op.Code, value.V, op.Literal, r)) return false;
    value.V = r;
    value.Type = t.Integer;
    return true;
  }
  const TNativeValue literal{op.Literal, t.Integer, nullptr, nullptr};
  return op.Code >= rocEqual ? NativeComparison(op.Code, t, value, literal) : NativeArithmetic(op, t, value, literal);
}

// Runs a pure condition's steps on the accessors' current records: its
// truth in `result`; false where the general path must run it (and then
// nothing was changed).
bool RunPureCode(TRazPureCode& code, TVazAccessorSet& accessors, const TDirectTypes& t, bool& result) {
  static const bool truth_logic = TVazDataType::GetResultDataType(dboAnd, t.Truth, t.Truth) == t.Truth &&
                                  TVazDataType::GetResultDataType(dboOr, t.Truth, t.Truth) == t.Truth;
  TNativeValue native[kNativeRoom];
  int32_t n = 0;
  size_t i = 0;
  TVazAccessor* accessor = nullptr;
  uint16_t accessor_rltn = 0;
  // A column is read once per evaluation (the code changes nothing): the
  // steps that read it again take the value of the first.
  const uint64_t run = ++code.Runs;
  const size_t steps = code.Steps.size();
  while (i < steps) {
    TRazPureStep& step = code.Steps[i];
    TRazOp& op = *step.Op;
    bool jumped = false;
    switch (step.Kind) {
      case TRazOpKind::PushInteger:
      case TRazOpKind::PushTruth:
        if (n >= kNativeRoom) return false;
        native[n++] = TNativeValue{op.Literal, op.Kind == TRazOpKind::PushInteger ? t.Integer : t.Truth, nullptr, nullptr};
        break;
      case TRazOpKind::PushColumn: {
        if (n >= kNativeRoom) return false;
        if (step.SameAs >= 0 && code.Steps[static_cast<size_t>(step.SameAs)].ReadIn == run) {
          native[n++] = code.Steps[static_cast<size_t>(step.SameAs)].Value;
          break;
        }
        // The accessor of the relation read last is looked up once.
        if (!accessor || op.Index != accessor_rltn) {
          accessor = accessors.GetAccessor(static_cast<TVazRltnIdx>(op.Index));
          accessor_rltn = op.Index;
        }
        if (!accessor || !ReadPureColumn(*accessor, step, native[n], code.PlainState)) return false;
        step.Value = native[n++];
        step.ReadIn = run;
        break;
      }
      case TRazOpKind::Immediate:
        // Run as the step's chain.
        break;
      case TRazOpKind::Arithmetic:
        if (n < 2 || !NativeArithmetic(op, t, native[n - 2], native[n - 1])) return false;
        --n;
        break;
      case TRazOpKind::Comparison:
        if (n < 2 || !NativeComparison(op.Code, t, native[n - 2], native[n - 1])) return false;
        --n;
        break;
      case TRazOpKind::JumpIf: {
        bool truth = false;
        if (n < 1 || !NativeTruth(native[n - 1], t, truth)) return false;
        jumped = ConditionalJump(op.Code, truth, n);
        break;
      }
      case TRazOpKind::Jump:
        jumped = true;
        break;
      case TRazOpKind::Logical:
        if (n < 2) return false;
        if (native[n - 2].Type == t.Truth && native[n - 1].Type == t.Truth && truth_logic) {
          // (A pure condition's values are never references.)
          native[n - 2].V = op.Code == rocAnd ? (native[n - 2].V & native[n - 1].V) : (native[n - 2].V | native[n - 1].V);
        } else if (!NativeLogical(op.Code, t, native[n - 2], native[n - 1])) {
          return false;
        }
        --n;
        break;
      default:
        return false;
    }
    if (step.ChainLength > 0 && n < 1) return false;
    for (int32_t k = 0; k < step.ChainLength; ++k)
      if (!PureImmediate(step.Chain[k], t, native[n - 1])) return false;
    i = jumped ? static_cast<size_t>(step.Target) : i + 1;
  }
  // The general path's answer for anything but one value left.
  if (n != 1) return false;
  result = native[0].V != 0;
  return true;
}

// The most columns a pure condition's plain form reads.
constexpr size_t kPlainColumns = 16;

// The plain form of a pure condition's steps (TRazPureCode's PlainOps),
// with the types of the columns as the accessors' relations define them
// now; false where it cannot hold them. The type of every value is judged
// here as the steps judge it on every run: each operation the steps would
// hand to the general path for its types leaves the plain form unmade, and
// at the place where paths meet the values must be of the same types.
bool MakePlainForm(TRazPureCode& code, TVazAccessorSet& accessors, const TDirectTypes& t) {
  code.PlainOps.clear();
  code.PlainColumns.clear();
  if (TVazDataType::GetResultDataType(dboAnd, t.Truth, t.Truth) != t.Truth ||
      TVazDataType::GetResultDataType(dboOr, t.Truth, t.Truth) != t.Truth)
    return false;
  using TTypes = std::vector<const TVazDataType*>;
  const size_t steps = code.Steps.size();
  // The values' types where a jump lands (known: a jump lands there).
  std::vector<TTypes> landing(steps + 1);
  std::vector<bool> landed(steps + 1, false);
  std::vector<int32_t> first_op(steps + 1, 0);
  TTypes types;
  bool reached = true;
  auto land = [&](int32_t target) {
    const auto k = static_cast<size_t>(target);
    if (landed[k]) return landing[k] == types;
    landed[k] = true;
    landing[k] = types;
    return true;
  };
  auto emit = [&](TRazPlainOp::TKind kind, int64_t literal) {
    TRazPlainOp op;
    op.Kind = kind;
    op.Literal = literal;
    code.PlainOps.push_back(op);
  };
  // The kind of a group (its first kind and first code) for a code.
  auto kind_of = [](TRazPlainOp::TKind first, uint16_t first_code, uint16_t code_word) {
    return static_cast<TRazPlainOp::TKind>(first + (code_word - first_code));
  };
  auto arithmetic = [](uint16_t code_word) { return code_word >= rocAdd && code_word <= rocMultiply; };
  auto comparison = [](uint16_t code_word) { return code_word >= rocEqual && code_word <= rocNotEqual; };
  auto integer_pair = [&](uint16_t code_word, const TVazDataType* left, const TVazDataType* right) {
    if (left == t.Integer && right == t.Integer) return true;
    if (!IsIntegerType(left, t) || !IsIntegerType(right, t)) return false;
    return code_word >= rocEqual ||
           TVazDataType::GetResultDataType(ArithmeticOperator(code_word), left, right) == t.Integer;
  };
  for (size_t k = 0; k <= steps; ++k) {
    if (landed[k]) {
      if (reached && landing[k] != types) return false;
      types = landing[k];
      reached = true;
    }
    if (!reached) return false;
    first_op[k] = static_cast<int32_t>(code.PlainOps.size());
    if (k == steps) break;
    const TRazPureStep& step = code.Steps[k];
    const TRazOp& op = *step.Op;
    switch (step.Kind) {
      case TRazOpKind::PushInteger:
      case TRazOpKind::PushTruth:
        types.push_back(op.Kind == TRazOpKind::PushInteger ? t.Integer : t.Truth);
        emit(TRazPlainOp::Constant, op.Literal);
        break;
      case TRazOpKind::PushColumn: {
        size_t slot = 0;
        while (slot < code.PlainColumns.size() &&
               (code.PlainColumns[slot].Rltn != op.Index || code.PlainColumns[slot].ColumnNo != op.Index2))
          ++slot;
        if (slot == code.PlainColumns.size()) {
          if (slot == kPlainColumns) return false;
          TRazPlainColumn column;
          column.Rltn = op.Index;
          column.ColumnNo = static_cast<int16_t>(op.Index2);
          TVazAccessor* accessor = accessors.GetAccessor(static_cast<TVazRltnIdx>(op.Index));
          const TVazColumnDef* def = accessor ? PureColumnDef(*accessor, column.ColumnNo) : nullptr;
          if (!def || !FindColumnPlace(*def, column.Place)) return false;
          code.PlainColumns.push_back(column);
        }
        types.push_back(code.PlainColumns[slot].Place.ColumnType);
        emit(TRazPlainOp::Column, 0);
        code.PlainOps.back().Slot = static_cast<uint8_t>(slot);
        break;
      }
      case TRazOpKind::Immediate:
        break;
      case TRazOpKind::Arithmetic:
      case TRazOpKind::Comparison: {
        const bool is_arithmetic = step.Kind == TRazOpKind::Arithmetic;
        if (!(is_arithmetic ? arithmetic(op.Code) : comparison(op.Code))) return false;
        if (types.size() < 2 || !integer_pair(op.Code, types[types.size() - 2], types.back())) return false;
        types.pop_back();
        types.back() = is_arithmetic ? t.Integer : t.Truth;
        emit(is_arithmetic ? kind_of(TRazPlainOp::Add, rocAdd, op.Code) : kind_of(TRazPlainOp::Equal, rocEqual, op.Code),
             0);
        break;
      }
      case TRazOpKind::Logical:
        if (op.Code != rocAnd && op.Code != rocOr) return false;
        if (types.size() < 2 || types.back() != t.Truth || types[types.size() - 2] != t.Truth) return false;
        types.pop_back();
        emit(op.Code == rocAnd ? TRazPlainOp::And : TRazPlainOp::Or, 0);
        break;
      case TRazOpKind::JumpIf: {
        if (op.Code < rocJumpIfTrue || op.Code > rocJumpIfFalseKeep) return false;
        if (types.empty() || (types.back() != t.Truth && types.back() != t.Integer)) return false;
        if (op.Code == rocJumpIfTrue || op.Code == rocJumpIfFalse) types.pop_back();
        if (!land(step.Target)) return false;
        emit(kind_of(TRazPlainOp::JumpIfTrue, rocJumpIfTrue, op.Code), 0);
        code.PlainOps.back().Target = step.Target;
        break;
      }
      case TRazOpKind::Jump:
        if (!land(step.Target)) return false;
        emit(TRazPlainOp::Jump, 0);
        code.PlainOps.back().Target = step.Target;
        reached = false;
        break;
      default:
        return false;
    }
    for (int32_t c = 0; c < step.ChainLength; ++c) {
      const TRazOp& immediate = step.Chain[c];
      if (!arithmetic(immediate.Code) && !comparison(immediate.Code)) return false;
      if (types.empty() || !integer_pair(immediate.Code, types.back(), t.Integer)) return false;
      types.back() = comparison(immediate.Code) ? t.Truth : t.Integer;
      emit(comparison(immediate.Code) ? kind_of(TRazPlainOp::EqualLiteral, rocEqual, immediate.Code)
                                      : kind_of(TRazPlainOp::AddLiteral, rocAdd, immediate.Code),
           immediate.Literal);
    }
    if (types.size() > static_cast<size_t>(kNativeRoom)) return false;
  }
  if (types.size() != 1) return false;
  emit(TRazPlainOp::End, 0);
  // Jumps go to the operations their steps begin with (the end's behind
  // the last step).
  for (TRazPlainOp& op : code.PlainOps)
    if (op.Kind >= TRazPlainOp::JumpIfTrue && op.Kind <= TRazPlainOp::Jump)
      op.Target = first_op[static_cast<size_t>(op.Target)];
  return true;
}

// Runs a pure condition's plain form on the accessors' current records: its
// truth in `result`; false where the steps must run it (a null, an
// overflow, a failed read; a column's changed definition also has the
// plain form made anew).
bool RunPlainForm(TRazPureCode& code, TVazAccessorSet& accessors, bool& result) {
  // Each operation goes on to the next through a jump of its own, which the
  // processor foresees far better than one jump shared by all.
  static const void* const kRun[] = {
      &&Constant, &&Column,
      &&AddLiteral, &&SubtractLiteral, &&MultiplyLiteral,
      &&EqualLiteral, &&LessLiteral, &&LessOrEqualLiteral, &&GreaterLiteral, &&GreaterOrEqualLiteral,
      &&NotEqualLiteral,
      &&Add, &&Subtract, &&Multiply,
      &&Equal, &&Less, &&LessOrEqual, &&Greater, &&GreaterOrEqual, &&NotEqual,
      &&And, &&Or,
      &&JumpIfTrue, &&JumpIfFalse, &&JumpIfTrueKeep, &&JumpIfFalseKeep, &&Jump,
      &&End};
  static_assert(sizeof kRun / sizeof kRun[0] == TRazPlainOp::End + 1);
  int64_t values[kNativeRoom];
  int64_t columns[kPlainColumns];
  uint32_t read = 0;
  int32_t n = 0;
  const TRazPlainOp* ops = code.PlainOps.data();
  const TRazPlainOp* op = ops;
#define RAZ_NEXT() goto* kRun[(++op)->Kind]
#define RAZ_TO(index) goto* kRun[(op = ops + (index))->Kind]
  goto* kRun[op->Kind];
Constant:
  values[n++] = op->Literal;
  RAZ_NEXT();
Column: {
  const uint32_t bit = 1u << op->Slot;
  if (!(read & bit)) {
    const TRazPlainColumn& column = code.PlainColumns[op->Slot];
    TVazAccessor* accessor = accessors.GetAccessor(static_cast<TVazRltnIdx>(column.Rltn));
    const TVazColumnDef* def = accessor ? PureColumnDef(*accessor, column.ColumnNo) : nullptr;
    if (!def || !SamePlace(*def, column.Place)) {
      code.PlainState = 0;
      return false;
    }
    int32_t v = 0;
    if (!ReadPlacedColumn(*accessor, column.Place, v)) return false;
    columns[op->Slot] = v;
    read |= bit;
  }
  values[n++] = columns[op->Slot];
  RAZ_NEXT();
}
AddLiteral:
  if (__builtin_add_overflow(values[n - 1], op->Literal, &values[n - 1])) return false;
  RAZ_NEXT();
SubtractLiteral:
  if (__builtin_sub_overflow(values[n - 1], op->Literal, &values[n - 1])) return false;
  RAZ_NEXT();
MultiplyLiteral:
  if (__builtin_mul_overflow(values[n - 1], op->Literal, &values[n - 1])) return false;
  RAZ_NEXT();
EqualLiteral:
  values[n - 1] = values[n - 1] == op->Literal;
  RAZ_NEXT();
LessLiteral:
  values[n - 1] = values[n - 1] < op->Literal;
  RAZ_NEXT();
LessOrEqualLiteral:
  values[n - 1] = values[n - 1] <= op->Literal;
  RAZ_NEXT();
GreaterLiteral:
  values[n - 1] = values[n - 1] > op->Literal;
  RAZ_NEXT();
GreaterOrEqualLiteral:
  values[n - 1] = values[n - 1] >= op->Literal;
  RAZ_NEXT();
NotEqualLiteral:
  values[n - 1] = values[n - 1] != op->Literal;
  RAZ_NEXT();
Add:
  if (__builtin_add_overflow(values[n - 2], values[n - 1], &values[n - 2])) return false;
  --n;
  RAZ_NEXT();
Subtract:
  if (__builtin_sub_overflow(values[n - 2], values[n - 1], &values[n - 2])) return false;
  --n;
  RAZ_NEXT();
Multiply:
  if (__builtin_mul_overflow(values[n - 2], values[n - 1], &values[n - 2])) return false;
  --n;
  RAZ_NEXT();
Equal:
  --n;
  values[n - 1] = values[n - 1] == values[n];
  RAZ_NEXT();
Less:
  --n;
  values[n - 1] = values[n - 1] < values[n];
  RAZ_NEXT();
LessOrEqual:
  --n;
  values[n - 1] = values[n - 1] <= values[n];
  RAZ_NEXT();
Greater:
  --n;
  values[n - 1] = values[n - 1] > values[n];
  RAZ_NEXT();
GreaterOrEqual:
  --n;
  values[n - 1] = values[n - 1] >= values[n];
  RAZ_NEXT();
NotEqual:
  --n;
  values[n - 1] = values[n - 1] != values[n];
  RAZ_NEXT();
And:
  --n;
  values[n - 1] &= values[n];
  RAZ_NEXT();
Or:
  --n;
  values[n - 1] |= values[n];
  RAZ_NEXT();
JumpIfTrue:
  --n;
  if (values[n] != 0) RAZ_TO(op->Target);
  RAZ_NEXT();
JumpIfFalse:
  --n;
  if (values[n] == 0) RAZ_TO(op->Target);
  RAZ_NEXT();
JumpIfTrueKeep:
  if (values[n - 1] != 0) RAZ_TO(op->Target);
  RAZ_NEXT();
JumpIfFalseKeep:
  if (values[n - 1] == 0) RAZ_TO(op->Target);
  RAZ_NEXT();
Jump:
  RAZ_TO(op->Target);
End:
#undef RAZ_NEXT
#undef RAZ_TO
  result = values[0] != 0;
  return true;
}

// Decodes the instruction at pc of the code (`size` bytes) into op. With
// a machine and program the variables of the machine's top frame are
// resolved; without them (a condition on its own) every variable
// instruction is left to the general path.
void TranslateOp(const uint8_t* code, int32_t size, int32_t pc, TRazMachine* machine, TRazProgram* program,
                 const TDirectTypes& t, TRazOp& op) {
  op = TRazOp{};
  op.Pc = pc;
  if (machine) {
    const TRazFrameCells& frame = machine->FrameCells();
    op.FrameProcedure = frame.Procedure;
    op.FrameModule = frame.Module;
  }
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
      const uint16_t kind = reference ? static_cast<uint16_t>(c - 1) : c;
      op.Index = CodeWord(p + 2);
      const uint16_t index_count = CodeWord(p + 4);
      if (kind == ratParameter) {
        if (index_count == 0)
          set(reference ? TRazOpKind::PushParameterReference : TRazOpKind::PushParameter, 6);
        return;
      }
      TVariableCell cell{};
      if (!DirectVariableCell(*machine, *program, kind, op.Index, cell) || !cell.Type) return;
      op.Cell = cell.Value;
      op.Type = cell.Type;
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

}  // namespace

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

void TRazInterpreter::Fuse(TRazProgram& program, TRazOp& op) {
  const TDirectTypes& t = DirectTypes();
  auto next = [&](const TRazOp& from, TRazOp& to) {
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
    if ((second.Kind == TRazOpKind::Assign || second.Kind == TRazOpKind::AssignParameter) && next(second, third) &&
        third.Kind == TRazOpKind::Pop && third.Index == 1) {
      op.Kind = TRazOpKind::MoveAssign;
      op.A = a;
      op.Result = AssignTarget(second);
      op.NextPc = third.NextPc;
      return;
    }
    if (FusedOperand(second, t, b) && next(second, third)) {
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

int32_t TRazInterpreter::TranslatedOp(TRazProgram& program, int32_t pc) {
  const int32_t size = program.Size();
  if (pc < 1 || pc >= size) return -1;
  if (static_cast<int32_t>(FOpAt.size()) <= size) FOpAt.resize(static_cast<size_t>(size) + 1, -1);
  const int32_t known = FOpAt[static_cast<size_t>(pc)];
  if (known >= 0 && known < static_cast<int32_t>(FOps.size()) && FOps[static_cast<size_t>(known)].At == pc)
    return known;
  TRazOp op = BuildOp(program, pc);
  // A source position is run by the instruction behind it.
  if (op.Kind == TRazOpKind::SourcePosition && op.NextPc < size) {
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

void TRazInterpreter::FuseCall(TRazProgram& program, TRazOp& op) {
  constexpr int32_t kMostArguments = 8;
  const TDirectTypes& t = DirectTypes();
  // The argument a translated push makes; false for anything else.
  auto argument = [&](const TRazOp& push, TRazCallArgument& out) {
    if (push.PostCode != 0 || push.PositionPc != 0) return false;
    out = TRazCallArgument{};
    if (push.Kind == TRazOpKind::Binary) {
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
      op.Literal = static_cast<int64_t>(FCallArguments.size());
      op.Count = count;
      FCallArguments.insert(FCallArguments.end(), arguments, arguments + count);
      return;
    }
    TRazOp push;
    TranslateOp(program.Code(), program.Size(), pc, FMachine.get(), &program, t, push);
    Fuse(program, push);
    if (count == kMostArguments || push.NextPc <= pc || !argument(push, arguments[count++])) return;
    pc = push.NextPc;
  }
}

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
      if (test.Kind == TRazOpKind::Jump)
        TranslateOp(program.Code(), size, test.TargetPc, FMachine.get(), &program, DirectTypes(), test);
      Fuse(program, test);
      if (test.Kind == TRazOpKind::CompareJump) {
        op.ComparePc = test.Pc;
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
    const int32_t missing = count - n;
    if (missing > stack.Height() - (param_base + param_count) || count > kNativeRoom) return false;
    for (int32_t i = 1; i <= missing; ++i) {
      TRazStackItem& item = stack.Cell(-i);
      if ((static_cast<uint16_t>(item.DataValue.ColumnType) & kVazReferenceBit) != 0) return false;
      TNativeValue value{};
      if (!ReadNativeCell(item.DataValue, item.DataType, t, value)) return false;
    }
    for (int32_t i = n - 1; i >= 0; --i) native[i + missing] = native[i];
    for (int32_t i = 0; i < missing; ++i) {
      TRazStackItem& item = stack.Cell(-1);
      ReadNativeCell(item.DataValue, item.DataType, t, native[missing - 1 - i]);
      stack.Drop();
    }
    n = count;
    return true;
  };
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
    if (!object || typeid(*object) != typeid(TRazArrayObject)) return false;
    auto* array = static_cast<TRazArrayObject*>(object);
    if (array->MyArrayClass()->ElementType() != t.Integer) return false;
    uint8_t* bytes = array->ElementBytes(index);
    if (!bytes) return false;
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
    TRazOp& op = FOps[static_cast<size_t>(current)];
    bool jumped = false;
    if (op.PositionPc != 0) {
      FCurrentUnitId = op.PositionUnit;
      FCurrentLineNo = op.PositionLine;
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
        if (item->DataType != t.Text) RAZ_GENERAL();
        [[fallthrough]];
      }
      case TRazOpKind::PushText: {
        // The statement that appends to a text, run in the text's place.
        spill();
        int32_t next = 0;
        machine.SetCurrentAddress(op.Pc);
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
        if (op.ComparePc != 0) {
          // The loop's test behind it; the general path runs what it
          // cannot.
          if (!operand(op.C, a) || !operand(op.D, b)) {
            spill();
            machine.SetCurrentAddress(op.ComparePc);
            return true;
          }
          jumped = IntegerComparison(op.CompareCode, a, b) == op.JumpIfTrue;
        }
        break;
      }
      case TRazOpKind::CompareJump: {
        int64_t a = 0, b = 0;
        if (!operand(op.A, a) || !operand(op.B, b)) RAZ_GENERAL();
        jumped = IntegerComparison(op.Code, a, b) == (op.Index == rocJumpIfTrue);
        break;
      }
      case TRazOpKind::AppendText:
        if (t.Text->IsNull(*op.Cell)) RAZ_GENERAL();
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
        if (generation == FDecodedGeneration) FOps[static_cast<size_t>(call_index)].Target = current;
        continue;
      }
      case TRazOpKind::Return: {
        // (The frame's procedure and parameter count are known since it was
        // entered.)
        const TRazCallFrame* frame = machine.TopFrame();
        if (!frame || !frame_procedure || frame_procedure->ResultType()) RAZ_GENERAL();
        spill();
        const int32_t count = param_count;
        if (count > stack.Height()) RAZ_GENERAL();
        const int32_t first = stack.Height() - count;
        // (At the end of a procedure the parameters are the top cells.)
        const TRazStackItem* cells = first == param_base && param_cells ? param_cells : stack.Run(first, count);
        for (int32_t i = 0; i < count; ++i)
          if (!OwnsNothing(cells ? cells[i] : stack.CellAt(first + i), t)) RAZ_GENERAL();
        stack.DropPlain(count);
        const int32_t call_op = frame->CallOp;
        machine.Return();
        load_frame();
        // The call that made the frame knows where its caller goes on: it
        // is found the first time and kept with the call.
        TRazOp* call = nullptr;
        if (call_op >= 0 && call_op < static_cast<int32_t>(FOps.size())) {
          call = &FOps[static_cast<size_t>(call_op)];
          if ((call->Kind != TRazOpKind::Call && call->Kind != TRazOpKind::CallWith) ||
              call->NextPc != machine.CurrentAddress() ||
              call->FrameProcedure != frame_procedure || call->FrameModule != frame_module)
            call = nullptr;
        }
        if (call && call->ReturnNext >= 0) {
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
    const int32_t to = jumped ? op.TargetPc : op.NextPc;
    const int32_t from = current;
    const uint32_t generation = FDecodedGeneration;
    int32_t index = op_at(to);
    // A jump that follows is taken at once.
    for (int32_t hops = 0; index >= 0 && hops < 4 && FOps[static_cast<size_t>(index)].Kind == TRazOpKind::Jump &&
                           FOps[static_cast<size_t>(index)].PositionPc == 0;
         ++hops) {
      const int32_t beyond = op_at(FOps[static_cast<size_t>(index)].TargetPc);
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

uint64_t TRazInterpreter::NewCodeStamp() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool TRazInterpreter::EvaluatePureCondition(std::string_view token_stream, TRazContext* context, uint64_t stamp,
                                            bool plain_failed, bool& result) {
  TRazPureCode* code = SameCode(FLastPureCode, token_stream, stamp);
  TVazAccessorSet* accessors = context ? context->AccessorSet() : nullptr;
  const TDirectTypes& t = DirectTypes();
  if (!t.Usable || token_stream.empty()) return false;
  if (stamp != 0 && !code)
    for (const std::unique_ptr<TRazPureCode>& known : FPureCodes)
      if (known->Stamp == stamp && known->Tokens.size() == token_stream.size()) {
        code = known.get();
        break;
      }
  if (!code)
    for (const std::unique_ptr<TRazPureCode>& known : FPureCodes)
      if (known->Tokens.size() == token_stream.size() &&
          std::memcmp(known->Tokens.data(), token_stream.data(), token_stream.size()) == 0) {
        code = known.get();
        code->Stamp = stamp;
        break;
      }
  if (!code) {
    constexpr size_t kKeptCodes = 8;
    if (FPureCodes.size() < kKeptCodes) {
      FPureCodes.push_back(std::make_unique<TRazPureCode>());
      code = FPureCodes.back().get();
    } else {
      code = FPureCodes[FNextPureCode].get();
      FNextPureCode = (FNextPureCode + 1) % kKeptCodes;
    }
    code->Tokens.assign(token_stream);
    code->Stamp = stamp;
    code->Ops.clear();
    const auto* bytes = reinterpret_cast<const uint8_t*>(code->Tokens.data());
    const auto size = static_cast<int32_t>(code->Tokens.size());
    code->OpAt.assign(static_cast<size_t>(size) + 2, -1);
    code->Pure = true;
    code->PlainState = 0;
    for (int32_t pc = 1; pc < size && code->Pure;) {
      TRazOp op;
      TranslateOp(bytes, size, pc, nullptr, nullptr, t, op);
      // An integer literal and the arithmetic or comparison behind it run
      // as one step on the value below (no jump lands between them: one
      // that did would find no instruction and leave the code impure).
      if (op.Kind == TRazOpKind::PushInteger && op.NextPc < size) {
        TRazOp second;
        TranslateOp(bytes, size, op.NextPc, nullptr, nullptr, t, second);
        if (second.Kind == TRazOpKind::Arithmetic || second.Kind == TRazOpKind::Comparison) {
          op.Kind = TRazOpKind::Immediate;
          op.Code = second.Code;
          op.NextPc = second.NextPc;
        }
      }
      switch (op.Kind) {
        case TRazOpKind::Immediate:
        case TRazOpKind::PushInteger:
        case TRazOpKind::PushTruth:
        case TRazOpKind::PushColumn:
        case TRazOpKind::Arithmetic:
        case TRazOpKind::Comparison:
        case TRazOpKind::Logical:
        case TRazOpKind::JumpIf:
        case TRazOpKind::Jump:
          // Only forward jumps: the code ends.
          if ((op.Kind == TRazOpKind::Jump || op.Kind == TRazOpKind::JumpIf) && op.TargetPc <= pc) code->Pure = false;
          break;
        default:
          code->Pure = false;
      }
      code->OpAt[static_cast<size_t>(pc)] = static_cast<int32_t>(code->Ops.size());
      code->Ops.push_back(op);
      pc = op.NextPc;
    }
    // Every jump lands on an instruction or on the end.
    for (const TRazOp& op : code->Ops)
      if ((op.Kind == TRazOpKind::Jump || op.Kind == TRazOpKind::JumpIf) && op.TargetPc < size &&
          code->OpAt[static_cast<size_t>(op.TargetPc)] < 0)
        code->Pure = false;
    if (code->Pure) MakePureSteps(*code);
  }
  FLastPureCode = code;
  if (!code->Pure || !accessors) return false;
  if (code->PlainState == 0) code->PlainState = MakePlainForm(*code, *accessors, t) ? 1 : -1;
  if ((plain_failed || code->PlainState != 1 || !RunPlainForm(*code, *accessors, result)) &&
      !RunPureCode(*code, *accessors, t, result))
    return false;
  EndContextRun(context, false);
  return true;
}

TRazInterpreter::TRazInterpreter()
    : FMachine(std::make_unique<TRazMachine>()),
      FPrintout(std::make_unique<TRazPrintout>()),
      FDecodedSteps(std::make_unique<std::array<TRazDecodedStep, kDecodedSteps>>()) {}

TRazInterpreter::~TRazInterpreter() = default;

bool TRazInterpreter::ExecuteDecoded(TRazProgram& program, int32_t pc, int32_t size, int32_t& next) {
  TRazMachine& machine = *FMachine;
  TRazDecodedStep& step = (*FDecodedSteps)[static_cast<size_t>(pc) & (kDecodedSteps - 1)];
  const TRazFrameCells& frame = machine.FrameCells();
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

void TRazInterpreter::DecodeFor(const TRazProgram& program) {
  // Decoded steps hold on to the code they were decoded from.
  if (&program == FDecodedProgram && program.Code() == FDecodedCode && program.Size() == FDecodedSize) return;
  FDecodedProgram = &program;
  FDecodedCode = program.Code();
  FDecodedSize = program.Size();
  ForgetDecodedSteps();
}

void TRazInterpreter::ForgetDecodedSteps() {
  FOps.clear();
  FCallArguments.clear();
  // Generation 0 marks the steps never decoded.
  if (++FDecodedGeneration == 0) {
    for (TRazDecodedStep& step : *FDecodedSteps) step = TRazDecodedStep{};
    FDecodedGeneration = 1;
  }
}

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
    if (pc < 1 || !fits(2)) return true;
    const uint8_t* p = code + (pc - 1);
    const uint16_t op = CodeWord(p);
    int32_t next = 0;
    switch (op) {
      case rocSourcePosition: {
        if (!fits(8)) return true;
        FCurrentUnitId = CodeWord(p + 2);
        FCurrentLineNo = CodeLong(p + 4);
        machine.SetCurrentAddress(pc + 8);
        if (FDebugMode == tdmTraceInto ||
            (FDebugMode == tdmStepOver && FStepOverStackLevel >= machine.CallStackHeight())) {
          FDebugState = tdsBreaked;
          return false;
        }
        next = pc + 8;
        break;
      }
      case rocLiteral: {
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
        if (stack.Height() < 2 || !AnyInteger(stack.Cell(-2), t, a) || !AnyInteger(stack.Cell(-1), t, b))
          return true;
        const TVazDataBinaryOperator binary = op == rocAdd ? dboPlus : op == rocSubtract ? dboMinus : dboMultiply;
        if (!ResultTypeIs(binary, stack.Cell(-2).DataType, stack.Cell(-1).DataType, t.Integer)) return true;
        const bool overflow = op == rocAdd        ? __builtin_add_overflow(a, b, &r)
                              : op == rocSubtract ? __builtin_sub_overflow(a, b, &r)
                                                  : __builtin_mul_overflow(a, b, &r);
        if (overflow) return true;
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
        next = pc + 6 + CodeLong(p + 2);
        break;
      case rocJumpIfTrue:
      case rocJumpIfFalse:
      case rocJumpIfTrueKeep:
      case rocJumpIfFalseKeep: {
        bool truth = false;
        if (!fits(6) || stack.Height() < 1 || !DirectTruth(stack.Cell(-1), t, truth)) return true;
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
        machine.SetCurrentAddress(pc + 6);
        machine.CallUserProcedure(module->GetProcedure(procedure_idx), module);
        next = machine.CurrentAddress();
        break;
      }
      case rocReturn: {
        const TRazCallFrame* frame = machine.TopFrame();
        if (!frame || !frame->RazProcedure || frame->RazProcedure->ResultType()) return true;
        const int32_t n = frame->RazProcedure->ParameterCount();
        if (n > stack.Height()) return true;
        for (int32_t i = 1; i <= n; ++i)
          if (!OwnsNothing(stack.Cell(-i), t)) return true;
        for (int32_t i = 0; i < n; ++i) stack.Drop();
        stack.Push(t.Empty);
        machine.Return();
        next = machine.CurrentAddress();
        break;
      }
      default:
        return true;
    }
    machine.SetCurrentAddress(next);
    if (next < 1 || next >= size) {
      FDebugState = tdsNone;
      return false;
    }
    if (single_step) return false;
  }
}

void TRazInterpreter::ExecuteInstruction(TRazProgram& program) {
  TRazMachine& machine = *FMachine;
  TRazValueStack& stack = machine.ValueStack();
  int32_t address = machine.CurrentAddress();
  const uint16_t code = program.ExtractPCode(address);
  machine.SetCurrentAddress(address);
  auto word = [&]() {
    int32_t a = machine.CurrentAddress();
    const uint16_t w = program.ExtractWord(a);
    machine.SetCurrentAddress(a);
    return w;
  };
  auto long_int = [&]() {
    int32_t a = machine.CurrentAddress();
    const int32_t l = program.ExtractLongInt(a);
    machine.SetCurrentAddress(a);
    return l;
  };
  auto jump_target = [&]() {
    int32_t a = machine.CurrentAddress();
    const int32_t target = ExtractJumpTarget(program, a);
    machine.SetCurrentAddress(a);
    return target;
  };
  // A job is printed without a context of its own: it calls the
  // process's library.
  auto library = [&]() { return FContext && FContext->RazLibrary() ? FContext->RazLibrary() : GetRazLibrary(); };

  switch (code) {
    case rocLiteral: {
      int32_t a = machine.CurrentAddress();
      const TVazDataType* type = TVazDataType::GetRuzurAZDataType(program.ExtractLiteralType(a));
      if (!type) RaisePlain(kRazProgramDefect);
      TVazDataValue literal;
      program.ExtractLiteral(a, type, literal);
      machine.SetCurrentAddress(a);
      // A copy: the program's buffer may move while the cell lives.
      type->Assign(*stack.Push(type), literal, type);
      break;
    }
    case rocLocalValue:
    case rocLocalReference:
    case rocParameterValue:
    case rocParameterReference:
    case rocGlobalValue:
    case rocGlobalReference: {
      const uint16_t index = word();
      const uint16_t count = word();
      const bool reference = IsReferencePush(code);
      const uint16_t kind = reference ? static_cast<uint16_t>(code - 1) : code;
      PushVariable(machine, program, kind, reference, index, count);
      break;
    }
    case rocAssign: {
      const uint16_t kind = word();
      const uint16_t w1 = word();
      const uint16_t w2 = word();
      if (kind == ratProperty) {
        auto* raz_class = dynamic_cast<const TRazClass*>(stack.GetStackDataType(-2));
        if (!raz_class) throw EVazEngine(133);
        auto* member = dynamic_cast<TRazBuiltInProcedure*>(raz_class->GetMember(w1));
        if (!member) RaisePlain(kRazProgramDefect);
        member->ExecuteSetProperty(FContext, stack);
        break;
      }
      if (kind == ratTableColumn) {
        TVazAccessor& accessor = ColumnAccessor(FContext, w1);
        CheckVazResult(accessor.PutFieldValue(static_cast<int16_t>(w2), *stack.GetStackDataValue(-1),
                                              stack.GetStackDataType(-1)));
        break;
      }
      const TVariableCell cell = VariableCell(machine, program, kind, w1);
      const TVazDataType* value_type = stack.GetStackDataType(-1);
      if (w2 > 0) {
        ArrayOf(cell)->SetElement(stack, -1, w2, *stack.GetStackDataValue(-1), value_type);
        DropBelowTop(stack, w2);
      } else {
        cell.Type->Assign(*cell.Value, *stack.GetStackDataValue(-1), value_type);
      }
      break;
    }
    case rocCallProcedure: {
      const uint16_t module_position = word();
      const uint16_t procedure_idx = word();
      TRazModule* module = program.GetModule(module_position - 1);
      machine.CallUserProcedure(module->GetProcedure(procedure_idx), module);
      break;
    }
    case rocCallBuiltIn: {
      const uint16_t class_id = word();
      const uint16_t member_idx = word();
      // Ids from 2001 on are the session's own classes (the database and
      // its cursors).
      TRazClass* raz_class = class_id >= kRazFirstSessionClassId
                                 ? (FContext && FContext->SessionDatabase()
                                        ? FContext->SessionDatabase()->GetClass(class_id)
                                        : nullptr)
                                 : library()->GetClass(class_id);
      if (!raz_class) RaisePlain(kRazProgramDefect);
      auto* member = dynamic_cast<TRazBuiltInProcedure*>(raz_class->GetMember(member_idx));
      if (!member) RaisePlain(kRazProgramDefect);
      if (member->Attributes().Contains(cmaStatic))
        member->ExecuteStatic(FContext, raz_class, stack);
      else
        member->ExecuteNonStatic(FContext, stack);
      break;
    }
    case rocCallDotProcedure: {
      const uint16_t position = word();
      library()->GetDotProcedure(position - 1)->ExecuteStatic(FContext, nullptr, stack);
      break;
    }
    case rocChoice:
      ExecuteChoice(stack, word());
      break;
    case rocReturn: {
      const TRazCallFrame* frame = machine.TopFrame();
      if (!frame) RaisePlain(kRazProgramDefect);
      TRazProcedure* procedure = frame->RazProcedure;
      if (procedure) stack.Pop(procedure->ParameterCount());
      const TVazDataType* result_type = procedure ? procedure->ResultType() : nullptr;
      if (result_type)
        result_type->GetNullableType(true)->SetNull(*stack.Push(result_type->GetNullableType(true)));
      else
        stack.PushEmpty();
      machine.Return();
      break;
    }
    case rocJump:
      machine.SetCurrentAddress(jump_target());
      break;
    case rocJumpIfTrue:
    case rocJumpIfFalse:
    case rocJumpIfTrueKeep:
    case rocJumpIfFalseKeep: {
      const int32_t target = jump_target();
      const bool truth = stack.GetStackDataType(-1)->GetInteger(*stack.GetStackDataValue(-1)) != 0;
      if (code == rocJumpIfTrue || code == rocJumpIfFalse) stack.Pop(1);
      if (truth == (code == rocJumpIfTrue || code == rocJumpIfTrueKeep)) machine.SetCurrentAddress(target);
      break;
    }
    case rocTry: {
      const int32_t except_address = long_int();
      const int32_t continue_address = long_int();
      machine.EnterTryBlock(except_address, continue_address);
      break;
    }
    case rocEndTry:
      machine.LeaveTryBlock();
      break;
    case rocPop:
      stack.Pop(word());
      break;
    case rocPushEmpty:
      stack.PushEmpty();
      break;
    case rocResultSlotForObject:
      ExecuteResultSlotForObject(stack);
      break;
    case rocDefineFont: {
      auto text = [&](int32_t delta) {
        std::u16string s;
        stack.GetStackDataType(delta)->ConvertToString(*stack.GetStackDataValue(delta), s);
        return s;
      };
      auto integer = [&](int32_t delta) {
        return stack.GetStackDataType(delta)->GetInteger(*stack.GetStackDataValue(delta));
      };
      FPrintout->AddFont(new TRazFont(text(-6), text(-5), static_cast<int16_t>(integer(-4)), integer(-3) != 0,
                                      integer(-2) != 0, integer(-1) != 0));
      break;
    }
    case rocSetFont: {
      int32_t a = machine.CurrentAddress();
      const std::u16string name = program.ExtractString(a);
      machine.SetCurrentAddress(a);
      FPrintout->SetFont(name);
      break;
    }
    case rocPrintText: {
      const auto justification = static_cast<TRazJustification>(word());
      std::u16string text;
      stack.GetStackDataType(-2)->ConvertToString(*stack.GetStackDataValue(-2), text);
      const auto width = static_cast<int32_t>(stack.GetStackDataType(-1)->GetInteger(*stack.GetStackDataValue(-1)));
      stack.Pop(2);
      FPrintout->AddTextComponent(std::move(text), justification, width, 0, 0);
      break;
    }
    case rocLineBreak:
      FPrintout->AddLineBreakComponent();
      break;
    case rocPushActiveObject:
      stack.PushObject(FContext ? FContext->ActiveObject() : nullptr);
      break;
    case rocAdd:
    case rocSubtract:
    case rocMultiply:
    case rocDivide:
    case rocAnd:
    case rocOr:
      ExecuteBinaryOperation(stack, code);
      break;
    case rocNot:
      ExecuteNot(stack);
      break;
    case rocEqual:
    case rocLess:
    case rocLessOrEqual:
    case rocGreater:
    case rocGreaterOrEqual:
    case rocNotEqual:
      ExecuteComparison(stack, code);
      break;
    case rocTableColumn: {
      const uint16_t rltn_idx = word();
      const auto column_no = static_cast<int16_t>(word());
      TVazAccessor* loop_accessor = machine.GetLoopAccessor(rltn_idx);
      TVazAccessor& accessor = loop_accessor ? *loop_accessor : ColumnAccessor(FContext, rltn_idx);
      const TVazDataType* type = accessor.GetDataType(column_no);
      CheckVazResult(accessor.GetValue(column_no, *stack.Push(type), type));
      break;
    }
    case rocForEachBegin:
      ExecuteForEachBegin(program);
      break;
    case rocForEachNext:
      ExecuteForEachNext();
      break;
    case rocSqlStatement:
      ExecuteSqlStatement(program);
      break;
    case rocSelectInto:
      ExecuteSelectInto(program);
      break;
    case rocSourcePosition: {
      FCurrentUnitId = word();
      FCurrentLineNo = long_int();
      if (FDebugMode == tdmTraceInto || (FDebugMode == tdmStepOver && FStepOverStackLevel >= machine.CallStackHeight()))
        FDebugState = tdsBreaked;
      break;
    }
    default:
      RaisePlain(kRazProgramDefect);
  }
}

namespace {

TVazCatalog& CatalogOf(TRazContext* context) {
  TVazAccessorSet* accessors = context ? context->AccessorSet() : nullptr;
  TVazCatalog* catalog = accessors ? accessors->Catalog() : nullptr;
  if (!catalog) throw EVazEngine(135, std::u16string(u"The expression has no record accessors"));
  return *catalog;
}

}  // namespace

void TRazInterpreter::ExecuteForEachBegin(TRazProgram& program) {
  TRazMachine& machine = *FMachine;
  int32_t a = machine.CurrentAddress();
  const uint16_t count = program.ExtractWord(a);
  std::vector<TVazRltnIdx> rltn_idxs;
  for (uint16_t i = 0; i < count; ++i) rltn_idxs.push_back(static_cast<TVazRltnIdx>(program.ExtractWord(a)));
  TVazCatalog& catalog = CatalogOf(FContext);
  auto loop = std::make_unique<TRazForEachLoop>(catalog, rltn_idxs);
  loop->SetCondition(TranslateRazCondition(program, a, catalog));
  machine.SetCurrentAddress(a);
  machine.EnterLoop(std::move(loop));
}

void TRazInterpreter::ExecuteForEachNext() {
  TRazMachine& machine = *FMachine;
  TRazForEachLoop* loop = machine.GetActiveLoop();
  if (!loop) RaisePlain(kRazProgramDefect);
  if (loop->Next())
    machine.SetCurrentAddress(machine.CurrentAddress() + kRazJumpLength);
  else
    machine.LeaveLoop();
}

// 33, word n, n times (the value's code, assign, pop 1), word relation
// index, the condition's code. Each assignment is one element of the query;
// the values of the result's last row go into the assignments' targets.
void TRazInterpreter::ExecuteSelectInto(TRazProgram& program) {
  TRazMachine& machine = *FMachine;
  TVazCatalog& catalog = CatalogOf(FContext);
  int32_t a = machine.CurrentAddress();
  const uint16_t count = program.ExtractWord(a);
  std::vector<std::unique_ptr<TVazExpression>> elements;
  struct TTarget {
    uint16_t Kind;
    uint16_t Index;
  };
  std::vector<TTarget> targets;
  for (uint16_t i = 0; i < count; ++i) {
    elements.push_back(TranslateRazExpression(program, a, catalog));
    if (!elements.back()) RaisePlain(kRazProgramDefect);
    if (program.ExtractPCode(a) != rocAssign) RaisePlain("Assignment expected");
    const uint16_t kind = program.ExtractWord(a);
    const uint16_t index = program.ExtractWord(a);
    const uint16_t index_count = program.ExtractWord(a);
    if ((kind != ratLocal && kind != ratParameter && kind != ratGlobal) || index_count != 0)
      RaisePlain("Assignment expected");
    targets.push_back(TTarget{kind, index});
    if (program.ExtractPCode(a) != rocPop || program.ExtractWord(a) != 1) RaisePlain(kRazProgramDefect);
  }
  const auto rltn_idx = static_cast<TVazRltnIdx>(program.ExtractWord(a));
  std::unique_ptr<TVazSearchCondition> condition = TranslateRazCondition(program, a, catalog);
  machine.SetCurrentAddress(a);
  RunRazSelectInto(catalog, std::move(elements), rltn_idx, std::move(condition),
                   [&](int32_t column, const TVazDataValue& value, const TVazDataType* type) {
                     const TTarget& target = targets[static_cast<size_t>(column)];
                     const TVariableCell cell = VariableCell(machine, program, target.Kind, target.Index);
                     cell.Type->Assign(*cell.Value, value, type);
                   });
}

// The running procedure's locals, then its parameters, are the statement's
// parameters; code without a procedure (a statement block) has none.
void TRazInterpreter::ExecuteSqlStatement(TRazProgram& program) {
  TRazMachine& machine = *FMachine;
  int32_t a = machine.CurrentAddress();
  const std::u16string text = program.ExtractString(a);
  machine.SetCurrentAddress(a);
  std::vector<TRazStatementParameter> parameters;
  if (TRazProcedure* procedure = machine.ActiveProcedure()) {
    for (int32_t i = 0; i < procedure->LocalVariableCount(); ++i) {
      TRazVariable* variable = procedure->GetLocalVariable(i);
      parameters.push_back(
          TRazStatementParameter{variable->Name(), variable->DataType(), variable->DataValuePtr(), variable->DataType()});
    }
    for (int32_t i = 0; i < procedure->ParameterCount(); ++i) {
      TRazParameter* parameter = procedure->GetParameter(i);
      parameters.push_back(TRazStatementParameter{parameter->Name(), parameter->DataType(),
                                                  machine.GetParameterDataValue(i), machine.GetParameterDataType(i)});
    }
  }
  RunRazSqlStatement(CatalogOf(FContext), text, parameters);
}

void TRazInterpreter::EndContextRun(TRazContext* context, bool failed) {
  if (context && context->SessionDatabase()) context->SessionDatabase()->EndRun(failed);
}

void TRazInterpreter::ExecuteCode(TRazProgram& program) {
  if (FDebugMode == tdmStepOver) FStepOverStackLevel = FMachine->CallStackHeight();
  do {
    try {
      if (FMachine->HasPendingRaise()) {
        FMachine->RaisePendingAt(FMachine->CurrentAddress());
        ExecuteInstruction(program);
      } else if (ExecuteTranslated(program) && ExecuteDirect(program, true)) {
        ExecuteInstruction(program);
      }
    } catch (const Exception& error) {
      // Try blocks catch engine errors only; any other failure, a file that
      // cannot be opened or written among them, ends the run and reaches
      // the caller as it was raised.
      if (!dynamic_cast<const EVazEngine*>(&error)) throw;
      TRazTryBlock block;
      if (!FMachine->UnwindToTryBlock(block) || block.ExceptAddress == 0) throw;
      if (block.ExceptAddress > 0) {
        FMachine->SetCurrentAddress(block.ExceptAddress);
      } else {
        // A block without except part: its finally part runs, and the error
        // is raised again behind it.
        FMachine->AddPendingRaise(block.ContinueAddress, std::current_exception());
        FMachine->SetCurrentAddress(-block.ExceptAddress);
      }
    }
    const int32_t address = FMachine->CurrentAddress();
    if (address < 1 || address >= program.Size()) FDebugState = tdsNone;
  } while (FDebugState == tdsRunning);
}

void TRazInterpreter::RunNested(std::string_view token_stream, TRazContext* context,
                                const std::function<void(TRazValueStack&)>& take_result) {
  std::unique_ptr<TRazProgram> own_program;
  TRazProgram* program = FProgram;
  int32_t start = 1;
  int32_t cut_at = 0;
  if (program) {
    cut_at = program->AppendCode(token_stream);
    start = cut_at + 1;
  } else {
    // A condition runs once per record: the program and machine of the
    // last evaluation are used again rather than made anew.
    own_program = FSpareProgram ? std::move(FSpareProgram) : std::make_unique<TRazProgram>();
    own_program->AssignTokens(token_stream);
    program = own_program.get();
  }
  std::unique_ptr<TRazMachine> outer_machine = std::move(FMachine);
  TRazContext* outer_context = FContext;
  const TRazDebugMode outer_mode = FDebugMode;
  const TRazDebugState outer_state = FDebugState;
  const uint16_t outer_unit = FCurrentUnitId;
  const int32_t outer_line = FCurrentLineNo;
  if (FSpareMachines.empty()) {
    FMachine = std::make_unique<TRazMachine>();
  } else {
    FMachine = std::move(FSpareMachines.back());
    FSpareMachines.pop_back();
  }
  FContext = context;
  FDebugMode = tdmRun;
  FDebugState = tdsRunning;
  // The code run here is not the outer run's, though it may lie at the
  // same addresses: the steps decoded from either are forgotten on the way
  // in and out.
  ForgetDecodedSteps();
  auto restore = [&]() {
    ForgetDecodedSteps();
    FContext = outer_context;
    FDebugMode = outer_mode;
    FDebugState = outer_state;
    FCurrentUnitId = outer_unit;
    FCurrentLineNo = outer_line;
    if (own_program) {
      if (!FSpareProgram) FSpareProgram = std::move(own_program);
    } else {
      program->CutCode(cut_at);
    }
    FMachine->Reset();
    FSpareMachines.push_back(std::move(FMachine));
    FMachine = std::move(outer_machine);
  };
  // Code run on its own, not inside a running program, ends a run.
  const bool ends_run = own_program != nullptr;
  try {
    FMachine->SetCurrentAddress(start);
    ExecuteCode(*program);
    take_result(FMachine->ValueStack());
  } catch (...) {
    restore();
    if (ends_run) EndContextRun(context, true);
    throw;
  }
  restore();
  if (ends_run) EndContextRun(context, false);
}

bool TRazInterpreter::EvaluateBooleanExpression(std::string_view token_stream, TRazContext* context,
                                                uint64_t stamp) {
  bool result = false;
  // Code run on its own that holds only the plain cases needs no machine.
  if (!FProgram) {
    // The code evaluated last runs its plain form before anything else is
    // looked up: a filter's, on every record. (A code is translated only
    // where the types are usable.)
    TRazPureCode* last = SameCode(FLastPureCode, token_stream, stamp);
    TVazAccessorSet* accessors = context ? context->AccessorSet() : nullptr;
    const bool plain = last && last->PlainState == 1 && accessors;
    if (plain && RunPlainForm(*last, *accessors, result)) {
      EndContextRun(context, false);
      return result;
    }
    if (EvaluatePureCondition(token_stream, context, stamp, plain, result)) return result;
  }
  RunNested(token_stream, context, [&](TRazValueStack& stack) {
    if (stack.Height() != 1) throw EVazEngine(161);
    result = stack.GetStackDataType(-1)->GetInteger(*stack.GetStackDataValue(-1)) != 0;
  });
  return result;
}

const TVazDataType* TRazInterpreter::EvaluateScalarExpression(std::string_view token_stream, TRazContext* context,
                                                              TVazDataValue& result_value,
                                                              const TVazDataType* result_type) {
  const TVazDataType* answer = nullptr;
  RunNested(token_stream, context, [&](TRazValueStack& stack) {
    if (stack.Height() != 1) throw EVazEngine(161);
    const TVazDataType* type = stack.GetStackDataType(-1);
    if (result_type && result_type != type) {
      type->ConvertTo(*stack.GetStackDataValue(-1), result_value, result_type);
      answer = result_type;
    } else {
      type->Assign(result_value, *stack.GetStackDataValue(-1), type);
      answer = type;
    }
    stack.Pop(1);
  });
  return answer;
}

void TRazInterpreter::EvaluateStatements(std::string_view token_stream, TRazContext* context) {
  RunNested(token_stream, context, [](TRazValueStack& stack) {
    if (stack.Height() != 0) throw EVazEngine(161);
  });
}

void TRazInterpreter::StartProcedure(std::u16string_view procedure_name, TRazContext* context,
                                     TRazProgram* raz_program, std::u16string_view accessible_units) {
  Reset();
  FContext = context;
  FProgram = raz_program;
  TRazModule* found = nullptr;
  TRazProcedure* procedure = nullptr;
  size_t begin = 0;
  while (begin <= accessible_units.size()) {
    size_t end = accessible_units.find(u',', begin);
    if (end == std::u16string_view::npos) end = accessible_units.size();
    std::u16string_view unit_name = accessible_units.substr(begin, end - begin);
    while (!unit_name.empty() && unit_name.front() == u' ') unit_name.remove_prefix(1);
    while (!unit_name.empty() && unit_name.back() == u' ') unit_name.remove_suffix(1);
    const int32_t position = raz_program->FindUnit(unit_name);
    auto* module = position >= 0 ? dynamic_cast<TRazModule*>(raz_program->GetUnit(position)) : nullptr;
    if (!module) {
      Reset();
      throw Exception(Utf16ToUtf8(u"Unit \"" + std::u16string(unit_name) + u"\" not found."));
    }
    const int32_t procedure_idx = module->FindProcedure(procedure_name);
    if (!found && procedure_idx >= 0) {
      found = module;
      procedure = module->GetProcedure(procedure_idx);
    }
    begin = end + 1;
  }
  if (!found) {
    Reset();
    throw Exception(Utf16ToUtf8(u"Procedure \"" + std::u16string(procedure_name) + u"\" not found."));
  }
  if (procedure->ParameterCount() > 0) {
    Reset();
    RaisePlain("Not enough parameters");
  }
  procedure->InitLocalVariables();
  FMachine->CallUserProcedure(procedure, found);
}

void TRazInterpreter::Run(TRazDebugMode debug_mode) {
  if (!FProgram) RaisePlain(kRazProgramDefect);
  ForgetDecodedSteps();
  FDebugMode = debug_mode;
  FDebugState = tdsRunning;
  try {
    ExecuteCode(*FProgram);
  } catch (...) {
    FDebugMode = tdmRun;
    EndContextRun(FContext, true);
    Reset();
    throw;
  }
  FDebugMode = tdmRun;
  if (FDebugState == tdsNone) {
    if (FMachine->ValueStack().Height() > 0) FMachine->ValueStack().Pop(1);
    TRazContext* context = FContext;
    FProgram = nullptr;
    FContext = nullptr;
    EndContextRun(context, false);
  }
}

void TRazInterpreter::Reset() {
  ForgetDecodedSteps();
  FMachine->Reset();
  ForgetCallModules();
  FDebugState = tdsNone;
  FProgram = nullptr;
  FContext = nullptr;
}

void TRazInterpreter::GetCurrentSourceLocation(uint16_t& unit_id, int32_t& line_no) const {
  unit_id = FCurrentUnitId;
  line_no = FCurrentLineNo;
}

namespace {

TRazPrintout* GCurrentPrintout = nullptr;

}  // namespace

TRazPrintout* CurrentRazPrintout() { return GCurrentPrintout; }

void TRazInterpreter::RunBandCode(TRazProgram& program, TRazBand* band, int32_t address) {
  FMachine->CallJobBand(band, address);
  FDebugState = tdsRunning;
  ExecuteCode(program);
  // The band's return leaves the call's value.
  if (FMachine->ValueStack().Height() > 0) FMachine->ValueStack().Pop(FMachine->ValueStack().Height());
}

void TRazInterpreter::PrintJob(std::u16string_view job_name, TRazProgram* raz_program) {
  const int32_t position = raz_program->FindUnit(job_name);
  if (position < 0) RaisePlain("Job not found");
  auto* job = dynamic_cast<TRazJob*>(raz_program->GetUnit(position));
  if (!job) RaisePlain("Not a job");
  ForgetCallModules();
  TRazPrintout& printout = *FPrintout;
  GCurrentPrintout = &printout;
  const TRazDebugMode outer_mode = FDebugMode;
  FDebugMode = tdmRun;
  auto finish = [&]() {
    printout.EndDocument();
    GCurrentPrintout = nullptr;
    FDebugMode = outer_mode;
    FDebugState = tdsNone;
    FMachine->Reset();
  };
  try {
    printout.StartDocument();
    FMachine->Reset();
    printout.StartBand();
    RunBandCode(*raz_program, nullptr, job->Address());
    printout.EndBand();
    TRazBand* footer = job->GetFirstBand(takPageFooter);
    TRazBand* header = job->GetFirstBand(takPageHeader);
    auto print_footer = [&]() {
      if (!footer) return;
      printout.StartFooter();
      printout.StartBand();
      RunBandCode(*raz_program, footer, footer->Address());
      printout.SetFooterHeight(0);
      printout.EndBand();
      printout.EndFooter();
    };
    if (footer) {
      printout.StartMeasuring();
      printout.StartBand();
      RunBandCode(*raz_program, footer, footer->Address());
      printout.EndBand();
      const int32_t height = printout.CurrentPageHeight();
      printout.EndMeasuring();
      printout.SetFooterHeight(height);
    }
    auto print_band = [&](TRazBand* band) {
      if (!band) return;
      printout.StartBand();
      RunBandCode(*raz_program, band, band->Address());
      while (!printout.EndBand()) {
        const int32_t footer_height = printout.FooterHeight();
        print_footer();
        printout.SetFooterHeight(footer_height);
        printout.NewPage();
        if (header) {
          printout.StartBand();
          RunBandCode(*raz_program, header, header->Address());
          printout.EndBand();
        }
      }
    };
    print_band(job->GetFirstBand(takPrologue));
    print_band(job->GetFirstBand(takData));
    print_band(job->GetFirstBand(takEpilogue));
    print_footer();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace vaz
