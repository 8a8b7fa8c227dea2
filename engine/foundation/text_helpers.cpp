// Identifier and file-name rules, masks and small text helpers.
#include "engine/foundation/text_helpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/collation.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "platform/os/path_resolve.h"

namespace vaz {

namespace {

// Code units of the German umlauts and sharp s. The values are the same in Latin-1, in
// Windows-1252 and as UTF-16 units, so the same constants serve the wide identifier tests and the
// byte switch of TransliterateUmlautsA.
constexpr char16_t kAUml = 196, kOUml = 214, kUUml = 220, kSzlig = 223, kaUml = 228, koUml = 246, kuUml = 252;

bool IsUmlaut(char16_t c) {
  return c == kAUml || c == kOUml || c == kUUml || c == kaUml || c == koUml || c == kuUml;
}

bool IsIdentLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || IsUmlaut(c); }

// Sharp s, digits, "-" and "_" are accepted here but not by IsIdentLetter, so they may stand
// inside an identifier and not at its start.
bool IsValidIdentChar(char16_t c) {
  return IsIdentLetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == kSzlig;
}

// Expects a character that is already upper-cased: "a".."z" and the small umlauts fail. The letter
// range starts at "@", so "@" passes here although IsValidIdentChar rejects it.
bool IsUpperIdentChar(char16_t c) {
  return c == u'-' || (c >= u'0' && c <= u'9') || (c >= u'@' && c <= u'Z') || c == u'_' || c == kAUml ||
         c == kOUml || c == kUUml || c == kSzlig;
}

bool IsPathDelimiter(char16_t c) { return c == u'\\' || c == u'/' || c == u':'; }

// Fixed-point text of x with `decimals` decimals and "." as separator. The
// value is taken to 18 significant digits, which are then rounded half away
// from zero, as the run time's own fixed format does.
std::string FixedText(long double x, int decimals) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  if (decimals < 0) decimals = 0;
  const bool negative = std::signbit(x);
  char buf[64];
  // One digit before the point and 17 after it make the 18 significant digits; the sign is left
  // out here and put back at the end.
  std::snprintf(buf, sizeof buf, "%.17Le", std::fabs(x));
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  if (digits.find_first_not_of('0') == std::string::npos) exponent = 0;

  // digits[i] stands for 10^(exponent - i); keep those down to 10^-decimals.
  long keep = static_cast<long>(exponent) + 1 + decimals;
  // Number of digits before the decimal point; zero or negative for values below 1. For 12.345
  // with 2 decimals the exponent is 1, so int_digits is 2 and keep is 4: digit [4] is "5", "1234"
  // becomes "1235" and the text is "12.35".
  int int_digits = exponent + 1;
  // Even the first digit lies more than one place below the last decimal, so the value rounds to
  // zero: 0.001 with 1 decimal gives keep = -1. A keep of 0 goes to the next branch, because there
  // the first digit still decides the rounding: 0.07 becomes "0.1".
  if (keep < 0) {
    digits = "0";
    int_digits = 1;
    keep = 1 + decimals;
  } else if (keep < static_cast<long>(digits.size())) {
    bool round_up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (round_up) {
      long i = keep - 1;
      while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
      if (i >= 0) {
        ++digits[static_cast<size_t>(i)];
      } else {
        // The carry ran through every kept digit, so the number grows by one place: 9.99 with 1
        // decimal goes from "99" to "00" to "100", and with int_digits now 2 it reads "10.0".
        digits.insert(digits.begin(), '1');
        ++int_digits;
      }
    }
  }
  // Place the digits around the decimal point.
  if (int_digits <= 0) {
    // Supplies the zero before the point and those after it: 0.05 with 2 decimals has the digit
    // "5" and int_digits -1, two zeros make "005", and the text is "0.05".
    digits.insert(0, static_cast<size_t>(1 - int_digits), '0');
    int_digits = 1;
  }
  size_t total = static_cast<size_t>(int_digits + decimals);
  // More decimals asked for than the 18 digits cover are filled with zeros.
  if (digits.size() < total) digits.append(total - digits.size(), '0');
  digits.resize(total);
  std::string out;
  // A negative value that rounds to zero loses its sign: -0.001 with 2 decimals gives "0.00".
  if (negative && digits.find_first_not_of('0') != std::string::npos) out += '-';
  out.append(digits, 0, static_cast<size_t>(int_digits));
  if (decimals > 0) {
    out += '.';
    out.append(digits, static_cast<size_t>(int_digits), std::string::npos);
  }
  return out;
}

}  // namespace

