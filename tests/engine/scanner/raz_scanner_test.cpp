// The RuzurAZ scanner: token kinds and texts, line and column bookkeeping,
// the compile errors it raises and makes, saved states, report-format
// reading and the identifier helpers.
#include "engine/scanner/raz_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/utf_text.h"

namespace vaz {
namespace {

struct Token {
  TRazTokenType type;
  std::u16string text;
  friend bool operator==(const Token&, const Token&) = default;
};

void PrintTo(const Token& t, std::ostream* os) { *os << "{" << int(t.type) << ", \"" << Utf16ToUtf8(t.text) << "\"}"; }

// Initialize reads no token, so the loop fetches the first one itself. tptNone marks the end and
// is not put into the list.
std::vector<Token> Scan(std::u16string_view source, bool line_break_is_token = false) {
  TRazScanner scanner;
  scanner.Initialize(source, u"Unit1");
  std::vector<Token> tokens;
  for (scanner.ReadNextToken(line_break_is_token); scanner.CurrentTokenType() != tptNone;
       scanner.ReadNextToken(line_break_is_token))
    tokens.push_back({scanner.CurrentTokenType(), scanner.CurrentTokenString()});
  return tokens;
}

std::vector<Token> ScanFormat(std::u16string_view source) {
  TRazScanner scanner;
  scanner.Initialize(source, u"Job");
  std::vector<Token> tokens;
  for (scanner.ReadNextFormat(); scanner.CurrentTokenType() != tptNone; scanner.ReadNextFormat()) {
    tokens.push_back({scanner.CurrentTokenType(), scanner.CurrentTokenString()});
    // Triggers once 101 tokens are stored; the comparison then fails instead of the test hanging.
    if (tokens.size() > 100) break;  // a reader that stops moving
  }
  return tokens;
}

// Reads `count` program tokens, line breaks skipped.
void ReadTokens(TRazScanner& s, int count) {
  for (int i = 0; i < count; ++i) s.ReadNextToken(false);
}

// Runs `action` and returns the compile error of class E it raised.
template <typename E = EVazCompilerError, typename F>
EVazCompilerError CatchCompilerError(F action) {
  // E only narrows what is caught. The result is copied into an EVazCompilerError, so fields of a
  // derived class are lost to the caller. An exception of another class goes through and fails the
  // test.
  try {
    action();
  } catch (const E& e) {
    return e;
  }
  // ADD_FAILURE and not FAIL, because FAIL returns without a value and would not compile here. The
  // error returned next has code 0 and empty texts, so the caller's checks can run on.
  ADD_FAILURE() << "no compile error";
  return EVazCompilerError(0, u"", u"", 0, 0);
}

TEST(RazScannerTest, TokenKindsAndTexts) {
  struct Case {
    std::u16string source;
    std::vector<Token> tokens;
  };
  // Expected texts are the content, not the source spelling: quotes, braces and a leading $ are
  // gone, a doubled quote is one, and letter case is kept. A hyphen between name characters
  // belongs to the name, so a-b is one token and subtraction needs blanks, while the sign of -5 is
  // a token of its own. <> and # share a type and differ only in text.
  const Case cases[] = {
      {u"a-b", {{tptIdentifier, u"a-b"}}},
      {u"a - b", {{tptIdentifier, u"a"}, {tptMinus, u"-"}, {tptIdentifier, u"b"}}},
      {u"-5", {{tptMinus, u"-"}, {tptNumericLiteral, u"5"}}},
      {u"<> # <= >= < > = :=  :",
       {{tptNotEqual, u"<>"},
        {tptNotEqual, u"#"},
        {tptLessOrEqual, u"<="},
        {tptGreaterOrEqual, u">="},
        {tptLessThan, u"<"},
        {tptGreaterThan, u">"},
        {tptEqual, u"="},
        {tptAssignment, u":="},
        {tptColon, u":"}}},
      {u"()[]*+,./;",
       {{tptLeftParenthesis, u"("},
        {tptRightParenthesis, u")"},
        {tptLeftBracket, u"["},
        {tptRightBracket, u"]"},
        {tptAsterisk, u"*"},
        {tptPlus, u"+"},
        {tptComma, u","},
        {tptDot, u"."},
        {tptSlash, u"/"},
        {tptSemicolon, u";"}}},
      // Numbers take digits, dots and colons only.
      {u"1.5e3", {{tptNumericLiteral, u"1.5"}, {tptIdentifier, u"e3"}}},
      {u"24.12.2014 12:30:15", {{tptNumericLiteral, u"24.12.2014"}, {tptNumericLiteral, u"12:30:15"}}},
      {u"'it''s' \"say \"\"x\"\"\" 'a\"b' ''",
       {{tptStringLiteral, u"it's"}, {tptStringLiteral, u"say \"x\""}, {tptStringLiteral, u"a\"b"},
        {tptStringLiteral, u""}}},
      // Keywords ignore case; "$" and braces may name them too.
      {u"AND And and $and {and}", {{tptAnd, u"AND"}, {tptAnd, u"And"}, {tptAnd, u"and"}, {tptAnd, u"and"},
                                   {tptAnd, u"and"}}},
      {u"elsif ELSEIF endproc vardef rjust CJust LJust",
       {{tptElseif, u"elsif"}, {tptElseif, u"ELSEIF"}, {tptEndProcedure, u"endproc"}, {tptVarDef, u"vardef"},
        {tptRForm, u"rjust"}, {tptCForm, u"CJust"}, {tptLForm, u"LJust"}}},
      {u"{Order Date} ${Név} $x Ärger Straße_2",
       {{tptIdentifier, u"Order Date"}, {tptIdentifier, u"Név"}, {tptIdentifier, u"x"}, {tptIdentifier, u"Ärger"},
        {tptIdentifier, u"Straße_2"}}},
      // Tabs and other controls are blanks.
      {u"\ta\x01" u"b", {{tptIdentifier, u"a"}, {tptIdentifier, u"b"}}},
      {u"", {}},
      {u"  .. only a comment", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.source));
    EXPECT_EQ(Scan(c.source), c.tokens);
  }
}

TEST(RazScannerTest, CommentsAndLineBreaks) {
  TRazScanner s;
  s.Initialize(u"x .. comment\r\n\r\n  y\nz", u"U");
  s.ReadNextToken(false);
  EXPECT_EQ(s.CurrentTokenString(), u"x");
  EXPECT_FALSE(s.CurrentIsNewLine());
  EXPECT_EQ(s.SourceLineNo(), 1);
  s.ReadNextToken(false);
  EXPECT_EQ(s.CurrentTokenString(), u"y");
  EXPECT_TRUE(s.CurrentIsNewLine());
  EXPECT_EQ(s.SourceLineNo(), 3);
  EXPECT_EQ(s.SourceCharNo(), 3);
  s.ReadNextToken(false);
  EXPECT_EQ(s.CurrentTokenString(), u"z");
  EXPECT_EQ(s.SourceLineNo(), 4);
  EXPECT_EQ(s.SourceCharNo(), 1);

  // With line breaks as tokens, each break comes back with its own text; a
  // lone LF too.
  EXPECT_EQ(Scan(u"x .. c\r\ny\rz\nw", true),
            (std::vector<Token>{{tptIdentifier, u"x"},
                                {tptNewLine, u"\r\n"},
                                {tptIdentifier, u"y"},
                                {tptNewLine, u"\r"},
                                {tptIdentifier, u"z"},
                                {tptNewLine, u"\n"},
                                {tptIdentifier, u"w"}}));
  s.Initialize(u"a\r\n\nb", u"U");
  s.ReadNextToken(true);
  s.ReadNextToken(true);
  s.ReadNextToken(true);
  EXPECT_EQ(s.CurrentTokenType(), tptNewLine);
  s.ReadNextToken(true);
  EXPECT_EQ(s.CurrentTokenString(), u"b");
  EXPECT_EQ(s.SourceLineNo(), 3);
}

TEST(RazScannerTest, ColumnsAndPositionsOfTokens) {
  TRazScanner s;
  s.Initialize(u"ab  cd\r\n  'x''y' $v {a b}", u"U");
  struct Expect {
    std::u16string text;
    int32_t line, column, position;
  };
  const Expect expected[] = {
      {u"ab", 1, 1, 1}, {u"cd", 1, 5, 5}, {u"x'y", 2, 3, 11}, {u"v", 2, 10, 18}, {u"a b", 2, 13, 21}};
  for (const Expect& e : expected) {
    s.ReadNextToken(false);
    SCOPED_TRACE(Utf16ToUtf8(e.text));
    EXPECT_EQ(s.CurrentTokenString(), e.text);
    EXPECT_EQ(s.SourceLineNo(), e.line);
    EXPECT_EQ(s.SourceCharNo(), e.column);
    EXPECT_EQ(s.CurrentTokenPosition(), e.position);
  }
  s.ReadNextToken(false);
  EXPECT_EQ(s.CurrentTokenType(), tptNone);
  EXPECT_EQ(s.CurrentTokenString(), u"");

  // A braced name that spans lines moves the line count on.
  s.Initialize(u"{a\r\nb\nc} d", u"U");
  s.ReadNextToken(false);
  EXPECT_EQ(s.CurrentTokenString(), u"a\r\nb\nc");
  s.ReadNextToken(false);
  EXPECT_EQ(s.CurrentTokenString(), u"d");
  EXPECT_EQ(s.SourceLineNo(), 3);
  EXPECT_EQ(s.SourceCharNo(), 4);
}

TEST(RazScannerTest, StepBackRereadsTheTokenWhateverItsQuoting) {
  TRazScanner s;
  s.Initialize(u"foo 'a''b' {x y} $k 12.5", u"U");
  for (int i = 0; i < 5; ++i) {
    s.ReadNextToken(false);
    Token first{s.CurrentTokenType(), s.CurrentTokenString()};
    int32_t column = s.SourceCharNo();
    // The quoted token takes six characters in the source but its text has three, so going back by
    // the length of the text would land inside the literal.
    s.StepBack();
    s.ReadNextToken(false);
    EXPECT_EQ((Token{s.CurrentTokenType(), s.CurrentTokenString()}), first);
    EXPECT_EQ(s.SourceCharNo(), column);
  }
  s.ReadNextToken(false);
  EXPECT_EQ(s.CurrentTokenType(), tptNone);
  // Stepping back right after a new source stays in that source.
  s.Initialize(u"z", u"U");
  // The same scanner has just read a longer source, whose last token position must not carry over.
  s.StepBack();
  s.ReadNextToken(false);
  EXPECT_EQ(s.CurrentTokenString(), u"z");
}

TEST(RazScannerTest, ScanErrorsNameTheUnitLineAndColumn) {
  TRazScanner s;
  s.Initialize(u"x := 1;\r\nN\u00e9v := 2", u"Modul");
  // é cannot be part of a name, so Név breaks after N. The five reads are x, :=, 1, ; and N, and
  // the sixth meets the é.
  ReadTokens(s, 5);
  EXPECT_EQ(s.CurrentTokenString(), u"N");
  EXPECT_EQ(s.SourceLineNo(), 2);
  EVazCompilerError e = CatchCompilerError<ERazUnexpectedToken>([&] { s.ReadNextToken(false); });
  EXPECT_EQ(e.Code(), 56);
  EXPECT_EQ(e.MessageW(), u"\"Identifier\" expected but \"\u00e9\" found");
  EXPECT_EQ(e.ErrorUnitName(), u"Modul");
  EXPECT_EQ(e.ErrorLine(), u"N\u00e9v := 2");
  EXPECT_EQ(e.ErrorLineNo(), 2);
  EXPECT_EQ(e.ErrorCharNo(), 2);  // the é, not the N before it

  // An open braced name reports an empty expected text.
  s.Initialize(u"a + {abc", u"M2");
  ReadTokens(s, 2);
  // The input ends inside the braces, yet the column reported is 5, that of the opening brace
  // where the token began.
  e = CatchCompilerError([&] { s.ReadNextToken(false); });
  EXPECT_EQ(e.MessageW(), u"\"\" expected but \"EOL\" found");
  EXPECT_EQ(e.ErrorCharNo(), 5);
  EXPECT_EQ(e.ErrorLine(), u"a + {abc");

  // A "$" with no name after it.
  s.Initialize(u"$", u"M3");
  e = CatchCompilerError([&] { s.ReadNextToken(false); });
  EXPECT_EQ(e.MessageW(), u"\"Identifier\" expected but \"EOL\" found");

  // A lone LF where line breaks are skipped is a break, never an error.
  s.Initialize(u"a\n?", u"M4");
  s.ReadNextToken(false);
  e = CatchCompilerError([&] { s.ReadNextToken(false); });
  EXPECT_EQ(e.MessageW(), u"\"Identifier\" expected but \"?\" found");
  EXPECT_EQ(e.ErrorLineNo(), 2);
  EXPECT_EQ(e.ErrorCharNo(), 1);
  EXPECT_EQ(e.ErrorLine(), u"?");

  // After an error the scanner takes a new source and works on.
  s.Initialize(u"ok", u"M5");
  s.ReadNextToken(false);
  EXPECT_EQ(s.CurrentTokenString(), u"ok");
}

TEST(RazScannerTest, UnterminatedStringIsAPlainError) {
  // The second text has a closing quote, but after a line break, which a string may not cross. In
  // the third the last two quotes read as one quote character, so nothing closes it.
  for (std::u16string_view source : {u"'abc", u"\"abc\r\ndef\"", u"'it''"}) {
    SCOPED_TRACE(Utf16ToUtf8(source));
    TRazScanner s;
    s.Initialize(source, u"U");
    // The EVazEngine handler has to come first, or an engine error could end up in the Exception
    // handler and be judged only by its message.
    try {
      s.ReadNextToken(false);
      ADD_FAILURE() << "no error";
    } catch (const EVazEngine&) {
      ADD_FAILURE() << "an engine error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Unterminated string");
    }
  }
}

