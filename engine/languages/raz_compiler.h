// The RuzurAZ compiler: turns source text into p-code of a program.
//
// What stands so far is the expression grammar with its short-circuit
// conditions: literals, signs, parentheses, the four arithmetic operators,
// the comparisons, and/or/not. Names (variables, calls, members, table
// columns) and statements are compiled by later steps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/data_type.h"
#include "engine/scanner/raz_scanner.h"

namespace vaz {

class TRazProgram;

class TRazCompiler : public TObject {
 public:
  TRazCompiler() = default;
  TRazCompiler(const TRazCompiler&) = delete;
  TRazCompiler& operator=(const TRazCompiler&) = delete;

  // Compiles one expression of the source; tokens receives its code, the
  // result is its data type. Text after the expression is the
  // unexpected-token error ("End of input" expected).
  const TVazDataType* CompileScalarExpression(std::u16string_view source, std::string& tokens);
  // Compiles one condition of the source and returns its code. Text after
  // the condition is not examined.
  std::string CompileBooleanExpression(std::u16string_view source);

 private:
  void Start(std::u16string_view source, TRazProgram& program);
  void Finish();
  void ParseCondition();
  void ParseAndPart();
  // When the current token is op_token: a keeping jump over the rest, the
  // rest, and the operator.
  void ParseShortCircuitRest(TRazTokenType op_token, uint16_t jump_code, uint16_t op_code,
                             void (TRazCompiler::*rest)());
  void ParseComparison();
  const TVazDataType* ParseExpression();
  const TVazDataType* ParseTerm();
  const TVazDataType* ParseFactor();
  const TVazDataType* AppendNumber(std::u16string_view text);

  TRazScanner FScanner;
  TRazProgram* FProgram = nullptr;  // the program being built; not owned
};

}  // namespace vaz
