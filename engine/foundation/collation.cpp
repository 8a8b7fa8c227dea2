// Collations: the engine collation, comparison under any collation, prefix
// keys, LIKE matching, case mapping, ligature expansion and the collation
// names. System locales are compared through ICU collators, one per locale
// and strength, made on first use and kept for the life of the process.
#include "engine/foundation/collation.h"

#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "engine/foundation/joker_memo.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/system_locales.h"
#include "platform/os/errors.h"

namespace vaz {
namespace {

using std::u16string;
using std::u16string_view;

// Orders, matches and case-maps ANSI and UTF-16 texts, either by a fixed rule of its own or by the
// rules of a system locale. The public functions pass to templates that settle the lengths, take
// prefix keys aside and then choose the engine rule or ICU by the locale id. Prefix comparison and
// the prefix-key rule call back into that choice with shortened texts, and LIKE matching compares
// the literal runs of its pattern through the prefix comparison. ANSI texts of a system locale are
// widened to UTF-16 before ICU sees them. The ICU collators sit in one cache behind a mutex, and
// each thread remembers the last one it took.
constexpr int kNoAccent = INT_MAX;
constexpr char16_t kEngineCollationName[] = u"VivedAZ";

// ---------------------------------------------------------------------------
// Lengths and conversions shared by the ANSI and the UTF-16 routines

template <typename Char>
int ZeroTerminatedLength(const Char* s) {
  int n = 0;
  // A null pointer counts as an empty text.
  if (s)
    while (s[n]) ++n;
  return n;
}

template <typename Char>
int ResolveLength(const Char* s, int len) {
  // An explicit length is taken as it is, so zero characters may lie inside the text or at its
  // end; only a negative one stops at the first zero.
  return len < 0 ? ZeroTerminatedLength(s) : len;
}

template <typename Char>
bool IsPrefixKey(const Char* s, int len) {
  // The length must be resolved before this test. A length found by counting up to the first zero
  // leaves that zero out, so a text passed with a negative length is not a prefix key.
  return len > 0 && s[len - 1] == 0;
}

template <typename Char>
uint32_t Unit(Char c) {
  // Where char is signed, a plain widening would turn byte 228 into 0xFFFFFFE4 and miss the tests
  // for 128 to 255; going through the unsigned type of the same width keeps it 228.
  return static_cast<std::make_unsigned_t<Char>>(c);
}

// The code page in which an ANSI text of a locale is written.
uint32_t AnsiCodePageOf(int32_t locale) {
  uint32_t cp = LocaleCodePage(locale);
  // A locale without an ANSI code page reports 0, and its texts are then read in the code page of
  // the system.
  return cp ? cp : AnsiCodePage();
}

u16string ToWide(const char* s, int len, int32_t locale) {
  return CodePageToWide(std::string_view(s, static_cast<size_t>(len)), AnsiCodePageOf(locale));
}

u16string_view View(const char16_t* s, int len) { return u16string_view(s, static_cast<size_t>(len)); }

[[noreturn]] void RaiseLocaleNotSupported(int32_t locale) {
  // LocaleNameOf answers an empty text for an id it can't find, so the brackets in the message are
  // then empty.
  throw Exception(u"Locale " + AnsiToWide(std::to_string(locale)) + u" (" + LocaleNameOf(locale) +
                  u") is not supported on this computer.");
}

[[noreturn]] void RaiseSystemError(uint32_t code) {
  // The code is also left as the last system error, for callers that look there as well as at the
  // exception.
  plat::os::SetLastError(code);
  throw Exception(plat::os::ErrorText(code));
}

// ---------------------------------------------------------------------------
// The engine collation

constexpr std::array<uint8_t, 128> MakeBaseLetters() {
  std::array<uint8_t, 128> t{};
  // Each code starts as itself, so those given no letter below, such as 215 and 247, keep their
  // own place in the order.
  for (int c = 128; c < 256; ++c) t[c - 128] = static_cast<uint8_t>(c);
  // Both ends of a range are included, and the index is shifted by 128: code 196 fills entry 68
  // with "A".
  auto set = [&t](int from, int to, char letter) {
    for (int c = from; c <= to; ++c) t[c - 128] = static_cast<uint8_t>(letter);
  };
  set(138, 138, 'S');
  set(140, 140, 'O');
  set(154, 154, 's');
  set(156, 156, 'o');
  set(159, 159, 'Y');
  set(192, 198, 'A');
  set(199, 199, 'C');
  set(200, 203, 'E');
  set(204, 207, 'I');
  set(208, 208, 'D');
  set(209, 209, 'N');
  set(210, 214, 'O');
  set(216, 216, 'O');
  set(217, 220, 'U');
  set(221, 221, 'Y');
  set(223, 223, 's');
  set(224, 230, 'a');
  set(231, 231, 'c');
  set(232, 235, 'e');
  set(236, 239, 'i');
  set(240, 240, 'd');
  set(241, 241, 'n');
  set(242, 246, 'o');
  set(248, 248, 'o');
  set(249, 252, 'u');
  set(253, 253, 'y');
  set(255, 255, 'y');
  return t;
}

// Indexed by the character code less 128, and shared by ANSI and UTF-16 texts. UTF-16 characters
// above 255 don't reach it and are compared by their code.
constexpr std::array<uint8_t, 128> kBaseLetters = MakeBaseLetters();

// One side of an engine comparison: its position, the position of its first
// accented character, and the state of a "ß" that is read as "ss".
template <typename Char>
struct CollateSide {
  const Char* s;
  int len;
  int i = 0;
  // kNoAccent is larger than any position, so a text without an accent counts as having its first
  // one later than any accented text.
  int accent = kNoAccent;
  bool second_s = false;  // the next read of the "ß" is its second "s"
  bool hold = false;      // the position stays for the second "s"

