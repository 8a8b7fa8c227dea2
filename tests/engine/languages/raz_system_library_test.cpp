// The built-in routines of RuzurAZ as code calls them: the order of the
// registrations, names by language, strings with Hungarian letters, the
// clock, decimal rounding, errors caught by try, text files written and read
// back, file-system routines, margins and page numbers of a job, and arrays
// sized by Redim.
#include "engine/languages/raz_system_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_date.h"
#include "engine/foundation/vaz_date_text.h"
#include "engine/languages/raz_compiler.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/raz_file_object.h"
#include "engine/languages/raz_interpreter.h"
#include "engine/languages/raz_library.h"
#include "engine/languages/raz_program.h"
#include "tests/engine/foundation/data_value_holder.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

using testing_support::EngineErrorOf;
using testing_support::MessageOf;

// Gives the shared type descriptor for a column type. The clock test compares such pointers by
// identity, so a lookup must give the same object that the interpreter returns.
const TVazDataType* RazType(int16_t column_type) { return TVazDataType::GetRuzurAZDataType(column_type); }

// A library filled by the registration, with an environment of both
// languages and a context to run in.
class RazSystemLibrary : public ::testing::Test {
 protected:
  // The registration runs after the environment and the context have been built, since both hold
  // only the library's address. Both languages are enabled here, so one table can mix names such
  // as Upper and Groß; tests about names narrow the set themselves.
  RazSystemLibrary() {
    RegisterSystemLibrary(library);
    environment.SetLanguages({tlnGerman, tlnEnglish});
  }
  // The clock is set outside the fixture, so a lambda installed by one test would otherwise still
  // answer in the tests that follow.
  ~RazSystemLibrary() override { SetRazClock(nullptr); }

  // The expression's value as text ("<null>" for null).
  std::u16string Eval(std::u16string_view expression) {
    // Works in two stages: the compiler turns the text into tokens, then the interpreter fills the
    // value and returns the type that describes it. That returned type does the conversion and the
    // final DoneValue.
    TRazCompiler compiler;
    std::string tokens;
    compiler.CompileScalarExpression(0, expression, &environment, nullptr, tokens);
    TVazDataValue value;
    TVazDataType::InitValue(value);
    const TVazDataType* type = interpreter.EvaluateScalarExpression(tokens, &context, value, nullptr);
    // The text is replaced only for a value that is not null, so a null result stays distinct from
    // an empty string, which LTrim('   ') gives.
    std::u16string text = u"<null>";
    if (!type->IsNull(value)) type->ConvertToString(value, text);
    type->DoneValue(value);
    return text;
  }
  // Conditions take their own compiler and interpreter entry points, which yield a plain bool. It
  // suits comparisons with literals, such as Today = 15.03.2024, where no text form is needed.
  bool Holds(std::u16string_view condition) {
    TRazCompiler compiler;
    return interpreter.EvaluateBooleanExpression(compiler.CompileBooleanExpression(0, condition, &environment),
                                                 &context);
  }
  // Goes through the text form, so the expression must give a number: std::stod throws on
  // "<null>". That is why the null result of Log(0) is checked with Eval.
  double Number(std::u16string_view expression) { return std::stod(Utf16ToUtf8(Eval(expression))); }

  // Compiles the module and runs its procedure Main; the global r as text.
  // With `failure` a failed run gives its exception there, and r as the
  // run left it.
  std::u16string RunMain(std::u16string source, std::exception_ptr* failure = nullptr) {
    // The program lives only for this call, while the context and the interpreter belong to the
    // fixture and carry over from one RunMain to the next within a test.
    TRazProgram program;
    TRazUnitList units{{u"M.raz", u"", u"", std::move(source)}};
    TRazCompiler compiler;
    compiler.Compile(units, u"", &environment, program);
    interpreter.StartProcedure(u"Main", &context, &program, u"M");
    // Only the run is guarded. A compile error leaves RunMain even when the caller passes
    // `failure`, because there would be no r to read.
    try {
      interpreter.Run(tdmRun);
    } catch (...) {
      // Without a place to store it the exception goes on unchanged, so EngineErrorOf and
      // MessageOf can examine it outside.
      if (failure == nullptr) throw;
      *failure = std::current_exception();
    }
    // The single unit is module 0, and its source must declare a global r. The text is copied out
    // here because the variable goes away with the program.
    TRazModule* module = program.GetModule(0);
    TRazVariable* r = module->GetVariable(module->FindGlobalVariable(u"r"));
    std::u16string text;
    r->DataType()->ConvertToString(*r->DataValuePtr(), text);
    return text;
  }

  // The library comes first because the environment and the context below keep its address;
  // members are destroyed in reverse order, so it also outlives them.
  TRazLibrary library;
  TRazDbEnvironment environment{&library, nullptr};
  TRazContext context{&library, nullptr};
  TRazInterpreter interpreter;
};

// ---- registration -----------------------------------------------------------------------------

