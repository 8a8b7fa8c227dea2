// Whole RuzurAZ programs: units compiled from source (and from a file in the
// process ANSI code page) and run on the interpreter: procedures, calls by
// value and by reference, loops, try blocks, library classes, report jobs,
// compile errors and the editor services.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/raz_compiler.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/raz_instructions.h"
#include "engine/languages/raz_interpreter.h"
#include "engine/languages/raz_library.h"
#include "engine/languages/raz_program.h"
#include "engine/languages/raz_system_library.h"
#include "engine/scanner/raz_errors.h"
#include "tests/engine/foundation/data_value_holder.h"
#include "tests/engine/languages/raz_test_classes.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testing_support::EngineErrorOf;
using testing_support::Held;
using testing_support::MessageOf;
using testing_support::TCircle;
using testing_support::TFailing;
using testing_support::TracedLines;

const TVazDataType* RazType(int16_t column_type) { return TVazDataType::GetRuzurAZDataType(column_type); }
const TVazDataType* IntType() { return RazType(ctInt64); }

// Library classes Shape and Circle, and a default class System with Fail.
// "Sum(a, b)" with b optional: the sum of its arguments.
class TSum : public TRazBuiltInProcedure {
 public:
  // Sum is static, so it runs without an object, and the default class it is added to lets sources
  // call it by its bare name.
  TSum() : TRazBuiltInProcedure(2, u"Sum", IntType(), {cmaStatic}, u"") {
    auto* list = new TvwObjectList(true);
    list->Add(new TRazParameter(u"a", IntType(), tppIn));
    list->Add(new TRazParameter(u"b", IntType(), tppIn));
    SetParameters(list);
    // One mandatory parameter of two makes b optional. The call still finds two arguments on the
    // stack, the missing one filled with the type's default, so Sum(5) adds 5 and 0.
    SetMandatoryParamCount(1);
  }
  // Arguments lie on the stack in their written order, the last at -1. For Sum(5, 6) the cell at
  // -2 holds 5 and the one at -1 holds 6. The sum has to be taken before Pop, which gives up both
  // cells.
  void ExecuteStatic(TRazContext*, const TRazClass*, TRazValueStack& arguments) override {
    const int64_t sum = IntType()->GetInteger(*arguments.GetStackDataValue(-2)) +
                        IntType()->GetInteger(*arguments.GetStackDataValue(-1));
    arguments.Pop(2);
    // With the two arguments gone, -1 is the empty item below them that is kept for the result.
    // The caller finds its 11 there, so this cell must be filled and not popped.
    IntType()->SetInteger(*arguments.ReplaceEmptyStackItem(-1, IntType()), sum);
  }
};

struct TestLibrary {
  // The library has to stand before environment, because members are initialised in the order of
  // their declaration and environment takes the library's address.
  TRazLibrary library;
  TRazClass* shape = new TRazClass(u"Shape", u"Form", nullptr, false);
  // Circle is built in the constructor body, since it names shape as its base class.
  TRazClass* circle = nullptr;
  TRazDbEnvironment environment{&library, nullptr};
  TestLibrary() {
    auto* area = new TRazBuiltInProcedure(1, u"Area", IntType(), {}, u"");
    // The language matters to the editor services: asked for tlnEnglish they offer Area and Name,
    // while Sum, for which no language is set, does not appear in their list.
    area->SetLanguages({tlnEnglish});
    shape->AddProcedure(area);
    auto* name = new TRazBuiltInProcedure(2, u"Name", RazType(ctWideString), {cmaProperty}, u"");
    name->SetLanguages({tlnEnglish});
    shape->AddProcedure(name);
    library.AddClass(shape);
    // Circle adds no members of its own. It gets Area and Name from Shape, which lets a test put a
    // Circle object into a Shape variable.
    circle = new TRazClass(u"Circle", u"Kreis", shape, false);
    library.AddClass(circle);
    // The last argument marks the default class, whose members need no qualifier in a source: Fail
    // and Sum are called as they stand. The order of the AddClass calls also counts, as a later
    // test adds an array class as the fourth and fetches it with GetClass(4).
    auto* system = new TRazClass(u"System", u"System", nullptr, true);
    system->AddProcedure(new TFailing);
    system->AddProcedure(new TSum);
    library.AddClass(system);
  }
};

// A program compiled from one module's source.
struct Compiled {
  // The interpreter is handed the address of this program and reads it while it runs, so a
  // Compiled object has to outlive the runs started from it.
  TRazProgram program;
  TRazModule* module = nullptr;
  // The source is given in the unit itself, so no file is read, and the name M.raz makes the
  // unit's name M, which Run relies on. A compile error leaves the constructor as an exception;
  // tests of bad sources build a Compiled just to catch it.
  Compiled(std::u16string source, TRazDbEnvironment* environment = nullptr, std::u16string active_class = u"") {
    TRazUnitList units{{u"M.raz", u"", std::move(active_class), std::move(source)}};
    TRazCompiler compiler;
    compiler.Compile(units, u"", environment, program);
    module = program.GetModule(0);
  }
  // Returns the module's own cell and not a copy. Tests read results from it after a run and also
  // write inputs to it before one, such as the depth of a recursion or the object in a class
  // variable.
  TVazDataValue* Global(std::u16string_view name) {
    const int32_t index = module->FindGlobalVariable(name);
    EXPECT_GE(index, 0) << Utf16ToUtf8(name);
    return module->GetVariable(index)->DataValuePtr();
  }
  int64_t Int(std::u16string_view name) { return IntType()->GetInteger(*Global(name)); }
  std::u16string Text(std::u16string_view name) {
    std::u16string text;
    RazType(ctWideString)->ConvertToString(*Global(name), text);
    return text;
  }
  // Starts the procedure by its name in unit M and lets it run to its end without stops. An error
  // of the run passes through to the caller, and one interpreter may serve several runs in a row.
  void Run(TRazInterpreter& interpreter, std::u16string_view procedure, TRazContext* context = nullptr) {
    interpreter.StartProcedure(procedure, context, &program, u"M");
    interpreter.Run(tdmRun);
  }
};

TEST(RazPrograms, AnAssignmentCompilesToItsFourInstructions) {
  Compiled c(u"procedure P\n  vardef x: integer;\n  x := 1;\nendproc;");
  const std::string code = c.program.TokenStream();
  TRazProgram expected;
  expected.AppendPCode(rocSourcePosition);  // the vardef's
  expected.AppendWord(1);
  expected.AppendLongInt(2);
  expected.AppendPCode(rocSourcePosition);
  expected.AppendWord(1);
  expected.AppendLongInt(3);
  expected.AppendInt64Value(IntType(), 1, true);
  // The target of the assignment is given by three words: the kind of variable, here a local, and
  // two numbers that are both 0 for the first local of a procedure.
  expected.AppendPCode(rocAssign);
  expected.AppendWord(ratLocal);
  expected.AppendWord(0);
  expected.AppendWord(0);
  // A statement must leave the value stack as it found it, so one item is popped after the
  // assignment.
  expected.AppendPCode(rocPop);
  expected.AppendWord(1);
  expected.AppendPCode(rocReturn);
  EXPECT_EQ(code, expected.TokenStream());
  // Addresses count from 1, so the first procedure of a program with no code before it starts at
  // 1.
  EXPECT_EQ(c.module->GetProcedure(0)->Address(), 1);
}