// ---- Identifiers -------------------------------------------------------------

bool IsNotLetterW(char16_t c) { return !IsIdentLetter(c); }

bool IsInvalidIdentCharW(char16_t c) { return !IsValidIdentChar(c); }

// Returns 0 for a valid name, 1 for a bad length (empty, or 40 units and more) and 2 for a bad
// character. The length is tested first, so name[0] exists when it is read.
int CheckIdentifier(std::u16string_view name) {
  if (name.empty() || name.size() >= 40) return 1;
  if (IsNotLetterW(name[0])) return 2;
  for (char16_t c : name)
    if (IsInvalidIdentCharW(c)) return 2;
  return 0;
}

std::u16string MakeIdentifier(std::u16string_view text) {
  std::u16string out;
  if (text.empty()) return out;
  // A first character that is no letter is replaced, not prefixed: "1st Name." gives "Ast_Name".
  // Later on a space becomes "_" and other invalid characters are dropped. The length is not
  // limited, so a long text can still get 1 from CheckIdentifier.
  out += IsNotLetterW(text[0]) ? u'A' : text[0];
  for (char16_t c : text.substr(1)) {
    if (IsValidIdentChar(c))
      out += c;
    else if (c == u' ')
      out += u'_';
  }
  return out;
}

// The cast to uint8_t keeps bytes from 128 on as 128..255; sign-extended where char is signed,
// they would never equal the umlaut constants.
bool IsIdentCharA(char c) { return IsUpperIdentChar(static_cast<uint8_t>(VazUpCaseA(c))); }

bool IsIdentCharW(char16_t c) { return IsUpperIdentChar(VazUpCaseW(c)); }

// Unlike IsIdentLetter this counts sharp s as a letter. The small umlauts are listed too, so the
// answer for them does not depend on the upper-casing changing them.
bool IsLetterChar(char16_t c) {
  char16_t u = VazUpCaseW(c);
  return (u >= u'A' && u <= u'Z') || u == kAUml || u == kOUml || u == kUUml || u == kSzlig || u == kaUml ||
         u == koUml || u == kuUml;
}

bool IsDigitA(char c) { return c >= '0' && c <= '9'; }

// Accepts digits alone, without sign or blanks, and returns -1 for anything else. The limit of
// five characters keeps the result at 99999 or less, so the sum cannot overflow.
int32_t ParseColumnNumber(std::u16string_view s) {
  if (s.empty() || s.size() > 5) return -1;
  int32_t n = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return -1;
    n = n * 10 + (c - u'0');
  }
  return n;
}

// ---- File names ----------------------------------------------------------------

