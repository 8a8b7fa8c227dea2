// Statement trees against an open table: column look-ups through the FROM
// tables, column types, the two prepare phases of queries and write
// statements, INSERT and UPDATE writing their values into a record, and the
// outer references a sub-query asks its enclosing statement for.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/sql_command.h"
#include "engine/languages/sql_conditions.h"
#include "engine/languages/sql_query.h"
#include "engine/languages/sql_subquery_predicates.h"
#include "engine/languages/sql_variable.h"
#include "engine/languages/sql_write_statements.h"
#include "engine/storage/base_table.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/engine/languages/sql_statement_text.h"

namespace vaz {
namespace {

using testing_support::ParseOne;

// Goes last in every field description of Cikk; the tests below store rows that leave NEV or A
// without a value.
constexpr uint16_t kNullable = 0x20;
// Field numbers count from 1 in the order in which SetUp lists the columns, so X is 1, A is 2 and
// NEV is 3. A column inserted into that list shifts the numbers after it.
enum : int16_t { fX = 1, fA, fNev };

// Each test gets a fresh, empty table Cikk, opened as relation 1, and an evaluation context over
// the accessors of the same catalog. Statements prepared with that context read and write the
// record on which Accessor() currently stands.
class SqlStatementsOnATable : public testing_support::CatalogTest {
 protected:
  // The order matters: the table has to exist before it can be opened, and the context is built on
  // the address of the catalog's accessor set. The result of OpenTable is pinned to 1 because
  // Accessor() and the relation indexes expected below use that number directly.
  void SetUp() override {
    ASSERT_NE(session_.Create(u"Cikk", 6,
                              {{u"X", ctLongInt, 0, kNullable},
                               {u"A", ctLongInt, 0, kNullable},
                               {u"NEV", ctWideString, 20, kNullable}},
                              {}),
              nullptr)
        << session_.LastError();
    TVazCatalog& catalog = OpenCatalog();
    ASSERT_EQ(catalog.OpenTable(u"Cikk", u"", kAccessRights, true, false, false), 1);
    context_ = std::make_unique<TRazContext>(nullptr, &catalog.AccessorSet());
  }

  TVazAccessor& Accessor() { return *catalog_->GetAccessor(1); }
  // The field's text; "<null>" when it holds no value.
  std::string Field(int16_t field_no) {
    std::u16string value;
    // The result has three outcomes: negative is an error, 0 means the field holds no value, and
    // anything else means that the text is in value.
    const int16_t has_value = Accessor().GetAsString(field_no, value);
    EXPECT_GE(has_value, 0);
    return has_value == 0 ? "<null>" : Utf16ToUtf8(value);
  }
  std::unique_ptr<TVazSqlCommand> Parse(const std::u16string& text) { return ParseOne(text, catalog_.get()); }

