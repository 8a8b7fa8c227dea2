// The engine's text toolbox below the collations: code pages (the process's
// ANSI code page, the DOS code page 850 of level-1 tables, Windows-1252 and
// any other code page through ICU), fixed-buffer helpers, 1-based search,
// trimming, separated-list parsers and the engine's number texts, which use
// "." as decimal separator whatever the system locale says.
//
// Wide texts are UTF-16 (std::u16string), ANSI texts are bytes in a code page
// (std::string). Positions that the engine counts from 1 are 1-based here too.
// A ShortString is held as a std::string of at most 255 bytes (its length is
// the string's size).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vaz {

// ---------------------------------------------------------------------------
// Number and format settings

// The separators a number text is read and written with.
struct TFormatSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
};

// The invariant settings ("." as decimal separator); filled once, never
// changed afterwards.
const TFormatSettings& InvariantFormatSettings();
// Fills the invariant settings; the unit start-up calls it, calling it again is
// harmless.
void InitInvariantFormat();

// ---------------------------------------------------------------------------
// Code pages

constexpr uint32_t kCodePageOem850 = 850;
constexpr uint32_t kCodePageCentralEurope = 1250;
constexpr uint32_t kCodePageWestern = 1252;

// The process's ANSI code page (default 1250, which holds Hungarian ő and ű).
// One setting for the whole process; set it once at start-up.
uint32_t AnsiCodePage();
void SetAnsiCodePage(uint32_t code_page);

// True when the code page can be converted (built in or known to ICU).
bool IsCodePageSupported(uint32_t code_page);

// UTF-16 text into bytes of a code page: the composed form of the text, no
// best-fit mapping, "?" for every character the code page lacks. At most
// dest_len bytes are written (never half a character); returns their number.
// src_len < 0 means up to the first zero unit. An unknown code page raises
// Exception with the system's text for an invalid parameter.
int WideToCodePage(char* dest, const char16_t* src, int dest_len, uint32_t code_page, int src_len);
std::string WideToCodePageString(std::u16string_view text, uint32_t code_page);
// Bytes of a code page into UTF-16; bytes without a character become U+FFFD.
std::u16string CodePageToWide(std::string_view text, uint32_t code_page);
// The same into out, which keeps its room where it is large enough.
void CodePageToWide(std::string_view text, uint32_t code_page, std::u16string& out);

// The same through the process's ANSI code page.
std::string WideToAnsi(std::u16string_view text);
std::u16string AnsiToWide(std::string_view text);
void AnsiToWide(std::string_view text, std::u16string& out);

// Code page 850 <-> Windows-1252, one byte at a time, with the engine's
// fallbacks for the characters the other code page lacks.
uint8_t OemToAnsiChar(uint8_t b);
uint8_t AnsiToOemChar(uint8_t b);
void OemToAnsiShortStr(std::string& s);
void OemToAnsiPChar(char* buf);  // zero-terminated, in place
// Every unit below 256 of a wide text, in place; units from 256 on stay.
void OemToAnsiStringW(std::u16string& s);
void AnsiToOemStringW(std::u16string& s);
void AnsiToOemStringA(std::string& s);

// True when each of the first n units is below 256 (True for n <= 0).
bool IsLatin1Buffer(const char16_t* buf, int n);

// ---------------------------------------------------------------------------
// Fixed buffers (zero-terminated UTF-16 unless said)

int StrLenW(const char16_t* p);
char16_t* StrCopyW(char16_t* dest, const char16_t* src);
char16_t* StrLCopyW(char16_t* dest, const char16_t* src, int max_len);
char16_t* StrPCopyW(char16_t* dest, std::u16string_view s);
char16_t* StrPLCopyW(char16_t* dest, std::u16string_view s, int max_len);

// At most max_len units up to the first zero unit, each Latin-1 unit as its
// byte and any other as "?", as a ShortString (max_len is capped at 255). A
// null source gives "".
void PWideToShortStr(std::string& dest, const char16_t* src, int max_len);
void WideToShortStr(std::string& dest, std::u16string_view s, int max_len);
// The same into bytes from dest[0], followed by a zero byte.
void PWideToPAnsiBuf(char* dest, const char16_t* src, int max_len);
void WideToPAnsiBuf(char* dest, std::u16string_view s, int max_len);
char* StrPCopyWtoA(char* dest, std::u16string_view s);

// count characters of a buffer from the 1-based index.
std::string SubStrA(const char* src, int index, int count);
std::u16string SubStrW(const char16_t* src, int index, int count);