// The module of the must-show sums, saved in code page 1250.
constexpr char16_t kSumsModule[] =
    u"vardef rfak, rfib, w, r, f, byval, keep1, keep2, keep3, e: integer;\r\n"
    u"vardef text: string;\r\n"
    u"\r\n"
    u"procedure Fak(n: integer; var r: integer)\r\n"
    u"  if n <= 1 then\r\n"
    u"    r := 1;\r\n"
    u"  else\r\n"
    u"    Fak(n - 1, r);\r\n"
    u"    r := r * n;\r\n"
    u"  end;\r\n"
    u"endproc;\r\n"
    u"\r\n"
    u".. a by-value parameter is the frame's own cell, passed on as a var argument\r\n"
    u"procedure Fib(n: integer; var r: integer; a: integer)\r\n"
    u"  if n < 2 then\r\n"
    u"    r := n;\r\n"
    u"  else\r\n"
    u"    Fib(n - 1, a, 0);\r\n"
    u"    Fib(n - 2, r, 0);\r\n"
    u"    r := r + a;\r\n"
    u"  end;\r\n"
    u"endproc;\r\n"
    u"\r\n"
    u"procedure Bump(n: integer)\r\n"
    u"  n := n + 1;\r\n"
    u"endproc;\r\n"
    u"\r\n"
    u"procedure Counter(start: boolean; var result: integer)\r\n"
    u"  vardef c: integer;\r\n"
    u"  if start = true then c := 0; end;\r\n"
    u"  c := c + 1;\r\n"
    u"  result := c;\r\n"
    u"endproc;\r\n"
    u"\r\n"
    u"procedure Kind(n: integer; var k: integer)\r\n"
    u"  if n < 0 then k := -1;\r\n"
    u"  elseif n = 0 then k := 0;\r\n"
    u"  elsif n < 10 then k := 1;\r\n"
    u"  else k := 2;\r\n"
    u"  end;\r\n"
    u"endproc;\r\n"
    u"\r\n"
    u"procedure Main\r\n"
    u"  vardef i, v, k1, k2, k3, k4: integer;\r\n"
    u"  Fak(20, rfak);\r\n"
    u"  Fib(20, rfib, 0);\r\n"
    u"  i := 1; w := 0;\r\n"
    u"  while i <= 100 do\r\n"
    u"    w := w + i;\r\n"
    u"    i := i + 1;\r\n"
    u"  end;\r\n"
    u"  i := 0; r := 0;\r\n"
    u"  repeat\r\n"
    u"    i := i + 1;\r\n"
    u"    r := r + i;\r\n"
    u"  until i = 100;\r\n"
    u"  f := 0;\r\n"
    u"  for i := 1 to 100 do\r\n"
    u"    f := f + i;\r\n"
    u"  next;\r\n"
    u"  v := 5;\r\n"
    u"  Bump(v);\r\n"
    u"  byval := v;\r\n"
    u"  Counter(true, keep1);\r\n"
    u"  Counter(false, keep2);\r\n"
    u"  Counter(false, keep3);\r\n"
    u"  text := 'Győr' + 'ből';\r\n"
    u"  Kind(-5, k1); Kind(0, k2); Kind(7, k3); Kind(70, k4);\r\n"
    u"  e := k1 * 1000 + k2 * 100 + k3 * 10 + k4;\r\n"
    u"endproc;\r\n";

TEST(RazPrograms, AModuleFileInTheAnsiCodePageRuns) {
  testsupport::TempDir dir;
  const std::string path = dir.File("Sums.raz");
  // The module text contains letters such as ő, which code page 1250 holds in one byte each. The
  // result checked at the end comes out right if the compiler decodes the file with the same code
  // page.
  testsupport::WriteFileText(path, WideToCodePageString(kSumsModule, 1250));
  // An empty source tells the compiler to read the unit from the path in the first field; the
  // tests with a source in memory fill the last field instead.
  TRazUnitList units{{Utf8ToUtf16(path), u"", u"", u""}};
  TRazProgram program;
  TRazCompiler compiler;
  try {
    compiler.Compile(units, u"", nullptr, program);
  } catch (const EVazCompilerError& e) {
    FAIL() << e.Message() << " at " << e.ErrorLineNo() << ":" << e.ErrorCharNo();
  }
  EXPECT_FALSE(units[0].IsJob);
  ASSERT_EQ(program.UnitCount(), 1);
  TRazModule* module = program.GetModule(0);
  // The unit's name is the file name without directory and extension, and StartProcedure below
  // looks the unit up by it.
  EXPECT_EQ(module->Name(), u"Sums");
  TRazInterpreter interpreter;
  interpreter.StartProcedure(u"Main", nullptr, &program, u"Sums");
  interpreter.Run(tdmRun);
  // tdsNone means that the run came to its end; a run stopped at a statement would show
  // tdsBreaked.
  EXPECT_EQ(interpreter.DebugState(), tdsNone);
  auto global = [&](std::u16string_view name) {
    return IntType()->GetInteger(*module->GetVariable(module->FindGlobalVariable(name))->DataValuePtr());
  };
  // 20! is the largest factorial that fits in 64 signed bits. Each level of Fak passes its own r
  // on by reference, so the products are all formed in the one global cell.
  EXPECT_EQ(global(u"rfak"), 2432902008176640000);
  // Fib(n) lets the first call write F(n - 1) into its own parameter a and the second write F(n -
  // 2) into r, then adds them. If frames shared the cell of a, the inner calls would overwrite the
  // outer sums.
  EXPECT_EQ(global(u"rfib"), 6765);
  // The while, repeat and for loops each add the numbers from 1 to 100, which gives 100 * 101 / 2
  // = 5050 three times.
  EXPECT_EQ(global(u"w"), 5050);
  EXPECT_EQ(global(u"r"), 5050);
  EXPECT_EQ(global(u"f"), 5050);
  EXPECT_EQ(global(u"byval"), 5) << "a by-value argument stays as it was";
  // Counter(true) sets its local c to 0 and counts to 1. The two calls with false skip the reset
  // and go on from the kept value to 2 and 3.
  EXPECT_EQ(global(u"keep1"), 1);
  EXPECT_EQ(global(u"keep2"), 2) << "a local keeps its value between calls";
  EXPECT_EQ(global(u"keep3"), 3);
  // Kind returns -1, 0, 1 and 2 for the four arguments, one for each branch. Weighted by 1000,
  // 100, 10 and 1 they add up to -988, so a wrong branch shows in its own digit.
  EXPECT_EQ(global(u"e"), -1000 + 0 + 10 + 2) << "else-if branches";
  std::u16string text;
  RazType(ctWideString)->ConvertToString(*module->GetVariable(module->FindGlobalVariable(u"text"))->DataValuePtr(),
                                         text);
  EXPECT_EQ(text, u"Győrből");
  // An empty value stack shows that the statements and calls took off whatever they had pushed.
  EXPECT_EQ(interpreter.Machine().ValueStack().Height(), 0);

  // A missing file is a file error of the run time.
  TRazUnitList missing{{Utf8ToUtf16(dir.File("Nincs.raz")), u"", u"", u""}};
  EXPECT_THROW(compiler.Compile(missing, u"", nullptr, program), EInOutError);
}

TEST(RazPrograms, OptionalParametersAndTheDoOfWhile) {
  TestLibrary lib;
  Compiled c(
      u"vardef one, two, i: integer;\n"
      u"procedure Main\n"
      u"  one := Sum(5);\n"
      u"  two := Sum(5, 6);\n"
      u"  i := 0;\n"
      u"  while i < 3\n"
      u"    i := i + 1;\n"
      u"  end;\n"
      u"endproc;\n",
      &lib.environment);
  // The environment serves the compiler and the context serves the run. Both must name the same
  // library, or the compiled calls would not meet the classes they were compiled against.
  TRazContext context(&lib.library, nullptr);
  TRazInterpreter interpreter;
  c.Run(interpreter, u"Main", &context);
  EXPECT_EQ(c.Int(u"one"), 5) << "the missing optional argument is its type's default";
  EXPECT_EQ(c.Int(u"two"), 11);
  EXPECT_EQ(c.Int(u"i"), 3) << "no \"do\" when the body begins on a new line";
  // On the condition's line "do" must be written.
  EXPECT_THROW(Compiled(u"procedure P\n  vardef i: integer;\n  while i < 3 i := 1; end;\nendproc;"),
               ERazUnexpectedToken);
}

