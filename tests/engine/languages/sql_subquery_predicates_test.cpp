// Sub-query and full-text predicates read from conditions: their shape, the
// normalisation of «= ANY» to IN with the sub-query ordered by its first
// column, the refusal of TOP with ORDER BY in an IN sub-query, their texts,
// aliases carried into the sub-query, copies sharing it, and the visitor
// that finds outer references.
#include "engine/languages/sql_subquery_predicates.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/utf_text.h"
#include "engine/languages/sql_command.h"
#include "engine/languages/sql_parser.h"
#include "engine/languages/sql_parser_errors.h"
#include "engine/languages/sql_query.h"
#include "tests/engine/languages/sql_statement_text.h"

namespace vaz {
namespace {

using testing_support::ParseOne;

std::string U8(const std::u16string& text) { return Utf16ToUtf8(text); }

// A query over u whose WHERE is `condition`, optimized when asked.
struct QueryWithCondition {
  explicit QueryWithCondition(const std::u16string& condition, bool optimize = false)
      : statement(ParseOne(u"SELECT a FROM u WHERE " + condition)) {
    if (optimize) statement->Optimize();
  }
  TVazSqlQuery& Query() { return dynamic_cast<TVazSqlQuery&>(*statement); }
  TVazBooleanFactor* Predicate() {
    return Query().TableExpression()->GetSelect()->SearchCondition()->BooleanTerm()->BooleanFactor();
  }
  TVazSqlSubQueryComparison& Comparison() { return dynamic_cast<TVazSqlSubQueryComparison&>(*Predicate()); }

  std::unique_ptr<TVazSqlCommand> statement;
};

TEST(SqlSubQueryPredicates, Shapes) {
  struct Case {
    const char16_t* condition;
    TVazComparisonOperator op;
    bool is_all;
    bool is_not;
  } cases[] = {
      {u"x IN (SELECT y FROM t)", tcoIn, false, false},
      {u"x NOT IN (SELECT y FROM t)", tcoIn, false, true},
      {u"x = ANY (SELECT y FROM t)", tcoEqual, false, false},
      {u"x < SOME (SELECT y FROM t)", tcoLess, false, false},
      {u"x >= ALL (SELECT y FROM t)", tcoGreaterOrEqual, true, false},
      {u"NOT x <> all (SELECT y FROM t)", tcoUnequal, true, true},
      {u"EXISTS (SELECT * FROM t WHERE t.k = u.k)", tcoExists, false, false},
      {u"NOT EXISTS (SELECT * FROM t)", tcoExists, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.condition));
    QueryWithCondition q(c.condition);
    TVazSqlSubQueryComparison& comparison = q.Comparison();
    EXPECT_EQ(comparison.ComparisonOperator(), c.op);
    EXPECT_EQ(comparison.IsAll(), c.is_all);
    EXPECT_EQ(comparison.IsNot(), c.is_not);
    ASSERT_NE(comparison.SubQuery(), nullptr);
    EXPECT_TRUE(comparison.SubQuery()->IsTableUsed(u"t"));
    EXPECT_EQ(comparison.ExpressionLeft() != nullptr, c.op != tcoExists);
  }
  QueryWithCondition list(u"x IN (1, 2, 3)");
  EXPECT_EQ(dynamic_cast<TVazSqlSubQueryComparison*>(list.Predicate()), nullptr);
  EXPECT_EQ(list.Predicate()->ValueSet()->ExpressionCount(), 3);
}

TEST(SqlSubQueryPredicates, EqualsAnyBecomesInOrderedByTheFirstColumn) {
  for (const char16_t* condition : {u"x = ANY (SELECT s FROM t)", u"x = SOME (SELECT s FROM t ORDER BY s DESC)",
                                    u"x IN (SELECT s FROM t ORDER BY 2, s)"}) {
    SCOPED_TRACE(U8(condition));
    QueryWithCondition q(condition, true);
    TVazSqlSubQueryComparison& in = q.Comparison();
    EXPECT_EQ(in.ComparisonOperator(), tcoIn);
    const TVazSqlSortSpecificationList& order = in.SubQuery()->SortSpecificationList();
    ASSERT_EQ(order.GetCount(), 1);
    EXPECT_EQ(U8(order.GetItem(0)->ColumnNameOrIdx()), "1");
    EXPECT_TRUE(order.GetItem(0)->Asc());
    EXPECT_EQ(U8(in.SqlText()), "[x] IN (SELECT [s] FROM t ORDER BY [1]) ");
    // A second optimization leaves it as it is.
    q.statement->Optimize();
    EXPECT_EQ(in.SubQuery()->SortSpecificationList().GetCount(), 1);
  }
  // ALL stays a comparison, which has no text yet.
  QueryWithCondition all(u"x = ALL (SELECT s FROM t)", true);
  EXPECT_EQ(all.Comparison().ComparisonOperator(), tcoEqual);
  EXPECT_EQ(all.Comparison().SubQuery()->SortSpecificationList().GetCount(), 0);
  EXPECT_EQ(U8(all.Comparison().SqlText()), "<NOT YET IMPLEMENTED>");
  EXPECT_EQ(U8(all.Comparison().EasyText()), "NOT YET IMPLEMENTED");
}

TEST(SqlSubQueryPredicates, TopWithOrderByInAnInSubQueryIsRefused) {
  try {
    QueryWithCondition q(u"x IN (SELECT TOP 3 s FROM t ORDER BY s)", true);
    FAIL() << "no error";
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 187);
    EXPECT_EQ(e.Message(), "This feature is not supported: TOP in sub-query");
  }
  // TOP alone, or ORDER BY under EXISTS, is no reason.
  QueryWithCondition top(u"x IN (SELECT TOP 3 s FROM t)", true);
  top.statement->Optimize();
  EXPECT_EQ(top.Comparison().SubQuery()->SortSpecificationList().GetCount(), 1);
  QueryWithCondition exists(u"EXISTS (SELECT TOP 3 s FROM t ORDER BY s)", true);
  EXPECT_EQ(exists.Comparison().SubQuery()->SortSpecificationList().GetCount(), 1);
}

