// Collations: every comparison of text inside the engine (key order in
// indexes, search conditions, name look-ups, LIKE matching) goes through here.
//
// A collation is a locale id with a set of comparison options. The engine's
// own collation "VivedAZ" (locale id EngineLocaleId) orders texts by a fixed
// Latin-1 rule that needs no system support; every other collation is a
// system locale, named by its Windows locale id and compared through ICU.
//
// Buffers come with explicit lengths in characters (a negative length, where
// allowed, means: up to the first #0). A buffer whose last counted character
// is #0 is a prefix key: it stands for every text that begins with the
// characters before the #0.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/foundation/text_conversion.h"

namespace vaz {

enum TStrCmpOption : uint8_t {
  scoCaseSensitive = 0,
  scoLigatureSensitive = 1,
  scoAccentSensitive = 2,
};

// A set of TStrCmpOption in one byte (bit n for option n). The empty set
// compares ignoring case, expanding ligatures and ignoring accents.
class TStrCmpOptions {
 public:
  constexpr TStrCmpOptions() = default;
  constexpr TStrCmpOptions(std::initializer_list<TStrCmpOption> options) {
    for (TStrCmpOption o : options) bits_ = static_cast<uint8_t>(bits_ | (1u << o));
  }
  static constexpr TStrCmpOptions FromByte(uint8_t bits) {
    TStrCmpOptions o;
    o.bits_ = static_cast<uint8_t>(bits & 7);
    return o;
  }
  constexpr uint8_t Byte() const { return bits_; }
  constexpr bool Contains(TStrCmpOption o) const { return (bits_ >> o) & 1; }
  constexpr TStrCmpOptions operator+(TStrCmpOption o) const { return FromByte(static_cast<uint8_t>(bits_ | (1u << o))); }
  constexpr TStrCmpOptions operator-(TStrCmpOption o) const { return FromByte(static_cast<uint8_t>(bits_ & ~(1u << o))); }
  constexpr bool operator==(const TStrCmpOptions&) const = default;

 private:
  uint8_t bits_ = 0;
};

// The pseudo locale id of the engine collation; no system locale uses it.
constexpr int32_t EngineLocaleId = 512;

// ---------------------------------------------------------------------------
// The engine collation: -1, 0 or 1.

int VazCollateCompareA(const char* s1, const char* s2, int len1, TStrCmpOptions options, int len2);
int VazCollateCompareW(const char16_t* s1, const char16_t* s2, int len1, TStrCmpOptions options, int len2);

// The engine collation's order of two texts alike before their first
// differing characters c1 and c2, where those two decide it alone: both
// below 127, neither "^", and different after the case rule. (Alike
// characters leave both sides in the same state, and these two stand for
// themselves.) False where the full comparison must decide.
inline bool EngineCharsOrder(uint32_t c1, uint32_t c2, TStrCmpOptions options, int& result) {
  if (c1 >= 127 || c2 >= 127 || c1 == '^' || c2 == '^') return false;
  if (!options.Contains(scoCaseSensitive)) {
    if (c1 >= 'a' && c1 <= 'z') c1 -= 32;
    if (c2 >= 'a' && c2 <= 'z') c2 -= 32;
  }
  if (c1 == c2) return false;
  result = c1 < c2 ? -1 : 1;
  return true;
}

namespace collation_detail {

// EngineCharsOrder's view of one byte: what it compares the byte as, with
// the case rule (Folded) or without (Exact), or kUndecided where the byte
// does not decide alone (DEL and above, "^"). Plain values stay below 0x80.
inline constexpr uint8_t kUndecided = 0xFF;
struct TBytesOrder {
  uint8_t Exact[256];
  uint8_t Folded[256];
};
constexpr TBytesOrder MakeBytesOrder() {
  TBytesOrder order{};
  for (int c = 0; c < 256; ++c) {
    const bool plain = c < 127 && c != '^';
    order.Exact[c] = plain ? static_cast<uint8_t>(c) : kUndecided;
    order.Folded[c] = plain ? static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c) : kUndecided;
  }
  return order;
}
inline constexpr TBytesOrder kBytesOrder = MakeBytesOrder();

// EngineCharsOrder of two bytes, read from the table above.
inline bool BytesOrder(unsigned char c1, unsigned char c2, TStrCmpOptions options, int& result) {
  const uint8_t* rank = options.Contains(scoCaseSensitive) ? kBytesOrder.Exact : kBytesOrder.Folded;
  const uint8_t r1 = rank[c1];
  const uint8_t r2 = rank[c2];
  if (((r1 | r2) & 0x80) != 0 || r1 == r2) return false;
  result = r1 < r2 ? -1 : 1;
  return true;
}

}  // namespace collation_detail

