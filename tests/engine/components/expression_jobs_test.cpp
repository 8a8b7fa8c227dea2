// RuzurAZ through the engine interface and the components: tokenizing,
// evaluating expressions and conditions on the records table handles stand
// on, running procedures, the print adapter, and the dataset's condition
// check, expression value and search-and-replace.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/catalog/local_session.h"
#include "engine/components/component_errors.h"
#include "engine/components/dataset_expressions.h"
#include "engine/components/job_operations.h"
#include "engine/components/relation_operations.h"
#include "engine/components/result_codes.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/table_replace_operations.h"
#include "engine/components/vaz_table.h"
#include "engine/foundation/column_types.h"
#include "engine/languages/raz_interpreter.h"
#include "engine/languages/raz_program.h"
#include "platform/dataset/date_time.h"
#include "platform/dataset/exceptions.h"
#include "tests/engine/components/component_fixture.h"

namespace vaz::components::testing {
namespace {

using plat::dataset::TVarType;
using plat::dataset::Variant;

// Runs expressions, conditions, procedures, a print job and replacements against a table of four
// records, and moves that table between levels. Before each test the fixture creates and fills the
// table and then opens DB on it. A test puts `table` on a record with OpenOn and hands its table
// handle to the jobs, which take their column values from the record that handle stands on.
// Scripts are compiled into the session behind DB, and their global variables are read back to
// tell whether a procedure ran and which branch it took.
struct TRow {
  const char* Cikkszam;
  const char16_t* Megnev;
  const char* Tip;
  double Ara;
  double Egysar;
};
// Hungarian texts on purpose: they must come through unchanged.
constexpr TRow kRows[] = {
    {"C00001", u"Asztal", "A", 50, 5}, {"C00002", u"Szék őű", "B", 150, 7},
    {"C00003", u"Ágy", "A", 200, 9},   {"C00004", u"Polc", "C", 80, 3},
};

class ExpressionTest : public DatabaseComponentTest {
 protected:
  // DB open on T_Termek; `table` not yet open.
  void SetUp() override {
    // The interface has to be initialized before CreateTermek makes a session, and the table has
    // to exist and be filled before DB opens on the directory.
    DatabaseComponentTest::SetUp();
    CreateTermek();
    OpenDb();
  }

  // T_Termek with the four rows; row 1 dated 2015-06-14.
  void CreateTermek() {
    const TVazFieldSpec fields[] = {
        Field(u"CIKKSZ", ctWideString, 20),           Field(u"MEGNEV", ctWideString, 40, {}, kNullable),
        Field(u"TIP", ctWideString, 10, {}, kNullable), Field(u"ARA", ctFloat, 2, {}, kNullable),
        Field(u"EGYSAR", ctFloat, 2, {}, kNullable),  Field(u"DATUM", ctDate, 0, {}, kNullable),
        Field(u"ID", ctRecordId, 0, u"ID")};
    TVazKeySpec key;
    key.IsPrimaryKey = true;
    Put(key.Name, u"CIKKSZ");
    Put(key.Fields, u"CIKKSZ");
    CreateTable(u"T_Termek", fields, std::span(&key, 1));
    TVazTable fill;
    // DB is not open yet, so the filling table names the directory itself as its database.
    fill.SetDatabaseName(temp.path());
    fill.SetTableName("T_Termek");
    fill.Open();
    for (const TRow& row : kRows) {
      fill.Append();
      fill.FieldByName("CIKKSZ")->SetAsString(row.Cikkszam);
      fill.FieldByName("MEGNEV")->SetAsWideString(row.Megnev);
      fill.FieldByName("TIP")->SetAsString(row.Tip);
      fill.FieldByName("ARA")->SetAsFloat(row.Ara);
      fill.FieldByName("EGYSAR")->SetAsFloat(row.Egysar);
      // The price picks the row: C00001 alone costs 50, so the other three keep a null date.
      // Another row at 50 would be dated too.
      if (row.Ara == 50) fill.FieldByName("DATUM")->SetAsDateTime(plat::dataset::EncodeDate(2015, 6, 14));
      fill.Post();
    }
    fill.Close();
  }

