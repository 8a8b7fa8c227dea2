// Small stateless text routines shared by the storage layer, the languages,
// the data functions and the data exchange: the engine's identifier rules,
// file-name splitting and composing, expression literals,
// fixed-width number and text output, HTML escaping, umlaut
// transliteration and counted wide strings in buffers. File-name masks are
// in mask_match.h.
//
// Wide texts are UTF-16; ANSI texts (the "A" routines) are bytes of the
// process's ANSI code page. A ShortString is a std::string of at most 255
// bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vaz {

// ---- Identifiers -------------------------------------------------------------
//
// Letters of an identifier are "A".."Z", "a".."z" and Ä Ö Ü ä ö ü (196, 214,
// 220, 228, 246, 252); "ß" (223) may follow but not begin one.

bool IsNotLetterW(char16_t c);
// True unless c is a letter, a digit, "-", "_" or "ß".
bool IsInvalidIdentCharW(char16_t c);
// 0 valid; 1 when the length is 0 or 40 and more; 2 when the first character
// is no letter or any character is invalid.
int CheckIdentifier(std::u16string_view name);
// A first character that is no letter becomes "A"; of the others the valid
// ones stay, blanks become "_" and the rest is dropped. The length is kept
// as it comes out.
std::u16string MakeIdentifier(std::u16string_view text);

// The wider rule for column and index names: after VazUpCase, "-", digits,
// "@".."Z", "_" and Ä Ö Ü ß.
bool IsIdentCharA(char c);
bool IsIdentCharW(char16_t c);
// After VazUpCaseW: "A".."Z" or one of 196, 214, 220, 223, 228, 246, 252.
bool IsLetterChar(char16_t c);

bool IsDigitA(char c);
// A column number written as a whole number of at most 5 digits without
// sign or blanks; -1 for any other text.
int32_t ParseColumnNumber(std::u16string_view s);

// ---- File names ----------------------------------------------------------------
//
// "\" and "/" both end a directory part, and so does the ":" of a drive.

// The path exists and is no directory.
bool IsExistingFile(std::u16string_view path);
// dir: the directory part with its delimiter ("" when none); ext: the file
// name from its last "." on ("" when none); name: the file name before it.
void SplitFileName(std::u16string_view path, std::u16string& dir, std::u16string& name, std::u16string& ext);
std::u16string ExtractBaseName(std::u16string_view path);
// The file name from its last "." on, "" when it has none.
std::u16string ExtractFileExt(std::u16string_view path);
// dir with a delimiter (none for an empty dir) + ExtractBaseName(name) + ext.
std::u16string ComposeFileName(std::u16string_view dir, std::u16string_view name, std::u16string_view ext);

// ---- Expression texts ----------------------------------------------------------

// The text as an expression literal that needs no doubled quotes: parts in
// apostrophes, or in double quotes when they hold an apostrophe, joined by
// "+"; "''" for an empty text.
std::u16string QuoteWideForExpr(std::u16string_view s);

// File-name masks (MatchesMask, MatchesMaskEx) are in mask_match.h.

// ---- Fixed-width text (ANSI and ShortString) -------------------------------------

// The number of characters above 31.
int DisplayWidthShortStr(std::string_view s);
// Removes characters from the end while the display width exceeds
// max_width; returns the width left.
int CutToDisplayWidth(std::string& s, int max_width);
// Cut as above, then fill up to a display width of `width` behind (Right) or
// in front (Left). The text stays a ShortString (at most 255 bytes).
void PadRightShortStr(std::string& s, int width, char fill);
void PadLeftShortStr(std::string& s, int width, char fill);
// A longer text is cut to count characters; a shorter one gets fill
// characters in front up to count.
void PadLeftA(std::string& s, int count, char fill);

// decimals < 0: the engine's invariant float text; otherwise fixed-point with
// that many decimals and "." as separator.
std::string FloatToStrDecA(int decimals, long double x);
// Fixed-point text with 15 decimals into a zero-terminated buffer of at most
// max_len characters (plus the zero).
void FloatToPAnsiBuf(char* buf, int max_len, long double x);
// Fixed-point with min(decimals, 11) decimals, decimal_char for ".", the
// thousand separator (0: none) between groups of three integer digits, and
// pad_char in front up to min(width, 80) characters.
std::string FormatFloatA(int width, int decimals, char thousand_sep, char decimal_char, char pad_char, long double x);
// The digits of |n| as English words joined by "*": -405 gives
// "four*zero*five".
std::string SpellDigits(int64_t n);
// n div 100, at least 1.
int32_t PercentStep(int32_t n);
// Rounded half to even and clamped to -2147483647 .. 2147483647 (0 for NaN).
int32_t DoubleToInt32Clamped(double x);
// The same over the whole Int32 range, -2147483648 included: for a value
// stored in a 32-bit integer column, which holds that number too.
int32_t DoubleToInt32Saturated(double x);
bool IsPrintableLatin1(char16_t c);

// ---- Text edits -------------------------------------------------------------------

// text lengthened to count by repeating pattern from its first character; an
// empty pattern or a text of count characters or more stays as it is.
std::u16string FillToLength(std::u16string_view text, std::u16string_view pattern, int count);
void TrimLeadingChar(std::u16string& s, char16_t c);
void TrimTrailingChar(std::u16string& s, char16_t c);
// Replaces every occurrence from left to right without rescanning what was
// put in; an empty old_text changes nothing.
void ReplaceAllW(std::u16string& s, std::u16string_view old_text, std::u16string_view new_text);

// The HTML form of one character: named entities for the markup characters
// and the Latin-1 letters that have one, "&#<code>;" for the other codes
// 128..255, the character itself otherwise.
std::u16string HtmlEntityOf(char16_t c);
// The same as ANSI text (characters above 255 in the ANSI code page).
std::string HtmlEntityShortStr(char16_t c);
// Every character not in keep becomes HtmlEntityOf of it.
void HtmlEncodeExcept(std::u16string& s, std::u16string_view keep);
// Ä ä -> "AE", Ö ö -> "OE", Ü ü -> "UE", ß -> "SS"; "-" is dropped.
void TransliterateUmlautsA(std::string& s);

// ---- Counted wide strings ------------------------------------------------------------
//
// In a buffer: a UInt16 length L, then L UTF-16 units, no terminator. The
// buffer needs no alignment.

uint16_t CountedWideLength(const void* buf);
// "" for nil or length 0.
std::u16string CountedWideToString(const void* buf);
// Stores min(length, max_len, 65535) units with their length; returns buf.
void* StringToCountedWide(void* buf, std::u16string_view s, int32_t max_len);
// Copies min(L, max_len) units and a zero unit to dest.
void CountedWideToPWide(char16_t* dest, const void* buf, int32_t max_len);
// Copies the length word and the units.
void CopyCountedWide(void* dest, const void* buf);
// The same with the length cut to max_len.
void CopyCountedWideMax(void* dest, const void* buf, int32_t max_len);

}  // namespace vaz
