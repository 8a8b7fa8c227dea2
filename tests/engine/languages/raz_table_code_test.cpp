// RuzurAZ code on open tables: columns read and written through the
// context's accessors, and the code of the table statements (for each,
// update, select into).
#include <gtest/gtest.h>

#include <string>

#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/raz_compiler.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/raz_instructions.h"
#include "engine/languages/raz_interpreter.h"
#include "engine/languages/raz_program.h"
#include "engine/scanner/raz_errors.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/engine/foundation/data_value_holder.h"

namespace vaz {
namespace {

using testing_support::CatalogTest;
using testing_support::EngineErrorOf;
using testing_support::Held;

// Checks RuzurAZ code on an open table at two levels: the values it yields when interpreted and
// the instructions the compiler emits for it. OpenCikk prepares a one-record table as relation 1,
// a TRazDbEnvironment over the catalog lets the compiler resolve table and column names, and a
// TRazContext over the catalog's accessors gives the interpreter the rows. Code reads the record
// its accessor stands on, so the accessor is positioned first. One test evaluates expressions and
// a block against that record; the other decodes table statements step by step and then checks
// compile errors.
const TVazDataType* FloatType() { return TVazDataType::GetRuzurAZDataType(ctFloat); }

class RazTableCode : public CatalogTest {
 protected:
  // Cikk (CIKKSZ, AR) under 1 with one record: "a", 12.5.
  TVazCatalog& OpenCikk() {
    // Columns are numbered from 1 in this order, so CIKKSZ is 1 and AR is 2, in the accessor calls
    // as in the operands of rocTableColumn.
    MakeTable(u"Cikk", {{u"CIKKSZ", ctWideString, 20}, {u"AR", ctFloat}});
    TVazCatalog& catalog = OpenCatalog();
    EXPECT_EQ(catalog.OpenTable(u"Cikk", u"", kAccessRights, true, false, false), 1);
    TVazAccessor& cikk = *catalog.GetAccessor(1);
    EXPECT_EQ(cikk.Append(), 0);
    EXPECT_EQ(cikk.SetAsStringW(1, u"a", false), 0);
    EXPECT_EQ(cikk.SetAsStringW(2, u"12.5", false), 0);
    EXPECT_EQ(cikk.Post(), 0) << LastErrorText();
    // Expressions read the accessor's current record, so it is put on the new one before a test
    // evaluates a column.
    EXPECT_EQ(cikk.GotoRecord(1), 0);
    return catalog;
  }
  double Price() {
    Held value(FloatType());
    // The context works on this same accessor, so the value a block assigned is read here, as long
    // as the accessor still stands on record 1.
    EXPECT_EQ(catalog_->GetAccessor(1)->GetValue(2, value.v, FloatType()), 0);
    return FloatType()->GetDouble(value.v);
  }
};

TEST_F(RazTableCode, ColumnsAreReadAndWrittenThroughTheContextsAccessors) {
  TVazCatalog& catalog = OpenCikk();
  TRazDbEnvironment environment(nullptr, &catalog);
  TRazCompiler compiler;
  TRazInterpreter interpreter;
  TRazContext context(nullptr, &catalog.AccessorSet());
  const struct {
    const char16_t* source;
    bool available;
  } cases[] = {{u"Cikk.AR * 2", false}, {u"AR * 2", true}};
  for (const auto& c : cases) {
    // The qualified name has to compile with no relation available; the bare AR gets relation 1 to
    // be resolved from. Both give 12.5 * 2 = 25.
    environment.SetAvailableRltnIdxs(c.available ? SingleRltnIdxSet(1) : TVazRltnIdxSet{});
    std::string tokens;
    EXPECT_EQ(compiler.CompileScalarExpression(0, c.source, &environment, nullptr, tokens)->ColumnType(), ctFloat);
    Held value(FloatType());
    interpreter.EvaluateScalarExpression(tokens, &context, value.v, FloatType());
    EXPECT_DOUBLE_EQ(FloatType()->GetDouble(value.v), 25.0) << Utf16ToUtf8(c.source);
  }
  // The loop's last case left relation 1 available; the code below names its table and has to
  // compile without that.
  environment.SetAvailableRltnIdxs({});
  EXPECT_TRUE(interpreter.EvaluateBooleanExpression(
      compiler.CompileBooleanExpression(0, u"Cikk.CIKKSZ = 'a' and Cikk.AR > 12", &environment), &context));

  const std::string block = compiler.CompileBlock(0, u"Cikk.AR := Cikk.AR + 1;", &environment);
  interpreter.EvaluateStatements(block, &context);
  EXPECT_DOUBLE_EQ(Price(), 13.5);

  // Without accessors a column cannot be read.
  std::string tokens;
  // Compiling needs the environment but no context, so this succeeds; error 135 comes from
  // evaluating with a null one.
  compiler.CompileScalarExpression(0, u"Cikk.AR", &environment, nullptr, tokens);
  Held value(FloatType());
  EXPECT_EQ(EngineErrorOf([&] { interpreter.EvaluateScalarExpression(tokens, nullptr, value.v, nullptr); }), 135);
}

TEST_F(RazTableCode, TableStatementsCompileToTheirInstructions) {
  TVazCatalog& catalog = OpenCikk();
  TRazDbEnvironment environment(nullptr, &catalog);
  TRazCompiler compiler;
  // Wraps one statement in procedure P of unit M and compiles it into a new program, so the code
  // starts at the same offset for each statement. Compile errors pass through to the caller, which
  // the error cases at the end rely on.
  auto compile = [&](std::u16string statement) {
    TRazUnitList units{{u"M.raz", u"", u"", u"procedure P\n  vardef x: real;\n" + statement + u"\nendproc;\n"}};
    auto program = std::make_unique<TRazProgram>();
    compiler.Compile(units, u"", &environment, *program);
    return program;
  };
  // The statement's code follows the vardef's source position and its own.
  constexpr int32_t kStart = 1 + 8 + 8;

  auto each = compile(u"  for each from Cikk where Cikk.AR > 10 do\n    x := 1;\n  next;");
  // Each Extract call moves `at` past what it read, so the checks must keep the order of the code;
  // adding to `at` skips operands that are not checked.
  int32_t at = kStart;
  EXPECT_EQ(each->ExtractPCode(at), rocForEachBegin);
  EXPECT_EQ(each->ExtractWord(at), 1);
  EXPECT_EQ(each->ExtractWord(at), 1);
  // The condition comes in postfix order: column 2 of relation 1, the literal, then the
  // comparison.
  EXPECT_EQ(each->ExtractPCode(at), rocTableColumn);
  EXPECT_EQ(each->ExtractWord(at), 1);
  EXPECT_EQ(each->ExtractWord(at), 2);
  at += 13;  // the literal 10
  EXPECT_EQ(each->ExtractPCode(at), rocGreater);
  // The closing jump must come back here, after the condition: the loop's header is passed once,
  // and each round starts at rocForEachNext.
  const int32_t top = at;
  EXPECT_EQ(each->ExtractPCode(at), rocForEachNext);
  EXPECT_EQ(each->ExtractPCode(at), rocJump);
  const int32_t exit = ExtractJumpTarget(*each, at);
  EXPECT_EQ(exit, each->Size() - 1) << "the exit is the procedure's return";
  // The closing jump lies in the last six bytes before the exit; starting there avoids decoding
  // the loop body.
  at = exit - 6;
  EXPECT_EQ(each->ExtractPCode(at), rocJump);
  EXPECT_EQ(ExtractJumpTarget(*each, at), top);
  // The decoded program is also run: 12.5 passes the condition AR > 10, so the body sets x to 1.
  TRazInterpreter interpreter;
  TRazContext context(nullptr, &catalog.AccessorSet());
  interpreter.StartProcedure(u"P", &context, each.get(), u"M");
  interpreter.Run(tdmRun);
  TRazVariable* x = each->GetModule(0)->GetProcedure(0)->GetLocalVariable(0);
  EXPECT_DOUBLE_EQ(x->DataType()->GetDouble(*x->DataValuePtr()), 1.0) << "the loop's one row";

  auto update = compile(u"  update Cikk set AR = AR * 2, CIKKSZ = 'b' where AR > 1;");
  at = kStart;
  // An update stays SQL text: one instruction with the statement as its string, without the
  // indentation, then the return.
  EXPECT_EQ(update->ExtractPCode(at), rocSqlStatement);
  EXPECT_EQ(update->ExtractString(at), u"update Cikk set AR = AR * 2, CIKKSZ = 'b' where AR > 1;");
  EXPECT_EQ(update->ExtractPCode(at), rocReturn);

  auto select = compile(u"  select x := AR * 2 from Cikk where CIKKSZ = 'a';");
  at = kStart;
  EXPECT_EQ(select->ExtractPCode(at), rocSelectInto);
  EXPECT_EQ(select->ExtractWord(at), 1) << "one assignment";
  // The value is compiled before its target: column, literal, multiply, then the assignment to
  // local x and a pop. The 4 bytes skipped are the column's two words and the 13 are the literal,
  // as in the loop above.
  EXPECT_EQ(select->ExtractPCode(at), rocTableColumn);
  at += 4 + 13;
  EXPECT_EQ(select->ExtractPCode(at), rocMultiply);
  EXPECT_EQ(select->ExtractPCode(at), rocAssign);
  EXPECT_EQ(select->ExtractWord(at), ratLocal);
  at += 4;
  EXPECT_EQ(select->ExtractPCode(at), rocPop);
  at += 2;
  EXPECT_EQ(select->ExtractWord(at), 1) << "the table's relation";
  EXPECT_EQ(select->ExtractPCode(at), rocTableColumn);

  // An unknown table gives 25 in for each but 56 in update and select into; an unknown column in
  // update gives 56 too.
  const struct {
    const char16_t* statement;
    int code;
    const char* message;
  } errors[] = {
      {u"  for each from Nincs do next;", 25, "Table name expected"},
      {u"  update Cikk set NINCS = 1;", 56, "\"Identifier\" expected but \"NINCS\" found"},
      {u"  update Nincs set AR = 1;", 56, "\"Identifier\" expected but \"Nincs\" found"},
      {u"  select x := 1 from Nincs;", 56, "\"Table\" expected but \"Nincs\" found"},
  };
  // A statement that compiles must be reported explicitly, since the checks in the handler would
  // not run.
  for (const auto& e : errors) {
    try {
      compile(e.statement);
      ADD_FAILURE() << Utf16ToUtf8(e.statement);
    } catch (const EVazEngine& error) {
      EXPECT_EQ(error.Code(), e.code) << Utf16ToUtf8(e.statement);
      EXPECT_NE(error.Message().find(e.message), std::string::npos) << error.Message();
    }
  }
}

}  // namespace
}  // namespace vaz
