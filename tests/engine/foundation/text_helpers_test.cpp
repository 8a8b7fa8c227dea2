/*
 * Pins down the text helpers on small literal inputs, from identifier checks and file names
 * through quoting, padding and number texts to HTML entities and counted UTF-16 buffers. Many
 * checks run as a table of cases in a loop, with the failing input streamed into the message so
 * that a row can be told apart. Wide texts cross to UTF-8 and back through U8 and U16, so a fault
 * in that conversion would show up here too.
 */
#include "engine/foundation/text_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "engine/foundation/utf_text.h"
#include "tests/support/temp_dir.h"

namespace vaz {
namespace {

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }
std::u16string U16(std::string_view s) { return Utf8ToUtf16(s); }

TEST(TextHelpers, IdentifierRules) {
  // Result 0 accepts the name, 1 stands for an empty or overlong one and 2 for a character that is
  // not allowed. The first character is judged more strictly: ß passes inside "Straße" but not at
  // the start of "ßtraße".
  struct Case { const char* name; int result; } cases[] = {
      {"Preis_2", 0}, {"2Preis", 2}, {"Preis 2", 2}, {"Straße", 0}, {"ßtraße", 2}, {"Ärger-1", 0},
      {"", 1}, {"Preiß", 0}, {"ő", 2}, {"a$", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckIdentifier(U16(c.name)), c.result) << c.name;
  EXPECT_EQ(CheckIdentifier(std::u16string(39, u'a')), 0);
  EXPECT_EQ(CheckIdentifier(std::u16string(40, u'a')), 1);

  EXPECT_EQ(U8(MakeIdentifier(U16("1 Preis/Stück"))), "A_PreisStück");
  EXPECT_EQ(U8(MakeIdentifier(U16("Größe"))), "Größe");
  EXPECT_EQ(MakeIdentifier(u""), u"");
  EXPECT_EQ(MakeIdentifier(u"_a b"), u"Aa_b");

  // The wider rule for column and index names works on upper-cased letters.
  for (char16_t c : {u'a', u'Z', u'@', u'-', u'_', u'7', char16_t(228), char16_t(223)})
    EXPECT_TRUE(IsIdentCharW(c)) << int(c);
  for (char16_t c : {u' ', u'$', u'[', u'.', char16_t(0x151), char16_t(233)}) EXPECT_FALSE(IsIdentCharW(c)) << int(c);
  EXPECT_TRUE(IsIdentCharA(static_cast<char>(246)));
  EXPECT_FALSE(IsIdentCharA('.'));
  EXPECT_TRUE(IsLetterChar(char16_t(252)));
  EXPECT_TRUE(IsLetterChar(char16_t(223)));
  EXPECT_FALSE(IsLetterChar(u'@'));
  // For ß both IsLetterChar and IsNotLetterW are true, so one must not be used as the negation of
  // the other.
  EXPECT_TRUE(IsNotLetterW(char16_t(223)));
  EXPECT_FALSE(IsInvalidIdentCharW(char16_t(223)));
}

TEST(TextHelpers, FileNames) {
  // The directory runs up to and including the last slash, backslash or colon, and the extension
  // starts at the last dot after it. So the dot in dir.d\tab starts no extension, and dir + name +
  // ext gives back the path in these rows.
  struct Case { const char16_t* path; const char16_t* dir; const char16_t* name; const char16_t* ext; } cases[] = {
      {u"C:\\data\\tab.old.vazt", u"C:\\data\\", u"tab.old", u".vazt"},
      {u"tab", u"", u"tab", u""},
      {u"/data/tab.vazt", u"/data/", u"tab", u".vazt"},
      {u"C:tab.vazi", u"C:", u"tab", u".vazi"},
      {u"dir.d\\tab", u"dir.d\\", u"tab", u""},
      {u".hidden", u"", u"", u".hidden"},
      {u"", u"", u"", u""},
      {u"/data/", u"/data/", u"", u""},
      {u"a/b.c/", u"a/b.c/", u"", u""},
      {u"tab.", u"", u"tab", u"."},
  };
  for (const auto& c : cases) {
    std::u16string dir, name, ext;
    SplitFileName(c.path, dir, name, ext);
    EXPECT_EQ(dir, c.dir) << U8(c.path);
    EXPECT_EQ(name, c.name) << U8(c.path);
    EXPECT_EQ(ext, c.ext) << U8(c.path);
    EXPECT_EQ(ExtractBaseName(c.path), c.name) << U8(c.path);
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << U8(c.path);
  }
  EXPECT_EQ(ExtractBaseName(u"C:\\data\\tab.old.vazt"), u"tab.old");
  // The directory and extension of the given name are thrown away, and a missing separator is
  // added in the style the directory already uses. An empty directory gets none.
  EXPECT_EQ(ComposeFileName(u"C:\\data", u"x\\Kunden.dat", u".vazt"), u"C:\\data\\Kunden.vazt");
  EXPECT_EQ(ComposeFileName(u"/data/", u"Kunden", u".vazi"), u"/data/Kunden.vazi");
  EXPECT_EQ(ComposeFileName(u"/data", u"Kunden", u".vazi"), u"/data/Kunden.vazi");
  EXPECT_EQ(ComposeFileName(u"", u"Kunden", u".vazm"), u"Kunden.vazm");

  testsupport::TempDir tmp;
  std::string file = tmp.path() + "/Tab.vazt";
  std::ofstream(file) << "x";
  EXPECT_TRUE(IsExistingFile(U16(file)));
  EXPECT_TRUE(IsExistingFile(U16(tmp.path() + "\\TAB.VAZT")));
  EXPECT_FALSE(IsExistingFile(U16(tmp.path())));
  EXPECT_FALSE(IsExistingFile(U16(tmp.path() + "/none.vazt")));
  EXPECT_FALSE(IsExistingFile(u""));
}

TEST(TextHelpers, QuoteWideForExpr) {
  // Text is wrapped in single quotes unless it holds one, then in double quotes. When both kinds
  // occur it is split where the current quote would clash, and the pieces are joined with a plus
  // sign: '"' ends up as three pieces.
  struct Case { const char16_t* text; const char16_t* quoted; } cases[] = {
      {u"", u"''"},
      {u"abc", u"'abc'"},
      {u"it's", u"\"it's\""},
      {u"say \"hi\"", u"'say \"hi\"'"},
      {u"it's \"x\"", u"\"it's \"+'\"x\"'"},
      {u"\"a\" b's", u"'\"a\" b'+\"'s\""},
      {u"'\"'", u"\"'\"+'\"'+\"'\""},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(QuoteWideForExpr(c.text)), U8(c.quoted)) << U8(c.text);
}

TEST(TextHelpers, FixedWidthText) {
  // The literal is split because c and d are hex digits and would otherwise be read as part of the
  // \x01 escape.
  std::string s = "ab\x01" "cd";
  EXPECT_EQ(DisplayWidthShortStr(s), 4);
  EXPECT_EQ(CutToDisplayWidth(s, 2), 2);
  EXPECT_EQ(s, "ab\x01");

  using Pad = void (*)(std::string&, int, char);
  // Padding also cuts: a text wider than the target keeps its leading characters, even when
  // padding on the left. Width 300 ends at 255 characters, the limit of a ShortString.
  struct Case { Pad pad; std::string text; int width; char fill; std::string result; } cases[] = {
      {PadRightShortStr, "ab\x01", 4, '.', "ab\x01.."},   // control characters take no width
      {PadLeftShortStr, "ab\x01", 4, ' ', "  ab\x01"},
      {PadLeftShortStr, "abcdef", 3, ' ', "abc"},
      {PadRightShortStr, "x", 300, ' ', "x" + std::string(254, ' ')},  // stays a ShortString
      {PadLeftA, "12345", 3, '0', "123"},
      {PadLeftA, "7", 3, '0', "007"},
  };
  for (const auto& c : cases) {
    std::string t = c.text;
    c.pad(t, c.width, c.fill);
    EXPECT_EQ(t, c.result) << c.text << " " << c.width;
  }
}

TEST(TextHelpers, NumberTexts) {
  EXPECT_EQ(FormatFloatA(0, 2, '.', ',', ' ', -1234567.891L), "-1.234.567,89");
  EXPECT_EQ(FormatFloatA(0, 0, '.', ',', ' ', 123.4L), "123");
  EXPECT_EQ(FormatFloatA(8, 1, 0, ',', '*', 3.25L), "*****3,3");  // half away from zero
  // Grouping follows rounding: -999.6 first becomes -1000 and only then needs a separator.
  EXPECT_EQ(FormatFloatA(0, 0, ' ', '.', ' ', -999.6L), "-1 000");
  EXPECT_EQ(FormatFloatA(0, 20, 0, '.', ' ', 1.0L), "1.00000000000");
  EXPECT_EQ(FormatFloatA(200, 0, 0, '.', ' ', 1.0L).size(), 80u);

  EXPECT_EQ(FloatToStrDecA(2, 0.125L), "0.13");
  EXPECT_EQ(FloatToStrDecA(0, 2.5L), "3");
  // A negative value that rounds to zero loses its minus sign.
  EXPECT_EQ(FloatToStrDecA(3, -0.0001L), "0.000");
  EXPECT_EQ(FloatToStrDecA(2, 1e20L), "100000000000000000000.00");
  EXPECT_EQ(FloatToStrDecA(1, 0.96L), "1.0");
  EXPECT_EQ(FloatToStrDecA(-1, 1.5L), "1.5");

  char buf[32];
  std::memset(buf, 'x', sizeof buf);
  FloatToPAnsiBuf(buf, 6, 2.5L);
  EXPECT_STREQ(buf, "2.5000");
  FloatToPAnsiBuf(buf, 30, 0.1L);
  EXPECT_STREQ(buf, "0.100000000000000");

  EXPECT_EQ(SpellDigits(-405), "four*zero*five");
  EXPECT_EQ(SpellDigits(0), "zero");
  // The magnitude of INT64_MIN does not fit into int64_t, so negating it first would overflow.
  EXPECT_EQ(SpellDigits(INT64_MIN), "nine*two*two*three*three*seven*two*zero*three*six*eight*five*four*seven*seven*five*eight*zero*eight");

  EXPECT_EQ(PercentStep(50), 1);
  EXPECT_EQ(PercentStep(1234), 12);
  // Exact halves go to the even neighbour here, unlike the decimal texts above, which round them
  // away from zero.
  EXPECT_EQ(DoubleToInt32Clamped(2.5), 2);
  EXPECT_EQ(DoubleToInt32Clamped(3.5), 4);
  EXPECT_EQ(DoubleToInt32Clamped(-2.5), -2);
  EXPECT_EQ(DoubleToInt32Clamped(1e12), 2147483647);
  EXPECT_EQ(DoubleToInt32Clamped(-1e12), -2147483647);
  EXPECT_EQ(DoubleToInt32Clamped(NAN), 0);
  // The clamped version has -2147483647 as its lower bound, symmetric to the upper one; the
  // saturated version reaches INT32_MIN.
  EXPECT_EQ(DoubleToInt32Clamped(-2147483648.0), -2147483647);
  EXPECT_EQ(DoubleToInt32Saturated(-2147483648.0), INT32_MIN);
  EXPECT_EQ(DoubleToInt32Saturated(-2147483648.4), INT32_MIN);
  EXPECT_EQ(DoubleToInt32Saturated(-1e12), INT32_MIN);
  EXPECT_EQ(DoubleToInt32Saturated(1e12), 2147483647);
  EXPECT_EQ(DoubleToInt32Saturated(-2.5), -2);
  EXPECT_EQ(DoubleToInt32Saturated(NAN), 0);
  EXPECT_TRUE(IsPrintableLatin1(u' '));
  EXPECT_TRUE(IsPrintableLatin1(char16_t(255)));
  EXPECT_FALSE(IsPrintableLatin1(char16_t(256)));
  EXPECT_FALSE(IsPrintableLatin1(u'\t'));
}

TEST(TextHelpers, TextEdits) {
  // Five characters are missing, so the filler is repeated and cut: xyz, then xy. An empty filler
  // cannot lengthen anything and leaves the text as it is.
  EXPECT_EQ(FillToLength(u"ab", u"xyz", 7), u"abxyzxy");
  EXPECT_EQ(FillToLength(u"abc", u"x", 2), u"abc");
  EXPECT_EQ(FillToLength(u"ab", u"", 7), u"ab");

  std::u16string s = u"--a-b--";
  TrimLeadingChar(s, u'-');
  EXPECT_EQ(s, u"a-b--");
  TrimTrailingChar(s, u'-');
  EXPECT_EQ(s, u"a-b");
  s = u"---";
  TrimTrailingChar(s, u'-');
  EXPECT_EQ(s, u"");

  struct Case { const char16_t *text, *old_text, *new_text, *result; } cases[] = {
      {u"aaa", u"aa", u"b", u"ba"},
      {u"abab", u"a", u"aa", u"aabaab"},  // what was put in is not searched again
      {u"abc", u"", u"x", u"abc"},
      {u"abc", u"abc", u"", u""},
  };
  for (const auto& c : cases) {
    std::u16string t = c.text;
    ReplaceAllW(t, c.old_text, c.new_text);
    EXPECT_EQ(t, c.result) << U8(c.text);
  }
}

TEST(TextHelpers, HtmlEntitiesAndTransliteration) {
  // Characters of the upper Latin-1 range without a named entity in this table, such as 195, get a
  // numeric one; ő, beyond 255, comes back as itself.
  struct Case { char16_t c; const char* entity; } cases[] = {
      {u'"', "&quot;"},  {u'&', "&amp;"},      {u'<', "&lt;"},       {u'>', "&gt;"},
      {162, "&cent;"},   {169, "&copy;"},      {192, "&Agrave;"},    {196, "&Auml;"},
      {223, "&szlig;"},  {241, "&ntilde;"},    {252, "&uuml;"},      {195, "&#195;"},
      {128, "&#128;"},   {255, "&#255;"},      {215, "&#215;"},      {u'a', "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(U8(HtmlEntityOf(c.c)), c.entity) << int(c.c);
    EXPECT_EQ(HtmlEntityShortStr(c.c), c.entity) << int(c.c);
  }
  EXPECT_EQ(HtmlEntityOf(0x151), u"\u0151");

  std::u16string s = U16("<b>Größe & ő</b>");
  HtmlEncodeExcept(s, u"<>/");
  EXPECT_EQ(U8(s), "<b>Gr&ouml;&szlig;e &amp; ő</b>");

  std::string a = "\xC4pfel-\xFC\xDF";  // Äpfel-üß in the ANSI code page
  TransliterateUmlautsA(a);
  EXPECT_EQ(a, "AEpfelUESS");
}

TEST(TextHelpers, CountedWideStrings) {
  std::vector<uint8_t> buf(32, 0xAA);
  void* p = buf.data() + 1;  // odd address: no alignment needed
  EXPECT_EQ(StringToCountedWide(p, u"Größe", 3), p);
  // The layout is a 16-bit count, low byte first, followed by the units without a terminator; the
  // 0xAA right after the third unit shows that the write stopped there.
  EXPECT_EQ((std::vector<uint8_t>(buf.begin() + 1, buf.begin() + 10)),
            (std::vector<uint8_t>{3, 0, 'G', 0, 'r', 0, 0xF6, 0, 0xAA}));
  EXPECT_EQ(CountedWideLength(p), 3);
  EXPECT_EQ(U8(CountedWideToString(p)), "Grö");
  EXPECT_EQ(CountedWideToString(nullptr), u"");
  EXPECT_EQ(CountedWideLength(nullptr), 0);

  char16_t dest[8];
  CountedWideToPWide(dest, p, 2);
  EXPECT_EQ(std::u16string(dest), u"Gr");

  std::vector<uint8_t> copy(16, 0);
  CopyCountedWide(copy.data() + 3, p);
  EXPECT_EQ(CountedWideToString(copy.data() + 3), CountedWideToString(p));
  CopyCountedWideMax(copy.data() + 3, p, 1);
  EXPECT_EQ(CountedWideToString(copy.data() + 3), u"G");

  std::u16string big(70000, u'x');
  std::vector<uint8_t> large(2 + 2 * 65535);
  StringToCountedWide(large.data(), big, -1);
  EXPECT_EQ(CountedWideLength(large.data()), 0);
  // The count has 16 bits: 70000 would wrap to 4464 if it were stored unclamped.
  StringToCountedWide(large.data(), big, 100000);
  EXPECT_EQ(CountedWideLength(large.data()), 65535);
}

}  // namespace
}  // namespace vaz
