// RuzurAZ procedures on the tables of their session: cursor objects reached
// through DB, for-each loops, select into and update, run by the session's
// own compiler and interpreter on table Artikel (100 rows).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/catalog/local_session.h"
#include "engine/storage/base_table.h"
#include "tests/support/table/table_fixture.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/raz_compiler.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_database_objects.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/raz_interpreter.h"
#include "engine/languages/raz_program.h"
#include "tests/engine/foundation/data_value_holder.h"
#include "tests/engine/languages/sql_write_test_support.h"
#include "tests/support/child_process.h"

namespace vaz {
namespace {

using testing_support::EngineErrorOf;
using testing_support::MessageOf;

// Runs RuzurAZ sources through a session and compares the variables and rows they leave with
// values computed in C++. SetUp fills Artikel by fixed formulas; Run compiles a source into a new
// module, starts its procedure P and returns the module, from which Local fetches variables after
// the run. Table contents and leftover locks are checked through accessors separate from the one
// the session uses. Several tests also require that no open loop or cursor outlives a run, whether
// it ends normally or by an error. The last test works on the database and cursor objects
// directly, without compiled code.
constexpr int32_t kRows = 100;

// Multiples of 1.125 are exact in binary and have at most three decimals, so they survive
// std::to_string, and sums and doublings can be compared with EXPECT_EQ. The values rise from
// 1.125 to 112.5, each one once.
double ArOf(int32_t i) { return i * 1.125; }
// Every third row is "A": rows 3, 6 up to 99, 33 in all.
std::string CsopOf(int32_t i) { return i % 3 == 0 ? "A" : "B"; }

class RazTableStatements : public testing_support::SqlWriteTest {
 protected:
  // Artikel (CIKKSZ with a unique index, CSOP, AR): row i is "P<i>",
  // CsopOf(i), ArOf(i).
  void SetUp() override {
    SqlWriteTest::SetUp();
    artikel_ = MakeTable(u"Artikel", {{u"CIKKSZ", ctWideString}, {u"CSOP", ctWideString}, {u"AR", ctFloat}}, {});
    // The unique index is what makes `set CIKKSZ = 'P1'` fail in the tests that need a statement
    // to break at run time.
    ASSERT_GE(Catalog().GetRelation(artikel_)->CreateIndex(u"CIKKSZ", u"CIKKSZ", true, 1000, nullptr), 0) << Error();
    TVazAccessor* a = Catalog().GetAccessor(artikel_);
    // Rows go in by ascending i into an empty table, so record i holds key "P<i>"; tests use
    // record numbers and keys side by side, as CanEdit(1) and ArByKey("P1").
    for (int32_t i = 1; i <= kRows; ++i) Append(*a, {"P" + std::to_string(i), CsopOf(i), std::to_string(ArOf(i))});
  }

  // The session hands out interpreter, context and program through more general types; the tests
  // need the RuzurAZ ones.
  TRazInterpreter& Interpreter() { return *dynamic_cast<TRazInterpreter*>(session_->Interpreter()); }
  TRazContext* Context() { return dynamic_cast<TRazContext*>(session_->DbContext()); }
  TRazProgram& Program() { return *dynamic_cast<TRazProgram*>(session_->Program()); }

  // Compiles the source as a module of its own and runs its procedure P.
  TRazModule& Run(const std::u16string& source) {
    // Errors of compiling and of running both leave through here as exceptions, so a caller that
    // expects one gets no module back.
    TRazModule& module = Compile(source);
    Interpreter().StartProcedure(u"P", Context(), &Program(), module.Name());
    Interpreter().Run(tdmRun);
    return module;
  }
  TRazModule& Compile(const std::u16string& source) {
    // A new name for each call, M1, M2 and so on, so that FindUnit finds the module just compiled
    // and not one from an earlier Run in the same test.
    const std::u16string name = u"M" + Utf8ToUtf16(std::to_string(++modules_));
    session_->CompileProgram({{name + u".raz", u"", u"", source}}, u"", u"");
    return *Program().GetModule(Program().FindUnit(name));
  }
  static TRazVariable& Local(TRazModule& module, std::u16string_view name) {
    // Looks in procedure P and nowhere else; a module's global variables have to be fetched from
    // the module itself.
    TRazProcedure* p = module.GetProcedure(module.FindProcedure(u"P"));
    return *p->GetLocalVariable(p->FindLocalVariable(name));
  }
  static double Real(TRazVariable& variable) { return variable.DataType()->GetDouble(*variable.DataValuePtr()); }
  // Also serves for booleans, where false reads as 0.
  static int64_t Integer(TRazVariable& variable) { return variable.DataType()->GetInteger(*variable.DataValuePtr()); }