  // Reads the character at i as the value to compare. The caller makes sure that i is below len
  // and calls Advance after each read; hold, set here, tells Advance whether to move. The case
  // rule comes last, because the table and the "ß" branch give small letters too.
  uint32_t Next(TStrCmpOptions options, uint32_t del_code) {
    uint32_t c = Unit(s[i]);
    hold = false;
    if (c == '^') {
      c = ' ';
    } else if (c == 223 && !options.Contains(scoLigatureSensitive)) {
      // The first read turns second_s on and holds the position, the second turns it off and lets
      // go. "ß" thus gives "s" twice, and "Straße" runs level with "Strasse". When ligatures
      // count, "ß" goes to the table instead and reads as one accented "s".
      second_s = !second_s;
      hold = second_s;
      c = 's';
    } else if (c == 127) {
      // The callers pass 255 for ANSI and 65535 for UTF-16, which puts character 127 after the
      // others. In ANSI no other byte reads as 255, since the table turns that code into "y".
      c = del_code;
    } else if (c >= 128 && c <= 255) {
      c = kBaseLetters[c - 128];
      // Only the first accent not yet cancelled is kept. VazCollateCompare resets the field when
      // both sides have theirs at the same position, and the next accent is then recorded.
      if (options.Contains(scoAccentSensitive) && accent == kNoAccent) accent = i;
    }
    if (!options.Contains(scoCaseSensitive) && c >= 'a' && c <= 'z') c -= 32;
    return c;
  }

  void Advance() {
    if (!hold) ++i;
  }
};

// Walks both texts in step, one value per side and round. A difference in letters decides at once,
// then the length, and accents decide only between texts otherwise alike.
template <typename Char>
int VazCollateCompare(const Char* s1, const Char* s2, int len1, TStrCmpOptions options, int len2,
                      uint32_t del_code) {
  // A negative length means an empty text here; counting up to a zero is done by the callers that
  // allow it.
  CollateSide<Char> a{s1, std::max(len1, 0)};
  CollateSide<Char> b{s2, std::max(len2, 0)};
  // Equal plain letters at the start read alike on both sides and leave
  // both in the same state: keys of an index often share a long start.
  const int common = std::min(a.len, b.len);
  int start = 0;
  while (start < common && s1[start] == s2[start] && Unit(s1[start]) < 128) ++start;
  a.i = start;
  b.i = start;
  while (a.i < a.len && b.i < b.len) {
    uint32_t c1 = a.Next(options, del_code);
    uint32_t c2 = b.Next(options, del_code);
    // Accents at the same position cancel out. In "côte" and "coté" they don't: the first side
    // keeps 1, the second gets 3, the letters are equal to the end, and 1 < 3 sorts "côte" after
    // "coté".
    if (a.accent == b.accent) a.accent = b.accent = kNoAccent;
    if (c1 != c2) return c1 < c2 ? -1 : 1;
    a.Advance();
    b.Advance();
  }
  // What is left over decides before the accents do. A "ß" of which only the first "s" was read
  // still counts as left over, so "ß" sorts after "s" when ligatures are expanded.
  if (a.i < a.len) return 1;
  if (b.i < b.len) return -1;
  // Equal letters: the text whose first accent comes earlier sorts later.
  if (a.accent < b.accent) return 1;
  // An unaccented text has kNoAccent on its side and so comes first: "resume" sorts before
  // "résumé".
  if (a.accent > b.accent) return -1;
  return 0;
}

// ---------------------------------------------------------------------------
// System locales through ICU

// A collator of a locale at the strength the options ask for. ICU collators
// are safe for concurrent comparisons once made.
const icu::Collator& CollatorFor(int32_t locale, TStrCmpOptions options) {
  static std::mutex mutex;
  static std::map<std::pair<int32_t, uint8_t>, std::unique_ptr<icu::Collator>> cache;
  const bool case_sensitive = options.Contains(scoCaseSensitive);
  const bool accent_sensitive = options.Contains(scoAccentSensitive);
  // Bit 0 stands for case and bit 1 for accents. scoLigatureSensitive plays no part in the key, so
  // collations that differ only in it share a collator.
  const auto key = std::make_pair(locale, static_cast<uint8_t>(case_sensitive | (accent_sensitive << 1)));
  // An index compares many keys under one collator in a row: each thread
  // keeps the one it took last (collators stay in the cache for good).
  thread_local std::pair<int32_t, uint8_t> last_key;
  thread_local const icu::Collator* last = nullptr;
  // This way out takes no lock. The test for null is needed because last_key starts as zeros,
  // which would equal the key of locale 0 with no options.
  if (last != nullptr && last_key == key) return *last;
  // Held while a collator is made as well, so two threads asking for the same new key don't both
  // make one.
  std::lock_guard<std::mutex> lock(mutex);
  auto found = cache.find(key);
  if (found != cache.end()) {
    last_key = key;
    last = found->second.get();
    return *last;
  }
  // A failure from here on leaves the cache without an entry, so a later call with the same key
  // tries again and raises again.
  const SystemLocale* info = FindSystemLocale(locale);
  if (!info) RaiseLocaleNotSupported(locale);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(info->IcuName), status));
  if (U_FAILURE(status) || !collator) RaiseLocaleNotSupported(locale);
  // Neither: ignore case and marks; accent only: ignore case; case only:
  // ignore marks; both: everything counts.
  collator->setStrength(accent_sensitive ? (case_sensitive ? icu::Collator::TERTIARY : icu::Collator::SECONDARY)
                                         : icu::Collator::PRIMARY);
  // Primary strength drops case together with the marks; the separate case level brings case back
  // alone. "resume" and "résumé" are then equal, while "Resume" differs from both.
  collator->setAttribute(UCOL_CASE_LEVEL, case_sensitive && !accent_sensitive ? UCOL_ON : UCOL_OFF, status);
  if (U_FAILURE(status)) RaiseLocaleNotSupported(locale);
  last_key = key;
  last = cache.emplace(key, std::move(collator)).first->second.get();
  return *last;
}

