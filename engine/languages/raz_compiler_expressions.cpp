// TRazCompiler: expressions, their terms and factors, designators, members,
// calls and arguments.

#include "engine/languages/raz_compiler.h"

#include <algorithm>
#include <memory>

#include "engine/foundation/column_types.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_compiler_support.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/raz_instructions.h"
#include "engine/languages/raz_library.h"
#include "engine/languages/raz_printout.h"
#include "engine/languages/raz_program.h"
#include "engine/languages/raz_table_statements.h"
#include "engine/scanner/raz_literal.h"
#include "platform/os/errors.h"
#include "platform/os/file.h"

namespace vaz {

namespace {

// Gate for array indexes and for the selector of Choice. A null type, which a call of a procedure
// without result yields, counts as no index type, so callers need no null check of their own.
// Enumerations pass, so an array can be indexed by an enumeration value.
bool IsIndexType(const TVazDataType* type) {
  if (!type) return false;
  switch (type->ColumnType()) {
    case ctInt16:
    case ctByte:
    case ctEnum:
    case ctLongInt:
    case ctInt64:
      return true;
    default:
      return false;
  }
}

// The type of an arithmetic operation: engine error 161 for an operand
// without value (a call of a procedure without result), 44 for types the
// operator cannot combine.
const TVazDataType* ResultType(TVazDataBinaryOperator op, const TVazDataType* left, const TVazDataType* right) {
  if (!left || !right) throw EVazEngine(161);
  const TVazDataType* type = TVazDataType::GetResultDataType(op, left, right);
  if (!type) throw EVazEngine(44, TypeName(left) + u"->" + TypeName(right));
  return type;
}

constexpr char kNotEnoughParameters[] = "Not enough parameters";

}  // namespace

// ---------------------------------------------------------------------------
// Expressions

// Expression = Term { ( "+" | "-" ) Term }.
const TVazDataType* TRazCompiler::ParseExpression() {
  // Operands are emitted before their operator, so the p-code is in postfix order: "a - b * 2"
  // gives a, b, 2, multiply, subtract. The loop groups from the left: "a - b - c" subtracts b
  // before c is even read.
  const TVazDataType* type = ParseTerm();
  while (FScanner.CurrentTokenType() == tptPlus || FScanner.CurrentTokenType() == tptMinus) {
    // The operator has to be remembered here, because reading on replaces the current token before
    // the instruction can be appended.
    const bool plus = FScanner.CurrentTokenType() == tptPlus;
    FScanner.ReadNextToken();
    const TVazDataType* right = ParseTerm();
    FProgram->AppendPCode(plus ? rocAdd : rocSubtract);
    type = ResultType(plus ? dboPlus : dboMinus, type, right);
  }
  // Without an operator the term's type passes through unchecked and may be null, for a procedure
  // without result. Callers that need a value must test for it, as ParseArguments does.
  return type;
}

// Term = Factor { ( "*" | "/" ) Factor }; the type combines the first
// factor's type with each new one.
const TVazDataType* TRazCompiler::ParseTerm() {
  // Factors bind tighter than the operators of ParseExpression simply because this loop has
  // consumed every "*" and "/" before control returns there.
  const TVazDataType* first = ParseFactor();
  const TVazDataType* type = first;
  while (FScanner.CurrentTokenType() == tptAsterisk || FScanner.CurrentTokenType() == tptSlash) {
    const bool multiply = FScanner.CurrentTokenType() == tptAsterisk;
    FScanner.ReadNextToken();
    const TVazDataType* right = ParseFactor();
    FProgram->AppendPCode(multiply ? rocMultiply : rocDivide);
    type = ResultType(multiply ? dboMultiply : dboDivide, first, right);
  }
  return type;
}

// Appends a numeric literal whose text may carry a leading sign; the literal parser chooses the
// type. The scanner is not moved, so the caller reads past the number.
const TVazDataType* TRazCompiler::AppendNumber(std::u16string_view text) {
  const TVazDataType* type = nullptr;
  TVazDataValue value;
  ParseRazLiteral(text, value, type);
  // The value belongs to this method and is released through its own type on both paths, also when
  // appending fails.
  try {
    FProgram->AppendLiteralValue(type, value);
  } catch (...) {
    type->DoneValue(value);
    throw;
  }
  type->DoneValue(value);
  return type;
}

// Enumeration values of table columns and of the library both end up here as 64-bit literals, so
// the p-code keeps the number and not the name.
void TRazCompiler::AppendInteger(int64_t value) { FProgram->AppendInt64Value(RazType(ctInt64), value, true); }

// Reads one operand and appends the code that puts its value in place. On return the scanner
// stands on the token behind the operand, which is what the operator loops of ParseTerm and
// ParseExpression test.
const TVazDataType* TRazCompiler::ParseFactor() {
  switch (FScanner.CurrentTokenType()) {
    // Parentheses leave no instruction behind; the order of the emitted code alone expresses them.
    // "(a + b) * c" gives a, b, add, c, multiply.
    case tptLeftParenthesis: {
      FScanner.ReadNextToken();
      const TVazDataType* type = ParseExpression();
      FScanner.SkipToken(tptRightParenthesis);
      return type;
    }
    case tptPlus:
    case tptMinus: {
      // A sign is accepted only directly before a number and becomes part of the literal: "2 * -3"
      // appends 2, -3, multiply. There is no negate instruction here, so "-x" fails at the token
      // check. In "a - 1" the minus never gets here, as ParseExpression has already taken it as
      // the operator.
      const std::u16string sign = FScanner.CurrentTokenString();
      FScanner.ReadNextToken();
      FScanner.CheckTokenType(tptNumericLiteral);
      const TVazDataType* type = AppendNumber(sign + FScanner.CurrentTokenString());
      FScanner.ReadNextToken();
      return type;
    }
    case tptNumericLiteral: {
      const TVazDataType* type = AppendNumber(FScanner.CurrentTokenString());
      FScanner.ReadNextToken();
      return type;
    }
    case tptTrue:
    case tptFalse: {
      const TVazDataType* type = RazType(ctBoolean);
      TVazDataValue value;
      type->SetInteger(value, FScanner.CurrentTokenType() == tptTrue ? 1 : 0);
      FProgram->AppendLiteralValue(type, value);
      type->DoneValue(value);
      FScanner.ReadNextToken();
      return type;
    }
    case tptStringLiteral: {
      const TVazDataType* type = RazType(ctWideString);
      FProgram->AppendStringLiteral(type, FScanner.CurrentTokenString(), true);
      FScanner.ReadNextToken();
      return type;
    }
    case tptIdentifier:
      return ParseDesignator();
    default: {
      // The exception carries the active class, or 0 without one, so that a handler can tell whose
      // members could have stood at this position.
      const TRazClass* active = ActiveClass();
      throw FScanner.MemberExpected(active ? active->EnglishName() : u"[Unknown]", true,
                                    static_cast<int16_t>(active ? FActiveClassId : 0));
    }
  }
}

// Designator = Primary { "." Member }.
const TVazDataType* TRazCompiler::ParseDesignator() {
  // Each element's type is the class in which the next member is looked up. The dots of
  // "Table.Column" and "Enumeration.Value" are consumed inside ParsePrimary, so this loop sees
  // only the dots behind a complete primary.
  const TVazDataType* type = ParsePrimary();
  while (FScanner.CurrentTokenType() == tptDot) {
    FScanner.ReadNextToken();
    type = ParseMember(type);
  }
  return type;
}

// Takes a single step and does not follow further dots, so the caller can look at the token behind
// each element before it goes on.
const TVazDataType* TRazCompiler::ParseDesignatorElement(const TVazDataType* chain_type) {
  return chain_type ? ParseMember(chain_type) : ParsePrimary();
}

uint16_t TRazCompiler::ParseIndexes() {
  // Without a bracket nothing is consumed and 0 tells AppendVariable that the whole variable is
  // meant. With one, at least one index is required, since "[]" fails in ParseExpression.
  if (FScanner.CurrentTokenType() != tptLeftBracket) return 0;
  FScanner.ReadNextToken();
  uint16_t count = 0;
  for (;;) {
    const TVazDataType* type = ParseExpression();
    CheckIntegerType(type, TypeName(type) + u"->" + RazType(ctInt64)->RazName());
    ++count;
    if (FScanner.CurrentTokenType() != tptComma) break;
    FScanner.ReadNextToken();
  }
  FScanner.SkipToken(tptRightBracket);
  return count;
}

void TRazCompiler::CheckIntegerType(const TVazDataType* type, std::u16string_view what) {
  // The text is copied into the exception, because the view may point to a temporary of the
  // caller.
  if (!IsIndexType(type)) throw EVazEngine(44, std::u16string(what));
}

const TVazDataType* TRazCompiler::AppendVariable(uint16_t code, uint16_t index, const TVazDataType* type,
                                                 int32_t position, const std::u16string& name, TRazVariable* variable) {
  // Expects the scanner still on the name. The use is reported before anything further is read, so
  // for "a[i]" the callback sees a before i.
  Referenced(position, name, variable, nullptr);
  FScanner.ReadNextToken();
  // Index code comes before the variable instruction, which then states how many indexes precede
  // it: "a[i, 3]" appends i, 3, then the code, the variable's index and the count 2. A plain
  // variable has the count 0.
  const uint16_t count = ParseIndexes();
  FProgram->AppendPCode(code);
  FProgram->AppendWord(index);
  FProgram->AppendWord(count);
  if (count == 0) return type;
  // Only array classes can be indexed; the designator then continues with the element type, so a
  // member may follow as in "a[1].Name".
  auto* array_class = dynamic_cast<const TRazArrayClass*>(type);
  if (!array_class) throw EVazEngine(44, TypeName(type) + u"->array");
  return array_class->ElementType();
}

const TVazDataType* TRazCompiler::AppendBuiltInCall(uint16_t class_id, int32_t member_idx) {
  const TRazClass* raz_class = Library()->GetClass(class_id);
  const TRazProcedure* member = raz_class->GetMember(member_idx);
  // The caller has already appended what stands in the object's place and has read past the name.
  // Arguments come next and the call last; this order matches ParseMember.
  ParseArguments(member);
  FProgram->AppendPCode(rocCallBuiltIn);
  FProgram->AppendWord(class_id);
  FProgram->AppendWord(static_cast<uint16_t>(member_idx));
  // The declared result type goes through the environment before use, unlike in ParseMember, which
  // returns it as it is.
  return FEnvironment->SessionType(member->ResultType());
}

const TVazDataType* TRazCompiler::ParsePrimary() {
  FScanner.CheckTokenType(tptIdentifier);
  const std::u16string name = FScanner.CurrentTokenString();
  const int32_t position = FScanner.CurrentTokenPosition();
  // The lookups run from the narrowest scope outwards and the first hit wins, so their order is
  // part of the language. A parameter "Total" hides a global "Total", and a member of the active
  // class hides that global too. Moving a step changes the meaning of existing sources.
  int32_t index = -1;
  // 1, 2: parameters and locals of the procedure.
  if (FProcedure && (index = FProcedure->FindParameter(name)) >= 0) {
    TRazParameter* parameter = FProcedure->GetParameter(index);
    return AppendVariable(rocParameterReference, static_cast<uint16_t>(index), parameter->DataType(), position, name,
                          parameter);
  }
  if (FProcedure && (index = FProcedure->FindLocalVariable(name)) >= 0) {
    TRazVariable* variable = FProcedure->GetLocalVariable(index);
    return AppendVariable(rocLocalReference, static_cast<uint16_t>(index), variable->DataType(), position, name,
                          variable);
  }
  // 3: a member of the active class, on the active object.
  if (const TRazClass* active = ActiveClass()) {
    int32_t member = -1;
    if (FEnvironment->FindMember(static_cast<uint16_t>(FActiveClassId), name, member)) {
      // The active object takes the place of the expression before a dot. The scanner stays on the
      // name, because ParseMember reads it as the member.
      FProgram->AppendPCode(rocPushActiveObject);
      return ParseMember(active);
    }
  }
  // 4: a global of the module.
  if (FModule && (index = FModule->FindGlobalVariable(name)) >= 0) {
    TRazVariable* variable = FModule->GetVariable(index);
    return AppendVariable(rocGlobalReference, static_cast<uint16_t>(index), variable->DataType(), position, name,
                          variable);
  }
  // 5: a procedure of the module.
  if (FModule && (index = FModule->FindProcedure(name)) >= 0) {
    TRazProcedure* procedure = FModule->GetProcedure(index);
    // Reported before the arguments are parsed, so uses inside them follow the use of the
    // procedure.
    Referenced(position, name, nullptr, procedure);
    FScanner.ReadNextToken();
    ParseArguments(procedure);
    FProgram->AppendPCode(rocCallProcedure);
    // A procedure is addressed by the position of its unit in the program and its index in the
    // module. The index must therefore not change once a call has been compiled.
    FProgram->AppendWord(FUnitPosition);
    FProgram->AppendWord(static_cast<uint16_t>(index));
    return procedure->ResultType();
  }
  // 6: Choice, a static procedure of the active class or of a default class.
  if (RazSameName(name, u"Choice")) return ParseChoice();
  if (FEnvironment && Library()) {
    uint16_t class_id = 0;
    int32_t member = -1;
    // The active class takes precedence over the default classes. A class id of 0 stands for "not
    // found", which lets the name fall through to the table columns.
    if (FActiveClassId > 0 && (member = FEnvironment->FindStaticProcedure(static_cast<uint16_t>(FActiveClassId), name)) >= 0)
      class_id = static_cast<uint16_t>(FActiveClassId);
    else if (!FEnvironment->FindStaticDefaultProcedure(name, class_id, member))
      class_id = 0;
    if (class_id > 0) {
      // A static procedure has no object, so an empty entry is pushed where a member call would
      // have one. It must precede the arguments.
      FProgram->AppendPCode(rocPushEmpty);
      FScanner.ReadNextToken();
      return AppendBuiltInCall(class_id, member);
    }
  }
  // 7: a table column.
  TVazRltnIdx rltn_idx = 0;
  int16_t column_no = 0;
  const TVazDataType* column_type = nullptr;
  // On success the scanner is already behind the column, so nothing is read here. On failure it
  // still stands on the name, which the next steps rely on.
  if (TryParseTableColumn(rltn_idx, column_no, column_type)) {
    FProgram->AppendPCode(rocTableColumn);
    FProgram->AppendWord(static_cast<uint16_t>(rltn_idx));
    FProgram->AppendWord(static_cast<uint16_t>(column_no));
    return column_type;
  }
  // 8: an enumeration value of a table column.
  int32_t enum_value = 0;
  if (FEnvironment && FEnvironment->FindDbEnumValue(name, enum_value)) {
    AppendInteger(enum_value);
    FScanner.ReadNextToken();
    return RazType(ctInt64);
  }
  // 9: Enumeration.Value of the library.
  if (FEnvironment && Library()) {
    // Once the name is known as an enumeration there is no way back: a missing dot or an unknown
    // value is an error, not a reason to try something else. The result keeps the enumeration's
    // type although the literal is a plain integer, so parameter checks can tell enumerations
    // apart.
    if (const uint16_t enum_id = FEnvironment->FindEnumeration(name)) {
      const TVazEnumType* enumeration = Library()->GetEnumeration(enum_id);
      FScanner.ReadNextToken();
      FScanner.SkipToken(tptDot);
      FScanner.CheckTokenType(tptIdentifier);
      int32_t value = 0;
      if (!enumeration->TryFindEnumValue(FScanner.CurrentTokenString(), value))
        FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptIdentifier);
      AppendInteger(value);
      FScanner.ReadNextToken();
      return enumeration;
    }
  }
  // Reached when no lookup knows the name. The call throws, which is why no return follows.
  FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptIdentifier);
}

