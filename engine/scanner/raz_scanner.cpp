// The RuzurAZ scanner.
#include "engine/scanner/raz_scanner.h"

#include <array>
#include <utility>

#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/scanner/raz_literal.h"

namespace vaz {

namespace {

constexpr char16_t kCR = 13;
constexpr char16_t kLF = 10;

// Text views string literals, which live as long as the program, so RazKeywordText can hand out
// the view without copying.
struct TRazKeyword {
  std::u16string_view Text;
  TRazTokenType TokenType;
};

// Searched in this order; the first entry of a type names it in messages.
constexpr std::array<TRazKeyword, 37> kKeywords = {{
    {u"and", tptAnd},         {u"boolean", tptBoolean},  {u"date", tptDate},         {u"datetime", tptDateTime},
    {u"else", tptElse},       {u"elseif", tptElseif},    {u"elsif", tptElseif},      {u"end", tptEnd},
    {u"endproc", tptEndProcedure}, {u"except", tptExcept}, {u"false", tptFalse},     {u"finally", tptFinally},
    {u"for", tptFor},         {u"if", tptIf},            {u"integer", tptInteger},   {u"next", tptNext},
    {u"not", tptNot},         {u"or", tptOr},            {u"procedure", tptProcedure}, {u"record", tptRecord},
    {u"real", tptReal},       {u"repeat", tptRepeat},    {u"select", tptSelect},     {u"string", tptString},
    {u"time", tptTime},       {u"to", tptTo},            {u"then", tptThen},         {u"true", tptTrue},
    {u"try", tptTry},         {u"until", tptUntil},      {u"update", tptUpdate},     {u"var", tptVar},
    {u"vardef", tptVarDef},   {u"RJust", tptRForm},      {u"CJust", tptCForm},       {u"LJust", tptLForm},
    {u"while", tptWhile},
}};

// Report-job keywords, read after a "." at a line start.
constexpr std::array<TRazKeyword, 7> kReportKeywords = {{
    {u"data", tptData},
    {u"epilogue", tptEpilogue},
    {u"font", tptFont},
    {u"footer", tptFooter},
    {u"header", tptHeader},
    {u"prologue", tptPrologue},
    {u"setfont", tptSetFont},
}};

// The comparison ignores case, so "WHILE" and "while" both give tptWhile. A name that matches no
// entry is an ordinary identifier.
TRazTokenType LookUpKeyword(std::u16string_view name) {
  for (const TRazKeyword& k : kKeywords)
    if (CollateCompareText(name, k.Text) == 0) return k.TokenType;
  return tptIdentifier;
}

// An unknown name after the dot is no error here; it comes back as tptDottedIdentifier and the
// caller decides what to do with it.
TRazTokenType LookUpReportKeyword(std::u16string_view name) {
  TRazTokenType result = tptDottedIdentifier;
  for (const TRazKeyword& k : kReportKeywords)
    if (CollateCompareText(name, k.Text) == 0) result = k.TokenType;
  return result;
}

// The end of input, identifiers and literals have no entry in the keyword table, so their wording
// is fixed here; other types fall back to their keyword.
std::u16string_view ExpectedText(TRazTokenType token_type) {
  switch (token_type) {
    case tptNone: return u"End of input";
    case tptIdentifier: return u"Identifier";
    case tptNumericLiteral: return u"Number";
    case tptStringLiteral: return u"String";
    default: return RazKeywordText(token_type);
  }
}

// Dots and colons are taken into the token so that "24.12.2020" or "10:30" stays in one piece;
// ParseRazLiteral later decides what kind of value it is.
bool IsNumericChar(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'.' || c == u':'; }

// A name that reads back as one identifier without braces.
bool IsPlainName(std::u16string_view text) {
  if (text.empty() || !IsRazIdentStartChar(text[0])) return false;
  for (char16_t c : text.substr(1))
    if (!IsRazIdentChar(c)) return false;
  return true;
}

}  // namespace

bool IsRazLineBreakChar(char16_t c) { return c == kCR || c == kLF; }

// CR and LF are themselves below 32 and must be excluded, or ReadNextToken would skip them as
// blanks without counting the line.
bool IsRazBlankChar(char16_t c) { return c <= 32 && !IsRazLineBreakChar(c); }

// Two entries may share a type: tptElseif is found at "elseif" before "elsif", so messages say
// "elseif". Reordering the table can change message texts.
std::u16string_view RazKeywordText(TRazTokenType token_type) {
  for (const TRazKeyword& k : kKeywords)
    if (k.TokenType == token_type) return k.Text;
  return {};
}

// ---------------------------------------------------------------------------
// Reading

TRazScanner::TRazScanner() { FStateStack.reserve(10); }

void TRazScanner::Initialize(std::u16string_view source_code, std::u16string_view unit_name) {
  FSourceCode = source_code;
  FSourceUnitName = unit_name;
  FSourcePos = 1;
  FSourceLineNo = 1;
  FTokenStart = 1;  // a StepBack must not reach into the former source
  // The cached line start describes the former text. Position 1 with line start 1 holds for every
  // source, even an empty one.
  FLineCachePos = 1;
  FLineCacheStart = 1;
}

// Yields 0 outside the text, so looking one character ahead or back needs no bounds check. Zero is
// no name, digit or line break character, which also ends the scanning loops. A zero unit inside
// the text reads the same, and it counts as a blank, so loops that skip blanks must ask AtEnd.
char16_t TRazScanner::CharAt(int32_t pos) const {
  if (pos < 1 || pos > static_cast<int32_t>(FSourceCode.size())) return 0;
  return FSourceCode[static_cast<size_t>(pos - 1)];
}

// Remembers the last answer, so that reading on through a long line does not
// scan back over it for every token.
int32_t TRazScanner::LineStartBefore(int32_t pos) const {
  int32_t low = 1;
  int32_t result = 1;
  // Going forward, only the characters from the cached position on are new; if they hold no line
  // break, the cached start is still right. A position before the cached one searches back to the
  // start of the text.
  if (pos >= FLineCachePos) {
    low = FLineCachePos;
    result = FLineCacheStart;
  }
  // The search begins one before pos, so a line break belongs to the line it ends. In "ab", LF,
  // "cd", position 5 finds the LF at 3 and yields 4, which makes its column 5 - 4 + 1 = 2.
  for (int32_t i = pos - 1; i >= low; --i) {
    if (IsRazLineBreakChar(CharAt(i))) {
      result = i + 1;
      break;
    }
  }
  FLineCachePos = pos;
  FLineCacheStart = result;
  return result;
}

std::u16string TRazScanner::CurrentLineText() const {
  // The line is found from the scan position, not from the start of the current token, so after a
  // token that spans lines it is the line where that token ended. Past the last character the
  // result may be empty, but the substring start stays in range.
  int32_t start = LineStartBefore(FSourcePos);
  int32_t end = start;
  int32_t size = static_cast<int32_t>(FSourceCode.size());
  while (end <= size && !IsRazLineBreakChar(CharAt(end))) ++end;
  return FSourceCode.substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start));
}

