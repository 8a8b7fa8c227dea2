// The SQL scanner: cuts the statement text into tokens, one at a time, and
// tells where the current token stands.
#include <algorithm>
#include <string>
#include <utility>

#include "engine/foundation/format_text.h"
#include "engine/foundation/text_conversion.h"
#include "engine/scanner/raz_scanner.h"
#include "engine/languages/sql_parser.h"
#include "engine/languages/sql_vocabulary.h"

namespace vaz {
namespace {

// Cuts the statement text into tokens and holds one as current: its type, text and start position.
// InitParsing goes back to the start and reads the first token. After that NextToken skips blanks
// and comments and hands quoted texts, numbers, parameters and words to the Read methods.
// Positions are 1-based, and FStatementPos stands behind the current token once it is read.
// Expect, CheckToken and ReadName test the current token. Errors are thrown with row, column and
// line worked out from FLastTokenPos.
constexpr char16_t kEndOfStatementText[] = u"<end of statement>";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Lets texts such as 1_000 or 12:30 come out as one number token, passed on as written.
bool IsNumberChar(char16_t c) { return IsDigit(c) || c == u'_' || c == u'.' || c == u':'; }

}  // namespace

// Names are made of the characters of RuzurAZ names. "-" belongs to names
// ("A-1"), but "--" opens a comment, also right after a name or a number.
int32_t TSqlParser::NameEnd(int32_t pos) const {
  // Returns the position behind the last name character, or pos itself when there is none. For
  // "A--x" from position 2 it returns 2; for "A-1 x" it returns 4.
  const char16_t* text = FStatementText.data();
  const int32_t len = TextLength();
  for (; pos <= len; ++pos) {
    const char16_t c = text[pos - 1];
    if (c == u'-') {
      // With pos 1-based, text[pos] is already the character after it.
      if (pos < len && text[pos] == u'-') break;
    } else if (!IsRazIdentChar(c)) {
      break;
    }
  }
  return pos;
}

// The first token is current on return, so a caller looks at it before asking for the next.
void TSqlParser::InitParsing(TVazCatalog* catalog) {
  FCatalog = catalog;
  FStatementPos = 1;
  NextToken();
}

// For tokens whose text stands in the statement as it is. The text is taken before FStatementPos
// moves, because it is read from there; FLastTokenPos must be set already.
void TSqlParser::SetToken(TSqlTokenType kind, int32_t length) {
  FLastTokenType = kind;
  // Written in place: the token text keeps its buffer from token to token.
  FLastTokenString.clear();
  FLastTokenString.append(FStatementText.data() + (FStatementPos - 1), static_cast<size_t>(length));
  FStatementPos += length;
}

void TSqlParser::NextToken() {
  const int32_t len = TextLength();
  for (;;) {
    while (FStatementPos <= len && IsBlank(CharAt(FStatementPos))) ++FStatementPos;
    // Set before anything below can throw, since the error's row and column come from it. After a
    // comment the next round sets it again.
    FLastTokenPos = FStatementPos;
    if (FStatementPos > len) {
      // FStatementPos stays behind the text, so further calls give this same token again.
      FLastTokenType = sqltEndOfStatement;
      FLastTokenString = kEndOfStatementText;
      return;
    }
    const char16_t c = CharAt(FStatementPos);
    // The zero at the last character makes the two-character tests below fail without reading past
    // the text.
    const char16_t next = FStatementPos < len ? CharAt(FStatementPos + 1) : u'\0';
    // Comments start the search for a token afresh.
    if ((c == u'-' && next == u'-') || (c == u'/' && next == u'/')) {
      while (FStatementPos <= len && CharAt(FStatementPos) != u'\n') ++FStatementPos;
      continue;
    }
    if (c == u'/' && next == u'*') {
      const size_t close = FStatementText.find(u"*/", static_cast<size_t>(FStatementPos + 1));
      FStatementPos = close == std::u16string::npos ? len + 1 : static_cast<int32_t>(close) + 3;
      continue;
    }
    switch (c) {
      case u'(':
        return SetToken(sqltLeftParenthesis, 1);
      case u')':
        return SetToken(sqltRightParenthesis, 1);
      case u',':
        return SetToken(sqltComma, 1);
      case u';':
        return SetToken(sqltSemicolon, 1);
      case u'*':
        return SetToken(sqltAsterisk, 1);
      case u'.':
        return SetToken(sqltDot, 1);
      case u'=':
        return SetToken(sqltEqual, 1);
      case u'+':
        return SetToken(sqltPlus, 1);
      case u'%':
        return SetToken(sqltMod, 1);
      // A sign is a token of its own: "-5" is a minus and then a number.
      case u'-':
        return SetToken(sqltMinus, 1);
      case u'/':
        return SetToken(sqltDivisor, 1);
      case u'!':
        return next == u'=' ? SetToken(sqltNotEqual, 2) : SetToken(sqltExclamationMark, 1);
      case u'<':
        if (next == u'=') return SetToken(sqltEqualOrLess, 2);
        if (next == u'>') return SetToken(sqltNotEqual, 2);
        return SetToken(sqltLess, 1);
      case u'>':
        return next == u'=' ? SetToken(sqltEqualOrGreater, 2) : SetToken(sqltGreater, 1);
      case u'|':
        // "||" concatenates, which is what "+" does on texts. A lone "|"
        // has no meaning and is refused rather than taken with whatever
        // character follows it.
        if (next != u'|') RaiseBadCharacter(FStatementPos);
        SetToken(sqltPlus, 2);
        return;
      case u'\'':
        return ReadQuoted(sqltString);
      case u'"':
      case u'[':
        // Quoted names skip the keyword lookup of ReadWord, so a keyword in quotes or brackets
        // stays a reference.
        return ReadQuoted(sqltReference);
      case u'$': {
        // The name's first character need not be one that starts a name, so "$1" gives the
        // reference "1". The "$" is left out of the token text.
        const int32_t end = NameEnd(FStatementPos + 1);
        FLastTokenType = sqltReference;
        FLastTokenString.assign(FStatementText, static_cast<size_t>(FStatementPos),
                                static_cast<size_t>(end - FStatementPos - 1));
        FStatementPos = end;
        return;
      }
      case u':':
        return ReadParameter();
      case u'?':
        // "?" and ":name" exclude each other: FIsOdbcCompatible decides which one a statement may
        // use.
        if (!FIsOdbcCompatible) RaiseBadCharacter(FStatementPos);
        ++FParameterCount;
        ++FStatementPos;
        FLastTokenType = sqltParameter;
        // Parameters without a name are numbered in reading order, from the count just raised.
        FLastTokenString = FormatTextOrTemplate(u"Param%d", {FParameterCount});
        return;
      default:
        break;
    }
    if (IsDigit(c)) return ReadNumber();
    if (IsRazIdentStartChar(c)) return ReadWord();
    RaiseBadCharacter(FStatementPos);
  }
}

// Looks past blanks without moving the scanner. "-" and "/" count too, since they may open a
// comment with a dot behind it; true therefore means only that the next token has to be read to
// know.
bool TSqlParser::NextTokenMayBeDot() const {
  const int32_t len = TextLength();
  int32_t pos = FStatementPos;
  while (pos <= len && IsBlank(CharAt(pos))) ++pos;
  if (pos > len) return false;
  const char16_t c = CharAt(pos);
  return c == u'.' || c == u'-' || c == u'/';
}

// Collects the text without its delimiters, so 'it''s' gives it's. FStatementPos moves only once
// the closing delimiter is found.
void TSqlParser::ReadQuoted(TSqlTokenType kind) {
  const int32_t len = TextLength();
  const char16_t open = CharAt(FStatementPos);
  const char16_t close = open == u'[' ? u']' : open;
  std::u16string text;
  int32_t pos = FStatementPos + 1;
  for (;;) {
    if (pos > len) {
      // Puts the error on the last character of the text instead of the opening delimiter.
      FLastTokenPos = len;
      throw EVazSqlUnexpectedToken(56, LastTokenRow(), LastTokenColumn(), std::u16string(1, close),
                                   CurrentStatementLine(), kEndOfStatementText);
    }
    const char16_t c = CharAt(pos);
    if (open == u'[' && c == u']') {
      ++pos;
      break;
    }
    if (c == open) {
      // A doubled delimiter stands for one; a single one closes the text.
      if (pos < len && CharAt(pos + 1) == open) {
        text += open;
        pos += 2;
        continue;
      }
      ++pos;
      break;
    }
    text += c;
    ++pos;
  }
  FLastTokenType = kind;
  FLastTokenString = std::move(text);
  FStatementPos = pos;
}

void TSqlParser::ReadNumber() {
  const int32_t len = TextLength();
  // With a comma as separator "1,5" is one number; with a point the comma ends it.
  const char16_t separator = FAllowLocalFormats ? GetDecimalSeparator() : u'.';
  int32_t end = FStatementPos;
  while (end <= len && (IsNumberChar(CharAt(end)) || CharAt(end) == separator)) ++end;
  // A trailing comma separates list items: "1, 2" is two numbers.
  if (CharAt(end - 1) == u',') --end;
  // An exponent may carry a sign: "1.5e-3" stops at the "e", then takes "-" and "3" and is one
  // token of six characters.
  if (end <= len && (CharAt(end) == u'E' || CharAt(end) == u'e')) {
    ++end;
    if (end <= len && (CharAt(end) == u'+' || CharAt(end) == u'-')) ++end;
    while (end <= len && IsDigit(CharAt(end))) ++end;
  }
  // A number may not run into a name: "12ab" is refused at the "a". A "--" right behind it passes,
  // as NameEnd stops there.
  if (NameEnd(end) > end) RaiseBadCharacter(end);
  SetToken(sqltNumber, end - FStatementPos);
}

void TSqlParser::ReadParameter() {
  const int32_t len = TextLength();
  const int32_t colon = FStatementPos;
  if (FIsOdbcCompatible) RaiseBadCharacter(colon);
  // A colon that ends the text is refused as the colon itself.
  if (colon == len) RaiseBadCharacter(colon);
  if (!IsRazIdentStartChar(CharAt(colon + 1))) RaiseBadCharacter(colon + 1);
  // The character after the colon is tested already, so the search starts one further. For ":ab"
  // at position 1, end is 4 and the text is the two characters "ab".
  const int32_t end = NameEnd(colon + 2);
  FLastTokenType = sqltParameter;
  FLastTokenString.assign(FStatementText, static_cast<size_t>(colon), static_cast<size_t>(end - colon - 1));
  FStatementPos = end;
}

void TSqlParser::ReadWord() {
  const int32_t end = NameEnd(FStatementPos + 1);
  SetToken(sqltIdentifier, end - FStatementPos);
  TSqlTokenType keyword;
  // Only the type changes here; a word that is no keyword stays an identifier.
  if (FindSqlKeyword(FLastTokenString, keyword)) FLastTokenType = keyword;
}

// Always throws, so callers need no return after it. pos must lie within the text; it gives the
// character, while row and column are those of the token's start.
void TSqlParser::RaiseBadCharacter(int32_t pos) const {
  std::u16string character(1, CharAt(pos));
  const char16_t c = character[0];
  // A character outside the basic plane takes two units; both go into the message, as half a pair
  // is not valid text.
  if (c >= 0xD800 && c <= 0xDBFF && pos < TextLength()) {
    const char16_t low = CharAt(pos + 1);
    if (low >= 0xDC00 && low <= 0xDFFF) character += low;
  }
  throw ESqlParser(45, LastTokenRow(), LastTokenColumn(), std::move(character), CurrentStatementLine());
}

int32_t TSqlParser::LastTokenRow() const {
  int32_t row = 1;
  // The end token may stand one behind the text, so the count is capped at its length.
  const int32_t before = std::min(FLastTokenPos - 1, TextLength());
  for (int32_t i = 0; i < before; ++i)
    if (FStatementText[static_cast<size_t>(i)] == u'\n') ++row;
  return row;
}

namespace {

// 1-based position of the last line feed before `pos`; 0 when none.
int32_t LastLineFeedBefore(const std::u16string& text, int32_t pos) {
  int32_t i = std::min(pos - 1, static_cast<int32_t>(text.size()));
  while (i > 0 && text[static_cast<size_t>(i - 1)] != u'\n') --i;
  return i;
}

}  // namespace

int32_t TSqlParser::LastTokenColumn() const {
  // On the first line the feed position is 0 and the column is the position itself. In "ab\ncd"
  // the "d" is at 5 and the feed at 3: column 2.
  return FLastTokenPos - LastLineFeedBefore(FStatementText, FLastTokenPos);
}

std::u16string TSqlParser::CurrentStatementLine() const {
  const int32_t len = TextLength();
  const int32_t start = LastLineFeedBefore(FStatementText, FLastTokenPos) + 1;
  // The case of an empty text, or of the end token behind a final line feed.
  if (start > len) return {};
  // The line's first character belongs to it whatever it is.
  int32_t end = start + 1;
  while (end <= len && CharAt(end) != u'\r' && CharAt(end) != u'\n') ++end;
  return FStatementText.substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start));
}

