// TRazCompiler: statements (if, loops, for each, try, table statements,
// assignments) and the conditions they test.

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

// The comparison instruction of a relational token; 0 for any other token.
uint16_t RelationCode(TRazTokenType token_type) {
  switch (token_type) {
    case tptEqual:
      return rocEqual;
    case tptLessThan:
      return rocLess;
    case tptLessOrEqual:
      return rocLessOrEqual;
    case tptGreaterThan:
      return rocGreater;
    case tptGreaterOrEqual:
      return rocGreaterOrEqual;
    case tptNotEqual:
      return rocNotEqual;
    default:
      return 0;
  }
}

// Saves the scanner and the program for a look-ahead; either Restore or
// Keep ends it (Restore when neither was called).
class TLookAhead {
 public:
  TLookAhead(TRazScanner& scanner, TRazProgram& program) : FScanner(scanner), FProgram(program) {
    // Parsing emits code while it reads, so text and code are saved as a pair; going back in one
    // alone would lose code or leave it in twice.
    FScanner.SaveState();
    FProgram.SaveState();
  }
  ~TLookAhead() {
    // Covers the ways out that name no outcome, such as an exception. ParseDesignatorStatement
    // relies on it to undo its trial parse.
    if (!FDone) Restore();
  }
  TLookAhead(const TLookAhead&) = delete;
  TLookAhead& operator=(const TLookAhead&) = delete;
  void Restore() {
    // Set first, so that the destructor does not restore a second time. Look-aheads nest when
    // parentheses do, so each save must be ended exactly once, or an outer one would get the wrong
    // state.
    FDone = true;
    FScanner.RestoreState();
    FProgram.RestoreState();
  }
  void Keep() {
    FDone = true;
    // Drops the saved states without going back: the text read and the code emitted since then
    // stay.
    FScanner.ClearState();
    FProgram.ClearState();
  }

 private:
  TRazScanner& FScanner;
  TRazProgram& FProgram;
  bool FDone = false;
};

constexpr char kAssignmentExpected[] = "Assignment expected";

}  // namespace

// ---------------------------------------------------------------------------
// Statements

bool TRazCompiler::AtAny(std::initializer_list<TRazTokenType> tokens) const {
  // Looks at the current token without reading on; an empty list gives false.
  for (TRazTokenType t : tokens)
    if (FScanner.CurrentTokenType() == t) return true;
  return false;
}

// Compiles zero or more statements and leaves the stop token current, so the caller can see which
// one ended the list. The list must not be empty: at the end of the text its first entry is named
// as the expected token, so the order matters for the message.
void TRazCompiler::ParseStatements(std::initializer_list<TRazTokenType> stops) {
  while (!AtAny(stops)) {
    if (FScanner.CurrentTokenType() == tptNone) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), *stops.begin());
    ParseStatement();
  }
}

// Marks the code that follows with its unit and source line. ParseStatement emits it ahead of the
// statement's own code.
void TRazCompiler::AppendSourcePosition() {
  FProgram->AppendPCode(rocSourcePosition);
  FProgram->AppendWord(FUnitPosition);
  FProgram->AppendLongInt(FScanner.SourceLineNo());
}

// Has a fixed length, the instruction and three words, on which ParseSelectInto relies to find it
// from the end of the code. The second word is the index of the variable, member or relation; the
// third is the number of indexes or, for a table column, the column number. The assigned value
// stays on the stack, so a pop has to follow.
void TRazCompiler::AppendAssign(uint16_t kind, uint16_t w1, uint16_t w2) {
  FProgram->AppendPCode(rocAssign);
  FProgram->AppendWord(kind);
  FProgram->AppendWord(w1);
  FProgram->AppendWord(w2);
}

void TRazCompiler::AppendPop(uint16_t n) {
  FProgram->AppendPCode(rocPop);
  FProgram->AppendWord(n);
}