TEST(RazScannerTest, CheckAndSkipNameWhatWasExpected) {
  struct Case {
    TRazTokenType expected;
    std::u16string message;
  };
  // The right parenthesis has no wording and gives an empty text, keywords give their lower-case
  // spelling, and tptNone reads as End of input.
  const Case cases[] = {
      {tptRightParenthesis, u"\"\" expected but \"x\" found"},
      {tptNone, u"\"End of input\" expected but \"x\" found"},
      {tptNumericLiteral, u"\"Number\" expected but \"x\" found"},
      {tptStringLiteral, u"\"String\" expected but \"x\" found"},
      {tptThen, u"\"then\" expected but \"x\" found"},
      {tptElseif, u"\"elseif\" expected but \"x\" found"},
      {tptWhile, u"\"while\" expected but \"x\" found"},
  };
  TRazScanner s;
  s.Initialize(u"(a\r\n  x)", u"U");
  s.ReadNextToken(false);
  s.SkipToken(tptLeftParenthesis);
  EXPECT_TRUE(s.IsIdentifier(u"A"));
  s.SkipIdentifier(u"a");
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.message));
    EVazCompilerError e = CatchCompilerError([&] { s.CheckTokenType(c.expected); });
    EXPECT_EQ(e.Code(), 56);
    EXPECT_EQ(e.MessageW(), c.message);
    EXPECT_EQ(e.ErrorLineNo(), 2);
    EXPECT_EQ(e.ErrorCharNo(), 3);
    EXPECT_EQ(e.ErrorLine(), u"  x)");
  }
  // The message names the kind of token, not the y that was asked for. x is still current after
  // the failure, which the next call relies on, with case ignored.
  EVazCompilerError e = CatchCompilerError([&] { s.SkipIdentifier(u"y"); });
  EXPECT_EQ(e.MessageW(), u"\"Identifier\" expected but \"x\" found");
  s.SkipIdentifier(u"X");
  s.SkipToken(tptRightParenthesis);
  EXPECT_EQ(s.CurrentTokenType(), tptNone);
}

