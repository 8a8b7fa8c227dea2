// The SQL scanner: which tokens a text gives, where they stand, and which
// texts it refuses with which error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/scanner/raz_literal.h"
#include "engine/languages/sql_parser.h"

namespace vaz {

// googletest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace for a type declared outside it, so this overload has to stand out here in vaz.
void PrintTo(TSqlTokenType kind, std::ostream* os) {
  *os << static_cast<int>(kind) << " (" << Utf16ToUtf8(TSqlParser::GetTokenText(kind)) << ")";
}

namespace {

// Carries no position, so a comparison of token lists checks kind and text only; rows and columns
// have tests of their own further down.
struct Token {
  TSqlTokenType kind;
  std::u16string text;
  // Memberwise equality is what lets EXPECT_EQ compare whole vectors of tokens.
  bool operator==(const Token&) const = default;
};

void PrintTo(const Token& t, std::ostream* os) {
  // The PrintTo of this unnamed namespace hides the outer one from ordinary lookup; the overload
  // for the kind is still reached through the namespace of its argument.
  PrintTo(t.kind, os);
  *os << " \"" << Utf16ToUtf8(t.text) << "\"";
}

// With both flags off, "?" is refused and a comma is never part of a number; cases name just the
// flag they turn on.
struct Modes {
  bool odbc = false;
  bool local_formats = false;
};

// Every token of `text` up to the end of the statement, which is left out.
std::vector<Token> Scan(std::u16string text, Modes modes = {}) {
  TSqlParser p;
  // Text and modes are set ahead of InitParsing because that call already reads the first token: a
  // text that starts with "?" needs the ODBC mode by then.
  p.SetStatementText(std::move(text));
  p.SetIsOdbcCompatible(modes.odbc);
  p.SetAllowLocalFormats(modes.local_formats);
  std::vector<Token> tokens;
  // The first token is there after InitParsing, so the loop stores before it advances. The limit
  // of 100 stops a scanner that no longer moves forward from hanging the test, and would also cut
  // a longer text. Scanner errors pass through to the caller.
  for (p.InitParsing(nullptr); p.LastTokenType() != sqltEndOfStatement && tokens.size() < 100; p.NextToken())
    tokens.push_back({p.LastTokenType(), p.LastTokenString()});
  return tokens;
}

TEST(SqlScannerTest, SymbolsAndOperators) {
  struct Case {
    const char16_t* text;
    std::vector<Token> tokens;
  };
  // The longest operator wins, so "<=>" splits into "<=" and ">". A "-" inside a name belongs to
  // it: "a-b" is one identifier, and a subtraction of names needs blanks. Kinds may share a
  // meaning while the text stays as written, as with "||", which has the kind of "+".
  const Case cases[] = {
      {u"(),;*.=+%",
       {{sqltLeftParenthesis, u"("},
        {sqltRightParenthesis, u")"},
        {sqltComma, u","},
        {sqltSemicolon, u";"},
        {sqltAsterisk, u"*"},
        {sqltDot, u"."},
        {sqltEqual, u"="},
        {sqltPlus, u"+"},
        {sqltMod, u"%"}}},
      {u"a-b - c / d",
       {{sqltIdentifier, u"a-b"},
        {sqltMinus, u"-"},
        {sqltIdentifier, u"c"},
        {sqltDivisor, u"/"},
        {sqltIdentifier, u"d"}}},
      {u"<> != ! < <= > >=",
       {{sqltNotEqual, u"<>"},
        {sqltNotEqual, u"!="},
        {sqltExclamationMark, u"!"},
        {sqltLess, u"<"},
        {sqltEqualOrLess, u"<="},
        {sqltGreater, u">"},
        {sqltEqualOrGreater, u">="}}},
      {u"<=>", {{sqltEqualOrLess, u"<="}, {sqltGreater, u">"}}},
      {u"a||'b'", {{sqltIdentifier, u"a"}, {sqltPlus, u"||"}, {sqltString, u"b"}}},
      {u"5 - 3", {{sqltNumber, u"5"}, {sqltMinus, u"-"}, {sqltNumber, u"3"}}},
  };
  // The scanned text is added to the message, since the cases share one line and a failure would
  // not tell them apart.
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << Utf16ToUtf8(c.text);
}

TEST(SqlScannerTest, WordsKeywordsAndNames) {
  struct Case {
    const char16_t* text;
    std::vector<Token> tokens;
  };
  // The look-up ignores case, yet the token keeps the spelling of the text. Delimiters are dropped
  // from quoted names and strings, and a doubled one inside stands for one character. In brackets
  // it is the opening "[" that is doubled: "[a[[b]" gives a[b. After "$" a keyword is a plain
  // reference, and a lone "$" gives an empty one.
  const Case cases[] = {
      {u"select Select SELECT sElEcT",
       {{sqltSelect, u"select"}, {sqltSelect, u"Select"}, {sqltSelect, u"SELECT"}, {sqltSelect, u"sElEcT"}}},
      {u"order by x descending",
       {{sqltOrder, u"order"}, {sqltBy, u"by"}, {sqltIdentifier, u"x"}, {sqltDesc, u"descending"}}},
      // Reserved even where no statement uses the word; a quoted name is no keyword.
      {u"DAT \"DAT\" [at]", {{sqltDat, u"DAT"}, {sqltReference, u"DAT"}, {sqltReference, u"at"}}},
      {u"NUMERIC numeric", {{sqltIdentifier, u"NUMERIC"}, {sqltIdentifier, u"numeric"}}},
      {u"A-1 T_CIKKSZ x2-y_3", {{sqltIdentifier, u"A-1"}, {sqltIdentifier, u"T_CIKKSZ"}, {sqltIdentifier, u"x2-y_3"}}},
      {u"Äpfel Straße über", {{sqltIdentifier, u"Äpfel"}, {sqltIdentifier, u"Straße"}, {sqltIdentifier, u"über"}}},
      // Only ASCII letters are upper-cased before the keyword look-up.
      {u"sälect", {{sqltIdentifier, u"sälect"}}},
      {u"$MEGNEV $and $", {{sqltReference, u"MEGNEV"}, {sqltReference, u"and"}, {sqltReference, u""}}},
      {u"\"Order Date\" [Kalk ár]", {{sqltReference, u"Order Date"}, {sqltReference, u"Kalk ár"}}},
      {u"\"say \"\"x\"\"\"", {{sqltReference, u"say \"x\""}}},
      {u"[a[[b]", {{sqltReference, u"a[b"}}},
      {u"[a\"b]", {{sqltReference, u"a\"b"}}},
      // A single "[" inside brackets ends the name.
      {u"[a[b", {{sqltReference, u"a"}, {sqltIdentifier, u"b"}}},
      {u"'It''s' '' 'a\"b'", {{sqltString, u"It's"}, {sqltString, u""}, {sqltString, u"a\"b"}}},
      {u"'two\nlines'", {{sqltString, u"two\nlines"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << Utf16ToUtf8(c.text);
}

TEST(SqlScannerTest, BlanksAndCommentsSeparateTokens) {
  struct Case {
    const char16_t* text;
    std::vector<Token> tokens;
  };
  const Case cases[] = {
      {u"", {}},
      {u" \t\r\n ", {}},
      {u"-- only a comment", {}},
      {u"/* x */ // y\n -- z", {}},
      {u"a--x\nb", {{sqltIdentifier, u"a"}, {sqltIdentifier, u"b"}}},
      {u"a//x\r\nb", {{sqltIdentifier, u"a"}, {sqltIdentifier, u"b"}}},
      // "--" ends a name or a number; a single "-" belongs to a name.
      {u"A-1-- x\n5-- y\n$B-- z\n:P--",
       {{sqltIdentifier, u"A-1"}, {sqltNumber, u"5"}, {sqltReference, u"B"}, {sqltParameter, u"P"}}},
      {u"a-", {{sqltIdentifier, u"a-"}}},
      {u"/* x **/ y", {{sqltIdentifier, u"y"}}},
      {u"/*/ x */ y", {{sqltIdentifier, u"y"}}},
      {u"a /* never closed", {{sqltIdentifier, u"a"}}},
      {u"a/**/b", {{sqltIdentifier, u"a"}, {sqltIdentifier, u"b"}}},
      {u"a\t=\rb", {{sqltIdentifier, u"a"}, {sqltEqual, u"="}, {sqltIdentifier, u"b"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << Utf16ToUtf8(c.text);
}

TEST(SqlScannerTest, EndOfStatementRepeats) {
  TSqlParser p;
  p.SetStatementText(u"x ");
  p.InitParsing(nullptr);
  p.NextToken();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.LastTokenType(), sqltEndOfStatement);
    EXPECT_EQ(p.LastTokenString(), u"<end of statement>");
    // Positions count from 1 and the end stands one past the last character: "x " has two, which
    // gives 3. Reading on at the end must leave it there, so callers may call NextToken once too
    // often.
    EXPECT_EQ(p.LastTokenPos(), 3);
    p.NextToken();
  }
}

TEST(SqlScannerTest, NumbersAreCollectedAsWritten) {
  struct Case {
    const char16_t* text;
    std::vector<Token> tokens;
  };
  // A sign is taken into a number only behind the exponent letter, as in "1.5E-3". Dots, colons
  // and the underscore join dates and times into one token. The scanner collects without judging
  // the value, so an unfinished "1E" and "3." pass as numbers.
  const Case cases[] = {
      {u"1.5E-3 2e10 7E+2", {{sqltNumber, u"1.5E-3"}, {sqltNumber, u"2e10"}, {sqltNumber, u"7E+2"}}},
      {u"2015.06.14 12:30:15 24.12.2014_12:30",
       {{sqltNumber, u"2015.06.14"}, {sqltNumber, u"12:30:15"}, {sqltNumber, u"24.12.2014_12:30"}}},
      {u"1E", {{sqltNumber, u"1E"}}},
      {u"3.)", {{sqltNumber, u"3."}, {sqltRightParenthesis, u")"}}},
      // Without local formats a comma is never part of a number.
      {u"1,5", {{sqltNumber, u"1"}, {sqltComma, u","}, {sqltNumber, u"5"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << Utf16ToUtf8(c.text);
}

TEST(SqlScannerTest, NumberTokensReadAsTheLiteralsBothLanguagesShare) {
  struct Case {
    const char16_t* text;
    int16_t column_type;
  };
  const Case cases[] = {
      {u"12", ctInt64},
      {u"1.5E-3", ctFloat},
      {u"14.06.2015", ctDate},
      {u"12:30", ctTime},
      {u"24.12.2014_12:30", ctDateTime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    const std::vector<Token> tokens = Scan(c.text);
    // Fatal on purpose: the lines below index tokens[0], which must exist.
    ASSERT_EQ(tokens, (std::vector<Token>{{sqltNumber, c.text}}));
    TVazDataValue value;
    // The value is initialised before the parser fills it, and released below through the type
    // that the parser reported.
    TVazDataType::InitValue(value);
    const TVazDataType* type = nullptr;
    ParseRazLiteral(tokens[0].text, value, type);
    // Compares pointers, so the parser has to hand back the very type object that the look-up by
    // column type gives.
    EXPECT_EQ(type, TVazDataType::GetRuzurAZDataType(c.column_type));
    // The check above does not end the test, so type may still be null here, and then there is
    // nothing to call DoneValue on.
    if (type) type->DoneValue(value);
  }
}

// The decimal separator is state outside the parser and outlives a test. TearDown runs even after
// a failed assertion, so the comma does not leak into later tests.
class SqlScannerLocalFormatTest : public testing::Test {
 protected:
  void SetUp() override { SetSystemDecimalSeparator(u','); }
  void TearDown() override { SetSystemDecimalSeparator(0); }
};

TEST_F(SqlScannerLocalFormatTest, SystemSeparatorJoinsNumbersButListsStaySeparate) {
  const Modes local{.local_formats = true};
  // The comma joins when a digit follows directly. With a blank behind it, as in "1, 2", it stays
  // a token of its own, while "1,5,7" is read as a single number even within an IN list.
  EXPECT_EQ(Scan(u"1,5", local), (std::vector<Token>{{sqltNumber, u"1,5"}}));
  EXPECT_EQ(Scan(u"1, 2", local), (std::vector<Token>{{sqltNumber, u"1"}, {sqltComma, u","}, {sqltNumber, u"2"}}));
  EXPECT_EQ(Scan(u"IN (1,5,7)", local),
            (std::vector<Token>{
                {sqltIn, u"IN"}, {sqltLeftParenthesis, u"("}, {sqltNumber, u"1,5,7"}, {sqltRightParenthesis, u")"}}));
  EXPECT_EQ(Scan(u"2,5E3", local), (std::vector<Token>{{sqltNumber, u"2,5E3"}}));
  // The mode is what lets the separator in, not the locale alone.
  EXPECT_EQ(Scan(u"1,5"), (std::vector<Token>{{sqltNumber, u"1"}, {sqltComma, u","}, {sqltNumber, u"5"}}));
}

TEST(SqlScannerTest, ParametersInBothModes) {
  // The colon is not part of the token text. A parameter name must begin with a letter; digits,
  // "_", "-" and umlauts may follow.
  EXPECT_EQ(Scan(u"KALKDAT >= :Kezd AND x < :Zärt2_ü-x"), (std::vector<Token>{{sqltIdentifier, u"KALKDAT"},
                                                                              {sqltEqualOrGreater, u">="},
                                                                              {sqltParameter, u"Kezd"},
                                                                              {sqltAnd, u"AND"},
                                                                              {sqltIdentifier, u"x"},
                                                                              {sqltLess, u"<"},
                                                                              {sqltParameter, u"Zärt2_ü-x"}}));
  const Modes odbc{.odbc = true};
  // "?" marks are numbered through the whole text, across statements.
  EXPECT_EQ(Scan(u"? ?; SELECT ?", odbc), (std::vector<Token>{{sqltParameter, u"Param1"},
                                                              {sqltParameter, u"Param2"},
                                                              {sqltSemicolon, u";"},
                                                              {sqltSelect, u"SELECT"},
                                                              {sqltParameter, u"Param3"}}));
}

TEST(SqlScannerTest, RestoredStateRereadsTheSameTokensAndParameterNames) {
  TSqlParser p;
  p.SetStatementText(u"a ? b ?");
  p.SetIsOdbcCompatible(true);
  p.InitParsing(nullptr);
  // Taken while "a" is the current token and before any "?" has been read, so the saved count of
  // parameters is 0.
  const TSqlParser::TSqlScannerState saved = p.SaveState();
  p.NextToken();
  EXPECT_EQ(p.LastTokenString(), u"Param1");
  p.NextToken();
  p.NextToken();
  EXPECT_EQ(p.LastTokenString(), u"Param2");
  EXPECT_EQ(p.ParameterCount(), 2);

  // Going back must also reset the parameter count. If it stayed at 2, the first "?" would come
  // back as Param3 instead of Param1.
  p.RestoreState(saved);
  EXPECT_EQ(p.LastTokenType(), sqltIdentifier);
  EXPECT_EQ(p.LastTokenString(), u"a");
  EXPECT_EQ(p.LastTokenPos(), 1);
  EXPECT_EQ(p.ParameterCount(), 0);
  p.NextToken();
  EXPECT_EQ(p.LastTokenString(), u"Param1");
  EXPECT_EQ(p.LastTokenPos(), 3);
}

// What the scanner raises for a text: the code, the message, and where.
struct Failure {
  int16_t code = 0;
  std::string message;
  int32_t row = 0;
  int32_t column = 0;
  std::u16string line;
  // The offending character or name for errors that have one; empty for an unexpected token.
  std::u16string desc;
  std::u16string found;  // TokenFound of an unexpected-token error
  std::string unit;
};

Failure ScanFailure(std::u16string text, Modes modes = {}) {
  try {
    Scan(std::move(text), modes);
  } catch (const EVazSqlUnexpectedToken& e) {
    // The unexpected-token error is caught first because it is the one read for TokenFound; the
    // other handler leaves that field empty.
    return {e.Code(),      e.Message(), e.ErrorLineNo(), e.ErrorCharNo(),
            e.ErrorLine(), e.Desc(),    e.TokenFound(),  Utf16ToUtf8(e.ErrorUnitName())};
  } catch (const ESqlParser& e) {
    return {e.Code(),
            e.Message(),
            e.ErrorLineNo(),
            e.ErrorCharNo(),
            e.ErrorLine(),
            e.Desc(),
            {},
            Utf16ToUtf8(e.ErrorUnitName())};
  }
  ADD_FAILURE() << "no error for " << Utf16ToUtf8(text);
  return {};
}

TEST(SqlScannerTest, CharactersThatBeginNoTokenAreRefusedWhereTheyStand) {
  struct Case {
    const char16_t* text;
    Modes modes;
    const char16_t* character;
    int32_t column;  // of the token that was being read
  };
  // The column is where the token starts, not where the bad character stands: "x = 12abc"
  // complains about "a" at column 7 but reports 5. In "née" the name ends after "n", so "é" starts
  // a token at column 2. "ß" may continue a name but not begin one, and ":" and "?" are each
  // refused in the other's mode.
  const Case cases[] = {
      {u"[a]]", {}, u"]", 4},
      {u"5-3", {}, u"-", 1},
      {u"x = 12abc", {}, u"a", 5},
      {u"1.5E3x", {}, u"x", 1},
      {u"1ß", {}, u"ß", 1},
      {u"a = : x", {}, u" ", 5},
      {u"a = :1", {}, u"1", 5},
      {u"a = :_x", {}, u"_", 5},
      {u"a = :", {}, u":", 5},
      {u"a = :x", {.odbc = true}, u":", 5},
      {u"a = ?", {}, u"?", 5},
      {u"ßx", {}, u"ß", 1},
      {u"_x", {}, u"_", 1},
      {u"a # b", {}, u"#", 3},
      {u"a & b", {}, u"&", 3},
      {u"@x", {}, u"@", 1},
      {u"a\\b", {}, u"\\", 2},
      {u"{x}", {}, u"{", 1},
      {u"`x`", {}, u"`", 1},
      {u"née", {}, u"é", 2},
      {u"Név", {}, u"é", 2},
      {u"a |b", {}, u"|", 3},
      {u"a |", {}, u"|", 3},
      {u"\x01", {}, u"\x01", 1},
      {u"x \U0001F600", {}, u"\U0001F600", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    const Failure f = ScanFailure(c.text, c.modes);
    EXPECT_EQ(f.code, 45);
    // For a character outside the basic plane the description holds both surrogates, so the
    // message shows a whole character and not half of one.
    EXPECT_EQ(f.desc, c.character);
    EXPECT_EQ(f.message, "The character \"" + Utf16ToUtf8(c.character) + "\" is not allowed here");
    EXPECT_EQ(f.row, 1);
    EXPECT_EQ(f.column, c.column);
    EXPECT_EQ(f.unit, "SQL command");
  }
}

TEST(SqlScannerTest, UnterminatedQuotesReportTheMissingDelimiterAtTheLastCharacter) {
  struct Case {
    const char16_t* text;
    const char16_t* expected;
    int32_t row;
    int32_t column;
  };
  // Here the column is that of the last character, not of the opening quote: "WHERE a = 'abc" has
  // 14 characters. In 'It'' the final pair is an escaped quote, so the string is still open at
  // column 9. A line feed inside the string counts, which puts the "b" of the last case at row 2,
  // column 1.
  const Case cases[] = {
      {u"WHERE a = 'abc", u"'", 1, 14}, {u"SELECT \"Name", u"\"", 1, 12}, {u"SELECT [Name", u"]", 1, 12},
      {u"x = 'It''", u"'", 1, 9},       {u"x = 'a\nb", u"'", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    const Failure f = ScanFailure(c.text);
    EXPECT_EQ(f.code, 56);
    EXPECT_EQ(f.message, "\"" + Utf16ToUtf8(c.expected) + "\" expected but \"<end of statement>\" found");
    EXPECT_EQ(f.found, u"<end of statement>");
    EXPECT_EQ(f.desc, u"");
    EXPECT_EQ(f.row, c.row);
    EXPECT_EQ(f.column, c.column);
  }
}

TEST(SqlScannerTest, PositionsCountLineFeedsAndTheLineEndsBeforeItsBreak) {
  TSqlParser p;
  p.SetStatementText(u"SELECT a\r\n  FROM t\n\nWHERE\tx");
  p.InitParsing(nullptr);
  struct Expected {
    const char16_t* token;
    int32_t row;
    int32_t column;
    const char16_t* line;
  };
  // The empty third line is counted, so WHERE is on row 4. A tab is one column: WHERE takes 1 to
  // 5, the tab 6, and x stands at 7.
  const Expected expected[] = {
      {u"SELECT", 1, 1, u"SELECT a"},
      {u"a", 1, 8, u"SELECT a"},
      {u"FROM", 2, 3, u"  FROM t"},
      {u"t", 2, 8, u"  FROM t"},
      {u"WHERE", 4, 1, u"WHERE\tx"},
      {u"x", 4, 7, u"WHERE\tx"},
      {u"<end of statement>", 4, 8, u"WHERE\tx"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(Utf16ToUtf8(e.token));
    EXPECT_EQ(p.LastTokenString(), e.token);
    EXPECT_EQ(p.LastTokenRow(), e.row);
    EXPECT_EQ(p.LastTokenColumn(), e.column);
    EXPECT_EQ(p.CurrentStatementLine(), e.line);
    // Advancing comes last because InitParsing has already read SELECT; the extra call after the
    // final entry is harmless, as the end repeats.
    p.NextToken();
  }
}

TEST(SqlScannerTest, PositionsAtTheEdgesOfTheText) {
  TSqlParser p;
  p.SetStatementText(u"");
  p.InitParsing(nullptr);
  EXPECT_EQ(p.LastTokenRow(), 1);
  EXPECT_EQ(p.LastTokenColumn(), 1);
  EXPECT_EQ(p.CurrentStatementLine(), u"");

  // After a final line feed the end stands on an empty line of its own.
  p.SetStatementText(u"a\n");
  // A parser can be used again: a new text followed by InitParsing starts over at row 1.
  p.InitParsing(nullptr);
  p.NextToken();
  EXPECT_EQ(p.LastTokenRow(), 2);
  EXPECT_EQ(p.LastTokenColumn(), 1);
  EXPECT_EQ(p.CurrentStatementLine(), u"");

  // A carriage return alone breaks no line: it is a character of its line.
  p.SetStatementText(u"a\rb");
  p.InitParsing(nullptr);
  p.NextToken();
  EXPECT_EQ(p.LastTokenRow(), 1);
  EXPECT_EQ(p.LastTokenColumn(), 3);
  // The row and column run on past the carriage return, but the line text stops in front of it.
  EXPECT_EQ(p.CurrentStatementLine(), u"a");
}

TEST(SqlScannerTest, ErrorsCarryTheRowColumnAndLineOfTheirToken) {
  Failure f = ScanFailure(u"SELECT *\n#FROM t");
  EXPECT_EQ(f.code, 45);
  EXPECT_EQ(f.row, 2);
  EXPECT_EQ(f.column, 1);
  EXPECT_EQ(f.line, u"#FROM t");

  f = ScanFailure(u"SELECT *\r\nFROM t\r\nWHERE a = 12b");
  EXPECT_EQ(f.row, 3);
  // Column 11 is the start of "12b" within its own line; the lines before it do not add to the
  // count.
  EXPECT_EQ(f.column, 11);
  EXPECT_EQ(f.line, u"WHERE a = 12b");
}

// A parser placed on the first token of `text`.
struct ParserOn {
  // InitParsing may throw on a bad first token, so the text has to begin with a valid one.
  explicit ParserOn(std::u16string text) {
    p.SetStatementText(std::move(text));
    p.InitParsing(nullptr);
  }
  TSqlParser p;
};

template <typename F>
Failure Raised(F&& f) {
  try {
    f();
  } catch (const EVazSqlUnexpectedToken& e) {
    return {e.Code(), e.Message(), e.ErrorLineNo(), e.ErrorCharNo(), e.ErrorLine(), e.Desc(), e.TokenFound(), {}};
  } catch (const ESqlParser& e) {
    return {e.Code(), e.Message(), e.ErrorLineNo(), e.ErrorCharNo(), e.ErrorLine(), e.Desc(), {}, {}};
  }
  // Marks the test as failed without stopping it; the empty Failure returned then carries code 0,
  // and the caller's own checks run against that.
  ADD_FAILURE() << "nothing raised";
  return {};
}

TEST(SqlScannerTest, TokenTestsReadOnOrNameWhatWasExpected) {
  ParserOn on(u"SELECT x, 'y' \"z\" FROM");
  TSqlParser& p = on.p;
  // Expect moves past the token when it matches. CheckToken and CheckName only look, so "x" is
  // still current after both, and ReadName returns its text and moves on.
  p.Expect(sqltSelect);
  p.CheckToken(sqltIdentifier);
  p.CheckName();
  EXPECT_EQ(p.LastTokenString(), u"x");
  EXPECT_EQ(p.ReadName(), u"x");
  Failure f = Raised([&] { p.Expect(sqltFrom); });
  EXPECT_EQ(f.code, 56);
  EXPECT_EQ(f.message, "\"FROM\" expected but \",\" found");
  EXPECT_EQ(f.found, u",");
  EXPECT_EQ(f.column, 9);
  EXPECT_EQ(p.LastTokenType(), sqltComma);  // a failed Expect does not read on
  p.Expect(sqltComma);
  // A string and a quoted reference pass as names too, not just a bare identifier.
  EXPECT_EQ(p.ReadName(), u"y");
  EXPECT_EQ(p.ReadName(), u"z");
  // Keywords are no names; the two tests name different expected kinds.
  f = Raised([&] { p.CheckName(); });
  EXPECT_EQ(f.message, "\"<name of table, index, column etc.>\" expected but \"FROM\" found");
  f = Raised([&] { (void)p.ReadName(); });
  EXPECT_EQ(f.message, "\"<identifier>\" expected but \"FROM\" found");
  EXPECT_EQ(p.LastTokenType(), sqltFrom);
  p.NextToken();
  // At the end of the text the error names the end marker as the token found.
  f = Raised([&] { p.CheckToken(sqltRightParenthesis); });
  EXPECT_EQ(f.message, "\")\" expected but \"<end of statement>\" found");
}

TEST(SqlScannerTest, SyntaxAndUnknownIdentifierErrors) {
  ParserOn on(u"TOP -5");
  on.p.NextToken();
  // The error is built from the current token, the "-" at column 5, which NextToken has just
  // reached.
  Failure f = Raised([&] { on.p.RaiseSyntaxError(); });
  EXPECT_EQ(f.code, 25);
  EXPECT_EQ(f.message, "Syntax error in expression \"-\"");
  EXPECT_EQ(f.desc, u"-");
  EXPECT_EQ(f.column, 5);
  EXPECT_EQ(f.line, u"TOP -5");

  // The name comes from the argument, not from the text: DECADE does not occur in the statement.
  f = Raised([&] { on.p.RaiseUnknownIdentifier(u"DECADE"); });
  EXPECT_EQ(f.code, 50);
  EXPECT_EQ(f.message, "Unknown identifier \"DECADE\"");
  EXPECT_EQ(f.desc, u"DECADE");
}

}  // namespace
}  // namespace vaz
