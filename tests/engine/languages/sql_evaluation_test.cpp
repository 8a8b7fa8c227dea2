// SQL conditions and expressions prepared against a table of ten rows with
// nulls and Hungarian names, evaluated per record in three-valued logic.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_date.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/sql_cast_function.h"
#include "engine/languages/sql_conditions.h"
#include "engine/languages/sql_expressions.h"
#include "engine/languages/sql_parser.h"
#include "engine/languages/sql_parser_errors.h"
#include "engine/languages/sql_std_functions.h"
#include "engine/languages/sql_variable.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/engine/languages/sql_test_text.h"

namespace vaz {
namespace {

using testing_support::CatalogTest;
using testing_support::ParseWholeExpression;

constexpr uint16_t kNullable = 0x20;
// Field numbers count from 1 in the order in which SetUp lists the columns, so fMegnev is column 1
// and fOk column 7. A new column has to go into this list, the MakeTable call, TRow and the values
// array at the same place, because the fill loop relates them by position alone.
enum : int16_t { fMegnev = 1, fTip, fCtip, fX, fY, fDat, fOk };

// A row is written as texts which the accessor converts to the column types. A nil pointer leaves
// the field null, while u"" stores an empty text: TIP is empty in record 2 and null in record 3,
// and several tests depend on that difference. Expected record numbers are positions in kRows
// counted from one, so reordering the rows invalidates them.
struct TRow {
  const char16_t* megnev;  // nil: null
  const char16_t* tip;
  const char16_t* ctip;
  const char16_t* x;
  const char16_t* y;
  const char16_t* dat;
  const char16_t* ok;
};

// Records 1 to 10.
const TRow kRows[] = {
    {u"Árvíztűrő tükörfúrógép", u"A", u"1", u"1", nullptr, u"2024-02-29", u"True"},
    {u"árnyékoló", u"", u"0", u"2", nullptr, u"2024-01-10", u"False"},
    {u"Arany csavar", nullptr, u"5", u"2", u"3", nullptr, nullptr},
    {u"ABC", u"B", u"2", nullptr, u"1", nullptr, nullptr},
    {u"abc", u"B", u"-1", u"3", nullptr, nullptr, nullptr},
    {u"Abroncs", u"C", u"3", nullptr, nullptr, nullptr, nullptr},
    {u"Kerék", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, u"A", u"4", nullptr, nullptr, nullptr, nullptr},
    {u"csavar", u"D", nullptr, nullptr, nullptr, nullptr, nullptr},
    {u"Ablak", u"", u"7", nullptr, nullptr, nullptr, nullptr},
};

// The fixture fills a fresh table before each test and then works in two stages. Prepared and
// PreparedExpression turn text into a tree bound to the open table; Matching, TruthAt or the test
// itself then moves the accessor and computes. A prepared tree reads the record on which the
// accessor stands at that moment, so one tree serves many records, but the accessor has to be
// positioned first.
class SqlEvaluation : public CatalogTest {
 protected:
  void SetUp() override {
    MakeTable(u"Cikk", {{u"MEGNEV", ctWideString, 40, kNullable},
                        {u"TIP", ctString, 10, kNullable},
                        {u"CTIP", ctLongInt, 0, kNullable},
                        {u"X", ctLongInt, 0, kNullable},
                        {u"Y", ctLongInt, 0, kNullable},
                        {u"DAT", ctDate, 0, kNullable},
                        {u"OK", ctBoolean, 0, kNullable}});
    TVazCatalog& catalog = OpenCatalog();
    // Accessor() asks the catalog for number 1, so the table has to be opened under that number.
    ASSERT_EQ(catalog.OpenTable(u"Cikk", u"", kAccessRights, true, false, false), 1);
    TVazAccessor& a = Accessor();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
    // half-filled table or with context_ still null.
    for (const TRow& row : kRows) {
      ASSERT_EQ(a.Append(), 0);
      const char16_t* values[] = {row.megnev, row.tip, row.ctip, row.x, row.y, row.dat, row.ok};
      for (int16_t f = fMegnev; f <= fOk; ++f) {
        // A skipped field keeps the null of a newly appended record. Fields count from 1 and the
        // array from 0, hence f - 1.
        if (values[f - 1] != nullptr) {
          ASSERT_EQ(a.SetAsStringW(f, values[f - 1], false), 0) << f << LastErrorText();
        }
      }
      ASSERT_EQ(a.Post(), 0) << LastErrorText();
    }
    context_ = std::make_unique<TRazContext>(nullptr, &catalog.AccessorSet());
  }
  TVazAccessor& Accessor() { return *catalog_->GetAccessor(1); }

