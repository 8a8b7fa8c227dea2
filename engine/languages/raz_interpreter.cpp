// TRazInterpreter's general path: every instruction run through the types'
// own operations, and the entry points that run procedures, conditions,
// calculations, statement blocks and report jobs.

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

// ---------------------------------------------------------------------------
// TRazInterpreter

void TRazInterpreter::SetPrintingCallbacks(TRazPrintStringProc print_string, TRazMeasureStringProc measure_string,
                                           TRazNewPageProc new_page, TRazGetSheetSizeProc get_sheet_size,
                                           TRazSetFont set_font) {
  // The callbacks arrive by value and are moved on to the printout; the interpreter itself keeps
  // none of them.
  FPrintout->SetOnPrintString(std::move(print_string));
  FPrintout->SetOnMeasureString(std::move(measure_string));
  FPrintout->SetOnNewPage(std::move(new_page));
  FPrintout->SetOnGetSheetSize(std::move(get_sheet_size));
  FPrintout->SetOnSetFont(std::move(set_font));
}

namespace {

// Moves the top cell down over the `count` cells below it, which are
// released.
void DropBelowTop(TRazValueStack& stack, int32_t count) {
  // With no cells to drop, the value already lies where it belongs.
  if (count == 0) return;
  // The value is lifted out as it is, and its cell is re-initialised and left without a type, so
  // that the pop below does not release what the local now holds. With count 2, the cells i, j, v
  // become v alone: three cells are popped and v is pushed again at the place of i.
  TVazDataValue value = *stack.GetStackDataValue(-1);
  const TVazDataType* type = stack.GetStackDataType(-1);
  TVazDataType::InitValue(*stack.GetStackDataValue(-1));
  stack.SetStackDataType(-1, nullptr);
  stack.Pop(count + 1);
  *stack.Push(type) = value;
}

// The frame's module comes first. Code without one (a band, or a token stream run outside a
// procedure) falls back on the program's active module, and a program without units or without an
// active module raises the program defect.
TRazModule* GlobalsModule(TRazMachine& machine, TRazProgram& program) {
  if (TRazModule* module = machine.ActiveModule()) return module;
  TRazModule* module = program.UnitCount() > 0 ? program.ActiveModule() : nullptr;
  if (!module) RaisePlain(kRazProgramDefect);
  return module;
}

// Finds where a variable lives: the result points at the variable's own storage, not at a copy, so
// that one look-up serves reading, referencing and assigning. Locals and parameters belong to the
// top frame, so the answer holds for the procedure now running only.
TVariableCell VariableCell(TRazMachine& machine, TRazProgram& program, uint16_t kind, uint16_t index) {
  switch (kind) {
    case ratLocal: {
      TRazProcedure* procedure = machine.ActiveProcedure();
      if (!procedure) RaisePlain(kRazProgramDefect);
      TRazVariable* variable = procedure->GetLocalVariable(index);
      return {variable->DataValuePtr(), variable->DataType()};
    }
    // Arguments stay on the value stack below the frame's base: with a base of 7 and 3 parameters,
    // parameter 0 is the cell at position 4.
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
  // A missing context, a context without accessor set and a relation without accessor all end in
  // the same error, so callers need no checks of their own.
  TVazAccessorSet* accessors = context ? context->AccessorSet() : nullptr;
  TVazAccessor* accessor = accessors ? accessors->GetAccessor(static_cast<TVazRltnIdx>(rltn_idx)) : nullptr;
  if (!accessor) throw EVazEngine(135, std::u16string(u"The expression has no record accessors"));
  return *accessor;
}

// A cell that holds anything but an array, an object of another class included, raises error 133
// before an index is looked at.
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
    // The indexes are on top of the stack here, hence the offset 0. They must stay there until the
    // array has found the element, and are popped before the result takes their place.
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
  // An object variable is pushed as a value even where a reference was asked for: it falls through
  // to the assignment below.
  if (reference && cell.Type->ColumnType() != ctRazObject) {
    stack.PushValueReference(cell.Value, cell.Type);
    return;
  }
  TVazDataValue* target = stack.Push(cell.Type);
  cell.Type->Assign(*target, *cell.Value, cell.Type);
}

}  // namespace