// Two texts alike up to a pair of different ASCII digits: answers their
// order without the collator. Every locale's rules put the digits 0 to 9 in
// that order at the first level, none of their contractions or contexts
// takes in an ASCII digit (a digit also ends any run of marks a contraction
// could reach over), and a difference at the first level outweighs all that
// follows. Keys numbered alike ("T100345" and "T100512") differ so.
bool DigitsOrder(char16_t a, char16_t b, int& result) {
  // Callers must pass two different characters, since equal digits would be answered with 1. When
  // the answer is false, result is left untouched.
  if (a < u'0' || a > u'9' || b < u'0' || b > u'9') return false;
  result = a < b ? -1 : 1;
  return true;
}

// Looks for the first difference and lets DigitsOrder judge it. "T100345" and "T100512" part at
// index 4, where 3 < 5 gives -1. The order is that of texts, not of numbers: "T9" against "T10"
// gives 1. If one text is the start of the other, the collator has to decide.
bool DigitsDecide(const char16_t* s1, const char16_t* s2, int len1, int len2, int& result) {
  const int common = std::min(len1, len2);
  int i = 0;
  while (i < common && s1[i] == s2[i]) ++i;
  return i < common && DigitsOrder(s1[i], s2[i], result);
}

int SystemCompare(const char16_t* s1, const char16_t* s2, int len1, TStrCmpOptions options, int32_t locale,
                  int len2) {
  // An unknown locale is refused before any answer.
  const icu::Collator& collator = CollatorFor(locale, options);
  int decided = 0;
  if (DigitsDecide(s1, s2, len1, len2, decided)) return decided;
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = collator.compare(s1, len1, s2, len2, status);
  // A failure inside ICU is reported in the same way as an unknown locale.
  if (U_FAILURE(status)) RaiseLocaleNotSupported(locale);
  // The values of UCollationResult are -1, 0 and 1, the same as the engine rule returns.
  return r;
}

int SystemCompare(const char* s1, const char* s2, int len1, TStrCmpOptions options, int32_t locale, int len2) {
  // Checked before the conversion, which would otherwise read the texts of an unknown locale in
  // the fallback code page.
  const SystemLocale* info = FindSystemLocale(locale);
  if (!info) RaiseLocaleNotSupported(locale);
  u16string w1 = ToWide(s1, len1, locale), w2 = ToWide(s2, len2, locale);
  // The lengths are taken from the converted texts, as a code page may use more than one byte for
  // a character.
  return SystemCompare(w1.data(), w2.data(), static_cast<int>(w1.size()), options, locale,
                       static_cast<int>(w2.size()));
}

// This overload and the next let the templates pick the routine by character type alone.
int EngineCompare(const char16_t* s1, const char16_t* s2, int len1, TStrCmpOptions options, int len2) {
  return VazCollateCompareW(s1, s2, len1, options, len2);
}

int EngineCompare(const char* s1, const char* s2, int len1, TStrCmpOptions options, int len2) {
  return VazCollateCompareA(s1, s2, len1, options, len2);
}

// ---------------------------------------------------------------------------
// Ligatures

struct Ligature {
  char16_t ch;
  const char16_t* expansion;
};

// Used for prefix lengths and for the expansion functions. The engine rule doesn't read this
// table: it expands "ß" by itself and reads "æ" as a single "a".
constexpr Ligature kLigatures[] = {
    {0x00C6, u"AE"}, {0x00DF, u"ss"}, {0x00E6, u"ae"},  {0x0132, u"IJ"},  {0x0133, u"ij"},  {0x0152, u"OE"},
    {0x0153, u"oe"}, {0x01C4, u"DŽ"}, {0x01C5, u"Dž"},  {0x01C6, u"dž"},  {0x01C7, u"LJ"},  {0x01C8, u"Lj"},
    {0x01C9, u"lj"}, {0x01CA, u"NJ"}, {0x01CB, u"Nj"},  {0x01CC, u"nj"},  {0x01F1, u"DZ"},  {0x01F2, u"Dz"},
    {0x01F3, u"dz"}, {0x1E9E, u"SS"}, {0xFB00, u"ff"},  {0xFB01, u"fi"},  {0xFB02, u"fl"},  {0xFB03, u"ffi"},
    {0xFB04, u"ffl"}, {0xFB05, u"st"}, {0xFB06, u"st"},
};