// The token after "endproc" is skipped whatever it is: a semicolon as a
// rule, any other token as well, and the "procedure" of a procedure that
// follows at once, which then does not begin.
TEST(RazPrograms, TheTokenAfterEndprocIsSkippedUnexamined) {
  // The token skipped after endproc is a semicolon for A and a full stop for B. After C the source
  // simply ends, which is accepted as well.
  Compiled c(u"procedure A\nendproc;\nprocedure B\nendproc.\nvardef g: integer;\nprocedure C\nendproc");
  ASSERT_EQ(c.module->ProcedureCount(), 3);
  EXPECT_EQ(c.module->GetProcedure(1)->Name(), u"B");
  // Procedure ids count from 1 in the order of the source, while GetProcedure counts from 0, so
  // the procedure at index 1 has the id 2.
  EXPECT_EQ(c.module->GetProcedure(1)->Id(), 2);
  EXPECT_EQ(c.module->GlobalVariableCount(), 1);
  const struct {
    std::u16string source;
    std::u16string found;  // where the module expects a procedure
  } cases[] = {
      {u"procedure A\nendproc\nprocedure Main\nendproc;", u"Main"},
      {u"procedure A\nendproc\nvardef g: integer;", u"g"},
  };
  for (const auto& k : cases) {
    try {
      Compiled failed(k.source);
      ADD_FAILURE() << "compiles: " << Utf16ToUtf8(k.source);
    } catch (const ERazUnexpectedToken& e) {
      EXPECT_EQ(e.Code(), 56);
      EXPECT_NE(e.MessageW().find(u"\"" + k.found + u"\" found"), std::u16string::npos) << e.Message();
      EXPECT_EQ(e.ErrorLineNo(), 3);
    }
  }
}

TEST(RazPrograms, TraceIntoStopsAtEachStatement) {
  Compiled c(u"vardef g: integer;\nprocedure Main\n  g := 1;\n\n  g := g + 1;\n  g := g * 5;\nendproc;");
  TRazInterpreter interpreter;
  interpreter.StartProcedure(u"Main", nullptr, &c.program, u"M");
  EXPECT_EQ(TracedLines(interpreter), (std::vector<int32_t>{3, 5, 6}));
  EXPECT_EQ(interpreter.DebugState(), tdsNone);
  EXPECT_EQ(c.Int(u"g"), 10);
}

// Every statement of a loop stops a trace, those that only jump as well.
TEST(RazPrograms, TraceIntoStopsAtEachStatementOfALoop) {
  Compiled c(
      u"vardef g: integer;\nprocedure Main\n  g := 0;\n  while g < 3 do\n    if g = 1 then\n      g := g + 2;\n"
      u"    else\n      g := g + 1;\n    end;\n    vardef z: integer;\n  end;\nendproc;");
  TRazInterpreter interpreter;
  interpreter.StartProcedure(u"Main", nullptr, &c.program, u"M");
  // In the first pass g is 0, so the trace goes from 5 to the else part on 8 and g becomes 1. In
  // the second pass it goes from 5 to 6 and g becomes 3. The test then fails and the run ends
  // without another stop.
  const std::vector<int32_t> lines = TracedLines(interpreter);
  EXPECT_EQ(interpreter.DebugState(), tdsNone);
  // The loop's jump back lands behind the position of its head; the
  // declaration on line 10, which makes no code, stands before it.
  EXPECT_EQ(lines, (std::vector<int32_t>{3, 4, 5, 8, 10, 5, 6, 10}));
  EXPECT_EQ(c.Int(u"g"), 3);
}

TEST(RazPrograms, StepOverStopsOnlyAtTheCallersStatements) {
  Compiled c(
      u"vardef g: integer;\n"
      u"procedure Twice\n  g := g * 2;\n  g := g + 0;\nendproc;\n"
      u"procedure Main\n  g := 1;\n  Twice;\n  g := g + 1;\nendproc;\n");
  TRazInterpreter interpreter;
  interpreter.StartProcedure(u"Main", nullptr, &c.program, u"M");
  // Runs on to the next stop and returns its line, or -1 when the run has ended instead. With the
  // -1 an ended run cannot be taken for a stop at some old line.
  auto line_after = [&](TRazDebugMode mode) {
    interpreter.Run(mode);
    uint16_t unit = 0;
    int32_t line = 0;
    interpreter.GetCurrentSourceLocation(unit, line);
    return interpreter.DebugState() == tdsBreaked ? line : -1;
  };
  EXPECT_EQ(line_after(tdmTraceInto), 7);
  EXPECT_EQ(line_after(tdmStepOver), 8);
  EXPECT_EQ(line_after(tdmStepOver), 9) << "the statements of Twice run without a stop";
  EXPECT_EQ(c.Int(u"g"), 2);
  EXPECT_EQ(line_after(tdmTraceInto), -1);
  EXPECT_EQ(c.Int(u"g"), 3);
  // Into the callee with trace into.
  interpreter.StartProcedure(u"Main", nullptr, &c.program, u"M");
  EXPECT_EQ(line_after(tdmTraceInto), 7);
  EXPECT_EQ(line_after(tdmTraceInto), 8);
  EXPECT_EQ(line_after(tdmTraceInto), 3);
  EXPECT_EQ(line_after(tdmRun), -1);
  EXPECT_EQ(c.Int(u"g"), 3);
}

TEST(RazPrograms, NestedCallsUpTo10010Frames) {
  Compiled c(
      u"vardef depth: integer;\n"
      u"procedure Deep(n: integer)\n  if n > 0 then Deep(n - 1); end;\nendproc;\n"
      u"procedure Start\n  Deep(depth);\nendproc;\n");
  TRazInterpreter interpreter;
  auto run = [&](int64_t depth) {
    // The depth goes in through the global cell because Start takes no parameters. It has to be
    // set before the run, which passes it on to the first Deep.
    IntType()->SetInteger(*c.Global(u"depth"), depth);
    c.Run(interpreter, u"Start");
  };
  // Start's frame plus depth + 1 frames of Deep.
  EXPECT_EQ(MessageOf([&] { run(10010 - 2); }), "");
  // A depth of 10008 makes 1 + 10009 = 10010 frames, which is just allowed. One level more makes
  // 10011 and raises the error.
  EXPECT_EQ(MessageOf([&] { run(10010 - 1); }), "Stack overflow");
}