TEST(RazScannerTest, ErrorFactoriesCarryThePosition) {
  TRazScanner s;
  s.Initialize(u"a\r\nb.Foo", u"Lib");
  ReadTokens(s, 4);
  ASSERT_EQ(s.CurrentTokenString(), u"Foo");

  // The factory returns the error and does not throw it. The arguments are filled in first, and
  // the result goes between the quotes of the message. The position is that of the current token,
  // Foo.
  ERazSyntaxError syntax = s.CreateSyntaxError(u"bad %s %d", {u"thing", 5});
  EXPECT_EQ(syntax.Code(), 25);
  EXPECT_EQ(syntax.MessageW(), u"Syntax error in expression \"bad thing 5\"");
  EXPECT_EQ(syntax.ErrorUnitName(), u"Lib");
  EXPECT_EQ(syntax.ErrorLine(), u"b.Foo");
  EXPECT_EQ(syntax.ErrorLineNo(), 2);
  EXPECT_EQ(syntax.ErrorCharNo(), 3);
  // A message that does not fit its arguments is kept as it is.
  EXPECT_EQ(s.CreateSyntaxError(u"odd %d").MessageW(), u"Syntax error in expression \"odd %d\"");

  EXPECT_EQ(s.CreateUnexpectedTokenException(u"Bar").MessageW(), u"\"Bar\" expected but \"Foo\" found");

  ERazMemberExpected member = s.MemberExpected(u"TFile", true, 7);
  EXPECT_EQ(member.Code(), 136);
  EXPECT_EQ(member.MessageW(), u"\"Foo\" is not a method or property of class \"TFile\"");
  EXPECT_TRUE(member.IsStatic());
  EXPECT_EQ(member.ClassId(), 7);
  EXPECT_EQ(member.ExpectedDataType(), nullptr);
  EXPECT_EQ(member.ErrorCharNo(), 3);
}