bool IsExistingFile(std::u16string_view path) {
  if (path.empty()) return false;
  // Names are matched ignoring case where the exact one is missing, as
  // everywhere the engine touches the file system.
  std::string native = plat::os::ResolvePath(Utf16ToUtf8(path));
  struct stat st;
  // A directory does not count as a file, nor does a path that stat cannot reach.
  return stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {
// The name after the last delimiter, and where its extension (its last
// "." on) starts in it: npos when it has none.
std::u16string_view FilePart(std::u16string_view path, size_t& dot) {
  size_t name_start = path.size();
  while (name_start > 0 && !IsPathDelimiter(path[name_start - 1])) --name_start;
  const std::u16string_view file = path.substr(name_start);
  // Only the file part is searched, so a "." in a directory name starts no extension. A name such
  // as ".profile" is all extension, with an empty base name.
  dot = file.rfind(u'.');
  return file;
}
}  // namespace

// The directory keeps its trailing delimiter and the extension its ".", so dir + name + ext gives
// the path again. The path must not view any of the three output strings, since dir is overwritten
// before the other parts are read.
void SplitFileName(std::u16string_view path, std::u16string& dir, std::u16string& name, std::u16string& ext) {
  size_t dot = 0;
  const std::u16string_view file = FilePart(path, dot);
  dir.assign(path.substr(0, path.size() - file.size()));
  if (dot == std::u16string_view::npos) {
    name.assign(file);
    ext.clear();
  } else {
    name.assign(file.substr(0, dot));
    ext.assign(file.substr(dot));
  }
}

// The parts are cut from the path as they are: no copy of the directory
// or of the other part is made for them.
std::u16string ExtractBaseName(std::u16string_view path) {
  size_t dot = 0;
  const std::u16string_view file = FilePart(path, dot);
  // With no extension dot is npos, and substr then takes the whole file part.
  return std::u16string(file.substr(0, dot));
}

std::u16string ExtractFileExt(std::u16string_view path) {
  size_t dot = 0;
  const std::u16string_view file = FilePart(path, dot);
  return dot == std::u16string_view::npos ? std::u16string() : std::u16string(file.substr(dot));
}

// Directory and extension are stripped from name first, while ext is appended as given and must
// bring its own ".": "C:\data", "x\orders.dat" and ".bak" give "C:\data\orders.bak". An empty dir
// gets no delimiter.
std::u16string ComposeFileName(std::u16string_view dir, std::u16string_view name, std::u16string_view ext) {
  std::u16string out(dir);
  if (!out.empty() && out.back() != u'\\' && out.back() != u'/') {
    // Keep to the delimiter the directory already uses.
    bool slashes = out.find(u'/') != std::u16string::npos && out.find(u'\\') == std::u16string::npos;
    out += slashes ? u'/' : u'\\';
  }
  out += ExtractBaseName(name);
  out += ext;
  return out;
}

// ---- Expression texts ----------------------------------------------------------

std::u16string QuoteWideForExpr(std::u16string_view s) {
  // The text is cut into runs that hold at most one kind of quote; each run is enclosed in the
  // other kind and the runs are joined with "+". Nothing is escaped: it's "x" becomes "it's
  // "+'"x"'.
  if (s.empty()) return u"''";
  std::u16string out;
  auto emit = [&out](std::u16string_view part) {
    if (!out.empty()) out += u'+';
    char16_t quote = part.find(u'\'') != std::u16string_view::npos ? u'"' : u'\'';
    out += quote;
    out += part;
    out += quote;
  };
  // The quote kind found in the current run, 0 while there is none. When the other kind turns up,
  // the run ends just before it and the next one starts with it.
  char16_t seen = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c != u'\'' && c != u'"') continue;
    if (seen != 0 && c != seen) {
      emit(s.substr(start, i - start));
      start = i;
    }
    seen = c;
  }
  emit(s.substr(start));
  return out;
}

// ---- Fixed-width text -------------------------------------------------------------

int DisplayWidthShortStr(std::string_view s) {
  // Each byte above 31 takes one column and control bytes take none, so the width can be smaller
  // than the size.
  return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) > 31; }));
}

// Drops bytes from the end until the width fits and returns the width left. Control bytes met on
// the way go too, but those before the last kept character stay. A negative max_width empties the
// string.
int CutToDisplayWidth(std::string& s, int max_width) {
  int width = DisplayWidthShortStr(s);
  while (width > max_width && !s.empty()) {
    if (static_cast<uint8_t>(s.back()) > 31) --width;
    s.pop_back();
  }
  return width;
}