TRazModule* TRazInterpreter::CallModule(TRazProgram& program, uint16_t module_position) {
  // The list is built again for another program and also when the same program has gained or lost
  // units since.
  if (&program != FCallProgram || program.UnitCount() != static_cast<int32_t>(FCallModules.size())) {
    FCallProgram = &program;
    FCallModules.clear();
    for (int32_t i = 0; i < program.UnitCount(); ++i)
      FCallModules.push_back(dynamic_cast<TRazModule*>(program.GetUnit(i)));
  }
  // Jobs keep their place in the list as nil, so positions match the unit list. For the units
  // module, job, module, position 3 gives the second module, position 2 gives nil, and 0 or 4
  // gives nil by this test.
  if (module_position < 1 || module_position > FCallModules.size()) return nullptr;
  return FCallModules[module_position - 1u];
}

// FMachine is not fixed for the interpreter's life: RunNested puts another machine in its place
// for the time of an evaluation, so a reference to the machine must not be kept across one.
TRazInterpreter::TRazInterpreter()
    : FMachine(std::make_unique<TRazMachine>()),
      FPrintout(std::make_unique<TRazPrintout>()),
      FDecodedSteps(std::make_unique<std::array<TRazDecodedStep, kDecodedSteps>>()) {}

// Defined here rather than in the header because the members own types that the header only
// declares, and destroying them needs the complete types.
TRazInterpreter::~TRazInterpreter() = default;

// Runs the one instruction at the machine's current address. Operands are read in code order and
// the address moves with them, so by the time an instruction acts the address is behind it; a jump
// or call then simply sets another one. An unknown code raises the program defect.
void TRazInterpreter::ExecuteInstruction(TRazProgram& program) {
  TRazMachine& machine = *FMachine;
  TRazValueStack& stack = machine.ValueStack();
  int32_t address = machine.CurrentAddress();
  const uint16_t code = program.ExtractPCode(address);
  machine.SetCurrentAddress(address);
  // Each call consumes the next operand, so the calls must stand in separate statements in the
  // order of the code; as arguments of one call their order would be open.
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
  // Reading the target also moves the address behind the jump, which is where a conditional jump
  // that is not taken goes on.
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
      // The type comes first in the code and must be known before the literal behind it can be
      // extracted.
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
      // A reference instruction is numbered one above its value instruction, and the value
      // instruction's number doubles as the variable kind: reference instruction 5 gives kind 4.
      const uint16_t kind = reference ? static_cast<uint16_t>(code - 1) : code;
      PushVariable(machine, program, kind, reference, index, count);
      break;
    }
    // The meaning of the two words after the kind depends on it: the member index for a property,
    // relation and column for a table column, and variable index and number of indexes for a
    // variable. For columns and variables the assigned value stays on top as the value of the
    // assignment, to be popped by a later instruction.
    case rocAssign: {
      const uint16_t kind = word();
      const uint16_t w1 = word();
      const uint16_t w2 = word();
      if (kind == ratProperty) {
        // The object lies under the new value, so its cell's type names the class in which the
        // member is looked up.
        auto* raz_class = dynamic_cast<const TRazClass*>(stack.GetStackDataType(-2));
        if (!raz_class) throw EVazEngine(133);
        auto* member = dynamic_cast<TRazBuiltInProcedure*>(raz_class->GetMember(w1));
        if (!member) RaisePlain(kRazProgramDefect);
        member->ExecuteSetProperty(FContext, stack);
        break;
      }
      if (kind == ratTableColumn) {
        // Columns are written through the context's accessor set; the accessors of open for-each
        // loops, which reading a column prefers, are not asked here.
        TVazAccessor& accessor = ColumnAccessor(FContext, w1);
        CheckVazResult(accessor.PutFieldValue(static_cast<int16_t>(w2), *stack.GetStackDataValue(-1),
                                              stack.GetStackDataType(-1)));
        break;
      }
      const TVariableCell cell = VariableCell(machine, program, kind, w1);
      const TVazDataType* value_type = stack.GetStackDataType(-1);
      if (w2 > 0) {
        // The new value lies above the indexes, hence the offset -1. Afterwards the indexes are
        // dropped from under it, so that an indexed assignment leaves the stack as a plain one
        // does.
        ArrayOf(cell)->SetElement(stack, -1, w2, *stack.GetStackDataValue(-1), value_type);
        DropBelowTop(stack, w2);
      } else {
        // The variable's type does the assigning and is told the type of the value, so the
        // variable keeps its own type whatever is assigned to it.
        cell.Type->Assign(*cell.Value, *stack.GetStackDataValue(-1), value_type);
      }
      break;
    }
    case rocCallProcedure: {
      // Module positions count from 1 in the code and from 0 in GetModule. Both operands are read
      // before the call, so the address is already behind the instruction when the frame is made.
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
      // An id of a session class does not fall back on the library: without a session database it
      // ends here as well.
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
      // The frame is needed to know how many parameters to pop, so it is removed last. With 2
      // parameters and a height of 5, the pop leaves 3 and the result makes it 4: a call replaces
      // its arguments by one value. A band frame has no procedure and leaves just an empty cell,
      // which RunBandCode clears.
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
      // The truth is taken before the pop below removes the cell. The two Keep forms leave the
      // value on the stack, so it can serve as the result of the expression that was cut short.
      const bool truth = stack.GetStackDataType(-1)->GetInteger(*stack.GetStackDataValue(-1)) != 0;
      if (code == rocJumpIfTrue || code == rocJumpIfFalse) stack.Pop(1);
      // Jumps when the truth equals the one the instruction waits for. Jump-if-false on 0 compares
      // false with false and jumps; on 5 it compares true with false and goes on.
      if (truth == (code == rocJumpIfTrue || code == rocJumpIfTrueKeep)) machine.SetCurrentAddress(target);
      break;
    }
    case rocTry: {
      // The sign of the except address is kept as it is; ExecuteCode interprets it when an error
      // arrives.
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
      // Offsets count down from the top, so the six cells are read from -6, pushed first, to -1,
      // pushed last. They are only read here and not popped; RunBandCode empties the stack when
      // the code has ended.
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
      // The text lies under the width. Both are taken out of their cells before the pop releases
      // them.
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
      // Inside a for-each loop the column belongs to the loop's current record, found in the
      // innermost open loop that reads the relation. Only when no open loop does is the record of
      // the context used.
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
      // Trace-into stops at each source position. Step-over stops only when the call stack is no
      // higher than when the run began: started at height 2, it runs through a called procedure at
      // height 3 and stops at 2, or at 1 after a return. The state set here ends the loop in
      // ExecuteCode, and the address already points behind this instruction.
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
  // Table statements need the catalog alone, but reach it through the accessor set, so a context
  // without one fails with the error that column access gives.
  TVazAccessorSet* accessors = context ? context->AccessorSet() : nullptr;
  TVazCatalog* catalog = accessors ? accessors->Catalog() : nullptr;
  if (!catalog) throw EVazEngine(135, std::u16string(u"The expression has no record accessors"));
  return *catalog;
}

}  // namespace