void TRazCompiler::ParseStatement() {
  AppendSourcePosition();
  switch (FScanner.CurrentTokenType()) {
    case tptVarDef: {
      if (!FProcedure) throw FScanner.CreateSyntaxError(u"Variables can only be declared in a procedure");
      // The variables join the procedure once their definition is parsed, so the statements behind
      // it can find them by name.
      for (TRazVariable* variable : ParseVarDef()) FProcedure->AddLocalVariable(variable);
      return;
    }
    case tptIf:
      ParseIf();
      return;
    case tptWhile:
      ParseWhile();
      return;
    case tptRepeat:
      ParseRepeat();
      return;
    case tptFor: {
      // "each" is an ordinary identifier, so "for" has to be read before the two loops can be told
      // apart. Both parsers therefore start behind it.
      FScanner.ReadNextToken();
      if (FScanner.IsIdentifier(u"each"))
        ParseForEach();
      else
        ParseFor();
      return;
    }
    case tptTry:
      ParseTry();
      return;
    case tptUpdate:
      ParseUpdate();
      return;
    case tptSelect:
      ParseSelectInto();
      return;
    default:
      // Anything without a keyword of its own is taken as an assignment or expression, and an
      // unsuitable token is reported from there.
      ParseDesignatorStatement();
  }
}

// "if" Condition "then" { Statement } { ("elseif" | "elsif") Condition "then"
// { Statement } } [ "else" { Statement } ] "end" ";". An else-if branch is an
// else part holding the next if; the one "end" closes them all.
void TRazCompiler::ParseIf() {
  // The jumps at the end of the branches, collected because their common target is not known until
  // "end" is reached.
  std::vector<int32_t> to_end;
  FScanner.SkipToken(tptIf);
  for (;;) {
    ParseCondition();
    FScanner.SkipToken(tptThen);
    // The target is a placeholder until UpdateJump sets it. "if a then x elsif b then y else z
    // end" becomes: a, if false to b; x, jump to end; b, if false to z; y, jump to end; z.
    const int32_t to_else = FProgram->AppendJump(rocJumpIfFalse, FProgram->Size() + 1);
    ParseStatements({tptElse, tptElseif, tptEnd});
    if (FScanner.CurrentTokenType() == tptEnd) {
      // The last branch without an else part needs no jump to the end: a false condition lands
      // right behind it.
      FProgram->UpdateJump(to_else, FProgram->Size() + 1);
      break;
    }
    // This jump must be emitted before to_else is patched, so that a false condition lands behind
    // it and not on it.
    to_end.push_back(FProgram->AppendJump(rocJump, FProgram->Size() + 1));
    FProgram->UpdateJump(to_else, FProgram->Size() + 1);
    if (FScanner.CurrentTokenType() == tptElseif) {
      FScanner.ReadNextToken();
      continue;
    }
    FScanner.SkipToken(tptElse);
    ParseStatements({tptEnd});
    break;
  }
  FScanner.SkipToken(tptEnd);
  FScanner.SkipToken(tptSemicolon);
  // Skipping "end" and ";" emits no code, so this is the address of whatever follows the
  // statement.
  for (int32_t jump : to_end) FProgram->UpdateJump(jump, FProgram->Size() + 1);
}

void TRazCompiler::ParseOptionalDo() {
  // "do" may be left out when the scanner stands on a new line; otherwise it is required.
  if (!FScanner.CurrentIsNewLine()) FScanner.SkipIdentifier(u"do");
}

// "while" Condition [ "do" ] { Statement } "end" ";".
void TRazCompiler::ParseWhile() {
  FScanner.SkipToken(tptWhile);
  // The condition's own address, so that each pass tests it again.
  const int32_t top = FProgram->Size() + 1;
  ParseCondition();
  ParseOptionalDo();
  // The exit jump is emitted while the arguments are evaluated, hence behind the condition and
  // before ParseLoopRest compiles the body.
  ParseLoopRest(top, FProgram->AppendJump(rocJumpIfFalse, FProgram->Size() + 1), tptEnd, nullptr);
}

// The common end of while, for and for each. It expects the loop's head and the jump to_exit to be
// emitted already, then adds the body, the optional step and the jump back to top. The exit is
// patched to the address behind that jump; one placed before it would start another pass.
void TRazCompiler::ParseLoopRest(int32_t top, int32_t to_exit, TRazTokenType end_token,
                                 const std::function<void()>& step) {
  ParseStatements({end_token});
  if (step) step();
  FProgram->AppendJump(rocJump, top);
  FProgram->UpdateJump(to_exit, FProgram->Size() + 1);
  FScanner.SkipToken(end_token);
  FScanner.SkipToken(tptSemicolon);
}