void TRazScanner::RaiseBadCharacter(int32_t pos, std::u16string_view found, TRazTokenType expected) {
  // The error points at the character that stopped the scan, not at the
  // token before it.
  FSourcePos = pos;
  // The error factories take the line text from FSourcePos and the column from FSourceCharNo, so
  // both must be set before the throw.
  FSourceCharNo = pos - LineStartBefore(pos) + 1;
  throw CreateUnexpectedTokenException(found, expected);
}

// Reads a name at the position: "{...}" with anything but "}" inside, or a
// start character followed by identifier characters. The token text becomes
// the name; the type is left to the caller.
void TRazScanner::ReadName() {
  int32_t start = FSourcePos;
  if (AtEnd()) RaiseBadCharacter(start, u"EOL", tptIdentifier);
  char16_t c = CharAt(FSourcePos);
  if (c == u'{') {
    // FSourcePos is 1-based and find is 0-based, so the search already starts at the character
    // after the opening brace.
    size_t close = FSourceCode.find(u'}', static_cast<size_t>(FSourcePos));
    if (close == std::u16string::npos) RaiseBadCharacter(start, u"EOL", tptRightBracket);
    FCurrentTokenString = FSourceCode.substr(static_cast<size_t>(FSourcePos), close - static_cast<size_t>(FSourcePos));
    // The closing brace has the 1-based position close + 1, so reading goes on at close + 2. For
    // "{a b}" at position 1, close is 4, the name has 4 - 1 = 3 characters and the next position
    // is 6.
    FSourcePos = static_cast<int32_t>(close) + 2;
    // Line breaks inside the braces still count, so that later tokens get
    // their right line.
    const std::u16string& name = FCurrentTokenString;
    // A CR followed by LF is passed over and the LF counted, so each pair adds one line; a CR
    // alone, also as the last character of the name, counts by itself.
    for (size_t i = 0; i < name.size(); ++i)
      if (name[i] == kLF || (name[i] == kCR && (i + 1 == name.size() || name[i + 1] != kLF))) ++FSourceLineNo;
    return;
  }
  if (!IsRazIdentStartChar(c)) RaiseBadCharacter(start, std::u16string(1, c), tptIdentifier);
  int32_t end = FSourcePos + 1;
  while (IsRazIdentChar(CharAt(end))) ++end;
  FCurrentTokenString = FSourceCode.substr(static_cast<size_t>(FSourcePos - 1), static_cast<size_t>(end - FSourcePos));
  FSourcePos = end;
}