  // Parses and binds a condition without evaluating it. The parser is gone when this returns, so
  // the tree must not depend on it; the tree does depend on context_ and variables_, which belong
  // to the fixture and outlive the conditions local to a test.
  std::unique_ptr<TVazSearchCondition> Prepared(const std::u16string& text, TVazPrepareOptions options = 0) {
    TSqlParser parser;
    parser.SetStatementText(text);
    std::unique_ptr<TVazSearchCondition> condition = parser.ParseCondition(catalog_.get());
    // The walk hands the nodes the variable list before Prepare runs. A condition with a parameter
    // that skips this step fails in Prepare with code 50, as the end of the Parameters test shows.
    TVazInitNodesVisitor visitor(&variables_);
    condition->TraverseDepthFirst(visitor);
    condition->Prepare(context_.get(), options);
    return condition;
  }
  // Unlike Prepared, this gives the nodes no variable list, so it suits expressions without
  // parameters.
  std::unique_ptr<TVazExpression> PreparedExpression(const std::u16string& text) {
    std::unique_ptr<TVazExpression> expression = ParseWholeExpression(text, catalog_.get());
    expression->Prepare(context_.get(), 0, {});
    return expression;
  }
  // The records for which the condition is true.
  std::vector<int32_t> Matching(const std::u16string& text, TVazPrepareOptions options = 0) {
    // The condition is prepared once and evaluated at each record in turn. Afterwards the accessor
    // has run past the last record, so a test that goes on to evaluate something must call
    // GotoRecord again.
    std::unique_ptr<TVazSearchCondition> condition = Prepared(text, options);
    std::vector<int32_t> records;
    for (int16_t r = Accessor().First(); r == 0; r = Accessor().Next())
      if (condition->Evaluate()) records.push_back(Accessor().RecordNo());
    return records;
  }
  // Returns the raw truth value, which keeps false and unknown apart; Evaluate and therefore
  // Matching treat both as no match. The position is checked with EXPECT_EQ because the ASSERT
  // macros return without a value and cannot be used in a function that returns one.
  uint8_t TruthAt(const std::u16string& text, int32_t record_no) {
    std::unique_ptr<TVazSearchCondition> condition = Prepared(text);
    EXPECT_EQ(Accessor().GotoRecord(record_no), 0);
    TVazRltnIdxSet rltn_idxs{};
    return condition->DoEvaluate(rltn_idxs);
  }
  // Yields the code of an engine error, or 0 when the text can be parsed and prepared. Exceptions
  // of other classes are not caught and fail the calling test.
  int16_t PrepareError(const std::u16string& text) {
    try {
      Prepared(text);
    } catch (const EVazEngine& e) {
      return e.Code();
    }
    return 0;
  }

