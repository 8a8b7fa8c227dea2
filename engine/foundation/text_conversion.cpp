// Fixed buffers, search, trimming, separated lists and number texts of the
// engine (the code pages are in code_pages.cpp).
#include "engine/foundation/text_conversion.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <atomic>
#include <charconv>
#include <cmath>

#include "engine/foundation/runtime_errors.h"
#include "platform/os/float_text.h"
#include "platform/os/random.h"

namespace vaz {
namespace {

// Gives the engine its helpers for raw text: copies into buffers that the caller has sized,
// searches with 1-based positions where 0 means not found, trimming, splitting of separated lists
// and conversion between numbers and text. The list readers take a position by reference and move
// it behind the separator, so a caller starts at 1 and loops until one reports no item. Wide
// number texts are narrowed to ASCII and then go through the same ParseFloat or ParseInteger as
// the narrow ones. Two pieces of state are shared: the invariant format settings and the forced
// decimal separator.
bool IsBlankOrBreak(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

// The closer of an opening bracket; any other character closes itself.
char16_t CloserOf(char16_t open) {
  switch (open) {
    case u'(': return u')';
    case u'[': return u']';
    case u'{': return u'}';
    default: return open;
  }
}

// One past the last character of [start, stop) that is no blank or line
// break; start when there is none.
size_t LastKept(std::u16string_view text, size_t start, size_t stop) {
  size_t last = stop;
  while (last > start && IsBlankOrBreak(text[last - 1])) --last;
  return last;
}

// The byte of a Latin-1 unit; "?" for a unit beyond Latin-1, whose low byte
// would be some other letter (ő would read "Q").
char Latin1Byte(char16_t c) { return c < 256 ? static_cast<char>(c) : '?'; }

// An ASCII copy for the number parsers; any other unit becomes DEL, which
// no number text holds.
std::string Narrow(std::u16string_view s) {
  std::string out(s.size(), '\0');
  // Keeping just the low byte would invent digits: the dotless i (U+0131) would read as "1".
  for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(s[i] < 128 ? s[i] : 0x7F);
  return out;
}

std::u16string Widen(std::string_view s) {
  std::u16string out(s.size(), u'\0');
  // The step through uint8_t keeps bytes from 128 on from being sign-extended where char is
  // signed: 0xE9 would become 0xFFE9.
  for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<uint8_t>(s[i]);
  return out;
}

// Parses a decimal number: blanks, sign, digits with an optional decimal
// separator, an optional exponent; "INF" and "NAN" as the float texts write
// them. Blanks may follow only when trailing_blanks is set.
bool ParseFloat(std::string_view s, char decimal, bool trailing_blanks, double& x) {
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  // When the flag is off, a blank at the end stays in the body and fails the test for leftover
  // characters: "1.5 " is then no number.
  if (trailing_blanks)
    while (n > i && s[n - 1] == ' ') --n;
  std::string_view body = s.substr(i, n - i);
  bool negative = false;
  std::string plain;
  size_t p = 0;
  // The sign is kept out of the copy and applied at the end, because from_chars accepts no leading
  // "+".
  if (p < body.size() && (body[p] == '+' || body[p] == '-')) negative = body[p++] == '-';
  std::string_view rest = body.substr(p);
  // Clearing bit 0x20 maps ASCII lower case to upper case, so b must be given in capitals. Both
  // texts must end together: "INFI" does not match "INF".
  auto equals_ci = [](std::string_view a, const char* b) {
    size_t k = 0;
    for (; k < a.size() && b[k]; ++k)
      if ((a[k] & ~0x20) != b[k]) return false;
    return k == a.size() && !b[k];
  };
  if (equals_ci(rest, "INF")) {
    x = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (equals_ci(rest, "NAN")) {
    x = std::nan("");
    return true;
  }
  // Digits on both sides of the separator are counted together, so "5." and ".5" pass while "."
  // alone fails. The copy gets "." whatever separator came in, as from_chars knows no other.
  int digits = 0;
  while (p < body.size() && body[p] >= '0' && body[p] <= '9') plain += body[p++], ++digits;
  if (p < body.size() && body[p] == decimal) {
    plain += '.';
    ++p;
    while (p < body.size() && body[p] >= '0' && body[p] <= '9') plain += body[p++], ++digits;
  }
  if (digits == 0) return false;
  bool negative_exponent = false;
  if (p < body.size() && (body[p] == 'e' || body[p] == 'E')) {
    plain += 'e';
    ++p;
    if (p < body.size() && (body[p] == '+' || body[p] == '-')) {
      negative_exponent = body[p] == '-';
      plain += body[p++];
    }
    int exp_digits = 0;
    while (p < body.size() && body[p] >= '0' && body[p] <= '9') plain += body[p++], ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (p != body.size()) return false;
  double value = 0;
  auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // from_chars reports overflow and underflow with the same code and leaves the value unset, so
  // the sign of the exponent decides: "1e-400" reads as zero, "1e400" is refused.
  if (ec == std::errc::result_out_of_range) {
    // Too small a magnitude reads as zero; too large a one is no number.
    if (!negative_exponent) return false;
    value = 0;
  } else if (ec != std::errc() || end != plain.data() + plain.size()) {
    return false;
  }
  x = negative ? -value : value;
  return true;
}

// Integer texts: leading blanks, a sign, then decimal digits, or hex digits
// after "$", "0x" or "x".
template <typename Int>
bool ParseInteger(std::string_view s, Int& n) {
  // The sign comes before the base prefix, so "-$10" gives -16. The result is written only on
  // success; a failed parse leaves the caller's number as it was.
  size_t p = 0;
  while (p < s.size() && s[p] == ' ') ++p;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  int base = 10;
  if (p < s.size() && s[p] == '$') {
    base = 16;
    ++p;
  } else if (p + 1 < s.size() && s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p < s.size() && (s[p] == 'x' || s[p] == 'X')) {
    base = 16;
    ++p;
  }
  if (p >= s.size()) return false;
  using Unsigned = std::make_unsigned_t<Int>;
  // An unsigned magnitude can hold that of the lowest value, which is one more than the highest:
  // 2147483648 for 32 bits. from_chars also takes no sign for an unsigned type, so "--5" fails.
  Unsigned magnitude = 0;
  auto [end, ec] = std::from_chars(s.data() + p, s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  const Unsigned max_positive = static_cast<Unsigned>(std::numeric_limits<Int>::max());
  // "$FFFFFFFF" gives -1 as a 32-bit number, while the same value in decimal, 4294967295, is
  // refused by the range test below.
  if (base == 16) {
    // Hex texts give the bit pattern, as the run time's parser does.
    n = static_cast<Int>(negative ? Unsigned(0) - magnitude : magnitude);
    return true;
  }
  // The negative side reaches one further: for 32 bits "-2147483648" passes and "2147483648" does
  // not.
  if (negative ? magnitude > max_positive + 1 : magnitude > max_positive) return false;
  // Negating in unsigned arithmetic wraps instead of overflowing, which the lowest value needs.
  n = static_cast<Int>(negative ? Unsigned(0) - magnitude : magnitude);
  return true;
}

// Zero means that no separator is forced. Relaxed access is enough, as the value guards no other
// data.
std::atomic<char16_t> g_decimal_override{0};

}  // namespace

// ---------------------------------------------------------------------------
// Number and format settings

namespace {
TFormatSettings g_invariant;
}

const TFormatSettings& InvariantFormatSettings() { return g_invariant; }

// Writes the shared settings without a lock, so it must be done before other threads read them.
// The float functions narrow the decimal separator to one char, so it has to be ASCII.
void InitInvariantFormat() {
  g_invariant.DecimalSeparator = u'.';
  g_invariant.ThousandSeparator = u',';
}

TFormatSettings FormatSettingsOfLocaleName(const char* icu_locale) {
  TFormatSettings settings;
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(icu::Locale(icu_locale), status);
  if (U_FAILURE(status)) return settings;
  const icu::UnicodeString& decimal = symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
  const icu::UnicodeString& grouping = symbols.getConstSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol);
  // A symbol that ICU gives as no unit or as several does not fit the field, which then keeps its
  // default.
  if (decimal.length() == 1) settings.DecimalSeparator = decimal.charAt(0);
  if (grouping.length() == 1) settings.ThousandSeparator = grouping.charAt(0);
  return settings;
}

char16_t GetDecimalSeparator() {
  char16_t forced = g_decimal_override.load(std::memory_order_relaxed);
  if (forced) return forced;
  // Worked out once, on the first call that finds no forced separator; a later change of ICU's
  // default locale does not show here.
  static const char16_t system = FormatSettingsOfLocaleName(icu::Locale::getDefault().getName()).DecimalSeparator;
  return system;
}

void SetSystemDecimalSeparator(char16_t separator) { g_decimal_override.store(separator, std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// Fixed buffers

int StrLenW(const char16_t* p) {
  int n = 0;
  if (p)
    while (p[n]) ++n;
  return n;
}

// A null source counts as length 0 and gives the empty text. The buffer needs room for the source
// and its terminator.
char16_t* StrCopyW(char16_t* dest, const char16_t* src) {
  int n = StrLenW(src);
  std::copy(src, src + n, dest);
  dest[n] = 0;
  return dest;
}

// The limit leaves out the terminator, so the buffer needs max_len + 1 units. A null source or a
// limit of zero or less writes just the terminator.
char16_t* StrLCopyW(char16_t* dest, const char16_t* src, int max_len) {
  int n = 0;
  if (src)
    while (n < max_len && src[n]) dest[n] = src[n], ++n;
  dest[n] = 0;
  return dest;
}

char16_t* StrPCopyW(char16_t* dest, std::u16string_view s) {
  std::copy(s.begin(), s.end(), dest);
  dest[s.size()] = 0;
  return dest;
}

char16_t* StrPLCopyW(char16_t* dest, std::u16string_view s, int max_len) {
  // The limit is raised to 0 before the cast: -1 as size_t would be huge and let the whole text
  // through.
  size_t n = std::min(s.size(), static_cast<size_t>(std::max(max_len, 0)));
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), dest);
  dest[n] = 0;
  return dest;
}

void PWideToShortStr(std::string& dest, const char16_t* src, int max_len) {
  dest.clear();
  if (!src) return;
  // The result is held to 255 characters even for a larger limit; a limit of zero or less gives
  // the empty text.
  max_len = std::min(max_len, 255);
  for (int i = 0; i < max_len && src[i]; ++i) dest.push_back(Latin1Byte(src[i]));
}

void WideToShortStr(std::string& dest, std::u16string_view s, int max_len) {
  dest.clear();
  max_len = std::min(max_len, 255);
  // Ends at a zero unit inside the view too, so the text matches what PWideToShortStr makes of the
  // same characters.
  for (int i = 0; i < max_len && static_cast<size_t>(i) < s.size() && s[i]; ++i)
    dest.push_back(Latin1Byte(s[i]));
}

void PWideToPAnsiBuf(char* dest, const char16_t* src, int max_len) {
  int n = 0;
  if (src)
    for (; n < max_len && src[n]; ++n) dest[n] = Latin1Byte(src[n]);
  dest[n] = 0;
}

void WideToPAnsiBuf(char* dest, std::u16string_view s, int max_len) {
  int n = 0;
  for (; n < max_len && static_cast<size_t>(n) < s.size() && s[n]; ++n) dest[n] = Latin1Byte(s[n]);
  dest[n] = 0;
}

// Needs s.size() + 1 bytes, one for each unit. Unlike StrPCopyW it ends at the first zero unit in
// the text.
char* StrPCopyWtoA(char* dest, std::u16string_view s) {
  WideToPAnsiBuf(dest, s, static_cast<int>(s.size()));
  return dest;
}

// Copies exactly count characters without looking for a terminator, so the caller must know that
// the source reaches that far. Index 3 and count 2 of "abcdef" give "cd".
std::string SubStrA(const char* src, int index, int count) {
  if (!src || count <= 0 || index < 1) return {};
  return std::string(src + index - 1, static_cast<size_t>(count));
}

std::u16string SubStrW(const char16_t* src, int index, int count) {
  if (!src || count <= 0 || index < 1) return {};
  return std::u16string(src + index - 1, static_cast<size_t>(count));
}

bool IsEmptyPWideChar(const char16_t* p) { return !p || !*p; }

// ---------------------------------------------------------------------------
// Search and edit

namespace {
template <typename View>
int PosFrom(typename View::value_type c, View s, int index) {
  // An index below 1 means the start, and one past the end finds nothing, which covers the empty
  // text. Searching "abcabc" for "c" from 4 gives 6.
  if (index < 1) index = 1;
  if (static_cast<size_t>(index) > s.size()) return 0;
  size_t found = s.find(c, static_cast<size_t>(index - 1));
  return found == View::npos ? 0 : static_cast<int>(found) + 1;
}
}  // namespace

int PosCharFromA(char c, std::string_view s, int index) { return PosFrom(c, s, index); }

int PosCharFromW(char16_t c, std::u16string_view s, int index) { return PosFrom(c, s, index); }

// The position behind the end stands in for a missing character, so the result minus the index is
// always the item's length: in "ab,cd" a comma sought from 4 gives 6, thus 2 characters.
int PosCharOrEndA(char c, std::string_view s, int index) {
  int found = PosFrom(c, s, index);
  return found ? found : static_cast<int>(s.size()) + 1;
}

int LastPosCharW(char16_t c, std::u16string_view s) {
  size_t found = s.rfind(c);
  return found == std::u16string_view::npos ? 0 : static_cast<int>(found) + 1;
}

int PosExW(std::u16string_view sub, std::u16string_view s, int offset) {
  // Unlike the character searches, an offset below 1 finds nothing here instead of counting as 1.
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
  size_t found = s.find(sub, static_cast<size_t>(offset - 1));
  return found == std::u16string_view::npos ? 0 : static_cast<int>(found) + 1;
}

// Offset and result count units of the widened texts, which are not byte positions where a code
// page spends several bytes on a character.
int PosExA(std::string_view sub, std::string_view s, int offset) {
  return PosExW(AnsiToWide(sub), AnsiToWide(s), offset);
}

int CountSubStr(std::u16string_view sub, std::u16string_view s) {
  if (sub.empty()) return 0;
  int count = 0;
  // Moves on by one character, not by the length of the match, so overlapping matches count: "aa"
  // occurs 3 times in "aaaa".
  for (int pos = PosExW(sub, s, 1); pos > 0; pos = PosExW(sub, s, pos + 1)) ++count;
  return count;
}

void ReplaceCharW(std::u16string& s, char16_t old_char, char16_t new_char) {
  for (char16_t& c : s)
    if (c == old_char) c = new_char;
}

void ReplaceCharPW(char16_t* buf, char16_t old_char, char16_t new_char) {
  if (!buf) return;
  for (; *buf; ++buf)
    if (*buf == old_char) *buf = new_char;
}

void TrimRightA(std::string& s) {
  // Strips blanks and control characters. Without the cast, letters from 128 on would be negative
  // where char is signed and would be stripped too.
  size_t n = s.size();
  while (n > 0 && static_cast<uint8_t>(s[n - 1]) < 33) --n;
  s.resize(n);
}

void TrimA(std::string& s) {
  TrimRightA(s);
  size_t start = 0;
  while (start < s.size() && static_cast<uint8_t>(s[start]) < 33) ++start;
  s.erase(0, start);
}

int LineColToPos(std::u16string_view text, int line, int column) {
  if (line < 1 || column < 1) return -1;
  size_t start = 0;
  for (int l = 1; l < line; ++l) {
    size_t i = start;
    while (i < text.size() && text[i] != u'\r' && text[i] != u'\n') ++i;
    if (i >= text.size()) return -1;  // no further line
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  size_t end = start;
  while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
  // A column one behind the last character is allowed, as for a caret at the line's end: column 3
  // of "cd" passes, column 4 does not.
  if (static_cast<size_t>(column) > end - start + 1) return -1;
  return static_cast<int>(start) + column;
}

namespace {
template <typename Text>
Text RandomLower(int min_len, int max_len) {
  if (min_len < 0) min_len = 0;
  // The number of possible lengths with both limits included. A max_len below min_len leaves one
  // choice, min_len itself.
  int spread = max_len >= min_len ? max_len - min_len + 1 : 1;
  int len = min_len + static_cast<int>(plat::os::RandomInt(static_cast<uint32_t>(spread)));
  Text out(static_cast<size_t>(len), 0);
  for (auto& c : out) c = static_cast<typename Text::value_type>('a' + plat::os::RandomInt(26));
  return out;
}
}  // namespace

std::string RandomLowerString(int min_len, int max_len) { return RandomLower<std::string>(min_len, max_len); }

std::u16string RandomLowerWideString(int min_len, int max_len) {
  return RandomLower<std::u16string>(min_len, max_len);
}

// ---------------------------------------------------------------------------
// Separated lists

bool NextDelimitedItem(std::u16string_view text, char16_t separator, char16_t quote, std::u16string& item, int& pos) {
  const size_t len = text.size();
  if (pos < 1) pos = 1;
  if (static_cast<size_t>(pos) > len) {
    item.clear();
    return false;
  }
  // With ";" and a double quote, the text a; "b;c" ;d gives a, then b;c, then d: the separator
  // inside the quotes does not end the item, and blanks around the quoted part are dropped.
  size_t p = static_cast<size_t>(pos - 1);
  while (p < len && IsBlankOrBreak(text[p])) ++p;
  bool quoted = false;
  char16_t closer = 0;
  if (quote && p < len && text[p] == quote) {
    quoted = true;
    closer = CloserOf(quote);
    ++p;
  }
  const size_t start = p;
  while (p < len) {
    // A closer flips the state instead of ending the item, so after a doubled closer the text
    // still counts as quoted; both characters stay in the item. In an item that did not open with
    // the quote, closer is 0 and quotes are plain characters.
    if (closer && text[p] == closer) {
      quoted = !quoted;
    } else if (text[p] == separator && !quoted) {
      break;
    }
    ++p;
  }
  // Just blanks or a lone opening quote were left: the list ends, and item and pos keep their
  // values. A trailing separator gives no empty item here, unlike in NextNestedItem.
  if (start >= len) return false;
  size_t end = LastKept(text, start, p);
  if (quote && closer && end > start && text[end - 1] == closer) --end;
  item.assign(text.substr(start, end > start ? end - start : 0));
  // One step passes the separator and one turns the offset into a 1-based position. At the end of
  // the text this gives len + 2, which the next call takes as the end.
  pos = static_cast<int>(p) + 2;
  return true;
}

void SplitToList(std::u16string_view text, char16_t separator, char16_t quote, std::vector<std::u16string>& list) {
  // Items go behind those the list already holds; it is not cleared first.
  int pos = 1;
  std::u16string item;
  while (NextDelimitedItem(text, separator, quote, item, pos)) list.push_back(item);
}

std::u16string JoinListW(const std::vector<std::u16string>& list, char16_t separator, char16_t quote) {
  std::u16string out;
  for (size_t i = 0; i < list.size(); ++i) {
    // A zero separator or quote is left out, not written as a zero character.
    if (i > 0 && separator) out += separator;
    if (quote) out += quote;
    out += list[i];
    if (quote) out += quote;
  }
  return out;
}

int NextNestedItem(std::u16string_view text, char16_t separator, std::u16string_view open_chars, std::u16string& item,
                   int& pos) {
  constexpr int kMaxDepth = 10;
  const size_t len = text.size();
  if (pos < 1) pos = 1;
  if (static_cast<size_t>(pos) > len) {
    item.clear();
    // For "a," the first call leaves pos at 3, which is len + 1, so the second gives the empty
    // item and moves to 4, where the third ends. A last item without a separator leaves len + 2 at
    // once.
    if (len > 0 && text[len - 1] == separator && static_cast<size_t>(pos) == len + 1) {
      // The empty item after a trailing separator; move on so that the next
      // call ends the list.
      ++pos;
      return kNestedItemFound;
    }
    return kNestedItemEnd;
  }
  size_t p = static_cast<size_t>(pos - 1);
  while (p < len && IsBlankOrBreak(text[p])) ++p;
  const size_t start = p;
  char16_t closers[kMaxDepth];
  int depth = 0;
  for (; p < len; ++p) {
    char16_t c = text[p];
    // A separator inside an open level belongs to the item: "f(a,b),c" gives "f(a,b)" and then
    // "c".
    if (c == separator && depth == 0) break;
    // The closer is tested before the openers because a quote closes itself; the other way round,
    // the second quote would open a further level.
    if (depth > 0 && c == closers[depth - 1]) {
      --depth;
    } else if (open_chars.find(c) != std::u16string_view::npos) {
      // The stack of closers has a fixed size, so an eleventh open level is reported as unbalanced
      // instead of being written past its end.
      if (depth == kMaxDepth) return kNestedItemUnbalanced;
      closers[depth++] = CloserOf(c);
    }
  }
  if (depth > 0) return kNestedItemUnbalanced;
  if (start >= len) return kNestedItemEnd;
  size_t end = LastKept(text, start, p);
  item.assign(text.substr(start, end - start));
  pos = static_cast<int>(p) + 2;
  return kNestedItemFound;
}

bool NextListItem(std::u16string_view text, int& pos, std::u16string& item) {
  // The end of the list and an unbalanced text both come back as false; a caller that must tell
  // them apart needs NextNestedItem.
  if (NextNestedItem(text, u',', u"([{'\"", item, pos) != kNestedItemFound) return false;
  if (item.size() >= 2 && item.front() == u'{' && item.back() == u'}') item = item.substr(1, item.size() - 2);
  return true;
}

// Peels one list item from the outside in: "-{a,b}:10" is descending, has length 10 and the name
// "a,b". The length goes before the braces, since it stands behind them.
bool NextColumnSpec(std::u16string_view text, int& pos, std::u16string& name, int& length, bool& descending) {
  length = 0;
  descending = false;
  std::u16string item;
  if (!NextListItem(text, pos, item)) return false;
  if (!item.empty() && item[0] == u'-') {
    descending = true;
    // A blank may follow the sign, as in a specification rewritten token by
    // token after a column was renamed.
    const size_t name_start = item.find_first_not_of(u' ', 1);
    item.erase(0, name_start == std::u16string::npos ? item.size() : name_start);
  }
  size_t colon = item.find(u':');
  if (colon != std::u16string::npos) {
    int64_t n = 0;
    // A length that is no number or does not fit an int counts as 0, the same as none given.
    length = TryStrToInt64W(std::u16string_view(item).substr(colon + 1), n) && n >= INT32_MIN && n <= INT32_MAX
                 ? static_cast<int>(n)
                 : 0;
    item.resize(colon);
  }
  if (item.size() >= 2 && item[0] == u'$') item.erase(0, 1);
  // NextListItem strips braces only where they enclose the whole item, so a name behind a sign,
  // before a length or after "$" still has its pair here.
  if (item.size() >= 2 && item[0] == u'{') item = item.substr(1, item.size() - 2);
  name = item;
  return true;
}

// ---------------------------------------------------------------------------
// Number texts

std::u16string FloatToStrInv(long double x) { return Widen(FloatToStrInvA(x)); }

std::string FloatToStrInvA(long double x) {
  return plat::os::FormatFloatGeneral(x, 15, static_cast<char>(InvariantFormatSettings().DecimalSeparator));
}

bool TryStrToFloatInvA(std::string_view s, double& x) {
  return ParseFloat(s, static_cast<char>(InvariantFormatSettings().DecimalSeparator), true, x);
}

bool TryStrToFloatInv(std::u16string_view s, double& x) {
  // A text with characters beyond ASCII is no number; Narrow turns them into
  // DEL, which the parser refuses.
  return TryStrToFloatInvA(Narrow(s), x);
}

double StrToFloatInvA(std::string_view s) {
  double x = 0;
  if (!TryStrToFloatInvA(s, x)) throw EConvertError(u"Invalid double: \"" + AnsiToWide(s) + u"\"");
  return x;
}

double StrToFloatInv(std::u16string_view s) {
  double x = 0;
  if (!TryStrToFloatInv(s, x)) throw EConvertError(u"Invalid double: \"" + std::u16string(s) + u"\"");
  return x;
}

double StrToFloatA(std::string_view s) {
  double x = 0;
  // The decimal point is fixed here and a trailing blank is an error, whereas StrToFloatInvA
  // follows the invariant settings and lets blanks follow.
  if (!ParseFloat(s, '.', false, x)) throw EConvertError(AnsiToWide(s) + u" is not a valid floating point number");
  return x;
}

std::string FloatToStrTrim(long double x) {
  if (std::isnan(x) || std::isinf(x)) return plat::os::FormatFloatGeneral(x);
  // Fixed notation of any finite long double fits (at most 4933 integer
  // digits); to_chars ignores the C library locale.
  static constexpr size_t kMaxFixed = 5000;
  auto fixed = [](long double v, int decimals) {
    std::string out(kMaxFixed, '\0');
    auto result = std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::fixed, decimals);
    out.resize(static_cast<size_t>(result.ptr - out.data()));
    return out;
  };
  std::string out;
  if (std::fabs(x) >= 0x1p64L) {
    // Beyond 64-bit integers the binary value's low digits are noise: 15
    // significant digits, then zeros.
    char sci[64];
    // One digit before the point and 14 behind it make the 15. For 2 to the power 64 this is
    // 1.84467440737096e+19, which ends up as 18446744073709600000.
    auto result = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific, 14);
    std::string_view text(sci, static_cast<size_t>(result.ptr - sci));
    size_t e = text.find('e');
    int exponent = 0;
    // from_chars takes no "+", so it is skipped by hand.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    for (char c : text.substr(0, e))
      if (c != '.') out += c;
    // A minus sign was copied along with the digits and must count in the length. The exponent is
    // at least 19 here, so the resize only adds zeros and never cuts digits.
    size_t sign = x < 0 ? 1 : 0;
    out.resize(sign + static_cast<size_t>(exponent) + 1, '0');
  } else if (x == std::trunc(x)) {
    out = fixed(x, 0);
  } else {
    // Digits before the point use up part of the 15: 123.456 has 3, so 12 decimals are written and
    // the zeros then dropped. A number with 15 or more gets no decimals.
    int int_digits = static_cast<int>(fixed(std::trunc(std::fabs(x)), 0).size());
    out = fixed(x, std::max(15 - int_digits, 0));
    // Without a point, zeros at the end are part of the integer and must stay.
    if (out.find('.') != std::string::npos) {
      while (out.back() == '0') out.pop_back();
      if (out.back() == '.') out.pop_back();
    }
  }
  // Negative zero, or a tiny negative number whose decimals all round to zero, would otherwise
  // show a sign.
  return out == "-0" ? "0" : out;
}

bool TryShortStrToInt(std::string_view s, int32_t& n) { return ParseInteger(s, n); }

// The narrowed copy is a temporary that lives until the call is over, so the view into it stays
// valid while parsing.
bool TryStrToInt64W(std::u16string_view s, int64_t& n) { return ParseInteger(std::string_view(Narrow(s)), n); }

}  // namespace vaz