// Integer statements, which the machine runs straight on their cells, give
// what the general instructions give: results, writes through var
// parameters, copies for by-value ones, array elements, and the errors of
// overflows and of indexes outside an array.
TEST(RazPrograms, IntegerStatementsKeepTheirMeaningInEveryCase) {
  TRazLibrary library;
  RegisterSystemLibrary(library);
  TRazDbEnvironment environment{&library, nullptr};
  TRazContext context{&library, nullptr};
  // Small procedures shared by the cases. Keep shows the copy of a by-value parameter: with r = 1,
  // Keep(r) makes x = 6 without touching r and then adds it, giving 7. Pass and Less hand their
  // parameters on to Count, by value and by reference, and Tag mixes an integer with a reference
  // to a text.
  const std::u16string procedures =
      u"procedure Inc(var x: integer)\n  x := x + 1;\nendproc;\n"
      u"procedure Keep(x: integer)\n  x := x + 5;\n  r := r + x;\nendproc;\n"
      u"procedure Tri(n: integer; var s: integer)\n  if n > 0 then s := s + n; Tri(n - 1, s); end;\nendproc;\n"
      u"procedure Tri3(n: integer; var s: integer; k: integer)\n"
      u"  if n > 0 then s := s + n * k; Tri3(n - 1, s, k); end;\nendproc;\n"
      u"procedure Count(a: integer; var s: integer; b: integer)\n  s := s + a;\nendproc;\n"
      u"procedure Pass(x: integer; var s: integer)\n  Count(1, s, x); Count(2, s, x);\nendproc;\n"
      u"procedure Less(x: integer; var s: integer)\n  Count(x - 1, s, 0);\nendproc;\n"
      u"procedure Tag(n: integer; var t: string)\n  r := r + n; t := t + 'x';\nendproc;\n"
      u"procedure TagTwice(var t: string)\n  Tag(1, t); Tag(2, t);\nendproc;\n";
  // One row is the body of Main, the value r must end with and the error. For a failing row r is
  // what the last complete assignment left: r := 3; r := a[1] * 2 with an overflowing product ends
  // with 3 and error 43. The loop with Inc, Keep and Inc shows a longer chain: the passes end with
  // r at 8, 24 and 56.
  struct Case {
    const char16_t* body;
    int64_t r;         // the global r afterwards
    int16_t error;     // the engine error the run raises (0: none)
  } cases[] = {
      {u"r := 2; r := r * 3 - 1;", 5, 0},
      {u"r := 0 - 5 * 3;", -15, 0},
      {u"Inc(r); Inc(r); Inc(r);", 3, 0},
      {u"r := 1; Keep(r);", 7, 0},
      {u"i := 0; while i < 10 do i := i + 1; r := r + i; end;", 55, 0},
      {u"if 3 < 5 then r := r + 1; end; if 5 <= 5 then r := r + 2; end; if 6 > 5 then r := r + 4; end;"
       u"if 5 >= 6 then r := r + 8; end; if 5 <> 5 then r := r + 16; end; if 5 = 5 then r := r + 32; end;",
       39, 0},
      {u"r := 2; if r = 1 or r = 2 then r := 10; end; if r > 5 and r < 9 then r := 0; end;", 10, 0},
      {u"a.Redim(3); a[2] := 7; a[0] := 2; r := a[2] * 3 - 1 + a[0];", 22, 0},
      // A new element is null, and so is a sum with it: it equals nothing.
      {u"a.Redim(3); r := 5 + a[1]; if r = 0 then r := 100; end; if r < 1 then r := 200; end;", 0, 0},
      {u"a.Redim(3); r := a[4];", 0, 81},
      {u"r := 9223372036854775807; r := r + 1;", 9223372036854775807, 43},
      {u"r := 0 - 9223372036854775807; r := r - 2;", -9223372036854775807, 43},
      {u"r := 4611686018427387904; if r * 2 > 0 then r := 1; end;", 4611686018427387904, 43},
      // Recursion through var parameters, an element passed as one, and a
      // variable read twice in one expression.
      {u"Tri(100, r);", 5050, 0},
      // Frames of three parameters, deep enough that the value stack's
      // blocks part some frames' parameters at every place.
      {u"Tri3(300, r, 2);", 90300, 0},
      // Calls made again and again from several places go on behind their
      // own call each time, also where a loop's jump follows the call.
      {u"i := 0; while i < 3 do Inc(r); Keep(r); Inc(r); i := i + 1; end;", 56, 0},
      {u"i := 0; while i < 3 do i := i + 1; Inc(r); end; Tri(i, r); Inc(r);", 10, 0},
      {u"a.Redim(3); a[1] := 4; Inc(a[1]); Inc(a[1]); r := a[1];", 6, 0},
      {u"r := 5; r := r * 2 + r;", 15, 0},
      {u"a.Redim(3); a[2] := 5; i := 2; r := a[i] * 3 - 1 + a[i - 2];", 0, 0},
      {u"a.Redim(3); a[2] := 5; a[0] := 1; i := 2; r := a[i] * 3 - 1 + a[i - 2];", 15, 0},
      {u"a.Redim(3); i := 4; r := a[i] * 2;", 0, 81},
      {u"a.Redim(3); a[1] := 4611686018427387904; r := 3; r := a[1] * 2;", 3, 43},
      // A loop's test right behind the step of its variable: plain, with
      // a bound that turns null on the way, and with a step that
      // overflows.
      {u"i := 0; while i < 10 do r := r + i; i := i + 1; end;", 45, 0},
      {u"a.Redim(3); j := 5; i := 0; while i < j do if i = 3 then j := a[1]; end; i := i + 1; end; r := i;", 4, 0},
      {u"r := 9223372036854775805; while r > 0 do r := r + 1; end;", 9223372036854775807, 43},
      {u"for i := 1 to 5 do r := r + i; next; for i := 3 to 1 do r := r + 100; next;", 15, 0},
      // A sum assigned at once, with and without a literal behind it, and
      // an overflow in the sum or in the literal's arithmetic behind it.
      {u"a.Redim(3); a[2] := 5; r := 4; r := r + a[2] * 3 - 1;", 18, 0},
      {u"a.Redim(3); a[2] := 5; i := 2; i := i + a[i] * 2; r := i;", 12, 0},
      {u"a.Redim(3); a[1] := 9223372036854775807; r := 3; r := r + a[1];", 3, 43},
      {u"a.Redim(3); a[1] := 9223372036854775806; r := 1; r := r + a[1] + 1;", 1, 43},
      // Calls whose arguments are plain integers, values and references,
      // and calls where an argument after plain ones is not (a null, an
      // overflow, a reference to a text): the general path pushes them all.
      {u"i := 4; Count(i * 2, r, 0); Count(i - 1, r, i); Pass(5, r); Less(5, r);", 18, 0},
      {u"a.Redim(3); a[2] := 3; Pass(a[2], r); Less(a[2], r);", 5, 0},
      {u"a.Redim(3); Pass(a[1], r); r := r + 100;", 103, 0},
      {u"i := 9223372036854775807; r := 2; Count(1, r, 0); Count(i + 1, r, 0);", 3, 43},
      {u"i := 0 - 9223372036854775807 - 1; r := 2; Pass(i, r); Less(i, r);", 5, 43},
      {u"s := 'ab'; TagTwice(s); TagTwice(s); r := r + Length(s);", 12, 0},
      // Truth values in variables, and "and" and "or" that stop early.
      {u"b := true; if b = true then r := 1; end; b := false; if b = true or r = 1 then r := r + 2; end;", 3, 0},
      {u"b := false; if b = true and r / 0 > 1 then r := 9; end; if not (b = true) then r := r + 4; end;", 4, 0},
  };
  for (const Case& k : cases) {
    // Each case gets its own program, so no global keeps a value from the case before. Main sets r
    // to 0 before the body, because many bodies add to it without setting it first.
    Compiled c(u"vardef r: integer;\nvardef a: integer[];\n" + procedures +
                   u"procedure Main\n  vardef i, j: integer;\n  vardef b: boolean;\n  vardef s: string;\n  r := 0;\n" + k.body +
                   u"\nendproc;\n",
               &environment);
    TRazInterpreter interpreter;
    // EngineErrorOf gives 0 for a run without an engine error, which is why 0 in the table stands
    // for success.
    EXPECT_EQ(EngineErrorOf([&] { c.Run(interpreter, u"Main", &context); }), k.error) << Utf16ToUtf8(k.body);
    EXPECT_EQ(c.Int(u"r"), k.r) << Utf16ToUtf8(k.body);
    // This holds for the failing rows too: the error must clear what was pushed before it, for
    // instance the arguments of a call whose second argument overflows.
    EXPECT_EQ(interpreter.Machine().ValueStack().Height(), 0) << Utf16ToUtf8(k.body);
  }
}

TEST(RazPrograms, ExpressionsAsStatementsAndAsFloat) {
  TRazCompiler compiler;
  std::string tokens;
  // Without a program the compiler writes the expression's code to tokens alone, and the
  // interpreter can run that string directly.
  compiler.CompileScalarExpression(0, u"1 + 2", nullptr, nullptr, tokens);
  TRazInterpreter interpreter;
  // The same tokens are refused as statements with error 161 and accepted as an expression below.
  EXPECT_EQ(EngineErrorOf([&] { interpreter.EvaluateStatements(tokens, nullptr); }), 161);
  const TVazDataType* float_type = RazType(ctFloat);
  Held value(float_type);
  // 1 + 2 is an integer sum, but the caller asks for a float. The value is converted to 3.0 in the
  // caller's cell, and the returned type is the one asked for.
  EXPECT_EQ(interpreter.EvaluateScalarExpression(tokens, nullptr, value.v, float_type), float_type);
  EXPECT_DOUBLE_EQ(float_type->GetDouble(value.v), 3.0);

  // A statement block runs without a procedure; a vardef in it is an error.
  TestLibrary lib;
  // The block is compiled with the environment that knows Fail and run with a context over the
  // same library. Error 43 is the one Fail raises, which proves that the statement inside the if
  // was reached.
  const std::string block = compiler.CompileBlock(0, u"if 1 = 1 then Fail; end;", &lib.environment);
  TRazContext context(&lib.library, nullptr);
  EXPECT_EQ(EngineErrorOf([&] { interpreter.EvaluateStatements(block, &context); }), 43);
  EXPECT_EQ(EngineErrorOf([&] { compiler.CompileBlock(0, u"vardef x: integer;", nullptr); }), 25);

  // With a given program the expression's code is cut off again.
  TRazProgram program;
  // One instruction of two bytes is already in the program. The size must be 2 again after the
  // compilation, so that a test compile of an expression leaves no trace in the program under
  // construction.
  program.AppendPCode(rocReturn);
  EXPECT_EQ(compiler.CompileScalarExpression(0, u"'a' + 'b'", nullptr, &program, tokens), RazType(ctWideString));
  EXPECT_EQ(program.Size(), 2);
  // Two literals followed by the addition: the compiler does not join constant texts by itself,
  // and the operands come before their operator.
  TRazProgram expected;
  expected.AppendStringLiteral(RazType(ctWideString), u"a", true);
  expected.AppendStringLiteral(RazType(ctWideString), u"b", true);
  expected.AppendPCode(rocAdd);
  EXPECT_EQ(tokens, expected.TokenStream());
  // Spacing does not count in the comparison, but the order of the operands does, even where the
  // results would be equal.
  EXPECT_TRUE(compiler.IsSameScalarExpression(0, u"1+2", u"1 + 2"));
  EXPECT_FALSE(compiler.IsSameScalarExpression(0, u"1 + 2", u"2 + 1"));
}