// After ".": a member of the class chain_type: result slot for object,
// the arguments, call built-in.
const TVazDataType* TRazCompiler::ParseMember(const TVazDataType* chain_type) {
  // The cast also yields null for a null type, so a dot behind a call without result ends in the
  // same error 44, with nothing before the arrow.
  auto* raz_class = dynamic_cast<const TRazClass*>(chain_type);
  if (!raz_class) throw EVazEngine(44, (chain_type ? chain_type->SqlName() : std::u16string()) + u"->class");
  int32_t member = -1;
  // After the dot a keyword names a member too (a cursor's "Next").
  const std::u16string& text = FScanner.CurrentTokenString();
  // The test on the first character admits word-like keywords and keeps out operators and
  // punctuation. For any other token the member stays -1 and the error below is raised.
  if (FScanner.CurrentTokenType() == tptIdentifier ||
      (RazKeywordText(FScanner.CurrentTokenType()).size() > 0 && !text.empty() && IsRazIdentStartChar(text[0])))
    member = FEnvironment ? FEnvironment->FindClassMember(raz_class, text) : raz_class->FindMember(text);
  if (member < 0) throw FScanner.MemberExpected(raz_class->EnglishName(), false, static_cast<int16_t>(raz_class->Id()));
  FScanner.ReadNextToken();
  // The slot has to be appended before the arguments, since these put further values behind it.
  FProgram->AppendPCode(rocResultSlotForObject);
  const TRazProcedure* procedure = raz_class->GetMember(member);
  ParseArguments(procedure);
  FProgram->AppendPCode(rocCallBuiltIn);
  FProgram->AppendWord(raz_class->Id());
  FProgram->AppendWord(static_cast<uint16_t>(member));
  return procedure->ResultType();
}