const char16_t* ExpansionOf(char16_t c) {
  // 0xC6 is the lowest code in kLigatures, so plain text skips the search. An entry with a lower
  // code would need this bound lowered too.
  if (c < 0xC6) return nullptr;
  for (const Ligature& l : kLigatures)
    if (l.ch == c) return l.expansion;
  return nullptr;
}

u16string Expand(u16string_view text) {
  u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (const char16_t* e = ExpansionOf(c))
      out += e;
    else
      out += c;
  }
  return out;
}

// Gives the length Expand would produce without building the text: "Straße" counts 7. The locale
// is there only to match the ANSI overload.
int ExpandedLength(const char16_t* s, int len, int32_t) {
  int n = 0;
  for (int i = 0; i < len; ++i) {
    const char16_t* e = ExpansionOf(s[i]);
    n += e ? ZeroTerminatedLength(e) : 1;
  }
  return n;
}

// The count is in UTF-16 units of the converted text, not in bytes.
int ExpandedLength(const char* s, int len, int32_t locale) {
  u16string w = ToWide(s, len, locale);
  return ExpandedLength(w.data(), static_cast<int>(w.size()), locale);
}

// ---------------------------------------------------------------------------
// Comparison under any collation, prefixes and prefix keys

template <typename Char>
int PrefixKeyCompareT(const Char* s1, const Char* s2, int len1, TStrCmpOptions options, int32_t locale, int len2);

template <typename Char>
int LocaleCompareT(const Char* s1, const Char* s2, int len1, TStrCmpOptions options, int32_t locale, int len2) {
  // Resolved first because the prefix-key test reads the last counted character, and the routines
  // below expect real lengths.
  len1 = ResolveLength(s1, len1);
  len2 = ResolveLength(s2, len2);
  // Prefix keys are taken out before the locale is looked at, so one rule for them holds under any
  // collation. PrefixKeyCompareT comes back here with the final zero cut off the key, so the two
  // calling each other comes to an end.
  if (IsPrefixKey(s1, len1) || IsPrefixKey(s2, len2)) return PrefixKeyCompareT(s1, s2, len1, options, locale, len2);
  if (locale == EngineLocaleId) return EngineCompare(s1, s2, len1, options, len2);
  return SystemCompare(s1, s2, len1, options, locale, len2);
}

template <typename Char>
int PrefixCompareT(const Char* text, const Char* prefix, int len_text, int& used_len, TStrCmpOptions options,
                   int32_t locale, int len_prefix) {
  len_text = ResolveLength(text, len_text);
  len_prefix = ResolveLength(prefix, len_prefix);
  const bool ligature_sensitive = options.Contains(scoLigatureSensitive);
  int compared_prefix = len_prefix;
  // With ligatures kept, one prefix character stands against one text character. A short text is
  // compared with as much of the prefix as it can reach, and the last line then answers -1 for the
  // part it lacks: "ab" against "abc" gives -1.
  if (ligature_sensitive) {
    used_len = std::min(len_text, len_prefix);
    compared_prefix = used_len;
  } else {
    // Expanded ligatures may make the text cover the prefix with fewer or
    // more characters ("Straße" against "strass").
    int p = ExpandedLength(prefix, len_prefix, locale);
    // "Straße" against "strass": p is 6, the first 6 text characters expand to t = 7, and 2 * 6 -
    // 7 = 5 leaves "Straß", which equals the prefix once expanded.
    int t = ExpandedLength(text, std::min(len_text, p), locale);
    // The difference can fall below zero, hence the lower bound: a text starting with the single
    // character for "ffi" against the prefix "f" gives 2 * 1 - 3 = -1.
    used_len = std::max(0, std::min(len_text, 2 * p - t));
  }
  // The ligature option has already done its work in choosing the lengths, and the comparison
  // itself runs without it.
  int r = LocaleCompareT(text, prefix, used_len, options - scoLigatureSensitive, locale, compared_prefix);
  if (r != 0) return r;
  return ligature_sensitive && len_text < len_prefix ? -1 : 0;
}

template <typename Char>
int PrefixKeyCompareT(const Char* s1, const Char* s2, int len1, TStrCmpOptions options, int32_t locale, int len2) {
  // A prefix key sorts after every ANSI text that begins with it and matches
  // every such UTF-16 text.
  constexpr bool kWide = std::is_same_v<Char, char16_t>;
  const bool key1 = IsPrefixKey(s1, len1), key2 = IsPrefixKey(s2, len2);
  int used = 0;
  // Two keys are compared as ordinary texts without their zeros, so the key for "a" comes before
  // the key for "ab".
  if (key1 && key2) return LocaleCompareT(s1, s2, len1 - 1, options, locale, len2 - 1);
  if (key1) {
    // The text has to come first in PrefixCompareT, so the sides are swapped and the sign is
    // turned back below. Accents are ignored, so the key for "re" also covers "résumé".
    int r = PrefixCompareT(s2, s1, len2, used, options - scoAccentSensitive, locale, len1 - 1);
    // In ANSI the key for "ab" against "abc" gives 1, which places the key behind the texts it
    // covers; in UTF-16 the same pair gives 0.
    return r != 0 ? -r : (kWide ? 0 : 1);
  }
  if (key2) {
    int r = PrefixCompareT(s1, s2, len1, used, options - scoAccentSensitive, locale, len2 - 1);
    return r != 0 ? r : (kWide ? 0 : -1);
  }
  // Reached when neither side is a key, also for negative lengths, which LocaleCompareT resolves.
  // It doesn't come back here unless one of the resolved texts is a key.
  return LocaleCompareT(s1, s2, len1, options, locale, len2);
}