TEST(RazScannerTest, GetCurrentIntegerWantsAnIntegerLiteral) {
  TRazScanner s;
  s.Initialize(u"42 $2A", u"U");
  s.ReadNextToken(false);
  EXPECT_EQ(s.GetCurrentInteger(), 42);
  // All of these but abc scan as numeric literals, so the token type alone does not decide.
  // Whatever the cause, the error is the same and quotes the source text.
  for (std::u16string_view source : {u"1.5", u"abc", u"1.2.3.4", u"12:30"}) {
    SCOPED_TRACE(Utf16ToUtf8(source));
    s.Initialize(source, u"U");
    s.ReadNextToken(false);
    EVazCompilerError e = CatchCompilerError([&] { s.GetCurrentInteger(); });
    EXPECT_EQ(e.Code(), 56);
    EXPECT_EQ(e.MessageW(), u"\"Integer\" expected but \"" + std::u16string(source) + u"\" found");
  }
}

TEST(RazScannerTest, SavedStatesRestorePositionTokenAndLine) {
  TRazScanner s;
  s.Initialize(u"a\r\nb\r\nc", u"U");
  s.ReadNextToken(false);
  s.SaveState();
  s.ReadNextToken(false);
  s.SaveState();
  s.ReadNextToken(false);
  EXPECT_EQ(s.CurrentTokenString(), u"c");
  EXPECT_EQ(s.SourceLineNo(), 3);
  // Drops the newest state, the one saved at b, so the restore after it goes back to a.
  s.ClearState();
  s.RestoreState();
  EXPECT_EQ(s.CurrentTokenString(), u"a");
  EXPECT_EQ(s.CurrentTokenType(), tptIdentifier);
  EXPECT_EQ(s.SourceLineNo(), 1);
  s.ReadNextToken(false);
  EXPECT_EQ(s.CurrentTokenString(), u"b");
  EXPECT_EQ(s.SourceLineNo(), 2);
  EXPECT_TRUE(s.CurrentIsNewLine());
  // Nothing saved: a clear error instead of a broken stack.
  EXPECT_THROW(s.RestoreState(), EListError);
  EXPECT_THROW(s.ClearState(), EListError);
  // Deeper than the initial room.
  for (int i = 0; i < 25; ++i) s.SaveState();
  for (int i = 0; i < 25; ++i) s.RestoreState();
  EXPECT_EQ(s.CurrentTokenString(), u"b");
}