void TRazCompiler::ParseArguments(const TRazProcedure* raz_procedure, bool read_on) {
  const int32_t count = raz_procedure->ParameterCount();
  // Without parameters not even an empty "()" is consumed; a parenthesis there stays the current
  // token for the caller.
  if (count == 0) return;
  FScanner.SkipToken(tptLeftParenthesis);
  int32_t given = 0;
  if (FScanner.CurrentTokenType() != tptRightParenthesis) {
    for (;;) {
      const TRazParameter* parameter = raz_procedure->GetParameter(given);
      // Program positions are 1-based, so this is where the argument's first instruction will
      // land.
      const int32_t start = FProgram->Size() + 1;
      const TVazDataType* type = nullptr;
      try {
        type = ParseExpression();
      } catch (ERazMemberExpected& e) {
        // Adds the parameter's type to the error on its way out, which allows the values of an
        // expected enumeration to be offered at this position.
        e.SetExpectedDataType(parameter->DataType());
        throw;
      }
      if (!type) throw EVazEngine(161);
      // A variable is first compiled as a reference. For a parameter passed by value the
      // argument's first instruction is changed to the code one below it; other parameters keep
      // the reference. This depends on the numbering in raz_instructions.h: each of the three
      // reference codes must directly follow its counterpart.
      if (parameter->PassType() == tppIn) {
        int32_t position = start;
        const uint16_t code = FProgram->PeekPCode(position);
        if (code == rocLocalReference || code == rocParameterReference || code == rocGlobalReference)
          FProgram->ReplacePCode(position, static_cast<uint16_t>(code - 1));
      }
      // Only convertibility is checked; no conversion instruction is appended.
      if (!TVazDataType::CanConvert(type, parameter->DataType(), false))
        throw EVazEngine(44, TypeName(type) + u"->" + TypeName(parameter->DataType()));
      ++given;
      if (FScanner.CurrentTokenType() != tptComma) break;
      // Keeps the parameter lookup at the top of the loop in range: with two parameters, the comma
      // after the second argument is already the error.
      if (given >= count) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptRightParenthesis);
      FScanner.ReadNextToken();
    }
  }
  FScanner.CheckTokenType(tptRightParenthesis);
  if (read_on) FScanner.ReadNextToken();
  // Omitted trailing parameters are filled with their defaults as literals, so the call always
  // finds the full count. With three parameters, the last two optional, "F(1)" appends 1 and two
  // defaults. The first missing parameter that is not optional ends the compilation.
  for (; given < count; ++given) {
    const TRazParameter* parameter = raz_procedure->GetParameter(given);
    if (!parameter->IsOptional()) throw Exception(std::string(kNotEnoughParameters));
    const TVazDataType* type = parameter->DataType();
    TVazDataValue value;
    TVazDataType::InitValue(value);
    type->GetDefault(value);
    try {
      FProgram->AppendLiteralValue(type, value);
    } catch (...) {
      type->DoneValue(value);
      throw;
    }
    type->DoneValue(value);
  }
}