// ---------------------------------------------------------------------------
// LIKE matching

// Matches text from t against pattern from p. A multi joker tries the rest
// of the pattern at every later text position, through a JokerMemo.
template <typename Char>
class LikeMatcher {
 public:
  // scoLigatureSensitive is added whatever the caller asked for, so that a matching literal run
  // uses up exactly as many text characters as it has itself. A zero escape or joker switches that
  // feature off, and both lengths must be resolved already.
  LikeMatcher(const Char* text, int text_len, const Char* pattern, int pattern_len, Char escape, Char multi,
              Char single, TStrCmpOptions options, int32_t locale)
      : text_(text), text_len_(text_len), pattern_(pattern), pattern_len_(pattern_len), escape_(escape),
        multi_(multi), single_(single), options_(options + scoLigatureSensitive), locale_(locale),
        memo_(pattern_len, text_len) {}

  // Tells whether the text from t on matches the whole pattern from p on. Jokers and literal runs
  // are used up in the loop, and only a multi joker calls Match again.
  bool Match(int t, int p) {
    for (;;) {
      // At the end of the pattern the text must be used up too: "ab" doesn't match "abc".
      if (p >= pattern_len_) return t >= text_len_;
      const Char c = pattern_[p];
      if (single_ && c == single_) {
        if (t >= text_len_) return false;
        ++t;
        ++p;
      } else if (multi_ && c == multi_) {
        // A multi joker at the very end takes whatever is left, including nothing, so no positions
        // need trying.
        if (p == pattern_len_ - 1) return true;
        // The answer for a start k after the joker at p depends on these two numbers alone, as the
        // texts and options stay fixed. That is what allows results to be remembered instead of
        // worked out again.
        return memo_.AnyFrom(p, t, [this, p](int k) { return Match(k, p + 1); });
      } else {
        if (t >= text_len_) return false;
        // A whole literal run is compared at once, so that the collator sees neighbouring
        // characters together and can apply rules that span several of them.
        std::basic_string<Char> segment;
        if (escape_ && c == escape_) {
          ++p;
          // The escaped character is taken without asking whether it is special. With "\" as
          // escape and "%" as joker, "a\%b" gives the runs "a" and "%b". The bound covers an
          // escape that ends the pattern.
          if (p < pattern_len_) segment += pattern_[p++];
        }
        while (p < pattern_len_ && !IsSpecial(pattern_[p])) segment += pattern_[p++];
        int used = 0;
        if (PrefixCompareT(text_ + t, segment.data(), text_len_ - t, used, options_, locale_,
                           static_cast<int>(segment.size())) != 0)
          return false;
        t += used;
      }
    }
  }

 private:
  bool IsSpecial(Char c) const {
    return (escape_ && c == escape_) || (multi_ && c == multi_) || (single_ && c == single_);
  }

  const Char* text_;
  int text_len_;
  const Char* pattern_;
  int pattern_len_;
  Char escape_, multi_, single_;
  TStrCmpOptions options_;
  int32_t locale_;
  JokerMemo memo_;
};

template <typename Char>
bool CollationLikeT(const Char* text, const Char* pattern, int text_len, Char escape_char, Char multi_joker,
                    Char single_joker, TStrCmpOptions options, int32_t locale, int pattern_len) {
  // The matcher and its memo are sized by these lengths, so negative ones are resolved first.
  text_len = ResolveLength(text, text_len);
  pattern_len = ResolveLength(pattern, pattern_len);
  LikeMatcher<Char> matcher(text, text_len, pattern, pattern_len, escape_char, multi_joker, single_joker, options,
                            locale);
  return matcher.Match(0, 0);
}

// ---------------------------------------------------------------------------
// Case mapping

bool IsTurkic(int32_t locale) {
  const SystemLocale* info = FindSystemLocale(locale);
  // An unknown locale counts as not Turkic; callers that must refuse it check for themselves.
  return info && (std::string_view(info->IcuName).substr(0, 2) == "tr" ||
                  std::string_view(info->IcuName).substr(0, 2) == "az");
}

// The locale's simple case mapping, one code point at a time, so that the
// length stays as it is.
u16string SystemCaseMap(u16string_view src, int32_t locale, bool upper) {
  // Case mapping reports an unknown locale as an invalid parameter, not with the message the
  // comparisons use.
  if (!FindSystemLocale(locale)) RaiseSystemError(plat::os::kErrorInvalidParameter);
  const bool turkic = IsTurkic(locale);
  u16string out;
  out.reserve(src.size());
  for (size_t i = 0; i < src.size();) {
    UChar32 c;
    // Moves i past the code point it reads, which is why the loop header has no step of its own.
    U16_NEXT(src.data(), i, src.size(), c);
    UChar32 m;
    if (turkic && upper && c == u'i')
      m = 0x130;
    else if (turkic && !upper && c == u'I')
      m = 0x131;
    else
      m = upper ? u_toupper(c) : u_tolower(c);
    if (U16_LENGTH(m) != U16_LENGTH(c)) m = c;
    if (U16_IS_SINGLE(m)) {
      out += static_cast<char16_t>(m);
    } else {
      out += static_cast<char16_t>(U16_LEAD(m));
      out += static_cast<char16_t>(U16_TRAIL(m));
    }
  }
  return out;
}