void TRazInterpreter::ExecuteForEachBegin(TRazProgram& program) {
  TRazMachine& machine = *FMachine;
  // The address is moved in a local copy over the count, the relations and the condition. The
  // condition is translated for the query, not run as instructions, so the machine must continue
  // behind it.
  int32_t a = machine.CurrentAddress();
  const uint16_t count = program.ExtractWord(a);
  std::vector<TVazRltnIdx> rltn_idxs;
  for (uint16_t i = 0; i < count; ++i) rltn_idxs.push_back(static_cast<TVazRltnIdx>(program.ExtractWord(a)));
  TVazCatalog& catalog = CatalogOf(FContext);
  auto loop = std::make_unique<TRazForEachLoop>(catalog, rltn_idxs);
  loop->SetCondition(TranslateRazCondition(program, a, catalog));
  machine.SetCurrentAddress(a);
  // The loop is opened last: an error while translating the condition leaves no half-made loop on
  // the machine.
  machine.EnterLoop(std::move(loop));
}

void TRazInterpreter::ExecuteForEachNext() {
  TRazMachine& machine = *FMachine;
  TRazForEachLoop* loop = machine.GetActiveLoop();
  if (!loop) RaisePlain(kRazProgramDefect);
  // A jump out of the loop lies directly behind this instruction. While there is a record, the
  // address skips that jump and enters the body; when there is none, the loop is freed and the
  // jump is the next instruction to run.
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
  // The whole statement is decoded with a local address, and none of its value and assignment code
  // is run by ExecuteInstruction: the values become query elements, the assignments a list of
  // targets.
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
    // Translating the value has moved the address up to its assignment, which must follow at once.
    if (program.ExtractPCode(a) != rocAssign) RaisePlain("Assignment expected");
    const uint16_t kind = program.ExtractWord(a);
    const uint16_t index = program.ExtractWord(a);
    const uint16_t index_count = program.ExtractWord(a);
    // Only plain variables can be targets: properties, table columns and array elements are
    // refused. The index count is read before the check, so the address is already behind the
    // assignment.
    if ((kind != ratLocal && kind != ratParameter && kind != ratGlobal) || index_count != 0)
      RaisePlain("Assignment expected");
    targets.push_back(TTarget{kind, index});
    // The operand is read only when the code was a pop, since the right side of the test is
    // skipped otherwise.
    if (program.ExtractPCode(a) != rocPop || program.ExtractWord(a) != 1) RaisePlain(kRazProgramDefect);
  }
  const auto rltn_idx = static_cast<TVazRltnIdx>(program.ExtractWord(a));
  std::unique_ptr<TVazSearchCondition> condition = TranslateRazCondition(program, a, catalog);
  machine.SetCurrentAddress(a);
  RunRazSelectInto(catalog, std::move(elements), rltn_idx, std::move(condition),
                   [&](int32_t column, const TVazDataValue& value, const TVazDataType* type) {
                     // Columns arrive numbered from 0 in the order of the assignments, so column 1
                     // goes into the second target. The cell is looked up at delivery, not kept
                     // from decoding, and its own type takes the value over.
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
    // Each entry carries the address of the variable's cell, so the statement is given the cells
    // themselves and not copies made here.
    for (int32_t i = 0; i < procedure->LocalVariableCount(); ++i) {
      TRazVariable* variable = procedure->GetLocalVariable(i);
      parameters.push_back(
          TRazStatementParameter{variable->Name(), variable->DataType(), variable->DataValuePtr(), variable->DataType()});
    }
    for (int32_t i = 0; i < procedure->ParameterCount(); ++i) {
      // A parameter has two types that may differ: the declared one and that of the argument the
      // caller pushed. A local has one, given twice above.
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
  // The level is taken anew for each run, so a step-over counts from the procedure in which
  // execution was last stopped.
  if (FDebugMode == tdmStepOver) FStepOverStackLevel = FMachine->CallStackHeight();
  do {
    try {
      // While an error waits to be raised again, each instruction goes through the general path
      // with this check before it. The faster paths may run many instructions in a row and could
      // pass the waiting address. Without a pending error they go first, and the general path gets
      // only the instruction that both left undone.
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
      // Unwinding takes the block away, so an error raised in its except part goes to the next
      // outer block. An except address of 0 means that the block has no handler, and the error
      // goes to the caller.
      if (!FMachine->UnwindToTryBlock(block) || block.ExceptAddress == 0) throw;
      if (block.ExceptAddress > 0) {
        FMachine->SetCurrentAddress(block.ExceptAddress);
      } else {
        // A block without except part: its finally part runs, and the error
        // is raised again behind it.
        FMachine->AddPendingRaise(block.ContinueAddress, std::current_exception());
        // An except address of -240 means a finally part at 240. The error is stored first, to be
        // raised at the block's continue address once that part has run.
        FMachine->SetCurrentAddress(-block.ExceptAddress);
      }
    }
    // Code lies at addresses 1 to Size() - 1. In a program of size 50, address 0 or 50 ends the
    // run; the test also covers an address set by the error handling above. At the end of the code
    // tdsNone replaces a debug stop made by the last instruction.
    const int32_t address = FMachine->CurrentAddress();
    if (address < 1 || address >= program.Size()) FDebugState = tdsNone;
  } while (FDebugState == tdsRunning);
}

void TRazInterpreter::RunNested(std::string_view token_stream, TRazContext* context,
                                const std::function<void(TRazValueStack&)>& take_result) {
  std::unique_ptr<TRazProgram> own_program;
  // While a program is loaded, the code is appended to it, so that calls and globals in the code
  // resolve against that program's units. Otherwise the code gets a program of its own.
  TRazProgram* program = FProgram;
  int32_t start = 1;
  int32_t cut_at = 0;
  if (program) {
    cut_at = program->AppendCode(token_stream);
    // Addresses count from 1: when AppendCode returns 200, the new code starts at 201, and cutting
    // at 200 on the way out takes exactly this code away again.
    start = cut_at + 1;
  } else {
    // A condition runs once per record: the program and machine of the
    // last evaluation are used again rather than made anew.
    own_program = FSpareProgram ? std::move(FSpareProgram) : std::make_unique<TRazProgram>();
    own_program->AssignTokens(token_stream);
    program = own_program.get();
  }
  // The outer machine is put aside whole, so its stacks, loops and address need no saving one by
  // one. The interpreter's own fields do, and are copied here.
  std::unique_ptr<TRazMachine> outer_machine = std::move(FMachine);
  TRazContext* outer_context = FContext;
  const TRazDebugMode outer_mode = FDebugMode;
  const TRazDebugState outer_state = FDebugState;
  const uint16_t outer_unit = FCurrentUnitId;
  const int32_t outer_line = FCurrentLineNo;
  // Nested evaluations may themselves evaluate code, so several machines can be in use at once;
  // the pool grows to the deepest nesting reached.
  if (FSpareMachines.empty()) {
    FMachine = std::make_unique<TRazMachine>();
  } else {
    FMachine = std::move(FSpareMachines.back());
    FSpareMachines.pop_back();
  }
  FContext = context;
  // Source positions in the nested code must not stop a debugged outer run, so it runs in plain
  // mode whatever the outer mode is.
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
      // An evaluation nested in this one may have put its own program here already. One spare is
      // enough; this program is then freed when the function ends.
      if (!FSpareProgram) FSpareProgram = std::move(own_program);
    } else {
      program->CutCode(cut_at);
    }
    // Machines in the pool are reset before they are stored, so the next evaluation finds empty
    // stacks and no open loops.
    FMachine->Reset();
    FSpareMachines.push_back(std::move(FMachine));
    FMachine = std::move(outer_machine);
  };
  // Code run on its own, not inside a running program, ends a run.
  const bool ends_run = own_program != nullptr;
  // Whether this ends a run is settled above, before restore() can move the program away and leave
  // own_program empty.
  try {
    FMachine->SetCurrentAddress(start);
    ExecuteCode(*program);
    // The result must be fetched before restore(), which resets the machine whose stack holds it.
    // An error raised while fetching counts as a failed run.
    take_result(FMachine->ValueStack());
  } catch (...) {
    restore();
    if (ends_run) EndContextRun(context, true);
    throw;
  }
  // This stands outside the try block, so an error raised while the run is being ended reaches the
  // caller without the state being restored a second time.
  restore();
  if (ends_run) EndContextRun(context, false);
}