// "Choice" "(" Index "," Value { "," Value } ")".
const TVazDataType* TRazCompiler::ParseChoice() {
  FScanner.ReadNextToken();
  FScanner.SkipToken(tptLeftParenthesis);
  // The selector is checked but does not take part in the common type of the values.
  CheckIntegerType(ParseExpression(), u"Integer");
  const TVazDataType* common = nullptr;
  // Counts the index as well as the values, so "Choice(i, 'a', 'b')" appends the instruction with
  // 3.
  uint16_t n = 1;
  do {
    FScanner.SkipToken(tptComma);
    const TVazDataType* type = ParseExpression();
    ++n;
    if (!common) {
      common = type;
    } else if (!TVazDataType::CanConvert(type, common, false)) {
      // The common type gives way only when the new value does not convert to it but it converts
      // to the new type. If neither direction works, the values cannot stand together.
      if (!TVazDataType::CanConvert(common, type, false)) throw EVazEngine(44, u"Choice");
      common = type;
    }
  } while (FScanner.CurrentTokenType() == tptComma);
  FScanner.SkipToken(tptRightParenthesis);
  FProgram->AppendPCode(rocChoice);
  FProgram->AppendWord(n);
  return common;
}

bool TRazCompiler::TryParseTableColumn(TVazRltnIdx& rltn_idx, int16_t& column_no, const TVazDataType*& column_type) {
  if (!FEnvironment || FScanner.CurrentTokenType() != tptIdentifier) return false;
  const std::u16string name = FScanner.CurrentTokenString();
  // A name that denotes an open table is settled here: if no known column follows, the result is
  // false without trying the name as an unqualified column.
  if (FEnvironment->FindCursor(name, rltn_idx)) {
    FScanner.SaveState();
    FScanner.ReadNextToken();
    if (FScanner.CurrentTokenType() == tptDot) {
      FScanner.ReadNextToken();
      if (FScanner.CurrentTokenType() == tptIdentifier &&
          FEnvironment->FindTableColumn(rltn_idx, FScanner.CurrentTokenString(), column_no, column_type)) {
        // The saved state is dropped on success and restored on failure, so each save is matched
        // by exactly one of the two.
        FScanner.ClearState();
        FScanner.ReadNextToken();
        return true;
      }
    }
    // Up to two tokens may have been read by now. The outputs can be changed even though the
    // result is false, so they count only when it is true.
    FScanner.RestoreState();
    return false;
  }
  // Nothing has been read on this path yet, so failure needs no restoring.
  if (!FEnvironment->FindTableColumn(name, rltn_idx, column_no, column_type)) return false;
  FScanner.ReadNextToken();
  return true;
}

}  // namespace vaz