TEST(RazPrograms, ErrorsUnwindToTheirTryBlock) {
  TestLibrary lib;
  // Step appends a digit to trace, so the number records which parts ran and in what order. Main
  // goes 1, 12, 123, 1234. Step(9) stands where control must not arrive: a 9 in the trace means
  // that statements after an error were still executed.
  Compiled c(
      u"vardef trace: integer;\n"
      u"procedure Fails\n  Fail;\nendproc;\n"
      u"procedure Step(d: integer)\n  trace := trace * 10 + d;\nendproc;\n"
      u"procedure Main\n"
      u"  trace := 0;\n"
      u"  try\n    Step(1);\n    Fails;\n    Step(9);\n"
      u"  except\n    Step(2);\n"
      u"  finally\n    Step(3);\n"
      u"  end;\n"
      u"  Step(4);\n"
      u"endproc;\n"
      u"procedure NoError\n"
      u"  trace := 0;\n"
      u"  try\n    Step(1);\n  except\n    Step(2);\n  finally\n    Step(3);\n  end;\n"
      u"endproc;\n"
      u"procedure OnlyFinally\n"
      u"  trace := 0;\n"
      u"  try\n    Step(1);\n    Fails;\n  finally\n    Step(3);\n  end;\n"
      u"  Step(9);\n"
      u"endproc;\n"
      u"procedure Nested\n"
      u"  trace := 0;\n"
      u"  try\n"
      u"    try\n      Fails;\n    finally\n      Step(1);\n    end;\n"
      u"    Step(9);\n"
      u"  except\n    Step(2);\n  end;\n"
      u"endproc;\n"
      u"procedure Outside\n  trace := 0;\n  Step(1);\n  Fails;\n  Step(9);\nendproc;\n",
      &lib.environment);
  TRazContext context(&lib.library, nullptr);
  // One interpreter serves all the cases. An error that ends a run must therefore leave nothing
  // behind that could disturb the next one, which the three stack heights at the end of the loop
  // check.
  TRazInterpreter interpreter;
  const struct {
    const char16_t* procedure;
    int error;
    int64_t trace;
  } cases[] = {
      {u"Main", 0, 1234},      // except, then finally, once each; returns land right
      {u"NoError", 0, 13},     // the except part is jumped over
      {u"OnlyFinally", 43, 13},  // finally runs, then the error ends the run
      {u"Nested", 0, 12},      // raised again behind the finally, caught outside
      {u"Outside", 43, 1},     // outside any try the run ends with the error
  };
  // In Nested the inner finally writes 1, the error goes on to the outer except, which writes 2,
  // and the run ends without an error. In OnlyFinally there is no except part, so after the 3 the
  // error 43 reaches the caller.
  for (const auto& k : cases) {
    EXPECT_EQ(EngineErrorOf([&] { c.Run(interpreter, k.procedure, &context); }), k.error)
        << Utf16ToUtf8(k.procedure);
    EXPECT_EQ(c.Int(u"trace"), k.trace) << Utf16ToUtf8(k.procedure);
    EXPECT_EQ(interpreter.Machine().CallStackHeight(), 0) << Utf16ToUtf8(k.procedure);
    EXPECT_EQ(interpreter.Machine().TryStackHeight(), 0) << Utf16ToUtf8(k.procedure);
    EXPECT_EQ(interpreter.Machine().ValueStack().Height(), 0) << Utf16ToUtf8(k.procedure);
  }
}

TEST(RazPrograms, MembersOfLibraryClasses) {
  TestLibrary lib;
  // The last argument makes Shape the active class of the unit. Without it the bare Area in the
  // last statement would have no class to belong to.
  Compiled c(
      u"vardef s: Shape;\n"
      u"vardef area, own: integer;\n"
      u"procedure Main\n"
      u"  area := s.Area;\n"
      u"  s.Name := 'kör';\n"
      u"  own := Area + 1;\n"
      u"endproc;\n",
      &lib.environment, u"Shape");
  TCircle circle(lib.circle);
  circle.name = u"kezdet";
  // The object is put into the global before the run, which works because starting a procedure
  // does not reset the module's globals.
  lib.shape->SetObject(*c.Global(u"s"), &circle);
  TRazContext context(&lib.library, nullptr);
  // The active class is a matter of compiling, the active object one of running: this object
  // answers the unqualified Area with 314, to which the source adds 1.
  context.SetActiveObject(&circle);
  TRazInterpreter interpreter;
  c.Run(interpreter, u"Main", &context);
  EXPECT_EQ(c.Int(u"area"), 314) << "the Circle's answer through a Shape variable";
  EXPECT_EQ(circle.name, u"kör") << "the property reaches SetObjectProperty";
  EXPECT_EQ(c.Int(u"own"), 315) << "an unqualified member acts on the active object";
}

// The compile error of a source: code, message, unit, line and column.
struct CompileError {
  int code = 0;
  std::string message;
  std::u16string unit;
  int32_t line = 0;
  int32_t column = 0;
};

// The handlers go from the error that knows its place, through one with a code, to one with a
// message alone, so the most detailed form is kept. A source that compiles returns the defaults.
// As a plain Exception also has the code 0, the message is needed to tell it from success.
CompileError ErrorOfModule(std::u16string source, TRazDbEnvironment* environment) {
  CompileError error;
  try {
    Compiled c(std::move(source), environment);
  } catch (const EVazCompilerError& e) {
    error = {e.Code(), e.Message(), e.ErrorUnitName(), e.ErrorLineNo(), e.ErrorCharNo()};
  } catch (const EVazEngine& e) {
    error = {e.Code(), e.Message(), u"", 0, 0};
  } catch (const Exception& e) {
    error = {0, e.Message(), u"", 0, 0};
  }
  return error;
}