bool TRazScanner::ReadEndOfInput() {
  // The token start moves to the end as well, so a StepBack after the last token stays there and
  // does not bring back an earlier token.
  if (!AtEnd()) return false;
  FCurrentTokenType = tptNone;
  FCurrentTokenString.clear();
  FTokenStart = FSourcePos;
  return true;
}

// Called after the scan position has moved on, so the start must be the one remembered before
// reading. StepBack and ReplaceIdentifier rely on FTokenStart.
void TRazScanner::FinishToken(int32_t token_start) {
  FTokenStart = token_start;
  FSourceCharNo = token_start - LineStartBefore(token_start) + 1;
}

void TRazScanner::ReadNextToken(bool line_break_is_token) {
  FCurrentIsNewLine = false;
  // Skips blanks, comments and, if allowed, line breaks in any mixture. A comment stops in front
  // of its line break, so the next round treats that break by the chosen mode and counts it.
  while (!AtEnd()) {
    char16_t c = CharAt(FSourcePos);
    if (IsRazBlankChar(c)) {
      ++FSourcePos;
    } else if (IsRazLineBreakChar(c)) {
      // The break is left unread here; the switch below turns it into a tptNewLine token and
      // counts the line.
      if (line_break_is_token) break;
      FSourcePos += (c == kCR && CharAt(FSourcePos + 1) == kLF) ? 2 : 1;
      ++FSourceLineNo;
      FCurrentIsNewLine = true;
    } else if (c == u'.' && CharAt(FSourcePos + 1) == u'.') {
      while (!AtEnd() && !IsRazLineBreakChar(CharAt(FSourcePos))) ++FSourcePos;
    } else {
      break;
    }
  }
  if (ReadEndOfInput()) return;

  const int32_t start = FSourcePos;
  const char16_t c = CharAt(start);
  const char16_t next = CharAt(start + 1);
  // Takes the token text straight from the source and sets the position just behind it, so it
  // suits tokens whose text equals their source form. String literals and names set these fields
  // themselves.
  auto symbol = [&](TRazTokenType type, int32_t length) {
    FCurrentTokenType = type;
    FCurrentTokenString = FSourceCode.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));
    FSourcePos = start + length;
  };

  switch (c) {
    case kCR:
    case kLF:
      // Only met when line breaks are tokens. A lone LF (a text with Unix
      // line ends) is a line break as well.
      symbol(tptNewLine, (c == kCR && next == kLF) ? 2 : 1);
      ++FSourceLineNo;
      break;
    case u'"':
    case u'\'': {
      std::u16string text;
      int32_t pos = start + 1;
      for (;;) {
        // Thrown before any token field or the position is changed, so the scanner still stands on
        // the opening quote.
        if (pos > static_cast<int32_t>(FSourceCode.size()) || IsRazLineBreakChar(CharAt(pos)))
          throw Exception(u"Unterminated string");
        char16_t ch = CharAt(pos);
        // Only the quote that opened the literal can end it; the other kind is plain text. Two in
        // a row stand for one: 'it''s' meets the first inner quote, sees the second, steps over it
        // and adds a single quote, giving it's.
        if (ch == c) {
          if (CharAt(pos + 1) != c) break;
          ++pos;
        }
        text += ch;
        ++pos;
      }
      FCurrentTokenType = tptStringLiteral;
      FCurrentTokenString = std::move(text);
      FSourcePos = pos + 1;
      break;
    }
    case u'#': symbol(tptNotEqual, 1); break;
    case u'(': symbol(tptLeftParenthesis, 1); break;
    case u')': symbol(tptRightParenthesis, 1); break;
    case u'[': symbol(tptLeftBracket, 1); break;
    case u']': symbol(tptRightBracket, 1); break;
    case u'*': symbol(tptAsterisk, 1); break;
    case u'+': symbol(tptPlus, 1); break;
    case u',': symbol(tptComma, 1); break;
    case u'-': symbol(tptMinus, 1); break;
    case u'.': symbol(tptDot, 1); break;
    case u'/': symbol(tptSlash, 1); break;
    case u';': symbol(tptSemicolon, 1); break;
    case u'=': symbol(tptEqual, 1); break;
    case u':':
      if (next == u'=')
        symbol(tptAssignment, 2);
      else
        symbol(tptColon, 1);
      break;
    case u'<':
      if (next == u'=')
        symbol(tptLessOrEqual, 2);
      else if (next == u'>')
        symbol(tptNotEqual, 2);
      else
        symbol(tptLessThan, 1);
      break;
    case u'>':
      if (next == u'=')
        symbol(tptGreaterOrEqual, 2);
      else
        symbol(tptGreaterThan, 1);
      break;
    default:
      // A literal must begin with a digit; a dot in front of digits has already been read as
      // tptDot by the case above.
      if (c >= u'0' && c <= u'9') {
        int32_t end = start + 1;
        while (IsNumericChar(CharAt(end))) ++end;
        symbol(tptNumericLiteral, end - start);
      } else {
        // The "$" is left out of the token text, but start still points at it, so the token's
        // source range includes it.
        if (c == u'$') ++FSourcePos;
        ReadName();
        // Needs the text that ReadName has just stored; ReadName itself leaves the token type
        // alone.
        FCurrentTokenType = LookUpKeyword(FCurrentTokenString);
      }
      break;
  }

  FinishToken(start);
  // A line number of 0 turns the check off. Only the type is replaced, so the token's text and
  // place can still be read. The end of input has returned earlier and keeps tptNone.
  if (FBreakingSymbolLineNo > 0 && FSourceLineNo >= FBreakingSymbolLineNo) {
    // This is the column just behind the token. On the breaking line itself, with breaking column
    // 5, a token covering columns 3 to 5 gives 6 and is marked, while one that ends in column 4
    // gives 5 and is not.
    int32_t column_after = FSourcePos - LineStartBefore(FSourcePos) + 1;
    if (FBreakingSymbolCharNo < column_after) FCurrentTokenType = tptBreakingSymbol;
  }
}