// "repeat" { Statement } "until" Condition ";".
void TRazCompiler::ParseRepeat() {
  FScanner.SkipToken(tptRepeat);
  // The condition stands behind the body, so the body runs at least once. A false condition jumps
  // backwards to this known address, so nothing has to be patched.
  const int32_t top = FProgram->Size() + 1;
  ParseStatements({tptUntil});
  FScanner.SkipToken(tptUntil);
  ParseCondition();
  FProgram->AppendJump(rocJumpIfFalse, top);
  FScanner.SkipToken(tptSemicolon);
}

// "for" Var ":=" Start "to" Limit [ "do" ] { Statement } "next" ";" (after
// "for").
void TRazCompiler::ParseFor() {
  // Stays -1 outside a procedure, for a token that is no identifier and for a name that is not a
  // local variable. The error below covers all three.
  const int32_t index = FProcedure && FScanner.CurrentTokenType() == tptIdentifier
                            ? FProcedure->FindLocalVariable(FScanner.CurrentTokenString())
                            : -1;
  if (index < 0) throw EVazEngine(kRazSyntaxErrorCode, u"For variable must be a local integer variable.");
  const auto var = static_cast<uint16_t>(index);
  Referenced(FScanner.CurrentTokenPosition(), FScanner.CurrentTokenString(), FProcedure->GetLocalVariable(index),
             nullptr);
  FScanner.ReadNextToken();
  FScanner.SkipToken(tptAssignment);
  ParseExpression();
  // The start value is assigned once, before top, and popped so that the loop begins with nothing
  // of its own on the stack.
  AppendAssign(ratLocal, var, 0);
  AppendPop(1);
  FScanner.SkipToken(tptTo);
  // The limit expression lies behind this address, so it is evaluated again before each pass, and
  // a change to it in the body takes effect. "for i := 1 to 3" runs for 1, 2 and 3 and leaves with
  // i = 4, as 4 > 3; from 5 to 3 the body does not run at all.
  const int32_t top = FProgram->Size() + 1;
  FProgram->AppendPCode(rocLocalValue);
  FProgram->AppendWord(var);
  FProgram->AppendWord(0);
  ParseExpression();
  FProgram->AppendPCode(rocGreater);
  const int32_t to_exit = FProgram->AppendJump(rocJumpIfTrue, FProgram->Size() + 1);
  ParseOptionalDo();
  // The step adds 1 and pops the assigned value; without the pop the stack would grow by one value
  // per pass. ParseLoopRest calls it before it returns, so capturing var by reference holds.
  ParseLoopRest(top, to_exit, tptNext, [&] {
    FProgram->AppendPCode(rocLocalValue);
    FProgram->AppendWord(var);
    FProgram->AppendWord(0);
    AppendInteger(1);
    FProgram->AppendPCode(rocAdd);
    AppendAssign(ratLocal, var, 0);
    AppendPop(1);
  });
}

// Returns the relation of the named table and moves past the name. The flag just chooses which
// error is raised; a missing environment counts as an unknown table.
TVazRltnIdx TRazCompiler::ParseTableName(bool unexpected_token_error) {
  TVazRltnIdx rltn_idx = 0;
  if (FScanner.CurrentTokenType() != tptIdentifier || !FEnvironment ||
      !FEnvironment->FindCursor(FScanner.CurrentTokenString(), rltn_idx)) {
    if (unexpected_token_error) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptIdentifier);
    throw EVazEngine(kRazSyntaxErrorCode, u"Table name expected");
  }
  FScanner.ReadNextToken();
  return rltn_idx;
}