TEST(RazPrograms, CompileErrors) {
  TestLibrary lib;
  const std::u16string head = u"procedure One(n: integer)\nendproc;\nprocedure P\n  vardef a, x, y: integer;\n";
  // An empty message in a row means that the text is not compared, and a column of 0 that the
  // place is not. The row with Choice(2, 1, 2.5) expects the code 0 because it compiles.
  const struct {
    std::u16string statement;
    int code;
    std::string message;
    int32_t column;  // on line 5
  } cases[] = {
      {u"  if a then", 56, "\"\" expected but \"then\" found", 8},
      {u"  x := -y;", 56, "\"Number\" expected but \"y\" found", 9},
      {u"  One(1, 2);", 56, "\"\" expected but \",\" found", 8},
      {u"  {név} := 1;", 56, "\"Identifier\" expected but \"név\" found", 3},
      {u"  x := Choice('x', 1);", 44, "Type mismatch: Integer", 0},
      {u"  x := Choice(2, 1, 2.5);", 0, "", 0},  // compiles
      {u"  One();", 0, "Not enough parameters", 0},
      {u"  x := One(1) + 1;", 161, "The expression does not evaluate to a value", 0},
      {u"  x := 1 + One(1) * 2;", 161, "", 0},
      {u"  x := 'a' * 2;", 44, "Type mismatch", 0},
      {u"  for One := 1 to 2 do next;", 25, "For variable must be a local integer variable.", 0},
      {u"  vardef z: blob;", 56, "\"string\" expected but \"blob\" found", 13},
      {u"  x := 1", 56, "\"\" expected but \"endproc\" found", 1},
  };
  for (const auto& k : cases) {
    const CompileError e = ErrorOfModule(head + k.statement + u"\nendproc;\n", &lib.environment);
    EXPECT_EQ(e.code, k.code) << Utf16ToUtf8(k.statement) << ": " << e.message;
    if (!k.message.empty()) {
      EXPECT_NE(e.message.find(k.message), std::string::npos) << Utf16ToUtf8(k.statement) << ": " << e.message;
    }
    if (k.column) {
      EXPECT_EQ(e.unit, u"M.raz") << Utf16ToUtf8(k.statement);
      EXPECT_EQ(e.line, k.column == 1 ? 6 : 5) << Utf16ToUtf8(k.statement);
      EXPECT_EQ(e.column, k.column) << Utf16ToUtf8(k.statement);
    }
  }

  // An expression with text after it.
  TRazCompiler compiler;
  std::string tokens;
  try {
    compiler.CompileScalarExpression(0, u"1 + 2 3", nullptr, nullptr, tokens);
    ADD_FAILURE() << "no error";
  } catch (const EVazCompilerError& e) {
    EXPECT_EQ(e.Code(), 56);
    EXPECT_EQ(e.Message(), "\"End of input\" expected but \"3\" found");
    EXPECT_EQ(e.ErrorLineNo(), 1);
    // The error points at the first token that does not belong to the expression: the 3 is the
    // seventh character of "1 + 2 3".
    EXPECT_EQ(e.ErrorCharNo(), 7);
  }
  // A font line after the prologue.
  TRazUnitList job{{u"R.job", u"", u"", u".prologue\nText\n.font F = Arial, 10\n"}};
  TRazProgram program;
  EXPECT_EQ(MessageOf([&] { compiler.Compile(job, u"", nullptr, program); }), "Font muss vor dem Prolog kommen.");
  // The unit is marked as a job even though its compilation failed, so the mark is set before the
  // lines of the job are accepted.
  EXPECT_TRUE(job[0].IsJob);
}

// A job on a fixed-width host: every character 10 wide, every line 10 high,
// the sheet 200 x 50.
TEST(RazPrograms, AJobPrintsItsBandsOnPages) {
  TRazUnitList units{{u"Lista.job", u"", u"", u""}};
  // The prologue appears on the first page and the header on the second, while the footer closes
  // both. Six data lines are more than one sheet can take, which forces the page change.
  units[0].Source =
      u".font Kicsi = Arial Narrow, 8, b, i\r\n"
      u".setfont Kicsi\r\n"
      u".prologue\r\n"
      u"P\r\n"
      u".header\r\n"
      u"H\r\n"
      u".data\r\n"
      u"D1 $(2 * 3 RJust 3)\r\n"
      u"D2\r\nD3\r\nD4\r\nD5\r\nD6\r\n"
      u".footer\r\n"
      u"F\r\n";
  TRazProgram program;
  TRazCompiler compiler;
  compiler.Compile(units, u"", nullptr, program);
  ASSERT_EQ(program.UnitCount(), 1);
  std::vector<std::string> events;
  TRazInterpreter interpreter;
  // The callbacks stand in for a printer: they print a text, measure it, begin a page, give the
  // sheet's size and select a font. Three of them record events, so the order of the calls is
  // checked along with the positions.
  interpreter.SetPrintingCallbacks(
      [&](int32_t x, int32_t y, std::u16string_view str) {
        events.push_back(std::to_string(x) + "," + std::to_string(y) + " " + Utf16ToUtf8(str));
      },
      [](std::u16string_view, int32_t, int32_t count, int32_t& w, int32_t& h) {
        // The width depends on the count alone, so expected positions can be worked out by hand:
        // "D1 " has three characters and ends at 30.
        w = count * 10;
        h = 10;
      },
      [&] { events.emplace_back("new page"); },
      [](int32_t& w, int32_t& h) {
        // Five lines fit on the sheet. The footer takes the last, at 50 - 10 = 40, which leaves
        // the lines at 10, 20 and 30 for data below the prologue or header.
        w = 200;
        h = 50;
      },
      [&](std::u16string_view face, int16_t size, bool bold, bool italic, bool underline) {
        events.push_back("font " + Utf16ToUtf8(face) + " " + std::to_string(size) + (bold ? " b" : "") +
                         (italic ? " i" : "") + (underline ? " u" : ""));
      });
  interpreter.PrintJob(u"Lista", &program);
  // The 6 is right-adjusted in a field 3 units wide that begins at 30. Its right edge is at 33 and
  // it is 10 wide, so it is printed at 33 - 10 = 23, to the left of where the field begins.
  EXPECT_EQ(events, (std::vector<std::string>{"font Arial Narrow 8 b i", "0,0 P", "0,10 D1 ", "23,10 6", "0,20 D2",
                                              "0,30 D3", "0,40 F", "new page", "0,0 H", "0,10 D4", "0,20 D5",
                                              "0,30 D6", "0,40 F"}));
}

TEST(RazPrograms, SymbolsForAnEditor) {
  TestLibrary lib;
  TRazCompiler compiler;
  const std::u16string head =
      u"vardef s: Shape;\n"
      u"procedure Helper\nendproc;\n"
      u"procedure Main\n"
      u"  vardef n: integer;\n";
  const std::u16string source = head + u"  n := \n";
  std::vector<std::u16string> symbols;
  compiler.RetrievePotentialSymbols(source, 6, 8, {tlnEnglish}, symbols, &lib.environment, nullptr);
  // Offered are the module's procedures and the default class's Fail. The variables s and n are
  // not in the list.
  EXPECT_EQ(symbols, (std::vector<std::u16string>{u"Helper", u"Main", u"Fail"}));
  symbols.clear();
  // Behind "s." the list changes to the members of the variable's class. The vector is emptied
  // before the call, so entries of the first answer cannot mix with the second.
  compiler.RetrievePotentialSymbols(head + u"  n := s.", 6, 10, {tlnEnglish}, symbols, &lib.environment,
                                    nullptr);
  EXPECT_EQ(symbols, (std::vector<std::u16string>{u"Area", u"Name"}));
  EXPECT_EQ(EngineErrorOf([&] {
              compiler.RetrievePotentialSymbols(u"procedure ", 1, 11, {tlnEnglish}, symbols, &lib.environment,
                                                nullptr);
            }),
            25);

  TRazUnitList units{{u"M.raz", u"", u"", u""}};
  units[0].Source =
      u"vardef total: integer;\n"
      u"procedure Add(n: integer)\n"
      u"  vardef twice: integer;\n"
      u"  twice := n * 2;\n"
      u"  total := total + twice;\n"
      u"endproc;\n"
      u"procedure Main\n"
      u"  Add(3);\n"
      u"endproc;\n";
  const struct {
    int32_t line, column;
    bool found;
    int32_t def_line, def_column;
  } cases[] = {
      {4, 3, true, 3, 10},   // twice
      {4, 12, true, 2, 15},  // n, a parameter
      {4, 14, false, 0, 0},  // an operator
      {5, 5, true, 1, 8},    // total, a global
      {8, 3, true, 2, 11},   // Add
      {8, 7, false, 0, 0},   // a number
  };
  for (const auto& k : cases) {
    // These start afresh for each case, and they are compared for found symbols alone, since a
    // miss gives no definition to compare.
    std::u16string unit;
    int32_t line = 0;
    int32_t column = 0;
    EXPECT_EQ(compiler.FindSymbolDefinition(units, u"", nullptr, u"M", k.line, k.column, unit, line, column), k.found)
        << k.line << ":" << k.column;
    if (k.found) {
      EXPECT_EQ(unit, u"M");
      EXPECT_EQ(line, k.def_line) << k.line << ":" << k.column;
      EXPECT_EQ(column, k.def_column) << k.line << ":" << k.column;
    }
  }
}

