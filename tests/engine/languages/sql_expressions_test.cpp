// SQL condition and expression trees read from text: their shape, their SQL
// and RuzurAZ texts, optimisation, deletion of predicates and the parser's
// errors.
#include "engine/languages/sql_expressions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/languages/sql_column_definition.h"
#include "engine/languages/sql_parser.h"
#include "engine/languages/sql_parser_errors.h"
#include "tests/engine/languages/sql_test_text.h"

namespace vaz {
namespace {

// Parses without a catalog, so the names are not looked up. Parsing ends quietly at the first
// token that cannot continue the condition, and what follows goes unnoticed: "a = 1 b" gives a =
// 1.
std::unique_ptr<TVazSearchCondition> Parse(const std::u16string& text) {
  TSqlParser parser;
  parser.SetStatementText(text);
  return parser.ParseCondition(nullptr);
}

// In contrast to Parse, this insists that the whole text is used and raises an error for a
// leftover token.
std::unique_ptr<TVazExpression> ParseCalculated(const std::u16string& text) {
  return testing_support::ParseWholeExpression(text);
}

std::string Sql(const std::u16string& text) { return Utf16ToUtf8(Parse(text)->SqlText()); }
std::string Raz(const std::u16string& text) { return Utf16ToUtf8(Parse(text)->EasyText()); }

// Optimize reshapes the tree in place, and the text written afterwards shows the outcome.
std::string Optimized(const std::u16string& text) {
  std::unique_ptr<TVazSearchCondition> condition = Parse(text);
  condition->Optimize();
  return Utf16ToUtf8(condition->SqlText());
}

// The trees lean to the right. A condition holds one AND term and, through SearchCondition, the
// rest of the OR chain; a term holds one predicate and, through BooleanTerm, the rest of the AND
// chain. A null link ends the chain, so this filter has no OR tail and a second term without a
// successor.
TEST(SqlExpressionTrees, AFilterIsOneAndTermOfTwoPredicates) {
  std::unique_ptr<TVazSearchCondition> condition = Parse(u"TIP <> '' and CTIP > 0");
  EXPECT_EQ(condition->SearchCondition(), nullptr);
  const TVazBooleanTerm* term = condition->BooleanTerm();
  ASSERT_NE(term->BooleanTerm(), nullptr);
  EXPECT_EQ(term->BooleanTerm()->BooleanTerm(), nullptr);
  const TVazBooleanFactor* tip = term->BooleanFactor();
  EXPECT_EQ(tip->ComparisonOperator(), tcoUnequal);
  EXPECT_TRUE(tip->ExpressionLeft()->IsColumnName());
  ASSERT_TRUE(tip->ExpressionRight()->IsLiteral());
  // Without Prepare a literal keeps the type suggested by its own spelling, a String for quotes
  // and an integer for 0, whatever the column may be.
  EXPECT_EQ(tip->ExpressionRight()->FirstFactor()->DataType()->ColumnType(), ctString);
  const TVazBooleanFactor* ctip = term->BooleanTerm()->BooleanFactor();
  EXPECT_EQ(ctip->ComparisonOperator(), tcoGreater);
  EXPECT_TRUE(IsIntegerType(ctip->ExpressionRight()->FirstFactor()->DataType()));
  EXPECT_EQ(Utf16ToUtf8(condition->SqlText()), "[TIP] <> '' AND [CTIP] > 0");
}

// Additive chains are written with the tail in parentheses and its sign turned where needed: a - b
// - c becomes a - (b + (c)), and with 10, 3 and 2 both give 5. Products keep their order without
// parentheses. In the RuzurAZ text the LIKE wildcards _ and % become ? and *.
TEST(SqlExpressionTrees, SqlAndRuzurAzTexts) {
  // NOT BETWEEN is kept as a negated BETWEEN, so its text starts with NOT. A table given as a file
  // path is reduced to its bare name, kunden. A text containing an apostrophe is put in double
  // quotes for RuzurAZ, where SQL doubles the apostrophe.
  struct Case {
    const char16_t* text;
    const char* sql;
    const char* raz;
  } cases[] = {
      {u"x IN (1, 2)", "[x] IN (1, 2)", "${x} in [1, 2]"},
      {u"Name LIKE 'A_b%'", "[Name] LIKE 'A_b%'", "${Name} LIKE 'A?b*'"},
      {u"a - b - c = 1", "[a] - ([b] + ([c])) = 1", "${a} - (${b} + (${c})) = 1"},
      {u"a - b + c = 1", "[a] - ([b] - ([c])) = 1", "${a} - (${b} - (${c})) = 1"},
      {u"a / b * c > 0", "[a]/[b]*[c] > 0", "${a} / ${b} * ${c} > 0"},
      {u"a DIV 2 MOD 3 = 0", "[a] DIV 2 MOD 3 = 0", "${a} div 2 mod 3 = 0"},
      {u"x BETWEEN 1 AND 5", "[x] BETWEEN 1 AND 5", "${x} VON 1 BIS 5"},
      {u"x NOT BETWEEN 1 AND 5", "NOT [x] BETWEEN 1 AND 5", "NOT ${x} VON 1 BIS 5"},
      {u"x IS NULL or y is not null", "[x] IS NULL OR [y] IS NOT NULL", "IsUndef(${x}) OR NOT IsUndef (${y})"},
      {u"-(a + 1) < 2", "-([a] + (1)) < 2", "-(${a} + (1)) < 2"},
      {u"\"DAT\" >= '2015.06.14' AND OK <> 'true'", "[DAT] >= '2015.06.14' AND [OK] <> 'true'",
       "${DAT} >= '2015.06.14' AND ${OK} <> 'true'"},
      {u"n = 'It''s' or m = 'say \"x\"'", "[n] = 'It''s' OR [m] = 'say \"x\"'", "${n} = \"It's\" OR ${m} = 'say \"x\"'"},
      {u"d = DATE '2015-06-14'", "[d] = DATE'2015-06-14'", "${d} = 14.06.2015"},
      {u"b = TRUE", "[b] = TRUE", "${b} = True"},
      {u"p = :Kezd + 1", "[p] = :Kezd + (1)", "${p} =  + (1)"},
      {u"[c:\\data\\kunden.dat].X = T.Y", "[kunden.X] = [T.Y]", "${kunden.X} = ${T.Y}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sql(c.text), c.sql) << Utf16ToUtf8(c.text);
    if (*c.raz != 0) {  // parameters have no RuzurAZ text
      EXPECT_EQ(Raz(c.text), c.raz) << Utf16ToUtf8(c.text);
    }
  }
}

TEST(SqlExpressionTrees, RuzurAzTextOfANullComparison) {
  // An empty text of a type other than String counts as NULL.
  EXPECT_EQ(Raz(u"x = ''"), "${x} = ''") << "an empty String stays";
  EXPECT_EQ(Raz(u"x = NULL"), "${x} = null") << "the NULL literal has a text";
  // A parameter has no RuzurAZ text, so it counts as NULL.
  EXPECT_EQ(Raz(u"x = :p"), "NOT ${x}");
  EXPECT_EQ(Raz(u"NOT :p <> x"), "${x}");
  // Equality with NULL can be expressed as a test of the column alone, but an ordering such as <
  // has no such form and is an error.
  try {
    Raz(u"x < :p");
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 44);
  }
}

// The second writing is compared with the first, not with the input, since writing normalises:
// names gain brackets and spacing changes. A stable text shows that quotes, escapes, negative
// numbers and date literals are read back as they were written.
TEST(SqlExpressionTrees, SqlTextReadsBackToItself) {
  const char16_t* texts[] = {
      u"Name = 'O''Neil'",
      u"Name LIKE 'a!%' ESCAPE '!'",
      u"NOT (x = 1 OR y = 2) AND z IN (1, 'a''b', -3)",
      u"d * e / 2 > -1.5",
      u"d BETWEEN DATE '2015-01-01' AND DATE '2015-12-31' OR t < TIME '12:30'",
      u"x IS NOT NULL AND s HAS 'x' AND u <> ''",
  };
  // Additive chains keep their meaning but gain parentheses on each
  // reading, as the tail is written in parentheses.
  for (const char16_t* text : texts) {
    const std::u16string once = Parse(text)->SqlText();
    const std::u16string twice = Parse(once)->SqlText();
    EXPECT_EQ(Utf16ToUtf8(twice), Utf16ToUtf8(once)) << Utf16ToUtf8(text);
  }
  std::unique_ptr<TVazSearchCondition> like = Parse(Parse(u"Name LIKE 'a!%' ESCAPE '!'")->SqlText());
  // Checked in the tree as well, since an escape character lost on both readings would leave the
  // two texts equal.
  EXPECT_EQ(like->BooleanTerm()->BooleanFactor()->LikeEscapeChar(), u'!');
  std::unique_ptr<TVazSearchCondition> quote = Parse(Parse(u"Name = 'O''Neil'")->SqlText());
  // The doubled quote exists just in the text; the value in the tree has a single one.
  EXPECT_EQ(Utf16ToUtf8(quote->BooleanTerm()->BooleanFactor()->ExpressionRight()->LiteralValue()), "O'Neil");
}

// Besides dropping needless parentheses and double negation, Optimize merges A = B OR (A IS NULL
// AND B IS NULL) into one comparison that also holds for two nulls. This requires the comparison
// to come first and both null tests to name its two columns; with C in place of B, or the null
// tests in front, the OR stays.
TEST(SqlExpressionTrees, Optimize) {
  struct Case {
    const char16_t* text;
    const char* optimized;
  } cases[] = {
      {u"NOT (x = 1)", "NOT [x] = 1"},
      {u"((x = 1))", "[x] = 1"},
      {u"NOT (NOT (x = 1))", "[x] = 1"},
      {u"A = B OR (A IS NULL AND B IS NULL)", "[A] <unknown op> [B]"},
      {u"B = A OR B IS NULL AND A IS NULL", "[B] <unknown op> [A]"},
      {u"NOT A <> B OR (B IS NULL AND A IS NULL)", "[A] <unknown op> [B]"},
      {u"(A IS NULL AND B IS NULL) OR A = B", "([A] IS NULL AND [B] IS NULL) OR [A] = [B]"},
      {u"A = B OR A IS NULL", "[A] = [B] OR [A] IS NULL"},
      {u"A = B OR (NOT A IS NULL AND NOT B IS NULL)", "[A] = [B] OR NOT [A] IS NULL AND NOT [B] IS NULL"},
      {u"A = B OR (A IS NULL AND C IS NULL)", "[A] = [B] OR [A] IS NULL AND [C] IS NULL"},
  };
  for (const Case& c : cases) EXPECT_EQ(Optimized(c.text), c.optimized) << Utf16ToUtf8(c.text);
  std::unique_ptr<TVazSearchCondition> merged = Parse(u"a = b OR (a IS NULL AND b IS NULL)");
  merged->Optimize();
  // The merged operator has no SQL spelling and is written as "<unknown op>", so the tree is
  // inspected for tcoEqualNull. The OR tail has to be gone, or the null tests would be evaluated
  // twice.
  EXPECT_EQ(merged->BooleanTerm()->BooleanFactor()->ComparisonOperator(), tcoEqualNull);
  EXPECT_EQ(merged->SearchCondition(), nullptr);
}

TEST(SqlExpressionTrees, AnExpressionKeepsItsTermsWhenCopiedOrGivenATerm) {
  // Made from a term of two factors: the term's tail comes along.
  TVazExpression made(new TVazTerm(TVazSimpleFactor::CreateColumnReference(u"a"), dboMultiply,
                                   new TVazTerm(TVazSimpleFactor::CreateColumnReference(u"b"), dboMultiply, nullptr)),
                      dboPlus, nullptr);
  ASSERT_NE(made.Term(), nullptr);
  ASSERT_NE(made.Term()->Term(), nullptr);
  EXPECT_EQ(Utf16ToUtf8(made.SqlText()), "[a]*[b]");
  // The first factor is a column, but the term goes on, so the expression as a whole is not a
  // column name.
  EXPECT_FALSE(made.IsColumnName());

  // A copy owns terms and factors of its own.
  std::unique_ptr<TVazExpression> parsed = ParseCalculated(u"a * b + c");
  std::unique_ptr<TVazExpression> copy(parsed->Clone());
  EXPECT_EQ(copy->SqlText(), parsed->SqlText());
  EXPECT_NE(copy->Term(), parsed->Term());
  EXPECT_NE(copy->FirstFactor(), parsed->FirstFactor());
  ASSERT_NE(copy->Term()->Term(), nullptr);
  EXPECT_NE(copy->Term()->Term(), parsed->Term()->Term());
  // The original is destroyed before the copy is written, so a node still shared between them
  // would show up here as an access to freed memory.
  parsed.reset();
  EXPECT_EQ(Utf16ToUtf8(copy->SqlText()), "[a]*[b] + ([c])");

  // One of a single factor is that factor's column; an empty one has none.
  std::unique_ptr<TVazExpression> column(TVazExpression::CreateFactor(TVazSimpleFactor::CreateColumnReference(u"x")));
  EXPECT_TRUE(column->IsColumnName());
  // The default-constructed expression has no term, and the queries must cope with that instead of
  // following a null pointer.
  const TVazExpression empty;
  EXPECT_EQ(empty.Term(), nullptr);
  EXPECT_EQ(empty.FirstFactor(), nullptr);
  EXPECT_FALSE(empty.IsColumnName());
  EXPECT_FALSE(empty.IsLiteral());
}

// DeleteFactor returns true when the deleted predicate was the last one, leaving nothing to write,
// and false while others remain. When an AND term runs empty, the OR tail takes its place: after a
// and b are gone, c = 3 is the first term. The first predicate is therefore fetched anew for each
// call.
TEST(SqlExpressionTrees, DeleteFactorAndAppendFactor) {
  std::unique_ptr<TVazSearchCondition> condition = Parse(u"a = 1 AND b = 2 OR c = 3");
  EXPECT_FALSE(condition->DeleteFactor(condition->BooleanTerm()->BooleanFactor()));
  EXPECT_EQ(Utf16ToUtf8(condition->SqlText()), "[b] = 2 OR [c] = 3");
  EXPECT_FALSE(condition->DeleteFactor(condition->BooleanTerm()->BooleanFactor()));
  EXPECT_EQ(Utf16ToUtf8(condition->SqlText()), "[c] = 3");
  EXPECT_TRUE(condition->DeleteFactor(condition->BooleanTerm()->BooleanFactor()));

  // Both conditions are given up to the call, and its result is the one to own. Each side is put
  // in parentheses: without them a = 1 OR b = 2 AND c = 3 would hold for a = 1 whatever c is.
  std::unique_ptr<TVazSearchCondition> both(Parse(u"a = 1 OR b = 2").release()->AppendFactor(Parse(u"c = 3").release()));
  EXPECT_EQ(Utf16ToUtf8(both->SqlText()), "([a] = 1 OR [b] = 2) AND ([c] = 3)");
  std::unique_ptr<TVazSearchCondition> copy(both->Clone());
  EXPECT_EQ(copy->SqlText(), both->SqlText());
}

TEST(SqlExpressionTrees, QueriesAndRewriting) {
  std::unique_ptr<TVazSearchCondition> condition = Parse(u"t.a + u.b + t.c * 2 = :p AND 1 + 2 = 3");
  const TVazBooleanFactor* first = condition->BooleanTerm()->BooleanFactor();
  // The terms after the first form a nested expression, whose tables appear as one quoted item in
  // the list.
  EXPECT_EQ(Utf16ToUtf8(first->ExpressionLeft()->InvolvedTables()), "t,\"t,u\"");
  EXPECT_FALSE(first->ExpressionLeft()->IsConstant());
  // A parameter counts as constant because it reads no column.
  EXPECT_TRUE(first->ExpressionRight()->IsConstant());
  EXPECT_TRUE(condition->BooleanTerm()->BooleanTerm()->BooleanFactor()->ExpressionLeft()->IsConstant());
  // The alias matches regardless of case and is replaced throughout the chain, including t.c
  // inside a product; u.b stays as it was.
  condition->ReplaceAlias(u"T", u"Cikk");
  EXPECT_EQ(Utf16ToUtf8(condition->SqlText()), "[Cikk.a] + ([u.b] + ([Cikk.c]*2)) = :p AND 1 + (2) = 3");
  std::unique_ptr<TVazExpression> a = ParseCalculated(u"x * 2 + y");
  std::unique_ptr<TVazExpression> b = ParseCalculated(u"X*2+Y");
  std::unique_ptr<TVazExpression> c = ParseCalculated(u"x * 2 - y");
  // Spacing and the case of names do not matter, whereas the operator does. The comparison is by
  // structure, not by value.
  EXPECT_TRUE(a->IsSyntacticallyEqual(b.get()));
  EXPECT_FALSE(a->IsSyntacticallyEqual(c.get()));
  // Functions of the same arguments are equal only when they are the same.
  EXPECT_TRUE(ParseCalculated(u"UPPER(x) + 1")->IsSyntacticallyEqual(ParseCalculated(u"upper(X)+1").get()));
  EXPECT_FALSE(ParseCalculated(u"UPPER(x)")->IsSyntacticallyEqual(ParseCalculated(u"LOWER(x)").get()));
  EXPECT_FALSE(ParseCalculated(u"ABS(x)")->IsSyntacticallyEqual(ParseCalculated(u"TRIM(x)").get()));
  // Columns turned into outer references are written bare, without the brackets of a column name.
  a->ConvertColumnsToOuterRefs();
  EXPECT_TRUE(a->FirstFactor()->IsOuterReference());
  EXPECT_EQ(Utf16ToUtf8(a->SqlText()), "x*2 + (y)");
}

// Negating gives the operator that holds when the first does not, mirroring the one to use after
// swapping the operands: a < 5 is negated to a >= 5 and mirrored to 5 > a. Operators without such
// a counterpart give tcoNone, which callers have to handle.
TEST(SqlExpressionTrees, NegatedAndMirroredComparisons) {
  struct Case {
    TVazComparisonOperator op, negated, mirrored;
  } cases[] = {
      {tcoIsNull, tcoIsNotNull, tcoNone},       {tcoIsNotNull, tcoIsNull, tcoNone},
      {tcoEqual, tcoUnequal, tcoEqual},         {tcoUnequal, tcoEqual, tcoUnequal},
      {tcoLess, tcoGreaterOrEqual, tcoGreater}, {tcoLessOrEqual, tcoGreater, tcoGreaterOrEqual},
      {tcoGreater, tcoLessOrEqual, tcoLess},    {tcoGreaterOrEqual, tcoLess, tcoLessOrEqual},
      {tcoEqualNull, tcoNone, tcoEqualNull},    {tcoLike, tcoNone, tcoNone},
      {tcoIn, tcoNone, tcoNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NegateComparison(c.op), c.negated) << int(c.op);
    EXPECT_EQ(MirrorComparison(c.op), c.mirrored) << int(c.op);
  }
}

// The column counts from 1 and points at the offending token, or just past the end when the text
// stops too early, as for OK with column 3. DAT is a keyword when bare, which is why the texts
// elsewhere quote it.
TEST(SqlExpressionTrees, ParserErrorsAndWhereConditionsEnd) {
  struct Case {
    const char16_t* text;
    int16_t code;
    int32_t column;
    // An empty part is found in any message, so those cases check the code and the column alone.
    const char* message_part;
  } cases[] = {
      {u"NOT NOT a = 1", 56, 5, "\"<identifier>\" expected but \"NOT\" found"},
      {u"OK", 56, 3, "\"=\" expected"},
      {u"DAT = 1", 56, 1, "\"<identifier>\" expected but \"DAT\" found"},
      {u"x LIKE 'a' ESCAPE '!!'", 25, 19, ""},
      {u"d = DATE 5", 56, 10, ""},
  };
  for (const Case& c : cases) {
    try {
      Parse(c.text);
      ADD_FAILURE() << Utf16ToUtf8(c.text);
    } catch (const EVazCompilerError& e) {
      EXPECT_EQ(e.Code(), c.code) << Utf16ToUtf8(c.text) << ": " << e.what();
      EXPECT_EQ(e.ErrorCharNo(), c.column) << Utf16ToUtf8(c.text) << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(Sql(u"TIP <> '' Xor CTIP > 0"), "[TIP] <> ''");
  EXPECT_EQ(Sql(u"a = 1 b"), "[a] = 1");
  EXPECT_EQ(Sql(u"(ARA >= :Kezd) AND (ARA <= :Zar)"), "([ARA] >= :Kezd) AND ([ARA] <= :Zar)");
  // An opening parenthesis may begin a nested condition or an arithmetic expression. The case
  // above needs the first reading and this one the second.
  EXPECT_EQ(Sql(u"((a) + 1) > 2"), "(([a]) + (1)) > 2");
  try {
    ParseCalculated(u"a + 1 b");
    FAIL() << "no error";
  } catch (const EVazSqlUnexpectedToken& e) {
    EXPECT_NE(std::string(e.what()).find("\"<end of statement>\" expected but \"b\" found"), std::string::npos)
        << e.what();
  }
}

// GetFullTextSearchCondition numbers the full-text predicates from 1 across the whole tree, going
// into nested conditions before the OR tail.
TEST(SqlExpressionTrees, FullTextPredicatesAreFoundInWalkingOrder) {
  // a, b and d become full-text predicates: b inside the nested condition
  // comes before d in the OR tail, c stays an ordinary comparison.
  std::unique_ptr<TVazSearchCondition> condition = Parse(u"a = 1 AND (b = 2 OR c = 3) OR d = 4");
  TVazBooleanTerm* first = condition->BooleanTerm();
  TVazBooleanFactor* a = first->BooleanFactor();
  TVazSearchCondition* nested = first->BooleanTerm()->BooleanFactor()->SearchCondition();
  ASSERT_NE(nested, nullptr);
  TVazBooleanFactor* b = nested->BooleanTerm()->BooleanFactor();
  TVazBooleanFactor* d = condition->SearchCondition()->BooleanTerm()->BooleanFactor();
  // The operators are set by hand on a parsed tree, which keeps the test independent of the syntax
  // for full-text predicates.
  a->SetComparisonOperator(tcoContains);
  b->SetComparisonOperator(tcoFullTextRank);
  d->SetComparisonOperator(tcoContains);
  const TVazBooleanFactor* expected[] = {a, b, d, nullptr};
  for (int32_t index = 1; index <= 4; ++index) {
    // current is a running count carried through the recursive search, so it must start at 0 for
    // each call. Asking for the fourth of three gives a null pointer and leaves the count at 3.
    int32_t current = 0;
    EXPECT_EQ(condition->GetFullTextSearchCondition(index, current), expected[index - 1]) << index;
    EXPECT_EQ(current, index <= 3 ? index : 3) << index;
  }
  int32_t current = 0;
  EXPECT_EQ(Parse(u"x = 1")->GetFullTextSearchCondition(1, current), nullptr);
  EXPECT_EQ(current, 0);
}

// Passes the parser method to be tried as a member pointer.
std::unique_ptr<TVazSqlColumnDefinition> DataType(const std::u16string& text) {
  return testing_support::ParseWhole(text, &TSqlParser::ParseDataType);
}

// An AUTOINC start value that is no integer is ignored, so 2.5 gives the default 1. ENUM takes its
// items with or without commas and joins them by commas into the string parameter, which holds the
// target table for LINK and RELATION and the collation for VARCHAR.
TEST(SqlExpressionTrees, ColumnOnlyDataTypes) {
  struct Case {
    const char16_t* text;
    TVazSqlType type;
    int32_t precision;
    const char16_t* param;
    bool may_be_null;
  } cases[] = {
      {u"AUTOINC", sqlAutoInc, 1, u"", false},
      {u"AUTOINC('{Kod}', 5) NOT NULL UNIQUE", sqlAutoInc, 5, u"{Kod}", true},
      {u"AUTOINC('x' 3)", sqlAutoInc, 3, u"x", false},
      {u"AUTOINC('x')", sqlAutoInc, 1, u"x", false},
      {u"AUTOINC(7) UNIQUE", sqlAutoInc, 7, u"", true},
      {u"AUTOINC(2.5)", sqlAutoInc, 1, u"", false},
      {u"LINK(Cikk)", sqlLink, 0, u"Cikk", true},
      {u"RELATION(\"Cikk tábla\") NOT NULL", sqlRelation, 0, u"Cikk tábla", false},
      {u"ENUM(piros, \"zöld\" kek)", sqlEnum, 0, u"piros,zöld,kek", true},
      {u"ENUM()", sqlEnum, 0, u"", true},
      {u"INTEGER NOT NULL", sqlInteger, 0, u"", false},
      {u"VARCHAR(5) COLLATE hu NOT NULL", sqlVarChar, 0, u"hu", false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TVazSqlColumnDefinition> definition = DataType(c.text);
    EXPECT_EQ(definition->SqlType(), c.type) << Utf16ToUtf8(c.text);
    // The table lists 0 for these two types merely as a filler, so their precision is not
    // compared.
    if (c.type != sqlVarChar && c.type != sqlInteger) {
      EXPECT_EQ(definition->Precision(), c.precision) << Utf16ToUtf8(c.text);
    }
    EXPECT_EQ(Utf16ToUtf8(definition->StringParam()), Utf16ToUtf8(c.param)) << Utf16ToUtf8(c.text);
    EXPECT_EQ(definition->MayBeNull(), c.may_be_null) << Utf16ToUtf8(c.text);
  }
  struct ErrorCase {
    const char16_t* text;
    const char* message_part;
  } errors[] = {
      {u"AUTOINC(x)", "\"<string>\" expected but \"x\" found"},
      {u"AUTOINC('x' y)", "\"<number>\" expected but \"y\" found"},
      {u"AUTOINC('x', )", "\"<number>\" expected but \")\" found"},
      {u"LINK(5)", "\"<identifier>\" expected but \"5\" found"},
      {u"LINK Cikk", "\"(\" expected"},
      {u"ENUM(a, 5)", "\")\" expected but \"5\" found"},
      {u"INTEGER NOT 5", "\"NULL\" expected"},
  };
  // These are all syntax errors with the same code, so the expected token in the message tells the
  // cases apart.
  for (const ErrorCase& c : errors) {
    try {
      DataType(c.text);
      ADD_FAILURE() << Utf16ToUtf8(c.text);
    } catch (const EVazCompilerError& e) {
      EXPECT_EQ(e.Code(), 56) << Utf16ToUtf8(c.text) << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << Utf16ToUtf8(c.text) << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace vaz
