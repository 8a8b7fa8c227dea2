#include "platform/os/utf_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace plat::os {
namespace {

std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}
std::u16string Repeat16(const std::u16string& text, int count) {
  std::u16string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

struct Utf16Case {
  std::u16string text;
  std::string utf8;
};

// Every length of UTF-8 sequence, a pair of surrogates, and surrogates
// without their partner (which become U+FFFD), alone and among others.
std::vector<Utf16Case> Utf16Cases() {
  return {
      {u"", ""},
      {u"Termek 0001234", "Termek 0001234"},
      {u"Term\u00e9k", "Term\xc3\xa9k"},
      {u"\u0151\u0171\u20ac", "\xc5\x91\xc5\xb1\xe2\x82\xac"},
      {u"\U0001F600x", "\xf0\x9f\x98\x80x"},
      {std::u16string(1, char16_t{0xD800}), "\xef\xbf\xbd"},
      {std::u16string{u'a', char16_t{0xDC00}, u'b'}, "a\xef\xbf\xbd" "b"},
      {std::u16string{char16_t{0xD83D}, u'z'}, "\xef\xbf\xbdz"},
      {std::u16string(40, u'\u20ac'), Repeat("\xe2\x82\xac", 40)},
      // Three bytes a unit on either side of the length written on the
      // stack, and pairs of surrogates across it.
      {std::u16string(96, u'\u20ac'), Repeat("\xe2\x82\xac", 96)},
      {std::u16string(97, u'\u20ac'), Repeat("\xe2\x82\xac", 97)},
      {std::u16string(300, u'\u20ac'), Repeat("\xe2\x82\xac", 300)},
      {Repeat16(u"\U0001F600", 48), Repeat("\xf0\x9f\x98\x80", 48)},
      {u"x" + Repeat16(u"\U0001F600", 48), "x" + Repeat("\xf0\x9f\x98\x80", 48)},
      {Repeat16(u"\U0001F600", 60), Repeat("\xf0\x9f\x98\x80", 60)},
  };
}

TEST(PlatformUtfText, Utf16ToUtf8Table) {
  for (const Utf16Case& c : Utf16Cases()) {
    EXPECT_EQ(Utf16ToUtf8(c.text), c.utf8);
    if (c.utf8.find("\xef\xbf\xbd") == std::string::npos) {
      EXPECT_EQ(Utf8ToUtf16(c.utf8), c.text);
    }
  }
}

// A text inside a record may start at an odd address: its units read from
// their bytes there give the same UTF-8, which replaces what the string held
// (a long text before a short one, and the other way round).
TEST(PlatformUtfText, Utf16UnitsToUtf8AtAnyAddress) {
  std::string out = Repeat("left over ", 40);
  for (const Utf16Case& c : Utf16Cases()) {
    for (size_t offset : {0, 1, 3}) {
      std::vector<unsigned char> bytes(offset + c.text.size() * sizeof(char16_t) + 1, 0xEE);
      std::memcpy(bytes.data() + offset, c.text.data(), c.text.size() * sizeof(char16_t));
      Utf16UnitsToUtf8(bytes.data() + offset, c.text.size(), out);
      EXPECT_EQ(out, c.utf8) << "offset " << offset << ", " << c.text.size() << " units";
    }
  }
}

// Plain characters go four at a time: a unit that is not plain (one whose
// low byte alone would pass for plain, U+0141, among them) at every place
// of texts of every length up to 13 reads as the characters one by one.
TEST(PlatformUtfText, Utf16ToUtf8PlainRuns) {
  for (const char16_t odd : {u'\u0080', u'\u00e9', u'\u0141', u'\u20ac', char16_t{0xD800}}) {
    for (size_t length = 1; length <= 13; ++length) {
      for (size_t place = 0; place < length; ++place) {
        std::u16string text;
        for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(u'a' + i));
        text[place] = odd;
        std::string expected;
        for (const char16_t unit : text) expected += Utf16ToUtf8(std::u16string(1, unit));
        EXPECT_EQ(Utf16ToUtf8(text), expected) << "length " << length << ", place " << place;
      }
    }
  }
  EXPECT_EQ(Utf16ToUtf8(u"\u007f\u007f\u007f\u007f\u007f"), std::string(5, '\x7f'));
}

// The UTF-8 of a text worked out one code point at a time, the plain way:
// what the conversion must give whatever runs of plain characters it takes
// together.
std::string Utf8OneByOne(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Plain characters go eight and four at a time: texts of every length round
// 8, 16 and 32, plain throughout, or with something else at every place (a
// letter whose low byte alone would pass for plain among them, a pair of
// surrogates, a surrogate without its partner, a high one at the very end),
// read at an even and an odd address, give the UTF-8 of one code point at a
// time.
TEST(PlatformUtfText, Utf16ToUtf8RunsOfEveryLength) {
  const std::vector<std::u16string> odds = {u"\u00e9",
                                            u"\u0141",
                                            u"\u0080",
                                            u"\u20ac",
                                            u"\U0001F600",
                                            std::u16string(1, char16_t{0xD800}),
                                            std::u16string(1, char16_t{0xDFFF}),
                                            std::u16string{char16_t{0xDC00}, char16_t{0xD800}}};
  std::vector<unsigned char> bytes;
  std::string out;
  auto check = [&](const std::u16string& text, const std::string& what) {
    const std::string expected = Utf8OneByOne(text);
    EXPECT_EQ(Utf16ToUtf8(text), expected) << what;
    bytes.assign(text.size() * sizeof(char16_t) + 1, 0xEE);
    std::memcpy(bytes.data() + 1, text.data(), text.size() * sizeof(char16_t));
    Utf16UnitsToUtf8(bytes.data() + 1, text.size(), out);
    EXPECT_EQ(out, expected) << what << " at an odd address";
  };
  for (size_t length = 0; length <= 34; ++length) {
    std::u16string plain;
    for (size_t i = 0; i < length; ++i) plain.push_back(static_cast<char16_t>(u' ' + (i * 7) % 95));
    check(plain, "plain, length " + std::to_string(length));
    if (length > 0) check(plain + u'\x7f', "ending in DEL, length " + std::to_string(length));
    for (const std::u16string& odd : odds) {
      for (size_t place = 0; place <= length; ++place) {
        std::u16string text = plain;
        text.insert(place, odd);
        check(text, "length " + std::to_string(text.size()) + ", place " + std::to_string(place) + ", unit " +
                        std::to_string(static_cast<int>(odd[0])));
      }
    }
  }
}

}  // namespace
}  // namespace plat::os