TEST(RazScannerTest, ReadingToACharacterATokenOrTheNextLine) {
  TRazScanner s;
  s.Initialize(u"abc, def\r\n\r\n\nnext", u"U");
  // Gives the raw text up to the character and leaves the character itself for the next read,
  // which finds the comma.
  s.ReadToChar(u',');
  EXPECT_EQ(s.CurrentTokenType(), tptText);
  EXPECT_EQ(s.CurrentTokenString(), u"abc");
  s.ReadNextToken(false);
  EXPECT_EQ(s.CurrentTokenType(), tptComma);
  s.ReadToChar(u';');  // stops at the line break
  EXPECT_EQ(s.CurrentTokenString(), u" def");
  // Passes the whole run of breaks, CR LF twice and a lone LF: the next read returns a name even
  // though it asks for breaks as tokens.
  s.ReadToNewLine();
  s.ReadNextToken(true);
  EXPECT_EQ(s.CurrentTokenString(), u"next");

  s.Initialize(u"select a , 'x' from t where", u"U");
  ReadTokens(s, 2);
  EXPECT_EQ(s.ReadToToken(tptIdentifier), u"");  // the current token already has the type
  s.ReadNextToken(false);
  // Token texts are joined with a blank after each and without their quotes, so 'x' comes back as
  // a bare x.
  EXPECT_EQ(s.ReadToToken(tptSelect), u", x from t where ");  // runs to the end
  EXPECT_EQ(s.CurrentTokenType(), tptNone);
  s.Initialize(u"if a = '' then b", u"U");
  s.ReadNextToken(false);
  // The empty literal adds nothing, not even its blank; the one at the end belongs to the equal
  // sign. The token looked for is not part of the result and is left current.
  EXPECT_EQ(s.ReadToToken(tptThen), u"if a = ");
  EXPECT_EQ(s.CurrentTokenType(), tptThen);
}