void TRazScanner::ReadNextFormat() {
  // Unlike ReadNextToken, nothing is skipped first: blanks belong to the report text and must be
  // kept.
  if (ReadEndOfInput()) return;
  const int32_t start = FSourcePos;
  const char16_t c = CharAt(start);
  const char16_t next = CharAt(start + 1);
  // Judged from the character before the position and not from FCurrentIsNewLine, which this mode
  // does not maintain. A dot elsewhere in a line is ordinary text.
  const bool at_line_start = start == 1 || IsRazLineBreakChar(CharAt(start - 1));

  if (c == u'.' && at_line_start) {
    ++FSourcePos;
    // The dot is not part of the name, so ".header" gives the text "header" and the type
    // tptHeader, while the token start stays on the dot.
    ReadName();
    FCurrentTokenType = LookUpReportKeyword(FCurrentTokenString);
  } else if (c == u'$' && next != u'$') {
    FCurrentTokenType = tptOutputFormat;
    FCurrentTokenString = u"$";
    ++FSourcePos;
  } else if (IsRazLineBreakChar(c)) {
    // CR LF is one break; a lone CR or LF is one as well, so that every
    // call moves on.
    int32_t length = (c == kCR && next == kLF) ? 2 : 1;
    FCurrentTokenType = tptNewLine;
    FCurrentTokenString = FSourceCode.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));
    FSourcePos += length;
  } else {
    std::u16string text;
    // From "a$$b$c" this takes "a$b" and stops at the lone "$", which the next call returns as
    // tptOutputFormat. The branches above have ruled out a line break or lone "$" as first
    // character, so at least one character is consumed and callers that loop make progress.
    while (!AtEnd()) {
      char16_t ch = CharAt(FSourcePos);
      if (IsRazLineBreakChar(ch)) break;
      if (ch == u'$') {
        if (CharAt(FSourcePos + 1) != u'$') break;
        ++FSourcePos;
      }
      text += ch;
      ++FSourcePos;
    }
    FCurrentTokenType = tptText;
    FCurrentTokenString = std::move(text);
  }
  FinishToken(start);
}