TEST(RazPrograms, DataTypesAndParameterLists) {
  TestLibrary lib;
  // The array class must be in the library before a source or a type text can use integer[]: the
  // compiler looks for an array class with that element type, and real[] fails below because there
  // is none.
  lib.library.AddClass(new TRazArrayClass(u"IntArray", IntType()));
  TRazCompiler compiler(&lib.environment);
  EXPECT_EQ(compiler.ParseDataType(u"integer"), IntType());
  EXPECT_EQ(compiler.ParseDataType(u"Shape"), lib.shape);
  // The bounds 2 and 3 do not make a type of their own; the result is the same class as for
  // integer[].
  EXPECT_EQ(compiler.ParseDataType(u"integer[2, 3]"), lib.library.GetClass(4));
  EXPECT_EQ(EngineErrorOf([&] { compiler.ParseDataType(u"real[]"); }), 25) << "no array class of reals";
  // The caller owns the returned list, hence the unique_ptr. The text "a, b: integer" gives two
  // parameters that share a type, so the list holds three, and the word var turns the last one
  // into an in-out parameter.
  std::unique_ptr<TvwObjectList> list(compiler.ParseParameterList(u"a, b: integer; var s: string"));
  ASSERT_EQ(list->Count(), 3);
  auto* s = static_cast<TRazParameter*>(list->GetItem(2));
  EXPECT_EQ(s->Name(), u"s");
  EXPECT_EQ(s->PassType(), tppInOut);
  EXPECT_EQ(static_cast<TRazParameter*>(list->GetItem(0))->PassType(), tppIn);

  // Arrays: elements by index, and the index must be an integer.
  Compiled c(
      u"vardef sum: integer;\n"
      u"procedure Main\n"
      u"  vardef a: integer[];\n"
      u"  vardef i: integer;\n"
      u"  for i := 0 to 3 do a[i] := i * i; next;\n"
      u"  sum := a[1] + a[2] + a[3];\n"
      u"endproc;\n",
      &lib.environment);
  TRazInterpreter interpreter;
  // The declaration alone gives the array no elements. The first assignment, to a[0], therefore
  // fails, and the sum is not reached.
  EXPECT_EQ(EngineErrorOf([&] { c.Run(interpreter, u"Main"); }), 81) << "an array not yet dimensioned";
  // A text as index is already refused by the compiler, with the type error 44, while an index
  // outside the array shows up in the run.
  EXPECT_EQ(ErrorOfModule(u"procedure P\n  vardef a: integer[];\n  a['x'] := 1;\nendproc;", &lib.environment).code, 44);
}

}  // namespace
}  // namespace vaz

namespace vaz {
namespace {

// Builds a random expression as a tree. At depth 0, or otherwise one time in three, it returns a
// single operand, which ends the recursion; depth 3 gives at most 8 operands. The names used as
// operands are those that the frame around the body declares, so that most failures come from
// types and not from unknown names.
std::u16string Expression(std::mt19937& random, int depth) {
  static const char16_t* const kAtoms[] = {u"1", u"x", u"a", u"n", u"r", u"s.Area", u"Area", u"Sum(a)",
                                           u"Sum(1, x)", u"2.5", u"Choice(a, 1, 2)", u"0"};
  if (depth <= 0 || random() % 3 == 0) return kAtoms[random() % std::size(kAtoms)];
  static const char16_t* const kOps[] = {u" + ", u" - ", u" * ", u" / "};
  // The parentheses keep the tree's grouping in the text, so the operators' precedence does not
  // regroup it.
  return u"(" + Expression(random, depth - 1) + kOps[random() % std::size(kOps)] + Expression(random, depth - 1) + u")";
}

// One comparison, extended one time in three by another condition of a smaller depth, so depth 2
// gives at most 3 comparisons. The result is negated one time in four; its parentheses make the
// "not" cover the whole chain.
std::u16string Condition(std::mt19937& random, int depth) {
  static const char16_t* const kRelations[] = {u" = ", u" < ", u" >= ", u" <> "};
  std::u16string c = Expression(random, 2) + kRelations[random() % std::size(kRelations)] + Expression(random, 2);
  if (depth > 0 && random() % 3 == 0) c += (random() % 2 ? u" and " : u" or ") + Condition(random, depth - 1);
  if (random() % 4 == 0) c = u"not (" + c + u")";
  return c;
}

// Random statements of the procedure Q (parameters n and var r, locals a
// and x, the global s of class Shape, Shape the active class).
std::u16string Statements(std::mt19937& random, int depth) {
  std::u16string out;
  const int count = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < count; ++i) {
    // At depth 0 the kinds 0 to 3 alone can be drawn, simple statements without a body. The kinds
    // that nest pass on depth - 1, so the recursion ends here.
    const int kind = depth > 0 ? static_cast<int>(random() % 10) : static_cast<int>(random() % 4);
    switch (kind) {
      case 0:
        out += u"x := " + Expression(random, 3) + u";\n";
        break;
      case 1:
        out += u"r := " + Expression(random, 2) + u";\n";
        break;
      case 2:
        out += random() % 2 ? u"s.Name := 't';\n" : u"Name := 'u';\n";
        break;
      case 3:
        out += random() % 3 ? u"Q(" + Expression(random, 1) + u", a);\n" : u"Fail;\n";
        // Two times in three Q calls itself with a random value and its local a as the var
        // argument; otherwise an engine error is raised. Nothing limits this recursion or the
        // loops below, so the caller has to bound the number of statements run.
        break;
      case 4:
        out += u"if " + Condition(random, 2) + u" then\n" + Statements(random, depth - 1) +
               (random() % 2 ? u"elseif " + Condition(random, 1) + u" then\n" + Statements(random, depth - 1) : u"") +
               (random() % 2 ? u"else\n" + Statements(random, depth - 1) : u"") + u"end;\n";
        break;
      case 5:
        out += u"while " + Condition(random, 1) + u" do\n" + Statements(random, depth - 1) + u"end;\n";
        break;
      case 6:
        out += u"repeat\n" + Statements(random, depth - 1) + u"until " + Condition(random, 1) + u";\n";
        break;
      case 7:
        out += u"for a := " + Expression(random, 1) + u" to " + Expression(random, 1) + u" do\n" +
               Statements(random, depth - 1) + u"next;\n";
        break;
      case 8:
        // A try needs at least one part behind it. The outer choice gives an except part with or
        // without a finally, or a finally alone, and so leaves out the bare form.
        out += u"try\n" + Statements(random, depth - 1) +
               (random() % 2 ? u"except\n" + Statements(random, depth - 1) +
                                   (random() % 2 ? u"finally\n" + Statements(random, depth - 1) : u"")
                             : u"finally\n" + Statements(random, depth - 1)) +
               u"end;\n";
        break;
      default:
        // One of 26 names, so the same variable may be declared twice in one body. Such a source
        // may end as a compile error, which the test accepts.
        out += u"vardef v" + std::u16string(1, static_cast<char16_t>(u'a' + random() % 26)) + u": integer;\n";
        break;
    }
  }
  return out;
}

// Sources made of random pieces of the language either compile or raise an
// engine or compiler error; those that compile run (a bounded number of
// statements) without anything but engine errors. RAZ_FUZZ_ROUNDS=N runs
// more rounds than the 300 of a normal run.
TEST(RazPrograms, RandomSourcesCompileOrFailCleanly) {
  static const char16_t* const kPieces[] = {
      u"if ", u"then ", u"else ", u"elseif ", u"end", u";", u"while ", u"do ", u"repeat ", u"until ", u"for ",
      u"each ", u"from ", u"to ", u"next", u"try ", u"except ", u"finally ", u"vardef ", u":", u"integer", u"string",
      u"x", u"a", u"r", u"n", u"s", u"Shape", u"Area", u"Name", u"Fail", u"Sum", u"Choice", u"P", u"Q", u":=", u"=",
      u"<", u">=", u"<>", u"+", u"-", u"*", u"/", u"(", u")", u"[", u"]", u",", u".", u"1", u"0", u"2.5", u"'t'",
      u"and ", u"or ", u"not ", u"true", u"false", u"\n", u" ", u"select ", u"update ", u"$", u"procedure ",
      u"endproc", u"{q}", u"12.10.2020", u"9999999999999999999",
  };
  static const char16_t* const kJobPieces[] = {u".prologue\n", u".header\n", u".data\n", u".footer\n",
                                               u".epilogue\n", u"Text ", u"$(1 + 2)", u"$(x RJust 4)", u"$Q",
                                               u"$$", u".font F = Arial, 9, b\n", u".setfont F\n", u"\r\n",
                                               u".page 1\n", u"$(", u")", u"$"};
  TestLibrary lib;
  TRazContext context(&lib.library, nullptr);
  TCircle circle(lib.circle);
  context.SetActiveObject(&circle);
  int rounds = 300;
  if (const char* env = std::getenv("RAZ_FUZZ_ROUNDS")) rounds = std::atoi(env);
  // The seed is fixed, so a normal run repeats its sequence of random numbers.
  std::mt19937 random(20261212);
  int compiled = 0;
  for (int round = 0; round < rounds; ++round) {
    // The rounds go in fives: well-formed statements, the same with a stray piece, two rounds of
    // loose language pieces, and one round of job pieces.
    const bool job = round % 5 == 4;
    std::u16string body;
    if (round % 5 < 2) {
      body = Statements(random, 3);
      // Now and then one piece is dropped or doubled.
      if (round % 5 == 1 && !body.empty()) {
        const size_t at = random() % body.size();
        // The place is a character and not a word boundary, so the inserted piece may split a name
        // or a keyword. The position is below the size and the body is checked not to be empty, as
        // a remainder by 0 is undefined.
        body.insert(at, kPieces[random() % std::size(kPieces)]);
      }
    } else {
      const int pieces = 1 + static_cast<int>(random() % 30);
      for (int i = 0; i < pieces; ++i) {
        body += job ? kJobPieces[random() % std::size(kJobPieces)] : kPieces[random() % std::size(kPieces)];
        if (!job) body += u" ";
      }
    }
    // The body is placed in Q, whose parameters and locals it uses, and P calls Q so that the
    // random code is really run. A job source stands by itself without this frame.
    std::u16string source =
        job ? body
            : u"vardef s: Shape;\nprocedure Q(n: integer; var r: integer)\n  vardef a, x: integer;\n" + body +
                  u"\nendproc;\nprocedure P\n  vardef a, x: integer;\n  Q(1, x);\nendproc;\n";
    TRazUnitList units{{job ? u"R.job" : u"M.raz", u"", u"Shape", source}};
    TRazProgram program;
    TRazCompiler compiler;
    try {
      // Exception is the accepted way to fail. An exception of another kind is not caught and
      // fails the test, and a crash ends it.
      compiler.Compile(units, u"", &lib.environment, program);
    } catch (const Exception&) {
      continue;
    }
    ++compiled;
    TRazInterpreter interpreter;
    interpreter.SetPrintingCallbacks([](int32_t, int32_t, std::u16string_view) {},
                                     [](std::u16string_view, int32_t, int32_t count, int32_t& w, int32_t& h) {
                                       w = count * 10;
                                       h = 10;
                                     },
                                     [] {}, [](int32_t& w, int32_t& h) { w = 200; h = 50; },
                                     [](std::u16string_view, int16_t, bool, bool, bool) {});
    try {
      if (job) {
        interpreter.PrintJob(u"R", &program);
      } else {
        interpreter.StartProcedure(u"P", &context, &program, u"M");
        // Tracing stops at each statement, so 200 steps cut off endless loops and deep recursion.
        // The loop is left early when a run ends by itself.
        for (int step = 0; step < 200; ++step) {
          interpreter.Run(tdmTraceInto);
          if (interpreter.DebugState() != tdsBreaked) break;
        }
        // Gives up a run that may still stand in the middle of nested calls.
        interpreter.Reset();
      }
    } catch (const Exception&) {
    }
  }
  // Guards the generator itself: of 300 rounds more than 30 must compile. If nearly all sources
  // were rejected, the test would pass without having run anything.
  EXPECT_GT(compiled, rounds / 10);
  if (std::getenv("RAZ_FUZZ_ROUNDS")) std::printf("%d of %d compiled\n", compiled, rounds);
}

}  // namespace
}  // namespace vaz