  // As a member of the derived fixture it is destroyed before the members of the base class,
  // catalog_ among them.
  std::unique_ptr<TRazContext> context_;
};

TEST_F(SqlStatementsOnATable, LookupColumnSkipsNamesThatAreNoOpenRelation) {
  // The tables come as a quoted, comma-separated list, the form GetTableList writes. Nincs is not
  // open and is passed over, so A is still found in Cikk after it. Names match without regard to
  // case, and braces around a column are accepted. A qualified name needs its table both open and
  // in the list: Cikk.A fails when just Other is listed.
  struct Case {
    const char16_t* column;
    const char16_t* tables;
    bool found;
    int16_t field_no;
  } cases[] = {
      {u"A", u"\"Nincs\",\"Cikk\"", true, fA},
      {u"Cikk.NEV", u"\"Cikk\"", true, fNev},
      {u"cikk.nev", u"\"CIKK\"", true, fNev},
      {u"{A}", u"\"Cikk\"", true, fA},
      {u"{Cikk.X}", u"\"Cikk\"", true, fX},
      {u"Nincs.A", u"\"Nincs\",\"Cikk\"", false, 0},
      {u"Cikk.A", u"\"Other\"", false, 0},
      {u"B", u"\"Cikk\"", false, 0},
      {u"A", u"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.column) + " in " + Utf16ToUtf8(c.tables));
    // Both results start at -1, which is no expected field number or index, so a look-up that
    // reports success without filling them in is noticed.
    int16_t field_no = -1;
    TVazRltnIdx rltn_idx = -1;
    EXPECT_EQ(TVazSqlCommand::LookupColumn(catalog_.get(), c.column, c.tables, field_no, rltn_idx), c.found);
    if (c.found) {
      EXPECT_EQ(field_no, c.field_no);
      EXPECT_EQ(rltn_idx, 1);
    }
  }
}

TEST_F(SqlStatementsOnATable, ColumnTypesComeFromTheStatementsTables) {
  std::unique_ptr<TVazSqlCommand> update = Parse(u"UPDATE Cikk SET A = 1");
  // An arbitrary start value that the first look-up has to overwrite.
  int16_t column_type = -7;
  update->GetVazColumnType(u"NEV", column_type);
  EXPECT_EQ(column_type, ctWideString);
  // Nincs is no column of Cikk. The ctWideString expected here is the one left by the call before:
  // an unknown name raises no error and leaves the variable as it was.
  update->GetVazColumnType(u"Nincs", column_type);
  EXPECT_EQ(column_type, ctWideString);
  std::unique_ptr<TVazSqlCommand> query = Parse(u"SELECT * FROM Cikk c WHERE c.A = 1");
  // The query gives Cikk the alias c, yet the column is also found under the table's own name.
  query->GetVazColumnType(u"Cikk.A", column_type);
  EXPECT_EQ(column_type, ctLongInt);
  int16_t from_select = -7;
  dynamic_cast<TVazSqlQuery&>(*query).TableExpression()->GetSelect()->GetVazColumnType(u"X", from_select);
  EXPECT_EQ(from_select, ctLongInt);
}

// Phase 1 settles the types of the select elements, but the query counts as prepared after phase 2
// alone. From then on it carries a recalculation mark, which Recalc clears and a modified outer
// reference sets again.
TEST_F(SqlStatementsOnATable, QueriesPrepareInTwoPhases) {
  std::unique_ptr<TVazSqlCommand> statement =
      Parse(u"SELECT c.A, c.X * 2 AS D FROM Cikk c JOIN Cikk d ON c.X = d.X WHERE c.A > 1 ORDER BY c.A");
  statement->Optimize();
  auto& query = dynamic_cast<TVazSqlQuery&>(*statement);
  query.PreparePhase1(context_.get(), 0, {});
  const TVazSqlSelectExpression* select = query.TableExpression()->GetSelect();
  // c.X * 2 multiplies a ctLongInt column by a whole number, so the result type is already known
  // to be an integer before phase 2.
  EXPECT_TRUE(IsIntegerType(select->GetSelectElement(1)->ScalarExpression()->DataType()));
  EXPECT_FALSE(query.IsPrepared());
  query.PreparePhase2(context_.get(), 0, {});
  EXPECT_TRUE(query.IsPrepared());
  EXPECT_TRUE(query.MustRecalc());
  EXPECT_EQ(query.Context(), context_.get());
  int recalculated = 0;
  // The query leaves the computing to this handler; the counter shows that one Recalc calls it
  // exactly once.
  query.SetOnRecalc([&](TVazSqlQuery*) { ++recalculated; });
  query.Recalc();
  EXPECT_EQ(recalculated, 1);
  EXPECT_FALSE(query.MustRecalc());
  query.OuterReferenceModified();
  EXPECT_TRUE(query.MustRecalc());
  // The sort column was written as c.A; by now it names the table Cikk in place of the alias.
  EXPECT_EQ(Utf16ToUtf8(query.SortSpecificationList().GetVazText()), "${Cikk.A}");
}

TEST_F(SqlStatementsOnATable, ASelectElementOfUnknownTypeIsRefused) {
  std::unique_ptr<TVazSqlCommand> statement = Parse(u"SELECT :p, A FROM Cikk");
  TVazSqlVariableList variables;
  // The visitor passes over the tree before it is prepared and is given the list of variables. The
  // parameter :p stands alone as a select element, so nothing in the statement gives it a type and
  // phase 1 has to refuse it by name.
  TVazInitNodesVisitor visitor(&variables);
  statement->TraverseDepthFirst(visitor);
  try {
    statement->PreparePhase1(context_.get(), 0, {});
    FAIL() << "no error";
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 144);
    EXPECT_EQ(e.Message(), "Type of column, parameter or variable \":p\" is not known");
  }
}

TEST_F(SqlStatementsOnATable, InsertAndUpdateWriteTheirValues) {
  std::unique_ptr<TVazSqlCommand> statement = Parse(u"INSERT INTO Cikk VALUES (5, 7)");
  auto& insert = dynamic_cast<TVazSqlInsertCommand&>(*statement);
  insert.Optimize();
  insert.PreparePhase1(context_.get(), 0, {});
  // The statement names no columns, so phase 1 takes them from the table in field order, as many
  // as there are values: two values give X and A, and NEV is left out.
  ASSERT_EQ(insert.GetColumnCount(), 2);
  EXPECT_EQ(Utf16ToUtf8(insert.GetColumnName(0)), "X");
  EXPECT_EQ(Utf16ToUtf8(insert.GetColumnName(1)), "A");
  insert.PreparePhase2(context_.get(), 0, {});
  EXPECT_TRUE(insert.IsPrepared());
  // The statement does not create or store the record itself. The caller appends, lets
  // ExecuteAssignment write the fields into the open record, and then posts it.
  ASSERT_EQ(Accessor().Append(), 0);
  insert.ExecuteAssignment();
  ASSERT_EQ(Accessor().Post(), 0) << LastErrorText();

  // Named columns may stand in any order; the values go by name, so the first one lands in field
  // 3. Phase 1 alone is enough here for the assignment.
  std::unique_ptr<TVazSqlCommand> named = Parse(u"INSERT INTO Cikk (NEV, X) VALUES ('Árvíztűrő', 6)");
  named->PreparePhase1(context_.get(), 0, {});
  ASSERT_EQ(Accessor().Append(), 0);
  dynamic_cast<TVazSqlInsertCommand&>(*named).ExecuteAssignment();
  ASSERT_EQ(Accessor().Post(), 0) << LastErrorText();

  std::unique_ptr<TVazSqlCommand> change = Parse(u"UPDATE Cikk SET A = A * 3, NEV = 'tíz' WHERE X = 5");
  auto& update = dynamic_cast<TVazSqlUpdateCommand&>(*change);
  update.Optimize();
  update.PreparePhase1(context_.get(), 0, {});
  update.PreparePhase2(context_.get(), 0, {});
  ASSERT_EQ(Accessor().First(), 0);
  // The condition is evaluated against the record the accessor stands on, the first row with X =
  // 5, so the accessor has to be positioned beforehand.
  ASSERT_TRUE(update.SearchCondition()->Evaluate());
  ASSERT_EQ(Accessor().Edit(), 0);
  update.ExecuteAssignment();
  ASSERT_EQ(Accessor().Post(), 0) << LastErrorText();

  ASSERT_EQ(Accessor().First(), 0);
  EXPECT_EQ(Field(fX), "5");
  // A held 7 from the INSERT, and A * 3 reads that old value: 7 * 3 = 21.
  EXPECT_EQ(Field(fA), "21");
  EXPECT_EQ(Field(fNev), "tíz");
  ASSERT_EQ(Accessor().Next(), 0);
  EXPECT_EQ(Field(fX), "6");
  // The second INSERT named no value for A, so the field stays empty and does not become 0.
  EXPECT_EQ(Field(fA), "<null>");
  EXPECT_EQ(Field(fNev), "Árvíztűrő");
  // The accessor now stands on the row with X = 6. The same condition that was true for the first
  // row is false here, as it reads the current record afresh.
  EXPECT_FALSE(update.SearchCondition()->Evaluate());
}

TEST_F(SqlStatementsOnATable, AnUpdateStillHoldingASubQueryIsNotPrepared) {
  std::unique_ptr<TVazSqlCommand> statement = Parse(u"UPDATE Cikk SET A = (SELECT X FROM Cikk)");
  try {
    // A sub-query in an assignment has to be replaced by its result before the statement is
    // prepared; phase 1 stops with error 187 otherwise.
    statement->PreparePhase1(context_.get(), 0, {});
    FAIL() << "no error";
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 187);
  }
}

TEST_F(SqlStatementsOnATable, ASubQueryReadsAColumnOfTheEnclosingStatement) {
  std::unique_ptr<TVazSqlCommand> statement = Parse(u"UPDATE Cikk SET A = (SELECT X FROM Other WHERE Y = NEV)");
  auto& update = dynamic_cast<TVazSqlUpdateCommand&>(*statement);
  TVazSqlQuery* sub_query = update.GetSubQuery(0);
  // Setting the context is enough to resolve outer columns; the UPDATE itself is not prepared
  // here, and the table Other does not have to exist.
  update.SetContext(context_.get());
  TVazSqlVariable* variable = nullptr;
  // Y is no column of Cikk, so the enclosing statement declines and leaves the pointer null. The
  // count of 1 further down shows that this refusal registered no reference.
  EXPECT_FALSE(update.CheckForOuterReference(sub_query, u"Y", variable));
  EXPECT_EQ(variable, nullptr);
  // NEV belongs to Cikk. The statement makes a variable of the column's type and records which
  // sub-query asked, and for which relation and field.
  ASSERT_TRUE(update.CheckForOuterReference(sub_query, u"NEV", variable));
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->ColumnType(), ctWideString);
  ASSERT_EQ(update.OuterReferenceCount(), 1);
  const TSqlOuterReference* reference = update.GetOuterReference(0);
  EXPECT_EQ(reference->SubQuery(), sub_query);
  EXPECT_EQ(reference->Variable(), variable);
  EXPECT_EQ(reference->RltnIdx(), 1);
  EXPECT_EQ(reference->FieldNo(), fNev);