int64_t TRazScanner::GetCurrentInteger() const {
  if (FCurrentTokenType == tptNumericLiteral) {
    TVazDataValue value;
    // ParseRazLiteral expects an initialised value and leaves it untouched when it throws, so
    // DoneValue is called below only after a successful parse.
    TVazDataType::InitValue(value);
    const TVazDataType* data_type = nullptr;
    bool parsed = true;
    try {
      ParseRazLiteral(FCurrentTokenString, value, data_type);
    } catch (const EVazEngine&) {
      // The parser's own error is dropped, so the caller gets the same "Integer" expected error
      // for a malformed number as for any other wrong token.
      parsed = false;
    }
    // Literals such as "1.5" or "10:30" parse well but have another type; they are released and
    // then refused.
    if (parsed && data_type == TVazDataType::GetRuzurAZDataType(ctInt64)) {
      int64_t n = data_type->GetInteger(value);
      data_type->DoneValue(value);
      return n;
    }
    if (parsed) data_type->DoneValue(value);
  }
  throw CreateUnexpectedTokenException(u"Integer");
}

// Only the position moves. Line breaks skipped before the token lie in front of FTokenStart and
// are not counted again, but for the same reason CurrentIsNewLine is false after the token is
// reread.
void TRazScanner::StepBack() { FSourcePos = FTokenStart; }

// If the position already stands on the stopping character, the token is empty and nothing moves,
// so the caller must consume that character itself before calling again.
void TRazScanner::ReadToChar(char16_t ch) {
  const int32_t start = FSourcePos;
  while (!AtEnd()) {
    char16_t c = CharAt(FSourcePos);
    if (c == ch || IsRazLineBreakChar(c)) break;
    ++FSourcePos;
  }
  FCurrentTokenType = tptText;
  FCurrentTokenString = FSourceCode.substr(static_cast<size_t>(start - 1), static_cast<size_t>(FSourcePos - start));
  FinishToken(start);
}

