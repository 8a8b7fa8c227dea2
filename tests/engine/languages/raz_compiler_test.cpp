#include "engine/languages/raz_compiler.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/raz_instructions.h"
#include "engine/languages/raz_interpreter.h"
#include "engine/languages/raz_program.h"
#include "engine/scanner/raz_errors.h"
#include "tests/engine/foundation/data_value_holder.h"

namespace vaz {
namespace {

using testing_support::Held;

// The value of a compiled expression, as text, run on the interpreter.
std::string Evaluate(std::u16string_view source) {
  TRazCompiler compiler;
  TRazInterpreter interpreter;
  std::string tokens;
  const TVazDataType* type = compiler.CompileScalarExpression(0, source, nullptr, nullptr, tokens);
  Held result(type);
  const TVazDataType* result_type = interpreter.EvaluateScalarExpression(tokens, nullptr, result.v, type);
  EXPECT_EQ(result_type, type) << Utf16ToUtf8(source);
  if (type->IsNull(result.v)) return "null";
  std::u16string text;
  type->ConvertToString(result.v, text);
  return Utf16ToUtf8(text);
}

bool Holds(std::u16string_view source) {
  TRazCompiler compiler;
  TRazInterpreter interpreter;
  return interpreter.EvaluateBooleanExpression(compiler.CompileBooleanExpression(0, source, nullptr), nullptr);
}

TEST(RazCompiler, ExpressionsCompileAndRun) {
  const struct {
    std::u16string source;
    std::string expected;
  } cases[] = {
      {u"1 + 2", "3"},
      {u"2 + 3 * 4", "14"},
      {u"(2 + 3) * 4", "20"},
      {u"10 - 4 - 3", "3"},
      {u"-5 + 2", "-3"},
      {u"'Győr' + 'ből'", "Győrből"},
      {u"7 / 2", "3.5"},
      {u"Choice(2, 'a', 'b', 'c')", "b"},
      {u"Choice(0, 'a', 'b', 'c')", "c"},
      {u"Choice(1, 1, 2.5)", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Evaluate(c.source), c.expected) << Utf16ToUtf8(c.source);
}

TEST(RazCompiler, ConditionsShortCircuit) {
  const struct {
    std::u16string source;
    bool expected;
  } cases[] = {
      {u"1 = 1", true},
      {u"1 <> 1", false},
      {u"1 < 2 and 2 < 3", true},
      {u"1 > 2 or 2 >= 2", true},
      {u"1 > 2 or 2 > 3 and 3 = 3", false},
      {u"not (1 = 2)", true},
      {u"(1 + 1) = 2", true},
      {u"(1 + 1) * 2 = 4", true},
      {u"0 - 1 < 0", true},
      // Text after the condition is not examined.
      {u"1 = 1 xyz", true},
      {u"(1 = 1 or 1 = 2) and 2 <= 1", false},
      // The right side is skipped: it would divide by zero.
      {u"1 = 1 or 1 / 0 = 1", true},
      {u"1 = 2 and 1 / 0 = 1", false},
      // Each parenthesis keeps a saved scanner and program state while its
      // condition is tried: twelve of them stack twelve states.
      {u"((((((((((((1 = 1))))))))))))", true},
      {u"not ((((((((((((1 + 1) * 2 = 4))))))))))) or 1 = 1 and 2 = 3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Holds(c.source), c.expected) << Utf16ToUtf8(c.source);
}

TEST(RazCompiler, OrOfAndsWithKeepingJumps) {
  TRazCompiler compiler;
  const std::string tokens = compiler.CompileBooleanExpression(0, u"1 = 1 or 2 = 2 and 3 = 3", nullptr);
  TRazProgram program(tokens);
  // Two 13-byte literals and equal; then jump if true, keep (21) over the
  // and-part, which is 2 = 2, jump if false, keep (22), 3 = 3, and; then or.
  EXPECT_EQ(program.PeekPCode(27), rocEqual);
  EXPECT_EQ(program.PeekPCode(29), rocJumpIfTrueKeep);
  EXPECT_EQ(program.PeekPCode(35 + 26), rocEqual);
  EXPECT_EQ(program.PeekPCode(35 + 28), rocJumpIfFalseKeep);
  EXPECT_EQ(program.PeekPCode(program.Size() - 3), rocAnd);
  EXPECT_EQ(program.PeekPCode(program.Size() - 1), rocOr);
  // Both jumps land behind their operator.
  int32_t position = 31;
  EXPECT_EQ(ExtractJumpTarget(program, position), program.Size() + 1);
  position = 35 + 30;
  EXPECT_EQ(ExtractJumpTarget(program, position), program.Size() - 1);
}

TEST(RazCompiler, ExpressionErrors) {
  const struct {
    std::u16string source;
    bool condition;
    std::u16string expected_text;  // in the message
    int32_t column;                // 0: not checked
  } cases[] = {
      {u"1 + 2 3", false, u"End of input", 7},
      {u"- x", false, u"Number", 0},
      {u"1 +", false, u"", 0},
      {u"1 2", true, u"", 0},
  };
  for (const auto& c : cases) {
    TRazCompiler compiler;
    try {
      std::string tokens;
      if (c.condition)
        compiler.CompileBooleanExpression(0, c.source, nullptr);
      else
        compiler.CompileScalarExpression(0, c.source, nullptr, nullptr, tokens);
      ADD_FAILURE() << "no error for " << Utf16ToUtf8(c.source);
    } catch (const EVazCompilerError& e) {
      EXPECT_TRUE(e.Code() == 56 || e.Code() == 136) << e.Code();
      EXPECT_NE(e.MessageW().find(c.expected_text), std::u16string::npos) << e.Message();
      EXPECT_EQ(e.ErrorLineNo(), 1);
      if (c.column) {
        EXPECT_EQ(e.ErrorCharNo(), c.column) << Utf16ToUtf8(c.source);
      }
    }
  }
}

// A caller that reads a text itself hands the compiler its scanner standing
// on a condition: the code goes into the caller's program, the same bytes
// the text form makes, and the text behind the condition stays unread.
TEST(RazCompiler, AConditionFromTheScannersPosition) {
  const struct {
    std::u16string text;   // "where" and the condition, maybe more behind it
    std::u16string alone;  // the condition by itself
    bool holds;
  } cases[] = {
      {u"where 1 < 2 and 'a' = 'a' order by x", u"1 < 2 and 'a' = 'a'", true},
      {u"where\n  (1 + 1) * 2 = 4 or 1 = 2", u"(1 + 1) * 2 = 4 or 1 = 2", true},
      {u"where not 3 >= 4 and 2 = 3", u"not 3 >= 4 and 2 = 3", false},
  };
  for (const auto& c : cases) {
    TRazCompiler compiler;
    compiler.Scanner().Initialize(c.text, u"Query");
    compiler.Scanner().ReadNextToken();
    compiler.Scanner().SkipIdentifier(u"where");
    TRazProgram program;
    compiler.CompileBooleanExpression(0, nullptr, program);
    EXPECT_EQ(program.TokenStream(), compiler.CompileBooleanExpression(0, c.alone, nullptr)) << Utf16ToUtf8(c.text);
    TRazInterpreter interpreter;
    EXPECT_EQ(interpreter.EvaluateBooleanExpression(program.TokenStream(), nullptr), c.holds) << Utf16ToUtf8(c.text);
  }
}

TEST(RazCompiler, AConditionFromTheScannerJoinsTheProgramsModule) {
  TRazProgram program;
  TRazUnitList units{{u"M.raz", u"", u"", u"vardef g: integer;\nprocedure P\nendproc;"}};
  TRazCompiler compiler;
  compiler.Compile(units, u"", nullptr, program);
  const std::string before = program.TokenStream();
  compiler.Scanner().Initialize(u"g = 1", u"");
  compiler.Scanner().ReadNextToken();
  compiler.CompileBooleanExpression(0, nullptr, program);
  // The module's global is reachable; the code before stays as it was.
  ASSERT_GT(program.Size(), static_cast<int32_t>(before.size()));
  EXPECT_EQ(program.TokenStream().substr(0, before.size()), before);
  EXPECT_EQ(program.PeekPCode(static_cast<int32_t>(before.size()) + 1), rocGlobalReference);
  // Without the module the name is unknown.
  EXPECT_THROW(compiler.CompileBooleanExpression(0, u"g = 1", nullptr), EVazCompilerError);
}

TEST(RazCompiler, AFailedConditionFromTheScannerLeavesTheProgramAsItWas) {
  TRazProgram program;
  program.AppendPCode(rocReturn);
  const std::string before = program.TokenStream();
  TRazCompiler compiler;
  compiler.Scanner().Initialize(u"where\n1 = 1 and 2", u"Query");
  compiler.Scanner().ReadNextToken();
  compiler.Scanner().ReadNextToken();
  try {
    compiler.CompileBooleanExpression(0, nullptr, program);
    ADD_FAILURE() << "no error";
  } catch (const EVazCompilerError& e) {
    EXPECT_EQ(e.Code(), 56);
    EXPECT_EQ(e.ErrorLineNo(), 2) << "the error names the caller's line";
  }
  EXPECT_EQ(program.TokenStream(), before);
  // The compiler is whole afterwards.
  TRazInterpreter interpreter;
  EXPECT_TRUE(interpreter.EvaluateBooleanExpression(compiler.CompileBooleanExpression(0, u"1 = 1", nullptr), nullptr));
  compiler.Scanner().Initialize(u"2 = 2", u"");
  compiler.Scanner().ReadNextToken();
  compiler.CompileBooleanExpression(0, nullptr, program);
  EXPECT_GT(program.Size(), static_cast<int32_t>(before.size()));
}

}  // namespace
}  // namespace vaz