// When the check throws, the scanner has not moved.
void TSqlParser::Expect(TSqlTokenType kind) {
  CheckToken(kind);
  NextToken();
}

void TSqlParser::CheckToken(TSqlTokenType kind) const {
  if (FLastTokenType != kind) RaiseUnexpectedToken(kind);
}

namespace {

// A text in single quotes serves as a name too.
bool IsNameToken(TSqlTokenType kind) { return kind == sqltIdentifier || kind == sqltReference || kind == sqltString; }

}  // namespace

void TSqlParser::CheckName() const {
  if (!IsNameToken(FLastTokenType)) RaiseUnexpectedToken(sqltReference);
}

std::u16string TSqlParser::ReadName() {
  if (!IsNameToken(FLastTokenType)) RaiseUnexpectedToken(sqltIdentifier);
  // Copied first, because NextToken overwrites the token text.
  std::u16string name = FLastTokenString;
  NextToken();
  return name;
}

void TSqlParser::RaiseUnexpectedToken(TSqlTokenType kind) const {
  throw EVazSqlUnexpectedToken(56, LastTokenRow(), LastTokenColumn(), GetTokenText(kind), CurrentStatementLine(),
                               FLastTokenString);
}

void TSqlParser::RaiseSyntaxError() const {
  throw ESqlParser(25, LastTokenRow(), LastTokenColumn(), FLastTokenString, CurrentStatementLine());
}

void TSqlParser::RaiseUnknownIdentifier(std::u16string_view name) const {
  throw ESqlParser(50, LastTokenRow(), LastTokenColumn(), std::u16string(name), CurrentStatementLine());
}

// Holds what reading tokens changes, so a caller can read ahead and come back with RestoreState.
TSqlParser::TSqlScannerState TSqlParser::SaveState() const {
  return {FStatementPos, FLastTokenType, FLastTokenString, FLastTokenPos, FParameterCount};
}

void TSqlParser::RestoreState(const TSqlScannerState& state) {
  FStatementPos = state.StatementPos;
  FLastTokenType = state.LastTokenType;
  FLastTokenString = state.LastTokenString;
  FLastTokenPos = state.LastTokenPos;
  // Without this, a "?" read again after going back would get a higher number than the first time.
  FParameterCount = state.ParameterCount;
}

}  // namespace vaz
