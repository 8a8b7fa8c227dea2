// Statement texts read into trees: the choice of statement kind and the
// separator rule, parse errors with their place, the shape of queries,
// joins and write statements, texts written back (a fixed point of parse
// and text), aliases, simplification and the UPDATE text of an assignment
// that still holds a sub-query.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/sql_command.h"
#include "engine/languages/sql_definition_statements.h"
#include "engine/languages/sql_parser.h"
#include "engine/languages/sql_parser_errors.h"
#include "engine/languages/sql_query.h"
#include "engine/languages/sql_write_statements.h"
#include "tests/engine/languages/sql_statement_text.h"

namespace vaz {
namespace {

using testing_support::ParseStatements;
using testing_support::ParseOne;

// Texts are compared as UTF-8 so that a failed expectation prints them readably.
std::string Text(const TVazSqlCommand& command) { return Utf16ToUtf8(command.GetSqlText()); }

TEST(SqlStatementParser, StatementsAreSeparatedBySemicolons) {
  // A semicolon at the very end closes the statement and does not open an empty one.
  EXPECT_EQ(ParseStatements(u"SELECT * FROM t;").size(), 1u);
  EXPECT_EQ(ParseStatements(u"SELECT * FROM t").size(), 1u);
  const auto two = ParseStatements(u"SELECT * FROM a; SELECT * FROM b");
  ASSERT_EQ(two.size(), 2u);
  // A table also counts as used when it is asked for by its file name with the .vazt extension.
  EXPECT_TRUE(two[1]->IsTableUsed(u"b.vazt"));

  // The first word does not settle the kind: UPDATE leads to an index or a data statement
  // depending on what follows, and CREATE to three different ones. TABLE t and a parenthesised
  // SELECT are queries.
  struct Case {
    const char16_t* text;
    const char* kind;
  } cases[] = {
      {u"UPDATE INDEX t.*", "update index"},   {u"UPDATE FULLTEXTINDEX t.f", "update index"},
      {u"UPDATE t SET a = 1", "update"},       {u"DELETE FROM t", "delete"},
      {u"INSERT INTO t VALUES (1)", "insert"}, {u"CREATE INDEX i ON t (a)", "create index"},
      {u"CREATE UNIQUE INDEX i ON t (a)", "create index"},
      {u"CREATE FULLTEXTINDEX f ON t (a) DICTIONARY d", "create fulltext"},
      {u"CREATE TABLE t (a INTEGER)", "create table"}, {u"ALTER TABLE t ADD b INTEGER", "alter table"},
      {u"DROP TABLE t", "drop"},               {u"TABLE t", "query"},
      {u"(SELECT a FROM t)", "query"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    std::unique_ptr<TVazSqlCommand> statement = ParseOne(c.text);
    const std::string kind = c.kind;
    TVazSqlCommand* s = statement.get();
    // Each kind name maps to one class, and "query" falls through to the last branch. When the
    // text did not yield exactly one statement, s is null, every cast gives null and the
    // expectation fails without a crash.
    const bool matches = kind == "update index"     ? dynamic_cast<TVazSqlUpdateIndexCommand*>(s) != nullptr
                         : kind == "update"          ? dynamic_cast<TVazSqlUpdateCommand*>(s) != nullptr
                         : kind == "delete"          ? dynamic_cast<TVazSqlDeleteCommand*>(s) != nullptr
                         : kind == "insert"          ? dynamic_cast<TVazSqlInsertCommand*>(s) != nullptr
                         : kind == "create index"    ? dynamic_cast<TVazSqlCreateIndexCommand*>(s) != nullptr
                         : kind == "create fulltext" ? dynamic_cast<TVazSqlCreateFulltextIndexCommand*>(s) != nullptr
                         : kind == "create table"    ? dynamic_cast<TVazSqlCreateTableCommand*>(s) != nullptr
                         : kind == "alter table"     ? dynamic_cast<TVazSqlAlterTableCommand*>(s) != nullptr
                         : kind == "drop"            ? dynamic_cast<TVazSqlDropCommand*>(s) != nullptr
                                                     : dynamic_cast<TVazSqlQuery*>(s) != nullptr;
    EXPECT_TRUE(matches);
  }
}

// Every text stands on one line, so the line number is 1 throughout. The column counts from 1 and
// points at the token that did not fit, or just past the text when it ends too early: "SELECT a"
// has 8 characters and reports column 9, and the empty text reports column 1.
TEST(SqlStatementParser, ParseErrorsCarryCodeMessageAndPlace) {
  struct Case {
    const char16_t* text;
    int16_t code;
    const char* message;
    // Some places follow from how far the parser reads. With two columns and three values the
    // error lies at column 34, the comma after the 2, before the third value is read. In "SET a +
    // 1 = 2" the whole expression is read first and refused as a column name at the "=" in column
    // 20.
    int32_t column;
  } cases[] = {
      {u"SELECT * FROM a;;", 56, "\"SELECT\" expected but \";\" found", 17},
      {u"SELECT * FROM a SELECT * FROM b", 56, "\"<end of statement>\" expected but \"SELECT\" found", 17},
      {u"CREATE VIEW v", 56, "\"TABLE\" expected but \"VIEW\" found", 8},
      {u"ALTER INDEX i", 56, "\"TABLE\" expected but \"INDEX\" found", 7},
      {u"", 56, "\"SELECT\" expected but \"<end of statement>\" found", 1},
      {u"SELECT DISTINCT TOP 10 a FROM t", 56, "\"<identifier>\" expected but \"TOP\" found", 17},
      {u"SELECT TOP x FROM t", 56, "\"<number>\" expected but \"x\" found", 12},
      {u"SELECT TOP 1.5 a FROM t", 25, "Syntax error in expression \"1.5\"", 12},
      {u"SELECT a", 56, "\"FROM\" expected but \"<end of statement>\" found", 9},
      {u"SELECT a # FROM t", 45, "The character \"#\" is not allowed here", 10},
      {u"SELECT a .# FROM t", 45, "The character \"#\" is not allowed here", 11},
      {u"SELECT 1.2.3.4 FROM t", 41, "Expression not complete", 8},
      {u"SELECT 12e FROM t", 46, "\"12e\" is not a valid number", 8},
      {u"SELECT * FROM (a", 56, "\")\" expected but \"<end of statement>\" found", 17},
      {u"SELECT * FROM t ORDER a", 56, "\"BY\" expected but \"a\" found", 23},
      {u"DELETE t", 56, "\"FROM\" expected but \"t\" found", 8},
      {u"INSERT INTO t (a, b) VALUES (1, 2, 3)", 150, "The value list contains more items the the column list", 34},
      {u"INSERT INTO t (a + 1) VALUES (1)", 56,
       "\"<name of table, index, column etc.>\" expected but \")\" found", 21},
      {u"INSERT INTO t (a) VALUES", 56, "\"(\" expected but \"<end of statement>\" found", 25},
      {u"INSERT INTO t (a) (1)", 56, "\"VALUES\" expected but \"(\" found", 19},
      {u"INSERT INTO t 1", 56, "\"(\" expected but \"1\" found", 15},
      {u"UPDATE t SET a = (b + 1) * 2", 56, "\"SELECT\" expected but \"b\" found", 19},
      {u"UPDATE t SET a + 1 = 2", 56, "\"<name of table, index, column etc.>\" expected but \"=\" found", 20},
      {u"CREATE TABLE t (a INTEGER) ENCRYPTION Blowfish", 56,
       "\"<end of statement>\" expected but \"ENCRYPTION\" found", 28},
      {u"CREATE TABLE t ENCRYPTION Blowfish (a INTEGER)", 56, "\"PASSWORD\" expected but \"(\" found", 36},
      {u"CREATE TABLE t PASSWORD 'x' (a INTEGER)", 56, "\"ENCRYPTION\" expected but \"(\" found", 29},
      {u"CREATE TABLE t ENCRYPTION Rot13 (a INTEGER)", 50, "Unknown identifier \"Rot13\"", 27},
      {u"CREATE TABLE t (a NUMBER)", 56, "\"<data type>\" expected but \"NUMBER\" found", 19},
      {u"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES p ON DELETE SET NULL)", 56,
       "\"CASCADE\" expected but \"SET\" found", 67},
      {u"CREATE TABLE t (CONSTRAINT c a INTEGER)", 56, "\"PRIMARY\" expected but \"a\" found", 30},
      {u"DROP t", 56, "\"TABLE\" expected but \"t\" found", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    try {
      // The statements are thrown away; the exception is what counts. An exception of another type
      // is not caught here and fails the test.
      ParseStatements(c.text);
      ADD_FAILURE() << "no error";
    } catch (const ESqlParser& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(e.ErrorLineNo(), 1);
      EXPECT_EQ(e.ErrorCharNo(), c.column);
      // The error carries the full source line and not just the part up to the error.
      EXPECT_EQ(Utf16ToUtf8(e.ErrorLine()), Utf16ToUtf8(c.text));
      EXPECT_EQ(Utf16ToUtf8(e.ErrorUnitName()), "SQL command");
    }
  }
}

TEST(SqlStatementParser, AnErrorOnTheThirdLineReportsThatLine) {
  // Both kinds of line break count as one line, so the WHERE line is the third in either text. The
  // reported line comes without its break, and the second "=" stands at its column 11.
  for (const char16_t* text : {u"SELECT a\r\nFROM t\r\nWHERE a = = 1", u"SELECT a\nFROM t\nWHERE a = = 1\n"}) {
    try {
      ParseStatements(text);
      ADD_FAILURE() << "no error";
    } catch (const ESqlParser& e) {
      EXPECT_EQ(e.Message(), "\"<identifier>\" expected but \"=\" found");
      EXPECT_EQ(e.ErrorLineNo(), 3);
      EXPECT_EQ(e.ErrorCharNo(), 11);
      EXPECT_EQ(Utf16ToUtf8(e.ErrorLine()), "WHERE a = = 1");
    }
  }
}

// Damaged statement texts end in an engine error or in a tree that writes
// itself back and optimizes; nothing else escapes, nothing crashes.
TEST(SqlStatementParser, DamagedTextsGiveParseErrorsOnly) {
  // The seeds cover queries, joins, set operations, sub-queries, write statements and definitions,
  // so that random edits reach the different branches of the parser.
  const char16_t* seeds[] = {
      u"SELECT a, b AS c FROM t x WHERE x.a > 1 ORDER BY a DESC",
      u"SELECT * FROM a LEFT OUTER JOIN b ON a.k = b.k CROSS JOIN c",
      u"SELECT a FROM t UNION ALL CORRESPONDING BY (a) SELECT a FROM u INTERSECT TABLE v",
      u"SELECT a FROM t WHERE a IN (SELECT TOP 3 b FROM u ORDER BY b) OR CONTAINS('x' IN t.a, b)",
      u"INSERT INTO t (a, b) VALUES (1, 'x'); UPDATE t SET a = (SELECT MAX(x) FROM u) WHERE c = 2",
      u"CREATE TABLE t LEVEL 4 ENCRYPTION AES PASSWORD 'p' (a INTEGER NOT NULL, c AUTOINC('[a]', 2) UNIQUE, "
      u"CONSTRAINT pk PRIMARY KEY (a), FOREIGN KEY (b) REFERENCES p (k) ON DELETE CASCADE, CHECK (a > 0))",
      u"ALTER TABLE t ADD c INTEGER, DROP d, RENAME e TO f; CREATE UNIQUE INDEX i ON t (a, b DESC); DROP INDEX t.i",
  };
  // These pieces open or close a construct, or leave a quote without its partner, which breaks a
  // text in more ways than random letters would.
  const char16_t* inserts[] = {u" SELECT ", u" FROM ", u" JOIN ", u" ON ", u" (", u") ", u" ALL ",
                               u" IN ",     u" NOT ",  u" ; ",    u"'",    u"\"", u",",    u"."};
  // The fixed seed makes each run try the same texts. The generator's sequence is laid down by the
  // C++ standard, and plain remainders keep the choices independent of the library's
  // distributions, so a failure can be repeated.
  std::mt19937 random(20261212);
  int trees = 0;
  for (int round = 0; round < 3000; ++round) {
    std::u16string text = seeds[random() % std::size(seeds)];
    for (int edit = 0; edit < 2; ++edit) {
      // The position may equal the length. An erase there removes nothing and an insert appends;
      // an erase that runs past the end stops at the end.
      const size_t pos = random() % (text.size() + 1);
      if (random() % 2 == 0) {
        text.erase(pos, 1 + random() % 8);
      } else {
        text.insert(pos, inserts[random() % std::size(inserts)]);
      }
    }
    SCOPED_TRACE(Utf16ToUtf8(text));
    try {
      // The text is written before and after Optimize because optimizing rebuilds parts of the
      // tree, and both shapes have to be writable.
      for (const auto& statement : ParseStatements(text)) {
        (void)statement->GetSqlText();
        statement->Optimize();
        (void)statement->GetSqlText();
        (void)statement->GetTableList();
      }
      ++trees;
    } catch (const EVazEngine&) {
    }
  }
  // Guards the test itself: if every damaged text were refused, the loop would pass without having
  // written or optimized a single tree.
  EXPECT_GT(trees, 0);
}

TEST(SqlQueryTrees, TheApplicationsGroupedCount) {
  std::unique_ptr<TVazSqlCommand> statement = ParseOne(
      u"SELECT ARA, COUNT(ARA) as CARA\r\nFROM T_Termek\r\nWHERE (ARA >= :Kezd) AND (ARA <= :Zar)\r\nGROUP BY ARA");
  auto* query = dynamic_cast<TVazSqlQuery*>(statement.get());
  ASSERT_NE(query, nullptr);
  const TVazSqlSelectExpression* select = query->TableExpression()->GetSelect();
  ASSERT_NE(select, nullptr);
  ASSERT_EQ(select->SelectElementCount(), 2);
  // An element without a label answers with an empty text, not with its column name.
  EXPECT_EQ(Utf16ToUtf8(select->GetLabel(0)), "");
  EXPECT_EQ(Utf16ToUtf8(select->GetLabel(1)), "CARA");
  EXPECT_TRUE(select->GetSelectElement(0)->ScalarExpression()->IsColumnName());
  EXPECT_TRUE(select->GetIsAggregated());
  ASSERT_EQ(select->TableReferences().GetCount(), 1);
  const TVazSqlTableReference* from = select->TableReferences().GetItem(0);
  EXPECT_FALSE(from->IsJoinedTable());
  EXPECT_EQ(Utf16ToUtf8(from->TableName()), "T_Termek");
  // A chain of ANDs is a linked list: each term holds one factor and the term after it, and the
  // last one has no further term. Two comparisons therefore give two levels.
  const TVazBooleanTerm* where = select->SearchCondition()->BooleanTerm();
  ASSERT_NE(where->BooleanTerm(), nullptr);
  EXPECT_EQ(where->BooleanTerm()->BooleanTerm(), nullptr);
  // A comparison in parentheses is a factor that wraps a search condition of its own.
  EXPECT_NE(where->BooleanFactor()->SearchCondition(), nullptr);
  EXPECT_NE(where->BooleanTerm()->BooleanFactor()->SearchCondition(), nullptr);
  EXPECT_EQ(select->GroupByExpressionCount(), 1);
  // The written form puts columns in brackets, drops the optional AS and turns line breaks into
  // blanks, while the parameters keep their names.
  EXPECT_EQ(Text(*query),
            "SELECT [ARA], COUNT([ARA]) CARA FROM T_Termek WHERE ([ARA] >= :Kezd) AND ([ARA] <= :Zar) GROUP BY [ARA]");
  EXPECT_EQ(Utf16ToUtf8(query->GetTableList()), "\"T_Termek\"");
  EXPECT_TRUE(query->IsTableUsed(u"T_Termek.vazt"));
  EXPECT_FALSE(query->IsTableUsed(u"T_Anyag"));
}

TEST(SqlQueryTrees, SelectListsLabelsAndTop) {
  // The select block belongs to the statement, which is destroyed when the lambda returns, so a
  // copy is handed out.
  auto select_of = [](const std::u16string& text) {
    std::unique_ptr<TVazSqlCommand> statement = ParseOne(text);
    auto* query = dynamic_cast<TVazSqlQuery*>(statement.get());
    EXPECT_NE(query, nullptr);
    std::unique_ptr<TVazSqlSelectExpression> copy(
        static_cast<TVazSqlSelectExpression*>(query->TableExpression()->GetSelect()->Clone()));
    return copy;
  };
  // TOP has to come before DISTINCT; the other order is among the parse errors above.
  auto top = select_of(u"SELECT TOP 10 DISTINCT a FROM t");
  EXPECT_EQ(top->TopCount(), 10);
  EXPECT_TRUE(top->IsDistinct());
  EXPECT_TRUE(select_of(u"SELECT t.* FROM t")->GetSelectElement(0)->IsQualifiedAsterisk());
  EXPECT_TRUE(select_of(u"SELECT * FROM t")->GetSelectElement(0)->IsUnqualifiedAsterisk());
  EXPECT_NE(select_of(u"SELECT t.a FROM t")->GetSelectElement(0)->ScalarExpression(), nullptr);
  EXPECT_EQ(Utf16ToUtf8(select_of(u"SELECT a x FROM t")->GetLabel(0)), "x");
  EXPECT_EQ(Utf16ToUtf8(select_of(u"SELECT a AS x FROM t")->GetLabel(0)), "x");
  EXPECT_EQ(Utf16ToUtf8(select_of(u"SELECT a AS \"my x\" FROM t")->GetLabel(0)), "my x");
  // A table alias may contain a dot and is then kept as one name.
  EXPECT_EQ(Utf16ToUtf8(select_of(u"SELECT a FROM t AS u.v")->TableReferences().GetItem(0)->TableAlias()), "u.v");

  // A label stays with its element as elements are taken out and put back
  // at the end (as the expansion of an asterisk does), and a position past
  // the list has no label but an error.
  auto moved = select_of(u"SELECT a, b AS y, c FROM t");
  // Reads the labels afresh from moved at each call, so the same lambda serves before and after
  // the moves.
  const auto labels = [&] {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < moved->SelectElementCount(); ++i) texts.push_back(Utf16ToUtf8(moved->GetLabel(i)));
    return texts;
  };
  EXPECT_EQ(labels(), (std::vector<std::string>{"", "y", ""}));
  // Each round takes the front element to the end together with its label. The order a, b, c
  // becomes b, c, a and then c, a, b, so the label y travels from position 1 to position 2.
  for (int32_t n = 0; n < 2; ++n) {
    // The label has to be read before its element is removed, because removing the element takes
    // the label with it.
    const std::u16string label = moved->GetLabel(0);
    moved->AddSelectElement(moved->RemoveSelectElement(0).release());
    moved->AddLabelForSelectElement(label);
  }
  EXPECT_EQ(labels(), (std::vector<std::string>{"", "", "y"}));
  EXPECT_EQ(Utf16ToUtf8(moved->GetSelectElement(2)->SqlText()), "[b]");
  // Put back without a label, b loses its y: the label does not survive in the old position.
  moved->AddSelectElement(moved->RemoveSelectElement(2).release());
  EXPECT_EQ(labels(), (std::vector<std::string>{"", "", ""}));
  // The list has three elements, so position 3 is the first one past its end.
  EXPECT_THROW((void)moved->GetLabel(3), std::out_of_range);
}

// "table.*" is found across blanks, line breaks and comments, as any other
// pair of tokens; a name that no "." follows starts an expression.
TEST(SqlQueryTrees, QualifiedAsteriskAcrossBlanksAndComments) {
  // The cases try both line comments, the block comment and a bracketed name between the table and
  // the asterisk. "t - 1" and "t / 2" begin like a comment but are arithmetic, and the asterisk of
  // COUNT(*) belongs to the function.
  struct Case {
    const char16_t* text;
    bool qualified_asterisk;
  } cases[] = {
      {u"SELECT t.* FROM t", true},           {u"SELECT t .* FROM t", true},
      {u"SELECT t\r\n\t. * FROM t", true},     {u"SELECT t -- c\n.* FROM t", true},
      {u"SELECT t // c\n.* FROM t", true},     {u"SELECT t /* c */ . /**/ * FROM t", true},
      {u"SELECT [t x].* FROM t", true},       {u"SELECT t -- c\n.a FROM t", false},
      {u"SELECT t - 1 FROM t", false},        {u"SELECT t / 2 FROM t", false},
      {u"SELECT t FROM t", false},            {u"SELECT COUNT(*) FROM t", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    std::unique_ptr<TVazSqlCommand> statement = ParseOne(c.text);
    auto* query = dynamic_cast<TVazSqlQuery*>(statement.get());
    ASSERT_NE(query, nullptr);
    const TVazSqlSelectElement* element = query->TableExpression()->GetSelect()->GetSelectElement(0);
    EXPECT_EQ(element->IsQualifiedAsterisk(), c.qualified_asterisk);
    // An element is either a qualified asterisk or an expression, so exactly one of the two checks
    // holds for each case.
    EXPECT_EQ(element->ScalarExpression() != nullptr, !c.qualified_asterisk);
  }
}

// The text reads as t UNION (u EXCEPT (v INTERSECT w)). Each table expression holds its own term
// and, below it, the expression for everything to the right of its operator.
TEST(SqlQueryTrees, SetOperationsNestToTheRight) {
  std::unique_ptr<TVazSqlCommand> statement = ParseOne(
      u"SELECT a FROM t UNION ALL CORRESPONDING BY (t.a, b) SELECT a FROM u EXCEPT SELECT a FROM v "
      u"INTERSECT ALL CORRESPONDING SELECT a FROM w");
  auto& query = dynamic_cast<TVazSqlQuery&>(*statement);
  EXPECT_FALSE(query.IsPrimitiveQuery());
  const TVazSqlTableExpression* first = query.TableExpression();
  EXPECT_TRUE(first->IsUnion());
  EXPECT_TRUE(first->WithDuplicates());
  ASSERT_TRUE(first->CorrespondingFields().has_value());
  EXPECT_EQ(first->CorrespondingFields()->size(), 2u);
  // The list was written as (t.a, b); the table qualifier is dropped and the plain column name
  // kept.
  EXPECT_EQ(Utf16ToUtf8(first->CorrespondingFields()->at(0)), "a");
  const TVazSqlTableExpression* second = first->TableExpression();
  ASSERT_NE(second, nullptr);
  // UNION and EXCEPT share one node type; IsUnion tells them apart.
  EXPECT_FALSE(second->IsUnion());
  EXPECT_FALSE(second->WithDuplicates());
  // INTERSECT binds tighter than the other two, so it is found one level lower, on the table term
  // and not on the expression.
  const TVazSqlTableTerm* intersect = second->TableExpression()->TableTerm();
  ASSERT_NE(intersect->TableTerm(), nullptr);
  EXPECT_TRUE(intersect->WithDuplicates());
  // CORRESPONDING without BY names no fields, which leaves the list without a value; that differs
  // from an empty list.
  EXPECT_FALSE(intersect->CorrespondingFields().has_value());
  EXPECT_EQ(Utf16ToUtf8(query.GetTableList()), "\"t\",\"u\",\"v\",\"w\"");
  // IsTableUsed answers no for t here although GetTableList names it: for this compound query the
  // table list is the one that gathers the tables of all operands.
  EXPECT_FALSE(query.IsTableUsed(u"t"));
  // The text carries neither ALL nor CORRESPONDING, so whoever needs them has to ask the tree.
  EXPECT_EQ(Text(query),
            "SELECT [a] FROM t UNION SELECT [a] FROM u EXCEPT SELECT [a] FROM v INTERSECT SELECT [a] FROM w");
}

// Joins with a condition nest to the left, cross joins to the right: a JOIN b JOIN c is (a, b), c
// while a CROSS JOIN b CROSS JOIN c is a, (b, c). Code that walks the tree has to expect a join on
// either side.
TEST(SqlQueryTrees, JoinsNestByKind) {
  std::unique_ptr<TVazSqlCommand> inner = ParseOne(u"SELECT * FROM a JOIN b ON a.k = b.k JOIN c ON b.k = c.k");
  const TVazSqlTableReference* top =
      dynamic_cast<TVazSqlQuery&>(*inner).TableExpression()->GetSelect()->TableReferences().GetItem(0);
  ASSERT_TRUE(top->IsJoinedTable());
  EXPECT_EQ(top->JoinType(), tjtInnerJoin);
  EXPECT_TRUE(top->Left()->IsJoinedTable());
  EXPECT_EQ(Utf16ToUtf8(top->Right()->TableName()), "c");
  EXPECT_EQ(Utf16ToUtf8(top->GetTableList()), "\"a\",\"b\",\"c\"");

  std::unique_ptr<TVazSqlCommand> cross = ParseOne(u"SELECT * FROM a CROSS JOIN b CROSS JOIN c");
  const TVazSqlTableReference* chain =
      dynamic_cast<TVazSqlQuery&>(*cross).TableExpression()->GetSelect()->TableReferences().GetItem(0);
  ASSERT_TRUE(chain->IsJoinedTable());
  EXPECT_EQ(chain->JoinType(), tjtCrossJoin);
  EXPECT_FALSE(chain->Left()->IsJoinedTable());
  ASSERT_TRUE(chain->Right()->IsJoinedTable());
  EXPECT_EQ(chain->JoinCondition(), nullptr);
  // A cross join has no condition, and its text must not contain an ON, which would not parse.
  EXPECT_EQ(Text(*cross).find("ON"), std::string::npos);

  // JOIN alone means an inner join, and OUTER may be left out. Parentheses around a join add no
  // node of their own.
  struct Case {
    const char16_t* text;
    TVazJoinType type;
  } kinds[] = {{u"a LEFT JOIN b ON a.k = b.k", tjtLeftOuterJoin},
               {u"a LEFT OUTER JOIN b ON a.k = b.k", tjtLeftOuterJoin},
               {u"a RIGHT OUTER JOIN b ON a.k = b.k", tjtRightOuterJoin},
               {u"a FULL JOIN b ON a.k = b.k", tjtFullOuterJoin},
               {u"a INNER JOIN b ON a.k = b.k", tjtInnerJoin},
               {u"(a JOIN b ON a.k = b.k)", tjtInnerJoin}};
  for (const Case& c : kinds) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    std::unique_ptr<TVazSqlCommand> statement = ParseOne(u"SELECT * FROM " + std::u16string(c.text));
    TVazSqlTableReference* join =
        dynamic_cast<TVazSqlQuery&>(*statement).TableExpression()->GetSelect()->TableReferences().GetItem(0);
    EXPECT_EQ(join->JoinType(), c.type);
    // Exchanges the two sides for every kind of join, so b moves to the left.
    join->Swap();
    EXPECT_EQ(Utf16ToUtf8(join->Left()->TableName()), "b");
  }
  std::unique_ptr<TVazSqlCommand> swapped = ParseOne(u"SELECT * FROM a LEFT JOIN b ON a.k = b.k");
  TVazSqlTableReference* left =
      dynamic_cast<TVazSqlQuery&>(*swapped).TableExpression()->GetSelect()->TableReferences().GetItem(0);
  left->Swap();
  // Swapping the sides of an outer join also turns its direction, so that the same table keeps its
  // unmatched rows.
  EXPECT_EQ(left->JoinType(), tjtRightOuterJoin);
}

// Parse, text, parse, text: the second text equals the first.
TEST(SqlStatementTexts, TextsAreAFixedPoint) {
  // The last UPDATE forms matter for grouping: subtraction chains, a negated parenthesis and a
  // difference subtracted from a sum change their meaning if parentheses are lost or moved.
  // Definition statements are absent because they write just a short stub that cannot be read
  // back.
  const char16_t* statements[] = {
      u"SELECT * FROM t",
      u"SELECT a, b AS c FROM t x WHERE x.a > 1",
      u"SELECT DISTINCT a FROM t ORDER BY a DESC, 2",
      u"SELECT t.*, u.b FROM t, u WHERE t.k = u.k",
      u"SELECT * FROM a JOIN b ON a.k = b.k",
      u"SELECT * FROM a INNER JOIN b ON a.k = b.k JOIN c ON b.k = c.k",
      u"SELECT * FROM a LEFT OUTER JOIN b ON a.k = b.k",
      u"SELECT * FROM a RIGHT JOIN b ON a.k = b.k AND a.j = b.j",
      u"SELECT * FROM a FULL OUTER JOIN b ON a.k = b.k",
      u"SELECT * FROM a CROSS JOIN b",
      u"SELECT * FROM a CROSS JOIN b CROSS JOIN c",
      u"SELECT * FROM a x LEFT JOIN b y ON x.k = y.k",
      u"SELECT * FROM a JOIN b ON a.k = b.k UNION SELECT * FROM c",
      u"SELECT a FROM t UNION SELECT a FROM u EXCEPT SELECT a FROM v",
      u"SELECT a FROM t INTERSECT SELECT a FROM u",
      u"(SELECT a FROM t) UNION (SELECT a FROM u) ORDER BY 1",
      u"TABLE t UNION TABLE u",
      u"SELECT a, COUNT(*) n FROM t GROUP BY a HAVING COUNT(*) > 1",
      u"SELECT a FROM t WHERE a IN (SELECT b FROM u)",
      u"SELECT a FROM t WHERE NOT a IN (SELECT b FROM u WHERE u.c = 1)",
      u"SELECT a FROM t WHERE EXISTS (SELECT b FROM u WHERE u.k = t.k)",
      u"SELECT a FROM t WHERE NOT EXISTS (SELECT * FROM u) AND a > 0",
      u"SELECT \"my col\" \"my label\" FROM \"my table\" \"my alias\"",
      u"SELECT CASE WHEN a > 1 THEN 'x' ELSE 'y' END FROM t ORDER BY t.a",
      u"INSERT INTO t (a, b) VALUES (1, 'x')",
      u"INSERT INTO t VALUES (1, 2.5, DATE '2015-06-14')",
      u"INSERT INTO t (a) SELECT x FROM u WHERE x > 2",
      u"UPDATE t SET a = a + 1, b = 'z' WHERE c = 2",
      u"UPDATE t SET a = a - b - c, b = 2 * (b + 1), c = -(c - 1) + (d) - (e - f)",
      u"UPDATE t SET a = (SELECT MAX(x) FROM u) WHERE c = 2",
      u"DELETE FROM t",
      u"DELETE FROM t WHERE a = 1 OR b IS NULL",
  };
  for (const char16_t* text : statements) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    // The comparison is between the first and second written text and not with the source, since
    // writing already normalises brackets, AS and blanks.
    const std::u16string first = ParseOne(text)->GetSqlText();
    std::u16string second;
    // A written text that the parser refuses is reported together with that text, and the loop
    // goes on with the remaining statements.
    try {
      second = ParseOne(first)->GetSqlText();
    } catch (const EVazEngine& e) {
      ADD_FAILURE() << Utf16ToUtf8(first) << ": " << e.Message();
    }
    EXPECT_EQ(Utf16ToUtf8(second), Utf16ToUtf8(first));
  }
}

TEST(SqlStatementTexts, TheWrittenForms) {
  // Exact texts, blanks included: a join ends its right table with a line feed followed by a
  // carriage return, and some forms end in a blank. A sort position is bracketed like a column.
  // TOP, and the ORDER BY of a sub-query in EXISTS, do not appear in the text.
  struct Case {
    const char16_t* text;
    const char* sql;
  } cases[] = {
      {u"SELECT a FROM t x", "SELECT [a] FROM t x"},
      {u"select a from t as x where x.a = 1", "SELECT [a] FROM t x WHERE [x.a] = 1"},
      {u"SELECT * FROM a CROSS JOIN b", "SELECT * FROM a CROSS JOIN b\n\r"},
      {u"SELECT * FROM a JOIN b ON a.k = b.k", "SELECT * FROM a INNER JOIN b\n\rON ([a.k] = [b.k])"},
      {u"SELECT TOP 5 a FROM t ORDER BY t.a DESC", "SELECT [a] FROM t ORDER BY [t.a] DESC"},
      {u"SELECT a FROM t ORDER BY 2 DESC", "SELECT [a] FROM t ORDER BY [2] DESC"},
      {u"TABLE t INTERSECT (SELECT a FROM u)", "TABLE t INTERSECT (SELECT [a] FROM u) "},
      {u"SELECT a FROM t WHERE EXISTS (SELECT * FROM u ORDER BY b)", "SELECT [a] FROM t WHERE Exists(SELECT * FROM u) "},
      {u"DELETE FROM t WHERE a = 1", "DELETE FROM t WHERE [a] = 1"},
      {u"INSERT INTO t (a, b) VALUES (1, 2)", "INSERT INTO t (a, b)  VALUES(1, 2) "},
      {u"INSERT INTO t (a) VALUES SELECT x FROM u", "INSERT INTO t (a)  SELECT [x] FROM u"},
      {u"UPDATE t SET a = 1, b = c WHERE d = 2", "UPDATE t SET [a] = 1, [b] = [c] WHERE [d] = 2"},
      {u"CREATE TABLE t (a INTEGER)", "CREATE TABLE..."},
      {u"DROP INDEX t.i", "DROP..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(Text(*ParseOne(c.text)), c.sql);
  }
}

// An assignment whose value is still a sub-query is written as the
// sub-query in parentheses; reading that text gives the same tree.
TEST(SqlStatementTexts, AnUpdateWithASubQueryIsWrittenWithIt) {
  std::unique_ptr<TVazSqlCommand> statement =
      ParseOne(u"UPDATE t SET a = a + 1, b = (SELECT MAX(x) FROM u) WHERE c = 2");
  auto& update = dynamic_cast<TVazSqlUpdateCommand&>(*statement);
  ASSERT_EQ(update.GetColumnCount(), 2);
  // An assignment has either an expression or a sub-query, and the getter of the other kind
  // returns null; callers can use that to tell them apart.
  EXPECT_NE(update.GetExpression(0), nullptr);
  EXPECT_EQ(update.GetSubQuery(0), nullptr);
  EXPECT_EQ(update.GetExpression(1), nullptr);
  ASSERT_NE(update.GetSubQuery(1), nullptr);
  EXPECT_TRUE(update.GetHasSubQueries());
  // The right operand of an operator is written in parentheses, so a + 1 comes out as [a] + (1).
  EXPECT_EQ(Text(update), "UPDATE t SET [a] = [a] + (1), [b] = (SELECT MAX([x]) FROM u) WHERE [c] = 2");

  // The write command takes the sub-query away and puts its result in.
  std::unique_ptr<TVazSqlQuery> taken = update.ReplaceSubquery(1, nullptr);
  EXPECT_NE(taken, nullptr);
  EXPECT_FALSE(update.GetHasSubQueries());
  update.ReplaceExpression(1, TVazExpression::CreateFactor(TVazSimpleFactor::CreateLiteral(u"7", 16)));
  EXPECT_EQ(Text(update), "UPDATE t SET [a] = [a] + (1), [b] = 7 WHERE [c] = 2");
}

TEST(SqlWriteTrees, InsertShapes) {
  // The checked cast tests the statement kind; release then moves the ownership over to a pointer
  // of the concrete type.
  auto insert_of = [](const std::u16string& text) {
    std::unique_ptr<TVazSqlCommand> statement = ParseOne(text);
    EXPECT_NE(dynamic_cast<TVazSqlInsertCommand*>(statement.get()), nullptr);
    return std::unique_ptr<TVazSqlInsertCommand>(static_cast<TVazSqlInsertCommand*>(statement.release()));
  };
  auto two = insert_of(u"INSERT INTO t (a, b) VALUES (1, 2)");
  EXPECT_EQ(two->GetColumnCount(), 2);
  EXPECT_EQ(two->GetValueCount(), 2);
  EXPECT_EQ(Utf16ToUtf8(two->GetColumnName(1)), "b");
  // Fewer values than columns are accepted by the parser; more are refused with error 150, as the
  // parse errors above show.
  EXPECT_EQ(insert_of(u"INSERT INTO t (a, b) VALUES (1)")->GetValueCount(), 1);
  // Without a column list the count is 0 after parsing. The columns are filled in by the first
  // prepare phase, which knows the table.
  EXPECT_EQ(insert_of(u"INSERT INTO t VALUES (1, 2)")->GetColumnCount(), 0);
  for (const char16_t* text : {u"INSERT INTO t (a) SELECT x FROM u", u"INSERT INTO t (a) VALUES SELECT x FROM u"}) {
    auto from_query = insert_of(text);
    ASSERT_NE(from_query->SourceQuery(), nullptr);
    // The list holds the target table first and then the tables of the source query.
    EXPECT_EQ(Utf16ToUtf8(from_query->GetTableList()), "\"t\",\"u\"");
  }
  auto replaced = insert_of(u"INSERT INTO t SELECT x FROM u");
  // The source query is taken out before the new one goes in, so the caller keeps the old one and
  // can still run it. The replacement reads a whole table by name, which makes it trivial.
  std::unique_ptr<TVazSqlQuery> old = replaced->ReleaseSourceQuery();
  replaced->ReplaceSourceQuery(u"SplitResult");
  EXPECT_EQ(Text(*replaced), "INSERT INTO t TABLE SplitResult");
  EXPECT_TRUE(replaced->SourceQuery()->TableExpression()->GetIsTrivial());

  std::unique_ptr<TVazSqlCommand> update = ParseOne(u"UPDATE Cikk SET a = 1");
  EXPECT_TRUE(update->IsTableUsed(u"Cikk.vazt"));
  // Table names are compared whole: Cikkek begins with Cikk but is another table.
  EXPECT_FALSE(update->IsTableUsed(u"Cikkek"));
  std::unique_ptr<TVazSqlCommand> deletion = ParseOne(u"DELETE FROM t");
  // A DELETE without WHERE has no condition object at all, so the pointer has to be checked before
  // use.
  EXPECT_EQ(dynamic_cast<TVazSqlDeleteCommand&>(*deletion).SearchCondition(), nullptr);
}

TEST(SqlQueryTrees, OptimizeMakesNamedPrimitives) {
  auto optimized = [](const std::u16string& text) {
    std::unique_ptr<TVazSqlCommand> statement = ParseOne(text);
    statement->Optimize();
    return std::unique_ptr<TVazSqlQuery>(static_cast<TVazSqlQuery*>(statement.release()));
  };
  auto plain = optimized(u"SELECT * FROM t");
  // SELECT * from a single table without further clauses is the table itself, so the select block
  // gives way to a primitive that holds just the name, and the text becomes TABLE t.
  auto* named = dynamic_cast<TVazSqlTableSimplePrimitive*>(plain->TableExpression()->TableTerm()->TablePrimitive());
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(Utf16ToUtf8(named->TableName()), "t");
  EXPECT_TRUE(plain->TableExpression()->GetIsTrivial());
  EXPECT_EQ(Text(*plain), "TABLE t");

  auto aliased = optimized(u"SELECT * FROM t x");
  // The simplification keeps the alias, which other parts of a statement may still refer to.
  EXPECT_EQ(Utf16ToUtf8(aliased->GetAliasList()), "\"x\"");
  // A WHERE, a DISTINCT or a second table each makes the result differ from the plain table, so
  // the select block has to stay.
  EXPECT_NE(optimized(u"SELECT * FROM t WHERE x = 1")->TableExpression()->GetSelect(), nullptr);
  EXPECT_NE(optimized(u"SELECT DISTINCT * FROM t")->TableExpression()->GetSelect(), nullptr);
  EXPECT_NE(optimized(u"SELECT * FROM a, b")->TableExpression()->GetSelect(), nullptr);

  // One level of parentheses around the whole body goes.
  auto nested = optimized(u"(SELECT a FROM t UNION SELECT a FROM u)");
  EXPECT_FALSE(nested->IsPrimitiveQuery());
  EXPECT_EQ(Text(*nested), "SELECT [a] FROM t UNION SELECT [a] FROM u");
  EXPECT_TRUE(optimized(u"(SELECT a FROM t WHERE a = 1)")->TableExpression()->GetIsSelect());

  // WHERE is optimized: the parentheses of single predicates go.
  EXPECT_EQ(Text(*optimized(u"SELECT a FROM t WHERE (a > 1) AND (b < 2)")),
            "SELECT [a] FROM t WHERE [a] > 1 AND [b] < 2");
}

TEST(SqlQueryTrees, AliasesAreReplacedByInternalNames) {
  std::unique_ptr<TVazSqlCommand> statement = ParseOne(
      u"SELECT x.a, x.*, y.b FROM Cikk x JOIN Tip y ON x.t = y.t WHERE x.b > 1 GROUP BY x.a HAVING COUNT(y.b) > 0 "
      u"ORDER BY x.a");
  auto& query = dynamic_cast<TVazSqlQuery&>(*statement);
  TVazSqlSelectExpression* select = query.TableExpression()->GetSelect();
  TVazSqlTableReference* join = select->TableReferences().GetItem(0);
  // Just x gets an internal name. For y none is set, so the table name Tip takes its place in the
  // list and in the rewritten columns. The name has to be set before ReplaceAliases runs.
  join->Left()->SetInternalName(u"AliasFor_Cikk");
  EXPECT_EQ(Utf16ToUtf8(query.GetAliasList()), "\"x\",\"y\"");
  EXPECT_EQ(Utf16ToUtf8(select->GetInternalNameList()), "\"AliasFor_Cikk\",\"Tip\"");
  query.ReplaceAliases();
  // The rewriting reaches the select list, the qualified asterisk, ON, WHERE, GROUP BY, HAVING and
  // ORDER BY. The FROM clause itself still shows the table names with their aliases.
  EXPECT_EQ(Text(query),
            "SELECT [AliasFor_Cikk.a], AliasFor_Cikk.*, [Tip.b] FROM Cikk x INNER JOIN Tip y\n\r"
            "ON ([AliasFor_Cikk.t] = [Tip.t]) WHERE [AliasFor_Cikk.b] > 1 GROUP BY [AliasFor_Cikk.a] "
            "HAVING COUNT([Tip.b]) > 0 ORDER BY [AliasFor_Cikk.a]");
  EXPECT_TRUE(query.IsTableUsed(u"AliasFor_Cikk"));
  EXPECT_TRUE(query.IsTableUsed(u"y"));
  // The join text starts with the internal name of the left table. Then come both sides of the
  // equation, each as the letter of the join kind, the table name and the key expression in
  // brackets.
  EXPECT_EQ(Utf16ToUtf8(join->EasyText()), "AliasFor_Cikk,ICikk[${AliasFor_Cikk.t}]=ITip[${Tip.t}]");
  // Sequence numbers count the tables inside joins from left to right, starting at 0: Cikk is 0
  // and Tip is 1, so 2 finds nothing.
  EXPECT_EQ(select->TableReferences().FindTableReferenceBySequenceNo(1), join->Right());
  EXPECT_EQ(select->TableReferences().FindTableReferenceBySequenceNo(2), nullptr);
}

TEST(SqlQueryTrees, EquateJoinTextsAndTheirErrors) {
  // The join is cloned because the statement that owns it ends with the lambda.
  auto join_of = [](const std::u16string& from) {
    std::unique_ptr<TVazSqlCommand> statement = ParseOne(u"SELECT * FROM " + from);
    auto& query = dynamic_cast<TVazSqlQuery&>(*statement);
    std::unique_ptr<TVazSqlTableReference> join(query.TableExpression()->GetSelect()->TableReferences().GetItem(0)->Clone());
    return join;
  };
  // The condition names b first, but the text puts the side of the left table first. The letter is
  // L for a left join, and a key may be an expression as long as it belongs to one table.
  EXPECT_EQ(Utf16ToUtf8(join_of(u"a LEFT JOIN b ON b.k = a.k + 1")->EasyText()), "a,La[(${a.k} + (1))]=Lb[${b.k}]");
  // Nested joins are listed one after the other, innermost first. The second pair starts from b
  // and not from a because its condition uses b.j.
  EXPECT_EQ(Utf16ToUtf8(join_of(u"a JOIN b ON a.k = b.k JOIN c ON b.j = c.j")->EasyText()),
            "a,Ia[${a.k}]=Ib[${b.k}],Ib[${b.j}]=Ic[${c.j}]");
  try {
    // Just an equality can be written as a pair of keys, so any other comparison is refused.
    join_of(u"a JOIN b ON a.k < b.k")->EasyText();
    ADD_FAILURE() << "no error";
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 56);
  }
  try {
    // The constant 1 refers to no table, so the right side of the equation gives no key for b.
    join_of(u"a JOIN b ON a.k = 1")->EasyText();
    ADD_FAILURE() << "no error";
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Message(), "Equate join has exactly one table on each side of the =");
  }
}

TEST(SqlQueryTrees, SelectBlockOperations) {
  std::unique_ptr<TVazSqlCommand> statement = ParseOne(u"SELECT a, b c FROM t WHERE a = 1 AND b = 2 HAVING a > 0");
  TVazSqlSelectExpression* select = dynamic_cast<TVazSqlQuery&>(*statement).TableExpression()->GetSelect();
  std::unique_ptr<TVazSqlSelectElement> removed = select->RemoveSelectElement(1);
  EXPECT_EQ(Utf16ToUtf8(removed->SqlText()), "[b]");
  EXPECT_EQ(select->SelectElementCount(), 1);
  // Deleting one factor closes the gap in the AND chain: of a = 1 AND b = 2 the second comparison
  // remains and moves to the front.
  select->DeleteFactor(select->SearchCondition()->BooleanTerm()->BooleanFactor());
  EXPECT_EQ(Utf16ToUtf8(select->GetSqlText()), "SELECT [a] FROM t WHERE [b] = 2 HAVING [a] > 0");
  select->DeleteFactor(select->SearchCondition()->BooleanTerm()->BooleanFactor());
  // With its last factor the whole condition goes, so that the text has no WHERE without content.
  EXPECT_EQ(select->SearchCondition(), nullptr);
  // The condition is moved out to the caller and the block keeps none, which allows it to be set
  // again as the search condition below.
  std::unique_ptr<TVazSearchCondition> having = select->ExtractHavingCondition();
  EXPECT_NE(having, nullptr);
  EXPECT_EQ(select->HavingCondition(), nullptr);
  select->SetSearchCondition(having.release());
  select->ReplaceUngroupedTable(u"GroupResult");
  // Replacing the table by the grouped result also drops the search condition set just before; the
  // select list stays as it was.
  EXPECT_EQ(Utf16ToUtf8(select->GetSqlText()), "SELECT [a] FROM GroupResult");
}

}  // namespace
}  // namespace vaz