  std::unique_ptr<TRazContext> context_;
  // Shared by the conditions prepared within one test: a parameter added by the first is found
  // again by the next, and a value set here is seen by a condition that is already prepared.
  TVazSqlVariableList variables_;
};

using Records = std::vector<int32_t>;

// An unknown result does not select a record. For NOT x = 1 the records with a null x drop out
// just as record 1 does, which leaves 2, 3 and 5. In the first case record 5 fails because its
// CTIP is -1 and record 9 because its CTIP is null, although both have a TIP.
TEST_F(SqlEvaluation, FiltersSelectTheRecordsWhereTheConditionIsTrue) {
  // Some cases pin down how texts compare. 'abc' finds both ABC and abc, so case does not count,
  // yet 'ÁR%' finds records 1 and 2 but not Arany csavar, so accents do. The Xor case gives the
  // result of TIP <> '' alone, because the parser stops at the unknown word and leaves the rest
  // unread.
  struct Case {
    const char16_t* text;
    // The same text can change its meaning with the options: 'Ab*' matches nothing by plain
    // comparison, as the star is an ordinary character there, but finds four names once
    // tpoUseJokers is set.
    TVazPrepareOptions options;
    // Dates are read day first: '01.02.2024' is the first of February, so record 2 with 10 January
    // lies before it. Read month first it would be 2 January and record 2 would drop out. Likewise
    // '10.1.24' finds record 2, while '24.1.10' finds nothing.
    Records records;
  } cases[] = {
      {u"TIP <> '' and CTIP > 0", 0, {1, 4, 6, 8}},
      {u"TIP <> ''", 0, {1, 4, 5, 6, 8, 9}},
      {u"TIP <> '' Xor CTIP > 0", 0, {1, 4, 5, 6, 8, 9}},
      {u"MEGNEV = 'abc'", 0, {4, 5}},
      {u"MEGNEV = 'Ab*'", 0, {}},
      {u"MEGNEV = 'Ab*'", tpoUseJokers, {4, 5, 6, 10}},
      {u"MEGNEV = 'A*b'", tpoUseJokers, {}},
      {u"MEGNEV LIKE 'ÁR%'", 0, {1, 2}},
      {u"MEGNEV LIKE '%tűrő%'", 0, {1}},
      {u"MEGNEV LIKE '_bc'", 0, {4, 5}},
      {u"MEGNEV HAS 'csavar'", 0, {3, 9}},
      {u"x = 1", 0, {1}},
      {u"NOT x = 1", 0, {2, 3, 5}},
      {u"x IS NULL AND CTIP BETWEEN 2 AND 4", 0, {4, 6, 8}},
      {u"CTIP NOT BETWEEN 0 AND 4", 0, {3, 5, 10}},
      {u"x IN (1, 3) OR y = 3", 0, {1, 3, 5}},
      {u"(CTIP + 1) * 2 > 10 AND NOT (TIP = 'A' OR TIP IS NULL)", 0, {10}},
      {u"\"DAT\" < '01.02.2024' OR OK = TRUE", 0, {1, 2}},
      {u"MEGNEV = 'arany csavar'", 0, {3}},
      {u"\"DAT\" < '2024.02.01.'", tpoLocalFormats, {2}},
      {u"\"DAT\" = '24.1.10'", 0, {}},
      {u"\"DAT\" = '10.1.24'", 0, {2}},
      {u"\"DAT\" >= '2024-02-01' AND OK <> 'false'", 0, {1}},
  };
  // For (CTIP + 1) * 2 > 10 record 8 gives exactly 10 and fails, record 3 gives 12 but has a null
  // TIP, and record 10 gives 16 with an empty TIP, which is not null, so it alone remains.
  for (const Case& c : cases) EXPECT_EQ(Matching(c.text, c.options), c.records) << Utf16ToUtf8(c.text);
}

// In record 4 x is null and y is 1, which shows how an unknown operand combines: AND with a false
// side is false and OR with a true side is true, whereas AND with true and OR with false stay
// unknown.
TEST_F(SqlEvaluation, ThreeValuedLogic) {
  // The place of a null in an IN list matters. With x = 2 and y null, x IN (1, y) is unknown, but
  // x IN (y, 1) is false because a value that differs follows the null, and so its negation is
  // true. LIKE on a null text is false, not unknown.
  struct Case {
    const char16_t* text;
    int32_t record_no;
    uint8_t truth;
  } cases[] = {
      {u"x = 1", 4, kTruthUnknown},          {u"NOT x = 1", 4, kTruthUnknown},
      {u"x IN (1, y)", 2, kTruthUnknown},    {u"x IN (1, y)", 3, kTruthFalse},
      {u"x IN (y, 1)", 2, kTruthFalse},      {u"NOT x IN (y, 1)", 2, kTruthTrue},
      {u"x BETWEEN 1 AND y", 2, kTruthUnknown}, {u"CTIP BETWEEN y AND 5", 10, kTruthFalse},
      {u"TIP <> ''", 3, kTruthUnknown},      {u"TIP <> ''", 1, kTruthTrue},
      {u"x IS NULL", 4, kTruthTrue},         {u"x IS NOT NULL", 4, kTruthFalse},
      {u"MEGNEV LIKE 'a%'", 8, kTruthFalse}, {u"x = 1 AND y = 1", 4, kTruthUnknown},
      {u"x = 1 AND y = 2", 4, kTruthFalse},  {u"x = 1 OR y = 1", 4, kTruthTrue},
      {u"x = 1 OR y = 2", 4, kTruthUnknown},
  };
  // BETWEEN needs just one failing bound to be false: in record 10 CTIP is 7, above the upper
  // bound 5, so the null lower bound no longer matters. In record 2 the bound 1 holds for x = 2,
  // so the null upper bound leaves the result unknown.
  for (const Case& c : cases)
    EXPECT_EQ(TruthAt(c.text, c.record_no), c.truth) << Utf16ToUtf8(c.text) << " at " << c.record_no;
}

// Evaluate reports through its argument which relations the result came from. A comparison with a
// column of the table yields relation 1, and a condition that reads no column yields the empty
// set.
TEST_F(SqlEvaluation, TheRelationsThatDecided) {
  std::unique_ptr<TVazSearchCondition> condition = Prepared(u"x = 1");
  ASSERT_EQ(Accessor().GotoRecord(1), 0);
  TVazRltnIdxSet rltn_idxs{};
  EXPECT_TRUE(condition->Evaluate(rltn_idxs));
  EXPECT_EQ(rltn_idxs, SingleRltnIdxSet(1));
  std::unique_ptr<TVazSearchCondition> constant = Prepared(u"1 = 1");
  // Cleared so that relation 1 from the first condition cannot be taken for one reported by the
  // constant.
  ClearRltnIdxSet(rltn_idxs);
  EXPECT_TRUE(constant->Evaluate(rltn_idxs));
  EXPECT_TRUE(IsEmptyRltnIdxSet(rltn_idxs));
}

// Operators of equal rank have to be applied from the left: 10 - 3 - 2 is 5 and 8 / 4 / 2 is 1.
// Grouped from the right they would give 9 and 4.
TEST_F(SqlEvaluation, ValuesOfExpressions) {
  struct Case {
    const char16_t* text;
    int32_t record_no;
    double value;
  } cases[] = {
      {u"6 / 3 * 2", 1, 4},   {u"10 - 3 - 2", 1, 5}, {u"10 - 4 + 3", 1, 9}, {u"8 / 4 / 2", 1, 1},
      {u"12 DIV 3 DIV 2", 1, 2}, {u"-CTIP * 2", 3, -10}, {u"\"DAT\" - DATE '2024-01-01'", 2, 9},
      {u"10 - (4) - (3 - 1)", 1, 4}, {u"10 - (4 - 3) + (2)", 1, 11},
  };
  for (const Case& c : cases) {
    // The text and the text it is written back as compute the same.
    const std::u16string written = PreparedExpression(c.text)->SqlText();
    // The written form regroups additive chains, so 10 - 4 + 3 becomes 10 - (4 - (3)). Both forms
    // must give 9, which catches a tail whose sign was not turned round.
    for (const std::u16string& text : {std::u16string(c.text), written}) {
      std::unique_ptr<TVazExpression> expression = PreparedExpression(text);
      ASSERT_EQ(Accessor().GotoRecord(c.record_no), 0);
      // A TVazDataValue does not know its type: reading and releasing it go through the data type
      // of the expression that filled it, and each Calculate is paired with a DoneValue.
      TVazDataValue value;
      expression->Calculate(value);
      EXPECT_DOUBLE_EQ(expression->DataType()->GetDouble(value), c.value) << Utf16ToUtf8(text);
      expression->DataType()->DoneValue(value);
    }
  }
  // Adding a number to a date counts days: 29 February 2024 plus 30 is 30 March.
  std::unique_ptr<TVazExpression> later = PreparedExpression(u"[DAT] + 30");
  ASSERT_EQ(Accessor().GotoRecord(1), 0);
  TVazDataValue value;
  later->Calculate(value);
  EXPECT_EQ(later->DataType()->GetDate(value), PackDate(2024, 3, 30));
  later->DataType()->DoneValue(value);

  // Preparation converts the literal to the type of the column it is compared with, so the tree
  // already holds a date before any record is evaluated. The day comes first and the two-digit
  // year 15 is read as 2015.
  std::unique_ptr<TVazSearchCondition> condition = Prepared(u"$DAT = '1.2.15'");
  const TVazFactor* literal = condition->BooleanTerm()->BooleanFactor()->ExpressionRight()->FirstFactor();
  EXPECT_EQ(literal->DataType()->GetDate(static_cast<const TVazSimpleFactor*>(literal)->LiteralDataValue()),
            PackDate(2015, 2, 1));
}

// The texts parse, but binding them to the table fails. In :p = :q neither side has a type to lend
// to the other, while a single parameter takes its type from the column opposite.
TEST_F(SqlEvaluation, PreparationErrors) {
  struct Case {
    const char16_t* text;
    int16_t code;
  } cases[] = {
      {u"x = NULL", 44},  {u"nincs = 1", 50},     {u"OK = 'yes'", 44},     {u"\"DAT\" = '31.02.2015'", 137},
      {u"x = 'abc'", 46}, {u"MEGNEV LIKE 5", 44}, {u"MEGNEV + 1 = 2", 44}, {u":p = :q", 144},
  };
  for (const Case& c : cases) EXPECT_EQ(PrepareError(c.text), c.code) << Utf16ToUtf8(c.text);
}

TEST_F(SqlEvaluation, Parameters) {
  std::unique_ptr<TVazSearchCondition> condition = Prepared(u"x = :p");
  // The text says :p and the lookup P, so names of variables are found regardless of case.
  TVazSqlVariable* p = variables_.FindVariable(u"P");
  ASSERT_NE(p, nullptr) << "added by the preparation";
  EXPECT_EQ(p->ColumnType(), ctLongInt) << "typed by the column it is compared with";
  ASSERT_EQ(Accessor().GotoRecord(2), 0);
  // A parameter that was never given a value is an error on evaluation, unlike one set to null,
  // which makes the comparison unknown. FAIL records its failure and returns instead of throwing
  // by default, so the catch block does not hide it.
  try {
    condition->Evaluate();
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 161);
  }
  p->SetNull();
  TVazRltnIdxSet rltn_idxs{};
  EXPECT_EQ(condition->DoEvaluate(rltn_idxs), kTruthUnknown);
  // The prepared condition reads the variable on each evaluation, so the new value works without
  // another Prepare: x is 2 in record 2.
  p->DataType()->SetInteger(p->Value(), 2);
  EXPECT_TRUE(condition->Evaluate());
  // A second condition using the same name finds p in the list, already typed, and prepares
  // without error.
  EXPECT_EQ(PrepareError(u"x = :p"), 0);
  TSqlParser parser;
  parser.SetStatementText(u"x = :p");
  std::unique_ptr<TVazSearchCondition> without_list = parser.ParseCondition(catalog_.get());
  try {
    without_list->Prepare(context_.get(), 0);
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 50);
  }
}