template <typename Char>
int LocaleCaseMapT(Char* dest, const Char* src, int dest_len, int32_t locale, int src_len, bool upper) {
  src_len = ResolveLength(src, src_len);
  // An empty source returns before any check, so neither an unknown locale nor a short dest raises
  // for it.
  if (src_len == 0) return 0;
  if (dest_len < src_len) RaiseSystemError(plat::os::kErrorInvalidParameter);
  if (locale == EngineLocaleId) {
    // Each position is read before it is written and no other is touched, so dest may be the same
    // buffer as src.
    for (int i = 0; i < src_len; ++i) {
      if constexpr (std::is_same_v<Char, char16_t>)
        dest[i] = upper ? VazUpCaseW(src[i]) : VazLowCaseW(src[i]);
      else
        dest[i] = upper ? VazUpCaseA(src[i]) : VazLowCaseA(src[i]);
    }
    return src_len;
  }
  if constexpr (std::is_same_v<Char, char16_t>) {
    u16string mapped = SystemCaseMap(View(src, src_len), locale, upper);
    std::copy(mapped.begin(), mapped.end(), dest);
    return static_cast<int>(mapped.size());
  } else {
    if (!FindSystemLocale(locale)) RaiseSystemError(plat::os::kErrorInvalidParameter);
    u16string mapped = SystemCaseMap(ToWide(src, src_len, locale), locale, upper);
    std::string bytes = WideToCodePageString(mapped, AnsiCodePageOf(locale));
    // The mapped text can take a different number of bytes from src in the code page, so the copy
    // is bounded by dest_len and the real count is returned.
    int n = std::min(static_cast<int>(bytes.size()), dest_len);
    std::copy(bytes.begin(), bytes.begin() + n, dest);
    return n;
  }
}

// Folds one unit at a time, so texts of different length are never equal: "ß" doesn't match "ss".
bool SameIgnoringCase(u16string_view a, u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (u_foldCase(a[i], U_FOLD_CASE_DEFAULT) != u_foldCase(b[i], U_FOLD_CASE_DEFAULT)) return false;
  return true;
}