  // AR of the row with that key, read through an accessor of the test.
  double ArByKey(const std::string& key) {
    // Scans from the first row until Next turns negative, on its own accessor, so the position of
    // the session's accessor is left alone. A missing key is reported as a test failure; the 0
    // returned then has no meaning.
    TVazAccessor accessor(Catalog().GetRelation(artikel_), u"test");
    for (int16_t r = accessor.First(); r >= 0; r = accessor.Next())
      if (Text(accessor, 1) == key) return std::stod(Text(accessor, 3));
    ADD_FAILURE() << key;
    return 0;
  }
  // Whether another accessor can edit the row now: no edit lock is left.
  bool CanEdit(int32_t record_no) {
    TVazAccessor accessor(Catalog().GetRelation(artikel_), u"test");
    // Edit has to succeed and is then cancelled, so the check itself changes no data. False can
    // also mean that the record could not be reached.
    if (accessor.GotoRecord(record_no) != 0 || accessor.Edit() != 0) return false;
    return accessor.Cancel() == 0;
  }

  // The index that leads to both the relation and its accessor in the catalog.
  TVazRltnIdx artikel_ = 0;
  int32_t modules_ = 0;
};

TEST_F(RazTableStatements, ACursorWalksTheTableAndNextAfterTheLastRowIsFalse) {
  // Begin stands before the first row, so the first Next delivers P1 and the loop counts all 100.
  // The variables s and n are used without an assignment and start at 0. The extra Next after the
  // loop must still be false instead of starting over.
  TRazModule& m = Run(
      u"procedure P\n"
      u"  vardef s: real;\n"
      u"  vardef n: integer;\n"
      u"  vardef more: boolean;\n"
      u"  DB.Artikel.Begin;\n"
      u"  while DB.Artikel.Next = true do\n"
      u"    s := s + DB.Artikel.AR;\n"
      u"    n := n + 1;\n"
      u"  end;\n"
      u"  more := DB.Artikel.Next;\n"
      u"endproc;\n");
  double sum = 0;
  for (int32_t i = 1; i <= kRows; ++i) sum += ArOf(i);
  EXPECT_EQ(Real(Local(m, u"s")), sum);
  EXPECT_EQ(Integer(Local(m, u"n")), kRows);
  EXPECT_EQ(Integer(Local(m, u"more")), 0);
  // The run's cursors are gone with it.
  EXPECT_EQ(Context()->SessionDatabase()->OpenCursorCount(), 0);
}

TEST_F(RazTableStatements, ForEachCountsWhatAWalkCounts) {
  const TVazRltnIdx k = MakeTable(u"K", {{u"N", ctWideString}}, {});
  for (const char* n : {"x", "y", "z"}) Append(*Catalog().GetAccessor(k), {n});
  // Computes the expected count by putting the same condition, written in C++, to the formulas for
  // AR and CSOP.
  auto count = [](auto&& accept) {
    int32_t n = 0;
    for (int32_t i = 1; i <= kRows; ++i) n += accept(ArOf(i), CsopOf(i)) ? 1 : 0;
    return n;
  };
  // For example, AR > 50 starts at row 45 (50.625), and 19 of the rows from there on are "A". Two
  // tables give each pair of rows, 3 * 100 = 300, while K.N = 'y' leaves one K row for each
  // Artikel row. The last case replaces the key P50 by its AR, which no other row has, because the
  // lambda gets no key.
  const struct {
    const char16_t* from;
    int32_t expected;
  } cases[] = {
      {u"Artikel where Artikel.AR > 50 and Artikel.CSOP = 'A'",
       count([](double ar, const std::string& c) { return ar > 50 && c == "A"; })},
      {u"Artikel", kRows},
      {u"Artikel, K", 3 * kRows},
      {u"Artikel, K where K.N = 'y' and Artikel.AR * 2 - 1 >= 100",
       count([](double ar, const std::string&) { return ar * 2 - 1 >= 100; })},
      {u"Artikel where Artikel.AR < 10 or not (Artikel.CSOP = 'B')",
       count([](double ar, const std::string& c) { return ar < 10 || c != "B"; })},
      {u"Artikel where not (Artikel.AR > 20 and Artikel.AR <= 80) or Artikel.CIKKSZ = 'P50'",
       count([](double ar, const std::string&) { return !(ar > 20 && ar <= 80) || ar == ArOf(50); })},
  };
  for (const auto& c : cases) {
    TRazModule& m = Run(u"procedure P\n  vardef n: integer;\n  for each from " + std::u16string(c.from) +
                        u" do\n    n := n + 1;\n  next;\nendproc;\n");
    EXPECT_EQ(Integer(Local(m, u"n")), c.expected) << Utf16ToUtf8(c.from);
    // A finished loop must take its entry off the stack, or entries would pile up over the runs of
    // this one session.
    EXPECT_EQ(Interpreter().Machine().LoopStackHeight(), 0);
  }
}

TEST_F(RazTableStatements, ALoopBodyReadsTheLoopsRowsNotTheSessionsAccessor) {
  TRazModule& m = Run(
      u"procedure P\n  vardef s: real;\n"
      u"  for each from Artikel where Artikel.CSOP = 'A' do\n    s := s + Artikel.AR;\n  next;\nendproc;\n");
  // The 33 "A" rows add up to 1893.375, so Artikel.AR in the body has to follow the loop's row.
  double sum = 0;
  for (int32_t i = 1; i <= kRows; ++i) sum += CsopOf(i) == "A" ? ArOf(i) : 0;
  EXPECT_EQ(Real(Local(m, u"s")), sum);
}

TEST_F(RazTableStatements, TableConditionsThatCannotRunAsSqlAreCompileErrors) {
  // These use a variable or a function in a condition, a variable in a selected value, or the same
  // table twice. Variables are refused here in for each and select into, whereas update accepts
  // them as parameters.
  const char16_t* statements[] = {
      u"for each from Artikel where Artikel.AR > n do next;",
      u"for each from Artikel where Length(Artikel.CIKKSZ) = 2 do next;",
      u"select x := Artikel.AR from Artikel where Artikel.AR = x;",
      u"select x := Artikel.AR + x from Artikel;",
      u"for each from Artikel, Artikel do next;",
  };
  for (const char16_t* statement : statements) {
    // Both n and x are declared, so the error cannot come from an unknown variable.
    const std::u16string source =
        u"procedure P\n  vardef n: integer;\n  vardef x: real;\n  " + std::u16string(statement) + u"\nendproc;\n";
    // Compile is called without running anything, which shows that the statement is refused before
    // execution.
    EXPECT_EQ(EngineErrorOf([&] { Compile(source); }), 25) << Utf16ToUtf8(statement);
  }
}

TEST_F(RazTableStatements, SelectIntoStoresEachValueIntoItsTarget) {
  // The targets cover local variables, a var parameter and a global. Q writes through y into the
  // caller's twice, 2 * 9 = 18 for P8. AR > 112 picks one row, as P99 has 111.375 and P100 has
  // 112.5. No row has the key P0, so none keeps its -1.
  TRazModule& m = Run(
      u"vardef g: string;\n"
      u"procedure Q(var y: real)\n"
      u"  select y := Artikel.AR * 2 from Artikel where Artikel.CIKKSZ = 'P8';\n"
      u"endproc;\n"
      u"procedure P\n"
      u"  vardef x, none, twice: real;\n"
      u"  vardef c: string;\n"
      u"  none := -1;\n"
      u"  select x := Artikel.AR, c := Artikel.CSOP from Artikel where Artikel.CIKKSZ = 'P7';\n"
      u"  select none := Artikel.AR from Artikel where Artikel.CIKKSZ = 'P0';\n"
      u"  select g := Artikel.CIKKSZ from Artikel where Artikel.AR > 112;\n"
      u"  Q(twice);\n"
      u"endproc;\n");
  EXPECT_EQ(Real(Local(m, u"x")), ArOf(7));
  std::u16string c;
  Local(m, u"c").DataType()->ConvertToString(*Local(m, u"c").DataValuePtr(), c);
  EXPECT_EQ(Utf16ToUtf8(c), CsopOf(7));
  EXPECT_EQ(Real(Local(m, u"none")), -1) << "a key without row leaves the variable as it was";
  EXPECT_EQ(Real(Local(m, u"twice")), 2 * ArOf(8));
  // The global g belongs to the module, so Local, which searches P, would not find it.
  TRazVariable& g = *m.GetVariable(m.FindGlobalVariable(u"g"));
  std::u16string key;
  g.DataType()->ConvertToString(*g.DataValuePtr(), key);
  EXPECT_EQ(Utf16ToUtf8(key), "P100");
}

TEST_F(RazTableStatements, UpdateChangesExactlyTheChosenRowsAndAFailureRaises9999) {
  // Doubles the 33 "A" rows; the loop below checks the other 67 as well, so a condition that is
  // ignored would show.
  Run(u"procedure P\n  update Artikel set AR = Artikel.AR * 2 where Artikel.CSOP = 'A';\nendproc;\n");
  for (int32_t i = 1; i <= kRows; ++i)
    EXPECT_EQ(ArByKey("P" + std::to_string(i)), CsopOf(i) == "A" ? 2 * ArOf(i) : ArOf(i)) << i;

  // Clears the last error first, so that the checks below prove the failing update set it.
  session_->Services()->SetLastError(0, {});
  // Giving every row the key P1 breaks the unique index.
  EXPECT_EQ(EngineErrorOf([&] { Run(u"procedure P\n  update Artikel set CIKKSZ = 'P1';\nendproc;\n"); }), 9999);
  EXPECT_NE(LastError(), 0);
  EXPECT_FALSE(LastErrorText().empty());
  // Finding the row by its old key shows that the key was kept too; row 2 is "B", so the first
  // update did not double its AR.
  EXPECT_EQ(ArByKey("P2"), ArOf(2));
}

TEST_F(RazTableStatements, TheProceduresVariablesAreTheStatementsParameters) {
  // A local variable and a value parameter each feed an expression: 42.5 + 1 = 43.5 for P5 and 3.5
  // * 2 = 7 for P6. P4 is the row that must stay as it was.
  EXPECT_NO_THROW(Run(u"procedure Q(price: real)\n"
      u"  update Artikel set AR = price * 2 where Artikel.CIKKSZ = 'P6';\n"
      u"endproc;\n"
      u"procedure P\n"
      u"  vardef x: real;\n"
      u"  x := 42.5;\n"
      u"  update Artikel set AR = x + 1 where Artikel.CIKKSZ = 'P5';\n"
      u"  Q(3.5);\n"
      u"endproc;\n"))
      << LastErrorText();
  EXPECT_EQ(ArByKey("P5"), 43.5);
  EXPECT_EQ(ArByKey("P6"), 7);
  EXPECT_EQ(ArByKey("P4"), ArOf(4));
}

TEST_F(RazTableStatements, AStatementBlockRunsTableStatementsWithoutProcedure) {
  auto& environment = *dynamic_cast<TRazDbEnvironment*>(session_->DbEnvironment());
  TRazCompiler compiler;
  const std::string block =
      compiler.CompileBlock(0, u"update Artikel set AR = 1 where Artikel.CIKKSZ = 'P2';", &environment);
  // The compiled block goes straight to the session's interpreter, with no module, StartProcedure
  // or Run; the session's context supplies the tables.
  Interpreter().EvaluateStatements(block, Context());
  EXPECT_EQ(ArByKey("P2"), 1);
}

TEST_F(RazTableStatements, AColumnWriteIsPostedWhenTheCursorMovesAndSeenByAnotherProcess) {
  // Both writes hit row P1 and the later one counts. The select comes after the second Next
  // because the move is what posts the edit.
  TRazModule& m = Run(
      u"procedure P\n"
      u"  vardef first: real;\n"
      u"  DB.Artikel.Begin;\n"
      u"  DB.Artikel.Next;\n"
      u"  DB.Artikel.AR := 1234.5;\n"
      u"  DB.Artikel.AR := 1234.75;\n"
      u"  DB.Artikel.Next;\n"
      u"  select first := Artikel.AR from Artikel where Artikel.CIKKSZ = 'P1';\n"
      u"endproc;\n");
  EXPECT_EQ(Real(Local(m, u"first")), 1234.75) << "posted before the cursor moved on";
  EXPECT_TRUE(CanEdit(1));

  // Nothing of this process's delayed unlocks stands in the other's way.
  auto* own = dynamic_cast<TVazBaseTable*>(Catalog().GetRelation(artikel_));
  ASSERT_NE(own, nullptr);
  own->Flush(0);
  // Passes a time one full delay beyond the table's unlock time, so pending unlocks fall due
  // without waiting for the clock.
  own->CheckUnlock(own->UnlockTime() + kUnlockDelay);
  const std::string dir = Dir();
  // The child opens the table in a session of its own and takes the directory by value, so it
  // needs nothing from the fixture. Its results 2 and 3 tell a failed open from a record that
  // could not be reached.
  testsupport::ChildProcess child([dir](testsupport::ChildChannel& channel) {
    testing_support::TTableSession other(dir, 1, 4713);
    std::unique_ptr<TVazBaseTable> table = other.Open(u"Artikel");
    if (table == nullptr) return 2;
    TVazAccessor accessor(table.get(), u"child");
    if (accessor.GotoRecord(1) != 0) return 3;
    std::u16string ar;
    accessor.GetAsString(3, ar);
    channel.Signal(Utf16ToUtf8(ar));
    return 0;
  });
  // The value is awaited before the child is joined.
  EXPECT_EQ(child.Expect(60000), "1234.75");
  EXPECT_EQ(child.Join(), 0);
}

TEST_F(RazTableStatements, NoEditLockRemainsWhenARunEndsOrFails) {
  // The procedure ends without another Next, so the write is still pending when the run finishes.
  Run(u"procedure P\n  DB.Artikel.Begin;\n  DB.Artikel.Next;\n  DB.Artikel.AR := 7;\nendproc;\n");
  EXPECT_EQ(ArByKey("P1"), 7) << "the end of the run posts";
  EXPECT_TRUE(CanEdit(1));

  // The write to row 2 is pending when the update fails on the unique index; the error must
  // discard it, so P2 keeps 2.25 instead of 8, and must free the lock and the cursor.
  EXPECT_EQ(EngineErrorOf([&] {
              Run(u"procedure P\n  DB.Artikel.Begin;\n  DB.Artikel.Next;\n  DB.Artikel.Next;\n"
                  u"  DB.Artikel.AR := 8;\n  update Artikel set CIKKSZ = 'P1';\nendproc;\n");
            }),
            9999);
  EXPECT_EQ(ArByKey("P2"), ArOf(2)) << "a failed run cancels";
  EXPECT_TRUE(CanEdit(2));
  EXPECT_EQ(Context()->SessionDatabase()->OpenCursorCount(), 0);
}

// The source of `depth` nested loops over K whose innermost body counts.
std::u16string NestedLoops(int32_t depth) {
  std::u16string source = u"procedure P\n  vardef n: integer;\n";
  for (int32_t i = 0; i < depth; ++i) source += u"  for each from K do\n";
  source += u"  n := n + 1;\n";
  for (int32_t i = 0; i < depth; ++i) source += u"  next;\n";
  return source + u"endproc;\n";
}

TEST_F(RazTableStatements, At110OpenLoopsTheNextOneOverflows) {
  const TVazRltnIdx k = MakeTable(u"K", {{u"N", ctWideString}}, {});
  // With a single row in K each loop runs once, so the innermost body counts 1 at any depth.
  Append(*Catalog().GetAccessor(k), {"x"});
  TRazModule& m = Run(NestedLoops(110));
  EXPECT_EQ(Integer(Local(m, u"n")), 1);
  // The 111th loop is refused while 110 are open; the height checked afterwards shows that the
  // error removed them all.
  EXPECT_EQ(MessageOf([&] { Run(NestedLoops(111)); }), "Stack overflow: Too many open loops");
  EXPECT_EQ(Interpreter().Machine().LoopStackHeight(), 0);
}

TEST_F(RazTableStatements, AnErrorInsideALoopCaughtByTryLeavesNoLoopOpen) {
  // The update fails with two loops open, and control moves to the except part outside both. The
  // loop after it must then count its own 100 rows, undisturbed by what was abandoned.
  TRazModule& m = Run(
      u"procedure P\n"
      u"  vardef caught, after: integer;\n"
      u"  try\n"
      u"    for each from Artikel do\n"
      u"      for each from Artikel where Artikel.CSOP = 'A' do\n"
      u"        update Artikel set CIKKSZ = 'P1';\n"
      u"      next;\n"
      u"    next;\n"
      u"  except\n"
      u"    caught := 1;\n"
      u"  end;\n"
      u"  for each from Artikel do\n    after := after + 1;\n  next;\n"
      u"endproc;\n");
  EXPECT_EQ(Integer(Local(m, u"caught")), 1);
  EXPECT_EQ(Integer(Local(m, u"after")), kRows);
  EXPECT_EQ(Interpreter().Machine().LoopStackHeight(), 0);
}

TEST_F(RazTableStatements, DatabaseAndCursorObjectsOnTheirOwn) {
  // The second cursor of a database object answers to id 102.
  TRazCursorClass cursor_class;
  TRazCursorObject first(&cursor_class, nullptr), second(&cursor_class, nullptr);
  // The lookup yields the same class for every relation, since this part is about finding a cursor
  // and not about its columns.
  TRazDatabaseClass database_class(&Catalog(), [&](TVazRltnIdx) { return &cursor_class; });
  TRazDatabaseObject database(&database_class);
  database.AddCursorObject(&first);
  database.AddCursorObject(&second);
  TRazValueStack stack;
  // The empty slot below the object receives the result: after the call the cursor is at -2, under
  // the top entry.
  stack.PushEmpty();
  stack.PushObject(&database);
  TRazProcedure member(102, u"X", &cursor_class, {}, u"");
  database.ExecuteProcedure(&member, stack);
  EXPECT_EQ(GetRazObject(stack.GetStackDataType(-2), *stack.GetStackDataValue(-2)), &second);
  stack.Reset();

  // A write starts one edit; a second write goes into the same edit.
  TVazAccessor accessor(Catalog().GetRelation(artikel_), u"test");
  ASSERT_EQ(accessor.GotoRecord(3), 0);
  TRazCursorClass artikel_class(*Catalog().GetRelation(artikel_));
  TRazCursorObject cursor(&artikel_class, &accessor);
  // Id 3 stands for the third column, AR; the write goes to the record the accessor stands on, P3.
  TRazProcedure ar(3, u"AR", nullptr, {}, u"");
  // SetObjectProperty takes the object with the new value above it. Each write gets a new stack,
  // but the edit lives in the accessor and so spans both.
  for (double value : {5.0, 6.0}) {
    TRazValueStack values;
    values.PushObject(&cursor);
    TVazDataType::GetRuzurAZDataType(ctFloat)->SetDouble(*values.Push(TVazDataType::GetRuzurAZDataType(ctFloat)),
                                                         value);
    cursor.SetObjectProperty(&ar, values);
    EXPECT_EQ(accessor.EditState(), esEdit);
  }
  EXPECT_FALSE(CanEdit(3)) << "the edit holds its lock";
  // Ends the edit by storing 6, the later of the two values; only then can another accessor read
  // it.
  cursor.PostEdit();
  EXPECT_EQ(accessor.EditState(), esBrowse);
  EXPECT_EQ(ArByKey("P3"), 6);
  // A cursor without accessor is no object to work on.
  EXPECT_EQ(EngineErrorOf([&] { first.PostEdit(); }), 133);
}

}  // namespace
}  // namespace vaz