// The engine collation's answer for two ANSI texts where it is plain: the
// same bytes, one text the start of the other, or a first differing byte
// that is on both sides a character below 127 other than "^", compared
// after the case rule. False where the full comparison must decide (and
// for prefix keys, which end in a 0 byte). Sorting and searching index
// keys compare most texts this way.
//
// A text the rule may read at all: not empty and not ending in a 0 byte.
inline bool EngineQuickTextA(const char* s, int len) { return len > 0 && s[len - 1] != 0; }
// EngineCompareQuickA of two texts EngineQuickTextA accepts (a search
// tests its key once, not at every comparison).
inline bool EngineCompareQuickTextsA(const char* s1, const char* s2, int len1, int len2, TStrCmpOptions options,
                                     int& result);
inline bool EngineCompareQuickA(const char* s1, const char* s2, int len1, int len2, TStrCmpOptions options,
                                int& result) {
  if (!EngineQuickTextA(s1, len1) || !EngineQuickTextA(s2, len2)) return false;
  return EngineCompareQuickTextsA(s1, s2, len1, len2, options, result);
}
inline bool EngineCompareQuickTextsA(const char* s1, const char* s2, int len1, int len2, TStrCmpOptions options,
                                     int& result) {
  const int common = len1 < len2 ? len1 : len2;
  int d = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // The first differing byte of the eight at `at`, when they differ.
    const auto differs = [&](int at) {
      uint64_t a = 0;
      uint64_t b = 0;
      std::memcpy(&a, s1 + at, 8);
      std::memcpy(&b, s2 + at, 8);
      if (a == b) return false;
      d = at + std::countr_zero(a ^ b) / 8;
      return true;
    };
    if (common >= 8) {
      for (; d + 8 <= common; d += 8) {
        if (differs(d)) return collation_detail::BytesOrder(static_cast<unsigned char>(s1[d]),
                                                            static_cast<unsigned char>(s2[d]), options, result);
      }
      // The rest in one word that ends where the shorter text does: the
      // bytes it shares with the words before are alike.
      if (d < common && differs(common - 8))
        return collation_detail::BytesOrder(static_cast<unsigned char>(s1[d]), static_cast<unsigned char>(s2[d]),
                                            options, result);
      d = common;
    }
  }
  while (d < common && s1[d] == s2[d]) ++d;
  if (d == common) {
    result = len1 < len2 ? -1 : (len1 > len2 ? 1 : 0);
    return true;
  }
  return collation_detail::BytesOrder(static_cast<unsigned char>(s1[d]), static_cast<unsigned char>(s2[d]), options,
                                      result);
}