// Cuts a suffix "_<letter>S" or "_<letter>I" (any case) off name; 1 for S,
// 0 for I, -1 when there is none.
int CutCollationSuffix(u16string_view& name, char16_t letter) {
  if (name.size() < 3) return -1;
  u16string_view tail = name.substr(name.size() - 3);
  if (tail[0] != u'_' || AsciiUpCaseW(tail[1]) != letter) return -1;
  char16_t kind = AsciiUpCaseW(tail[2]);
  if (kind != u'S' && kind != u'I') return -1;
  name.remove_suffix(3);
  return kind == u'S' ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------

int VazCollateCompareA(const char* s1, const char* s2, int len1, TStrCmpOptions options, int len2) {
  return VazCollateCompare(s1, s2, len1, options, len2, 255);
}

int VazCollateCompareW(const char16_t* s1, const char16_t* s2, int len1, TStrCmpOptions options, int len2) {
  return VazCollateCompare(s1, s2, len1, options, len2, 65535);
}

int CollateCompareText(u16string_view a, u16string_view b) {
  // Names are compared without options, so case and accents don't tell them apart and "ß" equals
  // "ss".
  return VazCollateCompareW(a.data(), b.data(), static_cast<int>(a.size()), {}, static_cast<int>(b.size()));
}

int CollateCompareTextW(u16string_view a, u16string_view b) { return CollateCompareText(a, b); }

namespace {
// A plain character below 127 other than "^" reads as itself after the
// case rule, the way most names are written.
bool IsPlainNameChar(char16_t c) { return c < 127 && c != u'^'; }
char16_t FoldPlainNameChar(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
}  // namespace

// Reads the name as VazCollateCompareW reads each side; without options no
// accent is recorded, so the characters read decide equality alone.
u16string CollateFoldName(u16string_view name) {
  // Sized for the usual case, in which the plain loop fills it to the end. At the first other
  // character it is cut back to what was read and grows from there.
  u16string folded(name.size(), u'\0');
  size_t i = 0;
  for (; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (!IsPlainNameChar(c)) break;
    folded[i] = FoldPlainNameChar(c);
  }
  if (i == name.size()) return folded;
  folded.resize(i);
  CollateSide<char16_t> side{name.data(), static_cast<int>(name.size())};
  // Starting in the middle with fresh state is right because plain characters leave none behind.
  side.i = static_cast<int>(i);
  while (side.i < side.len) {
    // The form can be longer than the name: for "Straße" the plain loop stops at index 4 with
    // "STRA", and the reads S, S and E make "STRASSE".
    folded += static_cast<char16_t>(side.Next({}, 65535));
    side.Advance();
  }
  return folded;
}

bool IsPlainFoldName(u16string_view name) { return std::all_of(name.begin(), name.end(), IsPlainNameChar); }

bool PlainNameFoldsTo(u16string_view name, u16string_view folded) {
  // Plain characters fold one to one, so a different length already rules the form out.
  if (name.size() != folded.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (FoldPlainNameChar(name[i]) != folded[i]) return false;
  return true;
}

int CollateCompareShortStr(std::string_view a, std::string_view b) {
  // A ShortString holds at most 255 characters; anything beyond that is left out of the
  // comparison.
  return VazCollateCompareA(a.data(), b.data(), static_cast<int>(std::min<size_t>(a.size(), 255)), {},
                            static_cast<int>(std::min<size_t>(b.size(), 255)));
}

int LocaleCompareA(const char* s1, const char* s2, int len1, TStrCmpOptions options, int32_t locale, int len2) {
  return LocaleCompareT(s1, s2, len1, options, locale, len2);
}

int LocaleCompareW(const char16_t* s1, const char16_t* s2, int len1, TStrCmpOptions options, int32_t locale,
                   int len2) {
  return LocaleCompareT(s1, s2, len1, options, locale, len2);
}

bool SystemDigitsDecideW(char16_t c1, char16_t c2, TStrCmpOptions options, int32_t locale, int& result) {
  // SystemCompare refuses an unknown locale first.
  int decided = 0;
  // For anything but two digits the locale isn't looked at and result stays untouched, so an
  // unknown locale raises only in the full comparison.
  if (!DigitsOrder(c1, c2, decided)) return false;
  // The locale and options confirmed last need not be asked about again:
  // an index's comparisons all ask for the same.
  static std::atomic<uint64_t> confirmed{0};
  // Bit 40 keeps a real question from equalling the initial 0, even for locale 0 without options.
  // The locale fills bits 8 to 39 and the options the low byte: locale 1031 with option byte 4
  // gives 0x10000040704. The cast to uint32_t stops a negative id from spilling into the bits
  // above.
  const uint64_t asked = (uint64_t{1} << 40) | (static_cast<uint64_t>(static_cast<uint32_t>(locale)) << 8) |
                         static_cast<uint8_t>(options.Byte());
  if (confirmed.load(std::memory_order_relaxed) != asked) {
    // Called only for its check. If it raises, nothing is stored and result is unchanged.
    CollatorFor(locale, options);
    // Relaxed order is enough, as the value guards no other data. Threads that overwrite each
    // other's entry only cost a further call of CollatorFor.
    confirmed.store(asked, std::memory_order_relaxed);
  }
  result = decided;
  return true;
}

int PrefixCompareA(const char* text, const char* prefix, int len_text, int& used_len, TStrCmpOptions options,
                   int32_t locale, int len_prefix) {
  return PrefixCompareT(text, prefix, len_text, used_len, options, locale, len_prefix);
}

int PrefixCompareW(const char16_t* text, const char16_t* prefix, int len_text, int& used_len, TStrCmpOptions options,
                   int32_t locale, int len_prefix) {
  return PrefixCompareT(text, prefix, len_text, used_len, options, locale, len_prefix);
}

int PrefixKeyCompareA(const char* s1, const char* s2, int len1, TStrCmpOptions options, int32_t locale, int len2) {
  return PrefixKeyCompareT(s1, s2, len1, options, locale, len2);
}

int PrefixKeyCompareW(const char16_t* s1, const char16_t* s2, int len1, TStrCmpOptions options, int32_t locale,
                      int len2) {
  return PrefixKeyCompareT(s1, s2, len1, options, locale, len2);
}

bool CollationLikeW(const char16_t* text, const char16_t* pattern, int text_len, char16_t escape_char,
                    char16_t multi_joker, char16_t single_joker, TStrCmpOptions options, int32_t locale,
                    int pattern_len) {
  return CollationLikeT(text, pattern, text_len, escape_char, multi_joker, single_joker, options, locale,
                        pattern_len);
}

bool CollationLikeA(const char* text, const char* pattern, int text_len, char escape_char, char multi_joker,
                    char single_joker, TStrCmpOptions options, int32_t locale, int pattern_len) {
  return CollationLikeT(text, pattern, text_len, escape_char, multi_joker, single_joker, options, locale,
                        pattern_len);
}

// ---------------------------------------------------------------------------
// Case mapping

char VazUpCaseA(char c) {
  uint8_t u = static_cast<uint8_t>(c);
  // 228 becomes 196. 247 is left out because it is the division sign, and 32 less would give the
  // multiplication sign 215. "ß" at 223 lies outside the range and stays.
  if ((u >= 'a' && u <= 'z') || (u >= 224 && u <= 254 && u != 247)) return static_cast<char>(u - 32);
  // "ÿ" has its capital at 159 in the Western code page, not 32 places lower.
  if (u == 255) return static_cast<char>(159);
  return c;
}

char16_t VazUpCaseW(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 224 && c <= 254 && c != 247)) return static_cast<char16_t>(c - 32);
  // In UTF-16 the capital of "ÿ" is U+0178, which is 376.
  if (c == 255) return 376;
  return c;
}

char VazLowCaseA(char c) {
  uint8_t u = static_cast<uint8_t>(c);
  // The mirror of VazUpCaseA: 192 to 222 move up by 32, with 215 left out so that the
  // multiplication sign doesn't become the division sign.
  if ((u >= 'A' && u <= 'Z') || (u >= 192 && u <= 222 && u != 215)) return static_cast<char>(u + 32);
  if (u == 159) return static_cast<char>(255);
  return c;
}

char16_t VazLowCaseW(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 192 && c <= 222 && c != 215)) return static_cast<char16_t>(c + 32);
  if (c == 376) return 255;
  return c;
}