namespace {

// Makes the relations visible to plain column names while a table
// statement is compiled, and puts the environment's set back afterwards.
class TAvailableRelations {
 public:
  TAvailableRelations(TRazDbEnvironment* environment) : FEnvironment(environment) {
    // The environment may be null, in which case the constructor, Add and the destructor do
    // nothing.
    if (FEnvironment) FSaved = FEnvironment->AvailableRltnIdxs();
  }
  ~TAvailableRelations() {
    // Runs after an exception too, so a statement that fails to compile does not leave its tables
    // visible to later ones.
    if (FEnvironment) FEnvironment->SetAvailableRltnIdxs(FSaved);
  }
  TAvailableRelations(const TAvailableRelations&) = delete;
  TAvailableRelations& operator=(const TAvailableRelations&) = delete;
  void Add(TVazRltnIdx rltn_idx) {
    if (!FEnvironment) return;
    // Starts from the current set, so the tables of one statement add up and those of an enclosing
    // loop stay visible.
    TVazRltnIdxSet set = FEnvironment->AvailableRltnIdxs();
    IncludeRltnIdx(set, rltn_idx);
    FEnvironment->SetAvailableRltnIdxs(set);
  }

 private:
  TRazDbEnvironment* FEnvironment;
  TVazRltnIdxSet FSaved{};
};

}  // namespace

// "for" "each" "from" Table { "," Table } [ "where" Condition ] "do"
// { Statement } "next" ";" (after "for").
void TRazCompiler::ParseForEach() {
  FScanner.ReadNextToken();
  FScanner.SkipIdentifier(u"from");
  // Lives to the end of the function, so the tables' columns can be named plainly in the condition
  // and in the whole body.
  TAvailableRelations available(FEnvironment);
  std::vector<TVazRltnIdx> tables;
  for (;;) {
    // Kept for the message below, since ParseTableName moves past the name.
    const std::u16string name = FScanner.CurrentTokenString();
    tables.push_back(ParseTableName(false));
    // A loop reads each table through one accessor of its own.
    if (std::count(tables.begin(), tables.end(), tables.back()) > 1)
      throw FScanner.CreateSyntaxError(u"Table " + name + u" is named twice");
    available.Add(tables.back());
    if (FScanner.CurrentTokenType() != tptComma) break;
    FScanner.ReadNextToken();
  }
  // The instruction is followed by the number of tables, one word for each and then the code of
  // the condition, if there is one. That condition lies before top, so the jump back does not pass
  // through it again.
  FProgram->AppendPCode(rocForEachBegin);
  FProgram->AppendWord(static_cast<uint16_t>(tables.size()));
  for (TVazRltnIdx rltn_idx : tables) FProgram->AppendWord(static_cast<uint16_t>(rltn_idx));
  ParseTableCondition();
  FScanner.SkipIdentifier(u"do");
  const int32_t top = FProgram->Size() + 1;
  // The plain jump emitted next leads out of the loop. The body behind it is reached only when
  // rocForEachNext goes past that jump, so nothing may come between the two.
  FProgram->AppendPCode(rocForEachNext);
  ParseLoopRest(top, FProgram->AppendJump(rocJump, FProgram->Size() + 1), tptNext, nullptr);
}

// "try" { Statement } ( "except" { Statement } [ "finally" { Statement } ] |
// "finally" { Statement } ) "end" ";". Without an except part the except
// address is the negated address of the finally part: the machine runs it
// after an error and raises the error again behind it.
void TRazCompiler::ParseTry() {
  FScanner.SkipToken(tptTry);
  FProgram->AppendPCode(rocTry);
  // Remembers where the two four-byte operands start: the address of the except part, and at
  // operands + 4 the address behind the whole statement. Both are 0 until their targets are known.
  const int32_t operands = FProgram->Size() + 1;
  FProgram->AppendLongInt(0);
  FProgram->AppendLongInt(0);
  ParseStatements({tptExcept, tptFinally});
  FProgram->AppendPCode(rocEndTry);
  if (FScanner.CurrentTokenType() == tptExcept) {
    FScanner.ReadNextToken();
    // Without an error the try part continues here and must jump over the except part. The target
    // is the finally part or, without one, the end of the statement.
    const int32_t over_except = FProgram->AppendJump(rocJump, FProgram->Size() + 1);
    FProgram->SetLongInt(operands, FProgram->Size() + 1);
    ParseStatements({tptFinally, tptEnd});
    FProgram->UpdateJump(over_except, FProgram->Size() + 1);
    if (FScanner.CurrentTokenType() == tptFinally) {
      // This code follows the except part directly, so it is reached from there and by the jump
      // from the try part.
      FScanner.ReadNextToken();
      ParseStatements({tptEnd});
    }
  } else {
    FScanner.SkipToken(tptFinally);
    // An address is at least 1, so the sign alone tells the two forms apart: a finally part at 57
    // is stored as -57.
    FProgram->SetLongInt(operands, -(FProgram->Size() + 1));
    ParseStatements({tptEnd});
  }
  FProgram->SetLongInt(operands + 4, FProgram->Size() + 1);
  FScanner.SkipToken(tptEnd);
  FScanner.SkipToken(tptSemicolon);
}