  // Opens `table` on T_Termek's primary index and goes to the record of
  // cikkszam.
  void OpenOn(TVazTable& table, const std::string& cikkszam) {
    // A table already open is only moved, not opened again, so handles a test took earlier still
    // serve after a second OpenOn.
    if (!table.Active()) PrepareTable(table, "T_Termek", "CIKKSZ");
    ASSERT_TRUE(table.Locate("CIKKSZ", Variant(cikkszam), {}));
  }

  int16_t Session() { return db.Handle(); }
  // The table handle of `table` as the list the jobs take.
  std::array<int16_t, 1> Handles() { return {table.Handle()}; }

  // Reads through a table of its own, so the cursor of `table` stays where the test put it. The
  // values come in key order: index 0 is C00001 and index 3 is C00004.
  std::vector<double> Column(const std::string& field) {
    TVazTable reader;
    PrepareTable(reader, "T_Termek", "CIKKSZ");
    std::vector<double> values;
    for (reader.First(); !reader.Eof(); reader.Next()) values.push_back(reader.FieldByName(field)->AsFloat());
    return values;
  }

  // The result is dereferenced at once, so Session() has to be the handle of a live session, which
  // OpenDb in SetUp provides.
  TVazLocalSession& LocalSession() { return *TVazLocalSession::FindLocalSession(Session()); }

  // Compiles one module into the session's program.
  void CompileModule(const std::u16string& source) {
    // The unit is given as "M.raz", but RunProcedure is later called with "M", without the
    // extension.
    LocalSession().CompileProgram({TRazUnitEntry{u"M.raz", u"", u"", source}}, u"", u"");
  }
  int64_t Global(std::u16string_view name) {
    auto* program = dynamic_cast<TRazProgram*>(LocalSession().Program());
    // Looks in the first module only, which is enough after CompileModule because that compiles a
    // single unit. A program has to be compiled before this is called.
    TRazModule* module = program->GetModule(0);
    const int32_t index = module->FindGlobalVariable(name);
    EXPECT_GE(index, 0);
    return vaz::TVazDataType::GetRuzurAZDataType(ctInt64)->GetInteger(*module->GetVariable(index)->DataValuePtr());
  }