char16_t AsciiUpCaseW(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

int LocaleUpperCaseA(char* dest, const char* src, int dest_len, int32_t locale, int src_len) {
  return LocaleCaseMapT(dest, src, dest_len, locale, src_len, true);
}

int LocaleUpperCaseW(char16_t* dest, const char16_t* src, int dest_len, int32_t locale, int src_len) {
  return LocaleCaseMapT(dest, src, dest_len, locale, src_len, true);
}

int LocaleLowerCaseA(char* dest, const char* src, int dest_len, int32_t locale, int src_len) {
  return LocaleCaseMapT(dest, src, dest_len, locale, src_len, false);
}

int LocaleLowerCaseW(char16_t* dest, const char16_t* src, int dest_len, int32_t locale, int src_len) {
  return LocaleCaseMapT(dest, src, dest_len, locale, src_len, false);
}

// len must be a real length in these four functions. It is also passed as the size of dest, so a
// negative one raises for a text that isn't empty.
void EngineUpperBufA(char* dest, const char* src, int len) { LocaleUpperCaseA(dest, src, len, EngineLocaleId, len); }

void EngineUpperBufW(char16_t* dest, const char16_t* src, int len) {
  LocaleUpperCaseW(dest, src, len, EngineLocaleId, len);
}

void EngineLowerBufA(char* dest, const char* src, int len) { LocaleLowerCaseA(dest, src, len, EngineLocaleId, len); }

void EngineLowerBufW(char16_t* dest, const char16_t* src, int len) {
  LocaleLowerCaseW(dest, src, len, EngineLocaleId, len);
}

// ---------------------------------------------------------------------------
// Ligatures

std::string ExpandLigaturesA(const char* src, int len, int32_t locale) {
  len = ResolveLength(src, len);
  // A null src is replaced by an empty literal, because a string can't be built from a null
  // pointer.
  if (locale == EngineLocaleId || len == 0) return std::string(src ? src : "", static_cast<size_t>(len));
  return WideToCodePageString(Expand(ToWide(src, len, locale)), AnsiCodePageOf(locale));
}

std::u16string ExpandLigaturesW(const char16_t* src, int len, int32_t locale) {
  len = ResolveLength(src, len);
  if (locale == EngineLocaleId || len == 0) return u16string(src ? src : u"", static_cast<size_t>(len));
  return Expand(View(src, len));
}

// ---------------------------------------------------------------------------
// Locales and collation names

bool ParseCollation(u16string_view name, int32_t& locale_id, TStrCmpOptions& options) {
  if (name.empty() || name == kEngineCollationName) {
    locale_id = EngineLocaleId;
    // These options belong to the bare name only. With a suffix, as in "VivedAZ_AS", the locale is
    // the same but scoLigatureSensitive is missing.
    options = {scoLigatureSensitive, scoAccentSensitive};
    return true;
  }
  options = {};
  // The two defaults differ: accents count unless "_AI" is given, case counts only with "_CS".
  // "German" gives accents alone, "German_CS_AI" case alone. The accent suffix is cut first, so it
  // must stand last; in the other order it stays in the name that is looked up.
  if (CutCollationSuffix(name, u'A') != 0) options = options + scoAccentSensitive;
  if (CutCollationSuffix(name, u'C') == 1) options = options + scoCaseSensitive;
  locale_id = LocaleIdOfName(name);
  // Both outputs have been overwritten by now, also when the answer is false.
  return locale_id != 0;
}

int32_t FindLocaleByLanguage(u16string_view name) {
  for (const SystemLocale& l : SystemLocales())
    if (SameIgnoringCase(l.LanguageName, name)) return l.Id;
  return 0;
}

int32_t LocaleIdOfName(u16string_view name) {
  return name == kEngineCollationName ? EngineLocaleId : FindLocaleByLanguage(name);
}

u16string LocaleNameOf(int32_t locale_id) {
  if (locale_id == EngineLocaleId) return kEngineCollationName;
  const SystemLocale* info = FindSystemLocale(locale_id);
  return info ? u16string(info->LanguageName) : u16string();
}

uint32_t LocaleCodePage(int32_t locale_id) {
  // The engine's ANSI rules are laid out for this code page, for example "Ÿ" at 159 in VazUpCaseA
  // and in the base letters.
  if (locale_id == EngineLocaleId) return kCodePageWestern;
  const SystemLocale* info = FindSystemLocale(locale_id);
  // AnsiCodePageOf turns this 0 into the code page of the system.
  return info ? info->AnsiCodePage : 0;
}

TFormatSettings GetLocaleFormatSettings(int32_t locale_id) {
  const SystemLocale* info = FindSystemLocale(locale_id);
  // The engine locale isn't a system locale, so it takes the invariant settings here without a
  // branch of its own, and so does an unknown id.
  return info ? FormatSettingsOfLocaleName(info->IcuName) : InvariantFormatSettings();
}

}  // namespace vaz