// "update" Table "set" Column "=" Expression { "," Column "=" Expression }
// [ "where" Condition ] ";": checked, then run as the statement's text.
void TRazCompiler::ParseUpdate() {
  const int32_t text_start = FScanner.CurrentTokenPosition();
  // A length and not an address, so there is no + 1: CutCode goes back to it below. The source
  // position emitted by ParseStatement lies before it and is kept.
  const int32_t code_start = FProgram->Size();
  std::vector<int32_t> parameters;
  // Clears the member pointer on the way out, also after an exception; otherwise it would go on
  // pointing to the local list once that is gone.
  struct TCollect {
    std::vector<int32_t>*& Target;
    ~TCollect() { Target = nullptr; }
  } collect{FStatementParameters};
  FStatementParameters = &parameters;
  FScanner.SkipToken(tptUpdate);
  TAvailableRelations available(FEnvironment);
  const TVazRltnIdx rltn_idx = ParseTableName(true);
  available.Add(rltn_idx);
  FScanner.SkipIdentifier(u"set");
  for (;;) {
    int16_t column_no = 0;
    const TVazDataType* column_type = nullptr;
    // ParseTableName has already failed if there is no environment, so it can be used here without
    // a test.
    if (FScanner.CurrentTokenType() != tptIdentifier ||
        !FEnvironment->FindTableColumn(rltn_idx, FScanner.CurrentTokenString(), column_no, column_type))
      FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptIdentifier);
    FScanner.ReadNextToken();
    FScanner.SkipToken(tptEqual);
    ParseExpression();
    if (FScanner.CurrentTokenType() != tptComma) break;
    FScanner.ReadNextToken();
  }
  if (FScanner.IsIdentifier(u"where")) {
    FScanner.ReadNextToken();
    ParseCondition();
  }
  // Checked but not skipped, because the position of the semicolon is needed as the end of the
  // text.
  FScanner.CheckTokenType(tptSemicolon);
  const int32_t text_end = FScanner.CurrentTokenPosition();
  FStatementParameters = nullptr;
  FScanner.ReadNextToken();
  // The expressions were compiled to check them and to collect the positions of variables. Their
  // code is dropped here, and the instruction with the statement's text takes its place.
  FProgram->CutCode(code_start);
  FProgram->AppendPCode(rocSqlStatement);
  // Positions count from 1 and the semicolon is included: from 11 to 40, the text is substr(10,
  // 30).
  std::u16string text(std::u16string_view(FScanner.SourceCode())
                          .substr(static_cast<size_t>(text_start - 1), static_cast<size_t>(text_end - text_start + 1)));
  // The procedure's variables reach the statement as its parameters of the
  // same names.
  std::sort(parameters.begin(), parameters.end());
  // ParseComparison may read a parenthesis twice, which can note the same position twice. A
  // duplicate left in would put two colons before one name.
  parameters.erase(std::unique(parameters.begin(), parameters.end()), parameters.end());
  // Goes from back to front, since an insertion shifts whatever stands behind it. In "update t set
  // a = x;" starting at 1, x stands at 18, so the colon goes in at offset 17 and gives "a = :x;".
  for (auto at = parameters.rbegin(); at != parameters.rend(); ++at)
    if (*at >= text_start && *at <= text_end) text.insert(static_cast<size_t>(*at - text_start), 1, u':');
  FProgram->AppendString(text);
}