  TVazTable table;
};

// ---- tokenizing --------------------------------------------------------------------------

TEST_F(ExpressionTest, TokenizingWritesTheLengthAndTheTokensOrLeavesAShortBufferAlone) {
  OpenOn(table, "C00002");
  const auto handles = Handles();
  std::array<uint8_t, 512> tokens{};
  const int16_t type = VazSessTokenize(Session(), 0, handles, tokens.data(), u"ARA * 2", 512);
  EXPECT_EQ(type, ctFloat);
  int32_t length = 0;
  // The buffer starts with a four-byte length that does not count itself, so the whole result
  // takes length + 4 bytes.
  std::memcpy(&length, tokens.data(), 4);
  ASSERT_GT(length, 0);
  EXPECT_NE(tokens[4 + static_cast<size_t>(length) - 1], 0xAB);

  // One byte short: -103 and not a byte written.
  std::array<uint8_t, 512> short_buffer;
  // The filler makes any byte written by a refused call visible.
  short_buffer.fill(0xAB);
  EXPECT_EQ(VazSessTokenize(Session(), 0, handles, short_buffer.data(), u"ARA * 2", length + 3), -103);
  EXPECT_EQ(VazSessTokenizeSelection(Session(), handles, 0, short_buffer.data(), u"ARA > 100", 5), -103);
  for (uint8_t b : short_buffer) ASSERT_EQ(b, 0xAB);

  // Exactly the room needed.
  EXPECT_EQ(VazSessTokenize(Session(), 0, handles, short_buffer.data(), u"ARA * 2", length + 4), ctFloat);
  // The same expression on the same handles gives the same bytes, so the first result serves as
  // the model for the exact fit.
  EXPECT_EQ(std::memcmp(short_buffer.data(), tokens.data(), static_cast<size_t>(length) + 4), 0);

  // An empty condition is a single zero byte.
  short_buffer.fill(0xAB);
  EXPECT_EQ(VazSessTokenizeSelection(Session(), handles, 0, short_buffer.data(), u"", 512), 0);
  EXPECT_EQ(short_buffer[0], 0);
  // The filler survives from the second byte on: an empty condition gets no four-byte length in
  // front.
  EXPECT_EQ(short_buffer[1], 0xAB);
}

TEST_F(ExpressionTest, TokenizingFailuresGiveTheirCodesWithTheCompilersPosition) {
  OpenOn(table, "C00001");
  const auto handles = Handles();
  std::array<uint8_t, 512> tokens{};
  EXPECT_EQ(VazSessTokenize(Session(), 0, handles, tokens.data(), u"ARA *", 512), -7);
  std::u16string line;
  // After a failed compilation the session keeps the place and the source line of the error,
  // besides the code and message read below.
  EXPECT_GT(VazSessGetLastErrorPos(Session(), line, 255), 0);
  EXPECT_EQ(line, u"ARA *");
  int16_t code = 0;
  std::u16string message;
  VazSessGetLastError(Session(), code, message, 255);
  EXPECT_NE(code, 0);
  // A condition that does not compile gives -100, where an expression gives -7.
  EXPECT_EQ(VazSessTokenizeSelection(Session(), handles, 0, tokens.data(), u"ARA >", 512), -100);
  // A column of a table no handle names is unknown.
  EXPECT_EQ(VazSessTokenize(Session(), 0, handles, tokens.data(), u"NINCS * 2", 512), -7);

  // One unknown handle is enough to refuse the whole list, although the first one is good.
  const int16_t bad_handles[] = {table.Handle(), 200};
  EXPECT_EQ(VazSessTokenize(Session(), 0, bad_handles, tokens.data(), u"ARA", 512), -101);
  // The handles are good here, but 77 is no session, and that has its own code, -105.
  EXPECT_EQ(VazSessTokenize(77, 0, handles, tokens.data(), u"ARA", 512), -105);
}

// ---- evaluating -------------------------------------------------------------------------

TEST_F(ExpressionTest, EvaluateExpressionAnswersMinus103ForAValueTooBigForTheBuffer) {
  OpenOn(table, "C00002");
  const auto handles = Handles();
  std::array<uint8_t, 512> tokens{};
  const int16_t type = VazSessTokenize(Session(), 0, handles, tokens.data(), u"MEGNEV", 512);
  ASSERT_EQ(type, ctWideString);
  // "Szék őű": the null byte, the length and seven UTF-16 units.
  std::array<uint8_t, 64> result;
  result.fill(0xAB);
  // The value needs 1 + 4 + 14 = 19 bytes, seven units of two bytes each after the null byte and
  // the length. With 18 the call is refused and writes nothing, not even the part that would fit.
  EXPECT_EQ(EvaluateExpression(Session(), 0, handles, type, tokens.data(), result.data(), 1 + 4 + 13), -103);
  for (uint8_t b : result) ASSERT_EQ(b, 0xAB);
  EXPECT_EQ(EvaluateExpression(Session(), 0, handles, type, tokens.data(), result.data(), 1 + 4 + 14), ctWideString);
  int32_t length = 0;
  std::memcpy(&length, result.data() + 1, 4);
  // The length counts UTF-16 units, not bytes, so 14 bytes are copied from offset 5.
  ASSERT_EQ(length, 7);
  std::u16string text(7, u'\0');
  std::memcpy(text.data(), result.data() + 5, 14);
  EXPECT_EQ(text, u"Szék őű");
  // The first byte is 0 because the value is not null.
  EXPECT_EQ(result[0], 0);
}

TEST_F(ExpressionTest, JobsOnAClosedDatabaseOrWithoutTablesRunNothing) {
  // The procedure leaves its mark in G, so a refused run can be told from one that took place.
  CompileModule(u"vardef G: integer;\nprocedure P\n  G := 1;\nendproc;\n");
  OpenOn(table, "C00001");
  const auto handles = Handles();
  // An open database is not enough: with no table handle the call gives -101, and G stays 0. The
  // same call with a handle then sets it to 1.
  EXPECT_EQ(RunProcedure(Session(), 0, {}, u"M", u"P", 0), -101);
  EXPECT_EQ(Global(u"G"), 0);
  EXPECT_EQ(RunProcedure(Session(), 0, handles, u"M", u"P", 0), 0);
  EXPECT_EQ(Global(u"G"), 1);

  // A session whose database is closed.
  const int16_t sess = VazCreateSession(u"");
  std::array<uint8_t, 16> tokens{};
  std::array<uint8_t, 64> result{};
  EXPECT_EQ(EvaluateExpression(sess, 0, {}, ctFloat, tokens.data(), result.data(), 64), -105);
  // The handles come from a table that is open in DB's session, yet the closed database of this
  // session decides the answer.
  EXPECT_EQ(RunProcedure(sess, 0, handles, u"M", u"P", 0), -105);
  EXPECT_EQ(EvaluateCondition(sess, 0, {}, tokens.data()), -105);
  VazSessDelete(sess);
}

TEST_F(ExpressionTest, AProcedureReadsTheRecordItsTableHandleStandsOn) {
  OpenOn(table, "C00003");
  CompileModule(
      u"vardef G: integer;\n"
      u"procedure Dragae\n  if ARA > 100 then G := 1; else G := 2; end;\nendproc;\n");
  const auto handles = Handles();
  EXPECT_EQ(RunProcedure(Session(), 0, handles, u"M", u"Dragae", 0), 0);
  EXPECT_EQ(Global(u"G"), 1);
  // The open table moves from the record priced 200 to the one priced 50, so the same handle now
  // leads the procedure into its else branch.
  OpenOn(table, "C00001");
  EXPECT_EQ(RunProcedure(Session(), 0, handles, u"M", u"Dragae", 0), 0);
  EXPECT_EQ(Global(u"G"), 2);
  // A missing procedure or unit fails with the reason as last error.
  EXPECT_EQ(RunProcedure(Session(), 0, handles, u"M", u"Nincs", 0), -102);
  EXPECT_EQ(RunProcedure(Session(), 0, handles, u"X", u"Dragae", 0), -102);
  int16_t code = 0;
  std::u16string message;
  VazSessGetLastError(Session(), code, message, 255);
  // The last error belongs to the later of the two failures, the missing unit, and not to the
  // missing procedure before it.
  EXPECT_EQ(message, u"Exception: Unit \"X\" not found.");

  // The database component finds the procedure in the program's modules.
  std::vector<Variant> out{Variant(1)};
  // The list goes in with one value, so finding it empty shows that the call cleared it.
  db.ExecuteProcedure("Dragae", {}, out);
  EXPECT_TRUE(out.empty());
  // No dataset of DB is left open after this, and the component then raises the text of an invalid
  // table handle under its own heading.
  table.Close();
  try {
    db.ExecuteProcedure("Dragae", {}, out);
    FAIL() << "no dataset is open";
  } catch (const plat::dataset::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Executing procedure \"Dragae\": The table handle is invalid");
  }
  db.LoadProgram("Prog");
}

// ---- the print adapter --------------------------------------------------------------------

TEST_F(ExpressionTest, APrintingJobReachesThePrintAdaptersCallbacks) {
  // The callbacks hold references to this local list, so they are taken out again at the end of
  // the test, before it goes out of scope.
  std::vector<std::string> events;
  SetPrintCtlProcs([] { return int16_t{0}; }, [&] { events.emplace_back("begin page"); return int16_t{0}; },
                   [&](int16_t page) {
                     events.push_back("end page " + std::to_string(page));
                     return int16_t{0};
                   },
                   [] {});
  SetPrintProcs({},
                [](int32_t& w, int32_t& h) {
                  w = 200;
                  h = 30;
                },
                [&](int32_t x, int32_t y, std::u16string_view s) {
                  events.push_back(std::to_string(x) + "," + std::to_string(y) + " " +
                                   plat::dataset::Utf16ToUtf8(std::u16string(s)));
                },
                {},
                [](std::u16string_view, int32_t count, int32_t& w, int32_t& h) {
                  w = count * 10;
                  h = 10;
                },
                {}, {}, {});
  LocalSession().CompileProgram(
      {TRazUnitEntry{u"Lap.job", u"", u"", u".prologue\r\nÁrlista\r\n.data\r\nD1\r\n.footer\r\nF\r\n"}}, u"", u"");
  auto& interpreter = *dynamic_cast<TRazInterpreter*>(LocalSession().Interpreter());
  // The adapter connects the interpreter to the callbacks set above, so it has to be attached
  // before the job prints.
  AttachPrintAdapter(interpreter);
  interpreter.PrintJob(u"Lap", dynamic_cast<TRazProgram*>(LocalSession().Program()));
  ASSERT_GE(events.size(), 2u);
  // The first event is the prologue's text, so no "begin page" was reported before it.
  EXPECT_EQ(events[0], "0,0 Árlista");
  // The footer stands on the last line of the page, 30 - 10 = 20, and no "end page" follows it.
  EXPECT_EQ(events.back(), "0,20 F");
  SetPrintCtlProcs({}, {}, {}, {});
  SetPrintProcs({}, {}, {}, {}, {}, {}, {}, {});
}

// ---- the dataset ---------------------------------------------------------------------------

TEST_F(ExpressionTest, CalcExpressionGivesTypedValuesOfTheCurrentRecord) {
  OpenOn(table, "C00002");
  Variant value = table.CalcExpression("ARA * 2");
  EXPECT_EQ(value.VarType(), TVarType::varDouble);
  EXPECT_DOUBLE_EQ(value.ToDouble(), 300);
  OpenOn(table, "C00001");
  EXPECT_DOUBLE_EQ(table.CalcExpression("ARA * 2").ToDouble(), 100);
  // A date column keeps its type instead of arriving as a plain number.
  value = table.CalcExpression("DATUM");
  EXPECT_EQ(value.VarType(), TVarType::varDate);
  EXPECT_DOUBLE_EQ(value.ToDateTime(), plat::dataset::EncodeDate(2015, 6, 14));
  EXPECT_EQ(table.CalcExpression("MEGNEV").ToString(), "Asztal");
  OpenOn(table, "C00002");
  // C00002 was filled without a date: the null comes through as a null value, not as day zero.
  EXPECT_TRUE(table.CalcExpression("DATUM").IsNull());
  // ToString gives UTF-8, so the text is converted before it is compared with the UTF-16 literal.
  EXPECT_EQ(plat::dataset::Utf8ToUtf16(table.CalcExpression("MEGNEV").ToString()), u"Szék őű");
}

TEST_F(ExpressionTest, AnExpressionThatDoesNotCompileRaisesWithItsLineAndReason) {
  OpenOn(table, "C00001");
  try {
    table.CalcExpression("ARA *");
    FAIL() << "no error";
  } catch (const EVivedAZExpressionError& e) {
    EXPECT_EQ(e.VazError(), -7);
    EXPECT_EQ(e.Expression(), "ARA *");
    EXPECT_FALSE(e.ErrorReason().empty());
    EXPECT_NE(e.Reason(), 0);
    std::u16string code_text;
    GetEngineErrorMsg(-7, code_text, 255);
    // The message has five parts separated by line breaks: the text of the code, the whole
    // expression, the word "Hinter", the line with the error, and the reason.
    EXPECT_EQ(std::string(e.what()), plat::dataset::Utf16ToUtf8(code_text) + "\r\nARA *\r\nHinter\r\n" +
                                         e.ErrorLine() + "\r\n" + e.ErrorReason());
    // The expression has one line, so the line with the error is the expression itself.
    EXPECT_EQ(e.ErrorLine(), "ARA *");
  }
}

TEST_F(ExpressionTest, IsConditionValidEvaluatesOnTheActiveRecord) {
  OpenOn(table, "C00002");
  EXPECT_TRUE(table.IsConditionValid("ARA > 100"));
  OpenOn(table, "C00001");
  EXPECT_FALSE(table.IsConditionValid("ARA > 100"));
  // An empty condition holds for any record, even for this one, which the condition before it
  // rejected.
  EXPECT_TRUE(table.IsConditionValid(""));
  // The framework moved its cursor elsewhere: the active record counts.
  table.Last();
  table.Prior();
  table.Prior();
  // Last goes to C00004, and two steps back end on C00002, whose price of 150 meets the condition.
  EXPECT_EQ(table.FieldByName("CIKKSZ")->AsString(), "C00002");
  EXPECT_TRUE(table.IsConditionValid("ARA > 100"));
  try {
    table.IsConditionValid("ARA >");
    FAIL() << "a syntax error is no answer";
  } catch (const EVivedAZError& e) {
    EXPECT_EQ(e.VazError(), -100);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the engine's reason after it open.
    EXPECT_EQ(std::string(e.what()).rfind("Evaluating condition 'ARA >': ", 0), 0u) << e.what();
  }
}

TEST_F(ExpressionTest, ReplaceChangesExactlyTheMatchingRows) {
  OpenOn(table, "C00001");
  // Fields and expressions pair up by position: ARA takes ARA * 1.1 and EGYSAR takes 0. C00001 and
  // C00003 have type A, so the count is 2, and their prices go from 50 to 55 and from 200 to 220.
  EXPECT_EQ(table.Replace("TIP = 'A'", "ARA,EGYSAR", "ARA * 1.1,0"), 2);
  const std::vector<double> ara = Column("ARA");
  ASSERT_EQ(ara.size(), 4u);
  EXPECT_DOUBLE_EQ(ara[0], 55);
  EXPECT_DOUBLE_EQ(ara[1], 150);
  EXPECT_DOUBLE_EQ(ara[2], 220);
  EXPECT_DOUBLE_EQ(ara[3], 80);
  EXPECT_EQ(Column("EGYSAR"), (std::vector<double>{0, 7, 0, 3}));
  // The dataset shows the new values.
  EXPECT_DOUBLE_EQ(table.FieldByName("ARA")->AsFloat(), 55);

  // Two fields, one expression: nothing changes.
  try {
    // The empty filter would take in every row, so the unchanged column checked below shows that
    // the count of fields is compared before anything is written.
    table.Replace("", "ARA,EGYSAR", "ARA * 2");
    FAIL() << "no error";
  } catch (const plat::dataset::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Number of fields differs from number of expressions");
  }
  EXPECT_EQ(Column("EGYSAR"), (std::vector<double>{0, 7, 0, 3}));
  // A comma inside quotes belongs to its expression; a bad filter raises.
  EXPECT_THROW(table.Replace("TIP =", "ARA", "1"), EVivedAZError);
  // Without a filter all four rows change. The quoted comma does not split the list, and the
  // quotes are not part of the stored text.
  EXPECT_EQ(table.Replace("", "MEGNEV", "'a,b'"), 4);
  table.First();
  EXPECT_EQ(table.FieldByName("MEGNEV")->AsString(), "a,b");
}

TEST_F(ExpressionTest, ReplaceOnAnInvalidHandleAndCheckReplacement) {
  EXPECT_EQ(VazTableReplace(0, u"", u"A:=1;", nullptr, false), -101);
  EXPECT_EQ(VazTableCheckReplacement(0, u"A:=1;"), -101);
  OpenOn(table, "C00001");
  // The text is no assignment, and the answer is still 0 for an open table. The unknown column in
  // the next call comes out as -60 from the replacement itself.
  EXPECT_EQ(VazTableCheckReplacement(table.Handle(), u"whatever"), 0);
  EXPECT_EQ(VazTableReplace(table.Handle(), u"", u"NINCS := 1;", nullptr, false), -60);
}

// ---- moving a table to level 4 -----------------------------------------------------------

TEST_F(ExpressionTest, ACalculatedColumnWithoutTheMarkerRefusesLevelFour) {
  PrepareTable(table, "T_Termek");
  table.FieldDefsVaz().FieldByName("EGYSAR")->CalcExpression = "ARA / 10";
  // This only sets the level wanted: the table itself is changed by AlterTable, which is where the
  // refusal is raised.
  table.SetTableLevel(4);
  try {
    table.AlterTable();
    FAIL() << "no error";
  } catch (const plat::dataset::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Altering table T_Termek: Expression for calculated field \"EGYSAR\" can not be translated to "
              "RuzurAZ. Translate it manually, prefix it with \"@\" and try again");
  }
  TVazTableInfo info;
  // The relation still answers after the refused change, and its level is still 6.
  ASSERT_EQ(VazRltnGetTableInfo(table.RelationHandle(), info), 0);
  EXPECT_EQ(info.Level, 6);
}