bool IsEmptyPWideChar(const char16_t* p);

// ---------------------------------------------------------------------------
// Search and edit (1-based positions, 0 for none)

int PosCharFromA(char c, std::string_view s, int index);
int PosCharFromW(char16_t c, std::u16string_view s, int index);
// As PosCharFrom, but length + 1 when c is absent.
int PosCharOrEndA(char c, std::string_view s, int index);
int LastPosCharW(char16_t c, std::u16string_view s);
int PosExW(std::u16string_view sub, std::u16string_view s, int offset = 1);
int PosExA(std::string_view sub, std::string_view s, int offset = 1);
// Occurrences of sub in s, overlapping ones counted ("aa" in "aaaa": 3).
int CountSubStr(std::u16string_view sub, std::u16string_view s);

void ReplaceCharW(std::u16string& s, char16_t old_char, char16_t new_char);
void ReplaceCharPW(char16_t* buf, char16_t old_char, char16_t new_char);

// Remove characters below 33 at the end (TrimRightA) or at both ends (TrimA).
void TrimRightA(std::string& s);
void TrimA(std::string& s);

// The 1-based index of (line, column), both 1-based; CR, LF and CR LF end a
// line; the column may be one past the line's last character. -1 when the
// line or the column does not exist.
int LineColToPos(std::u16string_view text, int line, int column);

// min_len + Random(max_len - min_len + 1) letters "a".."z" from the
// process-wide random generator.
std::string RandomLowerString(int min_len, int max_len);
std::u16string RandomLowerWideString(int min_len, int max_len);

// ---------------------------------------------------------------------------
// Separated lists. pos is 1-based and moves past the separator.

// The next item of a list in which items may be enclosed in quote (or, when
// quote is an opening bracket, in that bracket pair). False at the end.
bool NextDelimitedItem(std::u16string_view text, char16_t separator, char16_t quote, std::u16string& item,
                       int& pos);
void SplitToList(std::u16string_view text, char16_t separator, char16_t quote, std::vector<std::u16string>& list);
std::u16string JoinListW(const std::vector<std::u16string>& list, char16_t separator, char16_t quote);

// Results of NextNestedItem.
constexpr int kNestedItemEnd = 0;
constexpr int kNestedItemFound = 1;
constexpr int kNestedItemUnbalanced = 255;
// The next item of a list whose items may hold brackets and quotes (opened by
// the characters of open_chars): 1 found, 0 nothing more, 255 unbalanced
// (also when brackets nest deeper than the closer stack holds).
int NextNestedItem(std::u16string_view text, char16_t separator, std::u16string_view open_chars, std::u16string& item,
                   int& pos);
// A comma list with brackets and both quote kinds; "{...}" loses its braces.
bool NextListItem(std::u16string_view text, int& pos, std::u16string& item);
// One item of an index specification or column list: "Name", "-Name",
// "Name:20", "{expression}".
bool NextColumnSpec(std::u16string_view text, int& pos, std::u16string& name, int& length, bool& descending);

// ---------------------------------------------------------------------------
// Number texts

// The general float text (15 significant digits) with "." as separator.
std::u16string FloatToStrInv(long double x);
std::string FloatToStrInvA(long double x);
// Parse with "." as separator; an invalid text raises EConvertError
// "Invalid double: "<text>"".
double StrToFloatInv(std::u16string_view s);
double StrToFloatInvA(std::string_view s);
bool TryStrToFloatInv(std::u16string_view s, double& x);
bool TryStrToFloatInvA(std::string_view s, double& x);
// The value parser ("." separator, optional exponent); an invalid text
// raises EConvertError "<text> is not a valid floating point number".
double StrToFloatA(std::string_view s);
// A whole number as digits; otherwise 15 significant digits in fixed
// notation, trailing zeros removed.
std::string FloatToStrTrim(long double x);
// Integer parsers: leading blanks, a sign, decimal digits or "$"/"0x" hex.
bool TryShortStrToInt(std::string_view s, int32_t& n);
bool TryStrToInt64W(std::u16string_view s, int64_t& n);

// The system locale's decimal separator (from the locale the environment
// names; "." when it names none). The SQL parser reads local numbers with it.
char16_t GetDecimalSeparator();
// Overrides what GetDecimalSeparator answers (0 goes back to the system's).
void SetSystemDecimalSeparator(char16_t separator);

// The separators of an ICU locale ("de_DE", "hu_HU"); the invariant ones
// when ICU does not know it.
TFormatSettings FormatSettingsOfLocaleName(const char* icu_locale);

}  // namespace vaz