// "select" Assignment { "," Assignment } "from" Table [ "where" Condition ]
// ";".
void TRazCompiler::ParseSelectInto() {
  FScanner.SkipToken(tptSelect);
  // The table's columns may be named plainly in the assignments before it.
  TAvailableRelations available(FEnvironment);
  // The scan to "from" emits no code, so saving the scanner is enough here. It finds the table
  // early because the assignments that use its columns come first in the text.
  FScanner.SaveState();
  try {
    while (!AtAny({tptNone, tptSemicolon}) && !FScanner.IsIdentifier(u"from")) FScanner.ReadNextToken();
    if (FScanner.IsIdentifier(u"from")) {
      FScanner.ReadNextToken();
      TVazRltnIdx table = 0;
      if (FScanner.CurrentTokenType() == tptIdentifier && FEnvironment &&
          FEnvironment->FindCursor(FScanner.CurrentTokenString(), table))
        available.Add(table);
    }
  } catch (const Exception&) {
    // The statement itself reports what is wrong with it.
  }
  // Reached after a scanning error as well, since that is swallowed above; parsing then starts
  // again at the first assignment.
  FScanner.RestoreState();
  FProgram->AppendPCode(rocSelectInto);
  // The number of assignments, each one element of the query.
  const int32_t count_address = FProgram->Size() + 1;
  // A placeholder, replaced once the assignments have been counted.
  FProgram->AppendWord(0);
  uint16_t count = 0;
  for (;;) {
    const int32_t start = FProgram->Size() + 1;
    ParseAssignment(nullptr);
    // The assign instruction closes the assignment's code.
    int32_t assign = FProgram->Size() + 1 - kRazAssignLength;
    // The Extract calls move assign forward through the instruction, so its address is kept
    // separately for the check of the value's code.
    const int32_t assign_address = assign;
    if (assign < start || FProgram->ExtractPCode(assign) != rocAssign)
      throw FScanner.CreateSyntaxError(u"Assignment expected");
    // The words come in the order AppendAssign wrote them: the kind, the variable's index, which
    // is read just to get past it, and the number of indexes.
    const uint16_t kind = FProgram->ExtractWord(assign);
    FProgram->ExtractWord(assign);
    const uint16_t index_count = FProgram->ExtractWord(assign);
    // Properties, table columns and indexed variables are turned away here, although
    // ParseAssignment accepts them elsewhere.
    if ((kind != ratLocal && kind != ratParameter && kind != ratGlobal) || index_count != 0)
      throw FScanner.CreateSyntaxError(u"Only a variable can receive a selected value");
    // The range ends at the assign instruction, so it covers just the code that computes the
    // value.
    if (!IsTranslatableRazCode(*FProgram, start, assign_address, false))
      throw FScanner.CreateSyntaxError(u"A selected value can use only table columns, literals and arithmetic");
    AppendPop(1);
    ++count;
    if (FScanner.CurrentTokenType() != tptComma) break;
    FScanner.ReadNextToken();
  }
  FProgram->ReplaceWord(count_address, count);
  FScanner.SkipIdentifier(u"from");
  TVazRltnIdx rltn_idx = 0;
  if (FScanner.CurrentTokenType() != tptIdentifier || !FEnvironment ||
      !FEnvironment->FindCursor(FScanner.CurrentTokenString(), rltn_idx))
    throw FScanner.CreateUnexpectedTokenException(u"Table");
  FScanner.ReadNextToken();
  // The table comes behind the assignments in the code, as it does in the text, and the condition
  // follows it.
  FProgram->AppendWord(static_cast<uint16_t>(rltn_idx));
  ParseTableCondition();
  FScanner.SkipToken(tptSemicolon);
}

// [ "where" Condition ] of for each and select into: the machine runs it
// as an SQL condition, so its code must translate.
void TRazCompiler::ParseTableCondition() {
  // Without "where" no code is emitted.
  if (!FScanner.IsIdentifier(u"where")) return;
  FScanner.ReadNextToken();
  // The range to check runs from here to the address behind the condition's last instruction.
  const int32_t start = FProgram->Size() + 1;
  ParseCondition();
  if (!IsTranslatableRazCode(*FProgram, start, FProgram->Size() + 1, true))
    throw FScanner.CreateSyntaxError(
        u"A table statement's condition can use only table columns, literals, arithmetic, comparisons, and, or and "
        u"not");
}