TEST_F(RazSystemLibrary, RegistersInTheOrderThatFixesTheIds) {
  const std::vector<std::u16string> enumerations{u"FileType", u"DateiTyp", u"FileAccess", u"DateiZugriff"};
  // Access by index starts at 0 while ids start at 1: index 1 is DateiTyp, which GetEnumeration
  // reaches as id 2. An enumeration inserted in between would shift the ids after it.
  ASSERT_EQ(library.EnumerationCount(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(library.GetEnumerationByIndex(i)->Name(), enumerations[i]);
  EXPECT_EQ(library.GetEnumeration(2)->FindEnumValue(u"Binär"), 4);
  EXPECT_EQ(library.GetEnumeration(4)->FindEnumValue(u"LesenSchreiben"), 2);

  const struct {
    const char16_t* english;
    const char16_t* german;
    bool is_default;
  } classes[] = {{u"Object", u"Objekt", false},
                 {u"Cursor", u"Kursor", false},
                 {u"Database", u"Datenbank", true},
                 {u"File", u"Datei", false},
                 {u"System", u"System", true},
                 {u"String", u"String", true},
                 {u"IO", u"IO", true},
                 {u"__IntegerArray", u"__IntegerArray", false},
                 {u"__StringArray", u"__StringArray", false},
                 {u"__RealArray", u"__RealArray", false},
                 {u"__TimeArray", u"__TimeArray", false},
                 {u"__DateArray", u"__DateArray", false},
                 {u"__DateTimeArray", u"__DateTimeArray", false}};
  ASSERT_EQ(library.MaxClassId(), static_cast<int32_t>(std::size(classes)));
  // Class ids start at 1, hence the id - 1 into the table. Later checks use the same ids as plain
  // numbers: 3 is Database, 4 File, 5 System, 6 String, 7 IO and 8 the integer array.
  for (int32_t id = 1; id <= library.MaxClassId(); ++id) {
    const TRazClass* c = library.GetClass(id);
    EXPECT_EQ(c->EnglishName(), classes[id - 1].english);
    EXPECT_EQ(c->GermanName(), classes[id - 1].german);
    EXPECT_EQ(c->IsDefault(), classes[id - 1].is_default) << id;
    // Each name once per language, every member on levels 1 to 9999.
    std::set<std::pair<std::string, int>> seen;
    for (int32_t m = 0; m < c->MemberCount(); ++m) {
      const TRazProcedure* p = c->GetMember(m);
      EXPECT_EQ(p->FirstLevel(), 1);
      EXPECT_EQ(p->LastLevel(), 9999);
      EXPECT_FALSE(p->Languages().Empty()) << Utf16ToUtf8(p->Name());
      // A member offered in both languages enters the set twice, as Abs does, once with each
      // language. The insertion fails only when two members of a class claim one name in the same
      // language, which would make a lookup ambiguous.
      for (TRazLanguage language : {tlnGerman, tlnEnglish}) {
        if (p->Languages().Contains(language)) {
          EXPECT_TRUE(seen.insert({Utf16ToUtf8(p->Name()), language}).second) << Utf16ToUtf8(p->Name());
        }
      }
    }
  }
  // DB comes last, added after its class; Length and Länge share the id.
  const TRazClass* system = library.GetClass(5);
  EXPECT_EQ(system->GetMember(system->MemberCount() - 1)->Name(), u"DB");
  // The result type is compared by pointer, so DB must refer to the registered class 3 itself and
  // not to an equal copy.
  EXPECT_EQ(system->GetMember(system->MemberCount() - 1)->ResultType(), library.GetClass(3));
  const TRazClass* strings = library.GetClass(6);
  EXPECT_EQ(strings->GetMember(strings->FindMember(u"Länge"))->Id(), 201);
  EXPECT_EQ(strings->GetMember(strings->FindMember(u"Length"))->Id(), 201);
  // OpenFile's German parameters name the German enumerations.
  const TRazProcedure* open_de = library.GetClass(7)->GetMember(library.GetClass(7)->FindMember(u"DateiÖffnen"));
  ASSERT_EQ(open_de->ParameterCount(), 3);
  EXPECT_EQ(open_de->GetParameter(0)->Name(), u"DateiPfad");
  EXPECT_EQ(open_de->GetParameter(1)->DataType(), library.GetEnumeration(2));
  EXPECT_EQ(open_de->GetParameter(2)->DataType(), library.GetEnumeration(4));
  EXPECT_EQ(open_de->ResultType(), library.GetClass(4));

  const std::vector<std::u16string> dots{u"PO", u"ML", u"MT", u"MR", u"MB"};
  // Five names stand for four margins: PO and ML are separate entries with one id.
  ASSERT_EQ(library.DotProcedureCount(), 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(library.GetDotProcedure(i)->Name(), dots[i]);
  EXPECT_EQ(library.GetDotProcedure(0)->Id(), library.GetDotProcedure(1)->Id()) << "PO and ML: the left margin";
}

TEST_F(RazSystemLibrary, TheProcessLibraryIsFilledOnFirstUse) {
  RegisterSystemLibrary();
  // The fixture's own library serves as the yardstick here: IO must have id 7 in the process
  // library too, and both must end at the same highest class id.
  EXPECT_EQ(GetRazLibrary()->FindClass(u"IO", {tlnEnglish}), 7);
  EXPECT_EQ(GetRazLibrary()->MaxClassId(), library.MaxClassId()) << "filled once";
}

TEST_F(RazSystemLibrary, NamesResolveOnlyUnderTheirLanguages) {
  const struct {
    TRazLanguages languages;
    const char16_t* expression;
    bool resolves;
  } cases[] = {
      {{tlnEnglish}, u"Länge('x')", false}, {{tlnEnglish}, u"Length('x')", true}, {{tlnGerman}, u"Länge('x')", true},
      {{tlnGerman}, u"Length('x')", false}, {{tlnEnglish}, u"Abs(1)", true},      {{tlnGerman}, u"Abs(1)", true},
      {{tlnEnglish}, u"Now", true},         {{tlnGerman}, u"Now", true},          {{tlnEnglish}, u"Heute", false},
      {{tlnGerman}, u"Str(1)", false},
  };
  for (const auto& c : cases) {
    // Languages are read from the environment, so changing the set before each compilation is
    // enough; the library stays as it was registered.
    environment.SetLanguages(c.languages);
    TRazCompiler compiler;
    std::string tokens;
    const std::string error =
        MessageOf([&] { compiler.CompileScalarExpression(0, c.expression, &environment, nullptr, tokens); });
    // The expression is only compiled, never evaluated. An empty message therefore means that the
    // name was found, and a filled one that it was refused.
    EXPECT_EQ(error.empty(), c.resolves) << Utf16ToUtf8(c.expression) << " " << c.languages.Contains(tlnGerman);
  }
  // Members of objects as well: the file methods.
  const std::u16string source = u"vardef r: string;\nprocedure Main\n  vardef f: File;\n  r := f.";
  // The source so far breaks off after "f.", and each check appends a different member name. As f
  // is never given an object, a name that resolves gets as far as the run and ends with 133, while
  // an unknown one stops the compilation with 136.
  environment.SetLanguages({tlnEnglish});
  EXPECT_EQ(EngineErrorOf([&] { RunMain(source + u"ReadLine;\nendproc;\n"); }), 133) << "compiles, no object";
  EXPECT_EQ(EngineErrorOf([&] { RunMain(source + u"ZeileLesen;\nendproc;\n"); }), 136) << "no English member";
  environment.SetLanguages({tlnGerman});
  const std::u16string german = u"vardef r: string;\nprocedure Main\n  vardef f: Datei;\n  r := f.";
  EXPECT_EQ(EngineErrorOf([&] { RunMain(german + u"ZeileLesen;\nendproc;\n"); }), 133);
  EXPECT_EQ(EngineErrorOf([&] { RunMain(german + u"ReadLine;\nendproc;\n"); }), 136);
}

// ---- strings, numbers, dates ------------------------------------------------------------------

TEST_F(RazSystemLibrary, StringsKeepHungarianLetters) {
  // Some rows pin down less obvious rules. Length counts letters and not UTF-8 bytes, so 'tűzoltó'
  // gives 7 and not 9. Exchange does not search its own replacements, so three a's become six, and
  // it respects case. FillStr leaves a text longer than the width alone, and Str cuts toward zero,
  // so -2.9 gives -2.
  const struct {
    const char16_t* expression;
    const char16_t* expected;
  } cases[] = {
      {u"Upper('árvíztűrő tükörfúrógép')", u"ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP"},
      {u"Lower('ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP')", u"árvíztűrő tükörfúrógép"},
      {u"Groß('ő')", u"Ő"},
      {u"Klein('Ű')", u"ű"},
      {u"Length('tűzoltó')", u"7"},
      {u"Länge('')", u"0"},
      {u"Exchange('kő és kő', 'kő', 'vas')", u"vas és vas"},
      {u"Exchange('aaa', 'a', 'aa')", u"aaaaaa"},
      {u"Exchange('Kő kő', 'kő', 'x')", u"Kő x"},
      {u"RightStr('Győr', 2)", u"őr"},
      {u"LTrim('  ős ')", u"ős "},
      {u"LTrim('   ')", u""},
      {u"FillStr('ár', '-', 5)", u"ár---"},
      {u"FillStr('ár', '-', 1)", u"ár"},
      {u"HexStr(255, 4)", u"00FF"},
      {u"Str(3)", u"3"},
      {u"Str(-12)", u"-12"},
      {u"Str(2.9)", u"2"},
      {u"Str(-2.9)", u"-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << Utf16ToUtf8(c.expression);
}

TEST_F(RazSystemLibrary, RoundIsDecimalWithHalvesToEven) {
  // The decimal digits decide, not the binary value. The double nearest 2.675 lies just below it,
  // yet the result is 2.68: the digits are a tie, and 7 is odd, so it goes up to 8. In 2.345 the 4
  // is already even and stays. Negative places round left of the point: 1250 at -2 gives 1200,
  // 1350 gives 1400.
  const struct {
    const char16_t* expression;
    double expected;
  } cases[] = {
      {u"Round(0.125, 2)", 0.12}, {u"Round(2.5, 0)", 2},      {u"Round(3.5, 0)", 4},    {u"Round(2.345, 2)", 2.34},
      {u"Round(2.675, 2)", 2.68}, {u"Round(0.135, 2)", 0.14}, {u"Round(-2.5, 0)", -2},  {u"Round(-3.5, 0)", -4},
      {u"Round(1250, -2)", 1200}, {u"Round(1350, -2)", 1400}, {u"Round(0.05, 1)", 0},   {u"Round(0.006, 2)", 0.01},
      {u"Round(0.0004, 2)", 0},   {u"Round(1.25, 30)", 1.25}, {u"Round(123.4, -9)", 0},
  };
  // Exact comparison works because the result is read back from its decimal text, so "2.68" parses
  // to the same double as the literal in the table.
  for (const auto& c : cases) EXPECT_EQ(Number(c.expression), c.expected) << Utf16ToUtf8(c.expression);
}

TEST_F(RazSystemLibrary, MathRoutines) {
  // Int and Floor part ways below zero: Int(-2.7) cuts to -2, Floor(-2.5) goes down to -3. The
  // arguments are chosen so that each result is an exact double and needs no tolerance.
  const struct {
    const char16_t* expression;
    double expected;
  } cases[] = {
      {u"Abs(-2.5)", 2.5},  {u"Int(-2.7)", -2}, {u"Frac(2.25)", 0.25}, {u"Floor(-2.5)", -3}, {u"Ceil(2.1)", 3},
      {u"Sqrt(6.25)", 2.5}, {u"Cos(0)", 1},     {u"Sin(0)", 0},        {u"ArcTan(0)", 0},    {u"Log(1)", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Number(c.expression), c.expected) << Utf16ToUtf8(c.expression);
  // A logarithm of zero answers null and raises nothing, unlike the square root of a negative
  // number in the next test.
  EXPECT_EQ(Eval(u"Log(0)"), u"<null>");
}

TEST_F(RazSystemLibrary, SqrtOfANegativeNumberIsError43ThatATryCatches) {
  std::string message;
  // The inner catch keeps the message and throws the same exception again, so one evaluation
  // yields both the text and the error number.
  EXPECT_EQ(EngineErrorOf([&] {
              try {
                Eval(u"Sqrt(-1)");
              } catch (const Exception& e) {
                message = e.Message();
                throw;
              }
            }),
            43);
  EXPECT_EQ(message, "The value is outside the allowed range: \"Sqrt\"");
  // Each path leaves its own digit in r: 1 if the run stopped at the try, 2 if Sqrt had returned,
  // 3 if the except part ran.
  EXPECT_EQ(RunMain(u"vardef r: integer;\n"
                    u"procedure Main\n"
                    u"  vardef x: real;\n"
                    u"  r := 1;\n"
                    u"  try\n    x := Sqrt(-1);\n    r := 2;\n  except\n    r := 3;\n  end;\n"
                    u"endproc;\n"),
            u"3");
}

TEST_F(RazSystemLibrary, TheClockIsInjectable) {
  // A reading carries the packed date and the time in ticks together, so Today and Now both come
  // from this one lambda and stay fixed at 15 March 2024, 14:05.
  SetRazClock([] { return TRazClockReading{PackDate(2024, 3, 15), MsToTicks(EncodeTimeMs(14, 5, 0, 0))}; });
  EXPECT_EQ(Eval(u"Month(Today)"), u"3");
  EXPECT_TRUE(Holds(u"Today = 15.03.2024"));
  EXPECT_TRUE(Holds(u"Now = 14:05"));
  EXPECT_EQ(Eval(u"Heute"), PackedDateToStr(PackDate(2024, 3, 15)));
  // The expected text is built with the engine's own formatter, and the next check pins it to
  // hours and minutes, without seconds.
  EXPECT_EQ(Eval(u"Jetzt"), TimeMsToStr(EncodeTimeMs(14, 5, 0, 0), 2));
  EXPECT_EQ(Eval(u"Jetzt"), u"14:05");
  // Eval would return only text, so the steps are done by hand here to get at the result type and
  // the raw timestamp.
  TRazCompiler compiler;
  std::string tokens;
  compiler.CompileScalarExpression(0, u"CombineDateTime(24.12.2014, 12:30)", &environment, nullptr, tokens);
  TVazDataValue value;
  TVazDataType::InitValue(value);
  const TVazDataType* type = interpreter.EvaluateScalarExpression(tokens, &context, value, nullptr);
  EXPECT_EQ(type, RazType(ctDateTime));
  // The expected timestamp is composed from the day number of 24 December 2014 and the ticks of
  // 12:30, so a swap of day and month or a lost time part would show.
  EXPECT_EQ(type->GetTimeStamp(value),
            DayTicksToTimeStamp(PackedDateToDayNumber(PackDate(2014, 12, 24)), MsToTicks(EncodeTimeMs(12, 30, 0, 0))));
  type->DoneValue(value);
  // Today and Now are offered in both languages, Heute only in German.
  environment.SetLanguages({tlnGerman});
  // Both sides pass through the same conversion to text, so the check does not depend on how a
  // date is written.
  EXPECT_EQ(Eval(u"Today"), Eval(u"15.03.2024"));
  EXPECT_FALSE(MessageOf([&] { Eval(u"Month(Today)"); }).empty()) << "Month is English only";
}

TEST_F(RazSystemLibrary, MonthOfANullDateIsNull) {
  const TRazClass* system = library.GetClass(5);
  // The routine is fetched as a built-in procedure and called directly, which lets the test hand
  // it a null date without having to write one in RuzurAZ.
  auto* month = dynamic_cast<TRazBuiltInProcedure*>(system->GetMember(system->FindMember(u"Month")));
  TRazValueStack stack;
  // The empty entry goes below the arguments and is the place for the result. After the call the
  // argument is gone and this one entry remains, hence the height of 1.
  stack.PushEmpty();
  RazType(ctDate)->SetNull(*stack.Push(RazType(ctDate)));
  month->ExecuteStatic(&context, system, stack);
  ASSERT_EQ(stack.Height(), 1);
  EXPECT_TRUE(stack.GetStackDataType(-1)->IsNull(*stack.GetStackDataValue(-1)));
}

TEST_F(RazSystemLibrary, DbAnswersTheEmptyReference) {
  environment.SetLanguages({tlnEnglish});
  TRazCompiler compiler;
  std::string tokens;
  // The type is known at compile time and again after evaluation, and both must be the registered
  // class, even though the reference itself holds no object.
  EXPECT_EQ(compiler.CompileScalarExpression(0, u"DB", &environment, nullptr, tokens), library.GetClass(3));
  TVazDataValue value;
  TVazDataType::InitValue(value);
  const TVazDataType* type = interpreter.EvaluateScalarExpression(tokens, &context, value, nullptr);
  EXPECT_EQ(type, library.GetClass(3));
  EXPECT_EQ(type->GetObject(value), nullptr);
  type->DoneValue(value);
}

TEST_F(RazSystemLibrary, TheMessageBoxGoesThroughItsHook) {
  // The procedure is built by hand, with its parameters parsed from RuzurAZ text, and is not
  // looked up in the library.
  auto box =
      std::make_unique<TRazSystemProcedure>(14, u"Box", RazType(ctInt64), TRazProcedureAttributes{cmaStatic}, u"");
  TRazCompiler compiler(&environment);
  box->SetParameters(compiler.ParseParameterList(u"Text, Caption: String; Buttons: Integer"));
  // Arguments are pushed in the order in which they are declared, above the entry for the result.
  // Each call starts with a fresh stack, so the two runs with and without a hook don't affect each
  // other.
  auto call = [&] {
    TRazValueStack stack;
    stack.PushEmpty();
    RazType(ctWideString)->SetWideString(*stack.Push(RazType(ctWideString)), u"Mentsük?");
    RazType(ctWideString)->SetWideString(*stack.Push(RazType(ctWideString)), u"Kérdés");
    stack.PushInteger(2);
    box->ExecuteStatic(&context, nullptr, stack);
    EXPECT_EQ(stack.Height(), 1);
    return stack.GetStackDataType(-1)->GetInteger(*stack.GetStackDataValue(-1));
  };
  EXPECT_EQ(call(), 0) << "no hook: nothing shown";
  std::u16string shown;
  SetRazMessageBoxHook([&](std::u16string_view text, std::u16string_view caption, int32_t buttons) {
    shown = std::u16string(text) + u"|" + std::u16string(caption);
    // The answer depends on the button count, so the 6 expected below proves that the third
    // argument arrived; another count would give 1.
    return buttons == 2 ? 6 : 1;
  });
  EXPECT_EQ(call(), 6);
  EXPECT_EQ(shown, u"Mentsük?|Kérdés");
  // The hook refers to the local `shown` and would outlast it. The fixture's destructor resets
  // only the clock, so the hook has to be removed here.
  SetRazMessageBoxHook(nullptr);
}

// ---- files from RuzurAZ -----------------------------------------------------------------------

class RazFileRoutines : public RazSystemLibrary {
 protected:
  // Gives the path as UTF-16 so that it can be pasted straight into a source text, while the
  // checks on the bytes use dir.File with the same name.
  std::u16string Path(const std::string& name) { return Utf8ToUtf16(dir.File(name)); }
  testsupport::TempDir dir;
};

TEST_F(RazFileRoutines, ALineWrittenReadsBackInEachKind) {
  // Lines holding zero bytes state their length, 10 and 6, because a plain C string would end at
  // the first zero. The letter ő takes one byte in the Ansi line but two, low byte first, in the
  // Unicode and Binary ones, and neither of these starts with a byte order mark.
  const struct {
    const char16_t* kind;
    const char16_t* line;
    std::string bytes;  // the file's content
  } cases[] = {
      {u"Ansi", u"Győr, tűzoltó", "Gy\xF5r, t\xFBzolt\xF3\r\n"},
      {u"Unicode", u"Győ", std::string("G\0y\0\x51\x01\r\0\n\0", 10)},
      {u"Binary", u"ő", std::string("\x51\x01\r\0\n\0", 6)},
      {u"Oem", u"ä", "\x84\r\n"},
  };
  for (const auto& c : cases) {
    // All kinds use one file name, so each CreateFile after the first must also replace the
    // earlier content; leftovers would break the byte comparison.
    const std::u16string path = Path("line.txt");
    const std::u16string source =
        u"vardef r: string;\nprocedure Main\n  vardef f: File;\n"
        u"  f := CreateFile('" +
        path + u"', FileType." + c.kind +
        u");\n"
        u"  f.WriteLine('" +
        c.line +
        u"');\n  f.Close;\n"
        u"  f := OpenFile('" +
        path + u"', FileType." + c.kind +
        u", FileAccess.Read);\n"
        u"  r := f.ReadLine;\n"
        u"  if f.IsEndOfFile = true then r := r + '#'; end;\n"
        u"  f.Close;\nendproc;\n";
    // The '#' is added only if the file is at its end after one ReadLine. It shows that the line
    // break was consumed with the line, though it is not part of the returned text.
    EXPECT_EQ(RunMain(source), std::u16string(c.line) + u"#") << Utf16ToUtf8(c.kind);
    EXPECT_EQ(testsupport::ReadFileText(dir.File("line.txt")), c.bytes) << Utf16ToUtf8(c.kind);
  }
  // Four kinds with one created and one opened file each make 8. The fixture's context outlives
  // every RunMain, and neither Close nor the end of a program takes a slot away.
  EXPECT_EQ(context.ObjectSlotCount(), 8) << "every file object is registered in the context";
}

TEST_F(RazFileRoutines, GermanNamesReachTheSameRoutines) {
  // With English switched off, one name that existed only in English would already stop the
  // compilation, so the whole round trip has to resolve through German names.
  environment.SetLanguages({tlnGerman});
  const std::u16string path = Path("de.txt");
  EXPECT_EQ(RunMain(u"vardef r: string;\nprocedure Main\n  vardef d: Datei;\n"
                    u"  d := DateiErstellen('" +
                    path +
                    u"', DateiTyp.Ansi);\n"
                    u"  d.ZeileSchreiben('Größe');\n  d.Schließen;\n"
                    u"  d := DateiÖffnen('" +
                    path +
                    u"', DateiTyp.Ansi, DateiZugriff.Lesen);\n"
                    u"  r := d.ZeileLesen;\n"
                    u"  if d.IstDateiEnde = true then r := r + '#'; end;\n  d.Schließen;\n"
                    u"endproc;\n"),
            u"Größe#");
}

// Reading past the end is an engine error, which a try block catches. A
// file that cannot be opened is the file stream's own failure: the except
// part does not run, and the failure ends the run and reaches the caller.
TEST_F(RazFileRoutines, ReadingPastTheEndIsCaughtButAMissingFileEndsTheRun) {
  // The file holds a single letter without a line break, so the first ReadChar succeeds and the
  // second is past the end. The failing sum never reaches its assignment, r keeps "a", and the
  // except part makes it "a!".
  const std::u16string path = Path("one.txt");
  testsupport::WriteFileText(dir.File("one.txt"), "a");
  EXPECT_EQ(RunMain(u"vardef r: string;\nprocedure Main\n  vardef f: File;\n"
                    u"  f := OpenFile('" +
                    path +
                    u"', FileType.Ansi, FileAccess.Read);\n"
                    u"  r := f.ReadChar;\n"
                    u"  try\n    r := r + f.ReadChar;\n  except\n    r := r + '!';\n  end;\n"
                    u"endproc;\n"),
            u"a!");
  std::exception_ptr failure;
  // Each possible path would leave a trace in r: 'opened', '?' or 'after'. The result "a" shows
  // that none of them ran and that what was assigned before the failure is kept.
  EXPECT_EQ(RunMain(u"vardef r: string;\nprocedure Main\n  vardef f: File;\n"
                    u"  r := 'a';\n"
                    u"  try\n    f := OpenFile('" +
                        Path("missing.txt") +
                        u"', FileType.Ansi, FileAccess.Read);\n"
                        u"    r := r + 'opened';\n  except\n    r := r + '?';\n  end;\n"
                        u"  r := r + 'after';\n"
                        u"endproc;\n",
                    &failure),
            u"a");
  ASSERT_TRUE(failure);
  // The stored exception is thrown again only to learn its type; the empty handler is the expected
  // outcome.
  try {
    std::rethrow_exception(failure);
  } catch (const EStreamError&) {
  } catch (...) {
    ADD_FAILURE() << "not the file stream's failure";
  }
  // The same read past the end, now without a try, reaches the caller as engine error 2.
  EXPECT_EQ(EngineErrorOf([&] {
              RunMain(
                  u"vardef r: string;\nprocedure Main\n  vardef f: File;\n"
                  u"  f := OpenFile('" +
                  path +
                  u"', FileType.Ansi, FileAccess.Read);\n"
                  u"  r := f.ReadChar + f.ReadChar;\nendproc;\n");
            }),
            2);
  EXPECT_FALSE(MessageOf([&] {
                 RunMain(
                     u"vardef r: string;\nprocedure Main\n  vardef f: File;\n"
                     u"  f := OpenFile('" +
                     Path("missing.txt") +
                     u"', FileType.Ansi, FileAccess.Read);\n"
                     u"endproc;\n");
               }).empty())
      << "outside a try the open failure ends the run";
}

TEST_F(RazFileRoutines, FileSystemRoutines) {
  const std::u16string tree = Path("a/b/c");
  // Each letter in r confirms one step, and X marks a wrong answer. The nested path is made in one
  // call (d), and a file is found as a file (f) but not as a directory, nor the other way round.
  // Erasing with False leaves the filled tree in place (k), while True removes it with its content
  // (e).
  EXPECT_EQ(RunMain(u"vardef r: string;\nprocedure Main\n  vardef f: File;\n"
                    u"  r := '';\n"
                    u"  CreateDirectory('" +
                    tree +
                    u"');\n"
                    u"  if DirectoryExists('" +
                    tree +
                    u"') = true then r := r + 'd'; end;\n"
                    u"  f := CreateFile('" +
                    tree +
                    u"/x.txt', FileType.Ansi);\n  f.Close;\n"
                    u"  if FileExists('" +
                    tree +
                    u"/x.txt') = true then r := r + 'f'; end;\n"
                    u"  if FileExists('" +
                    tree +
                    u"') = true then r := r + 'X'; end;\n"
                    u"  if DirectoryExists('" +
                    tree +
                    u"/x.txt') = true then r := r + 'X'; end;\n"
                    u"  EraseDirectory('" +
                    Path("a") +
                    u"', False);\n"
                    u"  if DirectoryExists('" +
                    tree +
                    u"') = true then r := r + 'k'; end;\n"
                    u"  EraseDirectory('" +
                    Path("a") +
                    u"', True);\n"
                    u"  if DirectoryExists('" +
                    Path("a") +
                    u"') = false then r := r + 'e'; end;\n"
                    u"endproc;\n"),
            u"dfke");
}

// ---- jobs and arrays --------------------------------------------------------------------------

TEST(RazSystemLibraryJobs, MarginsAndPageNumbersActOnThePrintout) {
  // This test stands outside the fixture and runs on the process-wide library, so the job meets
  // the registration as GetRazLibrary supplies it.
  TRazDbEnvironment environment(GetRazLibrary(), nullptr);
  environment.SetLanguages({tlnEnglish, tlnGerman});
  TRazUnitList units{{u"Lap.job", u"", u"", u".prologue\r\n.ML 30\r\n$(Seite)/$(Zeile)\r\n"}};
  TRazProgram program;
  TRazCompiler compiler;
  compiler.Compile(units, u"", &environment, program);
  std::vector<std::string> printed;
  TRazInterpreter interpreter;
  interpreter.SetPrintingCallbacks(
      [&](int32_t x, int32_t, std::u16string_view text) {
        printed.push_back(std::to_string(x) + " " + Utf16ToUtf8(text));
      },
      [](std::u16string_view, int32_t, int32_t count, int32_t& w, int32_t& h) {
        w = count * 10;
        h = 10;
      },
      [] {},
      [](int32_t& w, int32_t& h) {
        w = 200;
        h = 100;
      },
      [](std::u16string_view, int16_t, bool, bool, bool) {});
  interpreter.PrintJob(u"Lap", &program);
  ASSERT_FALSE(printed.empty());
  // Each entry starts with the x position and a space, so the first three characters are enough to
  // check the margin.
  EXPECT_EQ(printed.front().substr(0, 3), "30 ") << "the left margin moved the text";
  std::string all;
  // The line may be printed in several pieces, so the texts after the first space are joined
  // before they are compared.
  for (const std::string& p : printed) all += p.substr(p.find(' ') + 1);
  EXPECT_EQ(all, "1/1");
}

// Redim takes the highest index of each dimension, not a count, so Redim(2, 3) allows a[2, 3] and
// Redim(0) leaves one element. In the second program Fill puts the month of 2 January, 1, into r,
// and Main appends 1.5 * 10 from the global array, which gives "115".
TEST_F(RazSystemLibrary, ArraysAreSizedByRedimAndCleared) {
  EXPECT_EQ(RunMain(u"vardef r: string;\nprocedure Main\n"
                    u"  vardef a: string[];\n  vardef i, j: integer;\n"
                    u"  a.Redim(2, 3);\n"
                    u"  for i := 0 to 2 do\n    for j := 0 to 3 do\n      a[i, j] := 'ő';\n    next;\n  next;\n"
                    u"  r := a[0, 0] + a[2, 3];\n"
                    u"  a.Clear;\n"
                    u"  r := r + '|' + a[0, 0] + a[2, 3] + '|';\n"
                    u"  a.Redim(4);\n  a[4] := 'x';\n  r := r + a[4];\n"
                    u"endproc;\n"),
            u"őő||x");
  // A global array and the local array of a called procedure as well.
  EXPECT_EQ(RunMain(u"vardef r: string;\nvardef g: real[];\n"
                    u"procedure Fill\n  vardef d: date[];\n  d.Redim(1);\n  d[1] := 02.01.2024;\n"
                    u"  g.Redim(0);\n  g[0] := 1.5;\n  r := Str(Month(d[1]));\nendproc;\n"
                    u"procedure Main\n  Fill;\n  r := r + Str(g[0] * 10);\nendproc;\n"),
            u"115");
  // With an upper bound of 2 the first index may run from 0 to 2, so a[3, 0] ends the run with
  // error 81.
  EXPECT_EQ(EngineErrorOf([&] {
              RunMain(
                  u"vardef r: string;\nprocedure Main\n  vardef a: integer[];\n"
                  u"  a.Redim(2, 3);\n  a[3, 0] := 1;\nendproc;\n");
            }),
            81);
}

TEST_F(RazSystemLibrary, RedimAndClearOnTheArrayObject) {
  const auto* array_class = dynamic_cast<const TRazArrayClass*>(library.GetClass(8));
  ASSERT_NE(array_class, nullptr);
  // CreateObject hands over a new object, which the unique_ptr owns; `array` is only a view of it
  // with the array's own interface.
  std::unique_ptr<TRazObject> object(array_class->CreateObject());
  auto* array = dynamic_cast<TRazArrayObject*>(object.get());
  const int32_t redim = array_class->FindMember(u"Redim");
  ASSERT_GE(redim, 0);
  EXPECT_EQ(array_class->FindMember(u"Clear"), -1) << "Clear is a member of the string array only";
  TRazValueStack stack;
  // Redim is always given three arguments here, and those without a bound are null. It returns
  // nothing, so no entry for a result is pushed first and the stack must be empty afterwards.
  auto call = [&](std::vector<int64_t> bounds) {
    for (int64_t b : bounds) stack.PushInteger(b);
    for (size_t i = bounds.size(); i < 3; ++i) RazType(ctInt64)->SetNull(*stack.Push(RazType(ctInt64)));
    array->ExecuteProcedure(array_class->GetMember(redim), stack);
    EXPECT_EQ(stack.Height(), 0);
  };
  call({2, 3});
  // The bounds are inclusive, so the count is (2 + 1) * (3 + 1) = 12.
  EXPECT_EQ(array->ElementCount(), 12);
  EXPECT_EQ(array->Ranks(), (std::vector<int32_t>{2, 3}));
  // A bound of 0 is a real dimension with one element. Only null means that a dimension is absent,
  // so the next call with a single 5 leaves one rank.
  call({1, 0, 4});
  EXPECT_EQ(array->Ranks(), (std::vector<int32_t>{1, 0, 4}));
  call({5});
  EXPECT_EQ(array->Ranks(), (std::vector<int32_t>{5}));
  // The pushed 3 serves twice, as the index and as the value to store, so element 3 should hold 3.
  stack.PushInteger(3);
  array->SetElement(stack, 0, 1, *stack.GetStackDataValue(-1), RazType(ctInt64));
  stack.Pop(1);
  stack.PushInteger(3);
  TVazDataValue value;
  TVazDataType::InitValue(value);
  array->GetElement(stack, 0, 1, value);
  EXPECT_EQ(RazType(ctInt64)->GetInteger(value), 3);
  array->Clear();
  // GetElement leaves the index on the stack, so the second read needs no new push and the final
  // Pop removes it. Clearing gives the elements their default, 0 for integers, and does not make
  // them null.
  array->GetElement(stack, 0, 1, value);
  EXPECT_FALSE(RazType(ctInt64)->IsNull(value));
  EXPECT_EQ(RazType(ctInt64)->GetInteger(value), 0) << "the integer default";
  stack.Pop(1);
}

}  // namespace
}  // namespace vaz
