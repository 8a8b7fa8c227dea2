/*
 * Exercises text helpers in four groups: conversion between wide text and code pages, copying and
 * searching in buffers, splitting separated lists, and turning numbers into text and back. Most
 * cases are tables of inputs with their expected results. Positions are one-based throughout, and
 * the list readers take a position that they move on, so repeated calls walk through a text. The
 * ANSI code page and the decimal separator are process-wide settings, so a test that changes one
 * has to put it back before it ends.
 */
#include "engine/foundation/text_conversion.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cmath>

#include "engine/foundation/runtime_errors.h"
#include "platform/os/random.h"

namespace vaz {
namespace {

// ---------------------------------------------------------------------------
// Code pages

TEST(CodePages, HungarianLettersSurviveTheDefaultAnsiCodePage) {
  // The byte values below are those of code page 1250, so the test stops here if the process uses
  // another one. Equal sizes then show one byte for each character, with none dropped or expanded.
  ASSERT_EQ(AnsiCodePage(), 1250u);
  const std::u16string text = u"Árvíztűrő tükörfúrógép ŐŰőű";
  std::string ansi = WideToAnsi(text);
  ASSERT_EQ(ansi.size(), text.size());
  EXPECT_NE(ansi.find('\xF5'), std::string::npos);  // ő
  EXPECT_NE(ansi.find('\xFB'), std::string::npos);  // ű
  EXPECT_EQ(AnsiToWide(ansi), text);
  EXPECT_EQ(CodePageToWide(WideToCodePageString(text, 1250), 1250), text);
}

// The conversion into a given text replaces all it held, longer or shorter,
// through a built-in table and through a converter.
TEST(CodePages, ConversionIntoATextReplacesItsContent) {
  struct Case {
    std::string bytes;
    uint32_t code_page;
    std::u16string text;
  };
  // Code pages 1250 and 1252 go through built-in tables and 1251 through a converter. Empty inputs
  // are included for both ways, because a conversion that returns early on no bytes could leave
  // the old content in place.
  const Case cases[] = {{"", 1250, u""},
                        {"abc", 1250, u"abc"},
                        {"\xC1rv\xEDzt\xFBr\xF5", 1250, u"Árvíztűrő"},
                        {"x\xE9y", 1252, u"xéy"},
                        {"\xC6\xE0", 1251, u"Жа"},
                        {"", 1251, u""}};
  for (const Case& c : cases) {
    // Forty characters are more than any of the results, so leftovers at the end would show. The
    // empty start covers the opposite case, in which the text has to grow.
    for (const std::u16string& before : {std::u16string(), std::u16string(40, u'#')}) {
      SCOPED_TRACE(testing::Message() << c.code_page << " " << c.bytes.size() << " bytes over " << before.size());
      std::u16string out = before;
      CodePageToWide(c.bytes, c.code_page, out);
      EXPECT_EQ(out, c.text);
      EXPECT_EQ(CodePageToWide(c.bytes, c.code_page), c.text);
      // AnsiToWide takes no code page and follows the process setting, so only the cases in that
      // code page can be expected to agree with it.
      if (c.code_page == AnsiCodePage()) {
        out = before;
        AnsiToWide(c.bytes, out);
        EXPECT_EQ(out, c.text);
      }
    }
  }
}

// A text is the characters of its bytes one by one, whatever its length and
// wherever among plain letters a byte of the upper half stands (none, or one
// at each place): against the texts of single bytes, for every built-in table.
TEST(CodePages, TextsAreTheirBytesOneByOne) {
  for (const uint32_t code_page : {850u, 1250u, 1252u}) {
    for (size_t length = 0; length <= 20; ++length) {
      // When upper equals length no byte is replaced, which gives the case of plain letters only.
      // For length 3 the inputs are thus \xF5BC, A\xF5C, AB\xF5 and ABC. Handling runs of plain
      // letters several at a time must not change the result at any of these places.
      for (size_t upper = 0; upper <= length; ++upper) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>('A' + i));
        if (upper < length) bytes[upper] = '\xF5';
        std::u16string expected;
        for (const char byte : bytes) expected += CodePageToWide(std::string(1, byte), code_page);
        SCOPED_TRACE(testing::Message() << code_page << ": " << length << " bytes, upper half at " << upper);
        std::u16string out(7, u'#');
        CodePageToWide(bytes, code_page, out);
        EXPECT_EQ(out, expected);
      }
    }
  }
}