std::u16string TRazScanner::ReadToToken(TRazTokenType token_type) {
  std::u16string result;
  // The test for tptNone ends the loop when the wanted type never comes.
  while (FCurrentTokenType != token_type && FCurrentTokenType != tptNone) {
    if (!FCurrentTokenString.empty()) {
      // The blank can be added to the token text itself, because the read below replaces it. Texts
      // are joined as tokens, so string literals appear without their quotes.
      FCurrentTokenString += u' ';
      result += FCurrentTokenString;
    }
    ReadNextToken(false);
  }
  return result;
}

// The second loop takes a whole run of breaks, so empty lines are skipped too, while a line
// holding only blanks is not. The current token stays as it was.
void TRazScanner::ReadToNewLine() {
  while (!AtEnd() && !IsRazLineBreakChar(CharAt(FSourcePos))) ++FSourcePos;
  while (!AtEnd() && IsRazLineBreakChar(CharAt(FSourcePos))) ++FSourcePos;
}

// ---------------------------------------------------------------------------
// Checks

void TRazScanner::CheckTokenType(TRazTokenType token_type) const {
  if (FCurrentTokenType != token_type) UnexpectedToken(FCurrentTokenString, token_type);
}

void TRazScanner::SkipToken(TRazTokenType token_type) {
  CheckTokenType(token_type);
  ReadNextToken(false);
}

// Choosing between SkipToken and SkipFormat fixes how the text after the token is read, so use
// this one where report text follows.
void TRazScanner::SkipFormat(TRazTokenType token_type) {
  CheckTokenType(token_type);
  ReadNextFormat();
}

// The type is tested first, so a word that is a keyword does not match: after reading "if" the
// type is tptIf and IsIdentifier(u"if") is false.
bool TRazScanner::IsIdentifier(std::u16string_view identifier) const {
  return FCurrentTokenType == tptIdentifier && CollateCompareText(FCurrentTokenString, identifier) == 0;
}

void TRazScanner::SkipIdentifier(std::u16string_view identifier) {
  // The message says that an "Identifier" was expected; the particular name asked for does not
  // appear in it.
  if (!IsIdentifier(identifier)) UnexpectedToken(FCurrentTokenString, tptIdentifier);
  ReadNextToken(false);
}

// ---------------------------------------------------------------------------
// Saved states

void TRazScanner::SaveState() {
  // The source text is not part of a state, so a state must be restored or cleared before
  // Initialize takes another text. The line cache need not be saved, since it is right for any
  // position in the same source.
  FStateStack.push_back(TRazScannerState{FSourcePos, FCurrentTokenType, FCurrentTokenString, FTokenStart,
                                         FSourceLineNo, FSourceCharNo, FCurrentIsNewLine});
}

void TRazScanner::RestoreState() {
  // The check must come first, since back() on an empty vector is undefined.
  if (FStateStack.empty()) throw EListError::IndexOutOfBounds(-1);
  TRazScannerState& state = FStateStack.back();
  FSourcePos = state.SourcePos;
  FCurrentTokenType = state.TokenType;
  FCurrentTokenString = std::move(state.TokenString);
  FTokenStart = state.TokenStart;
  FSourceLineNo = state.SourceLineNo;
  FSourceCharNo = state.SourceCharNo;
  FCurrentIsNewLine = state.IsNewLine;
  // Comes last, because state refers to the entry that is removed here; for the same reason its
  // string could be moved out.
  FStateStack.pop_back();
}

// Gives up the saved state and keeps the current position: the way to accept a look-ahead, where
// RestoreState undoes it. Each SaveState needs one of the two.
void TRazScanner::ClearState() {
  if (FStateStack.empty()) throw EListError::IndexOutOfBounds(-1);
  FStateStack.pop_back();
}

void TRazScanner::SetBreakingSymbol(int32_t line_no, int32_t char_no) {
  FBreakingSymbolLineNo = line_no;
  FBreakingSymbolCharNo = char_no;
}

// ---------------------------------------------------------------------------
// Errors