// The engine's comparison of names (definitions, tables, columns, indexes):
// VazCollateCompareW over whole texts with the empty option set.
int CollateCompareText(std::u16string_view a, std::u16string_view b);
int CollateCompareTextW(std::u16string_view a, std::u16string_view b);
// A name folded as CollateCompareText reads it: two names compare equal
// exactly when their folded forms are the same text, so names can be told
// apart by plain equality (or hashing) of forms made once.
std::u16string CollateFoldName(std::u16string_view name);
// Whether CollateFoldName reads every character of name as itself after
// the case rule alone (most names): its folded form is then as long as it.
bool IsPlainFoldName(std::u16string_view name);
// For a name IsPlainFoldName accepts: whether folded is its folded form,
// found without making that form.
bool PlainNameFoldsTo(std::u16string_view name, std::u16string_view folded);
// The same with VazCollateCompareA on two ShortStrings.
int CollateCompareShortStr(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------
// Any collation

// -1, 0 or 1. Prefix keys go to PrefixKeyCompare; EngineLocaleId to the
// engine collation; other locales to ICU. An unknown locale raises
// Exception "Locale %d (%s) is not supported on this computer.".
int LocaleCompareA(const char* s1, const char* s2, int len1, TStrCmpOptions options, int32_t locale, int len2);
int LocaleCompareW(const char16_t* s1, const char16_t* s2, int len1, TStrCmpOptions options, int32_t locale,
                   int len2);
// LocaleDigitsDecideW's part for a system locale: two ASCII digits.
bool SystemDigitsDecideW(char16_t c1, char16_t c2, TStrCmpOptions options, int32_t locale, int& result);
// Whether LocaleCompareW of two texts alike up to their first differing
// characters c1 and c2 is decided by those two alone, and how (-1 or 1):
// two ASCII digits under a system locale, two characters EngineCharsOrder
// decides under the engine collation. prefix_key tells whether either
// text is a prefix key (ends in a zero character). An unknown locale raises
// as LocaleCompareW does. Inline: an index's search asks at every key.
inline bool LocaleDigitsDecideW(char16_t c1, char16_t c2, bool prefix_key, TStrCmpOptions options, int32_t locale,
                                int& result) {
  if (prefix_key) return false;
  if (locale == EngineLocaleId) return EngineCharsOrder(c1, c2, options, result);
  return SystemDigitsDecideW(c1, c2, options, locale, result);
}

// Compares the leading part of text with the whole prefix; used_len receives
// the number of text characters that the prefix covers.
int PrefixCompareA(const char* text, const char* prefix, int len_text, int& used_len, TStrCmpOptions options,
                   int32_t locale, int len_prefix);
int PrefixCompareW(const char16_t* text, const char16_t* prefix, int len_text, int& used_len, TStrCmpOptions options,
                   int32_t locale, int len_prefix);

// One or both of the buffers is a prefix key. A prefix key matches (0) every
// text that begins with it in UTF-16; in ANSI it sorts after them (1 / -1).
int PrefixKeyCompareA(const char* s1, const char* s2, int len1, TStrCmpOptions options, int32_t locale, int len2);
int PrefixKeyCompareW(const char16_t* s1, const char16_t* s2, int len1, TStrCmpOptions options, int32_t locale,
                      int len2);

// LIKE matching under a collation. An escape (or joker) of #0 means none.
// Runs in time linear in the text per multi joker of the pattern.
bool CollationLikeW(const char16_t* text, const char16_t* pattern, int text_len, char16_t escape_char,
                    char16_t multi_joker, char16_t single_joker, TStrCmpOptions options, int32_t locale,
                    int pattern_len);
bool CollationLikeA(const char* text, const char* pattern, int text_len, char escape_char, char multi_joker,
                    char single_joker, TStrCmpOptions options, int32_t locale, int pattern_len);

// ---------------------------------------------------------------------------
// Case mapping by the engine's Latin-1 rule

char VazUpCaseA(char c);
char16_t VazUpCaseW(char16_t c);
char VazLowCaseA(char c);
char16_t VazLowCaseW(char16_t c);
char16_t AsciiUpCaseW(char16_t c);

// src_len characters into dest (at most dest_len); returns the number
// written. The engine locale maps with VazUpCase/VazLowCase, other locales
// with the locale's own simple case mapping. A dest_len below src_len or an
// unknown locale raises Exception.
int LocaleUpperCaseA(char* dest, const char* src, int dest_len, int32_t locale, int src_len);
int LocaleUpperCaseW(char16_t* dest, const char16_t* src, int dest_len, int32_t locale, int src_len);
int LocaleLowerCaseA(char* dest, const char* src, int dest_len, int32_t locale, int src_len);
int LocaleLowerCaseW(char16_t* dest, const char16_t* src, int dest_len, int32_t locale, int src_len);
void EngineUpperBufA(char* dest, const char* src, int len);
void EngineUpperBufW(char16_t* dest, const char16_t* src, int len);
void EngineLowerBufA(char* dest, const char* src, int len);
void EngineLowerBufW(char16_t* dest, const char16_t* src, int len);

// The text with its ligatures expanded ("ß" -> "ss", "æ" -> "ae"); the
// engine locale returns it unchanged. len < 0: up to the first #0.
std::string ExpandLigaturesA(const char* src, int len, int32_t locale);
std::u16string ExpandLigaturesW(const char16_t* src, int len, int32_t locale);

// ---------------------------------------------------------------------------
// Locales and collation names

// "VivedAZ" or "" is the engine collation with {scoLigatureSensitive,
// scoAccentSensitive}; otherwise a base name ("VivedAZ" or the English
// language name of a locale) with optional "_CI"/"_CS" and "_AI"/"_AS".
// False for an unknown language name.
bool ParseCollation(std::u16string_view name, int32_t& locale_id, TStrCmpOptions& options);

// The first locale (in locale id order) whose English language name equals
// name ignoring case; 0 when there is none.
int32_t FindLocaleByLanguage(std::u16string_view name);
// EngineLocaleId for exactly "VivedAZ", else FindLocaleByLanguage.
int32_t LocaleIdOfName(std::u16string_view name);
// "VivedAZ" for the engine locale, else the English language name ("" for
// an unknown locale). Used in messages.
std::u16string LocaleNameOf(int32_t locale_id);
// 1252 for the engine locale, else the locale's ANSI code page (0: none).
uint32_t LocaleCodePage(int32_t locale_id);
// The number separators of a locale (the invariant ones for the engine's).
TFormatSettings GetLocaleFormatSettings(int32_t locale_id);

}  // namespace vaz