void PadRightShortStr(std::string& s, int width, char fill) {
  int have = CutToDisplayWidth(s, width);
  // Padding is counted in columns, but the 255-byte limit of a ShortString counts bytes, so it
  // needs its own bound: "abc" padded to 300 gets 252 fill characters, not 297.
  size_t room = s.size() < 255 ? 255 - s.size() : 0;
  s.append(std::min(static_cast<size_t>(std::max(width - have, 0)), room), fill);
}

void PadLeftShortStr(std::string& s, int width, char fill) {
  int have = CutToDisplayWidth(s, width);
  size_t room = s.size() < 255 ? 255 - s.size() : 0;
  s.insert(0, std::min(static_cast<size_t>(std::max(width - have, 0)), room), fill);
}

// Counts bytes, not columns as PadLeftShortStr does, and has no 255 limit. The result has exactly
// count bytes; a longer text loses its end.
void PadLeftA(std::string& s, int count, char fill) {
  size_t n = static_cast<size_t>(std::max(count, 0));
  if (s.size() > n)
    s.resize(n);
  else
    s.insert(0, n - s.size(), fill);
}

std::string FloatToStrDecA(int decimals, long double x) {
  if (decimals < 0) return FloatToStrInvA(x);
  return FixedText(x, decimals);
}

// The buffer needs room for max_len + 1 bytes because of the final zero. A text that is too long
// is cut, not rounded: 1.5 with max_len 4 gives "1.50".
void FloatToPAnsiBuf(char* buf, int max_len, long double x) {
  std::string text = FixedText(x, 15);
  size_t n = std::min(text.size(), static_cast<size_t>(std::max(max_len, 0)));
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
}

std::string FormatFloatA(int width, int decimals, char thousand_sep, char decimal_char, char pad_char, long double x) {
  decimals = std::clamp(decimals, 0, 11);
  std::string text = FixedText(x, decimals);
  size_t point = text.find('.');
  if (point != std::string::npos) text[point] = decimal_char;
  else point = text.size();
  if (thousand_sep != 0) {
    // Leftwards from the decimal point, only where a digit precedes the group.
    for (size_t group = point; group > 3 && IsDigitA(text[group - 4]); group -= 3)
      text.insert(group - 3, 1, thousand_sep);
  }
  // The width is a minimum of at most 80; a longer text is kept whole.
  size_t pad_to = static_cast<size_t>(std::clamp(width, 0, 80));
  if (text.size() < pad_to) text.insert(0, pad_to - text.size(), pad_char);
  return text;
}

std::string SpellDigits(int64_t n) {
  static const char* const kWords[10] = {"zero", "one", "two", "three", "four",
                                         "five", "six", "seven", "eight", "nine"};
  // Negating as unsigned also works for the smallest int64_t, whose positive value does not fit
  // the signed type. The sign is not spelled: -120 gives "one*two*zero".
  uint64_t value = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits = std::to_string(value);
  std::string out;
  for (char d : digits) {
    if (!out.empty()) out += '*';
    out += kWords[d - '0'];
  }
  return out;
}

// One percent of n, but at least 1, so a small, zero or negative n still gives a usable step: 250
// gives 2, and 99 gives 1.
int32_t PercentStep(int32_t n) { return std::max(n / 100, 1); }