TEST_F(SqlEvaluation, FunctionArgumentsTypeTheirParametersAndColumnsTakeValues) {
  // The condition is discarded at once, but the parameter it added stays in variables_. Its type
  // comes from the argument that ABS expects, since no column is involved.
  Prepared(u"ABS(:q) > 1");
  ASSERT_NE(variables_.FindVariable(u"q"), nullptr);
  EXPECT_EQ(variables_.FindVariable(u"q")->ColumnType(), ctFloat);

  std::unique_ptr<TVazSearchCondition> condition = Prepared(u"CTIP = 1");
  // The left side is a lone column reference and hence a simple factor, which is what makes this
  // cast valid.
  auto* column = static_cast<TVazSimpleFactor*>(condition->BooleanTerm()->BooleanFactor()->ExpressionLeft()->FirstFactor());
  ASSERT_EQ(Accessor().GotoRecord(7), 0);
  // AssignValue writes into the current record, so the record must be in edit mode before it and
  // posted after it. CTIP is null in record 7 beforehand, and the final search finds the record
  // only once the value has been stored.
  ASSERT_EQ(Accessor().Edit(), 0);
  TVazDataValue one;
  column->DataType()->SetInteger(one, 1);
  column->AssignValue(one, column->DataType());
  column->DataType()->DoneValue(one);
  ASSERT_EQ(Accessor().Post(), 0) << LastErrorText();
  EXPECT_EQ(Matching(u"CTIP = 1"), (Records{1, 7}));
}