TEST(RazScannerTest, ReportFormatTokens) {
  // A dot at the start of a line opens a command, and the dot and the braces are left out of its
  // text. Known names get their own type whatever their case, while my part becomes a
  // tptDottedIdentifier. Within text $$ is one $, but a single $ is a token of its own and cuts
  // the text in two.
  EXPECT_EQ(ScanFormat(u".header\r\nName: $ sum $$5 $$\r\n.DATA x\r\n.{my part}\r\n.footer"),
            (std::vector<Token>{{tptHeader, u"header"},
                                {tptNewLine, u"\r\n"},
                                {tptText, u"Name: "},
                                {tptOutputFormat, u"$"},
                                {tptText, u" sum $5 $"},
                                {tptNewLine, u"\r\n"},
                                {tptData, u"DATA"},
                                {tptText, u" x"},
                                {tptNewLine, u"\r\n"},
                                {tptDottedIdentifier, u"my part"},
                                {tptNewLine, u"\r\n"},
                                {tptFooter, u"footer"}}));
  // A dot inside a line is text; "$$" at a token's start is one "$"; a final
  // "$" is an output format.
  EXPECT_EQ(ScanFormat(u"a.b\r\n$$x$"),
            (std::vector<Token>{
                {tptText, u"a.b"}, {tptNewLine, u"\r\n"}, {tptText, u"$x"}, {tptOutputFormat, u"$"}}));
  // Lone CR and LF end a line too, and the reader moves on.
  EXPECT_EQ(ScanFormat(u"a\nb\r.prologue"),
            (std::vector<Token>{{tptText, u"a"},
                                {tptNewLine, u"\n"},
                                {tptText, u"b"},
                                {tptNewLine, u"\r"},
                                {tptPrologue, u"prologue"}}));
  TRazScanner s;
  s.Initialize(u".epilogue\r\n.setfont", u"Job");
  s.ReadNextFormat();
  // SkipFormat checks the type and then reads on in format mode, so the line break is a token and
  // needs a skip of its own.
  s.SkipFormat(tptEpilogue);
  s.SkipFormat(tptNewLine);
  EXPECT_EQ(s.CurrentTokenType(), tptSetFont);
  EVazCompilerError e = CatchCompilerError([&] { s.SkipFormat(tptFont); });
  EXPECT_EQ(e.MessageW(), u"\"\" expected but \"setfont\" found");
  // After the dot a name has to start, which a digit cannot; only that character is reported, not
  // 1x.
  s.Initialize(u".1x", u"Job");
  e = CatchCompilerError([&] { s.ReadNextFormat(); });
  EXPECT_EQ(e.MessageW(), u"\"Identifier\" expected but \"1\" found");
}

