/*
 * Runs hand-assembled token programs through TRazInterpreter and checks values, error codes, stack
 * heights, traced lines and print events. Code appends instructions to a TRazProgram, whose
 * addresses count from 1. Expressions pass through Tokens as a byte string; procedures stay in a
 * program, and their address is recorded just before their code is appended. They run in two
 * steps, StartProcedure and then Run, after which results are read from the variables' own cells.
 * Instructions work on a value stack, so a sequence must drop what it leaves there.
 */
#include "engine/languages/raz_interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_instructions.h"
#include "engine/languages/raz_library.h"
#include "engine/languages/raz_program.h"
#include "tests/engine/foundation/data_value_holder.h"
#include "tests/engine/languages/raz_test_classes.h"

namespace vaz {
namespace {

using testing_support::EngineErrorOf;
using testing_support::Held;
using testing_support::MessageOf;
using testing_support::TCircle;
using testing_support::TracedLines;
using testing_support::TFailing;

const TVazDataType* RazType(int16_t column_type) { return TVazDataType::GetRuzurAZDataType(column_type); }
// Tests compare this pointer directly with the type an evaluation returns, so they rely on getting
// the same type object from each call.
const TVazDataType* IntType() { return RazType(ctInt64); }

// A small assembler over a program.
struct Code {
  // Held by reference with no other state, so a test can mix these calls with direct appends to
  // the same program.
  TRazProgram& p;
  Code& Int(int64_t v) {
    p.AppendInt64Value(IntType(), v, true);
    return *this;
  }
  // The last argument marks the value as null; the 0 only fills the operand.
  Code& NullInt() {
    p.AppendInt64Value(IntType(), 0, false);
    return *this;
  }
  Code& Text(std::u16string_view v) {
    p.AppendStringLiteral(RazType(ctWideString), v, true);
    return *this;
  }
  Code& Op(uint16_t code) {
    p.AppendPCode(code);
    return *this;
  }
  Code& Op(uint16_t code, uint16_t w1, uint16_t w2) {
    p.AppendPCode(code);
    p.AppendWord(w1);
    p.AppendWord(w2);
    return *this;
  }
  // The assigned value stays on the stack as one entry, which is why the statements below follow
  // an Assign with Pop(1). The index counts from 0 within the kind, so ratParameter with 1 is the
  // second parameter.
  Code& Assign(uint16_t kind, uint16_t index) {
    p.AppendPCode(rocAssign);
    p.AppendWord(kind);
    p.AppendWord(index);
    p.AppendWord(0);
    return *this;
  }
  Code& Pop(uint16_t n) {
    p.AppendPCode(rocPop);
    p.AppendWord(n);
    return *this;
  }
  // Marks the start of a source line. Stepping stops at these marks, so code without them is
  // passed over without a stop.
  Code& Line(int32_t line) {
    p.AppendPCode(rocSourcePosition);
    p.AppendWord(1);
    p.AppendLongInt(line);
    return *this;
  }
  // A forward jump; its offset address for Land.
  int32_t Jump(uint16_t code) { return p.AppendJump(code, p.Size() + 7); }
  // Sets the jump's target to the next instruction to be appended, so it has to be called after
  // the skipped code and before the code to land on.
  void Land(int32_t offset_address) { p.UpdateJump(offset_address, p.Size() + 1); }
  // Size() + 1 because addresses count from 1: in an empty program the first instruction has
  // address 1.
  int32_t Here() const { return p.Size() + 1; }
};

// The program lives only inside this function; the caller gets its bytes as a string, which is all
// the Evaluate methods need.
std::string Tokens(const std::function<void(Code&)>& build) {
  TRazProgram program;
  Code code{program};
  build(code);
  return program.TokenStream();
}

// Evaluates without a context and asks for an integer result. The expression must leave exactly
// one value on the stack, otherwise the evaluation raises error 161.
int64_t EvalInt(TRazInterpreter& interpreter, const std::string& tokens) {
  Held result(IntType());
  interpreter.EvaluateScalarExpression(tokens, nullptr, result.v, IntType());
  return IntType()->GetInteger(result.v);
}

TEST(RazInterpreter, EvaluatesExpressions) {
  TRazInterpreter interpreter;
  const std::string sum = Tokens([](Code& c) { c.Int(1).Int(2).Op(rocAdd); });
  Held value(IntType());
  // With no wanted type the result keeps the type of the expression, and the return value names
  // it.
  EXPECT_EQ(interpreter.EvaluateScalarExpression(sum, nullptr, value.v, nullptr), IntType());
  EXPECT_EQ(IntType()->GetInteger(value.v), 3);

  const TVazDataType* float_type = RazType(ctFloat);
  Held as_float(float_type);
  // With a wanted type the integer 3 is converted to 3.0, and the wanted type is what comes back.
  EXPECT_EQ(interpreter.EvaluateScalarExpression(sum, nullptr, as_float.v, float_type), float_type);
  EXPECT_DOUBLE_EQ(float_type->GetDouble(as_float.v), 3.0);

  EXPECT_TRUE(interpreter.EvaluateBooleanExpression(Tokens([](Code& c) { c.Int(1).Int(1).Op(rocEqual); }), nullptr));
  EXPECT_FALSE(interpreter.EvaluateBooleanExpression(Tokens([](Code& c) { c.Int(1).Int(2).Op(rocEqual); }), nullptr));
  // Texts are copied when pushed and joined by add.
  Held text(RazType(ctWideString));
  interpreter.EvaluateScalarExpression(Tokens([](Code& c) { c.Text(u"Győr").Text(u"ből").Op(rocAdd); }), nullptr,
                                       text.v, nullptr);
  std::u16string joined;
  RazType(ctWideString)->ConvertToString(text.v, joined);
  EXPECT_EQ(joined, u"Győrből");
}

TEST(RazInterpreter, EvaluationErrors) {
  // One interpreter serves all the cases, so a failed evaluation must not leave values behind that
  // would upset the next one, such as the valid block at the end.
  TRazInterpreter interpreter;
  // An empty token string is an error, whereas a block that has run its last instruction simply
  // ends.
  EXPECT_EQ(MessageOf([&] { interpreter.EvaluateStatements("", nullptr); }), "Unexpected end of program reached..");
  // A statement block that leaves a value, an expression that leaves two.
  EXPECT_EQ(EngineErrorOf([&] { interpreter.EvaluateStatements(Tokens([](Code& c) { c.Int(1); }), nullptr); }), 161);
  EXPECT_EQ(EngineErrorOf([&] { EvalInt(interpreter, Tokens([](Code& c) { c.Int(1).Int(2); })); }), 161);
  // The opcode 17 is refused when it is reached, after the integer before it has been pushed.
  EXPECT_EQ(MessageOf([&] { EvalInt(interpreter, Tokens([](Code& c) { c.Int(1).Op(17); })); }), "Program is defect");
  // Table statements are not available on this machine yet.
  EXPECT_FALSE(MessageOf([&] { interpreter.EvaluateStatements(Tokens([](Code& c) { c.Op(rocForEachNext); }), nullptr); })
                   .empty());
  // Statements run to their end leave nothing.
  interpreter.EvaluateStatements(Tokens([](Code& c) { c.Int(1).Int(2).Op(rocAdd).Pop(1); }), nullptr);
}

TEST(RazInterpreter, ArithmeticEdges) {
  TRazInterpreter interpreter;
  // Folds the three possible outcomes into one string, so that a table row can expect a value, a
  // null or an engine error code alike.
  auto outcome = [&](const std::string& tokens) {
    try {
      Held result(IntType());
      const TVazDataType* type = interpreter.EvaluateScalarExpression(tokens, nullptr, result.v, nullptr);
      std::u16string text;
      // Asked before the conversion, so that a null shows up as "null" and not as some text the
      // conversion might give.
      if (type->IsNull(result.v)) return std::string("null");
      type->ConvertToString(result.v, text);
      return Utf16ToUtf8(text);
    } catch (const EVazEngine& e) {
      return "error " + std::to_string(e.Code());
    }
  };
  // And works on bits: 6 is 110 and 3 is 011, which leaves 010, or 2. A null dividend gives null
  // even with a zero divisor, so null takes precedence over error 178. Results beyond 64 bits
  // raise error 43 instead of wrapping around, while INT64_MAX - 1 + 1 just reaches the limit and
  // is still a value.
  const struct {
    std::string tokens;
    std::string expected;
  } cases[] = {
      // and/or with a null stay null (the engine's calculation decides).
      {Tokens([](Code& c) { c.NullInt().Int(0).Op(rocAnd); }), "null"},
      {Tokens([](Code& c) { c.NullInt().Int(1).Op(rocOr); }), "null"},
      {Tokens([](Code& c) { c.Int(6).Int(3).Op(rocAnd); }), "2"},
      {Tokens([](Code& c) { c.Int(7).Int(0).Op(rocDivide); }), "error 178"},
      {Tokens([](Code& c) { c.NullInt().Int(0).Op(rocDivide); }), "null"},
      {Tokens([](Code& c) { c.Int(INT64_MAX).Int(1).Op(rocAdd); }), "error 43"},
      {Tokens([](Code& c) { c.Int(INT64_MIN).Int(1).Op(rocSubtract); }), "error 43"},
      {Tokens([](Code& c) { c.Int(INT64_MAX).Int(2).Op(rocMultiply); }), "error 43"},
      {Tokens([](Code& c) { c.Int(INT64_MAX - 1).Int(1).Op(rocAdd); }), "9223372036854775807"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.tokens), c.expected);
}

TEST(RazInterpreter, JumpsAndChoice) {
  TRazInterpreter interpreter;
  // or-of-and with the keeping jumps: 1 = 1 or <skipped>.
  const std::string keep = Tokens([](Code& c) {
    // The comparison leaves 1, the keeping jump is taken with that 1 still on the stack, and the
    // code up to Land is skipped, so 1 is the result.
    c.Int(1).Int(1).Op(rocEqual);
    const int32_t j = c.Jump(rocJumpIfTrueKeep);
    // On the path without the jump the kept operand has to go before the next one is pushed. That
    // way both paths reach the landing point with one value.
    c.Pop(1).Int(0);
    c.Land(j);
  });
  EXPECT_EQ(EvalInt(interpreter, keep), 1);
  // if 0 then 10 else 20
  const std::string branch = Tokens([](Code& c) {
    c.Int(0);
    // This jump takes the condition off the stack, unlike the keeping one above. A leftover 0
    // under the 20 would make two values and raise error 161.
    const int32_t to_else = c.Jump(rocJumpIfFalse);
    c.Int(10);
    // Without this jump the then branch would run on into the else branch and leave both 10 and
    // 20.
    const int32_t to_end = c.Jump(rocJump);
    c.Land(to_else);
    c.Int(20);
    c.Land(to_end);
  });
  EXPECT_EQ(EvalInt(interpreter, branch), 20);
  // The word after rocChoice counts the selector together with its alternatives, here 1 + 3 = 4.
  // The selector counts from 1, so 2 picks 200.
  const std::string choice = Tokens([](Code& c) { c.Int(2).Int(100).Int(200).Int(300); c.p.AppendPCode(rocChoice); c.p.AppendWord(4); });
  EXPECT_EQ(EvalInt(interpreter, choice), 200);
}

// A module "M" with the procedures of a test program.
struct TestProgram {
  TRazProgram program;
  TRazModule* module = new TRazModule(u"M");
  TestProgram() { program.AddUnit(module); }