int32_t DoubleToInt32Saturated(double x) {
  if (std::isnan(x)) return 0;
  // Uses the current rounding mode, by default half to even, so 2.5 gives 2. The limits are tested
  // on the rounded value and before the cast, as casting a double outside the int32_t range is
  // undefined.
  const double r = std::nearbyint(x);
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

// Keeps INT32_MIN out of the result, so the result can be negated without overflow.
int32_t DoubleToInt32Clamped(double x) { return std::max(DoubleToInt32Saturated(x), -2147483647); }

bool IsPrintableLatin1(char16_t c) { return c >= 32 && c <= 255; }

// ---- Text edits -------------------------------------------------------------------

std::u16string FillToLength(std::u16string_view text, std::u16string_view pattern, int count) {
  std::u16string out(text);
  // Without this return the index below would be taken modulo zero.
  if (pattern.empty()) return out;
  // The pattern starts at its first character wherever the text ends: "ab" filled with "xyz" to 7
  // gives "abxyzxy". A text already longer than count is not cut.
  for (size_t i = 0; static_cast<int64_t>(out.size()) < count; ++i) out += pattern[i % pattern.size()];
  return out;
}

void TrimLeadingChar(std::u16string& s, char16_t c) {
  size_t first = s.find_first_not_of(c);
  s.erase(0, first == std::u16string::npos ? s.size() : first);
}

void TrimTrailingChar(std::u16string& s, char16_t c) {
  size_t last = s.find_last_not_of(c);
  s.erase(last == std::u16string::npos ? 0 : last + 1);
}

void ReplaceAllW(std::u16string& s, std::u16string_view old_text, std::u16string_view new_text) {
  // An empty search text would be found at the same position again and again, and the loop would
  // not end.
  if (old_text.empty()) return;
  std::u16string out;
  size_t from = 0;
  // The search goes on behind each hit in the unchanged s, so inserted text is not searched again
  // and hits do not overlap: replacing "aa" by "b" in "aaa" gives "ba".
  for (size_t hit; (hit = s.find(old_text, from)) != std::u16string::npos; from = hit + old_text.size()) {
    out.append(s, from, hit - from);
    out += new_text;
  }
  out.append(s, from, std::u16string::npos);
  s = std::move(out);
}

namespace {

// Named entities of the codes 192..255 that have one in this list; null for
// the others.
const char* const kLatin1Entities[64] = {
    "Agrave", "Aacute", "Acirc",  nullptr,  "Auml",   "Aring",  "AElig",  nullptr,   // 192-199
    "Egrave", "Eacute", "Ecirc",  nullptr,  "Igrave", "Iacute", "Icirc",  nullptr,   // 200-207
    nullptr,  "Ntilde", "Ograve", "Oacute", "Ocirc",  nullptr,  "Ouml",   nullptr,   // 208-215
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   nullptr,  nullptr,  "szlig",   // 216-223
    "agrave", "aacute", "acirc",  nullptr,  "auml",   "aring",  "aelig",  nullptr,   // 224-231
    "egrave", "eacute", "ecirc",  nullptr,  "igrave", "iacute", "icirc",  nullptr,   // 232-239
    nullptr,  "ntilde", "ograve", "oacute", "ocirc",  nullptr,  "ouml",   nullptr,   // 240-247
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   nullptr,  nullptr,  nullptr,   // 248-255
};

// The entity text of c, or "" when c stays as it is.
std::string EntityText(char16_t c) {
  switch (c) {
    case 34: return "&quot;";
    case 38: return "&amp;";
    case 60: return "&lt;";
    case 62: return "&gt;";
    case 162: return "&cent;";
    case 169: return "&copy;";
    default: break;
  }
  // ASCII other than the cases above and units above 255 stay as they are. What passes is
  // 128..255, so the table index below lies within 0..63.
  if (c < 128 || c > 255) return {};
  // A code with a name uses it, the rest get a number: 228 gives "&auml;", 231 gives "&#231;".
  if (c >= 192 && kLatin1Entities[c - 192]) return std::string("&") + kLatin1Entities[c - 192] + ";";
  return "&#" + std::to_string(static_cast<int>(c)) + ";";
}

}  // namespace

std::u16string HtmlEntityOf(char16_t c) {
  std::string entity = EntityText(c);
  if (entity.empty()) return std::u16string(1, c);
  // Entity texts are pure ASCII, so each byte can be widened to one unit.
  return std::u16string(entity.begin(), entity.end());
}

std::string HtmlEntityShortStr(char16_t c) {
  std::string entity = EntityText(c);
  if (!entity.empty()) return entity;
  if (c < 128) return std::string(1, static_cast<char>(c));
  // Only units above 255 get here; they become bytes of the process's ANSI code page, so the
  // result depends on that setting.
  return WideToAnsi(std::u16string_view(&c, 1));
}

// Characters in keep pass unencoded: with "<>" kept, "<b>ä" gives "<b>&auml;". Existing entities
// are not recognised, so unless "&" is kept, "&lt;" becomes "&amp;lt;".
void HtmlEncodeExcept(std::u16string& s, std::u16string_view keep) {
  std::u16string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    if (keep.find(c) != std::u16string_view::npos)
      out += c;
    else
      out += HtmlEntityOf(c);
  }
  s = std::move(out);
}