// A walk hands a visitor made for some kinds of node every node of those
// kinds, in walking order, and no other.
TEST_F(SqlEvaluation, WalksHandVisitorsTheKindsOfNodeTheyAskFor) {
  // Notes the nodes in the order of the walk. It keeps bare pointers without owning them, so the
  // lists are usable while the condition lives, and both walks must go over the same tree for the
  // pointers to be comparable.
  class Recorder : public TVazSyntaxNodeVisitor {
   public:
    explicit Recorder(uint8_t kinds) : TVazSyntaxNodeVisitor(kinds) {}
    bool PerformOperation(TObject* node) override {
      Seen.push_back(node);
      return true;
    }
    std::vector<TObject*> Seen;
  };
  TSqlParser parser;
  parser.SetStatementText(
      u"ABS(x) > 1 AND (CASE WHEN y = 2 THEN LEN(z) ELSE 0 END) = 1 OR NOT x IN (1, 2) OR z LIKE 'a%'");
  std::unique_ptr<TVazSearchCondition> condition = parser.ParseCondition(catalog_.get());
  // The unrestricted walk is the reference: each case filters its list by class and expects the
  // restricted walk to deliver the same nodes in the same order.
  Recorder all(kAllSyntaxNodeKinds);
  condition->TraverseDepthFirst(all);
  // TVazSimpleFactor derives from TVazFactor, so the test for snkFactor has to exclude simple
  // factors explicitly.
  const struct {
    uint8_t kinds;
    bool (*is)(TObject*);
  } cases[] = {
      {snkFunction, [](TObject* n) { return dynamic_cast<TVazFunction*>(n) != nullptr; }},
      {snkSimpleFactor, [](TObject* n) { return dynamic_cast<TVazSimpleFactor*>(n) != nullptr; }},
      {snkFactor,
       [](TObject* n) { return dynamic_cast<TVazFactor*>(n) != nullptr && dynamic_cast<TVazSimpleFactor*>(n) == nullptr; }},
      {snkBooleanFactor, [](TObject* n) { return dynamic_cast<TVazBooleanFactor*>(n) != nullptr; }},
      {snkSearchCondition, [](TObject* n) { return dynamic_cast<TVazSearchCondition*>(n) != nullptr; }},
      {snkFunction | snkBooleanFactor,
       [](TObject* n) { return dynamic_cast<TVazFunction*>(n) != nullptr || dynamic_cast<TVazBooleanFactor*>(n) != nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kinds);
    Recorder some(c.kinds);
    condition->TraverseDepthFirst(some);
    std::vector<TObject*> expected;
    for (TObject* node : all.Seen)
      if (c.is(node)) expected.push_back(node);
    // Two empty lists would be equal too, so the sample text must contain at least one node of the
    // kinds asked for.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(some.Seen, expected);
  }
}

TEST_F(SqlEvaluation, OuterReferencesComeFromTheCallback) {
  // The prepared condition refers to this variable, so it is declared first and thereby destroyed
  // last.
  TVazSqlVariable outer(u"kulso", TVazDataType::GetDataType(ctLongInt, true, 6));
  outer.DataType()->SetInteger(outer.Value(), 3);
  TSqlParser parser;
  parser.SetStatementText(u"x = kulso");
  std::unique_ptr<TVazSearchCondition> condition = parser.ParseCondition(catalog_.get());
  // Preparation offers a name it cannot find among the columns to the callback, which returns true
  // after setting the variable and false to leave the name unresolved. No variable list is needed
  // for this.
  condition->Prepare(context_.get(), 0, [&](const std::u16string& name, TVazSqlVariable*& variable) {
    if (name != u"kulso") return false;
    variable = &outer;
    return true;
  });
  // Confirms that record 5 is the one with x = 3, and moves the accessor, which is why the record
  // is set again before each evaluation.
  EXPECT_EQ(Matching(u"x = 3"), Records{5});
  ASSERT_EQ(Accessor().GotoRecord(5), 0);
  EXPECT_TRUE(condition->Evaluate());
  ASSERT_EQ(Accessor().GotoRecord(1), 0);
  EXPECT_FALSE(condition->Evaluate());
}

// ---- standard functions and aggregates -------------------------------------------------------

// An expression, the record it is computed at and its value as text.
struct TValueCase {
  const char16_t* text;
  int32_t record_no;
  const char* value;
};

class SqlFunctions : public SqlEvaluation {
 protected:
  void ExpectValues(std::initializer_list<TValueCase> cases) {
    for (const TValueCase& c : cases) EXPECT_EQ(TextAt(c.text, c.record_no), c.value) << Utf16ToUtf8(c.text);
  }
  // The value at a record as text ("<null>" for null).
  std::string TextAt(const std::u16string& text, int32_t record_no) {
    std::unique_ptr<TVazExpression> expression = PreparedExpression(text);
    EXPECT_EQ(Accessor().GotoRecord(record_no), 0);
    return ValueText(*expression);
  }
  // The expression's value as text ("<null>" for null).
  static std::string ValueText(TVazExpression& expression) {
    // Null is tested before the conversion so that it shows as "<null>" and stays distinct from an
    // empty text: SUBSTRING('abc' FROM 5) gives "", UPPER of a null name gives "<null>".
    TVazDataValue value;
    expression.Calculate(value);
    std::u16string out = u"<null>";
    if (!expression.DataType()->IsNull(value)) expression.DataType()->ConvertToString(value, out);
    expression.DataType()->DoneValue(value);
    return Utf16ToUtf8(out);
  }
  // The aggregate over the given records, as text.
  std::string Aggregate(const std::u16string& text, const Records& records, int16_t* column_type = nullptr) {
    // The protocol for a group is one reset, one CalcAggregations per record with the accessor on
    // it, then a single Calculate. The order of the records is kept, which matters for FIRST, LAST
    // and ties in MAX.
    std::unique_ptr<TVazExpression> expression = PreparedExpression(text);
    if (column_type != nullptr) *column_type = expression->DataType()->ColumnType();
    expression->ResetAggregations();
    for (int32_t record_no : records) {
      EXPECT_EQ(Accessor().GotoRecord(record_no), 0);
      expression->CalcAggregations();
    }
    return ValueText(*expression);
  }
};

// Lengths count characters, not bytes: árnyékoló has 9 despite its accents, and with the 2 of 'ab'
// the sum is 11. A null argument gives a null result, and a start position past the end gives an
// empty text.
TEST_F(SqlFunctions, ScalarValues) {
  ExpectValues({
      {u"UPPER('árvíz')", 1, "ÁRVÍZ"},
      {u"UPPER(MEGNEV)", 2, "ÁRNYÉKOLÓ"},
      {u"LOWER(MEGNEV)", 4, "abc"},
      {u"UPPER(MEGNEV)", 8, "<null>"},
      {u"SUBSTRING('abc' FROM 5)", 1, ""},
      {u"SUBSTRING('abcdef' FROM 3)", 1, "cdef"},
      {u"SUBSTRING('abcdef' FROM 2 FOR 3)", 1, "bcd"},
      {u"TRIM('  a  ')", 1, "a"},
      {u"TRIM(LEADING '0' FROM '007')", 1, "7"},
      {u"LTRIM('  a ')", 1, "a "},
      {u"CHAR_LENGTH(MEGNEV) + LEN('ab')", 2, "11"},
      {u"ABS(-3)", 1, "3"},
      {u"ABS(CTIP)", 5, "1"},
      {u"ROUND(2.346, 2)", 1, "2.35"},
      {u"DIGITSTR(42)", 1, "four*two"},
      {u"EXTRACT(YEAR FROM \"DAT\") * 100 + EXTRACT(MONTH FROM \"DAT\")", 1, "202402"},
      {u"EXTRACT(DAY FROM \"DAT\")", 3, "<null>"},
  });
}

// A CASE without a matching branch is null unless it has an ELSE. With x = 1 in record 1, x > 1 is
// false, so the first case yields null and the second 'y'.
TEST_F(SqlFunctions, CaseOperations) {
  ExpectValues({
      {u"CASE WHEN x > 1 THEN 'x' END", 1, "<null>"},
      {u"CASE WHEN x > 1 THEN 'x' ELSE 'y' END", 1, "y"},
      {u"CASE WHEN x > 1 THEN 'x' ELSE 'y' END", 2, "x"},
      {u"CASE x WHEN 1 THEN 'egy' WHEN 2 THEN 'kettő' ELSE 'sok' END", 3, "kettő"},
      {u"-CASE WHEN TRUE = TRUE THEN 2 END", 1, "-2"},
      {u"CASE WHEN y IS NULL THEN CTIP ELSE y END", 3, "3"},
  });
  // The form with an operand is turned into comparisons while parsing, so both written texts
  // repeat x in front of the WHEN value. This needs neither a catalog nor Prepare.
  std::unique_ptr<TVazExpression> simple = ParseWholeExpression(u"CASE x WHEN 1 THEN 'a' ELSE 'b' END");
  EXPECT_EQ(Utf16ToUtf8(simple->SqlText()), "CASE WHEN [x] = 1 THEN 'a' ELSE 'b' END");
  EXPECT_EQ(Utf16ToUtf8(simple->RazText()), "Choice(Sel(${x} = 1), 'a', 'b')");
  std::unique_ptr<TVazExpression> copy(simple->Clone());
  EXPECT_EQ(copy->SqlText(), simple->SqlText());
  try {
    // A number and a text as results of one CASE have no common type, which preparation rejects.
    PreparedExpression(u"CASE WHEN x = 1 THEN 1 ELSE 'b' END");
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 44);
  }
}

