// The RuzurAZ scanner: cuts RuzurAZ source text into tokens.
//
// Two reading modes: program tokens (ReadNextToken) for modules,
// expressions, conditions and calculations, and report-format tokens
// (ReadNextFormat) for the text lines of report jobs. The compiler is the
// main user; the catalog splits link texts and column expressions with it,
// and the SQL side renames identifiers inside stored expressions with
// ReplaceIdentifier. The scanner also makes the compiler's errors, which
// carry the position it stands at.
//
// Positions are 1-based indexes of UTF-16 units; lines count from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/format_text.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/scanner/raz_errors.h"

namespace vaz {

// Token types. The order is fixed (0 to 75).
enum TRazTokenType : uint8_t {
  tptNone,  // end of input
  tptBreakingSymbol,
  tptLeftParenthesis,
  tptRightParenthesis,
  tptLeftBracket,
  tptRightBracket,
  tptDot,
  tptComma,
  tptSemicolon,
  tptColon,
  tptPlus,
  tptMinus,
  tptAsterisk,
  tptSlash,
  tptOr,
  tptAnd,
  tptNot,
  tptEqual,
  tptLessThan,
  tptLessOrEqual,
  tptGreaterThan,
  tptGreaterOrEqual,
  tptNotEqual,
  tptIdentifier,
  tptUserIdent,
  tptString,
  tptBoolean,
  tptInteger,
  tptReal,
  tptTime,
  tptDate,
  tptDateTime,
  tptTrue,
  tptFalse,
  tptNumericLiteral,
  tptStringLiteral,
  tptConstant,
  tptAssignment,
  tptDllProcedure,
  tptProcedure,
  tptEndProcedure,
  tptVarDef,
  tptVar,
  tptRecord,
  tptEnd,
  tptIf,
  tptThen,
  tptElse,
  tptElseif,
  tptWhile,
  tptRepeat,
  tptUntil,
  tptFor,
  tptTo,
  tptNext,
  tptTry,
  tptExcept,
  tptFinally,
  tptUpdate,
  tptSelect,
  tptDottedIdentifier,
  tptOutputFormat,
  tptNewLine,
  tptText,
  tptRForm,
  tptLForm,
  tptCForm,
  tptPrologue,
  tptHeader,
  tptGroupHeader,
  tptData,
  tptGroupFooter,
  tptFooter,
  tptEpilogue,
  tptFont,
  tptSetFont,
};

// Character classes of RuzurAZ names (UTF-16 units).
// CR or LF.
bool IsRazLineBreakChar(char16_t c);
// Any unit up to 32 that is no line break (tab and other controls too).
bool IsRazBlankChar(char16_t c);
// "A".."Z", "a".."z" and Ä Ö Ü ä ö ü. Inline: the scanners ask it of every
// character of a name.
inline bool IsRazIdentStartChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == 196 || c == 214 || c == 220 || c == 228 ||
         c == 246 || c == 252;
}
// A start character, "0".."9", "-", "_" or "ß". A hyphen belongs to a name.
inline bool IsRazIdentChar(char16_t c) {
  return IsRazIdentStartChar(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == 223;
}

// The keyword that names `token_type` in messages: the first entry of the
// language keyword table with that type; empty when the type has none.
std::u16string_view RazKeywordText(TRazTokenType token_type);

// A saved scanner state (SaveState / RestoreState).
// Besides position, token type and text it keeps where the token began and
// the line and column, so that a look-ahead over a line break leaves the
// line count right.
struct TRazScannerState {
  int32_t SourcePos = 1;
  TRazTokenType TokenType = tptNone;
  std::u16string TokenString;
  int32_t TokenStart = 1;
  int32_t SourceLineNo = 1;
  int32_t SourceCharNo = 0;
  bool IsNewLine = false;
};

class TRazScanner : public TObject {
 public:
  // Token tptNone, empty text, no saved states.
  TRazScanner();

  // Takes a new source: position 1, line 1. The current token, its column
  // and the breaking position stay as they were; a StepBack goes to 1.
  void Initialize(std::u16string_view source_code, std::u16string_view unit_name);

  // Reads the next program token. With line_break_is_token false, line
  // breaks are skipped like blanks; with true, a line break comes back as
  // tptNewLine. ".." starts a comment that runs to the end of the line.
  // Raises ERazUnexpectedToken for a character that starts no token and an
  // unterminated braced name, and Exception "Unterminated string" for a
  // string literal that meets a line break or the end.
  void ReadNextToken(bool line_break_is_token = false);
  // Reads the next report-format token: a ".keyword" at a line start, a
  // lone "$" (tptOutputFormat), a line break (tptNewLine) or a run of text
  // (tptText, "$$" standing for "$").
  void ReadNextFormat();

  // The current token as a 64-bit integer; ERazUnexpectedToken (code 56,
  // "Integer" expected) unless it is a numeric literal of the integer type.
  int64_t GetCurrentInteger() const;
  // Moves back to the start of the current token, so that it is read again.
  void StepBack();
  // Token tptText: the characters from the position up to, not including,
  // `ch`, a line break or the end; the stopping character is not consumed.
  void ReadToChar(char16_t ch);
  // The texts of the tokens from the current one up to, not including, the
  // first of `token_type` (or the end), each non-empty text followed by one
  // blank. Reads on with ReadNextToken(false).
  std::u16string ReadToToken(TRazTokenType token_type);
  // Skips to the end of the line and over all following line breaks.
  // Lines are not counted.
  void ReadToNewLine();

  // Raise the unexpected-token error unless the current token has the type
  // (or, for SkipIdentifier, is that identifier); the Skip forms then read on.
  void CheckTokenType(TRazTokenType token_type) const;
  void SkipToken(TRazTokenType token_type);
  void SkipFormat(TRazTokenType token_type);
  // The current token is an identifier equal to `identifier` under the
  // engine's default text comparison (case and accents ignored).
  bool IsIdentifier(std::u16string_view identifier) const;
  void SkipIdentifier(std::u16string_view identifier);

  // A stack of saved states. RestoreState and ClearState on an empty stack
  // raise EListError.
  void SaveState();
  void RestoreState();
  void ClearState();

  // A position from which on every token reads as tptBreakingSymbol
  // (0 = none); used to collect the symbols visible at an editor's cursor.
  void SetBreakingSymbol(int32_t line_no, int32_t char_no);

  // Error factories: unit name, text of the current source line, current
  // line number and the current token's column.
  ERazSyntaxError CreateSyntaxError(std::u16string_view msg, const FormatArgs& args = {}) const;
  // Expected text as given; found: the current token text.
  ERazUnexpectedToken CreateUnexpectedTokenException(std::u16string_view expected_identifier) const;
  // Expected text: "End of input", "Identifier", "Number", "String" or the
  // type's keyword (empty for punctuation).
  ERazUnexpectedToken CreateUnexpectedTokenException(std::u16string_view string_found,
                                                     TRazTokenType expected_token_type) const;
  [[noreturn]] void UnexpectedToken(std::u16string_view string_found, TRazTokenType expected_token_type) const;
  // Code 136 with (current token text, class_name).
  ERazMemberExpected MemberExpected(std::u16string_view class_name, bool is_static, int16_t class_id) const;

  // 1 to 40 characters, a start character first, identifier characters after.
  static bool IsValidIdentifier(std::u16string_view text);
  // Invalid characters become "_"; a first character that cannot start a
  // name gets "I_" in front.
  static std::u16string MakeValidIdentifier(std::u16string_view text);
  // `text` with every identifier equal to `ident1` written as `ident2` (in
  // braces when it is no plain name); the tokens are joined by single
  // blanks, line breaks and comments dropped, keywords never replaced. The
  // other tokens keep their source form: string literals their quotes,
  // braced names their braces.
  static std::u16string ReplaceIdentifier(std::u16string_view text, std::u16string_view ident1,
                                          std::u16string_view ident2);

  TRazTokenType CurrentTokenType() const { return FCurrentTokenType; }
  // String literals without quotes, braced names without braces.
  const std::u16string& CurrentTokenString() const { return FCurrentTokenString; }
  // At least one line break was skipped before the current token.
  bool CurrentIsNewLine() const { return FCurrentIsNewLine; }
  // Where the current token's source text begins.
  int32_t CurrentTokenPosition() const { return FTokenStart; }
  const std::u16string& SourceCode() const { return FSourceCode; }
  const std::u16string& SourceUnitName() const { return FSourceUnitName; }
  int32_t SourcePos() const { return FSourcePos; }
  int32_t SourceLineNo() const { return FSourceLineNo; }
  // Column of the current token's first character.
  int32_t SourceCharNo() const { return FSourceCharNo; }
  // The source line that holds the scan position, without its line break.
  std::u16string CurrentLineText() const;

 private:
  char16_t CharAt(int32_t pos) const;
  bool AtEnd() const { return FSourcePos > static_cast<int32_t>(FSourceCode.size()); }
  int32_t LineStartBefore(int32_t pos) const;
  void ReadName();
  // At the end of the source: token tptNone with empty text, and true.
  bool ReadEndOfInput();
  void FinishToken(int32_t token_start);
  [[noreturn]] void RaiseBadCharacter(int32_t pos, std::u16string_view found, TRazTokenType expected);

  std::u16string FSourceCode;
  std::u16string FSourceUnitName;
  int32_t FSourcePos = 1;
  int32_t FSourceLineNo = 1;
  int32_t FSourceCharNo = 0;
  std::u16string FCurrentTokenString;
  TRazTokenType FCurrentTokenType = tptNone;
  bool FCurrentIsNewLine = false;
  int32_t FBreakingSymbolLineNo = 0;
  int32_t FBreakingSymbolCharNo = 0;
  int32_t FTokenStart = 1;
  // LineStartBefore(FLineCachePos) == FLineCacheStart.
  mutable int32_t FLineCachePos = 1;
  mutable int32_t FLineCacheStart = 1;
  std::vector<TRazScannerState> FStateStack;
};

}  // namespace vaz