TEST(SqlSubQueryPredicates, CopiesShareTheSubQuery) {
  std::unique_ptr<TVazBooleanFactor> copy;
  TVazSqlQuery* shared = nullptr;
  {
    QueryWithCondition q(u"NOT x IN (SELECT s FROM t WHERE t.k = 1)");
    shared = q.Comparison().SubQuery();
    copy.reset(q.Predicate()->Clone());
    auto& clone = dynamic_cast<TVazSqlSubQueryComparison&>(*copy);
    EXPECT_EQ(clone.SubQuery(), shared);
    EXPECT_EQ(clone.SharedSubQuery().use_count(), 2);
  }
  // The original statement is gone; the copy still reads its sub-query.
  auto& clone = dynamic_cast<TVazSqlSubQueryComparison&>(*copy);
  EXPECT_EQ(clone.SubQuery(), shared);
  EXPECT_EQ(U8(clone.SqlText()), "NOT [x] IN (SELECT [s] FROM t WHERE [t.k] = 1) ");
}

TEST(SqlSubQueryPredicates, AnOuterAliasIsCarriedIntoTheSubQuery) {
  QueryWithCondition q(u"o.x IN (SELECT s FROM t WHERE t.k = o.k AND (o.j = 1 OR t.j = o.j))");
  q.Predicate()->ReplaceAlias(u"o", u"AliasFor_o");
  EXPECT_EQ(U8(q.Predicate()->SqlText()),
            "[AliasFor_o.x] IN (SELECT [s] FROM t WHERE [t.k] = [AliasFor_o.k] AND ([AliasFor_o.j] = 1 OR "
            "[t.j] = [AliasFor_o.j])) ");
}

TEST(SqlSubQueryPredicates, PreparingWithoutASubResultIsRefused) {
  QueryWithCondition q(u"EXISTS (SELECT * FROM t)");
  try {
    q.Predicate()->Prepare(nullptr, 0, {});
    FAIL() << "no error";
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 187);
  }
}