ERazSyntaxError TRazScanner::CreateSyntaxError(std::u16string_view msg, const FormatArgs& args) const {
  return ERazSyntaxError(FSourceUnitName, CurrentLineText(), FSourceLineNo, FSourceCharNo, msg, args);
}

ERazUnexpectedToken TRazScanner::CreateUnexpectedTokenException(std::u16string_view expected_identifier) const {
  return ERazUnexpectedToken(FSourceUnitName, CurrentLineText(), FSourceLineNo, FSourceCharNo, FCurrentTokenString,
                             expected_identifier);
}

// The found text is a parameter because it need not be the current token: RaiseBadCharacter passes
// a single character or "EOL".
ERazUnexpectedToken TRazScanner::CreateUnexpectedTokenException(std::u16string_view string_found,
                                                                TRazTokenType expected_token_type) const {
  return ERazUnexpectedToken(FSourceUnitName, CurrentLineText(), FSourceLineNo, FSourceCharNo, string_found,
                             ExpectedText(expected_token_type));
}

void TRazScanner::UnexpectedToken(std::u16string_view string_found, TRazTokenType expected_token_type) const {
  throw CreateUnexpectedTokenException(string_found, expected_token_type);
}

// The error is returned and not thrown, so the caller can still call SetExpectedDataType on it
// before throwing.
ERazMemberExpected TRazScanner::MemberExpected(std::u16string_view class_name, bool is_static,
                                               int16_t class_id) const {
  return ERazMemberExpected(kRazMemberExpectedCode, FSourceUnitName, CurrentLineText(), FSourceLineNo, FSourceCharNo,
                            is_static, class_id, FormatArgs{FormatArg(FCurrentTokenString), FormatArg(class_name)});
}

// ---------------------------------------------------------------------------
// Identifier helpers

bool TRazScanner::IsValidIdentifier(std::u16string_view text) {
  // The length counts UTF-16 units. Keywords are not ruled out, so "while" passes too.
  return text.size() <= 40 && IsPlainName(text);
}

std::u16string TRazScanner::MakeValidIdentifier(std::u16string_view text) {
  std::u16string result;
  if (text.empty()) return result;
  if (IsRazIdentStartChar(text[0])) {
    result += text[0];
  } else {
    // "I_" alone makes a valid start; the character itself must then be
    // one that may follow it.
    result += u"I_";
    // "1st name" becomes "I_1st_name", since a digit may follow the prefix, and "?x" becomes
    // "I__x". The result is not shortened, so a long text can still fail IsValidIdentifier.
    result += IsRazIdentChar(text[0]) ? text[0] : u'_';
  }
  for (char16_t c : text.substr(1)) result += IsRazIdentChar(c) ? c : u'_';
  return result;
}

std::u16string TRazScanner::ReplaceIdentifier(std::u16string_view text, std::u16string_view ident1,
                                              std::u16string_view ident2) {
  // A scanner of its own leaves any other scanner's position and saved states alone.
  TRazScanner scanner;
  scanner.Initialize(text, u"");
  std::u16string result;
  for (scanner.ReadNextToken(false); scanner.FCurrentTokenType != tptNone; scanner.ReadNextToken(false)) {
    if (!result.empty()) result += u' ';
    if (scanner.FCurrentTokenType == tptIdentifier && CollateCompareText(scanner.FCurrentTokenString, ident1) == 0) {
      // With ident1 "a" and ident2 "total net", the text a+'x' becomes {total net} + 'x'; without
      // the braces the new name would read back as two identifiers.
      if (IsPlainName(ident2)) {
        result += ident2;
      } else {
        result += u'{';
        result += ident2;
        result += u'}';
      }
    } else {
      // The token as it stands in the source, so that string literals keep
      // their quotes and braced names their braces.
      result += std::u16string_view(scanner.FSourceCode)
                    .substr(static_cast<size_t>(scanner.FTokenStart - 1),
                            static_cast<size_t>(scanner.FSourcePos - scanner.FTokenStart));
    }
  }
  return result;
}

}  // namespace vaz
