#include "engine/foundation/utf_text.h"

#include <gtest/gtest.h>

namespace vaz {
namespace {

TEST(UtfText, RoundTripAndInvalidInput) {
  const std::u16string text = u"őű \U0001F600 x";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  EXPECT_EQ(Utf16ToUtf8(u"\u0151"), "\xC5\x91");
  // A lone surrogate and malformed UTF-8 become U+FFFD; the rest stays.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Utf8ToUtf16("a\xC5"), u"a\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), u"\uFFFD");  // overlong
}

}  // namespace
}  // namespace vaz
