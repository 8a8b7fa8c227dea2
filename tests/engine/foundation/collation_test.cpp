#include "engine/foundation/collation.h"

#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/system_locales.h"
#include "engine/foundation/utf_text.h"

namespace vaz {
namespace {

int CompareW(std::u16string_view a, std::u16string_view b, TStrCmpOptions options) {
  return VazCollateCompareW(a.data(), b.data(), static_cast<int>(a.size()), options, static_cast<int>(b.size()));
}

int CompareA(std::string_view a, std::string_view b, TStrCmpOptions options) {
  return VazCollateCompareA(a.data(), b.data(), static_cast<int>(a.size()), options, static_cast<int>(b.size()));
}

int LocaleW(std::u16string_view a, std::u16string_view b, TStrCmpOptions options, int32_t locale) {
  return LocaleCompareW(a.data(), b.data(), static_cast<int>(a.size()), options, locale, static_cast<int>(b.size()));
}

int LocaleA(std::string_view a, std::string_view b, TStrCmpOptions options, int32_t locale) {
  return LocaleCompareA(a.data(), b.data(), static_cast<int>(a.size()), options, locale, static_cast<int>(b.size()));
}

TStrCmpOptions DefaultOptions() {
  int32_t locale = 0;
  TStrCmpOptions options;
  EXPECT_TRUE(ParseCollation(u"", locale, options));
  EXPECT_EQ(locale, EngineLocaleId);
  return options;
}

// ---------------------------------------------------------------------------
// The engine collation

TEST(EngineCollation, DefaultOrderOfAccentsLigaturesAndDel) {
  const TStrCmpOptions o = DefaultOptions();
  std::vector<std::u16string> words = {u"Straße", u"strasse", u"t",   u"s",   u"résumé", u"resume",
                                       u"e",      u"é",       u"è",   u"a^b", u"a b",    u"\u007Fa"};
  std::stable_sort(words.begin(), words.end(),
                   [&](const std::u16string& a, const std::u16string& b) { return CompareW(a, b, o) < 0; });
  auto rank = [&](std::u16string_view w) { return std::find(words.begin(), words.end(), w) - words.begin(); };
  EXPECT_LT(rank(u"e"), rank(u"é"));
  EXPECT_EQ(CompareW(u"é", u"è", o), 0);
  EXPECT_LT(rank(u"s"), rank(u"Straße"));
  EXPECT_LT(rank(u"s"), rank(u"strasse"));
  EXPECT_LT(rank(u"Straße"), rank(u"t"));
  EXPECT_LT(rank(u"strasse"), rank(u"t"));
  EXPECT_LT(rank(u"resume"), rank(u"résumé"));
  EXPECT_EQ(CompareW(u"a^b", u"a b", o), 0);
  EXPECT_EQ(words.back(), u"\u007Fa");
  // The comparison is antisymmetric over the whole set.
  for (const auto& a : words)
    for (const auto& b : words) EXPECT_EQ(CompareW(a, b, o), -CompareW(b, a, o));
}

TEST(EngineCollation, OptionTable) {
  struct Case { std::u16string a, b; TStrCmpOptions options; int result; } cases[] = {
      {u"strasse", u"Straße", {}, 0},
      {u"Äpfel", u"APFEL", {}, 0},
      {u"a^b", u"a b", {}, 0},
      {u"abc", u"abcd", {}, -1},
      {u"ß", u"s", {}, 1},
      {u"ß", u"st", {}, -1},
      {u"a", u"B", {scoCaseSensitive}, 1},
      {u"a", u"A", {scoCaseSensitive}, 1},
      {u"é", u"e", {scoCaseSensitive}, 0},
      {u"é", u"e", {scoAccentSensitive}, 1},
      {u"strasse", u"straße", {scoCaseSensitive, scoAccentSensitive}, 0},  // VivedAZ_CS: ß counts as ss
      {u"ÿ", u"Y", {}, 0},
      {u"ő", u"o", {}, 1},  // beyond Latin-1: compared as it is
      {u"", u"", {}, 0},
      {u"", u"a", {}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareW(c.a, c.b, c.options), c.result) << int(&c - cases);
}

TEST(EngineCollation, AnsiMatchesWideOnLatin1) {
  const TStrCmpOptions o = DefaultOptions();
  std::vector<std::string> words = {"Stra\xDF" "e", "strasse", "t", "s", "r\xE9sum\xE9", "resume",
                                    "e",            "\xE9",    "\xE8", "a^b", "a b",       "\xFF"};
  for (const auto& a : words)
    for (const auto& b : words) {
      std::u16string wa, wb;
      for (char c : a) wa += static_cast<uint8_t>(c);
      for (char c : b) wb += static_cast<uint8_t>(c);
      EXPECT_EQ(CompareA(a, b, o), CompareW(wa, wb, o)) << a << " / " << b;
    }
}

TEST(EngineCollation, DelSortsLast) {
  for (int c = 1; c < 256; ++c) {
    if (c == 127) continue;
    std::string other(1, static_cast<char>(c));
    EXPECT_EQ(CompareA("\x7F", other, {}), 1) << c;
    EXPECT_EQ(CompareA("\x7F", other, {scoCaseSensitive, scoAccentSensitive, scoLigatureSensitive}), 1) << c;
  }
  for (int c = 1; c < 65535; ++c) {
    if (c == 127) continue;
    char16_t other = static_cast<char16_t>(c);
    ASSERT_EQ(CompareW(u"\u007F", std::u16string_view(&other, 1), {}), 1) << c;
  }
  EXPECT_EQ(CompareW(u"\u007F", u"\uFFFF", {}), 0);
}

// The quick answer, where it gives one, is the full comparison's: texts
// over letters of both cases, "^", DEL, accented letters, "ß" and the 0 byte
// of prefix keys, in every option set, including texts of 8 bytes and more
// that differ late.
TEST(EngineCollation, QuickAnswerAgreesWithTheFullComparison) {
  const char alphabet[] = {'a', 'A', 'b', 'z', 'Z', '0', ' ', '^', '_', '`', '~', '\x7F', '\xE9', '\xC9',
                           '\xDF', 's', 'S', '\0'};
  std::mt19937 rnd(2026);
  auto random_text = [&] {
    std::string text(rnd() % 3 == 0 ? 9 + rnd() % 12 : rnd() % 5, 'x');
    for (char& c : text) c = alphabet[rnd() % sizeof alphabet];
    return text;
  };
  int answered = 0;
  for (int n = 0; n < 40000; ++n) {
    std::string a = random_text();
    std::string b = rnd() % 2 == 0 ? random_text() : a.substr(0, rnd() % (a.size() + 1)) + random_text();
    const TStrCmpOptions options = TStrCmpOptions::FromByte(static_cast<uint8_t>(rnd() % 8));
    int quick = 7;
    if (!EngineCompareQuickA(a.data(), b.data(), static_cast<int>(a.size()), static_cast<int>(b.size()), options,
                             quick))
      continue;
    ++answered;
    const int full = LocaleA(a, b, options, EngineLocaleId);
    ASSERT_EQ(quick, (full > 0) - (full < 0)) << '"' << a << "\" / \"" << b << "\" options " << int(options.Byte());
  }
  EXPECT_GT(answered, 10000);
  // The texts it leaves to the full comparison: a first difference that
  // the case rule, "^", "ß" or DEL decide, a prefix key, an empty text;
  // also where that difference lies in the first eight bytes of longer
  // texts, which are compared a word at a time.
  using namespace std::string_view_literals;
  const std::pair<std::string_view, std::string_view> left[] = {
      {"a"sv, "A"sv},
      {"ab"sv, "a^"sv},
      {"s\xDF"sv, "ss"sv},
      {"x\x7F"sv, "xa"sv},
      {"ab\0"sv, "ab"sv},
      {""sv, "a"sv},
      {"abcdefghij"sv, "abcdEfghij"sv},
      {"abc^efghijk"sv, "abcdefghijk"sv},
      {"abcdefg\xE9x"sv, "abcdefgAx"sv}};
  for (const auto& [a, b] : left) {
    int quick = 7;
    EXPECT_FALSE(EngineCompareQuickA(a.data(), b.data(), static_cast<int>(a.size()), static_cast<int>(b.size()), {},
                                     quick))
        << a << " / " << b;
  }
}

// Two bytes decide alone exactly where EngineCharsOrder says, and in the
// same direction: every pair, every option set.
TEST(EngineCollation, ByteOrderTableAgreesWithTheCharacterRule) {
  for (uint8_t bits = 0; bits < 8; ++bits) {
    const TStrCmpOptions options = TStrCmpOptions::FromByte(bits);
    for (uint32_t c1 = 0; c1 < 256; ++c1) {
      for (uint32_t c2 = 0; c2 < 256; ++c2) {
        int by_rule = 7;
        int by_table = 7;
        const bool rule = EngineCharsOrder(c1, c2, options, by_rule);
        const bool table = collation_detail::BytesOrder(static_cast<unsigned char>(c1), static_cast<unsigned char>(c2),
                                                        options, by_table);
        ASSERT_EQ(rule, table) << c1 << " / " << c2 << " options " << int(bits);
        if (rule) {
          ASSERT_EQ(by_rule, by_table) << c1 << " / " << c2 << " options " << int(bits);
        }
      }
    }
  }
}

// Texts of 1 to 24 bytes alike but for one byte anywhere (or one longer by
// a byte), so that the difference falls in every word and in the last,
// partly overlapping one: the quick answer is the full comparison's.
TEST(EngineCollation, QuickAnswerFindsADifferenceAtEveryPlace) {
  const std::pair<char, char> pairs[] = {{'a', 'b'}, {'b', 'A'}, {'Z', 'a'}, {'0', '9'}, {'x', '^'}, {'x', '\xE9'}};
  int answered = 0;
  for (int length = 1; length <= 24; ++length) {
    for (int at = 0; at < length; ++at) {
      for (const auto& [c1, c2] : pairs) {
        std::string a(static_cast<size_t>(length), 'k');
        std::string b = a;
        a[static_cast<size_t>(at)] = c1;
        b[static_cast<size_t>(at)] = c2;
        for (const TStrCmpOptions options : {TStrCmpOptions{}, TStrCmpOptions{scoCaseSensitive}}) {
          int quick = 7;
          if (!EngineCompareQuickA(a.data(), b.data(), length, length, options, quick)) continue;
          ++answered;
          const int full = LocaleA(a, b, options, EngineLocaleId);
          ASSERT_EQ(quick, (full > 0) - (full < 0)) << '"' << a << "\" / \"" << b << "\" options " << int(options.Byte());
        }
      }
    }
    const std::string shorter(static_cast<size_t>(length), 'k');
    const std::string longer = shorter + "k";
    int quick = 7;
    ASSERT_TRUE(EngineCompareQuickA(shorter.data(), longer.data(), length, length + 1, {}, quick));
    EXPECT_EQ(quick, -1);
    ASSERT_TRUE(EngineCompareQuickA(longer.data(), shorter.data(), length + 1, length, {}, quick));
    EXPECT_EQ(quick, 1);
    ASSERT_TRUE(EngineCompareQuickA(shorter.data(), shorter.data(), length, length, {}, quick));
    EXPECT_EQ(quick, 0);
  }
  EXPECT_GT(answered, 1000);
}

// Wide texts alike up to their first difference: where the two differing
// characters decide alone, their answer is the full comparison's, whatever
// stands before them and after.
TEST(EngineCollation, FirstDifferingCharactersAgreeWithTheFullComparison) {
  const char16_t alphabet[] = {u'a', u'A', u'b', u'z', u'Z', u'0', u'7', u' ', u'^', u'_', u'`', u'~',
                               u'\x7F', u'\xE9', u'\xC9', u'\xDF', u's', u'S', u'\x0151', u'\x4E00'};
  std::mt19937 rnd(2027);
  auto random_text = [&](unsigned most) {
    std::u16string text(rnd() % (most + 1), u'x');
    for (char16_t& c : text) c = alphabet[rnd() % std::size(alphabet)];
    return text;
  };
  int decided = 0;
  for (int n = 0; n < 40000; ++n) {
    const std::u16string before = random_text(6);
    const char16_t c1 = alphabet[rnd() % std::size(alphabet)];
    const char16_t c2 = alphabet[rnd() % std::size(alphabet)];
    if (c1 == c2) continue;
    const std::u16string a = before + c1 + random_text(4);
    const std::u16string b = before + c2 + random_text(4);
    const TStrCmpOptions options = TStrCmpOptions::FromByte(static_cast<uint8_t>(rnd() % 8));
    int quick = 7;
    if (!LocaleDigitsDecideW(c1, c2, false, options, EngineLocaleId, quick)) continue;
    ++decided;
    const int full = LocaleW(a, b, options, EngineLocaleId);
    ASSERT_EQ(quick, (full > 0) - (full < 0)) << "case " << n << " options " << int(options.Byte());
  }
  EXPECT_GT(decided, 10000);
  // What it leaves to the full comparison: the case rule, "^", DEL, accented
  // letters, "ß", other scripts, and a prefix key.
  const std::pair<char16_t, char16_t> left[] = {{u'a', u'A'}, {u'^', u' '}, {u'\x7F', u'a'},
                                                {u'\xE9', u'e'}, {u'\xDF', u's'}, {u'\x4E00', u'a'}};
  for (const auto& [c1, c2] : left) {
    int quick = 7;
    EXPECT_FALSE(LocaleDigitsDecideW(c1, c2, false, {}, EngineLocaleId, quick)) << int(c1) << " / " << int(c2);
  }
  int quick = 7;
  EXPECT_FALSE(LocaleDigitsDecideW(u'1', u'2', true, {}, EngineLocaleId, quick));
}

TEST(EngineCollation, NameComparison) {
  EXPECT_EQ(CollateCompareText(u"Kalk", u"KALK"), 0);
  EXPECT_EQ(CollateCompareTextW(u"Termék", u"TERMEK"), 0);
  EXPECT_LT(CollateCompareText(u"Anyag", u"Termek"), 0);
  EXPECT_EQ(CollateCompareShortStr("Kalk", "kalk"), 0);
  EXPECT_GT(CollateCompareShortStr("kalkb", "kalka"), 0);
}

// Folded names are the same exactly where the name comparison finds them
// equal: case, accents, "ß" read as "ss", "^" as a space; a name that is a
// start of the other, or a letter the comparison keeps, stays apart.
TEST(EngineCollation, FoldedNamesAgreeWithTheComparison) {
  const std::u16string names[] = {u"Kalk",   u"KALK",    u"kalk ",  u"Kal",  u"Termék", u"TERMEK", u"termeK",
                                  u"Straße", u"STRASSE", u"Strase", u"Straß", u"a^b",    u"A B",    u"a\x7f",
                                  u"A\x7f", u"Ω",       u"ω",      u"",      u"Š",      u"s",      u"S"};
  for (const std::u16string& a : names) {
    for (const std::u16string& b : names) {
      EXPECT_EQ(CollateFoldName(a) == CollateFoldName(b), CollateCompareText(a, b) == 0)
          << Utf16ToUtf8(a) << " / " << Utf16ToUtf8(b);
      // A plain name is matched against a folded form without its own.
      if (IsPlainFoldName(a)) {
        EXPECT_EQ(PlainNameFoldsTo(a, CollateFoldName(b)), CollateFoldName(a) == CollateFoldName(b))
            << Utf16ToUtf8(a) << " / " << Utf16ToUtf8(b);
      }
    }
  }
  EXPECT_TRUE(IsPlainFoldName(u"AliasFor_D 1.vazt"));
  for (const char16_t* name : {u"Termék", u"a^b", u"a\x7f", u"Ω"}) EXPECT_FALSE(IsPlainFoldName(name));
  EXPECT_EQ(CollateFoldName(u"Straße"), CollateFoldName(u"strasse"));
  EXPECT_NE(CollateFoldName(u"Ω"), CollateFoldName(u"ω"));
}

// ---------------------------------------------------------------------------
// Prefixes and prefix keys

TEST(PrefixKeys, MatchInUtf16AndSortAfterInAnsi) {
  const TStrCmpOptions o = DefaultOptions();
  const char16_t key_w[] = {u'a', u'b', 0};
  const char key_a[] = {'a', 'b', 0};
  EXPECT_EQ(LocaleCompareW(key_w, u"abc", 3, o, EngineLocaleId, 3), 0);
  EXPECT_EQ(LocaleCompareW(u"abc", key_w, 3, o, EngineLocaleId, 3), 0);
  EXPECT_EQ(LocaleCompareA(key_a, "abc", 3, o, EngineLocaleId, 3), 1);
  EXPECT_EQ(LocaleCompareA("abc", key_a, 3, o, EngineLocaleId, 3), -1);
  // Texts that do not begin with the prefix keep their order.
  EXPECT_EQ(LocaleCompareW(key_w, u"abc", 3, o, EngineLocaleId, 3), 0);
  EXPECT_EQ(LocaleCompareW(key_w, u"b", 3, o, EngineLocaleId, 1), -1);
  EXPECT_EQ(LocaleCompareW(key_w, u"aa", 3, o, EngineLocaleId, 2), 1);
  EXPECT_EQ(LocaleCompareA(key_a, "b", 3, o, EngineLocaleId, 1), -1);
  // The key ignores accents: "ab" + #0 covers "ábc".
  EXPECT_EQ(LocaleCompareW(key_w, u"ábc", 3, o, EngineLocaleId, 3), 0);
  // A text shorter than the key sorts before it.
  EXPECT_EQ(LocaleCompareW(key_w, u"a", 3, o, EngineLocaleId, 1), 1);
  // Two prefix keys compare without their #0.
  const char16_t key2[] = {u'a', u'c', 0};
  EXPECT_EQ(LocaleCompareW(key_w, key2, 3, o, EngineLocaleId, 3), -1);
  // A system locale works the same way.
  EXPECT_EQ(LocaleCompareW(key_w, u"ABC", 3, {}, 1031, 3), 0);
}

TEST(PrefixKeys, PrefixCompareWithAndWithoutLigatures) {
  int used = -1;
  // Ligature-sensitive: the text covers the prefix character by character.
  EXPECT_EQ(PrefixCompareW(u"abcdef", u"abc", 6, used, {scoLigatureSensitive}, EngineLocaleId, 3), 0);
  EXPECT_EQ(used, 3);
  EXPECT_EQ(PrefixCompareW(u"ab", u"abc", 2, used, {scoLigatureSensitive}, EngineLocaleId, 3), -1);
  // Expanding: "Straße" covers "strass" with five characters, "ss" + "x"
  // covers "ß" with two.
  EXPECT_EQ(PrefixCompareW(u"Straße", u"strass", 6, used, {}, EngineLocaleId, 6), 0);
  EXPECT_EQ(used, 5);
  EXPECT_EQ(PrefixCompareW(u"ssx", u"ß", 3, used, {}, EngineLocaleId, 1), 0);
  EXPECT_EQ(used, 2);
  // Negative lengths run to the first #0.
  EXPECT_EQ(PrefixCompareA("abcdef", "abd", -1, used, {scoLigatureSensitive}, EngineLocaleId, -1), -1);
}

// ---------------------------------------------------------------------------
// LIKE

bool LikeW(std::u16string_view text, std::u16string_view pattern, char16_t escape = 0) {
  return CollationLikeW(text.data(), pattern.data(), static_cast<int>(text.size()), escape, u'%', u'_',
                        {scoAccentSensitive}, EngineLocaleId, static_cast<int>(pattern.size()));
}

TEST(Like, PatternTable) {
  struct Case { std::u16string text, pattern; bool match; } cases[] = {
      {u"abc", u"a%", true},   {u"abc", u"%c", true},    {u"abc", u"_b_", true},  {u"abc", u"%", true},
      {u"a", u"a%%", false},   {u"abc", u"ABC", true},   {u"abc", u"ab", false},  {u"ab", u"abc", false},
      {u"abc", u"a_", false},  {u"", u"%", true},        {u"", u"", true},        {u"", u"_", false},
      {u"abc", u"%b%", true},  {u"abc", u"%x%", false},  {u"abc", u"a%c", true},  {u"ac", u"a%c", true},
      {u"aXbXc", u"a%b%c", true}, {u"Straße", u"STRA%", true}, {u"é", u"e", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LikeW(c.text, c.pattern), c.match) << int(&c - cases);
}

TEST(Like, EscapeCharacter) {
  EXPECT_TRUE(LikeW(u"a%b", u"a\\%b", u'\\'));
  EXPECT_FALSE(LikeW(u"axb", u"a\\%b", u'\\'));
  EXPECT_TRUE(LikeW(u"a_b", u"a\\_b", u'\\'));
  EXPECT_TRUE(LikeW(u"a\\b", u"a\\\\b", u'\\'));
  EXPECT_FALSE(LikeW(u"a", u"a\\", u'\\'));  // an escape at the end is an empty segment
  EXPECT_TRUE(CollationLikeA("50%", "50!%", 3, '!', '%', '_', {}, EngineLocaleId, 4));
  // Full-text matching: "*", "?" and no escape.
  EXPECT_TRUE(CollationLikeW(u"Kunden", u"k?n*n", 6, 0, u'*', u'?', {}, EngineLocaleId, 5));
}

TEST(Like, ManyJokersOnALongTextAnswer) {
  // Naive backtracking would try on the order of 10000^30 ways here.
  std::u16string text(10000, u'a');
  std::u16string pattern;
  for (int i = 0; i < 30; ++i) pattern += u"%a";
  EXPECT_FALSE(LikeW(text, pattern + u"b"));
  EXPECT_TRUE(LikeW(text, pattern));
  EXPECT_TRUE(LikeW(text + u"b", pattern + u"b"));
  EXPECT_FALSE(LikeW(text, pattern + u"%b%"));
  std::string ansi(10000, 'a');
  std::string ansi_pattern;
  for (int i = 0; i < 30; ++i) ansi_pattern += "%_";
  ansi_pattern += "c";
  EXPECT_FALSE(CollationLikeA(ansi.data(), ansi_pattern.data(), 10000, 0, '%', '_', {}, EngineLocaleId,
                              static_cast<int>(ansi_pattern.size())));
}

// ---------------------------------------------------------------------------
// Case mapping and ligatures

TEST(CaseMapping, EngineLatin1Rule) {
  EXPECT_EQ(VazUpCaseW(u'a'), u'A');
  EXPECT_EQ(VazUpCaseW(u'é'), u'É');
  EXPECT_EQ(VazUpCaseW(u'ß'), u'ß');
  EXPECT_EQ(VazUpCaseW(u'÷'), u'÷');
  EXPECT_EQ(VazUpCaseW(u'ÿ'), u'Ÿ');
  EXPECT_EQ(VazUpCaseW(u'ő'), u'ő');
  EXPECT_EQ(VazUpCaseA('\xFF'), '\x9F');
  EXPECT_EQ(VazUpCaseA('\xE9'), '\xC9');
  EXPECT_EQ(VazLowCaseW(u'Ÿ'), u'ÿ');
  EXPECT_EQ(VazLowCaseW(u'×'), u'×');
  EXPECT_EQ(VazLowCaseA('\x9F'), '\xFF');
  EXPECT_EQ(VazLowCaseA('\xDE'), '\xFE');
  EXPECT_EQ(AsciiUpCaseW(u'é'), u'é');
  EXPECT_EQ(AsciiUpCaseW(u'q'), u'Q');
  for (int c = 0; c < 256; ++c) {
    char16_t w = static_cast<char16_t>(c);
    if (c == 255) continue;
    EXPECT_EQ(static_cast<uint8_t>(VazUpCaseA(static_cast<char>(c))), VazUpCaseW(w)) << c;
  }
}

TEST(CaseMapping, LocaleBuffers) {
  char16_t out[16];
  EXPECT_EQ(LocaleUpperCaseW(out, u"őrült ÿ", 16, EngineLocaleId, 7), 7);
  EXPECT_EQ(std::u16string(out, 7), u"őRÜLT Ÿ");
  EXPECT_EQ(LocaleUpperCaseW(out, u"őrült", 16, 1038, 5), 5);
  EXPECT_EQ(std::u16string(out, 5), u"ŐRÜLT");
  EXPECT_EQ(LocaleUpperCaseW(out, u"istanbul", 16, 1055, 8), 8);
  EXPECT_EQ(std::u16string(out, 8), u"İSTANBUL");
  EXPECT_EQ(LocaleLowerCaseW(out, u"STRASSE", 16, 1031, 7), 7);
  EXPECT_EQ(std::u16string(out, 7), u"strasse");
  EXPECT_EQ(LocaleUpperCaseW(out, u"straße", 16, 1031, 6), 6);  // no growth
  EXPECT_EQ(LocaleUpperCaseW(out, u"", 0, 1031, 0), 0);

  char a[16];
  EXPECT_EQ(LocaleUpperCaseA(a, "\xF5rs", 16, 1038, 3), 3);  // ő in Windows-1250
  EXPECT_EQ(std::string(a, 3), "\xD5RS");
  EngineLowerBufA(a, "AB\xC9", 3);
  EXPECT_EQ(std::string(a, 3), "ab\xE9");
  char16_t w[3];
  EngineUpperBufW(w, u"xÿz", 3);
  EXPECT_EQ(std::u16string(w, 3), u"XŸZ");
  EngineLowerBufW(w, u"XŸZ", 3);
  EXPECT_EQ(std::u16string(w, 3), u"xÿz");
  EngineUpperBufA(a, "ab", 2);
  EXPECT_EQ(std::string(a, 2), "AB");

  EXPECT_THROW(LocaleUpperCaseW(out, u"abc", 2, 1031, 3), Exception);
  EXPECT_THROW(LocaleUpperCaseW(out, u"abc", 16, 4711, 3), Exception);
}

TEST(Ligatures, Expansion) {
  EXPECT_EQ(ExpandLigaturesW(u"Straße Æsir", -1, 1031), u"Strasse AEsir");
  EXPECT_EQ(ExpandLigaturesW(u"Straße", -1, EngineLocaleId), u"Straße");
  EXPECT_EQ(ExpandLigaturesW(u"œuvre\uFB01n", 6, 1036), u"oeuvrefi");
  EXPECT_EQ(ExpandLigaturesW(u"", 0, 1031), u"");
  EXPECT_EQ(ExpandLigaturesA("Stra\xDF" "e", -1, 1031), "Strasse");
  EXPECT_EQ(ExpandLigaturesA("Stra\xDF" "e", -1, EngineLocaleId), "Stra\xDF" "e");
}

// ---------------------------------------------------------------------------
// System locales and collation names

TEST(CollationNames, ParseCollation) {
  struct Case { std::u16string name; bool ok; int32_t locale; TStrCmpOptions options; } cases[] = {
      {u"", true, EngineLocaleId, {scoLigatureSensitive, scoAccentSensitive}},
      {u"VivedAZ", true, EngineLocaleId, {scoLigatureSensitive, scoAccentSensitive}},
      {u"VivedAZ_CS", true, EngineLocaleId, {scoCaseSensitive, scoAccentSensitive}},
      {u"VivedAZ_ci_ai", true, EngineLocaleId, {}},
      {u"German_CI_AS", true, 1031, {scoAccentSensitive}},
      {u"german", true, 1031, {scoAccentSensitive}},
      {u"Hungarian_CS_AI", true, 1038, {scoCaseSensitive}},
      {u"ENGLISH_AI", true, 1033, {}},
      {u"Spanish", true, 1034, {scoAccentSensitive}},
      {u"Klingon", false, 0, {}},
      {u"vivedaz", false, 0, {}},
      {u"German_AS_CI", false, 0, {}},  // suffixes in the wrong order
      {u"_CS", false, 0, {}},
  };
  for (const auto& c : cases) {
    int32_t locale = -1;
    TStrCmpOptions options = {scoLigatureSensitive};
    ASSERT_EQ(ParseCollation(c.name, locale, options), c.ok) << int(&c - cases);
    if (!c.ok) continue;
    EXPECT_EQ(locale, c.locale) << int(&c - cases);
    EXPECT_EQ(options.Byte(), c.options.Byte()) << int(&c - cases);
  }
}

TEST(CollationNames, LocaleLookups) {
  EXPECT_EQ(FindLocaleByLanguage(u"hungarian"), 1038);
  EXPECT_EQ(FindLocaleByLanguage(u"English"), 1033);
  EXPECT_EQ(FindLocaleByLanguage(u"Klingon"), 0);
  EXPECT_EQ(LocaleIdOfName(u"VivedAZ"), EngineLocaleId);
  EXPECT_EQ(LocaleNameOf(EngineLocaleId), u"VivedAZ");
  EXPECT_EQ(LocaleNameOf(1031), u"German");
  EXPECT_EQ(LocaleNameOf(1038), u"Hungarian");  // nine letters, whole
  EXPECT_EQ(LocaleNameOf(4711), u"");
  EXPECT_EQ(LocaleCodePage(EngineLocaleId), 1252u);
  EXPECT_EQ(LocaleCodePage(1038), 1250u);
  EXPECT_EQ(LocaleCodePage(1049), 1251u);
  EXPECT_EQ(LocaleCodePage(4711), 0u);
  EXPECT_EQ(GetLocaleFormatSettings(1031).DecimalSeparator, u',');
  EXPECT_EQ(GetLocaleFormatSettings(1033).DecimalSeparator, u'.');
  EXPECT_EQ(GetLocaleFormatSettings(EngineLocaleId).DecimalSeparator, u'.');
}

TEST(SystemCollations, CompareByTheLocalesRules) {
  // Options choose what counts: accents, case, both or neither.
  EXPECT_EQ(LocaleW(u"Äpfel", u"apfel", {}, 1031), 0);
  EXPECT_EQ(LocaleW(u"Äpfel", u"Apfel", {scoAccentSensitive}, 1031), 1);
  EXPECT_EQ(LocaleW(u"Äpfel", u"äpfel", {scoAccentSensitive}, 1031), 0);
  EXPECT_NE(LocaleW(u"Äpfel", u"äpfel", {scoCaseSensitive}, 1031), 0);
  EXPECT_EQ(LocaleW(u"Äpfel", u"Apfel", {scoCaseSensitive}, 1031), 0);
  EXPECT_NE(LocaleW(u"Äpfel", u"äpfel", {scoCaseSensitive, scoAccentSensitive}, 1031), 0);
  // Hungarian sorts "cs" as a letter of its own after "c".
  EXPECT_EQ(LocaleW(u"cukor", u"csak", {scoAccentSensitive}, 1038), -1);
  EXPECT_EQ(LocaleW(u"cukor", u"csak", {scoAccentSensitive}, 1033), 1);
  // ANSI texts are read in the locale's code page (ő and ű in 1250).
  EXPECT_EQ(LocaleA("\xF5r", "\xD5R", {scoAccentSensitive}, 1038), 0);
  EXPECT_EQ(LocaleA("\xFB", "u", {scoAccentSensitive}, 1038), 1);
  // The engine locale goes to the engine collation.
  EXPECT_EQ(LocaleW(u"a^b", u"a b", {}, EngineLocaleId), 0);
}

// Texts alike up to two different ASCII digits are answered without the
// collator: the answer must be the collator's, in every locale and for
// every choice of what counts, whatever stands before and after the digits
// (marks, ignorable characters, letters that form letters of their own,
// other scripts).
TEST(SystemCollations, TextsAlikeUpToDigitsCompareAsTheCollatorSays) {
  const std::u16string pieces[] = {u"a",  u"Z",  u"c",      u"s",      u"cs",     u"dzs",    u"ll",     u"ch",
                                   u"á",  u"Ő",  u"ű",      u"\u0301", u"\u0308", u"\u0001", u"\u00AD", u"\u200D",
                                   u" ",  u"-",  u".",      u"7",      u"0",      u"\u0E40", u"\u0E01", u"\u30AB",
                                   u"ー", u"가", u"\u4E00", u"б",      u"λ",      u"ب",      u"ש",      u"ß"};
  std::mt19937 random(4711);
  const auto text = [&](int most) {
    std::u16string t;
    for (int n = static_cast<int>(random() % static_cast<unsigned>(most + 1)); n > 0; --n)
      t += pieces[random() % std::size(pieces)];
    return t;
  };
  const TStrCmpOptions choices[] = {{}, {scoAccentSensitive}, {scoCaseSensitive}, {scoCaseSensitive, scoAccentSensitive}};
  for (const SystemLocale& locale : SystemLocales()) {
    for (const TStrCmpOptions& options : choices) {
      const bool accents = options.Contains(scoAccentSensitive);
      const bool cases = options.Contains(scoCaseSensitive);
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(locale.IcuName), status));
      ASSERT_TRUE(U_SUCCESS(status)) << locale.IcuName;
      collator->setStrength(accents ? (cases ? icu::Collator::TERTIARY : icu::Collator::SECONDARY)
                                    : icu::Collator::PRIMARY);
      collator->setAttribute(UCOL_CASE_LEVEL, cases && !accents ? UCOL_ON : UCOL_OFF, status);
      for (int i = 0; i < 400; ++i) {
        const std::u16string before = text(4);
        const char16_t d1 = static_cast<char16_t>(u'0' + random() % 10);
        char16_t d2 = static_cast<char16_t>(u'0' + random() % 10);
        if (d2 == d1) d2 = d1 == u'9' ? u'0' : static_cast<char16_t>(d1 + 1);
        const std::u16string a = before + d1 + text(3);
        const std::u16string b = before + d2 + text(3);
        const int expected = collator->compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                               static_cast<int32_t>(b.size()), status);
        ASSERT_EQ(LocaleW(a, b, options, locale.Id), expected) << locale.IcuName << " case " << i;
      }
    }
  }
}

TEST(SystemCollations, UnknownLocaleIsRefused) {
  try {
    LocaleW(u"a", u"b", {}, 4711);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Locale 4711 () is not supported on this computer.");
  }
  EXPECT_THROW(LocaleA("a", "b", {}, 4711), Exception);
}

}  // namespace
}  // namespace vaz