TEST_F(SqlFunctions, DataFunctionsOfTheRegistry) {
  EXPECT_EQ(TextAt(u"YEAR(\"DAT\") + 1", 1), "2025");
  EXPECT_EQ(TextAt(u"LeftStr(MEGNEV, 3)", 2), "árn");
  EXPECT_EQ(TextAt(u"LeftStr(MEGNEV, 3)", 8), "<null>");
  // Arguments left out get their parameter type's default value.
  std::unique_ptr<TVazExpression> hex = PreparedExpression(u"HexStr(255)");
  EXPECT_EQ(Utf16ToUtf8(hex->SqlText()), "HEXSTR(255, 0)");
  EXPECT_EQ(Utf16ToUtf8(hex->RazText()), "HexStr(255, 0)");
  TSqlParser parser;
  // HexStr accepts a missing second argument, but LeftStr has to be given its count. The parser
  // itself notices this, so no preparation is needed to get the error.
  parser.SetStatementText(u"LeftStr(MEGNEV) = 'a'");
  try {
    parser.ParseCondition(nullptr);
    FAIL() << "no error";
  } catch (const EVazSqlUnexpectedToken& e) {
    EXPECT_NE(std::string(e.what()).find("\",\" expected"), std::string::npos) << e.what();
  }
}

// The prefix runs up to the first wildcard that is not escaped, with escapes resolved: in "ab!%c%"
// the escaped percent sign belongs to the text, giving "ab%c". The lower bound equals this prefix;
// the upper bound begins with it and is longer.
TEST_F(SqlFunctions, LikeBounds) {
  struct Case {
    const char16_t* pattern;
    const char* prefix;
  } cases[] = {{u"ab!%c%", "ab%c"}, {u"%x", ""}, {u"abc", "abc"}, {u"a!!b_", "a!b"}};
  for (const Case& c : cases) {
    for (TFunctionId id : {sftLikeLower, sftLikeUpper}) {
      TSqlStdFunction bound(id);
      // The function is built by hand instead of parsed, and it takes over the arguments passed as
      // raw pointers.
      bound.AddArgument(TVazExpression::CreateFactor(TVazSimpleFactor::CreateLiteral(c.pattern, ctWideString)));
      bound.AddArgument(TVazExpression::CreateFactor(TVazSimpleFactor::CreateLiteral(u"!", ctWideString)));
      bound.Prepare(context_.get(), 0, {});
      TVazDataValue value;
      bound.Calculate(value);
      const std::string result = Utf16ToUtf8(bound.DataType()->GetWideString(value));
      bound.DataType()->DoneValue(value);
      if (id == sftLikeLower) {
        EXPECT_EQ(result, c.prefix) << Utf16ToUtf8(c.pattern);
      } else {
        EXPECT_EQ(result.substr(0, std::string(c.prefix).size()), c.prefix) << Utf16ToUtf8(c.pattern);
        // For "%x" the prefix is empty and the comparison above holds for any text, so here the
        // length is the real check.
        EXPECT_GT(result.size(), std::string(c.prefix).size()) << "filled up: " << Utf16ToUtf8(c.pattern);
      }
    }
  }
}