TEST(RazScannerTest, BreakingPositionTurnsLaterTokensIntoBreakingSymbols) {
  TRazScanner s;
  s.SetBreakingSymbol(2, 4);
  s.Initialize(u"abc def\r\nx.yz w", u"U");
  std::vector<Token> tokens;
  for (s.ReadNextToken(false); s.CurrentTokenType() != tptNone; s.ReadNextToken(false))
    tokens.push_back({s.CurrentTokenType(), s.CurrentTokenString()});
  EXPECT_EQ(tokens, (std::vector<Token>{{tptIdentifier, u"abc"},
                                        {tptIdentifier, u"def"},
                                        {tptIdentifier, u"x"},
                                        {tptDot, u"."},
                                        {tptBreakingSymbol, u"yz"},
                                        {tptBreakingSymbol, u"w"}}));
}

TEST(RazScannerTest, IdentifierHelpers) {
  // 40 characters is the longest valid name. ß may stand inside a name but not start one, and é
  // may do neither.
  const std::pair<std::u16string, bool> valid[] = {
      {std::u16string(40, u'a'), true}, {std::u16string(41, u'a'), false}, {u"1abc", false}, {u"", false},
      {u"a b", false},                  {u"Straße-2", true},                {u"Äpfel_1", true}, {u"ßa", false},
      {u"Név", false},
  };
  for (const auto& [text, expected] : valid) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    EXPECT_EQ(TRazScanner::IsValidIdentifier(text), expected);
  }

  // Characters not allowed in a name are replaced by _ one for one, and I_ goes in front when the
  // first source character cannot start a name. éa shows both: é becomes _, then the prefix makes
  // I__a. ß is allowed further on, so ßa only gets the prefix.
  const std::pair<std::u16string, std::u16string> made[] = {
      {u"abc", u"abc"},       {u"1abc", u"I_1abc"}, {u"Order Date", u"Order_Date"},
      {u"Név", u"N_v"},       {u" x", u"I__x"},     {u"éa", u"I__a"},
      {u"ßa", u"I_ßa"},       {u"", u""},
  };
  for (const auto& [text, expected] : made) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    std::u16string result = TRazScanner::MakeValidIdentifier(text);
    EXPECT_EQ(result, expected);
    // An empty text stays empty, and that is not a valid identifier.
    if (!text.empty()) {
      EXPECT_TRUE(TRazScanner::IsValidIdentifier(result));
    }
  }
}

// Every UTF-16 unit against the classes as they are described: ASCII
// letters and Ä Ö Ü ä ö ü start a name; digits, "-", "_" and ß go on one.
TEST(RazScannerTest, NameCharacterClassesOfEveryUnit) {
  const std::u16string umlauts = u"ÄÖÜäöü";
  // A 32-bit counter, since a char16_t would wrap from FFFF to 0 and the loop would not end.
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const auto c = static_cast<char16_t>(unit);
    const bool start = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || umlauts.find(c) != std::u16string::npos;
    const bool name = start || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'ß';
    // ASSERT ends the test at the first wrong unit instead of listing what could be thousands of
    // them.
    ASSERT_EQ(IsRazIdentStartChar(c), start) << unit;
    ASSERT_EQ(IsRazIdentChar(c), name) << unit;
  }
}

TEST(RazScannerTest, ReplaceIdentifierRenamesNamesAndKeepsLiterals) {
  struct Case {
    std::u16string text, ident1, ident2, expected;
  };
  // The text is rebuilt from its tokens with one blank between them, so A+B*a comes back spaced
  // out, and comments and line breaks disappear. The match ignores case, and Ár matches AR as
  // well. A new name that is not a valid identifier is put in braces. Names that do not match keep
  // their $ or braces, literals their kind of quotes, and a keyword is not replaced even when
  // ident1 spells it.
  const Case cases[] = {
      {u"A+B*a", u"a", u"C", u"C + B * C"},
      {u"{Ár} > 10 and ar <> 'ar'", u"AR", u"Price", u"Price > 10 and Price <> 'ar'"},
      {u"x .. note\r\n+ {x} - \"it's\"", u"x", u"y", u"y + y - \"it's\""},
      {u"{Order Date} >= 1.1.2020", u"order date", u"Shipped", u"Shipped >= 1.1.2020"},
      {u"a = 1", u"a", u"New Name", u"{New Name} = 1"},
      {u"and or not", u"and", u"x", u"and or not"},
      {u"$k+{k y}", u"q", u"z", u"$k + {k y}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(TRazScanner::ReplaceIdentifier(c.text, c.ident1, c.ident2), c.expected);
  }
}

}  // namespace
}  // namespace vaz