const TVazDataType* TRazInterpreter::EvaluateScalarExpression(std::string_view token_stream, TRazContext* context,
                                                              TVazDataValue& result_value,
                                                              const TVazDataType* result_type) {
  const TVazDataType* answer = nullptr;
  RunNested(token_stream, context, [&](TRazValueStack& stack) {
    // An empty stack or left-over cells both mean that the code was not one expression.
    if (stack.Height() != 1) throw EVazEngine(161);
    const TVazDataType* type = stack.GetStackDataType(-1);
    // Types are compared by address. The value is converted only when another type is asked for;
    // otherwise it is copied. Either way the result no longer depends on the cell, which the pop
    // below releases.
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
    // Raised inside RunNested's guarded part, so for code run on its own the run ends as failed
    // and the column edits of its cursor objects are cancelled.
    if (stack.Height() != 0) throw EVazEngine(161);
  });
}

void TRazInterpreter::StartProcedure(std::u16string_view procedure_name, TRazContext* context,
                                     TRazProgram* raz_program, std::u16string_view accessible_units) {
  // Whatever an earlier run left is cleared first. The failures below reset again, so that no
  // program stays set: RunNested would take it for a running one.
  Reset();
  FContext = context;
  FProgram = raz_program;
  TRazModule* found = nullptr;
  TRazProcedure* procedure = nullptr;
  size_t begin = 0;
  // The test is <= so that the name after the last comma is taken too. In "A, B" the first pass
  // cuts out "A", the second " B", trimmed to "B", and the next start of 5 is beyond the size of
  // 4. An empty list is looked up as one empty name.
  while (begin <= accessible_units.size()) {
    size_t end = accessible_units.find(u',', begin);
    if (end == std::u16string_view::npos) end = accessible_units.size();
    std::u16string_view unit_name = accessible_units.substr(begin, end - begin);
    while (!unit_name.empty() && unit_name.front() == u' ') unit_name.remove_prefix(1);
    while (!unit_name.empty() && unit_name.back() == u' ') unit_name.remove_suffix(1);
    const int32_t position = raz_program->FindUnit(unit_name);
    auto* module = position >= 0 ? dynamic_cast<TRazModule*>(raz_program->GetUnit(position)) : nullptr;
    // Units are checked even after the procedure has been found, so an unknown name, or that of a
    // job, late in the list still fails the start.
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
  // There is no way to pass arguments here, so only procedures without parameters can be started.
  if (procedure->ParameterCount() > 0) {
    Reset();
    RaisePlain("Not enough parameters");
  }
  procedure->InitLocalVariables();
  // Only the frame is made and the address set; nothing runs until Run is called.
  FMachine->CallUserProcedure(procedure, found);
}

void TRazInterpreter::Run(TRazDebugMode debug_mode) {
  if (!FProgram) RaisePlain(kRazProgramDefect);
  // Steps decoded in an earlier run may no longer fit the program, so each run begins by decoding
  // afresh, also when it continues after a debug stop.
  ForgetDecodedSteps();
  FDebugMode = debug_mode;
  FDebugState = tdsRunning;
  try {
    ExecuteCode(*FProgram);
  } catch (...) {
    FDebugMode = tdmRun;
    // The run is ended before Reset, which forgets the context that has to be told of the failure.
    EndContextRun(FContext, true);
    Reset();
    throw;
  }
  FDebugMode = tdmRun;
  // After a debug stop the state is not tdsNone: program, context and machine stay as they are,
  // and the next Run continues from the current address.
  if (FDebugState == tdsNone) {
    // The started procedure's return has left its result, or an empty cell, which nobody takes.
    if (FMachine->ValueStack().Height() > 0) FMachine->ValueStack().Pop(1);
    TRazContext* context = FContext;
    // Program and context are forgotten before the run is ended, so an error raised while edits
    // are posted leaves the interpreter without a loaded program.
    FProgram = nullptr;
    FContext = nullptr;
    EndContextRun(context, false);
  }
}

void TRazInterpreter::Reset() {
  // Debug mode, printout and last source position are not touched, so the position of an error can
  // still be asked for after a failed run has been reset.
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

// One pointer for the whole process, not one per interpreter: PrintJob sets it at its start and
// clears it in finish().
TRazPrintout* GCurrentPrintout = nullptr;

}  // namespace

TRazPrintout* CurrentRazPrintout() { return GCurrentPrintout; }

void TRazInterpreter::RunBandCode(TRazProgram& program, TRazBand* band, int32_t address) {
  // A null band stands for the job's own code. The state must be set to running for each band,
  // because the end of the band before has left it at tdsNone.
  FMachine->CallJobBand(band, address);
  FDebugState = tdsRunning;
  ExecuteCode(program);
  // The band's return leaves the call's value.
  if (FMachine->ValueStack().Height() > 0) FMachine->ValueStack().Pop(FMachine->ValueStack().Height());
}

void TRazInterpreter::PrintJob(std::u16string_view job_name, TRazProgram* raz_program) {
  // Both look-up errors are raised before anything is changed, so they need no clean-up.
  const int32_t position = raz_program->FindUnit(job_name);
  if (position < 0) RaisePlain("Job not found");
  auto* job = dynamic_cast<TRazJob*>(raz_program->GetUnit(position));
  if (!job) RaisePlain("Not a job");
  ForgetCallModules();
  TRazPrintout& printout = *FPrintout;
  GCurrentPrintout = &printout;
  const TRazDebugMode outer_mode = FDebugMode;
  FDebugMode = tdmRun;
  // Shared by the normal and the failing way out: the document is closed in both cases, and the
  // machine is left empty.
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
    // The job's own code runs first, as a band of its own, so that what it sets up, such as fonts,
    // is there for the bands that follow.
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
      // Printing the footer sets the footer height to 0, which is why print_band saves the height
      // before a page break and puts it back afterwards.
      printout.SetFooterHeight(0);
      printout.EndBand();
      printout.EndFooter();
    };
    // The footer is run once just for measuring, and the page height it reaches is noted for the
    // bands to come. Its code therefore runs more often than it is printed: with two page breaks
    // four times, once to measure, twice at the breaks and once at the end.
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
      // While EndBand returns false, the page is closed with the footer, a new one is begun with
      // the header, and EndBand is tried again. The band's code is not repeated; only footer and
      // header code runs at each break.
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
    // The last page is not closed by a break, so its footer is printed here.
    print_footer();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}


}  // namespace vaz