  // A query answers for the relations of its own context.
  std::unique_ptr<TVazSqlCommand> query = Parse(u"SELECT A FROM Cikk");
  query->SetContext(context_.get());
  EXPECT_TRUE(query->CheckForOuterReference(sub_query, u"Cikk.A", variable));
  EXPECT_EQ(variable->ColumnType(), ctLongInt);
  // Without a context there is nothing to bind to.
  std::unique_ptr<TVazSqlCommand> unprepared = Parse(u"SELECT A FROM Cikk");
  EXPECT_FALSE(unprepared->CheckForOuterReference(sub_query, u"A", variable));
  // Statements without sub-queries of their own have none.
  EXPECT_FALSE(Parse(u"DELETE FROM Cikk")->CheckForOuterReference(sub_query, u"A", variable));
}

// A correlated sub-query is marked for recalculation only when the outer
// column's value changes from one row to the next.
TEST_F(SqlStatementsOnATable, OuterReferencesFollowTheEnclosingRow) {
  for (const char16_t* x : {u"5", u"5", u"6", u""}) {
    ASSERT_EQ(Accessor().Append(), 0);
    // The last argument marks the field as empty, so the fourth text, u"", stores a row whose X
    // has no value.
    ASSERT_EQ(Accessor().SetAsStringW(fX, x, *x == 0), 0);
    ASSERT_EQ(Accessor().Post(), 0) << LastErrorText();
  }
  std::unique_ptr<TVazSqlCommand> outer = Parse(u"SELECT X FROM Cikk WHERE EXISTS (SELECT * FROM Other)");
  std::unique_ptr<TVazSqlCommand> inner = Parse(u"SELECT * FROM Other WHERE Y = X");
  auto& sub_query = dynamic_cast<TVazSqlQuery&>(*inner);
  outer->SetContext(context_.get());
  TVazSqlVariable* variable = nullptr;
  ASSERT_TRUE(outer->CheckForOuterReference(&sub_query, u"X", variable));
  // The rows hold 5, 5, 6 and nothing. The first row marks the sub-query, the repeated 5 does not,
  // the step to 6 does, and so does the step from 6 to an empty field.
  const bool expected_marks[] = {true, false, true, true};
  ASSERT_EQ(Accessor().First(), 0);
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    if (row > 0) {
      ASSERT_EQ(Accessor().Next(), 0);
    }
    // Has to follow the move of the accessor, since it compares the variable with the row now
    // current.
    outer->UpdateOuterReferences();
    EXPECT_EQ(sub_query.MustRecalc(), expected_marks[row]);
    // Clears the mark, so that the next row shows its own change and not one left over from this
    // row.
    sub_query.Recalc();
  }
  EXPECT_TRUE(variable->DataType()->IsNull(variable->Value()));
}