namespace vaz {
namespace {

// Texts built piece by piece (s := s + piece) and measured with Length: in
// a local, in a global, through a var parameter, in a by-value parameter,
// from the text itself, up to the longest text, and from a null.
TEST(RazPrograms, TextsBuiltPieceByPiece) {
  // These texts need Length and RightStr, so the test uses the shared library and not the small
  // TestLibrary.
  TRazDbEnvironment environment(GetRazLibrary(), nullptr);
  TRazContext context(GetRazLibrary(), nullptr);
  Compiled c(
      u"vardef g, viaVar, byValue, doubled, longest, fromNull, tail, big: string;\n"
      u"vardef n, nLongest, nNull, nDoubled, nBig: integer;\n"
      u"procedure AddTo(var t: string; piece: string)\n"
      u"  t := t + piece;\n"
      u"endproc;\n"
      u"procedure Keep(t: string)\n"
      u"  t := t + 'lost';\n"
      u"  byValue := t;\n"
      u"endproc;\n"
      u"procedure Main\n"
      u"  vardef s, p: string;\n"
      u"  vardef i: integer;\n"
      u"  s := '';\n"
      u"  p := 'cd';\n"
      u"  for i := 1 to 3 do\n"
      u"    s := s + 'ab';\n"
      u"    s := s + p;\n"
      u"  next;\n"
      u"  n := Length(s);\n"
      u"  g := 'x';\n"
      u"  g := g + s;\n"
      u"  viaVar := 'v';\n"
      u"  AddTo(viaVar, 'w');\n"
      u"  AddTo(viaVar, viaVar);\n"
      u"  Keep(viaVar);\n"
      u"  doubled := 'ab';\n"
      u"  for i := 1 to 3 do\n"
      u"    doubled := doubled + doubled;\n"
      u"  next;\n"
      u"  nDoubled := Length(doubled);\n"
      u"  longest := '';\n"
      u"  for i := 1 to 6000 do\n"
      u"    longest := longest + 'xyz';\n"
      u"  next;\n"
      u"  nLongest := Length(longest);\n"
      u"  tail := RightStr(longest, 3);\n"
      u"  big := 'a';\n"
      u"  AddTo(big, longest);\n"
      u"  nBig := Length(big);\n"
      u"  fromNull := fromNull + 'x';\n"
      u"  nNull := Length(fromNull);\n"
      u"endproc;\n",
      &environment);
  TRazInterpreter interpreter;
  c.Run(interpreter, u"Main", &context);
  EXPECT_EQ(interpreter.DebugState(), tdsNone);
  // The loop appends "ab" and "cd" three times, so s has 12 characters, and g is "x" with these
  // behind it.
  EXPECT_EQ(c.Text(u"g"), u"xabcdabcdabcd");
  EXPECT_EQ(c.Int(u"n"), 12);
  // In the second call the same variable is both target and piece. The piece is a by-value copy
  // taken before the append, so "vw" becomes "vwvw" and does not change while it is being read.
  EXPECT_EQ(c.Text(u"viaVar"), u"vwvw") << "appended through the var parameter, the second time to itself";
  EXPECT_EQ(c.Text(u"byValue"), u"vwvwlost");
  EXPECT_EQ(c.Text(u"doubled"), u"abababababababab");
  // Here the text is appended to itself without a call; the length doubles from 2 to 4, 8 and 16.
  EXPECT_EQ(c.Int(u"nDoubled"), 16);
  EXPECT_EQ(c.Int(u"nLongest"), kMaxWideStringLength) << "the text is cut at the longest a text may be";
  // 16,382 = 3 * 5460 + 2: the last piece lost its last character.
  EXPECT_EQ(c.Text(u"tail"), u"zxy");
  // "a" and a text that already has the greatest length would be one character too long, so the
  // last character is cut, while the beginning stays as it was.
  EXPECT_EQ(c.Int(u"nBig"), kMaxWideStringLength) << "a short text grown through a var parameter";
  EXPECT_EQ(c.Text(u"big").substr(0, 3), u"axy");
  EXPECT_TRUE(RazType(ctWideString)->IsNull(*c.Global(u"fromNull"))) << "a null joined to a text is null";
  // The null carries on: fromNull was never given a text, so the join is null and so is its
  // Length, where an empty text would have given 0.
  EXPECT_TRUE(IntType()->IsNull(*c.Global(u"nNull")));
  EXPECT_EQ(interpreter.Machine().ValueStack().Height(), 0);
}

}  // namespace
}  // namespace vaz