TEST(SqlFulltextPredicates, SearchColumns) {
  struct Case {
    const char16_t* condition;
    const char* table;
    std::vector<std::string> columns;
    bool is_not;
  } cases[] = {
      {u"CONTAINS('abc' IN t.a, b)", "", {"a", "b"}, false},
      {u"NOT CONTAINS('abc' IN *)", "", {""}, true},
      {u"CONTAINS('abc' IN t.*)", "t", {""}, false},
      {u"CONTAINS(:p IN a, t.b)", "t", {"a", "b"}, false},
      {u"CONTAINS('abc' IN )", "", {""}, false},
      {u"CONTAINS('abc' IN t.a, )", "t", {"a", "a"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.condition));
    QueryWithCondition q(c.condition);
    auto& predicate = dynamic_cast<TVazSqlFulltextPredicate&>(*q.Predicate());
    EXPECT_EQ(predicate.ComparisonOperator(), tcoContains);
    EXPECT_TRUE(predicate.IsFullText());
    EXPECT_EQ(predicate.IsNot(), c.is_not);
    EXPECT_EQ(U8(predicate.FullTextTable()), c.table);
    std::vector<std::string> columns;
    for (const std::u16string& name : predicate.SearchColumnNames()) columns.push_back(U8(name));
    EXPECT_EQ(columns, c.columns);
  }
  try {
    QueryWithCondition q(u"CONTAINS(abc IN a)");
    FAIL() << "no error";
  } catch (const ESqlParser& e) {
    EXPECT_EQ(e.Message(), "\"<string>\" expected but \"abc\" found");
  }
}

TEST(SqlFulltextPredicates, TextAliasAndCopy) {
  QueryWithCondition q(u"NOT CONTAINS('x' IN o.a)");
  TVazBooleanFactor* predicate = q.Predicate();
  predicate->ReplaceAlias(u"o", u"AliasFor_o");
  EXPECT_EQ(U8(predicate->SqlText()), "NOT CONTAINS('x' IN AliasFor_o)");
  EXPECT_EQ(U8(predicate->EasyText()), "<Not yet implemented>");
  std::unique_ptr<TVazBooleanFactor> copy(predicate->Clone());
  auto& clone = dynamic_cast<TVazSqlFulltextPredicate&>(*copy);
  EXPECT_EQ(U8(clone.FullTextTable()), "AliasFor_o");
  EXPECT_EQ(clone.SearchColumnNames().size(), 1u);
  int32_t current = 0;
  EXPECT_EQ(q.Query().TableExpression()->GetSelect()->SearchCondition()->GetFullTextSearchCondition(1, current),
            predicate);
  // Without a context the table is unknown.
  try {
    predicate->Prepare(nullptr, 0, {});
    FAIL() << "no error";
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 50);
  }
}

TEST(SqlOuterReferences, TheCorrelationVisitorSeesOnlyTheQuerysOwnNodes) {
  QueryWithCondition plain(u"k = 1 AND EXISTS (SELECT * FROM t WHERE t.k = 2)");
  EXPECT_FALSE(plain.Query().IsCorrelated());
  // An outer reference inside the nested sub-query does not count.
  TVazSqlSubQueryComparison& exists = dynamic_cast<TVazSqlSubQueryComparison&>(
      *plain.Query().TableExpression()->GetSelect()->SearchCondition()->BooleanTerm()->BooleanTerm()->BooleanFactor());
  TVazSqlQuery* inner = exists.SubQuery();
  inner->TableExpression()->GetSelect()->SearchCondition()->BooleanTerm()->BooleanFactor()->ExpressionLeft()
      ->ConvertColumnsToOuterRefs();
  EXPECT_TRUE(inner->IsCorrelated());
  EXPECT_FALSE(plain.Query().IsCorrelated());
  // One in its own WHERE does.
  plain.Predicate()->ExpressionLeft()->ConvertColumnsToOuterRefs();
  EXPECT_TRUE(plain.Query().IsCorrelated());

  QueryWithCondition select_list(u"k = 1");
  TVazSqlSelectExpression* select = select_list.Query().TableExpression()->GetSelect();
  select->GetSelectElement(0)->ScalarExpression()->ConvertColumnsToOuterRefs();
  EXPECT_TRUE(select_list.Query().IsCorrelated());
}

}  // namespace
}  // namespace vaz
