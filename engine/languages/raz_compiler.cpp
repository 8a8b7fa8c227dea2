#include "engine/languages/raz_compiler.h"

#include "engine/foundation/column_types.h"
#include "engine/languages/raz_instructions.h"
#include "engine/languages/raz_program.h"
#include "engine/scanner/raz_literal.h"

namespace vaz {

namespace {

const TVazDataType* RazType(int16_t column_type) { return TVazDataType::GetRuzurAZDataType(column_type); }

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

}  // namespace

void TRazCompiler::Start(std::u16string_view source, TRazProgram& program) {
  FProgram = &program;
  FScanner.Initialize(source, u"");
  FScanner.ReadNextToken();
}

void TRazCompiler::Finish() {
  FProgram = nullptr;
  FScanner.Initialize(u"", u"");
}

const TVazDataType* TRazCompiler::CompileScalarExpression(std::u16string_view source, std::string& tokens) {
  TRazProgram program;
  Start(source, program);
  try {
    const TVazDataType* type = ParseExpression();
    FScanner.CheckTokenType(tptNone);
    tokens = program.TokenStream();
    Finish();
    return type;
  } catch (...) {
    Finish();
    throw;
  }
}

std::string TRazCompiler::CompileBooleanExpression(std::u16string_view source) {
  TRazProgram program;
  Start(source, program);
  try {
    ParseCondition();
    Finish();
    return program.TokenStream();
  } catch (...) {
    Finish();
    throw;
  }
}

// Condition = AndPart { "or" Condition }: a true left side jumps over the
// rest, keeping its value.
void TRazCompiler::ParseCondition() {
  ParseAndPart();
  ParseShortCircuitRest(tptOr, rocJumpIfTrueKeep, rocOr, &TRazCompiler::ParseCondition);
}

// AndPart = Comparison { "and" AndPart }: a false left side jumps over the
// rest, keeping its value.
void TRazCompiler::ParseAndPart() {
  ParseComparison();
  ParseShortCircuitRest(tptAnd, rocJumpIfFalseKeep, rocAnd, &TRazCompiler::ParseAndPart);
}

void TRazCompiler::ParseShortCircuitRest(TRazTokenType op_token, uint16_t jump_code, uint16_t op_code,
                                         void (TRazCompiler::*rest)()) {
  if (FScanner.CurrentTokenType() != op_token) return;
  const int32_t jump = FProgram->AppendJump(jump_code, FProgram->Size() + 1);
  FScanner.ReadNextToken();
  (this->*rest)();
  FProgram->AppendPCode(op_code);
  FProgram->UpdateJump(jump, FProgram->Size() + 1);
}

// Comparison = [ "not" ] ( "(" Condition ")" | Expression RelOp Expression ).
// A parenthesis first tries a nested condition; when that fails the text
// is read again as the start of an expression, so that «(a + 1) = b» works.
void TRazCompiler::ParseComparison() {
  const bool negate = FScanner.CurrentTokenType() == tptNot;
  if (negate) FScanner.ReadNextToken();
  bool done = false;
  if (FScanner.CurrentTokenType() == tptLeftParenthesis) {
    FScanner.SaveState();
    FProgram->SaveState();
    try {
      FScanner.ReadNextToken();
      ParseCondition();
      FScanner.SkipToken(tptRightParenthesis);
      done = true;
    } catch (const Exception&) {
      FScanner.RestoreState();
      FProgram->RestoreState();
    }
    if (done) {
      FScanner.ClearState();
      FProgram->ClearState();
    }
  }
  if (!done) {
    ParseExpression();
    const uint16_t code = RelationCode(FScanner.CurrentTokenType());
    if (code == 0) FScanner.UnexpectedToken(FScanner.CurrentTokenString(), tptEqual);
    FScanner.ReadNextToken();
    ParseExpression();
    FProgram->AppendPCode(code);
  }
  if (negate) FProgram->AppendPCode(rocNot);
}

// Expression = Term { ( "+" | "-" ) Term }.
const TVazDataType* TRazCompiler::ParseExpression() {
  const TVazDataType* type = ParseTerm();
  while (FScanner.CurrentTokenType() == tptPlus || FScanner.CurrentTokenType() == tptMinus) {
    const bool plus = FScanner.CurrentTokenType() == tptPlus;
    FScanner.ReadNextToken();
    const TVazDataType* right = ParseTerm();
    FProgram->AppendPCode(plus ? rocAdd : rocSubtract);
    type = TVazDataType::GetResultDataType(plus ? dboPlus : dboMinus, type, right);
  }
  return type;
}

// Term = Factor { ( "*" | "/" ) Factor }; the type combines the first
// factor's type with each new one.
const TVazDataType* TRazCompiler::ParseTerm() {
  const TVazDataType* first = ParseFactor();
  const TVazDataType* type = first;
  while (FScanner.CurrentTokenType() == tptAsterisk || FScanner.CurrentTokenType() == tptSlash) {
    const bool multiply = FScanner.CurrentTokenType() == tptAsterisk;
    FScanner.ReadNextToken();
    const TVazDataType* right = ParseFactor();
    FProgram->AppendPCode(multiply ? rocMultiply : rocDivide);
    type = TVazDataType::GetResultDataType(multiply ? dboMultiply : dboDivide, first, right);
  }
  return type;
}

const TVazDataType* TRazCompiler::AppendNumber(std::u16string_view text) {
  const TVazDataType* type = nullptr;
  TVazDataValue value;
  ParseRazLiteral(text, value, type);
  try {
    FProgram->AppendLiteralValue(type, value);
  } catch (...) {
    type->DoneValue(value);
    throw;
  }
  type->DoneValue(value);
  return type;
}

const TVazDataType* TRazCompiler::ParseFactor() {
  switch (FScanner.CurrentTokenType()) {
    case tptLeftParenthesis: {
      FScanner.ReadNextToken();
      const TVazDataType* type = ParseExpression();
      FScanner.SkipToken(tptRightParenthesis);
      return type;
    }
    case tptPlus:
    case tptMinus: {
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
      // Names are compiled by a later step.
      throw FScanner.CreateUnexpectedTokenException(u"Identifier");
    default:
      throw FScanner.MemberExpected(u"[Unknown]", true, 0);
  }
}

}  // namespace vaz