  // Must be called right before the procedure's code is appended, because the address is taken
  // from the program's current size. Calls name a procedure by its unit, counted from 1, and its
  // position in the module, counted from 0, so the order of the AddProcedure calls decides the
  // operands of rocCallProcedure.
  TRazProcedure* AddProcedure(std::u16string name, std::vector<TRazParameter*> parameters, int locals) {
    auto* procedure = new TRazProcedure(static_cast<uint16_t>(module->ProcedureCount() + 1), std::move(name), nullptr,
                                        {}, u"");
    if (!parameters.empty()) {
      auto* list = new TvwObjectList(true);
      for (TRazParameter* p : parameters) list->Add(p);
      procedure->SetParameters(list);
    }
    // Locals are integers named L0, L1 and so on. The name is built from a single digit, which
    // suits up to ten of them.
    for (int i = 0; i < locals; ++i) procedure->AddLocalVariable(new TRazVariable(u"L" + std::u16string(1, char16_t(u'0' + i)), IntType()));
    procedure->SetAddress(program.Size() + 1);
    module->AddProcedure(procedure);
    return procedure;
  }
  // Reads the variable's own cell, which still holds its last value after the procedure has
  // returned.
  int64_t Local(TRazProcedure* procedure, int index) {
    return IntType()->GetInteger(*procedure->GetLocalVariable(index)->DataValuePtr());
  }
};

TEST(RazInterpreter, RecursionThroughVarParameter) {
  TestProgram t;
  Code c{t.program};
  // procedure Fak(n; var r): if n <= 1 then r := 1 else Fak(n - 1, r); r := r * n end
  t.AddProcedure(u"Fak", {new TRazParameter(u"n", IntType(), tppIn), new TRazParameter(u"r", IntType(), tppInOut)}, 0);
  // Parameter 0 is n and parameter 1 is r, in the order of the list above.
  c.Op(rocParameterValue, 0, 0).Int(1).Op(rocLessOrEqual);
  const int32_t to_else = c.Jump(rocJumpIfFalse);
  // r is a var parameter, so this assignment goes through to the variable of the outermost caller.
  c.Int(1).Assign(ratParameter, 1).Pop(1);
  const int32_t to_end = c.Jump(rocJump);
  c.Land(to_else);
  // Passing r on as a reference makes every level write to the same variable. The return takes
  // both arguments away but leaves one entry for the call's value, even though Fak has no result
  // type, hence Pop(1).
  c.Op(rocParameterValue, 0, 0).Int(1).Op(rocSubtract).Op(rocParameterReference, 1, 0).Op(rocCallProcedure, 1, 0).Pop(1);
  // At this point r holds the factorial of n - 1, set by the inner call, so one multiplication
  // completes this level.
  c.Op(rocParameterValue, 1, 0).Op(rocParameterValue, 0, 0).Op(rocMultiply).Assign(ratParameter, 1).Pop(1);
  c.Land(to_end);
  c.Op(rocReturn);
  // procedure Main: local r; Fak(20, r); local n := 5; Bump(n) by value
  TRazProcedure* main = t.AddProcedure(u"Main", {}, 2);
  c.Line(1).Int(5).Assign(ratLocal, 1).Pop(1);
  c.Line(2).Int(20).Op(rocLocalReference, 0, 0).Op(rocCallProcedure, 1, 0).Pop(1);
  // Bump is added further down, but its position 2 can be used already, since the call finds the
  // procedure when it runs. It gets the value of L1, not a reference.
  c.Line(3).Op(rocLocalValue, 1, 0).Op(rocCallProcedure, 1, 2).Pop(1);
  c.Op(rocReturn);
  // procedure Bump(n): n := n + 1
  t.AddProcedure(u"Bump", {new TRazParameter(u"n", IntType(), tppIn)}, 0);
  // Assigning to a by-value parameter changes the copy of this call; the check on L1 below depends
  // on that.
  c.Op(rocParameterValue, 0, 0).Int(1).Op(rocAdd).Assign(ratParameter, 0).Pop(1).Op(rocReturn);

  TRazInterpreter interpreter;
  // Only prepares the call; nothing is executed until Run.
  interpreter.StartProcedure(u"Main", nullptr, &t.program, u"M");
  interpreter.Run(tdmRun);
  EXPECT_EQ(interpreter.DebugState(), tdsNone);
  // This is 20!, the largest factorial that fits into a signed 64-bit integer.
  EXPECT_EQ(t.Local(main, 0), 2432902008176640000);
  EXPECT_EQ(t.Local(main, 1), 5);  // the by-value argument stays
  EXPECT_EQ(interpreter.Machine().ValueStack().Height(), 0);

  // Trace into stops before each statement with its line.
  interpreter.StartProcedure(u"Main", nullptr, &t.program, u"M");
  // Fak and Bump contain no line marks, so stepping into them adds no stops and only the three
  // lines of Main are reported.
  EXPECT_EQ(TracedLines(interpreter), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(interpreter.DebugState(), tdsNone);
}

TEST(RazInterpreter, StartProcedureErrors) {
  TestProgram t;
  Code c{t.program};
  t.AddProcedure(u"WithParam", {new TRazParameter(u"n", IntType(), tppIn)}, 0);
  c.Op(rocReturn);
  // A job is a unit too, but procedures are looked up in modules, so naming it in the unit list
  // below counts as not found.
  t.program.AddUnit(new TRazJob(u"J"));
  TRazInterpreter interpreter;
  EXPECT_EQ(MessageOf([&] { interpreter.StartProcedure(u"X", nullptr, &t.program, u"M"); }), "Procedure \"X\" not found.");
  // The unit names are separated by commas. X is missing from M as well, yet the error reported is
  // the one about the unit.
  EXPECT_EQ(MessageOf([&] { interpreter.StartProcedure(u"X", nullptr, &t.program, u"M,J"); }), "Unit \"J\" not found.");
  EXPECT_EQ(MessageOf([&] { interpreter.StartProcedure(u"WithParam", nullptr, &t.program, u"M"); }),
            "Not enough parameters");
}

TEST(RazInterpreter, StackOverflowAfter10010Frames) {
  // procedure Deep(n): if n > 0 then Deep(n - 1)
  TestProgram t;
  Code c{t.program};
  t.AddProcedure(u"Deep", {new TRazParameter(u"n", IntType(), tppIn)}, 0);
  // With n at 0 the comparison fails and the recursion ends, so Deep(d) makes d + 1 nested calls.
  c.Op(rocParameterValue, 0, 0).Int(0).Op(rocGreater);
  const int32_t to_end = c.Jump(rocJumpIfFalse);
  c.Op(rocParameterValue, 0, 0).Int(1).Op(rocSubtract).Op(rocCallProcedure, 1, 0).Pop(1);
  c.Land(to_end);
  c.Op(rocReturn);
  // The depth comes from a local of Start, because StartProcedure accepts no procedure with a
  // parameter that would need a value.
  TRazProcedure* start = t.AddProcedure(u"Start", {}, 1);
  c.Op(rocLocalValue, 0, 0).Op(rocCallProcedure, 1, 0).Pop(1).Op(rocReturn);
  TRazInterpreter interpreter;
  auto run = [&](int64_t depth) {
    interpreter.StartProcedure(u"Start", nullptr, &t.program, u"M");
    // Written between StartProcedure and Run. The prepared call has to keep the value, or the
    // recursion would not have the intended depth.
    IntType()->SetInteger(*start->GetLocalVariable(0)->DataValuePtr(), depth);
    interpreter.Run(tdmRun);
  };
  // Start's frame plus depth + 1 frames of Deep.
  EXPECT_EQ(MessageOf([&] { run(10010 - 2); }), "");
  // A depth of 10009 needs 1 + 10010 = 10011 frames, one too many. The depth of 10008 above needs
  // exactly 10010 and passes; MessageOf then returns an empty text.
  EXPECT_EQ(MessageOf([&] { run(10010 - 1); }), "Stack overflow");
}

TEST(RazInterpreter, TryBlocksUnwindAndErrorsEndTheRun) {
  // procedure Fails: fail; return. procedure Main: locals trace (L0);
  // try L0 := L0*10+1; Fails; L0 := 99 except L0 := L0*10+2 finally L0 := L0*10+3 end
  TRazLibrary library;
  auto* cls = new TRazClass(u"T", u"T", nullptr, true);
  cls->AddProcedure(new TFailing);
  // The id handed out here becomes an operand of the call in Fails. The context passed to
  // StartProcedure brings the library in which it is looked up.
  const uint16_t class_id = library.AddClass(cls);
  TRazContext context(&library, nullptr);

  TestProgram t;
  Code c{t.program};
  t.AddProcedure(u"Fails", {}, 0);
  // The 1 and 2 lie below the empty result slot and take no part in the call. They are still there
  // when the built-in fails, so unwinding has to remove them.
  c.Int(1).Int(2).Op(rocPushEmpty).Op(rocCallBuiltIn, class_id, 0).Pop(1).Op(rocReturn);
  TRazProcedure* main = t.AddProcedure(u"Main", {}, 1);
  // Appends one decimal digit to L0, so the final number spells out which parts ran and in which
  // order: 0, then 1, 12 and 123.
  auto step = [&](int64_t digit) {
    c.Op(rocLocalValue, 0, 0).Int(10).Op(rocMultiply).Int(digit).Op(rocAdd).Assign(ratLocal, 0).Pop(1);
  };
  t.program.AppendPCode(rocTry);
  // Address of the first of two 32-bit operands. Both are written as 0 now and filled in once the
  // places they point to are known.
  const int32_t try_operands = t.program.Size() + 1;
  t.program.AppendLongInt(0);
  t.program.AppendLongInt(0);
  step(1);
  // The 5 stays below the call as another leftover, this time in Main's own part of the stack. The
  // error passes through the frame of Fails and is caught by the try in Main.
  c.Int(5).Op(rocCallProcedure, 1, 0).Pop(1);
  // Skipped when the call fails. If it did run, L0 would end as 993 and the check would show it.
  c.Int(99).Assign(ratLocal, 0).Pop(1);
  c.Op(rocEndTry);
  // The normal path ends the try block and jumps over the except part to the finally part.
  const int32_t over_except = c.Jump(rocJump);
  // The first operand gets the address where the except part starts.
  t.program.SetLongInt(try_operands, c.Here());
  step(2);
  // Both paths meet here: the normal one by its jump, the failed one by running on from the except
  // part.
  c.Land(over_except);
  step(3);
  // The second operand sits four bytes after the first and gets the address just behind the
  // finally part.
  t.program.SetLongInt(try_operands + 4, c.Here());
  c.Op(rocReturn);
  // Outside any try: Fails ends the run with 43.
  t.AddProcedure(u"Outside", {}, 0);
  c.Op(rocCallProcedure, 1, 0).Pop(1).Op(rocReturn);

  TRazInterpreter interpreter;
  interpreter.StartProcedure(u"Main", &context, &t.program, u"M");
  interpreter.Run(tdmRun);
  EXPECT_EQ(t.Local(main, 0), 123);
  // Neither the 1 and 2 of Fails nor the 5 of Main may survive the caught error.
  EXPECT_EQ(interpreter.Machine().ValueStack().Height(), 0);
  EXPECT_EQ(interpreter.Machine().CallStackHeight(), 0);

  interpreter.StartProcedure(u"Outside", &context, &t.program, u"M");
  // With no try block to catch it, the error leaves Run as an exception carrying its own code.
  EXPECT_EQ(EngineErrorOf([&] { interpreter.Run(tdmRun); }), 43);
  // Reset leaves nothing behind.
  EXPECT_EQ(interpreter.Machine().TryStackHeight(), 0);
  EXPECT_EQ(interpreter.Machine().CallStackHeight(), 0);
}

}  // namespace
}  // namespace vaz

namespace vaz {
namespace {

// A job on a fixed-width host: every character 10 wide, every line 10 high.
TEST(RazInterpreter, PrintJobRunsTheBandsWithPageBreaks) {
  TRazProgram program;
  Code c{program};
  auto* job = new TRazJob(u"J");
  // The module has no part in the printing; it is there for the last check, which asks to print a
  // unit that is not a job.
  program.AddUnit(new TRazModule(u"M"));
  program.AddUnit(job);
  auto text_line = [&](std::u16string_view text) {
    c.Text(text).Int(0);
    program.AppendPCode(rocPrintText);
    program.AppendWord(tjuDefault);
    c.Op(rocLineBreak);
  };
  // The job's own code is a bare return, so all the output comes from the bands.
  job->SetAddress(c.Here());
  c.Op(rocReturn);
  // The band's address is taken before its lines are appended. Each band ends with its own return,
  // which keeps it from running on into the next one.
  auto band = [&](TRazBandKind kind, std::initializer_list<std::u16string_view> lines) {
    job->AddBand(new TRazBand(kind, c.Here()));
    for (auto line : lines) text_line(line);
    c.Op(rocReturn);
  };
  band(takPrologue, {u"P"});
  band(takPageHeader, {u"H"});
  band(takData, {u"D1", u"D2", u"D3", u"D4", u"D5", u"D6"});
  band(takPageFooter, {u"F"});

  std::vector<std::string> events;
  TRazInterpreter interpreter;
  interpreter.SetPrintingCallbacks(
      [&](int32_t, int32_t y, std::u16string_view str) { events.push_back(std::to_string(y) + " " + Utf16ToUtf8(str)); },
      [](std::u16string_view, int32_t, int32_t count, int32_t& w, int32_t& h) {
        w = count * 10;
        h = 10;
      },
      [&] { events.emplace_back("new page"); },
      [](int32_t& w, int32_t& h) {
        // A height of 50 holds five lines of 10, and the footer needs one of them, so the other
        // bands may use y from 0 to 30.
        w = 200;
        h = 50;
      },
      [](std::u16string_view, int16_t, bool, bool, bool) {});
  interpreter.PrintJob(u"J", &program);
  EXPECT_EQ(CurrentRazPrintout(), nullptr);
  // D4 would start at 40, where the footer belongs, so the footer, a new page and the page header
  // come first. The first page opens with the prologue and shows no header. The last page gets its
  // footer too.
  EXPECT_EQ(events, (std::vector<std::string>{"0 P", "10 D1", "20 D2", "30 D3", "40 F", "new page", "0 H", "10 D4",
                                              "20 D5", "30 D6", "40 F"}));
  // An unknown name and a unit of the wrong kind are told apart by their messages.
  EXPECT_EQ(MessageOf([&] { interpreter.PrintJob(u"X", &program); }), "Job not found");
  EXPECT_EQ(MessageOf([&] { interpreter.PrintJob(u"M", &program); }), "Not a job");
}

}  // namespace
}  // namespace vaz

namespace vaz {
namespace {

TEST(RazInterpreter, MembersActOnTheObjectsOwnClass) {
  TRazLibrary library;
  auto* shape = new TRazClass(u"Shape", u"Form", nullptr, false);
  shape->AddProcedure(new TRazBuiltInProcedure(1, u"Area", IntType(), {}, u""));
  shape->AddProcedure(new TRazBuiltInProcedure(2, u"Name", RazType(ctWideString), {cmaProperty}, u""));
  const uint16_t shape_id = library.AddClass(shape);
  // Circle adds no members of its own. Calls in the code name Shape's id, but the object that runs
  // them is a TCircle.
  auto* circle_class = new TRazClass(u"Circle", u"Kreis", shape, false);
  library.AddClass(circle_class);
  TCircle circle(circle_class);
  TRazContext context(&library, nullptr);
  context.SetActiveObject(&circle);

  // Main: local s: Shape := (the active object); L1 := s.Area; s.Name := 'kör';
  // L2 := Area (unqualified, on the active object)
  TestProgram t;
  Code c{t.program};
  TRazProcedure* main = t.AddProcedure(u"Main", {}, 0);
  main->AddLocalVariable(new TRazVariable(u"s", shape));
  main->AddLocalVariable(new TRazVariable(u"a", IntType()));
  main->AddLocalVariable(new TRazVariable(u"b", IntType()));
  // The variable is declared as a Shape and accepts the Circle, since Shape is its base class.
  c.Op(rocPushActiveObject).Assign(ratLocal, 0).Pop(1);
  // A call on an object expects a result slot, then the object, then the arguments. The object has
  // already been pushed here, so the second instruction provides the slot for it.
  c.Op(rocLocalReference, 0, 0).Op(rocResultSlotForObject).Op(rocCallBuiltIn, shape_id, 0).Assign(ratLocal, 1).Pop(1);
  // A property assignment takes the object and the new value. Member 1 is Name, counted from 0,
  // and one entry is left for the Pop after it.
  c.Op(rocLocalReference, 0, 0).Text(u"kör");
  t.program.AppendPCode(rocAssign);
  t.program.AppendWord(ratProperty);
  t.program.AppendWord(1);
  t.program.AppendWord(0);
  c.Pop(1);
  // An unqualified member is the same call with the active object pushed in place of the variable,
  // so it must give the same 314.
  c.Op(rocPushActiveObject).Op(rocResultSlotForObject).Op(rocCallBuiltIn, shape_id, 0).Assign(ratLocal, 2).Pop(1);
  c.Op(rocReturn);

  TRazInterpreter interpreter;
  interpreter.StartProcedure(u"Main", &context, &t.program, u"M");
  interpreter.Run(tdmRun);
  EXPECT_EQ(t.Local(main, 1), 314);
  EXPECT_EQ(t.Local(main, 2), 314);
  EXPECT_EQ(circle.name, u"kör");
  EXPECT_EQ(interpreter.Machine().ValueStack().Height(), 0);
}

// Modules A and B (the last unit), each with a global g: 1 in A, 2 in B.
struct TwoModules {
  TRazProgram program;
  TRazModule* a = new TRazModule(u"A");
  TRazModule* b = new TRazModule(u"B");
  // The order fixes the numbers used in calls: A is unit 1 and B is unit 2.
  TwoModules() {
    program.AddUnit(a);
    program.AddUnit(b);
    a->AddGlobalVariable(new TRazVariable(u"g", IntType()));
    b->AddGlobalVariable(new TRazVariable(u"g", IntType()));
    // Written straight into the cells. Starting a procedure leaves globals as they are, so these
    // values hold until code changes them.
    IntType()->SetInteger(*a->GetVariable(0)->DataValuePtr(), 1);
    IntType()->SetInteger(*b->GetVariable(0)->DataValuePtr(), 2);
  }
  // A procedure of the module whose code begins at the end of the program.
  TRazProcedure* Procedure(TRazModule* module, std::u16string name) {
    auto* procedure = new TRazProcedure(1, std::move(name), nullptr, {}, u"");
    // Call this just before appending the procedure's code, or the address points to the wrong
    // instruction.
    procedure->SetAddress(program.Size() + 1);
    module->AddProcedure(procedure);
    return procedure;
  }
};

TEST(RazInterpreter, GlobalsComeFromTheRunningProceduresModule) {
  // Module A: global g = 1, procedure Read: g into the caller's var r.
  // Module B (the last unit): global g = 2, procedure Main: Read(r).
  TwoModules m;
  TRazProgram& program = m.program;
  Code c{program};
  TRazModule* a = m.a;
  TRazModule* b = m.b;
  auto* read = new TRazProcedure(1, u"Read", nullptr, {}, u"");
  auto* list = new TvwObjectList(true);
  list->Add(new TRazParameter(u"r", IntType(), tppInOut));
  read->SetParameters(list);
  read->SetAddress(c.Here());
  a->AddProcedure(read);
  // Operand 0 means the first global of the module whose code is running, here A. The value goes
  // through r into Main's local.
  c.Op(rocGlobalReference, 0, 0).Assign(ratParameter, 0).Pop(1).Op(rocReturn);
  auto* main = new TRazProcedure(1, u"Main", nullptr, {}, u"");
  main->AddLocalVariable(new TRazVariable(u"r", IntType()));
  main->AddLocalVariable(new TRazVariable(u"own", IntType()));
  main->SetAddress(c.Here());
  b->AddProcedure(main);
  // Unit 1 is A, so this call crosses from B into the other module.
  c.Op(rocLocalReference, 0, 0).Op(rocCallProcedure, 1, 0).Pop(1);
  // After the return the same operand has to mean B's global again, which gives 2.
  c.Op(rocGlobalValue, 0, 0).Assign(ratLocal, 1).Pop(1).Op(rocReturn);

  TRazInterpreter interpreter;
  interpreter.StartProcedure(u"Main", nullptr, &program, u"B");
  interpreter.Run(tdmRun);
  EXPECT_EQ(IntType()->GetInteger(*main->GetLocalVariable(0)->DataValuePtr()), 1);
  EXPECT_EQ(IntType()->GetInteger(*main->GetLocalVariable(1)->DataValuePtr()), 2);
}

}  // namespace
}  // namespace vaz

namespace vaz {
namespace {

TEST(RazInterpreter, ACallsValueIsANullOfItsResultType) {
  // F: Integer returns at once; Main: r := F (the value is a null integer).
  TestProgram t;
  Code c{t.program};
  TRazProcedure* f = t.AddProcedure(u"F", {}, 0);
  f->SetResultType(IntType());
  c.Op(rocReturn);
  TRazProcedure* main = t.AddProcedure(u"Main", {}, 1);
  // Sets a value first, so that a null at the end can come only from the call's assignment.
  c.Int(9).Assign(ratLocal, 0).Pop(1);
  c.Op(rocCallProcedure, 1, 0).Assign(ratLocal, 0).Pop(1).Op(rocReturn);
  TRazInterpreter interpreter;
  interpreter.StartProcedure(u"Main", nullptr, &t.program, u"M");
  interpreter.Run(tdmRun);
  EXPECT_TRUE(IntType()->IsNull(*main->GetLocalVariable(0)->DataValuePtr()));
}

}  // namespace
}  // namespace vaz

namespace vaz {
namespace {

TEST(RazInterpreter, CodeRunAgainAtTheSameAddressesIsReadAfresh) {
  // Expressions of the same length run one after another on the same
  // interpreter; each gives its own value, not the one before it.
  TRazInterpreter interpreter;
  struct Case {
    const char* what;
    std::function<void(Code&)> build;
    int64_t value;
  };
  // Each row is two integer pushes and an operator, so the instructions lie at equal addresses in
  // every stream. Anything remembered by address from an earlier row would give that row's value.
  // The repeated rows check the way back as well.
  const Case cases[] = {
      {"1 + 2", [](Code& c) { c.Int(1).Int(2).Op(rocAdd); }, 3},
      {"2 * 3", [](Code& c) { c.Int(2).Int(3).Op(rocMultiply); }, 6},
      {"7 - 3", [](Code& c) { c.Int(7).Int(3).Op(rocSubtract); }, 4},
      {"7 - 3 again", [](Code& c) { c.Int(7).Int(3).Op(rocSubtract); }, 4},
      {"2 * 3 again", [](Code& c) { c.Int(2).Int(3).Op(rocMultiply); }, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(EvalInt(interpreter, Tokens(c.build)), c.value) << c.what;
}

TEST(RazInterpreter, StatementsOnGlobalsWorkOnTheRunningProceduresModule) {
  // Module A: global g = 1, Bump: g := g + 1.
  // Module B: global g = 2, Main: twice (g := g + 10; Bump), then
  // g := g * 3 and A's Bump once more.
  TwoModules m;
  TRazProgram& program = m.program;
  Code c{program};
  m.Procedure(m.a, u"Bump");
  // A reference to a global can be an operand like a value; the sum is then stored back in the
  // running module's global.
  c.Op(rocGlobalReference, 0, 0).Int(1).Op(rocAdd).Assign(ratGlobal, 0).Pop(1).Op(rocReturn);
  m.Procedure(m.b, u"Main");
  for (int i = 0; i < 2; ++i)
    c.Op(rocGlobalReference, 0, 0).Int(10).Op(rocAdd).Assign(ratGlobal, 0).Pop(1).Op(rocCallProcedure, 1, 0).Pop(1);
  c.Op(rocGlobalValue, 0, 0).Int(3).Op(rocMultiply).Assign(ratGlobal, 0).Pop(1);
  c.Op(rocCallProcedure, 1, 0).Pop(1).Op(rocReturn);

  TRazInterpreter interpreter;
  // The second run goes on from the globals the first one left, since nothing resets them.
  for (int run = 1; run <= 2; ++run) {
    interpreter.StartProcedure(u"Main", nullptr, &program, u"B");
    interpreter.Run(tdmRun);
    EXPECT_EQ(interpreter.DebugState(), tdsNone);
  }
  EXPECT_EQ(IntType()->GetInteger(*m.a->GetVariable(0)->DataValuePtr()), 1 + 3 + 3);
  // B's global goes from 2 to 22 and 66 in the first run, then to 86 and 258 in the second. A's
  // gains 3 per run, from 1 to 4 to 7.
  EXPECT_EQ(IntType()->GetInteger(*m.b->GetVariable(0)->DataValuePtr()), ((2 + 20) * 3 + 20) * 3);
  EXPECT_EQ(interpreter.Machine().ValueStack().Height(), 0);
}

}  // namespace
}  // namespace vaz