TEST(CodePages, MissingCharactersBecomeQuestionMarksWithoutBestFit) {
  // Windows-1252 has no ő: no best fit to "o", a plain "?".
  EXPECT_EQ(WideToCodePageString(u"aőb", 1252), "a?b");
  EXPECT_EQ(WideToCodePageString(u"aőb", 850), "a?b");
  // A character outside the BMP is one character and one "?".
  EXPECT_EQ(WideToCodePageString(u"x\U0001F600y", 1250), "x?y");
  // The same through an ICU converter (Cyrillic).
  EXPECT_EQ(WideToCodePageString(u"Жő", 1251), "\xC6?");
}

TEST(CodePages, DecomposedLettersAreComposedFirst) {
  // "e" + combining acute becomes é (0xE9), not "e?".
  EXPECT_EQ(WideToCodePageString(u"e\u0301", 1252), "\xE9");
  // Composing has to come before the lookup, since the combining mark has no byte of its own in
  // the code page. Two units therefore become a single byte, and the result can be shorter than
  // the input.
  EXPECT_EQ(WideToCodePageString(u"o\u030B", 1250), "\xF5");  // ő
}

TEST(CodePages, BuiltInTablesAgreeWithIcu) {
  struct Table { uint32_t code_page; const char* icu_name; } tables[] = {
      {850, "ibm-850"}, {1250, "windows-1250"}, {1252, "windows-1252"}};
  for (const Table& t : tables) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(t.icu_name, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << t.icu_name;
    // Control characters below 0x20 and 0x7F are left out of the comparison. The round trip at the
    // end of the loop covers every other byte, even those for which ICU has no character.
    for (int b = 0x20; b < 256; ++b) {
      if (b == 0x7F) continue;
      char byte = static_cast<char>(b);
      char16_t icu_char[4];
      // ICU functions do nothing when they are handed a failed status, so it is reset before each
      // byte. Otherwise one failure would carry over to all the bytes after it.
      status = U_ZERO_ERROR;
      int32_t n = ucnv_toUChars(conv, icu_char, 4, &byte, 1, &status);
      std::u16string ours = CodePageToWide(std::string(1, byte), t.code_page);
      ASSERT_EQ(ours.size(), 1u);
      // The replacement character 0xFFFD and the substitute 0x1A mean that ICU knows no character
      // for the byte. The built-in table may then give one of its own, as long as the byte can be
      // recovered from it.
      if (U_SUCCESS(status) && n == 1 && icu_char[0] != 0xFFFD && icu_char[0] != 0x1A) {
        EXPECT_EQ(ours[0], icu_char[0]) << t.code_page << " byte " << b;
      }
      // Every byte survives the round trip.
      EXPECT_EQ(WideToCodePageString(ours, t.code_page), std::string(1, byte)) << t.code_page << " byte " << b;
    }
    ucnv_close(conv);
  }
}