// An assignment or an expression statement, told apart by looking ahead
// one designator element at a time: ":=" after it means an assignment to
// it, "." means it is part of a member chain.
void TRazCompiler::ParseDesignatorStatement() {
  // The type of the object compiled so far, null at the start. "a.b := 1" first compiles a,
  // because "." follows it, then hands b to ParseAssignment with the type of a.
  const TVazDataType* chain_type = nullptr;
  for (;;) {
    TRazTokenType next = tptNone;
    bool parsed = false;
    {
      // The trial is never kept: the end of this block undoes it, and the element is then parsed
      // again for real. That is why the results stand outside the block. An error in the trial is
      // swallowed, and the second parse raises it again.
      TLookAhead look_ahead(FScanner, *FProgram);
      try {
        ParseDesignatorElement(chain_type);
        next = FScanner.CurrentTokenType();
        parsed = true;
      } catch (const Exception&) {
      }
    }
    if (parsed && next == tptAssignment) {
      ParseAssignment(chain_type);
      break;
    }
    if (parsed && next == tptDot) {
      chain_type = ParseDesignatorElement(chain_type);
      FScanner.SkipToken(tptDot);
      continue;
    }
    // An expression statement: the rest of the designator.
    const TVazDataType* type = ParseDesignatorElement(chain_type);
    while (FScanner.CurrentTokenType() == tptDot) {
      FScanner.ReadNextToken();
      type = ParseMember(type);
    }
    break;
  }
  FScanner.SkipToken(tptSemicolon);
  // An assignment leaves the assigned value and an expression its result, so one value is removed
  // in either case.
  AppendPop(1);
}

// With a chain type, the object is already on the stack and the name must be one of its members.
// Without one, the name is looked up here. The value stays on the stack for the caller to pop.
void TRazCompiler::ParseAssignment(const TVazDataType* chain_type) {
  FScanner.CheckTokenType(tptIdentifier);
  const std::u16string name = FScanner.CurrentTokenString();
  const int32_t position = FScanner.CurrentTokenPosition();
  uint16_t kind = 0;
  uint16_t w1 = 0;
  bool indexable = true;
  if (chain_type) {
    // A type that is not a class gives null here and so ends in the same error as an unknown
    // member.
    auto* raz_class = dynamic_cast<const TRazClass*>(chain_type);
    const int32_t member = raz_class ? raz_class->FindMember(name) : -1;
    if (member < 0 || raz_class->GetMember(member)->Attributes().Contains(cmaStatic))
      throw FScanner.CreateSyntaxError(u"Assignment expected");
    kind = ratProperty;
    w1 = static_cast<uint16_t>(member);
    indexable = false;
    FScanner.ReadNextToken();
  } else {
    int32_t index = -1;
    int32_t member = -1;
    TVazRltnIdx rltn_idx = 0;
    int16_t column_no = 0;
    const TVazDataType* column_type = nullptr;
    // The first match decides: local variable, parameter, property of the active class, global
    // variable, table column. A read-only property does not match, so the search goes on to the
    // globals and columns.
    if (FProcedure && (index = FProcedure->FindLocalVariable(name)) >= 0) {
      kind = ratLocal;
      Referenced(position, name, FProcedure->GetLocalVariable(index), nullptr);
    } else if (FProcedure && (index = FProcedure->FindParameter(name)) >= 0) {
      kind = ratParameter;
      Referenced(position, name, FProcedure->GetParameter(index), nullptr);
    } else if (const TRazClass* active = ActiveClass(); active && (member = active->FindMember(name)) >= 0 &&
                                                       active->GetMember(member)->Attributes().Contains(cmaProperty) &&
                                                       !active->GetMember(member)->Attributes().Contains(cmaReadOnly)) {
      // The object has to be pushed before the value is compiled. In a member chain the code of
      // the chain has already done so.
      FProgram->AppendPCode(rocPushActiveObject);
      kind = ratProperty;
      index = member;
      indexable = false;
    } else if (FModule && (index = FModule->FindGlobalVariable(name)) >= 0) {
      kind = ratGlobal;
      Referenced(position, name, FModule->GetVariable(index), nullptr);
    } else if (TryParseTableColumn(rltn_idx, column_no, column_type)) {
      kind = ratTableColumn;
      index = rltn_idx;
      indexable = false;
    } else {
      throw Exception(std::string(kAssignmentExpected));
    }
    w1 = static_cast<uint16_t>(index);
    // TryParseTableColumn has moved past the column's own tokens, so reading on here would lose
    // the ":=".
    if (kind != ratTableColumn) FScanner.ReadNextToken();
    if (kind == ratTableColumn) {
      FScanner.SkipToken(tptAssignment);
      ParseExpression();
      AppendAssign(kind, w1, static_cast<uint16_t>(column_no));
      return;
    }
  }
  // A property takes no indexes, so its count is 0 and the next token must be ":=".
  const uint16_t count = indexable ? ParseIndexes() : 0;
  if (FScanner.CurrentTokenType() != tptAssignment) throw Exception(std::string(kAssignmentExpected));
  FScanner.ReadNextToken();
  ParseExpression();
  AppendAssign(kind, w1, count);
}