// A cast to a text type cuts at the given length, so WCHAR(3) keeps árn, and a null stays null.
TEST_F(SqlFunctions, Cast) {
  ExpectValues({
      {u"CAST(CTIP AS VARCHAR(10))", 3, "5"},
      {u"CAST('12' AS INTEGER) + 1", 1, "13"},
      {u"CAST(Y AS VARCHAR(5))", 1, "<null>"},
      {u"CAST('31.12.2015' AS DATE)", 1, "31.12.2015"},
      {u"CAST(MEGNEV AS WCHAR(3))", 2, "árn"},
  });
  // A failure of the run time's conversion is no engine error: it passes.
  EXPECT_THROW(TextAt(u"CAST('abc' AS INTEGER)", 1), Exception);
  EXPECT_THROW(TextAt(u"CAST('31.02.2015' AS DATE)", 1), Exception);
  std::unique_ptr<TVazExpression> cast = PreparedExpression(u"CAST(x AS VARCHAR(10))");
  EXPECT_EQ(Utf16ToUtf8(cast->SqlText()), "CAST([x] AS VARCHAR(10))");
  try {
    // A pair of types without a conversion is refused at preparation. An unknown type name such as
    // NUMBER fails earlier, in the parser.
    PreparedExpression(u"CAST(\"DAT\" AS GUID)");
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 44);
  }
  TSqlParser parser;
  parser.SetStatementText(u"CAST(x AS NUMBER) = 1");
  try {
    parser.ParseCondition(nullptr);
    FAIL() << "no error";
  } catch (const EVazSqlUnexpectedToken& e) {
    EXPECT_EQ(e.Code(), 56);
  }
}

// The argument is the name of a table, written back without brackets, not an expression: 1 + 2 is
// refused while parsing.
TEST_F(SqlFunctions, CurrentRecordId) {
  std::unique_ptr<TVazExpression> current = PreparedExpression(u"CURRENTRECORDID(Cikk)");
  EXPECT_EQ(Utf16ToUtf8(current->SqlText()), "CURRENTRECORDID(Cikk)");
  EXPECT_EQ(Utf16ToUtf8(current->RazText()), "CurrentRecordId(Cikk)");
  TVazDataValue value;
  current->Calculate(value);
  // The test does not position the accessor, so it checks a lower bound rather than a particular
  // record.
  EXPECT_GE(current->DataType()->GetInteger(value), 0);
  current->DataType()->DoneValue(value);
  try {
    PreparedExpression(u"CURRENTRECORDID(Nincs)");
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 88);
  }
  EXPECT_THROW(ParseWholeExpression(u"CURRENTRECORDID(1 + 2)"), Exception);
}

// The texts are written from trees that were never prepared, so names such as s and d need not
// exist. SUBSTRING becomes two nested calls: for 'abcdef' from 2 for 3, RightStr keeps 6 - 2 + 1 =
// 5 characters, bcdef, and LeftStr takes bcd.
TEST_F(SqlFunctions, Texts) {
  struct Case {
    const char16_t* text;
    const char* sql;
    const char* raz;
  } cases[] = {
      {u"NOW", "CURRENT_TIME", "Now"},
      {u"TODAY", "CURRENT_DATE", "Today"},
      {u"LENGTH(MEGNEV)", "CHAR_LENGTH([MEGNEV])", "Length(${MEGNEV})"},
      {u"COUNT(*)", "COUNT(*)", "COUNT(1)"},
      {u"-ABS(x)", "-ABS([x])", "-Abs(${x})"},
      {u"SUBSTRING(s FROM 2 FOR 3)", "SUBSTRING([s] FROM 2 FOR 3)", "LeftStr(RightStr(${s}, Length(${s}) - 2 + 1),3)"},
      {u"TRIM(TRAILING '0' FROM x)", "TRIM(TRAILING '0' FROM [x])", "RTrim(${x}, '0')"},
      {u"EXTRACT(WEEKDAY FROM d)", "EXTRACT(WEEKDAY FROM [d])", "WeekDayNo(${d})"},
      {u"EXCHANGE(s, 'a', 'b')", "EXCHANGE([s], 'a', 'b')", "Exchange([s], 'a', 'b')"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TVazExpression> expression = ParseWholeExpression(c.text);
    EXPECT_EQ(Utf16ToUtf8(expression->SqlText()), c.sql) << Utf16ToUtf8(c.text);
    EXPECT_EQ(Utf16ToUtf8(expression->RazText()), c.raz) << Utf16ToUtf8(c.text);
  }
  // NOW takes no parentheses: a "(" after it stays for the caller.
  TSqlParser parser;
  parser.SetStatementText(u"NOW()");
  // ParseExpression does not start at the beginning by itself, so InitParsing comes first.
  parser.InitParsing(nullptr);
  parser.ParseExpression();
  EXPECT_EQ(parser.LastTokenType(), sqltLeftParenthesis);
}

// Wrong argument lists are syntax errors, reported at the token found instead of the one expected.
// Columns count from 1: in ROUND(x) the closing parenthesis is character 8.
TEST_F(SqlFunctions, ArgumentCountsAreChecked) {
  struct Case {
    const char16_t* text;
    int16_t code;
    const char* expected;
    int32_t column;  // 0: not checked
  } cases[] = {
      {u"ROUND(x) = 1", 56, "\",\" expected", 8},
      {u"ABS(x, y) = 1", 56, "\")\" expected", 0},
      {u"EXTRACT(CENTURY FROM d) = 1", 50, "CENTURY", 0},
      {u"SUBSTRING(s FROM 1 TO 2) = 1", 56, "\"FOR\" expected", 0},
  };
  for (const Case& c : cases) {
    TSqlParser parser;
    parser.SetStatementText(c.text);
    try {
      parser.ParseCondition(nullptr);
      ADD_FAILURE() << Utf16ToUtf8(c.text);
    } catch (const EVazCompilerError& e) {
      EXPECT_EQ(e.Code(), c.code) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      if (c.column != 0) {
        EXPECT_EQ(e.ErrorCharNo(), c.column) << e.what();
      }
    }
  }
}

// Nulls are left out. Over the whole table CTIP sums to 1 + 0 + 5 + 2 - 1 + 3 + 4 + 7 = 21. ABC
// and abc tie, and MAX keeps the one met first, so the record order decides the result.
TEST_F(SqlFunctions, Aggregates) {
  const Records all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Y is null in these three records: COUNT(Y) is 0 and the other aggregates of Y are null, yet
  // COUNT(*) still counts 3.
  const Records no_y{1, 2, 5};
  struct Case {
    const char16_t* text;
    Records records;
    const char* value;
  } cases[] = {
      {u"COUNT(Y)", no_y, "0"},         {u"SUM(Y)", no_y, "<null>"},     {u"AVG(Y)", no_y, "<null>"},
      {u"MAX(Y)", no_y, "<null>"},      {u"MIN(Y)", no_y, "<null>"},     {u"COUNT(*)", no_y, "3"},
      {u"COUNT(Y)", all, "2"},          {u"SUM(CTIP)", all, "21"},       {u"AVG(CTIP)", {1, 2, 3}, "2"},
      {u"MAX(CTIP)", all, "7"},         {u"MIN(CTIP)", all, "-1"},       {u"MAX(MEGNEV)", {5, 4}, "abc"},
      {u"MAX(MEGNEV)", {4, 5}, "ABC"},  {u"FIRST(Y)", {1, 3, 4}, "3"},   {u"LAST(Y)", {3, 4, 5}, "1"},
      {u"FIRST(Y)", no_y, "<null>"},    {u"LAST(Y)", no_y, "<null>"},    {u"SUM(CTIP) * 2", all, "42"},
  };
  for (const Case& c : cases) EXPECT_EQ(Aggregate(c.text, c.records), c.value) << Utf16ToUtf8(c.text);
  int16_t column_type = 0;
  // The sum of a ctLongInt column gets the wider type ctInt64.
  Aggregate(u"SUM(CTIP)", all, &column_type);
  EXPECT_EQ(column_type, ctInt64);
  // A second group starts afresh.
  std::unique_ptr<TVazExpression> last = PreparedExpression(u"LAST(Y)");
  last->ResetAggregations();
  ASSERT_EQ(Accessor().GotoRecord(3), 0);
  last->CalcAggregations();
  last->ResetAggregations();
  ASSERT_EQ(Accessor().GotoRecord(1), 0);
  last->CalcAggregations();
  TVazDataValue value;
  last->Calculate(value);
  EXPECT_TRUE(last->DataType()->IsNull(value)) << "no value left from the previous group";
  last->DataType()->DoneValue(value);
  try {
    PreparedExpression(u"SUM(MEGNEV)");
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 44);
  }
}