TEST(CodePages, FixedBufferTakesOnlyWholeCharacters) {
  // The third argument limits the bytes written and the last one the characters read, with -1
  // standing for a zero-terminated text. The return value is the number of bytes written. In the
  // first call the second letter would need bytes 3 and 4, so it is left out entirely. The texts
  // are compared by that length, not by a terminator.
  char buf[8] = {};
  // UTF-8: ő is two bytes; three bytes take "ő" and not half of the next.
  EXPECT_EQ(WideToCodePage(buf, u"őű", 3, 65001, -1), 2);
  EXPECT_EQ(std::string(buf, 2), "\xC5\x91");
  EXPECT_EQ(WideToCodePage(buf, u"abcdef", 4, 1250, 6), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(WideToCodePage(buf, u"abc", 8, 1250, 2), 2);
}

TEST(CodePages, UnknownCodePageRaisesAndAnsiSettingIsKept) {
  char buf[4];
  // A rejected code page must leave the current setting as it was, hence the check for 1250
  // straight after the failed call.
  EXPECT_THROW(WideToCodePage(buf, u"a", 4, 47, 1), Exception);
  EXPECT_THROW(SetAnsiCodePage(47), Exception);
  EXPECT_EQ(AnsiCodePage(), 1250u);
  EXPECT_FALSE(IsCodePageSupported(47));
  EXPECT_TRUE(IsCodePageSupported(1251));
  // This changes the setting for the whole process. Other tests expect 1250, so it is restored at
  // the end.
  SetAnsiCodePage(1252);
  EXPECT_EQ(WideToAnsi(u"ő"), "?");
  SetAnsiCodePage(1250);
}

TEST(CodePages, OemAndAnsiBytes) {
  // These two functions map single bytes and follow rules of their own. Box lines become "-" and
  // "+", and an ANSI character without a counterpart in code page 850 gets a similar or neutral
  // one, such as "_" for 0x80. WideToCodePageString would give "?" for a missing character.
  EXPECT_EQ(OemToAnsiChar(0x81), 0xFC);  // ü
  EXPECT_EQ(OemToAnsiChar(0xC4), '-');
  EXPECT_EQ(OemToAnsiChar(0xC5), '+');
  EXPECT_EQ(OemToAnsiChar(0xD5), 'i');
  EXPECT_EQ(OemToAnsiChar(0x0F), 0xA4);
  EXPECT_EQ(OemToAnsiChar(0x9F), 0x83);  // florin
  EXPECT_EQ(OemToAnsiChar(0xFF), 0xFF);
  EXPECT_EQ(OemToAnsiChar('A'), 'A');
  EXPECT_EQ(AnsiToOemChar(0xFC), 0x81);
  EXPECT_EQ(AnsiToOemChar(0x80), '_');
  EXPECT_EQ(AnsiToOemChar(0x83), 0x9F);
  EXPECT_EQ(AnsiToOemChar(0x93), '"');
  EXPECT_EQ(AnsiToOemChar(0xFF), 0xFF);
  // Every byte has a counterpart of its own: none falls back to "?".
  for (int b = 0; b < 256; ++b) {
    // The question mark maps to itself, so it is skipped; for every other byte a "?" would mean a
    // lost character.
    if (b == '?') continue;
    EXPECT_NE(OemToAnsiChar(static_cast<uint8_t>(b)), '?') << b;
    EXPECT_NE(AnsiToOemChar(static_cast<uint8_t>(b)), '?') << b;
  }
  // Latin-1 letters go to code page 850 and back unchanged.
  for (int b = 0xC0; b < 0xFF; ++b) EXPECT_EQ(OemToAnsiChar(AnsiToOemChar(static_cast<uint8_t>(b))), b) << b;

  std::u16string wide = u"\u00FCő";
  // The wide variants treat each unit below 256 as a byte and map it in place, so the text keeps
  // its length. Here 0xFC becomes 0x81 and returns, while a unit such as 0x0151 passes through
  // both calls untouched.
  AnsiToOemStringW(wide);
  EXPECT_EQ(wide, u"\u0081ő");  // units from 256 on stay
  OemToAnsiStringW(wide);
  EXPECT_EQ(wide, u"\u00FCő");
  std::string ansi = "\xFC\x80";
  AnsiToOemStringA(ansi);
  EXPECT_EQ(ansi, "\x81_");
  char buf[] = "\x81\xC4";
  OemToAnsiPChar(buf);
  EXPECT_STREQ(buf, "\xFC-");
}

TEST(CodePages, Latin1Buffer) {
  // Only the given number of units is examined: the same text passes with length 1 and fails with
  // length 2, because its second unit is above 0xFF. With length 0 the pointer is not needed and
  // may be null.
  EXPECT_TRUE(IsLatin1Buffer(u"\u00FF", 1));
  EXPECT_FALSE(IsLatin1Buffer(u"aő", 2));
  EXPECT_TRUE(IsLatin1Buffer(u"aő", 1));
  EXPECT_TRUE(IsLatin1Buffer(nullptr, 0));
}

// ---------------------------------------------------------------------------
// Buffers, search and edit

TEST(FixedBuffers, CopiesStopAtLimitAndZero) {
  char ansi[8];
  // Filling the buffer first proves that the zero at index 2 was written by the call. The limit
  // counts characters without the terminator, so a buffer needs one place more than the limit.
  std::fill(std::begin(ansi), std::end(ansi), 'x');
  PWideToPAnsiBuf(ansi, u"abc", 2);
  EXPECT_EQ(std::string(ansi, 3), std::string("ab\0", 3));
  WideToPAnsiBuf(ansi, std::u16string(u"a\0b", 3), 5);
  EXPECT_STREQ(ansi, "a");
  EXPECT_STREQ(StrPCopyWtoA(ansi, u"\u00E9t"), "\xE9t");
  // A unit beyond Latin-1 is no byte of its own: "?" rather than its low byte.
  EXPECT_STREQ(StrPCopyWtoA(ansi, u"\u0151r"), "?r");

  std::string shortstr;
  // A null source gives an empty text rather than leaving the old one.
  PWideToShortStr(shortstr, nullptr, 10);
  EXPECT_EQ(shortstr, "");
  // The result stays at 255 bytes although the limit allows 1000, since a short string cannot be
  // longer. The smaller of the two bounds decides.
  WideToShortStr(shortstr, std::u16string(300, u'z'), 1000);
  EXPECT_EQ(shortstr.size(), 255u);
  PWideToShortStr(shortstr, u"hello", 3);
  EXPECT_EQ(shortstr, "hel");
  WideToShortStr(shortstr, u"t\u0171z", 10);
  EXPECT_EQ(shortstr, "t?z");

  char16_t wide[8];
  // A limit larger than the source is harmless, as copying stops at its zero. The copy functions
  // return the target, so a call can be passed straight on, as in the length check below.
  EXPECT_EQ(std::u16string(StrPLCopyW(wide, u"abcdef", 3)), u"abc");
  EXPECT_EQ(std::u16string(StrLCopyW(wide, u"xy", 5)), u"xy");
  EXPECT_EQ(StrLenW(StrCopyW(wide, u"hello")), 5);
  EXPECT_EQ(StrLenW(nullptr), 0);
  EXPECT_TRUE(IsEmptyPWideChar(nullptr));
  EXPECT_TRUE(IsEmptyPWideChar(u""));
  EXPECT_FALSE(IsEmptyPWideChar(u"a"));
  EXPECT_EQ(SubStrW(u"abcdef", 2, 3), u"bcd");
  EXPECT_EQ(SubStrA("abcdef", 5, 2), "ef");
}

TEST(Search, PositionsAreOneBased) {
  EXPECT_EQ(PosCharFromW(u'b', u"abcb", 1), 2);
  EXPECT_EQ(PosCharFromW(u'b', u"abcb", 3), 4);
  // A start beyond the end finds nothing and gives 0, so a loop may continue from the last hit
  // plus one without testing the length.
  EXPECT_EQ(PosCharFromW(u'b', u"abcb", 5), 0);
  EXPECT_EQ(PosCharFromA('z', "abc", 1), 0);
  // For a missing character this variant returns the length plus one, here 4, instead of 0. A
  // caller can then take everything before the position without a special case for the last part.
  EXPECT_EQ(PosCharOrEndA('z', "abc", 1), 4);
  EXPECT_EQ(PosCharOrEndA('c', "abc", 1), 3);
  EXPECT_EQ(LastPosCharW(u'b', u"abcb"), 4);
  EXPECT_EQ(LastPosCharW(u'z', u"abcb"), 0);
  EXPECT_EQ(PosExW(u"cd", u"abcdcd", 1), 3);
  EXPECT_EQ(PosExW(u"cd", u"abcdcd", 4), 5);
  EXPECT_EQ(PosExW(u"cd", u"abcdcd", 7), 0);
  EXPECT_EQ(PosExW(u"", u"abc", 1), 0);
  EXPECT_EQ(PosExA("\xF5", "a\xF5", 1), 2);
  // Overlapping hits count: "aa" starts at positions 1, 2 and 3 of "aaaa". An empty search text is
  // counted as 0, and PosExW also gives 0 for it, so neither can loop without advancing.
  EXPECT_EQ(CountSubStr(u"aa", u"aaaa"), 3);
  EXPECT_EQ(CountSubStr(u"", u"aaaa"), 0);
  EXPECT_EQ(CountSubStr(u"ab", u"xabyab"), 2);
}

TEST(Search, ReplaceAndTrim) {
  std::u16string s = u"a.b.c";
  ReplaceCharW(s, u'.', u',');
  EXPECT_EQ(s, u"a,b,c");
  char16_t buf[] = u"x-y-z";
  ReplaceCharPW(buf, u'-', u'+');
  EXPECT_EQ(std::u16string(buf), u"x+y+z");
  // Control characters count as blanks along with the space, so the leading \x01 is removed too.
  // TrimRightA leaves the front alone, which is why the first check still shows it.
  std::string a = " \t\x01 text \r\n";
  TrimRightA(a);
  EXPECT_EQ(a, " \t\x01 text");
  TrimA(a);
  EXPECT_EQ(a, "text");
  std::string blank = " \n";
  TrimA(blank);
  EXPECT_EQ(blank, "");
  std::string high = "\xE9 ";
  TrimA(high);  // bytes from 128 on are characters, not blanks
  EXPECT_EQ(high, "\xE9");
}

TEST(Search, LineColToPos) {
  struct Case { std::u16string text; int line, column, pos; } cases[] = {
      {u"ab\r\ncd", 2, 2, 6},  {u"ab\r\ncd", 3, 1, -1}, {u"ab\r\ncd", 1, 3, 3},  {u"ab\r\ncd", 1, 4, -1},
      {u"ab\ncd\ref", 3, 2, 8}, {u"ab\n\ncd", 2, 1, 4},  {u"ab\n\ncd", 2, 2, -1}, {u"ab\n", 2, 1, 4},
      {u"", 1, 1, 1},          {u"ab", 0, 1, -1},       {u"ab", 1, 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LineColToPos(c.text, c.line, c.column), c.pos) << c.line << ":" << c.column;
}

TEST(Search, RandomLowerStrings) {
  // A fixed seed makes the strings the same in every run. Both bounds are inclusive, and when the
  // upper one is below the lower, as in the last call, the lower one gives the length.
  plat::os::SeedRandom(7);
  for (int i = 0; i < 50; ++i) {
    std::string s = RandomLowerString(3, 6);
    ASSERT_GE(s.size(), 3u);
    ASSERT_LE(s.size(), 6u);
    for (char c : s) ASSERT_TRUE(c >= 'a' && c <= 'z');
  }
  EXPECT_EQ(RandomLowerWideString(40, 40).size(), 40u);
  EXPECT_EQ(RandomLowerString(5, 2).size(), 5u);
}

// ---------------------------------------------------------------------------
// Separated lists

std::vector<std::u16string> DelimitedItems(std::u16string_view text, char16_t sep, char16_t quote) {
  std::vector<std::u16string> items;
  SplitToList(text, sep, quote, items);
  return items;
}

TEST(SeparatedLists, DelimitedItems) {
  using V = std::vector<std::u16string>;
  // Blanks around an item and its quotes are removed, and a separator inside quotes does not
  // split. An opening bracket given as the quote is closed by its counterpart. An empty item
  // between separators is kept, while a blank rest after the last separator gives no item.
  EXPECT_EQ(DelimitedItems(u"a, 'b,c' , d", u',', u'\''), (V{u"a", u"b,c", u"d"}));
  EXPECT_EQ(DelimitedItems(u"a,,b", u',', 0), (V{u"a", u"", u"b"}));
  EXPECT_EQ(DelimitedItems(u"(x;y);z", u';', u'('), (V{u"x;y", u"z"}));
  EXPECT_EQ(DelimitedItems(u" a ,  ", u',', 0), (V{u"a"}));
  EXPECT_EQ(DelimitedItems(u"", u',', 0), V{});
  // "'it''s'" toggles twice inside: the doubled quote stays in the item.
  EXPECT_EQ(DelimitedItems(u"'it''s',x", u',', u'\''), (V{u"it''s", u"x"}));

  // The two failures differ in what they leave behind: a blank text keeps the caller's item, while
  // a position past the end clears it. Callers should use the item only after a true result.
  std::u16string item = u"kept";
  int pos = 1;
  EXPECT_FALSE(NextDelimitedItem(u"   ", u',', 0, item, pos));
  EXPECT_EQ(item, u"kept");
  pos = 9;
  EXPECT_FALSE(NextDelimitedItem(u"abc", u',', 0, item, pos));
  EXPECT_EQ(item, u"");

  EXPECT_EQ(JoinListW({u"a", u"b"}, u',', u'"'), u"\"a\",\"b\"");
  EXPECT_EQ(JoinListW({u"a", u"b"}, 0, 0), u"ab");
}

TEST(SeparatedLists, ListItemsKeepBracketsAndQuotes) {
  // Commas inside brackets or quotes do not split the list. Round brackets and quotes stay part of
  // the item, but the curly ones around calc are removed.
  std::u16string text = u"Name, (a,b), 'x,y', {calc}";
  std::vector<std::u16string> items;
  std::u16string item;
  int pos = 1;
  while (NextListItem(text, pos, item)) items.push_back(item);
  EXPECT_EQ(items, (std::vector<std::u16string>{u"Name", u"(a,b)", u"'x,y'", u"calc"}));
}

TEST(SeparatedLists, NestedItemEndsAndUnbalancedTexts) {
  std::u16string item;
  int pos = 1;
  // Reaching the end with a bracket or quote still open is reported as unbalanced, distinct from
  // the normal end, so that a caller does not take a broken text for a finished list.
  EXPECT_EQ(NextNestedItem(u"(a,b", u',', u"(", item, pos), kNestedItemUnbalanced);
  EXPECT_EQ(NextNestedItem(u"\"a,b", u',', u"\"", item, pos), kNestedItemUnbalanced);

  // "a," gives "a", then the empty last item once, then the end.
  pos = 1;
  // The position ends up at 3, one past the text, which alone does not mean that the list is
  // finished: a separator came last, so one empty item is still due. Testing the position against
  // the length instead of the result would lose that item.
  ASSERT_EQ(NextNestedItem(u"a,", u',', u"(", item, pos), kNestedItemFound);
  EXPECT_EQ(item, u"a");
  EXPECT_EQ(pos, 3);
  ASSERT_EQ(NextNestedItem(u"a,", u',', u"(", item, pos), kNestedItemFound);
  EXPECT_EQ(item, u"");
  EXPECT_EQ(NextNestedItem(u"a,", u',', u"(", item, pos), kNestedItemEnd);

  pos = 1;
  // The last argument lists the openers to be tracked. Commas within any of them belong to the
  // item, and the round bracket in single quotes closes nothing. The second call goes on from the
  // position the first one left and drops the blank before x.
  EXPECT_EQ(NextNestedItem(u"f([a,{b}],')'), x", u',', u"([{'", item, pos), kNestedItemFound);
  EXPECT_EQ(item, u"f([a,{b}],')')");
  EXPECT_EQ(NextNestedItem(u"f([a,{b}],')'), x", u',', u"([{'", item, pos), kNestedItemFound);
  EXPECT_EQ(item, u"x");
}

TEST(SeparatedLists, DeepNestingIsUnbalancedNotAnOverflow) {
  std::u16string item;
  int pos = 1;
  std::u16string ten = std::u16string(10, u'(') + u"a" + std::u16string(10, u')');
  EXPECT_EQ(NextNestedItem(ten, u',', u"(", item, pos), kNestedItemFound);
  EXPECT_EQ(item, ten);
  // Ten levels are accepted and the eleventh is refused, even though these texts are properly
  // closed. The fixed bound keeps hostile or broken depths such as 1000 from exhausting anything,
  // and NextListItem turns the same result into false.
  for (int depth : {11, 12, 1000}) {
    std::u16string deep = std::u16string(depth, u'(') + u"a" + std::u16string(depth, u')');
    pos = 1;
    EXPECT_EQ(NextNestedItem(deep, u',', u"(", item, pos), kNestedItemUnbalanced) << depth;
    pos = 1;
    EXPECT_FALSE(NextListItem(deep, pos, item));
  }
}

TEST(SeparatedLists, ColumnSpecs) {
  // A minus sign means descending order and may be followed by a blank. A "$" before a name is
  // dropped, but a lone "$" is the name itself. Curly brackets are removed and may enclose blanks.
  // A length that is not a number, as in "Name:x", counts as 0.
  struct Case { std::u16string text; std::u16string name; int length; bool descending; } cases[] = {
      {u"-$Price:10", u"Price", 10, true}, {u"Name:x", u"Name", 0, false}, {u"Name", u"Name", 0, false},
      {u"{a+b}", u"a+b", 0, false},       {u"-{a+b}", u"a+b", 0, true},   {u"$", u"$", 0, false},
      {u"$A:20", u"A", 20, false},        {u"- MEGNEV", u"MEGNEV", 0, true}, {u"- {a b}:4", u"a b", 4, true},
  };
  for (const auto& c : cases) {
    // Starting from -1 shows that a spec without a length sets it to 0 and does not leave the
    // caller's value.
    int pos = 1, length = -1;
    bool descending = false;
    std::u16string name;
    ASSERT_TRUE(NextColumnSpec(c.text, pos, name, length, descending));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(descending, c.descending);
  }
  int pos = 1, length = 0;
  bool descending = false;
  std::u16string name;
  std::u16string list = u"A, -B:5";
  ASSERT_TRUE(NextColumnSpec(list, pos, name, length, descending));
  ASSERT_TRUE(NextColumnSpec(list, pos, name, length, descending));
  EXPECT_EQ(name, u"B");
  EXPECT_TRUE(descending);
  // The position is carried over from the two reads before, so the third call finds the list used
  // up. An unclosed bracket gives the same false result, which means that false does not tell the
  // end from an error.
  EXPECT_FALSE(NextColumnSpec(list, pos, name, length, descending));
  pos = 1;
  EXPECT_FALSE(NextColumnSpec(u"(a", pos, name, length, descending));
}

// ---------------------------------------------------------------------------
// Number texts

TEST(NumberTexts, InvariantGeneralText) {
  InitInvariantFormat();
  EXPECT_EQ(InvariantFormatSettings().DecimalSeparator, u'.');
  // Values are rounded to 15 significant digits. A number of 15 whole digits is written out, while
  // one of 16 switches to an exponent and loses its last digit: 1234567890123456 becomes
  // 1.23456789012346E15. Small values such as 1.5e-6 take an exponent too.
  struct Case { long double x; const char16_t* text; } cases[] = {
      {1e20L, u"1E20"},          {1.5e-6L, u"1.5E-6"}, {-12.5L, u"-12.5"}, {0.1L, u"0.1"},
      {2.0L / 3.0L, u"0.666666666666667"}, {123456789012345.0L, u"123456789012345"},
      {1234567890123456.0L, u"1.23456789012346E15"}, {1e-300L, u"1E-300"}, {0.0L, u"0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStrInv(c.x), c.text) << static_cast<double>(c.x);
  EXPECT_EQ(FloatToStrInvA(0.5L), "0.5");
}

TEST(NumberTexts, TrimmedFixedText) {
  // This form never uses an exponent and drops trailing zeros. A negative value that rounds to
  // nothing loses its sign, so neither "-0" nor a row of zeros appears.
  struct Case { long double x; const char* text; } cases[] = {
      {2.0L, "2"},
      {0.1L, "0.1"},
      {-12.5L, "-12.5"},
      {1e20L, "100000000000000000000"},
      {1.5e-6L, "0.0000015"},
      {2.0L / 3.0L, "0.66666666666667"},  // 14 decimals after one integer digit
      {1234567.891L, "1234567.891"},
      {-0.000000000000000001L, "0"},
      {12345678901234.5L, "12345678901234.5"},
      {-1e-300L, "0"},
      {-0.0L, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStrTrim(c.x), c.text) << static_cast<double>(c.x);
  // Whole numbers up to 2^64 keep every digit; larger ones 15 significant
  // digits, whatever the precision of the value.
  EXPECT_EQ(FloatToStrTrim(18446744073709551615.0L), "18446744073709551615");
  EXPECT_EQ(FloatToStrTrim(static_cast<long double>(1e300)), "1" + std::string(300, '0'));
  EXPECT_EQ(FloatToStrTrim(-1e4000L), "-1" + std::string(4000, '0'));
  // Only the first 15 digits, rounded to 123456789012346, are kept, and zeros fill the other
  // eleven places.
  EXPECT_EQ(FloatToStrTrim(1.23456789012345678e25L), "12345678901234600000000000");
}

TEST(NumberTexts, ParsingUsesThePointWhateverTheLocale) {
  // Blanks are allowed around a number but not within it. Overflow and underflow differ: 1e400 is
  // refused, while 1e-400 is accepted as 0. Infinity is valid when written as a word, and
  // hexadecimal is not.
  struct Case { const char* text; bool valid; double value; } cases[] = {
      {"1.5", true, 1.5},       {" -2.25E3 ", true, -2250},  {"+.5", true, 0.5},    {"7.", true, 7},
      {"1e-400", true, 0},      {"1,5", false, 0},           {"", false, 0},        {".", false, 0},
      {"1e", false, 0},         {"1e400", false, 0},         {"1.5x", false, 0},    {"1 5", false, 0},
      {"0x10", false, 0},       {"INF", true, HUGE_VAL},     {"-inf", true, -HUGE_VAL},
  };
  for (const auto& c : cases) {
    // The start value of -1 occurs in none of the expected results, so a call that reports success
    // without storing a number is noticed. After a failure the number is not checked.
    double x = -1;
    EXPECT_EQ(TryStrToFloatInvA(c.text, x), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(x, c.value) << c.text;
    }
  }
  double x = 0;
  EXPECT_TRUE(TryStrToFloatInv(u"3.25", x));
  EXPECT_EQ(x, 3.25);
  EXPECT_FALSE(TryStrToFloatInv(u"3\u0662", x));  // a digit of another script
  EXPECT_EQ(StrToFloatInv(u"1.5"), 1.5);
  try {
    StrToFloatInv(u"1,5");
    FAIL() << "no conversion error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Invalid double: \"1,5\"");
  }
  EXPECT_THROW(StrToFloatInvA("abc"), EConvertError);
  EXPECT_EQ(StrToFloatA(" 2.5e1"), 25);
  try {
    StrToFloatA("2,5");
    FAIL() << "no conversion error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "2,5 is not a valid floating point number");
  }
  // The general text reads back to the same value.
  for (double v : {1e20, 1.5e-6, -12.5, 0.1, 123456.789}) EXPECT_EQ(StrToFloatInvA(FloatToStrInvA(v)), v);
}

TEST(NumberTexts, IntegerTexts) {
  // Leading blanks are accepted but trailing ones are not. Both "$" and "0x" introduce
  // hexadecimal. The last values inside the 64-bit range pass at each end, and one above the
  // maximum is refused rather than wrapped.
  struct Case { const char16_t* text; bool valid; int64_t value; } cases[] = {
      {u"42", true, 42},
      {u"  -17", true, -17},
      {u"$FF", true, 255},
      {u"0x10", true, 16},
      {u"9223372036854775807", true, INT64_MAX},
      {u"-9223372036854775808", true, INT64_MIN},
      {u"9223372036854775808", false, 0},
      {u"12 ", false, 0},
      {u"", false, 0},
      {u"-", false, 0},
      {u"1.0", false, 0},
  };
  for (const auto& c : cases) {
    int64_t n = -1;
    EXPECT_EQ(TryStrToInt64W(c.text, n), c.valid);
    if (c.valid) {
      EXPECT_EQ(n, c.value);
    }
  }
  int32_t n = 0;
  // The 32-bit variant has to check its own narrower range: 2147483648 is a valid 64-bit number,
  // but cut to 32 bits it would turn negative.
  EXPECT_TRUE(TryShortStrToInt("2147483647", n));
  EXPECT_EQ(n, INT32_MAX);
  EXPECT_FALSE(TryShortStrToInt("2147483648", n));
  EXPECT_TRUE(TryShortStrToInt("-2147483648", n));
  EXPECT_EQ(n, INT32_MIN);
}

TEST(NumberTexts, DecimalSeparatorOfTheSystem) {
  char16_t system = GetDecimalSeparator();
  EXPECT_TRUE(system == u'.' || system == u',');
  // Setting a character overrides the system's separator for the process, and 0 removes the
  // override again. The reset is needed so that later tests see the system's own value, which was
  // read first for the comparison.
  SetSystemDecimalSeparator(u',');
  EXPECT_EQ(GetDecimalSeparator(), u',');
  SetSystemDecimalSeparator(0);
  EXPECT_EQ(GetDecimalSeparator(), system);
  EXPECT_EQ(FormatSettingsOfLocaleName("hu_HU").DecimalSeparator, u',');
  EXPECT_EQ(FormatSettingsOfLocaleName("en_US").DecimalSeparator, u'.');
}

}  // namespace
}  // namespace vaz