// The execution layer names the relation that holds a sub-query's result.
TEST_F(SqlStatementsOnATable, ASubQueryPredicateTakesItsResultRelationByName) {
  std::unique_ptr<TVazSqlCommand> statement = Parse(u"SELECT A FROM Cikk WHERE X IN (SELECT A FROM Cikk)");
  auto& in = dynamic_cast<TVazSqlSubQueryComparison&>(*dynamic_cast<TVazSqlQuery&>(*statement)
                                                          .TableExpression()
                                                          ->GetSelect()
                                                          ->SearchCondition()
                                                          ->BooleanTerm()
                                                          ->BooleanFactor());
  EXPECT_EQ(in.SubResultSet(), nullptr);
  // The name is looked up among the open relations of the catalog, where Cikk is relation 1.
  in.ReplaceSubSelect(catalog_.get(), u"Cikk");
  EXPECT_EQ(in.SubResultSet(), catalog_->GetRelation(1));
  std::unique_ptr<TVazBooleanFactor> copy(in.Clone());
  // A clone points to the same relation as its original.
  EXPECT_EQ(dynamic_cast<TVazSqlSubQueryComparison&>(*copy).SubResultSet(), catalog_->GetRelation(1));
  // A name that is not open clears the earlier relation, so no stale result stays attached.
  in.ReplaceSubSelect(catalog_.get(), u"Nincs");
  EXPECT_EQ(in.SubResultSet(), nullptr);
}

// A filter may now hold sub-query and full-text predicates; until the
// execution layer computes them, preparing such a filter is refused with
// error 187 and leaves it unprepared.
TEST_F(SqlStatementsOnATable, FiltersWithSubQueryPredicatesAreRefusedClearly) {
  for (const char16_t* text : {u"A IN (SELECT X FROM Cikk)", u"EXISTS (SELECT * FROM Cikk) AND A = 1",
                               u"X > ALL (SELECT A FROM Cikk)", u"NOT CONTAINS('x' IN *)"}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    TVazSqlCondition condition(text, nullptr, context_.get());
    try {
      condition.Prepare(0);
      ADD_FAILURE() << "no error";
    } catch (const EVazEngine& e) {
      EXPECT_EQ(e.Code(), 187);
    }
    // Preparing either yields a whole condition tree or none: after the refusal no partly built
    // condition can be evaluated.
    EXPECT_EQ(condition.SearchCondition(), nullptr);
  }
}

}  // namespace
}  // namespace vaz