// A successful Prepare gives PICK the type of its argument, here that of CTIP, and binds the
// condition as well, which is why an unknown name in the condition makes the outer Prepare fail.
TEST_F(SqlFunctions, PickTakesItsArgumentsTypeAndPreparesItsCondition) {
  auto make_pick = [&](const std::u16string& condition_text) {
    auto pick = std::make_unique<TSqlPickFunction>();
    // release hands the tree to the function, which owns its argument and its condition from then
    // on.
    pick->AddArgument(ParseWholeExpression(u"CTIP", catalog_.get()).release());
    TSqlParser parser;
    parser.SetStatementText(condition_text);
    pick->SetPickCondition(parser.ParseCondition(catalog_.get()).release());
    return pick;
  };
  std::unique_ptr<TSqlPickFunction> pick = make_pick(u"X = 1");
  EXPECT_TRUE(pick->IsAggregation());
  pick->Prepare(context_.get(), 0, {});
  ASSERT_NE(pick->DataType(), nullptr);
  EXPECT_EQ(pick->DataType()->ColumnType(), ctLongInt);
  EXPECT_TRUE(pick->DataType()->Nullable());
  EXPECT_EQ(Utf16ToUtf8(pick->SqlText()), "PICK([CTIP] AT [X] = 1)");
  EXPECT_EQ(Utf16ToUtf8(pick->EasyText()), "PICK(${CTIP}, ${X} = 1)");
  // It accumulates nothing: no value of a group, not even a former one's.
  pick->ResetAggregations();
  // Record 1 satisfies X = 1 and has CTIP 1, so a PICK that did accumulate would not give null
  // here.
  for (int32_t record_no : {1, 2}) {
    ASSERT_EQ(Accessor().GotoRecord(record_no), 0);
    pick->CalcAggregations();
  }
  TVazDataValue value;
  pick->Calculate(value);
  EXPECT_TRUE(pick->DataType()->IsNull(value));
  pick->DataType()->DoneValue(value);
  std::unique_ptr<TVazFunction> copy(pick->Clone());
  auto* copied = dynamic_cast<TSqlPickFunction*>(copy.get());
  ASSERT_NE(copied, nullptr);
  // The copy must have a condition of its own; sharing one would leave two owners for the same
  // tree.
  EXPECT_NE(copied->PickCondition(), pick->PickCondition());
  EXPECT_EQ(copied->SqlText(), pick->SqlText());
  // MAXN and MINN accumulate nothing either.
  for (TFunctionId id : {sftMaxN, sftMinN}) {
    TSqlStdFunction function(id);
    function.AddArgument(ParseWholeExpression(u"CTIP", catalog_.get()).release());
    function.Prepare(context_.get(), 0, {});
    function.ResetAggregations();
    ASSERT_EQ(Accessor().GotoRecord(3), 0);
    function.CalcAggregations();
    TVazDataValue group_value;
    function.Calculate(group_value);
    EXPECT_TRUE(function.DataType()->IsNull(group_value)) << int(id);
    function.DataType()->DoneValue(group_value);
  }
  try {
    make_pick(u"Nincs = 1")->Prepare(context_.get(), 0, {});
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 50);
  }
}

}  // namespace
}  // namespace vaz