// A check stored at level 6 in SQL form is moved to level 4 in the
// procedural form.
TEST_F(ExpressionTest, ACheckMovedToLevelFourIsStoredInBraces) {
  PrepareTable(table, "T_Termek");
  table.Constraints().Add()->SetImportedConstraint("[ARA] > 0");
  table.AlterTable();
  // Asks the table for its relation handle at each call, so it can be used after every AlterTable.
  // It also expects exactly one check, so a move that added a second one would show.
  const auto stored = [&] {
    TVazCheckSpec spec;
    EXPECT_EQ(VazRltnGetCheckCount(table.RelationHandle()), 1);
    EXPECT_EQ(VazRltnGetCheckSpec(table.RelationHandle(), 0, spec), 0);
    return plat::dataset::Utf16ToUtf8(spec.SearchCondition);
  };
  EXPECT_EQ(stored(), "[ARA] > 0");
  // The second alteration changes nothing but the level, so the braces found afterwards come from
  // the move itself.
  table.SetTableLevel(4);
  table.AlterTable();
  TVazTableInfo info;
  ASSERT_EQ(VazRltnGetTableInfo(table.RelationHandle(), info), 0);
  EXPECT_EQ(info.Level, 4);
  EXPECT_EQ(stored(), "{ARA} > 0");
  // The moved check still holds.
  table.Open();
  table.Append();
  table.FieldByName("CIKKSZ")->SetAsString("NEG");
  table.FieldByName("ARA")->SetAsFloat(-1);
  EXPECT_THROW(table.Post(), plat::dataset::EDatabaseError);
  // The refused record is still being inserted, so it is dropped before the next one is begun.
  table.Cancel();
  table.Append();
  table.FieldByName("CIKKSZ")->SetAsString("POS");
  table.FieldByName("ARA")->SetAsFloat(5);
  table.Post();
  // A price of 5 meets the check and the record is found, so the moved check does not simply
  // refuse every post.
  EXPECT_TRUE(table.Locate("CIKKSZ", plat::dataset::Variant(std::string("POS")), 0));
}

}  // namespace
}  // namespace vaz::components::testing