// The bytes are read as Windows-1252. Small umlauts also give capitals and hyphens are dropped:
// "Müller-Groß" becomes "MUEllerGroSS".
void TransliterateUmlautsA(std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    switch (static_cast<uint8_t>(ch)) {
      case kAUml: case kaUml: out += "AE"; break;
      case kOUml: case koUml: out += "OE"; break;
      case kUUml: case kuUml: out += "UE"; break;
      case kSzlig: out += "SS"; break;
      case '-': break;
      default: out += ch; break;
    }
  }
  s = std::move(out);
}

// ---- Counted wide strings ------------------------------------------------------------

uint16_t CountedWideLength(const void* buf) {
  // A counted wide string is a 16-bit number of units followed at byte 2 by the units, with no
  // terminator needed. The cast to unsigned keeps lengths from 32768 to 65535 from turning
  // negative.
  return buf == nullptr ? 0 : static_cast<uint16_t>(TvwMemory::ReadInt16(buf, 0));
}

std::u16string CountedWideToString(const void* buf) {
  uint16_t length = CountedWideLength(buf);
  std::u16string out(length, u'\0');
  if (length > 0) std::memcpy(out.data(), static_cast<const char*>(buf) + 2, length * 2u);
  return out;
}

void* StringToCountedWide(void* buf, std::u16string_view s, int32_t max_len) {
  // Cut to what the 16-bit count can hold as well as to max_len; a negative max_len stores an
  // empty string. The buffer needs 2 bytes plus 2 for each unit stored.
  size_t length = std::min<size_t>({s.size(), static_cast<size_t>(std::max(max_len, 0)), 65535});
  TvwMemory::WriteInt16(buf, 0, static_cast<int16_t>(length));
  if (length > 0) std::memcpy(static_cast<char*>(buf) + 2, s.data(), length * 2);
  return buf;
}

// The destination needs room for max_len + 1 units, as the zero is written behind the text; a null
// buf gives an empty text.
void CountedWideToPWide(char16_t* dest, const void* buf, int32_t max_len) {
  size_t length = std::min<size_t>(CountedWideLength(buf), static_cast<size_t>(std::max(max_len, 0)));
  if (length > 0) std::memcpy(dest, static_cast<const char*>(buf) + 2, length * 2);
  dest[length] = u'\0';
}

// 65535 is the largest length the count can hold, so nothing is cut.
void CopyCountedWide(void* dest, const void* buf) { CopyCountedWideMax(dest, buf, 65535); }

void CopyCountedWideMax(void* dest, const void* buf, int32_t max_len) {
  // The length is read before the count in dest is written, and the units are moved with memmove,
  // so dest may be buf itself to shorten a string in place.
  size_t length = std::min<size_t>(CountedWideLength(buf), static_cast<size_t>(std::max(max_len, 0)));
  TvwMemory::WriteInt16(dest, 0, static_cast<int16_t>(length));
  if (length > 0) std::memmove(static_cast<char*>(dest) + 2, static_cast<const char*>(buf) + 2, length * 2);
}

}  // namespace vaz