// ---------------------------------------------------------------------------
// Conditions

// Condition = AndPart { "or" Condition }: a true left side jumps over the
// rest, keeping its value.
void TRazCompiler::ParseCondition() {
  // "and" binds tighter because the whole and-part is read first: "a and b or c" is (a and b) or
  // c. The right side is again a condition, so "a or b or c" groups as a or (b or c).
  ParseAndPart();
  ParseShortCircuitRest(tptOr, rocJumpIfTrueKeep, rocOr, &TRazCompiler::ParseCondition);
}

// AndPart = Comparison { "and" AndPart }: a false left side jumps over the
// rest, keeping its value.
void TRazCompiler::ParseAndPart() {
  ParseComparison();
  ParseShortCircuitRest(tptAnd, rocJumpIfFalseKeep, rocAnd, &TRazCompiler::ParseAndPart);
}

// Emits the left side's jump, the right side and the operator, and leaves one value on either
// path. For "a or b", a true a jumps to the end with its value kept; a false one stays on the
// stack while b is computed, and rocOr combines the two.
void TRazCompiler::ParseShortCircuitRest(TRazTokenType op_token, uint16_t jump_code, uint16_t op_code,
                                         void (TRazCompiler::*rest)()) {
  if (FScanner.CurrentTokenType() != op_token) return;
  const int32_t jump = FProgram->AppendJump(jump_code, FProgram->Size() + 1);
  FScanner.ReadNextToken();
  (this->*rest)();
  FProgram->AppendPCode(op_code);
  // Patched after the operator is emitted: a jump landing on the operator would leave it one
  // operand short.
  FProgram->UpdateJump(jump, FProgram->Size() + 1);
}

// Comparison = [ "not" ] ( "(" Condition ")" | Expression RelOp Expression ).
// A parenthesis first tries a nested condition; when that fails the text
// is read again as the start of an expression, so that «(a + 1) = b» works.
void TRazCompiler::ParseComparison() {
  // Remembered until the end, so it applies to the whole comparison: "not a = b" negates the
  // result of a = b.
  const bool negate = FScanner.CurrentTokenType() == tptNot;
  if (negate) FScanner.ReadNextToken();
  bool done = false;
  if (FScanner.CurrentTokenType() == tptLeftParenthesis) {
    TLookAhead look_ahead(FScanner, *FProgram);
    try {
      FScanner.ReadNextToken();
      ParseCondition();
      FScanner.SkipToken(tptRightParenthesis);
      // Set just after the closing parenthesis has been read, so a condition that breaks off
      // halfway does not count.
      done = true;
    } catch (const Exception&) {
    }
    // For "(a + 1) = b" the trial meets ")" where it needs a relation and fails. Restore removes
    // its code and returns to "(", and the expression is parsed from there.
    if (done)
      look_ahead.Keep();
    else
      look_ahead.Restore();
  }
  if (!done) {
    ParseExpression();
    const uint16_t code = RelationCode(FScanner.CurrentTokenType());
    // An expression alone is no condition; a relation has to follow it.
    if (code == 0) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptEqual);
    FScanner.ReadNextToken();
    ParseExpression();
    FProgram->AppendPCode(code);
  }
  if (negate) FProgram->AppendPCode(rocNot);
}

}  // namespace vaz
